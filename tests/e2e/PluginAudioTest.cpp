#include "e2e/E2eSupport.h"
#include "tools/host/GuitarClip.h"

#include <cmath>
#include <tuple>
#include <vector>

namespace TOV_UNITY_ID
{

namespace
{
class PluginAtRateAndBlock : public ::testing::TestWithParam<std::tuple<double, int>>
{
protected:
    void SetUp() override
    {
        std::tie (rate, blockSize) = GetParam();
        session = e2e::openPlugin();
        ASSERT_NE (session, nullptr);
        // Blocks of one run the whole chain per sample; a tenth of a second still holds the
        // latency many times over.
        input = e2e::testSignal ((int) ((blockSize == 1 ? 0.1 : 0.25) * rate), rate);
    }

    juce::AudioBuffer<float> renderWith (std::initializer_list<std::pair<const char*, const char*>> settings, bool hostBypass)
    {
        for (const auto& [id, value] : settings)
            e2e::setParameter (*session, id, value);

        session->setHostBypass (hostBypass);
        session->prepare (rate, blockSize);
        return session->render (input, blockSize);
    }

    double rate = 0.0;
    int blockSize = 0;
    std::unique_ptr<tovhost::HostSession> session;
    juce::AudioBuffer<float> input;
};
} // namespace

TEST_P (PluginAtRateAndBlock, OwnBypassPassesTheInputToBothOutputsDelayedByTheReportedLatency)
{
    const auto output = renderWith ({ { "bypass", "1" } }, false);
    const auto latency = session->getLatencySamples();
    ASSERT_EQ (output.getNumChannels(), 2);

    EXPECT_LE (e2e::maxDifferenceDelayed (output, 0, input, 0, latency), 1.0e-6f);
    EXPECT_LE (e2e::maxDifferenceDelayed (output, 1, input, 0, latency), 1.0e-6f);
}

TEST_P (PluginAtRateAndBlock, HostBypassGivesWhatTheOwnBypassGives)
{
    const auto own = renderWith ({ { "bypass", "1" } }, false);
    session->release(); // a fresh start: the latency line would otherwise still hold the first render's end
    const auto host = renderWith ({ { "bypass", "0" } }, true);
    const auto latency = session->getLatencySamples();
    ASSERT_EQ (host.getNumChannels(), 2);
    EXPECT_EQ (latency > 0, rate != 48000.0);

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (e2e::maxDifferenceDelayed (host, ch, input, 0, latency), 0.0f) << "channel " << ch;
        EXPECT_EQ (e2e::maxDifferenceDelayed (host, ch, own, ch, 0), 0.0f) << "channel " << ch;
    }
}

TEST_P (PluginAtRateAndBlock, PowerOffSilencesBothOutputsEvenWithBypassOn)
{
    const auto output = renderWith ({ { "bypass", "1" }, { "power", "0" } }, false);

    EXPECT_EQ (output.getMagnitude (0, 0, output.getNumSamples()), 0.0f);
    EXPECT_EQ (output.getMagnitude (1, 0, output.getNumSamples()), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (CommonRatesAndBlocks,
                          PluginAtRateAndBlock,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0), ::testing::Values (1, 17, 512)),
                          [] (const auto& test)
                          { return std::to_string ((int) std::get<0> (test.param)) + "Hz_" + std::to_string (std::get<1> (test.param)); });

TEST (PluginAudio, ReportsTheRateLockLatencyAwayFrom48k)
{
    auto session = e2e::openPlugin();
    ASSERT_NE (session, nullptr);

    // The models run at 48 kHz; other rates go through a resampler pair whose delay the host
    // must compensate: ceil(64 * rate / 48000 + 32) samples.
    const std::pair<double, int> cases[] = { { 48000.0, 0 }, { 44100.0, 91 }, { 96000.0, 160 }, { 8000.0, 43 }, { 88200.0, 150 }, { 384000.0, 544 } };

    for (const auto& [rate, latency] : cases)
    {
        SCOPED_TRACE (rate);
        session->prepare (rate, 512);
        EXPECT_EQ (session->getLatencySamples(), latency);
    }
}

