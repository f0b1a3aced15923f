// The room's pointer input: what a press hits, how a drag moves the grabbed control, the
// release, and the hover feedback of the help strip, the note and the units.

#include "TovView.h"

#include "common/UnityId.h"
#include "practice/Metronome.h"
#include "practice/Tape.h"
#include "practice/Tuner.h"

#include <array>

namespace TOV_UNITY_ID
{
namespace
{
/** The note close-up's point under p in note pixels (720 x 720); false off the note. */
bool notePoint (const TovView::Quad& quad, const juce::AffineTransform& cover, juce::Point<float> p, juce::Point<float>& out)
{
    // The quad is taken to component pixels first, because p is in those. The inverse perspective
    // then gives u and v across the note, and out is left untouched when the point is off it.
    TovView::Quad q;
    for (size_t i = 0; i < 4; ++i)
        q[i] = quad[i].transformedBy (cover);
    double u = 0.0, v = 0.0;
    if (!ZB::Persp::fromQuad (q).inv (p, u, v) || u < 0.0 || u > 1.0 || v < 0.0 || v > 1.0)
        return false;
    // For example u 0.5 and v 0.9 become (360, 648).
    out = { (float) (720.0 * u), (float) (720.0 * v) };
    return true;
}

// The accept and decline areas overlap from x 310 to 420. Callers test accept first, so a point in
// the overlap counts as accept, except on a press when the note has no primary answer.
bool inAccept (juce::Point<float> n) { return n.x >= 40.0f && n.x < 420.0f && n.y >= 540.0f && n.y < 670.0f; }
bool inDecline (juce::Point<float> n) { return n.x >= 310.0f && n.x < 550.0f && n.y >= 540.0f && n.y < 670.0f; }

// Projects p onto the line and clamps to the ends. From (13, 4) to the segment (0, 0) to (10, 0),
// t is 1.3, cut to 1, and the distance is 5.
float distanceToSegment (juce::Point<float> p, juce::Point<float> a, juce::Point<float> b)
{
    const auto ab = b - a;
    // A segment of almost no length would divide by nearly zero, so it is treated as a single
    // point.
    const auto len2 = ab.x * ab.x + ab.y * ab.y;
    if (len2 < 1.0e-6f)
        return p.getDistanceFrom (a);
    const auto t = juce::jlimit (0.0f, 1.0f, ((p - a).x * ab.x + (p - a).y * ab.y) / len2);
    return p.getDistanceFrom (a + ab * t);
}

bool noteShown (const ZB::Postit::Note& note) { return note.title.isNotEmpty() || note.body.isNotEmpty(); }
} // namespace
} // namespace TOV_UNITY_ID

