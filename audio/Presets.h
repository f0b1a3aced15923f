#pragma once

#include "audio/engine/Engine.h"

#include <juce_core/juce_core.h>

#include <memory>

class Metronome;

/** XML form of the engine settings, the preset folder and preset files. */
namespace Presets
{
    /** The settings element "Tovmark" with its 42 attributes. [any thread] */
    std::unique_ptr<juce::XmlElement> toXml (const Engine::Params& params);

    /** Sets every saved field from the element, each with its default and clamp, then
        releases the delay hold. [any thread] */
    void fromXml (const juce::XmlElement& element, Engine::Params& params);

    /** The user's folder for presets and the plug-in's own files; created on every call. */
    juce::File folder();

    /** A preset file in the folder for a name the user typed; an invalid file when the
        name is empty or would leave the folder. [message thread] */
    juce::File fileForName (const juce::String& name);

    /** The largest preset file read. The product writes about 2 KB; a larger file is not a
        preset and is refused without being read. */
    inline constexpr juce::int64 maxFileBytes = 1 << 20;

    /** The "Tovmark" root of a preset file; nullptr when the file is refused (missing, not a
        regular file, too large, cut short, not a whole XML document, another root). Loading
        and the paper's list both judge files by it. [any thread] */
    std::unique_ptr<juce::XmlElement> read (const juce::File& file);

    /** Reads a preset file; true when it held a "Tovmark" root. [message thread] */
    bool load (Engine::Params& params, Metronome& metronome, const juce::File& file);

    /** Writes a preset file through a temporary file; false for the reserved window-file
        names or when it could not be written (the old file then stays whole). [message thread] */
    bool save (const Engine::Params& params, const Metronome& metronome, const juce::File& file);
}
