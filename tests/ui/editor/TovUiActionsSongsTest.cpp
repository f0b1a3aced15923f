/*
 * Drives song loading through three ways in: loadSong with a file, chooseSong with a replaced
 * dialog launcher, and songChosen with a dialog's result. A load finishes in the background, so
 * those tests pump the message loop until the tape's loading flag drops, then read the recent
 * list, the notice and the popup. The dialog tests need no pumping, since lambdas take the place
 * of the launcher or of onLoadSong. Songs are short WAV files, or plain text under a song's name,
 * in a folder of the test's own.
 */
#include "TovUiActionsRig.h"

#include "common/AppPaths.h"
#include "support/HostileFiles.h"
#include "support/UniqueFolder.h"

namespace TOV_UNITY_ID
{

using actionstest::pumpUntil;
using actionstest::ActionsRig;

namespace
{
/** A folder of songs for one test, removed afterwards. */
struct SongFolder
{
    SongFolder()
        : dir (tov::test::makeUniqueFolder ("tov-songs"))
    {
    }
    ~SongFolder() { dir.deleteRecursively(); }

    // The default half second at writeWav's 8000 Hz gives 4000 frames. A failed write is reported
    // with EXPECT, because ASSERT cannot leave a function that returns a value, and the path is
    // handed back regardless.
    juce::File wav (const juce::String& name, double seconds = 0.5) const
    {
        auto f = dir.getChildFile (name);
        EXPECT_TRUE (actionstest::writeWav (f, seconds));
        return f;
    }

    // Decoding fails whatever the extension says: both x.xyz and broken.wav end in the "Could not
    // read" notice.
    juce::File junk (const juce::String& name) const
    {
        auto f = dir.getChildFile (name);
        EXPECT_TRUE (f.replaceWithText ("not a song"));
        return f;
    }

    juce::File dir;
};

/** Starts a load through the UI and runs the message loop until the tape has finished it. */
void loadAndWait (ActionsRig& rig, const juce::File& file)
{
    // loadSong has to raise the flag before it returns, or pumpUntil would see it down and stop at
    // once. On a timeout the ASSERT leaves only this helper, and the calling test goes on.
    rig.ui->loadSong (file);
    ASSERT_TRUE (pumpUntil ([&rig]
                            { return !rig.core.tape.loading.load(); }));
}

// A looping entry with its own a and b, so it can be told apart from the entry a fresh load
// stores, which has both at 0 and the loop off.
ZB::Tape::Loop listedLoop (const juce::File& file, double a, double b)
{
    ZB::Tape::Loop entry;
    entry.file = file.getFullPathName();
    entry.name = file.getFileNameWithoutExtension();
    entry.a = a;
    entry.b = b;
    entry.loop = true;
    entry.speed = 0.7f;
    return entry;
}
} // namespace

TEST (TovUiActionsSongs, ALoadedSongGoesToTheTopOfTheRecentList)
{
    for (const bool listedBefore : { false, true })
    {
        SCOPED_TRACE (listedBefore ? "already listed" : "new");
        ActionsRig rig;
        SongFolder songs;
        const auto song = songs.wav ("song.wav");
        const auto other = songs.wav ("other.wav");
        if (listedBefore)
            ZB::Tape::insertRecent (listedLoop (song, 0.1, 0.3));
        // Inserted last, so it sits above the song. The load must then move the song over it, and
        // the list must end with two entries, not three.
        ZB::Tape::insertRecent (listedLoop (other, 0.0, 0.2));
        // A nonzero mark, so the 0.0 expected below can only come from the load.
        rig.view().recentReadMs = 1234.0;

        loadAndWait (rig, song);

        const auto list = rig.core.tape.recent();
        ASSERT_EQ (list.size(), 2u);
        EXPECT_EQ (list[0].file, song.getFullPathName());
        EXPECT_EQ (list[1].file, other.getFullPathName());
        if (listedBefore)
        {
            // Moved, not stored again: the loop it had in the list is kept.
            EXPECT_DOUBLE_EQ (list[0].a, 0.1);
            EXPECT_DOUBLE_EQ (list[0].b, 0.3);
            EXPECT_TRUE (list[0].loop);
        }
        else
        {
            // Stored with the settings it has after loading.
            EXPECT_DOUBLE_EQ (list[0].a, 0.0);
            EXPECT_DOUBLE_EQ (list[0].b, 0.0);
            EXPECT_FALSE (list[0].loop);
        }
        EXPECT_EQ (rig.view().recentReadMs, 0.0);
        EXPECT_FALSE (rig.ui->popup.isVisible());
    }
}

TEST (TovUiActionsSongs, ASecondLoadWhileOneRunsOnlyShowsTheNotice)
{
    ActionsRig rig;
    SongFolder songs;
    const auto first = songs.wav ("first.wav");
    const auto second = songs.wav ("second.wav");

    rig.ui->loadSong (first);
    rig.ui->loadSong (second); // refused at once: the first is still decoding

    // Checked before the message loop runs, so the notice must come from the refused call itself.
    EXPECT_FALSE (rig.ui->popup.isVisible());
    EXPECT_EQ (rig.view().note.body, "Still loading the last one.");

    ASSERT_TRUE (pumpUntil ([&rig]
                            { return !rig.core.tape.loading.load(); }));
    const auto list = rig.core.tape.recent();
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].file, first.getFullPathName());
    EXPECT_FALSE (rig.ui->popup.isVisible());
}

