// The office's input: which view, hook or telephone key each click reaches in each view (on
// the generated art, placed from its layout table), hover, keys, the tick, and what the
// telephone keys hand to the system's opener (recorded by a script, so no browser starts).

#include "support/MessagePump.h"
#include "ui/art/ArtFolders.h"
#include "ui/office/OfficeViewTestSupport.h"
#include "tools/room_art/Layout.h"
#include "update/ProductSite.h"
#include "common/Sys.h"

#include <gtest/gtest.h>

#include <functional>

namespace TOV_UNITY_ID
{

namespace
{
using namespace OfficeTest;
using View = OfficeView::View;
using Kind = ZB::Postit::Kind;

// These spellings go into the dismiss log entries and into the test messages, so the expected logs
// below must match them letter for letter. Whatever is neither wide nor phone reads as the
// close-up.
const char* viewName (View v)
{
    return v == View::wide ? "wide" : v == View::phone ? "phone" : "noteCloseUp";
}

/** Points ZB::Sys's opener at a script that appends each address it is given to a file, and
    sets the site and support addresses, for one scope. */
struct RecordingOpener
{
    // Declared before the record file, whose initialiser uses it: members are built in declaration
    // order, so swapping the two would take a child of a folder not yet made.
    juce::File folder = tov::test::makeUniqueFolder ("tov-office-opener");
    juce::File record = folder.getChildFile ("opened.txt");

    RecordingOpener()
    {
        const auto script = folder.getChildFile ("opener");
        // Each run appends its first argument as one line, so the record keeps both the number and
        // the order of the runs. The last argument forces plain line feeds, because a carriage
        // return after the interpreter's name would stop the script from starting.
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.getFullPathName() + "'\n", false, false, "\n");
        script.setExecutePermission (true);
        ZB::Sys::setOpenerForTesting (script);
    }

    ~RecordingOpener()
    {
        // All four overrides are reset here, including the ones that single tests set themselves.
        // A test can therefore set a site, a support address or a system text and return early
        // without leaving it to the next test.
        ZB::Sys::setOpenerForTesting ({});
        ZB::ProductSite::setBaseForTesting ({});
        ZB::ProductSite::setSupportAddressForTesting ({});
        ZB::Sys::setOsTextForTesting ({});
        folder.deleteRecursively();
    }

