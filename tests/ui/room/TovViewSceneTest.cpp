// The scene reader against small hand-written art folders: the value conventions (boxes,
// points, quads; a wrong shape reads as missing), the room composition, the close-up
// descriptions, the post-its and the control sprites.

#include "RoomSceneSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace TOV_UNITY_ID
{

namespace
{
using RoomTest::SceneFolder;
using Box = juce::Rectangle<float>;
using Pt = juce::Point<float>;

// ---- Value conventions, read through the scene members that take them.

struct ValueCase
{
    // Spliced unquoted into the scene text as the value of "box", so a string case has to carry
    // its own escaped quotes.
    const char* json; // the value under test
    // Box takes x, y, width and height while the JSON holds left, top, right and bottom, so [1, 2,
    // 11, 22] is expected as (1, 2, 10, 20).
    Box box;          // what paper.box reads as
};

// Runs each value through a whole scene document and looks at paperBox, so the number rules are
// checked by way of a member that uses them. A refused value shows up as the default Box(), the
// same result as a missing one.
TEST (TovViewScene, BoxesNeedFourNumbersAndKeepTheirOrder)
{
    // The two large cases bracket the size limit: 99999999 is accepted and 200000000 is refused. A
    // float cannot hold 99999999 and rounds it to 100000000, and the expected width rounds to
    // 200000000 in the same way, so that row still compares equal.
    const ValueCase cases[] = {
        { "[1, 2, 11, 22]", Box (1, 2, 10, 20) },
        { "[1, 2, 11, 22, 99]", Box (1, 2, 10, 20) }, // extra elements ignored
        { "[10, 20, 5, 5]", Box (10, 20, -5, -15) },  // reversed: stored as given, holds nothing
        { "[1.5, 2.25, 3.5, 4.25]", Box (1.5f, 2.25f, 2.0f, 2.0f) },
        { "[1, 2, 3]", Box() },
        { "[]", Box() },
        { "[\"1\", 2, 3, 4]", Box() }, // a numeric string is not a number
        { "[true, 2, 3, 4]", Box() },  // nor is a boolean
        { "[1, 2, 1e400, 4]", Box() }, // nor infinity
        { "[1, 2, 1e300, 4]", Box() }, // nor a number far outside any picture
        { "[1, 2, 200000000, 4]", Box() },
        { "[-99999999, 2, 99999999, 4]", Box (-99999999.0f, 2, 199999998.0f, 2) },
        { "[null, 2, 3, 4]", Box() },
        { "{\"x\": 1}", Box() },
        { "\"wide\"", Box() },
        { "null", Box() },
    };
    for (const auto& c : cases)
    {
        // The loop uses EXPECT, so later cases run after a failure; the trace puts the JSON of the
        // failing one in the message.
        SCOPED_TRACE (c.json);
        // A new folder for each case, so no file of the previous case can influence this one.
        SceneFolder f;
        const auto view = f.viewOfScene (juce::String (R"({"paper": {"box": )") + c.json + "}}");
        EXPECT_EQ (view->paperBox, c.box);
    }
}

// The same value is read as the metronome LED and as the amplifier jewel. The jewel has a flag,
// hasJewel, which tells a refused value from a real point at the origin; both would otherwise read
// as (0, 0).
TEST (TovViewScene, PointsNeedTwoNumbersAndAreOnlyTakenWhenValid)
{
    struct Case
    {
        // Goes into the document twice, once as metronome.led and once as amp.jewel.px.
        const char* json;
        // Expected state of hasJewel. It is true for [5, 6, 7] as well, because elements after the
        // second are ignored.
        bool isPoint;
        // The empty braces in the refused cases give the default point (0, 0), which is what both
        // members hold when nothing was taken.
        Pt point;
    };
    const Case cases[] = {
        { "[5, 6]", true, Pt (5, 6) },
        { "[5, 6, 7]", true, Pt (5, 6) },
        { "[-5.5, 0]", true, Pt (-5.5f, 0) },
        { "[5]", false, {} },
        { "[\"5\", 6]", false, {} },
        { "[5, 1e400]", false, {} },
        { "{\"x\": 5, \"y\": 6}", false, {} },
        { "null", false, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        SceneFolder f;
        // One text, two readers: if the metronome and the jewel ever disagreed on what counts as a
        // point, one of the checks below would fail.
        const auto view = f.viewOfScene (juce::String (R"({"metronome": {"led": )") + c.json + R"(}, "amp": {"jewel": {"px": )" + c.json + "}}}");
        EXPECT_EQ (view->metroLed, c.point);
        EXPECT_EQ (view->hasJewel, c.isPoint);
        EXPECT_EQ (view->jewelPx, c.point);
    }
}

// The length is judged by the number of elements and not by how many of them are good points. Four
// elements with two bad corners still make a quad, while three or five good corners make none.
TEST (TovViewScene, QuadsNeedExactlyFourElementsAndABadCornerStaysAtZero)
{
    struct Case
    {
        const char* json;
        // Empty braces mean four corners at (0, 0), the value left behind when the whole quad is
        // refused.
        TovView::Quad quad;
    };
    // In the second case corners 1 and 3 are refused and stay at (0, 0), and corners 0 and 2 keep
    // their places. The good corners do not move up to fill the gaps.
    const Case cases[] = {
        { "[[1, 2], [3, 4], [5, 6], [7, 8]]", { Pt (1, 2), Pt (3, 4), Pt (5, 6), Pt (7, 8) } },
        { "[[1, 2], \"x\", [5, 6], [7]]", { Pt (1, 2), Pt(), Pt (5, 6), Pt() } },
        { "[[1, 2], [3, 4], [5, 6]]", {} },
        { "[[1, 2], [3, 4], [5, 6], [7, 8], [9, 9]]", {} },
        { "\"none\"", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        SceneFolder f;
        // The metronome and the tape are given the same screen value, so both members have to
        // follow the same quad rule.
        const auto view = f.viewOfScene (juce::String (R"({"metronome": {"screen": )") + c.json + R"(}, "tape": {"screen": )" + c.json + "}}");
        EXPECT_TRUE (RoomTest::sameQuad (view->metroQuad, c.quad));
        EXPECT_TRUE (RoomTest::sameQuad (view->tapeQuad, c.quad));
    }
}

// Separates a scene that exists but yields no content from a scene that is not there. The test
// after this one covers the second state, and the two differ in the post-its, the controls and the
// amplifier box.
TEST (TovViewScene, UnreadableScenesReadAsEmptyButThePlatesAndCloseUpsStillLoad)
{
    // Apart from the last one, each document carries a gate pedal with a good box, so an empty
    // pedal list below shows that nothing is salvaged from a document that fails as a whole. The
    // long integer has twenty digits, more than a signed 64-bit number can hold.
    const char* documents[] = {
        R"({"pedals": {"gate": {"box": [1, 2, 3, 4]}})",                     // cut short
        R"({"": 1, "pedals": {"gate": {"box": [1, 2, 3, 4]}}})",             // an empty key
        R"([{"pedals": {"gate": {"box": [1, 2, 3, 4]}}}])",                  // not an object
        R"({"pedals": {"gate": {"box": [1, 2, 3, 99999999999999999999]}}})", // an integer too long
        "",
    };
    for (const auto* doc : documents)
    {
        SCOPED_TRACE (doc);
        SceneFolder f;
        f.picture ("room.png", 38, 21);
        f.picture ("close/amp.png", 38, 21);
        // The place has neither a quad nor a picture file; its box alone is enough for the entry
        // counted below.
        f.write ("note.json", R"({"yellow": {"box": [1, 2, 3, 4]}})");
        // An empty description is enough to register a control under its name.
        f.write ("sprites/index.json", R"({"knobs": {"gate_MODE": {}}})");
        const auto view = f.viewOfScene (doc);
        EXPECT_TRUE (view->roomPlate.isValid());
        EXPECT_EQ (view->closeFiles.count ("amp"), 1u);
        // The pedal in the text must not come through, even where it stands complete before the
        // point of failure.
        EXPECT_TRUE (view->pedals.empty());
        EXPECT_TRUE (view->hotspots.empty());
        // The post-its and the sprites hang off a scene that exists, readable or not.
        EXPECT_EQ (view->noteSpots.size(), 1u);
        EXPECT_EQ (view->controls.count ("gate_MODE"), 1u);
        // The amplifier box is computed even without a panel: an empty panel at the origin is
        // widened by 14 on the left and right and by 40 above and below, giving (-14, -40, 28,
        // 80).
        EXPECT_EQ (view->ampBox, Box (-14, -40, 28, 80));
    }
}

// The counterpart of the unreadable scene: the note and sprite documents are well formed here, yet
// they are not taken up because no scene document goes with them.
TEST (TovViewScene, WithoutASceneNothingOfTheCompositionIsRead)
{
    SceneFolder f;
    f.picture ("room.png", 38, 21);
    f.picture ("close/amp.png", 38, 21);
    f.write ("note.json", R"({"yellow": {"box": [1, 2, 3, 4], "quad": [[1, 1], [2, 1], [2, 2], [1, 2]]}})");
    f.write ("sprites/index.json", R"({"knobs": {"gate_MODE": {"tile": 4}}})");
    // view() is called without writing a scene, unlike viewOfScene in the tests above.
    const auto view = f.view();
    EXPECT_TRUE (view->roomPlate.isValid());
    EXPECT_EQ (view->closeFiles.count ("amp"), 1u);
    EXPECT_TRUE (view->noteSpots.empty());
    EXPECT_TRUE (view->controls.empty());
    // Not even the margins are applied, so the box stays at its default instead of the (-14, -40,
    // 28, 80) that an empty scene gives.
    EXPECT_EQ (view->ampBox, Box());
}

// ---- The room composition.

TEST (TovViewScene, PedalsKeepTextOrderWithTheirSwitchesAndLeds)
{
    // Pedals are expected in the order of the text, not sorted by name: gate comes before comp.
    // Their LEDs go into one flat list in which each entry carries the name of its pedal.
    SceneFolder f;
    // The second switch of gate, the switches object of comp and the bare number for drive are the
    // odd shapes. None of them may cost a pedal its entry.
    const auto view = f.viewOfScene (R"({"pedals": {
        "gate": {"box": [360, 840, 460, 1010], "switches": [{"box": [390, 950, 430, 995]}, {"box": [0, 0, 9, 9]}],
                 "leds": [{"key": "gate", "px": [410, 860], "radius": 0.005}, {"px": [380, 860]}]},
        "comp": {"box": [480, 840, 580, 1010], "switches": {"box": [1, 2, 3, 4]}},
        "drive": 12}})");
    // ASSERT rather than EXPECT, because the indexing below would run past the end of a shorter
    // list.
    ASSERT_EQ (view->pedals.size(), 3u);
    EXPECT_EQ (view->pedals[0].name, "gate");
    EXPECT_EQ (view->pedals[1].name, "comp");
    EXPECT_EQ (view->pedals[2].name, "drive");
    EXPECT_EQ (view->pedals[0].box, Box (360, 840, 100, 170));
    // Only the first element of switches supplies the box; the second one, [0, 0, 9, 9], leaves no
    // trace here.
    EXPECT_EQ (view->pedals[0].switchBox, Box (390, 950, 40, 45));
    EXPECT_EQ (view->pedals[1].switchBox, Box()); // switches must be an array
    EXPECT_EQ (view->pedals[2].box, Box());
    // The reader leaves the button pointer null; a scene document has nothing to fill it with.
    EXPECT_EQ (view->pedals[0].button, nullptr);

    ASSERT_EQ (view->pedalLeds.size(), 2u);
    EXPECT_EQ (view->pedalLeds[0].pedal, "gate");
    EXPECT_EQ (view->pedalLeds[0].key, "gate");
    EXPECT_EQ (view->pedalLeds[0].px, Pt (410, 860));
    // The radius in the scene is a fraction that is scaled by 900: 0.005 * 900 = 4.5. The
    // tolerance absorbs the float rounding of that product.
    EXPECT_NEAR (view->pedalLeds[0].radius, 4.5f, 1.0e-4f);
    EXPECT_EQ (view->pedalLeds[1].key, "");
    // No lower limit applies to pedal LEDs: a missing radius stays 0, whereas the meter radius is
    // raised to at least 1.
    EXPECT_EQ (view->pedalLeds[1].radius, 0.0f);
}

// A fader whose two ends coincide has no direction to move in, so it is left out, and a pedal left
// with no faders gets no entry in the map at all.
TEST (TovViewScene, RoomFadersAreNamedAfterTheirPedalAndDroppedWhenTheirEndsMeet)
{
    SceneFolder f;
    // The param of the first fader is a number and still has to become the text "100" in its name.
    // LEVEL has equal ends and drops out, so the fader for 200 moves up to index 1.
    const auto view = f.viewOfScene (R"({"pedals": {
        "eq": {"faders": [{"param": 100, "lo": [0, 0], "hi": [0, 50]},
                          {"param": "LEVEL", "lo": [10, 20], "hi": [10, 20], "w": 4},
                          {"param": "200", "key": "ignored", "lo": [5, 60], "hi": [5, 10], "w": 1.5},
                          {"param": "400", "lo": [7, 60], "hi": [8, 10], "w": 4.5}]},
        "comp": {"faders": [{"param": "X", "lo": [1, 2], "hi": [1, 2]}]}}})");
    ASSERT_EQ (view->roomFaders.count ("eq"), 1u);
    EXPECT_EQ (view->roomFaders.count ("comp"), 0u); // an empty list is not stored
    const auto& faders = view->roomFaders.at ("eq");
    ASSERT_EQ (faders.size(), 3u);
    // The name is the pedal, an underscore and the param. A "key" in the entry plays no part for
    // room faders, unlike in the close-ups, where it is the name.
    EXPECT_EQ (faders[0].name, "eq_100");
    EXPECT_EQ (faders[0].lo, Pt (0, 0));
    EXPECT_EQ (faders[0].hi, Pt (0, 50));
    // Widths have a floor of 2: the missing one and the 1.5 of the next fader both become 2, while
    // 4.5 is kept.
    EXPECT_EQ (faders[0].w, 2.0f);
    EXPECT_EQ (faders[1].name, "eq_200");
    EXPECT_EQ (faders[1].w, 2.0f);
    EXPECT_EQ (faders[2].name, "eq_400");
    EXPECT_EQ (faders[2].w, 4.5f);
}

