# make-tag-seeds.py: writes the seeds of the audio fuzz targets that reach the tag readers' buffer
# edges into MP3/, FLAC/, Ogg/, M4A/, WMA/, WAV/, AIFF/, APE/ and WavPack/ beside this script
# (run by hand, with Debian's python3; the same bytes on every run). The fuzzer only mutates its
# seeds, and the committed test files are small: their tags never cross the end of a read.
#
# The edges, by reader:
# - The host reads a file through the buffered reader (StreamCreateReader): its first block is
#   the first 16,384 bytes of the file, and it grows as reading goes on. Every format gets a seed
#   that puts one structure across byte 16,384 (a frame, item, chunk, atom, descriptor, block or
#   page header cut in two) and one whose tag or block is larger than that first read.
# - The tags at the end of a file (ID3v1, Lyrics3, APEv2) are measured from one read of the last
#   4,096 bytes: APEv2 tags with and without their header, and a Lyrics3 block, that begin in
#   front of that window.
# - The signature searches of the stream helper read 4,096 bytes at a time, of which 4,091 are
#   new (the rest is carried for a signature cut by the block's end): the WAVE chunk resync, the
#   Ogg page resync and the WavPack block search each get a signature cut by that block's end.
# - Ogg: a comment packet spread over many pages (the setup header sharing the comment's last
#   page), and a last page larger than the 16,384 bytes of the last-page probe.
import base64
import hashlib
import os
import struct
import uuid
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
FILES = os.path.join(HERE, '..', '..', 'WUZ', 'Files')
EDGE = 16384          # the buffered reader's first block
TAIL_WINDOW = 4096    # the read of a file's last bytes
FIND_FRESH = 4091     # new bytes per block of the stream helper's signature search
written = []


def write(folder, name, data):
    path = os.path.join(HERE, folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), 'wb') as f:
        f.write(data)
    written.append((folder, name, len(data)))


def source(name):
    with open(os.path.join(FILES, name), 'rb') as f:
        return f.read()


def noise(n, key):
    """n bytes that look random, the same for the same key."""
    out = bytearray()
    counter = 0
    while len(out) < n:
        out += hashlib.sha256(('%s/%d' % (key, counter)).encode()).digest()
        counter += 1
    return bytes(out[:n])


def junk(n, key):
    """n bytes of 0x80 to 0xFF: no signature, chunk name or capture pattern among them."""
    return bytes(0x80 | b for b in noise(n, key))


def text(n, word=b'lorem ipsum dolor sit amet '):
    return (word * (n // len(word) + 1))[:n]


def png(size, key):
    """A real PNG of exactly size bytes (at least 120): 8-bit grey rows stored without
    compression, and a text chunk that takes the bytes the rows leave."""
    width = 128

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF)
    height = max(1, (size - 120) // (width + 1))
    rows = b''.join(b'\x00' + noise(width, '%s/%d' % (key, y)) for y in range(height))
    head = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 0, 0, 0, 0)) + \
        chunk(b'IDAT', zlib.compress(rows, 0))
    filler = size - len(head) - 12 - 12 - 8
    assert filler >= 0, size
    data = head + chunk(b'tEXt', b'Comment\x00' + b'x' * filler) + chunk(b'IEND', b'')
    assert len(data) == size
    return data


def be16(v): return struct.pack('>H', v)
def be32(v): return struct.pack('>I', v)
def be64(v): return struct.pack('>Q', v)
def le16(v): return struct.pack('<H', v)
def le32(v): return struct.pack('<I', v)
def le64(v): return struct.pack('<Q', v)


def cut_at(data, offset, split, what):
    """Asserts that what begins split bytes in front of offset in data."""
    assert data[offset - split:offset - split + len(what)] == what, (offset, split, what)


def place(build, split, edge=EDGE):
    """build(n) gives (file, offset of a structure) with n bytes of filler in front of the
    structure; the file whose structure begins split bytes in front of the edge."""
    _, at = build(0)
    n = edge - split - at
    assert n >= 0, 'the structure lies behind the edge without filler'
    data, at = build(n)
    assert at == edge - split, (at, edge - split)
    return data


# ---------------------------------------------------------------------------------------------
# ID3v2, ID3v1, Lyrics3, APEv2

def synchsafe(v):
    return bytes([(v >> 21) & 0x7F, (v >> 14) & 0x7F, (v >> 7) & 0x7F, v & 0x7F])


def frame23(fid, body, flags=0):
    return fid + be32(len(body)) + be16(flags) + body


def frame24(fid, body, flags=0):
    return fid + synchsafe(len(body)) + be16(flags) + body


def latin1(s):
    return b'\x00' + s


def utf16(s):
    return b'\x01\xff\xfe' + s.decode('latin-1').encode('utf-16-le') + b'\x00\x00'


def apic(mime, picture, description=b'cover'):
    return b'\x00' + mime + b'\x00' + b'\x03' + description + b'\x00' + picture


