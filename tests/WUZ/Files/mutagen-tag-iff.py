# Tags WAVE and AIFF files (".wav" and the rest) with an ID3v2 tag in a chunk, with mutagen:
#   mutagen-tag-iff.py [--cover PNG] [--cuesheet TEXT] FILE...
# Title "Mutagen é", artists A and B, album, track 3/12, genre Rock, comment Hello, the PNG as
# the front cover and the text as a TXXX frame "CUESHEET" when given. Used by make-wav-files.sh and make-aiff-files.sh (the committed
# files) and by tests/WUZ/interop.sh.
import sys
from mutagen.wave import WAVE
from mutagen.aiff import AIFF
from mutagen.id3 import TIT2, TPE1, TALB, TRCK, TCON, COMM, APIC, TXXX

args = sys.argv[1:]
cover = None
cuesheet = None
if args[:1] == ['--cover']:
    cover = open(args[1], 'rb').read()
    args = args[2:]
if args[:1] == ['--cuesheet']:
    cuesheet = args[1]
    args = args[2:]
for name in args:
    f = WAVE(name) if name.endswith('.wav') else AIFF(name)
    f.add_tags()
    f.tags.add(TIT2(encoding=3, text=['Mutagen \u00e9']))
    f.tags.add(TPE1(encoding=3, text=['A', 'B']))
    f.tags.add(TALB(encoding=3, text=['Album']))
    f.tags.add(TRCK(encoding=3, text=['3/12']))
    f.tags.add(TCON(encoding=3, text=['Rock']))
    f.tags.add(COMM(encoding=3, lang='eng', desc='', text=['Hello']))
    if cover:
        f.tags.add(APIC(encoding=3, mime='image/png', type=3, desc='Cover', data=cover))
    if cuesheet is not None:
        f.tags.add(TXXX(encoding=3, desc='CUESHEET', text=[cuesheet]))
    f.save()
