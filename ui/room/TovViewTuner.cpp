/*
 * Runs the guitar tuner panel: its button layout, presses, the periodic update from the analysis,
 * and the painting. A tick switches listening on or off, steps the analysis and copies its
 * published reading; the reading is then smoothed into a separate display state that holds the
 * verdict and the strobe position. Painting takes notes, frequency and pointer straight from the
 * reading, but the in-tune wording from the display state. Presses change the shared tuner
 * settings and clear the reading, so the panel waits for one made under the new settings.
 */
#include "TovView.h"

#include "common/UnityId.h"

#include <cmath>

namespace TOV_UNITY_ID
{
namespace
{
// Left, top and width of the panel in scene coordinates, before the cover transform. The first
// cell in tunerCells repeats these numbers, and drawTuner compares the two rectangles, so they
// must change together.
constexpr float tunerPx = 90.0f, tunerPy = 130.0f, tunerPw = 620.0f;

/** The serif of the big note and the string names: the face's own choice when installed,
    else a serif that ships with Linux, else the default sans. Looked up once. */
juce::String tunerSerifName()
{
    // The static is filled on the first call, so the font list is searched once and a font
    // installed later goes unnoticed while the program runs.
    static const juce::String name = []
    {
        const auto installed = juce::Font::findAllTypefaceNames();
        for (const auto* candidate : { "Georgia", "DejaVu Serif" })
            if (installed.contains (candidate))
                return juce::String (candidate);
        return juce::Font::getDefaultSansSerifFontName();
    }();
    return name;
}

juce::Font tunerSerif (float height, bool bold)
{
    return juce::Font (tunerSerifName(), height, bold ? juce::Font::bold : juce::Font::plain);
}

juce::String tunerOneDecimal (double v)
{
    return juce::String (v, 1);
}

/** The small upper-case lettering of the face; a width of 0 or less means the scale's width. */
void tunerCaption (juce::Graphics& g, const juce::String& text, float x, float y, float size, juce::Colour colour, juce::Justification justification, float width = 0.0f)
{
    g.setColour (colour);
    g.setFont (juce::Font (size, juce::Font::plain).withExtraKerningFactor (0.12f));
    // Without a width this gives 620 - 80 = 540, the length of the cents scale.
    const auto w = width > 0.0f ? width : tunerPw - 80.0f;
    g.drawText (text.toUpperCase(), (int) x, (int) y, (int) w, (int) (1.4f * size), justification, false);
}
} // namespace
} // namespace TOV_UNITY_ID

// The hit areas in scene coordinates, shared by tunerPress and drawTuner. The kind selects the
// action: 1 mutes, 2 and 3 move the reference pitch, 4 and 5 choose automatic string or chromatic,
// 10 to 14 pick a tuning, 20 to 25 a target string, and 0 does nothing. The panel must stay first,
// because tunerPress takes the front cell as the whole face.
std::vector<TovView::TunerCell> TovView::tunerCells() const
{
    std::vector<TunerCell> cells{
        { { 90, 130, 620, 700 }, 0, {} },
        { { 130, 772, 100, 36 }, 1, "Mute" },
        { { 240, 772, 36, 36 }, 2, "-" },
        { { 280, 772, 120, 36 }, 0, {} },
        { { 404, 772, 36, 36 }, 3, "+" },
        { { 480, 772, 190, 36 }, 5, "Chromatic" },
        { { 130, 720, 104, 34 }, 10, "Standard" },
        { { 244, 720, 104, 34 }, 11, "1/2 down" },
        { { 358, 720, 104, 34 }, 12, "1 down" },
        { { 472, 720, 104, 34 }, 13, "1 1/2 down" },
        { { 586, 720, 104, 34 }, 14, "Drop D" },
    };
    // Six cells of 90 side by side run from 130 to 670, matching the string names drawTuner places
    // at px + 40 with a width of 540 / 6. They have no label because that code paints them.
    for (int i = 0; i < 6; ++i)
        cells.push_back ({ { 130.0f + 90.0f * (float) i, 392, 90, 58 }, 20 + i, {} });
    cells.push_back ({ { 548, 348, 122, 30 }, 4, "Auto string" });
    return cells;
}

