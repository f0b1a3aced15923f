/*
 * Drives ZB::TimeStretch piece by piece and checks its output for pitch, level, timing, gaps, heap
 * use and leftover audio. Tones and bursts are generated at one fixed rate, passed through
 * process, and measured in a stretch where the output has settled. A stretcher becomes ready
 * through configure, or through plan followed by build; until then process writes silence, and
 * afterwards the sound arrives outputLatency samples late. The stretch helper deals out input in
 * step with the speed, while the allocation tests call process directly because that helper
 * allocates.
 */
#include "practice/TimeStretch.h"

#include "MallocCounter.h"
#include "support/AllocCounter.h"
#include "TapeTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <thread>
#include <vector>
#include <numbers>

namespace TOV_UNITY_ID
{

using namespace TapeTest;

namespace
{
constexpr double stretchRate = 48000.0;

// Each phase is worked out afresh from the index in double, so rounding does not build up over
// several seconds of tone.
std::vector<float> sine (double hz, float amplitude, int n)
{
    std::vector<float> x (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t> (i)] = amplitude * static_cast<float> (std::sin (2.0 * std::numbers::pi * hz * i / stretchRate));
    return x;
}

/** Feeds the stretcher the way the player does: each piece reads c x speed input
    samples, carrying the fraction. Input past the end reads as silence. */
std::vector<float> stretch (ZB::TimeStretch& ts, const std::vector<float>& in, int outSamples, const std::function<int (int)>& pieceAt, const std::function<float (int)>& speedAt)
{
    std::vector<float> out (static_cast<size_t> (outSamples));
    std::vector<float> piece;
    double carry = 0.0;
    size_t pos = 0;
    for (int k = 0, done = 0; done < outSamples; ++k)
    {
        // The last piece is cut to what is left, so process never writes past the end of out.
        const auto c = std::min (pieceAt (k), outSamples - done);
        const auto s = speedAt (k);
        // Whole samples are read and the remainder moves to the next piece. With c = 512 and s =
        // 0.9, x is about 460.8, so 460 are read and 0.8 carried; the next piece has about 461.6
        // and reads 461. Dropping the fraction would make the input lag further behind with every
        // piece.
        const auto x = c * static_cast<double> (s) + carry;
        const auto need = static_cast<int> (std::floor (x));
        carry = x - need;
        piece.assign (static_cast<size_t> (need), 0.0f);
        for (int i = 0; i < need && pos + static_cast<size_t> (i) < in.size(); ++i)
            piece[static_cast<size_t> (i)] = in[pos + static_cast<size_t> (i)];
        // Moves on by the full need even past the end of the input, where the piece keeps the
        // zeros it was filled with.
        pos += static_cast<size_t> (need);
        ts.process (piece.data(), need, out.data() + done, c, s);
        done += c;
    }
    return out;
}

std::function<int (int)> fixedPiece (int c)
{
    return [c] (int)
    { return c; };
}
std::function<float (int)> fixedSpeed (float s)
{
    return [s] (int)
    { return s; };
}

// Sums in double; n must be above zero because it divides the sum.
double rms (const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += static_cast<double> (x[i]) * x[i];
    return std::sqrt (sum / n);
}
} // namespace

namespace
{
// Holds no state: the parameter is the speed, and each test builds its own stretcher.
class TimeStretchSpeed : public ::testing::TestWithParam<float>
{
};
} // namespace

TEST_P (TimeStretchSpeed, KeepsPitchAndLevel)
{
    const auto s = GetParam();
    ZB::TimeStretch ts;
    ts.configure (stretchRate, 65536);

    // Four seconds of input cover three of output, since even the fastest speed, 0.998, reads just
    // under three.
    const auto in = sine (440.0, 0.5f, static_cast<int> (4 * stretchRate));
    const auto out = stretch (ts, in, static_cast<int> (3 * stretchRate), fixedPiece (512), fixedSpeed (s));

    // Measures the second from 1.5 s to 2.5 s, clear of the start-up delay and of the end. Three
    // cents at 440 Hz is about 0.76 Hz, which the 0.01 Hz fine scan of peakFrequency can resolve.
    const auto from = static_cast<int> (1.5 * stretchRate);
    const auto n = static_cast<int> (stretchRate);
    const auto hz = peakFrequency (out.data() + from, n, stretchRate, 400.0, 480.0);
    EXPECT_LT (std::abs (cents (hz, 440.0)), 3.0) << hz << " Hz";
    // A sine of amplitude 0.5 has an RMS of about 0.354, so 1 dB either way allows roughly 0.315
    // to 0.397.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (rms (out.data() + from, n) / (0.5 / std::sqrt (2.0))), 0.0, 1.0);
}

TEST_P (TimeStretchSpeed, ClicksComeOutSpacedByTheSpeedAndLateByTheLatency)
{
    const auto s = GetParam();
    ZB::TimeStretch ts;
    ts.configure (stretchRate, 65536);

    // A 3 ms burst every 0.25 s, the first at 0.1 s.
    const auto spacing = static_cast<int> (0.25 * stretchRate);
    const auto first = static_cast<int> (0.1 * stretchRate);
    std::vector<float> in (static_cast<size_t> (3 * stretchRate), 0.0f);
    // The bound keeps each 144-sample burst whole inside the input. The half-sine envelope makes
    // it loudest near its middle, sample 72.
    for (auto at = first; at + 144 < static_cast<int> (in.size()); at += spacing)
        for (int i = 0; i < 144; ++i)
            in[static_cast<size_t> (at + i)] = 0.8f * static_cast<float> (std::sin (2.0 * std::numbers::pi * 2000.0 * i / stretchRate) * std::sin (std::numbers::pi * i / 144.0));

    const auto out = stretch (ts, in, static_cast<int> (5 * stretchRate), fixedPiece (512), fixedSpeed (s));

    // The loudest sample in each burst's window of the output marks where it landed.
    const auto outSpacing = spacing / s;
    // Input positions are divided by the speed, but the latency is already in output samples. At
    // speed 0.5 the first burst starts at 4800 and is expected at 9600 + 144 + latency, with 24000
    // samples between bursts.
    const auto expectFirst = first / s + ts.outputLatency() + 72 / s;
    std::vector<double> found;
    for (int k = 0; k < 6; ++k)
    {
        const auto centre = expectFirst + k * outSpacing;
        const auto lo = static_cast<int> (centre - outSpacing / 2);
        const auto hi = static_cast<int> (centre + outSpacing / 2);
        int best = lo;
        for (int i = lo; i < hi; ++i)
            if (std::abs (out[static_cast<size_t> (i)]) > std::abs (out[static_cast<size_t> (best)]))
                best = i;
        found.push_back (best);
    }

    EXPECT_NEAR (found[0], expectFirst, 0.010 * stretchRate);
    // Gaps between neighbours cancel a constant offset, so they get 240 samples of tolerance where
    // the absolute position gets 480.
    for (size_t k = 1; k < found.size(); ++k)
        EXPECT_NEAR (found[k] - found[k - 1], outSpacing, 0.005 * stretchRate) << "burst " << k;
}

INSTANTIATE_TEST_SUITE_P (Speeds, TimeStretchSpeed, ::testing::Values (0.5f, 0.75f, 0.9f, 0.998f));

TEST (TimeStretch, NeverRunsDryWhileTheSpeedAndPieceSizeMove)
{
    ZB::TimeStretch ts;
    ts.configure (stretchRate, 65536);

    // The fixed seed gives the same pieces and speeds on every run, so a failure can be repeated.
    std::mt19937 rng (7);
    std::vector<int> pieces;
    std::vector<float> speeds;
    for (int k = 0; k < 4000; ++k)
    {
        pieces.push_back (std::uniform_int_distribution<int> (1, 4096) (rng));
        speeds.push_back (std::uniform_real_distribution<float> (0.5f, 0.998f) (rng));
    }

    const auto in = sine (330.0, 0.5f, static_cast<int> (8 * stretchRate));
    const auto out = stretch (
        ts, in, static_cast<int> (8 * stretchRate), [&] (int k)
        { return pieces[static_cast<size_t> (k % 4000)]; },
        [&] (int k)
        { return speeds[static_cast<size_t> (k % 4000) / 8]; });

    // After the start-up delay every 10 ms holds the tone: a piece left short would show
    // as a stretch of silence.
    const auto window = static_cast<int> (0.01 * stretchRate);
    // A 480-sample window holds more than three cycles of 330 Hz, so its peak should be near 0.5
    // wherever it starts.
    for (auto i = ts.outputLatency() + window; i + window < static_cast<int> (out.size()); i += window)
    {
        const auto p = peakOf (out.data() + i, window);
        ASSERT_GT (p, 0.25f) << "at " << i / stretchRate << " s";
        ASSERT_LT (p, 0.8f) << "at " << i / stretchRate << " s";
    }
}

TEST (TimeStretch, RunsWithoutAllocatingOrFreeing)
{
    ZB::TimeStretch ts;
    {
        // The counter sees what the library allocates while it is being built.
        MallocCounter::Scope building;
        ts.configure (stretchRate, 65536);
        // Shows that the counter registers allocations at all; without this, the zero counts below
        // would prove nothing.
        if (MallocCounter::active())
        {
            ASSERT_GT (building.allocations(), 10);
        }
    }
    const auto in = sine (440.0, 0.5f, 65536 * 2);
    std::vector<float> out (65536);

    // Counting starts once in and out exist, so their own storage is left out.
    TestAlloc::Scope news;
    MallocCounter::Scope mallocs;

    const int pieces[] = { 1, 17, 512, 4096, 65536, 300 };
    const float speeds[] = { 0.75f, 0.5f, 0.9f, 0.998f, 0.6f, 0.51f };
    size_t pos = 0;
    for (int round = 0; round < 3; ++round)
    {
        for (int k = 0; k < 6; ++k)
        {
            const auto c = pieces[k];
            // Truncation makes the one-sample piece ask for no input: 1 x 0.75 gives 0. The
            // largest need is 39321, from 65536 x 0.6.
            const auto need = static_cast<int> (c * speeds[k]);
            ts.process (in.data() + pos, need, out.data(), c, speeds[k]);
            // Wrapping pos below 65536 leaves at least 65536 samples ahead of it in the doubled
            // input, enough for any piece here.
            pos = (pos + static_cast<size_t> (need)) % 65536;
        }
        // Inside the counted region, so reset must not touch the heap either, and the next round
        // runs on a stretcher that was reset.
        ts.reset();
    }

    EXPECT_EQ (news.count(), 0);
    EXPECT_EQ (mallocs.allocations(), 0);
    EXPECT_EQ (mallocs.frees(), 0);
}

TEST (TimeStretch, WritesExactlyTheSamplesAskedFor)
{
    const auto in = sine (440.0, 0.5f, 4096);
    // The value 7 marks untouched samples, as it lies far above the tone's amplitude of 0.5.
    std::vector<float> out (64, 7.0f);

    // Unconfigured: silence, and nothing beyond the count.
    ZB::TimeStretch idle;
    idle.process (in.data(), 10, out.data(), 16, 0.75f);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (out[static_cast<size_t> (i)], i < 16 ? 0.0f : 7.0f) << i;

    ZB::TimeStretch ts;
    ts.configure (stretchRate, 4096);
    for (int rounds = 0; rounds < 200; ++rounds)
    {
        std::fill (out.begin(), out.end(), 7.0f);
        // 24 input samples match 32 output samples at 0.75; every third round gives none, and the
        // output count must still hold.
        ts.process (in.data(), rounds % 3 == 0 ? 0 : 24, out.data(), 32, 0.75f); // an empty input too
        for (int i = 32; i < 64; ++i)
            ASSERT_EQ (out[static_cast<size_t> (i)], 7.0f);
    }
}

TEST (TimeStretch, ResetForgetsEarlierAudio)
{
    ZB::TimeStretch ts;
    ts.configure (stretchRate, 65536);
    const auto tone = sine (440.0, 0.5f, static_cast<int> (stretchRate));
    const auto loud = stretch (ts, tone, static_cast<int> (stretchRate), fixedPiece (512), fixedSpeed (0.75f));
    // Confirms that sound was really coming through before the reset; otherwise the silence
    // checked afterwards would say nothing.
    ASSERT_GT (peakOf (loud.data() + static_cast<int> (0.5 * stretchRate), 4800), 0.3f);

    ts.reset();
    const std::vector<float> silence (static_cast<size_t> (stretchRate), 0.0f);
    const auto after = stretch (ts, silence, static_cast<int> (0.5 * stretchRate), fixedPiece (512), fixedSpeed (0.75f));
    EXPECT_LT (peakOf (after.data(), static_cast<int> (after.size())), 1.0e-4f);
}
TEST (TimeStretch, LatencyKnownBeforeBuildingIsTheBuiltStretchersOwn)
{
    // Every edge of the rate bands, the usual rates and rates outside the range.
    for (const double rate : { 4000.0, 8000.0, 8192.0, 8193.0, 11025.0, 16000.0, 16384.0, 16385.0, 22050.0, 32000.0, 32768.0,
                               32769.0, 44100.0, 48000.0, 65536.0, 65537.0, 88200.0, 96000.0, 131072.0, 131073.0, 176400.0,
                               192000.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        ZB::TimeStretch ts;
        // plan alone must already fix the latency; build then has to produce a stretcher that
        // reports the same figure.
        ts.plan (rate, 512);
        EXPECT_FALSE (ts.isBuilt());
        EXPECT_EQ (ts.outputLatency(), ZB::TimeStretch::latencyFor (rate));
        ASSERT_TRUE (ts.build());
        EXPECT_EQ (ts.builtLatency(), ts.outputLatency());
    }
}

TEST (TimeStretch, PlanKeepsAStretcherBuiltForTheSameRateOnly)
{
    ZB::TimeStretch ts;
    EXPECT_FALSE (ts.build()); // nothing planned yet
    ts.configure (stretchRate, 4096);
    EXPECT_TRUE (ts.isBuilt());
    // The same rate with a smaller second argument, 512 after 4096, keeps what was built. A new
    // rate drops it, and outputLatency follows the new rate at once, before any build.
    ts.plan (stretchRate, 512);
    EXPECT_TRUE (ts.isBuilt());
    ts.plan (44100.0, 512);
    EXPECT_FALSE (ts.isBuilt());
    EXPECT_EQ (ts.outputLatency(), ZB::TimeStretch::latencyFor (44100.0));
}

TEST (TimeStretch, TakesUpAStretcherBuiltLaterWithoutAllocating)
{
    ZB::TimeStretch ts;
    ts.plan (stretchRate, 65536);
    const auto tone = sine (440.0, 0.5f, static_cast<int> (2 * stretchRate));
    std::vector<float> out (static_cast<size_t> (stretchRate), 7.0f);

    {
        // Not built yet: silence, and nothing allocated.
        TestAlloc::Scope news;
        MallocCounter::Scope mallocs;
        for (int k = 0; k < 20; ++k)
            ts.process (tone.data() + k * 384, 384, out.data() + k * 512, 512, 0.75f);
        EXPECT_EQ (news.count(), 0);
        EXPECT_EQ (mallocs.allocations(), 0);
    }
    // out was filled with 7, so these zeros were written by process.
    for (int i = 0; i < 20 * 512; ++i)
        ASSERT_EQ (out[static_cast<size_t> (i)], 0.0f) << i;

    std::thread builder ([&ts]
                         { ts.build(); });
    // Joining before the next process call means the build has finished, and the counters below
    // start after the thread's own allocations.
    builder.join();

    TestAlloc::Scope news;
    MallocCounter::Scope mallocs;
    // 48000 / 512 gives 93 whole pieces, each fed 512 x 0.75 = 384 samples, with the tone starting
    // again from its beginning.
    const auto n = static_cast<int> (stretchRate) / 512;
    for (int k = 0; k < n; ++k)
        ts.process (tone.data() + k * 384, 384, out.data() + k * 512, 512, 0.75f);
    EXPECT_EQ (news.count(), 0);
    EXPECT_EQ (mallocs.allocations(), 0);
    EXPECT_EQ (mallocs.frees(), 0);

    // From the latency on, the tone comes through whole.
    const auto window = static_cast<int> (0.01 * stretchRate);
    // Stops at n * 512 because the samples after it still hold 7 and would pass as loud.
    for (auto i = ts.outputLatency() + window; i + window < n * 512; i += window)
        ASSERT_GT (peakOf (out.data() + i, window), 0.25f) << "at " << i;
}
} // namespace TOV_UNITY_ID
