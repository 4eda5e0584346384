#!/usr/bin/env bash
# Makes the small archives and images the JOV tests read, with Debian's own tools (zip, gzip,
# genisoimage, xorriso, iconv). Run from anywhere; the files land beside this script and are
# committed. The images are gzip-compressed (the tests inflate them with zlib).
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export TZ=UTC LC_ALL=C.UTF-8
STAMP=202001010000

# ZIP archives ---------------------------------------------------------------------------------
mkdir -p "$WORK/zip/d"
cd "$WORK/zip"
printf 'hello\n' > d/a.txt
awk 'BEGIN { while (length(s) < 5000) s = s "The quick brown fox jumps over the lazy dog.\n"; printf "%s", substr(s, 1, 5000) }' > text.txt
touch -t $STAMP d d/a.txt text.txt
rm -f "$HERE"/*.zip
# A folder, a small stored-or-deflated file and a deflated text.
zip -q -X -r "$HERE/plain.zip" d text.txt
# Written to a pipe: data descriptors, and local headers without sizes.
zip -q -X -r - d text.txt | cat > "$HERE/pipe.zip"
# ZIP64 fields forced.
zip -q -X -r -fz "$HERE/zip64.zip" d text.txt
# A UTF-8 name.
printf 'caf\n' > 'café.txt'
touch -t $STAMP 'café.txt'
zip -q -X "$HERE/utf8.zip" 'café.txt'
# A name whose bytes are code page 866 (no UTF-8 flag, not valid UTF-8).
name866=$(printf 'Привет.txt' | iconv -f UTF-8 -t CP866)
printf 'privet\n' > "$name866"
touch -t $STAMP "$name866"
LC_ALL=C zip -q -X "$HERE/cp866.zip" "$name866"

# ISO images -----------------------------------------------------------------------------------
mkdir -p "$WORK/iso/tree/sub/deeper"
cd "$WORK/iso"
printf 'alpha\n' > tree/a.txt
printf 'read me\n' > tree/README
printf 'not really flac\n' > 'tree/A long file name with spaces.flac'
printf 'bravo\n' > tree/sub/b.txt
printf 'charlie\n' > tree/sub/deeper/c.txt
find tree -exec touch -t $STAMP {} +
rm -f "$HERE"/*.iso.gz
make_iso() { # name, options...
  local name=$1
  shift
  genisoimage -quiet -V 'My Disc' "$@" -o "$name.iso" tree
  gzip -9 -n -c "$name.iso" > "$HERE/$name.iso.gz"
}
make_iso plain
make_iso joliet -J
make_iso rockridge -R -J
make_iso long -l
make_iso level4 -iso-level 4
xorriso -abort_on FAILURE -report_about FAILURE -outdev xorriso.iso -volid 'My Disc' -map tree / >/dev/null 2>&1
gzip -9 -n -c xorriso.iso > "$HERE/xorriso.iso.gz"
ls -l "$HERE"
