/*
 * Loads generated, damaged and unusual audio files into a tape deck and checks that each becomes a
 * song at the host's rate or is refused with a sentence while the earlier song stays. A load runs
 * on a worker thread and reports through the message loop, so the tests wait by pumping messages
 * and treat a missing answer as a failure. Helpers build WAV, RF64 and AIFF files byte by byte,
 * and the deck's samples are compared with what JUCE's own reader gives. The remaining tests cover
 * loads that overlap or are cancelled, the freeing of replaced songs and the rate conversion on
 * its own.
 */
#include "practice/Tape.h"

#include "TapeTestUtil.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/HostileMedia.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>

namespace TOV_UNITY_ID
{

using namespace TapeTest;
namespace hostile = tov::test::hostile;

namespace
{

/** Left: 1 kHz at 0.5. Right: 250 Hz at 0.25. Third channel: loud 3 kHz. */
float signature (int channel, juce::int64 i, double rate)
{
    // Each channel has its own pitch and level, so swapped or blended channels are noticed. The
    // third is the loudest, which makes a leak into the first two raise their level well beyond
    // the tolerances.
    const auto t = static_cast<double> (i) / rate;
    if (channel == 0)
        return 0.5f * static_cast<float> (std::sin (2.0 * std::numbers::pi * 1000.0 * t));
    if (channel == 1)
        return 0.25f * static_cast<float> (std::sin (2.0 * std::numbers::pi * 250.0 * t));
    return 0.9f * static_cast<float> (std::sin (2.0 * std::numbers::pi * 3000.0 * t));
}

double rmsOf (const juce::AudioBuffer<float>& b, int ch, int from, int n)
{
    return b.getRMSLevel (ch, from, n);
}

/** A tape prepared for a host rate, with its own loads. */
struct Deck
{
    // The deck gets its rate before any load, because a song is converted to the rate known at
    // that time.
    explicit Deck (double hostRate = 48000.0) { tape.prepare (hostRate, 512); }
    ZB::Tape tape;
};

/** A file for the deck that loads, or is refused with a message and leaves the deck as it was. */
struct LoadCase
{
    // Also the file's name on disk, so it shows up in the refusal sentences that name the file.
    const char* name;
    juce::MemoryBlock bytes;
    bool loads;

