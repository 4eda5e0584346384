#!/usr/bin/env bash
# Makes the WavPack, TTA and Musepack files of this folder with the tools that write them in the
# wild (run by hand, not by CI; the results are committed). Input audio is a generated sine, so
# every run encodes the same samples. Needs wavpack, ffmpeg, musepack-tools and Debian's python3
# with mutagen.
#   wavpack-lossless.wv   wavpack, lossless, with APEv2 items given by -w
#   wavpack-hybrid.wv     wavpack -b256 (hybrid lossy, no correction file), APEv2 items by -w
#   ffmpeg-mutagen.tta    ffmpeg's TTA encoder, then an APEv2 tag by mutagen
#   mpcenc-gain.mpc       mpcenc (stream version 8), then mpcgain's replay gain
set -euo pipefail
cd "$(dirname "$0")"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
PY=/usr/bin/python3

# 0.1 s of the sine, 44,100 Hz stereo.
"$PY" sine.py 44100 2 0.1 "$TMP/sine.wav"

wavpack -q -y -w "Title=WavPack Title" -w "Artist=A" -w "Album=Album" -w "Track=4" -w "Year=2004" \
  "$TMP/sine.wav" -o wavpack-lossless.wv
wavpack -q -y -b256 -w "Title=Hybrid Title" -w "Genre=Jazz" "$TMP/sine.wav" -o wavpack-hybrid.wv

ffmpeg -v error -y -i "$TMP/sine.wav" -c:a tta ffmpeg-mutagen.tta
"$PY" - ffmpeg-mutagen.tta <<'PYEOF'
import sys
from mutagen.apev2 import APEv2
t = APEv2()
t["Title"] = "TTA Title"
t["Artist"] = ["A", "B"]
t["Album"] = "Album"
t["Track"] = "5"
t.save(sys.argv[1])
PYEOF

mpcenc --silent --overwrite "$TMP/sine.wav" mpcenc-gain.mpc
mpcgain mpcenc-gain.mpc >/dev/null
