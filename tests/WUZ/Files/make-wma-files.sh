#!/usr/bin/env bash
# Makes the WMA test files with ffmpeg and mutagen (run by hand, not by CI; the results are
# committed). Input audio is a generated sine, so every run encodes the same samples.
#   ffmpeg.wma   WMA 2, 44.1 kHz stereo, 32 kbit/s, 1 s; title, artist, album, track and year
#   mutagen.wma  ffmpeg.wma re-tagged by mutagen: a title, a genre, a rating, an album artist,
#                Boolean, DWORD, QWORD, WORD, GUID and byte-array attributes, two small PNG
#                pictures and a PNG above 64 KiB, which mutagen puts into the Metadata Library
#   ffmpeg-fields.wma  WMA 2, 8 kHz mono, 0.1 s; ffmpeg writes the title, artist, copyright and
#                comment into the content description and again as the attributes "title",
#                "Author", "copyright" and "Description", the date as "date" and the lyrics as
#                "lyrics"
set -euo pipefail
cd "$(dirname "$0")"
ffmpeg -hide_banner -loglevel error -y -fflags +bitexact -flags:a +bitexact \
  -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 1 -ac 2 -c:a wmav2 -b:a 32k \
  -metadata title="Sine Title" -metadata artist="Sine Artist" -metadata album="Sine Album" \
  -metadata track=3 -metadata WM/Year=2001 ffmpeg.wma
ffmpeg -hide_banner -loglevel error -y -fflags +bitexact -flags:a +bitexact \
  -f lavfi -i "sine=frequency=440:sample_rate=8000" -t 0.1 -ac 1 -c:a wmav2 -b:a 32k \
  -metadata title="FFmpeg Title" -metadata artist="FFmpeg Artist" -metadata copyright="FFmpeg Copyright" \
  -metadata comment="FFmpeg Comment" -metadata date=1999 -metadata lyrics="FFmpeg Lyrics" ffmpeg-fields.wma
cp ffmpeg.wma mutagen.wma
/usr/bin/python3 - mutagen.wma <<'PY'
import struct, sys, zlib
from mutagen.asf import (ASF, ASFBoolAttribute, ASFByteArrayAttribute, ASFDWordAttribute, ASFGUIDAttribute,
                         ASFQWordAttribute, ASFUnicodeAttribute, ASFWordAttribute)

def png(width, height, seed):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    rows = b''.join(b'\0' + bytes((seed * 7 + x * 13 + y * 31) & 0xFF for x in range(width * 3)) for y in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(rows, 0)) + chunk(b'IEND', b''))

def picture(kind, data, description):
    return ASFByteArrayAttribute(struct.pack('<bI', kind, len(data)) + 'image/png\0'.encode('utf-16-le')
                                 + (description + '\0').encode('utf-16-le') + data)

f = ASF(sys.argv[1])
f['Title'] = [ASFUnicodeAttribute('Mutagen Title')]
f['WM/Genre'] = [ASFUnicodeAttribute('Rock')]
f['WM/AlbumArtist'] = [ASFUnicodeAttribute('Various')]
f['WM/SharedUserRating'] = [ASFDWordAttribute(75)]
f['QuvoBool'] = [ASFBoolAttribute(True)]
f['QuvoDword'] = [ASFDWordAttribute(123456)]
f['QuvoQword'] = [ASFQWordAttribute(2 ** 40 + 5)]
f['QuvoWord'] = [ASFWordAttribute(513)]
f['QuvoGuid'] = [ASFGUIDAttribute(bytes(range(16)))]
f['QuvoBytes'] = [ASFByteArrayAttribute(b'\x00\x01\x02\xff')]
f['WM/Picture'] = [picture(3, png(2, 2, 1), 'front'), picture(4, png(2, 2, 2), 'back'),
                   picture(6, png(150, 150, 3), 'large')]
f.save()
PY
