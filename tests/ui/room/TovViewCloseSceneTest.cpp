// Close-ups of the generated room painted by their own layers at the editor's default size and
// saved under snapshots/room/ for a person to look at; colours are checked at places taken
// from the generator's layout table and the close-up descriptions it writes.

#include "RoomSceneSupport.h"
#include "RoomViewSupport.h"

#include "practice/Metronome.h"
#include "practice/Tape.h"
#include "tools/room_art/Layout.h"
#include "ui/art/ArtFolders.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

#if defined(TOV_TEST_ART_DIR)

namespace
{
using Pt = juce::Point<float>;


// At the close-ups' cover scale of 0.56 this is a picture of 1900 x 1050 (1064 / 0.56 and 588 /
// 0.56). The block size in photoMean and the pixel counts in expectPicture are chosen for this
// size, so they change with it.
constexpr int viewW = 1064, viewH = 588;

/** Paints the open close-up and everything laid over it, in the composition's order. */
juce::Image paintClose (TovView& view, const juce::String& unitName, const juce::String& snapshot = {})
{
    // The draw calls below read the open unit and its zoom from the view itself, so both are set
    // before the first of them.
    view.unit = unitName;
    // A name without a close-up file is painted as if no close-up were open, which lets the
    // damaged-art test pass in names that have no picture.
    view.zoom = view.closeFiles.count (unitName) != 0 ? 1.0f : 0.0f;
    // The damaged-art test sets the view to 0 x 0; the lower limit of 1 still gives it a valid
    // image to paint into.
    juce::Image image (juce::Image::RGB, juce::jmax (1, view.getWidth()), juce::jmax (1, view.getHeight()), true, juce::SoftwareImageType());
    {
        // The context is closed at the end of this block, before the image is written out or its
        // pixels are read.
        juce::Graphics g (image);
        // Nearly black: 9 / 255 is a brightness of about 0.035, below the 0.08 that expectPicture
        // counts as lit, so a view left unpainted fails there.
        g.fillAll (juce::Colour (0xff090909));
        view.drawCloseUp (g);
        view.drawCloseLamps (g);
        view.drawClockClose (g);
        view.drawMeterClose (g);
        view.drawMetroClose (g);
        view.drawTapeClose (g);
        view.drawPaperClose (g);
        view.drawNoteClose (g);
    }
    // Calls without a snapshot name leave no file behind and just return the image.
    if (snapshot.isNotEmpty())
        ArtTest::writePng (juce::File (TOV_TEST_SNAPSHOT_DIR).getChildFile ("room/close_" + snapshot + ".png"), image);
    return image;
}

// Reads one pixel at a place given in picture pixels. The view's cover has to be the one the image
// was painted with. Used for thin marks such as a knob's pointer, which an average would wash out.
juce::Colour at (const juce::Image& image, const TovView& view, Pt picturePixel)
{
    const auto p = picturePixel.transformedBy (view.cover);
    return image.getPixelAt ((int) p.x, (int) p.y);
}

/** The mean of a 5 x 5 block around a point, to look past grain and resampling. */
juce::Colour meanAround (const juce::Image& image, int x, int y)
{
    return RoomTest::meanAround (image, x, y, 2);
}

// The averaged form of at, for places compared with a photograph or with a second painting, where
// a single grain could decide the result.
juce::Colour viewMean (const juce::Image& image, const TovView& view, Pt picturePixel)
{
    const auto p = picturePixel.transformedBy (view.cover);
    return meanAround (image, (int) p.x, (int) p.y);
}

// The block of 5 view pixels in viewMean spans 5 / 0.56, about 8.9 picture pixels; a radius of 4
// gives 9, so both means cover the same piece of the photograph.
juce::Colour photoMean (const juce::Image& photo, Pt picturePixel)
{
    // A view pixel covers 1 / 0.56 picture pixels: average a matching block.
    return RoomTest::meanAround (photo, (int) picturePixel.x, (int) picturePixel.y, 4);
}

/** Not black, not one flat colour. */
void expectPicture (const juce::Image& image)
{
    // Every seventh pixel each way gives 152 x 84 = 12768 samples of a default-sized view. The
    // limits below ask for about 8 percent of them lit and 1.6 percent differing from the sample
    // before.
    int lit = 0, distinct = 0;
    juce::Colour previous;
    for (int y = 0; y < image.getHeight(); y += 7)
        for (int x = 0; x < image.getWidth(); x += 7)
        {
            const auto c = image.getPixelAt (x, y);
            lit += c.getBrightness() > 0.08f ? 1 : 0;
            // Counts changes between neighbouring samples in scan order, not different colours:
            // two alternating colours count each time, while a flat picture counts once at most.
            distinct += RoomTest::colourDistance (c, previous) > 12 ? 1 : 0;
            previous = c;
        }
    EXPECT_GT (lit, 1000);
    EXPECT_GT (distinct, 200);
}

// One view serves the whole suite, so its caches and state carry over from test to test. SetUp
// restores just the fields it lists; a test that changes others, such as bound sliders, the note
// or the clock's mode, puts them back itself.
class CloseScenes : public ::testing::Test
{
protected:
    // The parameterised suite below inherits this pair, so each of the two suites builds its own
    // view and deletes it before the other starts.
    static void SetUpTestSuite() { shared = new TovView (artDir()); }
    static void TearDownTestSuite()
    {
        delete shared;
        shared = nullptr;
    }

