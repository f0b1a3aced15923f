/*
 * Checks a freshly built main UI against the engine and core it sits on: what it shows, what it
 * hooks up, what it writes and what it leaves behind. Each test makes a Rig, prepares the core if
 * the case needs it, and then calls rig.build(), so whatever was set before that call is what the
 * constructor meets. The checks read the UI's members directly and call its hooks as plain
 * functions, without putting a window on the desktop. The helpers at the top turn the engine's
 * settings and a component's visible children into lists that gtest can compare and print.
 */
#include "TovUiTestSupport.h"

#include "audio/Presets.h"
#include "tools/assets/BundledAssets.h"

#include <functional>
#include <vector>

namespace TOV_UNITY_ID
{

using namespace tovuitest;

namespace
{
/** Every engine setting as a number, named, so two readings can be compared field by field. */
std::vector<std::pair<std::string, double>> readAll (const Engine::Params& p)
{
    // Switches become 1 or 0 and the numbers are only widened to double, so two readings of
    // untouched settings are exactly equal. A setting added to Params is watched only once it is
    // listed here.
    std::vector<std::pair<std::string, double>> all{
        { "inputTrimDb", p.inputTrimDb.load() }, { "driveOn", p.driveOn.load() }, { "dist", p.dist.load() }, { "level", p.level.load() }, { "outputDb", p.outputDb.load() }, { "bypass", p.bypass.load() }, { "mono", p.mono.load() }, { "powerOff", p.powerOff.load() }, { "width", p.width.load() }, { "room", p.room.load() }, { "roomTail", p.roomTail.load() }, { "roomNear", p.roomNear.load() }, { "liftOn", p.liftOn.load() }, { "liftAmount", p.liftAmount.load() }, { "liftKnee", p.liftKnee.load() }, { "liftRiseMs", p.liftRiseMs.load() }, { "liftFallMs", p.liftFallMs.load() }, { "correctionIrOn", p.correctionIrOn.load() }, { "gateOn", p.gateOn.load() }, { "gateMuteMode", p.gateMuteMode.load() }, { "gateThreshDb", p.gateThreshDb.load() }, { "gateReleaseMs", p.gateReleaseMs.load() }, { "gateDepthDb", p.gateDepthDb.load() }, { "reverbOn", p.reverbOn.load() }, { "reverbMode", p.reverbMode.load() }, { "reverbTone", p.reverbTone.load() }, { "delayMode", p.delayMode.load() }, { "delayHold", p.delayHold.load() }, { "reverbMix", p.reverbMix.load() }, { "reverbDecay", p.reverbDecay.load() }, { "compOn", p.compOn.load() }, { "compSens", p.compSens.load() }, { "compOutDb", p.compOutDb.load() }, { "eqOn", p.eqOn.load() }, { "eqWarm", p.eqWarm.load() }, { "eqLevelDb", p.eqLevelDb.load() }, { "delayOn", p.delayOn.load() }, { "delayTimeMs", p.delayTimeMs.load() }, { "delayShortTimeMs", p.delayShortTimeMs.load() }, { "delayFeedback", p.delayFeedback.load() }, { "delayMix", p.delayMix.load() }, { "rateLockOn", p.rateLockOn.load() }, { "correctionOn", p.correctionOn.load() }, { "bassDb", p.bassDb.load() }, { "midDb", p.midDb.load() }, { "trebleDb", p.trebleDb.load() }, { "presenceDb", p.presenceDb.load() }, { "stereoOff", p.stereoOff.load() }
    };
    for (size_t band = 0; band < 6; ++band)
        all.emplace_back ("eqDb" + std::to_string (band), p.eqDb[band].load());
    return all;
}

/** Settings away from every default, and away from the controls' starting states. */
void setUnusual (Engine::Params& p)
{
    // These are plain assignments that no control has rounded, such as 0.123 or -12.25. A control
    // that snapped the value to its own step and wrote the result back would show up as a changed
    // reading.
    p.inputTrimDb = 3.5f;
    p.driveOn = false;
    p.dist = 0.31f;
    p.level = 1.7f;
    p.outputDb = -12.25f;
    p.bypass = true;
    p.mono = true;
    p.powerOff = true;
    p.width = 1.37f;
    p.room = 0.4f;
    p.roomTail = 0.3f;
    p.roomNear = 0.6f;
    p.liftOn = false;
    p.correctionIrOn = false;
    p.gateOn = false;
    p.gateMuteMode = true;
    p.gateThreshDb = -33.3f;
    p.gateReleaseMs = 77.0f;
    p.gateDepthDb = -12.0f;
    p.reverbOn = false;
    p.reverbMode = 2.0f;
    p.reverbTone = -0.4f;
    p.delayMode = 2.0f;
    p.delayHold = true;
    p.reverbMix = 0.5f;
    p.reverbDecay = 4.4f;
    p.compOn = true;
    p.compSens = 0.123f;
    p.compOutDb = 5.0f;
    p.eqOn = true;
    p.eqWarm = true;
    // Each band gets a value of its own, from -2.5 for band 0 in steps of 1 up to 2.5 for band 5,
    // so bands that were mixed up can't look equal.
    for (size_t band = 0; band < 6; ++band)
        p.eqDb[band] = (float) band - 2.5f;
    p.eqLevelDb = -3.3f;
    p.delayOn = false;
    p.delayTimeMs = 777.0f;
    p.delayShortTimeMs = 33.3f;
    p.delayFeedback = 0.66f;
    p.delayMix = 0.11f;
    p.correctionOn = false;
    p.bassDb = 4.0f;
    p.midDb = -4.0f;
    p.trebleDb = 2.2f;
    p.presenceDb = -2.2f;
    p.stereoOff = 0;
}

std::vector<juce::Component*> visibleChildren (juce::Component& parent)
{
    // isVisible() reads the child's own flag and not whether it is on screen, so this works while
    // the parent itself is hidden. The order is JUCE's child order, from the back to the front.
    std::vector<juce::Component*> shown;
    for (auto* child : parent.getChildren())
        if (child->isVisible())
            shown.push_back (child);
    return shown;
}
} // namespace

TEST (TovUi, BuildingWritesNothingIntoTheEngine)
{
    // Default settings alone would prove little: a control that pushes its own starting value into
    // the engine goes unnoticed where both are the same. The second pass makes them differ.
    for (const bool unusual : { false, true })
    {
        SCOPED_TRACE (unusual ? "unusual settings" : "defaults");
        Rig rig;
        if (unusual)
            setUnusual (rig.core.engine.params);
        // Read after the settings are made and before the UI exists, so anything that differs
        // later was written while building it.
        const auto before = readAll (rig.core.engine.params);
        rig.build();
        EXPECT_EQ (readAll (rig.core.engine.params), before);
    }
}

TEST (TovUi, OnlyTheRoomAndTheWidthCaptionShowAfterBuilding)
{
    Rig rig;
    auto& ui = rig.build();

    EXPECT_EQ (ui.getWidth(), 1520);
    EXPECT_EQ (ui.getHeight(), 840);
    EXPECT_TRUE (ui.isTimerRunning());
    EXPECT_EQ (ui.getTimerInterval(), 100);
    // The UI neither shows itself nor joins a parent; that is left to its owner. The flags of its
    // children can be checked all the same.
    EXPECT_FALSE (ui.isVisible());
    EXPECT_EQ (ui.getParentComponent(), nullptr);
    EXPECT_EQ (&ui.getLookAndFeel(), &ui.lookAndFeel);
    ASSERT_NE (ui.view, nullptr);
    EXPECT_EQ (ui.view->getName(), "TovmarkRoom");

    const auto shown = visibleChildren (ui);
    ASSERT_EQ (shown.size(), 2u);
    EXPECT_EQ (shown[0], &ui.widthLabel);
    EXPECT_EQ (shown[1], ui.view.get());
    EXPECT_EQ (ui.widthLabel.getText(), "Width");

    // The tape level only reaches the room through its fader entry.
    EXPECT_EQ (ui.tapeLevel.getParentComponent(), nullptr);
    // A child of the UI, yet missing from the list above: it is in place but hidden.
    EXPECT_EQ (ui.statusLabel.getParentComponent(), &ui);
    EXPECT_FALSE (ui.officeShown);
    EXPECT_TRUE (ui.view->roomActive);

    // The test panel is a hidden child with nothing in it; its function is installed.
    EXPECT_EQ (ui.roomTestPanel.getParentComponent(), &ui);
    EXPECT_FALSE (ui.roomTestPanel.isVisible());
    EXPECT_EQ (ui.roomTestPanel.getNumChildComponents(), 0);
    for (const auto& slider : ui.roomTestPanel.sliders)
        EXPECT_EQ (slider.getParentComponent(), nullptr);
    EXPECT_NE (ui.roomTestPanel.onChange, nullptr);
}

TEST (TovUi, ChildrenLieInTheirOrderWithTheCardsAndPopupOnTop)
{
    Rig rig;
    auto& ui = rig.build();

    // Index 0 is the rearmost child and the highest index the frontmost, so a smaller index means
    // drawn earlier and covered by what follows. JUCE gives -1 for a component that is not a
    // child.
    const auto at = [&ui] (juce::Component& c)
    { return ui.getIndexOfChildComponent (&c); };
    EXPECT_EQ (at (ui.fireCanvas), 0);
    EXPECT_EQ (at (ui.inMeter), 1);
    EXPECT_EQ (at (ui.outMeter), 2);
    EXPECT_EQ (at (ui.gateThreshold), 3);
    EXPECT_LT (at (ui.stereoToggle), at (ui.statusLabel));
    EXPECT_LT (at (ui.statusLabel), at (*ui.office));
    EXPECT_LT (at (*ui.office), at (*ui.view));
    EXPECT_LT (at (*ui.view), at (ui.helpMap));

    const int top = ui.getNumChildComponents() - 1;
    EXPECT_EQ (at (ui.popup), top);
    for (auto* card : std::initializer_list<juce::Component*>{ &ui.supportCard, &ui.updateCard, &ui.guide })
    {
        EXPECT_GT (at (*card), at (ui.helpMap));
        EXPECT_FALSE (card->isVisible());
    }
    EXPECT_FALSE (ui.popup.isVisible());
    EXPECT_FALSE (ui.helpMap.isVisible());
}

TEST (TovUi, ItsChildrenTakeTheHouseColours)
{
    Rig rig;
    auto& ui = rig.build();
    // The colours are written as alpha, red, green, blue: 0x33000000 is black at 51 of 255, a
    // fifth opaque, and 0x00000000 is fully transparent.
    const std::vector<std::pair<int, juce::uint32>> colours{
        { juce::ResizableWindow::backgroundColourId, 0xff0b0a0c }, { juce::Label::textColourId, 0xffd8d2c4 }, { juce::Slider::textBoxTextColourId, 0xffefd07a }, { juce::Slider::textBoxOutlineColourId, 0x00000000 }, { juce::Slider::textBoxBackgroundColourId, 0x33000000 }, { juce::ToggleButton::textColourId, 0xffd8d2c4 }, { juce::TextButton::buttonColourId, 0xff1c1a1f }, { juce::TextButton::textColourOffId, 0xffefd07a }, { juce::ComboBox::backgroundColourId, 0xff1c1a1f }, { juce::ComboBox::textColourId, 0xffd8d2c4 }, { juce::ComboBox::outlineColourId, 0xff2e2a22 }, { juce::PopupMenu::backgroundColourId, 0xff17151a }
    };
    // findColour() on a child looks first at colours set on the child itself, then at the look and
    // feel, which a component without its own takes from its parents. That is how the UI's colours
    // reach gateDepth. On a failure the id is printed in hex.
    for (const auto& [id, argb] : colours)
        EXPECT_EQ (ui.gateDepth.findColour (id).getARGB(), argb) << std::hex << id;
    // The status line has a colour of its own.
    EXPECT_EQ (ui.statusLabel.findColour (juce::Label::textColourId).getARGB(), 0xff8d8578u);
    EXPECT_EQ (ui.statusLabel.getJustificationType(), juce::Justification::centredLeft);
    EXPECT_EQ (ui.gateDepthLabel.getJustificationType(), juce::Justification::centred);
}

TEST (TovUi, EveryHookIsInstalled)
{
    Rig rig;
    auto& ui = rig.build();
    auto& v = *ui.view;
    auto& o = *ui.office;

    // Each entry records whether the hook had a target right after building; none of the hooks is
    // called here. The name beside it tells which one is missing.
    const std::vector<std::pair<const char*, bool>> hooks{
        { "view onDelayHold", v.onDelayHold != nullptr }, { "view onAudioSetup", v.onAudioSetup != nullptr }, { "view onOffice", v.onOffice != nullptr }, { "view onLoadPreset", v.onLoadPreset != nullptr }, { "view onSavePreset", v.onSavePreset != nullptr }, { "view onSavePresetTo", v.onSavePresetTo != nullptr }, { "view onDeletePreset", v.onDeletePreset != nullptr }, { "view onReset", v.onReset != nullptr }, { "view onMono", v.onMono != nullptr }, { "view onDeleteTake", v.onDeleteTake != nullptr }, { "view onRemoveRecent", v.onRemoveRecent != nullptr }, { "view onLoadSong", v.onLoadSong != nullptr }, { "view onChooseSong", v.onChooseSong != nullptr }, { "view onEqMenu", v.onEqMenu != nullptr }, { "view onPower", v.onPower != nullptr }, { "view onUpdateAnswer", v.onUpdateAnswer != nullptr }, { "view onGuideClick", v.onGuideClick != nullptr }, { "view onKey", v.onKey != nullptr }, { "view onHelp", v.onHelp != nullptr }, { "view onOpenHelpMap", v.onOpenHelpMap != nullptr }, { "view onHideOverlay", v.onHideOverlay != nullptr }, { "office onBack", o.onBack != nullptr }, { "office onSupport", o.onSupport != nullptr }, { "office onUpdateChoice", o.onUpdateChoice != nullptr }, { "office onHelpChip", o.onHelpChip != nullptr }, { "office onHelpDismiss", o.onHelpDismiss != nullptr }, { "office onKey", o.onKey != nullptr }, { "support onClose", ui.supportCard.onClose != nullptr }, { "update onInstallNow", ui.updateCard.onInstallNow != nullptr }, { "update onNextTime", ui.updateCard.onNextTime != nullptr }, { "update onNotYet", ui.updateCard.onNotYet != nullptr }, { "card onClose", ui.guide.card.onClose != nullptr }, { "card onHelp", ui.guide.card.onHelp != nullptr }, { "help map onClose", ui.helpMap.onClose != nullptr }, { "help map helpChipArea", ui.helpMap.helpChipArea != nullptr }, { "popup onChoice", ui.popup.onChoice != nullptr }, { "core onStatus", rig.core.onStatus != nullptr }, { "core onUpdateAvailable", rig.core.onUpdateAvailable != nullptr }, { "tape level", ui.tapeLevel.onValueChange != nullptr }, { "recorder", rig.core.recorder.onTake != nullptr }
    };
    for (const auto& [name, installed] : hooks)
        EXPECT_TRUE (installed) << name;
}

TEST (TovUi, RoomAndOfficeHooksSwitchBetweenTheRooms)
{
    Rig rig;
    auto& ui = rig.build();

    ui.view->onOffice();
    EXPECT_TRUE (ui.officeShown);
    EXPECT_TRUE (ui.office->isVisible());
    EXPECT_FALSE (ui.view->roomActive);

    ui.office->onBack();
    EXPECT_FALSE (ui.officeShown);
    EXPECT_FALSE (ui.office->isVisible());
    EXPECT_TRUE (ui.view->roomActive);

    // Shown by hand first, otherwise the card would already be hidden and the check would hold
    // without onClose doing anything.
    ui.supportCard.setVisible (true);
    ui.supportCard.onClose();
    EXPECT_FALSE (ui.supportCard.isVisible());

    // The room's key hook offers keys to the main UI first: F1 replays the guide.
    ui.dialogue.scene = 0;
    // Scene 0 beforehand makes sure that the 4 comes from the key. The true result says that the
    // key was taken.
    EXPECT_TRUE (ui.view->onKey (key (juce::KeyPress::F1Key)));
    EXPECT_EQ (ui.dialogue.scene, 4);
    ui.openHelpMap();
    EXPECT_TRUE (ui.helpMap.isVisible());
    // Two things have to agree after this: the map is hidden and the room's own helpOpen flag is
    // cleared.
    ui.view->onHideOverlay();
    EXPECT_FALSE (ui.helpMap.isVisible());
    EXPECT_FALSE (ui.view->helpOpen);
}

TEST (TovUi, AnOpenHelpMapLetsEveryClickThroughToTheRoom)
{
    Rig rig;
    auto& ui = rig.build();
    // The points below lie inside this size: (532, 294) is its exact middle, and (5, 5) and (1060,
    // 584) sit near opposite corners.
    ui.setSize (1064, 588);
    // getComponentAt() finds nothing in a component that is itself invisible, and the UI is hidden
    // after building.
    ui.setVisible (true);
    ui.openHelpMap();
    ASSERT_TRUE (ui.helpMap.isVisible());

    // Were the map to claim the press, the room could never hear the click that closes it.
    for (const auto p : { juce::Point<int> (5, 5), juce::Point<int> (532, 294), juce::Point<int> (337, 567), juce::Point<int> (1060, 584) })
    {
        SCOPED_TRACE (p.toString());
        // The search goes from the front child to the back, and the map lies in front of the room.
        // The room is therefore reached only if the map turns the point down in its hit test.
        const auto* hit = ui.getComponentAt (p);
        EXPECT_TRUE (hit == ui.view.get() || ui.view->isParentOf (hit));
    }
}

TEST (TovUi, PicksUpTheStatusAndTheOfferTheCoreAlreadyHolds)
{
    Rig rig;
    // Both are set before the UI is built, when it has no hook in place yet to hear of them. The
    // constructor has to fetch them itself.
    rig.core.lastStatus = "Sounds loaded.";
    rig.core.latestUpdate.version = "0.7.0";
    auto& ui = rig.build();

    EXPECT_EQ (ui.statusLabel.getText(), "Sounds loaded.");
    EXPECT_EQ (ui.view->note.kind, ZB::Postit::Kind::yellow);
    EXPECT_TRUE (ui.view->note.title.contains ("0.7.0"));
    EXPECT_TRUE (ui.view->keepNote);
}

TEST (TovUi, WithoutAnOfferTheRoomStartsWithoutANote)
{
    Rig rig;
    auto& ui = rig.build();
    // The counterpart of the test before: the core holds neither a status nor an offer, so the
    // note and the status line stay empty.
    EXPECT_TRUE (ui.view->note.title.isEmpty());
    EXPECT_TRUE (ui.view->note.body.isEmpty());
    EXPECT_TRUE (ui.statusLabel.getText().isEmpty());
}

TEST (TovUi, TheWholeChainPairTurnsStereoIntoTheReverbSwitch)
{
    Rig rig;
    juce::String message;
    // The models go in before the UI is built, because the checks below look at what the
    // constructor makes of them.
    ASSERT_TRUE (rig.core.acceptModels (ZB::bundledAssets(), message)) << message;
    ASSERT_TRUE (rig.core.engine.wholeChainMode());
    auto& ui = rig.build();

    EXPECT_FALSE (ui.stereoToggle.isEnabled());
    EXPECT_EQ (ui.stereoToggle.getButtonText(), "Stereo (reverb)");
    EXPECT_TRUE (ui.cabinetInPlace());
}

TEST (TovUi, ABareCoreHasNoCabinetAndAnOpenStereoSwitch)
{
    Rig rig;
    auto& ui = rig.build();
    EXPECT_TRUE (ui.stereoToggle.isEnabled());
    EXPECT_EQ (ui.stereoToggle.getButtonText(), "Stereo");
    EXPECT_FALSE (ui.cabinetInPlace());
}

TEST (TovUi, DestructionLeavesTheCoreWithoutItsHooks)
{
    Rig rig;
    rig.build();
    // Set after building, so the false values checked below can only come from the destructor.
    rig.core.engine.params.delayHold = true;
    rig.core.tuner.active = true;
    // Only the UI goes. The core lives on, and a hook left in it would call into a destroyed
    // object.
    rig.ui.reset();

    EXPECT_FALSE (rig.core.onStatus);
    EXPECT_FALSE (rig.core.onUpdateAvailable);
    EXPECT_FALSE (rig.core.engine.params.delayHold.load());
    EXPECT_FALSE (rig.core.tuner.active.load());
}

TEST (TovUi, DestructionKeepsTheHooksOfANewerMainUi)
{
    Rig rig;
    rig.build();
    // A second UI on the same core takes the hooks over, as the core has one slot for each.
    auto newer = std::make_unique<TovUi> (rig.core, false);

    // The older UI is destroyed while the newer one is in use: it must see that the hooks are no
    // longer its own and leave them alone.
    rig.ui.reset();
    EXPECT_TRUE (rig.core.onStatus);
    EXPECT_TRUE (rig.core.onUpdateAvailable);

    newer.reset();
    EXPECT_FALSE (rig.core.onStatus);
    EXPECT_FALSE (rig.core.onUpdateAvailable);
}

TEST (TovUi, FinishingTheStartUpReleasesTheScratchAndWarmsTheRoom)
{
    Rig rig;
    auto& ui = rig.build();
    ui.view->setSize (64, 36);
    // Gives the view a scratch image, so that there is something to release; the ASSERT below
    // makes sure of it.
    ui.view->prepareNextStartupView();
    ASSERT_TRUE (ui.view->startupScratch.isValid());

    // finishStartup() settles the zoom by the unit in view: none gives 0, amp gives 1.
    for (const auto& [unit, zoom] : { std::pair<const char*, float>{ "", 0.0f }, { "amp", 1.0f } })
    {
        SCOPED_TRACE (unit);
        ui.view->unit = unit;
        // Both start between their ends, so neither result is there by chance: warm must go from
        // 0.25 to 1 and zoom from 0.5 to 0 or 1.
        ui.view->warm = 0.25f;
        ui.view->zoom = 0.5f;
        // In the second pass the scratch is already gone, so a repeated call is covered as well.
        ui.finishStartup();
        EXPECT_FALSE (ui.view->startupScratch.isValid());
        EXPECT_EQ (ui.view->warm, 1.0f);
        EXPECT_EQ (ui.view->zoom, zoom);
    }
}

TEST (TovUi, EveryOverlayFollowsTheSize)
{
    Rig rig;
    auto& ui = rig.build();
    // 1064 by 588 is 70 percent of the 1520 by 840 the UI is built with, so bounds left over from
    // building would not match.
    ui.setSize (1064, 588);

    const juce::Rectangle<int> full (0, 0, 1064, 588);
    for (auto* c : std::initializer_list<juce::Component*>{ ui.view.get(), ui.office.get(), &ui.guide, &ui.helpMap, &ui.supportCard, &ui.updateCard, &ui.popup })
        EXPECT_EQ (c->getBounds(), full) << c->getName();
}

TEST (TovUi, PaintsItsBackgroundDark)
{
    Rig rig;
    auto& ui = rig.build();
    // The image starts out transparent, so an opaque pixel can only come from paint().
    juce::Image image (juce::Image::ARGB, 8, 8, true);
    juce::Graphics g (image);
    // Calls paint() alone, which leaves the children out: the pixel is the UI's own background.
    ui.paint (g);
    EXPECT_EQ (image.getPixelAt (4, 4).getARGB(), 0xff0b0a0cu);
}
} // namespace TOV_UNITY_ID
