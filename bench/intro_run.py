#!/usr/bin/env python3
"""The running intro in Xvfb, without music: CPU used over 60 s of the page cycle (target:
under 5% of one core) and frames presented per second over the same time (target: 70, no
drift). Also the same run unseen (SDL_VIDEODRIVER=dummy) for comparison.

Environment: ZARN_BUILD (default ../build); SECONDS (default 60).
"""

import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
os.environ.setdefault("ZARN_BUILD", os.path.join(ROOT, "build"))
sys.path.insert(0, os.path.join(ROOT, "e2e"))
sys.path.insert(0, os.path.join(ROOT, "e2e", "intro"))
import introkit  # noqa: E402

SECONDS = float(os.environ.get("SECONDS", "60"))
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def measure(label, env):
    intro = introkit.Intro("", env=env, stdout=subprocess.DEVNULL)
    try:
        time.sleep(3.0)  # past the start-up pause, into the page cycle
        start_wall, start_cpu = time.monotonic(), cpu_seconds(intro.process.pid)
        time.sleep(SECONDS)
        wall = time.monotonic() - start_wall
        cpu = cpu_seconds(intro.process.pid) - start_cpu
        intro.process.terminate()
        intro.process.wait(timeout=10)
        stats = intro.stats()
        fps = (stats["frames"] - 1) / stats["seconds"] if stats["seconds"] else 0.0
        print(f"{label}: CPU {100 * cpu / wall:.2f}% of one core over {wall:.1f} s; "
              f"{stats['frames']:.0f} frames in {stats['seconds']:.2f} s = {fps:.3f} frames/s")
    finally:
        intro.close()


def main():
    # Without music, as said above (bench/intro_music.py measures it with).
    with introkit.Xvfb() as x:
        measure("window in Xvfb", {"DISPLAY": x.display, "ZARN_ADLIB": "none"})
    measure("unseen (dummy video)", {"SDL_VIDEODRIVER": "dummy", "DISPLAY": "",
                                     "ZARN_ADLIB": "none"})


if __name__ == "__main__":
    main()