def unsynchronise(data):
    out = bytearray()
    for i, b in enumerate(data):
        out.append(b)
        if b == 0xFF and (i + 1 == len(data) or data[i + 1] >= 0xE0 or data[i + 1] == 0):
            out.append(0)
    return bytes(out)


def id3v2(version, frames, flags=0, size=None):
    """A tag of the version; padded with zeros to size bytes in all when given."""
    body = frames
    if size is not None:
        assert size >= 10 + len(body), (size, len(body))
        body += bytes(size - 10 - len(body))
    return b'ID3' + bytes([version, 0, flags]) + synchsafe(len(body)) + body


def id3v1(title):
    r = (b'TAG' + title).ljust(33, b'\x00') + b'Artist'.ljust(30, b'\x00') + b'Album'.ljust(30, b'\x00') + b'1999'
    return r + b'Comment'.ljust(28, b'\x00') + bytes([0, 5, 17])


def lyrics3(fields):
    body = b'LYRICSBEGIN' + b'IND00002' + b'11' + fields
    return body + b'%06d' % len(body) + b'LYRICS200'


def lyrics3_field(fid, value):
    return fid + b'%05d' % len(value) + value


def ape_item(key, value, flags=0):
    return le32(len(value)) + le32(flags) + key + b'\x00' + value


def apev2(items, header=True):
    body = b''.join(items)
    size = len(body) + 32
    footer = b'APETAGEX' + le32(2000) + le32(size) + le32(len(items)) + le32(0x80000000 if header else 0) + bytes(8)
    head = b'APETAGEX' + le32(2000) + le32(size) + le32(len(items)) + le32(0xA0000000) + bytes(8) if header else b''
    return head + body + footer


