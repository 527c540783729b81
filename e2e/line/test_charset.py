"""The caller's character set (ZARN_CHARSET) with real clients: Debian's telnet in tmux, a
terminal that decodes UTF-8, sees every glyph of the door's menu and of an advert with
`utf8` and with `auto`; with `cp437` (or nothing set) the caller's bytes are the door's,
byte for byte; `auto` against a client that never answers costs at most the probe's wait."""

import os
import select
import socket
import subprocess
import time
import unittest

import support


ESC = b"\x1b"
PARK = ESC + b"[25;1H"
PROBE = b"\r\xc2\xa0" + ESC + b"[6n"  # a no-break space in UTF-8, then "where is the cursor?"
ERASE = b"\r" + ESC + b"[K"
PROBE_WAIT = 1.0  # seconds
# What the door offers a telnet caller first (WILL ECHO, WILL SGA, WILL BINARY, DO BINARY).
NEGOTIATION = b"\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00"
# A screen of every byte 128-255, 32 to a row.
HIGH_BYTES = [bytes(range(start, start + 32)) for start in range(128, 256, 32)]
ADVERT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "corpus", "ansi",
                      "sph-love.ans")


def menu_rows():
    """The light-bar rows of the demo menu as the caller's screen shows them."""
    rows = []
    with open(os.path.join(support.SOURCE, "demo", "ZARN!AD.CFG"), "rb") as f:
        for line in f.read().split(b"\r\n"):
            if line.startswith(b"BBS = "):
                name = line.split(b"\xfe", 1)[1].split(b"@", 1)[0].decode("cp437")
                rows.append(" " * 49 + name + "\u2588" * (24 - len(name)))
    return rows


def vt_screen(data, rows=25):
    out = subprocess.run([support.program("tools/vtrender"), "--rows", str(rows)], input=data,
                         capture_output=True, check=True).stdout
    return out.decode("utf-8").split("\n")[:rows]


def advert_bytes():
    """A real piece of ANSI art, as the door would send it after clearing the screen."""
    with open(ADVERT, "rb") as f:
        art = f.read().split(b"\x1a")[0]  # the SAUCE record is not art
    return ESC + b"[0m" + ESC + b"[2J" + ESC + b"[H" + art


