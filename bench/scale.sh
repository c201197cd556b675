#!/usr/bin/env bash
# Ten years of history: the whole-process figures of history files of 1, 5 and 10 million records,
# each beside its floor in the same run, on every core and on two (taskset -c 0,1). Runs alternate
# between a command and its floor, RUNS times (default 3); medians, with the largest peak resident
# memory (/usr/bin/time -v) and the peak per record.
#
#   bench/scale.sh [BUILD_DIR] [RUNS] [MILLIONS...]      (default: 1 5 10)
#   NEVARO_BENCH_DIR=DIR  keeps the files made (DIR/scale-N.qvd) for later runs; a file kept from a
#                         build that wrote no index beside its streams has its whole streams decoded
#                         by every append of a copy: make the files again to time the append by index
#   (not run by run.sh: the files and the runs take a quarter of an hour)
#
#   figure   command                                          floor
#   load     nevaro-cli dump FILE --search NOTHERE            Python's zlib inflating the file's streams
#   append   nevaro-cli scan --out COPY (1,000 new visits)     cp FILE COPY
#            (the append's commit also flushes the new file to the disk before its rename; cp
#            leaves its copy in the page cache, and the bench's rm of the last copy frees it unseen)
#   jsonl    nevaro-cli dump FILE --format jsonl >/dev/null   the load     (first size only)
#   tsv, csv the same with --format tsv and csv               the load     (first size only)
#   chrome   nevaro-cli read chrome History (300,000 URLs)    sqlite3 History QUERY (first size only)
#
# The files: 1M is 600,000 Chrome and 400,000 Firefox visits, 5M 3,000,000 and 2,000,000, 10M
# 4,000,000 Chrome, 3,000,000 Firefox and 3,000,000 Edge (Chromium), over ten years.
set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-3}
shift $(( $# > 2 ? 2 : $# )) || true
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(1 5 10)
CLI="$(cd "$(dirname "$BUILD/nevaro-cli")" && pwd)/nevaro-cli"
[ -x "$CLI" ] || { echo "no $CLI: build first (cmake --build $BUILD)" >&2; exit 1; }
PY=/usr/bin/python3
"$PY" -c 'import olefile' 2>/dev/null || { echo "python3-olefile is not installed" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "the sqlite3 command is not installed" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
KEEP=${NEVARO_BENCH_DIR:-$WORK}
mkdir -p "$KEEP"

make_file() {  # make_file MILLIONS OUT
    local n=$(( $1 * 1000000 )) split="Chrome:0.6,Firefox:0.4"
    [ "$1" -ge 10 ] && split="Chrome:0.4,Firefox:0.3,Edge-Chromium:0.3"
    echo "making $2 ($n records: $split) ..." >&2
    "$PY" - "$WORK/records.tsv" "$n" "$split" <<'PY'
import sys, datetime
out, n = sys.argv[1], int(sys.argv[2])
bounds, acc = [], 0.0
for part in sys.argv[3].split(","):
    b, f = part.split(":")
    acc += float(f)
    bounds.append((b, acc))
def browser(i):
    x = (i * 0.6180339887498949) % 1.0
    return next((b for b, a in bounds if x < a), bounds[-1][0])
base = datetime.datetime(2016, 1, 1)
step = 10 * 365 * 86400 / n
with open(out, "w", encoding="utf-8", newline="\n") as f:
    f.write("browser\tvisit_count\tfirst_visited\tlast_visited\ttitle\turl\tid\n")
    for i in range(n):
        s = (base + datetime.timedelta(seconds=int(step * i))).strftime("%Y-%m-%d %H:%M:%S.") + "%03d" % (i % 1000)
        title = "Article %d - a page title of an ordinary length%s" % (i, " \u00e9t\u00e9 M\u00fcnchen" if i % 20 == 0 else "")
        url = "https://www.site%d.example.com/articles/%d/page-%d?utm_source=feed&ref=%d" % (i % 977, i % 31, i, i * 7919 % 1000003)
        f.write("%s\t%d\t%s\t%s\t%s\t%s\t%d\n" % (browser(i), 1 + i % 17, s, s, title, url, i))
PY
    "$CLI" import "$WORK/records.tsv" --out "$2" >/dev/null
    rm "$WORK/records.tsv"
}

source "$(dirname "$0")/synthetic-databases.sh"
# A home whose Chrome holds 1,000 visits after the files' last one (2026).
HOME_DIR="$WORK/home"
make_chrome_home "$HOME_DIR" 13420000000000000
make_chrome_history "$WORK/History" >/dev/null
# As a closed browser leaves it: a History left alone a few seconds is read where it is.
touch -d '-1 minute' "$WORK/History"
CHROME_QUERY='select id,url,title,visit_count,last_visit_time from urls order by last_visit_time desc'

write_inflate_script "$WORK/inflate.py"

source "$(dirname "$0")/measure.sh"

ratio() { echo "$1 / $2" | bc -l | cut -c1-5; }
per_record() { echo "${RSS[$1]} * 1024 / $2" | bc; }

for size in "${SIZES[@]}"; do
    file="$KEEP/scale-$size.qvd"
    [ -f "$file" ] || make_file "$size" "$file"
    "$PY" "$WORK/inflate.py" "$file" "$WORK/sizes" >/dev/null
    read -r records text < "$WORK/sizes"
    echo
    echo "== ${size}M: $(stat -c %s "$file") bytes, $records records, $text bytes of text ($(( text / records )) a record)"
    for cores in all two; do
        pre=()
        [ "$cores" = two ] && pre=(taskset -c 0,1)
        TIMES=(); RSS=()
        for ((r = 1; r <= RUNS; r++)); do
            # Only the inflate's own output is kept (it prints its time); every other output goes
            # to /dev/null, as a listing's would.
            read -r t k <<< "$(MEASURE_OUT="$WORK/out" measure "${pre[@]}" "$PY" "$WORK/inflate.py" "$file" "$WORK/sizes")"
            record inflate "$(cat "$WORK/out")" "$k"
            run_case load "${pre[@]}" "$CLI" dump "$file" --search NOTHERE
            rm -f "$WORK/copy.qvd"
            run_case cp "${pre[@]}" cp "$file" "$WORK/copy.qvd"
            run_case append "${pre[@]}" env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u CHROME_CONFIG_HOME HOME="$HOME_DIR" \
                "$CLI" scan --out "$WORK/copy.qvd"
            if [ "$size" = "${SIZES[0]}" ]; then
                for f in jsonl tsv csv; do
                    run_case "$f" "${pre[@]}" "$CLI" dump "$file" --format "$f"
                done
                run_case sqlite3 "${pre[@]}" sqlite3 "$WORK/History" "$CHROME_QUERY"
                run_case chrome "${pre[@]}" "$CLI" read chrome "$WORK/History" --utc
            fi
        done
        appended=$("$CLI" dump "$WORK/copy.qvd" --search new.example.com | tail -n +2 | wc -l)
        echo "-- ${size}M on $cores cores (${pre[*]:-every core}), median of $RUNS; the append's copy holds $appended new records (1,000 expected)"
        printf '  %-8s %9s %9s %9s %8s %10s %8s\n' figure seconds floor "(floor)" ratio "peak MiB" "B/rec"
        row() { printf '  %-8s %9.3f %9.3f %9s %8s %10.0f %8s\n' "$1" "$(m "$1")" "$(m "$2")" "$2" "$(ratio "$(m "$1")" "$(m "$2")")" \
            "$(mib "$1")" "$(per_record "$1" "$records")"; }
        row load inflate
        row append cp
        if [ "$size" = "${SIZES[0]}" ]; then
            row jsonl load
            row tsv load
            row csv load
            row chrome sqlite3
        fi
    done
done
echo
echo "goals: load <= 1.2 x inflate (1.5 on two cores); append <= 3 x cp at 1M, 2 x at 10M;"
echo "jsonl <= 3 x load, tsv and csv <= 2 x; chrome read <= 1.0 x sqlite3 on two cores."
echo "B/rec: the figure's peak resident memory per record of the file (its text is given above)."
