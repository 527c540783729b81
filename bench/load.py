#!/usr/bin/env python3
"""Many nodes at once: starts N doors (200 by default) together, each in its own node
directory and on its own loopback port (ZARN_COM1=listen:PORT, no local screen), each with
its own Debian telnet client as a scripted caller running a full session: the menu, moves,
an advert and its continue prompt, a move, a second advert and prompt, Ctrl-X. It checks
that every door ends with exit code 0 and every caller got exactly the expected bytes, and
measures, while all N wait in their menus, the CPU the doors use together from /proc
(target: under 5% of one core).

Expected bytes. A session's bytes depend on no timing except inside the continue prompts:
their style is picked at random, and their animation runs for as long as the Enter takes to
arrive. So every stream is compared after only the prompts' frames are taken out: the bytes
from the end of each advert up to the screen clear that follows the Enter (less the colour
reset before that clear, which depends on where the animation stopped). What remains must
equal, byte for byte, the same cut of a reference session run alone beforehand. The frames
taken out are checked on their own: every prompt's frames must be the beginning of one
style's animation, so across all the callers (and the reference) each style's frames are
the beginning of the longest run of that style, and each run opens as one of the five
styles does.

The script stops by itself: every wait has a limit, and after --timeout seconds whatever
still runs is killed and reported. ./test runs it with 10 nodes (e2e/door/test_load.py).

Environment: ZARN_BUILD (default ../build), ZARN_SOURCE (default ..)."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
os.environ.setdefault("ZARN_BUILD", os.path.join(ROOT, "build"))
os.environ.setdefault("ZARN_SOURCE", ROOT)
sys.path[:0] = [os.path.join(ROOT, "bench"), os.path.join(ROOT, "e2e"),
                os.path.join(ROOT, "e2e", "door"), os.path.join(ROOT, "demo")]
import support  # noqa: E402
from door import cpu_seconds  # noqa: E402 - bench/door.py
from doorkit import headless_door, node_dir  # noqa: E402
from sessionkit import (CLEAR, FIRST_ROW_BAR, PARK, PROMPT_OPENINGS, PROMPT_START,  # noqa: E402
                        Caller, memory_kb)

DEMO = os.path.join(os.environ["ZARN_SOURCE"], "demo")
ZARNAD = os.path.join(os.environ["ZARN_BUILD"], "demo", "zarnad")
ESC = b"\x1b"
CLOSED = b"Connection closed by foreign host."
COLOUR_RESET = ESC + b"[0;30m"  # DoorColor (0, 0) after the prompt, when it changes colour
PROMPT_CUT = b"<prompt frames>"
PROMPT_BYTES = 300  # a few frames of every style before the caller presses Enter


class Advert(bytes):
    """An advert file's bytes: the answer to Enter, followed by a continue prompt."""


def advert(name):
    with open(os.path.join(DEMO, "ADS", name), "rb") as f:
        return Advert(f.read())


# The session: keys, each followed by what ends the door's answer to it. The bar starts on
# the first board; the adverts are the second and the first board's.
SESSION = [
    (ESC + b"[B", PARK),
    (b"P", PARK),
    (ESC + b"[A", PARK),
    (b"\r", advert("EMBER.ANS")),
    (b"H", PARK),
    (b"\r", advert("LANTERN.ANS")),
    (b"\x18", CLOSED),
]
ADVERTS = [answer for _, answer in SESSION if isinstance(answer, Advert)]