// The press goes through stages, and the first that handles it returns: mono and help keys, the
// note, the open close-up, the office and power keys, then the room. The overlay and guide
// callbacks at the top run as well and do not use up the press.
void TovView::mouseDown (const juce::MouseEvent& e)
{
    using namespace TOV_UNITY_ID;
    const auto p = e.position;

    // The help key is left out here because its own branch below calls onOpenHelpMap.
    if (!helpKey.contains (p) && onHideOverlay)
        onHideOverlay();
    if (unit.isEmpty() && onGuideClick)
        onGuideClick (p);

    // stripPressed lasts until the release or until the pointer leaves, while the flash is set to
    // full here and is not reset by the release.
    const auto pressStrip = [this] (StripKey key)
    {
        stripPressed = key;
        stripFlash[(size_t) key] = 1.0f;
        repaint();
    };
    // Mono and help are tested before the note, the close-ups and the power state, so they work in
    // all of them. They also return before mouseHeld is set.
    if (monoKey.contains (p))
    {
        pressStrip (stripMono);
        if (onMono)
            onMono();
        return;
    }
    if (helpKey.contains (p))
    {
        pressStrip (stripHelp);
        if (onOpenHelpMap)
            onOpenHelpMap();
        return;
    }

    mouseHeld = true;
    // Text typed into a metronome cell arrives only while this component has the keyboard focus.
    if (unit == "metronome")
        grabKeyboardFocus();

    if (noteShown (note))
    {
        // While the note is seen close up it takes every press that gets this far, even one that
        // hits neither answer.
        if (unit.startsWith ("note_") && zoom > 0.5f)
        {
            juce::Point<float> n;
            if (!notePoint (closeQuad (unit), cover, p, n))
                unit = {};
            else if (note.primary.isNotEmpty() && inAccept (n))
            {
                // Accepting leaves both the close-up and the note in place; only the callback is
                // run.
                if (onUpdateAnswer)
                    onUpdateAnswer (true);
            }
            else if (note.secondary.isNotEmpty() && inDecline (n))
            {
                // The close-up is left before the callback runs, and keepNote is read after it, so
                // a value set during the callback decides whether the note is cleared.
                unit = {};
                if (onUpdateAnswer)
                    onUpdateAnswer (false);
                if (!keepNote)
                    note.clear();
            }
            repaint();
            return;
        }
        if (zoom < 0.5f)
        {
            const auto name = noteUnit();
            const auto spot = noteSpots.find (ZB::Postit::colourWord (note.kind));
            if (hasClose (name) && spot != noteSpots.end())
            {
                // From the corners themselves: a union of point-sized rectangles would
                // never grow, since the framework's union skips empty ones.
                std::array<juce::Point<float>, 4> corners;
                for (size_t i = 0; i < 4; ++i)
                    corners[i] = spot->second.quad[i].transformedBy (cover);
                // The upright box around the four corners, grown by 6 pixels, is the target, so a
                // tilted note can also be hit just outside its edges.
                const auto box = juce::Rectangle<float>::findAreaContainingPoints (corners.data(), 4);
                if (box.expanded (6.0f).contains (p))
                {
                    unit = name;
                    repaint();
                    return;
                }
            }
        }
    }

    // P is the point in the picture's own coordinates, p the one in component pixels. Room boxes
    // are tested against P as they are; close-up boxes are mostly moved through cover and tested
    // against p. Mixing the two misplaces the hit once cover scales or shifts.
    const auto P = p.transformedBy (cover.inverted());
    // The drag targets are pointers, so they are dropped before a new press looks for its own;
    // otherwise a press that hits nothing could go on moving the last control.
    dragSlider = nullptr;
    dragKnob = nullptr;
    dragFader = nullptr;

    // In a close-up the office key closes it and then falls through to its normal action below.
    // The power key does the same, except that the unit "above" stays open.
    if (zoom > 0.5f && unit.isNotEmpty())
    {
        if (officeKey.contains (p))
        {
            unit = {};
            tapeTyping = 0;
        }
        else if (powerKey.contains (p))
        {
            if (unit != "above")
                unit = {};
            tapeTyping = 0;
        }
        else
        {
            pressCloseUp (e, P);
            return;
        }
    }

    if (officeKey.contains (p))
    {
        pressStrip (stripOffice);
        if (onOffice)
            onOffice();
        return;
    }
    if (powerKey.contains (p))
    {
        pressStrip (stripPower);
        setPower (!powerOn);
        return;
    }

    pressRoom (P);
}

