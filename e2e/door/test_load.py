"""Many nodes at once, small: bench/load.py with 10 doors started together, each with its own
telnet caller running a full session; every door ends with exit code 0 and every caller
gets exactly the expected bytes. The CPU of the waiting doors is reported, not judged (that
target is the benchmark's, with 200 doors)."""

import os
import subprocess
import sys
import unittest

import support

NODES = 10


class ManyNodesTest(unittest.TestCase):
    def test_ten_doors_at_once(self):
        script = os.path.join(support.SOURCE, "bench", "load.py")
        run = subprocess.run([sys.executable, script, "--nodes", str(NODES), "--timeout", "200",
                              "--idle-seconds", "2", "--no-cpu-target"],
                             capture_output=True, text=True, timeout=250)
        print(run.stdout, run.stderr, file=sys.stderr)
        self.assertEqual(run.returncode, 0)
        self.assertIn("exactly the expected bytes (", run.stdout)
        self.assertIn(f": {NODES} of {NODES} callers", run.stdout)


if __name__ == "__main__":
    unittest.main()
