#!/usr/bin/python3
"""Reference renders through Guitarix's LV2 plug-ins (Debian package guitarix-lv2), by way of
the project's own offline host tov_lv2_render, and the data sets built from them.

Renders are cached under the build folder (TOV_TRAINING_DATA, default build/training-data) and
rebuilt from their seeds whenever they are missing; none of them belongs in the repository.
"""

import hashlib
import json
import os
import struct
import subprocess
import tempfile

import numpy as np

import guitar_data as gd

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
CACHE = os.environ.get("TOV_TRAINING_DATA", os.path.join(REPO, "build", "training-data"))
RENDER = os.environ.get("TOV_LV2_RENDER", os.path.join(REPO, "build", "tools", "lv2_render", "tov_lv2_render"))

AMP_URI = "http://guitarix.sourceforge.net/plugins/gx_amp#GUITARIX"
DRIVE_URI = "http://guitarix.sourceforge.net/plugins/gxts9#ts9sim"
# The amplifier as it ships, with its cabinet model off; everything else at its defaults.
AMP_SETTINGS = {"c_model": "Off"}
# Guitarix's amplifier comes out inverted against its input, and so do the product's amp models
# (the chain's low-drive substitute has their polarity): the render is kept as it comes.
AMP_INVERT = False
# The pedal's fixed output level (dB) and tone; its drive knob follows the model's condition.
DRIVE_LEVEL_DB = -6.0
DRIVE_TONE_HZ = 400.0


class MissingPlugin(Exception):
    pass


def write_wav(path, x):
    x = np.asarray(x, dtype="<f4")
    data = x.tobytes()
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 3, 1, gd.RATE, gd.RATE * 4, 4, 32))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def read_wav(path):
    with open(path, "rb") as f:
        b = f.read()
    if b[:4] != b"RIFF" or b[8:12] != b"WAVE":
        raise ValueError(path + ": not a WAV file")
    pos, fmt, bits = 12, None, None
    while pos + 8 <= len(b):
        cid, size = b[pos : pos + 4], struct.unpack_from("<I", b, pos + 4)[0]
        body = b[pos + 8 : pos + 8 + size]
        if cid == b"fmt ":
            fmt, channels, _, _, _, bits = struct.unpack_from("<HHIIHH", body)
            if fmt == 0xFFFE:
                fmt = struct.unpack_from("<H", body, 24)[0]
        elif cid == b"data":
            if fmt == 3 and bits == 32:
                return np.frombuffer(body, dtype="<f4").astype(np.float32)[::channels]
            if fmt == 1 and bits == 16:
                return (np.frombuffer(body, dtype="<i2") / 32768.0).astype(np.float32)[::channels]
            raise ValueError(path + ": unsupported sample format")
        pos += 8 + size + (size & 1)
    raise ValueError(path + ": no data")


def render_once(uri, x, settings, invert=False):
    if not os.path.exists(RENDER):
        raise MissingPlugin("tov_lv2_render is not built: " + RENDER)
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in.wav"), os.path.join(tmp, "out.wav")
        write_wav(src, x)
        cmd = [RENDER, uri, src, dst]
        for k, v in settings.items():
            cmd += ["--set", "%s=%s" % (k, v)]
        if invert:
            cmd.append("--invert")
        r = subprocess.run(cmd, capture_output=True, text=True)
        if r.returncode == 77:
            raise MissingPlugin(r.stderr.strip())
        if r.returncode != 0:
            raise RuntimeError("render failed: " + r.stderr.strip())
        return read_wav(dst)


def render(uri, x, settings, invert=False, attempts=4):
    """x through the plug-in; output sample n belongs to input sample n. On a busy machine
    Guitarix's amplifier has now and then come out one block (512 samples) late with nothing
    reported, so a render counts only once two runs agree sample for sample."""
    runs = []
    for _ in range(attempts):
        y = render_once(uri, x, settings, invert)
        if any(np.array_equal(y, r) for r in runs):
            return y
        runs.append(y)
    raise RuntimeError("renders of the same input through %s disagree (%d tries)" % (uri, attempts))


def cached(name, make):
    """An array from the cache, made (and stored) on a miss."""
    os.makedirs(CACHE, exist_ok=True)
    path = os.path.join(CACHE, name + ".npy")
    if os.path.exists(path):
        return np.load(path)
    value = make()
    np.save(path + ".tmp.npy", value)
    os.replace(path + ".tmp.npy", path)
    return value


def key(*parts):
    return hashlib.sha1(json.dumps(parts, sort_keys=True).encode()).hexdigest()[:12]


def drive_knob(c):
    """The pedal's drive knob (0..1) for the model's condition value (0.24 .. 1)."""
    return min(1.0, max(0.0, (c - 0.24) / 0.76))


