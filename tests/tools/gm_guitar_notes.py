#!/usr/bin/env python3
"""Writes a MIDI file of single guitar notes for the General MIDI soundfont, and a CSV that says
which note sounds when.

Usage: gm_guitar_notes.py OUT.mid OUT.csv

Each note is held for HOLD seconds and followed by GAP seconds of silence, so its release has
died away before the next one starts. The CSV has one row per note:
program,note,start_s,end_s (end = the note's release).
"""
import struct
import sys

HOLD = 2.4
GAP = 2.0
TICKS_PER_BEAT = 480  # at the default 120 beats per minute: 960 ticks a second

# (General MIDI program, MIDI note): nylon, steel, jazz, clean and overdriven electric guitars on
# low strings, middle strings and the high E.
NOTES = [
    (24, 40), (24, 38), (24, 45), (24, 64),
    (25, 40), (25, 38), (25, 50), (25, 59),
    (26, 45), (26, 55), (26, 64),
    (27, 64), (27, 40), (27, 71),
    (29, 40), (29, 45), (29, 38), (29, 59), (29, 64), (29, 57),
]


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    track = b""
    rows = []
    t = 0.0
    pending = 0
    for program, note in NOTES:
        track += vlq(pending) + bytes([0xC0, program])
        track += vlq(0) + bytes([0x90, note, 100])
        track += vlq(int(HOLD * 960)) + bytes([0x80, note, 0])
        pending = int(GAP * 960)
        rows.append(f"{program},{note},{t:.4f},{t + HOLD:.4f}")
        t += HOLD + GAP
    track += vlq(pending) + b"\xff\x2f\x00"
    with open(sys.argv[1], "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS_PER_BEAT))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)
    with open(sys.argv[2], "w") as f:
        f.write("program,note,start_s,end_s\n" + "\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
