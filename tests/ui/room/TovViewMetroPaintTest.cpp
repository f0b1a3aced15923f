// The metronome's face as a picture: page colours, readouts and cell styles probed at places
// taken from the cells themselves, the cache key, and the face warped onto the generated
// room and its close-up. Pictures go to snapshots/devices/ for a person to look at.

#include "MetroRigSupport.h"
#include "RoomSceneSupport.h"
#include "RoomViewSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace TOV_UNITY_ID
{

namespace
{
using Pt = juce::Point<float>;
using Rect = juce::Rectangle<float>;
using Cell = TovView::MetroCell;

/** A view without art with a metronome bound; the face is drawn flat. */
struct MetroFaceRig : RoomTest::MetroViewRig
{
    explicit MetroFaceRig (const juce::String& page = "standard")
        : MetroViewRig (page)
    {
    }

    /** A copy of the face as it is now (the cache's picture is replaced, never drawn over). */
    juce::Image face() { return view.metroImage(); }

    void snapshot (const juce::String& name) { ArtTest::writePng (RoomTest::devicesSnapshot (name), face()); }
};

// Fractions are cut off, not rounded, so a point at x = 279.52 reads column 279. The probes below
// therefore stay a few pixels inside a cell, where neither the cut nor an anti-aliased edge can
// change the colour they find.
juce::Colour metroPixel (const juce::Image& image, Pt p)
{
    return image.getPixelAt ((int) p.x, (int) p.y);
}

/** How many pixels of the area are within 30 of the colour. */
int metroCount (const juce::Image& image, Rect area, juce::Colour colour)
{
    // The area is cut to whole pixels and its right and bottom ends are left out: x from 490 to
    // 491 covers column 490 alone. Counting near matches instead of exact ones lets text count in
    // spite of its softened edges.
    int n = 0;
    for (int y = (int) area.getY(); y < (int) area.getBottom(); ++y)
        for (int x = (int) area.getX(); x < (int) area.getRight(); ++x)
            n += RoomTest::colourDistance (image.getPixelAt (x, y), colour) < 30 ? 1 : 0;
    return n;
}

/** The darkest pixel of the area, by the sum of its channels. */
int metroDarkest (const juce::Image& image, Rect area)
{
    // 765 is 3 x 255, pure white, the highest sum possible. An area covering no whole pixel would
    // return it unchanged, so callers must pass an area at least one pixel wide and high.
    int darkest = 765;
    for (int y = (int) area.getY(); y < (int) area.getBottom(); ++y)
        for (int x = (int) area.getX(); x < (int) area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            darkest = juce::jmin (darkest, c.getRed() + c.getGreen() + c.getBlue());
        }
    return darkest;
}

// The upper colour comes first, the reverse of overlaidWith, which is called on the lower one.
// With an opaque page colour below, the result is opaque and can be compared with a pixel of the
// finished face.
juce::Colour over (juce::Colour top, juce::Colour bottom)
{
    return bottom.overlaidWith (top);
}

TEST (TovViewMetroPaint, EachPageHasItsOwnColours)
{
    struct Case
    {
        const char* page;
        juce::uint32 paper, accent;
        int selectedTab;
    };
    // Each row gives the page's paper, its accent and the id of the tab that must be filled with
    // that accent; the other two tabs must show plain paper.
    const Case cases[] = {
        { "standard", 0xfff4f2ed, 0xff9a5a1e, 60 },
        { "learn", 0xffeef4ec, 0xff2f6b4f, 61 },
        { "advanced", 0xffeceff5, 0xff3a5578, 62 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.page);
        MetroFaceRig rig (c.page);
        // Four pads with the second one muted, so that the advanced page has a muted pad (101) and
        // an open one (102) to compare. The other two pages build no pads, so the setting does no
        // harm there.
        rig.metronome.liveConfig.subdivision = 4;
        rig.metronome.liveConfig.mutes = { false, true, false, false };
        EXPECT_EQ (rig.view.paperCol(), juce::Colour (c.paper));
        EXPECT_EQ (rig.view.accentCol(), juce::Colour (c.accent));
        const auto image = rig.face();
        rig.snapshot ("metronome_face_" + juce::String (c.page));
        // Fatal on a mismatch, because the probes below use face units directly as pixel positions
        // and that holds only at 1000 x 583.
        ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (1000, 583));

        EXPECT_EQ (metroPixel (image, { 10.0f, 300.0f }), juce::Colour (c.paper));
        // This point lies between the header, whose button ends at y = 86, and the tabs, which
        // begin at y = 115.
        EXPECT_EQ (metroPixel (image, { 500.0f, 108.0f }), TovView::kRule);
        for (int tab = 60; tab <= 62; ++tab)
        {
            const auto area = rig.cell (tab).area;
            const auto inside = metroPixel (image, { area.getX() + 10.0f, area.getCentreY() });
            EXPECT_EQ (inside, juce::Colour (tab == c.selectedTab ? c.accent : c.paper)) << tab;
        }
        // A value box in the well's colour, beside its centred value.
        const auto beats = rig.cell (8);
        EXPECT_EQ (metroPixel (image, { beats.body.getX() + 6.0f, beats.body.getCentreY() }), TovView::kWell);
        // The heading's rule runs to the column's right edge at its middle.
        const auto y = rig.view.metroCells()[4].area.getCentreY();
        // Cell 4 is the left column's heading; it is taken by position because both headings have
        // the id 0. The papers' channel sums are 723, 718 and 720, so a value below 690 needs
        // something clearly darker than paper in these five rows.
        EXPECT_LT (metroDarkest (image, { 490.0f, y - 2.0f, 1.0f, 5.0f }), 690);
        // The three rows just above must have the paper's own sum as their darkest value. Together
        // with the check before, this shows a thin line and not a filled band.
        EXPECT_EQ (metroDarkest (image, { 490.0f, y - 6.0f, 1.0f, 3.0f }), juce::Colour (c.paper).getRed() + juce::Colour (c.paper).getGreen() + juce::Colour (c.paper).getBlue());

        if (juce::String (c.page) == "advanced")
        {
            // The muted second pad is filled in ink, the others are outlines only.
            const auto pad = rig.cell (101).area, open = rig.cell (102).area;
            // 0xdb is 219 of 255, so the fill is about 86 percent ink and the paper shines
            // through; the distance of 6 leaves room for rounding in the blend. Four pixels in
            // from the edge is past the outline and still left of the pad's centred number.
            EXPECT_LT (RoomTest::colourDistance (metroPixel (image, { pad.getX() + 4.0f, pad.getCentreY() }), over (TovView::kInk.withAlpha ((juce::uint8) 0xdb), juce::Colour (c.paper))), 6);
            EXPECT_EQ (metroPixel (image, { open.getX() + 4.0f, open.getCentreY() }), juce::Colour (c.paper));
        }
    }
}

TEST (TovViewMetroPaint, ReadoutsShowTheTempoAndTheState)
{
    struct Case
    {
        const char* what;
        bool hostSync, running, hostPlaying;
        juce::Colour stateColour;
        const char* snapshot;
    };
    // The clicks follow the host only in the last row, where sync is on and the host plays. Sync
    // with a stopped host gets the accent colour even though the metronome is running. An empty
    // snapshot name writes no picture.
    const Case cases[] = {
        { "stopped", false, false, false, TovView::kInkSoft, "metronome_face_stopped" },
        { "running free", false, true, false, TovView::kLive, "metronome_face_running" },
        { "synced, host stopped", true, true, false, TovView::kAccent, "metronome_face_start_your_daw" },
        { "synced, host playing", true, true, true, TovView::kLive, "" },
    };
    // Both value areas are the lower 62 percent of a band 86 high that starts at y = 14: 14 + 0.38
    // x 86 = 46.68 down to 100. They lie side by side, 597.76 + 186.12 = 783.88, and end at x =
    // 970.
    const Rect stateValue (783.88f, 14.0f + 0.38f * 86.0f, 186.12f, 0.62f * 86.0f);
    const Rect changeValue (597.76f, 14.0f + 0.38f * 86.0f, 186.12f, 0.62f * 86.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MetroFaceRig rig;
        rig.metronome.hostSync = c.hostSync;
        rig.metronome.running = c.running;
        rig.metronome.hostSynced = c.hostPlaying;
        // 97.4 must come out as 97 in the key, well apart from the program's 120, so the key's
        // first field tells which of the two tempos is shown.
        rig.metronome.hostBpm = 97.4;
        // Exactly halfway, to pin the rounding: half to even gives 12, where rounding half up
        // would give 13.
        rig.metronome.secondsLeft = 12.5;
        const auto image = rig.face();
        if (juce::String (c.snapshot).isNotEmpty())
        {
            rig.snapshot (c.snapshot);
        }

        EXPECT_GT (metroCount (image, stateValue, c.stateColour), 40);
        // Finding the right colour is not enough, since two states could be drawn over each other.
        // For the stopped state, whose colour is the soft ink, this loop demands that both signal
        // colours are absent.
        for (const auto other : { TovView::kLive, TovView::kAccent })
        {
            if (other != c.stateColour)
            {
                EXPECT_EQ (metroCount (image, stateValue, other), 0);
            }
        }
        // The host's tempo while the clicks follow it, else the program's; the countdown only
        // while running, rounded half to even.
        EXPECT_TRUE (rig.view.metroFaceKey().startsWith (c.hostPlaying ? "97|" : "120|")) << rig.view.metroFaceKey();
        EXPECT_TRUE (rig.view.metroFaceKey().contains (c.running ? "|12|" : "|-1|")) << rig.view.metroFaceKey();
        // "--" or "12s" in ink.
        EXPECT_GT (metroCount (image, changeValue, TovView::kInk), c.running ? 60 : 10);
    }
}

TEST (TovViewMetroPaint, SaveModeSlotsAndTheQuestion)
{
    MetroFaceRig rig ("learn");
    const auto paper = rig.view.paperCol(), accent = rig.view.accentCol();
    // Slots are numbered through all pages, three to a page, while the cells 30 to 32 count within
    // the page. Slot 3 is therefore cell 30 here, and cell 31 stays empty for comparison.
    rig.metronome.saveSlot (3); // the learn page's first slot
    const auto slot1 = rig.cell (30).area, slot2 = rig.cell (31).area, save = rig.cell (40).area;
    const auto plain = rig.face();
    // A saved slot's text in ink, an empty one's dimmed.
    EXPECT_LT (metroDarkest (plain, slot1.reduced (4.0f)), 150);
    // The two limits, below 150 for a saved slot and above 300 for an empty one, lie far apart so
    // that font smoothing cannot blur the difference. Trimming 4 pixels keeps the cells' outlines
    // out of the measurement.
    EXPECT_GT (metroDarkest (plain, slot2.reduced (4.0f)), 300);
    EXPECT_EQ (metroPixel (plain, { save.getX() + 8.0f, save.getCentreY() }), paper);

    rig.view.metroSaveMode = true;
    const auto dark = rig.face();
    // 0x24 is 36 of 255, a tint of about 14 percent accent. The SAVE button and the slots in their
    // lit phase share it.
    const auto lit = over (accent.withAlpha ((juce::uint8) 0x24), paper);
    EXPECT_LT (RoomTest::colourDistance (metroPixel (dark, { save.getX() + 8.0f, save.getCentreY() }), lit), 3);
    EXPECT_EQ (metroPixel (dark, { slot2.getX() + 8.0f, slot2.getCentreY() }), paper) << "slots dark in this blink phase";
    // Set by hand, since no tick runs in this test; in the running view the tick flips this flag
    // while save mode is on.
    rig.view.metroBlink = true;
    const auto blink = rig.face();
    rig.snapshot ("metronome_face_save_mode");
    EXPECT_LT (RoomTest::colourDistance (metroPixel (blink, { slot2.getX() + 8.0f, slot2.getCentreY() }), lit), 3);

    // Save mode and its blink are cleared first, so that the tint of YES can only come from the
    // question. The cells 50 to 52 exist only once a slot is armed, which is why they are looked
    // up after the face is drawn.
    rig.view.metroSaveMode = false;
    rig.view.metroBlink = false;
    rig.view.metroConfirmSlot = 1;
    rig.view.metroConfirmKind = 1;
    const auto asking = rig.face();
    rig.snapshot ("metronome_face_question");
    const auto yes = rig.cell (50).area, no = rig.cell (51).area;
    EXPECT_LT (RoomTest::colourDistance (metroPixel (asking, { yes.getX() + 8.0f, yes.getCentreY() }), over (accent.withAlpha ((juce::uint8) 0x4c), paper)), 3);
    EXPECT_EQ (metroPixel (asking, { no.getX() + 8.0f, no.getCentreY() }), paper);
    EXPECT_GT (metroCount (asking, rig.cell (52).area, accent), 40) << "the question in the accent";
}

TEST (TovViewMetroPaint, TypingOutlinesTheValueBox)
{
    MetroFaceRig rig ("standard");
    const auto tempo = rig.cell (15);
    const Pt inBox (tempo.body.getX() + 6.0f, tempo.body.getCentreY());
    EXPECT_EQ (metroPixel (rig.face(), inBox), TovView::kWell);

    // The entry is set directly instead of by a click and key presses, so the picture depends on
    // these two fields and not on the input code.
    rig.view.metroTyping = 15;
    rig.view.metroTypedText = "12";
    const auto typing = rig.face();
    rig.snapshot ("metronome_face_typing");
    EXPECT_EQ (metroPixel (typing, inBox), rig.view.paperCol());
    // The outline across the box's left edge is the accent, give or take its anti-aliasing.
    int nearest = 765;
    // The box begins at x = 273.52, so this looks at columns 272 to 276 and keeps the closest
    // match. A line at a fractional position spreads over two columns, and neither needs to have
    // the full accent colour.
    for (int x = (int) tempo.body.getX() - 1; x <= (int) tempo.body.getX() + 3; ++x)
        nearest = juce::jmin (nearest, RoomTest::colourDistance (typing.getPixelAt (x, (int) tempo.body.getCentreY()), rig.view.accentCol()));
    EXPECT_LT (nearest, 150) << "the paper and the well are 400 or more away";
}

/** The centre of the plus triangle of a row, drawn in ink at full or 0.55 strength. */
juce::Colour metroPlusMark (MetroFaceRig& rig, int id)
{
    // Draws the face anew if its state has changed and looks the cell up again, so each call
    // answers for the present moment.
    return metroPixel (rig.face(), rig.cell (id).plus.getCentre());
}

TEST (TovViewMetroPaint, APressedCellLetsGoOnceItsFlashHasFaded)
{
    MetroFaceRig rig;
    const auto paper = rig.view.paperCol();
    // 140 of 255 is the 0.55 strength of a mark at rest.
    const auto resting = over (TovView::kInk.withAlpha ((juce::uint8) 140), paper);
    EXPECT_LT (RoomTest::colourDistance (metroPlusMark (rig, 8), resting), 4);

    const auto beats = rig.cell (8);
    // Goes straight to the cell's action without a mouse event. It marks the cell as pressed and
    // starts the flash, which together draw the mark at full ink.
    rig.view.metroClick (beats, beats.plus.getCentre());
    EXPECT_EQ (metroPlusMark (rig, 8), TovView::kInk);

    // The tick's decay; the painter asks for the face every frame.
    int renders = 0;
    auto key = rig.view.metroRenderedKey();
    // After 40 ticks the flash is down to 0.86 to the power of 40, about 0.002. The flash never
    // reaches zero by multiplying, so the face has to treat such a small rest as none or the cell
    // would stay pressed.
    for (int tick = 1; tick <= 40; ++tick)
    {
        rig.view.metroFlash *= 0.86f;
        rig.view.metroImage();
        renders += rig.view.metroRenderedKey() != key ? 1 : 0;
        key = rig.view.metroRenderedKey();
    }
    EXPECT_LT (RoomTest::colourDistance (metroPlusMark (rig, 8), resting), 4) << "drawn pressed after the flash is gone";
    // The flash has a new value on each of the 40 ticks, but the key may change at most nine
    // times: it must hold the flash in coarse steps, or the whole face would be drawn again on
    // every frame.
    EXPECT_LE (renders, 9);

    // The volume row is drawn active while dragged, and not after the release.
    const auto volume = rig.cell (13);
    const Pt filled (volume.minus.getX() + 10.0f, volume.area.getCentreY());
    // Presses at 90 percent of the track, which ends 52 units before the row's right edge. The
    // probe 10 units from the track's start is then sure to lie in the filled part.
    rig.view.metroClick (volume, { volume.minus.getX() + 0.9f * (volume.plus.getRight() - 52.0f - volume.minus.getX()), volume.area.getCentreY() });
    // With the flash gone, the accent seen next can come only from the drag.
    rig.view.metroFlash = 0.0f;
    EXPECT_EQ (metroPixel (rig.face(), filled), rig.view.accentCol());
    rig.view.metroDragging = false;
    EXPECT_LT (RoomTest::colourDistance (metroPixel (rig.face(), filled), over (TovView::kInk.withAlpha ((juce::uint8) 0xbf), TovView::kWell)), 4);
}

TEST (TovViewMetroPaint, TheKeyChangesWithEveryShownValueAndOnlyThen)
{
    MetroFaceRig rig ("advanced");
    const auto& first = rig.view.metroImage();
    const auto* pixels = first.getPixelData();
    const auto key = rig.view.metroRenderedKey();
    // Comparing the address of the pixel data shows that the picture itself was reused; equal
    // colours would also be found after a needless redraw.
    EXPECT_EQ (rig.view.metroImage().getPixelData(), pixels) << "the same state draws nothing new";
    EXPECT_EQ (rig.view.metroFaceKey(), key);

    struct Case
    {
        const char* what;
        std::function<void (MetroFaceRig&)> change;
    };
    // Each change is made alone on a fresh rig, so a value missing from the key cannot hide behind
    // another. Some are unusual on their own, such as a question's kind with no slot armed, and
    // still have to change the key. Slot 7 is the advanced page's second.
    const Case cases[] = {
        { "tempo", [] (MetroFaceRig& r)
          { r.metronome.shownTempo = 133.0; } },
        { "host sync", [] (MetroFaceRig& r)
          { r.metronome.hostSync = !r.metronome.hostSync.load(); } },
        { "host playing", [] (MetroFaceRig& r)
          { r.metronome.hostSynced = true; } },
        { "next tempo", [] (MetroFaceRig& r)
          { r.metronome.nextTempo = 171; } },
        { "running", [] (MetroFaceRig& r)
          { r.metronome.running = true; } },
        { "pressed cell", [] (MetroFaceRig& r)
          { r.view.metroPressed = 3; } },
        { "flash", [] (MetroFaceRig& r)
          { r.view.metroFlash = 0.5f; } },
        { "flash still visible", [] (MetroFaceRig& r)
          { r.view.metroFlash = 0.1f; } },
        { "dragging", [] (MetroFaceRig& r)
          { r.view.metroDragging = true; } },
        { "save mode", [] (MetroFaceRig& r)
          { r.view.metroSaveMode = true; } },
        { "blink", [] (MetroFaceRig& r)
          { r.view.metroBlink = true; } },
        { "question", [] (MetroFaceRig& r)
          { r.view.metroConfirmSlot = 2; } },
        { "question kind", [] (MetroFaceRig& r)
          { r.view.metroConfirmKind = 1; } },
        { "typing", [] (MetroFaceRig& r)
          { r.view.metroTyping = 4; } },
        { "typed digits", [] (MetroFaceRig& r)
          { r.view.metroTypedText = "7"; } },
        { "a value", [] (MetroFaceRig& r)
          { r.metronome.liveConfig.beatsPerMeasure = 7; } },
        { "a slot saved", [] (MetroFaceRig& r)
          { r.metronome.saveSlot (7); } },
        { "page", [] (MetroFaceRig& r)
          { r.metronome.setUiMode ("learn"); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MetroFaceRig r ("advanced");
        const auto before = r.view.metroFaceKey();
        c.change (r);
        EXPECT_NE (r.view.metroFaceKey(), before);
    }

    // Neither a slot of another page nor the countdown of a stopped metronome is shown.
    MetroFaceRig r ("advanced");
    // A change in the key costs a redraw, so values out of sight must stay out of it. Slot 0
    // belongs to the standard page, and a stopped metronome shows "--" whatever the seconds say.
    const auto before = r.view.metroFaceKey();
    r.metronome.saveSlot (0);
    r.metronome.secondsLeft = 3.0;
    EXPECT_EQ (r.view.metroFaceKey(), before);
}

// ---- The generated room and its close-up.

#if defined(TOV_TEST_ART_DIR)

Pt metroFaceToView (const ZB::Persp& m, Pt face)
{
    // 1000 x 583 is the face's full size, the units in which the cells are laid out. The result is
    // in the view's pixels.
    return RoomTest::faceToView (m, face, 1000.0, 583.0).toFloat();
}

juce::Colour metroMeanAround (const juce::Image& image, Pt p)
{
    // A mean over the close surroundings instead of one pixel, because the warped face is
    // resampled and single pixels vary.
    return RoomTest::meanAround (image, (int) p.x, (int) p.y, 1);
}

// Built only when TOV_TEST_ART_DIR names the art. The metronome is declared before the view that
// points to it, so it is destroyed after the view.
struct MetroArtRig
{
    Metronome metronome;
    TovView view{ juce::File (TOV_TEST_ART_DIR) };

    MetroArtRig()
    {
        RoomTest::lightTheRoom (view);
        view.glowClock = 42.84f;
        view.metronome = &metronome;
        metronome.setUiMode ("advanced");
        // Free running with the metronome on gives the green "RUNNING" state that the close-up
        // test looks for, without needing a host.
        metronome.hostSync = false;
        metronome.running = true;
        metronome.secondsLeft = 21.0;
    }

    // An empty unit name paints the whole room, "metronome" its close-up. The picture is written
    // before any check, so it can be looked at even when the test fails.
    juce::Image paint (const juce::String& unitName, const juce::String& snapshot)
    {
        const auto image = RoomTest::paintWithUnit (view, unitName);
        ArtTest::writePng (RoomTest::devicesSnapshot (snapshot), image);
        return image;
    }
};

TEST (TovViewMetroPaint, TheCloseUpShowsTheFaceOnItsScreen)
{
    MetroArtRig rig;
    const auto image = rig.paint ("metronome", "metronome_close");
    const auto map = rig.view.metroPersp();
    ASSERT_TRUE (map.ok);

    MetroFaceRig flat ("advanced");
    const auto tab = rig.view.metroCells()[3].area; // ADVANCED, selected
    struct Probe
    {
        const char* what;
        Pt face;
        juce::Colour colour;
    };
    // Positions in the cell list are used here: 3 is the ADVANCED tab and 5 the first row below
    // the left heading. The limit of 40 is wide because warping and the room's light shift the
    // colours a little.
    const Probe probes[] = {
        { "background", { 12.0f, 300.0f }, rig.view.paperCol() },
        { "selected tab", { tab.getX() + 12.0f, tab.getCentreY() }, rig.view.accentCol() },
        { "well of the value box", { rig.view.metroCells()[5].body.getX() + 8.0f, rig.view.metroCells()[5].body.getCentreY() }, TovView::kWell },
    };
    for (const auto& p : probes)
    {
        SCOPED_TRACE (p.what);
        EXPECT_LT (RoomTest::colourDistance (metroMeanAround (image, metroFaceToView (map, p.face)), p.colour), 40);
    }
    // "RUNNING" in green in the state readout.
    const auto state = metroFaceToView (map, { 877.0f, 70.0f });
    EXPECT_GT (metroCount (image, Rect (state.x - 30.0f, state.y - 8.0f, 60.0f, 16.0f), TovView::kLive), 5);

    // A press on the warped face reaches the cell under it.
    TovView::MetroCell hit;
    Pt face;
    // The way back: the tab's centre is sent through the map into the view, and the hit test has
    // to undo that map to arrive at the same tab.
    ASSERT_TRUE (rig.view.metroHit (metroFaceToView (map, tab.getCentre()), hit, face));
    EXPECT_EQ (hit.id, 62);
}

TEST (TovViewMetroPaint, TheRoomShowsTheFaceDimmedOnTheShelf)
{
    MetroArtRig rig;
    const auto lit = rig.paint ({}, "metronome_room");
    ArtTest::writePng (RoomTest::devicesSnapshot ("metronome_room_crop"),
                       lit.getClippedImage (rig.view.metronomeBox.transformedBy (rig.view.cover).getSmallestIntegerContainer().expanded (20))
                           .rescaled (600, 520, juce::Graphics::highResamplingQuality));

    // Painting the same room again without a metronome gives the bare plate, so the comparison
    // below measures the face alone and not the lighting around it.
    rig.view.metronome = nullptr;
    const auto bare = rig.paint ({}, "metronome_room_unbound");

    // The middle of the screen: the plate alone, then the face laid over it at 0.55.
    const auto& q = rig.view.metroQuad;
    // Corners 0 and 2 are opposite, so their midpoint lies inside the screen. The corners are in
    // the art's units and need the cover transform to become view pixels.
    const auto centre = ((q[0] + q[2]) * 0.5f).transformedBy (rig.view.cover);
    const auto withFace = metroMeanAround (lit, centre), plate = metroMeanAround (bare, centre);
    EXPECT_GT (withFace.getPerceivedBrightness(), plate.getPerceivedBrightness() + 0.15f);
}

#endif
} // namespace
} // namespace TOV_UNITY_ID
