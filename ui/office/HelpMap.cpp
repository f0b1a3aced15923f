/*
 * Paints a help layer of labelled chips, with curved leaders running to the things they name. The
 * items are held in the coordinates of a fixed canvas; cover turns those into window positions and
 * unitScale sets the size of chips and text, both from the same ratio, so the layout keeps its
 * proportions in any window. paint draws leaders, then chips, and last a hint panel in plain
 * pixels beside the rectangle that helpChipArea returns. The layer takes no mouse input and reacts
 * to Escape alone.
 */
#include "HelpMap.h"

#include "common/UnityId.h"

#include <DialogueFonts.h>

namespace TOV_UNITY_ID
{
namespace
{
// Label and target points of the items are in this canvas, with y growing downwards.
constexpr float mapCanvasWidth = 1900.0f;
constexpr float mapCanvasHeight = 1050.0f;

const juce::Colour mapPanelFill (0xf517171a);
const juce::Colour mapOutline (0xffd6a14d);
const juce::Colour mapTitleInk (0xfff0ddbc);
const juce::Colour mapSubtitleInk (0xffaaa396);
const juce::Colour mapLeaderInk (0xc7d6a14d);
const juce::Colour mapDotShadow (0x96141416);
const juce::Colour mapDotInk (0xbfd6a14d);

HelpMap::Item mapItem (float x, float y, const char* title, const char* subtitle, std::vector<juce::Point<float>> targets)
{
    // The closing false is centred: the label point is then the chip's top left corner.
    return { { x, y }, juce::String::fromUTF8 (title), juce::String::fromUTF8 (subtitle), std::move (targets), false };
}

/** Where a leader leaves its chip and the control point that bends it toward the target:
    from the side facing the target, the control point staying level with that side's middle. */
std::pair<juce::Point<float>, juce::Point<float>> mapLeaderStart (juce::Rectangle<float> chip, juce::Point<float> p)
{
    const auto cx = chip.getCentreX(), cy = chip.getCentreY();
    // Height is tested before side, so a target above and to the left is reached from the top
    // edge. With the chip's top at 100 and the target at y = 50, the control point sits at 100 +
    // 0.7 * (50 - 100) = 65, straight above the start; the leader leaves upright and then bends.
    if (p.y < chip.getY())
        return { { cx, chip.getY() }, { cx, chip.getY() + 0.7f * (p.y - chip.getY()) } };
    if (p.y > chip.getBottom())
        return { { cx, chip.getBottom() }, { cx, chip.getBottom() + 0.7f * (p.y - chip.getBottom()) } };
    if (p.x < chip.getX())
        return { { chip.getX(), cy }, { chip.getX() + 0.7f * (p.x - chip.getX()), cy } };
    // What remains is a target level with the chip and to its right, or one inside it.
    return { { chip.getRight(), cy }, { chip.getRight() + 0.7f * (p.x - chip.getRight()), cy } };
}
} // namespace
} // namespace TOV_UNITY_ID

HelpMap::HelpMap()
{
    // Allows the map to take the focus, without which keyPressed would not be called for Escape;
    // taking it is a separate step.
    setWantsKeyboardFocus (true);
}

const std::vector<HelpMap::Item>& HelpMap::items() const
{
    using namespace TOV_UNITY_ID;
    // Points on the generated room: each leader ends on the unit its chip names.
    static const std::vector<Item> room{
        mapItem (317.5f, 312.5f, "Picture frames", "Hang your own photos", { { 409.0f, 121.0f } }),
        mapItem (856.25f, 127.5f, "The sign", "See the tov from above", { { 1305.0f, 37.0f } }),
        mapItem (1368.0f, 57.5f, "Practice timer", "", { { 1533.0f, 80.0f } }), // beside the clock, clear of its digits
        mapItem (1162.5f, 368.75f, "Amp", "Tone and volume", { { 1070.0f, 397.5f } }),
        mapItem (525.0f, 587.5f, "Guitar", "Tuner", { { 170.0f, 860.0f } }),
        mapItem (1590.0f, 250.0f, "Metronome", "", { { 1660.0f, 455.0f } }),
        mapItem (1000.0f, 600.0f, "Tape deck", "Play along with songs", { { 1356.0f, 684.0f } }),
        mapItem (1240.0f, 900.0f, "Magazines", "Take a closer look", { { 1500.0f, 833.0f } }),
        mapItem (600.0f, 655.0f, "Pedals & pedalboard", "Click a pedal to tweak it, or the board to see them all from above", { { 862.5f, 727.0f }, { 942.5f, 831.0f } }),
        mapItem (1250.0f, 592.0f, "Audio Station", "Interface and latency", { { 1370.0f, 505.0f } }),
        mapItem (1640.0f, 900.0f, "Presets", "Save and load your sounds", { { 1771.0f, 760.0f } }),
    };
    static const std::vector<Item> office{
        mapItem (456.25f, 425.0f, "Phone", "Manual, what's new, support, website", { { 602.5f, 620.0f } }),
        mapItem (545.0f, 762.5f, "Notes", "A note appears on the phone when there is news", { { 731.25f, 597.5f } }),
    };
    // Any place other than 1 gets the room. The lists are static, built on the first call and
    // shared by all maps, so the reference stays valid and must not be used to hold per-map state.
    return place == 1 ? office : room;
}

