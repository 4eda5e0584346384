#!/usr/bin/env bash
# Makes the package a host or plug-in builds against, in the folder named (bash scripts/package.sh
# <dir>): the library built for use, without the test builds' count of live objects, in a build
# folder of its own (build-release/; QUVO_BUILD_DIR overrides it), then installed into <dir>.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -eq 1 ] || { echo "usage: bash scripts/package.sh <dir>" >&2; exit 2; }
PREFIX="$1"
export QUVO_BUILD_DIR="${QUVO_BUILD_DIR:-$ROOT/build-release}"
export QUVO_CMAKE_ARGS="-DQUVO_COUNT_LIVE_OBJECTS=OFF"
BUILD="$QUVO_BUILD_DIR"
if [ -f "$BUILD/CMakeCache.txt" ] && grep -qiE '^QUVO_COUNT_LIVE_OBJECTS:BOOL=(ON|1|TRUE|YES|Y)$' "$BUILD/CMakeCache.txt"; then
  echo "package: $BUILD is a test build (it counts live objects); name another folder in QUVO_BUILD_DIR" >&2
  exit 1
fi
# The full set-up: it also builds the engines the library loads on first use (sqlite3.dll,
# libwebp.dll), which the package carries; the tests' data is not fetched.
bash "$ROOT/scripts/setup.sh" --package
bash "$ROOT/scripts/build.sh" QUVO.Runtime
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
echo "package: QUVO.Runtime $(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' \
  "$PREFIX/lib/cmake/QUVO.Runtime/QUVO.RuntimeConfigVersion.cmake") in $PREFIX"
