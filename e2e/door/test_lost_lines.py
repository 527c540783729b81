"""However a caller's line is lost, the real door ends with exit code 5 soon after: a caller
on a bare socket floods it with telnet option requests for 2 s without reading and then
resets the connection, half-closes it, or just stops reading (the door's output then fills
the line, which is taken as lost after the 60 s stall); and a caller who connects and resets
at once, before the door's first carrier test, with no local screen (nobody could end a
local session). The door's peak memory through the storm is printed."""

import socket
import time
import unittest

import support
from doorkit import ECHO_FLIP, OPTION_STORM, headless_door, node_dir, reset, send_for
from sessionkit import FIRST_ROW_BAR, PARK, memory_kb

STORM_SECONDS = 2
WITHIN = 1.0
STALL = 60  # the line's stall bound


def stop(door):
    if door.poll() is None:
        door.kill()
    door.wait()


def half_close(caller):
    caller.shutdown(socket.SHUT_WR)


class LostLineTest(unittest.TestCase):
    def call(self):
        """A door of its own (self.door), listening, and a caller connected to it."""
        port = support.free_port()
        self.door = headless_door(node_dir(self), port)
        self.addCleanup(stop, self.door)
        support.wait_until(lambda: support.listening(port), what="the door listening")
        caller = socket.create_connection(("127.0.0.1", port))
        self.addCleanup(caller.close)
        return caller

    def storm(self, caller, requests):
        """Requests without pause and without reading, for STORM_SECONDS."""
        send_for(caller, requests, STORM_SECONDS, timeout=0.2)
        print(f"peak memory after the storm: {memory_kb(self.door.pid, 'VmHWM')} kB")

    def ends_lost(self, within):
        lost = time.monotonic()
        self.assertEqual(self.door.wait(timeout=within + 30), 5)
        took = time.monotonic() - lost
        print(f"ended {took:.3f} s after the line was lost")
        self.assertLess(took, within)
        return took

    def test_a_line_lost_at_once(self):
        cases = [("storm then reset", OPTION_STORM, reset),
                 ("storm then half-close", OPTION_STORM, half_close),
                 ("reset before the first carrier test", None, reset)]
        for what, requests, lose in cases:
            with self.subTest(what):
                caller = self.call()
                if requests:
                    self.storm(caller, requests)
                lose(caller)
                self.ends_lost(WITHIN)

    def test_storm_then_caller_stops_reading(self):
        caller = self.call()
        self.storm(caller, ECHO_FLIP)
        # The caller stays but reads nothing: lost once the line has taken nothing for the
        # stall bound (the door may already be part of the way into it).
        took = self.ends_lost(STALL + WITHIN)
        self.assertGreater(took, STALL - STORM_SECONDS - 1)

    def test_a_caller_who_stays_is_served(self):
        """The storm costs the door nothing: afterwards it serves the caller as before."""
        caller = self.call()
        self.storm(caller, OPTION_STORM)
        caller.settimeout(30)  # a bound for a busy machine, not a wait
        got = b""
        # The menu is whole once the cursor is parked after its bar; replies to the storm's
        # last requests may still come after it.
        while not (FIRST_ROW_BAR in got and PARK in got[got.index(FIRST_ROW_BAR):]):
            try:
                data = caller.recv(65536)
            except socket.timeout:
                self.fail(f"no menu; the door sent {len(got)} bytes, ending {got[-60:]!r}")
            self.assertTrue(data, "the door closed the line")
            got += data
        caller.sendall(b"\x18")
        self.assertEqual(self.door.wait(timeout=10), 0)


if __name__ == "__main__":
    unittest.main()
