/*
 * Feeds generated tones to a tape recorder in callback-sized blocks and reads the finished WAV
 * files back to compare them sample by sample. A take runs through start(), a series of capture()
 * calls and stop(), after which a finishing job completes it, so the tests pump messages until
 * onTake runs before they look at the files. They share helpers that make, feed and read tracks,
 * and a fixture that owns the home folder the recordings go to. The last test records through the
 * whole processor instead of calling capture() itself.
 */
#include "audio/TestHome.h"
#include "support/AllocCounter.h"
#include "support/HostileFiles.h"
#include "support/MessagePump.h"

#include "audio/ZbProcessor.h"
#include "practice/TapeRecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>
#include <vector>

namespace TOV_UNITY_ID
{

namespace
{
    /** Five tracks of generated audio as the callback would hand them over. */
    struct Tracks
    {
        // All five have the same length: size() reads guitarL alone, and feed() uses one offset
        // for all of them.
        std::vector<float> guitarL, guitarR, songL, songR, di;

        int size() const { return static_cast<int> (guitarL.size()); }

        /** Distinct tones per track; seed shifts them so two recorders get different audio. */
        static Tracks make (double rate, double seconds, float seed, bool withSong = true)
        {
            // The length is cut down to whole samples: 1.25 s at 48 kHz gives 60000.
            const auto n = static_cast<size_t> (seconds * rate);
            // The song tracks start as silence and stay so without a song, so feed() can pass
            // valid song pointers either way.
            Tracks t { std::vector<float> (n), std::vector<float> (n), std::vector<float> (n, 0.0f), std::vector<float> (n, 0.0f), std::vector<float> (n) };
            for (size_t i = 0; i < n; ++i)
            {
                const auto x = static_cast<double> (i) / rate;
                // Each track has its own frequency and level, so a swapped channel or track fails
                // the exact comparisons. The peaks add up to less than 1: 0.5 + 0.3 on the left.
                t.guitarL[i] = static_cast<float> (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + seed) * x));
                t.guitarR[i] = static_cast<float> (0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * (330.0 + seed) * x));
                if (withSong)
                {
                    t.songL[i] = static_cast<float> (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 97.0 * x));
                    t.songR[i] = static_cast<float> (-0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 131.0 * x));
                }
                t.di[i] = static_cast<float> (0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * (110.0 + seed) * x));
            }
            return t;
        }

        /** Feeds samples [from, to) in sub-blocks of block samples. */
        void feed (ZB::TapeRecorder& r, int from, int to, int block = 512) const
        {
            // The last sub-block is shorter when the range does not divide evenly: 28800 samples
            // in blocks of 512 make 56 full blocks and one of 128.
            for (int pos = from; pos < to; pos += block)
            {
                const auto n = std::min (block, to - pos);
                const auto i = static_cast<size_t> (pos);
                r.capture (guitarL.data() + i, guitarR.data() + i, songL.data() + i, songR.data() + i, di.data() + i, n);
            }
        }
    };

    // A decoded file with its format. An unreadable file leaves these defaults, so it shows up as
    // a rate of 0 and a buffer without channels.
    struct Wav
    {
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        unsigned int bits = 0;
        bool isFloat = false;
    };

    // Reads the whole file into memory at its own rate and channel count. The recorder's files
    // hold 32-bit floats, so nothing is rounded on the way and tests may compare with ==.
    Wav readWav (const juce::File& f)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> r (formats.createReaderFor (f));
        Wav w;
        if (r == nullptr)
            return w;
        w.rate = r->sampleRate;
        w.bits = r->bitsPerSample;
        w.isFloat = r->usesFloatingPointData;
        w.audio.setSize (static_cast<int> (r->numChannels), static_cast<int> (r->lengthInSamples));
        r->read (&w.audio, 0, static_cast<int> (r->lengthInSamples), 0, true, true);
        return w;
    }

    // Copies the channel out, so the result stays valid when the Wav was a temporary, as in
    // channel (readWav (f), 0). The channel must exist.
    std::vector<float> channel (const Wav& w, int ch)
    {
        return { w.audio.getReadPointer (ch), w.audio.getReadPointer (ch) + w.audio.getNumSamples() };
    }

    // Samples [from, to), both inside x.
    std::vector<float> slice (const std::vector<float>& x, int from, int to)
    {
        return { x.begin() + from, x.begin() + to };
    }

    // Lists the files of the temporary folder itself, without going into subfolders and without
    // listing folders. A test that expects an empty list therefore says that no track file was
    // left behind.
    juce::Array<juce::File> tempFiles()
    {
        return ZB::TapeRecorder::folder().getChildFile (".takes").findChildFiles (juce::File::findFiles, false, "*");
    }

    /** Records tracks [0, samples) as one take and waits for it to be finished. */
    void recordTake (ZB::TapeRecorder& r, const Tracks& t, bool withSong, int samples)
    {
        // start() answers with an empty string on success and with a message otherwise. A failed
        // ASSERT leaves this helper only; the calling test goes on. Callers still have to pump
        // messages until onTake before they read the files.
        ASSERT_EQ (r.start (withSong), juce::String());
        t.feed (r, 0, samples);
        ASSERT_TRUE (r.stop());
    }

    // The start of a take's file names. The time goes down to the minute only, so a test that
    // crosses a minute has to accept the name for either side of it.
    juce::String baseNameAt (juce::int64 ms, int take)
    {
        return "Tovmark " + juce::Time (ms).formatted ("%Y-%m-%d %H-%M") + " take " + juce::String (take);
    }
}

