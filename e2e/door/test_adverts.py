"""Adverts with a telnet caller over loopback: Enter sends the board's advert file byte for
byte, then a continue prompt animates on the bottom row until Enter brings the menu back
with the selection kept; the sysop's screen shows the art in its colours; a caller who hangs
up during an advert or a prompt ends the door with exit code 5 within a second."""

import os
import time
import unittest

import support
from doorkit import (DEMO, ESC, PARK, caller_cells, door_with_caller, hang_up, same_cells,
                     sysop_cells)

CLEAR = ESC + b"[2J"
SECOND_ROW_BAR = ESC + b"[1;37;44m" + ESC + b"[8;50H  Rust & Ember"
PROMPT_ROW = ESC + b"[25;"


def demo_screen(name):
    with open(os.path.join(DEMO, name), "rb") as f:
        return f.read()


class DoorAdvertTest(unittest.TestCase):
    def setUp(self):
        self.work, self.door, self.port, self.telnet = door_with_caller(self)
        self.telnet.expect(demo_screen("ZARN!AD.ANS"))  # the title, byte for byte
        self.telnet.expect(PARK)

    def frames_seen(self, count, timeout=5):
        """Waits for the prompt's cursor moves on the bottom row."""
        start = self.telnet.seen
        deadline = time.monotonic() + timeout
        while self.telnet.output.count(PROMPT_ROW, start) < count:
            self.assertLess(time.monotonic(), deadline, f"{count} prompt frames")
            self.telnet.read(0.1)
        self.telnet.seen = len(self.telnet.output)

    def test_advert_then_prompt_then_the_menu_again(self):
        self.telnet.send(ESC + b"[B")
        self.telnet.expect(SECOND_ROW_BAR)
        self.telnet.expect(PARK)
        self.telnet.send(b"\r")
        self.telnet.expect(CLEAR + demo_screen(os.path.join("ADS", "EMBER.ANS")))
        self.frames_seen(12)
        self.telnet.send(b"\r")
        self.telnet.expect(CLEAR + demo_screen("ZARN!AD.ANS"))
        self.telnet.expect(SECOND_ROW_BAR)  # the selection kept
        self.telnet.expect(PARK)

    def test_every_byte_of_the_file_reaches_the_caller(self):
        # Every byte value (255 among them, which the line doubles for telnet, and a lone
        # LF), an end-of-file byte and what follows it.
        art = (demo_screen(os.path.join("ADS", "LANTERN.ANS")) + bytes(range(256)) +
               b"\x1aSAUCE00" + bytes(range(255, -1, -1)) + b"\n\nend")
        with open(os.path.join(self.work, "ADS", "LANTERN.ANS"), "wb") as f:
            f.write(art)
        self.telnet.send(b"\r")
        self.telnet.expect(CLEAR + art)
        self.frames_seen(3)

    def test_enter_typed_ahead_ends_the_prompt_after_its_first_step(self):
        self.telnet.send(b"\r\r")
        self.telnet.expect(CLEAR + demo_screen(os.path.join("ADS", "LANTERN.ANS")))
        started = time.monotonic()
        self.telnet.expect(CLEAR + demo_screen("ZARN!AD.ANS"))
        self.assertLess(time.monotonic() - started, 2)  # a first step lasts 0.4 s at most

    def test_sysop_sees_the_advert_in_its_colours(self):
        self.telnet.send(b"\r")
        advert = demo_screen(os.path.join("ADS", "LANTERN.ANS"))
        self.telnet.expect(CLEAR + advert)
        caller = caller_cells(advert)[:23]  # the art; the prompt runs below it

        def matches():
            sysop = sysop_cells(self.door)[:23]
            return all(same_cells(a, b) for ra, rb in zip(sysop, caller) for a, b in zip(ra, rb))
        support.wait_until(matches, timeout=5, what="the sysop's screen to show the advert")
        # Not just blanks: the yellow block letters and the brown frame are there.
        colours = {(ch, fg) for row in caller for ch, fg, _ in row}
        self.assertIn(("\u2588", 11), colours)
        self.assertIn(("\u2550", 3), colours)

    def test_caller_hanging_up_during_a_prompt_ends_the_door_with_5(self):
        self.telnet.send(b"\r")
        self.telnet.expect(CLEAR + demo_screen(os.path.join("ADS", "LANTERN.ANS")))
        self.frames_seen(3)
        hang_up(self, self.telnet, self.door, within=1.0)

    def test_caller_hanging_up_during_an_advert_ends_the_door_with_5(self):
        # An advert far larger than the line's buffers: the door is still sending it when
        # the caller goes.
        block = demo_screen(os.path.join("ADS", "EMBER.ANS"))
        with open(os.path.join(self.work, "ADS", "LANTERN.ANS"), "wb") as f:
            f.write(block * (8 * 1024 * 1024 // len(block)))
        self.telnet.send(b"\r")
        self.telnet.expect(CLEAR + block + block)
        hang_up(self, self.telnet, self.door, within=1.0)


if __name__ == "__main__":
    unittest.main()
