#!/bin/sh
# Starts (or resumes) every training run in the background, one CPU thread each, three lanes:
#   lane 1: wr_a, then ampL (which starts from wr_a's best weights)
#   lane 2: wr_b, then ampR (from wr_b's)
#   lane 3: dod
# Each run resumes from tools/training/checkpoints/RUN/last.pt and stops when its CPU budget
# (counted across sessions) is spent; a run whose budget is spent finishes at once, so running
# this again after an interruption just carries on. Logs: tools/training/checkpoints/RUN/log.txt.
#
#   tools/training/run_all.sh            # from the repository's top folder, after a build
#
# Needs build/tools/lv2_render/tov_lv2_render and Guitarix's LV2 plug-ins (guitarix-lv2).
set -e
cd "$(dirname "$0")/../.."
py=/usr/bin/python3
train=tools/training/train.py
out=build/training-logs
mkdir -p "$out"
AMP_MINUTES=${AMP_MINUTES:-240}
PAIR_MINUTES=${PAIR_MINUTES:-360}
DRIVE_MINUTES=${DRIVE_MINUTES:-480}
export OMP_NUM_THREADS=1 MKL_NUM_THREADS=1
nohup sh -c "$py $train wr_a --budget-minutes $PAIR_MINUTES && $py $train ampL --budget-minutes $AMP_MINUTES" >>"$out/lane1.log" 2>&1 &
echo "lane 1 (wr_a, ampL): pid $!"
nohup sh -c "$py $train wr_b --budget-minutes $PAIR_MINUTES && $py $train ampR --budget-minutes $AMP_MINUTES" >>"$out/lane2.log" 2>&1 &
echo "lane 2 (wr_b, ampR): pid $!"
nohup $py $train dod --budget-minutes "$DRIVE_MINUTES" >>"$out/lane3.log" 2>&1 &
echo "lane 3 (dod): pid $!"
