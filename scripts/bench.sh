#!/usr/bin/env bash
# Builds everything and runs the benchmarks (not part of the tests).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QUVO_BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"
source "$ROOT/scripts/wine-env.sh"
cd "$BUILD/bin"
wine QUVO.Bench.exe "$@"