// Applies the first active cell under P, which must be in the same scene coordinates as the cells.
// Returns true when the press landed on the panel, even if it changed nothing.
bool TovView::tunerPress (juce::Point<float> P)
{
    if (tuner == nullptr)
        return false;

    const auto cells = tunerCells();
    for (const auto& cell : cells)
    {
        // The panel itself has kind 0 and contains the other cells, so without this test it would
        // catch each press before the buttons.
        if (cell.kind == 0 || !cell.rect.contains (P))
            continue;

        const auto kind = cell.kind;
        if (kind == 1)
            tuner->mute.exchange (!tuner->mute.load());
        else if (kind == 2)
            tuner->referenceHz = juce::jmax (tuner->referenceHz - 1.0f, 430.0f);
        else if (kind == 3)
            tuner->referenceHz = juce::jmin (tuner->referenceHz + 1.0f, 450.0f);
        else if (kind == 4 || kind == 5)
        {
            // A target of -1 means no fixed string. Kind 5 goes on to chromatic; kind 4 leaves it,
            // so the string is picked from what is heard.
            tuner->targetString = -1;
            tuner->chromatic = kind == 5;
        }
        else if (kind >= 10 && kind <= 19)
        {
            // Kind 10 is tuning 0 and kind 14 is tuning 4. A fixed string chosen under the
            // previous tuning is dropped.
            tuner->tuning = kind - 10;
            tuner->targetString = -1;
            tuner->chromatic = false;
        }
        else if (kind >= 20)
        {
            tuner->targetString = kind - 20;
            tuner->chromatic = false;
        }

        // The old reading belongs to the old settings; the face listens until the next one.
        tunerReading = {};
        repaint();
        return true;
    }

    // Bare panel and the A display end up here: the press counts as handled although no setting
    // changes.
    if (cells.front().rect.contains (P))
    {
        repaint();
        return true;
    }
    return false;
}

void TovView::tunerTick()
{
    if (tuner == nullptr)
        return;

    const bool listen = unit == "guitar" && zoom > 0.5f;
    // Both flags are needed: tunerListening is the view's own memory, while active can be cleared
    // from elsewhere. If either is off, the next listening tick counts as a new start.
    const bool wasListening = tunerListening && tuner->active.load();
    tuner->active.store (listen);
    tunerListening = listen;
    if (!listen)
        return;

    if (tunerAnalysis == nullptr)
        tunerAnalysis = std::make_unique<TunerAnalysis>();

    // Opened again (or heard again after the view or editor stopped it): what the ring holds is
    // from the last time, perhaps at another rate, and must not be read as the string now.
    if (!wasListening)
    {
        // Analysis resumes at the current write position, which skips the older samples. The
        // acquire load pairs with a release store of that position, so the samples before it are
        // visible here.
        tunerAnalysis->restartAt (tuner->written.load (std::memory_order_acquire));
        tunerReading = {};
        tunerDisplay = {};
    }

    // Without a new outcome there is nothing to smooth or repaint. The strobe therefore advances
    // per outcome, not per tick.
    if (tunerAnalysis->step (*tuner) == TunerAnalysis::Outcome::unchanged)
        return;

    tunerReading = tunerAnalysis->published;
    tunerDisplayUpdate (juce::Time::getMillisecondCounterHiRes());
    repaintLiveClose();
}

