/*
 * Tests the plugin processor as a host and its UI would use it: the parameter list, the exchange
 * of values, saved state, bypass, block handling and odd input. A host edit changes a parameter
 * and reaches the engine's settings in the next processBlock; a UI edit changes a setting and
 * reaches the parameter in the next timerCallback, which the tests call by hand. Each mirror links
 * one parameter to its setting and keeps the value last exchanged, which tells a new edit from an
 * old value. Several signal tests use bypass at 48 kHz, where latency is zero and output follows
 * from input.
 */
#include "TestHome.h"
#include "support/AllocCounter.h"

#include "audio/ZbProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <thread>

namespace TOV_UNITY_ID
{

namespace
{
    // One expected parameter. Ranges and defaults are in the units the host shows, not in the
    // normalised 0 to 1, and kind selects the parameter class the test looks for.
    struct ParamRow
    {
        const char* id;
        const char* name;
        char kind; // 's'witch, 'f'loat, 'c'hoice
        float minimum, maximum, defaultValue;
        const char* label;
    };

    // The host-facing parameter list: saved automation depends on every id, order and range.
    const ParamRow parameterTable[] = {
        { "power", "Power", 's', 0, 1, 1, "" },
        { "bypass", "Bypass", 's', 0, 1, 0, "" },
        { "input", "Input", 'f', -24, 24, 0, "dB" },
        { "gate", "Gate", 's', 0, 1, 1, "" },
        { "gate_thresh", "Gate Threshold", 'f', -80, -20, -51.5f, "dB" },
        { "gate_release", "Gate Release", 'f', 20, 1500, 505, "ms" },
        { "gate_depth", "Gate Depth", 'f', -80, 0, -60, "dB" },
        { "comp", "Comp", 's', 0, 1, 0, "" },
        { "comp_sens", "Comp Sensitivity", 'f', 0, 1, 0.5f, "" },
        { "comp_out", "Comp Output", 'f', -12, 12, 0, "dB" },
        { "drive", "Drive", 'f', 0, 1, 0.8f, "" },
        { "level", "Level", 'f', 0, 2, 1, "" },
        { "eq", "EQ", 's', 0, 1, 0, "" },
        { "eq_100", "EQ 100", 'f', -12, 12, 0, "dB" },
        { "eq_200", "EQ 200", 'f', -12, 12, 0, "dB" },
        { "eq_400", "EQ 400", 'f', -12, 12, 0, "dB" },
        { "eq_800", "EQ 800", 'f', -12, 12, 0, "dB" },
        { "eq_1K6", "EQ 1K6", 'f', -12, 12, 0, "dB" },
        { "eq_3K2", "EQ 3K2", 'f', -12, 12, 0, "dB" },
        { "eq_level", "EQ Level", 'f', -12, 12, 0, "dB" },
        { "bass", "Bass", 'f', -12, 12, 0, "dB" },
        { "mid", "Mid", 'f', -12, 12, 0, "dB" },
        { "treble", "Treble", 'f', -12, 12, 0, "dB" },
        { "presence", "Presence", 'f', -12, 12, 0, "dB" },
        { "delay", "Delay", 's', 0, 1, 0, "" },
        { "delay_time", "Delay Time", 'f', 20, 1200, 400, "ms" },
        { "delay_repeats", "Delay Repeats", 'f', 0, 0.95f, 0.35f, "" },
        { "delay_mix", "Delay Mix", 'f', 0, 1, 0.25f, "" },
        { "reverb", "Reverb", 's', 0, 1, 1, "" },
        { "reverb_mix", "Reverb Mix", 'f', 0, 0.6f, 0.171f, "" },
        { "reverb_decay", "Reverb Decay", 'f', 0.3f, 6, 2.4f, "s" },
        { "master", "Master", 'f', -40, 12, -6, "dB" },
        { "width", "Width", 'f', 0, 200, 100, "%" },
        { "metro_sync", "Metronome Sync", 's', 0, 1, 1, "" },
        { "gate_mute_mode", "Gate Mute Mode", 's', 0, 1, 0, "" },
        { "reverb_mode", "Reverb Mode", 'c', 0, 3, 0, "" },
        { "reverb_tone", "Reverb Tone", 'f', -1, 1, 0, "" },
        { "delay_mode", "Delay Mode", 'c', 0, 3, 0, "" },
        { "delay_hold", "Delay Hold", 's', 0, 1, 0, "" },
        { "delay_short_time", "Short Delay Time", 'f', 12.5f, 50, 50, "ms" },
        { "eq_warm", "EQ Warm Character", 's', 0, 1, 0, "" },
        { "drive_enabled", "Drive Enabled", 's', 0, 1, 1, "" },
    };

    // Looks the parameter up through the mirrors and returns a reference, so a missing id must end
    // the test; the exception does that and names the id.
    juce::RangedAudioParameter& param (ZbProcessor& p, const juce::String& id)
    {
        for (auto& m : p.mirrors)
            if (m.param->getParameterID() == id)
                return *m.param;
        throw std::runtime_error ("no parameter " + id.toStdString());
    }

    /** Sets a parameter the way a host does, in the parameter's own units. */
    void hostSets (ZbProcessor& p, const juce::String& id, float value)
    {
        auto& prm = param (p, id);
        // Hosts speak in normalised values: 150 in the width range of 0 to 200 is sent as 0.75.
        prm.setValueNotifyingHost (prm.convertTo0to1 (value));
    }

    // Reads the parameter's side of a pair; the engine's own setting may differ from it until the
    // next block or timer tick.
    float hostReads (ZbProcessor& p, const juce::String& id)
    {
        auto& prm = param (p, id);
        return prm.convertFrom0to1 (prm.getValue());
    }

    void runBlock (ZbProcessor& p, juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
    }

    // Runs a silent block. Tests use it when they want the exchange of values a block brings and
    // not its sound.
    void runBlock (ZbProcessor& p, int n = 64)
    {
        juce::AudioBuffer<float> buffer (2, n);
        buffer.clear();
        runBlock (p, buffer);
    }

    // Fills channel 0 with a sawtooth that repeats after 400 samples and leaves other channels
    // silent, so signal found on channel 1 later was copied there. With the default scale it runs
    // from -0.2 to 0.199, far below the level where the peak guard begins to act.
    juce::AudioBuffer<float> ramp (int channels, int n, float scale = 0.001f)
    {
        juce::AudioBuffer<float> b (channels, n);
        b.clear();
        for (int i = 0; i < n; ++i)
            b.setSample (0, i, scale * static_cast<float> (i % 400 - 200));
        return b;
    }

