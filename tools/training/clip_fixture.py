"""What the held-out test clips share: the cut from the held-out playing, 16-bit storage, the
package versions behind a render and the figures a model reaches on the clip.

Used by drive_clip.py and amp_clip.py; not a script of its own.
"""

import hashlib
import os
import struct
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "tools"))

import evaluate  # noqa: E402
import lstm_reference  # noqa: E402
import references as refs  # noqa: E402

RATE = refs.gd.RATE
FADE_SECONDS = 0.005
WARMUP_SECONDS = 0.4  # the silence the tests run first, as the engine warms up
PACKAGES = ["guitarix-lv2", "python3-torch", "python3-numpy", "liblilv-0-0"]
FIXTURES = os.path.join(refs.REPO, "tests", "audio", "fixtures")


def package_version(name):
    r = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], capture_output=True, text=True)
    return r.stdout.strip() if r.returncode == 0 and r.stdout.strip() else "not installed"


def low_band(x, lo=60.0, hi=250.0):
    spectrum = np.fft.rfft(x.astype(np.float64))
    f = np.fft.rfftfreq(len(x), 1.0 / RATE)
    spectrum[(f < lo) | (f >= hi)] = 0.0
    return np.fft.irfft(spectrum, len(x))


def fullest_start(x, a, b, length, step=480):
    """The start (on a 10 ms grid) of the stretch of `length` samples in [a, b) with the most
    60-250 Hz energy: the guitar's body, which the tests' low-band check is about."""
    energy = np.concatenate([[0.0], np.cumsum(low_band(x[a:b]) ** 2)])
    starts = np.arange(0, b - a - length + 1, step)
    return a + int(starts[np.argmax(energy[starts + length] - energy[starts])])


def make_clip(piece_seconds):
    """From each section (soft, medium, loud) of the held-out playing the piece of
    `piece_seconds` with the most 60-250 Hz energy, faded in and out, quantised to 16 bits (the
    quantised samples are what the reference sees). Returns the clip and the pieces' starts."""
    x, sections = refs.held_out_set()
    length, fade = int(piece_seconds * RATE), int(FADE_SECONDS * RATE)
    ramp = 0.5 - 0.5 * np.cos(np.pi * np.arange(fade) / fade)
    window = np.ones(length)
    window[:fade], window[-fade:] = ramp, ramp[::-1]
    starts = [fullest_start(x, a, b, length) for a, b in sections]
    clip = np.concatenate([x[s : s + length] * window for s in starts])
    clip = np.round(clip * 32767.0) / 32767.0
    return clip.astype(np.float32), starts


def as_stored(x):
    """A render as the 16-bit file holds it: what the tests compare against."""
    return np.round(x.astype(np.float64) * 32767.0) / 32767.0


def write_wav16(path, channels):
    data = np.stack(channels, 1)
    if np.max(np.abs(data)) >= 1.0:
        raise ValueError("a channel clips in 16 bits")
    pcm = np.round(data * 32767.0).astype("<i2").tobytes()
    n = len(channels)
    # WAVE_FORMAT_EXTENSIBLE: more than two channels; no speaker positions.
    fmt = struct.pack("<HHIIHHHHI", 0xFFFE, n, RATE, RATE * 2 * n, 2 * n, 16, 22, 16, 0)
    fmt += struct.pack("<IHH", 1, 0x0000, 0x0010) + bytes([0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71])
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(pcm)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(pcm)) + pcm)


def read_model(path):
    with open(path, "rb") as f:
        data = f.read()
    return data, hashlib.sha256(data).hexdigest()


def model_output(model_bytes, clip, cond=()):
    """The format's reference inference on the clip, after the warm-up silence."""
    model = lstm_reference.Model(model_bytes)
    warmup = np.zeros(int(WARMUP_SECONDS * RATE))
    return model.run(np.concatenate([warmup, clip.astype(np.float64)]), list(cond))[len(warmup) :]


def figures(y, target):
    """ESR, pre-emphasised ESR and the 60-250 Hz share (dB) of model output and target."""
    return (evaluate.esr(y, target), evaluate.esr(evaluate.pre(y), evaluate.pre(target)),
            evaluate.band_share_db(y), evaluate.band_share_db(target))


def clip_words(starts, piece_seconds):
    """Two lines' worth of text saying where the clip comes from."""
    return ("The clip: held-out playing seed %d, %.3f s from each section" % (refs.SEEDS["test"], piece_seconds),
            "starting at samples %s, %g ms fades, 16 bits." % (" ".join(map(str, starts)), FADE_SECONDS * 1000))


def package_lines():
    return ["# package %s %s\n" % (name, package_version(name)) for name in PACKAGES]


def write_fixture(out, stem, channels, about, extra, columns, lines):
    """Writes STEM.wav (16-bit channels) and STEM.txt: what the clip holds (`about`, its first
    lines), the package versions, `extra` header lines, the column names and one line a figure."""
    os.makedirs(out, exist_ok=True)
    write_wav16(os.path.join(out, stem + ".wav"), channels)
    with open(os.path.join(out, stem + ".txt"), "w") as f:
        f.write("# Written by tools/training/%s; do not edit.\n" % os.path.basename(sys.argv[0]))
        f.write(about)
        f.writelines(package_lines())
        f.writelines(extra)
        f.write("# after %g ms of silence: %s\n" % (WARMUP_SECONDS * 1000, columns))
        for line in lines:
            f.write(line + "\n")
    print("\n".join(lines))
