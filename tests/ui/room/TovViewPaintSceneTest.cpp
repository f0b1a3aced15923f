// The room composition: plates and their cache, the lamp's cross-fade, the power darkening,
// the warm-up, the note, the help strip and the room's furniture, painted from the generated
// art (and small hand-made folders) and checked by colours at the layout's points. Every scene
// is saved under build/snapshots/room/ for a person to look at.

#include "RoomSceneSupport.h"
#include "RoomViewSupport.h"

#include "practice/Metronome.h"
#include "practice/Tape.h"

#include "tools/room_art/Layout.h"
#include "ui/art/ArtFolders.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

namespace
{
using Pt = juce::Point<float>;

juce::Image paintOf (TovView& view, const juce::String& name = {})
{
    juce::Image image (juce::Image::RGB, juce::jmax (1, view.getWidth()), juce::jmax (1, view.getHeight()), true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        view.paintEntireComponent (g, false);
    }
    if (name.isNotEmpty())
        ArtTest::writePng (juce::File (TOV_TEST_SNAPSHOT_DIR).getChildFile ("room/" + name + ".png"), image);
    return image;
}

int brightness (juce::Colour c) { return c.getRed() + c.getGreen() + c.getBlue(); }

/** A settled, warmed-up view: the glow wandered off to the left, where no test looks. */
void settle (TovView& view, int w, int h)
{
    view.setSize (w, h);
    view.warm = 1.0f;
    view.lampFade = 1.0f;
    view.powerOn = true;
    view.glowClock = 42.84f; // sin (0.11 T) = -1: the glow sits at the left wall
    view.moteClock = 0.0f;
}

// ---- Without art: the plates, the cache and the darkening on flat pictures.

struct FlatRoom
{
    RoomTest::SceneFolder folder;
    juce::Colour lit{ 0xffc08040 }, off{ 0xff203050 };

    explicit FlatRoom (bool withOff = true)
    {
        write ("room.png", lit);
        if (withOff)
            write ("room_off.png", off);
        folder.write ("scene.json", "{}");
    }

    void write (const char* name, juce::Colour c) const
    {
        juce::Image image (juce::Image::RGB, 190, 105, false, juce::SoftwareImageType());
        image.clear (image.getBounds(), c);
        ArtTest::writePng (folder.art.getChildFile (name), image);
    }
};

juce::Colour mixed (juce::Colour a, juce::Colour b, float t) { return a.interpolatedWith (b, t); }

struct FadeCase
{
    float fade;
    bool cached;   // drawn from the plate cache
    float litPart; // how much of the lit plate shows
};

TEST (RoomPlates, LampFadeChoosesTheCachedPlateOrTheCrossFade)
{
    const FadeCase cases[] = { { 1.0f, true, 1.0f }, { 0.998f, true, 1.0f }, { 0.997f, false, 0.997f }, { 0.5f, false, 0.5f }, { 0.003f, false, 0.003f }, { 0.002f, true, 0.0f }, { 0.0f, true, 0.0f } };
    FlatRoom room;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fade);
        // A view of its own per case: no plate cache left over from the one before.
        auto view = room.folder.view();
        settle (*view, 380, 210);
        view->lampFade = c.fade;
        const auto image = paintOf (*view);
        const auto caches = view->paintCaches();
        EXPECT_EQ (caches.plate.isValid(), c.cached);
        if (c.cached)
        {
            EXPECT_EQ (caches.plateLit, c.fade >= 0.998f);
            EXPECT_EQ (caches.plateSize, juce::Point<int> (380, 210));
            EXPECT_EQ (caches.plateStamp, view->layoutStamp);
        }
        EXPECT_TRUE (RoomTest::nearColour (image.getPixelAt (300, 20), mixed (room.off, room.lit, c.litPart), 3));
    }
}

