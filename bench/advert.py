#!/usr/bin/env python3
"""Measures the door's adverts (build/demo/zarnad on the demo boards) with a caller over
loopback:

- Enter to the last byte of a 100 KB advert at the caller (target < 10 ms), and the write
  calls the door makes for it, counted with strace (target: one per 4 KB or fewer);
- Enter to the last byte of adverts of 100 KB and 8 MB at the caller, side by side with
  `cat FILE` into the same kind of socket (target: at most twice as long);
- CPU of a door showing a continue prompt to an idle caller, each of the five styles
  (target < 1% of one core), without a local screen and with one (in tmux).

Environment: ZARN_BUILD (default ../build), ZARN_SOURCE (default ..).
"""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import door as doorbench  # noqa: E402

ADVERT_BYTES = 100 * 1024
CLEAR = b"\x1b[2J"
FIRST_ROW_BAR = b"\x1b[7;50H  Lantern Cove BBS"
# What follows the advert tells the style: the prompt's first cursor move and colour.
STYLES = [(b"\x1b[25;20H\x1b[25;20H\x1b[1;30m", 1), (b"\x1b[25;20H\x1b[25;16H", 2),
          (b"\x1b[25;20H\x1b[25;19H", 3), (b"\x1b[25;20H\x1b[25;20H\x1b[1;37m", 4),
          (b"\x1b[25;20H\x1b[0;37m ", 5)]
DEMO = os.path.join(doorbench.SOURCE, "demo")