namespace
{
class TapeRecorderTest : public ::testing::Test
{
protected:
    // A new fixture is made for each test, and it outlives the locals of the test body, so a
    // recorder's destructor still finds its home folder.
    TestHome home;
};
} // namespace

//==============================================================================
TEST_F (TapeRecorderTest, KeptTakeBecomesNamedFloatWavFilesWithTheCapturedAudio)
{
    ZB::TapeRecorder r;
    EXPECT_EQ (r.writerThread.getThreadName(), "Tovmark tape writer");
    EXPECT_TRUE (r.writerThread.isThreadRunning());
    EXPECT_EQ (ZB::TapeRecorder::folder(), home.home().getChildFile ("Documents/Tovmark/Recordings"));

    // Counted rather than flagged, so the wait below ends only on a count of exactly one.
    int calls = 0;
    r.onTake = [&] { ++calls; };
    r.setSampleRate (44100.0);
    const auto t = Tracks::make (44100.0, 1.0, 0.0f);

    // Both times are taken around the recording and before any message is pumped. finishedAt must
    // lie between them, which ties it to stop() and not to the delivery of the finished take. They
    // also give the two minutes the file name may carry.
    const auto before = juce::Time::currentTimeMillis();
    recordTake (r, t, true, t.size());
    const auto after = juce::Time::currentTimeMillis();

    // The state between stop() and onTake: the take exists already but is not ok yet. No message
    // has been pumped, so the completion cannot have been delivered, however quickly the job ran.
    ASSERT_NE (r.lastTake, nullptr);
    EXPECT_TRUE (r.finishing.load());
    EXPECT_FALSE (r.active.load());
    EXPECT_FALSE (r.lastTake->ok);
    ASSERT_NE (r.job, nullptr);
    EXPECT_EQ (r.job->getThreadName(), "Tovmark take");

    ASSERT_TRUE (tov::test::pumpUntil ([&] { return calls == 1; }));
    const auto& take = *r.lastTake;
    EXPECT_FALSE (r.finishing.load());
    EXPECT_TRUE (take.ok);
    EXPECT_EQ (take.error, juce::String());
    EXPECT_EQ (take.number, 1);
    EXPECT_DOUBLE_EQ (take.seconds, 1.0);
    EXPECT_TRUE (take.withSong);
    EXPECT_GE (take.finishedAt, before);
    EXPECT_LE (take.finishedAt, after);

    const auto folder = ZB::TapeRecorder::folder();
    // The base comes from the guitar's name, and the other two files must share it: the mix lies
    // next to the guitar, the DI in its own subfolder.
    const auto base = take.guitar.getFileName().upToFirstOccurrenceOf (" - guitar.wav", false, false);
    EXPECT_TRUE (base == baseNameAt (before, 1) || base == baseNameAt (after, 1)) << base;
    EXPECT_EQ (take.guitar, folder.getChildFile (base + " - guitar.wav"));
    EXPECT_EQ (take.mix, folder.getChildFile (base + " - guitar and song.wav"));
    EXPECT_EQ (take.di, folder.getChildFile ("Clean DI/" + base + " - DI.wav"));

    const auto guitar = readWav (take.guitar);
    EXPECT_EQ (guitar.rate, 44100.0);
    // Floats of 32 bits keep the captured values exactly, which the comparisons with == below rely
    // on.
    EXPECT_EQ (guitar.bits, 32u);
    EXPECT_TRUE (guitar.isFloat);
    ASSERT_EQ (guitar.audio.getNumChannels(), 2);
    EXPECT_EQ (channel (guitar, 0), t.guitarL);
    EXPECT_EQ (channel (guitar, 1), t.guitarR);

    const auto di = readWav (take.di);
    ASSERT_EQ (di.audio.getNumChannels(), 1);
    EXPECT_TRUE (di.isFloat);
    EXPECT_EQ (channel (di, 0), t.di);

    // The mix is guitar plus song, unscaled, sample for sample.
    const auto mix = readWav (take.mix);
    ASSERT_EQ (mix.audio.getNumChannels(), 2);
    ASSERT_EQ (mix.audio.getNumSamples(), t.size());
    for (int i = 0; i < t.size(); ++i)
    {
        const auto k = static_cast<size_t> (i);
        ASSERT_EQ (mix.audio.getSample (0, i), t.guitarL[k] + t.songL[k]) << i;
        ASSERT_EQ (mix.audio.getSample (1, i), t.guitarR[k] + t.songR[k]) << i;
    }

    EXPECT_TRUE (tempFiles().isEmpty());
}