// Smooths the reading and settles the verdict: 0 none yet, 1 flat, 2 in tune, 3 sharp. The time is
// in milliseconds and should come from one steady clock, since the easing and the hold time are
// differences of it.
void TovView::tunerDisplayUpdate (double now)
{
    auto& d = tunerDisplay;
    const auto& r = tunerReading;

    if (r.valid && r.fresh && std::isfinite (r.targetCents))
    {
        // Once in tune, the same note may drift to just under 4 cents before it loses the verdict,
        // while getting there takes less than 2. An eased 3 cents thus keeps "in tune" but cannot
        // earn it, which stops flicker at the edge.
        double limit = 2.0;
        if (r.targetNote == d.easedNote && d.lastUpdate != 0.0)
            limit = d.committed == 2 ? 4.0 : 2.0;
        else
        {
            // A new note, or the first after a reset, starts at its own cents instead of gliding
            // over from the last note, and must earn its verdict afresh.
            d.easedNote = r.targetNote;
            d.committed = d.candidate = 0;
            d.candidateSince = now;
            d.easedCents = r.targetCents;
        }

        // Seconds since the last update, capped at 0.1 so a long pause cannot make the value jump
        // all the way.
        const auto dt = juce::jlimit (0.0, 0.1, (now - d.lastUpdate) / 1000.0);
        d.lastUpdate = now;
        // Exponential easing with a time constant of 0.1 s, independent of the update rate. After
        // 50 ms the value covers about 39 % of the gap, so 0 moves to 3.9 when the target is 10.
        d.easedCents += (1.0 - std::exp (-dt / 0.1)) * (r.targetCents - d.easedCents);

        const int verdict = std::abs (d.easedCents) < limit ? 2 : (d.easedCents >= 0.0 ? 3 : 1);
        if (verdict != d.candidate)
        {
            d.candidate = verdict;
            d.candidateSince = now;
        }
        // A verdict must stand unchanged for 160 ms before it is shown; a change of candidate
        // restarts the wait.
        if (now - d.candidateSince >= 160.0)
            d.committed = d.candidate;
    }
    else
    {
        // Silence or a stale reading clears the verdict and the easing, but the strobe keeps its
        // place so the stripes don't jump.
        const auto strobe = d.strobePhase;
        d = {};
        d.strobePhase = strobe;
    }

    if (r.valid && r.fresh && !r.steady)
    {
        const auto cents = (float) juce::jlimit (-50.0, 50.0, r.targetCents);
        // Each update shifts the stripes by 0.9 pixels per cent within a period of 44. Adding
        // 44000, a whole number of periods, keeps the fmod argument positive: phase 10 at -20
        // cents gives 43992, which wraps to 36. A steady reading skips this, so the stripes stand
        // still.
        d.strobePhase = std::fmod (cents * 0.9f + d.strobePhase + 44000.0f, 44.0f);
    }
}