    juce::MemoryBlock stateOf (ZbProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }
}

namespace
{
// Redirects HOME for the length of a test. Processors are locals of the test body, so they are
// gone before the folder is deleted.
class Processor : public ::testing::Test
{
protected:
    TestHome home;
};
} // namespace

TEST_F (Processor, IdentityAndFixedAnswers)
{
    ZbProcessor p;
    EXPECT_EQ (p.getName(), "Tovmark");
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 6.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Tov");
    EXPECT_EQ (p.getProgramName (7), "Tov");
    EXPECT_EQ (p.getTotalNumInputChannels(), 1);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_TRUE (p.audioActive.load());
    EXPECT_FALSE (p.hostBypassed.load());
}

TEST_F (Processor, ParametersMatchTheHostTable)
{
    ZbProcessor p;
    const auto& params = p.getParameters();
    // Both sizes are asserted first, because the loop indexes the two lists with the table's
    // positions.
    ASSERT_EQ (params.size(), static_cast<int> (std::size (parameterTable)));
    ASSERT_EQ (p.mirrors.size(), std::size (parameterTable));

    for (size_t i = 0; i < std::size (parameterTable); ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE (row.id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[static_cast<int> (i)]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (p.mirrors[i].param, ranged);
        EXPECT_EQ (ranged->getParameterID(), row.id);
        EXPECT_EQ (ranged->getName (100), row.name);
        EXPECT_EQ (ranged->getLabel(), row.label);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.minimum);
        EXPECT_FLOAT_EQ (range.end, row.maximum);
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue);
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getValue()), row.defaultValue);
        // The float cases also require a linear range without steps: interval 0 and skew 1.
        switch (row.kind)
        {
            case 's': EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr); break;
            case 'c': EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (ranged), nullptr); break;
            default:
                EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr);
                EXPECT_FLOAT_EQ (range.interval, 0.0f);
                EXPECT_FLOAT_EQ (range.skew, 1.0f);
        }
        // A new instance starts with host and engine in agreement.
        EXPECT_FLOAT_EQ (p.mirrors[i].get(), row.defaultValue);
        // last starts equal to the setting, so the first block or tick sees nothing to exchange.
        EXPECT_FLOAT_EQ (p.mirrors[i].last.load(), row.defaultValue);
    }
    EXPECT_EQ (p.powerParam, params[0]);
    // 35 and 37 are the positions of reverb_mode and delay_mode in the table; the order of the
    // words fixes what a saved index means.
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (params[35])->choices.joinIntoString (","), "Plate,Hall,Spring,Modulate");
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (params[37])->choices.joinIntoString (","), "Long,Medium,Short,Hold");
}

TEST_F (Processor, HostsShowValuesWithTheirUnitAndReadTypedTextBack)
{
    ZbProcessor p;
    // Unlike param, this records a failure and falls back to the first mirror, so the remaining
    // cases still run.
    const auto find = [&p] (const char* id) -> juce::RangedAudioParameter&
    {
        for (auto& m : p.mirrors)
            if (m.param->getParameterID() == id)
                return *m.param;
        ADD_FAILURE() << "no parameter " << id;
        return *p.mirrors.front().param;
    };

    // Used in both directions: in the first table the value gives the text, in the second the
    // typed text gives the value.
    struct TextCase
    {
        const char* id;
        float value;
        const char* text;
    };
    // The first two are what a host showed with the framework's own text.
    const TextCase shown[] = {
        { "input", 14.4000015f, "14.4 dB" },
        { "delay_time", 400.0000305f, "400 ms" },
        { "delay_short_time", 12.5f, "12.5 ms" },
        { "gate_thresh", -51.5f, "-51.5 dB" },
        { "input", -0.04f, "0.0 dB" },
        { "reverb_decay", 2.4f, "2.40 s" },
        { "width", 150.0f, "150 %" },
        { "drive", 0.8f, "0.80" },
        { "reverb_tone", -0.001f, "0.00" },
        { "master", -40.0f, "-40.0 dB" },
    };
    for (const auto& c : shown)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.value));
        auto& param = find (c.id);
        EXPECT_EQ (param.getText (param.convertTo0to1 (c.value), 128), c.text);
        // What the host shows reads back as the value it stands for, within half its last digit.
        const auto number = juce::String (c.text).upToFirstOccurrenceOf (" ", false, false);
        const auto decimals = number.containsChar ('.') ? number.fromFirstOccurrenceOf (".", false, false).length() : 0;
        // Half of the last shown digit plus a little for float rounding: 0.0501 for "14.4 dB",
        // 0.5001 for "400 ms". It lets -0.04 read back as the 0.0 that was shown.
        EXPECT_NEAR (param.convertFrom0to1 (param.getValueForText (c.text)), c.value, 0.5 * std::pow (10.0, -decimals) + 1.0e-4);
    }

    // A plus sign, leading spaces, a missing unit or a missing space before it are accepted, and a
    // number beyond the range goes to its end.
    const TextCase typed[] = {
        { "input", 3.0f, "+3 dB" },
        { "input", -6.0f, "  -6" },
        { "delay_time", 250.0f, "250ms" },
        { "input", 24.0f, "99 dB" },   // beyond the range: the end of it
        { "delay_mix", 0.0f, "-1" },
    };
    for (const auto& c : typed)
    {
        SCOPED_TRACE (juce::String (c.id) + " \"" + c.text + "\"");
        auto& param = find (c.id);
        EXPECT_NEAR (param.convertFrom0to1 (param.getValueForText (c.text)), c.value, 1.0e-3f);
    }

    // Switches and choices keep their words.
    EXPECT_EQ (find ("delay_mode").getText (find ("delay_mode").convertTo0to1 (2.0f), 128), "Short");
    EXPECT_EQ (find ("gate").getText (1.0f, 128), "On");
}

TEST_F (Processor, AcceptsOnlyMonoOrStereoOnBothMainBuses)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool accepted; };
    const Case cases[] = {
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::mono(), true },
        { Set::disabled(), Set::stereo(), false },
        { Set::mono(), Set::disabled(), false },
        { Set::mono(), Set::create5point1(), false },
        { Set::createLCR(), Set::stereo(), false },
    };
    // Input and output are judged separately, so mono and stereo may be mixed; a disabled bus or
    // one with more than two channels refuses the layout.
    ZbProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in.getDescription() + " -> " + c.out.getDescription());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted);
    }
}

