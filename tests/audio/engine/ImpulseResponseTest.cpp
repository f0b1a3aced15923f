/*
 * Checks the decoder that turns the bytes of a WAV file into one channel of samples and a sample
 * rate. Well-formed files come from JUCE's writer or from a small integer writer, and are compared
 * with the buffer they were made from. Headers that contradict their contents are assembled by
 * hand from a description, so that each refusal can be matched to its exact message. A refused
 * file must leave the caller's earlier result as it was, and a last test damages a good header at
 * random to show that decoding ends within the length limit.
 */
#include "audio/engine/ImpulseResponse.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

namespace TOV_UNITY_ID
{

namespace
{

/** Channel ch of the test response: a decaying tone, different on every channel. */
float valueAt (int ch, int i)
{
    // The peak stays below 0.9, so integer formats never clip. Channel 0 starts at 0 and channel 1
    // at about 0.78, which tells them apart from the first sample.
    return (float) (0.9 * std::exp (-i / 300.0) * std::sin (0.05 * i + ch * std::numbers::pi / 3.0));
}

juce::AudioBuffer<float> makeResponse (int channels, int length)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, valueAt (ch, i));
    return b;
}

/** WAV bytes written by the framework's own writer (32 bits are written as float). */
juce::MemoryBlock writeWav (const juce::AudioBuffer<float>& buffer, double rate, int bits, const juce::StringPairArray& metadata = {})
{
    juce::MemoryBlock block;
    // The unique_ptr keeps the stream until the writer exists: if no writer can be made, ownership
    // stays here and the early return frees it.
    auto stream = std::make_unique<juce::MemoryOutputStream> (block, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), rate, (unsigned int) buffer.getNumChannels(), bits, metadata, 0));
    // An ASSERT macro cannot be used in a function that returns a value, so the failure is
    // recorded here and the null case handled separately.
    EXPECT_NE (writer, nullptr);
    if (writer == nullptr)
        return {};
    stream.release(); // now the writer's
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    writer.reset(); // finishes the header and flushes the stream into the block
    return block;
}

/** A 32-bit integer PCM WAV, which the framework's writer does not make. */
juce::MemoryBlock writeInt32Wav (const juce::AudioBuffer<float>& buffer, int rate)
{
    const int channels = buffer.getNumChannels(), frames = buffer.getNumSamples();
    const int dataBytes = channels * frames * 4;
    juce::MemoryOutputStream out;
    // The RIFF size counts everything after itself: 4 bytes for WAVE, 24 for the format chunk and
    // 8 for the data header make 36, plus the samples. For 100 mono frames that is 436. JUCE's
    // writeInt and writeShort are little-endian, as RIFF requires.
    out.write ("RIFF", 4);
    out.writeInt (36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1); // integer PCM
    out.writeShort ((short) channels);
    out.writeInt (rate);
    out.writeInt (rate * channels * 4);
    out.writeShort ((short) (channels * 4));
    out.writeShort (32);
    out.write ("data", 4);
    out.writeInt (dataBytes);
    // Frames are the outer loop because WAV interleaves its channels. Scaling in double keeps all
    // 32 bits, and full scale maps to the largest int without overflow.
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            out.writeInt ((int) std::lround (buffer.getSample (ch, i) * 2147483647.0));
    return out.getMemoryBlock();
}

juce::MemoryBlock textBytes (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); }

juce::MemoryBlock fromHex (const char* hex)
{
    juce::MemoryBlock block;
    block.loadFromHexString (hex);
    return block;
}

/** A hand-made WAV header: any chunks given, then the format chunk and a data chunk that
    declares dataBytes and holds presentBytes of silence. */
struct RawWav
{
    int channels = 1;
    int rate = 48000;
    int bits = 16;
    // Goes into the data header only. Keeping it apart from presentBytes lets a header promise
    // more than the file holds.
    juce::uint32 dataBytes = 200;
    juce::uint32 presentBytes = 200;
    juce::MemoryBlock before; // whole chunks ahead of the format chunk
    juce::MemoryBlock after;  // bytes after the sample data
};

