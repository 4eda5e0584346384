# The ID3v2 frames make-preserve-files.sh puts into its MP3, WAV and AIFF files: every kind of
# frame the common taggers (mutagen and the tools built on it, iTunes, MusicBrainz Picard, mp3gain)
# write, so a save that loses one of them shows in the preservation run.
import struct, zlib
from mutagen.id3 import (APIC, CHAP, COMM, CTOC, CTOCFlags, GEOB, PCNT, POPM, PRIV, RVA2, TALB, TCOM, TCON, TDOR,
                         TDRC, TIPL, TIT1, TIT2, TIT3, TLAN, TMED, TOPE, TPE1, TRCK, TSO2, TSOA, TSOP, TSSE, TXXX,
                         UFID, USLT, WCOM, WOAR, WXXX)


def png(width, height, seed):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    rows = b''.join(b'\0' + bytes((seed * 7 + x * 13 + y * 31) & 0xFF for x in range(width * 3))
                    for y in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(rows, 0)) + chunk(b'IEND', b''))


def id3_frames(version):
    # mutagen writes version 2.3 texts as UTF-16 (encoding 1), version 2.4 ones as UTF-8.
    e = 3 if version == 4 else 1
    return [
        TIT2(encoding=e, text=['Title \u00e9']),
        TPE1(encoding=e, text=['A', 'B']),
        TALB(encoding=e, text=['Album']),
        TCOM(encoding=e, text=['C1', 'C2']),
        TCON(encoding=e, text=['Rock']),
        TRCK(encoding=e, text=['3/12']),
        TDRC(encoding=e, text=['2001-05-03']),
        TDOR(encoding=e, text=['1999']),
        TIT1(encoding=e, text=['Grouping']),
        TMED(encoding=e, text=['CD']),
        TLAN(encoding=e, text=['eng']),
        TSSE(encoding=e, text=['LAME 3.100']),
        TOPE(encoding=e, text=['Original Artist']),
        TSOP(encoding=e, text=['Artist, The']),
        TSOA(encoding=e, text=['Album, The']),
        TSO2(encoding=e, text=['Album Artist, The']),
        TIPL(encoding=e, people=[['producer', 'P'], ['engineer', 'E']]),
        TXXX(encoding=e, desc='MusicBrainz Album Id', text=['1b1c0b34-2a0e-4d3e-9b8a-0f0e0d0c0b0a']),
        TXXX(encoding=e, desc='CATALOGNUMBER', text=['CAT-1']),
        TXXX(encoding=e, desc='replaygain_track_gain', text=['-6.50 dB']),
        UFID(owner='http://musicbrainz.org', data=b'0d5e8e1c-0d8f-4c7a-9d1a-2d1c8b7b5a11'),
        PRIV(owner='WM/MediaClassPrimaryID', data=bytes(range(16))),
        GEOB(encoding=e, mime='application/octet-stream', filename='data.bin', desc='Tool', data=b'\x00\x01\x02'),
        COMM(encoding=e, lang='eng', desc='', text=['English comment']),
        COMM(encoding=e, lang='deu', desc='', text=['Deutscher Kommentar']),
        COMM(encoding=e, lang='eng', desc='iTunNORM', text=[' 00000180 00000183 00000AF3 00000C19']),
        USLT(encoding=e, lang='eng', desc='', text='English lyrics'),
        USLT(encoding=e, lang='deu', desc='', text='Deutscher Text'),
        POPM(email='Windows Media Player 9 Series', rating=200, count=42),
        PCNT(count=7),
        RVA2(desc='track', channel=1, gain=-2.5, peak=0.8),
        WOAR(url='http://example.org/artist'),
        WCOM(url='http://example.org/buy'),
        WXXX(encoding=1, desc='Homepage', url='http://example.org/'),
        APIC(encoding=e, mime='image/png', type=3, desc='Front cover', data=png(2, 2, 1)),
        APIC(encoding=e, mime='image/png', type=4, desc='Back cover', data=png(2, 2, 2)),
        APIC(encoding=e, mime='image/png', type=8, desc='Artist', data=png(2, 2, 3)),
        # The table of contents lists the chapters in an order of its own; the last chapter has no
        # end (0xFFFFFFFF in its end time).
        CTOC(element_id='toc', flags=CTOCFlags.TOP_LEVEL | CTOCFlags.ORDERED,
             child_element_ids=['ch1', 'ch0', 'ch2'], sub_frames=[TIT2(encoding=e, text=['Contents'])]),
        CHAP(element_id='ch0', start_time=200, end_time=400,
             sub_frames=[TIT2(encoding=e, text=['Second']), TIT3(encoding=e, text=['The second part'])]),
        CHAP(element_id='ch1', start_time=0, end_time=200,
             sub_frames=[TIT2(encoding=e, text=['First']), WXXX(encoding=e, desc='', url='http://example.org/1'),
                         APIC(encoding=e, mime='image/png', type=0, desc='', data=png(2, 2, 4))]),
        CHAP(element_id='ch2', start_time=400, end_time=0xFFFFFFFF, sub_frames=[TIT2(encoding=e, text=['Third'])]),
    ]
