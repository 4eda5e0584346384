#!/usr/bin/env bash
# Makes the files of preserve/, one per writable format, each carrying what the tools people tag
# with write into it (run by hand, not by CI; the results are committed). tests/WUZ/preserve.sh
# saves a title into copies of them and holds mutagen's and ffprobe's complete view of each copy
# before and after. Input audio is a generated sine, so every run encodes the same samples.
# Needs lame, mp3gain, flac (metaflac), vorbis-tools, opus-tools, ffmpeg, wavpack, musepack-tools,
# sox, AtomicParsley and Debian's python3 with mutagen.
#   mutagen-v23.mp3  lame; an ID3v2.3 tag by mutagen with every kind of frame a tagger writes (user
#                    texts, UFID, PRIV, GEOB, comments and lyrics in two languages, iTunNORM, sort
#                    names, another player's POPM, RVA2, TIPL, TDOR, a link with a UTF-16
#                    description, three pictures, a table of contents in an order of its own whose
#                    chapters carry titles, descriptions, links and pictures, the last one open);
#                    an ID3v1 record; then mp3gain's APEv2 tag (undo and min/max items) and an
#                    APEv2 item of another tool
#   mutagen-v24.mp3  the same frames in an ID3v2.4 tag (UTF-8 texts), with mp3gain's APEv2 tag
#   itunes-v22.mp3   an ID3v2.2 tag as iTunes writes one (TT2, TP1, TAL, COM with iTunNORM and
#                    iTunSMPB, TXX, TCP, TT1, PIC): built byte by byte, no Debian tool writes 2.2
#   mutagen-id3.wav  sox; ffmpeg's LIST INFO chunk; mutagen's ID3 chunk with the same frames
#   mutagen-id3.aiff sox; mutagen's ID3 chunk with the same frames
#   metaflac.flac    flac; metaflac's comments with two names of one field (DATE and YEAR,
#                    COMMENT and DESCRIPTION, LYRICS and UNSYNCEDLYRICS, KEY and INITIALKEY),
#                    several artists, replay gain, a cue sheet, seek points, front and back
#                    pictures, and an application block
#   id3v2-front.flac flac with comments, then an ID3v2 tag in front holding an artist and a
#                    composer only it has (mutagen, as taggers that treat every file as MP3 do)
#   vorbiscomment.ogg oggenc; vorbiscomment's fields, two names of one field, chapters with
#                    names and links, a user field CHAPTERS, front and back pictures
#   mutagen.opus     opusenc; the same fields by mutagen
#   chapters.m4a     ffmpeg's AAC with chapters (a chapter text track and a Nero list); mutagen's
#                    items: freeform items of two namespaces under one name, iTunNORM,
#                    MusicBrainz ids, sort names, two covers; AtomicParsley's media kind
#   mutagen.wma      ffmpeg's WMA 2; mutagen's attributes with several values (composers, genres,
#                    artists, a custom name), two pictures and the Content Description texts
#   wavpack.wv, ffmpeg.tta, mpcenc.mpc: the tools' files with an APEv2 tag by mutagen holding two
#                    keys of one field (DISC and DiscNumber), an external locator, a binary item,
#                    a list and a custom item
#   built.ape, built.ofr, built.tak: headers built byte by byte (no Debian tool writes these
#                    formats) with the same APEv2 tag
set -euo pipefail
cd "$(dirname "$0")"
OUT=preserve
mkdir -p "$OUT"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
PY=/usr/bin/python3
FF=(ffmpeg -hide_banner -loglevel error -y -fflags +bitexact -flags:a +bitexact)

"$PY" sine.py 44100 1 0.6 "$TMP/mono.wav"
"$PY" sine.py 44100 2 0.3 "$TMP/stereo.wav"
"$PY" sine.py 8000 1 0.6 "$TMP/small.wav"

