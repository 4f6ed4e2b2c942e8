#!/usr/bin/env bash
# qexconf-fleet against real parts: a Mosquitto on a free loopback port, two simulated
# gateways (qexconf-sim --tcp 0) and a third whose gateway refuses, a real subscriber.
# --once publishes every reading, status, health and discovery config; a refusing
# gateway is a port error (exit 1) while the other buses go on; configuration faults
# are one line and exit 3 with nothing opened; SIGTERM ends a running fleet within 2 s
# with "offline"; a "read" message reads a meter at once; SIGHUP takes a changed
# configuration; kill -9 leaves the broker to publish the last will "offline"; the readings
# made while the broker is restarted reach a subscriber afterwards, each once and in order.
set -u
sim=$1
fleet=$2
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
fail=0
passed=0
check() {  # check NAME CONDITION...
    local name=$1
    shift
    if "$@"; then passed=$((passed + 1)); else echo "FAILED: $name"; fail=1; fi
}

start_broker() {
    for _ in $(seq 1 20); do
        port=$((20000 + RANDOM % 30000))
        mosquitto -p "$port" >"$work/mosquitto.log" 2>&1 &
        broker_pid=$!
        sleep 0.3
        if kill -0 "$broker_pid" 2>/dev/null; then
            pids+=("$broker_pid")
            return 0
        fi
    done
    echo "no free port for mosquitto"
    exit 1
}

start_gateway() {  # start_gateway NAME BUSFILE: its tcp:// address in $gateway
    "$sim" --bus "$2" --baud 9600 --tcp 0 >"$work/$1.out" 2>/dev/null &
    pids+=($!)
    gateway_pid=$!
    for _ in $(seq 1 100); do
        [ "$(wc -l <"$work/$1.out")" -ge 2 ] && break
        sleep 0.05
    done
    gateway=$(sed -n 2p "$work/$1.out")
}

cat >"$work/bus-a.txt" <<'BUS'
heat  address=1  id=12345678 man=ABC version=1 medium=4 baud=9600
water address=2  id=41000378 man=ABC version=2 medium=7 baud=9600
heat  address=14 id=60000014 man=ABC version=3 medium=4 baud=9600 records=0406A0860100,041340E20100/025A9402/0C7803561234
BUS
cat >"$work/bus-b.txt" <<'BUS'
water address=3  id=41000379 man=ABC version=2 medium=7 baud=9600
BUS
printf 'Prim\xe4r,Sekund\xe4r,Hersteller,Version,Medium,Info\r\n1,"12345678","ABC",1,4,"Heizung"\r\n2,"41000378","ABC",2,7,""\r\n14,"60000014","ABC",3,4,""\r\n' >"$work/a.csv"
printf 'Prim\xe4r,Sekund\xe4r,Hersteller,Version,Medium,Info\r\n3,"41000379","ABC",2,7,"Wasser"\r\n' >"$work/b.csv"
printf 'Prim\xe4r,Sekund\xe4r,Hersteller,Version,Medium,Info\r\n9,"","","","",""\r\n' >"$work/c.csv"

start_broker
start_gateway a "$work/bus-a.txt"
gateway_a=$gateway
start_gateway b "$work/bus-b.txt"
gateway_b=$gateway
start_gateway c "$work/bus-b.txt"
gateway_c=$gateway
kill "$gateway_pid"
wait "$gateway_pid" 2>/dev/null

write_config() {  # write_config FILE INTERVAL BUSES...
    local file=$1 interval=$2
    shift 2
    printf '[mqtt]\nport=%s\n' "$port" >"$file"
    for bus in "$@"; do
        local address_var="gateway_$bus"
        printf '[bus/%s]\nport=%s\nbaud=9600\nlist=%s.csv\ninterval=%s\n' \
            "$bus" "${!address_var}" "$bus" "$interval" >>"$file"
    done
}

