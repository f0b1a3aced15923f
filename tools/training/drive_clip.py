#!/usr/bin/python3
"""Writes the short held-out clip that the drive model's test runs, with the overdrive's
reference render at every knob position, and the figures the shipped model reaches on it.

  /usr/bin/python3 tools/training/drive_clip.py [--model resources/models/dod.zbm]
                                                [--out tests/audio/fixtures]

The clip is cut from the held-out playing (seed 3, never trained on): from each of its soft,
medium and loud sections the piece with the most 60-250 Hz energy, faded in and out over 5 ms, quantised to 16 bits (the
quantised samples are what the reference sees). Output: drive-clip.wav, 16-bit, one channel for
the clip and then one per knob position of references.DRIVE_CONDITIONS, and drive-clip.txt with
the seeds, the cut, the package versions behind the render, and per knob position the model's
ESR, pre-emphasised ESR and the 60-250 Hz share of model and reference, computed with the
format's reference inference after the same 400 ms of silence that the test runs first.

Needs build/tools/lv2_render/tov_lv2_render (TOV_LV2_RENDER) and guitarix-lv2.
"""

import argparse
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import clip_fixture as cf  # noqa: E402
import references as refs  # noqa: E402

PIECE_SECONDS = 0.125  # per section; twelve 16-bit channels keep the file near 400 KB


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--model", default=os.path.join(refs.REPO, "resources", "models", "dod.zbm"))
    ap.add_argument("--out", default=cf.FIXTURES)
    args = ap.parse_args()

    clip, starts = cf.make_clip(PIECE_SECONDS)
    stored = [cf.as_stored(refs.render_drive(clip, c)) for c in refs.DRIVE_CONDITIONS]

    model_bytes, sha = cf.read_model(args.model)
    lines = []
    for c, t in zip(refs.DRIVE_CONDITIONS, stored):
        e, ep, band, band_ref = cf.figures(cf.model_output(model_bytes, clip, [c]), t)
        lines.append("%.3f %.4f %.6f %.6f %+.3f %+.3f%s" % (
            c, refs.drive_knob(c), e, ep, band, band_ref, " held-out" if c in refs.DRIVE_HELD_OUT else ""))

    where, cut = cf.clip_words(starts, PIECE_SECONDS)
    about = ("# drive-clip.wav: channel 0 the clip, channel k the overdrive (gxts9, level %g dB, tone %g Hz)\n"
             % (refs.DRIVE_LEVEL_DB, refs.DRIVE_TONE_HZ)) + "# at the k-th condition below. %s\n# %s\n" % (where, cut)
    cf.write_fixture(args.out, "drive-clip", [clip] + [t.astype(np.float32) for t in stored], about,
                     ["# model %s sha256 %s\n" % (os.path.basename(args.model), sha)],
                     "condition knob ESR pre-emphasised-ESR band-share-dB reference-band-share-dB", lines)

if __name__ == "__main__":
    main()
