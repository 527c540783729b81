"""The caller's line against a real telnet client and raw socket peers, through the
lineecho tool (FOSSIL port 0 from ZARN_COM1)."""

import os
import queue
import socket
import subprocess
import termios
import threading
import time
import unittest

import support


def pattern(n):
    return bytes((i * 7 + i // 251) & 0xFF for i in range(n))


class LineEcho:
    """The lineecho tool with its report lines collected by a thread."""

    def __init__(self, args, com1, **popen):
        env = dict(os.environ, ZARN_COM1=com1, ZARN_LOCAL="none")
        popen.setdefault("stdout", subprocess.DEVNULL)
        popen.setdefault("stdin", subprocess.DEVNULL)
        self.proc = subprocess.Popen([support.program("tools/lineecho"), *args], env=env,
                                     stderr=subprocess.PIPE, start_new_session=True, **popen)
        self.lines = queue.Queue()
        threading.Thread(target=self._collect, daemon=True).start()

    def _collect(self):
        for raw in self.proc.stderr:
            self.lines.put(raw.decode(errors="replace").strip())

    def expect(self, wanted, timeout=10):
        deadline = time.monotonic() + timeout
        seen = []
        while time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                break
            seen.append(line)
            if wanted in line:
                return line
        raise AssertionError(f"lineecho never said {wanted!r}; it said {seen}")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stderr.close()


class TelnetLineTest(unittest.TestCase):
    def setUp(self):
        port = support.free_port()
        self.echo = LineEcho(["echo"], f"listen:{port}")
        self.addCleanup(self.echo.close)
        support.wait_until(lambda: support.listening(port), what="the line to listen")
        self.telnet = support.Telnet(port)
        self.addCleanup(self.telnet.close)
        self.echo.expect("connected")
        self.telnet.expect(b"Escape character is")

    def test_bytes_both_ways(self):
        self.telnet.send(b"hi")
        self.echo.expect("got 68")
        self.echo.expect("got 69")
        self.telnet.expect(b"hi")  # the echo, not the client's own (the line said WILL ECHO)
        # Byte 255 is doubled by the client, undoubled by the line, and back the same way.
        self.telnet.send(b"\xff")
        self.echo.expect("got ff")
        self.telnet.expect(b"\xff")
        # Enter: the client's CR LF or CR NUL comes in as one CR.
        self.telnet.send(b"\rx")
        self.echo.expect("got 0d")
        self.assertEqual(self.echo.expect("got"), "got 78")

    def test_carrier_lost_when_the_client_quits(self):
        self.telnet.send(b"\x1d")
        self.telnet.expect(b"telnet>")
        self.telnet.send(b"quit\r")
        self.echo.expect("carrier lost")
        self.assertEqual(self.echo.proc.wait(timeout=10), 0)

    def test_lower_dtr_closes_the_clients_connection(self):
        self.telnet.send(b"\x18")
        self.echo.expect("hung up")
        self.telnet.expect(b"Connection closed by foreign host")
        self.telnet.proc.wait(timeout=10)


class ListenWaitTest(unittest.TestCase):
    def test_escape_gives_up_waiting_for_a_caller(self):
        port = support.free_port()
        command = f"{support.program('tools/lineecho')} echo"
        with support.Tmux(command, env={"ZARN_COM1": f"listen:{port}"}) as tmux:
            support.wait_until(lambda: support.listening(port), what="the line to listen")
            tmux.send_keys("Escape")
            self.assertEqual(tmux.exit_code(), 1)
            screen = tmux.capture()
            self.assertIn(f"ZARN_COM1=listen:{port}: waiting given up with Escape", screen)
            self.assertIn("no carrier", screen)
        self.assertFalse(support.listening(port))


class RawPeerTest(unittest.TestCase):
    def test_stalled_reader_loses_nothing(self):
        count = 12_000_000  # more than the system buffers of both ends hold
        with socket.socket() as server:
            # A small window, so that the sender's queue fills long before the end.
            server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
            server.bind(("127.0.0.1", 0))
            server.listen(1)
            port = server.getsockname()[1]
            echo = LineEcho(["send", str(count)], f"connect:{port}")
            self.addCleanup(echo.close)
            server.settimeout(10)
            peer, _ = server.accept()
            with peer:
                echo.expect("connected")
                time.sleep(2)  # reads nothing while the line's queue fills up
                self.assertTrue(echo.lines.empty(), "all sent to a reader that reads nothing")
                got = bytearray()
                peer.settimeout(10)
                while len(got) < count:
                    chunk = peer.recv(1 << 20)
                    if not chunk:
                        break
                    got += chunk
                echo.expect(f"sent {count}")
            echo.expect("carrier lost")
        self.assertEqual(len(got), count)
        self.assertTrue(bytes(got) == pattern(count), "the bytes came out changed")


class StdioLineTest(unittest.TestCase):
    def test_terminal_is_raw_during_the_run_and_restored(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        before = termios.tcgetattr(slave)
        echo = LineEcho(["echo"], "stdio", stdin=slave, stdout=slave)
        self.addCleanup(echo.close)
        echo.expect("connected")
        os.write(master, b"\x03")  # raw: Ctrl-C is a byte, not a signal
        echo.expect("got 03")
        self.assertEqual(os.read(master, 10), b"\x03")  # echoed by the tool, not the terminal
        self.assertFalse(termios.tcgetattr(slave)[3] & termios.ICANON)
        os.write(master, b"\x18")
        echo.expect("hung up")
        self.assertEqual(echo.proc.wait(timeout=10), 0)
        self.assertEqual(termios.tcgetattr(slave)[3], before[3])
        os.close(slave)


if __name__ == "__main__":
    unittest.main()
