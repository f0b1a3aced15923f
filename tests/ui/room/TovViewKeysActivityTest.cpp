// The room's dropped files, focus loss, visual activity, cover fit and debug selection.

#include "ui/room/TovView.h"

#include "common/AppPaths.h"
#include "practice/Tuner.h"
#include "support/HostileFiles.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

namespace
{
// The name is only joined to the temp folder's path and no file is created, so the drop cases
// below rest on how a path is written, not on what is on disk.
juce::String absolute (const juce::String& name)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name).getFullPathName();
}

// Each case puts the same list to isInterestedInFileDrag and then to filesDropped, so the answer
// given during a drag cannot drift away from what the drop really loads.
TEST (TovViewDrops, OnlyTheFirstAudioFileOfADropIsLoaded)
{
    struct Case
    {
        const char* what;
        juce::StringArray files;
        juce::String loaded; // empty: nothing
    };
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName();
    // The order within a drop matters: of notes.txt, b.mp3 and c.flac only b.mp3 is loaded. A
    // relative "song.wav" is passed over despite its extension. In the last two cases a stray byte
    // b is expected as the three-byte form of 0xDC00 + b, so e9 becomes ed b3 a9 and 80 becomes ed
    // b2 80.
    const Case cases[] = {
        { "wav", { absolute ("a.wav") }, absolute ("a.wav") },
        { "text then mp3 then flac", { absolute ("notes.txt"), absolute ("b.mp3"), absolute ("c.flac") }, absolute ("b.mp3") },
        { "upper-case extension", { absolute ("LOUD.WAV") }, absolute ("LOUD.WAV") },
        { "folder then flac", { folder, absolute ("c.flac") }, absolute ("c.flac") },
        { "only text", { absolute ("a.txt"), absolute ("b.txt") }, {} },
        { "only a folder", { folder }, {} },
        { "relative audio path skipped", { "song.wav", absolute ("d.ogg") }, absolute ("d.ogg") },
        { "empty", {}, {} },
        // Names that are not UTF-8, as the drop hands them over: taken in the kept form.
        { "a Latin-1 name", { tov::test::asHandedOver (folder.toStdString() + "/Caf\xe9 del Mar.wav") }, AppPaths::keptPath (folder.toRawUTF8(), folder.getNumBytesAsUTF8()) + juce::String (juce::CharPointer_UTF8 ("/Caf\xed\xb3\xa9 del Mar.wav")) },
        { "a lone continuation byte", { tov::test::asHandedOver (folder.toStdString() + "/a\x80.flac") }, AppPaths::keptPath (folder.toRawUTF8(), folder.getNumBytesAsUTF8()) + juce::String (juce::CharPointer_UTF8 ("/a\xed\xb2\x80.flac")) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TovView view ({});
        std::vector<juce::File> loaded;
        // Every call is recorded, not just the last one, so a drop that loaded two files would
        // fail the size check below.
        view.onLoadSong = [&] (juce::File f)
        { loaded.push_back (f); };

        EXPECT_EQ (view.isInterestedInFileDrag (c.files), c.loaded.isNotEmpty());
        view.filesDropped (c.files, 10, 10);
        if (c.loaded.isEmpty())
        {
            EXPECT_TRUE (loaded.empty());
        }
        else
        {
            // An assertion rather than an expectation, because the next line reads loaded[0] and
            // must not run on an empty vector.
            ASSERT_EQ (loaded.size(), 1u);
            EXPECT_EQ (loaded[0].getFullPathName(), c.loaded);
        }
    }
}

// Having a close-up means having an entry in closeFiles: an empty juce::File under "tape" is
// enough for the deck to open.
TEST (TovViewDrops, ADroppedSongOpensTheDeckWhenItHasACloseUp)
{
    for (const bool hasDeck : { true, false })
    {
        SCOPED_TRACE (hasDeck ? "deck" : "no deck");
        TovView view ({});
        if (hasDeck)
            view.closeFiles["tape"] = juce::File();
        // The view starts on another unit, so "the deck opened" and "nothing changed" give
        // different results.
        view.unit = "metronome";
        view.filesDropped ({ absolute ("x.m4a") }, 0, 0); // no hook: still opens the deck
        EXPECT_EQ (view.unit, hasDeck ? "tape" : "metronome");

        // A drop without audio changes nothing.
        view.unit = "paper";
        view.filesDropped ({ absolute ("x.txt") }, 0, 0);
        EXPECT_EQ (view.unit, "paper");
    }
}

/** A room view shown in a desktop window, with a recording delay hook. */
struct ShownRoom
{
    // Declared before the view and therefore destroyed after it. The window does not own the view;
    // addAndMakeVisible only links the two.
    juce::Component window;
    TovView view{ {} };
    std::vector<bool> holds;
    Tuner tuner;

    ShownRoom()
    {
        window.setBounds (40, 40, 400, 300);
        // A component counts as showing only when its top-level parent has a desktop window, so
        // without this call the view would never be treated as shown.
        window.addToDesktop (0);
        window.setVisible (true);
        view.setBounds (0, 0, 400, 300);
        // The tuner and the hook are attached before the view joins the window, because being
        // shown already starts the tick and they should be in place by then.
        view.tuner = &tuner;
        view.onDelayHold = [this] (bool held)
        { holds.push_back (held); };
        window.addAndMakeVisible (view);
    }

    // Runs before the members are destroyed, so callbacks set off by closing the window still find
    // the view, the tuner and the recorded holds alive.
    ~ShownRoom() { window.removeFromDesktop(); }
};

// The pressed state is written straight into the view and focusLost is called by hand, so the test
// needs neither a real mouse nor real keyboard focus.
TEST (TovViewFocus, LosingTheFocusEndsAPressAndReleasesTheDelayOnce)
{
    ShownRoom room;
    room.view.mouseHeld = true;
    room.view.pressedFlash = 0.8f;
    room.view.tapeFlash = 0.6f;
    room.view.delayHeld = true;

    room.view.focusLost (juce::Component::focusChangedDirectly);
    EXPECT_FALSE (room.view.mouseHeld);
    EXPECT_EQ (room.view.pressedFlash, 0.0f);
    EXPECT_EQ (room.view.tapeFlash, 0.0f);
    EXPECT_FALSE (room.view.delayHeld);
    // Exactly one entry, false: the hook hears of the release once and never of a new hold.
    EXPECT_EQ (room.holds, std::vector<bool>{ false });

    // Nothing held: no second release.
    room.view.focusLost (juce::Component::focusChangedByMouseClick);
    EXPECT_EQ (room.holds.size(), 1u);
}

TEST (TovViewFocus, HidingTheViewReleasesTheDelayOnce)
{
    ShownRoom room;
    room.view.delayHeld = true;
    room.view.setVisible (false);
    EXPECT_FALSE (room.view.delayHeld);
    EXPECT_EQ (room.holds, std::vector<bool>{ false });

    // Showing and hiding again with nothing held must not report another release, so the count
    // stays at 1.
    room.view.setVisible (true);
    room.view.setVisible (false);
    EXPECT_EQ (room.holds.size(), 1u);

    // Showing the view again keeps a hold that was made meanwhile.
    room.view.delayHeld = true;
    // The view was hidden just above, so this is a real change of visibility and not a call that
    // JUCE would ignore.
    room.view.setVisible (true);
    EXPECT_TRUE (room.view.delayHeld);
    EXPECT_EQ (room.holds.size(), 1u);
    // Cleared by hand, which does not go through the hook, so the count stays at 1 for the last
    // part.
    room.view.delayHeld = false;

    // Hiding a parent does not make the view itself invisible: the hold stays.
    room.view.setVisible (true);
    room.view.delayHeld = true;
    room.window.setVisible (false);
    EXPECT_TRUE (room.view.delayHeld);
    EXPECT_EQ (room.holds.size(), 1u);
}

// Three inputs decide the outcome: whether the window is shown, whether the room is active, and
// whether the view was showing before. The timer needs the first two; the tuner may be left alone,
// switched off or set from the open close-up.
TEST (TovViewActivity, TheTickRunsOnlyWhileShownAndActive)
{
    struct Case
    {
        const char* what;
        bool shown, active;
        const char* unit;
        bool tunerBefore;
        bool running, tunerAfter;
    };
    // Hidden cases end with the tuner off. With the office in front of a view that was not showing
    // before, the tuner is set from the unit: on for the guitar, off for the room. While shown and
    // active it keeps the value it had.
    const Case cases[] = {
        { "shown and active", true, true, "", false, true, false },
        { "shown and active, tuner left alone", true, true, "guitar", true, true, true },
        { "hidden", false, true, "guitar", true, false, false },
        { "hidden and inactive", false, false, "guitar", true, false, false },
        { "office over the guitar", true, false, "guitar", false, false, true },
        { "office over the room", true, false, "", true, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ShownRoom room;
        room.view.unit = c.unit;
        room.view.closeFiles["guitar"] = juce::File();
        // The zoom is set to where it rests for the unit, 1 for an open close-up and 0 for the
        // room, since no ticks run here to move it.
        room.view.zoom = juce::String (c.unit) == "guitar" ? 1.0f : 0.0f;
        room.view.roomActive = c.active;
        // ShownRoom has already shown the view once. Resetting this makes the shown cases count as
        // a change from hidden to shown.
        room.view.wasShowing = false;
        room.tuner.active = c.tunerBefore;
        room.window.setVisible (c.shown);
        // In the shown cases the window is visible already and setVisible does nothing, so this
        // call is what applies the state set above.
        room.view.refreshVisualActivity();

        EXPECT_EQ (room.view.isTimerRunning(), c.running);
        EXPECT_EQ (room.view.wasShowing, c.shown);
        EXPECT_EQ (room.tuner.active.load(), c.tunerAfter);
    }
}

TEST (TovViewActivity, TheOfficeSetsTheTunerOnlyWhenTheViewWasHidden)
{
    ShownRoom room;
    room.view.closeFiles["guitar"] = juce::File();
    room.view.unit = "guitar";
    room.view.zoom = 1.0f;
    room.view.roomActive = true;
    room.view.refreshVisualActivity();
    ASSERT_TRUE (room.view.wasShowing);

    // Already showing before the office came: the tuner is not touched.
    room.tuner.active = false;
    room.view.roomActive = false;
    // With the guitar open, a view that had been hidden would get its tuner switched on here, as
    // in "office over the guitar" above. The tuner staying off shows that wasShowing makes the
    // difference.
    room.view.refreshVisualActivity();
    EXPECT_FALSE (room.view.isTimerRunning());
    EXPECT_FALSE (room.tuner.active.load());
}

TEST (TovViewActivity, ARunningTickIsNotRestartedAndFollowsTheWindow)
{
    ShownRoom room;
    ASSERT_TRUE (room.view.isTimerRunning());
    // 16 ms gives about 60 ticks a second.
    EXPECT_EQ (room.view.getTimerInterval(), 16);

    // Hiding through the watcher stops it and switches the tuner off; showing restarts it.
    room.tuner.active = true;
    room.window.setVisible (false);
    EXPECT_FALSE (room.view.isTimerRunning());
    EXPECT_FALSE (room.tuner.active.load());
    room.window.setVisible (true);
    EXPECT_TRUE (room.view.isTimerRunning());

    // A tick of a hidden view also lets the tuner go.
    room.tuner.active = true;
    room.view.setVisible (false);
    // Called directly, since no message loop runs here to deliver a tick.
    room.view.timerCallback();
    EXPECT_FALSE (room.tuner.active.load());
}

TEST (TovViewActivity, TheTickKeepsTheTunerWithTheGuitarCloseUp)
{
    ShownRoom room;
    room.view.closeFiles["guitar"] = juce::File();
    room.view.unit = "guitar";
    room.view.timerCallback(); // zoom follows the unit on this tick
    room.view.timerCallback(); // the tuner follows the zoom the last tick left
    EXPECT_TRUE (room.tuner.active.load());

    room.view.unit = "tape";
    room.view.timerCallback();
    // One tick has to be enough to let the tuner go; unlike switching it on, this does not wait
    // for a second one.
    EXPECT_FALSE (room.tuner.active.load());

    // While the office covers the room a tick does nothing.
    room.view.unit = "guitar";
    room.view.zoom = 1.0f;
    // The unit and the zoom are what would switch the tuner on, so only the inactive room can keep
    // it off.
    room.view.roomActive = false;
    room.view.timerCallback();
    EXPECT_FALSE (room.tuner.active.load());
}

// The scale is the larger of the two ratios, so the plate leaves no gap. For 3040x1680 at 1600x700
// they are 0.526 and 0.417; at 0.526 the plate is 884.2 high and dy is -184.2, so the top is
// cropped and the bottom edge kept. Extra width is instead split evenly between both sides.
TEST (TovViewActivity, ResizingCoversTheViewWithThePlate)
{
    struct Case
    {
        int plateW, plateH, w, h;
        float s, dx, dy;
    };
    const Case cases[] = {
        { 3040, 1680, 1600, 700, 1600.0f / 3040.0f, 0.0f, 700.0f - 1680.0f * 1600.0f / 3040.0f },
        { 3040, 1680, 1000, 700, 700.0f / 1680.0f, (1000.0f - 3040.0f * 700.0f / 1680.0f) / 2.0f, 0.0f },
        // The art's own plate: the identity at its size, 0.56 at the editor's default.
        { 1900, 1050, 1900, 1050, 1.0f, 0.0f, 0.0f },
        { 1900, 1050, 1064, 588, 0.56f, 0.0f, 0.0f },
        { 1900, 1050, 1520, 900, 900.0f / 1050.0f, (1520.0f - 1900.0f * 900.0f / 1050.0f) / 2.0f, 0.0f },
    };
    TovView view ({});
    view.setSize (10, 10);
    EXPECT_TRUE (view.cover.isIdentity()); // no plate: nothing changes
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.plateW) + "x" + juce::String (c.plateH) + " at " + juce::String (c.w) + "x" + juce::String (c.h));
        view.roomPlate = juce::Image (juce::Image::RGB, c.plateW, c.plateH, true, juce::SoftwareImageType());
        // The plate is swapped without telling the view, so the cover fit is only updated by the
        // resize. JUCE does not call resized() for an unchanged size, so neighbouring cases need
        // different sizes.
        view.setSize (c.w, c.h);
        EXPECT_NEAR (view.coverScale, c.s, 1.0e-5f);
        EXPECT_NEAR (view.cover.mat00, c.s, 1.0e-5f);
        EXPECT_NEAR (view.cover.mat02, c.dx, 0.05f);
        EXPECT_NEAR (view.cover.mat12, c.dy, 0.05f);
    }
    view.roomPlate = juce::Image (juce::Image::RGB, 3040, 1680, true, juce::SoftwareImageType());
    view.setSize (1000, 700);
    // Checks the offset against a plain number instead of the table's formula: 3040 * 700 / 1680
    // is 1266.7, and (1000 - 1266.7) / 2 is -133.3.
    EXPECT_NEAR (view.cover.mat02, -133.3f, 0.05f);
}

