#!/usr/bin/env bash
# qexconf-cli scans through qexconf-sim's gateway that closes every connection it accepts
# (--tcp-drop): a port error every time (exit 1, "COM-Port Fehler!" once on standard
# error), never an empty bus. The close races the first telegram, so the scan runs a few
# times.
set -u
sim=$1
cli=$2
work=$(mktemp -d)
trap 'kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; rm -rf "$work"' EXIT

"$sim" --baud 2400 --tcp-drop 0 >"$work/sim.out" 2>/dev/null &
sim_pid=$!
for _ in $(seq 1 100); do
    [ "$(wc -l <"$work/sim.out")" -ge 2 ] && break
    sleep 0.05
done
address=$(sed -n 2p "$work/sim.out")
case "$address" in
    tcp://127.0.0.1:*) ;;
    *) echo "qexconf-sim did not print its TCP address"; exit 1 ;;
esac

fail=0
for run in 1 2 3; do
    out=$("$cli" scan --port "$address" --baud 2400 --from 1 --to 3 --json 2>"$work/err")
    rc=$?
    [ "$rc" -eq 1 ] || { echo "run $run: exit code $rc, meters $out"; fail=1; }
    count=$(grep -c "COM-Port Fehler!" "$work/err")
    [ "$count" -eq 1 ] || { echo "run $run: \"COM-Port Fehler!\" $count times"; cat "$work/err"; fail=1; }
done
[ "$fail" -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit "$fail"
