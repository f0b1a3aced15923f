// The room view's scene as loaded from the generated art set and its test variants. Expected
// places come from the generator's own layout table, so what is drawn and what the view reads
// are checked against one source.

#include "RoomSceneSupport.h"
#include "RoomViewSupport.h"

#include "tools/room_art/Layout.h"
#include "ui/art/ArtFolders.h"
#include "ui/foundation/PreparedArt.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

#if defined(TOV_TEST_ART_DIR)

namespace
{
using Box = juce::Rectangle<float>;
using Pt = juce::Point<float>;


/** The view painted at a size, saved under the snapshot folder for a person to look at. */
juce::Image paintView (TovView& view, int width, int height, const juce::String& name)
{
    view.setSize (width, height);
    view.warm = 1.0f; // warmed up: no boot fade over the room
    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        view.paintEntireComponent (g, false);
    }
    ArtTest::writePng (juce::File (TOV_TEST_SNAPSHOT_DIR).getChildFile ("room_view_" + name + ".png"), image);
    return image;
}

void expectNear (const Box& actual, const Box& expected, float tolerance = 0.01f)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), tolerance);
    EXPECT_NEAR (actual.getY(), expected.getY(), tolerance);
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), tolerance);
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), tolerance);
}

void expectNear (Pt actual, Pt expected, float tolerance = 0.01f)
{
    EXPECT_NEAR (actual.x, expected.x, tolerance);
    EXPECT_NEAR (actual.y, expected.y, tolerance);
}

/** One view of the shipped set for the whole suite: reading it decodes every room picture. */
class TovViewArt : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { shared = new TovView (artDir()); }
    static void TearDownTestSuite()
    {
        delete shared;
        shared = nullptr;
    }
    static TovView* shared;
    const TovView& view = *shared;
};
TovView* TovViewArt::shared = nullptr;

TEST_F (TovViewArt, PlatesAreTheRoomsSize)
{
    for (const auto* plate : { &view.roomPlate, &view.offPlate, &view.roomLightPlate })
    {
        EXPECT_EQ (plate->getWidth(), RoomArt::pictureWidth);
        EXPECT_EQ (plate->getHeight(), RoomArt::pictureHeight);
    }
    EXPECT_TRUE (view.bootPlate.isValid());
    EXPECT_EQ (view.roomLightFile, artDir().getChildFile ("room_light.png"));
    EXPECT_TRUE (view.grilleFront.isValid());
    EXPECT_EQ (view.grilleOrigin, RoomArt::cabBody.getSmallestIntegerContainer().getPosition());
}

TEST_F (TovViewArt, PedalsTheirSwitchesLedsAndFadersAreWhereTheLayoutPutsThem)
{
    const auto& designs = RoomArt::pedals();
    ASSERT_EQ (view.pedals.size(), designs.size());
    size_t led = 0;
    for (size_t k = 0; k < designs.size(); ++k)
    {
        SCOPED_TRACE (designs[k].name);
        const auto& pedal = view.pedals[k];
        EXPECT_EQ (pedal.name, designs[k].name);
        EXPECT_EQ (view.pedalIndexOf (designs[k].name), (int) k);
        expectNear (pedal.box, RoomArt::pedalBox ((int) k));
        expectNear (pedal.switchBox, RoomArt::pedalSwitchLocal().translated (RoomArt::pedalX0 ((int) k), RoomArt::pedalTop));
        for (const auto& design : designs[k].leds)
        {
            ASSERT_LT (led, view.pedalLeds.size());
            const auto& l = view.pedalLeds[led++];
            EXPECT_EQ (l.pedal, designs[k].name);
            EXPECT_EQ (l.key, design.key);
            expectNear (l.px, RoomArt::pedalBox ((int) k).getTopLeft() + Pt (design.x, design.y));
            EXPECT_NEAR (l.radius, design.radius * 900.0f, 1.0e-3f);
            EXPECT_TRUE (l.sprite.isValid());
            EXPECT_GT (l.tile, 0);
        }
    }
    EXPECT_EQ (led, view.pedalLeds.size());

    ASSERT_EQ (view.roomFaders.size(), 1u);
    const auto& faders = view.roomFaders.at ("eq");
    ASSERT_EQ (faders.size(), RoomArt::eqBands().size());
    const auto eq = RoomArt::pedalBox (3).getTopLeft();
    for (size_t i = 0; i < faders.size(); ++i)
    {
        EXPECT_EQ (faders[i].name, juce::String ("eq_") + RoomArt::eqBands()[i]);
        expectNear (faders[i].lo, eq + Pt (RoomArt::eqFaderX ((int) i), RoomArt::eqFaderLoY));
        expectNear (faders[i].hi, eq + Pt (RoomArt::eqFaderX ((int) i), RoomArt::eqFaderHiY));
        EXPECT_NEAR (faders[i].w, RoomArt::eqFaderW, 1.0e-4f);
    }
}

