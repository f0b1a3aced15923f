#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The update card: a downloaded and checked version, ready to install. [message thread]

    First cut: the fields and buttons the main UI touches. */
class UpdateCard : public juce::Component
{
public:
    UpdateCard();

    std::function<void()> onInstallNow;
    std::function<void()> onNextTime;
    std::function<void()> onNotYet;

    juce::String version;
    juce::String message;
    bool ready = false;
    juce::TextButton installNowButton { "Install now" };
    juce::TextButton nextTimeButton { "Next time I open the app" };
    juce::TextButton notYetButton { "Not yet" };

    void resized() override;
    void paint (juce::Graphics&) override;
};
