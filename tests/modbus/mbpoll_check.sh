#!/usr/bin/env bash
# mbpoll with the README's command lines against the real program: one simulated camera on an
# empty scene, so "clear" rises; the map's registers read, a write and an address past the map
# refused. Usage: mbpoll_check.sh BIN_DIR SHARED_DIR. Exits 77 (skipped) without mbpoll.
set -euo pipefail
BIN=$1
SHARED=$2
if ! command -v mbpoll >/dev/null; then
  echo "SKIPPED: mbpoll is not installed (Debian package mbpoll)"
  exit 77
fi

T=$(mktemp -d)
export HOME=$T XDG_DATA_HOME=$T/data XDG_CONFIG_HOME=$T/config XDG_RUNTIME_DIR=$T/run ZKV_DATA_DRIVE=$T/no-volume
export QT_QPA_PLATFORM=offscreen ZKQIPC_PUBLIC_HOST=127.0.0.1 ZKQIPC_INTRANET_HOST=127.0.0.1
export ZKV_STATUS_NAME=zkvtest-mbpoll-$$
mkdir -p "$T/run" && chmod 700 "$T/run"
PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
DIR=$XDG_DATA_HOME/Quillmore/0.0/ZKV/ZKVMonitor
mkdir -p "$DIR"
cat >"$DIR/config.xml" <<JSON
{"cameraType": 0, "cameraCnt": 1,
 "camera1": {"needDetecte": true, "SimulateVidio": "$SHARED/media/no_people.mp4"},
 "modbus": {"enabled": true, "bind": "127.0.0.1", "port": $PORT, "allowedClients": ["127.0.0.1"]}}
JSON

"$BIN/ZKVMonitor" >"$T/monitor.txt" 2>&1 &
PID=$!
cleanup() {
  kill "$PID" 2>/dev/null || true
  wait "$PID" 2>/dev/null || true
  rm -f "/dev/shm/$ZKV_STATUS_NAME"
  rm -rf "$T"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  echo "--- monitor output"
  cat "$T/monitor.txt"
  exit 1
}

# mbpoll counts from 1 unless -0 is given; -1 polls once.
poll() { mbpoll -m tcp -p "$PORT" -0 -1 -o 2 "$@" 127.0.0.1; }
# The value mbpoll printed for reference $1 (its lines read "[8]:  1").
value() { sed -n "s/^\[$1\]:[[:space:]]*\(-\{0,1\}[0-9]*\).*/\1/p"; }

clear=""
for _ in $(seq 120); do
  clear=$(poll -t 1 -r 8 -c 1 2>/dev/null | value 8 || true)
  [ "$clear" = 1 ] && break
  sleep 0.5
done
[ "$clear" = 1 ] || fail "discrete input 8 (clear) never read 1"

inputs=$(poll -t 1 -r 0 -c 9) || fail "reading the discrete inputs: $inputs"
[ "$(echo "$inputs" | value 0)" = 0 ] || fail "person of camera 1 is not 0: $inputs"
[ "$(echo "$inputs" | value 4)" = 1 ] || fail "running of camera 1 is not 1: $inputs"
[ "$(echo "$inputs" | value 5)" = 0 ] || fail "camera 2 is not in use, yet reads running: $inputs"

registers=$(poll -t 3 -r 0 -c 16) || fail "reading the input registers: $registers"
[ "$(echo "$registers" | value 13)" = 1 ] || fail "cameras in use is not 1: $registers"
[ "$(echo "$registers" | value 14)" = 1 ] || fail "clear register is not 1: $registers"
[ "$(echo "$registers" | value 15)" = 1 ] || fail "map version is not 1: $registers"
age=$(echo "$registers" | value 8)
[ "$age" -lt 5000 ] || fail "age of camera 1's decision is $age ms"
holding=$(poll -t 4 -r 12 -c 4) || fail "reading the holding registers: $holding"
[ "$(echo "$holding" | value 15)" = 1 ] || fail "holding register 15 is not 1: $holding"

written=$(poll -t 4 -r 14 0 2>&1) && fail "a write was accepted: $written"
echo "$written" | grep -qi "illegal function" || fail "a write was not refused as illegal function: $written"
past=$(poll -t 3 -r 16 -c 1 2>&1) && fail "register 16 was read: $past"
echo "$past" | grep -qi "illegal data address" || fail "register 16 was not refused as illegal address: $past"
echo "mbpoll read the map and was refused writes and addresses past it"
