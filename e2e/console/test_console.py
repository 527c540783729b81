"""The local screen in a real terminal (tmux): every CP437 glyph in its PC colours, the keys
of the terminal as PC codes, and the terminal put back on every way out. Through the
consolepattern tool."""

import os
import re
import shlex
import signal
import subprocess
import tempfile
import time
import unittest

import support

VGA = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170),
       (170, 85, 0), (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85),
       (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255)]
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]


LOW = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def expected_glyph(code):
    if code < 32:
        return LOW[code]
    if code == 127:
        return "⌂"
    if code == 255:
        return "\u00a0"
    return bytes([code]).decode("cp437")


def parse_cells(line):
    """One captured line (with -e) as a list of (char, fg, bg, blink); colours are PC
    numbers, ('rgb', r, g, b) for colours tmux kept as 24-bit, or None for the default."""
    cells = []
    fg = bg = None
    blink = False
    i = 0
    while i < len(line):
        m = re.match(r"\x1b\[([0-9;]*)m", line[i:])
        if m:
            codes = [int(c) if c else 0 for c in m.group(1).split(";")]
            k = 0
            while k < len(codes):
                c = codes[k]
                if c == 0:
                    fg = bg = None
                    blink = False
                elif c == 5:
                    blink = True
                elif c == 25:
                    blink = False
                elif 30 <= c <= 37:
                    fg = ANSI_TO_PC[c - 30]
                elif 90 <= c <= 97:
                    fg = ANSI_TO_PC[c - 90] + 8
                elif 40 <= c <= 47:
                    bg = ANSI_TO_PC[c - 40]
                elif c == 39:
                    fg = None
                elif c == 49:
                    bg = None
                elif c in (38, 48) and codes[k + 1] == 2:
                    value = ("rgb", *codes[k + 2:k + 5])
                    if c == 38:
                        fg = value
                    else:
                        bg = value
                    k += 4
                elif c in (38, 48) and codes[k + 1] == 5:
                    n = codes[k + 2]
                    value = ANSI_TO_PC[n % 8] + (8 if n >= 8 else 0) if n < 16 else ("256", n)
                    if c == 38:
                        fg = value
                    else:
                        bg = value
                    k += 2
                k += 1
            i += m.end()
            continue
        cells.append((line[i], fg, bg, blink))
        i += 1
    return cells


