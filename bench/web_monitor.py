#!/usr/bin/env python3
"""The web monitor (build/zarnad-web) with 50 doors on its board and one of them opened in a
page in headless Chromium:

- the server's CPU time and wake-ups (context switches of all its threads, from /proc)
  in IDLE_SECONDS while every door is idle (target: no wake-up);
- the delay from a caller's key (Down or Up, sent on the caller's connection) to the
  page's update (the frame after the widget has taken the new screen), over KEYS keys
  (target: under 50 ms on loopback).

Run with ZARN_BUILD=<build dir> (default ../build); `--nodes N` for another board size.
"""

import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

try:
    from selenium import webdriver  # noqa: F401
except ImportError:  # Debian's python3-selenium belongs to Debian's own interpreter
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
BUILD = os.environ.get("ZARN_BUILD", os.path.join(ROOT, "build"))
os.environ.setdefault("ZARN_BUILD", BUILD)
sys.path[:0] = [os.path.join(ROOT, "e2e"), os.path.join(ROOT, "e2e", "monitor"),
                os.path.join(ROOT, "demo")]
import host_files  # noqa: E402
import support  # noqa: E402
from line_idle import cpu_seconds, read_until  # noqa: E402 - bench/line_idle.py
from test_web import browser, board_rows, screen_text  # noqa: E402

IDLE_SECONDS = 10
KEYS = 40
MENU_BAR = b"\x1b[1;37;44m"


class Cleanup:
    """What browser() and friends would hand a test's addCleanup."""

    def __init__(self):
        self.calls = []

    def addCleanup(self, call, *args):
        self.calls.append((call, args))

    def fail(self, text):
        raise RuntimeError(text)

    def run(self):
        for call, args in reversed(self.calls):
            try:
                call(*args)
            except Exception:  # noqa: BLE001 - the rest is cleaned up all the same
                pass


def switches(pid):
    """Context switches of all the process's threads so far (each wake-up is one)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/status") as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
    return total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nodes", type=int, default=50)
    count = parser.parse_args().nodes
    work = tempfile.mkdtemp(prefix="zarn-bench-web-")
    sockets = os.path.join(work, "sockets")
    os.mkdir(sockets, 0o700)
    cleanup = Cleanup()
    doors = []
    try:
        with open(os.path.join(work, "MODEM.RA"), "wb") as f:
            f.write(host_files.modem_record(port=1))
        with open(os.path.join(work, "EXITINFO.BBS"), "wb") as f:
            f.write(host_files.exitinfo_record(name="Bench Caller", lines=25, attrib=4))
        # Node 1 gets its caller (a plain socket: the key's moment is its send); the rest
        # wait for theirs.
        caller = socket.socket()
        caller.bind(("127.0.0.1", 0))
        caller.listen(1)
        for n in range(1, count + 1):
            line = f"connect:127.0.0.1:{caller.getsockname()[1]}" if n == 1 else \
                f"listen:{support.free_port()}"
            doors.append(subprocess.Popen(
                [support.program("demo/zarnad")], cwd=work, stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
                env=dict(os.environ, ZARN_LOCAL=f"socket:{sockets}/node{n}.sock",
                         ZARN_COM1=line, ZARN_NODE=str(n))))
        caller.settimeout(30)
        line, _ = caller.accept()
        read_until(line, MENU_BAR, timeout=30.0)

        port = support.free_port()
        server = subprocess.Popen([support.program("zarnad-web"), "--listen",
                                   f"127.0.0.1:{port}", sockets], stdout=subprocess.PIPE,
                                  text=True)
        cleanup.addCleanup(server.wait, 10)
        cleanup.addCleanup(server.terminate)
        url = server.stdout.readline().strip()
        page = browser(cleanup)
        page.get(url)
        wait = WebDriverWait(page, 120)
        wait.until(lambda _: len(board_rows(page)) == count and
                   all("asking" not in r for r in board_rows(page)))
        page.find_elements(By.CSS_SELECTOR, "#nodes tr.node")[0].click()
        wait.until(lambda _: "Lantern Cove BBS" in screen_text(page))

        # Everything has settled: connections the browser opened ahead and never used have
        # had their 10 s.
        time.sleep(12)
        before_switches, before_cpu = switches(server.pid), cpu_seconds(server.pid)
        if os.environ.get("ZARN_BENCH_TRACE"):
            subprocess.Popen(["strace", "-f", "-ttt", "-p", str(server.pid), "-o",
                              os.environ["ZARN_BENCH_TRACE"]])
        time.sleep(IDLE_SECONDS)
        idle_switches = switches(server.pid) - before_switches
        idle_cpu = cpu_seconds(server.pid) - before_cpu

        delays = []
        for i in range(KEYS):
            seen = page.execute_script("return window.zarnUpdates.length")
            sent = time.time() * 1000
            line.sendall(b"\x1b[B" if i % 2 == 0 else b"\x1b[A")
            stamp = wait.until(lambda _: page.execute_script(
                "const u = window.zarnUpdates; return u.length > arguments[0] ? u[arguments[0]]"
                " : null", seen))
            delays.append(stamp - sent)
            # Until the door's last update for this key has come and gone.
            time.sleep(0.05)
        delays.sort()
        print(f"web monitor, {count} nodes on the board, one streamed:")
        print(f"  idle {IDLE_SECONDS} s: server CPU {idle_cpu:.3f} s, wake-ups {idle_switches}"
              " (target 0)")
        print(f"  caller's key to the page's update over {KEYS} keys: median "
              f"{statistics.median(delays):.1f} ms, 95th percentile "
              f"{delays[int(len(delays) * 0.95) - 1]:.1f} ms, max {delays[-1]:.1f} ms "
              "(target under 50 ms)")
        line.close()
    finally:
        cleanup.run()
        for door in doors:
            if door.poll() is None:
                door.kill()
            door.wait(timeout=10)
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