// The panel grows by 14 to each side and 40 up and down, then is joined with the box of the
// amp_head target. For [100, 200, 300, 400] the left edge is 100 - 14 = 86, the top 200 - 40 =
// 160, the width 200 + 28 = 228 and the height 200 + 80 = 280.
TEST (TovViewScene, AmplifierBoxIsThePanelWidenedAndJoinsTheHead)
{
    struct Case
    {
        const char* json;
        Box expected;
    };
    // In the joined case the widened panel spans 86 to 314 and 160 to 440, and the head 50 to 200
    // and 100 to 150, so the union runs from (50, 100) to (314, 440). For the panel [100, 200, 0,
    // 0] the width would be -100 + 28 = -72 and is held at 0; such an empty box contributes
    // nothing to a union, which leaves the head alone.
    const Case cases[] = {
        { R"({"amp": {"panel": [100, 200, 300, 400]}})", Box (86, 160, 228, 280) },
        { R"({"amp": {}})", Box (-14, -40, 28, 80) },
        { R"({})", Box (-14, -40, 28, 80) },
        // A panel narrower than nothing still gives no negative size.
        { R"({"amp": {"panel": [100, 200, 0, 0]}})", Box (86, 160, 0, 0) },
        { R"({"amp": {"panel": [100, 200, 300, 400]}, "targets": [{"name": "amp_head", "box": [50, 100, 200, 150]}]})",
          Box::leftTopRightBottom (50, 100, 314, 440) },
        // The last head wins; a head without area is no head.
        { R"({"amp": {"panel": [100, 200, 300, 400]}, "targets": [{"name": "amp_head", "box": [50, 100, 200, 150]},
              {"name": "amp_head", "box": [90, 150, 120, 170]}, {"name": "amp_head", "box": [0, 0, 0, 10]}]})",
          Box (86, 150, 228, 290) },
        // An empty amplifier box becomes the head.
        { R"({"amp": {"panel": [100, 200, 0, 0]}, "targets": [{"name": "amp_head", "box": [50, 100, 200, 150]}]})",
          Box (50, 100, 150, 50) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        SceneFolder f;
        EXPECT_EQ (f.viewOfScene (c.json)->ampBox, c.expected);
    }
}

