#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The support form: a reply address, a subject and a message sent to the product web
    site's "support" endpoint together with the build and the operating system; the reply's
    ticket number is then shown. Owned by the main UI, which opens it and hides it when it
    asks to close. [message thread] */
class SupportCard : public juce::Component
{
public:
    SupportCard();

    /** Validates the three texts and, when they pass, sends them on a worker thread. The
        reply comes back through the message queue; a card destroyed meanwhile drops it.
        Does nothing while a request is in flight. [message thread] */
    void submit();

    /** The look of the card's editors: dark field, amber focus outline and caret. */
    static void style (juce::TextEditor& editor);

    /** The request's "build" value: the product version followed by " vst3". */
    static juce::String buildText();
    /** The request's "os" value: the operating system's version text with the product's
        usual prefix. [any thread] */
    static juce::String osText();

    void paint (juce::Graphics&) override;
    /** Escape without modifiers calls onClose; every other key is left to others. */
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    /** Asks the owner to close the card; may be empty. */
    std::function<void()> onClose;

    /** The message field: its hint wraps over the field's lines, where the framework draws an
        editor's hint on one line and cuts it. */
    class MessageEditor : public juce::TextEditor
    {
    public:
        juce::Colour hintColour;
        void paintOverChildren (juce::Graphics&) override;
    };

    juce::TextEditor emailEditor, subjectEditor;
    MessageEditor messageEditor;
    juce::TextButton sendButton{ "Send" }, notNowButton{ "Not now" };

    juce::String status; // a validation hint or a send failure; empty when nothing to say
    int ticket = 0;      // the ticket of the request sent; above 0 in the sent state
    bool sending = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SupportCard)
};
