// The metronome's face as the room's input drives it: the cells of each page, where a press
// lands, what each cell does to the metronome's program, the slots with their questions,
// typed numbers, the volume slider and the slots' blink in the tick.

#include "MetroRigSupport.h"
#include "RoomViewSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace TOV_UNITY_ID
{

namespace
{
using Pt = juce::Point<float>;
using Rect = juce::Rectangle<float>;
using Cell = TovView::MetroCell;

// Builds a left-button event to hand straight to the view's handlers. The press position is always
// the event's own position and the dragged flag is false, so a drag made with it shows no distance
// from its start; code tested this way must go by the position alone.
juce::MouseEvent metroEventAt (TovView& view, Pt p)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &view, &view, now, p, now, 1, false);
}

// Sets both the key code and the typed character and no modifiers, as an ordinary key would, so
// the view may read either.
juce::KeyPress metroKey (char c)
{
    return juce::KeyPress ((int) c, {}, (juce::juce_wchar) c);
}

enum class MetroPart
{
    minus,
    plus,
    body,
    // The caption has no rectangle of its own in a cell; pointIn picks a point near the row's left
    // edge for it.
    caption
};

/** The metronome close-up open on a view without art whose screen is the rectangle
    (0, 0, 1000, 583): view pixels are face units. */
struct MetroRig : RoomTest::MetroViewRig
{
    explicit MetroRig (const juce::String& page = "standard")
        : MetroViewRig (page)
    {
        view.closeFiles["metronome"] = juce::File();
        view.screens["metronome"] = { 0.0f, 0.0f, 1000.0f, 583.0f };
        view.unit = "metronome";
        view.zoom = 1.0f;
    }

    // The program as the interface edits it. Writing here publishes nothing: the audio copy and
    // its generation stay as they are until a click or metroSetValue hands the program over. The
    // reference stays good through a reset, because the member itself is refilled.
    MetroConfig& config() { return metronome.liveConfig; }

    // Looks through freshly built cells, so the answer follows the page and any armed question at
    // the moment of the call.
    bool has (int id) const
    {
        for (const auto& c : view.metroCells())
            if (c.id == id)
                return true;
        return false;
    }

    static Pt pointIn (const Cell& c, MetroPart part)
    {
        switch (part)
        {
            case MetroPart::minus:
                return c.minus.getCentre();
            case MetroPart::plus:
                return c.plus.getCentre();
            case MetroPart::body:
                return c.body.getCentre();
            case MetroPart::caption:
                return { c.area.getX() + 10.0f, c.area.getCentreY() };
        }
        // Not reached for the four named parts; it gives the function a value on every path.
        return {};
    }

    void press (Pt p) { view.mouseDown (metroEventAt (view, p)); }
    void drag (Pt p) { view.mouseDrag (metroEventAt (view, p)); }
    void release (Pt p) { view.mouseUp (metroEventAt (view, p)); }
    void click (Pt p)
    {
        press (p);
        release (p);
    }
    // Finds the cell again on every call. A position kept from before could be wrong after a page
    // change or an armed question, since both rebuild the cells. The centre of the body serves for
    // plain buttons as well.
    void click (int id, MetroPart part = MetroPart::body) { click (pointIn (cell (id), part)); }

    bool key (const juce::KeyPress& k) { return view.keyPressed (k); }
    // Expects every digit to be taken, so it suits up to four digits; a fifth is refused and has
    // to be tested through key.
    void type (const char* digits)
    {
        for (auto* c = digits; *c != 0; ++c)
            EXPECT_TRUE (key (metroKey (*c))) << *c;
    }

    // The number goes up with each program handed to the audio side, which makes it the way to
    // tell "published" from "only changed". It is read under the lock shared with the audio
    // thread. That lock is not re-entrant, so this must not be called while a test already holds
    // it.
    std::uint64_t generation()
    {
        const juce::SpinLock::ScopedLockType lock (metronome.audioLock);
        return metronome.pendingGeneration;
    }
};

// ---- Layout.

struct MetroGeomCase
{
    const char* page;
    int id;
    const char* part; // "area", "minus", "body" or "plus"
    Rect expected;
};

// Anything other than the three named parts gives the whole area.
Rect partOf (const Cell& c, const juce::String& part)
{
    return part == "minus" ? c.minus : (part == "plus" ? c.plus : (part == "body" ? c.body : c.area));
}

TEST (TovViewMetroLayout, CellsMatchTheReferenceGeometry)
{
    // The figures fit together. Tabs have gaps of 8: 32 + 306.67 + 8 = 346.67. A row's value box
    // is closed in by its buttons: 273.52 + 199.36 = 472.88, plus 28 gives 500.88, the row's right
    // edge. Cells of the bottom row have gaps of 10 and end at 967 on all pages. Rows of the
    // advanced page are 0.8 as high, 38.7 against 48.375, to fit more of them.
    const MetroGeomCase cases[] = {
        { "standard", 60, "area", { 32.0f, 115.0f, 306.67f, 38.51f } },
        { "standard", 61, "area", { 346.67f, 115.0f, 306.67f, 38.51f } },
        { "standard", 62, "area", { 661.33f, 115.0f, 306.67f, 38.51f } },
        { "standard", 14, "area", { 412.0f, 28.0f, 179.76f, 58.0f } },
        { "standard", 15, "area", { 28.0f, 202.46f, 472.88f, 48.375f } },
        { "standard", 15, "minus", { 245.52f, 209.72f, 28.0f, 33.86f } },
        { "standard", 15, "body", { 273.52f, 209.72f, 199.36f, 33.86f } },
        { "standard", 15, "plus", { 472.88f, 209.72f, 28.0f, 33.86f } },
        { "standard", 16, "minus", { 737.04f, 209.72f, 28.0f, 33.86f } },
        { "standard", 16, "body", { 765.04f, 209.72f, 178.96f, 33.86f } },
        { "standard", 16, "plus", { 944.0f, 209.72f, 28.0f, 33.86f } },
        { "standard", 41, "area", { 33.0f, 514.0f, 159.92f, 48.0f } },
        { "standard", 30, "area", { 202.92f, 514.0f, 183.52f, 48.0f } },
        { "standard", 31, "area", { 396.44f, 514.0f, 183.52f, 48.0f } },
        { "standard", 32, "area", { 589.96f, 514.0f, 183.52f, 48.0f } },
        { "standard", 40, "area", { 783.48f, 514.0f, 183.52f, 48.0f } },
        { "learn", 60, "area", { 32.0f, 115.0f, 306.67f, 38.51f } },
        { "learn", 1, "area", { 28.0f, 202.46f, 472.88f, 48.375f } },
        { "learn", 1, "body", { 273.52f, 209.72f, 199.36f, 33.86f } },
        { "learn", 20, "area", { 33.0f, 514.0f, 141.04f, 48.0f } },
        { "learn", 41, "area", { 184.04f, 514.0f, 140.66f, 48.0f } },
        { "learn", 30, "area", { 334.70f, 514.0f, 150.57f, 48.0f } },
        { "learn", 31, "area", { 495.28f, 514.0f, 150.57f, 48.0f } },
        { "learn", 32, "area", { 655.85f, 514.0f, 150.57f, 48.0f } },
        { "learn", 40, "area", { 816.43f, 514.0f, 150.57f, 48.0f } },
        { "advanced", 61, "area", { 346.67f, 115.0f, 306.67f, 29.6f } },
        { "advanced", 1, "area", { 28.0f, 184.37f, 472.88f, 38.7f } },
        { "advanced", 1, "minus", { 245.52f, 190.17f, 28.0f, 27.09f } },
        { "advanced", 1, "plus", { 472.88f, 190.17f, 28.0f, 27.09f } },
        { "advanced", 100, "area", { 538.88f, 332.2f, 30.0f, 29.02f } },
        { "advanced", 41, "area", { 184.04f, 514.0f, 140.66f, 48.0f } },
        { "advanced", 40, "area", { 816.43f, 514.0f, 150.57f, 48.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.page) + " cell " + juce::String (c.id) + " " + c.part);
        MetroRig rig (c.page);
        // Four pads at a known subdivision; pad 100 is the first and keeps its place and width
        // whatever their number.
        if (juce::String (c.page) == "advanced")
            rig.config().subdivision = 4;
        const auto r = partOf (rig.cell (c.id), c.part);
        // The expected figures are rounded to two or three decimals, so 0.01 is as close as they
        // allow.
        EXPECT_NEAR (r.getX(), c.expected.getX(), 0.01f);
        EXPECT_NEAR (r.getY(), c.expected.getY(), 0.01f);
        EXPECT_NEAR (r.getWidth(), c.expected.getWidth(), 0.01f);
        EXPECT_NEAR (r.getHeight(), c.expected.getHeight(), 0.01f);
    }
}

