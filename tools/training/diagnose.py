#!/usr/bin/python3
"""Where an amp model's error on the held-out clip comes from: the reference or the model.

  /usr/bin/python3 tools/training/diagnose.py [--model resources/models/wr_a.zbm] [--quick]

Prints, for Guitarix's amplifier (cabinet off) as the training renders it:
  1. causality: the ESR of least-squares FIR predictors (300 taps) from the input to the
     reference, with 0-16 samples of lookahead, on the held-out soft and medium sections and on
     white noise. If lookahead helped, the reference would lead its input and no causal model
     could follow it.
  2. memory: each later section of the held-out clip rendered on its own against the same
     samples rendered in context (sag or slow bias states would keep them apart for seconds).
  3. level: gain, phase and the share outside the fundamental for 100 Hz and 1 kHz sines from
     -60 to 0 dBFS.
  4. repeatability: the same input rendered three times.
  5. the model: its held-out ESR per section, what the best scale would leave, and its error
     per octave band (band ESR and share of the section's error).
  6. one linear FIR (300 taps) for the whole held-out clip: fitted to the clip itself (what a
     filter alone reaches across the three levels) and fitted to the validation set, each
     second's share of the fit weighted by its energy as the training loss does, or
     level-balanced (each second divided by its energy, floored at -50 dBFS RMS).
--quick leaves out 1 and 6 (a few CPU minutes).
"""

import argparse
import os
import sys

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import references as refs  # noqa: E402
import zbm  # noqa: E402

RATE = refs.gd.RATE
SECTIONS = ["soft", "medium", "loud"]
BANDS = [(0, 30), (30, 60), (60, 125), (125, 250), (250, 500), (500, 1000), (1000, 2000), (2000, 4000),
         (4000, 8000), (8000, 24000)]


def esr(y, t):
    y, t = np.asarray(y, np.float64), np.asarray(t, np.float64)
    return float(((y - t) ** 2).sum() / ((t ** 2).sum() + 1e-30))


def fir_fit_esr(x, t, taps, lookahead):
    """Least-squares y[n] = sum h[k] x[n - k], k = -lookahead .. taps - 1; in-sample ESR."""
    x, t = np.asarray(x, np.float64), np.asarray(t, np.float64)
    lags = np.arange(-lookahead, taps)
    padded = np.concatenate([np.zeros(taps), x, np.zeros(lookahead)])
    rows = np.arange(taps, len(x))
    X = padded[rows[:, None] + taps - lags[None, :]]
    h, *_ = np.linalg.lstsq(X, t[rows], rcond=None)
    return esr(X @ h, t[rows])


def held_out():
    x, sections = refs.held_out_set()
    t = refs.cached("held_out_amp_%s" % refs.key(refs.AMP_SETTINGS, refs.AMP_INVERT), lambda: refs.render_amp(x))
    return x, t.astype(np.float64), sections


def causality(x, t, sections):
    print("1. FIR predictors (300 taps), ESR per lookahead L (samples):")
    rng = np.random.default_rng(7)
    cases = [("held-out %s, first 2 s" % SECTIONS[k], x[a : a + 2 * RATE], t[a : a + 2 * RATE])
             for k, (a, _) in enumerate(sections[:2])]
    for level in (-40, -30):
        noise = (rng.standard_normal(2 * RATE) * 10 ** (level / 20)).astype(np.float32)
        cases.append(("white noise %d dBFS RMS" % level, noise, refs.render_amp(noise)))
    for name, xi, ti in cases:
        print("   %-28s %s" % (name, "  ".join("L=%d %.4f" % (L, fir_fit_esr(xi, ti, 300, L)) for L in (0, 1, 2, 4, 8, 16))),
              flush=True)


def memory(x, t, sections):
    print("2. sections rendered alone against in context (ESR):")
    for k in (1, 2):
        a, b = sections[k]
        alone = refs.render_amp(x[a:b])
        print("   %-6s first 0.1 s %.1e, 0.1-1 s %.1e, after 1 s %.1e" % (
            SECTIONS[k], esr(alone[:4800], t[a : a + 4800]), esr(alone[4800:RATE], t[a + 4800 : a + RATE]),
            esr(alone[RATE:], t[a + RATE : b])), flush=True)


