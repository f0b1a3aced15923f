#pragma once

#include "LstmTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>
#include <vector>

/** Helpers of the trained-model tests: the committed weights, the held-out clips committed
    beside the tests and the measures their figures were written with. */
namespace TrainedModelTest
{
    inline juce::File repositoryDir() { return juce::File (TOV_TEST_TOOLS_DIR).getParentDirectory().getParentDirectory(); }
    inline juce::File committedModel (const char* name) { return repositoryDir().getChildFile ("resources/models").getChildFile (name); }
    inline juce::File fixture (const char* name) { return repositoryDir().getChildFile ("tests/audio/fixtures").getChildFile (name); }

    /** The lines of a clip's figures file that are not comments, split at the spaces. */
    inline std::vector<juce::StringArray> figureRows (const char* name)
    {
        std::vector<juce::StringArray> rows;
        juce::StringArray lines;
        fixture (name).readLines (lines);
        for (const auto& line : lines)
            if (line.trim().isNotEmpty() && ! line.startsWith ("#"))
                rows.push_back (juce::StringArray::fromTokens (line.trim(), " ", ""));
        return rows;
    }

    /** Every channel of a 48 kHz clip; empty when it cannot be read. */
    inline std::vector<std::vector<float>> clipChannels (const char* name)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (fixture (name).createInputStream().release(), true));
        if (reader == nullptr || reader->sampleRate != 48000.0)
            return {};
        juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        std::vector<std::vector<float>> channels;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            channels.emplace_back (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + buffer.getNumSamples());
        return channels;
    }

    /** The model's answer to the clip after 400 ms of silence, as the engine warms up. */
    inline std::vector<float> runAfterSilence (LstmModel& model, const std::vector<float>& clip, const float* cond = nullptr,
                                               int condCount = 0)
    {
        const std::vector<float> silence (19200, 0.0f);
        LstmTest::run (model, silence, cond, condCount);
        return LstmTest::run (model, clip, cond, condCount);
    }

    inline double esr (const std::vector<float>& y, const std::vector<float>& t)
    {
        double error = 0.0, energy = 0.0;
        for (size_t i = 0; i < t.size(); ++i)
        {
            error += (static_cast<double> (y[i]) - t[i]) * (static_cast<double> (y[i]) - t[i]);
            energy += static_cast<double> (t[i]) * t[i];
        }
        return error / (energy + 1e-20);
    }

    /** 1 - 0.85 z^-1, the first sample kept as it is. */
    inline std::vector<float> preEmphasised (const std::vector<float>& x)
    {
        std::vector<float> out (x);
        for (size_t i = 1; i < x.size(); ++i)
            out[i] = static_cast<float> (static_cast<double> (x[i]) - 0.85 * x[i - 1]);
        return out;
    }

    /** The 60-250 Hz share of the one-sided spectrum over the whole signal, in dB. */
    inline double lowBandShareDb (const std::vector<float>& x)
    {
        const auto n = x.size();
        double energy = 0.0, dc = 0.0, nyquist = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            energy += static_cast<double> (x[i]) * x[i];
            dc += x[i];
            nyquist += (i % 2 == 0 ? 1.0 : -1.0) * x[i];
        }
        // Parseval for the bins 0..n/2 of a real transform.
        const double total = 0.5 * (static_cast<double> (n) * energy + dc * dc + (n % 2 == 0 ? nyquist * nyquist : 0.0));
        double band = 0.0;
        for (size_t k = 1; k < n / 2; ++k)
        {
            const double f = static_cast<double> (k) * 48000.0 / static_cast<double> (n);
            if (f >= 60.0 && f < 250.0)
            {
                // amplitudeAt gives 2 |X_k| / n.
                const double a = LstmTest::amplitudeAt (x, 0, n, static_cast<double> (k) / static_cast<double> (n));
                band += a * a * static_cast<double> (n) * static_cast<double> (n) / 4.0;
            }
        }
        return 10.0 * std::log10 (band / total);
    }
}