    juce::StringArray opened() const
    {
        // Reads the whole record anew on each call. Before the first run there is no file, which
        // loads as empty text and gives an empty list.
        juce::StringArray lines;
        lines.addLines (record.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    /** Waits until the opener has run `count` times in all. */
    bool awaitOpened (int count) const
    {
        // The script runs as a process of its own, so its line can appear after the call that
        // started it has returned. The count is the total since this object was made, not since
        // the last wait, and more lines than asked for also end the wait.
        return tov::test::pumpUntil ([&]
                                     { return opened().size() >= count; });
    }
};

/** The office on the generated art at the editor's default size (a cover scale of 0.56 and no
    offset), every hook writing into a log. */
struct Rig
{
    // The hooks below capture this object's address, so a Rig must stay where it was built and not
    // be copied. The log is never emptied: a test compares it with everything that happened since
    // construction, and each entry ends in a space to keep the order readable.
    OfficeView office;
    juce::String log;

    Rig()
    {
        // 1064 / 0.56 is 1900 and 588 / 0.56 is 1050, so the picture fits both ways and nothing is
        // cropped. Another shape would add an offset, and the fixed key centres below depend on
        // this height.
        office.setSize (1064, 588);
        office.load (artDir());
        office.onBack = [this]
        { log << "back "; };
        office.onSupport = [this]
        { log << "support "; };
        office.onUpdateChoice = [this] (bool first)
        { log << (first ? "first " : "second "); };
        office.onHelpChip = [this]
        { log << "chip "; };
        // Writes down the view at the moment of the call. That is how a test can tell that the
        // dismissal came before the click changed the view.
        office.onHelpDismiss = [this]
        { log << "dismiss@" << viewName (office.view) << " "; };
    }

    void putNote (Kind kind, const juce::String& first = "Update now", const juce::String& second = "Later")
    {
        // Passing an empty text for a label stands for a note without that label. Nothing is
        // repainted here, so call show afterwards when the placing of the note matters.
        office.note.kind = kind;
        office.note.title = "Update 0.7.0";
        office.note.body = "Tovmark 0.7.0 is ready.";
        office.note.primary = first;
        office.note.secondary = second;
    }

    /** Puts the office into a view and paints it once, which places the back key and chip. */
    void show (View v)
    {
        // Sets the field directly rather than clicking through, so no hook runs and the log stays
        // as it was.
        office.view = v;
        paintOffice (office);
    }
};

Pt onScreen (const OfficeView& office, Pt ref)
{
    // From canvas units to view pixels. In the Rig the point (200, 150) lands at (112, 84).
    return ref.transformedBy (office.viewTransform());
}

Pt inPhonePicture (const OfficeView& office, Pt wideRef)
{
    // Two steps, and their order matters: the camera first takes a point of the wide picture to
    // its place in the telephone picture, then the view's transform takes that to pixels.
    return onScreen (office, RoomArt::phoneCamera.map (wideRef));
}

Pt phoneKeyRow (const OfficeView& office, int i)
{
    // The whole row goes through the camera before its centre is taken. The index is the key's
    // position in the layout's key table.
    return onScreen (office, RoomArt::phoneCamera.map (RoomArt::phoneKeyRow (i)).getCentre());
}

// Both are view pixels measured from the bottom edge and do not scale with the art. The back key
// starts at x 22 and y 588 - 53 = 535 and is 158 by 31, which puts its centre at (101, 550.5). The
// help chip starts at x 188 on the same line, 31 square, with its centre at (203.5, 550.5).
const Pt backKeyCentre{ 22.0f + 79.0f, 588.0f - 53.0f + 15.5f };
const Pt chipCentre{ 188.0f + 15.5f, 588.0f - 53.0f + 15.5f };

// One click and all it may cause. The log is compared whole, so an extra hook call fails as surely
// as a missing one. The place is a function because it can be worked out only once an office has
// its size and art.
struct ClickCase
{
    const char* name;
    View start;
    std::function<void (Rig&)> prepare; // the note, if any
    std::function<Pt (const OfficeView&)> where;
    View after;
    const char* log;
    const char* statusKey;
};

TEST (OfficeClicks, EachClickReachesItsViewHookOrKey)
{
    const auto noNote = [] (Rig&) {};
    const auto yellow = [] (Rig& r)
    { r.putNote (Kind::yellow); };
    const auto blue = [] (Rig& r)
    { r.putNote (Kind::blue); };
    const auto onlySecond = [] (Rig& r)
    { r.putNote (Kind::yellow, {}, "Later"); };
    const auto onlyFirst = [] (Rig& r)
    { r.putNote (Kind::yellow, "Update now", {}); };
    // Gives back a function that is run later against the case's own office. The coordinates are
    // captured by value because these parameters are gone by then.
    const auto sheet = [] (double x, double y)
    { return [=] (const OfficeView& o)
      { return sheetToView (o, { x, y }); }; };
    const auto at = [] (Pt p)
    { return [=] (const OfficeView&)
      { return p; }; };

    // The help chip is the one case without a dismissal in its log, since it toggles the map
    // itself. The sheet point (360, 600) lies on both labels: the first wins where it exists,
    // otherwise the second gets the click. The two points beside the telephone, 90 and 30 pixels
    // left of its body, stand on either side of the margin that still counts as the telephone.
    std::vector<ClickCase> cases = {
        // The dismiss hook sees the office before the click acts: with the help map open, a
        // click on the telephone first closes the map, then opens the telephone.
        { "telephone with the help map open", View::wide, noNote, [] (const OfficeView& o)
          { return onScreen (o, RoomArt::phoneBody.getCentre()); },
          View::phone, "dismiss@wide ", "" },
        { "back key", View::wide, noNote, at (backKeyCentre), View::wide, "dismiss@wide back ", "" },
        { "help chip", View::wide, noNote, at (chipCentre), View::wide, "chip ", "" },
        { "bare wall", View::wide, noNote, [] (const OfficeView& o)
          { return onScreen (o, { 200, 150 }); },
          View::wide, "dismiss@wide ", "" },
        { "where a note would be, with none", View::wide, noNote, [] (const OfficeView& o)
          { return onScreen (o, RoomArt::officeNoteBox.getCentre()); },
          View::wide, "dismiss@wide ", "" },
        { "the note on the wall", View::wide, yellow, [] (const OfficeView& o)
          { return onScreen (o, RoomArt::officeNoteBox.getCentre()); },
          View::noteCloseUp, "dismiss@wide ", "" },
        { "back key in the phone view", View::phone, noNote, at (backKeyCentre), View::wide, "dismiss@phone ", "" },
        { "far beside the telephone", View::phone, noNote, [] (const OfficeView& o)
          { return onScreen (o, RoomArt::phoneCamera.map (RoomArt::phoneBody).getTopLeft() + Pt (-90, 125)); },
          View::wide, "dismiss@phone ", "" },
        { "just beside the telephone", View::phone, noNote, [] (const OfficeView& o)
          { return onScreen (o, RoomArt::phoneCamera.map (RoomArt::phoneBody).getTopLeft() + Pt (-30, 125)); },
          View::phone, "dismiss@phone ", "" },
        { "on the telephone between keys", View::phone, noNote, [] (const OfficeView& o)
          { return inPhonePicture (o, RoomArt::phoneBody.getCentre()); },
          View::phone, "dismiss@phone ", "" },
        { "first label", View::noteCloseUp, yellow, sheet (200, 600), View::noteCloseUp, "dismiss@noteCloseUp first ", "" },
        { "where the labels overlap", View::noteCloseUp, yellow, sheet (360, 600), View::noteCloseUp, "dismiss@noteCloseUp first ", "" },
        { "second label", View::noteCloseUp, yellow, sheet (500, 600), View::wide, "dismiss@noteCloseUp second ", "" },
        { "second label of a blue note", View::noteCloseUp, blue, sheet (500, 600), View::wide, "dismiss@noteCloseUp second ", "" },
        { "the note off its labels", View::noteCloseUp, yellow, sheet (360, 200), View::noteCloseUp, "dismiss@noteCloseUp ", "" },
        { "first label's place without a first label", View::noteCloseUp, onlySecond, sheet (200, 600), View::noteCloseUp, "dismiss@noteCloseUp ", "" },
        { "overlap without a first label", View::noteCloseUp, onlySecond, sheet (360, 600), View::wide, "dismiss@noteCloseUp second ", "" },
        { "second label's place without a second label", View::noteCloseUp, onlyFirst, sheet (500, 600), View::noteCloseUp, "dismiss@noteCloseUp ", "" },
        { "off the note", View::noteCloseUp, yellow, [] (const OfficeView& o)
          { return onScreen (o, { 100, 100 }); },
          View::wide, "dismiss@noteCloseUp ", "" },
        { "back key in the note close-up", View::noteCloseUp, yellow, at (backKeyCentre), View::wide, "dismiss@noteCloseUp ", "" },
        { "a close-up whose note was emptied", View::noteCloseUp, noNote, sheet (200, 600), View::wide, "dismiss@noteCloseUp ", "" },
    };

    // The cases keep bare pointers to these names, so the table must live as long as they do,
    // which this reference sees to.
    const auto& names = RoomArt::phoneKeys();
    for (int i = 0; i < (int) names.size(); ++i)
    {
        const juce::String name (names[(size_t) i].name);
        // These two keys go to the support hook, which the Rig has installed. The others leave no
        // hook entry, and what they did shows in the status key.
        const bool support = name == "support" || name == "bug";
        cases.push_back ({ names[(size_t) i].name, View::phone, noNote, [i] (const OfficeView& o)
                           { return phoneKeyRow (o, i); },
                           View::phone, support ? "dismiss@phone support " : "dismiss@phone ", names[(size_t) i].name });
    }

    RecordingOpener opener; // the site keys must not reach a real browser
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        // The close-up's clicks are placed on the note, so a note-less close-up borrows one.
        rig.putNote (Kind::yellow);
        // The office is painted twice. This first time it carries the borrowed note, so that the
        // click can be placed on it; the second time it carries the case's real note, so that the
        // click meets what the case describes.
        rig.show (c.start);
        const auto p = c.where (rig.office);
        rig.office.note.clear();
        c.prepare (rig);
        // Taken before the click, because the click may clear the note and its kind with it.
        const auto kindBefore = rig.office.note.kind;
        rig.show (c.start);

        click (rig.office, p);
        EXPECT_STREQ (viewName (rig.office.view), viewName (c.after));
        EXPECT_EQ (rig.log, c.log);
        EXPECT_EQ (rig.office.statusKey, c.statusKey);
        if (c.statusKey[0] != 0)
        {
            EXPECT_EQ (rig.office.statusAlpha, 1.0f);
        }

        // The second label empties a note the office owns, and leaves the update flow's yellow one.
        const bool declined = juce::String (c.log).contains ("second");
        // Checked for declined notes alone, since in the cases without a note both texts are empty
        // anyway. A blue note must come out empty and a yellow one must keep its texts.
        const bool cleared = rig.office.note.title.isEmpty() && rig.office.note.body.isEmpty();
        if (declined)
        {
            EXPECT_EQ (cleared, kindBefore != Kind::yellow);
        }
    }
}

TEST (OfficeClicks, TheBackKeyFlashesOnEveryPathThatPressesIt)
{
    for (const auto start : { View::wide, View::phone, View::noteCloseUp })
    {
        SCOPED_TRACE (viewName (start));
        Rig rig;
        rig.office.onBack = nullptr; // an empty hook skips only itself
        rig.putNote (Kind::yellow);
        rig.show (start);
        // Press and release are sent apart here because the pressed state exists only between
        // them, and the click helper would leave no chance to look at it.
        rig.office.mouseDown (eventAt (rig.office, backKeyCentre));
        EXPECT_TRUE (rig.office.backPressed);
        EXPECT_EQ (rig.office.pressFlash, 1.0f);
        rig.office.mouseUp (eventAt (rig.office, backKeyCentre));
        EXPECT_FALSE (rig.office.backPressed);
    }
}

/** The office on a small canvas of solid pictures (the view the canvas's size, so reference
    units are view pixels), with the documents given. */
struct SmallOffice
{
    // Built before the office and so destroyed after it: the folder the office loads from outlasts
    // it.
    ArtFolder art;
    OfficeView office;
    juce::String log;

