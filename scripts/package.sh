#!/usr/bin/env bash
# Builds the Debian package qexconf_<version>_amd64.deb in $BUILD_DIR (default build/),
# checks its desktop entry and metainfo and lists its content.
set -euo pipefail
cd "$(dirname "$0")/.."

EXTRA_PACKAGES="dpkg-dev file desktop-file-utils appstream" scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
(cd "$BUILD_DIR" && cpack -G DEB)

version=$(sed -n 's/^project(QEXconf VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb="$BUILD_DIR/qexconf_${version}_$(dpkg --print-architecture).deb"
content=$(mktemp -d)
trap 'rm -rf "$content"' EXIT
dpkg-deb -x "$deb" "$content"
desktop-file-validate "$content"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$content"/usr/share/metainfo/*.metainfo.xml

dpkg-deb --info "$deb"
dpkg-deb -c "$deb"
echo "$deb"