// Targets with a usable box either become a hot spot under their own name or a picture frame.
// Frames are renumbered by their left edge and listed after the named spots, whatever their order
// in the text.
TEST (TovViewScene, TargetsSortIntoHotSpotsAndFramesNumberedFromTheLeft)
{
    SceneFolder f;
    // The first guitar box is reversed, with a width of -10, and flat has no width, so both fall
    // out for want of an area. Targets gate, nulled, other and the cab without a kind have good
    // boxes and still yield nothing. The second cab does count, since its kind is "art".
    const auto view = f.viewOfScene (R"({
      "pedals": {"gate": {}},
      "targets": [
        {"name": "wall_b", "box": [500, 0, 600, 100], "quad": [[501, 1], [599, 1], [599, 99], [501, 99]]},
        {"name": "wall_a", "kind": "art", "box": [100, 0, 200, 100]},
        {"name": "guitar", "box": [50, 50, 40, 90]},
        {"name": "guitar", "box": [30, 240, 330, 1040]},
        {"name": "above", "kind": "lamp", "box": [1260, 0, 1460, 170]},
        {"name": "gate", "box": [10, 10, 20, 20]},
        {"name": "cab", "box": [10, 10, 20, 20]},
        {"name": "nulled", "kind": null, "box": [10, 10, 20, 20]},
        {"name": "other", "kind": "shelf", "box": [10, 10, 20, 20]},
        {"name": "cab", "kind": "art", "box": [300, 5, 320, 25], "quad": [[1, 1], [2, 1], [2, 2]]},
        {"name": "flat", "kind": "art", "box": [250, 5, 250, 25]}]})");

    // The view stores the box first and the name second; the pair is turned round here so the
    // expected list reads by name.
    std::vector<std::pair<juce::String, Box>> spots;
    for (const auto& [box, name] : view->hotspots)
        spots.push_back ({ name, box });
    // By left edge the frames are wall_a at 100, cab at 300 and wall_b at 500, hence frame0 to
    // frame2, although wall_b comes first in the text. The order of the whole list is part of the
    // check.
    const std::vector<std::pair<juce::String, Box>> expected{
        { "guitar", Box (30, 240, 300, 800) },
        { "above", Box (1260, 0, 200, 170) },
        { "frame0", Box (100, 0, 100, 100) },
        { "frame1", Box (300, 5, 20, 20) },
        { "frame2", Box (500, 0, 100, 100) },
    };
    EXPECT_EQ (spots, expected);

    // wall_a has no quad in the text, so slot 0 must say so rather than pass off zero corners as a
    // shape.
    EXPECT_FALSE (view->frames[0].hasQuad);
    EXPECT_FALSE (view->frames[1].hasQuad); // three corners are no quad
    EXPECT_TRUE (view->frames[2].hasQuad);
    // The quad has to travel with its target through the sort: wall_b was read first but ends up
    // in slot 2.
    EXPECT_TRUE (RoomTest::sameQuad (view->frames[2].quad, { Pt (501, 1), Pt (599, 1), Pt (599, 99), Pt (501, 99) }));
    // The slots exist whether or not a frame fills them, so the unused ones must report no quad.
    for (size_t i = 3; i < view->frames.size(); ++i)
        EXPECT_FALSE (view->frames[i].hasQuad);
}

// Guards the stability of the sort by left edge. If equal edges could change places, the picture
// outline in a slot and the clickable box of the same number might come from different targets.
TEST (TovViewScene, FramesWithTheSameLeftEdgeKeepTheirSlotAndHotSpotTogether)
{
    // Ten frames, several sharing a left edge: slot i and hot spot "frame" + i come from the
    // same target, in text order among equals, and only the first eight count.
    juce::String targets;
    // Targets 1, 3 and 5 share the edge 100, and targets 0 and 2 share 400. Targets 8 and 9 come
    // last both in the text and from the left, so they are the two left without a slot.
    const int x0[] = { 400, 100, 400, 100, 700, 100, 900, 950, 960, 990 };
    // The index i doubles as the top edge of the box and the y of the first corner, which makes
    // every target recognisable even when its left edge is shared.
    for (int i = 0; i < 10; ++i)
        targets << (i > 0 ? "," : "") << "{\"name\": \"t" << i << "\", \"kind\": \"art\", \"box\": [" << x0[i] << ", " << i
                << ", " << x0[i] + 10 << ", " << i + 10 << "], \"quad\": [[" << x0[i] << ", " << i << "], [1, 1], [1, 1], [1, 1]]}";
    SceneFolder f;
    const auto view = f.viewOfScene ("{\"targets\": [" + targets + "]}");

    // Target index expected in each slot: 1, 3, 5 at edge 100, then 0, 2 at 400, then 4 at 700, 6
    // at 900 and 7 at 950.
    const int order[] = { 1, 3, 5, 0, 2, 4, 6, 7 };
    // The loop below indexes eight entries, so the count has to hold before it starts.
    ASSERT_EQ (view->hotspots.size(), 8u);
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        // From the slot to the target that should have landed in it; the expected values below are
        // rebuilt from that target's x0 and index.
        const auto t = order[i];
        EXPECT_EQ (view->hotspots[(size_t) i].second, "frame" + juce::String (i));
        EXPECT_EQ (view->hotspots[(size_t) i].first, Box ((float) x0[t], (float) t, 10, 10));
        // The first corner carries the target's own x0 and index, so this fails if the quad and
        // the hot spot of a slot come from different targets.
        EXPECT_EQ (view->frames[(size_t) i].quad[0], Pt ((float) x0[t], (float) t));
        EXPECT_TRUE (view->frames[(size_t) i].hasQuad);
    }
}

