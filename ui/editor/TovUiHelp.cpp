/*
 * Wires and runs two overlays of the main UI, the help map over the room or the office and the
 * support card. The help chips and outside presses go through openHelpMap and closeHelpMap, which
 * keep the map's visibility and both views' helpOpen flags in step. bindHelp uses view and office
 * unchecked, so both must exist before it runs.
 */
#include "TovUi.h"

#include "ui/room/TovView.h"

#include <cstdlib>

void TovUi::bindHelp()
{
    addChildComponent (helpMap);
    helpMap.onClose = [this]
    { closeHelpMap(); };
    helpMap.helpChipArea = [this]
    {
        if (officeShown && office != nullptr)
            return office->helpChip;
        return view != nullptr ? view->helpKey : juce::Rectangle<float>();
    };

    // The help chips toggle the map; a press anywhere else in either view closes it and then
    // goes on to act there.
    const auto toggleMap = [this]
    {
        if (helpMap.isVisible())
            closeHelpMap();
        else
            openHelpMap();
    };
    const auto dismissMap = [this]
    {
        if (helpMap.isVisible())
            closeHelpMap();
    };
    view->onOpenHelpMap = toggleMap;
    view->onHideOverlay = dismissMap;
    office->onHelpChip = toggleMap;
    office->onHelpDismiss = dismissMap;

    supportCard.onClose = [this]
    { supportCard.setVisible (false); };
    addChildComponent (supportCard);

    if (const auto* place = std::getenv ("ZB_HELPMAP"))
    {
        // The SafePointer turns null if this UI is deleted during either wait, and the callback
        // then does nothing. With "office" the view switches after 1000 ms and the map is
        // requested 10 ms later.
        juce::Timer::callAfterDelay (1000, [safe = juce::Component::SafePointer<TovUi> (this), toOffice = juce::String::fromUTF8 (place) == "office"]
                                     {
            if (safe == nullptr)
                return;
            if (toOffice)
                safe->showOffice (true);
            juce::Timer::callAfterDelay (10, [safe]
                                         {
                if (safe != nullptr)
                    safe->openHelpMap(); }); });
    }
}

void TovUi::openHelpMap()
{
    // 0 is the room, 1 the office. The early returns come before any change, so a refused request
    // leaves the map and both flags as they were.
    int place = 0;
    if (officeShown)
    {
        // Only the office's wide view shows what the office's chips point at.
        if (office == nullptr || office->view != OfficeView::View::wide)
            return;
        place = 1;
    }
    else if (view == nullptr || view->unit.isNotEmpty() || !view->powerOn)
    {
        return;
    }

    if (helpMap.place != place)
    {
        helpMap.place = place;
        helpMap.repaint();
    }
    helpMap.setVisible (true);
    helpMap.toFront (true);

    if (view != nullptr && !view->helpOpen)
    {
        view->helpOpen = true;
        view->repaint();
    }
    if (office != nullptr && !office->helpOpen)
    {
        office->helpOpen = true;
        office->repaint();
    }
}

// Also reached through helpMap.onClose when showOffice switches views, so it clears both flags
// whichever view is showing.
void TovUi::closeHelpMap()
{
    helpMap.setVisible (false);
    if (view != nullptr && view->helpOpen)
    {
        view->helpOpen = false;
        view->repaint();
    }
    if (office != nullptr && office->helpOpen)
    {
        office->helpOpen = false;
        office->repaint();
    }
}

void TovUi::openSupportForm()
{
    // A fresh form state; what the user typed stays in the fields.
    supportCard.status = {};
    supportCard.ticket = 0;
    supportCard.sending = false;
    supportCard.setVisible (true);
    // Showing a component does not lay it out, so the layout is run here; keyboard focus needs a
    // showing component, hence setVisible first.
    supportCard.resized();
    supportCard.subjectEditor.grabKeyboardFocus();
    supportCard.repaint();
    supportCard.toFront (true);
}
