#!/usr/bin/env python3
"""Writes the benchmark's title screen: 64 KB of CP437 ANSI art, 427 lines,
about 3,953 escape sequences, ending with byte 26.

usage: make_screen.py OUT [SIZE]
SIZE (default 65536) scales the lines and escapes alike. The bytes are fixed (a seeded generator), so every run displays the same
file. No backtick (a colour code to the door) and no byte 255 appear.
"""
import random
import sys

SIZE = 65536
LINES = 427
ESCAPES = 3953


def main():
    global SIZE, LINES, ESCAPES
    if len(sys.argv) > 2:
        size = int(sys.argv[2])
        LINES = LINES * size // SIZE
        ESCAPES = ESCAPES * size // SIZE
        SIZE = size
    rng = random.Random(427)
    glyphs = [b for b in range(32, 255) if b not in (96, 127)]
    shades = [176, 177, 178, 219, 220, 223, 221, 222]
    # Escapes spread over the lines: 9 or 10 a line, 3,953 in all.
    per_line = [ESCAPES // LINES] * LINES
    for i in rng.sample(range(LINES), ESCAPES - sum(per_line)):
        per_line[i] += 1
    body_room = SIZE - 1  # the final byte 26
    lines = []
    for n in per_line:
        parts = []
        for _ in range(n):
            kind = rng.randrange(3)
            if kind == 0:
                parts.append(b"\x1b[%d;%dm" % (rng.choice((0, 1)), rng.randrange(30, 38)))
            elif kind == 1:
                parts.append(b"\x1b[%dm" % rng.randrange(40, 48))
            else:
                parts.append(b"\x1b[%dC" % rng.randrange(1, 4))
        lines.append(parts)
    fixed = sum(len(p) for parts in lines for p in parts) + 2 * LINES
    text_room = body_room - fixed
    out = bytearray()
    for i, parts in enumerate(lines):
        share = text_room // LINES + (1 if i < text_room % LINES else 0)
        runs = len(parts)
        for j, esc in enumerate(parts):
            out += esc
            k = share // runs + (1 if j < share % runs else 0)
            for _ in range(k):
                out.append(rng.choice(shades) if rng.random() < 0.6 else rng.choice(glyphs))
        out += b"\r\n"
    out.append(26)
    assert len(out) == SIZE, len(out)
    assert out.count(b"\x1b[") == ESCAPES
    assert out.count(b"\r\n") == LINES
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
