// Where a close-up's screen and buttons lie, and which of the main UI's controls a control key
// of the scene drives: shared by the painting and the input.

#include "TovView.h"

// Gives the corners in picture pixels, before the cover transform, clockwise from the top left. A
// stored quad wins over the upright screen rectangle, so a screen seen at an angle keeps its
// slant. A unit with neither gets an empty quad, which frameHit recognises by two opposite corners
// being equal.
TovView::Quad TovView::closeQuad (const juce::String& unitName) const
{
    if (const auto q = screenQuads.find (unitName); q != screenQuads.end())
        return q->second;
    if (const auto r = screens.find (unitName); r != screens.end())
    {
        const auto& b = r->second;
        return { b.getTopLeft(), b.getTopRight(), b.getBottomRight(), b.getBottomLeft() };
    }
    return {};
}

// Looks in controls first, then at the fixed meter names, then in the sliders map. A control entry
// without a slider does not end the search. The result can be null, so callers must test it.
juce::Slider* TovView::sliderFor (const juce::String& key) const
{
    if (const auto c = controls.find (key); c != controls.end() && c->second.slider != nullptr)
        return c->second.slider;
    if (key == "meter_IN" || key == "meter_INPUT")
        return inputSlider;
    if (key == "meter_MASTER")
        return masterSlider;
    if (key == "meter_WIDTH")
        return widthSlider;
    if (const auto s = sliders.find (key); s != sliders.end())
        return s->second;
    return nullptr;
}

float TovView::normalised (const juce::Slider& s)
{
    const auto lo = s.getMinimum();
    // Taking the larger of maximum and minimum keeps a reversed range from going negative; it
    // becomes 0 and the result is 0 instead of a division by zero. With a range of -60 to 12, a
    // value of -24 gives 36 / 72 = 0.5.
    const auto range = juce::jmax (s.getMaximum(), lo) - lo;
    return range <= 0.0 ? 0.0f : (float) ((s.getValue() - lo) / range);
}

// The pointer leads into the view's own map, so it must not outlive the "meter" entry; null means
// that there is no such entry.
const std::map<juce::String, juce::Rectangle<float>>* TovView::meterBtns() const
{
    const auto b = buttons.find ("meter");
    return b == buttons.end() ? nullptr : &b->second;
}

// Lays two rows of buttons under the clock's screen, in view coordinates because the screen is
// mapped through the cover first. A mapped screen 600 wide and 200 high gives buttons 24 high in a
// block 480 wide that starts 60 from the screen's left edge. Each hit carries the id by which a
// press is told apart: 0 to 2 in the upper row, 10 to 13 and 20 in the lower.
std::vector<TovView::Hit> TovView::clockButtons() const
{
    const auto screen = screens.find ("clock");
    if (screen == screens.end())
        return {};

    const auto r = screen->second.transformedBy (cover);
    const auto W = r.getWidth(), H = r.getHeight();
    const auto A = juce::jlimit (24.0f, 32.0f, 0.12f * H);
    const auto B = juce::jmin (0.8f * W, 520.0f);
    const auto L = r.getX() + W / 2.0f - B / 2.0f;

    std::vector<Hit> hits;
    const auto top1 = r.getBottom() + 0.45f * A;
    // Three buttons leave two gaps of 7, hence the 14; the lower row has four gaps, hence 28.
    // Changing a gap means changing both the width and the step in the loop.
    const auto r1 = (B - 14.0f) / 3.0f;
    for (int k = 0; k < 3; ++k)
        hits.push_back ({ { L + (float) k * (r1 + 7.0f), top1, r1, A }, k });

    const auto top2 = top1 + A + 7.0f;
    const auto r2 = (B - 28.0f) / 5.0f;
    const int ids[] = { 10, 11, 12, 13, 20 };
    for (int k = 0; k < 5; ++k)
        hits.push_back ({ { L + (float) k * (r2 + 7.0f), top2, r2, A }, ids[k] });
    return hits;
}

// Projects the point onto the dragged fader's line, 0 at its low end and 1 at its high end, so
// sideways drift of the mouse has no effect. With ends at (100, 300) and (100, 100), the point
// (130, 150) gives 30000 / 40000 = 0.75. The result is not limited: a point past an end gives less
// than 0 or more than 1.
float TovView::faderT (juce::Point<float> p) const
{
    if (dragFader == nullptr)
        return 0.0f;
    const auto a = dragFader->lo.transformedBy (cover);
    const auto b = dragFader->hi.transformedBy (cover);
    const auto ab = b - a;
    const auto len2 = ab.x * ab.x + ab.y * ab.y;
    // Ends that fall together would make the division below meaningless.
    if (len2 < 1.0e-6f)
        return 0.0f;
    const auto ap = p - a;
    return (ap.x * ab.x + ap.y * ab.y) / len2;
}

