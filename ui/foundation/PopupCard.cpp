/*
 * Lays out, draws and handles input for a message card whose geometry is computed from its current
 * content, not stored. show() replaces that content; card() measures the wrapped body to find the
 * height, and buttonRects() places the buttons from the card's lower edge. Painting and hit
 * testing both go through these two, so what is drawn and what can be clicked agree. Mouse
 * releases and keys are turned into a button index and end in choose(), which reports the id. The
 * hover index is the one piece of state that the pointer changes.
 */
#include "ui/foundation/PopupCard.h"

#include "common/UnityId.h"

#include <DialogueFonts.h>

namespace TOV_UNITY_ID
{
namespace
{
constexpr float cardWidth = 600.0f;
constexpr float bodyInset = 36.0f;  // body margin on each side
constexpr float aboveBody = 118.0f; // icon and title
constexpr float belowBody = 104.0f; // button row
constexpr float bodyLineSpacing = 6.0f;
constexpr float buttonMinWidth = 150.0f;
constexpr float buttonPadding = 56.0f;
constexpr float buttonGap = 14.0f;
constexpr float buttonHeight = 46.0f;
constexpr float buttonRowFromBottom = 70.0f;

struct CardTypefaces
{
    juce::Typeface::Ptr title, semi, body;
};

// The static is filled on the first call, so the embedded font data is parsed then and not at load
// time. Later calls return the same reference.
const CardTypefaces& cardTypefaces()
{
    // Made once per process and kept to the end: the card lays its text out on every paint.
    static const CardTypefaces faces = []
    {
        const auto make = [] (const char* data, int size)
        { return juce::Typeface::createSystemTypefaceFor (data, (size_t) size); };

        return CardTypefaces{ make (DialogueFonts::BigShoulders800_ttf, DialogueFonts::BigShoulders800_ttfSize),
                              make (DialogueFonts::Hanken600_ttf, DialogueFonts::Hanken600_ttfSize),
                              make (DialogueFonts::Hanken400_ttf, DialogueFonts::Hanken400_ttfSize) };
    }();

    return faces;
}

// Measures the label by laying out its glyphs without wrapping. The -1 takes in all glyphs from
// the first, and true counts white space as part of the width.
float singleLineWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

juce::Colour iconColour (PopupCard::Icon icon)
{
    switch (icon)
    {
        case PopupCard::Icon::done:
            return juce::Colour (0xff3fae5a);
        case PopupCard::Icon::error:
            return juce::Colour (0xffe0503c);
        // Leaves the switch for the amber below, which also serves as the result for a value
        // outside the enum.
        case PopupCard::Icon::notice:
            break;
    }

    return juce::Colour (0xffffb452);
}
} // namespace
} // namespace TOV_UNITY_ID

PopupCard::PopupCard()
{
    // Without this the card could not take the focus in show(), and keyPressed() would get no
    // Return or Escape.
    setWantsKeyboardFocus (true);
}

PopupCard::~PopupCard() = default;

juce::Font PopupCard::titleFont()
{
    using namespace TOV_UNITY_ID;
    return juce::Font (cardTypefaces().title).withHeight (40.0f);
}

juce::Font PopupCard::semiFont (float h)
{
    using namespace TOV_UNITY_ID;
    return juce::Font (cardTypefaces().semi).withHeight (h);
}

juce::Font PopupCard::bodyFont()
{
    using namespace TOV_UNITY_ID;
    return juce::Font (cardTypefaces().body).withHeight (19.0f);
}

void PopupCard::show (Icon newIcon, const juce::String& newTitle, const juce::String& newBody, std::vector<Button> newButtons)
{
    icon = newIcon;
    title = newTitle;
    body = newBody;
    buttons = std::move (newButtons);
    // The old index refers to the previous button list and could highlight an unrelated new
    // button.
    hoverIndex = -1;

    // Visibility comes first, because a component can take the keyboard focus only while it is
    // showing.
    setVisible (true);
    toFront (true);
    grabKeyboardFocus();
    repaint();
}

// Used both to measure the body in card() and to draw it in paint(). Font, spacing and wrapping
// are set here so the two layouts break lines alike; the callers vary just colour and
// justification.
juce::AttributedString PopupCard::bodyText (juce::Colour colour, juce::Justification justification) const
{
    using namespace TOV_UNITY_ID;
    juce::AttributedString text;
    text.setWordWrap (juce::AttributedString::byWord);
    text.setJustification (justification);
    text.setLineSpacing (bodyLineSpacing);
    text.append (body, bodyFont(), colour);
    return text;
}

