#!/usr/bin/env python3
"""Builds golden.ans, a CP437 ANSI screen in colour, and golden.dump, the
screen it is meant to leave on the console.

The art is drawn with a pen that emits the ANSI bytes and at the same time
puts each character on its own 80x25 model, so the dump records what the
art was designed to show, independently of the interpreter under test.

    make_golden.py            write golden.ans and golden.dump beside this file
    make_golden.py --show F   show dump F on this terminal in colour (review)
"""

import os
import sys

COLS, ROWS = 80, 25
WINDOW_ROWS = 24  # the session window; row 25 holds the status line
STATUS_TEXT = b" Zavrin status line "
STATUS_ATTR = 0x70

# ANSI colour index to PC console colour.
PC_COLOUR = [0, 4, 2, 6, 1, 5, 3, 7]


class Pen:
    def __init__(self):
        self.out = bytearray()
        self.cells = [[(0x20, 0x07)] * COLS for _ in range(ROWS)]
        for i, ch in enumerate(STATUS_TEXT):
            self.cells[ROWS - 1][i] = (ch, STATUS_ATTR)
        self.col, self.row = 1, 1
        self.attr = 0x07
        self.fg, self.bg, self.bold, self.blink = 7, 0, False, False
        self.saved = (1, 1)

    def esc(self, body):
        self.out += b"\x1b[" + body.encode("ascii")

    def sgr(self, *values):
        self.esc(";".join(str(v) for v in values) + "m")
        for v in values:
            if v == 0:
                self.fg, self.bg, self.bold, self.blink = 7, 0, False, False
            elif v == 1:
                self.bold = True
            elif v == 5:
                self.blink = True
            elif 30 <= v <= 37:
                self.fg = PC_COLOUR[v - 30]
            elif 40 <= v <= 47:
                self.bg = PC_COLOUR[v - 40]
            else:
                raise ValueError(v)
        self.attr = self.fg + 8 * self.bold + 16 * self.bg + 128 * self.blink

    def text(self, s):
        data = s.encode("cp437") if isinstance(s, str) else s
        for ch in data:
            assert ch >= 0x20 and ch not in (0x1B, 0x60), ch
            self.cells[self.row - 1][self.col - 1] = (ch, self.attr)
            self.out.append(ch)
            self.col += 1
            if self.col > COLS:
                # The console wraps to the next row; at the window's last
                # row that would scroll, which the art never does.
                assert self.row < WINDOW_ROWS, "art would scroll"
                self.col, self.row = 1, self.row + 1

    def crlf(self):
        assert self.row < WINDOW_ROWS, "art would scroll"
        self.out += b"\r\n"
        self.col, self.row = 1, self.row + 1

    def right(self, n):
        assert n > 0 and self.col + n <= COLS
        self.esc("%dC" % n)
        self.col += n

    def goto(self, row, col):
        assert 1 <= row <= WINDOW_ROWS and 1 <= col <= COLS
        self.esc("%d;%dH" % (row, col))
        self.col, self.row = col, row

    def save(self):
        self.esc("s")
        self.saved = (self.col, self.row)

    def restore(self):
        self.esc("u")
        self.col, self.row = self.saved

    def clear(self):
        self.esc("2J")
        for r in range(WINDOW_ROWS):
            self.cells[r] = [(0x20, self.attr)] * COLS
        self.col, self.row = 1, 1

    def erase_eol(self):
        self.esc("K")
        for c in range(self.col, COLS + 1):
            self.cells[self.row - 1][c - 1] = (0x20, self.attr)

    def ignored(self, body):
        """A sequence the interpreter takes and does nothing with."""
        self.esc(body)


