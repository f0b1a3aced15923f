#pragma once

// Shared by the main UI's tests: a private HOME and clean debug variables for one test, and a
// main UI built on a bare core (no processor, no assets unless a test hands them over).

#include "audio/TovCore.h"
#include "support/UniqueFolder.h"
#include "ui/editor/TovUi.h"
#include "ui/room/TovView.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tovuitest
{
/** HOME points at a fresh folder and every ZB_ variable the main UI reads is unset, for the
    lifetime of the object; the previous values come back afterwards. */
class TestEnvironment
{
public:
    TestEnvironment()
    {
        for (const auto* name : { "HOME", "ZB_VIEW", "ZB_METRO", "ZB_TAPE", "ZB_NOTE", "ZB_CARD", "ZB_GUIDE", "ZB_HELPMAP" })
        {
            const auto* value = std::getenv (name);
            saved[name] = value != nullptr ? std::optional<std::string> (value) : std::nullopt;
            ::unsetenv (name);
        }
        home = tov::test::makeUniqueFolder ("tovui-home");
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ~TestEnvironment()
    {
        for (const auto& [name, value] : saved)
        {
            if (value.has_value())
                ::setenv (name.c_str(), value->c_str(), 1);
            else
                ::unsetenv (name.c_str());
        }
        home.deleteRecursively();
    }

    void set (const char* name, const char* value) { ::setenv (name, value, 1); }

    /** The product's folder under the temporary HOME (created on demand). */
    juce::File productFolder() const { return home.getChildFile (".config").getChildFile ("Tovmark"); }

    juce::File home;

private:
    std::map<std::string, std::optional<std::string>> saved;

    JUCE_DECLARE_NON_COPYABLE (TestEnvironment)
};

/** A bare core with a main UI built on it. build() can be called again to start over. */
struct Rig
{
    TestEnvironment environment;
    TovCore core;
    std::unique_ptr<TovUi> ui;

    TovUi& build()
    {
        ui.reset();
        ui = std::make_unique<TovUi> (core, false);
        return *ui;
    }

    ~Rig() { ui.reset(); }
};

inline juce::KeyPress key (int code, juce::ModifierKeys mods = {})
{
    return juce::KeyPress (code, mods, 0);
}
} // namespace tovuitest
