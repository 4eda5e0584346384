#!/usr/bin/env bash
# Builds everything and runs every test: CTest drives the test executables through Wine inside
# a virtual X display.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QUVO_BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"
source "$ROOT/scripts/wine-env.sh"
cd "$BUILD"
quvo_in_display ctest --output-on-failure -j"${QUVO_JOBS:-$(nproc)}" "$@"
