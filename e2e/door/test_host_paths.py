"""The host's paths as the host names them, in a local session in tmux: Alt-J with
COMSPEC=sh and a PATH of 4 KB whose only sh is in its last element runs the shell, and the
door's swap file lies in TMP, whose last name is long, while the shell runs; after exit the
door is back, with nothing left in TMP and nothing written in the door's directory."""

import os
import shutil
import unittest

import support

PATH_BYTES = 4096


class HostPathsTest(unittest.TestCase):
    def test_long_path_and_a_long_temporary_directory(self):
        work = support.host_dir(self)
        root = support.scratch_dir(self, "paths")
        tmp = os.path.join(root, "zarn-tmp-4k2j9x-for-the-swap")
        os.mkdir(tmp)
        shell_dir = os.path.join(root, "shell")
        os.mkdir(shell_dir)
        os.symlink("/bin/sh", os.path.join(shell_dir, "sh"))
        elements = []
        while len(":".join(elements)) < PATH_BYTES:
            elements.append(os.path.join(root, "none", str(len(elements))))
        path = ":".join(elements + [shell_dir])
        door_dir = os.path.join(root, "door")
        os.mkdir(door_dir)
        zarnad = os.path.join(door_dir, "zarnad")
        shutil.copy(support.program("demo/zarnad"), zarnad)
        shutil.copy(os.path.join(support.BUILD, "demo", "ZARN!AD.CFG"), door_dir)
        before = sorted(os.listdir(door_dir))

        tmux = support.Tmux(zarnad, env={"COMSPEC": "sh", "PATH": path, "TMP": tmp,
                                         "PS1": "shell$ "}, cwd=work)
        self.addCleanup(tmux.close)
        tmux.wait_row("Lantern Cove BBS", 7)
        tmux.send_keys("M-j")
        support.wait_until(lambda: "shell$" in tmux.capture(), what="the shell's prompt")
        self.assertEqual(len(os.listdir(tmp)), 1, "the swap file in TMP")
        tmux.send_keys("exit", "Enter")
        support.wait_until(lambda: not os.listdir(tmp), what="the swap file gone")
        tmux.wait_row("Lantern Cove BBS", 7)  # back from the shell: the menu drawn again
        tmux.send_keys("C-x")
        self.assertEqual(tmux.exit_code(), 0)
        self.assertEqual(sorted(os.listdir(door_dir)), before)


if __name__ == "__main__":
    unittest.main()
