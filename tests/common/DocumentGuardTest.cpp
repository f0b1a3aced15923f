/*
 * Checks the guard that keeps oversized, too deeply nested or malformed JSON and XML away from
 * callers. The first half feeds tables of texts to isSafeJson and isSafeXml, which only answer yes
 * or no, and tries parseJson and parseXml briefly. The second half reads whole documents through
 * the parse functions and, where the framework's reader can be asked, compares the two results.
 * Inputs are mostly built from maxDepth, maxMembers, maxNames and maxNodes, so the rows on either
 * side of a limit move with it. The checkers and the parse functions do not agree on every text,
 * so an expectation for one must not be copied to the other.
 */
#include "common/DocumentGuard.h"

#include <gtest/gtest.h>

#include <limits>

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

// One table row. The name becomes part of the test's name through the lambda at the end of each
// table, so it must be unique within its table and hold only letters, digits and underscores.
struct Case
{
    const char* name;
    juce::String text;
    bool safe;
};

// GoogleTest finds this overload by the argument's type and uses it to print a parameter. Without
// it a row would be shown as raw bytes instead of its name.
void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

// Two empty fixtures keep the tables apart: the suite decides which checker a row reaches, so both
// tables can use row names such as DepthAtTheLimit.
class JsonGuard : public ::testing::TestWithParam<Case>
{
};

class XmlGuard : public ::testing::TestWithParam<Case>
{
};
} // namespace

TEST_P (JsonGuard, RefusesWhatJucesReaderCannotTakeSafely)
{
    EXPECT_EQ (isSafeJson (GetParam().text), GetParam().safe);
}

// Depth counts the innermost container too: maxDepth - 1 objects around "{}" make exactly
// maxDepth, and one more wrapper is refused. Siblings do not add up, since "[[[]],[[]],...]" never
// goes deeper than 3. EscapedBackslashEndsTheString relies on the same count: the text starts with
// ["\\", so the string is over before the brackets, and maxDepth arrays inside the outer one make
// maxDepth + 1. In numbers, leading zeros are free in an integer part but count in an exponent:
// 2E-0001 has four digits and passes, 1.5e-00001 has five and does not.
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

// An empty element takes up a level like any other, so "<b/>" inside maxDepth - 1 elements is the
// deepest that passes. Passing here does not mean that parseXml gives a tree: crossed close tags
// and markup after the root are accepted by this check, while parseXml refuses both. A reference
// to an entity declared in the document type is refused, though the declaration alone is skipped
// without harm, as DoctypeIsSkipped shows.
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
    // Too deep and broken look the same to a caller: parseJson gives a void var for both, and
    // parseXml a null pointer.
    EXPECT_TRUE (ZB::DocumentGuard::parseJson (arrays (maxDepth + 1)).isVoid());
    EXPECT_TRUE (ZB::DocumentGuard::parseJson ("[1,").isVoid());

    const auto xml = ZB::DocumentGuard::parseXml ("<r a=\"1\"><b/></r>");
    // Must stop the test on failure, because the next line dereferences the pointer.
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("a"), 1);
    EXPECT_EQ (ZB::DocumentGuard::parseXml (elements (maxDepth + 1)), nullptr);
    EXPECT_EQ (ZB::DocumentGuard::parseXml ("<r>"), nullptr);
}

TEST (DocumentGuard, DocumentsJuceWritesPass)
{
    auto* object = new juce::DynamicObject();
    // The var takes a counted reference to the object, so the raw pointer stays valid for as long
    // as root lives and must not be deleted by hand.
    const juce::var root (object);
    // Holds what could mislead a scan of the written text: a quote, a backslash, brackets inside a
    // string, a two-byte character and a control character.
    object->setProperty ("text", juce::String::fromUTF8 ("quote \" backslash \\ [{ caf\xc3\xa9 \x07"));
    // Has 19 digits, as many as the largest 64-bit integer, 9223372036854775807, but lies below
    // it. A check that only counted digits could get this wrong.
    object->setProperty ("big", static_cast<juce::int64> (9000000000000000000));
    object->setProperty ("tiny", 1.0e-300);
    object->setProperty ("huge", -1.5e300);
    object->setProperty ("list", juce::Array<juce::var>{ 1, 2.5, "x", juce::var() });
    EXPECT_TRUE (isSafeJson (juce::JSON::toString (root, false)));
    EXPECT_TRUE (isSafeJson (juce::JSON::toString (root, true)));

    juce::XmlElement element ("Tovmark");
    element.setAttribute ("text", juce::String::fromUTF8 ("<tag> & \"quoted\" 'single'\n\t\x01 caf\xc3\xa9"));
    element.setAttribute ("value", 0.125);
    element.createNewChildElement ("Metronome")->addTextElement ("a < b & c");
    EXPECT_TRUE (isSafeXml (element.toString()));
    EXPECT_TRUE (isSafeXml (element.toString (juce::XmlElement::TextFormat().singleLine())));
}
} // namespace TOV_UNITY_ID