// Sends one signal through processBlockBypassed in uneven blocks and compares it with input
// channel 0 shifted by the reported latency, for four layouts at three rates.
TEST_F (Processor, HostBypassPassesInputZeroToEveryOutputDelayedByTheLatency)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; };
    const Case layouts[] = { { Set::mono(), Set::stereo() }, { Set::stereo(), Set::stereo() },
                             { Set::mono(), Set::mono() }, { Set::stereo(), Set::mono() } };
    // Blocks shorter and longer than the prepared 64, so the line wraps inside and across blocks.
    const int blocks[] = { 1, 17, 64, 100, 3, 215 };

    for (const auto& layout : layouts)
    {
        for (double rate : { 44100.0, 48000.0, 96000.0 })
        {
            SCOPED_TRACE (layout.in.getDescription() + " -> " + layout.out.getDescription() + " at " + juce::String (rate));
            ZbProcessor p;
            juce::AudioProcessor::BusesLayout busLayout;
            busLayout.inputBuses.add (layout.in);
            busLayout.outputBuses.add (layout.out);
            ASSERT_TRUE (p.setBusesLayout (busLayout));
            p.prepareToPlay (rate, 64);
            const auto latency = p.getLatencySamples();
            // Of the three rates 48000 alone has no latency, so both the delayed and the direct
            // route are covered.
            EXPECT_EQ (latency > 0, rate != 48000.0);

            const auto channels = std::max (layout.in.size(), layout.out.size());
            juce::AudioBuffer<float> input (channels, 400);
            // Channel 0 carries a ramp, which makes a wrong delay visible; the others hold a
            // constant 0.7 that must not turn up in the output.
            for (int i = 0; i < input.getNumSamples(); ++i)
                for (int ch = 0; ch < channels; ++ch)
                    input.setSample (ch, i, ch == 0 ? 0.001f * static_cast<float> (i % 397 - 198) : 0.7f);

            juce::AudioBuffer<float> output (layout.out.size(), input.getNumSamples());
            juce::MidiBuffer midi;
            // The six sizes add up to 400, the length of the input, so one round uses each of them
            // once. b moves on in the step expression, after the body has used the same size.
            for (int start = 0, b = 0; start < input.getNumSamples(); start += blocks[b++ % std::size (blocks)])
            {
                const auto n = std::min (blocks[b % std::size (blocks)], input.getNumSamples() - start);
                juce::AudioBuffer<float> block (channels, n);
                for (int ch = 0; ch < channels; ++ch)
                    block.copyFrom (ch, 0, input, ch, start, n);
                p.processBlockBypassed (block, midi);
                for (int ch = 0; ch < layout.out.size(); ++ch)
                    output.copyFrom (ch, start, block, ch, 0, n);
            }
            EXPECT_TRUE (p.hostBypassed.load());

            // The line starts empty and gives zeros for the first latency samples; after them
            // output i equals input i minus latency.
            for (int ch = 0; ch < layout.out.size(); ++ch)
                for (int i = 0; i < output.getNumSamples(); ++i)
                    ASSERT_EQ (output.getSample (ch, i), i < latency ? 0.0f : input.getSample (0, i - latency))
                        << "channel " << ch << ", sample " << i;

            runBlock (p);
            EXPECT_FALSE (p.hostBypassed.load());
        }
    }
}

TEST_F (Processor, HostBypassAndTheBypassSwitchShareOneLatencyLine)
{
    // Processing, the switch and the host's bypass in turn: every bypassed block carries the
    // input delayed by the latency, from its first sample, whichever bypass came before.
    enum Mode { processing, ownBypass, hostBypass };
    // The twelve entries contain all nine ordered pairs of the three modes, repeats included, so
    // every way of entering or leaving a bypass is run.
    const Mode pattern[] = { processing, processing, hostBypass, hostBypass, ownBypass, hostBypass,
                             processing, ownBypass, processing, hostBypass, ownBypass, ownBypass };
    constexpr int blockSize = 40;

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        ZbProcessor p;
        p.prepareToPlay (rate, blockSize);
        const auto latency = p.getLatencySamples();

        const auto input = ramp (1, blockSize * static_cast<int> (std::size (pattern)), 0.002f);
        juce::MidiBuffer midi;
        for (size_t b = 0; b < std::size (pattern); ++b)
        {
            SCOPED_TRACE (static_cast<int> (b));
            const auto start = static_cast<int> (b) * blockSize;
            // The switch is on during ownBypass alone; in hostBypass blocks the processor is
            // bypassed by the call, not by its parameter.
            hostSets (p, "bypass", pattern[b] == ownBypass ? 1.0f : 0.0f);
            juce::AudioBuffer<float> block (2, blockSize);
            block.copyFrom (0, 0, input, 0, start, blockSize);
            block.copyFrom (1, 0, input, 0, start, blockSize);
            if (pattern[b] == hostBypass)
                p.processBlockBypassed (block, midi);
            else
                p.processBlock (block, midi);

            // A processed block changes the sound and has nothing simple to compare with. Its
            // input must still enter the line, because at rates with latency a bypassed block
            // right after it begins with those samples.
            if (pattern[b] == processing)
                continue;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    // Position in the whole input, not in the block: with 40-sample blocks and a
                    // latency of 10, the first sample of block 2 would be input 80 - 10 = 70,
                    // which arrived during block 1.
                    const auto at = start + i - latency;
                    ASSERT_EQ (block.getSample (ch, i), at < 0 ? 0.0f : input.getSample (0, at)) << "channel " << ch << ", sample " << i;
                }
        }
    }
}

// Feeds the same damaged samples to two processors, one bypassed by its switch and one by the
// host, and expects identical output. NaN and infinity become 0, and loud samples pass through the
// peak guard.
TEST_F (Processor, HostBypassCleansAndLimitsTheInputAsTheBypassSwitchDoes)
{
    const float samples[] = { 0.25f, std::numeric_limits<float>::quiet_NaN(), -0.5f, 2.0f,
                              std::numeric_limits<float>::infinity(), -1.0f, 0.8913f, 100.0f };
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        ZbProcessor own, host;
        own.prepareToPlay (rate, 16);
        host.prepareToPlay (rate, 16);
        hostSets (own, "bypass", 1.0f);
        // Longer than the eight samples by the latency, so the last of them still comes out within
        // this one block.
        const auto length = static_cast<int> (std::size (samples)) + host.getLatencySamples();
        juce::AudioBuffer<float> a (2, length), b (2, length);
        a.clear();
        for (int i = 0; i < static_cast<int> (std::size (samples)); ++i)
            a.setSample (0, i, samples[i]);
        b.makeCopyOf (a);

        juce::MidiBuffer midi;
        own.processBlock (a, midi);
        host.processBlockBypassed (b, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
            {
                EXPECT_TRUE (std::isfinite (b.getSample (ch, i))) << i;
                EXPECT_EQ (b.getSample (ch, i), a.getSample (ch, i)) << "channel " << ch << ", sample " << i;
            }
        const auto latency = host.getLatencySamples();
        // Offsets 1, 3 and 5 after the latency are the NaN, the 2.0 and the -1.0 of the input;
        // channel 1 is read although the samples went into channel 0.
        EXPECT_EQ (b.getSample (1, latency + 1), 0.0f);
        EXPECT_EQ (b.getSample (1, latency + 3), 1.0f);
        EXPECT_NEAR (b.getSample (1, latency + 5), -0.974085f, 1e-5f);
    }
}

// Release clears the flag, and either a block or a new preparation sets it again.
TEST_F (Processor, ActivityFlagFollowsPreparationBlocksAndRelease)
{
    ZbProcessor p;
    p.prepareToPlay (44100, 64);
    p.releaseResources();
    EXPECT_FALSE (p.audioActive.load());
    runBlock (p);
    EXPECT_TRUE (p.audioActive.load());
    p.releaseResources();
    p.prepareToPlay (44100, 64);
    EXPECT_TRUE (p.audioActive.load());
}

TEST_F (Processor, DestroyingDeletesTheParkedUiExactlyOnce)
{
    // Its destructor counts, so a second deletion or a leak would show as 2 or 0.
    struct Counted : juce::Component
    {
        explicit Counted (int& c) : count (c) {}
        ~Counted() override { ++count; }
        int& count;
    };
    int deleted = 0;
    {
        ZbProcessor p;
        p.parkedUi = std::make_unique<Counted> (deleted);
    }
    EXPECT_EQ (deleted, 1);
}

