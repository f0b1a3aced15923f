// The room's keyboard: the main UI's hook first, F1, the deck's and the metronome's typed
// numbers, Space on the metronome and the tape, Escape on the paper, and the held Space.

#include "ui/room/TovView.h"

#include "practice/Metronome.h"
#include "practice/Tape.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

namespace
{
using juce::KeyPress;

// Carries a key code but no text character, which suits keys that type nothing, such as F1, Return
// and Escape.
KeyPress plainKey (int code)
{
    return KeyPress (code);
}

// Sets the character both as key code and as text, as a digit key would. Meant for ASCII: where
// char is signed, a byte above 127 would turn into a negative key code.
KeyPress typed (char c)
{
    return KeyPress ((int) c, {}, (juce::juce_wchar) c);
}

KeyPress space()
{
    return KeyPress (KeyPress::spaceKey, {}, ' ');
}

/** A view without art whose close-ups are named directly, with recording hooks. */
struct Room
{
    TovView view{ {} };
    std::vector<juce::String> calls;
    int helps = 0;

    Room()
    {
        // The view goes by the entries in this map, so empty files are enough to let these units
        // count as close-ups.
        for (const char* unit : { "tape", "metronome", "paper", "guitar" })
            view.closeFiles[unit] = juce::File();
        view.onHelp = [this]
        { ++helps; };
    }

    bool press (const KeyPress& key) { return view.keyPressed (key); }

