// The open close-up: its photograph fitted to the view (with the lamp's off picture for the
// lamp itself), the user's pictures in its frames, its screens and controls, then the lamps,
// keys and device faces laid over it.

#include "TovView.h"
#include "TovViewSupport.h"

#include "common/UnityId.h"
#include "practice/Metronome.h"
#include "practice/Tape.h"
#include "ui/foundation/FittedArtCache.h"
#include "ui/foundation/PreparedArt.h"

#include <cmath>

namespace TOV_UNITY_ID
{
namespace
{
// At 1920 x 1080 a composite takes 8,294,400 bytes, so 24 fit in this budget before the count of
// 32 matters. The count becomes the limit for views of 1,572,864 pixels or fewer, such as 1536 x
// 1024.
constexpr juce::uint64 compositeBudget = 201326592; // 192 MiB
constexpr size_t compositeCount = 32;

/** The number after "frame": an optional sign and the leading digits, 0 without digits;
    anything beyond the eight slots comes out of range. */
int frameSlotOf (const juce::String& unitName)
{
    const auto digits = unitName.substring (5); // held: the pointer reads its characters
    auto p = digits.getCharPointer();
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (p.getAndAdvance() == '-');
    int value = 0;
    while (p.isDigit())
    {
        // Capping at 1000 on each digit keeps a long run of digits from overflowing: the next step
        // is at most 1000 * 10 + 9. The capped value is still far outside slots 0 to 7, so
        // "frame99999" stays a miss rather than wrapping onto a real slot.
        value = juce::jmin (1000, value * 10 + (int) (p.getAndAdvance() - '0'));
    }
    return negative ? -value : value;
}

// Exact comparison on purpose: callers pass corners 0 and 2 of a quad, which are opposite, and
// take a match as a quad with nothing to draw in it.
bool sameCorner (juce::Point<float> a, juce::Point<float> b) { return a.x == b.x && a.y == b.y; }

TovView::Quad mapped (const TovView::Quad& q, const juce::AffineTransform& t)
{
    return { q[0].transformedBy (t), q[1].transformedBy (t), q[2].transformedBy (t), q[3].transformedBy (t) };
}

/** The whole-pixel box of a quad grown by `by` on every side: floor of the minimum, ceil of
    the maximum. */
juce::Rectangle<int> quadArea (const TovView::Quad& q, float by)
{
    auto x0 = q[0].x, y0 = q[0].y, x1 = x0, y1 = y0;
    for (const auto& p : q)
    {
        x0 = juce::jmin (x0, p.x);
        y0 = juce::jmin (y0, p.y);
        x1 = juce::jmax (x1, p.x);
        y1 = juce::jmax (y1, p.y);
    }
    // An infinite extreme, or a side above a million pixels, gives the empty rectangle instead of
    // a cast to int that could not hold the value. drawPaperClose then stops, because warpableArea
    // refuses a width of 0.
    if (!std::isfinite (x0) || !std::isfinite (y0) || !std::isfinite (x1) || !std::isfinite (y1))
        return {};
    // With x from 10.3 to 50.2 and `by` 2, the left edge is floor (8.3) = 8 and the right edge
    // ceil (52.2) = 53, so the box is 45 wide and cuts off no partly covered pixel.
    const auto l = std::floor (x0 - by), t = std::floor (y0 - by), r = std::ceil (x1 + by), b = std::ceil (y1 + by);
    if (r - l > 1.0e6f || b - t > 1.0e6f)
        return {};
    return { (int) l, (int) t, (int) (r - l), (int) (b - t) };
}

// Bounds the buffer a warp may ask for. At 7999 pixels a side and four bytes a pixel, that is
// already about 256 MB.
bool warpableArea (juce::Rectangle<int> area)
{
    return area.getWidth() >= 1 && area.getWidth() <= 7999 && area.getHeight() >= 1 && area.getHeight() <= 7999;
}
} // namespace
} // namespace TOV_UNITY_ID

