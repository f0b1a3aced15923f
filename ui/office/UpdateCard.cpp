#include "UpdateCard.h"

UpdateCard::UpdateCard()
{
    setAlwaysOnTop (true);
    addAndMakeVisible (installNowButton);
    addAndMakeVisible (nextTimeButton);
    addAndMakeVisible (notYetButton);
    installNowButton.onClick = [this] { if (onInstallNow) onInstallNow(); };
    nextTimeButton.onClick = [this] { if (onNextTime) onNextTime(); };
    notYetButton.onClick = [this] { if (onNotYet) onNotYet(); };
}

void UpdateCard::resized()
{
    auto row = getLocalBounds().withSizeKeepingCentre (600, 40);
    const int w = row.getWidth() / 3;
    installNowButton.setBounds (row.removeFromLeft (w).reduced (4, 0));
    nextTimeButton.setBounds (row.removeFromLeft (w).reduced (4, 0));
    notYetButton.setBounds (row.reduced (4, 0));
}

void UpdateCard::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xcc000000));
    g.setColour (juce::Colours::white);
    g.drawText (version + " - " + message, getLocalBounds().withSizeKeepingCentre (600, 40).translated (0, -50),
                juce::Justification::centred);
}
