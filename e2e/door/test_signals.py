"""SIGTERM, SIGHUP, SIGINT and SIGQUIT at random moments of a session with a telnet caller:
while the door waits for the caller, in the menu while the caller moves the bar, and in the
chat while both sides type; to the door itself, and to zarnad-door32 in front of it. Every
time the door ends by the signal (SIGHUP, a host's word that the caller hung up, as a lost
carrier: exit code 5 and "Carrier lost!" on the sysop's screen), the sysop's terminal (tmux)
is as it was before the door started, the caller's connection is closed, and no file is
left behind: the temporary directory is empty again and the working and program
directories hold what they held."""

import os
import random
import shlex
import shutil
import signal
import sys
import tempfile
import threading
import time
import unittest

import support
from test_menu import FIRST_ROW_BAR
from test_sysop_keys import CHAT_READY, CLOSED

sys.path.insert(0, os.path.join(support.SOURCE, "demo"))
import host_files  # noqa: E402

ESC = b"\x1b"
SIGNALS = [signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT]


def children(pid):
    with open(f"/proc/{pid}/task/{pid}/children") as f:
        return f.read().split()


class Session:
    """The door (or zarnad-door32 and the door) in tmux behind a wrapper that records the
    terminal's settings before and after it, its process id and its exit code."""

    def __init__(self, adapter):
        self.root = tempfile.mkdtemp(prefix="zarn-e2e-signals-")
        self.path = lambda *names: os.path.join(self.root, *names)
        for name in ("work", "tmp", "door"):
            os.mkdir(self.path(name))
        # The program directory: the door beside the demo configuration (and the adapter).
        for name in ("zarnad", "zarnad-door32"):
            shutil.copy(support.program(name), self.path("door"))
        shutil.copy(os.path.join(support.SOURCE, "demo", "ZARN!AD.CFG"), self.path("door"))
        self.port = support.free_port()
        if adapter:
            # A DOOR32.SYS of a host that names the caller's line itself (ZARN_COM1); the
            # adapter writes the host files into a node directory in the temporary directory.
            self.cwd = self.path("door")
            drop = self.path("work", "DOOR32.SYS")
            with open(drop, "w", newline="") as f:
                f.write("\r\n".join(["2", "0", "38400", "Test BBS", "1", "Test Caller", "Test",
                                     "50", "60", "1", "1"]) + "\r\n")
            program = [self.path("door", "zarnad-door32"), drop]
        else:
            self.cwd = self.path("work")
            with open(self.path("work", "MODEM.RA"), "wb") as f:
                f.write(host_files.modem_record(port=1))
            with open(self.path("work", "EXITINFO.BBS"), "wb") as f:
                f.write(host_files.exitinfo_record(name="Test Caller", lines=25, attrib=4))
            program = [self.path("door", "zarnad")]
        script = self.path("run.sh")
        with open(script, "w") as f:
            f.write(f"""ulimit -c 0
stty -g > {self.path('stty-before')}
sh -c 'echo $$ > {self.path('pid')}; exec "$@"' sh {' '.join(map(shlex.quote, program))}
echo $? > {self.path('rc')}
stty -g > {self.path('stty-after')}
""")
        self.before = self.listing()
        tmp = self.path("tmp")
        env = {"ZARN_COM1": f"listen:{self.port}", "TMPDIR": tmp, "TMP": tmp, "TEMP": tmp,
               "LANG": "C.UTF-8"}
        self.tmux = support.Tmux(f"sh {shlex.quote(script)}", env=env, cwd=self.cwd)
        self.telnet = None
        self.typing = None
        self.stop = threading.Event()

    def read(self, name):
        try:
            with open(self.path(name)) as f:
                return f.read().strip() or None
        except FileNotFoundError:
            return None

    def listing(self):
        """Every file under the working, temporary and program directories."""
        found = set()
        for top in ("work", "tmp", "door"):
            for folder, _, files in os.walk(self.path(top)):
                found.update(os.path.relpath(os.path.join(folder, name), self.root)
                             for name in files)
                if folder != self.path(top):
                    found.add(os.path.relpath(folder, self.root) + "/")
        return found

    def door_pid(self):
        return int(support.wait_until(lambda: self.read("pid"), what="the door's pid"))

    def pane_flag(self, name):
        return self.tmux._tmux("display-message", "-p", "-t", "0", "#{%s}" % name).stdout.strip()

    def call(self):
        support.wait_until(lambda: support.listening(self.port), what="the door listening")
        self.telnet = support.Telnet(self.port)
        self.telnet.expect(FIRST_ROW_BAR)

    def keep_typing(self, caller_bytes, sysop_keys=None):
        """The caller (and the sysop) type on from another thread until the signal, the
        caller's output read all along so that the door is never held up by its reader."""
        def run():
            while not self.stop.is_set():
                try:
                    self.telnet.send(caller_bytes)
                except OSError:
                    return
                if sysop_keys:
                    self.tmux.send_keys(sysop_keys, literal=True)
                self.telnet.read(0.01)
        self.typing = threading.Thread(target=run, daemon=True)
        self.typing.start()

    def stop_typing(self):
        self.stop.set()
        if self.typing:
            self.typing.join(timeout=10)

    def close(self):
        self.stop_typing()
        if self.telnet:
            self.telnet.close()
        self.tmux.close()
        support.remove_tree(self.root)


