# Two-command start: `make run` builds and starts the program, `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build run test bench clean test-sanitize test-thread-sanitize fuzz-build fuzz fuzz-seeds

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

# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer, in its own folder.
ASAN_BUILD ?= build-asan
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/cmake/lsan.supp:print_suppressions=0

test-sanitize: deps
	@cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DNEVARO_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS)

# The same suite under ThreadSanitizer: loads, scans and coding share work between threads.
TSAN_BUILD ?= build-tsan
test-thread-sanitize: deps
	@cmake -S . -B $(TSAN_BUILD) $(CMAKE_FLAGS) -DNEVARO_THREAD_SANITIZE=ON >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS)
	@cd $(TSAN_BUILD) && TSAN_OPTIONS=suppressions=$(CURDIR)/cmake/tsan.supp:halt_on_error=0 ctest --output-on-failure -j $(JOBS)

# libFuzzer targets (clang), built against an instrumented copy of the library; `make fuzz` runs
# each for FUZZ_SECONDS (see fuzz/README.md).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

fuzz-build: deps
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
		-DCMAKE_CXX_COMPILER=clang++ -DNEVARO_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers

fuzz: fuzz-build
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz-ci.sh $(FUZZ_BUILD)

# Rewrites the seed corpora in fuzz/corpus from what our own code writes.
fuzz-seeds: configure
	@cmake --build $(BUILD) -j $(JOBS) --target fuzz_make_seeds
	@$(BUILD)/fuzz_make_seeds fuzz/corpus

clean:
	@rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
