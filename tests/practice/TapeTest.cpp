/*
 * Checks the tape player by rendering songs whose samples are known in advance and comparing the
 * output, the position and the pass count with worked-out values. The tests share one pattern:
 * build a song, put it on a prepared deck, store settings straight into the tape's atomics, render
 * in blocks and read the state back. Ramp songs give away the exact sample being read, while tones
 * serve where the stretcher alters the samples. Later groups cover transport, deck settings,
 * recall and loading, allocation in the audio call, and playback through the whole processor.
 */
#include "practice/Tape.h"

#include "audio/TestHome.h"
#include "audio/ZbProcessor.h"
#include "MallocCounter.h"
#include "support/AllocCounter.h"
#include "TapeTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace TOV_UNITY_ID
{

using namespace TapeTest;

namespace
{
// Songs and player share this rate because a prepared deck refuses a song made at another one; it
// also turns seconds into sample numbers, so 0.25 s is sample 12000.
constexpr double deckRate = 48000.0;

/** Each sample holds its own index (negated on the right), so the output shows exactly
    where the player read. */
ZB::Tape::SongPtr indexSong (int frames, const juce::File& file = juce::File ("/music/index.wav"))
{
    // A float holds whole numbers exactly up to 2^24, far above the 48000 frames used here, so
    // tests may compare these samples with plain equality.
    return makeSong (
        frames, deckRate, [] (int ch, int i)
        { return ch == 0 ? static_cast<float> (i) : -static_cast<float> (i); },
        file);
}

ZB::Tape::SongPtr toneSong (double seconds, double hz, float amplitude, const juce::File& file = juce::File ("/music/tone.wav"))
{
    // The frame count is cut to a whole number; the phase comes from the index, so sample 0 is
    // silent and the peak is the amplitude.
    return makeSong (
        static_cast<int> (seconds * deckRate), deckRate, [=] (int, int i)
        { return amplitude * static_cast<float> (std::sin (2.0 * std::numbers::pi * hz * i / deckRate)); },
        file);
}

/** A player at 48 kHz with a song on the deck, playing at unity level. */
struct Player
{
    explicit Player (ZB::Tape::SongPtr s, int block = 512)
    {
        // The order matters: the deck needs its rate before put() can compare the song's with it,
        // and put() stops the transport, so playing has to be stored afterwards.
        tape.prepare (deckRate, block);
        EXPECT_TRUE (tape.put (std::move (s), {}));
        tape.level.store (1.0f);
        tape.playing.store (true);
    }
    ZB::Tape tape;
};

/** Index of the first sample that does not follow on from the one before. */
int firstJump (const std::vector<float>& x)
{
    // Starts at 1 so that there is a previous sample to compare with; an empty or one-sample
    // vector gives -1. A loop that plays 23998, 23999, 12000 from its first sample returns 2.
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i] != x[i - 1] + 1.0f)
            return static_cast<int> (i);
    return -1;
}
} // namespace

//==============================================================================
TEST (TapePlayback, FullSpeedPlaysTheSongSampleForSample)
{
    // 3000 is no multiple of 17 or 512, so this also shows that the position counts the samples
    // rendered and not whole blocks.
    for (const auto block : { 1, 17, 512 })
    {
        SCOPED_TRACE (block);
        Player p (indexSong (48000));
        // Halving a float of this size loses no bits, so the scaled ramp can still be compared
        // exactly.
        p.tape.level.store (0.5f);
        std::vector<float> left, right;
        render (p.tape, 3000, block, left, right);
        for (int i = 0; i < 3000; ++i)
        {
            ASSERT_EQ (left[static_cast<size_t> (i)], 0.5f * static_cast<float> (i));
            ASSERT_EQ (right[static_cast<size_t> (i)], -0.5f * static_cast<float> (i));
        }
        EXPECT_DOUBLE_EQ (p.tape.position.load(), 3000 / deckRate);
        EXPECT_TRUE (p.tape.playing.load());
    }
}

TEST (TapePlayback, SpeedIsClampedWhereItIsUsed)
{
    // At 0.9995 and above the song plays directly, with no stretcher delay in the position.
    for (const auto s : { 0.9995f, 1.5f })
    {
        SCOPED_TRACE (s);
        Player p (indexSong (48000));
        // 1.5 has to act as 1.0: after 4096 output samples the last one read is 4095, with no step
        // left out on the way.
        p.tape.speed.store (s);
        const auto out = renderLeft (p.tape, 4096);
        EXPECT_EQ (firstJump (out), -1);
        EXPECT_EQ (out.back(), 4095.0f);
        EXPECT_DOUBLE_EQ (p.tape.position.load(), 4096 / deckRate);
    }

    // 0.3 plays at 0.5: a second of output reads half a second of song.
    Player p (toneSong (3.0, 440.0, 0.5f));
    p.tape.speed.store (0.3f);
    renderLeft (p.tape, 48000);
    // The stretcher holds back this many output samples, and the position leaves them out so that
    // it matches what is heard. With a latency of 4800, say, the expected position would be (48000
    // - 4800) * 0.5 / 48000 = 0.45 s.
    const auto latency = p.tape.stretchLatency;
    EXPECT_GT (latency, 0);
    EXPECT_NEAR (p.tape.position.load(), (48000 - latency) * 0.5 / deckRate, 1.0e-6);
    EXPECT_EQ (p.tape.speed.load(), 0.3f); // the stored value itself is left alone
}

