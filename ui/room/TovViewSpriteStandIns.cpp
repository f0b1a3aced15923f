/*
 * Marks each unit as tried and leaves its sprite maps empty, draws nothing for a sprite, and
 * paints a fader cap from the fader's two end points and its slider's value. Keys become sliders
 * through a separate lookup that goes from the controls map to fixed meter names to the sliders
 * map. The painter takes its slider as an argument, so the two share no state.
 */
#include "TovView.h"

// Stand-ins for the control sprites and the control lookup, until their own code lands: no
// sprite index is read, so every room fader is a painted cap.

void TovView::ensureCloseSprites (const juce::String& unitName)
{
    if (!spriteUnitsTried.insert (unitName).second)
        return;
    // Indexing inserts an empty entry under the unit's name, so a later find succeeds but holds no
    // sprites.
    knobSprites[unitName];
    faderSprites[unitName];
    faderBackgrounds[unitName];
}

void TovView::blitCloseSprite (juce::Graphics&, const CloseSprite&, float, float) {}

void TovView::drawCap (juce::Graphics& g, const Fader& f, const juce::Slider& s, float alpha) const
{
    const auto d = f.hi - f.lo;
    const auto len = d.getDistanceFromOrigin();
    // Coinciding ends give no direction, so this must come before the division by len.
    if (len < 0.001f || g.getClipBounds().isEmpty())
        return;
    const auto lo = s.getMinimum(), range = s.getMaximum() - lo;
    // A range of -60 to 0 at -15 gives 0.75; an empty range gives 0, the lo end.
    const auto t = range > 0.0 ? (float) ((s.getValue() - lo) / range) : 0.0f;
    const auto u = d / len;
    const juce::Point<float> n (u.y, -u.x);
    const auto c = (f.lo + d * t).transformedBy (cover);
    const auto w = f.w * coverScale;
    // With w = 20 the cap is 38 across the travel and 15.6 along it.
    const auto h = juce::jmax (3.0f, 0.78f * w);
    auto a01 = [] (float v)
    { return juce::jlimit (0.0f, 1.0f, v); };

    juce::Path outline;
    outline.startNewSubPath (c + n * (0.95f * w) - u * (0.5f * h));
    outline.lineTo (c - n * (0.95f * w) - u * (0.5f * h));
    outline.lineTo (c - n * (0.95f * w) + u * (0.5f * h));
    outline.lineTo (c + n * (0.95f * w) + u * (0.5f * h));
    outline.closeSubPath();

    g.setColour (juce::Colours::black.withAlpha (a01 (0.55f * alpha)));
    g.fillPath (outline, juce::AffineTransform::translation (0.3f * h * u.x + 1.0f, 0.3f * h * u.y + 1.6f));

    juce::ColourGradient body (juce::Colour (0xff4a4744), c + n * (0.95f * w), juce::Colour (0xff17161a), c - n * (0.95f * w), false);
    body.addColour (0.42, juce::Colour (0xff2b2926));
    g.setGradientFill (body);
    g.fillPath (outline);

    g.setColour (juce::Colours::black.withAlpha (a01 (0.75f * alpha)));
    g.drawLine ({ c + n * (0.817f * w), c - n * (0.817f * w) }, juce::jmax (1.0f, 0.16f * h));
    g.setColour (juce::Colour (0xffb9b2a6).withAlpha (a01 (0.85f * alpha)));
    g.drawLine ({ c + n * (0.874f * w) - u * (0.36f * h), c - n * (0.874f * w) - u * (0.36f * h) }, juce::jmax (1.0f, 0.13f * h));
    g.setColour (juce::Colours::black.withAlpha (a01 (0.65f * alpha)));
    g.strokePath (outline, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Slider* TovView::sliderFor (const juce::String& key) const
{
    const auto control = controls.find (key);
    // An entry with a null slider falls through to the lookups below.
    if (control != controls.end() && control->second.slider != nullptr)
        return control->second.slider;
    if (key == "meter_IN" || key == "meter_INPUT")
        return inputSlider;
    if (key == "meter_MASTER")
        return masterSlider;
    if (key == "meter_WIDTH")
        return widthSlider;
    const auto bound = sliders.find (key);
    return bound != sliders.end() ? bound->second : nullptr;
}
