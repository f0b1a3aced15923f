/*
 * Checks the file side of ZB::Updater: reading a resume header, naming the staged package,
 * choosing which file on disk to use, hashing it and comparing the hash. The later steps build on
 * the earlier ones, since a package is looked up by version and extension, digested, and accepted
 * only when the whole digest matches. Tests that touch the disk work under their own PrivateHome.
 * The digest tests also use the polled callback as a way into the middle of a read, to cancel it
 * or to change the file.
 */
#include "UpdaterTestSupport.h"

#include "common/AppPaths.h"
#include "support/HostileFiles.h"
#include "update/Updater.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <vector>

namespace TOV_UNITY_ID
{

// The returned flag and the total are separate results. A well-formed header hands over its total
// even when the range is refused: "bytes 0-199/200" at offset 100 gives false, yet total becomes
// 200. A header that does not parse leaves total alone.
TEST (UpdaterFiles, ValidRangeTable)
{
    struct Case
    {
        const char* value;
        juce::int64 offset;
        bool valid;
        juce::int64 total; // -2: left as it was
    };
    // The last byte is inclusive, so 100-199 ends a 200-byte file and 100-200 runs one past it.
    // The twenty-digit total does not fit in 64 bits and must count as malformed, not wrap. The
    // final row lies beyond 32 bits, so a narrower integer anywhere in the parsing would fail it.
    const std::vector<Case> cases = {
        { "bytes 100-199/200", 100, true, 200 },
        { "bytes 0-199/200", 100, false, 200 },
        { "bytes 100-99/200", 100, false, 200 },
        { "bytes 100-200/200", 100, false, 200 },
        { "bytes 100-199/*", 100, false, -2 },
        { "Bytes 100-199/200", 100, false, -2 },
        { "bytes  100-199/200", 100, false, -2 },
        { "bytes 100-199", 100, false, -2 },
        { "bytes 100/200", 100, false, -2 },
        { "bytes -199/200", 100, false, -2 },
        { "bytes 100-/200", 100, false, -2 },
        { "bytes 100-199/", 100, false, -2 },
        { "bytes +100-199/200", 100, false, -2 },
        { "bytes 100-199/200 ", 100, false, -2 },
        { "bytes 100-199/99999999999999999999", 100, false, -2 },
        { "", 100, false, -2 },
        { "bytes 0-0/1", 0, true, 1 },
        { "bytes 5368709120-5368709121/5368709122", 5368709120, true, 5368709122 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        // Reset for each row, so that a total left untouched shows up as -2 and not as the
        // previous row's value.
        juce::int64 total = -2;
        EXPECT_EQ (ZB::Updater::validRange (c.value, c.offset, total), c.valid);
        EXPECT_EQ (total, c.total);
    }
}

TEST (UpdaterFiles, HeaderValueIgnoresCaseAndTakesTheFirst)
{
    // With false the array compares keys by case, so both spellings stay as separate entries. The
    // default would let the second set replace the first, and there would be no duplicate left to
    // choose between.
    juce::StringPairArray headers (false);
    headers.set ("content-range", "bytes 1-2/3");
    headers.set ("Content-Range", "bytes 4-5/6");
    headers.set ("ETag", "\"x\"");

    EXPECT_EQ (ZB::Updater::headerValue (headers, "Content-Range"), "bytes 1-2/3");
    EXPECT_EQ (ZB::Updater::headerValue (headers, "CONTENT-RANGE"), "bytes 1-2/3");
    EXPECT_EQ (ZB::Updater::headerValue (headers, "etag"), "\"x\"");
    // An absent header reads as an empty string, the same as one with an empty value.
    EXPECT_EQ (ZB::Updater::headerValue (headers, "Location"), "");
}

TEST (UpdaterFiles, StagingNamesStayInTheUpdateFolder)
{
    PrivateHome home;
    const auto updates = AppPaths::dataDir().getChildFile ("updates");
    EXPECT_EQ (ZB::Updater::cacheDirectory(), updates);

    struct Case
    {
        const char* version;
        const char* name;
    };
    // Dots in the version turn into underscores, while slashes, backslashes and colons are
    // dropped. "../../x" therefore becomes four underscores and an x, which cannot climb out of
    // the folder. The extension keeps its dots.
    for (const auto& c : { Case{ "0.7.0", "Tovmark-0_7_0.tar.xz" },
                           Case{ "1.0-beta", "Tovmark-1_0-beta.tar.xz" },
                           Case{ "../../x", "Tovmark-____x.tar.xz" },
                           Case{ "a/b\\c:d", "Tovmark-abcd.tar.xz" },
                           Case{ "", "Tovmark-.tar.xz" } })
    {
        SCOPED_TRACE (c.version);
        const auto file = ZB::Updater::stagingFile (c.version, ".tar.xz");
        EXPECT_EQ (file.getFileName(), c.name);
        EXPECT_EQ (file.getParentDirectory(), updates);
    }
    // Working out a path must not create the folder as a side effect.
    EXPECT_FALSE (updates.exists());
}

TEST (UpdaterFiles, AvailableFilePrefersStagedThenAPrivateOlderDownload)
{
    PrivateHome home;
    TempDirForTest temp (home.home().getChildFile ("tmp"));
    const auto staged = ZB::Updater::stagingFile ("0.7.0", ".tar.xz");
    const auto older = temp.folder().getChildFile ("Tovmark-0.7.0.tar.xz");

    // With no package on disk the staging path still comes back, so a returned path is no proof
    // that the file exists.
    EXPECT_EQ (ZB::Updater::availableFile ("0.7.0", ".tar.xz"), staged) << "nothing anywhere";

    writeBytes (older, "old");
    EXPECT_EQ (ZB::Updater::availableFile ("0.7.0", ".tar.xz"), older);

    writeBytes (staged, "new");
    EXPECT_EQ (ZB::Updater::availableFile ("0.7.0", ".tar.xz"), staged);
    // The staged file has to go before the refusals below. From here on, getting the staged path
    // back means the older download was turned down.
    staged.deleteFile();

    struct Case
    {
        const char* name;
        std::function<void()> arrange;
    };
    const std::vector<Case> refused = {
        { "writable by others", [&]
          { ::chmod (older.getFullPathName().toRawUTF8(), 0666); } },
        { "writable by the group", [&]
          { ::chmod (older.getFullPathName().toRawUTF8(), 0664); } },
        { "a link to a file", [&]
          {
              const auto target = home.home().getChildFile ("elsewhere.pkg");
              writeBytes (target, "x");
              older.deleteFile();
              // A failed ASSERT leaves only this lambda, not the test, so the loop would carry on
              // with the failure already recorded.
              ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), older.getFullPathName().toRawUTF8()), 0);
          } },
        { "a folder", [&]
          {
              older.deleteFile();
              older.createDirectory();
          } },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.name);
        // Clears whatever the previous row left, be it a file, a link or a folder. The plain file
        // is then rebuilt with mode 0644, so that the row's own change is the one reason for a
        // refusal.
        older.deleteRecursively();
        writeBytes (older, "old");
        ::chmod (older.getFullPathName().toRawUTF8(), 0644);
        c.arrange();
        EXPECT_EQ (ZB::Updater::availableFile ("0.7.0", ".tar.xz"), staged);
    }
    older.deleteRecursively();

    // A version that is not a plain name never reaches outside the temporary folder's top.
    for (const auto* name : { "Tovmark-x/y.tar.xz", "Tovmark-x\\y.tar.xz", "Tovmark-x:y.tar.xz", "Tovmark-..tar.xz", "Tovmark-...tar.xz" })
        writeBytes (temp.folder().getChildFile (name), "x");
    // Files matching these versions were planted just above, for example "Tovmark-...tar.xz" for
    // "..". The refusal must come from the version itself, not from a file that isn't there.
    for (const auto* version : { "x/y", "x\\y", "x:y", ".", ".." })
    {
        SCOPED_TRACE (version);
        EXPECT_EQ (ZB::Updater::availableFile (version, ".tar.xz"), ZB::Updater::stagingFile (version, ".tar.xz"));
    }
}

