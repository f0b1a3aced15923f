// The settled room's repaints: a still layer composed once while nothing in it changes, the
// moving parts drawn over it each within its own area, and the areas the tick repaints.
//
// Every moving part is drawn only with fills and whole-pixel blits (scaled sprites are drawn
// once into pictures at their view size), which give the same pixels under any clip: a
// repaint of a few areas shows what a repaint of the whole view would.

#include "TovView.h"
#include "TovViewSupport.h"

#include "common/UnityId.h"

#include "practice/Metronome.h"
#include "practice/Tape.h"
#include "ui/foundation/WindowCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace TOV_UNITY_ID
{
namespace
{
/** A 64-bit running hash of the values a layer is drawn from. */
struct LiveKey
{
    juce::uint64 h = 0x9e3779b97f4a7c15ull;

    void add (juce::uint64 v)
    {
        h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
    }
    void add (int v) { add ((juce::uint64) (juce::uint32) v); }
    void add (bool v) { add ((juce::uint64) (v ? 1 : 2)); }
    void add (float v)
    {
        juce::uint32 bits = 0;
        std::memcpy (&bits, &v, sizeof bits);
        add ((juce::uint64) bits);
    }
    void add (const juce::String& s) { add ((juce::uint64) s.hash()); }
    void add (juce::Rectangle<int> r)
    {
        add (r.getX());
        add (r.getY());
        add (r.getWidth());
        add (r.getHeight());
    }
    void add (const juce::Image& image) { add ((juce::uint64) (juce::pointer_sized_uint) image.getPixelData()); }
};

/** A lamp drawn as a sprite at opacity a under its bloom at bloomShare of a: the 8-bit
    opacities they are drawn at. */
void addLampKey (LiveKey& k, float a, float bloomShare)
{
    const auto b = tovroom::clamp01 (bloomShare * a);
    k.add ((int) tovroom::alphaByte (a));
    k.add ((int) tovroom::alphaByte (b));
    k.add ((int) tovroom::alphaByte (tovroom::clamp01 (0.45f * b)));
}

/** About the pixels one more rectangle of a repaint region costs to paint: its own copy to
    the window and its share of the clip under every blit and fill of the paint. */
constexpr juce::int64 rectangleCost = 4000;

juce::int64 sizeOf (juce::Rectangle<int> r) { return (juce::int64) r.getWidth() * r.getHeight(); }

/** A slider's value as a fraction of its range, 0 for an empty range. */
float liveFractionOf (const juce::Slider& s)
{
    const auto lo = s.getMinimum(), hi = juce::jmax (s.getMaximum(), lo);
    return hi - lo > 0.0 ? (float) ((s.getValue() - lo) / (hi - lo)) : 0.0f;
}
} // namespace
} // namespace TOV_UNITY_ID

// ---- Shapes shared by the drawing and the repaint areas

juce::Rectangle<int> TovView::viewArea (juce::Rectangle<float> pictureArea, int margin) const
{
    const auto b = juce::Parallelogram<float> (pictureArea).transformedBy (cover).getBoundingBox();
    if (!(std::isfinite (b.getX()) && std::isfinite (b.getY()) && std::isfinite (b.getRight()) && std::isfinite (b.getBottom())))
        return {};
    const auto lim = 1.0e7f;
    const auto x0 = std::floor (juce::jlimit (-lim, lim, b.getX())), y0 = std::floor (juce::jlimit (-lim, lim, b.getY()));
    const auto x1 = std::ceil (juce::jlimit (-lim, lim, b.getRight())), y1 = std::ceil (juce::jlimit (-lim, lim, b.getBottom()));
    return juce::Rectangle<int> ((int) x0, (int) y0, (int) (x1 - x0), (int) (y1 - y0)).expanded (margin);
}

juce::Rectangle<int> TovView::GlowPlace::area() const
{
    return { at.x, at.y, (int) std::ceil (oval.getRight()) + 1, (int) std::ceil (oval.getBottom()) + 1 };
}

