#!/usr/bin/env bash
# Four network cameras on local RTSP servers that end their stream every CLIP_S seconds (default
# 64) and serve it again on the next request, watched for DURATION_S seconds (default 200): prints
# the JSON report (also kept in the build folder) with each camera's share of time running was 1
# and how the quit went.
#   run_rtsp_ends.sh [DURATION_S] [CLIP_S]
#   BUILD_DIR   build folder (default <repo>/build)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
DURATION="${1:-200}"
CLIP="${2:-64}"
cmake --build "$BUILD_DIR" --target bench_rtsp_ends -j 2 >&2
REPORT="$BUILD_DIR/rtsp-ends-$(date +%Y%m%d-%H%M%S)-${DURATION}s-clip${CLIP}s.json"
cd "$BUILD_DIR/bin"
./bench_rtsp_ends --duration "$DURATION" --clip "$CLIP" --report "$REPORT"
echo "report: $REPORT" >&2