//==============================================================================
TEST_F (Processor, HostChangesReachTheSettingsAtTheNextBlock)
{
    ZbProcessor p;
    p.prepareToPlay (48000, 64);
    auto& s = p.core.engine.params;

    hostSets (p, "width", 150.0f);
    // 0.4 is below one half and so counts as off; the setting is the inverse, powerOff.
    hostSets (p, "power", 0.4f);
    hostSets (p, "reverb_mode", 2.0f);
    hostSets (p, "metro_sync", 0.0f);
    EXPECT_FLOAT_EQ (s.width.load(), 1.0f); // nothing moves before the block
    runBlock (p);

    EXPECT_FLOAT_EQ (s.width.load(), 1.5f);
    EXPECT_TRUE (s.powerOff.load());
    EXPECT_FLOAT_EQ (s.reverbMode.load(), 2.0f);
    EXPECT_FALSE (p.core.metronome.hostSync.load());
    EXPECT_TRUE (p.uiSyncPending.load());
}

TEST_F (Processor, SettingsChangedByTheUiReachTheHostAtTheNextTick)
{
    ZbProcessor p;
    auto& s = p.core.engine.params;
    s.width = 0.5f;
    s.powerOff = true;
    p.timerCallback();
    EXPECT_FLOAT_EQ (hostReads (p, "width"), 50.0f);
    EXPECT_FLOAT_EQ (hostReads (p, "power"), 0.0f);

    s.powerOff = false;
    s.gateReleaseMs = 1234.5f;
    p.timerCallback();
    EXPECT_FLOAT_EQ (hostReads (p, "power"), 1.0f);
    // Compared with a tolerance, since 1234.5 was rounded on its way through a normalised float in
    // the range 20 to 1500.
    EXPECT_NEAR (hostReads (p, "gate_release"), 1234.5f, 1e-3f);

    // Coming back, the value counts as exchanged already: no change is seen and the
    // setting is not rewritten with the host's rounding.
    p.prepareToPlay (48000, 64);
    p.uiSyncPending = false;
    runBlock (p);
    EXPECT_FALSE (p.uiSyncPending.load());
    // Has to be exact: pulling the rounded host value back would be able to change the last
    // digits.
    EXPECT_EQ (s.gateReleaseMs.load(), 1234.5f);
}

TEST_F (Processor, HostReturningToItsEarlierValueAfterAUiChangeIsPulled)
{
    // The pull skips parameters whose stored value it has seen already; a value the UI pushed
    // in between must not leave the host's earlier value looking seen.
    struct Case
    {
        const char* id;
        float hostValue, uiValue;
        std::function<float (Engine::Params&)> setting;
        std::function<void (Engine::Params&, float)> uiSets;
    };
    // The functions translate between host units and the setting, so width 1.5 is reported as 150;
    // the rows take one float, one switch and one choice.
    const Case cases[] = {
        { "width", 150.0f, 50.0f, [] (Engine::Params& s) { return s.width.load() * 100.0f; }, [] (Engine::Params& s, float v) { s.width = v / 100.0f; } },
        { "gate", 0.0f, 1.0f, [] (Engine::Params& s) { return s.gateOn.load() ? 1.0f : 0.0f; }, [] (Engine::Params& s, float v) { s.gateOn = v > 0.5f; } },
        { "reverb_mode", 2.0f, 1.0f, [] (Engine::Params& s) { return s.reverbMode.load(); }, [] (Engine::Params& s, float v) { s.reverbMode = v; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        ZbProcessor p;
        p.prepareToPlay (48000, 16);
        auto& s = p.core.engine.params;

        hostSets (p, c.id, c.hostValue);
        runBlock (p, 16);
        EXPECT_FLOAT_EQ (c.setting (s), c.hostValue);

        c.uiSets (s, c.uiValue);
        p.timerCallback();
        EXPECT_FLOAT_EQ (hostReads (p, c.id), c.uiValue);
        // Several blocks, to show that the pushed value stays and is not overwritten by the host's
        // earlier one.
        for (int i = 0; i < 3; ++i)
            runBlock (p, 16);
        EXPECT_FLOAT_EQ (c.setting (s), c.uiValue);

        p.uiSyncPending = false;
        // The same value as in the first step. It has to count as a new edit, because the UI's
        // value was exchanged in between.
        hostSets (p, c.id, c.hostValue);
        runBlock (p, 16);
        EXPECT_FLOAT_EQ (c.setting (s), c.hostValue);
        EXPECT_TRUE (p.uiSyncPending.load());
    }
}

TEST_F (Processor, WhenBothSidesMoveTheHostWins)
{
    ZbProcessor p;
    p.prepareToPlay (48000, 64);
    auto& s = p.core.engine.params;
    hostSets (p, "reverb_mix", 0.4f); // automation not pulled yet
    s.reverbMix = 0.05f;              // the UI moves meanwhile
    // The host's 0.4 already differs from the value last exchanged, so the tick leaves it alone
    // and does not push 0.05; the next block then pulls 0.4.
    p.timerCallback();
    EXPECT_NEAR (hostReads (p, "reverb_mix"), 0.4f, 1e-6f);
    runBlock (p);
    EXPECT_NEAR (s.reverbMix.load(), 0.4f, 1e-6f);
}

TEST_F (Processor, SettingsReplacedByTheUiWinOverAHostEditNotYetPulled)
{
    // A preset loaded while no audio runs: its input trim equals the old one, so only the
    // replacement notice can tell the host that its own newer value is not the setting.
    ZbProcessor p;
    p.prepareToPlay (48000, 64);
    auto& s = p.core.engine.params;
    hostSets (p, "input", 7.5f);
    s.inputTrimDb = 0.0f;
    // Says that the settings were replaced as a whole. Without it the 0 in the setting equals the
    // value last exchanged, so the host's 7.5 would look like the newer edit and win.
    p.core.hostResyncPending = true;
    p.timerCallback();
    EXPECT_FALSE (p.core.hostResyncPending.load());
    EXPECT_NEAR (hostReads (p, "input"), 0.0f, 1e-3f);
    runBlock (p);
    EXPECT_EQ (s.inputTrimDb.load(), 0.0f);
}

TEST_F (Processor, ABlockBetweenAPresetLoadAndItsResyncKeepsThePreset)
{
    // The audio thread runs before the timer hands the loaded values to the host: the host
    // edit it has not pulled yet is older than the load and must not undo it.
    ZbProcessor p;
    p.prepareToPlay (48000, 64);
    auto& s = p.core.engine.params;
    hostSets (p, "input", 7.5f);
    s.inputTrimDb = 0.0f;
    p.core.hostResyncPending = true;
    // With the notice still pending the block must leave 7.5 unpulled; pulling it would replace
    // the preset's 0 before the tick could hand it on.
    runBlock (p);
    EXPECT_EQ (s.inputTrimDb.load(), 0.0f);
    p.timerCallback();
    EXPECT_NEAR (hostReads (p, "input"), 0.0f, 1e-3f);
    runBlock (p);
    EXPECT_EQ (s.inputTrimDb.load(), 0.0f);

    // Once the host has the preset's values its edits count again.
    hostSets (p, "input", 3.0f);
    runBlock (p);
    EXPECT_EQ (s.inputTrimDb.load(), 3.0f);
}

TEST_F (Processor, ShortDelayFollowsDelayTimeOnlyInShortMode)
{
    // In order: the mode index, whether the host also moves the short time to 25, the new delay
    // time and the short time expected. In mode 2 the time is held to the short range, so 400
    // gives 50; in modes 0 and 1 the default 50 stays.
    struct Case { float mode; bool moveShort; float time; float expectShort; };
    const Case cases[] = {
        { 2, false, 30, 30 },
        { 2, false, 400, 50 },
        { 2, false, 20, 20 },
        { 2, true, 30, 25 }, // both moved: the host's short time stands
        { 0, false, 30, 50 },
        { 1, false, 30, 50 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " " + juce::String (c.time));
        ZbProcessor p;
        p.prepareToPlay (48000, 64);
        hostSets (p, "delay_mode", c.mode);
        // Pulls the mode first, so the following block sees the time as the change and the mode as
        // already set.
        runBlock (p);
        hostSets (p, "delay_time", c.time);
        if (c.moveShort)
            hostSets (p, "delay_short_time", 25.0f);
        runBlock (p);
        EXPECT_FLOAT_EQ (p.core.engine.params.delayShortTimeMs.load(), c.expectShort);
        p.timerCallback();
        EXPECT_FLOAT_EQ (hostReads (p, "delay_short_time"), c.expectShort);
    }
}

TEST_F (Processor, DelayHoldIsReleasedOutsideTheHoldMode)
{
    struct Case { bool delayOn; float mode; bool released; };
    // Hold survives in the first case alone, with the delay on and mode 3; switching the delay off
    // or picking mode 1 or 2 releases it.
    const Case cases[] = { { true, 3, false }, { false, 3, true }, { true, 1, true }, { true, 2, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.delayOn) + " mode " + juce::String (c.mode));
        ZbProcessor p;
        p.prepareToPlay (48000, 64);
        auto& s = p.core.engine.params;
        s.delayOn = c.delayOn;
        s.delayMode = c.mode;
        s.delayHold = true;
        p.timerCallback(); // the host now agrees with the settings
        p.uiSyncPending = false;
        runBlock (p);
        EXPECT_EQ (s.delayHold.load(), ! c.released);
        // A release changes a control the user sees, so it asks for a refresh; an untouched hold
        // does not.
        EXPECT_EQ (p.uiSyncPending.load(), c.released);
    }
}

TEST_F (Processor, QuietBlockDoesNotAskForAControlRefresh)
{
    ZbProcessor p;
    p.prepareToPlay (48000, 64);
    runBlock (p);
    EXPECT_FALSE (p.uiSyncPending.load());
}

//==============================================================================
TEST_F (Processor, StateHasTheSettingsSixSwitchesAndTheMetronome)
{
    ZbProcessor p;
    hostSets (p, "power", 0.0f);
    hostSets (p, "bypass", 1.0f);
    p.core.engine.params.mono = true;

    auto block = stateOf (p);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Tovmark");
    // 42 sound settings, as in a preset, followed by the six attributes checked below.
    ASSERT_EQ (xml->getNumAttributes(), 48);
    const char* tail[] = { "power", "bypass", "mono", "version", "editorWidth", "editorHeight" };
    const char* values[] = { "0", "1", "1", "0.6.5", "1064", "588" };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (xml->getAttributeName (42 + i), tail[i]);
        EXPECT_EQ (xml->getAttributeValue (42 + i), values[i]);
    }
    EXPECT_EQ (xml->getAttributeName (0), "inputTrimDb");
    ASSERT_EQ (xml->getNumChildElements(), 1);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "Metronome");
}

