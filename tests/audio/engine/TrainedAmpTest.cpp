// The trained amplifier models as they ship: the committed weights run through the product's
// own inference on a short held-out clip, followed by their committed responses, and are
// compared with the amplifier they were trained against (its render is committed beside the
// clip, with the figures each model reached there).

#include "TrainedModelSupport.h"
#include "support/DirectConvolution.h"

#include <juce_cryptography/juce_cryptography.h>
#include <gtest/gtest.h>

#include <map>

namespace TOV_UNITY_ID
{

using namespace LstmTest;
using namespace TrainedModelTest;

namespace
{
    const char* const trainedAmpNames[] = { "wr_a.zbm", "wr_b.zbm", "ampL.zbm", "ampR.zbm" };
    const char* const clipSections[] = { "soft", "medium", "loud", "all" };

    /** One model on one section of the clip: the figures it reached when the clip was written. */
    struct Reached
    {
        juce::String sha256;
        double esr = 0.0, preEmphasisedEsr = 0.0, bandDb = 0.0, referenceBandDb = 0.0;
        juce::String responseSha256; // "-": the figures are for the model alone
    };

    /** By model file name, then by section. */
    std::map<juce::String, std::map<juce::String, Reached>> reachedFigures()
    {
        std::map<juce::String, std::map<juce::String, Reached>> figures;
        for (const auto& t : figureRows ("amp-clip.txt"))
            if (t.size() >= 8)
                figures[t[0]][t[1]] = { t[2], t[3].getDoubleValue(), t[4].getDoubleValue(), t[5].getDoubleValue(),
                                        t[6].getDoubleValue(), t[7] };
        return figures;
    }

    /** The committed response that follows the model `name` in the chain (inside the cabinet
        after it), or nothing. */
    juce::File committedResponse (const char* name)
    {
        return committedModel (name).withFileExtension ("response.f32");
    }

    bool anyAmpCommitted()
    {
        for (const char* name : trainedAmpNames)
            if (committedModel (name).existsAsFile())
                return true;
        return false;
    }
}

TEST (TrainedAmp, TheBuildShipsTheCommittedWeights)
{
    if (! anyAmpCommitted())
        GTEST_SKIP() << "no trained amp model committed: the hand-set ones ship";
    for (const char* name : trainedAmpNames)
    {
        if (committedModel (name).existsAsFile())
        {
            EXPECT_TRUE (assetsDir().getChildFile (name).hasIdenticalContentTo (committedModel (name)))
                << "the generated " << name << " is not the committed one";
        }
    }
}

TEST (TrainedAmp, SoundsLikeTheAmplifierOnTheHeldOutClip)
{
    if (! anyAmpCommitted())
        GTEST_SKIP() << "no trained amp model committed";

    const auto figures = reachedFigures();
    const auto channels = clipChannels ("amp-clip.wav");
    ASSERT_EQ (channels.size(), 2u) << "amp-clip.wav: the clip and the amplifier's render";
    const auto& clip = channels[0];
    const auto& target = channels[1];
    // Three pieces of equal length: soft, medium and loud playing.
    const size_t piece = clip.size() / 3;
    ASSERT_GT (piece, 4800u);

    for (const char* name : trainedAmpNames)
    {
        SCOPED_TRACE (name);
        juce::MemoryBlock bytes;
        if (! committedModel (name).loadFileAsData (bytes))
            continue;
        const auto found = figures.find (name);
        ASSERT_TRUE (found != figures.end()) << "amp-clip.txt has no figures for " << name
                                             << ": run tools/training/amp_clip.py";
        const auto& sections = found->second;

        LstmModel amp;
        ASSERT_TRUE (amp.load (bytes.getData(), bytes.getSize()));
        auto y = runAfterSilence (amp, clip);
        juce::MemoryBlock responseBytes;
        juce::String responseSha = "-";
        if (committedResponse (name).loadFileAsData (responseBytes))
        {
            responseSha = juce::SHA256 (responseBytes).toHexString().toLowerCase();
            const auto filtered = tov::test::directConvolution (readFloats (committedResponse (name)), y);
            y.assign (filtered.begin(), filtered.end());
        }

        for (size_t k = 0; k < std::size (clipSections); ++k)
        {
            const juce::String section (clipSections[k]);
            SCOPED_TRACE (section);
            const auto reached = sections.find (section);
            ASSERT_TRUE (reached != sections.end()) << "amp-clip.txt";
            EXPECT_EQ (reached->second.sha256, juce::SHA256 (bytes).toHexString().toLowerCase())
                << "the committed model is not the one the figures are for: run tools/training/amp_clip.py";
            EXPECT_EQ (reached->second.responseSha256, responseSha)
                << "the committed response is not the one the figures are for: run tools/training/amp_clip.py";

            const bool whole = section == "all";
            const auto from = whole ? 0 : k * piece;
            const auto to = whole ? clip.size() : from + piece;
            const std::vector<float> ours (y.begin() + static_cast<long> (from), y.begin() + static_cast<long> (to));
            const std::vector<float> theirs (target.begin() + static_cast<long> (from), target.begin() + static_cast<long> (to));

            // Float inference against the double-precision figures: a hair of slack, no more.
            const double e = esr (ours, theirs), ep = esr (preEmphasised (ours), preEmphasised (theirs));
            EXPECT_LE (e, reached->second.esr * 1.02 + 1e-4);
            EXPECT_LE (ep, reached->second.preEmphasisedEsr * 1.02 + 1e-4);
            // With its response a model is as close as users call indistinguishable; alone it
            // cannot hold the amplifier's presence stage.
            EXPECT_LE (e, responseSha == "-" ? 0.15 : 0.05);

            // The tonal balance, section by section: a thin amplifier loses most of the low band
            // on soft playing, where the whole clip's share hardly shows it.
            const double band = lowBandShareDb (ours), referenceBand = lowBandShareDb (theirs);
            EXPECT_NEAR (referenceBand, reached->second.referenceBandDb, 0.05) << "the measure disagrees with the clip's figures";
            EXPECT_NEAR (band, referenceBand, 2.0);
        }
    }
}
} // namespace TOV_UNITY_ID
