#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Nevaro need.
# Idempotent and quiet when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev libgl-dev libqt6svg6
  librsvg2-bin dpkg-dev lintian desktop-file-utils appstream shared-mime-info
  libsqlite3-dev zlib1g-dev libesedb-dev libinih-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-olefile libgsf-bin libmsiecf-utils python3-libmsiecf libesedb-utils sqlite3 libplist-utils
  xvfb xauth time bc faketime
  # systemd-analyze checks the user units of the daily scan; it needs no running systemd.
  systemd man-db
  imagemagick openbox xdotool
  clang libclang-rt-14-dev llvm
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
