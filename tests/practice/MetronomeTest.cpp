/*
 * Checks the metronome's settings and its tempo program without rendering audio. Settings are
 * changed in liveConfig and reach the audio side as numbered publications; AudioRig plays that
 * side block by block, taking over what was published and then moving the program on, and the
 * tests read the outcome from shownTempo, secondsLeft and nextTempo. Further tests cover tap
 * tempo, the three UI modes with their remembered settings and slots, and saving and restoring the
 * state as XML. Time is counted in samples or passed in, so nothing depends on the real clock.
 */
#include "MetroTestUtil.h"

#include "support/AllocCounter.h"

#include <cmath>
#include <functional>
#include <limits>

namespace TOV_UNITY_ID
{

using MetroTest::attributesOf;
using MetroTest::expectSameConfig;

namespace
{
    /** Plays the audio side as the callback does: a take-over at the top of every block and,
        while running, one block of program time. Time is counted in samples, never slept. */
    struct AudioRig
    {
        AudioRig (Metronome& metronome, double sampleRate, int blockSize)
            : m (metronome), rate (sampleRate), block (blockSize)
        {
            // Preparing switches the metronome off, so a rig has to be built before the test calls
            // toggle().
            m.prepareAudio (rate, block);
        }

        void runBlock()
        {
            // Comes first, so a setting published between two blocks already governs the next one.
            m.applyControl();
            if (m.running.load())
                m.advanceProgram (block);
            // Counted even while the metronome is off, so the rig's time goes on while the program
            // stands still.
            samples += block;
        }

        /** Runs whole blocks until the given time since the rig began. */
        void runTo (double seconds)
        {
            // Ends at the first block boundary at or after the given time, so up to one block
            // late: 512 samples at 48 kHz are 0.0107 s, which the tolerances in the tests allow
            // for.
            while (static_cast<double> (samples) < seconds * rate)
                runBlock();
        }

        double now() const { return static_cast<double> (samples) / rate; }

        // Held by reference, so the metronome must outlive the rig.
        Metronome& m;
        double rate;
        int block;
        std::int64_t samples = 0;
    };

    // Changes the live setting without publishing it. The audio side gets to see the change after
    // a refresh(), or after a toggle() that starts the metronome.
    void editConfig (Metronome& m, const std::function<void (MetroConfig&)>& change)
    {
        const juce::ScopedLock sl (m.configLock);
        change (m.liveConfig);
    }

    // Adds to a running total under the audio lock. The audio side acts on the requests in its
    // next block.
    void requestSkips (Metronome& m, std::uint64_t n)
    {
        const juce::SpinLock::ScopedLockType sl (m.audioLock);
        m.skipCount += n;
    }

