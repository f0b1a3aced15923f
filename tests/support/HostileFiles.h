#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

#include <functional>
#include <vector>

namespace tov::test
{
/** Things other than a regular file that a name the product reads may hold: reading them
    as a file would wait for ever (a pipe without a writer) or never end (an endless device). */
struct HostileKind
{
    const char* name;
    std::function<bool (const juce::File&)> make;
};

inline std::vector<HostileKind> hostileKinds()
{
    return {
        { "a pipe", [] (const juce::File& f)
          { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; } },
        { "a link to an endless device", [] (const juce::File& f)
          { return juce::File ("/dev/zero").createSymbolicLink (f, true); } },
    };
}
} // namespace tov::test