namespace TOV_UNITY_ID
{
namespace
{
using ZB::DocumentGuard::maxMembers;
using ZB::DocumentGuard::maxNames;
using ZB::DocumentGuard::maxNodes;
using ZB::DocumentGuard::parseJson;
using ZB::DocumentGuard::parseXml;

/** Whether two parsed values have the same types and values all the way down. */
::testing::AssertionResult sameValue (const juce::var& a, const juce::var& b, const juce::String& at = "root")
{
    // Names the stored type. The types are compared before the values because var's own comparison
    // converts between number types: an int 1 and a double 1.0 would otherwise pass as the same.
    const auto kind = [] (const juce::var& v)
    {
        return v.isVoid() ? "void" : v.isUndefined() ? "undefined" : v.isBool() ? "bool" : v.isInt() ? "int" : v.isInt64() ? "int64" : v.isDouble() ? "double" : v.isString() ? "string" : v.isArray() ? "array" : v.isObject() ? "object" : "other";
    };
    if (juce::String (kind (a)) != kind (b))
        return ::testing::AssertionFailure() << at << ": " << kind (a) << " vs " << kind (b);
    // From here on a and b are known to be of the same kind, which is why b.getArray() is used
    // without a null check.
    if (const auto* list = a.getArray())
    {
        // The sizes must match before the loop, since i runs over a's items and is used to index
        // both lists.
        if (list->size() != b.getArray()->size())
            return ::testing::AssertionFailure() << at << ": " << list->size() << " vs " << b.getArray()->size() << " items";
        // The path grows with each level, so a difference deep down is reported as, say,
        // "root.list[0][1]". The first difference ends the comparison.
        for (int i = 0; i < list->size(); ++i)
            if (auto r = sameValue (list->getReference (i), b.getArray()->getReference (i), at + "[" + juce::String (i) + "]"); !r)
                return r;
        return ::testing::AssertionSuccess();
    }
    if (auto* object = a.getDynamicObject())
    {
        const auto& x = object->getProperties();
        const auto& y = b.getDynamicObject()->getProperties();
        if (x.size() != y.size())
            return ::testing::AssertionFailure() << at << ": " << x.size() << " vs " << y.size() << " members";
        // Members are compared by position, not looked up by name, so the same members in another
        // order count as a difference.
        for (int i = 0; i < x.size(); ++i)
        {
            if (x.getName (i) != y.getName (i))
                return ::testing::AssertionFailure() << at << ": member " << x.getName (i).toString() << " vs " << y.getName (i).toString();
            if (auto r = sameValue (x.getValueAt (i), y.getValueAt (i), at + "." + x.getName (i).toString()); !r)
                return r;
        }
        return ::testing::AssertionSuccess();
    }
    // Doubles are unwrapped to get the plain, exact comparison without any tolerance. This matters
    // for values such as 1.0e-300, which a tolerance could not tell from 0. A NaN would differ
    // even from itself.
    if (a.isDouble() ? static_cast<double> (a) != static_cast<double> (b) : a != b)
        return ::testing::AssertionFailure() << at << ": " << a.toString() << " vs " << b.toString();
    return ::testing::AssertionSuccess();
}

// Gives an object with that many distinct keys: 2 keys make {"k0":0,"k1":1}, and 0 make {}. The
// keys must differ, because a repeated key would not add a member.
juce::String jsonObjectOfKeys (int keys, const juce::String& prefix = "k")
{
    juce::MemoryOutputStream out;
    out << "{";
    for (int i = 0; i < keys; ++i)
        out << (i == 0 ? "" : ",") << "\"" << prefix << i << "\":" << i;
    out << "}";
    return out.toString();
}

// The XML counterpart: 2 attributes make <r a0="0" a1="1"/>. The names are distinct because a
// repeated attribute is dropped by parseXml and would not test the width.
juce::String xmlElementOfAttributes (int attributes)
{
    juce::MemoryOutputStream out;
    out << "<r";
    for (int i = 0; i < attributes; ++i)
        out << " a" << i << "=\"" << i << "\"";
    out << "/>";
    return out.toString();
}

// Builds a value meant to reach the edges of what the framework writes: empty containers, nested
// lists, nulls, short and numeric string escapes, and numbers around the change from int to int64.
juce::var jucesOwnDocument()
{
    auto* inner = new juce::DynamicObject();
    inner->setProperty ("empty list", juce::Array<juce::var>());
    inner->setProperty ("empty object", new juce::DynamicObject());
    inner->setProperty ("flags", juce::Array<juce::var>{ true, false, juce::var() });

    auto* object = new juce::DynamicObject();
    const juce::var root (object);
    object->setProperty ("text", juce::String::fromUTF8 ("quote \" backslash \\ slash / [{ caf\xc3\xa9 \xe4\xb8\xad \x07\x08\x0c\t\r\n\x01"));
    // 2147483647 is the largest 32-bit int and 2147483648 the first value that needs 64 bits.
    // Since sameValue compares types as well, a reader that picked the wrong width for either
    // would fail.
    object->setProperty ("ints", juce::Array<juce::var>{ 0, -1, 2147483647, -2147483647, static_cast<juce::int64> (2147483648LL), static_cast<juce::int64> (-2147483648LL), std::numeric_limits<juce::int64>::max(), static_cast<juce::int64> (1700000000123LL) });
    // 0.85f is widened to double and carries its float rounding along, about 0.85000002384, so it
    // is written with many digits.
    object->setProperty ("doubles", juce::Array<juce::var>{ 0.0, 12.0, 0.1, -2.5, 12.345678901234, 1.0e-300, -1.5e300, 0.85f, 3.3e-2 });
    // Until this line nothing owns inner. Wrapping it in a var hands it over to the reference
    // count.
    object->setProperty ("inner", juce::var (inner));
    object->setProperty ("list", juce::Array<juce::var>{ juce::Array<juce::var>{ 1, "x" }, juce::Array<juce::var>{} });
    return root;
}
} // namespace

TEST (DocumentReaders, JsonTheFrameworkWritesReadsBackAsItsOwnReaderHasIt)
{
    const auto root = jucesOwnDocument();
    // Writes the same value over several lines, on one line and with an explicit 15 decimal
    // places, so that white space and number format both vary.
    for (const auto& text : { juce::JSON::toString (root, false), juce::JSON::toString (root, true), juce::JSON::toString (root, false, 15) })
    {
        const auto ours = parseJson (text);
        EXPECT_TRUE (sameValue (ours, juce::JSON::parse (text)));
        EXPECT_EQ (juce::JSON::toString (ours, false), juce::JSON::toString (juce::JSON::parse (text), false));
    }
}

TEST (DocumentReaders, JsonAgreesWithTheFrameworksGrammarAndNumberTypes)
{
    // Texts on which the two readers must agree, including lenient ones: trailing commas, single
    // quotes, a space after a minus, words after the root. For the repeated key "dup", both the
    // surviving value and the member's position have to match, as sameValue goes by position. The
    // empty and blank texts compare void with void.
    const char* const texts[] = {
        "[1,]", "{\"a\": 1,}", "['single', \"double\"]", "[- 5, -0, 007, 1., 1.5e3, 2E-2, 1e+2]",
        "[\"\\x\\q\\/\\'\"]", "[\"\\u00e9\\u4e2d\"]", "  \n[true, false, null] trailing words",
        "{\"dup\": 1, \"other\": 2, \"dup\": 3}", "[2147483647, 2147483648, -2147483647, -2147483648, 9223372036854775807]",
        "[0.1e308, 1e-400]", "", "   ",
    };
    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        EXPECT_TRUE (sameValue (parseJson (text), juce::JSON::parse (juce::String (text))));
    }