// Tries the most specific targets first and returns once one has taken the press. What reaches the
// end hit no control, and closes the unit if it lies far enough outside.
void TovView::pressCloseUp (const juce::MouseEvent& e, juce::Point<float> P)
{
    using namespace TOV_UNITY_ID;
    const auto p = e.position;
    const bool secondary = e.mods.isRightButtonDown();
    const auto transformedBox = [this] (juce::Rectangle<float> r)
    { return r.transformedBy (cover); };

    // A press that the tuner does not take goes on to the guitar's other controls.
    if (unit == "guitar" && tuner != nullptr && tunerPress (P))
        return;

    if (unit.startsWith ("frame") && frameHit (unit, p))
    {
        // Only the eight slots exist; a close-up named after any other number has no picture.
        const auto digits = unit.substring (5).initialSectionContainingOnly ("0123456789");
        // At most two digits are converted, so a long number cannot overflow: "frame3" gives 3 and
        // "frame123" gives -1. The range check then drops numbers without a slot. A hit on the
        // frame ends the press either way.
        const auto n = digits.length() <= 2 ? digits.getIntValue() : -1;
        if (n >= 0 && n < (int) frames.size())
        {
            if (e.mods.isCtrlDown() || secondary)
                clearFramePicture (n);
            else
                chooseFramePicture (n);
        }
        return;
    }

    // Faders are tried before knobs, so a fader within reach wins even over a nearer knob. Among
    // faders the nearest one with a slider is taken.
    if (const auto list = closeFaders.find (unit); list != closeFaders.end())
    {
        const Fader* best = nullptr;
        juce::Slider* bestSlider = nullptr;
        float bestD = 0.0f;
        for (const auto& f : list->second)
        {
            auto* slider = sliderFor (f.name);
            if (slider == nullptr)
                continue;
            const auto d = distanceToSegment (p, f.lo.transformedBy (cover), f.hi.transformedBy (cover));
            // The reach grows with the picture scale plus a fixed 6 pixels: a width of 10 at scale
            // 2 can be grabbed from up to 28 pixels away.
            if (d < f.w * coverScale * 1.1f + 6.0f && (best == nullptr || d < bestD))
            {
                best = &f;
                bestSlider = slider;
                bestD = d;
            }
        }
        if (best != nullptr)
        {
            dragFader = best;
            dragSlider = bestSlider;
            // The slider's value and the pointer's place on the track are both kept, so that the
            // drag works from their difference and the cap does not jump to the pointer.
            dragT = normalised (*bestSlider);
            dragT0 = faderT (p);
            return;
        }
    }

    if (const auto list = closeKnobs.find (unit); list != closeKnobs.end())
    {
        const CloseKnob* best = nullptr;
        juce::Slider* bestSlider = nullptr;
        float bestD = 0.0f;
        for (const auto& k : list->second)
        {
            auto* slider = sliderFor (k.key);
            if (slider == nullptr)
                continue;
            const auto d = p.getDistanceFrom (k.px.transformedBy (cover));
            // The same nearest-in-reach rule as for faders, measured from the knob's centre with 8
            // pixels to spare.
            if (d < k.r * coverScale + 8.0f && (best == nullptr || d < bestD))
            {
                best = &k;
                bestSlider = slider;
                bestD = d;
            }
        }
        if (best != nullptr)
        {
            // A key listed in controls with a slider is dragged through that entry; otherwise the
            // slider is held directly. Only one of the two is set, and mouseDrag accepts either.
            if (const auto c = controls.find (best->key); c != controls.end() && c->second.slider != nullptr)
                dragKnob = &c->second;
            else
                dragSlider = bestSlider;
            // Knobs move by the change since the last event, so the starting height is the first
            // reference.
            dragLastY = p.y;
            dragT = normalised (*bestSlider);
            return;
        }
    }

    // On the whole board each pedal has its own switch box; in a single pedal's close-up the box
    // is looked up under the unit's name instead.
    if (unit == "pedalboard")
        for (const auto& [name, box] : boardSwitches)
            if (transformedBox (box).contains (p))
            {
                pressPedalSwitch (name, secondary);
                return;
            }
    if (const auto s = switches.find (unit); s != switches.end() && transformedBox (s->second).contains (p))
    {
        pressPedalSwitch (unit, secondary);
        return;
    }

    if (unit == "metronome")
    {
        MetroCell cell;
        juce::Point<float> point;
        if (metroHit (p, cell, point))
        {
            // Cell 0 is not a control: pressing it only ends typing.
            if (cell.id != 0)
                metroClick (cell, point);
            else
                metroTyping = 0;
            repaint();
            return;
        }
        // A press outside the cells also ends typing, and only then are the painted run and tap
        // buttons tried.
        metroTyping = 0;
        if (const auto b = buttons.find ("metronome"); b != buttons.end())
            for (const auto& [name, box] : b->second)
                if (transformedBox (box).contains (p))
                {
                    pressedKey = name;
                    pressedFlash = 1.0f;
                    if (metronome != nullptr)
                    {
                        if (name == "run")
                            metronome->toggle();
                        else if (name == "tap")
                            metronome->tap();
                    }
                    repaint();
                    return;
                }
    }
    else if (unit == "tape" && tape != nullptr)
    {
        // When the deck does not take the press it goes on to the last test, which can close the
        // unit.
        if (tapeMouseDown (e))
            return;
    }
    else if (unit == "amp")
    {
        // The amplifier's painted power switch does what the strip's power key does.
        if (const auto b = buttons.find ("amp"); b != buttons.end())
            if (const auto power = b->second.find ("power"); power != b->second.end() && transformedBox (power->second).contains (p))
            {
                setPower (!powerOn);
                return;
            }
    }
    else if (unit == "meter")
    {
        if (const auto* keys = meterBtns())
            for (const auto& [name, box] : *keys)
                if (transformedBox (box).contains (p))
                {
                    pressedKey = name;
                    pressedFlash = 1.0f;
                    if (name == "audio" && onAudioSetup)
                        onAudioSetup();
                    else if (name == "reset" && onReset)
                        onReset();
                    repaint();
                    return;
                }
    }
    else if (unit == "paper")
    {
        // Handled like the note: the quad goes to component pixels and the inverse gives u and v,
        // here on a page of 630 by 891. So u 0.5 and v 0.1 become (315, 89.1). Just beside the
        // sheet nothing happens; further out the close-up is left.
        Quad q = closeQuad ("paper");
        for (auto& c : q)
            c = c.transformedBy (cover);
        double u = 0.0, v = 0.0;
        if (ZB::Persp::fromQuad (q).inv (p, u, v) && u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0)
            paperClick ({ (float) (630.0 * u), (float) (891.0 * v) }, e.mods.isShiftDown());
        else if (!nearCloseUnit ("paper", p))
            unit = {};
        else
            return;
        repaint();
        return;
    }
    else if (unit == "clock")
    {
        for (const auto& hit : clockButtons())
        {
            if (!hit.rect.contains (p))
                continue;
            if (hit.id >= 0 && hit.id <= 2)
                clockMode = hit.id;
            else if (hit.id >= 10 && hit.id <= 13)
            {
                // Ids 10 to 13 add 15, 30, 45 and 60 minutes; id 12 adds 2700000 ms. The total and
                // the remaining time grow by the same amount, so the time already used up is kept.
                const auto add = (juce::int64) (15 * (hit.id - 9)) * 60000;
                countdownMs += add;
                countdownLeftMs += add;
                clockMode = 2;
            }
            else if (hit.id == 20)
            {
                countdownMs = 0;
                countdownLeftMs = 0;
                clockStart = juce::Time::getMillisecondCounterHiRes();
            }
            repaint();
            return;
        }
    }
    else if (unit == "pedalboard")
    {
        // The board is judged by its real outline instead of nearCloseUnit, and the press ends
        // here whether it was inside or not.
        if (!boardOutline.contains (P, 1.0f))
            unit = {};
        repaint();
        return;
    }

    // Other pedals visible in a pedal's close-up can be opened directly, without going back to the
    // room, as long as they have a close-up of their own.
    if (pedalIndexOf (unit) >= 0)
        if (const auto others = closeOthers.find (unit); others != closeOthers.end())
            for (const auto& [name, box] : others->second)
                if (transformedBox (box).contains (p) && hasClose (name))
                {
                    unit = name;
                    repaint();
                    return;
                }
    if (!nearCloseUnit (unit, p))
    {
        unit = {};
        repaint();
    }
}

