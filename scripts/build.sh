#!/usr/bin/env bash
# Configures and builds the library, the sample host, the benchmarks and the tests, or only the
# targets named as arguments (QUVO_CMAKE_ARGS: extra configure options for a new build folder).
# A failed configure or build fails this script with the compiler's messages on the terminal.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QUVO_BUILD_DIR:-$ROOT/build}"
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release ${QUVO_CMAKE_ARGS:-} >/dev/null
fi
# Ninja's progress lines are dropped; everything else (errors included) stays. With pipefail the
# pipeline fails when the build does, whatever grep answers.
cmake --build "$BUILD" ${1:+--target "$@"} -- -j"${QUVO_JOBS:-$(nproc)}" 2>&1 | { grep -v '^\[' || true; }
