"""The real door's start-up: a missing ZARN!AD.CFG recreated in the program directory, the
host files found through RA written as a host path or as a DOS path on a mapped drive, the
50-line mode, and the exit codes for host files that cannot be read."""

import os
import shutil
import socket
import subprocess
import sys
import unittest

import support

sys.path.insert(0, os.path.join(support.SOURCE, "demo"))
import host_files  # noqa: E402


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


class DoorStartupTest(unittest.TestCase):
    def setUp(self):
        self.root = support.scratch_dir(self, "start")
        self.work = os.path.join(self.root, "work")
        os.mkdir(self.work)

    def door_in(self, directory, with_config=True):
        """A copy of the door in directory (its program directory)."""
        os.makedirs(directory, exist_ok=True)
        target = os.path.join(directory, "zarnad")
        shutil.copy(support.program("zarnad"), target)
        if with_config:
            shutil.copy(os.path.join(support.SOURCE, "demo", "ZARN!AD.CFG"), directory)
        return target

    def run_local(self, program, env, height=25):
        """The door as a local session in tmux (the screen stays after the end)."""
        command = f"sh -c 'tmux set-option -w alternate-screen off; exec {program}'"
        tmux = support.Tmux(command, height=height, env=env, cwd=self.work)
        self.addCleanup(tmux.close)
        return tmux

    def screen_has(self, tmux, text):
        support.wait_until(lambda: text in tmux.capture(), what=f"{text!r} on the screen")

    def test_missing_configuration_is_recreated(self):
        write(os.path.join(self.work, "MODEM.RA"), host_files.modem_record(1))
        program = self.door_in(os.path.join(self.root, "prog"), with_config=False)
        tmux = self.run_local(program, {})
        self.screen_has(tmux, "Copper Line Hub")
        with open(os.path.join(self.root, "prog", "ZARN!AD.CFG"), "rb") as f:
            text = f.read()
        lines = text.split(b"\r\n")
        self.assertEqual(len(lines), 31)  # 30 lines, each ended by CR LF
        self.assertEqual(lines[-1], b"")
        self.assertEqual(lines[6], b"X = 57")
        self.assertEqual(lines[21], b"BBS = \xfe  ../\\KoBALT/\\..@C:\\BOX\\ADS\\KOBALT")
        screen = tmux.capture().split("\n")
        self.assertIn("  SCHACH-LiGA", screen[5][56:])  # X 57, Y 4: the second board on row 6
        tmux.send_keys("C-x")
        self.assertEqual(tmux.exit_code(), 0)

    def test_ra_as_a_host_path_and_fifty_lines(self):
        ra = os.path.join(self.root, "bbs", "ra")
        os.makedirs(ra)
        write(os.path.join(ra, "modem.ra"), host_files.modem_record(1))
        write(os.path.join(ra, "EXITINFO.BBS"), host_files.exitinfo_record(lines=50))
        program = self.door_in(os.path.join(self.root, "prog"))
        tmux = self.run_local(program, {"RA": ra}, height=50)
        self.screen_has(tmux, "Driftwood Archive")
        tmux.send_keys("Down")
        tmux.send_keys("C-x")
        self.assertEqual(tmux.exit_code(), 0)

    def test_ra_as_a_dos_path_on_drive_c(self):
        drive = os.path.join(self.root, "drive_c")
        os.makedirs(os.path.join(drive, "RA"))
        write(os.path.join(drive, "RA", "MODEM.RA"), host_files.modem_record(1))
        program = self.door_in(os.path.join(self.root, "prog"))
        tmux = self.run_local(program, {"RA": "C:\\ra", "ZARN_DRIVE_C": drive})
        self.screen_has(tmux, "Lantern Cove BBS")
        tmux.send_keys("C-x")
        self.assertEqual(tmux.exit_code(), 0)

    def run_headless(self, env, **streams):
        """The door with no local screen: its exit code and what it wrote to stderr."""
        program = self.door_in(os.path.join(self.root, "prog"))
        full = {k: v for k, v in os.environ.items() if k not in ("RA", "ZARN_COM1")}
        full.update(ZARN_LOCAL="none", ZARN_DRIVE_C=self.work, **env)
        streams.setdefault("stdin", subprocess.DEVNULL)
        streams.setdefault("stdout", subprocess.PIPE)
        streams.setdefault("stderr", subprocess.PIPE)
        done = subprocess.run([program], cwd=self.work, env=full, timeout=20,
                              start_new_session=True, **streams)
        return done.returncode, done.stderr

    def exit_code(self, env):
        return self.run_headless(env)[0]

    def test_exit_codes_of_unreadable_host_files(self):
        self.assertEqual(self.exit_code({}), 2)  # no MODEM.RA, no RA: \MODEM.RA is missing
        self.assertEqual(self.exit_code({"RA": os.path.join(self.root, "nope")}), 3)
        os.mkdir(os.path.join(self.work, "MODEM.RA"))
        self.assertEqual(self.exit_code({}), 5)
        os.rmdir(os.path.join(self.work, "MODEM.RA"))
        write(os.path.join(self.work, "MODEM.RA"), host_files.modem_record(1)[:1000])
        self.assertEqual(self.exit_code({}), 100)
        write(os.path.join(self.work, "MODEM.RA"), host_files.modem_record(1))
        write(os.path.join(self.work, "EXITINFO.BBS"), b"")
        self.assertEqual(self.exit_code({}), 100)

    def test_headless_start_up_errors_on_stderr(self):
        code, err = self.run_headless({})
        self.assertEqual(code, 2)
        self.assertEqual(err.decode(), "ENVIRONMENT VARIABLE RA NICHT GEFUNDEN!!!\n"
                                       "Runtime error 2: cannot open \\MODEM.RA\n")
        nope = os.path.join(self.root, "nope")
        code, err = self.run_headless({"RA": nope})
        self.assertEqual((code, err.decode()), (3, f"Runtime error 3: cannot open {nope}\\MODEM.RA\n"))

    def test_no_messages_when_stderr_is_the_callers_line(self):
        # A BBS that hands the caller's socket over as every standard handle, or as fd:N
        # beside a stderr on the same socket: the sysop's messages must not reach the caller.
        for name, env in (("stdio", {"ZARN_COM1": "stdio"}), ("fd", {"ZARN_COM1": "fd:FD"})):
            with self.subTest(name):
                door, caller = socket.socketpair()
                with door, caller:
                    env = {k: v.replace("FD", str(door.fileno())) for k, v in env.items()}
                    code, _ = self.run_headless(env, stdin=door, stdout=door, stderr=door,
                                                pass_fds=(door.fileno(),))
                    door.close()
                    caller.settimeout(5)
                    got = b""
                    while chunk := caller.recv(4096):
                        got += chunk
                self.assertEqual(code, 2)
                self.assertEqual(got, b"")


if __name__ == "__main__":
    unittest.main()
