"""Forty doors started at the same moment from one program directory with no ZARN!AD.CFG,
three rounds: each makes the default file or finds the one another made, and every caller
sees all six of its boards. The default file stands whole afterwards, with nothing else left
in the directory."""

import concurrent.futures
import os
import shutil
import socket
import time
import unittest

import support
from doorkit import headless_door
from sessionkit import PARK

DOORS = 40
ROUNDS = 3
BOARDS = [b"KoBALT", b"SCHACH-LiGA", b"NeBeLHoRN", b"Silent Harbour", b"Blue Vault",
          b"Copper Line Hub"]


def menu_of(port, deadline):
    """What a caller on a bare socket gets up to the parked cursor of the menu."""
    support.wait_until(lambda: support.listening(port), timeout=deadline - time.monotonic(),
                       what=f"the door on port {port}")
    with socket.create_connection(("127.0.0.1", port)) as caller:
        caller.settimeout(max(0.1, deadline - time.monotonic()))
        got = b""
        while PARK not in got:
            data = caller.recv(65536)
            if not data:
                break
            got += data
        caller.sendall(b"\x18")
        while caller.recv(65536):  # until the door has ended and closed the line
            pass
        return got


class ConfigRaceTest(unittest.TestCase):
    def one_round(self, number):
        root = support.scratch_dir(self, "race")
        program_dir = os.path.join(root, "prog")
        os.mkdir(program_dir)
        zarnad = os.path.join(program_dir, "zarnad")
        shutil.copy(support.program("zarnad"), zarnad)
        nodes = []
        for _ in range(DOORS):
            work = support.host_dir(self)
            nodes.append((work, support.free_port()))
        doors = []
        for work, port in nodes:
            door = headless_door(work, port, zarnad)
            self.addCleanup(lambda d=door: d.poll() is None and (d.kill(), d.wait()))
            doors.append(door)
        deadline = time.monotonic() + 60
        with concurrent.futures.ThreadPoolExecutor(DOORS) as pool:
            menus = list(pool.map(lambda node: menu_of(node[1], deadline), nodes))
        short = [i for i, menu in enumerate(menus) if not all(b in menu for b in BOARDS)]
        print(f"round {number}: {DOORS - len(short)} of {DOORS} callers saw all six boards")
        self.assertEqual(short, [], "callers who missed boards")
        for door in doors:
            self.assertEqual(door.wait(timeout=30), 0)
        self.assertEqual(sorted(os.listdir(program_dir)), ["ZARN!AD.CFG", "zarnad"])
        with open(os.path.join(program_dir, "ZARN!AD.CFG"), "rb") as f:
            self.assertEqual(len(f.read().split(b"\r\n")), 31)

    def test_forty_doors_beside_a_missing_file(self):
        for number in range(1, ROUNDS + 1):
            self.one_round(number)


if __name__ == "__main__":
    unittest.main()
