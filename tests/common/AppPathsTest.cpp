/*
 * Checks how paths and outside files are handled, using real files, links and pipes in throwaway
 * folders. One group covers reading: whole bytes, decoded text and a stream must agree on which
 * things are accepted under a size limit. The other covers names whose bytes are not UTF-8:
 * keptPath() and fileFromSystem() turn them into something the framework can hold, systemPath()
 * gives the original bytes back, and readableName() gives the text to show. Each test makes its
 * own folder and deletes it at the end, so the tests share no files.
 */
#include "common/AppPaths.h"
#include "common/DocumentGuard.h"
#include "support/HostileFiles.h"
#include "support/UniqueFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace TOV_UNITY_ID
{

namespace
{
/** Points HOME at a fresh folder for one scope, as the user's account would be. */
struct TemporaryHome
{
    TemporaryHome()
    {
        // The value is copied into a string before setenv() runs, since the pointer from getenv()
        // may not outlive a change to the variable.
        if (const char* h = std::getenv ("HOME"))
            previous = h;
        folder = tov::test::makeUniqueFolder ("tov-home");
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        // An unset HOME is restored by unsetting it. Setting it to an empty string would leave a
        // different environment for later tests.
        if (previous)
            ::setenv ("HOME", previous->c_str(), 1);
        else
            ::unsetenv ("HOME");
        folder.deleteRecursively();
    }

    juce::File folder;
    // Empty when HOME was not set at all, as opposed to set to an empty string.
    std::optional<std::string> previous;
};
} // namespace

TEST (AppPaths, DataDirIsTovmarkInTheUsersConfigFolderAndIsNotCreated)
{
    // HOME has to change before dataDir() is called. The check also fails if the path was
    // remembered from an earlier HOME.
    const TemporaryHome home;

    const auto dir = AppPaths::dataDir();
    EXPECT_EQ (dir, home.folder.getChildFile (".config/Tovmark"));
    EXPECT_EQ (AppPaths::dataDir(), dir);
    EXPECT_FALSE (dir.exists());
    // Asking for the path must leave no trace, so not even the .config folder above it may appear.
    EXPECT_FALSE (dir.getParentDirectory().exists());
}

// Every reader of outside files goes through these calls: each kind of thing a name can hold is
// read, refused at once (never waited on or read without end) or cut off at the limit.
TEST (AppPaths, ReadsOnlyRegularFilesWithinTheLimit)
{
    const auto folder = tov::test::makeUniqueFolder ("tov-read");
    const auto elsewhere = folder.getChildFile ("elsewhere.txt");
    // The null line ending and the two false flags write the text as it is, with no byte order
    // mark, so the file's size is the text's length. The limit cases depend on that.
    ASSERT_TRUE (elsewhere.replaceWithText ("hello", false, false, nullptr));

    struct Case
    {
        const char* name;
        // Puts the thing under test at a path where nothing exists yet.
        std::function<void (const juce::File&)> make;
        juce::int64 limit;
        // No value means the read must be refused, while an empty string means an empty file that
        // is read successfully.
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        { "a small file", [] (const juce::File& f)
          { ASSERT_TRUE (f.replaceWithText ("1:3", false, false, nullptr)); },
          16, "1:3" },
        { "a file exactly at the limit", [] (const juce::File& f)
          { ASSERT_TRUE (f.replaceWithText ("12345678", false, false, nullptr)); },
          8, "12345678" },
        { "a file a byte over the limit", [] (const juce::File& f)
          { ASSERT_TRUE (f.replaceWithText ("123456789", false, false, nullptr)); },
          8, std::nullopt },
        { "an empty file", [] (const juce::File& f)
          { ASSERT_TRUE (f.create()); },
          8, "" },
        { "a file larger than a read piece", [] (const juce::File& f)
          { ASSERT_TRUE (f.replaceWithText (juce::String::repeatedString ("x", 200000), false, false, nullptr)); },
          200000, std::string (200000, 'x') },
        { "nothing", [] (const juce::File&) {}, 8, std::nullopt },
        { "a folder", [] (const juce::File& f)
          { ASSERT_TRUE (f.createDirectory()); },
          1 << 20, std::nullopt },
        { "a link to a regular file", [&elsewhere] (const juce::File& f)
          { ASSERT_TRUE (elsewhere.createSymbolicLink (f, true)); },
          16, "hello" },
        { "a dangling link", [&folder] (const juce::File& f)
          { ASSERT_TRUE (folder.getChildFile ("nowhere").createSymbolicLink (f, true)); },
          16, std::nullopt },
        { "a link to an endless device", [] (const juce::File& f)
          { ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (f, true)); },
          1 << 20, std::nullopt },
        // Opening a pipe for reading would wait for a writer that never comes.
        { "a pipe", [] (const juce::File& f)
          { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); },
          1 << 20, std::nullopt },
        { "a link to a pipe", [&folder] (const juce::File& f)
          {
              const auto pipe = folder.getChildFile ("pipe");
              ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
              // The object is the target and the argument is the link to create, so f ends up
              // pointing at the pipe.
              ASSERT_TRUE (pipe.createSymbolicLink (f, true));
          },
          1 << 20, std::nullopt },
    };

    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new name for each case, so nothing an earlier case left behind can be read by mistake.
        const auto file = folder.getChildFile ("case" + juce::String (n++));
        // A failed ASSERT inside make returns only from the lambda, so the checks below still run
        // on whatever is there.
        c.make (file);

        const auto bytes = AppPaths::readRegularFile (file, c.limit);
        // These have to be ASSERTs: the lines after them dereference the results on the strength
        // of c.expected alone.
        ASSERT_EQ (bytes.has_value(), c.expected.has_value());
        const auto text = AppPaths::readRegularText (file, c.limit);
        ASSERT_EQ (text.has_value(), c.expected.has_value());
        auto stream = AppPaths::openRegularFile (file, c.limit);
        ASSERT_EQ (stream != nullptr, c.expected.has_value());
        if (!c.expected.has_value())
            continue;

        EXPECT_EQ (bytes->toString().toStdString(), *c.expected);
        EXPECT_EQ (text->toStdString(), *c.expected);
        // The length is known before anything is read, and reading to the end must then give just
        // that many bytes.
        EXPECT_EQ (stream->getTotalLength(), (juce::int64) c.expected->size());
        EXPECT_EQ (stream->readEntireStreamAsString().toStdString(), *c.expected);
        EXPECT_TRUE (stream->isExhausted());
    }

    // A default File has no path at all. It is refused like a missing file.
    EXPECT_FALSE (AppPaths::readRegularFile (juce::File(), 16).has_value());
    EXPECT_EQ (AppPaths::openRegularFile (juce::File(), 16), nullptr);
    folder.deleteRecursively();
}

