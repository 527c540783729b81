"""A small BBS host for trying the installed package by hand (in a fresh Debian root, say):
it takes one caller of the real telnet client on port 2323, negotiates character mode as a
BBS does at login, writes the node's DOOR32.SYS and hands the raw telnet socket over to the
installed /opt/zarnad/zarnad-door32 with --telnet. The caller waits for the menu and leaves
with Ctrl-X; the script prints what it saw and the door's exit code (0), and exits non-zero
otherwise. Needs python3 and telnet; not one of the tests (ctest runs test_*.py only)."""

import os
import pty
import select
import socket
import subprocess
import sys
import time

listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 2323))
listener.listen(1)
client, tty = pty.fork()
if client == 0:
    os.execvp("telnet", ["telnet", "127.0.0.1", "2323"])
conn, _ = listener.accept()
conn.sendall(b"\xff\xfb\x01\xff\xfb\x03")  # WILL ECHO, WILL SUPPRESS-GO-AHEAD
os.makedirs("/tmp/node1", exist_ok=True)
with open("/tmp/node1/door32.sys", "w", newline="") as f:
    f.write("\r\n".join(["2", str(conn.fileno()), "38400", "Fresh BBS", "1", "Ann Example",
                         "Annie", "50", "60", "1", "1"]) + "\r\n")
door = subprocess.Popen(["/opt/zarnad/zarnad-door32", "--telnet", "/tmp/node1/door32.sys"],
                        cwd="/opt/zarnad", env={"ZARN_LOCAL": "none"}, pass_fds=[conn.fileno()])
conn.close()


def read_tty(seconds):
    ready, _, _ = select.select([tty], [], [], seconds)
    try:
        return os.read(tty, 65536) if ready else b""
    except OSError:
        return b""


seen = b""
deadline = time.monotonic() + 20
while b"Lantern Cove BBS" not in seen and time.monotonic() < deadline:
    seen += read_tty(1)
menu = b"Lantern Cove BBS" in seen
print("the caller saw the menu:", menu)
os.write(tty, b"\x18")
deadline = time.monotonic() + 20
while door.poll() is None and time.monotonic() < deadline:
    read_tty(0.5)
code = door.poll()
print("the door's exit code:", code)
if code is None:
    door.kill()
os.kill(client, 9)
sys.exit(0 if menu and code == 0 else 1)
