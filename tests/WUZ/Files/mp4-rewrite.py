# Rewrites boxes of an MP4 file made by ffmpeg into forms that other writers use, fixing the sizes
# of every box around the change (used by make-m4a-files.sh; "moov" must stand behind "mdat", so
# no chunk offset moves):
#   mp4-rewrite.py co64 IN OUT        every "stco" becomes a "co64" with the same 64-bit offsets
#   mp4-rewrite.py short-esds IN OUT  every descriptor length in "esds" takes one byte (< 128)
import struct, sys

CONTAINERS = {b'moov', b'trak', b'mdia', b'minf', b'stbl', b'udta', b'dinf', b'edts'}


def parse(data, start, end):
    """The boxes in data[start:end] as [kind, header, payload or children]."""
    boxes, at = [], start
    while at + 8 <= end:
        size, kind = struct.unpack('>I4s', data[at:at + 8])
        assert size >= 8 and at + size <= end, (kind, size)
        if kind in CONTAINERS:
            boxes.append([kind, parse(data, at + 8, at + size)])
        elif kind == b'stsd':
            # Version, flags and count, then the sample entries; an audio entry holds 28 bytes of
            # its own before its child boxes.
            entries = []
            for entry in parse(data, at + 16, at + size):
                body = entry[1]
                if entry[0] == b'mp4a':
                    entry = [b'mp4a', (body[:28], parse(body, 28, len(body)))]
                entries.append(entry)
            boxes.append([kind, (data[at + 8:at + 16], entries)])
        else:
            boxes.append([kind, data[at + 8:at + size]])
        at += size
    return boxes


def render(boxes):
    out = b''
    for kind, body in boxes:
        if kind in CONTAINERS:
            payload = render(body)
        elif kind == b'stsd':
            head, entries = body
            payload = head + render([[k, render_entry(k, b)] for k, b in entries])
        else:
            payload = body
        out += struct.pack('>I4s', 8 + len(payload), kind) + payload
    return out


def render_entry(kind, body):
    return body[0] + render(body[1]) if kind == b'mp4a' else body


def walk(boxes, visit):
    for box in boxes:
        visit(box)
        if box[0] in CONTAINERS:
            walk(box[1], visit)
        elif box[0] == b'stsd':
            for entry in box[1][1]:
                if entry[0] == b'mp4a':
                    walk(entry[1][1], visit)


def to_co64(box):
    if box[0] == b'stco':
        head, count = box[1][:4], struct.unpack('>I', box[1][4:8])[0]
        offsets = struct.unpack('>%dI' % count, box[1][8:8 + 4 * count])
        box[0], box[1] = b'co64', head + struct.pack('>I', count) + b''.join(struct.pack('>Q', o) for o in offsets)


def descriptors(data):
    """Re-encodes an MPEG-4 descriptor list with one-byte lengths."""
    out, at = b'', 0
    while at < len(data):
        tag, at, length = data[at], at + 1, 0
        while True:
            b, at = data[at], at + 1
            length = length << 7 | (b & 0x7F)
            if not b & 0x80:
                break
        body, at = data[at:at + length], at + length
        if tag == 3:
            # Stream id and flags (no optional fields here), then the nested descriptors.
            assert body[2] == 0, body[2]
            body = body[:3] + descriptors(body[3:])
        elif tag == 4:
            body = body[:13] + descriptors(body[13:])
        assert len(body) < 128
        out += bytes([tag, len(body)]) + body
    return out


def short_esds(box):
    if box[0] == b'esds':
        box[1] = box[1][:4] + descriptors(box[1][4:])


mode, source, target = sys.argv[1:4]
data = open(source, 'rb').read()
top = parse(data, 0, len(data))
kinds = [box[0] for box in top]
assert kinds.index(b'moov') > kinds.index(b'mdat'), kinds
moov = top[kinds.index(b'moov')]
before = render([moov])
walk([moov], to_co64 if mode == 'co64' else short_esds)
changed = render(top)
assert render([moov]) != before
# Everything in front of "moov" (the media data) stays where it was.
at = data.index(before)
assert changed[:at] == data[:at]
open(target, 'wb').write(changed)