TEST_F (TapeRecorderTest, WithoutASongThereIsNoMix)
{
    ZB::TapeRecorder r;
    bool done = false;
    r.onTake = [&] { done = true; };
    // No song is announced and the song tracks hold only zeros, so nothing may turn the mix on.
    const auto t = Tracks::make (48000.0, 0.6, 0.0f, false);
    recordTake (r, t, false, t.size());
    ASSERT_TRUE (tov::test::pumpUntil ([&] { return done; }));

    EXPECT_TRUE (r.lastTake->ok);
    EXPECT_FALSE (r.lastTake->withSong);
    EXPECT_TRUE (r.lastTake->guitar.existsAsFile());
    EXPECT_TRUE (r.lastTake->di.existsAsFile());
    EXPECT_FALSE (r.lastTake->mix.exists());
    EXPECT_TRUE (tempFiles().isEmpty());
}

TEST_F (TapeRecorderTest, ASongThatStartsDuringTheTakeGetsMixedIn)
{
    ZB::TapeRecorder r;
    bool done = false;
    r.onTake = [&] { done = true; };
    auto t = Tracks::make (48000.0, 1.0, 0.0f);
    // 30000 is no multiple of 512: the song begins inside the block from 29696 to 30208, so that
    // block is part silence and part song.
    std::fill (t.songL.begin(), t.songL.begin() + 30000, 0.0f); // the song starts 30000 samples in
    std::fill (t.songR.begin(), t.songR.begin() + 30000, 0.0f);

    // start() is told there is no song, yet withSong must end up true because song audio arrived
    // during the take.
    recordTake (r, t, false, t.size());
    ASSERT_TRUE (tov::test::pumpUntil ([&] { return done; }));

    EXPECT_TRUE (r.lastTake->withSong);
    const auto mix = readWav (r.lastTake->mix);
    ASSERT_EQ (mix.audio.getNumSamples(), t.size());
    EXPECT_EQ (slice (channel (mix, 0), 0, 30000), slice (t.guitarL, 0, 30000)); // silent song: the guitar alone
    // A sample after the song's entry shows that the song kept its place in time. A track that
    // began only with the first sound would be mixed in 30000 samples early.
    EXPECT_EQ (mix.audio.getSample (1, 40000), t.guitarR[40000] + t.songR[40000]);
}