    // True only if the view used every character. Empty text presses nothing and also returns
    // true.
    bool typeText (const char* text)
    {
        bool used = true;
        // press comes first in the condition on purpose: with the operands swapped, one refused
        // key would stop the remaining characters from being sent.
        for (auto* c = text; *c != 0; ++c)
            used = press (typed (*c)) && used;
        return used;
    }
};

/** A tape holding an empty song, so Space has something to play. */
struct LoadedTape : ZB::Tape
{
    // The pointer being set is what counts: the "no song" case further down resets it to null, and
    // Space is then refused.
    LoadedTape() { song = std::make_shared<const Song>(); }
};

// The deck is open with a field being typed and a song loaded, so the keys pressed here would have
// an effect if the hook let them through.
TEST (TovViewKeys, TheMainUiSeesEveryKeyFirst)
{
    Room room;
    std::vector<int> seen;
    room.view.onKey = [&] (const KeyPress& key)
    {
        seen.push_back (key.getKeyCode());
        return true;
    };
    room.view.unit = "tape";
    LoadedTape tape;
    room.view.tape = &tape;
    room.view.tapeTyping = 1;

    EXPECT_TRUE (room.press (plainKey (KeyPress::F1Key)));
    EXPECT_TRUE (room.press (typed ('7')));
    EXPECT_TRUE (room.press (space()));
    EXPECT_EQ (seen.size(), 3u);
    // None of the three keys got past the hook: no help, no digit in the field and no playback.
    EXPECT_EQ (room.helps, 0);
    EXPECT_TRUE (room.view.tapeTypedText.isEmpty());
    EXPECT_FALSE (tape.playing.load());

    // A hook that declines passes the key on.
    room.view.onKey = [] (const KeyPress&)
    { return false; };
    EXPECT_TRUE (room.press (plainKey (KeyPress::F1Key)));
    EXPECT_EQ (room.helps, 1);
}

// With a modifier F1 is reported as unused, so the host can still have that combination.
TEST (TovViewKeys, F1WithoutModifiersAsksForHelp)
{
    struct Case
    {
        const char* what;
        KeyPress key;
        bool used;
        int helps;
    };
    const Case cases[] = {
        { "F1", plainKey (KeyPress::F1Key), true, 1 },
        { "shift F1", KeyPress (KeyPress::F1Key, juce::ModifierKeys::shiftModifier, 0), false, 0 },
        { "ctrl F1", KeyPress (KeyPress::F1Key, juce::ModifierKeys::ctrlModifier, 0), false, 0 },
        { "F2", plainKey (KeyPress::F2Key), false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new room for each case, so the help count starts from 0.
        Room room;
        EXPECT_EQ (room.press (c.key), c.used);
        EXPECT_EQ (room.helps, c.helps);
    }

    // Without a help hook F1 is still used, so it does not reach the host.
    Room bare;
    bare.view.onHelp = nullptr;
    EXPECT_TRUE (bare.press (plainKey (KeyPress::F1Key)));
}

// Typed numbers are percentages and are clamped when stored: "5" as a speed becomes 0.05 and is
// raised to 0.5, "50" as a step becomes 0.5 and is cut to 0.1, and "250" as a level ends at 1.
TEST (TovViewKeys, DeckTypingStoresPercentagesOnReturn)
{
    struct Case
    {
        const char* what;
        int field;
        const char* text;
        float speed, cap, ramp, level; // before
        float speedAfter, capAfter, rampAfter, levelAfter;
    };
    // The speed may not exceed the target, and the field typed last wins. Typing speed 90 over a
    // target of 0.7 lifts the target to 0.9, while typing target 70 under a speed of 0.9 pulls the
    // speed down to 0.7. Field 2 stores nothing, yet Return still closes it.
    const Case cases[] = {
        { "speed below half", 1, "5", 0.8f, 1.0f, 0.0f, 0.8f, 0.5f, 1.0f, 0.0f, 0.8f },
        { "speed above full", 1, "150", 0.8f, 1.0f, 0.0f, 0.8f, 1.0f, 1.0f, 0.0f, 0.8f },
        { "speed raises the target", 1, "90", 0.6f, 0.7f, 0.0f, 0.8f, 0.9f, 0.9f, 0.0f, 0.8f },
        { "empty text changes nothing", 1, "", 0.6f, 0.7f, 0.0f, 0.8f, 0.6f, 0.7f, 0.0f, 0.8f },
        { "field without a value", 2, "70", 0.6f, 0.7f, 0.0f, 0.8f, 0.6f, 0.7f, 0.0f, 0.8f },
        { "step", 3, "4", 0.6f, 0.7f, 0.0f, 0.8f, 0.6f, 0.7f, 0.04f, 0.8f },
        { "step clamped", 3, "50", 0.6f, 0.7f, 0.0f, 0.8f, 0.6f, 0.7f, 0.1f, 0.8f },
        { "target lowers the speed", 4, "70", 0.9f, 1.0f, 0.0f, 0.8f, 0.7f, 0.7f, 0.0f, 0.8f },
        { "target below half", 4, "20", 0.9f, 1.0f, 0.0f, 0.8f, 0.5f, 0.5f, 0.0f, 0.8f },
        { "level", 5, "35", 0.6f, 0.7f, 0.0f, 0.8f, 0.6f, 0.7f, 0.0f, 0.35f },
        { "level clamped", 5, "250", 0.6f, 0.7f, 0.0f, 0.2f, 0.6f, 0.7f, 0.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Room room;
        ZB::Tape tape;
        // The starting values go straight into the tape, so the view's clamping plays no part in
        // them.
        tape.speed = c.speed;
        tape.cap = c.cap;
        tape.ramp = c.ramp;
        tape.level = c.level;
        room.view.tape = &tape;
        room.view.unit = "tape";
        room.view.tapeTyping = c.field;

        EXPECT_TRUE (room.typeText (c.text));
        EXPECT_TRUE (room.press (plainKey (KeyPress::returnKey)));
        // Compared with a tolerance, because a typed percentage is turned into a float fraction.
        EXPECT_NEAR (tape.speed.load(), c.speedAfter, 1.0e-6f);
        EXPECT_NEAR (tape.cap.load(), c.capAfter, 1.0e-6f);
        EXPECT_NEAR (tape.ramp.load(), c.rampAfter, 1.0e-6f);
        EXPECT_NEAR (tape.level.load(), c.levelAfter, 1.0e-6f);
        // The typing ends and the text is cleared in every case, including those where no value
        // was stored.
        EXPECT_EQ (room.view.tapeTyping, 0);
        EXPECT_TRUE (room.view.tapeTypedText.isEmpty());
    }
}

TEST (TovViewKeys, DeckTypingSwallowsEveryKeyAndKeepsThreeDigits)
{
    Room room;
    ZB::Tape tape;
    room.view.tape = &tape;
    room.view.unit = "tape";
    room.view.tapeTyping = 1;

    // The 4 is one digit too many and is dropped, but it still counts as used, so typeText returns
    // true.
    EXPECT_TRUE (room.typeText ("1234"));
    EXPECT_EQ (room.view.tapeTypedText, "123");
    EXPECT_TRUE (room.press (typed ('x')));
    EXPECT_TRUE (room.press (space()));
    EXPECT_TRUE (room.press (KeyPress ('5', juce::ModifierKeys::shiftModifier, '5')));
    // The letter, the space and the shifted 5 were all swallowed without changing the text.
    EXPECT_EQ (room.view.tapeTypedText, "123");
    EXPECT_TRUE (room.press (plainKey (KeyPress::backspaceKey)));
    EXPECT_EQ (room.view.tapeTypedText, "12");
    EXPECT_EQ (room.helps, 0);

    // Escape ends the typing and keeps the old value.
    tape.speed = 0.75f;
    EXPECT_TRUE (room.press (plainKey (KeyPress::escapeKey)));
    EXPECT_EQ (room.view.tapeTyping, 0);
    EXPECT_TRUE (room.view.tapeTypedText.isEmpty());
    // The "12" left in the field would have been stored as 0.5, the lowest speed, so 0.75 shows
    // that Escape applied nothing.
    EXPECT_EQ (tape.speed.load(), 0.75f);

    // No longer typing: an ordinary key is left to the host.
    EXPECT_FALSE (room.press (typed ('4')));
}

// Each case sets a typing field but takes away one other condition, the open deck or the tape. The
// digit must then be neither stored nor reported as used.
TEST (TovViewKeys, DeckTypingNeedsTheDeckOpenAndATape)
{
    struct Case
    {
        const char* what;
        const char* unit;
        bool bound;
    };
    const Case cases[] = { { "room", "", true }, { "metronome open", "metronome", true }, { "no tape", "tape", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Room room;
        ZB::Tape tape;
        room.view.tape = c.bound ? &tape : nullptr;
        room.view.unit = c.unit;
        room.view.tapeTyping = 1;
        EXPECT_FALSE (room.press (typed ('7')));
        EXPECT_TRUE (room.view.tapeTypedText.isEmpty());
    }
}

// metroSpaceHeld tells a new press from auto-repeat. The press sets it, and keyStateChanged clears
// it once Space is no longer down.
TEST (TovViewKeys, HeldSpaceRunsTheMetronomeOnce)
{
    Room room;
    Metronome metronome;
    room.view.metronome = &metronome;
    room.view.unit = "metronome";

    EXPECT_TRUE (room.press (space()));
    EXPECT_TRUE (metronome.running.load());
    EXPECT_EQ (room.view.pressedKey, "run");
    EXPECT_EQ (room.view.pressedFlash, 1.0f);

    // Auto-repeat while held: used, but the metronome keeps running.
    room.view.pressedFlash = 0.0f;
    EXPECT_TRUE (room.press (space()));
    EXPECT_TRUE (room.press (space()));
    EXPECT_TRUE (metronome.running.load());
    // The flash was reset to 0 before the repeats, so a repeat treated as a new press would show
    // up as 1.
    EXPECT_EQ (room.view.pressedFlash, 0.0f);

    // Space goes up (nothing is held under the test display), then a new press stops it.
    EXPECT_FALSE (room.view.keyStateChanged (false));
    EXPECT_FALSE (room.view.metroSpaceHeld);
    EXPECT_TRUE (room.press (space()));
    EXPECT_FALSE (metronome.running.load());

    // A key going down leaves the held flag alone.
    EXPECT_FALSE (room.view.keyStateChanged (true));
    // Still set from the press that stopped the metronome, since no key has been reported up since
    // then.
    EXPECT_TRUE (room.view.metroSpaceHeld);
}

// Follows one tape through play, stop, play, stop. Between presses keyStateChanged (false) has to
// report Space as released, or the next press would count as auto-repeat and do nothing.
TEST (TovViewKeys, SpaceOutsideTheMetronomeStartsAndStopsTheTape)
{
    Room room;
    LoadedTape tape;
    room.view.tape = &tape;
    // A loop with passes already counted, so the test can tell a stop that keeps the loop from one
    // that clears it.
    tape.loop = true;
    tape.passes = 3;

    EXPECT_TRUE (room.press (space()));
    EXPECT_TRUE (tape.playing.load());
    EXPECT_EQ (room.view.tapeKey, "play");
    EXPECT_EQ (room.view.tapeFlash, 1.0f);

    // Auto-repeat while Space is held: used, but the tape keeps playing.
    EXPECT_TRUE (room.press (space()));
    EXPECT_TRUE (tape.playing.load());

    // The first stop keeps the loop; a second stop in a row also ends it.
    room.view.keyStateChanged (false);
    EXPECT_TRUE (room.press (space()));
    EXPECT_FALSE (tape.playing.load());
    EXPECT_TRUE (tape.loop.load());
    EXPECT_EQ (tape.passes.load(), 3);
    // From here on the guitar close-up is open: Space works the tape there just as it does in the
    // room.
    room.view.unit = "guitar";
    room.view.keyStateChanged (false);
    EXPECT_TRUE (room.press (space()));
    EXPECT_TRUE (tape.playing.load());
    room.view.keyStateChanged (false);
    EXPECT_TRUE (room.press (space()));
    EXPECT_FALSE (tape.playing.load());
    EXPECT_FALSE (tape.loop.load());
    // Ending the loop also sets the pass count back from 3 to 0.
    EXPECT_EQ (tape.passes.load(), 0);
}

TEST (TovViewKeys, SpaceIsLeftAloneWhenTheTapeCannotTakeIt)
{
    struct Case
    {
        const char* what;
        std::function<void (Room&, LoadedTape&)> setUp;
    };
    // Each entry breaks one condition for playing. Typing into the deck blocks Space even when the
    // deck is not the open unit, although digits are not taken then either. An open metronome
    // keeps Space from the tape even when no metronome is attached.
    const Case cases[] = {
        { "no song", [] (Room&, LoadedTape& t)
          { t.song = nullptr; } },
        { "no tape", [] (Room& r, LoadedTape&)
          { r.view.tape = nullptr; } },
        { "paper name input active", [] (Room& r, LoadedTape&)
          { r.view.paperTyping = true; } },
        { "deck typing in the room", [] (Room& r, LoadedTape&)
          { r.view.tapeTyping = 1; } },
        { "metronome open without a metronome", [] (Room& r, LoadedTape&)
          { r.view.unit = "metronome"; } },
        { "shift space", [] (Room&, LoadedTape&) {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Room room;
        LoadedTape tape;
        room.view.tape = &tape;
        // Runs after the tape is attached, so a case can detach it or take away its song.
        c.setUp (room, tape);
        // The modified key is chosen by the case's name, so renaming "shift space" would send a
        // plain Space instead, and the tape would start.
        const auto key = juce::String (c.what) == "shift space" ? KeyPress (KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, ' ')
                                                                : space();
        EXPECT_FALSE (room.press (key));
        EXPECT_FALSE (tape.playing.load());
        EXPECT_TRUE (room.view.tapeKey.isEmpty());
    }
}

// Escape goes back one step per press: the first drops the open confirmation and keeps the name
// being typed, the second ends the name input, and a third finds nothing to do.
TEST (TovViewKeys, EscapeOnThePaperDropsTheConfirmationBeforeTheNameInput)
{
    Room room;
    room.view.unit = "paper";
    room.view.paperTyping = true;
    room.view.paperInput.text = "crunch";
    // Caret and anchor both sit after the six letters of "crunch", so nothing is selected.
    room.view.paperInput.caret = room.view.paperInput.anchor = 6;
    room.view.paperConfirmKind = 3;
    room.view.paperConfirmIndex = 2;
    room.view.paperConfirmName = "clean";

    EXPECT_TRUE (room.press (plainKey (KeyPress::escapeKey)));
    EXPECT_EQ (room.view.paperConfirmKind, 0);
    // -1 stands for no entry, as 0 stands for no confirmation in the kind above.
    EXPECT_EQ (room.view.paperConfirmIndex, -1);
    EXPECT_TRUE (room.view.paperConfirmName.isEmpty());
    EXPECT_TRUE (room.view.paperTyping);
    EXPECT_EQ (room.view.paperInput.text, "crunch");

    // Both are moved away from their resting values, so the reset by the second Escape can be
    // seen.
    room.view.paperCaretOn = false;
    room.view.paperBlink = 9;
    EXPECT_TRUE (room.press (plainKey (KeyPress::escapeKey)));
    EXPECT_FALSE (room.view.paperTyping);
    EXPECT_TRUE (room.view.paperInput.text.isEmpty());
    EXPECT_EQ (room.view.paperInput.caret, 0);
    EXPECT_EQ (room.view.paperInput.anchor, 0);
    // The caret is left visible with its blink count at 0, so the next name input starts with the
    // caret showing.
    EXPECT_TRUE (room.view.paperCaretOn);
    EXPECT_EQ (room.view.paperBlink, 0);

    // Nothing left to cancel: Escape goes to the host.
    EXPECT_FALSE (room.press (plainKey (KeyPress::escapeKey)));
}

// The paper's state is still set, but another unit is open. Escape must leave that state alone and
// stay unused.
TEST (TovViewKeys, EscapeDoesNothingOnThePaperWhenItIsNotOpen)
{
    Room room;
    room.view.unit = "tape";
    room.view.paperConfirmKind = 2;
    room.view.paperTyping = true;
    EXPECT_FALSE (room.press (plainKey (KeyPress::escapeKey)));
    EXPECT_EQ (room.view.paperConfirmKind, 2);
    EXPECT_TRUE (room.view.paperTyping);
}

TEST (TovViewKeys, SpaceTypesIntoThePaperInsteadOfPlaying)
{
    Room room;
    LoadedTape tape;
    // This tape has a song and Space would normally start it outside the metronome, so only the
    // paper's name input holds it back.
    room.view.tape = &tape;
    room.view.unit = "paper";
    room.view.paperTyping = true;
    // The name input here takes no key, so the space is not used either way, but the tape
    // must not start.
    room.press (space());
    EXPECT_FALSE (tape.playing.load());
}

// Unlike the deck, the metronome does not swallow keys it cannot use: a fifth digit, a letter and
// Space all come back as unused while typing.
TEST (TovViewKeys, MetronomeTypingTakesFourDigits)
{
    Room room;
    Metronome metronome;
    room.view.metronome = &metronome;
    room.view.unit = "metronome";
    room.view.metroTyping = 1;

    EXPECT_TRUE (room.typeText ("1205"));
    EXPECT_EQ (room.view.metroTypedText, "1205");
    EXPECT_FALSE (room.press (typed ('6')));
    EXPECT_FALSE (room.press (typed ('x')));
    EXPECT_EQ (room.view.metroTypedText, "1205");

    // Space while typing neither runs the metronome nor is used.
    EXPECT_FALSE (room.press (space()));
    EXPECT_FALSE (metronome.running.load());

    EXPECT_TRUE (room.press (plainKey (KeyPress::backspaceKey)));
    EXPECT_EQ (room.view.metroTypedText, "120");

    // Escape ends the typing but keeps the digits.
    EXPECT_TRUE (room.press (plainKey (KeyPress::escapeKey)));
    EXPECT_EQ (room.view.metroTyping, 0);
    // The deck clears its text on Escape; here the digits stay, though the next digit is refused
    // because no field is being typed into any more.
    EXPECT_EQ (room.view.metroTypedText, "120");
    EXPECT_FALSE (room.press (typed ('3')));

    // Return applies the value and flashes its row.
    room.view.metroTyping = 3;
    EXPECT_TRUE (room.press (plainKey (KeyPress::returnKey)));
    EXPECT_EQ (room.view.metroTyping, 0);
    // The row that flashes is the field that was being typed into, so 3 moves from metroTyping to
    // metroPressed.
    EXPECT_EQ (room.view.metroPressed, 3);
    EXPECT_EQ (room.view.metroFlash, 1.0f);
}
} // namespace
} // namespace TOV_UNITY_ID
