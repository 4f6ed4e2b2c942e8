#!/usr/bin/env bash
# qexconf-cli scans a small range of the default simulated bus over a pseudo-terminal and
# lists the two meters at 1 and 2, in address order, with the cells the meter grid shows;
# the same with --fast.
set -u
sim=$1
cli=$2
work=$(mktemp -d)
trap 'kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; rm -rf "$work"' EXIT

"$sim" --baud 2400 >"$work/sim.out" 2>/dev/null &
sim_pid=$!
for _ in $(seq 1 100); do
    [ -s "$work/sim.out" ] && break
    sleep 0.05
done
device=$(head -n 1 "$work/sim.out")
[ -e "$device" ] || { echo "qexconf-sim did not print its device"; exit 1; }

out=$("$cli" scan --port "$device" --baud 2400 --from 1 --to 3 --json 2>"$work/progress")
rc=$?
echo "$out"
expected='[{"row":"1","primary":"1","secondary":"12345678","manufacturer":"ABC","version":"1","medium":"4","info":""},{"row":"2","primary":"2","secondary":"41000378","manufacturer":"ABC","version":"2","medium":"7","info":""}]'
fail=0
[ "$rc" -eq 0 ] || { echo "exit code $rc"; fail=1; }
[ "$out" = "$expected" ] || { echo "expected $expected"; fail=1; }
grep -q "3" "$work/progress" || { echo "no progress on standard error"; fail=1; }

# --fast sends the same telegrams and lists the same meters; progress names the time left.
out=$("$cli" scan --port "$device" --baud 2400 --from 1 --to 3 --fast --answer-margin-ms 40 \
      --json 2>"$work/progress")
rc=$?
[ "$rc" -eq 0 ] || { echo "--fast: exit code $rc"; fail=1; }
[ "$out" = "$expected" ] || { echo "--fast: got $out"; fail=1; }
grep -q "^Adresse 3, noch 0:0" "$work/progress" || { echo "--fast: no time left"; fail=1; }
"$cli" scan --port "$device" --answer-margin-ms 40 >/dev/null 2>&1 &&
    { echo "--answer-margin-ms without --fast was taken"; fail=1; }
"$cli" scan --port "$device" --fast --answer-margin-ms 2000 >/dev/null 2>&1 &&
    { echo "--answer-margin-ms 2000 was taken"; fail=1; }
[ "$fail" -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit "$fail"
