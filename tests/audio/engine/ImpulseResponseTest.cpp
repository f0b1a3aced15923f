#include "audio/engine/ImpulseResponse.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
constexpr double pi = 3.14159265358979323846;

/** Channel ch of the test response: a decaying tone, different on every channel. */
float valueAt (int ch, int i)
{
    return (float) (0.9 * std::exp (-i / 300.0) * std::sin (0.05 * i + ch * pi / 3.0));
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
    auto stream = std::make_unique<juce::MemoryOutputStream> (block, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), rate, (unsigned int) buffer.getNumChannels(), bits, metadata, 0));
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
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            out.writeInt ((int) std::lround (buffer.getSample (ch, i) * 2147483647.0));
    return out.getMemoryBlock();
}

juce::MemoryBlock textBytes (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); }
} // namespace

//==============================================================================
namespace
{
struct FormatCase
{
    int bits;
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
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (ir.sourceRate, c.rate);
    ASSERT_EQ (ir.samples.getNumChannels(), 1);
    ASSERT_EQ (ir.samples.getNumSamples(), 2000);
    for (int i = 0; i < 2000; ++i)
        ASSERT_NEAR (ir.samples.getSample (0, i), source.getSample (0, i), c.tolerance) << "sample " << i;
}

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
    for (int channels : { 2, 3 })
    {
        SCOPED_TRACE (channels);
        const auto source = makeResponse (channels, 700);
        DecodedIr ir;
        ASSERT_TRUE (decodeIr (writeWav (source, 48000.0, 32), ir).wasOk());
        ASSERT_EQ (ir.samples.getNumChannels(), 1);
        ASSERT_EQ (ir.samples.getNumSamples(), 700);
        for (int i = 0; i < 700; ++i)
            ASSERT_EQ (ir.samples.getSample (0, i), source.getSample (0, i));
    }
}

TEST (DecodeIr, ReadsBroadcastWav)
{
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
    EXPECT_TRUE (decodeIr (writeWav (makeResponse (1, 80000), 8000.0, 16), ir).wasOk());
    EXPECT_EQ (ir.samples.getNumSamples(), 80000);
    EXPECT_FALSE (decodeIr (writeWav (makeResponse (1, 80001), 8000.0, 16), ir).wasOk());
}

TEST (DecodeIr, RefusesBadInputAndKeepsThePreviousResult)
{
    auto withNaN = makeResponse (1, 100);
    withNaN.setSample (0, 40, std::numeric_limits<float>::quiet_NaN());
    auto withInf = makeResponse (1, 100);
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
        ASSERT_TRUE (decodeIr (writeWav (makeResponse (1, 64), 44100.0, 16), ir).wasOk());

        const auto result = decodeIr (c.bytes, ir);
        EXPECT_TRUE (result.failed());
        EXPECT_FALSE (result.getErrorMessage().isEmpty());
        EXPECT_EQ (ir.samples.getNumSamples(), 64);
        EXPECT_EQ (ir.sourceRate, 44100.0);
    }
}