// The mix reads the song track back from the temporary folder. Something put in its place
// during the take fails the take at once, never waits on a pipe or reads a device without end.
TEST_F (TapeRecorderTest, ASongTrackReplacedDuringTheTakeFailsTheTakeAtOnce)
{
    // One way of replacing the song track. An empty make leaves the recorded track alone, as the
    // control case that must succeed.
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
    };
    std::vector<Case> cases = {
        { "the recorded track", nullptr },
        { "a folder", [] (const juce::File& f)
          { return f.createDirectory().wasOk(); } },
    };
    for (const auto& kind : tov::test::hostileKinds())
        cases.push_back ({ kind.name, kind.make });

    const auto t = Tracks::make (48000.0, 0.6, 0.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ZB::TapeRecorder r;
        bool done = false;
        r.onTake = [&] { done = true; };
        ASSERT_EQ (r.start (true), juce::String());
        t.feed (r, 0, t.size());

        // The recorder picks the track's full name, so it is found by its ending. Only one
        // recorder is running, and an empty juce::File means no match.
        juce::File songTrack;
        for (const auto& f : tempFiles())
            if (f.getFileName().endsWith ("-song.wav"))
                songTrack = f;
        ASSERT_NE (songTrack, juce::File());
        // Declared after the recorder and so destroyed before it: a job still waiting on a pipe is
        // let go before the recorder's destructor runs.
        const tov::test::PipeRelease release { { songTrack } };
        if (c.make != nullptr)
        {
            // The swap has to come before stop(), which starts the job that makes the mix.
            // Removing the name does not disturb a handle already open on the track, while whoever
            // opens the path afterwards gets the substitute.
            ASSERT_TRUE (songTrack.deleteFile());
            ASSERT_TRUE (c.make (songTrack));
        }

        ASSERT_TRUE (r.stop());
        ASSERT_TRUE (tov::test::pumpUntil ([&] { return done; }, 5000)) << "the take never finished";
        ASSERT_NE (r.lastTake, nullptr);
        if (c.make == nullptr)
        {
            EXPECT_TRUE (r.lastTake->ok);
            EXPECT_TRUE (r.lastTake->mix.existsAsFile());
        }
        else
        {
            EXPECT_FALSE (r.lastTake->ok);
            EXPECT_EQ (r.lastTake->error, "could not read the take");
            EXPECT_TRUE (r.lastTake->guitar.existsAsFile()) << "the playing is kept without its mix";
            EXPECT_TRUE (r.lastTake->di.existsAsFile());
        }
    }
}

TEST_F (TapeRecorderTest, ShortTakeIsDiscardedAndItsNumberReused)
{
    ZB::TapeRecorder r;
    const auto t = Tracks::make (48000.0, 1.0, 0.0f);

    // start() creates the track files at once, before any audio arrives, which is why the count
    // below is already three plus the added file.
    ASSERT_EQ (r.start (false), juce::String());
    const auto takes = ZB::TapeRecorder::folder().getChildFile (".takes");
    const auto other = takes.getChildFile ("notes.txt");
    ASSERT_TRUE (other.replaceWithText ("mine"));
    EXPECT_EQ (tempFiles().size(), 4); // three tracks and the stranger

    // 19200 samples, 0.4 s, are too few to keep. Another test here keeps 0.5 s, so the limit lies
    // above 0.4 s and no higher than 0.5 s.
    t.feed (r, 0, static_cast<int> (0.4 * 48000));
    EXPECT_FALSE (r.stop());
    EXPECT_EQ (r.lastTake, nullptr);
    EXPECT_FALSE (r.finishing.load());
    EXPECT_EQ (tempFiles(), juce::Array<juce::File> { other }); // only take files are cleaned
    EXPECT_FALSE (r.stop());                                     // nothing runs any more

    bool done = false;
    r.onTake = [&] { done = true; };
    recordTake (r, t, false, t.size());
    ASSERT_TRUE (tov::test::pumpUntil ([&] { return done; }));
    // The discarded take used up no number, so the first one that is kept is take 1.
    EXPECT_EQ (r.lastTake->number, 1);
    EXPECT_TRUE (r.lastTake->guitar.getFileName().contains (" take 1 - guitar"));
}

