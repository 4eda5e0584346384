#!/usr/bin/env bash
# Makes the FLAC files of this folder with the tools that write them in the wild (run by hand,
# not by CI; the results are committed). Input audio is a generated sine, so every run encodes
# the same samples. Needs flac, metaflac, ffmpeg and Debian's python3 with mutagen.
#   flac-blocks-id3v2.flac  flac with a cue sheet, a seek table and 8,192 bytes of padding, an
#                           APPLICATION block put in front of the cue sheet, and an ID3v2 tag
#                           (mutagen) in front of "fLaC"
#   metaflac-tags.flac      metaflac's tags (two artists, two genres, a multi-line lyric, a
#                           non-ASCII field) and two pictures: a back cover, then a front cover
set -euo pipefail
cd "$(dirname "$0")"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
PY=/usr/bin/python3

# 0.2 s of the sine, 44,100 Hz stereo.
"$PY" sine.py 44100 2 0.2 "$TMP/sine.wav"

cat >"$TMP/disc.cue" <<'EOF'
FILE "sine.wav" WAVE
  TRACK 01 AUDIO
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    INDEX 01 00:00:10
EOF

flac --silent --force --no-seektable -S 4x --padding=8192 --cuesheet="$TMP/disc.cue" \
  -o "$TMP/blocks.flac" "$TMP/sine.wav"
# An APPLICATION block ("test" and four bytes) in front of the cue sheet; flac writes none itself.
"$PY" - "$TMP/blocks.flac" <<'EOF'
import sys
data = open(sys.argv[1], 'rb').read()
assert data[:4] == b'fLaC'
pos, blocks = 4, []
while True:
    header = data[pos:pos + 4]
    size = int.from_bytes(header[1:4], 'big')
    blocks.append([header[0] & 0x7F, data[pos + 4:pos + 4 + size]])
    pos += 4 + size
    if header[0] & 0x80:
        break
at = next(i for i, b in enumerate(blocks) if b[0] == 5)
blocks.insert(at, [2, b'test\x01\x02\x03\x04'])
out = b'fLaC'
for i, (kind, body) in enumerate(blocks):
    out += bytes([kind | (0x80 if i == len(blocks) - 1 else 0)]) + len(body).to_bytes(3, 'big') + body
open(sys.argv[1], 'wb').write(out + data[pos:])
EOF
"$PY" - "$TMP/blocks.flac" <<'EOF'
import sys
from mutagen.id3 import ID3, TIT2, TPE1
tag = ID3()
tag.add(TIT2(encoding=3, text=['ID3 title']))
tag.add(TPE1(encoding=3, text=['ID3 artist']))
tag.save(sys.argv[1], v2_version=4)
EOF
cp "$TMP/blocks.flac" flac-blocks-id3v2.flac

# Two small pictures: a PNG back cover and a JPEG front cover.
ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=8x8 -frames:v 1 "$TMP/back.png"
ffmpeg -loglevel error -y -f lavfi -i color=c=blue:s=8x8 -frames:v 1 "$TMP/front.jpg"
flac --silent --force -o "$TMP/tags.flac" "$TMP/sine.wav"
metaflac --remove-all-tags \
  --set-tag="TITLE=Title é" --set-tag="ARTIST=A" --set-tag="ARTIST=B" --set-tag="ALBUM=Album" \
  --set-tag="ALBUMARTIST=Album Artist" --set-tag="DATE=2001-05-06" --set-tag="TRACKNUMBER=3" \
  --set-tag="TRACKTOTAL=12" --set-tag="DISCNUMBER=1" --set-tag="DISCTOTAL=2" --set-tag="GENRE=Rock" \
  --set-tag="GENRE=Indie" --set-tag="COMMENT=Hello" --set-tag="RATING=60" \
  --set-tag="REPLAYGAIN_TRACK_GAIN=-6.50 dB" --set-tag="REPLAYGAIN_ALBUM_GAIN=-7.25 dB" \
  --set-tag="MYFIELD=ça va ☺" --set-tag="LYRICS=line one
line two" \
  --import-picture-from="4||back||$TMP/back.png" --import-picture-from="3||front||$TMP/front.jpg" \
  "$TMP/tags.flac"
cp "$TMP/tags.flac" metaflac-tags.flac
cp "$TMP/front.jpg" metaflac-front.jpg
flac --silent -t flac-blocks-id3v2.flac metaflac-tags.flac
