#!/usr/bin/env bash
# A scan of a home with three Chrome profiles of 100,000 visits each (25,000 pages each), one
# record per page (the default) and one per visit (--every-visit): whole-process time (best of
# three runs) and peak memory, nothing saved.
#
#   bench/profiles.sh [BUILD_DIR]
set -euo pipefail

BUILD=${1:-build}
CLI="$BUILD/nevaro-cli"
[ -x "$CLI" ] || { echo "no $CLI: build first (cmake --build $BUILD)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (Debian package time)" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
DATA="$WORK/home/.config/google-chrome"
source "$(dirname "$0")/synthetic-databases.sh"
echo "building the databases in $WORK ..."
mkdir -p "$DATA/Default"
make_chrome_visits "$DATA/Default/History"
for p in "Profile 1" "Profile 2"; do mkdir -p "$DATA/$p"; cp "$DATA/Default/History" "$DATA/$p/History"; done
cat > "$DATA/Local State" <<'JSON'
{"profile":{"info_cache":{"Default":{"name":"Home"},"Profile 1":{"name":"Work"},"Profile 2":{"name":"Travel"}}}}
JSON

scan() {
    local best="" rss="" log="$WORK/time.log"
    for run in 1 2 3; do
        env -u XDG_CONFIG_HOME -u CHROME_CONFIG_HOME HOME="$WORK/home" \
            /usr/bin/time -v "$CLI" scan --no-save "$@" >"$WORK/scan.out" 2>"$log" || { cat "$log" >&2; exit 1; }
        local wall
        wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log" | awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
        if [ -z "$best" ] || [ "$(echo "$wall < $best" | bc -l)" = 1 ]; then best=$wall; fi
        rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
    done
    printf '  %-22s %8.2f s %9.1f MiB   %s Chrome records\n' "${1:-default}" "$best" "$(echo "$rss / 1024" | bc -l)" \
        "$(awk -F': ' '/^Google Chrome/ {print $2}' "$WORK/scan.out")"
}

echo "whole process, scan --no-save, three Chrome profiles:"
scan
scan --every-visit
