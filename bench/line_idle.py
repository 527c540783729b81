#!/usr/bin/env python3
"""CPU time the line test tool uses while a connected caller sends nothing (target: none,
the wait blocks in poll()). Run with ZARN_BUILD=<build dir>."""

import os
import socket
import subprocess
import sys
import time

BUILD = os.environ.get("ZARN_BUILD", os.path.join(os.path.dirname(__file__), "..", "build"))
SECONDS = 5


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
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
    print(f"line idle: {used * 1000:.0f} ms CPU in {SECONDS} s")
    return 0 if used < 0.05 else 1


if __name__ == "__main__":
    sys.exit(main())