TEST (TovViewMetroLayout, HeadingsSitUnderTheTabsOfEachPage)
{
    struct Case
    {
        const char* page;
        Rect firstHeading;
        const char* left;
        const char* right;
    };
    // The headings follow the tabs' lower edge. Tabs of the standard page end at 115 + 38.51 =
    // 153.51 and the heading starts at 162.79; the shorter tabs of the advanced page end at 144.6
    // and its heading starts at 152.64.
    const Case cases[] = {
        { "standard", { 28.0f, 162.79f, 472.88f, 39.67f }, "TEMPO", "SOUND" },
        { "learn", { 28.0f, 162.79f, 472.88f, 39.67f }, "TEMPO LADDER", "BEAT & SOUND" },
        { "advanced", { 28.0f, 152.64f, 472.88f, 31.73f }, "TEMPO LADDER", "BEAT" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.page);
        MetroRig rig (c.page);
        std::vector<Cell> headings;
        // Being inert is not enough to be a heading: the label beside the mute pads is inert too,
        // but has the id -1.
        for (const auto& cell : rig.view.metroCells())
            if (cell.inert && cell.id == 0)
                headings.push_back (cell);
        ASSERT_EQ (headings.size(), 2u);
        EXPECT_EQ (headings[0].label, c.left);
        EXPECT_EQ (headings[1].label, c.right);
        EXPECT_NEAR (headings[0].area.getY(), c.firstHeading.getY(), 0.01f);
        EXPECT_NEAR (headings[0].area.getHeight(), c.firstHeading.getHeight(), 0.01f);
        EXPECT_NEAR (headings[1].area.getY(), c.firstHeading.getY(), 0.01f);
        // The left column ends at 28 + 472.88 = 500.88, and a gap of 36 leads to the right one.
        EXPECT_NEAR (headings[1].area.getX(), 536.88f, 0.01f);
    }
}

