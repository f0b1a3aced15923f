/*
 * Checks the conversion of a mono host signal to a fixed model rate and of a stereo result back to
 * the host rate. ShortSinc is tested alone first, as an interpolator that pulls source samples as
 * it needs them. RateLock is then driven as prepare once, and convertInput followed by
 * pushResultAndPull for each block; roundTrip runs that loop for most of the tests. Read positions
 * and queued samples carry over between blocks, so a lock has to see its blocks in order until
 * reset clears it.
 */
#include "audio/engine/RateLock.h"
#include "audio/engine/ShortSinc.h"

#include "SineFit.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace TOV_UNITY_ID
{

namespace
{
using SineFit::makeSine;
using SineFit::pi;
using SineFit::rmsDb;
constexpr double modelRate = 48000.0;

/** Seeded white noise through four one-pole low-passes at `cornerHz`: smooth enough for
    a cross-correlation peak to be located to a small fraction of a sample. */
std::vector<float> makeSmoothNoise (double cornerHz, double rate, int length)
{
    // The fixed seed gives the same noise on every run, so the measured delays repeat.
    std::mt19937 rng (1234);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    // Pole of a one-pole low-pass; the matching input factor 1 - a keeps the gain at DC at one.
    const double a = std::exp (-2.0 * pi * cornerHz / rate);
    double s[4] = {};
    std::vector<float> v ((size_t) length);
    for (auto& x : v)
    {
        double y = dist (rng);
        // Each stage's output becomes the next stage's input through y, so the four filters run in
        // series.
        for (auto& st : s)
            y = st = (1.0 - a) * y + a * st;
        // The filters take away most of the noise's level; the factor brings some of it back.
        x = (float) (4.0 * y);
    }
    return v;
}

struct Output
{
    std::vector<float> left, right;
};

/** Input side, then the output side with the converted block on both channels, as the
    engine runs them around its front chain (here: an identity). `blocks` lists host block
    sizes used in turn. */
Output roundTrip (RateLock& lock, const std::vector<float>& in, const std::vector<int>& blocks)
{
    // Both channels are as long as the input, so the delay shows up as silence at the start and
    // the end of the signal is cut off by the same amount.
    Output out{ std::vector<float> (in.size()), std::vector<float> (in.size()) };
    size_t pos = 0;
    for (size_t b = 0; pos < in.size(); ++b)
    {
        // The last block is shortened to what is left of the input.
        const int n = (int) std::min ((size_t) blocks[b % blocks.size()], in.size() - pos);
        // Has to come before the push: m says how many samples in getConverted belong to this
        // block, and it can differ from one block to the next.
        const int m = lock.convertInput (in.data() + pos, n);
        lock.pushResultAndPull (lock.getConverted(), lock.getConverted(), m, out.left.data() + pos, out.right.data() + pos, n);
        pos += (size_t) n;
    }
    return out;
}

// Uses a fresh lock, so nothing carries over between calls. Block sizes should stay within
// prepareBlock, since a lock clamps larger ones.
Output roundTrip (double hostRate, const std::vector<float>& in, const std::vector<int>& blocks, int prepareBlock = 512)
{
    RateLock lock;
    lock.prepare (hostRate, modelRate, prepareBlock);
    return roundTrip (lock, in, blocks);
}

/** The lag, in samples and fractions of one, at which y best matches x: the peak of the
    cross-correlation over 0..maxLag, refined by a parabola through its neighbours. */
double measureDelay (const std::vector<float>& x, const std::vector<float>& y, int maxLag)
{
    // The window stops maxLag short of the end so that y[i + lag] stays in range. The signal must
    // be longer than twice maxLag.
    const size_t from = (size_t) maxLag, to = x.size() - (size_t) maxLag;
    auto corr = [&] (int lag)
    {
        double s = 0;
        for (size_t i = from; i < to; ++i)
            s += (double) x[i] * y[i + (size_t) lag];
        return s;
    };
    std::vector<double> r ((size_t) maxLag + 1);
    for (int lag = 0; lag <= maxLag; ++lag)
        r[(size_t) lag] = corr (lag);
    // The first and last lags are left out of the search, so the peak has a neighbour on each
    // side.
    const int peak = (int) (std::max_element (r.begin() + 1, r.end() - 1) - r.begin());
    const double a = r[(size_t) peak - 1], b = r[(size_t) peak], c = r[(size_t) peak + 1];
    // With neighbours 0.8 and 0.9 around a peak of 1.0 this adds 0.5 * -0.1 / -0.3, about 0.17 of
    // a sample towards the larger neighbour.
    return peak + 0.5 * (a - c) / (a - 2.0 * b + c);
}

// A single NaN or infinity anywhere makes this false.
bool lockOutputFinite (const std::vector<float>& v)
{
    return std::all_of (v.begin(), v.end(), [] (float x)
                        { return std::isfinite (x); });
}
} // namespace

//==============================================================================
TEST (ShortSinc, ConstantComesOutAtUnitGainWhereverTheReadPositionFalls)
{
    // Steps that are not simple fractions visit hundreds of different phases.
    for (double step : { 0.918751, 1.0884353, 0.3183099, 2.7182818 })
    {
        SCOPED_TRACE (step);
        ShortSinc sinc;
        sinc.prepare (step);
        // Long enough for the largest step: 1000 outputs at 2.718 take in about 2718 samples. A
        // shorter source would run out and mix silence into the constant.
        const std::vector<float> ones (4096, 1.0f);
        std::vector<float> out (1000);
        const int taken = sinc.pull (ones.data(), (int) ones.size(), out.data(), (int) out.size(), step);
        ASSERT_LE (taken, (int) ones.size());

        // Once the 64-sample history is full, every output is the constant.
        const int settled = (int) std::ceil (64.0 / step) + 1;
        for (int i = settled; i < (int) out.size(); ++i)
            ASSERT_NEAR (out[(size_t) i], 1.0f, 2.0e-6f) << "output " << i;
    }
}

TEST (ShortSinc, FirstPullAfterPrepareTakesInOneSample)
{
    ShortSinc sinc;
    sinc.prepare (0.5);
    const float src[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
    float out = -1.0f;
    // The return value is the number of source samples taken in, by which a caller moves its read
    // pointer. Here the source is constant, so each pull can start at src again.
    EXPECT_EQ (sinc.pull (src, 4, &out, 1, 0.5), 1);
    // A step of 0.5 stays on the same source sample for the second pull.
    EXPECT_EQ (sinc.pull (src, 4, &out, 1, 0.5), 0);
    EXPECT_EQ (sinc.pull (src, 4, &out, 1, 0.5), 1);
}

TEST (ShortSinc, ExhaustedSourceTakesInSilenceInsteadOfReadingPastIt)
{
    ShortSinc sinc;
    sinc.prepare (1.0);
    std::vector<float> out (200, -1.0f);
    const int taken = sinc.pull (nullptr, 0, out.data(), (int) out.size(), 1.0);
    // The count includes the silent samples, so it can be larger than the number of samples
    // supplied.
    EXPECT_EQ (taken, 200);
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float x)
                              { return x == 0.0f; }));
}

