#!/usr/bin/python3
"""What a caller's terminal shows for a byte stream: the stream decoded as
CP437 and fed to pyte, a VT terminal emulator (Debian's python3-pyte).

    pyte_screen.py FILE ROWS

prints the 80 x ROWS screen after the bytes of FILE (up to its first byte
26) as

    cursor COL ROW        1-based; COL 81 is the wrap pending after column 80
    RR CCAA CCAA ...      one line per row: the CP437 byte and the PC text
                          attribute of each of its 80 cells, in hex

Two things pyte lacks are added, both as BBS terminals have them: ESC [s and
ESC [u save and restore the cursor's position, and blinking (SGR 5, ended
by 0 or 25), which pyte does not keep, is kept in its italics attribute,
which ANSI art does not use.
"""

import sys

import pyte

COLS = 80
# ANSI colour names as pyte gives them, to PC console colours.
PC_COLOUR = {"black": 0, "red": 4, "green": 2, "brown": 6, "blue": 1,
             "magenta": 5, "cyan": 3, "white": 7}


class ArtScreen(pyte.Screen):
    saved = (0, 0)

    def select_graphic_rendition(self, *attrs, **kwargs):
        attrs = [3 if a == 5 else 23 if a == 25 else a for a in attrs]
        super().select_graphic_rendition(*attrs, **kwargs)

    def save_position(self, *args, **kwargs):
        self.saved = (self.cursor.x, self.cursor.y)

    def restore_position(self, *args, **kwargs):
        self.cursor.x, self.cursor.y = self.saved


class ArtStream(pyte.Stream):
    csi = dict(pyte.Stream.csi, s="save_position", u="restore_position")
    events = pyte.Stream.events | {"save_position", "restore_position"}


def attribute(char):
    fg = PC_COLOUR.get(char.fg, 7) + (8 if char.bold else 0)
    bg = PC_COLOUR.get(char.bg, 0)
    return fg | bg << 4 | (0x80 if char.italics else 0)


def main():
    path, rows = sys.argv[1], int(sys.argv[2])
    with open(path, "rb") as f:
        data = f.read()
    end = data.find(b"\x1a")
    if end >= 0:
        data = data[:end]
    screen = ArtScreen(COLS, rows)
    stream = ArtStream(screen)
    stream.feed(data.decode("cp437"))
    print("cursor", screen.cursor.x + 1, screen.cursor.y + 1)
    for y in range(rows):
        cells = []
        for x in range(COLS):
            char = screen.buffer[y][x]
            byte = char.data.encode("cp437")[0] if char.data else 0x20
            cells.append("%02X%02X" % (byte, attribute(char)))
        print("%02d" % (y + 1), " ".join(cells))


if __name__ == "__main__":
    main()