juce::Rectangle<float> PopupCard::card() const
{
    using namespace TOV_UNITY_ID;
    juce::TextLayout layout;
    // The wrap width is 600 - 2 x 36 = 528. A body 46 px high then gives a card of 46 + 118 + 104
    // = 268 px.
    layout.createLayout (bodyText (juce::Colours::white, juce::Justification::left), cardWidth - 2.0f * bodyInset);

    const auto height = layout.getHeight() + aboveBody + belowBody;
    return { (float) getWidth() / 2.0f - cardWidth / 2.0f, (float) getHeight() / 2.0f - height / 2.0f, cardWidth, height };
}

std::vector<juce::Rectangle<float>> PopupCard::buttonRects() const
{
    using namespace TOV_UNITY_ID;
    std::vector<float> widths;
    widths.reserve (buttons.size());
    auto total = 0.0f;

    for (const auto& button : buttons)
    {
        // A label 60 px wide would need 116 and is raised to 150, while one of 120 px gets 176.
        // With the gap of 14 that row is 340 wide and starts 170 left of the card's centre.
        widths.push_back (std::max (buttonMinWidth, singleLineWidth (semiFont (18.0f), button.label) + buttonPadding));
        total += widths.back();
    }

    // The test keeps an empty list away from size() - 1, which is unsigned and would wrap to a
    // huge number.
    if (buttons.size() > 1)
        total += buttonGap * (float) (buttons.size() - 1);

    const auto area = card();
    auto left = area.getCentreX() - total / 2.0f;
    std::vector<juce::Rectangle<float>> rects;
    rects.reserve (widths.size());

    for (const auto w : widths)
    {
        // The row starts 70 above the lower edge and is 46 high, which leaves 24 px below it.
        rects.emplace_back (left, area.getBottom() - buttonRowFromBottom, w, buttonHeight);
        left += w + buttonGap;
    }

    return rects;
}

int PopupCard::buttonAt (juce::Point<float> position) const
{
    const auto rects = buttonRects();

    for (size_t i = 0; i < rects.size(); ++i)
    {
        const auto& r = rects[i];

        // Left and top edges belong to the button, right and bottom edges do not. A point in the
        // gap between two buttons matches neither and gives -1.
        if (position.x >= r.getX() && position.y >= r.getY() && position.x < r.getRight() && position.y < r.getBottom())
            return (int) i;
    }

    return -1;
}

void PopupCard::choose (int index)
{
    // Callers pass -1 for no button and rely on this range check. The id goes out by value and the
    // button list is not read afterwards, so the handler may call show() with new buttons.
    if (index >= 0 && index < (int) buttons.size() && onChoice != nullptr)
        onChoice (buttons[(size_t) index].id);
}