TEST (RoomPlates, PlateCacheIsRebuiltOnlyWhenItsKeyChanges)
{
    FlatRoom room;
    auto view = room.folder.view();
    settle (*view, 380, 210);
    paintOf (*view);
    const auto* first = juce::Image::BitmapData (view->paintCaches().plate, juce::Image::BitmapData::readOnly).data;

    // Unchanged key: the very same picture is blitted.
    paintOf (*view);
    EXPECT_EQ (juce::Image::BitmapData (view->paintCaches().plate, juce::Image::BitmapData::readOnly).data, first);

    // The lamp goes out: same size, so the same picture is redrawn dark.
    view->lampFade = 0.0f;
    auto image = paintOf (*view);
    EXPECT_EQ (juce::Image::BitmapData (view->paintCaches().plate, juce::Image::BitmapData::readOnly).data, first);
    EXPECT_FALSE (view->paintCaches().plateLit);
    EXPECT_TRUE (RoomTest::nearColour (image.getPixelAt (300, 20), room.off, 2));

    // A new size makes a new picture.
    view->setSize (190, 105);
    image = paintOf (*view);
    EXPECT_EQ (view->paintCaches().plateSize, juce::Point<int> (190, 105));
    EXPECT_TRUE (RoomTest::nearColour (image.getPixelAt (100, 50), room.off, 2));
}

TEST (RoomPlates, AViewOfNoSizeStillBuildsAOnePixelCache)
{
    FlatRoom room;
    auto view = room.folder.view();
    settle (*view, 0, 0);
    juce::Image image (juce::Image::RGB, 1, 1, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        view->paint (g);
    }
    EXPECT_EQ (view->paintCaches().plateSize, juce::Point<int> (1, 1));
}

TEST (RoomPlates, WithoutADarkPhotographTheLampDarkensToTwelvePercent)
{
    FlatRoom room (false);
    auto view = room.folder.view();
    for (const auto fade : { 1.0f, 0.5f, 0.0f })
    {
        SCOPED_TRACE (fade);
        settle (*view, 380, 210);
        view->lampFade = fade;
        const auto image = paintOf (*view, fade == 0.0f ? "flat_no_off_plate_dark" : "");
        EXPECT_FALSE (view->paintCaches().plate.isValid());
        const auto keep = 1.0f - 0.88f * (1.0f - fade);
        const auto expected = juce::Colour::fromFloatRGBA (room.lit.getFloatRed() * keep, room.lit.getFloatGreen() * keep, room.lit.getFloatBlue() * keep, 1.0f);
        EXPECT_TRUE (RoomTest::nearColour (image.getPixelAt (300, 20), expected, 3));
    }
}

TEST (RoomPlates, WithoutARoomPlateOnlyTheMissingTextIsShown)
{
    RoomTest::SceneFolder folder;
    folder.write ("scene.json", "{}");
    auto view = folder.view();
    settle (*view, 300, 100);
    const auto image = paintOf (*view);
    bool grey = false;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x)
            grey = grey || image.getPixelAt (x, y).getRed() > 60;
    EXPECT_TRUE (grey); // the text
    EXPECT_EQ (image.getPixelAt (2, 2).getARGB(), 0xff090909u);
    EXPECT_EQ (image.getPixelAt (20, 95).getARGB(), 0xff090909u); // no help strip either
    EXPECT_TRUE (view->powerKey.isEmpty());
}

// ---- The help strip's layout.

struct StripCase
{
    int height;
    juce::String unit;
    bool power;
    bool help;
};

