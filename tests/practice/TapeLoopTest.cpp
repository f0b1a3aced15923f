/*
 * Pins down how ZB::Tape keeps its list of recent loops: a JSON array on disk that its functions
 * change and that a Tape object reads back through recent(). The tests of the RecentList fixture
 * point the path recentFileForTests at a private folder, change the list through insertRecent,
 * moveToTop, forget or forgetListed, and compare what a new Tape then reads. Files written by hand
 * stand in for edited, damaged or foreign lists, and show which damage costs one entry and which
 * costs the whole list. Later tests fork processes and hold the lock file to check changes made at
 * the same time. The last two need no fixture and cover the default path and the known audio
 * extensions.
 */
#include "practice/Tape.h"

#include "audio/TestHome.h"
#include "common/AppPaths.h"
#include "TapeTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TOV_UNITY_ID
{

using namespace TapeTest;
using Loop = ZB::Tape::Loop;

namespace
{
// Only file, name and at are set here; the other fields keep the defaults of Loop. The name comes
// from the path, so "/music/One.wav" is called "One".
Loop song (const juce::String& file, juce::int64 at = 0)
{
    Loop e;
    e.file = file;
    e.name = juce::File (file).getFileNameWithoutExtension();
    e.at = at;
    return e;
}

// Built on song() so both kinds differ only in the take flag and the name given, which replaces
// the one taken from the path.
Loop take (const juce::String& file, const juce::String& name)
{
    auto e = song (file);
    e.take = true;
    e.name = name;
    return e;
}

// Keeps the order of the list, so one comparison with the result checks both which entries are
// there and where they stand.
std::vector<juce::String> filesOf (const std::vector<Loop>& list)
{
    std::vector<juce::String> out;
    for (const auto& e : list)
        out.push_back (e.file);
    return out;
}

/** The list file in a private folder for one test. */
class RecentList : public ::testing::Test
{
protected:
    // The path is shared by the whole process, while temp belongs to this fixture object.
    // GoogleTest makes a new object for each test, so no list carries over from one test to the
    // next.
    void SetUp() override { ZB::Tape::recentFileForTests = temp.file ("lists").getChildFile ("tape.json"); }
    // Without this reset the path would still point into this test's folder when a later test asks
    // for the default place.
    void TearDown() override { ZB::Tape::recentFileForTests = juce::File(); }

    // Each call asks a new Tape, so nothing an older object remembers can pass for what is on
    // disk.
    std::vector<Loop> read() const { return ZB::Tape().recent(); }
    juce::File file() const { return ZB::Tape::recentFile(); }

    TempDir temp;
};
} // namespace

TEST_F (RecentList, WrittenListReadsBackExactlyInItsKeyOrder)
{
    // This time stamp does not fit in 32 bits, so it would come back changed if it were narrowed
    // anywhere on the way.
    Loop a = song ("/music/One.wav", 1700000000123);
    // More digits than a float can hold. The checks below use exact equality, so the written text
    // must carry enough digits to restore the same double.
    a.a = 12.345678901234;
    a.b = 61.5;
    a.speed = 0.85f;
    a.ramp = 0.033f;
    a.cap = 0.95f;
    a.loop = true;
    Loop b = take ("/rec/take 2.wav", "Take 2");
    b.speed = 0.0f;
    // A negative time must come back as it is, neither clamped to zero nor dropped.
    b.at = -5;
    ZB::Tape::writeRecent ({ a, b });

    const auto list = read();
    ASSERT_EQ (list.size(), 2u);
    const auto& r = list[0];
    EXPECT_EQ (r.file, a.file);
    EXPECT_EQ (r.name, "One");
    EXPECT_EQ (r.a, a.a);
    EXPECT_EQ (r.b, a.b);
    EXPECT_EQ (r.speed, 0.85f);
    EXPECT_EQ (r.ramp, 0.033f);
    EXPECT_EQ (r.cap, 0.95f);
    EXPECT_TRUE (r.loop);
    EXPECT_FALSE (r.take);
    EXPECT_EQ (r.at, 1700000000123);
    EXPECT_TRUE (list[1].take);
    EXPECT_EQ (list[1].name, "Take 2");
    EXPECT_EQ (list[1].at, -5);

    // One array of objects, keys in a fixed order, "take" only on takes, CRLF, no BOM.
    juce::MemoryBlock bytes;
    file().loadFileAsData (bytes);
    const auto text = file().loadFileAsString();
    // Guards the look at the first byte below, which needs a buffer that is not empty.
    ASSERT_GT (bytes.getSize(), 3u);
    // Looked up in the raw bytes because loadFileAsString leaves out a byte order mark, so the
    // text alone could not show one.
    EXPECT_EQ (static_cast<const char*> (bytes.getData())[0], '[');
    EXPECT_TRUE (text.contains ("\r\n"));
    // Once each CRLF pair is taken out, a line feed that remains must have stood alone.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    const auto firstObject = text.upToFirstOccurrenceOf ("}", false, false);
    // Starts below every valid index. A missing key gives -1, which is never greater than last, so
    // absence fails the same check as wrong order.
    int last = -1;
    // The quotes are part of the search text; a bare a would already be found inside "name".
    for (const auto* key : { "\"file\"", "\"name\"", "\"a\"", "\"b\"", "\"speed\"", "\"ramp\"", "\"cap\"", "\"loop\"", "\"at\"" })
    {
        const auto at = firstObject.indexOf (key);
        EXPECT_GT (at, last) << key;
        last = at;
    }
    EXPECT_FALSE (firstObject.contains ("\"take\""));
    const auto secondObject = text.fromFirstOccurrenceOf ("}", false, false);
    EXPECT_GT (secondObject.indexOf ("\"take\""), secondObject.indexOf ("\"at\""));
}

TEST_F (RecentList, InsertingKeepsTwentyEntriesAndTenTakesNewestFirst)
{
    // A 21st song drops the oldest.
    for (int i = 0; i < 21; ++i)
        ZB::Tape::insertRecent (song ("/music/s" + juce::String (i) + ".wav"));
    auto list = read();
    // s0 to s20 each went in at the front, so s0 falls off the end and s1 becomes the last entry.
    ASSERT_EQ (list.size(), 20u);
    EXPECT_EQ (list.front().file, "/music/s20.wav");
    EXPECT_EQ (list.back().file, "/music/s1.wav");

    // Eleven takes among fewer than twenty entries: the oldest take goes.
    ZB::Tape::writeRecent ({});
    ZB::Tape::insertRecent (song ("/music/keep.wav"));
    for (int i = 0; i < 11; ++i)
        ZB::Tape::insertRecent (take ("/rec/t" + juce::String (i) + ".wav", "Take " + juce::String (i)));
    list = read();
    // One song and ten takes remain. The limit on takes applies by itself: twelve entries would
    // have fitted under twenty, yet t0 goes and the older song stays.
    ASSERT_EQ (list.size(), 11u);
    EXPECT_EQ (list.front().file, "/rec/t10.wav");
    EXPECT_EQ (list[9].file, "/rec/t1.wav");
    EXPECT_EQ (list.back().file, "/music/keep.wav");
}

TEST_F (RecentList, HandEditedListWithTwelveTakesIsTrimmedOnTheNextInsert)
{
    std::vector<Loop> edited;
    for (int i = 0; i < 12; ++i)
        edited.push_back (take ("/rec/t" + juce::String (i) + ".wav", "T" + juce::String (i)));
    // The second position counts the song just added: after a.wav at index 4, index 9 is t8. The
    // order becomes t0 to t3, a, t4 to t7, b, t8 to t11, c.
    edited.insert (edited.begin() + 4, song ("/music/a.wav"));
    edited.insert (edited.begin() + 9, song ("/music/b.wav"));
    edited.push_back (song ("/music/c.wav"));
    ZB::Tape::writeRecent (edited);

    // With the new song there are sixteen entries, fewer than twenty, so only the limit on takes
    // can remove something. t10 and t11 go, while c.wav behind them stays.
    ZB::Tape::insertRecent (song ("/music/new.wav"));
    const std::vector<juce::String> expect{
        "/music/new.wav", "/rec/t0.wav", "/rec/t1.wav", "/rec/t2.wav", "/rec/t3.wav", "/music/a.wav", "/rec/t4.wav", "/rec/t5.wav", "/rec/t6.wav", "/rec/t7.wav", "/music/b.wav", "/rec/t8.wav", "/rec/t9.wav", "/music/c.wav"
    };
    EXPECT_EQ (filesOf (read()), expect);
}

TEST_F (RecentList, StoringAgainMovesToTheTopAndATakeStaysATake)
{
    ZB::Tape::insertRecent (song ("/music/a.wav"));
    ZB::Tape::insertRecent (take ("/rec/t1.wav", "Take 1"));
    ZB::Tape::insertRecent (song ("/music/b.wav"));

    // The same path with another time and speed: the entry is replaced by the newer values and
    // moved up, not added a second time.
    auto again = song ("/music/a.wav", 99);
    again.speed = 0.6f;
    ZB::Tape::insertRecent (again);
    auto list = read();
    EXPECT_EQ (filesOf (list), (std::vector<juce::String>{ "/music/a.wav", "/music/b.wav", "/rec/t1.wav" }));
    EXPECT_EQ (list[0].speed, 0.6f);
    EXPECT_EQ (list[0].at, 99);

    // The player stores a take's file as a song; it keeps its take name and stays a take.
    ZB::Tape::insertRecent (song ("/rec/t1.wav"));
    list = read();
    EXPECT_EQ (list[0].file, "/rec/t1.wav");
    EXPECT_TRUE (list[0].take);
    EXPECT_EQ (list[0].name, "Take 1");
    EXPECT_EQ (list.size(), 3u);
}

// Inserting compares paths by their exact text, so two spellings make two entries. moveToTop and
// forget ignore letter case.
TEST_F (RecentList, LetterCaseSeparatesInsertsButNotForgetOrMove)
{
    ZB::Tape::insertRecent (song ("/music/Song.wav", 1));
    ZB::Tape::insertRecent (song ("/music/song.wav", 2));
    ZB::Tape::insertRecent (song ("/music/other.wav", 3));
    ASSERT_EQ (read().size(), 3u);

    EXPECT_TRUE (ZB::Tape::moveToTop (juce::File ("/music/SONG.wav")));
    auto list = read();
    // The list was other, song, Song before the move, so song.wav is met first.
    EXPECT_EQ (list[0].file, "/music/song.wav"); // the first match in the list, with its own text
    // The entry had time 2 and is now later than 3, so moving it also gives it a new time.
    EXPECT_GT (list[0].at, 3);
    EXPECT_EQ (list.size(), 3u);

    // Both spellings match and both go, unlike the move above, which picks one entry.
    ZB::Tape::forget (juce::File ("/music/SONG.WAV"));
    EXPECT_EQ (filesOf (read()), (std::vector<juce::String>{ "/music/other.wav" }));
}

TEST_F (RecentList, ARelativePathFromAHandEditedListIsForgottenByItsExactText)
{
    // juce::File stands for an absolute path, so a relative entry can only be named by its text.
    // The other two differ from it by letter case or by the leading slash, and must stay.
    ASSERT_TRUE (ZB::Tape::writeRecent ({ song ("music/rel.wav"), song ("Music/Rel.wav"), song ("/music/rel.wav") }));
    ZB::Tape::forgetListed ("music/rel.wav");
    EXPECT_EQ (filesOf (read()), (std::vector<juce::String>{ "Music/Rel.wav", "/music/rel.wav" }));
}

TEST_F (RecentList, MovingAnUnknownFileChangesNothing)
{
    ZB::Tape::insertRecent (song ("/music/a.wav"));
    // The raw text is kept because a rewrite in another layout could still read back as the same
    // list.
    const auto before = file().loadFileAsString();
    const auto modified = file().getLastModificationTime();
    juce::Thread::sleep (20);
    EXPECT_FALSE (ZB::Tape::moveToTop (juce::File ("/music/b.wav")));
    EXPECT_EQ (file().loadFileAsString(), before);
    EXPECT_EQ (file().getLastModificationTime(), modified);
}

TEST_F (RecentList, MissingKeysReadAsZeroAndEntriesWithoutAFileAreDropped)
{
    file().getParentDirectory().createDirectory();
    // Four of the six elements have no usable path: an object without the key, a number, an array
    // and an empty string. The last element has a path but values of unexpected kinds: speed as
    // text, a time far beyond 64 bits and a number for loop.
    file().replaceWithText (R"([{"file":"/m/a.wav"}, {"name":"no file"}, 7, [1,2], {"file":"","name":"x"},
                               {"file":"/m/b.wav","speed":"0.7","at":1e300,"loop":1}])");
    const auto list = read();
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0].file, "/m/a.wav");
    EXPECT_EQ (list[0].speed, 0.0f);
    EXPECT_EQ (list[0].cap, 0.0f);
    EXPECT_EQ (list[0].ramp, 0.0f);
    EXPECT_FALSE (list[0].loop);
    EXPECT_FALSE (list[0].take);
    EXPECT_EQ (list[0].at, 0);
    EXPECT_EQ (list[1].file, "/m/b.wav");
    EXPECT_EQ (list[1].speed, 0.7f);
    EXPECT_TRUE (list[1].loop);
    // Only the sign is checked, since 1e300 has no exact 64-bit integer value.
    EXPECT_GT (list[1].at, 0);

    // The next write keeps only the readable entries.
    ZB::Tape::forget (juce::File ("/m/none.wav"));
    EXPECT_EQ (filesOf (read()), (std::vector<juce::String>{ "/m/a.wav", "/m/b.wav" }));
}

