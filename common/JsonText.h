#pragma once

#include <juce_core/juce_core.h>

namespace ZB
{
/** JSON text as the product writes it for other programs to read (the update state file, API
    requests).

    The layout is the framework's own (multi-line with CR LF line ends and two-space indents,
    or everything on one line), numbers with up to 15 decimal places. Strings differ from the
    framework's writer in two ways: characters outside ASCII are written as UTF-8 rather than
    as \u escapes, and every control character becomes a valid \u escape (the framework
    writes U+0007 as "\a", which JSON readers refuse). */
namespace JsonText
{
    /** The JSON text of value. [any thread] */
    juce::String write (const juce::var& value, bool allOnOneLine);
} // namespace JsonText
} // namespace ZB