TEST (ShortSinc, OddRatiosStillGiveAFiniteUnitGainTable)
{
    // Zero, negative, NaN, infinite, tiny and huge ratios affect only the table built by prepare;
    // the pull below uses a step of 1.
    for (double ratio : { 0.0, -3.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1.0e-9, 1.0e9 })
    {
        SCOPED_TRACE (ratio);
        ShortSinc sinc;
        sinc.prepare (ratio);
        const std::vector<float> ones (512, 1.0f);
        std::vector<float> out (100);
        sinc.pull (ones.data(), (int) ones.size(), out.data(), (int) out.size(), 1.0);
        EXPECT_TRUE (lockOutputFinite (out));
        // At a step of 1 the 64-sample history is full well before the last of the 100 outputs.
        EXPECT_NEAR (out.back(), 1.0f, 1.0e-5f);
    }
}

//==============================================================================
namespace
{
struct LockRateCase
{
    double hostRate;
    // In host samples: 32 + 64 * hostRate / 48000, rounded up. For 44100 Hz that is 32 + 58.8 =
    // 90.8, so 91.
    int reportedLatency;
};

// GoogleTest finds this by its name and shows the rate in messages instead of the raw bytes of the
// struct.
void PrintTo (const LockRateCase& c, std::ostream* os) { *os << c.hostRate << " Hz"; }

class RateLockRoundTrip : public ::testing::TestWithParam<LockRateCase>
{
};
} // namespace