TEST (PluginAudio, BypassSwitchedOnMidStreamPassesTheInputFromThen)
{
    auto session = e2e::openPlugin();
    ASSERT_NE (session, nullptr);

    for (const auto rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        session->prepare (rate, 64);
        const auto latency = session->getLatencySamples();
        const auto input = e2e::testSignal (64 * 40, rate);
        juce::AudioBuffer<float> block (2, 64);
        juce::AudioBuffer<float> output (2, input.getNumSamples());
        e2e::setParameter (*session, "bypass", "0");

        for (int b = 0; b < 40; ++b)
        {
            if (b == 20)
                e2e::setParameter (*session, "bypass", "1");

            block.clear();
            block.copyFrom (0, 0, input, 0, b * 64, 64);
            session->process (block);
            output.copyFrom (0, b * 64, block, 0, 0, 64);
            output.copyFrom (1, b * 64, block, 1, 0, 64);
        }

        // From the switching block on, once the compensating delay has filled with new input.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 20 * 64 + latency; i < output.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (ch, i), input.getSample (0, i - latency)) << "channel " << ch << ", sample " << i;
    }
}

namespace
{
/** Defaults or everything on, a host rate and the largest block: 8192 stands for hosts that
    hand over varying smaller blocks. */
using AnyRateCase = std::tuple<bool, double, int>;

class PluginAtAnyRate : public ::testing::TestWithParam<AnyRateCase>
{
};

std::string anyRateName (const ::testing::TestParamInfo<AnyRateCase>& info)
{
    return std::string (std::get<0> (info.param) ? "EverythingOn_" : "Defaults_") + std::to_string ((int) std::get<1> (info.param))
         + "Hz_" + std::to_string (std::get<2> (info.param));
}
} // namespace

TEST_P (PluginAtAnyRate, GivesFiniteBoundedOutput)
{
    const auto [everything, rate, maxBlock] = GetParam();
    auto session = e2e::openPlugin();
    ASSERT_NE (session, nullptr);

    const std::vector<std::pair<const char*, const char*>> everythingOn{
        { "comp", "1" }, { "eq", "1" }, { "eq_warm", "1" }, { "eq_3K2", "12" }, { "delay", "1" }, { "delay_repeats", "0.95" }, { "reverb_decay", "6" }, { "reverb_mode", "Modulate" }, { "drive", "1" }, { "input", "24" }, { "master", "12" }, { "width", "200" }
    };
    if (everything)
        for (const auto& [id, value] : everythingOn)
            e2e::setParameter (*session, id, value);

    const auto clip = tovhost::GuitarClip::make (rate);
    juce::Random random (42);
    session->prepare (rate, maxBlock);

    juce::AudioBuffer<float> block (2, maxBlock);
    // Blocks of one run the whole chain per sample, at high rates against long responses:
    // they get 4096 samples from the first pick attack on, where the peaks are.
    const auto from = maxBlock == 1 ? (int) std::lround (tovhost::GuitarClip::notes().front().startSeconds * rate) : 0;
    const auto length = maxBlock == 1 ? 4096 : (int) (0.3 * rate);
    auto peak = 0.0f;

    for (int start = 0; start < length;)
    {
        const auto n = maxBlock == 8192 ? 1 + random.nextInt (maxBlock) : maxBlock;
        block.setSize (2, n, false, false, true);
        block.clear();
        block.copyFrom (0, 0, clip, 0, from + start, n);
        session->process (block);

        ASSERT_TRUE (e2e::allFinite (block)) << "block at " << start;
        peak = juce::jmax (peak, block.getMagnitude (0, 0, n), block.getMagnitude (1, 0, n));
        start += n;
    }

    // The soft peak guard keeps every sample within full scale.
    EXPECT_LE (peak, 1.0f);
}

INSTANTIATE_TEST_SUITE_P (EveryRateAndBlock,
                          PluginAtAnyRate,
                          ::testing::Combine (::testing::Bool(),
                                              ::testing::Values (8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0),
                                              ::testing::Values (1, 17, 8192)),
                          anyRateName);

namespace
{
/** A host that prepares for one block size and then hands over longer blocks. */
struct LongBlockCase
{
    const char* name;
    juce::AudioChannelSet input, output;
    int preparedBlock;
    int hostBlock;
};

void PrintTo (const LongBlockCase& c, std::ostream* os)
{
    *os << c.name;
}

class PluginLongerBlocks : public ::testing::TestWithParam<LongBlockCase>
{
};

/** A fresh instance with the delay, reverb and compressor on, so what a block leaves behind
    shows in the next, run over the signal in host blocks of the given sizes; each host block
    moves the bass on, as automation would. Returns the output. */
juce::AudioBuffer<float> renderInBlocks (const LongBlockCase& c, const juce::AudioBuffer<float>& signal, const std::vector<int>& blocks)
{
    auto session = e2e::openPlugin();
    if (session == nullptr)
        return {};

    EXPECT_TRUE (session->setLayout (c.input, c.output));
    for (const auto& [id, value] : { std::pair{ "comp", "1" }, { "delay", "1" }, { "delay_repeats", "0.6" }, { "reverb_mode", "Modulate" }, { "drive", "0.4" } })
        e2e::setParameter (*session, id, value);

    session->prepare (48000.0, c.preparedBlock);

    const auto channels = juce::jmax (c.input.size(), c.output.size());
    juce::AudioBuffer<float> output (c.output.size(), signal.getNumSamples());
    juce::AudioBuffer<float> block (channels, juce::jmax (c.hostBlock, c.preparedBlock));
    auto start = 0;

    for (const auto n : blocks)
    {
        if (start % c.hostBlock == 0)
            e2e::setParameter (*session, "bass", juce::String ((start / c.hostBlock) % 12));

        block.setSize (channels, n, false, false, true);
        block.clear();
        for (int ch = 0; ch < c.input.size(); ++ch)
            block.copyFrom (ch, 0, signal, ch, start, n);

        session->process (block);

        for (int ch = 0; ch < c.output.size(); ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);
        start += n;
    }

    return output;
}
} // namespace

