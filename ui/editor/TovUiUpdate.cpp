#include "TovUi.h"

#include "common/AppPaths.h"
#include "audio/Presets.h"
#include "audio/TovCore.h"
#include "ui/room/TovView.h"
#include "update/ProductSite.h"
#include "common/Sys.h"
#include "common/UnityId.h"

#include <utility>

namespace TOV_UNITY_ID
{
namespace
{
// The core's offer hook carries its owner, so a main UI only ever clears its own: a second
// main UI on the same core may have installed a newer one.
struct OfferHook
{
    TovUi* owner;
    void operator() (UpdateCheck::Info info) const { owner->offerArrived (std::move (info)); }
};

// The marker holds one version number; anything far larger is not ours and reads as empty.
constexpr juce::int64 markerBytes = 4096;

const juce::String scheduledText ("Downloaded. Quit your DAW when ready.");
const juce::String notScheduledText ("Could not schedule the installer. Choose try again.");

/** The offer's release page, or the site's download page when it names none. */
void openReleasePage (const UpdateCheck::Info& offer)
{
    ZB::Sys::openExternal (offer.page.isNotEmpty() ? offer.page : ZB::ProductSite::page ("/download"));
}

/** True when the offer names a package the plug-in can fetch and check itself: an https
    address and a digest of 64 hexadecimal digits. */
bool offerIsDownloadable (const UpdateCheck::Info& info)
{
    return info.download.startsWithIgnoreCase ("https://") && info.sha256.length() == 64 && info.sha256.containsOnly ("0123456789abcdefABCDEF");
}

juce::File updateStateFile()
{
    return AppPaths::dataDir().getChildFile ("update_pending.json");
}

/** Why the companion program did not install the package, as the note says it. */
juce::String notInstalledText (const juce::String& version, const juce::String& reason)
{
    return "Tovmark " + version + " was not installed" + (reason.isNotEmpty() ? ": " + reason : juce::String()) + ".";
}
} // namespace
} // namespace TOV_UNITY_ID

//==============================================================================
void TovUi::bindUpdates()
{
    using namespace TOV_UNITY_ID;
    core.onUpdateAvailable = OfferHook{ this };

    const auto answer = [this] (bool accept)
    {
        if (accept)
            updateChosen();
        else
            updateDeclined();
    };
    view->onUpdateAnswer = answer;
    office->onUpdateChoice = answer;

    updateCard.onNotYet = [this]
    {
        // A re-check that "Install now" started must not act when it answers.
        cardInstallPending = false;
        updateCard.setVisible (false);
    };

    updateCard.onInstallNow = [this]
    {
        if (updateBusy)
            return;
        updateBusy = true;
        cardInstallPending = true;
        updateCard.message = "Checking before installation...";
        updateCard.ready = false;
        updateCard.installNowButton.setEnabled (false);
        updateCard.nextTimeButton.setEnabled (false);
        updateCard.repaint();

        updateRequest = ZB::Updater::checkReady (updateOffer, [this] (ZB::Updater::Progress p)
                                                 { cardReport (std::move (p)); });
    };

    updateCard.onNextTime = [this]
    {
        if (ZB::Updater::saveState (updateOffer, "scheduled", updateStateFile()))
        {
            updateCard.setVisible (false);
            updateState = UpdateState::scheduled;
            updateStatus = "Saved. You can change or cancel this choice here.";
            stickUpdateNote();
            return;
        }
        updateCard.message = "Could not save your choice. Please try again.";
        updateCard.ready = true;
        updateCard.installNowButton.setEnabled (true);
        updateCard.nextTimeButton.setEnabled (true);
        updateCard.repaint();
    };

    updateState = UpdateState::idle;
    updateBusy = false;
    updateTicks = 0;
    cardInstallPending = false;

    // How the companion program's last install ended, told once after it wrote it: the
    // core outlives this main UI, which is built again at every opening of the editor.
    using Kind = ZB::Updater::InstallOutcome::Kind;
    if (!core.installOutcome.has_value())
        core.installOutcome = ZB::Updater::takeInstallOutcome();
    auto& outcome = *core.installOutcome;
    if (outcome.fresh && outcome.kind == Kind::installed)
    {
        outcome.fresh = false;
        updateState = UpdateState::installed;
        setNotice ({});
    }
    else if (outcome.fresh && outcome.kind == Kind::refused)
    {
        outcome.fresh = false;
        showRefusal (outcome.offer);
    }
    else if (outcome.fresh && outcome.kind == Kind::failed)
    {
        showNotInstalled (outcome);
    }
    else if (core.latestUpdate.version.isNotEmpty())
    {
        // An offer found before the editor opened shows as a note at once, without the popup.
        if (wasRefused (core.latestUpdate))
            showRefusal (core.latestUpdate);
        else
            setNotice ({});
    }
}

