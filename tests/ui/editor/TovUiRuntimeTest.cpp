/*
 * Puts state straight into the core or the main UI, triggers one step by hand and reads back what
 * the room view, office, popup, meters, help map and note then hold. The step is usually
 * timerCallback(), otherwise setNotice(), showOffice() or a key press. The calls are synchronous
 * and no test here runs the message loop, so an expectation describes exactly the ticks made
 * before it. Tables of cases either build a fresh Rig per row, where a change would linger, or
 * reuse one Rig so that values must also move back.
 */
#include "TovUiTestSupport.h"

#include "tools/assets/BundledAssets.h"

#include <cmath>
#include <vector>

namespace TOV_UNITY_ID
{

using namespace tovuitest;

namespace
{
const juce::String cabinetTitle = "the sound is wrong";

/** A core whose engine holds the bundled models (unless told otherwise), with a main UI on it. */
struct LoadedRig : Rig
{
    // A constructor cannot report a failed ASSERT to its test, so the outcome is kept in loaded
    // for the test to assert on. With withModels false the models are not offered to the core at
    // all and loaded is still true.
    explicit LoadedRig (bool withModels = true)
    {
        juce::String message;
        loaded = !withModels || core.acceptModels (ZB::bundledAssets(), message);
    }
    bool loaded = false;
};

// Amplitude ratio, not power: -20 dB gives 0.1 and 6 dB gives about 1.995.
float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }
} // namespace

//==============================================================================
TEST (TovUiCabinet, JudgesOnlyLoadedModelsAfterEnoughFrontRuns)
{
    struct Case
    {
        const char* name;
        bool models, inPlace;
        int frontRuns;
        bool checked, missing;
    };
    // A cabinet in place is accepted at once, even at 0 runs, but a missing one is reported only
    // above 2000 front runs: 2000 gives no verdict and 2001 does. Without models there is no
    // verdict however high the count, as the row with 5000 runs shows.
    for (const auto& c : { Case{ "models not loaded", false, false, 5000, false, false },
                           Case{ "cabinet present", true, true, 0, true, false },
                           Case{ "2000 runs", true, false, 2000, false, false },
                           Case{ "2001 runs", true, false, 2001, true, true } })
    {
        SCOPED_TRACE (c.name);
        LoadedRig rig (c.models);
        ASSERT_TRUE (rig.loaded);
        ASSERT_EQ (rig.core.engine.modelsReady(), c.models);
        auto& ui = rig.build();
        // Replaces the query with the row's answer, so a missing cabinet can be played with the
        // real models loaded. The row is captured by reference and outlives the UI built in the
        // same pass.
        ui.cabinetInPlace = [&c]
        { return c.inPlace; };
        rig.core.engine.frontRunCount = c.frontRuns;

        ui.timerCallback();
        EXPECT_EQ (ui.cabinetChecked, c.checked);
        EXPECT_EQ (ui.cabinetMissing, c.missing);
        // A missing verdict shows in two places in the same tick, the popup and the pink note; in
        // the other rows neither may appear.
        EXPECT_EQ (ui.cabinetPopupShown, c.missing);
        EXPECT_EQ (ui.popup.isVisible(), c.missing);
        EXPECT_EQ (ui.view->note.title == cabinetTitle, c.missing);
        if (c.missing)
        {
            EXPECT_EQ (ui.view->note.kind, ZB::Postit::Kind::pink);
            EXPECT_EQ (ui.view->note.secondary, "ok");
            EXPECT_TRUE (ui.view->note.primary.isEmpty());
            EXPECT_FALSE (ui.view->keepNote);
        }
    }
}

// Leaves cabinetInPlace as the UI set it up. At 3000 runs a missing cabinet would already be
// reported, so a clean verdict here means that the query really found the bundled one.
TEST (TovUiCabinet, TheDefaultQueryAsksTheEngine)
{
    LoadedRig rig;
    ASSERT_TRUE (rig.loaded);
    auto& ui = rig.build();
    rig.core.engine.frontRunCount = 3000;
    ui.timerCallback();
    EXPECT_TRUE (ui.cabinetChecked);
    EXPECT_FALSE (ui.cabinetMissing);
    EXPECT_FALSE (ui.popup.isVisible());
}