    // Writes the bytes to a file and tries it on the deck, with 5 seconds to answer. The refusal
    // text matters only for a case that must not load.
    void expectOn (Deck& deck, TempDir& temp, const juce::String& refusal) const
    {
        const auto file = tov::test::hostile::write (temp.file (name), bytes);
        if (loads)
            expectLoads (deck.tape, file, 5000);
        else
            expectRefused (deck.tape, file, refusal, 5000);
    }
};

} // namespace

//==============================================================================
namespace
{
// One file to write and load. lossy loosens only the check of the length, since such codecs add
// padding.
struct SongFormatCase
{
    const char* ext;
    double rate;
    int channels;
    bool lossy;
};

class TapeFormats : public ::testing::TestWithParam<SongFormatCase>
{
};
} // namespace

TEST_P (TapeFormats, DecodeToTwoChannelsAtTheHostRate)
{
    const auto c = GetParam();
    TempDir temp;
    const auto file = temp.file (juce::String ("song") + c.ext);
    const juce::int64 frames = static_cast<juce::int64> (c.rate * 0.8);
    ASSERT_TRUE (writeAudio (file, c.rate, c.channels, frames, signature));

    Deck deck;
    const auto message = loadAndWait (deck.tape, file);
    // No value means that the load never reported back; an empty message means success. The two
    // are checked apart so a hang is not mistaken for a refusal.
    ASSERT_TRUE (message.has_value());
    EXPECT_EQ (*message, "");
    EXPECT_EQ (deck.tape.notice, "");
    EXPECT_FALSE (deck.tape.loading.load());

    const auto song = deck.tape.song;
    ASSERT_NE (song, nullptr);
    EXPECT_EQ (song->audio.getNumChannels(), 2);
    EXPECT_EQ (song->name, "song");
    EXPECT_EQ (song->file, file);
    // The waveform has 600 values whatever the length of the song.
    EXPECT_EQ (song->peaks.size(), 600u);

    // A file within 1 Hz of the host rate is kept unconverted and keeps its own rate: 48001 stays
    // 48001, while 47998 is 2 Hz off and becomes 48000.
    const auto resampledToHost = std::abs (c.rate - 48000.0) > 1.0;
    EXPECT_EQ (song->sampleRate, resampledToHost ? 48000.0 : c.rate);
    // The converted length is rounded up. At 47998 Hz the file has 38398 frames, which come to
    // about 38399.6 at 48 kHz and so to 38400 samples.
    const auto expectLength = resampledToHost ? static_cast<int> (std::ceil (frames / (c.rate / 48000.0))) : static_cast<int> (frames);
    if (!c.lossy)
        EXPECT_EQ (song->audio.getNumSamples(), expectLength);
    else
        EXPECT_NEAR (song->audio.getNumSamples(), expectLength, 2048); // the codec's own padding

    // Pitch and level survive the conversion; mono fills both sides, a third channel is dropped.
    const auto from = static_cast<int> (0.2 * song->sampleRate);
    // Pitch and level are measured from 0.2 to 0.6 s of the 0.8 s, away from both ends, where
    // conversion and codec padding disturb the signal.
    const auto n = static_cast<int> (0.4 * song->sampleRate);
    const auto* left = song->audio.getReadPointer (0);
    const auto* right = song->audio.getReadPointer (1);
    EXPECT_NEAR (peakFrequency (left + from, n, song->sampleRate, 900, 1100), 1000.0, 0.5);
    // The RMS of a sine is its peak divided by the square root of two: about 0.354 for 0.5 on the
    // left and 0.177 for 0.25 on the right.
    EXPECT_NEAR (rmsOf (song->audio, 0, from, n), 0.5 / std::sqrt (2.0), 0.01);
    if (c.channels == 1)
    {
        for (int i = 0; i < song->audio.getNumSamples(); ++i)
            ASSERT_EQ (left[i], right[i]);
    }
    else
    {
        EXPECT_NEAR (peakFrequency (right + from, n, song->sampleRate, 200, 300), 250.0, 0.5);
        EXPECT_NEAR (rmsOf (song->audio, 1, from, n), 0.25 / std::sqrt (2.0), 0.01);
    }

    // The waveform strip shows the louder channel.
    EXPECT_NEAR (song->peaks[300], 0.5f, 0.03f);
}

// Each row runs the test above once. The WAV rows cover one, two and three channels and both sides
// of the 1 Hz margin; the other rows repeat the check for the remaining formats.
INSTANTIATE_TEST_SUITE_P (Files, TapeFormats, ::testing::Values (SongFormatCase{ ".wav", 48000.0, 2, false }, SongFormatCase{ ".wav", 44100.0, 1, false }, SongFormatCase{ ".wav", 22050.0, 3, false }, SongFormatCase{ ".wav", 48001.0, 2, false }, // within 1 Hz: kept as it is
                                                                 SongFormatCase{ ".wav", 47998.0, 1, false },
                                                                 SongFormatCase{ ".aiff", 44100.0, 2, false },
                                                                 SongFormatCase{ ".aif", 32000.0, 1, false },
                                                                 SongFormatCase{ ".flac", 44100.0, 2, false },
                                                                 SongFormatCase{ ".flac", 96000.0, 3, false },
                                                                 SongFormatCase{ ".ogg", 48000.0, 2, true },
                                                                 SongFormatCase{ ".ogg", 44100.0, 1, true }));

TEST (TapeLoading, Mp3IsDecodedWhenAnEncoderIsAvailable)
{
    const auto lame = juce::File ("/usr/bin/lame");
    if (!lame.existsAsFile())
        GTEST_SKIP() << "lame is not installed";

    TempDir temp;
    const auto wav = temp.file ("source.wav");
    ASSERT_TRUE (writeAudio (wav, 44100.0, 2, 44100 * 2, signature, 16));
    const auto mp3 = temp.file ("tune.mp3");
    juce::ChildProcess encoder;
    ASSERT_TRUE (encoder.start (juce::StringArray{ lame.getFullPathName(), "--quiet", "-b", "192", wav.getFullPathName(), mp3.getFullPathName() }));
    encoder.waitForProcessToFinish (30000);
    ASSERT_TRUE (mp3.existsAsFile());

    Deck deck;
    EXPECT_EQ (loadAndWait (deck.tape, mp3), juce::String());
    const auto song = deck.tape.song;
    ASSERT_NE (song, nullptr);
    EXPECT_EQ (song->name, "tune");
    // The length may differ by 0.1 s, because an MP3 consists of whole frames and the encoder adds
    // padding.
    EXPECT_NEAR (song->audio.getNumSamples() / song->sampleRate, 2.0, 0.1);
    const auto from = static_cast<int> (0.5 * song->sampleRate);
    EXPECT_NEAR (peakFrequency (song->audio.getReadPointer (0) + from, 24000, song->sampleRate, 900, 1100), 1000.0, 1.0);
}

namespace
{
/** An MP3 made by lame from a WAV of the signature, or an invalid file when lame is missing. */
juce::File encodeMp3 (const TempDir& temp, const juce::String& name, double rate, int channels, double seconds)
{
    // Each failure, be it a missing encoder, an unwritten WAV or a process that does not start,
    // gives an empty juce::File. Callers compare with juce::File() and skip their test.
    const auto lame = juce::File ("/usr/bin/lame");
    if (!lame.existsAsFile())
        return {};
    const auto wav = temp.file (name + ".wav");
    if (!writeAudio (wav, rate, channels, static_cast<juce::int64> (rate * seconds), signature, 16))
        return {};
    const auto mp3 = temp.file (name + ".mp3");
    juce::ChildProcess encoder;
    if (!encoder.start (juce::StringArray{ lame.getFullPathName(), "--quiet", "-b", "128", wav.getFullPathName(), mp3.getFullPathName() }))
        return {};
    encoder.waitForProcessToFinish (30000);
    return mp3.existsAsFile() ? mp3 : juce::File();
}
} // namespace

TEST (TapeLoading, Mp3LengthIsWhatTheFileHolds)
{
    TempDir temp;
    const auto mono = encodeMp3 (temp, "mono", 22050.0, 1, 1.5);
    const auto stereo = encodeMp3 (temp, "stereo", 48000.0, 2, 1.0);
    if (mono == juce::File() || stereo == juce::File())
        GTEST_SKIP() << "lame is not installed";

    // The encoder's tag claims a frame count; this one claims some sixteen million frames.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (stereo.loadFileAsData (bytes));
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    // Zero stands for "not found". That is unambiguous, as an MP3 frame begins with its header and
    // the tag can only come after it. The loop stops 12 bytes before the end, so the count patched
    // below lies inside the data.
    size_t tag = 0;
    for (size_t i = 0; i + 12 < bytes.getSize() && tag == 0; ++i)
        if (std::memcmp (b + i, "Info", 4) == 0 || std::memcmp (b + i, "Xing", 4) == 0)
            tag = i;
    ASSERT_NE (tag, 0u);
    // The four bytes after the tag's name are big-endian flags, and the lowest bit says that a
    // frame count follows at tag + 8.
    ASSERT_NE (b[tag + 7] & 1, 0); // the frame count is present
    // The count becomes 0x00ffffff. At 1152 samples a frame and 48 kHz that would be over 111
    // hours, so a loader that believed it would refuse the file as too long.
    b[tag + 8] = 0x00;
    b[tag + 9] = 0xff;
    b[tag + 10] = 0xff;
    b[tag + 11] = 0xff;
    const auto claiming = hostile::write (temp.file ("claiming.mp3"), bytes);
    // Half of the file at a constant bit rate is about half of its second. It still carries the
    // huge count, so its length can only come from the frames that are there.
    const auto cut = hostile::write (temp.file ("cut.mp3"), juce::MemoryBlock (bytes.getData(), bytes.getSize() / 2));

    struct Case
    {
        juce::File file;
        double seconds;
        bool mono;
    };
    for (const auto& c : { Case{ mono, 1.5, true }, Case{ claiming, 1.0, false }, Case{ cut, 0.5, false } })
    {
        SCOPED_TRACE (c.file.getFileName());
        Deck deck;
        ASSERT_EQ (loadAndWait (deck.tape, c.file), juce::String());
        const auto song = deck.tape.song;
        ASSERT_NE (song, nullptr);
        EXPECT_NEAR (song->audio.getNumSamples() / song->sampleRate, c.seconds, 0.06);
        // The window from 0.1 to 0.4 s fits into the shortest file too, the cut one of about 0.5
        // s.
        const auto from = static_cast<int> (0.1 * song->sampleRate);
        const auto n = static_cast<int> (0.3 * song->sampleRate);
        EXPECT_NEAR (peakFrequency (song->audio.getReadPointer (0) + from, n, song->sampleRate, 900, 1100), 1000.0, 2.0);
        if (c.mono)
            EXPECT_EQ (rmsOf (song->audio, 0, from, n), rmsOf (song->audio, 1, from, n));
        else
            EXPECT_NEAR (peakFrequency (song->audio.getReadPointer (1) + from, n, song->sampleRate, 200, 300), 250.0, 2.0);
    }
}

TEST (TapeLoading, DamagedMp3LoadsOrIsRefusedCleanly)
{
    TempDir temp;
    const auto good = encodeMp3 (temp, "good", 44100.0, 2, 1.0);
    if (good == juce::File())
        GTEST_SKIP() << "lame is not installed";
    juce::MemoryBlock bytes;
    ASSERT_TRUE (good.loadFileAsData (bytes));

    // Bytes scattered over headers, side information and the data of every frame.
    Deck deck;
    // One deck takes all six files in turn, so a load that left it in a bad state would show in
    // the next one.
    for (int seed = 1; seed <= 6; ++seed)
        loadDamaged (deck.tape, temp.file ("damaged" + juce::String (seed) + ".mp3"), bytes, seed, 40 * seed);
}

TEST (TapeLoading, HeadersClaimingMoreThanTheFileHoldsAreRefusedAtOnce)
{
    TempDir temp;
    const auto withFrames = [] (juce::MemoryBlock header, int frames, int channels)
    {
        // Appends 16-bit samples after the header, each byte set to 1. The header is taken by
        // value, so the caller's block stays as it was. The temporary vector lives until append()
        // has returned, so its pointer is valid for the copy.
        header.append (std::vector<char> ((size_t) frames * (size_t) channels * 2, 1).data(), (size_t) frames * (size_t) channels * 2);
        return header;
    };
    // The claims are compared with what is there: short.wav promises 4800 frames and holds 2400,
    // whole.wav holds all it promises. The two tracks files are complete as well and differ only
    // in their channel count, which puts the limit at 64.
    const LoadCase cases[] = {
        // An hour promised by 44 bytes (the reader fills the rest with silence).
        { "hour.wav", hostile::wavClaiming (48000u * 3600u), false },
        { "hour.flac", hostile::flacClaiming (48000ull * 3600ull), false },
        // Half a minute of 2560 channels in 62 bytes: every channel is read along.
        { "channels.aiff", hostile::aiffClaiming (2560, 44100u * 30u), false },
        { "short.wav", withFrames (hostile::wavClaiming (4800), 2400, 2), false },
        { "tracks64.wav", withFrames (hostile::wavClaiming (480, 64), 480, 64), true },
        { "tracks65.wav", withFrames (hostile::wavClaiming (480, 65), 480, 65), false },
        { "whole.wav", withFrames (hostile::wavClaiming (4800), 4800, 2), true },
    };

    // One deck serves all cases, so a refusal is also tried on a deck that already holds a song.
    Deck deck;
    for (const auto& c : cases)
        c.expectOn (deck, temp, "Could not read " + juce::String (c.name) + ".");
}

TEST (TapeLoading, RatesNoSongHasAreRefusedBeforeReading)
{
    TempDir temp;
    // A 16-bit mono WAV of silence at the rate.
    const auto wavAt = [] (juce::uint32 rate, juce::uint32 frames)
    {
        // The new bytes are zeroed, two for each mono frame, so the file is as long as its header
        // says and only its rate can be the reason for a refusal.
        auto bytes = hostile::wavClaiming (frames, 1, rate);
        bytes.setSize (bytes.getSize() + frames * 2, true);
        return bytes;
    };
    // The accepted range is 8000 to 384000 Hz with both ends included; the rows one hertz outside
    // are refused. FLAC is tried beyond both ends as well, since its rate is read by a different
    // reader.
    const LoadCase cases[] = {
        // A minute at 1 Hz from a 42-byte header or 120 bytes of samples: three million
        // samples at the host's rate (an hour of it, gigabytes).
        { "slow.flac", hostile::flacClaiming (60, 1), false },
        { "slow.wav", wavAt (1, 60), false },
        { "7999.wav", wavAt (7999, 4000), false },
        { "8000.wav", wavAt (8000, 4000), true },
        { "384000.wav", wavAt (384000, 4000), true },
        { "384001.wav", wavAt (384001, 4000), false },
        { "fast.flac", hostile::flacClaiming (4000, 1000000), false },
    };

    // The sentence is the one for unsuitable lengths, not "Could not read", so these files were
    // recognised and then turned down for their rate.
    Deck deck;
    for (const auto& c : cases)
        c.expectOn (deck, temp, "That file is empty or longer than an hour.");
}

namespace
{
/** The file's samples as the framework's reader gives them straight from the file: two
    channels (a mono file's on both), at the file's rate. */
juce::AudioBuffer<float> frameworkSamples (const juce::File& file, double& rate)
{
    // When the file cannot be read, the buffer comes back empty and rate keeps the caller's value.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    rate = reader->sampleRate;
    juce::AudioBuffer<float> samples (2, (int) reader->lengthInSamples);
    reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);
    if (reader->numChannels == 1)
        samples.copyFrom (1, 0, samples, 0, 0, samples.getNumSamples());
    return samples;
}

/** Loads the file on a deck at the file's own rate (so the song is not converted) and tells
    whether it holds exactly the samples the framework reads from the reference file (by
    default the file itself). */
::testing::AssertionResult decodesAsTheFrameworkReads (const juce::File& file, const juce::File& reference)
{
    double rate = 0.0;
    const auto expected = frameworkSamples (reference, rate);
    // Checked before the deck is made, because without a readable reference the rate is still 0.
    // It also keeps an empty file from counting as a match.
    if (expected.getNumSamples() == 0)
        return ::testing::AssertionFailure() << "the framework reads nothing";
    // With the deck at the file's own rate nothing is resampled, so the samples can be compared
    // exactly.
    Deck deck (rate);
    const auto message = loadAndWait (deck.tape, file);
    if (!message.has_value() || message->isNotEmpty())
        return ::testing::AssertionFailure() << "the load failed: " << message.value_or ("(never finished)");
    const auto& audio = deck.tape.song->audio;
    // The lengths are compared first, so the loop below stays inside both buffers.
    if (audio.getNumSamples() != expected.getNumSamples())
        return ::testing::AssertionFailure() << audio.getNumSamples() << " samples instead of " << expected.getNumSamples();
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (audio.getSample (ch, i) != expected.getSample (ch, i))
                return ::testing::AssertionFailure() << "sample " << i << " of channel " << ch << " differs";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult decodesAsTheFrameworkReadsIt (const juce::File& file)
{
    return decodesAsTheFrameworkReads (file, file);
}

/** A RIFF (or RF64) or AIFF container of the chunks in order, each padded to an even length.
    In RF64 a "ds64" chunk comes first and the data chunk's own length field is all ones. */
struct Chunk
{
    // The id has exactly four characters, with a trailing space where the name is shorter, as in
    // "fmt ".
    const char* id;
    juce::MemoryBlock body;
};

juce::MemoryBlock container (const char* kind, const char* form, const std::vector<Chunk>& chunks)
{
    // AIFF files store their sizes big-endian, RIFF and RF64 little-endian.
    const bool big = std::strcmp (kind, "FORM") == 0;
    const bool rf64 = std::strcmp (kind, "RF64") == 0;
    const auto put = [big] (juce::MemoryOutputStream& out, juce::uint32 v)
    {
        if (big)
            out.writeIntBigEndian ((int) v);
        else
            out.writeInt ((int) v);
    };
    juce::MemoryOutputStream body;
    juce::uint64 dataBytes = 0;
    for (const auto& c : chunks)
    {
        const bool data = std::strcmp (c.id, "data") == 0;
        if (data)
            dataBytes = c.body.getSize();
        body.write (c.id, 4);
        // The size field counts the body without its padding: a body of 3 bytes is written with
        // size 3 but takes 4 bytes, so that the next chunk starts at an even offset.
        put (body, rf64 && data ? 0xffffffffu : (juce::uint32) c.body.getSize());
        body << c.body;
        if (c.body.getSize() % 2 != 0)
            body.writeByte (0);
    }
    juce::MemoryOutputStream out;
    out.write (kind, 4);
    const auto ds64Bytes = rf64 ? 36u : 0u;
    // The container's size leaves out its own first 8 bytes, the kind and this field, and counts
    // the 4 of the form type.
    put (out, rf64 ? 0xffffffffu : (juce::uint32) (4 + body.getDataSize()));
    out.write (form, 4);
    if (rf64)
    {
        out.write ("ds64", 4);
        // The ds64 body has 28 bytes: three 64-bit numbers for the whole size, the data size and
        // the sample count, and a 32-bit table length. With its 8-byte header that makes the 36 in
        // ds64Bytes.
        out.writeInt (28);
        out.writeInt64 ((juce::int64) (4 + ds64Bytes + body.getDataSize()));
        out.writeInt64 ((juce::int64) dataBytes);
        out.writeInt64 (0);
        out.writeInt (0);
    }
    out << body.getMemoryBlock();
    return out.getMemoryBlock();
}

/** 16-bit samples of a slow ramp on each channel, big- or little-endian. */
juce::MemoryBlock pcm16 (int frames, int channels, bool bigEndian)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
        {
            // The factor ch + 3 gives each channel its own slope, so swapped channels differ. The
            // values run from -16000 to 15992 and fit 16 bits: frame 0 is -16000, and frame 1 of
            // the first channel is -15112.
            const auto v = (short) (((i * (ch + 3) * 37) % 4000 - 2000) * 8);
            if (bigEndian)
                out.writeShortBigEndian (v);
            else
                out.writeShort (v);
        }
    return out.getMemoryBlock();
}

juce::MemoryBlock bytesOf (std::initializer_list<int> values, const juce::MemoryBlock& then = {})
{
    juce::MemoryOutputStream out;
    for (const auto v : values)
        out.writeByte ((char) v);
    // The optional block follows the listed bytes, which lets a caller put a small header in front
    // of its samples.
    out << then;
    return out.getMemoryBlock();
}

juce::MemoryBlock wavFormat (int channels)
{
    juce::MemoryOutputStream out;
    // The 16 bytes of a plain PCM format chunk at 48 kHz. For two channels the byte rate is 192000
    // and a frame has 4 bytes; these must agree with the channel count and the 16 bits.
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt (48000);
    out.writeInt (48000 * 2 * channels);
    out.writeShort ((short) (2 * channels));
    out.writeShort (16);
    return out.getMemoryBlock();
}

/** COMM of 16-bit samples at 44.1 kHz; AIFF-C's adds its compression type. */
juce::MemoryBlock aiffCommon (int channels, int frames, const char* compression = nullptr)
{
    juce::MemoryOutputStream out;
    out.writeShortBigEndian ((short) channels);
    out.writeIntBigEndian (frames);
    out.writeShortBigEndian (16);
    // AIFF stores the sample rate as an 80-bit floating-point number, hence ten bytes.
    out << bytesOf ({ 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 });
    // Plain AIFF ends here with 18 bytes. AIFF-C adds the four-character type and an empty name
    // padded to two bytes, 24 in all.
    if (compression != nullptr)
    {
        out.write (compression, 4);
        out.writeByte (0); // an empty name, padded
        out.writeByte (0);
    }
    return out.getMemoryBlock();
}

juce::MemoryBlock aiffSound (const juce::MemoryBlock& samples)
{
    // The sound chunk begins with two 32-bit fields, offset and block size. Zero in both means
    // that the samples follow directly.
    return bytesOf ({ 0, 0, 0, 0, 0, 0, 0, 0 }, samples);
}
} // namespace

