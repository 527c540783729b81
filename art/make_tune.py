#!/usr/bin/env python3
"""Turns the intro's score (art/tune.txt) into the HSC module it plays: art/tune.hsc, and the
same bytes as a C++ array in intro/tune_data.cpp, which the program embeds.

    python3 art/make_tune.py [--check] [--solo CHANNEL,...] [--out FILE]

--check compares both with what the repository holds instead of writing them (the tests run
this). --solo keeps only the named channels (for listening to or measuring one part) and
writes just the module, to the file --out names.

The score's language is described at the top of art/tune.txt. The module has the HSC
layout: 128 instruments of 12 bytes, an order list of 51 bytes, then patterns of 64 rows of
9 channels, 2 bytes a cell (note, effect). The player gives every channel the instrument of
its own number at the start, so the score's instruments are numbered by the channel that
plays them and no pattern needs an instrument change.
"""

import argparse
import os
import re
import sys

from make_art import c_array

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCORE = os.path.join(ROOT, "art", "tune.txt")
MODULE = os.path.join(ROOT, "art", "tune.hsc")
SOURCE = os.path.join(ROOT, "intro", "tune_data.cpp")

ROWS = 64
BAR = 16
CHANNELS = 9
NOTE_NAMES = {"c": 0, "d": 2, "e": 4, "f": 5, "g": 7, "a": 9, "b": 11}
PAUSE = 0x7F
CARRIER_VOLUME = 0xA0  # effect Ax: carrier total level x * 4
MODULATOR_VOLUME = 0xB0  # effect Bx: modulator total level x * 4
RHYTHM_ON = 0x05  # effect 05: channels 6-8 play the chip's drums
SOFT_STEPS = 2  # a soft drum hit: two steps of 4 (6 dB) quieter than an accented one


class ScoreError(Exception):
    pass


def fail(line_no, message):
    raise ScoreError(f"tune.txt:{line_no}: {message}")


def parse_pitch(text, line_no):
    """A written pitch (c4, f#3, bb4) as the HSC note byte.

    The player's note table sits a semitone above the names it is usually given, so the
    byte of the pitch a semitone lower sounds as written: A4 plays 438 Hz. The byte is then
    simply octave * 12 + semitone (C0 cannot be written).
    """
    m = re.fullmatch(r"([a-g])(#|b)?([0-8])", text)
    if not m:
        fail(line_no, f"not a pitch: {text}")
    semitone = NOTE_NAMES[m.group(1)] + {"#": 1, "b": -1, None: 0}[m.group(2)]
    byte = int(m.group(3)) * 12 + semitone
    if not 1 <= byte <= 96:
        fail(line_no, f"pitch out of the player's range: {text}")
    return byte


# ---- Instruments ------------------------------------------------------------------------

OPERATOR_FIELDS = {"mult": 15, "level": 63, "attack": 15, "decay": 15, "sustain": 15,
                   "release": 15, "wave": 3, "scaling": 3}
OPERATOR_FLAGS = ("tremolo", "vibrato", "sustained", "keyscale")


def parse_operator(words, line_no):
    op = dict.fromkeys(OPERATOR_FIELDS, 0)
    op.update(dict.fromkeys(OPERATOR_FLAGS, False))
    i = 0
    while i < len(words):
        w = words[i]
        if w in OPERATOR_FLAGS:
            op[w] = True
            i += 1
        elif w in OPERATOR_FIELDS and i + 1 < len(words):
            value = int(words[i + 1])
            if not 0 <= value <= OPERATOR_FIELDS[w]:
                fail(line_no, f"{w} {value} out of range 0-{OPERATOR_FIELDS[w]}")
            op[w] = value
            i += 2
        else:
            fail(line_no, f"unknown operator setting: {w}")
    return op


def level_byte(op):
    # The HSC loader flips bit 7 of this byte when bit 6 is set; store what comes out right.
    reg = (op["scaling"] << 6) | op["level"]
    return reg ^ ((reg & 0x40) << 1)


