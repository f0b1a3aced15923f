/*
 * Pins down which JSON and XML texts the guard accepts ahead of JUCE's parsers. Two tables hand
 * one text per row to isSafeJson or isSafeXml and compare the verdict with the row's. The
 * remaining tests cover the parse wrappers, which give a parsed document or a failure value, and
 * make sure that documents JUCE writes itself are accepted. Rows at the nesting limit are built
 * from maxDepth, so they follow it when it changes.
 */
#include "audio/DocumentGuard.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

using ZB::DocumentGuard::isSafeJson;
using ZB::DocumentGuard::isSafeXml;
using ZB::DocumentGuard::maxDepth;

namespace
{
juce::String repeated (const juce::String& piece, int times) { return juce::String::repeatedString (piece, times); }

/** depth arrays, one inside the other, with inner in the innermost. */
juce::String arrays (int depth, const juce::String& inner = {}) { return repeated ("[", depth) + inner + repeated ("]", depth); }

/** depth elements, one inside the other, with inner in the innermost. */
juce::String elements (int depth, const juce::String& inner = {}) { return repeated ("<a>", depth) + inner + repeated ("</a>", depth); }

/** Text holding exactly these bytes, framed or not. */
juce::String bytes (const std::string& s) { return juce::String::fromUTF8 (s.data(), static_cast<int> (s.size())); }

struct Case
{
    // Becomes the last part of the test's name, so GoogleTest needs it unique within its table and
    // made of letters and digits.
    const char* name;
    juce::String text;
    bool safe;
};

// GoogleTest finds this through the namespace of Case and prints a row by its name; the text
// itself can run to 1,500,000 characters (300000 times five).
void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

class JsonGuard : public ::testing::TestWithParam<Case>
{
};

class XmlGuard : public ::testing::TestWithParam<Case>
{
};
} // namespace

// Numbers have limits of their own. An exponent may have four digits, leading zeros included:
// 2E-0001 passes, 1.5e-00001 does not. The digits before a fraction or exponent may reach
// 9223372036854775807 for either sign, so even the int64 minimum is refused; there leading zeros
// are free. Digits after the point are not limited.
TEST_P (JsonGuard, RefusesWhatJucesReaderCannotTakeSafely)
{
    EXPECT_EQ (isSafeJson (GetParam().text), GetParam().safe);
}

// Depth is the number of containers open at once, not of brackets seen: the sibling row has 2002
// opening brackets but is three deep. Objects count like arrays, so maxDepth - 1 wrappers around
// {} just pass. Brackets inside strings are ignored, which makes finding a string's end matter:
// after an escaped backslash the string is closed, so the outer bracket plus maxDepth arrays is
// one too deep. Scanning stops at the end of the root value.
INSTANTIATE_TEST_SUITE_P (
    Table,
    JsonGuard,
    ::testing::Values (
        Case{ "DepthAtTheLimit", arrays (maxDepth), true },
        Case{ "OneBeyondTheLimit", arrays (maxDepth + 1), false },
        Case{ "ObjectsAtTheLimit", repeated ("{\"a\":", maxDepth - 1) + "{}" + repeated ("}", maxDepth - 1), true },
        Case{ "ObjectsBeyondTheLimit", repeated ("{\"a\":", maxDepth) + "{}" + repeated ("}", maxDepth), false },
        Case{ "UnclosedOpenersBeyondTheLimit", repeated ("[", 100000), false },
        Case{ "UnclosedObjectsBeyondTheLimit", repeated ("{\"a\":", 300000), false },
        Case{ "SiblingsDoNotAddUp", "[" + repeated ("[[]],", 1000) + "[]]", true },
        Case{ "BracketsInStringsDoNotCount", "[\"" + repeated ("[{", 1000) + "\"]", true },
        Case{ "BracketsInKeysDoNotCount", "{\"" + repeated ("[", 1000) + "\": 1}", true },
        Case{ "EscapedQuoteKeepsTheStringOpen", "[\"\\\"" + repeated ("[", 1000) + "\"]", true },
        Case{ "EscapedBackslashEndsTheString", "[\"\\\\\", " + arrays (maxDepth) + "]", false },
        Case{ "SingleQuotedStringsAreStrings", "['" + repeated ("[", 1000) + "']", true },
        Case{ "DoubleQuoteInsideSingleQuotesOpensNothing", "['\"', " + arrays (maxDepth) + ", '\"']", false },
        Case{ "NothingAfterTheRootIsRead", "{}" + repeated ("[", 1000), true },
        Case{ "UnterminatedString", "[\"abc", false },
        Case{ "ReadableText", juce::String::fromUTF8 ("[\"Caf\xc3\xa9 \xf0\x9f\x8e\xb8\", \"\\u00e9\"]"), true },
        // A lead byte without its continuation: JUCE would step over the quote behind it.
        Case{ "BrokenUtf8Framing", bytes ("[\"a\", \xc9\"" + arrays (3).toStdString() + "\"]"), false },
        // A lone continuation byte reads as a digit to the framework: the number runs on.
        Case{ "StrayContinuationByteInANumber", bytes ("[1" + std::string (30, '\xb9') + "]"), false },
        Case{ "NormalNumbers", "[0, -1, 3.25, 1e-7, -2.5E+10, 1700000000123, 0.1e308, 12.0e0]", true },
        Case{ "ExponentOfFourDigits", "[1e9999, 2E-0001, 3e+1234]", true },
        Case{ "ExponentOfFiveDigits", "[1e99999]", false },
        Case{ "LongExponentAfterAFraction", "[1.5e-00001]", false },
        Case{ "VeryLongExponent", "{\"at\": 1e" + repeated ("9", 5000) + "}", false },
        Case{ "LargestInt64", "[9223372036854775807, -9223372036854775807]", true },
        Case{ "JustBeyondInt64", "[9223372036854775808]", false },
        Case{ "NegativeJustBeyondInt64", "[-9223372036854775808]", false },
        Case{ "LongIntegerBeforeAFraction", "[12345678901234567890.5]", false },
        Case{ "LeadingZerosDoNotCount", "[" + repeated ("0", 1000) + "9223372036854775807]", true },
        Case{ "LongFractionIsSafe", "[0." + repeated ("7", 5000) + "]", true },
        Case{ "DigitsInStringsAreText", "[\"1e99999999999\"]", true },
        Case{ "MinusWithoutADigit", "[- 1]", false }),
    [] (const auto& row)
    { return std::string (row.param.name); });