void TovView::drawTuner (juce::Graphics& g)
{
    using namespace TOV_UNITY_ID;
    if (tuner == nullptr || unit != "guitar" || zoom < 0.5f)
        return;

    const juce::Rectangle<float> panel (tunerPx, tunerPy, tunerPw, 700.0f);
    // Skips the work when the panel, mapped to the screen, lies outside the area being repainted.
    // The 2 extra pixels cover the outline and soft edges.
    if (!g.clipRegionIntersects (panel.transformedBy (cover).expanded (2.0f).getSmallestIntegerContainer()))
        return;

    const auto px = tunerPx, py = tunerPy, pw = tunerPw;
    const auto& r = tunerReading;
    const auto& d = tunerDisplay;
    const bool fresh = r.valid && r.fresh;
    const juce::Colour grey (0xff96928a), bright (0xffece8de), green (0xff78dc78), orange (0xffff6028);

    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (cover);
    g.setOpacity (zoom);

    g.setColour (juce::Colour (0xd00a0a0c));
    g.fillRoundedRectangle (panel, 18.0f);
    g.setColour (juce::Colour (0x29ffffff));
    g.drawRoundedRectangle (panel, 18.0f, 1.0f);

    // Title. A tuning outside the table reads as standard, as its strings do.
    const auto tuning = tuner->tuning >= 0 && tuner->tuning <= 4 ? tuner->tuning : 0;
    tunerCaption (g, "Tuner  -  A = " + juce::String ((int) tuner->referenceHz) + "  -  " + (tuner->chromatic ? juce::String ("Chromatic") : Tuner::tuningName (tuning)), px + 34, py + 28, 18, grey, juce::Justification::centredLeft);

    // The six strings of the tuning, the target lit.
    const auto strings = TunerAnalysis::stringsOf (tuning);
    const float cw = (pw - 80.0f) / 6.0f;
    for (int i = 0; i < 6; ++i)
    {
        const auto x = px + 40.0f + cw * (float) i;
        // A fixed target is lit even in silence; with -1 the string the analysis recognised is
        // lit. Chromatic lights none.
        const bool lit = !tuner->chromatic && (tuner->targetString == i || (tuner->targetString == -1 && r.valid && r.stringIndex == i));
        g.setFont (tunerSerif (lit ? 30.0f : 24.0f, true));
        g.setColour (lit ? (r.steady ? green : orange) : juce::Colour (0xb296928a));
        g.drawText (tuner->noteName (strings[(size_t) i]), juce::Rectangle<float> (x, py + 262, cw, 40), juce::Justification::centred, false);
        // Index 0 is the 6th string, so the number counts down from 6 to 1.
        tunerCaption (g, juce::String (6 - i), x, py + 296, 10, juce::Colour (0x9996928a), juce::Justification::centred, cw);
    }

    // The note heard, with its octave, frequency and string.
    const auto noteText = r.valid ? tuner->noteName (r.midiNote) : juce::String();
    const auto big = tunerSerif (210.0f, true);
    g.setFont (big);
    g.setColour (r.valid ? bright : juce::Colour (0x5996928a));
    g.drawText (noteText, juce::Rectangle<float> (px + 30, py + 50, 400, 230), juce::Justification::centredLeft, false);
    // The note name's width pushes the octave, frequency and string name to the right of it.
    const auto W = big.getStringWidthFloat (noteText);
    if (r.valid)
    {
        g.setColour (grey);
        g.setFont (tunerSerif (64.0f, false));
        // MIDI octaves by whole division: note 40 gives 40 / 12 - 1 = 2, so a low E reads E2.
        g.drawText (juce::String (r.midiNote / 12 - 1), juce::Rectangle<float> (px + 40 + W, py + 100, 80, 70), juce::Justification::centredLeft, false);
        g.setFont (juce::Font (30.0f));
        g.drawText (tunerOneDecimal (r.frequency) + " Hz", juce::Rectangle<float> (px + 40 + W, py + 186, 200, 36), juce::Justification::centredLeft, false);
        if (r.stringIndex >= 0 && r.stringIndex <= 5)
        {
            static const char* const ordinals[] = { "6th", "5th", "4th", "3rd", "2nd", "1st" };
            g.drawText (juce::String (ordinals[r.stringIndex]) + " string", juce::Rectangle<float> (px + 40 + W, py + 222, 260, 34), juce::Justification::centredLeft, false);
        }
    }

    // Status.
    juce::String status;
    juce::Colour statusColour = grey;
    if (fresh && d.committed == 2)
    {
        status = "In tune.";
        statusColour = green;
    }
    else if (fresh)
    {
        // A committed verdict of 0 means none has lasted 160 ms yet, so the player is asked to
        // hold the note.
        status = d.committed == 3 ? "SHARP - TUNE DOWN" : d.committed == 0 ? "Listening - hold the note."
                                                                           : "FLAT - TUNE UP";
        statusColour = bright;
    }
    else
        status = r.level >= TunerAnalysis::levelGate ? "Listening - play one string." : "Play one string clearly.";
    g.setFont (juce::Font (34.0f));
    g.setColour (statusColour);
    g.drawText (status, juce::Rectangle<float> (px + 34, py + 328, pw - 68, 40), juce::Justification::centredLeft, false);

    // Target.
    juce::String target;
    if (fresh)
        target = "Target " + tuner->noteName (r.targetNote) + juce::String (r.targetNote / 12 - 1) + "  /  " + tunerCentsText (r.targetCents) + " cents";
    else
        target = tuner->chromatic ? "Free tuning: any note. Tap a string for a fixed target." : "Tap a target string. Chromatic tunes any note.";
    tunerCaption (g, target, px + 34, py + 373, 14, grey, juce::Justification::centredLeft);

    // Cents scale.
    const float scaleW = pw - 80.0f;
    g.setColour (grey);
    g.fillRect (px + 40, py + 420, scaleW, 2.0f);
    for (int c = -50; c <= 50; c += 5)
    {
        // Maps -50 to 50 cents onto the scale's 540 units: +25 lies at 75 %, which is 405 from the
        // left end.
        const auto x = px + 40 + (float) (c + 50) / 100.0f * scaleW;
        if (c == 0)
        {
            g.setColour (orange);
            g.fillRect (x - 1.5f, py + 406, 3.0f, 14.0f);
            g.setColour (grey);
        }
        else
        {
            const float h = c % 25 == 0 ? 14.0f : 7.0f;
            g.fillRect (x - 0.5f, py + 420 - h, 1.0f, h);
        }
        if (c % 25 == 0)
            tunerCaption (g, c > 0 ? "+" + juce::String (c) : juce::String (c), x - 30, py + 428, 14, grey, juce::Justification::centred, 60);
    }

    // Pointer: the unsmoothed cents.
    if (fresh)
    {
        // Readings beyond 50 cents pin the pointer to the end of the scale.
        const auto xp = px + 40 + ((float) juce::jlimit (-50.0, 50.0, r.targetCents) + 50.0f) / 100.0f * scaleW;
        juce::Path pointer;
        pointer.addTriangle (xp - 9, py + 360, xp + 9, py + 360, xp, py + 416);
        g.setColour (r.steady ? green : orange);
        g.fillPath (pointer);
    }

    // Strobe.
    const juce::Rectangle<float> S (px + 40, py + 500, scaleW, 54);
    g.setColour (juce::Colour (0xff0c0c0e));
    g.fillRect (S);
    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (S.toNearestInt());
        g.setColour (fresh ? (r.steady ? juce::Colour (0xffe8e2d2) : juce::Colour (0xcce8e2d2)) : juce::Colour (0xff3a3834));
        // Starts one period to the left, so the stripes fill the strip at any phase from 0 to 44;
        // the clip cuts off what sticks out.
        for (auto x = px + 40 - 44 + d.strobePhase; x < px + 40 + scaleW + 44; x += 44)
            g.fillRect (x, S.getY(), 22.0f, S.getHeight());
    }
    g.setColour (r.steady ? green : orange);
    g.fillRect (px + 40 + scaleW / 2 - 1, py + 500, 2.0f, 54.0f);
    g.setColour (juce::Colour (0x40ffffff));
    g.drawRect (S, 1.0f);
    tunerCaption (g, "Strobe: right = sharp, left = flat, still = in tune", px + 40, py + 562, 13, grey, juce::Justification::centredLeft);

    // Buttons and the A display.
    for (const auto& cell : tunerCells())
    {
        const auto k = cell.kind;
        const auto& b = cell.rect;
        if (k >= 1 && k <= 19)
        {
            // Tuning and automatic string buttons stay dark in chromatic mode, where neither
            // setting applies.
            const bool lit = (k == 1 && tuner->mute.load()) || (k == 5 && tuner->chromatic) || (k >= 10 && !tuner->chromatic && tuner->tuning == k - 10) || (k == 4 && !tuner->chromatic && tuner->targetString < 0);
            g.setColour (lit ? orange : juce::Colour (0x47ffffff));
            g.drawRoundedRectangle (b, 8.0f, lit ? 1.5f : 1.0f);
            tunerCaption (g, cell.label, b.getX(), b.getY() + (b.getHeight() - 22) / 2, 15, lit ? bright : grey, juce::Justification::centred, b.getWidth());
        }
        else if (k == 0 && b.getWidth() > 100 && b != panel)
            tunerCaption (g, "A = " + juce::String ((int) tuner->referenceHz), b.getX(), b.getY() + 9, 16, bright, juce::Justification::centred, b.getWidth());
    }
}

// The cents with one decimal and a plus sign when sharp, such as "+3.3" for 3.26.
juce::String TovView::tunerCentsText (double cents)
{
    auto rounded = std::round (cents * 10.0) / 10.0;
    // Negative zero equals 0.0, so this assignment removes its sign: -0.04 reads "0.0", not
    // "-0.0".
    if (rounded == 0.0)
        rounded = 0.0;
    return (rounded > 0.0 ? "+" : "") + juce::String (rounded, 1);
}
