/*
 * Holds the host-facing parameters to a fixed table and follows host values through the bundle
 * into the saved settings. The first test walks the table in order against the parameters an
 * opened session lists, with the host's bypass as one more entry at the end. The second turns
 * plain values into normalised ones and compares the text shown for them. The third sets host
 * values, runs a single block, then looks for them in the saved state and in the parameters
 * themselves. Each test opens its own session, so none relies on values set by another.
 */
#include "e2e/E2eSupport.h"

#include <vector>

namespace TOV_UNITY_ID
{

namespace
{
// Selects the checks a row gets: a number must be continuous and linear, while a choice or toggle
// must have a fixed count of steps.
enum class ParamKind
{
    number,
    choice, // items given
    toggle
};

// What the host must find for one parameter. The minimum and maximum are compared for numbers
// only; a choice or toggle is held to its step count and default instead.
struct ParameterRow
{
    const char* id;
    const char* name;
    ParamKind kind;
    double minimum;
    double maximum;
    double defaultValue; // own units; item index for a choice, 0 or 1 for a switch
    const char* label;
    // Item names in index order, joined by "|". Read for a choice only, so the other rows leave it
    // out.
    const char* items = "";
};

// The host-facing parameter table. Saved automation and projects refer to these IDs, so a
// change here is a break of the plug-in's external interface, not a refactoring.
const std::vector<ParameterRow>& parameterTable()
{
    // The position of a row is part of the check: it must equal the parameter's index in the host,
    // so a row inserted or moved here has to match the plug-in's own order. The vector is static,
    // which keeps the returned reference valid.
    static const std::vector<ParameterRow> rows{
        { "power", "Power", ParamKind::toggle, 0, 1, 1, "" },
        { "bypass", "Bypass", ParamKind::toggle, 0, 1, 0, "" },
        { "input", "Input", ParamKind::number, -24, 24, 0, "dB" },
        { "gate", "Gate", ParamKind::toggle, 0, 1, 1, "" },
        { "gate_thresh", "Gate Threshold", ParamKind::number, -80, -20, -51.5, "dB" },
        { "gate_release", "Gate Release", ParamKind::number, 20, 1500, 505, "ms" },
        { "gate_depth", "Gate Depth", ParamKind::number, -80, 0, -60, "dB" },
        { "comp", "Comp", ParamKind::toggle, 0, 1, 0, "" },
        { "comp_sens", "Comp Sensitivity", ParamKind::number, 0, 1, 0.5, "" },
        { "comp_out", "Comp Output", ParamKind::number, -12, 12, 0, "dB" },
        { "drive", "Drive", ParamKind::number, 0, 1, 0.8, "" },
        { "level", "Level", ParamKind::number, 0, 2, 1, "" },
        { "eq", "EQ", ParamKind::toggle, 0, 1, 0, "" },
        { "eq_100", "EQ 100", ParamKind::number, -12, 12, 0, "dB" },
        { "eq_200", "EQ 200", ParamKind::number, -12, 12, 0, "dB" },
        { "eq_400", "EQ 400", ParamKind::number, -12, 12, 0, "dB" },
        { "eq_800", "EQ 800", ParamKind::number, -12, 12, 0, "dB" },
        { "eq_1K6", "EQ 1K6", ParamKind::number, -12, 12, 0, "dB" },
        { "eq_3K2", "EQ 3K2", ParamKind::number, -12, 12, 0, "dB" },
        { "eq_level", "EQ Level", ParamKind::number, -12, 12, 0, "dB" },
        { "bass", "Bass", ParamKind::number, -12, 12, 0, "dB" },
        { "mid", "Mid", ParamKind::number, -12, 12, 0, "dB" },
        { "treble", "Treble", ParamKind::number, -12, 12, 0, "dB" },
        { "presence", "Presence", ParamKind::number, -12, 12, 0, "dB" },
        { "delay", "Delay", ParamKind::toggle, 0, 1, 0, "" },
        { "delay_time", "Delay Time", ParamKind::number, 20, 1200, 400, "ms" },
        { "delay_repeats", "Delay Repeats", ParamKind::number, 0, 0.95, 0.35, "" },
        { "delay_mix", "Delay Mix", ParamKind::number, 0, 1, 0.25, "" },
        { "reverb", "Reverb", ParamKind::toggle, 0, 1, 1, "" },
        { "reverb_mix", "Reverb Mix", ParamKind::number, 0, 0.6, 0.171, "" },
        { "reverb_decay", "Reverb Decay", ParamKind::number, 0.3, 6, 2.4, "s" },
        { "master", "Master", ParamKind::number, -40, 12, -6, "dB" },
        { "width", "Width", ParamKind::number, 0, 200, 100, "%" },
        { "metro_sync", "Metronome Sync", ParamKind::toggle, 0, 1, 1, "" },
        { "gate_mute_mode", "Gate Mute Mode", ParamKind::toggle, 0, 1, 0, "" },
        { "reverb_mode", "Reverb Mode", ParamKind::choice, 0, 3, 0, "", "Plate|Hall|Spring|Modulate" },
        { "reverb_tone", "Reverb Tone", ParamKind::number, -1, 1, 0, "" },
        { "delay_mode", "Delay Mode", ParamKind::choice, 0, 3, 0, "", "Long|Medium|Short|Hold" },
        { "delay_hold", "Delay Hold", ParamKind::toggle, 0, 1, 0, "" },
        { "delay_short_time", "Short Delay Time", ParamKind::number, 12.5, 50, 50, "ms" },
        { "eq_warm", "EQ Warm Character", ParamKind::toggle, 0, 1, 0, "" },
        { "drive_enabled", "Drive Enabled", ParamKind::toggle, 0, 1, 1, "" },
    };
    return rows;
}

/** Text to float precision for values of this size. */
double tolerance (const ParameterRow& row)
{
    // The second part grows with the larger end of the range, as the spacing of floats does. Drive
    // (0 to 1) gets 0.0000012, and Delay Time (20 to 1200) gets 0.000001 + 0.00024 = 0.000241 ms.
    return 1.0e-6 + 2.0e-7 * juce::jmax (std::abs (row.minimum), std::abs (row.maximum));
}
} // namespace

TEST (PluginParameters, ExportsTheParameterTableInOrderThenTheWrapperBypass)
{
    auto session = e2e::openPlugin();
    ASSERT_NE (session, nullptr);

    const auto& parameters = session->getPlugin().getParameters();
    const auto& table = parameterTable();
    // The one extra parameter is the wrapper's bypass, checked after the loop. Stopping here
    // reports a missing or added parameter once, not as a mismatch in every row that follows it.
    ASSERT_EQ (parameters.size(), (int) table.size() + 1);

    for (size_t index = 0; index < table.size(); ++index)
    {
        const auto& row = table[index];
        SCOPED_TRACE (juce::String (row.id) + " at index " + juce::String ((int) index));

        // The parameter ID is offered by the hosted type, not by the base class that
        // getParameters() lists.
        auto* parameter = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[(int) index]);
        ASSERT_NE (parameter, nullptr);

        // The host knows a parameter by its VST3 number, not by the text in the row, so the text
        // is converted before comparing.
        EXPECT_EQ (parameter->getParameterID(), juce::String (tovhost::HostSession::vst3ParamIdFor (row.id)));
        EXPECT_EQ (parameter->getName (128), row.name);
        EXPECT_EQ (parameter->getLabel(), row.label);
        EXPECT_TRUE (parameter->isAutomatable());
        // Two parameters are named "Bypass": the plug-in's own at index 1 and the wrapper's at the
        // end. The one the host uses for its bypass must not be a row of this table.
        EXPECT_NE (parameter, session->getHostBypassParameter());

        const auto continuous = tovhost::HostSession::isContinuous (*parameter);

        if (row.kind == ParamKind::number)
        {
            ASSERT_TRUE (continuous);
            // Gate Release runs from 20 to 1500, so its span is 1480: the probe 0.5 must read 20 +
            // 740 = 760 ms, and the default of 505 must sit at 485 / 1480, about 0.328.
            const auto span = row.maximum - row.minimum;

            // A plain linear range: no step, no skew.
            for (const auto probe : { 0.0f, 0.137f, 0.5f, 0.861f, 1.0f })
                EXPECT_NEAR (tovhost::HostSession::plainValue (*parameter, probe), row.minimum + probe * span, tolerance (row)) << "at " << probe;

            EXPECT_NEAR (parameter->getDefaultValue(), (row.defaultValue - row.minimum) / span, 1.0e-6);
            EXPECT_NEAR (tovhost::HostSession::plainValue (*parameter, parameter->getDefaultValue()), row.defaultValue, tolerance (row));
        }
        else
        {
            ASSERT_FALSE (continuous);
            // Both choice rows have four items; a choice with another count needs this line
            // changed too.
            const auto steps = row.kind == ParamKind::toggle ? 2 : 4;
            EXPECT_EQ (parameter->getNumSteps(), steps);
            // The item index over the last index: a toggle that starts on gives 1 / 1 = 1, and
            // item 2 of a four-item choice would give 2 / 3.
            EXPECT_FLOAT_EQ (parameter->getDefaultValue(), (float) (row.defaultValue / (steps - 1)));

            if (row.kind == ParamKind::choice)
            {
                // Comparing the joined names catches a changed order as well as a changed name.
                EXPECT_EQ (tovhost::HostSession::itemNames (*parameter).joinIntoString ("|"), row.items);
            }
        }
    }