TEST (TovViewMetroLayout, EachPageBuildsItsCellsInOrder)
{
    struct Case
    {
        const char* page;
        std::vector<int> ids;
    };
    // The order is the sync button, the tabs, the left heading with its rows, the right heading
    // with its rows, and the bottom row. Tests that take cells by position rely on it, so a new
    // cell near the front would shift what they look at.
    const Case cases[] = {
        { "standard", { 14, 60, 61, 62, 0, 15, 8, 9, 0, 16, 12, 13, 41, 30, 31, 32, 40 } },
        { "learn", { 14, 60, 61, 62, 0, 1, 2, 3, 4, 6, 7, 0, 16, 8, 9, 12, 13, 20, 41, 30, 31, 32, 40 } },
        { "advanced", { 14, 60, 61, 62, 0, 1, 2, 3, 4, 5, 6, 7, 0, 16, 8, 9, -1, 100, 101, 11, 12, 13, 20, 41, 30, 31, 32, 40 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.page);
        MetroRig rig (c.page);
        // Two pads, 100 and 101, keep the expected list short while still showing that they come
        // between the label -1 and the row 11.
        rig.config().subdivision = 2;
        std::vector<int> ids;
        for (const auto& cell : rig.view.metroCells())
            ids.push_back (cell.id);
        EXPECT_EQ (ids, c.ids);
    }

    // Typable rows against stepped or cycled ones and buttons.
    MetroRig rig ("advanced");
    for (const auto& cell : rig.view.metroCells())
    {
        SCOPED_TRACE (cell.id);
        // The volume row (13) counts as typable here, although a press on it moves the slider and
        // opens no entry. The standard page's tempo row (15) is missing from the list because this
        // page has no such row.
        const bool typable = cell.id == 1 || cell.id == 2 || cell.id == 3 || cell.id == 4 || cell.id == 5 || cell.id == 8 || cell.id == 13;
        // Headings and the pad label are left out, since whether an inert cell can be edited has
        // no meaning.
        if (cell.id > 0)
        {
            EXPECT_EQ (cell.noEdit, !typable);
        }
        EXPECT_EQ (cell.inert, cell.id == 0 || cell.id == -1);
    }
}

TEST (TovViewMetroLayout, MutePadsFollowTheSubdivision)
{
    struct Case
    {
        int subdivision;
        int pads;
        float width;
        float lastX;
    };
    // Pads are 30 wide with gaps of 4, so each starts 34 after the one before: with four pads the
    // last is at 538.88 + 3 x 34 = 640.88, with eight at 538.88 + 7 x 34 = 776.88.
    const Case cases[] = { { 1, 1, 30.0f, 538.88f }, { 4, 4, 30.0f, 640.88f }, { 8, 8, 30.0f, 776.88f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.subdivision);
        MetroRig rig ("advanced");
        rig.config().subdivision = c.subdivision;
        std::vector<Cell> pads;
        for (const auto& cell : rig.view.metroCells())
            if (cell.id >= 100)
                pads.push_back (cell);
        ASSERT_EQ ((int) pads.size(), c.pads);
        EXPECT_EQ (pads.back().text, juce::String (c.pads));
        // Ids start at 100 while the printed numbers start at 1, so pad n has the id 99 + n and
        // the mute entry n - 1.
        EXPECT_EQ (pads.back().id, 99 + c.pads);
        EXPECT_NEAR (pads.back().area.getWidth(), c.width, 0.01f);
        EXPECT_NEAR (pads.back().area.getX(), c.lastX, 0.01f);
    }

    // The other pages have none.
    for (const char* page : { "standard", "learn" })
    {
        MetroRig rig (page);
        rig.config().subdivision = 4;
        EXPECT_FALSE (rig.has (100)) << page;
        EXPECT_FALSE (rig.has (-1)) << page;
    }
}

TEST (TovViewMetroLayout, AnArmedQuestionReplacesTheBottomRow)
{
    struct Case
    {
        const char* page;
        int slot, kind;
        const char* question;
    };
    // The slot counts from 0 within the page and is shown one higher, so slot 1 reads "preset 2".
    // Kind 0 loads, 1 overwrites and 2 resets. The reset uses 99, which is no slot's number, to be
    // armed without naming one.
    const Case cases[] = {
        { "standard", 1, 0, "Load preset 2?" },
        { "advanced", 0, 1, "Overwrite preset 1?" },
        { "learn", 99, 2, "Reset LEARN to its defaults?" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.question);
        MetroRig rig (c.page);
        rig.view.metroConfirmSlot = c.slot;
        rig.view.metroConfirmKind = c.kind;
        EXPECT_EQ (rig.cell (52).text, c.question);
        // Question, YES and NO fill the same width as the row they replace: 33 + 518.64 + 10 =
        // 561.64, then 561.64 + 197.68 + 10 = 769.32, ending at 967.
        EXPECT_EQ (rig.cell (52).area, Rect (33.0f, 514.0f, 518.64f, 48.0f));
        EXPECT_EQ (rig.cell (50).area, Rect (561.64f, 514.0f, 197.68f, 48.0f));
        EXPECT_EQ (rig.cell (51).area, Rect (769.32f, 514.0f, 197.68f, 48.0f));
        // The replaced buttons must be gone and not just covered, or a press could still find them
        // under the question.
        for (int gone : { 20, 30, 31, 32, 40, 41 })
            EXPECT_FALSE (rig.has (gone)) << gone;
    }
}

TEST (TovViewMetroLayout, ValueTexts)
{
    struct Case
    {
        const char* what;
        std::function<void (MetroConfig&)> set;
        int id;
        const char* text;
        const char* page;
    };
    // The limits of the feel are part of "Normal": 0.45 and 0.55 still are, 0.44 and 0.56 are not.
    // Volume rounds half to even, 12.5 to 12 and 37.5 to 38, whereas seconds are cut, 29.9 to 29.
    // A subdivision of 0 and an unknown mode fall back to the first choice, but an empty sound
    // stays empty.
    const Case cases[] = {
        { "subdivision 3", [] (MetroConfig& c)
          { c.subdivision = 3; },
          9,
          "3 - triplet",
          "standard" },
        { "subdivision 8", [] (MetroConfig& c)
          { c.subdivision = 8; },
          9,
          "8 - 32nd",
          "standard" },
        { "subdivision 0 shows as 1", [] (MetroConfig& c)
          { c.subdivision = 0; },
          9,
          "1 - quarter",
          "standard" },
        { "mode ramp", [] (MetroConfig& c)
          { c.mode = "ramp"; },
          6,
          "Ramp",
          "advanced" },
        { "mode random", [] (MetroConfig& c)
          { c.mode = "random"; },
          6,
          "Random",
          "advanced" },
        { "mode unknown", [] (MetroConfig& c)
          { c.mode = "waltz"; },
          6,
          "Step",
          "advanced" },
        { "feel 0.44", [] (MetroConfig& c)
          { c.feel = 0.44; },
          11,
          "Shuffle",
          "advanced" },
        { "feel 0.45", [] (MetroConfig& c)
          { c.feel = 0.45; },
          11,
          "Normal",
          "advanced" },
        { "feel 0.55", [] (MetroConfig& c)
          { c.feel = 0.55; },
          11,
          "Normal",
          "advanced" },
        { "feel 0.56", [] (MetroConfig& c)
          { c.feel = 0.56; },
          11,
          "Swing",
          "advanced" },
        { "volume 0.5", [] (MetroConfig& c)
          { c.clickVolume = 0.5f; },
          13,
          "50%",
          "standard" },
        { "volume 0.125: half to even", [] (MetroConfig& c)
          { c.clickVolume = 0.125f; },
          13,
          "12%",
          "standard" },
        { "volume 0.375: half to even", [] (MetroConfig& c)
          { c.clickVolume = 0.375f; },
          13,
          "38%",
          "standard" },
        { "volume 0.7", [] (MetroConfig& c)
          { c.clickVolume = 0.7f; },
          13,
          "70%",
          "standard" },
        { "sound wood", [] (MetroConfig& c)
          { c.sound = "wood"; },
          12,
          "Wood",
          "standard" },
        { "sound empty", [] (MetroConfig& c)
          { c.sound = ""; },
          12,
          "",
          "standard" },
        { "hold 29.9 s", [] (MetroConfig& c)
          { c.stepDurationSec = 29.9; },
          4,
          "29",
          "learn" },
        { "glide 4.99 s", [] (MetroConfig& c)
          { c.rampSec = 4.99; },
          5,
          "4",
          "advanced" },
        { "loop off", [] (MetroConfig& c)
          { c.loop = false; },
          7,
          "Off",
          "learn" },
        { "half speed on", [] (MetroConfig& c)
          { c.halfSpeed = true; },
          16,
          "On",
          "learn" },
        { "tempo", [] (MetroConfig& c)
          { c.start = 133; },
          15,
          "133",
          "standard" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MetroRig rig (c.page);
        // The program is written directly, so values that no click could produce reach the text
        // code too.
        c.set (rig.config());
        EXPECT_EQ (rig.cell (c.id).text, c.text);
    }

    MetroRig rig;
    EXPECT_EQ (rig.cell (14).text, "DAW SYNC");
    // The first check also shows that host sync is on by default, which the click tests further
    // down build on.
    rig.metronome.hostSync = false;
    EXPECT_EQ (rig.cell (14).text, "FREE RUN");

    rig.view.metronome = nullptr;
    // Without a metronome there is nothing to lay out: the list is empty and the texts are blank.
    // A test that needs cells after unbinding has to fetch them before.
    EXPECT_TRUE (rig.view.metroCells().empty());
    EXPECT_EQ (rig.view.modeText(), "");
    EXPECT_EQ (rig.view.subdivisionText(), "");
}

// ---- Hit test.

/** Where the face point lands in the view through a projective map (test-only forward map). */
Pt metroForward (const ZB::Persp& m, Pt face)
{
    // The inverse of what metroHit does, so that a round trip through both has to return to its
    // start.
    return RoomTest::faceToView (m, face, 1000.0, 583.0).toFloat();
}

TEST (TovViewMetroHit, EdgesGapsAndOffTheScreen)
{
    MetroRig rig;
    const auto reset = rig.cell (41).area;
    struct Case
    {
        const char* what;
        Pt p;
        bool onScreen;
        int id;
    };
    // Cells include their left and top edges but not the right and bottom ones, so touching cells
    // could never both claim a point. The screen differs: its far corner (1000, 583) still counts
    // as on it. A heading is on the screen but answers with id 0, the same as a gap.
    const Case cases[] = {
        { "inside RESET", reset.getCentre(), true, 41 },
        { "RESET's left edge", { reset.getX(), reset.getCentreY() }, true, 41 },
        { "RESET's top edge", { reset.getCentreX(), reset.getY() }, true, 41 },
        { "RESET's right edge", { reset.getRight(), reset.getCentreY() }, true, 0 },
        { "RESET's bottom edge", { reset.getCentreX(), reset.getBottom() }, true, 0 },
        { "between the columns", { 520.0f, 300.0f }, true, 0 },
        { "on a heading", { 100.0f, 180.0f }, true, 0 },
        { "screen corner", { 1000.0f, 583.0f }, true, 0 },
        { "right of the screen", { 1000.5f, 300.0f }, false, 0 },
        { "above the screen", { 300.0f, -0.5f }, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Cell cell;
        // A number no cell has. It tells a cell that was left untouched, which stays 777, from one
        // that was set to "nothing here", which is 0.
        cell.id = 777;
        Pt face (-1.0f, -1.0f);
        EXPECT_EQ (rig.view.metroHit (c.p, cell, face), c.onScreen);
        if (c.onScreen)
        {
            EXPECT_EQ (cell.id, c.id);
            // The screen is laid over the view one to one in this rig, so the face point has to
            // equal the pressed point.
            EXPECT_NEAR (face.x, c.p.x, 1.0e-3f);
            EXPECT_NEAR (face.y, c.p.y, 1.0e-3f);
        }
        else
        {
            EXPECT_EQ (cell.id, 777) << "the cell is left alone off the screen";
        }
    }

    // A degenerate screen is no screen.
    rig.view.screens["metronome"] = {};
    Cell cell;
    Pt face;
    EXPECT_FALSE (rig.view.metroHit ({ 10.0f, 10.0f }, cell, face));
}

TEST (TovViewMetroHit, APerspectiveScreenMapsBackToFaceUnits)
{
    MetroRig rig ("advanced");
    // The corners run clockwise from the top left. No two opposite sides are parallel, so a plain
    // affine map could not fit them and a true projective one is needed.
    rig.view.screenQuads["metronome"] = { Pt (120.0f, 60.0f), Pt (980.0f, 90.0f), Pt (940.0f, 610.0f), Pt (90.0f, 560.0f) };
    // Through the view's cover too.
    rig.view.cover = juce::AffineTransform::scale (0.75f).translated (13.0f, 7.0f);
    const auto map = rig.view.metroPersp();
    ASSERT_TRUE (map.ok);

    for (const auto& c : rig.view.metroCells())
    {
        // Inert cells never answer a hit with an id of their own, so a round trip has nothing to
        // compare.
        if (c.inert)
            continue;
        SCOPED_TRACE (c.id);
        const auto facePoint = c.area.getCentre();
        Cell hit;
        Pt face;
        ASSERT_TRUE (rig.view.metroHit (metroForward (map, facePoint), hit, face));
        EXPECT_EQ (hit.id, c.id);
        // The point goes through the map and back, and this allows for the rounding of both ways.
        EXPECT_NEAR (face.x, facePoint.x, 0.01f);
        EXPECT_NEAR (face.y, facePoint.y, 0.01f);
    }
}

// ---- Clicks.

struct MetroClickCase
{
    const char* what;
    const char* page;
    int id;
    MetroPart part;
    // Runs on the live program before the click and publishes nothing, so a rise in the generation
    // afterwards belongs to the click.
    std::function<void (MetroConfig&)> before;
    std::function<void (const Metronome&)> check;
};

TEST (TovViewMetroClick, StepsCyclesAndTheirLimits)
{
    using P = MetroPart;
    // For cases that start from the defaults: tempo 120, 4 beats, subdivision 1 and half speed
    // off.
    const auto none = [] (MetroConfig&) {};
    // A step past a limit stops at the limit and is not refused: 22 - 5 = 17 becomes 20. Choices
    // go round in a ring: step, ramp, random; wood, click, beep; and for the feel 0.5, 0.38, 0.62.
    // The value box acts like plus on such rows. Unknown words still lead to a valid choice: an
    // unknown mode becomes "step", and an unknown sound goes back to "beep".
    const MetroClickCase cases[] = {
        { "slowest +5", "learn", 1, P::plus, [] (MetroConfig& c)
          { c.start = 120; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.start, 125); } },
        { "slowest at 400 +5", "learn", 1, P::plus, [] (MetroConfig& c)
          { c.start = 400; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.start, 400); } },
        { "slowest at 20 -5", "learn", 1, P::minus, [] (MetroConfig& c)
          { c.start = 20; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.start, 20); } },
        { "slowest at 22 -5", "learn", 1, P::minus, [] (MetroConfig& c)
          { c.start = 22; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.start, 20); } },
        { "fastest -5", "advanced", 2, P::minus, [] (MetroConfig& c)
          { c.end = 160; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.end, 155); } },
        { "step at 60 +1", "learn", 3, P::plus, [] (MetroConfig& c)
          { c.step = 60; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.step, 60); } },
        { "step at 1 -1", "learn", 3, P::minus, [] (MetroConfig& c)
          { c.step = 1; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.step, 1); } },
        { "hold at 5 -5", "learn", 4, P::minus, [] (MetroConfig& c)
          { c.stepDurationSec = 5.0; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.stepDurationSec, 5.0); } },
        { "hold 7.5 +5 keeps the fraction", "learn", 4, P::plus, [] (MetroConfig& c)
          { c.stepDurationSec = 7.5; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.stepDurationSec, 12.5); } },
        { "glide at 0 -1", "advanced", 5, P::minus, [] (MetroConfig& c)
          { c.rampSec = 0.0; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.rampSec, 0.0); } },
        { "glide +1", "advanced", 5, P::plus, [] (MetroConfig& c)
          { c.rampSec = 4.0; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.rampSec, 5.0); } },
        { "beats at 16 +1", "standard", 8, P::plus, [] (MetroConfig& c)
          { c.beatsPerMeasure = 16; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.beatsPerMeasure, 16); } },
        { "beats -1", "standard", 8, P::minus, none, [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.beatsPerMeasure, 3); } },
        { "subdivision value box steps forward", "standard", 9, P::body, none, [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.subdivision, 2); } },
        { "subdivision at 1 -1", "standard", 9, P::minus, none, [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.subdivision, 1); } },
        { "tempo +1 moves both ends", "standard", 15, P::plus, none, [] (const Metronome& m)
          {
              // The standard page has a single tempo, held as a ladder whose two ends are equal,
              // so both have to move together or the tempo would start to climb.
              EXPECT_EQ (m.liveConfig.start, 121);
              EXPECT_EQ (m.liveConfig.end, 121);
          } },
        { "tempo at 400 +1", "standard", 15, P::plus, [] (MetroConfig& c)
          { c.start = c.end = 400; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.start, 400); } },
        { "order step forward", "advanced", 6, P::plus, [] (MetroConfig& c)
          { c.mode = "step"; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.mode, "ramp"); } },
        { "order ramp forward", "advanced", 6, P::body, [] (MetroConfig& c)
          { c.mode = "ramp"; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.mode, "random"); } },
        { "order random forward", "advanced", 6, P::plus, [] (MetroConfig& c)
          { c.mode = "random"; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.mode, "step"); } },
        { "order step backward", "advanced", 6, P::minus, [] (MetroConfig& c)
          { c.mode = "step"; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.mode, "random"); } },
        { "order random backward", "advanced", 6, P::minus, [] (MetroConfig& c)
          { c.mode = "random"; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.mode, "ramp"); } },
        { "order unknown", "advanced", 6, P::minus, [] (MetroConfig& c)
          { c.mode = "x"; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.mode, "step"); } },
        { "learn order step backward", "learn", 6, P::minus, [] (MetroConfig& c)
          { c.mode = "step"; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.mode, "random"); } },
        { "learn order random forward", "learn", 6, P::plus, [] (MetroConfig& c)
          { c.mode = "random"; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.mode, "step"); } },
        { "learn order ramp", "learn", 6, P::plus, [] (MetroConfig& c)
          { c.mode = "ramp"; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.mode, "random"); } },
        { "loop toggles", "learn", 7, P::minus, [] (MetroConfig& c)
          { c.loop = true; },
          [] (const Metronome& m)
          { EXPECT_FALSE (m.liveConfig.loop); } },
        { "half speed toggles", "standard", 16, P::body, none, [] (const Metronome& m)
          { EXPECT_TRUE (m.liveConfig.halfSpeed); } },
        { "feel normal forward", "advanced", 11, P::plus, [] (MetroConfig& c)
          { c.feel = 0.5; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.feel, 0.38); } },
        { "feel shuffle forward", "advanced", 11, P::plus, [] (MetroConfig& c)
          { c.feel = 0.38; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.feel, 0.62); } },
        { "feel swing forward", "advanced", 11, P::plus, [] (MetroConfig& c)
          { c.feel = 0.62; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.feel, 0.5); } },
        { "feel normal backward", "advanced", 11, P::minus, [] (MetroConfig& c)
          { c.feel = 0.5; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.feel, 0.62); } },
        { "feel swing backward", "advanced", 11, P::minus, [] (MetroConfig& c)
          { c.feel = 0.62; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.feel, 0.38); } },
        { "feel shuffle backward", "advanced", 11, P::minus, [] (MetroConfig& c)
          { c.feel = 0.38; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.feel, 0.5); } },
        { "sound forward", "standard", 12, P::plus, [] (MetroConfig& c)
          { c.sound = "wood"; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.sound, "click"); } },
        { "sound click forward", "standard", 12, P::body, [] (MetroConfig& c)
          { c.sound = "click"; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.sound, "beep"); } },
        { "sound backward", "standard", 12, P::minus, [] (MetroConfig& c)
          { c.sound = "beep"; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.sound, "click"); } },
        { "sound unknown", "standard", 12, P::minus, [] (MetroConfig& c)
          { c.sound = "gong"; },
          [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.sound, "beep"); } },
        { "caption does nothing", "standard", 8, P::caption, none, [] (const Metronome& m)
          { EXPECT_EQ (m.liveConfig.beatsPerMeasure, 4); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MetroRig rig (c.page);
        c.before (rig.config());
        // Taken after the case's own changes and just before the click.
        const auto before = rig.generation();
        rig.click (c.id, c.part);
        c.check (rig.metronome);

        // A caption press must leave no trace: no hand-over and no flash. The checks after this
        // block would fail for it, hence the early continue.
        if (c.part == MetroPart::caption)
        {
            EXPECT_EQ (rig.generation(), before) << "nothing is published";
            EXPECT_EQ (rig.view.metroFlash, 0.0f);
            continue;
        }
        // Every change reaches the audio thread's copy, clamped.
        EXPECT_GT (rig.generation(), before);
        // The audio side's copy may be read only under this lock. The generation has to be fetched
        // before, since fetching it takes the same lock.
        const juce::SpinLock::ScopedLockType lock (rig.metronome.audioLock);
        // Converting the live program the way the hand-over does gives the values in the audio
        // side's own form, so both sides compare like with like.
        const MetroAudioConfig expected (rig.metronome.liveConfig);
        EXPECT_EQ (rig.metronome.pendingConfig.start, expected.start);
        EXPECT_EQ (rig.metronome.pendingConfig.mode, expected.mode);
        EXPECT_EQ (rig.metronome.pendingConfig.feel, expected.feel);
        EXPECT_EQ (rig.metronome.pendingConfig.sound, expected.sound);
        EXPECT_EQ (rig.view.metroPressed, c.id);
        EXPECT_EQ (rig.view.metroFlash, 1.0f);
    }
}