def drive_settings(c):
    return {"Drive": "%.6f" % drive_knob(c), "Level": "%g" % DRIVE_LEVEL_DB, "Tone": "%g" % DRIVE_TONE_HZ}


def render_drive(x, c):
    return render(DRIVE_URI, x, drive_settings(c))


def render_amp(x):
    return render(AMP_URI, x, AMP_SETTINGS, invert=AMP_INVERT)


# Condition values of the drive data: eleven knob positions; two are held out of training.
DRIVE_CONDITIONS = [round(0.24 + 0.076 * k, 3) for k in range(11)]
DRIVE_HELD_OUT = [DRIVE_CONDITIONS[3], DRIVE_CONDITIONS[7]]
DRIVE_TRAINED = [c for c in DRIVE_CONDITIONS if c not in DRIVE_HELD_OUT]

SEEDS = {"train": 1, "valid": 2, "test": 3}

# What the amp models train on. "mixed": the DI at every trim (+-24 dB), sweeps and noise
# bursts (15 % of the time, down to 20 Hz), and the pedal's output in 35 % of the stretches at
# any level 0.05-2. Its loud pedal stretches and sub-60 Hz content outweigh the playing in the
# loss. "play": like real use. Phrases mostly at the DI peaks playing reaches (-40..0 dBFS), the
# rest still over the whole trim span; a small share of sweeps and noise, high-passed at 60 Hz;
# the pedal in a tenth of the stretches, its level log-uniform over 0.05-2 (rarely near 2).
# Its validation set is playing only, at those levels, with seeds of its own.
MATERIALS = {
    "mixed": {
        "seeds": SEEDS,
        "di": {},
        "pedal": {"share": 0.35, "log_level": False},
    },
    "play": {
        "seeds": {"train": 6, "valid": 7},
        "di": {
            "train": {"extras": 0.06, "extras_highpass_hz": 60.0, "usual_db": (-28.0, 12.0), "usual_share": 0.9},
            "valid": {"extras": 0.0, "low_db": -28.0, "high_db": 12.0},
        },
        "pedal": {"share": 0.1, "log_level": True, "valid_share": 0.0},
    },
    # Playing alone at the levels of the "play" validation set, from a seed of its own: trained
    # beside "play", it weighs the playing a guitarist does over the extremes the chain allows.
    "natural": {
        "seeds": {"train": 8},
        "di": {"train": {"extras": 0.0, "low_db": -28.0, "high_db": 12.0}},
        "pedal": {"share": 0.0, "log_level": True},
    },
}


def amp_input(split, seconds, material="mixed"):
    """What the chain can hand an amp model: the trimmed DI (+-24 dB), and the pedal's output at
    any drive times its level (0..2), in alternating stretches of a few seconds."""
    m = MATERIALS[material]
    seed = m["seeds"][split]
    pedal = m["pedal"]
    share = pedal.get("valid_share", pedal["share"]) if split == "valid" else pedal["share"]

    def make():
        di = gd.playing(seed, seconds, **m["di"].get(split, {}))
        rng = np.random.default_rng(seed + 1000)
        x = di.copy()
        pos, n = 0, len(di)
        pieces = []
        while pos < n:
            length = int(rng.uniform(2.0, 5.0) * gd.RATE)
            end = min(n, pos + length)
            if rng.random() < share:
                c = float(rng.choice(DRIVE_CONDITIONS))
                if pedal["log_level"]:
                    level = float(np.exp(rng.uniform(np.log(0.05), np.log(2.0))))
                else:
                    level = float(rng.uniform(0.05, 2.0))
                pieces.append((pos, end, c, level))
            pos = end
        for c in sorted(set(p[2] for p in pieces)):
            driven = render_drive(di, c)
            for a, b, cc, level in pieces:
                if cc == c:
                    x[a:b] = driven[a:b] * level
        return x.astype(np.float32)

    tag = "" if material == "mixed" else material + "_"
    return cached("amp_in_%s%s_%d" % (tag, split, seconds), make)


def amp_set(split, seconds, material="mixed"):
    x = amp_input(split, seconds, material)
    tag = "" if material == "mixed" else material + "_"
    y = cached("amp_out_%s%s_%d_%s" % (tag, split, seconds, key(AMP_SETTINGS, AMP_INVERT)), lambda: render_amp(x))
    return x, y


def drive_set(split, seconds, c):
    """DI at every level the input trim can give (+-24 dB) and the pedal's output at c."""
    seed = SEEDS[split] * 100 + int(round((c - 0.24) / 0.076))
    x = cached("drive_in_%s_%d_%d" % (split, seconds, seed), lambda: gd.playing(seed, seconds))
    y = cached("drive_out_%s_%d_%d_%s" % (split, seconds, seed, key(drive_settings(c))), lambda: render_drive(x, c))
    return x, y


def held_out_set():
    x, sections = gd.held_out(SEEDS["test"])
    return x, sections
