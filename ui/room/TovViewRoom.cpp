/*
 * Draws the furniture, controls, lights and air of the room over its plate, from places given in
 * picture pixels that cover maps to the view. Strength comes mostly from shared state: lampFade
 * dims what the lamp lights, and zoom fades much of it as a close-up opens. Lamps and faders
 * prefer baked or rendered pictures and fall back to drawn shapes. The costly parts, the swelling
 * grille and the two glows, keep ready pictures that are rebuilt only when their keys change.
 * Graphics state changed for one item is saved and restored around it, since later drawing expects
 * view coordinates.
 */
#include "TovView.h"
#include "TovViewSupport.h"

#include "common/UnityId.h"
#include "practice/Metronome.h"
#include "practice/Tape.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace TOV_UNITY_ID
{
namespace
{

/** A slider's value as a fraction of its range, 0 for an empty range; not clamped. */
float fractionOf (const juce::Slider& s)
{
    // The upper end is raised to at least the lower one, so a reversed range counts as empty and
    // gives 0 instead of a negative fraction.
    const auto lo = s.getMinimum(), hi = juce::jmax (s.getMaximum(), lo);
    return hi - lo > 0.0 ? (float) ((s.getValue() - lo) / (hi - lo)) : 0.0f;
}

/** The integer view area a picture-pixel square lands on, with a 2-pixel margin. */
juce::Rectangle<int> viewSquare (juce::Rectangle<float> square, const juce::AffineTransform& cover)
{
    // The square goes through the full transform and its bounding box is taken, so the area still
    // holds it if cover does more than scale and shift.
    const auto b = juce::Parallelogram<float> (square).transformedBy (cover).getBoundingBox();
    const auto x0 = std::floor (b.getX()), y0 = std::floor (b.getY());
    // An edge pair of 10.3 and 20.6 gives a start of 8 and a width of 15: floor 10 less 2, then 21
    // - 10 + 4. The area ends at 23, two pixels past the rounded-up edge.
    return { (int) x0 - 2, (int) y0 - 2, (int) (std::ceil (b.getRight()) - x0) + 4, (int) (std::ceil (b.getBottom()) - y0) + 4 };
}

/** The 8-bit opacity a picture is blitted at for an opacity of a. */
int blitAlphaOf (float a)
{
    // Going through a colour yields one of 256 steps, which lets fadeGlow compare strengths
    // exactly instead of as floats.
    return juce::Colours::white.withAlpha (tovroom::clamp01 (a)).getAlpha();
}

/** Source rows of frame k of a strip with frames size high, or -1 when they lie past any picture. */
int frameTop (int k, int size)
{
    // Multiplied in 64 bits because both numbers come from a document: frame 70000 of size 40000
    // is 2.8 billion, past the int range, and returns -1 instead of overflowing.
    const auto top = (juce::int64) k * (juce::int64) size;
    return top > std::numeric_limits<int>::max() ? -1 : (int) top;
}
} // namespace
} // namespace TOV_UNITY_ID

// ---- Furniture

void TovView::drawRoomNote (juce::Graphics& g)
{
    // Looked up with find so that a colour readManifest did not store adds no empty entry; then
    // nothing is drawn, not even the writing.
    const auto spot = noteSpots.find (ZB::Postit::colourWord (note.kind));
    if (spot == noteSpots.end() || !spot->second.picture.isValid())
        return;
    const auto& patch = spot->second;

    {
        // The scope ends before the writing, which is given its own strength and must not inherit
        // this opacity.
        const juce::Graphics::ScopedSaveState saved (g);
        g.setOpacity (tovroom::clamp01 ((0.55f + 0.45f * lampFade) * (1.0f - zoom)));
        // The box lies in picture pixels, so the shift comes first and cover second; the other way
        // round the shift would not be scaled with the room.
        g.drawImageTransformed (patch.picture, juce::AffineTransform::translation ((float) patch.box.getX(), (float) patch.box.getY()).followedBy (cover));
    }

    // No transform is set on g here, so the corners are carried to view pixels by hand.
    Quad quad;
    for (size_t i = 0; i < 4; ++i)
        quad[i] = patch.quad[i].transformedBy (cover);
    refreshNoteFlats();
    // The writing stays readable in the dark: never below half strength.
    ZB::Postit::drawOnQuad (g, noteWide, quad, noteRoomCache, noteRoomCacheKey, note.stamp() + "|w", tovroom::clamp01 ((0.5f + 0.5f * lampFade) * (1.0f - zoom)));
}