TEST_F (RecentList, BrokenOrForeignFilesReadAsEmptyAndAreReplaced)
{
    const auto folder = file().getParentDirectory();
    // Each maker puts one obstacle where the list belongs. The long array is valid JSON of about 6
    // MB, so it is not refused for its syntax. The named pipe needs care too: a plain blocking
    // open for reading would wait until some writer appears.
    const std::function<void()> makers[] = {
        [&]
        { file().deleteRecursively(); },
        [&]
        { file().replaceWithText (""); },
        [&]
        { file().replaceWithText ("[{\"file\": \"/m/a.wav\""); },
        [&]
        { file().replaceWithText ("{\"file\": \"/m/a.wav\"}"); },
        [&]
        { file().replaceWithText ("\"just text\""); },
        [&]
        { const char junk[] = { '\x00', '\xff', '[', '\x01' }; file().replaceWithData (junk, sizeof (junk)); },
        [&]
        { file().replaceWithText ("[" + juce::String::repeatedString ("{\"file\":\"/m/x.wav\"},", 300000) + "{}]"); },
        [&]
        { file().createDirectory(); },
        [&]
        { ASSERT_EQ (::mkfifo (file().getFullPathName().toRawUTF8(), 0600), 0); },
    };

    int row = 0;
    for (const auto& make : makers)
    {
        SCOPED_TRACE (row++);
        // Clears what the previous row left behind, including a directory or a pipe at the list's
        // own path, so each maker starts in an empty folder.
        folder.deleteRecursively();
        folder.createDirectory();
        make();
        EXPECT_TRUE (read().empty());

        // A directory at that path is only tested for reading. In the other rows, the pipe among
        // them, the insert must end with an ordinary readable list.
        if (!file().isDirectory())
        {
            ZB::Tape::insertRecent (song ("/m/new.wav"));
            EXPECT_EQ (filesOf (read()), (std::vector<juce::String>{ "/m/new.wav" }));
        }
    }
}

