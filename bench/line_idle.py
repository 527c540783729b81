#!/usr/bin/env python3
"""An idle caller's line wakes nobody (the waits block in poll() until something happens):

- the CPU time the line test tool uses while a connected caller sends nothing;
- the wake-ups of the door (build/demo/zarnad) waiting in its menu on a socket line for
  10 s, without a local screen and with one (in tmux): the system calls it makes in that
  time, counted with strace (target: none).

Run with ZARN_BUILD=<build dir> (default ../build); ZARN_SOURCE (default ..).
"""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
BUILD = os.environ.get("ZARN_BUILD", os.path.join(ROOT, "build"))
SOURCE = os.environ.get("ZARN_SOURCE", ROOT)
sys.path.insert(0, os.path.join(SOURCE, "demo"))
import host_files  # noqa: E402

SECONDS = 5
IDLE_SECONDS = 10
PARK = b"\x1b[25;1H"


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def tool_idle_cpu():
    with socket.socket() as server:
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        env = dict(os.environ, ZARN_COM1=f"connect:{server.getsockname()[1]}", ZARN_LOCAL="none")
        proc = subprocess.Popen([os.path.join(BUILD, "tools", "lineecho"), "echo"], env=env,
                                stderr=subprocess.DEVNULL)
        peer, _ = server.accept()
        with peer:
            time.sleep(0.5)
            before = cpu_seconds(proc.pid)
            time.sleep(SECONDS)
            used = cpu_seconds(proc.pid) - before
        proc.wait(timeout=10)
    return used


def read_until(sock, marker, timeout=20.0):
    sock.settimeout(timeout)
    data = b""
    while marker not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise RuntimeError("the door closed the line")
        data += chunk


WAITS = ("poll", "ppoll", "select", "pselect6", "epoll_wait", "epoll_pwait", "nanosleep",
         "clock_nanosleep", "futex")


def is_zero_timeout_poll(name, args):
    """A poll that only looks (timeout 0) waits for nothing."""
    if name == "poll":
        return re.match(r".*, 0\) ", args) is not None
    return name == "ppoll" and "{tv_sec=0, tv_nsec=0}" in args


def calls_between(trace, start, end):
    """System calls begun in [start, end) in an strace -f -ttt log, and how many of them
    are waits (a wait begun is a wake-up: the one before it has returned). A call already
    blocked when the window opens is not counted."""
    calls = waits = 0
    with open(trace) as f:
        for line in f:
            fields = line.split(None, 2)
            if len(fields) < 3 or fields[2].startswith(("<...", "+++", "---")):
                continue
            try:
                stamp = float(fields[1])
            except ValueError:
                continue
            if not start <= stamp < end:
                continue
            calls += 1
            name, _, args = fields[2].partition("(")
            if name in WAITS and not is_zero_timeout_poll(name, args):
                waits += 1
    return calls, waits


def door_wakeups(work, local_screen):
    """System calls and wake-ups of the idle door in IDLE_SECONDS, the caller connected and
    silent."""
    trace = os.path.join(work, "door.trace")
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    port = server.getsockname()[1]
    door = ["strace", "-f", "-ttt", "-o", trace, os.path.join(BUILD, "demo", "zarnad")]
    tmux_socket = os.path.join(work, "tmux.sock")
    proc = None
    try:
        if local_screen:
            command = f"exec env ZARN_COM1=connect:127.0.0.1:{port} {' '.join(door)}"
            subprocess.run(["tmux", "-f", "/dev/null", "-S", tmux_socket, "new-session", "-d",
                            "-x", "80", "-y", "25", "-c", work, "sh", "-c", command], check=True)
        else:
            env = dict(os.environ, ZARN_COM1=f"connect:127.0.0.1:{port}", ZARN_LOCAL="none")
            proc = subprocess.Popen(door, cwd=work, env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        server.settimeout(20)
        conn, _ = server.accept()
        with conn:
            read_until(conn, PARK)
            time.sleep(1)  # the first screen is drawn and everything has settled
            start = time.time()
            time.sleep(IDLE_SECONDS)
            end = time.time()
            conn.sendall(b"\x18")
            if proc:
                proc.wait(timeout=20)
            else:
                time.sleep(1)
        return calls_between(trace, start, end)
    finally:
        if local_screen:
            subprocess.run(["tmux", "-S", tmux_socket, "kill-server"], capture_output=True)
        server.close()


def main():
    used = tool_idle_cpu()
    print(f"line idle: {used * 1000:.0f} ms CPU in {SECONDS} s")
    ok = used < 0.05
    if not shutil.which("strace"):
        print("door idle wake-ups: strace is missing, not measured")
        return 0 if ok else 1
    work = tempfile.mkdtemp(prefix="zarn-bench-idle-")
    try:
        with open(os.path.join(work, "MODEM.RA"), "wb") as f:
            f.write(host_files.modem_record(port=1))
        with open(os.path.join(work, "EXITINFO.BBS"), "wb") as f:
            f.write(host_files.exitinfo_record(name="Bench Caller", lines=25))
        cases = [("no local screen", False)]
        if shutil.which("tmux"):
            cases.append(("local screen in tmux", True))
        for name, local_screen in cases:
            calls, waits = door_wakeups(work, local_screen)
            verdict = "ok" if waits == 0 else "OVER TARGET"
            print(f"door idle on a socket line, {name}: {waits} wake-ups ({calls} system "
                  f"calls) in {IDLE_SECONDS} s (target no wake-up: {verdict})")
            ok = ok and waits == 0
    finally:
        shutil.rmtree(work, True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