TEST_F (Processor, StateRoundTripRestoresSettingsHostValuesAndSwitches)
{
    std::mt19937 rng (7);
    ZbProcessor source;
    for (auto& m : source.mirrors)
    {
        const auto& range = m.param->getNormalisableRange();
        const auto v = range.convertFrom0to1 (std::uniform_real_distribution<float> (0.0f, 1.0f) (rng));
        m.param->setValueNotifyingHost (m.param->convertTo0to1 (v));
    }
    source.prepareToPlay (48000, 64);
    runBlock (source);
    // Mono and the editor size have no host parameter, so they are set directly to show that the
    // state carries them too.
    source.core.engine.params.mono = true;
    source.editorSize = ZbProcessor::packSize (1520, 840);
    const auto block = stateOf (source);

    ZbProcessor restored;
    // Set beforehand to show that restoring clears hold, which the state does not contain.
    restored.core.engine.params.delayHold = true;
    restored.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    EXPECT_TRUE (restored.uiSyncPending.load());
    EXPECT_FALSE (restored.core.engine.params.delayHold.load());
    EXPECT_TRUE (restored.core.engine.params.mono.load());
    EXPECT_EQ (restored.editorSize.load(), ZbProcessor::packSize (1520, 840));
    for (size_t i = 0; i < source.mirrors.size(); ++i)
    {
        const auto id = source.mirrors[i].param->getParameterID();
        if (id == "delay_hold")
            continue; // never saved
        SCOPED_TRACE (id);
        // Setting, host parameter and last exchanged value have to agree after a restore, or the
        // next block or tick would take the gap for a new edit.
        EXPECT_NEAR (restored.mirrors[i].get(), source.mirrors[i].get(), 1e-4f);
        EXPECT_NEAR (hostReads (restored, id), restored.mirrors[i].get(), 1e-4f);
        EXPECT_FLOAT_EQ (restored.mirrors[i].last.load(), restored.mirrors[i].get());
    }
    // Saving the restored processor gives the same bytes, which also covers what the loop does not
    // name.
    EXPECT_EQ (stateOf (restored), block);
}

TEST_F (Processor, ForeignOrBrokenStateChangesNothing)
{
    ZbProcessor good;
    auto valid = stateOf (good);

    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("Other"), foreign);
    // Half of a real state: the length stated in its header no longer fits the bytes that follow.
    juce::MemoryBlock truncated (valid.getData(), valid.getSize() / 2);
    juce::MemoryBlock garbage;
    // Starts with the frame's magic number and then breaks off: the next four bytes read as a
    // length of 0x324356ff, far beyond the 1500 bytes there are.
    for (int i = 0; i < 300; ++i)
        garbage.append ("\x56\x43\x32\x21\xff", 5);
    juce::MemoryBlock tiny ("VC2!", 4);

    for (auto* blob : { &foreign, &truncated, &garbage, &tiny })
    {
        ZbProcessor p;
        p.core.engine.params.dist = 0.123f;
        p.setStateInformation (blob->getData(), static_cast<int> (blob->getSize()));
        EXPECT_FLOAT_EQ (p.core.engine.params.dist.load(), 0.123f);
        EXPECT_FALSE (p.uiSyncPending.load());
        p.setStateInformation (nullptr, 0);
        EXPECT_FALSE (p.uiSyncPending.load());
    }
}