def instrument_bytes(ins):
    def char(op):
        return (op["tremolo"] << 7) | (op["vibrato"] << 6) | (op["sustained"] << 5) | \
            (op["keyscale"] << 4) | op["mult"]
    mod, car = ins["modulator"], ins["carrier"]
    return bytes([
        char(car), char(mod), level_byte(car), level_byte(mod),
        (car["attack"] << 4) | car["decay"], (mod["attack"] << 4) | mod["decay"],
        (car["sustain"] << 4) | car["release"], (mod["sustain"] << 4) | mod["release"],
        (ins["feedback"] << 1) | ins["additive"], car["wave"], mod["wave"],
        ins["detune"] << 4])


# ---- Lines of a pattern -----------------------------------------------------------------

def expand_repeats(text, line_no):
    """[ ... ]xN written out N times (nesting allowed)."""
    pattern = re.compile(r"\[([^\[\]]*)\]x(\d+)")
    while "[" in text:
        new = pattern.sub(lambda m: " ".join([m.group(1)] * int(m.group(2))), text)
        if new == text:
            fail(line_no, "unbalanced [ ]")
        text = new
    return text


class Cells:
    """One channel's 64 cells, filled from the start."""

    def __init__(self, line_no):
        self.cells = [None] * ROWS  # (note byte, effect byte) or None
        self.row = 0
        self.line_no = line_no

    def put(self, note, length, effect=0):
        if length < 1:
            fail(self.line_no, "a length must be at least one row")
        if self.row + length > ROWS:
            fail(self.line_no, f"the line runs past row {ROWS}")
        self.cells[self.row] = (note, effect)
        self.row += length

    def bar(self):
        if self.row % BAR:
            fail(self.line_no, f"bar line at row {self.row}, not at the end of a bar")


