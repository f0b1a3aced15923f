#include "practice/SystemAudioFormat.h"

#include "TapeTestUtil.h"
#include "common/AppPaths.h"
#include "practice/LazyFfmpeg.h"
#include "tests/support/HostileMedia.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

namespace TOV_UNITY_ID
{

using namespace TapeTest;
namespace hostile = tov::test::hostile;

namespace
{
/** A song the build encoded with ffmpeg: 0.8 s of 1 kHz at 0.5 on the left (or the one
    channel) and 250 Hz at 0.25 on the right. */
juce::File testSong (const char* name)
{
    return juce::File (TOV_TEST_SONGS_DIR).getChildFile (name);
}

juce::MemoryBlock bytesOf (const char* name)
{
    juce::MemoryBlock bytes;
    testSong (name).loadFileAsData (bytes);
    return bytes;
}

struct Deck
{
    explicit Deck (double rate = 48000.0) { tape.prepare (rate, 512); }
    ZB::Tape tape;
};

struct SongCase
{
    const char* name;
    int channels;
    int lengthTolerance; // frames at 48 kHz: what the codec adds or holds back at the ends
};

class SystemSongs : public ::testing::TestWithParam<SongCase>
{
};
} // namespace

TEST_P (SystemSongs, LoadWithTheirLengthAndLevel)
{
    const auto c = GetParam();
    const auto file = testSong (c.name);
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();

    Deck deck;
    const auto message = loadAndWait (deck.tape, file);
    ASSERT_TRUE (message.has_value());
    ASSERT_EQ (*message, "");
    const auto song = deck.tape.song;
    ASSERT_NE (song, nullptr);
    EXPECT_EQ (song->file, file);
    EXPECT_EQ (song->name, file.getFileNameWithoutExtension());
    EXPECT_EQ (song->sampleRate, 48000.0);
    EXPECT_NEAR (song->audio.getNumSamples(), 38400, c.lengthTolerance);

    const auto from = static_cast<int> (0.2 * song->sampleRate);
    const auto n = static_cast<int> (0.4 * song->sampleRate);
    const auto* left = song->audio.getReadPointer (0);
    const auto* right = song->audio.getReadPointer (1);
    EXPECT_NEAR (peakFrequency (left + from, n, song->sampleRate, 900, 1100), 1000.0, 0.5);
    EXPECT_NEAR (song->audio.getRMSLevel (0, from, n), 0.5 / std::sqrt (2.0), 0.01);
    if (c.channels == 1)
    {
        for (int i = 0; i < song->audio.getNumSamples(); ++i)
            ASSERT_EQ (left[i], right[i]) << i;
    }
    else
    {
        EXPECT_NEAR (peakFrequency (right + from, n, song->sampleRate, 200, 300), 250.0, 0.5);
        EXPECT_NEAR (song->audio.getRMSLevel (1, from, n), 0.25 / std::sqrt (2.0), 0.01);
    }
    EXPECT_NEAR (song->peaks[300], 0.5f, 0.03f);
}

INSTANTIATE_TEST_SUITE_P (Files,
                          SystemSongs,
                          ::testing::Values (SongCase{ "aac-44100-1.m4a", 1, 1 },
                                             SongCase{ "aac-48000-2.m4a", 2, 0 },
                                             SongCase{ "alac-44100-2.m4a", 2, 1 },
                                             SongCase{ "alac-48000-1.m4a", 1, 0 },
                                             SongCase{ "wmav2-44100-2.wma", 2, 2048 },
                                             SongCase{ "wmav2-48000-1.wma", 1, 2048 },
                                             SongCase{ "wmav1-44100-2.wma", 2, 2048 },
                                             // The sound of a film, whose picture comes first.
                                             SongCase{ "film-48000-2.m4a", 2, 0 }),
                          [] (const auto& row)
                          { return juce::String (row.param.name).replaceCharacters ("-.", "__").toStdString(); });

TEST (SystemSongReader, ApplesLosslessComesOutAsEncoded)
{
    // At the host's rate the song is the decoded samples themselves: 16-bit steps of the tone,
    // from the first sample on.
    Deck deck;
    ASSERT_EQ (loadAndWait (deck.tape, testSong ("alac-48000-1.m4a")), juce::String());
    const auto& audio = deck.tape.song->audio;
    ASSERT_EQ (audio.getNumSamples(), 38400);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        ASSERT_NEAR (audio.getSample (0, i), 0.5 * std::sin (2.0 * std::numbers::pi * 1000.0 * i / 48000.0), 1.0 / 32768.0) << i;
}

TEST (SystemSongReader, ReadsAnyStretchAgainAndSilenceBeyondTheEnd)
{
    ZB::SystemAudioFormat format;
    const auto file = testSong ("aac-48000-2.m4a");
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (AppPaths::openRegularFile (file, 1 << 20).release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 2u);
    ASSERT_EQ (reader->lengthInSamples, 38400);

    juce::AudioBuffer<float> whole (2, 38400);
    ASSERT_TRUE (reader->read (&whole, 0, 38400, 0, true, true));

    // Back to an earlier stretch (the reader starts over), then past the end.
    juce::AudioBuffer<float> part (2, 4000);
    ASSERT_TRUE (reader->read (&part, 0, 4000, 12000, true, true));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4000; ++i)
            ASSERT_EQ (part.getSample (ch, i), whole.getSample (ch, 12000 + i)) << ch << " " << i;

