/*
 * Checks the text that JsonText::write produces: first string by string against exact bytes, then
 * as a whole document in both layouts. Each string is also read back by the framework, and the
 * whole document is passed through strictJson, so the output has to suit a lenient and a strict
 * reader alike.
 */
#include "update/UpdaterTestSupport.h"

#include "common/JsonText.h"

#include <gtest/gtest.h>

#include <vector>

namespace TOV_UNITY_ID
{

namespace
{
// The var owns the new object from the start, and returning it keeps the object alive.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    const juce::var v (o);
    for (const auto& [name, value] : members)
        o->setProperty (name, value);
    return v;
}

juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
} // namespace

TEST (JsonText, StringsAreValidJsonWithUtf8AndEscapedControls)
{
    struct Case
    {
        juce::String value;
        const char* written; // UTF-8 bytes of the JSON string, quotes included
    };
    const std::vector<Case> cases = {
        { "plain", "\"plain\"" },
        { "\x07", "\"\\u0007\"" },
        { "\x01\x08\x0c\x1b\x1f", "\"\\u0001\\b\\f\\u001b\\u001f\"" },
        { "tab\tline\nreturn\r", "\"tab\\tline\\nreturn\\r\"" },
        { "\"quoted\" back\\slash /", "\"\\\"quoted\\\" back\\\\slash /\"" },
        { "\\a stays text", "\"\\\\a stays text\"" },
        { "\\u0041 stays text", "\"\\\\u0041 stays text\"" },
        { utf8 ("\x7f"), "\"\\u007f\"" },
        { utf8 ("\xc2\x85"), "\"\\u0085\"" },
        { utf8 ("caf\xc3\xa9"), "\"caf\xc3\xa9\"" },
        { utf8 ("\xe2\x82\xac \xe2\x80\xa8"), "\"\xe2\x82\xac \xe2\x80\xa8\"" },
        { utf8 ("\xf0\x9f\x8e\xb8"), "\"\xf0\x9f\x8e\xb8\"" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.written);
        const auto text = ZB::JsonText::write (c.value, true);
        EXPECT_EQ (std::string (text.toRawUTF8()), std::string (c.written));
        EXPECT_EQ (juce::JSON::fromString (text).toString(), c.value);
    }
}

TEST (JsonText, LayoutIsTheFrameworksAndStrictReadersAcceptIt)
{
    PrivateHome home;
    const auto value = object ({ { "email", "a@b.c" },
                                 { "n", 1.5 },
                                 { "big", juce::int64 (1710460800) },
                                 { "flag", true },
                                 { "none", juce::var() },
                                 { "list", juce::Array<juce::var>{ 1, utf8 ("\x07\xc3\xa9") } },
                                 { "inner", object ({ { "k", "v\nw" } }) } });

    const auto oneLine = ZB::JsonText::write (value, true);
    EXPECT_EQ (oneLine, juce::JSON::toString (value, true, 15).replace ("\\a", "\\u0007").replace ("\\u00e9", utf8 ("\xc3\xa9")));
    EXPECT_FALSE (oneLine.containsAnyOf ("\r\n"));

    const auto multiLine = ZB::JsonText::write (value, false);
    EXPECT_TRUE (multiLine.startsWith ("{\r\n  \"email\": \"a@b.c\",\r\n"));
    // Ignoring line breaks and spaces, both layouts must be identical. The line break inside
    // "v\nw" survives this, as it is written as an escape.
    EXPECT_EQ (multiLine.removeCharacters ("\r\n "), oneLine.removeCharacters ("\r\n "));

    // The keys are in alphabetical order here, unlike in value, so both layouts can be compared
    // with one string.
    const auto expected = R"({"big": 1710460800, "email": "a@b.c", "flag": true, "inner": {"k": "v\nw"}, "list": [1, "\u0007\u00e9"], "n": 1.5, "none": null})";
    EXPECT_EQ (strictJson (oneLine, home.home()), expected);
    EXPECT_EQ (strictJson (multiLine, home.home()), expected);
}
} // namespace TOV_UNITY_ID