TEST_F (TovViewArt, FurnitureBoxesAndScreens)
{
    expectNear (view.meterBox, RoomArt::meterBox);
    expectNear (view.metronomeBox, RoomArt::metronomeBox);
    expectNear (view.tapeBox, RoomArt::tapeBox);
    expectNear (view.paperBox, RoomArt::paperBox);
    expectNear (view.tableBox, RoomArt::tableBox);
    expectNear (view.clockScreen, RoomArt::clockScreen);
    expectNear (view.clockCase, RoomArt::clockCase);
    expectNear (view.grille, RoomArt::cabGrille);
    expectNear (view.metroLed, RoomArt::metronomeLed);
    EXPECT_TRUE (RoomTest::sameQuad (view.metroQuad, RoomArt::metronomeScreen(), 0.01f));
    EXPECT_TRUE (RoomTest::sameQuad (view.tapeQuad, RoomArt::tapeScreen(), 0.01f));
    EXPECT_TRUE (view.hasJewel);
    expectNear (view.jewelPx, RoomArt::ampJewel);
    EXPECT_TRUE (view.jewelSprite.isValid());

    // The panel widened, joined with the head's target.
    expectNear (view.ampBox, RoomArt::ampPanel.expanded (14.0f, 40.0f).getUnion (RoomArt::ampHeadTarget));

    const auto cables = RoomArt::cables();
    ASSERT_EQ (view.cables.size(), cables.size());
    for (size_t i = 0; i < cables.size(); ++i)
    {
        ASSERT_EQ (view.cables[i].points.size(), cables[i].size());
        for (size_t j = 0; j < cables[i].size(); ++j)
            expectNear (view.cables[i].points[j], cables[i][j], 0.01f);
    }
}

TEST_F (TovViewArt, MeterLedsReadRowByRowAndKnobsLeftToRight)
{
    ASSERT_EQ (view.meterLeds.size(), (size_t) (2 * RoomArt::meterLedsPerRow));
    for (int row = 0; row < 2; ++row)
        for (int k = 0; k < RoomArt::meterLedsPerRow; ++k)
            expectNear (view.meterLeds[(size_t) (row * RoomArt::meterLedsPerRow + k)], RoomArt::meterLed (row, k));
    EXPECT_NEAR (view.meterLedRadius, RoomArt::meterLedRadius * 900.0f, 1.0e-3f);
    ASSERT_EQ (view.meterKnobs.size(), RoomArt::meterKnobs().size());
    for (size_t i = 0; i < view.meterKnobs.size(); ++i)
        expectNear (view.meterKnobs[i], Pt (RoomArt::meterKnobs()[i].x, RoomArt::meterKnobY));
}

TEST_F (TovViewArt, HotSpotsAndFramesFollowTheWall)
{
    std::map<juce::String, Box> spots;
    for (const auto& [box, name] : view.hotspots)
        EXPECT_TRUE (spots.emplace (name, box).second) << name;
    ASSERT_EQ (spots.size(), 10u);
    expectNear (spots.at ("guitar"), RoomArt::guitarTarget);
    expectNear (spots.at ("above"), RoomArt::lampTarget);
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        expectNear (spots.at ("frame" + juce::String (i)), RoomArt::frameBox (i));
        EXPECT_TRUE (view.frames[(size_t) i].hasQuad);
        EXPECT_TRUE (RoomTest::sameQuad (view.frames[(size_t) i].quad, RoomArt::framePicture (i), 0.01f));
    }
}

TEST_F (TovViewArt, PostItPlacesAndLampPatches)
{
    ASSERT_EQ (view.noteSpots.size(), 3u);
    for (const auto* colour : { "yellow", "blue", "pink" })
    {
        SCOPED_TRACE (colour);
        const auto& spot = view.noteSpots.at (colour);
        EXPECT_EQ (spot.box, RoomArt::noteSpot.getSmallestIntegerContainer());
        EXPECT_TRUE (RoomTest::sameQuad (spot.quad, RoomArt::noteQuad(), 0.01f));
        EXPECT_EQ (spot.picture.getBounds().getWidth(), spot.box.getWidth());
        EXPECT_EQ (spot.picture.getBounds().getHeight(), spot.box.getHeight());
    }

    // The meter's 24 lamps, the metronome's and the tape deck's, each as big as its box.
    EXPECT_EQ (view.roomPatches.size(), (size_t) (2 * RoomArt::meterLedsPerRow + 2));
    for (const auto& [name, patch] : view.roomPatches)
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (patch.first.getWidth(), juce::roundToInt (patch.second.getWidth()));
        EXPECT_EQ (patch.first.getHeight(), juce::roundToInt (patch.second.getHeight()));
    }
    EXPECT_EQ (view.roomPatches.count ("meter_IN0"), 1u);
    EXPECT_EQ (view.roomPatches.count ("tape"), 1u);
}

