#!/usr/bin/env bash
# A whole scan of a synthetic home (300,000 Chrome URLs, 1,000,000 Firefox visits) into a new
# history file, then a second scan that finds nothing new: whole-process times and peak memory.
#
#   bench/scan.sh [BUILD_DIR]
set -euo pipefail

BUILD=${1:-build}
CLI="$BUILD/nevaro-cli"
[ -x "$CLI" ] || { echo "no $CLI: build first (cmake --build $BUILD)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (Debian package time)" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
HOME_DIR="$WORK/home"
mkdir -p "$HOME_DIR/.config/google-chrome/Default" "$HOME_DIR/.mozilla/firefox/p1.default"
source "$(dirname "$0")/synthetic-databases.sh"
echo "building the databases in $WORK ..."
make_chrome_history "$HOME_DIR/.config/google-chrome/Default/History"
make_places "$HOME_DIR/.mozilla/firefox/p1.default/places.sqlite"
printf '[Profile0]\nName=default\nIsRelative=1\nPath=p1.default\n' > "$HOME_DIR/.mozilla/firefox/profiles.ini"

scan() {
    local log="$WORK/time.log"
    env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$HOME_DIR" \
        /usr/bin/time -v "$CLI" scan --out "$WORK/history.qvd" >"$WORK/scan.out" 2>"$log" || { cat "$log" >&2; exit 1; }
    local wall rss
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log" | awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
    printf '  %-28s %8.2f s %9.1f MiB   %s records\n' "$1" "$wall" "$(echo "$rss / 1024" | bc -l)" \
        "$(awk -F': ' '/^Total/ {print $2}' "$WORK/scan.out")"
    echo "$wall" > "$WORK/$2.wall"
}

echo "whole process, scan --out a history file:"
scan "first scan (new file)" first
scan "second scan (nothing new)" second
ls -l "$WORK/history.qvd" | awk '{print "  history file: " $5 " bytes"}'
echo "  second / first: $(echo "$(cat "$WORK/second.wall") / $(cat "$WORK/first.wall")" | bc -l | cut -c1-4)"