TEST (TovUiCabinet, AVisiblePopupSkipsTheCabinetPopupForGood)
{
    LoadedRig rig;
    ASSERT_TRUE (rig.loaded);
    auto& ui = rig.build();
    ui.cabinetInPlace = []
    { return false; };
    rig.core.engine.frontRunCount = 2001;

    // Occupies the popup before the first judgement. The tick still records the verdict and writes
    // the note, but it does not replace the open question and leaves cabinetPopupShown false.
    ui.popup.show (PopupCard::Icon::notice, "Another", "question", { { "OK", 6, true } });
    ui.timerCallback();
    EXPECT_TRUE (ui.cabinetMissing);
    EXPECT_FALSE (ui.cabinetPopupShown);
    EXPECT_EQ (ui.view->note.title, cabinetTitle);

    // The verdict is already in, so freeing the popup does not bring the skipped one back. The
    // note is what still tells the user.
    ui.popup.setVisible (false);
    ui.timerCallback();
    EXPECT_FALSE (ui.popup.isVisible());
    EXPECT_FALSE (ui.cabinetPopupShown);
}

TEST (TovUiCabinet, ANewAssetSetIsJudgedAgainWithoutASecondPopup)
{
    LoadedRig rig;
    ASSERT_TRUE (rig.loaded);
    auto& ui = rig.build();
    bool inPlace = false;
    // Captured by reference, so setting inPlace later in the test changes the answer of the query
    // already installed.
    ui.cabinetInPlace = [&inPlace]
    { return inPlace; };
    rig.core.engine.frontRunCount = 2500;

    ui.timerCallback();
    ASSERT_TRUE (ui.cabinetPopupShown);
    ui.popup.setVisible (false);

    // Raising the generation stands for a newly loaded asset set and makes the next tick judge
    // again. The cabinet is still missing, but the popup has been shown once and stays closed.
    rig.core.engine.assetGeneration.fetch_add (1);
    ui.timerCallback();
    EXPECT_TRUE (ui.cabinetMissing);
    EXPECT_FALSE (ui.popup.isVisible());

    rig.core.engine.assetGeneration.fetch_add (1);
    inPlace = true;
    ui.timerCallback();
    EXPECT_TRUE (ui.cabinetChecked);
    EXPECT_FALSE (ui.cabinetMissing);
    // The pink note stays until another notice replaces it.
    EXPECT_EQ (ui.view->note.title, cabinetTitle);
}

//==============================================================================
TEST (TovUiMono, AMonoTrackLightsTheLampAndAsksOncePerCore)
{
    Rig rig;
    auto& ui = rig.build();
    rig.core.monoTrack = true;

    // The lamp is updated behind an open popup, while the mono question waits: monoNoticeShown
    // stays false, so it is put off and not lost, unlike the cabinet popup.
    ui.popup.show (PopupCard::Icon::notice, "Another", "question", { { "OK", 6, true } });
    ui.timerCallback();
    EXPECT_TRUE (ui.view->monoOn);
    EXPECT_TRUE (ui.view->monoForced);
    EXPECT_FALSE (rig.core.monoNoticeShown);

    ui.popup.setVisible (false);
    // The office puts the question off in the same way, even with the popup free. It comes on the
    // first tick back in the room.
    ui.showOffice (true);
    ui.timerCallback();
    EXPECT_FALSE (rig.core.monoNoticeShown);

    ui.showOffice (false);
    ui.timerCallback();
    EXPECT_TRUE (rig.core.monoNoticeShown);
    EXPECT_TRUE (ui.popup.isVisible());
    EXPECT_EQ (ui.popup.getTitle(), "This track is mono");

    ui.popup.setVisible (false);
    ui.timerCallback();
    EXPECT_FALSE (ui.popup.isVisible());

    // A second main UI on the same core lights its lamp but does not ask again.
    auto second = std::make_unique<TovUi> (rig.core, false);
    // The flag that the question was asked lives in the core, not in the UI, so this new UI finds
    // it already set. The lamp state belongs to its own view and has to be worked out afresh.
    second->timerCallback();
    EXPECT_TRUE (rig.core.monoNoticeShown);
    EXPECT_TRUE (second->view->monoOn);
    EXPECT_TRUE (second->view->monoForced);
    EXPECT_FALSE (second->popup.isVisible());
}