TEST_F (TovViewArt, EveryControlTheMainUiBindsHasASprite)
{
    const char* names[] = { "gate_MODE", "gate_THRESHOLD", "gate_DECAY", "comp_OUTPUT", "comp_SENSITIVITY", "drive_LEVEL", "drive_GAIN", "delay_ELEVEL", "delay_FBACK", "delay_DTIME", "delay_MODE", "reverb_MIX", "reverb_DECAY", "reverb_TONE", "reverb_MODE", "amp_BASS", "amp_MIDDLE", "amp_TREBLE", "amp_PRESENCE", "meter_MASTER", "meter_WIDTH", "meter_INPUT" };
    for (const auto* name : names)
    {
        SCOPED_TRACE (name);
        ASSERT_EQ (view.controls.count (name), 1u);
        const auto& knob = view.controls.at (name);
        EXPECT_EQ (knob.name, name);
        EXPECT_EQ (knob.pedal + "_" + knob.param, name);
        EXPECT_GT (knob.tile, 0);
        EXPECT_GT (knob.count, 0);
        EXPECT_EQ (knob.strip.getWidth(), knob.tile);
        EXPECT_EQ (knob.strip.getHeight(), knob.tile * knob.count);
        EXPECT_TRUE (knob.mask.contains (knob.px));
    }
}

TEST_F (TovViewArt, CloseUpUnitsAndTheirDescriptions)
{
    juce::StringArray required{ "pedalboard", "amp", "meter", "metronome", "tape", "paper", "table", "clock", "guitar", "above", "above_off", "note_yellow", "note_blue", "note_pink" };
    for (const auto& pedal : RoomArt::pedals())
        required.add (pedal.name);
    for (int i = 0; i < 8; ++i)
        required.add ("frame" + juce::String (i));
    for (const auto& unit : required)
    {
        SCOPED_TRACE (unit);
        ASSERT_EQ (view.closeFiles.count (unit), 1u);
        EXPECT_TRUE (view.closeFiles.at (unit).existsAsFile());
    }
    for (const auto& [unit, file] : view.closeFiles)
    {
        EXPECT_FALSE (unit.startsWith ("_") || unit.contains ("_ledon")) << unit;
        EXPECT_EQ (file.getParentDirectory(), artDir().getChildFile ("close"));
    }

    // Light pictures of the described units.
    for (const auto* unit : { "above", "table", "frame0", "frame7" })
        EXPECT_EQ (view.lightFiles.count (unit), 1u) << unit;
    EXPECT_EQ (view.lightFiles.count ("amp"), 0u);

    // Every lit patch is registered with an existing file and no picture yet.
    EXPECT_FALSE (view.deferredPatches.empty());
    EXPECT_EQ (view.deferredPatches.size(), view.patches.size());
    size_t listed = 0;
    for (const auto& [unit, keys] : view.unitPatches)
        listed += keys.size();
    EXPECT_EQ (listed, view.patches.size());
    for (const auto& [key, patch] : view.deferredPatches)
    {
        EXPECT_TRUE (patch.file.existsAsFile()) << key;
        EXPECT_FALSE (view.patches.at (key).first.isValid()) << key;
    }
    EXPECT_EQ (view.deferredPatches.count ("delay"), 1u); // its own lamp
    EXPECT_EQ (view.deferredPatches.count ("meter/meter_IN0"), 1u);
    EXPECT_EQ (view.deferredPatches.count ("tape/button_play_on"), 1u);
    EXPECT_FALSE (view.deferredPatches.at ("tape/button_play_on").feathered);

    // A few of the descriptions' places, seen through their unit's camera.
    const auto& dtime = view.closeKnobs.at ("delay");
    ASSERT_EQ (dtime.size(), 4u);
    EXPECT_EQ (dtime[2].key, "delay_DTIME");
    expectNear (dtime[2].px, RoomArt::pedalCamera (4).map (RoomArt::pedalBox (4).getTopLeft() + Pt (26, 72)));
    EXPECT_NEAR (dtime[2].r, 10.0f * RoomArt::pedalCamera (4).zoom, 1.0e-3f);
    EXPECT_EQ (view.closeFaders.at ("tape").size(), 1u);
    EXPECT_EQ (view.closeFaders.at ("eq").size(), 7u);
    EXPECT_EQ (view.hubs.at ("tape").size(), 2u);
    EXPECT_EQ (view.frameQuads.at ("above").size(), 8u);
    EXPECT_EQ (view.buttons.at ("tape").size(), RoomArt::tapeButtons().size());
    EXPECT_TRUE (RoomTest::sameQuad (view.screenQuads.at ("tape"), RoomArt::tapeCamera.map (RoomArt::tapeScreen()), 0.01f));
    EXPECT_FALSE (view.roomOutline.isEmpty());
    EXPECT_EQ (view.roomOutline.getBounds(), Box::findAreaContainingPoints (RoomArt::boardOutline().data(), 4));
    EXPECT_EQ (view.boardSwitches.size(), RoomArt::pedals().size());
}