def parse_melodic(text, cells, riffs, line_no):
    length = 4
    for token in re.findall(r"\{[^}]*\}\S*|\S+", expand_repeats(text, line_no)):
        if token == "|":
            cells.bar()
            continue
        m = re.fullmatch(r"(.*?)(?::(\d+))?", token)
        body, given = m.group(1), m.group(2)
        if given:
            length = int(given)
        arp = re.fullmatch(r"\{([^}]*)\}(?:/(\d+))?", body)
        riff = re.fullmatch(r"(\w+)\(([a-g][#b]?\d)\)", body)
        if body == "-":
            cells.put(PAUSE, length)
        elif arp:
            # The chord's notes in turn, step rows each, for the length.
            notes = [parse_pitch(p, line_no) for p in arp.group(1).split()]
            step = int(arp.group(2) or 1)
            for i in range(0, length, step):
                cells.put(notes[(i // step) % len(notes)], min(step, length - i))
        elif riff:
            if riff.group(1) not in riffs:
                fail(line_no, f"unknown riff {riff.group(1)}")
            root = parse_pitch(riff.group(2), line_no)
            for offset, rows in riffs[riff.group(1)]:
                cells.put(PAUSE if offset is None else root + offset, rows)
        else:
            cells.put(parse_pitch(body, line_no), length)


def parse_drum(text, cells, drum, line_no):
    """Steps, one a row: X a hit at the instrument's level, x a softer one, . nothing."""
    level, volume = drum["level"], drum["volume"]
    for ch in expand_repeats(text, line_no):
        if ch.isspace():
            continue
        if ch == "|":
            cells.bar()
        elif ch in "xX":
            steps = level // 4 + (0 if ch == "X" else SOFT_STEPS)
            cells.put(drum["note"], 1, volume | min(steps, 15))
        elif ch == ".":
            cells.put(None, 1)
        else:
            fail(line_no, f"not a drum step: {ch}")


def parse_riff(words, line_no):
    steps = []
    for token in words:
        m = re.fullmatch(r"(-|[+-]?\d+):(\d+)", token)
        if not m:
            fail(line_no, f"not a riff step: {token}")
        steps.append((None if m.group(1) == "-" else int(m.group(1)), int(m.group(2))))
    return steps


# ---- The score --------------------------------------------------------------------------

def parse_score(text):
    instruments, channels, drums, riffs = {}, [], {}, {}
    patterns, pattern_order = {}, []
    order, loop, rhythm = [], None, False
    current_ins = current_pattern = None
    for line_no, raw in enumerate(text.splitlines(), 1):
        # A comment starts with a "#" on its own; a sharp follows its letter.
        line = re.sub(r"(^|\s)#(\s.*)?$", "", raw).rstrip()
        if not line.strip():
            continue
        words = line.split()
        head = words[0]
        if not raw[0].isspace():
            current_ins = None
            if head == "instrument":
                current_ins = {"name": words[1], "feedback": 0, "additive": 0, "detune": 0,
                               "modulator": None, "carrier": None, "line": line_no}
                instruments[words[1]] = current_ins
            elif head == "channels":
                channels = words[1:]
                if len(channels) != CHANNELS:
                    fail(line_no, f"{CHANNELS} channels expected")
            elif head == "drum":
                # The operator that is heard takes the accents: the carrier, or with
                # "modulator" the modulator (the noise voice in rhythm mode).
                if len(words) not in (3, 4) or words[3:] not in ([], ["modulator"]):
                    fail(line_no, "drum NAME PITCH [modulator]")
                drums[words[1]] = {"note": parse_pitch(words[2], line_no),
                                   "operator": "modulator" if words[3:] else "carrier"}
            elif head == "rhythm":
                rhythm = True
            elif head == "riff":
                riffs[words[1]] = parse_riff(words[2:], line_no)
            elif head == "pattern":
                name = words[1]
                if name in patterns:
                    fail(line_no, f"pattern {name} twice")
                lines = {}
                if len(words) == 4 and words[2] == "from":
                    if words[3] not in patterns:
                        fail(line_no, f"unknown pattern {words[3]}")
                    lines = dict(patterns[words[3]]["lines"])
                elif len(words) != 2:
                    fail(line_no, "pattern NAME [from OTHER]")
                current_pattern = {"name": name, "lines": lines, "own": set()}
                patterns[name] = current_pattern
                pattern_order.append(name)
            elif head == "order":
                order += words[1:]
            elif head == "loop":
                loop = words[1]
            else:
                fail(line_no, f"unknown directive {head}")
            continue
        if current_ins is not None:
            if head in ("modulator", "carrier"):
                current_ins[head] = parse_operator(words[1:], line_no)
            elif head in ("fm", "additive"):
                current_ins["additive"] = int(head == "additive")
                if words[1:2] == ["feedback"]:
                    current_ins["feedback"] = int(words[2])
                    if not 0 <= current_ins["feedback"] <= 7:
                        fail(line_no, "feedback 0-7")
            elif head == "detune":
                current_ins["detune"] = int(words[1])
                if not 0 <= current_ins["detune"] <= 15:
                    fail(line_no, "detune 0-15")
            else:
                fail(line_no, f"unknown instrument setting {head}")
            continue
        if current_pattern is not None:
            m = re.fullmatch(r"\s*(\w+):(.*)", line)
            if not m or m.group(1) not in channels:
                fail(line_no, "a line is CHANNEL: notes")
            name, body = m.group(1), m.group(2)
            lines = current_pattern["lines"]
            # A channel's lines within one pattern join up; a pattern made from another
            # replaces the lines it names.
            if name in current_pattern["own"]:
                lines[name] = (lines[name][0] + " " + body, lines[name][1])
            else:
                lines[name] = (body, line_no)
                current_pattern["own"].add(name)
            continue
        fail(line_no, "indented line outside an instrument or a pattern")
    return instruments, channels, drums, riffs, patterns, pattern_order, order, loop, rhythm


def build_pattern(pattern, channels, drums, riffs, instruments, solo):
    cells_of = {}
    # Lines that echo another line are built after it.
    names = sorted(pattern["lines"], key=lambda n: pattern["lines"][n][0].strip().startswith("<"))
    for name in names:
        body, line_no = pattern["lines"][name]
        cells = Cells(line_no)
        echo = re.fullmatch(r"\s*<(\w+)\s+(\d+)\s*", body)
        if echo:
            source = cells_of.get(echo.group(1))
            if source is None:
                fail(line_no, f"{echo.group(1)} has no line here to echo")
            delay = int(echo.group(2))
            cells.cells = [None] * delay + source.cells[:ROWS - delay]
        elif name in drums:
            drum = dict(drums[name])
            drum["level"] = instruments[name][drum["operator"]]["level"]
            drum["volume"] = MODULATOR_VOLUME if drum["operator"] == "modulator" \
                else CARRIER_VOLUME
            parse_drum(body, cells, drum, line_no)
        else:
            parse_melodic(body, cells, riffs, line_no)
        if not echo and cells.row != ROWS:
            fail(line_no, f"{name} fills {cells.row} of {ROWS} rows")
        cells_of[name] = cells
    data = bytearray(ROWS * CHANNELS * 2)
    for c, name in enumerate(channels):
        if name not in cells_of or (solo and name not in solo):
            continue
        for row, cell in enumerate(cells_of[name].cells):
            if cell is not None and cell[0] is not None:
                data[(row * CHANNELS + c) * 2] = cell[0]
                data[(row * CHANNELS + c) * 2 + 1] = cell[1]
    return bytes(data)


def build_module(text, solo=()):
    instruments, channels, drums, riffs, patterns, pattern_order, order, loop, rhythm = \
        parse_score(text)
    for name in channels:
        if name not in instruments:
            raise ScoreError(f"channel {name} has no instrument")
        if name in drums and instruments[name][drums[name]["operator"]]["level"] % 4:
            raise ScoreError(f"drum {name}: the level of the operator heard must be a "
                             "multiple of 4 (the accents move it in steps of 4)")
    for ins in instruments.values():
        if ins["modulator"] is None or ins["carrier"] is None:
            raise ScoreError(f"instrument {ins['name']} needs a modulator and a carrier")
    bank = bytearray(128 * 12)
    for c, name in enumerate(channels):
        bank[c * 12:(c + 1) * 12] = instrument_bytes(instruments[name])
    numbers = {name: i for i, name in enumerate(pattern_order)}
    if len(order) > 49:
        raise ScoreError("at most 49 positions in the order list")
    orders = bytearray([0xFF] * 51)
    for i, name in enumerate(order):
        if name not in numbers:
            raise ScoreError(f"order: unknown pattern {name}")
        orders[i] = numbers[name]
    if loop is not None:
        if loop not in order:
            raise ScoreError(f"loop: {loop} is not in the order list")
        # After the last position the player jumps back to the first one of that pattern.
        orders[len(order)] = 0x80 + order.index(loop)
    built = {name: bytearray(build_pattern(patterns[name], channels, drums, riffs,
                                           instruments, solo))
             for name in pattern_order}
    if rhythm:
        # Switched on in the first row of the tune, in the first cell without an effect;
        # it stays on when the tune goes round.
        first = built[order[0]]
        free = [c for c in range(CHANNELS) if first[c * 2 + 1] == 0]
        if not free:
            raise ScoreError("rhythm: no free cell in the first row of the tune")
        first[free[0] * 2 + 1] = RHYTHM_ON
    body = b"".join(bytes(built[name]) for name in pattern_order)
    return bytes(bank) + bytes(orders) + body


def source_text(module):
    return "\n".join([
        "// Made by art/make_tune.py from art/tune.txt; change the score and run the script",
        "// again rather than this file.",
        "#include \"intro/tune.h\"",
        "",
        "// clang-format off",
        "namespace intro {",
        "",
        c_array("kTuneArt", len(module), list(module)),
        "const size_t kTuneArtSize = sizeof kTuneArt;",
        "",
        "}  // namespace intro",
        "// clang-format on",
        "",
    ])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--solo", default="")
    parser.add_argument("--out", default=None)
    args = parser.parse_args()
    with open(SCORE) as f:
        text = f.read()
    solo = tuple(s for s in args.solo.split(",") if s)
    if solo and not args.out:
        parser.error("--solo needs --out")
    try:
        module = build_module(text, solo)
    except ScoreError as e:
        print(e, file=sys.stderr)
        return 1
    if solo:
        with open(args.out, "wb") as f:
            f.write(module)
        return 0
    outputs = [(args.out or MODULE, module), (SOURCE, source_text(module).encode())]
    if args.check:
        for path, data in outputs:
            with open(path, "rb") as f:
                if f.read() != data:
                    print(f"{os.path.relpath(path, ROOT)} is not what art/tune.txt gives: run "
                          "art/make_tune.py", file=sys.stderr)
                    return 1
        return 0
    for path, data in outputs:
        with open(path, "wb") as f:
            f.write(data)
    print(f"{outputs[0][0]}: {len(module)} bytes, {(len(module) - 1587) // 1152} patterns")
    return 0


if __name__ == "__main__":
    sys.exit(main())
