#!/usr/bin/env bash
# Makes the files of this folder that hold what taggers write beside the fields a player edits,
# for the tests that a save keeps it all (run by hand, not by CI; the results are committed).
# Needs Debian's python3 with mutagen, mp3gain, wavpack and the files of make-files.sh,
# make-wav-files.sh, make-aiff-files.sh and make-m4a-files.sh (cover.jpg).
#   mutagen-kept-v24.mp3, mutagen-kept-v23.mp3, mutagen-kept.wav, mutagen-kept.aiff
#                         mutagen-kept.py over lame-cbr128.mp3, sox-16bit.wav and sox-sine.aiff
#   mp3gain-id3.mp3       an ID3v2 tag by mutagen (title, artist), then mp3gain's APEv2 tag with
#                         its undo data, then further APEv2 items by mutagen: the artist again,
#                         an item of the user's own, a back cover and an external locator
#   itunes-v22.mp3        an ID3v2.2 tag as iTunes wrote them (no tool here writes version 2.2,
#                         so this script builds it): texts, comments with iTunNORM and iTunSMPB,
#                         a cue sheet and other user texts, compilation, grouping, a picture
#   mutagen-ape-keys.wv   wavpack's file with APEv2 items by mutagen: DISC and DiscNumber with
#                         different values, an external locator
set -euo pipefail
cd "$(dirname "$0")"
PY=/usr/bin/python3 # a python3 earlier on PATH may lack mutagen

cp lame-cbr128.mp3 mutagen-kept-v24.mp3
cp lame-cbr128.mp3 mutagen-kept-v23.mp3
cp sox-16bit.wav mutagen-kept.wav
cp sox-sine.aiff mutagen-kept.aiff
"$PY" mutagen-kept.py cover.png cover.jpg 4 mutagen-kept-v24.mp3 mutagen-kept.wav mutagen-kept.aiff
"$PY" mutagen-kept.py cover.png cover.jpg 3 mutagen-kept-v23.mp3

cp lame-cbr128.mp3 mp3gain-id3.mp3
"$PY" - mp3gain-id3.mp3 <<'EOF'
import sys
from mutagen.id3 import ID3, TIT2, TPE1
t = ID3()
t.add(TIT2(encoding=3, text=['Gain title']))
t.add(TPE1(encoding=3, text=['Gain artist']))
t.save(sys.argv[1], v1=0, v2_version=3)
EOF
mp3gain -q -r -c mp3gain-id3.mp3 >/dev/null
"$PY" - mp3gain-id3.mp3 cover.jpg <<'EOF'
import sys
from mutagen.apev2 import APEv2, APEValue, BINARY, EXTERNAL
t = APEv2(sys.argv[1])
assert 'MP3GAIN_UNDO' in t and 'MP3GAIN_MINMAX' in t, t.keys()
t['Artist'] = 'APE artist'
t['My Own Key'] = 'my value'
t['Cover Art (Back)'] = APEValue(b'back.jpg\0' + open(sys.argv[2], 'rb').read(), BINARY)
t['Related'] = APEValue('http://example.org/related', EXTERNAL)
t.save(sys.argv[1])
EOF

"$PY" - itunes-v22.mp3 lame-cbr128.mp3 cover.jpg <<'EOF'
import struct, sys
def frame(fid, data):
    return fid.encode() + struct.pack('>I', len(data))[1:] + data
def text(s):
    return b'\x01\xff\xfe' + s.encode('utf-16-le') + b'\0\0'
def described(desc, value, lang=b'eng'):
    return b'\x01' + lang + b'\xff\xfe' + desc.encode('utf-16-le') + b'\0\0' + b'\xff\xfe' + value.encode('utf-16-le') + b'\0\0'
def user(desc, value):
    return b'\x01\xff\xfe' + desc.encode('utf-16-le') + b'\0\0' + b'\xff\xfe' + value.encode('utf-16-le') + b'\0\0'
cue = 'FILE "a.wav" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00'
body = b''.join([
    frame('TT2', text('iTunes title')), frame('TP1', text('iTunes artist')), frame('TAL', text('iTunes album')),
    frame('TRK', text('1/10')), frame('TYE', text('2005')), frame('TCO', text('Pop')),
    frame('TCP', text('1')), frame('TT1', text('Grouping')), frame('TEN', text('iTunes 4.9')),
    frame('COM', described('', 'A comment')),
    frame('COM', described('iTunNORM', ' 00000A3C 00000B2D 00008B8F 00009D01')),
    frame('COM', described('iTunSMPB', ' 00000000 00000210 00000A30 0000000000015E10')),
    frame('TXX', user('CUESHEET', cue)), frame('TXX', user('Source', 'CD')),
    frame('PIC', b'\x00JPG\x03Cover\x00' + open(sys.argv[3], 'rb').read()),
])
body += b'\0' * 256
size = bytes((len(body) >> s) & 0x7F for s in (21, 14, 7, 0))
open(sys.argv[1], 'wb').write(b'ID3\x02\x00\x00' + size + body + open(sys.argv[2], 'rb').read())
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
assert t.version == (2, 2, 0) and len(t.getall('COMM')) == 3 and t['TXXX:CUESHEET'].text == [cue], t.pprint()
EOF

cp wavpack-lossless.wv mutagen-ape-keys.wv
"$PY" - mutagen-ape-keys.wv <<'EOF'
import sys
from mutagen.apev2 import APEValue, EXTERNAL, TEXT
from mutagen.wavpack import WavPack
f = WavPack(sys.argv[1])
f['DISC'] = '1/2'
f['DiscNumber'] = '2'
f['Related'] = APEValue('http://example.org/related', EXTERNAL)
f['Mood'] = 'Calm'
f.save()
EOF

ls -l mutagen-kept-v24.mp3 mutagen-kept-v23.mp3 mutagen-kept.wav mutagen-kept.aiff mp3gain-id3.mp3 itunes-v22.mp3 mutagen-ape-keys.wv