TEST_F (TovViewArt, EveryFrameCloseUpListsItsNeighboursFrames)
{
    // Neighbours hang 150 units apart and a frame close-up sees 176 units either side, so each
    // sees the frames beside it: their pictures must be drawn there as in the room.
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        const auto unit = "frame" + juce::String (i);
        ASSERT_EQ (view.frameQuads.count (unit), 1u);
        const auto& seen = view.frameQuads.at (unit);
        for (const int j : { i - 1, i, i + 1 })
        {
            if (j < 0 || j > 7)
                continue;
            ASSERT_EQ (seen.count (j), 1u) << "frame " << j;
            EXPECT_TRUE (RoomTest::sameQuad (seen.at (j), RoomArt::frameCamera (i).map (RoomArt::framePicture (j)), 0.01f)) << "frame " << j;
        }
    }
}

namespace
{
struct WindowSize
{
    int width, height;
};
// The smallest, the default and the largest window.
const WindowSize allowedSizes[] = { { 570, 315 }, { 1064, 588 }, { 3040, 1680 } };
// The allowed sizes above and a few between, all of the window's 38:21.
const WindowSize stripSizes[] = { { 570, 315 }, { 646, 357 }, { 760, 420 }, { 1064, 588 }, { 1330, 735 }, { 1520, 840 }, { 2280, 1260 }, { 3040, 1680 } };
} // namespace

// The keys are laid out in view pixels under the screen; the bezel round the screen grows with
// the window, so at the largest it once reached under the first row.
TEST (TovViewArtLayout, ClockKeysLieOnTheCaseBelowTheScreenAndItsBezelAtEverySize)
{
    TovView view (artDir());
    for (const auto& size : { WindowSize{ 570, 315 }, WindowSize{ 760, 420 }, WindowSize{ 1064, 588 }, WindowSize{ 1520, 840 }, WindowSize{ 2280, 1260 }, WindowSize{ 3040, 1680 } })
    {
        SCOPED_TRACE (juce::String (size.width) + "x" + juce::String (size.height));
        view.setSize (size.width, size.height);
        view.unit = "clock";
        view.zoom = 1.0f;
        const auto caseBox = RoomArt::clockCamera.map (RoomArt::clockCase).transformedBy (view.cover);
        const auto bezel = RoomArt::clockCamera.map (RoomArt::clockScreen.expanded (RoomArt::clockBezel)).transformedBy (view.cover);
        const auto keys = view.clockButtons();
        ASSERT_EQ (keys.size(), 8u);
        for (const auto& key : keys)
        {
            EXPECT_TRUE (caseBox.contains (key.rect)) << key.rect.toString() << " off the case " << caseBox.toString();
            EXPECT_GE (key.rect.getY(), bezel.getBottom()) << key.rect.toString() << " on the bezel " << bezel.toString();
        }
    }
}

TEST (TovViewArtLayout, TheKeyStripCoversNoRoomControlAtAnyAllowedSize)
{
    TovView view (artDir());
    view.powerOn = true; // with the help key too
    std::vector<std::pair<juce::String, Box>> controls{
        { "amp", RoomArt::ampHeadTarget }, { "meter", RoomArt::meterBox }, { "metronome", RoomArt::metronomeBox },
        { "tape", RoomArt::tapeBox }, { "paper", RoomArt::paperBox }, { "magazines", RoomArt::magazinesBox },
        { "clock", RoomArt::clockCase }, { "sign", RoomArt::signBox },
        { "board", Box::findAreaContainingPoints (RoomArt::boardOutline().data(), 4) },
    };
    for (int k = 0; k < (int) RoomArt::pedals().size(); ++k)
    {
        controls.push_back ({ RoomArt::pedals()[(size_t) k].name, RoomArt::pedalBox (k) });
        controls.push_back ({ juce::String (RoomArt::pedals()[(size_t) k].name) + " switch", RoomArt::pedalSwitchLocal().translated (RoomArt::pedalX0 (k), RoomArt::pedalTop) });
    }
    for (int i = 0; i < 8; ++i)
        controls.push_back ({ "frame" + juce::String (i), RoomArt::frameBox (i) });

    for (const auto& size : stripSizes)
    {
        SCOPED_TRACE (juce::String (size.width) + "x" + juce::String (size.height));
        paintView (view, size.width, size.height, "strip_" + juce::String (size.width));
        ASSERT_FALSE (view.helpKey.isEmpty());
        for (const auto& key : { view.powerKey, view.monoKey, view.officeKey, view.helpKey })
            for (const auto& [name, room] : controls)
                EXPECT_FALSE (key.intersects (room.transformedBy (view.cover))) << name << " under the key " << key.toString();
    }
}

