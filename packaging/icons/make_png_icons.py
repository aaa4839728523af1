#!/usr/bin/env python3
"""Writes the desktop icons hicolor/<N>x<N>/apps/zel-quillane.png from the drawing of the
program's own icon (app/icons/make_icons.py). The 16 and 32 pixel images are the XPM images
of the window, pixel for pixel; the other sizes are drawn four times larger and averaged down,
so their edges are smooth. Run it after changing the drawing and commit the PNG files.

    packaging/icons/make_png_icons.py [OUTPUT_DIR]   (default: the folder of this script)
"""
import os
import struct
import sys
import zlib

sys.dont_write_bytecode = True  # leave no cache beside the drawing in app/icons
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'app', 'icons'))
import make_icons  # noqa: E402  (the drawing and its palette)

SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
EXACT = (16, 32)  # the sizes the program's XPM images have
SUPERSAMPLE = 4


def rgba(symbol):
    colour = make_icons.PALETTE[symbol]
    if colour == 'None':
        return (0, 0, 0, 0)
    return (int(colour[1:3], 16), int(colour[3:5], 16), int(colour[5:7], 16), 255)


def pixels(size):
    """Rows of (r, g, b, a) tuples."""
    if size in EXACT:
        return [[rgba(c) for c in row] for row in make_icons.draw(size)]
    big = [[rgba(c) for c in row] for row in make_icons.draw(size * SUPERSAMPLE)]
    n = SUPERSAMPLE * SUPERSAMPLE
    out = []
    for y in range(size):
        row = []
        for x in range(size):
            block = [big[y * SUPERSAMPLE + j][x * SUPERSAMPLE + i]
                     for j in range(SUPERSAMPLE) for i in range(SUPERSAMPLE)]
            alpha = sum(p[3] for p in block)
            if alpha == 0:
                row.append((0, 0, 0, 0))
                continue
            # Colours weighted by their coverage, so transparent samples do not darken edges.
            r, g, b = (round(sum(p[k] * p[3] for p in block) / alpha) for k in range(3))
            row.append((r, g, b, round(alpha / n)))
        out.append(row)
    return out


def png(rows):
    """A PNG file (8-bit RGBA, no ancillary chunks, so the bytes depend on the pixels only)."""
    height, width = len(rows), len(rows[0])
    raw = b''.join(b'\0' + bytes(v for p in row for v in p) for row in rows)

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b'\x89PNG\r\n\x1a\n' +
            chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else HERE
    for size in SIZES:
        folder = os.path.join(root, 'hicolor', f'{size}x{size}', 'apps')
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, 'zel-quillane.png'), 'wb') as f:
            f.write(png(pixels(size)))


if __name__ == '__main__':
    main()