TEST_F (RecentList, DeepOrUnsafeListsReadAsEmptyThroughEveryEntry)
{
    // The entry itself is good; only the extra member varies. As it is the sole entry, losing it
    // leaves an empty list.
    const auto listWith = [] (const juce::String& extra)
    { return "[{\"file\": \"/m/a.wav\", \"extra\": " + extra + "}]"; };
    // The list and its object already use two levels, so 62 brackets reach level 64, the deepest
    // accepted, and 63 reach level 65.
    const auto arrays = [] (int depth)
    { return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth); };

    struct Case
    {
        const char* name;
        juce::String text;
        bool readable;
    };
    // The long runs of brackets and objects never close. A reader that went one call deeper for
    // each of them could use up the stack before it noticed.
    const Case cases[] = {
        { "nested to the limit", listWith (arrays (62)), true },
        { "nested one beyond the limit", listWith (arrays (63)), false },
        { "100,000 brackets", juce::String::repeatedString ("[", 100000), false },
        { "300,000 objects", juce::String::repeatedString ("{\"a\":", 300000), false },
        { "exponent of three digits", listWith ("1e-300"), true },
        { "long exponent", listWith ("1e99999999999"), false },
        { "integer beyond 64 bits", listWith ("99999999999999999999"), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        file().getParentDirectory().createDirectory();
        ASSERT_TRUE (file().replaceWithText (c.text));

        EXPECT_EQ (read().size(), c.readable ? 1u : 0u);
        // The result tells whether an entry matched, so it is true exactly for the lists that
        // could be read.
        EXPECT_EQ (ZB::Tape::moveToTop (juce::File ("/m/a.wav")), c.readable);
        if (!c.readable)
        {
            // Nothing readable to move: the file is left alone, as for any broken list.
            EXPECT_EQ (file().loadFileAsString(), c.text);
        }

        // No entry has this path. The call must neither fail on a broken list nor remove a.wav
        // from a readable one.
        ZB::Tape::forget (juce::File ("/m/gone.wav"));
        ZB::Tape::insertRecent (song ("/m/new.wav"));
        EXPECT_EQ (filesOf (read()), c.readable ? (std::vector<juce::String>{ "/m/new.wav", "/m/a.wav" }) : (std::vector<juce::String>{ "/m/new.wav" }));
    }
}

