#!/usr/bin/env bash
# One-command set-up: system packages, ONNX Runtime, configure and build.
# Safe to run again: every step checks whether its work is already done.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
DEPS_DIR="$ROOT/.deps"
ORT_VERSION="${ORT_VERSION:-1.31.1}"
export DEBIAN_FRONTEND=noninteractive

log() { printf '[setup] %s\n' "$*" >&2; }

PACKAGES=(
  build-essential cmake ninja-build pkg-config git clang-format
  clang libclang-rt-14-dev
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev qttools5-dev qttools5-dev-tools libqt5x11extras5-dev
  libopencv-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstrtspserver-1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-libav gstreamer1.0-x gstreamer1.0-tools
  libssl-dev
  libmosquitto-dev mosquitto mosquitto-clients
  libmodbus-dev mbpoll
  xvfb xauth x11-utils imagemagick xdotool openbox xcompmgr fonts-wqy-microhei
  iputils-ping libxxhash-dev locales
  dpkg-dev file
  python3
)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then log "system packages present"; return; fi
  log "installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}

# ONNX Runtime: system package, then ONNXRUNTIME_ROOT, then the official NuGet package.
find_onnxruntime() {
  if pkg-config --exists libonnxruntime 2>/dev/null; then
    log "ONNX Runtime from the system package"; ORT_ROOT=""; return
  fi
  if [ -n "${ONNXRUNTIME_ROOT:-}" ]; then
    log "ONNX Runtime from ONNXRUNTIME_ROOT=$ONNXRUNTIME_ROOT"; ORT_ROOT="$ONNXRUNTIME_ROOT"; return
  fi
  local pkg="$DEPS_DIR/nuget/microsoft.ml.onnxruntime/$ORT_VERSION"
  if [ ! -f "$pkg/runtimes/linux-x64/native/libonnxruntime.so" ]; then
    command -v dotnet >/dev/null || { log "error: dotnet is needed to restore ONNX Runtime (or set ONNXRUNTIME_ROOT)"; exit 1; }
    log "restoring Microsoft.ML.OnnxRuntime $ORT_VERSION with dotnet"
    local proj="$DEPS_DIR/ort-restore"
    mkdir -p "$proj"
    cat >"$proj/ort-restore.csproj" <<PROJ
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup><TargetFramework>netstandard2.0</TargetFramework></PropertyGroup>
  <ItemGroup><PackageReference Include="Microsoft.ML.OnnxRuntime" Version="$ORT_VERSION" /></ItemGroup>
</Project>
PROJ
    DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 \
      dotnet restore "$proj/ort-restore.csproj" --packages "$DEPS_DIR/nuget" -v quiet </dev/null
  fi
  ORT_ROOT="$pkg"
}

configure_and_build() {
  local args=(-G Ninja -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release)
  [ -n "$ORT_ROOT" ] && args+=("-DONNXRUNTIME_ROOT=$ORT_ROOT")
  [ -n "${ZKV_SHARED_DIR:-}" ] && args+=("-DZKV_SHARED_DIR=$ZKV_SHARED_DIR")
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    log "configuring"; cmake "${args[@]}" >&2
  fi
  log "building"
  cmake --build "$BUILD_DIR" >&2
}

# Tests check that names and numbers written for machines do not follow a decimal-comma locale.
make_test_locale() {
  locale -a 2>/dev/null | grep -qix 'de_DE.utf8' && return
  log "generating the de_DE.UTF-8 locale"
  as_root localedef -i de_DE -f UTF-8 de_DE.UTF-8
}

install_packages
make_test_locale
find_onnxruntime
configure_and_build
log "done: $BUILD_DIR"
