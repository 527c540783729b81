#!/usr/bin/env python3
"""The door's memory under a caller who sends random bytes (the flood of
e2e/door/test_bad_callers.py, with the door in tmux): 10 MB in the menu and 10 MB in the
chat, each also with 2 MB, so that the peak resident memory shows whether it grows with the
bytes sent (target: bounded, the same peak for 2 MB and for 10 MB, within 1 MB). Every run
checks, as the test does, that the door comes through and nothing reaches the sysop's
terminal as a control sequence. Takes some ten minutes: a door with a local screen takes
about 36 000 chat keys a second.

Environment: ZARN_BUILD (default ../build), ZARN_SOURCE (default ..), ZARN_SEED."""

import os
import random
import sys
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
os.environ.setdefault("ZARN_BUILD", os.path.join(ROOT, "build"))
os.environ.setdefault("ZARN_SOURCE", ROOT)
sys.path[:0] = [os.path.join(ROOT, "e2e"), os.path.join(ROOT, "e2e", "door")]
from test_bad_callers import run_flood  # noqa: E402

MB = 1024 * 1024
SIZES = (2 * MB, 10 * MB)
GROWTH_LIMIT_KB = 1024


def main():
    seed = int(os.environ.get("ZARN_SEED", random.SystemRandom().randrange(1 << 32)))
    print(f"random bytes from ZARN_SEED={seed}")
    bounded = True
    for phase in ("menu", "chat"):
        peaks = []
        for size in SIZES:
            scope = unittest.TestCase()  # holds the run's cleanups; its asserts stop the bench
            try:
                _, start, peak, seconds = run_flood(scope, phase, size, seed)
            finally:
                scope.doCleanups()
            peaks.append(peak)
            print(f"{phase}: {size // MB} MB of random bytes in {seconds:.0f} s "
                  f"({size / seconds / 1024:.0f} KB/s), peak resident memory "
                  f"{peak / 1024:.1f} MB (at the start of the flood {start / 1024:.1f} MB)")
        growth = peaks[-1] - peaks[0]
        ok = growth <= GROWTH_LIMIT_KB
        bounded = bounded and ok
        print(f"{phase}: the peak grows by {growth / 1024:.1f} MB from {SIZES[0] // MB} MB to "
              f"{SIZES[-1] // MB} MB (target: bounded, within 1 MB: "
              f"{'ok' if ok else 'UNBOUNDED'})")
    return 0 if bounded else 1


if __name__ == "__main__":
    sys.exit(main())
