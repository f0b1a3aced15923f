// The main UI's side of the office: switching between the room and the office, and the
// office's hooks that lead back to the room, to the support form and to help.

#include "TovUi.h"

#include "ui/foundation/ResourcePaths.h"
#include "ui/room/TovView.h"

void TovUi::bindOffice()
{
    office->onBack = [this]
    { showOffice (false, false); };
    office->onSupport = [this]
    { openSupportForm(); };
    office->onKey = [this] (const juce::KeyPress& key)
    {
        if (key.getModifiers().isAnyModifierKeyDown())
            return;
        if (key.getKeyCode() == juce::KeyPress::F1Key)
            openHelp();
        else if (key.getKeyCode() == juce::KeyPress::escapeKey && dialogue.scene != 0)
            finishGuide();
    };
}

void TovUi::showOffice (bool show, bool)
{
    if (office == nullptr)
        return;

    officeShown = show;

    if (show)
    {
        if (guide.card.isVisible())
            guide.card.hideNow();
    }

    if (view != nullptr)
    {
        view->roomActive = !show;
        view->refreshVisualActivity();
    }

    office->setVisible (show);

    if (show)
    {
        if (!officeLoaded)
        {
            office->load (ZB::ResourcePaths::find ("render/ui"));
            officeLoaded = true;
        }
        // The office always opens on its wide view, and its entrance plays again.
        office->showWideView();
        office->entranceFade = 0.0f;
        office->toFront (false);
    }
    else if (view != nullptr)
    {
        view->toFront (false);
    }

    // The help map's own close hides it and clears both views' help marks.
    if (helpMap.isVisible() && helpMap.onClose != nullptr)
        helpMap.onClose();

    resized();
    repaint();
}
