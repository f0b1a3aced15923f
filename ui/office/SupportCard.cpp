#include "SupportCard.h"

SupportCard::SupportCard()
{
    setAlwaysOnTop (true);
    for (auto* c : std::initializer_list<juce::Component*> { &email, &subject, &message, &sendButton, &closeButton })
        addAndMakeVisible (c);
    message.setMultiLine (true);
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
}

void SupportCard::resized()
{
    auto area = getLocalBounds().withSizeKeepingCentre (520, 360);
    email.setBounds (area.removeFromTop (32));
    area.removeFromTop (8);
    subject.setBounds (area.removeFromTop (32));
    area.removeFromTop (8);
    auto row = area.removeFromBottom (32);
    message.setBounds (area.withTrimmedBottom (8));
    closeButton.setBounds (row.removeFromLeft (row.getWidth() / 2).reduced (4, 0));
    sendButton.setBounds (row.reduced (4, 0));
}

void SupportCard::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xcc000000));
}
