#include "OfficeView.h"

#include "ui/foundation/PreparedArt.h"

OfficeView::OfficeView()
{
    setWantsKeyboardFocus (true);
}

OfficeView::~OfficeView() = default;

void OfficeView::load (const juce::File& folder)
{
    const auto file = folder.getChildFile ("office.png");
    if (folder != juce::File() && file.existsAsFile())
        officeImage = ZB::PreparedArt::load (file);
}

void OfficeView::setLogo (std::unique_ptr<juce::Drawable> newLogo, float aspect)
{
    logo = std::move (newLogo);
    logoAspect = aspect;
    repaint();
}

void OfficeView::showWide()
{
    view = View::wide;
    otherCloseView = false;
    entranceFade = 0.0f;
    repaint();
}

void OfficeView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0b0a0c));
    if (officeImage.isValid())
        g.drawImage (officeImage, getLocalBounds().toFloat(), juce::RectanglePlacement::fillDestination);
}

bool OfficeView::keyPressed (const juce::KeyPress& key)
{
    if (onKey)
        onKey (key);
    return onKey && key.getKeyCode() == juce::KeyPress::F1Key
        && ! key.getModifiers().isAnyModifierKeyDown();
}