TEST_P (RateLockRoundTrip, SineReturnsAtSameFrequencyAndLevel)
{
    const auto c = GetParam();
    const double hz = 440.0;
    const int length = (int) c.hostRate; // one second
    const auto in = makeSine (hz, c.hostRate, length);
    const auto out = roundTrip (c.hostRate, in, { 512 });

    // Only the second half is fitted, after the delay and the filters' start-up have passed.
    const auto fit = SineFit::fit (out.left, hz, c.hostRate, (size_t) length / 2, (size_t) length);
    // 0.002 dB is a difference of about 0.023 % in amplitude.
    EXPECT_NEAR (20.0 * std::log10 (fit.amplitude / 0.5), 0.0, 0.002);
    // Anything left once the input frequency is fitted away: aliases, images, other tones.
    EXPECT_LT (fit.residualDb, -100.0);
    // Both channels were given the same block, so they must agree to the last bit.
    EXPECT_EQ (out.left, out.right);
}

TEST_P (RateLockRoundTrip, DelayedByTheReportedLatency)
{
    const auto c = GetParam();
    EXPECT_EQ (RateLock::latencySamples (c.hostRate), c.reportedLatency);

    const int length = (int) (c.hostRate / 2);
    const auto in = makeSmoothNoise (c.hostRate / 60.0, c.hostRate, length);
    const auto out = roundTrip (c.hostRate, in, { 512 });

    // 32 samples counted at the host rate plus 64 counted at the model rate, the latter converted
    // to host samples.
    const double expected = 32.0 + 64.0 * c.hostRate / modelRate;
    // The search goes 40 lags beyond the reported latency, which keeps the peak away from the edge
    // of the range.
    EXPECT_NEAR (measureDelay (in, out.left, c.reportedLatency + 40), expected, 0.05);

    // Finer: the phase of a low sine, whose period exceeds the delay.
    const double hz = 150.0;
    const auto sine = makeSine (hz, c.hostRate, (int) c.hostRate);
    const auto sineOut = roundTrip (c.hostRate, sine, { 512 });
    const auto fit = SineFit::fit (sineOut.left, hz, c.hostRate, sine.size() / 2, sine.size());
    const double period = c.hostRate / hz;
    // A delay gives a negative phase; adding one period and wrapping turns it into 0 .. period. At
    // 44100 Hz the period is 294, so a delay of 90.8 becomes 384.8 and wraps back to 90.8. A delay
    // longer than the period would come out too short.
    const double phaseDelay = std::fmod (-fit.phase / (2.0 * pi) * period + period, period);
    EXPECT_NEAR (phaseDelay, expected, 0.002);
    // The reported latency is the delay rounded up.
    EXPECT_LE (phaseDelay, c.reportedLatency + 0.002);
    // Together with the line above this allows less than one sample of rounding up.
    EXPECT_GT (phaseDelay, c.reportedLatency - 1.0);
}

// The lambda builds test names such as Host44100 from the whole part of the rate. GoogleTest needs
// unique names, so two rates must not share it.
INSTANTIATE_TEST_SUITE_P (Rates,
                          RateLockRoundTrip,
                          ::testing::Values (LockRateCase{ 44100.0, 91 },
                                             LockRateCase{ 88200.0, 150 },
                                             LockRateCase{ 96000.0, 160 },
                                             LockRateCase{ 192000.0, 288 },
                                             LockRateCase{ 22050.0, 62 }),
                          [] (const auto& row)
                          { return "Host" + std::to_string ((int) row.param.hostRate); });

