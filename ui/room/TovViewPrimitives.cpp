/*
 * Supplies the basic shapes the view is painted with: glows, lamps, key patches, key faces,
 * pictures warped onto a screen, and a seven-segment time display. Lamps, patches and screens take
 * positions in the picture's own coordinates and carry them through cover into the view, whereas
 * drawKeyFace and drawTime use their rectangle as given. Baked patches are looked up by name and
 * skipped if absent. drawScreenOn keeps its costly results in images and keys that the caller owns
 * and must hand back on the next call. clockText produces text in the form drawTime can show.
 */
#include "TovView.h"
#include "TovViewSupport.h"

#include "common/UnityId.h"

#include <cmath>
#include <limits>

namespace TOV_UNITY_ID
{
namespace
{

const juce::Colour unlitSegment{ 0xff1e0b0a };
const juce::Colour keyFace{ 0xeb17171a };

/** The smallest integer rectangle holding the corners of a quad mapped to the view. */
juce::Rectangle<int> mappedBounds (const TovView::Quad& quad, const juce::AffineTransform& cover)
{
    auto minX = std::numeric_limits<double>::max(), minY = minX;
    auto maxX = -minX, maxY = -minX;
    for (const auto& p : quad)
    {
        auto x = (double) p.x, y = (double) p.y;
        cover.transformPoint (x, y);
        minX = std::min (minX, x);
        minY = std::min (minY, y);
        maxX = std::max (maxX, x);
        maxY = std::max (maxY, y);
    }
    // Far outside any view: kept within int range, and still refused by the size checks.
    const auto lim = 1.0e7;
    // A double beyond the range of int has no defined conversion, so the limit has to come before
    // the casts below. Even the widest span, 2.0e7, still fits.
    minX = juce::jlimit (-lim, lim, minX);
    minY = juce::jlimit (-lim, lim, minY);
    maxX = juce::jlimit (-lim, lim, maxX);
    maxY = juce::jlimit (-lim, lim, maxY);
    // Rounds outwards: corners from 10.2 to 20.5 give x 10 and width 11, so no partly covered
    // pixel is lost.
    const auto x0 = std::floor (minX), y0 = std::floor (minY);
    const auto w = std::ceil (maxX) - x0, h = std::ceil (maxY) - y0;
    return { (int) x0, (int) y0, (int) w, (int) h };
}

// Lit segments a..g of each digit, bit 0 = a.
int segmentsOf (juce::juce_wchar c)
{
    static constexpr int table[10] = {
        0b0111111, // 0 abcdef
        0b0000110, // 1 bc
        0b1011011, // 2 abdeg
        0b1001111, // 3 abcdg
        0b1100110, // 4 bcfg
        0b1101101, // 5 acdfg
        0b1111101, // 6 acdefg
        0b0000111, // 7 abc
        0b1111111, // 8 abcdefg
        0b1101111, // 9 abcdfg
    };
    // Any other character yields 0, which drawTime shows as a digit with all seven segments dark.
    return c >= '0' && c <= '9' ? table[c - '0'] : 0;
}

// Negative time shows as zero and part seconds are dropped. Hours do not wrap at a day: 90061000
// ms gives 25:01:01.
juce::String hms (juce::int64 ms)
{
    ms = std::max<juce::int64> (0, ms);
    const auto hours = ms / 3600000;
    const auto minutes = (ms / 60000) % 60;
    const auto seconds = (ms / 1000) % 60;
    return juce::String::formatted ("%02lld:%02lld:%02lld", (long long) hours, (long long) minutes, (long long) seconds);
}
} // namespace
} // namespace TOV_UNITY_ID

void TovView::bloom (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, float amount)
{
    const auto c = centre.transformedBy (cover);
    const auto r = radius * coverScale;
    const auto a = tovroom::clamp01 (amount);
    juce::ColourGradient gradient (colour.withAlpha (a), c, colour.withAlpha (0.0f), { c.x + r, c.y }, true);
    // The extra stop makes the light fall off faster near the centre than a straight fade. An
    // amount of 0.8 gives alpha 0.8 in the middle, 0.36 at 35% of the radius and 0 at the rim.
    gradient.addColour (0.35, colour.withAlpha (tovroom::clamp01 (0.45f * a)));
    g.setGradientFill (gradient);
    g.fillEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r);
}

