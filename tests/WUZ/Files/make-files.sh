#!/usr/bin/env bash
# Makes the MP3 files of this folder with the tools that write them in the wild (run by hand,
# not by CI; the results are committed). Input audio is a generated sine, so every run encodes
# the same samples. Needs lame, twolame, id3v2, eyeD3, mp3gain and Debian's python3 with mutagen.
set -euo pipefail
cd "$(dirname "$0")"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
PY=/usr/bin/python3

# sine RATE CHANNELS SECONDS OUT
sine() {
  "$PY" sine.py "$@"
}

sine 44100 2 2 "$TMP/stereo44.wav"
sine 22050 1 2 "$TMP/mono22.wav"
sine 8000 1 2 "$TMP/mono8.wav"

# Streams: CBR with its "Info" frame, VBR with a Xing frame, MPEG-2 and MPEG-2.5 mono, Layer II.
lame --quiet --noreplaygain -b 128 "$TMP/stereo44.wav" lame-cbr128.mp3
lame --quiet --noreplaygain -V 5 "$TMP/stereo44.wav" lame-v5.mp3
lame --quiet --noreplaygain -m m -b 32 "$TMP/mono22.wav" lame-mpeg2-22k-mono.mp3
lame --quiet --noreplaygain -m m -b 16 "$TMP/mono8.wav" lame-mpeg25-8k-mono.mp3
twolame --quiet -b 192 "$TMP/stereo44.wav" twolame-l2-192.mp3

# A small PNG for the attached pictures (a 2 x 2 grey image).
"$PY" - "$TMP/cover.png" <<'EOF'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
raw = b''.join(b'\x00' + b'\x80' * 2 for _ in range(2))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 2, 2, 8, 0, 0, 0, 0)) \
    + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
open(sys.argv[1], 'wb').write(png)
EOF

# mutagen: ID3v2.4 (and a copy converted to v2.3), both with an ID3v1 record (v1=2).
"$PY" mutagen-tag.py "$TMP/cover.png" lame-cbr128.mp3 mutagen-v24.mp3 mutagen-v23.mp3

# id3v2: ID3v2.3 in ISO-8859-1 (its COMM frame has the language 00 00 00) and an ID3v1.1 record.
cp lame-cbr128.mp3 id3v2-v23.mp3
id3v2 -a "AC/DC" -t "Thunder" -A "Live" -y 1990 -T 7 -g 17 -c "Hello" id3v2-v23.mp3

# eyeD3: ID3v2.4 with UTF-8 texts (encoding 3).
cp lame-cbr128.mp3 eyed3-v24.mp3
eyeD3 --quiet --no-color --encoding utf8 --to-v2.4 -a "Artïst" -t "Tïtle" -A "Album" -n 2 -G Jazz \
  -c "Hello" eyed3-v24.mp3 >/dev/null

# mp3gain: an APEv2 tag with header and footer (and the gain applied to the frames).
cp lame-cbr128.mp3 mp3gain-ape.mp3
mp3gain -q -r -c mp3gain-ape.mp3 >/dev/null

# mutagen: ID3v2.3 unsynchronised as a whole tag (mutagen reads such tags but writes none, so its
# own encoder stuffs the body of the tag it saved), with frames behind a JPEG full of FF bytes
# (cover.jpg, from make-m4a-files.sh).
cp lame-cbr128.mp3 mutagen-v23-unsync.mp3
"$PY" - cover.jpg mutagen-v23-unsync.mp3 <<'EOF'
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, APIC, COMM, TXXX
from mutagen.id3._util import unsynch
jpeg, name = open(sys.argv[1], 'rb').read(), sys.argv[2]
t = ID3()
t.add(TIT2(encoding=1, text=['Unsync \u00e9']))
t.add(APIC(encoding=1, mime='image/jpeg', type=3, desc='Front', data=jpeg))
t.add(TPE1(encoding=1, text=['Artist \u00ff']))
t.add(TALB(encoding=1, text=['Album']))
t.add(COMM(encoding=1, lang='eng', desc='', text=['Behind the picture']))
t.add(TXXX(encoding=1, desc='replaygain_track_gain', text=['-6.50 dB']))
t.save(name, v1=0, v2_version=3)
data = open(name, 'rb').read()
size = data[6] << 21 | data[7] << 14 | data[8] << 7 | data[9]
body = unsynch.encode(data[10:10 + size])
assert len(body) > size
synchsafe = bytes((len(body) >> s) & 0x7F for s in (21, 14, 7, 0))
open(name, 'wb').write(data[:5] + bytes([data[5] | 0x80]) + synchsafe + body + data[10 + size:])
t = ID3(name)
assert t.version == (2, 3, 0) and t.f_unsynch and t.getall('APIC')[0].data == jpeg, t.pprint()
EOF

ls -l ./*.mp3
