#!/usr/bin/python3
"""Writes the short held-out clip that the amp models' test runs, with the amplifier's reference
render, and the figures each shipped amp model reaches on it.

  /usr/bin/python3 tools/training/amp_clip.py [--models resources/models] [--out tests/audio/fixtures]

The clip is cut from the held-out playing (seed 3, never trained on) the way drive_clip.py cuts
its own, with longer pieces. Output: amp-clip.wav, 16-bit, channel 0 the clip and channel 1
Guitarix's amplifier (gx_amp, cabinet model "Off", its output inverted as it comes), and
amp-clip.txt with the seeds, the cut, the package versions behind the render, and per model
file (wr_a.zbm, wr_b.zbm, ampL.zbm, ampR.zbm, those present) its sha256 and, per section (soft,
medium, loud: the clip's three pieces) and in all, the ESR, pre-emphasised ESR and 60-250 Hz
share of model and reference, computed with the format's reference inference after the same
400 ms of silence that the test runs first, the model's output passed through its response
(MODEL.response.f32, whose sha256 ends the line; "-" when it has none). Run it again whenever a
model file there changes; the same files give the same bytes.

Needs build/tools/lv2_render/tov_lv2_render (TOV_LV2_RENDER) and guitarix-lv2.
"""

import argparse
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import clip_fixture as cf  # noqa: E402
import evaluate  # noqa: E402
import references as refs  # noqa: E402

PIECE_SECONDS = 0.5  # per section; two 16-bit channels, under 300 KB
MODELS = ["wr_a.zbm", "wr_b.zbm", "ampL.zbm", "ampR.zbm"]
SECTIONS = ["soft", "medium", "loud"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--models", default=os.path.join(refs.REPO, "resources", "models"))
    ap.add_argument("--out", default=cf.FIXTURES)
    args = ap.parse_args()

    clip, starts = cf.make_clip(PIECE_SECONDS)
    target = cf.as_stored(refs.render_amp(clip))

    lines = []
    for name in MODELS:
        path = os.path.join(args.models, name)
        if not os.path.exists(path):
            continue
        model_bytes, sha = cf.read_model(path)
        y = cf.model_output(model_bytes, clip)
        # The model's response (fit_response.py), which the chain applies in the cabinet after it,
        # from the clip's first sample on.
        response = evaluate.response_path(path)
        response_sha = "-"
        if os.path.exists(response):
            response_sha = cf.read_model(response)[1]
            y = evaluate.through(y, evaluate.response_of(path))
        piece = len(clip) // len(SECTIONS)
        for k, section in enumerate(SECTIONS + ["all"]):
            cut = slice(k * piece, (k + 1) * piece) if section != "all" else slice(0, len(clip))
            lines.append("%s %s %s %.6f %.6f %+.3f %+.3f %s" % ((name, section, sha) + cf.figures(y[cut], target[cut])
                                                                 + (response_sha,)))
    if not lines:
        sys.exit("no amp model files in " + args.models)

    where, cut = cf.clip_words(starts, PIECE_SECONDS)
    about = ("# amp-clip.wav: channel 0 the clip, channel 1 the amplifier (gx_amp, %s, output as it comes).\n"
             % ", ".join("%s %s" % kv for kv in sorted(refs.AMP_SETTINGS.items()))) + "# %s\n# %s\n" % (where, cut)
    cf.write_fixture(args.out, "amp-clip", [clip, target.astype(np.float32)], about, [],
                     "model section sha256 ESR pre-emphasised-ESR band-share-dB reference-band-share-dB "
                     "response-sha256", lines)

if __name__ == "__main__":
    main()
