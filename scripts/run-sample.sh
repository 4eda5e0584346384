#!/usr/bin/env bash
# Builds the library and runs the sample host under Wine.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QUVO_BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"
source "$ROOT/scripts/wine-env.sh"
cd "$BUILD/bin"
# Arguments go to the host ("--window", "--screenshot file.bmp").
quvo_in_display wine QUVO.SampleHost.exe "$@"
