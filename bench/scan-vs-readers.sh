#!/usr/bin/env bash
# A whole scan of a synthetic home (300,000 Chrome URLs, 1,000,000 Firefox visits) into a new
# history file beside its floor, the slowest of its readers alone (nevaro-cli read on each
# database): runs alternate, RUNS times (default 5); medians and the largest peak memory.
#
#   bench/scan-vs-readers.sh [BUILD_DIR] [RUNS]
set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-5}
CLI="$BUILD/nevaro-cli"
[ -x "$CLI" ] || { echo "no $CLI: build first (cmake --build $BUILD)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (Debian package time)" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
HOME_DIR="$WORK/home"
CHROME="$HOME_DIR/.config/google-chrome/Default/History"
PLACES="$HOME_DIR/.mozilla/firefox/p1.default/places.sqlite"
mkdir -p "$(dirname "$CHROME")" "$(dirname "$PLACES")"
source "$(dirname "$0")/synthetic-databases.sh"
echo "building the databases in $WORK ..."
make_chrome_history "$CHROME"
make_places "$PLACES"
printf '[Profile0]\nName=default\nIsRelative=1\nPath=p1.default\n' > "$HOME_DIR/.mozilla/firefox/profiles.ini"

measure() {
    local log="$WORK/time.log"
    /usr/bin/time -v "$@" >/dev/null 2>"$log" || { cat "$log" >&2; exit 1; }
    awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log" | awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }'
    awk -F': ' '/Maximum resident set size/ {print $2}' "$log"
}
declare -A TIMES RSS
run_case() {
    local name=$1; shift
    local t k
    read -r t k <<< "$(measure "$@" | tr '\n' ' ')"
    TIMES[$name]+="$t "
    if [ -z "${RSS[$name]:-}" ] || [ "$k" -gt "${RSS[$name]}" ]; then RSS[$name]=$k; fi
}
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

for ((r = 1; r <= RUNS; r++)); do
    rm -f "$WORK/history.qvd"
    run_case scan env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u CHROME_CONFIG_HOME HOME="$HOME_DIR" "$CLI" scan --out "$WORK/history.qvd"
    run_case read-chrome "$CLI" read chrome "$CHROME"
    run_case read-firefox "$CLI" read firefox "$PLACES"
done
m() { echo "${TIMES[$1]}" | median; }
echo
echo "median of $RUNS alternating runs; peak resident memory the largest of the runs:"
printf '  %-16s %10s %10s\n' case seconds "peak MiB"
for c in scan read-chrome read-firefox; do
    printf '  %-16s %10.3f %10.1f\n' "$c" "$(m $c)" "$(echo "${RSS[$c]} / 1024" | bc -l)"
done
slowest=$(printf '%s\n%s\n' "$(m read-chrome)" "$(m read-firefox)" | sort -g | tail -1)
echo "  scan / slowest reader: $(echo "$(m scan) / $slowest" | bc -l | cut -c1-5)   (goal <= 1.2)"