// A chunk whose declared size need not match its body. RIFF pads odd chunks to an even length
// without counting the pad, so declaring 3 and writing 4 is a correct odd chunk, while 3 and 3
// lacks its pad.
juce::MemoryBlock chunk (const char* tag, juce::uint32 declared, juce::uint32 present)
{
    juce::MemoryOutputStream out;
    out.write (tag, 4);
    out.writeInt ((int) declared);
    for (juce::uint32 i = 0; i < present; ++i)
        out.writeByte ('x');
    return out.getMemoryBlock();
}

juce::MemoryBlock makeRaw (const RawWav& w)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The outer size follows the bytes really written, so a false dataBytes is the only lie in the
    // header unless the extra chunks bring their own.
    out.writeInt ((int) (36 + w.before.getSize() + w.presentBytes + w.after.getSize()));
    out.write ("WAVE", 4);
    out << w.before;
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) w.channels);
    out.writeInt (w.rate);
    // The product is taken in 64 bits: 48000 Hz, 16385 channels and 16 bits give 12583680000
    // before the division, far beyond an int, though the result of 1572960000 fits again.
    out.writeInt ((int) ((juce::int64) w.rate * w.channels * w.bits / 8));
    // For 16385 channels of 16 bits the value is 32770, too large for a signed short; the cast
    // keeps the same 16 bits, which is what the unsigned header field needs.
    out.writeShort ((short) (w.channels * w.bits / 8));
    out.writeShort ((short) w.bits);
    out.write ("data", 4);
    out.writeInt ((int) w.dataBytes);
    for (juce::uint32 i = 0; i < w.presentBytes; ++i)
        out.writeByte (0);
    out << w.after;
    return out.getMemoryBlock();
}
} // namespace

//==============================================================================
namespace
{
struct FormatCase
{
    int bits;
    // Chooses writeInt32Wav instead of the framework's writer, and matters only at 32 bits.
    bool integer32;
    double rate;
    float tolerance; // one step of the format
};

void PrintTo (const FormatCase& c, std::ostream* os)
{
    *os << c.bits << (c.bits == 32 ? (c.integer32 ? "-bit integer" : "-bit float") : "-bit") << " at " << c.rate << " Hz";
}

class DecodeIrFormats : public ::testing::TestWithParam<FormatCase>
{
};
} // namespace

TEST_P (DecodeIrFormats, DecodesSamplesAndRate)
{
    const auto c = GetParam();
    const auto source = makeResponse (1, 2000);
    const auto bytes = c.integer32 ? writeInt32Wav (source, (int) c.rate) : writeWav (source, c.rate, c.bits);

    DecodedIr ir;
    const auto result = decodeIr (bytes, ir);
    // Stops the test here on failure, as do the two shape checks below, so the loop never indexes
    // a buffer of the wrong size.
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (ir.sourceRate, c.rate);
    ASSERT_EQ (ir.samples.getNumChannels(), 1);
    ASSERT_EQ (ir.samples.getNumSamples(), 2000);
    for (int i = 0; i < 2000; ++i)
        ASSERT_NEAR (ir.samples.getSample (0, i), source.getSample (0, i), c.tolerance) << "sample " << i;
}

// The float rows allow no error at all, so their samples must come back bit for bit. The 32-bit
// integer row allows 1e-7 because its samples pass through a conversion to float, whose step just
// below 1 is about 6e-8. The rates 8000 and 384000 are the ends of the accepted range; the
// refusals further down lie 1 Hz outside them.
INSTANTIATE_TEST_SUITE_P (Formats,
                          DecodeIrFormats,
                          ::testing::Values (FormatCase{ 8, false, 48000.0, 1.0f / 64 },
                                             FormatCase{ 16, false, 48000.0, 1.0f / 16384 },
                                             FormatCase{ 16, false, 44100.0, 1.0f / 16384 },
                                             FormatCase{ 24, false, 96000.0, 1.0e-6f },
                                             FormatCase{ 32, false, 48000.0, 0.0f },
                                             FormatCase{ 32, false, 8000.0, 0.0f },
                                             FormatCase{ 32, false, 384000.0, 0.0f },
                                             FormatCase{ 32, true, 48000.0, 1.0e-7f }));