void TovUi::unbindUpdates()
{
    using namespace TOV_UNITY_ID;
    if (updateRequest != nullptr)
        updateRequest->cancel();
    if (auto* hook = core.onUpdateAvailable.target<OfferHook>(); hook != nullptr && hook->owner == this)
        core.onUpdateAvailable = nullptr;
}

void TovUi::countUpdateTick()
{
    if (updateTicks++ >= 863999)
    {
        updateTicks = 0;
        core.checkForUpdate();
    }
}

//==============================================================================
void TovUi::offerArrived (UpdateCheck::Info info)
{
    using namespace TOV_UNITY_ID;
    if (! updateBusy)
    {
        // A package the companion program refused is never offered for download again.
        if (wasRefused (info))
        {
            if (updateState == UpdateState::idle || updateState == UpdateState::blocked || updateState == UpdateState::installed)
                showRefusal (info);
            return;
        }

        // Another offer takes the place of one that has ended.
        if ((updateState == UpdateState::blocked || updateState == UpdateState::installed) && ! info.sha256.equalsIgnoreCase (updateOffer.sha256))
        {
            updateOffer = {};
            updateState = UpdateState::idle;
            updateStatus = {};
        }
    }

    setNotice ({});

    if (info.version.isEmpty() || popup.isVisible() || officeShown)
        return;

    // Written only when the popup shows, so an offer that could not be announced now is
    // announced with its next delivery.
    const auto marker = Presets::folder().getChildFile ("update-popup-shown");
    if (AppPaths::readRegularText (marker, markerBytes).value_or (juce::String()).trim() == info.version)
        return;

    AppPaths::replaceFileText (marker, info.version, "\r\n");
    popup.show (PopupCard::Icon::notice,
                "Update available",
                "Tovmark " + info.version + " is ready to download.\nYour presets and settings stay as they are.",
                { { "Later", 7, false }, { "Update now", 8, true } });
}

void TovUi::updateChosen()
{
    using namespace TOV_UNITY_ID;
    if (updateBusy)
        return;

    if (updateState == UpdateState::installed)
        return;

    if (updateOffer.version.isEmpty())
        updateOffer = core.latestUpdate;
    const auto& offer = updateOffer;

    // Trying again cannot help here; the release page can.
    if (updateState == UpdateState::blocked)
    {
        openReleasePage (offer);
        return;
    }
    if (wasRefused (offer))
    {
        showRefusal (offer);
        return;
    }

    if (updateState == UpdateState::ready || updateState == UpdateState::scheduled)
    {
        updateBusy = true;
        updateRequest = ZB::Updater::checkReady (offer, [this] (ZB::Updater::Progress p)
                                                 { handOverReport (std::move (p)); });
        return;
    }

    if (!offerIsDownloadable (offer))
    {
        openReleasePage (offer);
        return;
    }

    updateBusy = true;
    updateState = UpdateState::downloading;
    updateStatus = "Starting download...";
    stickUpdateNote();

    updateRequest = ZB::Updater::fetch (offer.download, offer.sha256, offer.version, [this] (ZB::Updater::Progress p)
                                        { downloadReport (std::move (p)); });
}

