"""Measuring recorded sound in the intro's end-to-end tests: samples from SDL's disk driver
or a WAV file, loudness, the spectrum of a stretch, and where notes begin."""

import cmath
import math
import struct


def read_raw(path):
    """16-bit mono samples as SDL's disk driver writes them (no header)."""
    with open(path, "rb") as f:
        data = f.read()
    return list(struct.unpack(f"<{len(data) // 2}h", data[:len(data) // 2 * 2]))


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    pos = 12
    while pos < len(data):
        kind, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if kind == b"data":
            body = data[pos + 8:pos + 8 + size]
            return list(struct.unpack(f"<{len(body) // 2}h", body))
        pos += 8 + size
    raise ValueError(f"{path}: no data")


def rms(samples):
    """Root mean square, 1.0 being full scale."""
    if not samples:
        return 0.0
    return math.sqrt(sum(v * v for v in samples) / len(samples)) / 32768


def _fft(x):
    n = len(x)
    if n == 1:
        return [complex(x[0])]
    even, odd = _fft(x[0::2]), _fft(x[1::2])
    out = [0j] * n
    for k in range(n // 2):
        t = cmath.exp(-2j * math.pi * k / n) * odd[k]
        out[k], out[k + n // 2] = even[k] + t, even[k] - t
    return out


def power_spectrum(samples, n=2048):
    """Power of the first n samples (a power of two), Hann-windowed, bins 0 to n/2."""
    seg = (samples[:n] + [0] * n)[:n]
    windowed = [v * (0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1))) for i, v in enumerate(seg)]
    return [abs(c) ** 2 for c in _fft(windowed)[:n // 2]]


def flatness(power, lo_bin, hi_bin):
    """Geometric over arithmetic mean of the power: near 0 for tones, about 0.5 for noise."""
    vals = [max(p, 1e-9) for p in power[lo_bin:hi_bin]]
    geometric = math.exp(sum(math.log(v) for v in vals) / len(vals))
    return geometric / (sum(vals) / len(vals))


def onsets(samples, rate, frame_ms=10, rise=1.5, floor=0.002):
    """Times (s) where notes and drums begin: where the loudness of the sound's first
    difference (its bright part, which every attack brings) jumps up from one 10 ms frame
    to the next but one."""
    n = int(rate * frame_ms / 1000)
    bright = [b - a for a, b in zip(samples, samples[1:])]
    env = [rms(bright[i:i + n]) for i in range(0, len(bright) - n, n)]
    found = []
    for i in range(2, len(env)):
        if env[i] > floor and env[i] > rise * max(env[i - 2], 1e-6) and \
                (not found or i - found[-1] > 5):
            found.append(i)
    return [i * frame_ms / 1000 for i in found]


def first_sound(samples):
    """Index of the first sample that is not silence."""
    return next((i for i, v in enumerate(samples) if v != 0), len(samples))
