#!/usr/bin/env bash
# import of a large listing (2,000,000 records of three browsers in a shuffled order, about
# 290 MB): whole-process time and peak memory. The listing is read a line at a time, so the peak
# is the records held and one browser's stream, not the listing's text.
#
#   bench/import.sh [BUILD_DIR] [RECORDS]
set -euo pipefail

BUILD=${1:-build}
RECORDS=${2:-2000000}
CLI="$BUILD/nevaro-cli"
[ -x "$CLI" ] || { echo "no $CLI: build first (cmake --build $BUILD)" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
source "$(dirname "$0")/measure.sh"

echo "building a listing of $RECORDS records in $WORK ..."
python3 - "$WORK/listing.tsv" "$RECORDS" <<'PY'
import random, sys
random.seed(1)
names = ["Chrome", "Firefox", "Edge"]
with open(sys.argv[1], "w") as f:
    f.write("browser\tvisit_count\tfirst_visited\tlast_visited\ttitle\turl\tid\tprofile\n")
    for i in range(int(sys.argv[2])):
        ms = random.randrange(0, 3 * 365 * 86400 * 1000)
        day, ms = divmod(ms, 86400 * 1000)
        f.write(f"{names[i % 3]}\t{i % 50}\t\t{2021 + day // 365}-{1 + day % 365 // 31 % 12:02d}-{1 + day % 28:02d} "
                f"{ms // 3600000:02d}:{ms // 60000 % 60:02d}:{ms // 1000 % 60:02d}.{ms % 1000:03d}\t"
                f"Page title number {i} of a site\thttps://www.example{i % 997}.com/path/to/page/{i}?q=x{i * 7}\t{i}\tDefault\n")
PY
ls -l "$WORK/listing.tsv" | awk '{print "  listing: " $5 " bytes"}'
read -r wall rss <<< "$(measure "$CLI" import "$WORK/listing.tsv" --out "$WORK/imported.qvd")"
printf '  %-28s %8.2f s %9.1f MiB\n' "import" "$wall" "$(echo "$rss / 1024" | bc -l)"
ls -l "$WORK/imported.qvd" | awk '{print "  history file: " $5 " bytes"}'
