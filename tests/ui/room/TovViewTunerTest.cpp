// The tuner face: its cells and what a press on them does, the verdict and strobe built from the
// readings, the face's painting (checked at points of its layout) and the tick's tuner duty.

#include "RoomViewSupport.h"

#include "practice/Tuner.h"
#include "practice/TunerAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>

namespace TOV_UNITY_ID
{

namespace
{
/** A view without art (picture pixels are view pixels) with a bound tuner and the guitar open. */
struct TunerFaceRig
{
    TunerFaceRig()
    {
        view.tuner = &tuner;
        view.unit = "guitar";
        view.zoom = 1.0f;
        view.setSize (800, 900);
    }

    Tuner::Reading freshReading (double cents, bool steady = false) const
    {
        Tuner::Reading r;
        r.fresh = r.valid = true;
        r.targetNote = r.midiNote = 45;
        r.targetCents = r.noteCents = cents;
        r.frequency = 110.0 * std::pow (2.0, cents / 1200.0);
        r.stringIndex = -1;
        r.steady = steady;
        r.level = 0.1f;
        return r;
    }

    juce::Image paint (juce::Colour background = juce::Colours::white)
    {
        juce::Image image (juce::Image::RGB, 800, 900, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.fillAll (background);
        view.drawTuner (g);
        return image;
    }

    Tuner tuner;
    TovView view{ {} };
};

TEST (TovViewTuner, EighteenCellsInTheFaceOrder)
{
    TunerFaceRig rig;
    const auto cells = rig.view.tunerCells();
    ASSERT_EQ (cells.size(), 18u);
    const int kinds[] = { 0, 1, 2, 0, 3, 5, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 25, 4 };
    for (size_t i = 0; i < cells.size(); ++i)
    {
        EXPECT_EQ (cells[i].kind, kinds[i]) << i;
        EXPECT_TRUE (cells[0].rect.contains (cells[i].rect)) << i;
    }
    EXPECT_EQ (cells[11].rect, juce::Rectangle<float> (130, 392, 90, 58));
    EXPECT_EQ (cells[16].rect, juce::Rectangle<float> (580, 392, 90, 58));
    EXPECT_EQ (cells[17].label, "Auto string");
    EXPECT_EQ (cells[9].label, "1 1/2 down");
}

TEST (TovViewTuner, PressesChangeTheSettings)
{
    struct TunerPressCase
    {
        const char* what;
        juce::Point<float> at;
        std::function<void (Tuner&)> before;
        bool consumed, mute, chromatic;
        int tuning, targetString;
        float referenceA;
    };
    const auto none = [] (Tuner&) {};
    const TunerPressCase cases[] = {
        { "mute", { 131, 773 }, none, true, true, true, 0, -1, 440 },
        { "mute's right edge is outside it", { 230, 790 }, none, true, false, true, 0, -1, 440 },
        { "A down", { 250, 790 }, none, true, false, true, 0, -1, 439 },
        { "A down stops at 430", { 250, 790 }, [] (Tuner& t)
          { t.referenceHz = 430; },
          true,
          false,
          true,
          0,
          -1,
          430 },
        { "A up stops at 450", { 420, 790 }, [] (Tuner& t)
          { t.referenceHz = 450; },
          true,
          false,
          true,
          0,
          -1,
          450 },
        { "the A display is no button", { 300, 790 }, none, true, false, true, 0, -1, 440 },
        { "auto string leaves chromatic", { 600, 360 }, [] (Tuner& t)
          { t.targetString = 3; },
          true,
          false,
          false,
          0,
          -1,
          440 },
        { "chromatic", { 500, 790 }, [] (Tuner& t)
          { t.chromatic = false; t.targetString = 2; },
          true,
          false,
          true,
          0,
          -1,
          440 },
        { "a tuning clears the string", { 500, 730 }, [] (Tuner& t)
          { t.targetString = 4; },
          true,
          false,
          false,
          3,
          -1,
          440 },
        { "drop D", { 600, 740 }, none, true, false, false, 4, -1, 440 },
        { "third string", { 410, 400 }, none, true, false, false, 0, 3, 440 },
        { "between buttons", { 238, 740 }, none, true, false, true, 0, -1, 440 },
        { "outside the panel", { 50, 400 }, none, false, false, true, 0, -1, 440 },
        { "panel's right edge", { 710, 400 }, none, false, false, true, 0, -1, 440 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TunerFaceRig rig;
        c.before (rig.tuner);
        rig.view.tunerReading = rig.freshReading (3.0);
        EXPECT_EQ (rig.view.tunerPress (c.at), c.consumed);
        EXPECT_EQ (rig.tuner.mute.load(), c.mute);
        EXPECT_EQ (rig.tuner.chromatic, c.chromatic);
        EXPECT_EQ (rig.tuner.tuning, c.tuning);
        EXPECT_EQ (rig.tuner.targetString, c.targetString);
        EXPECT_EQ (rig.tuner.referenceHz, c.referenceA);
        // Only a cell clears the reading; a press between cells only repaints.
        const bool onCell = c.consumed && juce::String (c.what) != "between buttons" && juce::String (c.what) != "mute's right edge is outside it" && juce::String (c.what) != "the A display is no button";
        EXPECT_EQ (rig.view.tunerReading.valid, !onCell);
    }
}

TEST (TovViewTuner, VerdictCommitsAfterAHoldAndKeepsInTuneWithHysteresis)
{
    // Times in ms and the reading's cents; the committed verdict after each update.
    struct TunerVerdictStep
    {
        double t, cents;
        int committed;
    };
    const TunerVerdictStep steps[] = {
        { 1000, -10, 0 }, { 1016, -10, 0 }, { 1159, -10, 0 }, { 1160, -10, 1 }, // flat after 160 ms
        { 1300, 0, 1 },
        { 1400, 0, 1 },
        { 1500, 0, 1 },
        { 1560, 0, 2 }, // eased in at 1400, held 160 ms
        { 1700, 3.9, 2 },
        { 1800, 3.9, 2 },
        { 1900, 3.9, 2 },
        { 2000, 6, 2 }, // eased 2.9, 3.5: still in tune
        { 2159, 6, 2 },
        { 2160, 6, 3 }, // eased past 4 at 2000: sharp
    };
    TunerFaceRig rig;
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.t);
        rig.view.tunerReading = rig.freshReading (s.cents);
        rig.view.tunerDisplayUpdate (s.t);
        EXPECT_EQ (rig.view.tunerDisplay.committed, s.committed);
    }

