#!/usr/bin/env python3
"""The running intro with its music: CPU used over 60 s of the page cycle with the tune
playing through a sound device (SDL's dummy driver, which takes the samples at the real
rate), unseen and in Xvfb; and the same without a card (ZARN_ADLIB=none) beside it. Target:
under 3% of one core unseen with music.

Environment: ZARN_BUILD (default ../build); SECONDS (default 60).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import intro_run  # noqa: E402
import introkit  # noqa: E402  (on the path intro_run sets)


def main():
    music = {"SDL_AUDIODRIVER": "dummy"}
    silent = {"ZARN_ADLIB": "none"}
    unseen = {"SDL_VIDEODRIVER": "dummy", "DISPLAY": ""}
    intro_run.measure("unseen, with music", {**unseen, **music})
    intro_run.measure("unseen, no card", {**unseen, **silent})
    with introkit.Xvfb() as x:
        intro_run.measure("window in Xvfb, with music", {"DISPLAY": x.display, **music})
        intro_run.measure("window in Xvfb, no card", {"DISPLAY": x.display, **silent})


if __name__ == "__main__":
    main()