TEST (RoomHelpStrip, KeysAreLaidOutFromTheBottomLeft)
{
    const StripCase cases[] = { { 1050, "", true, true }, { 588, "", true, true }, { 588, "amp", true, false }, { 588, "", false, false } };
    FlatRoom room;
    auto view = room.folder.view();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.height) + " " + c.unit + " " + juce::String ((int) c.power));
        settle (*view, 1900 * c.height / 1050, c.height);
        view->unit = c.unit;
        view->powerOn = c.power;
        view->stripFlash[TovView::stripPower] = 1.0f; // a press moves the content, not the key
        paintOf (*view);
        const auto y = (float) c.height - 36.0f;
        EXPECT_EQ (view->powerKey, juce::Rectangle<float> (16, y, 112, 31));
        EXPECT_EQ (view->monoKey, juce::Rectangle<float> (136, y, 98, 31));
        EXPECT_EQ (view->officeKey, juce::Rectangle<float> (242, y, 72, 31));
        EXPECT_EQ (view->helpKey, c.help ? juce::Rectangle<float> (322, y, 31, 31) : juce::Rectangle<float>());
        EXPECT_EQ (view->helpKey.getRight(), c.help ? 353.0f : 0.0f);
    }
}

// ---- The generated room.

#if defined(TOV_TEST_ART_DIR)


class RoomScene : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { shared = new TovView (artDir()); }
    static void TearDownTestSuite()
    {
        delete shared;
        shared = nullptr;
    }
    void SetUp() override
    {
        settle (view, RoomArt::pictureWidth, RoomArt::pictureHeight);
        view.unit = {};
        view.clearNote();
        view.inLevel = view.outLevel = 0.0f;
        view.stripLit = {};
        view.stripFlash = {};
        view.helpOpen = false;
        view.clockMode = 2;
        view.countdownMs = 0;
        view.countdownLeftMs = 0;
    }
    static TovView* shared;
    TovView& view = *shared;

    juce::Colour plateAt (const juce::Image& plate, Pt p) const { return plate.getPixelAt ((int) p.x, (int) p.y); }
};
TovView* RoomScene::shared = nullptr;

// On the table, away from the glow, the motes and every lamp: only the plates show there.
const Pt quietPoint{ 1700.0f, 950.0f };

TEST_F (RoomScene, LitRoomShowsTheLitPlateTheClockAndTheStrip)
{
    const auto image = paintOf (view, "lit");
    EXPECT_TRUE (RoomTest::nearColour (image.getPixelAt ((int) quietPoint.x, (int) quietPoint.y), plateAt (view.roomPlate, quietPoint), 2));

    // The clock shows 00:00:00 in the middle of its screen: a and f lit, g unlit.
    const auto& s = RoomArt::clockScreen;
    const auto textX = s.getX() + 0.04f * s.getWidth(), textW = 0.92f * s.getWidth(), textH = 0.68f * s.getHeight();
    const auto digit = juce::jmin (textH, textW / (6 * 0.73f + 2 * 0.28f));
    const auto top = s.getY() + 0.16f * s.getHeight() + textH / 2 - digit / 2;
    const auto segA = image.getPixelAt ((int) (textX + 0.29f * digit), (int) (top + 0.1f * digit));
    const auto segG = image.getPixelAt ((int) (textX + 0.29f * digit), (int) (top + 0.5f * digit));
    EXPECT_TRUE (RoomTest::nearColour (segA, juce::Colour (0xffff3a20), 30));
    EXPECT_TRUE (RoomTest::nearColour (segG, juce::Colour (0xff1e0b0a), 12));

    // The power key: a dark face right of its label and the orange symbol.
    const auto h = RoomArt::pictureHeight;
    EXPECT_LT (brightness (image.getPixelAt (120, h - 20)), 120);
    const auto symbol = image.getPixelAt (33, h - 14); // the arc's bottom
    EXPECT_GT (symbol.getRed(), 180);
    EXPECT_GT (symbol.getRed(), symbol.getBlue() + 80);
}