TEST (TapeLoading, WavAndAiffChunksAroundTheSamplesDecodeAsTheFrameworkReadsThem)
{
    TempDir temp;
    const int frames = 4801;
    // An odd length forces a padding byte. A reader that forgot it would look for the next chunk
    // one byte too early.
    const auto odd = bytesOf ({ 1, 2, 3 });
    // A list of n cue labels of 16 bytes each: 8 for the header, then the 7 that the size counts
    // (a 4-byte id and 3 of text) and one of padding. 40 labels make 644 bytes with the list's
    // type.
    const auto labels = [] (int n)
    {
        juce::MemoryOutputStream out;
        out.write ("adtl", 4);
        for (int i = 0; i < n; ++i)
        {
            out.write ("labl", 4);
            out.writeInt (7);
            out.writeInt (i + 1);
            out.write ("cue", 3); // odd: padded
            out.writeByte (0);
        }
        return out.getMemoryBlock();
    };
    // Two markers after a 16-bit count, each with an id, a 32-bit position and a name led by its
    // length. The name "tw" needs a padding byte, as length and text together must be even.
    const auto markers = bytesOf ({ 0, 2, 0, 1, 0, 0, 0, 10, 3, 'o', 'n', 'e', 0, 2, 0, 0, 0, 20, 2, 't', 'w', 0 });
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };
    // The cases vary the chunks before, between and after the samples, and in one AIFF the sound
    // precedes its description. The "sowt" file is the AIFF-C kind with little-endian samples,
    // which is why it alone among the AIFF cases uses pcm16() with false.
    const Case cases[] = {
        { "plain.wav", container ("RIFF", "WAVE", { { "fmt ", wavFormat (2) }, { "data", pcm16 (frames, 2, false) } }) },
        { "odd chunks.wav", container ("RIFF", "WAVE", { { "junk", odd }, { "fmt ", wavFormat (1) }, { "LIST", labels (40) }, { "data", pcm16 (frames, 1, false) }, { "cue ", odd } }) },
        { "list after data.wav", container ("RIFF", "WAVE", { { "fmt ", wavFormat (1) }, { "data", pcm16 (frames, 1, false) }, { "LIST", labels (3) } }) },
        { "rf64.wav", container ("RF64", "WAVE", { { "fmt ", wavFormat (2) }, { "LIST", labels (5) }, { "data", pcm16 (frames, 2, false) } }) },
        { "plain.aiff", container ("FORM", "AIFF", { { "COMM", aiffCommon (2, frames) }, { "SSND", aiffSound (pcm16 (frames, 2, true)) } }) },
        { "odd chunks.aiff", container ("FORM", "AIFF", { { "ANNO", odd }, { "COMM", aiffCommon (1, frames) }, { "MARK", markers }, { "COMT", odd }, { "SSND", aiffSound (pcm16 (frames, 1, true)) }, { "ANNO", odd } }) },
        { "sound first.aiff", container ("FORM", "AIFF", { { "SSND", aiffSound (pcm16 (frames, 2, true)) }, { "MARK", markers }, { "COMM", aiffCommon (2, frames) } }) },
        { "version.aif", container ("FORM", "AIFC", { { "FVER", bytesOf ({ 0xa2, 0x80, 0x51, 0x40 }) }, { "ANNO", odd }, { "COMM", aiffCommon (2, frames, "sowt") }, { "SSND", aiffSound (pcm16 (frames, 2, false)) } }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_TRUE (decodesAsTheFrameworkReadsIt (hostile::write (temp.file (c.name), c.bytes)));
    }
}

TEST (TapeLoading, Rf64SizesBeyondTheFileAreRefused)
{
    TempDir temp;
    Deck deck;
    // The RIFF and data sizes of "ds64" (at 20 and 28), as 64-bit claims no file holds.
    for (const juce::uint64 claim : { 0x7fffffffffffffffull, 0xffffffffffffffffull, 0x8000000000000000ull })
    {
        SCOPED_TRACE (juce::String::toHexString ((juce::int64) claim));
        // The container is valid and really holds 480 stereo frames. Only the two 64-bit sizes are
        // overwritten, lowest byte first.
        auto bytes = container ("RF64", "WAVE", { { "fmt ", wavFormat (2) }, { "data", pcm16 (480, 2, false) } });
        auto* data = static_cast<char*> (bytes.getData());
        for (const size_t at : { (size_t) 20, (size_t) 28 })
            for (int i = 0; i < 8; ++i)
                data[at + (size_t) i] = (char) (claim >> (8 * i));
        const auto file = hostile::write (temp.file ("claims.wav"), bytes);
        const auto message = loadAndWait (deck.tape, file, 5000);
        ASSERT_TRUE (message.has_value()) << "the load never finished";
        // Too long for the file, or as a negative size, empty.
        EXPECT_TRUE (*message == "Could not read claims.wav." || *message == "That file is empty or longer than an hour.") << *message;
        // The deck never had a song, so it must still be empty after each refusal.
        EXPECT_EQ (deck.tape.song, nullptr);
    }
}

TEST (TapeLoading, MarkersAndLabelsArePassedOverUnread)
{
    if (!readsSoFar().has_value())
        GTEST_SKIP() << "the system counts no reads (/proc/self/io)";

    TempDir temp;
    // without is the same sound without its markers or labels. It serves as the reference, so the
    // slow item-by-item reading is not needed for the comparison.
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes, without;
        double rate;
    };
    // The framework's readers take these item by item, a few bytes a read: a few hundred
    // thousand reads here, minutes for files of a hundred megabytes.
    const Case cases[] = {
        { "markers.aiff", hostile::aiffWithMarkers (4), hostile::aiffWithMarkers (0), 44100.0 }, // 2.6 MB of markers
        { "labels.wav", hostile::wavWithLabels (1u << 17), hostile::wavWithLabels (0), 48000.0 }, // 2 MB of cue labels
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = hostile::write (temp.file (c.name), c.bytes);
        const auto before = *readsSoFar();
        {
            // The deck is destroyed before the counters are read again, so none of its work can
            // fall outside the measurement.
            Deck deck (c.rate);
            EXPECT_EQ (loadAndWait (deck.tape, file), juce::String());
        }
        const auto after = *readsSoFar();
        // The counters cover the whole process, so the comparison with the framework's reader has
        // to come after them. Each file has 2 MB or more of markers or labels, so a loader that
        // read through them would pass the limit of 1 MiB even with few, large reads.
        EXPECT_LT (after.first - before.first, 100) << "read calls";
        EXPECT_LT (after.second - before.second, 1 << 20) << "bytes read";
        EXPECT_TRUE (decodesAsTheFrameworkReads (file, hostile::write (temp.file (juce::String ("without ") + c.name), c.without)));
    }
}

