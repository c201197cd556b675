#!/usr/bin/env bash
# Builds the Debian package and checks it as a distribution would: lintian on the .deb (no
# error allowed), desktop-file-validate on its desktop entry, appstreamcli on its metainfo,
# update-mime-database on its MIME type, systemd-analyze on its user units, and the dependencies
# it declares.
# BUILD names the build folder (build by default).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
id=org.nevaro.Nevaro

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
make --no-print-directory package BUILD="$build" >"$tmp/package.log" 2>&1 || { cat "$tmp/package.log" >&2; exit 1; }
version=$(sed -n 's/^project(Nevaro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb="$build/nevaro_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "check-package: $deb was not built" >&2; exit 1; }

dpkg-deb -x "$deb" "$tmp/root"
share="$tmp/root/usr/share"

desktop-file-validate "$share/applications/$id.desktop"
appstreamcli validate --no-net --no-color "$share/metainfo/$id.metainfo.xml" >"$tmp/appstream.log" ||
  { cat "$tmp/appstream.log" >&2; exit 1; }

mkdir -p "$tmp/mime/packages"
cp "$share/mime/packages/$id.xml" "$tmp/mime/packages/"
update-mime-database "$tmp/mime" >"$tmp/mime.log" 2>&1 || { cat "$tmp/mime.log" >&2; exit 1; }
grep -qx '50:application/x-nevaro-history:\*\.qvd' "$tmp/mime/globs2" ||
  { echo "check-package: *.qvd is not in the compiled MIME globs" >&2; exit 1; }

# The daily scan's user units as systemd loads them. The service names /usr/bin/nevaro-cli, which
# verify wants to exist: the copy checked names the one unpacked here instead, nothing else changed.
units="$tmp/root/usr/lib/systemd/user"
for unit in nevaro-scan.service nevaro-scan.timer; do
  [ -f "$units/$unit" ] || { echo "check-package: $unit is not in the package" >&2; exit 1; }
done
mkdir -p "$tmp/units" "$tmp/runtime"
chmod 700 "$tmp/runtime"
sed "s|^ExecStart=/usr/|ExecStart=$tmp/root/usr/|" "$units/nevaro-scan.service" >"$tmp/units/nevaro-scan.service"
cp "$units/nevaro-scan.timer" "$tmp/units/"
XDG_RUNTIME_DIR="$tmp/runtime" MANPATH="$tmp/root/usr/share/man" \
  systemd-analyze --user verify "$tmp/units/nevaro-scan.service" "$tmp/units/nevaro-scan.timer"

depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6widgets6 libqt6gui6 libqt6core6 libqt6xml6 libqt6svg6 libsqlite3-0 zlib1g libesedb1 libinih1; do
  [[ ", $depends," == *", $p"[\ ,]* ]] || { echo "check-package: Depends lacks $p: $depends" >&2; exit 1; }
done

# lintian frowns on running as root but works; its exit status reports errors only.
lintian --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2)
echo "check-package: $deb passes lintian, desktop-file-validate, appstreamcli, update-mime-database and systemd-analyze"
