#!/usr/bin/env python3
"""Makes the intro's art and writes it as C++ byte arrays to intro/art_data.cpp.

    python3 art/make_art.py [--preview DIR]

The picture holds the ZARN logo: four chrome letters with a bevelled edge, a dark outline, a
drop shadow and a faint reflection on the floor below them. The first and last letter each
carry a round-cornered boss with a window through it, where the music's level bars play. The
font sheet holds 47 glyphs drawn on a 7x7 grid, doubled with Scale2x (which rounds the
diagonals) and shaded like the logo. With --preview the script also writes picture.png and
font.png (in the palette, scaled up) to DIR for a look.

Palette plan (components 0-63):
    1-63     the cube's blue ramp (the intro sets these itself)
    70-100   a red ramp (the level bars; the intro sets these itself)
    199-210  violet shadows: outline, drop shadow, dark edges, reflection
    211-230  "sky": deep blue to pale cyan, the upper half of the chrome
    231-248  "ground": dark brown through orange to pale yellow, the lower half
    249-254  whites with a warm or cold tint, highlights of the font
    255      white
The logo keeps to 199-248, the font to 211-255.
"""

import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
W, H = 320, 200

SHADOW = list(range(199, 211))
SKY = list(range(211, 231))
GROUND = list(range(231, 249))
WHITES = list(range(249, 255))


def lerp(a, b, t):
    return a + (b - a) * t


def ramp(colours, stops):
    """Fills the entries with a piecewise linear ramp through the (position, rgb) stops."""
    out = []
    n = len(colours)
    for i in range(n):
        t = i / (n - 1)
        for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
            if t0 <= t <= t1:
                u = (t - t0) / (t1 - t0) if t1 > t0 else 0
                out.append(tuple(int(round(lerp(c0[k], c1[k], u))) for k in range(3)))
                break
    return out


