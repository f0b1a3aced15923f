// The tick's repaint policy: which area each state repaints, the count-down to a settled room,
// and that a settled room repainted only where it changed shows the same pixels as the whole
// view painted afresh, frame after frame, from the generated art.

#include "RoomViewSupport.h"

#include "ui/art/ArtFolders.h"

#include <gtest/gtest.h>

#include <cstring>

namespace TOV_UNITY_ID
{

namespace
{
#if defined(TOV_TEST_ART_DIR)

/** The generated room in a shown window at the editor's default size, warmed up and lit, with
    the count-down clock (its face moves only with the tick, never with the wall clock). */
struct ShownRoom
{
    TovView view{ artDir() };
    RoomTest::ShownWindow shown{ view };

    ShownRoom()
    {
        RoomTest::lightTheRoom (view);
        view.clockMode = 2;
        view.countdownMs = 90000;
        view.countdownLeftMs = 61000;
        view.clockLastTick = juce::Time::getMillisecondCounterHiRes();
        view.paintedUnit = {};
    }
};

juce::Image blankFrame (const TovView& view)
{
    return juce::Image (juce::Image::RGB, view.getWidth(), view.getHeight(), true, juce::SoftwareImageType());
}

void paintInto (TovView& view, juce::Image& frame, const juce::RectangleList<int>* clip)
{
    juce::Graphics g (frame);
    if (clip != nullptr)
        g.reduceClipRegion (*clip);
    view.paintEntireComponent (g, false);
}

juce::int64 areaOf (const juce::RectangleList<int>& list)
{
    juce::int64 sum = 0;
    for (const auto& r : list)
        sum += (juce::int64) r.getWidth() * r.getHeight();
    return sum;
}

bool isWholeView (const TovView& view) { return view.tickRepainted.containsRectangle (view.getLocalBounds()); }

// A run of frames from the warm-up on. Every tick the frame kept as the screen keeps it is
// repainted only where the tick asked, and compared with the whole view painted from a still
// layer composed afresh. Along the way the levels, the pedals' lamps, a knob, the count-down
// and the delay's blink change.
void runBothWays (int width, int height, int ticks, float glowClock = 7.0f)
{
    ShownRoom room;
    auto& v = room.view;
    v.setSize (width, height);
    v.coverFit();
    v.warm = 0.0f;
    v.moteClock = 3.0f;
    v.glowClock = glowClock;

    juce::Slider delayTime, knob;
    delayTime.setRange (20.0, 1200.0, 0.01);
    delayTime.setValue (150.0, juce::dontSendNotification);
    ASSERT_TRUE (v.controls.count ("delay_DTIME") != 0);
    v.controls["delay_DTIME"].slider = &delayTime;
    auto* turned = &v.controls.begin()->second;
    if (turned == &v.controls["delay_DTIME"])
        turned = &std::next (v.controls.begin())->second;
    knob.setRange (0.0, 1.0);
    knob.setValue (0.2, juce::dontSendNotification);
    turned->slider = &knob;

    auto onScreen = blankFrame (v);
    paintInto (v, onScreen, nullptr);

    int partial = 0;
    juce::int64 partialArea = 0;
    for (int i = 0; i < ticks; ++i)
    {
        SCOPED_TRACE (i);
        if (i == 60)
        {
            v.inLevel = 0.4f;
            v.outLevel = 0.6f;
            v.pedalLevels.fill (0.8f);
            v.gateReduction.store (0.5f);
        }
        if (i == 90)
            knob.setValue (0.9, juce::dontSendNotification);
        if (i == 100)
        {
            v.inLevel = v.outLevel = 0.0f;
            v.pedalLevels.fill (0.0f);
            v.pedalLevels[2] = 1.0f;
        }

        v.timerCallback();
        if (v.tickRepainted.isEmpty())
            continue;
        if (!isWholeView (v))
        {
            ++partial;
            partialArea += areaOf (v.tickRepainted);
        }

        paintInto (v, onScreen, &v.tickRepainted);
        v.dropStillRoom();
        auto whole = blankFrame (v);
        paintInto (v, whole, nullptr);
        ASSERT_EQ (RoomTest::firstDifference (whole, onScreen), juce::Point<int> (-1, -1)) << width << " x " << height;
    }

    // The run did reach the settled room, whose repaints leave most of the view alone.
    EXPECT_GE (partial, 5);
    EXPECT_LT ((double) partialArea / partial, 0.6 * width * height);
    v.controls["delay_DTIME"].slider = nullptr;
    turned->slider = nullptr;
}

TEST (TovViewRepaint, PartialRepaintsShowTheSamePixelsAsWholeOnes)
{
    runBothWays (1064, 588, 150);
}

TEST (TovViewRepaint, PartialRepaintsShowTheSamePixelsAsWholeOnesAtAnotherScale)
{
    runBothWays (1517, 873, 70);
}

// The wandering glow turning back at either end of its path: it creeps by single pixels, half
// outside the view, while its strength steps.
TEST (TovViewRepaint, PartialRepaintsShowTheSamePixelsAsWholeOnesWithTheGlowAtItsEnds)
{
    // sin (0.11 t) at +1 and -1.
    for (const auto glowClock : { 14.28f, 42.84f })
    {
        SCOPED_TRACE (glowClock);
        runBothWays (1064, 588, 110, glowClock);
    }
}

/** The rows' spans of the pixels that differ between two pictures, added up: the least a
    repaint made of full rows' stretches could cover. */
juce::int64 rowSpansOfDifference (const juce::Image& a, const juce::Image& b)
{
    juce::int64 sum = 0;
    for (int y = 0; y < a.getHeight(); ++y)
    {
        int left = a.getWidth(), right = -1;
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
            {
                left = juce::jmin (left, x);
                right = x;
            }
        sum += right >= left ? right - left + 1 : 0;
    }
    return sum;
}

// The wandering glow alone moving: its box reaches well beyond the pixels it changes (a faint
// glow's rim and its box's corners round to nothing; the box is about 1.3 times the rows'
// spans that change here). What the tick repaints covers every changed pixel and stays close
// to them.
TEST (TovViewRepaint, TheGlowRepaintsWhereItChangesPixelsNotItsBox)
{
    ShownRoom room;
    auto& v = room.view;
    v.motes.clear();
    v.clockScreen = {};
    v.hasJewel = false;
    v.cableLevel = 0.0f;
    v.glowClock = 7.0f;

    auto before = blankFrame (v);
    paintInto (v, before, nullptr);
    int repaints = 0;
    juce::int64 repainted = 0, changed = 0;
    for (int i = 0; i < 40; ++i)
    {
        SCOPED_TRACE (i);
        v.timerCallback();
        // Every second tick: what changed since the last repaint.
        if (v.tickRepainted.isEmpty())
            continue;
        auto after = blankFrame (v);
        paintInto (v, after, nullptr);
        ASSERT_FALSE (isWholeView (v));
        ++repaints;
        repainted += areaOf (v.tickRepainted);
        changed += rowSpansOfDifference (before, after);
        for (int y = 0; y < v.getHeight(); ++y)
            for (int x = 0; x < v.getWidth(); ++x)
                if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
                {
                    ASSERT_TRUE (v.tickRepainted.containsPoint ({ x, y })) << x << ", " << y;
                }
        before = after;
    }
    EXPECT_GE (repaints, 10);
    EXPECT_GT (changed, 0);
    EXPECT_LT ((double) repainted, 1.22 * (double) changed);
}

// The clock's face and the bottom strip's keys are kept as pictures between paints. While the
// pointer comes and goes over the keys, a key flashes and a switch is pushed, the view painted
// with what it kept shows what it shows painted afresh.
TEST (TovViewRepaint, KeptPicturesShowWhatAFreshPaintShows)
{
    ShownRoom room;
    auto& v = room.view;
    auto kept = blankFrame (v);
    paintInto (v, kept, nullptr);
    int clockFaces = 0;
    auto clockWas = v.clockText();
    for (int i = 0; i < 60; ++i)
    {
        SCOPED_TRACE (i);
        if (i == 4)
            v.stripHovered = 0;
        if (i == 16)
            v.stripHovered = 2;
        if (i == 26)
        {
            v.stripHovered = -1;
            v.stripFlash[1] = 1.0f;
        }
        if (i == 40)
            v.monoOn = !v.monoOn;
        if (i % 10 == 5)
            v.countdownLeftMs -= 1000; // the clock shows another second
        v.timerCallback();
        clockFaces += v.clockText() != clockWas ? 1 : 0;
        clockWas = v.clockText();

        paintInto (v, kept, nullptr);
        v.dropStillRoom();
        auto fresh = blankFrame (v);
        paintInto (v, fresh, nullptr);
        ASSERT_EQ (RoomTest::firstDifference (fresh, kept), juce::Point<int> (-1, -1));
    }
    EXPECT_GE (clockFaces, 6);
}

// A close-up lays the strip out without its help key; back in the room the key is there again,
// though the strip looks as it did when its picture was kept.
TEST (TovViewRepaint, TheStripKeysAreLaidOutAgainBackInTheRoom)
{
    ShownRoom room;
    auto& v = room.view;
    auto frame = blankFrame (v);
    paintInto (v, frame, nullptr);
    const auto help = v.helpKey;
    ASSERT_FALSE (help.isEmpty());

    v.unit = "amp";
    v.zoom = 1.0f;
    paintInto (v, frame, nullptr);
    EXPECT_TRUE (v.helpKey.isEmpty());

    v.unit = {};
    v.zoom = 0.0f;
    paintInto (v, frame, nullptr);
    EXPECT_EQ (v.helpKey, help);
}

// The dust's many small areas reach the window as a few rectangles: each one costs its own
// copy to the window and a cut in the clip under every blit of the paint.
TEST (TovViewRepaint, TheSettledRoomRepaintsAFewRectangles)
{
    ShownRoom room;
    auto& v = room.view;
    auto frame = blankFrame (v);
    paintInto (v, frame, nullptr);
    int partial = 0, most = 0;
    juce::int64 area = 0;
    for (int i = 0; i < 40; ++i)
    {
        v.timerCallback();
        if (v.tickRepainted.isEmpty())
            continue;
        if (!isWholeView (v))
        {
            ++partial;
            most = juce::jmax (most, v.tickRepainted.getNumRectangles());
            area += areaOf (v.tickRepainted);
        }
        paintInto (v, frame, &v.tickRepainted);
    }
    EXPECT_GE (partial, 10);
    // A hundred and thirty motes, each where it was and where it is.
    EXPECT_LE (most, 40);
    // Still well within the room.
    EXPECT_LT ((double) area / partial, 0.5 * v.getWidth() * v.getHeight());
}

TEST (TovViewRepaint, EachStateRepaintsItsArea)
{
    enum class Area
    {
        wholeEveryTick,
        wholeEverySecondTick,
        liveEverySecondTick,
        movedEverySecondTick,
        nothing
    };
    struct Case
    {
        const char* name;
        const char* unit;
        float warm, lampFade;
        bool powerOn, unitPainted;
        Area expected;
    };
    const Case cases[] = {
        { "settled room", "", 1.0f, 1.0f, true, true, Area::movedEverySecondTick },
        { "room warming up", "", 0.5f, 1.0f, true, true, Area::wholeEveryTick },
        { "lamp fading", "", 1.0f, 0.5f, true, true, Area::wholeEveryTick },
        { "unit changed", "amp", 1.0f, 1.0f, true, false, Area::wholeEveryTick },
        { "amplifier close-up", "amp", 1.0f, 1.0f, true, true, Area::liveEverySecondTick },
        { "lamp close-up", "above", 1.0f, 1.0f, true, true, Area::wholeEverySecondTick },
        { "paper", "paper", 1.0f, 1.0f, true, true, Area::nothing },
    };

    ShownRoom room;
    auto& v = room.view;
    auto frame = blankFrame (v);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        v.unit = c.unit;
        v.zoom = v.unit.isNotEmpty() ? 1.0f : 0.0f;
        v.warm = c.warm;
        v.lampFade = c.lampFade;
        v.powerOn = c.powerOn;
        paintInto (v, frame, nullptr);
        v.paintedUnit = c.unitPainted ? v.unit : juce::String ("elsewhere");

        std::vector<juce::RectangleList<int>> repainted;
        for (int i = 0; i < 4; ++i)
        {
            v.timerCallback();
            repainted.push_back (v.tickRepainted);
            // The screen takes what was asked for.
            if (!v.tickRepainted.isEmpty())
                paintInto (v, frame, &v.tickRepainted);
            if (!c.unitPainted)
                v.paintedUnit = "elsewhere";
        }

        int nonEmpty = 0, whole = 0;
        for (const auto& r : repainted)
        {
            nonEmpty += r.isEmpty() ? 0 : 1;
            whole += r.containsRectangle (v.getLocalBounds()) ? 1 : 0;
        }
        switch (c.expected)
        {
            case Area::wholeEveryTick:
                EXPECT_EQ (whole, 4);
                break;
            case Area::wholeEverySecondTick:
                EXPECT_EQ (whole, 2);
                EXPECT_EQ (nonEmpty, 2);
                EXPECT_NE (repainted[0].isEmpty(), repainted[1].isEmpty());
                break;
            case Area::liveEverySecondTick:
                EXPECT_EQ (nonEmpty, 2);
                EXPECT_EQ (whole, 0);
                for (const auto& r : repainted)
                {
                    if (!r.isEmpty())
                    {
                        EXPECT_EQ (r.getBounds(), v.liveCloseRegion().getIntersection (v.getLocalBounds()));
                    }
                }
                break;
            case Area::movedEverySecondTick:
                EXPECT_EQ (nonEmpty, 2);
                EXPECT_EQ (whole, 0);
                EXPECT_NE (repainted[0].isEmpty(), repainted[1].isEmpty());
                for (const auto& r : repainted)
                    EXPECT_LT (areaOf (r), (juce::int64) v.getWidth() * v.getHeight() / 2);
                break;
            case Area::nothing:
                EXPECT_EQ (nonEmpty, 0);
                break;
        }
    }
}

// A close-up shows the other units' lamps as the room lights them, but leaves them out of what
// it repaints while they hold still: a settled tick repaints only its live region, and a lamp
// that changes is repainted on its own, to the pixels a whole paint gives.
TEST (TovViewRepaint, ACloseUpRepaintsTheOtherUnitsLampsOnlyWhenTheyChange)
{
    for (const auto* unitName : { "guitar", "comp" })
    {
        SCOPED_TRACE (unitName);
        ShownRoom room;
        auto& v = room.view;
        v.unit = unitName;
        v.zoom = 1.0f;
        v.paintedUnit = unitName;
        v.pedalLevels.fill (0.45f);
        v.gateReduction.store (0.0f);
        auto frame = blankFrame (v);
        paintInto (v, frame, nullptr);

        const auto watched = v.watchedLamps();
        const auto reduction = std::find_if (watched.begin(), watched.end(), [&] (const auto& lamp)
                                             { return lamp.key == juce::String (unitName) + "/gate_reduction"; });
        ASSERT_NE (reduction, watched.end());
        EXPECT_GE (watched.size(), 2u);
        const auto live = v.liveCloseRegion().getIntersection (v.getLocalBounds());
        for (const auto& lamp : watched)
            EXPECT_FALSE (live.contains (lamp.area)) << lamp.key;

        int repaints = 0;
        for (int i = 0; i < 6; ++i)
        {
            v.timerCallback();
            if (v.tickRepainted.isEmpty())
                continue;
            ++repaints;
            EXPECT_EQ (v.tickRepainted.getBounds(), live) << i;
            paintInto (v, frame, &v.tickRepainted);
        }
        EXPECT_EQ (repaints, 3);

        // The gate closes on silence: its reducing lamp lights.
        const auto centre = reduction->area.getCentre();
        const auto dark = frame.getPixelAt (centre.x, centre.y);
        v.gateReduction.store (1.0f);
        juce::RectangleList<int> repainted;
        for (int i = 0; i < 2; ++i)
        {
            v.timerCallback();
            repainted.add (v.tickRepainted);
            paintInto (v, frame, &v.tickRepainted);
        }
        EXPECT_TRUE (repainted.containsRectangle (reduction->area));
        auto whole = blankFrame (v);
        paintInto (v, whole, nullptr);
        int differ = 0;
        for (int y = reduction->area.getY(); y < reduction->area.getBottom(); ++y)
            for (int x = reduction->area.getX(); x < reduction->area.getRight(); ++x)
                differ += frame.getPixelAt (x, y) != whole.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differ, 0);
        EXPECT_GT (RoomTest::colourDistance (frame.getPixelAt (centre.x, centre.y), dark), 60) << "lit";
    }
}