TEST (TovUiMono, WithoutAMonoTrackTheLampFollowsTheSetting)
{
    Rig rig;
    auto& ui = rig.build();
    // The lamp is lit by the track or the setting, while forced follows the track alone. The rows
    // run through one UI, so the last one also checks that lamp and forced mark both go out again
    // after both were on.
    for (const auto& [track, setting, lamp, forced] : { std::tuple{ true, false, true, true },
                                                        { false, false, false, false },
                                                        { false, true, true, false },
                                                        { true, true, true, true },
                                                        { false, false, false, false } })
    {
        SCOPED_TRACE (testing::Message() << track << setting);
        rig.core.monoTrack = track;
        rig.core.engine.params.mono = setting;
        ui.timerCallback();
        EXPECT_EQ (ui.view->monoOn, lamp);
        EXPECT_EQ (ui.view->monoForced, forced);
    }
}

//==============================================================================
TEST (TovUiLevels, InputLevelCarriesTheTrimUnlessBypassed)
{
    struct Case
    {
        float peak, trimDb;
        bool bypass;
        float expected;
    };
    Rig rig;
    auto& ui = rig.build();
    auto& p = rig.core.engine.params;
    // The trim is applied as a gain on the peak: 0.5 at 6 dB gives about 0.998, and at -20 dB it
    // gives 0.05. With bypass on, the 6 dB are ignored and 0.5 stays.
    for (const auto& c : { Case{ 0.5f, 0.0f, false, 0.5f }, Case{ 0.5f, 6.0f, false, 0.5f * dbToGain (6.0f) }, Case{ 0.5f, -20.0f, false, 0.05f }, Case{ 0.5f, 6.0f, true, 0.5f } })
    {
        SCOPED_TRACE (testing::Message() << c.trimDb << " bypass " << c.bypass);
        rig.core.inputPeak = c.peak;
        rig.core.outputPeak = 0.25f;
        p.inputTrimDb = c.trimDb;
        p.bypass = c.bypass;
        ui.timerCallback();
        EXPECT_NEAR (ui.view->inLevel, c.expected, 1e-6);
        EXPECT_NEAR (ui.inMeter.input.load(), c.expected, 1e-6);
        // The single output peak feeds both output levels and the meter unchanged, so neither the
        // trim nor bypass may alter 0.25 in any row.
        EXPECT_EQ (ui.view->outLevel, 0.25f);
        EXPECT_EQ (ui.view->outLevel2, 0.25f);
        EXPECT_EQ (ui.outMeter.input.load(), 0.25f);
    }
}

TEST (TovUiLevels, TheGateLampShowsTheReductionOnlyWhilePlaying)
{
    struct Case
    {
        float activity;
        bool powerOff, bypass;
        float expected;
    };
    Rig rig;
    auto& ui = rig.build();
    auto& p = rig.core.engine.params;
    // The activity is clamped to 0..1, so 1.7 reads 1 and -0.2 reads 0. Power off or bypass forces
    // 0, even with the gate reporting 0.3.
    for (const auto& c : { Case{ 0.3f, false, false, 0.3f }, Case{ 1.7f, false, false, 1.0f }, Case{ -0.2f, false, false, 0.0f }, Case{ 0.3f, true, false, 0.0f }, Case{ 0.3f, false, true, 0.0f } })
    {
        SCOPED_TRACE (testing::Message() << c.activity << c.powerOff << c.bypass);
        rig.core.engine.gateActivity = c.activity;
        p.powerOff = c.powerOff;
        p.bypass = c.bypass;
        ui.timerCallback();
        EXPECT_FLOAT_EQ (ui.view->gateReduction.load(), c.expected);
    }
}

TEST (TovUiLevels, PedalLampsFollowTheOutputWhileTheirEffectIsOn)
{
    struct Case
    {
        float out;
        bool on;
        float expected;
    };
    Rig rig;
    auto& ui = rig.build();
    // A negative index would turn into a huge number in this cast, so the assertion below stops
    // the test before pedalLevels is read out of range.
    const auto index = (size_t) ui.view->pedalIndexOf ("comp");
    ASSERT_LT (index, 8u);
    // A lamp that is on glows at 0.45 plus twice the output peak, capped at 1: 0.1 gives 0.65,
    // 0.275 just reaches 1, and 0.9 stays at 1. Switched off it is 0, whatever the output.
    for (const auto& c : { Case{ 0.0f, true, 0.45f }, Case{ 0.275f, true, 1.0f }, Case{ 0.1f, true, 0.65f }, Case{ 0.9f, true, 1.0f }, Case{ 0.5f, false, 0.0f } })
    {
        SCOPED_TRACE (testing::Message() << c.out << " on " << c.on);
        // The synchronous notification makes the toggle's listeners run before the tick that reads
        // the effect's state.
        ui.compToggle.setToggleState (c.on, juce::sendNotificationSync);
        rig.core.outputPeak = c.out;
        ui.timerCallback();
        EXPECT_NEAR (ui.view->pedalLevels[index], c.expected, 1e-6);
    }
}

