#!/usr/bin/env bash
# Makes the keep-* files of preserve/ (run by hand, not by CI; the results are committed): beside
# make-preserve-files.sh's files, each holds one kind of what a tool people tag with writes and the
# record has no single place for, which tests/WUZ/preserve.sh holds through a title and an album
# save.
# Needs flac, metaflac, oggenc, vorbiscomment, opusenc, ffmpeg and Debian's python3 with mutagen.
#   keep-names.flac       metaflac: two names of one field with different values each: DATE and
#                         YEAR, COMMENT and DESCRIPTION, LYRICS and UNSYNCEDLYRICS, INITIALKEY and KEY
#   keep-names.ogg        the same names written by vorbiscomment
#   keep-names.opus       the same names written by opusenc
#   keep-chapters.ogg     vorbiscomment: chapters numbered from CHAPTER001 (the first open), a
#                         chapter link CHAPTER001URL and a user field CHAPTERS
#   keep-chapters.opus    the same fields written by opusenc
#   keep-id3v2-front.flac flac's comments hold the title; a leading ID3v2 tag (mutagen) holds a
#                         title, the artist and the album that the comments lack
#   keep-values.wma       ffmpeg.wma re-tagged by mutagen: two values each of WM/Composer,
#                         WM/Genre, WM/ARTISTS and a custom name (mutagen puts every value but the
#                         first into the Metadata Library)
#   keep-freeform.m4a     ffmpeg-aac-moov-first.m4a tagged by mutagen: "ISRC" in the iTunes
#                         namespace and in another one, and a title
set -euo pipefail
cd "$(dirname "$0")"
OUT=preserve
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
PY=/usr/bin/python3
export LC_ALL=C.UTF-8

"$PY" sine.py 44100 2 0.2 "$TMP/sine.wav"
"$PY" sine.py 22050 1 0.5 "$TMP/mono.wav"

# Two names of one field, each with its own value.
NAMES=("DATE=2001-05-03" "YEAR=1999" "COMMENT=Comment text" "DESCRIPTION=Description text"
  "LYRICS=Lyrics text" "UNSYNCEDLYRICS=Unsynced lyrics" "INITIALKEY=Am" "KEY=C" "TITLE=Names" "ARTIST=Keeper")
flac --silent --force -o "$TMP/names.flac" "$TMP/sine.wav"
metaflac --remove-all-tags "${NAMES[@]/#/--set-tag=}" "$TMP/names.flac"
cp "$TMP/names.flac" "$OUT/keep-names.flac"

oggenc --quiet -q 0 --serial 4004 -o "$TMP/plain.ogg" "$TMP/mono.wav"
cp "$TMP/plain.ogg" "$OUT/keep-names.ogg"
vorbiscomment -w -R "$OUT/keep-names.ogg" "${NAMES[@]/#/-t}"

opus_comments=()
for name in "${NAMES[@]}"; do opus_comments+=(--comment "$name"); done
opusenc --quiet --serial 5005 "${opus_comments[@]}" "$TMP/mono.wav" "$OUT/keep-names.opus"

# Chapters numbered from 1 as the chapter extension of Vorbis comments numbers them, the first
# chapter open, a chapter link and a user field whose name starts with CHAPTER.
CHAPTERS=("TITLE=Chapters" "CHAPTER001=00:00:00.000" "CHAPTER001NAME=Intro" "CHAPTER001URL=http://example.org/intro"
  "CHAPTER002=00:00:00.250-->00:00:00.500" "CHAPTER002NAME=Outro" "CHAPTERS=two chapters")
cp "$TMP/plain.ogg" "$OUT/keep-chapters.ogg"
vorbiscomment -w -R "$OUT/keep-chapters.ogg" "${CHAPTERS[@]/#/-t}"
opus_comments=()
for name in "${CHAPTERS[@]}"; do opus_comments+=(--comment "$name"); done
opusenc --quiet --serial 6006 "${opus_comments[@]}" "$TMP/mono.wav" "$OUT/keep-chapters.opus"

# The artist and the album only in the leading ID3v2 tag.
flac --silent --force -T "TITLE=Vorbis title" -o "$TMP/front.flac" "$TMP/sine.wav"
"$PY" - "$TMP/front.flac" <<'EOF'
import sys
from mutagen.id3 import ID3, TALB, TIT2, TPE1
tag = ID3()
tag.add(TIT2(encoding=3, text=['ID3 title']))
tag.add(TPE1(encoding=3, text=['ID3 artist']))
tag.add(TALB(encoding=3, text=['ID3 album']))
tag.save(sys.argv[1], v2_version=3)
EOF
cp "$TMP/front.flac" "$OUT/keep-id3v2-front.flac"

# Several values of one attribute.
cp ffmpeg.wma "$OUT/keep-values.wma"
"$PY" - "$OUT/keep-values.wma" <<'EOF'
import sys
from mutagen.asf import ASF
f = ASF(sys.argv[1])
f['WM/Composer'] = ['Composer One', 'Composer Two']
f['WM/Genre'] = ['Rock', 'Pop']
f['WM/ARTISTS'] = ['Artist One', 'Artist Two']
f['QuvoMulti'] = ['first', 'second']
f.save()
EOF

# One freeform name in two namespaces.
cp ffmpeg-aac-moov-first.m4a "$OUT/keep-freeform.m4a"
"$PY" - "$OUT/keep-freeform.m4a" <<'EOF'
import sys
from mutagen.mp4 import MP4, MP4FreeForm
f = MP4(sys.argv[1])
if f.tags is None:
    f.add_tags()
f.tags['\xa9nam'] = ['Freeform']
f.tags['----:com.apple.iTunes:ISRC'] = [MP4FreeForm(b'USABC0000001')]
f.tags['----:org.example.other:ISRC'] = [MP4FreeForm(b'OTHER-ISRC')]
f.save()
EOF
flac --silent -t "$OUT/keep-names.flac" "$OUT/keep-id3v2-front.flac"
ls -l "$OUT"/keep-*
