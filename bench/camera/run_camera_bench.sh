#!/usr/bin/env bash
# Runs the camera benchmark against a built tree and prints its JSON figures.
# Usage: bench/camera/run_camera_bench.sh [BUILD_DIR] [SECONDS_PER_RUN] [RUNS] [CONSUMER_WORK_MS]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_DIR="$(cd "${1:-${BUILD_DIR:-$ROOT/build}}" && pwd)"
exec "$BUILD_DIR/bin/bench_camera" --seconds "${2:-20}" --runs "${3:-3}" --work-ms "${4:-0}"