    // More digits than 64 bits hold before the point: a double. The framework's reader gets
    // there too, but only after its integer overflows (undefined), so it is not asked here.
    const auto wide = parseJson ("[12345678901234567890.5]");
    // isSafeJson refuses this very text, while parseJson reads it as a double. The size is checked
    // first because the following lines use the item.
    ASSERT_EQ (wide.size(), 1);
    EXPECT_TRUE (wide[0].isDouble());
    EXPECT_DOUBLE_EQ (static_cast<double> (wide[0]), 12345678901234567890.5);

    // Broken texts give a void var, as the framework's reader does.
    for (const auto* text : { "[1, 2", "{\"a\" 1}", "{a: 1}", "{\"\": 1}", "[1 2]", "[\"\\u00zz\"]", "[\"\\u0000\"]", "[tru]", "\"text\"", "7", "[1.5x]" })
    {
        // The last rows show that the root has to be an array or an object: "7" and a lone string
        // give void although they are complete values.
        SCOPED_TRACE (text);
        EXPECT_TRUE (parseJson (text).isVoid());
        EXPECT_TRUE (juce::JSON::parse (juce::String (text)).isVoid());
    }
}

TEST (DocumentReaders, CharactersBeyondSixteenBitsReadBackWhole)
{
    // The framework writes them as a pair of surrogates and its reader split them in two.
    const auto guitar = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb8 song.wav");
    const auto text = juce::JSON::toString (juce::Array<juce::var>{ guitar });
    EXPECT_TRUE (text.contains ("\\ud83c\\udfb8"));
    EXPECT_EQ (parseJson (text)[0].toString(), guitar);

    auto xml = juce::XmlElement ("Tovmark");
    xml.setAttribute ("name", guitar);
    EXPECT_EQ (parseXml (xml.toString())->getStringAttribute ("name"), guitar);
}

