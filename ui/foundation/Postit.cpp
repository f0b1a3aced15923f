/*
 * Writes a note's texts in handwriting onto flat square sheets and places such a sheet on a
 * quadrilateral in a view. The flat methods produce the sheets from the note's fields, and stamp()
 * condenses those fields into a string that tells when a sheet is out of date. drawOnQuad() takes
 * sheet and stamp, solves the map, and warps into the caller's cache when stamp or geometry differ
 * from last time. Fonts are shared statics; the picture cache belongs to the caller.
 */
#include "ui/foundation/Postit.h"

#include "common/UnityId.h"
#include "ui/foundation/Persp.h"

#include <DialogueFonts.h>

#include <cmath>

namespace ZB::Postit
{
namespace TOV_UNITY_ID
{
namespace
{
    // The text rectangles and underlines below are absolute positions on a sheet of this size, so
    // a new size means changing them too.
    constexpr int sheetSize = 720;
    constexpr int maxAreaSide = 8000;

    const juce::Colour ink{ 0xff2b2418 };
    const juce::Colour footerInk{ 0xd92b2418 };
    const juce::Colour primaryInk{ 0xff1d4a8a };
    const juce::Colour primaryInkHot{ 0xff0b63c4 };
    const juce::Colour secondaryInk{ 0xcc2b2418 };
    const juce::Colour secondaryInkHot{ 0xff2b2418 };