// Without pre-rendered strips the LEDs are ordered by row from the top and from left to right
// within a row. With them the order of the text is kept, because the flag turns the sorting off.
TEST (TovViewScene, MeterLedsSortIntoRowsUnlessStripsArePreRendered)
{
    struct Case
    {
        // A complete JSON array, placed as the value of meter.leds.
        const char* leds;
        // Written as rendered_knob_strips and also expected back in renderedKnobStrips.
        bool rendered;
        std::vector<Pt> expected;
    };
    // The LEDs at y 100 and 104 are close enough to form one row, so x decides and (0, 104) goes
    // before (10, 100) although it lies lower. The one at y 50 is a row of its own above them. In
    // the last case the LEDs without a valid place are skipped.
    const Case cases[] = {
        { "[{\"px\": [10, 100]}, {\"px\": [0, 104]}, {\"px\": [5, 50]}]", false, { Pt (5, 50), Pt (0, 104), Pt (10, 100) } },
        { "[{\"px\": [10, 100]}, {\"px\": [0, 104]}, {\"px\": [5, 50]}]", true, { Pt (10, 100), Pt (0, 104), Pt (5, 50) } },
        { "[{\"px\": [7, 7]}, {\"px\": \"x\"}, {\"radius\": 0.01}]", false, { Pt (7, 7) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.leds);
        SceneFolder f;
        const auto view = f.viewOfScene (juce::String ("{\"rendered_knob_strips\": ") + (c.rendered ? "true" : "false") + ", \"meter\": {\"leds\": " + c.leds + "}}");
        EXPECT_EQ (view->meterLeds, c.expected);
        EXPECT_EQ (view->renderedKnobStrips, c.rendered);
    }
}

// "Same row" is not transitive: heights 0 and 4 match, 4 and 8 match, but 0 and 8 do not. Used
// directly as a sort comparison, such a rule breaks the strict weak ordering std::sort requires,
// and the outcome would be undefined. The chain is long enough to provoke this.
TEST (TovViewScene, MeterRowsThatChainStillSortCompletelyAndTheSameEveryTime)
{
    // Each LED of the first group is within 6 pixels of the next one down, not of the one
    // after: the row rule orders no such chain, yet everything above must still come first
    // and a true row still reads left to right.
    std::vector<Pt> chain, row;
    juce::String leds;
    // The chain runs down from y 0 to 44 in steps of 4 while x falls from 50 to 39, so the row
    // rule and the height pull neighbours in opposite directions. The row lies at y 500, far
    // below, and is built from right to left.
    for (int i = 0; i < 12; ++i)
    {
        chain.push_back (Pt ((float) (50 - i), 4.0f * (float) i));
        row.push_back (Pt ((float) (11 - i) * 10.0f, 500.0f));
    }
    // The input alternates between the two groups and takes the chain from the bottom up, so it
    // starts far from any sorted order.
    std::vector<Pt> mixed;
    for (size_t i = 0; i < chain.size(); ++i)
    {
        mixed.push_back (row[i]);
        mixed.push_back (chain[chain.size() - 1 - i]);
    }
    // leds is still empty for the first point only, which is what keeps a leading comma out of the
    // array.
    for (const auto& p : mixed)
        leds << (leds.isEmpty() ? "" : ", ") << "{\"px\": [" << p.x << ", " << p.y << "]}";

    SceneFolder f;
    const auto scene = "{\"meter\": {\"leds\": [" + leds + "]}}";
    // auto makes a copy of the list, so it can be compared with the result of a second reading
    // further down.
    const auto first = f.viewOfScene (scene)->meterLeds;
    // Everything below cuts the list at position 12, which needs all 24 points to be there.
    ASSERT_EQ (first.size(), mixed.size());
    // The row was built with x falling from 110 to 0, so reversing it gives the left-to-right
    // order expected at the end of the list.
    auto sortedRow = row;
    std::reverse (sortedRow.begin(), sortedRow.end());
    EXPECT_EQ (std::vector<Pt> (first.begin() + 12, first.end()), sortedRow);
    std::vector<Pt> top (first.begin(), first.begin() + 12);
    // No particular order is demanded inside the chain, since the row rule does not define one;
    // each of its points must just be there exactly once, neither lost nor doubled.
    for (const auto& p : chain)
        EXPECT_EQ (std::count (top.begin(), top.end(), p), 1);
    // Reading the same scene again has to give the identical order, chain included.
    EXPECT_EQ (f.viewOfScene (scene)->meterLeds, first);
}

// One radius serves the whole meter: the largest found, scaled by 900 and never below 1. The knobs
// are sorted by x, whatever their order in the text.
TEST (TovViewScene, MeterLedRadiusIsTheLargestAndMeterKnobsGoLeftToRight)
{
    SceneFolder f;
    const auto view = f.viewOfScene (R"({"meter": {"box": [1240, 425, 1500, 585],
        "leds": [{"px": [1, 1], "radius": 0.0005}, {"px": [2, 1], "radius": 0.006}, {"radius": 0.008}],
        "knobs": [{"px": [1450, 528]}, {"px": [1290, 528]}, {"px": "x"}, {"px": [1370, 528]}]}})");
    // 0.008 * 900 = 7.2. The largest value belongs to the LED that has no px and so does not
    // appear as a meter LED itself; the largest among the placed ones would give only 5.4.
    EXPECT_NEAR (view->meterLedRadius, 7.2f, 1.0e-4f); // from the LED without a place too
    EXPECT_EQ (view->meterBox, Box (1240, 425, 260, 160));
    // The knob with the text "x" as its place is skipped. The parentheses around the vector keep
    // its commas from splitting the macro argument.
    EXPECT_EQ (view->meterKnobs, (std::vector<Pt>{ Pt (1290, 528), Pt (1370, 528), Pt (1450, 528) }));

    SceneFolder small;
    // 0.0001 * 900 = 0.09, which is raised to the floor of 1.
    EXPECT_EQ (small.viewOfScene (R"({"meter": {"leds": [{"px": [1, 1], "radius": 0.0001}]}})")->meterLedRadius, 1.0f);
}

TEST (TovViewScene, TapeAndTableAreReadOnlyWhenPresentAndTheRestOfTheFurnitureAlways)
{
    SceneFolder f;
    // Boxes are given by their edges throughout, the clock's "screen" included, whereas the tape's
    // "screen" is a quad of four corners. The cables mix good points, bad points and entries of
    // the wrong shape.
    const auto view = f.viewOfScene (R"({
        "tape": {"box": [1220, 630, 1620, 800], "screen": [[1240, 652], [1472, 651], [1472, 716], [1240, 717]]},
        "paper": {"box": [1660, 640, 1880, 862]},
        "table": {"box": [1180, 862, 1900, 1050]},
        "clock": {"screen": [1550, 70, 1830, 170], "case": [1520, 40, 1860, 200]},
        "metronome": {"box": [1540, 380, 1780, 585]},
        "cab": {"grille": [668, 456, 1132, 777]},
        "cables": [{"points": [[1, 2], "x", [3, 4], [5]]}, {"points": "none"}, 7]})");
    EXPECT_EQ (view->tapeBox, Box (1220, 630, 400, 170));
    // The last corner is the one that shows the text order is kept all the way round.
    EXPECT_EQ (view->tapeQuad[3], Pt (1240, 717));
    EXPECT_EQ (view->paperBox, Box (1660, 640, 220, 222));
    EXPECT_EQ (view->tableBox, Box (1180, 862, 720, 188));
    EXPECT_EQ (view->clockScreen, Box (1550, 70, 280, 100));
    EXPECT_EQ (view->clockCase, Box (1520, 40, 340, 160));
    EXPECT_EQ (view->metronomeBox, Box (1540, 380, 240, 205));
    EXPECT_EQ (view->grille, Box (668, 456, 464, 321));
    // A bad cable entry keeps its place with no points, so the indexes match the text. Within a
    // cable, bad points are dropped and the good ones close up.
    ASSERT_EQ (view->cables.size(), 3u);
    EXPECT_EQ (view->cables[0].points, (std::vector<Pt>{ Pt (1, 2), Pt (3, 4) }));
    EXPECT_TRUE (view->cables[1].points.empty());
    EXPECT_TRUE (view->cables[2].points.empty());
}

