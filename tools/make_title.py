#!/usr/bin/env python3
"""Writes demo/ZAVRIN.ANS: the title screen, CP437 art in colour on rows 1-13.

Every row is exactly 80 columns and starts with an explicit move to its own
first column, and the art ends with a move to row 14. Nothing relies on a
wrap at column 80 or on where the cursor was: a caller's window of more than
80 columns does not wrap there, an xterm-family terminal holds the cursor on
column 80 until the next character, and the door's console wraps at once,
so a line end after a full row would mean a blank row on one and none on
the others. Drawn this way the title is the same on all of them.
The file ends with Ctrl-Z and a SAUCE record, as screen editors write them.
"""
import os
import struct

ESC = b"\x1b["
FONT = {
    "Z": ["#####", "   # ", "  #  ", " #   ", "#####"],
    "A": [" ### ", "#   #", "#####", "#   #", "#   #"],
    "V": ["#   #", "#   #", "#   #", " # # ", "  #  "],
    "R": ["#### ", "#   #", "#### ", "#  # ", "#   #"],
    "I": ["#####", "  #  ", "  #  ", "  #  ", "#####"],
    "N": ["#   #", "##  #", "# # #", "#  ##", "#   #"],
}


def sgr(*codes):
    return ESC + ";".join(str(c) for c in codes).encode() + b"m"


def row(cells):
    """cells: list of (attr_sgr_bytes or None, byte_string); pads to 80."""
    out = b""
    width = 0
    for attr, text in cells:
        if attr:
            out += attr
        out += text
        width += len(text)
    assert width == 80, width
    return out


frame = sgr(0, 1, 34, 40)
inner = 78


rows = []
rows.append(row([(frame, b"\xc9" + b"\xcd" * inner + b"\xbb")]))

title = b"T h e   M a g i c"
pad = (inner - len(title)) // 2
rows.append(row([(frame, b"\xba"), (sgr(0, 36, 40), b" " * pad),
                 (sgr(1, 36), title), (sgr(0, 37), b" " * (inner - pad - len(title))),
                 (frame, b"\xba")]))
rows.append(row([(frame, b"\xba"), (sgr(0, 34), b"\xb0\xb1\xb2" + b" " * (inner - 6) + b"\xb2\xb1\xb0"),
                 (frame, b"\xba")]))

word = "ZAVRIN"
colours = [31, 33, 32, 36, 34, 35]
for line in range(5):
    cells = []
    width = 0
    for i, ch in enumerate(word):
        glyph = FONT[ch][line].replace("#", "\xdb").encode("latin-1")
        cells.append((sgr(1, colours[i], 40), glyph + b"  "))
        width += len(glyph) + 2
    left = (inner - width) // 2
    rows.append(row([(frame, b"\xba"), (sgr(0, 37, 40), b" " * left), *cells,
                     (sgr(0, 37, 40), b" " * (inner - left - width)), (frame, b"\xba")]))

# A shadow under the letters.
shade = b"\xdf" * 40
left = (inner - len(shade)) // 2
rows.append(row([(frame, b"\xba"), (sgr(0, 30, 40), b" " * left), (sgr(1, 30), shade),
                 (sgr(0, 37), b" " * (inner - left - len(shade))), (frame, b"\xba")]))

tag = b"Ask, and the powers that be shall answer."
left = (inner - len(tag)) // 2
rows.append(row([(frame, b"\xba"), (sgr(0, 37, 40), b" " * left), (sgr(0, 33), tag),
                 (sgr(0, 37), b" " * (inner - left - len(tag))), (frame, b"\xba")]))
stars = b"".join(b"\xfa " if i % 3 else b"* " for i in range(inner // 2))
rows.append(row([(frame, b"\xba"), (sgr(0, 5, 35, 40), stars[:inner]), (frame, b"\xba")]))
rows.append(row([(frame, b"\xba"), (sgr(0, 34), b"\xb0\xb1\xb2" + b" " * (inner - 6) + b"\xb2\xb1\xb0"),
                 (frame, b"\xba")]))
rows.append(row([(frame, b"\xc8" + b"\xcd" * inner + b"\xbc")]))
assert len(rows) == 13, len(rows)

def goto(row_number):
    return ESC + b"%d;1H" % row_number


body = b"".join(goto(i + 1) + r for i, r in enumerate(rows)) + goto(len(rows) + 1) + sgr(0)

sauce = b"SAUCE00"
sauce += b"The Magic Zavrin".ljust(35, b" ")
sauce += b"Zavrin team".ljust(20, b" ")
sauce += b"".ljust(20, b" ")
sauce += b"20261221"
sauce += struct.pack("<I", len(body))
sauce += bytes([1, 1])  # character data, ANSi
sauce += struct.pack("<HHHH", 80, 13, 0, 0)
sauce += bytes([0, 0])  # no comments, no flags
sauce += b"IBM VGA".ljust(22, b"\0")
assert len(sauce) == 128

path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo", "ZAVRIN.ANS")
with open(path, "wb") as f:
    f.write(body + b"\x1a" + sauce)