// With the power off only the meter reacts, and it opens the audio setup. With it on, the tests
// run in order and the first box that holds the point decides, so the order settles any overlap.
void TovView::pressRoom (juce::Point<float> P)
{
    if (!powerOn)
    {
        if (meterBox.contains (P) && onAudioSetup)
            onAudioSetup();
        return;
    }

    // Pressing the unit that is already chosen puts it away again.
    const auto toggle = [this] (const juce::String& name)
    {
        unit = unit == name ? juce::String() : name;
        repaint();
    };

    if (roomOutline.contains (P, 1.0f) && hasClose ("pedalboard"))
    {
        // The whole board is the fallback; a pedal under the pointer replaces it. Neither goes
        // through toggle, so a second press does not close it.
        unit = "pedalboard";
        for (const auto& pedal : pedals)
            if (pedal.box.contains (P))
            {
                unit = pedal.name;
                break;
            }
        repaint();
        return;
    }
    if (metronomeBox.contains (P) && hasClose ("metronome"))
    {
        toggle ("metronome");
        // The toggle may just have closed the metronome, and then the focus is left alone.
        if (unit == "metronome")
            grabKeyboardFocus();
        return;
    }
    const std::pair<const juce::Rectangle<float>*, const char*> boxes[] = {
        { &tapeBox, "tape" }, { &meterBox, "meter" }, { &paperBox, "paper" }, { &tableBox, "table" }
    };
    for (const auto& [box, name] : boxes)
        if (box->contains (P) && hasClose (name))
        {
            toggle (name);
            return;
        }
    for (const auto& [box, name] : hotspots)
        if (box.contains (P) && hasClose (name))
        {
            toggle (name);
            return;
        }
    // The size is checked first because expanding an empty case by 10 would give a 20 by 20 target
    // where no clock is drawn.
    if (clockCase.getWidth() > 0.0f && clockCase.getHeight() > 0.0f && clockCase.expanded (10.0f).contains (P))
    {
        toggle ("clock");
        return;
    }
    // Reached by pedals outside the board's outline, or when the board has no close-up.
    for (const auto& pedal : pedals)
        if (pedal.box.contains (P))
        {
            toggle (pedal.name);
            return;
        }
    if (ampBox.contains (P))
    {
        toggle ("amp");
        return;
    }
    // A press on nothing puts away whatever unit was chosen.
    unit = {};
    repaint();
}