// Only a patch with a box of some area and a loadable file inside the art folder is kept. Each of
// the other entries breaks one of these conditions.
TEST (TovViewScene, RoomLampPatchesNeedAnAreaAndAFileInsideTheArtFolder)
{
    SceneFolder f;
    f.picture ("lit/room/tape.png", 20, 20);
    f.picture ("lit/room/short.png", 20, 20);
    // A real picture, so the entries that lead to it are refused because of where they point and
    // not because there is nothing to load.
    SceneFolder::picture (f.temp / "outside.png", 20, 20);
    const auto absolute = (f.temp / "outside.png").getFullPathName();
    // "short" has too few numbers and "flat" no width, though both name pictures that exist.
    // "sneaky" starts inside the art folder and climbs out again, so looking at the start of the
    // path alone would not stop it.
    const auto view = f.viewOfScene (R"({"lamp_patches": {
        "tape": {"file": "lit/room/tape.png", "box": [1580, 740, 1600, 760]},
        "short": {"file": "lit/room/short.png", "box": [1, 2, 3]},
        "flat": {"file": "lit/room/tape.png", "box": [1, 2, 1, 40]},
        "missing": {"file": "lit/room/missing.png", "box": [1, 2, 30, 40]},
        "up": {"file": "../outside.png", "box": [1, 2, 30, 40]},
        "sneaky": {"file": "lit/../../outside.png", "box": [1, 2, 30, 40]},
        "absolute": {"file": ")" + absolute +
                                     R"(", "box": [1, 2, 30, 40]},
        "home": {"file": "~/outside.png", "box": [1, 2, 30, 40]}}})");
    // A count of one shows that all the other entries were refused, without naming them one by
    // one.
    ASSERT_EQ (view->roomPatches.size(), 1u);
    const auto& [picture, box] = view->roomPatches.at ("tape");
    EXPECT_EQ (box, Box (1580, 740, 20, 20));
    EXPECT_EQ (picture.getWidth(), 20);
}

// The edges are cut to whole numbers before the size is taken. For pink, 1240.9 and 1400.7 become
// 1240 and 1400, a width of 160; cutting the difference of 159.8 instead would give 159.
TEST (TovViewScene, PostItPlacesTruncateTheirBoxAndKeepAPlaceWithoutPicture)
{
    SceneFolder f;
    f.picture ("note_yellow.png", 160, 160);
    // blue falls out because its box has three numbers. green has the same good box that is enough
    // for yellow in the unreadable-scene test and is still not kept, so the name counts as well as
    // the box.
    f.write ("note.json", R"({
        "pink": {"box": [1240.9, 210.2, 1400.7, 370.99], "quad": [[1, 2], [3, 4], [5, 6], [7, 8]]},
        "yellow": {"box": [-10.7, 0, 150, 160]},
        "blue": {"box": [1, 2, 3]},
        "green": {"box": [1, 2, 3, 4]}})");
    const auto view = f.viewOfScene ("{}");
    ASSERT_EQ (view->noteSpots.size(), 2u);
    const auto& pink = view->noteSpots.at ("pink");
    EXPECT_EQ (pink.box, juce::Rectangle<int> (1240, 210, 160, 160));
    EXPECT_EQ (pink.quad[3], Pt (7, 8));
    // The place stays registered with its box and quad even though no note_pink.png was written.
    EXPECT_FALSE (pink.picture.isValid());
    const auto& yellow = view->noteSpots.at ("yellow");
    // Rounding down would give -11 and a width of 161 here.
    EXPECT_EQ (yellow.box, juce::Rectangle<int> (-10, 0, 160, 160)); // toward zero
    EXPECT_TRUE (RoomTest::sameQuad (yellow.quad, {}));
    EXPECT_EQ (yellow.picture.getWidth(), 160);
}

// Every member of the "knobs" object becomes a control, however poor its description; what cannot
// be read stays at its default. A missing strip picture does not remove the control.
TEST (TovViewScene, ControlSpritesAreReadWithOrWithoutTheirPictures)
{
    SceneFolder f;
    f.picture ("sprites/knob_delay_DTIME.png", 48, 48 * 3);
    // The first entry is complete. The second has a tile given as text, a fractional count, an
    // origin with one number and no picture, and the third is not an object at all.
    f.write ("sprites/index.json", R"({"knobs": {
        "delay_DTIME": {"pedal": "delay", "param": "DTIME", "tile": 48, "count": 3, "origin": [866.9, -900.2],
                        "px": [890, 924], "mask": [866, 900, 914, 948], "file": "knob_delay_DTIME.png"},
        "gate_MODE": {"pedal": "gate", "tile": "32", "count": 2.7, "origin": [420], "file": "missing.png"},
        "odd": 5}})");
    const auto view = f.viewOfScene ("{}");
    ASSERT_EQ (view->controls.size(), 3u);

    const auto& dtime = view->controls.at ("delay_DTIME");
    EXPECT_EQ (dtime.name, "delay_DTIME");
    EXPECT_EQ (dtime.pedal, "delay");
    EXPECT_EQ (dtime.param, "DTIME");
    EXPECT_EQ (dtime.tile, 48);
    EXPECT_EQ (dtime.count, 3);
    // The origin is cut toward zero in both directions: 866.9 becomes 866 and -900.2 becomes -900,
    // not -901.
    EXPECT_EQ (dtime.origin, juce::Point<int> (866, -900));
    EXPECT_EQ (dtime.px, Pt (890, 924));
    EXPECT_EQ (dtime.mask, Box (866, 900, 48, 48));
    // Three tiles of 48 stacked in one picture, 48 * 3 = 144.
    EXPECT_EQ (dtime.strip.getHeight(), 144);
    // Like the pedal buttons, the slider pointer is not set by reading the scene.
    EXPECT_EQ (dtime.slider, nullptr);

    const auto& mode = view->controls.at ("gate_MODE");
    EXPECT_FALSE (mode.strip.isValid());
    // The text "32" is not converted: a number is required, as it is for the coordinates.
    EXPECT_EQ (mode.tile, 0);
    EXPECT_EQ (mode.count, 2);
    EXPECT_EQ (mode.origin, juce::Point<int>());
    EXPECT_EQ (view->controls.at ("odd").name, "odd");

    // The same kind of entry wrapped in an array yields nothing, because the controls take their
    // names from the keys of an object.
    SceneFolder list;
    list.write ("sprites/index.json", R"({"knobs": [{"gate_MODE": {"tile": 4}}]})");
    EXPECT_TRUE (list.viewOfScene ("{}")->controls.empty());
}

// The entry "amp" of "ledson" supplies the jewel; the others are matched to the pedal LEDs by
// their key. The pictures differ in width, so the width tells which one an LED was given.
TEST (TovViewScene, LedSpritesGoToTheJewelAndToMatchingLeds)
{
    SceneFolder f;
    f.picture ("sprites/jewel.png", 40, 40);
    f.picture ("sprites/led_red.png", 16, 16);
    f.picture ("sprites/led_amber.png", 12, 12);
    // The entry for comp combines two defects, a picture that is not there and an origin of the
    // wrong type, while its tile is good.
    f.write ("sprites/index.json", R"({"ledson": {
        "amp": {"file": "jewel.png", "tile": 40, "origin": [1100, 330]},
        "gate": {"file": "led_red.png", "tile": 16, "origin": [402, 852]},
        "gate_reduction": {"file": "led_amber.png", "tile": 12, "origin": [374, 854]},
        "comp": {"file": "missing.png", "tile": 14, "origin": "x"}}})");
    // The gate LEDs have no px, which shows that the matching goes by key and pedal and not by
    // position. The third has no key either.
    const auto view = f.viewOfScene (R"({"pedals": {
        "gate": {"leds": [{"key": "gate"}, {"key": "gate_reduction"}, {}]},
        "comp": {"leds": [{"key": "comp", "px": [1, 1]}]}}})");

    EXPECT_EQ (view->jewelSprite.getWidth(), 40);
    EXPECT_EQ (view->jewelTile, 40);
    EXPECT_EQ (view->jewelOrigin, juce::Point<int> (1100, 330));

    // Four LEDs in text order, three of gate and one of comp; the indexes used below depend on
    // that order.
    ASSERT_EQ (view->pedalLeds.size(), 4u);
    const auto& red = view->pedalLeds[0];
    EXPECT_EQ (red.tile, 16);
    EXPECT_EQ (red.origin, juce::Point<int> (402, 852));
    EXPECT_EQ (red.sprite.getWidth(), 16);
    const auto& amber = view->pedalLeds[1];
    EXPECT_EQ (amber.tile, 12);
    EXPECT_EQ (amber.sprite.getWidth(), 12);
    // A keyless LED takes every entry named after its pedal; the last one wins.
    const auto& keyless = view->pedalLeds[2];
    EXPECT_EQ (keyless.tile, 12);
    EXPECT_EQ (keyless.origin, juce::Point<int> (374, 854));
    EXPECT_EQ (keyless.sprite.getWidth(), 12);
    // A missing picture still gives the tile; an origin that is no pair is not taken.
    const auto& comp = view->pedalLeds[3];
    EXPECT_EQ (comp.tile, 14);
    EXPECT_EQ (comp.origin, juce::Point<int>());
    EXPECT_FALSE (comp.sprite.isValid());
}

