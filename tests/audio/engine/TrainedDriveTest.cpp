// The trained drive model as it ships: the committed weights run through the product's own
// inference on a short held-out clip and are compared with the overdrive they were trained
// against (its render at every knob position is committed beside the clip, with the figures the
// model reached there).

#include "LstmTestSupport.h"

#include "audio/TovCore.h"
#include "tools/assets/BundledAssets.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

using namespace LstmTest;

namespace
{
    juce::File repositoryDir() { return juce::File (TOV_TEST_TOOLS_DIR).getParentDirectory().getParentDirectory(); }
    juce::File committedDrive() { return repositoryDir().getChildFile ("resources/models/dod.zbm"); }
    juce::File fixture (const char* name) { return repositoryDir().getChildFile ("tests/audio/fixtures").getChildFile (name); }

    /** One knob position of the clip: the figures the model reached when the clip was written. */
    struct Reached
    {
        float condition = 0.0f;
        double esr = 0.0, preEmphasisedEsr = 0.0, bandDb = 0.0, referenceBandDb = 0.0;
    };

    std::vector<Reached> reachedFigures()
    {
        std::vector<Reached> figures;
        juce::StringArray lines;
        fixture ("drive-clip.txt").readLines (lines);
        for (const auto& line : lines)
        {
            if (line.trim().isEmpty() || line.startsWith ("#"))
                continue;
            const auto t = juce::StringArray::fromTokens (line, " ", "");
            if (t.size() < 6)
                return {};
            figures.push_back ({ t[0].getFloatValue(), t[2].getDoubleValue(), t[3].getDoubleValue(),
                                 t[4].getDoubleValue(), t[5].getDoubleValue() });
        }
        return figures;
    }

    /** Channel 0 the clip, channel k the reference at the k-th knob position. */
    std::vector<std::vector<float>> clipChannels()
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (fixture ("drive-clip.wav").createInputStream().release(), true));
        if (reader == nullptr || reader->sampleRate != 48000.0)
            return {};
        juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        std::vector<std::vector<float>> channels;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            channels.emplace_back (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + buffer.getNumSamples());
        return channels;
    }

    double esr (const std::vector<float>& y, const std::vector<float>& t)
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
    std::vector<float> preEmphasised (const std::vector<float>& x)
    {
        std::vector<float> out (x);
        for (size_t i = 1; i < x.size(); ++i)
            out[i] = static_cast<float> (static_cast<double> (x[i]) - 0.85 * x[i - 1]);
        return out;
    }

    /** The 60-250 Hz share of the one-sided spectrum over the whole signal, in dB. */
    double lowBandShareDb (const std::vector<float>& x)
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
                const double a = amplitudeAt (x, 0, n, static_cast<double> (k) / static_cast<double> (n));
                band += a * a * static_cast<double> (n) * static_cast<double> (n) / 4.0;
            }
        }
        return 10.0 * std::log10 (band / total);
    }
}

TEST (TrainedDrive, TheBuildShipsTheCommittedWeights)
{
    if (! committedDrive().existsAsFile())
        GTEST_SKIP() << "no trained drive model committed (" << committedDrive().getFullPathName()
                     << "): the hand-set one ships";
    EXPECT_TRUE (assetsDir().getChildFile ("dod.zbm").hasIdenticalContentTo (committedDrive()))
        << "the generated dod.zbm is not the committed one";
}

