/*
 * Checks the two ways a MetroConfig leaves its editable form: narrowed into a MetroAudioConfig,
 * with bounded numbers, integer codes and a fixed array of flags, and written to or read from XML
 * attributes. Most tests are tables whose rows start from a fresh default config or element,
 * change one thing and look at the result, so rows do not depend on each other. The XML tests pin
 * the exact text and order on writing, the defaults and clamps on reading, and finally a full trip
 * through serialised text.
 */
#include "MetroTestUtil.h"

#include <cmath>
#include <functional>
#include <limits>

namespace TOV_UNITY_ID
{

using MetroTest::attributesOf;
using MetroTest::expectSameConfig;

namespace
{
    // NaN compares false with everything, so a plain comparison against the bounds could let it
    // through; the tables therefore give it rows of its own.
    constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();

    // One row: edit changes a default config, and check looks at the audio config built from it.
    struct ClampCase
    {
        const char* what;
        std::function<void (MetroConfig&)> edit;
        std::function<void (const MetroAudioConfig&)> check;
    };
}

// Finite values go to the nearest bound, while the non-finite ones tested go to a fixed fallback.
// A duration of 1000 becomes 600, but infinity becomes 60, not the upper bound.
TEST (MetroAudioConfig, ClampsEveryValueIntoItsRange)
{
    const std::vector<ClampCase> cases {
        { "start 500", [] (auto& c) { c.start = 500; }, [] (auto& a) { EXPECT_EQ (a.start, 400); } },
        { "start 5", [] (auto& c) { c.start = 5; }, [] (auto& a) { EXPECT_EQ (a.start, 20); } },
        { "end -1", [] (auto& c) { c.end = -1; }, [] (auto& a) { EXPECT_EQ (a.end, 20); } },
        { "step 0", [] (auto& c) { c.step = 0; }, [] (auto& a) { EXPECT_EQ (a.step, 1); } },
        { "step 99", [] (auto& c) { c.step = 99; }, [] (auto& a) { EXPECT_EQ (a.step, 60); } },
        { "duration NaN", [] (auto& c) { c.stepDurationSec = notANumber; }, [] (auto& a) { EXPECT_EQ (a.stepDurationSec, 60.0); } },
        { "duration infinity", [] (auto& c) { c.stepDurationSec = infinity; }, [] (auto& a) { EXPECT_EQ (a.stepDurationSec, 60.0); } },
        { "duration 1", [] (auto& c) { c.stepDurationSec = 1.0; }, [] (auto& a) { EXPECT_EQ (a.stepDurationSec, 5.0); } },
        { "duration 1000", [] (auto& c) { c.stepDurationSec = 1000.0; }, [] (auto& a) { EXPECT_EQ (a.stepDurationSec, 600.0); } },
        { "ramp NaN", [] (auto& c) { c.rampSec = notANumber; }, [] (auto& a) { EXPECT_EQ (a.rampSec, 10.0); } },
        { "ramp -2", [] (auto& c) { c.rampSec = -2.0; }, [] (auto& a) { EXPECT_EQ (a.rampSec, 0.0); } },
        { "ramp 500", [] (auto& c) { c.rampSec = 500.0; }, [] (auto& a) { EXPECT_EQ (a.rampSec, 120.0); } },
        { "feel NaN", [] (auto& c) { c.feel = notANumber; }, [] (auto& a) { EXPECT_EQ (a.feel, 0.5); } },
        { "feel 0", [] (auto& c) { c.feel = 0.0; }, [] (auto& a) { EXPECT_EQ (a.feel, 0.01); } },
        { "feel 1", [] (auto& c) { c.feel = 1.0; }, [] (auto& a) { EXPECT_EQ (a.feel, 0.99); } },
        { "beats 0", [] (auto& c) { c.beatsPerMeasure = 0; }, [] (auto& a) { EXPECT_EQ (a.beatsPerMeasure, 1); } },
        { "beats 40", [] (auto& c) { c.beatsPerMeasure = 40; }, [] (auto& a) { EXPECT_EQ (a.beatsPerMeasure, 16); } },
        { "subdivision 0", [] (auto& c) { c.subdivision = 0; }, [] (auto& a) { EXPECT_EQ (a.subdivision, 1); } },
        { "subdivision 9", [] (auto& c) { c.subdivision = 9; }, [] (auto& a) { EXPECT_EQ (a.subdivision, 8); } },
        { "volume NaN", [] (auto& c) { c.clickVolume = std::numeric_limits<float>::quiet_NaN(); }, [] (auto& a) { EXPECT_EQ (a.clickVolume, 1.0f); } },
        { "volume 2", [] (auto& c) { c.clickVolume = 2.0f; }, [] (auto& a) { EXPECT_EQ (a.clickVolume, 1.0f); } },
        { "volume -1", [] (auto& c) { c.clickVolume = -1.0f; }, [] (auto& a) { EXPECT_EQ (a.clickVolume, 0.0f); } },
        { "in range is kept", [] (auto& c) { c.start = 97; c.end = 333; c.step = 7; c.stepDurationSec = 12.5; c.rampSec = 3.25; c.feel = 0.62; c.clickVolume = 0.3f; c.beatsPerMeasure = 7; c.subdivision = 5; c.loop = false; c.halfSpeed = true; },
          [] (auto& a) {
              // This row guards against a clamp that alters good values. Equality is exact, even
              // for the floating-point fields, because values in range must pass through without
              // rounding.
              EXPECT_EQ (a.start, 97); EXPECT_EQ (a.end, 333); EXPECT_EQ (a.step, 7);
              EXPECT_EQ (a.stepDurationSec, 12.5); EXPECT_EQ (a.rampSec, 3.25); EXPECT_EQ (a.feel, 0.62);
              EXPECT_EQ (a.clickVolume, 0.3f); EXPECT_EQ (a.beatsPerMeasure, 7); EXPECT_EQ (a.subdivision, 5);
              EXPECT_FALSE (a.loop); EXPECT_TRUE (a.halfSpeed);
          } },
    };

    for (const auto& c : cases)
    {
        // The checks sit in lambdas inside the table, so the trace is what ties a failure to the
        // row being run.
        SCOPED_TRACE (c.what);
        MetroConfig config;
        c.edit (config);
        // The temporary audio config lives until the end of this statement, long enough for check
        // to use it by reference.
        c.check (MetroAudioConfig (config));
    }
}

TEST (MetroAudioConfig, TurnsModeAndSoundNamesIntoCodesCaseSensitively)
{
    // An unknown name, a wrongly capitalised one or an empty one gets code 0, the same as "step".
    // The XML reader differs: there an unknown mode becomes "random", which has code 2 here.
    const std::vector<std::pair<const char*, int>> modes { { "step", 0 }, { "ramp", 1 }, { "random", 2 }, { "Ramp", 0 }, { "", 0 } };
    for (const auto& [name, code] : modes)
    {
        SCOPED_TRACE (name);
        MetroConfig c;
        c.mode = name;
        EXPECT_EQ (MetroAudioConfig (c).mode, code);
    }

    // Unknown sounds also share code 0 with "beep", so "Wood" does not select the code 1 of
    // "wood".
    const std::vector<std::pair<const char*, int>> sounds { { "beep", 0 }, { "wood", 1 }, { "click", 2 }, { "Wood", 0 }, { "bell", 0 } };
    for (const auto& [name, code] : sounds)
    {
        SCOPED_TRACE (name);
        MetroConfig c;
        c.sound = name;
        EXPECT_EQ (MetroAudioConfig (c).sound, code);
    }
}

TEST (MetroAudioConfig, MutesBecomeEightFlagsFromTheFirstEntries)
{
    using Flags = std::array<bool, 8>;
    // Flags not listed in a braced array are false, so { true } expects one set flag and seven
    // clear ones. The last row has ten entries; its final two are true and must be dropped, not
    // wrapped round or merged.
    const std::vector<std::pair<std::vector<bool>, Flags>> cases {
        { {}, Flags {} },
        { { true }, Flags { true } },
        { { false, true, true }, Flags { false, true, true } },
        { { true, false, true, false, true, false, true, false, true, true }, Flags { true, false, true, false, true, false, true, false } },
    };

    for (const auto& [mutes, expected] : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (mutes));
        MetroConfig c;
        c.mutes = mutes;
        EXPECT_EQ (MetroAudioConfig (c).mutes, expected);
    }
}

