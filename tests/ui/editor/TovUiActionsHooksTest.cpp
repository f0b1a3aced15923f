/*
 * Exercises the actions behind the editor's switches, keys and menus by calling the TovUi methods
 * directly, then reading back the parameters, view state and widgets they touched. Every test
 * builds its own ActionsRig, and the loops over starting states build one per pass, so nothing
 * carries over between cases. Tests that need keyboard focus or a real pop-up menu also put the UI
 * on the desktop through OnScreen. Effects that arrive with later turns of the message loop are
 * awaited with pumpUntil.
 */
#include "TovUiActionsRig.h"

namespace TOV_UNITY_ID
{

using actionstest::pumpUntil;
using actionstest::ActionsRig;

namespace
{
// The title and tick are copies taken at the moment of reading, but handler is borrowed from the
// item's component, so it may be used only while the menu stays open.
struct MenuEntry
{
    juce::String title;
    bool ticked = false;
    juce::AccessibilityHandler* handler = nullptr;
};

/** The entries of the open pop-up menu, read through the accessibility handlers of its
    items, top to bottom. */
std::vector<MenuEntry> openMenuEntries()
{
    std::vector<MenuEntry> entries;
    // An open JUCE pop-up menu is modal, so the current modal component stands for it. With
    // nothing modal the list comes back empty, which lets a test poll until the menu is up.
    auto* menu = juce::Component::getCurrentlyModalComponent();
    if (menu == nullptr)
        return entries;

    // A std::function, because the lambda has to call itself by name. It captures itself by
    // reference and is used only within this call.
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            // A component without a handler, or with another role, adds no entry, but its children
            // are still visited, so items nested inside wrapper components are found too.
            if (auto* h = child->getAccessibilityHandler())
                if (h->getRole() == juce::AccessibilityRole::menuItem)
                    entries.push_back ({ h->getTitle(), h->getCurrentState().isChecked(), h });
            visit (*child);
        }
    };
    visit (*menu);
    return entries;
}

/** Puts the UI on the screen, for keyboard focus and menus. */
struct OnScreen
{
    // Keeps only a reference, so the UI has to outlive this object. Declaring it after the rig
    // ensures that, as locals are destroyed in reverse order.
    explicit OnScreen (TovUi& u)
        : ui (u)
    {
        ui.setBounds (0, 0, 1064, 588);
        ui.addToDesktop (0);
        ui.setVisible (true);
        pumpUntil ([this]
                   { return ui.isShowing(); },
                   5000);
    }

    ~OnScreen()
    {
        // Runs also when a failed ASSERT leaves the test early, so no menu stays open into the
        // next test. The menus go while the UI is still on the desktop.
        juce::PopupMenu::dismissAllActiveMenus();
        ui.removeFromDesktop();
    }

    TovUi& ui;
};
} // namespace

TEST (TovUiActionsHooks, EqChoiceSetsTheCharacterAndNothingElse)
{
    struct Case
    {
        bool warmBefore;
        int result;
        bool warmAfter;
    };
    // Covers each result from both starting states. Result 0 is what JUCE reports for a menu
    // closed without a pick, so it keeps eqWarm; 1 gives clean and 2 gives warm. { true, 1, false
    // }, for example, starts warm and must end clean.
    const Case cases[] = { { false, 0, false }, { true, 0, true }, { false, 1, false }, { true, 1, false }, { false, 2, true }, { true, 2, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.result) + (c.warmBefore ? " from warm" : " from clean"));
        ActionsRig rig;
        rig.params().eqWarm = c.warmBefore;
        // Starts on, so that a choice that also switched the EQ off would be noticed.
        rig.params().eqOn = true;

        rig.ui->applyEqChoice (c.result);

        EXPECT_EQ (rig.params().eqWarm.load(), c.warmAfter);
        EXPECT_TRUE (rig.params().eqOn.load());
    }
}