TovView::GlowPlace TovView::cabinetGlowPlace() const
{
    GlowPlace place;
    if (!(grille.getWidth() > 0.0f && grille.getHeight() > 0.0f) || lampFade < 0.02f)
        return place;
    // A silent cabinet still glows at about a third.
    const auto q = 0.35f + 0.65f * coneLevel;
    const auto strength = q < 0.0f ? 0.0f : 0.055f * juce::jmin (1.0f, q);
    const auto c = grille.getCentre().transformedBy (cover);
    const auto r = 0.62f * grille.getWidth() * coverScale;
    // It stays where the cover puts it, so its picture keeps the oval's place within a pixel.
    const juce::Rectangle<float> oval (c.x - r, c.y - 1.15f * r, 2.0f * r, 2.3f * r);
    place.at = { (int) std::floor (oval.getX()) - 1, (int) std::floor (oval.getY()) - 1 };
    const auto shift = place.at.toFloat();
    place.from = { c.x - shift.x, c.y + 0.25f * r - shift.y };
    place.to = { c.x - shift.x, c.y - r - shift.y };
    place.oval = oval - shift;
    place.alpha = lampFade * strength;
    place.colour = juce::Colour (0xffff9a4a);
    place.shown = place.alpha > 0.0f && !place.oval.isEmpty();
    return place;
}

TovView::GlowPlace TovView::wanderingGlowPlace() const
{
    GlowPlace place;
    if (!roomPlate.isValid() || lampFade < 0.02f)
        return place;
    const auto t = glowClock;
    const auto hx = 0.5f + 0.42f * std::sin (0.11f * t);
    const auto hy = 0.26f + 0.05f * std::sin (0.07f * t + 1.3f);
    const auto p = juce::Point<float> (hx * (float) roomPlate.getWidth(), hy * (float) roomPlate.getHeight()).transformedBy (cover);
    const auto r = 430.0f * coverScale;
    place.alpha = tovroom::clamp01 ((0.03f + 0.012f * std::sin (0.19f * t)) * lampFade);
    // It drifts, so it moves in whole pixels (a shift under half a pixel of a glow hundreds of
    // pixels wide) and one picture serves every frame.
    const auto half = std::ceil (r) + 1.0f;
    place.from = { half, half };
    place.to = { half + r, half };
    place.oval = { half - r, half - r, 2.0f * r, 2.0f * r };
    place.at = { juce::roundToInt (p.x - half), juce::roundToInt (p.y - half) };
    place.colour = juce::Colour (0xffffd8a0);
    place.shown = place.alpha > 0.0f && !place.oval.isEmpty();
    return place;
}

void TovView::moteShape (const Mote& m, float t, juce::Rectangle<float>& oval, float& alpha) const
{
    const auto x = std::fmod (m.x + (22.0f * m.size + 14.0f) * std::sin (0.11f * t + m.phase) + 1900.0f, 1900.0f);
    // Brightest in the middle of the beam.
    const auto edge = juce::jlimit (0.12f, 1.0f, 1.0f - std::abs (x - 950.0f) / 780.0f);
    const auto twinkle = 0.62f + 0.38f * std::sin (2.3f * m.phase + 0.9f * t);
    alpha = tovroom::clamp01 ((0.05f + 0.16f * m.size) * edge * twinkle * lampFade);
    const auto y = std::fmod (std::fmod (2.4f * m.speed * t, 660.0f) + m.y, 660.0f);
    const auto r = 2.0f * m.size + 0.8f;
    oval = { x - r, y - r, 2.0f * r, 2.0f * r };
}

float TovView::jewelAmount() const
{
    if (!hasJewel)
        return 0.0f;
    const auto a = tovroom::clamp01 (jewelLevel) * tovroom::clamp01 ((warm - 0.7f) / 0.3f) * lampFade;
    return a > 0.001f ? a : 0.0f;
}

float TovView::pedalLedAmount (const Led& led) const
{
    const auto warmth = tovroom::clamp01 ((warm - 0.55f) / 0.45f);
    float level = 0.0f;
    const auto index = pedalIndexOf (led.pedal);
    // Only the first eight pedals have a level.
    if (index >= 0 && index < (int) pedalLevels.size())
    {
        const auto* button = pedals[(size_t) index].button;
        level = button != nullptr && !button->getToggleState() ? 0.0f : pedalLevels[(size_t) index];
    }
    if (led.key == "gate_reduction")
        level = gateReduction.load (std::memory_order_relaxed);

    auto a = warmth * lampFade * level * (1.0f - zoom);
    if (led.pedal == "delay")
        a *= delayBlink;
    return a > 0.002f ? a : 0.0f;
}

juce::Rectangle<int> TovView::clockArea() const
{
    if (!(clockScreen.getWidth() > 0.0f && clockScreen.getHeight() > 0.0f) || zoom > 0.5f)
        return {};
    return viewArea (clockScreen, 2);
}

