#!/usr/bin/python3
"""Deterministic guitar-like training material at 48 kHz, from a seed.

Plucked strings are synthesised from their partials: stiff-string inharmonicity
(f_n = n f0 sqrt(1 + B n^2)), a pluck-position comb, a pickup-position comb, per-partial decay
that quickens with frequency, and the pickup's resonance (a second-order low-pass peak at
2.5-5 kHz). Phrases hold single notes, strummed chords, palm mutes and bends. Sweeps and noise
bursts fill the extremes. Nothing is read from disk: the same seed gives the same samples.
"""

import numpy as np

RATE = 48000

# Open strings of a standard-tuned guitar (E2 .. E4), MIDI numbers.
OPEN_STRINGS = [40, 45, 50, 55, 59, 64]
CHORD_SHAPES = [  # frets per string, None = not played
    [0, 2, 2, 1, 0, 0], [None, 0, 2, 2, 2, 0], [None, None, 0, 2, 3, 2], [3, 2, 0, 0, 0, 3],
    [None, 3, 2, 0, 1, 0], [0, 2, 2, 0, 0, 0], [1, 3, 3, 2, 1, 1], [None, 0, 2, 2, 1, 0],
    [3, 5, 5, 4, 3, 3], [None, 5, 7, 7, None, None], [0, 2, 2, None, None, None],
]


def midi_hz(m):
    return 440.0 * 2.0 ** ((m - 69) / 12.0)


def resonant_lowpass(x, freq, q):
    """RBJ low-pass (the pickup's resonance with the cable's capacitance)."""
    w = 2 * np.pi * freq / RATE
    alpha = np.sin(w) / (2 * q)
    cw = np.cos(w)
    b = np.array([(1 - cw) / 2, 1 - cw, (1 - cw) / 2])
    a = np.array([1 + alpha, -2 * cw, 1 - alpha])
    b, a = b / a[0], a / a[0]
    return lfilter(b, a, x)


def lfilter(b, a, x):
    """A second-order recursive filter, applied as the FIR of its impulse response (run out to
    where it has decayed below 1e-9) through FFT convolution: exact enough and vectorised."""
    b0, b1, b2 = b
    _, a1, a2 = a
    h = [1.0, -a1]
    while len(h) < 400000:
        h.append(-a1 * h[-1] - a2 * h[-2])
        if len(h) > 64 and max(abs(h[-1]), abs(h[-2])) < 1e-9:
            break
    v = np.convolve(x, [b0, b1, b2])[: len(x)]
    return fft_convolve(v, np.array(h))[: len(x)]


def fft_convolve(x, h):
    n = len(x) + len(h) - 1
    size = 1 << (n - 1).bit_length()
    return np.fft.irfft(np.fft.rfft(x, size) * np.fft.rfft(h, size), size)[:n]


def string_note(rng, f0, seconds, mute=False, bend=0.0, velocity=1.0):
    """One plucked string: partials with inharmonicity, combs for pluck and pickup, decay."""
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    # Bend: the pitch rises by `bend` semitones over 80-250 ms, starting after 100-400 ms.
    if bend != 0.0:
        start = rng.uniform(0.1, 0.4)
        rise = rng.uniform(0.08, 0.25)
        shape = np.clip((t - start) / rise, 0.0, 1.0)
        shape = shape * shape * (3 - 2 * shape)
        ratio = 2.0 ** (bend * shape / 12.0)
    else:
        ratio = np.ones(n)
    base_phase = 2 * np.pi * np.cumsum(f0 * ratio) / RATE
    B = rng.uniform(0.5e-4, 4e-4) * (110.0 / f0) ** 0.5
    pluck = rng.uniform(0.08, 0.3)
    pickup = rng.uniform(0.05, 0.25)
    t60_fund = rng.uniform(1.5, 4.0) if not mute else rng.uniform(0.08, 0.2)
    out = np.zeros(n)
    max_partials = int(min(200, 16000.0 / f0))
    for k in range(1, max_partials + 1):
        stretch = k * np.sqrt(1 + B * k * k)
        fk = f0 * stretch
        if fk * ratio.max() > 18000.0:
            break
        amp = np.sin(np.pi * k * pluck) * np.sin(np.pi * k * pickup) / k
        if mute:
            amp *= 1.0 / (1.0 + (fk / 700.0) ** 2)
        t60 = t60_fund / (1.0 + (fk / 1500.0) ** 1.5 + 0.002 * k)
        env = np.exp(-6.91 * t / t60)
        out += amp * env * np.sin(stretch * base_phase + rng.uniform(0, 2 * np.pi))
    attack = np.minimum(1.0, t / rng.uniform(0.0005, 0.003))
    out *= attack
    # Pick noise: a short burst of filtered noise at the attack.
    burst = int(0.004 * RATE)
    noise = rng.standard_normal(burst) * np.exp(-np.arange(burst) / (0.0008 * RATE)) * 0.15
    out[:burst] += noise
    peak = np.max(np.abs(out)) + 1e-12
    return out / peak * velocity


def resonant_highpass(x, freq, q=0.7071):
    """RBJ high-pass: takes out what lies below the amplifier's input section."""
    w = 2 * np.pi * freq / RATE
    alpha = np.sin(w) / (2 * q)
    cw = np.cos(w)
    b = np.array([(1 + cw) / 2, -(1 + cw), (1 + cw) / 2])
    a = np.array([1 + alpha, -2 * cw, 1 - alpha])
    b, a = b / a[0], a / a[0]
    return lfilter(b, a, x)