TEST (TovUiActionsHooks, EqMenuShowsTheTwoCharactersTickedAndAppliesTheChoice)
{
    for (const bool warm : { false, true })
    {
        SCOPED_TRACE (warm ? "warm" : "clean");
        ActionsRig rig;
        const OnScreen screen (*rig.ui);
        rig.params().eqWarm = warm;

        rig.ui->showEqMenu();
        // Waits for at least three entries, while the assertion after it wants exactly three, so a
        // surplus item fails on the count instead of running into the timeout.
        ASSERT_TRUE (pumpUntil ([]
                                { return openMenuEntries().size() >= 3; },
                                5000));

        const auto entries = openMenuEntries();
        ASSERT_EQ (entries.size(), 3u);
        EXPECT_EQ (entries[0].title, "EQ character"); // the section header
        EXPECT_FALSE (entries[0].ticked);
        EXPECT_EQ (entries[1].title, "Clean");
        EXPECT_EQ (entries[1].ticked, !warm);
        EXPECT_EQ (entries[2].title, "Warm - subtle harmonics");
        EXPECT_EQ (entries[2].ticked, warm);

        // Choose the other character, as a click would.
        const auto& other = entries[warm ? 1 : 2];
        // With warm set this presses entries[1], Clean, otherwise entries[2]. invoke returns false
        // when the item offers no press action. The choice may take effect after the press
        // returns, hence the wait for eqWarm to flip.
        ASSERT_NE (other.handler->getActions().invoke (juce::AccessibilityActionType::press), false);
        ASSERT_TRUE (pumpUntil ([&rig, warm]
                                { return rig.params().eqWarm.load() != warm; },
                                5000));
    }
}

TEST (TovUiActionsHooks, PowerOffReleasesTheHoldStopsTheMetronomeAndDarkensFivePedals)
{
    ActionsRig rig;
    auto& view = rig.view();
    auto& metronome = rig.core.metronome;
    // Everything that power off must clear is first moved to a visible value, so the checks below
    // can't pass on a state that was already cleared.
    rig.params().delayHold = true;
    metronome.toggle();
    metronome.flash = 0.6f;
    view.pedalLevels.fill (0.7f);

    rig.ui->setPower (false);

    EXPECT_TRUE (rig.params().powerOff.load());
    EXPECT_FALSE (rig.params().delayHold.load());
    EXPECT_FALSE (metronome.running.load());
    EXPECT_EQ (metronome.flash.load(), 0.0f);
    // Indices 0 to 4 must be dark and any later ones must still hold 0.7, so clearing the whole
    // array would fail here.
    for (size_t i = 0; i < view.pedalLevels.size(); ++i)
        EXPECT_EQ (view.pedalLevels[i], i < 5 ? 0.0f : 0.7f) << i;

    // On again: nothing restarts.
    view.pedalLevels.fill (0.3f);
    rig.ui->setPower (true);
    EXPECT_FALSE (rig.params().powerOff.load());
    EXPECT_FALSE (metronome.running.load());
    EXPECT_FALSE (rig.params().delayHold.load());
    for (const auto level : view.pedalLevels)
        EXPECT_EQ (level, 0.3f);
}

TEST (TovUiActionsHooks, HoldingTheDelaySwitchesItOnAndReleasingKeepsItOn)
{
    for (const bool delayWasOn : { false, true })
    {
        SCOPED_TRACE (delayWasOn ? "delay on" : "delay off");
        ActionsRig rig;
        rig.params().delayOn = delayWasOn;
        rig.ui->delayToggle.setToggleState (delayWasOn, juce::dontSendNotification);
        int clicks = 0;
        // This replaces any handler the button had, so delayOn has to become true without its
        // help.
        rig.ui->delayToggle.onClick = [&clicks]
        { ++clicks; };

        rig.ui->holdDelay (true);
        EXPECT_TRUE (rig.ui->delayToggle.getToggleState());
        EXPECT_TRUE (rig.params().delayOn.load());
        EXPECT_TRUE (rig.params().delayHold.load());
        EXPECT_EQ (clicks, delayWasOn ? 0 : 1); // the setter runs only on a real change

        // Releasing ends the hold alone: the delay stays on even in the pass where it was off
        // before the hold.
        rig.ui->holdDelay (false);
        EXPECT_FALSE (rig.params().delayHold.load());
        EXPECT_TRUE (rig.params().delayOn.load());
        EXPECT_TRUE (rig.ui->delayToggle.getToggleState());
    }
}

TEST (TovUiActionsHooks, MonoKeyOnAMonoTrackShowsThePopupEveryTimeAndKeepsTheSetting)
{
    for (const bool monoSetting : { false, true })
    {
        SCOPED_TRACE (monoSetting ? "mono on" : "mono off");
        ActionsRig rig;
        rig.core.monoTrack = true;
        rig.params().mono = monoSetting;

        // The second pass hides the card and puts the delete question up again, so the title check
        // proves that the notice comes back on each press and not just the first time.
        for (int press = 0; press < 2; ++press)
        {
            rig.ui->popup.setVisible (false);
            rig.ui->askDeleteTake (4); // replaced, not waited for
            rig.ui->toggleMono();
            EXPECT_TRUE (rig.ui->popup.isVisible());
            EXPECT_EQ (rig.ui->popup.getTitle(), "This track is mono");
            EXPECT_EQ (rig.params().mono.load(), monoSetting);
        }
    }
}

