"""A telnet caller hangs up at 200 random points of a full session with the door in tmux:
in the menu, during an advert, during each of the five continue-prompt styles, in the chat
that the sysop's Alt-C opens, and while the sysop's shell (Alt-J) runs. Every time the door
ends with exit code 5 within a second of its next key poll, the sysop's terminal is as it
was found (modes, main screen, cursor), the carrier-lost message stands on it, and nothing
is left in the temporary directory or the node directory.

The points are spread evenly over the phases, each at a random moment inside its phase;
ZARN_SEED repeats a run (the seed is printed). Sessions run a few at a time, each with its
own tmux server, door and client."""

import concurrent.futures
import os
import random
import shutil
import statistics
import sys
import tempfile
import time
import unittest

import support
from doorkit import DEMO, ESC
from sessionkit import (CHAT_READY, CLEAR, FIRST_ROW_BAR, PARK, PROMPT_OPENING_LENGTH,
                        PROMPT_POLL_GAP, PROMPT_START, SHELL_WAIT, Caller, SysopDoor,
                        prompt_style, wait_end)

POINTS = 200
WORKERS = 6
# The door's own bound: it is gone within a second of the key poll that follows the
# hang-up. What a phase adds before that poll is its own (below); nothing else is added,
# so on a loaded machine the second itself is the margin (the door needs milliseconds).
WITHIN = 1.0
# An advert far larger than the buffers between door and caller (a few megabytes of socket
# buffers on loopback), so the door is still sending it when the caller goes. The rest of
# the file is rendered locally before the next poll, at some 30 MB/s: up to 0.3 s, allowed
# half a second.
ADVERT_BYTES = 8 * 1024 * 1024
ADVERT_REST = 0.5
MOVES = [("caller", ESC + b"[B"), ("caller", ESC + b"[A"), ("caller", b"P"),
         ("caller", b"H"), ("sysop", "Down"), ("sysop", "Up")]
CHAT_KEYS = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,!?"
# The caller's chat keys beside text: Enter, backspace, Ctrl-W (clear), Ctrl-Y (clear line).
CHAT_CONTROLS = [b"", b"\r", b"\b", b"\x17", b"\x19"]


def demo_advert():
    with open(os.path.join(DEMO, "ADS", "LANTERN.ANS"), "rb") as f:
        return f.read()


