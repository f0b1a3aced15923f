#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace ZB
{
/** MP3 files (".mp3", MPEG audio layers I to III) read through libmpg123, a decoder that is
    kept up against damaged and hostile streams. Reading only: no writer is offered.

    The reader gives 32-bit float samples at the stream's first rate and channel count
    (later frames that differ are converted by the library). Its length is counted by
    scanning every frame when the reader is made, so it is what the file holds, not what a
    header claims. [any thread; one reader is used by one thread at a time] */
class Mp3Format : public juce::AudioFormat
{
public:
    Mp3Format();

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    /** A reader, or null when the stream holds no MPEG audio frame the library takes. The
        reader owns the stream; on failure the stream is deleted when asked to. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};
} // namespace ZB
