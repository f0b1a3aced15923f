// The tuner end to end: the built plug-in in the scripted UI driver, whose audio thread feeds a
// tone to the input while the guitar's close-up is open; the face is read from the screen.

#include "audio/TestHome.h"
#include "e2e/E2eSupport.h"
#include "tools/host/HostCommand.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <sstream>

namespace TOV_UNITY_ID
{

namespace
{
struct TunerDriverResult
{
    int code;
    std::string out, err;
    juce::Image image;
};

class UiDriverTuner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "No X display; scripts/test runs these under Xvfb.";
        home = std::make_unique<TestHome>();
    }

    void TearDown() override { home.reset(); }

    /** Waits for the room, clicks the guitar (the left of the room at the default size shows
        the 1900 x 1050 plate at 0.56), listens for 1.5 s and takes a snapshot. */
    static TunerDriverResult listen (const juce::String& snapshotName, const juce::StringArray& audioOptions)
    {
        const auto snapshots = juce::File (TOV_TEST_SNAPSHOT_DIR).getChildFile ("ui_driver");
        const auto plate = e2e::bundle().getChildFile ("Contents/Resources/render/ui/room.png").getFullPathName();
        const juce::StringArray script{
            "await-picture " + plate + " 15 120000",
            "click 100 360",
            "wait 1500",
            "snapshot " + snapshotName,
        };
        juce::StringArray args{ "ui", e2e::bundle().getFullPathName(), "--size", "1064x588", "--snapshots", snapshots.getFullPathName(), "--script-text", script.joinIntoString ("\n") };
        args.addArray (audioOptions);
        std::ostringstream out, err;
        const auto code = tovhost::runHostCommand (args, out, err);
        return { code, out.str(), err.str(), juce::ImageFileFormat::loadFrom (snapshots.getChildFile (snapshotName + ".png")) };
    }

    /** Pixels within a box of the snapshot close to a colour. */
    static int inkOf (const juce::Image& image, juce::Rectangle<int> box, juce::Colour colour)
    {
        int n = 0;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                n += std::abs (c.getRed() - colour.getRed()) + std::abs (c.getGreen() - colour.getGreen()) + std::abs (c.getBlue() - colour.getBlue()) < 70 ? 1 : 0;
            }
        return n;
    }

    // The face at 0.56: the big note's box and the status line, in editor pixels.
    static juce::Rectangle<int> noteBox() { return { 62, 105, 100, 110 }; }
    static juce::Rectangle<int> statusBox() { return { 66, 254, 220, 26 }; }

    std::unique_ptr<TestHome> home;
};

TEST_F (UiDriverTuner, AToneOnTheInputShowsItsNoteInTune)
{
    // 110 Hz is A2 exactly: the big pale note appears and the status says "In tune." in green.
    const auto result = listen ("tuner_110hz", { "--input-tone", "110", "--rate", "48000", "--block", "512" });
    ASSERT_EQ (result.code, tovhost::exitOk) << result.err << result.out;
    ASSERT_TRUE (result.image.isValid());
    EXPECT_GT (inkOf (result.image, noteBox(), juce::Colour (0xffece8de)), 400);
    EXPECT_GT (inkOf (result.image, statusBox(), juce::Colour (0xff78dc78)), 40);
}

TEST_F (UiDriverTuner, SilenceShowsNoNote)
{
    const auto result = listen ("tuner_silence", {});
    ASSERT_EQ (result.code, tovhost::exitOk) << result.err << result.out;
    ASSERT_TRUE (result.image.isValid());
    EXPECT_LT (inkOf (result.image, noteBox(), juce::Colour (0xffece8de)), 20);
    EXPECT_EQ (inkOf (result.image, statusBox(), juce::Colour (0xff78dc78)), 0);
    // The face is there all the same: its dark panel over the close-up.
    EXPECT_LT (result.image.getPixelAt (80, 300).getBrightness(), 0.2f);
}

TEST_F (UiDriverTuner, RefusesABadInputTone)
{
    for (const auto* tone : { "0", "abc", "30000" })
    {
        SCOPED_TRACE (tone);
        std::ostringstream out, err;
        const auto code = tovhost::runHostCommand ({ "ui", e2e::bundle().getFullPathName(), "--script-text", "wait 1", "--input-tone", tone }, out, err);
        EXPECT_EQ (code, tovhost::exitBadArguments);
        EXPECT_NE (err.str().find ("The input tone must be a number of hertz from 1 to 20000"), std::string::npos) << err.str();
    }
}
} // namespace
} // namespace TOV_UNITY_ID
