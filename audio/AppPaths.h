#pragma once

#include <juce_core/juce_core.h>

/** Where the product keeps its files in the user's account. */
namespace AppPaths
{
/** The folder "Tovmark" in the user's application-data folder (here ~/.config/Tovmark).
    Neither created nor checked: callers that write into it create it first. [any thread] */
juce::File dataDir();

/** True when the path names a regular file, links followed: directories, devices and pipes
    are refused before anyone opens them. [any thread] */
bool isRegularFile (const juce::File& file);
} // namespace AppPaths