TEST (DecodeIr, KeepsOnlyTheFirstChannel)
{
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        const auto source = makeResponse (channels, 700);
        DecodedIr ir;
        ASSERT_TRUE (decodeIr (writeWav (source, 48000.0, 32), ir).wasOk());
        ASSERT_EQ (ir.samples.getNumChannels(), 1);
        ASSERT_EQ (ir.samples.getNumSamples(), 700);
        // Exact equality rules out a mixdown: for two channels the average of the first sample
        // would be about 0.39 instead of 0.
        for (int i = 0; i < 700; ++i)
            ASSERT_EQ (ir.samples.getSample (0, i), source.getSample (0, i));
    }
}

TEST (DecodeIr, ReadsBroadcastWav)
{
    // The metadata makes the writer add a broadcast chunk, which the decoder has to step over to
    // reach the samples.
    const auto metadata = juce::WavAudioFormat::createBWAVMetadata ("cabinet", "Tovmark", "ir", juce::Time (2024, 0, 1, 0, 0), 0, {});
    const auto source = makeResponse (1, 300);
    DecodedIr ir;
    const auto result = decodeIr (writeWav (source, 48000.0, 24, metadata), ir);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (ir.samples.getNumSamples(), 300);
}

TEST (DecodeIr, LengthLimitIsTenSecondsAtTheFilesRate)
{
    DecodedIr ir;
    // Ten seconds at 8000 Hz are 80000 samples: that many pass, and a single one more is refused
    // below.
    EXPECT_TRUE (decodeIr (writeWav (makeResponse (1, 80000), 8000.0, 16), ir).wasOk());
    EXPECT_EQ (ir.samples.getNumSamples(), 80000);
    EXPECT_FALSE (decodeIr (writeWav (makeResponse (1, 80001), 8000.0, 16), ir).wasOk());
}

TEST (DecodeIr, RefusesBadInputAndKeepsThePreviousResult)
{
    auto withNaN = makeResponse (1, 100);
    withNaN.setSample (0, 40, std::numeric_limits<float>::quiet_NaN());
    auto withInf = makeResponse (1, 100);
    // The last sample of the buffer, so a scan for non-finite values that stops one short would
    // miss it. Only the 32-bit float format can carry such values into the file.
    withInf.setSample (0, 99, -std::numeric_limits<float>::infinity());

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };
    const Case cases[] = {
        { "empty", juce::MemoryBlock() },
        { "text", textBytes ("this is not a wave file at all, only text") },
        { "riff header only", textBytes ("RIFF\x04\x00\x00\x00WAVE") },
        { "no samples", writeWav (makeResponse (1, 0), 48000.0, 16) },
        { "zero rate", writeInt32Wav (makeResponse (1, 100), 0) },
        { "rate below 8000", writeWav (makeResponse (1, 100), 7999.0, 16) },
        { "rate above 384000", writeWav (makeResponse (1, 100), 384001.0, 16) },
        { "eleven seconds", writeWav (makeResponse (1, 11 * 44100), 44100.0, 16) },
        { "NaN sample", writeWav (withNaN, 48000.0, 32) },
        { "infinite sample", writeWav (withInf, 48000.0, 32) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DecodedIr ir;
        // Fills the result first with a length that none of the bad files has, so a decoder that
        // overwrote it before refusing would be noticed.
        ASSERT_TRUE (decodeIr (writeWav (makeResponse (1, 64), 44100.0, 16), ir).wasOk());

        const auto result = decodeIr (c.bytes, ir);
        EXPECT_TRUE (result.failed());
        EXPECT_FALSE (result.getErrorMessage().isEmpty());
        EXPECT_EQ (ir.samples.getNumSamples(), 64);
        EXPECT_EQ (ir.sourceRate, 44100.0);
    }
}

