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

namespace
{
/** A layout a host sets, and the channel counts it then passes on the main buses. */
struct PassedCountsCase
{
    const char* name;
    Set input;
    Set output;
    int passedInputs;
    int passedOutputs;
};

void PrintTo (const PassedCountsCase& c, std::ostream* os)
{
    *os << c.name;
}

class PluginPassedCounts : public ::testing::TestWithParam<PassedCountsCase>
{
};
} // namespace

// A host may set an arrangement and then pass other channel counts than it has: Ardour 7.3
// passes the counts the buses had when it created the instance (one in, two out), also after
// setting a mono output on a mono track. The plug-in processes the guitar as for the layout
// it was given, and a passed output channel the layout lacks is silent.
TEST_P (PluginPassedCounts, EachChannelOfTheLayoutSoundsAsWithTheCountsItHas)
{
    const auto& c = GetParam();
    const auto input = e2e::testSignal (9600, 48000.0, juce::jmax (c.passedInputs, c.input.size()));

    // The reference: the same layout with the counts it has, through JUCE's own hosting.
    auto reference = e2e::openPlugin();
    ASSERT_NE (reference, nullptr);
    ASSERT_TRUE (reference->setLayout (c.input, c.output));
    reference->prepare (48000.0, 256);
    const auto expected = reference->render (input, 256);

    auto session = e2e::openPlugin();
    ASSERT_NE (session, nullptr);
    ASSERT_TRUE (session->setLayout (c.input, c.output));
    session->prepare (48000.0, 256);
    const auto rendered = session->renderPassing (input, 256, c.passedInputs, c.passedOutputs);
    ASSERT_TRUE (rendered.has_value()) << "the module refused a block";
    const auto& output = *rendered;
    ASSERT_EQ (output.getNumChannels(), c.passedOutputs);
    ASSERT_EQ (expected.getNumChannels(), c.output.size());

    for (int ch = 0; ch < c.passedOutputs; ++ch)
    {
        SCOPED_TRACE ("output channel " + std::to_string (ch));

        if (ch < c.output.size())
        {
            EXPECT_GT (output.getRMSLevel (ch, 0, output.getNumSamples()), 0.01f) << "the guitar must come out";
            EXPECT_LE (e2e::maxDifferenceDelayed (output, ch, expected, ch, 0), 1.0e-6f);
        }
        else
        {
            EXPECT_EQ (output.getMagnitude (ch, 0, output.getNumSamples()), 0.0f) << "a channel the layout lacks stays silent";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (MainBuses,
                          PluginPassedCounts,
                          ::testing::Values (PassedCountsCase { "MonoToMonoPassedOneAndTwo", Set::mono(), Set::mono(), 1, 2 },
                                             PassedCountsCase { "MonoToMonoPassedOneAndOne", Set::mono(), Set::mono(), 1, 1 },
                                             PassedCountsCase { "MonoToStereoPassedOneAndTwo", Set::mono(), Set::stereo(), 1, 2 },
                                             PassedCountsCase { "MonoToStereoPassedTwoAndTwo", Set::mono(), Set::stereo(), 2, 2 },
                                             PassedCountsCase { "StereoToStereoPassedTwoAndTwo", Set::stereo(), Set::stereo(), 2, 2 },
                                             PassedCountsCase { "StereoToMonoPassedTwoAndOne", Set::stereo(), Set::mono(), 2, 1 },
                                             PassedCountsCase { "StereoToMonoPassedTwoAndTwo", Set::stereo(), Set::mono(), 2, 2 }),
                          [] (const auto& test)
                          { return std::string (test.param.name); });
} // namespace TOV_UNITY_ID
