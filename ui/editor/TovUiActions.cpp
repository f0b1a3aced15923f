#include "TovUi.h"

#include "common/AppPaths.h"
#include "audio/Presets.h"
#include "audio/Settings.h"
#include "audio/TovCore.h"
#include "common/UnityId.h"
#include "ui/room/TovView.h"
#include "update/ProductSite.h"

#include <cstdio>
#include <cstdlib>

namespace TOV_UNITY_ID
{
namespace
{
const juce::String songFailedText ("Tovmark couldn't open that file.\nTry an MP3, WAV, AIFF, FLAC, OGG or M4A file.");

bool environmentHas (const char* name)
{
    // Set counts, whatever the value, even an empty one.
    return std::getenv (name) != nullptr;
}

juce::String noteColourName (ZB::Postit::Kind kind)
{
    switch (static_cast<int> (kind))
    {
        case 0:
            return "yellow";
        case 1:
            return "blue";
        default:
            return "pink";
    }
}
} // namespace
} // namespace TOV_UNITY_ID

//==============================================================================
// Presets

void TovUi::loadPreset (const juce::File& file)
{
    // A refused file changes nothing, but the controls are synced either way.
    if (Presets::load (engine.params, metronome, file))
        core.hostResyncPending.store (true);
    syncControlsFromParams();
}

namespace TOV_UNITY_ID
{
namespace
{
/** The file called name directly inside folder. Joined as text: the framework reads a name
    starting with "~" as a home path, which would put the file outside the folder. */
juce::File presetFileIn (const juce::File& folder, const juce::String& name)
{
    return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + name);
}

bool directlyIn (const juce::File& folder, const juce::File& file)
{
    return file.getParentDirectory() == folder && presetFileIn (folder, file.getFileName()) == file;
}
} // namespace
} // namespace TOV_UNITY_ID

bool TovUi::savePreset (const juce::String& name)
{
    using namespace TOV_UNITY_ID;
    // The paper has validated the name already; this only keeps the file inside the folder.
    const auto folder = Presets::folder();
    const auto file = presetFileIn (folder, name + ".xml");
    if (!directlyIn (folder, file) || file.getFileName() != name + ".xml")
        return false;
    return Presets::save (engine.params, metronome, file);
}

bool TovUi::savePresetTo (const juce::File& file)
{
    using namespace TOV_UNITY_ID;
    const auto folder = Presets::folder();
    if (!directlyIn (folder, file))
        return false;
    return Presets::save (engine.params, metronome, file);
}

void TovUi::deletePreset (const juce::File& file)
{
    using namespace TOV_UNITY_ID;
    // Deleted for good, so only a file that sits directly in the preset folder; anything else
    // is ignored as silently as a failed delete.
    const auto folder = Presets::folder();
    if (!AppPaths::existsAsFile (file) || !directlyIn (folder, file))
        return;
    std::remove (AppPaths::systemPath (file).c_str());
}

void TovUi::resetSettings()
{
    // Power, bypass, mono, the metronome's sync, the rate lock and the stereo switch stay.
    Settings::storeDefaults (engine.params, true);
    syncControlsFromParams();
}

//==============================================================================
// Popups

void TovUi::showMonoTrackPopup()
{
    popup.show (PopupCard::Icon::notice, "This track is mono", "For the best sound, put Tovmark on a stereo track.\r\nOn this track the tov plays its mono sound.", { { "OK", 6, true } });
}

void TovUi::askDeleteTake (int take)
{
    popup.show (PopupCard::Icon::notice, "Delete take " + juce::String (take) + "?", "It goes to the recycle bin, so you can still get it back.", { { "Keep it", 6, false }, { "Delete", 40, true } });
}

void TovUi::askRemoveRecent (int count, const juce::String& name)
{
    if (count == 1)
        popup.show (PopupCard::Icon::notice, "Remove from the list?", name + "\r\n" + "The file stays on your disk.", { { "Cancel", 6, false }, { "Remove", 43, true } });
    else
        popup.show (PopupCard::Icon::notice, "Remove " + juce::String (count) + " from the list?", "The files stay on your disk.", { { "Cancel", 6, false }, { "Remove", 43, true } });
}

