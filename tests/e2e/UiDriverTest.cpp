#include "e2e/E2eSupport.h"
#include "tools/host/HostCommand.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <set>
#include <sstream>

namespace
{
struct ScriptResult
{
    int code;
    std::string out;
    std::string err;
};

/** Runs "tov_host ui" on the built bundle with the generic editor's rows laid out at 600x500:
    the Power switch at 140 20 and the Input slider (-24..24 dB) along y = 100 from 133 to 453,
    its thumb at 293 for 0 dB. */
class UiDriver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "No X display; scripts/test runs these under Xvfb.";

        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tov_ui_driver_" + juce::Uuid().toString());
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    static juce::File snapshots() { return juce::File (TOV_TEST_SNAPSHOT_DIR).getChildFile ("ui_driver"); }

    static ScriptResult run (const juce::String& script, const juce::String& size = "600x500")
    {
        std::ostringstream out, err;
        const auto code = tovhost::runHostCommand ({ "ui", e2e::bundle().getFullPathName(), "--size", size, "--snapshots", snapshots().getFullPathName(), "--script-text", script }, out, err);
        return { code, out.str(), err.str() };
    }

    static juce::Image snapshot (const juce::String& name)
    {
        return juce::ImageFileFormat::loadFrom (snapshots().getChildFile (name + ".png"));
    }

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

    /** Where along a row the slider thumb (the brightest blue) is drawn. */
    static int thumbX (const juce::Image& image, int y)
    {
        auto bestX = -1;
        auto best = 0;

        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const auto blueness = (int) c.getBlue() - (int) c.getRed();
            if (blueness > best)
            {
                best = blueness;
                bestX = x;
            }
        }

        return bestX;
    }

    juce::File folder;
};

TEST_F (UiDriver, SliderDragsChangeTheHostParameter)
{
    struct Case
    {
        const char* script;
        const char* expected;
    };

    const Case cases[] = {
        { "drag 293 100 453 100\nexpect-param input 24 0.5", "Expected input = 24: ok" },
        { "drag 293 100 133 100 4\nexpect-param input -24 0.5", "Expected input = -24: ok" },
        // A double click puts the generic editor's slider back to its default.
        { "drag 293 100 400 100\nexpect-param input 0.8 0.05 normalised\ndouble-click 350 100\nexpect-param input 0", "Expected input = 0: ok" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.script);
        const auto result = run (juce::String ("wait 100\n") + c.script);
        EXPECT_EQ (result.code, tovhost::exitOk) << result.err;
        EXPECT_NE (result.out.find (c.expected), std::string::npos) << result.out;
    }
}

TEST_F (UiDriver, HostParameterChangeMovesTheSliderOnScreen)
{
    const auto result = run ("wait 100\nsnapshot generic_before\nset-param input 24\nexpect-param input 24\nwait 100\nsnapshot generic_after");
    ASSERT_EQ (result.code, tovhost::exitOk) << result.err;

    const auto before = snapshot ("generic_before");
    const auto after = snapshot ("generic_after");
    expectDrawn (before);
    expectDrawn (after);
    ASSERT_EQ (before.getBounds(), juce::Rectangle<int> (600, 500));

    EXPECT_NEAR (thumbX (before, 100), 293, 8);
    EXPECT_GT (thumbX (after, 100), 420);
    // The other rows stay as they were.
    EXPECT_EQ (thumbX (after, 180), thumbX (before, 180));
}

TEST_F (UiDriver, KeysReachTheFocusedControlAndTypingAndDropsLeaveTheEditorWorking)
{
    const auto dropped = folder.getChildFile ("a take.wav");
    ASSERT_TRUE (dropped.replaceWithText ("not really audio"));

    const juce::StringArray script {
        "wait 100",
        "click 140 20",
        "expect-param power Off",
        "key return",
        "expect-param power On",
        "key ctrl+s",
        "key F1",
        "key shift+tab",
        "key escape",
        "key space",
        "type Hello, world 1+1!",
        "drop " + dropped.getFullPathName() + " 300 300",
        "wheel 300 300 -3",
        "wheel 300 300 3",
        "drag 293 100 453 100",
        "expect-param input 24 0.5",
        "snapshot generic_after_input",
    };

    const auto result = run (script.joinIntoString ("\n"));
    ASSERT_EQ (result.code, tovhost::exitOk) << result.err;
    EXPECT_NE (result.out.find ("Dropped " + dropped.getFullPathName().toStdString()), std::string::npos) << result.out;
    expectDrawn (snapshot ("generic_after_input"));
}

TEST_F (UiDriver, ResizeChangesTheWindowAndTheSnapshot)
{
    const auto result = run ("wait 100\nresize 700 560\nwait 100\nsnapshot generic_resized", "500x400");
    ASSERT_EQ (result.code, tovhost::exitOk) << result.err;
    EXPECT_NE (result.out.find ("Opened the editor at 500x400"), std::string::npos) << result.out;

    const auto image = snapshot ("generic_resized");
    EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (700, 560));
    expectDrawn (image);
}

TEST_F (UiDriver, RefusesBadOptionsBeforeOpeningAnything)
{
    const auto plugin = e2e::bundle().getFullPathName();
    const std::pair<juce::StringArray, const char*> cases[] = {
        { { "ui", plugin }, "\"ui\" takes a script: --script FILE or --script-text TEXT, one of them." },
        { { "ui", plugin, "--script-text", "wait 1", "--script", "a.txt" }, "\"ui\" takes a script" },
        { { "ui", plugin, "--script-text", "wait 1", "--size", "800" }, "The size must be WIDTHxHEIGHT in pixels (e.g. 1064x588), not \"800\"." },
        { { "ui", plugin, "--script-text", "wait 1", "--size", "0x10" }, "The size must be WIDTHxHEIGHT" },
        { { "ui", plugin, "--script-text", "wait 1", "--rate", "48000" }, "The option --rate does not apply to \"ui\"." },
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
        { "click 600 10", tovhost::exitBadArguments, "Line 1: the point 600 10 lies outside the editor (600x500)." },
        { "key hyper+x", tovhost::exitBadArguments, "Line 1: unknown modifier \"hyper\"" },
        { "drop /no/such/file.wav 10 10", tovhost::exitFailed, "Line 1: no such file to drop: /no/such/file.wav." },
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
