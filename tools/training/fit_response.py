#!/usr/bin/python3
"""Fits each shipped amp model's linear response: the causal filter that, after the model, brings
its output closest to the amplifier's (least squares over the training material).

  /usr/bin/python3 tools/training/fit_response.py [--models resources/models] [--taps 512]

The reference amplifier ends in a fixed convolution (its presence stage: reflections 1.9-3.3 ms
after the direct sound, dying away over about 20 ms) that a one-layer LSTM of this size cannot
hold; after the model, a filter can. Writes MODEL.response.f32 (little-endian float32 taps,
48 kHz) beside each amp model file (wr_a, wr_b, ampL, ampR); the asset generator folds each into the cabinet impulse
response that follows that model in the chain. Prints the validation ESR without and with it.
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
from evaluate import esr, response_path, through  # noqa: E402

SEGMENT = 48000 * 5
WARMUP = 4800
# Playing as in use, and at natural levels: what the models were last trained on.
MATERIALS = ("play", "natural")
RIDGE = 1e-7


def run(net, x):
    """The model over a long signal, in overlapping pieces (each warmed up on what precedes it)."""
    starts = list(range(0, len(x), SEGMENT))
    pieces = [x[max(0, s - WARMUP): s + SEGMENT] for s in starts]
    n = max(len(p) for p in pieces)
    batch = np.zeros((len(pieces), n), np.float32)
    for i, p in enumerate(pieces):
        batch[i, n - len(p):] = p  # silence first: the model starts at rest
    with torch.no_grad():
        y = net(torch.from_numpy(batch)[..., None])[0].double().numpy()
    out = []
    for i, (s, p) in enumerate(zip(starts, pieces)):
        keep = min(SEGMENT, len(x) - s)
        out.append(y[i, n - keep:])
    return np.concatenate(out)


def correlations(y, t, taps):
    """r_yy[k] and r_yt[k] for k < taps, summed over pieces (FFT, zero-padded)."""
    ryy, ryt = np.zeros(taps), np.zeros(taps)
    for a in range(0, len(y), SEGMENT):
        ys, ts = y[a:a + SEGMENT], t[a:a + SEGMENT]
        m = 1 << int(np.ceil(np.log2(len(ys) + taps)))
        Y, T = np.fft.rfft(ys, m), np.fft.rfft(ts, m)
        ryy += np.fft.irfft(np.conj(Y) * Y, m)[:taps]
        ryt += np.fft.irfft(np.conj(Y) * T, m)[:taps]
    return ryy, ryt


def fit(ryy, ryt):
    taps = len(ryy)
    k = np.abs(np.arange(taps)[:, None] - np.arange(taps)[None, :])
    return np.linalg.solve(ryy[k] + RIDGE * ryy[0] * np.eye(taps), ryt)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--models", default=os.path.join(refs.REPO, "resources", "models"))
    ap.add_argument("--taps", type=int, default=512)
    args = ap.parse_args()
    vx, vt = refs.amp_set("valid", 60, "play")
    done = {}  # the same weights under two names get the same response
    for name in ("wr_a", "wr_b", "ampL", "ampR"):
        with open(os.path.join(args.models, name + ".zbm"), "rb") as f:
            data = f.read()
        if data in done:
            done[data].tofile(response_path(os.path.join(args.models, name + ".zbm")))
            print("%s: the same weights as an earlier model, the same response" % name)
            continue
        net = zbm.from_bytes(data)
        ryy, ryt = np.zeros(args.taps), np.zeros(args.taps)
        for m in MATERIALS:
            x, t = refs.amp_set("train", 300, m)
            a, b = correlations(run(net, x), t.astype(np.float64), args.taps)
            ryy += a
            ryt += b
        h = fit(ryy, ryt).astype("<f4")
        vy = run(net, vx)
        vz = through(vy, h.astype(np.float64))
        print("%s: validation ESR %.4f alone, %.4f with its response (%d taps)" % (
            name, esr(vy, vt), esr(vz, vt), args.taps), flush=True)
        h.tofile(response_path(os.path.join(args.models, name + ".zbm")))
        done[data] = h


if __name__ == "__main__":
    main()
