#!/usr/bin/env bash
# Takes screenshots of the monitor on a virtual X display with a window manager, as on a
# desktop: four simulated cameras playing the shared test clips with detection on (1400 x 900),
# once without a compositing manager and once with one and --language English:
#   monitor-no-compositor.png, monitor-compositor.png
# then, on a 1024 x 768 screen as machine PCs have, the parameter dialog opened by a
# right-click on the first pane, each of its pages in Chinese and in English (the Fleet page
# with MQTT ticked, so that its fields show; nothing is saved):
#   dialog-chinese-general.png, dialog-chinese-camera.png, dialog-chinese-storage.png,
#   dialog-chinese-fleet.png, and the same with dialog-english-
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

# Starts the monitor; sets window to its main window.
#   start_monitor BIN LOG [MONITOR OPTIONS...]
start_monitor() {
  local bin="$1" logfile="$2"
  shift 2
  "$bin/ZKVMonitor" "$@" >"$logfile" 2>&1 &
  monitor=$!
  pids+=("$monitor")
  window="$(find_window '^ZKVMonitorMainForm$')"
  [ -n "$window" ] || { log "the main window did not appear, see $logfile"; return 1; }
}

stop_monitor() {
  kill "$monitor"
  timeout 30 tail --pid="$monitor" -f /dev/null || kill -9 "$monitor" 2>/dev/null || true
}

# The grid once boxes show.
#   shoot_grid BIN OUT PICTURE [MONITOR OPTIONS...]
shoot_grid() {
  local bin="$1" out="$2" grid="$3"
  shift 3
  start_monitor "$bin" "$out/$grid.log" "$@" || return 1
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
  stop_monitor
}

# The dialog of the first pane, page by page, with the main window filling the screen. Keys
# turn the pages as a user would; Escape leaves without saving.
#   shoot_dialog BIN OUT PREFIX [MONITOR OPTIONS...]
shoot_dialog() {
  local bin="$1" out="$2" prefix="$3"
  shift 3
  start_monitor "$bin" "$out/$prefix.log" "$@" || return 1
  xdotool windowmove "$window" 0 0 windowsize "$window" 100% 100%
  sleep 3 # every camera starts and follows the pane size
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove $((X + WIDTH / 4)) $((Y + HEIGHT / 4)) click 3
  [ -n "$(find_window '(参数设置|settings)$')" ] || { log "the parameter dialog did not open"; return 1; }
  sleep 1 # it has the focus
  local page
  for page in general camera storage fleet; do
    if [ "$page" != general ]; then
      xdotool key ctrl+Tab
      sleep 0.5
    fi
    if [ "$page" = fleet ]; then
      xdotool key Tab space # the focus goes from the tab bar to MQTT
      sleep 0.5
    fi
    import -window root "$out/$prefix-$page.png"
    log "wrote $out/$prefix-$page.png"
  done
  xdotool key Escape
  stop_monitor
}

# Runs inside the virtual display: the grid, or the dialog.
inside() {
  local what="$1" bin="$2" out="$3"
  pids=()
  trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
  openbox >/dev/null 2>&1 & pids+=($!)
  sleep 1
  if [ "$what" = grid ]; then
    shoot_grid "$bin" "$out" monitor-no-compositor
    xcompmgr >/dev/null 2>&1 & pids+=($!)
    sleep 1
    shoot_grid "$bin" "$out" monitor-compositor --language English
  else
    shoot_dialog "$bin" "$out" dialog-chinese
    shoot_dialog "$bin" "$out" dialog-english --language English
  fi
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

xvfb-run -a -s "-screen 0 1400x900x24 +extension Composite" "$0" --inside grid "$BUILD_DIR/bin" "$OUT_DIR"
xvfb-run -a -s "-screen 0 1024x768x24" "$0" --inside dialog "$BUILD_DIR/bin" "$OUT_DIR"