class Node:
    """One door and its caller."""

    def __init__(self, scope, root, index):
        self.index = index
        self.work = node_dir(scope)  # the host files and the demo's screens
        self.port = support.free_port()
        self.errors = tempfile.TemporaryFile(dir=root)
        self.door = headless_door(self.work, self.port, ZARNAD, stderr=self.errors)
        self.caller = None
        self.in_menu = threading.Event()
        self.problem = None
        self.stream = None

    def run_caller(self, go, deadline):
        """The scripted caller; after the first menu it waits for go."""
        try:
            self.caller = Caller(self.port)
            self.caller.expect(FIRST_ROW_BAR, timeout=left(deadline))
            self.caller.expect(PARK, timeout=left(deadline))
            self.in_menu.set()
            if not go.wait(left(deadline)):
                raise AssertionError("never told to go on")
            for key, answer in SESSION:
                self.caller.send(key)
                if isinstance(answer, Advert):
                    self.caller.expect(CLEAR + answer + PROMPT_START, timeout=left(deadline))
                    self.caller.read_count(PROMPT_BYTES, timeout=left(deadline))
                    self.caller.send(b"\r")
                    self.caller.expect(CLEAR, timeout=left(deadline))
                    self.caller.expect(PARK, timeout=left(deadline))
                else:
                    self.caller.expect(answer, timeout=left(deadline))
            while self.caller.proc.poll() is None and left(deadline) > 0:  # the client's end
                self.caller.read(min(1.0, left(deadline)))
            while self.caller.read(0):
                pass
            self.stream = bytes(self.caller.output)
        except Exception as e:  # noqa: BLE001 - every node is reported
            self.problem = f"caller: {type(e).__name__}: {e}"
        finally:
            self.in_menu.set()

    def close(self):
        if self.caller:
            self.caller.close()
        if self.door.poll() is None:
            self.door.kill()
            self.door.wait()
        self.errors.seek(0)
        self.said = self.errors.read().decode(errors="replace").strip()  # the door's messages
        self.errors.close()


def left(deadline):
    return max(0.0, deadline - time.monotonic())


def cut_prompts(stream):
    """The stream with each prompt's frames replaced by a mark, and those frames."""
    rest, frames, pos = b"", [], 0
    for art in ADVERTS:
        start = stream.find(CLEAR + art, pos)
        if start < 0:
            raise AssertionError("an advert is missing")
        start += len(CLEAR + art)
        end = stream.find(CLEAR, start)
        if end < 0:
            raise AssertionError("no screen clear after a prompt")
        prompt = stream[start:end]
        if prompt.endswith(COLOUR_RESET):
            prompt = prompt[:-len(COLOUR_RESET)]
        rest += stream[pos:start] + PROMPT_CUT
        frames.append(prompt)
        pos = end
    return rest + stream[pos:], frames


def prompt_styles(all_frames):
    """Groups the prompts' frames by style: each must be the beginning of its style's longest
    run. Gives the number of prompts of each style, and a list of problems."""
    heads = {}  # style: the longest frames seen
    counts, problems = {}, []
    for frames in sorted(all_frames, key=len, reverse=True):
        style = next((s for s, o in PROMPT_OPENINGS.items() if frames.startswith(o)), None)
        if style is None:
            problems.append(f"a prompt opens as no style does: {frames[:60]!r}")
            continue
        head = heads.setdefault(style, frames)
        if not head.startswith(frames):
            at = next(i for i, (a, b) in enumerate(zip(head, frames)) if a != b)
            around = slice(max(0, at - 20), at + 20)
            problems.append(f"style {style} frames differ at byte {at}: "
                            f"{frames[around]!r} for {head[around]!r}")
        counts[style] = counts.get(style, 0) + 1
    return counts, problems


def run_nodes(scope, root, count, deadline, idle_seconds=0.0):
    """Starts count doors at once and runs their callers; measures the doors' CPU while all
    wait in the menu. Gives the nodes and the figures."""
    figures = {}
    started = time.monotonic()
    nodes = [Node(scope, root, i) for i in range(count)]
    try:
        ports = {node.port for node in nodes}
        support.wait_until(lambda: ports <= support.listening_ports() or any(
            n.door.poll() is not None for n in nodes), timeout=left(deadline),
            interval=0.1, what="every door listening")
        figures["listening"] = time.monotonic() - started
        go = threading.Event()
        threads = [threading.Thread(target=n.run_caller, args=(go, deadline), daemon=True)
                   for n in nodes]
        for t in threads:
            t.start()
        for n in nodes:
            n.in_menu.wait(left(deadline))
        figures["in menus"] = time.monotonic() - started
        waiting = [n for n in nodes if n.problem is None and n.door.poll() is None]
        if idle_seconds and waiting:
            time.sleep(1.0)  # the last menus drawn and flushed
            before = sum(cpu_seconds(n.door.pid) for n in waiting)
            time.sleep(idle_seconds)
            used = sum(cpu_seconds(n.door.pid) for n in waiting) - before
            figures["idle cpu"] = used / idle_seconds
            figures["idle nodes"] = len(waiting)
            figures["idle rss kb"] = [memory_kb(n.door.pid, "VmRSS") for n in waiting]
            figures["idle pss kb"] = sum(proportional_kb(n.door.pid) for n in waiting)
        go.set()
        for t in threads:
            t.join(left(deadline))
        for n in nodes:
            try:
                n.door.wait(left(deadline))
            except subprocess.TimeoutExpired:
                pass
        figures["ended"] = time.monotonic() - started
        return nodes, figures
    finally:
        for n in nodes:
            n.close()


