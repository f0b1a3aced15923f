#!/usr/bin/python3
"""Checks that an exported ".zbm" file reproduces the PyTorch network it came from.

  /usr/bin/python3 tools/training/verify_export.py RUN

Runs the run's best weights in PyTorch and its exported RUN.zbm through the file format's
reference inference (tests/tools/lstm_reference.py: the product's activation approximations,
double precision) on a second of the validation material, and prints the ESR between the two.
Exit status 1 when the file is not the export of the best weights, or the ESR is above 1e-3:
trained models run their gates near the ends of their range, where the product's tanh and
logistic approximations differ from PyTorch's by up to about 1e-2, and that alone puts the
trained amp models at 5e-5 to 2e-4.
"""

import os
import sys

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "tools"))

import lstm_reference  # noqa: E402
import train  # noqa: E402
import zbm  # noqa: E402


def main():
    name = sys.argv[1]
    folder = train.checkpoint_dir(name)
    saved = torch.load(os.path.join(folder, "last.pt"))
    hidden, inputs = train.RUNS[name][:2]
    net = zbm.Net(hidden, inputs)
    net.load_state_dict(saved["state"]["best_model"] or saved["model"])
    with open(os.path.join(folder, name + ".zbm"), "rb") as f:
        data = f.read()
    if data != zbm.to_bytes(net):
        print("%s.zbm is not the export of the best weights" % name)
        return 1
    _, valid = train.load_data(name)
    x = valid[-1][0][: train.refs.gd.RATE]
    with torch.no_grad():
        y_torch, _ = net(torch.from_numpy(x[None]))
    y_torch = y_torch[0].double().numpy()
    cond = [float(x[0, 1])] if inputs > 1 else []
    y_ref = lstm_reference.Model(data).run(x[:, 0].astype(np.float64), cond)
    e = float(np.sum((y_ref - y_torch) ** 2) / np.sum(y_torch ** 2))
    print("%s: ESR between PyTorch and the exported file %.3g" % (name, e))
    return 0 if e <= 1e-3 else 1


if __name__ == "__main__":
    sys.exit(main())
