/*
 * Lays out and paints the row of keys at the lower left of the view: power, mono or stereo, office
 * and, under conditions, help. Each key is placed from the right edge of the one before it, so the
 * blocks have to run in this order. For each key the body is painted first; that call returns the
 * vertical shift by which the symbol and lettering are then moved. The four stored rectangles are
 * members and outlast the paint.
 */
#include "TovView.h"

#include "common/UnityId.h"

namespace TOV_UNITY_ID
{
namespace
{
const juce::Colour warmRim{ 0xff6d5a34 };
const juce::Colour coolRim{ 0xff3a3540 };
const juce::Colour amberGlow{ 0xffd6a14d };
const juce::Colour paleInk{ 0xffd8ccb4 };
const juce::Colour greyInk{ 0xff9a93a8 };
const juce::Colour orange{ 0xffff7a2c };

void label (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification where)
{
    g.drawText (text, area, where, true);
}
} // namespace
} // namespace TOV_UNITY_ID

void TovView::drawPower (juce::Graphics& g)
{
    using namespace TOV_UNITY_ID;
    // Taken anew at each paint, so the stored rectangles follow a resize only once a paint has
    // run. At a height of 600 the keys span 564 to 595, 5 pixels above the edge.
    const auto h = (float) getHeight();
    g.setFont (juce::Font (12.0f));

    // Power: a power symbol and its state. Only the content moves down with a press; the
    // stored rectangle, which clicks are tested against, stays where it was laid out.
    powerKey = { 16.0f, h - 36.0f, 112.0f, 31.0f };
    {
        const auto lit = stripLit[stripPower];
        const auto d = drawKeyFace (g, powerKey, lit, stripFlash[stripPower], powerOn ? warmRim : juce::Colour (0xff33333a), powerOn ? juce::Colour (0xffb08a48) : juce::Colour (0xff6a6a74));
        const auto r = powerKey.translated (0.0f, d);
        const juce::Point<float> c (r.getX() + 17.0f, r.getY() + 15.5f);
        if (powerOn)
        {
            // The gradient reaches full transparency at radius 18, inside the ellipse's 19, so the
            // glow has no visible rim.
            g.setGradientFill (juce::ColourGradient (juce::Colour (0x73ff7a2c), c, juce::Colours::transparentBlack, { c.x + 18.0f, c.y }, true));
            g.fillEllipse (c.x - 19.0f, c.y - 19.0f, 38.0f, 38.0f);
        }
        juce::Path symbol;
        // JUCE measures these angles clockwise from the top: about 39.6 to 320.4 degrees, which
        // leaves a gap centred on the top for the stem.
        symbol.addCentredArc (c.x, c.y, 7.0f, 7.0f, 0.0f, 0.6911504f, 5.592035f, true);
        symbol.startNewSubPath (c.x, c.y - 8.5f);
        symbol.lineTo (c.x, c.y - 1.0f);
        // Here brighter() applies to the unlit colour alone; the lettering below has its colour
        // choice in brackets, so it brightens in both states.
        g.setColour (powerOn ? orange : juce::Colour (0xff8c8578).brighter (0.4f * lit));
        g.strokePath (symbol, juce::PathStrokeType (1.9f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        g.setColour ((powerOn ? paleInk : juce::Colour (0xffb3ab9c)).brighter (0.3f * lit));
        label (g, powerOn ? "POWER ON" : "POWER OFF", { r.getX() + 32.0f, r.getY(), juce::jmax (0.0f, r.getWidth() - 32.0f), r.getHeight() }, juce::Justification::centredLeft);
    }

    // Mono: one ring for mono, two for stereo.
    monoKey = { powerKey.getRight() + 8.0f, powerKey.getY(), 98.0f, powerKey.getHeight() };
    {
        const auto lit = stripLit[stripMono];
        const auto d = drawKeyFace (g, monoKey, lit, stripFlash[stripMono], monoOn ? warmRim : coolRim, amberGlow);
        g.setColour ((monoOn ? paleInk : greyInk).brighter (0.5f * lit));
        const auto r = monoKey.translated (0.0f, d);
        const juce::Point<float> c (r.getX() + 20.0f, r.getCentreY());
        if (monoOn)
        {
            g.drawEllipse (c.x - 5.5f, c.y - 5.5f, 11.0f, 11.0f, 1.6f);
        }
        else
        {
            // The rings overlap by 4 pixels and reach 9 to either side of c.x, so the pair stays
            // centred there.
            g.drawEllipse (c.x - 9.0f, c.y - 5.5f, 11.0f, 11.0f, 1.5f);
            g.drawEllipse (c.x - 2.0f, c.y - 5.5f, 11.0f, 11.0f, 1.5f);
        }
        label (g, monoOn ? "MONO" : "STEREO", { r.getX() + 34.0f, r.getY(), juce::jmax (0.0f, r.getWidth() - 34.0f), r.getHeight() }, juce::Justification::centredLeft);
    }

    officeKey = { monoKey.getRight() + 8.0f, monoKey.getY(), 72.0f, monoKey.getHeight() };
    {
        const auto lit = stripLit[stripOffice];
        const auto d = drawKeyFace (g, officeKey, lit, stripFlash[stripOffice], coolRim, amberGlow);
        g.setColour (greyInk.brighter (0.5f * lit));
        label (g, "OFFICE", officeKey.translated (0.0f, d), juce::Justification::centred);
    }

    // Help: only in the room with the power on; lit while the help map is open.
    helpKey = {};
    // The rectangle was emptied first, so after this return it contains no point and no old
    // position stays behind.
    if (unit.isNotEmpty() || !powerOn)
        return;
    helpKey = { officeKey.getRight() + 8.0f, officeKey.getY(), 31.0f, 31.0f };
    const auto hover = stripLit[stripHelp];
    // An open map holds the key at full light whatever the hover value is.
    const auto d = drawKeyFace (g, helpKey, juce::jmax (helpOpen ? 1.0f : 0.0f, hover), stripFlash[stripHelp], helpOpen ? amberGlow : coolRim, amberGlow);
    g.setColour (helpOpen ? juce::Colour (0xfff0ddbc) : greyInk.brighter (0.5f * hover));
    const auto c = helpKey.getCentre().translated (0.0f, d);
    if (helpOpen)
    {
        g.drawLine (c.x - 5.0f, c.y - 5.0f, c.x + 5.0f, c.y + 5.0f, 1.8f);
        g.drawLine (c.x - 5.0f, c.y + 5.0f, c.x + 5.0f, c.y - 5.0f, 1.8f);
    }
    else
    {
        g.drawEllipse (c.x - 8.0f, c.y - 8.0f, 16.0f, 16.0f, 1.6f);
        // Dot and bar form an "i" that reaches 4.8 pixels above and below the centre.
        g.fillEllipse (c.x - 1.2f, c.y - 4.8f, 2.4f, 2.4f);
        g.fillRoundedRectangle (c.x - 1.0f, c.y - 1.2f, 2.0f, 6.0f, 1.0f);
    }
}
