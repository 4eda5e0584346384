# Tags a copy of an M4A file with mutagen the way the tests and the tag interop expect it:
#   mutagen-m4a.py JPEG PNG SOURCE TARGET
# Two ©ART items (A and B, one atom each), trkn 5/12, disk 1/2, cpil, tmpo 120,
# a JPEG and a PNG cover (in this order, one "covr" item), two freeform PUBLISHER items and a
# freeform Rating of 80. Used by make-m4a-files.sh (the committed files) and by tests/WUZ/interop.sh.
import shutil, sys
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm

jpeg, png, source, target = sys.argv[1:5]
shutil.copyfile(source, target)
f = MP4(target)
f.delete()
t = f.tags if f.tags is not None else (f.add_tags() or f.tags)
t['\xa9nam'] = ['Mutagen \u00e9']
t['\xa9ART'] = ['A', 'B']
t['\xa9alb'] = ['Album']
t['trkn'] = [(5, 12)]
t['disk'] = [(1, 2)]
t['cpil'] = True
t['tmpo'] = [120]
t['covr'] = [MP4Cover(open(jpeg, 'rb').read(), MP4Cover.FORMAT_JPEG),
             MP4Cover(open(png, 'rb').read(), MP4Cover.FORMAT_PNG)]
t['----:com.apple.iTunes:PUBLISHER'] = [MP4FreeForm(b'P1'), MP4FreeForm(b'P2')]
t['----:com.apple.iTunes:Rating'] = [MP4FreeForm(b'80')]
f.save()
