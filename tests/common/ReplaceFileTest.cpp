// Every file the product rewrites goes through AppPaths::replaceFile: on a full disk or any
// other failure the old file stays byte for byte and nothing is left beside it.

#include "common/AppPaths.h"

#include "audio/Presets.h"
#include "practice/Metronome.h"
#include "practice/Tape.h"
#include "support/FullDisk.h"
#include "support/UniqueFolder.h"
#include "ui/editor/PluginWindowFile.h"
#include "ui/office/Onboarding.h"
#include "update/Updater.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace TOV_UNITY_ID
{
namespace
{
// Maps the name of each direct child to its bytes. A folder gets an empty block, so it looks the
// same as an empty file here, but its name still counts.
std::map<juce::String, juce::MemoryBlock> contentsOf (const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> files;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
    {
        juce::MemoryBlock bytes;
        if (f.existsAsFile())
            f.loadFileAsData (bytes);
        files[f.getFileName()] = bytes;
    }
    return files;
}

// The order of a directory listing is not fixed, so the names are sorted before they are compared.
// The sort respects case: "Crunch.xml" comes before "guide-progress".
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

// "ab" 32 times gives 64 characters, the length of a SHA-256 written in hex.
UpdateCheck::Info offer (const juce::String& version)
{
    UpdateCheck::Info info;
    info.version = version;
    info.sha256 = juce::String::repeatedString ("ab", 32);
    info.download = "https://127.0.0.1/Tovmark-" + version + ".tar.xz";
    return info;
}

// Number n goes into the file, the name and the time, so two songs with different numbers never
// look alike and a higher number is a later one.
ZB::Tape::Loop song (int n)
{
    ZB::Tape::Loop entry;
    entry.file = "/music/song " + juce::String (n) + ".wav";
    entry.name = "song " + juce::String (n);
    entry.speed = 0.85f;
    entry.at = 1700000000000 + n;
    return entry;
}
} // namespace

TEST (ReplaceFile, TextIsWrittenAsTheFrameworksTextWriterWritesIt)
{
    tov::test::ScopedHome home ("tov-replace");
    // Mixes LF, CR LF and a lone CR with characters of two and four UTF-8 bytes, the places where
    // two text writers could differ.
    const juce::String text = juce::String::fromUTF8 ("one\ntwo\r\nthree\rfour Caf\xc3\xa9 \xf0\x9f\x8e\xb8\n");
    for (const char* lineEnd : { "\r\n", "\n" })
    {
        // Spells the line end out, so that a failure message shows "CRLF" and not invisible
        // characters.
        SCOPED_TRACE (juce::String (lineEnd).replace ("\r", "CR").replace ("\n", "LF"));
        const auto ours = home.home.getChildFile ("ours.txt"), theirs = home.home.getChildFile ("theirs.txt");
        ASSERT_TRUE (AppPaths::replaceFileText (ours, text, lineEnd));
        // The two false flags ask JUCE for UTF-8 without a byte order mark. Its result is the
        // reference for the bytes of ours.
        ASSERT_TRUE (theirs.replaceWithText (text, false, false, lineEnd));
        juce::MemoryBlock a, b;
        ours.loadFileAsData (a);
        theirs.loadFileAsData (b);
        EXPECT_EQ (a, b);
    }
}

TEST (ReplaceFile, AFailedWriteKeepsTheOldFileAndLeavesNothingBeside)
{
    tov::test::ScopedHome home ("tov-replace");
    const auto folder = home.home.getChildFile ("data");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("list.json");
    ASSERT_TRUE (AppPaths::replaceFileText (file, "old"));
    ASSERT_TRUE (AppPaths::replaceFileText (file, "new and longer"));
    EXPECT_EQ (file.loadFileAsString(), "new and longer");

    // A folder where the file should be, and a folder that does not exist.
    const auto taken = folder.getChildFile ("taken");
    // The folder inside makes "taken" non-empty, and shows afterwards that the failed call did not
    // clear the place for its file.
    ASSERT_TRUE (taken.getChildFile ("inside").createDirectory());
    EXPECT_FALSE (AppPaths::replaceFileText (taken, "x"));
    EXPECT_TRUE (taken.getChildFile ("inside").isDirectory());
    EXPECT_FALSE (AppPaths::replaceFileText (folder.getChildFile ("no/such/file"), "x"));
    // A default juce::File has no path at all, so there is nowhere to write and the call has to
    // report failure.
    EXPECT_FALSE (AppPaths::replaceFile (juce::File(), "x", 1));

    // An empty text is an empty file, not a deleted one.
    ASSERT_TRUE (AppPaths::replaceFileText (file, {}));
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getSize(), 0);

    // A temporary file left by one of the calls above would add a name here, and so would a "no"
    // folder made for the missing path.
    EXPECT_EQ (namesIn (folder), juce::StringArray ({ "list.json", "taken" }));
}