// Text is decoded as the framework decodes files, byte order marks included.
TEST (AppPaths, TextIsDecodedLikeTheFrameworksFileReader)
{
    const auto folder = tov::test::makeUniqueFolder ("tov-read");
    const auto file = folder.getChildFile ("utf16.json");
    // 0xff 0xfe marks little-endian UTF-16, so each character is followed by a zero byte. Read as
    // plain bytes, the text would end after the brace.
    const juce::uint8 utf16[] = { 0xff, 0xfe, '{', 0, '}', 0 };
    ASSERT_TRUE (file.replaceWithData (utf16, sizeof (utf16)));
    EXPECT_EQ (AppPaths::readRegularText (file, 64), file.loadFileAsString());
    // The fixed text is checked as well, so two decoders that were wrong in the same way would not
    // pass.
    EXPECT_EQ (AppPaths::readRegularText (file, 64), juce::String ("{}"));
    folder.deleteRecursively();
}

// A stream seeks and ends at the length the file had when it was opened, even if it grows.
TEST (AppPaths, StreamSeeksAndEndsAtTheLengthItWasOpenedAt)
{
    const auto folder = tov::test::makeUniqueFolder ("tov-read");
    const auto file = folder.getChildFile ("growing.bin");
    ASSERT_TRUE (file.replaceWithText ("0123456789", false, false, nullptr));

    auto stream = AppPaths::openRegularFile (file, 1024);
    ASSERT_NE (stream, nullptr);
    // The file now holds 16 bytes, still far below the limit of 1024, so an end at 10 can only
    // come from the length at opening.
    ASSERT_TRUE (file.appendText ("abcdef", false, false, nullptr));

    EXPECT_TRUE (stream->setPosition (4));
    char piece[4] = {};
    EXPECT_EQ (stream->read (piece, 3), 3);
    EXPECT_EQ (std::string (piece, 3), "456");
    // The read above moved from 4 to 7, which leaves 7, 8 and 9. The appended letters must not
    // follow.
    EXPECT_EQ (stream->readEntireStreamAsString(), juce::String ("789"));
    EXPECT_EQ (stream->getPosition(), 10);
    EXPECT_TRUE (stream->isExhausted());
    folder.deleteRecursively();
}
TEST (AppPaths, KeptPathsGiveBackTheSystemsBytesAndWorkAsPathsAndJson)
{
    auto names = tov::test::hostileNames();
    names.push_back ({ "UTF-8 stays as it is", "Caf\xc3\xa9 \xf0\x9f\x8e\xb8", "Caf\xc3\xa9 \xf0\x9f\x8e\xb8" });
    // The byte has no character to show, so the readable name gets the replacement character, yet
    // systemPath() must still return 0x81.
    names.push_back ({ "an unused Windows-1252 byte", "odd\x81", "odd\xef\xbf\xbd" });
    for (const auto& name : names)
    {
        SCOPED_TRACE (name.what);
        // The same bytes serve as folder and as file name, so both a middle and a last part of the
        // path are tested.
        const auto folder = "/music/" + name.bytes;
        const auto bytes = folder + "/" + name.bytes + ".wav";
        const auto kept = AppPaths::keptPath (bytes.data(), bytes.size());
        // The kept form must be valid UTF-8 even when the system's bytes are not, or the
        // framework's strings and JSON could not carry it.
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (kept.toRawUTF8(), (int) kept.getNumBytesAsUTF8()));
        if (juce::String (name.what) == "UTF-8 stays as it is")
        {
            EXPECT_EQ (kept.toStdString(), bytes);
        }

        // The framework's path functions find the right parts.
        const juce::File file (kept);
        EXPECT_EQ (AppPaths::systemPath (file), bytes);
        EXPECT_EQ (file.getFileExtension(), ".wav");
        EXPECT_EQ (AppPaths::systemPath (file.getParentDirectory()), folder);
        EXPECT_EQ (AppPaths::readableName (file.getFileNameWithoutExtension()), juce::String (juce::CharPointer_UTF8 (name.readable)));

        // Written by the framework's JSON writer and read back whole, in plain ASCII.
        const auto json = juce::JSON::toString (juce::var (juce::Array<juce::var> { kept }));
        // JSON can escape every character beyond ASCII, so the written text does not depend on the
        // encoding of the file it lands in.
        bool ascii = true;
        for (const auto c : json)
            ascii = ascii && c < 0x80;
        EXPECT_TRUE (ascii) << json;
        EXPECT_EQ (ZB::DocumentGuard::parseJson (json)[0].toString(), kept);
    }
}

