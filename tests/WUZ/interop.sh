#!/usr/bin/env bash
# The WUZ.Interop test entry: the tag library against the tools that tag files in the wild. Debian's
# python3 with mutagen tags copies of a committed MP3 file, the library's half (the WUZInterop
# suite of the WUZ test executable, run through Wine) dumps what the library reads from each
# copy, and the dumps are held against what mutagen wrote. Argument: the WUZ test executable.
# Runs inside the test display.
set -euo pipefail
EXE=$1
HERE="$(cd "$(dirname "$0")" && pwd)"
DIR="$(mktemp -d)"
trap 'rm -rf "$DIR"' EXIT
export LC_ALL=C.UTF-8 TZ=UTC
PY=/usr/bin/python3 # a python3 earlier on PATH may lack mutagen
fail() { echo "WUZ.Interop: $*" >&2; exit 1; }

# Inputs tagged by mutagen --------------------------------------------------------------------
cd "$DIR"
"$PY" - <<'EOF'
import struct, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
raw = b''.join(b'\x00' + bytes(range(i, i + 12)) for i in range(4))
open('cover.png', 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 4, 4, 8, 2, 0, 0, 0))
                              + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))
EOF
"$PY" "$HERE/Files/mutagen-tag.py" cover.png "$HERE/Files/lame-cbr128.mp3" v24.mp3 v23.mp3 v1only.mp3

# The library's half ----------------------------------------------------------------------------
QUVO_INTEROP_DIR="Z:${DIR//\//\\}" wine "$EXE" --gtest_brief=1 --gtest_filter='WUZInterop.*' \
  || fail "the library's half failed"

# expect FILE LINE...: every line stands in the file's dump (before its first tag section).
expect() {
  local file=$1; shift
  [ -f "$file.dump" ] || fail "$file was not dumped"
  local merged
  merged=$(sed '/^\[/,$d' "$file.dump" | tr -d '\r')
  for line in "$@"; do
    grep -qxF -- "$line" <<<"$merged" || fail "$file: the library does not read '$line':
$(cat "$file.dump")"
  done
}

common=('Container=TWUZTagsContainerMP3' 'Title=Title é' 'Composer=C1;C2' 'Genre=Rock;Indie' 'Track=3/12'
  'Rating=4' 'Comment=Hello' 'TrackGain=-6.50 dB' 'Chapter=A 0 95.25' 'Chapter=B 95.25 120'
  "AlbumArt=$(stat -c %s cover.png)" 'Bitrate=128' 'SampleRate=44100' 'Channels=Joint Stereo')
expect v24.mp3 "${common[@]}" 'Artist=A;B' 'Date=2001-05'
# mutagen joins TPE1 with "/" for v2.3, which stays one artist there; TDRC becomes TYER.
expect v23.mp3 "${common[@]}" 'Artist=A/B' 'Date=2001'
for f in v24.mp3 v23.mp3; do
  cmp -s cover.png "$f.art" || fail "$f: the album art differs from the picture mutagen wrote"
done
expect v1only.mp3 'Title=Title é' 'Artist=A' 'Date=2001' 'Track=03' 'Genre=Rock' 'Bitrate=128'
grep -q '^\[ID3v2\]' v1only.mp3.dump && fail "v1only.mp3: an ID3v2 tag was read after mutagen removed it"
# mutagen reads the APEv2 tag the library wrote.
"$PY" - apev2.bin <<'EOF' || fail "mutagen does not read the APEv2 tag the library wrote"
import sys, mutagen.apev2 as ape
t = ape.APEv2(sys.argv[1])
assert list(t["Artist"]) == ["A", "B"], list(t["Artist"])
assert str(t["Genre"]) == "Rock" and str(t["DISC"]) == "2/3", (t["Genre"], t["DISC"])
cover = t["Cover Art (Front)"]
assert cover.kind == ape.BINARY and cover.value == b"Cover Art (Front).jpg\0\xff\xd8\xff\xe0" + b"j" * 28, cover
EOF
echo "WUZ.Interop: the library reads what mutagen wrote, mutagen what the library wrote"
