#!/usr/bin/env bash
# Builds the window test in which the parameter dialog changes a camera's connection while the
# control thread opens the camera, and changes threshold, hold, saving, zones, retention and the
# camera count while the detection and saving threads run, with ThreadSanitizer, in its own
# build folder, and runs it.
# Reports of data races fail the run. Slow (a second build of the program), so not part of
# scripts/test.sh.
#
#   scripts/tsan.sh [BUILD_DIR]     BUILD_DIR defaults to build-tsan/
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TSAN_DIR="${1:-$ROOT/build-tsan}"
ORT_ARG=()
[ -n "${ONNXRUNTIME_ROOT:-}" ] && ORT_ARG=("-DONNXRUNTIME_ROOT=$ONNXRUNTIME_ROOT")
if [ ! -f "$TSAN_DIR/build.ninja" ]; then
  cmake -G Ninja -S "$ROOT" -B "$TSAN_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${ORT_ARG[@]}" \
    -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
    -DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread >&2
fi
cmake --build "$TSAN_DIR" --target ui_mainwindow >&2
TEST_HOME="$(mktemp -d)"
trap 'rm -rf "$TEST_HOME"' EXIT
export HOME="$TEST_HOME" XDG_DATA_HOME="$TEST_HOME/data" XDG_CONFIG_HOME="$TEST_HOME/config" \
       XDG_RUNTIME_DIR="$TEST_HOME/run" ZKV_DATA_DRIVE="$TEST_HOME/no-volume"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# Qt, GLib and GDAL (which OpenCV's picture writer goes through) are not built with
# ThreadSanitizer, so it cannot see their locks; what happens inside them is left out. Data the
# program's own threads share is guarded by std::mutex, which it does see. The offscreen
# platform keeps the X libraries out of the run.
for lib in libQt5Core.so.5 libQt5Gui.so.5 libQt5Widgets.so.5 libQt5Test.so.5 libglib-2.0.so.0 \
           libgdal.so.32; do
  echo "called_from_lib:$lib"
done >"$TEST_HOME/tsan.supp"
export TSAN_OPTIONS="halt_on_error=0 exitcode=66 second_deadlock_stack=1 suppressions=$TEST_HOME/tsan.supp"
cd "$TSAN_DIR/bin"
QT_QPA_PLATFORM=offscreen ./ui_mainwindow "$@"
