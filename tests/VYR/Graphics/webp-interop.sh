#!/usr/bin/env bash
# The VYR.Graphics.WebPInterop test entry: pictures the library saves as WebP (the WebPInterop
# suite of the graphics test executable, run through Wine) must decode in Debian's dwebp at the
# size they were saved with and carry their alpha (webpinfo). Argument: the graphics test
# executable. Runs inside the test display.
set -euo pipefail
EXE=$1
DIR="$(mktemp -d)"
trap 'rm -rf "$DIR"' EXIT
fail() { echo "VYR.Graphics.WebPInterop: $*" >&2; exit 1; }

QUVO_INTEROP_DIR="Z:${DIR//\//\\}" wine "$EXE" --gtest_brief=1 --gtest_filter='WebPInterop.*' \
  || fail "the library's half failed"

count=0
for file in "$DIR"/*.webp; do
  [ -e "$file" ] || fail "the library saved no picture"
  name=$(basename "$file" .webp)
  dwebp -quiet "$file" -pam -o "$DIR/$name.pam" || fail "dwebp cannot decode $name.webp"
  header=$(head -c 80 "$DIR/$name.pam" | tr -d '\0' | tr '\n' ' ')
  width=$(sed -n 's/.*WIDTH \([0-9]*\).*/\1/p' <<<"$header")
  height=$(sed -n 's/.*HEIGHT \([0-9]*\).*/\1/p' <<<"$header")
  [ "${width}x${height}" = "$name" ] || fail "dwebp reads $name.webp as ${width}x${height}"
  webpinfo "$file" | grep -q "Alpha: 1" || fail "webpinfo finds no alpha in $name.webp"
  count=$((count + 1))
done
[ "$count" -eq 4 ] || fail "the library saved $count pictures, not 4"
echo "VYR.Graphics.WebPInterop: dwebp reads the $count pictures at their sizes"
