"""The adapter killed with SIGKILL while its door serves a caller: the door ends with it, and
the node directory the killed run left (the caller's EXITINFO.BBS) is removed by the next
run, which leaves none behind."""

import os
import select
import signal
import unittest

import test_door32  # its fixture, not its tests


class KilledAdapterTest(unittest.TestCase):
    setUp = test_door32.Door32Test.setUp
    write_drop = test_door32.Door32Test.write_drop
    env = test_door32.Door32Test.env
    start = test_door32.Door32Test.start
    node_dirs = test_door32.Door32Test.node_dirs
    read_until = test_door32.Door32Test.read_until
    run_with_caller = test_door32.Door32Test.run_with_caller

    def test_killed_adapter_ends_the_door_and_the_next_run_cleans_up(self):
        adapter, _ = self.run_with_caller()
        with open(f"/proc/{adapter.pid}/task/{adapter.pid}/children") as f:
            door = int(f.read().split()[0])
        pidfd = os.pidfd_open(door)
        self.addCleanup(os.close, pidfd)
        adapter.send_signal(signal.SIGKILL)
        adapter.wait(timeout=10)
        self.assertTrue(select.select([pidfd], [], [], 10)[0], "the door outlived its adapter")
        self.assertEqual(len(self.node_dirs()), 1)  # the killed run's

        second, caller = self.run_with_caller()
        caller.sendall(b"\x18")
        self.assertEqual(second.wait(timeout=10), 0)
        self.assertEqual(self.node_dirs(), [])


if __name__ == "__main__":
    unittest.main()
