#!/usr/bin/env bash
# Lists the functions of our own sources whose bodies run to 60 lines or more, using
# clang-tidy's function-size check on the compile commands of build/ (BUILD_DIR).
# Arguments: files to look at; without any, every source file of src/, cli/, sim/ and fleet/.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
if [ $# -gt 0 ]; then
    files=("$@")
else
    mapfile -t files < <(find src cli sim fleet -name '*.cpp' | sort)
fi
printf '%s\n' "${files[@]}" |
    xargs -P "$(nproc)" -n 4 clang-tidy -p "$BUILD_DIR" --quiet -checks='-*,readability-function-size' \
        -config='{CheckOptions: [{key: readability-function-size.LineThreshold, value: 59}]}' \
        2>/dev/null |
    awk '/warning: function .* exceeds/ { name = $0; sub(/: warning: function /, " ", name);
                                          sub(/ exceeds.*/, "", name); next }
         /note: [0-9]+ lines including whitespace/ && name != "" { print name ": " $3 " lines";
                                          name = "" }' | sort
