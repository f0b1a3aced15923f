// The lamps and LEDs of a close-up, and the part of the view that moves while it is open.

#include "TovView.h"
#include "TovViewSupport.h"

#include "practice/Metronome.h"
#include "practice/Tape.h"

#include <cmath>
#include <cstring>

// In picture pixels, with 6 for a unit that has no radius of its own.
float TovView::closeR (const juce::String& unitName) const
{
    const auto r = ledRadius.find (unitName);
    return r == ledRadius.end() ? 6.0f : r->second;
}

// Brightness of a unit's main lamp, scaled by the fade and the zoom. A lit lamp keeps a base of
// 0.55 and the level adds up to 0.45: level 0.5 at full fade and zoom gives 0.775. A name that is
// neither the amp nor a pedal gives 0.
float TovView::lampAmount (const juce::String& name) const
{
    if (name == "amp")
        return (0.55f + 0.45f * juce::jlimit (0.0f, 1.0f, jewelLevel)) * lampFade * zoom;

    const auto index = pedalIndexOf (name);
    if (index < 0)
        return 0.0f;
    const auto& pedal = pedals[(size_t) index];
    // A pedal without a button counts as switched on.
    if (pedal.button != nullptr && !pedal.button->getToggleState())
        return 0.0f;
    // Only the first eight pedals have a level; any further one rests at 0.
    const auto level = index < (int) pedalLevels.size() ? pedalLevels[(size_t) index] : 0.0f;
    auto amount = (0.55f + 0.45f * level) * lampFade * zoom;
    if (name == "delay")
        amount *= delayBlink;
    return amount;
}

// Brightness of a lamp named in a close-up. The special names are settled first and the rest go to
// lampAmount, so a new name must be handled before that last line unless it is a pedal's or the
// amp's.
float TovView::closeLampAmount (const juce::String& name) const
{
    const auto shown = lampFade * zoom;
    if (name == "gate_check")
        return lampAmount ("gate");
    // The gate's reducing lamp follows the reduction whether or not its switch is on, as in the room.
    if (name == "gate_reduction")
        return gateReduction.load (std::memory_order_relaxed) * shown;
    if (name == "metronome")
        return metronome != nullptr ? metronome->flash.load (std::memory_order_relaxed) * shown : 0.0f;
    if (name == "tape")
        return tape != nullptr && tape->loop.load (std::memory_order_relaxed) ? shown : 0.0f;
    // "meter_IN" or "meter_OUT" and the LED's index, one or two digits. Asked every tick:
    // nothing here allocates.
    for (const auto& [row, level] : { std::pair<const char*, float> { "meter_IN", inLevel }, { "meter_OUT", outLevel } })
        if (name.startsWith (row))
        {
            // The prefix is plain ASCII, so its byte count is also the number of characters to
            // skip.
            auto p = name.getCharPointer() + (int) std::strlen (row);
            int index = 0, digits = 0;
            // Stopping at three digits is enough to recognise a name that is too long, and keeps
            // the index from overflowing.
            while (p.isDigit() && digits < 3)
            {
                index = index * 10 + (int) (p.getAndAdvance() - '0');
                ++digits;
            }
            // Also turns away names that merely share the prefix: "meter_INPUT" has no digit after
            // "meter_IN" and stays dark.
            if (digits == 0 || digits > 2 || !p.isEmpty())
                return 0.0f;
            // The square root lifts quiet signals, so a level of 0.25 reaches half of the row.
            // Negative levels count as 0 and those above 1 as 1.
            const auto scaled = level < 0.0f ? 0.0f : std::sqrt (juce::jmin (1.0f, level));
            return tovroom::meterLampLit (index, 12, scaled) ? shown : 0.0f;
        }
    return lampAmount (name);
}

