# make-xml-seeds.py: writes the seeds of the XML and binary XML fuzz targets that reach the
# readers' buffer edges into XML/ and BinaryXML/ beside this script (run by hand, with Debian's
# python3; the same bytes on every run). The fuzzer only mutates its seeds, and small documents
# never reach the end of a buffer.
#
# The text reader takes 8,192 bytes from a memory stream at first, so its first buffer ends at
# byte 8,192 of the file: each text seed puts one construct across that byte (a run longer than
# the buffer, a reference, a line end, "]]>", a character of several bytes, a tag larger than the
# buffer). The binary reader reads ahead 65,536 bytes, so the binary seeds put a value, a number
# and a length across byte 65,536, with the name table behind it.
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
EDGE = 8192
BINARY_EDGE = 65536


def write(folder, name, data):
    path = os.path.join(HERE, folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), 'wb') as f:
        f.write(data)


def across(head, fill, piece, tail, split, edge=EDGE):
    """head + fill repeated + piece + tail, with the first split bytes of piece before the edge."""
    before = edge - split - len(head)
    assert before >= 0, 'head too long'
    filler = (fill * (before // len(fill) + 1))[:before]
    data = head + filler + piece + tail
    assert data[edge - split:edge - split + len(piece)] == piece
    return data


def text(n):
    """n bytes of plain text: words, blanks and line ends."""
    words = b'lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor\n'
    return (words * (n // len(words) + 1))[:n]


# ---------------------------------------------------------------------------------------------
# Text XML

xml = {}
# Text longer than the buffer, reported with its first piece and completed by GetText.
xml['edge-text-long.xml'] = b'<r>' + text(20000) + b'</r>'
# References across the edge in text.
for split, ref in ((1, b'&amp;'), (3, b'&amp;'), (4, b'&#x1F600;'), (2, b'&#65;'), (2, b'&nbsp;')):
    name = 'edge-ref-%s-%d.xml' % (ref.strip(b'&#;').decode(), split)
    xml[name] = across(b'<r>', b'x', ref, b'y</r>', split)
# One construct each, cut by the edge after the given number of its bytes: file, the text before,
# the filler up to the construct, the construct, the text behind, the bytes before the edge.
ACROSS = [
    # References in a long attribute value (its slow path).
    ('edge-ref-attribute.xml', b'<r a="', b'v', b'&quot;', b'w" b="1"/>', 2),
    # Line ends: in text, between attributes, in a value, in a comment, in a literal of the
    # document type.
    ('edge-crlf-text.xml', b'<r>', b'x', b'\r\n', b'y</r>', 1),
    ('edge-crlf-tag.xml', b'<r a="1"', b' ', b'\r\n', b'b="2"/>', 1),
    ('edge-crlf-value.xml', b'<r a="', b'v', b'\r\n', b'w"/>', 1),
    ('edge-crlf-comment.xml', b'<r><!--', b'c', b'\r\n', b'--></r>', 1),
    ('edge-crlf-doctype.xml', b'<!DOCTYPE r [<!ENTITY e "', b'v', b'\r\n', b'w">]>\r\n<r>&e;</r>', 1),
    # "]]>" ending a CDATA section, refused in text; "]]" alone in text.
    ('edge-cdata-end-1.xml', b'<r><![CDATA[', b'd', b']]>', b'</r>', 1),
    ('edge-cdata-end-2.xml', b'<r><![CDATA[', b'd', b']]>', b'</r>', 2),
    ('edge-brackets-text.xml', b'<r>', b'x', b']]>', b'</r>', 2),
    ('edge-brackets-kept.xml', b'<r>', b'x', b']]x', b'</r>', 2),
    # Ends of comments and processing instructions.
    ('edge-comment-end.xml', b'<r><!--', b'c', b'-->', b'</r>', 1),
    ('edge-pi-end.xml', b'<r><?pi ', b'p', b'?>', b'</r>', 1),
]
for name, head, fill, piece, tail, split in ACROSS:
    xml[name] = across(head, fill, piece, tail, split)
# Characters of two, three and four bytes cut by the edge (a pair of UTF-16 units for four).
for split in (1, 2, 3):
    xml['edge-utf8-4byte-%d.xml' % split] = across(b'<r>', b'x', '\U0001F600'.encode('utf-8'), b'</r>', split)
xml['edge-utf8-3byte.xml'] = across(b'<r a="', b'v', '\u20ac'.encode('utf-8'), b'"/>', 2)
xml['edge-utf8-2byte-name.xml'] = across(b'<r><', b'n', '\u00e9'.encode('utf-8'), b'/></r>', 1)
# UTF-16 with its mark: a surrogate pair and a CR LF cut between their units.
for name, piece in (('pair', '\U0001F600'), ('crlf', '\r\n')):
    xml['edge-utf16-%s.xml' % name] = across('\ufeff<r>'.encode('utf-16-le'), 'x'.encode('utf-16-le'),
                                             piece.encode('utf-16-le'), 'y</r>'.encode('utf-16-le'), 2)
# Code pages: a long text of single bytes, and a double-byte character of Shift-JIS cut by the edge.
xml['edge-cp1251.xml'] = across(b'<?xml version="1.0" encoding="windows-1251"?><r>', b'\xcf\xf0\xe8 ', b'\xe2\xe5\xf2',
                                b'</r>', 1)
xml['edge-shiftjis.xml'] = across(b'<?xml version="1.0" encoding="shift_jis"?><r>', b'x', b'\x82\xa0', b'</r>', 1)
# White space runs longer than 4,096 characters, inside the first buffer and across its edge,
# in content, kept by xml:space and at the root level.
xml['edge-space-inside.xml'] = b'<r><a/>' + b' \t\r\n' * 1500 + b'<b/></r>'
xml['edge-space-across.xml'] = across(b'<r><p>', b'x', b'</p>' + b' \t\r\n' * 1500, b'<b/></r>', 3)
xml['edge-space-preserve.xml'] = across(b'<r xml:space="preserve"><p>', b'x', b'</p>' + b' \n' * 3000,
                                        b'<b/></r>', 3)
xml['edge-space-root.xml'] = across(b'<r/>', b' ', b'\r\n', b' ' * 100 + b'<!--end-->', 1)
# Tags larger than the buffer: many attributes, a long name, a long value.
attributes = b''.join(b' a%d="%d"' % (i, i) for i in range(900))
xml['edge-tag-attributes.xml'] = b'<r' + attributes + b'>t</r>'
xml['edge-tag-name.xml'] = b'<r><n' + b'n' * 10000 + b' a="1">t</n' + b'n' * 10000 + b'></r>'
xml['edge-tag-value.xml'] = b'<r a="' + text(12000).replace(b'\n', b' ') + b'" b="2"/>'
# A document type longer than the buffer, a literal, a comment and an instruction inside it.
subset = b''.join(b'<!ENTITY e%d "value %d"><!-- c%d --><?p %d?>\n' % (i, i, i, i) for i in range(300))
xml['edge-doctype-long.xml'] = b'<!DOCTYPE r [' + subset + b']><r/>'

for name, data in xml.items():
    write('XML', name, data)

# ---------------------------------------------------------------------------------------------
# Binary XML


def uint(value):
    """An unsigned LEB128 number."""
    out = bytearray()
    while value >= 0x80:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def units(s):
    return s.encode('utf-16-le')


def sxml_node(name, value=None, attributes=(), children=None):
    flags = (2 if children else 0) | (1 if attributes else 0) | (4 if value else 0)
    out = uint(name) + bytes([flags])
    if value:
        out += uint(len(value)) + units(value)
    if attributes:
        out += uint(len(attributes))
        for n, v in attributes:
            out += uint(n) + uint(len(v)) + units(v)
    if children:
        out += uint(len(children)) + b''.join(children)
    return out


def sxml(nodes, names):
    body = uint(len(nodes)) + b''.join(nodes)
    table = uint(len(names)) + b''.join(uint(len(n)) + n for n in names)
    return b'SXML' + struct.pack('<q', len(body)) + body + table


# 200 names, so that indexes and the table's count take two bytes.
names = [b'n%d' % i for i in range(200)]


def sxml_edge(kind):
    """A root with two children: the first one's value fills the bytes up to the edge, so that the
    second one's name index or its value length (two bytes each) is cut by it. The name table lies
    behind the edge."""
    head = 4 + 8 + 1 + 1 + 1 + 1  # magic, length, root count, root name, flags, child count
    if kind == 'name':
        last = sxml_node(150, 'w' * 300, [(199, 'x' * 300)])
        start = BINARY_EDGE - 1
    else:
        last = sxml_node(3, 'w' * 200, [(150, 'y' * 130)])
        start = BINARY_EDGE - 3
    room = start - head
    if room % 2:
        filler = sxml_node(1, 'v' * ((room - 5) // 2))
    else:
        filler = sxml_node(1, 'v' * ((room - 28) // 2), [(2, 'a' * 10)])
    assert len(filler) == room
    root = uint(0) + bytes([2]) + uint(2) + filler + last
    return sxml([root], names)


for kind in ('name', 'length'):
    write('BinaryXML', 'edge-%s.sxml' % kind, sxml_edge(kind))

# The older form: signed 32-bit counts and lengths, names written out. The first value fills the
# bytes up to the edge, which cuts the second one's length in two.


def bxml_node(name, value=None, attributes=(), children=None):
    flags = (2 if children else 0) | (1 if attributes else 0) | (4 if value else 0)
    out = struct.pack('<H', len(name)) + name + bytes([flags])
    if value:
        out += struct.pack('<i', len(value)) + units(value)
    if attributes:
        out += struct.pack('<i', len(attributes))
        for n, v in attributes:
            out += struct.pack('<H', len(n)) + n + struct.pack('<H', len(v)) + units(v)
    if children:
        out += struct.pack('<i', len(children)) + b''.join(children)
    return out


# 16 bytes before the first child, 8 of it before its value; the second's length follows its
# name and flags.
first = bxml_node(b'a', 'v' * ((BINARY_EDGE - 2 - 16 - 8 - 4) // 2))
second = bxml_node(b'b', 'w' * 200, [(b'x', 'y' * 300)])
data = b'BXML' + struct.pack('<i', 1) + bxml_node(b'r', children=[first, second])
assert data[BINARY_EDGE - 2:BINARY_EDGE + 2] == struct.pack('<i', 200)
write('BinaryXML', 'edge-value.bxml', data)