    SmallOffice (const juce::String& officeJson, const juce::String& noteJson = {}, bool phonePicture = true)
    {
        // All documents and pictures must be in the folder before load reads it. An omitted note
        // document or telephone picture is simply not written, which is how tests ask for an
        // office without one.
        art.text ("office.json", officeJson);
        if (noteJson.isNotEmpty())
            art.text ("office_note.json", noteJson);
        for (const juce::String name : { "office.png", "office_wide.png", "office_note_yellow.png", "office_note_yellow_close.png" })
            art.picture (name, 190, 105, juce::Colours::grey);
        if (phonePicture)
            art.picture ("office_phone.png", 190, 105, juce::Colours::darkgrey);
        office.setSize (190, 105);
        office.load (art.folder);
        office.onBack = [this]
        { log << "back "; };
        // Needed before the first click, since painting places the back key. Of the hooks only
        // onBack is set, so an empty log means that the office did not ask for the room.
        paintOffice (office);
    }
};

TEST (OfficeClicks, OverlappingRowsDialTheFirstAndHighlightTheLast)
{
    // A row gives two corners, left, top, right and bottom. The first spans y 10 to 40 and the
    // second y 30 to 50, so y 35 is in both and y 45 in the second alone. Hovering at 35 marks the
    // second, while a click there dials the first.
    SmallOffice s (R"({"res": [190, 105], "phone": {"keys": {
        "website": {"row": [100, 10, 150, 40], "key": [0, 0, 1, 1]},
        "manual": {"row": [100, 30, 150, 50], "key": [0, 0, 1, 1]}}}})");
    RecordingOpener opener;
    s.office.view = View::phone;

    s.office.mouseMove (eventAt (s.office, { 120, 35 }));
    EXPECT_EQ (s.office.hoveredKey, "manual");
    click (s.office, { 120, 35 });
    EXPECT_EQ (s.office.statusKey, "website");

    // A second key takes the afterglow over at full strength.
    s.office.statusAlpha = 0.3f;
    click (s.office, { 120, 45 });
    EXPECT_EQ (s.office.statusKey, "manual");
    EXPECT_EQ (s.office.statusAlpha, 1.0f);
}

