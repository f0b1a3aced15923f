#include "audio/engine/NoiseGate.h"

#include "EngineTestSignals.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace TOV_UNITY_ID
{

using namespace EngineTest;

namespace
{
constexpr float closeRatio = 0.70794582f;

/** A prepared gate with its settings fully glided in. */
NoiseGate makeGate (double rate, float thresholdDb, float releaseMs, float depthDb)
{
    NoiseGate g;
    g.prepare (rate);
    g.setSettings (thresholdDb, releaseMs, depthDb);
    for (int i = 0; i < (int) (0.05 * rate); ++i)
        g.process (0.0f, 0.0f);
    return g;
}

/** Keys the gate with the signal itself and returns the output. */
std::vector<float> gateSelfKeyed (NoiseGate& g, const std::vector<float>& in)
{
    std::vector<float> out (in.size());
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = g.process (in[i], in[i]);
    return out;
}

float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }
} // namespace

TEST (NoiseGate, GainFollowsExpansionCurveBelowThreshold)
{
    // Key level as a multiple of the close threshold (3 dB under the
    // threshold); below it the gain is the square of that ratio. The
    // envelope's ripple on a 1 kHz key reads about 0.5 dB low.
    struct Case
    {
        float thresholdDb, depthDb, keyOverClose, expectDb, tolDb;
    };
    const Case cases[] = {
        { -40, -60, 2.0f, 0.0f, 0.001f }, // above the threshold: fully open
        { -40, -60, 1.2f, 0.0f, 0.001f }, // between the two thresholds: open without hold
        { -40, -60, 0.5f, -12.0f, 0.8f },
        { -40, -60, 0.25f, -24.0f, 0.8f },
        { -40, -60, 0.05f, -52.0f, 0.8f },
        { -40, -60, 0.01f, -60.0f, 0.1f }, // expansion would go to -80: held at the depth
        { -60, -80, 0.2f, -28.0f, 0.8f },
        { -10, -60, 0.5f, -12.0f, 0.8f },  // threshold held at -20 dB
        { -120, -80, 0.5f, -12.0f, 0.8f }, // threshold held at -80 dB
    };

    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, threshold " << c.thresholdDb << ", key x" << c.keyOverClose);
            const float effectiveThreshold = dbToGain (std::clamp (c.thresholdDb, -80.0f, -20.0f));
            auto g = makeGate (rate, c.thresholdDb, 100.0f, c.depthDb);

            const auto in = makeSine (1000.0, rate, 1.0, c.keyOverClose * effectiveThreshold * closeRatio);
            const auto out = gateSelfKeyed (g, in);
            EXPECT_NEAR (gainDbSecondHalf (in, out), c.expectDb, c.tolDb);
        }
}

TEST (NoiseGate, StaysFullyOpenDownToThreeDecibelsUnderThreshold)
{
    const double rate = 48000;
    const float threshold = dbToGain (-40.0f);
    auto g = makeGate (rate, -40.0f, 100.0f, -60.0f);

    gateSelfKeyed (g, makeSine (1000, rate, 0.2, 2.0f * threshold));
    ASSERT_TRUE (g.isOpen());

    // Just above the close threshold, for two seconds: not a single sample dips.
    const auto hover = makeSine (1000, rate, 2.0, 0.8f * threshold);
    for (size_t i = 0; i < hover.size(); ++i)
    {
        g.process (hover[i], hover[i]);
        ASSERT_EQ (g.getGain(), 1.0f) << "sample " << i;
    }
    EXPECT_TRUE (g.isOpen());

    // Just under it the gate closes to the expansion curve: (0.65 / 0.708)^2.
    const auto under = makeSine (1000, rate, 3.0, 0.65f * threshold);
    const auto out = gateSelfKeyed (g, under);
    EXPECT_FALSE (g.isOpen());
    EXPECT_NEAR (gainDbSecondHalf (under, out), toDb (std::pow (0.65 / closeRatio, 2.0)), 0.6);
}