namespace
{
/** A host state block around an XML text, in the frame getXmlFromBinary reads: a magic
    number, the text's length, the text. */
juce::MemoryBlock hostStateFrame (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    // Counted in UTF-8 bytes, not characters, and without the zero written at the end.
    out.writeInt (static_cast<int> (text.getNumBytesAsUTF8()));
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace

TEST_F (Processor, DeeplyNestedStateIsRefusedAndKeepsTheCurrentSettings)
{
    // Built as text: writing a deep element through JUCE would recurse as deep as reading it.
    const auto stateWith = [] (const juce::String& inner)
    { return hostStateFrame ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Tovmark dist=\"0.5\" mono=\"1\">" + inner + "</Tovmark>"); };
    // Closes what it opens, so a refusal of these documents is due to depth and not to bad XML.
    const auto nested = [] (int levels)
    { return juce::String::repeatedString ("<Metronome>", levels) + juce::String::repeatedString ("</Metronome>", levels); };

    struct Case
    {
        const char* name;
        juce::MemoryBlock state;
        bool taken;
    };
    // The limit counts the root: 63 levels below it make 64 and pass, one more is refused. The
    // unclosed case checks that depth is handled even when the document never ends properly.
    const Case cases[] = {
        { "root and 63 levels below it", stateWith (nested (63)), true },
        { "root and 64 levels below it", stateWith (nested (64)), false },
        { "10,000 levels", stateWith (nested (10000)), false },
        { "100,000 levels", stateWith (nested (100000)), false },
        { "100,000 unclosed levels", stateWith (juce::String::repeatedString ("<a>", 100000)), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ZbProcessor p;
        // Neither the default 0.8 nor the 0.5 in the documents, so keeping, resetting and loading
        // can be told apart.
        p.core.engine.params.dist = 0.123f;
        p.setStateInformation (c.state.getData(), static_cast<int> (c.state.getSize()));
        EXPECT_FLOAT_EQ (p.core.engine.params.dist.load(), c.taken ? 0.5f : 0.123f);
        EXPECT_EQ (p.core.engine.params.mono.load(), c.taken);
        EXPECT_EQ (p.uiSyncPending.load(), c.taken);
    }
}

TEST_F (Processor, StateWithANumberBeyondTheGrammarOrTextBesideItsRootIsRefused)
{
    struct Case
    {
        const char* name;
        juce::String text;
        bool taken;
    };
    // The broken cases put dist and mono before the fault, so a reader that applied values as it
    // went would be caught. The third case shows that numbers below the root are checked too.
    const Case cases[] = {
        { "numbers as written", "<Tovmark dist=\"0.5\" mono=\"1\" inputTrimDb=\"1.0e1\"><Metronome start=\"1e2\"/></Tovmark>", true },
        // The framework's number reader gathers the exponent in an int: this one wraps to 2.
        { "an exponent of 13 digits", "<Tovmark dist=\"0.5\" mono=\"1\" inputTrimDb=\"1e4294967298\"/>", false },
        { "an exponent of 13 digits below the root", "<Tovmark dist=\"0.5\" mono=\"1\"><Metronome start=\"1e4294967298\"/></Tovmark>", false },
        { "an integer beyond 64 bits", "<Tovmark dist=\"0.5\" mono=\"1\" editorWidth=\"99999999999999999999\"/>", false },
        { "text after the root", "<Tovmark dist=\"0.5\" mono=\"1\"/>more", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ZbProcessor p;
        p.core.engine.params.dist = 0.123f;
        const auto block = hostStateFrame (c.text);
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        EXPECT_FLOAT_EQ (p.core.engine.params.dist.load(), c.taken ? 0.5f : 0.123f);
        EXPECT_EQ (p.core.engine.params.mono.load(), c.taken);
    }
}

TEST_F (Processor, StateWithAnInstructionInsideContentIsReadAndNeverHangs)
{
    ZbProcessor saved;
    saved.core.engine.params.dist = 0.5f;
    juce::MemoryBlock good;
    saved.getStateInformation (good);
    const auto text = juce::AudioProcessor::getXmlFromBinary (good.getData(), static_cast<int> (good.getSize()))->toString();
    // The root may be written with a closing tag or closed in itself. In the first form the
    // addition goes before the closing tag; in the second the last two characters are dropped and
    // the root is opened up to hold it.
    const auto withInstruction = text.contains ("</Tovmark>") ? text.replace ("</Tovmark>", "<?x?>t</Tovmark>")
                                                              : text.trimEnd().dropLastCharacters (2) + "><?x?>t</Tovmark>";
    ASSERT_NE (withInstruction, text);

    struct Case
    {
        const char* name;
        juce::MemoryBlock state;
        bool taken;
    };
    // The small document is refused for its root, not for the instruction; what matters there is
    // that reading it comes to an end.
    const Case cases[] = {
        { "the 20-byte document", hostStateFrame ("<a><?x?>t</a>"), false },
        { "a saved state with an instruction and text inside its root", hostStateFrame (withInstruction), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ZbProcessor p;
        p.core.engine.params.dist = 0.123f;
        p.setStateInformation (c.state.getData(), static_cast<int> (c.state.getSize()));
        EXPECT_FLOAT_EQ (p.core.engine.params.dist.load(), c.taken ? 0.5f : 0.123f);
    }
}

TEST_F (Processor, StateRootInOtherLetterCaseAndMissingPowerAreAccepted)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<TOVMARK dist=\"0.5\" bypass=\"1\"/>"), block);
    ZbProcessor p;
    // Starts switched off, so the result shows that a missing power key means on and does not mean
    // unchanged.
    p.core.engine.params.powerOff = true;
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_FLOAT_EQ (p.core.engine.params.dist.load(), 0.5f);
    EXPECT_FALSE (p.core.engine.params.powerOff.load());
    EXPECT_TRUE (p.core.engine.params.bypass.load());
    EXPECT_FLOAT_EQ (hostReads (p, "bypass"), 1.0f);
    EXPECT_TRUE (p.uiSyncPending.load());
}

TEST_F (Processor, EditorSizeFromStateIsCheckedBeforeItIsKept)
{
    struct Case { const char* attributes; int w, h; };
    // Sizes are taken or refused as a pair: a missing height or an unreadable width keeps the old
    // size. The two accepted pairs have a ratio of about 1.81, while 1200 by 700 has 1.71 and is
    // refused.
    const Case cases[] = {
        { "editorWidth=\"1064\" editorHeight=\"588\"", 1064, 588 },
        { "editorWidth=\"1520\" editorHeight=\"840\"", 1520, 840 },
        { "editorWidth=\"1200\" editorHeight=\"700\"", 1000, 553 },
        { "editorWidth=\"3041\" editorHeight=\"1680\"", 1000, 553 },
        { "editorWidth=\"31\" editorHeight=\"17\"", 1000, 553 },
        { "editorWidth=\"1064\"", 1000, 553 },
        { "editorWidth=\"abc\" editorHeight=\"588\"", 1000, 553 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (juce::String ("<Tovmark ") + c.attributes + "/>"), block);
        ZbProcessor p;
        // A size that no document here contains, so a refused pair shows as 1000 by 553
        // afterwards.
        p.editorSize = ZbProcessor::packSize (1000, 553);
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        EXPECT_EQ (p.editorSize.load(), ZbProcessor::packSize (c.w, c.h));
    }
}

//==============================================================================
TEST_F (Processor, ShippedSoundsAreLoadedAtConstruction)
{
    ZbProcessor p;
    // Nothing is prepared yet; the constructor alone must have loaded the models.
    EXPECT_TRUE (p.core.engine.modelsReady());
    EXPECT_TRUE (p.core.engine.wholeChainMode());
    EXPECT_TRUE (p.core.assetFingerprint.isNotEmpty());

    p.prepareToPlay (48000, 256);
    auto buffer = ramp (2, 4096, 0.0005f);
    runBlock (p, buffer);
    EXPECT_GT (buffer.getMagnitude (0, 0, 4096), 0.001f);
    EXPECT_GT (p.core.outputPeak.load(), 0.001f);

    // Power off wins over bypass.
    hostSets (p, "bypass", 1.0f);
    // Bypass alone would let the ramp through, so silence shows that power is looked at first.
    hostSets (p, "power", 0.0f);
    buffer = ramp (2, 256);
    runBlock (p, buffer);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
}

TEST_F (Processor, LongBlocksAreSplitIntoPreparedPieces)
{
    // Against the prepared 256: 1024 is four full pieces, 700 is two and a rest of 188, 257 leaves
    // a rest of 1, and 1 is shorter than a piece.
    for (int length : { 1024, 700, 1, 257 })
    {
        SCOPED_TRACE (length);
        ZbProcessor p;
        p.prepareToPlay (48000, 256);
        // At 48 kHz bypass has no delay and the ramp is too quiet for the guard, so the output
        // must equal the input sample by sample.
        hostSets (p, "bypass", 1.0f);
        auto buffer = ramp (2, length);
        const auto input = buffer;
        runBlock (p, buffer);
        for (int i = 0; i < length; ++i)
            ASSERT_EQ (buffer.getSample (1, i), input.getSample (0, i)) << i;
    }
}

TEST_F (Processor, PeakGuardBendsOnlyLoudSamplesAndNeverPassesFullScale)
{
    struct Case { float in, out; };
    // Values up to 0.8913 pass unchanged. Above that the expected numbers follow 0.8913 + 0.1087 *
    // tanh ((x - 0.8913) / 0.1087): 1.0 gives 0.974085, and from 2.0 on the result is 1.0 within
    // the tolerance. Negative samples mirror this.
    const Case cases[] = { { 0.5f, 0.5f }, { 0.8913f, 0.8913f }, { 1.0f, 0.974085f }, { 2.0f, 1.0f },
                           { 100.0f, 1.0f }, { -1.0f, -0.974085f }, { -0.3f, -0.3f } };
    ZbProcessor p;
    p.prepareToPlay (48000, 16);
    hostSets (p, "bypass", 1.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in);
        juce::AudioBuffer<float> buffer (2, 1);
        buffer.setSample (0, 0, c.in);
        runBlock (p, buffer);
        EXPECT_NEAR (buffer.getSample (0, 0), c.out, 1e-5f);
        EXPECT_LE (std::abs (buffer.getSample (1, 0)), 1.0f);
    }
}

