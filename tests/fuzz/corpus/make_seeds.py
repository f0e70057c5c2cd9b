#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets uef, csw, disc_image and
dfs_catalogue (small files built here from the formats' layouts). Run from
this folder."""
import gzip, os, struct, zlib

def chunk(cid, payload):
    return struct.pack('<HI', cid, len(payload)) + payload

HEADER = b'UEF File!\0' + bytes([10, 0])
block = b'*GAME\0' + bytes(17) + b'\x12\x34' + bytes(range(32)) + b'\x56\x78'
chunks = (chunk(0x0000, b'seed\0') + chunk(0x0005, b'\x02') + chunk(0x0117, struct.pack('<H', 1200))
          + chunk(0x0111, struct.pack('<HH', 4, 1200)) + chunk(0x0100, block)
          + chunk(0x0112, struct.pack('<H', 600)) + chunk(0x0110, struct.pack('<H', 400))
          + chunk(0x0100, block))
odd = (chunk(0x0104, bytes([7, ord('E'), 0xFF]) + b'\x41\x42') + chunk(0x0102, bytes([3, 0xF0, 0x0F]))
       + chunk(0x0114, bytes([9, 0, 0, ord('P'), ord('W'), 0x81, 0x80]))
       + chunk(0x0113, struct.pack('<f', 1250.0)) + chunk(0x0116, struct.pack('<f', 0.5))
       + chunk(0x0117, struct.pack('<H', 300)) + chunk(0x0100, b'\x2a\x00'))
seeds = {
    'uef/plain.uef': HEADER + chunks,
    'uef/gzip.uef': gzip.compress(HEADER + chunks, mtime=0),
    'uef/formats.uef': HEADER + odd,
    'uef/chunks_only': odd,
}

def catalogue(title, boot, sectors, files):
    s0, s1 = bytearray(256), bytearray(256)
    t = title.ljust(12).encode()
    s0[0:8], s1[0:4] = t[:8], t[8:12]
    s1[4], s1[5] = 0x01, len(files) * 8
    s1[6], s1[7] = boot << 4 | (sectors >> 8 & 3), sectors & 0xFF
    for i, (name, load, exe, length, start) in enumerate(files):
        s0[8 + 8 * i:16 + 8 * i] = name.ljust(7).encode() + b'$'
        s1[8 + 8 * i:16 + 8 * i] = struct.pack('<HHH', load & 0xFFFF, exe & 0xFFFF, length & 0xFFFF) + bytes([
            (exe >> 16 & 3) << 6 | (length >> 16 & 3) << 4 | (load >> 16 & 3) << 2 | (start >> 8 & 3), start & 0xFF])
    return bytes(s0 + s1)

cat = catalogue('SEED', 3, 800, [('!BOOT', 0xFF1900, 0xFF8023, 300, 0x105), ('DATA', 0x3000, 0x3000, 256, 2)])
# disc_image input: flags (bit 7 .dsd, bit 6 unknown, bit 5 second copy at the half of a side-sequential
# file, bit 4 of 80 tracks a side, bit 1 side, bit 0 odd size), size / 8 (2 bytes), data.
seeds.update({
    'disc_image/dsd_80_tracks': bytes([0x80, 0xC8, 0x00]) + cat,    # 409600 bytes
    'disc_image/dsd_too_long': bytes([0x81, 0xC8, 0x00]) + cat,     # 409601 bytes
    'disc_image/ssd_40_tracks': bytes([0x02, 0x32, 0x00]) + catalogue('FORTY', 0, 400, [('A', 0, 0, 1, 2)]),
    'disc_image/ssd_short': bytes([0x00, 0x00, 0x40]) + cat,        # 512 bytes
    'disc_image/dsd_side_sequential': bytes([0xA0, 0x64, 0x00]) + catalogue('SEQ', 0, 400, [('A', 0, 0, 1, 2)]),
})

# CSW recordings at 44,100 Hz: carrier, a dummy byte, a short block at 1200 baud.
def pulses_of(block, baud=1200):
    out, at = [], 0.0
    def pulse(seconds):
        nonlocal at
        end = at + seconds * 44100
        out.append(max(1, round(end) - round(at)))
        at = end
    def bit(one):
        for _ in range((4 if one else 2) * 1200 // baud):
            pulse(1 / 4800 if one else 1 / 2400)
    def byte(v):
        bit(0)
        for i in range(8):
            bit(v >> i & 1)
        bit(1)
    for _ in range(240):
        pulse(1 / 4800)
    byte(0xAA)
    for _ in range(240):
        pulse(1 / 4800)
    for v in block:
        byte(v)
    pulse(0.01)
    return out

def rle(pulses):
    return b''.join(bytes([p]) if p < 256 else b'\0' + struct.pack('<I', p) for p in pulses)

def csw2(pulses, compression):
    data = rle(pulses)
    if compression == 2:
        data = zlib.compress(data, 9)
    return (b'Compressed Square Wave\x1a' + bytes([2, 0]) + struct.pack('<II', 44100, len(pulses))
            + bytes([compression, 0, 0]) + b'seed'.ljust(16, b'\0') + data)

short = b'*A\0' + bytes(17) + b'\x12\x34' + bytes(range(8)) + b'\x56\x78'
seeds.update({
    'csw/rle.csw': csw2(pulses_of(short), 1),
    'csw/zrle.csw': csw2(pulses_of(short), 2),
    'csw/v1.csw': b'Compressed Square Wave\x1a' + bytes([1, 1]) + struct.pack('<H', 44100) + bytes([1, 0, 0, 0, 0])
                  + rle(pulses_of(short, 300)),
})
# dfs_catalogue input: flags (bit 0 .dsd, bit 1 80 tracks, bit 2 side), then the side's first sectors.
seeds.update({
    'dfs_catalogue/two_files': bytes([0x02]) + catalogue('SEED', 3, 800, [('!BOOT', 0xFF1900, 0xFF8023, 300, 5),
                                                                          ('DATA', 0x3000, 0x3000, 256, 2)])
                               + bytes(range(256)) * 3,
    'dfs_catalogue/dsd_side_1': bytes([0x05]) + catalogue('', 0, 400, [('A', 0, 0, 0, 2)]),
    'dfs_catalogue/full': bytes([0x02]) + catalogue('FULL', 0, 800, [('F%d' % i, 0, 0, 1, 32 - i) for i in range(31)]),
})
for path, data in seeds.items():
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)
