#include "e2e/E2eSupport.h"

namespace TOV_UNITY_ID
{

namespace
{
using Set = juce::AudioChannelSet;

enum class Outcome
{
    accepted,
    refused,
    // JUCE's VST3 wrapper lets a host deactivate any bus: the processor keeps its own layout
    // and the wrapper hands it silence for a deactivated input and drops a deactivated output.
    deactivatedByHost
};

struct LayoutCase
{
    const char* name;
    Set input;
    Set output;
    Outcome outcome;
};

void PrintTo (const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class PluginLayouts : public ::testing::TestWithParam<LayoutCase>
{
};
} // namespace

TEST (PluginBuses, DefaultIsMonoInputAndStereoOutput)
{
    auto session = e2e::openPlugin();
    ASSERT_NE (session, nullptr);
    auto& plugin = session->getPlugin();

    ASSERT_EQ (plugin.getBusCount (true), 1);
    ASSERT_EQ (plugin.getBusCount (false), 1);
    EXPECT_EQ (plugin.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin.getBus (true, 0)->getCurrentLayout(), Set::mono());
    EXPECT_EQ (plugin.getBus (false, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_TRUE (plugin.getBus (true, 0)->isEnabled());
    EXPECT_TRUE (plugin.getBus (false, 0)->isEnabled());
}

TEST_P (PluginLayouts, AcceptedLayoutsProcessTheGuitarFromInputChannelZero)
{
    const auto& c = GetParam();
    auto session = e2e::openPlugin();
    ASSERT_NE (session, nullptr);

    const auto before = session->getPlugin().getBusesLayout();
    ASSERT_EQ (session->setLayout (c.input, c.output), c.outcome != Outcome::refused);

    if (c.outcome == Outcome::refused)
    {
        EXPECT_TRUE (session->getPlugin().getBusesLayout() == before) << "a refused layout must leave the old one in place";
        return;
    }

    if (c.outcome == Outcome::deactivatedByHost)
    {
        e2e::setParameter (*session, "bypass", "1");
        session->prepare (48000.0, 128);
        const auto output = session->render (e2e::testSignal (4800, 48000.0), 128);
        ASSERT_TRUE (e2e::allFinite (output));

        if (c.input.isDisabled())
        {
            EXPECT_EQ (output.getMagnitude (0, output.getNumSamples()), 0.0f) << "the guitar of a deactivated input must not get through";
        }

        return;
    }

    EXPECT_EQ (session->getNumInputChannels(), c.input.size());
    EXPECT_EQ (session->getNumOutputChannels(), c.output.size());

    // With the plug-in's own bypass the guitar passes on every output; a second input channel
    // carries a different signal that must not appear.
    e2e::setParameter (*session, "bypass", "1");
    session->prepare (48000.0, 128);
    const auto input = e2e::testSignal (4800, 48000.0, c.input.size());
    const auto output = session->render (input, 128);
    const auto latency = session->getLatencySamples();

    for (int ch = 0; ch < c.output.size(); ++ch)
        EXPECT_LE (e2e::maxDifferenceDelayed (output, ch, input, 0, latency), 1.0e-6f) << "output channel " << ch;
}

INSTANTIATE_TEST_SUITE_P (MainBuses,
                          PluginLayouts,
                          ::testing::Values (LayoutCase { "MonoToStereo", Set::mono(), Set::stereo(), Outcome::accepted },
                                             LayoutCase { "StereoToStereo", Set::stereo(), Set::stereo(), Outcome::accepted },
                                             LayoutCase { "MonoToMono", Set::mono(), Set::mono(), Outcome::accepted },
                                             LayoutCase { "StereoToMono", Set::stereo(), Set::mono(), Outcome::accepted },
                                             LayoutCase { "MonoToSixChannels", Set::mono(), Set::create5point1(), Outcome::refused },
                                             LayoutCase { "StereoToSixChannels", Set::stereo(), Set::create5point1(), Outcome::refused },
                                             LayoutCase { "SixChannelsToStereo", Set::create5point1(), Set::stereo(), Outcome::refused },
                                             LayoutCase { "QuadToStereo", Set::quadraphonic(), Set::stereo(), Outcome::refused },
                                             LayoutCase { "DisabledInput", Set::disabled(), Set::stereo(), Outcome::deactivatedByHost },
                                             LayoutCase { "DisabledOutput", Set::mono(), Set::disabled(), Outcome::deactivatedByHost }),
                          [] (const auto& test)
                          { return std::string (test.param.name); });
} // namespace TOV_UNITY_ID
