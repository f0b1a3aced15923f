/*
 * Checks how a practice program moves through its tempo steps: how many there are, in what order
 * they come, when time moves them on and how a ramp glides between them. Each test but the step
 * count builds a config, hands it to a controller that is then reset, and drives it with advance()
 * or addTime(). Some tests also write elapsedSec or skippedStep directly, so they can look at one
 * moment of a step without playing up to it.
 */
#include "practice/PracticeController.h"

#include <gtest/gtest.h>

#include <set>

namespace TOV_UNITY_ID
{

namespace
{
    MetroAudioConfig program (int start, int end, int step, int mode, bool loop = true, double stepSec = 30.0)
    {
        MetroConfig c;
        c.start = start;
        c.end = end;
        c.step = step;
        c.mode = mode == MetroAudioConfig::rampMode ? "ramp" : mode == MetroAudioConfig::randomMode ? "random" : "step";
        c.loop = loop;
        c.stepDurationSec = stepSec;
        return MetroAudioConfig (c);
    }

    PracticeController controllerFor (const MetroAudioConfig& config)
    {
        PracticeController pc;
        pc.programConfig = config;
        pc.reset();
        return pc;
    }
}

TEST (PracticeController, CountsTheStepsOfTheRange)
{
    struct Case { int start, end, step, steps; };
    // Only whole steps that fit count: 120 to 162 by 5 stops at 160, giving 9, and 165 adds the
    // tenth. An end equal to or below the start still gives one step.
    for (const auto c : { Case { 120, 162, 5, 9 }, Case { 120, 160, 5, 9 }, Case { 120, 164, 5, 9 }, Case { 120, 165, 5, 10 },
                          Case { 120, 120, 5, 1 }, Case { 160, 120, 5, 1 }, Case { 20, 400, 1, 381 }, Case { 20, 400, 60, 7 } })
    {
        SCOPED_TRACE (::testing::Message() << c.start << ".." << c.end << " by " << c.step);
        EXPECT_EQ (PracticeController::countSteps (program (c.start, c.end, c.step, 0)), c.steps);
    }
}

TEST (PracticeController, RandomOrderNeverPlaysTheSameTempoTwiceInARow)
{
    for (const int end : { 125, 160, 400 })
    {
        SCOPED_TRACE (end);
        auto pc = controllerFor (program (120, end, 5, MetroAudioConfig::randomMode));
        std::set<int> visited { pc.stepIndex };

        for (int i = 0; i < 1000; ++i)
        {
            const auto before = pc.stepIndex;
            pc.advance();
            ASSERT_NE (pc.stepIndex, before);
            ASSERT_GE (pc.stepIndex, 0);
            ASSERT_LT (pc.stepIndex, pc.stepCount);
            ASSERT_FALSE (pc.programFinished);
            visited.insert (pc.stepIndex);
        }

        // Ends 125 and 160 give 2 and 9 steps, few enough for 1000 random moves to reach them all;
        // 400 gives 57 and is left out.
        if (pc.stepCount <= 9)
        {
            EXPECT_EQ (static_cast<int> (visited.size()), pc.stepCount);
        }
    }
}

TEST (PracticeController, RandomOrderWithOneStepStaysOnIt)
{
    auto pc = controllerFor (program (120, 120, 5, MetroAudioConfig::randomMode));
    for (int i = 0; i < 20; ++i)
    {
        pc.advance();
        EXPECT_EQ (pc.stepIndex, 0);
        EXPECT_FALSE (pc.programFinished);
    }
}

TEST (PracticeController, StepOrderLoopsOrFinishesOnTheLastStep)
{
    for (const bool loop : { true, false })
    {
        SCOPED_TRACE (loop ? "loop" : "no loop");
        auto pc = controllerFor (program (100, 110, 5, MetroAudioConfig::stepMode, loop));
        ASSERT_EQ (pc.stepCount, 3);

        std::vector<double> tempos;
        for (int i = 0; i < 4; ++i)
        {
            // Moving before recording makes 105 the first tempo; the third move wraps to 100 or
            // stays on 110.
            pc.advance();
            tempos.push_back (pc.stepTempo (pc.stepIndex));
        }

        if (loop)
            EXPECT_EQ (tempos, (std::vector<double> { 105, 110, 100, 105 }));
        else
            EXPECT_EQ (tempos, (std::vector<double> { 105, 110, 110, 110 }));
        EXPECT_EQ (pc.programFinished, ! loop);
    }
}

TEST (PracticeController, MovesOnOnceWhenTheStepTimeIsUp)
{
    auto pc = controllerFor (program (100, 200, 10, MetroAudioConfig::stepMode, false, 5.0));

    // 4.75 and 0.25 are exact in binary, so their sum is exactly 5 and the time left can be
    // compared with 0.0.
    pc.addTime (4.75);
    EXPECT_EQ (pc.stepIndex, 0);
    pc.addTime (0.25);
    EXPECT_EQ (pc.stepIndex, 1);
    EXPECT_EQ (pc.elapsedSec, 0.0);

    // A long stretch still moves on by one step only.
    pc.addTime (100.0);
    EXPECT_EQ (pc.stepIndex, 2);

    // A finished program keeps its last step and stops counting.
    for (int i = 0; i < 20; ++i)
        pc.addTime (5.0);
    EXPECT_TRUE (pc.programFinished);
    EXPECT_EQ (pc.stepTempo (pc.stepIndex), 200.0);
    pc.addTime (3.0);
    EXPECT_EQ (pc.elapsedSec, 0.0);
}

TEST (PracticeController, RampGlidesFromThePreviousTempoExceptAfterASkipOrWrap)
{
    auto config = program (120, 130, 5, MetroAudioConfig::rampMode, true, 10.0);
    config.rampSec = 4.0;
    auto pc = controllerFor (config);

    pc.advance();
    EXPECT_EQ (pc.currentTempo(), 120.0);
    // One second into a 4 s ramp from 120 to 125 is a quarter of the way: 120 + 5 / 4 = 121.25.
    pc.elapsedSec = 1.0;
    EXPECT_DOUBLE_EQ (pc.currentTempo(), 121.25);
    pc.elapsedSec = 4.0;
    EXPECT_EQ (pc.currentTempo(), 125.0);

    pc.advance();
    // Set after advance() to mark this step as skipped to; a glide from 125 would give 126.25 here
    // instead of 130.
    pc.skippedStep = true;
    pc.elapsedSec = 1.0;
    EXPECT_EQ (pc.currentTempo(), 130.0);

    pc.advance(); // back to the first step
    pc.elapsedSec = 1.0;
    EXPECT_EQ (pc.currentTempo(), 120.0);
}
} // namespace TOV_UNITY_ID