void TovView::drawClockFace (juce::Graphics& g)
{
    // Written as a negated test so that a size that is not a number is turned away along with
    // empty and reversed boxes.
    if (!(clockScreen.getWidth() > 0.0f && clockScreen.getHeight() > 0.0f))
        return;
    const juce::Graphics::ScopedSaveState saved (g);
    // From here on coordinates are picture pixels, the space clockScreen is stored in.
    g.addTransform (cover);
    drawClockTime (g, clockScreen);
}

// The box is in whatever coordinates g has at the time, so the caller sets the transform.
void TovView::drawClockTime (juce::Graphics& g, juce::Rectangle<float> s) const
{
    // A countdown that has run out blinks.
    if (clockMode == 2 && countdownMs > 0 && countdownLeftMs <= 0 && !clockBlink)
        return;
    // A 100 by 50 screen at the origin gives text at (4, 8), 92 wide and 34 high, which leaves
    // equal margins on opposite sides. Sizes are held at 0 or more for reversed boxes.
    const juce::Rectangle<float> text (s.getX() + 0.04f * s.getWidth(), s.getY() + 0.16f * s.getHeight(), juce::jmax (0.0f, 0.92f * s.getWidth()), juce::jmax (0.0f, 0.68f * s.getHeight()));
    drawTime (g, text, clockText(), juce::Colour (0xffff3a20), clockBlink);
}

void TovView::drawMeterLedRows (juce::Graphics& g, const juce::String& unitName, const std::vector<juce::Point<float>>& points,
                                float radius, float opacity)
{
    // The first half of the points is the input row, the second the output row; levels light
    // them on a square-root scale, green, then amber, then red.
    const auto n = (int) points.size();
    // With an odd count the extra lamp falls to the output row: five points make rows of two and
    // three.
    const auto half = n / 2;
    // The square root lifts quiet signals: a level of 0.25 fills half the row. Levels above 1
    // count as 1 and negative ones as 0.
    const auto scaled = [] (float level)
    { return level < 0.0f ? 0.0f : std::sqrt (juce::jmin (1.0f, level)); };
    const auto sIn = scaled (inLevel), sOut = scaled (outLevel);

    for (int i = 0; i < n; ++i)
    {
        const bool input = i < half;
        const auto j = input ? i : i - half;
        // The place along the row picks the colour. With 16 points each row has 8, so lamp 4 is at
        // 0.57 (green), 5 at 0.71 (amber) and 6 at 0.86 (red). Below four points half - 1 would be
        // 0, so the division is skipped.
        const auto p = n >= 4 ? (float) j / (float) (half - 1) : 0.0f;
        if (!tovroom::meterLampLit (j, n >= 4 ? half : 1, input ? sIn : sOut))
            continue;
        // Baked lamps are numbered within their row, so point 9 of 16 is "meter_OUT1".
        const auto name = juce::String ("meter_") + (input ? "IN" : "OUT") + juce::String (j);
        if (!drawBakedLamp (g, unitName, name, opacity))
        {
            const auto colour = p < 0.66f ? 0xff29d94d : (p < 0.84f ? 0xffff9e1a : 0xffff2f10);
            lamp (g, points[(size_t) i], radius, juce::Colour (colour), opacity);
        }
    }
}

