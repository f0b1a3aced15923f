#include "TovUi.h"

#include "audio/TovCore.h"
#include "ui/foundation/ResourcePaths.h"
#include "ui/room/TovView.h"

TovUi::TovUi (TovCore& c, bool)
    : core (c),
      engine (c.engine),
      metronome (c.metronome)
{
    setLookAndFeel (&lookAndFeel);
    view = std::make_unique<TovView> (ZB::ResourcePaths::find ("render/ui"));
    office = std::make_unique<OfficeView>();
    addChildComponent (*office);
    addAndMakeVisible (*view);
    addChildComponent (guide);
    addChildComponent (supportCard);
    addChildComponent (updateCard);
    addChildComponent (helpMap);
    addChildComponent (popup);
    setSize (1520, 840);
    startTimer (100);
}

TovUi::~TovUi()
{
    setLookAndFeel (nullptr);
}

void TovUi::syncControlsFromParams() {}

void TovUi::finishStartup()
{
    if (view == nullptr)
        return;
    view->startupScratch = {};
    view->warm = 1.0f;
    view->zoom = view->unit.isNotEmpty() ? 1.0f : 0.0f;
    view->repaint();
}

void TovUi::setNotice (const juce::String&) {}
void TovUi::showOffice (bool) {}
void TovUi::updateGuide() {}
void TovUi::openHelp() {}
void TovUi::openHelpMap() {}
void TovUi::finishGuide() {}
void TovUi::stickUpdateNote() {}
void TovUi::updateNotes() {}
void TovUi::updateChosen() {}
void TovUi::updateDeclined() {}

void TovUi::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0b0a0c));
}

bool TovUi::keyPressed (const juce::KeyPress&)
{
    return false;
}

void TovUi::resized()
{
    for (auto* c : std::initializer_list<juce::Component*> { view.get(), office.get(), &guide, &helpMap,
                                                              &supportCard, &updateCard, &popup })
        if (c != nullptr)
            c->setBounds (getLocalBounds());
}

void TovUi::timerCallback() {}
void TovUi::buildControls() {}
void TovUi::bindRoom() {}
void TovUi::restoreGuide() {}
void TovUi::readDebugEnvironment() {}
