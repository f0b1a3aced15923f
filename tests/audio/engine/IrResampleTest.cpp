/*
 * Checks that resampling an impulse response to a new rate gives the right length, level and
 * frequency content, and that input which can't or needn't be converted comes back untouched.
 * Small helpers build the responses as JUCE buffers, and the tests pass them through
 * IrResample::to and compare the result with a formula, a fitted sine or the input itself. One
 * rule runs through the level checks: samples are scaled by from / to, so the response keeps its
 * sum, and thus its gain as a filter, when the number of samples changes. Measurements against a
 * formula or a fit stay clear of both ends, where the kernel runs out of input.
 */
#include "audio/engine/IrResample.h"

#include "SineFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace TOV_UNITY_ID
{

namespace
{
using SineFit::pi;

/** A smooth, band-limited test response: two low sines under a slow decay. */
double smoothAt (double t) // t in samples at 48 kHz
{
    // Takes a fractional t, so a test can ask for the exact value between two input samples, as at
    // t = 0.5 for output sample 1 after doubling the rate.
    return std::exp (-t / 600.0) * (0.6 * std::sin (2.0 * pi * 700.0 * t / 48000.0) + 0.3 * std::cos (2.0 * pi * 2300.0 * t / 48000.0));
}

juce::AudioBuffer<float> smoothResponse (int length)
{
    juce::AudioBuffer<float> b (1, length);
    for (int i = 0; i < length; ++i)
        b.setSample (0, i, (float) smoothAt (i));
    return b;
}

// Channels after the first hold the negated signal, so a mix-up between channels shows as a wrong
// sign.
juce::AudioBuffer<float> fromVector (const std::vector<float>& v, int channels = 1)
{
    juce::AudioBuffer<float> b (channels, (int) v.size());
    for (int ch = 0; ch < channels; ++ch)
        for (size_t i = 0; i < v.size(); ++i)
            b.setSample (ch, (int) i, ch == 0 ? v[i] : -v[i]);
    return b;
}

// Compares sample by sample with no tolerance, after the sizes, so the loops never index past the
// smaller buffer.
bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return false;
    return true;
}
} // namespace

TEST (IrResample, LengthFollowsTheRateRatio)
{
    struct Case
    {
        double from, to;
        int length, expected;
    };
    // Lengths round up: 1000 * 44100 / 48000 = 918.75 gives 919, and 1000 * 48000 / 44100 = 1088.4
    // gives 1089. The last case would round up to 1001, but rates this close return the input, so
    // it stays at 1000.
    for (const auto c : { Case{ 48000, 96000, 1000, 2000 },
                          Case{ 48000, 44100, 1000, 919 },
                          Case{ 44100, 48000, 1000, 1089 },
                          Case{ 96000, 48000, 1000, 500 },
                          Case{ 48000, 22050, 1000, 460 },
                          Case{ 48000, 192000, 3, 12 },
                          Case{ 48000, 48000.4, 1000, 1000 } })
    {
        SCOPED_TRACE (testing::Message() << c.from << " -> " << c.to);
        const auto out = IrResample::to (smoothResponse (c.length), c.from, c.to);
        EXPECT_EQ (out.getNumSamples(), c.expected);
        EXPECT_EQ (out.getNumChannels(), 1);
    }
}

TEST (IrResample, WithinOneHertzOrEmptyIsReturnedUnchanged)
{
    const auto ir = smoothResponse (1000);
    EXPECT_TRUE (identical (IrResample::to (ir, 48000.0, 48000.4), ir));
    EXPECT_TRUE (identical (IrResample::to (ir, 48000.0, 47999.1), ir));

    const juce::AudioBuffer<float> empty (1, 0);
    EXPECT_EQ (IrResample::to (empty, 48000.0, 96000.0).getNumSamples(), 0);
}

TEST (IrResample, DoubledRateHoldsHalfTheInterpolatedResponse)
{
    const auto ir = smoothResponse (1000);
    const auto out = IrResample::to (ir, 48000.0, 96000.0);
    ASSERT_EQ (out.getNumSamples(), 2000);

    // Away from the ends, where the kernel reaches past the response.
    double worst = 0.0;
    // Output sample j lies at input time j / 2, and the factor 0.5 is from / to. The 130 samples
    // skipped at each end span 65 input samples.
    for (int j = 130; j < 2000 - 130; ++j)
        worst = std::max (worst, std::abs (out.getSample (0, j) - 0.5 * smoothAt (j / 2.0)));
    EXPECT_LT (worst, 1.0e-6);
}

TEST (IrResample, ConstantIsScaledByTheRateRatio)
{
    for (const auto& [from, to] : { std::pair{ 48000.0, 44100.0 }, std::pair{ 48000.0, 96000.0 }, std::pair{ 44100.0, 48000.0 } })
    {
        SCOPED_TRACE (testing::Message() << from << " -> " << to);
        const auto out = IrResample::to (fromVector (std::vector<float> (2000, 1.0f)), from, to);
        const int mid = out.getNumSamples() / 2;
        // Only the middle 100 samples are read, far from the edges of the block of ones. The
        // tolerance is relative: 48000 to 96000 expects 0.5 within 1e-5.
        for (int j = mid - 50; j < mid + 50; ++j)
            ASSERT_NEAR (out.getSample (0, j), from / to, 2.0e-5 * from / to);
    }
}