void TovView::lamp (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, float amount)
{
    // Written as a negated comparison so that a NaN amount is turned away too; amount < 0.002f
    // would let it through.
    if (!(amount >= 0.002f))
        return;
    const auto c = centre.transformedBy (cover);
    // The lower limit keeps a lamp visible when the view is very small. Unlike bloom, its rim
    // keeps 0.85 of the amount, so the disc has a clear edge.
    const auto r = juce::jmax (radius * coverScale, 1.2f);
    const auto inner = colour.brighter (0.85f).withAlpha (tovroom::clamp01 (amount));
    const auto outer = colour.withAlpha (tovroom::clamp01 (0.85f * amount));
    g.setGradientFill (juce::ColourGradient (inner, c, outer, { c.x + r, c.y }, true));
    g.fillEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r);
}

// The result tells whether a usable image exists, not whether anything was painted: with an empty
// clip it is still true. A caller can thus take false as the sign to draw the lamp another way.
bool TovView::drawBakedLamp (juce::Graphics& g, const juce::String& unitName, const juce::String& patchName, float opacity)
{
    // Room patches are found by patch name alone; those of other units by a key made from unit and
    // patch.
    const auto& set = unitName == "room" ? roomPatches : patches;
    const auto found = set.find (unitName == "room" ? patchName : patchKey (unitName, patchName));
    if (found == set.end() || !found->second.first.isValid())
        return false;

    if (!g.getClipBounds().isEmpty())
    {
        const juce::Graphics::ScopedSaveState saved (g);
        g.setOpacity (tovroom::clamp01 (opacity));
        const auto& box = found->second.second;
        // The patch is first moved to its box in picture coordinates and then mapped by cover. In
        // the opposite order the offset would not be scaled with the picture.
        g.drawImageTransformed (found->second.first,
                                juce::AffineTransform::translation (box.getX(), box.getY()).followedBy (cover));
    }
    return true;
}

void TovView::drawHardwareKey (juce::Graphics& g, const juce::String& unitName, const juce::String& keyName, bool on, float pressed, float opacity)
{
    if (opacity < 0.01f)
        return;
    const auto p = tovroom::clamp01 (pressed);
    if (!on && p < 0.01f)
        return;

    // Pressing wins over being lit: a lit key with pressed at 0.3 shows the "_pressed" image. A
    // key that is neither lit nor pressed has already returned and draws nothing.
    const auto suffix = p > 0.0f ? "_pressed" : "_on";
    const auto found = patches.find (patchKey (unitName, "button_" + keyName + suffix));
    if (found == patches.end() || !found->second.first.isValid())
        return;

    const juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (tovroom::clamp01 (opacity));
    const auto& box = found->second.second;
    g.drawImageTransformed (found->second.first,
                            juce::AffineTransform::translation (box.getX(), box.getY()).followedBy (cover));
}

float TovView::drawKeyFace (juce::Graphics& g, juce::Rectangle<float> r, float lit, float press, juce::Colour rim, juce::Colour glow)
{
    using namespace TOV_UNITY_ID;
    // Pressing dims the light: lit 1 with press 0.25 leaves 0.75. That value drives the halo, the
    // brightness of the face, and the colour and width of the rim. Both inputs are expected within
    // 0 to 1, as only the halo's alpha is clamped.
    const auto l = (1.0f - press) * lit;
    if (l > 0.01f)
    {
        g.setColour (glow.withAlpha (tovroom::clamp01 (0.22f * l)));
        g.fillRoundedRectangle (r.getX() - 3.0f, r.getY() - 3.0f, juce::jmax (0.0f, r.getWidth() + 6.0f), juce::jmax (0.0f, r.getHeight() + 6.0f), 8.0f);
    }

    g.setColour (keyFace.brighter (0.35f * l).darker (0.45f * press));
    g.fillRoundedRectangle (r, 6.0f);

    g.setColour (rim.interpolatedWith (glow, l));
    g.drawRoundedRectangle (r, 6.0f, 1.2f + 0.4f * l);

    // Jumps from 0 to 1 once the key is more than half down; exactly 0.5 still gives 0.
    return press > 0.5f ? 1.0f : 0.0f;
}