//==============================================================================
TEST (TapeLoading, FailuresReportTheirSentenceAndKeepTheSong)
{
    TempDir temp;
    const auto good = temp.file ("good.wav");
    ASSERT_TRUE (writeAudio (good, 48000.0, 2, 4800, signature));

    const auto empty = temp.file ("empty.wav");
    ASSERT_TRUE (writeAudio (empty, 48000.0, 2, 0, signature));
    const auto text = temp.file ("notes.wav");
    text.replaceWithText ("not audio at all");
    const auto m4a = temp.file ("clip.m4a");
    ASSERT_TRUE (writeAudio (temp.file ("w.wav"), 48000.0, 2, 4800, signature));
    temp.file ("w.wav").copyFileTo (m4a); // readable bytes, but no decoder takes the type
    const auto wma = temp.file ("clip.wma");
    wma.replaceWithText ("not a decodable stream");
    const auto folder = temp.file ("folder.wav");
    folder.createDirectory();
    const auto fifo = temp.file ("pipe.wav");
    // Opening a pipe for reading blocks until somebody opens it for writing, and nobody does here.
    // The deck has to notice the file's kind before it opens it in the usual way.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto pipeLink = temp.file ("pipe-link.wav");
    // The links check that the target's kind counts and not the link's: one leads to the pipe, one
    // to a device that yields zeros without end, one to a folder.
    ASSERT_TRUE (fifo.createSymbolicLink (pipeLink, true));
    const auto zeroLink = temp.file ("zero-link.wav");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zeroLink, true));
    const auto folderLink = temp.file ("folder-link.mp3");
    ASSERT_TRUE (folder.createSymbolicLink (folderLink, true));

    // A zero sample rate in the header: the framework's readers refuse such files.
    auto zeroRate = temp.file ("zero.wav");
    {
        juce::MemoryBlock bytes;
        good.loadFileAsData (bytes);
        auto* data = static_cast<char*> (bytes.getData());
        // Walks the chunks from offset 12, behind "RIFF", the size and "WAVE". Each step skips the
        // 8-byte chunk header and the body.
        size_t at = 12;
        while (at + 8 < bytes.getSize() && std::memcmp (data + at, "fmt ", 4) != 0)
            at += 8 + static_cast<size_t> (juce::ByteOrder::littleEndianInt (data + at + 4));
        ASSERT_LT (at + 16, bytes.getSize());
        // The rate sits 12 bytes after the start of the chunk: 8 of header, 2 of format and 2 of
        // channel count.
        std::fill (data + at + 12, data + at + 16, 0); // the format chunk's rate
        zeroRate.replaceWithData (bytes.getData(), bytes.getSize());
    }

    struct Case
    {
        juce::File file;
        juce::String message;
    };
    const Case cases[] = {
        { temp.file ("missing.wav"), "Could not read missing.wav." },
        { text, "Could not read notes.wav." },
        { m4a, "Could not read clip.m4a." },
        { wma, "Could not read clip.wma." },
        { folder, "Could not read folder.wav." },
        { fifo, "Could not read pipe.wav." },
        { pipeLink, "Could not read pipe-link.wav." },
        { juce::File ("/dev/zero"), "Could not read zero." },
        { zeroLink, "Could not read zero-link.wav." },
        { folderLink, "Could not read folder-link.mp3." },
        { zeroRate, "Could not read zero.wav." },
        { empty, "That file is empty or longer than an hour." },
    };

    Deck deck;
    // A load still waiting on the pipe (the fault back) is freed before the deck joins it.
    const tov::test::PipeRelease release { { fifo } };
    // The song and the playback state set here are what each refusal must leave alone. No audio is
    // rendered in this test, so the position can change only if a load touches it.
    ASSERT_EQ (loadAndWait (deck.tape, good), juce::String());
    const auto before = deck.tape.song;
    deck.tape.playing.store (true);
    deck.tape.seekSec (0.05);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName());
        const auto message = loadAndWait (deck.tape, c.file, 5000);
        ASSERT_TRUE (message.has_value()) << "the load never finished";
        EXPECT_EQ (*message, c.message);
        EXPECT_EQ (deck.tape.notice, c.message);
        EXPECT_EQ (deck.tape.song, before);
        EXPECT_TRUE (deck.tape.playing.load());
        EXPECT_DOUBLE_EQ (deck.tape.position.load(), 0.05);
        EXPECT_FALSE (deck.tape.loading.load());
    }
}