// The drag in progress is found from the state left by the press, and only the first match moves.
void TovView::mouseDrag (const juce::MouseEvent& e)
{
    const auto p = e.position;

    if (metroDragging)
    {
        metroDragTo (p);
        return;
    }

    if (paperSelecting && paperTyping && unit == "paper")
    {
        paperDrag (p);
        return;
    }

    if (tapeDrag != TapeDrag::none && tape != nullptr)
    {
        double u = 0.0, v = 0.0;
        if (!tapePersp().inv (p, u, v))
            return;
        // The range test covers the three loop drags and depends on their order in the enum, with
        // loopStart between the other two.
        if (tapeDrag >= TapeDrag::newLoop && tapeDrag <= TapeDrag::loopEnd)
        {
            const auto t = tapeSecAt ((float) (1840.0 * u));
            const auto length = tape->lengthSec();
            const auto loopEnd = tape->b.load();
            // One end follows the pointer and the other stays: the anchor of the press for a new
            // loop, the stored end when the start is moved, the stored start when the end is
            // moved. A stored end of zero or less counts as the end of the tape.
            double a = t, b = tapeAnchorSec;
            if (tapeDrag == TapeDrag::loopStart)
            {
                a = loopEnd > 0.0 ? loopEnd : length;
                b = t;
            }
            else if (tapeDrag == TapeDrag::loopEnd)
                b = tape->a.load();
            // The inner jmax keeps the upper limit from falling below zero, which jlimit does not
            // allow.
            a = juce::jlimit (0.0, juce::jmax (0.0, length), a);
            b = juce::jlimit (0.0, juce::jmax (0.0, length), b);
            // Stored in ascending order, so drawing backwards works: an anchor at 8 s and a
            // pointer at 5 s give a loop from 5 to 8.
            tape->a = juce::jmin (a, b);
            tape->b = juce::jmax (a, b);
            tape->passes = 0;
        }
        else if (tapeDrag == TapeDrag::recentScroll)
            tapeRecentTop = tapeScrollFrom ((float) (520.0 * v));
        repaint();
        return;
    }

    if (dragFader != nullptr && dragSlider != nullptr)
    {
        // The photographed track is short next to the control's travel: the cap follows at
        // 0.3 of the pointer.
        const auto w = juce::jlimit (0.0f, 1.0f, dragT + 0.3f * (faderT (p) - dragT0));
        const auto lo = dragSlider->getMinimum();
        dragSlider->setValue (lo + w * (juce::jmax (dragSlider->getMaximum(), lo) - lo), juce::sendNotificationSync);
        repaint();
        return;
    }

    auto* slider = dragSlider != nullptr ? dragSlider : (dragKnob != nullptr ? dragKnob->slider : nullptr);
    if (slider == nullptr)
        return;
    // While mono is on the width control does not follow the drag.
    if (monoOn && slider == widthSlider)
        return;

    const auto lo = slider->getMinimum();
    const auto range = juce::jmax (slider->getMaximum(), lo) - lo;
    const auto interval = slider->getInterval();
    // The floor on the interval avoids dividing by zero for a continuous slider, whose step count
    // then becomes too large to pass for a switch below.
    const auto steps = range / juce::jmax (interval, 1.0e-9);
    // The pointer travel for the full range: 600 pixels, or 2200 with shift for fine work. A
    // control with one to three whole steps gets 48 pixels per step instead, so a two-way switch
    // flips within a short move.
    auto pixels = e.mods.isShiftDown() ? 2200.0 : 600.0;
    if (interval >= 1.0 && steps >= 1.0 && steps <= 3.0)
        pixels = 48.0 * steps;
    // Moving up raises the value because y grows downwards; 60 pixels up at 600 adds 0.1. The
    // position is kept here and not read back from the slider, so small moves add up even when the
    // slider snaps to its interval. Working in increments also lets shift change mid-drag without
    // a jump.
    dragT = (float) juce::jlimit (0.0, 1.0, (double) dragT + (double) (dragLastY - p.y) / pixels);
    dragLastY = p.y;
    slider->setValue (lo + dragT * range, juce::sendNotificationSync);
    repaint();
}