// Each product file is written whole first, then the disk is filled and each is rewritten:
// every rewrite fails, and every old file is still there byte for byte.
TEST (ReplaceFile, EveryRewriteOnAFullDiskKeepsTheOldFile)
{
    TOV_RUN_IN_OWN_MOUNT_NAMESPACE();

    tov::test::ScopedHome home ("tov-full-disk");
    // Declared after home, so it is destroyed first, while the home still exists.
    const tov::test::SmallTmpfs disk (AppPaths::dataDir());
    if (!disk.mounted)
        GTEST_SKIP() << disk.reason;
    const auto folder = AppPaths::dataDir();

    Engine::Params params;
    Metronome metronome;
    const auto preset = folder.getChildFile ("Crunch.xml");
    const auto marker = folder.getChildFile ("onboarded");
    const auto dialogueMarker = folder.getChildFile ("guide");
    const auto state = folder.getChildFile ("update_pending.json");

    // What is on the disk before it fills up.
    std::vector<ZB::Tape::Loop> eleven;
    // Songs 0 to 10 are written in one go, and song 11 is then inserted, which makes the twelve
    // that the last line of the test counts.
    for (int n = 0; n < 11; ++n)
        eleven.push_back (song (n));
    ASSERT_TRUE (ZB::Tape::writeRecent (eleven));
    // A list that has been changed before has its lock file beside it.
    ZB::Tape::insertRecent (song (11));
    params.dist = 0.25f;
    ASSERT_TRUE (Presets::save (params, metronome, preset));
    ASSERT_TRUE (ZB::PluginWindow::writeWindowFile (ZB::PluginWindow::windowFile(), { 1140, 630 }));
    ASSERT_TRUE (ZB::Updater::saveState (offer ("0.7.0"), "ready", state));
    ASSERT_TRUE (AppPaths::replaceFileText (marker, "3"));
    Onboarding::Dialogue dialogue;
    dialogue.setScene (4);
    dialogue.save (dialogueMarker);

    // An exact list, so a writer that put its file elsewhere is noticed before the disk is filled.
    // There is no plain "guide": the dialogue's path serves as the start of two other names.
    ASSERT_EQ (namesIn (folder), juce::StringArray ({ "Crunch.xml", "guide-dialogue-progress", "guide-progress", "onboarded",
                                                     "plugin-window.xml", "tape.json", "tape.json.lock", "update_pending.json" }));
    ASSERT_TRUE (disk.fill());
    // Taken after the filling, so anything the filling itself leaves in the folder belongs to the
    // expected state and is not mistaken for a leftover.
    const auto expected = contentsOf (folder);
    const auto expectedNames = namesIn (folder);

    struct Case
    {
        const char* what;
        // Writers without a result return false here to pass the shared EXPECT_FALSE. For them the
        // comparison of names and bytes is the real check.
        std::function<bool()> rewrite; // the result the writer gives, or false for none
    };
    // The rewrites ask for something other than what is stored, such as dist 0.75 over 0.25 or
    // scene 8 over scene 4, so one that got through would change the bytes. The last case has no
    // old file: its name must not appear at all.
    const Case cases[] = {
        { "the recent list, by its writer", [&]
          { return ZB::Tape::writeRecent ({ song (99) }); } },
        { "the recent list, by a new song", [&]
          { ZB::Tape::insertRecent (song (99)); return false; } },
        { "the recent list, by forgetting a song", [&]
          { ZB::Tape::forget (juce::File (song (3).file)); return false; } },
        { "a preset", [&]
          { params.dist = 0.75f; return Presets::save (params, metronome, preset); } },
        { "the window size", []
          { return ZB::PluginWindow::writeWindowFile (ZB::PluginWindow::windowFile(), { 1520, 840 }); } },
        { "the update state", [&]
          { return ZB::Updater::saveState (offer ("0.8.0"), "scheduled", state); } },
        { "the guide's marker", [&]
          { Onboarding::complete (marker); return false; } },
        { "the guide's progress", [&]
          { dialogue.setScene (8); dialogue.save (dialogueMarker); return false; } },
        { "a new file", [&]
          { return AppPaths::replaceFileText (folder.getChildFile ("new.txt"), "x"); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (c.rewrite());
        const auto now = contentsOf (folder);
        // Catches what the byte comparison below cannot see, because that loop looks up just the
        // expected names: an extra file, such as a half-written one.
        EXPECT_EQ (namesIn (folder), expectedNames);
        for (const auto& [name, bytes] : expected)
        {
            SCOPED_TRACE (name);
            const auto found = now.find (name);
            // ASSERT leaves the test here, so the next line never reads through the end iterator.
            ASSERT_NE (found, now.end());
            EXPECT_TRUE (found->second == bytes);
        }
    }
    // A new Tape still finds the eleven written songs and the inserted one: song 99 was not added
    // and song 3 was not forgotten.
    EXPECT_EQ (ZB::Tape().recent().size(), 12u);
}
} // namespace TOV_UNITY_ID
