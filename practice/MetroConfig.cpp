/*
 * Turns an edited metronome setting into a clamped copy without text for the audio thread, and
 * into XML attributes and back. Writing puts the values out as they stand; reading clamps the
 * numbers and replaces unknown words. The audio copy clamps once more, so a setting that never
 * went through XML is held to the same ranges. The limits therefore stand both in the constructor
 * and in metroConfigFromXml and have to be changed together.
 */
#include "MetroConfig.h"

#include "common/FiniteValues.h"
#include "common/UnityId.h"

#include <algorithm>
#include <cmath>

namespace TOV_UNITY_ID
{
namespace
{
    // Unknown text becomes step mode here, whereas metroConfigFromXml turns it into "random"
    // before it can get this far.
    int modeCode (const juce::String& mode) noexcept
    {
        if (mode == "ramp")
            return MetroAudioConfig::rampMode;
        if (mode == "random")
            return MetroAudioConfig::randomMode;
        return MetroAudioConfig::stepMode;
    }

    int soundCode (const juce::String& sound) noexcept
    {
        if (sound == "wood")
            return MetroAudioConfig::woodSound;
        if (sound == "click")
            return MetroAudioConfig::clickSound;
        return MetroAudioConfig::beepSound;
    }

    // Missing or non-finite gives the fallback; text that does not start with a number reads as 0.
    double readNumberIn (const juce::XmlElement& e, const char* name, double fallback, double lo, double hi)
    {
        // The fallback is returned without clamping, so callers have to pass one that lies within
        // lo and hi.
        if (! e.hasAttribute (name))
            return fallback;
        return std::clamp (ZB::readNumberAttribute (e, name, fallback), lo, hi);
    }

    // Fractions are cut off, not rounded: a tempo of "120.9" reads as 120, and "500" with a limit
    // of 400 reads as 400.
    int readWhole (const juce::XmlElement& e, const char* name, int fallback, int lo, int hi)
    {
        // Clamped first, so the truncation below always fits an int.
        return static_cast<int> (readNumberIn (e, name, fallback, lo, hi));
    }

    // The comparison is exact, including case: "Ramp" is not "ramp" and gives the fallback.
    juce::String readWord (const juce::XmlElement& e, const char* name, const char* fallback,
                           std::initializer_list<const char*> allowed)
    {
        const auto text = e.getStringAttribute (name, fallback);
        for (const auto* word : allowed)
            if (text == word)
                return text;
        return fallback;
    }
}
} // namespace TOV_UNITY_ID

// Non-finite values are replaced before the clamp, because std::clamp lets a NaN through. An
// infinite clickVolume thus becomes 1.0 by way of the fallback.
MetroAudioConfig::MetroAudioConfig (const MetroConfig& c) noexcept
    : start (std::clamp (c.start, 20, 400))
    , end (std::clamp (c.end, 20, 400))
    , step (std::clamp (c.step, 1, 60))
    , mode (TOV_UNITY_ID::modeCode (c.mode))
    , stepDurationSec (std::clamp (ZB::finiteOr (c.stepDurationSec, 60.0), 5.0, 600.0))
    , rampSec (std::clamp (ZB::finiteOr (c.rampSec, 10.0), 0.0, 120.0))
    , feel (std::clamp (ZB::finiteOr (c.feel, 0.5), 0.01, 0.99))
    , loop (c.loop)
    , halfSpeed (c.halfSpeed)
    , beatsPerMeasure (std::clamp (c.beatsPerMeasure, 1, 16))
    , subdivision (std::clamp (c.subdivision, 1, 8))
    , sound (TOV_UNITY_ID::soundCode (c.sound))
    , clickVolume (std::clamp (std::isfinite (c.clickVolume) ? c.clickVolume : 1.0f, 0.0f, 1.0f))
{
    // Flags past the eighth are dropped; a shorter list leaves the remaining pulses unmuted.
    const auto n = std::min (c.mutes.size(), mutes.size());
    for (size_t i = 0; i < n; ++i)
        mutes[i] = c.mutes[i];
}

void metroConfigToXml (const MetroConfig& c, juce::XmlElement& e)
{
    e.setAttribute ("start", c.start);
    e.setAttribute ("end", c.end);
    e.setAttribute ("step", c.step);
    e.setAttribute ("mode", c.mode);
    e.setAttribute ("stepDurationSec", c.stepDurationSec);
    e.setAttribute ("rampSec", c.rampSec);
    e.setAttribute ("loop", c.loop ? "1" : "0");
    e.setAttribute ("halfSpeed", c.halfSpeed ? "1" : "0");
    e.setAttribute ("beatsPerMeasure", c.beatsPerMeasure);
    e.setAttribute ("subdivision", c.subdivision);
    e.setAttribute ("feel", c.feel);
    e.setAttribute ("sound", c.sound);
    e.setAttribute ("clickVolume", static_cast<double> (c.clickVolume));

    // One character per pulse: the flags false, true, false are written as "010".
    juce::String mutes;
    for (const bool muted : c.mutes)
        mutes << (muted ? "1" : "0");
    e.setAttribute ("mutes", mutes);
}

MetroConfig metroConfigFromXml (const juce::XmlElement& e)
{
    using namespace TOV_UNITY_ID;
    // Supplies the fallbacks, so the defaults stay in the struct, apart from the two words spelled
    // out below.
    const MetroConfig d;
    MetroConfig c;

    c.start = readWhole (e, "start", d.start, 20, 400);
    c.end = readWhole (e, "end", d.end, 20, 400);
    c.step = readWhole (e, "step", d.step, 1, 60);
    c.mode = readWord (e, "mode", "random", { "step", "ramp", "random" });
    c.stepDurationSec = readNumberIn (e, "stepDurationSec", d.stepDurationSec, 5.0, 600.0);
    c.rampSec = readNumberIn (e, "rampSec", d.rampSec, 0.0, 120.0);
    c.loop = e.getBoolAttribute ("loop", d.loop);
    c.halfSpeed = e.getBoolAttribute ("halfSpeed", d.halfSpeed);
    c.beatsPerMeasure = readWhole (e, "beatsPerMeasure", d.beatsPerMeasure, 1, 16);
    c.subdivision = readWhole (e, "subdivision", d.subdivision, 1, 8);
    c.feel = readNumberIn (e, "feel", d.feel, 0.01, 0.99);
    c.sound = readWord (e, "sound", "beep", { "beep", "wood", "click" });
    c.clickVolume = static_cast<float> (readNumberIn (e, "clickVolume", static_cast<double> (d.clickVolume), 0.0, 1.0));

    // Cut to eight characters first, so a long text cannot grow the vector. Missing or empty text
    // keeps the default single unmuted pulse, and a character other than '1' reads as unmuted:
    // "01x1" gives false, true, false, true.
    const auto mutes = e.getStringAttribute ("mutes").substring (0, MetroAudioConfig::maxPulses);
    if (mutes.isNotEmpty())
    {
        c.mutes.clear();
        for (const auto ch : mutes)
            c.mutes.push_back (ch == '1');
    }

    return c;
}