TEST (TapePlayback, EndOfSongStopsAndRewinds)
{
    Player p (indexSong (1000));
    p.tape.loop.store (false);
    p.tape.a.store (0.005); // ignored without the loop
    p.tape.b.store (0.010);
    // The end falls inside the fourth block, which covers samples 768 to 1023. The ramp has to run
    // to 999, and the rest of that block and the following ones must be silent.
    const auto out = renderLeft (p.tape, 1500, 256);
    EXPECT_EQ (firstJump (out), 1000);
    for (size_t i = 1000; i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.0f);
    EXPECT_FALSE (p.tape.playing.load());
    // The rewind goes to 0 and not to A, and reaching the end without the loop does not count as a
    // pass.
    EXPECT_EQ (p.tape.position.load(), 0.0);
    EXPECT_EQ (p.tape.passes.load(), 0);

    // Playing again starts from the top.
    p.tape.play();
    const auto again = renderLeft (p.tape, 10);
    EXPECT_EQ (again[0], 0.0f);
    EXPECT_EQ (again[9], 9.0f);
}

namespace
{
// One loop rule as numbers. The first wrap comes after (loop end - from) * 48000 output samples,
// and the song then goes on at the start of the loop.
struct LoopCase
{
    const char* what;
    double a, b, from; // seconds
    int jumpAt;        // output index of the first wrap
    float jumpTo;      // song sample after it
};

// GoogleTest finds this by argument-dependent lookup and prints the text in place of raw bytes, so
// it has to stay in the same namespace as LoopCase.
void PrintTo (const LoopCase& c, std::ostream* os) { *os << c.what; }

class TapeLoopRegion : public ::testing::TestWithParam<LoopCase>
{
};
} // namespace

// The first jump in the ramp gives both ends of the loop at once: its index tells where the loop
// ended, and the value there tells where it began again.
TEST_P (TapeLoopRegion, WrapsWhereTheRulesSay)
{
    const auto c = GetParam();
    Player p (indexSong (48000));
    p.tape.loop.store (true);
    p.tape.a.store (c.a); // direct stores, as the deck makes them
    p.tape.b.store (c.b);
    p.tape.seekSec (c.from);

    // 60000 samples are 1.25 s, longer than the whole one-second song, so each case gets to wrap
    // at least once.
    const auto out = renderLeft (p.tape, 60000, 512);
    EXPECT_EQ (out[0], static_cast<float> (c.from * deckRate));
    const auto jump = firstJump (out);
    EXPECT_EQ (jump, c.jumpAt);
    // Stops the test when no jump was found, because -1 turned into an index would read far
    // outside the vector.
    ASSERT_GT (jump, 0);
    EXPECT_EQ (out[static_cast<size_t> (jump)], c.jumpTo);
    EXPECT_GE (p.tape.passes.load(), 1);
    EXPECT_TRUE (p.tape.playing.load());
}

// The cases traced: with A at 0.6 and B at 0.5, play from 0.4 runs from sample 19200 to 24000,
// 4800 samples, and wraps to 0. The tiny region falls back to the whole song, so 0.9 gives 48000 -
// 43200 = 4800. From 0.1, ahead of A, play runs 4800 to 24000, 19200 samples, and only then wraps
// to 12000.
INSTANTIATE_TEST_SUITE_P (Rules, TapeLoopRegion, ::testing::Values (LoopCase{ "A to B", 0.25, 0.5, 0.25, 12000, 12000.0f }, LoopCase{ "B of 0 is the end", 0.5, 0.0, 0.5, 24000, 24000.0f }, LoopCase{ "B past the end is the end", 0.5, 9.0, 0.75, 12000, 24000.0f }, LoopCase{ "A after B loops from the start", 0.6, 0.5, 0.4, 4800, 0.0f }, LoopCase{ "region under two samples is the whole song", 0.5, 0.5 + 1.0 / deckRate, 0.9, 4800, 0.0f }, LoopCase{ "before A plays on into the loop", 0.25, 0.5, 0.1, 19200, 12000.0f }));

TEST (TapePlayback, PositionAfterBJumpsToAAndCountsAPass)
{
    Player p (indexSong (48000));
    p.tape.loop.store (true);
    p.tape.a.store (0.25);
    p.tape.b.store (0.5);
    // 0.8 s is sample 38400, beyond B at 24000. The jump has to come before the first output
    // sample, so out[0] is already A, and the jump counts as a pass.
    p.tape.seekSec (0.8);
    const auto out = renderLeft (p.tape, 100);
    EXPECT_EQ (out[0], 12000.0f);
    EXPECT_EQ (firstJump (out), -1);
    EXPECT_EQ (p.tape.passes.load(), 1);
}

