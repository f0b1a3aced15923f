#include "UpdateCard.h"

#include "common/UnityId.h"

namespace TOV_UNITY_ID
{
namespace
{
constexpr int updateCardHeight = 280;
constexpr int updateCardInset = 28;

const juce::Colour updateCardAmber (0xffffb452);
} // namespace
} // namespace TOV_UNITY_ID

UpdateCard::UpdateCard()
{
    using namespace TOV_UNITY_ID;
    setInterceptsMouseClicks (true, true);
    setAlwaysOnTop (true);
    // Escape reaches the card only while it holds the keyboard focus.
    setWantsKeyboardFocus (true);

    for (auto* button : { &installNowButton, &nextTimeButton, &notYetButton })
    {
        button->setColour (juce::TextButton::buttonColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x14));
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x29));
        button->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        button->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        // The look-and-feel outlines buttons in the combo-box outline colour.
        button->setColour (juce::ComboBox::outlineColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x40));
        addAndMakeVisible (*button);
    }
    installNowButton.setColour (juce::TextButton::buttonColourId, updateCardAmber);
    installNowButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff1a1208));

    installNowButton.onClick = [this]
    {
        if (onInstallNow)
            onInstallNow();
    };
    nextTimeButton.onClick = [this]
    {
        if (onNextTime)
            onNextTime();
    };
    notYetButton.onClick = [this]
    {
        if (onNotYet)
            onNotYet();
    };
}

juce::Rectangle<int> UpdateCard::cardArea() const
{
    using namespace TOV_UNITY_ID;
    const auto w = getWidth(), h = getHeight();
    const auto cw = juce::jmin (w - 40, 560);
    return { w / 2 - cw / 2, h / 2 - updateCardHeight / 2, cw, updateCardHeight };
}

void UpdateCard::resized()
{
    using namespace TOV_UNITY_ID;
    const auto card = cardArea();
    const auto a = juce::jmax (card.getWidth() - 2 * updateCardInset, 0);
    const auto left = card.getX() + updateCardInset;
    const auto top = card.getY() + 216;

    const auto b1 = juce::jmin (a, 150);
    const auto gap = juce::jmin (a - b1, 10);
    const auto b2 = juce::jmin (a - b1 - gap, 230);
    // "Not yet" keeps the gap from its neighbour: in a card narrower than all three keys at
    // full width it gives up width rather than touch it.
    const auto b3 = juce::jlimit (0, 100, a - b1 - gap - b2 - gap);

    installNowButton.setBounds (left, top, b1, 40);
    nextTimeButton.setBounds (left + b1 + gap, top, b2, 40);
    notYetButton.setBounds (left + a - b3, top, b3, 40);
}

juce::String UpdateCard::installNote()
{
    // The companion program installs the update once the host has quit; the plug-in comes back
    // with the host.
    return "Tovmark closes with your DAW and then opens the system installer. When installation finishes, open your DAW again.";
}

void UpdateCard::paint (juce::Graphics& g)
{
    using namespace TOV_UNITY_ID;
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x47));

    const auto card = cardArea();
    const auto box = card.toFloat();
    const auto x = (float) card.getX(), y = (float) card.getY();
    const auto a = juce::jmax (card.getWidth() - 2 * updateCardInset, 0);

    // The glass's alpha is the least that keeps the body 7:1 over a white room and the room's
    // own contrast behind the glass under 1.5:1, so the lit room's shapes stay out of the text.
    g.setColour (juce::Colour (0xcc0c0c12));
    g.fillRoundedRectangle (box, 18.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x1a), 0.0f, y, juce::Colours::white.withAlpha ((juce::uint8) 0), 0.0f, y + 126.0f, false));
    g.fillRoundedRectangle (box, 18.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x38));
    g.drawRoundedRectangle (box, 18.0f, 1.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x59));
    g.drawLine (x + 24.0f, y + 1.0f, x + box.getWidth() - 24.0f, y + 1.0f, 1.0f);

    const auto left = card.getX() + updateCardInset;
    g.setColour (updateCardAmber);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText ("UPDATE", left, card.getY() + 24, a, 16, juce::Justification::topLeft, false);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (24.0f, juce::Font::bold));
    g.drawText ("Tovmark " + version + (ready ? " is ready" : " update"), left, card.getY() + 46, a, 32, juce::Justification::topLeft, false);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xd1));
    g.setFont (juce::Font (15.0f));
    g.drawFittedText (message + "\n\n" + installNote(),
                      { left, card.getY() + 86, a, 100 },
                      juce::Justification::topLeft,
                      5,
                      1.0f);
}

void UpdateCard::mouseDown (const juce::MouseEvent& event)
{
    const auto card = cardArea().toFloat();
    const auto p = event.position;
    const bool inside = p.x >= card.getX() && p.x < card.getRight() && p.y >= card.getY() && p.y < card.getBottom();
    if (!inside && onNotYet)
        onNotYet();
}

bool UpdateCard::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey && !key.getModifiers().isAnyModifierKeyDown())
    {
        if (onNotYet)
            onNotYet();
        return true;
    }
    return false;
}
