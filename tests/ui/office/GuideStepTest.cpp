/*
 * Steps the main UI's guide by hand through its two scenes, 4 and then 8, and through what can
 * interrupt them: a new UI, a room that is not live, clicks, Escape, help, and forcing by
 * ZB_GUIDE. Each test builds the UI with its timer stopped and lets guide time pass mainly through
 * stepQuarter and stepFrozen, so that scene times can be checked exactly. It then compares the
 * dialogue's state, the card on screen and the files in the marker's folder. Scene 0 means that no
 * guide is running.
 */
#include "ui/editor/TovUiTestSupport.h"
#include "ui/office/Onboarding.h"

#include <functional>
#include <optional>

namespace TOV_UNITY_ID
{

using namespace tovuitest;

namespace
{
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

/** One guide step that finds a long gap since the last one: it counts the quarter second the
    step allows at most, however fast or slow the machine is. */
void stepQuarter (TovUi& ui)
{
    // The tick is put 10 s back and the step caps that at 0.25 s. A quarter is exact in binary, so
    // six steps give exactly 1.5 and the tests can compare times with EXPECT_EQ.
    ui.lastGuideTick = nowMs() - 10000.0;
    ui.updateGuide();
}

/** One guide step in which no time passes (a clock running backwards counts as none). */
void stepFrozen (TovUi& ui)
{
    ui.lastGuideTick = nowMs() + 1.0e9;
    ui.updateGuide();
}

/** Quarter-second steps until the scene changes; how many it took. */
int quartersUntilTheSceneChanges (TovUi& ui)
{
    const auto scene = ui.dialogue.scene;
    int steps = 0;
    // The step that changes the scene is counted too. The limit of 1000 steps, 250 s of guide
    // time, ends the loop if the scene never changes, so the test fails instead of hanging.
    while (ui.dialogue.scene == scene && steps < 1000)
    {
        stepQuarter (ui);
        ++steps;
    }
    return steps;
}

// The guide's three files, all in one folder: the marker says that the guide is done, the other
// two hold its progress. Scene 4 goes with "1:1" in step and "1:4" in scene, scene 8 with "1:3"
// and "1:8".
struct Files
{
    juce::File marker, step, scene;

    explicit Files (const TovUi& ui)
        : marker (ui.onboardedFile),
          step (ui.onboardedFile.getSiblingFile ("onboarded-progress")),
          scene (ui.onboardedFile.getSiblingFile ("onboarded-dialogue-progress"))
    {
    }

    static std::optional<juce::String> text (const juce::File& f)
    {
        // A missing file gives no value rather than an empty string, so a file that exists but is
        // empty is told from one never written.
        return f.existsAsFile() ? std::optional<juce::String> (f.loadFileAsString()) : std::nullopt;
    }

