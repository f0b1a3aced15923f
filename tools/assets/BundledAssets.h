#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace ZB
{
    /** The sound assets embedded in the plug-in ("dod.zbm", "ampL.zbm", ..., "wr_tone.wav"),
        each under its original file name with a copy of its bytes: the asset map that
        `TovCore::assetsArrived` takes. [any thread] */
    std::map<juce::String, juce::MemoryBlock> bundledAssets();
}