/** Keeps the view's delayed calls instead of running them after 500 ms. */
struct Delays
{
    std::vector<std::pair<int, std::function<void()>>> pending;

    void install (TovView& view)
    {
        // The hook keeps a pointer to this object, so a Delays must not be copied or moved once it
        // is installed.
        view.callAfterDelay = [this] (int ms, std::function<void()> call)
        { pending.emplace_back (ms, std::move (call)); };
    }

    /** Runs the delayed calls one at a time; how many ran. */
    int runAll()
    {
        int ran = 0;
        // Calls queued by a running call are run too, so a whole chain of retries is worked off in
        // one go.
        while (!pending.empty())
        {
            // The entry is taken out before it is called, because the call may queue the next
            // retry and so reallocate the vector.
            auto next = std::move (pending.front());
            pending.erase (pending.begin());
            EXPECT_EQ (next.first, 500);
            next.second();
            ++ran;
        }
        return ran;
    }
};

TEST (TovViewDebugSelect, AKnownUnitOpensAtOnce)
{
    TovView view ({});
    Delays delays;
    delays.install (view);
    view.closeFiles["clock"] = juce::File();
    view.debugSelect ("clock", 40);
    EXPECT_EQ (view.unit, "clock");
    EXPECT_EQ (view.zoom, 1.0f);
    // Nothing is queued although 40 tries were allowed: the first look-up succeeded.
    EXPECT_TRUE (delays.pending.empty());
}