    auto* bypass = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters.getLast());
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass, session->getHostBypassParameter());
    EXPECT_EQ (bypass->getParameterID(), juce::String (0x62797073)); // 'byps', the wrapper's fixed ID
    EXPECT_EQ (bypass->getName (128), "Bypass");
    EXPECT_EQ (bypass->getNumSteps(), 2);
    EXPECT_EQ (bypass->getDefaultValue(), 0.0f);
}

TEST (PluginParameters, HostsShowRoundedValuesWithTheirUnits)
{
    // What a host shows in its generic controls and automation lanes, through the bundle.
    auto session = e2e::openPlugin();
    ASSERT_NE (session, nullptr);
    const std::tuple<const char*, double, const char*> cases[] = {
        { "input", 14.4, "14.4 dB" }, { "delay_time", 400.0, "400 ms" }, { "reverb_decay", 2.4, "2.40 s" },
        { "width", 150.0, "150 %" }, { "delay_mix", 0.25, "0.25" },
    };
    for (const auto& [id, plain, text] : cases)
    {
        SCOPED_TRACE (id);
        auto* parameter = session->findParameter (id);
        ASSERT_NE (parameter, nullptr);
        juce::String message;
        // The number goes in without its unit, so the unit expected below has to come from the
        // parameter's own text.
        const auto normalised = tovhost::HostSession::normalisedFromText (*parameter, juce::String (plain), message);
        ASSERT_TRUE (normalised.has_value()) << message;
        EXPECT_EQ (parameter->getText (*normalised, 128), text);
        // The slack grows with the value, from 0.000125 for 0.25 to about 0.04 for 400. It takes
        // the value with its sign, which suits the positive values listed above.
        EXPECT_NEAR (tovhost::HostSession::plainValue (*parameter, *normalised), plain, 1.0e-4 * (1.0 + plain));
    }
}

