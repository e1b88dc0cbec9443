#!/usr/bin/env bash
# Takes screenshots of the monitor on a virtual X display with a window manager, as on a
# desktop: four simulated cameras playing the shared test clips with detection on, then the
# parameter dialog opened by a right-click on the first pane. The first run has no
# compositing manager and the Chinese interface, the second a compositor and --language English:
#   monitor-no-compositor.png, dialog-chinese.png, monitor-compositor.png, dialog-english.png
#
#   scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]
#
# BUILD_DIR defaults to $BUILD_DIR, then build/; OUT_DIR to BUILD_DIR/screenshots.
# The user's own data and settings are never touched: everything runs in a temporary home.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

log() { printf '[screenshots] %s\n' "$*" >&2; }

# Number of pure red pixels on the screen: the person boxes and labels.
red_pixels() {
  import -window root "$1" 2>/dev/null
  convert "$1" -fill black +opaque 'rgb(255,0,0)' -fill white -opaque 'rgb(255,0,0)' \
    -format '%[fx:round(mean*w*h)]' info:
}

# The first window whose name matches, within 30 s. Searched again and again: a search fails
# when a window goes away while it looks.
find_window() {
  local found=""
  for _ in $(seq 1 60); do
    found="$(xdotool search --name "$1" 2>/dev/null | head -n 1)" || true
    [ -n "$found" ] && break
    sleep 0.5
  done
  printf '%s' "$found"
}

# One run of the monitor: the grid once boxes show, then the dialog.
#   shoot BIN OUT GRID_PICTURE DIALOG_PICTURE [MONITOR OPTIONS...]
shoot() {
  local bin="$1" out="$2" grid="$3" dialog="$4"
  shift 4
  "$bin/ZKVMonitor" "$@" >"$out/$grid.log" 2>&1 &
  local monitor=$!
  pids+=("$monitor")

  local window
  window="$(find_window '^ZKVMonitorMainForm$')"
  [ -n "$window" ] || { log "the main window did not appear"; return 1; }
  xdotool windowmove "$window" 0 0 windowsize "$window" 1400 900
  log "main window $window shown; waiting for detections"
  sleep 3 # every camera starts and follows the pane size

  # The first picture with boxes is kept: they were drawn for the frame on screen.
  local shot="$out/.probe.png" found=0
  for _ in $(seq 1 120); do
    kill -0 "$monitor" 2>/dev/null || { log "the monitor ended early, see $out/$grid.log"; return 1; }
    sleep 0.5
    if [ "$(red_pixels "$shot")" -gt 500 ]; then found=1; break; fi
  done
  [ "$found" -eq 1 ] || log "no person box within 60 s; keeping the last picture"
  mv "$shot" "$out/$grid.png"
  log "wrote $out/$grid.png"

  # A right-click on the first pane opens its parameter dialog.
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove $((X + WIDTH / 4)) $((Y + HEIGHT / 4)) click 3
  if [ -n "$(find_window '(参数设置|settings)$')" ]; then
    sleep 1
    import -window root "$out/$dialog.png"
    log "wrote $out/$dialog.png"
  else
    log "the parameter dialog did not open"
    return 1
  fi
  kill "$monitor"
  timeout 30 tail --pid="$monitor" -f /dev/null || kill -9 "$monitor" 2>/dev/null || true
}

# Runs inside the virtual display.
inside() {
  local bin="$1" out="$2"
  pids=()
  trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
  openbox >/dev/null 2>&1 & pids+=($!)
  sleep 1
  shoot "$bin" "$out" monitor-no-compositor dialog-chinese
  xcompmgr >/dev/null 2>&1 & pids+=($!)
  sleep 1
  shoot "$bin" "$out" monitor-compositor dialog-english --language English
}

if [ "${1:-}" = "--inside" ]; then
  shift
  inside "$@"
  exit
fi

BUILD_DIR="$(cd "${1:-${BUILD_DIR:-$ROOT/build}}" && pwd)"
OUT_DIR="${2:-$BUILD_DIR/screenshots}"
MEDIA="$(cd "${ZKV_SHARED_DIR:-$ROOT/../shared}/media" && pwd)"
[ -x "$BUILD_DIR/bin/ZKVMonitor" ] || { log "no $BUILD_DIR/bin/ZKVMonitor: build it first"; exit 1; }
for tool in xvfb-run xdotool openbox xcompmgr import convert; do
  command -v "$tool" >/dev/null || { log "$tool is missing: run scripts/setup.sh"; exit 1; }
done
mkdir -p "$OUT_DIR"
OUT_DIR="$(cd "$OUT_DIR" && pwd)"

WORK="$(mktemp -d)"
# The run stays on this machine and writes a status block of its own, never the one a
# monitor running here publishes for its host.
export ZKQIPC_PUBLIC_HOST=127.0.0.1 ZKQIPC_INTRANET_HOST=127.0.0.1 ZKV_STATUS_NAME="zkvshots-$$"
trap 'rm -rf "$WORK" "/dev/shm/$ZKV_STATUS_NAME"' EXIT
export HOME="$WORK" XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" \
       XDG_RUNTIME_DIR="$WORK/run" ZKV_DATA_DRIVE="$WORK/no-volume" \
       ZKQIPC_PUBLIC_HOST=127.0.0.1 ZKQIPC_INTRANET_HOST=127.0.0.1
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$BUILD_DIR/bin/zkv-demo-settings" "$MEDIA"

xvfb-run -a -s "-screen 0 1400x900x24 +extension Composite" "$0" --inside "$BUILD_DIR/bin" "$OUT_DIR"
