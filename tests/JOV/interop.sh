#!/usr/bin/env bash
# The JOV.Interop test entry: the library against Debian's tools. cuetools read the sheets the
# library writes, the library reads metaflac's exported sheet, and images and archives made here
# by genisoimage and zip are listed and extracted by the library and compared with isoinfo and
# unzip. Argument: the JOV test executable (run through Wine). Runs inside the test display.
set -euo pipefail
EXE=$1
DIR="$(mktemp -d)"
trap 'rm -rf "$DIR"' EXIT
export LC_ALL=C.UTF-8 TZ=UTC
fail() { echo "JOV.Interop: $*" >&2; exit 1; }

# Inputs made by the tools -----------------------------------------------------------------------
cd "$DIR"
head -c $((44100 * 4 * 10)) /dev/zero > raw.pcm
printf 'FILE "dummy.wav" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 00:04:00\n    INDEX 01 00:05:37\n' > in.cue
flac -s --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 --sample-rate=44100 \
  --cuesheet=in.cue -o x.flac raw.pcm
metaflac --export-cuesheet-to=metaflac.cue x.flac
rm -f raw.pcm in.cue

mkdir -p tree/sub/deeper
printf 'alpha\n' > tree/a.txt
printf 'read me\n' > tree/README
head -c 70000 /dev/urandom > 'tree/A long file name with spaces.flac'
printf 'bravo\n' > tree/sub/b.txt
awk 'BEGIN { for (i = 0; i < 3000; i++) print "line", i }' > tree/sub/deeper/c.txt
genisoimage -quiet -V 'Interop' -o plain.iso tree
genisoimage -quiet -R -J -o rockridge.iso tree
genisoimage -quiet -iso-level 4 -o level4.iso tree
# Archives also carry a folder with a blank and a UTF-8 name (image names are 8-bit ANSI text).
mkdir -p 'tree/with space'
printf 'x\n' > $'tree/with space/caf\xc3\xa9.txt'
(cd tree && zip -q -r ../files.zip . && zip -q -r -0 ../stored.zip . && zip -q -r - . | cat > ../pipe.zip && zip -q -r -fz ../zip64.zip .)
rm -rf tree

# The library's half ---------------------------------------------------------------------------
QUVO_INTEROP_DIR="Z:${DIR//\//\\}" wine "$EXE" --gtest_brief=1 --gtest_filter='JOVInterop.*' \
  || fail "the library's half failed"

# cuetools read the library's sheets -------------------------------------------------------------
[ "$(stat -c %s library.cue)" -eq 202 ] || fail "library.cue is not 202 bytes"
printed=$(cueprint library.cue)
# (cueprint spells the track's performer "perfomer").
for want in 'title:\s+A' 'performer:\s+B' 'no. of tracks:\s+2' 'title:\s+One' 'title:\s+Two' 'perfomer:\s+C'; do
  grep -qP "^$want\$" <<<"$printed" || fail "cueprint does not print '$want': $printed"
done
[ "$(cuebreakpoints library.cue)" = "5:30.45" ] || fail "cuebreakpoints: $(cuebreakpoints library.cue)"
lyricist=$(cueprint lyricist.cue 2>&1 || true)
grep -q 'syntax error' <<<"$lyricist" || fail "cueprint accepted the bare LYRICIST line: $lyricist"
grep -qP '^title:\s+Two$' <<<"$lyricist" || fail "cueprint did not read on after the LYRICIST line: $lyricist"

# Images: the same tree as isoinfo, the same bytes ------------------------------------------------
for iso in *.iso; do
  isoinfo -f -i "$iso" | sed 's|^/||; s|;1$||' | sort > "$iso.expected"
  sort "$iso.list" > "$iso.got"
  diff -u "$iso.expected" "$iso.got" || fail "$iso: the library lists another tree than isoinfo -f"
  while read -r path; do
    [ -d "$iso.out/$path" ] && continue
    # Windows drops a name's trailing dot ("README." is written as "README").
    out="$iso.out/${path%.}"
    [ -f "$out" ] || fail "$iso: $path was not extracted"
    original=$(isoinfo -f -i "$iso" | grep -ixF "/$path;1" || isoinfo -f -i "$iso" | grep -ixF "/$path")
    isoinfo -i "$iso" -x "$original" | cmp - "$out" || fail "$iso: $path differs from isoinfo -x"
  done < "$iso.got"
  [ "$(find "$iso.out" -type f | wc -l)" -ge 5 ] || fail "$iso: too few files extracted"
done

# Archives: the same names as unzip -Z1, the same bytes as unzip -p --------------------------------
for zip in *.zip; do
  unzip -Z1 "$zip" | sed 's|^\./||' > "$zip.expected"
  diff -u "$zip.expected" <(sed 's|^\./||' "$zip.list") || fail "$zip: the library lists other names than unzip -Z1"
  while read -r name; do
    case "$name" in */) continue ;; esac
    unzip -p "$zip" "$name" | cmp - "$zip.out/$name" || fail "$zip: $name differs from unzip -p"
  done < "$zip.expected"
done
echo "JOV.Interop: cuetools, metaflac, isoinfo and unzip agree with the library"
