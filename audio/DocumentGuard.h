#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace ZB
{
/** The check every XML or JSON document from outside passes before JUCE's parsers see it.

    JUCE's XML and JSON readers recurse once per nesting level with no limit, so a small
    file nested a hundred thousand deep exhausts the stack; its JSON number reader also
    accumulates digits in fixed-size integers without overflow checks. The guard walks the
    text once, the way those readers will, allocating nothing, and refuses:
    - nesting deeper than maxDepth: elements for XML (the root is level 1), arrays and
      objects for JSON (the outermost is level 1);
    - JSON numbers whose integer digits exceed a 64-bit integer, or whose exponent has
      more than maxExponentDigits digits;
    - text the readers would step through differently from the guard: broken UTF-8
      framing, and for XML anything outside the plain form JUCE writes (entities other
      than the five predefined ones and numeric references, odd tag syntax, unclosed
      comments, CDATA or tags).
    A refused document is treated by callers exactly like a broken one. */
namespace DocumentGuard
{
    /** The deepest nesting accepted. Our own documents nest a few levels. */
    inline constexpr int maxDepth = 64;

    /** The most exponent digits accepted in a JSON number; no double needs more than three. */
    inline constexpr int maxExponentDigits = 4;

    /** Whether JUCE's JSON parser may be given this text. [any thread] */
    bool isSafeJson (const juce::String& text) noexcept;

    /** Whether JUCE's XML parser may be given this text. [any thread] */
    bool isSafeXml (const juce::String& text) noexcept;

    /** The text parsed by juce::JSON::parse once it passed the guard; a void var when it
        was refused or is not JSON, as juce::JSON::parse gives for a broken text. [any thread] */
    juce::var parseJson (const juce::String& text);

    /** The text parsed by juce::parseXML once it passed the guard; nullptr when it was
        refused or is not XML. [any thread] */
    std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text);
} // namespace DocumentGuard
} // namespace ZB