const TovView::FittedSprite& TovView::fitSprite (FittedSprite& slot, const juce::Image& sprite, juce::Point<int> origin, int tile)
{
    if (slot.source == sprite && slot.origin == origin && slot.tile == tile && slot.cover == cover)
        return slot;
    slot.source = sprite;
    slot.origin = origin;
    slot.tile = tile;
    slot.cover = cover;
    slot.picture = {};
    slot.faded = {};
    slot.fadedAlpha = -1;

    const auto place = juce::AffineTransform::translation ((float) origin.x, (float) origin.y).followedBy (cover);
    const auto area = viewArea ({ (float) origin.x, (float) origin.y, (float) tile, (float) tile }, 1);
    // A tile larger than twice the view is art out of scale: nothing to draw.
    const auto limit = juce::jmin (16384, 2 * juce::jmax (getWidth(), getHeight()) + 64);
    if (area.isEmpty() || area.getWidth() > limit || area.getHeight() > limit)
        return slot;
    slot.at = area.getPosition();
    slot.picture = juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics sg (slot.picture);
    sg.drawImageTransformed (sprite.getClippedImage ({ 0, 0, tile, tile }), place.translated ((float) -area.getX(), (float) -area.getY()));
    return slot;
}

juce::Graphics* TovView::beginIsolated (juce::Graphics& g, juce::Rectangle<int>& area)
{
    area = area.getIntersection (getLocalBounds());
    if (area.isEmpty() || !g.clipRegionIntersects (area))
        return nullptr;
    if (!paintingSettled)
    {
        // A whole repaint: drawn straight, within its area.
        g.saveState();
        g.reduceClipRegion (area);
        return &g;
    }
    if (liveScratch.getWidth() < area.getWidth() || liveScratch.getHeight() < area.getHeight())
    {
        liveScratchGraphics.reset();
        liveScratch = juce::Image (juce::Image::ARGB, juce::jmax (liveScratch.getWidth(), area.getWidth()),
                                   juce::jmax (liveScratch.getHeight(), area.getHeight()), false, juce::SoftwareImageType());
    }
    if (liveScratchGraphics == nullptr)
        liveScratchGraphics = std::make_unique<juce::Graphics> (liveScratch);
    const juce::Rectangle<int> local (0, 0, area.getWidth(), area.getHeight());
    {
        const juce::Image::BitmapData pixels (liveScratch, 0, 0, local.getWidth(), local.getHeight(), juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < local.getHeight(); ++y)
            std::memset (pixels.getLinePointer (y), 0, (size_t) (local.getWidth() * pixels.pixelStride));
    }
    auto& sg = *liveScratchGraphics;
    sg.saveState();
    sg.reduceClipRegion (local);
    sg.setOrigin (-area.getPosition());
    return &sg;
}

void TovView::endIsolated (juce::Graphics& g, juce::Rectangle<int> area)
{
    if (!paintingSettled)
    {
        g.restoreState();
        return;
    }
    liveScratchGraphics->restoreState();
    tovroom::blitWithin (g, liveScratch, area, {});
}

void TovView::blitFitted (juce::Graphics& g, FittedSprite& slot, float a)
{
    if (!slot.picture.isValid())
        return;
    const auto alpha = (int) tovroom::alphaByte (a);
    if (alpha != slot.fadedAlpha)
    {
        slot.faded = fadedCopy (slot.picture, alpha);
        slot.fadedAlpha = alpha;
    }
    tovroom::blitWithin (g, slot.faded, slot.faded.getBounds() + slot.at, {});
}

juce::Image TovView::fadedCopy (const juce::Image& picture, int alpha)
{
    auto faded = picture.createCopy();
    if (alpha >= 255)
        return faded;
    const juce::Image::BitmapData pixels (faded, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < pixels.height; ++y)
    {
        auto* p = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
        for (int x = 0; x < pixels.width; ++x)
            p[x].multiplyAlpha (alpha);
    }
    return faded;
}

// ---- The still layer and the moving parts

bool TovView::stillRoomApplies() const
{
    // Without a dark photograph the lamp going off darkens the moving parts too.
    const bool lit = std::abs (lampFade - 1.0f) < 0.001f, dark = std::abs (lampFade) < 0.001f;
    // Only a view on a screen keeps what it painted; one painted off screen paints whole.
    return unit.isEmpty() && zoom < 0.001f && warm >= 1.0f && roomPlate.isValid() && (lit || (dark && offPlate.isValid()))
           && getWidth() > 0 && getHeight() > 0 && getPeer() != nullptr;
}