    void removeProgress() const
    {
        step.deleteFile();
        scene.deleteFile();
    }
};

/** A main UI on a bare core whose own 100 ms timer stays out of the way: the test steps the
    guide itself. */
TovUi& buildStill (Rig& rig)
{
    auto& ui = rig.build();
    ui.stopTimer();
    return ui;
}

// A fading card does not count. The revision has to match as well as the text, because after a
// restart of the same scene the text alone could not tell the new showing from the old one.
bool cardShowsScene (const TovUi& ui, int scene)
{
    const auto& card = ui.guide.card;
    return ui.guide.isVisible() && card.isVisible() && !card.isFading() && card.shownRevision == ui.dialogue.revision
           && card.line.title == Onboarding::speech (scene).title && card.line.body == Onboarding::speech (scene).body;
}
} // namespace

//==============================================================================
TEST (GuideStep, AFreshFolderRunsBothScenesOnLiveTimeAndThenMarksTheGuideDone)
{
    Rig rig;
    auto& ui = buildStill (rig);
    const Files files (ui);

    stepFrozen (ui);
    EXPECT_EQ (ui.dialogue.scene, 4);
    EXPECT_TRUE (cardShowsScene (ui, 4));
    EXPECT_EQ (Files::text (files.step), "1:1");
    EXPECT_EQ (Files::text (files.scene), "1:4");
    EXPECT_FALSE (files.marker.exists());

    // 3.25 s of live time is not enough for the first line, 3.5 s is (it needs 3.452 s).
    EXPECT_EQ (quartersUntilTheSceneChanges (ui), 14);
    EXPECT_EQ (ui.dialogue.scene, 8);
    // The 0.048 s by which 3.5 s overshoots 3.452 s is dropped, not carried into the next scene.
    EXPECT_EQ (ui.dialogue.time, 0.0);
    EXPECT_TRUE (cardShowsScene (ui, 8));
    EXPECT_EQ (ui.guide.card.time, 0.0) << "a new line starts its appearance from its scene's clock";
    EXPECT_EQ (Files::text (files.step), "1:3");
    EXPECT_EQ (Files::text (files.scene), "1:8");
    EXPECT_FALSE (files.marker.exists());

    // The last line needs 4.964 s: more than 4.75, at most 5.
    EXPECT_EQ (quartersUntilTheSceneChanges (ui), 20);
    EXPECT_EQ (ui.dialogue.scene, 0);
    EXPECT_TRUE (ui.guide.card.isVisible());
    EXPECT_TRUE (ui.guide.card.isFading()) << "the room is live: the card fades out";
    EXPECT_EQ (Files::text (files.marker), "1");
    // Finishing adds the marker and leaves the progress files at the last scene, so they alone do
    // not tell whether the guide is over.
    EXPECT_EQ (Files::text (files.step), "1:3");
    EXPECT_EQ (Files::text (files.scene), "1:8");

    // Off for good: further steps change nothing, and the next main UI starts without a guide.
    const auto fadeStart = ui.guide.card.fadeStart;
    for (int i = 0; i < 5; ++i)
        stepQuarter (ui);
    EXPECT_EQ (ui.dialogue.scene, 0);
    EXPECT_EQ (ui.guide.card.fadeStart, fadeStart);
    // A new UI on the same folder finds the marker, which outweighs the progress files still
    // naming scene 8.
    EXPECT_EQ (rig.build().dialogue.scene, 0);
}

TEST (GuideStep, ANewMainUiResumesTheLastSceneWithItsClockAtZero)
{
    Rig rig;
    auto& ui = buildStill (rig);
    stepFrozen (ui);
    quartersUntilTheSceneChanges (ui);
    for (int i = 0; i < 6; ++i)
        stepQuarter (ui);
    ASSERT_EQ (ui.dialogue.scene, 8);
    ASSERT_GT (ui.dialogue.time, 1.0);

    auto& next = buildStill (rig);
    EXPECT_EQ (next.dialogue.scene, 8);
    // The files hold the scene but not how far its clock had run, so the last line starts again
    // from its beginning.
    EXPECT_EQ (next.dialogue.time, 0.0);
}

//==============================================================================
struct NotLiveCase
{
    const char* name;
    std::function<void (TovUi&)> leave, comeBack;
};

TEST (GuideStep, WhileTheRoomIsNotLiveTheCardHidesAndTheClockStandsStill)
{
    const NotLiveCase cases[] = {
        { "power off", [] (TovUi& ui) { ui.view->powerOn = false; }, [] (TovUi& ui) { ui.view->powerOn = true; } },
        { "close-up", [] (TovUi& ui) { ui.view->unit = "guitar"; }, [] (TovUi& ui) { ui.view->unit = {}; } },
        { "office", [] (TovUi& ui) { ui.showOffice (true); }, [] (TovUi& ui) { ui.showOffice (false); } },
        { "popup", [] (TovUi& ui) { ui.popup.setVisible (true); }, [] (TovUi& ui) { ui.popup.setVisible (false); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        auto& ui = buildStill (rig);
        // Six quarters make 1.5 s: the first title is typed by then (1.052 s), but its line is not
        // over (3.452 s).
        for (int i = 0; i < 6; ++i)
            stepQuarter (ui);
        ASSERT_TRUE (cardShowsScene (ui, 4));
        const auto revision = ui.dialogue.revision;

        c.leave (ui);
        stepQuarter (ui);
        EXPECT_FALSE (ui.guide.card.isVisible()) << "hidden at once, not faded";
        EXPECT_FALSE (ui.guide.card.isFading());
        // Another 5 s would carry a running clock well past the line's end at 3.452 s, so a scene
        // still at 4 shows that the clock stands.
        for (int i = 0; i < 20; ++i)
            stepQuarter (ui);
        EXPECT_EQ (ui.dialogue.scene, 4);
        EXPECT_EQ (ui.dialogue.time, 1.5);
        EXPECT_EQ (ui.dialogue.revision, revision);

        // Back in the lit overview the line is there again, typed, and its clock goes on.
        c.comeBack (ui);
        stepFrozen (ui);
        EXPECT_TRUE (cardShowsScene (ui, 4));
        EXPECT_EQ (ui.guide.card.time, 1.5);
        // The 5 s and more spent away are not caught up: the clock goes from 1.5 straight to 1.75.
        stepQuarter (ui);
        EXPECT_EQ (ui.dialogue.time, 1.75);
    }
}

//==============================================================================
struct ClickCase
{
    const char* name;
    const char* forced; // "ZB_GUIDE", or nullptr
    int scene;
    bool cardShown;
    int sceneAfter;
    bool markerWritten, progressWritten;
};

TEST (GuideStep, AClickInTheRoomHidesTheFirstLineAndEndsTheLast)
{
    // With the card on screen, a click hides the first line and saves the progress, or ends the
    // guide on the last line and writes the marker. With no card on screen it changes nothing, and
    // a forced guide writes no file in either scene.
    for (const auto& c : { ClickCase{ "first line", nullptr, 4, true, 4, false, true },
                           ClickCase{ "last line", nullptr, 8, true, 0, true, false },
                           ClickCase{ "no card on screen", nullptr, 8, false, 8, false, false },
                           ClickCase{ "forced first line", "1", 4, true, 4, false, false },
                           ClickCase{ "forced last line", "3", 8, true, 0, false, false } })
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        if (c.forced != nullptr)
            rig.environment.set ("ZB_GUIDE", c.forced);
        auto& ui = buildStill (rig);
        const Files files (ui);
        ui.dialogue.setScene (c.scene);
        ui.dialogue.time = 1.5;
        stepFrozen (ui);
        if (!c.cardShown)
            ui.guide.card.hideNow();
        // Showing the line may have saved progress already. With those files gone, the ones found
        // later come from the click.
        files.removeProgress();

        ui.view->onGuideClick ({ 10.0f, 10.0f });
        EXPECT_EQ (ui.dialogue.scene, c.sceneAfter);
        EXPECT_FALSE (ui.guide.card.isVisible()) << "a click never leaves the card fading";
        EXPECT_EQ (files.marker.existsAsFile(), c.markerWritten);
        EXPECT_EQ (files.step.existsAsFile(), c.progressWritten);
        EXPECT_EQ (files.scene.existsAsFile(), c.progressWritten);
        if (c.progressWritten)
        {
            EXPECT_EQ (Files::text (files.scene), "1:" + juce::String (c.scene));
        }

        // The first line keeps its clock and is back on the next step, without appearing anew.
        if (c.sceneAfter == 4)
        {
            EXPECT_EQ (ui.dialogue.time, 1.5);
            stepFrozen (ui);
            EXPECT_TRUE (cardShowsScene (ui, 4));
            EXPECT_EQ (ui.guide.card.cardTime(), 1.5);
        }
    }
}

//==============================================================================
TEST (GuideStep, EscapeInACloseUpEndsTheGuideAndNeverReachesTheRoom)
{
    Rig rig;
    auto& ui = buildStill (rig);
    stepFrozen (ui);
    // A question on the paper, which the room's own Escape would drop.
    ui.view->unit = "paper";
    ui.view->paperConfirmKind = 1;
    stepFrozen (ui);
    ASSERT_FALSE (ui.guide.card.isVisible());

    // The guide still runs while its card is hidden in the close-up, so it takes Escape before the
    // room does: the guide ends and the question, paperConfirmKind 1, stays. The second Escape
    // reaches the room and clears it.
    EXPECT_TRUE (ui.view->keyPressed (key (juce::KeyPress::escapeKey)));
    EXPECT_EQ (ui.dialogue.scene, 0);
    EXPECT_EQ (Files::text (ui.onboardedFile), "1");
    EXPECT_FALSE (ui.guide.card.isVisible());
    EXPECT_EQ (ui.view->paperConfirmKind, 1);

    // With the guide over, the same key is the room's.
    EXPECT_TRUE (ui.view->keyPressed (key (juce::KeyPress::escapeKey)));
    EXPECT_EQ (ui.view->paperConfirmKind, 0);
}

TEST (GuideStep, EndingTheGuideFadesTheCardOnlyWhereTheRoomIsLive)
{
    struct Case
    {
        const char* name;
        const char* forced;
        bool powerOn;
        bool fades;
    };
    for (const auto& c : { Case{ "lit room", nullptr, true, true },
                           Case{ "dark room", nullptr, false, false },
                           // Forcing lets the line speak in a dark room, but not fade there.
                           Case{ "forced, dark room", "3", false, false },
                           Case{ "forced, lit room", "3", true, true } })
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        if (c.forced != nullptr)
            rig.environment.set ("ZB_GUIDE", c.forced);
        auto& ui = buildStill (rig);
        ui.view->powerOn = c.powerOn;
        // Shown directly and not through a step, which would hide the card in the unforced dark
        // room before it could be closed.
        ui.guide.card.showLine (Onboarding::speech (ui.dialogue.scene), ui.dialogue.revision, 0.5);

        ui.guide.card.onClose();
        EXPECT_EQ (ui.dialogue.scene, 0);
        // Where the card may not fade it goes at once, so one flag answers both checks. The marker
        // does not depend on the light: ending the guide in a dark room writes it too, and only
        // forcing prevents that.
        EXPECT_EQ (ui.guide.card.isVisible(), c.fades);
        EXPECT_EQ (ui.guide.card.isFading(), c.fades);
        EXPECT_EQ (ui.onboardedFile.existsAsFile(), c.forced == nullptr);
    }
}

//==============================================================================
TEST (GuideStep, HelpReplaysTheGuideFromTheOverviewAndLeavesTheMarkerAsItIs)
{
    Rig rig;
    ASSERT_TRUE (rig.environment.productFolder().createDirectory());
    // The guide itself writes "1", so a different text here would reveal a replay that wrote the
    // marker again.
    ASSERT_TRUE (rig.environment.productFolder().getChildFile ("onboarded").replaceWithText ("5"));
    auto& ui = buildStill (rig);
    const Files files (ui);
    ASSERT_EQ (ui.dialogue.scene, 0);

    // Leaves the overview in two ways at once, by the office and by a close-up. Help has to undo
    // both, as the card stays hidden in either.
    ui.showOffice (true);
    ui.view->unit = "metronome";
    EXPECT_TRUE (ui.keyPressed (key (juce::KeyPress::F1Key)));
    EXPECT_FALSE (ui.officeShown);
    EXPECT_TRUE (ui.view->unit.isEmpty());
    EXPECT_EQ (ui.dialogue.scene, 4);
    EXPECT_TRUE (cardShowsScene (ui, 4)) << "the replay shows its first line at once";

    quartersUntilTheSceneChanges (ui);
    EXPECT_TRUE (cardShowsScene (ui, 8));
    quartersUntilTheSceneChanges (ui);
    EXPECT_EQ (ui.dialogue.scene, 0);
    EXPECT_EQ (Files::text (files.marker), "5");
    // With the marker already there, the replay saves no progress either; in a folder without one
    // it does, as the next test checks.
    EXPECT_FALSE (files.step.exists());
    EXPECT_FALSE (files.scene.exists());
}

TEST (GuideStep, EveryHelpRequestRestartsTheFirstScene)
{
    const std::pair<const char*, std::function<void (TovUi&)>> requests[] = {
        { "room F1", [] (TovUi& ui) { ui.view->keyPressed (key (juce::KeyPress::F1Key)); } },
        { "room help", [] (TovUi& ui) { ui.view->onHelp(); } },
        { "office F1", [] (TovUi& ui) { ui.office->onKey (key (juce::KeyPress::F1Key)); } },
        { "card F1", [] (TovUi& ui) { ui.guide.card.handleKey (key (juce::KeyPress::F1Key)); } },
    };
    for (const auto& [name, request] : requests)
    {
        SCOPED_TRACE (name);
        Rig rig;
        // Starts forced, so that help has a forcing to remove. A forced guide writes nothing, so
        // the progress file found at the end comes from the replay.
        rig.environment.set ("ZB_GUIDE", "4");
        auto& ui = buildStill (rig);
        // Well above the 0.25 s allowed below, so a clock that was not set back would be noticed.
        ui.dialogue.time = 2.0;
        const auto revision = ui.dialogue.revision;

        request (ui);
        EXPECT_EQ (ui.dialogue.scene, 4);
        // From zero, plus whatever the replay's own step counted (a quarter second at most).
        EXPECT_GE (ui.dialogue.time, 0.0);
        EXPECT_LE (ui.dialogue.time, 0.25);
        EXPECT_GT (ui.dialogue.revision, revision);
        EXPECT_EQ (ui.forcedStep, 0) << "help removes the forcing";
        // Not forced any more: the replay is saved, as the guide's progress.
        EXPECT_EQ (Files::text (Onboarding::Dialogue::stateFile (ui.onboardedFile)), "1:4");
    }
}

TEST (GuideStep, AForcedLastSceneStaysAndWritesNothing)
{
    Rig rig;
    rig.environment.set ("ZB_GUIDE", "3");
    auto& ui = buildStill (rig);
    const Files files (ui);
    ASSERT_EQ (ui.forcedStep, 3);

    // Forcing asks only for the overview without the office: a dark room still shows it.
    ui.view->powerOn = false;
    // 40 quarters are 10 s, about twice the 4.964 s the last line needs. A forced scene keeps its
    // clock at 0, so its line never runs out.
    for (int i = 0; i < 40; ++i)
        stepQuarter (ui);
    EXPECT_EQ (ui.dialogue.scene, 8);
    EXPECT_EQ (ui.dialogue.time, 0.0);
    EXPECT_TRUE (cardShowsScene (ui, 8));

    ui.view->unit = "tape";
    stepQuarter (ui);
    EXPECT_FALSE (ui.guide.card.isVisible());
    ui.view->unit = {};

    EXPECT_TRUE (ui.keyPressed (key (juce::KeyPress::escapeKey)));
    EXPECT_EQ (ui.dialogue.scene, 0);
    // One more step after the end, so that a file written late would be caught by the checks
    // below.
    stepQuarter (ui);
    EXPECT_FALSE (files.marker.exists());
    EXPECT_FALSE (files.step.exists());
    EXPECT_FALSE (files.scene.exists());
}
} // namespace TOV_UNITY_ID
