#include "ImpulseResponse.h"

#include "common/UnityId.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace TOV_UNITY_ID
{
namespace
{
// Outside these, resampling divides by nonsense or runs for seconds while the audio
// callback is held silent, and the convolvers' cost per block grows with the length.
constexpr double lowestRateHz = 8000.0;
constexpr double highestRateHz = 384000.0;
constexpr double longestSeconds = 10.0;

// Only the first channel is kept; a response comes as mono or stereo. The framework's reader
// never finishes reading a frame wider than its 5760-byte scratch buffer, so wide frames
// must not reach it.
constexpr int mostChannels = 2;

constexpr int chunkHeaderBytes = 8;
constexpr juce::uint32 fmtBytesRead = 16;

juce::uint16 readU16 (const juce::uint8* p)
{
    return (juce::uint16) (p[0] | (p[1] << 8));
}

bool isTag (const juce::uint8* p, const char* tag)
{
    return std::memcmp (p, tag, 4) == 0;
}

/** What the header promises, taken from the chunks before the framework sees any of them. */
struct WavLayout
{
    const juce::uint8* fmt = nullptr; // the format chunk's body
    juce::uint32 fmtLength = 0;
    const juce::uint8* data = nullptr; // the sample data
    juce::uint32 dataLength = 0;       // as the chunk declares it
    size_t dataAvailable = 0;          // bytes from the data's start to the end of the file
};

/** Walks the RIFF chunks up to the sample data. Every chunk before it must lie inside the
    bytes: the framework's reader trusts chunk lengths, and some of its metadata readers never
    stop on a chunk that runs past the end. */
juce::Result findChunks (const juce::MemoryBlock& bytes, WavLayout& layout)
{
    const auto* b = static_cast<const juce::uint8*> (bytes.getData());
    const auto size = bytes.getSize();
    if (size < 12 || !isTag (b, "RIFF") || !isTag (b + 8, "WAVE"))
        return juce::Result::fail ("Not a readable WAV file.");

    // The RIFF length is not trusted either way: the chunks are walked to the end of the bytes.
    size_t pos = 12;
    while (size - pos >= chunkHeaderBytes)
    {
        const auto* header = b + pos;
        const auto length = juce::ByteOrder::littleEndianInt (header + 4);
        pos += chunkHeaderBytes;

        if (isTag (header, "data"))
        {
            if (layout.fmt == nullptr)
                return juce::Result::fail ("Not a readable WAV file.");
            layout.data = b + pos;
            layout.dataLength = length;
            layout.dataAvailable = size - pos;
            return juce::Result::ok();
        }

        const auto padded = (size_t) length + (length & 1);
        if (padded > size - pos)
            return juce::Result::fail ("Not a readable WAV file.");

        if (isTag (header, "fmt "))
        {
            if (length < fmtBytesRead)
                return juce::Result::fail ("Not a readable WAV file.");
            layout.fmt = b + pos;
            layout.fmtLength = length;
        }
        pos += padded;
    }
    return juce::Result::fail ("Not a readable WAV file.");
}

/** Checks the format against what a response may need, so that reading can only take as
    long as ten seconds of a stereo file take. */
juce::Result checkFormat (const WavLayout& layout)
{
    const auto channels = (int) readU16 (layout.fmt + 2);
    const auto rate = (double) juce::ByteOrder::littleEndianInt (layout.fmt + 4);
    const auto bits = (int) readU16 (layout.fmt + 14);

    if (channels < 1 || channels > mostChannels)
        return juce::Result::fail ("Unsupported channel count: " + juce::String (channels) + ".");
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return juce::Result::fail ("Unsupported sample size: " + juce::String (bits) + " bits.");
    if (!(rate >= lowestRateHz && rate <= highestRateHz))
        return juce::Result::fail ("Unsupported sample rate: " + juce::String (rate) + " Hz.");
    if (layout.dataLength > layout.dataAvailable)
        return juce::Result::fail ("The WAV data chunk is longer than the file.");

    // Counted as the framework's reader counts: whole frames in the data chunk.
    const auto length = (juce::int64) (layout.dataLength / (juce::uint32) (channels * bits / 8));
    if ((double) length > longestSeconds * rate)
        return juce::Result::fail ("Too long: " + juce::String (length) + " samples at " + juce::String (rate) + " Hz.");
    return juce::Result::ok();
}

/** A WAV file of just the checked format chunk and the sample data, read in place from the
    caller's block: the framework's reader then meets no chunk it was not meant to see. */
class CheckedWavStream : public juce::InputStream
{
public:
    explicit CheckedWavStream (const WavLayout& layout)
        : samples (layout.data)
        , sampleBytes (layout.dataLength)
    {
        juce::MemoryOutputStream out (head, false);
        out.write ("RIFF", 4);
        out.writeInt ((int) (4 + chunkHeaderBytes + layout.fmtLength + (layout.fmtLength & 1) + chunkHeaderBytes + layout.dataLength));
        out.write ("WAVEfmt ", 8);
        out.writeInt ((int) layout.fmtLength);
        out.write (layout.fmt, layout.fmtLength);
        if ((layout.fmtLength & 1) != 0)
            out.writeByte (0);
        out.write ("data", 4);
        out.writeInt ((int) layout.dataLength);
    }

    juce::int64 getTotalLength() override { return (juce::int64) head.getSize() + sampleBytes; }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit ((juce::int64) 0, getTotalLength(), newPosition);
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        auto* out = static_cast<char*> (destination);
        int done = 0;
        const auto headBytes = (juce::int64) head.getSize();
        while (done < maxBytes && position < getTotalLength())
        {
            const auto inHead = position < headBytes;
            const auto* from = inHead ? static_cast<const char*> (head.getData()) + position
                                      : reinterpret_cast<const char*> (samples) + (position - headBytes);
            const auto available = inHead ? headBytes - position : getTotalLength() - position;
            const auto n = (int) juce::jmin ((juce::int64) (maxBytes - done), available);
            std::memcpy (out + done, from, (size_t) n);
            done += n;
            position += n;
        }
        return done;
    }

private:
    juce::MemoryBlock head;
    const juce::uint8* samples;
    juce::int64 sampleBytes;
    juce::int64 position = 0;
};
} // namespace
} // namespace TOV_UNITY_ID