// Pictures in the art folder come first, and the renders in a sibling folder named "out" stand in
// when they are missing. Each picture has its own width, so the loaded size reveals which file was
// used.
TEST (TovViewScene, PlatesFallBackToTheRendersBesideTheArtFolder)
{
    SceneFolder f;
    // Beside the art folder, not inside it.
    const auto out = f.art.getParentDirectory().getChildFile ("out");
    SceneFolder::picture (out.getChildFile ("scene_v19.png"), 38, 21);
    SceneFolder::picture (out.getChildFile ("scene_v19_off.png"), 19, 11);
    SceneFolder::picture (out.getChildFile ("scene_v19_white.png"), 10, 5);
    f.picture ("boot.jpg", 4, 4); // a PNG named .jpg: recognised by its content
    const auto view = f.view();
    EXPECT_EQ (view->roomPlate.getWidth(), 38);
    EXPECT_EQ (view->offPlate.getWidth(), 19);
    EXPECT_EQ (view->roomLightFile, out.getChildFile ("scene_v19_white.png"));
    EXPECT_EQ (view->roomLightPlate.getWidth(), 10);
    EXPECT_EQ (view->bootPlate.getWidth(), 4);

    // Second half: the folder has its own room and light pictures, and a render of a different
    // width lies in "out". The width of 38 shows that the render did not take over.
    SceneFolder own;
    own.picture ("room.png", 38, 21);
    own.picture ("room_light.png", 8, 4);
    SceneFolder::picture (own.art.getParentDirectory().getChildFile ("out/scene_v19.png"), 19, 11);
    const auto ownView = own.view();
    EXPECT_EQ (ownView->roomPlate.getWidth(), 38);
    EXPECT_EQ (ownView->roomLightFile, own.art.getChildFile ("room_light.png"));
    // Neither place holds an "off" picture this time, so the plate stays invalid.
    EXPECT_FALSE (ownView->offPlate.isValid());
}

// The document must exist for the picture to be taken at all, but it need not be good: a bad
// origin costs only the origin, which then stays at (0, 0).
TEST (TovViewScene, GrilleNeedsBothItsPictureAndItsDocument)
{
    SceneFolder both;
    both.picture ("grille_front.png", 30, 20);
    both.write ("grille_front.json", R"({"origin": [640.9, -428.9]})");
    const auto view = both.view();
    EXPECT_EQ (view->grilleFront.getWidth(), 30);
    // Cut toward zero like the sprite origins, so -428.9 becomes -428.
    EXPECT_EQ (view->grilleOrigin, juce::Point<int> (640, -428));

    SceneFolder pictureOnly;
    pictureOnly.picture ("grille_front.png", 30, 20);
    EXPECT_FALSE (pictureOnly.view()->grilleFront.isValid());

    SceneFolder badDocument;
    badDocument.picture ("grille_front.png", 30, 20);
    badDocument.write ("grille_front.json", R"({"origin": [1]})");
    const auto bad = badDocument.view();
    EXPECT_TRUE (bad->grilleFront.isValid());
    EXPECT_EQ (bad->grilleOrigin, juce::Point<int>());
}

// ---- Close-up units and their descriptions.

TEST (TovViewScene, CloseUpUnitsAreThePicturesOfTheCloseFolderSaveShadowsAndLitLeds)
{
    // Units are found by file name alone, directly in "close"; files in its subfolders such as
    // "sub" and "lit" do not count. The contents written here are plain text, which works because
    // no close-up picture is decoded at this stage.
    SceneFolder f;
    for (const auto* name : { "amp.png", "_shadow.png", "meter_ledon_1.png", "amp_light.png", "tape.png", "AMP.PNG", "sub/inner.png", "lit/amp/ledon.png" })
        f.write (juce::String ("close/") + name, "not decoded here");
    f.write ("close/amp.json", "{}");
    f.write ("close/clock.json", "{}"); // a description without a picture is no unit
    // tape has this light picture but no description, so it must not appear among the light files
    // below.
    f.write ("close/tape_light.png", "x");
    const auto view = f.view();

    std::vector<juce::String> units;
    for (const auto& [name, file] : view->closeFiles)
        units.push_back (name);
    // A light picture is a unit too; only the listed names are left out.
    EXPECT_EQ (units, (std::vector<juce::String>{ "amp", "amp_light", "tape", "tape_light" }));
    // The file is recorded with its place in the art folder, so it can be opened later on.
    EXPECT_EQ (view->closeFiles.at ("amp"), f.art.getChildFile ("close/amp.png"));

    // Only a described unit gets its light picture and its (possibly empty) knobs and faders.
    EXPECT_EQ (view->lightFiles.size(), 1u);
    // amp_light.png is thus listed twice, as a unit of its own and as the light picture of amp.
    EXPECT_EQ (view->lightFiles.at ("amp"), f.art.getChildFile ("close/amp_light.png"));
    // The description of amp is just "{}", so these entries exist but are empty. tape, without a
    // description, has no entry at all.
    EXPECT_EQ (view->closeKnobs.count ("amp"), 1u);
    EXPECT_EQ (view->closeFaders.count ("amp"), 1u);
    EXPECT_EQ (view->closeKnobs.count ("tape"), 0u);
    EXPECT_EQ (view->closeKnobs.count ("clock"), 0u);
}

/** A folder with one close-up unit described by the given document. */
std::unique_ptr<TovView> viewOfUnit (SceneFolder& f, const juce::String& unit, const juce::String& description)
{
    // The picture has to exist because a description alone makes no unit. Its content does not
    // matter, since it is not decoded here.
    f.write ("close/" + unit + ".png", "x");
    f.write ("close/" + unit + ".json", description);
    // No scene is written, so the close-up tests built on this show that descriptions are read
    // without one.
    return f.view();
}