// Found by fuzzing: 49 bytes declaring 16385 channels and 104 MB of data kept the framework's
// reader busy for minutes.
TEST (DecodeIr, RefusesTheManyChannelHeaderAtOnce)
{
    const auto bytes = fromHex ("52494646a400000057415645666d742010000000010001408"
                                "0b9000000770100020010006461746180c53506741c4037c8");
    // Catches a mistyped or shortened string before the decoder is judged by it.
    ASSERT_EQ (bytes.getSize(), 49u);

    DecodedIr ir;
    const auto result = decodeIr (bytes, ir);
    EXPECT_EQ (result.getErrorMessage(), "Unsupported channel count: 16385.");
    EXPECT_EQ (ir.samples.getNumSamples(), 0);
}

struct HeaderCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique in the table.
    const char* name;
    RawWav wav;
    const char* message; // empty: decodes
};

void PrintTo (const HeaderCase& c, std::ostream* os) { *os << c.name; }

class DecodeIrHeaders : public ::testing::TestWithParam<HeaderCase>
{
};

// Every refusal happens before a sample is read, so none of these may take more than a moment.
TEST_P (DecodeIrHeaders, AreCheckedBeforeReading)
{
    const auto& c = GetParam();
    DecodedIr ir;
    const auto result = decodeIr (makeRaw (c.wav), ir);
    EXPECT_EQ (result.getErrorMessage(), juce::String (c.message));
    if (result.wasOk())
    {
        EXPECT_EQ (ir.samples.getNumChannels(), 1);
        // Data bytes divided by the bytes of one frame: 600 bytes of 24-bit stereo are 600 / 6 =
        // 100 samples. It is evaluated only after success, so the row with no channels never
        // divides by zero.
        EXPECT_EQ (ir.samples.getNumSamples(), (int) (c.wav.dataBytes / (juce::uint32) (c.wav.channels * c.wav.bits / 8)));
        EXPECT_EQ (ir.sourceRate, (double) c.wav.rate);
    }
}

RawWav raw (int channels, int rate, int bits, juce::uint32 dataBytes, juce::uint32 presentBytes)
{
    RawWav w;
    w.channels = channels;
    w.rate = rate;
    w.bits = bits;
    w.dataBytes = dataBytes;
    w.presentBytes = presentBytes;
    return w;
}

// Takes and returns the description by value, so a table row can wrap raw in a single expression.
RawWav withBefore (RawWav w, juce::MemoryBlock chunks)
{
    w.before = std::move (chunks);
    return w;
}

RawWav withAfter (RawWav w, juce::MemoryBlock bytes)
{
    w.after = std::move (bytes);
    return w;
}

// Only 12 bytes are written, so the format and data chunks that makeRaw puts behind them fall
// inside the announced 4000.
juce::MemoryBlock listAdtlPastTheEnd()
{
    // A LIST chunk announcing more than the file holds: the framework's cue-label reader
    // would never leave it.
    juce::MemoryOutputStream out;
    out.write ("LIST", 4);
    out.writeInt (4000);
    out.write ("adtl", 4);
    return out.getMemoryBlock();
}

