#!/usr/bin/python3
"""Writes the short held-out clip that the drive model's test runs, with the overdrive's
reference render at every knob position, and the figures the shipped model reaches on it.

  /usr/bin/python3 tools/training/drive_clip.py [--model resources/models/dod.zbm]
                                                [--out tests/audio/fixtures]

The clip is cut from the held-out playing (seed 3, never trained on): from each of its soft,
medium and loud sections the piece with the most 60-250 Hz energy, faded in and out over 5 ms, quantised to 16 bits (the
quantised samples are what the reference sees). Output: drive-clip.wav, 16-bit, one channel for
the clip and then one per knob position of references.DRIVE_CONDITIONS, and drive-clip.txt with
the seeds, the cut, the package versions behind the render, and per knob position the model's
ESR, pre-emphasised ESR and the 60-250 Hz share of model and reference, computed with the
format's reference inference after the same 400 ms of silence that the test runs first.

Needs build/tools/lv2_render/tov_lv2_render (TOV_LV2_RENDER) and guitarix-lv2.
"""

import argparse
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
PIECE_SECONDS = 0.125  # per section; twelve 16-bit channels keep the file near 400 KB
FADE_SECONDS = 0.005
WARMUP_SECONDS = 0.4
PACKAGES = ["guitarix-lv2", "python3-torch", "python3-numpy", "liblilv-0-0"]


def package_version(name):
    r = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], capture_output=True, text=True)
    return r.stdout.strip() if r.returncode == 0 and r.stdout.strip() else "not installed"


def low_band(x, lo=60.0, hi=250.0):
    spec = np.fft.rfft(x.astype(np.float64))
    f = np.fft.rfftfreq(len(x), 1.0 / RATE)
    spec[(f < lo) | (f >= hi)] = 0.0
    return np.fft.irfft(spec, len(x))


def fullest_start(x, a, b, length, step=480):
    """The start (on a 10 ms grid) of the stretch of `length` samples in [a, b) with the most
    60-250 Hz energy: the guitar's body, which the test's low-band check is about."""
    energy = np.concatenate([[0.0], np.cumsum(low_band(x[a:b]) ** 2)])
    starts = np.arange(0, b - a - length + 1, step)
    return a + int(starts[np.argmax(energy[starts + length] - energy[starts])])


def make_clip():
    x, sections = refs.held_out_set()
    length, fade = int(PIECE_SECONDS * RATE), int(FADE_SECONDS * RATE)
    ramp = 0.5 - 0.5 * np.cos(np.pi * np.arange(fade) / fade)
    window = np.ones(length)
    window[:fade], window[-fade:] = ramp, ramp[::-1]
    starts = [fullest_start(x, a, b, length) for a, b in sections]
    clip = np.concatenate([x[s : s + length] * window for s in starts])
    clip = np.round(clip * 32767.0) / 32767.0
    return clip.astype(np.float32), starts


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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--model", default=os.path.join(refs.REPO, "resources", "models", "dod.zbm"))
    ap.add_argument("--out", default=os.path.join(refs.REPO, "tests", "audio", "fixtures"))
    args = ap.parse_args()

    clip, starts = make_clip()
    renders = [refs.render_drive(clip, c) for c in refs.DRIVE_CONDITIONS]
    # What the test compares against is the reference as stored.
    stored = [np.round(r.astype(np.float64) * 32767.0) / 32767.0 for r in renders]

    with open(args.model, "rb") as f:
        model_bytes = f.read()
    model = lstm_reference.Model(model_bytes)
    warmup = np.zeros(int(WARMUP_SECONDS * RATE))
    lines = []
    for c, t in zip(refs.DRIVE_CONDITIONS, stored):
        y = model.run(np.concatenate([warmup, clip.astype(np.float64)]), [c])[len(warmup) :]
        lines.append("%.3f %.4f %.6f %.6f %+.3f %+.3f%s" % (
            c, refs.drive_knob(c), evaluate.esr(y, t), evaluate.esr(evaluate.pre(y), evaluate.pre(t)),
            evaluate.band_share_db(y), evaluate.band_share_db(t),
            " held-out" if c in refs.DRIVE_HELD_OUT else ""))

    os.makedirs(args.out, exist_ok=True)
    write_wav16(os.path.join(args.out, "drive-clip.wav"), [clip] + [t.astype(np.float32) for t in stored])
    with open(os.path.join(args.out, "drive-clip.txt"), "w") as f:
        f.write("# Written by tools/training/drive_clip.py; do not edit.\n")
        f.write("# drive-clip.wav: channel 0 the clip, channel k the overdrive (gxts9, level %g dB, tone %g Hz)\n"
                % (refs.DRIVE_LEVEL_DB, refs.DRIVE_TONE_HZ))
        f.write("# at the k-th condition below. The clip: held-out playing seed %d, %.3f s from each section\n"
                % (refs.SEEDS["test"], PIECE_SECONDS))
        f.write("# starting at samples %s, %g ms fades, 16 bits.\n" % (" ".join(map(str, starts)), FADE_SECONDS * 1000))
        for name in PACKAGES:
            f.write("# package %s %s\n" % (name, package_version(name)))
        f.write("# model %s sha256 %s\n" % (os.path.basename(args.model), hashlib.sha256(model_bytes).hexdigest()))
        f.write("# after %g ms of silence: condition knob ESR pre-emphasised-ESR band-share-dB reference-band-share-dB\n"
                % (WARMUP_SECONDS * 1000))
        for line in lines:
            f.write(line + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
