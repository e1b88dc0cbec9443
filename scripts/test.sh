#!/usr/bin/env bash
# Sets everything up (as scripts/setup.sh) and runs the whole test suite with CTest.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
export BUILD_DIR
"$ROOT/scripts/setup.sh"
# Tests never touch the user's own data or keys.
TEST_HOME="$(mktemp -d)"
trap 'rm -rf "$TEST_HOME"' EXIT
export HOME="$TEST_HOME" XDG_DATA_HOME="$TEST_HOME/data" XDG_CONFIG_HOME="$TEST_HOME/config" \
       XDG_RUNTIME_DIR="$TEST_HOME/run" ZKV_DATA_DRIVE="$TEST_HOME/no-volume"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cd "$BUILD_DIR"
ctest --output-on-failure --timeout 300 -j "${CTEST_PARALLEL_LEVEL:-2}" "$@"