namespace
{

/** Where a press acts on a close-up, in view pixels: a rectangle, or a disc when radius > 0. */
struct HitArea
{
    juce::String name;
    Box area;
    Pt centre{};
    float radius = 0.0f;

    bool touches (const Box& key) const
    {
        if (radius <= 0.0f)
            return key.intersects (area);
        const Pt nearest (juce::jlimit (key.getX(), key.getRight(), centre.x), juce::jlimit (key.getY(), key.getBottom(), centre.y));
        return nearest.getDistanceFrom (centre) < radius;
    }
};

/** A point of a quad's unit square on screen: the forward projective map through it. */
Pt throughQuad (const ZB::Persp& m, double u, double v)
{
    const auto w = m.g * u + m.h * v + 1.0;
    return { (float) ((m.a * u + m.b * v + m.c) / w), (float) ((m.d * u + m.e * v + m.f) / w) };
}

/** A rectangle of a flat sheet (width x height units) seen through a quad of the view. */
Box sheetArea (const TovView::Quad& viewQuad, Box area, float width, float height)
{
    const auto m = ZB::Persp::fromQuad (viewQuad);
    const Pt corners[] = { throughQuad (m, area.getX() / width, area.getY() / height), throughQuad (m, area.getRight() / width, area.getY() / height),
                           throughQuad (m, area.getRight() / width, area.getBottom() / height), throughQuad (m, area.getX() / width, area.getBottom() / height) };
    return Box::findAreaContainingPoints (corners, 4);
}

/** Everything a press can act on in the close-up of a unit, as the view's press handling
    tests it: knobs and faders within their grab distance, switches, keys, the neighbours
    that open their own close-up, the clock's keys, the tuner's cells, the device screens,
    every place on the preset paper and the frame's picture. */
std::vector<HitArea> closeUpHitAreas (TovView& view, const juce::String& unit)
{
    std::vector<HitArea> out;
    const auto add = [&] (const juce::String& name, Box picture)
    { out.push_back ({ name, picture.transformedBy (view.cover) }); };
    const auto quadOnScreen = [&] (TovView::Quad q)
    {
        for (auto& p : q)
            p = p.transformedBy (view.cover);
        return q;
    };

    if (const auto k = view.closeKnobs.find (unit); k != view.closeKnobs.end())
        for (const auto& knob : k->second)
            out.push_back ({ knob.key, {}, knob.px.transformedBy (view.cover), knob.r * view.coverScale + 8.0f });
    if (const auto f = view.closeFaders.find (unit); f != view.closeFaders.end())
        for (const auto& fader : f->second)
        {
            const auto reach = fader.w * view.coverScale * 1.1f + 6.0f;
            out.push_back ({ fader.name, Box (fader.lo.transformedBy (view.cover), fader.hi.transformedBy (view.cover)).expanded (reach) });
        }
    if (const auto s = view.switches.find (unit); s != view.switches.end())
        add ("switch", s->second);
    if (unit == "pedalboard")
        for (const auto& [name, box] : view.boardSwitches)
            add (name + " switch", box);
    if (const auto b = view.buttons.find (unit); b != view.buttons.end())
        for (const auto& [name, box] : b->second)
            add (name, box);
    if (const auto o = view.closeOthers.find (unit); o != view.closeOthers.end())
        for (const auto& [name, box] : o->second)
            add ("neighbour " + name, box);
    if (unit == "clock")
        for (const auto& key : view.clockButtons())
            out.push_back ({ "clock key " + juce::String (key.id), key.rect });
    if (unit == "guitar")
        for (const auto& cell : view.tunerCells())
            if (cell.kind != 0)
                add ("tuner " + cell.label, cell.rect);
    if (unit == "metronome" || unit == "tape" || unit.startsWith ("frame"))
    {
        const auto q = quadOnScreen (view.closeQuad (unit));
        out.push_back ({ unit + " screen", Box::findAreaContainingPoints (q.data(), 4) });
    }
    if (unit == "paper")
    {
        // Every place the sheet answers: a full page of rows with both page turns, then the
        // two answers of a confirmation.
        view.presetFiles.clear();
        for (int i = 0; i < 13; ++i)
            view.presetFiles.add (juce::File ("/presets/p" + juce::String (i) + ".xml"));
        view.paperPage = 1;
        view.paperConfirmKind = 0;
        auto hits = view.paperRows();
        view.paperConfirmKind = 2;
        for (const auto& hit : view.paperRows())
            hits.push_back (hit);
        view.paperConfirmKind = 0;
        view.presetFiles.clear();
        view.paperPage = 0;
        const auto q = quadOnScreen (view.closeQuad ("paper"));
        for (const auto& hit : hits)
            out.push_back ({ "paper " + juce::String (hit.id), sheetArea (q, hit.rect, 630.0f, 891.0f) });
    }
    if (unit.startsWith ("note_"))
    {
        // The note's two answers, in the 720-unit square of its close-up sheet.
        const auto q = quadOnScreen (view.closeQuad (unit));
        out.push_back ({ "note answers", sheetArea (q, Box (40.0f, 540.0f, 510.0f, 130.0f), 720.0f, 720.0f) });
    }
    return out;
}
} // namespace