TEST (PluginParameters, HostChangesReachTheSettingsWithTheNextBlock)
{
    // One edit as a host makes it, and the attribute of the saved document it must end up in. The
    // two names are unrelated as far as this test goes: eq_1K6 is saved as eqDb4. A choice is set
    // by its item's name and saved as its index, so "Spring" becomes 2.
    struct Change
    {
        const char* id;
        const char* value; // host units
        const char* savedKey;
        double savedValue; // setting units
    };

    // Each value differs from the default in the parameter table, so a change that got lost would
    // leave the default behind and fail. Keep to that when adding a row.
    const Change changes[] = {
        { "input", "12", "inputTrimDb", 12.0 },
        { "master", "-40", "outputDb", -40.0 },
        { "width", "150", "width", 1.5 }, // percent on the host side, a factor in the settings
        { "drive", "0.25", "dist", 0.25 },
        { "level", "2", "level", 2.0 },
        { "gate", "0", "gateOn", 0.0 },
        { "gate_thresh", "-80", "gateThreshDb", -80.0 },
        { "gate_release", "1500", "gateReleaseMs", 1500.0 },
        { "comp", "1", "compOn", 1.0 },
        { "eq_1K6", "-6", "eqDb4", -6.0 },
        { "eq_warm", "1", "eqWarm", 1.0 },
        { "delay", "1", "delayOn", 1.0 },
        { "delay_time", "30", "delayTimeMs", 30.0 },
        { "delay_mode", "Medium", "delayMode", 1.0 },
        { "reverb_mode", "Spring", "reverbMode", 2.0 },
        { "reverb_decay", "6", "reverbDecay", 6.0 },
        { "drive_enabled", "0", "driveOn", 0.0 },
        { "power", "0", "power", 0.0 },
        { "bypass", "1", "bypass", 1.0 },
    };

    auto session = e2e::openPlugin();
    ASSERT_NE (session, nullptr);
    session->prepare (48000.0, 256);

    for (const auto& change : changes)
        e2e::setParameter (*session, change.id, change.value);

    // Two channels, because the block is processed in place and the default layout has one input
    // but two outputs. Its 256 samples match the size prepared above.
    auto block = e2e::testSignal (256, 48000.0, 2);
    // The only block this test runs: all the changes are already waiting, and one that needed a
    // second block to arrive would fail below.
    session->process (block);

    // The plug-in saves its settings, not the host's values, so its state shows what arrived.
    const auto document = tovhost::HostSession::pluginDocument (session->saveState());
    ASSERT_NE (document, nullptr) << "the saved state holds no document of the plug-in's";

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.id);
        // A missing attribute reads as 0, which would pass unnoticed where 0 is expected, as for
        // gateOn, driveOn and power.
        ASSERT_TRUE (document->hasAttribute (change.savedKey)) << change.savedKey;
        // The slack is relative above 1 and fixed below it: 0.015 for a release of 1500 ms,
        // 0.00001 for a switch.
        EXPECT_NEAR (document->getDoubleAttribute (change.savedKey), change.savedValue, 1.0e-5 * juce::jmax (1.0, std::abs (change.savedValue)));

        // Nothing pushed an older value back over the host's.
        auto* parameter = session->findParameter (change.id);
        juce::String message;
        const auto expected = tovhost::HostSession::normalisedFromText (*parameter, change.value, message);
        ASSERT_TRUE (expected.has_value()) << message;
        // Compared in normalised form, so one check serves numbers, toggles and choices alike:
        // "Medium", item 1 of 0 to 3, is expected at about 0.333.
        EXPECT_NEAR (parameter->getValue(), *expected, 1.0e-6);
    }
}
} // namespace TOV_UNITY_ID
