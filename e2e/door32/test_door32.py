"""zarnad-door32 with the real door: the caller handed over as an inherited socket, on
standard input and output through a pseudo terminal, and through a connect-back port of a
listening test host (named in the environment, or on the command line with a DOOR.SYS or a
DORINFO1.DEF); the node directory it makes and removes; and drop files and command lines
that start nothing."""

import glob
import os
import select
import shutil
import socket
import struct
import subprocess
import time
import unittest

import support

ESC = b"\x1b"
FIRST_ROW_BAR = ESC + b"[1;37;44m" + ESC + b"[7;50H  Lantern Cove BBS"
PARK = ESC + b"[24;1H"  # the cursor parked on the last of the caller's 24 lines


def drop_file(comm_type=2, handle=0, baud=38400, name="Ann Example", alias="Annie",
              emulation=1, node=3, end="\r\n"):
    lines = [comm_type, handle, baud, "Test BBS 1.0", 17, name, alias, 50, 60, emulation, node]
    return end.join(str(v) for v in lines) + end


def door_sys(port="COM1:", name="Ann Example", alias="Annie", graphics="GR", lines=43, node=2,
             count=52):
    values = ["x"] * count
    values[0], values[1], values[3], values[9], values[19], values[20] = (
        port, "19200", str(node), name, graphics, str(lines))
    if count >= 36:
        values[35] = alias
    return "\r\n".join(values) + "\r\n"


def dorinfo(port="COM1", first="ANN", last="EXAMPLE", graphics=1):
    return "\r\n".join(["Test BBS", "Sam", "Sysop", port, "38400 BAUD,N,8,1", "0", first, last,
                         "Here", str(graphics), "50", "60", "-1"]) + "\r\n"


def field(record, offset):
    return record[offset + 1:offset + 1 + record[offset]].decode("cp437")


