#!/usr/bin/env bash
# Configures and builds the library, the sample host, the benchmarks and the tests.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QUVO_BUILD_DIR:-$ROOT/build}"
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD" -- -j"$(nproc)" | grep -v '^\[' || true
test ${PIPESTATUS[0]} -eq 0
