// The trained drive model as it ships: the committed weights run through the product's own
// inference on a short held-out clip and are compared with the overdrive they were trained
// against (its render at every knob position is committed beside the clip, with the figures the
// model reached there).

#include "TrainedModelSupport.h"

#include "audio/TovCore.h"
#include "tools/assets/BundledAssets.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

using namespace LstmTest;
using namespace TrainedModelTest;

namespace
{
    juce::File committedDrive() { return committedModel ("dod.zbm"); }

    /** One knob position of the clip: the figures the model reached when the clip was written. */
    struct Reached
    {
        float condition = 0.0f;
        double esr = 0.0, preEmphasisedEsr = 0.0, bandDb = 0.0, referenceBandDb = 0.0;
    };

    std::vector<Reached> reachedFigures()
    {
        std::vector<Reached> figures;
        for (const auto& t : figureRows ("drive-clip.txt"))
        {
            if (t.size() < 6)
                return {};
            figures.push_back ({ t[0].getFloatValue(), t[2].getDoubleValue(), t[3].getDoubleValue(),
                                 t[4].getDoubleValue(), t[5].getDoubleValue() });
        }
        return figures;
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
    const auto channels = clipChannels ("drive-clip.wav");
    // Every knob position the model was trained or held out at, 0.24 (knob 0) to 1 (knob 1).
    ASSERT_EQ (figures.size(), 11u) << "drive-clip.txt";
    ASSERT_EQ (channels.size(), figures.size() + 1) << "drive-clip.wav";
    EXPECT_FLOAT_EQ (figures.front().condition, 0.24f);
    EXPECT_FLOAT_EQ (figures.back().condition, 1.0f);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (committedDrive().loadFileAsData (bytes));
    const auto& clip = channels[0];
    for (size_t k = 0; k < figures.size(); ++k)
    {
        const auto& reached = figures[k];
        const auto& target = channels[k + 1];
        SCOPED_TRACE ("condition " + juce::String (reached.condition));
        LstmModel drive;
        ASSERT_TRUE (drive.load (bytes.getData(), bytes.getSize()));
        const auto y = runAfterSilence (drive, clip, &reached.condition, 1);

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