# The crystal ball: one letter per cell, drawn in the colour of its letter.
BALL = [
    "         ▄▄▄████▄▄▄         ",
    "     ▄▄██▓▓▒▒░░▒▒▓▓██▄▄     ",
    "   ▄█▓▓▒▒░░      ░░▒▒▓▓█▄   ",
    "  █▓▓▒▒░░   °      ░░▒▒▓▓█  ",
    "  █▓▓▒▒░░          ░░▒▒▓▓█  ",
    "   ▀█▓▓▒▒░░      ░░▒▒▓▓█▀   ",
    "     ▀▀██▓▓▒▒░░▒▒▓▓██▀▀     ",
    "         ▀▀▀████▀▀▀         ",
    "       ▄▄▄▄▄▄▄▄▄▄▄▄▄▄       ",
    "     ██████████████████     ",
]
BALL_WIDTH = 28
STAND_ROWS = 2
GLYPH_SGR = {
    "█": (0, 1, 34, 40),
    "▓": (0, 34, 40),
    "▒": (0, 36, 40),
    "░": (0, 1, 36, 40),
    "▄": (0, 1, 35, 40),
    "▀": (0, 35, 40),
    "°": (0, 1, 5, 33, 40),
}
STAND_SGR = (0, 33, 41)

SIDEBAR_TOP, SIDEBAR_COL, SIDEBAR_WIDTH = 8, 44, 35
SIDEBAR_TEXT = [
    "",
    " Ask any question you like,",
    " and a voice from the crystal",
    " will give you its answer.",
    "",
    " The Zavrin has seen every",
    " question before. It is never",
    " wrong, and never in a hurry.",
]


def draw_runs(pen, line, sgr_for, skip_trailing=False):
    """Draws one line of the picture; blanks are skipped with cursor moves,
    trailing ones only when something follows on the same row."""
    i, current = 0, None
    while i < len(line):
        if line[i] == " ":
            j = i
            while j < len(line) and line[j] == " ":
                j += 1
            if j < len(line) or skip_trailing:
                pen.right(j - i)
            i = j
            continue
        want = sgr_for(line[i])
        if want != current:
            pen.sgr(*want)
            current = want
        pen.text(line[i])
        i += 1


def sidebar_line(k):
    inner = SIDEBAR_WIDTH - 2
    if k == 0:
        title = " The Oracle "
        left = (inner - len(title)) // 2
        return "┌" + "─" * left + title + "─" * (inner - left - len(title)) + "┐"
    if k == len(SIDEBAR_TEXT) + 1:
        return "└" + "─" * inner + "┘"
    return "│" + SIDEBAR_TEXT[k - 1].ljust(inner) + "│"


def draw_sidebar_row(pen, k):
    line = sidebar_line(k)
    pen.sgr(0, 1, 37, 44)
    pen.text(line[0])
    pen.sgr(0, 37, 44)
    pen.text(line[1:-1])
    pen.sgr(0, 1, 37, 44)
    pen.text(line[-1])


