#!/usr/bin/env bash
# Makes the AIFF test files with sox, ffmpeg and mutagen (run by hand; the files are committed).
set -euo pipefail
cd "$(dirname "$0")"
PY=/usr/bin/python3 # a python3 earlier on PATH may lack mutagen
FF=(ffmpeg -hide_banner -loglevel error -y)
# 0.02 s of a 440 Hz sine, 44,100 Hz, mono, 16 bits: 882 sample frames.
sox -n -r 44100 -c 1 -b 16 sox-sine.aiff synth 0.02 sine 440

# An "ID3 " chunk written by mutagen into AIFF files of sox (a copy of the one above) and ffmpeg,
# and into AIFF-C files of both (32-bit float from ffmpeg), which the library does not take.
cp sox-sine.aiff sox-mutagen.aiff
"${FF[@]}" -f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.02 -c:a pcm_s16be ffmpeg-mutagen.aiff
sox -n -r 44100 -c 1 -b 16 -e signed-integer -t aifc sox-mutagen.aifc synth 0.02 sine 440
"${FF[@]}" -f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.02 -c:a pcm_f32be -f aiff ffmpeg-mutagen.aifc
"$PY" mutagen-tag-iff.py sox-mutagen.aiff ffmpeg-mutagen.aiff sox-mutagen.aifc ffmpeg-mutagen.aifc
