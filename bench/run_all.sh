#!/usr/bin/env bash
# Runs every benchmark against a built tree and collects the figures in
# <build>/bench-results.json. Usage: bench/run_all.sh [BUILD_DIR]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$(cd "${1:-${BUILD_DIR:-$ROOT/build}}" && pwd)"
BIN="$BUILD_DIR/bin"
OUT="$BUILD_DIR/bench-results.json"
PARTS="$(mktemp -d)"
trap 'rm -rf "$PARTS"' EXIT
export QT_QPA_PLATFORM=offscreen

run() { # name command...
  local name=$1; shift
  echo "[bench] $name" >&2
  "$@" >"$PARTS/$name.json"
}

run detect "$BIN/bench_detect"
run pipeline "$BIN/bench_pipeline"
[ -x "$BIN/bench_substream" ] && run substream "$BIN/bench_substream"
[ -x "$BIN/bench_rtsp_pair" ] && run pipeline_streams "$BIN/bench_pipeline" --streams
# The same on one processor: a machine that cannot decode four main streams inside the share.
[ -x "$BIN/bench_rtsp_pair" ] && run pipeline_streams_one_core taskset -c 0 "$BIN/bench_pipeline" --streams --suffix _one_core
[ -x "$BIN/bench_camera" ] && run camera "$BIN/bench_camera"
[ -x "$BIN/bench_clips" ] && run clips "$BIN/bench_clips"
run retention "$BIN/bench_retention"
run fleet "$BIN/bench_fleet"
run modbus "$BIN/bench_modbus"
[ -x "$BIN/bench_answer" ] && run answer "$BIN/bench_answer"
# From a network camera's first frame with people to the person byte, on two processors (the PC
# it is sized for) and on processor 0.
[ -x "$BIN/bench_response" ] && run response "$BIN/bench_response" --cores 2

python3 - "$OUT" "$PARTS"/*.json <<'PY'
import json, sys
merged = {}
for part in sys.argv[2:]:
    with open(part) as f:
        merged.update(json.load(f))
with open(sys.argv[1], "w") as f:
    json.dump(merged, f, indent=2)
print(json.dumps(merged, indent=2))
PY
echo "[bench] wrote $OUT" >&2