def make_palette():
    pal = [(0, 0, 0)] * 256
    # The cube's ramp, as the intro sets it: red = green = i div 20, blue = (i - 20) mod 64.
    for i in range(1, 64):
        pal[i] = (i // 20, i // 20, (i - 20) & 63)
    for k in range(31):
        pal[70 + k] = (2 + 2 * k, 0, 0)
    for i, c in zip(SHADOW, ramp(SHADOW, [(0, (3, 0, 8)), (0.5, (12, 4, 22)), (1, (26, 14, 40))])):
        pal[i] = c
    for i, c in zip(SKY, ramp(SKY, [(0, (2, 4, 18)), (0.45, (14, 24, 50)), (1, (54, 62, 63))])):
        pal[i] = c
    for i, c in zip(GROUND, ramp(GROUND, [(0, (10, 3, 2)), (0.4, (42, 14, 2)),
                                          (0.75, (63, 38, 6)), (1, (63, 61, 36))])):
        pal[i] = c
    for i, c in zip(WHITES, ramp(WHITES, [(0, (63, 63, 44)), (1, (56, 63, 63))])):
        pal[i] = c
    pal[255] = (63, 63, 63)
    return pal


# ---- Shapes -------------------------------------------------------------------------------

def in_polygon(px, py, poly):
    inside = False
    n = len(poly)
    for i in range(n):
        x1, y1 = poly[i]
        x2, y2 = poly[(i + 1) % n]
        if (y1 > py) != (y2 > py):
            x = x1 + (py - y1) * (x2 - x1) / (y2 - y1)
            if px < x:
                inside = not inside
    return inside


def rect(x0, y0, x1, y1):
    """Polygon of the pixels x0..x1-1, y0..y1-1 (pixel centres at +0.5)."""
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def octagon(x0, y0, x1, y1, cut):
    return [(x0 + cut, y0), (x1 - cut, y0), (x1, y0 + cut), (x1, y1 - cut),
            (x1 - cut, y1), (x0 + cut, y1), (x0, y1 - cut), (x0, y0 + cut)]


TOP, BOTTOM = 66, 135  # letter body rows TOP..BOTTOM-1
BAR = 14               # horizontal strokes
STEM = 16              # vertical strokes

# The windows of the level bars (inclusive pixel bounds) and the bosses around them.
WINDOWS = [(72, 86, 86, 102), (222, 236, 86, 102)]
BOSSES = [octagon(66, 80, 93, 109, 6), octagon(215, 80, 242, 109, 6)]


def letter_shapes():
    """Each letter as (solid polygons, hole polygons)."""
    z0, z1 = 48, 101
    a0, a1 = 106, 153
    r0, r1 = 158, 205
    n0, n1 = 208, 261
    mid = (TOP + BOTTOM) // 2
    z = ([rect(z0, TOP, z1, TOP + BAR), rect(z0, BOTTOM - BAR, z1, BOTTOM),
          [(z1 - 24, TOP + BAR), (z1, TOP + BAR), (z0 + 24, BOTTOM - BAR), (z0, BOTTOM - BAR)],
          BOSSES[0]], [])
    a = ([[(a0, BOTTOM), (a0, TOP + 12), (a0 + 12, TOP), (a1 - 12, TOP), (a1, TOP + 12),
           (a1, BOTTOM)]],
         [rect(a0 + STEM, TOP + BAR, a1 - STEM, mid - 4),
          rect(a0 + STEM, mid + BAR - 4, a1 - STEM, BOTTOM)])
    bowl_bottom = mid + 6
    r = ([rect(r0, TOP, r0 + STEM, BOTTOM),
          [(r0, TOP), (r1 - 10, TOP), (r1, TOP + 10), (r1, bowl_bottom - 10),
           (r1 - 10, bowl_bottom), (r0, bowl_bottom)],
          [(r1 - STEM - 6, bowl_bottom - 2), (r1 - 8, bowl_bottom - 2), (r1, bowl_bottom + 6),
           (r1, BOTTOM), (r1 - STEM, BOTTOM), (r1 - STEM, bowl_bottom + 8)]],
         [rect(r0 + STEM, TOP + BAR, r1 - STEM, bowl_bottom - BAR)])
    n = ([rect(n0, TOP, n0 + STEM, BOTTOM), rect(n1 - STEM, TOP, n1, BOTTOM),
          [(n0, TOP), (n0 + 22, TOP), (n1, BOTTOM - 8), (n1, BOTTOM), (n1 - 22, BOTTOM),
           (n0, TOP + 8)],
          BOSSES[1]], [])
    return [z, a, r, n]


def logo_mask():
    mask = [[False] * W for _ in range(H)]
    letters = letter_shapes()
    for y in range(60, 150):
        for x in range(40, 270):
            px, py = x + 0.5, y + 0.5
            for solids, holes in letters:
                if any(in_polygon(px, py, p) for p in solids) and \
                        not any(in_polygon(px, py, p) for p in holes):
                    mask[y][x] = True
                    break
    for (x0, x1, y0, y1) in WINDOWS:
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                mask[y][x] = False
    return mask


def chrome(y, top, bottom, sky, ground):
    """Colour of the chrome at row y of a body from top to bottom: sky above the horizon,
    ground below it, each brightening toward the horizon and toward the bottom."""
    horizon = top + (bottom - top) * 0.52
    if y < horizon:
        t = (y - top) / max(1.0, horizon - top)
        return sky[min(len(sky) - 1, int(lerp(2, len(sky) - 1, t ** 1.3)))]
    t = (y - horizon) / max(1.0, bottom - horizon)
    return ground[min(len(ground) - 1, int(lerp(1, len(ground) - 1, t ** 0.8)))]


def make_picture():
    pic = [[0] * W for _ in range(H)]
    mask = logo_mask()

    def solid(x, y):
        return 0 <= x < W and 0 <= y < H and mask[y][x]

    # Drop shadow, then the outline, then the letters.
    for y in range(60, 150):
        for x in range(40, 270):
            if not mask[y][x] and solid(x - 3, y - 3):
                pic[y][x] = SHADOW[3]
    for y in range(60, 150):
        for x in range(40, 270):
            if not mask[y][x] and any(solid(x + dx, y + dy)
                                      for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                pic[y][x] = SHADOW[0]
    for y in range(60, 150):
        for x in range(40, 270):
            if not mask[y][x]:
                continue
            c = chrome(y, TOP, BOTTOM, SKY, GROUND)
            lit = not solid(x, y - 1) or not solid(x - 1, y) or not solid(x - 1, y - 1)
            lit2 = not solid(x, y - 2) or not solid(x - 2, y)
            dark = not solid(x, y + 1) or not solid(x + 1, y) or not solid(x + 1, y + 1)
            dark2 = not solid(x, y + 2) or not solid(x + 2, y)
            if lit:
                c = SKY[-1] if y < (TOP + BOTTOM) / 2 else GROUND[-1]
            elif dark:
                c = SHADOW[6]
            elif lit2:
                c = SKY[-3] if y < (TOP + BOTTOM) / 2 else GROUND[-3]
            elif dark2:
                c = SHADOW[9]
            pic[y][x] = c
    # The reflection: the bottom rows of the letters mirrored on the floor, squeezed to half
    # their height, solid at first and then dithered as it fades out.
    for i in range(1, 10):
        y = BOTTOM + 2 + i
        src = BOTTOM - 1 - i * 2
        if y > 146:
            break
        for x in range(48, 261):
            if not mask[src][x] or pic[y][x] != 0:
                continue
            if i <= 3 or (x + y) % 2 == 0:
                pic[y][x] = SHADOW[max(1, 5 - i // 2)]
    return pic


# ---- Font ---------------------------------------------------------------------------------

GLYPHS = {
    "A": [".#####.", "##...##", "##...##", "#######", "##...##", "##...##", "##...##"],
    "B": ["######.", "##...##", "##...##", "######.", "##...##", "##...##", "######."],
    "C": [".#####.", "##...##", "##.....", "##.....", "##.....", "##...##", ".#####."],
    "D": ["#####..", "##..##.", "##...##", "##...##", "##...##", "##..##.", "#####.."],
    "E": ["#######", "##.....", "##.....", "#####..", "##.....", "##.....", "#######"],
    "F": ["#######", "##.....", "##.....", "#####..", "##.....", "##.....", "##....."],
    "G": [".#####.", "##...##", "##.....", "##.####", "##...##", "##...##", ".#####."],
    "H": ["##...##", "##...##", "##...##", "#######", "##...##", "##...##", "##...##"],
    "I": [".#####.", "..###..", "..###..", "..###..", "..###..", "..###..", ".#####."],
    "J": [".....##", ".....##", ".....##", ".....##", "##...##", "##...##", ".#####."],
    "K": ["##...##", "##..##.", "##.##..", "####...", "##.##..", "##..##.", "##...##"],
    "L": ["##.....", "##.....", "##.....", "##.....", "##.....", "##.....", "#######"],
    "M": ["##...##", "###.###", "#######", "##.#.##", "##...##", "##...##", "##...##"],
    "N": ["##...##", "###..##", "####.##", "##.####", "##..###", "##...##", "##...##"],
    "O": [".#####.", "##...##", "##...##", "##...##", "##...##", "##...##", ".#####."],
    "P": ["######.", "##...##", "##...##", "######.", "##.....", "##.....", "##....."],
    "Q": [".#####.", "##...##", "##...##", "##...##", "##.#.##", "##..##.", ".###.##"],
    "R": ["######.", "##...##", "##...##", "######.", "##.##..", "##..##.", "##...##"],
    "S": [".#####.", "##...##", "##.....", ".#####.", ".....##", "##...##", ".#####."],
    "T": ["#######", "..###..", "..###..", "..###..", "..###..", "..###..", "..###.."],
    "U": ["##...##", "##...##", "##...##", "##...##", "##...##", "##...##", ".#####."],
    "V": ["##...##", "##...##", "##...##", "##...##", ".##.##.", "..###..", "...#..."],
    "W": ["##...##", "##...##", "##...##", "##.#.##", "#######", "###.###", "##...##"],
    "X": ["##...##", "##...##", ".##.##.", "..###..", ".##.##.", "##...##", "##...##"],
    "Y": ["##...##", "##...##", ".##.##.", "..###..", "..###..", "..###..", "..###.."],
    "Z": ["#######", "....##.", "...##..", "..##...", ".##....", "##.....", "#######"],
    "?": [".#####.", "##...##", "....##.", "...##..", "..##...", ".......", "..##..."],
    "!": ["..###..", "..###..", "..###..", "..###..", "..###..", ".......", "..###.."],
    "1": ["..###..", ".####..", "..###..", "..###..", "..###..", "..###..", ".#####."],
    "2": [".#####.", "##...##", ".....##", "..####.", ".##....", "##.....", "#######"],
    "3": [".#####.", "##...##", ".....##", "..####.", ".....##", "##...##", ".#####."],
    "4": ["...###.", "..####.", ".##.##.", "##..##.", "#######", "....##.", "....##."],
    "5": ["#######", "##.....", "######.", ".....##", ".....##", "##...##", ".#####."],
    "6": [".#####.", "##.....", "##.....", "######.", "##...##", "##...##", ".#####."],
    "7": ["#######", ".....##", "....##.", "...##..", "..##...", "..##...", "..##..."],
    "8": [".#####.", "##...##", "##...##", ".#####.", "##...##", "##...##", ".#####."],
    "9": [".#####.", "##...##", "##...##", ".######", ".....##", ".....##", ".#####."],
    "0": [".#####.", "##...##", "##..###", "##.#.##", "###..##", "##...##", ".#####."],
    ".": [".......", ".......", ".......", ".......", ".......", "..##...", "..##..."],
    ",": [".......", ".......", ".......", ".......", "..##...", "..##...", ".##...."],
    ":": [".......", "..##...", "..##...", ".......", "..##...", "..##...", "......."],
    "+": ["..###..", "..###..", "#######", "#######", "..###..", "..###..", "......."],
    "-": [".......", ".......", ".......", ".#####.", ".#####.", ".......", "......."],
    "/": [".....##", "....###", "...###.", "..###..", ".###...", "###....", "##....."],
    "(": ["...##..", "..##...", ".##....", ".##....", ".##....", "..##...", "...##.."],
    ")": ["..##...", "...##..", "....##.", "....##.", "....##.", "...##..", "..##..."],
}

# The font maker's emblem, in the "$" cell: a faceted diamond, drawn at full size.
EMBLEM = [
    ".......##.......",
    "......####......",
    ".....##..##.....",
    "....##.##.##....",
    "...##.####.##...",
    "..##.######.##..",
    ".##.###..###.##.",
    "##.###....###.##",
    ".##.###..###.##.",
    "..##.######.##..",
    "...##.####.##...",
    "....##.##.##....",
    ".....##..##.....",
    "......####......",
    ".......##.......",
    "................",
]

# Glyphs whose square corners are the point: doubled without rounding.
SQUARE = set("+-")

CHARACTER_MAP = ["ABCDEFGHIJKLMNOPQRST", "UVWXYZ?!1234567890.,", ":+-/()$"]


def scale2x(grid):
    """Scale2x: doubles a bitmap and rounds its diagonal steps."""
    h, w = len(grid), len(grid[0])

    def at(x, y):
        x = min(max(x, 0), w - 1)
        y = min(max(y, 0), h - 1)
        return grid[y][x]

    out = [[False] * (w * 2) for _ in range(h * 2)]
    for y in range(h):
        for x in range(w):
            p = grid[y][x]
            a, b, c, d = at(x, y - 1), at(x + 1, y), at(x - 1, y), at(x, y + 1)
            e0 = a if (c == a and c != d and a != b) else p
            e1 = b if (a == b and a != c and b != d) else p
            e2 = c if (d == c and d != b and c != a) else p
            e3 = d if (b == d and b != a and d != c) else p
            out[2 * y][2 * x], out[2 * y][2 * x + 1] = e0, e1
            out[2 * y + 1][2 * x], out[2 * y + 1][2 * x + 1] = e2, e3
    return out


def double(grid):
    return [[p for p in row for _ in range(2)] for row in grid for _ in range(2)]


def shade_cell(shape, emblem=False):
    """A 16x16 cell from a 14x14 (or 16x16) shape: chrome with a white top edge, a dark
    lower-right edge and a two-pixel shadow in the darkest blue."""
    cell = [[0] * 16 for _ in range(16)]
    size = len(shape)

    def on(x, y):
        return 0 <= x < size and 0 <= y < size and shape[y][x]

    for y in range(16):
        for x in range(16):
            if on(x, y):
                continue
            if on(x - 1, y - 1) or on(x - 2, y - 2) or on(x - 1, y - 2) or on(x - 2, y - 1):
                cell[y][x] = SKY[0]
    for y in range(size):
        for x in range(size):
            if not on(x, y):
                continue
            if emblem:
                # The emblem shines in the whites and the sky, facet by facet.
                c = WHITES[(x + y) % len(WHITES)] if (x + y) % 3 else SKY[-2]
                if not on(x, y - 1):
                    c = 255
                cell[y][x] = c
                continue
            c = chrome(y, 0, 14, SKY[3:], GROUND[2:] + WHITES[:2])
            if not on(x, y - 1):
                c = 255 if y < 7 else WHITES[0]
            elif not on(x - 1, y):
                c = SKY[-1] if y < 7 else GROUND[-1]
            elif not on(x, y + 1) or not on(x + 1, y):
                c = SKY[4] if y < 7 else GROUND[3]
            cell[y][x] = c
    return cell


def make_font():
    sheet = [[0] * W for _ in range(48)]
    for r, row in enumerate(CHARACTER_MAP):
        for c, ch in enumerate(row):
            if ch == "$":
                shape = [[p == "#" for p in line] for line in EMBLEM]
                cell = shade_cell(shape, emblem=True)
            else:
                grid = [[p == "#" for p in line] for line in GLYPHS[ch]]
                doubled = double(grid) if ch in SQUARE else scale2x(grid)
                cell = shade_cell(doubled)
            for y in range(16):
                for x in range(16):
                    sheet[r * 16 + y][c * 16 + x] = cell[y][x]
    return sheet


# ---- Output -------------------------------------------------------------------------------

def c_array(name, size, values):
    lines = [f"const uint8_t {name}[{size}] = {{"]
    for i in range(0, len(values), 20):
        lines.append("    " + ", ".join(str(v) for v in values[i:i + 20]) + ",")
    lines.append("};")
    return "\n".join(lines)


def write_source(path, pic, pal, font):
    flat_pic = [v for row in pic for v in row]
    flat_pal = [v for entry in pal for v in entry]
    flat_font = [v for row in font for v in row]
    text = "\n".join([
        "// Made by art/make_art.py; change the script and run it again rather than this file.",
        "#include \"intro/art.h\"",
        "",
        "// clang-format off",
        "namespace intro {",
        "",
        c_array("kPictureArt", 64000, flat_pic),
        "",
        c_array("kPaletteArt", 768, flat_pal),
        "",
        c_array("kFontSheetArt", "320 * 48", flat_font),
        "",
        "}  // namespace intro",
        "// clang-format on",
        "",
    ])
    with open(path, "w") as f:
        f.write(text)


def write_png(path, rows, pal, scale):
    h, w = len(rows), len(rows[0])
    raw = b""
    for row in rows:
        line = bytes(v for v in row for _ in range(scale))
        raw += (b"\0" + line) * scale
    plte = bytes(((c << 2) | (c >> 4)) for entry in pal for c in entry)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + \
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w * scale, h * scale,
                                                               8, 3, 0, 0, 0))
    png += chunk(b"PLTE", plte) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    pal = make_palette()
    pic = make_picture()
    font = make_font()
    write_source(os.path.join(ROOT, "intro", "art_data.cpp"), pic, pal, font)
    if "--preview" in sys.argv:
        out = sys.argv[sys.argv.index("--preview") + 1]
        os.makedirs(out, exist_ok=True)
        write_png(os.path.join(out, "picture.png"), pic, pal, 3)
        text = [[0] * W for _ in range(16 * 4)]
        write_png(os.path.join(out, "font.png"), font, pal, 3)
        del text


if __name__ == "__main__":
    main()