TEST (TapePlayback, APieceThatWrapsTwiceCountsOnePass)
{
    // The block size matches the render size, so each render below is a single process call and
    // the pass count can be checked per piece.
    Player p (indexSong (48000), 1024);
    p.tape.loop.store (true);
    p.tape.a.store (0.125);             // sample 6000
    p.tape.b.store (0.125 + 0.0078125); // 375 samples later
    p.tape.seekSec (0.125);
    const auto out = renderLeft (p.tape, 1024, 1024);
    // The region holds samples 6000 to 6374, so it starts over at output 375 and again at 750,
    // both inside the one piece of 1024.
    EXPECT_EQ (out[374], 6374.0f);
    EXPECT_EQ (out[375], 6000.0f);
    EXPECT_EQ (out[750], 6000.0f);
    EXPECT_EQ (p.tape.passes.load(), 1);
    // This piece starts 1024 - 750 = 274 samples into the region and wraps three times, at 101,
    // 476 and 851, yet the count goes up by one only.
    renderLeft (p.tape, 1024, 1024);
    EXPECT_EQ (p.tape.passes.load(), 2);
}

//==============================================================================
namespace
{
struct TrainerCase
{
    float speed, ramp, cap;
    std::vector<float> expect; // speed after each pass
};

class TapeTrainer : public ::testing::TestWithParam<TrainerCase>
{
};
} // namespace

// Renders one block at a time and notes the speed whenever the pass count has gone up, so each
// entry in seen is the speed the trainer set at the end of that pass.
TEST_P (TapeTrainer, RaisesTheSpeedAfterEachPassUpToTheCap)
{
    const auto c = GetParam();
    Player p (toneSong (1.0, 440.0, 0.5f));
    p.tape.loop.store (true);
    p.tape.a.store (0.1);
    // The region is 2400 samples. Even at full speed a pass takes more than four blocks of 512, so
    // a block can hold no more than one wrap.
    p.tape.b.store (0.15);
    p.tape.seekSec (0.1);
    p.tape.speed.store (c.speed);
    p.tape.ramp.store (c.ramp);
    p.tape.cap.store (c.cap);

    std::vector<float> seen;
    int lastPasses = 0;
    // The block limit keeps a loop that never wraps from hanging the test; the size check after it
    // then reports the missing passes.
    for (int block = 0; block < 2000 && seen.size() < c.expect.size(); ++block)
    {
        renderLeft (p.tape, 512, 512);
        const auto passes = p.tape.passes.load();
        ASSERT_LE (passes, lastPasses + 1);
        if (passes > lastPasses)
            seen.push_back (p.tape.speed.load());
        lastPasses = passes;
    }
    ASSERT_EQ (seen.size(), c.expect.size());
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_FLOAT_EQ (seen[i], c.expect[i]) << "pass " << i + 1;
}

INSTANTIATE_TEST_SUITE_P (Steps, TapeTrainer, ::testing::Values (TrainerCase{ 0.5f, 0.05f, 0.8f, { 0.55f, 0.6f, 0.65f, 0.7f, 0.75f, 0.8f, 0.8f, 0.8f } }, TrainerCase{ 0.8f, 0.05f, 0.6f, { 0.6f, 0.6f } }, TrainerCase{ 0.7f, 0.0f, 1.0f, { 0.7f, 0.7f, 0.7f } }, TrainerCase{ 0.9f, 0.2f, 1.5f, { 1.0f, 1.0f } }));

TEST (TapePlayback, WithoutTheLoopTheTrainerNeverRuns)
{
    Player p (toneSong (0.5, 440.0, 0.5f));
    p.tape.speed.store (0.6f);
    p.tape.ramp.store (0.1f);
    // Half a second of song at 0.6 lasts about 0.83 s, so one second of output gets to the end.
    // Reaching it must stop the deck without counting a pass or raising the speed.
    renderLeft (p.tape, static_cast<int> (deckRate));
    EXPECT_FALSE (p.tape.playing.load());
    EXPECT_EQ (p.tape.passes.load(), 0);
    EXPECT_EQ (p.tape.speed.load(), 0.6f);
}

//==============================================================================
TEST (TapeTransport, SeeksAreClampedToTheSong)
{
    struct Case
    {
        int frames;
        double seconds, expect;
    };
    // The latest seek target is 0.01 s before the end, so a huge value gives 0.99. A song of 240
    // frames lasts 0.005 s, which would put that limit below zero, so the result is 0; NaN also
    // goes to 0.
    const Case cases[] = {
        { 48000, 0.5, 0.5 },
        { 48000, -3.0, 0.0 },
        { 48000, 1.0e9, 1.0 - 0.01 },
        { 48000, std::nan (""), 0.0 },
        { 240, 0.004, 0.0 }, // shorter than 0.01 s
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seconds);
        Player p (indexSong (c.frames));
        // Stopped first, with the latch set, so the checks below can tell that a seek clears the
        // latch but does not start the deck.
        p.tape.playing.store (false);
        p.tape.stopLatch = true;
        p.tape.seekSec (c.seconds);
        EXPECT_DOUBLE_EQ (p.tape.position.load(), c.expect);
        EXPECT_DOUBLE_EQ (p.tape.pendingSeek.load(), c.expect);
        EXPECT_FALSE (p.tape.stopLatch);
        EXPECT_FALSE (p.tape.playing.load());

        // A stopped deck keeps the seek waiting until it plays.
        renderLeft (p.tape, 64);
        EXPECT_DOUBLE_EQ (p.tape.pendingSeek.load(), c.expect);
        p.tape.play();
        // The waiting seek takes effect in the first piece played, at the whole sample at or below
        // the asked time: 0.5 s reads sample 24000.
        EXPECT_EQ (renderLeft (p.tape, 1)[0], static_cast<float> (std::floor (c.expect * deckRate)));
    }
}

