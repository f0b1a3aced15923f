/*
 * Checks the convolver against a plain double-precision convolution and against its own output
 * under other block sizes. Helpers make seeded noise and responses, cut a signal into blocks and
 * push them through process in place, so a run can be repeated exactly. A response loaded before
 * prepare is active from the first sample, while one loaded during processing is faded in; the
 * tests lean on that difference. Further tests cover refused loads, resets, a NaN in the input,
 * loading from a second thread and allocations while processing.
 */
#include "audio/engine/Convolver.h"

#include "support/AllocCounter.h"
#include "support/DirectConvolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace TOV_UNITY_ID
{

namespace
{
constexpr double rate = 48000.0;
constexpr int fadeSamples = 2400; // 50 ms at 48 kHz

/** A cabinet-like response: seeded noise under an exponential decay. */
std::vector<float> decayingNoise (int length, unsigned seed, float gain = 1.0f)
{
    // The envelope falls from 1 to about exp (-3) = 0.05 at the last tap, so the end of the
    // response still counts and a lost tail shows up in the comparisons.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> h ((size_t) length);
    for (int k = 0; k < length; ++k)
        h[(size_t) k] = gain * dist (rng) * std::exp (-3.0f * (float) k / (float) length);
    return h;
}

std::vector<float> convolverNoise (int length, unsigned seed)
{
    std::mt19937 rng (seed);
    // The range of ±0.5 is the peak that callers hand to toleranceFor; change both together.
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> x ((size_t) length);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

std::vector<float> sine (int length, double hz, float amplitude)
{
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (2.0 * M_PI * hz * i / rate);
    return x;
}

/** Block sizes a host might use; 0 stands for seeded random sizes from 1 to 700. */
std::vector<int> blockSizes (int pattern, size_t total)
{
    std::vector<int> sizes;
    std::mt19937 rng (99);
    std::uniform_int_distribution<int> dist (1, 700);
    for (size_t done = 0; done < total;)
    {
        // The last block is cut to what remains: a total of 1200 with pattern 512 gives 512, 512,
        // 176. The generator has a fixed seed, so random sizes are the same on every call.
        const int b = std::min ((int) (total - done), pattern > 0 ? pattern : dist (rng));
        sizes.push_back (b);
        done += (size_t) b;
    }
    return sizes;
}

// x is taken by value and overwritten in place, so the caller keeps its input. The convolver keeps
// its state between calls, which lets a test continue one stream over several of them.
std::vector<float> convolve (Convolver& c, std::vector<float> x, int pattern)
{
    size_t offset = 0;
    for (const int b : blockSizes (pattern, x.size()))
    {
        c.process (x.data() + offset, b);
        offset += (size_t) b;
    }
    return x;
}

std::vector<float> convolveFresh (const std::vector<float>& h, const std::vector<float>& x, int pattern)
{
    Convolver c;
    // Loading before prepare puts the response in place for the first sample, with no fade from
    // the dry signal.
    c.loadImpulseResponse (h.data(), (int) h.size());
    c.prepare (rate);
    return convolve (c, x, pattern);
}

/** Largest error allowed for a response: float rounding of a sum of |h| |x| terms. */
double toleranceFor (const std::vector<float>& h, float peakInput)
{
    // The sum of |h| times the input peak is the largest output possible, and the error allowed
    // scales with it. A sum of 100 with a peak of 0.5 allows 4.0e-7 x 100 x 0.5 = 2.0e-5.
    double l1 = 0.0;
    for (const auto v : h)
        l1 += std::abs ((double) v);
    return 4.0e-7 * l1 * peakInput;
}

struct ConvolverCase
{
    int length;
    int block; // 0: random sizes
};

class ConvolverMatchesDirect : public ::testing::TestWithParam<ConvolverCase>
{
};
} // namespace

TEST_P (ConvolverMatchesDirect, OutputEqualsDoublePrecisionConvolution)
{
    const auto c = GetParam();
    const auto h = decayingNoise (c.length, 7u + (unsigned) c.length);
    // 3000 samples more than the response, so even the longest one is fully overlapped by input
    // for a good part of the run.
    const auto x = convolverNoise (c.length + 3000, 11);
    const auto expected = tov::test::directConvolution (h, x);
    const auto y = convolveFresh (h, x, c.block);

    const auto tol = toleranceFor (h, 0.5f);
    double worst = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
        worst = std::max (worst, std::abs ((double) y[i] - expected[i]));
    EXPECT_LT (worst, tol);

    // The work is staged by the position in the partition, not by the calls: every block
    // pattern gives the same samples.
    if (c.block != 1)
    {
        // Exact equality, not a tolerance. Block size 1 is left out because it would be compared
        // with itself.
        EXPECT_EQ (y, convolveFresh (h, x, 1));
    }
}

INSTANTIATE_TEST_SUITE_P (LengthsAndBlocks, ConvolverMatchesDirect,
                          ::testing::ValuesIn ([] {
                              std::vector<ConvolverCase> cases;
                              // Lengths sit just below, on and just above 64, with 32 and 33 as
                              // another such pair, since off-by-one errors tend to show at such
                              // edges.
                              for (int length : { 1, 32, 33, 63, 64, 65, 2048, 5000 })
                                  for (int block : { 1, 17, 64, 512, 0 })
                                      cases.push_back ({ length, block });
                              return cases;
                          }()),
                          [] (const ::testing::TestParamInfo<ConvolverCase>& p) {
                              // GoogleTest needs unique names without spaces or punctuation, for
                              // example taps33_block17. Block 0 is spelled out because it means
                              // random sizes.
                              return "taps" + std::to_string (p.param.length) + "_"
                                   + (p.param.block > 0 ? "block" + std::to_string (p.param.block) : std::string ("randomBlocks"));
                          });

TEST (Convolver, ImpulseGivesTheResponseFromTheFirstSample)
{
    for (const int block : { 1, 512 })
    {
        SCOPED_TRACE (block);
        const auto h = decayingNoise (2048, 3);
        std::vector<float> x (4096, 0.0f);
        x[0] = 1.0f;
        const auto y = convolveFresh (h, x, block);

        // The first taps run in direct form: exact.
        EXPECT_EQ (y[0], h[0]);
        EXPECT_EQ (y[1], h[1]);
        // The input is twice as long as the response, so the second half also proves that nothing
        // follows the last tap.
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_NEAR (y[i], i < h.size() ? h[i] : 0.0f, 1.0e-6f) << i;
    }
}

TEST (Convolver, WithoutResponsePassesTheInputThrough)
{
    const auto x = convolverNoise (3000, 5);
    // The unprepared case matters too: process must already pass audio through before prepare has
    // been called.
    for (const bool prepared : { false, true })
    {
        Convolver c;
        if (prepared)
            c.prepare (rate);
        EXPECT_EQ (c.getResponseLength(), 0);
        EXPECT_EQ (convolve (c, x, 0), x);
    }
}

TEST (Convolver, EmptyResponseIsRefusedAndTheOldOneKept)
{
    const auto h = decayingNoise (300, 1);
    Convolver c;
    c.loadImpulseResponse (h.data(), (int) h.size());
    EXPECT_FALSE (c.loadImpulseResponse (h.data(), 0));
    EXPECT_FALSE (c.loadImpulseResponse (nullptr, 10));
    // The length is read after prepare because that is what installs a queued response. A refused
    // load that had replaced the queued one would show here.
    c.prepare (rate);
    EXPECT_EQ (c.getResponseLength(), 300);
}

TEST (Convolver, PrepareInstallsAQueuedResponseAtOnce)
{
    const auto h = decayingNoise (2048, 4);
    Convolver c;
    // This first prepare has no response to install, so the convolver starts out dry and the
    // second prepare has a real change to make.
    c.prepare (rate);
    c.loadImpulseResponse (h.data(), (int) h.size());
    c.prepare (rate);
    EXPECT_EQ (c.getResponseLength(), 2048);

    std::vector<float> x (64, 0.0f);
    x[0] = 1.0f;
    c.process (x.data(), 64);
    EXPECT_FALSE (c.isCrossFading());
    EXPECT_EQ (x[0], h[0]); // no fade from the dry signal
}

TEST (Convolver, ResetClearsTheTails)
{
    // Reset at different points of a partition, then an impulse: only the response comes out.
    for (const int before : { 37, 64, 1000 })
    {
        SCOPED_TRACE (before);
        const auto h = decayingNoise (2048, 8);
        Convolver c;
        c.loadImpulseResponse (h.data(), (int) h.size());
        c.prepare (rate);
        // The returned audio is dropped; only the state it leaves behind matters for the reset.
        convolve (c, convolverNoise (before, 2), 1);
        c.reset();

        std::vector<float> x (4096, 0.0f);
        x[0] = 1.0f;
        const auto y = convolve (c, x, 17);
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_NEAR (y[i], i < h.size() ? h[i] : 0.0f, 1.0e-6f) << i;
    }
}

TEST (Convolver, NonFiniteInputPassesAndLeavesWithTheResponse)
{
    const auto h = decayingNoise (2048, 9);
    auto x = convolverNoise (12000, 6);
    auto clean = x;
    // The reference run has silence where the other has the NaN, so the two should agree wherever
    // that sample no longer has influence.
    clean[500] = 0.0f;
    x[500] = std::numeric_limits<float>::quiet_NaN();

    const auto dirty = convolveFresh (h, x, 64);
    const auto reference = convolveFresh (h, clean, 64);
    EXPECT_FALSE (std::isfinite (dirty[500]));
    // Tap 2047 is the last one, so this is the last output that sample 500 reaches by plain
    // convolution.
    EXPECT_FALSE (std::isfinite (dirty[500 + 2047]));
    // Once the sample has passed the whole response (and the partitions that hold it),
    // nothing of it is left.
    for (size_t i = 500 + 2048 + 256; i < x.size(); ++i)
        ASSERT_EQ (dirty[i], reference[i]) << i;

    // A reset right after it clears it at once.
    Convolver c;
    c.loadImpulseResponse (h.data(), (int) h.size());
    c.prepare (rate);
    // Holds samples 0 to 500, which makes the NaN the very last input before the reset.
    std::vector<float> head (x.begin(), x.begin() + 501);
    convolve (c, head, 1);
    c.reset();
    const auto after = convolve (c, std::vector<float> (x.begin() + 501, x.end()), 1);
    const auto fresh = convolveFresh (h, std::vector<float> (x.begin() + 501, x.end()), 1);
    // A surviving NaN would fail this as well, since NaN never compares equal.
    EXPECT_EQ (after, fresh);
}

TEST (Convolver, LoadingWhileRunningCrossFadesToTheNewResponse)
{
    // The new response has the opposite polarity: switched at once it would jump by twice
    // the signal.
    const auto oldH = decayingNoise (2048, 12, 0.1f);
    std::vector<float> newH (oldH.size());
    std::transform (oldH.begin(), oldH.end(), newH.begin(), [] (float v) { return -v; });

    for (const int block : { 1, 64, 512 })
    {
        SCOPED_TRACE (block);
        const auto x = sine (30000, 110.0, 0.5f);
        Convolver c;
        c.loadImpulseResponse (oldH.data(), (int) oldH.size());
        c.prepare (rate);

        std::vector<float> y = x;
        // Must be a multiple of each block size, as 8192 is of 1, 64 and 512; otherwise offset
        // would step over it and the load would never happen.
        const int loadAt = 8192;
        bool sawFade = false;
        for (int offset = 0; offset < (int) y.size();)
        {
            if (offset == loadAt)
                c.loadImpulseResponse (newH.data(), (int) newH.size());
            const int b = std::min (block, (int) y.size() - offset);
            c.process (y.data() + offset, b);
            offset += b;
            // Looks right after the first block that follows the load, when even 512 samples cover
            // only part of the 2400-sample fade.
            if (offset == loadAt + block)
                sawFade = c.isCrossFading();
            if (offset >= loadAt + fadeSamples + block)
            {
                ASSERT_FALSE (c.isCrossFading()) << offset;
            }
        }
        EXPECT_TRUE (sawFade);

        float steadyJump = 0.0f, worstJump = 0.0f;
        // Starts at 4000, past the 2048 samples in which the old response fills up, so its onset
        // does not inflate the steady figure.
        for (size_t i = 4000; i < y.size(); ++i)
        {
            auto& largest = i < (size_t) loadAt ? steadyJump : worstJump;
            largest = std::max (largest, std::abs (y[i] - y[i - 1]));
        }
        // The new response starts from empty tails, so its onset adds a little while it
        // fades in; a switch without the fade would jump by about 0.7.
        EXPECT_LT (worstJump, 2.0f * steadyJump);

        // After the fade and one response length, it is the new response alone.
        const auto expected = tov::test::directConvolution (newH, x);
        // The reference convolves the whole input with the new response, yet it applies here: at
        // least 2400 samples have passed since the load, more than the 2048 the response reaches
        // back.
        for (size_t i = (size_t) (loadAt + block + fadeSamples); i < y.size(); ++i)
            ASSERT_NEAR (y[i], expected[i], toleranceFor (newH, 0.5f)) << i;
    }
}

TEST (Convolver, LoadsFromAnotherThreadWhileProcessing)
{
    const auto first = decayingNoise (2048, 20);
    const auto last = decayingNoise (1500, 21);
    Convolver c;
    c.loadImpulseResponse (first.data(), (int) first.size());
    c.prepare (rate);

    std::atomic<bool> loading { true };
    std::thread loader ([&] {
        for (int i = 0; i < 40; ++i)
        {
            // Lengths run from 100 to 100 + 97 x 39 = 3883, so loads both grow and shrink the
            // response. h is destroyed at the end of each pass, so the convolver must not need the
            // pointer after the call returns.
            const auto h = decayingNoise (100 + 97 * i, (unsigned) i);
            c.loadImpulseResponse (h.data(), (int) h.size());
            std::this_thread::yield();
        }
        c.loadImpulseResponse (last.data(), (int) last.size());
        // Set only after the last load, so the processing loop below cannot end before that
        // response has been handed over.
        loading = false;
    });

    auto x = convolverNoise (256, 3);
    while (loading)
    {
        // A fresh copy each time, because process overwrites its buffer and feeding the result
        // back in would change the level from pass to pass.
        auto y = x;
        c.process (y.data(), (int) y.size());
    }
    loader.join();

    // Long enough for any running fade and then the last response's own fade.
    std::vector<float> quiet (3 * fadeSamples, 0.0f);
    convolve (c, quiet, 256);
    // No length from the loader's loop equals 1500, as 1400 is not a multiple of 97, so this value
    // can only come from the last load.
    EXPECT_EQ (c.getResponseLength(), 1500);
}

TEST (Convolver, ProcessingAllocatesNothing)
{
    const auto h = decayingNoise (5000, 30);
    const auto next = decayingNoise (2048, 31);
    Convolver c;
    c.loadImpulseResponse (h.data(), (int) h.size());
    c.prepare (rate);
    auto x = convolverNoise (20000, 4);
    // Worked out before the scope opens because the list of sizes allocates.
    const auto sizes = blockSizes (0, x.size());
    // Queued outside the scope: the count covers taking over a response on the processing side,
    // not loading it.
    c.loadImpulseResponse (next.data(), (int) next.size());

    TestAlloc::Scope scope;
    // Installs the queued response, fades, hands the old one back, resets.
    size_t offset = 0;
    // Written out instead of calling convolve, whose vectors would be counted as allocations.
    for (const int b : sizes)
    {
        c.process (x.data() + offset, b);
        offset += (size_t) b;
    }
    c.reset();
    c.process (x.data(), 1);
    EXPECT_EQ (scope.count(), 0);
    // Confirms that the swap really took place inside the counted section, so the zero count
    // includes it.
    EXPECT_EQ (c.getResponseLength(), 2048);
}
} // namespace TOV_UNITY_ID
