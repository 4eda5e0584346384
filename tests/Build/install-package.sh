#!/bin/bash
# Installs the build into a fresh folder and builds the sample host against that package alone, as a
# host or plug-in would (find_package and one target_link_libraries), then runs it from there.
set -euo pipefail
build=$1
root=$2
out=$build/package-test
rm -rf "$out"
cmake --install "$build" --prefix "$out/install" >/dev/null
cmake -S "$root/samples" -B "$out/sample" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DQUVO.Runtime_DIR="$out/install/lib/cmake/QUVO.Runtime" >"$out/configure.log"
cmake --build "$out/sample" >"$out/build.log" || { cat "$out/build.log"; exit 1; }
# The sample saw no header of the source tree: every include it compiled came from the package.
if grep -q "$root/src" "$out"/sample/CMakeFiles/QUVO.SampleHost.dir/*.d 2>/dev/null; then
  echo "the sample host compiled headers of the source tree"
  exit 1
fi
cp "$out"/install/bin/*.dll "$out/sample/"
# The host's own first line; Wine's messages (more of them under a debug channel) go to a log.
rc=0
wine "$out/sample/QUVO.SampleHost.exe" >"$out/run.out" 2>"$out/run.err" || rc=$?
if [ "$rc" -ne 0 ] || ! grep -m1 '^QUVO.Runtime: ' "$out/run.out"; then
  cat "$out/run.out" "$out/run.err"
  echo "the sample host ended with exit code $rc"
  exit 1
fi