//==============================================================================
const juce::Image& TovView::closeImage (const juce::String& unitName)
{
    // Static because the function returns a reference, which must outlive the call. A name without
    // a file gets this image and leaves no entry in closeImages, so it is looked up again if
    // closeFiles gains it later.
    static const juce::Image none;
    if (const auto known = closeImages.find (unitName); known != closeImages.end())
        return known->second;
    const auto file = closeFiles.find (unitName);
    if (file == closeFiles.end())
        return none;
    // A picture that would not load stays invalid: it is not read again.
    return closeImages[unitName] = ZB::PreparedArt::load (file->second);
}

// Works as closeImage does, with its own pair of maps. A unit without a light file yields an
// invalid image, which drawCloseUp hands on to warpLitCachedInto as it is, so that method has to
// accept one.
const juce::Image& TovView::closeLight (const juce::String& unitName)
{
    static const juce::Image none;
    if (const auto known = lightImages.find (unitName); known != lightImages.end())
        return known->second;
    const auto file = lightFiles.find (unitName);
    if (file == lightFiles.end())
        return none;
    return lightImages[unitName] = ZB::PreparedArt::load (file->second);
}

// Fades the alpha towards the ellipse that touches the picture's edges, leaving the inner 66
// percent of the radius as it was. In a 200 x 100 patch, the pixel at (180, 50) lies at distance
// 0.8, so f is 0.2 / 0.34 = 0.588 and an alpha of 255 becomes 150. The corners lie beyond distance
// 1 and turn fully transparent.
juce::Image TovView::feathered (const juce::Image& patch)
{
    if (!patch.isValid())
        return {};
    auto image = patch.convertedToFormat (juce::Image::ARGB);
    // A converted picture may share its pixels with the source; never write into those.
    if (image == patch)
        image = image.createCopy();
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    const auto cx = (double) data.width / 2.0, cy = (double) data.height / 2.0;
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
        {
            const auto dx = ((double) x - cx) / cx, dy = ((double) y - cy) / cy;
            const auto f = juce::jlimit (0.0, 1.0, (1.0 - std::sqrt (dx * dx + dy * dy)) / 0.34);
            if (f >= 1.0)
                continue;
            const auto c = data.getPixelColour (x, y);
            const auto a = juce::jmin (255, (int) std::lround ((double) c.getAlpha() * f));
            data.setPixelColour (x, y, c.withAlpha ((juce::uint8) a));
        }
    return image;
}

