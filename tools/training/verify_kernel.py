#!/usr/bin/python3
"""Checks lstm_kernel.cpp against PyTorch's LSTM.

  /usr/bin/python3 tools/training/verify_kernel.py

For random weights of each size trained here (32 units one input, 16 units two inputs) and a
random starting state, compares the outputs, the final state and the gradients of a loss that
uses all three. Exit status 1 when any differs by more than 1e-4 relative.
"""

import os
import sys

import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import lstm_fast  # noqa: E402
import zbm  # noqa: E402


def run(net, x, t, state):
    net.zero_grad()
    y, (h, c) = net(x, state)
    loss = (y - t).pow(2).mean() + 0.1 * h.sum() + 0.2 * c.pow(2).sum()
    loss.backward()
    return [y.detach(), h.detach(), c.detach()] + [p.grad.clone() for p in net.parameters()]


def main():
    torch.manual_seed(1)
    worst = 0.0
    for hidden, inputs in ((32, 1), (16, 2)):
        net = zbm.Net(hidden, inputs)
        with torch.no_grad():
            for p in net.parameters():
                p.mul_(3.0)  # saturating gates as well as linear ones
        x = torch.randn(5, 700, inputs) * 0.5
        t = torch.randn(5, 700) * 0.3
        state = (torch.randn(1, 5, hidden) * 0.5, torch.randn(1, 5, hidden) * 0.5)
        expected = run(net, x, t, state)
        if not lstm_fast.use(net):
            print("lstm_kernel.cpp could not be built")
            return 1
        got = run(net, x, t, state)
        names = ["output", "final h", "final c"] + ["gradient " + n for n, _ in net.named_parameters()]
        for name, a, b in zip(names, expected, got):
            rel = float((a - b).norm() / (a.norm() + 1e-30))
            worst = max(worst, rel)
            print("H=%d I=%d %-28s %.1e" % (hidden, inputs, name, rel))
    return 0 if worst <= 1e-4 else 1


if __name__ == "__main__":
    sys.exit(main())
