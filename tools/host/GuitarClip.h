#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace tovhost
{
/** A synthetic guitar DI for renders and end-to-end tests: plucked strings (Karplus-Strong)
    with a pick transient. A single-note run on the E minor pentatonic from E2 up to E4,
    then a strummed E minor chord left to ring. Mono, about -20 dBFS RMS over the clip,
    the same samples for the same seed and rate. */
class GuitarClip
{
public:
    struct Note
    {
        double startSeconds;
        double endSeconds; // the string is damped from here
        double frequencyHz;
    };

    /** The notes in order of their starts. */
    static std::vector<Note> notes();

    static double lengthSeconds();

    static constexpr double targetRmsDb = -20.0;

    /** Synthesises the clip at the given rate. [any thread] */
    static juce::AudioBuffer<float> make (double sampleRate, juce::uint32 seed = 1);
};
} // namespace tovhost
