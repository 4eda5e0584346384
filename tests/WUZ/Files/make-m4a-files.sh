#!/usr/bin/env bash
# Makes the tagged M4A files of this folder (run by hand, not by CI; the results are committed).
# The plain ffmpeg files come from make-mp4-files.sh.
#   ffmpeg-chapters.m4a        AAC, 0.5 s, two chapters from an ffmetadata file: ffmpeg writes
#                              both a Nero "chpl" list and a chapter text track ("tref/chap")
#   ffmpeg-text-chapters.m4a   the same with its "chpl" atom renamed "free" by hand: only the
#                              text track is left
#   ffmpeg-co64-chapters.m4a   ffmpeg-text-chapters.m4a with every "stco" rewritten as "co64" (64-bit
#                              chunk offsets, as writers use them for large files) by mp4-rewrite.py
#   ffmpeg-short-esds.m4a      ffmpeg-aac-moov-last.m4a with one-byte descriptor lengths in its "esds"
#                              (the short form other writers use) by mp4-rewrite.py
#   mutagen-items.m4a          ffmpeg-aac-moov-first.m4a tagged by mutagen-m4a.py
#   atomicparsley.m4a          ffmpeg-aac-moov-last.m4a tagged by AtomicParsley (its genre Jazz
#                              as the numeric "gnre" item)
#   cover.jpg, cover.png       the pictures the taggers embed
set -euo pipefail
cd "$(dirname "$0")"
PY=/usr/bin/python3
COMMON=(-hide_banner -loglevel error -y -fflags +bitexact -flags:a +bitexact)
SINE=(-f lavfi -i "sine=frequency=440:sample_rate=44100")
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT

cat >"$TMP/chapters.txt" <<'META'
;FFMETADATA1
title=Chaptered
[CHAPTER]
TIMEBASE=1/1000
START=0
END=250
title=Intro
[CHAPTER]
TIMEBASE=1/1000
START=250
END=500
title=Outro é
META
ffmpeg "${COMMON[@]}" "${SINE[@]}" -i "$TMP/chapters.txt" -map 0:a -map_metadata 1 -map_chapters 1 -t 0.5 -ac 1 \
  -c:a aac -b:a 48k ffmpeg-chapters.m4a
"$PY" - ffmpeg-chapters.m4a ffmpeg-text-chapters.m4a <<'PYEOF'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.index(b'chpl') # the only "chpl" of the file, inside moov/udta
data[at:at + 4] = b'free'
open(sys.argv[2], 'wb').write(data)
PYEOF

"$PY" mp4-rewrite.py co64 ffmpeg-text-chapters.m4a ffmpeg-co64-chapters.m4a
"$PY" mp4-rewrite.py short-esds ffmpeg-aac-moov-last.m4a ffmpeg-short-esds.m4a

ffmpeg "${COMMON[@]}" -f lavfi -i "color=c=red:s=8x8" -frames:v 1 cover.jpg
ffmpeg "${COMMON[@]}" -f lavfi -i "color=c=blue:s=4x4" -frames:v 1 cover.png
"$PY" mutagen-m4a.py cover.jpg cover.png ffmpeg-aac-moov-first.m4a mutagen-items.m4a

cp ffmpeg-aac-moov-last.m4a "$TMP/ap.m4a"
AtomicParsley "$TMP/ap.m4a" --title "Parsley" --artist "AP Artist" --album "AP Album" --genre "Jazz" \
  --tracknum 3/9 --disknum 2/4 --comment "AP comment" --year 2004 --compilation true --bpm 99 \
  --artwork cover.png --overWrite >/dev/null
cp "$TMP/ap.m4a" atomicparsley.m4a
