#!/usr/bin/env bash
# Makes the WAVE test files with sox, ffmpeg and mutagen (run by hand; the files are committed).
# Each holds a few milliseconds of a sine.
set -euo pipefail
cd "$(dirname "$0")"
PY=/usr/bin/python3 # a python3 earlier on PATH may lack mutagen
FF=(ffmpeg -hide_banner -loglevel error -y)

# sox: 16-bit stereo PCM, 32-bit float (format 3 with a "fact" chunk), and 8-bit mono of an odd
# number of samples: an odd "data" chunk followed by its pad byte.
sox -n -r 44100 -c 2 -b 16 sox-16bit.wav synth 0.02 sine 440
sox -n -r 44100 -c 1 -e floating-point -b 32 sox-float.wav synth 0.02 sine 440
sox -n -r 8000 -c 1 -b 8 -e unsigned-integer sox-8bit-odd.wav synth 101s sine 440

# ffmpeg: a "LIST"/"INFO" chunk with its texts and ffmpeg's own "ISFT", 16-bit stereo, 32-bit
# float, and 8-bit mono of 101 samples (odd "data" and its pad byte) with a title after it.
"${FF[@]}" -f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.02 -ac 2 -c:a pcm_s16le \
  -metadata title='FF Title' -metadata artist='FF Artist' -metadata album='FF Album' \
  -metadata comment='FF Comment' -metadata date=2001 -metadata genre=Rock -metadata track=3 \
  -metadata copyright='FF Copyright' ffmpeg-16bit.wav
"${FF[@]}" -f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.02 -c:a pcm_f32le ffmpeg-float.wav
"${FF[@]}" -f lavfi -i sine=frequency=440:sample_rate=8000 -af atrim=end_sample=101 -c:a pcm_u8 \
  -metadata title='Odd' ffmpeg-8bit-odd.wav

# mutagen: an ID3v2 tag (an "id3 " chunk) in a copy of sox's 16-bit file.
cp sox-16bit.wav mutagen-id3.wav
"$PY" mutagen-tag-iff.py mutagen-id3.wav

# Chunks no tool here writes, appended to a copy of ffmpeg's 8-bit file right behind the pad
# byte of its odd "data" chunk: a "cue " chunk with one cue point and a "LIST"/"adtl" list with a
# cue label.
"$PY" - ffmpeg-8bit-odd.wav cue-adtl.wav <<'PY'
import struct, sys
def chunk(kind, body):
    return kind + struct.pack('<I', len(body)) + body + (b'\0' if len(body) % 2 else b'')
data = bytearray(open(sys.argv[1], 'rb').read())
data += chunk(b'cue ', struct.pack('<I', 1) + struct.pack('<II4sIII', 1, 0, b'data', 0, 0, 50))
data += chunk(b'LIST', b'adtl' + chunk(b'labl', struct.pack('<I', 1) + b'Verse\0'))
data[4:8] = struct.pack('<I', len(data) - 8)
open(sys.argv[2], 'wb').write(data)
PY
