"""However a caller's line is lost, the real door ends with exit code 5 soon after: a caller
on a bare socket floods it with telnet option requests for 2 s without reading and then
resets the connection, half-closes it, or just stops reading (the door's output then fills
the line, which is taken as lost after the 60 s stall); and a caller who connects and resets
at once, before the door's first carrier test, with no local screen (nobody could end a
local session). The door's peak memory through the storm is printed."""

import os
import socket
import struct
import subprocess
import time
import unittest

import support
from doorkit import node_dir
from sessionkit import FIRST_ROW_BAR, PARK, memory_kb

IAC, DO, DONT = 255, 253, 254
ECHO = 1
STORM_SECONDS = 2
WITHIN = 1.0
STALL = 60  # the line's stall bound


def requests_for_every_option():
    return b"".join(bytes([IAC, DO, option]) for option in range(256))


def echo_on_and_off():
    """Requests that change the state each time, so each is answered."""
    return bytes([IAC, DO, ECHO, IAC, DONT, ECHO]) * 256


class LostLineTest(unittest.TestCase):
    def start_door(self):
        self.port = support.free_port()
        env = dict(os.environ, ZARN_COM1=f"listen:{self.port}", ZARN_LOCAL="none")
        self.door = subprocess.Popen([support.program("demo/zarnad")], cwd=node_dir(self),
                                     env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
        self.addCleanup(self.stop_door)
        support.wait_until(lambda: support.listening(self.port), what="the door listening")

    def stop_door(self):
        if self.door.poll() is None:
            self.door.kill()
        self.door.wait()

    def connect(self):
        caller = socket.create_connection(("127.0.0.1", self.port))
        self.addCleanup(caller.close)
        return caller

    def storm(self, caller, requests):
        """Requests without pause and without reading, for STORM_SECONDS."""
        caller.settimeout(0.2)
        end = time.monotonic() + STORM_SECONDS
        while time.monotonic() < end:
            try:
                caller.send(requests)
            except socket.timeout:
                pass  # held back: the door takes no more for now
        print(f"peak memory after the storm: {memory_kb(self.door.pid, 'VmHWM')} kB")

    def ends_lost(self, within):
        lost = time.monotonic()
        self.assertEqual(self.door.wait(timeout=within + 30), 5)
        took = time.monotonic() - lost
        print(f"ended {took:.3f} s after the line was lost")
        self.assertLess(took, within)
        return took

    def test_storm_then_reset(self):
        self.start_door()
        caller = self.connect()
        self.storm(caller, requests_for_every_option())
        caller.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        caller.close()
        self.ends_lost(WITHIN)

    def test_storm_then_half_close(self):
        self.start_door()
        caller = self.connect()
        self.storm(caller, requests_for_every_option())
        caller.shutdown(socket.SHUT_WR)
        self.ends_lost(WITHIN)

    def test_storm_then_caller_stops_reading(self):
        self.start_door()
        caller = self.connect()
        self.storm(caller, echo_on_and_off())
        # The caller stays but reads nothing: lost once the line has taken nothing for the
        # stall bound (the door may already be part of the way into it).
        took = self.ends_lost(STALL + WITHIN)
        self.assertGreater(took, STALL - STORM_SECONDS - 1)

    def test_reset_before_the_first_carrier_test(self):
        self.start_door()
        caller = self.connect()
        caller.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        caller.close()
        self.ends_lost(WITHIN)

    def test_a_caller_who_stays_is_served(self):
        """The storm costs the door nothing: afterwards it serves the caller as before."""
        self.start_door()
        caller = self.connect()
        self.storm(caller, requests_for_every_option())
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
