"""The intro's music as a user meets it: the module that the score makes and adplay plays,
the sound recorded through SDL's disk driver while the intro runs (it is the tune, sample
for sample, and it is music: not silence, not noise, notes coming in time), the level bars
in the window, and the same intro without a card."""

import os
import statistics
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import introkit  # noqa: E402
import soundkit  # noqa: E402
import support  # noqa: E402

RATE = 49716  # the chip's own rate, which the kit asks the sound device for
TUNE = os.path.join(support.SOURCE, "art", "tune.hsc")
BAR_COLOURS = set(range(71, 86))  # colour 70 + level, levels 1-15
LEFT_WINDOW, RIGHT_WINDOW = (222, 236), (72, 86)  # x ranges; rows 86-102


def adplay(module, wav):
    subprocess.run(["adplay", "-q", "-O", "disk", "-d", wav, "-e", "woody", "--mono", "--16bit",
                    "-f", str(RATE), "-o", module], check=True, capture_output=True, timeout=60)
    return soundkit.read_wav(wav)


def bar_rows(rows, window):
    """For each bar row (86, 88, ..., 102) the bar's pixels in the window, from the logo's side
    of the window outwards."""
    x0, x1 = window
    out = []
    for y in range(86, 103, 2):
        line = list(rows[y][x0:x1 + 1])
        out.append(line if window == RIGHT_WINDOW else line[::-1])
    return out


def bar_length(line):
    return max((j for j, v in enumerate(line, 1) if v in BAR_COLOURS), default=0)


def same_bar(left, right):
    """The two groups show the same level: equal bars, but for one pixel at the tip that a
    star took away on the screen (black until the next frame is copied over it)."""
    a, b = bar_length(left), bar_length(right)
    if a == b:
        return True
    short, long_ = (left, b) if a < b else (right, a)
    return abs(a - b) == 1 and short[long_ - 1] == 0


