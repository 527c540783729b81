"""What a sysop installs: every program answers --help and --version; `cmake --install`
lays out a door directory that runs as it stands (the installed adapter and door serve a
caller, its manual pages show); `cpack -G DEB` builds a package of that layout with the
run-time libraries in its Depends line."""

import os
import re
import select
import shutil
import socket
import subprocess
import unittest

import support

PROGRAMS = ("zarnad", "zarnad-door32", "zarnad-sysop", "zarnintro")
DOOR32_SYS = "\r\n".join(["2", "0", "38400", "Test BBS", "1", "Ann Example", "Annie", "50",
                          "60", "1", "4"]) + "\r\n"


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                          timeout=240, **kwargs)


class PackageTest(unittest.TestCase):
    def setUp(self):
        self.root = support.scratch_dir(self, "package")

    def test_every_program_answers_help_and_version(self):
        for name in PROGRAMS:
            with self.subTest(name):
                help_ = run(support.program(name), "--help")
                self.assertEqual(help_.returncode, 0, help_.stderr)
                self.assertTrue(help_.stdout.startswith(f"usage: {name}"), help_.stdout)
                version = run(support.program(name), "--version")
                self.assertEqual(version.returncode, 0, version.stderr)
                self.assertRegex(version.stdout, rf"^{name} \d+\.\d+\.\d+\n$")

    def test_installed_door_directory_runs_as_it_stands(self):
        prefix = os.path.join(self.root, "opt", "zarnad")
        done = run("cmake", "--install", support.BUILD, "--prefix", prefix)
        self.assertEqual(done.returncode, 0, done.stderr)
        for name in PROGRAMS + ("ZARN!AD.CFG", "ZARN!AD.ANS", "README.md", "ADS/LANTERN.ANS",
                                "share/man/man1/zarnad.1", "share/man/man1/zarnad-door32.1",
                                "share/man/man1/zarnad-sysop.1", "share/man/man1/zarnintro.1"):
            self.assertTrue(os.path.isfile(os.path.join(prefix, name)), name)

        drop = os.path.join(self.root, "DOOR32.SYS")
        with open(drop, "w", newline="") as f:
            f.write(DOOR32_SYS)
        with socket.socket() as host:
            host.bind(("127.0.0.1", 0))
            host.listen(1)
            door = subprocess.Popen(
                [os.path.join(prefix, "zarnad-door32"), "--connect",
                 str(host.getsockname()[1]), drop],
                cwd=prefix, env={"PATH": os.environ["PATH"], "TMPDIR": self.root},
                stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
            self.addCleanup(lambda: door.poll() is None and door.kill())
            host.settimeout(10)
            caller, _ = host.accept()
        with caller:
            got = b""
            while b"Lantern Cove BBS" not in got:
                ready, _, _ = select.select([caller], [], [], 10)
                self.assertTrue(ready, f"the caller never got the menu: {got[-200:]!r}")
                data = caller.recv(65536)
                self.assertTrue(data, f"line closed before the menu: {got[-200:]!r}")
                got += data
            caller.sendall(b"\x18")
            self.assertEqual(door.wait(timeout=10), 0, door.stderr.read())
        door.stderr.close()

        if shutil.which("man"):
            page = run("man", "-M", os.path.join(prefix, "share", "man"), "-P", "cat", "zarnad",
                       env=dict(os.environ, MANWIDTH="80"))
            self.assertEqual(page.returncode, 0, page.stderr)
            self.assertIn("zarnad - BBS advert door", page.stdout)

    @unittest.skipUnless(shutil.which("dpkg-shlibdeps"), "cpack's Depends needs dpkg-dev")
    def test_debian_package_of_that_layout(self):
        config = os.path.join(support.BUILD, "CPackConfig.cmake")
        done = run("cpack", "-G", "DEB", "--config", config, "-B", self.root)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        deb = [name for name in os.listdir(self.root) if name.endswith(".deb")]
        self.assertEqual(len(deb), 1, os.listdir(self.root))
        deb = os.path.join(self.root, deb[0])
        depends = run("dpkg-deb", "-f", deb, "Depends").stdout
        for library in ("libtelnet", "libsdl2", "libadplug", "libstdc++"):
            self.assertIn(library, depends)
        listing = run("dpkg-deb", "-c", deb).stdout
        files = set(re.findall(r" \./(\S+)$", listing, re.M))
        for name in ("opt/zarnad/zarnad", "opt/zarnad/zarnad-door32", "opt/zarnad/zarnad-sysop",
                     "opt/zarnad/ZARN!AD.CFG", "opt/zarnad/ADS/LANTERN.ANS",
                     "usr/share/man/man1/zarnad.1"):
            self.assertIn(name, files)


if __name__ == "__main__":
    unittest.main()
