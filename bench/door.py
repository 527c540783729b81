#!/usr/bin/env python3
"""Measures the door (build/demo/zarnad on the demo boards) with a caller over loopback:

- idle CPU: a door waiting in the menu with a connected caller for 10 s (target < 0.5% of
  one core), without a local screen and with one (in tmux);
- key latency: caller's cursor key to the last byte of the redraw at the caller (target p99
  < 1 ms);
- start-up: process start to the first menu byte at the caller (target < 20 ms);
- peak resident memory (target < 8 MB), also while a caller floods the door with 32 MB
  (without a local screen and with one in tmux, where the time it takes is printed too).

Environment: ZARN_BUILD (default ../build), ZARN_SOURCE (default ..).
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
BUILD = os.environ.get("ZARN_BUILD", os.path.join(ROOT, "build"))
SOURCE = os.environ.get("ZARN_SOURCE", ROOT)
sys.path[:0] = [os.path.join(SOURCE, "demo"), os.path.join(SOURCE, "e2e"),
                os.path.join(SOURCE, "e2e", "door")]
import host_files  # noqa: E402
from sessionkit import memory_kb  # noqa: E402

ZARNAD = os.path.join(BUILD, "demo", "zarnad")
PARK = b"\x1b[25;1H"
TICKS = os.sysconf("SC_CLK_TCK")


def work_dir():
    d = tempfile.mkdtemp(prefix="zarn-bench-door-")
    with open(os.path.join(d, "MODEM.RA"), "wb") as f:
        f.write(host_files.modem_record(port=1))
    with open(os.path.join(d, "EXITINFO.BBS"), "wb") as f:
        f.write(host_files.exitinfo_record(name="Bench Caller", lines=25))
    return d


def cpu_seconds(pid):
    try:  # nanoseconds on the CPU, finer than the clock ticks of /proc/PID/stat
        with open(f"/proc/{pid}/schedstat") as f:
            return int(f.read().split()[0]) / 1e9
    except (FileNotFoundError, ValueError, IndexError):
        pass
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def read_until(sock, marker, data=b"", timeout=5.0):
    sock.settimeout(timeout)
    while marker not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise RuntimeError("the door closed the line")
        data += chunk
    return data


def peak_rss_kb(pid):
    # VmHWM of the door itself (the rusage of wait4 would count the forked copy of this
    # script before the exec).
    return memory_kb(pid, "VmHWM")


class Door:
    """The door connecting to a port we listen on (ZARN_COM1=connect:...), no local screen."""

    def __init__(self, cwd):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        port = self.server.getsockname()[1]
        env = dict(os.environ, ZARN_COM1=f"connect:127.0.0.1:{port}", ZARN_LOCAL="none")
        self.started = time.perf_counter()
        self.proc = subprocess.Popen([ZARNAD], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pid = self.proc.pid
        self.sock, _ = self.server.accept()
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.settimeout(5)
        first = self.sock.recv(65536)
        self.first_byte = time.perf_counter() - self.started
        self.menu = read_until(self.sock, PARK, first)

    def end(self):
        self.peak = peak_rss_kb(self.pid)
        self.sock.sendall(b"\x18")
        _, status, usage = os.wait4(self.proc.pid, 0)
        self.sock.close()
        self.server.close()
        return os.waitstatus_to_exitcode(status), usage


class TmuxDoor:
    """The door with its local screen in an 80x25 tmux terminal, connecting to a port we
    listen on; its exit code is read from tmux once it has ended."""

    def __init__(self, cwd):
        self.sock_path = os.path.join(cwd, "tmux.sock")
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        port = server.getsockname()[1]
        pid_file = os.path.join(cwd, "door.pid")
        command = f"echo $$ > {pid_file}; exec env ZARN_COM1=connect:127.0.0.1:{port} {ZARNAD}"
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-c", cwd, "sh", "-c", command)
        self.tmux("set-option", "-t", "0", "remain-on-exit", "on")
        try:
            server.settimeout(10)
            self.sock, _ = server.accept()
        finally:
            server.close()
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.settimeout(5)
        self.menu = read_until(self.sock, PARK)
        with open(pid_file) as f:
            self.pid = int(f.read())

    def tmux(self, *args):
        return subprocess.run(["tmux", "-f", "/dev/null", "-S", self.sock_path, *args],
                              check=True, capture_output=True, text=True).stdout

    def end(self):
        """Ctrl-X from the caller; the door's exit code (None when it did not end)."""
        self.peak = peak_rss_kb(self.pid)
        code = None
        try:
            self.sock.sendall(b"\x18")
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                status = self.tmux("display-message", "-p", "-t", "0",
                                   "#{pane_dead} #{pane_dead_status}").split()
                if status and status[0] == "1":
                    code = int(status[1]) if len(status) > 1 else None
                    break
                time.sleep(0.05)
        finally:
            self.sock.close()
            subprocess.run(["tmux", "-S", self.sock_path, "kill-server"], capture_output=True)
        return code, None


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p / 100))]