// The VST3 rules forbid a block longer than the host set up, but a host's mistake must not
// become memory damage: such a block sounds as the same audio given in blocks of the set-up
// size, the longer block's settings reaching it at its start.
TEST_P (PluginLongerBlocks, SoundAsTheSameAudioInBlocksOfThePreparedSize)
{
    const auto& c = GetParam();
    const auto length = 6 * c.hostBlock;
    const auto signal = e2e::testSignal (length, 48000.0, c.input.size());

    std::vector<int> longBlocks, preparedBlocks;
    for (int start = 0; start < length; start += c.hostBlock)
    {
        longBlocks.push_back (c.hostBlock);
        for (int piece = 0; piece < c.hostBlock; piece += c.preparedBlock)
            preparedBlocks.push_back (juce::jmin (c.preparedBlock, c.hostBlock - piece));
    }

    const auto expected = renderInBlocks (c, signal, preparedBlocks);
    const auto actual = renderInBlocks (c, signal, longBlocks);
    ASSERT_EQ (actual.getNumChannels(), c.output.size());
    ASSERT_EQ (expected.getNumChannels(), c.output.size());

    for (int ch = 0; ch < c.output.size(); ++ch)
    {
        SCOPED_TRACE ("channel " + juce::String (ch));
        EXPECT_GT (actual.getRMSLevel (ch, 0, length), 0.01f);
        EXPECT_EQ (e2e::maxDifferenceDelayed (actual, ch, expected, ch, 0), 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (HostBlocks,
                          PluginLongerBlocks,
                          ::testing::Values (LongBlockCase { "MonoStereo_512_4096", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), 512, 4096 },
                                             LongBlockCase { "StereoStereo_512_4096", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), 512, 4096 },
                                             LongBlockCase { "MonoMono_512_1000", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), 512, 1000 },
                                             LongBlockCase { "MonoStereo_500_4096", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), 500, 4096 },
                                             LongBlockCase { "MonoStereo_32_8192", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), 32, 8192 }),
                          [] (const auto& row) { return std::string (row.param.name); });

TEST (PluginAudio, InstancesSurviveRepeatedCreationAndDestruction)
{
    const auto input = e2e::testSignal (512, 48000.0);

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);
        auto session = e2e::openPlugin();
        ASSERT_NE (session, nullptr);

        if (round % 2 == 1)
        {
            session->prepare (48000.0, 512);
            e2e::setParameter (*session, "bypass", "1");
            const auto output = session->render (input, 512);
            EXPECT_LE (e2e::maxDifferenceDelayed (output, 1, input, 0, 0), 1.0e-6f);
        }
    }

    // Many at once, each with its own settings.
    std::vector<std::unique_ptr<tovhost::HostSession>> sessions;

    for (int i = 0; i < 8; ++i)
    {
        sessions.push_back (e2e::openPlugin());
        ASSERT_NE (sessions.back(), nullptr);
        sessions.back()->prepare (48000.0, 512);
        e2e::setParameter (*sessions.back(), "bypass", i % 2 == 0 ? "1" : "0");
    }

    for (size_t i = 0; i < sessions.size(); ++i)
    {
        SCOPED_TRACE ((int) i);
        const auto output = sessions[i]->render (input, 512);
        ASSERT_TRUE (e2e::allFinite (output));

        if (i % 2 == 0)
        {
            EXPECT_LE (e2e::maxDifferenceDelayed (output, 0, input, 0, 0), 1.0e-6f);
        }
    }

    while (! sessions.empty())
        sessions.erase (sessions.begin() + (std::ptrdiff_t) (sessions.size() / 2));
}
} // namespace TOV_UNITY_ID
