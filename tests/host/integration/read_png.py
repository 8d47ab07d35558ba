"""Reads an 8-bit, non-interlaced RGB or RGBA PNG (what the host writes) and checks an editor
picture: python3 read_png.py <file.png> <width> <height> <expect: clear|darkened>:
darkened wants the sample buttons standing out of a dark rest, clear wants no buttons."""

import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path}: no PNG signature")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise SystemExit(f"{path}: unsupported PNG layout {header}")
    bpp = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(idat), width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([max(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return width, height, rows


def main():
    path, width, height, expect = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    w, h, rows = read_png(path)
    if (w, h) != (width, height):
        raise SystemExit(f"{path}: {w} x {h}, expected {width} x {height}")
    # The area where the sample buttons sit: 200 x 50 in the centre.
    cx, cy = w // 2, h // 2
    inside = lambda x, y: abs(x - cx) <= 102 and abs(y - cy) <= 27
    outside_max = max(v for y in range(h) for x in range(w) if not inside(x, y) for v in [rows[y][x]])
    inside_values = [rows[y][x] for y in range(h) for x in range(w) if inside(x, y)]
    inside_max = max(inside_values)
    # The buttons fill most of that area with light grey; the interface's own controls behind
    # them light only their texts and outlines there.
    bright_share = sum(1 for v in inside_values if v >= 120) / len(inside_values)
    if expect == "darkened":
        if outside_max > 110 or inside_max < 120:
            raise SystemExit(f"{path}: expected buttons ({inside_max}) over a darkened rest ({outside_max})")
    elif bright_share >= 0.3:
        raise SystemExit(f"{path}: the sample buttons are shown ({bright_share:.0%} of their area is bright)")
    print(f"{path}: {w} x {h}, {expect}")


main()