void TovView::drawOneLamp (juce::Graphics& g, const juce::String& name, const std::vector<juce::Point<float>>& points, float amount)
{
    // About one step of an 8-bit alpha; watchedAlpha uses the same limit, so the two must change
    // together.
    if (amount < 0.004f || points.empty())
        return;

    const auto r = closeR (unit);
    // A unit may have a picture of its lit lamp. It is laid over the close-up with the brightness
    // as its opacity, plus a soft glow at each point; without a picture the lamp is painted.
    const auto patch = patches.find (patchKey (unit, name));
    if (patch != patches.end() && patch->second.first.isValid())
    {
        const auto& [picture, box] = patch->second;
        g.saveState();
        g.setOpacity (juce::jlimit (0.0f, 1.0f, amount));
        // The picture is first moved to its place in picture pixels and then mapped by the cover;
        // the other order would misplace it whenever the cover scales.
        g.drawImageTransformed (picture, juce::AffineTransform::translation (box.getX(), box.getY()).followedBy (cover));
        // Restored before the glows, which carry their own strength and would otherwise be dimmed
        // twice.
        g.restoreState();
        for (const auto& p : points)
        {
            // The amp's glow is at least 30 wide: a radius of 6 gives 30, a radius of 8 gives 40.
            if (name == "amp")
                bloom (g, p, juce::jmax (30.0f, 5.0f * r), juce::Colour (0xffff7a2c), 0.72f * amount);
            else
                bloom (g, p, 1.5f * r, juce::Colour (0xffff2a10), 0.22f * amount);
        }
        return;
    }

    // The reach of 2.1 radii is repeated in watchedLamps; a larger one here needs a larger one
    // there, or the edge of the lamp is left unrepainted.
    for (const auto& p : points)
        lamp (g, p, 2.1f * r, juce::Colour (0xffff2a10), 0.95f * amount);
}

// Joins what moves in the open close-up into one rectangle in view coordinates. Each part is grown
// by a margin in picture pixels, so glows and soft edges are covered, and then mapped by the
// cover.
juce::Rectangle<int> TovView::liveCloseRegion() const
{
    juce::Rectangle<float> all;
    const auto add = [&] (juce::Rectangle<float> picturePixels)
    {
        if (picturePixels.getWidth() <= 0.0f || picturePixels.getHeight() <= 0.0f)
            return;
        const auto mapped = picturePixels.transformedBy (cover);
        if (!mapped.isEmpty())
            all = all.getUnion (mapped);
    };
    const auto grownBy = [] (juce::Rectangle<float> r, float by)
    { return juce::Rectangle<float>::leftTopRightBottom (r.getX() - by, r.getY() - by, r.getRight() + by, r.getBottom() + by); };

    // The other units' lamps are repainted when they change, not with what moves here.
    const auto prefix = unit + "/";
    // The prefix ends in a slash, so a unit whose name merely begins with this one's is not
    // matched.
    for (const auto& [key, patch] : patches)
        if ((key == unit || key.startsWith (prefix)) && watchedLampKeys.count (key) == 0)
            add (grownBy (patch.second, 64.0f));

    if (unit == "guitar")
        add (juce::Rectangle<float>::leftTopRightBottom (80.0f, 120.0f, 720.0f, 840.0f));

    if (const auto s = screens.find (unit); s != screens.end())
        add (grownBy (s->second, 12.0f));
    if (const auto s = clockScreens.find (unit); s != clockScreens.end())
        add (grownBy (s->second, 12.0f));

    for (const auto* quads : { &screenQuads, &metroScreens, &tapeScreens, &windowQuads })
        if (const auto q = quads->find (unit); q != quads->end())
        {
            // A slanted quad is reduced to the upright box around its four corners.
            auto x0 = q->second[0].x, y0 = q->second[0].y, x1 = x0, y1 = y0;
            for (const auto& p : q->second)
            {
                x0 = juce::jmin (x0, p.x);
                y0 = juce::jmin (y0, p.y);
                x1 = juce::jmax (x1, p.x);
                y1 = juce::jmax (y1, p.y);
            }
            add (grownBy (juce::Rectangle<float>::leftTopRightBottom (x0, y0, x1 + 1.0f, y1 + 1.0f), 12.0f));
        }

    if (const auto b = buttons.find (unit); b != buttons.end())
        for (const auto& [name, rect] : b->second)
            add (grownBy (rect, 8.0f));

    if (all.isEmpty())
        return {};
    // Rounded outwards, so pixels covered in part are repainted too: edges at 10.3 and 20.2 become
    // 10 and 21. The result is then cut to the view.
    const auto x0 = std::floor (all.getX()), y0 = std::floor (all.getY());
    const auto x1 = std::ceil (all.getRight()), y1 = std::ceil (all.getBottom());
    const auto whole = juce::Rectangle<float>::leftTopRightBottom (x0, y0, x1, y1).getIntersection (getLocalBounds().toFloat());
    if (whole.isEmpty())
        return {};
    return whole.toNearestInt();
}

