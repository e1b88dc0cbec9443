#!/usr/bin/env bash
# Builds the Debian package build/zkvmonitor_<version>_amd64.deb: sets everything up and builds
# as scripts/setup.sh, then runs CMake's `package` target (CPack's DEB generator).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
export BUILD_DIR
"$ROOT/scripts/setup.sh"
cmake --build "$BUILD_DIR" --target package

VERSION="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")"
DEB="$BUILD_DIR/zkvmonitor_${VERSION}_$(dpkg --print-architecture).deb"
# Without the shared model folder the build has no model to ship; such a package detects nothing.
if ! dpkg-deb --contents "$DEB" | grep '/usr/lib/zkvmonitor/models/.*\.onnx$' >/dev/null; then
  echo "[package] error: $DEB holds no model (the build found none in ZKV_SHARED_DIR/models/dynamic)" >&2
  exit 1
fi
echo "[package] $DEB ($(du -h "$DEB" | cut -f1))" >&2
