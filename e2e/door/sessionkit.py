"""Helpers of the tests that break into a caller's session: the demo door in a private tmux
server as a sysop runs it (alternate screen on), in a directory of its own with its own
temporary directory, watched closely enough to tell when it ended, whether the sysop's
terminal was put back and whether it left files behind; the continue prompts' styles as the
caller sees them begin."""

import os
import select
import subprocess
import time

import support
from doorkit import ESC, node_dir

PARK = ESC + b"[25;1H"
CLEAR = ESC + b"[2J"
FIRST_ROW_BAR = ESC + b"[1;37;44m" + ESC + b"[7;50H  Lantern Cove BBS"
CARRIER_LOST = "\u25a0 Carrier lost!"
# What the caller's terminal gets once the chat is drawn and the sysop's cursor waits on row 2.
CHAT_READY = "Press Ctrl + R to re-draw screen and Ctrl + W to clear your screen".encode() + \
    ESC + b"[0m" + ESC + b"[1;33;40m" + ESC + b"[2;1H"
SHELL_WAIT = b"Sysop is shelled to DOS, please wait..."

# The first bytes of each continue-prompt style after the advert: the move to column 20 of
# the bottom row that every prompt starts from, then the style's own first frame.
PROMPT_START = ESC + b"[25;20H"
PROMPT_OPENINGS = {
    1: PROMPT_START + ESC + b"[25;20H" + ESC + b"[1;30mPRESS",  # the sweep
    2: PROMPT_START + ESC + b"[25;16H" + ESC + b"[1;30m[    ]",  # the brackets
    3: PROMPT_START + ESC + b"[25;19H" + ESC + b"[0;36mPRESS",  # the spinners
    4: PROMPT_START + ESC + b"[25;20H" + ESC + b"[1;37mP\b",  # the flicker
    5: PROMPT_START + ESC + b"[0;37m PRESS",  # the zipper
}
PROMPT_OPENING_LENGTH = max(len(o) for o in PROMPT_OPENINGS.values())
# The longest time a style runs between two key polls: its frames' retrace units (about
# 15.25 ms each) from one poll to the next.
UNIT = 480 / 31469
PROMPT_POLL_GAP = {1: 1 * UNIT, 2: 28 * UNIT, 3: 7 * UNIT, 4: 8 * UNIT, 5: 4 * UNIT}


def prompt_style(data):
    """The style whose first frame data begins with; None while too little has come."""
    for style, opening in PROMPT_OPENINGS.items():
        if data.startswith(opening):
            return style
    if len(data) >= PROMPT_OPENING_LENGTH:
        raise AssertionError(f"no continue prompt begins so: {bytes(data[:60])!r}")
    return None


class Caller(support.Telnet):
    """Debian's telnet client, its output kept in a bytearray (megabytes of advert arrive)."""

    def __init__(self, port):
        super().__init__(port)
        self.output = bytearray()

    def read_count(self, count, timeout=20):
        """Reads on until count more bytes have come since the last match."""
        deadline = time.monotonic() + timeout
        while len(self.output) - self.seen < count:
            left = deadline - time.monotonic()
            if left <= 0 or (not self.read(left) and self.proc.poll() is not None):
                raise AssertionError(f"telnet got {len(self.output) - self.seen} of {count} bytes")

    def read_for(self, seconds):
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            self.read(left)

    def hang_up(self):
        """Kills the client (its socket closes with it); gives the moment it was gone."""
        self.kill()
        return time.monotonic()


def memory_kb(pid, field, table="status"):
    """VmRSS (resident now) or VmHWM (the peak so far) of the process, in kB; or a field of
    another of its tables in /proc (Pss of smaps_rollup), 0 where the table lacks it."""
    with open(f"/proc/{pid}/{table}") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def wait_end(pidfd, timeout):
    """The moment the process of the pidfd ended (None if it still runs after timeout)."""
    if select.select([pidfd], [], [], timeout)[0]:
        return time.monotonic()
    return None


def tree(path):
    """Every name below path, with the size of each file."""
    found = set()
    for top, dirs, files in os.walk(path):
        for name in dirs + files:
            full = os.path.join(top, name)
            found.add((os.path.relpath(full, path), os.lstat(full).st_size))
    return found


