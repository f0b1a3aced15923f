/*
 * Checks the graphic equaliser by feeding it sines, noise, impulses and silence and measuring what
 * comes out. Gain and distortion are held to numbers, while exactness is judged against the input
 * itself or against a second equaliser whose settings are already in force. Much rests on call
 * order: settings given before prepare stand from the first sample, settings given after it glide
 * in, and reset puts the level on its target at once. State carries over from one run to the next,
 * so several tests use one run to bring the equaliser into the condition that the next run
 * measures.
 */
#include "audio/engine/GraphicEq.h"
#include "support/AllocCounter.h"
#include "ToneProbe.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

namespace TOV_UNITY_ID
{

using namespace ToneProbe;

namespace
{
using Bands = std::array<float, GraphicEq::numBands>;

constexpr Bands flat{};

struct BandCase
{
    // Index into GraphicEq::centre, not a frequency.
    int band;
    float gainDb;
    double rate;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in BandCase's namespace;
// otherwise a failing row prints as raw bytes.
void PrintTo (const BandCase& c, std::ostream* os)
{
    *os << GraphicEq::centre[(size_t) c.band] << " Hz band at " << c.gainDb << " dB, " << c.rate << " Hz";
}

class EqBandResponse : public ::testing::TestWithParam<BandCase>
{
};
} // namespace

TEST_P (EqBandResponse, MeasuresItsGainAtItsCentre)
{
    const auto c = GetParam();
    const double hz = GraphicEq::centre[(size_t) c.band];

    GraphicEq eq;
    eq.prepare (c.rate);
    // Only the band under test leaves 0 dB and the level stays at 0 dB, so the measured gain is
    // that band's alone.
    Bands bands{};
    bands[(size_t) c.band] = c.gainDb;
    eq.set (bands.data(), 0.0f);

    const auto y = run (eq, sine (hz, c.rate, 1.0));
    EXPECT_NEAR (levelDb (y, hz, c.rate), c.gainDb, 0.05);

    // An octave away the bell has fallen well short of its peak.
    if (hz * 2.0 > 0.4 * c.rate)
        return;
    // Reached only if the octave lies within 0.4 of the rate: at 11025 Hz that is 4410 Hz, so
    // bands centred above 2205 Hz stop after the first check. The absolute values let one limit
    // serve boost and cut: for 12 or -12 dB the octave must stay within 6 dB of zero.
    const auto away = run (eq, sine (hz * 2.0, c.rate, 1.0));
    EXPECT_LT (std::abs (levelDb (away, hz * 2.0, c.rate)), 0.5 * std::abs (c.gainDb));
}

namespace
{
std::vector<BandCase> allBandCases()
{
    std::vector<BandCase> cases;
    for (int b = 0; b < GraphicEq::numBands; ++b)
        for (float g : { 12.0f, -12.0f })
            for (double rate : { 44100.0, 48000.0, 96000.0, 11025.0 })
                cases.push_back ({ b, g, rate });
    return cases;
}

// Test names may hold only letters, digits and underscores, hence the words for the sign and the
// whole numbers. The names must also be unique, so two centres may not truncate to the same
// integer.
std::string bandCaseName (const ::testing::TestParamInfo<BandCase>& row)
{
    const auto& c = row.param;
    return "Band" + std::to_string ((int) GraphicEq::centre[(size_t) c.band]) + "Hz" + (c.gainDb > 0 ? "Plus" : "Minus") + "At" + std::to_string ((int) c.rate);
}
} // namespace

INSTANTIATE_TEST_SUITE_P (Bands, EqBandResponse, ::testing::ValuesIn (allBandCases()), bandCaseName);

TEST (GraphicEq, FlatBandsAndLevelPassTheSignalUnchanged)
{
    GraphicEq eq;
    eq.prepare (48000.0);
    eq.set (flat.data(), 0.0f);

    const auto x = fullScaleNoise (4800, 21);
    const auto y = run (eq, x);
    // Exact equality leaves no room for rounding: a filter that is merely very close to neutral at
    // 0 dB would fail here.
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (y[i], x[i]) << "sample " << i;
}

TEST (GraphicEq, LevelFollowsItsSettingAndReturnsToIdentity)
{
    const double rate = 48000.0;
    GraphicEq eq;
    eq.prepare (rate);

    eq.set (flat.data(), -6.0f);
    const auto down = run (eq, sine (1000.0, rate, 0.4));
    EXPECT_NEAR (levelDb (down, 1000.0, rate), -6.0, 0.01);

    eq.set (flat.data(), 0.0f);
    // Half a second of noise carries the level back from -6 dB to 0 dB; its output is dropped,
    // because only the settled state is of interest.
    run (eq, fullScaleNoise ((size_t) (0.5 * rate), 2));
    const auto x = fullScaleNoise (4800, 22);
    const auto y = run (eq, x);
    // Unlike the untouched equaliser above, one that has glided back may keep a tiny remainder.
    // The limit is relative, with a floor of 1e-7 for samples near zero.
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR (y[i], x[i], 1.0e-4 * std::abs (x[i]) + 1.0e-7) << "sample " << i;
}

TEST (GraphicEq, ChangesOfAHundredthOfAMillibelAreIgnored)
{
    struct Row
    {
        float from, to;
        bool ignored;
    };

    // A step of 1e-4 dB is still ignored and one of 2e-4 dB already counts. Near -6 neighbouring
    // floats lie about 4.8e-7 apart, so -6.0001 could round to either side of a 1e-4 limit, while
    // -6.00009 stays within it.
    for (const auto row : { Row{ 0.0f, 1.0e-4f, true },
                            Row{ 0.0f, -0.5e-4f, true },
                            Row{ -6.0f, -6.00009f, true },
                            Row{ 0.0f, 2.0e-4f, false },
                            Row{ -6.0f, -6.0005f, false } })
    {
        SCOPED_TRACE ("from " + std::to_string (row.from) + " to " + std::to_string (row.to));
        Bands before{};
        before[2] = row.from;
        Bands after = before;
        after[2] = row.to;

        GraphicEq moved, kept;
        // Setting before prepare starts both equalisers at the old gain with no glide under way,
        // so any difference in output comes from the later call to set.
        moved.set (before.data(), 0.0f);
        kept.set (before.data(), 0.0f);
        moved.prepare (48000.0);
        kept.prepare (48000.0);
        moved.set (after.data(), 0.0f);
        kept.set (before.data(), 0.0f);

        const auto x = fullScaleNoise (4800, 23);
        const auto a = run (moved, x);
        const auto b = run (kept, x);
        if (row.ignored)
            EXPECT_EQ (a, b);
        else
            EXPECT_NE (a, b);
    }
}

namespace
{
class EqGlide : public ::testing::TestWithParam<double>
{
};
} // namespace

// Silence leaves the band states at zero whatever the coefficients, so an equaliser whose glide
// lands on the Nth sample (N = 20 ms) must filter that sample, and everything after it, bit for
// bit like one that started at the target, and must not do so one sample earlier.
TEST_P (EqGlide, LandsExactlyOnTheTargetAfterTwentyMilliseconds)
{
    const double rate = GetParam();
    // The product is truncated: 960 samples at 48000 Hz, 220 at 11025 Hz.
    const int glide = std::max (1, (int) (0.02 * rate));
    const Bands target{ 12.0f, -12.0f, 6.0f, -6.0f, 9.0f, -9.0f };

    GraphicEq settled;
    settled.set (target.data(), 0.0f);
    settled.prepare (rate);

    // At 48000 Hz these are 958 and 959 silent samples. After 959 the first noise sample is the
    // 960th and must already meet the target; after 958 it is the 959th and the outputs must still
    // differ.
    for (int silent : { glide - 2, glide - 1 })
    {
        SCOPED_TRACE ("silent samples " + std::to_string (silent));
        GraphicEq gliding;
        gliding.prepare (rate);
        gliding.set (target.data(), 0.0f);
        // A fresh copy for each round, since running the noise would leave state behind in the
        // settled equaliser.
        auto reference = settled;

        for (int i = 0; i < silent; ++i)
        {
            // Block-rate calls with unchanged settings must not restart the glide.
            if (i % 64 == 0)
                gliding.set (target.data(), 0.0f);
            ASSERT_EQ (gliding.process (0.0f), 0.0f);
        }

        const auto x = fullScaleNoise (2000, 24);
        const auto a = run (gliding, x);
        const auto b = run (reference, x);

        if (silent == glide - 1)
        {
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_EQ (a[i], b[i]) << "sample " << i;
        }
        else
        {
            EXPECT_NE (a, b) << "the glide ended early";
        }
    }
}

TEST_P (EqGlide, RedesignsTheBandsEvery16SamplesOnTheWay)
{
    const double rate = GetParam();
    const int glide = std::max (1, (int) (0.02 * rate));
    const Bands target{ 12.0f, -12.0f, 12.0f, -12.0f, 12.0f, -12.0f };
    // The multiple of 16 at or just below the middle of the glide. At 48000 Hz it is 480 of 960, a
    // fraction of 0.5; at 11025 Hz it is 96 of 220, about 0.44.
    const int k = 16 * (glide / 32);
    const float fraction = (float) k / (float) glide;

    GraphicEq gliding;
    gliding.prepare (rate);
    gliding.set (target.data(), 0.0f);
    for (int i = 0; i < k; ++i)
        gliding.process (0.0f);

    // Builds an equaliser standing still at fraction f of the way. The gains are scaled in
    // decibels, so the comparison holds only if the glide is linear in decibels.
    const auto eqAt = [&] (float f)
    {
        Bands b{};
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = target[i] * f;
        GraphicEq eq;
        eq.set (b.data(), 0.0f);
        eq.prepare (rate);
        return eq;
    };
    auto halfway = eqAt (fraction);
    auto start = eqAt (0.0f);
    auto end = eqAt (1.0f);

    // The length of 15 stays below the 16-sample spacing, so the comparison is not blurred by the
    // next redesign.
    const auto got = impulseHead (gliding, 15);
    // Being close to the halfway design proves little unless the two ends are clearly further off,
    // so both are required to differ at least fifty times as much.
    EXPECT_LT (largestDifference (got, impulseHead (halfway, 15)), 2.0e-5);
    EXPECT_GT (largestDifference (got, impulseHead (start, 15)), 1.0e-3);
    EXPECT_GT (largestDifference (got, impulseHead (end, 15)), 1.0e-3);
}

INSTANTIATE_TEST_SUITE_P (Rates, EqGlide, ::testing::Values (44100.0, 48000.0, 96000.0, 11025.0));

namespace
{
struct Harmonics
{
    double distortionDb, secondDb, meanOffset;
};

// A 220 Hz sine at half scale through the equaliser; harmonics 2 to 5 relative to the
// fundamental, and the mean over whole periods of the last half second.
Harmonics measureWarm (float warm)
{
    const double rate = 48000.0, hz = 220.0;
    GraphicEq eq;
    eq.prepare (rate);
    eq.set (flat.data(), 0.0f);
    eq.setWarmAmount (warm);

    const auto y = run (eq, sine (hz, rate, 1.0, 0.5f));
    // Whole periods matter: a part period would leave a mean of its own and leak the fundamental
    // into the harmonics.
    const auto w = wholePeriods (y.size(), y.size() / 2, hz, rate);
    const double fundamental = amplitude (y, w, hz, rate);
    double power = 0.0;
    for (int k = 2; k <= 5; ++k)
        power += std::pow (amplitude (y, w, hz * k, rate), 2.0);

    // The small addends keep the logarithms finite: with no harmonics at all both figures bottom
    // out at -300 dB. Power takes a factor of 10 and amplitude one of 20, so the two share a
    // scale.
    return { 10.0 * std::log10 (power / (fundamental * fundamental) + 1.0e-30),
             20.0 * std::log10 (amplitude (y, w, 2.0 * hz, rate) / fundamental + 1.0e-15),
             mean (y, w) };
}
} // namespace

TEST (GraphicEq, WarmAddsHarmonicsWithoutLeavingAnOffset)
{
    const auto off = measureWarm (0.0f);
    const auto on = measureWarm (0.28f);

    EXPECT_LT (off.distortionDb, -100.0);
    EXPECT_GT (on.distortionDb, -40.0);
    EXPECT_LT (on.distortionDb, -25.0);

    // Asymmetric: even harmonics too.
    EXPECT_GT (on.secondDb, -50.0);

    // The shaper's asymmetry would leave about -0.005; the tracker takes it out.
    EXPECT_LT (std::abs (on.meanOffset), 1.0e-4);
}

TEST (GraphicEq, WarmOnAConstantInputSettlesToThatInput)
{
    // Equal consecutive inputs take the midpoint road; a plain difference quotient would
    // divide zero by zero here.
    for (float level : { 0.3f, -0.7f, 0.0f })
    {
        SCOPED_TRACE ("input " + std::to_string (level));
        GraphicEq eq;
        eq.prepare (48000.0);
        eq.setWarmAmount (0.28f);

        // Half a second leaves time for the warm glide and the offset correction to settle, which
        // is why only the last sample is held to the input.
        const auto y = run (eq, std::vector<float> (24000, level));
        EXPECT_TRUE (std::isfinite (peakOrInf (y)));
        EXPECT_NEAR (y.back(), level, 1.0e-5);
    }
}

TEST (GraphicEq, WarmGlidesInOverTwentyMilliseconds)
{
    const double rate = 48000.0;
    const auto x = sine (220.0, rate, 0.2, 0.5f);

    GraphicEq dry, warm;
    dry.prepare (rate);
    warm.prepare (rate);

    std::vector<float> added (x.size());
    const size_t switchAt = 4800;
    for (size_t i = 0; i < x.size(); ++i)
    {
        if (i == switchAt)
            warm.setWarmAmount (0.28f);
        // Both equalisers get the same input and differ only in the warm setting, so the
        // difference is exactly what warm adds.
        added[i] = warm.process (x[i]) - dry.process (x[i]);
    }

    const auto largestIn = [&] (size_t from, size_t to)
    {
        float m = 0.0f;
        for (size_t i = from; i < to; ++i)
            m = std::max (m, std::abs (added[i]));
        return m;
    };

    // 960 samples. The first-quarter window below spans 240, just over one 218-sample period of
    // the tone, so it contains a full swing and its small peak reflects the glide, not the phase.
    const size_t glide = (size_t) (0.02 * rate);
    EXPECT_EQ (largestIn (0, switchAt), 0.0f);
    const float settled = largestIn (switchAt + 2 * glide, x.size());
    EXPECT_GT (settled, 0.005f);
    EXPECT_LT (largestIn (switchAt, switchAt + glide / 4), 0.45f * settled);
    EXPECT_GT (largestIn (switchAt + glide / 2, switchAt + glide), 0.3f * settled);
}

TEST (GraphicEq, ResetClearsStateAndPutsTheLevelOnTarget)
{
    GraphicEq eq;
    eq.prepare (48000.0);
    const Bands loud{ 12.0f, 12.0f, 12.0f, 12.0f, 12.0f, 12.0f };
    eq.set (loud.data(), 6.0f);
    eq.setWarmAmount (0.28f);
    run (eq, fullScaleNoise (4800, 31));

    eq.set (loud.data(), -6.0f);
    eq.reset();

    // Exact zeros are demanded, so any filter state or offset left over from the noise would show
    // as a tail.
    const auto silence = run (eq, std::vector<float> (1000, 0.0f));
    for (auto v : silence)
        ASSERT_EQ (v, 0.0f);

    // The level stands at -6 dB at once rather than falling from +6 dB.
    GraphicEq flatEq;
    flatEq.prepare (48000.0);
    flatEq.set (flat.data(), -6.0f);
    flatEq.reset();
    // With flat bands an input of 1 comes out as the level's gain, about 0.501, on the very first
    // sample.
    EXPECT_FLOAT_EQ (flatEq.process (1.0f), std::pow (10.0f, -6.0f / 20.0f));
}

namespace
{
class EqRates : public ::testing::TestWithParam<double>
{
};
} // namespace

TEST_P (EqRates, ExtremeSettingsStayStableAndFinite)
{
    const double rate = GetParam();

    for (float g : { 12.0f, -12.0f })
    {
        SCOPED_TRACE ("gain " + std::to_string (g));
        GraphicEq eq;
        eq.prepare (rate);
        const Bands bands{ g, g, g, g, g, g };
        eq.set (bands.data(), g);
        eq.setWarmAmount (0.28f);

        const auto y = run (eq, fullScaleNoise ((size_t) (2.0 * rate), 5));
        const double peak = peakOrInf (y);
        EXPECT_TRUE (std::isfinite (peak));
        EXPECT_LT (peak, 200.0);

        // Runs on the same equaliser straight after the noise, so the decay is judged from a
        // loaded state.
        EXPECT_LT (ringingAfterOneSecond (eq, rate), 1.0e-4);
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, EqRates, ::testing::Values (8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0));

TEST (GraphicEq, NonFiniteSettingsAreIgnored)
{
    GraphicEq eq;
    eq.prepare (48000.0);
    const Bands bad{ NAN, INFINITY, -INFINITY, NAN, 0.0f, 0.0f };
    eq.set (bad.data(), NAN);

    const auto x = fullScaleNoise (4800, 41);
    const auto y = run (eq, x);
    // The refused values must leave the gains at 0 dB, where the output equals the input bit for
    // bit.
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (y[i], x[i]) << "sample " << i;
}

TEST (GraphicEq, ProcessingAndGlidingAllocateNothing)
{
    GraphicEq eq;
    eq.prepare (48000.0);
    const auto x = fullScaleNoise (4800, 1);
    float sink = 0.0f;

    // Counting starts only now, after the equaliser and the noise have made their own allocations.
    // The loop calls process directly because run returns a vector, which would be counted.
    TestAlloc::Scope scope;
    for (size_t i = 0; i < x.size(); ++i)
    {
        // 512 samples are shorter than the 960-sample glide, so new band gains arrive while the
        // last change is still on its way.
        if (i % 512 == 0)
        {
            const Bands b{ (float) (i % 7), -3.0f, (float) (i % 5), 2.0f, -1.0f, (float) (i % 3) };
            eq.set (b.data(), (float) (i % 4) - 2.0f);
            eq.setWarmAmount (i % 1024 == 0 ? 0.28f : 0.0f);
        }
        sink += eq.process (x[i]);
    }
    eq.reset();

    EXPECT_EQ (scope.count(), 0);
    EXPECT_TRUE (std::isfinite (sink));
}
} // namespace TOV_UNITY_ID