# --- one cycle over three buses, one of them refusing -------------------------------------
mosquitto_sub -p "$port" -v -t 'qexconf/#' -t 'homeassistant/#' >"$work/sub.log" 2>&1 &
sub_pid=$!
pids+=("$sub_pid")
sleep 0.3
write_config "$work/fleet.ini" 900 a b
printf '[bus/c]\nport=%s\nbaud=9600\nlist=c.csv\n' "$gateway_c" >>"$work/fleet.ini"
"$fleet" --config "$work/fleet.ini" --once 2>"$work/once.err"
rc=$?
check "--once with a refusing gateway exits 1 (got $rc)" [ "$rc" -eq 1 ]
sleep 0.3
retained=$(timeout 1 mosquitto_sub -p "$port" -v -t '#')
has() { grep -qF -- "$2" <<<"$1"; }
check "heat meter's energy" has "$(cat "$work/sub.log")" '"energy_wh":12345000'
check "water meter's volume" has "$(grep '^qexconf/a/41000378.ABC.02.07 ' "$work/sub.log")" '"volume_m3":12.345'
check "three telegrams read whole" has "$(grep '^qexconf/a/60000014.ABC.03.04 ' "$work/sub.log")" '"complete":true,"parts":3'
check "bus b's reading" has "$(grep '^qexconf/b/41000379.ABC.02.07 ' "$work/sub.log")" '"bus":"b"'
for key in a/12345678.ABC.01.04 a/41000378.ABC.02.07 a/60000014.ABC.03.04 b/41000379.ABC.02.07; do
    check "status ok retained for $key" has "$retained" "qexconf/$key/status ok"
done
check "the refusing bus's meter says so" has "$retained" "qexconf/c/p9/status port error"
check "the port error on standard error" has "$(cat "$work/once.err")" "bus c:"
for bus in a b c; do
    check "health of bus $bus" has "$retained" "qexconf/$bus/health {\"meters\":"
done
check "health of bus a counts" has "$retained" '"meters":3,"answered":3,"noAnswer":0'
check "discovery config retained" has "$retained" 'homeassistant/sensor/qexconf_41000379_ABC_02_07/volume_m3/config {"name":"Volume","unique_id":"qexconf_41000379.ABC.02.07_volume_m3"'
check "status offline retained after the end" has "$retained" "qexconf/status offline"

# --- configuration faults: one line, exit 3, nothing opened --------------------------------
: >"$work/sub.log"
faults=(
    "[bus/a]\nport=$gateway_a\nlist=a.csv\nspeed=9600\n"
    "[bus/a]\nport=$gateway_a\nlist=missing.csv\n"
    "[bus/a]\nport=$gateway_a\nlist=a.csv\n[bus/b]\nport=$gateway_a\nlist=b.csv\n"
    "[bus/a]\nport=$gateway_a\nlist=a.csv\nbaud=1234\n"
    "[mqtt]\nport=$port\npassword_file=nowhere\n[bus/a]\nport=$gateway_a\nlist=a.csv\n"
)
for fault in "${faults[@]}"; do
    printf "$fault" >"$work/bad.ini"
    "$fleet" --config "$work/bad.ini" --once >"$work/bad.out" 2>"$work/bad.err"
    rc=$?
    check "fault exits 3 (got $rc): $fault" [ "$rc" -eq 3 ]
    check "fault is one line: $(cat "$work/bad.err")" [ "$(wc -l <"$work/bad.err")" -eq 1 ]
    check "fault names file and line" grep -q "^$work/bad.ini:[0-9]*: \|^$work/[a-z]*.csv:[0-9]*: " "$work/bad.err"
done
sleep 0.3
check "nothing was published by a faulty configuration" [ ! -s "$work/sub.log" ]

# --- running: read now, SIGTERM within 2 s --------------------------------------------------
write_config "$work/run.ini" 3600 b
"$fleet" --config "$work/run.ini" 2>"$work/run.err" &
fleet_pid=$!
pids+=("$fleet_pid")
for _ in $(seq 1 100); do
    [ "$(grep -c '^qexconf/b/health' "$work/sub.log")" -ge 1 ] && break
    sleep 0.05
done
mosquitto_pub -p "$port" -t 'qexconf/b/41000379.ABC.02.07/read' -m now
for _ in $(seq 1 100); do
    [ "$(grep -c '^qexconf/b/41000379.ABC.02.07 ' "$work/sub.log")" -ge 2 ] && break
    sleep 0.05