TEST (TovUiActionsSongs, AnUnreadableFileGivesTheNoticeAndTheFixedPopup)
{
    ActionsRig rig;
    SongFolder songs;

    loadAndWait (rig, songs.junk ("x.xyz"));

    const auto& popup = rig.ui->popup;
    ASSERT_TRUE (popup.isVisible());
    EXPECT_EQ (popup.getIcon(), PopupCard::Icon::error);
    EXPECT_EQ (popup.getTitle(), "That song didn't load");
    EXPECT_EQ (popup.getBody(), "Tovmark couldn't open that file.\nTry an MP3, WAV, AIFF, FLAC, OGG or M4A file.");
    EXPECT_EQ (rig.view().note.body, "Could not read x.xyz.");
    EXPECT_TRUE (rig.core.tape.recent().empty());
}

TEST (TovUiActionsSongs, AFailedLoadDoesNotCoverAnotherPopup)
{
    ActionsRig rig;
    SongFolder songs;
    // Shown before the load, so the failure finds a popup already up. Its title must survive,
    // while the notice still names the broken file.
    rig.ui->showMonoTrackPopup();

    loadAndWait (rig, songs.junk ("broken.wav"));

    EXPECT_TRUE (rig.ui->popup.isVisible());
    EXPECT_EQ (rig.ui->popup.getTitle(), "This track is mono");
    EXPECT_EQ (rig.view().note.body, "Could not read broken.wav.");
}

TEST (TovUiActionsSongs, ALoadThatEndsAfterTheUiIsGoneDoesNothing)
{
    ActionsRig rig;
    SongFolder songs;
    rig.ui->loadSong (songs.wav ("late.wav"));
    // The tape belongs to the core and goes on decoding, so the end of the load must not touch the
    // destroyed UI.
    rig.ui.reset();

    ASSERT_TRUE (pumpUntil ([&rig]
                            { return !rig.core.tape.loading.load(); }));
    // Adding to the recent list is the UI's part of a finished load, so an empty list shows that
    // part was skipped.
    EXPECT_TRUE (rig.core.tape.recent().empty());
    EXPECT_GT (rig.core.tape.lengthSec(), 0.0); // the tape itself still took the song
}

TEST (TovUiActionsSongs, TheDialogIsLaunchedThroughTheSeamAndReplacedWhenOpenedAgain)
{
    ActionsRig rig;
    std::vector<juce::FileChooser*> launched;
    // The completion callback is dropped, so no dialog opens and no answer comes. The pointers are
    // kept for comparing addresses; the first must not be dereferenced once chooseSong has
    // replaced its chooser.
    rig.ui->launchChooser = [&launched] (juce::FileChooser& chooser, std::function<void (const juce::FileChooser&)>)
    { launched.push_back (&chooser); };

    rig.ui->chooseSong();
    ASSERT_EQ (launched.size(), 1u);
    EXPECT_EQ (launched[0], rig.ui->songChooser.get());

    rig.ui->chooseSong();
    ASSERT_EQ (launched.size(), 2u);
    EXPECT_EQ (launched[1], rig.ui->songChooser.get());
    EXPECT_NE (launched[0], launched[1]);
}

TEST (TovUiActionsSongs, ACancelledDialogChangesNothing)
{
    ActionsRig rig;
    std::vector<juce::File> asked;
    rig.view().onLoadSong = [&asked] (juce::File f)
    { asked.push_back (f); };
    // The dialog ends at once without a choice.
    rig.ui->launchChooser = [] (juce::FileChooser& chooser, std::function<void (const juce::FileChooser&)> done)
    { done (chooser); };

    // The replaced launcher calls done inside this call, so the result can be checked without a
    // message loop.
    rig.ui->chooseSong();

    EXPECT_TRUE (asked.empty());
    EXPECT_FALSE (rig.ui->popup.isVisible());
    EXPECT_FALSE (rig.core.tape.loading.load());
}

TEST (TovUiActionsSongs, OnlyAnExistingRegularFileFromTheDialogIsLoaded)
{
    SongFolder songs;
    const auto song = songs.wav ("chosen.wav");
    // A name in Latin-1, as the framework's own browser hands it over (its bytes as they are)
    // and as its Linux chooser reads the dialog's answer (as Windows-1252 text).
    const auto latin1 = tov::test::renameToBytes (songs.wav ("made.wav"), songs.dir, "Caf\xe9 del Mar.wav").value_or ("");
    // The path that both Latin-1 rows must arrive at. A lone 0xE9 byte is not valid UTF-8, so the
    // name needs this conversion before it can be compared.
    const juce::File kept (AppPaths::keptPath (latin1.data(), latin1.size()));
    // The loaded file is kept apart from the dialog's result, because the Latin-1 rows go in as
    // one path and must come out as another.
    struct Case
    {
        const char* what;
        juce::File result;
        bool withHandler;
        bool loads;
        juce::File loaded;
    };
    const Case cases[] = {
        { "a song", song, true, true, song },
        { "a folder", songs.dir, true, false, {} },
        { "a missing file", songs.dir.getChildFile ("gone.wav"), true, false, {} },
        { "cancelled", juce::File(), true, false, {} },
        { "no handler", song, false, false, {} },
        { "a Latin-1 name as its bytes", juce::File (tov::test::asHandedOver (latin1)), true, true, kept },
        { "a Latin-1 name read as Windows-1252", juce::File (juce::String::createStringFromData (latin1.data(), (int) latin1.size())), true, true, kept },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ActionsRig rig;
        std::vector<juce::File> asked;
        if (c.withHandler)
            rig.view().onLoadSong = [&asked] (juce::File f)
            { asked.push_back (f); };

        // The recording handler replaces the real load, so nothing is decoded here. In the row
        // without a handler, onLoadSong must be tested first, as calling an empty std::function
        // throws.
        rig.ui->songChosen (c.result);

        EXPECT_EQ (asked, c.loads ? std::vector<juce::File>{ c.loaded } : std::vector<juce::File>());
    }
}
} // namespace TOV_UNITY_ID
