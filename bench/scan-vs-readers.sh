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

source "$(dirname "$0")/measure.sh"

for ((r = 1; r <= RUNS; r++)); do
    rm -f "$WORK/history.qvd"
    run_case scan env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u CHROME_CONFIG_HOME HOME="$HOME_DIR" "$CLI" scan --out "$WORK/history.qvd"
    run_case read-chrome "$CLI" read chrome "$CHROME"
    run_case read-firefox "$CLI" read firefox "$PLACES"
done
echo
echo "median of $RUNS alternating runs; peak resident memory the largest of the runs:"
printf '  %-16s %10s %10s\n' case seconds "peak MiB"
for c in scan read-chrome read-firefox; do
    printf '  %-16s %10.3f %10.1f\n' "$c" "$(m $c)" "$(mib $c)"
done
slowest=$(printf '%s\n%s\n' "$(m read-chrome)" "$(m read-firefox)" | sort -g | tail -1)
echo "  scan / slowest reader: $(echo "$(m scan) / $slowest" | bc -l | cut -c1-5)   (goal <= 1.2)"