TEST (TovViewMetroClick, HostSyncSkipAndMutePads)
{
    MetroRig rig ("advanced");
    rig.click (14);
    EXPECT_FALSE (rig.metronome.hostSync.load());
    // The second click shows a real toggle and puts host sync back on.
    rig.click (14);
    EXPECT_TRUE (rig.metronome.hostSync.load());

    // Skips are counted and not flagged, so two quick presses add up to two and neither is lost.
    // Only the difference is checked, whatever the count was before.
    const auto skips = rig.metronome.skipCount;
    rig.click (20);
    rig.click (20);
    EXPECT_EQ (rig.metronome.skipCount, skips + 2);

    rig.config().subdivision = 4;
    // Setting the subdivision directly does not resize the mutes as a click would, so the list is
    // given its four entries by hand.
    rig.config().mutes.assign (4, false);
    // Pad 102 belongs to entry 102 - 100 = 2.
    rig.click (102);
    EXPECT_EQ (rig.config().mutes, (std::vector<bool>{ false, false, true, false }));
    {
        const juce::SpinLock::ScopedLockType lock (rig.metronome.audioLock);
        EXPECT_TRUE (rig.metronome.pendingConfig.mutes[2]);
    }
    rig.click (102);
    EXPECT_FALSE (rig.config().mutes[2]);

    // A pad without its entry (mutes shorter than the subdivision) changes nothing.
    rig.config().mutes.assign (1, false);
    // Pads are built from the subdivision, not from the list, so pad 103 exists although entry 3
    // does not. The click has to compare with the list's length before it touches the entry.
    rig.click (103);
    EXPECT_EQ (rig.config().mutes, (std::vector<bool>{ false }));

    // A new subdivision clears the mutes: five pads, none muted.
    rig.config().mutes.assign (4, true);
    // Plus takes the subdivision from 4 to 5. The old pattern, all muted here, would not fit the
    // new beat parts, so the list is replaced by five open entries.
    rig.click (9, MetroPart::plus);
    EXPECT_EQ (rig.config().subdivision, 5);
    EXPECT_EQ (rig.config().mutes, std::vector<bool> (5, false));
    int pads = 0;
    for (const auto& cell : rig.view.metroCells())
        pads += cell.id >= 100 ? 1 : 0;
    EXPECT_EQ (pads, 5);
}