TEST (IrResample, SineKeepsItsAmplitudeOnceTheEnergyFactorIsTakenOut)
{
    const double hz = 1000.0;
    for (const auto& [from, to] : { std::pair{ 48000.0, 44100.0 },
                                    std::pair{ 48000.0, 88200.0 },
                                    std::pair{ 48000.0, 96000.0 },
                                    std::pair{ 48000.0, 192000.0 },
                                    std::pair{ 48000.0, 22050.0 },
                                    std::pair{ 44100.0, 48000.0 },
                                    std::pair{ 96000.0, 48000.0 } })
    {
        SCOPED_TRACE (testing::Message() << from << " -> " << to);
        // The cast binds before the division, so this is a quarter of a second in whole samples:
        // 11025 at 44100 Hz.
        const auto in = SineFit::makeSine (hz, from, (int) from / 4);
        const auto out = IrResample::to (fromVector (in), from, to);
        const size_t n = (size_t) out.getNumSamples();
        const auto fit = SineFit::fit (out.getReadPointer (0), hz, to, n / 4, 3 * n / 4);
        // The input amplitude counts as 0.5, so 48000 to 96000 expects 0.25. Dividing by that
        // leaves 0 dB when only the rate factor has changed the level.
        EXPECT_NEAR (20.0 * std::log10 (fit.amplitude / (0.5 * from / to)), 0.0, 0.01);
        EXPECT_LT (fit.residualDb, -120.0);
    }
}

TEST (IrResample, DownsamplingRemovesWhatTheNewRateCannotHold)
{
    const double from = 96000.0, to = 48000.0;
    // All three lie above 24000 Hz, half the new rate. Unfiltered, 26000 Hz would fold back to
    // 22000 Hz.
    for (double hz : { 26000.0, 30000.0, 40000.0 })
    {
        SCOPED_TRACE (hz);
        const auto in = SineFit::makeSine (hz, from, 9600);
        const auto out = IrResample::to (fromVector (in), from, to);
        const size_t n = (size_t) out.getNumSamples();
        // The output also carries the from / to gain of 2, about 6 dB, so passing takes roughly 76
        // dB of actual rejection.
        EXPECT_LT (SineFit::rmsDb (out.getReadPointer (0), n / 4, 3 * n / 4) - SineFit::rmsDb (in, 0, in.size()), -70.0);
    }

    // Just below the new Nyquist frequency the level is kept.
    const auto in = SineFit::makeSine (20000.0, from, 9600);
    const auto out = IrResample::to (fromVector (in), from, to);
    const size_t n = (size_t) out.getNumSamples();
    const auto fit = SineFit::fit (out.getReadPointer (0), 20000.0, to, n / 4, 3 * n / 4);
    EXPECT_NEAR (20.0 * std::log10 (fit.amplitude / (0.5 * from / to)), 0.0, 0.01);
}

TEST (IrResample, EveryChannelIsResampledAlike)
{
    const auto in = SineFit::makeSine (3000.0, 48000.0, 1500);
    const auto out = IrResample::to (fromVector (in, 2), 48000.0, 44100.0);
    ASSERT_EQ (out.getNumChannels(), 2);
    // Exact equality is fair here: negating a float loses nothing, and rounding to nearest is
    // symmetric about zero.
    for (int j = 0; j < out.getNumSamples(); ++j)
        ASSERT_EQ (out.getSample (1, j), -out.getSample (0, j));
}

TEST (IrResample, UnusableRatesGiveTheInputBack)
{
    const auto ir = smoothResponse (500);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The last pair is positive and finite, yet its ratio of 4.8e304 asks for a length no int can
    // hold.
    for (const auto& [from, to] : { std::pair{ 0.0, 48000.0 }, std::pair{ 48000.0, 0.0 }, std::pair{ -48000.0, 44100.0 }, std::pair{ nan, 48000.0 }, std::pair{ 48000.0, inf }, std::pair{ 1.0e-300, 48000.0 } })
    {
        SCOPED_TRACE (testing::Message() << from << " -> " << to);
        EXPECT_TRUE (identical (IrResample::to (ir, from, to), ir));
    }
}

// A response that starts with its peak (a near-flat correction) keeps its level at every
// rate; without care the half of the kernel before time zero is lost.
TEST (IrResample, ResponseStartingAtItsPeakKeepsItsLevel)
{
    juce::AudioBuffer<float> spike (1, 1024);
    spike.clear();
    // The two samples add up to 1.0, so the sum of the output should be 0 dB at every target rate
    // with no further correction.
    spike.setSample (0, 0, 0.9f);
    spike.setSample (0, 1, 0.1f);
    for (double to : { 44100.0, 88200.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (to);
        const auto out = IrResample::to (spike, 48000.0, to);
        double sum = 0.0;
        for (int j = 0; j < out.getNumSamples(); ++j)
            sum += out.getSample (0, j);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (sum), 0.0, 0.1);
    }
}
} // namespace TOV_UNITY_ID