void TovView::drawMeterLeds (juce::Graphics& g)
{
    using namespace TOV_UNITY_ID;
    // The knob pointers go with the LEDs: both are skipped together.
    if (meterLeds.empty() || zoom > 0.5f || lampFade < 0.02f)
        return;

    drawMeterLedRows (g, "room", meterLeds, meterLedRadius * 1.9f, lampFade * 0.95f * (1.0f - zoom));

    // Only rooms without rendered strips get drawn pointers.
    if (renderedKnobStrips || meterKnobs.empty())
        return;

    const bool three = meterKnobs.size() >= 3;
    g.setColour (juce::Colour (0xfff2e8d6).withAlpha (tovroom::clamp01 (0.92f * (1.0f - zoom))));
    for (size_t i = 0; i < meterKnobs.size(); ++i)
    {
        // The index carries the meaning, and readManifest has sorted the knobs from left to right:
        // input, master, width. With fewer than three the input knob is the one left out.
        const auto* slider = three ? (i == 0 ? inputSlider : (i == 1 ? masterSlider : widthSlider))
                                   : (i == 0 ? masterSlider : widthSlider);
        if (slider == nullptr)
            continue;
        const auto v = fractionOf (*slider);
        // Only the centre goes through cover; the pointer's offset is already in view pixels
        // through coverScale.
        const auto c = meterKnobs[i].transformedBy (cover);
        const auto r = 9.0f * coverScale;
        // The sweep runs from -140 to 140 degrees, and the quarter turn makes 0 point up, since y
        // grows downwards. A fraction of 0.5 points straight up, and 0 points to the lower left.
        const auto theta = juce::degreesToRadians (280.0f * v - 140.0f) - juce::MathConstants<float>::halfPi;
        const juce::Point<float> d (r * std::cos (theta), r * std::sin (theta));
        g.drawLine ({ c + d * 0.25f, c + d * 0.85f }, juce::jmax (1.4f, 1.44f * coverScale));
    }
}

void TovView::drawRoomMetronome (juce::Graphics& g)
{
    // A lamp place with no positive coordinate counts as unset and skips the screen as well as the
    // lamp.
    if (metronome == nullptr || zoom > 0.999f || lampFade < 0.02f || !(metroLed.x > 0.0f || metroLed.y > 0.0f))
        return;

    const auto a = 0.55f * lampFade;
    // The screen needs a lampFade of about 0.037, so just above the 0.02 cut-off only the flash
    // lamp can show.
    if (a >= 0.02f && screenIntersectsClip (g, metroQuad))
    {
        // Fetched in its own statement because C++ leaves the order of a call's arguments open,
        // and the key must be current when it is passed on.
        const auto& face = metroImage(); // brings metroScreenKey up to date
        drawScreenOn (g, metroQuad, a, face, metroScreenKey, metroRoomWarp, metroRoomWarpKey, metroReduced, metroReducedKey);
    }

    // Relaxed order is enough because the flash is a lone brightness and no other data is read on
    // the strength of it.
    const auto b = lampFade * metronome->flash.load (std::memory_order_relaxed) * (1.0f - zoom);
    if (b > 0.004f && !drawBakedLamp (g, "room", "metronome", b))
        lamp (g, metroLed, 3.4f, juce::Colour (0xffff2f10), b);
}

void TovView::drawRoomTape (juce::Graphics& g)
{
    if (tape == nullptr || zoom > 0.999f || lampFade < 0.02f)
        return;

    // Zoom plays no part in this strength, so the screen keeps its brightness until the cut-off
    // above, while the loop lamp fades with zoom.
    const auto a = 0.55f * lampFade;
    if (a >= 0.02f && screenIntersectsClip (g, tapeQuad))
    {
        const auto& face = tapeImage(); // brings tapeScreenStamp up to date
        drawScreenOn (g, tapeQuad, a, face, tapeScreenStamp, tapeRoomWarp, tapeRoomWarpKey, tapeReduced, tapeReducedKey);
    }

    // The loop lamp has only its baked picture.
    if (tape->loop.load (std::memory_order_relaxed))
        drawBakedLamp (g, "room", "tape", (1.0f - zoom) * lampFade);
}

// ---- Controls and lights