    // Another note starts over; a tick without a fresh reading clears it all.
    auto other = rig.freshReading (6);
    other.targetNote = 47;
    rig.view.tunerReading = other;
    rig.view.tunerDisplayUpdate (2016);
    EXPECT_EQ (rig.view.tunerDisplay.committed, 0);
    EXPECT_EQ (rig.view.tunerDisplay.easedCents, 6.0);
    EXPECT_EQ (rig.view.tunerDisplay.candidate, 3);

    rig.view.tunerReading.fresh = false;
    rig.view.tunerDisplayUpdate (2032);
    EXPECT_EQ (rig.view.tunerDisplay.lastUpdate, 0.0);
    EXPECT_EQ (rig.view.tunerDisplay.easedNote, -1);

    // A reading whose cents are not finite is not used.
    rig.view.tunerReading = rig.freshReading (std::numeric_limits<double>::quiet_NaN());
    rig.view.tunerDisplayUpdate (2048);
    EXPECT_EQ (rig.view.tunerDisplay.easedNote, -1);
}

TEST (TovViewTuner, VerdictSettlesWhateverTheHostBlockSize)
{
    // Blocks longer than a tick leave ticks without new samples; those must not restart the
    // verdict, or a ringing string would never be called in tune.
    for (const auto blockSize : { 64, 256, 1024, 2048, 4096 })
    {
        SCOPED_TRACE (blockSize);
        TunerFaceRig rig;
        rig.tuner.active.store (true);
        TunerAnalysis analysis;
        std::vector<float> block ((size_t) blockSize);
        double phase = 0.0, due = 0.0;
        int firstCommitted = -1;
        for (int tick = 0; tick < 80 && firstCommitted < 0; ++tick)
        {
            for (due += 768.0; due >= blockSize; due -= blockSize)
            {
                for (auto& x : block)
                {
                    x = 0.3f * (float) std::sin (phase);
                    phase += 2.0 * juce::MathConstants<double>::pi * 110.0 / 48000.0;
                }
                rig.tuner.push (block.data(), blockSize);
            }
            if (analysis.step (rig.tuner) == TunerAnalysis::Outcome::unchanged)
                continue;
            rig.view.tunerReading = analysis.published;
            rig.view.tunerDisplayUpdate (1000.0 + 16.0 * tick);
            if (rig.view.tunerDisplay.committed == 2)
                firstCommitted = tick;
        }
        // The first reading needs 8704 samples (12 ticks); the verdict 160 ms more, plus a block.
        EXPECT_GE (firstCommitted, 20);
        EXPECT_LE (firstCommitted, 30);
    }
}

TEST (TovViewTuner, StrobeMovesWithTheCentsAndStandsWhenSteady)
{
    struct TunerStrobeCase
    {
        double cents;
        bool steady;
        float phaseAfter;
    };
    const TunerStrobeCase cases[] = { { 120, false, 10 + 45 - 44 }, { -120, false, 10 - 45 + 44 }, { 10, false, 19 }, { 0.4, true, 10 }, { -3, false, 7.3f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.cents);
        TunerFaceRig rig;
        rig.view.tunerDisplay.strobePhase = 10;
        rig.view.tunerReading = rig.freshReading (c.cents, c.steady);
        rig.view.tunerDisplayUpdate (500);
        EXPECT_NEAR (rig.view.tunerDisplay.strobePhase, c.phaseAfter, 1e-3);
    }
}

TEST (TovViewTuner, FacePaintsPanelPointerStrobeAndLitButtons)
{
    const juce::Colour orange (0xffff6028), green (0xff78dc78);
    struct TunerPointerCase
    {
        double cents;
        float x;
    };
    for (const auto& c : { TunerPointerCase{ -50, 130 }, TunerPointerCase{ 0, 400 }, TunerPointerCase{ 50, 670 }, TunerPointerCase{ 120, 670 } })
    {
        SCOPED_TRACE (c.cents);
        TunerFaceRig rig;
        rig.view.tunerReading = rig.freshReading (c.cents);
        const auto image = rig.paint();
        EXPECT_LT (RoomTest::colourDistance (image.getPixelAt ((int) c.x, 530), orange), 40);
        EXPECT_GT (RoomTest::colourDistance (image.getPixelAt ((int) c.x + 14, 500), orange), 200);
        // Panel: the dark translucent fill over the white page.
        EXPECT_LT (RoomTest::colourDistance (image.getPixelAt (120, 160), juce::Colour (0xd00a0a0c).withAlpha (1.0f).interpolatedWith (juce::Colours::white, 47.0f / 255.0f)), 12);
        EXPECT_EQ (image.getPixelAt (60, 160), juce::Colours::white);
    }

    // Strobe bars at phase 0 start at x = 86, 130, 174 ...: lit from 130 to 152, dark to 174.
    TunerFaceRig rig;
    rig.view.tunerReading = rig.freshReading (10);
    rig.view.tunerDisplay.strobePhase = 0;
    auto image = rig.paint();
    EXPECT_GT (image.getPixelAt (141, 660).getBrightness(), 0.6f);
    EXPECT_LT (image.getPixelAt (163, 660).getBrightness(), 0.1f);
    EXPECT_LT (RoomTest::colourDistance (image.getPixelAt (400, 660), orange), 30); // centre mark
    // Chromatic is lit; no tuning is.
    EXPECT_LT (RoomTest::colourDistance (image.getPixelAt (575, 772), orange), 90);
    EXPECT_GT (RoomTest::colourDistance (image.getPixelAt (182, 720), orange), 200);

    // A steady reading on a chosen tuning: green centre mark and lit Standard and Auto string.
    rig.tuner.chromatic = false;
    rig.view.tunerReading = rig.freshReading (0.2, true);
    image = rig.paint();
    EXPECT_LT (RoomTest::colourDistance (image.getPixelAt (400, 660), green), 30);
    EXPECT_LT (RoomTest::colourDistance (image.getPixelAt (182, 720), orange), 90);
    EXPECT_LT (RoomTest::colourDistance (image.getPixelAt (609, 348), orange), 90);

    // Nothing at all away from the guitar or at low zoom.
    for (const auto& [unitName, zoom] : { std::pair<juce::String, float>{ "tape", 1.0f }, { "guitar", 0.4f } })
    {
        rig.view.unit = unitName;
        rig.view.zoom = zoom;
        image = rig.paint();
        EXPECT_EQ (image.getPixelAt (120, 160), juce::Colours::white);
    }
}

TEST (TovViewTuner, TargetCentsCarryASignOnlyWhenTheyShowOne)
{
    const std::pair<double, const char*> cases[] = {
        { -0.04, "0.0" }, { 0.04, "0.0" }, { -0.0, "0.0" }, { 0.0, "0.0" },
        { -0.06, "-0.1" }, { 0.06, "+0.1" }, { -12.44, "-12.4" }, { 120.0, "+120.0" },
    };
    for (const auto& [cents, text] : cases)
    {
        SCOPED_TRACE (cents);
        EXPECT_EQ (TovView::tunerCentsText (cents), text);
    }
}

TEST (TovViewTuner, TheBigNoteIsDrawnOnlyWithAReading)
{
    // Ink in the note's box: the pale big letter with a reading, nothing without.
    const auto ink = [] (const juce::Image& image)
    {
        int bright = 0;
        for (int y = 190; y < 380; y += 2)
            for (int x = 130; x < 300; x += 2)
                bright += image.getPixelAt (x, y).getBrightness() > 0.75f ? 1 : 0;
        return bright;
    };
    TunerFaceRig rig;
    EXPECT_EQ (ink (rig.paint (juce::Colours::black)), 0);
    rig.view.tunerReading = rig.freshReading (1);
    EXPECT_GT (ink (rig.paint (juce::Colours::black)), 300);
}

TEST (TovViewTuner, TickListensOnlyWithTheCloseUpOpenAndStartsAfresh)
{
    TunerFaceRig rig;
    rig.view.unit = "tape";
    rig.view.tunerTick();
    EXPECT_FALSE (rig.tuner.active.load());

    // The ring still holds an old note when the guitar opens: it is not read.
    std::vector<float> tone (9000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 196.0 * (double) i / 48000.0);
    rig.tuner.push (tone.data(), (int) tone.size());
    rig.view.unit = "guitar";
    rig.view.tunerReading = rig.freshReading (2);
    rig.view.tunerTick();
    EXPECT_TRUE (rig.tuner.active.load());
    EXPECT_FALSE (rig.view.tunerReading.valid);

    // A whole frame of new samples gives a reading, published with the display updated.
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * (double) i / 48000.0);
    rig.tuner.push (tone.data(), (int) tone.size());
    rig.view.tunerTick();
    ASSERT_TRUE (rig.view.tunerReading.valid && rig.view.tunerReading.fresh);
    EXPECT_EQ (rig.view.tunerReading.midiNote, 45);
    EXPECT_EQ (rig.view.tunerDisplay.easedNote, 45);

