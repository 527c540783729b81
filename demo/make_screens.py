#!/usr/bin/env python3
"""Makes the demo boards' screen files: the door's title screen ZARN!AD.ANS, whose box at
X 50, Y 6 of demo/ZARN!AD.CFG holds the list of boards, and one advert a board in ADS/.

    python3 demo/make_screens.py [--out DIR]      (default: demo/ beside this script)

Every screen is drawn on an 80x24 grid of PC cells (a CP437 byte and a text attribute) and
written as ANSI the way the drawing programs of BBS artists do: colour changes only where
the colour changes, runs of black cells as cursor-forward moves, rows ended by CR LF (a row
filled to column 80 wraps by itself), some screens placed with absolute cursor positions or
with a saved and restored cursor. All boards, names, addresses and people are made up.
"""

import argparse
import os

W, H = 80, 24

# PC colours.
BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, GREY = range(8)
DARK, LBLUE, LGREEN, LCYAN, LRED, LMAGENTA, YELLOW, WHITE = range(8, 16)
BLINK = 0x80
# PC colour number to ANSI colour number.
ANSI = [0, 4, 2, 6, 1, 5, 3, 7]

FULL, DARKSHADE, MEDIUM, LIGHT = "\xdb", "\xb2", "\xb1", "\xb0"
UPPER, LOWER = "\xdf", "\xdc"
BULLET, DOT = "\xfe", "\xf9"

# A 5x5 block font: '#' is a full block.
FONT = {
    "A": [" ### ", "#   #", "#####", "#   #", "#   #"],
    "B": ["#### ", "#   #", "#### ", "#   #", "#### "],
    "C": [" ####", "#    ", "#    ", "#    ", " ####"],
    "D": ["#### ", "#   #", "#   #", "#   #", "#### "],
    "E": ["#####", "#    ", "#### ", "#    ", "#####"],
    "F": ["#####", "#    ", "#### ", "#    ", "#    "],
    "G": [" ####", "#    ", "#  ##", "#   #", " ####"],
    "H": ["#   #", "#   #", "#####", "#   #", "#   #"],
    "I": ["#####", "  #  ", "  #  ", "  #  ", "#####"],
    "K": ["#   #", "#  # ", "###  ", "#  # ", "#   #"],
    "L": ["#    ", "#    ", "#    ", "#    ", "#####"],
    "M": ["#   #", "## ##", "# # #", "#   #", "#   #"],
    "N": ["#   #", "##  #", "# # #", "#  ##", "#   #"],
    "O": [" ### ", "#   #", "#   #", "#   #", " ### "],
    "P": ["#### ", "#   #", "#### ", "#    ", "#    "],
    "Q": [" ### ", "#   #", "# # #", "#  # ", " ## #"],
    "R": ["#### ", "#   #", "#### ", "#  # ", "#   #"],
    "S": [" ####", "#    ", " ### ", "    #", "#### "],
    "T": ["#####", "  #  ", "  #  ", "  #  ", "  #  "],
    "U": ["#   #", "#   #", "#   #", "#   #", " ### "],
    "V": ["#   #", "#   #", "#   #", " # # ", "  #  "],
    "W": ["#   #", "#   #", "# # #", "## ##", "#   #"],
    "X": ["#   #", " # # ", "  #  ", " # # ", "#   #"],
    "Y": ["#   #", " # # ", "  #  ", "  #  ", "  #  "],
    "Z": ["#####", "   # ", "  #  ", " #   ", "#####"],
    "!": ["  #  ", "  #  ", "  #  ", "     ", "  #  "],
    "&": [" ##  ", "#  # ", " ##  ", "#  ##", " ## #"],
    " ": ["   ", "   ", "   ", "   ", "   "],
}