void TovView::pressPedalSwitch (const juce::String& name, bool secondary)
{
    // Only the eq has a secondary action, and only while a handler is set; otherwise a secondary
    // press works the switch like a primary one.
    if (secondary && name == "eq" && onEqMenu)
    {
        onEqMenu();
        return;
    }

    const auto index = pedalIndexOf (name);
    if (index < 0 || pedals[(size_t) index].button == nullptr)
        return;

    // In hold mode the delay's switch only holds while it is pressed; it never turns the
    // pedal off.
    if (name == "delay" && onDelayHold)
        if (const auto* mode = sliderFor ("delay_MODE"); mode != nullptr && mode->getValue() >= 2.5)
        {
            // The flag records that a release is still owed: focusLost and visibilityChanged read
            // it to send onDelayHold (false) when the mouse release cannot be relied on.
            delayHeld = true;
            onDelayHold (true);
            repaint();
            return;
        }

    auto* button = pedals[(size_t) index].button;
    // The notification is synchronous, so the button's listeners have run before the repaint is
    // requested. The lamp follows the same toggle state in lampAmount.
    button->setToggleState (!button->getToggleState(), juce::sendNotificationSync);
    repaint();
}

void TovView::setPower (bool on)
{
    if (powerOn == on)
        return;
    powerOn = on;
    // Switching off leaves an open close-up but keeps the view from above. This comes before the
    // callback, so a handler that looks at the view finds the new state.
    if (!on && unit.isNotEmpty() && unit != "above")
        unit = {};
    if (onPower)
        onPower (on);
    repaint();
}

// Tells whether a view point lies on or just around a unit. A known body box is used alone;
// without one, the box is put together from the unit's knobs, faders, switch, LEDs, buttons and
// screen.
bool TovView::nearCloseUnit (const juce::String& unitName, juce::Point<float> p) const
{
    juce::Rectangle<float> box;
    const auto add = [&box] (juce::Rectangle<float> r)
    { box = box.isEmpty() ? r : box.getUnion (r); };

    if (const auto b = bodies.find (unitName); b != bodies.end())
        box = b->second;
    else
    {
        if (const auto k = closeKnobs.find (unitName); k != closeKnobs.end())
            for (const auto& knob : k->second)
                if (knob.key.startsWith (unitName + "_") && knob.r > 0.0f)
                    add ({ knob.px.x - knob.r, knob.px.y - knob.r, 2.0f * knob.r, 2.0f * knob.r });
        if (const auto f = closeFaders.find (unitName); f != closeFaders.end())
            for (const auto& fader : f->second)
            {
                // A straight fader is a line with no width or no height; growing it by its width
                // gives it an area. Ends at (50, 200) and (50, 100) with width 10 give a box 20 by
                // 120.
                const auto r = juce::Rectangle<float> (fader.lo, fader.hi).expanded (fader.w);
                if (r.getWidth() > 0.0f && r.getHeight() > 0.0f)
                    add (r);
            }
        if (const auto s = switches.find (unitName); s != switches.end() && s->second.getWidth() > 0.0f && s->second.getHeight() > 0.0f)
            add (s->second);
        if (const auto l = closeLeds.find (unitName); l != closeLeds.end())
            for (const auto& led : l->second)
                add ({ led.x - 8.0f, led.y - 8.0f, 16.0f, 16.0f });
        if (const auto bs = buttons.find (unitName); bs != buttons.end())
            for (const auto& [name, r] : bs->second)
                if (r.getWidth() > 0.0f && r.getHeight() > 0.0f)
                    add (r);
        if (const auto s = screens.find (unitName); s != screens.end() && s->second.getWidth() > 0.0f && s->second.getHeight() > 0.0f)
            add (s->second);
    }

    if (box.getWidth() <= 0.0f || box.getHeight() <= 0.0f)
        return false;
    // The margin of 12 is added in picture pixels, before the cover, so it scales with the
    // picture.
    return box.expanded (12.0f).transformedBy (cover).contains (p);
}

bool TovView::frameHit (const juce::String& unitName, juce::Point<float> p) const
{
    const auto q = closeQuad (unitName);
    if (q[0] == q[2])
        return false;
    // The corners are mapped one by one and tested as a closed path, since a slanted screen fills
    // only part of its bounding box.
    juce::Path path;
    path.startNewSubPath (q[0].transformedBy (cover));
    for (size_t i = 1; i < 4; ++i)
        path.lineTo (q[i].transformedBy (cover));
    path.closeSubPath();
    return path.contains (p, 1.0f);
}

bool TovView::hasClose (const juce::String& name) const
{
    return closeFiles.count (name) != 0;
}
