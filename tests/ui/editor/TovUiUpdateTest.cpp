#include "TovUiUpdateSupport.h"

#include "update/ProductSite.h"
#include "common/Sys.h"
#include "update/UpdaterTestSupport.h"

#include "common/AppPaths.h"
#include "support/HostileFiles.h"

#include <optional>
#include <vector>

namespace TOV_UNITY_ID
{

using namespace tovuitest;
using namespace tovupdatetest;
using ZB::Updater::Progress;

namespace
{
// Matches the default offer of offerOf(): its notes already end in a full stop, and the body still
// shows just one before the blank line.
const juce::String offerBody07 ("Tovmark 0.7.0 is out - Faster start-up.\n\nDownload while you play. The update installs after you quit your DAW.");
const juce::String scheduledBody07 ("Tovmark 0.7.0 is downloaded. Quit your DAW when ready; the update installs when it has quit. Your session stays untouched.");
const juce::String readyBody07 ("Tovmark 0.7.0 is downloaded. Choose when to install.");
const juce::String scheduled ("Downloaded. Quit your DAW when ready.");
const juce::String notScheduled ("Could not schedule the installer. Choose try again.");
// This is the re-check's own message. The card and the retry at load show it, while an install
// chosen from the note replaces it with notScheduled.
const juce::String recheckFailed ("The download needs checking again. Choose try again.");

/** Where the opener seam of the system layer points, for one scope. */
struct OpenerAt
{
    // Sets a process-wide seam, so the destructor has to clear it or the next test would open its
    // pages through this test's program.
    explicit OpenerAt (const juce::File& program) { ZB::Sys::setOpenerForTesting (program); }
    ~OpenerAt() { ZB::Sys::setOpenerForTesting ({}); }
};

/** A main UI with a recording companion program and a recording page opener in place. */
struct FlowRig : Rig
{
    // Member order matters from here to editor: the paths are needed by the two seams, and both
    // seams must be in place before build() makes the main UI. The environment they hang on
    // belongs to the base, so it exists before them and outlives them.
    juce::File bin = environment.home.getChildFile ("bin");
    juce::File helperRuns = environment.home.getChildFile ("helper-runs.jsonl");
    juce::File pagesOpened = environment.home.getChildFile ("pages.jsonl");
    HelperAt helper{ writeRecordingProgram (bin.getChildFile ("zb_update_helper"), helperRuns) };
    OpenerAt opener{ writeRecordingProgram (bin.getChildFile ("opener"), pagesOpened) };
    // Built as soon as the rig is, so a test that needs a state file or a staged package ready
    // before the UI opens uses the plain Rig instead. The reference is dead once rig.ui is reset
    // or build() is called again.
    TovUi& editor = build();

