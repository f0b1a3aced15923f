/*
 * Runs a compressor sample by sample and checks its gain, switching, recovery and allocations.
 * Most tests take a running compressor from makeOn(), feed it a constant level until the gain
 * settles, and compare output over input in dB with figures worked out by hand. The calls keep one
 * order: prepare() with the rate, startBlock() with the switch, settings and mix, then process()
 * for each sample. The switching tests call startBlock() several times in a row, because its
 * effect depends on the block before it and on the mix.
 */
#include "audio/engine/TovCompressor.h"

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
/** A compressor switched on (and on in its previous block) with the given settings. */
TovCompressor makeOn (double rate, float sens, float outDb)
{
    TovCompressor c;
    c.prepare (rate, true);
    c.startBlock (true, sens, outDb, 1.0f);
    return c;
}

/** Settled gain in dB for a constant input x. */
double settledGainDb (TovCompressor& c, float x, double rate, double seconds = 3.0)
{
    float out = 0.0f;
    for (int i = 0; i < (int) (seconds * rate); ++i)
        out = c.process (x);
    return toDb (out / x);
}
} // namespace

TEST (TovCompressor, StaticCurveOnConstantLevels)
{
    struct Case
    {
        float sens, levelDb, expectReductionDb;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Above the knee the reduction is (1 - 1/ratio) times the dB over the threshold: at -4 dB,
    // 0.75 * 10 = 7.5. Inside the knee it is (1 - 1/ratio) * (over + 5)^2 / 20, so -14 dB gives
    // 0.75 * 25 / 20 = 0.9375. At sensitivity 1 a 0 dB input would give 0.875 * 50 = 43.75, which
    // the cap holds at 36.
    const Case cases[] = {
        // Sensitivity 0.5: threshold -14 dB, 4:1, 10 dB knee.
        { 0.5f, -30.0f, 0.0f },
        { 0.5f, -19.0f, 0.0f },    // knee starts 5 dB under the threshold
        { 0.5f, -14.0f, 0.9375f }, // middle of the knee
        { 0.5f, -9.0f, 3.75f },    // knee ends 5 dB over it
        { 0.5f, -4.0f, 7.5f },
        { 0.0f, 2.0f, 7.5f },    // -8 dB threshold
        { 0.75f, -26.5f, 0.0f }, // -21.5 dB threshold: 5 dB under is untouched
        { 0.75f, -11.5f, 7.5f },
        { 1.0f, -40.0f, 8.75f }, // -50 dB threshold, 8:1
        { 1.0f, -20.0f, 26.25f },
        { 1.0f, 0.0f, 36.0f },        // capped
        { 0.875f, -20.0f, 12.8125f }, // half way up the smoothstep: 6:1 at -35.375 dB
        { nan, -4.0f, 7.5f },         // non-finite counts as 0.5
        { 3.0f, -40.0f, 8.75f },      // held to 1
        { -1.0f, 2.0f, 7.5f },        // held to 0
    };

    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : cases)
            for (float sign : { 1.0f, -1.0f })
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, sens " << c.sens << ", level " << sign * c.levelDb << " dB");
                auto comp = makeOn (rate, c.sens, 0.0f);
                const float x = sign * std::pow (10.0f, c.levelDb / 20.0f);
                EXPECT_NEAR (settledGainDb (comp, x, rate), -c.expectReductionDb, 0.02);
                EXPECT_NEAR (comp.getReductionDb(), c.expectReductionDb, 0.02);
            }
}