TEST (TovViewRepaint, TheHelpStripRepaintsItsOwnAreaWhileItMoves)
{
    ShownRoom room;
    auto& v = room.view;
    auto frame = blankFrame (v);
    paintInto (v, frame, nullptr);
    for (int i = 0; i < 2; ++i)
        v.timerCallback();
    // Every tick while the hover glow rises, whatever the policy adds.
    v.stripHovered = 0;
    for (int i = 0; i < 4; ++i)
    {
        v.timerCallback();
        EXPECT_TRUE (v.tickRepainted.containsRectangle ({ 0, 588 - 70, 580, 70 })) << i;
        EXPECT_FALSE (isWholeView (v)) << i;
    }
}

TEST (TovViewRepaint, TheRoomRepaintsWholeUntilItSettles)
{
    ShownRoom room;
    auto& v = room.view;
    auto frame = blankFrame (v);
    paintInto (v, frame, nullptr);

    // Warming up: the whole view every tick until the warm-up reaches 1 (48 ticks from 0),
    // then every second tick, and then only where the room moved.
    v.warm = 0.0f;
    int ticks = 0;
    while (ticks < 100 && v.warm < 1.0f)
    {
        v.timerCallback();
        ++ticks;
        if (v.warm < 1.0f)
        {
            EXPECT_TRUE (isWholeView (v)) << ticks;
        }
    }
    EXPECT_GE (ticks, 48);
    EXPECT_LE (ticks, 49);
    paintInto (v, frame, nullptr);
    int repaints = 0;
    for (int i = 0; i < 8; ++i)
    {
        v.timerCallback();
        repaints += v.tickRepainted.isEmpty() ? 0 : 1;
        if (!v.tickRepainted.isEmpty())
            paintInto (v, frame, &v.tickRepainted);
        if (i >= 2)
        {
            EXPECT_FALSE (isWholeView (v)) << i;
        }
    }
    EXPECT_EQ (repaints, 4);

    // Power off: whole every tick while the lamp eases to within 0.001 of dark (0.055 of
    // the rest per tick: 122 ticks from 1).
    v.powerOn = false;
    ticks = 0;
    while (ticks < 200 && v.lampFade >= 0.001f)
    {
        v.timerCallback();
        ++ticks;
        if (v.lampFade >= 0.001f)
        {
            EXPECT_TRUE (isWholeView (v)) << ticks;
        }
    }
    EXPECT_GE (ticks, 121);
    EXPECT_LE (ticks, 124);

    // Dark and settled: no dust, no glow; at most the clock's digits and separators change.
    paintInto (v, frame, nullptr);
    for (int i = 0; i < 6; ++i)
    {
        v.timerCallback();
        EXPECT_LT (areaOf (v.tickRepainted), (juce::int64) v.getWidth() * v.getHeight() / 20) << i;
        if (!v.tickRepainted.isEmpty())
            paintInto (v, frame, &v.tickRepainted);
    }
}

