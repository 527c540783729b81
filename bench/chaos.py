#!/usr/bin/env python3
"""Hostile callers on many nodes at once: starts N doors (40 by default, ZARN_COM1=listen,
no local screen), each with a caller drawn at random from a mix of the ways a line is lost:
a telnet option storm then a reset or a half-close, a flood then a reset, a reset at a random
moment of the session, a half-close, and slow readers who stop reading (a storm whose
requests are each answered, so the door's output fills the line). Callers start at random
moments within --seconds. Reports how many doors ended (exit code 5 expected from each) and,
per kind, how long the slowest took to end after its caller was gone. Target: every door
ends, none later than the line's stall bound (60 s, for a caller who stops reading) plus a
second after its line was lost; a caller who resets or half-closes within a second.

The script stops by itself: after the last caller is done it waits at most the stall bound
and a margin, then kills what still runs and reports it. ZARN_SEED repeats a run.

Environment: ZARN_BUILD (default ../build), ZARN_SOURCE (default ..)."""

import argparse
import os
import random
import socket
import sys
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
os.environ.setdefault("ZARN_BUILD", os.path.join(ROOT, "build"))
os.environ.setdefault("ZARN_SOURCE", ROOT)
sys.path[:0] = [os.path.join(ROOT, "e2e"), os.path.join(ROOT, "e2e", "door")]
import support  # noqa: E402
from doorkit import (ECHO_FLIP, OPTION_STORM, headless_door, node_dir, reset,  # noqa: E402
                     send_for)

STALL = 60.0
ABRUPT_BOUND = 1.0
KINDS = ["storm-reset", "storm-half-close", "flood-reset", "reset-at-random",
         "half-close", "slow-reader"]


class Scope:
    """Collects cleanups, as a test case would (node_dir wants one)."""

    def __init__(self):
        self.cleanups = []

    def addCleanup(self, function, *args):
        self.cleanups.append((function, args))

    def close(self):
        for function, args in reversed(self.cleanups):
            function(*args)


class Node:
    def __init__(self, scope, kind, rng):
        self.kind = kind
        self.rng = rng
        self.port = support.free_port()
        self.door = headless_door(node_dir(scope), self.port)
        self.gone = None  # when the caller was gone (the line lost, as the caller did it)
        self.ended = None
        self.problem = None

    def caller(self, delay):
        try:
            time.sleep(delay)
            support.wait_until(lambda: support.listening(self.port), timeout=30,
                               what="the door listening")
            sock = socket.create_connection(("127.0.0.1", self.port))
            if self.kind.startswith("storm"):
                send_for(sock, OPTION_STORM, self.rng.uniform(0.5, 2))
            elif self.kind == "flood-reset":
                send_for(sock, b"x" * 65536, self.rng.uniform(0.5, 2))
            elif self.kind == "reset-at-random":
                time.sleep(self.rng.uniform(0, 1))
            elif self.kind == "slow-reader":
                send_for(sock, ECHO_FLIP, self.rng.uniform(1, 2))
            self.gone = time.monotonic()
            if self.kind.endswith("half-close"):
                sock.shutdown(socket.SHUT_WR)
                self.sock = sock  # kept open: only its sending half is closed
            elif self.kind == "slow-reader":
                self.sock = sock  # never read again
            else:
                reset(sock)
        except Exception as e:  # noqa: BLE001 - every node is reported
            self.problem = f"caller: {type(e).__name__}: {e}"

    def bound(self):
        return STALL + ABRUPT_BOUND if self.kind == "slow-reader" else ABRUPT_BOUND

    def watch(self):
        code = self.door.wait()
        self.ended = time.monotonic()
        self.code = code


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--nodes", type=int, default=40)
    parser.add_argument("--seconds", type=float, default=10,
                        help="callers start at random moments within this time")
    args = parser.parse_args()
    seed = int(os.environ.get("ZARN_SEED", random.SystemRandom().randrange(1 << 32)))
    print(f"{args.nodes} nodes, callers within {args.seconds:.0f} s, ZARN_SEED={seed}")
    rng = random.Random(seed)
    scope = Scope()
    nodes = []
    try:
        for i in range(args.nodes):
            nodes.append(Node(scope, KINDS[i % len(KINDS)], random.Random(rng.random())))
        threads = []
        for node in nodes:
            threads.append(threading.Thread(target=node.caller,
                                            args=(rng.uniform(0, args.seconds),), daemon=True))
            threads.append(threading.Thread(target=node.watch, daemon=True))
        for t in threads:
            t.start()
        deadline = time.monotonic() + args.seconds + 30 + STALL + 10
        for t in threads:
            t.join(max(0, deadline - time.monotonic()))
    finally:
        for node in nodes:
            if node.door.poll() is None:
                node.door.kill()
                node.door.wait()
        scope.close()

    failed = False
    ended = [n for n in nodes if n.ended is not None and n.problem is None]
    print(f"{len(ended)} of {len(nodes)} doors ended")
    for kind in KINDS:
        of_kind = [n for n in ended if n.kind == kind and n.gone is not None]
        if not of_kind:
            continue
        slowest = max(n.ended - n.gone for n in of_kind)
        bound = of_kind[0].bound()
        codes = sorted({n.code for n in of_kind})
        late = sum(1 for n in of_kind if n.ended - n.gone > bound)
        print(f"  {kind:17} {len(of_kind):3} doors, exit codes {codes}, slowest ended "
              f"{slowest:6.2f} s after its caller was gone (bound {bound:.0f} s)"
              + (f", {late} late" if late else ""))
        failed |= late > 0 or codes != [5]
    for node in nodes:
        if node.problem or node.ended is None:
            print(f"  node on port {node.port} ({node.kind}): "
                  f"{node.problem or 'the door never ended'}")
            failed = True
    print("target met" if not failed else "TARGET MISSED")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
