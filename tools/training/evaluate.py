#!/usr/bin/python3
"""Held-out figures for model files against their references.

  /usr/bin/python3 tools/training/evaluate.py [--amp FILE.zbm]... [--drive FILE.zbm]...

For each amp model (followed by its response, MODEL.response.f32, where there is one; --alone:
never): ESR and pre-emphasised ESR (1 - 0.85 z^-1) against Guitarix's amplifier
(cabinet off) on the held-out clip, per section (soft, medium, loud) and in all, and the
60-250 Hz share of the total (dB) beside the reference's. For each drive model: the same at
every knob position, the two held-out positions marked. Models run through the reference
inference of the file format (tests/tools/lstm_reference.py), activations as shipped.
"""

import argparse
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "tools"))

import lstm_reference  # noqa: E402
import references as refs  # noqa: E402


def esr(y, t):
    return float(np.sum((y - t) ** 2) / (np.sum(t ** 2) + 1e-20))


def pre(x):
    return np.concatenate([[x[0]], x[1:] - 0.85 * x[:-1]])


def band_share_db(x, lo=60.0, hi=250.0):
    spec = np.abs(np.fft.rfft(x)) ** 2
    f = np.fft.rfftfreq(len(x), 1.0 / refs.gd.RATE)
    return 10 * np.log10(spec[(f >= lo) & (f < hi)].sum() / spec.sum())


def run_model(path, x, cond=()):
    with open(path, "rb") as f:
        model = lstm_reference.Model(f.read())
    return model.run(x.astype(np.float64), list(cond)).astype(np.float64)


def response_path(model_path):
    """Where the model's linear response (fit_response.py) lies: beside it, MODEL.response.f32."""
    return model_path[:-len(".zbm")] + ".response.f32"


def response_of(model_path):
    """The model's response, or None when it has none."""
    p = response_path(model_path)
    return np.fromfile(p, dtype="<f4").astype(np.float64) if os.path.exists(p) else None


def through(y, h):
    """y through the causal filter h, as long as y (the chain's cabinet does this)."""
    return np.convolve(y, h)[:len(y)]


def figures(y, t, sections):
    rows = []
    for name, (a, b) in zip(["soft", "medium", "loud"], sections):
        rows.append((name, esr(y[a:b], t[a:b]), esr(pre(y[a:b]), pre(t[a:b])),
                     band_share_db(y[a:b]), band_share_db(t[a:b])))
    rows.append(("all", esr(y, t), esr(pre(y), pre(t)), band_share_db(y), band_share_db(t)))
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--amp", action="append", default=[])
    ap.add_argument("--drive", action="append", default=[])
    ap.add_argument("--alone", action="store_true", help="amp models without their responses")
    ap.add_argument("--seconds-per-section", type=float, default=0.0,
                    help="only the first S seconds of each section (quicker; 0: all)")
    args = ap.parse_args()
    x, sections = refs.held_out_set()
    full_x = x
    if args.seconds_per_section > 0:
        take = int(args.seconds_per_section * refs.gd.RATE)
        keep = np.concatenate([np.arange(a, min(b, a + take)) for a, b in sections])
        sections = [(i * take, (i + 1) * take) for i in range(3)]
    else:
        keep = np.arange(len(x))
    x = x[keep]
    if args.amp:
        t = refs.cached("held_out_amp_%s" % refs.key(refs.AMP_SETTINGS, refs.AMP_INVERT), lambda: refs.render_amp(full_x))[keep]
        for path in args.amp:
            y = run_model(path, x)
            h = response_of(path)
            if h is not None and not args.alone:
                y = through(y, h)
            print("%s%s against the amplifier, held-out clip:" % (
                os.path.basename(path), " with its response" if h is not None and not args.alone else ""))
            for name, e, ep, band, band_ref in figures(y, t.astype(np.float64), sections):
                print("  %-6s ESR %.4f  pre-emphasised %.4f  60-250 Hz share %+.1f dB (reference %+.1f dB)"
                      % (name, e, ep, band, band_ref))
    for path in args.drive:
        print("%s against the overdrive, held-out clip:" % os.path.basename(path))
        for c in refs.DRIVE_CONDITIONS:
            t = refs.cached("held_out_drive_%s" % refs.key(refs.drive_settings(c)), lambda: refs.render_drive(full_x, c))[keep]
            y = run_model(path, x, [c])
            e, ep = esr(y, t), esr(pre(y), pre(t))
            print("  knob %.2f (c %.3f)%s ESR %.4f  pre-emphasised %.4f" % (
                refs.drive_knob(c), c, " held out" if c in refs.DRIVE_HELD_OUT else "         ", e, ep))


if __name__ == "__main__":
    main()