// Ends every kind of press at once, whichever began it, so no flag or drag pointer stays behind
// for the next one.
void TovView::mouseUp (const juce::MouseEvent&)
{
    mouseHeld = false;
    metroDragging = false;
    paperSelecting = false;
    tapeFlash = 0.0f;
    pressedFlash = 0.0f;
    repaint();

    // The flag is cleared before the callback, so onDelayHold gets a single false for each hold.
    if (delayHeld)
    {
        delayHeld = false;
        if (onDelayHold)
            onDelayHold (false);
    }

    if (tapeDrag != TapeDrag::none && tape != nullptr)
    {
        // A loop drawn shorter than a quarter of a second is left as drawn but not played.
        if (tapeDrag == TapeDrag::newLoop && tape->b.load() - tape->a.load() > 0.25)
        {
            tape->loop = true;
            tape->passes = 0;
            // The cap is raised to the current speed when it lies below it, before the loop is
            // remembered.
            if (tape->speed.load() > tape->cap.load())
                tape->cap = tape->speed.load();
            tape->remember();
        }
        tapeDrag = TapeDrag::none;
        repaint();
    }

    // -1 means that no strip key is down. mouseExit may have reset it already, and then no repaint
    // is needed here.
    if (stripPressed >= 0)
    {
        stripPressed = -1;
        repaint();
    }
    dragKnob = nullptr;
    dragSlider = nullptr;
    dragFader = nullptr;
}

void TovView::mouseMove (const juce::MouseEvent& e)
{
    using namespace TOV_UNITY_ID;
    const auto p = e.position;

    if (noteShown (note) && unit.startsWith ("note_") && zoom > 0.5f)
    {
        juce::Point<float> n;
        // 1 stands for accept, 2 for decline and 0 for neither. Repainting only on a change keeps
        // plain pointer movement cheap, and the return skips the room's hover tests while the note
        // is close.
        int hover = 0;
        if (notePoint (closeQuad (unit), cover, p, n))
            hover = inAccept (n) ? 1 : (inDecline (n) ? 2 : 0);
        if (hover != note.hover)
        {
            note.hover = hover;
            repaint();
        }
        setMouseCursor (hover != 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
        return;
    }
    // Clears a highlight left over from the close-up once the note is no longer seen that way.
    if (note.hover != 0)
    {
        note.hover = 0;
        repaint();
    }

    const auto P = p.transformedBy (cover.inverted());
    juce::String name;
    for (const auto& pedal : pedals)
        if (pedal.box.contains (P))
            name = pedal.name;
    // The amplifier counts only when no pedal is under the pointer, and only once its box has a
    // size.
    if (name.isEmpty() && ampBox.getWidth() > 0.0f && ampBox.getHeight() > 0.0f && ampBox.contains (P))
        name = "amp";
    if (name != hoverName)
    {
        hoverName = name;
        repaint();
    }

    int strip = -1;
    const std::pair<const juce::Rectangle<float>*, StripKey> keys[] = {
        { &powerKey, stripPower }, { &officeKey, stripOffice }, { &helpKey, stripHelp }, { &monoKey, stripMono }
    };
    // The strip keys are in component pixels, so they are tested against p and not P.
    for (const auto& [rect, key] : keys)
        if (rect->contains (p))
        {
            strip = key;
            break;
        }
    if (strip != stripHovered)
    {
        stripHovered = strip;
        repaint();
    }

    const bool onFrame = zoom > 0.5f && unit.startsWith ("frame") && frameHit (unit, p);
    const auto paperCursor = unit == "paper" && zoom > 0.5f ? paperMouseMove (p) : juce::MouseCursor (juce::MouseCursor::NormalCursor);
    // The hand over a strip key or a picture frame wins over the paper's cursor, though
    // paperMouseMove has already run by then.
    setMouseCursor (strip >= 0 || onFrame ? juce::MouseCursor (juce::MouseCursor::PointingHandCursor) : paperCursor);
}

void TovView::mouseExit (const juce::MouseEvent&)
{
    // The pressed key is let go as well, so it does not stay drawn down after the pointer has left
    // the view.
    if (stripHovered >= 0 || stripPressed >= 0)
    {
        stripHovered = -1;
        stripPressed = -1;
        repaint();
    }
}

// The paper's name line is the only place a double-click selects anything.
void TovView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (unit == "paper")
        paperDoubleClick (e.position);
}

// The wheel only scrolls the deck's recent list.
void TovView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A turn of the wheel that the deck does not use goes to the base class, which passes it on to
    // the parent component.
    if (tapeWheel (e.position, wheel.deltaY))
        return;
    juce::Component::mouseWheelMove (e, wheel);
}