    void SetUp() override
    {
        view.setSize (viewW, viewH);
        view.lampFade = 1.0f;
        view.warm = 1.0f;
        view.powerOn = true;
        // The switches are locals of the tests. Clearing the pointers here keeps a test from
        // reading a switch that went away with the test before it.
        for (auto& pedal : view.pedals)
            pedal.button = nullptr;
        view.metronome = nullptr;
        view.tape = nullptr;
        view.inLevel = view.outLevel = 0.0f;
    }

    static TovView* shared;
    // Bound when a test's fixture is constructed, which comes after SetUpTestSuite, so shared
    // already points to a view.
    TovView& view = *shared;
};
TovView* CloseScenes::shared = nullptr;

// The unit's name is the key of its close-up, part of the snapshot's file name and the suffix of
// the test's name, so it has to keep to letters, digits and underscores.
struct UnitCase
{
    const char* unit;
    Pt probe; // a place in the close-up's picture pixels where the photograph shows plainly
};

class CloseUpPhotograph : public CloseScenes, public ::testing::WithParamInterface<UnitCase>
{
};

// Compares the painting with its source photograph at the same picture pixel. A wrong picture or a
// wrong fit puts another part of a photograph under the probe; the distance of 45 leaves room for
// light and resampling.
TEST_P (CloseUpPhotograph, IsTheUnitsPictureFittedToTheView)
{
    const auto c = GetParam();
    const auto image = paintClose (view, c.unit, juce::String ("photo_") + c.unit);
    expectPicture (image);
    const auto& photo = view.closeImage (c.unit);
    // Without a valid photograph the comparison below would have nothing to compare with, so the
    // test stops here.
    ASSERT_TRUE (photo.isValid());
    EXPECT_LT (RoomTest::colourDistance (viewMean (image, view, c.probe), photoMean (photo, c.probe)), 45);
    // The composite is kept at the view's size, not the photograph's.
    EXPECT_EQ (view.closeCaches().composite.getWidth(), viewW);
    EXPECT_EQ (view.closeCaches().composite.getHeight(), viewH);
}

// Probes: the middle of each picture's body or a plain part of it.
INSTANTIATE_TEST_SUITE_P (Units, CloseUpPhotograph,
                          ::testing::Values (UnitCase{ "pedalboard", { 950, 900 } }, UnitCase{ "amp", { 950, 300 } },
                                             UnitCase{ "meter", { 950, 450 } }, UnitCase{ "metronome", { 950, 950 } },
                                             UnitCase{ "tape", { 950, 870 } }, UnitCase{ "delay", { 720, 600 } },
                                             UnitCase{ "eq", { 720, 600 } }, UnitCase{ "clock", { 300, 900 } },
                                             UnitCase{ "table", { 950, 900 } }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.unit); });

// The same unit is painted twice at the same size with just the switch changed. A lamp frozen into
// the cached close-up picture would come out equal in both images and fail here.
TEST_F (CloseScenes, PedalLedLightsOnlyWhileItsSwitchIsOn)
{
    juce::ToggleButton delay;
    // The index is used unchecked, so the name has to be one of the view's pedals.
    view.pedals[(size_t) view.pedalIndexOf ("delay")].button = &delay;
    const auto led = view.closeLeds.at ("delay").front();

    delay.setToggleState (false, juce::dontSendNotification);
    const auto off = paintClose (view, "delay", "delay_off");
    delay.setToggleState (true, juce::dontSendNotification);
    const auto on = paintClose (view, "delay", "delay_on");

    const auto lit = viewMean (on, view, led), dark = viewMean (off, view, led);
    EXPECT_GT (lit.getRed(), dark.getRed() + 40);
    EXPECT_GT (lit.getBrightness(), dark.getBrightness());
}

