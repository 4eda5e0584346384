#!/usr/bin/env bash
# Builds everything and runs every test: CTest drives the test executables through Wine inside
# a virtual X display.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QUVO_BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"
source "$ROOT/scripts/wine-env.sh"

wineserver -p
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# Start Wine's own services now, detached from CTest's output pipes: a service started by the
# first test would inherit them and CTest would wait for it to exit.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
cd "$BUILD"
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure -j"$(nproc)" "$@"
