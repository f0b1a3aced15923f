#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace ZB
{
/** The readers for every XML or JSON document from outside, and the check JUCE's own
    parsers need.

    JUCE's XML and JSON readers recurse once per nesting level with no limit, grow quadratic
    in the number of distinct names, and JUCE 7.0.5's XML reader loops forever on a processing
    instruction followed by text inside an element. parseJson and parseXml therefore read the
    text themselves (JSON in the grammar JUCE's reader takes, XML through pugixml) in time
    linear in its size and without recursion, and build the same juce::var and juce::XmlElement
    trees JUCE's readers build for every document JUCE writes. They refuse:
    - nesting deeper than maxDepth: elements for XML (the root is level 1), arrays and
      objects for JSON (the outermost is level 1);
    - more than maxMembers members in one object or attributes on one element, more than
      maxNames distinct names or maxNodes values, elements and texts in one document, and
      texts longer than maxTextBytes;
    - JSON integers beyond a 64-bit integer, and exponents of more than maxExponentDigits
      digits;
    - XML attribute values and texts that start with a number outside that same grammar
      (an integer part beyond 64 bits or a longer exponent), as the framework's number
      reader would read it, so getDoubleValue and getDoubleAttribute can be used on any value
      of the tree;
    - XML with text or a second element beside its root element;
    - broken UTF-8 framing.
    A refused document is treated by callers exactly like a broken one. */
namespace DocumentGuard
{
    /** The deepest nesting accepted. Our own documents nest a few levels. */
    inline constexpr int maxDepth = 64;

    /** The most exponent digits accepted in a number, JSON or XML; no double needs more than
        three. */
    inline constexpr int maxExponentDigits = 4;

    /** The most members of one JSON object or attributes of one XML element. Ours have a few
        dozen; the framework's name lookups make each one cost as much as all before it. */
    inline constexpr int maxMembers = 512;

    /** The most distinct member or attribute names in one document. Ours use under a hundred;
        each new one costs the framework's name pool a shift of every name it holds. */
    inline constexpr int maxNames = 4096;

    /** The most values (JSON) or elements and texts (XML) in one document. Ours hold under a
        thousand. */
    inline constexpr int maxNodes = 100000;

    /** The longest text either reader takes: the largest any of our readers accepts. */
    inline constexpr int maxTextBytes = 16 * 1024 * 1024;

    /** Asked now and then while a document is read; true stops the reading, which then
        gives the refused result. */
    using CancelCheck = std::function<bool()>;

    /** Whether JUCE's own JSON parser may be given this text. [any thread] */
    bool isSafeJson (const juce::String& text) noexcept;

    /** Whether JUCE's own XML parser may be given this text. [any thread] */
    bool isSafeXml (const juce::String& text) noexcept;

    /** The object or array the text holds, as juce::JSON::parse builds it; a void var when
        the text is refused, broken, cancelled or not JSON. [any thread] */
    juce::var parseJson (const juce::String& text, const CancelCheck& cancelled = {});

    /** As parseJson, but a value refused on its own (an integer beyond 64 bits, an exponent
        too long, a container nested too deep or too wide) becomes an undefined var in its
        place, so a list can drop that one entry and keep the rest. Broken syntax and the
        limits of the whole document still refuse it all. [any thread] */
    juce::var parseJsonKeepingGoodValues (const juce::String& text);

    /** Whether v is, or holds at any depth, a value parseJsonKeepingGoodValues refused. */
    bool holdsRefusedValue (const juce::var& v);

    /** The root element of the text, as juce::parseXML builds it; nullptr when the text is
        refused, broken, cancelled or not XML. Comments, processing instructions and the
        document type are skipped. [any thread] */
    std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, const CancelCheck& cancelled = {});
} // namespace DocumentGuard
} // namespace ZB
