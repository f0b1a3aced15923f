#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A card over the main UI that offers to install an update already downloaded and checked:
    a title naming the version, a progress or result message above a fixed line about when
    the update installs, and three buttons. It only shows what its owner writes into it; the
    owner installs the three actions. [message thread] */
class UpdateCard : public juce::Component
{
public:
    UpdateCard();

    /** "Install now". An empty hook makes its button do nothing. */
    std::function<void()> onInstallNow;
    /** "Next time I open the app". */
    std::function<void()> onNextTime;
    /** "Not yet", Escape, and a press outside the card. */
    std::function<void()> onNotYet;

    juce::TextButton installNowButton{ "Install now" };
    juce::TextButton nextTimeButton{ "Next time I open the app" };
    juce::TextButton notYetButton{ "Not yet" };

    juce::String version; // shown in the title
    juce::String message; // shown first in the body
    bool ready = false;   // the title ends " is ready" instead of " update"

    /** The card in component pixels: min (width - 40, 560) wide, 280 tall, centred.
        [message thread] */
    juce::Rectangle<int> cardArea() const;

    /** The fixed note the body shows under the message. */
    static juce::String installNote();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateCard)
};