TEST (TapeLoading, AnHourLoadsAndOneSampleMoreIsRefused)
{
    TempDir temp;
    // A square wave needs no sine for each of the 28.8 million samples, which keeps the writing of
    // the files short.
    const auto quiet = [] (int, juce::int64 i, double)
    { return (i % 1000) < 500 ? 0.25f : -0.25f; };
    const auto hour = temp.file ("hour.wav");
    const auto longer = temp.file ("longer.wav");
    // At the lowest rate a song may have, in 8 bits: 29 MB on disk, 230 MB on the deck.
    ASSERT_TRUE (writeAudio (hour, 8000.0, 1, 28800000, quiet, 8));
    ASSERT_TRUE (writeAudio (longer, 8000.0, 1, 28800001, quiet, 8));

    // A deck at the file's rate converts nothing, so the limit is tested to the sample: 3600 s at
    // 8000 Hz are 28800000 samples.
    Deck deck (8000.0);
    EXPECT_EQ (loadAndWait (deck.tape, hour), juce::String());
    ASSERT_NE (deck.tape.song, nullptr);
    EXPECT_EQ (deck.tape.song->audio.getNumSamples(), 28800000);
    EXPECT_DOUBLE_EQ (deck.tape.lengthSec(), 3600.0);

    EXPECT_EQ (loadAndWait (deck.tape, longer), juce::String ("That file is empty or longer than an hour."));
    EXPECT_EQ (deck.tape.song->file, hour);
}