juce::uint64 TovView::stillRoomKeyNow() { return stillRoomKeyWith (screensKeyNow()); }

juce::uint64 TovView::screensKeyNow()
{
    using namespace TOV_UNITY_ID;
    LiveKey k;
    if (metronome != nullptr)
    {
        metroImage(); // brings metroScreenKey up to date
        k.add (metroScreenKey);
        k.add (metronome->flash.load (std::memory_order_relaxed));
    }
    if (tape != nullptr)
    {
        tapeImage(); // brings tapeScreenStamp up to date
        k.add (tapeScreenStamp);
        k.add (tape->loop.load (std::memory_order_relaxed));
    }
    return k.h;
}

juce::uint64 TovView::stillRoomKeyWith (juce::uint64 screensKey)
{
    using namespace TOV_UNITY_ID;
    LiveKey k;
    k.add (screensKey);
    k.add (getWidth());
    k.add (getHeight());
    for (const auto v : { cover.mat00, cover.mat01, cover.mat02, cover.mat10, cover.mat11, cover.mat12, coverScale, layoutStamp })
        k.add (v);
    // Within 0.001 of on or off the lamp draws every layer at the same 8-bit opacities.
    k.add (lampFade >= 0.5f);
    k.add (roomPlate);
    k.add (offPlate);
    k.add (note.stamp());
    k.add ((int) note.kind);
    for (const auto& slot : frames)
    {
        k.add (slot.roomImage);
        k.add (slot.roomArea);
    }

    // The meter's lit lamps and its knob pointers.
    {
        const auto n = (int) meterLeds.size(), half = n / 2;
        const auto scaled = [] (float level)
        { return level < 0.0f ? 0.0f : std::sqrt (juce::jmin (1.0f, level)); };
        const auto sIn = scaled (inLevel), sOut = scaled (outLevel);
        juce::uint64 lit = 0;
        for (int i = 0; i < n; ++i)
        {
            const bool input = i < half;
            const auto j = input ? i : i - half;
            if (tovroom::meterLampLit (j, n >= 4 ? half : 1, input ? sIn : sOut))
                lit |= (juce::uint64) 1 << (i % 64);
            if (i % 64 == 63)
            {
                k.add (lit);
                lit = 0;
            }
        }
        k.add (lit);
        for (const auto* slider : { inputSlider, masterSlider, widthSlider })
            k.add (slider != nullptr ? liveFractionOf (*slider) : -1.0f);
    }

    for (const auto& [pedal, list] : roomFaders)
        for (const auto& fader : list)
            if (const auto* slider = sliderFor (fader.name))
                k.add (liveFractionOf (*slider));
    for (const auto& [name, knob] : controls)
        k.add (knob.slider != nullptr ? liveFractionOf (*knob.slider) : -1.0f);

    // The grille swells in whole picture pixels with the cone.
    const auto swell = 0.01f * tovroom::clamp01 (coneLevel);
    if (swell >= 0.0005f)
    {
        const auto x = grille.getX(), y = grille.getY(), w = grille.getWidth(), h = grille.getHeight();
        k.add ((int) (x - 0.35f * swell * w));
        k.add ((int) (y - swell * h));
        k.add (juce::jmax (0, (int) (w * (1.0f + 0.7f * swell))));
        k.add (juce::jmax (0, (int) (h * (1.0f + 2.0f * swell))));
    }
    return k.h;
}

juce::uint64 TovView::clockKeyNow() const
{
    using namespace TOV_UNITY_ID;
    LiveKey k;
    k.add (clockText());
    k.add (clockBlink);
    k.add (clockMode == 2 && countdownMs > 0 && countdownLeftMs <= 0);
    return k.h;
}

juce::uint64 TovView::stripKeyNow() const
{
    using namespace TOV_UNITY_ID;
    LiveKey k;
    k.add (getWidth());
    k.add (getHeight());
    for (size_t i = 0; i < stripLit.size(); ++i)
    {
        k.add (stripLit[i]);
        k.add (stripFlash[i]);
    }
    k.add (powerOn);
    k.add (monoOn);
    k.add (helpOpen);
    k.add (unit.isNotEmpty());
    return k.h;
}