TEST (TapeTransport, ReturnToZeroGoesToAWhileLooping)
{
    Player p (indexSong (48000));
    // A is set from the start, so the first rtz() shows that A is ignored while the loop is off.
    p.tape.a.store (0.3);
    p.tape.seekSec (0.7);
    p.tape.rtz();
    EXPECT_EQ (p.tape.position.load(), 0.0);
    p.tape.loop.store (true);
    p.tape.seekSec (0.7);
    p.tape.rtz();
    EXPECT_DOUBLE_EQ (p.tape.position.load(), 0.3);
}

TEST (TapeTransport, EmptyDeckIgnoresPlayAndSeekAndOnlyDecaysTheMeter)
{
    ZB::Tape t;
    std::vector<float> l (64, 0.0f), r (64, 0.0f);
    t.process (l.data(), r.data(), 64); // before prepare: nothing at all
    t.prepare (deckRate, 64);
    t.play();
    t.seekSec (1.0);
    EXPECT_FALSE (t.playing.load());
    EXPECT_EQ (t.position.load(), 0.0);
    // -1 means that no seek is waiting; a real target is never below 0 after clamping.
    EXPECT_EQ (t.pendingSeek.load(), -1.0);
    EXPECT_EQ (t.lengthSec(), 0.0);

    // Stored by hand because an empty deck has no sound to raise the meter. One call must take it
    // from 1.0 to 0.85 and leave the buffers as they were.
    t.meter.store (1.0f);
    t.process (l.data(), r.data(), 64);
    EXPECT_FLOAT_EQ (t.meter.load(), 0.85f);
    EXPECT_EQ (peakOf (l.data(), 64), 0.0f);
}

TEST (TapeTransport, BeforePrepareProcessAddsNothing)
{
    ZB::Tape t;
    // Without a host rate there is nothing to compare the song's rate with, so put() accepts it.
    // Even so, process() must neither play nor move the position.
    EXPECT_TRUE (t.put (toneSong (1.0, 440.0, 0.5f), {}));
    t.playing.store (true);
    std::vector<float> l (256, 0.0f), r (256, 0.0f);
    t.process (l.data(), r.data(), 256);
    EXPECT_EQ (peakOf (l.data(), 256), 0.0f);
    EXPECT_EQ (t.position.load(), 0.0);
}

TEST (TapeTransport, ABusySongLockCostsOneSilentPiece)
{
    Player p (indexSong (48000));
    std::vector<float> l (64, 0.0f), r (64, 0.0f);
    {
        // Held on the same thread that calls process(). A juce::SpinLock is not re-entrant, so
        // process() has to try the lock and give up; waiting for it would hang here for good.
        const juce::SpinLock::ScopedLockType held (p.tape.songLock);
        p.tape.process (l.data(), r.data(), 64);
    }
    EXPECT_EQ (peakOf (l.data(), 64), 0.0f);
    EXPECT_EQ (p.tape.position.load(), 0.0);
    EXPECT_EQ (renderLeft (p.tape, 4)[3], 3.0f); // nothing was skipped
}

TEST (TapePlayback, LevelScalesTheSongAndTheMeterFollowsAndDecays)
{
    Player p (toneSong (2.0, 1000.0, 0.5f));
    p.tape.level.store (0.8f);
    auto out = renderLeft (p.tape, 4800, 480);
    // The tone repeats every 48 samples, so each piece of 480 holds full peaks. At level 0.8 the
    // peak is 0.5 * 0.8 = 0.4, and the meter shows it times 1.4, or 0.56.
    EXPECT_NEAR (peakOf (out.data() + 480, 4320), 0.4f, 0.002f);
    EXPECT_NEAR (p.tape.meter.load(), 0.4f * 1.4f, 0.003f);

    p.tape.level.store (0.25f);
    out = renderLeft (p.tape, 4800, 480);
    EXPECT_NEAR (peakOf (out.data() + 480, 4320), 0.125f, 0.001f);
    EXPECT_NEAR (p.tape.meter.load(), 0.125f * 1.4f, 0.003f);

    // A loud song pins the meter at 1; stopped, it falls by 0.85 per piece.
    p.tape.level.store (2.0f);
    // 0.5 * 2.0 * 1.4 would be 1.4, so this reaches the upper limit. Three stopped pieces then
    // bring the meter down to about 0.614.
    renderLeft (p.tape, 480, 480);
    EXPECT_EQ (p.tape.meter.load(), 1.0f);
    p.tape.playing.store (false);
    renderLeft (p.tape, 480 * 3, 480);
    EXPECT_NEAR (p.tape.meter.load(), 0.85f * 0.85f * 0.85f, 1.0e-6f);
}

