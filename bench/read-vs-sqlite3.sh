#!/usr/bin/env bash
# nevaro-cli read against the sqlite3 command on the same query, as whole processes, side by side.
#
#   bench/read-vs-sqlite3.sh [BUILD_DIR] [RUNS]
#
# Builds a synthetic Chrome History of 300,000 URLs and a Firefox places.sqlite of 1,000,000 visits
# (today's schemas) in a temporary folder, then times each command RUNS times (default 5) with its
# output going to /dev/null, and reports the median wall time and the largest peak resident memory
# (/usr/bin/time -v). nevaro-cli's figure includes everything: start-up, the working copy (none for
# a History nothing holds: it is read in place), the query, the sort and writing the tsv listing.
# Every case runs on all cores and on two (taskset -c 0,1: the threads follow the affinity mask);
# each ratio is to sqlite3 on the same cores.
set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-5}
CLI="$BUILD/nevaro-cli"
[ -x "$CLI" ] || { echo "no $CLI: build first (cmake --build $BUILD)" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "the sqlite3 command is not installed" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

CHROME_QUERY='select id,url,title,visit_count,last_visit_time from urls order by last_visit_time desc'
FIREFOX_QUERY='SELECT moz_historyvisits.id, url, title, visit_count, visit_date FROM moz_places, moz_historyvisits WHERE moz_places.id = moz_historyvisits.place_id order by visit_date desc'

echo "building the databases in $WORK ..."
source "$(dirname "$0")/synthetic-databases.sh"
make_chrome_history "$WORK/History"
make_places "$WORK/places.sqlite"
ls -l "$WORK/History" "$WORK/places.sqlite" | awk '{print "  " $5 " bytes  " $NF}'

source "$(dirname "$0")/measure.sh"

# A History read in place must have been left alone a few seconds: as a closed browser leaves it.
touch -d '-1 minute' "$WORK/History" "$WORK/places.sqlite"

CASES=(chrome-sqlite3 chrome-nevaro chrome-nevaro-local firefox-sqlite3 firefox-nevaro firefox-nevaro-local)
TWO=(taskset -c 0,1)
command -v taskset >/dev/null || { echo "taskset is not installed (Debian package util-linux)" >&2; exit 1; }
for ((r = 1; r <= RUNS; r++)); do
    for cores in all two; do
        pre=()
        [ $cores = two ] && pre=("${TWO[@]}")
        run_case chrome-sqlite3@$cores "${pre[@]}" sqlite3 "$WORK/History" "$CHROME_QUERY"
        run_case chrome-nevaro@$cores "${pre[@]}" "$CLI" read chrome "$WORK/History" --utc
        run_case chrome-nevaro-local@$cores "${pre[@]}" "$CLI" read chrome "$WORK/History"
        run_case firefox-sqlite3@$cores "${pre[@]}" sqlite3 "$WORK/places.sqlite" "$FIREFOX_QUERY"
        run_case firefox-nevaro@$cores "${pre[@]}" "$CLI" read firefox "$WORK/places.sqlite" --utc
        run_case firefox-nevaro-local@$cores "${pre[@]}" "$CLI" read firefox "$WORK/places.sqlite"
    done
done

echo
echo "median of $RUNS runs (output to /dev/null), peak resident memory the largest of the runs:"
for cores in all two; do
    [ $cores = all ] && echo "  on all $(nproc --all) cores:" || echo "  on two cores (${TWO[*]}):"
    printf '  %-22s %10s %12s %8s\n' case seconds "peak MiB" ratio
    for c in "${CASES[@]}"; do
        base=${c%%-*}-sqlite3@$cores
        printf '  %-22s %10.3f %12.1f %8.2f\n' "$c" "$(m $c@$cores)" "$(mib $c@$cores)" "$(echo "$(m $c@$cores) / $(m $base)" | bc -l)"
    done
done
echo
echo "ratio: against the sqlite3 command on the same query and cores; \"-local\" converts every time to local time."
echo "rows: $(sqlite3 "$WORK/History" 'select count(*) from urls') URLs, $(sqlite3 "$WORK/places.sqlite" 'select count(*) from moz_historyvisits') visits"
