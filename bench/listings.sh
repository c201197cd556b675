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

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

FILE=${3:-}
if [ -z "$FILE" ]; then
    echo "building a history file of 1,000,000 records (600,000 Chrome, 400,000 Firefox) in $WORK ..."
    "$PY" - "$WORK/records.tsv" <<'PY'
import sys, datetime
base = datetime.datetime(2024, 1, 1)
with open(sys.argv[1], "w", encoding="utf-8", newline="\n") as f:
    f.write("browser\tvisit_count\tfirst_visited\tlast_visited\ttitle\turl\tid\n")
    for i in range(1000000):
        t = base + datetime.timedelta(seconds=30 * i)
        s = t.strftime("%Y-%m-%d %H:%M:%S.000")
        b = "Chrome" if i % 5 < 3 else "Firefox"
        title = "Article %d - a page title of an ordinary length%s" % (i, " \u00e9t\u00e9 M\u00fcnchen" if i % 20 == 0 else "")
        url = "https://www.site%d.example.com/articles/%d/page-%d?utm_source=feed&ref=%d" % (i % 977, i % 31, i, i * 7919 % 1000003)
        f.write("%s\t%d\t%s\t%s\t%s\t%s\t%d\n" % (b, 1 + i % 17, s, s, title, url, i))
PY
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
    echo "cores $cores: load $(m "load-$cores") s"
    for f in tsv csv jsonl; do
        printf '  dump --format %-5s %6.3f s  %5.2fx the load  (peak %4.0f MiB)\n' "$f" "$(m "$f-$cores")" \
            "$(echo "$(m "$f-$cores") / $(m "load-$cores")" | bc -l)" "$(mib "$f-$cores")"
    done
done
