#!/usr/bin/env bash
# Runs every benchmark program of a build folder, then the whole-process comparisons.
# Usage: bench/run.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
status=0
for b in "$build"/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true || status=1
done
for s in "$(dirname "$0")"/*.sh; do
  # scale.sh makes files of millions of records and runs for a quarter of an hour: run on its own.
  case "$(basename "$s")" in run.sh|synthetic-*|scale.sh) continue ;; esac
  echo "== $(basename "$s")"
  bash "$s" "$build" || status=1
done
exit $status