TEST (TovViewMetroClick, SaveModeSlotsAndTheirQuestions)
{
    MetroRig rig ("learn");
    // The tempo marks which program is where: 133 is saved first, 150 overwrites it, and 99 later
    // stands for edits that loading throws away.
    rig.config().start = 133;

    // SAVE, then an empty slot: saved at once, save mode ends.
    rig.click (40);
    EXPECT_TRUE (rig.view.metroSaveMode);
    rig.click (31);
    EXPECT_FALSE (rig.view.metroSaveMode);
    EXPECT_TRUE (rig.metronome.hasSlot (4)); // the learn page's second slot
    // The live program is copied into the slot: the tempo set to 150 further down leaves this 133
    // alone until the overwrite is confirmed.
    EXPECT_EQ (rig.metronome.slots[4].start, 133);
    EXPECT_EQ (rig.view.metroConfirmSlot, -1);

    // SAVE, then the saved slot: the overwrite question; NO leaves the slot and save mode.
    rig.config().start = 150;
    rig.click (40);
    // The same two clicks as before now meet a filled slot, and that alone turns the instant save
    // into a question.
    rig.click (31);
    EXPECT_EQ (rig.view.metroConfirmSlot, 1);
    EXPECT_EQ (rig.view.metroConfirmKind, 1);
    EXPECT_EQ (rig.cell (52).text, "Overwrite preset 2?");
    rig.click (51);
    EXPECT_EQ (rig.view.metroConfirmSlot, -1);
    // Since NO keeps save mode on, the next click on the slot asks to overwrite again without
    // another SAVE. Had it ended, that click would ask to load instead.
    EXPECT_TRUE (rig.view.metroSaveMode);
    EXPECT_EQ (rig.metronome.slots[4].start, 133);

    // Again, YES: overwritten, save mode over.
    rig.click (31);
    rig.click (50);
    EXPECT_EQ (rig.metronome.slots[4].start, 150);
    EXPECT_FALSE (rig.view.metroSaveMode);
    // The pressed cell is YES itself, although its button is gone once the question is answered.
    EXPECT_EQ (rig.view.metroPressed, 50);

    // Not in save mode: an empty slot does nothing, a saved one asks to load.
    rig.click (32);
    EXPECT_EQ (rig.view.metroConfirmSlot, -1);
    // Differs from the slot's 150, so the tempo shows whether a load took place: 99 after the
    // cancel, 150 after YES.
    rig.config().start = 99;
    rig.click (31);
    EXPECT_EQ (rig.cell (52).text, "Load preset 2?");
    // The question itself cancels.
    rig.click (52);
    EXPECT_EQ (rig.view.metroConfirmSlot, -1);
    EXPECT_EQ (rig.config().start, 99);
    rig.click (31);
    // Taken between arming and YES, so the rise checked below comes from the load and not from
    // opening the question.
    const auto before = rig.generation();
    rig.click (50);
    EXPECT_EQ (rig.config().start, 150);
    EXPECT_GT (rig.generation(), before);
    {
        const juce::SpinLock::ScopedLockType lock (rig.metronome.audioLock);
        EXPECT_EQ (rig.metronome.pendingConfig.start, 150);
    }

    // SAVE twice leaves save mode and drops an armed question.
    rig.click (40);
    rig.click (40);
    EXPECT_FALSE (rig.view.metroSaveMode);
}

