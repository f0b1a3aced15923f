#include "TovView.h"

#include "common/UnityId.h"

#include <cmath>

namespace TOV_UNITY_ID
{
namespace
{
const juce::Colour backdrop{ 0xff090909 };
} // namespace
} // namespace TOV_UNITY_ID

void TovView::paint (juce::Graphics& g)
{
    zoom = unit.isNotEmpty() && closeFiles.count (unit) != 0 ? 1.0f : 0.0f;
    paintedUnit = unit;
    paintScene (g);
}

void TovView::paintScene (juce::Graphics& g)
{
    using namespace TOV_UNITY_ID;
    const bool roomShown = !(zoom >= 0.999f && unit.isNotEmpty());
    // The room's plates are opaque pictures of the whole view, each drawn on this backdrop.
    if (!(roomPlate.isValid() && roomShown))
        g.fillAll (backdrop);
    if (!roomPlate.isValid())
    {
        g.setColour (juce::Colours::grey);
        g.drawText ("scene plate missing", getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    // A fully open close-up hides the whole room.
    const juce::ScopedValueSetter<bool> settled (paintingSettled, roomShown && stillRoomApplies());
    if (paintingSettled)
    {
        paintSettledRoom (g);
    }
    else
    {
        shownKnown = false;
        if (roomShown)
        {
            drawStillLayers (g, true);
            drawLiveLayers (g);
        }
    }

    drawCloseUp (g);
    drawCloseLamps (g);
    drawTuner (g);
    drawClockClose (g);
    drawMeterClose (g);
    drawMetroClose (g);
    drawTapeClose (g);
    drawPaperClose (g);

    // Without a dark photograph the lamp going off darkens everything drawn so far.
    if (!offPlate.isValid())
    {
        const auto d = 1.0f - lampFade;
        if (d > 0.002f)
            g.fillAll (juce::Colours::black.withAlpha (juce::jlimit (0.0f, 1.0f, 0.88f * d)));
    }

    {
        // Its keys are placed by every paint, whatever it draws.
        const auto top = juce::jmax (getHeight() - 70, 0);
        const juce::Rectangle<int> strip (0, top, juce::jmin (getWidth(), 580), getHeight() - top);
        if (paintingSettled && !strip.isEmpty())
        {
            // Its keys stay where they were placed while nothing they are drawn from moves.
            drawIsolatedKept (g, stripPicture, strip, stripKeyNow(), [this] (juce::Graphics& sg) { drawPower (sg); });
        }
        else if (g.clipRegionIntersects (strip))
        {
            // Laid out here, the keys may no longer be where the kept picture's drawing put them.
            stripPicture = {};
            drawIsolated (g, strip, [this] (juce::Graphics& sg) { drawPower (sg); });
        }
        else
        {
            stripPicture = {};
            // Outside the clip: every fill of it is dropped at once.
            const juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (strip);
            drawPower (g);
        }
    }
    drawNoteClose (g);
    drawWarmUp (g);
}

const juce::Image& TovView::fittedPlate (const juce::Image& plate, FittedPlate& slot)
{
    using namespace TOV_UNITY_ID;
    const juce::Point<int> size (juce::jmax (1, getWidth()), juce::jmax (1, getHeight()));
    if (!(slot.picture.isValid() && slot.size == size && slot.cover == cover && slot.source == plate))
    {
        // Opaque: a copy of it is a plain row copy, and a faded one needs no alpha of its own.
        if (!slot.picture.isValid() || slot.size != size)
            slot.picture = juce::Image (juce::Image::RGB, size.x, size.y, false, juce::SoftwareImageType());
        slot.size = size;
        slot.cover = cover;
        slot.source = plate;
        juce::Graphics fg (slot.picture);
        fg.fillAll (backdrop);
        fg.drawImageTransformed (plate, cover);
    }
    return slot.picture;
}

void TovView::drawPlates (juce::Graphics& g)
{
    using namespace TOV_UNITY_ID;
    const auto fade = lampFade;
    const bool haveOff = offPlate.isValid();

    if (!haveOff)
    {
        g.drawImageAt (fittedPlate (roomPlate, fittedLit), 0, 0);
        return;
    }

    if (fade > 0.002f && fade < 0.998f)
    {
        // The lamp between on and off: the two photographs cross-fade.
        g.drawImageAt (fittedPlate (offPlate, fittedOff), 0, 0);
        const juce::Graphics::ScopedSaveState saved (g);
        g.setOpacity (juce::jlimit (0.0f, 1.0f, fade));
        g.drawImageAt (fittedPlate (roomPlate, fittedLit), 0, 0);
        return;
    }

    // Settled: the fade's pictures are not needed until the lamp moves again.
    fittedLit = {};
    fittedOff = {};

    const bool lit = fade >= 0.998f;
    const int w = juce::jmax (1, getWidth()), h = juce::jmax (1, getHeight());
    const juce::Point<int> size (w, h);
    if (!(plateCache.isValid() && plateCacheSize == size && plateCacheStamp == layoutStamp && plateCacheLit == lit))
    {
        if (!plateCache.isValid() || plateCacheSize != size)
            plateCache = juce::Image (juce::Image::RGB, w, h, false, juce::SoftwareImageType());
        plateCacheSize = size;
        plateCacheStamp = layoutStamp;
        plateCacheLit = lit;

        juce::Graphics cg (plateCache);
        cg.fillAll (backdrop);
        const auto& plate = lit ? roomPlate : offPlate;
        if (plate.isValid())
            cg.drawImageTransformed (plate, cover);
    }
    g.drawImageAt (plateCache, 0, 0);
}

void TovView::drawWarmUp (juce::Graphics& g)
{
    if (warm < 0.92f)
    {
        // A warm glow crosses the room from left to right, fading in and out.
        const auto t = juce::jlimit (0.0f, 1.0f, (warm - 0.1f) / 0.7f);
        const auto s = t * t * (3.0f - 2.0f * t);
        bloom (g, { 180.0f + 1540.0f * s, 520.0f }, 330.0f, juce::Colour (0xffffd9a8), 0.3f * std::sin (juce::MathConstants<float>::pi * t));
    }

    if (warm < 1.0f)
    {
        const auto amount = juce::jlimit (0.0f, 1.0f, 1.0f - warm);
        if (bootPlate.isValid())
        {
            const juce::Graphics::ScopedSaveState saved (g);
            g.setOpacity (amount);
            const auto k = (float) roomPlate.getWidth() / (float) bootPlate.getWidth();
            g.drawImageTransformed (bootPlate, juce::AffineTransform::scale (k).followedBy (cover));
        }
        else
        {
            g.fillAll (juce::Colours::black.withAlpha (amount));
        }
    }
}