TEST (TovCompressor, RatioMeasuredAboveTheKnee)
{
    struct Case
    {
        float sens, ratio;
    };
    for (auto c : { Case{ 0.0f, 4.0f }, Case{ 0.5f, 4.0f }, Case{ 0.75f, 4.0f }, Case{ 1.0f, 8.0f } })
    {
        SCOPED_TRACE (c.sens);
        const double rate = 48000;
        auto low = makeOn (rate, c.sens, 0.0f);
        auto high = makeOn (rate, c.sens, 0.0f);
        // Both levels must lie above the knee and below the 36 dB cap. At sensitivity 1 an input
        // of 0 dB would already be capped, so that case compares -40 with -36 dB.
        const float lowDb = c.sens == 1.0f ? -40.0f : 0.0f;
        const double outLow = lowDb + settledGainDb (low, std::pow (10.0f, lowDb / 20.0f), rate);
        const double outHigh = lowDb + 4.0 + settledGainDb (high, std::pow (10.0f, (lowDb + 4.0f) / 20.0f), rate);
        // A 4 dB step at the input comes out as 1 dB at 4:1 and as 0.5 dB at 8:1.
        EXPECT_NEAR (4.0 / (outHigh - outLow), c.ratio, 0.02 * c.ratio);
    }
}

TEST (TovCompressor, MakeUpGainIsAddedAndHeld)
{
    struct Case
    {
        float outDb, levelDb, expectDb;
    };
    // Outputs of 20 and -40 are held to 12 and -12. The last case adds both effects: 6 dB of
    // make-up less 7.5 dB of reduction is -1.5.
    for (auto c : { Case{ 6, -30, 6 }, Case{ -12, -30, -12 }, Case{ 20, -30, 12 }, Case{ -40, -30, -12 }, Case{ 6, -4, -1.5f } })
    {
        SCOPED_TRACE (testing::Message() << "output " << c.outDb << " dB at " << c.levelDb << " dB");
        auto comp = makeOn (48000, 0.5f, c.outDb);
        EXPECT_NEAR (settledGainDb (comp, std::pow (10.0f, c.levelDb / 20.0f), 48000), c.expectDb, 0.02);
        EXPECT_NEAR (comp.getOutputDb(), std::clamp (c.outDb, -12.0f, 12.0f), 1e-6);
    }
}

TEST (TovCompressor, SideChainListensBelowFourKilohertz)
{
    const double rate = 48000;
    auto lowTone = makeOn (rate, 0.5f, 0.0f);
    auto highTone = makeOn (rate, 0.5f, 0.0f);

    // Both tones peak at 0.6, about -4.4 dB and well over the -14 dB threshold, so only their
    // frequency can make the results differ.
    const auto lowIn = makeSine (1000, rate, 2.0, 0.6f);
    const auto highIn = makeSine (15000, rate, 2.0, 0.6f);
    auto lowOut = lowIn, highOut = highIn;
    for (size_t i = 0; i < lowIn.size(); ++i)
    {
        lowOut[i] = lowTone.process (lowIn[i]);
        highOut[i] = highTone.process (highIn[i]);
    }

    EXPECT_LT (gainDbSecondHalf (lowIn, lowOut), -3.0);
    EXPECT_GT (gainDbSecondHalf (highIn, highOut), -0.1);
}

TEST (TovCompressor, SwitchedOnAfterFullFadeStartsFromClearedDetector)
{
    const double rate = 48000;
    auto comp = makeOn (rate, 0.5f, 3.0f);
    // Full scale is 14 dB over the threshold, so the reduction settles near 0.75 * 14 = 10.5 dB,
    // just enough for the check below.
    settledGainDb (comp, 1.0f, rate, 1.0);
    ASSERT_GT (comp.getReductionDb(), 10.0f);

    // Off, and the mix has reached zero by the time it comes back on.
    comp.startBlock (false, 0.5f, 3.0f, 1.0f);
    comp.startBlock (false, 0.5f, 3.0f, 0.0f);
    // Off before and a mix of zero: both are needed for the detector to be cleared, as the next
    // test shows by changing one at a time.
    comp.startBlock (true, 1.0f, 6.0f, 0.0f);

    // No stale reduction, and the new make-up gain is there at once.
    EXPECT_NEAR (toDb (comp.process (1.0f)), 6.0, 0.01);
}