void TovView::drawRoomFaders (juce::Graphics& g)
{
    using namespace TOV_UNITY_ID;
    const auto a = (1.0f - zoom) * lampFade;
    if (zoom > 0.5f || roomFaders.empty() || a < 0.002f)
        return;

    if (renderedKnobStrips)
    {
        ensureCloseSprites ("room");
        auto& backgrounds = faderBackgrounds["room"];
        // The background goes down before the caps, which would otherwise be covered by it. It has
        // no slider, so its value is a fixed 0.
        const auto found = backgrounds.find ("__background");
        if (found != backgrounds.end())
            blitCloseSprite (g, found->second, 0.0f, a);
    }

    // The subscript makes an empty entry if the room has none; every lookup below then misses and
    // the caps are drawn by hand.
    auto& sprites = faderSprites["room"];
    for (const auto& [pedal, list] : roomFaders)
    {
        for (const auto& fader : list)
        {
            const auto* slider = sliderFor (fader.name);
            if (slider == nullptr)
                continue;
            const auto sprite = sprites.find (fader.name);
            // The choice is made per fader, so one missing sprite does not affect its neighbours.
            if (renderedKnobStrips && sprite != sprites.end())
                blitCloseSprite (g, sprite->second, fractionOf (*slider), a);
            else
                drawCap (g, fader, *slider, a);
        }
    }
}

void TovView::drawKnobStrips (juce::Graphics& g)
{
    using namespace TOV_UNITY_ID;
    if (lampFade < 0.004f)
        return;

    for (const auto& [name, knob] : controls)
    {
        // A count of at least 1 also keeps the frame range below from being reversed.
        if (!knob.strip.isValid() || knob.count <= 0 || knob.tile <= 0)
            continue;
        const juce::Rectangle<float> square ((float) knob.origin.x, (float) knob.origin.y, (float) knob.tile, (float) knob.tile);
        // A partial repaint draws only the knobs it touches.
        if (!g.clipRegionIntersects (viewSquare (square, cover)))
            continue;

        // A knob without a slider rests at the middle of its strip.
        auto v = knob.slider != nullptr ? fractionOf (*knob.slider) : 0.5f;
        // A two-way switch drawn on a longer strip shows its two positions near the middle.
        if (name == "gate_MODE" && knob.count != 2)
            v = v < 0.5f ? 0.4142857f : 0.5428572f;
        // Clamped because fractionOf is not. With 64 frames a fraction of 0.5 gives 31.5, rounded
        // to frame 32; on a 71-frame strip the two gate_MODE positions land on frames 29 and 38.
        const auto k = juce::jlimit (0, knob.count - 1, (int) std::round ((float) (knob.count - 1) * v));
        const auto top = frameTop (k, knob.tile);
        if (top < 0)
            continue;

        // Saved for each knob, or cover would be applied again on every pass and the clip test
        // above would no longer be in view coordinates.
        const juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (cover);
        g.setOpacity (tovroom::clamp01 (lampFade));
        g.drawImage (knob.strip, knob.origin.x, knob.origin.y, knob.tile, knob.tile, 0, top, knob.tile, knob.tile);
    }
}

void TovView::drawPedalLeds (juce::Graphics& g)
{
    // ledFits[i] belongs to pedalLeds[i]. Resizing happens before the loop so that no element
    // moves while a reference to it is in use.
    if (ledFits.size() != pedalLeds.size())
        ledFits.resize (pedalLeds.size());
    for (size_t i = 0; i < pedalLeds.size(); ++i)
    {
        const auto& led = pedalLeds[i];
        const auto a = pedalLedAmount (led);
        if (!(a > 0.002f))
            continue;

        // The square is four radii wide, centred on the lamp, to hold the bloom of two radii: a
        // lamp at x 100 with radius 5 spans 90 to 110.
        juce::Rectangle<int> area = viewArea ({ led.px.x - 2.0f * led.radius, led.px.y - 2.0f * led.radius, 4.0f * led.radius, 4.0f * led.radius }, 2);
        const FittedSprite* fit = nullptr;
        if (led.sprite.isValid() && led.tile > 0)
        {
            // Fitted before drawing because the fitted picture's bounds may reach past the bloom
            // and have to widen the area.
            fit = &fitSprite (ledFits[i], led.sprite, led.origin, led.tile);
            area = area.getUnion (fit->picture.getBounds() + fit->at);
        }
        drawIsolated (g, area, [&] (juce::Graphics& lg)
                      {
            if (fit != nullptr)
                blitFitted (lg, ledFits[i], a);
            bloom (lg, led.px, 2.0f * led.radius, juce::Colour (0xffff2a10), 0.2f * a); });
    }
}