juce::Result decodeIr (const juce::MemoryBlock& bytes, DecodedIr& result)
{
    using namespace TOV_UNITY_ID;
    WavLayout layout;
    if (const auto found = findChunks (bytes, layout); found.failed())
        return found;
    if (const auto checked = checkFormat (layout); checked.failed())
        return checked;

    // The reader owns the stream; the stream reads the samples from the block in place.
    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::WavAudioFormat().createReaderFor (new CheckedWavStream (layout), true));

    if (reader == nullptr)
        return juce::Result::fail ("Not a readable WAV file.");

    const auto length = reader->lengthInSamples;
    const double rate = reader->sampleRate;

    if (length <= 0)
        return juce::Result::fail ("The WAV file holds no samples.");

    if (!(std::isfinite (rate) && rate >= lowestRateHz && rate <= highestRateHz))
        return juce::Result::fail ("Unsupported sample rate: " + juce::String (rate) + " Hz.");

    if ((double) length > longestSeconds * rate)
        return juce::Result::fail ("Too long: " + juce::String (length) + " samples at " + juce::String (rate) + " Hz.");

    juce::AudioBuffer<float> samples (1, (int) length);
    float* const dest[] = { samples.getWritePointer (0) };
    if (!reader->read (dest, 1, 0, (int) length))
        return juce::Result::fail ("The WAV data could not be read.");

    // One bad value would make its convolver put out nothing but NaN from then on.
    for (int i = 0; i < samples.getNumSamples(); ++i)
        if (!std::isfinite (dest[0][i]))
            return juce::Result::fail ("Sample " + juce::String (i) + " is not a finite number.");

    result.samples = std::move (samples);
    result.sourceRate = rate;
    return juce::Result::ok();
}
