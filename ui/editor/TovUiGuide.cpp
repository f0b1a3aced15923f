// The main UI's share of the first-run guide: its hooks, its 100 ms step, the clicks and keys
// that end or replay it, and where it resumes when a main UI is built. [message thread]

#include "TovUi.h"

#include "common/AppPaths.h"
#include "audio/Presets.h"
#include "common/UnityId.h"
#include "ui/foundation/KeyPresses.h"
#include "ui/room/TovView.h"

#include <cstdlib>

namespace TOV_UNITY_ID
{
namespace
{
    /** Whether the guide may speak and its clock may run: the room overview with the power on, no
        office, no popup. A forced step asks only for the overview without the office, unless the
        caller wants the plain rule. */
    bool roomLive (const TovUi& ui, bool plainRule)
    {
        if (ui.view == nullptr || ui.view->unit.isNotEmpty() || ui.officeShown)
            return false;
        if (ui.forcedStep != 0 && !plainRule)
            return true;
        return ui.view->powerOn && !ui.popup.isVisible();
    }

    /** A visible card goes away: faded where the room is live, at once where it is not. */
    void putCardAway (TovUi& ui, bool live)
    {
        auto& card = ui.guide.card;
        if (!card.isVisible())
            return;
        if (!live)
            card.hideNow();
        else if (!card.isFading())
            card.dismiss();
    }

    /** A press in the room overview: the last scene ends, the first only steps aside until the
        next guide step. The room handles the press afterwards as usual. */
    void guideClicked (TovUi& ui)
    {
        auto& dialogue = ui.dialogue;
        if (dialogue.scene == 0 || !ui.guide.card.isVisible())
            return;
        if (dialogue.scene == 8)
            dialogue.setScene (0);
        ui.guide.card.hideNow();
        if (dialogue.scene == 0)
            ui.finishGuide();
        else if (ui.forcedStep == 0)
            dialogue.save (ui.onboardedFile);
    }
} // namespace
} // namespace TOV_UNITY_ID

void TovUi::bindGuide()
{
    using namespace TOV_UNITY_ID;
    addChildComponent (guide);
    guide.setBounds (getLocalBounds());
    guide.card.onClose = [this]
    { finishGuide(); };
    guide.card.onHelp = [this]
    { openHelp(); };

    view->onGuideClick = [this] (juce::Point<float>)
    { guideClicked (*this); };
    view->onKey = [this] (const juce::KeyPress& key)
    { return keyPressed (key); };
    view->onHelp = [this]
    { openHelp(); };

    onboardedFile = Presets::folder().getChildFile ("onboarded");
    lastGuideTick = juce::Time::getMillisecondCounterHiRes();
    dialogue = {};
    // Only a regular file marks the guide as done: a folder, a pipe or a device of that
    // name is no marker.
    if (!AppPaths::isRegularFile (onboardedFile))
        dialogue.resume (onboardedFile);

    // Forced even after onboarding: the clock then stands still and nothing is written.
    if (const auto* forced = std::getenv ("ZB_GUIDE"))
    {
        const auto v = Onboarding::readInt (juce::String::fromUTF8 (forced));
        forcedStep = v < 2 ? 1 : juce::jmin (v, 4);
        dialogue.setScene (v >= 2 ? 8 : 4);
    }
}

void TovUi::updateGuide()
{
    using namespace TOV_UNITY_ID;
    if (view == nullptr)
        return;

    const auto now = juce::Time::getMillisecondCounterHiRes();
    const auto dt = (now - lastGuideTick) / 1000.0;
    lastGuideTick = now;
    const auto before = dialogue.scene;

    // Only live time counts, and a long stall (a parked editor, a busy host) counts as a
    // quarter second at most.
    if (dialogue.scene != 0 && forcedStep == 0 && roomLive (*this, false))
    {
        dialogue.time += juce::jlimit (0.0, 0.25, dt);
        const auto line = Onboarding::speech (dialogue.scene);
        if (line.seconds > 0.0 && dialogue.time >= Onboarding::typingSeconds (line) + line.seconds)
            dialogue.setScene (dialogue.scene == 4 ? 8 : 0);
    }

    if (dialogue.revision != savedRevision)
    {
        savedRevision = dialogue.revision;
        if (forcedStep == 0 && dialogue.scene != 0)
            dialogue.save (onboardedFile);
    }

    const auto live = roomLive (*this, false);
    if (dialogue.scene == 0)
    {
        if (before != 0 && forcedStep == 0)
            Onboarding::complete (onboardedFile);
        putCardAway (*this, live);
        return;
    }

    if (live)
    {
        guide.setVisible (true);
        guide.card.setBounds (guide.getLocalBounds());
        guide.card.showLine (Onboarding::speech (dialogue.scene), dialogue.revision, dialogue.time);
    }
    else if (guide.card.isVisible())
    {
        guide.card.hideNow();
    }
}

void TovUi::finishGuide()
{
    using namespace TOV_UNITY_ID;
    dialogue.setScene (0);
    putCardAway (*this, roomLive (*this, true));
    if (forcedStep == 0)
        Onboarding::complete (onboardedFile);
}

void TovUi::openHelp()
{
    forcedStep = 0;
    showOffice (false, false);
    if (view != nullptr)
    {
        // As the room's own way out of a close-up: back to the overview, no typing left over.
        view->unit = {};
        view->tapeTyping = 0;
        view->repaint();
    }
    dialogue.setScene (4);
    lastGuideTick = juce::Time::getMillisecondCounterHiRes();
    updateGuide();
}

bool TovUi::keyPressed (const juce::KeyPress& key)
{
    using namespace TOV_UNITY_ID;
    if (ZB::isPlainKey (key, juce::KeyPress::F1Key))
    {
        openHelp();
        return true;
    }

    // Without a guide every key goes on to the room: the paper's name field, the devices.
    if (dialogue.scene == 0)
        return false;

    if (ZB::isPlainKey (key, juce::KeyPress::escapeKey))
    {
        finishGuide();
        return true;
    }

    if (roomLive (*this, true))
        return guide.card.handleKey (key);
    return false;
}