TEST_F (RoomScene, AtTheDefaultSizeEverythingMapsThroughCover)
{
    settle (view, 1064, 588); // s = 0.56, no offset
    const auto image = paintOf (view, "lit_default_size");
    const auto& s = RoomArt::clockScreen;
    const auto textX = s.getX() + 0.04f * s.getWidth(), textW = 0.92f * s.getWidth(), textH = 0.68f * s.getHeight();
    const auto digit = juce::jmin (textH, textW / (6 * 0.73f + 2 * 0.28f));
    const auto top = s.getY() + 0.16f * s.getHeight() + textH / 2 - digit / 2;
    const auto segA = image.getPixelAt (juce::roundToInt ((textX + 0.29f * digit) * 0.56f), juce::roundToInt ((top + 0.058f * digit) * 0.56f));
    EXPECT_GT (segA.getRed(), 180);
    EXPECT_LT (segA.getGreen(), 120);
    // The strip stays in view pixels at the bottom left.
    EXPECT_EQ (view.powerKey, juce::Rectangle<float> (16, 552, 112, 31));
    EXPECT_EQ (view.paintCaches().plateSize, juce::Point<int> (1064, 588));
}

TEST_F (RoomScene, UnlitRoomShowsTheDarkPlateAndNoHelpKey)
{
    view.powerOn = false;
    view.lampFade = 0.0f;
    const auto image = paintOf (view, "unlit");
    EXPECT_TRUE (RoomTest::nearColour (image.getPixelAt ((int) quietPoint.x, (int) quietPoint.y), plateAt (view.offPlate, quietPoint), 2));
    EXPECT_TRUE (view.helpKey.isEmpty());
    // The clock's digits do not follow the lamp: the top bar of the first digit.
    const auto& s = RoomArt::clockScreen;
    const auto textH = 0.68f * s.getHeight();
    const auto digit = juce::jmin (textH, 0.92f * s.getWidth() / (6 * 0.73f + 2 * 0.28f));
    const Pt segA (s.getX() + 0.04f * s.getWidth() + 0.29f * digit, s.getY() + 0.16f * s.getHeight() + textH / 2 - digit / 2 + 0.06f * digit);
    EXPECT_GT (image.getPixelAt ((int) segA.x, (int) segA.y).getRed(), 150);
    const auto symbol = image.getPixelAt (33, RoomArt::pictureHeight - 14);
    EXPECT_LT (symbol.getRed(), symbol.getBlue() + 40); // grey, not orange
}

TEST_F (RoomScene, HalfwayTheLampCrossFadesThePlates)
{
    view.lampFade = 0.5f;
    const auto image = paintOf (view, "half_cross_fade");
    const auto expected = mixed (plateAt (view.offPlate, quietPoint), plateAt (view.roomPlate, quietPoint), 0.5f);
    EXPECT_TRUE (RoomTest::nearColour (image.getPixelAt ((int) quietPoint.x, (int) quietPoint.y), expected, 3));
}

TEST_F (RoomScene, WarmUpSweepsAGlowAndFadesFromTheBootPicture)
{
    view.warm = 1.0f;
    const auto settled = paintOf (view);
    view.warm = 0.0f;
    const auto boot = paintOf (view, "boot");
    view.warm = 0.45f;
    const auto warming = paintOf (view, "warm_up");

    // At the start the boot picture covers the room exactly.
    const auto k = (float) view.bootPlate.getWidth() / (float) view.roomPlate.getWidth();
    EXPECT_TRUE (RoomTest::nearColour (boot.getPixelAt ((int) quietPoint.x, (int) quietPoint.y), view.bootPlate.getPixelAt ((int) (quietPoint.x * k), (int) (quietPoint.y * k)), 12));

    // Halfway the sweep peaks at the middle of the room, over the fading boot picture.
    const auto middle = warming.getPixelAt (950, 520);
    const auto under = mixed (settled.getPixelAt (950, 520), boot.getPixelAt (950, 520), 0.55f);
    EXPECT_GT (brightness (middle), brightness (under) + 30);
    // Far from it only the boot fade shows.
    EXPECT_TRUE (RoomTest::nearColour (warming.getPixelAt ((int) quietPoint.x, (int) quietPoint.y),
                       mixed (settled.getPixelAt ((int) quietPoint.x, (int) quietPoint.y), boot.getPixelAt ((int) quietPoint.x, (int) quietPoint.y), 0.55f),
                       4));
}

