#!/usr/bin/env bash
# Makes the M4A files of this folder with ffmpeg (run by hand, not by CI; the results are
# committed). Input audio is a generated sine, so every run encodes the same samples.
#   ffmpeg-aac-moov-last.m4a    AAC LC, 44.1 kHz stereo, 0.5 s, title and artist, "moov" after "mdat"
#   ffmpeg-aac-moov-first.m4a   the same with -movflags +faststart ("moov" before "mdat")
#   ffmpeg-alac-moov-last.m4a   ALAC, 44.1 kHz mono, 0.25 s, "moov" after "mdat"
#   ffmpeg-alac-moov-first.m4a  the same with -movflags +faststart
#   ffmpeg-aac-mono.m4a         AAC LC, 44.1 kHz mono, 0.25 s: ffmpeg's "mp4a" entry says 2 channels,
#                               only the decoder configuration in "esds" says 1
set -euo pipefail
cd "$(dirname "$0")"
COMMON=(-hide_banner -loglevel error -y -fflags +bitexact -flags:a +bitexact)
SINE=(-f lavfi -i "sine=frequency=440:sample_rate=44100")

ffmpeg "${COMMON[@]}" "${SINE[@]}" -t 0.5 -ac 2 -c:a aac -b:a 64k -metadata title=Title -metadata artist=Artist \
  ffmpeg-aac-moov-last.m4a
ffmpeg "${COMMON[@]}" "${SINE[@]}" -t 0.5 -ac 2 -c:a aac -b:a 64k -metadata title=Title -metadata artist=Artist \
  -movflags +faststart ffmpeg-aac-moov-first.m4a
ffmpeg "${COMMON[@]}" "${SINE[@]}" -t 0.25 -ac 1 -c:a alac ffmpeg-alac-moov-last.m4a
ffmpeg "${COMMON[@]}" "${SINE[@]}" -t 0.25 -ac 1 -c:a alac -movflags +faststart ffmpeg-alac-moov-first.m4a
ffmpeg "${COMMON[@]}" "${SINE[@]}" -t 0.25 -ac 1 -c:a aac -b:a 32k ffmpeg-aac-mono.m4a