TEST (DocumentReaders, XmlTheFrameworkWritesReadsBackAsItsOwnReaderHasIt)
{
    juce::XmlElement root ("Tovmark");
    root.setAttribute ("text", juce::String::fromUTF8 ("<tag> & \"quoted\" 'single'\n\t\r\x01 caf\xc3\xa9"));
    root.setAttribute ("value", 0.125);
    root.setAttribute ("int", 42);
    auto* metronome = root.createNewChildElement ("Metronome");
    metronome->setAttribute ("bpm", 120.5);
    metronome->addTextElement ("  a < b & c\r\n  ");
    metronome->createNewChildElement ("Slot")->setAttribute ("index", 0);
    root.createNewChildElement ("Empty");
    root.addTextElement ("tail");

    for (const auto& text : { root.toString(), root.toString (juce::XmlElement::TextFormat().singleLine()),
                              root.toString (juce::XmlElement::TextFormat().withoutHeader()) })
    {
        const auto ours = parseXml (text);
        const auto theirs = juce::parseXML (text);
        // Both pointers are dereferenced below, so a null one has to end the test here.
        ASSERT_NE (ours, nullptr);
        ASSERT_NE (theirs, nullptr);
        // The false means that the order of attributes is not ignored: ours has to keep the order
        // in the text, as the framework's reader does.
        EXPECT_TRUE (ours->isEquivalentTo (theirs.get(), false));
        EXPECT_EQ (ours->toString(), theirs->toString());
    }
}

TEST (DocumentReaders, XmlMarkupInsideContentIsSteppedOverOrRefused)
{
    // Hides the Case used by the tables above. Here the expectation is a plain pointer, so that
    // null can stand for a refusal.
    struct Case
    {
        const char* name;
        const char* text;
        const char* expected; // the tree written on one line without header; null: refused
    };
    // Comments and instructions vanish and the text on both sides joins up: "<a>s<?x y?>t</a>"
    // becomes "<a>st</a>". White space alone after a child element is dropped. CDATA turns into
    // ordinary text, so it is written back with &lt; and &amp;. After the root only white space,
    // comments and instructions are accepted.
    const Case cases[] = {
        // The framework's reader loops forever on this one.
        { "instruction then text", "<a><?x?>t</a>", "<a>t</a>" },
        { "instruction between texts", "<a>s<?x y?>t</a>", "<a>st</a>" },
        { "instruction between elements", "<a><b/><?x?><c/></a>", "<a><b/><c/></a>" },
        { "comment between texts", "<a>x<!-- c -->y</a>", "<a>xy</a>" },
        { "comment then white space", "<a><b/><!-- c -->  </a>", "<a><b/></a>" },
        { "CDATA", "<a><![CDATA[<b> & ]]></a>", "<a>&lt;b&gt; &amp; </a>" },
        { "prolog", "<?xml version=\"1.0\"?><!-- c --><?pi?><!DOCTYPE a [ <!ENTITY e \"<b/>\"> ]><a/>", "<a/>" },
        { "entity from the document type", "<!DOCTYPE a [ <!ENTITY e \"<b/><b/>\"> ]><a>&e;</a>", nullptr },
        { "undeclared entity in a value", "<a x=\"&nbsp;\"/>", nullptr },
        { "references as the framework reads them", "<a x=\"&LT;&#65;&#x42;\">&Amp;&#233;</a>", "<a x=\"&lt;AB\">&amp;&#233;</a>" },
        { "document type inside content", "<a><!DOCTYPE b>t</a>", nullptr },
        { "unclosed instruction", "<a><?x t</a>", nullptr },
        { "unclosed comment", "<a><!-- t</a>", nullptr },
        { "mismatched close tag", "<a><b></a></b>", nullptr },
        { "duplicate attribute keeps the first", "<a x=\"1\" x=\"2\"/>", "<a x=\"1\"/>" },
        { "white space, comments and instructions after the root", "<a/>\r\n<!-- c -->\n<?pi?>\t", "<a/>" },
        { "text after the root", "<a/>more", nullptr },
        { "text ending in '>' after the root", "<a></a>\r\nmore>", nullptr },
        { "text before the root", "more<a/>", nullptr },
        { "a second root", "<a/><b/>", nullptr },
        { "CDATA after the root", "<a/><![CDATA[x]]>", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto parsed = parseXml (c.text);
        // The null cases come first because the last branch dereferences parsed. An unexpected
        // refusal is added as a failure without leaving the loop, so the remaining rows still run.
        if (c.expected == nullptr)
            EXPECT_EQ (parsed, nullptr);
        else if (parsed == nullptr)
            ADD_FAILURE() << "refused";
        else
            EXPECT_EQ (parsed->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()), juce::String (c.expected));
    }
}

