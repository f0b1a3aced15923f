// The preset paper on a private preset folder: which files it lists and in which order, its
// pages and hits, the name input's keys, the answers to its clicks and questions, and its
// share of the tick.

#include "RoomSceneSupport.h"

#include "common/AppPaths.h"
#include "support/HostileFiles.h"
#include "support/UniqueFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace TOV_UNITY_ID
{

namespace
{
using Pt = juce::Point<float>;

// The smallest content the rig needs for a file to be listed: a Tovmark root that closes. Both
// write's default text and the rig's save hook use it, so a file made either way shows up after
// the next scan.
const char* paperPresetXml = "<?xml version=\"1.0\"?>\n<Tovmark inputTrimDb=\"0\"/>\n";

/** A view on an empty scene whose paper lies on the view's pixels one to one (no room plate:
    the cover is the identity), with a private HOME for the preset folder. */
struct PaperRig
{
    // Declared first because members are built in this order: HOME is already private when folder,
    // further down, asks AppPaths for the data directory. For the same reason it is destroyed
    // last, after the view.
    tov::test::ScopedHome home{ "tov-paper" };
    RoomTest::SceneFolder scene;
    std::unique_ptr<TovView> view;
    juce::File folder = AppPaths::dataDir();
    // What the hooks were called with: file names with their extension for loaded and deleted, the
    // bare name without one for saved.
    juce::StringArray loaded, saved, deleted;

    PaperRig()
    {
        folder.createDirectory();
        view = scene.view();
        view->setSize (700, 900);
        // The rectangle has the page's own size, so a page point such as (200, 400) can also be
        // given to a mouse event on the view unchanged.
        view->screens["paper"] = { 0.0f, 0.0f, 630.0f, 891.0f };
        view->unit = "paper";
        view->zoom = 1.0f;
        view->onLoadPreset = [this] (juce::File f)
        { loaded.add (f.getFileName()); };
        view->onSavePreset = [this] (juce::String name)
        {
            // A hook that only returned true would not do: the view looks for the preset after a
            // save and reports a failure when none is there, so the file is really written.
            saved.add (name);
            return inFolder (name + ".xml").replaceWithText (paperPresetXml);
        };
        view->onDeletePreset = [this] (juce::File f)
        {
            // Recorded before the file is removed; removing it for real is what lets the tests see
            // the row leave the list.
            deleted.add (f.getFileName());
            f.deleteFile();
        };
    }

    /** Joined as text, as a name starting with "~" would otherwise leave the folder. */
    juce::File inFolder (const juce::String& name) const
    {
        return juce::File (folder.getFullPathName() + "/" + name);
    }

    juce::File write (const juce::String& name, const juce::String& text = paperPresetXml) const
    {
        const auto f = inFolder (name);
        f.replaceWithText (text);
        return f;
    }

    // Reads the list as the last scan left it and does not scan itself, so call
    // refreshPresetFiles, or something that rescans, after changing the folder.
    juce::StringArray listed() const
    {
        juce::StringArray names;
        for (const auto& f : view->presetFiles)
            names.add (f.getFileNameWithoutExtension());
        return names;
    }

    /** The centre of the first hit with this id. */
    Pt centreOf (int id) const
    {
        // Only the hits of the current page and state are searched. A row on another page, or a
        // row or mark while a question is open, is not found.
        for (const auto& hit : view->paperRows())
            if (hit.id == id)
                return hit.rect.getCentre();
        // The failure is not fatal: the test goes on with the origin (0, 0), so checks after this
        // one may fail as a consequence.
        ADD_FAILURE() << "no hit " << id;
        return {};
    }

    // Goes through a page point and not the id, so the view's own hit test takes part. A row's
    // centre has to lie clear of its save-over and delete marks, as these win where they overlap
    // the row.
    void click (int id, bool extend = false) { view->paperClick (centreOf (id), extend); }
};

// Sets the file's times to the millisecond. For 1700000000600 the split gives 1700000000 seconds
// and 600 * 1000000 = 600000000 nanoseconds.
void setPaperFileTime (const juce::File& f, juce::int64 ms)
{
    const timespec t{ (time_t) (ms / 1000), (long) (ms % 1000) * 1000000L };
    // The first entry is the access time and the second the modification time; both get the same
    // value.
    const timespec times[2] = { t, t };
    ::utimensat (AT_FDCWD, f.getFullPathName().toRawUTF8(), times, 0);
}

//==============================================================================
struct PaperListingCase
{
    const char* name;
    std::vector<std::pair<const char*, const char*>> files; // name, content (null: a folder)
    const char* expected;                                   // listed names, "," between
};

class PaperListing : public ::testing::TestWithParam<PaperListingCase>
{
};

TEST_P (PaperListing, ListsPresetFilesInNaturalOrder)
{
    const auto& c = GetParam();
    PaperRig rig;
    for (const auto& [name, text] : c.files)
    {
        // Null makes a folder, so a case can show that a folder called dir.xml is not taken for a
        // preset.
        if (text == nullptr)
            rig.folder.getChildFile (name).createDirectory();
        else
            rig.write (name, text);
    }
    // The files were written in the case's order, so the joined names check the filter and the
    // sort together: in the "natural" row _intro is written last and must come out first.
    rig.view->refreshPresetFiles();
    EXPECT_EQ (rig.listed().joinIntoString (","), juce::String (c.expected));
}

/** A preset just under the size limit with 90,000 attributes. */
const juce::String paperWidePreset = []
{
    juce::MemoryOutputStream s;
    s << "<Tovmark";
    // The attribute names are all different, so the text is well formed. It comes to 888,900
    // characters, below 1 << 20, which leaves the number of attributes and not the length as the
    // reason to refuse it.
    for (int i = 0; i < 90000; ++i)
        s << " a" << i << "=\"\"";
    s << "/>";
    return s.toString();
}();

// The value alone has 1,048,576 + 10 characters. The rest is an ordinary preset, so only the size
// can keep it off the list.
const juce::String paperBigPreset = "<Tovmark note=\"" + juce::String::repeatedString ("x", (1 << 20) + 10) + "\"/>";

// The rows pin down the rules by near misses. Reserved names are matched whole and in any case:
// Last.XML is dropped, last.old.xml stays. The root's name may be in any case, but an unclosed
// root or a doctype inside it drops the file. Names that differ only in case are all listed,
// capitals first, which needs a case-sensitive file system. The cases hold raw pointers into the
// long texts above, so those must stay constants that outlive them.
INSTANTIATE_TEST_SUITE_P (
    Folder,
    PaperListing,
    ::testing::Values (
        PaperListingCase{ "natural", { { "Clean.xml", paperPresetXml }, { "crunch.xml", paperPresetXml }, { "Lead 2.xml", paperPresetXml }, { "Lead 10.xml", paperPresetXml }, { "_intro.xml", paperPresetXml } }, "_intro,Clean,crunch,Lead 2,Lead 10" },
        PaperListingCase{ "reserved", { { "Last.XML", paperPresetXml }, { "plugin-window.xml", paperPresetXml }, { "STANDALONE-WINDOW.xml", paperPresetXml }, { "last.old.xml", paperPresetXml } }, "last.old" },
        PaperListingCase{ "roots", { { "notes.xml", "<Other/>" }, { "junk.xml", "not xml at all" }, { "lower.xml", "<tovmark/>" }, { "cut.xml", "<Tovmark a=\"1\"" } }, "lower" },
        PaperListingCase{ "neighbours", { { "update-popup-shown", "0.6.5" }, { "tape.json", "{}" }, { "onboarded", "" }, { "frames", nullptr }, { "dir.xml", nullptr }, { "Big.XML", paperPresetXml }, { ".hidden.xml", paperPresetXml } }, ".hidden,Big" },
        PaperListingCase{ "case twins", { { "crunch.xml", paperPresetXml }, { "Crunch.xml", paperPresetXml }, { "CRUNCH.xml", paperPresetXml } }, "CRUNCH,Crunch,crunch" },
        PaperListingCase{ "huge file", { { "huge.xml", paperBigPreset.toRawUTF8() }, { "small.xml", paperPresetXml } }, "small" },
        PaperListingCase{ "markup inside the root", { { "instruction.xml", "<Tovmark><?x?>t</Tovmark>" }, { "comment.xml", "<Tovmark>a<!-- c -->b</Tovmark>" }, { "doctype.xml", "<Tovmark><!DOCTYPE x>t</Tovmark>" } }, "comment,instruction" },
        // Listed exactly when loading takes it: no text beside the root, no number the
        // framework's reader would overflow on.
        PaperListingCase{ "whole documents", { { "after.xml", "<Tovmark dist=\"0.1\"/>\r\nmore text>" }, { "second.xml", "<Tovmark/><Tovmark/>" }, { "before.xml", "text<Tovmark/>" }, { "exponent.xml", "<Tovmark inputTrimDb=\"1e4294967298\"/>" }, { "tail.xml", "<Tovmark dist=\"0.1\"/>\r\n<!-- saved -->\r\n" } }, "tail" },
        PaperListingCase{ "wide", { { "wide.xml", paperWidePreset.toRawUTF8() }, { "small.xml", paperPresetXml } }, "small" }),
    [] (const auto& row)
    {
        // GoogleTest accepts only letters, digits and underscores in these names, so "case twins"
        // becomes case_twins.
        return juce::String (row.param.name).replaceCharacter (' ', '_').toStdString();
    });

TEST (PaperScan, TouchingAFileRescansButKeepsListPageAndCurrent)
{
    PaperRig rig;
    for (int i = 0; i < 8; ++i)
        rig.write ("P" + juce::String (i) + ".xml");
    auto& v = *rig.view;
    v.refreshPresetFiles();
    // Six rows fill a page, so eight files give page 1 the indices 6 and 7, and P7 is on it. A
    // refresh that reset the page or the current preset would show in the checks below.
    v.paperPage = 1;
    v.paperCurrent = v.presetFiles[7];
    v.paperHover = 3;
    // A copy, as the refreshes below replace the view's signature.
    const auto before = v.presetSignature;

    // A rewrite within the same second is still seen: times are read to the millisecond.
    const auto f = rig.folder.getChildFile ("P3.xml");
    setPaperFileTime (f, 1700000000100);
    v.refreshPresetFiles();
    const auto once = v.presetSignature;
    setPaperFileTime (f, 1700000000600);
    v.refreshPresetFiles();
    EXPECT_NE (once, before);
    EXPECT_NE (v.presetSignature, once);
    // The signature holds a line with name, size and modification time for the file. The time is
    // what reveals a rewrite that leaves the size as it was.
    EXPECT_TRUE (v.presetSignature.contains ("P3.xml|" + juce::String (f.getSize()) + "|1700000000600\n"));

    EXPECT_EQ (v.presetFiles.size(), 8);
    EXPECT_EQ (v.paperPage, 1);
    EXPECT_EQ (v.paperCurrent, rig.folder.getChildFile ("P7.xml"));
    EXPECT_EQ (v.paperHover, 3) << "an unchanged list leaves the hover alone";
}

TEST (PaperScan, PagesShrinkAndTheCurrentPresetMovesWhenFilesGo)
{
    PaperRig rig;
    auto& v = *rig.view;
    // Starting at 10 gives every name two digits, T10 to T22. At six rows a page the thirteen
    // files make pages of 6, 6 and 1.
    for (int i = 0; i < 13; ++i)
        rig.write ("T" + juce::String (i + 10) + ".xml");
    v.refreshPresetFiles();

    v.paperPage = 2;
    int rowsOnPage = 0;
    bool next = false, back = false;
    for (const auto& hit : v.paperRows())
    {
        // Rows have ids from 0 up, while marks, buttons and page turns are negative, so the sign
        // is enough to count rows.
        rowsOnPage += hit.id >= 0 ? 1 : 0;
        next = next || hit.id == -16;
        back = back || hit.id == -15;
    }
    EXPECT_EQ (rowsOnPage, 1);
    EXPECT_FALSE (next);
    EXPECT_TRUE (back);

    v.paperCurrent = rig.folder.getChildFile ("T22.xml");
    // T22 is both the current preset and the only row of page 2. With twelve files left the last
    // page is 11 / 6 = 1, so the page steps back, and the current preset falls to the first in the
    // list.
    rig.folder.getChildFile ("T22.xml").deleteFile();
    v.refreshPresetFiles();
    EXPECT_EQ (v.presetFiles.size(), 12);
    EXPECT_EQ (v.paperPage, 1);
    EXPECT_EQ (v.paperCurrent, rig.folder.getChildFile ("T10.xml"));

    for (const auto& f : rig.folder.findChildFiles (juce::File::findFiles, false, "*.xml"))
        f.deleteFile();
    // With nothing left the page must stop at 0 and not go below it, and the current preset
    // becomes the empty file.
    v.refreshPresetFiles();
    EXPECT_TRUE (v.presetFiles.isEmpty());
    EXPECT_EQ (v.paperCurrent, juce::File());
    EXPECT_EQ (v.paperPage, 0);
}

TEST (PaperScan, AMissingFolderListsNothingAndIsNotCreated)
{
    PaperRig rig;
    // The rig has already made the folder, so it must go before the scan for this case to exist.
    rig.folder.deleteRecursively();
    rig.view->refreshPresetFiles();
    EXPECT_TRUE (rig.view->presetFiles.isEmpty());
    EXPECT_FALSE (rig.folder.exists());
}

TEST (PaperHits, RowsMarksTurnsAndFieldInOrder)
{
    PaperRig rig;
    auto& v = *rig.view;
    // Seven files are one more than a page holds: page 0 is full and offers "next page" but no
    // "back".
    for (int i = 0; i < 7; ++i)
        rig.write ("R" + juce::String (i) + ".xml");
    v.refreshPresetFiles();

    struct HitCase
    {
        Pt p;
        int expected;
    };
    // Each row is 38 units high. Row 1 starts at 424, so row 5 runs from 424 + 4 * 38 = 576 up to
    // 614 and takes y 600. The answer -1 means that nothing was hit.
    const HitCase cases[] = {
        { { 200, 400 }, 0 },     // row 0 (baseline 416)
        { { 450, 400 }, -1000 }, // its save-over mark wins over the row
        { { 560, 400 }, -2000 }, // and its delete mark
        { { 200, 430 }, 1 },     // row 1 starts at 424
        { { 200, 600 }, 5 },     // last row of page 0
        { { 500, 780 }, -16 },   // next page
        { { 350, 780 }, -1 },    // no "back" on page 0
        { { 200, 250 }, -10 },   // name field
        { { 500, 250 }, -11 },   // Save
        { { 95.9f, 400 }, -1 },  // left of the rows
        { { 600, 400 }, -1 },    // right edge excluded
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.p.toString());
        EXPECT_EQ (v.paperHitAt (c.p), c.expected);
    }

    // An open question removes the rows, marks, field and page turns from the hits and leaves the
    // two answers: -17 confirms and -18 cancels. Kind 3 asks about deleting, kind 2 about saving
    // over.
    v.paperConfirmKind = 3;
    const auto hits = v.paperRows();
    // Fatal on a wrong size, because the next lines index the list.
    ASSERT_EQ (hits.size(), 2u);
    EXPECT_EQ (hits[0].id, -17);
    EXPECT_EQ (hits[1].id, -18);
}

TEST (PaperHits, MarksOfFarRowsNeverNameAnotherRow)
{
    PaperRig rig;
    auto& v = *rig.view;
    // The list is filled directly with files that do not exist. A refresh here would empty it, and
    // asking a question does not need the file to be there.
    for (int i = 0; i < 2100; ++i)
        v.presetFiles.add (rig.folder.getChildFile ("N" + juce::String (i) + ".xml"));

    // Row 0's marks are -1000 and -2000. If the ids simply counted down from there, saving over
    // row 1000 would also be -2000, the delete mark of row 0. The chosen rows lie on and around
    // such distances.
    for (const int i : { 0, 999, 1000, 1001, 2000, 2099 })
    {
        SCOPED_TRACE (i);
        for (const int j : { 0, i - 1000, i - 1, i, i + 1, i + 1000 })
        {
            if (j < 0)
                continue;
            EXPECT_NE (TovView::paperSaveOverId (i), TovView::paperDeleteId (j));
        }

        // An open question hides the marks, so it is closed before each click; otherwise centreOf
        // would find no hit.
        v.paperConfirmKind = 0;
        // Marks exist only for the rows of the shown page: row 2099 is on page 2099 / 6 = 349.
        v.paperPage = i / 6;
        rig.click (TovView::paperSaveOverId (i));
        EXPECT_EQ (v.paperConfirmKind, 2);
        EXPECT_EQ (v.paperConfirmIndex, i);
        v.paperConfirmKind = 0;
        rig.click (TovView::paperDeleteId (i));
        EXPECT_EQ (v.paperConfirmKind, 3);
        EXPECT_EQ (v.paperConfirmIndex, i);
    }
}

//==============================================================================
struct PaperNamingCase
{
    const char* typed;
    const char* message;
    bool typingAfter;
    const char* newFile; // the file the save made, or null
};

class PaperNaming : public ::testing::TestWithParam<PaperNamingCase>
{
};

TEST_P (PaperNaming, ValidatesAndSaves)
{
    const auto& c = GetParam();
    PaperRig rig;
    auto& v = *rig.view;
    // Collides with the typed "crunch", which shows that names are compared without regard to
    // case.
    rig.write ("Crunch.xml");
    // Not a preset, so it is never listed, yet its name is taken. A check against the list alone
    // would let "NOTES" through, and on a file system that ignores case the save would replace a
    // foreign file.
    rig.write ("notes.xml", "<Other/>");
    // These six sort before Crunch and fill page 0. A saved "Crunch 2" therefore gets index 7 and
    // must turn the paper to page 7 / 6 = 1.
    for (int i = 0; i < 6; ++i)
        rig.write ("A" + juce::String (i) + ".xml");
    v.refreshPresetFiles();
    v.paperTyping = true;
    v.paperInput.text = c.typed;
    v.paperInput.caret = v.paperInput.anchor = v.paperInput.text.length();

    v.paperSaveNew();
    EXPECT_EQ (v.paperMessage, juce::String (c.message));
    EXPECT_EQ (v.paperTyping, c.typingAfter);
    EXPECT_EQ (rig.folder.getChildFile ("notes.xml").loadFileAsString(), "<Other/>");

    if (c.newFile == nullptr)
    {
        EXPECT_EQ (v.paperInput.text, juce::String (c.typed)) << "a refused name stays for correcting";
        return;
    }
    // Built with inFolder because the "~tilde" case would otherwise be looked up in a home
    // directory.
    const auto made = rig.inFolder (c.newFile);
    EXPECT_TRUE (made.existsAsFile());
    EXPECT_EQ (v.paperLoaded, made);
    EXPECT_EQ (v.paperCurrent, made);
    EXPECT_EQ (v.paperPage, v.presetFiles.indexOf (made) / 6);
    EXPECT_TRUE (v.paperInput.text.isEmpty());
}

// Accepted and refused names come in close pairs: a dot inside a name is fine, one at its end is
// not. Windows device names are refused by the part before the first dot, so "com1.live" counts as
// com1. Spaces around a name are trimmed before the file is named, and a name of spaces alone
// counts as empty.
INSTANTIATE_TEST_SUITE_P (
    Names,
    PaperNaming,
    ::testing::Values (
        PaperNamingCase{ "   ", "Write a name first.", true, nullptr },
        PaperNamingCase{ "a.", "Please use a different file name.", true, nullptr },
        PaperNamingCase{ "x#y", "Please use a different file name.", true, nullptr },
        PaperNamingCase{ "a@b", "Please use a different file name.", true, nullptr },
        PaperNamingCase{ "com1.live", "That name is reserved. Choose another.", true, nullptr },
        PaperNamingCase{ "Nul", "That name is reserved. Choose another.", true, nullptr },
        PaperNamingCase{ "PLUGIN-WINDOW", "That name is reserved. Choose another.", true, nullptr },
        PaperNamingCase{ "last", "That name is reserved. Choose another.", true, nullptr },
        PaperNamingCase{ "crunch", "That name already exists. Choose another.", true, nullptr },
        PaperNamingCase{ "NOTES", "That name already exists. Choose another.", true, nullptr },
        PaperNamingCase{ "  Crunch 2 ", "Saved \"Crunch 2\".", false, "Crunch 2.xml" },
        PaperNamingCase{ "my.tone", "Saved \"my.tone\".", false, "my.tone.xml" },
        PaperNamingCase{ "~tilde", "Saved \"~tilde\".", false, "~tilde.xml" }));

TEST (PaperSave, ASaveThatLeavesNoPresetIsReported)
{
    PaperRig rig;
    auto& v = *rig.view;
    // Claims success without writing anything. The view must believe the folder and not the hook,
    // and the typed name stays so that the user can try again.
    v.onSavePreset = [] (juce::String)
    { return true; };
    v.paperInput.text = "ghost";
    v.paperSaveNew();
    EXPECT_EQ (v.paperMessage, "Could not save. Check the disk has free space.");
    EXPECT_EQ (v.paperInput.text, "ghost");

    // Without the hook nothing happens, not even a message.
    v.onSavePreset = nullptr;
    // The failure message from above is still set, so it is cleared to make a new one visible.
    v.paperMessage = {};
    v.paperSaveNew();
    EXPECT_TRUE (v.paperMessage.isEmpty());
}

//==============================================================================
struct PaperInputCase
{
    const char* name;
    const char* text;
    // The caret is the end that moves and the anchor the end that stays; what lies between them is
    // selected. Either may be the larger, and equal values mean no selection.
    int caret, anchor;
    juce::KeyPress key;
    const char* clipboardIn;
    // What key returns. An ignored character can still count as used: the 49th character and a
    // typed slash are swallowed, while the up key is left for others.
    bool used;
    const char* textAfter;
    int caretAfter, anchorAfter;
    const char* clipboardAfter;
};

// On Linux JUCE's command modifier is the same bit as Ctrl, so cases with either name describe the
// same key held down.
const auto paperCmd = juce::ModifierKeys::commandModifier;
const auto paperShift = juce::ModifierKeys::shiftModifier;
const auto paperAlt = juce::ModifierKeys::altModifier;
// On Linux the word moves are Ctrl's, and the line's ends are Home and End alone.
const auto paperCtrl = juce::ModifierKeys::ctrlModifier;
const auto paperCtrlShift = juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier;
// A name at its greatest length, 48 characters; one more typed character must change nothing.
const juce::String paperFull48 = juce::String::repeatedString ("n", 48);
const juce::String paperZ50 = juce::String::repeatedString ("z", 50);
// Pasting fifty z after "abc" leaves room for 48 - 3 = 45 of them, and the rest is cut off.
const juce::String paperAbcThenZ = "abc" + juce::String::repeatedString ("z", 45);

class PaperInputKeys : public ::testing::TestWithParam<PaperInputCase>
{
};

TEST_P (PaperInputKeys, EditsTheName)
{
    const auto& c = GetParam();
    ZB::PaperNameInput in;
    // The two hooks read and write this string, so the cases neither depend on the desktop's
    // clipboard nor change it.
    juce::String clipboard = c.clipboardIn;
    in.readClipboard = [&]
    { return clipboard; };
    in.writeClipboard = [&] (const juce::String& t)
    { clipboard = t; };
    in.text = c.text;
    in.caret = c.caret;
    in.anchor = c.anchor;

    // The key is applied inside this check, so it has to come before those that read the text,
    // caret and clipboard.
    EXPECT_EQ (in.key (c.key), c.used);
    EXPECT_EQ (in.text, juce::String (c.textAfter));
    EXPECT_EQ (in.caret, c.caretAfter);
    EXPECT_EQ (in.anchor, c.anchorAfter);
    EXPECT_EQ (clipboard, juce::String (c.clipboardAfter));
}

// In "deep blue sea" the words start at 0, 5 and 10. From 7 a word move right stops at 10 and one
// left at 5, and deleting a word forward from 5 removes "blue " up to 10. A paste that filters
// down to nothing keeps the selection instead of deleting it. Caret and anchor are clamped before
// use: 9 and -3 on "ab" become 2 and 0, so the typed x replaces the whole text.
INSTANTIATE_TEST_SUITE_P (
    Keys,
    PaperInputKeys,
    ::testing::Values (
        PaperInputCase{ "type", "ab", 1, 1, juce::KeyPress ('x', 0, 'x'), "", true, "axb", 2, 2, "" },
        PaperInputCase{ "typeOverSelection", "abcd", 1, 3, juce::KeyPress ('x', 0, 'x'), "", true, "axd", 2, 2, "" },
        PaperInputCase{ "char49Ignored", paperFull48.toRawUTF8(), 48, 48, juce::KeyPress ('x', 0, 'x'), "", true, paperFull48.toRawUTF8(), 48, 48, "" },
        PaperInputCase{ "slashTypedIgnored", "ab", 2, 2, juce::KeyPress ('/', 0, '/'), "", true, "ab", 2, 2, "" },
        PaperInputCase{ "pasteFiltered", "", 0, 0, juce::KeyPress ('v', paperCmd, 0), "a/b:c", true, "abc", 3, 3, "a/b:c" },
        PaperInputCase{ "pasteOnlySlashesKeepsSelection", "abcd", 1, 3, juce::KeyPress ('V', paperCmd, 0), "///", true, "abcd", 1, 3, "///" },
        PaperInputCase{ "pasteCutToRoom", "abc", 3, 3, juce::KeyPress ('v', paperCmd, 0), paperZ50.toRawUTF8(), true, paperAbcThenZ.toRawUTF8(), 48, 48, paperZ50.toRawUTF8() },
        PaperInputCase{ "copyNothingSelected", "abc", 1, 1, juce::KeyPress ('c', paperCmd, 0), "keep", true, "abc", 1, 1, "keep" },
        PaperInputCase{ "copy", "abcd", 3, 1, juce::KeyPress ('C', paperCmd, 0), "", true, "abcd", 3, 1, "bc" },
        PaperInputCase{ "cut", "abcd", 1, 3, juce::KeyPress ('x', paperCmd, 0), "", true, "ad", 1, 1, "bc" },
        PaperInputCase{ "selectAll", "abcd", 2, 2, juce::KeyPress ('a', paperCmd, 0), "", true, "abcd", 4, 0, "" },
        PaperInputCase{ "wordRight", "deep blue sea", 7, 7, juce::KeyPress (juce::KeyPress::rightKey, paperCtrl, 0), "", true, "deep blue sea", 10, 10, "" },
        PaperInputCase{ "wordLeft", "deep blue sea", 7, 7, juce::KeyPress (juce::KeyPress::leftKey, paperCtrl, 0), "", true, "deep blue sea", 5, 5, "" },
        PaperInputCase{ "wordLeftFromTheEnd", "deep blue sea", 13, 13, juce::KeyPress (juce::KeyPress::leftKey, paperCtrl, 0), "", true, "deep blue sea", 10, 10, "" },
        PaperInputCase{ "shiftWordRightExtends", "deep blue sea", 0, 0, juce::KeyPress (juce::KeyPress::rightKey, paperCtrlShift, 0), "", true, "deep blue sea", 5, 0, "" },
        PaperInputCase{ "altRightIsOneCharacter", "deep blue sea", 7, 7, juce::KeyPress (juce::KeyPress::rightKey, paperAlt, 0), "", true, "deep blue sea", 8, 8, "" },
        PaperInputCase{ "wordBackspaceAtEnd", "deep blue sea", 13, 13, juce::KeyPress (juce::KeyPress::backspaceKey, paperCmd, 0), "", true, "deep blue ", 10, 10, "" },
        PaperInputCase{ "wordDeleteForward", "deep blue sea", 5, 5, juce::KeyPress (juce::KeyPress::deleteKey, paperCmd, 0), "", true, "deep sea", 5, 5, "" },
        PaperInputCase{ "backspace", "abc", 2, 2, juce::KeyPress (juce::KeyPress::backspaceKey), "", true, "ac", 1, 1, "" },
        PaperInputCase{ "backspaceAtStart", "abc", 0, 0, juce::KeyPress (juce::KeyPress::backspaceKey), "", true, "abc", 0, 0, "" },
        PaperInputCase{ "deleteSelection", "abcd", 3, 1, juce::KeyPress (juce::KeyPress::deleteKey), "", true, "ad", 1, 1, "" },
        PaperInputCase{ "shiftLeftExtends", "abcd", 3, 3, juce::KeyPress (juce::KeyPress::leftKey, paperShift, 0), "", true, "abcd", 2, 3, "" },
        PaperInputCase{ "leftCollapsesToStart", "abcd", 3, 1, juce::KeyPress (juce::KeyPress::leftKey), "", true, "abcd", 1, 1, "" },
        PaperInputCase{ "rightCollapsesToEnd", "abcd", 3, 1, juce::KeyPress (juce::KeyPress::rightKey), "", true, "abcd", 3, 3, "" },
        PaperInputCase{ "rightClampsAtEnd", "ab", 2, 2, juce::KeyPress (juce::KeyPress::rightKey), "", true, "ab", 2, 2, "" },
        PaperInputCase{ "end", "abcd", 1, 3, juce::KeyPress (juce::KeyPress::endKey), "", true, "abcd", 4, 4, "" },
        PaperInputCase{ "shiftEnd", "abcd", 1, 1, juce::KeyPress (juce::KeyPress::endKey, paperShift, 0), "", true, "abcd", 4, 1, "" },
        PaperInputCase{ "home", "abcd", 3, 2, juce::KeyPress (juce::KeyPress::homeKey), "", true, "abcd", 0, 0, "" },
        PaperInputCase{ "outOfRangeCaretClamped", "ab", 9, -3, juce::KeyPress ('x', 0, 'x'), "", true, "x", 1, 1, "" },
        PaperInputCase{ "upNotUsed", "ab", 1, 1, juce::KeyPress (juce::KeyPress::upKey), "", false, "ab", 1, 1, "" },
        PaperInputCase{ "commandOtherNotUsed", "ab", 1, 1, juce::KeyPress ('q', paperCmd, 0), "", false, "ab", 1, 1, "" },
        PaperInputCase{ "altLetterNotUsed", "ab", 1, 1, juce::KeyPress ('q', paperAlt, 'q'), "", false, "ab", 1, 1, "" },
        PaperInputCase{ "functionKeyNotUsed", "ab", 1, 1, juce::KeyPress (juce::KeyPress::F5Key), "", false, "ab", 1, 1, "" }),
    [] (const auto& row)
    { return std::string (row.param.name); });

//==============================================================================
TEST (PaperClicks, ARowLoadsAndAVanishedRowDoesNothing)
{
    PaperRig rig;
    auto& v = *rig.view;
    rig.write ("Clean.xml");
    rig.write ("Lead.xml");
    v.refreshPresetFiles();
    v.paperTyping = true;

    rig.click (0);
    EXPECT_EQ (rig.loaded, juce::StringArray ("Clean.xml"));
    EXPECT_EQ (v.paperMessage, "Loaded \"Clean\".");
    EXPECT_EQ (v.paperLoaded, rig.folder.getChildFile ("Clean.xml"));
    EXPECT_FALSE (v.paperTyping);

    // No refresh follows, so the list still shows the row. The click has to look at the file
    // itself and leave the hook, the message and the circle as they were.
    rig.folder.getChildFile ("Lead.xml").deleteFile();
    v.paperMessage = {};
    rig.click (1);
    EXPECT_EQ (rig.loaded.size(), 1);
    EXPECT_TRUE (v.paperMessage.isEmpty());
    EXPECT_EQ (v.paperLoaded, rig.folder.getChildFile ("Clean.xml"));
}

// The framework's own folder listing writes past its text on such names; the paper lists
// them by their bytes, shows them readably and hands the very file over.
TEST (PaperClicks, PresetsNamedInBytesThatAreNotUtf8AreListedAndLoaded)
{
    for (const auto& name : tov::test::hostileNames())
    {
        SCOPED_TRACE (name.what);
        // A new rig for each name keeps the folder to exactly one file, so row 0 is the one under
        // test.
        PaperRig rig;
        auto& v = *rig.view;
        // The file is first written under a plain name and then renamed to the raw bytes, which
        // gives back its path as bytes when the rename worked.
        const auto bytes = tov::test::renameToBytes (rig.write ("made.xml"), rig.folder, name.bytes + ".xml");
        ASSERT_TRUE (bytes.has_value());
        v.refreshPresetFiles();
        ASSERT_EQ (v.presetFiles.size(), 1);
        // Compared as bytes: the readable form of such a name is for display and need not lead
        // back to the same file.
        EXPECT_EQ (AppPaths::systemPath (v.presetFiles[0]), *bytes);

        v.onLoadPreset = [&] (juce::File f)
        { rig.loaded.add (juce::String (AppPaths::systemPath (f) == *bytes ? "the file" : "another file")); };
        rig.click (0);
        EXPECT_EQ (rig.loaded, juce::StringArray ("the file"));
        EXPECT_EQ (v.paperMessage, "Loaded \"" + juce::String (juce::CharPointer_UTF8 (name.readable)) + "\".");
    }
}

TEST (PaperClicks, TheNameFieldTakesTheCaretAndShiftKeepsTheAnchor)
{
    PaperRig rig;
    auto& v = *rig.view;
    v.paperInput.text = "deep blue sea";

    // The name's text starts at x 108 in the field; paperTextX gives the width of its first n
    // characters.
    const auto xOf = [&] (int n)
    { return 108.0f + v.paperTextX (n); };
    // The caret goes to the nearest gap between characters: one unit right of gap 4 still gives 4,
    // and one unit left of gap 9 below gives 9.
    v.paperClick ({ xOf (4) + 1.0f, 250.0f }, false);
    EXPECT_TRUE (v.paperTyping);
    EXPECT_TRUE (v.paperSelecting);
    EXPECT_EQ (v.paperInput.caret, 4);
    EXPECT_EQ (v.paperInput.anchor, 4);

    v.paperClick ({ xOf (9) - 1.0f, 250.0f }, true);
    EXPECT_EQ (v.paperInput.caret, 9);
    EXPECT_EQ (v.paperInput.anchor, 4);

    // Beyond the end: the end; beside every hit: typing ends.
    v.paperClick ({ 440.0f, 250.0f }, false);
    EXPECT_EQ (v.paperInput.caret, 13);
    v.paperClick ({ 300.0f, 850.0f }, false);
    EXPECT_FALSE (v.paperTyping);
}

TEST (PaperClicks, PageTurns)
{
    PaperRig rig;
    auto& v = *rig.view;
    // Thirteen files make three pages. Clicking by id also proves that the turn is offered,
    // because centreOf fails when the page has no such hit.
    for (int i = 0; i < 13; ++i)
        rig.write ("S" + juce::String (i) + ".xml");
    v.refreshPresetFiles();
    v.paperTyping = true;
    rig.click (-16);
    EXPECT_EQ (v.paperPage, 1);
    EXPECT_FALSE (v.paperTyping);
    rig.click (-16);
    EXPECT_EQ (v.paperPage, 2);
    rig.click (-15);
    EXPECT_EQ (v.paperPage, 1);
}

TEST (PaperAnswers, DeleteAsksThenOnlyTheAnswerButtonsCountAndEscapeCancels)
{
    PaperRig rig;
    auto& v = *rig.view;
    rig.write ("Clean.xml");
    rig.write ("Lead.xml");
    v.refreshPresetFiles();

    rig.click (TovView::paperDeleteId (1));
    EXPECT_EQ (v.paperConfirmKind, 3);
    EXPECT_EQ (v.paperConfirmName, "Lead");
    EXPECT_EQ (v.paperCurrent, rig.folder.getChildFile ("Lead.xml"));

    // Given as plain points, since the row and Save are no longer among the hits while the
    // question is open and rig.click could not find them.
    v.paperClick ({ 200.0f, 400.0f }, false); // on row 0, beside the answers
    v.paperClick ({ 500.0f, 250.0f }, false); // on Save
    EXPECT_EQ (v.paperConfirmKind, 3);
    EXPECT_TRUE (rig.loaded.isEmpty());

    EXPECT_TRUE (v.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (v.paperConfirmKind, 0);
    EXPECT_TRUE (rig.deleted.isEmpty());
    EXPECT_TRUE (rig.folder.getChildFile ("Lead.xml").existsAsFile());

    rig.click (TovView::paperDeleteId (1));
    rig.click (-18);
    EXPECT_EQ (v.paperConfirmKind, 0);
    EXPECT_TRUE (rig.deleted.isEmpty());
}

TEST (PaperAnswers, ConfirmedDeleteOfTheCircledPresetClearsTheCircle)
{
    PaperRig rig;
    auto& v = *rig.view;
    rig.write ("Clean.xml");
    rig.write ("Lead.xml");
    v.refreshPresetFiles();
    // Loading a row puts the circle on it. The same row is deleted next, so an emptied paperLoaded
    // can only come from the delete.
    rig.click (1);
    ASSERT_EQ (v.paperLoaded, rig.folder.getChildFile ("Lead.xml"));

    rig.click (TovView::paperDeleteId (1));
    rig.click (-17);
    EXPECT_EQ (rig.deleted, juce::StringArray ("Lead.xml"));
    EXPECT_EQ (v.paperLoaded, juce::File());
    EXPECT_EQ (v.paperMessage, "Deleted \"Lead\".");
    EXPECT_EQ (rig.listed(), juce::StringArray ("Clean"));
    EXPECT_EQ (v.paperConfirmKind, 0);
}

TEST (PaperAnswers, SaveOverReportsTheHooksResultAndWritesTheListedFileItself)
{
    PaperRig rig;
    auto& v = *rig.view;
    // The extension is in capitals on purpose. A save that rebuilt the path from the name "Foo"
    // would make Foo.xml beside this file, so the hook must receive the listed file itself.
    const auto upper = rig.write ("Foo.XML");
    rig.write ("Bar.xml");
    v.refreshPresetFiles();
    // The circle starts on Bar, the other row, so the checks can tell a save that moves it to Foo
    // from one that leaves it.
    rig.click (0);
    ASSERT_EQ (v.paperLoaded, rig.folder.getChildFile ("Bar.xml"));

    // Failing: the circle stays.
    v.onSavePresetTo = [] (juce::File)
    { return false; };
    rig.click (TovView::paperSaveOverId (1));
    EXPECT_EQ (v.paperConfirmKind, 2);
    rig.click (-17);
    EXPECT_EQ (v.paperMessage, "Could not save. Check the disk has free space.");
    EXPECT_EQ (v.paperLoaded, rig.folder.getChildFile ("Bar.xml"));

    juce::Array<juce::File> written;
    v.onSavePresetTo = [&] (juce::File f)
    {
        written.add (f);
        // Still a valid preset, so the file stays on the list after the save.
        return f.replaceWithText ("<Tovmark inputTrimDb=\"3\"/>");
    };
    rig.click (TovView::paperSaveOverId (1));
    rig.click (-17);
    EXPECT_EQ (v.paperMessage, "Updated \"Foo\".");
    EXPECT_EQ (written, juce::Array<juce::File> ({ upper }));
    EXPECT_EQ (v.paperLoaded, upper);
    EXPECT_FALSE (rig.folder.getChildFile ("Foo.xml").existsAsFile()) << "no second Foo beside Foo.XML";
    EXPECT_EQ (rig.listed(), juce::StringArray ({ "Bar", "Foo" }));
}

TEST (PaperAnswers, AQuestionIsNeverAnsweredOnAnotherFile)
{
    PaperRig rig;
    auto& v = *rig.view;
    // The view's timer runs the paper's scan as well. It is stopped so that only the calls below
    // decide when the paper is seen open or closed.
    v.stopTimer();
    rig.write ("Clean.xml");
    rig.write ("Lead.xml");
    v.refreshPresetFiles();

    // The question's file is renamed away while the paper is closed; reopening finds another
    // first file, and the question does not follow it.
    rig.click (TovView::paperDeleteId (1));
    v.paperScanTick(); // open: remembered as open
    v.unit = {};
    // This tick records the paper as closed. Without it the later one would not count as an
    // opening and would wait out the second between scans.
    v.paperScanTick();
    rig.folder.getChildFile ("Lead.xml").moveFileTo (rig.folder.getChildFile ("Lead old.xml"));
    v.unit = "paper";
    v.paperScanTick();
    EXPECT_EQ (v.paperConfirmKind, 0);
    EXPECT_TRUE (rig.deleted.isEmpty());

    // Answering on a file whose name is no longer the question's refuses.
    rig.click (TovView::paperDeleteId (1));
    ASSERT_EQ (v.paperConfirmName, "Lead old");
    // Called directly because no click leads here: the question names "Lead old" and the file
    // handed over is Clean.xml. The names differ, so nothing may be deleted.
    v.paperAnswer (rig.folder.getChildFile ("Clean.xml"));
    EXPECT_EQ (v.paperMessage, "That sound is no longer available.");
    EXPECT_TRUE (rig.deleted.isEmpty());
    EXPECT_TRUE (rig.folder.getChildFile ("Clean.xml").existsAsFile());

    // A question whose file has gone.
    rig.click (TovView::paperDeleteId (1));
    // The file goes after the question was asked, with no scan between. The answer has to notice
    // this itself, and it also refreshes the list, which then holds only Clean.
    rig.folder.getChildFile ("Lead old.xml").deleteFile();
    rig.click (-17);
    EXPECT_EQ (v.paperMessage, "That sound is no longer available.");
    EXPECT_TRUE (rig.deleted.isEmpty());
    EXPECT_EQ (rig.listed(), juce::StringArray ("Clean"));
}

//==============================================================================
TEST (PaperTick, RescansOnOpeningThenOnlyWhenIdleOncePerSecond)
{
    PaperRig rig;
    auto& v = *rig.view;
    v.unit = {};
    v.paperScanTick();
    rig.write ("One.xml");
    v.paperScanTick();
    EXPECT_TRUE (v.presetFiles.isEmpty()) << "closed: no scan";

    v.unit = "paper";
    v.paperScanTick();
    EXPECT_EQ (rig.listed(), juce::StringArray ("One"));
    EXPECT_TRUE (v.paperWasOpen);

    rig.write ("Two.xml");
    v.paperScanTick();
    EXPECT_EQ (v.presetFiles.size(), 1) << "within a second of the last scan";

    // Moves the last scan a full second back, so a scan is due from here on. Typing and the
    // question are then the only things holding it off, and it runs as soon as both are over.
    v.presetScanMs = juce::Time::getMillisecondCounter() - 1000;
    v.paperTyping = true;
    v.paperScanTick();
    EXPECT_EQ (v.presetFiles.size(), 1) << "typing pauses the scan";
    v.paperTyping = false;
    v.paperConfirmKind = 2;
    v.paperScanTick();
    EXPECT_EQ (v.presetFiles.size(), 1) << "a question pauses the scan";
    v.paperConfirmKind = 0;
    v.paperScanTick();
    EXPECT_EQ (v.presetFiles.size(), 2);
}

TEST (PaperTick, CaretBlinksEvery15TicksWhileTyping)
{
    PaperRig rig;
    auto& v = *rig.view;
    v.paperTyping = true;
    std::vector<int> flips;
    bool on = v.paperCaretOn;
    // One tick past the third flip, so a flip that came late or twice would also show in the list.
    for (int tick = 1; tick <= 46; ++tick)
    {
        v.paperTick();
        if (v.paperCaretOn != on)
            flips.push_back (tick);
        on = v.paperCaretOn;
    }
    EXPECT_EQ (flips, (std::vector<int>{ 15, 30, 45 }));

    // With typing over, the blink counter must stand still.
    v.paperTyping = false;
    const auto blink = v.paperBlink;
    v.paperTick();
    EXPECT_EQ (v.paperBlink, blink);
}

TEST (PaperTick, MessageGoesOnceItsTimeHasPassed)
{
    struct ExpiryCase
    {
        const char* name;
        juce::uint32 offsetMs; // added to the counter, modulo 2^32
        bool kept;
    };
    // The end time is judged by its signed distance from now, as the millisecond counter wraps at
    // 2^32. Adding (uint32) -10 gives a time 10 ms ago, and 0xc0000000 reads as -1073741824, also
    // past, while 60000 is a minute ahead.
    const ExpiryCase cases[] = {
        { "fresh", 1800, true },
        { "passed", (juce::uint32) -10, false },
        // Across the counter's wrap an end just ahead is still ahead, one just behind is past.
        { "far behind", 0xc0000000u, false },
        { "just ahead", 60000, true },
    };
    PaperRig rig;
    auto& v = *rig.view;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        v.paperMessage = "Saved \"x\".";
        v.paperMessageUntil = juce::Time::getMillisecondCounter() + c.offsetMs;
        v.paperTick();
        EXPECT_EQ (v.paperMessage.isNotEmpty(), c.kept);
    }

    v.setPaperMessage ("Write a name first.");
    // The signed cast keeps the difference right across the counter's wrap. A message stays for
    // 1800 ms; the 50 allow for time passing between the two readings.
    EXPECT_NEAR ((double) (juce::int32) (v.paperMessageUntil - juce::Time::getMillisecondCounter()), 1800.0, 50.0);
}

TEST (PaperTick, TheViewsTickRunsThePapersDuties)
{
    // Declared before the rig so that it outlives the view, which is its child.
    juce::Component window;
    PaperRig rig;
    auto& v = *rig.view;
    window.setBounds (40, 40, 700, 900);
    // On the desktop and visible, so that the view inside counts as showing when its tick runs.
    window.addToDesktop (0);
    window.setVisible (true);
    window.addAndMakeVisible (v);
    // Only the call below may tick, otherwise the blink count could be more than 1.
    v.stopTimer();

    rig.write ("Ticked.xml");
    v.paperTyping = true;
    v.paperMessage = "old";
    v.paperMessageUntil = juce::Time::getMillisecondCounter() - 5;
    v.timerCallback();
    EXPECT_EQ (rig.listed(), juce::StringArray ("Ticked"));
    EXPECT_EQ (v.paperBlink, 1);
    EXPECT_TRUE (v.paperMessage.isEmpty());
    window.removeFromDesktop();
}

//==============================================================================
juce::MouseEvent paperMouse (TovView& v, Pt p, juce::ModifierKeys mods = {})
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // One click and no drag, with the view as both the target and the origin of the event, so p is
    // in the view's own coordinates.
    return juce::MouseEvent (source, p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &v, &v, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}

TEST (PaperMouse, HoverDragAndDoubleClickThroughTheView)
{
    PaperRig rig;
    auto& v = *rig.view;
    rig.write ("Clean.xml");
    v.refreshPresetFiles();

    v.mouseMove (paperMouse (v, { 560, 400 }));
    EXPECT_EQ (v.paperHover, TovView::paperDeleteId (0));
    EXPECT_TRUE (v.paperHovering);
    v.mouseMove (paperMouse (v, { 20, 20 }));
    EXPECT_EQ (v.paperHover, -1);
    EXPECT_FALSE (v.paperHovering);

    v.paperInput.text = "deep blue sea";
    const auto xOf = [&] (int n)
    { return 108.0f + v.paperTextX (n); };
    // The press puts caret and anchor together at 2; the drag that follows moves only the caret.
    v.mouseDown (paperMouse (v, { xOf (2), 250 }));
    EXPECT_EQ (v.unit, "paper");
    ASSERT_TRUE (v.paperSelecting);
    v.mouseDrag (paperMouse (v, { xOf (7) + 1.0f, 250 }));
    EXPECT_EQ (v.paperInput.anchor, 2);
    EXPECT_EQ (v.paperInput.caret, 7);
    v.mouseUp (paperMouse (v, { xOf (7), 250 }));
    EXPECT_FALSE (v.paperSelecting);

    struct WordCase
    {
        float x;
        int anchor, caret;
    };
    // A double click puts the anchor at the start of the word and the caret at its end. Past the
    // end of the text it takes the last word, 10 to 13.
    const WordCase words[] = {
        { xOf (6), 5, 9 },            // inside "blue"
        { xOf (13) + 30.0f, 10, 13 }, // just after the last word
        { xOf (0) + 1.0f, 0, 4 },
    };
    for (const auto& w : words)
    {
        SCOPED_TRACE (w.x);
        v.mouseDoubleClick (paperMouse (v, { w.x, 250 }));
        EXPECT_EQ (v.paperInput.anchor, w.anchor);
        EXPECT_EQ (v.paperInput.caret, w.caret);
    }
    // Outside the field a double click selects nothing.
    v.mouseDoubleClick (paperMouse (v, { xOf (6), 300 }));
    // The last case left the anchor at 0. The same x inside the field would have selected "blue"
    // and set it to 5.
    EXPECT_EQ (v.paperInput.anchor, 0);
}

TEST (PaperKeys, ReturnSavesEscapeEndsTypingAndKeysReachTheInput)
{
    PaperRig rig;
    auto& v = *rig.view;
    v.paperTyping = true;
    for (const auto c : juce::String ("Warm"))
        EXPECT_TRUE (v.keyPressed (juce::KeyPress (c, 0, c)));
    EXPECT_EQ (v.paperInput.text, "Warm");
    // The input does not use the up key, so the view reports it as not handled even while typing.
    EXPECT_FALSE (v.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_TRUE (v.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (v.paperMessage, "Saved \"Warm\".");
    EXPECT_EQ (rig.listed(), juce::StringArray ("Warm"));

    // The save ended typing, so it is switched on again. Escape then drops the draft without
    // saving it.
    v.paperTyping = true;
    v.paperInput.text = "draft";
    v.paperInput.caret = 5;
    EXPECT_TRUE (v.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (v.paperTyping);
    EXPECT_TRUE (v.paperInput.text.isEmpty());
    EXPECT_EQ (v.paperInput.caret, 0);
}

TEST (PaperFonts, FirstInstalledFamilyInListOrder)
{
    // Comic Neue stands before Z003 here, yet the second case expects Z003: the order of the
    // candidates decides, not that of the installed fonts.
    const juce::StringArray installed{ "DejaVu Sans", "Comic Neue", "Z003" };
    struct FontCase
    {
        juce::StringArray candidates;
        const char* expected;
    };
    const FontCase cases[] = {
        { { "Ink Free", "Segoe Print" }, "" },
        { { "Ink Free", "Z003", "Comic Neue" }, "Z003" },
        { { "comic neue", "Comic Neue" }, "Comic Neue" }, // names match exactly
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.candidates.joinIntoString (","));
        EXPECT_EQ (TovView::firstInstalled (c.candidates, installed), juce::String (c.expected));
    }
    // On this system a packaged stand-in is chosen, never a family that is not installed.
    const auto all = juce::Font::findAllTypefaceNames();
    // The default sans serif is accepted by name because JUCE uses a placeholder for it that is
    // not among the installed families.
    for (const auto& font : { TovView::penFont (27.0f), TovView::handTypeface (74.0f) })
        EXPECT_TRUE (all.contains (font.getTypefaceName()) || font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName());
}
} // namespace
} // namespace TOV_UNITY_ID