TEST (TovCompressor, SwitchedOnDuringFadeOutKeepsDetector)
{
    const double rate = 48000;
    auto comp = makeOn (rate, 0.5f, 0.0f);
    settledGainDb (comp, 1.0f, rate, 1.0);
    const float reduction = comp.getReductionDb();
    ASSERT_GT (reduction, 10.0f);

    // One block off, then on again while the mix is still 0.4: clearing the detector here would
    // make the gain jump in sound that is still heard.
    comp.startBlock (false, 0.5f, 0.0f, 1.0f);
    comp.startBlock (true, 0.5f, 0.0f, 0.4f);
    EXPECT_NEAR (toDb (comp.process (1.0f)), -reduction, 0.1);

    // On in the previous block: even a zero mix keeps the detector.
    comp.startBlock (true, 0.5f, 0.0f, 0.0f);
    EXPECT_NEAR (toDb (comp.process (1.0f)), -reduction, 0.1);
}

TEST (TovCompressor, SettingsIgnoredWhileOffAndGlideWhileOn)
{
    const double rate = 48000;
    auto comp = makeOn (rate, 0.5f, 0.0f);
    comp.startBlock (false, 1.0f, 12.0f, 1.0f);
    EXPECT_EQ (comp.getSensitivity(), 0.5f);
    EXPECT_EQ (comp.getOutputDb(), 0.0f);

    // On and running: make-up gain glides over 20 ms rather than jumping.
    comp.startBlock (true, 0.5f, 0.0f, 1.0f);
    // 0.01 is -40 dB, far below the knee, so from here on the gain is the make-up gain alone.
    settledGainDb (comp, 0.01f, rate, 0.5);
    comp.startBlock (true, 0.5f, 12.0f, 1.0f);
    EXPECT_NEAR (toDb (comp.process (0.01f) / 0.01f), 12.0 / 960.0, 0.001);
    // 20 ms are 960 samples, in equal steps of dB. One is done above, 958 follow here, and the
    // 960th, checked below, must land on 12 dB.
    for (int i = 0; i < 958; ++i)
        comp.process (0.01f);
    EXPECT_NEAR (toDb (comp.process (0.01f) / 0.01f), 12.0, 1e-4);
}

TEST (TovCompressor, NonFiniteInputRecovers)
{
    const double rate = 48000;
    auto comp = makeOn (rate, 0.5f, 0.0f);
    comp.process (std::numeric_limits<float>::quiet_NaN());
    comp.process (std::numeric_limits<float>::infinity());
    EXPECT_NEAR (settledGainDb (comp, 0.01f, rate, 1.0), 0.0, 1e-4);
    EXPECT_TRUE (std::isfinite (comp.getGain()));
}

TEST (TovCompressor, LowRatesAreLifted)
{
    for (double rate : { 0.0, 1000.0, 8000.0 })
    {
        SCOPED_TRACE (rate);
        auto comp = makeOn (rate, 0.5f, 0.0f);
        // The sample count uses 8000 Hz, not the tested rate: at a rate of 0 the loop would not
        // run at all.
        EXPECT_NEAR (settledGainDb (comp, std::pow (10.0f, -4.0f / 20.0f), 8000.0), -7.5, 0.02);
    }
}

TEST (TovCompressor, ProcessingAllocatesNothing)
{
    TovCompressor comp;
    comp.prepare (48000, false);
    const auto in = makeSine (220, 48000, 0.2, 0.5f);
    // Counting begins after prepare() and the sine, which may allocate. The switch-on from a zero
    // mix falls inside the count.
    TestAlloc::Scope scope;
    comp.startBlock (true, 0.7f, 3.0f, 0.0f);
    float sum = 0.0f;
    for (float x : in)
        sum += std::abs (comp.process (x));
    EXPECT_GT (sum, 0.0f);
    EXPECT_EQ (scope.count(), 0);
}
} // namespace TOV_UNITY_ID
