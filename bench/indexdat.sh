#!/usr/bin/env bash
# Reads a synthetic index.dat of 10,000 and 100,000 "URL " records with our reader and, on the
# same 100,000-record file in the same run, with msiecfexport (libmsiecf-utils).
#   bench/indexdat.sh [BUILD]      (BUILD defaults to build)
set -euo pipefail
build=${1:-build}
cmake --build "$build" -j8 --target bench_IndexDAT nevaro-cli >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench_IndexDAT" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

"$build/bench_IndexDAT" --write 100000 "$work/index.dat"
best() { # the best of five wall-clock runs of a command, in seconds
  local t best=
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f %e -o "$work/time" "$@" >/dev/null 2>&1
    t=$(tail -n 1 "$work/time")
    if [[ -z $best ]] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}
echo
echo "100,000 records, $(stat -c %s "$work/index.dat") bytes, whole process, best of 5:"
echo "  nevaro-cli read indexdat --utc: $(best "$build/nevaro-cli" read indexdat "$work/index.dat" --utc) s"
if command -v msiecfexport >/dev/null; then
  (cd "$work" && echo "  msiecfexport:                   $(best msiecfexport "$work/index.dat") s")
  echo "  records: ours $("$build/nevaro-cli" read indexdat "$work/index.dat" --utc | tail -n +2 | wc -l)," \
       "msiecfexport $(cd "$work" && msiecfexport "$work/index.dat" | grep -c '^Record type')"
fi
