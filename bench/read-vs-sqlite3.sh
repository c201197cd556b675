#!/usr/bin/env bash
# nevaro-cli read against the sqlite3 command on the same query, as whole processes, side by side.
#
#   bench/read-vs-sqlite3.sh [BUILD_DIR] [RUNS]
#
# Builds a synthetic Chrome History of 300,000 URLs and a Firefox places.sqlite of 1,000,000 visits
# (today's schemas) in a temporary folder, then times each command RUNS times (default 5) with its
# output going to /dev/null, and reports the median wall time and the largest peak resident memory
# (/usr/bin/time -v). nevaro-cli's figure includes everything: start-up, the working copy, the
# query, the sort and writing the tsv listing.
set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-5}
CLI="$BUILD/nevaro-cli"
[ -x "$CLI" ] || { echo "no $CLI: build first (cmake --build $BUILD)" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "the sqlite3 command is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (Debian package time)" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

CHROME_QUERY='select id,url,title,visit_count,last_visit_time from urls order by last_visit_time desc'
FIREFOX_QUERY='SELECT moz_historyvisits.id, url, title, visit_count, visit_date FROM moz_places, moz_historyvisits WHERE moz_places.id = moz_historyvisits.place_id order by visit_date desc'

echo "building the databases in $WORK ..."
sqlite3 "$WORK/History" <<'SQL'
PRAGMA journal_mode=OFF;
PRAGMA synchronous=OFF;
CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);
CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT,url LONGVARCHAR,title LONGVARCHAR,visit_count INTEGER DEFAULT 0 NOT NULL,typed_count INTEGER DEFAULT 0 NOT NULL,last_visit_time INTEGER NOT NULL,hidden INTEGER DEFAULT 0 NOT NULL);
CREATE INDEX urls_url_index ON urls (url);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300000)
INSERT INTO urls(id, url, title, visit_count, typed_count, last_visit_time, hidden)
SELECT i,
       'https://www.site' || (i % 977) || '.example.com/articles/' || (i % 31) || '/page-' || i || '?utm_source=feed&ref=' || (i * 7919 % 1000003),
       'Article ' || i || ' – a page title of an ordinary length',
       1 + i % 17, i % 3, 13300000000000000 + (i * 7919 % 300000) * 100000007, 0
FROM n;
SQL
sqlite3 "$WORK/places.sqlite" <<'SQL'
PRAGMA journal_mode=OFF;
PRAGMA synchronous=OFF;
CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, rev_host LONGVARCHAR, visit_count INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0 NOT NULL, typed INTEGER DEFAULT 0 NOT NULL, frecency INTEGER DEFAULT -1 NOT NULL, last_visit_date INTEGER , guid TEXT, foreign_count INTEGER DEFAULT 0 NOT NULL, url_hash INTEGER DEFAULT 0 NOT NULL , description TEXT, preview_image_url TEXT, site_name TEXT, origin_id INTEGER, recalc_frecency INTEGER NOT NULL DEFAULT 0, alt_frecency INTEGER, recalc_alt_frecency INTEGER NOT NULL DEFAULT 0);
CREATE TABLE moz_historyvisits (id INTEGER PRIMARY KEY, from_visit INTEGER, place_id INTEGER, visit_date INTEGER, visit_type INTEGER, session INTEGER, source INTEGER DEFAULT 0 NOT NULL, triggeringPlaceId INTEGER);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250000)
INSERT INTO moz_places(id, url, title, rev_host, visit_count, frecency, guid)
SELECT i,
       'https://www.site' || (i % 977) || '.example.org/news/' || (i % 31) || '/story-' || i || '.html',
       'Story ' || i || ' – a page title of an ordinary length',
       'gro.elpmaxe.' || (i % 977) || 'etis.www.', 4, 100, printf('g%011d', i)
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000)
INSERT INTO moz_historyvisits(id, from_visit, place_id, visit_date, visit_type, session)
SELECT i, 0, 1 + (i * 7919) % 250000, 1600000000000000 + ((i * 104729) % 1000000) * 31000007, 1, 0 FROM n;
CREATE INDEX moz_historyvisits_placedateindex ON moz_historyvisits (place_id, visit_date);
CREATE INDEX moz_historyvisits_dateindex ON moz_historyvisits (visit_date);
PRAGMA journal_mode=WAL;
SQL
ls -l "$WORK/History" "$WORK/places.sqlite" | awk '{print "  " $5 " bytes  " $NF}'

# One timed run; prints "seconds kilobytes".
measure() {
    local log="$WORK/time.log"
    /usr/bin/time -v "$@" >/dev/null 2>"$log" || { cat "$log" >&2; exit 1; }
    local wall rss
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log" | awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
    echo "$wall $rss"
}

# Runs a command RUNS times, the runs of all commands interleaved by the caller; prints
# "median-seconds max-kilobytes".
declare -A TIMES RSS
run_case() {
    local name=$1; shift
    local result
    result=$(measure "$@")
    TIMES[$name]+="${result% *} "
    local rss=${result#* }
    if [ -z "${RSS[$name]:-}" ] || [ "$rss" -gt "${RSS[$name]}" ]; then RSS[$name]=$rss; fi
}

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

CASES=(chrome-sqlite3 chrome-nevaro chrome-nevaro-local firefox-sqlite3 firefox-nevaro firefox-nevaro-local)
for ((r = 1; r <= RUNS; r++)); do
    run_case chrome-sqlite3 sqlite3 "$WORK/History" "$CHROME_QUERY"
    run_case chrome-nevaro "$CLI" read chrome "$WORK/History" --utc
    run_case chrome-nevaro-local "$CLI" read chrome "$WORK/History"
    run_case firefox-sqlite3 sqlite3 "$WORK/places.sqlite" "$FIREFOX_QUERY"
    run_case firefox-nevaro "$CLI" read firefox "$WORK/places.sqlite" --utc
    run_case firefox-nevaro-local "$CLI" read firefox "$WORK/places.sqlite"
done

echo
echo "median of $RUNS runs (output to /dev/null), peak resident memory the largest of the runs:"
printf '  %-22s %10s %12s %8s\n' case seconds "peak MiB" ratio
for c in "${CASES[@]}"; do
    m=$(echo "${TIMES[$c]}" | median)
    base=${c%%-*}-sqlite3
    b=$(echo "${TIMES[$base]}" | median)
    printf '  %-22s %10.3f %12.1f %8.2f\n' "$c" "$m" "$(echo "${RSS[$c]} / 1024" | bc -l)" "$(echo "$m / $b" | bc -l)"
done
echo
echo "ratio: against the sqlite3 command on the same query; \"-local\" converts every time to local time."
echo "rows: $(sqlite3 "$WORK/History" 'select count(*) from urls') URLs, $(sqlite3 "$WORK/places.sqlite" 'select count(*) from moz_historyvisits') visits"