//==============================================================================
void TovView::drawCloseUp (juce::Graphics& g)
{
    using namespace TOV_UNITY_ID;
    // The close-up's opacity follows zoom, and 0.004 is about one step in 255, so below it nothing
    // could be seen. Returning here also puts off reading the pictures until the close-up starts
    // to open.
    if (zoom < 0.004f || unit.isEmpty())
        return;

    // Lit patches of this unit, read on its first paint.
    for (const auto& key : unitPatches[unit])
    {
        // The subscript creates an invalid entry for a new key. An entry that is already valid is
        // left alone, and a key without a deferred file stays invalid and is passed over at little
        // cost on each paint.
        auto& patch = patches[key];
        if (patch.first.isValid())
            continue;
        const auto deferred = deferredPatches.find (key);
        if (deferred == deferredPatches.end())
            continue;
        const auto& file = deferred->second.file;
        // A file that would not load is tried again only once it has changed.
        const auto stamp = tovroom::fileStamp (file);
        if (const auto miss = patchMisses.find (key); miss != patchMisses.end() && miss->second == stamp)
            continue;

        juce::Image picture;
        if (!deferred->second.feathered)
            picture = ZB::PreparedArt::load (file);
        else
        {
            // The image cache is shared by the whole process, so several views can use one
            // feathered copy. The suffix keeps this key apart from one made from the path alone,
            // under which the unfeathered picture might be held.
            const auto hash = (file.getFullPathName() + "|feathered-tov-light-v1").hashCode64();
            picture = juce::ImageCache::getFromHashCode (hash);
            if (!picture.isValid())
            {
                picture = feathered (ZB::PreparedArt::load (file));
                if (picture.isValid())
                    juce::ImageCache::addImageToCache (picture, hash);
            }
        }
        patch.first = picture;
        if (picture.isValid())
            patchMisses.erase (key);
        else
            patchMisses[key] = stamp;
    }

    // The lamp's close-up fades between its off and its lit photograph.
    const bool lampPair = unit == "above" && closeFiles.count ("above_off") != 0;
    // `key` names the composite and `main` its photograph, and the two must change together: with
    // the lamp off both switch to "above_off", so the dark and the lit close-up keep separate
    // composites. `main` points into closeImages while closeImage may still insert there, so that
    // container must keep its references valid on insertion.
    auto key = unit;
    const juce::Image* main = nullptr;
    if (lampPair && lampFade <= 0.002f)
    {
        key = "above_off";
        main = &closeImage ("above_off");
    }
    else
        main = &closeImage (unit);
    // Without its photograph the close-up draws nothing at all: the frames, screens, knobs and
    // faders below are skipped too.
    if (!main->isValid())
        return;

    g.saveState();
    auto opacity = zoom;
    if (lampPair && lampFade > 0.002f)
    {
        // The off photograph goes down at the full zoom opacity and the lit one over it at
        // lampFade * zoom. With zoom 1 and lampFade 0.4 the eye gets 60 percent off and 40 percent
        // lit. From 0.998 the lit picture hides the other, so the lower one is left out.
        if (lampFade < 0.998f)
            if (const auto& off = closeImage ("above_off"); off.isValid())
            {
                g.setOpacity (juce::jlimit (0.0f, 1.0f, zoom));
                g.drawImageTransformed (off, cover);
            }
        opacity = lampFade * zoom;
    }

    ensureCloseSprites (unit);

    const int width = getWidth(), height = getHeight();
    // A missing composite counts as matching only for a view of no size. After a failed render the
    // test is therefore false on the next paint, and the composite is tried again.
    const bool sizeMatches = closeComposite.isValid() ? (closeComposite.getWidth() == width && closeComposite.getHeight() == height)
                                                      : (width == 0 && height == 0);
    if (!(*main == compositeSource && cover == compositeCover && sizeMatches))
    {
        compositeSource = *main;
        compositeCover = cover;
        // Each composite is exactly as large as the view, so after a resize none of the stored
        // ones can be used. The map and the order list are cleared together because they must hold
        // the same keys.
        if (compositeSize != juce::Point<int> (width, height))
        {
            composites.clear();
            compositeOrder.clear();
            compositeSize = { width, height };
        }

        // Moving the key to the back makes the front the one selected longest ago, which is the
        // first to go. Since the budget test needs more than one entry, the composite wanted now
        // survives even when it alone exceeds the budget.
        compositeOrder.erase (std::remove (compositeOrder.begin(), compositeOrder.end(), key), compositeOrder.end());
        compositeOrder.push_back (key);
        const auto each = (juce::uint64) juce::jmax (0, width) * (juce::uint64) juce::jmax (0, height) * 4u;
        // Worked in 64 bits so that large views do not overflow. A 2560 x 1440 view needs
        // 14,745,600 bytes per composite: 13 of them fit, and a fourteenth brings the sum to
        // 206,438,400 and drops the oldest.
        while (compositeOrder.size() > compositeCount
               || (compositeOrder.size() > 1 && (juce::uint64) compositeOrder.size() * each > compositeBudget))
        {
            composites.erase (compositeOrder.front());
            compositeOrder.pop_front();
        }

        auto& entry = composites[key];
        if (!entry.isValid())
        {
            ZB::FittedArtCache::Key fit;
            fit.source = *main;
            // The unit's background strip is made part of the fitted picture here, so it costs
            // nothing on later paints. It belongs to the cache key as well, as the same `fit` is
            // used both to look up and to render.
            if (const auto unitBackgrounds = faderBackgrounds.find (unit); unitBackgrounds != faderBackgrounds.end())
                if (const auto bg = unitBackgrounds->second.find ("__background"); bg != unitBackgrounds->second.end())
                {
                    fit.overlay = bg->second.strip;
                    fit.overlayX = bg->second.origin.x;
                    fit.overlayY = bg->second.origin.y;
                    fit.overlayW = bg->second.w;
                    fit.overlayH = bg->second.h;
                }
            fit.transform = cover;
            fit.width = width;
            fit.height = height;
            fit.quality = -1;

            auto found = fittedCache->acquire (fit);
            // A pending entry means this caller has to render the picture and must call complete,
            // even with an invalid image, since others may be waiting on it. Without one, the
            // picture is already there to be used.
            if (found.pending != nullptr)
            {
                // Running out of memory for one composite must not take the host down: the
                // waiters are woken with nothing and this paint goes without the picture.
                juce::Image rendered;
                try
                {
                    rendered = ZB::FittedArtCache::render (fit);
                }
                catch (const std::bad_alloc&)
                {
                    rendered = {};
                }
                fittedCache->complete (found.pending, rendered);
                entry = rendered;
            }
            else
                entry = found.picture;
        }
        // The member shares the pixels with the map's entry and holds them by reference count, so
        // they outlive whatever trim or a later eviction lets go.
        closeComposite = entry;
        fittedCache->trim();
    }

    if (closeComposite.isValid())
    {
        g.setOpacity (juce::jlimit (0.0f, 1.0f, opacity));
        g.drawImageAt (closeComposite, 0, 0);
    }
    g.restoreState();

    // On the lamp's own close-up, what is laid over the photograph fades along with the lamp.
    // Every other unit takes the full share, whatever the lamp does.
    const auto lampShare = unit == "above" ? lampFade : 1.0f;

    if (zoom >= 0.02f)
    {
        // The user's pictures in the frames this close-up shows.
        const auto frameAlpha = juce::jlimit (0.0f, 1.0f, zoom * lampShare);
        // Puts the opacity back to 1 after each picture, because the same graphics context goes on
        // to draw the screens and controls.
        const auto drawOut = [&] (const juce::Image& out, juce::Rectangle<int> area)
        {
            if (!out.isValid())
                return;
            g.setOpacity (frameAlpha);
            g.drawImageAt (out, area.getX(), area.getY());
            g.setOpacity (1.0f);
        };
        const auto quads = frameQuads.find (unit);
        // A "frame" unit without listed quads shows its own slot, placed by closeQuad. Any unit
        // with listed quads, a frame included, takes the other branch, which can show several
        // slots.
        if (unit.startsWith ("frame") && quads == frameQuads.end())
        {
            const auto n = frameSlotOf (unit);
            const auto quad = closeQuad (unit);
            if (n >= 0 && n <= 7 && !sameCorner (quad[0], quad[2]))
            {
                auto& slot = frames[(size_t) n];
                if (slot.picture.isValid())
                {
                    warpLitCachedInto (slot.closeOut, slot.closeOutArea, slot.closeOutTransform, slot.roomWarps[unit],
                                       slot.picture, quad, cover, closeLight (unit));
                    drawOut (slot.closeOut, slot.closeOutArea);
                }
            }
        }
        else if (quads != frameQuads.end())
        {
            for (const auto& [n, quad] : quads->second)
            {
                // The range is tested before the cast, since a negative slot number turned into
                // size_t would index far outside the array.
                if (n < 0 || n >= 8 || !frames[(size_t) n].picture.isValid())
                    continue;
                auto& slot = frames[(size_t) n];
                // One slot can appear in several close-ups, so its warps are kept by unit and
                // moving between them does not overwrite one with the other. They are dropped by
                // setSlotPicture when the slot's picture changes.
                auto& out = slot.closeWarps[unit];
                warpLitCachedInto (out.image, out.area, out.transform, slot.roomWarps[unit], slot.picture, quad, cover,
                                   closeLight (unit));
                drawOut (out.image, out.area);
            }
        }

        // Device screens seen in this close-up.
        if (const auto c = clockScreens.find (unit); c != clockScreens.end() && zoom * lampShare >= 0.02f)
        {
            const juce::Graphics::ScopedSaveState saved (g);
            g.setOpacity (juce::jlimit (0.0f, 1.0f, zoom * lampShare));
            drawClockTime (g, c->second.transformedBy (cover));
        }
        // Screens seen in passing are drawn at 0.55 of the strength that drawMetroClose and
        // drawTapeClose give them in their own close-ups. The 0.02 limit below is thus reached at
        // a zoom of about 0.036 with the lamp share at 1.
        const auto screenAlpha = zoom * 0.55f * lampShare;
        if (const auto q = metroScreens.find (unit); q != metroScreens.end() && metronome != nullptr && screenAlpha >= 0.02f
                                                     && screenIntersectsClip (g, q->second))
        {
            const auto& face = metroImage();
            drawScreenOn (g, q->second, screenAlpha, face, metroScreenKey, metroCloseWarp, metroCloseWarpKey, metroReduced,
                          metroReducedKey);
        }
        if (const auto q = tapeScreens.find (unit); q != tapeScreens.end() && tape != nullptr && screenAlpha >= 0.02f
                                                    && screenIntersectsClip (g, q->second))
        {
            const auto& face = tapeImage();
            drawScreenOn (g, q->second, screenAlpha, face, tapeScreenStamp, tapeCloseWarp, tapeCloseWarpKey, tapeReduced,
                          tapeReducedKey);
        }
    }

    // Knobs and faders where the controls really are.
    ensureCloseSprites (unit);
    const auto a = zoom * lampShare;
    if (a < 0.002f)
        return;
    const auto knobs = closeKnobs.find (unit);
    // This return also skips the other units' knobs and all faders, so a unit that has only those
    // still needs an entry in closeKnobs, even an empty one.
    if (knobs == closeKnobs.end())
        return;

    // Its own knobs, then the other units' it shows, each where its control is: the
    // photograph shows them without a pointer, or a strip frame covers them.
    const bool pedalUnit = unit == "gate" || unit == "comp" || unit == "drive" || unit == "delay" || unit == "reverb";
    auto& unitKnobSprites = knobSprites[unit];
    const auto drawKnob = [&] (const CloseKnob& knob)
    {
        const auto* slider = sliderFor (knob.key);
        if (slider == nullptr)
            return;
        const auto t = normalised (*slider);
        // The mode switch has two photographed positions; other strips show it between them.
        const auto modeT = knob.key == "gate_MODE" ? (t < 0.5f ? 0.4142857f : 0.5428572f) : t;

        if (const auto sprite = unitKnobSprites.find (knob.key); sprite != unitKnobSprites.end())
        {
            // There are three ways to show a knob, tried in turn: a pointer for the pedals when no
            // rendered strips are in use, then a frame of the sprite strip, and the plain line
            // below for a knob without a sprite. A false result from the pointer falls through to
            // the strip.
            if (!renderedKnobStrips && pedalUnit
                && drawStablePedalPointer (g, sprite->second, *main, knob.px, knob.ex, knob.ey, modeT, zoom))
                return;
            // A mode strip of exactly two frames holds just the two positions, so it is indexed by
            // the raw value. A strip of another length covers the whole turn and needs the value
            // that matches the photographed angle.
            const auto stripT = (knob.key == "gate_MODE" && sprite->second.count != 2) ? modeT : t;
            blitCloseSprite (g, sprite->second, stripT, a);
            return;
        }

        // The travel runs from -140 to +140 degrees. At 0.5 theta is 0 and d equals knob.ey; at 1
        // it is about 0.64 * ex - 0.77 * ey.
        const auto theta = juce::degreesToRadians (modeT * 280.0f - 140.0f);
        const auto d = knob.ex * std::sin (theta) + knob.ey * std::cos (theta);
        // The centre is a point and takes the whole transform, while d is an offset and is merely
        // scaled: moving it by the cover's translation as well would throw the line off the knob.
        const auto c = knob.px.transformedBy (cover);
        const juce::Line<float> line (c + d * (0.24f * coverScale), c + d * (0.82f * coverScale));
        const auto thickness = juce::jmax (2.0f, knob.r * coverScale * 0.12f);
        g.setColour (juce::Colours::black.withAlpha (tovroom::alphaByte (zoom * 0.55f)));
        g.drawLine (line.getStart().x + 1.5f, line.getStart().y + 1.5f, line.getEnd().x + 1.5f, line.getEnd().y + 1.5f, thickness);
        g.setColour (juce::Colour (0xfff2e8d6).withAlpha (tovroom::alphaByte (zoom)));
        g.drawLine (line, thickness);
    };
    for (const auto& knob : knobs->second)
        drawKnob (knob);
    if (const auto others = otherKnobs.find (unit); others != otherKnobs.end())
        for (const auto& knob : others->second)
            drawKnob (knob);

    auto& unitFaderSprites = faderSprites[unit];
    const auto drawFader = [&] (const Fader& fader)
    {
        const auto* slider = sliderFor (fader.name);
        if (slider == nullptr)
            return;
        if (const auto sprite = unitFaderSprites.find (fader.name); sprite != unitFaderSprites.end())
            blitCloseSprite (g, sprite->second, normalised (*slider), a);
        else
            drawCap (g, fader, *slider, zoom);
    };
    // The unit's own faders come first, so those of other units lie on top where they overlap. A
    // fader without a sprite gets a drawn cap instead.
    for (const auto* list : { &closeFaders, &otherFaders })
        if (const auto faders = list->find (unit); faders != list->end())
            for (const auto& fader : faders->second)
                drawFader (fader);
}

