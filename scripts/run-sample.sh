#!/usr/bin/env bash
# Installs what the build needs, builds the library and the sample host (nothing else) and runs
# the host under Wine.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QUVO_BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/setup.sh" --sample
bash "$ROOT/scripts/build.sh" QUVO.SampleHost
source "$ROOT/scripts/wine-env.sh"
cd "$BUILD/bin"
# Arguments go to the host ("--window", "--screenshot file.bmp").
quvo_in_display wine QUVO.SampleHost.exe "$@"
