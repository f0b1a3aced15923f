/*
 * Covers two things the interface does on request: setting the tape up for practice once a song
 * has loaded, and the debug step, which takes a view name and a metronome mode and also looks at
 * the ZB_CARD and ZB_NOTE environment variables. Each case builds its own rig, so nothing carries
 * over from one to the next. The variables are set before the rig is built and before the step
 * runs, and a variable that is set but empty counts as set.
 */
#include "TovUiActionsRig.h"

#include "support/UniqueFolder.h"

#include <optional>

namespace TOV_UNITY_ID
{

using actionstest::pumpUntil;
using actionstest::ActionsRig;
using actionstest::ScopedEnvironment;

namespace
{
// Loads as the interface does: the tape reports back with a message, which goes on to
// practiceLoopLoaded. The load does not finish within the call, so messages are pumped until the
// loading flag clears. The callback refers to the rig, which must therefore live until then.
void loadPracticeLoop (ActionsRig& rig, const juce::File& file)
{
    rig.core.tape.load (file, [&rig] (const juce::String& message)
                        { rig.ui->practiceLoopLoaded (message); });
    ASSERT_TRUE (pumpUntil ([&rig]
                            { return !rig.core.tape.loading.load(); },
                            14000));
}
} // namespace

TEST (TovUiActionsDebug, PracticeLoopOfAHundredSecondSong)
{
    ActionsRig rig;
    const auto dir = tov::test::makeUniqueFolder ("tov-practice");
    const auto file = dir.getChildFile ("hundred.wav");
    ASSERT_TRUE (actionstest::writeWav (file, 100.0));

    loadPracticeLoop (rig, file);

    auto& tape = rig.core.tape;
    ASSERT_NEAR (tape.lengthSec(), 100.0, 1.0e-6);
    // The loop runs from 22 to 48 s and the tape starts inside it, at 30 s. The pending seek has
    // to name the same place as the position.
    EXPECT_NEAR (tape.a.load(), 22.0, 1.0e-9);
    EXPECT_NEAR (tape.b.load(), 48.0, 1.0e-9);
    EXPECT_NEAR (tape.position.load(), 30.0, 1.0e-9);
    EXPECT_NEAR (tape.pendingSeek.load(), 30.0, 1.0e-9);
    EXPECT_EQ (tape.speed.load(), 0.8f);
    EXPECT_EQ (tape.ramp.load(), 0.02f);
    EXPECT_EQ (tape.cap.load(), 1.0f);
    EXPECT_EQ (tape.passes.load(), 0);
    EXPECT_TRUE (tape.loop.load());
    EXPECT_TRUE (tape.playing.load());

    const auto list = tape.recent();
    // Stops the test here if the list is empty, since the checks below read its first entry. That
    // entry must hold the practice values, not those the tape had on loading.
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].file, file.getFullPathName());
    EXPECT_NEAR (list[0].a, 22.0, 1.0e-9);
    EXPECT_NEAR (list[0].b, 48.0, 1.0e-9);
    EXPECT_EQ (list[0].speed, 0.8f);
    EXPECT_EQ (list[0].ramp, 0.02f);
    EXPECT_EQ (list[0].cap, 1.0f);
    EXPECT_TRUE (list[0].loop);

    dir.deleteRecursively();
}

TEST (TovUiActionsDebug, AFailedPracticeLoadLeavesTheTapeAsTheLoaderLeftIt)
{
    ActionsRig rig;
    const auto dir = tov::test::makeUniqueFolder ("tov-practice");
    const auto file = dir.getChildFile ("broken.wav");
    // Has a song's name but no audio in it, so the load itself succeeds in starting and then
    // fails.
    ASSERT_TRUE (file.replaceWithText ("not a song"));

    loadPracticeLoop (rig, file);

    auto& tape = rig.core.tape;
    // Speed 1 and ramp 0 instead of the practice values 0.8 and 0.02: a failed load must not
    // switch practice on, nor be remembered in the recent list.
    EXPECT_EQ (tape.speed.load(), 1.0f);
    EXPECT_EQ (tape.ramp.load(), 0.0f);
    EXPECT_FALSE (tape.loop.load());
    EXPECT_FALSE (tape.playing.load());
    EXPECT_TRUE (tape.recent().empty());
    EXPECT_FALSE (rig.ui->popup.isVisible());

    dir.deleteRecursively();
}

TEST (TovUiActionsDebug, TheUpdateCardIsReadiedOnlyOutsideTheOffice)
{
    struct Case
    {
        const char* view;
        std::optional<std::string> card;
        bool shown;
    };
    // An empty ZB_CARD and "1" act alike; what matters is whether it is set. The office keeps the
    // card hidden even then.
    const Case cases[] = {
        { "", std::string(), true },
        { "", std::string ("1"), true },
        { "amp", std::string(), true },
        { "office", std::string(), false },
        { "", std::nullopt, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("view \"") + c.view + (c.card ? "\" with ZB_CARD" : "\" without ZB_CARD"));
        ScopedEnvironment env;
        env.set ("ZB_CARD", c.card);
        env.set ("ZB_NOTE", std::nullopt);
        ActionsRig rig;
        auto& card = rig.ui->updateCard;
        // The buttons start disabled so that the checks below can tell that the step enabled two
        // of them and left the third alone.
        card.installNowButton.setEnabled (false);
        card.nextTimeButton.setEnabled (false);
        card.notYetButton.setEnabled (false);

        rig.ui->runDebugStep (c.view, {});

        EXPECT_EQ (card.isVisible(), c.shown);
        if (c.shown)
        {
            EXPECT_EQ (card.version, "0.5.1");
            EXPECT_EQ (card.message, "Downloaded and checked.");
            EXPECT_TRUE (card.ready);
            EXPECT_TRUE (card.installNowButton.isEnabled());
            EXPECT_TRUE (card.nextTimeButton.isEnabled());
            EXPECT_FALSE (card.notYetButton.isEnabled());
            // A visible card whose buttons had no size could not be used, so the layout has to be
            // done too.
            EXPECT_FALSE (card.installNowButton.getBounds().isEmpty());
        }
        else
        {
            EXPECT_TRUE (card.version.isEmpty());
            EXPECT_FALSE (card.ready);
        }
    }
}

