#!/usr/bin/env bash
# qexconf-cli scans the default simulated bus through qexconf-sim's loopback TCP gateway
# (a free port the system picks) and lists the meters at 1 and 2; once the gateway is
# gone, a read is a port error: exit 1, the refused connection named on standard error.
set -u
sim=$1
cli=$2
work=$(mktemp -d)
trap 'kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; rm -rf "$work"' EXIT

"$sim" --baud 2400 --tcp 0 >"$work/sim.out" 2>/dev/null &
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
out=$("$cli" scan --port "$address" --baud 2400 --from 1 --to 3 --json 2>"$work/progress")
rc=$?
expected='[{"row":"1","primary":"1","secondary":"12345678","manufacturer":"ABC","version":"1","medium":"4","info":""},{"row":"2","primary":"2","secondary":"41000378","manufacturer":"ABC","version":"2","medium":"7","info":""}]'
[ "$rc" -eq 0 ] || { echo "scan: exit code $rc"; cat "$work/progress"; fail=1; }
[ "$out" = "$expected" ] || { echo "scan gave $out"; echo "expected $expected"; fail=1; }

kill "$sim_pid"
wait "$sim_pid" 2>/dev/null
"$cli" read --port "$address" --baud 2400 --address 1 >/dev/null 2>"$work/refused"
rc=$?
[ "$rc" -eq 1 ] || { echo "read without gateway: exit code $rc"; fail=1; }
grep -q "Verbindung abgelehnt" "$work/refused" || { echo "no reason on standard error"; fail=1; }
grep -q "COM-Port Fehler!" "$work/refused" || { echo "no port error on standard error"; fail=1; }
[ "$fail" -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit "$fail"