TEST_F (Processor, BlockIsSilentWhileAReconfigurationHoldsTheCore)
{
    ZbProcessor p;
    p.prepareToPlay (48000, 64);
    hostSets (p, "bypass", 1.0f);
    auto loud = ramp (2, 64, 0.004f);
    runBlock (p, loud);
    const auto peak = p.core.outputPeak.load();
    ASSERT_GT (peak, 0.0f);

    p.core.busy = true;
    auto buffer = ramp (2, 64);
    runBlock (p, buffer);
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (p.core.outputPeak.load(), peak);

    // The host's bypass neither waits for the core nor touches its latency line meanwhile.
    buffer = ramp (2, 64);
    juce::MidiBuffer midi;
    p.processBlockBypassed (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
    // The blocks did not take the flag and so must not clear it, or the audio would run into a
    // reconfiguration still at work.
    EXPECT_TRUE (p.core.busy.load());
    p.core.busy = false;
}

TEST_F (Processor, UnpreparedProcessorIsSilent)
{
    ZbProcessor p;
    // With bypass on, a prepared processor would pass the ramp, so the silence comes from the
    // missing preparation.
    hostSets (p, "bypass", 1.0f);
    auto buffer = ramp (2, 64);
    runBlock (p, buffer);
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);

    buffer = ramp (2, 64);
    juce::MidiBuffer midi;
    p.processBlockBypassed (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
    // Leaving early must not keep the flag set, which would silence later blocks.
    EXPECT_FALSE (p.core.busy.load());
}

TEST_F (Processor, OneOutputChannelIsAMonoTrack)
{
    ZbProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p.setBusesLayout (layout));
    p.prepareToPlay (48000, 64);
    hostSets (p, "bypass", 1.0f);
    auto buffer = ramp (1, 64);
    const auto input = buffer;
    runBlock (p, buffer);
    EXPECT_TRUE (p.core.monoTrack.load());
    EXPECT_EQ (buffer.getSample (0, 10), input.getSample (0, 10));
}

TEST_F (Processor, OddHostRatesAndBlocksGiveEveryPartAWorkingSize)
{
    struct Case { double rate; int block; double working; int coreBlock; };
    // Rates of 0, 1000 and NaN fall back to 48000, and a block size of 0 becomes 1; 44100 and
    // 96000 stay as given.
    const Case cases[] = { { 0, 512, 48000, 512 }, { 1000, 64, 48000, 64 }, { 44100, 0, 44100, 1 },
                           { std::nan (""), 32, 48000, 32 }, { 96000, 8192, 96000, 8192 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        ZbProcessor p;
        p.prepareToPlay (c.rate, c.block);
        EXPECT_EQ (p.core.blockSize, c.coreBlock);
        EXPECT_DOUBLE_EQ (p.core.tuner.inputRate.load(), c.working);
        EXPECT_EQ (p.core.dryInput.getNumSamples(), c.coreBlock);
        EXPECT_EQ (p.core.backing.getNumChannels(), 2);
        hostSets (p, "bypass", 1.0f);
        auto buffer = ramp (2, 300);
        runBlock (p, buffer);
        // The channels are compared with each other because at 44100 and 96000 the latency shifts
        // them against the input; channel 1 began empty.
        EXPECT_EQ (buffer.getSample (1, 299), buffer.getSample (0, 299));
    }
}

TEST_F (Processor, TunerRingReceivesInputOnlyWhileActive)
{
    ZbProcessor p;
    p.prepareToPlay (48000, 64);
    auto buffer = ramp (2, 100);
    runBlock (p, buffer);
    EXPECT_EQ (p.core.tuner.written.load(), 0u);

    p.core.tuner.active = true;
    buffer = ramp (2, 100);
    const auto input = buffer;
    runBlock (p, buffer);
    EXPECT_EQ (p.core.tuner.written.load(), 100u);
    // The inactive block wrote nothing, so the count starts at 0 and sample 99 sits in slot 99.
    EXPECT_EQ (p.core.tuner.ring[99], input.getSample (0, 99));
}

TEST_F (Processor, TunerMuteSilencesTheGuitar)
{
    ZbProcessor p;
    p.prepareToPlay (48000, 64);
    // Would pass the ramp without the mute, so the silence below is the tuner's.
    hostSets (p, "bypass", 1.0f);
    p.core.tuner.active = true;
    p.core.tuner.mute = true;
    auto buffer = ramp (2, 64);
    runBlock (p, buffer);
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
}

TEST_F (Processor, HostTempoIsKeptUntilTheHostReportsOne)
{
    // A play head that reports playing and gives a tempo just when bpm is above 0. It is declared
    // before the processor, which is handed a pointer to it and is destroyed first.
    struct Head : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            if (bpm > 0)
                info.setBpm (bpm);
            return info;
        }
        double bpm = 0;
    } head;

    ZbProcessor p;
    p.setPlayHead (&head);
    p.prepareToPlay (48000, 64);
    runBlock (p);
    EXPECT_TRUE (p.core.transport.present);
    EXPECT_TRUE (p.core.transport.playing);
    EXPECT_DOUBLE_EQ (p.core.transport.bpm, 120.0);
    head.bpm = 93;
    runBlock (p);
    // The tempo disappears again; the last one, 93, has to stay and not fall back to 120.
    head.bpm = 0;
    runBlock (p);
    EXPECT_DOUBLE_EQ (p.core.transport.bpm, 93.0);
    EXPECT_EQ (p.core.transport.numerator, 4);
}