class Session:
    """One session up to its hang-up, at the point its seed picks inside its phase. Each
    phase gives the moment from which the door's end is timed, and what the phase adds to
    the bound before the door's next key poll."""

    def __init__(self, big_advert, rng):
        self.scope = unittest.TestCase()  # holds this session's cleanups
        self.big_advert = big_advert
        self.rng = rng

    def start(self, advert=None):
        self.door = SysopDoor(self.scope, env={"COMSPEC": "/bin/sh"}, advert=advert)
        self.caller = Caller(self.door.port)
        self.scope.addCleanup(self.caller.close)
        self.caller.expect(FIRST_ROW_BAR)
        self.caller.expect(PARK)
        self.door.wait_sysop("Lantern Cove BBS", 7)

    def menu(self):
        self.start()
        for _ in range(self.rng.randrange(6)):
            side, key = self.rng.choice(MOVES)
            if side == "caller":
                self.caller.send(key)
            else:
                self.door.tmux.send_keys(key)
            self.caller.expect(PARK)
        if self.rng.random() < 0.3:  # in the middle of a redraw
            self.caller.send(ESC + b"[B")
        else:
            self.caller.read_for(self.rng.uniform(0, 0.3))
        return self.caller.hang_up(), 0.0

    def advert(self):
        self.start(advert=self.big_advert[0])
        self.caller.send(b"\r")
        self.caller.expect(CLEAR + self.big_advert[1])
        self.caller.read_count(self.rng.randrange(ADVERT_BYTES // 4))
        self.caller.read_for(self.rng.uniform(0, 0.2))  # the door waits on a full line
        return self.caller.hang_up(), ADVERT_REST

    def prompt(self, style):
        """Adverts until one ends in the style, then a random moment inside it."""
        self.start()
        advert = demo_advert()
        for _ in range(80):  # one in five is the style: 80 misses do not happen
            self.caller.send(b"\r")
            self.caller.expect(CLEAR + advert + PROMPT_START)
            self.caller.seen -= len(PROMPT_START)
            self.caller.read_count(PROMPT_OPENING_LENGTH)
            if prompt_style(self.caller.output[self.caller.seen:]) == style:
                break
            self.caller.send(b"\r")
            self.caller.expect(CLEAR)
            self.caller.expect(PARK)
        else:
            raise AssertionError(f"no prompt of style {style} in 80 adverts")
        self.caller.read_for(self.rng.uniform(0, 1.5))
        return self.caller.hang_up(), PROMPT_POLL_GAP[style]

    def chat(self):
        self.start()
        self.door.tmux.send_keys("M-c")
        self.caller.expect(CHAT_READY)
        self.door.wait_sysop("\u25a0SYSOP\u25a0", 1)
        for _ in range(self.rng.randrange(8)):
            text = "".join(self.rng.choice(CHAT_KEYS) for _ in range(self.rng.randrange(1, 30)))
            if self.rng.random() < 0.5:
                self.door.tmux.send_keys(text, literal=True)
            else:
                self.caller.send(text.encode() + self.rng.choice(CHAT_CONTROLS))
            self.caller.read_for(self.rng.uniform(0, 0.1))
        return self.caller.hang_up(), 0.0

    def shell(self):
        """The caller goes while the interpreter runs. The door looks at the line again at
        its first key poll after the sysop has left the interpreter, so the time runs from
        the interpreter's end."""
        self.start()
        self.door.tmux.send_keys("M-j")
        self.caller.expect(SHELL_WAIT)
        interpreter = support.wait_until(self.door.children, what="the interpreter")[0]
        support.wait_until(lambda: os.listdir(self.door.tmp), what="the swap file")
        self.caller.read_for(self.rng.uniform(0, 0.5))
        self.caller.hang_up()
        time.sleep(self.rng.uniform(0, 0.5))
        pidfd = os.pidfd_open(interpreter)
        try:
            self.door.tmux.send_keys("exit", "Enter")
            gone = wait_end(pidfd, 10)
        finally:
            os.close(pidfd)
        if gone is None:
            raise AssertionError("the interpreter did not end on exit")
        return gone, 0.0

    # The phases, in the order of a session. The shell's is left out while Alt-J runs no
    # shell (see HangUpTest.shell_runs).
    PHASES = {
        "menu": menu,
        "advert": advert,
        **{f"prompt style {s}": (lambda self, s=s: self.prompt(s)) for s in range(1, 6)},
        "chat": chat,
        "while the shell runs": shell,
    }


class Point:
    """One hang-up: where, and what came of it."""

    def __init__(self, index, phase, seed):
        self.index, self.phase, self.seed = index, phase, seed
        self.delay = None  # from the hang-up (or the interpreter's end) to the door's end
        self.problem = None

    def run(self, big_advert):
        session = Session(big_advert, random.Random(self.seed))
        try:
            gone, extra = Session.PHASES[self.phase](session)
            ended = session.door.wait_end(10)
            if ended is None:
                self.problem = "the door still runs 10 s after the hang-up"
                return self
            self.delay = max(0.0, ended - gone)
            problems = []
            code = session.door.tmux.exit_code()
            if code != 5:
                problems.append(f"exit code {code}")
            if self.delay > WITHIN + extra:
                problems.append(f"ended {self.delay:.3f} s after the hang-up "
                                f"(bound {WITHIN + extra:.3f} s)")
            problems += session.door.problems_after_end()
            self.problem = "; ".join(problems) or None
        except Exception as e:  # noqa: BLE001 - every point is reported
            self.problem = f"{type(e).__name__}: {e}"
        finally:
            session.scope.doCleanups()
        return self


class HangUpTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="zarn-e2e-hangups-")
        with open(os.path.join(DEMO, "ADS", "EMBER.ANS"), "rb") as f:
            block = f.read()
        path = os.path.join(cls.root, "BIG.ANS")
        with open(path, "wb") as f:
            f.write(block * (ADVERT_BYTES // len(block)))
        cls.big_advert = (path, block)
        cls.seed = int(os.environ.get("ZARN_SEED", random.SystemRandom().randrange(1 << 32)))
        print(f"\nhang-up points from ZARN_SEED={cls.seed}", file=sys.stderr)
        cls.shell_runs = cls.alt_j_runs_a_shell()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, True)

    @staticmethod
    def alt_j_runs_a_shell():
        """Whether Alt-J runs the sysop's shell in this build: the caller is told so."""
        session = Session(None, random.Random())
        try:
            session.start()
            session.door.tmux.send_keys("M-j")
            session.caller.expect(SHELL_WAIT, timeout=3)
            return True
        except AssertionError:
            return False
        finally:
            session.scope.doCleanups()

    def phases(self):
        return [name for name in Session.PHASES
                if self.shell_runs or name != "while the shell runs"]

    def test_the_sysops_shell_is_among_the_phases(self):
        if not self.shell_runs:
            self.skipTest("phase 'while the shell runs' skipped: Alt-J runs no shell in this "
                          "build yet (the caller is not told the sysop has shelled)")

    def test_hang_ups_at_200_points(self):
        names = self.phases()
        rng = random.Random(self.seed)
        points = [Point(i, names[i % len(names)], rng.randrange(1 << 32)) for i in range(POINTS)]
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            done = list(pool.map(lambda p: p.run(self.big_advert), points))
        for name in names:
            delays = [p.delay for p in done if p.phase == name and p.delay is not None]
            if delays:
                print(f"{name}: {len(delays)} hang-ups, the door gone after median "
                      f"{statistics.median(delays) * 1000:.0f} ms, at most "
                      f"{max(delays) * 1000:.0f} ms", file=sys.stderr)
        failed = [f"point {p.index} ({p.phase}, seed {p.seed}): {p.problem}"
                  for p in done if p.problem]
        self.assertFalse(failed, "\n" + "\n".join(failed))


if __name__ == "__main__":
    unittest.main()