def pickup(x, rng):
    return resonant_lowpass(x, rng.uniform(2500, 5000), rng.uniform(1.5, 4.0))


def phrase(rng, seconds):
    """A phrase of one kind of playing, peak-normalised to 1 before the caller's level."""
    n = int(seconds * RATE)
    out = np.zeros(n)
    kind = rng.choice(["single", "chords", "mutes", "bends"], p=[0.35, 0.3, 0.15, 0.2])
    pos = 0
    while pos < n:
        if kind == "chords":
            shape = CHORD_SHAPES[rng.integers(len(CHORD_SHAPES))]
            capo = int(rng.integers(0, 6))
            strum = rng.uniform(0.005, 0.03)
            length = rng.uniform(0.6, 2.0)
            down = rng.random() < 0.6
            order = range(6) if down else range(5, -1, -1)
            for j, s in enumerate(order):
                fret = shape[s]
                if fret is None:
                    continue
                f0 = midi_hz(OPEN_STRINGS[s] + fret + capo)
                note = string_note(rng, f0, length, velocity=rng.uniform(0.5, 1.0))
                at = pos + int(j * strum * RATE)
                end = min(n, at + len(note))
                if at < n:
                    out[at:end] += note[: end - at]
            pos += int(length * rng.uniform(0.5, 1.0) * RATE)
        else:
            s = int(rng.integers(6))
            f0 = midi_hz(OPEN_STRINGS[s] + int(rng.integers(0, 15)))
            mute = kind == "mutes"
            length = rng.uniform(0.1, 0.35) if mute else rng.uniform(0.2, 1.5)
            bend = rng.choice([0.5, 1.0, 2.0]) if kind == "bends" and rng.random() < 0.7 else 0.0
            note = string_note(rng, f0, length + (0.4 if bend else 0.0), mute=mute, bend=bend,
                               velocity=rng.uniform(0.4, 1.0))
            end = min(n, pos + len(note))
            out[pos:end] += note[: end - pos]
            pos += int(length * RATE * rng.uniform(0.6, 1.0))
    out = pickup(out, rng)
    return out / (np.max(np.abs(out)) + 1e-12)


def sweep(rng, seconds):
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    f1, f2 = 20.0, 20000.0
    k = np.log(f2 / f1)
    phase = 2 * np.pi * f1 * seconds / k * (np.exp(t / seconds * k) - 1)
    fade = np.minimum(1.0, np.minimum(t, seconds - t) / 0.01)
    return np.sin(phase) * fade


def noise(rng, seconds):
    n = int(seconds * RATE)
    x = rng.standard_normal(n)
    if rng.random() < 0.5:  # pink-ish: -3 dB per octave through the spectrum
        spec = np.fft.rfft(x)
        f = np.arange(len(spec)) + 1.0
        x = np.fft.irfft(spec / np.sqrt(f), n)
    bursts = (np.sin(2 * np.pi * rng.uniform(0.5, 3) * np.arange(n) / RATE) > 0).astype(float)
    env = resonant_lowpass(bursts, 40.0, 0.7)
    return x / (np.max(np.abs(x)) + 1e-12) * np.clip(env, 0, 1)


def db(v):
    return 10.0 ** (v / 20.0)


def playing(seed, seconds, low_db=-24.0, high_db=24.0, extras=0.15, usual_db=None, usual_share=0.0,
            extras_highpass_hz=None):
    """Phrases of 1.5-4 s, each at a level drawn in dB between low_db and high_db relative to a
    DI peak of -12 dBFS (the input trim spans +-24 dB), with sweeps and noise bursts as
    `extras` of the time. With usual_db (a range in the same terms), that share of the pieces
    takes its level from there instead: the levels real playing reaches, while the rest still
    cover the whole span. extras_highpass_hz high-passes the sweeps and noise (nothing a guitar
    plays lies below the amplifier's input cut). Returns float32 samples."""
    rng = np.random.default_rng(seed)
    n = int(seconds * RATE)
    out = np.zeros(n)
    pos = 0
    while pos < n:
        length = rng.uniform(1.5, 4.0)
        r = rng.random()
        part = sweep(rng, length) if r < extras / 2 else noise(rng, length) if r < extras else phrase(rng, length)
        if r < extras and extras_highpass_hz:
            # Fourth order: a sweep lingers at its lowest notes, and one second order stage
            # leaves them only 7-19 dB down.
            part = resonant_highpass(resonant_highpass(part, extras_highpass_hz), extras_highpass_hz)
            part /= np.max(np.abs(part)) + 1e-12
        if usual_db is not None and rng.random() < usual_share:
            level = 0.25 * db(rng.uniform(*usual_db))
        else:
            level = 0.25 * db(rng.uniform(low_db, high_db))
        end = min(n, pos + len(part))
        out[pos:end] = part[: end - pos] * level
        pos = end
    return out.astype(np.float32)


def held_out(seed=3, seconds=20.0):
    """The held-out clip: playing only, in three sections (soft, medium, loud: DI peaks at -30,
    -18 and -6 dBFS)."""
    rng = np.random.default_rng(seed)
    n = int(seconds * RATE)
    third = n // 3
    out = np.zeros(n)
    for i, peak_db in enumerate([-30.0, -18.0, -6.0]):
        pos = i * third
        end_section = n if i == 2 else (i + 1) * third
        while pos < end_section:
            part = phrase(rng, rng.uniform(1.5, 3.0))
            end = min(end_section, pos + len(part))
            out[pos:end] = part[: end - pos] * db(peak_db)
            pos = end
    return out.astype(np.float32), [(0, third), (third, 2 * third), (2 * third, n)]