void TovView::blitKept (juce::Graphics& g, const IsolatedPicture& slot)
{
    tovroom::blitWithin (g, slot.picture, slot.area, {});
}

void TovView::drawClockCached (juce::Graphics& g)
{
    using namespace TOV_UNITY_ID;
    const auto area = clockArea();
    if (area.isEmpty() || !g.clipRegionIntersects (area))
        return;
    LiveKey k;
    k.add (clockKeyNow());
    for (const auto v : { cover.mat00, cover.mat01, cover.mat02, cover.mat10, cover.mat11, cover.mat12 })
        k.add (v);
    drawIsolatedKept (g, clockPicture, area, k.h, [this] (juce::Graphics& cg) { drawClockFace (cg); });
}

void TovView::collectLiveSpots (std::vector<LiveSpot>& spots)
{
    using namespace TOV_UNITY_ID;
    spots.clear();

    {
        LiveSpot clock;
        clock.area = clockArea();
        if (!clock.area.isEmpty())
            clock.key = clockKeyNow();
        spots.push_back (clock);
    }

    {
        LiveSpot jewel;
        if (const auto a = jewelAmount(); a > 0.0f)
        {
            jewel.area = viewArea ({ jewelPx.x - 26.0f, jewelPx.y - 26.0f, 52.0f, 52.0f }, 2);
            if (jewelSprite.isValid() && jewelTile > 0)
            {
                const auto& fit = fitSprite (jewelFit, jewelSprite, jewelOrigin, jewelTile);
                jewel.area = jewel.area.getUnion (fit.picture.getBounds() + fit.at);
            }
            LiveKey k;
            addLampKey (k, a, 0.9f);
            jewel.key = k.h;
        }
        spots.push_back (jewel);
    }

    if (ledFits.size() != pedalLeds.size())
        ledFits.resize (pedalLeds.size());
    for (size_t i = 0; i < pedalLeds.size(); ++i)
    {
        const auto& led = pedalLeds[i];
        LiveSpot spot;
        if (const auto a = pedalLedAmount (led); a > 0.0f)
        {
            spot.area = viewArea ({ led.px.x - 2.0f * led.radius, led.px.y - 2.0f * led.radius, 4.0f * led.radius, 4.0f * led.radius }, 2);
            if (led.sprite.isValid() && led.tile > 0)
            {
                const auto& fit = fitSprite (ledFits[i], led.sprite, led.origin, led.tile);
                spot.area = spot.area.getUnion (fit.picture.getBounds() + fit.at);
            }
            LiveKey k;
            addLampKey (k, a, 0.2f);
            spot.key = k.h;
        }
        spots.push_back (spot);
    }

    for (auto* glow : { &cabinetGlow, &wanderingGlow })
    {
        const auto place = glow == &cabinetGlow ? cabinetGlowPlace() : wanderingGlowPlace();
        LiveSpot spot;
        if (place.shown)
        {
            spot.area = place.area();
            LiveKey k;
            k.add ((int) tovroom::alphaByte (place.alpha));
            k.add (place.oval.getWidth());
            k.add (place.oval.getHeight());
            // Where it is: its visible part may keep its bounds at the view's edges.
            k.add (place.at.x);
            k.add (place.at.y);
            spot.key = k.h;
            // Only where its faded picture has a pixel at all does it change the view.
            if (fadeGlow (*glow, place.colour, place.from, place.to, place.oval, place.alpha))
            {
                static_assert (std::tuple_size<decltype (GlowPicture::slabs)>::value <= LiveSpot::maxSlabs);
                spot.inSlabs = true;
                spot.area = {};
                for (int s = 0; s < glow->numSlabs; ++s)
                    if (const auto r = (glow->slabs[(size_t) s] + place.at).getIntersection (getLocalBounds()); !r.isEmpty())
                    {
                        spot.slabs[(size_t) spot.numSlabs++] = r;
                        spot.area = spot.area.isEmpty() ? r : spot.area.getUnion (r);
                    }
            }
        }
        spots.push_back (spot);
    }

    {
        // The cables' pulses, together.
        LiveSpot spot;
        const auto c = tovroom::clamp01 (cableLevel);
        if (!(c < 0.02f || cables.empty()))
        {
            LiveKey k;
            k.add ((int) tovroom::alphaByte (0.3f * c));
            for (const auto& cable : cables)
            {
                int head = 0, tail = 0;
                const auto pulse = cablePulse (cable, head, tail);
                if (pulse.isEmpty())
                    continue;
                k.add (head);
                k.add (tail);
                // The pulse's bounds as its drawing takes them.
                spot.area = spot.area.getUnion (viewArea (pulse.getBounds().expanded (2.0f), 2));
            }
            spot.key = k.h;
        }
        spots.push_back (spot);
    }

    const bool motesShown = !(warm < 0.35f || lampFade < 0.04f);
    for (const auto& m : motes)
    {
        LiveSpot spot;
        if (motesShown)
        {
            juce::Rectangle<float> oval;
            float alpha = 0.0f;
            moteShape (m, moteClock, oval, alpha);
            spot.area = viewArea (oval, 2);
            LiveKey k;
            k.add (oval.getX());
            k.add (oval.getY());
            k.add (oval.getWidth());
            k.add ((int) tovroom::alphaByte (alpha));
            spot.key = k.h;
        }
        spots.push_back (spot);
    }
}