TEST (TapeLoading, RunningOutOfMemoryIsReportedAndTheSongKept)
{
    TempDir temp;
    const auto small = temp.file ("small.wav");
    ASSERT_TRUE (writeAudio (small, 96000.0, 2, 9600, signature));
    // Twenty minutes at 8 kHz: under ten megabytes on disk, nearly a gigabyte once converted.
    const auto big = temp.file ("big.wav");
    // 9600000 samples at 8 kHz become 115200000 at 96 kHz. Two channels of 4-byte floats then need
    // about 922 MB, more than the limit of 512 MB set below.
    ASSERT_TRUE (writeAudio (
        big, 8000.0, 1, 9600000, [] (int, juce::int64, double)
        { return 0.1f; },
        8));

    Deck deck (96000.0);
    ASSERT_EQ (loadAndWait (deck.tape, small), juce::String());
    const auto before = deck.tape.song;

    std::optional<juce::String> message;
    {
        // The limit covers the load alone and is lifted before the checks, which need memory
        // themselves. The message is declared outside so that it survives the block.
        hostile::AddressSpaceLimit limit (512u * 1024u * 1024u);
        message = loadAndWait (deck.tape, big);
    }
    ASSERT_TRUE (message.has_value());
    EXPECT_EQ (*message, "Not enough memory to load that file.");
    EXPECT_EQ (deck.tape.notice, "Not enough memory to load that file.");
    EXPECT_EQ (deck.tape.song, before);
}

TEST (TapeLoading, SecondLoadWhileOneRunsIsRefusedAtOnce)
{
    TempDir temp;
    const auto first = temp.file ("first.wav");
    const auto second = temp.file ("second.wav");
    // Twenty seconds that need converting. The first load's end is delivered only by pumped
    // messages, so it still counts as running when the second call comes.
    ASSERT_TRUE (writeAudio (first, 44100.0, 2, 44100 * 20, signature));
    ASSERT_TRUE (writeAudio (second, 48000.0, 2, 4800, signature));

    Deck deck;
    std::optional<juce::String> firstDone, secondDone;
    deck.tape.load (first, [&] (const juce::String& m)
                    { firstDone = m; });
    deck.tape.load (second, [&] (const juce::String& m)
                    { secondDone = m; });
    ASSERT_TRUE (secondDone.has_value()); // at once, before any message is pumped
    EXPECT_EQ (*secondDone, "Still loading the last one.");
    EXPECT_FALSE (firstDone.has_value());
    // The refused call answers its own caller only; the notice on the deck is left as it was.
    EXPECT_EQ (deck.tape.notice, "");

    ASSERT_TRUE (pumpUntil ([&]
                            { return firstDone.has_value(); },
                            30000));
    EXPECT_EQ (*firstDone, "");
    ASSERT_NE (deck.tape.song, nullptr);
    EXPECT_EQ (deck.tape.song->file, first);

    // An empty callback is allowed.
    deck.tape.load (second, {});
    ASSERT_TRUE (pumpUntil ([&]
                            { return !deck.tape.loading.load(); },
                            10000));
    EXPECT_EQ (deck.tape.song->file, second);
}

