#!/usr/bin/python3
"""Trains one of the product's neural models against its Guitarix reference, on the CPU.

  /usr/bin/python3 tools/training/train.py RUN [--budget-minutes M] [--threads N] [--workers N] [--torch-lstm]

RUN is one of: wr_a, wr_b, ampL, ampR (the amplifier, cabinet off) or dod (the overdrive, its
drive knob as the conditioning input); the experiments wr_a_hp, wr_b_hp (the amplifier with the
level-balanced term added, from the best weights of wr_a and wr_b), probe_h96 (a capacity
probe: H = 96 from a random start, not a shippable size), and fine-tunes of wr_a and wr_b on
material like real use (references.MATERIALS "play", validated on playing only): wr_a_play and
wr_b_play (ESR alone, step size 2e-4), wr_a_play_mr (the spectral term kept), wr_b_play_cap
(each segment counted as if no louder than CAP_RMS), wr_b_play_long (8192-sample steps) and
the later variants that RUNS describes. Every few minutes the run writes its state to
tools/training/checkpoints/RUN/last.pt (model, optimiser, counters, the best weights so far by
validation ESR) and exports the best weights to tools/training/checkpoints/RUN/RUN.zbm. Started
again with the same RUN, it resumes from last.pt; it stops when its CPU budget (counted across
sessions, stored in the checkpoint) is spent. wr_a, wr_b and dod start from the hand-set weights
that the build generates (build/assets, TOV_ASSETS), ampL and ampR from the best weights of wr_a
and wr_b.

The LSTM trains through lstm_kernel.cpp (lstm_fast.py, checked against PyTorch's by
verify_kernel.py), about 3.5 times faster than PyTorch's own; --torch-lstm keeps PyTorch's.
Threads do not speed up an LSTM this small, but processes do: with --workers N, N processes
each run the run's batch (so N times the material per step), average their gradients through
gloo on 127.0.0.1 and take the same step; the first one validates and writes the checkpoints.
The CPU budget counts every worker's time. Stop a run with SIGTERM to all its processes
(`pkill -f "train.py RUN"`); it loses at most the minutes since its last checkpoint.

Loss: error-to-signal ratio over the batch plus a multi-resolution spectral term (spectral
convergence and log-magnitude distance at FFT sizes 128, 512 and 2048), so the tonal balance
holds from the first step. Runs marked "balanced" add the mean of each segment's ESR above
60 Hz and at DC (its energy floored at -50 dBFS RMS): over the batch as a whole the loud stretches (the
pedal's output at high level) outweigh soft playing by 30-50 dB, and the amplifier's
small-signal response, which a causal linear filter predicts to ESR 0.002-0.005, was left at
0.1. Below 60 Hz (the sweeps' and pink noise's lowest notes, nothing a guitar plays) the
segments' own ratios reach 1-5 and would swamp the term. Their best weights are picked by the
same term over one-second pieces of the validation set.
"""

import argparse
import os
import resource
import socket
import sys
import time

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import lstm_fast  # noqa: E402
import references as refs  # noqa: E402
import zbm  # noqa: E402

