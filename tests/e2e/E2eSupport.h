#pragma once

#include "tools/host/HostSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace e2e
{
/** The freshly built Tovmark.vst3. */
inline juce::File bundle()
{
    return juce::File (TOV_VST3_BUNDLE);
}

/** A new instance of the built plug-in, or null after recording why as a test failure. */
inline std::unique_ptr<tovhost::HostSession> openPlugin()
{
    juce::String message;
    auto session = tovhost::HostSession::open (bundle(), message);
    EXPECT_NE (session, nullptr) << message;
    return session;
}

/** A guitar-like test input: a 220 Hz tone with its octave and seeded noise, peak below 0.5,
    so the plug-in's soft peak guard (from about 0.89) leaves it alone. */
inline juce::AudioBuffer<float> testSignal (int numSamples, double sampleRate, int channels = 1, int seed = 7)
{
    juce::AudioBuffer<float> signal (channels, numSamples);
    juce::Random random (seed);

    for (int ch = 0; ch < channels; ++ch)
    {
        // Each channel differs, so a test can tell which input reached an output.
        const auto frequency = 220.0 * (1.0 + 0.5 * ch);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto phase = juce::MathConstants<double>::twoPi * frequency * i / sampleRate;
            signal.setSample (ch, i, (float) (0.25 * std::sin (phase) + 0.1 * std::sin (2.0 * phase) + 0.05 * (random.nextFloat() * 2.0f - 1.0f)));
        }
    }

    return signal;
}

/** Largest |a[i] - b[i - delay]| over a channel, with b taken as silence before its start. */
inline float maxDifferenceDelayed (const juce::AudioBuffer<float>& a, int channelA, const juce::AudioBuffer<float>& b, int channelB, int delay)
{
    auto worst = 0.0f;

    for (int i = 0; i < a.getNumSamples(); ++i)
    {
        const auto expected = i >= delay ? b.getSample (channelB, i - delay) : 0.0f;
        worst = juce::jmax (worst, std::abs (a.getSample (channelA, i) - expected));
    }

    return worst;
}

inline bool allFinite (const juce::AudioBuffer<float>& audio, int numSamples = -1)
{
    const auto n = numSamples < 0 ? audio.getNumSamples() : numSamples;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (audio.getSample (ch, i)))
                return false;

    return true;
}

/** Sets a parameter in its own units; fails the test when the host refuses. */
inline void setParameter (tovhost::HostSession& session, const juce::String& id, const juce::String& value)
{
    juce::String message;
    EXPECT_TRUE (session.setParameter (id, value, false, message)) << id << " = " << value << ": " << message;
}
} // namespace e2e
