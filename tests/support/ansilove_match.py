#!/usr/bin/python3
"""Compares a console screen with ansilove's rendering of the same ANSI file,
cell for cell and pixel for pixel.

    ansilove_match.py ART SCREEN ROW

ART is the ANSI file. SCREEN is the console's screen after it, one line per
row, "RR CCAA CCAA ..." (the CP437 byte and PC attribute of each of its 80
cells, in hex). ROW is the screen row that holds the last row ansilove
draws: the console has 25 rows and scrolls, ansilove draws the whole file,
so the two are lined up at the bottom.

ansilove (Debian's package) renders ART to a PNG with its 8x16 PC font. Each
screen cell is drawn the same way, its glyph taken from ansilove's own
rendering of every CP437 byte and its colours from the PC text palette (no
blinking in a picture), and must give exactly ansilove's pixels. Prints
what differs; exit status 0 when nothing does.
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

COLS, CELL_W, CELL_H = 80, 8, 16
# The PC text palette, in the console's colour order.
PC_RGB = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170),
          (170, 0, 0), (170, 0, 170), (170, 85, 0), (170, 170, 170),
          (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255),
          (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255)]
# Bytes ansilove does not draw as glyphs: tab, line ends, end of text, ESC.
NOT_GLYPHS = {9, 10, 13, 26, 27}


def read_png(path):
    """The pixels of a non-interlaced palette PNG, as RGB rows."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, palette = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
    assert colour == 3 and interlace == 0 and depth in (1, 2, 4, 8), (colour, depth)
    raw = zlib.decompress(idat)
    stride = (width * depth + 7) // 8
    rows, prev, p = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[p], bytearray(raw[p + 1:p + 1 + stride])
        p += 1 + stride
        for i in range(stride):
            a = line[i - 1] if i else 0
            b = prev[i]
            c = prev[i - 1] if i else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 255
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        per = 8 // depth
        rows.append([palette[(line[x // per] >> (8 - depth * (x % per + 1))) & ((1 << depth) - 1)]
                     for x in range(width)])
    return width, height, rows


def render(ans, folder, name):
    path = os.path.join(folder, name + ".ans")
    png = os.path.join(folder, name + ".png")
    with open(path, "wb") as f:
        f.write(ans)
    subprocess.run(["ansilove", "-q", "-o", png, path], check=True)
    return read_png(png)


def cell(rows, col, row):
    return [rows[row * CELL_H + y][col * CELL_W:(col + 1) * CELL_W] for y in range(CELL_H)]


def font(folder):
    """Each byte's glyph as ansilove draws it: light grey pixels on black."""
    glyphs = [b for b in range(256) if b not in NOT_GLYPHS]
    ans = b"\x1b[0;37;40m"
    for i in range(0, len(glyphs), 64):
        ans += bytes(glyphs[i:i + 64]) + b"\r\n"
    _, _, rows = render(ans, folder, "font")
    masks = {}
    for i, b in enumerate(glyphs):
        px = cell(rows, i % 64, i // 64)
        masks[b] = [[p == PC_RGB[7] for p in line] for line in px]
    return masks


def main():
    art, screen_path, bottom = sys.argv[1], sys.argv[2], int(sys.argv[3])
    screen = []
    with open(screen_path) as f:
        for line in f:
            cells = line.split()[1:]
            screen.append([(int(c[:2], 16), int(c[2:], 16)) for c in cells])
    with tempfile.TemporaryDirectory() as folder:
        masks = font(folder)
        with open(art, "rb") as f:
            width, height, rows = render(f.read(), folder, "art")
    if width != COLS * CELL_W or height % CELL_H:
        print("ansilove drew %dx%d pixels" % (width, height))
        return 1
    drawn = height // CELL_H
    blank = [[PC_RGB[0]] * CELL_W for _ in range(CELL_H)]
    differences = 0
    for r, line in enumerate(screen, start=1):
        y = drawn - 1 - (bottom - r)
        for c, (byte, attr) in enumerate(line):
            got = cell(rows, c, y) if 0 <= y < drawn else blank
            mask = masks.get(byte)
            if mask is None:
                want = None
            else:
                fg, bg = PC_RGB[attr & 15], PC_RGB[(attr >> 4) & 7]
                want = [[fg if m else bg for m in mline] for mline in mask]
            if want != got:
                differences += 1
                if differences <= 10:
                    print("col %d row %d (ansilove row %d): console byte %02X attr %02X, "
                          "ansilove's pixels differ" % (c + 1, r, y + 1, byte, attr))
    print("%d of %d cells differ; ansilove drew %d rows" %
          (differences, sum(len(line) for line in screen), drawn))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