RUNS = {
    # name: (hidden, inputs, seed, start from: another run's best weights, or a file of the
    # generated assets, whose hand-set weights already have the right polarity and levels,
    # options: "loss" plain, balanced, capped, emphasised or preemphasised, "lr" the first step size, "material" what the amp trains
    # on (references.MATERIALS), "spectral" the spectral term's weight, "chunk" the samples per
    # optimiser step, the segment staying the same length, "batch" the segments per step)
    "wr_a": (32, 1, 11, "assets:wr_a.zbm", {}),
    "wr_b": (32, 1, 12, "assets:wr_b.zbm", {}),
    "ampL": (32, 1, 13, "wr_a", {}),
    "ampR": (32, 1, 14, "wr_b", {}),
    "dod": (16, 2, 15, "assets:dod.zbm", {}),
    "wr_a_hp": (32, 1, 21, "wr_a", {"loss": "balanced", "lr": 1e-3}),
    "wr_b_hp": (32, 1, 22, "wr_b", {"loss": "balanced", "lr": 1e-3}),
    "probe_h96": (96, 1, 23, None, {}),
    # Fine-tunes of the shipped pair on material like real use, ESR alone as the loss; the
    # variants keep the spectral term, or truncate back-propagation at 8192 samples.
    "wr_a_play": (32, 1, 31, "wr_a", {"material": "play", "lr": 2e-4, "spectral": 0.0, "silent_start": True}),
    "wr_b_play": (32, 1, 32, "wr_b", {"material": "play", "lr": 2e-4, "spectral": 0.0, "silent_start": True}),
    "wr_a_play_mr": (32, 1, 33, "wr_a", {"material": "play", "lr": 2e-4, "silent_start": True}),
    "wr_b_play_long": (32, 1, 34, "wr_b", {"material": "play", "lr": 2e-4, "spectral": 0.0, "chunk": 8192, "silent_start": True}),
    "wr_b_play_cap": (32, 1, 35, "wr_b", {"material": "play", "lr": 2e-4, "spectral": 0.0, "loss": "capped", "silent_start": True}),
    # Past the plateau of the fine-tunes above: a warm restart from their best weights at a larger
    # step size with twice the batch.
    "wr_a_play_wide": (32, 1, 36, "wr_a_play", {"material": "play", "lr": 6e-4, "spectral": 0.0, "batch": 32, "silent_start": True}),
    "wr_b_play_wide": (32, 1, 37, "wr_b_play", {"material": "play", "lr": 6e-4, "spectral": 0.0, "batch": 32, "silent_start": True}),
    # The fine-tunes again, with the pre-emphasised ESR beside the plain one.
    "wr_a_play_pre": (32, 1, 42, "wr_a_play", {"material": "play", "lr": 2e-4, "spectral": 0.0, "loss": "emphasised", "silent_start": True}),
    "wr_b_play_pre": (32, 1, 43, "wr_b_play", {"material": "play", "lr": 2e-4, "spectral": 0.0, "loss": "emphasised", "silent_start": True}),
    "wr_a_play_preonly": (32, 1, 45, "wr_a_play", {"material": "play", "lr": 2e-4, "spectral": 0.0, "loss": "preemphasised", "silent_start": True}),
    "wr_b_play_preonly": (32, 1, 46, "wr_b_play", {"material": "play", "lr": 2e-4, "spectral": 0.0, "loss": "preemphasised", "silent_start": True}),
    # Whether more units help: wr_b_play's best weights widened to 48 units.
    "wr_b_play_h48": (48, 1, 44, "wr_b_play", {"material": "play", "lr": 2e-4, "spectral": 0.0, "silent_start": True}),
    # From random weights on the same material: whether the hand-set start holds the others back.
    "wr_fresh_play": (32, 1, 41, None, {"material": "play", "spectral": 0.0, "silent_start": True}),
    # Far more material per step (run with --workers 3: 192 segments), from the shipped weights.
    "wr_a_play_dp": (32, 1, 51, "wr_a_play", {"material": "play", "lr": 3e-4, "spectral": 0.0, "batch": 64, "silent_start": True}),
    "wr_b_play_dp": (32, 1, 52, "wr_b_play_preonly", {"material": "play", "lr": 3e-4, "spectral": 0.0, "batch": 64, "silent_start": True}),
    "wr_b_play_dp_pre": (32, 1, 53, "wr_b_play_preonly", {"material": "play", "lr": 3e-4, "spectral": 0.0, "batch": 64, "loss": "preemphasised", "silent_start": True}),
    # Half the segments from playing alone at natural levels ("natural"), half from "play".
    "wr_a_play_natural": (32, 1, 55, "wr_a_play", {"material": "play+natural", "lr": 2e-4, "spectral": 0.0, "batch": 64, "silent_start": True}),
    "wr_b_play_natural": (32, 1, 56, "wr_b_play_preonly", {"material": "play+natural", "lr": 2e-4, "spectral": 0.0, "batch": 64, "silent_start": True}),
    # Two thirds of the segments from the natural-level playing.
    "wr_a_natural2": (32, 1, 58, "wr_a_play_natural", {"material": "play+natural+natural", "lr": 2e-4, "spectral": 0.0, "batch": 64, "silent_start": True}),
    "wr_b_natural2": (32, 1, 57, "wr_b_play_natural", {"material": "play+natural+natural", "lr": 2e-4, "spectral": 0.0, "batch": 64, "silent_start": True}),
    # Three quarters.
    "wr_b_natural3": (32, 1, 59, "wr_b_play_natural", {"material": "play+natural+natural+natural", "lr": 2e-4, "spectral": 0.0, "batch": 64, "silent_start": True}),
    # A probe, not a shippable run: trained on the validation playing itself, to tell whether the
    # network can fit that playing better at all when nothing else competes for its units.
    "probe_fit_valid": (32, 1, 54, "wr_b_play_preonly", {"material": "play", "lr": 3e-4, "spectral": 0.0, "batch": 64, "silent_start": True, "train_on": "valid"}),
}
ASSETS = os.environ.get("TOV_ASSETS", os.path.join(refs.REPO, "build", "assets"))
AMP_TRAIN_SECONDS = 300
AMP_VALID_SECONDS = {"mixed": 30, "play": 60}
DRIVE_TRAIN_SECONDS, DRIVE_VALID_SECONDS = 60, 10

