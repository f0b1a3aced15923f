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

#include <optional>

namespace tov::test
{
/** HOME in a fresh folder for the object's lifetime, so Presets::folder() and the other
    app-data files of the code under test are private to the test; the old value comes back. */
struct ScopedHome
{
    explicit ScopedHome (const char* prefix = "tov-home")
    {
        if (const auto* value = std::getenv ("HOME"))
            saved = value;
        home = makeUniqueFolder (prefix);
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        if (saved)
            ::setenv ("HOME", saved->c_str(), 1);
        else
            ::unsetenv ("HOME");
        home.deleteRecursively();
    }

    ScopedHome (const ScopedHome&) = delete;
    ScopedHome& operator= (const ScopedHome&) = delete;

    juce::File home;
    std::optional<std::string> saved;
};
} // namespace tov::test