// The strip's keys are tested before everything of a close-up, so a key over a control takes
// its clicks (POWER ON over the meter's AUDIO key switched the power off).
TEST (TovViewArtLayout, TheKeyStripCoversNoCloseUpControlAtAnyAllowedSize)
{
    TovView view (artDir());
    view.powerOn = true;
    int checked = 0;
    for (const auto& size : stripSizes)
    {
        SCOPED_TRACE (juce::String (size.width) + "x" + juce::String (size.height));
        paintView (view, size.width, size.height, "strip_close_" + juce::String (size.width)); // lays out the keys
        const Box keys[] = { view.powerKey, view.monoKey, view.officeKey };
        for (const auto& [unit, file] : view.closeFiles)
        {
            if (unit == "above_off")
                continue;
            for (const auto& hit : closeUpHitAreas (view, unit))
            {
                ++checked;
                for (const auto& key : keys)
                    EXPECT_FALSE (hit.touches (key)) << unit << ": " << hit.name << " " << (hit.radius > 0.0f ? hit.centre.toString() + " r " + juce::String (hit.radius) : hit.area.toString()) << " under the key " << key.toString();
            }
        }
    }
    EXPECT_GT (checked, 1000); // every unit's controls were found
}

// What the strip hides at the smallest size, though no click lands there: the foot of a
// pedal seen in a close-up, the metronome's name plate, the magazines below the tape deck.
TEST (TovViewArtLayout, TheKeyStripHidesNoPedalNamePlateOrMagazineInACloseUp)
{
    TovView view (artDir());
    view.powerOn = true;
    paintView (view, 570, 315, "strip_close_things");
    const Box keys[] = { view.powerKey, view.monoKey, view.officeKey };
    const auto under = [&] (const RoomArt::Camera& camera, Box room)
    {
        const auto seen = camera.map (room).getIntersection ({ 0.0f, 0.0f, (float) RoomArt::pictureWidth, (float) RoomArt::pictureHeight }).transformedBy (view.cover);
        for (const auto& key : keys)
            if (key.intersects (seen))
                return true;
        return false;
    };
    for (int k = 0; k < (int) RoomArt::pedals().size(); ++k)
        for (int other = 0; other < (int) RoomArt::pedals().size(); ++other)
            EXPECT_FALSE (under (RoomArt::pedalCamera (k), RoomArt::pedalBox (other))) << RoomArt::pedals()[(size_t) other].name << " in the close-up of " << RoomArt::pedals()[(size_t) k].name;
    EXPECT_FALSE (under (RoomArt::metronomeCamera, RoomArt::metronomeNamePlate));
    EXPECT_FALSE (under (RoomArt::tapeCamera, RoomArt::magazinesBox));
}

