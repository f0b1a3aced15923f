/*
 * Checks a linear glide that moves one step per sample from its current value to a target. prepare
 * turns a rate and a time into a step count, setTarget starts a glide of that many steps, and next
 * advances and returns the new value. jumpTo and jumpToTarget end a glide at once. Arrival is
 * compared with exact equality, because accumulated rounding must not leave the value beside its
 * target.
 */
#include "audio/engine/Ramp.h"

#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace TOV_UNITY_ID
{

namespace
{
std::vector<float> runRamp (Ramp& r, int n)
{
    std::vector<float> v;
    for (int i = 0; i < n; ++i)
        v.push_back (r.next());
    return v;
}
} // namespace

TEST (Ramp, TwentyMillisecondsOfStepsAtEachRate)
{
    struct Case
    {
        double rate;
        int steps;
    };
    // The count is cut down, not rounded: 99 Hz times 0.02 s is 1.98 and gives 1. A rate of 0
    // still gives one step.
    for (auto c : { Case{ 44100, 882 }, Case{ 48000, 960 }, Case{ 96000, 1920 }, Case{ 8000, 160 }, Case{ 100, 2 }, Case{ 99, 1 }, Case{ 0, 1 } })
    {
        SCOPED_TRACE (c.rate);
        Ramp r;
        r.prepare (c.rate);
        EXPECT_EQ (r.getSteps(), c.steps);
    }

    Ramp fiftyMs;
    fiftyMs.prepare (48000, 0.05);
    EXPECT_EQ (fiftyMs.getSteps(), 2400);
}

TEST (Ramp, LandsExactlyOnTargetInEqualSteps)
{
    struct Case
    {
        double rate;
        float from, to;
    };
    for (auto c : { Case{ 48000, 0.0f, 1.0f }, Case{ 44100, 0.3f, -0.7f }, Case{ 96000, -51.5f, -20.1f }, Case{ 8000, 0.001f, 0.0001f }, Case{ 44100, 1.0f, 0.1f } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << ": " << c.from << " -> " << c.to);
        Ramp r;
        r.prepare (c.rate);
        r.jumpTo (c.from);
        r.setTarget (c.to);
        const int n = r.getSteps();

        // Five samples past the end show that the value holds once it has arrived.
        const auto v = runRamp (r, n + 5);
        const float step = (c.to - c.from) / (float) n;

        float prev = c.from;
        for (int i = 0; i < n - 1; ++i)
        {
            // The relative part covers float rounding at large values such as -51.5; the absolute
            // part matters when the step itself is only about 5.6e-6, as for 0.001 to 0.0001 in
            // 160 steps.
            ASSERT_NEAR (v[(size_t) i] - prev, step, std::abs (step) * 1e-3f + 1e-6f) << "sample " << i;
            prev = v[(size_t) i];
        }
        EXPECT_NE (v[(size_t) n - 2], c.to);
        for (int i = n - 1; i < n + 5; ++i)
            EXPECT_EQ (v[(size_t) i], c.to) << "sample " << i;
        EXPECT_FALSE (r.isRamping());
    }
}

TEST (Ramp, NewTargetRestartsFromWhereItIs)
{
    Ramp r;
    r.prepare (48000);
    r.setTarget (1.0f);
    runRamp (r, 480);
    const float mid = r.getCurrent();
    EXPECT_NEAR (mid, 0.5f, 1e-4f);

    r.setTarget (-1.0f);
    const auto v = runRamp (r, 960);
    // The second glide takes a full 960 steps again from about 0.5, so each step is -1.5 / 960.
    EXPECT_NEAR (v[0], mid + (-1.0f - mid) / 960.0f, 1e-5f);
    EXPECT_NE (v[958], -1.0f);
    EXPECT_EQ (v[959], -1.0f);
}

TEST (Ramp, SameTargetDoesNotRestart)
{
    Ramp r;
    r.prepare (48000);
    r.setTarget (2.0f);
    runRamp (r, 500);
    // 500 + 460 = 960, so the target is reached on the last sample only if this repeated call
    // leaves the glide alone.
    r.setTarget (2.0f);
    const auto v = runRamp (r, 460);
    EXPECT_EQ (v.back(), 2.0f);
}

TEST (Ramp, SingleStepJumpsOnNextSample)
{
    Ramp r;
    // 50 Hz times 0.02 s is exactly one step.
    r.prepare (50);
    r.setTarget (0.7f);
    EXPECT_EQ (r.getCurrent(), 0.0f);
    EXPECT_EQ (r.next(), 0.7f);
}

TEST (Ramp, JumpEndsAGlide)
{
    Ramp r;
    r.prepare (48000);
    r.setTarget (1.0f);
    runRamp (r, 10);
    r.jumpToTarget();
    EXPECT_EQ (r.next(), 1.0f);
    r.jumpTo (-3.0f);
    EXPECT_EQ (r.next(), -3.0f);
    EXPECT_EQ (r.getTarget(), -3.0f);
}

TEST (Ramp, AllocatesNothing)
{
    Ramp r;
    r.prepare (48000);
    // Opened after prepare, so that only setTarget and next are counted.
    TestAlloc::Scope scope;
    float sum = 0.0f;
    for (int i = 0; i < 4000; ++i)
    {
        // From i = 1000 on, each new target arrives in mid-glide, since 500 samples are fewer than
        // the 960 steps.
        if (i % 500 == 0)
            r.setTarget ((float) i);
        sum += r.next();
    }
    EXPECT_GT (sum, 0.0f);
    EXPECT_EQ (scope.count(), 0);
}
} // namespace TOV_UNITY_ID
