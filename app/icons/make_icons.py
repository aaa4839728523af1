#!/usr/bin/env python3
"""Draws the program icon (a disk platter with an eraser wiping a stroke across it) as
XPM images of 16 and 32 pixels. Run it to regenerate app_icon_16.xpm and app_icon_32.xpm."""
import math

PALETTE = {
    ' ': 'None',     # transparent
    'k': '#202428',  # outline
    'd': '#4A5563',  # platter, dark ring
    'm': '#7A8696',  # platter
    'l': '#A4AFBC',  # platter, light sheen
    'w': '#FFFFFF',  # erased stroke
    'h': '#3A4048',  # hub
    's': '#E8ECEF',  # hub highlight
    'r': '#D8455A',  # eraser body
    'R': '#A52E40',  # eraser shade
    'p': '#F2A7B4',  # eraser top
    'b': '#2F6FB5',  # eraser sleeve
    'B': '#1F4F86',  # sleeve shade
}


def inside_polygon(x, y, poly):
    hit = False
    n = len(poly)
    for i in range(n):
        x1, y1 = poly[i]
        x2, y2 = poly[(i + 1) % n]
        if (y1 > y) != (y2 > y):
            t = (y - y1) / (y2 - y1)
            if x < x1 + t * (x2 - x1):
                hit = not hit
    return hit


def draw(size):
    s = size / 32.0
    cx = cy = 14.5 * s
    radius = 13.5 * s
    rows = []
    for py in range(size):
        row = ''
        for px in range(size):
            x, y = px + 0.5, py + 0.5
            d = math.hypot(x - cx, y - cy)
            c = ' '
            if d <= radius:
                # platter: outline, rings, a sheen towards the top left
                if d > radius - 1.0 * max(1, s):
                    c = 'k'
                elif d > radius - 3.0 * s:
                    c = 'd'
                else:
                    c = 'm'
                    ang = math.atan2(y - cy, x - cx)
                    if -2.6 < ang < -1.7 and d > 5 * s:
                        c = 'l'
                # the stroke already wiped clean: a band from lower left to the eraser
                u = ((x - cx) + (y - cy)) / math.sqrt(2)       # along the band's normal
                v = ((x - cx) - (y - cy)) / math.sqrt(2)
                if abs(u - 4.6 * s) < 2.9 * s and c != 'k' and v > -4 * s:
                    c = 'w'
                # hub
                if d <= 3.2 * s:
                    c = 'k' if d > 2.2 * s else ('s' if (x < cx and y < cy) else 'h')
            # the eraser: a block lying along the diagonal, its rubber end on the platter
            ex, ey = 23.0 * s, 23.0 * s
            along = ((x - ex) + (y - ey)) / math.sqrt(2)   # towards the lower right
            across = ((x - ex) - (y - ey)) / math.sqrt(2)
            hw, hh = 4.4 * s, 7.6 * s
            if abs(across) <= hw and abs(along) <= hh:
                edge = abs(across) > hw - max(1.0, s) or abs(along) > hh - max(1.0, s)
                if edge:
                    c = 'k'
                elif along < -hh / 5:
                    c = 'p' if across > hw / 4 else ('r' if across > -hw / 3 else 'R')
                else:
                    c = 'b' if across > -hw / 4 else 'B'
            row += c
        rows.append(row)
    return rows


def write(size, name):
    rows = draw(size)
    used = sorted({c for r in rows for c in r})
    out = ['/* XPM */', f'static const char* const {name}[] = {{',
           f'    "{size} {size} {len(used)} 1",']
    for c in used:
        out.append(f'    "{c} c {PALETTE[c]}",')
    for i, r in enumerate(rows):
        out.append(f'    "{r}"' + (',' if i + 1 < len(rows) else ''))
    out.append('};')
    with open(f'{name}.xpm', 'w') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    write(32, 'app_icon_32')
    write(16, 'app_icon_16')