TEST_P (XmlGuard, RefusesWhatJucesReaderCannotTakeSafely)
{
    EXPECT_EQ (isSafeXml (GetParam().text), GetParam().safe);
}

// An empty element takes a level too: maxDepth - 1 elements around <b/> pass, maxDepth around it
// do not. Markup inside comments, CDATA, processing instructions, quoted attribute values and the
// doctype takes none. A doctype may declare entities, but using one is refused; the predefined
// ones pass in capitals as well. Numeric references need digits: twelve decimal ones pass, nine
// hexadecimal ones do not. Tags must balance by count only, so <a><b></a></b> passes, and text
// behind the root is ignored.
INSTANTIATE_TEST_SUITE_P (
    Table,
    XmlGuard,
    ::testing::Values (
        Case{ "DepthAtTheLimit", elements (maxDepth), true },
        Case{ "OneBeyondTheLimit", elements (maxDepth + 1), false },
        Case{ "EmptyElementAtTheLimit", elements (maxDepth - 1, "<b/>"), true },
        Case{ "EmptyElementBeyondTheLimit", elements (maxDepth, "<b/>"), false },
        Case{ "UnclosedElementsBeyondTheLimit", repeated ("<a>", 100000), false },
        Case{ "SiblingsDoNotAddUp", "<r>" + repeated ("<a><b/></a> text ", 1000) + "</r>", true },
        Case{ "SingleEmptyRoot", "<Tovmark dist=\"0.5\"/>", true },
        Case{ "CommentsDoNotCount", "<r><!--" + repeated ("<a>", 1000) + "--></r>", true },
        Case{ "CommentsInTextDoNotCount", "<r>text<!--" + repeated ("<a>", 1000) + "-->more</r>", true },
        Case{ "CdataDoesNotCount", "<r><![CDATA[" + repeated ("<a>", 1000) + "]]></r>", true },
        Case{ "ProcessingInstructionsDoNotCount", "<?xml version=\"1.0\"?><r><?pi " + repeated ("<a>", 1000) + "?></r>", true },
        Case{ "AttributesWithAngleBracketsDoNotCount", "<r a=\"" + repeated ("<a>", 1000) + "\" b='" + repeated ("<b>", 1000) + "'/>", true },
        Case{ "DoctypeIsSkipped", "<?xml version=\"1.0\"?>\n<!-- c -->\n<!DOCTYPE r [ <!ENTITY e \"" + repeated ("<a>", 1000) + "\"> ]>\n<r/>", true },
        Case{ "PredefinedAndNumericReferences", "<r a=\"&amp;&LT;&quot;&#10;\">&apos;&gt;&#x1F3B8;&#123456789012;</r>", true },
        Case{ "EntityFromTheDoctype", "<!DOCTYPE r [ <!ENTITY e \"" + elements (100) + "\"> ]><r>&e;</r>", false },
        Case{ "UndeclaredEntity", "<r>&nbsp;</r>", false },
        Case{ "EmptyNumericReference", "<r>&#;</r>", false },
        Case{ "TooManyHexDigits", "<r>&#x123456789;</r>", false },
        Case{ "NothingAfterTheRootIsRead", "<r/>" + repeated ("<a>", 1000), true },
        Case{ "CloseTagNamesAreNotMatched", "<a><b></a></b>", true },
        Case{ "UnclosedRoot", "<r><a></a>", false },
        Case{ "UnterminatedComment", "<r><!-- never closed", false },
        Case{ "AttributeWithoutValue", "<r a>" + elements (3) + "</r>", false },
        Case{ "SpaceBeforeTheName", "< r/>", false },
        Case{ "NoRoot", "just text", false },
        Case{ "ReadableText", juce::String::fromUTF8 ("<r a=\"Caf\xc3\xa9\">\xf0\x9f\x8e\xb8</r>"), true },
        // A lead byte without its continuation: JUCE would step over the "<!" behind it.
        Case{ "BrokenUtf8Framing", bytes ("<r>\xe2<!--" + elements (3).toStdString() + "--></r>"), false },
        Case{ "StrayContinuationByte", bytes ("<r>\xb9</r>"), false }),
    [] (const auto& row)
    { return std::string (row.param.name); });

