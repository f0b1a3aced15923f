#!/usr/bin/python3
"""The ".zbm" model file: a one-layer LSTM (gate rows input, forget, cell, output; separate
input and recurrent biases), one linear output, and the input added back to the output."""

import struct

import numpy as np
import torch


class Net(torch.nn.Module):
    def __init__(self, hidden, inputs):
        super().__init__()
        self.hidden, self.inputs = hidden, inputs
        self.lstm = torch.nn.LSTM(inputs, hidden, batch_first=True)
        self.out = torch.nn.Linear(hidden, 1)
        self.fast_lstm = None  # lstm_fast.use(net) sets it, for training

    def forward(self, x, state=None):
        """x: [batch, time, inputs] (audio in column 0); returns [batch, time] and the state."""
        h, state = self.fast_lstm(self.lstm, x, state) if self.fast_lstm else self.lstm(x, state)
        return x[..., 0] + self.out(h)[..., 0], state


def to_bytes(net):
    H, I = net.hidden, net.inputs
    parts = [
        net.lstm.weight_ih_l0.detach().reshape(4 * H, I),
        net.lstm.weight_hh_l0.detach().reshape(4 * H, H),
        net.lstm.bias_ih_l0.detach(),
        net.lstm.bias_hh_l0.detach(),
        net.out.weight.detach().reshape(H),
        net.out.bias.detach().reshape(1),
    ]
    values = np.concatenate([p.cpu().double().numpy().ravel() for p in parts]).astype("<f4")
    return b"ZBM1" + struct.pack("<II", H, I) + values.tobytes()


def from_bytes(data):
    if data[:4] != b"ZBM1":
        raise ValueError("not a ZBM1 file")
    H, I = struct.unpack_from("<II", data, 4)
    net = Net(H, I)
    count = 4 * H * I + 4 * H * H + 9 * H + 1
    v = torch.from_numpy(np.frombuffer(data, dtype="<f4", count=count, offset=12).astype(np.float32))
    pos = 0

    def take(n, shape):
        nonlocal pos
        part = v[pos : pos + n].reshape(shape)
        pos += n
        return part

    with torch.no_grad():
        net.lstm.weight_ih_l0.copy_(take(4 * H * I, (4 * H, I)))
        net.lstm.weight_hh_l0.copy_(take(4 * H * H, (4 * H, H)))
        net.lstm.bias_ih_l0.copy_(take(4 * H, (4 * H,)))
        net.lstm.bias_hh_l0.copy_(take(4 * H, (4 * H,)))
        net.out.weight.copy_(take(H, (1, H)))
        net.out.bias.copy_(take(1, (1,)))
    return net
