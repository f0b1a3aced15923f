#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace tov::test
{
/** Creates a new, empty folder under the temporary directory whose name starts with `prefix`.
    mkdtemp picks and creates the name in one step, so tests running in parallel processes are
    never handed the same folder (JUCE's getNonexistentChildFile only checks, and two processes
    starting together got the same name). Returns an invalid File if nothing could be made. */
inline juce::File makeUniqueFolder (const char* prefix)
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile (juce::String (prefix) + "-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    juce::File::getSpecialLocation (juce::File::tempDirectory).createDirectory();
    if (::mkdtemp (pattern.data()) == nullptr)
        return {};
    return juce::File (pattern);
}
}
