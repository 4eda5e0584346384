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
wine "$out/sample/QUVO.SampleHost.exe" 2>&1 | head -1
