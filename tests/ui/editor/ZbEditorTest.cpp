/*
 * Tests how the plug-in editor lives with its processor: the size it opens at, when a new size
 * reaches the host and the window file, what is kept of the UI after closing, and how it fits the
 * display. The tests open an editor on a ZbProcessor, drive its timer by hand and read its members
 * directly. The processor outlives its editors: it stores the packed size and holds a finished UI
 * in parkedUi, which the next opening takes back. The window file tests replace the editor's
 * clock, so waiting times are exact to the millisecond.
 */
#include "ui/editor/EditorTestSupport.h"
#include "ui/foundation/WidgetTestSupport.h"

#include <functional>
#include <set>

namespace TOV_UNITY_ID
{

namespace
{
using editortest::openEditor;
using editortest::runStartup;
using editortest::sizeOf;
using Size = ZB::PluginWindow::Size;

/** Counts the host notifications that only the plug-in's non-parameter state changed. */
struct StateListener : juce::AudioProcessorListener
{
    int nonParameterChanges = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // One callback carries several kinds of change. A call that flags only latency, programs
        // or parameter info adds 0, so the count is that of state changes alone.
        nonParameterChanges += details.nonParameterStateChanged ? 1 : 0;
    }
};

class ZbEditorLifecycle : public ::testing::Test
{
protected:
    void SetUp() override { processor = std::make_unique<ZbProcessor>(); }

    /** Opens an editor and runs its start-up to the end. */
    editortest::EditorPtr openFinished()
    {
        // The EXPECT below cannot be an ASSERT: a fatal assertion returns void, and this function
        // returns the editor. Callers that need the UI assert it themselves.
        auto editor = openEditor (*processor);
        EXPECT_TRUE (runStartup (*editor));
        return editor;
    }

    static void writeWindowFile (const juce::String& text)
    {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE (ZB::PluginWindow::windowFile().replaceWithText (text));
    }

