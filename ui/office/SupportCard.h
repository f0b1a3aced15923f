#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The support form: a reply address, a subject and a message sent to the product's site.
    [message thread]

    First cut: the fields and state the main UI touches. */
class SupportCard : public juce::Component
{
public:
    SupportCard();

    std::function<void()> onClose;

    juce::String status;
    int ticket = 0;
    bool sending = false;
    juce::TextEditor email, subject, message;
    juce::TextButton sendButton { "Send" }, closeButton { "Not now" };

    void resized() override;
    void paint (juce::Graphics&) override;
};