TEST (NoiseGate, HoldsFiveMillisecondsThenReleasesToDepthInReleaseTime)
{
    struct Case
    {
        double rate;
        float releaseMs;
    };
    for (auto c : { Case{ 48000, 100 }, Case{ 44100, 505 }, Case{ 96000, 1500 }, Case{ 48000, 300 } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, release " << c.releaseMs << " ms");
        const float threshold = dbToGain (-40.0f);
        const float floor = dbToGain (-60.0f);
        auto g = makeGate (c.rate, -40.0f, c.releaseMs, -60.0f);

        // A key ten times the threshold, 48 samples a cycle, cut right after a peak.
        const int period = 48;
        const int cycles = (int) (0.3 * c.rate) / period;
        for (int i = 0; i < cycles * period + period / 4 + 1; ++i)
        {
            const float key = 10.0f * threshold * (float) std::sin (2.0 * pi * i / period);
            g.process (key, key);
        }
        ASSERT_EQ (g.getGain(), 1.0f);

        int firstBelowOne = -1, reachedDepth = -1;
        const int total = (int) ((c.releaseMs * 0.001 * 3.0 + 0.2) * c.rate);
        for (int i = 0; i < total; ++i)
        {
            g.process (0.0f, 0.0f);
            if (firstBelowOne < 0 && g.getGain() < 1.0f)
                firstBelowOne = i;
            if (reachedDepth < 0 && g.getGain() <= 2.0f * floor)
                reachedDepth = i;
        }

        // The envelope falls from the key's peak to the close threshold with its
        // 15 ms time constant; only then does the 5 ms hold start.
        const double envelopeFallMs = 15.0 * std::log (10.0 / closeRatio);
        EXPECT_NEAR (firstBelowOne / c.rate * 1000.0, envelopeFallMs + 5.0, 1.0);

        // 60 dB in the release time, landing on the floor.
        const double releasedMs = (reachedDepth - firstBelowOne) / c.rate * 1000.0;
        EXPECT_NEAR (releasedMs, c.releaseMs, 0.05 * c.releaseMs + 10.0);
        // Slow releases at high rates settle within float resolution of the floor.
        EXPECT_NEAR (g.getGain(), floor, floor * 5e-3f);
    }
}

TEST (NoiseGate, DepthSetsTheClosedGain)
{
    struct Case
    {
        float depthDb, expectGain;
    };
    for (auto c : { Case{ -100, 1e-4f }, Case{ -80.5f, 1e-4f }, Case{ -80, 1e-4f }, Case{ -60, 1e-3f }, Case{ -20, 0.1f }, Case{ 0, 1.0f }, Case{ 6, 1.0f } })
    {
        SCOPED_TRACE (c.depthDb);
        auto g = makeGate (48000, -40.0f, 20.0f, c.depthDb);
        float out = 0.0f;
        for (int i = 0; i < 48000; ++i)
            out = g.process (1.0f, 0.0f);
        EXPECT_NEAR (out, c.expectGain, c.expectGain * 1e-3f);
    }
}

TEST (NoiseGate, StartsClosedAfterPrepare)
{
    NoiseGate g;
    g.prepare (48000);
    EXPECT_FALSE (g.isOpen());
    EXPECT_FLOAT_EQ (g.getGain(), 0.001f);
    EXPECT_FLOAT_EQ (g.process (1.0f, 0.0f), 0.001f);
}

TEST (NoiseGate, SettingsGlideRatherThanJump)
{
    const double rate = 48000;
    auto g = makeGate (rate, -40.0f, 20.0f, -20.0f);
    for (int i = 0; i < 4800; ++i)
        g.process (1.0f, 0.0f);
    ASSERT_NEAR (g.getGain(), 0.1f, 1e-4f);

    // The floor glides from -20 dB to -60 dB over 20 ms: no step larger than
    // a 20 ms glide allows, and it is down after it.
    g.setSettings (-40.0f, 20.0f, -60.0f);
    float prev = g.getGain(), biggest = 0.0f;
    for (int i = 0; i < 960; ++i)
    {
        g.process (1.0f, 0.0f);
        biggest = std::max (biggest, prev - g.getGain());
        prev = g.getGain();
    }
    EXPECT_LT (biggest, 0.099f / 960.0f * 1.5f);
    for (int i = 0; i < 9600; ++i)
        g.process (1.0f, 0.0f);
    EXPECT_NEAR (g.getGain(), 0.001f, 1e-6f);
}

TEST (NoiseGate, NonFiniteKeyDoesNotWedgeTheGate)
{
    const double rate = 48000;
    auto g = makeGate (rate, -40.0f, 20.0f, -60.0f);
    g.process (1.0f, std::numeric_limits<float>::quiet_NaN());
    g.process (1.0f, std::numeric_limits<float>::infinity());

    // Opens on a real key, then closes to the floor on silence.
    const auto loud = makeSine (1000, rate, 0.1, 0.1f);
    gateSelfKeyed (g, loud);
    EXPECT_EQ (g.getGain(), 1.0f);
    float out = 0.0f;
    for (int i = 0; i < 24000; ++i)
        out = g.process (1.0f, 0.0f);
    EXPECT_NEAR (out, 0.001f, 1e-5f);
}

TEST (NoiseGate, NonFiniteSettingsAreIgnored)
{
    auto g = makeGate (48000, -40.0f, 20.0f, -20.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    g.setSettings (nan, nan, nan);
    float out = 0.0f;
    for (int i = 0; i < 9600; ++i)
        out = g.process (1.0f, 0.0f);
    EXPECT_NEAR (out, 0.1f, 1e-4f);
}

TEST (NoiseGate, MixAndMuteTargetsFollowTheSwitches)
{
    struct Case
    {
        bool gateOn, muteMode;
        float mix, mute;
    };
    for (auto c : { Case{ false, false, 0, 1 }, Case{ true, false, 1, 1 }, Case{ false, true, 1, 1 }, Case{ true, true, 1, 0 } })
    {
        SCOPED_TRACE (testing::Message() << "gate " << c.gateOn << ", mute mode " << c.muteMode);
        EXPECT_EQ (NoiseGate::mixTarget (c.gateOn, c.muteMode), c.mix);
        EXPECT_EQ (NoiseGate::muteTarget (c.gateOn, c.muteMode), c.mute);
    }
}

TEST (NoiseGate, ProcessingAllocatesNothing)
{
    NoiseGate g;
    g.prepare (48000);
    const auto in = makeSine (1000, 48000, 0.2, 0.05f);
    TestAlloc::Scope scope;
    g.setSettings (-50.0f, 200.0f, -70.0f);
    float sum = 0.0f;
    for (float x : in)
        sum += std::abs (g.process (x, x));
    EXPECT_GT (sum, 0.0f);
    EXPECT_EQ (scope.count(), 0);
}
} // namespace TOV_UNITY_ID