    ASSERT_TRUE (reader->read (&part, 0, 4000, 37000, true, true));
    for (int i = 0; i < 4000; ++i)
        ASSERT_EQ (part.getSample (0, i), i < 1400 ? whole.getSample (0, 37000 + i) : 0.0f) << i;
}

TEST (SystemSongReader, DamagedAndCutSongsAreRefusedAndTheSongKept)
{
    TempDir temp;
    struct Case
    {
        juce::String name;
        juce::MemoryBlock bytes;
    };
    std::vector<Case> cases;
    for (const auto* name : { "aac-44100-1.m4a", "aac-48000-2.m4a", "alac-44100-2.m4a", "alac-48000-1.m4a", "wmav2-44100-2.wma", "wmav1-44100-2.wma" })
    {
        const auto bytes = bytesOf (name);
        ASSERT_GT (bytes.getSize(), 4000u) << name;
        const auto ext = juce::String (name).fromLastOccurrenceOf (".", true, false);
        const auto base = juce::String (name).upToLastOccurrenceOf (".", false, false);
        // Cut: before the index, inside the sound, just before the end.
        for (const auto share : { 0.1, 0.5, 0.8 })
            cases.push_back ({ base + "-cut" + juce::String (juce::roundToInt (share * 100)) + ext, juce::MemoryBlock (bytes.getData(), (size_t) (share * (double) bytes.getSize())) });
        // The first kilobyte zeroed: no container left to recognise.
        auto blank = bytes;
        std::memset (blank.getData(), 0, 1024);
        cases.push_back ({ base + "-blank" + ext, blank });
    }
    cases.push_back ({ "picture-only.m4a", bytesOf ("picture-only.m4a") });

    Deck deck;
    const auto good = testSong ("alac-48000-1.m4a");
    ASSERT_EQ (loadAndWait (deck.tape, good), juce::String());
    for (const auto& c : cases)
        expectRefused (deck.tape, hostile::write (temp.file (c.name), c.bytes), "Could not read " + c.name + ".");
}

TEST (SystemSongReader, ScatteredDamageLoadsOrIsRefusedCleanly)
{
    TempDir temp;
    Deck deck;
    for (const auto* name : { "aac-48000-2.m4a", "alac-44100-2.m4a", "wmav2-44100-2.wma" })
    {
        const auto bytes = bytesOf (name);
        for (int seed = 1; seed <= 4; ++seed)
        {
            // No longer than the song was, but for the silence a decoder that ends a little
            // early leaves (8192 frames at 44.1 kHz).
            const auto frames = loadDamaged (deck.tape, temp.file (juce::String (seed) + "-" + name), bytes, seed, 30 * seed);
            EXPECT_LE (frames, 38400 + 8918);
        }
    }
}

