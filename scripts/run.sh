#!/usr/bin/env bash
# Sets up, builds and starts the window on the simulated bus.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ -x build/src/app/qexconf ]; then
    exec build/src/app/qexconf --demo "$@"
fi
exec build/cli/qexconf-cli --help