    juce::Image newSheet()
    {
        return juce::Image (juce::Image::ARGB, sheetSize, sheetSize, true, juce::SoftwareImageType());
    }
} // namespace
} // namespace TOV_UNITY_ID

juce::String colourWord (Kind kind)
{
    // Switching on the int lets default take in every value apart from 0 and 1.
    switch ((int) kind)
    {
        case 0:
            return "yellow";
        case 1:
            return "blue";
        default:
            return "pink";
    }
}

void Note::clear()
{
    *this = Note();
}

juce::String Note::stamp() const
{
    // A blue note with just the title Hi gives Hi|||||blue|0. A new field that alters the drawing
    // has to be added here, or callers will keep showing the old sheet.
    return title + "|" + body + "|" + primary + "|" + secondary + "|" + footer + "|" + colourWord (kind) + "|" + juce::String (hover);
}

juce::Font hand (float size, bool heavy)
{
    // Made once, on first use, straight from the embedded bytes.
    static const juce::Typeface::Ptr regular = juce::Typeface::createSystemTypefaceFor (DialogueFonts::Caveat500_ttf, (size_t) DialogueFonts::Caveat500_ttfSize);
    static const juce::Typeface::Ptr bold = juce::Typeface::createSystemTypefaceFor (DialogueFonts::Caveat700_ttf, (size_t) DialogueFonts::Caveat700_ttfSize);
    // A size of 150 becomes a font height of 183.
    return juce::Font (heavy ? bold : regular).withHeight (size * 1.22f);
}

juce::Image Note::flatWide() const
{
    using namespace TOV_UNITY_ID;
    auto sheet = newSheet();
    juce::Graphics g (sheet);
    g.setColour (ink);
    g.setFont (hand (150.0f, false));
    g.drawFittedText (title, { 70, 120, 580, 440 }, juce::Justification::centred, 3, 0.85f);
    return sheet;
}

juce::Image Note::flatClose() const
{
    using namespace TOV_UNITY_ID;
    auto sheet = newSheet();
    juce::Graphics g (sheet);

    g.setColour (ink);
    g.setFont (hand (44.0f, false));
    g.drawFittedText (body, { 60, 60, 600, 390 }, juce::Justification::topLeft, 7, 0.9f);

    // A status line that says what the body already says (a paused update's reason) is not
    // written a second time under it.
    if (footer.isNotEmpty() && footer != body)
    {
        g.setColour (footerInk);
        g.setFont (hand (38.0f, false));
        g.drawFittedText (footer, { 64, 460, 592, 90 }, juce::Justification::topLeft, 2, 0.9f);
    }

    if (primary.isNotEmpty())
    {
        const bool hot = hover == 1;
        const auto font = hand (hot ? 53.0f : 50.0f, true);
        const auto colour = hot ? primaryInkHot : primaryInk;
        g.setColour (colour);
        g.setFont (font);
        g.drawText (primary, juce::Rectangle<float> (60.0f, 560.0f, 340.0f, 90.0f), juce::Justification::centredLeft, false);
        // Measured with the font just drawn, so the underline follows the larger hovered word. A
        // word 120 px wide is underlined from 60 to 186, dropping 4 px on the way.
        const auto w = font.getStringWidthFloat (primary);
        g.drawLine (60.0f, 636.0f, 66.0f + w, 640.0f, hot ? 5.0f : 3.0f);
    }

    if (secondary.isNotEmpty())
    {
        const bool hot = hover == 2;
        g.setColour (hot ? secondaryInkHot : secondaryInk);
        g.setFont (hand (hot ? 47.0f : 44.0f, false));
        g.drawText (secondary, juce::Rectangle<float> (330.0f, 560.0f, 200.0f, 90.0f), juce::Justification::centredRight, false);
        if (hot)
        {
            const auto w = hand (47.0f, false).getStringWidthFloat (secondary);
            // The word is right-aligned and ends at 530, so the line is set out from there: a
            // width of 100 gives 426 to 532.
            g.drawLine (526.0f - w, 636.0f, 532.0f, 640.0f, 3.0f);
        }
    }

    return sheet;
}

void drawOnQuad (juce::Graphics& g,
                 const juce::Image& flat,
                 const std::array<juce::Point<float>, 4>& quad,
                 juce::Image& cache,
                 juce::String& cacheKey,
                 const juce::String& stamp,
                 float opacity)
{
    using namespace TOV_UNITY_ID;
    const auto map = Persp::fromQuad (quad);
    if (!map.ok)
        return;

    // The bounding box becomes whole pixels below: x from 10.3 to 50.6 gives a left edge of 9 and
    // a width of 51 - 10 + 2 = 43.
    auto minX = quad[0].x, maxX = quad[0].x, minY = quad[0].y, maxY = quad[0].y;
    for (const auto& p : quad)
    {
        minX = std::min (minX, p.x);
        maxX = std::max (maxX, p.x);
        minY = std::min (minY, p.y);
        maxY = std::max (maxY, p.y);
    }

    // Grown by a pixel on every side so the anti-aliased edges fit.
    const juce::Rectangle<int> area ((int) std::floor (minX) - 1,
                                     (int) std::floor (minY) - 1,
                                     (int) std::ceil (maxX) - (int) std::floor (minX) + 2,
                                     (int) std::ceil (maxY) - (int) std::floor (minY) + 2);

    // Beyond this the warped picture alone would run to hundreds of megabytes.
    if (area.getWidth() > maxAreaSide || area.getHeight() > maxAreaSide)
        return;

    // The flat sheet itself is not part of the key, so stamp must change whenever its content
    // does. Opacity is left out because it is applied at drawing time, which lets a fade reuse the
    // warped picture.
    const auto key = stamp + "|" + juce::String (area.getX()) + " " + juce::String (area.getY()) + " " + juce::String (area.getWidth()) + " " + juce::String (area.getHeight()) + "|" + juce::String (map.a, 4) + "," + juce::String (map.e, 4) + "," + juce::String (map.g, 7);

    if (key != cacheKey || !cache.isValid())
    {
        cacheKey = key;
        auto sheet = flat;

        // The warp samples bilinearly, which aliases below half size: shrink well first.
        if (flat.isValid() && (double) area.getWidth() / (double) flat.getWidth() < 0.5)
        {
            // An area 200 px wide is 0.28 of a 720 sheet, so the sheet is first reduced to 400 and
            // the warp does the remaining half. The map works on the unit square, so the sheet's
            // size does not move the result.
            const auto side = std::max (8, 2 * area.getWidth());
            sheet = flat.rescaled (side, side, juce::Graphics::highResamplingQuality);
        }

        cache = warpToQuad (sheet, map, area);
    }

    if (cache.isValid())
    {
        // Saving and restoring keeps the opacity from leaking into the caller's later drawing.
        g.saveState();
        g.setOpacity (opacity);
        g.drawImageAt (cache, area.getX(), area.getY());
        g.restoreState();
    }
}
} // namespace ZB::Postit
