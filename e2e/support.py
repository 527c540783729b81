"""Shared helpers of the end-to-end tests: the build's programs, free loopback ports, and
programs run in a private tmux server (a real terminal of known size)."""

import os
import random
import select
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import uuid

BUILD = os.environ.get("ZARN_BUILD", os.path.join(os.path.dirname(__file__), "..", "build"))
SOURCE = os.environ.get("ZARN_SOURCE", os.path.join(os.path.dirname(__file__), ".."))


def program(name):
    """Path of a built program: 'zarnad', 'zarnintro' or 'tools/<tool>'."""
    path = os.path.join(BUILD, name)
    if not os.access(path, os.X_OK):
        raise FileNotFoundError(path)
    return path


def scratch_dir(test, name):
    """A fresh directory (zarn-e2e-NAME-...), removed after the test."""
    path = tempfile.mkdtemp(prefix=f"zarn-e2e-{name}-")
    test.addCleanup(shutil.rmtree, path, True)
    return path


def remove_tree(path):
    """Removes a directory that a pane's shell may still be writing into as it goes."""
    for _ in range(40):
        shutil.rmtree(path, ignore_errors=True)
        if not os.path.exists(path):
            return
        time.sleep(0.05)


def host_dir(test, name="Test Caller", lines=25, attrib=0, prefix="host"):
    """A scratch directory, removed after the test, holding the host's files of a caller on
    COM1: MODEM.RA and EXITINFO.BBS."""
    demo = os.path.join(SOURCE, "demo")
    if demo not in sys.path:
        sys.path.insert(0, demo)
    import host_files  # the demo's writer of host files
    work = scratch_dir(test, prefix)
    with open(os.path.join(work, "MODEM.RA"), "wb") as f:
        f.write(host_files.modem_record(port=1))
    with open(os.path.join(work, "EXITINFO.BBS"), "wb") as f:
        f.write(host_files.exitinfo_record(name=name, lines=lines, attrib=attrib))
    return work


def free_port():
    """A loopback port for a door to listen on. Taken below the kernel's ephemeral range, at
    random, so that neither a client's connect (whose local ports come from that range) nor
    another test picking at the same moment is likely to hold it when the door binds."""
    while True:
        port = random.randrange(20000, 32000)
        if port in _ports_given or port in listening_ports():
            continue
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
        _ports_given.add(port)  # never twice to one test's doors
        return port


_ports_given = set()


def wait_until(predicate, timeout=10.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise TimeoutError(f"timed out waiting for {what}")


def read_whole(path):
    """A file's text once it is written whole (it ends with a newline), else None."""
    try:
        with open(path) as f:
            text = f.read()
    except FileNotFoundError:
        return None
    return text.strip() if text.endswith("\n") else None


class Tmux:
    """One program in its own tmux server and window of the given size."""

    def __init__(self, command, width=80, height=25, env=None, cwd=None):
        self.socket = os.path.join(tempfile.gettempdir(), f"zarn-tmux-{uuid.uuid4().hex[:8]}")
        self.rc_file = self.socket + ".rc"
        self.width, self.height = width, height
        settings = " ".join(f"{k}={shlex.quote(v)}" for k, v in (env or {}).items())
        # The exit code is kept so tests can read it after the program ends.
        shell = f"cd {shlex.quote(cwd or os.getcwd())}; env {settings} {command}; " \
                f"echo $? > {shlex.quote(self.rc_file)}; sleep 3600"
        self._tmux("new-session", "-d", "-x", str(width), "-y", str(height), "sh", "-c", shell,
                   extra=["-f", "/dev/null"])
        self._tmux("set-option", "-g", "default-terminal", "tmux-256color")

    def _tmux(self, *args, extra=(), check=True):
        return subprocess.run(["tmux", *extra, "-S", self.socket, *args], check=check,
                              capture_output=True, text=True)

    def send_keys(self, *keys, literal=False):
        self._tmux("send-keys", "-t", "0", *(("-l",) if literal else ()), *keys)

    def capture(self, escapes=False):
        """The visible screen as text (with -e: with SGR colour sequences)."""
        args = ["capture-pane", "-p", "-t", "0"] + (["-e"] if escapes else [])
        return self._tmux(*args).stdout

    def rows(self):
        """The visible screen's rows, without their trailing blanks."""
        return [line.rstrip() for line in self.capture().split("\n")[:self.height]]

    def wait_row(self, text, row):
        """Waits until the screen's row (from 1) holds the text."""
        wait_until(lambda: text in self.rows()[row - 1],
                   what=f"{text!r} on row {row} of the terminal")

    def pane_pid(self):
        return int(self._tmux("display-message", "-p", "-t", "0", "#{pane_pid}").stdout)

    def pane_tty(self):
        return self._tmux("display-message", "-p", "-t", "0", "#{pane_tty}").stdout.strip()

    def capture_other_screen(self):
        """The screen the program is not showing: the main screen while it shows its
        alternate screen."""
        return self._tmux("capture-pane", "-p", "-a", "-t", "0").stdout

    def exit_code(self, timeout=10.0):
        def read():
            try:
                with open(self.rc_file) as f:
                    text = f.read().strip()
                    return text if text else None
            except FileNotFoundError:
                return None
        return int(wait_until(read, timeout, what="program exit"))

    def close(self):
        self._tmux("kill-server", check=False)
        for path in (self.socket, self.rc_file):
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def listening_ports():
    """The TCP ports that sockets listen on, read from the kernel (so that no probe
    connection is taken for a caller)."""
    ports = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                for row in f.readlines()[1:]:
                    fields = row.split()
                    if fields[3] == "0A":
                        ports.add(int(fields[1].rsplit(":", 1)[1], 16))
        except FileNotFoundError:
            pass
    return ports


def listening(port):
    """True once a socket listens on the TCP port."""
    return port in listening_ports()


class Telnet:
    """Debian's telnet client on a pseudo terminal of its own. `output` keeps everything it
    printed (the bytes the caller's terminal got); expect() reads on past the last match."""

    def __init__(self, port):
        master, slave = os.openpty()
        self.master = master
        self.proc = subprocess.Popen(["telnet", "127.0.0.1", str(port)], stdin=slave,
                                     stdout=slave, stderr=slave, start_new_session=True)
        os.close(slave)
        self.output = b""
        self.seen = 0

    def read(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            self.output += os.read(self.master, 65536)
        except OSError:  # the client has ended and its terminal is gone
            return False
        return True

    def expect(self, wanted, timeout=10):
        deadline = time.monotonic() + timeout
        while self.output.find(wanted, self.seen) < 0:
            left = deadline - time.monotonic()
            if left <= 0 or (not self.read(left) and self.proc.poll() is not None):
                raise AssertionError(f"telnet never showed {wanted!r}: "
                                     f"{self.output[self.seen:][-300:]!r}")
        self.seen = self.output.find(wanted, self.seen) + len(wanted)

    def send(self, data):
        os.write(self.master, data)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=10)

    def close(self):
        self.kill()
        os.close(self.master)