//==============================================================================
TEST (TapeDeck, PutNeedsTheHostRateAndNoRunningLoad)
{
    ZB::Tape t;
    t.prepare (deckRate, 512);

    // Picked so that put() has to correct them: A lies after B, the speed is below 0.5 and the cap
    // is above 1.
    ZB::Tape::Loop settings;
    settings.a = 0.6;
    settings.b = 0.2;
    settings.loop = true;
    settings.speed = 0.3f;
    settings.ramp = 0.04f;
    settings.cap = 1.2f;

    // Refused because the deck runs at 48000. A refused put() leaves the deck empty.
    EXPECT_FALSE (t.put (makeSong (480, 44100.0, [] (int, int)
                                   { return 0.0f; }),
                         settings));
    EXPECT_EQ (t.song, nullptr);

    t.notice = "old news";
    t.playing.store (true);
    EXPECT_TRUE (t.put (indexSong (48000), settings));
    EXPECT_FALSE (t.playing.load());
    EXPECT_EQ (t.notice, "");
    // The two points are stored in rising order, but the start position is taken from the entry's
    // own A of 0.6, which is now the end of the region.
    EXPECT_DOUBLE_EQ (t.a.load(), 0.2);
    EXPECT_DOUBLE_EQ (t.b.load(), 0.6);
    EXPECT_TRUE (t.loop.load());
    EXPECT_EQ (t.speed.load(), 0.5f);
    EXPECT_EQ (t.ramp.load(), 0.04f);
    EXPECT_EQ (t.cap.load(), 1.0f);
    EXPECT_DOUBLE_EQ (t.position.load(), 0.6); // the stored A, as it was
    EXPECT_EQ (t.passes.load(), 0);

    t.loading.store (true);
    // While a load runs, even taking the song off is refused, so the old song has to stay.
    EXPECT_FALSE (t.put (nullptr, {}));
    EXPECT_NE (t.song, nullptr);
    t.loading.store (false);

    // Taking the song off ignores the settings passed with it: the loop is on and A is 0.6 in
    // them, yet the deck goes back to no loop and A at 0.
    EXPECT_TRUE (t.put (nullptr, settings));
    EXPECT_EQ (t.song, nullptr);
    EXPECT_EQ (t.lengthSec(), 0.0);
    EXPECT_FALSE (t.loop.load());
    EXPECT_EQ (t.a.load(), 0.0);
}

TEST (TapeDeck, RecallOfTheSongOnTheDeckAppliesItsSettingsAtOnce)
{
    const auto file = juce::File ("/music/index.wav");
    Player p (indexSong (48000, file));
    ZB::Tape::Loop entry;
    // The entry has to name the same path as the song on the deck; that match lets recall() skip
    // the load.
    entry.file = file.getFullPathName();
    entry.a = 0.7;
    entry.b = 5.0; // past the end: clamped to the song
    entry.speed = 0.0f;
    entry.ramp = 0.1f;
    entry.cap = 0.75f;
    entry.loop = true;

    // The optional tells a callback that has run from one that has not. It is checked right after
    // recall() with no message loop pumped, so the callback must come before recall() returns.
    std::optional<juce::String> done;
    p.tape.recall (entry, [&] (const juce::String& m)
                   { done = m; });
    ASSERT_TRUE (done.has_value());
    EXPECT_EQ (*done, "");
    EXPECT_DOUBLE_EQ (p.tape.a.load(), 0.7);
    EXPECT_DOUBLE_EQ (p.tape.b.load(), 1.0);
    EXPECT_EQ (p.tape.speed.load(), 0.5f);
    EXPECT_EQ (p.tape.ramp.load(), 0.1f);
    EXPECT_EQ (p.tape.cap.load(), 0.75f);
    EXPECT_TRUE (p.tape.loop.load());
    EXPECT_DOUBLE_EQ (p.tape.position.load(), 0.7);
    EXPECT_TRUE (p.tape.playing.load()); // recall does not stop the transport
}

TEST (TapeDeck, RecallOfAnotherFileLoadsItThenAppliesTheSettings)
{
    TempDir temp;
    const auto file = temp.file ("other.wav");
    // One second of a constant value: only the file, the settings and the position matter here,
    // not the sound.
    ASSERT_TRUE (writeAudio (file, 48000.0, 2, 48000, [] (int, juce::int64, double)
                             { return 0.1f; }));

    Player p (indexSong (48000));
    ZB::Tape::Loop entry;
    entry.file = file.getFullPathName();
    entry.a = 0.25;
    entry.b = 0.5;
    entry.speed = 0.8f;
    entry.loop = true;

    std::optional<juce::String> done;
    p.tape.recall (entry, [&] (const juce::String& m)
                   { done = m; });
    // This file is not on the deck, so the callback comes later, and the message loop has to run
    // until it does. The limit keeps a lost callback from blocking the test.
    ASSERT_TRUE (pumpUntil ([&]
                            { return done.has_value(); },
                            10000));
    EXPECT_EQ (*done, "");
    EXPECT_EQ (p.tape.song->file, file);
    EXPECT_DOUBLE_EQ (p.tape.a.load(), 0.25);
    EXPECT_EQ (p.tape.speed.load(), 0.8f);
    EXPECT_TRUE (p.tape.loop.load());
    EXPECT_DOUBLE_EQ (p.tape.position.load(), 0.25);
}

