# Tags copies of an MP3 file the way the tag interop expects them, with mutagen:
#   mutagen-tag.py [--cuesheet TEXT] COVER SOURCE V24 V23 [V1ONLY]
# V24 gets ID3v2.4, V23 the same tag after update_to_v23(), both with an ID3v1 record (v1=2);
# V1ONLY is V24 with the ID3v2 tag removed (mutagen.id3.delete, the ID3v1 record kept). With
# --cuesheet the tags hold the text as a TXXX frame "CUESHEET" too.
# Used by make-files.sh (the committed files) and by tests/WUZ/interop.sh.
import shutil, sys
import mutagen.id3
from mutagen.id3 import ID3, TIT2, TPE1, TCOM, TCON, TRCK, TDRC, POPM, COMM, TXXX, APIC, CHAP, CTOC, CTOCFlags

args = sys.argv[1:]
cuesheet = None
if args[:1] == ['--cuesheet']:
    cuesheet = args[1]
    args = args[2:]
cover, source, v24, v23 = args[:4]
picture = open(cover, 'rb').read()


def tags():
    t = ID3()
    t.add(TIT2(encoding=3, text=['Title \u00e9']))
    t.add(TPE1(encoding=3, text=['A', 'B']))
    t.add(TCOM(encoding=3, text=['C1', 'C2']))
    t.add(TCON(encoding=3, text=['Rock', 'Indie']))
    t.add(TRCK(encoding=3, text=['3/12']))
    t.add(TDRC(encoding=3, text=['2001-05']))
    t.add(POPM(email='quvo@example.org', rating=196, count=3))
    t.add(COMM(encoding=3, lang='eng', desc='', text=['Hello']))
    t.add(TXXX(encoding=3, desc='replaygain_track_gain', text=['-6.50 dB']))
    t.add(APIC(encoding=3, mime='image/png', type=3, desc='Cover', data=picture))
    t.add(CTOC(element_id='toc', flags=CTOCFlags.TOP_LEVEL | CTOCFlags.ORDERED, child_element_ids=['ch0', 'ch1'],
               sub_frames=[TIT2(encoding=3, text=['Chapters'])]))
    t.add(CHAP(element_id='ch0', start_time=0, end_time=95250, sub_frames=[TIT2(encoding=3, text=['A'])]))
    t.add(CHAP(element_id='ch1', start_time=95250, end_time=120000, sub_frames=[TIT2(encoding=3, text=['B'])]))
    if cuesheet is not None:
        t.add(TXXX(encoding=3, desc='CUESHEET', text=[cuesheet]))
    return t


shutil.copyfile(source, v24)
tags().save(v24, v1=2, v2_version=4)
shutil.copyfile(source, v23)
t = tags()
t.update_to_v23()
t.save(v23, v1=2, v2_version=3)
if len(args) > 4:
    shutil.copyfile(v24, args[4])
    mutagen.id3.delete(args[4], delete_v1=False)
