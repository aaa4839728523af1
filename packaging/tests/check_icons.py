#!/usr/bin/env python3
"""Checks the installed hicolor icons: every image is a PNG of the size its folder names, the
standard sizes up to 256 are there, and the 16 and 32 pixel images are the program's window
icons (the XPM images the program is built with), pixel for pixel.

    check_icons.py HICOLOR_DIR XPM_DIR
"""
import os
import re
import struct
import sys
import zlib

WANTED = (16, 22, 24, 32, 48, 64, 128, 256)


def read_png(path):
    """(width, height, rows of (r, g, b, a)) of an 8-bit RGBA PNG without interlacing."""
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('no PNG signature')
    pos, idat, header = 8, b'', None
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack('>I', data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise ValueError(f'bad CRC in {kind!r}')
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        raise ValueError(f'not 8-bit RGBA without interlacing: {header}')
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, prev = [], bytes(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        prev = bytes(line)
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
    return width, height, rows


def read_xpm(path):
    """Rows of (r, g, b, a) of an XPM image with one character a pixel."""
    strings = re.findall(r'"([^"]*)"', open(path).read())
    width, height, ncolours, cpp = map(int, strings[0].split()[:4])
    assert cpp == 1, path
    colours = {}
    for entry in strings[1:1 + ncolours]:
        value = entry[1:].split()[-1]
        colours[entry[0]] = (0, 0, 0, 0) if value.lower() == 'none' else (
            int(value[1:3], 16), int(value[3:5], 16), int(value[5:7], 16), 255)
    pixels = strings[1 + ncolours:1 + ncolours + height]
    return [[colours[c] for c in row] for row in pixels]


def main():
    hicolor, xpm_dir = sys.argv[1], sys.argv[2]
    failures = []
    found = set()
    for folder in sorted(os.listdir(hicolor)):
        match = re.fullmatch(r'(\d+)x(\d+)', folder)
        path = os.path.join(hicolor, folder, 'apps', 'zel-quillane.png')
        if not match or not os.path.isfile(path):
            failures.append(f'{folder}: no NxN/apps/zel-quillane.png')
            continue
        try:
            width, height, rows = read_png(path)
        except ValueError as e:
            failures.append(f'{path}: {e}')
            continue
        if (width, height) != (int(match[1]), int(match[2])):
            failures.append(f'{path} is {width}x{height}')
            continue
        if not any(p[3] for row in rows for p in row):
            failures.append(f'{path} is empty')
        found.add(width)
        xpm = os.path.join(xpm_dir, f'app_icon_{width}.xpm')
        if os.path.exists(xpm) and read_xpm(xpm) != rows:
            failures.append(f'{path} differs from the window icon {xpm}: '
                            'run packaging/icons/make_png_icons.py')
    for size in WANTED:
        if size not in found:
            failures.append(f'no {size}x{size} icon')
    for f in failures:
        print('FAIL:', f, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