WARMUP = 1024       # samples run before the loss counts, to settle the state
CHUNK = 2048        # samples per optimiser step (truncated back-propagation)
CHUNKS = 4          # steps per segment
BATCH = 16
SPECTRAL_WEIGHT = 0.1
FFT_SIZES = (128, 512, 2048)
CHECKPOINT_SECONDS = 180
LR = 2e-3
METRIC = "ESR, worst set"
BALANCED_METRIC = "ESR above 60 Hz level-balanced, mean of one-second pieces"
SEGMENT_FLOOR = 3e-3  # RMS (-50 dBFS) below which a segment's ESR is no longer scaled up
BALANCED_FROM_HZ = (40.0, 60.0)  # the balanced term's weight rises from 0 to 1 between these
CAP_RMS = 0.2  # -14 dBFS, the loudest second of playing in the "play" validation set
# Runs with "silent start" train on one more batch item, silence from the zero state (where the
# engine starts), its target silence; and their best weights must start silent: from sample 100
# of silence on, the output stays under this.
SILENT_START_PEAK = 0.005
# The silence item's mean square counts against this (-40 dBFS RMS): inside the batch's ESR it
# would weigh next to nothing against the playing.
SILENCE_FLOOR = 0.01


def cpu_seconds():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime


def checkpoint_dir(name):
    return os.path.join(HERE, "checkpoints", name)


def load_data(name, material="mixed"):
    """Training and validation material as lists of (input [T, I], target [T]) arrays."""
    if name == "dod":
        train = []
        for c in refs.DRIVE_TRAINED:
            x, y = refs.drive_set("train", DRIVE_TRAIN_SECONDS, c)
            train.append((np.stack([x, np.full_like(x, c)], 1), y))
        valid = []
        for c in refs.DRIVE_CONDITIONS:
            x, y = refs.drive_set("valid", DRIVE_VALID_SECONDS, c)
            valid.append((np.stack([x, np.full_like(x, c)], 1), y))
        return train, valid
    # "a+b": segments drawn from each material's training set in turn, validated on a's.
    materials = material.split("+")
    train = []
    for m in materials:
        x, y = refs.amp_set("train", AMP_TRAIN_SECONDS, m)
        train.append((x[:, None], y))
    vx, vy = refs.amp_set("valid", AMP_VALID_SECONDS[materials[0]], materials[0])
    return train, [(vx[:, None], vy)]


def esr(y, t):
    """Error-to-signal ratio over the whole batch. A ratio per segment would let near-silent
    segments (the gaps between noise bursts) swamp everything else; the spectral term's log
    magnitudes look after the tone of soft passages instead."""
    return (y - t).pow(2).sum() / (t.pow(2).sum() + 1e-12)


def capped_esr(y, t):
    """ESR over the batch with each segment counted as if no louder than CAP_RMS: the
    material's loudest stretches (the trim's top, the pedal near level 2), a few seconds of
    it, would otherwise hold most of the loss."""
    T = t.pow(2).mean(-1)
    w = (CAP_RMS ** 2 / (T + 1e-12)).clamp(max=1.0)
    return (w * (y - t).pow(2).mean(-1)).sum() / ((w * T).sum() + 1e-12)


def pre_emphasis(v):
    """1 - 0.85 z^-1 along time: weighs the mid-range and presence (1-4 kHz), where most of the
    held-out error lies."""
    return v[..., 1:] - 0.85 * v[..., :-1]


def preemphasised_esr(y, t):
    return esr(pre_emphasis(y), pre_emphasis(t))


def emphasised_esr(y, t):
    return esr(y, t) + preemphasised_esr(y, t)