TEST (TovUiActionsHooks, MonoKeyOnAStereoTrackFlipsTheSettingAndTheLamp)
{
    ActionsRig rig;
    auto& view = rig.view();
    // Set beforehand, so that the first toggle can be seen to clear it.
    view.monoForced = true;

    rig.ui->toggleMono();
    EXPECT_TRUE (rig.params().mono.load());
    EXPECT_TRUE (view.monoOn);
    EXPECT_FALSE (view.monoForced);

    rig.ui->toggleMono();
    EXPECT_FALSE (rig.params().mono.load());
    EXPECT_FALSE (view.monoOn);
    EXPECT_FALSE (rig.ui->popup.isVisible());
}

TEST (TovUiActionsHooks, AudioKeyShowsTheNoticeEveryTimeAndThePopupOnlyOverNoOther)
{
    ActionsRig rig;
    const juce::String notice ("Audio is handled by your DAW - buffer size and sample rate live in its audio "
                               "settings. The tov follows whatever it is given.");
    auto& popup = rig.ui->popup;

    // While the mono card is up, showAudioSetup may write only the note. Once answer 6 has closed
    // that card, the same call shows its own popup as well.
    rig.ui->showMonoTrackPopup();
    rig.ui->showAudioSetup();
    EXPECT_EQ (popup.getTitle(), "This track is mono");
    EXPECT_EQ (rig.view().note.body, notice);

    rig.ui->answerPopup (6);
    // Empties the note, so the second check can't pass on text left from the first call.
    rig.ui->setNotice ({});
    rig.ui->showAudioSetup();
    EXPECT_TRUE (popup.isVisible());
    EXPECT_EQ (popup.getTitle(), "Audio settings are in your DAW");
    EXPECT_EQ (rig.view().note.body, notice);
}

TEST (TovUiActionsHooks, TapeFaderSetsTheTapeLevel)
{
    ActionsRig rig;
    for (const double v : { 0.0, 0.37, 1.0 })
    {
        SCOPED_TRACE (v);
        // Set without a notification, so the explicit tapeLevelChanged call below is what has to
        // carry the value to the tape.
        rig.ui->tapeLevel.setValue (v, juce::dontSendNotification);
        rig.ui->tapeLevelChanged();
        // Compared with the slider's own value first, converted to float just as the level is
        // stored. 0.37 has no exact float form, so the check against v allows a small difference.
        EXPECT_EQ (rig.core.tape.level.load(), static_cast<float> (rig.ui->tapeLevel.getValue()));
        EXPECT_NEAR (rig.core.tape.level.load(), v, 1.0e-6);
    }
}

TEST (TovUiActionsHooks, StatusTextGoesToTheLabelSilently)
{
    ActionsRig rig;
    int changes = 0;
    rig.ui->statusLabel.onTextChange = [&changes]
    { ++changes; };

    rig.ui->showStatus ("Sounds loaded.");

    EXPECT_EQ (rig.ui->statusLabel.getText(), "Sounds loaded.");
    EXPECT_EQ (changes, 0);
}

TEST (TovUiActionsHooks, SupportFormOpensFreshWithTheTypedTextsAndFocusInTheSubject)
{
    ActionsRig rig;
    const OnScreen screen (*rig.ui);
    auto& card = rig.ui->supportCard;
    // Leftovers of a form that was already sent. Opening must clear these three, while the typed
    // texts below must survive.
    card.status = "Sent - ticket 42";
    card.ticket = 42;
    card.sending = true;
    card.subjectEditor.setText ("Crackle");
    card.messageEditor.setText ("It crackles when I turn the drive up.");
    card.emailEditor.grabKeyboardFocus(); // focus somewhere else in the form first

    rig.ui->openSupportForm();

    EXPECT_TRUE (card.isVisible());
    EXPECT_TRUE (card.status.isEmpty());
    EXPECT_EQ (card.ticket, 0);
    EXPECT_FALSE (card.sending);
    EXPECT_EQ (card.subjectEditor.getText(), "Crackle");
    EXPECT_EQ (card.messageEditor.getText(), "It crackles when I turn the drive up.");
    EXPECT_FALSE (card.subjectEditor.getBounds().isEmpty());
    // The argument false asks about the editor itself and leaves its child components out.
    EXPECT_TRUE (card.subjectEditor.hasKeyboardFocus (false));
}
} // namespace TOV_UNITY_ID