TEST (TapeDeck, RecallThatCannotLoadKeepsTheDeckAsItWas)
{
    TempDir temp;
    Player p (indexSong (48000));
    // Values that differ from the entry's, so a recall that applied its settings before the load
    // had succeeded would show up below.
    p.tape.speed.store (0.9f);
    p.tape.a.store (0.1);

    // A bare name, a relative path and an absolute one must all fail alike, with a message that
    // gives the file name without its folder.
    for (const auto* path : { "song.wav", "../music/song.wav", "/nowhere/song.wav" })
    {
        SCOPED_TRACE (path);
        ZB::Tape::Loop entry;
        entry.file = path;
        entry.speed = 0.5f;
        entry.a = 0.4;
        std::optional<juce::String> done;
        p.tape.recall (entry, [&] (const juce::String& m)
                       { done = m; });
        ASSERT_TRUE (pumpUntil ([&]
                                { return done.has_value(); },
                                5000));
        EXPECT_EQ (*done, "Could not read song.wav.");
        EXPECT_EQ (p.tape.notice, "Could not read song.wav.");
        EXPECT_EQ (p.tape.speed.load(), 0.9f);
        EXPECT_DOUBLE_EQ (p.tape.a.load(), 0.1);
        EXPECT_EQ (p.tape.song->file, juce::File ("/music/index.wav"));
        // The flag has to be cleared after a failure too, since put() refuses songs while it is
        // set.
        EXPECT_FALSE (p.tape.loading.load());
    }
}

TEST (TapeDeck, RememberStoresTheSongWithItsSettingsOnTop)
{
    TempDir temp;
    // Points the list at a temporary file and resets the static path in the destructor, so it is
    // undone even when an ASSERT leaves the test early. It is declared after temp and so is
    // destroyed before it.
    struct ListHere
    {
        explicit ListHere (const juce::File& f) { ZB::Tape::recentFileForTests = f; }
        ~ListHere() { ZB::Tape::recentFileForTests = juce::File(); }
    } listHere (temp.file ("tape.json"));

    ZB::Tape empty;
    empty.remember();
    EXPECT_FALSE (temp.file ("tape.json").exists());

    Player p (indexSong (48000, juce::File ("/music/Riff Take.wav")));
    p.tape.a.store (0.125);
    p.tape.b.store (0.75);
    p.tape.speed.store (0.85f);
    p.tape.ramp.store (0.05f);
    p.tape.cap.store (0.95f);
    p.tape.loop.store (true);
    // Read just before remember(), so the entry's time can be held between two clock readings
    // instead of being compared with a fixed value.
    const auto before = juce::Time::currentTimeMillis();
    p.tape.remember();

    const auto list = p.tape.recent();
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].file, "/music/Riff Take.wav");
    EXPECT_EQ (list[0].name, "Riff Take");
    EXPECT_EQ (list[0].a, 0.125);
    EXPECT_EQ (list[0].b, 0.75);
    // The float settings are compared exactly, so storing and reading them back must not round
    // them.
    EXPECT_EQ (list[0].speed, 0.85f);
    EXPECT_EQ (list[0].ramp, 0.05f);
    EXPECT_EQ (list[0].cap, 0.95f);
    EXPECT_TRUE (list[0].loop);
    EXPECT_FALSE (list[0].take);
    EXPECT_GE (list[0].at, before);
    EXPECT_LE (list[0].at, juce::Time::currentTimeMillis());
}

TEST (TapeDeck, PrepareAtANewRateConvertsTheSongAndKeepsTheSecond)
{
    // The song's value is its own time in seconds, so the output tells where it plays.
    Player p (makeSong (48000, deckRate, [] (int, int i)
                        { return static_cast<float> (i / deckRate); }));
    p.tape.seekSec (0.25);
    renderLeft (p.tape, 4800);
    // 0.25 s plus 4800 samples at 48 kHz, which is 0.1 s.
    EXPECT_NEAR (p.tape.position.load(), 0.35, 1.0e-9);

    p.tape.prepare (96000.0, 256);
    ASSERT_EQ (p.tape.song->sampleRate, 96000.0);
    EXPECT_EQ (p.tape.song->audio.getNumSamples(), 96000);
    // The position is kept in seconds and handed over as a waiting seek, because sample numbers
    // change with the rate: 0.35 s was sample 16800 and is now 33600.
    EXPECT_DOUBLE_EQ (p.tape.pendingSeek.load(), 0.35);
    EXPECT_TRUE (p.tape.playing.load());

    // 9600 samples at the new rate are 0.1 s, so the output should run from 0.35 to 0.45. The
    // tolerance is three samples at the old rate.
    const auto out = renderLeft (p.tape, 9600, 256);
    EXPECT_NEAR (out[0], 0.35f, 3.0f / 48000.0f); // the converter runs two samples late
    EXPECT_NEAR (out[9599], 0.45f, 3.0f / 48000.0f);
    EXPECT_NEAR (p.tape.position.load(), 0.45, 1.0e-9);
}