class SignalTest(unittest.TestCase):
    def setUp(self):
        seed = int(os.environ.get("ZARN_SIGNAL_SEED", time.time_ns() % 1000000))
        print(f"ZARN_SIGNAL_SEED={seed}", file=sys.stderr)
        self.random = random.Random(seed)

    def run_case(self, sig, phase, adapter=False, to_adapter=False):
        s = Session(adapter)
        try:
            self.signal_and_check(s, sig, phase, adapter, to_adapter)
        finally:
            s.close()

    def signal_and_check(self, s, sig, phase, adapter, to_adapter):
        pid = s.door_pid()
        if phase == "waiting":
            support.wait_until(lambda: support.listening(s.port), what="the door listening")
        elif phase == "menu":
            s.call()
            s.keep_typing(ESC + b"[B")
        elif phase == "chat":
            s.call()
            support.wait_until(lambda: "Lantern Cove BBS" in s.tmux.capture(),
                               what="the menu on the sysop's screen")
            s.tmux.send_keys("M-c")
            s.telnet.expect(CHAT_READY)
            s.keep_typing(b"caller words ", sysop_keys="sysop ")
        time.sleep(self.random.uniform(0, 0.5))
        if adapter and not to_adapter:
            # The door itself, under the adapter: the one child of the adapter's process.
            adapter_pid = pid
            pid = int(support.wait_until(lambda: children(adapter_pid),
                                         what="the door under the adapter")[0])
        os.kill(pid, sig)

        hang_up = sig == signal.SIGHUP
        self.assertEqual(int(support.wait_until(lambda: s.read("rc"), what="the door's end")),
                         5 if hang_up else 128 + sig)
        s.stop_typing()
        after = support.wait_until(lambda: s.read("stty-after"), what="stty after the door")
        self.assertEqual(after, s.read("stty-before"))
        self.assertEqual(s.pane_flag("alternate_on"), "0")
        self.assertEqual(s.pane_flag("cursor_flag"), "1")
        if hang_up:
            self.assertIn("\u25a0 Carrier lost!", s.tmux.capture())
        if s.telnet:
            s.telnet.expect(CLOSED)
        self.assertEqual(s.listing(), s.before)

    def test_the_door_itself(self):
        for sig in SIGNALS:
            for phase in ("waiting", "menu", "chat"):
                with self.subTest(signal=sig.name, phase=phase):
                    self.run_case(sig, phase)

    def test_through_zarnad_door32(self):
        for sig in SIGNALS:
            for to_adapter in (False, True):
                with self.subTest(signal=sig.name, to_adapter=to_adapter):
                    self.run_case(sig, "menu", adapter=True, to_adapter=to_adapter)


if __name__ == "__main__":
    unittest.main()
