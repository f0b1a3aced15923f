#include "e2e/E2eSupport.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace TOV_UNITY_ID
{

namespace
{
using Set = juce::AudioChannelSet;

struct Layout
{
    const char* name;
    Set input;
    Set output;
};

const Layout acceptedLayouts[] = { { "MonoToStereo", Set::mono(), Set::stereo() },
                                   { "StereoToStereo", Set::stereo(), Set::stereo() },
                                   { "MonoToMono", Set::mono(), Set::mono() },
                                   { "StereoToMono", Set::stereo(), Set::mono() } };

/** True in the blocks from each even entry of switches up to the next odd one. */
bool isBypassed (const std::vector<int>& switches, int blockIndex)
{
    return std::count_if (switches.begin(), switches.end(), [&] (int s)
                          { return s <= blockIndex; }) %
               2 ==
           1;
}

class HostBypassOnLayout : public ::testing::TestWithParam<std::tuple<Layout, double>>
{
protected:
    void SetUp() override
    {
        std::tie (layout, rate) = GetParam();
    }

    /** A fresh instance on the layout under test, or null after recording a failure. */
    std::unique_ptr<tovhost::HostSession> openOnLayout() const
    {
        auto session = e2e::openPlugin();

        if (session != nullptr && !session->setLayout (layout.input, layout.output))
        {
            ADD_FAILURE() << "layout refused";
            return nullptr;
        }

        return session;
    }

    /** Runs the input through a fresh instance in blocks of blockSize, bypassed by the host or
        by the plug-in's own switch in the blocks that isBypassed() names. */
    juce::AudioBuffer<float> renderSwitching (const juce::AudioBuffer<float>& input, int blockSize, const std::vector<int>& switches, bool byHost, int& latency) const
    {
        auto session = openOnLayout();
        juce::AudioBuffer<float> output (layout.output.size(), input.getNumSamples());
        output.clear();

        if (session == nullptr)
            return output;

        session->prepare (rate, blockSize);
        latency = session->getLatencySamples();

        const auto channels = juce::jmax (layout.input.size(), layout.output.size());
        juce::AudioBuffer<float> block (channels, blockSize);

        for (int b = 0; b * blockSize < input.getNumSamples(); ++b)
        {
            if (isBypassed (switches, b) != isBypassed (switches, b - 1))
            {
                if (byHost)
                    session->setHostBypass (isBypassed (switches, b));
                else
                    e2e::setParameter (*session, "bypass", isBypassed (switches, b) ? "1" : "0");
            }

            for (int ch = 0; ch < channels; ++ch)
                block.copyFrom (ch, 0, input, juce::jmin (ch, input.getNumChannels() - 1), b * blockSize, blockSize);

            session->process (block);

            for (int ch = 0; ch < layout.output.size(); ++ch)
                output.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
        }

        return output;
    }

    Layout layout;
    double rate = 0.0;
};
} // namespace

TEST_P (HostBypassOnLayout, EveryOutputCarriesTheGuitarDelayedByTheReportedLatency)
{
    auto session = openOnLayout();
    ASSERT_NE (session, nullptr);

    // A second input channel carries another signal, which must not reach any output.
    const auto input = e2e::testSignal ((int) (0.03 * rate), rate, layout.input.size());

    for (const auto blockSize : { 1, 17, 512 })
    {
        SCOPED_TRACE ("blocks of " + juce::String (blockSize));
        session->setHostBypass (true);
        session->release(); // a fresh latency line for each block size
        session->prepare (rate, blockSize);
        const auto latency = session->getLatencySamples();
        EXPECT_EQ (latency > 0, rate != 48000.0);

        const auto output = session->render (input, blockSize);
        ASSERT_EQ (output.getNumChannels(), layout.output.size());

        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            EXPECT_EQ (e2e::maxDifferenceDelayed (output, ch, input, 0, latency), 0.0f) << "output channel " << ch;
    }
}

TEST_P (HostBypassOnLayout, SwitchingMidStreamSoundsExactlyAsSwitchingTheOwnBypass)
{
    // Bypassed from block 12 to 19 and from 27 to 39: in and out of either bypass at the same
    // block boundaries, with the reverb's tail and the resamplers' history carried across.
    const std::vector<int> switches{ 12, 20, 27, 40 };

    for (const auto blockSize : { 17, 128 })
    {
        SCOPED_TRACE ("blocks of " + juce::String (blockSize));
        const auto input = e2e::testSignal (48 * blockSize, rate, layout.input.size());
        int latency = -1, ownLatency = -2;
        const auto own = renderSwitching (input, blockSize, switches, false, ownLatency);
        const auto host = renderSwitching (input, blockSize, switches, true, latency);
        ASSERT_EQ (latency, ownLatency);

        for (int ch = 0; ch < host.getNumChannels(); ++ch)
        {
            for (int i = 0; i < host.getNumSamples(); ++i)
            {
                ASSERT_EQ (host.getSample (ch, i), own.getSample (ch, i)) << "output channel " << ch << ", sample " << i;

                if (isBypassed (switches, i / blockSize))
                {
                    ASSERT_EQ (host.getSample (ch, i), input.getSample (0, i - latency)) << "output channel " << ch << ", sample " << i;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (AcceptedLayoutsAndRates,
                          HostBypassOnLayout,
                          ::testing::Combine (::testing::ValuesIn (acceptedLayouts), ::testing::Values (44100.0, 48000.0, 96000.0)),
                          [] (const auto& test)
                          { return std::string (std::get<0> (test.param).name) + "_" + std::to_string ((int) std::get<1> (test.param)) + "Hz"; });
} // namespace TOV_UNITY_ID