TEST (TrainedDrive, SoundsLikeTheOverdriveOnTheHeldOutClip)
{
    if (! committedDrive().existsAsFile())
        GTEST_SKIP() << "no trained drive model committed (" << committedDrive().getFullPathName() << ")";

    const auto figures = reachedFigures();
    const auto channels = clipChannels();
    // Every knob position the model was trained or held out at, 0.24 (knob 0) to 1 (knob 1).
    ASSERT_EQ (figures.size(), 11u) << "drive-clip.txt";
    ASSERT_EQ (channels.size(), figures.size() + 1) << "drive-clip.wav";
    EXPECT_FLOAT_EQ (figures.front().condition, 0.24f);
    EXPECT_FLOAT_EQ (figures.back().condition, 1.0f);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (committedDrive().loadFileAsData (bytes));
    const auto& clip = channels[0];
    const std::vector<float> silence (19200, 0.0f); // 400 ms, as the engine warms up
    for (size_t k = 0; k < figures.size(); ++k)
    {
        const auto& reached = figures[k];
        const auto& target = channels[k + 1];
        SCOPED_TRACE ("condition " + juce::String (reached.condition));
        LstmModel drive;
        ASSERT_TRUE (drive.load (bytes.getData(), bytes.getSize()));
        run (drive, silence, &reached.condition, 1);
        const auto y = run (drive, clip, &reached.condition, 1);

        // Float inference against the double-precision figures: a hair of slack, no more.
        const double e = esr (y, target), ep = esr (preEmphasised (y), preEmphasised (target));
        EXPECT_LE (e, reached.esr * 1.02 + 1e-4);
        EXPECT_LE (ep, reached.preEmphasisedEsr * 1.02 + 1e-4);
        EXPECT_LE (e, 0.1);

        // The tonal balance: the low band where a thin pedal would lose the guitar's body.
        const double band = lowBandShareDb (y), referenceBand = lowBandShareDb (target);
        EXPECT_NEAR (referenceBand, reached.referenceBandDb, 0.05) << "the measure disagrees with the clip's figures";
        EXPECT_NEAR (band, referenceBand, 2.0);
    }
}

// The trained pedal rests a few thousandths off zero; what leaves the plug-in must still be
// silence when the guitar is silent, at every drive and at the pedal's highest level, through
// the whole-chain pair and through the amp pair.
TEST (TrainedDrive, ASilentGuitarStaysSilentAtTheOutput)
{
    auto ampPair = ZB::bundledAssets();
    ampPair.erase ("wr_a.zbm");
    ampPair.erase ("wr_b.zbm");
    for (const bool wholeChain : { true, false })
    {
        for (float dist : { 0.001f, 0.6f, 1.0f })
        {
            SCOPED_TRACE ((wholeChain ? "whole chain, dist " : "amp pair, dist ") + juce::String (dist));
            TovCore core;
            juce::String message;
            ASSERT_TRUE (core.acceptModels (wholeChain ? ZB::bundledAssets() : ampPair, message)) << message;
            core.engine.params.driveOn = true;
            core.engine.params.dist = dist;
            core.engine.params.level = 2.0f;
            core.engine.params.gateOn = false; // the gate would hide what the pedal leaves
            core.blockSize = 512;
            core.sampleRate = 48000.0;
            core.dryInput.setSize (1, 512);
            core.backing.setSize (2, 512);
            core.engine.prepare (48000.0, 512);

            std::vector<float> left (512), right (512);
            float inPeak = 0, outPeak = 0, lastPeak = 0;
            for (int block = 0; block < 200; ++block)
            {
                std::fill (left.begin(), left.end(), 0.0f);
                core.processChunk (left.data(), left.data(), right.data(), 512, 0, inPeak, outPeak);
                if (block >= 150)
                    for (size_t i = 0; i < 512; ++i)
                        lastPeak = std::max ({ lastPeak, std::abs (left[i]), std::abs (right[i]) });
            }
            EXPECT_LT (lastPeak, 1e-4f);

            // The same chain answers a quiet note: the silence above was the chain's own.
            float notePeak = 0;
            for (int block = 0; block < 20; ++block)
            {
                for (size_t i = 0; i < 512; ++i)
                {
                    const double t = static_cast<double> (block * 512 + static_cast<int> (i)) / 48000.0;
                    left[i] = 0.05f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t));
                }
                core.processChunk (left.data(), left.data(), right.data(), 512, 0, inPeak, outPeak);
                for (size_t i = 0; i < 512; ++i)
                    notePeak = std::max (notePeak, std::abs (left[i]));
            }
            EXPECT_GT (notePeak, 0.01f);
        }
    }
}
} // namespace TOV_UNITY_ID