class Screen:
    def __init__(self):
        self.cells = [[(" ", 0) for _ in range(W)] for _ in range(H)]

    def put(self, x, y, text, attr):
        """Text from column x, row y (1-based), cut at the right edge."""
        for i, ch in enumerate(text):
            if 1 <= x + i <= W and 1 <= y <= H:
                self.cells[y - 1][x + i - 1] = (ch, attr)

    def fill(self, x1, y1, x2, y2, ch, attr):
        for y in range(y1, y2 + 1):
            self.put(x1, y, ch * (x2 - x1 + 1), attr)

    def box(self, x1, y1, x2, y2, attr, double=True):
        tl, tr, bl, br, hz, vt = ("\xc9", "\xbb", "\xc8", "\xbc", "\xcd", "\xba") if double \
            else ("\xda", "\xbf", "\xc0", "\xd9", "\xc4", "\xb3")
        self.put(x1, y1, tl + hz * (x2 - x1 - 1) + tr, attr)
        self.put(x1, y2, bl + hz * (x2 - x1 - 1) + br, attr)
        for y in range(y1 + 1, y2):
            self.put(x1, y, vt, attr)
            self.put(x2, y, vt, attr)

    def big(self, x, y, text, attr, shadow):
        """Block letters five rows high with a shade one cell down and right."""
        for pass_, (dx, dy, ch, a) in enumerate([(1, 1, LIGHT, shadow), (0, 0, FULL, attr)]):
            cx = x
            for letter in text:
                glyph = FONT[letter]
                for r, line in enumerate(glyph):
                    for c, bit in enumerate(line):
                        if bit == "#":
                            self.put(cx + c + dx, y + r + dy, ch, a)
                cx += len(glyph[0]) + 1
        return cx - x - 1

    def ramp(self, x, y, width, attrs):
        """A band of shades from dark to full and back."""
        shades = [LIGHT, MEDIUM, DARKSHADE, FULL]
        for i in range(width):
            t = min(i, width - 1 - i)
            k = min(t * len(shades) // max(1, width // 6), len(shades) - 1)
            self.put(x + i, y, shades[k], attrs[min(k, len(attrs) - 1)])


def big_width(text):
    return sum(len(FONT[c][0]) + 1 for c in text) - 1


def sgr(old, new):
    """The sequence that changes attribute old into new."""
    codes = []
    if (old & 8 and not new & 8) or (old & 0x80 and not new & 0x80):
        codes.append(0)  # intensity and blink go off only with a reset
        old = 7
    if new & 8 and not old & 8:
        codes.append(1)
    if new & 0x80 and not old & 0x80:
        codes.append(5)
    if new & 7 != old & 7:
        codes.append(30 + ANSI[new & 7])
    if new >> 4 & 7 != old >> 4 & 7:
        codes.append(40 + ANSI[new >> 4 & 7])
    return "\x1b[" + ";".join(map(str, codes)) + "m" if codes else ""


def is_black(cell):
    return cell[0] == " " and cell[1] >> 4 & 7 == 0


def encode(screen, mode="rows", extra=""):
    """ANSI for the screen. mode "rows": CR LF between rows; "position": each row starts
    with an absolute cursor position. extra is appended before the final reset."""
    out = "\x1b[0m\x1b[2J"
    attr = 7
    last = max((y for y in range(H) if not all(map(is_black, screen.cells[y]))), default=0)
    for y in range(last + 1):
        row = screen.cells[y]
        end = max((x + 1 for x in range(W) if not is_black(row[x])), default=0)
        if mode == "position":
            if end == 0:
                continue
            out += f"\x1b[{y + 1};1H"
        x = 0
        while x < end:
            run = x
            while run < end and is_black(row[run]):
                run += 1
            if run - x >= 4:  # black cells are skipped over, as the drawing programs do
                out += f"\x1b[{run - x}C"
                x = run
                continue
            ch, a = row[x]
            if is_black(row[x]):
                a = attr & 0x0F  # any foreground will do on black
            out += sgr(attr, a) + ch
            attr = a
            x += 1
        if mode == "rows" and end < W and y < last:
            out += "\r\n"  # a row filled to column 80 has wrapped already
    return (out + extra + "\x1b[0m").encode("latin-1")


def title():
    s = Screen()
    s.ramp(1, 1, 80, [BLUE, LBLUE, LCYAN, WHITE])
    width = s.big(4, 3, "ZARN!", YELLOW, BROWN)
    s.put(4, 9, " A  D  V  E  R  T  S ", WHITE | BLUE << 4)
    s.put(4 + width - 14, 10, "for the boards", DARK)
    s.put(4, 12, "Boards of the scene,", GREY)
    s.put(4, 13, "one keypress away.", GREY)
    for i, (key, what) in enumerate([("CURSOR", "or H and P: choose a board"),
                                     ("ENTER", "see its advert"),
                                     ("CTRL-X", "leave the door")]):
        s.put(4, 15 + i * 2, key.ljust(8), LCYAN)
        s.put(13, 15 + i * 2, what, GREY)
    # The list's box: the first board goes one row below Y, from column X, 24 wide.
    x, y, length, boards = 50, 6, 24, 7
    s.box(x - 1, y - 2, x + length, y + boards + 1, LBLUE)
    s.put(x - 1, y - 1, "\xba", LBLUE)
    s.put(x + 1, y - 2, " THE BOARDS ", WHITE | BLUE << 4)
    s.put(x, y, "\xc4" * length, BLUE)
    s.put(x - 1, y, "\xc7", LBLUE)
    s.put(x + length, y, "\xb6", LBLUE)
    s.put(x + 2, y + boards + 2, "all of them made up", DARK)
    s.ramp(1, 21, 80, [BLUE, LBLUE, LCYAN, WHITE])
    return encode(s, mode="position")


def advert(name_lines, theme, info, mode="rows", stars=False):
    """A board's advert: its name in block letters, a frame and the facts."""
    main, shadow, frame, text, label = theme
    s = Screen()
    s.box(1, 1, 80, 22, frame)
    y = 3
    for line in name_lines:
        s.big((80 - big_width(line)) // 2, y, line, main, shadow)
        y += 6
    s.ramp(3, y, 76, [shadow, main, main | 8])
    y += 2
    for key, value in info:
        s.put(8, y, key.ljust(10), label)
        s.put(19, y, value, text)
        y += 1
    s.put(3, 23, f"{BULLET} a ZaRN!ADVERTS demo board {BULLET}", DARK)
    extra = ""
    if stars:  # blinking stars, each placed from a saved cursor that is restored after it
        for sx, sy in [(4, 2), (76, 3), (40, 2), (72, 17), (5, 21)]:
            extra += f"\x1b[s\x1b[{sy};{sx}H\x1b[0;1;5;37m*\x1b[u"
    return encode(s, mode=mode, extra=extra)


BOARDS = {
    "LANTERN": (["LANTERN", "COVE"], (YELLOW, BROWN, BROWN, GREY, YELLOW),
                [("telnet", "lanterncove.example : 2323"), ("sysop", "Wren Halloway"),
                 ("nodes", "4, up since 1993"), ("offers", "files, echomail, door games")]),
    "EMBER": (["RUST &", "EMBER"], (LRED, RED, RED, GREY, YELLOW),
              [("telnet", "rust-ember.example : 23"), ("sysop", "Oskar Brandt"),
               ("nodes", "2"), ("offers", "ANSI art packs, demoscene news")]),
    "QUIET": (["QUIET", "MODEM"], (GREY, DARK, DARK, GREY, LCYAN),
              [("telnet", "quietmodem.example : 6400"), ("sysop", "M. Ilves"),
               ("nodes", "1, quiet and slow"), ("offers", "long message threads")]),
    "POLAR": (["POLAR", "NIGHT"], (WHITE, CYAN, LCYAN, GREY, LCYAN),
              [("telnet", "polarnight.example : 2300"), ("sysop", "Aino Vaara"),
               ("nodes", "3, far north"), ("offers", "BBS lists, astronomy files")]),
    "SALT": (["SALT", "MARSH"], (LGREEN, GREEN, CYAN, GREY, LGREEN),
             [("telnet", "saltmarsh.example : 2424"), ("sysop", "Pell Garrick"),
              ("nodes", "6"), ("offers", "the Saltmarsh Exchange file echo")]),
    "KILN": (["KILN", "STREET"], (YELLOW, RED, BROWN, GREY, LRED),
             [("telnet", "kilnstreet.example : 2525"), ("sysop", "Dora Petz"),
              ("nodes", "2"), ("offers", "tracker music, pottery of all things")]),
    "DRIFT": (["DRIFT", "WOOD"], (BROWN, DARK, BROWN, GREY, WHITE),
              [("telnet", "driftwood.example : 2626"), ("sysop", "Tamsin Ode"),
               ("nodes", "1"), ("offers", "an archive of old BBS lists")]),
}


def screens():
    yield "ZARN!AD.ANS", title()
    for i, (base, (lines, theme, info)) in enumerate(BOARDS.items()):
        mode = "position" if i % 3 == 2 else "rows"
        yield os.path.join("ADS", base + ".ANS"), advert(lines, theme, info, mode,
                                                         stars=base == "POLAR")


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--out", default=os.path.dirname(os.path.abspath(__file__)))
    out = p.parse_args().out
    os.makedirs(os.path.join(out, "ADS"), exist_ok=True)
    for name, data in screens():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