done
check "read now gives a second reading" [ "$(grep -c '^qexconf/b/41000379.ABC.02.07 ' "$work/sub.log")" -eq 2 ]
write_config "$work/run.ini" 3600 b a
kill -HUP "$fleet_pid"
for _ in $(seq 1 200); do
    grep -q '^qexconf/a/health' "$work/sub.log" && break
    sleep 0.05
done
check "SIGHUP takes a bus added to the configuration" grep -q '^qexconf/a/health' "$work/sub.log"
started=$(date +%s%N)
kill -TERM "$fleet_pid"
wait "$fleet_pid"
rc=$?
took=$((($(date +%s%N) - started) / 1000000))
check "SIGTERM ends within 2 s (took $took ms)" [ "$took" -lt 2000 ]
check "SIGTERM exits 0 (got $rc)" [ "$rc" -eq 0 ]
check "offline after SIGTERM" has "$(tail -3 "$work/sub.log")" "qexconf/status offline"

# --- kill -9: the broker publishes the last will --------------------------------------------
: >"$work/sub.log"
"$fleet" --config "$work/run.ini" 2>/dev/null &
fleet_pid=$!
pids+=("$fleet_pid")
for _ in $(seq 1 100); do
    grep -q '^qexconf/status online' "$work/sub.log" && break
    sleep 0.05
done
kill -9 "$fleet_pid"
wait "$fleet_pid" 2>/dev/null
for _ in $(seq 1 100); do
    grep -q '^qexconf/status offline' "$work/sub.log" && break
    sleep 0.05
done
check "the last will says offline after kill -9" grep -q '^qexconf/status offline' "$work/sub.log"

# --- the broker restarted under a running fleet: what was read meanwhile arrives, in order --
# A broker that keeps its sessions, and a subscriber whose session it keeps, so that nothing
# published while the subscriber reconnects is lost on the subscriber's side.
kill "$broker_pid"
wait "$broker_pid" 2>/dev/null
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence true\npersistence_location %s/\nuser %s\n' \
    "$port" "$work" "$(id -un)" >"$work/persist.conf"
start_persistent_broker() {
    mosquitto -c "$work/persist.conf" >>"$work/mosquitto.log" 2>&1 &
    broker_pid=$!
    pids+=("$broker_pid")
    sleep 0.3
}
start_persistent_broker
mosquitto_sub -p "$port" -c -i qexconf-check -q 1 -v -t 'qexconf/b/41000379.ABC.02.07' \
    >"$work/restart.log" 2>/dev/null &
pids+=($!)
sleep 0.3
write_config "$work/restart.ini" 1 b
"$fleet" --config "$work/restart.ini" 2>"$work/restart.err" &
fleet_pid=$!
pids+=("$fleet_pid")
for _ in $(seq 1 100); do
    [ "$(wc -l <"$work/restart.log")" -ge 2 ] && break
    sleep 0.05
done
before=$(wc -l <"$work/restart.log")
down_at=$(date +%s)
kill -TERM "$broker_pid"
wait "$broker_pid" 2>/dev/null
sleep 4
start_persistent_broker
up_at=$(date +%s)
for _ in $(seq 1 400); do
    [ "$(wc -l <"$work/restart.log")" -ge $((before + 6)) ] && break
    sleep 0.05
done
kill -TERM "$fleet_pid"
wait "$fleet_pid" 2>/dev/null
after=$(wc -l <"$work/restart.log")
check "readings of the 4 s without a broker arrive after it is back ($before, then $after)" \
    [ "$after" -ge $((before + 6)) ]
stamps=$(sed -n 's/.*"timestamp":"\([^"]*\)".*/\1/p' "$work/restart.log")
meanwhile=0
for stamp in $stamps; do
    made=$(date -d "$stamp" +%s)
    if [ "$made" -gt "$down_at" ] && [ "$made" -lt "$up_at" ]; then meanwhile=$((meanwhile + 1)); fi
done
check "readings made while the broker was away arrive ($meanwhile)" [ "$meanwhile" -ge 2 ]
check "every reading once" [ -z "$(uniq -d <<<"$stamps")" ]
check "readings in the order they were made" sort -c <<<"$stamps"

echo "$passed passed, $([ "$fail" -eq 0 ] && echo 0 || echo some) failed"
exit "$fail"
