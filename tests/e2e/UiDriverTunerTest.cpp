// The tuner end to end: the built plug-in in the scripted UI driver, whose audio thread feeds a
// tone to the input while the guitar's close-up is open; the face is read from the screen.

#include "e2e/UiDriverSupport.h"

namespace TOV_UNITY_ID
{

namespace
{
class UiDriverTuner : public e2e::UiDriverFixture
{
protected:
    /** Waits for the room, clicks the guitar (the left of the room at the default size shows
        the 1900 x 1050 plate at 0.56), listens for 1.5 s and takes a snapshot. */
    static e2e::UiScriptResult listen (const juce::String& snapshotName, const juce::StringArray& audioOptions)
    {
        const juce::StringArray script{
            awaitRoom(),
            "click 100 360",
            "wait 1500",
            "snapshot " + snapshotName,
        };
        return run (script.joinIntoString ("\n"), "1064x588", audioOptions);
    }

    /** Pixels within a box of the snapshot close to a colour. */
    static int inkOf (const juce::Image& image, juce::Rectangle<int> box, juce::Colour colour) { return pixelsNear (image, box, colour, 70); }

    // The face at 0.56: the big note's box and the status line, in editor pixels.
    static juce::Rectangle<int> noteBox() { return { 62, 105, 100, 110 }; }
    static juce::Rectangle<int> statusBox() { return { 66, 254, 220, 26 }; }
};

TEST_F (UiDriverTuner, AToneOnTheInputShowsItsNoteInTune)
{
    // 110 Hz is A2 exactly: the big pale note appears and the status says "In tune." in green.
    const auto result = listen ("tuner_110hz", { "--input-tone", "110", "--rate", "48000", "--block", "512" });
    ASSERT_EQ (result.code, tovhost::exitOk) << result.err << result.out;
    const auto image = snapshot ("tuner_110hz");
    ASSERT_TRUE (image.isValid());
    EXPECT_GT (inkOf (image, noteBox(), juce::Colour (0xffece8de)), 400);
    EXPECT_GT (inkOf (image, statusBox(), juce::Colour (0xff78dc78)), 40);
}

TEST_F (UiDriverTuner, SilenceShowsNoNote)
{
    const auto result = listen ("tuner_silence", {});
    ASSERT_EQ (result.code, tovhost::exitOk) << result.err << result.out;
    const auto image = snapshot ("tuner_silence");
    ASSERT_TRUE (image.isValid());
    EXPECT_LT (inkOf (image, noteBox(), juce::Colour (0xffece8de)), 20);
    EXPECT_EQ (inkOf (image, statusBox(), juce::Colour (0xff78dc78)), 0);
    // The face is there all the same: its dark panel over the close-up.
    EXPECT_LT (image.getPixelAt (80, 300).getBrightness(), 0.2f);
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