TEST (TapeLoading, NewSongStopsAndRewindsButKeepsSpeedAndLevel)
{
    TempDir temp;
    const auto one = temp.file ("one.wav");
    const auto two = temp.file ("two.wav");
    ASSERT_TRUE (writeAudio (one, 48000.0, 2, 48000, signature));
    ASSERT_TRUE (writeAudio (two, 48000.0, 2, 48000, signature));

    Deck deck;
    ASSERT_EQ (loadAndWait (deck.tape, one), juce::String());
    auto& t = deck.tape;
    // Every value is moved away from what the new song should leave, so a field that is not reset,
    // or is reset wrongly, shows below.
    t.playing.store (true);
    t.loop.store (true);
    t.a.store (0.2);
    t.b.store (0.4);
    t.passes.store (3);
    t.speed.store (0.7f);
    t.ramp.store (0.05f);
    t.cap.store (0.9f);
    t.level.store (0.3f);
    t.seekSec (0.3);

    ASSERT_EQ (loadAndWait (t, two), juce::String());
    EXPECT_FALSE (t.playing.load());
    EXPECT_FALSE (t.loop.load());
    EXPECT_EQ (t.a.load(), 0.0);
    EXPECT_EQ (t.b.load(), 0.0);
    EXPECT_EQ (t.passes.load(), 0);
    EXPECT_EQ (t.position.load(), 0.0);
    // The seek to 0.3 asked for above must be gone as well, or the new song would jump there with
    // the first block.
    EXPECT_EQ (t.pendingSeek.load(), 0.0);
    EXPECT_EQ (t.speed.load(), 0.7f);
    EXPECT_EQ (t.ramp.load(), 0.05f);
    EXPECT_EQ (t.cap.load(), 0.9f);
    EXPECT_EQ (t.level.load(), 0.3f);
}

TEST (TapeLoading, RateChangeDuringALoadReloadsAndReportsOnce)
{
    TempDir temp;
    const auto file = temp.file ("song.wav");
    ASSERT_TRUE (writeAudio (file, 44100.0, 2, 44100 * 20, signature));

    Deck deck;
    int calls = 0;
    // An empty message means success, so the start value has to be something else.
    juce::String message = "unset";
    deck.tape.load (file, [&] (const juce::String& m)
                    { ++calls; message = m; });
    deck.tape.prepare (96000.0, 256); // the host changes its rate while the worker runs

    ASSERT_TRUE (pumpUntil ([&]
                            { return calls > 0; },
                            30000));
    // Waits on after the first callback, so a second one from the repeated load would still be
    // counted.
    pumpFor (200);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (message, "");
    ASSERT_NE (deck.tape.song, nullptr);
    EXPECT_EQ (deck.tape.song->sampleRate, 96000.0);
    // Twenty seconds at 96 kHz, 1920000 samples: the song has the new rate's length and not the
    // 960000 of the rate at which the load began.
    EXPECT_EQ (deck.tape.song->audio.getNumSamples(), static_cast<int> (std::ceil (44100 * 20 / (44100.0 / 96000.0))));
}

TEST (TapeLoading, DestroyingThePlayerDuringALoadNeverCallsBack)
{
    TempDir temp;
    const auto file = temp.file ("song.wav");
    ASSERT_TRUE (writeAudio (file, 44100.0, 2, 44100 * 10, signature));

    // Outlives the deck, so a callback that came too late would be recorded and not write to a
    // dead variable.
    bool called = false;
    {
        Deck deck;
        deck.tape.load (file, [&] (const juce::String&)
                        { called = true; });
    }
    pumpFor (1500);
    EXPECT_FALSE (called);
}

namespace
{
/** How many threads of this process bear the name the deck gives its loads. */
int songThreads()
{
    int count = 0;
    // Linux has one folder here for each thread, with its name in "comm". Names are cut to 15
    // characters there, and the deck's has 12. A thread that ends during the walk leaves an
    // unreadable file, which gives an empty name and is not counted.
    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        std::ifstream comm (task.path() / "comm");
        std::string name;
        std::getline (comm, name);
        count += name == "Tovmark song" ? 1 : 0;
    }
    return count;
}
} // namespace

TEST (TapeLoading, DestroyingThePlayerCancelsItsLoadAndEndsItsThread)
{
    // An hour of WMA takes seconds to decode; the player goes while the sound is decoded.
    const auto file = juce::File (TOV_TEST_SONGS_DIR).getChildFile ("hour-11025-1.wma");
    ASSERT_TRUE (file.existsAsFile());
    const auto fileBytes = file.getSize();
    const auto start = readsSoFar();
    if (!start.has_value())
        GTEST_SKIP() << "the system keeps no count of the bytes read";
    // Bytes read by the whole process since the test began. Dereferencing is fine here, as the
    // test has been skipped already if the system keeps no count.
    const auto bytesRead = [&start]
    { return readsSoFar()->second - start->second; };

    bool called = false;
    {
        Deck deck (11025.0);
        deck.tape.load (file, [&] (const juce::String&)
                        { called = true; });
        // Past the check of the file's packets, which reads it once, into its sound.
        ASSERT_TRUE (pumpUntil ([&]
                                { return bytesRead() > fileBytes + (1 << 20); },
                                30000));
        EXPECT_EQ (songThreads(), 1);
    }
    // Checked directly after the deck's scope without any pumping, so the destructor must have
    // waited for its thread.
    EXPECT_EQ (songThreads(), 0);
    // The check of the packets reads the file once and a full decode would read it a second time.
    // Staying below twice its size shows that the decode was broken off.
    EXPECT_LT (bytesRead(), 2 * fileBytes) << "the load read on";
    pumpFor (200);
    EXPECT_FALSE (called);
}