// A value that is present is raised to at least 0.5, while a missing one leaves no entry in the
// map, so a caller can tell the two apart.
TEST (TovViewScene, LedRadiusIsReadWhenPresentAndNeverBelowHalfAPixel)
{
    struct Case
    {
        const char* json;
        // nullopt stands for "no entry under this unit", which is different from an entry holding
        // the smallest radius.
        std::optional<float> radius;
    };
    // null counts as present and reads as 0, so it ends up at 0.5, as does -4. The text "3" is
    // treated like a missing value and not converted.
    const Case cases[] = {
        { R"({"ledr": 0.2})", 0.5f },
        { R"({"ledr": 3})", 3.0f },
        { R"({"ledr": null})", 0.5f },
        { R"({})", std::nullopt },
        { R"({"ledr": "3"})", std::nullopt },
        { R"({"ledr": -4})", 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        SceneFolder f;
        const auto view = viewOfUnit (f, "delay", c.json);
        if (c.radius)
        {
            // Has to stop the test when the entry is missing, because at() below would throw.
            ASSERT_EQ (view->ledRadius.count ("delay"), 1u);
            EXPECT_EQ (view->ledRadius.at ("delay"), *c.radius);
        }
        else
        {
            EXPECT_EQ (view->ledRadius.count ("delay"), 0u);
        }
    }
}

// Keys are read the way C reads integers from text: leading blanks and a plus sign are accepted,
// reading stops at the first character that is no digit, and text without digits gives 0. Only
// slots 0 to 7 are kept.
TEST (TovViewScene, FrameNumbersAreReadLikeCIntegersAndOnlyTheEightSlotsKept)
{
    SceneFolder f;
    // The first corner of each quad that should survive has its slot number as x, so "x" holds 0
    // and "7th" holds 7. The entry "5" has a good number but only three corners and is refused for
    // its shape.
    const auto view = viewOfUnit (f, "table", R"({"frames": {
        "2": [[2, 0], [1, 1], [1, 1], [1, 1]],
        " 3": [[3, 0], [1, 1], [1, 1], [1, 1]],
        "+1": [[1, 0], [1, 1], [1, 1], [1, 1]],
        "x": [[0, 0], [1, 1], [1, 1], [1, 1]],
        "7th": [[7, 0], [1, 1], [1, 1], [1, 1]],
        "-1": [[9, 9], [1, 1], [1, 1], [1, 1]],
        "8": [[9, 9], [1, 1], [1, 1], [1, 1]],
        "99999999999": [[9, 9], [1, 1], [1, 1], [1, 1]],
        "5": [[5, 0], [1, 1], [1, 1]]}})");
    ASSERT_EQ (view->frameQuads.count ("table"), 1u);
    std::vector<int> slots;
    for (const auto& [slot, quad] : view->frameQuads.at ("table"))
    {
        slots.push_back (slot);
        // Checks that the quad came with its own key; a quad stored under the wrong slot would
        // show a different x.
        EXPECT_EQ (quad[0], Pt ((float) slot, 0.0f));
    }
    EXPECT_EQ (slots, (std::vector<int>{ 0, 1, 2, 3, 7 }));
}

// One description holds good and bad values for nearly every key. Most malformed values leave no
// entry, so a reader of the maps can take presence as a sign of usable geometry; the body at the
// end is the exception.
TEST (TovViewScene, CloseUpGeometryIsStoredOnlyWhenWellFormed)
{
    SceneFolder f;
    // The bad values stand beside good ones of the same kind, so the test also shows that one bad
    // element does not take the rest of its list with it.
    const auto view = viewOfUnit (f, "tape", R"({
        "knobs": [{"key": "tape_A", "px": [10, 20], "r": 30},
                  {"key": "tape_B", "px": [40, 50], "r": 8, "ex": [6, 1], "ey": [1, -5]},
                  {"px": [1, 1], "ex": "x"}],
        "screen": [1, 2, 3],
        "screenquad": [[400, 120], [1500, 110], [1510, 420], [390, 430]],
        "window": [[1, 1], [2, 2], [3, 3]],
        "hubs": [[700, 650, 80], [1200, 650], ["x", 1, 2], [1, 2, 3, 4]],
        "metro_screen": [[1, 1], [2, 1], [2, 2], [1, 2]],
        "switch": [850, 750, 1050, 900],
        "leds": [[1460, 860], [1e400, 5], "x"],
        "otherleds": {"reverb": [[1800, 250]], "none": ["x"]},
        "faders": [{"key": "tape_LEVEL", "lo": [1650, 900], "hi": [1650, 600], "w": 10},
                   {"lo": [1, 900], "hi": [1, 600]},
                   {"key": "same", "lo": [10, 20], "hi": [10, 20]}],
        "others": {"reverb": [1700, 100, 1900, 1050], "short": [1, 2, 3]},
        "buttons": {"play": [400, 880, 520, 960], "bad": "x"},
        "body": null,
        "room_outline": [[1, 1], [5, 1], [5, 5]],
        "switches": {"gate": [1, 2, 3, 4]}})");

    const auto& knobs = view->closeKnobs.at ("tape");
    ASSERT_EQ (knobs.size(), 3u);
    EXPECT_EQ (knobs[0].key, "tape_A");
    EXPECT_EQ (knobs[0].r, 30.0f);
    // Without axes of its own a knob gets them from its radius: 30 gives (30, 0) to the right and
    // (0, -30) upward, since y grows downward in the picture.
    EXPECT_EQ (knobs[0].ex, Pt (30, 0));
    EXPECT_EQ (knobs[0].ey, Pt (0, -30));
    // Given axes are kept as they are and need not match r, which is 8 here. They allow for a knob
    // seen at a slant.
    EXPECT_EQ (knobs[1].ex, Pt (6, 1));
    EXPECT_EQ (knobs[1].ey, Pt (1, -5));
    EXPECT_EQ (knobs[2].key, "");
    EXPECT_EQ (knobs[2].r, 0.0f);
    // The axis "x" is no point, so the fallback applies, and with a radius of 0 it gives a zero
    // vector.
    EXPECT_EQ (knobs[2].ex, Pt());

    EXPECT_EQ (view->screens.count ("tape"), 0u);
    EXPECT_EQ (view->screenQuads.at ("tape")[2], Pt (1510, 420));
    EXPECT_EQ (view->windowQuads.count ("tape"), 0u);
    // A hub needs a point and a radius, three numbers in all. [1200, 650] and the one starting
    // with "x" are dropped, and the fourth number of the last one is ignored.
    EXPECT_EQ (view->hubs.at ("tape"), (std::vector<std::pair<Pt, float>>{ { Pt (700, 650), 80.0f }, { Pt (1, 2), 3.0f } }));
    EXPECT_EQ (view->metroScreens.at ("tape")[1], Pt (2, 1));
    EXPECT_EQ (view->tapeScreens.count ("tape"), 0u);
    EXPECT_EQ (view->switches.at ("tape"), Box (850, 750, 200, 150));
    EXPECT_EQ (view->closeLeds.at ("tape"), (std::vector<Pt>{ Pt (1460, 860) }));
    // The list under "none" has no valid point, so its key is not stored.
    EXPECT_EQ (view->otherLeds.at ("tape").size(), 1u);
    EXPECT_EQ (view->otherLeds.at ("tape").at ("reverb"), (std::vector<Pt>{ Pt (1800, 250) }));

    const auto& faders = view->closeFaders.at ("tape");
    // The third fader has equal ends and is dropped, just as in the room.
    ASSERT_EQ (faders.size(), 2u);
    EXPECT_EQ (faders[0].name, "tape_LEVEL");
    EXPECT_EQ (faders[0].w, 10.0f);
    EXPECT_EQ (faders[1].name, ""); // named by its key, and it has none

    // "short" has too few numbers and gets no entry, unlike the pedalboard switches in the next
    // test, which keep an empty box.
    EXPECT_EQ (view->closeOthers.at ("tape").size(), 1u);
    EXPECT_EQ (view->closeOthers.at ("tape").at ("reverb"), Box (1700, 100, 200, 950));
    EXPECT_EQ (view->buttons.at ("tape").size(), 1u);
    EXPECT_EQ (view->bodies.at ("tape"), Box()); // null is present: an empty body

    // The pedalboard's own keys are not read for another unit.
    EXPECT_TRUE (view->roomOutline.isEmpty());
    EXPECT_TRUE (view->boardSwitches.empty());
}

