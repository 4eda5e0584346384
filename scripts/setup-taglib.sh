#!/usr/bin/env bash
# Builds TagLib, the tag-reading benchmarks' peer, as a static library for the benchmarks only:
# it is never linked into the library and never used by the tests, and scripts/test.sh does not
# call this script (scripts/bench.sh does). The sources are Debian's own source package, reached
# through the deb-src entry of the project's sources file (see scripts/setup-webp.sh); the build
# goes once per pinned version into build-deps/ (never committed).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/scripts/packages.sh"

TAGLIB_VERSION=1.13-2+deb12u1
TAGLIB_UPSTREAM=1.13
# The source package's description; dpkg-source checks every file it names against it.
TAGLIB_DSC_SHA256=44c23d5ac3a1b527938e6fee6e423944e698da1ce906daf4e0d8c6754a1c59d9
SOURCES_FILE=/etc/apt/sources.list.d/quvo-deb-src.sources

fail() { echo "setup-taglib: $*" >&2; exit 1; }

DEPS="$ROOT/build-deps/taglib-$TAGLIB_VERSION"
[ -f "$DEPS/lib/libtag.a" ] && exit 0
echo "bench: building TagLib $TAGLIB_VERSION (from Debian's source package) for the benchmarks"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
missing=()
for p in "${BENCH_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null \
    || fail "installing ${missing[*]} failed"
fi
# The deb-src entry: setup-webp.sh writes it during the set-up that always runs before this.
[ -f "$SOURCES_FILE" ] || fail "$SOURCES_FILE is missing: run scripts/setup.sh first"
offered() { apt-cache showsrc --only-source taglib 2>/dev/null | sed -n 's/^Version: //p'; }
if ! offered | grep -qxF "$TAGLIB_VERSION"; then
  $SUDO apt-get update -qq -o Dir::Etc::sourcelist="$SOURCES_FILE" -o Dir::Etc::sourceparts=- \
    -o APT::Get::List-Cleanup=0 || fail "apt-get update of $SOURCES_FILE failed"
fi
offered | grep -qxF "$TAGLIB_VERSION" \
  || fail "Debian's sources offer taglib $(offered | tr '\n' ' '), the benchmarks are pinned to $TAGLIB_VERSION"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source -qq --download-only "taglib=$TAGLIB_VERSION" >/dev/null 2>&1) \
  || fail "apt-get source taglib=$TAGLIB_VERSION failed"
dsc="$work/taglib_${TAGLIB_VERSION}.dsc"
[ -f "$dsc" ] || fail "the fetched source package is not taglib $TAGLIB_VERSION"
echo "$TAGLIB_DSC_SHA256  $dsc" | sha256sum -c --quiet - >/dev/null 2>&1 \
  || fail "taglib_${TAGLIB_VERSION}.dsc is not the pinned one (sha256 $(sha256sum "$dsc" | cut -d' ' -f1))"
(cd "$work" && dpkg-source -x "$dsc" src >"$work/unpack.log" 2>&1) \
  || { cat "$work/unpack.log" >&2; fail "dpkg-source could not unpack taglib"; }
grep -q "TAGLIB_MINOR_VERSION 13" "$work/src/taglib/toolkit/taglib.h" \
  || fail "the unpacked sources are not TagLib $TAGLIB_UPSTREAM"

# Debian's patches take the UTF-8 helpers from the system (libutfcpp-dev), not from the bundle.
cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" -DCMAKE_CXX_FLAGS="-I/usr/include/utf8cpp" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_BINDINGS=OFF -DBUILD_TESTING=OFF -DBUILD_EXAMPLES=OFF -DWITH_ZLIB=ON \
  -DCMAKE_INSTALL_PREFIX="$work/install" >"$work/configure.log" 2>&1 \
  || { cat "$work/configure.log" >&2; fail "configuring TagLib failed"; }
cmake --build "$work/build" --target install -- -j"${QUVO_JOBS:-$(nproc)}" >"$work/build.log" 2>&1 \
  || { cat "$work/build.log" >&2; fail "building TagLib failed"; }
[ -f "$work/install/lib/libtag.a" ] && [ -f "$work/install/include/taglib/fileref.h" ] \
  || fail "the TagLib build installed no libtag.a and headers"
mkdir -p "$(dirname "$DEPS")"
rm -rf "$DEPS.tmp"
cp -r "$work/install" "$DEPS.tmp"
mv -f "$DEPS.tmp" "$DEPS"