def proportional_kb(pid):
    """The process's share of the memory it has: its own pages and its part of the shared."""
    return memory_kb(pid, "Pss", "smaps_rollup")


def check(nodes, expected):
    """Each node's problems: its exit code, its bytes against the expected ones."""
    all_frames = []
    for n in nodes:
        problems = [n.problem] if n.problem else []
        code = n.door.poll()
        if code != 0:
            problems.append(f"exit code {code}" + (f" ({n.said[:200]})" if n.said else ""))
        if n.stream is not None:
            try:
                rest, frames = cut_prompts(n.stream)
                all_frames += frames
                if rest != expected:
                    at = next((i for i, (a, b) in enumerate(zip(rest, expected)) if a != b),
                              min(len(rest), len(expected)))
                    problems.append(f"bytes differ at {at} (of {len(expected)}): "
                                    f"{rest[max(0, at - 30):at + 30]!r} for "
                                    f"{expected[max(0, at - 30):at + 30]!r}")
            except AssertionError as e:
                problems.append(str(e))
        n.problem = "; ".join(problems) or None
    return all_frames


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--nodes", type=int, default=200)
    parser.add_argument("--timeout", type=float, default=300.0, help="seconds for all of it")
    parser.add_argument("--idle-seconds", type=float, default=10.0,
                        help="how long the CPU of the waiting doors is measured")
    parser.add_argument("--no-cpu-target", action="store_true",
                        help="report the CPU figure without failing on it")
    args = parser.parse_args()
    if not os.access(ZARNAD, os.X_OK):
        sys.exit(f"{ZARNAD} is missing: build the project first")
    deadline = time.monotonic() + args.timeout
    scope = unittest.TestCase()  # holds the node directories' removal
    root = tempfile.mkdtemp(prefix="zarn-load-")  # the doors' standard error
    scope.addCleanup(shutil.rmtree, root, True)
    try:
        # The reference: one session alone.
        ref = run_nodes(scope, root, 1, deadline)[0][0]
        if ref.problem or ref.stream is None or ref.door.poll() != 0:
            sys.exit(f"the reference session failed: {ref.problem}, exit code {ref.door.poll()}")
        expected, ref_frames = cut_prompts(ref.stream)

        nodes, figures = run_nodes(scope, root, args.nodes, deadline, args.idle_seconds)
        all_frames = check(nodes, expected) + ref_frames
        counts, prompt_problems = prompt_styles(all_frames)
    finally:
        scope.doCleanups()

    failed = [n for n in nodes if n.problem]
    good = len(nodes) - len(failed)
    print(f"{args.nodes} doors started at once: all listening after {figures['listening']:.1f} s, "
          f"all callers in their menus after {figures['in menus']:.1f} s, all ended after "
          f"{figures['ended']:.1f} s")
    ok = not failed and not prompt_problems
    if "idle cpu" in figures:
        cpu = figures["idle cpu"] * 100
        rss = figures["idle rss kb"]
        cpu_ok = cpu < 5.0
        print(f"CPU of the {figures['idle nodes']} doors waiting in their menus over "
              f"{args.idle_seconds:.0f} s: {cpu:.2f}% of one core together "
              f"(target < 5%: {'ok' if cpu_ok else 'OVER TARGET'})")
        print(f"memory while they wait: {figures['idle pss kb'] / 1024:.0f} MB together (shared "
              f"pages counted once), resident {max(rss) / 1024:.1f} MB the most for one door")
        ok = ok and (cpu_ok or args.no_cpu_target)
    print(f"exit code 0 and exactly the expected bytes ({len(expected)} bytes outside the "
          f"prompts): {good} of {len(nodes)} callers")
    print("prompt styles seen (frames each the beginning of the style's animation): " +
          ", ".join(f"style {s}: {counts[s]}" for s in sorted(counts)))
    for problem in prompt_problems:
        print(f"  prompt frames: {problem}")
    for n in failed[:20]:
        print(f"  node {n.index}: {n.problem}")
    if len(failed) > 20:
        print(f"  ... and {len(failed) - 20} more")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