// Paints the knob at both ends of its travel and compares the two images at both end positions.
// Each place has to be brighter when the pointer is there than when it is at the other end.
TEST_F (CloseScenes, PedalKnobPointerFollowsItsSlider)
{
    juce::Slider time;
    time.setRange (0.0, 1.0);
    view.controls["delay_DTIME"].slider = &time;
    // The place in the list depends on the order in the close-up's description; the assertion on
    // the key stops the test if that order changes.
    const auto knob = view.closeKnobs.at ("delay")[2];
    ASSERT_EQ (knob.key, "delay_DTIME");
    // Two thirds out along the pointer at +-140 degrees.
    const auto along = [&] (float degrees)
    {
        const auto a = juce::degreesToRadians (degrees);
        // ex and ey are the knob's sideways and upward axes in the picture, so a knob seen at a
        // slant is followed along its ellipse. At 140 degrees the sine is 0.64 and the cosine
        // -0.77: to the right and below the centre.
        return knob.px + (knob.ex * std::sin (a) + knob.ey * std::cos (a)) * 0.65f;
    };

    time.setValue (0.0, juce::dontSendNotification);
    const auto low = paintClose (view, "delay", "delay_time_min");
    time.setValue (1.0, juce::dontSendNotification);
    const auto high = paintClose (view, "delay", "delay_time_max");
    // Unbound by hand, since SetUp does not clear the controls and the slider ends with this test.
    view.controls["delay_DTIME"].slider = nullptr;

    EXPECT_GT (at (high, view, along (140)).getBrightness(), at (low, view, along (140)).getBrightness() + 0.25f);
    EXPECT_GT (at (low, view, along (-140)).getBrightness(), at (high, view, along (-140)).getBrightness() + 0.25f);
}

// Paints the first fader at both ends of its range and looks for the cap by its brightness, so the
// test needs no knowledge of how the cap is drawn.
TEST_F (CloseScenes, EqFadersMoveWithTheirSliders)
{
    juce::Slider band;
    band.setRange (-12.0, 12.0);
    view.sliders["eq_100"] = &band;
    const auto fader = view.closeFaders.at ("eq").front();
    ASSERT_EQ (fader.name, "eq_100");

    band.setValue (-12.0, juce::dontSendNotification);
    const auto bottom = paintClose (view, "eq", "eq_bottom");
    band.setValue (12.0, juce::dontSendNotification);
    const auto top = paintClose (view, "eq", "eq_top");
    // The slider is a local and the view is shared, so the entry is taken out again; the painted
    // images are all that is needed from here on.
    view.sliders.erase ("eq_100");

    // The cap is the brightest thing along its dark track.
    const auto lo = fader.lo.transformedBy (view.cover), hi = fader.hi.transformedBy (view.cover);
    // Walks down from the upper end to the lower one at a fixed x, which relies on an upright
    // track with hi above lo. The strict comparison keeps the topmost of equal rows.
    const auto brightestY = [&] (const juce::Image& image)
    {
        int best = 0;
        float most = -1.0f;
        for (int y = (int) hi.y; y <= (int) lo.y; ++y)
            if (const auto b = meanAround (image, (int) lo.x, y).getBrightness(); b > most)
            {
                most = b;
                best = y;
            }
        return (float) best;
    };
    // A tolerance of 12 view pixels, since the brightest row may lie anywhere on the cap and not
    // just at its centre.
    EXPECT_NEAR (brightestY (bottom), lo.y, 12.0f);
    EXPECT_NEAR (brightestY (top), hi.y, 12.0f);
}

