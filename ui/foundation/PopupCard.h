#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

/** The plug-in's modal message card: a dimmed backdrop over the owner's whole area with a dark
    rounded card in the middle showing an icon, an upper-case title, a wrapped body and a row of
    buttons. It decides nothing: the chosen button's id goes to onChoice, and hiding the card is
    the owner's business. A plain component, no timer. [message thread]

    The owner adds it hidden, keeps it on top and gives it its whole area as bounds.
*/
class PopupCard : public juce::Component
{
public:
    enum class Icon : int
    {
        done = 0,  // green disc, white tick
        error = 1, // red disc, white cross
        notice = 2 // amber disc, dark "i"
    };

    struct Button
    {
        juce::String label;
        int id = 0;           // handed to onChoice; the card gives it no meaning
        bool primary = false; // filled amber; Return chooses the first primary button
    };

    /** Builds the card empty; the owner adds it hidden. [message thread] */
    PopupCard();
    ~PopupCard() override;

    /** Called with the chosen button's id on a click, Return or Escape; empty means ignore.
        [message thread] */
    std::function<void (int)> onChoice;

    /** Replaces the content, clears the hover, shows the card in front and takes the keyboard
        focus. Calling it while showing replaces the content in place. [message thread] */
    void show (Icon icon, const juce::String& title, const juce::String& body, std::vector<Button> buttons);

    /** The card rectangle: 600 wide, as tall as the body needs, centred in the component.
        [message thread] */
    juce::Rectangle<float> card() const;

    /** One rectangle per button, in button order, centred along the card's lower edge.
        [message thread] */
    std::vector<juce::Rectangle<float>> buttonRects() const;

    /** What the card shows now, as last given to show(). [message thread] */
    Icon getIcon() const noexcept { return icon; }
    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getBody() const noexcept { return body; }
    const std::vector<Button>& getButtons() const noexcept { return buttons; }

    /** Index of the button under the pointer, or -1. [message thread] */
    int getHoverIndex() const noexcept { return hoverIndex; }

    /** Tracks the hovered button. [message thread] */
    void mouseMove (const juce::MouseEvent&) override;
    /** A release on a button chooses it. [message thread] */
    void mouseUp (const juce::MouseEvent&) override;
    /** [message thread] */
    void paint (juce::Graphics&) override;
    /** Return and Escape choose; every key is consumed so none reaches the owner. [message thread] */
    bool keyPressed (const juce::KeyPress&) override;

    /** Title font: Big Shoulders 800 at 40 px. [message thread] */
    static juce::Font titleFont();
    /** Button font: Hanken 600 at height h. [message thread] */
    static juce::Font semiFont (float h);
    /** Body font: Hanken 400 at 19 px. [message thread] */
    static juce::Font bodyFont();

private:
    juce::AttributedString bodyText (juce::Colour colour, juce::Justification justification) const;
    int buttonAt (juce::Point<float> position) const;
    void choose (int index);

    Icon icon = Icon::notice;
    juce::String title, body;
    std::vector<Button> buttons;
    int hoverIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PopupCard)
};