TEST (SystemSongReader, HeadersClaimingMoreThanTheFileHoldsAreRefused)
{
    TempDir temp;
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };
    const Case cases[] = {
        // Forty packets of sound, each said to last seconds or hours.
        { "long-packets.m4a", hostile::mp4PacketsLasting (bytesOf ("alac-44100-2.m4a"), 200000) },
        { "hour-packets.m4a", hostile::mp4PacketsLasting (bytesOf ("aac-44100-1.m4a"), 44100u * 3600u) },
        // Absurd formats: every channel and every sample would be decoded along.
        { "channels.m4a", hostile::alacClaiming (bytesOf ("alac-48000-1.m4a"), 200, 48000) },
        { "rate.m4a", hostile::alacClaiming (bytesOf ("alac-48000-1.m4a"), 1, 5000000) },
        { "slow.m4a", hostile::alacClaiming (bytesOf ("alac-48000-1.m4a"), 1, 100) },
        // Ten seconds, and an hour, stated by 16 KB.
        { "ten-seconds.wma", hostile::asfClaiming (bytesOf ("wmav2-44100-2.wma"), 10.0) },
        { "hour.wma", hostile::asfClaiming (bytesOf ("wmav2-44100-2.wma"), 3600.0) },
        { "channels.wma", hostile::asfWithFormat (bytesOf ("wmav2-44100-2.wma"), 200, 44100) },
        { "rate.wma", hostile::asfWithFormat (bytesOf ("wmav2-44100-2.wma"), 2, 3000000) },
    };

    Deck deck;
    ASSERT_EQ (loadAndWait (deck.tape, testSong ("aac-48000-2.m4a")), juce::String());
    for (const auto& c : cases)
        expectRefused (deck.tape, hostile::write (temp.file (c.name), c.bytes), "Could not read " + juce::String (c.name) + ".");
}

namespace
{
/** The song a deck at the rate makes of a file, or null with the failure. */
ZB::Tape::SongPtr songOf (const juce::File& file, double rate)
{
    Deck deck (rate);
    const auto message = loadAndWait (deck.tape, file);
    EXPECT_EQ (message, std::optional<juce::String> (juce::String())) << file.getFileName();
    return deck.tape.song;
}

/** Whether the songs hold the same samples over the first `frames`, b from its `offset` on. */
::testing::AssertionResult sameSamples (const ZB::Tape::SongPtr& a, const ZB::Tape::SongPtr& b, int frames, int offset = 0)
{
    if (a == nullptr || b == nullptr)
        return ::testing::AssertionFailure() << "no song";
    if (a->audio.getNumSamples() < frames || b->audio.getNumSamples() < frames + offset)
        return ::testing::AssertionFailure() << "shorter than " << frames << " frames";
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            if (a->audio.getSample (ch, i) != b->audio.getSample (ch, i + offset))
                return ::testing::AssertionFailure() << "frame " << i << " of channel " << ch << " differs";
    return ::testing::AssertionSuccess();
}
} // namespace

TEST (SystemSongReader, TagFloodsLoadAsTheSongWithoutTheirTagsBeingRead)
{
    // FFmpeg takes tags one by one into a list it searches each time: these took seconds, and
    // a hundred thousand of them minutes.
    struct Case
    {
        const char* flood;
        const char* plain;
    };
    // FFmpeg also reads the boxes at the end of a sample entry.
    for (const auto c : { Case{ "tags-30000.m4a", "aac-44100-1.m4a" }, Case{ "entry-tags-30000.m4a", "aac-44100-1.m4a" }, Case{ "asf-tags-30000.wma", "wmav2-44100-2.wma" } })
    {
        SCOPED_TRACE (c.flood);
        const auto flood = testSong (c.flood);
        const auto tagBytes = flood.getSize() - testSong (c.plain).getSize();
        ASSERT_GT (tagBytes, 900000);

        const auto plain = songOf (testSong (c.plain), 44100.0);
        const auto before = readsSoFar();
        const auto song = songOf (flood, 44100.0);
        const auto after = readsSoFar();
        ASSERT_NE (song, nullptr);
        EXPECT_EQ (song->audio.getNumSamples(), plain->audio.getNumSamples());
        EXPECT_TRUE (sameSamples (plain, song, plain->audio.getNumSamples()));
        if (before.has_value() && after.has_value())
        {
            EXPECT_LT (after->second - before->second, tagBytes / 2) << "bytes read";
        }
    }
}