TEST (OfficeClicks, WithoutABodyOnlyTheBackKeyLeavesTheTelephone)
{
    // With an all-zero body there is no outside to click on, so the corner (185, 5) changes
    // nothing. In this view the back key's top is at 105 - 53 = 52 and its left at 22, so (30, 60)
    // is on it.
    SmallOffice s (R"({"res": [190, 105], "wide": {"phone_box": [10, 10, 60, 40]}, "phone": {"body": [0, 0, 0, 0]}})");
    s.office.view = View::phone;
    click (s.office, { 185, 5 });
    EXPECT_EQ (s.office.view, View::phone);
    click (s.office, { 30, 60 });
    EXPECT_EQ (s.office.view, View::wide);
    EXPECT_EQ (s.log, "") << "the back key of the telephone view leads to the office, not the room";
}

TEST (OfficeClicks, WhereTheNoteCoversTheBackKeyTheNoteOpens)
{
    SmallOffice s (R"({"res": [190, 105]})", R"({"yellow": {"box": [0, 0, 190, 105],
        "quad": [[10, 40], [120, 40], [120, 100], [10, 100]], "close_quad": [[0, 0], [190, 0], [190, 105], [0, 105]]}})");
    // The constructor painted without a note, so the note has to be set and painted again before
    // the click. The assertion below makes sure that the point really lies on both the back key
    // and the note; otherwise the test would prove nothing about which comes first.
    s.office.note.kind = Kind::yellow;
    s.office.note.title = "Update";
    paintOffice (s.office);
    ASSERT_TRUE (s.office.backKey.contains (Pt (50, 70)));

    click (s.office, { 50, 70 });
    EXPECT_EQ (s.office.view, View::noteCloseUp);
    EXPECT_EQ (s.log, "");
}

