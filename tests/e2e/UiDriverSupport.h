#pragma once

#include "audio/TestHome.h"
#include "e2e/E2eSupport.h"
#include "tools/host/HostCommand.h"
#include "tools/host/PictureFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace e2e
{
/** The room's plate, as the built bundle ships it. */
inline juce::File roomPlate()
{
    return bundle().getChildFile ("Contents/Resources/render/ui/room.png");
}

/** The four corners of a unit's close-up screen (e.g. "tape"), in the pixels of its close-up
    picture, clockwise from the top left, as the bundle's close-up description gives them;
    nothing when the description has no such quad. */
inline std::optional<std::array<juce::Point<double>, 4>> closeUpScreenQuad (const juce::String& unit)
{
    const auto doc = juce::JSON::parse (bundle().getChildFile ("Contents/Resources/render/ui/close/" + unit + ".json"));
    const auto* quad = doc["screenquad"].getArray();
    if (quad == nullptr || quad->size() != 4)
        return std::nullopt;
    std::array<juce::Point<double>, 4> corners;
    for (int i = 0; i < 4; ++i)
        corners[(size_t) i] = { (double) (*quad)[i][0], (double) (*quad)[i][1] };
    return corners;
}

/** What one "tov_host ui" run printed and returned. */
struct UiScriptResult
{
    int code;
    std::string out;
    std::string err;
};

/** Runs "tov_host ui" scripts on the built bundle under a fresh HOME, so the editor's size
    memory and the first-run guide start from nothing in each test; a scratch folder holds the
    test's own files. Tests skip without an X display. */
class UiDriverFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "No X display; scripts/test runs these under Xvfb.";

        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tov_ui_driver_" + juce::Uuid().toString());
        ASSERT_TRUE (folder.createDirectory());
        home = std::make_unique<TestHome>();
    }

    void TearDown() override
    {
        home.reset();
        folder.deleteRecursively();
    }

    /** The product's settings folder under the test's HOME. */
    juce::File settingsFolder() const { return home->home().getChildFile (".config/Tovmark"); }

    static juce::File snapshots() { return juce::File (TOV_TEST_SNAPSHOT_DIR).getChildFile ("ui_driver"); }

    /** Runs a script; without a size the editor opens at the size it chooses itself. Extra
        options (e.g. an input tone) follow the script. */
    static UiScriptResult run (const juce::String& script, const juce::String& size = {}, const juce::StringArray& options = {})
    {
        juce::StringArray args { "ui", bundle().getFullPathName(), "--snapshots", snapshots().getFullPathName(), "--script-text", script };
        if (size.isNotEmpty())
            args.addArray ({ "--size", size });
        args.addArray (options);
        std::ostringstream out, err;
        const auto code = tovhost::runHostCommand (args, out, err);
        return { code, out.str(), err.str() };
    }

    static juce::Image snapshot (const juce::String& name)
    {
        return tovhost::readPicture (snapshots().getChildFile (name + ".png"));
    }

    /** The script line that waits for the start-up to give way to the lit room: the room's
        own plate is then on screen, give or take its lamps and motes. The start-up screen
        differs from it by 30 or more, the room by about 7. */
    static juce::String awaitRoom()
    {
        return "await-picture " + roomPlate().getFullPathName() + " 15 120000";
    }

    /** How many pixels (x, y) of a box pass a test. */
    template <typename PixelTest>
    static int countPixels (juce::Rectangle<int> box, PixelTest&& passes)
    {
        int n = 0;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                n += passes (x, y) ? 1 : 0;
        return n;
    }

    /** Pixels of a box whose red, green and blue differences from a colour add up to less
        than `tolerance`. */
    static int pixelsNear (const juce::Image& image, juce::Rectangle<int> box, juce::Colour colour, int tolerance)
    {
        return countPixels (box, [&] (int x, int y)
                            {
                                const auto c = image.getPixelAt (x, y);
                                return std::abs (c.getRed() - colour.getRed()) + std::abs (c.getGreen() - colour.getGreen()) + std::abs (c.getBlue() - colour.getBlue()) < tolerance;
                            });
    }

    juce::File folder;
    std::unique_ptr<TestHome> home;
};

/** The same for a user who has seen the first-run guide, which would otherwise talk over the
    room. */
class UiDriverGuideSeenFixture : public UiDriverFixture
{
protected:
    void SetUp() override
    {
        UiDriverFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE (settingsFolder().createDirectory());
        ASSERT_TRUE (settingsFolder().getChildFile ("onboarded").replaceWithText ("1"));
    }
};
} // namespace e2e
