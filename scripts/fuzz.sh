#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang into $BUILD_DIR (default build-fuzz) and
# runs each for SECONDS (default 30) on its seed corpus. Prints one line per target with its
# executions, the seconds they took, executions per second and per second of processor time
# (what the target makes of a core of its own when others share the machine), and exits
# non-zero when any target found a crash, a sanitizer report or a hang.
#
#   scripts/fuzz.sh [SECONDS [RUNS]]
#
# RUNS ends a target once it has run that many inputs, before SECONDS are up. FUZZ_JOBS
# targets run at the same time (default 1), each on a core of its own, the slowest first;
# FUZZ_TARGETS names the targets to run (default all); FUZZ_TOTAL_SECONDS ends every run that
# many seconds after the first one started, and a target whose turn comes later is not run.
# A night on two cores, every target to 10^7 executions within 8 hours:
#
#   FUZZ_JOBS=2 FUZZ_TOTAL_SECONDS=28800 scripts/fuzz.sh 28800 10000000
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=${1:-30}
RUNS_PER_TARGET=${2:--1}
BUILD_DIR=${BUILD_DIR:-build-fuzz}
JOBS=${FUZZ_JOBS:-1}
TOTAL_SECONDS=${FUZZ_TOTAL_SECONDS:-0}

packages=(clang-14 libclang-rt-14-dev cmake qt6-base-dev qt6-serialport-dev qt6-svg-dev
          libgtest-dev libgmock-dev xxd)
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
CLANGXX=$(command -v clang++-14 || command -v clang++)

# The slowest first, so that parallel jobs end at about the same time.
all_targets=(meter_list bus_file answer_path cli_decode maker_decoders typed_telegram)
read -r -a targets <<< "${FUZZ_TARGETS:-${all_targets[*]}}"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEXCONF_FUZZ=ON \
      -DCMAKE_CXX_COMPILER="$CLANGXX" ${CMAKE_EXTRA:-} >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

# Seed corpora: the recorded meter frames (as bytes for the byte readers, as text for the
# command line), the simulator's bus descriptions and the files under tests/fuzz/seeds.
seeds="$BUILD_DIR/seeds"
rm -rf "$seeds"
for t in "${all_targets[@]}"; do mkdir -p "$seeds/$t"; done
for f in tests/decode/frames/*/*.hex; do
    name=$(basename "$(dirname "$f")")_$(basename "$f" .hex)
    head -n 1 "$f" | xxd -r -p > "$seeds/answer_path/$name"
    # maker decoders: address and version first; QEX 120 (PX-40A) at address 10
    { printf '\x0a\x78'; cat "$seeds/answer_path/$name"; } > "$seeds/maker_decoders/$name"
    cp "$f" "$seeds/cli_decode/$name"
done
cp sim/default_bus.txt "$seeds/bus_file/"
for t in meter_list typed_telegram bus_file; do cp tests/fuzz/seeds/$t/* "$seeds/$t/"; done

# The meter-list target writes and replaces a list file for every input. On a journalling
# disk each replacing rename waits for the disk, which makes the target several times slower:
# the files go to a memory file system when there is one.
scratch_root="$BUILD_DIR/runs"
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_root=/dev/shm
mkdir -p "$scratch_root"
scratch=$(mktemp -d "$scratch_root/qexconf_fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Runs target $1 and writes its line to $BUILD_DIR/runs/$1/summary; fails on a finding.
run_target() {
    local t=$1
    local work="$BUILD_DIR/runs/$t"
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts" "$scratch/$t"
    local seconds=$SECONDS_PER_TARGET
    if [ "$TOTAL_SECONDS" -gt 0 ]; then
        local left=$((first_start + TOTAL_SECONDS - $(date +%s)))
        [ "$left" -lt "$seconds" ] && seconds=$left
        if [ "$seconds" -le 0 ]; then
            echo "$t: not run, FUZZ_TOTAL_SECONDS were up" >"$work/summary"
            return 0
        fi
    fi
    local start status TIMEFORMAT='%U %S'
    start=$(date +%s)
    set +e
    { time TMPDIR="$scratch/$t" ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$BUILD_DIR/tests/fuzz/fuzz_$t" "$work/corpus" "$seeds/$t" \
        -max_total_time="$seconds" -runs="$RUNS_PER_TARGET" \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/" >"$work/log" 2>&1; } 2>"$work/processor_time"
    status=$?
    set -e
    local took=$(($(date +%s) - start))
    local runs artifact what rates
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
    artifact=$(find "$work/artifacts" -type f | head -n 1)
    if [ $status -ne 0 ] || [ -n "$artifact" ]; then
        what=$(grep -m 1 -E 'ERROR: |runtime error|deadly signal|timeout' "$work/log" ||
               echo "exit $status")
        echo "$t: ${runs:-?} runs, FINDING: $what; reproducer: ${artifact:-none}, log: $work/log" \
            >"$work/summary"
        return 1
    fi
    rates=$(awk -v runs="${runs:-0}" -v took="$took" '{ cpu = $1 + $2 }
        END { printf "%.0f/s, %.0f per second of processor time", runs / (took > 0 ? took : 1),
                     runs / (cpu > 0 ? cpu : 1) }' "$work/processor_time")
    echo "$t: ${runs:-0} runs in $took s, $rates, 0 findings" >"$work/summary"
}

first_start=$(date +%s)
for t in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do
        wait -n || true
    done
    run_target "$t" &
done
wait

findings=0
for t in "${targets[@]}"; do
    cat "$BUILD_DIR/runs/$t/summary"
    grep -q FINDING "$BUILD_DIR/runs/$t/summary" && findings=$((findings + 1))
done
[ $findings -eq 0 ]
