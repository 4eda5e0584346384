#!/usr/bin/env bash
# Builds libwebp.dll, which the library loads at run time by name, and places it beside the
# binaries of the build folder. The sources are Debian's own source package (with Debian's
# patches, its security fixes among them), reached through a deb-src entry in a sources file of
# the project's own. The package is fetched and built once per pinned version into build-deps/
# (shared by every build folder of the tree, never committed); later runs only copy the DLL.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QUVO_BUILD_DIR:-$ROOT/build}"

WEBP_VERSION=1.2.4-0.2+deb12u1
WEBP_UPSTREAM=1.2.4
# The source package's description; dpkg-source checks every file it names against it.
WEBP_DSC_SHA256=d9ed0b59e2010f255c28d0869fd15b31f9b08aed757bfc91862d43aa9ec1aa99
SOURCES_FILE=/etc/apt/sources.list.d/quvo-deb-src.sources

fail() { echo "setup-webp: $*" >&2; exit 1; }

DEPS="$ROOT/build-deps/libwebp-$WEBP_VERSION"
DLL="$DEPS/libwebp.dll"
if [ ! -f "$DLL" ]; then
  echo "setup: building libwebp.dll $WEBP_VERSION (from Debian's source package)"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  # Debian's sources for the release the machine runs, beside the binary entries it has already.
  if [ ! -f "$SOURCES_FILE" ]; then
    $SUDO tee "$SOURCES_FILE" >/dev/null <<'EOF' || fail "cannot write $SOURCES_FILE"
# Source packages for the QUVO.Runtime set-up (scripts/setup-webp.sh builds libwebp from them).
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  fi
  # Only this file's index is read, so the machine's other lists stay as they are.
  offered() { apt-cache showsrc --only-source libwebp 2>/dev/null | sed -n 's/^Version: //p'; }
  if ! offered | grep -qxF "$WEBP_VERSION"; then
    $SUDO apt-get update -qq -o Dir::Etc::sourcelist="$SOURCES_FILE" -o Dir::Etc::sourceparts=- \
      -o APT::Get::List-Cleanup=0 || fail "apt-get update of $SOURCES_FILE failed"
  fi
  versions=$(offered | tr '\n' ' ')
  [ -n "$versions" ] || fail "Debian's sources offer no libwebp (is $SOURCES_FILE read?)"
  offered | grep -qxF "$WEBP_VERSION" \
    || fail "Debian's sources offer libwebp ${versions% }, the set-up is pinned to $WEBP_VERSION: update WEBP_VERSION and WEBP_DSC_SHA256 in scripts/setup-webp.sh"

  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && apt-get source -qq --download-only "libwebp=$WEBP_VERSION" >/dev/null 2>&1) \
    || fail "apt-get source libwebp=$WEBP_VERSION failed"
  dsc="$work/libwebp_${WEBP_VERSION}.dsc"
  [ -f "$dsc" ] || fail "the fetched source package is not libwebp $WEBP_VERSION: $(cd "$work" && ls *.dsc 2>/dev/null | tr '\n' ' ')"
  sed -n 's/^Version: //p' "$dsc" | grep -qxF "$WEBP_VERSION" \
    || fail "the fetched source package has version $(sed -n 's/^Version: //p' "$dsc"), not $WEBP_VERSION"
  echo "$WEBP_DSC_SHA256  $dsc" | sha256sum -c --quiet - >/dev/null 2>&1 \
    || fail "libwebp_${WEBP_VERSION}.dsc is not the pinned one (sha256 $(sha256sum "$dsc" | cut -d' ' -f1))"
  # Unpacks the upstream sources and applies Debian's patches; fails on a file whose checksum
  # differs from the description's. (The description's signature cannot be checked without
  # Debian's developer keyring; the pinned digest above stands for it.)
  (cd "$work" && dpkg-source -x "$dsc" src >"$work/unpack.log" 2>&1) \
    || { cat "$work/unpack.log" >&2; fail "dpkg-source could not unpack libwebp"; }
  grep -q "^AC_INIT(\[libwebp\], \[$WEBP_UPSTREAM\]" "$work/src/configure.ac" \
    || fail "the unpacked sources are not libwebp $WEBP_UPSTREAM"
  # Debian's fix for the Huffman-table overflow (CVE-2023-4863) must be in.
  grep -q "VP8LHuffmanTablesAllocate" "$work/src/src/utils/huffman_utils.c" \
    || fail "the unpacked sources lack Debian's fix for CVE-2023-4863"

  # Only the library (decoder and encoder); no tools and no extras. SIMD code is chosen at run
  # time by CPU detection, so a machine without SSE4.1 runs the plain code.
  cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" -DBUILD_SHARED_LIBS=ON \
    -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF \
    -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF \
    -DWEBP_BUILD_EXTRAS=OFF -DWEBP_BUILD_WEBP_JS=OFF -DWEBP_USE_THREAD=ON >"$work/configure.log" 2>&1 \
    || { cat "$work/configure.log" >&2; fail "configuring libwebp failed"; }
  cmake --build "$work/build" --target webp -- -j"${QUVO_JOBS:-$(nproc)}" >"$work/build.log" 2>&1 \
    || { cat "$work/build.log" >&2; fail "building libwebp failed"; }
  built=$(find "$work/build" -name 'libwebp*.dll' | head -n 1)
  [ -n "$built" ] || fail "the libwebp build made no DLL"
  # The library resolves these four by name.
  exports=$(x86_64-w64-mingw32-objdump -p "$built")
  for entry in WebPGetInfo WebPDecodeBGRA WebPEncodeBGRA WebPFree; do
    grep -qw "$entry" <<<"$exports" || fail "libwebp.dll does not export $entry"
  done
  mkdir -p "$DEPS"
  cp -f "$built" "$DLL.tmp"
  mv -f "$DLL.tmp" "$DLL"
fi
mkdir -p "$BUILD/bin"
cmp -s "$DLL" "$BUILD/bin/libwebp.dll" || cp -f "$DLL" "$BUILD/bin/libwebp.dll"
