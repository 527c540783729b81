"""Helpers of the door's end-to-end tests: a node directory with the host's files and the
demo boards' screens, the demo door in a private tmux server (the sysop's screen) waiting
for a telnet caller, the door with no local screen, callers who lose the line in the ways
a real line is lost, and both screens read back cell by cell with their colours."""

import os
import re
import shutil
import socket
import struct
import subprocess
import time

import support


ESC = b"\x1b"
PARK = ESC + b"[25;1H"
DEMO = os.path.join(support.SOURCE, "demo")
IAC, DO, DONT = 255, 253, 254
ECHO = 1
# A request for every telnet option.
OPTION_STORM = b"".join(bytes([IAC, DO, option]) for option in range(256))
# Requests that change the state each time, so each is answered.
ECHO_FLIP = bytes([IAC, DO, ECHO, IAC, DONT, ECHO]) * 256


def node_dir(test, lines=25):
    """The directory the door runs in: MODEM.RA, EXITINFO.BBS, the title and the adverts."""
    work = support.host_dir(test, lines=lines)
    shutil.copy(os.path.join(DEMO, "ZARN!AD.ANS"), work)
    shutil.copytree(os.path.join(DEMO, "ADS"), os.path.join(work, "ADS"))
    return work


def start_door(test, work):
    """The demo door (beside its ZARN!AD.CFG) in tmux, listening for one caller; gives the
    tmux session and the port."""
    zarnad = os.path.abspath(support.program("demo/zarnad"))
    port = support.free_port()
    # With tmux's alternate screen off, what the door showed last stays visible after it
    # has ended and given the terminal back.
    command = f"sh -c 'tmux set-option -w alternate-screen off; exec {zarnad}'"
    door = support.Tmux(command, env={"ZARN_COM1": f"listen:{port}"}, cwd=work)
    test.addCleanup(door.close)
    support.wait_until(lambda: support.listening(port), what="the door listening")
    return door, port


def door_with_caller(test):
    """A node directory, the door in tmux on it and a telnet caller connected, who has read
    nothing yet; gives the directory, the tmux session, the port and the caller."""
    work = node_dir(test)
    door, port = start_door(test, work)
    telnet = support.Telnet(port)
    test.addCleanup(telnet.close)
    return work, door, port, telnet


def headless_door(work, port, zarnad=None, stderr=subprocess.DEVNULL):
    """The demo door (or the zarnad given) with no local screen, started in work to listen
    for one caller on port; gives the process, which may not be listening yet."""
    env = dict(os.environ, ZARN_COM1=f"listen:{port}", ZARN_LOCAL="none")
    return subprocess.Popen([zarnad or support.program("demo/zarnad")], cwd=work, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=stderr, start_new_session=True)


def send_for(sock, data, seconds, timeout=0.1):
    """Sends data again and again for the seconds given, never reading; a send the door
    holds back gives up after timeout and is tried again."""
    sock.settimeout(timeout)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            sock.send(data)
        except socket.timeout:
            pass  # held back: the door takes no more for now


def reset(sock):
    """Closes the connection with a reset rather than a goodbye."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def caller_cells(data, rows=25):
    """The caller's screen as libvterm reads the bytes: rows of (glyph, fg, bg), colours as
    ANSI numbers, bold dark colours as bright ones."""
    out = subprocess.run([support.program("tools/vtrender"), "--rows", str(rows), "--attrs"],
                         input=data, capture_output=True, check=True).stdout.decode("utf-8")
    lines = out.split("\n")
    text, attrs = lines[:rows], lines[rows:2 * rows]
    return [[(ch, int(a[2 * i], 16), int(a[2 * i + 1], 16)) for i, ch in enumerate(t)]
            for t, a in zip(text, attrs)]


SGR = re.compile(r"\x1b\[([0-9;]*)m")


def sysop_cells(door, rows=25, columns=80):
    """The sysop's screen from tmux, in the same form as caller_cells."""
    screen = []
    fg, bg = 7, 0  # tmux carries the colours over from one line to the next
    for line in door.capture(escapes=True).split("\n")[:rows]:
        cells, pos = [], 0
        for m in SGR.finditer(line):
            cells += [(ch, fg, bg) for ch in line[pos:m.start()]]
            pos = m.end()
            for c in [int(c) for c in m.group(1).split(";") if c] or [0]:
                if c == 0:
                    fg, bg = 7, 0
                elif 30 <= c <= 37:
                    fg = c - 30
                elif 90 <= c <= 97:
                    fg = c - 90 + 8
                elif c == 39:
                    fg = 7
                elif 40 <= c <= 47:
                    bg = c - 40
                elif 100 <= c <= 107:
                    bg = c - 100 + 8
                elif c == 49:
                    bg = 0
        cells += [(ch, fg, bg) for ch in line[pos:]]
        cells += [(" ", 7, 0)] * (columns - len(cells))
        screen.append(cells[:columns])
    return screen


def same_cells(a, b):
    """Glyph and background everywhere, foreground where a glyph shows."""
    return a[0] == b[0] and a[2] == b[2] and (a[0] == " " or a[1] == b[1])


def looks_same(a, b):
    """As same_cells; a full block shows no background (the light bar's fill)."""
    return same_cells(a, b) or (a[0] == b[0] == "\u2588" and a[1] == b[1])


def differing_cells(a, b, same=looks_same):
    """(row, column, cell of a, cell of b) wherever two screens do not look the same."""
    return [(r + 1, c + 1, x, y) for r, (ra, rb) in enumerate(zip(a, b))
            for c, (x, y) in enumerate(zip(ra, rb)) if not same(x, y)]


def hang_up(test, telnet, door, within):
    """The caller hangs up: the door ends with exit code 5 within the seconds given and
    leaves its message on the sysop's screen."""
    hung_up = time.monotonic()
    telnet.kill()
    test.assertEqual(door.exit_code(timeout=5), 5)
    test.assertLess(time.monotonic() - hung_up, within)
    test.assertIn("\u25a0 Carrier lost!", door.capture())