class Pattern:
    """consolepattern in tmux, behind a wrapper that records its exit code and then shows
    whether the terminal is in cooked mode (stty) and echoes typed text (read)."""

    def __init__(self, env=None, args=""):
        self.dir = tempfile.mkdtemp(prefix="zarn-console-")
        self.path = lambda name: os.path.join(self.dir, name)
        tool = support.program("tools/consolepattern")
        script = self.path("run.sh")
        with open(script, "w") as f:
            f.write(f"""ulimit -c 0
{shlex.quote(tool)} --keys {self.path('keys')} --ready {self.path('ready')} {args}
echo $? > {self.path('rc')}
stty -a > {self.path('stty')}
read line
echo "$line" > {self.path('read')}
""")
        settings = {"LANG": "C.UTF-8", "TERM": "tmux-256color"}
        settings.update(env or {})
        self.tmux = support.Tmux(f"sh {shlex.quote(script)}", env=settings, cwd=self.dir)

    def read(self, name):
        try:
            with open(self.path(name)) as f:
                return f.read()
        except FileNotFoundError:
            return None

    def wait_ready(self):
        return int(support.wait_until(lambda: self.read("ready"), what="pattern drawn"))

    def wait_rc(self):
        return int(support.wait_until(lambda: self.read("rc"), what="tool exit").strip())

    def keys(self):
        return [int(k) for k in (self.read("keys") or "").split()]

    def pane_flag(self, name):
        return self.tmux._tmux("display-message", "-p", "-t", "0", "#{%s}" % name).stdout.strip()

    def close(self):
        self.tmux.close()
        support.remove_tree(self.dir)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class ConsoleTest(unittest.TestCase):
    def check_pattern(self, p, truecolor):
        support.wait_until(lambda: "CP437 pattern" in p.tmux.capture(), what="screen shown")
        self.assertEqual(p.pane_flag("alternate_on"), "1")
        text = p.tmux.capture().split("\n")
        coloured = p.tmux.capture(escapes=True).split("\n")
        for row in range(4):
            want = "".join(expected_glyph(row * 64 + i) for i in range(64))
            got = text[1 + row][8:72]
            self.assertEqual(got, want, f"glyph row {row}")
            cells = parse_cells(coloured[1 + row])
            for i in range(64):
                code = row * 64 + i
                _, fg, bg, blink = cells[8 + i]
                want_fg, want_bg = code % 16, (code // 16) % 8
                if truecolor:
                    want_fg, want_bg = ("rgb", *VGA[want_fg]), ("rgb", *VGA[want_bg])
                self.assertEqual((fg, bg, blink), (want_fg, want_bg, 128 <= code < 144),
                                 f"colours of code {code}")
        self.assertEqual(p.pane_flag("cursor_flag"), "0")  # the tool hides it

    def check_restored(self, p):
        self.assertEqual(p.pane_flag("alternate_on"), "0")
        self.assertEqual(p.pane_flag("cursor_flag"), "1")
        stty = support.wait_until(lambda: p.read("stty"), what="stty")
        flags = stty.split()
        for flag in ("icanon", "echo", "isig", "icrnl", "opost"):
            self.assertIn(flag, flags)
        p.tmux.send_keys("typed back", literal=True)
        p.tmux.send_keys("Enter")
        support.wait_until(lambda: p.read("read"), what="read line")
        self.assertEqual(p.read("read").strip(), "typed back")
        self.assertIn("typed back", p.tmux.capture())

    def test_glyphs_and_colours(self):
        for truecolor in (False, True):
            with self.subTest(truecolor=truecolor):
                env = {"COLORTERM": "truecolor"} if truecolor else {"COLORTERM": ""}
                with Pattern(env) as p:
                    p.wait_ready()
                    self.check_pattern(p, truecolor)

    def test_redrawn_after_the_terminal_is_resized(self):
        with Pattern({"COLORTERM": ""}) as p:
            p.wait_ready()
            self.check_pattern(p, False)
            p.tmux._tmux("resize-window", "-t", "0", "-x", "50", "-y", "10")
            support.wait_until(lambda: p.tmux.capture().split("\n")[1].startswith(" " * 8 + " ☺"),
                               what="cut screen")
            p.tmux._tmux("resize-window", "-t", "0", "-x", "80", "-y", "25")
            time.sleep(0.3)
            self.check_pattern(p, False)

    def test_every_way_out_gives_the_terminal_back(self):
        ways = [("return", "q", 0), ("Terminate", "t", 3), ("exit", "e", 4),
                ("SIGTERM", signal.SIGTERM, 128 + 15), ("SIGINT", signal.SIGINT, 128 + 2),
                ("SIGHUP", signal.SIGHUP, 128 + 1), ("SIGQUIT", signal.SIGQUIT, 128 + 3)]
        for name, how, rc in ways:
            with self.subTest(name), Pattern() as p:
                pid = p.wait_ready()
                support.wait_until(lambda: "CP437" in p.tmux.capture(), what="screen shown")
                if isinstance(how, str):
                    p.tmux.send_keys(how, literal=True)
                else:
                    os.kill(pid, how)
                self.assertEqual(p.wait_rc(), rc)
                self.check_restored(p)

    def test_continue_after_stop_takes_the_terminal_again(self):
        with Pattern() as p:
            pid = p.wait_ready()
            support.wait_until(lambda: "CP437" in p.tmux.capture(), what="screen shown")
            os.kill(pid, signal.SIGSTOP)
            # what a shell does to a stopped job's terminal
            subprocess.run(["stty", "-F", p.pane_flag("pane_tty"), "sane"], check=True)
            os.kill(pid, signal.SIGCONT)
            p.tmux.send_keys("Up")
            support.wait_until(lambda: p.keys() == [0, 72], what="raw keys again")
            p.tmux.send_keys("q", literal=True)
            self.assertEqual(p.wait_rc(), 0)
            self.check_restored(p)

    def test_keys_reach_readkey_as_pc_codes(self):
        with Pattern() as p:
            p.wait_ready()
            support.wait_until(lambda: "CP437" in p.tmux.capture(), what="screen shown")
            sent = [("Up", [0, 72]), ("Down", [0, 80]), ("Left", [0, 75]), ("Right", [0, 77]),
                    ("Home", [0, 71]), ("End", [0, 79]), ("IC", [0, 82]), ("DC", [0, 83]),
                    ("PPage", [0, 73]), ("NPage", [0, 81]), ("F1", [0, 59]), ("F5", [0, 63]),
                    ("F10", [0, 68]), ("M-c", [0, 46]), ("M-h", [0, 35]), ("M-j", [0, 36]),
                    ("Escape", [27]), ("a", [97]), ("BSpace", [8]), ("Enter", [13]),
                    ("C-x", [24])]
            want = []
            for key, codes in sent:
                p.tmux.send_keys(key)
                want += codes
                # a lone ESC needs its short wait before the next key
                time.sleep(0.15 if key == "Escape" else 0.02)
                support.wait_until(lambda: p.keys() == want, timeout=5, what=f"codes of {key}")
            self.assertEqual(p.keys(), want)

    def test_no_local_screen(self):
        cases = [("ZARN_LOCAL=none", {"ZARN_LOCAL": "none"}),
                 ("caller on stdio of this terminal", {"ZARN_COM1": "stdio"}),
                 ("telnet:stdio on another port", {"ZARN_COM3": "telnet:stdio"})]
        for name, env in cases:
            with self.subTest(name), Pattern(env) as p:
                pid = p.wait_ready()
                time.sleep(0.3)
                self.assertEqual(p.pane_flag("alternate_on"), "0")
                self.assertNotIn("CP437", p.tmux.capture())
                p.tmux.send_keys("q", literal=True)  # no local keys: not read
                time.sleep(0.3)
                self.assertEqual(p.keys(), [])
                os.kill(pid, signal.SIGTERM)
                self.assertEqual(p.wait_rc(), 128 + 15)

    def test_plain_lines_when_output_is_not_a_terminal(self):
        # Without a controlling terminal there is no local screen either.
        out = subprocess.run([support.program("tools/consolepattern"), "--plain"],
                             capture_output=True, timeout=10, start_new_session=True)
        self.assertEqual(out.returncode, 0)
        self.assertEqual(out.stdout.decode("utf-8"), "Adlib-card...found!\n☺▼⌂█╔ done\n")


if __name__ == "__main__":
    unittest.main()