void TovUi::downloadReport (ZB::Updater::Progress p)
{
    using namespace TOV_UNITY_ID;
    updateStatus = p.message;
    if (p.failed)
    {
        updateBusy = false;
        updateState = p.permanent ? UpdateState::blocked : UpdateState::failed;
    }
    else if (p.ready)
    {
        updateBusy = false;
        if (ZB::Updater::scheduleAfterHost (updateOffer))
        {
            updateState = UpdateState::scheduled;
            updateStatus = scheduledText;
        }
        else
        {
            // Written only now: a "ready" before the hand-over would send a program that
            // already waits for this package away, and the new one leaves as it finds it.
            ZB::Updater::saveState (updateOffer, "ready", updateStateFile());
            notScheduled();
        }
    }
    else
    {
        updateState = p.phase == 1 ? UpdateState::checking : UpdateState::downloading;
    }
    stickUpdateNote();
}

void TovUi::handOverReport (ZB::Updater::Progress p)
{
    using namespace TOV_UNITY_ID;
    updateBusy = false;
    // The re-check's own message is not shown: only whether the hand-over happened.
    if (p.failed)
    {
        updateState = UpdateState::failed;
        updateStatus = notScheduledText;
    }
    else if (!ZB::Updater::scheduleAfterHost (updateOffer))
    {
        notScheduled();
    }
    else
    {
        updateState = UpdateState::scheduled;
        updateStatus = scheduledText;
    }
    stickUpdateNote();
}

void TovUi::cardReport (ZB::Updater::Progress p)
{
    updateBusy = false;
    if (!cardInstallPending)
        return;
    cardInstallPending = false;
    updateState = UpdateState::failed;
    // The card never opens the installer itself; handing over is the note's business.
    updateStatus = p.failed ? p.message : juce::String ("Could not start the installer. Choose try again.");
    stickUpdateNote();
    updateCard.message = updateStatus;
    updateCard.ready = false;
    updateCard.installNowButton.setEnabled (false);
    updateCard.nextTimeButton.setEnabled (false);
    updateCard.repaint();
}

void TovUi::notScheduled()
{
    using namespace TOV_UNITY_ID;
    // The bundle's own reason when it cannot be replaced (trying again helps only once the
    // user has made its folder writable), else the general failure.
    bool fixable = false;
    const auto refusal = ZB::Updater::installRefusal (&fixable);
    updateState = refusal.isNotEmpty() && !fixable ? UpdateState::blocked : UpdateState::failed;
    updateStatus = refusal.isNotEmpty() ? refusal : notScheduledText;
}

bool TovUi::wasRefused (const UpdateCheck::Info& info) const
{
    if (!core.installOutcome.has_value())
        return false;
    const auto& outcome = *core.installOutcome;
    return outcome.kind == ZB::Updater::InstallOutcome::Kind::refused && info.sha256.isNotEmpty() && info.sha256.equalsIgnoreCase (outcome.offer.sha256);
}

void TovUi::showRefusal (const UpdateCheck::Info& info)
{
    using namespace TOV_UNITY_ID;
    updateOffer = info;
    updateState = UpdateState::blocked;
    const auto reason = core.installOutcome.has_value() ? core.installOutcome->reason : juce::String();
    updateStatus = notInstalledText (info.version, reason) + " Get it from the site.";
    setNotice ({});
}

void TovUi::showNotInstalled (const ZB::Updater::InstallOutcome& outcome)
{
    using namespace TOV_UNITY_ID;
    updateOffer = outcome.offer;
    updateState = UpdateState::failed;
    updateStatus = notInstalledText (outcome.offer.version, outcome.reason) + " It is tried again when you quit your DAW.";
    setNotice ({});

    updateBusy = true;
    updateRequest = ZB::Updater::checkReady (updateOffer, [this] (ZB::Updater::Progress p)
                                             { retryReport (std::move (p)); });
}

void TovUi::retryReport (ZB::Updater::Progress p)
{
    using namespace TOV_UNITY_ID;
    updateBusy = false;
    // Told, and handed over again or not: a main UI built later says nothing more of it.
    if (core.installOutcome.has_value())
        core.installOutcome->fresh = false;

    if (p.failed)
    {
        const auto outcome = core.installOutcome.value_or (ZB::Updater::InstallOutcome {});
        updateStatus = notInstalledText (outcome.offer.version, outcome.reason) + " " + p.message;
    }
    else if (!ZB::Updater::scheduleAfterHost (updateOffer))
        notScheduled();
    stickUpdateNote();
}

