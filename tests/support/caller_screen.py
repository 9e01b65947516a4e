#!/usr/bin/env python3
"""The caller's screen: renders the bytes a caller receives as a terminal of
the xterm family draws them (pyte, from Debian's python3-pyte). Like xterm,
PuTTY and a telnet client in a Linux terminal, it does not home the cursor
on ESC[2J and holds the cursor on the last column until the next character
comes. The caller's client is taken to be CP437.

    caller_screen.py [--telnet] COLS ROWS CURSOR_ROW FILE

Before the bytes of FILE the cursor is put on row CURSOR_ROW, column 1, as
a caller arrives from a BBS's menu. --telnet reads the bytes as a telnet
client does: commands are dropped and IAC IAC is one 255.

Prints the screen as
    cursor COL ROW    (1-based; COL is COLS+1 while the cursor waits at the edge)
    C RR <CP437 byte of each cell, in hex>
    A RR <PC attribute of each cell, in hex: colour, +8 bold, +16*background, +128 blink>
"""

import sys

import pyte

# ANSI colour names (as pyte keeps them) to PC colour numbers.
PC_COLOUR = {"black": 0, "blue": 1, "green": 2, "cyan": 3, "red": 4, "magenta": 5,
             "brown": 6, "white": 7}


class CallerScreen(pyte.Screen):
    """pyte keeps no blink: SGR 5 and 25 are carried in its italics field,
    which no door and no title here sends."""

    def select_graphic_rendition(self, *attrs, **kwargs):
        mapped = [3 if a == 5 else 23 if a == 25 else a for a in attrs]
        super().select_graphic_rendition(*mapped, **kwargs)


def telnet_data(raw):
    out = bytearray()
    i = 0
    while i < len(raw):
        b = raw[i]
        if b != 255:
            out.append(b)
            i += 1
        elif i + 1 < len(raw) and raw[i + 1] == 255:
            out.append(255)
            i += 2
        elif i + 1 < len(raw) and raw[i + 1] == 250:  # SB ... IAC SE
            end = raw.find(b"\xff\xf0", i + 2)
            i = len(raw) if end < 0 else end + 2
        elif i + 1 < len(raw) and raw[i + 1] >= 251:
            i += 3
        else:
            i += 2
    return bytes(out)


def attribute(cell):
    fg = 7 if cell.fg == "default" else PC_COLOUR.get(cell.fg, 7)
    bg = 0 if cell.bg == "default" else PC_COLOUR.get(cell.bg, 0)
    return fg + (8 if cell.bold else 0) + 16 * bg + (128 if cell.italics else 0)


def main(argv):
    telnet = "--telnet" in argv
    args = [a for a in argv if a != "--telnet"]
    if len(args) != 4:
        sys.exit(__doc__)
    cols, rows, cursor_row = int(args[0]), int(args[1]), int(args[2])
    with open(args[3], "rb") as f:
        raw = f.read()
    if telnet:
        raw = telnet_data(raw)
    screen = CallerScreen(cols, rows)
    stream = pyte.Stream(screen)
    stream.feed("\x1b[%d;1H" % cursor_row)
    stream.feed(raw.decode("cp437"))
    out = ["cursor %d %d" % (screen.cursor.x + 1, screen.cursor.y + 1)]
    for y in range(rows):
        line = screen.buffer[y]
        cells = [line[x] for x in range(cols)]
        chars = b"".join((c.data or " ").encode("cp437", "replace") for c in cells)
        out.append("C %02d %s" % (y + 1, chars.hex().upper()))
        out.append("A %02d %s" % (y + 1, "".join("%02X" % attribute(c) for c in cells)))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1:])
