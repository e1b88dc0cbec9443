#!/usr/bin/env bash
# Soak run: four simulated cameras with detection, person pictures and picture saving on,
# for DURATION_S seconds (default 1800); samples memory, descriptors and threads of the
# program every 10 s and prints the JSON report (also kept in the build folder).
#   run_soak.sh [DURATION_S] [SAVE_DELAY_MS]     SAVE_DELAY_MS: saveImgDelayTime, default 500
#   BUILD_DIR   build folder (default <repo>/build)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
DURATION="${1:-1800}"
DELAY="${2:-500}"
cmake --build "$BUILD_DIR" --target bench_soak -j 2 >&2
REPORT="$BUILD_DIR/soak-$(date +%Y%m%d-%H%M%S)-${DURATION}s-delay${DELAY}.json"
cd "$BUILD_DIR/bin"
./bench_soak --duration "$DURATION" --interval 10 --warmup 60 --save-delay "$DELAY" --report "$REPORT"
echo "report: $REPORT" >&2