TEST (TovViewMetroClick, AnArmedQuestionSwallowsTabsAndRows)
{
    MetroRig rig ("standard");
    // Saved beforehand, because out of save mode an empty slot would not ask anything. Slot 0 is
    // the standard page's first, cell 30.
    rig.metronome.saveSlot (0);
    rig.click (30);
    ASSERT_EQ (rig.view.metroConfirmSlot, 0);

    // Tabs and rows are still built but only answer the question.
    rig.click (61);
    // One click does one thing: it drops the question, and the tab itself is not followed. A
    // second click would be needed to change the page.
    EXPECT_EQ (rig.metronome.uiMode, "standard");
    EXPECT_EQ (rig.view.metroConfirmSlot, -1);

    rig.click (30);
    rig.click (8, MetroPart::plus);
    // Still 4, so the plus button cancelled the question and did not add a beat as well.
    EXPECT_EQ (rig.config().beatsPerMeasure, 4);
    EXPECT_EQ (rig.view.metroConfirmSlot, -1);
}

TEST (TovViewMetroClick, ResetRestoresThePageDefaults)
{
    MetroRig rig ("advanced");
    // A reference to the live program, not a copy, so the checks after the reset see the restored
    // values through it.
    auto& c = rig.config();
    c.start = 300;
    c.end = 310;
    c.step = 7;
    c.stepDurationSec = 99.0;
    c.rampSec = 9.0;
    c.mode = "random";
    c.sound = "beep";
    c.clickVolume = 0.2f;
    // Save mode is switched on first to show that asking for a reset ends it.
    rig.click (40);
    rig.click (41);
    EXPECT_FALSE (rig.view.metroSaveMode);
    // 99 stands for the whole page in place of a slot. Nothing has been restored yet; that waits
    // for YES.
    EXPECT_EQ (rig.view.metroConfirmSlot, 99);
    EXPECT_EQ (rig.cell (52).text, "Reset ADVANCED to its defaults?");

    rig.click (50);
    EXPECT_EQ (c.start, 120);
    EXPECT_EQ (c.end, 160);
    EXPECT_EQ (c.step, 5);
    EXPECT_EQ (c.stepDurationSec, 30.0);
    EXPECT_EQ (c.rampSec, 4.0);
    EXPECT_EQ (c.mode, "step");
    EXPECT_EQ (c.sound, "wood");
    EXPECT_EQ (c.clickVolume, 0.7f);
    // Held to the end of the test, so nothing that takes the lock again, such as generation, may
    // follow.
    const juce::SpinLock::ScopedLockType lock (rig.metronome.audioLock);
    EXPECT_EQ (rig.metronome.pendingConfig.start, 120);
    EXPECT_EQ (rig.metronome.pendingConfig.rampSec, 4.0);
}

TEST (TovViewMetroClick, PageTabsSwitchTheProgramAndEndEverythingPending)
{
    MetroRig rig ("standard");
    rig.config().start = rig.config().end = 90;
    // Save mode and a number entry are both left open on purpose, so that the tab has both to
    // clear.
    rig.click (40);
    rig.click (15); // starts typing the tempo
    ASSERT_EQ (rig.view.metroTyping, 15);

    rig.click (61);
    EXPECT_EQ (rig.metronome.uiMode, "learn");
    EXPECT_FALSE (rig.view.metroSaveMode);
    EXPECT_EQ (rig.view.metroTyping, 0);
    EXPECT_TRUE (rig.has (20)); // the learn page's SKIP
    // A second tempo of its own for the learn page. The switches below have to bring back 90 and
    // then 70, which shows that each page keeps its program while the other is in use.
    rig.config().start = 70;

    rig.click (60);
    EXPECT_EQ (rig.metronome.uiMode, "standard");
    EXPECT_EQ (rig.config().start, 90);
    rig.click (61);
    EXPECT_EQ (rig.config().start, 70);
}

TEST (TovViewMetroClick, StandardTempoNeutralisesTheProgram)
{
    MetroRig rig ("standard");
    auto& c = rig.config();
    // Values the standard page does not show and that another source could have left behind.
    // Changing the tempo has to remove them, or the page would show one steady tempo while a ramp
    // or a swing was playing.
    c.mode = "ramp";
    c.feel = 0.6;
    c.rampSec = 3.0;
    // One step down from 120 to 119 for both ends, together with mode "step", an even feel of 0.5
    // and no glide.
    rig.click (15, MetroPart::minus);
    EXPECT_EQ (c.start, 119);
    EXPECT_EQ (c.end, 119);
    EXPECT_EQ (c.mode, "step");
    EXPECT_EQ (c.feel, 0.5);
    EXPECT_EQ (c.rampSec, 0.0);
}

TEST (TovViewMetroClick, NothingHappensWithoutAMetronomeOrOnIdZero)
{
    MetroRig rig;
    // Fetched while the metronome is still bound, because the list is empty without one. Clicking
    // these kept cells imitates a press that arrives after the unbinding.
    const auto cells = rig.view.metroCells();
    rig.view.metronome = nullptr;
    for (const auto& cell : cells)
        rig.view.metroClick (cell, cell.body.getCentre());
    EXPECT_EQ (rig.view.metroPressed, 0);
    rig.view.metroSetValue (1, 300.0);
    // The rig still owns the metronome, so its program can be checked even though the view has let
    // go of it.
    EXPECT_EQ (rig.config().start, 120);

    rig.view.metronome = &rig.metronome;
    // A default cell has the id 0, the one for "no cell", so it must not be noted as pressed even
    // with a metronome bound.
    rig.view.metroClick (Cell{}, {});
    EXPECT_EQ (rig.view.metroPressed, 0);
}

// ---- Values and typing.