// With 0 tries there is a single look-up and nothing is queued; with 40 each failed look-up queues
// the next until the tries run out.
TEST (TovViewDebugSelect, AnUnknownUnitIsLookedUpOnceMorePerTry)
{
    for (const int tries : { 0, 1, 40 })
    {
        SCOPED_TRACE (tries);
        TovView view ({});
        Delays delays;
        delays.install (view);
        view.debugSelect ("meter", tries);
        EXPECT_EQ (delays.runAll(), tries); // tries + 1 look-ups in all
        EXPECT_TRUE (view.unit.isEmpty());
        EXPECT_EQ (view.zoom, 0.0f);
    }
}

TEST (TovViewDebugSelect, AUnitThatAppearsLaterIsOpenedByARetry)
{
    TovView view ({});
    Delays delays;
    delays.install (view);
    view.debugSelect ("meter", 40);
    // A failed look-up queues one retry, not all 40 up front.
    ASSERT_EQ (delays.pending.size(), 1u);
    view.closeFiles["meter"] = juce::File();
    // Only one call runs although more tries were left, so finding the unit ends the chain.
    EXPECT_EQ (delays.runAll(), 1);
    EXPECT_EQ (view.unit, "meter");
}

TEST (TovViewDebugSelect, APendingRetryDiesWithTheView)
{
    // Declared outside the inner scope, so the queued call outlives the view it was made for.
    Delays delays;
    {
        TovView view ({});
        delays.install (view);
        view.debugSelect ("meter", 3);
    }
    EXPECT_EQ (delays.runAll(), 1); // runs, finds no view and asks for nothing more
}

TEST (TovViewDebugSelect, TheRealDelayRetriesOnTheMessageThread)
{
    // The delay hook is left as the view sets it, so a real timer is used. The loop below gives it
    // at most 300 rounds of 20 ms, 6 seconds, and stops as soon as the unit opens.
    TovView view ({});
    view.debugSelect ("meter", 1);
    // Added only after the first look-up has failed, so nothing but the retry can open it.
    view.closeFiles["meter"] = juce::File();
    // Bounded wait: the retry is due after 500 ms.
    for (int i = 0; i < 300 && view.unit.isEmpty(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (view.unit, "meter");
}
} // namespace
} // namespace TOV_UNITY_ID