TEST (AppPaths, FilesHandedOverAreFoundWhateverBytesTheirNamesHold)
{
    const auto folder = tov::test::makeUniqueFolder ("tov-names");
    for (const auto& name : tov::test::hostileNames())
    {
        SCOPED_TRACE (name.what);
        const auto made = folder.getChildFile ("made.txt");
        // The file contains its own label, so reading it back below proves that the right file was
        // found.
        ASSERT_TRUE (made.replaceWithText (name.what));
        // The file is made under a plain name and then renamed, because a framework path cannot be
        // relied on to carry arbitrary bytes.
        const auto bytes = tov::test::renameToBytes (made, folder, name.bytes + ".txt");
        ASSERT_TRUE (bytes.has_value());

        // As a drop or the framework's own browser hands it over, and as its Linux chooser
        // reads the dialog's answer (Windows-1252, since it is not UTF-8).
        for (const auto& given : { tov::test::asHandedOver (*bytes), juce::String::createStringFromData (bytes->data(), (int) bytes->size()) })
        {
            // Both spellings of the path must lead to the same file and the same system bytes.
            const auto file = AppPaths::fileFromSystem (given);
            EXPECT_EQ (AppPaths::systemPath (file), *bytes);
            EXPECT_TRUE (AppPaths::existsAsFile (file));
            EXPECT_TRUE (AppPaths::isRegularFile (file));
            // A refused read becomes "?" and fails the comparison, where dereferencing an empty
            // result would be undefined.
            EXPECT_EQ (AppPaths::readRegularText (file, 100).value_or ("?"), juce::String (name.what));
            EXPECT_EQ (file.getFileExtension(), ".txt");
        }
        ::unlink (bytes->c_str());
    }

    // A name of UTF-8 is taken as it is, there or not.
    for (const auto* path : { "/nowhere/Caf\xc3\xa9.wav", "/nowhere/plain.wav" })
        EXPECT_EQ (AppPaths::fileFromSystem (juce::String (juce::CharPointer_UTF8 (path))).getFullPathName().toStdString(), std::string (path));
    // An empty string gives the empty File, not the current folder.
    EXPECT_EQ (AppPaths::fileFromSystem ({}), juce::File());
    folder.deleteRecursively();
}
} // namespace TOV_UNITY_ID
