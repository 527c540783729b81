"""The intro in a real X server: the reveal, a full page with the cube and the stars, Escape
from the window and the fade to black; and the same run unseen, with Escape from the
terminal."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import introkit  # noqa: E402
import support  # noqa: E402

# Frame 0 is the first retrace in mode 13h. Each character of a row takes two frames, so at
# frame 20 the top row shows its first ten cells; the three rows of page 1 are complete from
# frame 120 until its display time ends some 158 frames later.
REVEAL, FULL = 20, 200
FADE_FRAMES = "240-700/4"


def cell_colours(rows, column, text_row):
    y = 149 + 17 * text_row
    return introkit.colours_in(rows, column * 16, y, column * 16 + 15, y + 15)


class IntroInWindow(unittest.TestCase):
    def test_reveal_page_escape_and_fade(self):
        with introkit.Xvfb() as x:
            intro = introkit.Intro(f"{REVEAL},{FULL},{FADE_FRAMES}", env={"DISPLAY": x.display})
            try:
                window = introkit.window_id(x.display)
                rows, palette = introkit.read_png(intro.wait_for_frame(REVEAL))
                # "      Beware !": cells 6-9 are drawn, the rest of the row still blank.
                for column in range(6, 10):
                    self.assertTrue(any(c >= 211 for c in cell_colours(rows, column, 0)), column)
                for column in range(11, 20):
                    self.assertEqual(cell_colours(rows, column, 0) - set(range(0, 64)), set())
                self.assertFalse(any(c >= 199 for c in cell_colours(rows, 4, 1)))

                rows, palette = introkit.read_png(intro.wait_for_frame(FULL))
                logo = introkit.colours_in(rows, 48, 73, 260, 146)
                self.assertGreater(len(logo & set(range(199, 249))), 20, "logo colours")
                self.assertTrue(logo <= set(range(0, 249)))
                self.assertEqual(palette[255], (255, 255, 255))
                self.assertEqual(palette[100], (251, 0, 0))  # 62 of 63: the top of the red ramp
                cube = introkit.colours_in(rows, 118, 0, 192, 72)
                self.assertTrue(cube & set(range(25, 47)), "cube faces")
                text = [cell_colours(rows, c, r) for r in range(3) for c in range(20)]
                self.assertGreater(sum(1 for cell in text if any(v >= 211 for v in cell)), 30)
                # Stars show on the black above and below the logo, in colours up to 58.
                sky = introkit.colours_in(rows, 0, 0, 100, 60) | \
                    introkit.colours_in(rows, 200, 0, 319, 60)
                self.assertTrue(sky - {0}, "stars")
                self.assertTrue(sky <= set(range(0, 59)))

                sent = time.monotonic()
                introkit.send_key(x.display, window, "Escape")
                code = intro.process.wait(timeout=15)
                self.assertEqual(code, 1)
                # The display time still running ends first (at most ~2.3 s), then the fade.
                self.assertLess(time.monotonic() - sent, 5.0)

                fade = sorted(int(name[6:12]) for name in os.listdir(intro.shots)
                              if name.startswith("frame-") and int(name[6:12]) >= 240)
                levels = [introkit.brightness(*introkit.read_png(intro.frame(n))) for n in fade]
                # The fade: 64 retraces of falling brightness down to black.
                falling = [b for a, b in zip(levels, levels[1:]) if b < a]
                self.assertGreaterEqual(len(falling), 12, levels)
                self.assertLess(levels[-1], levels[0] / 50, levels)
                self.assertGreaterEqual(intro.stats()["frames"], FULL)
            finally:
                intro.close()


class IntroUnseen(unittest.TestCase):
    def test_runs_without_a_display_and_escape_from_the_terminal(self):
        env = {"SDL_VIDEODRIVER": "dummy", "DISPLAY": "", "ZARN_VGA_SHOT_FRAMES": "150"}
        shots = tempfile.mkdtemp(prefix="zarn-intro-")
        env["ZARN_VGA_SHOTS"] = shots
        with support.Tmux(support.program("zarnintro"), env=env) as tmux:
            frame = os.path.join(shots, "frame-000150.png")
            support.wait_until(lambda: os.path.exists(frame), 20, what="frame 150")
            time.sleep(0.1)
            rows, _ = introkit.read_png(frame)
            self.assertTrue(introkit.colours_in(rows, 48, 73, 260, 146) & set(range(199, 249)))
            tmux.send_keys("Escape")
            self.assertEqual(tmux.exit_code(timeout=15), 1)
            cursor = tmux._tmux("display-message", "-p", "-t", "0", "#{cursor_flag}").stdout
            self.assertEqual(cursor.strip(), "1", "the cursor is back")
        for name in os.listdir(shots):
            os.unlink(os.path.join(shots, name))
        os.rmdir(shots)


class IntroWindowGoes(unittest.TestCase):
    """Closing the window is Escape; losing the X server ends the intro too. Either way the
    terminal it was started from is given back."""

    def check_terminal_restored(self, tmux):
        state = tmux._tmux("display-message", "-p", "-t", "0",
                           "#{cursor_flag} #{alternate_on}").stdout.split()
        self.assertEqual(state, ["1", "0"], "cursor shown, main screen back")

    def start(self, x):
        """The intro on x's display, once it shows its pages (frame 20 is written then)."""
        shots = tempfile.mkdtemp(prefix="zarn-intro-")
        self.addCleanup(shutil.rmtree, shots, ignore_errors=True)
        tmux = support.Tmux(support.program("zarnintro"),
                            env={"DISPLAY": x.display, "ZARN_VGA_SHOTS": shots,
                                 "ZARN_VGA_SHOT_FRAMES": "20", "SDL_AUDIODRIVER": "dummy"})
        self.addCleanup(tmux.close)
        window = introkit.window_id(x.display)
        frame = os.path.join(shots, "frame-000020.png")
        support.wait_until(lambda: os.path.exists(frame), 60, what="frame 20")
        return tmux, window

    # The intro ends at its next wipe and then fades out: seconds on an idle machine, more
    # on a busy one, so the wait for its exit is long.
    def test_closing_the_window(self):
        with introkit.Xvfb() as x:
            tmux, window = self.start(x)
            subprocess.run(["xdotool", "windowclose", window], check=True, timeout=10,
                           env=dict(os.environ, DISPLAY=x.display))
            self.assertEqual(tmux.exit_code(timeout=60), 1)
            self.check_terminal_restored(tmux)

    def test_losing_the_display(self):
        x = introkit.Xvfb()
        try:
            tmux, _ = self.start(x)
        finally:
            x.close()
        self.assertEqual(tmux.exit_code(timeout=60), 1)
        self.check_terminal_restored(tmux)


if __name__ == "__main__":
    unittest.main()
