#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

/** Points HOME at a fresh temporary folder for one test, so the user's settings folder
    (~/.config/Tovmark) is a private one, and restores it afterwards. */
class TestHome
{
public:
    TestHome()
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;
        // mkdtemp, not a free-name search: test processes run in parallel.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("tov-home-XXXXXX").getFullPathName().toStdString();
        if (::mkdtemp (pattern.data()) != nullptr)
            dir = juce::File (pattern);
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