def art():
    pen = Pen()
    pen.ignored("?7h")
    pen.sgr(0)
    pen.clear()

    # Row 1: a shaded bar of exactly 80 columns; the wrap takes the cursor
    # to row 2, so no line end follows it.
    shades = "░▒▓█▓▒░ "
    colours = [(0, 34, 40), (0, 1, 34, 40), (0, 36, 40), (0, 1, 36, 40)]
    for i in range(COLS // len(shades)):
        pen.sgr(*colours[i % len(colours)])
        pen.text(shades)

    # Rows 2 to 5: a double-lined title box, every row 80 columns wide.
    pen.sgr(0, 1, 36, 40)
    pen.text("╔" + "═" * (COLS - 2) + "╗")
    for words, sgr in (
        ("T H E   M A G I C   Z A V R I N", (0, 1, 5, 33, 44)),
        ("an oracle for the lonely caller", (0, 37, 44)),
    ):
        pen.sgr(0, 1, 36, 40)
        pen.text("║")
        left = (COLS - 2 - len(words)) // 2
        pen.right(left)
        pen.sgr(*sgr)
        pen.text(words)
        pen.right(COLS - 2 - left - len(words))
        pen.sgr(0, 1, 36, 40)
        pen.text("║")
    pen.text("╚" + "═" * (COLS - 2) + "╝")

    # Row 6 stays empty: one line end from the start of the row.
    pen.sgr(0)
    pen.crlf()

    # Rows 8 to 17: the ball on the left; the sidebar row that shares each
    # picture row is drawn half way through it, from a saved position.
    for k, line in enumerate(BALL):
        row = SIDEBAR_TOP + k
        pen.goto(row, 6)
        assert len(line) == BALL_WIDTH
        stand = k >= len(BALL) - STAND_ROWS
        colour = lambda g: STAND_SGR if stand and g == "█" else GLYPH_SGR[g]
        draw_runs(pen, line[: BALL_WIDTH // 2], colour, skip_trailing=True)
        pen.save()
        pen.goto(row, SIDEBAR_COL)
        draw_sidebar_row(pen, k)
        pen.restore()
        draw_runs(pen, line[BALL_WIDTH // 2 :], colour)

    # Row 19: a band that the erase-line command fills to the edge.
    pen.goto(19, 1)
    pen.sgr(0, 1, 37, 41)
    pen.text("  Sysop: the caller sees this screen too.")
    pen.erase_eol()

    # Row 20: the blinking prompt, then its line end.
    pen.goto(20, 1)
    pen.sgr(0, 1, 5, 33, 40)
    pen.right(22)
    pen.text("Ask, and the Zavrin shall answer...")
    pen.sgr(0)
    pen.crlf()
    pen.crlf()

    # Row 22: half blocks across all 80 columns; the wrap ends on row 23.
    for i in range(COLS):
        if i % 10 == 0:
            pen.sgr(0, 31 + i // 10 % 7, 40)
        pen.text("▀" if i % 2 else "▄")
    pen.sgr(0, 1, 30, 40)
    pen.text("Press any key.")

    # Row 24 ends short of the last column, so the window never scrolls.
    pen.goto(24, 50)
    pen.sgr(0, 36, 40)
    pen.text("Cursor lands after this text")
    pen.sgr(0)
    return pen


def sauce(size):
    def field(text, width):
        return text.encode("ascii").ljust(width, b" ")

    record = (
        b"SAUCE00"
        + field("The Magic Zavrin", 35)
        + field("Zavrin team", 20)
        + field("", 20)
        + b"20250101"
        + size.to_bytes(4, "little")
        + bytes([1, 1])  # character data, ANSi
        + (80).to_bytes(2, "little")
        + (24).to_bytes(2, "little")
        + bytes(4)
        + bytes([0, 0])
        + bytes(22)
    )
    assert len(record) == 128
    return record


def dump_text(pen):
    lines = [
        "# The screen golden.ans leaves in the session window (rows 1-24, status line",
        "# on row 25). Per row: C = the 80 character bytes, A = the 80 attributes, in hex.",
        "# Cursor is in window coordinates after the file; attr is the console's.",
        "cursor %d %d" % (pen.col, pen.row),
        "attr %02X" % pen.attr,
    ]
    for r in range(ROWS):
        lines.append("C %02d %s" % (r + 1, "".join("%02X" % c for c, _ in pen.cells[r])))
        lines.append("A %02d %s" % (r + 1, "".join("%02X" % a for _, a in pen.cells[r])))
    return "\n".join(lines) + "\n"


def show(path):
    rows = {}
    for line in open(path, encoding="ascii"):
        parts = line.split()
        if len(parts) == 3 and parts[0] in ("C", "A"):
            rows.setdefault(int(parts[1]), {})[parts[0]] = bytes.fromhex(parts[2])
    ansi_of = [0, 4, 2, 6, 1, 5, 3, 7]  # PC colour to ANSI index (same swap)
    for r in sorted(rows):
        out, last = [], None
        for ch, attr in zip(rows[r]["C"], rows[r]["A"]):
            if attr != last:
                fg, bg = attr & 15, (attr >> 4) & 7
                codes = ["0", str((90 if fg & 8 else 30) + ansi_of[fg & 7]), str(40 + ansi_of[bg])]
                if attr & 0x80:
                    codes.append("5")
                out.append("\x1b[" + ";".join(codes) + "m")
                last = attr
            out.append(bytes([ch]).decode("cp437") if ch >= 0x20 else "\u00b7")
        sys.stdout.write("%02d " % r + "".join(out) + "\x1b[0m\n")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--show":
        show(sys.argv[2])
        return
    here = os.path.dirname(os.path.abspath(__file__))
    pen = art()
    body = bytes(pen.out)
    assert 26 not in body and 0x60 not in body
    with open(os.path.join(here, "golden.ans"), "wb") as f:
        f.write(body + b"\x1a" + sauce(len(body)))
    with open(os.path.join(here, "golden.dump"), "w", encoding="ascii", newline="\n") as f:
        f.write(dump_text(pen))


if __name__ == "__main__":
    main()