    // The number of the newest publication. Tests take the difference of two readings to count how
    // often something was published.
    std::uint64_t generationOf (Metronome& m)
    {
        const juce::SpinLock::ScopedLockType sl (m.audioLock);
        return m.pendingGeneration;
    }
}

//==============================================================================
TEST (Metronome, DefaultsForEachUiMode)
{
    struct Case { const char* mode; int end; double rampSec; };
    // Mode names are matched exactly: "Learn" with a capital and an empty name both get the
    // standard defaults.
    for (const auto c : { Case { "standard", 120, 0.0 }, Case { "learn", 160, 0.0 }, Case { "advanced", 160, 4.0 },
                          Case { "Learn", 120, 0.0 }, Case { "", 120, 0.0 } })
    {
        SCOPED_TRACE (c.mode);
        const auto d = Metronome::defaultsFor (c.mode);
        EXPECT_EQ (d.start, 120);
        EXPECT_EQ (d.end, c.end);
        EXPECT_EQ (d.step, 5);
        EXPECT_EQ (d.mode, "step");
        EXPECT_EQ (d.stepDurationSec, 30.0);
        EXPECT_EQ (d.rampSec, c.rampSec);
        EXPECT_TRUE (d.loop);
        EXPECT_FALSE (d.halfSpeed);
        EXPECT_EQ (d.beatsPerMeasure, 4);
        EXPECT_EQ (d.subdivision, 1);
        EXPECT_EQ (d.feel, 0.5);
        EXPECT_EQ (d.sound, "wood");
        EXPECT_EQ (d.clickVolume, 0.7f);
        EXPECT_EQ (d.mutes, std::vector<bool> { false });
    }
}

TEST (Metronome, StartsStoppedInStandardWithItsDefaultsPublished)
{
    Metronome m;
    expectSameConfig (m.liveConfig, Metronome::defaultsFor ("standard"));
    EXPECT_EQ (m.uiMode, "standard");
    EXPECT_EQ (m.uiIndex(), 0);
    EXPECT_EQ (m.slotBase(), 0);
    EXPECT_TRUE (m.hostSync.load());
    EXPECT_FALSE (m.running.load());
    // The constructor has already published once, which is why the figures below are filled in
    // before any audio block has run.
    EXPECT_EQ (generationOf (m), 1u);
    EXPECT_EQ (m.restartCount, 0u);
    EXPECT_EQ (m.shownTempo.load(), 120.0);
    EXPECT_EQ (m.secondsLeft.load(), 30.0);
    EXPECT_EQ (m.nextTempo.load(), 120);
    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE (m.hasSlot (i));
}

TEST (Metronome, PublishingShowsTheClampedSettingAtOnce)
{
    struct Case { const char* what; std::function<void (MetroConfig&)> change; double shown, left; int next; };
    // nextTempo is -1 when there is no next step to name: with random steps, or at the end of a
    // program that does not loop. A range from 120 to 122 in steps of 5 has the single step 120,
    // which follows itself when looping.
    const std::vector<Case> cases {
        { "random", [] (auto& c) { c.mode = "random"; c.end = 160; }, 120, 30, -1 },
        { "step range", [] (auto& c) { c.end = 160; }, 120, 30, 125 },
        { "range shorter than a step, looping", [] (auto& c) { c.end = 122; }, 120, 30, 120 },
        { "range shorter than a step, no loop", [] (auto& c) { c.end = 122; c.loop = false; }, 120, 30, -1 },
        { "out of range", [] (auto& c) { c.start = 500; c.end = 900; c.stepDurationSec = 1.0; }, 400, 5, 400 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Metronome m;
        editConfig (m, c.change);
        m.refresh();
        // One publication by the constructor and one by refresh(). No audio block runs here, so
        // publishing alone must fill in the figures, already clamped: a start of 500 shows as 400
        // and a step time of 1 s as 5 s.
        EXPECT_EQ (generationOf (m), 2u);
        EXPECT_EQ (m.shownTempo.load(), c.shown);
        EXPECT_EQ (m.secondsLeft.load(), c.left);
        EXPECT_EQ (m.nextTempo.load(), c.next);
    }
}

//==============================================================================
namespace
{
struct RigCase
{
    double rate;
    int block;
};

class MetronomeProgram : public ::testing::TestWithParam<RigCase>
{
};
} // namespace

TEST_P (MetronomeProgram, RampHoldsGlidesAndWrapsOrStopsAtTheEnd)
{
    for (const bool loop : { true, false })
    {
        SCOPED_TRACE (loop ? "loop" : "no loop");
        Metronome m;
        AudioRig rig (m, GetParam().rate, GetParam().block);
        editConfig (m, [loop] (auto& c) {
            c = Metronome::defaultsFor ("advanced"); // 120..160 by 5, 30 s a step, 4 s glide
            c.mode = "ramp";
            c.loop = loop;
        });
        m.toggle();

        rig.runBlock();
        EXPECT_EQ (m.shownTempo.load(), 120.0);
        EXPECT_EQ (m.nextTempo.load(), 125);
        EXPECT_NEAR (m.secondsLeft.load(), 30.0, 0.02);

        rig.runTo (29.9);
        EXPECT_EQ (m.shownTempo.load(), 120.0);
        EXPECT_NEAR (m.secondsLeft.load(), 30.0 - rig.now(), 0.02);

        // Two seconds into the second step, half of the 4 s glide from 120 to 125 is done, which
        // gives 122.5. The next tempo is counted from the step being glided to, so it is 130 and
        // not 125.
        rig.runTo (32.0);
        EXPECT_NEAR (m.shownTempo.load(), 122.5, 0.05);
        EXPECT_EQ (m.nextTempo.load(), 130);

        // The glide is over, so the tempo is exactly 125. 34.5 s is 4.5 s into the step, which
        // leaves 25.5 s.
        rig.runTo (34.5);
        EXPECT_EQ (m.shownTempo.load(), 125.0);
        EXPECT_NEAR (m.secondsLeft.load(), 25.5, 0.05);

        // Nine steps of 30 s make 270 s, and the ninth, 160, runs from 240 to 270 s.
        rig.runTo (255.0); // on the last step
        EXPECT_EQ (m.shownTempo.load(), 160.0);
        EXPECT_EQ (m.nextTempo.load(), loop ? 120 : -1);

        // Half a second after the wrap, a 4 s glide from 160 down to 120 would still show 155, so
        // an exact 120 rules it out.
        rig.runTo (270.5);
        if (loop)
        {
            // The wrap does not glide.
            EXPECT_EQ (m.shownTempo.load(), 120.0);
            EXPECT_EQ (m.nextTempo.load(), 125);
        }
        else
        {
            EXPECT_EQ (m.shownTempo.load(), 160.0);
            EXPECT_EQ (m.secondsLeft.load(), 0.0);
            EXPECT_EQ (m.nextTempo.load(), -1);

            // A finished program stays on its last tempo for good, however many blocks follow.
            rig.runTo (400.0);
            EXPECT_EQ (m.shownTempo.load(), 160.0);
            EXPECT_EQ (m.secondsLeft.load(), 0.0);
        }
    }
}

// 30 s are 2812.5 blocks of 512 at 48 kHz and about 77823.5 blocks of 17 at 44.1 kHz, so there the
// first step ends inside a block. At 96 kHz it ends exactly after 45000 blocks of 64.
INSTANTIATE_TEST_SUITE_P (MetronomeRates, MetronomeProgram,
                          ::testing::Values (RigCase { 48000.0, 512 }, RigCase { 44100.0, 17 }, RigCase { 96000.0, 64 }),
                          [] (const ::testing::TestParamInfo<RigCase>& p) { return std::to_string (static_cast<int> (p.param.rate)) + "Hz_" + std::to_string (p.param.block); });

namespace
{
    /** A running step program 120..160 by 5, 5 s a step, played to 12 s: on 130 with about 3 s left. */
    void startOnThirdStep (Metronome& m, AudioRig& rig)
    {
        editConfig (m, [] (auto& c) {
            c = Metronome::defaultsFor ("advanced");
            c.rampSec = 0.0;
            c.stepDurationSec = 5.0;
        });
        m.toggle();
        rig.runTo (12.0);
        // The steps change at 5 and 10 s, so 12 s lies 2 s into the third. On failure ASSERT_EQ
        // leaves just this helper, not the test that called it, and it needs a function that
        // returns void.
        ASSERT_EQ (m.shownTempo.load(), 130.0);
    }
}

TEST (Metronome, OnlyAHalfSpeedChangeKeepsTheProgramPosition)
{
    struct Case { const char* what; std::function<void (MetroConfig&)> change; bool keeps; };
    // Each change is published in the middle of the third step. Half speed alone alters neither
    // the tempos nor the step times, so the program can stay where it is. The other publications
    // send it back to the first step, even one with an unchanged setting or one that combines half
    // speed with another field.
    const std::vector<Case> cases {
        { "half speed only", [] (auto& c) { c.halfSpeed = true; }, true },
        { "volume", [] (auto& c) { c.clickVolume = 0.2f; }, false },
        { "subdivision", [] (auto& c) { c.subdivision = 3; }, false },
        { "nothing (published again)", [] (auto&) {}, false },
        { "half speed and step time", [] (auto& c) { c.halfSpeed = true; c.stepDurationSec = 6.0; }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Metronome m;
        AudioRig rig (m, 48000.0, 512);
        startOnThirdStep (m, rig);

        editConfig (m, c.change);
        m.refresh();
        rig.runBlock();

        if (c.keeps)
        {
            EXPECT_EQ (m.shownTempo.load(), 130.0);
            EXPECT_NEAR (m.secondsLeft.load(), 3.0, 0.05);
            EXPECT_EQ (m.nextTempo.load(), 135);
        }
        else
        {
            EXPECT_EQ (m.shownTempo.load(), 120.0);
            // One block of the first step has been played, so a little less than its 5 s is left,
            // or 6 s in the last case.
            EXPECT_GT (m.secondsLeft.load(), 4.9);
            EXPECT_EQ (m.nextTempo.load(), 125);
        }
    }
}

TEST (Metronome, StartingAgainRestartsTheProgramFromItsFirstStep)
{
    Metronome m;
    AudioRig rig (m, 48000.0, 512);
    startOnThirdStep (m, rig);
    EXPECT_EQ (m.restartCount, 1u);

    m.toggle();
    EXPECT_FALSE (m.running.load());
    // Starts are counted, stops are not.
    EXPECT_EQ (m.restartCount, 1u);
    rig.runTo (20.0); // stopped: the program does not move
    EXPECT_EQ (m.shownTempo.load(), 130.0);

    m.flash = 0.6f;
    m.toggle();
    EXPECT_TRUE (m.running.load());
    // Starting clears whatever the light still showed.
    EXPECT_EQ (m.flash.load(), 0.0f);
    EXPECT_EQ (m.restartCount, 2u);
    rig.runBlock();
    EXPECT_EQ (m.shownTempo.load(), 120.0);
    EXPECT_EQ (m.nextTempo.load(), 125);
}

TEST (Metronome, ARestartSeenAfterItsPublicationStillRestarts)
{
    Metronome m;
    AudioRig rig (m, 48000.0, 512);
    startOnThirdStep (m, rig);

    // A start publishes and then counts the restart; the audio thread may take the two over
    // in different blocks.
    {
        // Raising restartCount alone stands for the second half of a start whose publication was
        // taken over in an earlier block. No new generation comes with it, yet the program must
        // still go from 130 back to 120.
        const juce::SpinLock::ScopedLockType sl (m.audioLock);
        ++m.restartCount;
    }
    rig.runBlock();
    EXPECT_EQ (m.shownTempo.load(), 120.0);
    EXPECT_GT (m.secondsLeft.load(), 4.9);
}

TEST (Metronome, SkipMovesOnAtOnceWithoutAGlide)
{
    Metronome m;
    AudioRig rig (m, 48000.0, 512);
    editConfig (m, [] (auto& c) {
        c = Metronome::defaultsFor ("advanced");
        c.mode = "ramp";
    });
    m.toggle();
    rig.runTo (1.0);

    requestSkips (m, 1);
    rig.runBlock();
    // Reached by time, 125 would be approached from 120 over 4 s. After a skip it is there in full
    // at once, and the step gets its whole 30 s.
    EXPECT_EQ (m.shownTempo.load(), 125.0);
    EXPECT_NEAR (m.secondsLeft.load(), 30.0, 0.02);
    EXPECT_EQ (m.nextTempo.load(), 130);

    // A flood of requests is capped at 400 moves: 1 + 400 steps round nine is step 5 (145).
    requestSkips (m, 1000);
    rig.runBlock();
    // 401 - 44 * 9 = 5, and 120 + 5 * 5 = 145. Without the cap, 1001 steps round nine would end on
    // step 2, which is 130.
    EXPECT_EQ (m.shownTempo.load(), 145.0);
}

TEST (Metronome, SkippingPastTheLastStepFinishesAProgramThatDoesNotLoop)
{
    Metronome m;
    AudioRig rig (m, 48000.0, 512);
    editConfig (m, [] (auto& c) {
        c = Metronome::defaultsFor ("advanced");
        c.loop = false;
    });
    m.toggle();
    rig.runBlock();

    // Eight moves lead from 120 to 160. The surplus must not wrap round to the start but ends the
    // program, with no time left and no next tempo.
    requestSkips (m, 50);
    rig.runBlock();
    EXPECT_EQ (m.shownTempo.load(), 160.0);
    EXPECT_EQ (m.secondsLeft.load(), 0.0);
    EXPECT_EQ (m.nextTempo.load(), -1);

    // Skips that arrive after the end change nothing either.
    requestSkips (m, 3);
    rig.runTo (200.0);
    EXPECT_EQ (m.shownTempo.load(), 160.0);
    EXPECT_EQ (m.secondsLeft.load(), 0.0);
}

TEST (Metronome, TakeOverNeverWaitsForTheSettingsSide)
{
    Metronome m;
    // Takes over the constructor's publication first, so that the one still waiting further down
    // is the new 90.
    m.applyControl();
    editConfig (m, [] (auto& c) { c.start = c.end = 90; });
    m.refresh();
    // refresh() has already shown 90. The 999 is a marker that a take-over would overwrite.
    m.shownTempo = 999.0;

    {
        // A juce::SpinLock is not re-entrant, so holding it in this same thread is enough: an
        // attempt to take it must fail, and a take-over that waited for it would hang the test.
        const juce::SpinLock::ScopedLockType held (m.audioLock);
        m.applyControl(); // returns at once, writes nothing
        EXPECT_EQ (m.shownTempo.load(), 999.0);
    }

    // The publication missed above is not lost; the next call with the lock free takes it over.
    m.applyControl();
    EXPECT_EQ (m.shownTempo.load(), 90.0);
}

TEST (Metronome, AudioSideAllocatesNothing)
{
    Metronome m;
    AudioRig rig (m, 48000.0, 64);
    editConfig (m, [] (auto& c) {
        c = Metronome::defaultsFor ("advanced");
        c.mode = "random";
        c.stepDurationSec = 5.0;
    });
    m.toggle();
    requestSkips (m, 7);

    TestAlloc::Scope scope;
    // 10000 blocks of 64 samples are 13.3 s. They take in the seven skips and the step changes
    // every 5 s, so choosing random tempos is counted too.
    for (int i = 0; i < 10000; ++i)
        rig.runBlock();
    EXPECT_EQ (scope.count(), 0);
}

TEST (Metronome, PreparingSwitchesARunningMetronomeOff)
{
    Metronome m;
    m.toggle();
    m.flash = 0.8f;
    ASSERT_TRUE (m.running.load());

    // Switch and light are both reset, so after a new preparation the metronome has to be started
    // again.
    m.prepareAudio (44100.0, 256);
    EXPECT_FALSE (m.running.load());
    EXPECT_EQ (m.flash.load(), 0.0f);
}

TEST (Metronome, UnusableHostRateRunsProgramTimeAtTheWorkingRate)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();

    // 1000.0 is finite and positive, yet it too is replaced by the working rate. Taken as given,
    // it would turn the 48000 samples played below into 48 s instead of one.
    for (const double rate : { 0.0, -44100.0, nan, inf, 1000.0 })
    {
        SCOPED_TRACE (rate);
        Metronome m;
        m.prepareAudio (rate, 480);
        editConfig (m, [] (auto& c) { c = Metronome::defaultsFor ("learn"); });
        m.toggle();

        // 100 blocks of 480 samples: one second at 48 kHz.
        for (int i = 0; i < 100; ++i)
        {
            m.applyControl();
            m.advanceProgram (480);
        }
        EXPECT_EQ (m.shownTempo.load(), 120.0);
        EXPECT_NEAR (m.secondsLeft.load(), 29.0, 1e-9);
    }
}

//==============================================================================
namespace
{
    struct TapCase
    {
        const char* what;
        const char* uiMode;
        int start, end;
        std::vector<double> taps; // clock times in seconds
        int expectStart, expectEnd;
        // How many of the taps publish a new setting; the first tap of a series does not, as it
        // has no interval yet.
        int publications;
    };
}

TEST (Metronome, TapTempoFollowsTheAverageOfRecentIntervals)
{
    // The tempo is 60 divided by the average interval. With seven taps the oldest of six intervals
    // is dropped, and (4 * 0.5 + 0.25) / 5 = 0.45 s gives 133; all six would give 131. After the
    // gap of 2.75 s the earlier 0.25 s is forgotten, so 0.5 s gives 120 rather than 160. An
    // interval of 0.1 s would be 600 and is held at 400.
    const std::vector<TapCase> cases {
        { "half a second in standard", "standard", 100, 100, { 10.0, 10.5 }, 120, 120, 1 },
        { "learn keeps a higher end", "learn", 100, 160, { 10.0, 10.5 }, 120, 160, 1 },
        { "learn raises a lower end", "learn", 100, 110, { 10.0, 10.5 }, 120, 120, 1 },
        { "advanced raises a lower end", "advanced", 100, 110, { 10.0, 10.25 }, 240, 240, 1 },
        { "a single tap changes nothing", "standard", 100, 100, { 10.0 }, 100, 100, 0 },
        { "gaps of two seconds never count", "standard", 100, 100, { 10.0, 12.0, 14.0, 16.0 }, 100, 100, 0 },
        { "just under two seconds counts", "standard", 100, 100, { 10.0, 11.99 }, 30, 30, 1 },
        { "rounds to the nearest whole tempo", "standard", 100, 100, { 10.0, 10.47 }, 128, 128, 1 },
        { "newest five intervals", "standard", 100, 100, { 10.0, 10.5, 11.0, 11.5, 12.0, 12.5, 12.75 }, 133, 133, 6 },
        { "a gap starts a new series", "standard", 100, 100, { 10.0, 10.25, 13.0, 13.5 }, 120, 120, 2 },
        { "fast taps stop at 400", "standard", 100, 100, { 10.0, 10.1 }, 400, 400, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Metronome m;
        m.setUiMode (c.uiMode);
        editConfig (m, [&c] (auto& cfg) { cfg.start = c.start; cfg.end = c.end; });
        // Read after the mode switch, which may publish as well, so that the difference counts
        // just the taps.
        const auto before = generationOf (m);

        for (const auto t : c.taps)
            m.tapAt (t);

        EXPECT_EQ (m.liveConfig.start, c.expectStart);
        // Standard moves the end along with the start. The other two modes keep the end unless the
        // new start has passed it: a range from 100 to 110 tapped to 120 becomes 120 to 120.
        EXPECT_EQ (m.liveConfig.end, c.expectEnd);
        EXPECT_EQ (generationOf (m) - before, static_cast<std::uint64_t> (c.publications));
        if (c.publications > 0)
        {
            EXPECT_EQ (m.shownTempo.load(), c.expectStart);
        }
    }
}

//==============================================================================
namespace
{
    // A setting that breaks the restrictions of the standard mode all at once: an end apart from
    // the start, a ramp with a glide, swing and mutes. The click sound and the subdivision are
    // allowed in each mode and have to survive.
    MetroConfig dirtyConfig()
    {
        MetroConfig c;
        c.start = 100;
        c.end = 140;
        c.mode = "ramp";
        c.rampSec = 3.0;
        c.feel = 0.7;
        c.mutes = { false, true, true };
        c.sound = "click";
        c.subdivision = 3;
        return c;
    }
}

TEST (Metronome, NeutraliseAppliesTheRestrictionsOfTheUiMode)
{
    // Standard pulls the end to the start. Learn keeps the range and allows random steps but turns
    // a ramp into plain steps. Both drop glide, swing and mutes, while advanced leaves the setting
    // alone.
    struct Case { const char* mode; const char* startMode; int end; const char* expectMode; double rampSec, feel; bool mutesCleared; };
    for (const auto c : { Case { "standard", "ramp", 100, "step", 0.0, 0.5, true },
                          Case { "learn", "ramp", 140, "step", 0.0, 0.5, true },
                          Case { "learn", "random", 140, "random", 0.0, 0.5, true },
                          Case { "advanced", "ramp", 140, "ramp", 3.0, 0.7, false } })
    {
        SCOPED_TRACE (juce::String (c.mode) + " " + c.startMode);
        Metronome m;
        const auto before = generationOf (m);
        {
            const juce::ScopedLock sl (m.configLock);
            // Set directly, because setUiMode() would apply the restrictions and publish by
            // itself.
            m.uiMode = c.mode;
            m.liveConfig = dirtyConfig();
            m.liveConfig.mode = c.startMode;
        }
        m.neutralise();

        const auto& l = m.liveConfig;
        EXPECT_EQ (l.start, 100);
        EXPECT_EQ (l.end, c.end);
        EXPECT_EQ (l.mode, c.expectMode);
        EXPECT_EQ (l.rampSec, c.rampSec);
        EXPECT_EQ (l.feel, c.feel);
        // The list keeps its length of three; its entries are set to false, not removed.
        EXPECT_EQ (l.mutes, c.mutesCleared ? std::vector<bool> (3, false) : dirtyConfig().mutes);
        EXPECT_EQ (l.sound, "click");
        EXPECT_EQ (l.subdivision, 3);
        EXPECT_EQ (generationOf (m), before); // neutralising does not publish
    }
}

TEST (Metronome, FirstSwitchToLearnKeepsTheTempoAndClearsWhatLearnForbids)
{
    Metronome m;
    editConfig (m, [] (auto& c) {
        c = dirtyConfig(); // as a restored state may leave it
        c.end = 100;
    });
    // Copied before the switch: the restrictions apply to the setting carried over to learn, while
    // the copy remembered for standard must still hold the ramp, the swing and the mutes.
    const auto standard = m.liveConfig;
    const auto before = generationOf (m);

    m.setUiMode ("learn");

    EXPECT_EQ (m.uiMode, "learn");
    EXPECT_EQ (m.uiIndex(), 1);
    EXPECT_EQ (m.liveConfig.start, 100);
    EXPECT_EQ (m.liveConfig.end, 100);
    EXPECT_EQ (m.liveConfig.mode, "step");
    EXPECT_EQ (m.liveConfig.rampSec, 0.0);
    EXPECT_EQ (m.liveConfig.feel, 0.5);
    EXPECT_EQ (m.liveConfig.mutes, std::vector<bool> (3, false));
    EXPECT_EQ (m.liveConfig.sound, "click");
    EXPECT_TRUE (m.modeSaved[0]);
    expectSameConfig (m.modeConfigs[0], standard);
    // Remembering, carrying over and restricting together make one publication.
    EXPECT_EQ (generationOf (m), before + 1);
    EXPECT_EQ (m.shownTempo.load(), 100.0);
}

TEST (Metronome, SwitchingBackRestoresEachUiModesSetting)
{
    Metronome m;
    editConfig (m, [] (auto& c) {
        c.start = c.end = 100;
        c.sound = "click";
        c.halfSpeed = true;
        c.clickVolume = 0.3f;
    });
    const auto standard = m.liveConfig;

    m.setUiMode ("learn");
    // These edits are not published, so a mode has to be remembered from liveConfig as it stands
    // at the moment of the switch.
    editConfig (m, [] (auto& c) { c.start = 130; c.end = 150; c.subdivision = 2; });
    const auto learn = m.liveConfig;

    m.setUiMode ("advanced"); // first visit carries the learn setting over
    expectSameConfig (m.liveConfig, learn);
    editConfig (m, [] (auto& c) { c.mode = "ramp"; c.rampSec = 6.0; c.feel = 0.6; });
    const auto advanced = m.liveConfig;

    // By now each mode has a setting of its own, and a switch brings that back instead of carrying
    // the current one over.
    m.setUiMode ("learn");
    expectSameConfig (m.liveConfig, learn);
    m.setUiMode ("standard");
    expectSameConfig (m.liveConfig, standard);
    m.setUiMode ("advanced");
    expectSameConfig (m.liveConfig, advanced);
}

TEST (Metronome, UnknownOrCurrentUiModeIsIgnored)
{
    Metronome m;
    const auto before = generationOf (m);
    // Upper and lower case matter, and "standard" is a valid name but already current. None of the
    // four may remember a setting, switch or publish.
    for (const auto* name : { "Learn", "expert", "", "standard" })
    {
        SCOPED_TRACE (name);
        m.setUiMode (name);
        EXPECT_EQ (m.uiMode, "standard");
        EXPECT_FALSE (m.modeSaved[0]);
        EXPECT_EQ (generationOf (m), before);
    }
}

TEST (Metronome, EachUiModeHasItsOwnThreeSlots)
{
    struct Case { const char* mode; int base; };
    Metronome m;
    for (const auto c : { Case { "standard", 0 }, Case { "learn", 3 }, Case { "advanced", 6 } })
    {
        SCOPED_TRACE (c.mode);
        m.setUiMode (c.mode);
        EXPECT_EQ (m.slotBase(), c.base);

        editConfig (m, [&c] (auto& cfg) { cfg.start = cfg.end = 60 + c.base; });
        // Slots are numbered from 0 to 8 across the modes, so the caller adds slotBase(): the
        // third slot of learn is 3 + 2 = 5.
        m.saveSlot (m.slotBase() + 2);
        EXPECT_TRUE (m.hasSlot (c.base + 2));
        EXPECT_FALSE (m.hasSlot (c.base + 1));
        EXPECT_EQ (m.slots[static_cast<size_t> (c.base + 2)].start, 60 + c.base);
    }

    // Numbers outside 0 to 8 are ignored when saving and count as empty when asked for.
    m.saveSlot (9);
    m.saveSlot (-1);
    EXPECT_FALSE (m.hasSlot (9));
    EXPECT_FALSE (m.hasSlot (-1));
}

//==============================================================================
TEST (MetronomeXml, FreshMetronomeWritesTheStandardElement)
{
    Metronome m;
    const auto e = m.stateToXml();
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (e->getTagName(), "Metronome");

    // Compared as a list, so the order of the attributes matters as well as their text.
    // clickVolume is a float written out as a double, which turns 0.7f into 0.699999988079071.
    const std::vector<std::pair<juce::String, juce::String>> setting {
        { "start", "120" }, { "end", "120" }, { "step", "5" }, { "mode", "step" },
        { "stepDurationSec", "30.0" }, { "rampSec", "0.0" }, { "loop", "1" }, { "halfSpeed", "0" },
        { "beatsPerMeasure", "4" }, { "subdivision", "1" }, { "feel", "0.5" }, { "sound", "wood" },
        { "clickVolume", "0.699999988079071" }, { "mutes", "0" },
    };
    auto root = setting;
    root.emplace_back ("hostSync", "1");
    root.emplace_back ("uiMode", "standard");
    EXPECT_EQ (attributesOf (*e), root);

    // The current mode is written even though it has not been left yet and is therefore not marked
    // as saved.
    ASSERT_EQ (e->getNumChildElements(), 1);
    const auto* mc = e->getChildElement (0);
    EXPECT_EQ (mc->getTagName(), "ModeConfig");
    auto modeAttributes = setting;
    modeAttributes.insert (modeAttributes.begin(), std::make_pair (juce::String ("index"), juce::String ("0")));
    EXPECT_EQ (attributesOf (*mc), modeAttributes);
}

TEST (MetronomeXml, WritesUsedSlotsThenRememberedAndCurrentUiModes)
{
    Metronome m;
    m.saveSlot (2);
    m.setUiMode ("learn");
    m.saveSlot (4);
    m.setUiMode ("standard");
    m.setUiMode ("learn");
    editConfig (m, [] (auto& c) { c.start = 140; c.end = 150; }); // newer than learn's remembered copy
    m.hostSync = false;

    const auto e = m.stateToXml();
    EXPECT_EQ (e->getStringAttribute ("hostSync"), "0");
    EXPECT_EQ (e->getStringAttribute ("uiMode"), "learn");

    std::vector<std::pair<juce::String, juce::String>> children;
    for (const auto* child : e->getChildIterator())
        children.emplace_back (child->getTagName(), child->getStringAttribute ("index"));
    // Slots come first in rising order, then the modes. Advanced was not visited, so it has no
    // entry.
    const std::vector<std::pair<juce::String, juce::String>> expected {
        { "Slot", "2" }, { "Slot", "4" }, { "ModeConfig", "0" }, { "ModeConfig", "1" },
    };
    EXPECT_EQ (children, expected);
    // For the current mode the live setting is written, not the copy made when the mode was last
    // left.
    EXPECT_EQ (e->getChildElement (3)->getStringAttribute ("start"), "140");
    EXPECT_EQ (e->getChildElement (0)->getAttributeName (0), "index");
}

TEST (MetronomeXml, EmptyElementRestoresTheRecordDefaults)
{
    Metronome m;
    m.saveSlot (1);
    m.setUiMode ("advanced");
    m.hostSync = false;
    const auto before = generationOf (m);

    m.stateFromXml (juce::XmlElement ("Metronome"));

    // Missing attributes take the defaults of the MetroConfig record itself, which are not those
    // of defaultsFor ("standard"): 250 instead of 120, random instead of step, beep instead of
    // wood.
    expectSameConfig (m.liveConfig, MetroConfig {});
    EXPECT_EQ (m.liveConfig.start, 250);
    EXPECT_EQ (m.liveConfig.mode, "random");
    EXPECT_EQ (m.liveConfig.sound, "beep");
    EXPECT_TRUE (m.hostSync.load());
    EXPECT_EQ (m.uiMode, "standard");
    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE (m.hasSlot (i));
    // Remembered modes are forgotten along with the slots: restoring replaces the old state and
    // does not add to it.
    EXPECT_EQ (m.modeSaved, (std::array<bool, 3> {}));
    EXPECT_EQ (generationOf (m), before + 1);
    EXPECT_EQ (m.shownTempo.load(), 250.0);
}

TEST (MetronomeXml, ReadsSlotAndModeChildrenByTheirIndex)
{
    Metronome m;
    editConfig (m, [] (auto& c) { c.start = 77; });
    m.saveSlot (5);

    // 4294967302 is 2 to the power 32 plus 6 and must not be cut down to slot 6. Of the two
    // entries for slot 4 the later one wins. Tags are matched without regard to case, and " 7x" is
    // read as 7, with the blank before it and the letter after it ignored.
    const auto e = MetroTest::parse (R"(
        <Metronome>
          <Slot index="9" start="30"/>
          <Slot index="-1" start="31"/>
          <Slot start="32"/>
          <Slot index="4294967302" start="33"/>
          <Slot index="4" start="100"/>
          <Slot index="4" start="110"/>
          <slot index="0" start="90"/>
          <Slot index=" 7x" start="95"/>
          <Other index="1" start="40"/>
          <ModeConfig index="3" start="41"/>
          <MODECONFIG index="2" start="150"/>
        </Metronome>)");
    m.stateFromXml (*e);

    std::vector<int> used;
    for (int i = 0; i < 9; ++i)
        if (m.hasSlot (i))
            used.push_back (i);
    EXPECT_EQ (used, (std::vector<int> { 0, 4, 7 }));
    EXPECT_EQ (m.slots[0].start, 90);
    EXPECT_EQ (m.slots[4].start, 110);
    EXPECT_EQ (m.slots[7].start, 95);
    EXPECT_EQ (m.slots[5].start, 77); // kept, but no longer marked used
    // Modes are numbered from 0 to 2, so the entry with index 3 is dropped.
    EXPECT_EQ (m.modeSaved, (std::array<bool, 3> { false, false, true }));
    EXPECT_EQ (m.modeConfigs[2].start, 150);
}

TEST (MetronomeXml, OnlyAMetronomeElementIsRead)
{
    Metronome m;
    const auto before = generationOf (m);
    // A foreign tag is turned away as a whole: no attribute is read and nothing is published.
    m.stateFromXml (*MetroTest::parse (R"(<Metro start="100" hostSync="0"/>)"));
    EXPECT_EQ (m.liveConfig.start, 120);
    EXPECT_TRUE (m.hostSync.load());
    EXPECT_EQ (generationOf (m), before);

    // The tag is compared without regard to case, so this one is read.
    m.stateFromXml (*MetroTest::parse (R"(<METRONOME start="100" hostSync="0"/>)"));
    EXPECT_EQ (m.liveConfig.start, 100);
    EXPECT_FALSE (m.hostSync.load());
}

TEST (MetronomeXml, UiModeIsRestoredWithoutItsRestrictions)
{
    struct Case { const char* xml; const char* uiMode; };
    for (const auto c : { Case { R"(<Metronome uiMode="learn"/>)", "learn" },
                          Case { R"(<Metronome uiMode="advanced"/>)", "advanced" },
                          Case { R"(<Metronome uiMode="Learn"/>)", "standard" },
                          Case { R"(<Metronome uiMode="expert"/>)", "standard" },
                          Case { R"(<Metronome/>)", "standard" } })
    {
        SCOPED_TRACE (c.xml);
        Metronome m;
        // Starting from advanced shows that a missing or unknown name really sets standard and
        // does not just leave the mode as it was.
        m.setUiMode ("advanced");
        m.stateFromXml (*MetroTest::parse (c.xml));
        EXPECT_EQ (m.uiMode, c.uiMode);
    }

    // A standard setting holding a ramp stays as it is, and the remembered standard
    // setting does not replace it.
    Metronome m;
    m.stateFromXml (*MetroTest::parse (R"(
        <Metronome start="100" end="140" mode="ramp" rampSec="3.0" uiMode="standard">
          <ModeConfig index="0" start="60"/>
        </Metronome>)"));
    // Taking the remembered copy would give 60 here, and applying the standard restrictions would
    // pull the end to 100 and turn the ramp into steps.
    EXPECT_EQ (m.liveConfig.start, 100);
    EXPECT_EQ (m.liveConfig.end, 140);
    EXPECT_EQ (m.liveConfig.mode, "ramp");
    EXPECT_EQ (m.liveConfig.rampSec, 3.0);
}

TEST (MetronomeXml, StateRoundTripsThroughText)
{
    Metronome source;
    source.setUiMode ("advanced");
    editConfig (source, [] (auto& c) { c.mode = "ramp"; c.rampSec = 2.5; c.start = 88; });
    source.saveSlot (7);
    source.setUiMode ("learn");
    editConfig (source, [] (auto& c) {
        c.start = 101;
        c.end = 171;
        c.step = 7;
        c.clickVolume = 0.8f;
        c.feel = 0.5;
        c.mutes = { false, true, false, true, true };
        c.subdivision = 5;
        c.sound = "click";
        c.halfSpeed = true;
    });
    source.saveSlot (3);
    source.saveSlot (5);
    source.hostSync = false;

    const auto text = source.stateToXml()->toString();
    const auto parsed = juce::parseXML (text);
    // Fatal, because the element is dereferenced below.
    ASSERT_NE (parsed, nullptr);

    Metronome restored;
    restored.stateFromXml (*parsed);

    // The same text a second time shows that no attribute or child was lost or reordered on the
    // way through reading and writing.
    EXPECT_EQ (restored.stateToXml()->toString(), text);
    expectSameConfig (restored.liveConfig, source.liveConfig);
    EXPECT_EQ (restored.uiMode, "learn");
    EXPECT_FALSE (restored.hostSync.load());
    EXPECT_TRUE (restored.hasSlot (3) && restored.hasSlot (5) && restored.hasSlot (7));
    // Advanced was left before learn was edited, so slot 7 and the remembered advanced setting
    // hold the ramp, while the live setting does not.
    expectSameConfig (restored.slots[7], source.slots[7]);
    expectSameConfig (restored.modeConfigs[2], source.modeConfigs[2]);
}

TEST (MetronomeXml, RestoringRestartsARunningProgram)
{
    Metronome m;
    AudioRig rig (m, 48000.0, 512);
    startOnThirdStep (m, rig);

    const auto state = m.stateToXml();
    // The state put back is the very one in use, so no field differs. Restoring still publishes
    // and sends the program from 130 back to 120, but leaves the metronome switched on.
    m.stateFromXml (*state);
    rig.runBlock();
    EXPECT_TRUE (m.running.load());
    EXPECT_EQ (m.shownTempo.load(), 120.0);
}
} // namespace TOV_UNITY_ID
