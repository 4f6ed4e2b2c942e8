#!/usr/bin/env bash
# Installs what the build needs on Debian 12, then configures and builds into $BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."

# qt6-translations-l10n: Qt's own dialogs in German. libmosquitto-dev: the fleet reader's
# MQTT client; mosquitto and mosquitto-clients: the broker and the subscriber its tests
# start. EXTRA_PACKAGES: what a caller needs on top (scripts/package.sh: the packaging tools).
packages=(cmake g++ make pkg-config qt6-base-dev qt6-serialport-dev qt6-svg-dev libgtest-dev
          libgmock-dev libgl-dev xvfb xauth qt6-translations-l10n libmosquitto-dev mosquitto
          mosquitto-clients ${EXTRA_PACKAGES:-})
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# Warnings are errors for developers and CI; QEXCONF_WERROR=OFF builds as a packager would.
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
      -DQEXCONF_WERROR=${QEXCONF_WERROR:-ON} ${CMAKE_EXTRA:-} >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
