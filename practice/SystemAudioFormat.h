#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace ZB
{
/** Songs of the types the framework's basic formats leave to the system's own decoder: M4A
    (".m4a": AAC or Apple Lossless in an MPEG-4 file) and WMA (".wma": Windows Media Audio in
    an ASF file), read through FFmpeg's libraries, which are loaded when the first such song is
    read (LazyFfmpeg). Reading only: no writer is offered.

    Only the MPEG-4 and ASF demuxers and the AAC, Apple Lossless and WMA decoders are allowed,
    and the libraries read the file through the stream handed in, never by a name of their
    own. The reader gives 32-bit float samples of the file's first audio stream at the rate it
    decodes to. Its length is the one the file's header states, and the reader is only made once
    the file's packets have been found to reach that far: a header stating more than the file
    holds, an absurd channel count or rate, a truncated or damaged file are refused before
    anything is decoded. A stream that stops well short of its length or fails to decode later
    fails the read. [any thread; one reader is used by one thread at a time] */
class SystemAudioFormat : public juce::AudioFormat
{
public:
    SystemAudioFormat();

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    /** A reader, or null when the stream is not a song the reader takes or FFmpeg's libraries
        are not there. The reader owns the stream; on failure the stream is deleted when asked
        to. Reads the whole stream once (its packets, not their sound) before it returns. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};
} // namespace ZB
