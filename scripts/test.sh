#!/usr/bin/env bash
# Builds everything and runs every test: CTest drives the test executables through Wine inside
# a virtual X display.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QUVO_BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"
source "$ROOT/scripts/wine-env.sh"

trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
cd "$BUILD"
# One display and one persistent wineserver for the whole run. Wine's own services are started
# first, inside the display (top-level windows need its driver) and detached from CTest's output
# pipes (a service started by a test would keep them open and CTest would wait for it).
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  wineserver -p
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  exec ctest --output-on-failure -j"$(nproc)" "$@"' ctest "$@"