# Losses chosen by a run's "loss" option; "balanced" (and plain) are set up in main.
LOSSES = {"capped": capped_esr, "emphasised": emphasised_esr, "preemphasised": preemphasised_esr}


def balanced_esr(y, t):
    """Mean of each segment's ESR above 60 Hz and at DC, its energy floored: soft playing counts as much
    as loud, near-silence not more than a -50 dBFS segment."""
    n = t.shape[-1]
    f = torch.fft.rfftfreq(n, 1.0 / refs.gd.RATE)
    lo, hi = BALANCED_FROM_HZ
    w = ((f - lo) / (hi - lo)).clamp(0.0, 1.0)
    w[0] = 1.0  # an offset is an error at any level (the reference has none)
    E = (torch.fft.rfft(y - t).abs().pow(2) * w).sum(-1)
    T = (torch.fft.rfft(t).abs().pow(2) * w).sum(-1)
    # |X_k|^2 summed over the half spectrum is about n^2/2 times the mean square.
    floor = SEGMENT_FLOOR ** 2 * n * n / 2
    return (E / (T + floor)).mean()


def spectral(y, t):
    total = 0.0
    for n in FFT_SIZES:
        win = torch.hann_window(n)
        Y = torch.stft(y, n, n // 4, window=win, return_complex=True).abs()
        T = torch.stft(t, n, n // 4, window=win, return_complex=True).abs()
        # Spectral convergence over the batch as a whole: per segment, a near-silent target
        # would divide by almost nothing.
        sc = torch.linalg.norm(T - Y) / (torch.linalg.norm(T) + 1e-6)
        lm = (torch.log(Y + 1e-5) - torch.log(T + 1e-5)).abs().mean()
        total = total + sc + lm
    return total / len(FFT_SIZES)


@torch.no_grad()
def start_peak(net):
    """The largest output from sample 100 on of one second of silence from the zero state."""
    y, _ = net(torch.zeros(1, 48000, net.inputs))
    return float(y[0, 100:].abs().max())


def sample_batch(rng, data, batch=BATCH):
    length = WARMUP + CHUNK * CHUNKS  # the same for every chunk size
    xs, ts = [], []
    for _ in range(batch):
        x, t = data[rng.integers(len(data))]
        a = int(rng.integers(0, len(t) - length))
        xs.append(x[a : a + length])
        ts.append(t[a : a + length])
    return torch.from_numpy(np.stack(xs)), torch.from_numpy(np.stack(ts))


@torch.no_grad()
def validate(net, valid, balanced=False):
    """ESR over each validation set (one per drive setting for the drive), run in parallel
    one-second pieces with a lead-in; returns the worst and each. Balanced: the mean of the
    pieces' floored ESRs instead."""
    worst, each = 0.0, []
    piece, lead = 48000, 4800
    for x, t in valid:
        n = (len(t) - lead) // piece
        xs = np.stack([x[i * piece : (i + 1) * piece + lead] for i in range(n)])
        ts = np.stack([t[i * piece + lead : (i + 1) * piece + lead] for i in range(n)])
        y, _ = net(torch.from_numpy(xs))
        y = y[:, lead:].numpy()
        if balanced:
            e = float(balanced_esr(torch.from_numpy(y), torch.from_numpy(ts)))
        else:
            e = float(((y - ts) ** 2).sum() / ((ts ** 2).sum() + 1e-12))
        each.append(e)
        worst = max(worst, e)
    return worst, each


@torch.no_grad()
def widen(net, weights):
    """Loads weights of a network with as many or fewer hidden units: the extra units keep their
    random input and recurrent weights but neither feed the old units nor the output, so the
    wider network starts with the narrower one's output exactly."""
    old = weights["lstm.weight_hh_l0"].shape[1]
    new = net.hidden
    if old == new:
        net.load_state_dict(weights)
        return
    for name, p in net.named_parameters():
        w = weights[name]
        if name.startswith("lstm."):
            for k in range(4):  # gate blocks i, f, g, o
                rows = p[k * new : k * new + old]
                source = w[k * old : (k + 1) * old]
                if name.startswith("lstm.weight_hh"):
                    rows[:, :old] = source
                    rows[:, old:] = 0.0
                else:
                    rows[...] = source
        elif name == "out.weight":
            p[:, :old] = w
            p[:, old:] = 0.0
        else:
            p[...] = w


def save(path, state):
    tmp = path + ".tmp"
    torch.save(state, tmp)
    os.replace(tmp, path)


class Workers:
    """The processes of a data-parallel run: gradients and counters summed over all of them."""

    def __init__(self, rank, count):
        self.rank, self.count = rank, count

    def sum(self, values):
        if self.count > 1:
            torch.distributed.all_reduce(values)
        return values

    def average_gradients(self, net):
        if self.count == 1:
            return
        grads = [p.grad for p in net.parameters()]
        flat = self.sum(torch.cat([g.reshape(-1) for g in grads])) / self.count
        pos = 0
        for g in grads:
            g.copy_(flat[pos : pos + g.numel()].view_as(g))
            pos += g.numel()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("run", choices=sorted(RUNS))
    ap.add_argument("--budget-minutes", type=float, default=240.0, help="CPU minutes in all, across sessions")
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--workers", type=int, default=1, help="processes, each running the whole batch")
    ap.add_argument("--torch-lstm", action="store_true", help="PyTorch's LSTM instead of lstm_kernel.cpp")
    args = ap.parse_args()
    if args.workers == 1:
        train_run(0, args)
        return
    with socket.socket() as s:  # a free port for the workers to meet on
        s.bind(("127.0.0.1", 0))
        os.environ["MASTER_PORT"] = str(s.getsockname()[1])
    os.environ["MASTER_ADDR"] = "127.0.0.1"
    # Forked, not spawned: the workers keep this command line, so one pkill stops them all.
    torch.multiprocessing.start_processes(train_run, args=(args,), nprocs=args.workers, start_method="fork")


def train_run(rank, args):
    if args.workers > 1:
        torch.distributed.init_process_group("gloo", rank=rank, world_size=args.workers)
    workers = Workers(rank, args.workers)
    torch.set_num_threads(args.threads)
    torch.set_num_interop_threads(1)

    name = args.run
    hidden, inputs, seed, start_from, options = RUNS[name]
    balanced = options.get("loss") == "balanced"
    lr0 = options.get("lr", LR)
    metric = BALANCED_METRIC if balanced else METRIC
    loss_of = (lambda y, t: esr(y, t) + balanced_esr(y, t)) if balanced else esr
    loss_of = LOSSES.get(options.get("loss"), loss_of)
    folder = checkpoint_dir(name)
    os.makedirs(folder, exist_ok=True)
    last = os.path.join(folder, "last.pt")
    log = open(os.path.join(folder, "log.txt"), "a") if rank == 0 else None

    def say(text):
        if log is None:
            return
        line = time.strftime("%Y-%m-%d %H:%M:%S ") + text
        print(line, flush=True)
        log.write(line + "\n")
        log.flush()

    spectral_weight = options.get("spectral", SPECTRAL_WEIGHT)
    silent_start = options.get("silent_start", False)
    chunk = options.get("chunk", CHUNK)
    batch = options.get("batch", BATCH)
    train, valid = load_data(name, options.get("material", "mixed"))
    if options.get("train_on") == "valid":
        train = valid
    torch.manual_seed(seed)
    net = zbm.Net(hidden, inputs)
    if not args.torch_lstm and not lstm_fast.use(net):
        say("lstm_kernel.cpp could not be built: PyTorch's LSTM, about 3.5 times slower")
    opt = torch.optim.Adam(net.parameters(), lr=lr0)
    state = {"metric": metric, "step": 0, "cpu": 0.0, "best": float("inf"), "best_model": None, "rng": None, "lr": lr0}
    if os.path.exists(last):
        saved = torch.load(last)
        net.load_state_dict(saved["model"])
        opt.load_state_dict(saved["opt"])
        state = saved["state"]
        if state.get("metric") != metric:
            state["best"], state["metric"] = float("inf"), metric
        if options.get("silent_start") and state["best_model"] is not None and not state.get("silent_start"):
            best = zbm.Net(hidden, inputs)
            best.load_state_dict(state["best_model"])
            if start_peak(best) >= SILENT_START_PEAK:
                state["best"] = float("inf")
            state["silent_start"] = True
        for g in opt.param_groups:
            g["lr"] = state["lr"] = min(state["lr"], lr0)
        say("resumed at step %d, %.1f CPU minutes, best ESR %.4f" % (state["step"], state["cpu"] / 60, state["best"]))
    elif start_from and start_from.startswith("assets:"):
        with open(os.path.join(ASSETS, start_from[7:]), "rb") as f:
            net.load_state_dict(zbm.from_bytes(f.read()).state_dict())
        say("started from the generated " + start_from[7:])
    elif start_from and os.path.exists(os.path.join(checkpoint_dir(start_from), "last.pt")):
        saved = torch.load(os.path.join(checkpoint_dir(start_from), "last.pt"))
        widen(net, saved["state"]["best_model"] or saved["model"])
        say("started from the best weights of " + start_from)
    else:
        say("new run: H=%d I=%d" % (hidden, inputs))

    rng = np.random.default_rng([seed, state["step"], rank])
    if args.workers > 1:
        say("%d workers, %d segments each per step" % (args.workers, batch))
    cpu_at_start = cpu_seconds()
    cpu_before = state["cpu"]
    last_save = time.time()

    def cpu_used():
        """This run's CPU seconds in all workers since it (re)started, and whether the first
        worker is due to checkpoint: the same answer in every worker, so all stop together."""
        due = rank == 0 and time.time() - last_save > CHECKPOINT_SECONDS
        used, due = workers.sum(torch.tensor([cpu_seconds() - cpu_at_start, float(due)], dtype=torch.float64))
        return float(used), bool(due)

    def checkpoint(used, final=False):
        if rank != 0:
            return
        state["cpu"] = cpu_before + used
        worst, each = validate(net, valid, balanced)
        plain = " plain %.4f" % validate(net, valid)[0] if balanced else ""
        peak = start_peak(net) if silent_start else 0.0
        if silent_start:
            plain += " start %.4f" % peak
        if worst < state["best"] and (not silent_start or peak < SILENT_START_PEAK):
            state["best"] = worst
            state["best_model"] = {k: v.clone() for k, v in net.state_dict().items()}
            best = zbm.Net(hidden, inputs)
            best.load_state_dict(state["best_model"])
            with open(os.path.join(folder, name + ".zbm.tmp"), "wb") as f:
                f.write(zbm.to_bytes(best))
            os.replace(os.path.join(folder, name + ".zbm.tmp"), os.path.join(folder, name + ".zbm"))
        losses = state.pop("losses", [])
        say("step %d cpu %.1f min loss %.4f valid %.4f (best %.4f) per set %s%s lr %.2g%s" % (
            state["step"], state["cpu"] / 60, float(np.mean(losses)) if losses else float("nan"), worst,
            state["best"], " ".join("%.3f" % e for e in each), plain, state["lr"], " final" if final else ""))
        save(last, {"model": net.state_dict(), "opt": opt.state_dict(), "state": state})

    budget = args.budget_minutes * 60
    used, due = cpu_used()
    while cpu_before + used < budget:
        x, t = sample_batch(rng, train, batch)
        if silent_start:
            x = torch.cat([x, torch.zeros_like(x[:1])])
            t = torch.cat([t, torch.zeros_like(t[:1])])
        with torch.no_grad():
            _, hc = net(x[:, :WARMUP])
            if silent_start:  # the silence starts from the zero state, after the warm-up
                for v in hc:
                    v[:, -1] = 0.0
        for a in range(WARMUP, x.shape[1], chunk):
            y, hc = net(x[:, a : a + chunk], hc)
            tt = t[:, a : a + chunk]
            loss = loss_of(y[:batch], tt[:batch])
            if silent_start:
                loss = loss + y[batch:].pow(2).mean() / SILENCE_FLOOR ** 2
            if spectral_weight:
                loss = loss + spectral_weight * spectral(y[:batch], tt[:batch])
            opt.zero_grad()
            loss.backward()
            workers.average_gradients(net)
            state.setdefault("losses", []).append(float(loss))
            torch.nn.utils.clip_grad_norm_(net.parameters(), 1.0)
            opt.step()
            hc = tuple(v.detach() for v in hc)
        state["step"] += 1
        used, due = cpu_used()
        # A slow decay of the step size over the budget: to a twentieth (2e-3 down to 1e-4).
        state["lr"] = lr0 * (0.05 ** min(1.0, (cpu_before + used) / budget))
        for g in opt.param_groups:
            g["lr"] = state["lr"]
        if due:
            checkpoint(used)
            last_save = time.time()
    checkpoint(used, final=True)
    if rank == 0:
        with open(os.path.join(folder, "done"), "w") as f:
            f.write("budget spent\n")


if __name__ == "__main__":
    main()