void TovView::drawJewel (juce::Graphics& g)
{
    const auto a = jewelAmount();
    if (!(a > 0.001f))
        return;

    // The 52-pixel square matches the bloom's radius of 26; change the two together.
    auto area = viewArea ({ jewelPx.x - 26.0f, jewelPx.y - 26.0f, 52.0f, 52.0f }, 2);
    const FittedSprite* fit = nullptr;
    if (jewelSprite.isValid() && jewelTile > 0)
    {
        fit = &fitSprite (jewelFit, jewelSprite, jewelOrigin, jewelTile);
        area = area.getUnion (fit->picture.getBounds() + fit->at);
    }
    drawIsolated (g, area, [&] (juce::Graphics& jg)
                  {
        if (fit != nullptr)
            blitFitted (jg, jewelFit, a);
        bloom (jg, jewelPx, 26.0f, juce::Colour (0xffff7a2c), 0.9f * a); });
}

// ---- Atmosphere

void TovView::drawGrille (juce::Graphics& g)
{
    if (renderedKnobStrips || !(grille.getWidth() > 0.0f && grille.getHeight() > 0.0f) || !roomPlate.isValid() || lampFade < 0.02f)
        return;
    const auto swell = 0.01f * tovroom::clamp01 (coneLevel);
    // The cut-off means a cone level below 0.05 leaves the plate as it is.
    if (swell < 0.0005f)
        return;

    const auto x = grille.getX(), y = grille.getY(), w = grille.getWidth(), h = grille.getHeight();
    // The cloth swells with the cone; the cabinet's frame in front of it stays put.
    const auto dw = juce::jmax (0, (int) (w * (1.0f + 0.7f * swell)));
    const auto dh = juce::jmax (0, (int) (h * (1.0f + 2.0f * swell)));
    // The shift is half the growth, so the cloth stays centred. For a grille at (100, 50), 200 by
    // 310, a swell of 0.01 gives a 201 by 316 cloth at (99, 46).
    const juce::Rectangle<int> cloth ((int) (x - 0.35f * swell * w), (int) (y - swell * h), dw, dh);

    // The swell moves in whole picture pixels, so the grille has only a few distinct pictures.
    if (grilleStepsCover != cover || grilleStepsPlate != roomPlate || grilleStepsFront != grilleFront)
    {
        // Images compare by shared pixel data and not by content, so a reloaded plate or front
        // empties the steps, as does a new cover.
        grilleSteps.clear();
        grilleStepsCover = cover;
        grilleStepsPlate = roomPlate;
        grilleStepsFront = grilleFront;
    }
    auto step = std::find_if (grilleSteps.begin(), grilleSteps.end(), [&cloth] (const GrilleStep& s)
                              { return s.cloth == cloth; });
    if (step != grilleSteps.end())
    {
        // Moves the found step to the front and keeps the others in order, so the last one is the
        // least recently used and the front is the one to draw in both branches.
        std::rotate (grilleSteps.begin(), step, step + 1);
    }
    else
    {
        auto area = juce::Parallelogram<float> (cloth.toFloat()).transformedBy (cover).getBoundingBox();
        if (grilleFront.isValid())
            area = area.getUnion (juce::Parallelogram<float> (grilleFront.getBounds().toFloat() + grilleOrigin.toFloat()).transformedBy (cover).getBoundingBox());
        // Limited to the view so that a step never holds pixels that cannot show; a grille wholly
        // outside makes no step.
        const auto at = area.getSmallestIntegerContainer().expanded (1).getIntersection (getLocalBounds());
        if (at.isEmpty())
            return;

        GrilleStep made{ cloth, at.getPosition(), juce::Image (juce::Image::ARGB, at.getWidth(), at.getHeight(), true, juce::SoftwareImageType()) };
        {
            // Shifted by whole view pixels only, so every pixel samples the plate as a direct draw would.
            juce::Graphics sg (made.picture);
            sg.addTransform (cover.translated ((float) -at.getX(), (float) -at.getY()));
            // The still grille is stretched to the cloth's size; the front follows at its own size
            // and place, which is why it does not move.
            sg.drawImage (roomPlate, cloth.getX(), cloth.getY(), dw, dh, (int) x, (int) y, (int) w, (int) h);
            if (grilleFront.isValid())
                sg.drawImageAt (grilleFront, grilleOrigin.x, grilleOrigin.y);
        }
        grilleSteps.push_front (std::move (made));
        // Each step can be as large as the view, so only the eight most recently used are kept.
        if (grilleSteps.size() > 8)
            grilleSteps.pop_back();
    }
    g.drawImageAt (grilleSteps.front().picture, grilleSteps.front().at.x, grilleSteps.front().at.y);
}

