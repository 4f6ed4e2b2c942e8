#!/usr/bin/env bash
# qexconf-cli against qexconf-sim behind a converter that echoes every telegram and hands
# bytes on in 16 ms bursts: the fast scan lists what the standard scan lists; a meter left
# at 9600 baud on a 2400 baud bus is found by find --any-baud; each of two twins is read
# alone by its whole secondary address; a port that vanishes mid-run gives exit code 1.
set -u
sim=$1
cli=$2
work=$(mktemp -d)
sim_pid=
trap 'kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; rm -rf "$work"' EXIT

cat >"$work/bus.txt" <<'BUS'
bus   echo=1 burst=16 delay=20
heat  address=1 id=12345678 man=ABC version=1 medium=4
water address=2 id=41000378 man=ABC version=2 medium=7 baud=9600
heat  address=3 id=77777777 man=ABC version=1 medium=4
water address=4 id=77777777 man=ABC version=1 medium=7
BUS

start_sim() {
    : >"$work/sim.out"
    "$sim" --bus "$work/bus.txt" --baud auto >"$work/sim.out" 2>/dev/null &
    sim_pid=$!
    for _ in $(seq 1 100); do
        [ -s "$work/sim.out" ] && break
        sleep 0.05
    done
    device=$(head -n 1 "$work/sim.out")
    [ -e "$device" ] || { echo "qexconf-sim did not print its device"; exit 1; }
}
start_sim
fail=0

standard=$("$cli" scan --port "$device" --baud 2400 --from 1 --to 5 --json 2>/dev/null)
fast=$("$cli" scan --port "$device" --baud 2400 --from 1 --to 5 --fast --json 2>/dev/null)
echo "$standard"
grep -q '"secondary":"12345678"' <<<"$standard" || { echo "standard scan missed 1"; fail=1; }
[ "$fast" = "$standard" ] || { echo "fast scan listed $fast"; fail=1; }
grep -q '"primary":"253"' <<<"$fast" && { echo "the master's telegram was listed"; fail=1; }

out=$("$cli" find --port "$device" --baud 2400 --address 2 --any-baud --json 2>/dev/null)
rc=$?
[ "$rc" -eq 0 ] || { echo "find --any-baud: exit code $rc"; fail=1; }
grep -q '"secondary":"41000378".*"baud":9600' <<<"$out" || { echo "find --any-baud: $out"; fail=1; }
"$cli" find --port "$device" --baud 2400 --address 2 >/dev/null 2>&1
rc=$?
[ "$rc" -eq 2 ] || { echo "find at 2400 alone: exit code $rc, not 2"; fail=1; }

for medium in 4 7; do
    out=$("$cli" read --port "$device" --baud 2400 --id "77777777.ABC.01.0$medium" --json \
          2>/dev/null)
    grep -q "\"medium\":$medium," <<<"$out" || { echo "twin with medium $medium: $out"; fail=1; }
done

# The simulator goes away after the first meter was found: the partial list is printed and
# the exit code says the run did not end normally.
"$cli" scan --port "$device" --baud 2400 --from 1 --to 20 --json >"$work/partial" \
    2>"$work/progress" &
scan_pid=$!
for _ in $(seq 1 200); do
    grep -q "gefunden" "$work/progress" && break
    sleep 0.05
done
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null
wait "$scan_pid"
rc=$?
[ "$rc" -eq 1 ] || { echo "vanished port: exit code $rc, not 1"; fail=1; }
grep -q '"secondary":"12345678"' "$work/partial" || { echo "no partial list: $(cat "$work/partial")"; fail=1; }

[ "$fail" -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit "$fail"