// Several rows sit on either side of a limit: 80000 against 80001 samples, or 200 declared bytes
// with 200 against 199 present. ManyChannels holds 98310 bytes, three whole frames of 32770, so
// its data length is consistent and the channel count is the cause of the refusal. An overlong
// LIST chunk is harmless after the data but fatal before it. In OddChunkWithoutPad, skipping the
// expected pad byte lands one byte inside the format tag, so the format is never found.
INSTANTIATE_TEST_SUITE_P (
    Table,
    DecodeIrHeaders,
    ::testing::Values (
        HeaderCase{ "Mono", raw (1, 48000, 16, 200, 200), "" },
        HeaderCase{ "Stereo", raw (2, 44100, 24, 600, 600), "" },
        HeaderCase{ "OddChunkWithPadBeforeFormat", withBefore (raw (1, 48000, 16, 20, 20), chunk ("junk", 3, 4)), "" },
        HeaderCase{ "ChunksAfterTheData", withAfter (raw (1, 48000, 16, 20, 20), chunk ("LIST", 4000, 4)), "" },
        HeaderCase{ "ExactlyTenSeconds", raw (1, 8000, 8, 80000, 80000), "" },
        HeaderCase{ "ThreeChannels", raw (3, 48000, 16, 600, 600), "Unsupported channel count: 3." },
        HeaderCase{ "ManyChannels", raw (16385, 48000, 16, 3 * 32770, 3 * 32770), "Unsupported channel count: 16385." },
        HeaderCase{ "NoChannels", raw (0, 48000, 16, 200, 200), "Unsupported channel count: 0." },
        HeaderCase{ "TwelveBits", raw (1, 48000, 12, 200, 200), "Unsupported sample size: 12 bits." },
        HeaderCase{ "DataLongerThanTheFile", raw (1, 48000, 16, 104187264, 5), "The WAV data chunk is longer than the file." },
        HeaderCase{ "DataOneByteShort", raw (1, 48000, 16, 200, 199), "The WAV data chunk is longer than the file." },
        HeaderCase{ "DeclaresOverTenSeconds", raw (1, 8000, 8, 80001, 80001), "Too long: 80001 samples at 8000 Hz." },
        HeaderCase{ "RateAboveTheRange", raw (1, 400000, 16, 200, 200), "Unsupported sample rate: 400000 Hz." },
        HeaderCase{ "ChunkPastTheEndBeforeData", withBefore (raw (1, 48000, 16, 20, 20), listAdtlPastTheEnd()), "Not a readable WAV file." },
        HeaderCase{ "OddChunkWithoutPad", withBefore (raw (1, 48000, 16, 20, 20), chunk ("junk", 3, 3)), "Not a readable WAV file." }),
    [] (const auto& row)
    { return std::string (row.param.name); });

TEST (DecodeIr, RefusesDataBeforeTheFormat)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // WAVE takes 4 bytes, the data chunk 8 + 4 and the format chunk 8 + 16, so the outer size is
    // true and only the order is at fault.
    out.writeInt (4 + 8 + 4 + 8 + 16);
    out.write ("WAVE", 4);
    out << chunk ("data", 4, 4);
    out.write ("fmt ", 4);
    out.writeInt (16);
    // Bytes of 1 would read as 257 channels, yet the expected message does not mention channels:
    // the order is refused before the fields are judged.
    for (int i = 0; i < 16; ++i)
        out.writeByte (1);

    DecodedIr ir;
    EXPECT_EQ (decodeIr (out.getMemoryBlock(), ir).getErrorMessage(), "Not a readable WAV file.");
}

// Damaged copies of a good file: each one is refused or read within the limits, and none
// keeps the reader busy (a hang would show as the test's time-out).
TEST (DecodeIr, DamagedHeadersFinishWithinTheLimits)
{
    RawWav w = raw (2, 48000, 16, 4000, 4000);
    juce::MemoryOutputStream list;
    list.write ("LIST", 4);
    // The 12 bytes are the list type, the tag of one label entry and that entry's length of zero,
    // so damage can also strike the cue-label structure.
    list.writeInt (12);
    list.write ("adtllabl", 8);
    list.writeInt (0);
    w.before = list.getMemoryBlock();
    const auto good = makeRaw (w);

    // A fixed seed gives the same 500 damaged copies on every run.
    juce::Random random (42);
    for (int round = 0; round < 500; ++round)
    {
        auto bytes = good;
        // Overwrites one to four bytes. The outer header takes 12 bytes, the list 20, the format
        // chunk 24 and the data header 8, so the first 64 bytes are exactly the headers and the
        // samples stay untouched.
        for (int flips = 1 + random.nextInt (4); flips > 0; --flips)
            bytes[(size_t) random.nextInt (64)] = (char) random.nextInt (256);

        // Attaches the whole damaged file to any failure, so the copy can be rebuilt from the
        // message.
        SCOPED_TRACE (bytes.toBase64Encoding());
        DecodedIr ir;
        if (decodeIr (bytes, ir).wasOk())
        {
            EXPECT_EQ (ir.samples.getNumChannels(), 1);
            // A refusal is as good as a success here; only a file that decodes is held to one
            // channel and ten seconds at whatever rate its header now states.
            EXPECT_LE (ir.samples.getNumSamples(), (int) (10.0 * ir.sourceRate));
        }
    }
}
} // namespace TOV_UNITY_ID