// The list holds the input LEDs in its first half and the output LEDs in its second. With 24
// entries the last input LED is number 11 and the first output LED number 12.
TEST_F (CloseScenes, MeterLedsFollowTheLevels)
{
    const auto& leds = view.closeLeds.at ("meter");
    // The checks below read the entry after the first output LED, size / 2 + 1, which with four
    // entries is the last one, 3.
    ASSERT_GE (leds.size(), 4u);
    const auto lastIn = leds[leds.size() / 2 - 1];
    const auto firstOut = leds[leds.size() / 2];

    view.inLevel = 0.0f;
    view.outLevel = -1.0f;
    const auto quiet = paintClose (view, "meter", "meter_quiet");
    view.inLevel = view.outLevel = 1.0f;
    const auto loud = paintClose (view, "meter", "meter_loud");

    EXPECT_GT (viewMean (loud, view, lastIn).getBrightness(), viewMean (quiet, view, lastIn).getBrightness() + 0.15f);
    // A negative level counts as 0, and silence leaves every LED dark, the first included.
    for (const auto& led : { leds.front(), firstOut, leds[leds.size() / 2 + 1] })
    {
        SCOPED_TRACE (testing::PrintToString (led));
        EXPECT_GT (viewMean (loud, view, led).getBrightness(), viewMean (quiet, view, led).getBrightness() + 0.15f);
    }
    // The first LED waits for half a step of the scale: about -54 dBFS.
    view.inLevel = view.outLevel = 0.0015f;
    const auto noise = paintClose (view, "meter", "meter_noise");
    view.inLevel = view.outLevel = 0.003f;
    const auto signal = paintClose (view, "meter", "meter_signal");
    // Below the first step the LED has to look as it does in silence, not faintly lit; 0.02 allows
    // for rounding alone.
    EXPECT_NEAR (viewMean (noise, view, firstOut).getBrightness(), viewMean (quiet, view, firstOut).getBrightness(), 0.02f);
    EXPECT_GT (viewMean (signal, view, firstOut).getBrightness(), viewMean (quiet, view, firstOut).getBrightness() + 0.15f);
}

// Checks the two ends of the fade against their own photographs, then a half-faded painting for a
// brightness strictly between them.
TEST_F (CloseScenes, LampCloseUpLitAndOff)
{
    const auto& lit = view.closeImage ("above");
    const auto& off = view.closeImage ("above_off");
    ASSERT_TRUE (lit.isValid() && off.isValid());
    // The light pool's place in the room, carried through the close-up's camera into its picture
    // pixels; there the lamp makes the clearest difference.
    const Pt probe = RoomArt::aboveCamera.map (RoomArt::lightPool);

    view.lampFade = 1.0f;
    const auto on = paintClose (view, "above", "above_lit");
    view.lampFade = 0.0f;
    const auto dark = paintClose (view, "above", "above_off");
    view.lampFade = 0.5f;
    const auto half = paintClose (view, "above", "above_half");

    EXPECT_LT (RoomTest::colourDistance (viewMean (on, view, probe), photoMean (lit, probe)), 45);
    EXPECT_LT (RoomTest::colourDistance (viewMean (dark, view, probe), photoMean (off, probe)), 45);
    // If the two photographs looked alike at the probe, the two checks above could pass with the
    // wrong one painted.
    EXPECT_GT (RoomTest::colourDistance (photoMean (lit, probe), photoMean (off, probe)), 60) << "the two photographs differ there";
    const auto mid = viewMean (half, view, probe);
    EXPECT_LT (mid.getBrightness(), viewMean (on, view, probe).getBrightness());
    EXPECT_GT (mid.getBrightness(), viewMean (dark, view, probe).getBrightness());
}

// Paints both units with everything running and again with everything stopped, and compares keys
// and lamps between the pairs. The reel angle stays the same throughout, so it cannot cause the
// difference at the play key.
TEST_F (CloseScenes, MetronomeAndTapeFacesKeysAndLamps)
{
    Metronome metronome;
    ZB::Tape tape;
    view.metronome = &metronome;
    view.tape = &tape;
    metronome.running = true;
    metronome.flash = 1.0f;
    tape.loop = true;
    tape.playing = true;
    {
        // The song is replaced under its lock, and the lock is let go before the painting starts.
        const juce::SpinLock::ScopedLockType lock (tape.songLock);
        tape.song = std::make_shared<ZB::Tape::Song>();
    }
    view.reelAngle = 0.7f;

    const auto metroOn = paintClose (view, "metronome", "metronome_running");
    const auto tapeOn = paintClose (view, "tape", "tape_loop");
    metronome.running = false;
    metronome.flash = 0.0f;
    tape.loop = false;
    tape.playing = false;
    const auto metroOff = paintClose (view, "metronome", "metronome_stopped");
    const auto tapeOff = paintClose (view, "tape", "tape_stopped");

    const auto runKey = view.buttons.at ("metronome").at ("run").getCentre();
    EXPECT_GT (RoomTest::colourDistance (viewMean (metroOn, view, runKey), viewMean (metroOff, view, runKey)), 30);
    const auto beat = view.closeLeds.at ("metronome").front();
    EXPECT_GT (viewMean (metroOn, view, beat).getRed(), viewMean (metroOff, view, beat).getRed() + 30);

    const auto loopLed = view.closeLeds.at ("tape").front();
    EXPECT_GT (viewMean (tapeOn, view, loopLed).getRed(), viewMean (tapeOff, view, loopLed).getRed() + 30);
    const auto play = view.buttons.at ("tape").at ("play").getCentre();
    EXPECT_GT (RoomTest::colourDistance (viewMean (tapeOn, view, play), viewMean (tapeOff, view, play)), 30);
    // The two hub pictures are made while the tape close-up is painted, so they exist just after
    // the paintings above.
    EXPECT_TRUE (view.closeCaches().hubSprites[0].isValid());
    EXPECT_TRUE (view.closeCaches().hubSprites[1].isValid());

    // Both objects end with this test while the view lives on.
    view.metronome = nullptr;
    view.tape = nullptr;
}