TEST (SystemSongReader, APrimingTagAmongHiddenTagsStillLeavesOutTheEncodersStart)
{
    // The same AAC song three times: its edit list leaving out the encoder's first 1024
    // samples; no edit list but an iTunSMPB tag saying so, among 3000 other tags; neither.
    const auto edited = songOf (testSong ("aac-44100-1.m4a"), 44100.0);
    const auto tagged = songOf (testSong ("priming-tags.m4a"), 44100.0);
    const auto bare = songOf (testSong ("no-edits.m4a"), 44100.0);
    ASSERT_NE (edited, nullptr);
    const auto frames = edited->audio.getNumSamples();
    EXPECT_TRUE (sameSamples (edited, tagged, frames));
    EXPECT_TRUE (sameSamples (edited, bare, frames - 1024, 1024));
    EXPECT_FALSE (sameSamples (edited, bare, frames));
}

TEST (SystemSongReader, EditListsOfMoreThanSixteenEntriesAreRefusedBeforeFfmpegSeesThem)
{
    // The song's one edit cut into sixteen plays as before.
    const auto whole = songOf (testSong ("aac-44100-1.m4a"), 44100.0);
    const auto cut = songOf (testSong ("edits-16.m4a"), 44100.0);
    ASSERT_NE (whole, nullptr);
    ASSERT_NE (cut, nullptr);
    EXPECT_NEAR (cut->audio.getNumSamples(), whole->audio.getNumSamples(), 16);
    const auto from = 4410, n = 17640;
    EXPECT_NEAR (peakFrequency (cut->audio.getReadPointer (0) + from, n, 44100.0, 900, 1100), 1000.0, 0.5);
    EXPECT_NEAR (cut->audio.getRMSLevel (0, from, n), 0.5 / std::sqrt (2.0), 0.01);

    // A million edits of ten ticks took FFmpeg seconds and most of a gigabyte, in the track's
    // edit box as in its sample entry.
    Deck deck;
    for (const auto* name : { "edits-17.m4a", "edits-1000000.m4a", "entry-edits-1000000.m4a" })
    {
        const auto before = readsSoFar();
        expectRefused (deck.tape, testSong (name), "Could not read " + juce::String (name) + ".");
        const auto after = readsSoFar();
        if (before.has_value() && after.has_value())
        {
            EXPECT_LT (after->second - before->second, 1 << 20) << name << ": bytes read";
        }
    }
}

TEST (SystemSongReader, ABrokenTimingTableIsRefusedRatherThanLoadedAsMilliseconds)
{
    // Packets said to last no time (or, wrapped, 2^32 - 1 ticks, which FFmpeg takes as one):
    // the decoder keeps a few milliseconds of a song whose packets hold most of a second.
    Deck deck;
    ASSERT_EQ (loadAndWait (deck.tape, testSong ("aac-48000-2.m4a")), juce::String());
    for (const auto* name : { "timing-0.m4a", "timing-wrapped.m4a", "alac-timing-0.m4a" })
        expectRefused (deck.tape, testSong (name), "Could not read " + juce::String (name) + ".");
}