def level_response():
    print("3. sines through the amplifier (gain, phase, share outside the fundamental):")
    n = RATE // 2
    for f in (100.0, 1000.0):
        row = []
        for level in (-60, -40, -20, -10, 0):
            s = (np.sin(2 * np.pi * f * np.arange(n) / RATE) * 10 ** (level / 20)).astype(np.float32)
            y = refs.render_amp(s).astype(np.float64)[n // 2 :]
            probe = np.exp(-2j * np.pi * f * np.arange(n // 2, n) / RATE)
            H = (y @ probe) / (s[n // 2 :].astype(np.float64) @ probe)
            rest = 1 - abs(y @ probe) ** 2 / (len(y) / 2) / (y @ y)
            row.append("%d dB: %+.1f dB %+.0f deg %.3f" % (level, 20 * np.log10(abs(H)), np.degrees(np.angle(H)), rest))
        print("   %5g Hz  %s" % (f, "; ".join(row)), flush=True)


def repeatability():
    noise = (np.random.default_rng(8).standard_normal(2 * RATE) * 10 ** (-50 / 20)).astype(np.float32)
    runs = [refs.render_amp(noise) for _ in range(3)]
    print("4. three renders of the same noise: ESR of the 2nd and 3rd against the 1st %.1e %.1e" % (
        esr(runs[1], runs[0]), esr(runs[2], runs[0])), flush=True)


def model_error(path, x, t, sections):
    with open(path, "rb") as f:
        net = zbm.from_bytes(f.read())
    with torch.no_grad():
        y = net(torch.from_numpy(x)[None, :, None])[0][0].double().numpy()
    print("5. %s on the held-out clip:" % os.path.basename(path))
    for name, (a, b) in zip(SECTIONS, sections):
        ys, ts = y[a:b], t[a:b]
        g = (ys @ ts) / (ys @ ys)
        E = np.abs(np.fft.rfft(ys - ts)) ** 2
        T = np.abs(np.fft.rfft(ts)) ** 2
        fb = np.fft.rfftfreq(b - a, 1.0 / RATE)
        bands = []
        for lo, hi in BANDS:
            m = (fb >= lo) & (fb < hi)
            bands.append("%d-%d %.2f (%d%%)" % (lo, hi, E[m].sum() / max(T[m].sum(), 1e-30), round(100 * E[m].sum() / E.sum())))
        print("   %-6s ESR %.4f (best scale %.3f: %.4f); band ESR (share): %s" % (
            name, esr(ys, ts), g, esr(g * ys, ts), ", ".join(bands)), flush=True)


def fir_normal_fit(x, t, taps=300, piece=12000, balanced=False):
    A, B = np.zeros((taps, taps)), np.zeros(taps)
    padded = np.concatenate([np.zeros(taps), np.asarray(x, np.float64)])
    for a in range(0, len(x) - piece + 1, piece):
        rows = np.arange(a, a + piece)
        X = padded[rows[:, None] + taps - np.arange(taps)[None, :]]
        Y = np.asarray(t[a : a + piece], np.float64)
        w = 1.0 / (Y @ Y / piece + 3e-3 ** 2) if balanced else 1.0
        A += w * X.T @ X
        B += w * X.T @ Y
    h = np.linalg.solve(A + 1e-12 * np.trace(A) / taps * np.eye(taps), B)
    return lambda v: np.convolve(np.asarray(v, np.float64), h)[: len(v)]


def one_filter(x, t, sections):
    print("6. one linear FIR (300 taps) on the held-out clip, ESR per section and in all:")
    vx, vt = refs.amp_set("valid", 30)
    for name, fitted in (("fitted to the clip itself", fir_normal_fit(x, t)),
                         ("fitted to the validation set", fir_normal_fit(vx, vt)),
                         ("the same, level-balanced", fir_normal_fit(vx, vt, balanced=True))):
        p = fitted(x)
        print("   %-30s %s, all %.4f" % (name, ", ".join(
            "%s %.4f" % (n, esr(p[a:b], t[a:b])) for n, (a, b) in zip(SECTIONS, sections)), esr(p, t)), flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--model", default=os.path.join(refs.REPO, "resources", "models", "wr_a.zbm"))
    ap.add_argument("--quick", action="store_true")
    args = ap.parse_args()
    torch.set_num_threads(1)
    x, t, sections = held_out()
    if not args.quick:
        causality(x, t, sections)
    memory(x, t, sections)
    level_response()
    repeatability()
    model_error(args.model, x, t, sections)
    if not args.quick:
        one_filter(x, t, sections)


if __name__ == "__main__":
    main()
