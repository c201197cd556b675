# Whole-process timing shared by the comparison scripts (sourced). Needs WORK, a scratch folder.
#   measure CMD...            runs CMD (its output to MEASURE_OUT, /dev/null unless set), prints
#                             "seconds kilobytes":
#                             wall time (the clock) and peak resident memory (/usr/bin/time -v)
#   record NAME SEC KB        keeps one run of NAME
#   run_case NAME CMD...      measure and record
#   m NAME, mib NAME          NAME's median seconds and largest peak in MiB
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (Debian package time)" >&2; exit 1; }

measure() {
    local log="$WORK/time.log"
    # The wall time from the clock to the nanosecond (time -v gives hundredths only).
    local start end wall rss
    start=$(date +%s%N)
    /usr/bin/time -v "$@" >"${MEASURE_OUT:-/dev/null}" 2>"$log" || { cat "$log" >&2; exit 1; }
    end=$(date +%s%N)
    wall=$(echo "($end - $start) / 1000000000" | bc -l)
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
    echo "$wall $rss"
}

declare -A TIMES RSS
record() {
    TIMES[$1]+="$2 "
    if [ -z "${RSS[$1]:-}" ] || [ "$3" -gt "${RSS[$1]}" ]; then RSS[$1]=$3; fi
}
run_case() {
    local name=$1 t k
    shift
    read -r t k <<< "$(measure "$@")"
    record "$name" "$t" "$k"
}

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
m() { echo "${TIMES[$1]}" | median; }
mib() { echo "${RSS[$1]} / 1024" | bc -l; }
