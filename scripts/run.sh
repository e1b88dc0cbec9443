#!/usr/bin/env bash
# Sets everything up (as scripts/setup.sh) and starts the monitor. On a first start it
# writes starter settings: the simulated camera playing the shared test clips, detection on.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
export BUILD_DIR
"$ROOT/scripts/setup.sh"

MEDIA="$(cd "$ROOT/../shared/media" 2>/dev/null && pwd || true)"
"$BUILD_DIR/bin/zkv-demo-settings" "$MEDIA"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "[run] no display: running headless (QT_QPA_PLATFORM=offscreen); stop with Ctrl+C" >&2
  export QT_QPA_PLATFORM=offscreen
fi
exec "$BUILD_DIR/bin/ZKVMonitor" "$@"
