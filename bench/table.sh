#!/usr/bin/env bash
# The whole-process figures of a history file of 1,000,000 records, each beside its floor in the
# same run: runs alternate between the command and its floor, RUNS times (default 5), and the
# medians are reported with the largest peak resident memory (/usr/bin/time -v).
#
#   bench/table.sh [BUILD_DIR] [RUNS]
#
#   load     nevaro-cli dump FILE --search NOTHERE     floor: inflating the file's streams
#                                                      (Python's zlib, the inflate alone)
#   append   nevaro-cli scan --out COPY, a home whose  floor: the load above
#            Chrome holds 1,000 visits newer than the file's
set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-5}
CLI="$BUILD/nevaro-cli"
[ -x "$CLI" ] || { echo "no $CLI: build first (cmake --build $BUILD)" >&2; exit 1; }
# The system Python, which has the Debian packages (python3-olefile).
PY=/usr/bin/python3
"$PY" -c 'import olefile' 2>/dev/null || { echo "python3-olefile is not installed" >&2; exit 1; }

source "$(dirname "$0")/synthetic-databases.sh"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

echo "building a listing of 1,000,000 records (600,000 Chrome, 400,000 Firefox) in $WORK ..."
make_history_listing "$WORK/records.tsv"
"$CLI" import "$WORK/records.tsv" --out "$WORK/history.qvd" >/dev/null
rm "$WORK/records.tsv"
ls -l "$WORK/history.qvd" | awk '{print "  history file: " $5 " bytes"}'

# A home whose Chrome holds 1,000 visits after the last one in the file (2024-01-01 + 1,000,000 x 30 s).
HOME_DIR="$WORK/home"
make_chrome_home "$HOME_DIR" 13390000000000000

write_inflate_script "$WORK/inflate.py"

# The inflate script prints its own time, which is read back from there.
MEASURE_OUT="$WORK/out"
source "$(dirname "$0")/measure.sh"

for ((r = 1; r <= RUNS; r++)); do
    read -r t k <<< "$(measure "$PY" "$WORK/inflate.py" "$WORK/history.qvd")"
    record inflate-whole-process "$t" "$k"
    record inflate-alone "$(cat "$WORK/out")" "$k"
    read -r t k <<< "$(measure "$CLI" dump "$WORK/history.qvd" --search NOTHERE)"
    record load "$t" "$k"
    cp "$WORK/history.qvd" "$WORK/append.qvd"
    read -r t k <<< "$(measure env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u CHROME_CONFIG_HOME HOME="$HOME_DIR" \
        "$CLI" scan --out "$WORK/append.qvd")"
    record append "$t" "$k"
done
echo "  appended file: $("$CLI" dump "$WORK/append.qvd" | tail -n +2 | wc -l) records (1,001,000 expected)"
"$PY" - "$WORK/append.qvd" <<'PY'
import sys, zlib, olefile
ole = olefile.OleFileIO(sys.argv[1])
for p in ole.listdir():
    if p[-1] == "History":
        c = ole.openstream(p).read()
        if c:
            zlib.decompress(c)
print("  every stream of the appended file decodes whole in Python's zlib")
PY

echo
echo "median of $RUNS alternating runs; peak resident memory the largest of the runs:"
printf '  %-34s %10s %10s\n' case seconds "peak MiB"
for c in inflate-alone inflate-whole-process load append; do
    printf '  %-34s %10.3f %10.1f\n' "$c" "$(m $c)" "$(mib $c)"
done
echo "  load / inflate alone:   $(echo "$(m load) / $(m inflate-alone)" | bc -l | cut -c1-5)   (goal <= 1.5)"
echo "  append / load:          $(echo "$(m append) / $(m load)" | bc -l | cut -c1-5)   (goal <= 0.25)"
