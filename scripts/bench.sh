#!/usr/bin/env bash
# Builds everything and runs the benchmarks (not part of the tests) in the virtual display the
# tests use. A benchmark that crashes or raises, or a run that stops before its last line, makes
# this script fail and say which benchmark it was.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
# A build of its own, without the test builds' count of live objects.
export QUVO_BUILD_DIR="${QUVO_BUILD_DIR:-$ROOT/build-bench}"
export QUVO_CMAKE_ARGS="-DQUVO_COUNT_LIVE_OBJECTS=OFF"
BUILD="$QUVO_BUILD_DIR"
bash "$ROOT/scripts/setup.sh"
# TagLib, the tag-reading peer, for the benchmarks alone; a build folder configured before it
# was there is configured again to find it.
bash "$ROOT/scripts/setup-taglib.sh"
if [ -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" >/dev/null
fi
bash "$ROOT/scripts/build.sh"
source "$ROOT/scripts/wine-env.sh"
cd "$BUILD/bin"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
set +e
quvo_in_display wine QUVO.Bench.exe "$@" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
set -e
if ! grep -q '^benchmarks: .* ran, 0 failed' "$log"; then
  last=$(grep -o '^== .*' "$log" | tail -n 1 | cut -c4- | tr -d '\r')
  echo "bench: the benchmark run did not finish cleanly (exit code $rc; last benchmark started: ${last:-none})" >&2
  exit 1
fi
[ "$rc" -eq 0 ] || { echo "bench: the benchmark program exited with code $rc" >&2; exit 1; }
