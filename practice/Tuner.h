#pragma once

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>
#include <vector>

/** The guitar tuner's shared state: the switches and settings of the tuner face, the input
    ring that the audio thread fills while the tuner may analyse, and the windows and FFTs of
    the pitch analysis, which runs on the message thread and keeps its own working state here.

    The ring has one writer (the audio thread) and one reader (the analysis) and no lock: the
    writer stores the samples, then publishes the new total with release ordering; the reader
    loads the total with acquire ordering and copies what it needs. A reader that copies while
    the writer moves on may see some newer samples in place of older ones, which the analysis
    tolerates. Everything is allocated at construction; the audio thread never allocates. */
class Tuner
{
public:
    static constexpr int ringSize = 65536;
    static constexpr std::uint64_t ringMask = ringSize - 1; // ringSize is a power of two
    static constexpr int shortWindowSize = 2048;
    static constexpr int longWindowSize = 8192;

    /** One pitch reading of the analysis, as the tuner face draws it. Cleared: every field
        zero or false and no string. */
    struct Reading
    {
        bool fresh = false;       ///< measured in this tick; a kept reading has it false
        int targetNote = 0;       ///< MIDI note the cents refer to
        double targetCents = 0.0; ///< deviation from targetNote, positive = sharp
        bool valid = false;       ///< a pitch is known (new or kept)
        double frequency = 0.0;   ///< Hz, of the median pitch
        int midiNote = 0;         ///< nearest MIDI note of the median pitch
        double noteCents = 0.0;   ///< deviation from midiNote
        int stringIndex = -1;     ///< 0..5 (lowest first) when a string is the target, else -1
        bool steady = false;      ///< settled and within 1.5 cents of the target
        float level = 0.0f;       ///< RMS of the frame, 0 when no new samples came
    };

    /** Allocates the ring, the windows and the FFTs. [message thread] */
    Tuner();

    /** Name of a note number without octave: sharps ("C#") normally, flats ("Db") while
        tuning is 1 or 3. Note 69 is "A", -1 is "B". [message thread] */
    juce::String noteName (int note) const;

    /** Name of a tuning index; indices outside 0..4 are clamped. [any thread] */
    static juce::String tuningName (int index);

    /** Appends n input samples to the ring and then publishes the new total. [audio thread] */
    void push (const float* in, int n) noexcept;

    /** Copies the newest count samples of the ring (count at most ringSize), oldest first,
        into dest, and returns the total written that they end at. Samples never written read
        as zero. [message thread] */
    std::uint64_t copyNewest (float* dest, int count) const noexcept;

    //==============================================================================
    /** Written by the room view: the audio thread fills the ring only while this is set. */
    std::atomic<bool> active { false };
    /** Written by the tuner face: silences the processed guitar while active. */
    std::atomic<bool> mute { false };

    // Settings of the tuner face; message thread only.
    int tuning = 0;            ///< 0..4, see tuningName
    bool chromatic = true;     ///< chromatic mode rather than string targets
    int targetString = -1;     ///< selected string target, -1 for none
    float referenceHz = 440.0f; ///< reference pitch of A

    /** Rate of the samples in the ring; set by preparation, read by the analysis. */
    std::atomic<double> inputRate { 48000.0 };

    /** The latest input samples; sample number n (from the first ever written) lives at
        index n & (ringSize - 1). */
    std::vector<float> ring;

    /** Hann windows for the analysis: 0.5 - 0.5 cos(2 pi i / (size - 1)). */
    std::vector<float> hannShort;
    std::vector<float> hannLong;

    /** Total number of samples ever written into the ring. */
    std::atomic<std::uint64_t> written { 0 };

    juce::dsp::FFT fftShort { 12 }; ///< 4096 points
    juce::dsp::FFT fftLong { 13 };  ///< 8192 points
};