// The outlines and the per-pedal switches are read only for the unit named "pedalboard"; the
// preceding test gives the same keys to another unit and expects nothing.
TEST (TovViewScene, PedalboardOutlinesAndSwitches)
{
    SceneFolder f;
    const auto view = viewOfUnit (f, "pedalboard", R"({
        "room_outline": [[340, 825], [1080, 825], "x", [1080, 1030], [340, 1030]],
        "board_outline": "none",
        "switches": {"gate": [200, 800, 300, 900], "eq": [1, 2]}})");
    // The bad point in the middle is skipped and the outline runs on through the other four, from
    // (340, 825) to (1080, 1030), a size of 740 by 205.
    EXPECT_EQ (view->roomOutline.getBounds(), Box (340, 825, 740, 205));
    EXPECT_TRUE (view->roomOutline.contains (700, 900));
    EXPECT_TRUE (view->boardOutline.isEmpty());
    EXPECT_EQ (view->boardSwitches.at ("gate"), Box (200, 800, 100, 100));
    // The entry is kept with an empty box although only two numbers were given.
    EXPECT_EQ (view->boardSwitches.at ("eq"), Box());
    // With no "body" key at all there is no entry, whereas the null body of the tape above gave an
    // empty one.
    EXPECT_EQ (view->bodies.count ("pedalboard"), 0u);
}

// Loading only notes the file, the box and whether the edges are feathered; the picture itself
// stays unread. The files hold plain text here and are registered all the same.
TEST (TovViewScene, LitPatchesAreRegisteredUnderTheirKeysWithoutBeingRead)
{
    SceneFolder f;
    for (const auto* file : { "lit/amp/ledon.png", "lit/amp/ledon_2.png", "lit/amp/lamp.png", "lit/amp/power.png" })
        f.write (juce::String ("close/") + file, "read only when painted");
    // Lies in the art folder, one level above "close". The "escape" entry points to an existing
    // file, so it is refused for leaving the close-up folder and not for being absent.
    f.write ("outside.png", "x");
    // Of the entries that must not be registered, "short" lacks a usable box, "gone" a file,
    // "escape" a permitted path and "odd" any description at all.
    const auto view = viewOfUnit (f, "amp", R"({
        "ledon": {"file": "lit/amp/ledon.png", "box": [920, 220, 980, 280]},
        "otherledon": {"ledon_2": {"file": "lit/amp/ledon_2.png", "box": [1, 2, 3, 4]},
                       "short": {"file": "lit/amp/ledon_2.png", "box": [1, 2, 3]}},
        "lamp_patches": {"lamp": {"file": "lit/amp/lamp.png", "box": [5, 5, 25, 25]},
                         "gone": {"file": "lit/amp/gone.png", "box": [5, 5, 25, 25]},
                         "escape": {"file": "../outside.png", "box": [5, 5, 25, 25]}},
        "button_art": {"power": {"file": "lit/amp/power.png", "box": [0, 0, 10, 10]}, "odd": 3}})");

    // Follows the order of reading: the unit's own LEDs, the other LEDs, the lamp patches and the
    // button art. The first uses the bare unit name as its key, and buttons get the prefix
    // "button_".
    const std::vector<juce::String> keys{ "amp", "amp/ledon_2", "amp/lamp", "amp/button_power" };
    EXPECT_EQ (view->unitPatches.at ("amp"), keys);
    ASSERT_EQ (view->deferredPatches.size(), 4u);
    ASSERT_EQ (view->patches.size(), 4u);
    // Patch files of a unit are resolved against the "close" folder, while those of the room are
    // resolved against the art folder itself.
    EXPECT_EQ (view->deferredPatches.at ("amp").file, f.art.getChildFile ("close/lit/amp/ledon.png"));
    EXPECT_TRUE (view->deferredPatches.at ("amp").feathered);
    EXPECT_TRUE (view->deferredPatches.at ("amp/ledon_2").feathered);
    EXPECT_TRUE (view->deferredPatches.at ("amp/lamp").feathered);
    // Button art is the one kind here that is not feathered; the light patches all are.
    EXPECT_FALSE (view->deferredPatches.at ("amp/button_power").feathered);
    EXPECT_EQ (view->patches.at ("amp").second, Box (920, 220, 60, 60));
    // The box is already known, but the picture stays invalid until something loads it through the
    // deferred entry.
    for (const auto& [key, patch] : view->patches)
        EXPECT_FALSE (patch.first.isValid()) << key;
}

// The text breaks off after a complete knob, and that knob must not be kept. The unit, its empty
// lists and its light picture depend on the files being there and not on the description being
// readable.
TEST (TovViewScene, UnreadableDescriptionStillMakesAUnit)
{
    SceneFolder f;
    f.write ("close/amp_light.png", "x");
    const auto view = viewOfUnit (f, "amp", R"({"knobs": [{"key": "amp_BASS", "px": [100, 100], "r": 50}], )");
    EXPECT_EQ (view->closeFiles.count ("amp"), 1u);
    EXPECT_TRUE (view->closeKnobs.at ("amp").empty());
    EXPECT_TRUE (view->closeFaders.at ("amp").empty());
    EXPECT_EQ (view->lightFiles.count ("amp"), 1u);
}

// ---- The static readers.

TEST (TovViewScene, PatchKeys)
{
    // A patch named like its unit gets the unit name alone; any other name is put after it with a
    // slash. The comparison respects case, which is why "AMP" in the last line does not collapse.
    EXPECT_EQ (TovView::patchKey ("amp", "amp"), "amp");
    EXPECT_EQ (TovView::patchKey ("amp", "ledon_2"), "amp/ledon_2");
    EXPECT_EQ (TovView::patchKey ("above", "button_power"), "above/button_power");
    EXPECT_EQ (TovView::patchKey ("amp", "AMP"), "amp/AMP");
}

// Bad points are left out and the outline goes straight to the next good one. With no good point,
// or with something other than an array, the path is empty.
TEST (TovViewScene, OutlinesCloseOneSubPathThroughTheValidPoints)
{
    struct Case
    {
        const char* json;
        // Box of all the valid points: for (0, 0), (20, 5) and (5, 30) it is (0, 0, 20, 30).
        Box bounds;
        bool empty;
    };
    const Case cases[] = {
        { "[[0, 0], [10, 0], [10, 10]]", Box (0, 0, 10, 10), false },
        { "[[0, 0], \"x\", [20, 5], [1], [5, 30]]", Box (0, 0, 20, 30), false },
        { "[\"x\", [1]]", {}, true },
        { "[]", {}, true },
        { "{\"a\": [1, 2]}", {}, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        const auto path = TovView::outlineOf (juce::JSON::parse (c.json));
        EXPECT_EQ (path.isEmpty(), c.empty);
        // The empty cases have no expected bounds, so only the emptiness is checked for them.
        if (!c.empty)
        {
            EXPECT_EQ (path.getBounds(), c.bounds);
        }
    }
    // One sub-path, closed.
    std::vector<juce::Path::Iterator::PathElementType> elements;
    // The bounds cannot show how the path is built, so this part walks its elements one by one.
    const auto triangle = TovView::outlineOf (juce::JSON::parse ("[[0, 0], [10, 0], [10, 10]]"));
    for (juce::Path::Iterator i (triangle); i.next();)
        elements.push_back (i.elementType);
    using E = juce::Path::Iterator;
    // There are only two lines for three points: the side back to the start comes from closePath
    // and not from a third lineTo.
    EXPECT_EQ (elements, (std::vector<E::PathElementType>{ E::startNewSubPath, E::lineTo, E::lineTo, E::closePath }));
}

// The object in the list would be a good fader if it stood inside an array, so it is refused for
// the missing array alone.
TEST (TovViewScene, ReadFadersOnAnythingButAnArrayGivesNothing)
{
    for (const auto* json : { "{\"param\": \"X\", \"lo\": [0, 0], \"hi\": [0, 5]}", "\"x\"", "null" })
        EXPECT_TRUE (TovView::readFaders (juce::JSON::parse (json), "eq_").empty()) << json;
}
} // namespace
} // namespace TOV_UNITY_ID