TEST (TapeLoading, ReplacedSongIsFreedSoonAfterTheAudioThreadLetsGo)
{
    Deck deck;
    auto& t = deck.tape;
    // A weak pointer watches the song without keeping it alive. The block below ends the test's
    // own strong reference, so afterwards only the deck holds it.
    std::weak_ptr<const ZB::Tape::Song> first;
    {
        auto song = makeSong (4800, 48000.0, [] (int, int)
                              { return 0.1f; });
        first = song;
        ASSERT_TRUE (t.put (song, {}));
    }

    // The audio thread holds the song through a block while it is replaced.
    auto held = first.lock();
    ASSERT_TRUE (t.put (makeSong (4800, 48000.0, [] (int, int)
                                  { return 0.2f; }),
                        {}));
    EXPECT_TRUE (t.retired->scheduled);
    // Long enough for the clean-up to look at the retired song, find it in use and stay scheduled
    // for another try.
    pumpFor (1200);
    EXPECT_FALSE (first.expired()) << "freed while still held";
    EXPECT_TRUE (t.retired->scheduled);

    held.reset();
    ASSERT_TRUE (pumpUntil ([&]
                            { return first.expired(); },
                            1500));
    // With nothing left to free, the clean-up has to stop scheduling itself.
    ASSERT_TRUE (pumpUntil ([&]
                            { return !t.retired->scheduled; },
                            1500));
    // The list is guarded by this lock, so it is taken even for a look.
    const juce::ScopedLock sl (t.retired->lock);
    EXPECT_TRUE (t.retired->songs.empty());
}

TEST (TapeLoading, PuttingTheSameSongBackKeepsItFreeable)
{
    Deck deck;
    auto& t = deck.tape;
    std::weak_ptr<const ZB::Tape::Song> first;
    {
        auto song = makeSong (4800, 48000.0, [] (int, int)
                              { return 0.1f; });
        first = song;
        ASSERT_TRUE (t.put (song, {}));
        // The song replaces itself here, so it is the outgoing and the current one at once.
        // Holding it twice must not make it look in use for good once the deck is emptied below.
        ASSERT_TRUE (t.put (song, {}));
    }
    ASSERT_TRUE (t.put (nullptr, {}));
    ASSERT_TRUE (pumpUntil ([&]
                            { return first.expired() && !t.retired->scheduled; },
                            2000));
}

//==============================================================================
TEST (TapeResampling, SameRateIsTheInputTwoSamplesLate)
{
    // The right channel is the left one negated, so mixed-up channels would not pass.
    const auto song = makeSong (1000, 48000.0, [] (int ch, int i)
                                { return (ch == 0 ? 1.0f : -1.0f) * std::sin (0.01f * i); });
    const auto same = ZB::Tape::resampled (song, 48000.0);
    ASSERT_EQ (same->audio.getNumSamples(), 1000);
    for (int ch = 0; ch < 2; ++ch)
    {
        // The interpolator delays by two samples: output 2 is input 0, and the two before it are
        // silent. The input's last two samples fall off the end, as the length stays 1000.
        EXPECT_EQ (same->audio.getSample (ch, 0), 0.0f);
        EXPECT_EQ (same->audio.getSample (ch, 1), 0.0f);
        for (int i = 2; i < 1000; ++i)
            ASSERT_NEAR (same->audio.getSample (ch, i), song->audio.getSample (ch, i - 2), 1.0e-6f) << i;
    }
}

TEST (TapeResampling, ConvertsLengthAndKeepsPitchBothWays)
{
    struct Case
    {
        double from, to;
    };
    // Covers small and large steps both up and down. The lowest target, 8 kHz, can still carry the
    // 440 Hz tone, since its limit is 4 kHz.
    for (const auto c : { Case{ 44100.0, 48000.0 }, Case{ 48000.0, 44100.0 }, Case{ 22050.0, 96000.0 }, Case{ 96000.0, 8000.0 } })
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        // One second of input, so the output must have about as many samples as the target rate:
        // 44100 / (44100 / 48000) gives 48000.
        const auto n = static_cast<int> (c.from);
        const auto song = makeSong (n, c.from, [&] (int, int i)
                                    { return 0.5f * static_cast<float> (std::sin (2.0 * std::numbers::pi * 440.0 * i / c.from)); });
        const auto out = ZB::Tape::resampled (song, c.to);
        EXPECT_EQ (out->sampleRate, c.to);
        EXPECT_EQ (out->audio.getNumSamples(), static_cast<int> (std::ceil (n / (c.from / c.to))));
        const auto from = static_cast<int> (0.25 * c.to);
        const auto len = static_cast<int> (0.5 * c.to);
        EXPECT_NEAR (peakFrequency (out->audio.getReadPointer (1) + from, len, c.to, 400, 480), 440.0, 0.1);
        EXPECT_NEAR (out->audio.getRMSLevel (0, from, len), 0.5 / std::sqrt (2.0), 0.005);
    }
}

TEST (TapeResampling, KeepsNameFileAndPeaks)
{
    auto song = std::make_shared<ZB::Tape::Song>();
    song->audio.setSize (2, 100);
    song->audio.clear();
    song->sampleRate = 44100.0;
    song->name = "riff";
    song->file = juce::File ("/music/riff.wav");
    // The audio is silent while the peaks are 0.5. Peaks worked out anew from the samples would be
    // 0, so the test passes only if they are carried over.
    song->peaks.assign (600, 0.5f);
    const auto out = ZB::Tape::resampled (song, 48000.0);
    EXPECT_EQ (out->name, "riff");
    EXPECT_EQ (out->file, song->file);
    EXPECT_EQ (out->peaks, song->peaks);
}

TEST (TapeResampling, ShortSongHasZeroPeaksInItsEmptyBuckets)
{
    TempDir temp;
    const auto file = temp.file ("blip.wav");
    // A constant negative level: the peaks are magnitudes, so the filled buckets must show 0.75.
    ASSERT_TRUE (writeAudio (file, 48000.0, 1, 300, [] (int, juce::int64, double)
                             { return -0.75f; }));
    Deck deck;
    ASSERT_EQ (loadAndWait (deck.tape, file), juce::String());
    // With bounds rounded down, bucket j covers the samples from j * 300 / 600 up to (j + 1) * 300
    // / 600. Bucket 0 runs from 0 to 0 and is empty, bucket 1 from 0 to 1 and holds sample 0.
    const auto& peaks = deck.tape.song->peaks;
    ASSERT_EQ (peaks.size(), 600u);
    // 300 samples over 600 buckets: every other bucket is empty.
    for (size_t j = 0; j < 600; ++j)
        EXPECT_FLOAT_EQ (peaks[j], j % 2 == 1 ? 0.75f : 0.0f) << j;
}
} // namespace TOV_UNITY_ID
