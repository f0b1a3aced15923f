#include "ImpulseResponse.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace
{
// Outside these, resampling divides by nonsense or runs for seconds while the audio
// callback is held silent, and the convolvers' cost per block grows with the length.
constexpr double lowestRateHz = 8000.0;
constexpr double highestRateHz = 384000.0;
constexpr double longestSeconds = 10.0;
} // namespace

juce::Result decodeIr (const juce::MemoryBlock& bytes, DecodedIr& result)
{
    // The reader owns the stream; the stream reads the block in place.
    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (bytes, false), true));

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