TEST_F (TapeRecorderTest, CaptureSkipsSubBlocksWhileTheWriterLockIsHeld)
{
    ZB::TapeRecorder r;
    bool done = false;
    r.onTake = [&] { done = true; };
    const auto t = Tracks::make (48000.0, 1.25, 0.0f);
    ASSERT_EQ (r.start (false), juce::String());
    // Each feed() call starts a new sub-block at its own first sample, so the gap made below
    // begins and ends exactly at samples 24000 and 36000.
    t.feed (r, 0, 24000);

    // The first promise tells the test that the other thread has the lock; the second tells that
    // thread to let it go. Without the first, audio could be fed before the lock is held.
    std::promise<void> holding, release;
    std::thread other ([&] {
        const juce::SpinLock::ScopedLockType lock (r.writerLock);
        holding.set_value();
        release.get_future().wait();
    });
    holding.get_future().wait();
    // Feeding runs on a thread of its own, so a capture() that waited for the lock would show up
    // as a timeout and not hang the test.
    auto audio = std::async (std::launch::async, [&] { t.feed (r, 24000, 36000); });
    const bool returned = audio.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
    // The lock is released and the thread joined before the result is asserted. An ASSERT that
    // returned earlier would destroy a joinable std::thread, which ends the program.
    release.set_value();
    other.join();
    ASSERT_TRUE (returned);

    t.feed (r, 36000, 60000);
    ASSERT_TRUE (r.stop());
    ASSERT_TRUE (tov::test::pumpUntil ([&] { return done; }));

    // The locked quarter second is missing from the track and from the length.
    EXPECT_DOUBLE_EQ (r.lastTake->seconds, 1.0);
    // What remains is 24000 samples from before the lock and 24000 from after it, joined without a
    // gap: 48000 samples, one second.
    auto expected = slice (t.guitarL, 0, 24000);
    const auto later = slice (t.guitarL, 36000, 60000);
    expected.insert (expected.end(), later.begin(), later.end());
    EXPECT_EQ (channel (readWav (r.lastTake->guitar), 0), expected);
}

TEST_F (TapeRecorderTest, TwoRecordersAtOnceNeverShareOrReplaceFiles)
{
    ZB::TapeRecorder a, b;
    int finished = 0;
    a.onTake = [&] { ++finished; };
    b.onTake = [&] { ++finished; };
    const auto ta = Tracks::make (48000.0, 0.75, 0.0f);
    // The seed moves b's guitar from 220 to 270 Hz on the left, so audio that landed in the other
    // recorder's file would not match.
    const auto tb = Tracks::make (48000.0, 0.75, 50.0f);

    ASSERT_EQ (a.start (true), juce::String());
    ASSERT_EQ (b.start (true), juce::String());
    // Three tracks for each of the two takes.
    EXPECT_EQ (tempFiles().size(), 6);

    // A third recorder cleaning up, or going away, leaves running takes alone.
    {
        ZB::TapeRecorder c;
        c.cleanTemp();
    }
    EXPECT_EQ (tempFiles().size(), 6);

    // The recorders take turns every 480 samples, 75 times, so both takes grow side by side as
    // they would with two plugins open.
    for (int pos = 0; pos < ta.size(); pos += 480)
    {
        ta.feed (a, pos, std::min (pos + 480, ta.size()));
        tb.feed (b, pos, std::min (pos + 480, tb.size()));
    }
    ASSERT_TRUE (a.stop());
    ASSERT_TRUE (b.stop());
    ASSERT_TRUE (tov::test::pumpUntil ([&] { return finished == 2; }));

    ASSERT_TRUE (a.lastTake->ok);
    ASSERT_TRUE (b.lastTake->ok);
    // Both recorders are on their first take and usually stop within the same minute, so they can
    // want the same names and must still end up with different files.
    EXPECT_NE (a.lastTake->guitar, b.lastTake->guitar);
    EXPECT_NE (a.lastTake->mix, b.lastTake->mix);
    EXPECT_NE (a.lastTake->di, b.lastTake->di);
    EXPECT_EQ (channel (readWav (a.lastTake->guitar), 0), ta.guitarL);
    EXPECT_EQ (channel (readWav (b.lastTake->guitar), 0), tb.guitarL);
    EXPECT_EQ (channel (readWav (a.lastTake->di), 0), ta.di);
    EXPECT_EQ (channel (readWav (b.lastTake->di), 0), tb.di);
    EXPECT_EQ (readWav (b.lastTake->mix).audio.getSample (0, 1000), tb.guitarL[1000] + tb.songL[1000]);
    EXPECT_TRUE (tempFiles().isEmpty());
}

