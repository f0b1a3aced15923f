#include "e2e/UiDriverSupport.h"

#include <cmath>
#include <numeric>
#include <set>
#include <sstream>

namespace TOV_UNITY_ID
{

namespace
{
/** The editor's size memory ("plugin-window.xml" in ~/.config/Tovmark) starts empty for each
    test, as the fixture gives each its own HOME. */
class UiDriver : public e2e::UiDriverFixture
{
protected:
    juce::File windowFile() const { return settingsFolder().getChildFile ("plugin-window.xml"); }

    /** A picture of a drawn editor: many colours, mostly not black. */
    static void expectDrawn (const juce::Image& image)
    {
        ASSERT_TRUE (image.isValid());
        std::set<juce::uint32> colours;
        int dark = 0;

        for (int y = 0; y < image.getHeight(); y += 2)
            for (int x = 0; x < image.getWidth(); x += 2)
            {
                const auto c = image.getPixelAt (x, y);
                colours.insert (c.getARGB());
                dark += c.getPerceivedBrightness() < 0.05f ? 1 : 0;
            }

        EXPECT_GT (colours.size(), 20u);
        EXPECT_LT (dark, image.getWidth() * image.getHeight() / 8);
    }

    /** How closely the picture's brightness follows the room plate's, scaled as the room view
        shows it (covering the view, centred, bottom edges together): 1 for the same picture,
        about 0 for the dark start-up screen. */
    static double likenessToTheRoomPlate (const juce::Image& image)
    {
        const auto plate = tovhost::readPicture (e2e::roomPlate());
        if (! plate.isValid() || ! image.isValid())
            return 0.0;

        const auto w = (double) image.getWidth(), h = (double) image.getHeight();
        const auto scale = juce::jmax (w / plate.getWidth(), h / plate.getHeight());
        const auto offsetX = (w - plate.getWidth() * scale) * 0.5;
        const auto offsetY = h - plate.getHeight() * scale;

        std::vector<double> shown, expected;
        for (int row = 0; row < 27; ++row)
            for (int column = 0; column < 48; ++column)
            {
                const auto x = (column + 0.5) * w / 48.0;
                const auto y = (row + 0.5) * h / 27.0;
                shown.push_back (image.getPixelAt ((int) x, (int) y).getPerceivedBrightness());
                expected.push_back (plate.getPixelAt ((int) ((x - offsetX) / scale), (int) ((y - offsetY) / scale)).getPerceivedBrightness());
            }

        const auto mean = [] (const std::vector<double>& v) { return std::accumulate (v.begin(), v.end(), 0.0) / (double) v.size(); };
        const auto ms = mean (shown), me = mean (expected);
        double covariance = 0.0, varianceShown = 0.0, varianceExpected = 0.0;
        for (size_t i = 0; i < shown.size(); ++i)
        {
            covariance += (shown[i] - ms) * (expected[i] - me);
            varianceShown += (shown[i] - ms) * (shown[i] - ms);
            varianceExpected += (expected[i] - me) * (expected[i] - me);
        }
        return varianceShown > 0.0 && varianceExpected > 0.0 ? covariance / std::sqrt (varianceShown * varianceExpected) : 0.0;
    }

    static juce::String windowText (int width, int height)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PluginWindow width=\"" + juce::String (width) + "\" height=\"" + juce::String (height) + "\"/>\r\n";
    }
};

TEST_F (UiDriver, EditorOpensAtTheDefaultSizeAndTheStartupEndsInTheRoom)
{
    // The start-up's bar moves until the start-up screen gives way to the room, which then
    // holds still.
    const auto result = run (awaitRoom() + "\nsnapshot room_opened");
    ASSERT_EQ (result.code, tovhost::exitOk) << result.err;
    EXPECT_NE (result.out.find ("Opened the editor at 1064x588"), std::string::npos) << result.out;

    const auto image = snapshot ("room_opened");
    EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (1064, 588));
    expectDrawn (image);
    EXPECT_GT (likenessToTheRoomPlate (image), 0.7);
    // The first tick wrote the opening size.
    EXPECT_EQ (windowFile().loadFileAsString(), windowText (1064, 588));
}