    // Ticks before the host's next block leave reading and display alone.
    const auto display = rig.view.tunerDisplay;
    for (int i = 0; i < 5; ++i)
        rig.view.tunerTick();
    EXPECT_TRUE (rig.view.tunerReading.fresh);
    EXPECT_EQ (rig.view.tunerDisplay.lastUpdate, display.lastUpdate);
    EXPECT_EQ (rig.view.tunerDisplay.easedNote, display.easedNote);

    // Closing and reopening starts over, even though the same samples are still there.
    rig.view.unit = {};
    rig.view.tunerTick();
    EXPECT_FALSE (rig.tuner.active.load());
    rig.view.unit = "guitar";
    rig.view.tunerTick();
    EXPECT_FALSE (rig.view.tunerReading.valid);
    EXPECT_EQ (rig.view.tunerDisplay.easedNote, -1);
}

#if defined(TOV_TEST_ART_DIR)
TEST (TovViewTuner, CloseUpSnapshots)
{
    struct TunerSnapshotCase
    {
        const char* name;
        bool reading, steady, chromatic;
        int tuning;
        double cents;
    };
    const TunerSnapshotCase cases[] = {
        { "tuner_listening", false, false, true, 0, 0 },
        { "tuner_flat", true, false, false, 1, -12.4 },
        { "tuner_in_tune", true, true, false, 0, 0.3 },
    };
    TovView view (juce::File (TOV_TEST_ART_DIR));
    Tuner tuner;
    view.tuner = &tuner;
    view.setSize (1064, 588);
    view.unit = "guitar";
    view.zoom = 1.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tuner.chromatic = c.chromatic;
        tuner.tuning = c.tuning;
        view.tunerReading = {};
        view.tunerDisplay = {};
        if (c.reading)
        {
            Tuner::Reading r;
            r.fresh = r.valid = true;
            r.midiNote = c.tuning == 1 ? 44 : 45;
            r.targetNote = r.midiNote;
            r.targetCents = r.noteCents = c.cents;
            r.frequency = 440.0 * std::pow (2.0, (r.midiNote - 69 + c.cents / 100.0) / 12.0);
            r.stringIndex = 1;
            r.steady = c.steady;
            r.level = 0.1f;
            view.tunerReading = r;
            for (int i = 0; i < 20; ++i)
                view.tunerDisplayUpdate (1000.0 + 16.0 * i);
        }

        juce::Image image (juce::Image::RGB, 1064, 588, true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            view.drawCloseUp (g);
            view.drawTuner (g);
        }
        ArtTest::writePng (RoomTest::devicesSnapshot (c.name), image);

        // The panel darkens the close-up; the status line's colour says the verdict.
        const auto viewPoint = [&] (float x, float y)
        { return juce::Point<float> (x, y).transformedBy (view.cover).toInt(); };
        EXPECT_LT (image.getPixelAt (viewPoint (100, 600).x, viewPoint (100, 600).y).getBrightness(), 0.25f);

        // The string row: the target string lit green on a steady reading, orange otherwise,
        // none in chromatic mode.
        int greenInk = 0, orangeInk = 0;
        const auto lo = viewPoint (130, 392), hi = viewPoint (670, 432);
        for (int y = lo.y; y < hi.y; ++y)
            for (int x = lo.x; x < hi.x; ++x)
            {
                greenInk += RoomTest::colourDistance (image.getPixelAt (x, y), juce::Colour (0xff78dc78)) < 60 ? 1 : 0;
                orangeInk += RoomTest::colourDistance (image.getPixelAt (x, y), juce::Colour (0xffff6028)) < 60 ? 1 : 0;
            }
        EXPECT_EQ (greenInk > 10, c.reading && c.steady);
        EXPECT_EQ (orangeInk > 10, c.reading && !c.steady);
    }
}
#endif
} // namespace
} // namespace TOV_UNITY_ID