void TovUi::answerPopup (int id)
{
    switch (id)
    {
        case 2:
        {
            // The card stays up while the support page opens; without a site address there is
            // no page, and the card says so instead.
            auto base = ZB::ProductSite::baseAddress();
            while (base.endsWithChar ('/'))
                base = base.dropLastCharacters (1);
            if (base.isEmpty())
                popup.show (PopupCard::Icon::notice, "No support address", "This build has no support address, so no support page was opened.", { { "OK", 6, true } });
            else if (openUrl)
                openUrl (juce::URL (base + "/support.php"));
            return;
        }
        case 8:
            popup.setVisible (false);
            updateChosen();
            return;
        case 40:
            popup.setVisible (false);
            if (view != nullptr)
                view->deleteTakeNow();
            return;
        case 43:
            popup.setVisible (false);
            if (view != nullptr)
                view->removeRecentNow();
            return;
        default:
            popup.setVisible (false);
            return;
    }
}

//==============================================================================
// Songs

void TovUi::chooseSong()
{
    // The new chooser is made before the old one goes, so the old dialog is replaced.
    songChooser = std::make_unique<juce::FileChooser> ("A song for the tape machine",
                                                       juce::File::getSpecialLocation (juce::File::userMusicDirectory),
                                                       "*.wav;*.mp3;*.flac;*.ogg;*.aif;*.aiff;*.wma;*.m4a",
                                                       true,
                                                       false,
                                                       nullptr);

    launchChooser (*songChooser, [safe = juce::Component::SafePointer<TovUi> (this)] (const juce::FileChooser& chooser)
                   {
        if (safe != nullptr)
            safe->songChosen (chooser.getResult()); });
}

void TovUi::songChosen (const juce::File& result)
{
    // A cancelled dialog gives the empty file, which is no regular file either.
    const auto file = AppPaths::fileFromSystem (result.getFullPathName());
    if (!AppPaths::existsAsFile (file) || view == nullptr || !view->onLoadSong)
        return;
    view->onLoadSong (file);
}

void TovUi::loadSong (const juce::File& file)
{
    core.tape.load (file, [safe = juce::Component::SafePointer<TovUi> (this)] (const juce::String& message)
                    {
        if (safe != nullptr)
            safe->songLoaded (message); });
}

void TovUi::songLoaded (const juce::String& message)
{
    using namespace TOV_UNITY_ID;
    if (message.isNotEmpty())
    {
        setNotice (message);
        if (!message.startsWith ("Still loading") && !popup.isVisible())
            popup.show (PopupCard::Icon::error, "That song didn't load", message.startsWith ("Could not read") ? songFailedText : message, { { "OK", 6, true } });
        if (view != nullptr)
            view->repaint();
        return;
    }

    ZB::Tape::SongPtr song;
    {
        const juce::SpinLock::ScopedLockType sl (core.tape.songLock);
        song = core.tape.song;
    }

    // A song already in the list keeps its stored loop settings; a new one is added with the
    // settings it has now.
    if (song != nullptr && song->file != juce::File() && !ZB::Tape::moveToTop (song->file))
        core.tape.remember();

    if (view != nullptr)
    {
        view->recentReadMs = 0.0;
        view->repaint();
    }
}

//==============================================================================
// Room and office hooks

void TovUi::showEqMenu()
{
    const bool warm = engine.params.eqWarm.load();

    juce::PopupMenu menu;
    menu.addSectionHeader ("EQ character");
    menu.addItem (1, "Clean", true, !warm);
    menu.addItem (2, "Warm - subtle harmonics", true, warm);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (view.get()),
                        [safe = juce::Component::SafePointer<TovUi> (this)] (int result)
                        {
                            if (safe != nullptr)
                                safe->applyEqChoice (result);
                        });
}

void TovUi::applyEqChoice (int result)
{
    // 0 is a dismissed menu; the pedal's on/off state is not the menu's business.
    if (result > 0)
        engine.params.eqWarm = result == 2;
}