TEST_F (TapeRecorderTest, ExistingFinalNamesGetANumberAndStayUntouched)
{
    // Files already named like this take, for this minute and the next.
    const auto folder = ZB::TapeRecorder::folder();
    ASSERT_TRUE (folder.getChildFile ("Clean DI").createDirectory().wasOk());
    juce::Array<juce::File> existing;
    const auto now = juce::Time::currentTimeMillis();
    // The take may end in the minute after the one read here, so the names of both minutes are
    // occupied.
    for (const auto ms : { now, now + 60000 })
    {
        const auto base = baseNameAt (ms, 1);
        for (const auto& f : { folder.getChildFile (base + " - guitar.wav"), folder.getChildFile (base + " - guitar2.wav"),
                               folder.getChildFile (base + " - guitar and song.wav"), folder.getChildFile ("Clean DI/" + base + " - DI.wav") })
        {
            ASSERT_TRUE (f.replaceWithText ("keep"));
            existing.add (f);
        }
    }

    ZB::TapeRecorder r;
    bool done = false;
    r.onTake = [&] { done = true; };
    const auto t = Tracks::make (48000.0, 0.6, 0.0f);
    recordTake (r, t, true, t.size());
    ASSERT_TRUE (tov::test::pumpUntil ([&] { return done; }));

    ASSERT_TRUE (r.lastTake->ok);
    // Each file counts up for itself to the first free name: " - guitar" and " - guitar2" exist,
    // so the guitar gets 3, while the mix and the DI have one rival each and get 2.
    EXPECT_TRUE (r.lastTake->guitar.getFileName().endsWith (" take 1 - guitar3.wav")) << r.lastTake->guitar.getFileName();
    EXPECT_TRUE (r.lastTake->mix.getFileName().endsWith (" take 1 - guitar and song2.wav")) << r.lastTake->mix.getFileName();
    EXPECT_TRUE (r.lastTake->di.getFileName().endsWith (" take 1 - DI2.wav")) << r.lastTake->di.getFileName();
    for (const auto& f : existing)
        EXPECT_EQ (f.loadFileAsString(), "keep") << f.getFileName();
    EXPECT_EQ (channel (readWav (r.lastTake->guitar), 0), t.guitarL);
}

TEST_F (TapeRecorderTest, DestroyingDuringATakeKeepsItAndReportsNothing)
{
    // Declared outside the recorder's scope, so a late callback would still have a valid variable
    // to write to and be noticed.
    bool called = false;
    const auto t = Tracks::make (48000.0, 0.6, 0.0f);
    {
        ZB::TapeRecorder r;
        r.onTake = [&] { called = true; };
        ASSERT_EQ (r.start (false), juce::String());
        t.feed (r, 0, t.size());
    }

    // Nothing calls stop() and no message has been pumped, so the destructor itself must have
    // ended the take and waited for its files.
    const auto kept = ZB::TapeRecorder::folder().findChildFiles (juce::File::findFiles, false, "* - guitar.wav");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (channel (readWav (kept[0]), 1), t.guitarR);
    EXPECT_EQ (ZB::TapeRecorder::folder().getChildFile ("Clean DI").findChildFiles (juce::File::findFiles, false, "*.wav").size(), 1);
    EXPECT_TRUE (tempFiles().isEmpty());

    // The completion posted by the finishing job finds the recorder gone.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_FALSE (called);
}

