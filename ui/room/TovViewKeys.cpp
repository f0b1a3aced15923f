/*
 * Routes key presses to whichever part of the view is taking input, and keeps held keys, dropped
 * songs and the timer in step with focus and visibility. keyPressed tries its receivers in a fixed
 * order: the outer key handler, help, number entry on the deck, Space, the paper's confirmation
 * and text, then number entry on the metronome. A true result consumes the key, while false lets
 * it travel on to the host. Losing focus or being hidden ends a held delay, because the matching
 * release may not arrive.
 */
#include "TovView.h"

#include "common/AppPaths.h"
#include "common/UnityId.h"
#include "practice/Metronome.h"
#include "practice/Tape.h"
#include "practice/Tuner.h"
#include "ui/foundation/KeyPresses.h"

// The room's keyboard, focus, dropped files, visual activity, cover fit and debug selection.
// [message thread]

namespace TOV_UNITY_ID
{
namespace
{
// Plain ASCII digits only, so a typed number holds no sign or decimal point when it is parsed.
bool isDigit (juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

/** The dropped paths the deck would take, in order, in the kept form whatever bytes their
    names hold. Relative paths are skipped: a file cannot be made from them. */
juce::Array<juce::File> audioFilesOf (const juce::StringArray& files)
{
    juce::Array<juce::File> found;
    for (const auto& path : files)
        if (juce::File::isAbsolutePath (path))
            if (const auto file = AppPaths::fileFromSystem (path); ZB::Tape::isAudioFile (file))
                found.add (file);
    return found;
}
} // namespace
} // namespace TOV_UNITY_ID

bool TovView::keyPressed (const juce::KeyPress& key)
{
    using namespace TOV_UNITY_ID;
    // The outer handler has first refusal, even while a number or a name is being typed.
    if (onKey && onKey (key))
        return true;

    if (ZB::isPlainKey (key, juce::KeyPress::F1Key))
    {
        if (onHelp)
            onHelp();
        return true;
    }

    // The platform's own codes: Backspace is 8 under X11, not 127.
    const int returnKey = juce::KeyPress::returnKey, escapeKey = juce::KeyPress::escapeKey,
              backspaceKey = juce::KeyPress::backspaceKey, spaceKey = juce::KeyPress::spaceKey;
    const auto character = key.getTextCharacter();

    // While the deck takes a number every key stops here, so none reaches the host.
    if (unit == "tape" && tapeTyping != 0 && tape != nullptr)
    {
        if (ZB::isPlainKey (key, returnKey))
        {
            if (tapeTypedText.isNotEmpty())
            {
                // Values are typed as percentages: "85" becomes 0.85. Return on an empty entry
                // skips this block and closes the entry with the old value kept.
                const auto v = (float) tapeTypedText.getIntValue() / 100.0f;
                // Holds speeds between half and full: "30" gives 0.5 and "120" gives 1.0.
                const auto clampSpeed = [v]
                { return v < 0.5f ? 0.5f : juce::jmin (v, 1.0f); };
                switch (tapeTyping)
                {
                    case TapeCellId::speed:
                        tape->speed.store (clampSpeed());
                        // The speed must not exceed the cap. The value just typed wins, so here
                        // the cap is raised to meet it.
                        if (tape->speed.load() > tape->cap.load())
                            tape->cap.store (tape->speed.load());
                        break;
                    case TapeCellId::ramp:
                        // The ramp goes no higher than a tenth: "5" gives 0.05, "25" gives 0.1.
                        tape->ramp.store (juce::jlimit (0.0f, 0.1f, v));
                        break;
                    case TapeCellId::upTo:
                        tape->cap.store (clampSpeed());
                        // The same rule from the other side: with the speed at 0.9, typing "70"
                        // for the cap brings the speed down to 0.7.
                        if (tape->speed.load() > tape->cap.load())
                            tape->speed.store (tape->cap.load());
                        break;
                    case TapeCellId::level:
                        tape->level.store (juce::jlimit (0.0f, 1.0f, v));
                        break;
                    default:
                        break;
                }
            }
            tapeTyping = 0;
            tapeTypedText = {};
        }
        else if (ZB::isPlainKey (key, backspaceKey))
        {
            tapeTypedText = tapeTypedText.dropLastCharacters (1);
        }
        else if (ZB::isPlainKey (key, escapeKey))
        {
            tapeTyping = 0;
            tapeTypedText = {};
        }
        else if (isDigit (character) && tapeTypedText.length() <= 2)
        {
            // The length test lets in a third digit but no fourth, enough for "100".
            tapeTypedText += juce::String::charToString (character);
        }
        else
        {
            // Consumed without a repaint, as nothing on the screen changed.
            return true;
        }
        repaint();
        return true;
    }

    if (ZB::isPlainKey (key, spaceKey))
    {
        // On the metronome, Space starts and stops it unless a number is being typed. Elsewhere it
        // goes to the deck, unless the paper or the deck is taking text; then it falls through, so
        // that a name on the paper can contain spaces.
        if (unit == "metronome")
        {
            if (metroTyping == 0 && metronome != nullptr)
            {
                // Auto-repeat of a held Space must not start and stop the metronome again.
                if (metroSpaceHeld)
                    return true;
                // Stays set until keyStateChanged finds Space released.
                metroSpaceHeld = true;
                metronome->toggle();
                pressedKey = "run";
                pressedFlash = 1.0f;
                repaint();
                return true;
            }
        }
        else if (tape != nullptr && !paperTyping && tapeTyping == 0)
        {
            if (tapeSpace())
                return true;
        }
    }

    // Tested before the typing branch, so with both open the first Escape closes the confirmation
    // and leaves the typed text alone.
    if (unit == "paper" && paperConfirmKind != 0 && ZB::isPlainKey (key, escapeKey))
    {
        paperConfirmKind = 0;
        paperConfirmIndex = -1;
        paperConfirmName = {};
        repaint();
        return true;
    }

    if (paperTyping && unit == "paper")
    {
        if (ZB::isPlainKey (key, returnKey))
        {
            paperSaveNew();
        }
        else if (ZB::isPlainKey (key, escapeKey))
        {
            paperTyping = false;
            paperInput.text = {};
            paperInput.caret = paperInput.anchor = 0;
        }
        else if (!paperInput.key (key))
        {
            // A key the text field does not use is passed on, with the caret and its blink
            // untouched.
            return false;
        }
        // The text may have been shortened or emptied by the branches above, so both ends of the
        // selection are brought back inside it.
        const auto length = paperInput.text.length();
        paperInput.caret = juce::jlimit (0, length, paperInput.caret);
        paperInput.anchor = juce::jlimit (0, length, paperInput.anchor);
        // Restarts the blink with the caret visible, so it can be seen while typing.
        paperCaretOn = true;
        paperBlink = 0;
        repaint();
        return true;
    }

    if (metroTyping != 0 && unit == "metronome")
    {
        if (ZB::isPlainKey (key, returnKey))
        {
            if (metroTypedText.isNotEmpty())
                metroSetValue (metroTyping, metroTypedText.getDoubleValue());
            // Taken before metroTyping is cleared, so the flash lands on the value that was being
            // edited.
            metroPressed = metroTyping;
            metroFlash = 1.0f;
            metroTyping = 0;
        }
        else if (ZB::isPlainKey (key, backspaceKey))
        {
            metroTypedText = metroTypedText.dropLastCharacters (1);
        }
        else if (ZB::isPlainKey (key, escapeKey))
        {
            metroTyping = 0;
        }
        else if (isDigit (character) && metroTypedText.length() <= 3)
        {
            // Up to four digits are taken here, against three on the deck.
            metroTypedText += juce::String::charToString (character);
        }
        else
        {
            // Unlike number entry on the deck, other keys go on to the host from here.
            return false;
        }
        repaint();
        return true;
    }

    return false;
}

// Called for a change of any key, so Space itself is queried: releasing another key while Space is
// down must not clear the flags, or the next auto-repeat would toggle the metronome again.
// Returning false leaves the event to others.
bool TovView::keyStateChanged (bool isKeyDown)
{
    if (!isKeyDown && !juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::spaceKey))
    {
        metroSpaceHeld = false;
        tapeSpaceHeld = false;
    }
    return false;
}

