"""A caller who sends megabytes of random bytes, straight on the socket with no telnet client
in between (so every IAC sequence reaches the door's telnet decoder as it comes), in the
menu and in the sysop's chat: the door never crashes, still answers afterwards, and nothing
of it reaches the sysop's terminal as a control sequence: what the door writes to tmux
(recorded with pipe-pane) holds only the presenter's own sequences, the pane's title stays,
and the caller's bytes that the chat shows arrive there as glyphs. The door's peak resident
memory is printed. bench/bad_callers.py runs the same with 10 MB.

In the menu the random bytes leave out Enter (13) and Ctrl-X (24): Ctrl-X would end the
door, and an Enter leads to a continue prompt, which takes one key per animation step by
design, so the megabytes would take hours. The chat takes every byte value."""

import os
import random
import re
import socket
import sys
import threading
import time
import unittest

import support
from sessionkit import CHAT_READY, FIRST_ROW_BAR, PARK, PROMPT_START, SysopDoor, memory_kb

FLOOD_BYTES = 1024 * 1024  # the door with a local screen takes some 36 000 chat keys a second
IAC_SE = b"\xff\xf0"
# A door that shows nothing new for this long while it has a flood to take has stopped.
STALL = 30
# After the flood: the end of any telnet subnegotiation it left open (twice: once for an
# option byte still awaited), two plain keys for a cursor sequence it left half done.
RESYNC = IAC_SE * 2 + b"xx"

# Everything the presenter writes: text, cursor moves, colours (16 or 24-bit), clearing,
# cursor shape and visibility, the alternate screen, and at the end CAN, CR and LF. Any other
# C0 or C1 control character is one too many.
SYSOP_TERMINAL_TOKEN = re.compile(
    r"\x1b\[(?:[0-9;]*[HGJm]|[0-9] q|\?25[hl]|\?1049[hl])|\x18|\r|\n|([\x00-\x1f\x7f-\x9f])")


def flood(rng, size, leave_out=()):
    data = bytearray(rng.randbytes(size))
    if leave_out:
        data = data.translate(None, bytes(leave_out))
    return bytes(data)


class RawCaller:
    """A caller on a bare socket; a thread takes everything the door sends."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.received = bytearray()
        self.total = 0
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                data = self.sock.recv(1 << 16)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.received += data
                self.total += len(data)
                del self.received[:-(1 << 16)]  # the tail is enough to look for a marker

    def wait_for(self, marker, stall=10):
        """Waits until the marker comes, as long as the door keeps sending something."""
        last, since = -1, time.monotonic()
        while True:
            with self.lock:
                at = self.received.find(marker)
                if at >= 0:
                    del self.received[:at + len(marker)]
                    return
                if self.total != last:
                    last, since = self.total, time.monotonic()
            if time.monotonic() - since > stall:
                raise AssertionError(f"{marker!r} never came to the caller, and nothing "
                                     f"else for {stall} s")
            time.sleep(0.02)

    def send(self, data):
        self.sock.sendall(data)

    def close(self):
        self.sock.close()
        self.reader.join(10)


def run_flood(test, phase, size, seed):
    """The flood in the menu or in the chat of a door in tmux, which must come through it
    and end on Ctrl-X (menu) or on the sysop's Escape (chat). Gives what the door wrote to
    the sysop's terminal, its resident memory at the start of the flood and its peak (kB),
    and the seconds the flood took."""
    record_dir = support.scratch_dir(test, "flood")
    record = os.path.join(record_dir, "sysop.out")
    door = SysopDoor(test, record=record)
    caller = RawCaller(door.port)
    test.addCleanup(caller.close)
    caller.wait_for(FIRST_ROW_BAR)
    caller.wait_for(PARK)
    door.wait_sysop("Lantern Cove BBS", 7)
    title = door.display("#{pane_title}")
    rng = random.Random(seed)
    if phase == "chat":
        door.tmux.send_keys("M-c")
        caller.wait_for(CHAT_READY)
        door.wait_sysop("\u25a0SYSOP\u25a0", 1)
        data = flood(rng, size)
    else:
        data = flood(rng, size, leave_out=(13, 24))
    start = memory_kb(door.pid, "VmRSS")
    began = time.monotonic()
    for i in range(0, len(data), 1 << 16):
        caller.send(data[i:i + (1 << 16)])
        test.assertFalse(door.wait_end(0), f"the door ended during the flood in the {phase}")
    # The door still answers: it has taken every byte of the flood when it shows what
    # follows (the door may take a while, the flood still being queued on the socket).
    caller.send(RESYNC)
    if phase == "chat":
        caller.send(b"\x17 still here")  # Ctrl-W clears the caller's half first
        caller.wait_for(b" still here", stall=STALL)
    else:
        caller.send(b"\r")  # an advert: its prompt is the first thing on column 20
        caller.wait_for(PROMPT_START, stall=STALL)
    seconds = time.monotonic() - began
    peak = memory_kb(door.pid, "VmHWM")
    test.assertEqual(door.display("#{pane_title}"), title)
    if phase == "chat":
        door.wait_sysop("still here", 13, timeout=30)
        door.tmux.send_keys("Escape")
    else:
        caller.send(b"\r\x18")  # the prompt takes the Enter, the menu the Ctrl-X
    test.assertEqual(door.tmux.exit_code(timeout=30), 5 if phase == "chat" else 0)
    return check_presenter_output(test, record), start, peak, seconds


def check_presenter_output(test, record):
    support.wait_until(lambda: os.path.getsize(record) > 0, what="the recorded output")
    time.sleep(0.5)  # tmux hands the last of it to the pipe
    with open(record, "rb") as f:
        data = f.read()
    text = data.decode("utf-8")  # fails on anything that is no UTF-8
    for token in SYSOP_TERMINAL_TOKEN.finditer(text):
        if token.group(1):
            at = token.start()
            test.fail(f"a control character {token.group(1)!r} reached the sysop's terminal: "
                      f"{text[max(0, at - 40):at + 40]!r}")
    return text


class BadCallerTest(unittest.TestCase):
    def setUp(self):
        self.seed = int(os.environ.get("ZARN_SEED", random.SystemRandom().randrange(1 << 32)))
        print(f"\nrandom bytes from ZARN_SEED={self.seed}", file=sys.stderr)

    def flood(self, phase):
        shown, start, peak, seconds = run_flood(self, phase, FLOOD_BYTES, self.seed)
        print(f"{phase}: {FLOOD_BYTES / 1048576:.0f} MB of random bytes in {seconds:.0f} s, "
              f"peak resident memory {peak / 1024:.1f} MB (at the start "
              f"{start / 1024:.1f} MB)", file=sys.stderr)
        return shown

    def test_random_bytes_in_the_menu(self):
        self.flood("menu")

    def test_random_bytes_in_the_chat(self):
        shown = self.flood("chat")
        # The caller's DEL and its bytes 28-31 are glyphs in the chat, as are CP437's.
        for glyph in "\u2302\u221f\u2194\u25b2\u25bc\u2591\u00c7":
            self.assertIn(glyph, shown)


if __name__ == "__main__":
    unittest.main()