def ape_items_of(total, key):
    """Text items of about total bytes, a cover among them."""
    items = [ape_item(b'Title', b'Ape title'), ape_item(b'Artist', b'Ape artist'), ape_item(b'Track', b'2/9'),
             ape_item(b'Cover Art (Front)', b'cover.png\x00' + png(total // 3, key + '/cover'), 2),
             ape_item(b'replaygain_track_gain', b'-3.10 dB')]
    used = sum(len(i) for i in items)
    n = 0
    while used < total:
        item = ape_item(b'Comment%d' % n, text(min(700, max(1, total - used - 20))))
        items.append(item)
        used += len(item)
        n += 1
    return items


# ---------------------------------------------------------------------------------------------
# MP3: the ID3v2 tag in front of the audio, the tags at the end behind it

def mp3_frames(count):
    """The first frames of lame's VBR file: its Xing frame, then audio."""
    data = source('lame-v5.mp3')
    p = 0
    bitrates = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0]
    for _ in range(count):
        assert data[p] == 0xFF and data[p + 1] == 0xFB
        p += 144 * bitrates[data[p + 2] >> 4] * 1000 // 44100 + ((data[p + 2] >> 1) & 1)
    return data[:p]


def make_mp3():
    audio = mp3_frames(12)
    # A frame header cut by the edge: a long text frame up to it, then a picture frame whose
    # header begins four bytes in front of it.
    def across(n):
        frames = frame23(b'TIT2', utf16(b'Title across the edge')) + frame23(b'TPE1', latin1(b'Artist')) + \
            frame23(b'TXXX', latin1(b'LONG TEXT') + b'\x00' + text(n)) + \
            frame23(b'APIC', apic(b'image/png', png(2500, 'mp3-edge'))) + frame23(b'COMM', b'\x00eng\x00A comment')
        data = id3v2(3, frames, size=len(frames) + 10 + 300) + audio + id3v1(b'v1 title')
        return data, data.find(b'APIC')
    data = place(across, 4)
    cut_at(data, EDGE, 4, b'APIC')
    write('MP3', 'id3v23-frame-across-first-read.mp3', data)

    # Tag size such that the first audio frame's header is cut by the edge; the whole tag is
    # unsynchronised (version 2.3), with a picture full of 0xFF bytes.
    picture = png(12000, 'mp3-unsync')
    frames = frame23(b'TIT2', latin1(b'Unsynchronised')) + frame23(b'APIC', apic(b'image/png', picture))
    body = unsynchronise(frames)
    tag = b'ID3' + bytes([3, 0, 0x80]) + synchsafe(EDGE - 2 - 10) + body + bytes(EDGE - 2 - 10 - len(body))
    data = tag + audio
    cut_at(data, EDGE, 2, b'\xff\xfb')
    write('MP3', 'id3v23-unsynchronised-audio-across-first-read.mp3', data)

    # Version 2.4: a frame-unsynchronised picture larger than the first read, and a second tag
    # behind the first.
    picture = png(EDGE + 600, 'mp3-v24')
    frames = frame24(b'TIT2', b'\x03Title 2.4') + frame24(b'APIC', unsynchronise(apic(b'image/png', picture)), 0x0002) + \
        frame24(b'TPE1', b'\x03Artist 2.4')
    data = id3v2(4, frames, size=len(frames) + 10 + 64) + id3v2(4, frame24(b'TIT2', b'\x03Second tag'), size=200) + audio
    write('MP3', 'id3v24-picture-larger-than-first-read.mp3', data)

    # The tags at the end: an APEv2 tag (with its header) larger than the tail window, whose
    # header and first items lie in front of the window, a Lyrics3 block and an ID3v1 record.
    # The file is between 16 and 20 KiB, so the tail window begins inside the first block and
    # ends behind it.
    tail = apev2(ape_items_of(6000, 'mp3-ape')) + lyrics3(lyrics3_field(b'ETT', b'Lyrics title') +
                                                           lyrics3_field(b'LYR', b'[00:01]Hello\r\n[00:02]Hi')) + id3v1(b'v1')
    front = id3v2(3, frame23(b'TIT2', latin1(b'Front')), size=EDGE + 2000 - len(tail) - len(audio))
    data = front + audio + tail
    assert EDGE < len(data) < EDGE + TAIL_WINDOW
    assert data.find(b'APETAGEX') < len(data) - TAIL_WINDOW
    write('MP3', 'apev2-larger-than-tail-window.mp3', data)

    # An APEv2 tag without a header (its items are walked to confirm the footer, reading in front
    # of the window) and a Lyrics3 block whose "LYRICSBEGIN" stands in front of the window.
    lyrics = lyrics3(lyrics3_field(b'LYR', text(4500, b'[00:01]la la la\r\n')) + lyrics3_field(b'EAR', b'Artist'))
    data = audio + apev2(ape_items_of(5000, 'mp3-ape-noheader'), header=False) + lyrics + id3v1(b'v1')
    assert data.rfind(b'LYRICSBEGIN') < len(data) - TAIL_WINDOW
    write('MP3', 'apev2-without-header-lyrics3-across-tail-window.mp3', data)


# ---------------------------------------------------------------------------------------------
# FLAC

def flac_block(kind, body, last=False):
    return bytes([kind | (0x80 if last else 0)]) + struct.pack('>I', len(body))[1:] + body


def flac_picture(picture, kind=3, mime=b'image/png', description=b''):
    return (be32(kind) + be32(len(mime)) + mime + be32(len(description)) + description + be32(128) + be32(128) +
            be32(8) + be32(0) + be32(len(picture)) + picture)


def vorbis_comments(vendor, fields):
    return le32(len(vendor)) + vendor + le32(len(fields)) + b''.join(le32(len(f)) + f for f in fields)


def flac_parts():
    """STREAMINFO's block and the first frames of metaflac's file."""
    data = source('metaflac-tags.flac')
    p = 4
    stream_info = None
    while True:
        header = data[p]
        size = struct.unpack('>I', b'\x00' + data[p + 1:p + 4])[0]
        if header & 0x7F == 0:
            stream_info = data[p + 4:p + 4 + size]
        p += 4 + size
        if header & 0x80:
            break
    return stream_info, data[p:p + 1500]


def make_flac():
    stream_info, audio = flac_parts()
    base = b'fLaC' + flac_block(0, stream_info)
    # A front cover larger than the first read, first of the blocks, then the comments and a
    # back cover.
    data = base + flac_block(6, flac_picture(png(EDGE + 600, 'flac-picture'))) + \
        flac_block(4, vorbis_comments(b'seeds', [b'TITLE=Behind the picture', b'ARTIST=Artist'])) + \
        flac_block(6, flac_picture(png(600, 'flac-back'), kind=4)) + flac_block(1, bytes(64), last=True) + audio
    write('FLAC', 'picture-block-larger-than-first-read.flac', data)

    # A padding block, then a comment list of long fields, one of whose lengths is cut by the edge.
    fields = [b'TITLE=Comment across the edge'] + [b'COMMENT%d=' % i + text(997) for i in range(15)]
    lyrics = b'LYRICS=' + text(2000)

    def field_across(n):
        head = base + flac_block(1, bytes(n))
        data = head + flac_block(4, vorbis_comments(b'seeds', fields + [lyrics])) + \
            flac_block(6, flac_picture(png(900, 'flac-small')), last=True) + audio
        return data, len(head) + 4 + len(vorbis_comments(b'seeds', fields))
    data = place(field_across, 2)
    cut_at(data, EDGE, 2, le32(len(lyrics)) + lyrics)
    write('FLAC', 'comment-field-across-first-read.flac', data)

    # A leading ID3v2 tag that ends two bytes before the edge: "fLaC" is cut by it.
    tag = id3v2(3, frame23(b'TIT2', latin1(b'ID3v2 in front of FLAC')), size=EDGE - 2)
    data = tag + base + flac_block(4, vorbis_comments(b'seeds', [b'TITLE=Behind the tag'])) + \
        flac_block(1, bytes(32), last=True) + audio
    cut_at(data, EDGE, 2, b'fLaC')
    write('FLAC', 'id3v2-in-front-across-first-read.flac', data)


# ---------------------------------------------------------------------------------------------
# Ogg: pages, and the comment packets of Vorbis and Opus

_CRC_TABLE = []
for _i in range(256):
    _r = _i << 24
    for _ in range(8):
        _r = ((_r << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if _r & 0x80000000 else (_r << 1) & 0xFFFFFFFF
    _CRC_TABLE.append(_r)


def ogg_crc(data):
    crc = 0
    for b in data:
        crc = ((crc << 8) & 0xFFFFFFFF) ^ _CRC_TABLE[((crc >> 24) ^ b) & 0xFF]
    return crc


def ogg_page(kind, granule, serial, number, segments, data):
    header = b'OggS' + bytes([0, kind]) + struct.pack('<qIII', granule, serial, number, 0) + bytes([len(segments)])
    page = bytearray(header + bytes(segments) + data)
    page[22:26] = le32(ogg_crc(bytes(page)))
    return bytes(page)


def ogg_pages(data):
    """(kind, granule, serial, number, segments, data) of every page."""
    pages = []
    p = 0
    while p < len(data):
        assert data[p:p + 4] == b'OggS', p
        kind = data[p + 5]
        granule, serial, number = struct.unpack('<qII', data[p + 6:p + 22])
        count = data[p + 26]
        segments = list(data[p + 27:p + 27 + count])
        start = p + 27 + count
        pages.append((kind, granule, serial, number, segments, data[start:start + sum(segments)]))
        p = start + sum(segments)
    return pages


def ogg_packets(pages, count=None):
    """The first count packets of the pages (every packet without a count), and the index of the
    page behind the last one."""
    packets = []
    current = b''
    for index, (_, _, _, _, segments, data) in enumerate(pages):
        offset = 0
        for s in segments:
            current += data[offset:offset + s]
            offset += s
            if s < 255:
                packets.append(current)
                current = b''
                if len(packets) == count:
                    assert offset == len(data), 'a header packet shares its page with audio'
                    return packets, index + 1
    assert count is None, 'too few packets'
    return packets, len(pages)


def lace(packets, page_sizes, serial, first_number):
    """Pages that hold the packets one behind the other, each page taking the next number of
    lacing values from page_sizes (cycled); a packet may end and the next begin on a page."""
    values = []   # (lacing value, bytes)
    for packet in packets:
        p = 0
        while len(packet) - p >= 255:
            values.append((255, packet[p:p + 255]))
            p += 255
        values.append((len(packet) - p, packet[p:]))
    pages = []
    i = 0
    n = 0
    continued = False
    while i < len(values):
        take = page_sizes[n % len(page_sizes)]
        chunk = values[i:i + take]
        i += len(chunk)
        segments = [v for v, _ in chunk]
        ends_packet = segments[-1] < 255
        pages.append(ogg_page(1 if continued else 0, 0 if ends_packet else -1, serial, first_number + n, segments,
                              b''.join(b for _, b in chunk)))
        continued = not ends_packet
        n += 1
    return pages


def renumbered(pages, first_number):
    return [ogg_page(kind, granule, serial, first_number + i, segments, data)
            for i, (kind, granule, serial, _, segments, data) in enumerate(pages)]


def metadata_block_picture(picture):
    return b'METADATA_BLOCK_PICTURE=' + base64.b64encode(flac_picture(picture))


def make_ogg():
    pages = ogg_pages(source('oggenc.ogg'))
    serial = pages[0][2]
    (ident, comment, setup), behind = ogg_packets(pages, 3)
    # A comment packet of about 17 KB over pages of 1, 1, 2, 3, 5 and 8 lacing values: the setup
    # header begins on the comment's last page, and pages cross the edge.
    fields = [b'TITLE=Comment over many pages', b'ARTIST=Artist', b'DESCRIPTION=' + text(8000),
              metadata_block_picture(png(7000, 'ogg-picture'))]
    packet = b'\x03vorbis' + vorbis_comments(b'seeds', fields) + b'\x01'
    head = [ogg_page(2, 0, serial, 0, [len(ident)], ident)]
    header_pages = lace([packet, setup], [1, 1, 2, 3, 5, 8], serial, 1)
    audio = renumbered(pages[behind:], 1 + len(header_pages))
    data = b''.join(head + header_pages + audio)
    assert len(header_pages) > 20 and len(data) > EDGE
    write('Ogg', 'vorbis-comment-over-many-pages.ogg', data)

    # One last page larger than the last-page probe (the last 16 KiB hold no page start): the
    # first audio packets, then one of 16 KiB.
    audio_packets, _ = ogg_packets(pages[behind:])
    last_granule = pages[-1][1]
    big = []
    segments = []
    for p in audio_packets:
        lacing = [255] * (len(p) // 255) + [len(p) % 255]
        if len(segments) + len(lacing) > 150:
            break
        big.append(p)
        segments += lacing
    big.append(noise(EDGE + 1000, 'ogg-last'))
    segments += [255] * ((EDGE + 1000) // 255) + [(EDGE + 1000) % 255]
    assert len(segments) <= 255, len(segments)
    header_pages = renumbered(pages[:behind], 0)
    last = ogg_page(4, last_granule, serial, behind, segments, b''.join(big))
    data = b''.join(header_pages) + last
    assert len(last) > EDGE
    write('Ogg', 'vorbis-last-page-larger-than-probe.ogg', data)

    # Opus: the OpusTags packet over many pages across the edge, ending its last page.
    opus = ogg_pages(source('opusenc.opus'))
    serial = opus[0][2]
    (head_packet, tags), behind = ogg_packets(opus, 2)
    fields = [b'TITLE=Opus tags over many pages', b'ARTIST=Artist', b'R128_TRACK_GAIN=-256',
              b'COMMENT=' + text(8000), metadata_block_picture(png(6500, 'opus-picture'))]
    packet = b'OpusTags' + vorbis_comments(b'seeds', fields)
    tag_pages = lace([packet], [2, 1, 3, 8, 1, 5], serial, 1)
    data = b''.join([ogg_page(2, 0, serial, 0, [len(head_packet)], head_packet)] + tag_pages +
                    renumbered(opus[behind:], 1 + len(tag_pages)))
    assert len(data) > EDGE + 2000
    write('Ogg', 'opus-tags-over-many-pages.opus', data)

    # Bytes in front of the first page: the capture pattern is cut by the end of the first block
    # of the resynchronising search, which begins one byte behind the damaged header.
    data = junk(1 + FIND_FRESH - 2, 'opus-front') + source('opusenc.opus')
    cut_at(data, 1 + FIND_FRESH, 2, b'OggS')
    write('Ogg', 'opus-resync-across-search-block.opus', data)


# ---------------------------------------------------------------------------------------------
# M4A: atoms

CONTAINERS = {b'moov', b'trak', b'mdia', b'minf', b'stbl', b'udta', b'ilst', b'dinf', b'edts', b'tref'}


def atoms(data, start, end):
    """[type, payload or children, prefix] of the atoms between start and end."""
    out = []
    p = start
    while p + 8 <= end:
        size, kind = struct.unpack('>I4s', data[p:p + 8])
        body = data[p + 8:p + size]
        if kind in CONTAINERS:
            out.append([kind, atoms(data, p + 8, p + size), b''])
        elif kind == b'meta':
            out.append([kind, atoms(data, p + 12, p + size), body[:4]])
        else:
            out.append([kind, body, None])
        p += size
    return out


def build(tree):
    out = b''
    for kind, body, prefix in tree:
        content = prefix + build(body) if isinstance(body, list) else body
        out += be32(8 + len(content)) + kind + content
    return out


def find(tree, *path):
    for kind, body, prefix in tree:
        if kind == path[0]:
            return body if len(path) == 1 else find(body, *path[1:])
    raise KeyError(path)


def shift_chunk_offsets(tree, delta):
    for atom in tree:
        kind, body, _ = atom
        if isinstance(body, list):
            shift_chunk_offsets(body, delta)
        elif kind == b'stco':
            count = struct.unpack('>I', body[4:8])[0]
            offsets = struct.unpack('>%dI' % count, body[8:8 + 4 * count])
            atom[1] = body[:8] + b''.join(be32(o + delta) for o in offsets)


def item(kind, data_type, value):
    return [kind, [[b'data', be32(data_type) + be32(0) + value, None]], b'']


def m4a_with_moov(original, moov, before_mdat):
    """The file with the new moov (and before_mdat behind it) in front of the media, the chunk
    offsets moved with the media."""
    data = source(original)
    top = atoms(data, 0, len(data))
    mdat = len(build(top[:[a[0] for a in top].index(b'mdat')]))
    head = build([a for a in top if a[0] not in (b'moov', b'free', b'mdat')])
    delta = len(head) + len(build([[b'moov', moov, b'']])) + len(before_mdat) - mdat
    shift_chunk_offsets(moov, delta)
    return head + build([[b'moov', moov, b'']]) + before_mdat + data[mdat:]


def make_m4a():
    # moov in front of the media: the item list holds a cover that ends where the next item's
    # header is cut by the edge.
    def item_across(n):
        data = source('ffmpeg-aac-moov-first.m4a')
        moov = find(atoms(data, 0, len(data)), b'moov')
        ilst = find(moov, b'udta', b'meta', b'ilst')
        ilst.insert(1, item(b'covr', 14, png(14000 + n, 'm4a-cover')))
        ilst.insert(2, item(b'\xa9alb', 1, b'Album behind the cover'))
        data = m4a_with_moov('ffmpeg-aac-moov-first.m4a', moov, b'')
        return data, data.find(b'\xa9alb') - 4
    data = place(item_across, 4)
    assert data[EDGE:EDGE + 4] == b'\xa9alb'
    write('M4A', 'item-across-first-read.m4a', data)

    # moov behind the media (text chapters whose samples lie in front of it): a "free" atom
    # between them puts the moov header across the edge.
    data = source('ffmpeg-text-chapters.m4a')
    top = atoms(data, 0, len(data))
    moov_at = data.find(b'moov') - 4
    moov = find(top, b'moov')
    ilst = find(moov, b'udta', b'meta', b'ilst')
    ilst.append(item(b'\xa9lyr', 1, text(2000, b'la la la\n')))
    front = data[:moov_at]
    free = EDGE - 2 - len(front)
    data = front + be32(free) + b'free' + bytes(free - 8) + build([[b'moov', moov, b'']])
    cut_at(data, EDGE, 2, be32(len(build([[b'moov', moov, b'']]))))
    write('M4A', 'moov-behind-media-across-first-read.m4a', data)

    # A Nero chapter list of 120 chapters in front of the item list: udta is larger than the
    # first read and the items lie behind it.
    data = source('mutagen-items.m4a')
    top = atoms(data, 0, len(data))
    moov = find(top, b'moov')
    udta = find(moov, b'udta')
    entries = b''.join(be64(i * 10000000 * 5) + bytes([140]) + (b'Chapter %03d ' % i + text(140))[:140]
                       for i in range(120))
    udta.insert(0, [b'chpl', b'\x01' + bytes(3) + bytes(4) + bytes([120]) + entries, None])
    data = m4a_with_moov('mutagen-items.m4a', moov, build([[b'free', bytes(8), None]]))
    assert data.find(b'ilst') > EDGE
    write('M4A', 'udta-larger-than-first-read.m4a', data)


# ---------------------------------------------------------------------------------------------
# WMA: the Header Object

def guid(text_):
    return uuid.UUID(text_).bytes_le


ECD = guid('d2d0a440-e307-11d2-97f0-00a0c95ea850')
HEADER_EXTENSION = guid('5fbf03b5-a92e-11cf-8ee3-00c00c205365')
METADATA_LIBRARY = guid('44231c94-9498-49d1-a141-1d134e457054')
FILE_PROPERTIES = guid('8cabdca1-a947-11cf-8ee4-00c00c205365')


def wide(s):
    return s.encode('utf-16-le') + b'\x00\x00'


def asf_objects(data, start, end):
    out = []
    p = start
    while p + 24 <= end:
        size = struct.unpack('<Q', data[p + 16:p + 24])[0]
        out.append([data[p:p + 16], data[p + 24:p + size]])
        p += size
    return out


def asf_object(g, body):
    return g + le64(24 + len(body)) + body


def wma_with(objects, original):
    """The file with the header's objects replaced (the file size in File Properties updated)."""
    data = source(original)
    hsize = struct.unpack('<Q', data[16:24])[0]
    rest = data[hsize:]
    head = data[24:30]
    body = b''
    for g, content in objects:
        body += asf_object(g, content)
    header = data[:16] + le64(30 + len(body)) + le32(len(objects)) + head[4:] + body
    out = bytearray(header + rest)
    p = out.find(FILE_PROPERTIES)
    out[p + 40:p + 48] = le64(len(out))
    return bytes(out)


def descriptor(name, kind, value):
    n = wide(name)
    return le16(len(n)) + n + le16(kind) + le16(len(value)) + value


def wm_picture(picture, kind=3):
    return bytes([kind]) + le32(len(picture)) + wide('image/png') + wide('cover') + picture


def make_wma():
    data = source('ffmpeg.wma')
    hsize = struct.unpack('<Q', data[16:24])[0]
    objects = asf_objects(data, 30, hsize)
    index = next(i for i, (g, _) in enumerate(objects) if g == ECD)
    g, content = objects[index]
    count = struct.unpack('<H', content[:2])[0]
    # A picture descriptor that ends where the next descriptor's header is cut by the edge.
    def descriptor_across(n):
        changed = objects[:index] + [[ECD, le16(count + 2) + content[2:] +
                                      descriptor('WM/Picture', 1, wm_picture(png(15000 + n, 'wma-picture'))) +
                                      descriptor('WM/AlbumTitle', 0, wide('Album behind the picture'))]] + objects[index + 1:]
        data = wma_with(changed, 'ffmpeg.wma')
        return data, data.rfind(wide('WM/AlbumTitle')) - 2
    data = place(descriptor_across, 3)
    cut_at(data, EDGE, 3, le16(len(wide('WM/AlbumTitle'))) + wide('WM/AlbumTitle'))
    write('WMA', 'descriptor-across-first-read.wma', data)

    # A Metadata Library in the Header Extension with a lyrics record larger than the first read
    # and a picture record behind it.
    data = source('ffmpeg.wma')
    objects = asf_objects(data, 30, hsize)

    def record(name, kind, value):
        n = wide(name)
        return le16(0) + le16(0) + le16(len(n)) + le16(kind) + le32(len(value)) + n + value
    library = le16(3) + record('WM/Lyrics', 0, wide(text(EDGE // 2 + 200).decode())) + \
        record('WM/Picture', 1, wm_picture(png(1000, 'wma-library'))) + record('WM/Composer', 0, wide('Composer'))
    index = next(i for i, (g, _) in enumerate(objects) if g == HEADER_EXTENSION)
    ext = objects[index][1]
    inner = ext[22:] + asf_object(METADATA_LIBRARY, library)
    objects[index] = [HEADER_EXTENSION, ext[:18] + le32(len(inner)) + inner]
    data = wma_with(objects, 'ffmpeg.wma')
    assert struct.unpack('<Q', data[16:24])[0] > EDGE
    write('WMA', 'header-extension-larger-than-first-read.wma', data)


# ---------------------------------------------------------------------------------------------
# WAV and AIFF: chunks

def riff_chunk(kind, body):
    return kind + le32(len(body)) + body + (b'\x00' if len(body) & 1 else b'')


def info_list(items):
    return riff_chunk(b'LIST', b'INFO' + b''.join(riff_chunk(k, v) for k, v in items))


def wav_parts():
    data = source('sox-16bit.wav')
    assert data[12:16] == b'fmt ' and data[36:40] == b'data'
    return data[12:36], data[44:]


def make_wav():
    fmt, samples = wav_parts()
    tag = id3v2(3, frame23(b'TIT2', latin1(b'Wave title')) + frame23(b'TPE1', latin1(b'Artist')) +
                frame23(b'APIC', apic(b'image/png', png(1500, 'wav-id3'))))
    # Samples up to the edge, then an INFO list whose header is cut by it (with an odd-sized
    # sub-chunk and its pad), then an "ID3 " chunk.
    audio = (samples * (EDGE // len(samples) + 1))[:EDGE - 4 - 12 - len(fmt) - 8]
    body = b'WAVE' + fmt + riff_chunk(b'data', audio) + info_list([(b'INAM', b'Wave name\x00'), (b'IART', b'Artist'),
                                                                    (b'ICMT', text(3001)), (b'ISFT', b'seeds\x00')]) + \
        riff_chunk(b'ID3 ', tag)
    data = b'RIFF' + le32(len(body)) + body
    cut_at(data, EDGE, 4, b'LIST')
    write('WAV', 'list-across-first-read.wav', data)

    # An "ID3 " chunk larger than the first read in front of the samples (odd-sized, with its
    # pad), an INFO list behind them.
    tag = id3v2(3, frame23(b'TIT2', latin1(b'Wave title')) + frame23(b'APIC', apic(b'image/png', png(18000, 'wav-big'))),
                size=18101)
    body = b'WAVE' + fmt + riff_chunk(b'id3 ', tag) + riff_chunk(b'data', samples[:1000]) + \
        info_list([(b'INAM', b'Behind the tag')])
    data = b'RIFF' + le32(len(body)) + body
    write('WAV', 'id3-chunk-larger-than-first-read.wav', data)

    # A chunk header that is no header (damage), then bytes without a chunk name up to a "LIST"
    # cut by the end of the resync search's first block (the search begins at the damaged header).
    head = b'WAVE' + fmt + riff_chunk(b'data', samples[:1000])
    damaged = 8 + len(head)
    body = head + junk(FIND_FRESH - 2, 'wav-resync') + info_list([(b'INAM', b'Found again')]) + \
        riff_chunk(b'ID3 ', id3v2(3, frame23(b'TIT2', latin1(b'Resync'))))
    data = b'RIFF' + le32(len(body)) + body
    cut_at(data, damaged + FIND_FRESH, 2, b'LIST')
    write('WAV', 'resync-across-search-block.wav', data)


def aiff_chunk(kind, body):
    return kind + be32(len(body)) + body + (b'\x00' if len(body) & 1 else b'')


def aiff_parts():
    data = source('sox-sine.aiff')
    p = 12
    chunks = {}
    while p + 8 <= len(data):
        kind = data[p:p + 4]
        size = struct.unpack('>I', data[p + 4:p + 8])[0]
        chunks[kind] = data[p + 8:p + 8 + size]
        p += 8 + size + (size & 1)
    return chunks[b'COMM'], chunks[b'SSND']


def make_aiff():
    comm, ssnd = aiff_parts()
    samples = ssnd[8:]
    tag = id3v2(3, frame23(b'TIT2', latin1(b'AIFF title')) + frame23(b'TPE1', latin1(b'Artist')) +
                frame23(b'COMM', b'\x00eng\x00' + text(2500)))
    # Samples up to the edge, then the "ID3 " chunk's header cut by it.
    room = EDGE - 4 - 12 - (8 + len(comm)) - 8 - 8
    audio = (samples * (room // len(samples) + 1))[:room]
    body = b'AIFF' + aiff_chunk(b'COMM', comm) + aiff_chunk(b'SSND', ssnd[:8] + audio) + aiff_chunk(b'ID3 ', tag)
    data = b'FORM' + be32(len(body)) + body
    cut_at(data, EDGE, 4, b'ID3 ')
    write('AIFF', 'id3-chunk-across-first-read.aiff', data)

    # An "ID3 " chunk larger than the first read in front of the samples.
    tag = id3v2(3, frame23(b'TIT2', latin1(b'AIFF title')) + frame23(b'APIC', apic(b'image/png', png(18000, 'aiff-big'))),
                size=18101)
    body = b'AIFF' + aiff_chunk(b'COMM', comm) + aiff_chunk(b'ID3 ', tag) + aiff_chunk(b'SSND', ssnd[:1008])
    data = b'FORM' + be32(len(body)) + body
    write('AIFF', 'id3-chunk-larger-than-first-read.aiff', data)


# ---------------------------------------------------------------------------------------------
# Monkey's Audio and WavPack: APEv2 tags at the end

def new_monkey():
    descriptor_ = (b'MAC ' + le16(3990) + le16(0) + le32(52) + le32(24) + bytes(20)).ljust(52, b'\x00')
    return descriptor_ + le16(2000) + le16(0) + le32(73728) + le32(1000) + le32(12) + le16(16) + le16(2) + \
        le32(44100) + noise(2000, 'monkey')


def old_monkey():
    return b'MAC ' + le16(3970) + le16(2000) + le16(0) + le16(2) + le32(44100) + le32(0) + le32(0) + le32(10) + \
        le32(4000) + noise(2000, 'old-monkey')


def make_ape():
    data = new_monkey() + apev2(ape_items_of(7000, 'ape-big')) + id3v1(b'v1')
    assert data.find(b'APETAGEX') < len(data) - TAIL_WINDOW
    write('APE', 'apev2-larger-than-tail-window.ape', data)
    data = id3v2(3, frame23(b'TIT2', latin1(b'Front')), size=600) + old_monkey() + \
        apev2(ape_items_of(6000, 'ape-noheader'), header=False) + \
        lyrics3(lyrics3_field(b'LYR', text(3000, b'[00:01]la\r\n'))) + id3v1(b'v1')
    write('APE', 'apev2-without-header-across-tail-window.ape', data)


def wavpack_checksum(block):
    """The block with its checksum sub-block (the last one, of four bytes) computed again: the
    16-bit words from the block's start up to that sub-block, each step the sum times 3 plus the
    word."""
    assert block[-6:-4] == b'\x2f\x02'
    csum = 0xFFFFFFFF
    for i in range(0, len(block) - 6, 2):
        csum = (csum * 3 + block[i] + (block[i + 1] << 8)) & 0xFFFFFFFF
    return block[:-4] + le32(csum)


def make_wavpack():
    original = source('wavpack-lossless.wv')
    tag_at = original.find(b'APETAGEX')
    blocks = original[:tag_at]
    # The block search reads 4,091 new bytes a block: "wvpk" cut by the end of the first one,
    # behind an ID3v2 tag.
    tag = id3v2(3, frame23(b'TIT2', latin1(b'In front of WavPack')), size=300)
    data = tag + junk(FIND_FRESH - 2, 'wv-search') + blocks + apev2(ape_items_of(2000, 'wv-small'))
    cut_at(data, len(tag) + FIND_FRESH, 2, b'wvpk')
    write('WavPack', 'block-across-search-block.wv', data)

    # The first block's RIFF header sub-block holds an INFO list that takes it across the edge,
    # and an APEv2 tag larger than the tail window ends the file.
    at = 32
    while blocks[at] & 0x3F != 0x21:
        at += 2 + 2 * blocks[at + 1]
    assert blocks[at:at + 2] == b'\x21\x16'
    riff = blocks[at + 2:at + 2 + 44]
    assert riff[:4] == b'RIFF' and riff[36:40] == b'data'
    extra = info_list([(b'INAM', b'WavPack name'), (b'ICMT', text(EDGE))])
    riff = riff[:4] + le32(struct.unpack('<I', riff[4:8])[0] + len(extra)) + riff[8:36] + extra + riff[36:]
    words = (len(riff) + 1) // 2
    sub = bytes([0x21 | 0x80 | (0x40 if len(riff) & 1 else 0)]) + bytes([words & 0xFF, (words >> 8) & 0xFF, words >> 16]) + \
        riff + (b'\x00' if len(riff) & 1 else b'')
    first_size = struct.unpack('<I', blocks[4:8])[0]
    first = blocks[:4] + le32(first_size - (2 + 44) + len(sub)) + blocks[8:at] + sub + blocks[at + 2 + 44:8 + first_size]
    first = wavpack_checksum(first)
    data = first + blocks[8 + first_size:] + apev2(ape_items_of(TAIL_WINDOW + 500, 'wv-big')) + id3v1(b'v1')
    assert data.find(b'ICMT') < EDGE < data.find(b'data', 100)
    write('WavPack', 'riff-header-across-first-read.wv', data)


make_mp3()
make_flac()
make_ogg()
make_m4a()
make_wma()
make_wav()
make_aiff()
make_ape()
make_wavpack()
for folder, name, size in written:
    print('%-8s %-55s %7d' % (folder, name, size))
print('%d seeds, %d bytes' % (len(written), sum(s for _, _, s in written)))
