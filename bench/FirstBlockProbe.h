#pragma once

#include <juce_core/juce_core.h>

/** Loads one plug-in ("vst3" with a bundle's path, or "lv2" with a URI), prepares it for
    48 kHz in blocks of 512, processes one block of silence and prints the milliseconds that
    took on the wall clock and in the process's CPU time; the exit status is 0 when it did,
    else non-zero. For the start-up benchmark's children: it runs in a process of its own. */
int runFirstBlockProbe (const juce::String& kind, const juce::String& target);