void TovView::focusLost (FocusChangeType)
{
    // The release of a press in progress will not come here any more.
    mouseHeld = false;
    tapeFlash = 0.0f;
    pressedFlash = 0.0f;
    if (delayHeld)
    {
        // Cleared before the callback, so the release is sent once even if the view is hidden
        // right after losing focus.
        delayHeld = false;
        if (onDelayHold)
            onDelayHold (false);
    }
    repaint();
}

bool TovView::isInterestedInFileDrag (const juce::StringArray& files)
{
    using namespace TOV_UNITY_ID;
    return !audioFilesOf (files).isEmpty();
}

void TovView::filesDropped (const juce::StringArray& files, int, int)
{
    using namespace TOV_UNITY_ID;
    const auto found = audioFilesOf (files);
    if (found.isEmpty())
        return;
    // Only the first playable file is loaded, even when several are dropped.
    if (onLoadSong)
        onLoadSong (found.getFirst());
    // The song is handed over in either case; the view moves to the deck only if there is a
    // close-up of it.
    if (closeFiles.count ("tape") != 0)
    {
        unit = "tape";
        repaint();
    }
}

void TovView::resized()
{
    coverFit();
}

// Starts or stops the animation timer according to whether the view is showing and the room is
// active. It can be called repeatedly: wasShowing separates the moment of appearing from later
// calls.
void TovView::refreshVisualActivity()
{
    if (!isShowing())
    {
        wasShowing = false;
        stopTimer();
        if (tuner != nullptr)
            tuner->active.store (false);
        return;
    }

    const bool before = wasShowing;
    wasShowing = true;
    if (roomActive)
    {
        // A running timer keeps its phase.
        if (!isTimerRunning())
        {
            // A tick every 16 ms, about 60 a second.
            startTimer (16);
            repaint();
        }
        return;
    }

    stopTimer();
    // With the room inactive, the tuner is set only on the change from hidden to showing, and is
    // on only if the guitar's close-up is more than half zoomed in.
    if (tuner != nullptr && !before)
        tuner->active.store (unit == "guitar" && zoom > 0.5f);
}

void TovView::visibilityChanged()
{
    if (!isVisible() && delayHeld)
    {
        delayHeld = false;
        if (onDelayHold)
            onDelayHold (false);
    }
    refreshVisualActivity();
}

// Opens a close-up at full zoom, without the transition. If its picture is not there yet, it tries
// again every half second: with tries at 3 it looks four times, the last after 1.5 seconds.
void TovView::debugSelect (const juce::String& name, int tries)
{
    if (closeFiles.count (name) != 0)
    {
        unit = name;
        zoom = 1.0f;
        repaint();
        return;
    }
    if (tries < 1 || !callAfterDelay)
        return;
    // A view destroyed in the meantime ends the retries silently.
    callAfterDelay (500, [safe = juce::Component::SafePointer<TovView> (this), name, tries]
                    {
                        if (safe != nullptr)
                            safe->debugSelect (name, tries - 1); });
}
