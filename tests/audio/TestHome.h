#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

/** Points HOME at a fresh temporary folder for one test, so the user's settings folder
    (~/.config/Tovmark) is a private one, and restores it afterwards. */
class TestHome
{
public:
    TestHome()
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;
        dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("tov-home", "", false);
        dir.createDirectory();
        ::setenv ("HOME", dir.getFullPathName().toRawUTF8(), 1);
    }

    ~TestHome()
    {
        if (previous.isNotEmpty())
            ::setenv ("HOME", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("HOME");
        dir.deleteRecursively();
    }

    const juce::File& home() const noexcept { return dir; }

private:
    juce::File dir;
    juce::String previous;
};
