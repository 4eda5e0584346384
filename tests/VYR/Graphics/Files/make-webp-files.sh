#!/usr/bin/env bash
# Makes the WebP files of this folder with Debian's cwebp, and the pixels they must decode to
# with Debian's dwebp (run by hand, not by CI; the results are committed). The source pictures
# are generated, so every run encodes the same pixels: 64 x 48, colour ramps with a little
# noise, once opaque and once with alpha from 40 to 255 (no fully transparent pixel, whose
# colour the encoders may drop). Needs cwebp, dwebp and python3.
#   lossless.webp, lossless-alpha.webp  cwebp -lossless (with -exact)
#   lossy.webp, lossy-alpha.webp        cwebp -q 80 (the alpha plane stays lossless)
#   <name>.png                          dwebp's decoding of <name>.webp: the expected pixels
#   damaged.webp                        lossless-alpha.webp cut after half its bytes
#   huge.webp                           lossless.webp whose header claims 16384 x 16384
#   true-huge.webp                      a lossless picture of one colour that truly has 16384 x
#                                       16384 pixels (cwebp stops at 16383): written bit by bit,
#                                       every prefix code of one symbol, so a pixel takes no bits;
#                                       dwebp decodes it to 1 GiB of pixels
set -euo pipefail
cd "$(dirname "$0")"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
PY=/usr/bin/python3

"$PY" - "$TMP" <<'PYEOF'
import struct, sys, zlib
W, H = 64, 48
def png(path, alpha):
    seed, raw = 12345, b''
    for y in range(H):
        raw += b'\x00'
        for x in range(W):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            noise = (seed >> 16) % 24
            r = (x * 255) // (W - 1)
            g = (y * 255) // (H - 1)
            b = (((x + y) * 4) + noise) % 256
            a = 40 + ((x * 3 + y * 5 + noise) % 216) if alpha else 255
            raw += bytes([r, g, b, a])
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    open(path, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 8, 6, 0, 0, 0))
                           + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))
png(sys.argv[1] + '/opaque.png', False)
png(sys.argv[1] + '/alpha.png', True)
PYEOF

cwebp -quiet -lossless -exact "$TMP/opaque.png" -o lossless.webp
cwebp -quiet -lossless -exact "$TMP/alpha.png" -o lossless-alpha.webp
cwebp -quiet -q 80 "$TMP/opaque.png" -o lossy.webp
cwebp -quiet -q 80 "$TMP/alpha.png" -o lossy-alpha.webp
for name in lossless lossless-alpha lossy lossy-alpha; do
  dwebp -quiet "$name.webp" -o "$name.png"
done

"$PY" - <<'PYEOF'
import struct
data = open('lossless-alpha.webp', 'rb').read()
open('damaged.webp', 'wb').write(data[:len(data) // 2])
# The lossless header: signature 0x2F, then width - 1 and height - 1 in 14 bits each.
data = bytearray(open('lossless.webp', 'rb').read())
assert data[12:16] == b'VP8L' and data[20] == 0x2F
bits = struct.unpack('<I', data[21:25])[0]
bits = (bits & ~((1 << 28) - 1)) | 16383 | (16383 << 14)
data[21:25] = struct.pack('<I', bits)
open('huge.webp', 'wb').write(data)
PYEOF

"$PY" - <<'PYEOF'
import struct
bits = []
def put(value, count):
    bits.extend((value >> i) & 1 for i in range(count))
put(16383, 14); put(16383, 14); put(0, 1); put(0, 3)  # width - 1, height - 1, no alpha, version 0
put(0, 1); put(0, 1); put(0, 1)  # no transform, no colour cache, no meta prefix codes
for symbol in (40, 200, 90, 255):  # green, red, blue, alpha: simple codes of one 8-bit symbol
    put(1, 1); put(0, 1); put(1, 1); put(symbol, 8)
put(1, 1); put(0, 1); put(0, 1); put(0, 1)  # distance: the one 1-bit symbol 0
data = bytearray(b'\x2f')
for i in range(0, len(bits), 8):
    data.append(sum(bit << j for j, bit in enumerate(bits[i:i + 8])))
if len(data) % 2:
    data.append(0)
chunk = b'VP8L' + struct.pack('<I', len(data)) + bytes(data)
open('true-huge.webp', 'wb').write(b'RIFF' + struct.pack('<I', 4 + len(chunk)) + b'WEBP' + chunk)
PYEOF
