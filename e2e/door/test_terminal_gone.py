"""The sysop's shell when something goes away, in a local session (no caller) started from a
wrapper, so that the door does not lead its terminal's session:
- the terminal hangs up while the shell has it (the tmux server goes, as when an ssh session
  drops). The hang-up's signal goes to the shell, not to the door; the door ends with exit
  code 5 within seconds all the same, and its swap file is gone.
- the door is killed with SIGKILL while the shell runs: its swap file (the door's memory)
  stays, and the next door started with the same TMP removes it."""

import os
import signal
import sys
import time
import unittest

import support

WITHIN = 5.0

# Runs the door as its child and writes its exit code; it outlives the terminal itself.
WRAPPER = """
import signal, subprocess, sys
signal.signal(signal.SIGHUP, signal.SIG_IGN)
door = subprocess.Popen([sys.argv[1]],
                        preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_DFL))
open(sys.argv[3], "w").write(str(door.pid) + "\\n")
code = door.wait()
open(sys.argv[2] + ".new", "w").write(str(code) + "\\n")
import os; os.rename(sys.argv[2] + ".new", sys.argv[2])
"""


def kill(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


class TerminalGoneTest(unittest.TestCase):
    def in_the_shell(self):
        """A door in tmux with the shell running; gives the tmux, the door's pid, TMP and
        the exit code file."""
        work = support.host_dir(self)
        root = support.scratch_dir(self, "gone")
        tmp = os.path.join(root, "tmp")
        os.mkdir(tmp)
        wrapper = os.path.join(root, "wrapper.py")
        with open(wrapper, "w") as f:
            f.write(WRAPPER)
        code_file, pid_file = os.path.join(root, "code"), os.path.join(root, "pid")
        zarnad = os.path.abspath(support.program("demo/zarnad"))
        tmux = support.Tmux(f"{sys.executable} {wrapper} {zarnad} {code_file} {pid_file}",
                            env={"COMSPEC": "/bin/sh", "TMP": tmp, "PS1": "shell$ "}, cwd=work)
        self.addCleanup(tmux.close)
        tmux.wait_row("Lantern Cove BBS", 7)
        tmux.send_keys("M-j")
        support.wait_until(lambda: "shell$" in tmux.capture(), what="the shell's prompt")
        self.assertEqual(len(os.listdir(tmp)), 1)  # the door is swapped out
        pid = int(support.wait_until(lambda: support.read_whole(pid_file), what="the door's pid"))
        self.addCleanup(kill, pid)  # a door that never ends is not left behind
        return tmux, pid, tmp, code_file, work

    def test_terminal_hangs_up_during_the_shell(self):
        tmux, pid, tmp, code_file, _ = self.in_the_shell()
        gone = time.monotonic()
        tmux.close()

        code = support.wait_until(lambda: support.read_whole(code_file), timeout=30,
                                  what="the door's end")
        took = time.monotonic() - gone
        print(f"the door ended {took:.2f} s after its terminal hung up")
        self.assertEqual(int(code), 5)
        self.assertLess(took, WITHIN)
        self.assertEqual(os.listdir(tmp), [])

    def test_killed_during_the_shell_the_next_door_removes_the_swap_file(self):
        tmux, pid, tmp, code_file, work = self.in_the_shell()
        kill(pid)
        support.wait_until(lambda: support.read_whole(code_file), what="the door's end")
        self.assertEqual(len(os.listdir(tmp)), 1, "the killed door's swap file")
        tmux.close()
        zarnad = os.path.abspath(support.program("demo/zarnad"))
        second = support.Tmux(zarnad, env={"TMP": tmp}, cwd=work)
        self.addCleanup(second.close)
        second.wait_row("Lantern Cove BBS", 7)
        self.assertEqual(os.listdir(tmp), [])
        second.send_keys("C-x")
        self.assertEqual(second.exit_code(), 0)


if __name__ == "__main__":
    unittest.main()
