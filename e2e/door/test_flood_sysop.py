"""A caller floods the door (32 MB of "x", as fast as the door takes it) in the menu or in
the sysop's chat while the sysop presses a key: Alt-H hangs the caller up within a second
(the caller's connection closes and the door ends with exit code 5), and Escape in the chat
ends it as well. Under the flood the sysop's keys still get through."""

import socket
import threading
import time
import unittest

from sessionkit import CHAT_READY, FIRST_ROW_BAR, PARK, SysopDoor
from test_bad_callers import RawCaller

FLOOD = 32 << 20
WITHIN = 1.0


class Flooder:
    """Sends the flood from a thread until it is all sent or the line closes."""

    def __init__(self, caller):
        self.caller = caller
        self.sent = 0
        self.closed_at = None
        threading.Thread(target=self._send, daemon=True).start()

    def _send(self):
        chunk = b"x" * 65536
        try:
            while self.sent < FLOOD:
                self.caller.sock.sendall(chunk)
                self.sent += len(chunk)
        except OSError:
            self.closed_at = time.monotonic()


class FloodSysopTest(unittest.TestCase):
    def flood_then(self, phase, key):
        door = SysopDoor(self)
        caller = RawCaller(door.port)
        self.addCleanup(caller.close)
        caller.wait_for(FIRST_ROW_BAR)
        caller.wait_for(PARK)
        door.wait_sysop("Lantern Cove BBS", 7)
        if phase == "chat":
            door.tmux.send_keys("M-c")
            caller.wait_for(CHAT_READY)
            door.wait_sysop("\u25a0SYSOP\u25a0", 1)
        flooder = Flooder(caller)
        # Well into the flood: more than the system holds between caller and door.
        deadline = time.monotonic() + 60
        while flooder.sent < 8 << 20 and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertGreaterEqual(flooder.sent, 8 << 20, "the flood never got going")
        pressed = time.monotonic()
        door.tmux.send_keys(key)
        ended = door.wait_end(30)
        self.assertIsNotNone(ended, f"the door still runs 30 s after the sysop's {key}")
        took = ended - pressed
        print(f"{phase}: the door ended {took:.2f} s after the sysop's {key}, "
              f"{flooder.sent >> 20} MB into the flood")
        self.assertEqual(door.tmux.exit_code(), 5)
        self.assertLess(took, WITHIN)
        self.assertLess(flooder.sent, FLOOD, "the sysop's key waited for the whole flood")

    def test_alt_h_in_the_menu(self):
        self.flood_then("menu", "M-h")

    def test_alt_h_in_the_chat(self):
        self.flood_then("chat", "M-h")

    def test_escape_in_the_chat(self):
        self.flood_then("chat", "Escape")


if __name__ == "__main__":
    unittest.main()
