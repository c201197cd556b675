# Two-command start: `make run` builds and starts the program, `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Without a display the desktop program cannot start: the same scan runs in the terminal.
run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
		echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running nevaro-cli scan instead."; \
		$(BUILD)/nevaro-cli scan $(ARGS); \
	elif [ -x $(BUILD)/nevaro ]; then $(BUILD)/nevaro $(ARGS); else $(BUILD)/nevaro-cli $(ARGS); fi

# Installs both programs and their desktop files under PREFIX (staged under DESTDIR when set).
# `make package` builds $(BUILD)/nevaro_<version>_<arch>.deb for /usr.
PREFIX ?= /usr/local
.PHONY: install package

install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

package: build
	@cmake --build $(BUILD) --target package

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@bash bench/run.sh $(BUILD)

clean:
	@rm -rf $(BUILD)
