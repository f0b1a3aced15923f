/*
 * Checks the biquad filter from several sides through one helper that maps a design name to its
 * setter. A parameterised test sends a sine through each design and compares the measured gain
 * with the expected decibels. The other tests read coefficients and state straight from the
 * filter: they check that corner frequencies at or beyond half the sample rate still give decaying
 * filters, that a redesign leaves the state alone, and that a reset clears it. The last one counts
 * allocations while designing and processing.
 */
#include "audio/engine/Biquad.h"

#include "EngineTestSignals.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace TOV_UNITY_ID
{

using namespace EngineTest;

namespace
{
enum class Design
{
    lowPass,
    highPass,
    bandPass,
    peaking,
    lowShelf,
    highShelf
};

const char* nameOf (Design d)
{
    switch (d)
    {
        case Design::lowPass:
            return "low-pass";
        case Design::highPass:
            return "high-pass";
        case Design::bandPass:
            return "band-pass";
        case Design::peaking:
            return "peaking";
        case Design::lowShelf:
            return "low shelf";
        case Design::highShelf:
            return "high shelf";
    }
    // Reached only by a value outside the enumerators. With no default label in the switch,
    // compilers can still warn when a new design is left out.
    return "?";
}

/** shape is Q for the pass and peaking designs, the shelf slope for shelves. */
void design (Biquad& f, Design d, double rate, double hz, double shape, double gainDb)
{
    // The pass designs ignore gainDb, so their table rows simply give 0 for it.
    switch (d)
    {
        case Design::lowPass:
            f.setLowPass (rate, hz, shape);
            break;
        case Design::highPass:
            f.setHighPass (rate, hz, shape);
            break;
        case Design::bandPass:
            f.setBandPass (rate, hz, shape);
            break;
        case Design::peaking:
            f.setPeaking (rate, hz, shape, gainDb);
            break;
        case Design::lowShelf:
            f.setLowShelf (rate, hz, shape, gainDb);
            break;
        case Design::highShelf:
            f.setHighShelf (rate, hz, shape, gainDb);
            break;
    }
}

struct ResponseCase
{
    Design design;
    double rate, hz, shape, gainDb;
    double probeHz, expectDb, tolDb;
};

// GoogleTest uses this operator to print the parameter of a failing case; without it the struct
// would be shown as raw bytes.
std::ostream& operator<< (std::ostream& os, const ResponseCase& c)
{
    return os << nameOf (c.design) << ' ' << c.hz << " Hz @" << c.rate << " probe " << c.probeHz;
}

class BiquadResponse : public ::testing::TestWithParam<ResponseCase>
{
};
} // namespace

TEST_P (BiquadResponse, MeasuredSineGainMatches)
{
    const auto c = GetParam();
    Biquad f;
    design (f, c.design, c.rate, c.hz, c.shape, c.gainDb);

    const auto in = makeSine (c.probeHz, c.rate, 2.0, 0.5f);
    // process works in place, so the filter runs on a copy and the untouched input remains for the
    // comparison.
    auto out = in;
    f.process (out.data(), (int) out.size());

    EXPECT_NEAR (gainDbSecondHalf (in, out), c.expectDb, c.tolDb);
}

// Tolerances are tight at corners and in flat regions and wider far down a slope. For the
// band-pass at Q 2 probed a decade below its centre, the analogue gain is 1 / sqrt (1 + 4 x 9.9 x
// 9.9), about 0.05 or -26 dB.
INSTANTIATE_TEST_SUITE_P (
    Designs,
    BiquadResponse,
    ::testing::Values (
        // At its corner a Q 0.707 pass filter is 3 dB down; Q 0.5 is 6 dB down.
        ResponseCase{ Design::lowPass, 48000, 1000, 0.707, 0, 1000, -3.01, 0.05 },
        ResponseCase{ Design::lowPass, 44100, 4000, 0.707, 0, 4000, -3.01, 0.05 },
        ResponseCase{ Design::lowPass, 96000, 10000, 0.707, 0, 10000, -3.01, 0.05 },
        ResponseCase{ Design::lowPass, 48000, 1000, 0.707, 0, 100, 0.0, 0.05 },
        ResponseCase{ Design::lowPass, 48000, 1000, 0.707, 0, 10000, -41.0, 2.0 },
        ResponseCase{ Design::highPass, 48000, 200, 0.707, 0, 200, -3.01, 0.05 },
        ResponseCase{ Design::highPass, 44100, 38, 0.5, 0, 38, -6.02, 0.05 },
        ResponseCase{ Design::highPass, 96000, 180, 0.707, 0, 5000, 0.0, 0.05 },
        ResponseCase{ Design::highPass, 48000, 200, 0.707, 0, 20, -40.0, 1.0 },
        ResponseCase{ Design::bandPass, 48000, 1000, 2.0, 0, 1000, 0.0, 0.05 },
        ResponseCase{ Design::bandPass, 48000, 1000, 2.0, 0, 100, -26.0, 1.0 },
        ResponseCase{ Design::peaking, 48000, 650, 0.7, 6, 650, 6.0, 0.05 },
        ResponseCase{ Design::peaking, 44100, 650, 0.7, 6, 20, 0.0, 0.1 },
        ResponseCase{ Design::peaking, 96000, 4200, 0.8, -9, 4200, -9.0, 0.05 },
        ResponseCase{ Design::peaking, 44100, 9165, 0.9, -0.57, 9165, -0.57, 0.02 },
        // A shelf reaches half its gain at the corner frequency.
        ResponseCase{ Design::lowShelf, 48000, 120, 0.9, 6, 120, 3.0, 0.05 },
        ResponseCase{ Design::lowShelf, 48000, 120, 0.9, 6, 15, 6.0, 0.2 },
        ResponseCase{ Design::lowShelf, 44100, 120, 0.9, -8, 5000, 0.0, 0.05 },
        ResponseCase{ Design::highShelf, 48000, 1500, 0.9, 4, 1500, 2.0, 0.05 },
        ResponseCase{ Design::highShelf, 48000, 1500, 0.9, 4, 15000, 4.0, 0.15 },
        ResponseCase{ Design::highShelf, 96000, 2600, 0.9, -10, 40, 0.0, 0.05 }));

TEST (Biquad, DesignsAtOrAboveNyquistStayStable)
{
    const double rates[] = { 8000, 11025, 16000, 44100 };
    // From 0.5 upwards the sine of 2 pi x ratio is zero or negative, so a design that takes its
    // damping from it would get none, or growth instead of decay. 0.45 is the highest ratio here
    // that is still below Nyquist.
    const double ratiosOfRate[] = { 0.45, 0.5, 0.6, 0.99, 1.0, 2.0 };
    const Design designs[] = { Design::lowPass, Design::highPass, Design::bandPass, Design::peaking, Design::lowShelf, Design::highShelf };

    for (auto rate : rates)
        for (auto ratio : ratiosOfRate)
            for (auto d : designs)
            {
                SCOPED_TRACE (testing::Message() << nameOf (d) << " at " << ratio << " x " << rate);
                Biquad f;
                design (f, d, rate, ratio * rate, 0.9, 6.0);

                // Poles inside the unit circle: |a2| < 1 and |a1| < 1 + a2.
                EXPECT_LT (std::abs (f.a2), 1.0f);
                // This bound keeps real poles inside as well. With a2 = 0.9, an a1 of -1.9 would
                // make 1 + a1 + a2 zero and put a pole exactly at z = 1.
                EXPECT_LT (std::abs (f.a1), 1.0f + f.a2);

                // Seeded inside the loops, so each combination of rate, ratio and design gets the
                // same noise and a failure repeats.
                std::minstd_rand rng (7);
                std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
                float peak = 0.0f;
                for (int i = 0; i < 20000; ++i)
                    peak = std::max (peak, std::abs (f.processSample (noise (rng))));
                EXPECT_TRUE (std::isfinite (peak));
                // A 6 dB boost about doubles a sine, so 20 leaves ample room for noise peaks
                // within ±1 while a growing output would pass it.
                EXPECT_LT (peak, 20.0f);

                // The impulse response dies away.
                float tail = 0.0f;
                // There is no reset before this loop: the state left by the noise is what rings
                // out. tail is overwritten each time, so only the last of the 20000 samples is
                // judged.
                for (int i = 0; i < 20000; ++i)
                    tail = std::abs (f.processSample (0.0f));
                EXPECT_LT (tail, 1.0e-6f);
            }
}

TEST (Biquad, DesignAboveLimitMatchesDesignAtLimit)
{
    Biquad above, atLimit;
    // 9165 Hz lies above 0.45 x 11025 = 4961.25 Hz, so both calls must end at the same corner. The
    // comparison is exact because equal inputs to the design give equal coefficients.
    above.setPeaking (11025, 9165, 0.9, -0.57);
    atLimit.setPeaking (11025, 0.45 * 11025, 0.9, -0.57);
    EXPECT_EQ (above.b0, atLimit.b0);
    EXPECT_EQ (above.b1, atLimit.b1);
    EXPECT_EQ (above.a1, atLimit.a1);
    EXPECT_EQ (above.a2, atLimit.a2);
}

TEST (Biquad, RedesignKeepsStateAndResetClearsIt)
{
    Biquad f;
    f.setLowPass (48000, 1000, 0.707);
    for (int i = 0; i < 100; ++i)
        f.processSample (1.0f);
    const float z1 = f.z1, z2 = f.z2;
    // Guards the two comparisons below: with a state of zero they would pass even if the redesign
    // had cleared it.
    ASSERT_NE (z1, 0.0f);

    f.setLowPass (48000, 2000, 0.707);
    EXPECT_EQ (f.z1, z1);
    EXPECT_EQ (f.z2, z2);

    f.reset();
    // With a zero input, only leftover state could produce a nonzero output.
    EXPECT_EQ (f.processSample (0.0f), 0.0f);
}

TEST (Biquad, ProcessingAllocatesNothing)
{
    Biquad f;
    // Created before the scope opens, so the vector's own allocation is not counted.
    std::vector<float> buffer (512, 0.25f);
    TestAlloc::Scope scope;
    // The design call sits inside the scope too, so changing the filter while audio runs is held
    // to the same rule.
    f.setHighShelf (48000, 1500, 0.9, 4);
    for (int i = 0; i < 512; ++i)
        buffer[(size_t) i] = f.processSample (buffer[(size_t) i]);
    f.process (buffer.data(), 512);
    EXPECT_EQ (scope.count(), 0);
}
} // namespace TOV_UNITY_ID