//==============================================================================
void TovView::drawCloseLamps (juce::Graphics& g)
{
    using namespace TOV_UNITY_ID;
    if (unit.isEmpty() || zoom < 0.02f)
        return;

    // Every baked lamp of the close-up, lit as the room lights the lamp of its name: those of
    // the lamp's view, the board's, and of whatever else a close-up shows of the room.
    const auto bakedLamps = [&]
    {
        if (const auto names = closeLamps.find (unit); names != closeLamps.end())
            for (const auto& name : names->second)
                if (const auto amount = closeLampAmount (name); amount >= 0.004f)
                    drawBakedLamp (g, unit, name, amount);
    };

    if (unit == "above")
    {
        // The lamp's view has baked lamps and no drawn LEDs, and they stay dark until the lamp
        // itself has begun to light.
        if (lampFade >= 0.02f)
            bakedLamps();
        return;
    }

    // The meter's LEDs belong to drawMeterClose; drawing them here too would light them twice.
    if (unit == "meter")
        return;

    if (unit == "pedalboard")
    {
        bakedLamps();
        return;
    }

    // With rendered strips the gate's LEDs are baked pictures of their own.
    if (const auto others = otherLeds.find (unit); others != otherLeds.end())
        for (const auto& [name, points] : others->second)
            if (!(name == "gate" && renderedKnobStrips))
                drawOneLamp (g, name, points, lampAmount (name));

    if (const auto own = closeLeds.find (unit); own != closeLeds.end() && !(renderedKnobStrips && unit == "gate"))
        drawOneLamp (g, unit, own->second, lampAmount (unit));

    bakedLamps();
}

