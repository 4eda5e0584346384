#!/usr/bin/env bash
# Configures and builds the library, the sample host, the benchmarks and the tests, or only the
# targets named as arguments (QUVO_CMAKE_ARGS: extra configure options for a new build folder).
# A failed configure or build fails this script with the compiler's messages on the terminal.
#
# Progress: on a terminal Ninja keeps its one status line ("[312/1204] Building CXX object ...");
# into a log or a pipe (CI) every tenth of the build's steps gives one such line, and the step
# before any message (a warning, an error) is shown with it.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QUVO_BUILD_DIR:-$ROOT/build}"
if [ ! -f "$BUILD/build.ninja" ]; then
  echo "build: configuring $BUILD"
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release ${QUVO_CMAKE_ARGS:-} >/dev/null
fi
echo "build: building ${*:-everything} in $BUILD"
build=(cmake --build "$BUILD" ${1:+--target "$@"} -- -j"${QUVO_JOBS:-$(nproc)}")
if [ -t 1 ]; then
  "${build[@]}"
  exit
fi
# Ninja writes "[done/total] step" for every step when its output is no terminal; this keeps the
# first, one at every tenth and the last of each run, and the step before any message. (The shell
# reads line by line: mawk would hold its input until a block is full.) With pipefail the pipeline
# fails when the build does.
"${build[@]}" 2>&1 | {
  shown=-1
  total=""
  held=""
  while IFS= read -r line; do
    if [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\  ]]; then
      done_=${BASH_REMATCH[1]}
      # A new total starts a new count (Ninja's run after CMake has configured again).
      [ "${BASH_REMATCH[2]}" = "$total" ] || { total=${BASH_REMATCH[2]}; shown=-1; }
      tenth=$((total > 0 ? done_ * 10 / total : 10))
      if [ "$tenth" -gt "$shown" ] || [ "$done_" -eq "$total" ]; then
        shown=$tenth
        held=""
        printf '%s\n' "$line"
      else
        held=$line
      fi
    else
      [ -z "$held" ] || printf '%s\n' "$held"
      held=""
      printf '%s\n' "$line"
    fi
  done
}
