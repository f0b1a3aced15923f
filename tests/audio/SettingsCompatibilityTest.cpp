#include "TestHome.h"

#include "audio/Presets.h"
#include "audio/ZbProcessor.h"
#include "practice/Metronome.h"

#include <gtest/gtest.h>

#include <cstring>

namespace TOV_UNITY_ID
{

namespace
{
    // A state and a preset written by an earlier build with every saved setting away from its
    // default; the host values it set, in host units.
    const std::pair<const char*, float> fixtureValues[] = {
        { "power", 0 },
        { "bypass", 1 },
        { "input", 3.25f },
        { "gate", 0 },
        { "gate_thresh", -63.5f },
        { "gate_release", 812.0f },
        { "gate_depth", -41.0f },
        { "comp", 1 },
        { "comp_sens", 0.37f },
        { "comp_out", -4.5f },
        { "drive", 0.61f },
        { "level", 1.35f },
        { "eq", 1 },
        { "eq_100", -11.0f },
        { "eq_200", -7.25f },
        { "eq_400", -3.5f },
        { "eq_800", 2.0f },
        { "eq_1K6", 5.75f },
        { "eq_3K2", 9.5f },
        { "eq_level", -2.25f },
        { "bass", 4.0f },
        { "mid", -5.0f },
        { "treble", 6.5f },
        { "presence", -8.0f },
        { "delay", 1 },
        { "delay_time", 640.0f },
        { "delay_repeats", 0.72f },
        { "delay_mix", 0.44f },
        { "reverb", 0 },
        { "reverb_mix", 0.33f },
        { "reverb_decay", 4.1f },
        { "master", -13.0f },
        { "width", 145.0f },
        { "gate_mute_mode", 1 },
        { "reverb_mode", 2 },
        { "reverb_tone", -0.4f },
        { "delay_mode", 1 },
        { "delay_short_time", 23.0f },
        { "eq_warm", 1 },
        { "drive_enabled", 0 },
    };

    juce::File fixture (const char* name)
    {
        return juce::File (TOV_TEST_TOOLS_DIR).getSiblingFile ("audio").getChildFile ("fixtures").getChildFile (name);
    }

    const juce::RangedAudioParameter* findParameter (ZbProcessor& p, const juce::String& id)
    {
        for (auto& m : p.mirrors)
            if (m.param->getParameterID() == id)
                return m.param;
        return nullptr;
    }

    /** Checks every value of the fixtures, through the host parameters where there is one. */
    void expectFixtureValues (ZbProcessor& processor, bool fromState)
    {
        for (const auto& [id, value] : fixtureValues)
        {
            // Power and bypass live in the state only; a preset leaves them alone.
            if (!fromState && (juce::String (id) == "power" || juce::String (id) == "bypass"))
                continue;
            const auto* prm = findParameter (processor, id);
            ASSERT_NE (prm, nullptr) << id;
            const auto& range = prm->getNormalisableRange();
            EXPECT_NEAR (prm->convertFrom0to1 (prm->getValue()), value, (range.end - range.start) * 1e-5f) << id;
        }
        const auto& p = processor.core.engine.params;
        EXPECT_FLOAT_EQ (p.room.load(), 0.5f);
        EXPECT_FLOAT_EQ (p.roomTail.load(), 0.25f);
        EXPECT_FLOAT_EQ (p.roomNear.load(), 0.75f);
        EXPECT_FALSE (p.correctionOn.load());
        EXPECT_FALSE (p.correctionIrOn.load());
        EXPECT_EQ (p.mono.load(), fromState);
    }

    /** The document of a state block, without its frame. */
    juce::String stateText (const juce::MemoryBlock& block)
    {
        if (block.getSize() < 9)
            return {};
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
    }
} // namespace

// Hosts hand back what an earlier build saved: it must come back as the same settings and be
// saved again as the same bytes (only the version attribute names the build).
TEST (SettingsCompatibility, AStateFromAnEarlierBuildReadsBackAndSavesTheSameBytes)
{
    TestHome home;
    juce::MemoryBlock saved;
    ASSERT_TRUE (fixture ("state-v1.bin").loadFileAsData (saved));
    ASSERT_GT (saved.getSize(), 8u);

    ZbProcessor processor;
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    processor.timerCallback();
    expectFixtureValues (processor, true);
    EXPECT_FALSE (processor.core.metronome.hostSync.load()); // "metro_sync" is in the metronome's own element

    juce::MemoryBlock again;
    processor.getStateInformation (again);

    const auto savedXml = juce::parseXML (stateText (saved));
    ASSERT_NE (savedXml, nullptr);
    const auto oldVersion = "version=\"" + savedXml->getStringAttribute ("version") + "\"";
    const auto expected = stateText (saved).replace (oldVersion, juce::String ("version=\"") + TOV_VERSION_STRING + "\"");
    EXPECT_EQ (stateText (again), expected);
    // The frame: the magic number, the text's length, the text and a terminating zero.
    ASSERT_GT (again.getSize(), 9u);
    EXPECT_EQ (std::memcmp (again.getData(), saved.getData(), 4), 0);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (again.getData(), 4)), (juce::uint32) again.getSize() - 9);
    EXPECT_EQ (static_cast<const char*> (again.getData())[again.getSize() - 1], '\0');
}

TEST (SettingsCompatibility, APresetFromAnEarlierBuildLoadsAndSavesTheSameBytes)
{
    TestHome home;
    ZbProcessor processor;
    auto& core = processor.core;
    ASSERT_TRUE (Presets::load (core.engine.params, core.metronome, fixture ("preset-v1.xml")));
    processor.timerCallback(); // the loaded settings reach the host parameters
    expectFixtureValues (processor, false);

    const auto written = Presets::folder().getChildFile ("again.xml");
    ASSERT_TRUE (Presets::save (core.engine.params, core.metronome, written));
    juce::MemoryBlock expected, actual;
    ASSERT_TRUE (fixture ("preset-v1.xml").loadFileAsData (expected));
    ASSERT_TRUE (written.loadFileAsData (actual));
    EXPECT_EQ (actual, expected);
}

} // namespace TOV_UNITY_ID