void TovView::drawClockClose (juce::Graphics& g)
{
    if (unit != "clock" || zoom < 0.5f)
        return;

    if (const auto screen = screens.find ("clock"); screen != screens.end())
    {
        const auto r = screen->second.transformedBy (cover);
        g.setColour (juce::Colour (0xe008070a));
        g.fillRect (r);
        drawClockTime (g, r);
    }

    static const char* const names[] = { "TIMER", "CLOCK", "COUNTDOWN" };
    static const char* const mins[] = { "15", "30", "45", "60" };
    g.setFont (juce::Font (10.5f, juce::Font::plain));
    for (const auto& hit : clockButtons())
    {
        // The button ids come in ranges: 0 to 2 are the modes and index `names`, 10 to 13 the
        // minutes and index `mins` after subtracting 10, and 20 is the reset. Id 12 reads "45".
        // The range tests keep both lookups inside their arrays, and another id gets an empty
        // label.
        const bool mode = hit.id >= 0 && hit.id <= 2;
        const bool active = mode && hit.id == clockMode;
        const bool reset = hit.id == 20;
        const juce::String label = mode ? names[hit.id] : reset ? "RESET" : (hit.id >= 10 && hit.id <= 13) ? mins[hit.id - 10] : "";

        g.setColour (juce::Colour (active ? 0xf01a1614 : 0xf0101012));
        g.fillRoundedRectangle (hit.rect, 5.0f);
        g.setColour (juce::Colour (active ? 0xffc8a06a : reset ? 0xffbe4630 : 0xff3c3a38));
        g.drawRoundedRectangle (hit.rect, 5.0f, 1.2f);
        g.setColour (juce::Colour (active ? 0xffe8c896 : reset ? 0xfff09678 : 0xff827c74));
        g.drawText (label, hit.rect, juce::Justification::centred, true);
    }
}

