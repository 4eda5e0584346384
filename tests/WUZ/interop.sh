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
# A cue sheet in a TXXX frame "CUESHEET", as mutagen (and foobar2000) store one; the dumps show its
# line breaks as "\n".
CUE=$'PERFORMER "Café"\r\nFILE "a.wav" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00'
CUE_DUMP='CueSheet=PERFORMER "Café"\nFILE "a.wav" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00'
export CUE
"$PY" "$HERE/Files/mutagen-tag.py" --cuesheet "$CUE" cover.png "$HERE/Files/lame-cbr128.mp3" v24.mp3 v23.mp3 v1only.mp3
# An ID3v2.3 tag unsynchronised as a whole (make-files.sh), over a JPEG and UTF-16 texts with FF bytes.
cp "$HERE/Files/mutagen-v23-unsync.mp3" unsync.mp3

# The library's half ----------------------------------------------------------------------------
QUVO_INTEROP_DIR="Z:${DIR//\//\\}" wine "$EXE" --gtest_brief=1 \
  --gtest_filter='WUZInterop.DumpWhatTheLibraryReads:WUZInterop.WriteAnAPEv2Tag' \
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
  "AlbumArt=$(stat -c %s cover.png)" 'Bitrate=128' 'SampleRate=44100' 'Channels=Joint Stereo' "$CUE_DUMP")
expect v24.mp3 "${common[@]}" 'Artist=A;B' 'Date=2001-05'
# mutagen joins TPE1 with "/" for v2.3, which stays one artist there; TDRC becomes TYER.
expect v23.mp3 "${common[@]}" 'Artist=A/B' 'Date=2001'
for f in v24.mp3 v23.mp3; do
  cmp -s cover.png "$f.art" || fail "$f: the album art differs from the picture mutagen wrote"
done
expect v1only.mp3 'Title=Title é' 'Artist=A' 'Date=2001' 'Track=03' 'Genre=Rock' 'Bitrate=128'
grep -q '^\[ID3v2\]' v1only.mp3.dump && fail "v1only.mp3: an ID3v2 tag was read after mutagen removed it"
expect unsync.mp3 'Title=Unsync é' 'Artist=Artist ÿ' 'Album=Album' 'Comment=Behind the picture' 'TrackGain=-6.50 dB' \
  "AlbumArt=$(stat -c %s "$HERE/Files/cover.jpg")" 'Bitrate=128'
cmp -s "$HERE/Files/cover.jpg" unsync.mp3.art || fail "unsync.mp3: the album art differs from the JPEG mutagen wrote"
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

# The library saves, mutagen and the library read back ------------------------------------------
# The WUZInteropSave suite saves tags into copies of mutagen's files, of mp3gain's file (twice)
# and of an untagged file (every frame the builder writes), and deletes the ID3v2 tag of a copy
# that keeps its ID3v1 record; mutagen then reads each, and the library's dump reads them back.
SAVE="$DIR/saved"
mkdir "$SAVE"
cp v24.mp3 "$SAVE/mutagen-v24.mp3"
cp v23.mp3 "$SAVE/mutagen-v23.mp3"
cp v24.mp3 "$SAVE/v1kept.mp3"
cp "$HERE/Files/mp3gain-ape.mp3" "$SAVE/mp3gain.mp3"
cp "$HERE/Files/lame-cbr128.mp3" "$SAVE/fresh.mp3"
cp "$HERE/Files/mutagen-v23-unsync.mp3" "$SAVE/unsync.mp3"
QUVO_INTEROP_SAVE_DIR="Z:${SAVE//\//\\}" wine "$EXE" --gtest_brief=1 --gtest_filter='WUZInteropSave.*' \
  || fail "the library's saves failed"
MP3GAIN_FILE="$HERE/Files/mp3gain-ape.mp3" "$PY" - "$SAVE" "$DIR/cover.png" "$HERE/Files/cover.jpg" <<'EOF2' \
  || fail "mutagen does not read what the library saved"
import os, sys
from mutagen.id3 import ID3
from mutagen.mp3 import MP3
import mutagen.apev2
d, png, unsync_jpeg = sys.argv[1], open(sys.argv[2], 'rb').read(), open(sys.argv[3], 'rb').read()
jpeg = open(d + '/cover.art', 'rb').read()

def check(cond, what):
    if not cond:
        raise SystemExit(what)

def audio(name):
    # The committed files hold 2 s of 128 kbit/s audio.
    info = MP3(d + '/' + name).info
    return round(info.bitrate / 1000) == 128 and abs(info.length - 2.0) < 0.05

t = ID3(d + '/fresh.mp3')
check(t.version == (2, 3, 0), t.version)
text = lambda key: list(t[key].text)
check(text('TIT2') == ['Fresh \u00e9'], text('TIT2'))
check(text('TPE1') == ['A', 'B'], text('TPE1'))
check(text('TCOM') == ['A/B'], text('TCOM'))
check(text('TCON') == ['Rock'], text('TCON'))
popm = t.getall('POPM')
check(len(popm) == 1 and popm[0].email == 'Windows Media Player 9 Series' and popm[0].rating == 128, popm)
check(text('COMM::eng') == ['Hello'], t.getall('COMM'))
check(text('COMM:Catalog Number:eng') == ['CAT-1'], t.getall('COMM'))
check(text('TXXX:replaygain_track_gain') == ['-6.50 dB'], t.getall('TXXX'))
check([(f.owner, f.data) for f in t.getall('PRIV')] == [('WM/Mood', 'Happy'.encode('utf-16-le') + b'\0\0')], t.getall('PRIV'))
check(t['USLT::eng'].text == 'La la', t.getall('USLT'))
check([f.url for f in t.getall('WXXX')] == ['http://example.org/'], t.getall('WXXX'))
check(str(t['TDRC'].text[0]) == '2001', t.getall('TDRC'))
check(text('TRCK') == ['3/12'] and text('TPOS') == ['1/2'] and text('TBPM') == ['120'] and text('TCMP') == ['1'],
      (t.getall('TRCK'), t.getall('TPOS'), t.getall('TBPM'), t.getall('TCMP')))
apic = t.getall('APIC')
check(len(apic) == 1 and apic[0].mime == 'image/jpg' and apic[0].type == 3 and apic[0].data == jpeg, apic)
toc = t.getall('CTOC')
check(len(toc) == 1 and toc[0].element_id == 'chapter toc' and int(toc[0].flags) == 3
      and toc[0].child_element_ids == ['Ch1', 'Ch2'], toc)
c1, c2 = t['CHAP:Ch1'], t['CHAP:Ch2']
# The open last chapter ends with the track.
end = round(MP3(d + '/fresh.mp3').info.length * 1000)
check((c1.start_time, c1.end_time, c2.start_time) == (0, 1250, 1250) and abs(c2.end_time - end) <= 100, (c1, c2, end))
check(list(c1.sub_frames['TIT2'].text) == ['Intro'] and list(c2.sub_frames['TIT2'].text) == ['Outro'], (c1, c2))
check(audio('fresh.mp3'), 'fresh.mp3: audio')

# mutagen's own files, saved by the library: the new title, the rest as mutagen wrote it.
# A version 2.4 tag stays version 2.4; every frame but the title is the one mutagen wrote.
for name, artists, genres, version in (('mutagen-v24.mp3', ['A', 'B'], ['Rock', 'Indie'], 4),
                                       ('mutagen-v23.mp3', ['A/B'], ['Rock/Indie'], 3)):
    t = ID3(d + '/' + name)
    check(t.version[1] == version, (name, t.version))
    check(list(t['TIT2'].text) == ['Saved \u00e9'] and list(t['TPE1'].text) == artists, (name, t.pprint()))
    # Beside mutagen's rating the library's own, of the same stars.
    check(list(t['TCON'].text) == genres and [(p.email, p.rating, getattr(p, 'count', None)) for p in t.getall('POPM')]
          == [('Windows Media Player 9 Series', 196, None), ('quvo@example.org', 196, 3)], (name, t.pprint()))
    check(list(t['COMM::eng'].text) == ['Hello'], (name, t.getall('COMM')))
    # The cue sheet mutagen wrote is kept, line breaks and all.
    check([(f.desc, list(f.text)) for f in t.getall('TXXX:CUESHEET')] == [('CUESHEET', [os.environ['CUE']])],
          (name, t.getall('TXXX')))
    check([f.data for f in t.getall('APIC')] == [png], name + ': the picture differs')
    check(sorted(k for k in t.keys() if k.startswith('CHAP')) == ['CHAP:ch0', 'CHAP:ch1']
          and t['CHAP:ch1'].end_time == 120000 and t['CTOC:toc'].sub_frames['TIT2'].text == ['Chapters'],
          (name, t.getall('CHAP'), t.getall('CTOC')))
    check(audio(name), name + ': audio')

# The whole-tag unsynchronised file, saved: every frame as mutagen wrote it, the picture whole.
t = ID3(d + '/unsync.mp3')
check(t.version == (2, 3, 0) and not t.f_unsynch, (t.version, t.f_unsynch))
check(list(t['TIT2'].text) == ['Saved \u00e9'] and list(t['TPE1'].text) == ['Artist \u00ff'], t.pprint())
check(list(t['TALB'].text) == ['Album'] and list(t['COMM::eng'].text) == ['Behind the picture'], t.pprint())
check([f.data for f in t.getall('APIC')] == [unsync_jpeg], 'unsync.mp3: the picture differs')
check(audio('unsync.mp3'), 'unsync.mp3: audio')

# mp3gain's file saved twice: an ID3v2 title, mp3gain's APEv2 tag as it was, the audio readable.
check(list(ID3(d + '/mp3gain.mp3')['TIT2'].text) == ['Gain'], 'mp3gain.mp3: title')
saved_ape, made_ape = mutagen.apev2.APEv2(d + '/mp3gain.mp3'), mutagen.apev2.APEv2(os.environ['MP3GAIN_FILE'])
check({k: bytes(v) for k, v in saved_ape.items()} == {k: bytes(v) for k, v in made_ape.items()}
      and 'MP3GAIN_UNDO' in saved_ape, ('mp3gain.mp3', dict(saved_ape)))