// Paints the sheet without and with a notice and counts the pixels that changed. Single pixels are
// compared, since the strokes are too thin for an average.
TEST_F (CloseScenes, NoteCloseUpShowsTheNotice)
{
    view.clearNote();
    const auto unitName = juce::String ("note_yellow");
    const auto blank = paintClose (view, unitName);
    view.setNote (ZB::Postit::Kind::yellow, "Hello", "A new version is ready", "Update", "Later", false);
    const auto written = paintClose (view, unitName, "note_yellow");
    view.clearNote();

    const auto quad = view.closeQuad (unitName);
    const auto box = juce::Rectangle<float>::leftTopRightBottom (quad[0].x, quad[1].y, quad[2].x, quad[2].y).transformedBy (view.cover).toNearestInt();
    int changed = 0;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            changed += RoomTest::colourDistance (written.getPixelAt (x, y), blank.getPixelAt (x, y)) > 60 ? 1 : 0;
    EXPECT_GT (changed, 300) << "ink on the sheet";
}

TEST_F (CloseScenes, ClockCloseUpShowsItsTimeAndButtons)
{
    view.clockMode = 1;
    const auto image = paintClose (view, "clock", "clock");
    const auto hits = view.clockButtons();
    // The checks below index up to 7: the three modes come first and reset is last.
    ASSERT_EQ (hits.size(), 8u);
    // The active mode's label and outline are the bright gold, the others dim; reset is red.
    const auto maxRed = [&] (juce::Rectangle<float> r)
    {
        int most = 0;
        for (int y = (int) r.getY(); y < (int) r.getBottom(); ++y)
            for (int x = (int) r.getX(); x < (int) r.getRight(); ++x)
                most = juce::jmax (most, (int) image.getPixelAt (x, y).getRed());
        return most;
    };
    EXPECT_GT (maxRed (hits[1].rect), 190);
    EXPECT_LT (maxRed (hits[0].rect), 150);
    EXPECT_GT (maxRed (hits[7].rect), 180);
    // SetUp leaves the clock's mode alone, so the shared view gets its own back here.
    view.clockMode = 0;
}

//==============================================================================
/** Every unit of the damaged set, and names it has no picture for, painted at two sizes. */
TEST (CloseScenesBroken, DamagedArtNeverCrashes)
{
    // A view of its own on the damaged set, so nothing it caches reaches the other suites.
    TovView view (juce::File (TOV_TEST_ART_VARIANTS_DIR).getChildFile ("broken"));
    juce::StringArray names{ "above", "pedalboard", "meter", "metronome", "tape", "paper", "clock", "note_blue", "frame-1", "frame9", "nothing" };
    // Adds whatever units the damaged set does offer to the fixed names, which also cover frame
    // numbers without a slot and a plain unknown name.
    for (const auto& [name, file] : view.closeFiles)
        names.addIfNotAlreadyThere (name);
    juce::ToggleButton on;
    on.setToggleState (true, juce::dontSendNotification);
    // With each pedal switched on the lamps are painted too, not just the photographs.
    for (auto& pedal : view.pedals)
        pedal.button = &on;
    view.inLevel = view.outLevel = 1.0f;
    view.setNote (ZB::Postit::Kind::blue, "t", "b", "a", "d", false);
    // The empty size comes second, so each name is painted again after caches of the normal size
    // have been filled.
    for (const auto size : { juce::Point<int> (1064, 588), juce::Point<int> (0, 0) })
        for (const auto& name : names)
        {
            SCOPED_TRACE (name);
            view.setSize (size.x, size.y);
            // Lamp fully on, half-way and off: the cases that draw the lit picture, a blend, and
            // the off picture. No colours are checked; getting through is the test.
            for (const auto fade : { 1.0f, 0.5f, 0.0f })
            {
                view.lampFade = fade;
                paintClose (view, name);
            }
        }
    // Many names have been painted by now, and the cache still has to keep to its limit of 32
    // composites.
    EXPECT_LE (view.closeCaches().composites.size(), 32u);
}
} // namespace

#endif
} // namespace TOV_UNITY_ID