void TovView::drawMeterClose (juce::Graphics& g)
{
    if (unit != "meter" || zoom < 0.02f)
        return;

    if (const auto leds = closeLeds.find ("meter"); leds != closeLeds.end() && leds->second.size() >= 2)
    {
        // The fallback 11.4 is 1.9 * 6, the result for a stored radius of 6. The count is checked
        // first because `at` throws on a missing name.
        const auto radius = ledRadius.count ("meter") != 0 ? 1.9f * ledRadius.at ("meter") : 11.4f;
        drawMeterLedRows (g, "meter", leds->second, radius, zoom * 0.95f * lampFade);
    }

    if (const auto* keys = meterBtns())
        for (const auto& [name, rect] : *keys)
            drawHardwareKey (g, "meter", name, false, name == pressedKey ? pressedFlash : 0.0f, zoom * lampFade);
}

void TovView::drawMetroClose (juce::Graphics& g)
{
    if (unit != "metronome" || zoom < 0.02f || metronome == nullptr)
        return;
    const auto a = zoom * lampFade;

    const auto quad = closeQuad ("metronome");
    if (a >= 0.02f && screenIntersectsClip (g, quad))
    {
        const auto& face = metroImage();
        drawScreenOn (g, quad, a, face, metroScreenKey, metroCloseWarp, metroCloseWarpKey, metroReduced, metroReducedKey);
    }

    if (const auto keys = buttons.find ("metronome"); keys != buttons.end())
        for (const auto& [name, rect] : keys->second)
            drawHardwareKey (g, "metronome", name, name == "run" && metronome->running.load(),
                             name == pressedKey ? pressedFlash : 0.0f, a);

    if (const auto leds = closeLeds.find ("metronome"); leds != closeLeds.end() && !leds->second.empty())
    {
        // Read once, so the test and the drawing use the same brightness even if the flash changes
        // meanwhile. When drawBakedLamp returns false, the LED is drawn as a plain lamp instead.
        const auto b = metronome->flash.load() * zoom * lampFade;
        if (b > 0.004f && !drawBakedLamp (g, "metronome", "metronome", b))
            lamp (g, leds->second.front(), 1.9f * closeR ("metronome"), juce::Colour (0xffff2f10), b);
    }
}