TEST (UpdaterFiles, DigestMatchesKnownVectors)
{
    PrivateHome home;
    struct Case
    {
        std::string content;
        const char* hex;
    };
    // The lengths aim at block edges: SHA-256 works in 64-byte blocks, and the 56-letter text
    // needs a second block for its padding. Rows with a null hex are compared with sha256Of
    // instead of a published value.
    const std::vector<Case> cases = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { std::string (1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
        { std::string (64, 'x'), nullptr },
        { std::string (65536 * 3 + 17, 'y'), nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.content.size());
        const auto file = home.home().getChildFile ("f.bin");
        writeBytes (file, c.content);
        const auto digest = ZB::Updater::digestFile (file, []
                                                     { return false; });
        EXPECT_TRUE (digest.ok);
        EXPECT_FALSE (digest.cancelled);
        EXPECT_EQ (digest.hex, c.hex != nullptr ? juce::String (c.hex) : sha256Of (c.content));
    }

    // A missing file is neither ok nor cancelled, which lets a caller tell a failure from a stop
    // it asked for.
    const auto missing = ZB::Updater::digestFile (home.home().getChildFile ("missing"), []
                                                  { return false; });
    EXPECT_FALSE (missing.ok);
    EXPECT_FALSE (missing.cancelled);
    EXPECT_TRUE (missing.hex.isEmpty());

    // Refused at once, as a missing package, rather than waited on or hashed without end.
    for (const auto& kind : tov::test::hostileKinds())
    {
        SCOPED_TRACE (kind.name);
        const auto file = home.home().getChildFile ("hostile.pkg");
        // deleteFile also returns true when there is nothing to delete, so the first pass gets
        // through.
        ASSERT_TRUE (file.deleteFile());
        ASSERT_TRUE (kind.make (file));
        const auto digest = ZB::Updater::digestFile (file, []
                                                     { return false; });
        EXPECT_FALSE (digest.ok);
        EXPECT_FALSE (digest.cancelled);
    }
}

TEST (UpdaterFiles, DigestOfAFileChangingWhileReadIsRefused)
{
    PrivateHome home;
    const auto file = home.home().getChildFile ("package.pkg");
    const auto content = makePackage (300000, 11);

    struct Case
    {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        { "grows", [&]
          { file.appendData ("more", 4); } },
        { "shrinks", [&]
          { ::truncate (file.getFullPathName().toRawUTF8(), 1000); } },
        { "rewritten in place, same size", [&]
          {
              // An existing file is opened without being truncated and positioned at its end,
              // hence the move to 0. Four bytes are overwritten and the size stays the same, so
              // comparing sizes alone would miss this change.
              juce::FileOutputStream out (file);
              out.setPosition (0);
              out.write ("XXXX", 4);
              out.flush();
              // Some file systems keep whole seconds; the new time must differ in milliseconds.
              file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));
          } },
        { "touched", [&]
          { file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeBytes (file, content);
        int asked = 0;
        // The 40th poll makes the change and still returns false, so the refusal cannot be put
        // down to cancelling.
        const auto digest = ZB::Updater::digestFile (file, [&]
                                                     {
                                                         if (++asked == 40)
                                                             c.change();
                                                         return false; });
        // More polls must follow the 40th, or the change would have come too late to fall within
        // the run.
        EXPECT_GT (asked, 40);
        EXPECT_FALSE (digest.ok);
        EXPECT_FALSE (digest.cancelled);
        EXPECT_TRUE (digest.hex.isEmpty());
    }
}

TEST (UpdaterFiles, DigestStopsPromptlyWhenCancelled)
{
    PrivateHome home;
    const auto file = home.home().getChildFile ("big.pkg");
    writeBytes (file, makePackage (8 * 1024 * 1024, 13));

    std::atomic<int> asked{ 0 };
    const auto start = std::chrono::steady_clock::now();
    // The 101st poll is the first to return true. To get that far before 8 MiB are read, the
    // digest has to poll at least about every 83,000 bytes. The bound of 110 below then allows at
    // most eight further polls.
    const auto digest = ZB::Updater::digestFile (file, [&]
                                                 { return ++asked > 100; });
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (5));
    EXPECT_TRUE (digest.cancelled);
    EXPECT_FALSE (digest.ok);
    EXPECT_TRUE (digest.hex.isEmpty());
    EXPECT_LT (asked.load(), 110);

    // Cancelling from the first poll must also be reported as cancelled.
    const auto before = ZB::Updater::digestFile (file, []
                                                 { return true; });
    EXPECT_TRUE (before.cancelled);
}