TEST (DocumentReaders, XmlNumbersKeepToTheGrammarOfJsonNumbers)
{
    struct Case
    {
        const char* name;
        juce::String value;
        bool accepted;
    };
    // 4294967298 is 2 to the power of 32, plus 2, so as an exponent in a 32-bit int it could turn
    // into a harmless-looking 2. Leading zeros count in an exponent, which makes "000012" six
    // digits and too long, but not in an integer part. Only a number at the very start of the
    // value matters: "take 1e99999" passes as text.
    const Case cases[] = {
        { "numbers as the framework writes them", "0.30000001192092896", true },
        { "exponent of four digits", "-2.5E-0300", true },
        { "exponent of five digits", "1e99999", false },
        { "exponent that wraps an int", "1e4294967298", false },
        { "exponent of 13 digits", "1e99999999999", false },
        { "after white space, a sign and a bare fraction", " \t-.5e+000012", false },
        { "largest 64-bit integer", "9223372036854775807", true },
        { "just beyond 64 bits", "9223372036854775808", false },
        { "long integer before a fraction", "12345678901234567890.5", false },
        { "leading zeros do not count", repeated ("0", 1000) + "1.5", true },
        { "long fraction", "0." + repeated ("7", 5000), true },
        { "an exponent without digits", "1e", true },
        { "no number at the start", "take 1e99999", true },
        { "not a number", "nan", true },
        { "switches", "10110010", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::XmlElement element ("r");
        // The framework writes the element, so the tab in one of the values is escaped correctly
        // and reaches the reader as part of the value.
        element.setAttribute ("x", c.value);
        const auto inAttribute = parseXml (element.toString());
        EXPECT_EQ (inAttribute != nullptr, c.accepted);
        if (inAttribute != nullptr)
        {
            // An accepted number stays the text it was: 1000 leading zeros or 5000 decimals come
            // back unchanged.
            EXPECT_EQ (inAttribute->getStringAttribute ("x"), c.value);
        }
        // The attribute has to go before the same value is tried as text content. Otherwise it
        // alone could cause the refusal.
        element.removeAttribute ("x");
        element.addTextElement (c.value);
        EXPECT_EQ (parseXml (element.toString()) != nullptr, c.accepted);
    }
}

TEST (DocumentReaders, WidthIsBoundedPerContainerAndPerDocument)
{
    juce::MemoryOutputStream manyNames;
    manyNames << "[";
    // Running up to and including maxNames gives one name too many. Each object holds a single
    // member, so the limit per container is not what refuses the document.
    for (int i = 0; i <= maxNames; ++i)
        manyNames << (i == 0 ? "" : ",") << "{\"n" << i << "\":0}";
    manyNames << "]";
    juce::MemoryOutputStream manyXmlNames;
    manyXmlNames << "<r>";
    for (int i = 0; i <= maxNames; ++i)
        manyXmlNames << "<e n" << i << "=\"\"/>";
    manyXmlNames << "</r>";

    struct Case
    {
        const char* name;
        juce::String text;
        bool json, accepted;
    };
    // The container counts as a node itself. "[" with maxNodes - 2 times "0," and a last 0 holds
    // maxNodes - 1 numbers, which makes maxNodes with the array. In the same way the root and
    // maxNodes - 1 empty elements just fit.
    const Case cases[] = {
        { "members at the limit", jsonObjectOfKeys (maxMembers), true, true },
        { "members beyond the limit", jsonObjectOfKeys (maxMembers + 1), true, false },
        { "200,000 keys", jsonObjectOfKeys (200000), true, false },
        { "names beyond the limit across objects", manyNames.toString(), true, false },
        { "values beyond the limit", "[" + repeated ("0,", maxNodes) + "0]", true, false },
        { "values at the limit", "[" + repeated ("0,", maxNodes - 2) + "0]", true, true },
        { "attributes at the limit", xmlElementOfAttributes (maxMembers), false, true },
        { "attributes beyond the limit", xmlElementOfAttributes (maxMembers + 1), false, false },
        { "90,000 attributes", xmlElementOfAttributes (90000), false, false },
        { "attribute names beyond the limit across elements", manyXmlNames.toString(), false, false },
        { "elements beyond the limit", "<r>" + repeated ("<e/>", maxNodes) + "</r>", false, false },
        { "elements at the limit", "<r>" + repeated ("<e/>", maxNodes - 1) + "</r>", false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool accepted = c.json ? !parseJson (c.text).isVoid() : parseXml (c.text) != nullptr;
        EXPECT_EQ (accepted, c.accepted);
    }
}

TEST (DocumentReaders, OneBadValueCostsOnlyItself)
{
    // Six items, of which the first and last are good. The second holds an integer beyond 64 bits,
    // the third nests to maxDepth + 2 counting the list and the object, the fourth has a
    // five-digit exponent and the fifth one member too many. The last reaches exactly maxDepth:
    // maxDepth - 2 arrays inside an object inside the list.
    const auto text = "[{\"at\": 1}, {\"at\": 99999999999999999999}, {\"x\": " + arrays (maxDepth) + "}, {\"e\": 1e99999},"
                    + jsonObjectOfKeys (maxMembers + 1) + ", {\"at\": 5, \"deep\": " + arrays (maxDepth - 2) + "}]";
    const auto list = ZB::DocumentGuard::parseJsonKeepingGoodValues (text);
    ASSERT_TRUE (list.isArray());
    // Refused items keep their place in the list, so the indexes still match the text.
    ASSERT_EQ (list.size(), 6);
    const bool refused[] = { false, true, true, true, true, false };
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE (i);
        // Asked of the whole item, the answer is also true when the refused value is a member
        // inside it, as in {"at": 99999999999999999999}.
        EXPECT_EQ (ZB::DocumentGuard::holdsRefusedValue (list[i]), refused[i]);
    }
    EXPECT_EQ (static_cast<int> (list[5]["at"]), 5);

    // The whole document is still refused by the plain reader, and by both when broken.
    EXPECT_TRUE (parseJson (text).isVoid());
    // Without its closing bracket the text is broken as a whole, and then no good values are kept
    // either.
    EXPECT_TRUE (ZB::DocumentGuard::parseJsonKeepingGoodValues (text.dropLastCharacters (1)).isVoid());
    EXPECT_TRUE (ZB::DocumentGuard::parseJsonKeepingGoodValues ("[{\"a\": " + repeated ("[", 100000)).isVoid());
}

TEST (DocumentReaders, ACancelledReadGivesNothing)
{
    const auto json = "[" + repeated ("{\"a\": [1, 2, \"x\"]},", 10000) + "{}]";
    const auto xml = "<r>" + repeated ("<e a=\"1\">t</e>", 20000) + "</r>";
    // Reading both texts with a callback that never cancels shows that they are acceptable, so the
    // empty results below can only come from cancelling.
    ASSERT_FALSE (parseJson (json, [] { return false; }).isVoid());
    ASSERT_NE (parseXml (xml, [] { return false; }), nullptr);

    int asked = 0;
    // Answers false three times and true from the fourth call on. The counter is captured by
    // reference, so it also counts calls made through a copy of the lambda.
    const auto cancelLater = [&asked] { return ++asked > 3; };
    EXPECT_TRUE (parseJson (json, cancelLater).isVoid());
    // The fourth call is the first to cancel, which leaves room for one more call while the reader
    // unwinds.
    EXPECT_LE (asked, 5); // it stopped reading once told to
    asked = 0;
    EXPECT_EQ (parseXml (xml, cancelLater), nullptr);
}
} // namespace TOV_UNITY_ID