//==============================================================================
TEST (RateLock, OutputDoesNotDependOnHowTheHostSplitsItsBlocks)
{
    for (double rate : { 44100.0, 96000.0, 22050.0 })
    {
        SCOPED_TRACE (rate);
        const auto in = makeSmoothNoise (rate / 8.0, rate, (int) rate / 4);
        const auto reference = roundTrip (rate, in, { 512 });

        std::mt19937 rng (7);
        // Sizes stay within the 512 samples the lock is prepared for, so no block is clamped.
        std::uniform_int_distribution<int> size (1, 512);
        std::vector<int> ragged (100);
        for (auto& s : ragged)
            s = size (rng);

        // One-sample blocks are the hardest split: at 96 kHz there are half as many model samples
        // as host samples, so many calls convert nothing and m is 0.
        for (const auto& blocks : { std::vector<int>{ 1 }, std::vector<int>{ 17 }, ragged })
        {
            // -1 marks the ragged list in a failure message.
            SCOPED_TRACE (blocks.size() == 1 ? blocks[0] : -1);
            const auto out = roundTrip (rate, in, blocks);
            // Exact equality, so even the rounding of the read positions must not depend on where
            // blocks begin.
            EXPECT_EQ (out.left, reference.left);
            EXPECT_EQ (out.right, reference.right);
        }
    }
}

TEST (RateLock, PullWithoutNewResultsStillFillsTheBlockFromTheQueue)
{
    const double rate = 44100.0;
    // 256 model samples last for about 235 host samples, more than the 150 pulled below.
    const auto in = makeSine (1000.0, modelRate, 256, 0.8f);
    // A constant on the right tells the channels apart, so swapped outputs would show.
    const std::vector<float> rightIn (in.size(), 0.25f);

    // All model-rate results arrive first, then the host pulls blocks with m = 0.
    RateLock split;
    split.prepare (rate, modelRate, 512);
    // The value -9 would reveal any sample that a pull leaves unwritten.
    std::vector<float> outL (150, -9.0f), outR (150, -9.0f);
    // Zero host samples are asked for, so this call only fills the queue and the output pointers
    // are not advanced.
    split.pushResultAndPull (in.data(), rightIn.data(), (int) in.size(), outL.data(), outR.data(), 0);
    for (int pos = 0; pos < 150; pos += 30)
        split.pushResultAndPull (nullptr, nullptr, 0, outL.data() + pos, outR.data() + pos, 30);

    // The same results delivered together with the first pull.
    RateLock together;
    together.prepare (rate, modelRate, 512);
    std::vector<float> refL (150), refR (150);
    together.pushResultAndPull (in.data(), rightIn.data(), (int) in.size(), refL.data(), refR.data(), 150);

    EXPECT_EQ (outL, refL);
    EXPECT_EQ (outR, refR);
    // The 32-sample head start of silence, then the queued signal.
    EXPECT_NEAR (rmsDb (outL, 0, 20), -300.0, 1.0);
    // A sine of amplitude 0.8 has an RMS level of about -4.9 dB, which leaves some 3 dB for the
    // start of the signal.
    EXPECT_GT (rmsDb (outL, 80, 150), -8.0);
    EXPECT_NEAR (outR.back(), 0.25f, 1.0e-5f);
}