TEST (TovUiLevels, PedalsBeyondTheEighthAndUnknownNamesGetNoLamp)
{
    Rig rig;
    auto& ui = rig.build();
    auto& pedals = ui.view->pedals;
    // Fills the first eight places with names that belong to no effect, which pushes a real one,
    // the gate, to ninth.
    pedals.clear();
    for (int i = 0; i < 8; ++i)
        pedals.push_back ({ "spare" + juce::String (i), {}, {}, nullptr });
    pedals.push_back ({ "gate", {}, {}, &ui.gateToggle });
    // A marker that the tick would not write itself: at an output of 0.2 a lit lamp would be 0.85
    // and a dark one 0. Finding 0.123 everywhere afterwards means that no level was touched.
    ui.view->pedalLevels.fill (0.123f);

    rig.core.outputPeak = 0.2f;
    ui.timerCallback();
    for (const auto level : ui.view->pedalLevels)
        EXPECT_EQ (level, 0.123f);
}

TEST (TovUiLevels, FireHeatSpansMinus42To0Dbfs)
{
    Rig rig;
    auto& ui = rig.build();
    // Heat is (dB + 42) / 42 held to 0..1, so -21 dB gives 21 / 42 = 0.5. Silence has no finite dB
    // value and must still give 0; a peak of 2, about 6 dB over, stays at 1.
    for (const auto& [out, heat] : { std::pair{ 0.0f, 0.0f }, { dbToGain (-60.0f), 0.0f }, { dbToGain (-42.0f), 0.0f }, { dbToGain (-21.0f), 0.5f }, { 1.0f, 1.0f }, { 2.0f, 1.0f } })
    {
        SCOPED_TRACE (out);
        rig.core.outputPeak = out;
        ui.timerCallback();
        EXPECT_NEAR (ui.fireCanvas.input, heat, 1e-5);
    }
}