TEST_F (RecentList, OneBadValueCostsOnlyItsOwnEntry)
{
    std::vector<Loop> twelve;
    for (int i = 0; i < 12; ++i)
    {
        // Each entry gets its own path, time and positions, so a value that slipped to a neighbour
        // would show. The time ending in 005 belongs to entry 5 alone, which makes it a unique
        // text to replace below.
        auto entry = song ("/music/song " + juce::String (i) + ".wav", 1700000000000 + i);
        entry.a = i + 0.25;
        entry.b = i + 10.5;
        entry.loop = true;
        twelve.push_back (entry);
    }

    struct Case
    {
        const char* name;
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        { "an integer beyond 64 bits", "\"at\": 1700000000005", "\"at\": 99999999999999999999" },
        { "a member nested 65 deep", "\"at\": 1700000000005", "\"at\": 1700000000005, \"x\": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ZB::Tape::writeRecent (twelve);
        const auto text = file().loadFileAsString();
        // The replacement depends on the writer's spacing after the colon. If that changed,
        // nothing would be replaced and the list would stay whole, so the test stops here.
        ASSERT_TRUE (text.contains (c.from));
        file().replaceWithText (text.replace (c.from, c.to));

        auto expected = twelve;
        // Index 5 is the entry whose time ends in 005; the eleven others must keep their values
        // and order.
        expected.erase (expected.begin() + 5);
        const auto list = read();
        ASSERT_EQ (list.size(), 11u);
        for (size_t i = 0; i < list.size(); ++i)
        {
            EXPECT_EQ (list[i].file, expected[i].file);
            EXPECT_EQ (list[i].a, expected[i].a);
            EXPECT_EQ (list[i].b, expected[i].b);
            EXPECT_EQ (list[i].at, expected[i].at);
            EXPECT_TRUE (list[i].loop);
        }

        // The next song joins the eleven; nothing else is lost.
        ZB::Tape::insertRecent (song ("/music/new.wav"));
        EXPECT_EQ (read().size(), 12u);
        // The list as a whole could be read, so no copy is set aside for the sake of one lost
        // entry.
        EXPECT_FALSE (file().getSiblingFile ("tape-unreadable.json").exists());
    }
}

TEST_F (RecentList, AListThatCannotBeReadIsKeptAsideAndTheDeckSaysSo)
{
    const juce::String broken[] = { "[{\"file\": \"/m/a.wav\"", "{\"file\": \"/m/a.wav\"}", "[" + juce::String::repeatedString ("[", 100000) };
    // Collects the copies over all rounds. The folder is not cleared between them, so each round
    // must find one copy more than the last.
    std::vector<juce::File> kept;
    for (const auto& text : broken)
    {
        SCOPED_TRACE (kept.size());
        file().getParentDirectory().createDirectory();
        ASSERT_TRUE (file().replaceWithText (text));

        // The same object is used before and after the insert: reading a broken list leaves the
        // notice empty, and it is filled once an insert has replaced that list and recent() is
        // called again.
        ZB::Tape tape;
        EXPECT_TRUE (tape.recent().empty());
        EXPECT_TRUE (tape.notice.isEmpty());

        ZB::Tape::insertRecent (song ("/m/new.wav"));
        EXPECT_EQ (filesOf (tape.recent()), (std::vector<juce::String>{ "/m/new.wav" }));
        EXPECT_EQ (tape.notice, "Could not read tape.json.");

        // Each list kept aside stays as it was, beside the ones kept before.
        const auto aside = file().getParentDirectory().findChildFiles (juce::File::findFiles, false, "tape-unreadable*.json");
        ASSERT_EQ (aside.size(), static_cast<int> (kept.size()) + 1);
        // The new copy is the one not yet in kept, so the test depends neither on the names chosen
        // nor on the order of the search. It ends up last, where the next check looks.
        for (const auto& f : aside)
            if (std::find (kept.begin(), kept.end(), f) == kept.end())
                kept.push_back (f);
        EXPECT_EQ (kept.back().loadFileAsString(), text);
        file().deleteFile();
    }
}

TEST_F (RecentList, WritesReplaceTheFileRatherThanOverwriteIt)
{
    ZB::Tape::insertRecent (song ("/m/a.wav"));
    // A second name for the same bytes: an in-place overwrite would change it too.
    const auto twin = file().getSiblingFile ("twin.json");
    // A hard link is tied to the file's contents, not its name. When a new file takes over the
    // list's name, the twin still shows the old bytes.
    ASSERT_EQ (::link (file().getFullPathName().toRawUTF8(), twin.getFullPathName().toRawUTF8()), 0);
    const auto before = twin.loadFileAsString();

    ZB::Tape::insertRecent (song ("/m/b.wav"));
    EXPECT_EQ (twin.loadFileAsString(), before);
    EXPECT_EQ (read().size(), 2u);

    // Nothing but the list, its twin and the list's lock file is left in the folder.
    EXPECT_EQ (file().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 3);
    EXPECT_TRUE (AppPaths::FileLock::lockFileOf (file()).existsAsFile());
    // Looks for names with a leading dot, which the count above leaves out, so a hidden temporary
    // file would be noticed as well.
    EXPECT_EQ (file().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, ".*"), 0);
}