TEST_F (UiDriver, ResizedSizeIsKeptWhenTheEditorIsReopenedAndByANewInstance)
{
    const auto result = run (awaitRoom() + "\nresize 1140 630\nwait 900\nreopen\nsnapshot room_reopened");
    ASSERT_EQ (result.code, tovhost::exitOk) << result.err;
    EXPECT_NE (result.out.find ("Resized the editor to 1140x630 (asked 1140x630)"), std::string::npos) << result.out;
    EXPECT_NE (result.out.find ("Reopened the editor at 1140x630"), std::string::npos) << result.out;

    const auto image = snapshot ("room_reopened");
    EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (1140, 630));
    expectDrawn (image);
    EXPECT_GT (likenessToTheRoomPlate (image), 0.7);

    ASSERT_TRUE (windowFile().existsAsFile());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (windowFile().loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), windowText (1140, 630));

    // A new instance has only the file to go by.
    const auto again = run ("wait 100");
    ASSERT_EQ (again.code, tovhost::exitOk) << again.err;
    EXPECT_NE (again.out.find ("Opened the editor at 1140x630"), std::string::npos) << again.out;
}

TEST_F (UiDriver, AHostSizeOffTheRatioKeepsTheLargestRatioSizeInsideIt)
{
    // A host that never asks the editor to constrain a drag hands it any size; the editor keeps
    // the largest 38:21 size inside (never below 570 x 315), drawn, and remembers it.
    const auto result = run (awaitRoom() + "\nhost-resize 1400 600\nsnapshot host_wide\nhost-resize 1000 300\nhost-resize 1100 1100\nwait 900");
    ASSERT_EQ (result.code, tovhost::exitOk) << result.err;
    for (const auto* line : { "Resized the editor to 1085x600 (host gave 1400x600)",
                              "Resized the editor to 570x315 (host gave 1000x300)",
                              "Resized the editor to 1100x607 (host gave 1100x1100)" })
        EXPECT_NE (result.out.find (line), std::string::npos) << result.out;

    const auto image = snapshot ("host_wide");
    EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (1085, 600));
    expectDrawn (image);
    EXPECT_GT (likenessToTheRoomPlate (image), 0.7);
    EXPECT_EQ (windowFile().loadFileAsString(), windowText (1100, 607));
}

TEST_F (UiDriver, HostParameterChangesHoldWhileTheEditorRuns)
{
    // The editor's ticks take the host's change into the hidden controls; nothing may send the
    // control's old value back.
    const auto result = run (awaitRoom() + "\nset-param input 12\nset-param reverb_mode Hall\nwait 400\nexpect-param input 12\nexpect-param reverb_mode Hall\nsnapshot room_after_param");
    ASSERT_EQ (result.code, tovhost::exitOk) << result.err;
    expectDrawn (snapshot ("room_after_param"));
}

TEST_F (UiDriver, InputOnTheRoomLeavesTheEditorWorking)
{
    // A file the room does not take: a song's drop, its load and its failure card have tests
    // of their own, and a card arriving whenever the load gives up would make this one a race.
    const auto dropped = folder.getChildFile ("a note.txt");
    ASSERT_TRUE (dropped.replaceWithText ("not audio"));

    // On the bare wall, right of the picture frames.
    const juce::StringArray script {
        awaitRoom(),
        "click 700 130",
        "key return",
        "key ctrl+s",
        "key F1",
        "key shift+tab",
        "key escape",
        "key space",
        "type Hello, world 1+1!",
        "drop " + dropped.getFullPathName() + " 700 130",
        "wheel 700 130 -3",
        "wheel 700 130 3",
        "drag 700 130 720 150",
        "double-click 700 130",
        awaitRoom(),
        "expect-param power On",
        "snapshot room_after_input",
    };

    const auto result = run (script.joinIntoString ("\n"));
    ASSERT_EQ (result.code, tovhost::exitOk) << result.err;
    const auto image = snapshot ("room_after_input");
    expectDrawn (image);
    EXPECT_GT (likenessToTheRoomPlate (image), 0.7);
}

TEST_F (UiDriver, DraggingAKnobInAPedalCloseUpMovesTheHostParameter)
{
    // At 1064 x 588 the room shows its 1900 x 1050 pictures at 0.56. The press on the noise
    // gate in the room (its centre) opens its close-up; its threshold knob sits at (830.4, 270.2) there, and
    // 100 px of upward travel is a sixth of the knob's range: -51.5 dB becomes -41.5 dB.
    const juce::StringArray script {
        awaitRoom(),
        "expect-param gate_thresh -51.5 0.05",
        "click 230 464",
        "wait 600",
        "drag 465 151 465 51 10",
        "expect-param gate_thresh -41.5 0.6",
        "snapshot gate_after_drag",
    };

    const auto result = run (script.joinIntoString ("\n"), "1064x588");
    ASSERT_EQ (result.code, tovhost::exitOk) << result.err << result.out;
    expectDrawn (snapshot ("gate_after_drag"));
}

