#!/bin/bash
# Makes a host's package the way the README says (bash scripts/package.sh <dir>: the library built
# for use in a build folder of its own, then installed) and builds the sample host against that
# package alone, as a host or plug-in would (find_package with a version and one
# target_link_libraries), then runs it from there. On the way it checks what the package hands a
# host:
# - the test build refuses to be installed as a host's package (its DLL counts live objects);
# - the version file answers find_package(QUVO.Runtime 1.0) and turns down 2.0;
# - no definition of the project's own (QUVO_...) reaches the host, neither through the exported
#   target nor on the host's compile lines, and the host compiled no header of the source tree;
# - every public header of src/ (one that exports something, VYR_API, or a module's own header,
#   a source of its name beside it: the install's own rule) is installed, every installed header
#   is reached from a public one, and every header they include is there;
# - the host starts and stops the library and ends with exit code 0.
# The entry passes on this script's exit code alone; its last line says what passed.
set -euo pipefail
build=$1
root=$2
out=$build/package-test
rm -rf "$out"
mkdir -p "$out"
fail() { echo "install-package: $*"; exit 1; }

if grep -qiE '^QUVO_COUNT_LIVE_OBJECTS:BOOL=(ON|1|TRUE|YES|Y)$' "$build/CMakeCache.txt"; then
  if cmake --install "$build" --prefix "$out/refused" >"$out/refused.log" 2>&1; then
    fail "a test build was installed as a host's package"
  fi
  grep -q "is a test build" "$out/refused.log" || { cat "$out/refused.log"; fail "the refusal does not say why"; }
fi
# The build for use stays between runs (build/package-release), so a later run builds only what
# changed. Its progress lines (a tenth of the build each) go to this entry's output as they come.
QUVO_BUILD_DIR="$build/package-release" bash "$root/scripts/package.sh" "$out/install" 2>&1 | tee "$out/package.log" \
  || fail "scripts/package.sh failed"
grep -qiE '^QUVO_COUNT_LIVE_OBJECTS:BOOL=(OFF|0|FALSE|NO|N)$' "$build/package-release/CMakeCache.txt" \
  || fail "scripts/package.sh made its package from a build that counts live objects"
config=$out/install/lib/cmake/QUVO.Runtime

# The version: a host asking for a later major version is turned down (the sample asks for 1.0).
mkdir -p "$out/version"
cat >"$out/version/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(VersionProbe LANGUAGES NONE)
find_package(QUVO.Runtime 2.0 QUIET)
if(QUVO.Runtime_FOUND)
  message(FATAL_ERROR "found ${QUVO.Runtime_VERSION}")
endif()
EOF
[ -f "$config/QUVO.RuntimeConfigVersion.cmake" ] || fail "the package has no version file"
cmake -S "$out/version" -B "$out/version/build" -DQUVO.Runtime_DIR="$config" >"$out/version.log" 2>&1 \
  || { cat "$out/version.log"; fail "find_package(QUVO.Runtime 2.0) took the package"; }

# The definitions the exported target hands a host: the Windows headers' settings, none of ours.
defs=$(grep -h 'INTERFACE_COMPILE_DEFINITIONS' "$config"/QUVORuntimeTargets*.cmake || true)
if grep -o 'QUVO_[A-Z_]*' <<<"$defs"; then
  fail "the exported target hands the host the definitions above"
fi

# The headers: from the public ones along their includes, every installed header is reached and
# every included one is installed.
inc=$out/install/include
declare -A installed reached modules
for f in "$inc"/*.h; do installed[$(basename "$f")]=1; done
absent=()
while read -r header; do
  if [ -f "${header%.h}.cpp" ] || grep -q '^[^/]*VYR_API' "$header"; then
    [ -n "${installed[$(basename "$header")]:-}" ] || absent+=("${header#"$root/"}")
  fi
done < <(find "$root/src" -name '*.h' | sort)
[ ${#absent[@]} -eq 0 ] || fail "the package lacks public headers of src/: ${absent[*]}"
while read -r source; do modules[$(basename "$source" .cpp).h]=1; done < <(find "$root/src" -name '*.cpp')
pending=()
for name in "${!installed[@]}"; do
  if [ -n "${modules[$name]:-}" ] || grep -q '^[^/]*VYR_API' "$inc/$name"; then
    pending+=("$name")
  fi
done
missing=()
while [ ${#pending[@]} -gt 0 ]; do
  name=${pending[0]}
  pending=("${pending[@]:1}")
  [ -z "${reached[$name]:-}" ] || continue
  reached[$name]=1
  if [ -z "${installed[$name]:-}" ]; then
    missing+=("$name")
    continue
  fi
  while read -r included; do
    pending+=("$included")
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$inc/$name")
done
[ ${#missing[@]} -eq 0 ] || fail "public headers include headers the package lacks: ${missing[*]}"
unreached=()
for name in "${!installed[@]}"; do
  [ -n "${reached[$name]:-}" ] || unreached+=("$name")
done
[ ${#unreached[@]} -eq 0 ] || fail "installed headers no public header reaches: $(printf '%s\n' "${unreached[@]}" | sort | tr '\n' ' ')"

cmake -S "$root/samples" -B "$out/sample" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DQUVO.Runtime_DIR="$config" >"$out/configure.log" 2>&1 || { cat "$out/configure.log"; fail "the sample host's configure failed"; }
cmake --build "$out/sample" >"$out/build.log" || { cat "$out/build.log"; exit 1; }
# The sample saw no header of the source tree: every include it compiled came from the package.
# Ninja folds the compiler's dependency files into its own log, so ask Ninja for them.
ninja -C "$out/sample" -t deps >"$out/deps.txt"
grep -q 'SampleHost\.cpp' "$out/deps.txt" || { cat "$out/deps.txt"; fail "Ninja recorded no dependencies of the sample host"; }
grep -q "$out/install/include/" "$out/deps.txt" || fail "the sample host compiled no header of the package"
if grep "$root/src/" "$out/deps.txt"; then
  fail "the sample host compiled the headers of the source tree above"
fi
# Nor did its compile lines carry a definition of ours.
if grep -o -- '-DQUVO_[A-Z_]*' "$out/sample/build.ninja"; then
  fail "the sample host was compiled with the definitions above"
fi
cp "$out"/install/bin/*.dll "$out/sample/"
# The host's own first line; Wine's messages (more of them under a debug channel) go to a log.
rc=0
wine "$out/sample/QUVO.SampleHost.exe" >"$out/run.out" 2>"$out/run.err" || rc=$?
if [ "$rc" -ne 0 ]; then
  cat "$out/run.out" "$out/run.err"
  fail "the sample host ended with exit code $rc"
fi
grep -q '^QUVO.Runtime: [0-9]* initialisation entries' "$out/run.out" \
  || { cat "$out/run.out" "$out/run.err"; fail "the sample host did not print the library's table"; }
echo "install-package: the package of scripts/package.sh built and ran the sample host"