# MP3 ---------------------------------------------------------------------------------------------
lame --quiet -b 32 -m m "$TMP/mono.wav" "$TMP/plain.mp3"
"$PY" - "$TMP/plain.mp3" "$OUT" <<'PY'
import shutil, struct, sys, zlib
sys.path.insert(0, '.')
from preserve_frames import id3_frames, png
from mutagen.id3 import ID3
src, out = sys.argv[1], sys.argv[2]
for version in (3, 4):
    name = '%s/mutagen-v2%d.mp3' % (out, version)
    shutil.copyfile(src, name)
    t = ID3()
    for f in id3_frames(version):
        t.add(f)
    if version == 3:
        t.update_to_v23()
    t.save(name, v1=2, v2_version=version)

# ID3v2.2 as iTunes writes it: 3-letter ids, 3-byte sizes, UTF-16 texts with a byte order mark.
def text22(fid, text, enc=1):
    body = bytes([enc]) + (text.encode('utf-16') + b'\0\0' if enc == 1 else text.encode('latin-1') + b'\0')
    return fid + struct.pack('>I', len(body))[1:] + body
def com22(desc, text, lang=b'eng'):
    body = b'\x01' + lang + desc.encode('utf-16') + b'\0\0' + text.encode('utf-16')
    return b'COM' + struct.pack('>I', len(body))[1:] + body
def txx22(desc, text):
    body = b'\x01' + desc.encode('utf-16') + b'\0\0' + text.encode('utf-16')
    return b'TXX' + struct.pack('>I', len(body))[1:] + body
pic = png(2, 2, 5)
picbody = b'\x00PNG\x03' + b'Cover\0' + pic
frames = (text22(b'TT2', 'iTunes Title') + text22(b'TP1', 'iTunes Artist') + text22(b'TAL', 'iTunes Album')
          + text22(b'TT1', 'Grouping') + text22(b'TCP', '1', 0) + text22(b'TCO', 'Jazz') + text22(b'TYE', '2003', 0)
          + com22('', 'A comment') + com22('iTunNORM', ' 00000180 00000183 00000AF3 00000C19')
          + com22('iTunSMPB', ' 00000000 00000210 00000A2C 00000000000075C4 00000000')
          + txx22('CUESHEET', 'FILE "a.wav" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00')
          + txx22('Tool', 'kept') + b'PIC' + struct.pack('>I', len(picbody))[1:] + picbody)
frames += b'\0' * 64
def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])
audio = open(src, 'rb').read()
open(out + '/itunes-v22.mp3', 'wb').write(b'ID3\x02\x00\x00' + synchsafe(len(frames)) + frames + audio)
PY
for f in mutagen-v23.mp3 mutagen-v24.mp3; do
  mp3gain -q -r -k "$OUT/$f" >/dev/null 2>&1   # applied track gain: analysis and undo items in APEv2
done
"$PY" - "$OUT/mutagen-v23.mp3" "$OUT/mutagen-v24.mp3" <<'PY'
import sys
from mutagen.apev2 import APEv2
for name in sys.argv[1:]:
    t = APEv2(name)
    assert 'MP3GAIN_UNDO' in t and 'MP3GAIN_MINMAX' in t, (name, list(t.keys()))
    t['Other Tool'] = 'kept by every save'
    t.save(name)
PY

# WAV and AIFF: the ID3 chunk -------------------------------------------------------------------
sox "$TMP/small.wav" -b 16 "$TMP/sox.wav"
"${FF[@]}" -i "$TMP/sox.wav" -c:a copy -metadata title="INFO Title" -metadata artist="INFO Artist" \
  -metadata comment="INFO Comment" "$OUT/mutagen-id3.wav"
sox "$TMP/small.wav" "$OUT/mutagen-id3.aiff"
"$PY" - "$OUT/mutagen-id3.wav" "$OUT/mutagen-id3.aiff" <<'PY'
import sys
sys.path.insert(0, '.')
from preserve_frames import id3_frames
from mutagen.wave import WAVE
from mutagen.aiff import AIFF
for cls, name in ((WAVE, sys.argv[1]), (AIFF, sys.argv[2])):
    f = cls(name)
    f.add_tags()
    for frame in id3_frames(4):
        f.tags.add(frame)
    f.save(v2_version=4)
