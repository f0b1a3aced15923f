#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The guide's speech card. [message thread]

    First cut: the hooks, the key rule and the hide operation. */
class DialogueCard : public juce::Component,
                     private juce::Timer
{
public:
    DialogueCard();

    std::function<void (int)> onAnswer;
    std::function<void()> onClose;
    std::function<void()> onHelp;

    /** Escape calls onClose, F1 calls onHelp (both without modifiers); true when used. */
    bool handleKey (const juce::KeyPress& key);
    /** Invisible at once, timer stopped, nothing shown. */
    void hideNow();

    bool active = false;
    int shownRevision = -1;
    double fadeStart = -1.0;

private:
    void timerCallback() override {}
};

/** The first-run guide's overlay over the main UI: the speech card and its hint buttons.
    [message thread] */
class Guide : public juce::Component,
              private juce::Timer
{
public:
    class HintButton : public juce::TextButton
    {
    public:
        using juce::TextButton::TextButton;
    };

    Guide();
    ~Guide() override;

    std::function<void()> onSkip;

    /** Pauses or resumes the guide's animation clock and its 33 ms timer. */
    void setAnimationActive (bool active);
    bool isAnimationActive() const noexcept { return animating; }

    DialogueCard card;
    HintButton skipButton { "Skip" };
    HintButton helpButton;
    int overlayState = -1; // -2: the power-key spotlight; -1: none

    void resized() override;

private:
    void timerCallback() override {}

    bool animating = true;
};