void TovUi::updateDeclined()
{
    using namespace TOV_UNITY_ID;
    if (updateState == UpdateState::installed)
    {
        // "ok": the news is told; an offer known meanwhile takes the note.
        updateState = UpdateState::idle;
        updateStatus = {};
        if (core.latestUpdate.version.isNotEmpty() || updateOffer.version.isNotEmpty())
        {
            stickUpdateNote();
            return;
        }
        if (view != nullptr)
            view->clearNote();
        if (office != nullptr)
        {
            office->note.clear();
            office->repaint();
        }
        return;
    }
    if (updateState == UpdateState::downloading && updateBusy)
    {
        // Waits for the worker; the partial download stays for the next attempt.
        if (updateRequest != nullptr)
            updateRequest->cancel();
        updateBusy = false;
        updateState = UpdateState::failed;
        updateStatus = "Paused. Choose try again to continue the download.";
        stickUpdateNote();
        return;
    }

    if (updateState == UpdateState::scheduled)
    {
        // A companion program waiting for the host sees the change and leaves.
        if (ZB::Updater::saveState (updateOffer, "ready", updateStateFile()))
        {
            updateState = UpdateState::ready;
            updateStatus = "Scheduled installation cancelled.";
        }
        else
        {
            updateStatus = "Could not cancel the schedule. Please try again.";
        }
        stickUpdateNote();
    }
}

//==============================================================================
void TovUi::stickUpdateNote()
{
    using namespace TOV_UNITY_ID;
    const auto& offer = updateOffer.version.isNotEmpty() ? updateOffer : core.latestUpdate;
    const auto& v = offer.version;

    switch (updateState)
    {
        case UpdateState::downloading:
            updateNotes ("Downloading update", noteBodyFor (offer), {}, "pause");
            break;
        case UpdateState::checking:
            updateNotes ("Checking update", noteBodyFor (offer), {}, "later");
            break;
        case UpdateState::ready:
            updateNotes ("Ready to install", "Tovmark " + v + " is downloaded. Choose when to install.", "install", "later");
            break;
        case UpdateState::scheduled:
            updateNotes ("Update scheduled",
                         "Tovmark " + v + " is downloaded. Quit your DAW when ready; the update installs when it has quit. Your session stays untouched.",
                         {},
                         "cancel");
            break;
        case UpdateState::failed:
            updateNotes ("Update paused", updateStatus, "try again", "later");
            break;
        case UpdateState::blocked:
            updateNotes ("Update not installed", updateStatus, "get it", "later");
            break;
        case UpdateState::installed:
            updateNotes ("Update installed",
                         "Tovmark " + (core.installOutcome.has_value() ? core.installOutcome->offer.version : juce::String (TOV_VERSION_STRING)) + " is installed. Your presets and settings stay as they are.",
                         {},
                         "ok");
            break;
        default:
            updateNotes (v + " is out", noteBodyFor (offer), offerIsDownloadable (offer) ? "download" : "get it", "later");
            break;
    }
}

void TovUi::updateNotes (const juce::String& title, const juce::String& body, const juce::String& action, const juce::String& dismiss)
{
    if (view != nullptr)
    {
        view->setNote (ZB::Postit::Kind::yellow, title, body, action, dismiss, true);
        view->note.footer = updateStatus;
        view->repaint();
    }

    if (office != nullptr)
    {
        auto& note = office->note;
        note.kind = ZB::Postit::Kind::yellow;
        note.title = title;
        note.body = body;
        note.primary = action;
        note.secondary = dismiss;
        note.footer = updateStatus;
        office->repaint();
    }
}

juce::String TovUi::noteBodyFor (const UpdateCheck::Info& info)
{
    auto text = "Tovmark " + info.version + " is out";
    if (info.notes.isNotEmpty())
        text << " - " << info.notes.trimCharactersAtEnd (". ");
    return text + ".\n\nDownload while you play. The update installs after you quit your DAW.";
}