TEST (RateLock, ContentNearHostNyquistIsRemovedAt96k)
{
    const double rate = 96000.0;
    // All three lie above 24 kHz, half the model rate. Unfiltered they would fold down to 18, 8
    // and 2 kHz.
    for (double hz : { 30000.0, 40000.0, 46000.0 })
    {
        SCOPED_TRACE (hz);
        const auto in = makeSine (hz, rate, (int) rate / 4);

        // At the model rate: nothing left to alias into the audible band.
        RateLock lock;
        lock.prepare (rate, modelRate, 512);
        std::vector<float> converted;
        for (size_t pos = 0; pos < in.size(); pos += 512)
        {
            const int m = lock.convertInput (in.data() + pos, (int) std::min<size_t> (512, in.size() - pos));
            // Copied before the next convertInput puts its own block at the start of the same
            // buffer.
            converted.insert (converted.end(), lock.getConverted(), lock.getConverted() + m);
        }
        const double inDb = rmsDb (in, 0, in.size());
        // The first half is skipped because the onset of the sine is not a steady tone and leaves
        // more behind.
        EXPECT_LT (rmsDb (converted, converted.size() / 2, converted.size()) - inDb, -85.0);

        const auto out = roundTrip (rate, in, { 512 });
        EXPECT_LT (rmsDb (out.left, out.left.size() / 2, out.left.size()) - inDb, -85.0);
    }

    // Well inside the passband the level is kept.
    const auto in = makeSine (15000.0, rate, (int) rate / 4);
    const auto out = roundTrip (rate, in, { 512 });
    const size_t half = in.size() / 2;
    EXPECT_NEAR (rmsDb (out.left, half, in.size()) - rmsDb (in, half, in.size()), 0.0, 0.05);
}

TEST (RateLock, SizesFollowTheHostRateAndBlock)
{
    struct Case
    {
        double rate;
        int block, frontBlock;
    };
    // The expected sizes equal block * 48000 / rate rounded up, plus 48: for 44100 Hz and 512 that
    // is 558 + 48 = 606, and for a block of 1 it is 2 + 48 = 50.
    for (const auto c : { Case{ 44100.0, 512, 606 }, Case{ 96000.0, 512, 304 }, Case{ 22050.0, 512, 1163 }, Case{ 44100.0, 1, 50 } })
    {
        SCOPED_TRACE (c.rate);
        RateLock lock;
        lock.prepare (c.rate, modelRate, c.block);
        EXPECT_EQ (lock.getMaxModelBlock(), c.frontBlock);
        EXPECT_EQ (RateLock::frontBlock (c.block, c.rate), c.frontBlock);
        // The step is the number of host samples per model sample, 0.91875 at 44100 Hz.
        EXPECT_DOUBLE_EQ (lock.getInputStep(), c.rate / modelRate);
        EXPECT_EQ (lock.getLatencySamples(), RateLock::latencySamples (c.rate));

        // A full host block never makes more model samples than that.
        const auto in = makeSine (1000.0, c.rate, 20 * c.block);
        for (int pos = 0; pos < 20 * c.block; pos += c.block)
            EXPECT_LE (lock.convertInput (in.data() + pos, c.block), c.frontBlock);
    }

    // 32 + 64 * 48001.5 / 48000 is 96.002, and even that small excess rounds up to 97.
    EXPECT_EQ (RateLock::latencySamples (48001.5), 97);
}