void TovView::drawTapeClose (juce::Graphics& g)
{
    using namespace TOV_UNITY_ID;
    if (unit != "tape" || zoom < 0.02f || tape == nullptr)
        return;
    const auto a = zoom * lampFade;

    // The face is several times the screen's size on a small window: warped straight from it,
    // the sampler steps over its thin outlines, so it goes through a copy of about the
    // screen's size as the room's screens do.
    if (const auto persp = tapePersp(); persp.ok && warpableArea (quadArea (mapped (closeQuad ("tape"), cover), 0.0f).expanded (1)))
    {
        const auto& face = tapeImage();
        drawScreenOn (g, closeQuad ("tape"), a, face, tapeScreenStamp, tapeWarp, tapeWarpKey, tapeReduced, tapeReducedKey);
    }

    bool hasSong = false;
    {
        // The spin lock is held just long enough to test the pointer, as another thread would
        // busy-wait for it. The song itself is not touched after the release, so drawing needs no
        // lock.
        const juce::SpinLock::ScopedLockType lock (tape->songLock);
        hasSong = tape->song != nullptr;
    }
    if (const auto reels = hubs.find ("tape"); reels != hubs.end() && hasSong)
    {
        g.saveState();
        g.setOpacity (juce::jlimit (0.0f, 1.0f, a));
        for (size_t i = 0; i < reels->second.size(); ++i)
        {
            const auto [centre, r] = reels->second[i];
            const auto c = centre.transformedBy (cover);
            const auto R = r * coverScale;
            const auto angle = i == 0 ? reelAngle : 1.35f * reelAngle;
            // The first reel has its own sprite and any later one uses the second. Each is cut
            // from the photograph once and then kept; until the photograph loads, the sprite stays
            // invalid and is tried again. The test on r also guards the divisions by it.
            auto& sprite = hubSprites[i == 0 ? 0 : 1];
            if (!sprite.isValid() && r > 0.0f)
                if (const auto& photo = closeImage ("tape"); photo.isValid())
                {
                    // The hub's own photograph as a disc, normalised to a radius of 48.
                    sprite = juce::Image (juce::Image::ARGB, 96, 96, true);
                    juce::Graphics hub (sprite);
                    juce::Path disc;
                    disc.addEllipse (0.0f, 0.0f, 96.0f, 96.0f);
                    hub.reduceClipRegion (disc);
                    hub.drawImageTransformed (photo, juce::AffineTransform::translation (-centre.x, -centre.y)
                                                         .scaled (48.0f / r, 48.0f / (0.965f * r))
                                                         .translated (48.0f, 48.0f));
                }
            // The sprite is a true circle, so it is turned first and flattened to 0.965 of its
            // height afterwards; in the other order the flattened outline would wobble as the reel
            // spins. With r 60 and coverScale 0.5, R is 30 and the scales are 0.625 and about
            // 0.603.
            if (sprite.isValid())
                g.drawImageTransformed (sprite, juce::AffineTransform::translation (-48.0f, -48.0f)
                                                    .rotated (angle)
                                                    .scaled (R / 48.0f, 0.965f * R / 48.0f)
                                                    .translated (c.x, c.y));
        }
        g.restoreState();
    }

    if (const auto keys = buttons.find ("tape"); keys != buttons.end())
        for (const auto& [name, rect] : keys->second)
        {
            const bool on = (name == "play" && tape->playing.load()) || (name == "loop" && tape->loop.load());
            drawHardwareKey (g, "tape", name, on, name == tapeKey ? tapeFlash : 0.0f, a);
        }

    if (const auto leds = closeLeds.find ("tape"); leds != closeLeds.end() && !leds->second.empty() && tape->loop.load())
    {
        const auto p = leds->second.front();
        const auto r = closeR ("tape");
        bloom (g, p, 9.0f * r, juce::Colour (0xffff8a30), 0.55f * a);
        if (!drawBakedLamp (g, "tape", "tape", a))
            lamp (g, p, 2.4f * r, juce::Colour (0xffff7a2c), a);
    }
}