class SysopDoor:
    """The demo door in tmux, listening for one telnet caller. Its node directory is
    doorkit's, its temporary directory (TMP, TEMP and TMPDIR) is empty, and a wrapper notes
    the terminal modes before the door starts and the door's pid (the wrapper execs it).
    With record, everything the door writes to the sysop's terminal goes to that file."""

    def __init__(self, test, env=None, record=None, advert=None):
        self.root = support.scratch_dir(test, "session")
        self.work = node_dir(test)
        if advert:  # the first board's advert, in place of the demo one
            target = os.path.join(self.work, "ADS", "LANTERN.ANS")
            os.unlink(target)
            os.symlink(advert, target)
        self.tmp = os.path.join(self.root, "tmp")
        os.mkdir(self.tmp)
        self.files_before = tree(self.work)
        self.pid_file = os.path.join(self.root, "pid")
        self.modes_file = os.path.join(self.root, "modes")
        script = os.path.join(self.root, "door.sh")
        with open(script, "w") as f:
            f.write(f"stty -g > {self.modes_file}\necho $$ > {self.pid_file}\n"
                    f"exec {os.path.abspath(support.program('demo/zarnad'))}\n")
        self.port = support.free_port()
        settings = {"ZARN_COM1": f"listen:{self.port}", "TMP": self.tmp, "TEMP": self.tmp,
                    "TMPDIR": self.tmp, **(env or {})}
        self.tmux = support.Tmux(f"sh {script}", env=settings, cwd=self.work)
        test.addCleanup(self.tmux.close)
        if record:
            # The door writes nothing to its terminal before a caller is on line.
            self.tmux._tmux("pipe-pane", "-O", "-t", "0", f"cat > {record}")
        support.wait_until(lambda: support.listening(self.port), what="the door listening")
        self.pid = int(support.wait_until(lambda: support.read_whole(self.pid_file),
                                          what="the pid"))
        self.pidfd = os.pidfd_open(self.pid)
        test.addCleanup(os.close, self.pidfd)

    def wait_end(self, timeout):
        """The moment the door's process ended (None if it still runs after timeout)."""
        return wait_end(self.pidfd, timeout)

    def display(self, fmt):
        return self.tmux._tmux("display-message", "-p", "-t", "0", fmt).stdout.strip()

    def screen(self):
        return self.tmux.capture()

    def sysop_rows(self):
        return [line.rstrip() for line in self.tmux.capture().split("\n")[:25]]

    def wait_sysop(self, text, row, timeout=10):
        support.wait_until(lambda: text in self.sysop_rows()[row - 1], timeout=timeout,
                           what=f"{text!r} on row {row} of the sysop's screen")

    def children(self):
        try:
            with open(f"/proc/{self.pid}/task/{self.pid}/children") as f:
                return [int(p) for p in f.read().split()]
        except FileNotFoundError:
            return []

    def problems_after_end(self):
        """What the ended door left wrong: the sysop's terminal not as it was found (modes,
        main screen, cursor), no carrier-lost message, files left behind."""
        problems = []
        before = support.read_whole(self.modes_file)
        tty = self.display("#{pane_tty}")
        after = subprocess.run(["stty", "-g", "-F", tty], capture_output=True,
                               text=True).stdout.strip()
        if before != after:
            problems.append(f"terminal modes {after} after, {before} before")
        # Alternate screen off, cursor shown, and none of the modes a program can leave on.
        flags = self.display("#{alternate_on} #{cursor_flag} #{insert_flag} #{keypad_flag} "
                             "#{keypad_cursor_flag} #{mouse_any_flag} #{origin_flag}")
        if flags != "0 1 0 0 0 0 0":
            problems.append(f"tmux pane flags (alternate cursor insert keypad keypad-cursor "
                            f"mouse origin): {flags}")
        if CARRIER_LOST not in self.screen():
            problems.append(f"no carrier-lost message: {self.screen()!r}")
        if os.listdir(self.tmp):
            problems.append(f"left in the temporary directory: {os.listdir(self.tmp)}")
        changed = tree(self.work) ^ self.files_before
        if changed:
            problems.append(f"files changed in the node directory: {sorted(changed)}")
        return problems