def bench_startup(cwd, runs=20):
    times = []
    for _ in range(runs):
        door = Door(cwd)
        times.append(door.first_byte)
        door.end()
    return percentile(times, 50), max(times)


def bench_latency(cwd, moves=2000):
    door = Door(cwd)
    latencies = []
    for i in range(moves):
        key = b"\x1b[B" if i % 2 == 0 else b"\x1b[A"
        t0 = time.perf_counter()
        door.sock.sendall(key)
        read_until(door.sock, PARK)
        latencies.append(time.perf_counter() - t0)
    code, _ = door.end()
    return latencies, code, door.peak


def bench_flood(cwd, megabytes=32, door=None):
    """A caller who sends 32 MB of "x" in the menu, then a cursor-down: the time until the
    bar has moved and the door's peak memory."""
    door = door or Door(cwd)
    door.sock.settimeout(60)
    t0 = time.perf_counter()
    chunk = b"x" * 65536
    for _ in range(megabytes * 16):
        door.sock.sendall(chunk)
    door.sock.sendall(b"\x1b[B")
    read_until(door.sock, PARK, timeout=300)
    taken = time.perf_counter() - t0
    code, _ = door.end()
    return taken, door.peak, code


def bench_idle(cwd, seconds=10.0):
    door = Door(cwd)
    before = cpu_seconds(door.proc.pid)
    time.sleep(seconds)
    used = cpu_seconds(door.proc.pid) - before
    door.end()
    return used / seconds, door.peak


def bench_idle_local_screen(cwd, seconds=10.0):
    """The same with the sysop's screen shown in a tmux terminal."""
    if not shutil.which("tmux"):
        return None
    door = TmuxDoor(cwd)
    try:
        time.sleep(0.5)
        before = cpu_seconds(door.pid)
        time.sleep(seconds)
        return (cpu_seconds(door.pid) - before) / seconds
    finally:
        door.end()


def bench_flood_local_screen(cwd, megabytes=32):
    """The flood with the sysop's screen shown in a tmux terminal."""
    if not shutil.which("tmux"):
        return None
    return bench_flood(cwd, megabytes, TmuxDoor(cwd))


def main():
    if not os.access(ZARNAD, os.X_OK):
        sys.exit(f"{ZARNAD} is missing: build the project first")
    cwd = work_dir()
    try:
        median, worst = bench_startup(cwd)
        latencies, code, rss_kb = bench_latency(cwd)
        idle, idle_rss = bench_idle(cwd)
        flood_time, flood_rss, flood_code = bench_flood(cwd)
        idle_tmux = bench_idle_local_screen(cwd)
        flood_tmux = bench_flood_local_screen(cwd)
    finally:
        shutil.rmtree(cwd, True)
    p50 = percentile(latencies, 50) * 1000
    p99 = percentile(latencies, 99) * 1000
    peak_mb = max(rss_kb, idle_rss) / 1024

    def verdict(ok):
        return "ok" if ok else "OVER TARGET"

    print(f"door start-up to first menu byte: median {median * 1000:.2f} ms, "
          f"worst {worst * 1000:.2f} ms (target < 20 ms: {verdict(median < 0.020)})")
    print(f"caller key to last byte of the redraw: p50 {p50:.3f} ms, p99 {p99:.3f} ms over "
          f"{len(latencies)} moves (target p99 < 1 ms: {verdict(p99 < 1.0)})")
    print(f"idle CPU in the menu with a caller, no local screen: {idle * 100:.3f}% of a core "
          f"(target < 0.5%: {verdict(idle < 0.005)})")
    if idle_tmux is not None:
        print(f"idle CPU in the menu with a caller, local screen in tmux: "
              f"{idle_tmux * 100:.3f}% of a core (target < 0.5%: {verdict(idle_tmux < 0.005)})")
    print(f"peak resident memory: {peak_mb:.2f} MB (target < 8 MB: {verdict(peak_mb < 8)})")
    flood_mb = flood_rss / 1024
    print(f"peak resident memory under a 32 MB flood from the caller: {flood_mb:.2f} MB, taken "
          f"in {flood_time:.1f} s (target < 8 MB: {verdict(flood_mb < 8)})")
    if flood_tmux is not None:
        tmux_time, tmux_rss, tmux_code = flood_tmux
        print(f"the same flood with a local screen in tmux: taken in {tmux_time:.1f} s, peak "
              f"resident memory {tmux_rss / 1024:.2f} MB (target < 8 MB: "
              f"{verdict(tmux_rss / 1024 < 8)})")
        flood_code = flood_code or tmux_code
    if code != 0 or flood_code != 0:
        sys.exit(f"the door ended with exit code {code or flood_code} after Ctrl-X")


if __name__ == "__main__":
    main()