TEST_F (TapeRecorderTest, StartFailsWithTheFolderInItsMessage)
{
    const auto folder = ZB::TapeRecorder::folder();
    ASSERT_TRUE (folder.getParentDirectory().createDirectory().wasOk());
    // A plain file where the recordings folder belongs keeps the folder from being created,
    // whatever the user's rights are.
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    ZB::TapeRecorder r;
    EXPECT_EQ (r.start (false), "cannot write to " + folder.getFullPathName());
    EXPECT_FALSE (r.active.load());
    EXPECT_FALSE (r.stop());

    // Once the obstacle is gone the same recorder works again, and the failed start used up no
    // take number.
    ASSERT_TRUE (folder.deleteFile());
    bool done = false;
    r.onTake = [&] { done = true; };
    const auto t = Tracks::make (48000.0, 0.5, 0.0f);
    recordTake (r, t, false, t.size());
    ASSERT_TRUE (tov::test::pumpUntil ([&] { return done; }));
    EXPECT_EQ (r.lastTake->number, 1);
}

TEST_F (TapeRecorderTest, CaptureAllocatesNothingAndIgnoresAnIdleRecorder)
{
    ZB::TapeRecorder r;
    // The tracks are made before counting starts. start() and stop() stay outside the counted
    // scopes too, as only capture() runs in the audio callback.
    const auto t = Tracks::make (48000.0, 0.2, 0.0f);
    {
        TestAlloc::Scope scope;
        t.feed (r, 0, t.size()); // idle: nothing happens
        EXPECT_EQ (scope.count(), 0);
    }
    EXPECT_TRUE (tempFiles().isEmpty());

    ASSERT_EQ (r.start (true), juce::String());
    {
        TestAlloc::Scope scope;
        // Small sub-blocks mean many calls: 9600 samples in blocks of 64 are 150 captures without
        // a single allocation.
        t.feed (r, 0, t.size(), 64);
        EXPECT_EQ (scope.count(), 0);
    }
    EXPECT_FALSE (r.stop()); // 0.2 s is too short to keep
}

// Through the audio callback: the take holds the guitar, never the metronome's clicks.
TEST_F (TapeRecorderTest, ClicksStayOutOfTakes)
{
    ZbProcessor p;
    p.prepareToPlay (48000.0, 512);
    // Bypass and silent input leave the metronome as the only source of sound, so whatever is not
    // zero in the take would have to be a click.
    for (auto& m : p.mirrors)
        if (m.param->getParameterID() == "bypass")
            m.param->setValueNotifyingHost (1.0f);
    p.core.metronome.hostSync = false;
    p.core.metronome.toggle();

    bool done = false;
    p.core.recorder.onTake = [&] { done = true; };
    ASSERT_EQ (p.core.recorder.start (false), juce::String());

    float loudest = 0.0f;
    juce::MidiBuffer midi;
    for (int i = 0; i < 100; ++i)
    {
        // A new AudioBuffer holds undefined samples, so it is cleared before it serves as silent
        // input. 100 rounds of 480 samples make 48000, one second.
        juce::AudioBuffer<float> buffer (2, 480);
        buffer.clear();
        p.processBlock (buffer, midi);
        loudest = std::max (loudest, buffer.getMagnitude (0, 0, 480));
    }
    ASSERT_TRUE (p.core.recorder.stop());
    ASSERT_TRUE (tov::test::pumpUntil ([&] { return done; }));

    // Shows that the metronome really sounded. Without this, the silent take below would prove
    // nothing.
    EXPECT_GT (loudest, 0.3f); // the clicks were heard
    const auto take = readWav (p.core.recorder.lastTake->guitar);
    EXPECT_EQ (take.audio.getNumSamples(), 48000);
    EXPECT_EQ (take.audio.getMagnitude (0, take.audio.getNumSamples()), 0.0f);
}
} // namespace TOV_UNITY_ID