TEST (OfficeClicks, TheTelephoneOpensOnlyWithItsPictureAndAPositiveBox)
{
    struct Case
    {
        const char* name;
        const char* phoneBox;
        bool picture;
        bool opens;
    };
    // Boxes are two corners, so the click at (30, 20) is inside the first one. The backwards box
    // has a negative width and height and must count as no box, not be turned round.
    const Case cases[] = {
        { "box and picture", "[10, 10, 60, 40]", true, true },
        { "no picture", "[10, 10, 60, 40]", false, false },
        { "box drawn backwards", "[60, 40, 10, 10]", true, false },
        { "no box", "[0, 0, 0, 0]", true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SmallOffice s (juce::String (R"({"res": [190, 105], "wide": {"phone_box": )") + c.phoneBox + "}}", {}, c.picture);
        click (s.office, { 30, 20 });
        EXPECT_EQ (s.office.view, c.opens ? View::phone : View::wide);
    }
}

TEST (OfficeHover, FollowsThePointerInEachView)
{
    Rig rig;
    rig.putNote (Kind::yellow);
    auto& o = rig.office;
    const auto move = [&] (Pt p)
    { o.mouseMove (eventAt (o, p)); };

    rig.show (View::wide);
    move (onScreen (o, RoomArt::phoneBody.getCentre()));
    EXPECT_TRUE (o.phoneHover);
    move (onScreen (o, { 200, 150 }));
    EXPECT_FALSE (o.phoneHover);
    move (backKeyCentre);
    EXPECT_TRUE (o.backHover);
    // The event still carries a point on the back key, so the mark is cleared by the exit itself
    // and not by where the pointer is.
    o.mouseExit (eventAt (o, backKeyCentre));
    EXPECT_FALSE (o.backHover);

    rig.show (View::phone);
    move (phoneKeyRow (o, 3));
    EXPECT_EQ (o.hoveredKey, RoomArt::phoneKeys()[3].name);
    move (inPhonePicture (o, RoomArt::phoneBody.getCentre()));
    EXPECT_EQ (o.hoveredKey, "");

    rig.show (View::noteCloseUp);
    // The mark is 0 for no label, 1 for the first and 2 for the second, and the overlap goes to
    // the first, as it does for clicks. The second label comes again at the end so that a mark is
    // still set when the close-up is left below.
    const std::pair<juce::Point<double>, int> labels[] = { { { 200, 600 }, 1 }, { { 360, 600 }, 1 }, { { 500, 600 }, 2 }, { { 360, 200 }, 0 }, { { 500, 600 }, 2 } };
    for (const auto& [sheet, hover] : labels)
    {
        move (sheetToView (o, sheet));
        EXPECT_EQ (o.note.hover, hover) << sheet.x << ", " << sheet.y;
    }

    // Leaving the close-up with a label marked: the next move clears the mark.
    rig.show (View::wide);
    move (onScreen (o, { 200, 150 }));
    EXPECT_EQ (o.note.hover, 0);
}

struct KeyCase
{
    const char* name;
    juce::KeyPress key;
    bool hook;
    bool used;
};

// The return value matters to the window: JUCE offers a key that was not used to the parent
// components, so Escape and the modified F1 keys must come back false even though the hook has
// seen them.
TEST (OfficeKeys, OnlyPlainF1IsUsedAndOnlyWithTheHook)
{
    const KeyCase cases[] = {
        { "F1", juce::KeyPress (juce::KeyPress::F1Key), true, true },
        { "shift F1", juce::KeyPress (juce::KeyPress::F1Key, juce::ModifierKeys::shiftModifier, 0), true, false },
        { "ctrl F1", juce::KeyPress (juce::KeyPress::F1Key, juce::ModifierKeys::ctrlModifier, 0), true, false },
        { "alt F1", juce::KeyPress (juce::KeyPress::F1Key, juce::ModifierKeys::altModifier, 0), true, false },
        { "Escape", juce::KeyPress (juce::KeyPress::escapeKey), true, false },
        { "a letter", juce::KeyPress ('a'), true, false },
        { "F1 without the hook", juce::KeyPress (juce::KeyPress::F1Key), false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OfficeView office;
        juce::Array<juce::KeyPress> seen;
        if (c.hook)
            office.onKey = [&] (const juce::KeyPress& k)
            { seen.add (k); };
        EXPECT_EQ (office.keyPressed (c.key), c.used);
        EXPECT_EQ (seen.size(), c.hook ? 1 : 0) << "the hook sees every key, used or not";
    }
}

TEST (OfficeTick, AnimatesOnlyWhileShowing)
{
    juce::Component window;
    window.setBounds (40, 40, 400, 300);
    // A component counts as showing only inside a window that is on the desktop, so without this
    // the office would never start its timer.
    window.addToDesktop (0);
    window.setVisible (true);
    OfficeView office;
    office.setBounds (0, 0, 400, 300);
    window.addAndMakeVisible (office);
    EXPECT_TRUE (office.isTimerRunning()) << "shown, its watcher starts the timer";
    // From here on ticks are made by hand, which keeps their number exact whatever the real time
    // does.
    office.stopTimer();

    office.entranceFade = 0.0f;
    office.statusKey = "manual";
    office.statusAlpha = 1.0f;
    office.backHover = true;
    office.backPressed = true;
    office.pressFlash = 1.0f;

    office.timerCallback();
    // One hovered tick brings the glow from nothing to 0.45. The next, without hover, leaves three
    // quarters of it, 0.3375.
    EXPECT_FLOAT_EQ (office.backGlow, 0.45f);
    EXPECT_EQ (office.pressFlash, 1.0f) << "held, the flash stays";

    office.backHover = false;
    office.backPressed = false;
    office.timerCallback();
    EXPECT_FLOAT_EQ (office.backGlow, 0.45f * 0.75f);
    EXPECT_FLOAT_EQ (office.pressFlash, 0.6f);

    // Twelve more ticks on top of the two above make 14. The 15th and 16th follow one by one,
    // because the afterglow and the entrance end on different ticks.
    for (int tick = 3; tick <= 14; ++tick)
        office.timerCallback();
    EXPECT_EQ (office.statusKey, "manual") << "a little afterglow is left after 14 ticks";
    EXPECT_LT (office.entranceFade, 1.0f);
    office.timerCallback();
    EXPECT_EQ (office.statusKey, "") << "the afterglow ends on the 15th";
    EXPECT_EQ (office.statusAlpha, 0.0f);
    EXPECT_LT (office.entranceFade, 1.0f);
    office.timerCallback();
    EXPECT_EQ (office.entranceFade, 1.0f) << "the entrance takes 16 ticks";

    // The timer was stopped by hand above, so it has to run again or hiding the office would have
    // nothing to stop. It is started once more below, while hidden, to test the tick's own check
    // apart from the watcher's.
    office.startTimer (33);
    office.setVisible (false);
    EXPECT_FALSE (office.isTimerRunning()) << "hidden, its watcher stops the timer";
    office.startTimer (33);
    office.timerCallback();
    EXPECT_FALSE (office.isTimerRunning()) << "a tick that finds the office hidden stops it";

    window.removeChildComponent (&office);
    window.removeFromDesktop();
}

TEST (OfficeDial, SiteKeysOpenTheSitesPagesWithItsSlashesRemoved)
{
    RecordingOpener opener;
    // The base ends in two slashes on purpose: the bare site must open without them, and the pages
    // must be joined with exactly one.
    ZB::ProductSite::setBaseForTesting ("https://tovmark.test//");
    OfficeView office;

    const std::pair<const char*, const char*> cases[] = {
        { "website", "https://tovmark.test" },
        { "manual", "https://tovmark.test/manual" },
        { "whatsnew", "https://tovmark.test/whats-new" },
    };
    int n = 0;
    for (const auto& [key, address] : cases)
    {
        office.dial (key);
        // Waiting after each key keeps the record in the order of the table, since two openers
        // running at once could append in either order.
        ASSERT_TRUE (opener.awaitOpened (++n)) << key;
        EXPECT_EQ (opener.opened()[n - 1], address);
    }
    EXPECT_TRUE (office.notice.isEmpty());
}

TEST (OfficeDial, WithoutTheSupportHookTheKeysOpenTheFilledInMail)
{
    RecordingOpener opener;
    ZB::ProductSite::setSupportAddressForTesting ("help@tovmark.test");
    // The odd ending tests the escaping: the umlaut becomes its two UTF-8 bytes, %C3%BC, the plus
    // %2B and the ampersand %26, while the round brackets stay. A bare ampersand would end the
    // body and begin another field of the mail address.
    ZB::Sys::setOsTextForTesting (juce::String::fromUTF8 ("Linux 13.4 (Ventura) \xc3\xbc+&"));
    OfficeView office;

    // The version stands here twice, in the subject and in the build line, so this text has to
    // change whenever the program's version does.
    const juce::String expected = "mailto:help@tovmark.test?subject=Tovmark%200.6.5%20-%20support"
                                  "&body=If%20it%20is%20a%20question%2C%20just%20ask%20it%20here.%0A"
                                  "If%20something%20went%20wrong%3A%0A%0AWhat%20I%20did%3A%0A%0A"
                                  "What%20happened%3A%0A%0AWhat%20I%20expected%3A%0A%0A---%0A"
                                  "Build%200.6.5%20on%20Linux%2013.4%20(Ventura)%20%C3%BC%2B%26%0A";
    office.dial ("support");
    ASSERT_TRUE (opener.awaitOpened (1));
    office.dial ("bug");
    ASSERT_TRUE (opener.awaitOpened (2));
    EXPECT_EQ (opener.opened()[0], expected);
    EXPECT_EQ (opener.opened()[1], expected);
}

TEST (OfficeDial, KeysThatCannotOpenAnythingSaySoAndOpenNothing)
{
    RecordingOpener opener;
    // The notices appear only when there is no address to open, so a build that has one cannot run
    // these cases.
    if (ZB::ProductSite::baseAddress().isNotEmpty() || ZB::ProductSite::supportAddress().isNotEmpty())
        GTEST_SKIP() << "This build names a site or support address.";

    OfficeView office;
    int supportCalls = 0;

    struct Case
    {
        const char* key;
        bool supportHook;
        const char* notice;
    };
    const Case cases[] = {
        { "website", false, "This build has no web site address, so no page was opened." },
        { "manual", false, "This build has no web site address, so no page was opened." },
        { "whatsnew", true, "This build has no web site address, so no page was opened." },
        { "support", false, "This build has no support address, so no e-mail was started." },
        { "bug", true, "" },
        { "redial", false, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        // The office is shared by all cases, so a notice left from the one before could pass for
        // this one's.
        office.notice.clear();
        // The lambda is wrapped in a std::function because a conditional expression needs one
        // common type, which a bare lambda and nullptr do not have.
        office.onSupport = c.supportHook ? std::function<void()> ([&]
                                                                  { ++supportCalls; })
                                         : nullptr;
        office.dial (c.key);
        EXPECT_EQ (office.notice, c.notice);
    }
    // The site key that also had the hook must not have called it, so the one call comes from the
    // bug key.
    EXPECT_EQ (supportCalls, 1);

    // Then one address that does open: once it has arrived, it is the only one.
    ZB::ProductSite::setBaseForTesting ("https://tovmark.test");
    office.dial ("website");
    ASSERT_TRUE (opener.awaitOpened (1));
    EXPECT_EQ (opener.opened(), juce::StringArray ("https://tovmark.test"));

    // The next click takes the notice away.
    office.notice = "x";
    office.setSize (190, 105);
    // The press alone clears the notice; no release is sent. The point (5, 5) is clear of the back
    // key.
    office.mouseDown (eventAt (office, { 5, 5 }));
    EXPECT_TRUE (office.notice.isEmpty());
}
} // namespace
} // namespace TOV_UNITY_ID
