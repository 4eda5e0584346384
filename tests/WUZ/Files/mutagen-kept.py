# Tags copies of audio files with everything a tagger built on mutagen puts into an ID3v2 tag
# beside the fields a player edits, for the tests of what a save keeps:
#   mutagen-kept.py COVER PICTURE VERSION FILE...
# VERSION is 3 or 4; ".wav" and ".aif"/".aiff" files get the tag in their chunk (always version
# 2.4, as mutagen writes those), others (MP3) a tag of that version. The tag holds the record's
# fields (title, artists, album, track, genre, an English comment and lyrics), user texts
# (MusicBrainz ids), a file identifier, private data, an embedded object, an iTunes comment with
# a description, a German comment and German lyrics, sort names, the other text frames below, URL
# frames, a play counter, another player's rating (e-mail, rating 200, count 42), a relative
# volume adjustment, the people involved, the original release date, a link with a description
# (UTF-16 in version 2.3), the front cover with a description, a back cover and an artist
# picture, and three chapters whose table of contents (with its own title) does not list them in
# the order mutagen writes them (by element id): each with a subtitle, a URL and an image, the
# middle one without an end (FF FF FF FF). Used by make-kept-files.sh.
import shutil, sys
from mutagen.id3 import (ID3, TIT2, TPE1, TALB, TRCK, TCON, COMM, USLT, TXXX, UFID, PRIV, GEOB, TSOP, TSOA, TSO2,
                         TIT1, TIT3, TMED, TLAN, TSSE, TOPE, WOAR, WCOM, WXXX, PCNT, POPM, RVA2, TIPL, TDOR, APIC,
                         CTOC, CHAP, CTOCFlags)
from mutagen.wave import WAVE
from mutagen.aiff import AIFF

cover, picture, version, names = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read(), int(sys.argv[3]), sys.argv[4:]


def frames():
    e = 3 if version == 4 else 1
    f = [TIT2(encoding=e, text=['Kept title']), TPE1(encoding=e, text=['A', 'B']), TALB(encoding=e, text=['Kept album']),
         TRCK(encoding=e, text=['2/9']), TCON(encoding=e, text=['Jazz']),
         COMM(encoding=e, lang='eng', desc='', text=['Hello']),
         COMM(encoding=e, lang='deu', desc='', text=['Hallo']),
         COMM(encoding=e, lang='eng', desc='iTunNORM', text=[' 00000A3C 00000B2D 00008B8F 00009D01']),
         USLT(encoding=e, lang='eng', desc='', text='La la'),
         USLT(encoding=e, lang='deu', desc='Jane', text='Lala lala'),
         TXXX(encoding=e, desc='MusicBrainz Album Id', text=['6b3e7b2a-9d4f-4c51-8f5e-2f1c0e9a4b11']),
         TXXX(encoding=e, desc='MusicBrainz Artist Id', text=['0383dadf-2a4e-4d10-a46a-e9e041da8eb3']),
         UFID(owner='http://musicbrainz.org', data=b'f1c2d3e4-0000-4000-8000-123456789abc'),
         PRIV(owner='example.org/player', data=b'\x00\x01\x02\xff'),
         GEOB(encoding=e, mime='text/plain', filename='notes.txt', desc='Notes', data=b'Some notes\n'),
         TSOP(encoding=e, text=['Band, The']), TSOA(encoding=e, text=['Album, An']), TSO2(encoding=e, text=['Band, The']),
         TIT1(encoding=e, text=['Grouping']), TMED(encoding=e, text=['CD']), TLAN(encoding=e, text=['eng']),
         TSSE(encoding=e, text=['LAME 3.100']), TOPE(encoding=e, text=['Original Artist']),
         WOAR(url='http://example.org/artist'), WCOM(url='http://example.org/buy'),
         WXXX(encoding=e, desc='Homepage', url='http://example.org/home'),
         PCNT(count=17), POPM(email='rating@example.org', rating=200, count=42),
         RVA2(desc='track', channel=1, gain=-2.5, peak=0.75),
         TIPL(encoding=e, people=[['producer', 'P. Roducer'], ['mix', 'M. Ixer']]),
         TDOR(encoding=e, text=['1998-04-07']),
         APIC(encoding=e, mime='image/png', type=3, desc='Front cover', data=cover),
         APIC(encoding=e, mime='image/jpeg', type=4, desc='Back cover', data=picture),
         APIC(encoding=e, mime='image/jpeg', type=8, desc='Artist', data=picture),
         CTOC(element_id='toc', flags=CTOCFlags.TOP_LEVEL | CTOCFlags.ORDERED, child_element_ids=['intro', 'chorus', 'outro'],
              sub_frames=[TIT2(encoding=e, text=['Chapters'])])]
    for i, (cid, start, end, name) in enumerate((('intro', 0, 0xFFFFFFFF, 'Intro'), ('chorus', 800, 1500, 'Chorus'),
                                                  ('outro', 1500, 2000, 'Outro'))):
        f.append(CHAP(element_id=cid, start_time=start, end_time=end, start_offset=0xFFFFFFFF, end_offset=0xFFFFFFFF,
                      sub_frames=[TIT2(encoding=e, text=[name]), TIT3(encoding=e, text=[name + ' subtitle']),
                                  WXXX(encoding=e, desc='Chapter link', url='http://example.org/' + cid),
                                  APIC(encoding=e, mime='image/jpeg', type=0, desc=name, data=picture)]))
    return f


for name in names:
    if name.endswith('.wav') or name.endswith('.aif') or name.endswith('.aiff'):
        f = WAVE(name) if name.endswith('.wav') else AIFF(name)
        f.add_tags()
        for frame in frames():
            f.tags.add(frame)
        f.save()
    else:
        t = ID3()
        for frame in frames():
            t.add(frame)
        if version == 3:
            # Frames version 2.3 has no place for go (mutagen's conversion).
            t.update_to_v23()
        t.save(name, v1=0, v2_version=version)
