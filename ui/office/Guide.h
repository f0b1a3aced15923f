#pragma once

#include "Onboarding.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>

/** The first-run guide's speaking card: a dark rounded card in the middle of its area with a
    lamp on its top edge, a title that types itself in capitals, one body line and a golden bar
    that shrinks while the line is on screen. The main UI decides what it says and when.

    All animation follows one card clock in seconds: `time` at `clockStart` (a high-resolution
    millisecond count), extrapolated while the clock runs and the card is on screen. Sizes are
    laid out on a 1520 x 840 reference and scaled with the component. [message thread] */
class DialogueCard : public juce::Component,
                     public juce::Timer
{
public:
    DialogueCard();
    ~DialogueCard() override;

    /** Escape without modifiers; the main UI ends the guide. */
    std::function<void()> onClose;
    /** F1 without modifiers; the main UI replays the guide. */
    std::function<void()> onHelp;

    Onboarding::Speech line;
    int shownRevision = -1;   // guide revision of line; -1 while hidden
    double time = 0.0;        // card clock (seconds) at clockStart
    double clockStart = 0.0;  // ms, when the clock was last set
    bool clockRunning = true; // false only while the editor is closed
    double fadeStart = -1.0;  // ms, when the fade-out began; -1 when not fading
    juce::Rectangle<float> cardRect;

    /** Shows a line at the guide time (seconds). A new revision restarts the line's appearance
        and cancels a fade; the revision on show keeps its fade going. */
    void showLine (const Onboarding::Speech& speech, int revision, double guideTime);
    /** Fades the card out over 280 ms, then hides it; a second call changes nothing. */
    void dismiss();
    /** Invisible at once, timer stopped, nothing shown. */
    void hideNow();

    bool isFading() const noexcept { return fadeStart >= 0.0; }
    /** The card clock now, in seconds. */
    double cardTime() const;
    /** The card rectangle in component pixels (the same for every t). */
    juce::Rectangle<float> frame (double t) const;
    /** The reference-canvas scale of the current size, at least 0.1. */
    float scale() const;
    /** The head face (Big Shoulders 800) or the body face (Hanken 400) at a height. */
    static juce::Font font (float height, bool head);
    /** Escape calls onClose, F1 calls onHelp (both without modifiers); true when used. */
    bool handleKey (const juce::KeyPress& key);

    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void timerCallback() override;

private:
    /** A blurred silhouette (white, its alpha the shadow) and where it goes. */
    struct Blur
    {
        juce::Image image;
        juce::Point<int> at;
    };

    /** Lays the card out again and repaints where it was and where it is. */
    void refreshCard();
    juce::Rectangle<int> shadowArea (juce::Rectangle<float> r) const;
    /** The blur of a shape, made once per key: blurring is most of a frame's cost. */
    const Blur& blurred (const juce::Path& shape, int radius, juce::Point<int> offset, const juce::String& key);
    static void drawBlur (juce::Graphics& g, const Blur& blur, juce::Colour colour);

    std::map<juce::String, Blur> blurs; // by shape, radius and offset; emptied on resize

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogueCard)
};

/** The transparent, always-on-top layer over the whole main UI that carries the dialogue card.
    It draws nothing and lets every click through, except on the card while the card is on
    screen and not fading. [message thread] */
class Guide : public juce::Component
{
public:
    Guide();
    ~Guide() override;

    DialogueCard card;

    /** Freezes (false) or resumes (true) the card clock; the editor calls it when it parks
        the main UI and when it shows a parked one again. Nothing changes before the overlay
        has shown a line. */
    void setAnimationActive (bool active);

    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Guide)
};
