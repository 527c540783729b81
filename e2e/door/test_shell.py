"""The sysop's shell: Alt-J in the menu and inside the chat runs the command interpreter of
COMSPEC on the sysop's terminal in tmux while a telnet caller waits; the caller is told on
one row and told again on the same row when the sysop is back, and goes on. While the
interpreter runs the door is swapped to a file in the temporary directory, which is gone
afterwards, and the interpreter holds nothing but the sysop's terminal, also when the
caller's line is the door's standard input and output."""

import errno
import os
import shutil
import signal
import unittest

import support
from doorkit import DEMO, caller_cells, differing_cells, sysop_cells
from test_menu import FIRST_ROW_BAR, PARK, SECOND_ROW_BAR, vt_screen
from test_sysop_keys import CHAT_READY


ESC = b"\x1b"
WAIT = b"Sysop is shelled to DOS, please wait...\r\n"
BACK = b"Sysop has returned, thank you for waiting.\r\n"


class ShellTest(unittest.TestCase):
    def setUp(self):
        self.work = support.host_dir(self, attrib=4)  # ANSI
        shutil.copy(os.path.join(DEMO, "ZARN!AD.ANS"), self.work)  # the title, on both screens
        self.tmp = os.path.join(self.work, "tmp")
        os.mkdir(self.tmp)

    def start_door(self, env, command=None):
        zarnad = support.program("demo/zarnad")
        self.door = support.Tmux(command or zarnad, env={"TMP": self.tmp, **env}, cwd=self.work)
        self.addCleanup(self.door.close)

    def start_with_telnet(self, env, command=None):
        port = support.free_port()
        self.start_door({"ZARN_COM1": f"listen:{port}", **env}, command)
        support.wait_until(lambda: support.listening(port), what="the door listening")
        self.telnet = support.Telnet(port)
        self.addCleanup(self.telnet.close)
        self.telnet.expect(FIRST_ROW_BAR)
        self.telnet.expect(PARK)
        self.door.wait_row("Lantern Cove BBS", 7)

    def swap_files(self):
        return os.listdir(self.tmp)

    def in_the_shell(self):
        """Waits until the interpreter runs: the door's memory is in the swap file."""
        support.wait_until(lambda: len(self.swap_files()) == 1, what="the swap file")
        support.wait_until(lambda: "Lantern Cove" not in self.door.capture() and
                           "SYSOP" not in self.door.capture(), what="the interpreter's screen")

    def interpreter_pid(self):
        """The interpreter's pid, which it tells; it must be the door's child."""
        pid_file = os.path.join(self.work, "pid.txt")
        self.door.send_keys("echo $$ > pid.txt", "Enter")

        def told():
            try:
                with open(pid_file) as f:
                    text = f.read()
                return text if text.endswith("\n") else None
            except FileNotFoundError:
                return None
        pid = int(support.wait_until(told, what="the interpreter's pid"))
        os.unlink(pid_file)
        door = self.parent_of(pid)
        self.assertEqual(self.parent_of(door), self.door.pane_pid())
        with open(f"/proc/{door}/comm") as f:
            self.assertEqual(f.read().strip(), "zarnad")
        return pid

    def assert_only_the_sysops_terminal(self, pid):
        fds = os.listdir(f"/proc/{pid}/fd")
        self.assertTrue({"0", "1", "2"} <= set(fds), fds)
        links = {os.readlink(f"/proc/{pid}/fd/{n}") for n in fds}
        self.assertTrue(links <= {"/dev/tty", self.door.pane_tty()}, links)

    @staticmethod
    def parent_of(pid):
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])

    def caller_row(self, row):
        return vt_screen(self.telnet.output)[row - 1].rstrip()

    def back_in_the_menu(self):
        """After the return message the menu is drawn again on both screens, the bar kept;
        a move of the bar then leaves the caller's screen cell for cell the sysop's."""
        self.telnet.expect(FIRST_ROW_BAR)
        self.telnet.expect(PARK)
        self.door.wait_row("Lantern Cove BBS", 7)
        self.telnet.send(ESC + b"[B")
        self.telnet.expect(SECOND_ROW_BAR)
        self.telnet.expect(PARK)

        differ = []

        def agree():
            differ[:] = differing_cells(sysop_cells(self.door), caller_cells(self.telnet.output))
            return not differ
        try:
            support.wait_until(agree, what="the caller's screen equal to the sysop's")
        except TimeoutError:
            self.fail(f"row, column, sysop's cell, caller's cell: {differ[:5]}")

    def test_from_the_menu_and_from_the_chat(self):
        self.start_with_telnet({"COMSPEC": "/bin/sh"})
        self.door.send_keys("M-j")
        self.telnet.expect(WAIT)
        self.in_the_shell()
        # It starts under the local screen's line, on the terminal's main screen.
        self.assertEqual(self.door.rows()[:2], [" \u25a0 Shelling to DOS...", ""])
        # The interpreter holds the sysop's terminal only: nothing of the caller's socket.
        self.assert_only_the_sysops_terminal(self.interpreter_pid())
        self.door.send_keys("echo shelled; exit", "Enter")
        self.telnet.expect(BACK)
        self.assertEqual(self.swap_files(), [])
        self.assertIn("shelled", self.door.capture_other_screen())
        self.back_in_the_menu()

        self.door.send_keys("M-c")
        self.telnet.expect(CHAT_READY)
        self.door.wait_row("\u25a0SYSOP\u25a0", 1)
        self.telnet.send(b"hi sysop")
        self.door.wait_row("hi sysop", 13)
        self.door.send_keys("hello caller", literal=True)
        self.telnet.expect(b"hello caller")
        self.door.send_keys("M-j")
        self.telnet.expect(WAIT)
        self.in_the_shell()
        self.door.send_keys("echo shelled; exit", "Enter")
        self.telnet.expect(BACK)
        self.assertEqual(self.swap_files(), [])
        # On the caller's screen the messages took the row below the sysop's line.
        self.assertEqual(self.caller_row(2), "hello caller")
        self.assertEqual(self.caller_row(3), "Sysop has returned, thank you for waiting.")
        self.assertEqual(self.caller_row(13), "hi sysop")
        # The sysop's screen is the chat again; both sides go on.
        self.door.wait_row("\u25a0SYSOP\u25a0", 1)
        self.door.wait_row("hello caller", 2)
        self.door.wait_row("\u25a0Test Caller\u25a0", 12)
        self.door.wait_row("hi sysop", 13)
        self.door.send_keys(" again", literal=True)
        self.telnet.expect(b" again")
        self.door.wait_row("hello caller again", 2)
        self.telnet.send(b"!")
        self.door.wait_row("hi sysop!", 13)
        self.door.send_keys("Escape")
        self.telnet.expect(b"One moment...")
        self.assertEqual(self.door.exit_code(), 5)

    def test_another_node_starting_during_the_shell_leaves_its_swap_file(self):
        """A second door with the same temporary directory starts (and sweeps it for the swap
        files of killed runs) while the first one's sysop is in the shell."""
        self.start_with_telnet({"COMSPEC": "/bin/sh"})
        self.door.send_keys("M-j")
        self.telnet.expect(WAIT)
        self.in_the_shell()
        port = support.free_port()
        other = support.Tmux(support.program("demo/zarnad"),
                             env={"TMP": self.tmp, "ZARN_COM1": f"listen:{port}"}, cwd=self.work)
        self.addCleanup(other.close)
        support.wait_until(lambda: support.listening(port), what="the second door listening")
        other.send_keys("Escape")  # a local session: its start-up goes on, sweep and all
        other.wait_row("Lantern Cove BBS", 7)
        self.assertEqual(len(self.swap_files()), 1)
        self.door.send_keys("exit", "Enter")
        self.telnet.expect(BACK)
        self.back_in_the_menu()
        self.assertEqual(self.swap_files(), [])

    def test_without_comspec_the_door_goes_on(self):
        self.start_with_telnet({}, command=f"env -u COMSPEC {support.program('demo/zarnad')}")
        self.door.send_keys("M-j")
        self.telnet.expect(WAIT)
        self.telnet.expect(BACK)
        self.assertEqual(self.swap_files(), [])
        self.back_in_the_menu()
        self.telnet.send(b"\x18")
        self.assertEqual(self.door.exit_code(), 0)

    def test_a_callers_line_on_standard_output_never_reaches_the_interpreter(self):
        # The caller's line is descriptor 3 in and the door's standard output out (two
        # pipes); the sysop's terminal is the tmux pane.
        to_door = os.path.join(self.work, "to-door")
        from_door = os.path.join(self.work, "from-door")
        os.mkfifo(to_door)
        os.mkfifo(from_door)
        reader = os.open(from_door, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        zarnad = support.program("demo/zarnad")
        self.start_door({"ZARN_COM1": "fd:3,1", "COMSPEC": "sh", "PATH": "/usr/bin:/bin"},
                        command=f"sh -c 'exec {zarnad} 3<to-door >from-door'")
        writer = support.wait_until(lambda: self.open_writer(to_door), what="the door's input")
        self.addCleanup(os.close, writer)
        got = bytearray()

        def caller_got(wanted):
            def more():
                try:
                    got.extend(os.read(reader, 65536))
                except BlockingIOError:
                    pass
                return wanted in got
            support.wait_until(more, what=f"{wanted!r} on the caller's line")

        caller_got(FIRST_ROW_BAR)
        self.door.wait_row("Lantern Cove BBS", 7)
        self.door.send_keys("M-j")
        caller_got(WAIT)
        self.in_the_shell()
        pid = self.interpreter_pid()
        self.assert_only_the_sysops_terminal(pid)
        # An interpreter that ends without giving the terminal back (killed): the door has
        # its terminal and its keys again all the same.
        os.kill(pid, signal.SIGKILL)
        caller_got(BACK)
        self.assertEqual(self.swap_files(), [])
        caller_got(BACK + ESC + b"[0;30m" + ESC + b"[2J")  # the menu drawn again
        self.door.wait_row("Lantern Cove BBS", 7)
        self.door.send_keys("Down")
        caller_got(SECOND_ROW_BAR)
        self.door.send_keys("C-x")
        self.assertEqual(self.door.exit_code(), 0)

    @staticmethod
    def open_writer(path):
        try:
            return os.open(path, os.O_WRONLY | os.O_NONBLOCK)
        except OSError as e:
            if e.errno == errno.ENXIO:  # the door has not opened it yet
                return None
            raise


if __name__ == "__main__":
    unittest.main()