void TovView::drawPaperClose (juce::Graphics& g)
{
    using namespace TOV_UNITY_ID;
    if (unit != "paper" || zoom < 0.5f)
        return;

    const auto q = mapped (closeQuad ("paper"), cover);
    if (sameCorner (q[0], q[2]))
        return;
    const auto persp = ZB::Persp::fromQuad (q);
    if (!persp.ok)
        return;

    // Everything the ink shows.
    const auto signature = paperInkState();
    // Two stages are cached: the flat ink, redrawn when its signature changes, and its warp,
    // redone when the ink or the box changes. Emptying paperWarp is what carries new ink through
    // to the second stage when the box is the same.
    if (!paperInk.isValid() || signature != paperInkKey)
    {
        paperInkKey = signature;
        paperInk = juce::Image (juce::Image::ARGB, 630, 891, true);
        juce::Graphics ink (paperInk);
        drawPaperInk (ink);
        paperWarp = {};
    }

    // Grown by two pixels; a wild quad from the description is not warped at all.
    const auto area = quadArea (q, 2.0f);
    if (!warpableArea (area))
        return;
    if (!paperWarp.isValid() || area != paperWarpArea)
    {
        paperWarpArea = area;
        paperWarp = ZB::warpToQuad (paperInk, persp, area);
    }
    g.setOpacity (juce::jlimit (0.0f, 1.0f, zoom));
    g.drawImageAt (paperWarp, paperWarpArea.getX(), paperWarpArea.getY());
    g.setOpacity (1.0f);
}

void TovView::drawNoteClose (juce::Graphics& g)
{
    using namespace TOV_UNITY_ID;
    if (!unit.startsWith ("note_") || zoom < 0.02f || (note.title.isEmpty() && note.body.isEmpty()))
        return;

    const auto quad = closeQuad (unit);
    if (sameCorner (quad[0], quad[2]))
        return;

    refreshNoteFlats();
    const auto stamp = note.stamp();
    // The suffix keeps this cache key different from the bare stamp of the same note.
    ZB::Postit::drawOnQuad (g, noteClose, mapped (quad, cover), noteCloseCache, noteCloseCacheKey, stamp + "|c", zoom);
}
