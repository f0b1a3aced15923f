#pragma once

#include "ui/foundation/Postit.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The office: the second room, with the telephone, the help chip and its own post-it.
    It acts on nothing itself; the main UI installs its hooks. [message thread]

    First cut: it holds the hooks, the view state and the logo, and paints the office picture. */
class OfficeView : public juce::Component
{
public:
    enum class View { wide, phone, noteCloseUp };

    OfficeView();
    ~OfficeView() override;

    std::function<void()> onBack;
    std::function<void()> onSupport;
    std::function<void (bool)> onUpdateChoice;
    std::function<void()> onHelpChip;
    std::function<void()> onHelpDismiss;
    std::function<void (const juce::KeyPress&)> onKey;

    /** Loads the office's pictures from the art folder; called the first time it is shown. */
    void load (const juce::File& folder);
    /** The visible logo and its width / height. */
    void setLogo (std::unique_ptr<juce::Drawable> logo, float aspect);
    /** Back to the wide view with nothing highlighted. */
    void showWide();

    View view = View::wide;
    bool otherCloseView = false;
    bool helpOpen = false;
    /** The help chip in view pixels, placed when the view paints; empty outside the wide view. */
    juce::Rectangle<float> helpChip;
    float entranceFade = 0.0f;
    ZB::Postit::Note note;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    juce::Image officeImage;
    std::unique_ptr<juce::Drawable> logo;
    float logoAspect = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OfficeView)
};