PY

# FLAC --------------------------------------------------------------------------------------------
flac -s -f --no-padding -o "$TMP/plain.flac" "$TMP/stereo.wav"
cp "$TMP/plain.flac" "$OUT/metaflac.flac"
printf 'FILE "a.wav" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:00:10\n' \
  >"$TMP/cue"
"$PY" -c "import sys; sys.path.insert(0, '.'); from preserve_frames import png; \
open('$TMP/front.png', 'wb').write(png(2, 2, 1)); open('$TMP/back.png', 'wb').write(png(3, 3, 2))"
metaflac --set-tag="TITLE=FLAC Title" --set-tag=ARTIST=A --set-tag=ARTIST=B --set-tag=ALBUM=Album \
  --set-tag=DATE=2001-05-03 --set-tag=YEAR=1999 --set-tag=COMMENT=Comment --set-tag=DESCRIPTION=Description \
  --set-tag=LYRICS=Lyrics --set-tag=UNSYNCEDLYRICS=Unsynced --set-tag=KEY=Am --set-tag=INITIALKEY=8A \
  --set-tag=MUSICBRAINZ_TRACKID=0d5e8e1c-0d8f-4c7a-9d1a-2d1c8b7b5a11 --set-tag="CUSTOM FIELD=kept" \
  --import-cuesheet-from="$TMP/cue" --add-seekpoint=4410s --add-replay-gain \
  --import-picture-from="3|image/png|Front cover||$TMP/front.png" \
  --import-picture-from="4|image/png|Back cover||$TMP/back.png" "$OUT/metaflac.flac"
"$PY" - "$OUT/metaflac.flac" <<'PY'
import struct, sys
# An APPLICATION block (id "QUVO"), as tools keep their own data, before the last block.
name = sys.argv[1]
data = bytearray(open(name, 'rb').read())
pos, blocks = 4, []
while True:
    header = data[pos]
    size = int.from_bytes(data[pos + 1:pos + 4], 'big')
    blocks.append((pos, header))
    pos += 4 + size
    if header & 0x80:
        break
last_pos, last_header = blocks[-1]
data[last_pos] = last_header & 0x7F
body = b'QUVO' + b'application data'
block = bytes([0x80 | 2]) + len(body).to_bytes(3, 'big') + body
data[pos:pos] = block
open(name, 'wb').write(bytes(data))
PY
cp "$TMP/plain.flac" "$OUT/id3v2-front.flac"
metaflac --set-tag="TITLE=Fronted" --set-tag=ALBUM=Album "$OUT/id3v2-front.flac"
"$PY" - "$OUT/id3v2-front.flac" <<'PY'
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TCOM
t = ID3()
t.add(TIT2(encoding=3, text=['Fronted']))
t.add(TPE1(encoding=3, text=['Only In ID3']))
t.add(TCOM(encoding=3, text=['Composer In ID3']))
t.save(sys.argv[1], v2_version=3)
PY

# Ogg Vorbis and Opus -----------------------------------------------------------------------------
oggenc -Q -q 0 -o "$OUT/vorbiscomment.ogg" "$TMP/stereo.wav"
"$PY" - "$TMP/front.png" "$TMP/back.png" >"$TMP/comments" <<'PY'
import base64, sys
from mutagen.flac import Picture
def block(kind, path, desc):
    p = Picture()
    p.type, p.mime, p.desc, p.data = kind, 'image/png', desc, open(path, 'rb').read()
    return base64.b64encode(p.write()).decode()