TEST (SystemSongReader, AWmaOfAnHourLoadsAsAnHourAndOneOfAnHourAndASecondIsRefused)
{
    // The decoder makes the hour 3600.02 s; what it adds past the hour is left off.
    Deck deck (11025.0);
    const auto hour = testSong ("hour-11025-1.wma");
    EXPECT_EQ (loadAndWait (deck.tape, hour, 60000), juce::String());
    ASSERT_NE (deck.tape.song, nullptr);
    EXPECT_EQ (deck.tape.song->file, hour);
    EXPECT_EQ (deck.tape.song->audio.getNumSamples(), 3600 * 11025);
    EXPECT_NEAR (deck.tape.song->audio.getRMSLevel (0, 1800 * 11025, 11025), 0.5 / std::sqrt (2.0), 0.01);

    expectRefused (deck.tape, testSong ("hour-and-a-second-8000-1.wma"), "That file is empty or longer than an hour.");
}

namespace
{
/** A song's bytes that can be made unreadable and readable again. */
class FlakyStream : public juce::InputStream
{
public:
    explicit FlakyStream (juce::MemoryBlock bytes_) : bytes (std::move (bytes_)) {}

    juce::int64 getTotalLength() override { return (juce::int64) bytes.getSize(); }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 p) override
    {
        position = juce::jlimit ((juce::int64) 0, getTotalLength(), p);
        return true;
    }
    int read (void* destination, int count) override
    {
        const auto n = broken->load() ? 0 : (int) std::min<juce::int64> (count, getTotalLength() - position);
        std::memcpy (destination, static_cast<const char*> (bytes.getData()) + position, (size_t) std::max (n, 0));
        position += std::max (n, 0);
        return std::max (n, 0);
    }

    std::shared_ptr<std::atomic<bool>> broken = std::make_shared<std::atomic<bool>> (false);

private:
    juce::MemoryBlock bytes;
    juce::int64 position = 0;
};
} // namespace

TEST (SystemSongReader, AFailedRestartFailsEachReadUntilTheFileReadsAgain)
{
    ZB::SystemAudioFormat format;
    auto* stream = new FlakyStream (bytesOf ("aac-48000-2.m4a"));
    const auto broken = stream->broken;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream, true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> whole (2, 38400);
    ASSERT_TRUE (reader->read (&whole, 0, 38400, 0, true, true));

    // Back to the start while the file cannot be read: the new pass fails, and so does every
    // read after it, wherever it starts.
    juce::AudioBuffer<float> part (2, 4000);
    broken->store (true);
    EXPECT_FALSE (reader->read (&part, 0, 4000, 1000, true, true));
    EXPECT_FALSE (reader->read (&part, 0, 4000, 30000, true, true));
    EXPECT_FALSE (reader->read (&part, 0, 4000, 1000, true, true));

    broken->store (false);
    ASSERT_TRUE (reader->read (&part, 0, 4000, 12000, true, true));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4000; ++i)
            ASSERT_EQ (part.getSample (ch, i), whole.getSample (ch, 12000 + i)) << ch << " " << i;
}

TEST (SystemSongReader, WithoutFfmpegSuchSongsCouldNotBeRead)
{
    const std::vector<std::string> missing{ "libtovmark-no-such-avutil.so.0" };
    ZB::LazyFfmpeg::setLibraryNamesForTests (missing);
    if (ZB::LazyFfmpeg::libraryNames() != missing)
        GTEST_SKIP() << "FFmpeg was loaded earlier in this process";

    Deck deck;
    EXPECT_EQ (loadAndWait (deck.tape, testSong ("aac-48000-2.m4a")), juce::String ("Could not read aac-48000-2.m4a."));
    EXPECT_FALSE (ZB::LazyFfmpeg::available());
    EXPECT_FALSE (ZB::LazyFfmpeg::api().error.empty());

    // The other formats do without it.
    TempDir temp;
    const auto wav = temp.file ("song.wav");
    ASSERT_TRUE (writeAudio (wav, 48000.0, 1, 4800, [] (int, juce::int64, double) { return 0.25f; }));
    EXPECT_EQ (loadAndWait (deck.tape, wav), juce::String());
}
} // namespace TOV_UNITY_ID
