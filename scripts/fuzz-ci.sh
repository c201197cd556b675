#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time and fails on any finding (crash,
# undefined behaviour, leak, time-out, memory blow-up).
#
#     scripts/fuzz-ci.sh [BUILD-DIR]          (default build-fuzz)
#
# FUZZ_SECONDS   time per target (default 60)
# FUZZ_JOBS      targets run side by side (default: one per core, at most 8)
# FUZZ_TARGETS   space-separated subset, e.g. "CompoundFile Mork"
# NEVARO_FIXTURES  the real-world fixtures (default ../shared/fixtures): added as read-only seeds
#
# Each target keeps its working corpus in BUILD-DIR/fuzz-work/<target>/corpus, started from
# fuzz/corpus/<target>; findings land in BUILD-DIR/fuzz-work/<target>/findings/.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
cores=$(nproc)
jobs=${FUZZ_JOBS:-$(( cores < 8 ? cores : 8 ))}
fixtures=${NEVARO_FIXTURES:-$root/../shared/fixtures}
work=$build/fuzz-work
mkdir -p "$work"

# The shared fixtures that seed each target (paths under the fixtures folder).
fixtures_for() {
  case "$1" in
    CompoundFile|PropertySet|HistoryFile) ;;
    OperaDat) echo opera/global_history.dat ;;
    IndexDAT) echo msie/index.dat ;;
    SafariBinaryPlist) echo safari/History.plist ;;
    SafariXmlPlist) echo safari/History-xml.plist ;;
  esac
}

targets=()
if [ -n "${FUZZ_TARGETS:-}" ]; then
  for t in $FUZZ_TARGETS; do targets+=("$t"); done
else
  for exe in "$build"/fuzz_*; do
    [ -x "$exe" ] || continue
    name=${exe##*/fuzz_}
    [ "$name" = make_seeds ] && continue
    targets+=("$name")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz-ci: no fuzz targets in $build (build them with: make fuzz-build)" >&2
  exit 1
fi

run_one() {
  local name=$1 exe=$build/fuzz_$1 dir=$work/$1
  mkdir -p "$dir/corpus" "$dir/findings" "$dir/fixtures"
  rm -f "$dir/findings"/*
  [ -d "fuzz/corpus/$name" ] && cp -n fuzz/corpus/"$name"/* "$dir/corpus/" 2>/dev/null
  rm -f "$dir/fixtures"/*
  local f
  for f in $(fixtures_for "$name"); do
    [ -f "$fixtures/$f" ] && cp "$fixtures/$f" "$dir/fixtures/"
  done
  local dict=()
  [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
  local start=$SECONDS
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$dir/findings/" "${dict[@]}" \
      "$dir/corpus" "$dir/fixtures" >"$dir/log" 2>&1
  local rc=$?
  local runs rate
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log" | tail -1)
  local result=ok
  if [ $rc -ne 0 ] || ls "$dir/findings"/* >/dev/null 2>&1; then result=FINDING; fi
  printf '%-20s %-8s %6ss %12s runs %8s exec/s  corpus %s\n' "$name" "$result" "$(( SECONDS - start ))" \
    "${runs:-?}" "${rate:-?}" "$(ls "$dir/corpus" | wc -l)" >"$dir/summary"
}
export -f run_one fixtures_for
export build work seconds fixtures

echo "fuzz-ci: ${#targets[@]} targets, ${seconds}s each, $jobs at a time"
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}

failed=0 passed=0
for name in "${targets[@]}"; do
  dir=$work/$name
  if [ ! -f "$dir/summary" ]; then
    echo "$name: did not run"
    failed=$((failed + 1))
    continue
  fi
  cat "$dir/summary"
  if grep -q FINDING "$dir/summary"; then
    failed=$((failed + 1))
    echo "---- $name: last lines of $dir/log"
    grep -v '^#[0-9]' "$dir/log" | tail -60
    for a in "$dir/findings"/*; do
      [ -f "$a" ] || continue
      echo "---- $a ($(stat -c %s "$a") bytes; reproduce: $build/fuzz_$name $a)"
      od -A d -t x1 -v "$a" | head -40
    done
  else
    passed=$((passed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ $failed -eq 0 ]