def node_dir():
    """The bench's node directory with the title and a 100 KB advert for the first board,
    the demo adverts over and over."""
    cwd = doorbench.work_dir()
    shutil.copy(os.path.join(DEMO, "ZARN!AD.ANS"), cwd)
    art = b""
    for name in sorted(os.listdir(os.path.join(DEMO, "ADS"))):
        with open(os.path.join(DEMO, "ADS", name), "rb") as f:
            art += f.read()
    os.mkdir(os.path.join(cwd, "ADS"))
    with open(os.path.join(cwd, "ADS", "LANTERN.ANS"), "wb") as f:
        f.write((art * (ADVERT_BYTES // len(art) + 1))[:ADVERT_BYTES])
    with open(os.path.join(cwd, "ADS", "LANTERN.ANS"), "rb") as f:
        return cwd, f.read()


class Caller:
    """Reads everything the door sends; wait_for() looks for bytes past a mark."""

    def __init__(self, sock):
        self.sock, self.data, self.lock = sock, bytearray(), threading.Condition()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            try:
                chunk = self.sock.recv(65536)
            except OSError:
                chunk = b""
            with self.lock:
                if not chunk:
                    self.closed = True
                    self.lock.notify_all()
                    return
                self.data += chunk
                self.lock.notify_all()

    def forget(self):
        """Drops what came so far (a long run would otherwise copy ever more on each read)."""
        with self.lock:
            self.data = bytearray()

    def mark(self):
        with self.lock:
            return len(self.data)

    def wait_for(self, wanted, start, timeout=5.0):
        """The offset just past wanted, found at or after start."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                i = self.data.find(wanted, start)
                if i >= 0:
                    return i + len(wanted)
                left = deadline - time.monotonic()
                if left <= 0 or getattr(self, "closed", False):
                    raise RuntimeError(f"the door never sent {wanted[:40]!r}")
                self.lock.wait(left)

    def wait_len(self, length, timeout=5.0):
        deadline = time.monotonic() + timeout
        with self.lock:
            while len(self.data) < length:
                self.lock.wait(max(0.0, deadline - time.monotonic()))
                if time.monotonic() > deadline:
                    raise RuntimeError("the door stopped sending")


def style_after(caller, at):
    caller.wait_len(at + 40)
    with caller.lock:
        head = bytes(caller.data[at:at + 40])
    for prefix, style in STYLES:
        if head.startswith(prefix):
            return style
    raise RuntimeError(f"no prompt style starts like {head!r}")


def show_advert(door, caller, advert):
    """Enter at the menu: seconds to the advert's last byte, where it ended in the caller's
    stream, the prompt's style."""
    start = caller.mark()
    t0 = time.perf_counter()
    door.sock.sendall(b"\r")
    end = caller.wait_for(CLEAR + advert, start)
    elapsed = time.perf_counter() - t0
    return elapsed, end - start, style_after(caller, end)


WRITE = re.compile(r"^\d+\s+(?:write|sendto|sendmsg|writev)\(.*\)\s+=\s+(\d+)")


def count_writes(door, caller, advert):
    """The write calls that took the advert to the caller (strace on the running door):
    from the Enter to the one that sent the advert's last byte."""
    log = os.path.join(tempfile.mkdtemp(prefix="zarn-bench-strace-"), "log")
    tracer = subprocess.Popen(["strace", "-f", "-qq", "-e", "trace=write,sendto,sendmsg,writev",
                               "-e", "signal=none", "-o", log, "-p", str(door.pid)])
    time.sleep(0.5)  # attached
    _, length, _ = show_advert(door, caller, advert)
    time.sleep(0.2)
    tracer.send_signal(signal.SIGINT)
    tracer.wait()
    sent = calls = 0
    with open(log) as f:
        for line in f:
            m = WRITE.match(line)
            if m and sent < length:
                sent += int(m.group(1))
                calls += 1
    shutil.rmtree(os.path.dirname(log), True)
    back_to_menu(door, caller)
    return calls, length


def back_to_menu(door, caller):
    start = caller.mark()
    door.sock.sendall(b"\r")
    end = caller.wait_for(FIRST_ROW_BAR, start)
    caller.wait_for(doorbench.PARK, end)


def bench_advert(cwd, advert, runs=40):
    door = doorbench.Door(cwd)
    caller = Caller(door.sock)
    times = []
    for _ in range(runs):
        t, _, _ = show_advert(door, caller, advert)
        times.append(t)
        back_to_menu(door, caller)
    writes = count_writes(door, caller, advert) if shutil.which("strace") else None
    door.end()
    return times, writes


def cat_seconds(path, size):
    """`cat FILE` into a loopback socket: from its start to the last byte at the reader."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    writer = socket.create_connection(server.getsockname())
    reader, _ = server.accept()
    server.close()
    caller = Caller(reader)
    t0 = time.perf_counter()
    with open(path, "rb") as f:
        subprocess.run(["cat"], stdin=f, stdout=writer.fileno(), check=True)
    caller.wait_len(size, timeout=30)
    elapsed = time.perf_counter() - t0
    writer.close()
    reader.close()
    return elapsed


def advert_seconds(door, caller, size):
    """Enter at the menu to the advert's last byte at the caller; then back to the menu."""
    caller.forget()
    start = caller.mark()
    t0 = time.perf_counter()
    door.sock.sendall(b"\r")
    at = caller.wait_for(CLEAR, start)
    caller.wait_len(at + size, timeout=30)
    elapsed = time.perf_counter() - t0
    back_to_menu(door, caller)
    return elapsed


def bench_against_cat(size, runs):
    """Median seconds of the door's advert and of cat for a file of size bytes."""
    cwd, _ = node_dir()
    path = os.path.join(cwd, "ADS", "LANTERN.ANS")
    with open(path, "rb") as f:
        art = f.read()
    with open(path, "wb") as f:
        f.write((art * (size // len(art) + 1))[:size])
    try:
        door = doorbench.Door(cwd)
        caller = Caller(door.sock)
        door_times = [advert_seconds(door, caller, size) for _ in range(runs)]
        door.end()
        cat_times = [cat_seconds(path, size) for _ in range(runs)]
    finally:
        shutil.rmtree(cwd, True)
    return doorbench.percentile(door_times, 50), doorbench.percentile(cat_times, 50)


def bench_prompt_cpu(cwd, advert, seconds=5.0, tries=25, door=None):
    """CPU per style while the caller waits; the door's style comes from the clock, so
    adverts are shown until every style has had its turn."""
    door = door or doorbench.Door(cwd)
    caller = Caller(door.sock)
    pid = door.pid
    cpu = {}
    for _ in range(tries):
        _, _, style = show_advert(door, caller, advert)
        if style not in cpu:
            time.sleep(0.2)
            before = doorbench.cpu_seconds(pid)
            time.sleep(seconds)
            cpu[style] = (doorbench.cpu_seconds(pid) - before) / seconds
        back_to_menu(door, caller)
        if len(cpu) == 5:
            break
    return cpu, door


def main():
    if not os.access(doorbench.ZARNAD, os.X_OK):
        sys.exit(f"{doorbench.ZARNAD} is missing: build the project first")
    against_cat = [(label, *bench_against_cat(size, runs))
                   for label, size, runs in (("100 KB", 100 * 1024, 40),
                                             ("8 MB", 8 * 1024 * 1024, 8))]
    cwd, advert = node_dir()
    try:
        times, writes = bench_advert(cwd, advert)
        cpu, door = bench_prompt_cpu(cwd, advert)
        door.end()
        cpu_tmux = None
        if shutil.which("tmux"):
            tmux_door = doorbench.TmuxDoor(cwd)
            cpu_tmux, _ = bench_prompt_cpu(cwd, advert, door=tmux_door)
            tmux_door.end()
    finally:
        shutil.rmtree(cwd, True)

    def verdict(ok):
        return "ok" if ok else "OVER TARGET"

    p50 = doorbench.percentile(times, 50) * 1000
    p90 = doorbench.percentile(times, 90) * 1000
    print(f"Enter to the last byte of a 100 KB advert: median {p50:.2f} ms, p90 {p90:.2f} ms, "
          f"worst {max(times) * 1000:.2f} ms over {len(times)} adverts "
          f"(target < 10 ms: {verdict(p50 < 10)})")
    for label, door_s, cat_s in against_cat:
        ratio = door_s / cat_s
        print(f"{label} advert to the caller: {door_s * 1000:.2f} ms, cat FILE into a socket "
              f"{cat_s * 1000:.2f} ms: {ratio:.1f}x (target at most 2x: {verdict(ratio <= 2)})")
    if writes is None:
        print("write calls for it: not measured (no strace)")
    else:
        calls, length = writes
        full = -(-length // 4096)  # 4 KB a write, the last one shorter
        print(f"write calls for it: {calls} for {length} bytes ({length / 1024 / calls:.1f} KB "
              f"a write; target one per 4 KB or fewer, {full} here: {verdict(calls <= full)})")
    for label, figures in (("no local screen", cpu), ("local screen in tmux", cpu_tmux)):
        if figures is None:
            continue
        for style in sorted(figures):
            print(f"CPU during prompt style {style}, {label}: {figures[style] * 100:.3f}% of a core "
                  f"(target < 1%: {verdict(figures[style] < 0.01)})")
        missing = sorted(set(range(1, 6)) - set(figures))
        if missing:
            print(f"  (styles {missing} did not come up, {label})")


if __name__ == "__main__":
    main()