TEST (RateLock, OddHostValuesGiveSaneSizesAndFiniteOutput)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double host, model;
        int block;
    };
    // One value is out of the ordinary in each case: first the host rate, then the model rate,
    // then the block size.
    for (const auto c : { Case{ 0.0, modelRate, 512 },
                          Case{ -44100.0, modelRate, 512 },
                          Case{ nan, modelRate, 512 },
                          Case{ inf, modelRate, 512 },
                          Case{ 1.0, modelRate, 512 },
                          Case{ 1.0e12, modelRate, 512 },
                          Case{ 44100.0, 0.0, 512 },
                          Case{ 44100.0, modelRate, 0 },
                          Case{ 44100.0, modelRate, -5 },
                          Case{ 44100.0, modelRate, std::numeric_limits<int>::max() } })
    {
        SCOPED_TRACE (testing::Message() << c.host << " / " << c.model << " / " << c.block);
        RateLock lock;
        lock.prepare (c.host, c.model, c.block);

        EXPECT_GE (lock.getMaxModelBlock(), 1);
        // The limit is the size for 262144 host samples at 1000 Hz, which keeps the largest int
        // from turning into a huge buffer.
        EXPECT_LE (lock.getMaxModelBlock(), RateLock::frontBlock (1 << 18, 1000.0));
        EXPECT_TRUE (std::isfinite (lock.getInputStep()) && lock.getInputStep() > 0.0);
        // The static function has to apply the same limits as prepare, or buffers sized with it
        // would not match the lock.
        EXPECT_EQ (RateLock::frontBlock (c.block, c.host, c.model), lock.getMaxModelBlock());
        const int latency = RateLock::latencySamples (c.host, c.model);
        // A ratio above zero adds something to the fixed 32, so rounding up gives at least 33. The
        // upper bound of 1056 belongs to a host rate 16 times the model rate.
        EXPECT_GE (latency, 33);
        EXPECT_LE (latency, 64 * 16 + 32);

        // Made at a fixed 48 kHz because the host rate of the case may be zero or NaN.
        const auto in = makeSine (100.0, 48000.0, 2048);
        // Single samples fit even a lock whose block size was given as zero or negative.
        const auto out = roundTrip (lock, in, { 1 });
        EXPECT_TRUE (lockOutputFinite (out.left));
        EXPECT_TRUE (lockOutputFinite (out.right));
    }
}

TEST (RateLock, BlocksLargerThanPreparedAreClampedNotGrown)
{
    RateLock lock;
    lock.prepare (44100.0, modelRate, 64);
    const auto in = makeSine (500.0, 44100.0, 4096);
    std::vector<float> outL (4096), outR (4096);

    TestAlloc::Scope scope;
    // Converted in full, 4096 host samples would make about 4458 model samples. The lock is
    // prepared for 64, so m has to stay within its much smaller buffer.
    const int m = lock.convertInput (in.data(), 4096);
    lock.pushResultAndPull (lock.getConverted(), lock.getConverted(), m, outL.data(), outR.data(), 4096);
    EXPECT_EQ (scope.count(), 0);
    EXPECT_LE (m, lock.getMaxModelBlock());
    EXPECT_TRUE (lockOutputFinite (outL));
}

TEST (RateLock, ProcessingAllocatesNothing)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        RateLock main, reference;
        main.prepare (rate, modelRate, 512);
        reference.prepare (rate, modelRate, 512);
        const auto in = makeSine (440.0, rate, 512 * 40);
        // model is the silent right channel for reference. Its 1024 samples must cover the largest
        // m, which is 606 at 44100 Hz.
        std::vector<float> model (512 * 2), outL (512), outR (512), refL (512), refR (512);

        TestAlloc::Scope scope;
        for (size_t pos = 0; pos < in.size(); pos += 512)
        {
            const int m = main.convertInput (in.data() + pos, 512);
            main.pushResultAndPull (main.getConverted(), main.getConverted(), m, outL.data(), outR.data(), 512);
            // This lock never converts input itself: its output side runs on results made by the
            // other lock.
            reference.pushResultAndPull (main.getConverted(), model.data(), m, refL.data(), refR.data(), 512);
        }
        // Inside the counted scope, so reset must not allocate either.
        main.reset();
        EXPECT_EQ (scope.count(), 0);
    }
}

TEST (RateLock, ResetRestartsFromSilence)
{
    const double rate = 44100.0;
    const auto in = makeSmoothNoise (3000.0, rate, 8192);
    RateLock lock;
    lock.prepare (rate, modelRate, 512);
    const auto first = roundTrip (lock, in, { 512 });
    // Without this the second run would begin with the first run's queued samples, filter history
    // and fractional read position, and the exact comparison would fail.
    lock.reset();
    const auto second = roundTrip (lock, in, { 512 });
    EXPECT_EQ (first.left, second.left);
}
} // namespace TOV_UNITY_ID
