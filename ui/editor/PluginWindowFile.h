#pragma once

#include "ui/editor/PluginWindow.h"

#include <juce_core/juce_core.h>

#include <optional>

/** The editor's size memory on disk: "plugin-window.xml" in the preset folder, one element
    "PluginWindow" with the attributes "width" and "height". */
namespace ZB::PluginWindow
{
/** The file is some seventy bytes; anything much larger is not ours and is not read. */
inline constexpr juce::int64 maxFileBytes = 64 * 1024;

/** "plugin-window.xml" in Presets::folder() (which creates the folder). [message thread] */
juce::File windowFile();

/** The size a document's text holds: the root element named "PluginWindow" in any letter
    case, "width" and "height" read as C's atoi does (leading white space and a sign
    accepted, stopping at the first non-digit, a missing attribute 0). Empty for text the
    document guard refuses, text that is not one whole XML document, another root or an
    invalid size. [any thread] */
std::optional<Size> parseWindowText (const juce::String& text);

/** The exact text written for a size: the framework's default XML form (declaration, an
    empty line, the element, "\r\n" line ends, wrapped at 60). [any thread] */
juce::String windowText (Size size);

/** The size stored in a window file; empty when it is missing, not a regular file, larger
    than maxFileBytes, unreadable or holds no valid size (see parseWindowText). Never
    blocks on a pipe or device in its place. [message thread] */
std::optional<Size> readWindowFile (const juce::File& file);

/** Replaces the file with the text for a valid size, through a hidden temporary file in
    the same folder renamed over it, so a reader sees the old file or the new one, never a
    part. False, and nothing touched, for an invalid size; false when the temporary file
    cannot be written or renamed (a folder in the file's place stays as it is).
    [message thread] */
bool writeWindowFile (const juce::File& file, Size size);
} // namespace ZB::PluginWindow
