/*
 * Runs a list of scripted steps against a plug-in's editor, or a given component, shown in a real
 * X11 window, and reports the first step that fails. runSteps() builds one Driver, opens it, hands
 * it the steps in order and tears everything down when the Driver goes out of scope. Input is
 * injected through XTEST and pictures are read back from the screen, both over an X connection
 * separate from JUCE's. JUCE's messages are delivered only while pump() runs, so waits, polls and
 * timeouts are all built on it; it also answers the target of a simulated file drop.
 */
#include "tools/host/UiDriver.h"
#include "tools/host/AudioPump.h"
#include "tools/host/HostCommand.h"
#include "tools/host/PictureFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstring>
#include <optional>

// After JUCE: Xlib's macros (KeyPress, None, Status...) would clash with JUCE's names.
#include <X11/extensions/XTest.h>
#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace juce
{
// The message loop's own step on Linux: with false it sleeps in poll() until something arrives.
// runDispatchLoopUntil instead wakes every millisecond, a cost no real host's loop has, which
// would show in what the editor is measured to cost while idle.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace tovhost
{
namespace
{
    /** Wakes the message loop once, when a pump's time is up. */
    struct Alarm : juce::Timer
    {
        // A wait of zero or less still arms a 1 ms timer, so the blocking dispatch in pump() gets
        // a message to wake it even when the UI is idle.
        explicit Alarm (int ms) { startTimer (juce::jmax (1, ms)); }
        void timerCallback() override { stopTimer(); }
    };

    // Ends the script: runSteps() returns the code and hands the message to its caller. An empty
    // optional of this type means that all went well.
    struct Failure
    {
        int code;
        juce::String message;
    };

    /** The host's top-level window: holds the editor and follows its size. */
    class EditorWindow : public juce::Component
    {
    public:
        // The window keeps a plain pointer and does not delete the editor; ownership stays with
        // the Driver, with Second or with the caller of runUiScriptOn().
        explicit EditorWindow (juce::Component& editorIn)
        {
            // Tells JUCE that paint() covers every pixel, which the black fill does.
            setOpaque (true);
            setEditor (&editorIn);
        }

        /** Shows another editor in place of the current one; null leaves the window empty. */
        void setEditor (juce::Component* newEditor)
        {
            // An editor deleted beforehand has already left the window, as JUCE components do in
            // their destructor, so this also works after reopen() has destroyed the old one.
            removeAllChildren();
            editor = newEditor;
            if (editor != nullptr)
            {
                addAndMakeVisible (*editor);
                // The editor got its size before it became a child, so no childBoundsChanged()
                // reports it; the window has to take it over here.
                followEditor();
            }
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
        // Called when the editor changes its own size, for instance in a resize step. Resizing the
        // window leaves the editor's bounds alone, so the two cannot chase each other.
        void childBoundsChanged (juce::Component*) override { followEditor(); }

    private:
        void followEditor()
        {
            // An editor of zero width or height still gives a window of 1 pixel, because X has no
            // windows of size zero.
            if (editor != nullptr)
                setSize (juce::jmax (1, editor->getWidth()), juce::jmax (1, editor->getHeight()));
        }

        juce::Component* editor = nullptr;
    };

    /** Modifier and key names that X spells differently. */
    juce::String xKeyName (const juce::String& name)
    {
        // Script names match in any case, but X key names are case-sensitive, so the right-hand
        // side spells them exactly: "PageUp" becomes "Prior". A modifier stands for the left-hand
        // key.
        static const std::pair<const char*, const char*> aliases[] = {
            { "escape", "Escape" },
            { "esc", "Escape" },
            { "return", "Return" },
            { "enter", "Return" },
            { "space", "space" },
            { "tab", "Tab" },
            { "backspace", "BackSpace" },
            { "delete", "Delete" },
            { "insert", "Insert" },
            { "left", "Left" },
            { "right", "Right" },
            { "up", "Up" },
            { "down", "Down" },
            { "home", "Home" },
            { "end", "End" },
            { "pageup", "Prior" },
            { "pagedown", "Next" },
            { "ctrl", "Control_L" },
            { "control", "Control_L" },
            { "shift", "Shift_L" },
            { "alt", "Alt_L" },
        };

        for (const auto& [from, to] : aliases)
            if (name.equalsIgnoreCase (from))
                return to;

        // "f5" becomes "F5". A lone "f" is too short for this test and stays the letter.
        if (name.length() >= 2 && (name[0] == 'f' || name[0] == 'F') && name.substring (1).containsOnly ("0123456789"))
            return "F" + name.substring (1);

        // Single characters and X's own names, such as "plus", pass through for keyCode() to look
        // up.
        return name;
    }

    /** As a host removing a plug-in's view: audio stops, the editor closes while its window is
        still up, then the window goes. */
    void closeAsHost (std::unique_ptr<AudioPump>& audio, std::unique_ptr<juce::AudioProcessorEditor>& editor, std::unique_ptr<EditorWindow>& window)
    {
        // Each of the three may be null, since a failed open leaves some of them unset; resetting
        // an empty pointer does nothing.
        audio.reset();
        editor.reset();

        if (window != nullptr)
        {
            // Content handed in by a caller is still a child here and must outlive the window, so
            // it is detached first. An editor deleted above has already left by itself.
            window->removeAllChildren();
            window->removeFromDesktop();
        }

        window.reset();
    }

    /** A host window holding content, on the screen at topLeft. */
    std::unique_ptr<EditorWindow> showInWindow (juce::Component& content, juce::Point<int> topLeft)
    {
        // The constructor takes over the content's size, so the native window is created at the
        // right size and place. It has a peer only after addToDesktop(), and nativeWindow() needs
        // one.
        auto window = std::make_unique<EditorWindow> (content);
        window->setTopLeftPosition (topLeft);
        window->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        window->setVisible (true);
        return window;
    }

    // Holds the X connection, the window and the audio of one script run. open() must succeed
    // before run() is called, because the steps use the display, the window and the editor without
    // checking them. The destructor undoes whatever open() got done.
    class Driver
    {
    public:
        /** Drives the session's editor, or when session is null, the given content. */
        Driver (HostSession* sessionIn, juce::Component* contentIn, const UiRunOptions& optionsIn, std::ostream& outIn)
            : session (sessionIn)
            , editor (contentIn)
            , options (optionsIn)
            , out (outIn)
        {
        }

        ~Driver()
        {
            second.reset();
            closeAsHost (audio, ownedEditor, window);
            // Delivers the messages that the closing windows left behind. pump() reads our X
            // connection, so that connection may be closed only after this.
            pump (50);

            // Still null when the connection could not be opened; serveOwnEvents() has the same
            // check for the pump above.
            if (display != nullptr)
            {
                if (dropSource != 0)
                    XDestroyWindow (display, dropSource);
                XCloseDisplay (display);
            }
        }

        // Builds the parts in the order they depend on each other: connection, XTEST, prepared
        // plug-in, editor, window, size and last the audio. What was built before a failure stays
        // in the members for the destructor.
        std::optional<Failure> open()
        {
            display = XOpenDisplay (nullptr);
            if (display == nullptr)
                return Failure { exitFailed, "Could not open the X display (is DISPLAY set?)." };

            int event = 0, error = 0, major = 0, minor = 0;
            if (! XTestQueryExtension (display, &event, &error, &major, &minor))
                return Failure { exitFailed, "The X server lacks the XTEST extension, which the driver needs for input." };

            if (session != nullptr)
            {
                session->prepare (options.sampleRate, options.blockSize);
                // ownedEditor is set only for a plug-in's editor. `editor` points at it or at the
                // caller's content, so the steps need not tell the two apart.
                ownedEditor.reset (session->getPlugin().createEditorIfNeeded());
                editor = ownedEditor.get();
                if (editor == nullptr)
                    return Failure { exitFailed, "The plug-in has no editor." };
            }

            window = showInWindow (*editor, {});
            window->toFront (true);

            // Set once the window is up, which follows through childBoundsChanged(). If either
            // number is zero or less, the editor keeps its own size. The line printed below reads
            // the size back from the editor.
            if (options.width > 0 && options.height > 0)
                editor->setSize (options.width, options.height);

            if (! waitUntilShown())
                return Failure { exitFailed, "The editor's window did not appear within 5 s." };

            out << "Opened the editor at " << editor->getWidth() << "x" << editor->getHeight() << "\n";

            // Audio starts only after the window has been seen on the screen; plain content has no
            // instance to feed.
            if (session != nullptr)
                audio = std::make_unique<AudioPump> (*session, options.sampleRate, options.blockSize, options.inputToneHz);
            return {};
        }

        /** The plug-in's own window arrives through the message loop, embedded in ours. */
        bool waitUntilShown()
        {
            // Only a plug-in's editor has a window of its own inside ours. Plain content is drawn
            // into the host window itself, so for it the map state alone decides.
            return pumpUntil ([this] { return shownIn (*window, *editor, session != nullptr); }, 5000);
        }

        /** True once a host window is on the screen and, when it holds a plug-in's editor, the
            plug-in's own window is embedded in it. */
        bool shownIn (const EditorWindow& hostWin, const juce::Component& content, bool embedsPlugin) const
        {
            XWindowAttributes attributes{};
            XSync (display, False);
            // IsViewable means that the window and all its ancestors are mapped. While the plug-in
            // has not embedded its window, the search at the content's middle ends at `native`, so
            // any other result is taken as the embedded window.
            const auto native = nativeWindow (hostWin);
            return XGetWindowAttributes (display, native, &attributes) != 0 && attributes.map_state == IsViewable
                   && (! embedsPlugin || deepestWindowAt (toScreen (hostWin, content, content.getWidth() / 2, content.getHeight() / 2)) != native);
        }

        /** A second instance of the bundle with its editor in a window of its own, as a second
            plug-in on another track of a host. */
        struct Second
        {
            std::unique_ptr<HostSession> session;
            std::unique_ptr<juce::AudioProcessorEditor> editor;
            std::unique_ptr<EditorWindow> window;
            std::unique_ptr<AudioPump> audio;

            /** As a host removing the plug-in: its view goes, then the instance. */
            ~Second()
            {
                // An editor must be deleted before the processor it belongs to, so the session
                // goes last.
                closeAsHost (audio, editor, window);
                session.reset();
            }
        };

        std::optional<juce::String> openSecond()
        {
            if (session == nullptr)
                return juce::String ("there is no plug-in to open a second instance of.");
            if (second != nullptr)
                return juce::String ("a second instance is open already.");

            // Built in a local that moves to `second` only at the end. Each earlier return runs
            // ~Second(), which removes the half-built instance and leaves `second` null.
            auto next = std::make_unique<Second>();
            juce::String message;
            next->session = HostSession::open (session->getBundle(), message);
            if (next->session == nullptr)
                return message;

            next->session->prepare (options.sampleRate, options.blockSize);
            next->editor.reset (next->session->getPlugin().createEditorIfNeeded());
            if (next->editor == nullptr)
                return juce::String ("the second instance gave no editor.");

            // Below the first window, so that neither covers the other.
            next->window = showInWindow (*next->editor, { 0, window->getScreenBounds().getBottom() + 40 });

            if (! pumpUntil ([&] { return shownIn (*next->window, *next->editor, true); }, 5000))
                return juce::String ("the second editor's window did not appear within 5 s.");

            next->audio = std::make_unique<AudioPump> (*next->session, options.sampleRate, options.blockSize, options.inputToneHz);
            out << "Opened a second editor at " << next->editor->getWidth() << "x" << next->editor->getHeight() << "\n";
            second = std::move (next);
            return {};
        }

        std::optional<juce::String> closeSecond()
        {
            if (second == nullptr)
                return juce::String ("there is no second instance to close.");

            second.reset();
            // Lets the message loop deliver what the deletion left queued before the next step
            // starts.
            pump (50);
            out << "Closed the second editor and deleted its instance\n";
            return {};
        }

        /** Polls the editor's picture until it differs from the one at the start. */
        std::optional<juce::String> expectChange (int timeoutMs)
        {
            const auto before = capture();
            const auto start = juce::Time::getMillisecondCounter();

            for (;;)
            {
                // Looks about ten times a second, so the time printed below can be late by one
                // pause and the time a capture takes.
                pump (100);
                if (! samePixels (before, capture()))
                {
                    out << "The editor's picture changed within " << (juce::Time::getMillisecondCounter() - start) << " ms\n";
                    return {};
                }
                // Tested after the comparison, so even a timeout of 0 compares one pair.
                // Subtracting unsigned counters gives the elapsed time even when the counter wraps
                // in between.
                if (juce::Time::getMillisecondCounter() - start > (juce::uint32) timeoutMs)
                    return "the editor's picture stayed the same for " + juce::String (timeoutMs) + " ms.";
            }
        }

        /** Closes the editor as a host does when the user closes its window, then asks the same
            instance for a new one in the same window. */
        std::optional<juce::String> reopen()
        {
            if (session == nullptr)
                return juce::String ("there is no plug-in editor to reopen.");

            // The editor goes first, while the window is still up, as when the driver ends.
            ownedEditor.reset();
            // Both this pointer and the window's own still refer to the deleted editor. They are
            // cleared before pump() runs any message that could lay out the window.
            editor = nullptr;
            window->setEditor (nullptr);
            pump (50);

            // The old editor must be gone by now: createEditorIfNeeded() returns the active editor
            // when there is one instead of making another.
            ownedEditor.reset (session->getPlugin().createEditorIfNeeded());
            editor = ownedEditor.get();
            if (editor == nullptr)
                return juce::String ("the plug-in gave no editor.");

            // The host window stayed up all along; only its content is exchanged, and it takes the
            // new editor's size.
            window->setEditor (editor);
            if (! waitUntilShown())
                return juce::String ("the editor's window did not appear within 5 s.");

            out << "Reopened the editor at " << editor->getWidth() << "x" << editor->getHeight() << "\n";
            return {};
        }

        // Carries out one step and returns nothing on success. Two checks come first: steps that
        // use the screen need an uncovered editor, and steps aimed at a point need it inside the
        // editor. What step.numbers holds depends on the kind; for the kinds in pointKinds it
        // starts with x and y in editor pixels.
        std::optional<Failure> run (const UiStep& step)
        {
            // exitBadArguments marks a step that cannot be asked for here, exitExpectationFailed
            // an awaited state that did not come in time, and exitFailed the other problems.
            const auto fail = [&] (int code, const juce::String& text)
            { return Failure { code, "Line " + juce::String (step.line) + ": " + text }; };
            const auto& n = step.numbers;

            // Other programs' windows (tests running beside this one on the same display) must not
            // take the input or show up in a snapshot.
            const auto onScreen = { UiStep::Kind::click, UiStep::Kind::doubleClick, UiStep::Kind::drag, UiStep::Kind::wheel,
                                    UiStep::Kind::key, UiStep::Kind::type, UiStep::Kind::drop, UiStep::Kind::snapshot, UiStep::Kind::settle, UiStep::Kind::awaitPicture,
                                    UiStep::Kind::awaitColour, UiStep::Kind::expectChange };
            if (std::find (onScreen.begin(), onScreen.end(), step.kind) != onScreen.end() && ! bringToTop())
                return fail (exitFailed, "another window kept covering the editor for 5 s.");

            // Only the start of a drag is checked, so its end may lie outside. The right and
            // bottom edges are excluded: in an 800x600 editor, 799 599 is the last point accepted.
            const auto pointKinds = { UiStep::Kind::click, UiStep::Kind::doubleClick, UiStep::Kind::drag, UiStep::Kind::wheel, UiStep::Kind::drop };
            if (std::find (pointKinds.begin(), pointKinds.end(), step.kind) != pointKinds.end() && ! editor->getLocalBounds().contains (n[0], n[1]))
                return fail (exitBadArguments, "the point " + juce::String (n[0]) + " " + juce::String (n[1]) + " lies outside the editor (" + juce::String (editor->getWidth()) + "x" + juce::String (editor->getHeight()) + ").");

            switch (step.kind)
            {
                case UiStep::Kind::wait:
                    pump (n[0]);
                    return {};
                case UiStep::Kind::click:
                    moveTo (n[0], n[1]);
                    press (1, true);
                    press (1, false);
                    return {};
                case UiStep::Kind::doubleClick:
                    moveTo (n[0], n[1]);
                    // Only the short settle pauses in press() separate the two clicks; a longer
                    // wait here could make them count as two single clicks.
                    for (int i = 0; i < 2; ++i)
                    {
                        press (1, true);
                        press (1, false);
                    }
                    return {};
                case UiStep::Kind::drag:
                    moveTo (n[0], n[1]);
                    press (1, true);
                    // Moves in n[4] equal steps from the start to the end. From 10 20 to 110 60 in
                    // 4 steps the pointer visits 35 30, 60 40, 85 50 and 110 60. Multiplying
                    // before dividing makes the last step land exactly on the end. With 0 steps
                    // the button goes down and up at the start.
                    for (int i = 1; i <= n[4]; ++i)
                        moveTo (n[0] + (n[2] - n[0]) * i / n[4], n[1] + (n[3] - n[1]) * i / n[4]);
                    press (1, false);
                    return {};
                case UiStep::Kind::wheel:
                    moveTo (n[0], n[1]);
                    // The sign of n[2] gives the direction and its size the number of notches: -3
                    // is three clicks of button 5, and 0 only moves the pointer.
                    for (int i = 0; i < std::abs (n[2]); ++i)
                    {
                        // X reports the wheel as buttons 4 (up) and 5 (down).
                        press (n[2] > 0 ? 4u : 5u, true);
                        press (n[2] > 0 ? 4u : 5u, false);
                    }
                    return {};
                case UiStep::Kind::key:
                    if (auto problem = key (step.text))
                        return fail (exitBadArguments, *problem);
                    return {};
                case UiStep::Kind::type:
                    // Characters are sent one by one, so one that the keyboard lacks fails the
                    // step after those before it have been typed.
                    for (auto c : step.text)
                        if (auto problem = typeCharacter ((juce::juce_wchar) c))
                            return fail (exitBadArguments, *problem);
                    return {};
                case UiStep::Kind::drop:
                {
                    // getChildFile() keeps an absolute path as it is and resolves a relative one
                    // against the working directory.
                    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (step.text);
                    if (! file.exists())
                        return fail (exitFailed, "no such file to drop: " + file.getFullPathName() + ".");
                    if (auto problem = drop (file, n[0], n[1]))
                        return fail (exitFailed, *problem);
                    return {};
                }
                case UiStep::Kind::resize:
                    editor->setSize (n[0], n[1]);
                    pump (20);
                    out << "Resized the editor to " << editor->getWidth() << "x" << editor->getHeight() << " (asked " << n[0] << "x" << n[1] << ")\n";
                    return {};
                case UiStep::Kind::hostResize:
                {
                    // As a host that sizes the plug-in's window without asking it to constrain
                    // the size first: the plug-in's own window gets exactly W x H, and the
                    // editor answers with the size it keeps, which the host window then takes.
                    const auto plugin = windowUnder (editor->getWidth() / 2, editor->getHeight() / 2);
                    // The search ends at the host window when nothing is embedded at the editor's
                    // middle; resizing that would size our own window instead of the plug-in's.
                    if (plugin == 0 || plugin == hostWindow())
                        return fail (exitFailed, "no plug-in window inside the editor to resize.");
                    // This goes to the X server past JUCE's component tree, so the editor's bounds
                    // are still the old ones at this point.
                    XResizeWindow (display, plugin, (unsigned int) n[0], (unsigned int) n[1]);
                    XSync (display, False);
                    // The plug-in may answer from its message loop: wait until the size holds.
                    auto last = juce::Point<int> (-1, -1);
                    // The first reading always differs from the start value of -1, so five
                    // unchanged readings take at least six pauses, about 300 ms. After about 3 s
                    // the loop gives up, and the size reached by then is reported without failing
                    // the step.
                    for (int unchanged = 0, waited = 0; unchanged < 5 && waited < 3000; waited += 50)
                    {
                        pump (50);
                        const juce::Point<int> now (editor->getWidth(), editor->getHeight());
                        unchanged = now == last ? unchanged + 1 : 0;
                        last = now;
                    }
                    out << "Resized the editor to " << editor->getWidth() << "x" << editor->getHeight() << " (host gave " << n[0] << "x" << n[1] << ")\n";
                    return {};
                }
                case UiStep::Kind::awaitPicture:
                {
                    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (step.text);
                    // Read before the clock starts, so a missing or damaged picture fails at once
                    // instead of after the whole wait.
                    const auto wanted = readPicture (file);
                    if (! wanted.isValid())
                        return fail (exitFailed, "cannot read the picture " + file.getFullPathName() + ".");
                    // Polled rather than timed: a slow machine only takes longer to get there.
                    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) n[1];
                    for (;;)
                    {
                        // n[0] is the largest mean difference that passes, on the 0..255 scale of
                        // pictureDifference(). A failed capture counts as 255, so it normally just
                        // leads to another round until n[1] ms are over.
                        const auto difference = pictureDifference (captureGridRows(), editor->getHeight(), wanted);
                        if (difference <= (double) n[0])
                            return {};
                        if (juce::Time::getMillisecondCounter() > end)
                            return fail (exitExpectationFailed, "the editor still differs from " + file.getFileName() + " by "
                                                                    + juce::String (difference, 1) + " after " + juce::String (n[1]) + " ms.");
                        pump (100);
                    }
                }
                case UiStep::Kind::awaitColour:
                {
                    // The text is a hexadecimal colour without alpha. The top byte is filled in to
                    // make it opaque: "ff8000" becomes 0xffff8000.
                    const auto wanted = juce::Colour ((juce::uint32) (0xff000000u | (juce::uint32) step.text.getHexValue32()));
                    // n[0] to n[3] give the area in editor pixels, n[4] the tolerance for each
                    // colour channel, n[5] the number of pixels needed and n[6] the time limit in
                    // ms.
                    const juce::Rectangle<int> area (n[0], n[1], n[2], n[3]);
                    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) n[6];
                    for (;;)
                    {
                        const auto count = pixelsOfColour (capture(), area, wanted, n[4]);
                        if (count >= n[5])
                            return {};
                        if (juce::Time::getMillisecondCounter() > end)
                            return fail (exitExpectationFailed, juce::String (count) + " pixels of the area are #" + step.text + ", not "
                                                                    + juce::String (n[5]) + ", after " + juce::String (n[6]) + " ms.");
                        pump (100);
                    }
                }
                // Only waits: the picture is dropped, and running into the time limit of n[0] ms
                // is no failure.
                case UiStep::Kind::settle:
                    // Three frames: an animation can repeat a frame once by chance, hardly twice.
                    stillPicture (n[0], 3);
                    return {};
                case UiStep::Kind::reopen:
                    if (auto problem = reopen())
                        return fail (session == nullptr ? exitBadArguments : exitFailed, *problem);
                    return {};
                case UiStep::Kind::openSecond:
                    // openSecond() sets `second` only on success, so a problem while it is set
                    // means that one was open already, which is a mistake in the script.
                    if (auto problem = openSecond())
                        return fail (session == nullptr || second != nullptr ? exitBadArguments : exitFailed, *problem);
                    return {};
                case UiStep::Kind::closeSecond:
                    if (auto problem = closeSecond())
                        return fail (exitBadArguments, *problem);
                    return {};
                case UiStep::Kind::expectChange:
                    if (auto problem = expectChange (n[0]))
                        return fail (exitExpectationFailed, *problem);
                    return {};
                case UiStep::Kind::setParam:
                {
                    juce::String problem;
                    if (session == nullptr)
                        return fail (exitBadArguments, "there is no plug-in to set parameters of.");
                    if (! session->setParameter (step.text, step.value, step.normalised, problem))
                        return fail (exitBadArguments, problem);
                    // The new value travels with the next audio block, so audio and message loop
                    // get a moment before the next step.
                    pump (10);
                    return {};
                }
                case UiStep::Kind::expectParam:
                    return expectParam (step, fail);
                case UiStep::Kind::snapshot:
                    if (auto problem = snapshot (step.text))
                        return fail (exitFailed, *problem);
                    return {};
            }

            return {};
        }

    private:
        //==============================================================================
        void pump (int ms)
        {
            // Runs the message loop for about ms milliseconds. The dispatch below blocks until a
            // message comes, and the Alarm sends one when the time is up. The loop tests its end
            // last, so even pump (0) dispatches once, and a quit request ends it early.
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, ms);

            const Alarm alarm (ms);
            do
            {
                // JUCE's loop does not wait on our own X connection, so it is emptied by hand
                // before each sleep and once more at the end.
                serveOwnEvents();
                juce::dispatchNextMessageOnSystemQueue (false);
            } while (juce::Time::getMillisecondCounter() < end && ! juce::MessageManager::getInstance()->hasStopMessageBeenSent());

            serveOwnEvents();
        }

        // Tests the condition before the clock, so one that already holds costs no wait and one
        // that comes true during the last pause still counts. The time spent inside the condition
        // is not cut short, so a slow one can make the wait longer than timeoutMs.
        template <typename Condition>
        bool pumpUntil (Condition&& condition, int timeoutMs)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

            while (! condition())
            {
                if (juce::Time::getMillisecondCounter() > end)
                    return false;
                pump (5);
            }

            return true;
        }

        /** Lets the server take our requests, then the plug-in see what they caused. */
        void settle()
        {
            // False keeps the events already queued on our connection. A finished drop or a
            // request for the file list may be among them, and serveOwnEvents() must see it.
            XSync (display, False);
            pump (5);
        }

        ::Window hostWindow() const
        {
            return nativeWindow (*window);
        }

        static ::Window nativeWindow (const juce::Component& topLevel)
        {
            // The component must be on the desktop, since without a peer there is no handle. JUCE
            // passes the X window ID as a pointer, hence the two casts.
            return (::Window) (juce::pointer_sized_uint) topLevel.getPeer()->getNativeHandle();
        }

        juce::Point<int> toScreen (int x, int y) const
        {
            return toScreen (*window, *editor, x, y);
        }

        /** A point of `content`, shown in the host window `hostWin`, on the screen. */
        juce::Point<int> toScreen (const juce::Component& hostWin, const juce::Component& content, int x, int y) const
        {
            // JUCE knows where the content lies inside the host window; X knows where that window
            // really is on the screen, including any shift from a window manager's frame.
            const auto inWindow = content.getBoundsInParent().getPosition() + juce::Point<int> (x, y);
            int rootX = 0, rootY = 0;
            ::Window child = 0;
            XTranslateCoordinates (display, nativeWindow (hostWin), DefaultRootWindow (display), inWindow.x, inWindow.y, &rootX, &rootY, &child);
            return { rootX, rootY };
        }

        ::Window deepestWindowAt (juce::Point<int> screen) const
        {
            return windowAt (screen, false);
        }

        /** The deepest window at an editor point. */
        ::Window windowUnder (int x, int y, bool wantDndAware = false) const
        {
            return windowAt (toScreen (x, y), wantDndAware);
        }

        /** The deepest window at a screen point, or with wantDndAware the deepest that takes drops. */
        ::Window windowAt (juce::Point<int> screen, bool wantDndAware) const
        {
            // Walks down from the root. For each window, XTranslateCoordinates() names the mapped
            // child that contains the point, or 0 when there is none, which ends the walk.
            auto current = DefaultRootWindow (display);
            ::Window found = 0;

            for (;;)
            {
                int localX = 0, localY = 0;
                ::Window child = 0;
                if (! XTranslateCoordinates (display, DefaultRootWindow (display), current, screen.x, screen.y, &localX, &localY, &child) || child == 0)
                    break;
                current = child;
                // Later matches replace earlier ones, so the innermost window that takes drops
                // wins even when others lie inside it. If none does, the result is 0; without
                // wantDndAware it is at least the root window.
                if (! wantDndAware || isDndAware (current))
                    found = current;
            }

            return wantDndAware ? found : current;
        }

        /** The XDND version a window takes drops in, or 0 when it takes none. */
        long dndVersion (::Window w) const
        {
            // The property holds one 32-bit item, which Xlib delivers as a long even where a long
            // has 64 bits, hence the cast below. A window without the property gives a count of 0
            // and so version 0.
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, left = 0;
            unsigned char* data = nullptr;
            long version = 0;
            if (XGetWindowProperty (display, w, atom ("XdndAware"), 0, 1, False, AnyPropertyType, &type, &format, &count, &left, &data) == Success && count > 0 && format == 32 && data != nullptr)
                version = *reinterpret_cast<long*> (data);
            // The buffer is Xlib's allocation and can exist even when its content was not usable,
            // so it is freed apart from the test above.
            if (data != nullptr)
                XFree (data);
            return version;
        }

        bool isDndAware (::Window w) const { return dndVersion (w) > 0; }

        // False creates the atom when no client has used the name yet, so a message can be sent
        // whoever comes first.
        Atom atom (const char* name) const { return XInternAtom (display, name, False); }

        /** Our top-level window as the root window sees it (a window manager's frame, if any). */
        ::Window topLevel() const
        {
            // Climbs until the parent is the root. Under a window manager that reparents windows
            // this ends at the frame, otherwise at the host window itself. covered() needs this
            // one, because the root's list of children holds no windows further down.
            auto current = hostWindow();

            for (;;)
            {
                ::Window root = 0, parent = 0;
                ::Window* children = nullptr;
                unsigned int count = 0;
                if (! XQueryTree (display, current, &root, &parent, &children, &count))
                    return current;
                // Xlib allocates the list of children on each call; only the parent is used here.
                if (children != nullptr)
                    XFree (children);
                if (parent == root || parent == 0)
                    return current;
                current = parent;
            }
        }

        /** True when a shown window stacked above ours overlaps the editor. */
        bool covered() const
        {
            const auto ours = topLevel();
            const auto origin = toScreen (0, 0);
            const juce::Rectangle<int> editorArea (origin.x, origin.y, editor->getWidth(), editor->getHeight());

            ::Window root = 0, parent = 0;
            ::Window* children = nullptr;
            unsigned int count = 0;
            if (! XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) || children == nullptr)
                return false;

            auto above = false, overlapped = false;
            // X lists children from bottom to top, so those after ours are stacked above it. If
            // ours is not in the list, nothing counts as above and the result is false.
            for (unsigned int i = 0; i < count && ! overlapped; ++i)
            {
                if (children[i] == ours)
                {
                    above = true;
                    continue;
                }

                XWindowAttributes attributes {};
                // Unmapped windows hide nothing. A window's width leaves out its border, which X
                // draws outside on both sides: 100 pixels with a border of 2 cover 104.
                if (above && XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                    overlapped = editorArea.intersects (juce::Rectangle<int> { attributes.x, attributes.y, attributes.width + 2 * attributes.border_width, attributes.height + 2 * attributes.border_width });
            }

            XFree (children);
            return overlapped;
        }

        // Raises the window anew in each round, since another program may raise its own in between
        // or a window manager may take a while to act. The sync makes sure the server has the
        // request before covered() reads the order.
        bool bringToTop()
        {
            return pumpUntil ([this]
                              {
                                  XRaiseWindow (display, topLevel());
                                  XSync (display, False);
                                  return ! covered(); },
                              5000);
        }

        void moveTo (int x, int y)
        {
            const auto screen = toScreen (x, y);
            // -1 stands for the screen the pointer is on. The last argument of the XTEST calls is
            // a delay in milliseconds; CurrentTime is 0, so the event is sent without one.
            XTestFakeMotionEvent (display, -1, screen.x, screen.y, CurrentTime);
            settle();
        }

        // Acts where the pointer is, so moveTo() has to come first. Settling after each event
        // gives the editor a chance to handle a press before its release follows.
        void press (unsigned int button, bool down)
        {
            XTestFakeButtonEvent (display, button, down ? True : False, CurrentTime);
            settle();
        }

        //==============================================================================
        std::optional<juce::String> keyCode (const juce::String& name, KeyCode& code, bool& shifted) const
        {
            // X's key names are tried first. A single character without such a name is turned into
            // its key symbol: below 0x100 the code itself, above that 0x1000000 plus the code, so
            // the euro sign U+20AC becomes 0x10020AC.
            auto sym = XStringToKeysym (xKeyName (name).toRawUTF8());
            if (sym == NoSymbol && name.length() == 1)
                sym = (KeySym) (name[0] < 0x100 ? name[0] : 0x1000000 + name[0]);
            if (sym == NoSymbol)
                return "unknown key \"" + name + "\".";

            // X returns 0 when no key of the current layout produces the symbol.
            code = XKeysymToKeycode (display, sym);
            if (code == 0)
                return "the key \"" + name + "\" is not on the X keyboard map.";

            // Level 0 is the key alone, level 1 the key with shift. On a US layout "!" is level 1
            // of the key "1", so it needs shift, while "1" itself does not.
            shifted = XkbKeycodeToKeysym (display, code, 0, 0) != sym && XkbKeycodeToKeysym (display, code, 0, 1) == sym;
            return {};
        }

        // Only queues the event; key() settles once after the whole chord.
        void sendKey (KeyCode code, bool down) { XTestFakeKeyEvent (display, code, down ? True : False, CurrentTime); }

        // Presses a chord such as "ctrl+shift+s" in the order written and releases it in reverse.
        // All parts are looked up before the first event is sent, so a problem is returned with no
        // key touched.
        std::optional<juce::String> key (const juce::String& combination)
        {
            auto parts = juce::StringArray::fromTokens (combination, "+", {});
            // A plus is both separator and key. "ctrl++" splits into "ctrl" and two empty parts;
            // the last one becomes "+" and the other is removed, which leaves ctrl and +. A "+" on
            // its own splits into nothing and is reported as no key.
            if (combination.endsWith ("+") && combination.length() > 1)
                parts.set (parts.size() - 1, "+");
            parts.removeEmptyStrings();

            if (parts.isEmpty())
                return "no key in \"" + combination + "\".";

            std::vector<KeyCode> codes;
            bool needsShift = false;

            for (int i = 0; i < parts.size(); ++i)
            {
                const auto isLast = i == parts.size() - 1;
                // All parts but the last must be modifiers; the last may be anything that
                // keyCode() finds.
                if (! isLast && ! juce::StringArray { "ctrl", "control", "shift", "alt" }.contains (parts[i], true))
                    return "unknown modifier \"" + parts[i] + "\" in \"" + combination + "\" (ctrl, shift, alt).";

                KeyCode code = 0;
                bool shifted = false;
                if (auto problem = keyCode (parts[i], code, shifted))
                    return problem;
                codes.push_back (code);
                needsShift = isLast && shifted;
            }

            // Shift goes in front so that it is already held when the character's key goes down:
            // on a US layout "ctrl+!" is sent as shift, ctrl, 1.
            if (needsShift)
                codes.insert (codes.begin(), XKeysymToKeycode (display, XK_Shift_L));

            // The whole chord goes to the server at once and only then is the UI let run: a key
            // held down while the message loop runs on a busy machine outlasts the server's
            // auto-repeat delay and types itself again.
            for (auto code : codes)
                sendKey (code, true);
            for (auto it = codes.rbegin(); it != codes.rend(); ++it)
                sendKey (*it, false);
            settle();

            return {};
        }

        std::optional<juce::String> typeCharacter (juce::juce_wchar c)
        {
            // key() splits at plus signs and drops blank parts, so these four characters have to
            // be passed by name.
            if (c == '\n')
                return key ("return");
            if (c == '\t')
                return key ("tab");
            if (c == '+')
                return key ("plus");
            if (c == ' ')
                return key ("space");
            return key (juce::String::charToString (c));
        }

        //==============================================================================
        /** Plays the source side of an XDND drag: enter, two positions (the target reads the
            file list after the first), drop, then waits for the target's finish. */
        std::optional<juce::String> drop (const juce::File& file, int x, int y)
        {
            // The drag consists of messages only and leaves the real pointer where it is, so the
            // window that gets them has to be looked up here.
            const auto target = windowUnder (x, y, true);
            if (target == 0)
                return juce::String ("no window at that point takes drops.");

            // A selection needs a window as its owner. This one is never mapped, so nothing of it
            // shows. It is kept for later drops and destroyed with the driver.
            if (dropSource == 0)
                dropSource = XCreateSimpleWindow (display, DefaultRootWindow (display), -10, -10, 1, 1, 0, 0, 0);

            // Lines of a URI list end in CR LF. The text is a member because the target asks for
            // it later, while pump() is running.
            dropData = juce::URL (file).toString (false) + "\r\n";
            // Taken before the first message, because the target may ask for the list as soon as
            // it knows of the drag.
            XSetSelectionOwner (display, atom ("XdndSelection"), dropSource, CurrentTime);
            // Cleared before anything is sent, so that the end of an earlier drop is not taken for
            // the end of this one.
            finished = false;

            // The first slot names our source window, to which the target sends its answers; the
            // meaning of the other four depends on the message type. Settling after each message
            // gives the target time to handle it and serves its requests before the next one goes
            // out.
            const auto send = [&] (const char* type, long l1, long l2, long l3, long l4)
            {
                XEvent event{};
                event.xclient.type = ClientMessage;
                event.xclient.display = display;
                event.xclient.window = target;
                event.xclient.message_type = atom (type);
                event.xclient.format = 32;
                event.xclient.data.l[0] = (long) dropSource;
                event.xclient.data.l[1] = l1;
                event.xclient.data.l[2] = l2;
                event.xclient.data.l[3] = l3;
                event.xclient.data.l[4] = l4;
                XSendEvent (display, target, False, NoEventMask, &event);
                settle();
            };

            // XDND packs the screen point into one number with x in the upper 16 bits: 300 200
            // becomes 300 * 65536 + 200 = 19661000.
            const auto position = [&] (int px, int py)
            {
                const auto screen = toScreen (px, py);
                send ("XdndPosition", 0, ((long) screen.x << 16) | (long) screen.y, CurrentTime, (long) atom ("XdndActionCopy"));
                pump (20);
            };

            // Both sides speak the lower of their versions; ours is 5.
            send ("XdndEnter", juce::jlimit (3L, 5L, dndVersion (target)) << 24, (long) atom ("text/uri-list"), 0, 0);
            position (x, y);
            // One pixel aside, so that the target sees a move; at the left edge it goes to the
            // right, to stay inside the editor. The position after it returns to the requested
            // point before the drop.
            position (x == 0 ? x + 1 : x - 1, y);
            position (x, y);
            send ("XdndDrop", 0, CurrentTime, 0, 0);

            // The flag is set by serveOwnEvents(), which runs inside the pumps of this wait.
            if (! pumpUntil ([this]
                            { return finished; },
                            5000))
                return juce::String ("the editor did not finish the drop within 5 s.");

            out << "Dropped " << file.getFullPathName() << " at " << x << " " << y << "\n";
            return {};
        }

        /** Answers the drop target on our own connection: it asks for the file list and says
            when it is done. */
        void serveOwnEvents()
        {
            if (display == nullptr)
                return;

            // XPending() does not block, whereas XNextEvent() would on an empty queue.
            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);

                if (event.type == ClientMessage && event.xclient.message_type == atom ("XdndFinished"))
                    finished = true;

                if (event.type == SelectionRequest)
                {
                    const auto& request = event.xselectionrequest;
                    XEvent reply{};
                    reply.xselection.type = SelectionNotify;
                    reply.xselection.display = display;
                    reply.xselection.requestor = request.requestor;
                    reply.xselection.selection = request.selection;
                    reply.xselection.target = request.target;
                    reply.xselection.time = request.time;
                    // No property in the reply means that the request is refused. It is filled in
                    // below only when the file list has been handed over.
                    reply.xselection.property = 0;

                    if (request.target == atom ("text/uri-list") && request.property != 0)
                    {
                        // The list is written as plain bytes, without a terminating zero, into the
                        // property that the asker named on its own window.
                        XChangeProperty (display, request.requestor, request.property, request.target, 8, PropModeReplace, (const unsigned char*) dropData.toRawUTF8(), (int) dropData.getNumBytesAsUTF8());
                        reply.xselection.property = request.property;
                    }

                    XSendEvent (display, request.requestor, False, NoEventMask, &reply);
                    // Sent out at once, because the asker waits for this notice before it reads
                    // the property.
                    XFlush (display);
                }
            }
        }

        //==============================================================================
        template <typename Fail>
        std::optional<Failure> expectParam (const UiStep& step, Fail&& fail)
        {
            // Compares in the units the step is written in: 0..1 when normalised, otherwise the
            // parameter's own units, where a switch or choice counts by its item index. Without a
            // session no parameter is found, and the step fails here.
            auto* parameter = session != nullptr ? session->findParameter (step.text) : nullptr;
            if (parameter == nullptr)
                return fail (exitBadArguments, "the plug-in has no parameter \"" + step.text + "\".");

            double expected = 0.0;
            if (step.normalised)
            {
                expected = step.value.getDoubleValue();
            }
            else
            {
                juce::String problem;
                // Also called for a continuous parameter, to reject text that is no value of it,
                // although the number compared is the one typed. For a choice, the item's name
                // becomes a normalised value here and plainValue() turns that into its index.
                const auto normalised = HostSession::normalisedFromText (*parameter, step.value, problem);
                if (! normalised)
                    return fail (exitBadArguments, problem);
                expected = HostSession::isContinuous (*parameter) ? step.value.getDoubleValue() : HostSession::plainValue (*parameter, *normalised);
            }

            // A negative tolerance means that the step gave none. The default is then 0.001,
            // growing with values above 1 in the parameter's own units: -51.5 may be off by
            // 0.0515, 0.171 by 0.001.
            const auto tolerance = step.tolerance >= 0.0 ? step.tolerance : (step.normalised ? 1.0e-3 : 1.0e-3 * juce::jmax (1.0, std::abs (expected)));
            // Reads the parameter afresh on each call, since its value can change while
            // pumpUntil() runs the loop.
            const auto current = [&]
            { return step.normalised ? (double) parameter->getValue() : HostSession::plainValue (*parameter, parameter->getValue()); };

            if (pumpUntil ([&]
                           { return std::abs (current() - expected) <= tolerance; },
                           options.expectTimeoutMs))
            {
                out << "Expected " << step.text << " = " << step.value << (step.normalised ? " (normalised)" : "") << ": ok\n";
                return {};
            }

            return fail (exitExpectationFailed, step.text + " is " + formatNumber (current()) + (step.normalised ? " normalised" : "") + ", not " + step.value + " (within " + formatNumber (tolerance) + "), after " + juce::String (options.expectTimeoutMs) + " ms.");
        }

        //==============================================================================
        juce::Image capture()
        {
            // Reads the screen rather than asking JUCE to draw, so the plug-in's embedded window
            // is included. The new image is not cleared, as readRows() fills it; if that fails, or
            // the editor has no area, the result is invalid.
            XSync (display, False);
            const auto width = editor->getWidth(), height = editor->getHeight();
            juce::Image image (juce::Image::RGB, juce::jmax (1, width), juce::jmax (1, height), false);
            return readRows (0, height, image, 0) ? image : juce::Image();
        }

        /** Only the editor's rows that pictureDifference compares, in their order: a large
            editor read whole several times a second would keep its own thread from its work. */
        juce::Image captureGridRows()
        {
            XSync (display, False);
            // Row i of the result holds the editor's row rows[i], the layout that
            // pictureDifference() indexes. One row that cannot be read makes the whole result
            // invalid.
            const auto rows = gridRows (editor->getHeight());
            juce::Image image (juce::Image::RGB, juce::jmax (1, editor->getWidth()), (int) rows.size(), false);
            for (size_t i = 0; i < rows.size(); ++i)
                if (! readRows (rows[i], 1, image, (int) i))
                    return {};
            return image;
        }

        /** Reads `count` rows of the editor from `firstRow` into the image's rows from `into`. */
        bool readRows (int firstRow, int count, juce::Image& image, int into)
        {
            // The pixels are read from the host window, so the editor's place in it is added. The
            // image must be as wide as the editor and have at least into + count rows, which both
            // callers see to.
            const auto origin = editor->getBoundsInParent().getPosition();
            const auto width = editor->getWidth();
            if (width <= 0 || count <= 0)
                return false;
            // X allows this read only when the area lies wholly on the screen. Windows on top of
            // it do not prevent it but spoil the pixels, hence the checks with covered().
            auto* ximage = XGetImage (display, hostWindow(), origin.x, origin.y + firstRow, (unsigned) width, (unsigned) count, AllPlanes, ZPixmap);

            if (ximage == nullptr)
                return false;

            {
                juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
                // The usual 24-bit TrueColor layout is copied row by row rather than pixel by
                // pixel through the library.
                if (ximage->bits_per_pixel == 32 && ximage->byte_order == LSBFirst && ximage->red_mask == 0xff0000 && ximage->green_mask == 0xff00 && ximage->blue_mask == 0xff && bits.pixelFormat == juce::Image::RGB)
                {
                    for (int y = 0; y < count; ++y)
                    {
                        // Rows may be padded, so the step is bytes_per_line and not width * 4.
                        // Each pixel is stored as blue, green, red and one unused byte.
                        const auto* from = reinterpret_cast<const juce::uint8*> (ximage->data) + (size_t) y * (size_t) ximage->bytes_per_line;
                        for (int x = 0; x < width; ++x, from += 4)
                            reinterpret_cast<juce::PixelRGB*> (bits.getPixelPointer (x, into + y))->setARGB (255, from[2], from[1], from[0]);
                    }
                }
                else
                {
                    // Cuts one channel out of a pixel by its mask and stretches it to 0..255. With
                    // the mask 0xf800 the shift is 11 and the top value 31, so a stored 16 becomes
                    // 16 * 255 / 31, rounded to 132.
                    const auto channel = [] (unsigned long pixel, unsigned long mask)
                    {
                        if (mask == 0)
                            return (juce::uint8) 0;
                        int shift = 0;
                        while (((mask >> shift) & 1) == 0)
                            ++shift;
                        const auto top = (double) (mask >> shift);
                        return (juce::uint8) juce::roundToInt ((double) ((pixel & mask) >> shift) * 255.0 / top);
                    };

                    for (int y = 0; y < count; ++y)
                        for (int x = 0; x < width; ++x)
                        {
                            const auto pixel = XGetPixel (ximage, x, y);
                            bits.setPixelColour (x, into + y, juce::Colour (channel (pixel, ximage->red_mask), channel (pixel, ximage->green_mask), channel (pixel, ximage->blue_mask)));
                        }
                }
            }

            // Frees the pixel data along with the structure.
            XDestroyImage (ximage);
            return true;
        }

        static bool samePixels (const juce::Image& a, const juce::Image& b)
        {
            // An invalid picture equals nothing, not even another invalid one, so failed captures
            // in a row do not pass for a still picture.
            if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
                return false;

            const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
            // Compared line by line over the pixels only, because lines may end in padding.
            for (int y = 0; y < a.getHeight(); ++y)
                if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
                    return false;
            return true;
        }

        static bool isFlat (const juce::Image& image)
        {
            // A failed capture counts as flat, so stillPicture() goes on waiting.
            if (! image.isValid())
                return true;

            const auto first = image.getPixelAt (0, 0);
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    if (image.getPixelAt (x, y) != first)
                        return false;
            return true;
        }

        /** Waits for equal frames 50 ms apart (`frames` of them in a row), so a repaint in flight
            is not caught half done, and for anything but one flat colour, which is a window not
            yet painted; a picture that keeps moving or stays flat is returned as it is after
            about timeoutMs. */
        static int pixelsOfColour (const juce::Image& shown, juce::Rectangle<int> area, juce::Colour wanted, int tolerance)
        {
            // Counts the pixels of the area whose red, green and blue each lie within the
            // tolerance of the wanted colour. With ff8000 and a tolerance of 8, green may be 120
            // to 136 and blue 0 to 8.
            int count = 0;
            // Parts of the area outside the picture count as no pixels, and an invalid picture
            // gives 0.
            const auto inside = area.getIntersection (shown.getBounds());
            for (int y = inside.getY(); y < inside.getBottom(); ++y)
                for (int x = inside.getX(); x < inside.getRight(); ++x)
                {
                    const auto c = shown.getPixelAt (x, y);
                    count += std::abs ((int) c.getRed() - (int) wanted.getRed()) <= tolerance
                                     && std::abs ((int) c.getGreen() - (int) wanted.getGreen()) <= tolerance
                                     && std::abs ((int) c.getBlue() - (int) wanted.getBlue()) <= tolerance
                                 ? 1
                                 : 0;
                }
            return count;
        }

        // captureGridRows() and pictureDifference() must use the same number of rows, and the
        // latter rejects a strip of any other height.
        static constexpr int gridColumns = 48, gridRowCount = 27;

        /** The editor rows of the comparison grid, top to bottom. */
        static std::vector<int> gridRows (int height)
        {
            // Takes the middle of 27 equal bands: for a height of 540 each band has 20 rows, and
            // the result runs 10, 30, 50 and so on to 530.
            std::vector<int> rows;
            for (int row = 0; row < gridRowCount; ++row)
                rows.push_back ((int) ((row + 0.5) * height / (double) gridRowCount));
            return rows;
        }

        /** Mean brightness difference (0..255) between the editor's picture and a picture
            scaled to cover it, centred across and with the bottom edges together, over a
            48 x 27 grid of points; `shownRows` holds the editor's grid rows (captureGridRows). */
        static double pictureDifference (const juce::Image& shownRows, int shownHeight, const juce::Image& wanted)
        {
            // The largest possible difference, so that a picture that cannot be compared looks as
            // unlike as can be.
            if (! shownRows.isValid() || ! wanted.isValid() || shownRows.getHeight() != gridRowCount)
                return 255.0;
            const auto w = (double) shownRows.getWidth(), h = (double) shownHeight;
            // The larger ratio makes the picture cover the editor, and what sticks out is cut off.
            // For an editor of 800x600 and a picture of 1600x900 the ratios are 0.5 and 0.667; the
            // picture becomes about 1067x600, offsetX is about -133, and the editor's x of 400
            // falls on the picture's x of 800.
            const auto scale = juce::jmax (w / wanted.getWidth(), h / wanted.getHeight());
            const auto offsetX = (w - wanted.getWidth() * scale) * 0.5;
            const auto offsetY = h - wanted.getHeight() * scale;
            double sum = 0.0;
            for (int row = 0; row < gridRowCount; ++row)
                for (int column = 0; column < gridColumns; ++column)
                {
                    const auto x = (column + 0.5) * w / (double) gridColumns, y = (row + 0.5) * h / (double) gridRowCount;
                    // The strip already holds only grid rows, so it is indexed by row, while the
                    // wanted picture is looked up by position and clamped against rounding at its
                    // edges.
                    const auto a = shownRows.getPixelAt ((int) x, row).getPerceivedBrightness();
                    const auto b = wanted.getPixelAt (juce::jlimit (0, wanted.getWidth() - 1, (int) ((x - offsetX) / scale)),
                                                      juce::jlimit (0, wanted.getHeight() - 1, (int) ((y - offsetY) / scale)))
                                       .getPerceivedBrightness();
                    sum += std::abs (a - b);
                }
            // Brightness runs from 0 to 1, so the mean over the 1296 points is scaled to 0..255.
            return sum * 255.0 / (double) (gridColumns * gridRowCount);
        }

        // Captures every 50 ms until `frames` pictures in a row are equal, not of one flat colour
        // and not covered by another window. At the time limit it returns the latest picture
        // whatever its state, which can be an invalid one, so callers have to check it. With a
        // limit of 0 the first capture is returned.
        juce::Image stillPicture (int timeoutMs, int frames)
        {
            auto image = capture();
            auto equalRun = 1;
            // Timed, not counted: reading a large editor takes a while of its own.
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
            while (juce::Time::getMillisecondCounter() < end)
            {
                pump (50);
                auto next = capture();
                // The run counts pictures, not comparisons: three frames need two equal
                // comparisons, so at least about 100 ms. Any difference starts it again at 1.
                equalRun = samePixels (image, next) ? equalRun + 1 : 1;
                image = next;
                if (equalRun >= frames && ! isFlat (image) && ! covered())
                    break;
            }
            return image;
        }

        std::optional<juce::String> snapshot (const juce::String& name)
        {
            // Another program's window can come over the editor while it is read: raise the
            // editor and read it again, a few times, before calling the picture spoilt.
            juce::Image image;
            // run() has raised the window already, so the first attempt reads at once and only
            // later ones raise it again.
            for (int attempt = 0; attempt < 10; ++attempt)
            {
                if (attempt > 0 && ! bringToTop())
                    break;
                image = stillPicture (2000, 2);
                // Only a covered picture is worth another attempt; a read that failed ends the
                // loop and is reported below.
                if (! image.isValid() || ! covered())
                    break;
            }

            if (! image.isValid())
                return juce::String ("could not read the editor's pixels from the screen.");
            // The loop also ends when the attempts are used up or the window could not be raised,
            // so the state is tested once more before anything is written.
            if (covered())
                return juce::String ("another window covered the editor while it was read from the screen.");

            const auto file = options.snapshotDir.getChildFile (name + ".png");
            // An existing file is deleted first, because FileOutputStream appends to a file it
            // finds.
            if (! options.snapshotDir.createDirectory() || (file.exists() && ! file.deleteFile()))
                return "could not write " + file.getFullPathName() + ".";

            juce::FileOutputStream stream (file);
            juce::PNGImageFormat png;
            if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
                return "could not write " + file.getFullPathName() + ".";

            out << "Wrote " << file.getFullPathName() << " (" << image.getWidth() << "x" << image.getHeight() << ")\n";
            return {};
        }

        HostSession* session;
        // The plug-in's editor or the caller's content. Null only while reopen() exchanges the
        // editor or after it got none, which ends the script.
        juce::Component* editor;
        // A reference, so the options must outlive the driver; runSteps() gets them from its
        // caller for the whole run.
        const UiRunOptions& options;
        std::ostream& out;
        // Our own connection, used for input, screen reads and the drag source; JUCE has a
        // separate one for its windows.
        Display* display = nullptr;
        std::unique_ptr<juce::AudioProcessorEditor> ownedEditor;
        std::unique_ptr<EditorWindow> window;
        std::unique_ptr<AudioPump> audio;
        std::unique_ptr<Second> second;
        ::Window dropSource = 0;
        // The file list and the finish flag belong to the latest drop: drop() sets them up and
        // serveOwnEvents() uses them while the loop runs.
        juce::String dropData;
        bool finished = false;
    };

    // Shared by both entry points: exactly one of session and content is given and the other is
    // null. The first failure ends the script, and the steps after it are not run.
    int runSteps (HostSession* session, juce::Component* content, const std::vector<UiStep>& steps, const UiRunOptions& options, std::ostream& out, juce::String& message)
    {
        // Being a local, the driver closes its windows and its connection on each way out, after
        // the result has been worked out.
        Driver driver (session, content, options, out);
        auto failure = driver.open();

        for (size_t i = 0; i < steps.size() && ! failure; ++i)
            failure = driver.run (steps[i]);

        // On success the caller's message is left as it was.
        if (! failure)
            return exitOk;

        message = failure->message;
        return failure->code;
    }
} // namespace

// The session must outlive the call. It is prepared here with the rate and block size from the
// options, and stays prepared as far as this code goes.
int runUiScript (HostSession& session, const std::vector<UiStep>& steps, const UiRunOptions& options, std::ostream& out, juce::String& message)
{
    return runSteps (&session, nullptr, steps, options, out, message);
}

// Without a session no audio runs, and the steps that set or expect parameters, reopen the editor
// or open a second instance fail with exitBadArguments. The content stays the caller's and is
// taken out of the window at the end.
int runUiScriptOn (juce::Component& content, const std::vector<UiStep>& steps, const UiRunOptions& options, std::ostream& out, juce::String& message)
{
    return runSteps (nullptr, &content, steps, options, out, message);
}
} // namespace tovhost