// Ardour gives every plug-in window the same run loop. Removing one instance, editor and all,
// must leave the other instance's editor drawing and its timers running (its room clock blinks
// twice a second, its start-up bar moves).
TEST_F (UiDriver, RemovingAnotherInstanceLeavesThisEditorRunning)
{
    const auto result = run ("open-second\nexpect-change 10000\nclose-second\nexpect-change 10000\nsnapshot after_removing_another");
    ASSERT_EQ (result.code, tovhost::exitOk) << result.err << result.out;
    EXPECT_NE (result.out.find ("Opened a second editor"), std::string::npos) << result.out;
    EXPECT_NE (result.out.find ("Closed the second editor"), std::string::npos) << result.out;
    expectDrawn (snapshot ("after_removing_another"));
}

TEST_F (UiDriver, RefusesBadOptionsBeforeOpeningAnything)
{
    const auto plugin = e2e::bundle().getFullPathName();
    const std::pair<juce::StringArray, const char*> cases[] = {
        { { "ui", plugin }, "\"ui\" takes a script: --script FILE or --script-text TEXT, one of them." },
        { { "ui", plugin, "--script-text", "wait 1", "--script", "a.txt" }, "\"ui\" takes a script" },
        { { "ui", plugin, "--script-text", "wait 1", "--size", "800" }, "The size must be WIDTHxHEIGHT in pixels (e.g. 1064x588), not \"800\"." },
        { { "ui", plugin, "--script-text", "wait 1", "--size", "0x10" }, "The size must be WIDTHxHEIGHT" },
        { { "ui", plugin, "--script-text", "wait 1", "--seed", "3" }, "The option --seed does not apply to \"ui\"." },
        { { "ui", plugin, "--script-text", "wait 1", "--rate", "500" }, "The sample rate must be a number of hertz from 1000 to 1000000" },
    };

    for (const auto& [args, expected] : cases)
    {
        SCOPED_TRACE (args.joinIntoString (" "));
        std::ostringstream out, err;
        EXPECT_EQ (tovhost::runHostCommand (args, out, err), tovhost::exitBadArguments);
        EXPECT_NE (err.str().find (expected), std::string::npos) << err.str();
        EXPECT_EQ (out.str().find ("Loaded"), std::string::npos);
    }

    std::ostringstream out, err;
    EXPECT_EQ (tovhost::runHostCommand ({ "ui", plugin, "--script", folder.getChildFile ("missing.txt").getFullPathName() }, out, err), tovhost::exitFailed);
    EXPECT_NE (err.str().find ("Could not read the script"), std::string::npos) << err.str();
}

TEST_F (UiDriver, ScriptFailuresExitWithTheirCodesAndLine)
{
    struct Case
    {
        const char* script;
        int code;
        const char* message;
    };

    const Case cases[] = {
        { "wait 1\nfly 1 2", tovhost::exitBadArguments, "Line 2: unknown command \"fly\"." },
        { "set-param nosuch 1", tovhost::exitBadArguments, "Line 1: The plug-in has no parameter \"nosuch\"." },
        { "click 1064 10", tovhost::exitBadArguments, "Line 1: the point 1064 10 lies outside the editor (1064x588)." },
        { "key hyper+x", tovhost::exitBadArguments, "Line 1: unknown modifier \"hyper\"" },
        { "drop /no/such/file.wav 10 10", tovhost::exitFailed, "Line 1: no such file to drop: /no/such/file.wav." },
        { "close-second", tovhost::exitBadArguments, "Line 1: there is no second instance to close." },
        { "set-param input 6\nexpect-param input 5 0.5", tovhost::exitExpectationFailed, "Line 2: input is 6, not 5 (within 0.5), after 5000 ms." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.script);
        const auto result = run (c.script);
        EXPECT_EQ (result.code, c.code);
        EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
    }
}
} // namespace
} // namespace TOV_UNITY_ID