namespace
{
/** Runs each job in a process of its own, all let go at the same moment, and waits for them;
    false when one did not end normally. */
bool runTogether (const std::vector<std::function<void()>>& jobs)
{
    // Nothing is ever written to this pipe. The children wait in read, which returns with end of
    // file once the last copy of the write end is closed.
    int gate[2];
    if (::pipe (gate) != 0)
        return false;
    std::vector<pid_t> children;
    for (const auto& job : jobs)
    {
        const auto pid = ::fork();
        if (pid == 0)
        {
            ::close (gate[1]);
            // The child has just closed its own copy of the write end; had it kept it, it would
            // wait for itself forever.
            char byte;
            // Only an interrupted read is tried again. End of file returns 0 and ends the wait.
            while (::read (gate[0], &byte, 1) < 0 && errno == EINTR)
            {
            }
            // The child then leaves through _exit, which skips the exit handlers and buffered
            // output inherited from the test program. Its status shows only that the job ended, so
            // callers must check the list itself.
            job();
            ::_exit (0);
        }
        if (pid > 0)
            children.push_back (pid);
    }
    ::close (gate[0]);
    ::close (gate[1]); // every child's read returns now
    // A failed fork adds no child, so the counts differ and the result is false, while the
    // children that did start are still let go and waited for.
    auto allEnded = children.size() == jobs.size();
    for (const auto pid : children)
    {
        int status = 0;
        // waitpid stands first and allEnded last, so each child is collected even after an earlier
        // one has failed.
        allEnded = ::waitpid (pid, &status, 0) == pid && WIFEXITED (status) && WEXITSTATUS (status) == 0 && allEnded;
    }
    return allEnded;
}

juce::String path (const char* group, int i) { return "/music/" + juce::String (group) + juce::String (i) + ".wav"; }
} // namespace

