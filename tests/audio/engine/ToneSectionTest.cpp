/*
 * Checks ToneSection by its output: sines give the gain of one control or of the correction curve,
 * while noise and impulses are compared sample by sample with the input or with a second section.
 * Parameterised suites repeat this over sample rates and gains, and the helpers turn a case into
 * probe frequencies with expected levels. The order of calls matters: gains set before prepare are
 * in force from the first sample, gains set after it are reached by a 20 ms glide. Level tests
 * therefore measure late in the signal, and glide tests take a section set before prepare as their
 * reference.
 */
#include "audio/engine/ToneSection.h"
#include "support/AllocCounter.h"
#include "ToneProbe.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <complex>
#include <ostream>
#include <string>

namespace TOV_UNITY_ID
{

using namespace ToneProbe;

namespace
{
enum class Control
{
    bass,
    mid,
    treble,
    presence
};

// The text goes into the gtest case names as well as the failure messages, so it has to stay
// alphanumeric.
const char* nameOf (Control c)
{
    switch (c)
    {
        case Control::bass:
            return "bass";
        case Control::mid:
            return "mid";
        case Control::treble:
            return "treble";
        case Control::presence:
            return "presence";
    }
    return "?";
}

// Holds the other three controls at 0 dB, so the level measured afterwards comes from the chosen
// control alone.
void setOne (ToneSection& t, Control c, float db)
{
    t.setGainsDb (c == Control::bass ? db : 0.0f,
                  c == Control::mid ? db : 0.0f,
                  c == Control::treble ? db : 0.0f,
                  c == Control::presence ? db : 0.0f);
}

// One measuring point: a sine at hz must come out within tolDb of expectDb, both in dB relative to
// the input.
struct Probe
{
    double hz, expectDb, tolDb;
};

// What a shelf or a bell must measure: bells their full gain at the centre; shelves half
// their gain at the corner, nearly all of it far beyond and none far on the other side.
std::vector<Probe> probesFor (Control c, float gainDb, double rate)
{
    const double g = gainDb;
    switch (c)
    {
        case Control::bass:
            // With a gain of 12 dB this asks for 6 dB at 120 Hz, 12 dB at 20 Hz and 0 dB at 3000
            // Hz.
            return { { 120.0, g / 2.0, 0.05 }, { 20.0, g, 0.15 }, { 3000.0, 0.0, 0.1 } };
        case Control::mid:
            return { { 650.0, g, 0.05 } };
        case Control::treble:
        {
            std::vector<Probe> p{ { 2600.0, g / 2.0, 0.05 }, { 200.0, 0.0, 0.1 } };
            // The far probe needs room below Nyquist. At 44100 Hz the limit is 17640 Hz and the
            // probe is used; at 11025 Hz it is 4410 Hz and the probe is left out.
            if (12000.0 < 0.4 * rate)
                p.push_back ({ 12000.0, g, 0.3 });
            return p;
        }
        case Control::presence:
            return { { 4200.0, g, 0.05 } };
    }
    return {};
}

struct ControlCase
{
    Control control;
    float gainDb;
    double rate;
};

// gtest finds this by its exact name and argument types and uses it to print the parameter of a
// failing case.
void PrintTo (const ControlCase& c, std::ostream* os)
{
    *os << nameOf (c.control) << " at " << c.gainDb << " dB, " << c.rate << " Hz";
}

// gtest accepts letters, digits and underscores in a case name and needs each name to be unique,
// so the sign is spelled out: bass at -12 dB and 11025 Hz gives bassMinus12At11025. Fractions are
// cut off, so two gains that differ only after the decimal point would collide.
std::string controlCaseName (const ::testing::TestParamInfo<ControlCase>& info)
{
    const auto& c = info.param;
    return std::string (nameOf (c.control)) + (c.gainDb > 0 ? "Plus" : "Minus") + std::to_string ((int) std::abs (c.gainDb)) + "At" + std::to_string ((int) c.rate);
}

class ToneControlResponse : public ::testing::TestWithParam<ControlCase>
{
};
} // namespace

TEST_P (ToneControlResponse, MeasuredGainMatchesTheControl)
{
    const auto c = GetParam();

    for (const auto& p : probesFor (c.control, c.gainDb, c.rate))
    {
        SCOPED_TRACE ("probe " + std::to_string (p.hz) + " Hz");
        // A new section for each probe, so no filter state or glide carries over from the previous
        // frequency.
        ToneSection tone;
        tone.setCorrectionOn (false);
        tone.prepare (c.rate);
        setOne (tone, c.control, c.gainDb);

        // The gain was set after prepare, so the output starts with a glide. Measuring from a
        // third of 1.5 s on skips the first half second, and the remaining second still holds 20
        // periods of the lowest probe, 20 Hz.
        const auto y = run (tone, sine (p.hz, c.rate, 1.5));
        EXPECT_NEAR (levelDb (y, p.hz, c.rate, 1.0, 1.0 / 3.0), p.expectDb, p.tolDb);
    }
}

namespace
{
std::vector<ControlCase> allControlCases()
{
    // Four controls, two gains and four rates make 32 cases.
    std::vector<ControlCase> cases;
    for (auto control : { Control::bass, Control::mid, Control::treble, Control::presence })
        for (float g : { 12.0f, -12.0f })
            for (double rate : { 44100.0, 48000.0, 96000.0, 11025.0 })
                cases.push_back ({ control, g, rate });
    return cases;
}
} // namespace

INSTANTIATE_TEST_SUITE_P (Controls, ToneControlResponse, ::testing::ValuesIn (allControlCases()), controlCaseName);

namespace
{
// The correction curve as the cookbook designs it: six bells, Q 0.9, in series.
double correctionDesignDb (double hz, double rate)
{
    struct Bell
    {
        // A is the square root of the bell's linear gain at f0, since the quotient below comes to
        // A squared there. For the first bell 0.866 squared is 0.75, a cut of 2.5 dB.
        double f0, A;
    };
    constexpr std::array<Bell, 6> bells{ { { 84.0, 0.8659643233600653 },
                                           { 173.0, 0.9135871870146407 },
                                           { 353.0, 1.0598636561720212 },
                                           { 707.0, 1.1175063510291097 },
                                           { 2828.0, 0.9424319478451735 },
                                           { 9165.0, 0.9677206311194987 } } };

    // The unit delay evaluated on the unit circle at hz, which turns the transfer functions below
    // into the response at that frequency.
    const auto zInv = std::polar (1.0, -twoPi * hz / rate);
    std::complex<double> h = 1.0;
    for (const auto& b : bells)
    {
        const double w = twoPi * b.f0 / rate;
        // The bandwidth term is sin(w) / (2Q), and 2 x 0.9 is 1.8.
        const double alpha = std::sin (w) / 1.8;
        const double cw = std::cos (w);
        // The coefficients are not divided by the leading one of the denominator: that factor is
        // common to both polynomials and cancels in the quotient.
        const auto num = (1.0 + alpha * b.A) - 2.0 * cw * zInv + (1.0 - alpha * b.A) * zInv * zInv;
        const auto den = (1.0 + alpha / b.A) - 2.0 * cw * zInv + (1.0 - alpha / b.A) * zInv * zInv;
        // Filters in series multiply their responses, so neighbouring bells add their decibels at
        // each frequency. That is why the total at 84 Hz is a little more than the first bell's
        // own 2.5 dB.
        h *= num / den;
    }
    return 20.0 * std::log10 (std::abs (h));
}

class CorrectionCurve : public ::testing::TestWithParam<double>
{
};
} // namespace

TEST_P (CorrectionCurve, MatchesTheBellDesignWithinATenthOfADecibel)
{
    const double rate = GetParam();

    for (double hz : { 40.0, 84.0, 120.0, 173.0, 250.0, 353.0, 500.0, 707.0, 1000.0, 1800.0, 2828.0, 4500.0, 6500.0, 9165.0, 14000.0 })
    {
        // At 44100 Hz the limit is 17640 Hz, above the highest probe; adding a lower rate to the
        // suite would drop the top probes.
        if (hz > 0.4 * rate)
            continue;

        SCOPED_TRACE ("probe " + std::to_string (hz) + " Hz");
        // The correction is not switched on here, so the test also relies on it being on by
        // default.
        ToneSection tone;
        tone.prepare (rate);

        const auto y = run (tone, sine (hz, rate, 1.5));
        EXPECT_NEAR (levelDb (y, hz, rate, 1.0, 1.0 / 3.0), correctionDesignDb (hz, rate), 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, CorrectionCurve, ::testing::Values (44100.0, 48000.0, 96000.0));

TEST (ToneSection, FlatControlsWithoutCorrectionPassTheSignalUnchanged)
{
    ToneSection tone;
    tone.setCorrectionOn (false);
    tone.prepare (48000.0);

    const auto x = fullScaleNoise (4800, 7);
    const auto y = run (tone, x);
    // Exact equality, not a tolerance: flat controls must not even round the samples.
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (y[i], x[i]) << "sample " << i;
}

TEST (ToneSection, CorrectionSwitchesOffAndBackOnCleanly)
{
    ToneSection tone;
    tone.prepare (48000.0);

    // On: the curve cuts 84 Hz by about 2.6 dB.
    auto on = run (tone, sine (84.0, 48000.0, 1.0));
    EXPECT_NEAR (levelDb (on, 84.0, 48000.0), correctionDesignDb (84.0, 48000.0), 0.1);

    // The switch must act at once, because the comparison below starts with the very first sample
    // after it.
    tone.setCorrectionOn (false);
    const auto x = fullScaleNoise (2400, 3);
    const auto off = run (tone, x);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (off[i], x[i]) << "sample " << i;

    // Back on after silence: nothing of the old signal comes back.
    tone.setCorrectionOn (true);
    // The filters last ran on a loud sine before the switch-off. Silent input would expose any
    // state kept from then as a nonzero output.
    const auto back = run (tone, std::vector<float> (256, 0.0f));
    for (auto v : back)
        ASSERT_EQ (v, 0.0f);
}

namespace
{
class ToneGlide : public ::testing::TestWithParam<double>
{
};
} // namespace

// Silence leaves the filter states at zero whatever the coefficients, so a section whose glide
// lands on the Nth sample (N = 20 ms) must filter that sample, and everything after it, bit for
// bit like one that started at the target, and must not do so one sample earlier.
TEST_P (ToneGlide, LandsExactlyOnTheTargetAfterTwentyMilliseconds)
{
    const double rate = GetParam();
    // The glide length in whole samples, rounded down: 960 at 48000 Hz, 220 at 11025 Hz.
    const int glide = std::max (1, (int) (0.02 * rate));
    const std::array<float, 4> target{ 12.0f, -12.0f, 9.0f, -9.0f };

    ToneSection settled;
    // Set before prepare, so this section starts at the target without a glide.
    settled.setGainsDb (target[0], target[1], target[2], target[3]);
    settled.prepare (rate);

    // At 48000 Hz these are 958 and 959 silent samples, so the first noise sample is number 959 or
    // number 960 of the glide. Just the second case may match the settled section.
    for (int silent : { glide - 2, glide - 1 })
    {
        SCOPED_TRACE ("silent samples " + std::to_string (silent));
        ToneSection gliding;
        gliding.prepare (rate);
        // A copy, so that both rounds compare against filters which have not yet processed
        // anything.
        auto reference = settled;

        for (int i = 0; i < silent; ++i)
        {
            // Block-rate calls with unchanged settings must not restart the glide.
            if (i % 64 == 0)
                gliding.setGainsDb (target[0], target[1], target[2], target[3]);
            ASSERT_EQ (gliding.process (0.0f), 0.0f);
        }

        const auto x = fullScaleNoise (2000, 11);
        const auto a = run (gliding, x);
        const auto b = run (reference, x);

        if (silent == glide - 1)
        {
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_EQ (a[i], b[i]) << "sample " << i;
        }
        else
        {
            // One differing sample is enough here, as the vectors are compared as a whole.
            EXPECT_NE (a, b) << "the glide ended early";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, ToneGlide, ::testing::Values (44100.0, 48000.0, 96000.0, 11025.0));

TEST_P (ToneGlide, RedesignsTheControlsEvery16SamplesOnTheWay)
{
    const double rate = GetParam();
    const int glide = std::max (1, (int) (0.02 * rate));
    const std::array<float, 4> target{ 12.0f, -12.0f, 12.0f, -12.0f };

    // Halfway, on a refresh: the filters must be those of the ramp's value there.
    const int k = 16 * (glide / 32);
    // k is a multiple of 16 near the middle: 960 / 32 is 30, so k is 480 and the fraction 0.5. At
    // 11025 Hz, 220 / 32 is cut to 6, so k is 96 and the fraction about 0.44.
    const float fraction = (float) k / (float) glide;

    ToneSection gliding;
    gliding.setCorrectionOn (false);
    gliding.prepare (rate);
    gliding.setGainsDb (target[0], target[1], target[2], target[3]);
    // Feeding zeros advances the glide without charging the filters, so the impulse that follows
    // shows the coefficients alone.
    for (int i = 0; i < k; ++i)
        gliding.process (0.0f);

    // Builds a section resting at the fraction f of the target gains; setting them before prepare
    // keeps it from gliding.
    const auto sectionAt = [&] (float f)
    {
        ToneSection t;
        t.setCorrectionOn (false);
        t.setGainsDb (target[0] * f, target[1] * f, target[2] * f, target[3] * f);
        t.prepare (rate);
        return t;
    };
    auto halfway = sectionAt (fraction);
    auto start = sectionAt (0.0f);
    auto end = sectionAt (1.0f);

    // The first samples of the impulse response, all within one 16-sample refresh period.
    const auto got = impulseHead (gliding, 15);
    EXPECT_LT (largestDifference (got, impulseHead (halfway, 15)), 2.0e-5);
    // The two lower bounds prove that the match above means something: the response is clearly
    // apart from both ends of the glide, by at least 50 times the tolerance allowed at halfway.
    EXPECT_GT (largestDifference (got, impulseHead (start, 15)), 1.0e-3);
    EXPECT_GT (largestDifference (got, impulseHead (end, 15)), 1.0e-3);
}

namespace
{
class ToneRates : public ::testing::TestWithParam<double>
{
};
} // namespace

TEST_P (ToneRates, ExtremeSettingsStayStableAndFinite)
{
    const double rate = GetParam();

    for (float g : { 12.0f, -12.0f })
    {
        SCOPED_TRACE ("gain " + std::to_string (g));
        ToneSection tone;
        tone.prepare (rate);
        // Set after prepare, so the loud noise also passes through the filters while they are
        // gliding.
        tone.setGainsDb (g, g, g, g);

        const auto y = run (tone, fullScaleNoise ((size_t) (2.0 * rate), 5));
        // peakOrInf returns infinity for a NaN as well, so the finite check below covers every
        // sample.
        const double peak = peakOrInf (y);
        EXPECT_TRUE (std::isfinite (peak));
        // 40 is about 32 dB above full scale, which leaves room for four boosts of 12 dB that
        // overlap.
        EXPECT_LT (peak, 40.0);

        // The tail of the filters dies away: nothing grows on its own.
        EXPECT_LT (ringingAfterOneSecond (tone, rate), 1.0e-6);
    }
}

// The low rates matter most: at 8000 Hz Nyquist is 4000 Hz, below the 4200 Hz centre of the
// presence bell.
INSTANTIATE_TEST_SUITE_P (Rates, ToneRates, ::testing::Values (8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0));

TEST (ToneSection, NonFiniteGainsAreIgnored)
{
    ToneSection tone;
    tone.setCorrectionOn (false);
    tone.prepare (48000.0);
    // Each bad value must leave its control at 0 dB; an infinity taken as the largest allowed gain
    // would change the samples and fail.
    tone.setGainsDb (NAN, INFINITY, -INFINITY, NAN);

    const auto x = fullScaleNoise (4800, 9);
    const auto y = run (tone, x);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (y[i], x[i]) << "sample " << i;
}

TEST (ToneSection, ProcessingAndGlidingAllocateNothing)
{
    ToneSection tone;
    tone.prepare (48000.0);
    const auto x = fullScaleNoise (4800, 1);
    float sink = 0.0f;

    // Opened after prepare and after the noise is made, so that their allocations are not counted.
    TestAlloc::Scope scope;
    for (size_t i = 0; i < x.size(); ++i)
    {
        // A new target comes every 512 samples, less than the 960 of a glide, so glides are also
        // redirected on the way. The correction switches at 1000 and 2000 fall within glides too.
        if (i % 512 == 0)
            tone.setGainsDb ((float) (i % 7), -3.0f, (float) (i % 5), 2.0f);
        if (i == 1000)
            tone.setCorrectionOn (false);
        if (i == 2000)
            tone.setCorrectionOn (true);
        sink += tone.process (x[i]);
    }
    tone.reset();

    EXPECT_EQ (scope.count(), 0);
    EXPECT_TRUE (std::isfinite (sink));
}
// The block form keeps the filters in registers while the settings stand still; it must give
// the per-sample form's bits through glides that start and end inside blocks, the correction
// switched off and on, and blocks of one sample.
TEST (ToneSection, BlocksGiveThePerSampleBits)
{
    ToneSection blocks, samples;
    for (auto* t : { &blocks, &samples })
        t->prepare (44100.0);
    const auto x = fullScaleNoise (12000, 5);
    std::vector<float> got (x), want (x.size());
    // The sizes add up to 2184 and repeat until the 12000 samples are used up; the last block is
    // cut from 1500 to 460. A glide lasts 882 samples here, so one can span several short blocks
    // or end inside the 1500.
    const int sizes[] = { 512, 1, 100, 7, 1500, 64 };
    size_t start = 0;
    for (int step = 0; start < x.size(); ++step)
    {
        // Both sections get the same settings at the same sample, on a block boundary, so a
        // difference can come only from the form of processing.
        for (auto* t : { &blocks, &samples })
        {
            if (step % 3 == 1)
                t->setGainsDb ((float) (step % 7) - 3.0f, -2.0f, (float) (step % 5), 1.5f);
            t->setCorrectionOn (step % 4 != 2);
        }
        const auto n = std::min ((size_t) sizes[step % (int) std::size (sizes)], x.size() - start);
        // The block form works in place, which is why got starts as a copy of x.
        blocks.process (got.data() + start, (int) n);
        for (size_t k = start; k < start + n; ++k)
            want[k] = samples.process (x[k]);
        start += n;
    }
    // Comparing bit patterns is stricter than comparing floats: it tells -0.0 from 0.0.
    for (size_t k = 0; k < x.size(); ++k)
        ASSERT_EQ (std::bit_cast<std::uint32_t> (got[k]), std::bit_cast<std::uint32_t> (want[k])) << "sample " << k;
}
} // namespace TOV_UNITY_ID