TEST (TovViewRepaint, TheCountDownStopsBelowZero)
{
    ShownRoom room;
    auto& v = room.view;
    v.countdownLeftMs = 10;
    v.clockLastTick = juce::Time::getMillisecondCounterHiRes() - 16.0;
    v.timerCallback();
    // 16 ms and whatever the tick itself took.
    EXPECT_LE (v.countdownLeftMs, -6);
    EXPECT_GE (v.countdownLeftMs, -40);
    const auto left = v.countdownLeftMs;
    v.clockLastTick -= 50.0;
    v.timerCallback();
    EXPECT_EQ (v.countdownLeftMs, left);
}

TEST (TovViewRepaint, AKnobTurnedComposesTheStillLayerAgain)
{
    ShownRoom room;
    auto& v = room.view;
    juce::Slider knob;
    knob.setRange (0.0, 1.0);
    knob.setValue (0.1, juce::dontSendNotification);
    ASSERT_FALSE (v.controls.empty());
    auto& turned = v.controls.begin()->second;
    turned.slider = &knob;

    auto frame = blankFrame (v);
    paintInto (v, frame, nullptr);
    const auto before = v.stillRoomKeyNow();
    knob.setValue (0.9, juce::dontSendNotification);
    EXPECT_NE (v.stillRoomKeyNow(), before);
    // The next settled tick repaints the whole view, and the view shows the knob where it is.
    v.timerCallback();
    if (v.tickRepainted.isEmpty())
        v.timerCallback();
    EXPECT_TRUE (isWholeView (v));
    paintInto (v, frame, &v.tickRepainted);
    v.dropStillRoom();
    auto fresh = blankFrame (v);
    paintInto (v, fresh, nullptr);
    EXPECT_EQ (RoomTest::firstDifference (fresh, frame), juce::Point<int> (-1, -1));
    turned.slider = nullptr;
}

#endif
} // namespace
} // namespace TOV_UNITY_ID
