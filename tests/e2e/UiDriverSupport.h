#pragma once

#include "audio/TestHome.h"
#include "e2e/E2eSupport.h"
#include "tools/host/HostCommand.h"
#include "tools/host/PictureFile.h"
#include "tools/room_art/Layout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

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

/** The editor's default size, where the room tests drive it. */
constexpr int roomEditorW = 1064, roomEditorH = 588;

/** The room's cover fit in an editor of a size (the default one unless given): the plate covers
    the view, centred across, bottom edges together. */
inline float roomCoverScale (int w = roomEditorW, int h = roomEditorH)
{
    return juce::jmax ((float) w / (float) RoomArt::pictureWidth, (float) h / (float) RoomArt::pictureHeight);
}

inline juce::AffineTransform roomCover (int w = roomEditorW, int h = roomEditorH)
{
    const auto s = roomCoverScale (w, h);
    return juce::AffineTransform::scale (s).translated (((float) w - (float) RoomArt::pictureWidth * s) * 0.5f,
                                                        (float) h - (float) RoomArt::pictureHeight * s);
}

/** A room point in editor pixels. */
inline juce::Point<float> inRoom (juce::Point<float> room)
{
    return room.transformedBy (roomCover());
}

/** A room point as a close-up's camera shows it, in editor pixels. */
inline juce::Point<float> inCloseUp (const RoomArt::Camera& camera, juce::Point<float> room)
{
    return camera.map (room).transformedBy (roomCover());
}

/** A script line of a command at a point, e.g. "click 120 340". */
inline juce::String pointCommand (const char* name, juce::Point<float> p)
{
    return juce::String (name) + " " + juce::String (juce::roundToInt (p.x)) + " " + juce::String (juce::roundToInt (p.y));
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

    /** Runs script lines at the editor's default size: the exit code and all it printed. */
    static std::pair<int, std::string> runAtDefaultSize (const juce::StringArray& script)
    {
        const auto result = run (script.joinIntoString ("\n"), juce::String (roomEditorW) + "x" + juce::String (roomEditorH));
        return { result.code, result.err + result.out };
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

    /** The script line that waits until the editor shows a picture of the bundle's art folder
        (e.g. "close/delay.png") within a mean brightness difference; fails after a minute. */
    static juce::String awaitArt (const juce::String& name, int difference)
    {
        return "await-picture " + bundle().getChildFile ("Contents/Resources/render/ui/" + name).getFullPathName() + " "
               + juce::String (difference) + " 60000";
    }

    /** Pixels in a box around a point whose red clearly outweighs green and blue: a lit lamp. */
    static int redAround (const juce::Image& image, juce::Point<float> centre, int radius)
    {
        return countPixels ({ (int) centre.x - radius, (int) centre.y - radius, 2 * radius + 1, 2 * radius + 1 }, [&] (int x, int y)
                            {
                                const auto c = image.getPixelAt (x, y);
                                return c.getRed() > 150 && c.getRed() > c.getGreen() * 2 && c.getRed() > c.getBlue() * 2;
                            });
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
