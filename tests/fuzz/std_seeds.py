#!/usr/bin/env python3
"""Seeds for fuzz_std_decode of the formats that tests/data has no file of
(GIF, icon, Dr. Halo CUT, Alias RLA, binary EPS, Photo-CD), made from the
test pictures: the grey samples of other-formats/hopper_8bit.pgm, the PNG
png/basn6a08.png and the TIFF tiff/miniswhite-1c-1b.tiff.
    std_seeds.py DATA OUT"""
import struct
import sys


def pgm(path):
    """Width, height and samples of a binary 8-bit PGM."""
    data = open(path, "rb").read()
    tokens, pos = [], 2
    while len(tokens) < 3:
        while data[pos] in b" \t\r\n":
            pos += 1
        start = pos
        while data[pos] not in b" \t\r\n":
            pos += 1
        tokens.append(int(data[start:pos]))
    width, height, _ = tokens
    return width, height, data[pos + 1:pos + 1 + width * height]


def crop(picture, width, height, left=0, top=0):
    full_width, _, samples = picture
    return b"".join(samples[(top + y) * full_width + left:(top + y) * full_width + left + width]
                    for y in range(height))


def gif_lzw(indices):
    """LZW data of 8-bit indices in 9-bit codes: a clear code every 250
    codes keeps the table from growing to 10 bits."""
    clear, end = 256, 257
    codes = []
    for i, value in enumerate(indices):
        if i % 250 == 0:
            codes.append(clear)
        codes.append(value)
    codes.append(end)
    bits, count, out = 0, 0, bytearray()
    for code in codes:
        bits |= code << count
        count += 9
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits & 0xFF)
    blocks = bytearray([8])
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]
        blocks += bytes([len(chunk)]) + chunk
    return bytes(blocks + b"\0")


def gif(picture):
    """Two frames on a 48 x 32 screen with a grey palette; the second, with
    a transparent index and disposal to background, covers part of it."""
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", 48, 32, 0xF7, 0, 0))
    out += b"".join(bytes([v, v, v]) for v in range(256))
    out += b"!\xFF\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    out += b"!\xF9\x04\x00\x0a\x00\x00\x00"
    out += b"," + struct.pack("<HHHHB", 0, 0, 48, 32, 0) + gif_lzw(crop(picture, 48, 32, 40, 40))
    out += b"!\xF9\x04\x09\x0a\x00\x00\x00"
    out += b"," + struct.pack("<HHHHB", 8, 8, 16, 16, 0) + gif_lzw(crop(picture, 16, 16, 60, 60))
    return bytes(out + b";")


def icon(png, picture):
    """A 32 x 32 PNG image and a 4 x 4 32-bit bitmap image with its mask."""
    grey = crop(picture, 4, 4, 64, 64)
    dib = struct.pack("<IiiHHIIiiII", 40, 4, 8, 1, 32, 0, 0, 0, 0, 0, 0)
    dib += b"".join(bytes([v, v, v, 255]) for row in range(3, -1, -1) for v in grey[row * 4:row * 4 + 4])
    dib += b"\0" * 16
    images = [(32, png), (4, dib)]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return bytes(out + b"".join(data for _, data in images))


def halo_cut(picture):
    """64 x 16, every row one literal packet of 64 samples and the end."""
    out = bytearray(struct.pack("<HHH", 64, 16, 0))
    samples = crop(picture, 64, 16, 30, 50)
    for y in range(16):
        row = bytes([64]) + samples[y * 64:(y + 1) * 64] + b"\0"
        out += struct.pack("<H", len(row)) + row
    return bytes(out)


def rla(picture):
    """32 x 16, three 8-bit channels, each row of each channel one run."""
    width, height = 32, 16
    header = bytearray(740)
    struct.pack_into(">hhhh", header, 0, 0, width - 1, 0, height - 1)
    struct.pack_into(">hhhh", header, 8, 0, width - 1, 0, height - 1)
    struct.pack_into(">hhhhhh", header, 16, 0, 0, 3, 0, 0, -2)
    header[580:583] = b"rgb"
    struct.pack_into(">h", header, 658, 8)
    samples = crop(picture, width, height, 10, 10)
    rows = []
    for y in range(height):
        row = bytearray()
        for channel in range(3):
            row += struct.pack(">h", 2) + bytes([width - 1, samples[y * width + channel]])
        rows.append(bytes(row))
    offsets, at = [], 740 + 4 * height
    for row in rows:
        offsets.append(at)
        at += len(row)
    return bytes(header) + b"".join(struct.pack(">I", o) for o in offsets) + b"".join(rows)


def eps(tiff):
    """A binary EPS header, a PostScript section and the TIFF preview."""
    postscript = b"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 8 8\nshowpage\n%%EOF\n"
    header = b"\xC5\xD0\xD3\xC6" + struct.pack("<IIIIIIH", 30, len(postscript), 0, 0,
                                              30 + len(postscript), len(tiff), 0xFFFF)
    return header + postscript + tiff


def photo_cd():
    """The Photo-CD signature at 2048 and nothing of a picture."""
    return bytes(2048) + b"PCD_IPI" + bytes(2048 - 7)


def main():
    data, out = sys.argv[1], sys.argv[2]
    picture = pgm(data + "/other-formats/hopper_8bit.pgm")
    png = open(data + "/png/basn6a08.png", "rb").read()
    tiff = open(data + "/tiff/miniswhite-1c-1b.tiff", "rb").read()
    seeds = {
        "seed.gif": gif(picture),
        "seed.ico": icon(png, picture),
        "seed.cut": halo_cut(picture),
        "seed.rla": rla(picture),
        "seed.eps": eps(tiff),
        "seed.pcd": photo_cd(),
    }
    for name, content in seeds.items():
        with open(out + "/" + name, "wb") as f:
            f.write(content)


if __name__ == "__main__":
    main()