//==============================================================================
TEST (MetroConfigXml, WritesFourteenAttributesInOrderWithExactNumberText)
{
    // The fourteen fields are all set here, so the expected text does not rest on the defaults.
    MetroConfig c;
    c.start = 96;
    c.end = 140;
    c.step = 4;
    c.mode = "ramp";
    c.stepDurationSec = 45.0;
    c.rampSec = 2.5;
    c.loop = false;
    c.halfSpeed = true;
    c.beatsPerMeasure = 3;
    c.subdivision = 2;
    c.feel = 0.5;
    c.sound = "click";
    // 0.8 has no exact float form; widened to double it prints as 0.800000011920929, the text
    // expected below.
    c.clickVolume = 0.8f;
    c.mutes = { false, true, true };

    juce::XmlElement e ("X");
    metroConfigToXml (c, e);

    // Comparing whole vectors checks order, count and text together. Whole doubles keep a decimal
    // ("45.0"), booleans become 0 or 1, and mutes gets one digit per entry, so three entries give
    // "011" without padding to eight.
    const std::vector<std::pair<juce::String, juce::String>> expected {
        { "start", "96" }, { "end", "140" }, { "step", "4" }, { "mode", "ramp" },
        { "stepDurationSec", "45.0" }, { "rampSec", "2.5" }, { "loop", "0" }, { "halfSpeed", "1" },
        { "beatsPerMeasure", "3" }, { "subdivision", "2" }, { "feel", "0.5" }, { "sound", "click" },
        { "clickVolume", "0.800000011920929" }, { "mutes", "011" },
    };
    EXPECT_EQ (attributesOf (e), expected);
}