//==============================================================================
// What a strict host validator exercises: any block size and rate, automation on every
// block, state traffic from another thread, repeated create/destroy.
TEST_F (Processor, SurvivesValidatorStyleAbuse)
{
    std::mt19937 rng (42);
    const double rates[] = { 8000, 22050, 44100, 48000, 96000, 192000, 384000 };
    const int blocks[] = { 1, 17, 64, 512, 4096, 8192 };

    for (double rate : rates)
    {
        ZbProcessor p;
        p.prepareToPlay (rate, 8192);
        for (int block : blocks)
        {
            for (int round = 0; round < 3; ++round)
            {
                // Moves the switches as well, so rounds may run with power off or bypass on; the
                // limits below have to hold in those too.
                for (auto* prm : p.getParameters())
                    prm->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (rng));
                juce::AudioBuffer<float> buffer (2, block);
                for (int i = 0; i < block; ++i)
                    buffer.setSample (0, i, std::uniform_real_distribution<float> (-1.0f, 1.0f) (rng));
                runBlock (p, buffer);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block; ++i)
                    {
                        const auto s = buffer.getSample (ch, i);
                        ASSERT_TRUE (std::isfinite (s));
                        ASSERT_LE (std::abs (s), 1.0f);
                        // Zero or normal: subnormal numbers are refused because they can slow
                        // later processing a great deal.
                        ASSERT_TRUE (s == 0.0f || std::fpclassify (s) == FP_NORMAL);
                    }
            }
        }
    }
}

TEST_F (Processor, StateTrafficFromAnotherThreadWhileProcessing)
{
    ZbProcessor p;
    p.prepareToPlay (48000, 128);
    // Taken before the thread starts, so the thread restores a fixed state while both threads
    // touch the processor.
    const auto block = stateOf (p);

    std::atomic<bool> stop { false };
    std::thread state ([&]
    {
        while (! stop.load())
        {
            juce::MemoryBlock b;
            p.getStateInformation (b);
            p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        }
    });
    for (int i = 0; i < 2000; ++i)
    {
        auto buffer = ramp (2, 128);
        runBlock (p, buffer);
        ASSERT_TRUE (std::isfinite (buffer.getSample (1, 127)));
    }
    // The thread refers to locals of this test, so it has to end before they do.
    stop = true;
    state.join();
}

TEST_F (Processor, RepeatedCreateAndDestroy)
{
    for (int i = 0; i < 20; ++i)
    {
        ZbProcessor p;
        p.prepareToPlay (44100, 512);
        runBlock (p, 512);
    }
}

TEST_F (Processor, AudioCallbackAllocatesNothing)
{
    for (double rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        ZbProcessor p;
        p.prepareToPlay (rate, 512);
        for (auto id : { "eq", "eq_warm", "delay", "reverb", "comp", "gate_mute_mode" })
            hostSets (p, id, 1.0f);
        hostSets (p, "drive", 0.2f); // the low-drive blend and the reference convolvers
        p.core.engine.params.stereoOff = 0;
        p.core.tuner.active = true;
        // Four times the prepared size, so the counted blocks include the splitting into pieces.
        auto buffer = ramp (2, 2048, 0.0004f);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi); // first block out of the count

        std::int64_t allocations = 0;
        for (int i = 0; i < 60; ++i)
        {
            // The reverb mode changes each round and the delay mode every fourth, so 16 rounds
            // meet each pairing of the two modes; hold flips in step.
            hostSets (p, "reverb_mode", static_cast<float> (i % 4));
            hostSets (p, "delay_mode", static_cast<float> ((i / 4) % 4));
            hostSets (p, "delay_hold", static_cast<float> (i % 2));
            hostSets (p, "bass", static_cast<float> (i % 12));
            hostSets (p, "drive", static_cast<float> (i % 10) * 0.1f);
            TestAlloc::Scope scope; // the host's own parameter calls are not the callback's
            p.processBlock (buffer, midi);
            p.processBlockBypassed (buffer, midi);
            // Read while the scope is still alive; the sum covers the normal and the bypassed call
            // of 60 rounds.
            allocations += scope.count();
        }
        EXPECT_EQ (allocations, 0);
    }
}

TEST_F (Processor, PreparationSwitchesARunningMetronomeOff)
{
    ZbProcessor p;
    p.prepareToPlay (48000, 512);
    p.core.metronome.toggle();
    ASSERT_TRUE (p.core.metronome.running.load());
    // A new preparation stops the metronome, so it does not start clicking by itself when audio
    // resumes.
    p.prepareToPlay (48000, 256);
    EXPECT_FALSE (p.core.metronome.running.load());
}

TEST_F (Processor, HostEditsMadeWhileNoAudioRunsAreSaved)
{
    ZbProcessor p;
    hostSets (p, "input", 12.0f);
    hostSets (p, "delay", 1.0f);
    // No block or tick has run, so saving has to collect the host's edits itself.
    auto block = stateOf (p);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("inputTrimDb"), "12.0");
    EXPECT_EQ (xml->getStringAttribute ("delayOn"), "1.0");
}

TEST_F (Processor, NonFiniteInputNeverReachesTheOutputAndTheChainRecovers)
{
    for (double rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        ZbProcessor p;
        p.prepareToPlay (rate, 256);
        hostSets (p, "delay", 1.0f);
        hostSets (p, "eq", 1.0f);
        auto buffer = ramp (2, 256);
        // The equaliser and the delay keep earlier samples, so a NaN that got in could damage the
        // blocks that follow.
        buffer.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
        buffer.setSample (0, 20, std::numeric_limits<float>::infinity());
        runBlock (p, buffer);
        for (int block = 0; block < 40; ++block)
        {
            auto next = ramp (2, 256);
            runBlock (p, next);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    ASSERT_TRUE (std::isfinite (next.getSample (ch, i)));
        }
        auto last = ramp (2, 256);
        runBlock (p, last);
        // Sound must come back; a chain that had merely gone silent would pass the finite checks
        // above.
        EXPECT_GT (last.getMagnitude (0, 256), 0.0f);
    }
}

TEST_F (Processor, WithoutAHostPositionTheMetronomeKeepsItsOwnClock)
{
    ZbProcessor p;
    ASSERT_TRUE (p.core.metronome.hostSync.load());
    p.prepareToPlay (48000, 512);
    p.core.metronome.toggle();
    juce::AudioBuffer<float> buffer (2, 4096);
    buffer.clear();
    // The input is silent and no play head is set, so what is heard above 0.01 comes from the
    // metronome on its own clock.
    runBlock (p, buffer);
    EXPECT_FALSE (p.core.transport.present);
    EXPECT_GT (buffer.getMagnitude (0, 0, 4096), 0.01f);
}
} // namespace TOV_UNITY_ID
