# Synthetic browser databases of today's schemas for the whole-process benchmarks (sourced).
#   make_chrome_history FILE   a Chrome History of 300,000 URLs
#   make_places FILE           a Firefox places.sqlite of 1,000,000 visits (WAL mode)
#   make_history_listing FILE  a tsv listing of 1,000,000 records (600,000 Chrome, 400,000 Firefox),
#                              30 s apart from 2024-01-01, for nevaro-cli import
#   make_chrome_home DIR TIME  a home whose Chrome holds 1,000 visits a minute apart from TIME
#                              (Chrome's microseconds since 1601), for the append of a scan
#   write_inflate_script FILE  a Python script: inflates the "History" streams of the history
#                              file it is given, prints the seconds of the inflate alone and, given
#                              a second file, writes "records text-bytes" there

make_chrome_history() {
sqlite3 "$1" <<'SQL'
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
}

make_places() {
sqlite3 "$1" <<'SQL'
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
}

#   make_chrome_visits FILE    a Chrome History of 100,000 visits of 25,000 URLs (urls and visits)
make_chrome_visits() {
sqlite3 "$1" <<'SQL'
PRAGMA journal_mode=OFF;
PRAGMA synchronous=OFF;
CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);
CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT,url LONGVARCHAR,title LONGVARCHAR,visit_count INTEGER DEFAULT 0 NOT NULL,typed_count INTEGER DEFAULT 0 NOT NULL,last_visit_time INTEGER NOT NULL,hidden INTEGER DEFAULT 0 NOT NULL);
CREATE INDEX urls_url_index ON urls (url);
CREATE TABLE visits(id INTEGER PRIMARY KEY AUTOINCREMENT,url INTEGER NOT NULL,visit_time INTEGER NOT NULL,from_visit INTEGER,external_referrer_url TEXT,transition INTEGER DEFAULT 0 NOT NULL,segment_id INTEGER,visit_duration INTEGER DEFAULT 0 NOT NULL,incremented_omnibox_typed_score BOOLEAN DEFAULT FALSE NOT NULL,opener_visit INTEGER,originator_cache_guid TEXT,originator_visit_id INTEGER,originator_from_visit INTEGER,originator_opener_visit INTEGER,is_known_to_sync BOOLEAN DEFAULT FALSE NOT NULL,consider_for_ntp_most_visited BOOLEAN DEFAULT FALSE NOT NULL,visited_link_id INTEGER DEFAULT 0 NOT NULL,app_id TEXT);
CREATE INDEX visits_url_index ON visits (url);
CREATE INDEX visits_time_index ON visits (visit_time);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
INSERT INTO visits(id, url, visit_time, from_visit, transition)
SELECT i, 1 + (i * 7919) % 25000, 13300000000000000 + (i * 104729 % 100000) * 300000007, 0, 805306368 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25000)
INSERT INTO urls(id, url, title, visit_count, typed_count, last_visit_time, hidden)
SELECT i,
       'https://www.site' || (i % 977) || '.example.com/articles/' || (i % 31) || '/page-' || i || '?utm_source=feed&ref=' || (i * 7919 % 1000003),
       'Article ' || i || ' – a page title of an ordinary length',
       (SELECT count(*) FROM visits WHERE visits.url = n.i), 0,
       (SELECT max(visit_time) FROM visits WHERE visits.url = n.i), 0
FROM n;
SQL
}

make_history_listing() {
/usr/bin/python3 - "$1" <<'PY'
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
}

make_chrome_home() {
mkdir -p "$1/.config/google-chrome/Default"
sqlite3 "$1/.config/google-chrome/Default/History" <<SQL
CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT,url LONGVARCHAR,title LONGVARCHAR,visit_count INTEGER DEFAULT 0 NOT NULL,typed_count INTEGER DEFAULT 0 NOT NULL,last_visit_time INTEGER NOT NULL,hidden INTEGER DEFAULT 0 NOT NULL);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
INSERT INTO urls(id, url, title, visit_count, last_visit_time)
SELECT i, 'https://new.example.com/page-' || i, 'New page ' || i, 1, $2 + i * 60000000 FROM n;
SQL
}

write_inflate_script() {
cat > "$1" <<'PY'
import sys, time, zlib, olefile
ole = olefile.OleFileIO(sys.argv[1])
coded = [ole.openstream(p).read() for p in ole.listdir() if p[-1] == "History"]
t = time.perf_counter()
texts = [zlib.decompress(c) for c in coded if c]
print("%.4f" % (time.perf_counter() - t))
if len(sys.argv) > 2:
    with open(sys.argv[2], "w") as f:
        f.write("%d %d\n" % (sum(x.count(b"\n") for x in texts), sum(len(x) for x in texts)))
PY
}
