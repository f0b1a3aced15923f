#include "Guide.h"

DialogueCard::DialogueCard()
{
    setAlwaysOnTop (true);
}

bool DialogueCard::handleKey (const juce::KeyPress& key)
{
    if (key.getModifiers().isAnyModifierKeyDown())
        return false;
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        if (onClose)
            onClose();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::F1Key)
    {
        if (onHelp)
            onHelp();
        return true;
    }
    return false;
}

void DialogueCard::hideNow()
{
    setVisible (false);
    stopTimer();
    shownRevision = -1;
    fadeStart = -1.0;
}

Guide::Guide()
{
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (false, true);
    addChildComponent (card);
    addChildComponent (skipButton);
    addChildComponent (helpButton);
    skipButton.onClick = [this]
    {
        if (onSkip)
            onSkip();
    };
    startTimer (33);
}

Guide::~Guide() = default;

void Guide::setAnimationActive (bool active)
{
    animating = active;
    if (active && isVisible())
        startTimer (33);
    else
        stopTimer();
}

void Guide::resized()
{
    card.setBounds (getLocalBounds());
}