bool TovView::screenIntersectsClip (juce::Graphics& g, const Quad& quad)
{
    using namespace TOV_UNITY_ID;
    // Equal opposite corners mark a quad that has no area to draw on; drawScreenOn applies the
    // same test.
    if (quad[0] == quad[2])
        return false;
    const auto area = mappedBounds (quad, cover);
    // Grown by 2 on each side, which covers the 1 pixel drawScreenOn adds around its own area.
    const juce::Rectangle<int> grown (area.getX() - 2, area.getY() - 2, juce::jmax (0, area.getWidth() + 4), juce::jmax (0, area.getHeight() + 4));
    return g.clipRegionIntersects (grown);
}

// Warps source onto the quad and paints it, redoing work only if a key has changed. sourceKey must
// change whenever the picture's content does, or the old image stays on the screen. Each screen
// needs its own pair of images and keys; sharing them would make the screens displace each other's
// results.
void TovView::drawScreenOn (juce::Graphics& g, const Quad& quad, float opacity, const juce::Image& source, const juce::String& sourceKey, juce::Image& warped, juce::String& warpedKey, juce::Image& reduced, juce::String& reducedKey)
{
    using namespace TOV_UNITY_ID;
    if (opacity < 0.02f || quad[0] == quad[2])
        return;

    Quad mapped;
    for (size_t i = 0; i < 4; ++i)
    {
        auto x = (double) quad[i].x, y = (double) quad[i].y;
        cover.transformPoint (x, y);
        mapped[i] = { (float) x, (float) y };
    }
    const auto map = ZB::Persp::fromQuad (mapped);
    if (!map.ok || !source.isValid())
        return;

    auto area = mappedBounds (quad, cover).expanded (1);
    // Also refuses the huge bounds that mappedBounds can return, before an image of that size is
    // created.
    if (area.isEmpty() || area.getWidth() > 8000 || area.getHeight() > 8000)
        return;

    // Map values are rounded, so a shift smaller than the last decimal reuses the warped image.
    // Opacity is not part of the key, and a fade therefore causes no new warp.
    const auto key = sourceKey + "|" + juce::String (area.getX()) + " " + juce::String (area.getY()) + " " + juce::String (area.getWidth()) + " " + juce::String (area.getHeight()) + "|" + juce::String (map.a, 3) + "," + juce::String (map.e, 3) + "," + juce::String (map.g, 6) + "," + juce::String (map.h, 6);

    if (key != warpedKey || !warped.isValid())
    {
        warpedKey = key;
        const auto ratio = (double) area.getWidth() / (double) source.getWidth();
        if (ratio >= 0.5)
        {
            warped = ZB::warpToQuad (source, map, area);
        }
        else
        {
            // A screen seen small: warp from a copy of about its size on screen. The warp reads
            // each copy pixel about once, so a line of the face a pixel wide after the
            // reduction is never stepped over (from a copy twice the size, every other column
            // was skipped and the face's thin outlines came and went with the size).
            const auto tw = juce::jmax (8, juce::roundToInt (1.1 * ratio * source.getWidth()));
            // Height uses the width's ratio, so the copy keeps the source's proportions. A 1000 x
            // 600 source shown 400 wide has ratio 0.4 and becomes 440 x 264.
            const auto th = juce::jmax (8, juce::roundToInt (1.1 * ratio * source.getHeight()));
            const auto rKey = sourceKey + "|" + juce::String (tw) + "x" + juce::String (th);
            // This key holds only source and size, so a screen that moves without changing size is
            // warped again but not rescaled.
            if (rKey != reducedKey || !reduced.isValid())
            {
                reducedKey = rKey;
                reduced = source.rescaled (tw, th, juce::Graphics::highResamplingQuality);
            }
            warped = ZB::warpToQuad (reduced, map, area);
        }
    }

    if (!warped.isValid() || g.getClipBounds().isEmpty())
        return;
    const juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (tovroom::clamp01 (opacity));
    g.drawImageAt (warped, area.getX(), area.getY());
}

