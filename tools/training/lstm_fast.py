"""The LSTM of zbm.Net run through lstm_kernel.cpp for training: the same parameters and the
same results as torch.nn.LSTM (to float rounding), in under a third of the CPU time.

The kernel is compiled on first use into build/training-data (g++, -O3 -march=native);
use(net) switches a network to it."""

import ctypes
import hashlib
import os
import subprocess

import numpy as np
import torch

import references as refs

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "lstm_kernel.cpp")
_lib = None


def library():
    global _lib
    if _lib is None:
        with open(SOURCE, "rb") as f:
            tag = hashlib.sha256(f.read()).hexdigest()[:12]
        os.makedirs(refs.CACHE, exist_ok=True)
        path = os.path.join(refs.CACHE, "lstm_kernel_%s.so" % tag)
        if not os.path.exists(path):
            tmp = path + ".%d.tmp" % os.getpid()
            subprocess.run(["g++", "-O3", "-march=native", "-shared", "-fPIC", "-o", tmp, SOURCE], check=True)
            os.replace(tmp, path)
        lib = ctypes.CDLL(path)
        p = ctypes.c_void_p
        lib.lstm_forward.argtypes = [ctypes.c_int] * 4 + [p] * 11
        lib.lstm_backward.argtypes = [ctypes.c_int] * 4 + [p] * 14
        _lib = lib
    return _lib


def _ptr(t):
    return ctypes.c_void_p(t.data_ptr())


def _c(t):
    return t.detach().contiguous().float()


class _Lstm(torch.autograd.Function):
    @staticmethod
    def forward(ctx, x, wih, whh, bih, bhh, h0, c0):
        B, T, I = x.shape
        H = whh.shape[1]
        x, wih, whh, h0, c0 = _c(x), _c(wih), _c(whh), _c(h0), _c(c0)
        bias = _c(bih + bhh)
        hs = torch.empty(B, T, H)
        acts = torch.empty(T, B, 4 * H)
        cs = torch.empty(T + 1, B, H)
        hT, cT = torch.empty(B, H), torch.empty(B, H)
        library().lstm_forward(B, T, I, H, _ptr(x), _ptr(wih), _ptr(whh), _ptr(bias), _ptr(h0), _ptr(c0),
                               _ptr(hs), _ptr(acts), _ptr(cs), _ptr(hT), _ptr(cT))
        ctx.save_for_backward(x, whh, h0, hs, acts, cs)
        ctx.sizes = (B, T, I, H)
        return hs, hT, cT

    @staticmethod
    def backward(ctx, dhs, dhT, dcT):
        x, whh, h0, hs, acts, cs = ctx.saved_tensors
        B, T, I, H = ctx.sizes
        dhs = _c(dhs) if dhs is not None else torch.zeros(B, T, H)
        dhT = _c(dhT) if dhT is not None else torch.zeros(B, H)
        dcT = _c(dcT) if dcT is not None else torch.zeros(B, H)
        dwih, dwhh, dbias = torch.zeros(4 * H, I), torch.zeros(4 * H, H), torch.zeros(4 * H)
        dh0, dc0 = torch.empty(B, H), torch.empty(B, H)
        library().lstm_backward(B, T, I, H, _ptr(x), _ptr(whh), _ptr(h0), _ptr(hs), _ptr(acts), _ptr(cs),
                                _ptr(dhs), _ptr(dhT), _ptr(dcT), _ptr(dwih), _ptr(dwhh), _ptr(dbias),
                                _ptr(dh0), _ptr(dc0))
        return None, dwih, dwhh, dbias, dbias.clone(), dh0, dc0


def run(lstm, x, state=None):
    """What lstm(x, state) returns for a one-layer, batch-first torch.nn.LSTM. Without gradients
    (validation's long pieces) PyTorch's own runs it: the kernel keeps every step for the
    backward pass."""
    if not torch.is_grad_enabled():
        return lstm(x, state)
    B = x.shape[0]
    H = lstm.hidden_size
    if state is None:
        h0 = c0 = torch.zeros(B, H)
    else:
        h0, c0 = state[0][0], state[1][0]
    hs, hT, cT = _Lstm.apply(x, lstm.weight_ih_l0, lstm.weight_hh_l0, lstm.bias_ih_l0, lstm.bias_hh_l0, h0, c0)
    return hs, (hT[None], cT[None])


def use(net):
    """Switches net to the kernel; False (and PyTorch's LSTM kept) when it cannot be built."""
    try:
        library()
    except (OSError, subprocess.CalledProcessError):
        return False
    net.fast_lstm = run
    return True