lines = ['TITLE=Ogg Title', 'ARTIST=A', 'ARTIST=B', 'DATE=2001-05-03', 'YEAR=1999', 'COMMENT=Comment',
         'DESCRIPTION=Description', 'LYRICS=Lyrics', 'UNSYNCEDLYRICS=Unsynced', 'KEY=Am', 'INITIALKEY=8A',
         'CHAPTER001=00:00:00.000', 'CHAPTER001NAME=Intro', 'CHAPTER001URL=http://example.org/intro',
         'CHAPTER002=00:00:00.100', 'CHAPTER002NAME=Main', 'CHAPTERS=user field',
         'MUSICBRAINZ_ALBUMID=1b1c0b34-2a0e-4d3e-9b8a-0f0e0d0c0b0a', 'CUSTOM FIELD=kept',
         'METADATA_BLOCK_PICTURE=' + block(3, sys.argv[1], 'Front cover'),
         'METADATA_BLOCK_PICTURE=' + block(4, sys.argv[2], 'Back cover')]
print('\n'.join(lines))
PY
vorbiscomment -w -c "$TMP/comments" "$OUT/vorbiscomment.ogg"
opusenc --quiet "$TMP/stereo.wav" "$OUT/mutagen.opus"
"$PY" - "$OUT/mutagen.opus" "$TMP/comments" <<'PY'
import sys
from mutagen.oggopus import OggOpus
f = OggOpus(sys.argv[1])
f.tags.clear()
for line in open(sys.argv[2], encoding='utf-8').read().splitlines():
    key, value = line.split('=', 1)
    f.tags.append((key, value))
f.tags.append(('R128_TRACK_GAIN', '-512'))
f.save()
PY

# M4A ---------------------------------------------------------------------------------------------
printf ';FFMETADATA1\ntitle=M4A Title\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=100\ntitle=Intro\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=100\nEND=300\ntitle=Main\n' \
  >"$TMP/meta"
"${FF[@]}" -i "$TMP/stereo.wav" -i "$TMP/meta" -map 0:a -map_metadata 1 -map_chapters 1 -c:a aac -b:a 32k \
  "$TMP/chapters.m4a"
AtomicParsley "$TMP/chapters.m4a" --stik Audiobook --overWrite >/dev/null
"$PY" - "$TMP/chapters.m4a" "$OUT/chapters.m4a" "$TMP/front.png" "$TMP/back.png" <<'PY'
import shutil, sys
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm, AtomDataType
shutil.copyfile(sys.argv[1], sys.argv[2])
f = MP4(sys.argv[2])
f['\xa9ART'] = ['A', 'B']
f['\xa9alb'] = ['Album']
f['soar'] = ['Artist, The']
f['soal'] = ['Album, The']
f['\xa9lyr'] = ['Lyrics']
f['trkn'] = [(3, 12)]
f['disk'] = [(1, 2)]
f['tmpo'] = [120]
f['cpil'] = True
f['----:com.apple.iTunes:ISRC'] = [MP4FreeForm(b'USABC0000001')]
f['----:org.example.other:ISRC'] = [MP4FreeForm(b'GBXYZ0000002')]
f['----:com.apple.iTunes:iTunNORM'] = [MP4FreeForm(b' 00000180 00000183 00000AF3 00000C19')]
f['----:com.apple.iTunes:MusicBrainz Track Id'] = [MP4FreeForm(b'0d5e8e1c-0d8f-4c7a-9d1a-2d1c8b7b5a11')]
f['----:com.example.tool:Binary'] = [MP4FreeForm(b'\x00\x01\x02', dataformat=AtomDataType.IMPLICIT)]
f['covr'] = [MP4Cover(open(sys.argv[3], 'rb').read(), MP4Cover.FORMAT_PNG),
             MP4Cover(open(sys.argv[4], 'rb').read(), MP4Cover.FORMAT_PNG)]
f.save()
PY

# WMA ---------------------------------------------------------------------------------------------
"${FF[@]}" -i "$TMP/stereo.wav" -c:a wmav2 -b:a 32k -metadata title="WMA Title" "$OUT/mutagen.wma"
"$PY" - "$OUT/mutagen.wma" <<'PY'
import struct, sys
sys.path.insert(0, '.')
from preserve_frames import png
from mutagen.asf import ASF, ASFUnicodeAttribute, ASFByteArrayAttribute, ASFDWordAttribute
def picture(kind, data, description):
    return ASFByteArrayAttribute(struct.pack('<bI', kind, len(data)) + 'image/png\0'.encode('utf-16-le')
                                 + (description + '\0').encode('utf-16-le') + data)