TEST (TovViewMetroValues, SetValueClampsAndIgnoresUnknownIds)
{
    struct Case
    {
        int id;
        double v;
        std::function<double (const MetroConfig&)> field;
        double expected;
    };
    // Whole-number fields are cut, 99.9 to 99, while seconds keep their fraction, 12.25. Volume is
    // given in percent, 55 for 0.55. Some rows fold two results into one number: id 15 sets both
    // ends to 250, sum 500, and id 9 clamps 12 to 8 and makes eight mutes, 8 x 10 + 8 = 88.
    const Case cases[] = {
        { 1, 5.0, [] (const MetroConfig& c)
          { return (double) c.start; },
          20.0 },
        { 1, 1205.0, [] (const MetroConfig& c)
          { return (double) c.start; },
          400.0 },
        { 1, 99.9, [] (const MetroConfig& c)
          { return (double) c.start; },
          99.0 },
        { 2, 20.0, [] (const MetroConfig& c)
          { return (double) c.end; },
          20.0 },
        { 15, 250.7, [] (const MetroConfig& c)
          { return (double) (c.start + c.end); },
          500.0 },
        { 3, 0.0, [] (const MetroConfig& c)
          { return (double) c.step; },
          1.0 },
        { 3, 61.0, [] (const MetroConfig& c)
          { return (double) c.step; },
          60.0 },
        { 4, 4.0, [] (const MetroConfig& c)
          { return c.stepDurationSec; },
          5.0 },
        { 4, 12.25, [] (const MetroConfig& c)
          { return c.stepDurationSec; },
          12.25 },
        { 4, 9999.0, [] (const MetroConfig& c)
          { return c.stepDurationSec; },
          600.0 },
        { 5, -1.0, [] (const MetroConfig& c)
          { return c.rampSec; },
          0.0 },
        { 5, 121.0, [] (const MetroConfig& c)
          { return c.rampSec; },
          120.0 },
        { 8, 17.0, [] (const MetroConfig& c)
          { return (double) c.beatsPerMeasure; },
          16.0 },
        { 8, 0.0, [] (const MetroConfig& c)
          { return (double) c.beatsPerMeasure; },
          1.0 },
        { 9, 12.0, [] (const MetroConfig& c)
          { return (double) c.subdivision * 10 + (double) c.mutes.size(); },
          88.0 },
        { 13, 55.0, [] (const MetroConfig& c)
          { return (double) c.clickVolume; },
          0.55f },
        { 13, 250.0, [] (const MetroConfig& c)
          { return (double) c.clickVolume; },
          1.0 },
        { 13, -3.0, [] (const MetroConfig& c)
          { return (double) c.clickVolume; },
          0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " <- " + juce::String (c.v));
        MetroRig rig;
        const auto before = rig.generation();
        rig.view.metroSetValue (c.id, c.v);
        EXPECT_NEAR (c.field (rig.config()), c.expected, 1.0e-6);
        // Exactly one more: a single hand-over per value, even where two fields change together.
        EXPECT_EQ (rig.generation(), before + 1);
    }

    MetroRig rig;
    const auto before = rig.generation();
    const auto config = rig.config().start;
    // These are the headings, the cycled and switched rows, an id without a row and a negative
    // one. 300 would be a valid tempo other than the default, so a wrong assignment would show.
    for (int id : { 0, 6, 7, 10, 11, 12, 14, 16, -3 })
        rig.view.metroSetValue (id, 300.0);
    EXPECT_EQ (rig.generation(), before) << "ignored ids publish nothing";
    EXPECT_EQ (rig.config().start, config);
}

TEST (TovViewMetroTyping, ReturnStoresTheTypedNumberClamped)
{
    struct Case
    {
        const char* page;
        int id;
        const char* digits;
        std::function<double (const MetroConfig&)> field;
        double expected;
    };
    // Clamping waits for Return, so "1205" may be typed in full and only then becomes 400. Its row
    // combines both ends as start + 1000 x end = 400 + 400000. A leading zero is accepted: "07" is
    // 7.
    const Case cases[] = {
        { "standard", 15, "1205", [] (const MetroConfig& c)
          { return (double) c.start + 1000.0 * c.end; },
          400400.0 },
        { "learn", 1, "5", [] (const MetroConfig& c)
          { return (double) c.start; },
          20.0 },
        { "learn", 4, "45", [] (const MetroConfig& c)
          { return c.stepDurationSec; },
          45.0 },
        { "advanced", 5, "0", [] (const MetroConfig& c)
          { return c.rampSec; },
          0.0 },
        { "standard", 8, "07", [] (const MetroConfig& c)
          { return (double) c.beatsPerMeasure; },
          7.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.page) + " " + juce::String (c.id) + " " + c.digits);
        MetroRig rig (c.page);
        rig.click (c.id, MetroPart::body);
        ASSERT_EQ (rig.view.metroTyping, c.id);
        // The flash belongs to a change of value, and none has happened yet; Return sets it below.
        EXPECT_EQ (rig.view.metroFlash, 0.0f) << "starting an entry does not flash";
        rig.type (c.digits);
        EXPECT_EQ (rig.view.metroTypedText, c.digits);
        EXPECT_TRUE (rig.key (juce::KeyPress (juce::KeyPress::returnKey)));
        EXPECT_NEAR (c.field (rig.config()), c.expected, 1.0e-9);
        EXPECT_EQ (rig.view.metroTyping, 0);
        EXPECT_EQ (rig.view.metroPressed, c.id);
        EXPECT_EQ (rig.view.metroFlash, 1.0f);
    }
}