class CharsetTest(unittest.TestCase):
    def setUp(self):
        self.work = support.host_dir(self)

    def start(self, args, charset):
        """The door (args None) or lineecho waiting for one telnet caller."""
        port = support.free_port()
        env = dict(os.environ, ZARN_COM1=f"listen:{port}", ZARN_LOCAL="none")
        env.pop("ZARN_CHARSET", None)
        if charset is not None:
            env["ZARN_CHARSET"] = charset
        program = [support.program("demo/zarnad")] if args is None else \
            [support.program("tools/lineecho"), *args]
        self.report = os.path.join(self.work, f"report-{port}")
        with open(self.report, "wb") as report:  # lineecho's "got XX" lines
            proc = subprocess.Popen(program, env=env, cwd=self.work, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=report,
                                    start_new_session=True)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        support.wait_until(lambda: support.listening(port), what="the line to listen")
        return proc, port

    def telnet_in_tmux(self, port):
        tmux = support.Tmux(f"telnet 127.0.0.1 {port}", env={"LANG": "C.UTF-8"})
        self.addCleanup(tmux.close)
        return tmux

    def screen(self, tmux):
        return tmux.capture().split("\n")[:25]

    def test_menu_shows_every_glyph(self):
        for charset in ("utf8", "auto"):
            with self.subTest(charset):
                door, port = self.start(None, charset)
                tmux = self.telnet_in_tmux(port)
                rows = menu_rows()
                support.wait_until(lambda: self.screen(tmux)[6:6 + len(rows)] == rows,
                                   what="every light-bar row with its fill")
                self.assertIn(" " * 8 + "ZaRN!ADVERTS (c) ZaRN Crew!", self.screen(tmux)[22])
                tmux.send_keys("C-x")
                self.assertEqual(door.wait(timeout=10), 0)

    def test_advert_shows_every_glyph(self):
        table = ESC + b"[0m" + ESC + b"[2J" + ESC + b"[H" + b"\r\n".join(HIGH_BYTES) + b"\r\n"
        advert = advert_bytes()
        expected_table = [row.decode("cp437") for row in HIGH_BYTES]
        expected_advert = [line.rstrip(" ") for line in vt_screen(advert)]
        for charset in ("utf8", "auto"):
            for data, expected in ((table, expected_table), (advert, expected_advert)):
                with self.subTest(charset=charset, screen="table" if data is table else "art"):
                    path = os.path.join(self.work, "SHOW.ANS")
                    with open(path, "wb") as f:
                        f.write(data)
                    echo, port = self.start(["show", path], charset)
                    tmux = self.telnet_in_tmux(port)

                    def shown():
                        rows = [line.rstrip(" ") for line in self.screen(tmux)]
                        return rows[:len(expected)] == expected

                    support.wait_until(shown, what="the advert with every glyph")
                    tmux.send_keys("C-x")
                    self.assertEqual(echo.wait(timeout=10), 0)
                    with open(self.report) as f:
                        got = [line for line in f.read().split("\n") if line.startswith("got")]
                    self.assertEqual(got, ["got 18"])  # the probe's answer was no key

    def raw_caller(self, port, until, then=b"", timeout=10):
        """A client that answers nothing: every byte it got, with the time of each read."""
        reads = []
        with socket.create_connection(("127.0.0.1", port)) as sock:
            data = b""
            deadline = time.monotonic() + timeout
            while until not in data and time.monotonic() < deadline:
                ready, _, _ = select.select([sock], [], [], 0.5)
                if ready:
                    chunk = sock.recv(65536)
                    if not chunk:
                        break
                    reads.append((time.monotonic(), chunk))
                    data += chunk
            self.assertIn(until, data)
            sock.sendall(then)
            sock.settimeout(10)
            while chunk := sock.recv(65536):
                reads.append((time.monotonic(), chunk))
        return reads

    def test_cp437_keeps_every_byte(self):
        streams = {}
        for charset in (None, "cp437"):
            door, port = self.start(None, charset)
            streams[charset] = b"".join(c for _, c in self.raw_caller(port, PARK, b"\x18"))
            self.assertEqual(door.wait(timeout=10), 0)
        self.assertEqual(streams["cp437"], streams[None])
        self.assertIn(b"\xdb" * 6, streams[None])
        self.assertNotIn(PROBE, streams[None])

        table = b"".join(HIGH_BYTES)
        path = os.path.join(self.work, "SHOW.ANS")
        with open(path, "wb") as f:
            f.write(table)
        echo, port = self.start(["show", path], "cp437")
        got = b"".join(c for _, c in self.raw_caller(port, b"\xfe\xff\xff", b"\x18"))
        self.assertEqual(got, NEGOTIATION + table.replace(b"\xff", b"\xff\xff"))
        self.assertEqual(echo.wait(timeout=10), 0)

    def test_auto_without_an_answer_costs_at_most_the_wait(self):
        door, port = self.start(None, "auto")
        reads = self.raw_caller(port, PARK, b"\x18")
        data = b"".join(c for _, c in reads)
        self.assertTrue(data.startswith(NEGOTIATION + PROBE + ERASE), data[:60])

        def arrival(marker):
            seen = b""
            for when, chunk in reads:
                seen += chunk
                if marker in seen:
                    return when
            self.fail(f"{marker!r} never came")

        waited = arrival(ERASE) - arrival(PROBE)
        self.assertGreater(waited, PROBE_WAIT - 0.1)
        self.assertLess(waited, PROBE_WAIT + 1.0)
        self.assertIn(b"\xdb" * 6, data)  # no answer: CP437
        self.assertEqual(door.wait(timeout=10), 0)


if __name__ == "__main__":
    unittest.main()
