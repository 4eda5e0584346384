#!/usr/bin/env bash
# Makes the Ogg Vorbis and Opus files of this folder with the tools that write them in the wild
# (run by hand, not by CI; the results are committed). Input audio is a generated sine. Needs
# oggenc and vorbiscomment (vorbis-tools), opusenc (opus-tools), ffmpeg and Debian's python3
# with mutagen.
set -euo pipefail
cd "$(dirname "$0")"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
PY=/usr/bin/python3
export LC_ALL=C.UTF-8

# sine.wav RATE CHANNELS SECONDS HZ OUT
sine() {
  "$PY" - "$@" <<'EOF'
import math, struct, sys, wave
rate, channels, seconds, hz, out = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
frames = bytearray()
for i in range(int(rate * seconds)):
    for c in range(channels):
        frames += struct.pack('<h', int(12000 * math.sin(2 * math.pi * hz * (c + 1) * i / rate)))
with wave.open(out, 'wb') as w:
    w.setnchannels(channels)
    w.setsampwidth(2)
    w.setframerate(rate)
    w.writeframes(bytes(frames))
EOF
}

sine 22050 1 1 440 "$TMP/a.wav"
sine 11025 2 1.5 330 "$TMP/b.wav"

# A small PNG for the pictures (a 2 x 2 grey image).
"$PY" - "$TMP/cover.png" <<'EOF'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
raw = b''.join(b'\x00' + b'\x80' * 2 for _ in range(2))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 2, 2, 8, 0, 0, 0, 0)) \
    + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
open(sys.argv[1], 'wb').write(png)
EOF

# oggenc: tags given on the command line.
oggenc --quiet -q 0 --serial 1001 -t "Sine" -a "Oggenc" -l "Tones" -N 3 -G Test -d 2020 -c "COMMENT=Hello" \
  -o oggenc.ogg "$TMP/a.wav"
oggenc --quiet -q 0 --serial 2002 -t "Second" -a "Other" -o "$TMP/b.ogg" "$TMP/b.wav"

# A chained file: two logical streams one after the other.
cat oggenc.ogg "$TMP/b.ogg" > chained.ogg

# Two Vorbis streams multiplexed by ffmpeg (their packets copied).
ffmpeg -loglevel error -y -i oggenc.ogg -i "$TMP/b.ogg" -map 0:a -map 1:a -c copy -fflags +bitexact \
  "$TMP/multiplexed.ogg"
cp "$TMP/multiplexed.ogg" multiplexed.ogg

# vorbiscomment: multi-value fields, mixed case names, chapters and a multi-line comment.
cp oggenc.ogg vorbiscomment.ogg
vorbiscomment -w -R vorbiscomment.ogg \
  -t "TITLE=Title é" -t "ARTIST=A" -t "artist=B" -t "ALBUM=Album" -t "ALBUMARTIST=Various" \
  -t "DATE=2001" -t "TRACKNUMBER=3" -t "TRACKTOTAL=12" -t "DISCNUMBER=1" -t "DISCTOTAL=2" \
  -t "GENRE=Rock" -t "GENRE=Indie" -t "RATING=80" -t "MYFIELD=ünïcode" \
  -t "CHAPTER000=00:00:00.000" -t "CHAPTER000NAME=Intro" -t "CHAPTER001=00:00:00.500" -t "CHAPTER001NAME=Outro"

# mutagen: a front cover picture, replay gain and multi-line lyrics.
"$PY" - oggenc.ogg mutagen.ogg "$TMP/cover.png" <<'EOF'
import base64, shutil, sys
from mutagen.oggvorbis import OggVorbis
from mutagen.flac import Picture
shutil.copyfile(sys.argv[1], sys.argv[2])
f = OggVorbis(sys.argv[2])
f['TITLE'] = ['Mutagen']
f['ARTIST'] = ['A', 'B']
f['REPLAYGAIN_TRACK_GAIN'] = ['-6.50 dB']
f['REPLAYGAIN_ALBUM_GAIN'] = ['-7.25 dB']
f['LYRICS'] = ['line one\r\nline two']
p = Picture()
p.type = 3
p.mime = 'image/png'
p.desc = 'Cover'
p.data = open(sys.argv[3], 'rb').read()
f['METADATA_BLOCK_PICTURE'] = [base64.b64encode(p.write()).decode('ascii')]
f.save()
EOF

# opusenc: comments and a picture; the copy gets an output gain of 256 (1 dB) in its header.
opusenc --quiet --serial 3003 --title "Opus Title" --artist "Opus Artist" --comment "R128_TRACK_GAIN=-256" \
  --comment "MYFIELD=value" --picture "3||Cover||$TMP/cover.png" "$TMP/a.wav" opusenc.opus
"$PY" - opusenc.opus opus-gain.opus 256 <<'EOF'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
assert data[:4] == b'OggS' and data[28:36] == b'OpusHead'
struct.pack_into('<h', data, 28 + 16, int(sys.argv[3]))
# The page checksum: CRC-32, polynomial 0x04C11DB7, not reflected, over the page with a zero field.
def crc(b):
    r = 0
    for x in b:
        r ^= x << 24
        for _ in range(8):
            r = ((r << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if r & 0x80000000 else (r << 1) & 0xFFFFFFFF
    return r
length = 27 + data[26] + sum(data[27:27 + data[26]])
struct.pack_into('<I', data, 22, 0)
struct.pack_into('<I', data, 22, crc(bytes(data[:length])))
open(sys.argv[2], 'wb').write(data)
EOF
ls -l oggenc.ogg chained.ogg multiplexed.ogg vorbiscomment.ogg mutagen.ogg opusenc.opus opus-gain.opus