void TovView::repaintLiveClose()
{
    const auto region = liveCloseRegion();
    if (region.getWidth() > 0 && region.getHeight() != 0)
        repaint (region);
}

//==============================================================================
std::vector<TovView::WatchedLamp> TovView::watchedLamps() const
{
    // Collects the lamps of the open close-up with their place and current brightness, for
    // takeWatchedLamps to compare on each tick. The list is empty in the views excluded here and
    // while the zoom has hardly begun.
    std::vector<WatchedLamp> lamps;
    if (unit.isEmpty() || unit == "above" || unit == "pedalboard" || unit == "meter" || zoom < 0.02f)
        return lamps;

    const auto add = [&] (const juce::String& name, const std::vector<juce::Point<float>>* points)
    {
        WatchedLamp lamp;
        lamp.key = patchKey (unit, name);
        lamp.name = name;
        // Remembers which list the lamp came from, since watchedAlpha takes the brightness of the
        // two kinds from different functions.
        lamp.fromPoints = points != nullptr;
        juce::Rectangle<float> where;
        // The area covers the lamp's picture as well as its points, as either can be drawn.
        if (const auto patch = patches.find (lamp.key); patch != patches.end())
            where = patch->second.second;
        // A painted lamp or a glow reaches 2.1 LED radii from its point.
        if (points != nullptr)
            for (const auto& p : *points)
            {
                const auto reach = 2.1f * closeR (unit);
                const juce::Rectangle<float> around (p.x - reach, p.y - reach, 2.0f * reach, 2.0f * reach);
                where = where.isEmpty() ? around : where.getUnion (around);
            }
        lamp.area = viewArea (where, 2).getIntersection (getLocalBounds());
        lamp.alpha = watchedAlpha (lamp);
        // Lamps outside the view are dropped here, so they cost nothing per tick.
        if (!lamp.area.isEmpty())
            lamps.push_back (lamp);
    };

    if (const auto others = otherLeds.find (unit); others != otherLeds.end())
        for (const auto& [name, points] : others->second)
            add (name, &points);
    if (const auto names = closeLamps.find (unit); names != closeLamps.end())
        for (const auto& name : names->second)
            add (name, nullptr);
    return lamps;
}

// Brightness as the byte that is drawn, so changes too small to alter that byte cause no repaint.
int TovView::watchedAlpha (const WatchedLamp& lamp) const
{
    // As drawCloseLamps draws it; below 0.004 it is not drawn.
    const auto amount = lamp.fromPoints ? (lamp.name == "gate" && renderedKnobStrips ? 0.0f : lampAmount (lamp.name))
                                        : closeLampAmount (lamp.name);
    return amount >= 0.004f ? (int) tovroom::alphaByte (amount) : 0;
}

void TovView::takeWatchedLamps (bool repaintChanged)
{
    // Where they are changes with the unit and the cover only; how bright, with every tick.
    if (watchedUnit != unit || watchedCover != cover || watchedBounds != getLocalBounds())
    {
        // The new list already holds the current brightness, so there is nothing to compare and no
        // repaint is asked for on this path.
        watchedShown = watchedLamps();
        watchedUnit = unit;
        watchedCover = cover;
        watchedBounds = getLocalBounds();
        return;
    }
    for (auto& lamp : watchedShown)
        if (const auto alpha = watchedAlpha (lamp); alpha != lamp.alpha)
        {
            // Stored even when no repaint is wanted, so the next call compares with the latest
            // brightness and does not report an old change.
            lamp.alpha = alpha;
            if (repaintChanged)
                tickRepaint (lamp.area);
        }
}