void TovView::drawStillLayers (juce::Graphics& g, bool withClock)
{
    drawPlates (g);
    if ((note.title.isNotEmpty() || note.body.isNotEmpty()) && zoom <= 0.98f)
        drawRoomNote (g);
    if (zoom <= 0.999f)
        drawRoomFrames (g);
    if (withClock && zoom <= 0.5f)
        drawClockFace (g);
    drawMeterLeds (g); // with the meter's knob pointers
    drawRoomMetronome (g);
    drawRoomTape (g);
    drawRoomFaders (g);
    drawGrille (g);
    drawKnobStrips (g);
}

void TovView::drawLiveLayers (juce::Graphics& g)
{
    drawPedalLeds (g);
    drawJewel (g);
    drawCabinetGlow (g);
    drawCablePulses (g);
    drawMotes (g);
    drawWanderingGlow (g);
}

void TovView::paintSettledRoom (juce::Graphics& g)
{
    // The screens' faces are the costly part of the key, and they change mostly with time: the
    // tick's, just taken, stand for them. A face changed since shows with the next settled
    // tick's repaint, one or two ticks later, as a change just after the paint would.
    const bool screensFresh = tickScreensKnown && juce::Time::getMillisecondCounter() - tickScreensMs <= screensKeyLifeMs;
    auto key = stillRoomKeyWith (screensFresh ? tickScreensKey : screensKeyNow());
    if (!(stillRoom.isValid() && stillRoom.getBounds() == getLocalBounds() && stillRoomKey == key))
    {
        if (!(stillRoom.isValid() && stillRoom.getBounds() == getLocalBounds()))
            stillRoom = juce::Image (juce::Image::RGB, getWidth(), getHeight(), false, juce::SoftwareImageType());
        {
            juce::Graphics sg (stillRoom);
            drawStillLayers (sg, false);
        }
        // Drawing makes pictures the key names (the frames' warps): the key as drawn.
        key = stillRoomKeyNow();
        stillRoomKey = key;
    }
    // In a window, written straight into its image; otherwise copied in tiles, each only where
    // the clip touches it: one blit of the whole layer under a clip of many rectangles costs an
    // edge table of the view cut by each of them.
    const auto direct = ZB::WindowCanvas::directTarget (g);
    if (!(direct && ZB::WindowCanvas::copyOpaque (*direct, stillRoom, getLocalBounds(), {})))
    {
        constexpr int tile = 128;
        for (int y = 0; y < getHeight(); y += tile)
            for (int x = 0; x < getWidth(); x += tile)
            {
                const auto part = juce::Rectangle<int> (x, y, tile, tile).getIntersection (getLocalBounds());
                if (g.clipRegionIntersects (part))
                    tovroom::blitWithin (g, stillRoom, part, part.getPosition());
            }
    }

    // The clock over the still layer: nothing of the still layer lies on its screen.
    drawClockCached (g);
    drawLiveLayers (g);

    // The tick takes what it asks to repaint as shown. Whatever changed since (a level
    // written after it, a paint of only part of the view) is painted again, whole, next.
    collectLiveSpots (spotsNow);
    if (!shownKnown || key != shownStillKey || spotsNow.size() != shownSpots.size())
    {
        shownKnown = true;
        shownStillKey = key;
        shownSpots = spotsNow;
        repaint();
        return;
    }
    for (size_t i = 0; i < spotsNow.size(); ++i)
        if (spotsNow[i].key != shownSpots[i].key || spotsNow[i].area != shownSpots[i].area)
        {
            repaint (spotsNow[i].area.getUnion (shownSpots[i].area));
            shownSpots[i] = spotsNow[i];
        }
}