class Door32Test(unittest.TestCase):
    def setUp(self):
        self.root = support.scratch_dir(self, "door32")
        # The door's directory: both programs and the demo configuration.
        self.door_dir = os.path.join(self.root, "door")
        os.mkdir(self.door_dir)
        for name in ("zarnad", "zarnad-door32"):
            shutil.copy(support.program(name), self.door_dir)
        shutil.copy(os.path.join(support.SOURCE, "demo", "ZARN!AD.CFG"), self.door_dir)
        self.tmp = os.path.join(self.root, "tmp")  # where node directories are made
        os.mkdir(self.tmp)
        self.drop = os.path.join(self.root, "node3", "DOOR32.SYS")
        os.mkdir(os.path.dirname(self.drop))

    def write_drop(self, text, name="DOOR32.SYS"):
        self.drop = os.path.join(os.path.dirname(self.drop), name)
        with open(self.drop, "w", newline="") as f:
            f.write(text)

    def env(self, **extra):
        env = dict(os.environ, TMPDIR=self.tmp, ZARN_LOCAL="none")
        for name in ("ZARN_COM1", "ZARN_TELNET", "ZARN_SERIAL", "ZARN_CHARSET", "RA"):
            env.pop(name, None)
        env.update(extra)
        return env

    def start(self, pass_fds=(), args=(), env=None, **extra):
        proc = subprocess.Popen([os.path.join(self.door_dir, "zarnad-door32"), *args, self.drop],
                                cwd=self.door_dir, env=env or self.env(**extra), pass_fds=pass_fds,
                                stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                start_new_session=True)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        self.addCleanup(proc.stderr.close)
        return proc

    def node_dirs(self):
        return glob.glob(os.path.join(self.tmp, "*"))

    def node_files(self, node_number=3):
        """The records of the one node directory while the door runs."""
        node = support.wait_until(lambda: self.node_dirs(), what="the node directory")
        self.assertEqual(len(node), 1)
        self.assertTrue(os.path.basename(node[0]).startswith(f"zarnad-node{node_number}-"))
        self.assertEqual(os.stat(node[0]).st_mode & 0o777, 0o700)
        with open(os.path.join(node[0], "EXITINFO.BBS"), "rb") as f:
            exitinfo = f.read()
        with open(os.path.join(node[0], "MODEM.RA"), "rb") as f:
            modem = f.read()
        return exitinfo, modem

    def read_until(self, sock, wanted, timeout=10):
        got = b""
        deadline = time.monotonic() + timeout
        while wanted not in got:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([sock], [], [], max(0, left))
            if not ready:
                raise AssertionError(f"the caller never got {wanted!r}: {got[-200:]!r}")
            data = sock.recv(65536)
            if not data:
                raise AssertionError(f"line closed before {wanted!r}: {got[-200:]!r}")
            got += data
        return got

    def run_with_caller(self):
        """The adapter started on a socket of its caller's, once the menu is there."""
        door_end, caller = socket.socketpair()
        self.addCleanup(caller.close)
        self.write_drop(drop_file(handle=door_end.fileno()))
        proc = self.start(pass_fds=[door_end.fileno()])
        door_end.close()
        self.read_until(caller, PARK)
        return proc, caller

    def test_inherited_socket_sees_the_menu_and_leaves_with_ctrl_x(self):
        door_end, caller = socket.socketpair()
        self.addCleanup(caller.close)
        self.write_drop(drop_file(handle=door_end.fileno(), baud=115200, end="\n"))
        proc = self.start(pass_fds=[door_end.fileno()])
        door_end.close()
        menu = self.read_until(caller, PARK)
        self.assertIn(FIRST_ROW_BAR + ESC + b"[0;34m" + b"\xdb" * 6, menu)  # CP437 as it is
        exitinfo, modem = self.node_files()
        self.assertEqual(len(exitinfo), 2363)
        self.assertEqual(field(exitinfo, 241), "Ann Example")
        self.assertEqual(field(exitinfo, 507), "Annie")
        self.assertEqual(struct.unpack_from("<H", exitinfo, 0)[0], 65535)  # 115200 capped
        self.assertEqual(struct.unpack_from("<H", exitinfo, 723)[0], 24)  # a socket: unknown
        self.assertEqual(exitinfo[675], 4)  # ANSI
        self.assertEqual(modem, b"\x01" + bytes(1158))
        caller.sendall(b"\x18")
        self.assertEqual(proc.wait(timeout=10), 0)
        self.assertEqual(self.node_dirs(), [])
        self.assertEqual(proc.stderr.read(), b"")

    def test_the_doors_exit_code_is_the_adapters(self):
        proc, caller = self.run_with_caller()
        caller.close()  # the caller hangs up: carrier lost
        self.assertEqual(proc.wait(timeout=10), 5)
        self.assertEqual(self.node_dirs(), [])

    def test_host_ending_the_adapter_ends_the_door_and_cleans_up(self):
        proc, caller = self.run_with_caller()
        proc.terminate()  # SIGTERM to the adapter alone, as a host ends a door
        self.assertEqual(proc.wait(timeout=10), 128 + 15)
        self.assertEqual(self.node_dirs(), [])
        caller.settimeout(5)
        while caller.recv(4096):  # what the door sent before it ended, then its end
            pass

    def test_stdio_on_a_pseudo_terminal_sees_the_menu(self):
        # Comm type 0: the caller is standard input and output, here tmux's pseudo terminal
        # of 30 rows, which also gives the screen length. The terminal decodes UTF-8 and
        # says so when asked.
        self.write_drop(drop_file(comm_type=0, handle=0))
        adapter = os.path.join(self.door_dir, "zarnad-door32")
        env = {"TMPDIR": self.tmp, "ZARN_CHARSET": "auto"}
        with support.Tmux(f"{adapter} {self.drop}", height=30, env=env,
                          cwd=self.door_dir) as tmux:
            row = " " * 49 + "  Lantern Cove BBS" + "\u2588" * 6
            support.wait_until(lambda: row in tmux.capture().split("\n"),
                               what="the menu on the caller's terminal")
            exitinfo, _ = self.node_files()
            self.assertEqual(struct.unpack_from("<H", exitinfo, 723)[0], 30)
            tmux.send_keys("C-x")
            self.assertEqual(tmux.exit_code(), 0)
        self.assertEqual(self.node_dirs(), [])

    def test_connect_back_port_of_a_listening_host(self):
        with socket.socket() as host:
            host.bind(("127.0.0.1", 0))
            host.listen(1)
            port = host.getsockname()[1]
            # The host writes its own handle (none here) and names the port itself.
            self.write_drop(drop_file(comm_type=2, handle=0))
            proc = self.start(ZARN_COM1=f"connect:{port}")
            host.settimeout(10)
            caller, _ = host.accept()
        with caller:
            self.assertIn(FIRST_ROW_BAR, self.read_until(caller, PARK))
            caller.sendall(b"\x18")
            self.assertEqual(proc.wait(timeout=10), 0)
        self.assertEqual(self.node_dirs(), [])

    def test_bad_drop_files_start_nothing(self):
        os.remove(os.path.join(self.door_dir, "ZARN!AD.CFG"))  # the door would recreate it
        ten_lines = drop_file(end="\n").rsplit("3\n", 1)[0]
        cases = [
            ("missing file", None, {}, "cannot read"),
            ("empty file", "", {}, ":1: comm type is missing"),
            ("short file", ten_lines, {}, ":11: node number is missing"),
            ("bad comm type", drop_file(comm_type=7), {}, ":1: comm type \"7\" is not"),
            ("bad node number", drop_file(node="x"), {}, ":11: node number \"x\""),
            ("bad emulation", drop_file(emulation=9), {}, ":10: emulation \"9\""),
            ("socket not handed over", drop_file(handle=250), {},
             ":2: descriptor 250 is not open"),
            ("serial without a device", drop_file(comm_type=1, handle=1), {},
             ":1: a serial caller needs its device: --serial DEVICE or ZARN_SERIAL"),
        ]
        for what, text, env, message in cases:
            with self.subTest(what):
                if os.path.exists(self.drop):
                    os.remove(self.drop)
                if text is not None:
                    self.write_drop(text)
                proc = self.start(**env)
                self.assertEqual(proc.wait(timeout=10), 1)
                err = proc.stderr.read().decode()
                self.assertEqual(err.count("\n"), 1, err)
                self.assertIn(self.drop, err)
                self.assertIn(message, err)
                self.assertEqual(self.node_dirs(), [])
                self.assertFalse(os.path.exists(os.path.join(self.door_dir, "ZARN!AD.CFG")))

    def test_connect_port_on_the_command_line_with_door_sys_and_dorinfo(self):
        # The host's environment names nothing but PATH; the port comes as an argument and
        # wins over the COM port the file names (a serial one, which has no device here).
        cases = [
            ("DOOR.SYS", door_sys(port="COM1:", node=2), 2, "Annie", 43),
            ("dorinfo1.def", dorinfo(port="COM1"), 1, "", 24),
        ]
        for name, text, node, alias, lines in cases:
            with self.subTest(name):
                self.write_drop(text, name)
                with socket.socket() as host:
                    host.bind(("127.0.0.1", 0))
                    host.listen(1)
                    port = host.getsockname()[1]
                    proc = self.start(args=["--connect", str(port)],
                                      env={"PATH": os.environ["PATH"], "TMPDIR": self.tmp})
                    host.settimeout(10)
                    caller, _ = host.accept()
                with caller:
                    park = ESC + b"[%d;1H" % lines  # the last of the caller's lines
                    self.assertIn(FIRST_ROW_BAR, self.read_until(caller, park))
                    exitinfo, _ = self.node_files(node)
                    self.assertEqual(field(exitinfo, 241), "Ann Example" if node == 2
                                     else "ANN EXAMPLE")
                    self.assertEqual(field(exitinfo, 507), alias)
                    self.assertEqual(struct.unpack_from("<H", exitinfo, 723)[0], lines)
                    self.assertEqual(exitinfo[675], 4)  # ANSI
                    caller.sendall(b"\x18")
                    self.assertEqual(proc.wait(timeout=10), 0)
                self.assertEqual(self.node_dirs(), [])

    def test_an_empty_environment_but_the_line(self):
        # As a host starts a door with only its door settings: no PATH, HOME, TMPDIR or TERM.
        # The node directory goes to /tmp.
        node = 9000 + os.getpid() % 1000
        self.write_drop(drop_file(node=node))
        pattern = os.path.join("/tmp", f"zarnad-node{node}-*")
        with socket.socket() as host:
            host.bind(("127.0.0.1", 0))
            host.listen(1)
            proc = self.start(env={"ZARN_COM1": f"connect:{host.getsockname()[1]}"})
            host.settimeout(10)
            caller, _ = host.accept()
        with caller:
            self.assertIn(FIRST_ROW_BAR, self.read_until(caller, PARK))
            self.assertEqual(len(glob.glob(pattern)), 1)
            caller.sendall(b"\x18")
            self.assertEqual(proc.wait(timeout=10), 0)
        self.assertEqual(glob.glob(pattern), [])
        self.assertEqual(proc.stderr.read(), b"")

    def test_bad_command_lines_start_nothing(self):
        os.remove(os.path.join(self.door_dir, "ZARN!AD.CFG"))  # the door would recreate it
        self.write_drop(drop_file())
        for args in (["--connect"], ["--port", "5"], ["--socket", "x"], ["--serial", "tty"],
                     ["--socket", "4", "--connect", "23"]):
            with self.subTest(args=args):
                proc = self.start(args=args)
                self.assertEqual(proc.wait(timeout=10), 2)
                err = proc.stderr.read().decode()
                self.assertEqual(err.count("\n"), 1, err)
                self.assertIn("usage: zarnad-door32", err)
                self.assertEqual(self.node_dirs(), [])
                self.assertFalse(os.path.exists(os.path.join(self.door_dir, "ZARN!AD.CFG")))

    def test_a_host_file_left_in_the_doors_directory_is_refused(self):
        with open(os.path.join(self.door_dir, "exitinfo.bbs"), "wb") as f:
            f.write(bytes(2363))
        self.write_drop(drop_file(comm_type=0))
        proc = self.start()
        self.assertEqual(proc.wait(timeout=10), 1)
        self.assertIn("exitinfo.bbs, which the door would read instead", proc.stderr.read().decode())
        self.assertEqual(self.node_dirs(), [])


if __name__ == "__main__":
    unittest.main()
