"""The door's menu with a telnet caller over loopback: both sides move the light bar, Ctrl-X
ends the door with exit code 0, a caller who hangs up ends it with exit code 5, and the
sysop's screen shows what the caller's terminal shows."""

import subprocess
import unittest

import support
from doorkit import ESC, PARK, door_with_caller, hang_up

# The demo configuration's list: X 50, Y 6, bar 24 wide, white names, blue bar.
FIRST_ROW_BAR = ESC + b"[1;37;44m" + ESC + b"[7;50H  Lantern Cove BBS"
SECOND_ROW_BAR = ESC + b"[1;37;44m" + ESC + b"[8;50H  Rust & Ember"


def vt_screen(data, rows=25):
    """The caller's screen: the bytes rendered by libvterm (tools/vtrender)."""
    out = subprocess.run([support.program("tools/vtrender"), "--rows", str(rows)],
                         input=data, capture_output=True, check=True,
                         start_new_session=True).stdout
    lines = out.decode("utf-8").split("\n")
    return lines[:rows]


class DoorMenuTest(unittest.TestCase):
    def setUp(self):
        self.work, self.door, self.port, self.telnet = door_with_caller(self)
        self.telnet.expect(FIRST_ROW_BAR)
        self.telnet.expect(PARK)

    def sysop_screen(self):
        return self.door.capture().split("\n")[:25]

    def wait_sysop(self, text, row):
        support.wait_until(lambda: text in self.sysop_screen()[row - 1],
                           what=f"{text!r} on row {row} of the sysop's screen")

    def test_both_sides_move_the_bar_and_ctrl_x_leaves(self):
        self.telnet.send(ESC + b"[B")  # the caller's cursor down
        self.telnet.expect(SECOND_ROW_BAR)
        self.telnet.send(b"P")  # the letter P moves like cursor down
        self.telnet.expect(ESC + b"[1;37;44m" + ESC + b"[9;50H  The Quiet Modem")
        self.wait_sysop("The Quiet Modem", 9)
        self.door.send_keys("Up")  # the sysop's cursor up, local keyboard
        self.telnet.expect(SECOND_ROW_BAR)
        self.door.send_keys("Up")
        self.telnet.expect(FIRST_ROW_BAR)
        self.door.send_keys("Up")  # wraps to the last row
        self.telnet.expect(ESC + b"[1;37;44m" + ESC + b"[13;50H  Driftwood Archive")
        self.telnet.send(b"\x18")
        self.assertEqual(self.door.exit_code(), 0)
        self.telnet.expect(b"Connection closed by foreign host")

    def test_caller_hanging_up_ends_the_door_with_5(self):
        self.wait_sysop("Lantern Cove BBS", 7)
        hang_up(self, self.telnet, self.door, within=1.5)

    def test_sysop_sees_the_callers_screen(self):
        self.telnet.send(ESC + b"[B")
        self.telnet.expect(SECOND_ROW_BAR)
        self.telnet.expect(PARK)
        self.wait_sysop("Rust & Ember", 8)
        caller = [line.rstrip() for line in vt_screen(self.telnet.output)]
        # The title starts each row with a cursor position and the menu writes nothing in
        # column 80, so libvterm's pending wrap (the one known difference that could show
        # here) does not come into play.
        support.wait_until(lambda: [line.rstrip() for line in self.sysop_screen()] == caller,
                           timeout=5, what="the sysop's screen to match the caller's")
        self.assertIn("Driftwood Archive", caller[12])
        self.assertIn("ZaRN!ADVERTS (c) ZaRN Crew!", caller[22])


if __name__ == "__main__":
    unittest.main()