TEST_F (RoomScene, NoteInTheRoomShowsItsPostItAndWriting)
{
    const auto without = paintOf (view);
    view.setNote (ZB::Postit::Kind::pink, "Hello there", "A message", "", "ok", false);
    const auto with = paintOf (view, "note_in_room");
    const auto spot = RoomArt::noteSpot.toNearestInt();

    int changed = 0, dark = 0;
    for (int y = spot.getY() + 20; y < spot.getBottom() - 20; y += 2)
        for (int x = spot.getX() + 20; x < spot.getRight() - 20; x += 2)
        {
            changed += with.getPixelAt (x, y) != without.getPixelAt (x, y) ? 1 : 0;
            dark += brightness (with.getPixelAt (x, y)) < brightness (view.noteSpots.at ("pink").picture.getPixelAt (x - spot.getX(), y - spot.getY())) - 120 ? 1 : 0;
        }
    EXPECT_GT (changed, 1000); // the pink post-it
    EXPECT_GT (dark, 20);      // the handwriting on it

    // Outside the post-it nothing moved.
    EXPECT_EQ (with.getPixelAt (spot.getRight() + 30, spot.getCentreY()), without.getPixelAt (spot.getRight() + 30, spot.getCentreY()));
}

TEST_F (RoomScene, HelpStripHoveredAndHelpOpen)
{
    const auto plain = paintOf (view);
    view.stripLit[TovView::stripPower] = 1.0f;
    view.stripLit[TovView::stripMono] = 1.0f;
    view.helpOpen = true;
    const auto lit = paintOf (view, "help_strip_hovered");
    const auto h = RoomArt::pictureHeight;
    // The halo shows just outside the hovered keys, not outside the others.
    EXPECT_NE (lit.getPixelAt (14, h - 20), plain.getPixelAt (14, h - 20));
    EXPECT_NE (lit.getPixelAt (134, h - 20), plain.getPixelAt (134, h - 20));
    EXPECT_EQ (lit.getPixelAt (316, h - 20), plain.getPixelAt (316, h - 20)); // right of the office key... halo of help
    // The face brightens when lit.
    EXPECT_GT (brightness (lit.getPixelAt (120, h - 20)), brightness (plain.getPixelAt (120, h - 20)) + 20);
    // The open help map turns the "i" into a cross: its centre is drawn, the dot above is not.
    const auto centre = view.helpKey.getCentre().toInt();
    EXPECT_GT (brightness (lit.getPixelAt (centre.x, centre.y)), 400);
    EXPECT_NE (lit.getPixelAt (centre.x, centre.y - 4), plain.getPixelAt (centre.x, centre.y - 4));
}

TEST_F (RoomScene, MeterLedsLightUpToTheSquareRootOfTheLevel)
{
    const auto dark = paintOf (view);
    view.inLevel = 0.25f; // sqrt: up to position 0.5, LEDs 0 to 5 of 12
    view.outLevel = 1.0f;
    const auto lit = paintOf (view, "meter_lit");
    for (int k = 0; k < RoomArt::meterLedsPerRow; ++k)
    {
        SCOPED_TRACE (k);
        const auto in = RoomArt::meterLed (0, k).toInt(), out = RoomArt::meterLed (1, k).toInt();
        // Silence leaves every LED dark, the first included.
        EXPECT_EQ (lit.getPixelAt (in.x, in.y) != dark.getPixelAt (in.x, in.y), k <= 5);
        EXPECT_NE (lit.getPixelAt (out.x, out.y), dark.getPixelAt (out.x, out.y));
    }
}