TEST (TovViewArtLayout, PaperSheetFillsItsCloseUpBrightAndLargeEnoughToRead)
{
    TovView view (artDir());
    view.setSize (1064, 588);
    const auto sheet = RoomArt::paperCamera.map (RoomArt::paperSheet());
    const auto bounds = Box::findAreaContainingPoints (sheet.data(), 4).transformedBy (view.cover);
    // Nearly the view's whole height, and the page's smallest print (the 16-unit button label
    // on 891 units) at least 9 pixels high.
    EXPECT_GE (bounds.getHeight(), 0.9f * 588.0f);
    EXPECT_LE (bounds.getHeight(), 588.0f);
    EXPECT_GE (16.0f * bounds.getHeight() / 891.0f, 9.0f);

    // The paper is white in the close-up, not the grey of the dim desk around it.
    const auto picture = ZB::PreparedArt::load (artDir().getChildFile ("close/paper.png"));
    ASSERT_TRUE (picture.isValid());
    const auto centre = Box::findAreaContainingPoints (sheet.data(), 4).reduced (80.0f);
    float darkest = 1.0f;
    for (float y = centre.getY(); y < centre.getBottom(); y += 37.0f)
        for (float x = centre.getX(); x < centre.getRight(); x += 37.0f)
            darkest = juce::jmin (darkest, picture.getPixelAt ((int) x, (int) y).getBrightness());
    EXPECT_GT (darkest, 0.6f); // it was about 0.3 under the lamp's light alone
}

TEST (TovViewArtLayout, TheLampCloseUpShowsTheClocksTime)
{
    TovView view (artDir());
    view.unit = "above";
    view.lampFade = 1.0f;
    view.clockMode = 1;
    ASSERT_EQ (view.clockScreens.count ("above"), 1u);
    const auto image = paintView (view, 1064, 588, "above_clock");
    const auto screen = view.clockScreens.at ("above").transformedBy (view.cover).getSmallestIntegerContainer();
    int lit = 0;
    for (int y = screen.getY(); y < screen.getBottom(); ++y)
        for (int x = screen.getX(); x < screen.getRight(); ++x)
            lit += RoomTest::nearColour (image.getPixelAt (x, y), juce::Colour (0xffff3a20), 40) ? 1 : 0;
    // The digits cover a good share of the screen; a blank clock lights nothing.
    EXPECT_GT (lit, screen.getWidth() * screen.getHeight() / 20);
}

TEST (TovViewArtVariants, RenderedStripsKeepTheMeterInTextOrder)
{
    const TovView view (variantDir ("rendered"));
    EXPECT_TRUE (view.renderedKnobStrips);
    ASSERT_EQ (view.meterLeds.size(), (size_t) (2 * RoomArt::meterLedsPerRow));
    expectNear (view.meterLeds[0], RoomArt::meterLed (0, 0));
    expectNear (view.meterLeds.back(), RoomArt::meterLed (1, RoomArt::meterLedsPerRow - 1));
}

TEST (TovViewArtVariants, MinimalSetHasARoomAndNothingElse)
{
    const auto folder = variantDir ("minimal");
    TovView view (folder);
    EXPECT_TRUE (view.roomPlate.isValid());
    EXPECT_FALSE (view.offPlate.isValid());
    EXPECT_FALSE (view.bootPlate.isValid());
    EXPECT_FALSE (view.grilleFront.isValid());
    EXPECT_TRUE (view.closeFiles.empty());
    EXPECT_TRUE (view.noteSpots.empty());
    EXPECT_TRUE (view.controls.empty());
    EXPECT_FALSE (view.jewelSprite.isValid());
    EXPECT_EQ (view.pedals.size(), RoomArt::pedals().size());
    EXPECT_EQ (view.hotspots.size(), 10u);
    EXPECT_FALSE (view.roomLight().isValid());
    EXPECT_FALSE (view.roomLight().isValid());

    view.setSize (1900, 1050);
    EXPECT_TRUE (view.cover.isIdentity());
    const auto snapshot = paintView (view, 950, 525, "minimal");
    // The plate through the cover, not the empty background.
    const auto centre = RoomArt::paperBox.getCentre();
    const auto drawn = snapshot.getPixelAt ((int) (centre.x * 0.5f), (int) (centre.y * 0.5f));
    const auto plate = view.roomPlate.getPixelAt ((int) centre.x, (int) centre.y);
    EXPECT_NEAR (drawn.getRed(), plate.getRed(), 24);
    EXPECT_NEAR (drawn.getGreen(), plate.getGreen(), 24);
    EXPECT_NEAR (drawn.getBlue(), plate.getBlue(), 24);
}

