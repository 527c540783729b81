"""A caller who floods the door: 32 MB of "x" while the menu runs, then a cursor-down and
Ctrl-X. The door takes it all in with its memory flat, keeps serving the menu (the bar
moves) and ends with exit code 0."""

import socket
import threading
import time
import unittest

import support
from doorkit import ESC, PARK, headless_door

SECOND_ROW_BAR = ESC + b"[1;37;44m" + ESC + b"[8;50H  Rust & Ember"
FLOOD = 32 << 20


def peak_memory_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM")


class Caller:
    """A raw TCP caller; a thread keeps reading what the door sends."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock.settimeout(None)
        self.output = bytearray()
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.output += data

    def expect(self, wanted, start=0, timeout=120):
        support.wait_until(lambda: wanted in self.output[start:], timeout=timeout,
                           what=f"the caller to see {wanted!r}")

    def close(self):
        self.sock.close()


class DoorFloodTest(unittest.TestCase):
    def setUp(self):
        self.work = support.host_dir(self, name="Flood Caller")
        port = support.free_port()
        # No local screen: the sysop's terminal would poll and redraw for each of the 32
        # million keys.
        self.door = headless_door(self.work, port, stderr=None)
        self.addCleanup(self.stop_door)
        support.wait_until(lambda: support.listening(port), what="the door listening")
        self.caller = Caller(port)
        self.addCleanup(self.caller.close)
        self.caller.expect(PARK, timeout=10)

    def stop_door(self):
        if self.door.poll() is None:
            self.door.kill()
        self.door.wait(timeout=10)

    def test_flood_then_the_menu_still_answers(self):
        before = peak_memory_kb(self.door.pid)
        started = time.monotonic()
        chunk = b"x" * 65536
        for _ in range(FLOOD // len(chunk)):
            self.caller.sock.sendall(chunk)  # held back whenever the door's queue is full
        mark = len(self.caller.output)
        self.caller.sock.sendall(ESC + b"[B")
        self.caller.expect(SECOND_ROW_BAR, start=mark)
        taken = time.monotonic() - started
        peak = peak_memory_kb(self.door.pid)
        print(f"\n{FLOOD >> 20} MB from the caller taken in {taken:.1f} s; door peak memory "
              f"{peak / 1024:.1f} MB (before the flood {before / 1024:.1f} MB)", flush=True)
        self.caller.sock.sendall(b"\x18")
        self.assertEqual(self.door.wait(timeout=10), 0)
        # Flat, not growing with what was sent (a queue that grew would hold the 32 MB).
        self.assertLess(peak - before, 4096)


if __name__ == "__main__":
    unittest.main()
