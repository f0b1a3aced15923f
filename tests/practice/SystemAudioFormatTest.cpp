#include "practice/SystemAudioFormat.h"

#include "TapeTestUtil.h"
#include "common/AppPaths.h"
#include "practice/LazyFfmpeg.h"
#include "tests/support/HostileMedia.h"

#include <gtest/gtest.h>

#include <cmath>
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
    Deck() { tape.prepare (48000.0, 512); }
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