void TovView::drawGlow (juce::Graphics& g, GlowPicture& glow, juce::Colour colour, juce::Point<float> from, juce::Point<float> to,
                        juce::Rectangle<float> oval, juce::Point<int> at, float alpha)
{
    if (!fadeGlow (glow, colour, from, to, oval, alpha))
        return;
    // Slab by slab rather than through a clip of many rectangles, which the renderer turns
    // into an edge table as large as the view.
    for (int i = 0; i < glow.numSlabs; ++i)
        tovroom::blitWithin (g, glow.faded, glow.slabs[(size_t) i] + at, glow.slabs[(size_t) i].getPosition());
}

// Keeps two pictures: one at full strength, keyed by colour and shape, and a faded copy keyed by
// 8-bit opacity. A change of brightness remakes only the copy. False means nothing to draw, and
// the slabs must then not be used.
bool TovView::fadeGlow (GlowPicture& glow, juce::Colour colour, juce::Point<float> from, juce::Point<float> to,
                        juce::Rectangle<float> oval, float alpha)
{
    using namespace TOV_UNITY_ID;
    if (!(alpha > 0.0f) || oval.isEmpty())
        return false;
    // The shape is compared exactly, so a glow that merely moves should do so through drawGlow's
    // at, which is not part of the key.
    if (!(glow.picture.isValid() && glow.colour == colour && glow.from == from && glow.to == to && glow.oval == oval))
    {
        // The picture starts at (0, 0), not at the oval's corner, so it reaches to the oval's far
        // edges: a right edge of 99.5 gives a width of 101.
        const auto w = (int) std::ceil (oval.getRight()) + 1, h = (int) std::ceil (oval.getBottom()) + 1;
        // A glow more than twice the view's size is art out of scale, not a glow to see.
        const auto limit = juce::jmin (16384, 2 * juce::jmax (getWidth(), getHeight()) + 64);
        // A 1200 by 800 view allows up to 2464 pixels. Leaving here touches no stored field, so
        // the earlier picture still matches its key.
        if (!(oval.getRight() < (float) limit && oval.getBottom() < (float) limit) || w > limit || h > limit)
            return false;
        // Full strength: the frame's opacity scales it as the gradient's alpha would.
        glow.picture = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        glow.colour = colour;
        glow.from = from;
        glow.to = to;
        glow.oval = oval;
        // No real opacity is -1, so the faded copy is sure to be remade from the new picture.
        glow.fadedAlpha = -1;
        {
            juce::Graphics gg (glow.picture);
            gg.setGradientFill (juce::ColourGradient (colour, from, juce::Colours::transparentBlack, to, true));
            gg.fillEllipse (oval);
        }
    }

    const auto a = blitAlphaOf (alpha);
    if (a != glow.fadedAlpha)
    {
        glow.faded = fadedCopy (glow.picture, a);
        glow.fadedAlpha = a;
        // A faint glow leaves most of its picture empty: only bands with something in them
        // are blitted.
        std::vector<juce::Rectangle<int>> spans;
        const juce::Image::BitmapData pixels (glow.faded, juce::Image::BitmapData::readOnly);
        const auto w = glow.faded.getWidth(), h = glow.faded.getHeight();
        constexpr int band = 8;
        for (int y0 = 0; y0 < h; y0 += band)
        {
            // These starting values mark an empty band: if no pixel is found, right stays below
            // left and no span is added.
            int left = w, right = -1;
            for (int y = y0; y < juce::jmin (h, y0 + band); ++y)
                for (int x = 0; x < w; ++x)
                    if (pixels.getPixelPointer (x, y)[juce::PixelARGB::indexA] != 0)
                    {
                        left = juce::jmin (left, x);
                        right = juce::jmax (right, x);
                    }
            // The last band may be shorter: a height of 20 gives bands of 8, 8 and 4 rows.
            if (right >= left)
                spans.push_back ({ left, y0, right - left + 1, juce::jmin (h, y0 + band) - y0 });
        }
        // Each blit costs about as much as blending a few thousand pixels more.
        glow.numSlabs = tovroom::slabCover (spans, glow.slabs, 4000);
    }
    // Also true when every pixel faded to nothing; drawGlow then has no slabs to blit.
    return true;
}