//==============================================================================
TEST (TovUiHelpMap, TheTimerClosesAMapThatNoLongerFitsTheRoom)
{
    struct Case
    {
        const char* name;
        std::function<void (TovUi&)> change;
        bool stays;
    };
    // Each change is made after the map has opened, and each of the last three alone must close
    // it. The first row shows that a tick by itself does not. Place 1 is the office's map, which
    // does not belong over the room.
    const std::vector<Case> cases{
        { "nothing changed", [] (TovUi&) {}, true },
        { "close-up open", [] (TovUi& u)
          { u.view->unit = "amp"; },
          false },
        { "room unpowered", [] (TovUi& u)
          { u.view->powerOn = false; },
          false },
        { "opened for the office", [] (TovUi& u)
          { u.helpMap.place = 1; },
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        auto& ui = rig.build();
        ui.openHelpMap();
        ASSERT_TRUE (ui.helpMap.isVisible());
        ASSERT_TRUE (ui.view->helpOpen);
        c.change (ui);
        ui.timerCallback();
        EXPECT_EQ (ui.helpMap.isVisible(), c.stays);
        EXPECT_EQ (ui.view->helpOpen, c.stays);
    }
}

TEST (TovUiHelpMap, InTheOfficeOnlyTheWideViewKeepsTheMap)
{
    // The map opens on the wide view each time and the view is switched underneath it afterwards.
    // In the office the open mark is office->helpOpen, not the room's, and it must drop together
    // with the map.
    for (const auto view : { OfficeView::View::wide, OfficeView::View::phone, OfficeView::View::noteCloseUp })
    {
        Rig rig;
        auto& ui = rig.build();
        ui.showOffice (true);
        ui.openHelpMap();
        ASSERT_EQ (ui.helpMap.place, 1);
        ASSERT_TRUE (ui.office->helpOpen);
        ui.office->view = view;
        ui.timerCallback();
        const bool wide = view == OfficeView::View::wide;
        EXPECT_EQ (ui.helpMap.isVisible(), wide);
        EXPECT_EQ (ui.office->helpOpen, wide);
    }
}

//==============================================================================
TEST (TovUiNotice, ShowsTheRightNote)
{
    using Kind = ZB::Postit::Kind;
    struct Case
    {
        const char* name;
        bool cabinetMissing;
        const char* offered;
        juce::String notice;
        Kind kind;
        juce::String title, body;
        bool keep;
    };
    const juce::String audio = "Audio is handled by your DAW - buffer size and sample rate live in its audio settings. "
                               "The tov follows whatever it is given.";
    const juce::String cabinetBody = "No speaker cabinet loaded - the sound is not correct. The impulse responses did "
                                     "not reach the engine. Reinstall the app.";
    // The title ends at the first full stop followed by a space or the first spaced dash,
    // whichever comes sooner, and the body keeps the whole text. The dot inside x.xyz does not
    // cut, and a full stop at the very end stays in the title. A missing cabinet outranks a known
    // update, which in turn outranks the notice.
    const std::vector<Case> cases{
        { "audio setup", false, "", audio, Kind::pink, "Audio is handled by your DAW", audio, false },
        { "sentence cut", false, "", "Could not read x.xyz. Try another - or not", Kind::pink, "Could not read x.xyz", "Could not read x.xyz. Try another - or not", false },
        { "dash first", false, "", "Short - then. More", Kind::pink, "Short", "Short - then. More", false },
        { "own title", false, "", "Still loading the last one.", Kind::pink, "Still loading the last one.", "Still loading the last one.", false },
        { "empty clears", false, "", "", Kind::blue, "", "", false },
        { "cabinet wins", true, "0.7.0", "Sounds loaded.", Kind::pink, "the sound is wrong", cabinetBody, false },
        // The update note's own words are the update flow's.
        { "update known", false, "0.7.0", "Sounds loaded.", Kind::yellow, {}, {}, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        auto& ui = rig.build();
        // Leaves an ordinary note behind first, so that every row has something to replace and the
        // empty notice has something to clear.
        ui.setNotice ("Something before - it goes");
        rig.core.latestUpdate.version = c.offered;
        ui.cabinetMissing = c.cabinetMissing;

        ui.setNotice (c.notice);
        const auto& note = ui.view->note;
        EXPECT_EQ (note.kind, c.kind);
        if (c.kind != Kind::yellow)
        {
            EXPECT_EQ (note.title, c.title);
            EXPECT_EQ (note.body, c.body);
        }
        EXPECT_EQ (ui.view->keepNote, c.keep);
        // A pink note has nothing to act on, so it carries just the button that dismisses it.
        if (c.kind == Kind::pink)
        {
            EXPECT_TRUE (note.primary.isEmpty());
            EXPECT_EQ (note.secondary, "ok");
        }
    }
}

TEST (TovUiNotice, AnEmptyNoticeKeepsTheUpdateNote)
{
    Rig rig;
    auto& ui = rig.build();
    // The offer sits on the UI itself here, not in the core's latestUpdate as in the table above.
    // With it, clearing the notice leads to the yellow update note instead of the empty blue one.
    ui.updateOffer.version = "0.8.0";
    ui.setNotice ({});
    EXPECT_EQ (ui.view->note.kind, ZB::Postit::Kind::yellow);
    EXPECT_TRUE (ui.view->note.title.contains ("0.8.0"));
}

//==============================================================================
TEST (TovUiOffice, ShowingTheOfficeHidesTheHelpMapAndTheDialogueCard)
{
    Rig rig;
    auto& ui = rig.build();
    ui.openHelpMap();
    ui.guide.setVisible (true);
    ui.guide.card.showLine (Onboarding::speech (4), 3, 0.5);
    ui.guide.card.dismiss();
    // These office fields are moved away from their resting values, so the checks below hold only
    // if showOffice() resets them.
    ui.office->view = OfficeView::View::phone;
    ui.office->hoveredKey = "manual";
    ui.office->statusKey = "manual";
    ui.office->statusAlpha = 0.8f;
    ui.office->entranceFade = 0.7f;

    ui.showOffice (true);
    EXPECT_TRUE (ui.officeShown);
    EXPECT_TRUE (ui.officeLoaded);
    EXPECT_TRUE (ui.office->isVisible());
    // The office comes back on its wide view with nothing highlighted, and its entrance starts again.
    EXPECT_EQ (ui.office->view, OfficeView::View::wide);
    EXPECT_TRUE (ui.office->hoveredKey.isEmpty());
    EXPECT_TRUE (ui.office->statusKey.isEmpty());
    EXPECT_EQ (ui.office->statusAlpha, 0.0f);
    EXPECT_EQ (ui.office->entranceFade, 0.0f);
    EXPECT_FALSE (ui.view->roomActive);
    EXPECT_FALSE (ui.helpMap.isVisible());
    EXPECT_FALSE (ui.view->helpOpen);
    EXPECT_FALSE (ui.guide.card.isVisible());
    EXPECT_EQ (ui.guide.card.fadeStart, -1.0);
    EXPECT_EQ (ui.guide.card.shownRevision, -1);
    // The overlay stays; only its card goes.
    EXPECT_TRUE (ui.guide.isVisible());
    // JUCE paints later children on top, so the higher index means that the office lies over the
    // room. Leaving the office must turn the order round again.
    EXPECT_GT (ui.getIndexOfChildComponent (ui.office.get()), ui.getIndexOfChildComponent (ui.view.get()));

    ui.showOffice (false);
    EXPECT_FALSE (ui.officeShown);
    EXPECT_FALSE (ui.office->isVisible());
    EXPECT_TRUE (ui.view->roomActive);
    EXPECT_GT (ui.getIndexOfChildComponent (ui.view.get()), ui.getIndexOfChildComponent (ui.office.get()));
}

//==============================================================================
TEST (TovUiKeys, HelpAndGuideKeys)
{
    struct Case
    {
        const char* name;
        int code;
        juce::ModifierKeys mods;
        bool guideRuns;
        bool handled, replayed, guideEnded;
    };
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    // Only bare keys count: ctrl with F1 and shift with Escape are left unhandled. F1 works
    // whether or not the guide runs, while Escape is taken only when there is a guide to end, so
    // otherwise it stays free for others.
    for (const auto& c : { Case{ "F1", juce::KeyPress::F1Key, {}, false, true, true, false },
                           Case{ "F1 while the guide runs", juce::KeyPress::F1Key, {}, true, true, true, false },
                           Case{ "ctrl F1", juce::KeyPress::F1Key, ctrl, false, false, false, false },
                           Case{ "ctrl F1 while the guide runs", juce::KeyPress::F1Key, ctrl, true, false, false, false },
                           Case{ "Escape", juce::KeyPress::escapeKey, {}, false, false, false, false },
                           Case{ "Escape while the guide runs", juce::KeyPress::escapeKey, {}, true, true, false, true },
                           Case{ "shift Escape while the guide runs", juce::KeyPress::escapeKey, shift, true, false, false, false },
                           Case{ "a letter while the guide runs", 'a', {}, true, false, false, false } })
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        auto& ui = rig.build();
        // A fresh UI starts with the guide running, which the other rows rely on; scene 0 means
        // that no guide is on.
        if (!c.guideRuns)
            ui.dialogue.scene = 0;
        const auto before = ui.dialogue;

        EXPECT_EQ (ui.keyPressed (key (c.code, c.mods)), c.handled);
        // F1 replays the guide; it is not the help map's key.
        EXPECT_EQ (ui.dialogue.scene == 4 && ui.dialogue.revision > before.revision, c.replayed);
        EXPECT_FALSE (ui.helpMap.isVisible());
        // Rows without a guide start at scene 0, so the earlier scene has to be checked too, or
        // they would count as ended.
        EXPECT_EQ (ui.dialogue.scene == 0 && before.scene != 0, c.guideEnded);
        // Ending the guide with Escape writes the file; replaying it with F1 must not.
        EXPECT_EQ (ui.onboardedFile.existsAsFile(), c.guideEnded);
    }
}

TEST (TovUiKeys, TheOfficeKeysReplayAndEndTheGuide)
{
    Rig rig;
    auto& ui = rig.build();
    // Starts away from scene 4, where a replay begins, so that arriving there proves that F1
    // restarted the guide.
    ui.dialogue.setScene (8);
    ui.showOffice (true);
    // Goes in through the office's own key callback. The replay takes place in the room, so F1
    // also leaves the office, and it has to be shown again before the Escape checks.
    ui.office->onKey (key (juce::KeyPress::F1Key));
    EXPECT_FALSE (ui.officeShown);
    EXPECT_FALSE (ui.helpMap.isVisible());
    EXPECT_EQ (ui.dialogue.scene, 4);

    ui.showOffice (true);
    // Escape with alt held must change nothing; the plain key after it ends the guide and writes
    // the file, as in the room.
    ui.office->onKey (key (juce::KeyPress::escapeKey, juce::ModifierKeys (juce::ModifierKeys::altModifier)));
    EXPECT_EQ (ui.dialogue.scene, 4);
    ui.office->onKey (key (juce::KeyPress::escapeKey));
    EXPECT_EQ (ui.dialogue.scene, 0);
    EXPECT_TRUE (ui.onboardedFile.existsAsFile());
}
} // namespace TOV_UNITY_ID
