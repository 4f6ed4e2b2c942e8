#!/usr/bin/env bash
# qexconf-cli talks to qexconf-sim over a pseudo-terminal with the real clock: REQ_UD2 to
# the first meter of the default bus is answered with a long frame, an address nobody has
# ends in a time-out.
set -u
sim=$1
cli=$2
work=$(mktemp -d)
trap 'kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; rm -rf "$work"' EXIT

"$sim" --baud 2400 --log "$work/sim.log" >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 1 100); do
    [ -s "$work/sim.out" ] && break
    sleep 0.05
done
device=$(head -n 1 "$work/sim.out")
if [ ! -e "$device" ]; then
    echo "qexconf-sim did not print its device: $(cat "$work/sim.out")"
    exit 1
fi

fail=0
help=$("$sim" --help 2>&1)
rc=$?
[ "$rc" -eq 0 ] && grep -q '^usage: qexconf-sim' <<<"$help" ||
    { echo "qexconf-sim --help: exit $rc: $help"; fail=1; }

out=$("$cli" send --port "$device" --baud 2400 107B01CS16 2>&1)
rc=$?
echo "$out"
[ "$rc" -eq 0 ] || { echo "expected exit 0 for the first meter, got $rc"; fail=1; }
grep -q '^Rx Puffer:$' <<<"$out" || { echo "no Rx Puffer block"; fail=1; }
grep -q '^68 ' <<<"$out" || { echo "no long frame in the log"; fail=1; }

out=$("$cli" send --port "$device" --baud 2400 107B63CS16 2>&1)
rc=$?
[ "$rc" -eq 2 ] || { echo "expected exit 2 for an empty address, got $rc"; fail=1; }
grep -q '^TimeOut$' <<<"$out" || { echo "no TimeOut line"; fail=1; }

grep -q '10 7B 01 7C 16' "$work/sim.log" || { echo "the simulator did not log the telegram"; cat "$work/sim.log"; fail=1; }
[ "$fail" -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit "$fail"