TEST (TapeDeck, BuffersAndStretchersAreMadeOnlyOnceASongIsOnTheDeck)
{
    ZB::Tape t;
    // The result is false until prepare() has given a rate; the later checks show that prepare()
    // alone still builds nothing while the deck is empty.
    EXPECT_FALSE (t.prepareForSong()); // nothing to size before prepare
    t.prepare (deckRate, 512);
    EXPECT_FALSE (t.stretchL.isBuilt());
    EXPECT_FALSE (t.stretchR.isBuilt());
    EXPECT_TRUE (t.inL.empty());
    // The latency is known all the same, and is the one the built stretchers have.
    EXPECT_EQ (t.stretchLatency, ZB::TimeStretch::latencyFor (deckRate));

    EXPECT_TRUE (t.put (toneSong (1.0, 440.0, 0.5f), {}));
    EXPECT_TRUE (t.stretchL.isBuilt());
    EXPECT_TRUE (t.stretchR.isBuilt());
    // Compares the latency worked out ahead of building with the one the finished stretcher
    // reports; the position relies on the former, so they must not drift apart.
    EXPECT_EQ (t.stretchL.builtLatency(), t.stretchLatency);
    EXPECT_EQ (t.inL.size(), 2u * 65536u + 64u);

    // A new rate with the song on the deck builds them again for that rate.
    t.prepare (96000.0, 512);
    EXPECT_TRUE (t.stretchL.isBuilt());
    EXPECT_TRUE (t.stretchR.isBuilt());
    EXPECT_EQ (t.stretchL.builtLatency(), t.stretchLatency);
    EXPECT_EQ (t.stretchLatency, ZB::TimeStretch::latencyFor (96000.0));
}

TEST (TapeDeck, ALoadedSongPlaysSlowerAtOnce)
{
    TempDir temp;
    const auto file = temp.file ("tone.wav");
    ASSERT_TRUE (writeAudio (file, deckRate, 2, 48000, [] (int, juce::int64 i, double)
                             { return 0.5f * static_cast<float> (std::sin (2.0 * std::numbers::pi * 440.0 * static_cast<double> (i) / deckRate)); }));

    ZB::Tape t;
    t.prepare (deckRate, 512);
    std::optional<juce::String> done;
    t.load (file, [&] (const juce::String& m)
            { done = m; });
    ASSERT_TRUE (pumpUntil ([&]
                            { return done.has_value(); },
                            10000));
    ASSERT_EQ (*done, "");
    // Here the song arrives through load() and not through put(), so that path has to build the
    // stretchers as well.
    EXPECT_TRUE (t.stretchL.isBuilt());

    t.level.store (1.0f);
    t.speed.store (0.75f);
    t.play();
    const auto out = renderLeft (t, 24000, 512);
    const auto window = 480;
    // Skips the latency and one window more, where the stretcher may not have reached full level.
    // A window of 480 samples holds over four cycles of 440 Hz, so a steady tone shows its peak in
    // each, and a gap would fail.
    for (auto i = t.stretchLatency + window; i + window < 24000; i += window)
        ASSERT_GT (peakOf (out.data() + i, window), 0.25f) << "at " << i;
}

//==============================================================================
TEST (TapeRealtime, ProcessAllocatesNothingAtAnySpeedOrChange)
{
    Player p (toneSong (2.0, 440.0, 0.5f), 512);
    p.tape.loop.store (true);
    p.tape.a.store (0.2);
    p.tape.b.store (0.3);
    p.tape.ramp.store (0.02f);
    p.tape.cap.store (0.95f);
    // The buffers, the song and the player are all made before the counting scopes open, so that
    // only what process() does is counted.
    std::vector<float> l (512), r (512);

    TestAlloc::Scope news;
    MallocCounter::Scope mallocs;
    // Goes in and out of stretching, repeats a speed and moves between two stretched speeds, so
    // each kind of change happens while allocations are counted.
    const float speeds[] = { 1.0f, 0.75f, 0.75f, 1.0f, 0.5f, 0.9f, 1.0f, 0.75f };
    for (int round = 0; round < 8; ++round)
    {
        p.tape.speed.store (speeds[round]);
        if (round == 5)
            p.tape.pendingSeek.store (0.1); // a seek resets the stretchers
        // The lengths run from 1 to 512 and never reach 0 or exceed the prepared block: block 1
        // gives 38, and block 14 gives 1 + 518 % 512 = 7.
        for (int block = 0; block < 40; ++block)
            p.tape.process (l.data(), r.data(), 1 + (block * 37) % 512);
    }
    EXPECT_EQ (news.count(), 0);
    EXPECT_EQ (mallocs.allocations(), 0);
    EXPECT_EQ (mallocs.frees(), 0);
    // Makes sure the loop wrapped while counting, so the wrap and the trainer step are covered
    // too.
    EXPECT_GT (p.tape.passes.load(), 0);
}