void TovView::mergeNearAreas (std::vector<juce::Rectangle<int>>& areas)
{
    using namespace TOV_UNITY_ID;
    // Two areas become their bounding box while it covers little more than the areas merged
    // into it: fewer, larger rectangles paint the same pixels for less. What each box holds is
    // counted, so a growing box does not swallow the view one small area at a time.
    const auto slack = rectangleCost;
    mergedContent.clear();
    for (const auto& r : areas)
        mergedContent.push_back (sizeOf (r));
    for (bool merged = true; merged;)
    {
        merged = false;
        for (size_t i = 0; i < areas.size(); ++i)
            for (size_t j = i + 1; j < areas.size();)
            {
                const auto both = areas[i].getUnion (areas[j]);
                const auto content = mergedContent[i] + mergedContent[j];
                // Overlapping areas reach the window cut into pieces, up to three more.
                const auto pieces = areas[i].intersects (areas[j]) ? 3 : 1;
                if (sizeOf (both) <= content + pieces * slack)
                {
                    areas[i] = both;
                    mergedContent[i] = content;
                    areas[j] = areas.back();
                    mergedContent[j] = mergedContent.back();
                    areas.pop_back();
                    mergedContent.pop_back();
                    merged = true;
                }
                else
                {
                    ++j;
                }
            }
    }
}

juce::RectangleList<int> TovView::settledRepaintArea()
{
    using namespace TOV_UNITY_ID;
    juce::RectangleList<int> area;
    tickScreensKey = screensKeyNow();
    tickScreensMs = juce::Time::getMillisecondCounter();
    tickScreensKnown = true;
    const auto key = stillRoomKeyWith (tickScreensKey);
    collectLiveSpots (spotsNow);
    if (!shownKnown || key != shownStillKey || spotsNow.size() != shownSpots.size())
    {
        shownKnown = true;
        shownStillKey = key;
        shownSpots = spotsNow;
        area.add (getLocalBounds());
        return area;
    }
    changedAreas.clear();
    for (size_t i = 0; i < spotsNow.size(); ++i)
        if (spotsNow[i].key != shownSpots[i].key || spotsNow[i].area != shownSpots[i].area)
        {
            if (spotsNow[i].inSlabs || shownSpots[i].inSlabs)
            {
                // Where it showed and where it shows, in a few slabs of both together.
                slabScratch.clear();
                for (const auto* spot : { &shownSpots[i], &spotsNow[i] })
                {
                    if (!spot->inSlabs)
                        slabScratch.push_back (spot->area.getIntersection (getLocalBounds()));
                    for (int s = 0; s < spot->numSlabs; ++s)
                        slabScratch.push_back (spot->slabs[(size_t) s]);
                }
                std::array<juce::Rectangle<int>, LiveSpot::maxSlabs> slabs;
                for (int s = 0, n = tovroom::slabCover (slabScratch, slabs, rectangleCost); s < n; ++s)
                    changedAreas.push_back (slabs[(size_t) s]);
                shownSpots[i] = spotsNow[i];
                continue;
            }
            // Where it was and where it is now, as one area while they lie close.
            const auto& was = shownSpots[i].area;
            const auto& is = spotsNow[i].area;
            const auto both = was.getUnion (is);
            const bool close = sizeOf (both) <= 2 * (sizeOf (was) + sizeOf (is));
            for (const auto& r : { close ? both : was, close ? juce::Rectangle<int>() : is })
                if (const auto inView = r.getIntersection (getLocalBounds()); !inView.isEmpty())
                    changedAreas.push_back (inView);
            shownSpots[i] = spotsNow[i];
        }
    mergeNearAreas (changedAreas);
    // The largest first: a smaller area over another's edge is added as its pieces outside it.
    std::sort (changedAreas.begin(), changedAreas.end(), [] (const auto& a, const auto& b) { return sizeOf (a) > sizeOf (b); });
    for (const auto& r : changedAreas)
        area.add (r);
    area.consolidate();
    return area;
}

void TovView::tickRepaint (juce::Rectangle<int> area)
{
    tickRepainted.add (area);
    repaint (area);
}

void TovView::tickRepaintWhole()
{
    tickRepainted.add (getLocalBounds());
    repaint();
}