TEST_F (RoomScene, MetronomeAndTapeLampsLightInTheRoom)
{
    Metronome metronome;
    ZB::Tape tape;
    view.metronome = &metronome;
    view.tape = &tape;
    const auto off = paintOf (view);
    metronome.flash = 1.0f;
    tape.loop = true;
    const auto on = paintOf (view, "device_lamps");
    const auto metroLed = RoomArt::metronomeLed.toInt(), loopLed = RoomArt::tapeLoopLed.toInt();
    EXPECT_GT (brightness (on.getPixelAt (metroLed.x, metroLed.y)), brightness (off.getPixelAt (metroLed.x, metroLed.y)) + 60);
    EXPECT_GT (brightness (on.getPixelAt (loopLed.x, loopLed.y)), brightness (off.getPixelAt (loopLed.x, loopLed.y)) + 60);

    // In the dark neither lamp is drawn.
    view.lampFade = 0.0f;
    const auto darkOff = paintOf (view);
    EXPECT_EQ (darkOff.getPixelAt (metroLed.x, metroLed.y), view.offPlate.getPixelAt (metroLed.x, metroLed.y));
    EXPECT_EQ (darkOff.getPixelAt (loopLed.x, loopLed.y), view.offPlate.getPixelAt (loopLed.x, loopLed.y));
    view.metronome = nullptr;
    view.tape = nullptr;
}

TEST_F (RoomScene, CloseUpCoversTheRoomButNotTheStripOrTheWarmUp)
{
    view.unit = "amp";
    const auto open = paintOf (view, "amp_open");
    EXPECT_EQ (view.zoom, 1.0f);
    EXPECT_TRUE (view.helpKey.isEmpty());
    EXPECT_FALSE (view.powerKey.isEmpty());
    // The room's clock is not drawn under a close-up.
    EXPECT_FALSE (RoomTest::nearColour (open.getPixelAt (1576, 97), juce::Colour (0xffff3a20), 30));

    // A unit without a close-up leaves the room in view.
    view.unit = "nothing-here";
    const auto room = paintOf (view);
    EXPECT_EQ (view.zoom, 0.0f);
    EXPECT_EQ (view.paintedUnit, "nothing-here");
    EXPECT_TRUE (RoomTest::nearColour (room.getPixelAt ((int) quietPoint.x, (int) quietPoint.y), plateAt (view.roomPlate, quietPoint), 2));
}

TEST (RoomSceneVariants, MinimalSetDarkensWithoutAnOffPlate)
{
    TovView view (juce::File (TOV_TEST_ART_VARIANTS_DIR).getChildFile ("minimal"));
    settle (view, RoomArt::pictureWidth, RoomArt::pictureHeight);
    view.powerOn = false;
    view.lampFade = 0.0f;
    const auto image = paintOf (view, "minimal_dark");
    const auto plate = view.roomPlate.getPixelAt ((int) quietPoint.x, (int) quietPoint.y);
    const auto got = image.getPixelAt ((int) quietPoint.x, (int) quietPoint.y);
    EXPECT_NEAR (got.getRed(), plate.getRed() * 0.12f, 3.0f);
    EXPECT_NEAR (got.getGreen(), plate.getGreen() * 0.12f, 3.0f);
    // The strip is drawn after the darkening and keeps its brightness.
    int ink = 0;
    for (int y = RoomArt::pictureHeight - 30; y < RoomArt::pictureHeight - 10; ++y)
        for (int x = 48; x < 120; ++x)
            ink = std::max (ink, brightness (image.getPixelAt (x, y)));
    EXPECT_GT (ink, 400); // the label's ink
}

TEST (RoomSceneVariants, BrokenSetPaintsWithoutFailing)
{
    TovView view (juce::File (TOV_TEST_ART_VARIANTS_DIR).getChildFile ("broken"));
    for (const auto& [w, h] : { std::pair{ 1064, 588 }, std::pair{ 0, 0 }, std::pair{ 300, 900 } })
    {
        settle (view, w, h);
        view.warm = 0.3f;
        view.lampFade = 0.4f;
        view.inLevel = view.outLevel = 1.0f;
        view.coneLevel = view.cableLevel = 1.0f;
        view.cablePhase = 0.7f;
        paintOf (view, w == 1064 ? "broken" : "");
    }
}

#endif
} // namespace
} // namespace TOV_UNITY_ID