TEST (TovViewArtVariants, BrokenSetLoadsWhatItCanAndNothingElse)
{
    TovView view (variantDir ("broken"));

    // Pictures: good ones load, broken ones are null.
    EXPECT_TRUE (view.roomPlate.isValid());
    EXPECT_TRUE (view.bootPlate.isValid());
    EXPECT_FALSE (view.offPlate.isValid());
    EXPECT_FALSE (view.roomLight().isValid());
    EXPECT_FALSE (view.grilleFront.isValid());
    EXPECT_EQ (view.grilleOrigin, juce::Point<int>()); // its document has an empty key

    std::vector<juce::String> units;
    for (const auto& [name, file] : view.closeFiles)
        units.push_back (name);
    EXPECT_EQ (units, (std::vector<juce::String>{ "above", "amp", "delay", "meter", "table" }));

    // scene.json: every wrong shape reads as missing.
    EXPECT_TRUE (view.roomPatches.empty());
    EXPECT_FALSE (view.renderedKnobStrips);
    std::vector<juce::String> pedalNames;
    for (const auto& p : view.pedals)
        pedalNames.push_back (p.name);
    EXPECT_EQ (pedalNames, (std::vector<juce::String>{ "gate", "comp", "drive", "eq", "delay", "reverb", "p6", "p7", "p8", "p9" }));
    EXPECT_EQ (view.pedals[0].box, Box());
    EXPECT_EQ (view.pedals[0].switchBox, Box());
    EXPECT_EQ (view.pedals[1].box, Box());
    EXPECT_EQ (view.pedals[5].box, Box (960, 840, 100, 170));
    ASSERT_EQ (view.pedalLeds.size(), 2u);
    EXPECT_EQ (view.pedalLeds[0].px, Pt());
    EXPECT_EQ (view.pedalLeds[0].radius, 0.0f);
    EXPECT_TRUE (view.roomFaders.empty());
    EXPECT_FALSE (view.hasJewel);
    EXPECT_EQ (view.ampBox, Box (-14, -40, 28, 80));
    EXPECT_EQ (view.meterLeds, (std::vector<Pt>{ Pt (5, 50), Pt (0, 104), Pt (10, 100) }));
    EXPECT_EQ (view.meterLedRadius, 1.0f);
    EXPECT_TRUE (view.meterKnobs.empty());
    EXPECT_TRUE (RoomTest::sameQuad (view.metroQuad, {}));
    EXPECT_EQ (view.tapeBox, Box());
    EXPECT_EQ (view.tableBox, Box());
    EXPECT_EQ (view.clockScreen, Box());
    EXPECT_EQ (view.clockCase, Box (-5, -5, -95, -95));
    EXPECT_EQ (view.grille, Box());
    ASSERT_EQ (view.cables.size(), 2u);
    EXPECT_EQ (view.cables[0].points.size(), 13u);
    EXPECT_TRUE (view.cables[1].points.empty());

    // Targets: the two art frames share a left edge and keep their text order; the frame
    // without a kind follows; the rest are no frames.
    std::vector<std::pair<Box, juce::String>> expected{ { Box (100, 0, 100, 100), "frame0" },
                                                        { Box (100, 0, 100, 100), "frame1" },
                                                        { Box (500, 0, 100, 100), "frame2" } };
    EXPECT_EQ (view.hotspots, expected);
    for (const auto& frame : view.frames)
        EXPECT_FALSE (frame.hasQuad);

    EXPECT_TRUE (view.noteSpots.empty());
    EXPECT_TRUE (view.controls.empty());
    EXPECT_FALSE (view.jewelSprite.isValid());
    EXPECT_EQ (view.jewelTile, 0);
    EXPECT_EQ (view.pedalLeds[0].tile, -4);            // the keyless gate LED takes the gate entry ...
    EXPECT_FALSE (view.pedalLeds[0].sprite.isValid()); // ... but not a picture outside the folder

    // Close-up descriptions.
    EXPECT_TRUE (view.closeKnobs.at ("amp").empty());
    EXPECT_TRUE (view.closeKnobs.at ("delay").empty());
    EXPECT_EQ (view.ledRadius.at ("delay"), 0.5f);
    EXPECT_EQ (view.closeLeds.count ("delay"), 0u);
    EXPECT_TRUE (view.closeFaders.at ("delay").empty());
    EXPECT_EQ (view.closeOthers.count ("delay"), 0u);
    EXPECT_EQ (view.bodies.at ("delay"), Box());
    EXPECT_EQ (view.frameQuads.count ("above"), 0u);
    std::vector<int> slots;
    for (const auto& [slot, quad] : view.frameQuads.at ("table"))
        slots.push_back (slot);
    EXPECT_EQ (slots, (std::vector<int>{ 0, 3 }));
    EXPECT_EQ (view.metroScreens.count ("table"), 1u);
    EXPECT_TRUE (view.deferredPatches.empty());
    EXPECT_TRUE (view.patches.empty());

    // And it paints.
    paintView (view, 950, 525, "broken");
}
} // namespace

#endif
} // namespace TOV_UNITY_ID