TEST_F (RecentList, ProcessesChangingTheListAtOnceLoseNoChange)
{
    // Hosts that run each plug-in in a process of its own, or two hosts at once.
    std::vector<Loop> start;
    for (int i = 0; i < 10; ++i)
        start.push_back (song (path ("s", i)));
    ASSERT_TRUE (ZB::Tape::writeRecent (start));

    // Each job has five files of its own. s0 to s4 are moved, s5 to s9 forgotten, and five c and
    // five d files added, which leaves fifteen. That is below twenty, so a missing file means a
    // lost change and not the limit.
    constexpr int each = 5;
    const std::vector<std::function<void()>> jobs{
        [] { for (int i = 0; i < each; ++i) ZB::Tape::moveToTop (juce::File (path ("s", i))); },
        [] { for (int i = each; i < 2 * each; ++i) ZB::Tape::forget (juce::File (path ("s", i))); },
        [] { for (int i = 0; i < each; ++i) ZB::Tape::insertRecent (song (path ("c", i))); },
        [] { for (int i = 0; i < each; ++i) ZB::Tape::insertRecent (song (path ("d", i))); },
    };
    ASSERT_TRUE (runTogether (jobs));

    std::vector<juce::String> expected;
    for (const auto* group : { "s", "c", "d" })
        for (int i = 0; i < each; ++i)
            expected.push_back (path (group, i));
    auto files = filesOf (read());
    // The order depends on how the processes took turns, so only the set of files is compared.
    std::sort (files.begin(), files.end());
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (files, expected);
}