TEST (TovViewMetroTyping, EntryKeysAndWhatEndsAnEntry)
{
    MetroRig rig ("standard");
    rig.click (15, MetroPart::body);
    rig.type ("1234");
    // The key handler returns false for a key it does not use and JUCE then offers that key
    // elsewhere. An open entry takes digits up to four, Backspace, Return and Escape.
    EXPECT_FALSE (rig.key (metroKey ('5'))) << "a fifth digit is left to the host";
    EXPECT_FALSE (rig.key (metroKey ('x')));
    EXPECT_FALSE (rig.key (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' '))) << "Space goes to the entry, which refuses it";
    // Space did not start the metronome while the entry was open.
    EXPECT_FALSE (rig.metronome.running.load());
    EXPECT_EQ (rig.view.metroTypedText, "1234");
    EXPECT_TRUE (rig.key (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (rig.view.metroTypedText, "123");

    // Escape ends it without storing.
    EXPECT_TRUE (rig.key (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (rig.view.metroTyping, 0);
    // Still the default, so the typed 123 was thrown away although it would have been a valid
    // tempo.
    EXPECT_EQ (rig.config().start, 120);

    // An empty entry ends on Return without storing, but the row flashes.
    const auto before = rig.generation();
    rig.click (15, MetroPart::body);
    EXPECT_TRUE (rig.key (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (rig.generation(), before);
    EXPECT_EQ (rig.view.metroPressed, 15);
    EXPECT_EQ (rig.view.metroFlash, 1.0f);

    struct Case
    {
        const char* what;
        std::function<void (MetroRig&)> act;
        bool stillTyping;
    };
    // A caption and the slider leave the entry open. A step button, a gap or a point off the
    // screen closes it. Another value box closes it too but opens its own, so the flag is still
    // set, for row 8 then.
    const Case cases[] = {
        { "a caption", [] (MetroRig& r)
          { r.click (8, MetroPart::caption); },
          true },
        { "the Volume row", [] (MetroRig& r)
          { r.click (13, MetroPart::body); },
          true },
        { "a step button", [] (MetroRig& r)
          { r.click (8, MetroPart::plus); },
          false },
        { "the screen between cells", [] (MetroRig& r)
          { r.click (Pt (520.0f, 300.0f)); },
          false },
        { "off the screen", [] (MetroRig& r)
          { r.click (Pt (1020.0f, 300.0f)); },
          false },
        { "another row's value box", [] (MetroRig& r)
          { r.click (8, MetroPart::body); },
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MetroRig r ("standard");
        r.click (15, MetroPart::body);
        // 99 is a valid tempo, so if a click stored it the start would read 99 and not 120.
        r.type ("99");
        c.act (r);
        EXPECT_EQ (r.view.metroTyping != 0, c.stillTyping);
        EXPECT_EQ (r.config().start, 120) << "the typed digits are never stored by a click";
    }
}

// ---- Volume slider.

TEST (TovViewMetroVolume, PressAndDragFollowTheTrackAndTheReleaseEndsIt)
{
    MetroRig rig ("standard");
    const auto row = rig.cell (13);
    // The slider's track runs from the minus button's left edge to 52 units before the row's right
    // edge. A volume v lies at x0 + v x (x1 - x0), and the points below are computed that way.
    const auto x0 = row.minus.getX(), x1 = row.plus.getRight() - 52.0f;
    const auto y = row.area.getCentreY();

    rig.press ({ x0 + 0.25f * (x1 - x0), y });
    EXPECT_NEAR (rig.config().clickVolume, 0.25f, 1.0e-4f);
    EXPECT_TRUE (rig.view.metroDragging);
    EXPECT_EQ (rig.view.metroPressed, 13);
    EXPECT_EQ (rig.view.metroTyping, 0) << "the value box is the slider, not an entry";

    struct Step
    {
        Pt p;
        float volume;
    };
    // Only x counts once the drag has begun: it is turned into a share of the track and held
    // between 0 and 1, while y may be anywhere. The points leave the row and the screen to show
    // that no new hit test is made.
    const Step steps[] = {
        { { x0 + 0.8f * (x1 - x0), y }, 0.8f },
        { { x1 + 40.0f, 10.0f }, 1.0f }, // past the end, off the row
        { { -300.0f, 800.0f }, 0.0f },   // off the screen: still the slider's
        { { x0 + 0.5f * (x1 - x0), 400.0f }, 0.5f },
    };
    for (const auto& s : steps)
    {
        const auto before = rig.generation();
        rig.drag (s.p);
        EXPECT_NEAR (rig.config().clickVolume, s.volume, 1.0e-4f);
        // Each move is handed over at once, so the loudness follows the hand and does not wait for
        // the release.
        EXPECT_GT (rig.generation(), before);
    }
    {
        const juce::SpinLock::ScopedLockType lock (rig.metronome.audioLock);
        EXPECT_NEAR (rig.metronome.pendingConfig.clickVolume, 0.5f, 1.0e-4f);
    }

    // The drag holds in any unit until the release.
    rig.view.unit = {};
    rig.drag ({ x0 + 0.1f * (x1 - x0), y });
    EXPECT_NEAR (rig.config().clickVolume, 0.1f, 1.0e-4f);
    rig.release ({ 0.0f, 0.0f });
    EXPECT_FALSE (rig.view.metroDragging);
    // After the release the same kind of move has to do nothing; the volume stays at 0.1 and does
    // not go to 0.9.
    rig.drag ({ x0 + 0.9f * (x1 - x0), y });
    EXPECT_NEAR (rig.config().clickVolume, 0.1f, 1.0e-4f);
}

TEST (TovViewMetroVolume, HandOverKeepsUpWithAnAudioThreadTakingItOver)
{
    // The audio side only ever tries the hand-over lock; clicks and drags must neither wait on it
    // for long nor leave it held.
    MetroRig rig ("advanced");
    // The audio side is prepared before its thread starts, since the processing must not begin on
    // an unprepared metronome.
    rig.metronome.prepareAudio (48000.0, 64);
    std::atomic<bool> stop{ false };
    // From here to the join no fatal assertion may leave the test: destroying a thread that can
    // still be joined ends the whole program.
    std::thread audio ([&]
                       {
                           // The block is as long as the one announced to prepareAudio. The loop
                           // runs without a pause, which makes it meet the lock far more often
                           // than real playback would.
                           std::vector<float> l (64), r (64);
                           while (!stop.load())
                               rig.metronome.process (l.data(), r.data(), 64); });
    const auto row = rig.cell (13);
    for (int i = 0; i < 200; ++i)
    {
        // Adds 5 on even rounds and takes 5 off on odd ones, so the 200 rounds cancel out and the
        // tempo has to end at 120. Any lost or doubled click would leave it elsewhere.
        rig.click (1, i % 2 == 0 ? MetroPart::plus : MetroPart::minus);
        rig.press ({ row.minus.getX() + (float) (i % 100), row.area.getCentreY() });
        // The place of the release does not matter; it ends the drag so that the next round begins
        // with a fresh press.
        rig.release ({});
        rig.click (20);
    }
    // Must come before the join, which would otherwise wait forever for the loop.
    stop = true;
    audio.join();
    EXPECT_EQ (rig.config().start, 120);
    // A spin lock can be entered here only if neither side left it held. The exit below balances
    // this successful try.
    EXPECT_TRUE (rig.metronome.audioLock.tryEnter());
    rig.metronome.audioLock.exit();
}

// ---- The tick.

struct MetroShownRig
{
    // The order of the members matters. They are destroyed from the bottom up, so the window goes
    // before the view it shows, and the view before the metronome it points to.
    Metronome metronome;
    TovView view{ {} };
    RoomTest::ShownWindow shown{ view };

    MetroShownRig() { view.metronome = &metronome; }
};

TEST (TovViewMetroTick, SlotsBlinkEveryTenTicksInSaveMode)
{
    MetroShownRig shown;
    auto& v = shown.view;

    // The tick is called by hand, so its number is exact and no real time has to pass.
    v.timerCallback();
    EXPECT_EQ (v.metroBlinkTicks, 0) << "no counting outside save mode";

    v.metroSaveMode = true;
    std::vector<int> onTicks;
    for (int tick = 1; tick <= 45; ++tick)
    {
        v.timerCallback();
        if (v.metroBlink)
            onTicks.push_back (tick);
    }
    // The light changes at every tenth tick: on at 10, off at 20, on at 30, off at 40. The tenth
    // tick itself already counts as lit, which makes the first span 10 to 19.
    std::vector<int> expected;
    for (int tick = 10; tick <= 19; ++tick)
        expected.push_back (tick);
    for (int tick = 30; tick <= 39; ++tick)
        expected.push_back (tick);
    EXPECT_EQ (onTicks, expected);

    // Save mode ends while the slots are lit: the next tick puts them out.
    for (int tick = 46; tick <= 50; ++tick)
        v.timerCallback();
    // Tick 50 has just lit the slots again. It is fatal if they are dark, because the check below
    // would then pass without showing anything.
    ASSERT_TRUE (v.metroBlink);
    v.metroSaveMode = false;
    v.timerCallback();
    EXPECT_FALSE (v.metroBlink);
    // The count stops at 50 and is not set back: leaving save mode puts the light out but does not
    // touch the counter.
    EXPECT_EQ (v.metroBlinkTicks, 50);

    // The press flash decays by 0.86 a tick.
    v.metroFlash = 1.0f;
    v.timerCallback();
    v.timerCallback();
    // Two ticks from 1 give 0.86 x 0.86 = 0.7396, so each tick multiplies what is left and does
    // not take off a fixed amount.
    EXPECT_NEAR (v.metroFlash, 0.86f * 0.86f, 1.0e-6f);
}
} // namespace
} // namespace TOV_UNITY_ID