class TheModule(unittest.TestCase):
    def test_the_score_makes_the_module_in_the_repository(self):
        result = subprocess.run([sys.executable, os.path.join(support.SOURCE, "art", "make_tune.py"),
                                 "--check"], capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_adplay_plays_it(self):
        with tempfile.TemporaryDirectory() as tmp:
            samples = adplay(TUNE, os.path.join(tmp, "tune.wav"))
        seconds = len(samples) / RATE
        self.assertGreater(seconds, 90)  # once through, to where it goes round
        self.assertLess(seconds, 110)
        self.assertGreater(soundkit.rms(samples), 0.03)


class MusicWhileTheIntroRuns(unittest.TestCase):
    def test_the_recording_is_the_tune_and_ends_with_the_intro(self):
        with tempfile.TemporaryDirectory() as tmp:
            recording = os.path.join(tmp, "heard.raw")
            env = {"SDL_VIDEODRIVER": "dummy", "DISPLAY": "", "SDL_AUDIODRIVER": "disk",
                   "SDL_DISKAUDIOFILE": recording}
            with support.Tmux(support.program("zarnintro"), env=env) as tmux:
                support.wait_until(lambda: "Adlib-card...found!" in tmux.capture(), 10,
                                   what="the start-up line")
                support.wait_until(lambda: os.path.exists(recording) and
                                   os.path.getsize(recording) > 10 * RATE * 2, 30,
                                   what="ten seconds of sound")
                tmux.send_keys("Escape")
                self.assertEqual(tmux.exit_code(timeout=15), 1)
            heard = soundkit.read_raw(recording)
            reference = adplay(TUNE, os.path.join(tmp, "tune.wav"))

        # Silent through the start-up pause (about 1.4 s), then the tune from its first tick.
        start = soundkit.first_sound(heard)
        self.assertGreater(start / RATE, 1.2)
        self.assertLess(start / RATE, 2.5)
        offset = soundkit.first_sound(reference)
        music = heard[start:]
        same = 0
        while same < len(music) and same + offset < len(reference) and \
                music[same] == reference[same + offset]:
            same += 1
        self.assertGreater(same / RATE, 7.0, "sample for sample adplay's render until Escape")

        played = music[:same]
        # Music: loud enough, made of tones rather than noise, with notes starting in time.
        self.assertGreater(soundkit.rms(played), 0.02)
        self.assertLess(max(abs(v) for v in played) / 32768, 0.95, "no clipping")
        flat = [soundkit.flatness(soundkit.power_spectrum(played[i:]), 4, 400)
                for i in range(RATE, len(played) - 2048, RATE // 2)]
        self.assertLess(statistics.median(flat), 0.05, flat)
        notes = soundkit.onsets(played, RATE)
        self.assertGreater(len(notes) / (same / RATE), 3, notes)
        # In time: notes begin on the tune's grid of sixteenths (two ticks, 0.11 s).
        sixteenth = 2 / 18.2
        on_grid = [t for t in notes
                   if abs((t - notes[0]) / sixteenth - round((t - notes[0]) / sixteenth))
                   * sixteenth < 0.02]
        self.assertGreater(len(on_grid), 0.9 * len(notes), notes)

        # After Escape the music stops at once: the fade to black and the end are silent.
        tail = music[same:]
        self.assertGreater(len(tail), RATE // 2)
        self.assertLess(soundkit.rms(tail[RATE // 10:]), 0.002)


class LevelBars(unittest.TestCase):
    # In the first verse, all nine channels playing; every fifth frame, so that a note's
    # first tick (its full level) is seen even when a loaded machine shifts frames and ticks.
    FRAMES = "1000-1400/5"

    def frames(self, intro):
        for n in range(1000, 1401, 5):
            yield n, introkit.read_png(intro.wait_for_frame(n, timeout=40))[0]

    def test_bars_in_the_window_mirrored_and_moving(self):
        with introkit.Xvfb() as x:
            intro = introkit.Intro(self.FRAMES, env={"DISPLAY": x.display,
                                                     "SDL_AUDIODRIVER": "dummy"})
            try:
                introkit.window_id(x.display)
                lengths = set()
                for n, rows in self.frames(intro):
                    left, right = bar_rows(rows, LEFT_WINDOW), bar_rows(rows, RIGHT_WINDOW)
                    for channel, (l, r) in enumerate(zip(left, right)):
                        # Both groups show the same level, mirrored, each pixel j of a bar
                        # in colour 70 + j. (A star that moves on leaves a black pixel on
                        # the screen until the next frame is copied over it.)
                        self.assertTrue(same_bar(l, r), (n, channel, l, r))
                        for line in (l, r):
                            for j, v in enumerate(line, 1):
                                self.assertTrue(v not in BAR_COLOURS or v == 70 + j, (n, line))
                        lengths.add(bar_length(r))
                    for y in range(87, 102, 2):  # nothing between the bars
                        self.assertFalse(set(rows[y][72:87]) & BAR_COLOURS, (n, y))
                self.assertGreaterEqual(len(lengths), 8, lengths)
                self.assertIn(15, lengths)
                self.assertEqual(intro.stdout_text(), "Adlib-card...found!\n")
            finally:
                intro.close()

    def test_without_a_card_no_bars_and_the_intro_otherwise_the_same(self):
        intro = introkit.Intro(self.FRAMES, env={"SDL_VIDEODRIVER": "dummy", "DISPLAY": "",
                                                 "ZARN_ADLIB": "none"})
        try:
            for n, rows in self.frames(intro):
                for window in (LEFT_WINDOW, RIGHT_WINDOW):
                    self.assertFalse(set(c for row in bar_rows(rows, window) for c in row) &
                                     BAR_COLOURS, n)
                self.assertTrue(introkit.colours_in(rows, 48, 73, 260, 146) &
                                set(range(199, 249)), "the logo")
                self.assertTrue(introkit.colours_in(rows, 118, 0, 192, 72) & set(range(25, 47)),
                                "the cube")
            self.assertEqual(intro.stdout_text(), "Adlib-card...buy one!\n")
        finally:
            intro.close()

    def test_without_a_card_the_line_stays_open_through_the_pause(self):
        env = {"SDL_VIDEODRIVER": "dummy", "DISPLAY": "", "ZARN_ADLIB": "none"}
        with support.Tmux(support.program("zarnintro"), env=env) as tmux:
            support.wait_until(lambda: "buy one!" in tmux.capture(), 10, what="the line")
            time.sleep(0.3)  # still within the start-up pause
            screen = tmux.capture().splitlines()
            self.assertEqual(screen[0], "Adlib-card...buy one!")
            self.assertEqual("".join(screen[1:]).strip(), "")
            tmux.send_keys("Escape")
            self.assertEqual(tmux.exit_code(timeout=15), 1)


if __name__ == "__main__":
    unittest.main()