    /** The address each page opening handed to the opener, waiting for count of them. */
    juce::StringArray pages (int count)
    {
        // The opener is a separate program, so its record turns up some time after the click. The
        // result of the wait is not checked here: on a timeout the list comes back short and the
        // caller's comparison fails. More records than count are returned too, so a page opened
        // twice shows up if it is already recorded.
        tov::test::pumpUntil ([&]
                              { return readRecords (pagesOpened).size() >= count; },
                              5000);
        juce::StringArray addresses;
        // Index 1 of argv is the first argument after the program's own name. Each record must
        // hold an argv array, because getArray() gives null for anything else.
        for (const auto& run : readRecords (pagesOpened))
            addresses.add ((*run.getProperty ("argv", {}).getArray())[1].toString());
        return addresses;
    }
};
} // namespace

//==============================================================================
TEST (TovUiUpdateOffer, EveryOfferIsANoteAndEachVersionIsAnnouncedOnce)
{
    // One delivery of 0.7.0 under different conditions. markerAfter is compared byte for byte,
    // which also shows when the marker was left alone.
    struct Case
    {
        const char* name;
        std::optional<juce::String> markerBefore; // nothing: no marker file
        bool otherPopup, inOffice;
        bool announced;
        std::optional<juce::String> markerAfter;
    };
    // The marker holds the last version announced. "0.7.0\r\n" counts as 0.7.0, so nothing pops up
    // and the file keeps its line end. When another popup or the office holds the announcement
    // back, the marker must stay as it was, absent or 0.6.9; writing 0.7.0 there would silence a
    // version nobody was told about.
    const std::vector<Case> cases = {
        { "first offer", std::nullopt, false, false, true, juce::String ("0.7.0") },
        { "an older version was announced", juce::String ("0.6.9"), false, false, true, juce::String ("0.7.0") },
        { "announced the day before", juce::String ("0.7.0"), false, false, false, juce::String ("0.7.0") },
        { "marker with a line end", juce::String ("0.7.0\r\n"), false, false, false, juce::String ("0.7.0\r\n") },
        { "another popup shows", std::nullopt, true, false, false, std::nullopt },
        { "another popup over an older marker", juce::String ("0.6.9"), true, false, false, juce::String ("0.6.9") },
        { "in the office", std::nullopt, false, true, false, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        auto& ui = rig.build();
        if (c.markerBefore.has_value())
        {
            ASSERT_TRUE (popupMarker().replaceWithText (*c.markerBefore));
        }
        if (c.otherPopup)
            ui.askRemoveRecent (2, {});
        if (c.inOffice)
            ui.officeShown = true;

        // The marker, the other popup and the office flag all have to be in place by now, because
        // the choice between popup and note alone is made during the delivery.
        deliver (rig.core, offerOf ("0.7.0"));

        // Holds for every case: whether or not the popup appears, both rooms get the note.
        EXPECT_EQ (updateNoteOf (ui), (NoteTexts{ "0.7.0 is out", offerBody07, "download", "later", "" }));
        EXPECT_EQ (ui.updateState, 0);
        EXPECT_TRUE (ui.updateOffer.version.isEmpty()) << "the UI's own copy waits for a choice";

        if (c.announced)
        {
            EXPECT_TRUE (ui.popup.isVisible());
            EXPECT_EQ (ui.popup.getTitle(), "Update available");
            EXPECT_EQ (ui.popup.getBody(), "Tovmark 0.7.0 is ready to download.\nYour presets and settings stay as they are.");
            ASSERT_EQ (ui.popup.getButtons().size(), 2u);
            EXPECT_EQ (ui.popup.getButtons()[0].label, "Later");
            // The ids are what popup.onChoice() receives: 7 puts the offer off and 8 accepts it.
            // Other tests here pass these numbers directly, so a change of id has to reach them
            // too.
            EXPECT_EQ (ui.popup.getButtons()[0].id, 7);
            EXPECT_FALSE (ui.popup.getButtons()[0].primary);
            EXPECT_EQ (ui.popup.getButtons()[1].label, "Update now");
            EXPECT_EQ (ui.popup.getButtons()[1].id, 8);
            EXPECT_TRUE (ui.popup.getButtons()[1].primary);
        }
        else
        {
            EXPECT_NE (ui.popup.getTitle(), "Update available");
            // A popup that was already open must stay open and keep its own title; without one,
            // nothing may be showing.
            EXPECT_EQ (ui.popup.isVisible(), c.otherPopup);
        }

        EXPECT_EQ (popupMarker().existsAsFile(), c.markerAfter.has_value());
        if (c.markerAfter.has_value())
        {
            EXPECT_EQ (popupMarker().loadFileAsString(), *c.markerAfter);
        }
    }
}

// Three deliveries of the same version. The first is held back by the office and leaves no marker,
// so the second still announces it. That one writes the marker, so the third brings only the note.
TEST (TovUiUpdateOffer, AnOfferThatCouldNotBeAnnouncedIsAnnouncedWithItsNextDelivery)
{
    Rig rig;
    auto& ui = rig.build();
    ui.officeShown = true;
    deliver (rig.core, offerOf ("0.7.0"));
    EXPECT_FALSE (ui.popup.isVisible());

    ui.officeShown = false;
    deliver (rig.core, offerOf ("0.7.0"));
    EXPECT_TRUE (ui.popup.isVisible());
    EXPECT_EQ (ui.popup.getTitle(), "Update available");

    // "Later" only closes the popup; the same version the next day gives the note alone.
    ui.popup.onChoice (7);
    EXPECT_FALSE (ui.popup.isVisible());
    EXPECT_EQ (ui.updateState, 0);
    deliver (rig.core, offerOf ("0.7.0"));
    EXPECT_FALSE (ui.popup.isVisible());
    EXPECT_EQ (updateNoteOf (ui).title, "0.7.0 is out");
}

// A pipe or an endless device in the marker's place reads as no marker, at once: the version
// is announced and the marker becomes a plain file holding it.
TEST (TovUiUpdateOffer, APipeOrDeviceAsTheMarkerReadsAsNoMarker)
{
    for (const auto& kind : tov::test::hostileKinds())
    {
        SCOPED_TRACE (kind.name);
        Rig rig;
        auto& ui = rig.build();
        // Has to stand in the marker's place before the delivery, which both reads the marker and
        // writes it.
        ASSERT_TRUE (kind.make (popupMarker()));

        deliver (rig.core, offerOf ("0.7.0"));
        EXPECT_TRUE (ui.popup.isVisible());
        EXPECT_EQ (ui.popup.getTitle(), "Update available");
        // Read through readRegularText() because loadFileAsString() could block on a pipe or run
        // on without end on a device, if the marker had not been replaced by a plain file.
        EXPECT_EQ (AppPaths::readRegularText (popupMarker(), 64), juce::String ("0.7.0"));
    }
}

// The offer is put on the core before any UI exists, so onUpdateAvailable plays no part and
// build() itself has to pick it up. No popup and no marker follow, which leaves the announcement
// to a later delivery. The package address is plain http, hence "get it" rather than "download".
TEST (TovUiUpdateOffer, AnOfferFoundBeforeTheEditorOpenedShowsAsANoteAtOnce)
{
    Rig rig;
    rig.core.latestUpdate = offerOf ("0.7.0", "http://dl.example/Tovmark.tar.xz");
    auto& ui = rig.build();

    EXPECT_EQ (updateNoteOf (ui), (NoteTexts{ "0.7.0 is out", offerBody07, "get it", "later", "" }));
    EXPECT_FALSE (ui.popup.isVisible());
    EXPECT_FALSE (popupMarker().exists());
}

//==============================================================================
TEST (TovUiUpdateNote, TheNoteSaysWhereTheUpdateStands)
{
    // Pairs each updateState with the texts it gives. The status always appears as the footer, and
    // in the paused state it is the body as well.
    struct Case
    {
        const char* name;
        int state;
        UpdateCheck::Info offer;
        NoteTexts note;
    };
    // "download" needs an https address, in either case, and a digest of exactly 64 hexadecimal
    // digits; otherwise the label is "get it". goodDigest has 64 digits: dropping one leaves 63,
    // and replacing the character at index 5 turns "012345" into "01234g", so both variants fail.
    const auto offer = offerOf ("0.7.0");
    // Paired with the unknown state 9, this also shows the body without a summary: no dash, just
    // "is out." and the fixed tail.
    auto noNotes = offer;
    noNotes.notes = {};
    const std::vector<Case> cases = {
        { "offer", 0, offer, { "0.7.0 is out", offerBody07, "download", "later", "Status" } },
        { "offer in capitals", 0, offerOf ("0.7.0", "HTTPS://DL.EXAMPLE/T.tar.xz"), { "0.7.0 is out", offerBody07, "download", "later", "Status" } },
        { "plain http package", 0, offerOf ("0.7.0", "http://dl.example/T.tar.xz"), { "0.7.0 is out", offerBody07, "get it", "later", "Status" } },
        { "no package", 0, offerOf ("0.7.0", ""), { "0.7.0 is out", offerBody07, "get it", "later", "Status" } },
        { "63-digit digest", 0, offerOf ("0.7.0", "https://dl.example/T.tar.xz", goodDigest.dropLastCharacters (1)), { "0.7.0 is out", offerBody07, "get it", "later", "Status" } },
        { "digest not hexadecimal", 0, offerOf ("0.7.0", "https://dl.example/T.tar.xz", goodDigest.replaceSection (5, 1, "g")), { "0.7.0 is out", offerBody07, "get it", "later", "Status" } },
        { "downloading", 1, offer, { "Downloading update", offerBody07, "", "pause", "Status" } },
        { "checking", 2, offer, { "Checking update", offerBody07, "", "later", "Status" } },
        { "ready", 3, offer, { "Ready to install", readyBody07, "install", "later", "Status" } },
        { "scheduled", 4, offer, { "Update scheduled", scheduledBody07, "", "cancel", "Status" } },
        { "paused", 5, offer, { "Update paused", "Status", "try again", "later", "Status" } },
        { "unknown state reads as an offer", 9, noNotes, { "0.7.0 is out", "Tovmark 0.7.0 is out.\n\nDownload while you play. The update installs after you quit your DAW.", "download", "later", "Status" } },
    };

    for (const auto& c : cases)
    {
        // The note can draw on two sources: the UI's own copy, filled once the player has chosen,
        // and the core's latest offer, used while that copy is empty. Each row must read the same
        // from either source.
        for (const bool ownCopy : { false, true })
        {
            SCOPED_TRACE (testing::Message() << c.name << (ownCopy ? ", the UI's own copy" : ", the core's offer"));
            Rig rig;
            auto& ui = rig.build();
            if (ownCopy)
            {
                // The UI's copy wins over a newer offer of the core.
                ui.updateOffer = c.offer;
                // If the core's offer were used by mistake, 0.9.0 would show up in the title and
                // body.
                rig.core.latestUpdate = offerOf ("0.9.0");
            }
            else
            {
                rig.core.latestUpdate = c.offer;
            }
            // stickUpdateNote() builds both notes from these fields, so they have to be set before
            // the call.
            ui.updateState = c.state;
            ui.updateStatus = "Status";

            ui.stickUpdateNote();

            EXPECT_EQ (updateNoteOf (ui), c.note);
        }
    }
}

// Shows how the summary is joined on. Full stops and spaces are stripped from its end only, then
// one full stop is added: "Faster start-up. . ." becomes "Faster start-up." and "Tuner v2.0 "
// becomes "Tuner v2.0." with its inner dot intact. A leading space is kept, which gives two spaces
// after the dash. Empty notes drop the dash, and an empty version simply leaves a gap.
TEST (TovUiUpdateNote, TheBodyNamesTheVersionAndTheSummary)
{
    const juce::String tail ("\n\nDownload while you play. The update installs after you quit your DAW.");
    struct Case
    {
        juce::String version, notes, body;
    };
    const std::vector<Case> cases = {
        { "0.7.0", "", "Tovmark 0.7.0 is out." },
        { "0.7.0", "Faster start-up", "Tovmark 0.7.0 is out - Faster start-up." },
        { "0.7.0", "Faster start-up. . .", "Tovmark 0.7.0 is out - Faster start-up." },
        { "0.7.0", "Tuner v2.0 ", "Tovmark 0.7.0 is out - Tuner v2.0." },
        { "0.7.0", " Leading space kept", "Tovmark 0.7.0 is out -  Leading space kept." },
        { "", "", "Tovmark  is out." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.notes);
        UpdateCheck::Info info;
        info.version = c.version;
        info.notes = c.notes;
        EXPECT_EQ (TovUi::noteBodyFor (info), c.body + tail);
    }
}

//==============================================================================
TEST (TovUiUpdateChoice, AcceptingWhileARequestRunsIsIgnoredAlsoFromThePopup)
{
    // Tries three ways of accepting while busy: the popup, the room's note and the office's note.
    // The popup still closes, but no state moves and no request is made.
    FlowRig rig;
    auto& ui = rig.editor;
    deliver (rig.core, offerOf ("0.7.0"));
    ASSERT_TRUE (ui.popup.isVisible());
    // Set without any request behind it, so the flag alone has to hold back the choices. A null
    // updateRequest afterwards proves that none of them started one.
    ui.updateBusy = true;
    const auto before = updateNoteOf (ui);

    ui.popup.onChoice (8);
    EXPECT_FALSE (ui.popup.isVisible());
    ui.view->onUpdateAnswer (true);
    ui.office->onUpdateChoice (true);

    EXPECT_EQ (ui.updateState, 0);
    EXPECT_EQ (ui.updateRequest, nullptr);
    EXPECT_TRUE (ui.updateOffer.version.isEmpty());
    EXPECT_EQ (updateNoteOf (ui), before);
}

// The second label means different things in different states. It reads "later" in the states
// tried here, "pause" in state 1 and "cancel" in state 4, and those two do act, so they have their
// own tests.
TEST (TovUiUpdateChoice, LaterChangesNothingAndTheNoteStays)
{
    for (const int state : { 0, 2, 3, 5 })
    {
        for (const bool fromOffice : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "state " << state << (fromOffice ? " in the office" : " in the room"));
            FlowRig rig;
            auto& ui = rig.editor;
            rig.core.latestUpdate = offerOf ("0.7.0");
            ui.updateState = state;
            ui.updateStatus = "Status";
            ui.stickUpdateNote();
            const auto before = updateNoteOf (ui);
            // Makes sure the click below really is a "later"; with another label the rest would
            // test the wrong action.
            ASSERT_EQ (before.dismiss, "later");

            if (fromOffice)
                ui.office->onUpdateChoice (false);
            else
                ui.view->onUpdateAnswer (false);

            EXPECT_EQ (ui.updateState, state);
            EXPECT_EQ (ui.updateStatus, "Status");
            EXPECT_EQ (updateNoteOf (ui), before);
            // Putting the update off is not remembered on disk, not even for a package that is
            // ready.
            EXPECT_FALSE (stateFile().exists());
        }
    }
}

// Pausing must do more than change the text: it has to stop the worker thread and wait for its end
// before it returns, so that no late report can move the state again.
TEST (TovUiUpdateChoice, PauseStopsTheDownloadAndSaysHowToGoOn)
{
    FlowRig rig;
    auto& ui = rig.editor;
    rig.core.latestUpdate = offerOf ("0.7.0");
    ui.updateOffer = rig.core.latestUpdate;
    ui.updateState = 1;
    ui.updateBusy = true;
    ui.updateStatus = "Downloading 40%";
    // This worker sleeps in wait (-1) and leaves its loop only when told to exit. If the pause did
    // not signal it, it would still be running at the check below.
    ui.updateRequest = runningRequest();
    ui.stickUpdateNote();
    ASSERT_EQ (updateNoteOf (ui).dismiss, "pause");

    ui.view->onUpdateAnswer (false);

    // Reads through updateRequest, so the finished request must still be held after a pause and
    // not be reset.
    EXPECT_FALSE (ui.updateRequest->isRunning()) << "the worker has ended when the pause returns";
    EXPECT_FALSE (ui.updateBusy);
    EXPECT_EQ (ui.updateState, 5);
    const juce::String paused ("Paused. Choose try again to continue the download.");
    EXPECT_EQ (ui.updateStatus, paused);
    EXPECT_EQ (updateNoteOf (ui), (NoteTexts{ "Update paused", paused, "try again", "later", paused }));
}

// Cancelling means writing "ready" over the saved schedule. If that write fails, the UI must stay
// at state 4 and keep its "cancel" label, or it would call an update cancelled while the saved
// schedule still stood.
TEST (TovUiUpdateChoice, CancellingAScheduleWritesReadyOrSaysItCouldNot)
{
    struct Case
    {
        const char* name;
        bool blocked;
        int state;
        juce::String status, title;
    };
    const std::vector<Case> cases = {
        { "state file written", false, 3, "Scheduled installation cancelled.", "Ready to install" },
        { "state file not written", true, 4, "Could not cancel the schedule. Please try again.", "Update scheduled" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FlowRig rig;
        auto& ui = rig.editor;
        ui.updateOffer = offerOf ("0.7.0");
        // The schedule is saved first and blocked afterwards. Blocking deletes the file and puts a
        // folder with content at its path, so the cancel is what fails and not the setup.
        ASSERT_TRUE (ZB::Updater::saveState (ui.updateOffer, "host-wait", stateFile()));
        if (c.blocked)
            blockStateFile();
        ui.updateState = 4;
        ui.updateStatus = scheduled;
        ui.stickUpdateNote();
        ASSERT_EQ (updateNoteOf (ui).dismiss, "cancel");

        ui.office->onUpdateChoice (false);

        EXPECT_EQ (ui.updateState, c.state);
        EXPECT_EQ (ui.updateStatus, c.status);
        const auto note = updateNoteOf (ui);
        EXPECT_EQ (note.title, c.title);
        EXPECT_EQ (note.status, c.status);
        // In the blocked case the path is a folder, which savedState() reports as "(none)", so
        // there is nothing to compare.
        if (!c.blocked)
        {
            EXPECT_EQ (savedState(), "ready");
        }
    }
}

// Neither http nor ftp counts as a usable package, so accepting opens a page in the browser
// instead of downloading. The offer's own page comes first; without one, the address is the site's
// base followed by "download".
TEST (TovUiUpdateChoice, AnOfferWithoutAUsablePackageOpensAPage)
{
    struct Case
    {
        const char* name;
        juce::String download, page, opened;
    };
    const std::vector<Case> cases = {
        { "release page", "http://dl.example/T.tar.xz", "https://example.com/releases/0.7.0", "https://example.com/releases/0.7.0" },
        { "no page: the site's download page", "ftp://dl.example/T.tar.xz", "", "https://site.example/download" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Declared before the rig so the base is already set when the main UI is built, and is
        // still set when the rig goes.
        SiteBaseForTest site ("https://site.example/");
        FlowRig rig;
        auto& ui = rig.editor;
        auto offer = offerOf ("0.7.0", c.download);
        offer.page = c.page;
        deliver (rig.core, offer);
        ASSERT_EQ (updateNoteOf (ui).action, "get it");

        ui.view->onUpdateAnswer (true);

        EXPECT_EQ (rig.pages (1), juce::StringArray (c.opened));
        EXPECT_EQ (ui.updateState, 0);
        EXPECT_FALSE (ui.updateBusy);
        EXPECT_EQ (ui.updateRequest, nullptr);
        // Accepting copies the offer into the UI even when it only opens a page, while the state
        // stays at 0.
        EXPECT_EQ (ui.updateOffer.version, "0.7.0");
    }
}

// Once an offer is accepted, the UI's own copy fixes which package is in use. A newer one may pop
// up, since its version differs from the marker, but closing that popup leaves the note and "try
// again" with 0.7.0.
TEST (TovUiUpdateChoice, ANewerOfferAfterAcceptingIsAnnouncedButTheFirstStaysInUse)
{
    FlowRig rig;
    auto& ui = rig.editor;
    // Nothing listens on port 1 here: the download stops at once.
    deliver (rig.core, offerOf ("0.7.0", "https://127.0.0.1:1/Tovmark-0.7.0.tar.xz"));
    ui.popup.onChoice (8);
    // State and status change during the click itself, before the worker's first report, so these
    // checks need no pumping.
    EXPECT_EQ (ui.updateState, 1);
    EXPECT_EQ (ui.updateStatus, "Starting download...");
    ASSERT_TRUE (tov::test::pumpUntil ([&]
                                       { return ui.updateState == 5; }));

    deliver (rig.core, offerOf ("0.8.0"));
    EXPECT_TRUE (ui.popup.isVisible());
    EXPECT_TRUE (ui.popup.getBody().contains ("0.8.0"));
    ui.popup.onChoice (7);

    const auto note = updateNoteOf (ui);
    EXPECT_EQ (note.title, "Update paused");
    EXPECT_EQ (ui.updateOffer.version, "0.7.0");

    // "try again" fetches the first offer again.
    ui.view->onUpdateAnswer (true);
    EXPECT_EQ (ui.updateState, 1);
    EXPECT_EQ (updateNoteOf (ui).body, offerBody07);
    // Waits for the second attempt to end as well, so its last report arrives while the UI still
    // exists and the offer is checked after the failure, not before it.
    ASSERT_TRUE (tov::test::pumpUntil ([&]
                                       { return ! ui.updateBusy; }));
    EXPECT_EQ (ui.updateOffer.version, "0.7.0");
}

//==============================================================================
TEST (TovUiUpdateReports, EachDownloadReportMovesTheStateAndRewritesTheNote)
{
    // Feeds one report at a time straight into downloadReport(), without a worker. A report holds,
    // in order, the percentage, the text, whether it failed, whether the package is ready, and the
    // phase.
    struct Case
    {
        const char* name;
        Progress report;
        bool helperThere;
        int state;
        bool busy;
        juce::String status, saved, title;
    };
    // Phase 1 gives the checking state. Phase 2 counts as finished only together with the ready
    // flag; without it the state stays at 1 and the UI stays busy. A ready package is handed over
    // at once and the file then says "host-wait". If the companion program is missing, the file
    // keeps "ready", so the checked package is not forgotten, while the note asks to try again.
    const std::vector<Case> cases = {
        { "downloading", { 40, "Downloading 40% - 1 MB", false, false, 0 }, true, 1, true, "Downloading 40% - 1 MB", "(none)", "Downloading update" },
        { "checking", { 100, "Checking the download...", false, false, 1 }, true, 2, true, "Checking the download...", "(none)", "Checking update" },
        { "finished phase without ready", { 100, "Almost", false, false, 2 }, true, 1, true, "Almost", "(none)", "Downloading update" },
        { "failed", { 0, "Download paused. Choose try again to continue.", true, false, 0 }, true, 5, false, "Download paused. Choose try again to continue.", "(none)", "Update paused" },
        { "ready and handed over", { 100, "Ready to install", false, true, 2 }, true, 4, false, scheduled, "host-wait", "Update scheduled" },
        { "ready, companion program missing", { 100, "Ready to install", false, true, 2 }, false, 5, false, notScheduled, "ready", "Update paused" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FlowRig rig;
        // Declared after the rig so that it takes over the seam the rig has set. It points at a
        // path where no program was written.
        std::optional<HelperAt> missing;
        if (!c.helperThere)
            missing.emplace (rig.bin.getChildFile ("absent/zb_update_helper"));
        auto& ui = rig.editor;
        ui.updateOffer = offerOf ("0.7.0");
        // A report belongs to a download under way, so the UI is put in that state first: busy,
        // with its own copy of the offer chosen.
        ui.updateState = 1;
        ui.updateBusy = true;

        ui.downloadReport (c.report);

        EXPECT_EQ (ui.updateState, c.state);
        EXPECT_EQ (ui.updateBusy, c.busy);
        EXPECT_EQ (ui.updateStatus, c.status);
        EXPECT_EQ (savedState(), c.saved);
        const auto note = updateNoteOf (ui);
        EXPECT_EQ (note.title, c.title);
        EXPECT_EQ (note.status, c.status);
    }
}

// The sixth member of the report marks a failure that a new attempt would not mend. It leads to
// state 6 instead of 5, so the first label becomes "get it" and opens the page, where "try again"
// would run into the same redirects.
TEST (TovUiUpdateReports, AFailureTryingAgainCannotHelpOffersTheReleasePageInstead)
{
    const juce::String tooOften ("The download address redirects too often. Get it from the site.");
    FlowRig rig;
    auto& ui = rig.editor;
    deliver (rig.core, offerOf ("0.7.0"));
    ui.popup.onChoice (7);
    ui.updateOffer = offerOf ("0.7.0");
    ui.updateState = 1;
    ui.updateBusy = true;

    ui.downloadReport ({ 0, tooOften, true, false, 0, true });
    EXPECT_EQ (ui.updateState, 6);
    EXPECT_FALSE (ui.updateBusy);
    EXPECT_EQ (updateNoteOf (ui), (NoteTexts{ "Update not installed", tooOften, "get it", "later", tooOften }));

    // "get it" opens the release page; nothing is fetched again.
    ui.view->onUpdateAnswer (true);
    EXPECT_EQ (rig.pages (1), juce::StringArray ("https://example.com/releases/0.7.0"));
    EXPECT_FALSE (ui.updateBusy);
    EXPECT_EQ (ui.updateState, 6);

    // The same offer the next day changes nothing; a new one takes its place.
    deliver (rig.core, offerOf ("0.7.0"));
    EXPECT_EQ (updateNoteOf (ui).title, "Update not installed");
    // Here a new offer replaces the UI's own copy and returns the state to 0. This differs from
    // the paused state 5, where the accepted offer stays in use. Version and digest both differ
    // from the package that failed.
    deliver (rig.core, offerOf ("0.7.1", "https://dl.example/Tovmark.tar.xz", juce::String::repeatedString ("b", 64)));
    EXPECT_EQ (ui.updateState, 0);
    EXPECT_EQ (updateNoteOf (ui).title, "0.7.1 is out");
    EXPECT_EQ (updateNoteOf (ui).action, "download");
}

// handOverReport() takes the answer of a re-check started from the note. The report's text is
// never passed on: a failed check arrives with recheckFailed, yet the player reads notScheduled,
// the same line as when the companion program is missing.
TEST (TovUiUpdateReports, AReCheckHandsOverOrSaysTryAgainButNeverShowsItsOwnMessage)
{
    struct Case
    {
        const char* name;
        Progress report;
        bool helperThere;
        int state;
        juce::String status;
    };
    const std::vector<Case> cases = {
        { "checked and handed over", { 100, "Ready to install", false, true, 2 }, true, 4, scheduled },
        { "check failed", { 100, recheckFailed, true, false, 2 }, true, 5, notScheduled },
        { "checked, companion program missing", { 100, "Ready to install", false, true, 2 }, false, 5, notScheduled },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FlowRig rig;
        std::optional<HelperAt> missing;
        if (!c.helperThere)
            missing.emplace (rig.bin.getChildFile ("absent/zb_update_helper"));
        auto& ui = rig.editor;
        ui.updateOffer = offerOf ("0.7.0");
        // An install from the note starts in the ready state. Unlike a download, the re-check
        // leaves that state alone until its answer arrives.
        ui.updateState = 3;
        ui.updateBusy = true;

        ui.handOverReport (c.report);

        EXPECT_FALSE (ui.updateBusy);
        EXPECT_EQ (ui.updateState, c.state);
        EXPECT_EQ (ui.updateStatus, c.status);
        EXPECT_EQ (updateNoteOf (ui).status, c.status);
    }
}

// Goes the whole way from the "install" label to the companion program, with a real re-check on
// the worker in between. It passes only if the staged bytes match the offer's digest.
TEST (TovUiUpdateReports, InstallFromTheNoteReChecksTheStagedPackage)
{
    FlowRig rig;
    auto& ui = rig.editor;
    const auto package = makePackage (5000, 3);
    ui.updateOffer = offerOf ("0.7.0", "https://dl.example/T.tar.xz", sha256Of (package));
    // The staged name is built from the version and the ending of the download address. Both must
    // agree with the offer, or the re-check would not find the package.
    writeBytes (ZB::Updater::stagingFile ("0.7.0", ".tar.xz"), package);
    ASSERT_TRUE (ZB::Updater::saveState (ui.updateOffer, "ready", stateFile()));
    ui.updateState = 3;
    ui.stickUpdateNote();
    ASSERT_EQ (updateNoteOf (ui).action, "install");

    ui.view->onUpdateAnswer (true);
    EXPECT_TRUE (ui.updateBusy);
    EXPECT_EQ (ui.updateState, 3) << "unchanged until the re-check answers";
    ASSERT_TRUE (tov::test::pumpUntil ([&]
                                       { return ! ui.updateBusy; }));

    EXPECT_EQ (ui.updateState, 4);
    EXPECT_EQ (savedState(), "host-wait");
    // "host-wait" can be on disk before the program has written its record, so the start is waited
    // for separately. Exactly one run is expected.
    ASSERT_TRUE (tov::test::pumpUntil ([&]
                                       { return readRecords (rig.helperRuns).size() == 1; }));
}

//==============================================================================
namespace
{
/** The state file as the companion program leaves it. */
void programWrote (const juce::String& state, const juce::String& message = {})
{
    // A failed ASSERT in a helper function leaves only this function, and the calling test carries
    // on. The saved offer has the default digest, so a plain offerOf ("0.7.0") delivered later is
    // the same package.
    ASSERT_TRUE (ZB::Updater::saveState (offerOf ("0.7.0"), state, stateFile(), message));
}
} // namespace

// The file is written after rig.core was constructed and is still picked up, so the news is read
// when the main UI is built. Showing it turns "installed" into "done" straight away, without
// waiting for "ok".
TEST (TovUiUpdateOutcome, AnInstallThatWentInIsToldOnceAndOkPutsItAway)
{
    for (const bool offerKnown : { false, true })
    {
        SCOPED_TRACE (offerKnown ? "with a newer offer" : "no offer");
        Rig rig;
        programWrote ("installed");
        // A host that only scans the plug-in builds its processor, never its main UI: the
        // news waits for the first main UI.
        TovCore scanned;
        EXPECT_EQ (savedState(), "installed");
        // A newer offer must not push the news aside: the install is told first, and the offer's
        // note appears once "ok" is clicked.
        if (offerKnown)
            rig.core.latestUpdate = offerOf ("0.7.1");
        auto& ui = rig.build();

        const NoteTexts told{ "Update installed", "Tovmark 0.7.0 is installed. Your presets and settings stay as they are.", "", "ok", "" };
        EXPECT_EQ (updateNoteOf (ui), told);
        EXPECT_EQ (savedState(), "done");

        // A notice meanwhile does not hide it.
        ui.setNotice ("Updated sounds are ready. Restart Tovmark when you finish playing.");
        EXPECT_EQ (updateNoteOf (ui), told);

        ui.view->onUpdateAnswer (false);
        EXPECT_EQ (ui.updateState, 0);
        if (offerKnown)
        {
            EXPECT_EQ (updateNoteOf (ui).title, "0.7.1 is out");
        }
        else
        {
            EXPECT_TRUE (ui.view->note.title.isEmpty());
            EXPECT_TRUE (ui.office->note.title.isEmpty());
        }

        // The next load tells nothing more.
        rig.ui.reset();
        // A fresh core and main UI on the same HOME stand for the plug-in being loaded again. Only
        // the file connects the two loads, and by now it says "done".
        TovCore nextLoad;
        TovUi nextUi (nextLoad, false);
        EXPECT_TRUE (nextUi.view->note.title.isEmpty());
    }
}

// A refusal is final for that package. Showing it turns "recovery" into "refused" on disk, and
// from then on the same package gets the refusal note wherever it would have been offered. Only a
// different package brings back the popup and the "download" label.
TEST (TovUiUpdateOutcome, ARefusedPackageIsToldWithItsReasonAndNeverHandedOverAgain)
{
    // The program's reason is set between a fixed opening and "Get it from the site.", with the
    // full stop added by the UI. The same text serves as body and footer.
    const juce::String refused ("Tovmark 0.7.0 was not installed: the update is version 0.6.5, not 0.7.0 as offered. Get it from the site.");
    const NoteTexts told{ "Update not installed", refused, "get it", "later", refused };
    FlowRig rig;
    // Only the rig's two recording programs and its HOME are wanted. Its own main UI is closed
    // before the state file is written, and rig.editor must not be used from here on.
    rig.ui.reset();
    {
        SCOPED_TRACE ("the load after the program refused it");
        programWrote ("recovery", "the update is version 0.6.5, not 0.7.0 as offered");
        // Each block has its own core and main UI, and both are gone at its closing brace, so the
        // second block knows about the refusal only from the file.
        TovCore load;
        TovUi ui (load, false);
        EXPECT_EQ (updateNoteOf (ui), told);
        EXPECT_EQ (savedState(), "refused");

        // The same offer again: told the same way, never announced or fetched again.
        deliver (load, offerOf ("0.7.0"));
        EXPECT_FALSE (ui.popup.isVisible());
        EXPECT_EQ (updateNoteOf (ui), told);

        ui.view->onUpdateAnswer (true);
        EXPECT_EQ (rig.pages (1), juce::StringArray ("https://example.com/releases/0.7.0"));
        EXPECT_FALSE (ui.updateBusy);
        EXPECT_EQ (ui.updateRequest, nullptr);
        EXPECT_EQ (savedState(), "refused");
        // Neither the delivery nor the click may start the companion program again with a package
        // it has already refused.
        EXPECT_TRUE (readRecords (rig.helperRuns).isEmpty());
    }
    {
        SCOPED_TRACE ("a later load");
        TovCore laterLoad;
        TovUi ui (laterLoad, false);
        // Without an offer nothing is shown, although the file still says "refused". The reason
        // stays stored there and returns with the next delivery of that package.
        EXPECT_TRUE (ui.view->note.title.isEmpty()) << "told once";

        // Offered the same package again, it is not offered for download.
        deliver (laterLoad, offerOf ("0.7.0"));
        EXPECT_FALSE (ui.popup.isVisible());
        EXPECT_EQ (updateNoteOf (ui), told);

        // A new package of a newer version is offered as usual.
        deliver (laterLoad, offerOf ("0.7.1", "https://dl.example/Tovmark.tar.xz", juce::String::repeatedString ("c", 64)));
        EXPECT_TRUE (ui.popup.isVisible());
        EXPECT_EQ (updateNoteOf (ui).title, "0.7.1 is out");
        EXPECT_EQ (updateNoteOf (ui).action, "download");
    }
}

// Checks that the news does not return with the same core either, as happens when an editor is
// closed and opened within one session. It must stay away even if the player never clicked "ok".
TEST (TovUiUpdateOutcome, TheNewsOfAnInstallIsToldOnceThoughTheEditorOpensAgain)
{
    for (const bool okClicked : { false, true })
    {
        SCOPED_TRACE (okClicked ? "ok clicked" : "editor closed without ok");
        Rig rig;
        programWrote ("installed");
        auto& first = rig.build();
        EXPECT_EQ (updateNoteOf (first).title, "Update installed");
        if (okClicked)
            first.view->onUpdateAnswer (false);

        // The processor keeps its core; the editor's main UI is built again at each opening.
        for (int opening = 0; opening < 2; ++opening)
        {
            // build() replaces the main UI and keeps the core, so the reference first is no longer
            // valid after this line.
            auto& again = rig.build();
            EXPECT_EQ (again.updateState, 0);
            EXPECT_TRUE (again.view->note.title.isEmpty());
            EXPECT_TRUE (again.office->note.title.isEmpty());
        }
    }
}

// Unlike a refusal, a failure of the machine, here a full disk, can pass, so the kept package is
// checked and handed over again as soon as the main UI opens. The note goes on telling the reason
// until the player clicks.
TEST (TovUiUpdateOutcome, AnInstallTheMachineStoppedIsToldWithTryAgainAndHandedOverAgain)
{
    // A plain Rig, because the staged package and the "failed" state must exist before the main UI
    // is built, and FlowRig would already have built it. That is why the recording program is set
    // up by hand.
    Rig rig;
    const auto bin = rig.environment.home.getChildFile ("bin");
    const auto helperRuns = rig.environment.home.getChildFile ("helper-runs.jsonl");
    HelperAt helper{ writeRecordingProgram (bin.getChildFile ("zb_update_helper"), helperRuns) };
    const auto package = makePackage (5000, 3);
    const auto offer = offerOf ("0.7.0", "https://dl.example/Tovmark-0.7.0.tar.xz", sha256Of (package));
    const auto staged = ZB::Updater::stagingFile ("0.7.0", ".tar.xz");
    writeBytes (staged, package);
    ASSERT_TRUE (ZB::Updater::saveState (offer, "failed", stateFile(), "could not write the update: no space left on the disk"));

    auto& ui = rig.build();
    const juce::String told ("Tovmark 0.7.0 was not installed: could not write the update: no space left on the disk. It is tried again when you quit your DAW.");
    EXPECT_EQ (updateNoteOf (ui), (NoteTexts{ "Update paused", told, "try again", "later", told }));

    // Handed over again at once, the package kept: the program waits for this host to quit.
    ASSERT_TRUE (tov::test::pumpUntil ([&]
                                       { return ! ui.updateBusy; }));
    ASSERT_TRUE (tov::test::pumpUntil ([&]
                                       { return readRecords (helperRuns).size() == 1; }));
    // The program gets the staged file's path as its first argument and the digest in lower case
    // as its second. An offer may carry capitals, so the comparison lowers them as well.
    const auto argv = *readRecords (helperRuns)[0].getProperty ("argv", {}).getArray();
    EXPECT_EQ (argv[1].toString(), staged.getFullPathName());
    EXPECT_EQ (argv[2].toString(), offer.sha256.toLowerCase());
    EXPECT_EQ (savedState(), "host-wait");
    EXPECT_TRUE (staged.existsAsFile());
    // The hand-over went through and the file says "host-wait", yet the note stays paused with its
    // reason. Moving straight to the schedule would hide why the update had not gone in.
    EXPECT_EQ (updateNoteOf (ui), (NoteTexts{ "Update paused", told, "try again", "later", told }));

    // "try again" finds the package without a download and shows the schedule.
    ui.view->onUpdateAnswer (true);
    ASSERT_TRUE (tov::test::pumpUntil ([&]
                                       { return ! ui.updateBusy; }));
    // The click may go through the package again, but since it is already staged the state ends at
    // 4 rather than in a new download.
    EXPECT_EQ (ui.updateState, 4);
    EXPECT_EQ (updateNoteOf (ui).title, "Update scheduled");
    EXPECT_EQ (savedState(), "host-wait");

    // Told once: the editor opened again says nothing more of it.
    auto& again = rig.build();
    EXPECT_TRUE (again.view->note.title.isEmpty());
}

// The digest is that of a package that was never staged, so the retry made at load fails its
// check. The note then joins the saved reason with the re-check's own message, and leaves out the
// promise to try again when the DAW quits.
TEST (TovUiUpdateOutcome, ANotInstalledPackageThatIsGoneAsksToTryAgain)
{
    Rig rig;
    const auto offer = offerOf ("0.7.0", "https://dl.example/Tovmark-0.7.0.tar.xz", sha256Of (makePackage (5000, 3)));
    ASSERT_TRUE (ZB::Updater::saveState (offer, "failed", stateFile(), "the downloaded update is missing"));
    auto& ui = rig.build();
    ASSERT_TRUE (tov::test::pumpUntil ([&]
                                       { return ! ui.updateBusy; }));
    const juce::String told ("Tovmark 0.7.0 was not installed: the downloaded update is missing. " + recheckFailed);
    EXPECT_EQ (updateNoteOf (ui), (NoteTexts{ "Update paused", told, "try again", "later", told }));
    // Nothing was handed over, so the file must not move on. With another state in it the next
    // load would drop the reason.
    EXPECT_EQ (savedState(), "failed") << "told again at the next load until it is handed over";
}

//==============================================================================
TEST (TovUiUpdateDaily, TheVersionCheckRunsOnThe864000thTick)
{
    ZB::ProductSite::setBaseForTesting ({});
    Rig rig;
    auto& ui = rig.build();
    EXPECT_EQ (ui.updateTicks, 0);

    // Two ticks below the mark: the first call gives 863999 and no check, the second reaches
    // 864000, starts the check and sets the count back to 0. 864000 is 24 x 60 x 60 x 10, one day
    // at ten ticks a second. The callback is called by hand, so no real time passes.
    ui.updateTicks = 863998;
    ui.timerCallback();
    EXPECT_EQ (ui.updateTicks, 863999);
    EXPECT_EQ (rig.core.updateRequest, nullptr);

    ui.timerCallback();
    EXPECT_EQ (ui.updateTicks, 0);
    EXPECT_NE (rig.core.updateRequest, nullptr);

    ui.timerCallback();
    EXPECT_EQ (ui.updateTicks, 1);

    // A count past the mark (a long-parked editor) checks on the next tick.
    ui.updateTicks = 900000;
    // The request from the check above is still held and would satisfy the last expectation
    // without a new one being made.
    rig.core.updateRequest.reset();
    ui.timerCallback();
    EXPECT_EQ (ui.updateTicks, 0);
    EXPECT_NE (rig.core.updateRequest, nullptr);
}

//==============================================================================
TEST (TovUiUpdateCard, InstallNowReChecksAndShowsTheOutcome)
{
    // All three cases end in the paused state with both card buttons off; only the status differs.
    // Even a package that passes its check is not installed from the card.
    struct Case
    {
        const char* name;
        bool staged;
        bool offerKnown;
        juce::String status;
    };
    const std::vector<Case> cases = {
        { "no offer chosen yet", false, false, recheckFailed },
        { "nothing staged", false, true, recheckFailed },
        // The card leaves installing to the note.
        { "checked package", true, true, "Could not start the installer. Choose try again." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FlowRig rig;
        auto& ui = rig.editor;
        auto& card = ui.updateCard;
        const auto package = makePackage (5000, 4);
        // The offer is on the core in every case. "no offer chosen yet" leaves the UI's own copy
        // empty, and the re-check fails for it: the card does not fall back on the core's offer as
        // the note does.
        rig.core.latestUpdate = offerOf ("0.7.0", "https://dl.example/T.tar.xz", sha256Of (package));
        if (c.offerKnown)
            ui.updateOffer = rig.core.latestUpdate;
        if (c.staged)
            writeBytes (ZB::Updater::stagingFile ("0.7.0", ".tar.xz"), package);
        card.setVisible (true);

        card.onInstallNow();
        // The press itself sets the flags and locks the card, so these checks come before any
        // pumping.
        EXPECT_TRUE (ui.updateBusy);
        EXPECT_TRUE (ui.cardInstallPending);
        EXPECT_EQ (card.message, "Checking before installation...");
        EXPECT_FALSE (card.ready);
        EXPECT_FALSE (card.installNowButton.isEnabled());
        EXPECT_FALSE (card.nextTimeButton.isEnabled());

        // A second press while checking does nothing.
        auto* const request = ui.updateRequest.get();
        card.onInstallNow();
        EXPECT_EQ (ui.updateRequest.get(), request);

        ASSERT_TRUE (tov::test::pumpUntil ([&]
                                           { return ! ui.updateBusy; }));
        EXPECT_FALSE (ui.cardInstallPending);
        EXPECT_EQ (ui.updateState, 5);
        EXPECT_EQ (ui.updateStatus, c.status);
        EXPECT_EQ (card.message, c.status);
        EXPECT_FALSE (card.ready);
        // The buttons stay off after the answer too. The way on is the note's "try again", so the
        // card cannot start a second check from this state.
        EXPECT_FALSE (card.installNowButton.isEnabled());
        EXPECT_FALSE (card.nextTimeButton.isEnabled());
        EXPECT_TRUE (card.isVisible());
        EXPECT_EQ (updateNoteOf (ui), (NoteTexts{ "Update paused", c.status, "try again", "later", c.status }));
        // The card hands nothing over: no state written, no companion program started.
        EXPECT_EQ (savedState(), "(none)");
        EXPECT_FALSE (readRecords (rig.helperRuns).size() > 0);
    }
}

// Closing the card does not stop the re-check, it only drops cardInstallPending. When the answer
// comes, updateBusy is cleared and the result is discarded. No offer was chosen here, so an answer
// that still counted would fail and move the state to 5, as in the first case of the test above.
TEST (TovUiUpdateCard, NotYetWithdrawsAnInstallStillBeingChecked)
{
    FlowRig rig;
    auto& ui = rig.editor;
    auto& card = ui.updateCard;
    card.setVisible (true);
    card.onInstallNow();
    card.onNotYet();
    EXPECT_FALSE (card.isVisible());
    EXPECT_FALSE (ui.cardInstallPending);

    ASSERT_TRUE (tov::test::pumpUntil ([&]
                                       { return ! ui.updateBusy; }));
    EXPECT_EQ (ui.updateState, 0);
    EXPECT_TRUE (ui.updateStatus.isEmpty());
    // The card keeps its last text, which shows that the late answer did not write to it.
    EXPECT_EQ (card.message, "Checking before installation...");
}

// Saving needs the UI's own copy of the offer and a writable state file. If either is lacking, the
// card stays open with both buttons usable, so the player can choose again, and the state does not
// move to scheduled.
TEST (TovUiUpdateCard, NextTimeSavesTheChoiceOrAsksToTryAgain)
{
    struct Case
    {
        const char* name;
        bool offerKnown, blocked;
        bool saved;
    };
    const std::vector<Case> cases = {
        { "saved", true, false, true },
        { "state file cannot be written", true, true, false },
        { "no offer to save", false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FlowRig rig;
        auto& ui = rig.editor;
        auto& card = ui.updateCard;
        rig.core.latestUpdate = offerOf ("0.7.0");
        if (c.offerKnown)
            ui.updateOffer = rig.core.latestUpdate;
        if (c.blocked)
            blockStateFile();
        // The card starts out locked, so that finding its buttons enabled after a failed save
        // shows the failure path unlocked them.
        card.ready = false;
        card.installNowButton.setEnabled (false);
        card.nextTimeButton.setEnabled (false);
        card.setVisible (true);

        card.onNextTime();

        if (c.saved)
        {
            const juce::String saved ("Saved. You can change or cancel this choice here.");
            EXPECT_FALSE (card.isVisible());
            EXPECT_EQ (ui.updateState, 4);
            EXPECT_EQ (ui.updateStatus, saved);
            // Differs from the "host-wait" written when a package is handed to the companion
            // program, though both show as state 4 with the same title and body.
            EXPECT_EQ (savedState(), "scheduled");
            EXPECT_EQ (updateNoteOf (ui), (NoteTexts{ "Update scheduled", scheduledBody07, "", "cancel", saved }));
        }
        else
        {
            EXPECT_TRUE (card.isVisible());
            EXPECT_EQ (card.message, "Could not save your choice. Please try again.");
            EXPECT_TRUE (card.ready);
            EXPECT_TRUE (card.installNowButton.isEnabled());
            EXPECT_TRUE (card.nextTimeButton.isEnabled());
            EXPECT_EQ (ui.updateState, 0);
        }
    }
}

//==============================================================================
TEST (TovUiUpdateNote, TheNoteHangsOnTheRoomWall)
{
    // Paints the room into images instead of reading the note's fields. Only the yellow sheet on
    // the wall is checked by numbers; the close views are saved as pictures for a person to look
    // at.
    Rig rig;
    auto& ui = rig.build();
    if (ui.view->noteSpots.empty())
        GTEST_SKIP() << "no room art found";

    ui.setSize (1064, 588);
    // Lamp and power are set to fixed values, so the bare room and the one with the note are
    // painted in the same light and their pixel counts can be compared.
    ui.view->warm = 1.0f;
    ui.view->lampFade = 1.0f;
    ui.view->powerOn = true;

    // An empty unit paints the whole room at zoom 0, and a named one paints that unit at zoom 1.
    // Unit, zoom and paintedUnit are set together, so the picture shows the end of the move and
    // not a step on the way.
    const auto paintRoom = [&] (const juce::String& unit)
    {
        ui.view->unit = unit;
        ui.view->zoom = unit.isEmpty() ? 0.0f : 1.0f;
        ui.view->paintedUnit = unit;
        juce::Image image (juce::Image::RGB, ui.view->getWidth(), ui.view->getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        ui.view->paintEntireComponent (g, false);
        return image;
    };
    const auto save = [] (const juce::Image& image, const juce::String& name)
    {
        const auto file = juce::File (TOV_TEST_SNAPSHOT_DIR).getChildFile ("cards/" + name + ".png");
        file.getParentDirectory().createDirectory();
        // FileOutputStream appends to a file that exists, so without this a second run would add
        // its picture after the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    };
    // Pixels where red and green both stand well above blue: the note's paper.
    const auto yellowIn = [] (const juce::Image& image)
    {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto px = image.getPixelAt (x, y);
                // Blue must lie more than 90 below green. A pixel of 250, 220, 100 counts, since
                // 100 + 90 is below 220; white does not, since 255 + 90 is above 255.
                n += (px.getRed() > 200 && px.getGreen() > 170 && px.getBlue() + 90 < px.getGreen()) ? 1 : 0;
            }
        return n;
    };

    const auto bare = paintRoom ({});
    deliver (rig.core, offerOf ("0.7.0"));
    ui.popup.setVisible (false);
    const auto withNote = paintRoom ({});
    save (withNote, "update-note-room");
    // Compares the difference and not the plain count, because the room's own art may hold pixels
    // that pass the same colour test.
    EXPECT_GT (yellowIn (withNote) - yellowIn (bare), 2000) << "a yellow sheet appears on the wall";

    // Up close the note carries its body and both labels.
    save (paintRoom (ui.view->noteUnit()), "update-note-close");

    // The longest body it carries: why an install did not go in, and that it is tried again.
    ui.updateOffer = offerOf ("0.7.0");
    // In the paused state the status text becomes the note's body, so a long status is enough to
    // get a long body without a real failed install.
    ui.updateState = 5;
    ui.updateStatus = "Tovmark 0.7.0 was not installed: could not write the update: no space left on the disk. It is tried again when you quit your DAW.";
    ui.stickUpdateNote();
    // The same long text at a small, a middle and a large window size. The width goes into the
    // file name so that the pictures do not overwrite each other.
    for (const auto& [w, h] : { std::pair (570, 315), std::pair (1064, 588), std::pair (3040, 1680) })
    {
        ui.setSize (w, h);
        save (paintRoom (ui.view->noteUnit()), "update-note-not-installed-" + juce::String (w));
    }
}
} // namespace TOV_UNITY_ID