void PopupCard::mouseMove (const juce::MouseEvent& e)
{
    const auto index = buttonAt (e.position);

    // Moves within one button, or across empty space, stop here and cause no repaint.
    if (index == hoverIndex)
        return;

    hoverIndex = index;
    setMouseCursor (index >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void PopupCard::mouseUp (const juce::MouseEvent& e)
{
    // The release position is tested afresh instead of using hoverIndex, so a tap with no earlier
    // move still finds its button.
    choose (buttonAt (e.position));
}

bool PopupCard::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();

    // With a modifier held, these two keys choose nothing but are still consumed.
    if ((code == juce::KeyPress::returnKey || code == juce::KeyPress::escapeKey) && !key.getModifiers().isAnyModifierKeyDown())
    {
        auto chosen = -1;

        if (code == juce::KeyPress::returnKey)
        {
            // If no button is primary, chosen stays -1 and Return does nothing.
            for (size_t i = 0; i < buttons.size() && chosen < 0; ++i)
                if (buttons[i].primary)
                    chosen = (int) i;
        }
        else
        {
            for (size_t i = 0; i < buttons.size() && chosen < 0; ++i)
                if (!buttons[i].primary)
                    chosen = (int) i;

            // When all buttons are primary, Escape falls back to the last one, so a card with a
            // single primary button can be answered by either key. With no buttons this gives -1,
            // which choose() ignores.
            if (chosen < 0)
                chosen = (int) buttons.size() - 1;
        }

        choose (chosen);
    }

    // Consumed whatever it was, so nothing reaches the owner while the card has the focus.
    return true;
}

void PopupCard::paint (juce::Graphics& g)
{
    using namespace TOV_UNITY_ID;
    g.fillAll (juce::Colour (0x78000000));

    const auto area = card();

    {
        // Drawn before the card, whose fill then covers the middle and leaves the shadow showing
        // around the edges.
        juce::Path shadow;
        shadow.addRoundedRectangle (area.translated (6.0f, 14.0f), 20.0f);
        juce::DropShadow (juce::Colour (0xa6000000), 36, {}).drawForPath (g, shadow);
    }

    g.setColour (juce::Colour (0xf0100f14));
    g.fillRoundedRectangle (area, 18.0f);
    g.setColour (juce::Colour (0x3dffffff));
    // The half pixel inset keeps the 1 px outline inside the card and on whole pixels.
    g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f, std::max (area.getWidth() - 1.0f, 0.0f), std::max (area.getHeight() - 1.0f, 0.0f), 18.0f, 1.0f);

    // The disc has radius 26, so its left edge is 36 px into the card, in line with the body text.
    const juce::Point<float> c (area.getX() + 62.0f, area.getY() + 66.0f);
    g.setColour (iconColour (icon));
    g.fillEllipse (c.x - 26.0f, c.y - 26.0f, 52.0f, 52.0f);

    const juce::PathStrokeType glyphStroke (6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    switch (icon)
    {
        case Icon::done:
        {
            juce::Path tick;
            tick.startNewSubPath (c.x - 12.0f, c.y + 1.0f);
            tick.lineTo (c.x - 3.0f, c.y + 11.0f);
            tick.lineTo (c.x + 13.0f, c.y - 10.0f);
            g.setColour (juce::Colours::white);
            g.strokePath (tick, glyphStroke);
            break;
        }
        case Icon::error:
        {
            juce::Path cross;
            cross.startNewSubPath (c.x - 10.0f, c.y - 10.0f);
            cross.lineTo (c.x + 10.0f, c.y + 10.0f);
            cross.startNewSubPath (c.x + 10.0f, c.y - 10.0f);
            cross.lineTo (c.x - 10.0f, c.y + 10.0f);
            g.setColour (juce::Colours::white);
            g.strokePath (cross, glyphStroke);
            break;
        }
        case Icon::notice:
        {
            g.setColour (juce::Colour (0xff1e1408));
            g.fillRoundedRectangle (c.x - 3.0f, c.y - 4.0f, 6.0f, 17.0f, 2.0f);
            g.fillEllipse (c.x - 4.0f, c.y - 15.0f, 8.0f, 8.0f);
            break;
        }
    }

    g.setColour (juce::Colour (0xfff4ead6));
    g.setFont (titleFont());
    // The title gets one line and may be squeezed to three quarters of its width before it is
    // shortened.
    g.drawFittedText (title.toUpperCase(),
                      juce::Rectangle<int> ((int) area.getX() + 104, (int) area.getY() + 40, (int) area.getWidth() - 130, 52),
                      juce::Justification::centredLeft,
                      1,
                      0.75f);

    {
        const auto textWidth = area.getWidth() - 2.0f * bodyInset;
        juce::TextLayout layout;
        layout.createLayout (bodyText (juce::Colour (0xffd6cec0), juce::Justification::topLeft), textWidth);
        // Uses the width card() measured with, so the text fits the height reserved for it; the
        // extra 4 px is slack at the bottom.
        layout.draw (g, { area.getX() + bodyInset, area.getY() + aboveBody, textWidth, layout.getHeight() + 4.0f });
    }

    const auto rects = buttonRects();

    for (size_t i = 0; i < rects.size(); ++i)
    {
        const auto& r = rects[i];
        // Rectangles and buttons share their indices, so i selects the label, the style and the
        // hover state together.
        const auto hovered = (int) i == hoverIndex;

        if (buttons[i].primary)
        {
            g.setColour (juce::Colour (hovered ? 0xffffbc64 : 0xffffb452));
            g.fillRoundedRectangle (r, 10.0f);
            g.setColour (juce::Colour (0xff1a1208));
        }
        else
        {
            g.setColour (juce::Colour (hovered ? 0x29ffffff : 0x17ffffff));
            g.fillRoundedRectangle (r, 10.0f);
            g.setColour (juce::Colour (0x73ffffff));
            g.drawRoundedRectangle (r.reduced (0.5f), 10.0f, 1.0f);
            g.setColour (juce::Colour (0xfff0e8da));
        }

        g.setFont (semiFont (18.0f));
        g.drawText (buttons[i].label, r, juce::Justification::centred, true);
    }
}