TEST (UpdaterFiles, VerifiedNeedsAWholeDigestOfTheAvailablePackage)
{
    PrivateHome home;
    TempDirForTest temp (home.home().getChildFile ("tmp"));
    const auto content = makePackage (5000, 17);
    const auto sha = sha256Of (content);
    writeBytes (ZB::Updater::stagingFile ("0.7.0", ".tar.xz"), content);

    // Lets the digest run to its end, so the results below depend on the file and the expected
    // hash alone.
    const auto never = []
    { return false; };
    EXPECT_TRUE (ZB::Updater::verified ("0.7.0", ".tar.xz", sha, never));
    EXPECT_TRUE (ZB::Updater::verified ("0.7.0", ".tar.xz", sha.toUpperCase(), never));
    EXPECT_FALSE (ZB::Updater::verified ("0.7.0", ".tar.xz", sha256Of ("other"), never));
    // A 62-character prefix of the right digest is not enough. The next check pads 63 right
    // characters with a space to the full 64, so testing the length alone would not catch it.
    EXPECT_FALSE (ZB::Updater::verified ("0.7.0", ".tar.xz", sha.dropLastCharacters (2), never));
    EXPECT_FALSE (ZB::Updater::verified ("0.7.0", ".tar.xz", " " + sha.dropLastCharacters (1), never));
    // The hash is right, but no package was staged for this version.
    EXPECT_FALSE (ZB::Updater::verified ("0.8.0", ".tar.xz", sha, never));
    // Here both package and hash are right, yet a cancelled digest must not count as verified.
    EXPECT_FALSE (ZB::Updater::verified ("0.7.0", ".tar.xz", sha, []
                                         { return true; }));
}
} // namespace TOV_UNITY_ID
