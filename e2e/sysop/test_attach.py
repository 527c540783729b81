"""The sysop attached with zarnad-sysop (in tmux) to a door that runs without a terminal
(ZARN_LOCAL=socket:PATH) and serves a telnet caller: the menu, a chat with both sides
typing, detaching and attaching again, a second sysop and another user refused, the socket
removed when the door ends; and a program run on the attached terminal."""

import os
import pwd
import shutil
import signal
import stat
import subprocess
import sys
import unittest

import support

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "door"))
from test_menu import FIRST_ROW_BAR, SECOND_ROW_BAR  # noqa: E402
from test_shell import BACK, WAIT  # noqa: E402
from test_sysop_keys import CHAT_READY, CLOSED, ESC, caller_screen  # noqa: E402

TITLE = "Ctrl-] detaches (the door goes on)"


class AttachTest(unittest.TestCase):
    def setUp(self):
        # The refusals read back name the socket: its path keeps the length they wrap at.
        self.work = support.host_dir(self, attrib=4, prefix="attach")
        self.socket = os.path.join(self.work, "sysop.sock")

    def start(self, command, **env):
        """A program without a terminal (a session of its own, as a BBS host starts a door),
        serving its local screen on the socket."""
        proc = subprocess.Popen(command, cwd=self.work, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                start_new_session=True,
                                env=dict(os.environ, ZARN_LOCAL=f"socket:{self.socket}", **env))

        def stop():
            if proc.poll() is None:
                proc.kill()
            proc.wait(timeout=10)
            proc.stderr.close()
        self.addCleanup(stop)
        support.wait_until(lambda: os.path.exists(self.socket), what="the socket")
        return proc

    def start_door(self, **env):
        self.port = support.free_port()
        door = self.start([support.program("demo/zarnad")], ZARN_COM1=f"listen:{self.port}",
                          **env)
        support.wait_until(lambda: support.listening(self.port), what="the door listening")
        self.telnet = support.Telnet(self.port)
        self.addCleanup(self.telnet.close)
        self.telnet.expect(FIRST_ROW_BAR)
        return door

    def attach(self, prefix="", height=26):
        sysop = support.Tmux(f"{prefix}{support.program('zarnad-sysop')} {self.socket}",
                             height=height)
        self.addCleanup(sysop.close)
        return sysop

    @staticmethod
    def screen(sysop):
        return [line.rstrip() for line in sysop.capture().split("\n")[:26]]

    def wait_screen(self, sysop, text, row):
        support.wait_until(lambda: text in self.screen(sysop)[row - 1],
                           what=f"{text!r} on row {row} of the sysop's terminal")

    def alternate_screen(self, sysop):
        return sysop._tmux("display-message", "-p", "-t", "0", "#{alternate_on}").stdout.strip()

    def test_menu_chat_detach_and_attach_again(self):
        door = self.start_door()
        sysop = self.attach()
        self.wait_screen(sysop, "Lantern Cove BBS", 8)
        self.assertIn(TITLE, self.screen(sysop)[0])
        # Below its own first line, the door's screen as the caller sees it (the top row
        # can hold a line for the sysop alone, such as a missing title screen's).
        self.assertEqual(self.screen(sysop)[2:24], caller_screen(self.telnet.output)[1:23])

        second = self.attach()
        self.assertEqual(second.exit_code(), 1)
        self.assertIn("refused: another sysop is attached (one at a time)",
                      second.capture().replace("\n", ""))

        sysop.send_keys("C-]")
        self.assertEqual(sysop.exit_code(), 0)
        self.assertIn("zarnad-sysop: detached; the door goes on.", sysop.capture())
        self.assertEqual(self.alternate_screen(sysop), "0")
        self.assertIsNone(door.poll())
        self.telnet.send(ESC + b"[B")  # the door goes on for the caller
        self.telnet.expect(SECOND_ROW_BAR)

        again = self.attach()
        self.wait_screen(again, "Rust & Ember", 9)
        again.send_keys("M-c")
        self.telnet.expect(b"SysOp entering chat mode...")
        self.telnet.expect(CHAT_READY)
        self.wait_screen(again, "\u25a0SYSOP\u25a0", 2)
        self.wait_screen(again, "\u25a0Test Caller\u25a0", 13)
        again.send_keys("hello caller", literal=True)
        self.telnet.expect(b"hello caller")
        self.telnet.send(b"hi sysop")
        self.wait_screen(again, "hi sysop", 14)
        again.send_keys("Enter")
        again.send_keys("second line", literal=True)
        self.telnet.expect(b"second line")
        caller = caller_screen(self.telnet.output)
        self.assertEqual(caller[1:3], ["hello caller", "second line"])
        self.assertEqual(caller[12], "hi sysop")

        # ESC ends the chat and the door (exit code 5); the sysop's terminal keeps its last
        # screen, and the socket goes with the door.
        again.send_keys("Escape")
        self.telnet.expect(b"One moment...")
        self.assertEqual(door.wait(timeout=10), 5)
        self.assertEqual(again.exit_code(), 0)
        text = again.capture()
        self.assertIn("One moment...\nzarnad-sysop: the door has ended.", text)
        self.assertEqual(self.alternate_screen(again), "0")
        self.assertFalse(os.path.exists(self.socket))

    def test_a_short_terminal_is_told_and_goes_on(self):
        self.start_door()
        sysop = self.attach(height=25)
        self.wait_screen(sysop, "Lantern Cove BBS", 8)
        self.assertIn(TITLE + "   too short: 1 row cut off (needs 26)", self.screen(sysop)[0])
        sysop.send_keys("Down")  # the door still takes the sysop's keys
        self.telnet.expect(SECOND_ROW_BAR)
        sysop._tmux("resize-window", "-t", "0", "-y", "26")
        support.wait_until(lambda: "too short" not in self.screen(sysop)[0],
                           what="the note gone once the terminal is tall enough")
        self.assertIn(TITLE, self.screen(sysop)[0])

    def test_alt_h_hangs_up_from_the_attached_terminal(self):
        door = self.start_door()
        sysop = self.attach()
        self.wait_screen(sysop, "Lantern Cove BBS", 8)
        sysop.send_keys("M-h")
        self.telnet.expect(CLOSED)
        self.assertEqual(door.wait(timeout=10), 5)
        self.assertEqual(sysop.exit_code(), 0)
        self.assertIn("\u25a0 Carrier lost!\nzarnad-sysop: the door has ended.", sysop.capture())

    def test_another_user_is_refused(self):
        if os.geteuid() != 0:
            self.skipTest("running the attach as another user needs root")
        if not shutil.which("setpriv"):
            self.skipTest("setpriv (util-linux) is not installed")
        door = self.start([support.program("demo/zarnad")])  # a local session
        nobody = pwd.getpwnam("nobody")
        as_nobody = f"setpriv --reuid={nobody.pw_uid} --regid={nobody.pw_gid} --clear-groups "
        os.chmod(self.work, 0o755)
        self.assertEqual(stat.S_IMODE(os.lstat(self.socket).st_mode), 0o600)

        # As the door made it, the socket lets no other user connect at all...
        other = self.attach(as_nobody)
        self.assertEqual(other.exit_code(), 1)
        self.assertIn("Permission denied", other.capture().replace("\n", ""))
        # ...and with its mode opened, the door itself refuses the other user.
        os.chmod(self.socket, 0o666)
        other = self.attach(as_nobody)
        self.assertEqual(other.exit_code(), 1)
        self.assertIn("refused: only the door's own user may attach (the door runs as user 0, "
                      f"you are user {nobody.pw_uid})", other.capture().replace("\n", ""))

        mine = self.attach()
        self.wait_screen(mine, "Lantern Cove BBS", 8)
        mine.send_keys("C-x")
        self.assertEqual(door.wait(timeout=10), 0)
        self.assertEqual(mine.exit_code(), 0)
        self.assertFalse(os.path.exists(self.socket))

    def test_socket_removed_at_a_signal_and_taken_over_after_a_kill(self):
        door = self.start([support.program("demo/zarnad")])
        door.send_signal(signal.SIGTERM)
        door.wait(timeout=10)
        self.assertFalse(os.path.exists(self.socket))

        door = self.start([support.program("demo/zarnad")])
        door.kill()  # nothing runs at SIGKILL: the socket stays behind
        door.wait(timeout=10)
        self.assertTrue(os.path.exists(self.socket))
        door = self.start([support.program("demo/zarnad")])
        sysop = self.attach()
        self.wait_screen(sysop, "Lantern Cove BBS", 8)
        sysop.send_keys("C-x")
        self.assertEqual(door.wait(timeout=10), 0)
        self.assertEqual(door.stderr.read(), b"")  # taken over without a word
        self.assertFalse(os.path.exists(self.socket))

    def test_the_sysop_shell_runs_on_the_attached_terminal(self):
        tmp = os.path.join(self.work, "tmp")
        os.mkdir(tmp)
        door = self.start_door(COMSPEC="/bin/sh", TMP=tmp)
        sysop = self.attach()
        self.wait_screen(sysop, "Lantern Cove BBS", 8)
        sysop.send_keys("M-j")
        self.telnet.expect(WAIT)
        # The door is swapped out while the interpreter runs on the attached terminal, on its
        # main screen under the local screen's line.
        support.wait_until(lambda: len(os.listdir(tmp)) == 1, what="the swap file")
        support.wait_until(lambda: self.alternate_screen(sysop) == "0",
                           what="the terminal lent")
        self.wait_screen(sysop, "\u25a0 Shelling to DOS...", 1)
        self.assertEqual(self.screen(sysop)[1], "")
        # A terminal of the interpreter's own: Ctrl-C ends what it runs, /dev/tty is there.
        sysop.send_keys("sleep 60", "Enter")
        sysop.send_keys("C-c")
        sysop.send_keys("echo shelled >/dev/tty; exit", "Enter")
        self.telnet.expect(BACK)  # long before the sleep would have ended
        # Back on the door's screen, which shows the menu again.
        self.wait_screen(sysop, "Lantern Cove BBS", 8)
        self.assertEqual(self.alternate_screen(sysop), "1")
        self.assertEqual(os.listdir(tmp), [])
        # The interpreter's lines stay on the main screen, under the local screen's.
        main = [line.rstrip() for line in sysop.capture_other_screen().split("\n")]
        self.assertEqual(main[:2], [" \u25a0 Shelling to DOS...", ""])
        self.assertIn("shelled", main)
        self.assertNotIn("job control", "".join(main))
        # The caller goes on with the menu, and the sysop's keys still reach the door.
        self.telnet.send(ESC + b"[B")
        self.telnet.expect(SECOND_ROW_BAR)
        sysop.send_keys("M-h")
        self.telnet.expect(CLOSED)
        self.assertEqual(door.wait(timeout=10), 5)
        self.assertEqual(sysop.exit_code(), 0)

    def test_a_program_runs_on_the_attached_terminal(self):
        child = 'echo shelled; read line; echo "got $line"; exit 3'
        self.start([support.program("tools/lendterminal"), child])
        sysop = self.attach()
        self.wait_screen(sysop, "ready", 2)
        sysop.send_keys("M-j")
        # The terminal is the program's: in cooked mode on its main screen, its keys too.
        support.wait_until(lambda: "shelled" in sysop.capture(), what="the program's output")
        self.assertEqual(self.alternate_screen(sysop), "0")
        sysop.send_keys("hello", "Enter")
        self.wait_screen(sysop, "back 3", 3)  # and back: the door's screen again
        self.assertEqual(self.alternate_screen(sysop), "1")
        sysop.send_keys("C-]")
        self.assertEqual(sysop.exit_code(), 0)
        # Under the door's screen as it was when the terminal was lent.
        self.assertEqual(self.screen(sysop)[:5],
                         ["ready", "shelled", "hello", "got hello",
                          "zarnad-sysop: detached; the door goes on."])


if __name__ == "__main__":
    unittest.main()