juce::AffineTransform HelpMap::cover (float width, float height)
{
    using namespace TOV_UNITY_ID;
    // The canvas fills the map and keeps its shape, so chips stay on the photograph.
    const auto s = juce::jmax (width / mapCanvasWidth, height / mapCanvasHeight);
    // The larger ratio fills the window and the overhang is split evenly between two sides. At
    // 1900 x 2100 the scale is 2 and the shift (-950, 0), so the canvas centre (950, 525) lands on
    // (950, 1050), the window's centre, and the left and right quarters fall outside.
    return juce::AffineTransform::scale (s).translated ((width - mapCanvasWidth * s) / 2.0f, (height - mapCanvasHeight * s) / 2.0f);
}

float HelpMap::unitScale (float width, float height)
{
    using namespace TOV_UNITY_ID;
    // One unit is one pixel when the canvas is shown at 0.8 of its size, as at 1520 x 840. Built
    // on the same ratio as cover, so chips grow with the picture and keep their distance from each
    // other.
    return juce::jmax (width / mapCanvasWidth, height / mapCanvasHeight) / 0.8f;
}

juce::Typeface::Ptr HelpMap::semibold()
{
    // Made on the first call and then shared, since paint asks for the face several times in a
    // frame.
    static const auto face = juce::Typeface::createSystemTypefaceFor (DialogueFonts::Hanken600_ttf, (size_t) DialogueFonts::Hanken600_ttfSize);
    return face;
}

juce::Typeface::Ptr HelpMap::regular()
{
    static const auto face = juce::Typeface::createSystemTypefaceFor (DialogueFonts::Hanken400_ttf, (size_t) DialogueFonts::Hanken400_ttfSize);
    return face;
}

juce::Font HelpMap::font (juce::Typeface::Ptr typeface, float height)
{
    return juce::Font (typeface).withHeight (height);
}

juce::Rectangle<float> HelpMap::chipBox (const Item& item, const juce::AffineTransform& transform, float u) const
{
    // The wider of the two texts sets the width, measured with the same faces and heights paint
    // draws with; change them in both places or text gets cut.
    auto w = font (semibold(), 15.0f * u).getStringWidthFloat (item.title);
    if (item.subtitle.isNotEmpty())
        w = juce::jmax (w, font (regular(), 12.0f * u).getStringWidthFloat (item.subtitle));
    w = juce::jmax (w, 0.0f);

    auto p = item.label.transformedBy (transform);
    // 12 units of padding at either side: at u = 1 a widest text of 100 gives a chip 124 wide, 46
    // high with a subtitle and 30 without.
    const auto width = 24.0f * u + w;
    // For a centred item the label point is the middle of the top edge.
    if (item.centred)
        p.x -= width / 2.0f;
    return { p.x, p.y, width, (item.subtitle.isNotEmpty() ? 46.0f : 30.0f) * u };
}

bool HelpMap::hitTest (int, int)
{
    // Mouse clicks go to whatever lies under the map; key presses follow the focus and are not
    // affected.
    return false;
}

bool HelpMap::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey || key.getModifiers().isAnyModifierKeyDown())
        return false;
    // An empty std::function would throw when called. Escape counts as used either way.
    if (onClose)
        onClose();
    return true;
}

