/*
 * Runs small scripts through the UI script driver against a plain JUCE component, so the outcome
 * can be checked without a plug-in. The fixture parses a script into steps and plays them on the
 * probe, which it owns. The tests then compare the probe's recorded events, its text field, the
 * written snapshot or the returned code and message with known values.
 */
#include "e2e/UiDriverSupport.h"
#include "tools/host/UiDriver.h"

#include <sstream>

namespace TOV_UNITY_ID
{

namespace
{
/** A 400x300 probe whose answers are known: a text field at the top left, red left half and
    blue right half below it, and a record of what the mouse, the wheel and drops did. */
class Probe : public juce::Component, public juce::FileDragAndDropTarget
{
public:
    // The field covers x 10 to 209 and y 10 to 39. As a child component it takes the presses made
    // there, so they don't reach the probe's own records.
    Probe()
    {
        addAndMakeVisible (field);
        field.setBounds (10, 10, 200, 30);
        setSize (400, 300);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::white);
        g.setColour (juce::Colours::red);
        g.fillRect (0, 60, 200, 240);
        g.setColour (juce::Colours::blue);
        g.fillRect (200, 60, 200, 240);
    }

    // Each press is recorded, so a double-click adds two entries here and one to doubleClicks.
    void mouseDown (const juce::MouseEvent& e) override { downs.add (e.getPosition()); }
    void mouseDrag (const juce::MouseEvent& e) override { lastDrag = e.getPosition(); }
    void mouseUp (const juce::MouseEvent& e) override { ups.add (e.getPosition()); }
    void mouseDoubleClick (const juce::MouseEvent& e) override { doubleClicks.add (e.getPosition()); }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel) override { wheelY += wheel.deltaY; }

    // JUCE asks this before it delivers a drop; with false, filesDropped would not be called.
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray& files, int x, int y) override
    {
        dropped = files;
        dropPoint = { x, y };
    }

    juce::TextEditor field;
    juce::Array<juce::Point<int>> downs, ups, doubleClicks;
    juce::Point<int> lastDrag, dropPoint;
    float wheelY = 0.0f;
    juce::StringArray dropped;
};

/** The driver on the probe instead of a plug-in's editor. */
class UiDriverProbe : public e2e::UiDriverFixture
{
protected:
    void SetUp() override
    {
        UiDriverFixture::SetUp();
        options.snapshotDir = snapshots();
    }

    // Hides the base fixture's run. A script that doesn't parse returns -1 before any step is
    // played, with the reason left in message.
    int run (const juce::String& script, juce::String& message)
    {
        std::vector<tovhost::UiStep> steps;
        if (! tovhost::parseUiScript (script, steps, message))
            return -1;
        std::ostringstream out;
        return tovhost::runUiScriptOn (probe, steps, options, out, message);
    }

    tovhost::UiRunOptions options;
    Probe probe;
};

TEST_F (UiDriverProbe, MouseEventsArriveAtTheirEditorPixels)
{
    juce::String message;
    // JUCE counts presses close together in time and place as multiple clicks, so the waits keep
    // the three gestures apart.
    ASSERT_EQ (run ("wait 50\nclick 300 200\nwait 500\ndouble-click 100 150\nwait 500\ndrag 250 120 350 180 5\nwheel 300 200 2", message), tovhost::exitOk) << message;

    ASSERT_EQ (probe.downs.size(), 4);
    EXPECT_EQ (probe.downs[0], juce::Point<int> (300, 200));
    EXPECT_EQ (probe.downs[1], juce::Point<int> (100, 150));
    // The click is entry 0 and the double-click entries 1 and 2, which leaves 3 for the drag's
    // press.
    EXPECT_EQ (probe.downs[3], juce::Point<int> (250, 120));
    ASSERT_EQ (probe.doubleClicks.size(), 1);
    EXPECT_EQ (probe.doubleClicks[0], juce::Point<int> (100, 150));
    EXPECT_EQ (probe.lastDrag, juce::Point<int> (350, 180));
    EXPECT_EQ (probe.ups.getLast(), juce::Point<int> (350, 180));
    EXPECT_GT (probe.wheelY, 0.0f);
}

TEST_F (UiDriverProbe, KeysAndTypingReachTheFocusedField)
{
    juce::String message;
    // Backspace removes the "!", shift+left selects the "2" and ctrl+c copies it. End drops the
    // selection, so the two pastes append and "= 2" becomes "= 222".
    ASSERT_EQ (run ("click 100 25\ntype Hello, World 1+1 = 2!\nkey backspace\nkey shift+left\nkey ctrl+c\nkey end\nkey ctrl+v\nkey ctrl+v", message), tovhost::exitOk) << message;
    EXPECT_EQ (probe.field.getText(), "Hello, World 1+1 = 222");
}

TEST_F (UiDriverProbe, DropsDeliverTheFileAtThePoint)
{
    // The space and the "#" check that the path arrives whole, apart from the two coordinates
    // after it.
    const auto file = folder.getChildFile ("my take #1.wav");
    ASSERT_TRUE (file.replaceWithText ("audio"));

    juce::String message;
    ASSERT_EQ (run ("drop " + file.getFullPathName() + " 320 240", message), tovhost::exitOk) << message;
    EXPECT_EQ (probe.dropped, juce::StringArray (file.getFullPathName()));
    EXPECT_EQ (probe.dropPoint, juce::Point<int> (320, 240));
}

TEST_F (UiDriverProbe, SnapshotHoldsThePaintedPixels)
{
    juce::String message;
    ASSERT_EQ (run ("wait 50\nresize 400 280\nsnapshot probe", message), tovhost::exitOk) << message;

    const auto image = tovhost::readPicture (options.snapshotDir.getChildFile ("probe.png"));
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (400, 280));
    // Left of the field and above the coloured halves, so only the background shows.
    EXPECT_EQ (image.getPixelAt (5, 50), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (10, 100), juce::Colours::red);
    // Columns 199 and 200 are either side of the colour edge, and 279 is the last row after the
    // resize, so a shift of one pixel would show.
    EXPECT_EQ (image.getPixelAt (199, 279), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (200, 100), juce::Colours::blue);
    EXPECT_EQ (image.getPixelAt (399, 279), juce::Colours::blue);
}

TEST_F (UiDriverProbe, ParameterCommandsNeedAPlugin)
{
    juce::String message;
    EXPECT_EQ (run ("set-param input 1", message), tovhost::exitBadArguments);
    EXPECT_EQ (message, "Line 1: there is no plug-in to set parameters of.");
    EXPECT_EQ (run ("wait 1\nreopen", message), tovhost::exitBadArguments);
    EXPECT_EQ (message, "Line 2: there is no plug-in editor to reopen.");
}
} // namespace
} // namespace TOV_UNITY_ID
