#!/usr/bin/python3
"""Reference inference for ".zbm" LSTM model files, written straight from the file format and
the network's definition, independently of the C++ code: the weights are kept in the file's own
row-major order (not transposed) and everything is computed in double precision.

Usage:
  lstm_reference.py MODEL INPUT OUTPUT [--cond v1,v2,...]
      MODEL   a ".zbm" file
      INPUT   raw little-endian float32 samples
      OUTPUT  written as raw little-endian float32 samples, one per input sample
      --cond  conditioning values used for every sample; missing ones count as 0
  lstm_reference.py --activations v1,v2,...
      prints "v S(v) T'(v)" per value

Exit status 0 on success, 2 on a refused model file.
"""

import struct
import sys

import numpy as np


def pade(u):
    u = np.clip(u, -8.0, 8.0)
    u2 = u * u
    return u * (10395.0 + 1260.0 * u2 + 21.0 * u2 * u2) / (
        10395.0 + 4725.0 * u2 + 210.0 * u2 * u2 + u2 * u2 * u2
    )


def tanh_approx(v):
    t = pade(v)
    return np.where(t < -1.0, -1.0, np.minimum(t, 1.0))


def sigmoid_approx(v):
    t = pade(np.asarray(v) / 2.0)
    return np.where(t < -1.0, 0.0, 0.5 * np.minimum(t, 1.0) + 0.5)


class Model:
    def __init__(self, data):
        if len(data) < 12 or data[:4] != b"ZBM1":
            raise ValueError("not a ZBM1 file")
        hidden, inputs = struct.unpack_from("<II", data, 4)
        if not (1 <= hidden <= 512 and 1 <= inputs <= 8):
            raise ValueError("H or I out of range")
        count = 4 * hidden * inputs + 4 * hidden * hidden + 9 * hidden + 1
        if len(data) < 12 + 4 * count:
            raise ValueError("file too short")
        values = np.frombuffer(data, dtype="<f4", count=count, offset=12).astype(np.float64)
        pos = 0

        def take(n):
            nonlocal pos
            part = values[pos : pos + n]
            pos += n
            return part

        self.hidden = hidden
        self.inputs = inputs
        self.w_ih = take(4 * hidden * inputs).reshape(4 * hidden, inputs)
        self.w_hh = take(4 * hidden * hidden).reshape(4 * hidden, hidden)
        self.b_ih = take(4 * hidden)
        self.b_hh = take(4 * hidden)
        self.w_out = take(hidden)
        self.b_out = take(1)[0]

    def run(self, samples, cond):
        H = self.hidden
        extra = np.zeros(self.inputs - 1)
        for k in range(min(len(cond), self.inputs - 1)):
            extra[k] = cond[k]
        h = np.zeros(H)
        c = np.zeros(H)
        bias = self.b_ih + self.b_hh
        cond_part = self.w_ih[:, 1:] @ extra if self.inputs > 1 else np.zeros(4 * H)
        out = np.empty(len(samples))
        for n, x in enumerate(samples):
            z = bias + self.w_ih[:, 0] * x + cond_part + self.w_hh @ h
            i = sigmoid_approx(z[0:H])
            f = sigmoid_approx(z[H : 2 * H])
            g = tanh_approx(z[2 * H : 3 * H])
            o = sigmoid_approx(z[3 * H : 4 * H])
            c = f * c + i * g
            h = o * tanh_approx(c)
            out[n] = x + self.b_out + float(self.w_out @ h)
        return out


def main(argv):
    if len(argv) >= 2 and argv[0] == "--activations":
        for text in argv[1].split(","):
            v = float(text)
            print(f"{v!r} {float(sigmoid_approx(v))!r} {float(tanh_approx(v))!r}")
        return 0

    if len(argv) not in (3, 5):
        sys.stderr.write(__doc__)
        return 1

    cond = []
    if len(argv) == 5:
        if argv[3] != "--cond":
            sys.stderr.write(__doc__)
            return 1
        cond = [float(t) for t in argv[4].split(",") if t]

    with open(argv[0], "rb") as f:
        data = f.read()
    try:
        model = Model(data)
    except ValueError as e:
        sys.stderr.write(f"refused: {e}\n")
        return 2

    samples = np.fromfile(argv[1], dtype="<f4").astype(np.float64)
    out = model.run(samples, cond)
    out.astype("<f4").tofile(argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
