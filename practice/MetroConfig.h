#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

/** One metronome setting as the user edits it: the click, its accents and the tempo program.
    Edited on the message thread under the metronome's configLock. The field names double as
    the XML attribute names. A default-constructed record is deliberately not a ui mode's
    starting point (see Metronome::defaultsFor); it is what an XML element without attributes
    reads as. */
struct MetroConfig
{
    int start = 250;                 ///< tempo of the first step, beats per minute
    int end = 270;                   ///< tempo of the last step
    int step = 10;                   ///< tempo difference between neighbouring steps
    juce::String mode { "random" };  ///< "step", "ramp" or "random"
    double stepDurationSec = 60.0;   ///< seconds spent on each step
    double rampSec = 10.0;           ///< glide time after a step change in ramp mode
    bool loop = true;                ///< after the last step, start again at the first
    bool halfSpeed = false;          ///< pulses at half the tempo
    int beatsPerMeasure = 4;         ///< beats per bar of the free-running clicks
    int subdivision = 1;             ///< pulses per beat
    double feel = 0.5;               ///< swing of the odd pulses; 0.5 is straight
    juce::String sound { "beep" };   ///< "beep", "wood" or "click"
    float clickVolume = 1.0f;        ///< click gain 0..1
    std::vector<bool> mutes { false }; ///< mute flag per pulse within the beat; entry 0 is the beat's own pulse
};

/** The audio thread's copy of a MetroConfig: every value clamped to its legal range and every
    text turned into a number, so the hand-over copies plain values only. */
struct MetroAudioConfig
{
    static constexpr int maxPulses = 8;

    enum Mode { stepMode = 0, rampMode = 1, randomMode = 2 };
    enum Sound { beepSound = 0, woodSound = 1, clickSound = 2 };

    /** The clamped copy of a default-constructed MetroConfig. */
    MetroAudioConfig() noexcept = default;

    /** Builds the clamped copy. [any thread; allocates nothing] */
    explicit MetroAudioConfig (const MetroConfig& c) noexcept;

    int start = 250;
    int end = 270;
    int step = 10;
    int mode = randomMode;
    double stepDurationSec = 60.0;
    double rampSec = 10.0;
    double feel = 0.5;
    bool loop = true;
    bool halfSpeed = false;
    int beatsPerMeasure = 4;
    int subdivision = 1;
    int sound = beepSound;
    float clickVolume = 1.0f;
    std::array<bool, maxPulses> mutes {};
};

/** Writes the fourteen setting attributes onto an element, in their fixed order.
    Numbers that are doubles use the framework's exact double text. [any thread] */
void metroConfigToXml (const MetroConfig& config, juce::XmlElement& element);

/** Reads the fourteen setting attributes. Anything missing or not finite takes the value of a
    default-constructed MetroConfig; every number is clamped and unknown words fall back to
    the default. [any thread] */
MetroConfig metroConfigFromXml (const juce::XmlElement& element);