TEST_F (RecentList, AHolderThatNeverLetsGoDelaysAChangeButDoesNotStopIt)
{
    // O_CREAT makes the lock file but not its folder.
    file().getParentDirectory().createDirectory();
    const auto lockPath = AppPaths::FileLock::lockFileOf (file()).getFullPathName();
    const auto holder = ::open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE (holder, 0);
    // A flock lock belongs to the open file, not to the process, so this descriptor also blocks
    // another open of the same file made by the insert below. LOCK_NB makes the test fail at once
    // instead of hanging if the lock is taken.
    ASSERT_EQ (::flock (holder, LOCK_EX | LOCK_NB), 0);

    // The holder is still open here, so the change can only get through by giving up the wait and
    // writing without the lock.
    ZB::Tape::insertRecent (song ("/m/a.wav"));
    EXPECT_EQ (filesOf (read()), (std::vector<juce::String>{ "/m/a.wav" }));
    ::close (holder);
}

TEST (RecentListPlace, LivesInTheProductDataFolderAndIsCreatedOnWrite)
{
    // Must exist before the first question for the path, since the expected place lies under its
    // home folder.
    TestHome home;
    const auto expected = home.home().getChildFile (".config/Tovmark/tape.json");
    EXPECT_EQ (ZB::Tape::recentFile(), expected);
    // Before the first write a missing list counts as an empty one.
    EXPECT_TRUE (ZB::Tape().recent().empty());
    ZB::Tape::insertRecent (song ("/m/a.wav"));
    EXPECT_TRUE (expected.existsAsFile());
    EXPECT_EQ (ZB::Tape().recent().size(), 1u);
}

TEST (RecentListFiles, AudioFilesAreKnownByTheirExtension)
{
    struct Case
    {
        const char* name;
        bool audio;
    };
    const Case cases[] = {
        { "a.wav", true },
        { "a.WAV", true },
        { "a.Aiff", true },
        { "a.aif", true },
        { "a.mp3", true },
        { "a.flac", true },
        { "a.ogg", true },
        { "a.wma", true },
        { "a.m4a", true },
        { "a.aifc", false },
        { "a.mp4", false },
        { "noextension", false },
        { "a.wav.txt", false },
    };
    // No file is created, so the answer comes from the name alone. Letter case is ignored, the
    // whole extension must match, so aifc is not taken for aif, and only the last one counts, so
    // a.wav.txt is refused.
    for (const auto& c : cases)
        EXPECT_EQ (ZB::Tape::isAudioFile (juce::File ("/m").getChildFile (c.name)), c.audio) << c.name;
}
} // namespace TOV_UNITY_ID
