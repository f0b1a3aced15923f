// M4A and WMA songs through FFmpeg's libraries: the reader over the bytes as the tape deck uses
// it (through the song stream, which hides their tags), read block by block to the end, then one
// block again from an earlier place.
#include "tests/fuzz/FuzzSupport.h"

#include "practice/SongStream.h"
#include "practice/SystemAudioFormat.h"

#include <algorithm>
#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static auto& format = FuzzSupport::lasting<ZB::SystemAudioFormat>();
    auto stream = ZB::SongStream::open (std::make_unique<juce::MemoryInputStream> (data, size, false));
    if (stream == nullptr)
        return 0;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return 0;

    // The loader's blocks; a song it would refuse as longer than an hour is not read.
    constexpr int block = 65536;
    if (reader->lengthInSamples > (juce::int64) (reader->sampleRate * 3600.0))
        return 0;
    juce::AudioBuffer<float> buffer (2, block);
    for (juce::int64 at = 0; at < reader->lengthInSamples; at += block)
    {
        if (!reader->read (&buffer, 0, block, at, true, true))
            return 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                if (!std::isfinite (buffer.getSample (ch, i)))
                    __builtin_trap();
    }
    reader->read (&buffer, 0, block, reader->lengthInSamples / 3, true, true);
    return 0;
}