TEST (TovUiActionsDebug, MetronomeModeFromTheEnvironment)
{
    struct Case
    {
        const char* mode;
        const char* expected;
    };
    // The mode must match exactly, capitals included: "Learn" falls back to "standard", as do an
    // empty and an unknown name.
    const Case cases[] = { { "learn", "learn" }, { "advanced", "advanced" }, { "", "standard" }, { "Learn", "standard" }, { "bogus", "standard" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        for (const auto* view : { "", "office" })
        {
            ActionsRig rig;
            rig.ui->runDebugStep (view, c.mode);
            EXPECT_EQ (rig.core.metronome.uiMode, c.expected);
        }
    }
}

TEST (TovUiActionsDebug, ARoomUnitIsOpenedByName)
{
    ScopedEnvironment env;
    env.set ("ZB_CARD", std::nullopt);
    env.set ("ZB_NOTE", std::nullopt);
    ActionsRig rig;
    // A unit needs an entry here to be opened. The entry is just a path; the test writes no
    // picture to it.
    rig.view().closeFiles["amp"] = rig.home.home().getChildFile ("amp.png");

    rig.ui->runDebugStep ("amp", {});

    EXPECT_EQ (rig.view().unit, "amp");
    // Fully zoomed in as soon as the step returns, with no ticks in between.
    EXPECT_EQ (rig.view().zoom, 1.0f);
}

TEST (TovUiActionsDebug, NoteCloseUpOpensForTheNoteShowingInTheRoom)
{
    using Kind = ZB::Postit::Kind;
    struct Case
    {
        const char* what;
        bool noteSet;
        Kind kind;
        juce::String title, body;
        std::vector<const char*> closeUps;
        const char* unitAfter;
    };
    // The colour picks the close-up: with yellow and pink both on offer, a yellow note opens the
    // yellow one, and with pink alone it opens nothing. Kind 7 is outside the named kinds and is
    // treated as pink. A title or a body is enough for a note to show; with both empty there is
    // none.
    const Case cases[] = {
        { "yellow note", true, Kind::yellow, "Update", "", { "note_yellow", "note_pink" }, "note_yellow" },
        { "blue note, body only", true, Kind::blue, "", "Body", { "note_blue" }, "note_blue" },
        { "pink note", true, Kind::pink, "Careful", "Body", { "note_pink" }, "note_pink" },
        { "odd kind shows pink", true, static_cast<Kind> (7), "Odd", "", { "note_pink" }, "note_pink" },
        { "no close-up of that colour", true, Kind::yellow, "Update", "", { "note_pink" }, "" },
        { "no note showing", true, Kind::pink, "", "", { "note_pink" }, "" },
        { "ZB_NOTE unset", false, Kind::pink, "Careful", "", { "note_pink" }, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedEnvironment env;
        env.set ("ZB_CARD", std::nullopt);
        env.set ("ZB_NOTE", c.noteSet ? std::optional<std::string> ("") : std::nullopt);
        ActionsRig rig;
        auto& view = rig.view();
        view.closeFiles.clear(); // only the close-ups of the case
        for (const auto* name : c.closeUps)
            view.closeFiles[name] = rig.home.home().getChildFile (juce::String (name) + ".png");
        view.note.kind = c.kind;
        view.note.title = c.title;
        view.note.body = c.body;

        // No close-up has this name, so a unit that opens can only have come from the note.
        rig.ui->runDebugStep ("nowhere", {});

        EXPECT_EQ (view.unit, c.unitAfter);
        EXPECT_EQ (view.zoom, juce::String (c.unitAfter).isNotEmpty() ? 1.0f : 0.0f);
    }
}

TEST (TovUiActionsDebug, OfficeNoteCloseUpOpensWithZbNote)
{
    for (const bool noteSet : { true, false })
    {
        SCOPED_TRACE (noteSet ? "ZB_NOTE set" : "ZB_NOTE unset");
        ScopedEnvironment env;
        env.set ("ZB_NOTE", noteSet ? std::optional<std::string> ("anything") : std::nullopt);
        // Set in both rounds, to show that the office keeps the card hidden whether or not the
        // note opens.
        env.set ("ZB_CARD", std::string());
        ActionsRig rig;

        rig.ui->runDebugStep ("office", {});

        EXPECT_EQ (rig.ui->office->view, noteSet ? OfficeView::View::noteCloseUp : OfficeView::View::wide);
        // The close-up belongs to the office, so the room behind it must not have opened a unit of
        // its own.
        EXPECT_TRUE (rig.view().unit.isEmpty());
        EXPECT_FALSE (rig.ui->updateCard.isVisible());
    }
}
} // namespace TOV_UNITY_ID
