"""A key held down through a whole cycle of the intro: every key is dropped until the pause
after the last, blank page, and the one waiting then ends the intro with exit code 0."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import introkit  # noqa: E402

# 25 pages and the blank 26th: about 150 seconds at 70 frames and 18.2 ticks a second.
CYCLE_SECONDS = 140


class IntroCycle(unittest.TestCase):
    def test_key_at_the_end_of_a_cycle_exits_zero(self):
        with introkit.Xvfb() as x:
            intro = introkit.Intro("0", env={"DISPLAY": x.display})
            try:
                window = introkit.window_id(x.display)
                started = time.monotonic()
                code = None
                while time.monotonic() - started < 240:
                    introkit.send_key(x.display, window, "space")
                    code = intro.process.poll()
                    if code is not None:
                        break
                    time.sleep(0.2)
                elapsed = time.monotonic() - started
                self.assertEqual(code, 0)
                self.assertGreater(elapsed, CYCLE_SECONDS, "ended before the cycle was over")
            finally:
                intro.close()


if __name__ == "__main__":
    unittest.main()
