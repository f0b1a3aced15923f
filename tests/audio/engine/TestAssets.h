#pragma once

#include "audio/engine/Engine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>

/** Small asset files made in the test: models whose output equals their input and impulse
    responses that are a single unit sample, so the chain's wiring can be checked exactly. */
namespace TestAssets
{
    /** A ".zbm" network of hidden size h and i inputs with all-zero weights: y = x. */
    inline juce::MemoryBlock identityModel (int h = 1, int i = 1)
    {
        juce::MemoryBlock block;
        block.append ("ZBM1", 4);
        const std::uint32_t hidden = (std::uint32_t) h, inputs = (std::uint32_t) i;
        block.append (&hidden, 4);
        block.append (&inputs, 4);
        const auto floats = (size_t) (4 * h * i + 4 * h * h + 9 * h + 1);
        std::vector<float> zeros (floats, 0.0f);
        block.append (zeros.data(), floats * sizeof (float));
        return block;
    }

    /** A mono float WAV at a rate holding the given samples. */
    inline juce::MemoryBlock wav (const std::vector<float>& samples, double rate = 48000.0, int channels = 1)
    {
        juce::MemoryBlock block;
        {
            auto* stream = new juce::MemoryOutputStream (block, false);
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (stream, rate, (unsigned) channels, 32, {}, 0));
            juce::AudioBuffer<float> buffer (channels, (int) samples.size());
            for (int ch = 0; ch < channels; ++ch)
                buffer.copyFrom (ch, 0, samples.data(), (int) samples.size());
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }
        return block;
    }

    /** A unit impulse with room around it, so resampling to another rate keeps the whole
        band-limited pulse (the resampler cannot reach before the first sample). */
    inline juce::MemoryBlock unitImpulse (double rate = 48000.0)
    {
        std::vector<float> samples (256, 0.0f);
        samples[80] = 1.0f;
        return wav (samples, rate);
    }

    /** The amp-pair set with identity models and unit impulses. */
    inline Engine::AssetMap ampPair (bool withTone = true)
    {
        Engine::AssetMap map;
        map["dod.zbm"] = identityModel (1, 2);
        map["ampL.zbm"] = identityModel();
        map["ampR.zbm"] = identityModel();
        map["cabL.wav"] = unitImpulse();
        map["cabR.wav"] = unitImpulse();
        if (withTone)
            map["tone.wav"] = unitImpulse();
        return map;
    }

    inline Engine::AssetMap wholeChain()
    {
        Engine::AssetMap map;
        map["wr_a.zbm"] = identityModel();
        map["wr_b.zbm"] = identityModel();
        map["wr_ir_a.wav"] = unitImpulse();
        map["wr_ir_b.wav"] = unitImpulse();
        return map;
    }

    /** Settings under which identity assets make the chain a plain gain: no gate, no lift,
        no tone curve, no reverb. */
    inline void neutralise (Engine::Params& p)
    {
        p.gateOn = false;
        p.liftOn = false;
        p.correctionOn = false;
        p.reverbOn = false;
        p.outputDb = 0.0f;
    }
}