f = ASF(sys.argv[1])
f['Title'] = [ASFUnicodeAttribute('WMA Title')]
f['Author'] = [ASFUnicodeAttribute('A')]
f['Copyright'] = [ASFUnicodeAttribute('(c) Someone')]
f['Description'] = [ASFUnicodeAttribute('Description')]
f['WM/AlbumTitle'] = [ASFUnicodeAttribute('Album')]
f['WM/Composer'] = [ASFUnicodeAttribute('C1'), ASFUnicodeAttribute('C2')]
f['WM/Genre'] = [ASFUnicodeAttribute('Rock'), ASFUnicodeAttribute('Indie')]
f['WM/ARTISTS'] = [ASFUnicodeAttribute('A'), ASFUnicodeAttribute('B')]
f['Custom Name'] = [ASFUnicodeAttribute('one'), ASFUnicodeAttribute('two')]
f['MusicBrainz/Track Id'] = [ASFUnicodeAttribute('0d5e8e1c-0d8f-4c7a-9d1a-2d1c8b7b5a11')]
f['WM/TrackNumber'] = [ASFDWordAttribute(3)]
f['WM/Picture'] = [picture(3, png(2, 2, 1), 'front'), picture(4, png(2, 2, 2), 'back')]
f.save()
PY

# APEv2-tagged formats ----------------------------------------------------------------------------
wavpack -q -y "$TMP/stereo.wav" -o "$OUT/wavpack.wv"
"${FF[@]}" -i "$TMP/stereo.wav" -c:a tta "$OUT/ffmpeg.tta"
mpcenc --silent --overwrite "$TMP/stereo.wav" "$OUT/mpcenc.mpc" 2>/dev/null
"$PY" - "$OUT" <<'PY'
import struct, sys
sys.path.insert(0, '.')
from preserve_frames import png
from mutagen.apev2 import APEv2, APEValue, BINARY, EXTERNAL
out = sys.argv[1]
le16 = lambda v: struct.pack('<H', v)
le32 = lambda v: struct.pack('<I', v)
audio = bytes(range(256)) * 16
descriptor = b'MAC ' + le16(3990) + le16(0) + le32(52) + le32(24)
descriptor += b'\0' * (52 - len(descriptor))
open(out + '/built.ape', 'wb').write(descriptor + le16(2000) + le16(0) + le32(73728) + le32(1000) + le32(10)
                                     + le16(16) + le16(2) + le32(44100) + audio)
open(out + '/built.ofr', 'wb').write(b'OFR ' + le32(15) + le32(88200) + le16(0) + bytes([3, 1]) + le32(44100)
                                     + le16(0x4A) + bytes([32]) + audio)
open(out + '/built.tak', 'wb').write(b'tBaK' + bytes([1, 10, 0, 0, 0, 0]) + le32(11025)
                                     + bytes([0x40, 0x4D, 0x09, 0x0A]) + bytes(4) + audio)
for name in ('wavpack.wv', 'ffmpeg.tta', 'mpcenc.mpc', 'built.ape', 'built.ofr', 'built.tak'):
    try:
        t = APEv2(out + '/' + name)
    except Exception:
        t = APEv2()
    t['Title'] = 'APE Title'
    t['Artist'] = ['A', 'B']
    t['Album'] = 'Album'
    t['Disc'] = '1/2'
    t['DiscNumber'] = '2'
    t['Related'] = APEValue('http://example.org/related', EXTERNAL)
    t['Cover Art (Front)'] = APEValue(b'front.png\0' + png(2, 2, 1), BINARY)
    t['Cover Art (Back)'] = APEValue(b'back.png\0' + png(2, 2, 2), BINARY)
    t['Tool Data'] = APEValue(b'\x00\x01\x02\x03', BINARY)
    t['Custom Field'] = 'kept'
    t.save(out + '/' + name)
PY
ls -l "$OUT"