TEST (TapeRealtime, ReturningToAStretchedSpeedNeverReplaysOldAudio)
{
    // A second of tone, then a second of silence.
    auto song = makeSong (static_cast<int> (2 * deckRate), deckRate, [] (int, int i)
                          { return i < 48000 ? 0.5f * static_cast<float> (std::sin (2.0 * std::numbers::pi * 440.0 * i / deckRate)) : 0.0f; });
    Player p (song);

    p.tape.speed.store (0.75f);
    const auto stretched = renderLeft (p.tape, 24000);
    // Proves that the stretchers really held tone before the switch; without that the silence
    // check at the end would pass for nothing.
    ASSERT_GT (peakOf (stretched.data() + 12000, 12000), 0.3f);

    // Straight through to the silent half, then slow again: only silence may follow.
    p.tape.speed.store (1.0f);
    renderLeft (p.tape, 48000);
    ASSERT_GT (p.tape.position.load(), 1.2);
    p.tape.speed.store (0.75f);
    // 14400 samples at 0.75 read at most 10800 samples of song, or 0.225 s, which stays inside the
    // silent second. Any tone here can only come from audio left in the stretchers.
    const auto after = renderLeft (p.tape, 14400);
    EXPECT_LT (peakOf (after.data(), static_cast<int> (after.size())), 1.0e-3f);
}

TEST (TapeRealtime, PlayingAgainAfterTheEndNeverReplaysTheEnd)
{
    // Half a second of silence, then half a second of tone to the end.
    auto song = makeSong (48000, deckRate, [] (int, int i)
                          { return i >= 24000 ? 0.5f * static_cast<float> (std::sin (2.0 * std::numbers::pi * 440.0 * i / deckRate)) : 0.0f; });
    Player p (song);
    p.tape.speed.store (0.75f);
    // One second of song at 0.75 takes about 1.33 s plus the latency, so two seconds reach the end
    // and stop the deck with tone still recent in the stretchers.
    renderLeft (p.tape, static_cast<int> (2 * deckRate));
    ASSERT_FALSE (p.tape.playing.load());

    p.tape.play();
    // Reads at most 10800 samples from the start, well short of the tone at 24000, so anything
    // heard would be left over from the end.
    const auto after = renderLeft (p.tape, 14400);
    EXPECT_LT (peakOf (after.data(), static_cast<int> (after.size())), 1.0e-3f);
}

//==============================================================================
namespace
{
/** Runs a processor with silent input while the tape plays; the left output. */
std::vector<float> playThroughProcessor (ZbProcessor& processor, double seconds)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Cut to whole blocks: 5 s gives 468 blocks, slightly less than asked, so callers should leave
    // some spare time.
    const auto blocks = static_cast<int> (seconds * 48000.0 / 512.0);
    for (int b = 0; b < blocks; ++b)
    {
        // processBlock() works in place, so without this the last block's output would go back in
        // as input.
        buffer.clear();
        processor.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
    }
    return out;
}
} // namespace

TEST (TapeInProcessor, SongPlaysAlongAtFullAndThreeQuarterSpeedWithItsPitch)
{
    TestHome home;
    TempDir temp;
    // Half a second of silence, three seconds of A440, a second of silence; at 44.1 kHz so
    // the load converts it to the host's rate.
    const auto file = temp.file ("practice.wav");
    // 44100 * 9 / 2 frames are 4.5 s, the sum of the three parts.
    ASSERT_TRUE (writeAudio (file, 44100.0, 2, 44100 * 9 / 2, [] (int, juce::int64 i, double r)
                             {
        const auto t = static_cast<double> (i) / r;
        return t >= 0.5 && t < 3.5 ? 0.5f * static_cast<float> (std::sin (2.0 * std::numbers::pi * 440.0 * t)) : 0.0f; }));

    ZbProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    auto& tape = processor.core.tape;
    ASSERT_EQ (loadAndWait (tape, file), juce::String());
    ASSERT_EQ (tape.song->sampleRate, 48000.0);

    for (const auto s : { 1.0f, 0.75f })
    {
        SCOPED_TRACE (s);
        tape.speed.store (s);
        // Each round has to start from the top of the song, since the length of the tone and the
        // stop at the end are both measured.
        tape.rtz();
        tape.play();
        // 4.5 / s is the song's length at this speed; the extra half second makes room for the
        // stretcher's latency and the cut to whole blocks.
        const auto out = playThroughProcessor (processor, 4.5 / s + 0.5);
        EXPECT_FALSE (tape.playing.load()); // the song ran out and the deck stopped

        const auto [first, last] = activeSpan (out, 0.1f);
        ASSERT_GE (first, 0);
        const auto seconds = (last - first) / 48000.0;
        // At 0.75 the three seconds of tone should last 4 s, give or take 2 percent, or 0.08 s.
        EXPECT_NEAR (seconds, 3.0 / s, 0.02 * 3.0 / s);

        // Starts a one-second window centred on the tone, which lasts about three seconds or more,
        // so the window stays clear of both edges.
        const auto middle = (first + last) / 2 - 24000;
        const auto hz = peakFrequency (out.data() + middle, 48000, 48000.0, 400.0, 480.0);
        // If the pitch followed the speed, 0.75 would give 330 Hz, below the searched range. 3
        // cents at 440 Hz is about 0.76 Hz.
        EXPECT_LT (std::abs (cents (hz, 440.0)), 3.0) << hz << " Hz";
        // The test stores no level, so the expected peak of 0.4 rests on the gain that the
        // processor and its tape start with.
        EXPECT_NEAR (peakOf (out.data() + middle, 48000), 0.5f * 0.8f, 0.05f);
    }
}
} // namespace TOV_UNITY_ID