check(audio('mp3gain.mp3'), 'mp3gain.mp3: audio')

# The ID3v1 record once the ID3v2 tag is deleted.
raw = open(d + '/v1kept.mp3', 'rb').read()
check(not raw.startswith(b'ID3') and raw[-128:-125] == b'TAG', 'v1kept.mp3: tags')
t = ID3(d + '/v1kept.mp3')
check(list(t['TIT2'].text) == ['V1 title'] and list(t['TPE1'].text) == ['V1 artist'], t.pprint())
check(list(t['TRCK'].text) == ['3'] and str(t['TDRC'].text[0]) == '2001' and list(t['TCON'].text) == ['Rock'], t.pprint())
EOF2
# Every save left the audio frames of the file it was made from as they were.
mp3_packets() { ffmpeg -loglevel error -i "$1" -map 0:a -c copy -f md5 -; }
for pair in mutagen-v24.mp3:v24.mp3 mutagen-v23.mp3:v23.mp3 v1kept.mp3:v24.mp3 mp3gain.mp3:"$HERE/Files/mp3gain-ape.mp3" \
  fresh.mp3:"$HERE/Files/lame-cbr128.mp3" unsync.mp3:"$HERE/Files/mutagen-v23-unsync.mp3"; do
  saved=${pair%%:*} orig=${pair#*:}
  [ "$(mp3_packets "$SAVE/$saved")" = "$(mp3_packets "$orig")" ] || fail "$saved: the audio frames changed"
done
# mp3gain finds its undo data in the file the library saved: undoing the gain gives the frames of
# the file it was applied to, and the library's ID3v2 tag stays.
cp "$SAVE/mp3gain.mp3" "$DIR/undo.mp3"
mp3gain -q -u "$DIR/undo.mp3" >/dev/null 2>&1 || fail "mp3gain cannot undo its gain in the saved file"
[ "$(mp3_packets "$DIR/undo.mp3")" = "$(mp3_packets "$HERE/Files/lame-cbr128.mp3")" ] \
  || fail "mp3gain -u does not find its undo data in the saved file"
"$PY" -c 'import sys; from mutagen.id3 import ID3; sys.exit(ID3(sys.argv[1])["TIT2"].text != ["Gain"])' "$DIR/undo.mp3" \
  || fail "mp3gain -u lost the ID3v2 tag the library saved"
cd "$SAVE"
QUVO_INTEROP_DIR="Z:${SAVE//\//\\}" wine "$EXE" --gtest_brief=1 --gtest_filter='WUZInterop.DumpWhatTheLibraryReads' \
  || fail "the library's half failed on its own saves"
# The open last chapter ends with the track.
outro_end=$(tr -d '\r' <fresh.mp3.dump | awk -F= '/^Duration=/ { printf "%g", $2 / 1000; exit }')
expect fresh.mp3 'Title=Fresh é' 'Artist=A;B' 'Composer=A;B' 'Genre=Rock' 'Rating=3' 'Comment=Hello' 'Date=2001' \
  'Track=3/12' 'Disk=1/2' 'TrackGain=-6.50 dB' 'Lyrics=La la' 'Chapter=Intro 0 1.25' "Chapter=Outro 1.25 $outro_end" \
  "AlbumArt=$(stat -c %s cover.art)" 'Bitrate=128'
cmp -s cover.art fresh.mp3.art || fail "fresh.mp3: the album art read back differs"
saved=("${common[0]}" 'Title=Saved é' "${common[@]:2}")
expect mutagen-v24.mp3 "${saved[@]}" 'Artist=A;B' 'Date=2001-05'
expect mutagen-v23.mp3 "${saved[@]}" 'Artist=A/B' 'Date=2001'
expect mp3gain.mp3 'Title=Gain' 'Bitrate=128' 'SampleRate=44100'
expect v1kept.mp3 'Title=V1 title' 'Artist=V1 artist' 'Date=2001' 'Track=03' 'Genre=Rock'
expect unsync.mp3 'Title=Saved é' 'Artist=Artist ÿ' 'Album=Album' 'Comment=Behind the picture' \
  "AlbumArt=$(stat -c %s "$HERE/Files/cover.jpg")"
grep -q '^\[ID3v2\]' v1kept.mp3.dump && fail "v1kept.mp3: an ID3v2 tag was read after the library removed it"
echo "WUZ.Interop: mutagen and the library read what the library saved"

# FLAC ----------------------------------------------------------------------------------------------
# The library reads the files flac, metaflac and mutagen made; metaflac and mutagen read what the
# library saved, and flac -t finds the audio intact after every save.
FLACDIR="$DIR/flac"
mkdir "$FLACDIR"
cd "$FLACDIR"
cp "$HERE/Files/metaflac-tags.flac" "$HERE/Files/flac-blocks-id3v2.flac" "$DIR/cover.png" .
cp "$HERE/Files/flac-blocks-id3v2.flac" ID3v2-fronted.flac.in
"$PY" - sine.wav <<'EOF2'
import math, struct, sys, wave
with wave.open(sys.argv[1], 'wb') as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(44100)
    w.writeframes(b''.join(struct.pack('<hh', int(9000 * math.sin(i / 15)), int(9000 * math.sin(i / 7)))
                           for i in range(8820)))
EOF2
flac --silent --padding=64 -o library.flac.in sine.wav || fail "flac cannot encode the sine"
rm sine.wav
vendor=$(metaflac --show-vendor-tag library.flac.in)
QUVO_INTEROP_DIR="Z:${FLACDIR//\//\\}" wine "$EXE" --gtest_brief=1 \
  --gtest_filter='WUZInterop.DumpWhatTheLibraryReads' || fail "the library's FLAC dump failed"
mv library.flac.in library.flac
mv ID3v2-fronted.flac.in ID3v2-fronted.flac
QUVO_INTEROP_DIR="Z:${FLACDIR//\//\\}" wine "$EXE" --gtest_brief=1 \
  --gtest_filter='WUZInteropFLAC.*' || fail "the library's FLAC saves failed"

expect metaflac-tags.flac 'Container=TWUZTagsContainerFLAC' 'Title=Title é' 'Artist=A;B' 'Album=Album' \
  'AlbumArtist=Album Artist' 'Date=2001-05-06' 'Track=3/12' 'Disk=1/2' 'Genre=Rock;Indie' 'Comment=Hello' \
  'Rating=3' 'TrackGain=-6.50 dB' 'AlbumGain=-7.25 dB' 'SampleRate=44100' 'Duration=200'
cmp -s "$HERE/Files/metaflac-front.jpg" metaflac-tags.flac.art \
  || fail "metaflac-tags.flac: the album art is not metaflac's front cover"
expect flac-blocks-id3v2.flac 'Container=TWUZTagsContainerFLAC' 'SampleRate=44100' 'Channels=Stereo'

for f in library.flac ID3v2-fronted.flac; do
  flac --silent -t "$f" 2>/dev/null || fail "$f: flac -t fails after the library's save"
done
metaflac --list ID3v2-fronted.flac >/dev/null || fail "metaflac cannot read the saved ID3v2-fronted.flac"
head -c 4 ID3v2-fronted.flac | grep -q '^fLaC' || fail "ID3v2-fronted.flac: the ID3v2 tag was not removed"
[ "$(metaflac --list --block-type=APPLICATION,CUESHEET,SEEKTABLE ID3v2-fronted.flac)" = \
  "$(metaflac --list --block-type=APPLICATION,CUESHEET,SEEKTABLE flac-blocks-id3v2.flac)" ] \
  || fail "ID3v2-fronted.flac: the seek table, application or cue sheet block changed"

tags=$(metaflac --export-tags-to=- library.flac)
for line in 'Title=Title é' 'Artist=A' 'Artist=B' 'Album=Album' 'Album Artist=Album Artist' 'Date=2001-05-06' \
  'TrackNumber=3' 'TRACKTOTAL=12' 'DiscNumber=1' 'DISCTOTAL=2' 'Genre=Rock' 'Genre=Indie' 'Comment=Hello' \
  'Rating=80' 'replaygain_track_gain=-6.50 dB' 'replaygain_album_gain=-7.25 dB' 'replaygain_track_peak=0.988000' \
  'MYFIELD=ça va ☺' 'Description=Hello'; do
  grep -qxF -- "$line" <<<"$tags" || fail "library.flac: metaflac does not export '$line':
$tags"
done
[ "$(metaflac --show-vendor-tag library.flac)" = "$vendor" ] || fail "library.flac: the vendor changed"
metaflac --list --block-type=PICTURE library.flac | grep -qx '  type: 3 (Cover (front))' \
  || fail "library.flac: metaflac lists no front cover"
metaflac --list --block-type=PICTURE library.flac | grep -qx '  MIME type: image/png' \
  || fail "library.flac: the picture's MIME type is not image/png"
"$PY" - library.flac "$DIR/cover.png" "$vendor" <<'EOF2' || fail "mutagen does not read library.flac as the library wrote it"
import hashlib, sys
from mutagen.flac import FLAC
f = FLAC(sys.argv[1])
t = f.tags
def one(name):
    assert len(t[name]) == 1, (name, t[name])
    return t[name][0]
assert t["artist"] == ["A", "B"] and t["genre"] == ["Rock", "Indie"], (t["artist"], t["genre"])
assert one("title") == "Title é" and one("album") == "Album" and one("album artist") == "Album Artist"
assert one("date") == "2001-05-06" and one("tracknumber") == "3" and one("tracktotal") == "12"
assert one("discnumber") == "1" and one("disctotal") == "2" and one("comment") == "Hello"
assert one("rating") == "80" and one("myfield") == "ça va ☺"
assert one("replaygain_track_gain") == "-6.50 dB" and one("replaygain_album_gain") == "-7.25 dB"
lyrics = one("lyrics")
assert "line one" in lyrics and "line two" in lyrics and "\n" in lyrics, repr(lyrics)
assert t.vendor == sys.argv[3], t.vendor
assert len(f.pictures) == 1, f.pictures
p = f.pictures[0]
assert p.type == 3 and p.mime == "image/png", (p.type, p.mime)
assert hashlib.md5(p.data).digest() == hashlib.md5(open(sys.argv[2], "rb").read()).digest()
assert f.info.sample_rate == 44100 and f.info.channels == 2
EOF2
cd "$DIR"
echo "WUZ.Interop: metaflac, mutagen and flac -t accept the FLAC files the library saved"

# Ogg Vorbis and Opus ---------------------------------------------------------------------------
# The library reads the tool-made files of tests/WUZ/Files and saves copies (save-*) with every
# kind of field; vorbiscomment, opusinfo, ogginfo, mutagen and ffmpeg then read the saved copies.
OGG="$DIR/ogg"
mkdir "$OGG"
for f in oggenc.ogg vorbiscomment.ogg mutagen.ogg chained.ogg multiplexed.ogg opusenc.opus opus-gain.opus; do
  cp "$HERE/Files/$f" "$OGG/$f"
  cp "$HERE/Files/$f" "$OGG/save-$f"
done
cp "$DIR/cover.png" "$OGG/cover.png"
# A title far past a page's worth of lacing: mutagen writes one for the library to read, and the
# library one for mutagen.
LONG_TITLE="Long $(printf 'é%.0s' $(seq 1995))"
export LONG_TITLE
cp "$HERE/Files/opusenc.opus" "$OGG/long-mutagen.opus"
cp "$HERE/Files/opusenc.opus" "$OGG/long-save.opus"
"$PY" - "$OGG/long-mutagen.opus" <<'EOF' || fail "mutagen cannot write a long Opus title"
import os, sys
from mutagen.oggopus import OggOpus
f = OggOpus(sys.argv[1])
f.tags['title'] = [os.environ['LONG_TITLE']]
f.save()
EOF
for suite in WUZInterop.SaveOggCopies WUZInterop.SaveLongOpusTitle WUZInterop.DumpWhatTheLibraryReads; do
  QUVO_INTEROP_DIR="Z:${OGG//\//\\}" wine "$EXE" --gtest_brief=1 --gtest_filter="$suite" \
    || fail "the library's Ogg half failed ($suite)"
done
cd "$OGG"
expect oggenc.ogg 'Container=TWUZTagsContainerOggVorbis' 'Title=Sine' 'Artist=Oggenc' 'Album=Tones' 'Track=3' \
  'Genre=Test' 'Date=2020' 'Comment=Hello' 'SampleRate=22050' 'Channels=Mono' 'Duration=1000'
expect vorbiscomment.ogg 'Title=Title é' 'Artist=A;B' 'AlbumArtist=Various' 'Genre=Rock;Indie' 'Track=3/12' \
  'Disk=1/2' 'Rating=4' 'Chapter=Intro 0 0.5' 'Chapter=Outro 0.5 1'
# make-ogg-files.sh gave mutagen.ogg a 2 x 2 PNG of 71 bytes.
expect mutagen.ogg 'Title=Mutagen' 'Artist=A;B' 'TrackGain=-6.50 dB' 'AlbumGain=-7.25 dB' 'AlbumArt=71'
head -c 8 mutagen.ogg.art | grep -q PNG || fail "mutagen.ogg: the album art is not the PNG mutagen wrote"
expect chained.ogg 'Title=Sine' 'Duration=1000'
expect opusenc.opus 'Container=TWUZTagsContainerOpus' 'Title=Opus Title' 'Artist=Opus Artist' 'TrackGain=4.00 dB' \
  'SampleRate=48000'
expect opus-gain.opus 'AlbumGain=6.00 dB' 'TrackGain=5.00 dB'
expect long-mutagen.opus "Title=$LONG_TITLE" 'Artist=Opus Artist'
expect long-save.opus "Title=$LONG_TITLE" 'Artist=Opus Artist'
"$PY" - long-save.opus <<'EOF' || fail "mutagen does not read the long Opus title the library wrote"
import os, sys
from mutagen.oggopus import OggOpus
t = OggOpus(sys.argv[1]).tags
assert t['title'] == [os.environ['LONG_TITLE']], len(t['title'][0])
assert t['artist'] == ['Opus Artist'], t['artist']
EOF

for f in oggenc.ogg vorbiscomment.ogg mutagen.ogg chained.ogg multiplexed.ogg opusenc.opus opus-gain.opus; do
  # The audio packets are untouched and the pages are sound.
  [ "$(ffmpeg -loglevel error -i "$f" -map 0:a -c copy -f md5 -)" = "$(ffmpeg -loglevel error -i "save-$f" -map 0:a -c copy -f md5 -)" ] \
    || fail "save-$f: the audio packets changed"
  report=$(ogginfo "save-$f" 2>&1) || fail "save-$f: ogginfo failed:
$report"
  grep -qiE 'warning|error' <<<"$report" && fail "save-$f: ogginfo complains:
$report"
done
for f in oggenc.ogg vorbiscomment.ogg mutagen.ogg chained.ogg multiplexed.ogg; do
  comments=$(vorbiscomment -l "save-$f") || fail "save-$f: vorbiscomment cannot read it"
  for line in 'Title=Interop é' 'Artist=A' 'Artist=B' 'Album=Album' 'AlbumArtist=Various' 'Date=2001' \
    'TrackNumber=3' 'TotalTracks=12' 'DiscNumber=1' 'TotalDiscs=2' 'Genre=Rock' 'Genre=Indie' 'Comment=Hello' \
    'Rating=80' 'replaygain_track_gain=-6.50 dB' 'replaygain_album_gain=-7.25 dB' 'MYFIELD=ünïcode' \
    'CHAPTER000=00:00:00.000-->00:00:00.250' 'CHAPTER000NAME=Intro' 'CHAPTER001NAME=Rest'; do
    grep -qxF -- "$line" <<<"$comments" || fail "save-$f: vorbiscomment does not list '$line':
$comments"
  done
done
opus=$(opusinfo save-opus-gain.opus) || fail "save-opus-gain.opus: opusinfo failed"
for line in 'R128_ALBUM_GAIN=-3136' 'R128_TRACK_GAIN=-2944' 'Playback gain: 0 dB' 'Title=Interop é'; do
  grep -qF -- "$line" <<<"$opus" || fail "save-opus-gain.opus: opusinfo does not show '$line':
$opus"
done
"$PY" - cover.png <<'EOF' || fail "mutagen does not read the Ogg files the library wrote as expected"
import hashlib, sys
from mutagen.oggvorbis import OggVorbis
from mutagen.oggopus import OggOpus
from mutagen.flac import Picture
import base64
cover = hashlib.md5(open(sys.argv[1], 'rb').read()).hexdigest()
def check(name, kind, vendor_from):
    f = kind(name)
    t = f.tags
    assert t['title'] == ['Interop é'], t['title']
    assert t['artist'] == ['A', 'B'], t['artist']
    assert t['genre'] == ['Rock', 'Indie'], t['genre']
    assert t['lyrics'] == ['line one\r\nline two'], t['lyrics']
    assert t['myfield'] == ['ünïcode'], t['myfield']
    assert t.vendor == kind(vendor_from).tags.vendor, (t.vendor, kind(vendor_from).tags.vendor)
    pictures = [Picture(base64.b64decode(v)) for v in t['metadata_block_picture']]
    assert len(pictures) == 1, len(pictures)
    p = pictures[0]
    assert p.type == 3 and p.mime == 'image/png' and hashlib.md5(p.data).hexdigest() == cover, (p.type, p.mime)
    return t
for n in ['oggenc.ogg', 'vorbiscomment.ogg', 'mutagen.ogg', 'chained.ogg', 'multiplexed.ogg']:
    check('save-' + n, OggVorbis, n)
for n in ['opusenc.opus', 'opus-gain.opus']:
    t = check('save-' + n, OggOpus, n)
    assert t['r128_album_gain'] == ['-3136'] and t['r128_track_gain'] == ['-2944'], (t['r128_album_gain'], t['r128_track_gain'])
    head = open('save-' + n, 'rb').read(64)
    assert head[28:36] == b'OpusHead' and head[44:46] == b'\0\0', head[44:46]
EOF
# The library reads back what it wrote.
expect save-oggenc.ogg 'Title=Interop é' 'Artist=A;B' 'Rating=4' 'Chapter=Intro 0 0.25' 'Chapter=Rest 0.25 0.5'
expect save-opus-gain.opus 'AlbumGain=-7.25 dB' 'TrackGain=-6.50 dB'
echo "WUZ.Interop: the Ogg tools read what the library saved, and the library what they wrote"

# WAVE and AIFF ---------------------------------------------------------------------------------
# The library reads what mutagen (an ID3v2 chunk) and ffmpeg (a "LIST"/"INFO" chunk) wrote; it
# saves copies of sox's, ffmpeg's and mutagen's files (save-*), which mutagen (the "ID3 " chunk)
# and ffprobe (the INFO list, once mutagen has taken the ID3 chunk out of a copy) read back, and
# whose decoded audio ffmpeg finds unchanged.
WAV="$DIR/wav"
FF=(ffmpeg -hide_banner -loglevel error -y)
mkdir "$WAV"
cd "$WAV"
cp "$DIR/cover.png" .
cp "$HERE/Files/sox-16bit.wav" mutagen.wav
cp "$HERE/Files/sox-sine.aiff" mutagen.aiff
"${FF[@]}" -f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.02 -ac 2 -c:a pcm_s16le \
  -metadata title='FF Title' -metadata artist='FF Artist' -metadata album='FF Album' -metadata comment='FF Comment' \
  -metadata date=2001 -metadata genre=Rock -metadata track=3 -metadata copyright='FF Copyright' ffmpeg.wav \
  || fail "ffmpeg cannot write a WAVE file"
"$PY" "$HERE/Files/mutagen-tag-iff.py" --cover cover.png --cuesheet "$CUE" mutagen.wav mutagen.aiff \
  || fail "mutagen cannot tag the WAVE and AIFF files"
# An ID3 chunk with a title alone wins over ffmpeg's INFO list: a save that changes the title
# keeps the list's album, date and copyright, which the record never read.
cp ffmpeg.wav kept-ffmpeg.wav
"$PY" - kept-ffmpeg.wav <<'EOF2' || fail "mutagen cannot add an ID3 chunk to ffmpeg's file"
import sys
from mutagen.wave import WAVE
from mutagen.id3 import TIT2
f = WAVE(sys.argv[1])
f.add_tags()
f.tags.add(TIT2(encoding=3, text=['ID3 title']))
f.save()
EOF2
for f in sox-16bit.wav sox-float.wav sox-8bit-odd.wav ffmpeg-float.wav ffmpeg-8bit-odd.wav cue-adtl.wav \
  mutagen-id3.wav sox-mutagen.aiff ffmpeg-mutagen.aiff; do
  cp "$HERE/Files/$f" "save-$f"
done
cp ffmpeg.wav save-ffmpeg.wav
cp mutagen.wav save-mutagen.wav
cp mutagen.aiff save-mutagen.aiff
# Damaged copies of an AIFF file whose "ID3 " chunk is its last: cut inside the chunk, and with
# the chunk's size raised past the end. Saved, each must be a sound AIFF file again.
"$PY" - "$HERE/Files/ffmpeg-mutagen.aiff" <<'EOF2' || fail "cannot make the damaged AIFF copies"
import struct, sys
data = open(sys.argv[1], 'rb').read()
at = 12
while data[at:at + 4] != b'ID3 ':
    size = struct.unpack('>I', data[at + 4:at + 8])[0]
    at += 8 + size + size % 2
size = struct.unpack('>I', data[at + 4:at + 8])[0]
assert at + 8 + size + size % 2 == len(data), 'the ID3 chunk is not the last'
open('save-cut-id3.aiff', 'wb').write(data[:at + 8 + size // 2])
open('save-raised-id3.aiff', 'wb').write(data[:at + 4] + struct.pack('>I', size + 64) + data[at + 8:])
EOF2
for f in save-*; do
  "${FF[@]}" -i "$f" -map 0:a -f md5 "$f.md5" || fail "ffmpeg cannot decode $f"
done
for suite in WUZInterop.SaveWaveAndAIFFCopies WUZInterop.SaveKeptWaveTitle WUZInterop.DumpWhatTheLibraryReads; do
  QUVO_INTEROP_DIR="Z:${WAV//\//\\}" wine "$EXE" --gtest_brief=1 --gtest_filter="$suite" \
    || fail "the library's WAVE and AIFF half failed ($suite)"
done
art=$(stat -c %s cover.png)
expect mutagen.wav 'Container=TWUZTagsContainerWave' 'Title=Mutagen é' 'Artist=A;B' 'Album=Album' 'Track=3/12' \
  'Genre=Rock' 'Comment=Hello' "AlbumArt=$art" 'SampleRate=44100' 'Channels=Stereo' 'Duration=20' "$CUE_DUMP"
expect mutagen.aiff 'Container=TWUZFileContainerAIFF' 'Title=Mutagen é' 'Artist=A;B' 'Album=Album' 'Track=3/12' \
  'Genre=Rock' 'Comment=Hello' "AlbumArt=$art" 'SampleRate=44100' 'Channels=Mono' 'Duration=20' "$CUE_DUMP"
# ffmpeg writes the track as "IPRT", which the library leaves to the tools (it reads "ITRK").
expect ffmpeg.wav 'Container=TWUZTagsContainerWave' 'Title=FF Title' 'Artist=FF Artist' 'Album=FF Album' \
  'Comment=FF Comment' 'Date=2001' 'Genre=Rock' 'SampleRate=44100'
for f in save-*.wav save-*.aiff; do
  expect "$f" 'Title=Title é' 'Artist=A;B' 'Album=Album' 'Track=3/12' 'Genre=Rock' 'Comment=Hello' 'Date=2001' \
    "AlbumArt=$art"
done
# The cue sheet of mutagen's files stays through the save of the other fields.
expect save-mutagen.wav "$CUE_DUMP"
expect save-mutagen.aiff "$CUE_DUMP"
for f in mutagen.wav mutagen.aiff save-sox-16bit.wav save-sox-mutagen.aiff; do
  cmp -s cover.png "$f.art" || fail "$f: the album art differs from the picture written"
done

for f in save-*.wav save-*.aiff; do
  # The picture of the ID3 chunk is a stream of its own to ffmpeg.
  [ "$(cat "$f.md5")" = "$("${FF[@]}" -i "$f" -map 0:a -f md5 -)" ] || fail "$f: the decoded audio changed"
done
"$PY" - cover.png save-*.wav save-*.aiff <<'EOF2' || fail "mutagen does not read the ID3 chunks the library wrote"
import hashlib, os, struct, sys
from mutagen.wave import WAVE
from mutagen.aiff import AIFF
cover = hashlib.md5(open(sys.argv[1], 'rb').read()).hexdigest()
for name in sys.argv[2:]:
    f = WAVE(name) if name.endswith('.wav') else AIFF(name)
    t = f.tags
    text = lambda key: list(t[key].text)
    assert text('TIT2') == ['Title \u00e9'], (name, text('TIT2'))
    assert text('TPE1') == ['A', 'B'], (name, text('TPE1'))
    assert text('TALB') == ['Album'] and text('TRCK') == ['3/12'] and text('TCON') == ['Rock'], (name, t.pprint())
    assert text('COMM::eng') == ['Hello'], (name, t.getall('COMM'))
    apic = t.getall('APIC')
    assert len(apic) == 1 and apic[0].type == 3 and apic[0].mime == 'image/png', (name, apic)
    assert hashlib.md5(apic[0].data).hexdigest() == cover, name + ': the picture differs'
    cue = [os.environ['CUE']] if name.startswith('save-mutagen.') else []
    assert [s for f in t.getall('TXXX:CUESHEET') for s in f.text] == cue, (name, t.getall('TXXX'))
    # The container's size field holds the file, and each chunk starts at an even offset.
    raw = open(name, 'rb').read()
    big = raw[:4] == b'FORM'
    size = lambda at: struct.unpack('>I' if big else '<I', raw[at:at + 4])[0]
    assert size(4) == len(raw) - 8, (name, size(4), len(raw))
    at = 12
    while at < len(raw):
        assert at % 2 == 0, (name, at)
        at += 8 + size(at + 4) + size(at + 4) % 2
    assert at == len(raw), (name, at, len(raw))
    if not big:
        # The INFO list alone, as ffprobe reads it below.
        WAVE(name).delete()
EOF2
for f in save-*.wav; do
  # The INFO texts are in the 8-bit code page (Windows-1252 here): ffprobe passes them on as they
  # are (sv=ignore), and iconv makes them UTF-8.
  info=$(ffprobe -v error -show_entries format_tags -of default=noprint_wrappers=1:sv=ignore "$f" | iconv -f cp1252 -t utf-8) \
    || fail "$f: ffprobe cannot read the saved file"
  # ffmpeg's own file keeps its "IPRT" (ffmpeg's name for the track) behind the library's "ITRK":
  # ffprobe shows the later one.
  track='TAG:track=3/12'
  [ "$f" = save-ffmpeg.wav ] && track='TAG:track=3'
  for line in 'TAG:title=Title é' 'TAG:artist=A;B' 'TAG:album=Album' 'TAG:comment=Hello' 'TAG:date=2001' \
    'TAG:copyright=(c) Q' 'TAG:genre=Rock' "$track"; do
    grep -qxF -- "$line" <<<"$info" || fail "$f: ffprobe does not read '$line' in the INFO list:
$info"
  done
done
expect kept-ffmpeg.wav 'Title=Kept é'
info=$(ffprobe -v error -show_entries format_tags -of default=noprint_wrappers=1:sv=ignore kept-ffmpeg.wav) \
  || fail "kept-ffmpeg.wav: ffprobe cannot read the saved file"
for line in 'TAG:album=FF Album' 'TAG:date=2001' 'TAG:copyright=FF Copyright'; do
  grep -qxF -- "$line" <<<"$info" || fail "kept-ffmpeg.wav: ffprobe does not read '$line' in the INFO list:
$info"
done
for f in save-ffmpeg.wav save-ffmpeg-float.wav save-ffmpeg-8bit-odd.wav save-cue-adtl.wav; do
  ffprobe -v error -show_entries format_tags=encoder -of default=noprint_wrappers=1 "$f" | grep -q '^TAG:encoder=Lavf' \
    || fail "$f: ffmpeg's ISFT was not kept"
done
"$PY" - save-cue-adtl.wav "$HERE/Files/cue-adtl.wav" <<'EOF2' || fail "save-cue-adtl.wav: the cue chunks changed"
import struct, sys
def chunks(name):
    raw, at, found = open(name, 'rb').read(), 12, {}
    while at + 8 <= len(raw):
        kind, size = raw[at:at + 4], struct.unpack('<I', raw[at + 4:at + 8])[0]
        body = raw[at + 8:at + 8 + size]
        if kind != b'LIST' or body[:4] != b'INFO':
            found[kind + body[:4] if kind == b'LIST' else kind] = body
        at += 8 + size + size % 2
    return found
saved, made = chunks(sys.argv[1]), chunks(sys.argv[2])
saved.pop(b'ID3 ', None)
assert saved == made and len(saved) == 4, (saved.keys(), made.keys())
EOF2
echo "WUZ.Interop: mutagen and ffprobe read the WAVE and AIFF files the library saved, and the library theirs"
# M4A -------------------------------------------------------------------------------------------
# The library reads what mutagen, AtomicParsley and ffmpeg wrote; it then saves copies (save-*)
# with every item it writes, which mutagen, ffprobe and AtomicParsley read back. ffmpeg's MD5 of
# the audio packets is unchanged by every save: a wrong chunk offset shows there.
M4A="$DIR/m4a"
mkdir "$M4A"
cd "$M4A"
cp "$DIR/cover.png" cover.png
"$PY" "$HERE/Files/mutagen-m4a.py" "$HERE/Files/cover.jpg" "$HERE/Files/cover.png" \
  "$HERE/Files/ffmpeg-aac-moov-first.m4a" mutagen.m4a
cp "$HERE/Files/ffmpeg-aac-moov-last.m4a" atomicparsley.m4a
AtomicParsley atomicparsley.m4a --title "Parsley" --artist "AP Artist" --genre "Jazz" --tracknum 3/9 \
  --disknum 2/4 --comment "AP comment" --year 2004 --artwork "$HERE/Files/cover.png" --overWrite >/dev/null \
  || fail "AtomicParsley cannot tag its copy"
printf ';FFMETADATA1\ntitle=Chaptered\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=250\ntitle=Intro\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=250\nEND=500\ntitle=Outro\n' \
  >"$DIR/chapters.txt"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "sine=frequency=440:sample_rate=44100" -i "$DIR/chapters.txt" \
  -map 0:a -map_metadata 1 -map_chapters 1 -t 0.5 -c:a aac -b:a 48k ffmpeg-chapters.m4a \
  || fail "ffmpeg cannot make the chapter file"
# Forms of other writers (make-m4a-files.sh): one-byte "esds" descriptor lengths, and 64-bit chunk
# offsets ("co64") for every track, the chapter text track's among them.
cp "$HERE/Files/ffmpeg-short-esds.m4a" "$HERE/Files/ffmpeg-co64-chapters.m4a" .
QUVO_INTEROP_DIR="Z:${M4A//\//\\}" wine "$EXE" --gtest_brief=1 --gtest_filter='WUZInterop.DumpWhatTheLibraryReads' \
  || fail "the library's M4A dump failed"
expect mutagen.m4a 'Container=TWUZTagsContainerM4A' 'Title=Mutagen é' 'Artist=A;B' 'Album=Album' 'Track=5/12' \
  'Disk=1/2' 'Rating=4' "AlbumArt=$(stat -c %s "$HERE/Files/cover.jpg")" 'SampleRate=44100'
cmp -s "$HERE/Files/cover.jpg" mutagen.m4a.art || fail "mutagen.m4a: the album art is not mutagen's first cover"
expect atomicparsley.m4a 'Title=Parsley' 'Artist=AP Artist' 'Genre=Jazz' 'Track=3/9' 'Disk=2/4' 'Comment=AP comment' \
  'Date=2004' "AlbumArt=$(stat -c %s "$HERE/Files/cover.png")"
expect ffmpeg-chapters.m4a 'Title=Chaptered' 'Chapter=Intro 0 0.25'
grep -q '^Chapter=Outro 0.25 ' ffmpeg-chapters.m4a.dump || fail "ffmpeg-chapters.m4a: the second chapter is not read"
stream() { ffprobe -v error -select_streams a:0 -show_entries "stream=$2" -of csv=p=0 "$1"; }
for f in ffmpeg-short-esds.m4a ffmpeg-co64-chapters.m4a; do
  expect "$f" "SampleRate=$(stream "$f" sample_rate)" "Bitrate=$(( ($(stream "$f" bit_rate) + 500) / 1000 ))"
done
# The channels come from the sample entry, where ffmpeg writes 2 for every AAC stream of an MP4
# file: only the stereo file is held against ffprobe's count.
[ "$(stream ffmpeg-short-esds.m4a channels)" = 2 ] || fail "ffprobe reads ffmpeg-short-esds.m4a otherwise"
expect ffmpeg-short-esds.m4a 'Channels=Stereo'
expect ffmpeg-co64-chapters.m4a 'Chapter=Intro 0 0.25' 'Chapter=Outro é 0.25 0.5'
rm -f ./*.dump ./*.art

for f in mutagen.m4a atomicparsley.m4a ffmpeg-chapters.m4a ffmpeg-short-esds.m4a ffmpeg-co64-chapters.m4a; do
  cp "$f" "save-$f"
done
for f in ffmpeg-aac-moov-first.m4a ffmpeg-aac-moov-last.m4a ffmpeg-alac-moov-first.m4a ffmpeg-alac-moov-last.m4a; do
  cp "$HERE/Files/$f" "$f"
  cp "$HERE/Files/$f" "save-$f"
done
QUVO_INTEROP_DIR="Z:${M4A//\//\\}" wine "$EXE" --gtest_brief=1 --gtest_filter='WUZInteropM4A.*' \
  || fail "the library's M4A saves failed"
SAVED=(mutagen.m4a atomicparsley.m4a ffmpeg-chapters.m4a ffmpeg-aac-moov-first.m4a ffmpeg-aac-moov-last.m4a
  ffmpeg-alac-moov-first.m4a ffmpeg-alac-moov-last.m4a ffmpeg-short-esds.m4a ffmpeg-co64-chapters.m4a)
for f in "${SAVED[@]}"; do
  [ "$(ffmpeg -loglevel error -i "$f" -map 0:a -c copy -f md5 -)" = "$(ffmpeg -loglevel error -i "save-$f" -map 0:a -c copy -f md5 -)" ] \
    || fail "save-$f: the audio packets changed"
  probe=$(ffprobe -v error -show_entries format_tags=title,artist,album:chapter=start_time:chapter_tags=title \
    -of default=noprint_wrappers=1 "save-$f") || fail "save-$f: ffprobe failed"
  for line in 'TAG:title=Interop é' 'TAG:album=Album' 'start_time=0.000000' 'start_time=0.250000' \
    'TAG:title=Intro' 'TAG:title=Outro é'; do
    grep -qxF -- "$line" <<<"$probe" || fail "save-$f: ffprobe does not show '$line':
$probe"
  done
  # ffmpeg shows one value of an artist: the first data atom of mutagen's one item, which the save
  # leaves as it came since the artists did not change; the last of the two items a save writes.
  artist=B
  [ "$f" != mutagen.m4a ] || artist=A
  grep -qxF "TAG:artist=$artist" <<<"$probe" || fail "save-$f: ffprobe does not show the artist:
$probe"
  items=$(AtomicParsley "save-$f" -t) || fail "save-$f: AtomicParsley cannot read it"
  for line in 'Atom "©nam" contains: Interop é' 'Atom "©alb" contains: Album' 'Atom "trkn" contains: 5 of 12' \
    'Atom "disk" contains: 1 of 2' 'Atom "cpil" contains: true' 'Atom "tmpo" contains: 120' \
    'Atom "----" [com.apple.iTunes;PUBLISHER] contains: P1' 'Atom "----" [com.apple.iTunes;Rating] contains: 80'; do
    grep -qF -- "$line" <<<"$items" || fail "save-$f: AtomicParsley does not list '$line':
$items"
  done
done
"$PY" - "$M4A/cover.png" "$HERE/Files/cover.png" "${SAVED[@]}" <<'EOF2' || fail "mutagen does not read the M4A files the library saved"
import hashlib, sys
from mutagen.mp4 import MP4, MP4Cover
cover, kept, names = sys.argv[1], sys.argv[2], sys.argv[3:]
md5 = lambda data: hashlib.md5(data).hexdigest()
for name in names:
    f = MP4('save-' + name)
    t = f.tags
    free = lambda key: [bytes(v).decode('utf-8') for v in t['----:com.apple.iTunes:' + key]]
    checks = [
        (t['\xa9nam'], ['Interop \u00e9']), (t['\xa9ART'], ['A', 'B']), (t['\xa9alb'], ['Album']),
        (t['aART'], ['Various']), (t['\xa9gen'], ['Rock']), (t['\xa9wrt'], ['Composer']), (t['\xa9cmt'], ['Hello']),
        (t['\xa9day'], ['2001']), (t['\xa9lyr'], ['line one\r\nline two']), (t['trkn'], [(5, 12)]),
        (t['disk'], [(1, 2)]), (t['cpil'], True), (t['tmpo'], [120]), (free('PUBLISHER'), ['P1', 'P2']),
        (free('Rating'), ['80']), (free('replaygain_track_gain'), ['-6.50 dB']),
        (free('replaygain_album_gain'), ['-7.25 dB']),
    ]
    for got, want in checks:
        assert got == want, (name, got, want)
    covers = t['covr']
    assert covers[0].imageformat == MP4Cover.FORMAT_PNG and md5(covers[0]) == md5(open(cover, 'rb').read()), name
    # mutagen's own file had a JPEG and a PNG: the PNG stays behind the new album art.
    want = 2 if name == 'mutagen.m4a' else 1
    assert len(covers) == want, (name, len(covers))
    if want == 2:
        assert covers[1].imageformat == MP4Cover.FORMAT_PNG and md5(covers[1]) == md5(open(kept, 'rb').read()), name
    chapters = [(round(c.start, 3), c.title) for c in f.chapters] if f.chapters else []
    # mutagen reads Nero lists only: chapters a save leaves as they are stay in the chapter text
    # track of a file that has no list (ffprobe shows them above).
    want = [] if name == 'ffmpeg-co64-chapters.m4a' else [(0.0, 'Intro'), (0.25, 'Outro \u00e9')]
    assert chapters == want, (name, chapters)
    assert f.info.sample_rate == 44100, (name, f.info.sample_rate)
EOF2
# The library reads back what it wrote.
mkdir back
for f in "${SAVED[@]}"; do cp "save-$f" "back/$f"; done
QUVO_INTEROP_DIR="Z:${M4A//\//\\}\\back" wine "$EXE" --gtest_brief=1 --gtest_filter='WUZInterop.DumpWhatTheLibraryReads' \
  || fail "the library's half failed on its own M4A saves"
cd back
for f in "${SAVED[@]}"; do
  expect "$f" 'Title=Interop é' 'Artist=A;B' 'Track=5/12' 'Disk=1/2' 'Rating=4' 'Genre=Rock' 'Chapter=Intro 0 0.25' \
    "AlbumArt=$(stat -c %s "$M4A/cover.png")"
done
cd "$DIR"
echo "WUZ.Interop: mutagen, ffprobe and AtomicParsley read the M4A files the library saved, and the library what they wrote"
# WMA ---------------------------------------------------------------------------------------------
# The library reads the files ffmpeg and mutagen made (make-wma-files.sh) and saves copies of them
# (save-*.wma) with every kind of field; mutagen and ffprobe read the saved copies, the audio
# packets and the duration stay as they were, and the library reads its own saves back.
WMA="$DIR/wma"
mkdir "$WMA"
cd "$WMA"
cp "$HERE/Files/ffmpeg.wma" "$HERE/Files/mutagen.wma" "$DIR/cover.png" .
cp ffmpeg.wma save-ffmpeg.wma
cp mutagen.wma save-mutagen.wma
cp ffmpeg.wma save-big.wma
# mutagen's two pictures (a back cover in the Metadata Library), one replaced by a large cover.
cp mutagen.wma save-mutagen-big.wma
# A picture above what a descriptor may hold: the library puts it into the Metadata Library.
"$PY" - big.png <<'EOF2'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
rows = b''.join(b'\0' + bytes((x * 7 + y * 13) & 0xFF for x in range(480)) for y in range(160))
open(sys.argv[1], 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 160, 160, 8, 2, 0, 0, 0))
                              + chunk(b'IDAT', zlib.compress(rows, 0)) + chunk(b'IEND', b''))
EOF2
[ "$(stat -c %s big.png)" -gt 65536 ] || fail "big.png is not above 64 KiB"
for suite in WUZInteropWMA.SaveForTheTools WUZInterop.DumpWhatTheLibraryReads; do
  QUVO_INTEROP_DIR="Z:${WMA//\//\\}" wine "$EXE" --gtest_brief=1 --gtest_filter="$suite" \
    || fail "the library's WMA half failed ($suite)"
done
expect ffmpeg.wma 'Container=TWUZTagsContainerWMA' 'Title=Sine Title' 'Artist=Sine Artist' 'Album=Sine Album' \
  'Track=3' 'Date=2001' 'SampleRate=44100' 'Channels=Stereo' 'Bitrate=32'
# mutagen.wma's first picture is a 2 x 2 PNG of 82 bytes.
expect mutagen.wma 'Title=Mutagen Title' 'Genre=Rock' 'Rating=4' 'AlbumArtist=Various' 'Album=Sine Album' 'AlbumArt=82'
for f in save-ffmpeg.wma save-mutagen.wma save-big.wma save-mutagen-big.wma; do
  expect "$f" 'Container=TWUZTagsContainerWMA' 'Title=Title é' 'Artist=A' 'Album=Album' 'AlbumArtist=Album Artist' \
    'Genre=Rock' 'Track=3' 'Date=2001' 'Composer=Composer' 'Rating=4' 'TrackGain=-6.50 dB' 'AlbumGain=-7.25 dB' \
    'SampleRate=44100'
done
cmp -s cover.png save-mutagen.wma.art || fail "save-mutagen.wma: the album art read back differs"
cmp -s big.png save-big.wma.art || fail "save-big.wma: the album art read back differs"
cmp -s big.png save-mutagen-big.wma.art || fail "save-mutagen-big.wma: the album art read back differs"
# ffmpeg reads no Metadata Library record behind one above 65,535 bytes (the new cover and
# mutagen's large picture are such): it lists the kept back cover only when that comes first.
pictures=$(ffprobe -v error -show_entries stream=codec_name:stream_disposition=attached_pic -of csv=p=0 save-mutagen-big.wma)
[ "$(grep -c ',1$' <<<"$pictures")" = 1 ] || fail "save-mutagen-big.wma: ffprobe does not list the kept back cover:
$pictures"
# ffprobe only estimates mutagen.wma's duration from its bitrate; every saved copy must show the
# encoder's duration, which ffmpeg.wma carries.
duration() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }
packets() { ffmpeg -loglevel error -i "$1" -map 0:a -c copy -f md5 -; }
for pair in ffmpeg.wma:save-ffmpeg.wma mutagen.wma:save-mutagen.wma ffmpeg.wma:save-big.wma mutagen.wma:save-mutagen-big.wma; do
  orig=${pair%%:*} saved=${pair#*:}
  [ "$(packets "$orig")" = "$(packets "$saved")" ] || fail "$saved: the audio packets changed"
  [ "$(duration ffmpeg.wma)" = "$(duration "$saved")" ] \
    || fail "$saved: ffprobe's duration $(duration "$saved") is not the encoder's $(duration ffmpeg.wma)"
done
# ffmpeg's own "title" and "Author" attributes give way to the record's title and artist, which
# ffprobe shows.
probe=$(ffprobe -v error -show_entries format_tags -of default=nw=1 save-ffmpeg.wma)
for line in 'TAG:title=Title é' 'TAG:artist=A' 'TAG:WM/Title=Title é' 'TAG:WM/Author=A' 'TAG:album=Album' 'TAG:genre=Rock' 'TAG:track=3' 'TAG:WM/Year=2001' \
  'TAG:composer=Composer' 'TAG:album_artist=Album Artist' 'TAG:WM/SharedUserRating=75' 'TAG:WM/GenreID=(17)' 'TAG:MYATTR=ça va ☺' \
  'TAG:replaygain_track_gain=-6.50 dB'; do
  grep -qxF -- "$line" <<<"$probe" || fail "save-ffmpeg.wma: ffprobe does not show '$line':
$probe"
done
"$PY" - "$WMA" <<'EOF2' || fail "mutagen does not read the WMA files the library saved as expected"
import hashlib, struct, sys
from mutagen.asf import (ASF, ASFBoolAttribute, ASFByteArrayAttribute, ASFDWordAttribute, ASFGUIDAttribute,
                         ASFQWordAttribute, ASFUnicodeAttribute, ASFWordAttribute)
d = sys.argv[1]
md5 = lambda name: hashlib.md5(open(d + '/' + name, 'rb').read()).hexdigest()

def picture(value):
    kind, size = struct.unpack_from('<bI', value, 0)
    def text(at):
        end = at
        while value[end:end + 2] != b'\0\0':
            end += 2
        return value[at:end].decode('utf-16-le'), end + 2
    mime, at = text(5)
    _, at = text(at)
    data = value[at:]
    assert len(data) == size, (len(data), size)
    return kind, mime, hashlib.md5(data).hexdigest()

# An attribute the file held as a number stays one (mutagen writes its rating as a DWORD); the
# others the library writes as texts.
def check(name, cover, numbers=()):
    t = ASF(d + '/' + name).tags
    text = lambda key: [str(v) for v in t[key]]
    assert text('Title') == ['Title é'], text('Title')
    assert text('Author')[0] == 'A', text('Author')
    for key, value in (('WM/AlbumTitle', 'Album'), ('WM/AlbumArtist', 'Album Artist'), ('WM/Genre', 'Rock'),
                       ('WM/GenreID', '(17)'), ('WM/TrackNumber', '3'), ('WM/Year', '2001'),
                       ('WM/Composer', 'Composer'), ('WM/Lyrics', 'line one\r\nline two'),
                       ('WM/SharedUserRating', '75'), ('replaygain_track_gain', '-6.50 dB'),
                       ('replaygain_album_gain', '-7.25 dB'), ('replaygain_track_peak', '0.988000'),
                       ('MYATTR', 'ça va ☺')):
        assert text(key) == [value], (name, key, text(key))
        kind = ASFDWordAttribute if key in numbers else ASFUnicodeAttribute
        assert all(type(v) is kind for v in t[key]), (name, key, [type(v) for v in t[key]])
    pictures = [picture(v.value) for v in t['WM/Picture']]
    assert pictures[0] == (3, 'image/png', md5(cover)), (name, pictures[0])
    return t, pictures

check('save-ffmpeg.wma', 'cover.png')
_, pictures = check('save-big.wma', 'big.png')
assert len(pictures) == 1, pictures
raw = open(d + '/save-big.wma', 'rb').read()
# The picture lives in a Metadata Library Object of the Header Extension.
assert raw.count(bytes.fromhex('941c23449894d149a1411d134e457054')) == 1

# mutagen.wma holds a front cover (a descriptor) and, read before it, a back cover and a large
# picture (Metadata Library records): the library reads the front cover.
original = {kind: (kind, mime, digest) for kind, mime, digest in
            (picture(v.value) for v in ASF(d + '/mutagen.wma').tags['WM/Picture'])}
assert sorted(original) == [3, 4, 6], original
assert original[3][2] == md5('mutagen.wma.art'), 'mutagen.wma: the album art is not the front cover'
t, pictures = check('save-mutagen.wma', 'cover.png', {'WM/SharedUserRating'})
# The attributes the record has no place for, with their types.
assert [(type(v), v.value) for v in t['QuvoBool']] == [(ASFBoolAttribute, True)], t['QuvoBool']
assert [(type(v), v.value) for v in t['QuvoDword']] == [(ASFDWordAttribute, 123456)], t['QuvoDword']
assert [(type(v), v.value) for v in t['QuvoQword']] == [(ASFQWordAttribute, 2 ** 40 + 5)], t['QuvoQword']
assert [(type(v), v.value) for v in t['QuvoWord']] == [(ASFWordAttribute, 513)], t['QuvoWord']
assert [(type(v), v.value) for v in t['QuvoGuid']] == [(ASFGUIDAttribute, bytes(range(16)))], t['QuvoGuid']
assert [(type(v), v.value) for v in t['QuvoBytes']] == [(ASFByteArrayAttribute, b'\x00\x01\x02\xff')], t['QuvoBytes']
# The new picture replaced the front cover alone: the back cover and the large picture stay as
# mutagen wrote them, and no second front cover is left.
assert sorted(pictures) == sorted([(3, 'image/png', md5('cover.png')), original[4], original[6]]), pictures
EOF2
cd "$DIR"
echo "WUZ.Interop: mutagen, ffprobe and ffmpeg accept the WMA files the library saved"
# Texts at the limits ----------------------------------------------------------------------------
# A title and a comment of the record's full length whose last character (an emoji) stands across
# the limit are cut in front of it (cut-*: the ID3v2 tags of MP3, AIFF and WAVE files, and WMA);
# a WMA title too long for the content description is saved whole beside its cut copy there and
# stays whole through a save of another field (long.wma); ffmpeg's attributes of a field ("title",
# "Author", ...) give way to the record's new value (fields.wma, make-wma-files.sh).
TEXTS="$DIR/texts"
mkdir "$TEXTS"
cd "$TEXTS"
cp "$HERE/Files/id3v2-v23.mp3" cut-id3.mp3
cp "$HERE/Files/sox-sine.aiff" cut-id3.aiff
cp "$HERE/Files/sox-16bit.wav" cut-id3.wav
cp "$HERE/Files/ffmpeg.wma" cut-asf.wma
cp "$HERE/Files/ffmpeg.wma" long.wma
cp "$HERE/Files/ffmpeg-fields.wma" fields.wma
QUVO_INTEROP_DIR="Z:${TEXTS//\//\\}" wine "$EXE" --gtest_brief=1 --gtest_filter='WUZInteropTexts.*' \
  || fail "the library's half of the texts at the limits failed"
"$PY" - "$TEXTS" <<'EOF2' || fail "mutagen does not read the texts the library saved as expected"
import sys, mutagen
from mutagen.asf import ASF
d = sys.argv[1]
cut = 'a' * 524287
for name in ('cut-id3.mp3', 'cut-id3.aiff', 'cut-id3.wav'):
    tags = mutagen.File(d + '/' + name).tags
    assert tags is not None and 'TIT2' in tags, (name, 'mutagen finds no title')
    assert tags['TIT2'].text == [cut], (name, len(tags['TIT2'].text[0]))
    comments = {c.desc: c.text for c in tags.getall('COMM')}
    assert comments.get('') == [cut], (name, {k: [len(v) for v in t] for k, t in comments.items()})
t = ASF(d + '/cut-asf.wma').tags
text = lambda key: [str(v) for v in t[key]]
assert text('WM/Title') == [cut] and text('Title') == ['a' * 32766], [len(v) for v in text('WM/Title') + text('Title')]
assert text('WM/Description') == [cut] and text('Description') == ['a' * 32766]
t = ASF(d + '/long.wma').tags
whole = 't' * 32765 + '\U0001F600' + 'e' * 10000
assert text('WM/Title') == [whole], [len(v) for v in text('WM/Title')]
assert text('Title') == ['t' * 32765], [len(v) for v in text('Title')]
assert text('WM/AlbumTitle') == ['Other album'], text('WM/AlbumTitle')
# Every attribute that names a field holds the record's value, whatever its letter case: ffmpeg's
# own attributes of the fields the save left alone stay beside the description's texts as the file
# had them; those of the fields it changed give way.
t = ASF(d + '/fields.wma').tags
expected = {'title': 'New Title é', 'wm/title': 'New Title é', 'author': 'New Artist', 'wm/author': 'New Artist',
            'copyright': 'FFmpeg Copyright', 'wm/copyright': 'FFmpeg Copyright', 'description': 'FFmpeg Comment',
            'date': '1999', 'wm/year': '1999', 'lyrics': 'FFmpeg Lyrics', 'wm/lyrics': 'FFmpeg Lyrics'}
for key, values in t.as_dict().items():
    if key.lower() in expected:
        assert {str(v) for v in values} == {expected[key.lower()]}, (key, [str(v) for v in values])
assert text('Title') == ['New Title é'] and text('Author') == ['New Artist'], (text('Title'), text('Author'))
EOF2
# ffprobe reads the same texts: whole characters, the new title and artist.
"$PY" - <<'EOF2' || fail "ffprobe does not read the texts the library saved as expected"
import subprocess
def tag(name, key):
    out = subprocess.run(['ffprobe', '-v', 'error', '-show_entries', 'format_tags=' + key, '-of', 'default=nw=1:nk=1', name],
                         check=True, capture_output=True).stdout
    return out.decode('utf-8').rstrip('\n')  # strict: half a character fails here
for name, expected in (('cut-id3.mp3', 'a' * 524287), ('cut-id3.aiff', 'a' * 524287), ('cut-id3.wav', 'a' * 524287),
                       ('cut-asf.wma', 'a' * 32766), ('long.wma', 't' * 32765)):
    title = tag(name, 'title')
    assert title == expected, (name, len(title), title[-3:])
assert (tag('fields.wma', 'title'), tag('fields.wma', 'artist')) == ('New Title é', 'New Artist'), \
    (tag('fields.wma', 'title'), tag('fields.wma', 'artist'))
EOF2
cd "$DIR"
echo "WUZ.Interop: mutagen and ffprobe read whole characters, whole long texts and the new values of fields"
# APE-tagged lossless files, Musepack and TAK ------------------------------------------------------
# The tools' files (wavpack, ffmpeg's TTA, mpcenc and mpcgain) and headers built byte by byte for
# the formats no Debian tool writes (Monkey's Audio in both layouts, OptimFROG, Musepack stream
# version 7, TAK). mutagen writes a full APEv2 tag into one copy of each, the library reads
# them; the library saves a full set into another copy, and mutagen, wvunpack and ffmpeg check it.
APEDIR="$DIR/ape"
mkdir "$APEDIR"
cd "$APEDIR"
cp "$DIR/cover.png" .
"$PY" - <<'EOF2'
import struct
le16 = lambda v: struct.pack('<H', v)
le32 = lambda v: struct.pack('<I', v)
audio = bytes(range(256)) * 16
# Monkey's Audio 3.99: a 52-byte descriptor and a 24-byte header; 10 frames of 73,728 blocks, the
# last with 1,000.
descriptor = b'MAC ' + le16(3990) + le16(0) + le32(52) + le32(24)
descriptor += b'\0' * (52 - len(descriptor))
open('new.ape', 'wb').write(descriptor + le16(2000) + le16(0) + le32(73728) + le32(1000) + le32(10) + le16(16)
                            + le16(2) + le32(44100) + audio)
# Monkey's Audio 3.85 at level 4000: the older single header (73,728 blocks per frame).
open('old.ape', 'wb').write(b'MAC ' + le16(3850) + le16(4000) + le16(0) + le16(2) + le32(44100) + le32(0) + le32(0)
                            + le32(10) + le32(1000) + audio)
# OptimFROG: 88,200 samples of both channels, 16-bit, mode "best".
open('built.ofr', 'wb').write(b'OFR ' + le32(15) + le32(88200) + le16(0) + bytes([3, 1]) + le32(44100) + le16(0x4A)
                              + bytes([32]) + audio)
# Musepack stream version 7: 10 frames, rate index 0, 1,000 samples in the last frame.
open('sv7.mpc', 'wb').write(b'MP+\x07' + le32(10) + le32(0) + b'\0' * 8 + le32(1000 << 1) + audio)
# TAK: the stream information block (44,100 Hz stereo 16-bit, 44,100 samples), the end block.
open('built.tak', 'wb').write(b'tBaK' + bytes([1, 10, 0, 0, 0, 0]) + le32(11025) + bytes([0x40, 0x4D, 0x09, 0x0A])
                              + bytes(4) + audio)
EOF2
cp "$HERE/Files/wavpack-lossless.wv" "$HERE/Files/wavpack-hybrid.wv" "$HERE/Files/ffmpeg-mutagen.tta" \
  "$HERE/Files/mpcenc-gain.mpc" .
ape_files=(new.ape old.ape built.ofr sv7.mpc built.tak wavpack-lossless.wv wavpack-hybrid.wv ffmpeg-mutagen.tta
  mpcenc-gain.mpc)
for f in "${ape_files[@]}"; do
  cp "$f" "mutagen-$f"
  cp "$f" "save-$f"
done
"$PY" - cover.png "${ape_files[@]}" <<'EOF2' || fail "mutagen cannot tag the APE-tagged files"
import sys
from mutagen.apev2 import APEv2, APEValue, BINARY
cover = open(sys.argv[1], 'rb').read()
for name in sys.argv[2:]:
    t = APEv2()
    t['Title'] = 'Mutagen \u00e9'
    t['Artist'] = ['A', 'B']
    t['Album'] = 'Album'
    t['Track'] = '3/12'
    t['Year'] = '2001'
    t['Genre'] = 'Rock'
    t['Cover Art (Front)'] = APEValue(b'cover.png\0' + cover, BINARY)
    t['MYFIELD'] = 'x'
    t.save('mutagen-' + name)
EOF2
ape_audio() { # FILE: the md5 of the decoded audio (the cover would come as a video stream)
  ffmpeg -v error -i "$1" -map 0:a -f md5 - 2>/dev/null
}
declare -A ape_md5
for f in wavpack-lossless.wv wavpack-hybrid.wv ffmpeg-mutagen.tta mpcenc-gain.mpc; do
  ape_md5[$f]=$(ape_audio "$f")
  [ -n "${ape_md5[$f]}" ] || fail "ffmpeg cannot decode $f"
done
QUVO_INTEROP_DIR="Z:${APEDIR//\//\\}" wine "$EXE" --gtest_brief=1 --gtest_filter='WUZInterop.DumpWhatTheLibraryReads' \
  || fail "the library's dump of the APE-tagged files failed"

# The library reads what the tools wrote.
expect wavpack-lossless.wv 'Container=TWUZTagsContainerWavePack' 'Title=WavPack Title' 'Artist=A' 'Album=Album' \
  'Track=4' 'Date=2004' 'SampleRate=44100' 'Channels=Stereo' 'Duration=100'
expect wavpack-hybrid.wv 'Title=Hybrid Title' 'Genre=Jazz' 'SampleRate=44100' 'Duration=100'
expect ffmpeg-mutagen.tta 'Container=TWUZTagsContainerTTA' 'Title=TTA Title' 'Artist=A;B' 'Track=5' 'Duration=100'
expect mpcenc-gain.mpc 'Container=TWUZTagsContainerMusePack' 'TrackGain=-5.85 dB' 'AlbumGain=-5.85 dB' \
  'SampleRate=44100' 'Duration=100'
art_size=$(stat -c %s cover.png)
for f in "${ape_files[@]}"; do
  expect "mutagen-$f" 'Title=Mutagen é' 'Artist=A;B' 'Album=Album' 'Track=3/12' 'Date=2001' 'Genre=Rock' \
    "AlbumArt=$art_size"
  cmp -s cover.png "mutagen-$f.art" || fail "mutagen-$f: the cover read back differs from mutagen's"
done

# mutagen's Monkey's Audio, OptimFROG and Musepack readers second-check the built headers where
# they read them as the library does: mutagen takes 9,216 blocks per frame for version 3.85 at
# level 4000 and counts frames × 1,152 − 576 samples for stream version 7, so for those two only
# the rate and the channels are compared.
"$PY" - <<'EOF2' || fail "mutagen reads the built headers otherwise than the library"
from mutagen.monkeysaudio import MonkeysAudio
from mutagen.optimfrog import OptimFROG
from mutagen.musepack import Musepack
def dump(name):
    lines = open(name + '.dump', encoding='utf-8').read().split('[')[0].splitlines()
    return dict(line.split('=', 1) for line in lines if '=' in line)
for cls, name, length in ((MonkeysAudio, 'new.ape', True), (MonkeysAudio, 'old.ape', False),
                          (OptimFROG, 'built.ofr', True), (Musepack, 'sv7.mpc', False)):
    info, d = cls(name).info, dump(name)
    assert str(info.sample_rate) == d['SampleRate'], (name, info.sample_rate, d)
    assert {1: 'Mono', 2: 'Stereo'}[info.channels] == d['Channels'], (name, info.channels, d)
    if length:
        assert round(info.length * 1000) == int(d['Duration']), (name, info.length, d)
EOF2
expect old.ape 'Container=TWUZTagsContainerAPE' 'Duration=15069'
expect sv7.mpc 'Container=TWUZTagsContainerMusePack' 'Duration=284'
expect built.tak 'Container=TWUZTagsContainerTAK' 'SampleRate=44100' 'Duration=1000'

# The library saves; mutagen, wvunpack and ffmpeg read the files.
QUVO_INTEROP_DIR="Z:${APEDIR//\//\\}" wine "$EXE" --gtest_brief=1 --gtest_filter='WUZInteropAPE.*' \
  || fail "the library's saves of the APE-tagged files failed"
"$PY" - cover.png "${ape_files[@]}" <<'EOF2' || fail "mutagen does not read the APEv2 tags the library saved"
import sys
from mutagen.apev2 import APEv2, BINARY
from mutagen.musepack import Musepack
cover = open(sys.argv[1], 'rb').read()
for name in sys.argv[2:]:
    t = APEv2('save-' + name)
    text = lambda key: list(t[key])
    assert text('Title') == ['Interop \u00e9'], (name, text('Title'))
    assert text('Artist') == ['A', 'B'], (name, text('Artist'))
    assert text('Album') == ['Album'] and text('Track') == ['3/12'], (name, t)
    assert text('Year') == ['2001'] and text('Genre') == ['Rock'], (name, t)
    assert text('MYFIELD') == ['\u00fcn\u00efcode'], (name, t)
    art = t['Cover Art (Front)']
    assert art.kind == BINARY and art.value.endswith(b'\0' + cover), (name, art.value[:40])
# Stream version 8 keeps the gains in its "RG" packet too (mutagen scales the peak by 65,535).
info = Musepack('save-mpcenc-gain.mpc').info
assert abs(info.title_gain + 3.5) < 0.01 and abs(info.album_gain + 4.25) < 0.01, (info.title_gain, info.album_gain)
assert abs(info.title_peak * 65535 / 32768 - 0.5) < 0.001, info.title_peak
EOF2
# wvunpack reads WavPack files only: the tag the library saved into each other format is put
# behind an untagged WavPack stream for it.
"$PY" - "${ape_files[@]}" <<'EOF2' || fail "cannot move the saved APEv2 tags behind a WavPack stream"
import shutil, struct, sys
from mutagen.apev2 import delete
shutil.copyfile('wavpack-lossless.wv', 'untagged.wv.in')
delete('untagged.wv.in')
stream = open('untagged.wv.in', 'rb').read()
for name in sys.argv[1:]:
    data = open('save-' + name, 'rb').read()
    footer = data[-32:]
    assert footer[:8] == b'APETAGEX', (name, footer)
    size, flags = struct.unpack('<I', footer[12:16])[0], struct.unpack('<I', footer[20:24])[0]
    start = len(data) - size - (32 if flags & 0x80000000 else 0)
    open('tag-' + name + '.wv.in', 'wb').write(stream + data[start:])
EOF2
for f in "${ape_files[@]}"; do
  target="save-$f"
  [[ $f == *.wv ]] || target="tag-$f.wv.in"
  items=$(wvunpack -ss "$target" 2>&1) || fail "wvunpack cannot read $target"
  # wvunpack shows the keys as stored (the library writes them in capitals) and joins values with "\".
  for item in 'Title:Interop é' 'Artist:A\\B' 'Album:Album' 'Track:3/12' 'Year:2001' 'Genre:Rock' \
    'MYFIELD:ünïcode' 'Cover Art \(Front\):[0-9]+-byte binary item \(png\)'; do
    grep -qiE -- "^${item%%:*}: +${item#*:}\$" <<<"$items" || fail "wvunpack -ss does not show '$item' in the tag of save-$f:
$items"
  done
done
rm -f ./*.wv.in
for f in wavpack-lossless.wv wavpack-hybrid.wv; do
  wvunpack -q -v "save-$f" || fail "wvunpack -v finds save-$f damaged"
done
for f in wavpack-lossless.wv wavpack-hybrid.wv ffmpeg-mutagen.tta mpcenc-gain.mpc; do
  [ "$(ape_audio "save-$f")" = "${ape_md5[$f]}" ] || fail "save-$f: the decoded audio changed"
done
# The built files had no tag: the save only appends one, so the header and the stream stay as they were.
for f in new.ape old.ape built.ofr sv7.mpc built.tak; do
  cmp -s -n "$(stat -c %s "$f")" "$f" "save-$f" || fail "save-$f: the bytes in front of the tag changed"
done
rm -f ./*.dump ./*.art
QUVO_INTEROP_DIR="Z:${APEDIR//\//\\}" wine "$EXE" --gtest_brief=1 --gtest_filter='WUZInterop.DumpWhatTheLibraryReads' \
  || fail "the library's dump of its own APE-tagged saves failed"
for f in "${ape_files[@]}"; do
  expect "save-$f" 'Title=Interop é' 'Artist=A;B' 'Album=Album' 'Track=3/12' 'Date=2001' 'Genre=Rock' \
    "AlbumArt=$art_size"
done
expect save-mpcenc-gain.mpc 'TrackGain=-3.50 dB' 'AlbumGain=-4.25 dB' 'Duration=100'
echo "WUZ.Interop: mutagen, wvunpack and ffmpeg read the APE-tagged files the library saved, and the library theirs"

# Damaged APEv2 footers ------------------------------------------------------------------------------
# Copies whose footer's tag size was raised by 64 (the tag then seems to begin inside the audio):
# the library takes no tag there and cuts nothing. The formats that keep an APEv2 tag refuse the
# save (a tag written behind the old bytes makes ffmpeg read them as Musepack packets); the MP3
# container, which writes no APEv2 tag, saves its ID3v2 tag and leaves those bytes alone.
RAISED="$DIR/raised"
mkdir "$RAISED"
cp "$HERE/Files/wavpack-lossless.wv" "$HERE/Files/ffmpeg-mutagen.tta" "$HERE/Files/mp3gain-ape.mp3" \
  "$APEDIR/mutagen-mpcenc-gain.mpc" "$APEDIR/mutagen-new.ape" "$RAISED/"
cd "$RAISED"
raised_files=(wavpack-lossless.wv ffmpeg-mutagen.tta mp3gain-ape.mp3 mutagen-mpcenc-gain.mpc mutagen-new.ape)
"$PY" - "${raised_files[@]}" <<'EOF2' || fail "cannot raise the APEv2 footers"
import struct, sys
for name in sys.argv[1:]:
    data = bytearray(open(name, 'rb').read())
    assert data[-32:-24] == b'APETAGEX', name
    size = struct.unpack('<I', data[-20:-16])[0]
    data[-20:-16] = struct.pack('<I', size + 64)
    open('save-' + name, 'wb').write(data)
    open(name + '.damaged', 'wb').write(data)
EOF2
for f in wavpack-lossless.wv ffmpeg-mutagen.tta mp3gain-ape.mp3 mutagen-mpcenc-gain.mpc; do
  ffmpeg -v error -i "save-$f" -map 0:a -f md5 "$f.md5" || fail "ffmpeg cannot decode the damaged save-$f"
done
mpcdec "save-mutagen-mpcenc-gain.mpc" before.wav >/dev/null 2>&1 || fail "mpcdec cannot decode the damaged Musepack copy"
QUVO_INTEROP_DIR="Z:${RAISED//\//\\}" wine "$EXE" --gtest_brief=1 --gtest_filter='WUZInteropRaised.*' \
  || fail "the library's saves of the damaged APEv2 copies failed"
for f in wavpack-lossless.wv ffmpeg-mutagen.tta mp3gain-ape.mp3 mutagen-mpcenc-gain.mpc; do
  [ "$(cat "$f.md5")" = "$(ffmpeg -v error -i "save-$f" -map 0:a -f md5 -)" ] || fail "save-$f: the decoded audio changed"
done
wvunpack -q -v save-wavpack-lossless.wv || fail "wvunpack -v finds the saved damaged WavPack copy broken"
mpcdec "save-mutagen-mpcenc-gain.mpc" after.wav >/dev/null 2>&1 || fail "mpcdec cannot decode the saved Musepack copy"
cmp -s before.wav after.wav || fail "mpcdec decodes the saved Musepack copy otherwise"
"$PY" - "${raised_files[@]}" <<'EOF2' || fail "the saved damaged copies are not what they must be"
import sys
from mutagen.apev2 import APEv2
from mutagen.id3 import ID3
for name in sys.argv[1:]:
    damaged, saved = open(name + '.damaged', 'rb').read(), open('save-' + name, 'rb').read()
    if name.endswith('.mp3'):
        # Every byte of the damaged copy is still there, behind a new ID3v2 tag.
        assert damaged in saved, name + ': bytes were cut'
        assert list(ID3('save-' + name)['TIT2'].text) == ['Saved \u00e9'], name
    else:
        assert damaged == saved, name + ': the refused save changed the file'
EOF2
cd "$DIR"
echo "WUZ.Interop: saves of copies with a damaged APEv2 footer cut nothing, and the decoders find the same audio"

