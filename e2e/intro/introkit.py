"""Helpers of the intro's end-to-end tests: a private X server, the intro's own frame dumps
(indexed PNG files) and keys sent to its window."""

import os
import shutil
import struct
import subprocess
import tempfile
import time
import zlib

import support


class Xvfb:
    """An X server of its own on a free display number."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp"], pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def read_png(path):
    """(pixels, palette) of an indexed 320x200 PNG: rows of palette indices, 256 RGB tuples."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, plte, header = 8, b"", b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]
        assert zlib.crc32(kind + body) & 0xFFFFFFFF == crc, f"bad CRC in {path}"
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            plte = body
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour_type = header[:4]
    assert (width, height, depth, colour_type) == (320, 200, 8, 3), header
    raw = zlib.decompress(idat)
    rows = []
    for y in range(200):
        line = raw[y * 321:(y + 1) * 321]
        assert line[0] == 0, "unfiltered rows expected"
        rows.append(line[1:])
    palette = [tuple(plte[i * 3:i * 3 + 3]) for i in range(256)]
    return rows, palette


def colours_in(rows, x0, y0, x1, y1):
    """The set of palette indices in the rectangle (inclusive bounds)."""
    found = set()
    for y in range(y0, y1 + 1):
        found.update(rows[y][x0:x1 + 1])
    return found


def brightness(rows, palette):
    """Sum of the colour components over the whole frame."""
    total = 0
    for row in rows:
        for v in row:
            total += sum(palette[v])
    return total


class Intro:
    """zarnintro in the background with its frame dumps in a private directory."""

    def __init__(self, frames, env=None, stdout=subprocess.PIPE):
        self.shots = tempfile.mkdtemp(prefix="zarn-intro-")
        self.stats_path = os.path.join(self.shots, "stats.txt")
        full_env = dict(os.environ)
        full_env.update({"ZARN_VGA_SHOTS": self.shots, "ZARN_VGA_SHOT_FRAMES": frames,
                         "ZARN_VGA_STATS": self.stats_path,
                         "SDL_AUDIODRIVER": "dummy"})  # the music plays, unheard
        full_env.update(env or {})
        self.started = time.monotonic()
        # A session of its own: no controlling terminal, so the intro's text screen is
        # shown nowhere and the terminal running the tests is left alone.
        self.process = subprocess.Popen([support.program("zarnintro")], env=full_env,
                                        stdin=subprocess.DEVNULL, stdout=stdout,
                                        stderr=subprocess.PIPE, start_new_session=True)

    def frame(self, number):
        return os.path.join(self.shots, f"frame-{number:06d}.png")

    def wait_for_frame(self, number, timeout=30):
        path = self.frame(number)
        support.wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 64000,
                           timeout, what=f"frame {number}")
        time.sleep(0.05)  # written whole before the next retrace
        return path

    def stdout_text(self):
        """What the intro wrote to its standard output, once it has ended (it is ended now)."""
        if self.process.poll() is None:
            self.process.terminate()
        out, _ = self.process.communicate(timeout=15)
        return out.decode()

    def stats(self):
        with open(self.stats_path) as f:
            return dict((k, float(v)) for k, v in (line.split() for line in f))

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for stream in (self.process.stdout, self.process.stderr):
            if stream is not None:
                stream.close()
        shutil.rmtree(self.shots, ignore_errors=True)


def window_id(display, timeout=15):
    env = dict(os.environ, DISPLAY=display)

    def find():
        out = subprocess.run(["xdotool", "search", "--name", "^zarnintro$"], env=env,
                             capture_output=True, text=True).stdout.split()
        return out[0] if out else None
    return support.wait_until(find, timeout, what="the intro's window")


def send_key(display, window, key):
    """A real key press (XTEST) into the window, which gets the focus first."""
    env = dict(os.environ, DISPLAY=display)
    subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, check=False,
                   capture_output=True, timeout=10)
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], env=env, check=True,
                   capture_output=True, timeout=10)