void HelpMap::paint (juce::Graphics& g)
{
    using namespace TOV_UNITY_ID;
    const auto width = (float) getWidth(), height = (float) getHeight();
    // Below a pixel the scale, and with it the font heights, would shrink to nothing.
    if (width < 1.0f || height < 1.0f)
        return;

    const auto transform = cover (width, height);
    const auto u = unitScale (width, height);
    const auto& list = items();

    // Leaders first, so every chip lies over every leader.
    for (const auto& item : list)
    {
        // The same box is worked out again for the chips below and for the hint's search, so
        // leaders start exactly on the chip's edge.
        const auto box = chipBox (item, transform, u);
        // An item may have several targets, each with its own leader. Both pedal targets lie below
        // their chip (at 1520 x 840 its bottom is at 570 and they are at about 582 and 665), so
        // both leaders leave from the middle of the bottom edge.
        for (const auto& target : item.targets)
        {
            const auto p = target.transformedBy (transform);
            const auto [start, control] = mapLeaderStart (box, p);
            juce::Path leader;
            leader.startNewSubPath (start);
            leader.quadraticTo (control, p);
            g.setColour (mapLeaderInk);
            g.strokePath (leader, juce::PathStrokeType (1.4f * u, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

            // The dark disc goes first and is 3 units wider, leaving a rim of 1.5 around the dot
            // so it stands out from the picture.
            g.setColour (mapDotShadow);
            g.fillEllipse (juce::Rectangle<float> (10.0f * u, 10.0f * u).withCentre (p));
            g.setColour (mapDotInk);
            g.fillEllipse (juce::Rectangle<float> (7.0f * u, 7.0f * u).withCentre (p));
        }
    }

    const auto titleFont = font (semibold(), 15.0f * u);
    const auto subtitleFont = font (regular(), 12.0f * u);
    for (const auto& item : list)
    {
        const auto box = chipBox (item, transform, u);
        g.setColour (mapPanelFill);
        g.fillRoundedRectangle (box, 7.0f * u);
        g.setColour (mapOutline);
        g.drawRoundedRectangle (box, 7.0f * u, 1.0f);

        // Takes off the left padding alone. The right padding stays as slack, so rounding does not
        // make drawText shorten a title that was measured to fit.
        const auto textWidth = juce::jmax (box.getWidth() - 12.0f * u, 0.0f);
        g.setColour (mapTitleInk);
        g.setFont (titleFont);
        // The title row is 30 units high, the height of a chip without a subtitle, so a lone title
        // sits in its middle; a subtitle goes in the row from 24 to 42 of the 46.
        g.drawText (item.title, juce::Rectangle<float> (box.getX() + 12.0f * u, box.getY() + u, textWidth, 30.0f * u), juce::Justification::centredLeft, true);
        if (item.subtitle.isNotEmpty())
        {
            g.setColour (mapSubtitleInk);
            g.setFont (subtitleFont);
            g.drawText (item.subtitle, juce::Rectangle<float> (box.getX() + 12.0f * u, box.getY() + 24.0f * u, textWidth, 18.0f * u), juce::Justification::centredLeft, true);
        }
    }

    // No callback, or an empty rectangle, means no hint. The rectangle is used as it comes, so it
    // has to be in this component's pixels.
    const auto chip = helpChipArea ? helpChipArea() : juce::Rectangle<float>();
    if (chip.getWidth() <= 0.0f || chip.getHeight() <= 0.0f)
        return;

    // The narrow layout below splits this text at its first ". ", so it must keep two sentences.
    const juce::String first ("Anything marked can be clicked. Walk up to it and explore.");
    const juce::String second ("Click anywhere else to go back.");
    // The hint is sized in plain pixels, not in units, so it stays the same size in any window.
    const auto hintFont = font (regular(), 12.0f);
    std::vector<std::pair<juce::String, juce::Colour>> lines{ { first, mapTitleInk }, { second, mapSubtitleInk } };
    // Holds lines by reference, so the second call measures the three lines that replace these
    // two.
    const auto widest = [&]
    {
        auto w = 0.0f;
        for (const auto& line : lines)
            w = juce::jmax (w, hintFont.getStringWidthFloat (line.first));
        return w;
    };
    // Two lines of 16 with 5 above and below make the 42 pixels; the panel's bottom is level with
    // the chip's.
    auto panel = juce::Rectangle<float> (chip.getRight() + 8.0f, chip.getBottom() - 42.0f, widest() + 24.0f, 42.0f);
    if (panel.getRight() > width - 8.0f)
    {
        // A window too narrow for the line beside the chip: one sentence a line, rather than cut
        // at the window's edge, at the left edge, as high as it covers no chip and no leader's
        // end (the top left corner if there is no such place above the strip).
        lines = { { first.upToFirstOccurrenceOf (". ", true, false).trimEnd(), mapTitleInk },
                  { first.fromFirstOccurrenceOf (". ", false, false), mapTitleInk },
                  { second, mapSubtitleInk } };
        // The fallback place, kept if the search finds nothing. Three lines need 10 + 48 = 58
        // pixels.
        panel = { 8.0f, 8.0f, widest() + 24.0f, 10.0f + 16.0f * (float) lines.size() };
        const auto clear = [&] (juce::Rectangle<float> r)
        {
            for (const auto& item : list)
            {
                // Keeps 2 pixels from chips and, below, 6 from the leaders' ends. The curves
                // themselves are not tested, so the panel may cover part of one.
                if (chipBox (item, transform, u).intersects (r.expanded (2.0f)))
                    return false;
                for (const auto& target : item.targets)
                    if (r.expanded (6.0f).contains (target.transformedBy (transform)))
                        return false;
            }
            return true;
        };
        // Tries y = 8, 10, 12 and so on, and takes the first clear place, which is the highest. It
        // stops once the panel would come within 8 pixels of the help chip's top.
        for (auto y = 8.0f; y + panel.getHeight() <= chip.getY() - 8.0f; y += 2.0f)
            if (clear (panel.withY (y)))
            {
                panel.setY (y);
                break;
            }
    }
    g.setColour (mapPanelFill);
    g.fillRoundedRectangle (panel, 6.0f);
    g.setColour (mapOutline);
    g.drawRoundedRectangle (panel, 6.0f, 1.0f);

    // The panel was made 24 wider than its widest line, so taking 24 off gives that line just the
    // width it was measured at.
    const auto lineWidth = juce::jmax (panel.getWidth() - 24.0f, 0.0f);
    g.setFont (hintFont);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        g.setColour (lines[i].second);
        g.drawText (lines[i].first, juce::Rectangle<float> (panel.getX() + 12.0f, panel.getY() + 5.0f + 16.0f * (float) i, lineWidth, 16.0f), juce::Justification::centredLeft, true);
    }
}
