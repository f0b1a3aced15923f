// The lamps and LEDs of a close-up, and the part of the view that moves while it is open.

#include "TovView.h"

#include <cmath>

float TovView::closeR (const juce::String& unitName) const
{
    const auto r = ledRadius.find (unitName);
    return r == ledRadius.end() ? 6.0f : r->second;
}

float TovView::lampAmount (const juce::String& name) const
{
    if (name == "amp")
        return (0.55f + 0.45f * juce::jlimit (0.0f, 1.0f, jewelLevel)) * lampFade * zoom;

    const auto index = pedalIndexOf (name);
    if (index < 0)
        return 0.0f;
    const auto& pedal = pedals[(size_t) index];
    if (pedal.button != nullptr && !pedal.button->getToggleState())
        return 0.0f;
    // Only the first eight pedals have a level; any further one rests at 0.
    const auto level = index < (int) pedalLevels.size() ? pedalLevels[(size_t) index] : 0.0f;
    auto amount = (0.55f + 0.45f * level) * lampFade * zoom;
    if (name == "delay")
        amount *= delayBlink;
    return amount;
}

void TovView::drawOneLamp (juce::Graphics& g, const juce::String& name, const std::vector<juce::Point<float>>& points, float amount)
{
    if (amount < 0.004f || points.empty())
        return;

    const auto r = closeR (unit);
    const auto patch = patches.find (patchKey (unit, name));
    if (patch != patches.end() && patch->second.first.isValid())
    {
        const auto& [picture, box] = patch->second;
        g.saveState();
        g.setOpacity (juce::jlimit (0.0f, 1.0f, amount));
        g.drawImageTransformed (picture, juce::AffineTransform::translation (box.getX(), box.getY()).followedBy (cover));
        g.restoreState();
        for (const auto& p : points)
        {
            if (name == "amp")
                bloom (g, p, juce::jmax (30.0f, 5.0f * r), juce::Colour (0xffff7a2c), 0.72f * amount);
            else
                bloom (g, p, 1.5f * r, juce::Colour (0xffff2a10), 0.22f * amount);
        }
        return;
    }

    for (const auto& p : points)
        lamp (g, p, 2.1f * r, juce::Colour (0xffff2a10), 0.95f * amount);
}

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

    const auto prefix = unit + "/";
    for (const auto& [key, patch] : patches)
        if (key == unit || key.startsWith (prefix))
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