void TovUi::setPower (bool on)
{
    if (on)
    {
        engine.params.powerOff = false;
        return;
    }

    engine.params.powerOff = true;
    engine.params.delayHold = false;
    metronome.stop();
    // The timer works the lamps out again on its next tick.
    if (view != nullptr)
        for (size_t i = 0; i < 5; ++i)
            view->pedalLevels[i] = 0.0f;
}

void TovUi::holdDelay (bool held)
{
    if (held)
    {
        // The setter runs only when the toggle really changes.
        delayToggle.setToggleState (true, juce::sendNotificationSync);
        engine.params.delayOn = true;
    }
    engine.params.delayHold = held;
}

void TovUi::toggleMono()
{
    if (core.monoTrack.load())
    {
        showMonoTrackPopup();
        return;
    }

    const bool mono = !engine.params.mono.load();
    engine.params.mono = mono;

    if (view != nullptr && (view->monoOn != mono || view->monoForced))
    {
        view->monoOn = mono;
        view->monoForced = false;
        view->repaint();
    }
}

void TovUi::showAudioSetup()
{
    setNotice ("Audio is handled by your DAW - buffer size and sample rate live in its audio settings. "
               "The tov follows whatever it is given.");
    if (!popup.isVisible())
        popup.show (PopupCard::Icon::notice, "Audio settings are in your DAW", "In the plugin, buffer size and sample rate are set in your DAW's audio settings.\n"
                                                                               "The tov follows whatever it is given.",
                    { { "OK", 6, true } });
}

void TovUi::tapeLevelChanged()
{
    core.tape.level = static_cast<float> (tapeLevel.getValue());
}

void TovUi::showStatus (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
}

//==============================================================================
// Debug environment

void TovUi::practiceLoopLoaded (const juce::String& message)
{
    // A failed load shows nothing.
    if (message.isNotEmpty())
        return;

    auto& tape = core.tape;
    ZB::Tape::SongPtr song;
    {
        const juce::SpinLock::ScopedLockType sl (tape.songLock);
        song = tape.song;
    }

    const double length = tape.lengthSec();
    const auto limited = [length] (double t)
    { return juce::jlimit (0.0, juce::jmax (0.0, length), t); };
    const double a1 = limited (0.48 * length), a2 = limited (0.22 * length);
    tape.a = juce::jmin (a1, a2);
    tape.b = juce::jmax (a1, a2);

    tape.passes = 0;
    tape.speed = 0.8f;
    tape.cap = 1.0f;
    tape.ramp = 0.02f;
    tape.loop = true;
    tape.passes = 0;
    if (tape.speed.load() > tape.cap.load())
        tape.cap = tape.speed.load();

    if (song != nullptr)
        tape.seekSec (0.3 * length);
    tape.remember();
    if (song != nullptr)
        tape.playing = true;
}

void TovUi::runDebugStep (const juce::String& viewName, const juce::String& metroMode)
{
    using namespace TOV_UNITY_ID;
    if (metroMode.isNotEmpty())
        metronome.setUiMode (metroMode);

    if (viewName == "office")
    {
        showOffice (true);
        if (environmentHas ("ZB_NOTE") && office != nullptr)
        {
            office->view = OfficeView::View::noteCloseUp;
            office->repaint();
        }
        return;
    }

    if (view != nullptr)
    {
        view->debugSelect (viewName, 40);

        const auto& note = view->note;
        if (environmentHas ("ZB_NOTE") && (note.title.isNotEmpty() || note.body.isNotEmpty()))
        {
            const auto unitName = "note_" + noteColourName (note.kind);
            if (view->closeFiles.count (unitName) != 0)
            {
                view->unit = unitName;
                view->zoom = 1.0f;
                view->repaint();
            }
        }
    }

    if (environmentHas ("ZB_CARD"))
    {
        updateCard.version = "0.5.1";
        updateCard.ready = true;
        updateCard.message = "Downloaded and checked.";
        updateCard.installNowButton.setEnabled (true);
        updateCard.nextTimeButton.setEnabled (true);
        updateCard.setVisible (true);
        updateCard.toFront (true);
        updateCard.resized();
        updateCard.repaint();
    }
}