namespace
{
    // A row is judged by the text written back, so it covers the reader and the writer together.
    struct MetroReadCase
    {
        const char* attribute;
        const char* text;
        const char* readsAs; // the attribute's text when the record is written again
    };
}

TEST (MetroConfigXml, ReadsEachAttributeWithItsDefaultAndClamp)
{
    // Text is parsed as a number first, then cut to an integer where needed and clamped: "1e3" is
    // 1000 and ends at 400, and "250.9" gives 250. Text without a number counts as 0, so "abc"
    // ends at the lower bound 20, while "nan" gives the default 250. "1e999" overflows to infinity
    // and so gives the default 270. In mutes each character is one flag, set only by '1': "1x1"
    // reads as "101", an empty text as a single 0, and ten digits are cut to eight.
    const std::vector<MetroReadCase> cases {
        { "start", "10", "20" }, { "start", "1e3", "400" }, { "start", "250.9", "250" },
        { "start", " 300", "300" }, { "start", "abc", "20" }, { "start", "nan", "250" }, { "start", "-infinity", "250" },
        { "end", "19.99", "20" }, { "end", "1e999", "270" },
        { "step", "0", "1" }, { "step", "61", "60" }, { "step", "7.9", "7" },
        { "mode", "ramp", "ramp" }, { "mode", "step", "step" }, { "mode", "Ramp", "random" }, { "mode", "", "random" },
        { "stepDurationSec", "1", "5.0" }, { "stepDurationSec", "601", "600.0" }, { "stepDurationSec", "infinity", "60.0" },
        { "stepDurationSec", "12.5", "12.5" },
        { "rampSec", "-3", "0.0" }, { "rampSec", "nan", "10.0" }, { "rampSec", "121", "120.0" },
        { "loop", "0", "0" }, { "loop", "no", "0" }, { "loop", "yes", "1" }, { "loop", " True", "1" }, { "loop", "", "0" },
        { "halfSpeed", "1", "1" }, { "halfSpeed", "false", "0" },
        { "beatsPerMeasure", "0", "1" }, { "beatsPerMeasure", "17", "16" },
        { "subdivision", "0", "1" }, { "subdivision", "9", "8" }, { "subdivision", "3.99", "3" },
        { "feel", "0", "0.01" }, { "feel", "1", "0.99" }, { "feel", "0.75", "0.75" }, { "feel", "nan", "0.5" },
        { "sound", "click", "click" }, { "sound", "Wood", "beep" }, { "sound", "", "beep" },
        { "clickVolume", "2", "1.0" }, { "clickVolume", "-1", "0.0" }, { "clickVolume", "infinity", "1.0" },
        { "clickVolume", "0.800000011920929", "0.800000011920929" },
        { "mutes", "0101", "0101" }, { "mutes", "1111111111", "11111111" }, { "mutes", "abc", "000" },
        { "mutes", "1x1", "101" }, { "mutes", "", "0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.attribute) + "=\"" + c.text + "\"");
        juce::XmlElement in ("X");
        // Only this attribute is present, so the reader fills the other fields with defaults,
        // which the comparison below ignores.
        in.setAttribute (c.attribute, juce::String (c.text));

        juce::XmlElement out ("X");
        metroConfigToXml (metroConfigFromXml (in), out);
        EXPECT_EQ (out.getStringAttribute (c.attribute), juce::String (c.readsAs));
    }
}

TEST (MetroConfigXml, AttributeNamesMatchExactly)
{
    // Each name differs from the real one only in case and must count as absent. The values differ
    // from the defaults, so a match that ignored case would show as 300, "step" or a set flag.
    const auto e = MetroTest::parse (R"(<X Start="300" MODE="step" Mutes="1"/>)");
    const auto c = metroConfigFromXml (*e);
    EXPECT_EQ (c.start, 250);
    EXPECT_EQ (c.mode, "random");
    EXPECT_EQ (c.mutes, std::vector<bool> { false });
}

TEST (MetroConfigXml, RoundTripKeepsEveryField)
{
    // The numbers lie inside their ranges, some right beside a bound (399 of 400, 59 of 60), so
    // clamping must leave them alone. The long fractions would fail the comparison if the writer
    // shortened them, and six mutes stay under the limit of eight.
    MetroConfig c;
    c.start = 33;
    c.end = 399;
    c.step = 59;
    c.mode = "step";
    c.stepDurationSec = 7.123456789;
    c.rampSec = 0.1;
    c.loop = false;
    c.halfSpeed = true;
    c.beatsPerMeasure = 13;
    c.subdivision = 6;
    c.feel = 0.3333333333333333;
    c.sound = "wood";
    c.clickVolume = 0.123456f;
    c.mutes = { true, false, false, true, true, false };

    juce::XmlElement e ("X");
    metroConfigToXml (c, e);

    // Through text, as a saved state travels.
    const auto reparsed = juce::parseXML (e.toString());
    // A fatal check is needed because the next line dereferences the pointer, which is null when
    // the text does not parse.
    ASSERT_NE (reparsed, nullptr);
    expectSameConfig (metroConfigFromXml (*reparsed), c);
}
} // namespace TOV_UNITY_ID
