#!/usr/bin/env bash
# The listings of a history file of 1,000,000 records, each beside its floor in the same run: the
# load (dump --search NOTHERE, which lists nothing). Runs alternate, RUNS times (default 5); the
# medians are reported, on all cores and on two (taskset -c 0,1).
#
#   bench/listings.sh [BUILD_DIR] [RUNS] [FILE.qvd]
#
#   tsv, csv, jsonl   nevaro-cli dump FILE --format F > /dev/null     floor: the load
set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-5}
CLI="$BUILD/nevaro-cli"
[ -x "$CLI" ] || { echo "no $CLI: build first (cmake --build $BUILD)" >&2; exit 1; }
PY=/usr/bin/python3

source "$(dirname "$0")/synthetic-databases.sh"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

FILE=${3:-}
if [ -z "$FILE" ]; then
    echo "building a history file of 1,000,000 records (600,000 Chrome, 400,000 Firefox) in $WORK ..."
    make_history_listing "$WORK/records.tsv"
    "$CLI" import "$WORK/records.tsv" --out "$WORK/history.qvd" >/dev/null
    rm "$WORK/records.tsv"
    FILE="$WORK/history.qvd"
fi
ls -l "$FILE" | awk '{print "  history file: " $5 " bytes"}'

source "$(dirname "$0")/measure.sh"

for cores in all "0,1"; do
    pin=()
    [ "$cores" = all ] || pin=(taskset -c "$cores")
    for ((r = 1; r <= RUNS; r++)); do
        run_case "load-$cores" "${pin[@]}" "$CLI" dump "$FILE" --search NOTHERE
        for f in tsv csv jsonl; do
            run_case "$f-$cores" "${pin[@]}" "$CLI" dump "$FILE" --format "$f"
        done
    done
    printf "cores %s: load %.3f s\n" "$cores" "$(m "load-$cores")"
    for f in tsv csv jsonl; do
        printf '  dump --format %-5s %6.3f s  %5.2fx the load  (peak %4.0f MiB)\n' "$f" "$(m "$f-$cores")" \
            "$(echo "$(m "$f-$cores") / $(m "load-$cores")" | bc -l)" "$(mib "$f-$cores")"
    done
done