TEST (DocumentGuard, ParsesWhatPassesAndGivesTheParsersFailureForTheRest)
{
    EXPECT_EQ (static_cast<int> (ZB::DocumentGuard::parseJson ("{\"a\": [1, 2]}")["a"][1]), 2);
    // Refused and malformed texts look alike to the caller: a void var here, a null pointer from
    // parseXml.
    EXPECT_TRUE (ZB::DocumentGuard::parseJson (arrays (maxDepth + 1)).isVoid());
    EXPECT_TRUE (ZB::DocumentGuard::parseJson ("[1,").isVoid());

    const auto xml = ZB::DocumentGuard::parseXml ("<r a=\"1\"><b/></r>");
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("a"), 1);
    EXPECT_EQ (ZB::DocumentGuard::parseXml (elements (maxDepth + 1)), nullptr);
    EXPECT_EQ (ZB::DocumentGuard::parseXml ("<r>"), nullptr);
}

TEST (DocumentGuard, DocumentsJuceWritesPass)
{
    auto* object = new juce::DynamicObject();
    // The var shares ownership of the reference-counted object, so the raw pointer stays usable
    // below for as long as root lives.
    const juce::var root (object);
    // The unclosed [{ follows a quote and a backslash that get escaped; misreading either escape
    // could make these brackets count.
    object->setProperty ("text", juce::String::fromUTF8 ("quote \" backslash \\ [{ caf\xc3\xa9 \x07"));
    object->setProperty ("big", static_cast<juce::int64> (9000000000000000000));
    object->setProperty ("tiny", 1.0e-300);
    // As plain digits this would break the integer limit, so the document passes only if JUCE
    // writes an exponent, here of three digits.
    object->setProperty ("huge", -1.5e300);
    object->setProperty ("list", juce::Array<juce::var>{ 1, 2.5, "x", juce::var() });
    EXPECT_TRUE (isSafeJson (juce::JSON::toString (root, false)));
    EXPECT_TRUE (isSafeJson (juce::JSON::toString (root, true)));

    juce::XmlElement element ("Tovmark");
    // These characters come out as references, which ties the guard's reference rules to what
    // JUCE's writer produces.
    element.setAttribute ("text", juce::String::fromUTF8 ("<tag> & \"quoted\" 'single'\n\t\x01 caf\xc3\xa9"));
    element.setAttribute ("value", 0.125);
    element.createNewChildElement ("Metronome")->addTextElement ("a < b & c");
    EXPECT_TRUE (isSafeXml (element.toString()));
    EXPECT_TRUE (isSafeXml (element.toString (juce::XmlElement::TextFormat().singleLine())));
}
} // namespace TOV_UNITY_ID