    // Declared before the processor, so it is still there while the processor is destroyed.
    TestHome home;
    std::unique_ptr<ZbProcessor> processor;
};

// The size travels from the first editor into its processor, through the state block into a second
// processor, and from there to that processor's editor. The second part then puts a file against
// the same state to show which of the two wins.
TEST_F (ZbEditorLifecycle, StateCarriesTheSizeToANewEditorWhenNoWindowFileExists)
{
    {
        // The inner scope closes the editor before the state is taken, so the size has to survive
        // in the processor.
        auto editor = openEditor (*processor);
        editor->setSize (1140, 630);
    }

    juce::MemoryBlock state;
    processor->getStateInformation (state);

    ZbProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    // Closing the first editor writes its last size to the window file. Left there, the file would
    // supply 1140 x 630 as well and the state would prove nothing.
    ASSERT_TRUE (ZB::PluginWindow::windowFile().deleteFile());

    auto editor = openEditor (restored);
    EXPECT_EQ (sizeOf (*editor), (Size{ 1140, 630 }));
    // Closed before the file is written, because a closing editor can write the file itself and
    // would replace the 950 x 525 put there next.
    editor.reset();

    // A window file, when there is one, wins over the state.
    writeWindowFile (ZB::PluginWindow::windowText ({ 950, 525 }));
    editor = openEditor (restored);
    EXPECT_EQ (sizeOf (*editor), (Size{ 950, 525 }));
}

// An opening reads the file first, falls back on the processor's size when the file gives none,
// and raises the result to 570 x 315. What it settles on is also stored back into the processor.
TEST_F (ZbEditorLifecycle, OpeningSizeComesFromTheWindowFileRaisedToTheMinimum)
{
    struct EditorCase
    {
        const char* text;
        Size expected;
    };

    // The display under Xvfb is far larger than these, so only the minimum limits them.
    const EditorCase cases[] = {
        { "<PluginWindow width=\"950\" height=\"525\"/>", { 950, 525 } },
        // Valid for the file, but too small to grab: raised to the minimum.
        { "<PluginWindow width=\"38\" height=\"21\"/>", { 570, 315 } },
        { "<PluginWindow width=\"380\" height=\"210\"/>", { 570, 315 } },
        // Off the ratio: the processor's size instead.
        { "<PluginWindow width=\"1520\" height=\"900\"/>", { 1140, 630 } },
        { "<pluginwindow width=\"1520\" height=\"840\"/>", { 1520, 840 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        writeWindowFile (c.text);
        // Set again for each case, since the opening before has replaced it. It also makes the
        // fallback visible: 1520 x 900 has a ratio of 1.689 against 38:21 = 1.810, so the file is
        // refused and 1140 x 630 must appear.
        processor->editorSize.store (ZbProcessor::packSize (1140, 630));
        auto editor = openEditor (*processor);
        EXPECT_EQ (sizeOf (*editor), c.expected);
        EXPECT_EQ (processor->editorSize.load(), ZbProcessor::packSize (c.expected.width, c.expected.height));
    }
}

// The processor takes a size only if it is within the limits and near the ratio, and the host is
// told only when that stored size becomes a different one. The editor itself takes on any size
// here.
TEST_F (ZbEditorLifecycle, ResizingTellsTheHostOnlyWhenTheStoredSizeChanges)
{
    auto editor = openEditor (*processor);
    StateListener listener;
    processor->addListener (&listener);

    struct EditorCase
    {
        Size size;
        bool notified;
    };

    // The order matters, as each case starts from the size stored by those before it. 1141 x 630
    // is stored by the second case and kept through the refused 1000 x 300, so the fourth case
    // finds it unchanged and stays silent.
    const EditorCase cases[] = {
        { { 1140, 630 }, true },
        // A ratio difference of 0.0016: still the processor's to keep.
        { { 1141, 630 }, true },
        // Off the ratio: neither stored nor told.
        { { 1000, 300 }, false },
        // Back to what is stored already: resized, but nothing new to save.
        { { 1141, 630 }, false },
        { { 3040, 1680 }, true },
        // Beyond the largest size.
        { { 3420, 1890 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::PrintToString (c.size));
        listener.nonParameterChanges = 0;
        // Resizing only posts a fit to the message loop. The loop is not run here, so the large
        // sizes are not shrunk before the checks.
        editor->setSize (c.size.width, c.size.height);
        EXPECT_EQ (listener.nonParameterChanges, c.notified ? 1 : 0);
        // The dirty mark is for the window file and does not depend on the host being told: it is
        // expected for refused sizes too.
        EXPECT_TRUE (editor->sizeDirty);
    }

    // The refused 3420 x 1890 came last, so the size stored before it must remain.
    EXPECT_EQ (processor->editorSize.load(), ZbProcessor::packSize (3040, 1680));
    // The processor lives longer than this local listener and would otherwise keep a pointer to
    // it.
    processor->removeListener (&listener);
}

// Only a finished UI is worth parking. One whose start-up was cut off is deleted with its editor,
// and the next editor begins from the first step.
TEST_F (ZbEditorLifecycle, ClosingDuringTheStartupParksNothingAndTheNextOpeningStartsOver)
{
    // A SafePointer turns null when its component is deleted, so it can be asked after the editor
    // has gone.
    juce::Component::SafePointer<juce::Component> halfBuilt;
    {
        auto editor = openEditor (*processor);
        // Ticks until the UI object exists and no further, which is the stage between built and
        // finished. The limit of ten ends the loop if it never appears.
        for (int tick = 0; tick < 10 && editor->ui == nullptr; ++tick)
            editor->timerCallback();
        ASSERT_NE (editor->ui, nullptr);
        ASSERT_FALSE (editor->startupDone);
        halfBuilt = editor->ui.get();
    }

    EXPECT_EQ (processor->parkedUi, nullptr);
    EXPECT_EQ (halfBuilt, nullptr);

    auto editor = openEditor (*processor);
    // Before its first tick a new editor shows the start-up view and has built nothing.
    EXPECT_NE (editor->startupView, nullptr);
    EXPECT_EQ (editor->ui, nullptr);
    EXPECT_FALSE (editor->startupBegun);
    EXPECT_TRUE (runStartup (*editor));
    EXPECT_NE (editor->ui, nullptr);
}

// Closing moves the UI from the editor to the processor, stopped and detached; opening moves the
// same object back, starts its timers and brings its controls up to date. Comparing pointers shows
// that it is not rebuilt.
TEST_F (ZbEditorLifecycle, ClosingParksTheFinishedUiAndReopeningShowsItAtOnce)
{
    auto& core = processor->core;
    TovUi* built = nullptr;
    {
        auto editor = openFinished();
        ASSERT_NE (editor->ui, nullptr);
        // A plain pointer that is used after the editor has gone. It stays valid because ownership
        // passes to parkedUi instead of ending with the editor.
        built = editor->ui.get();
        EXPECT_EQ (built->getParentComponent(), editor.get());
        EXPECT_TRUE (built->isVisible());

        // What a user left running: a held delay, the tuner listening.
        core.engine.params.delayHold.store (true);
        core.tuner.active.store (true);
        built->view->delayHeld = true;
        // A line on the guide's card, whose clock the parking freezes.
        built->guide.setVisible (true);
        built->guide.card.showLine (Onboarding::speech (4), 1, 0.0);
    }

    // This has to be fatal: if the UI was not parked, built may point to a deleted object and the
    // checks after it would read freed memory.
    ASSERT_EQ (processor->parkedUi.get(), built);
    EXPECT_FALSE (built->isVisible());
    EXPECT_EQ (built->getParentComponent(), nullptr);
    EXPECT_FALSE (built->isTimerRunning());
    EXPECT_FALSE (built->guide.card.clockRunning);
    EXPECT_FALSE (built->guide.card.isTimerRunning());
    // A held delay and a listening tuner live in the engine, which goes on without an editor, so
    // parking has to switch them off there and not just in the view.
    EXPECT_FALSE (core.engine.params.delayHold.load());
    EXPECT_FALSE (core.tuner.active.load());
    // The press in progress is dropped, not finished.
    EXPECT_FALSE (built->view->delayHeld);

    // Changed while no editor was open.
    core.engine.params.inputTrimDb.store (7.5f);

    auto editor = openEditor (*processor);
    // Ownership is back with the editor, so the processor must hold nothing. Two owners would
    // delete the UI twice.
    EXPECT_EQ (processor->parkedUi, nullptr);
    ASSERT_EQ (editor->ui.get(), built);
    // With a parked UI there is no start-up to run, so the editor counts as finished before any
    // tick.
    EXPECT_EQ (editor->startupView, nullptr);
    EXPECT_TRUE (editor->startupDone);
    EXPECT_EQ (built->getParentComponent(), editor.get());
    EXPECT_TRUE (built->isVisible());
    EXPECT_EQ (built->getBounds(), editor->getLocalBounds());
    EXPECT_TRUE (built->isTimerRunning());
    EXPECT_TRUE (built->guide.card.clockRunning);

    // The value went straight into the engine, past the control. Only a sync on reopening can
    // bring the 7.5 to it.
    EXPECT_EQ (built->input.getValue(), 7.5) << "the reopened editor did not sync the controls";
}

TEST_F (ZbEditorLifecycle, TheRoomTickAndTheTunerStopWhileTheRoomCannotBeSeen)
{
    auto& core = processor->core;
    auto editor = openFinished();
    ASSERT_NE (editor->ui, nullptr);
    auto& ui = *editor->ui;
    auto& view = *ui.view;
    // isShowing() is true only for a component that sits, visible, in a desktop window, so the
    // editor needs a window of its own.
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_TRUE (view.isShowing());
    ASSERT_TRUE (view.isTimerRunning());

    // The guitar's close-up open: the tick lets the tuner listen.
    const auto listening = [&]
    {
        view.closeFiles["guitar"] = juce::File();
        view.unit = "guitar";
        // The ticks are called directly, so the result does not hang on when the message loop
        // would deliver them.
        view.timerCallback();
        view.timerCallback();
        return core.tuner.active.load();
    };

    // Three ways out of sight: the host hides the window, the office covers the room, the
    // editor closes. Each stops the room's tick; hidden or closed, the tuner stops listening.
    ASSERT_TRUE (listening());
    editor->setVisible (false);
    EXPECT_FALSE (view.isTimerRunning());
    EXPECT_FALSE (core.tuner.active.load());
    view.timerCallback(); // a tick already queued does not wake it
    EXPECT_FALSE (core.tuner.active.load());

    editor->setVisible (true);
    EXPECT_TRUE (view.isTimerRunning());
    // Hiding switched the tuner off. It is made to listen again before the next way out of sight,
    // so that each check starts from a running tuner.
    ASSERT_TRUE (listening());

    ui.showOffice (true);
    EXPECT_FALSE (view.roomActive);
    EXPECT_FALSE (view.isTimerRunning());
    ui.showOffice (false);
    EXPECT_TRUE (view.isTimerRunning());
    ASSERT_TRUE (listening());

    // The window goes first, then the editor.
    editor->removeFromDesktop();
    editor.reset();
    // The view is still valid although its editor is gone: the UI was finished, so it is parked in
    // the processor with the view inside.
    EXPECT_FALSE (view.isTimerRunning());
    EXPECT_FALSE (core.tuner.active.load());
}

// Runs the eight combinations of power, audio and bypass on one parked UI. The lamps must stand at
// their end value straight after opening, at 1 or 0 and nothing between.
TEST_F (ZbEditorLifecycle, ReopenedRoomShowsTheRoomPowerWithoutAFade)
{
    {
        // Opened and closed once, to leave a finished UI in the processor for the loop below.
        auto editor = openFinished();
    }

    struct EditorCase
    {
        bool power, audioActive, hostBypassed;
    };

    for (const auto power : { false, true })
        for (const auto audioActive : { false, true })
            for (const auto hostBypassed : { false, true })
            {
                const EditorCase c{ power, audioActive, hostBypassed };
                SCOPED_TRACE (juce::String ("power ") + (c.power ? "on" : "off") + ", audio " + (c.audioActive ? "active" : "stopped") + (c.hostBypassed ? ", bypassed" : ""));
                processor->powerParam->setValueNotifyingHost (c.power ? 1.0f : 0.0f);
                processor->audioActive.store (c.audioActive);
                processor->hostBypassed.store (c.hostBypassed);
                // The room is lit only with the power on, audio running and no bypass, which is
                // one combination of the eight.
                const auto expected = c.power && c.audioActive && !c.hostBypassed;

                // Set up before this line, because the opening itself must pick up the state. At
                // the end of each round the editor closes and parks the UI for the next.
                auto editor = openEditor (*processor);
                ASSERT_NE (editor->ui, nullptr);
                auto& view = *editor->ui->view;
                EXPECT_EQ (editor->roomPowered(), expected);
                EXPECT_EQ (view.powerOn, expected);
                EXPECT_EQ (view.warm, 1.0f);
                EXPECT_EQ (view.lampFade, expected ? 1.0f : 0.0f);

                // The timer follows a change without touching the fade, which is the room's own.
                processor->hostBypassed.store (!c.hostBypassed);
                // Bypass has just been flipped, so the room is now powered when c.hostBypassed was
                // true. With power on, audio active and no bypass, powerOn goes from true to false
                // here while lampFade stays at 1.
                editor->timerCallback();
                EXPECT_EQ (view.powerOn, c.power && c.audioActive && c.hostBypassed);
                EXPECT_EQ (view.lampFade, expected ? 1.0f : 0.0f);
            }
}

TEST_F (ZbEditorLifecycle, DestroyingTheProcessorDeletesTheParkedUi)
{
    {
        auto editor = openFinished();
    }

    // Asserted non-null first; otherwise the null after the reset would prove nothing.
    juce::Component::SafePointer<juce::Component> parked (processor->parkedUi.get());
    ASSERT_NE (parked, nullptr);
    processor.reset();
    EXPECT_EQ (parked, nullptr);
}

// The window the editor sits in (a plug-in wrapper's component) paints through the context
// that lets the room write into the window's image, while the editor is there; a window
// with a look of its own keeps it.
TEST_F (ZbEditorLifecycle, TheWindowItSitsInPaintsThroughTheWindowCanvasWhileItIsThere)
{
    juce::Component window;
    auto editor = openEditor (*processor);
    window.addAndMakeVisible (*editor);
    juce::Image image (juce::Image::ARGB, 8, 8, true, juce::SoftwareImageType());
    // Asks the window's look and feel for a context by hand, so its type can be examined without a
    // native window.
    const auto context = window.getLookAndFeel().createGraphicsContext (image, {}, juce::RectangleList<int> (image.getBounds()));
    EXPECT_NE (dynamic_cast<ZB::WindowCanvas*> (context.get()), nullptr);
    editor.reset();
    // The window outlives the editor, so it must be back on the default look and not hold on to
    // one that went with the editor.
    EXPECT_EQ (&window.getLookAndFeel(), &juce::LookAndFeel::getDefaultLookAndFeel());

    juce::LookAndFeel_V4 own;
    juce::Component styled;
    styled.setLookAndFeel (&own);
    editor = openEditor (*processor);
    styled.addAndMakeVisible (*editor);
    EXPECT_EQ (&styled.getLookAndFeel(), &own);
    editor.reset();
    // JUCE wants a component to let go of a look and feel before that object is destroyed.
    styled.setLookAndFeel (nullptr);
}

// At a host scale of 2 one local pixel covers two on the display, so only half the size fits. The
// editor shrinks to that, and keeps the smaller size when the scale returns to 1.
TEST_F (ZbEditorLifecycle, HostScaleHalvesTheLocalMaximumAndShrinksButNeverEnlarges)
{
    auto editor = openEditor (*processor);
    const auto area = editortest::displayUnderMouse();
    ASSERT_FALSE (area.isEmpty());

    const auto full = ZB::PluginWindow::maximumLocal (area, {});
    const auto halved = ZB::PluginWindow::maximumLocal (area, juce::AffineTransform::scale (0.5f));
    // One pixel of tolerance covers the rounding of odd sizes: half of 1901 is 950.5.
    EXPECT_NEAR (halved.width, full.width / 2, 1);
    EXPECT_NEAR (halved.height, full.height / 2, 1);
    // The editor opens at 1064 x 588. Unless the halved maximum is narrower than that, there is
    // nothing to shrink.
    ASSERT_LT (halved.width, 1064) << "the display is too small for this test";

    editor->setScaleFactor (2.0f);
    auto* constrainer = editor->getConstrainer();
    EXPECT_EQ (constrainer->getMaximumWidth(), halved.width);
    EXPECT_EQ (constrainer->getMaximumHeight(), halved.height);
    const auto shrunk = sizeOf (*editor);
    EXPECT_EQ (shrunk, ZB::PluginWindow::fitted ({ 1064, 588 }, halved));
    EXPECT_LE (shrunk.width, halved.width);

    editor->setScaleFactor (1.0f);
    EXPECT_EQ (constrainer->getMaximumWidth(), full.width);
    // The limit has grown back, but a fit only lowers a size that is too large; it does not
    // restore the earlier one.
    EXPECT_EQ (sizeOf (*editor), shrunk);
}

TEST_F (ZbEditorLifecycle, FitShrinksToTheDisplayAndReplacesAnInvalidSize)
{
    auto editor = openEditor (*processor);
    const auto maximum = ZB::PluginWindow::maximumLocal (editortest::displayUnderMouse(), {});
    // The first case has to exceed the display, or it would not show any shrinking.
    ASSERT_LT (maximum.width, 3040) << "the display is too large for this test";

    struct EditorCase
    {
        Size from, to;
    };

    // For 1400 x 600 the height decides: 600 x 38 / 21 = 1085.7, cut to 1085. For 1000 x 300 the
    // same sum gives 542, below the minimum width, so 570 x 315 is used. The fixed results assume
    // a display with room for 1085 x 600.
    const EditorCase cases[] = {
        { { 3040, 1680 }, ZB::PluginWindow::fitted ({ 3040, 1680 }, maximum) },
        // Off the ratio, as a host that never asks for constraints sets it: the largest
        // 38:21 size inside, never below the minimum.
        { { 1400, 600 }, { 1085, 600 } },
        { { 1000, 300 }, { 570, 315 } },
        { { 950, 525 }, { 950, 525 } },
        { { 570, 315 }, { 570, 315 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::PrintToString (c.from));
        editor->setSize (c.from.width, c.from.height);
        // Called directly, so the check does not wait for the fit that setSize has posted.
        editor->fitEditor();
        EXPECT_EQ (sizeOf (*editor), c.to);
        EXPECT_EQ (editor->getConstrainer()->getMaximumWidth(), maximum.width);
    }
}

// Three separate events must lead to a fit. Each gets its own round, starting from a size that is
// too large.
TEST_F (ZbEditorLifecycle, MovesVisibilityAndTheAsyncUpdateEachFit)
{
    auto editor = openEditor (*processor);
    const auto expected = ZB::PluginWindow::fitted ({ 3040, 1680 }, ZB::PluginWindow::maximumLocal (editortest::displayUnderMouse(), {}));

    const std::pair<const char*, std::function<void (ZbEditor&)>> triggers[] = {
        { "moved", [] (ZbEditor& e)
          { e.setTopLeftPosition (e.getX() + 5, e.getY()); } },
        { "visibilityChanged", [] (ZbEditor& e)
          { e.setVisible (!e.isVisible()); } },
        // resized only posts a fit; it runs from the message loop.
        { "handleAsyncUpdate", [] (ZbEditor&)
          { widgettest::pump (50); } },
    };

    for (const auto& [name, trigger] : triggers)
    {
        SCOPED_TRACE (name);
        editor->setSize (3040, 1680);
        // Shows that setSize alone leaves the size as it is, so the fitted size seen afterwards
        // comes from the trigger.
        ASSERT_EQ (sizeOf (*editor), (Size{ 3040, 1680 }));
        trigger (*editor);
        EXPECT_EQ (sizeOf (*editor), expected);
    }
}

/** The window file and the editor's clock, which the test moves by hand. */
class ZbEditorWindowFile : public ZbEditorLifecycle
{
protected:
    void SetUp() override
    {
        // The base creates the processor that the editor is opened on, so it has to run first.
        ZbEditorLifecycle::SetUp();
        editor = openEditor (*processor);
        // Replaced after the opening, so from here on the editor's time stands still unless a test
        // changes now.
        editor->clock = [this]
        { return now; };
    }

    // Closes the editor while the processor, the home folder and the clock's value still exist,
    // since closing may write the file. Harmless for a test that has already closed it.
    void TearDown() override { editor.reset(); }

    /** The file's text, or "" while there is none. */
    static juce::String fileText()
    {
        const auto file = ZB::PluginWindow::windowFile();
        return file.existsAsFile() ? file.loadFileAsString() : juce::String();
    }

    // Spelled out instead of calling windowText, so a change to the format shows up here.
    static juce::String expectedText (int width, int height)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PluginWindow width=\"" + juce::String (width) + "\" height=\"" + juce::String (height) + "\"/>\r\n";
    }

    void tickAt (juce::uint32 ms)
    {
        // The time is set first because the tick reads the clock.
        now = ms;
        editor->timerCallback();
    }

    juce::uint32 now = 100000;
    editortest::EditorPtr editor;
};

// The first tick saves the opening size. After that a size is written once 750 ms have passed
// without another resize, so dragging does not write the file at every step.
TEST_F (ZbEditorWindowFile, FirstTickWritesTheFileThenOnlyAfterAQuietTime)
{
    EXPECT_EQ (fileText(), "");
    tickAt (100000);
    EXPECT_EQ (fileText(), expectedText (1064, 588));
    EXPECT_FALSE (editor->sizeDirty);

    now = 200000;
    editor->setSize (1140, 630);
    // 749 ms after the resize, one short of the quiet time.
    tickAt (200749);
    EXPECT_EQ (fileText(), expectedText (1064, 588));

    // Still dragging: the quiet time starts again.
    now = 200500;
    editor->setSize (1178, 651);
    // 1249 ms after the first resize but only 749 after the second, which is the one that counts.
    tickAt (201249);
    EXPECT_EQ (fileText(), expectedText (1064, 588));
    tickAt (201250);
    EXPECT_EQ (fileText(), expectedText (1178, 651));
    EXPECT_FALSE (editor->sizeDirty);
}

// A failed write must neither lose the size nor be tried again on every tick. The time of the
// failure takes the place of the last resize, so the next try comes 750 ms later.
TEST_F (ZbEditorWindowFile, FailedWriteStaysDirtyAndRetriesAfterTheQuietTime)
{
    // Writes the opening size, so what is pending afterwards comes from the resize alone.
    tickAt (100000);
    now = 200000;
    editor->setSize (1140, 630);

    // A folder in the file's place makes the write fail.
    const auto file = ZB::PluginWindow::windowFile();
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (file.createDirectory());
    tickAt (200750);
    EXPECT_TRUE (editor->sizeDirty);
    EXPECT_EQ (editor->lastResizeMs, 200750u);
    ASSERT_TRUE (file.deleteRecursively());

    // 33 ms and then 749 ms after the failed try: the path is free again, yet nothing may be
    // written before 750.
    tickAt (200783);
    tickAt (201499);
    EXPECT_FALSE (file.exists());
    tickAt (201500);
    EXPECT_EQ (fileText(), expectedText (1140, 630));
    EXPECT_FALSE (editor->sizeDirty);
}

TEST_F (ZbEditorWindowFile, ClosingWritesTheLastSize)
{
    tickAt (100000);
    now = 100100;
    editor->setSize (950, 525);
    // No tick and no quiet time since the resize: closing is the last chance to save and does not
    // wait.
    editor.reset();
    EXPECT_EQ (fileText(), expectedText (950, 525));
}

//==============================================================================
/** True when a picture is the room: far from one flat colour and mostly not black. */
::testing::AssertionResult looksLikeTheRoom (const juce::Image& image)
{
    // Every fourth pixel in both directions is enough: a 1064 x 588 picture gives 266 x 147 =
    // 39102 samples, of which at most 13034 may be dark.
    std::set<juce::uint32> colours;
    int dark = 0, samples = 0;
    for (int y = 0; y < image.getHeight(); y += 4)
        for (int x = 0; x < image.getWidth(); x += 4)
        {
            const auto c = image.getPixelAt (x, y);
            colours.insert (c.getARGB());
            dark += c.getPerceivedBrightness() < 0.04f ? 1 : 0;
            ++samples;
        }

    // An empty picture has no samples and no colours, so it fails on the first condition.
    if (colours.size() < 50 || dark > samples / 3)
        return ::testing::AssertionFailure() << colours.size() << " colours, " << dark << " of " << samples << " samples dark";
    return ::testing::AssertionSuccess();
}

TEST_F (ZbEditorLifecycle, StartupEndsInThePaintedRoom)
{
    auto editor = openFinished();
    ASSERT_EQ (editor->startupView, nullptr);
    const auto image = widgettest::render (*editor);
    // Saved before the check, so the picture is there to look at when the check fails.
    widgettest::saveSnapshot (image, "editor_room");
    EXPECT_TRUE (looksLikeTheRoom (image));
}

// Follows a host change all the way: parameter, audio block, uiSyncPending, editor tick, control.
// The audio side only raises the flag; the control moves in the editor's timer.
TEST_F (ZbEditorLifecycle, HostParameterChangeMovesTheHiddenControl)
{
    auto editor = openFinished();
    auto& ui = *editor->ui;
    processor->prepareToPlay (48000.0, 256);
    // Cleared after preparing, so the flag found later must come from the block.
    processor->uiSyncPending.store (false);

    juce::RangedAudioParameter* input = nullptr;
    for (auto* parameter : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->getParameterID() == "input")
            input = ranged;
    ASSERT_NE (input, nullptr);
    // The host side works in 0 to 1, so the 12 is converted by the parameter's own range first.
    input->setValueNotifyingHost (input->convertTo0to1 (12.0f));

    // The audio callback takes the host's change into the settings and marks the controls stale.
    juce::AudioBuffer<float> buffer (2, 256);
    // The buffer's memory starts out undefined, so it is made silent before processing.
    buffer.clear();
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    ASSERT_TRUE (processor->uiSyncPending.load());

    // The tick takes the flag down and copies the engine's setting into the control.
    editor->timerCallback();
    EXPECT_FALSE (processor->uiSyncPending.load());
    EXPECT_EQ (ui.input.getValue(), 12.0) << "the editor's tick did not sync the controls";
    processor->releaseResources();
}
} // namespace
} // namespace TOV_UNITY_ID