void TovView::drawTime (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, juce::Colour lit, bool colonLit) const
{
    using namespace TOV_UNITY_ID;
    // Every character except a colon takes a digit's cell, whether or not it is a digit.
    int n = 0, k = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        (*p == ':' ? k : n) += 1;
    if (n == 0)
        return;

    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // Digit height, limited by the area's height or by its width, whichever is tighter. "12:34:56"
    // has 6 digits and 2 colons, making 4.94 heights of width, so an area of 494 x 120 gives 100.
    const auto s = juce::jmin (h, w / juce::jmax (0.001f, 0.73f * (float) n + 0.28f * (float) k));
    const auto dw = 0.58f * s;
    const auto total = 0.73f * s * (float) n + 0.28f * s * (float) k;
    auto pen = x + w / 2.0f - total / 2.0f;
    const auto top = y + h / 2.0f - s / 2.0f;
    const auto th = juce::jmax (1.2f, 0.2f * dw);
    const auto e = 0.55f * th;
    const auto corner = 0.3f * th;
    const auto t = juce::jmax (1.0f, 0.06f * s);

    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        if (*p == ':')
        {
            // A dark colon is still drawn and still advances the pen, so the digits stay put while
            // it blinks.
            g.setColour (colonLit ? lit : unlitSegment);
            g.fillEllipse (pen + t, top + 0.32f * s - t, 2.0f * t, 2.0f * t);
            g.fillEllipse (pen + t, top + 0.66f * s - t, 2.0f * t, 2.0f * t);
            pen += 0.28f * s;
            continue;
        }

        const auto lits = segmentsOf (*p);
        // The order must match the bits in segmentsOf, since bit i selects segments[i]. For '1',
        // bits 1 and 2 are set and light b and c.
        const juce::Rectangle<float> segments[7] = {
            { pen + e, top, dw - 2.0f * e, th },                            // a
            { pen + dw - th, top + e, th, s / 2.0f - e },                   // b
            { pen + dw - th, top + s / 2.0f + 0.4f * e, th, s / 2.0f - e }, // c
            { pen + e, top + s - th, dw - 2.0f * e, th },                   // d
            { pen, top + s / 2.0f + 0.4f * e, th, s / 2.0f - e },           // e
            { pen, top + e, th, s / 2.0f - e },                             // f
            { pen + e, top + s / 2.0f - th / 2.0f, dw - 2.0f * e, th },     // g
        };
        // Unlit segments first: where segments meet, a lit one is never covered by a dark one.
        for (const auto on : { 0, 1 })
        {
            g.setColour (on != 0 ? lit : unlitSegment);
            for (int i = 0; i < 7; ++i)
                if (((lits >> i) & 1) == on)
                    g.fillRoundedRectangle (segments[i], corner);
        }
        pen += 0.73f * s;
    }
}

juce::String TovView::clockText() const
{
    using namespace TOV_UNITY_ID;
    if (clockMode == 1)
    {
        const auto now = juce::Time::getCurrentTime();
        // Seconds come from the same instant as hours and minutes, so the three cannot disagree.
        // Taking them from the epoch count works because zone offsets are whole minutes.
        return juce::String::formatted ("%02d:%02d:%02d", now.getHours(), now.getMinutes(), (int) ((now.toMilliseconds() / 1000) % 60));
    }
    if (clockMode == 2)
        return hms (countdownLeftMs);
    // Any mode other than 1 or 2 counts up. clockStart has to come from this same counter, which
    // has an arbitrary zero and is unrelated to the time of day. A start still ahead shows
    // 00:00:00.
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - clockStart;
    return hms (elapsed > 0.0 ? (juce::int64) elapsed : 0);
}