void TovView::drawCabinetGlow (juce::Graphics& g)
{
    const auto place = cabinetGlowPlace();
    if (!place.shown)
        return;
    const juce::Graphics::ScopedSaveState saved (g);
    // The result is false when the clip becomes empty, so a repaint elsewhere does not build or
    // fade the glow.
    if (g.reduceClipRegion (place.area()))
        drawGlow (g, cabinetGlow, place.colour, place.from, place.to, place.oval, place.at, place.alpha);
}

// Gives the lit stretch of the cable in picture pixels. The path is empty when there is nothing to
// show, and with fewer than two points head and tail are left untouched.
juce::Path TovView::cablePulse (const Cable& cable, int& head, int& tail) const
{
    juce::Path pulse;
    const auto n = (int) cable.points.size();
    if (n < 2)
        return pulse;
    head = juce::jlimit (0, n - 1, (int) ((float) (n - 1) * cablePhase));
    // The pulse trails by a fourteenth of the points: 57 points at phase 0.5 give head 28 and tail
    // 24. Below 14 points the division yields 0, so such a cable shows no pulse.
    tail = juce::jmax (0, head - n / 14);
    if (head <= tail)
        return pulse;
    pulse.startNewSubPath (cable.points[(size_t) tail]);
    for (auto i = tail + 1; i <= head; ++i)
        pulse.lineTo (cable.points[(size_t) i]);
    return pulse;
}

void TovView::drawCablePulses (juce::Graphics& g)
{
    const auto c = tovroom::clamp01 (cableLevel);
    if (c < 0.02f || cables.empty())
        return;

    for (const auto& cable : cables)
    {
        int head = 0, tail = 0;
        const auto pulse = cablePulse (cable, head, tail);
        if (pulse.isEmpty())
            continue;
        // The stroke reaches 1.5 picture pixels to either side of the path, so widening the bounds
        // by 2 keeps its edges inside the area.
        drawIsolated (g, viewArea (pulse.getBounds().expanded (2.0f), 2), [&] (juce::Graphics& pg)
                      {
            pg.addTransform (cover);
            pg.setColour (juce::Colour (0xff8fa6c4).withAlpha (0.3f * c));
            pg.strokePath (pulse, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)); });
    }
}

void TovView::drawMotes (juce::Graphics& g)
{
    if (warm < 0.35f || lampFade < 0.04f)
        return;

    const juce::Colour dust (0xffffe6c4);
    for (const auto& m : motes)
    {
        juce::Rectangle<float> oval;
        float alpha = 0.0f;
        // Fills in both the oval and the alpha from the mote and the shared clock, so the motes
        // themselves are not changed by drawing.
        moteShape (m, moteClock, oval, alpha);
        drawIsolated (g, viewArea (oval, 2), [&] (juce::Graphics& mg)
                      {
            mg.addTransform (cover);
            mg.setColour (dust.withAlpha (alpha));
            mg.fillEllipse (oval); });
    }
}

void TovView::drawWanderingGlow (juce::Graphics& g)
{
    const auto place = wanderingGlowPlace();
    if (!place.shown)
        return;
    const juce::Graphics::ScopedSaveState saved (g);
    // As with the cabinet's glow, the clip is cut to the place first, and the picture is left
    // alone when nothing of it needs repainting.
    if (g.reduceClipRegion (place.area()))
        drawGlow (g, wanderingGlow, place.colour, place.from, place.to, place.oval, place.at, place.alpha);
}
