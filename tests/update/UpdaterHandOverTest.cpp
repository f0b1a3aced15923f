/*
 * Checks how an update offer passes from the running program to a separate helper that installs
 * it, and how the result is read back later. saveState writes the offer and a state word to a JSON
 * file; scheduleAfterHost writes that file and starts the helper with the package, digest, state
 * file and process id as arguments. takeInstallOutcome then turns the file into an outcome and
 * brings it to rest, and tidyInterruptedInstall clears leftover folders. The fixture gives each
 * test a private HOME and TMPDIR, and a Python script plays the helper and records how it was
 * started. A flock on the host-lock file beside the state file marks a helper at work.
 */
#include "UpdaterTestSupport.h"

#include "common/AppPaths.h"
#include "update/Updater.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace TOV_UNITY_ID
{

namespace
{
// Has 64 digits in both cases on purpose: the state file must keep the spelling, while the
// helper's command line and the partial download's name use lower case, so the tests can tell the
// two apart.
const juce::String mixedCaseSha ("0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef");

// The field values are repeated literally in stateText(), so a change here needs the same change
// there. The notes are the exception: the expected file has no entry for them.
UpdateCheck::Info offer()
{
    UpdateCheck::Info info;
    info.version = "0.7.0";
    info.download = "https://dl.example/Tovmark-0.7.0.tar.xz?sig=a+b%2F";
    info.notes = "Faster start-up";
    info.page = "https://example.com/releases/0.7.0";
    info.sha256 = mixedCaseSha;
    info.released = 1710460800;
    info.signature = "c2lnbmF0dXJl";
    return info;
}

// Spells out the whole file by hand instead of building it through JSON code, so key order,
// two-space indents, CRLF line ends and the missing final line end are all pinned. It fits only an
// unchanged offer() saved without a message.
std::string stateText (const juce::String& state)
{
    return "{\r\n"
           "  \"released\": 1710460800,\r\n"
           "  \"version\": \"0.7.0\",\r\n"
           "  \"sha256\": \"0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef\",\r\n"
           "  \"download\": \"https://dl.example/Tovmark-0.7.0.tar.xz?sig=a+b%2F\",\r\n"
           "  \"page\": \"https://example.com/releases/0.7.0\",\r\n"
           "  \"signature\": \"c2lnbmF0dXJl\",\r\n"
           "  \"state\": \"" +
           state.toStdString() + "\"\r\n}";
}

// Asks for the data folder at each call. A constant at namespace level would be computed before
// the fixture has pointed HOME at its private folder.
juce::File stateFile() { return AppPaths::dataDir().getChildFile ("update_pending.json"); }

/** The helper's location for one scope. */
struct HelperForTest
{
    // Restoring in the destructor matters because a failed ASSERT returns from the test early; the
    // next test would otherwise inherit this helper path.
    explicit HelperForTest (const juce::File& program) { ZB::Updater::setHelperForTesting (program); }
    ~HelperForTest() { ZB::Updater::setHelperForTesting ({}); }
};

class UpdaterHandOver : public ::testing::Test
{
protected:
    // Must stay the first member: the others build their paths from it. Members are destroyed in
    // reverse, so TMPDIR is restored before this folder, which contains the temporary one, is
    // deleted.
    PrivateHome home;
    TempDirForTest temp{ home.home().getChildFile ("tmp") };
    juce::File bin = home.home().getChildFile ("bin");
    // Receives one JSON line per helper run. Nothing creates it beforehand, so a missing file
    // means that no helper ran.
    juce::File record = home.home().getChildFile ("helper-runs.jsonl");
};
} // namespace

TEST_F (UpdaterHandOver, StateFileBytesAreExact)
{
    const auto file = AppPaths::dataDir().getChildFile ("update_pending.json");
    // Makes sure that saveState has to create the data folder itself.
    ASSERT_FALSE (file.getParentDirectory().exists());

    // The first round creates the file and the next two replace it, so both ways must give the
    // same exact bytes.
    for (const auto* state : { "ready", "host-wait", "scheduled" })
    {
        SCOPED_TRACE (state);
        ASSERT_TRUE (ZB::Updater::saveState (offer(), state, file));
        const auto bytes = readBytes (file);
        EXPECT_EQ (bytes, stateText (state));
        // A line end translated twice would turn \r\n into \r\r\n.
        EXPECT_EQ (bytes.find ("\r\r"), std::string::npos);
        // 0xef is the first byte of a UTF-8 byte order mark. The cast is needed because a signed
        // char would hold that byte as a negative number and never compare equal to 0xef.
        EXPECT_NE (static_cast<unsigned char> (bytes[0]), 0xef);
    }

    // Nothing is left beside the state file.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
    // Counts hidden entries too, which the check before it leaves out, so a temporary file with a
    // leading dot would show up here.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (UpdaterHandOver, StateFileRefusesOffersItCannotName)
{
    struct Case
    {
        const char* name;
        juce::String version, sha256;
    };
    // The last two digests are still 64 characters long (one space plus 63 digits, or an x in
    // place of the first digit), so a check of the length alone would let them through.
    const std::vector<Case> cases = {
        { "no version", "", mixedCaseSha },
        { "63 digits", "0.7.0", mixedCaseSha.dropLastCharacters (1) },
        { "65 digits", "0.7.0", mixedCaseSha + "a" },
        { "not hexadecimal", "0.7.0", mixedCaseSha.replaceSection (0, 1, "x") },
        { "surrounded by space", "0.7.0", " " + mixedCaseSha.dropLastCharacters (1) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto info = offer();
        info.version = c.version;
        info.sha256 = c.sha256;
        EXPECT_FALSE (ZB::Updater::saveState (info, "ready", stateFile()));
        // A refusal must come before anything is written. No case creates the file, so one that
        // appears belongs to the case named in the trace.
        EXPECT_FALSE (stateFile().exists());
    }
}

TEST_F (UpdaterHandOver, StateFileIsReplacedWholeNeverRewrittenInPlace)
{
    // Neither parent folder exists yet, so the first save has to create both levels.
    const auto file = home.home().getChildFile ("deep/er/update_pending.json");
    ASSERT_TRUE (ZB::Updater::saveState (offer(), "host-wait", file));

    // A reader that opened the old file keeps reading the old file, complete.
    const int reader = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE (reader, 0);

    // An open descriptor stays with the file it opened, not with the name. Renaming a new file
    // over the old one leaves the reader's content alone; truncating and rewriting would change it
    // under the reader.
    ASSERT_TRUE (ZB::Updater::saveState (offer(), "ready", file));
    ASSERT_TRUE (ZB::Updater::saveState (offer(), "scheduled", file));

    // Larger than the whole state text, so a single read takes it all.
    std::string old (4096, '\0');
    const auto n = ::read (reader, old.data(), old.size());
    ::close (reader);
    // read gives -1 on failure. Clamping to 0 before the cast keeps that from becoming a huge
    // size, and the comparison below then fails on an empty string instead.
    old.resize (static_cast<size_t> (juce::jmax<ssize_t> (0, n)));

    EXPECT_EQ (old, stateText ("host-wait"));
    EXPECT_EQ (readBytes (file), stateText ("scheduled"));
    // One entry means that no temporary file from the three saves is left over.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (UpdaterHandOver, StateFileWriteFailuresReturnFalse)
{
    {
        SCOPED_TRACE ("parent is a file");
        writeBytes (home.home().getChildFile ("blocked"), "x");
        // A regular file holds the name that the parent folder would need, so that folder cannot
        // be made.
        EXPECT_FALSE (ZB::Updater::saveState (offer(), "ready", home.home().getChildFile ("blocked/update_pending.json")));
    }
    {
        SCOPED_TRACE ("target is a folder with something in it");
        const auto target = home.home().getChildFile ("folder/update_pending.json");
        // Writing a file below the target makes the target itself a folder. It is not empty, so it
        // can be neither overwritten as a file nor removed as an empty folder.
        writeBytes (target.getChildFile ("inside"), "x");
        EXPECT_FALSE (ZB::Updater::saveState (offer(), "ready", target));
        EXPECT_TRUE (target.isDirectory());
        // Only the target folder may be there: a temporary file left by the failed save would make
        // it two.
        EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    }
}

TEST_F (UpdaterHandOver, StateFileStaysValidJsonWhateverTheOfferHolds)
{
    auto info = offer();
    // Mixes control characters, DEL, a two-byte and a four-byte UTF-8 character, a quote and a
    // backslash, so each kind of escaping is exercised in one value.
    info.page = juce::String::fromUTF8 ("https://example.com/\x07\x01\x1f\x7f-\xc3\xa9-\xf0\x9f\x8e\xb8-\"\\/");
    ASSERT_TRUE (ZB::Updater::saveState (info, "ready", stateFile()));

    const auto text = stateFile().loadFileAsString();
    EXPECT_TRUE (text.contains ("\\u0007"));
    EXPECT_FALSE (text.contains ("\\a"));
    // Characters beyond ASCII are expected as plain UTF-8 bytes in the file, not as escapes.
    EXPECT_NE (readBytes (stateFile()).find ("\xc3\xa9-\xf0\x9f\x8e\xb8"), std::string::npos);

    const auto canonical = strictJson (text, home.home());
    ASSERT_NE (canonical, "INVALID");
    EXPECT_TRUE (canonical.contains (R"("page": "https://example.com/\u0007\u0001\u001f\u007f-\u00e9-\ud83c\udfb8-\"\\/")")) << canonical;
}

TEST_F (UpdaterHandOver, HelperStartsDetachedWithTheAgreedCommandLine)
{
    const auto helper = writeRecordingProgram (bin.getChildFile ("zb_update_helper"), record);
    HelperForTest useHelper (helper);

    // A descriptor that a careless start would hand down to the helper.
    const int leaky = ::open (home.home().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
    // Opened without O_CLOEXEC, so it would survive into a started program. It must lie above the
    // standard descriptors 0 to 2, or the check of the helper's list could not tell it from them.
    ASSERT_GE (leaky, 3);

    const bool started = ZB::Updater::scheduleAfterHost (offer());
    ::close (leaky);
    // Asserted only after the descriptor is closed, so that a failure does not leave it open for
    // later tests.
    ASSERT_TRUE (started);

    // The state is written before the helper starts.
    const auto state = juce::JSON::parse (stateFile().loadFileAsString());
    EXPECT_EQ (state.getProperty ("state", {}).toString(), "host-wait");
    EXPECT_EQ (state.getProperty ("sha256", {}).toString(), mixedCaseSha);

    // The helper is a process of its own and writes its record some time after scheduleAfterHost
    // has returned, so the test waits up to five seconds for it.
    ASSERT_TRUE (pumpUntil ([&]
                            { return readRecords (record).size() == 1; },
                            5000));
    const auto run = readRecords (record)[0];

    juce::StringArray argv;
    for (const auto& a : *run.getProperty ("argv", {}).getArray())
        argv.add (a.toString());

    // The order is the contract with the helper: its own path, the package, the digest in lower
    // case, the state file, and the id of the process that started it.
    const juce::StringArray expected{ helper.getFullPathName(),
                                      ZB::Updater::stagingFile ("0.7.0", ".tar.xz").getFullPathName(),
                                      mixedCaseSha.toLowerCase(),
                                      stateFile().getFullPathName(),
                                      juce::String (static_cast<int> (::getpid())) };
    // Joined into one text so that a missing or extra argument fails as well, and the message
    // shows both full lists.
    EXPECT_EQ (argv.joinIntoString ("\n"), expected.joinIntoString ("\n"));

    const int pid = run.getProperty ("pid", {});
    // The leader of a session has a session id equal to its process id.
    EXPECT_EQ (static_cast<int> (run.getProperty ("sid", {})), pid) << "leads a session of its own";
    EXPECT_NE (static_cast<int> (run.getProperty ("sid", {})), static_cast<int> (::getsid (0)));

    std::vector<int> fds;
    for (const auto& fd : *run.getProperty ("fds", {}).getArray())
        fds.push_back (static_cast<int> (fd));
    // Just the three standard descriptors: the folder opened above, or any other descriptor of the
    // test process, would appear as an extra number.
    EXPECT_EQ (fds, (std::vector<int>{ 0, 1, 2 }));
    for (const auto* fd : { "0", "1", "2" })
        EXPECT_EQ (run.getProperty ("targets", {}).getProperty (fd, {}).toString(), "/dev/null") << fd;
}

TEST_F (UpdaterHandOver, HelperThatCannotStartLeavesTheStateReady)
{
    struct Case
    {
        const char* name;
        // A function, so that each broken helper is made only when its turn comes.
        std::function<juce::File()> makeHelper;
    };
    const std::vector<Case> cases = {
        { "not executable", [this]
          {
              auto f = writeRecordingProgram (bin.getChildFile ("plain/zb_update_helper"), record);
              // The script itself is sound; only the missing permission keeps it from running.
              f.setExecutePermission (false);
              return f; } },
        { "interpreter missing", [this]
          {
              const auto f = bin.getChildFile ("broken/zb_update_helper");
              f.getParentDirectory().createDirectory();
              // The file exists and is executable, but the system cannot find the interpreter
              // named in its first line, so the start fails at exec.
              f.replaceWithText ("#!/nonexistent/interpreter\n");
              f.setExecutePermission (true);
              return f; } },
        { "not a program", [this]
          {
              const auto f = bin.getChildFile ("garbage/zb_update_helper");
              // The literal is split because E is a hex digit: written together, \x7fE would be
              // read as one escape. The length is 1 + 11 = 12 bytes.
              writeBytes (f, std::string ("\x7f" "ELF garbage", 12));
              f.setExecutePermission (true);
              return f; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Removes the previous case's file, so the "ready" found below must come from this call.
        stateFile().deleteFile();
        HelperForTest useHelper (c.makeHelper());
        EXPECT_FALSE (ZB::Updater::scheduleAfterHost (offer()));
        // The state is "host-wait" when a start succeeds. After a failed start it must read
        // "ready", or the file would claim that a helper is waiting.
        EXPECT_EQ (readBytes (stateFile()), stateText ("ready"));
    }
    EXPECT_FALSE (record.exists());
}

// Differs from a helper that exists but cannot start, which leaves a "ready" file: here not even
// the data folder may be created.
TEST_F (UpdaterHandOver, MissingHelperWritesNothing)
{
    struct Case
    {
        const char* name;
        juce::File helper;
    };
    const auto folder = bin.getChildFile ("zb_update_helper");
    // A folder under the helper's name shows that mere existence of the path is not enough.
    folder.createDirectory();

    for (const auto& c : { Case{ "missing", bin.getChildFile ("nowhere/zb_update_helper") }, Case{ "a folder", folder } })
    {
        SCOPED_TRACE (c.name);
        HelperForTest useHelper (c.helper);
        EXPECT_FALSE (ZB::Updater::scheduleAfterHost (offer()));
        EXPECT_FALSE (stateFile().exists());
        EXPECT_FALSE (AppPaths::dataDir().exists());
    }
}

TEST_F (UpdaterHandOver, OfferWithoutUsableDigestStartsNothing)
{
    const auto helper = writeRecordingProgram (bin.getChildFile ("zb_update_helper"), record);
    HelperForTest useHelper (helper);

    auto info = offer();
    info.sha256 = "abc";
    EXPECT_FALSE (ZB::Updater::scheduleAfterHost (info));
    EXPECT_FALSE (stateFile().exists());

    // A run that does start proves the record would have been written by now.
    ASSERT_TRUE (ZB::Updater::scheduleAfterHost (offer()));
    ASSERT_TRUE (pumpUntil ([&]
                            { return readRecords (record).size() == 1; },
                            5000));
    // The wait above ends at the first record. The extra time gives a second one, from the refused
    // offer, the chance to appear before the count is checked.
    pumpFor (100);
    EXPECT_EQ (readRecords (record).size(), 1);
}

TEST_F (UpdaterHandOver, OlderDownloadIsHandedOverWhereItLies)
{
    const auto helper = writeRecordingProgram (bin.getChildFile ("zb_update_helper"), record);
    HelperForTest useHelper (helper);

    // Lies directly in the private temporary folder, under the file name from the download
    // address. Argument 1 must then be this path and not the staging path expected when there is
    // no such file.
    const auto older = temp.folder().getChildFile ("Tovmark-0.7.0.tar.xz");
    writeBytes (older, "package");
    ASSERT_TRUE (ZB::Updater::scheduleAfterHost (offer()));
    ASSERT_TRUE (pumpUntil ([&]
                            { return readRecords (record).size() == 1; },
                            5000));
    EXPECT_EQ (readRecords (record)[0].getProperty ("argv", {})[1].toString(), older.getFullPathName());
}
} // namespace TOV_UNITY_ID

namespace TOV_UNITY_ID
{
TEST_F (UpdaterHandOver, ABundleThisUserCannotChangeIsNotHandedOver)
{
    // The program inside a bundle, as the plug-in finds it next to its module; the home is
    // the test's own, so this folder is in it.
    const auto vst3 = home.home().getChildFile ("vst3");
    const auto helper = writeRecordingProgram (vst3.getChildFile ("Tovmark.vst3/Contents/x86_64-linux/zb_update_helper"), record);
    HelperForTest useHelper (helper);

    // An empty text means that nothing stands in the way of installing.
    EXPECT_EQ (ZB::Updater::installRefusal(), "") << "a folder of this user";

    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write into any folder (the update flow's isolated tests cover it)";

    // Locks just the folder around the bundle; the bundle inside stays writable. Putting a new
    // bundle in place changes entries of the outer folder, so that is enough to refuse.
    ASSERT_TRUE (vst3.setReadOnly (true, false));
    const auto refusal = ZB::Updater::installRefusal();
    const bool started = ZB::Updater::scheduleAfterHost (offer());
    // Undone before the expectations: the fixture could not delete the contents of a read-only
    // folder when it cleans up.
    vst3.setReadOnly (false, false);

    EXPECT_EQ (refusal, "Tovmark is installed in a folder you can't change: " + vst3.getFullPathName() + ".");
    EXPECT_FALSE (started);
    const auto state = juce::JSON::parse (stateFile().loadFileAsString());
    EXPECT_EQ (state.getProperty ("state", {}).toString(), "ready");
    EXPECT_FALSE (state.hasProperty ("message")) << "only the companion program writes a reason";
    // That something does not happen cannot be waited for, so a helper started by mistake gets 300
    // ms to leave its record.
    pumpFor (300);
    EXPECT_TRUE (readRecords (record).isEmpty());
}

//==============================================================================
TEST_F (UpdaterHandOver, HowTheLastInstallEndedIsReadOnceAndTheFileComesToRest)
{
    using Kind = ZB::Updater::InstallOutcome::Kind;
    // The build under test must not itself be 0.7.0: an interrupted install of the running version
    // counts as installed, one of another version as failed, and the rows below expect both.
    const juce::String running (TOV_VERSION_STRING);
    struct Case
    {
        const char* name;
        juce::String state, message, version;
        bool programAtWork; // a companion program holds the lock
        Kind kind;
        // Whether the outcome is news to be told now, rather than something reported at an earlier
        // load.
        bool fresh;
        juce::String restsAs; // the state afterwards
        // Whether each file is still there afterwards. An install that succeeded clears all three;
        // a newly found refusal drops only the package.
        bool packageKept, partialKept, lockKept;
    };
    // The message decides between rows with the same state: "ready" with a message is a refusal,
    // "ready" without one is no outcome at all. A held lock overrides both state and message, so
    // the last three rows give none and leave everything as it was.
    const std::vector<Case> cases = {
        { "installed", "installed", "", "0.7.0", false, Kind::installed, true, "done", false, false, false },
        { "the install failed", "recovery", "the update archive is damaged", "0.7.0", false, Kind::refused, true, "refused", false, true, true },
        { "refused by the checks", "ready", "the update's signature does not match the installed bundle's key", "0.7.0", false, Kind::refused, true, "refused", false, true, true },
        { "refused and told before", "refused", "the update archive is damaged", "0.7.0", false, Kind::refused, false, "refused", true, true, true },
        { "gave up or cancelled", "ready", "", "0.7.0", false, Kind::none, false, "ready", true, true, true },
        { "told before", "done", "", "0.7.0", false, Kind::none, false, "done", true, true, true },
        { "stopped while installing this very version", "installing", "", running, false, Kind::installed, true, "done", false, false, false },
        { "stopped while waiting, this very version in place", "host-wait", "", running, false, Kind::installed, true, "done", false, false, false },
        // The machine stood in the way, or the program was stopped: the package stays, and the
        // file says so until the package is handed over again.
        { "not installed for a passing reason", "failed", "could not write the update: no space left on the disk", "0.7.0", false, Kind::failed, true, "failed", true, true, true },
        { "stopped while installing another version", "installing", "", "0.7.0", false, Kind::failed, true, "failed", true, true, true },
        { "stopped while waiting for the host", "host-wait", "", "0.7.0", false, Kind::failed, true, "failed", true, true, true },
        { "still installing", "installing", "", running, true, Kind::none, false, "installing", true, true, true },
        { "still waiting for the host", "host-wait", "", "0.7.0", true, Kind::none, false, "host-wait", true, true, true },
        { "a program is at it again", "failed", "no space left on the disk", "0.7.0", true, Kind::none, false, "failed", true, true, true },
    };
    // Expected as the reason when an install counts as failed but the state file holds no message.
    const juce::String stopped ("the update program was stopped before it had finished");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto info = offer();
        info.version = c.version;
        // Overwrites whatever state the previous case left behind, so the rows do not depend on
        // their order.
        ASSERT_TRUE (ZB::Updater::saveState (info, c.state, stateFile(), c.message));
        const auto package = ZB::Updater::stagingFile (c.version, ".tar.xz");
        // Named after the digest in lower case, although the offer spells it in mixed case.
        const auto partial = ZB::Updater::cacheDirectory().getChildFile (info.sha256.toLowerCase() + ".part");
        const auto lock = stateFile().getSiblingFile ("update_pending.json.host-lock");
        // Written anew in each round, since an earlier case may have had them removed.
        for (const auto& file : { package, partial, lock })
            writeBytes (file, "x");
        const int holder = ::open (lock.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
        if (c.programAtWork)
        {
            // A flock belongs to the open file, not to the process, so this descriptor conflicts
            // with one that the updater opens itself. That lets the test play the other program,
            // as long as the descriptor stays open until takeInstallOutcome has returned.
            ASSERT_EQ (::flock (holder, LOCK_EX | LOCK_NB), 0);
        }

        const auto outcome = ZB::Updater::takeInstallOutcome();
        ::close (holder);

        EXPECT_EQ (outcome.kind, c.kind);
        EXPECT_EQ (outcome.fresh, c.fresh);
        // A program stopped with nobody behind it is told as such.
        const auto reason = c.kind == Kind::failed && c.message.isEmpty() ? stopped : c.message;
        // With no outcome there is nothing to tell, so the offer and the reason are left
        // unchecked.
        if (c.kind != Kind::none)
        {
            EXPECT_EQ (outcome.offer.version, c.version);
            EXPECT_EQ (outcome.offer.sha256, info.sha256);
            EXPECT_EQ (outcome.offer.page, info.page);
            EXPECT_EQ (outcome.reason, reason);
        }
        // Moving to the resting state must not lose the digest or the reason. For a stopped
        // program the substitute text is expected in the file too, not just in the outcome.
        const auto state = juce::JSON::parse (stateFile().loadFileAsString());
        EXPECT_EQ (state.getProperty ("state", {}).toString(), c.restsAs);
        EXPECT_EQ (state.getProperty ("sha256", {}).toString(), info.sha256);
        EXPECT_EQ (state.getProperty ("message", {}).toString(), reason) << "the reason stays with the file";
        EXPECT_EQ (package.existsAsFile(), c.packageKept);
        EXPECT_EQ (partial.existsAsFile(), c.partialKept);
        EXPECT_EQ (lock.existsAsFile(), c.lockKept);

        // Read once: the next load finds the file at rest (unless a program was still at it,
        // or the package waits to be handed over again).
        if (!c.programAtWork)
        {
            // "installed" has become "done" by now and is no longer news, while "failed" is told
            // again. Cases with a lock are left out because the lock is released by now:
            // "installing" for the running version would then be judged as an interrupted install
            // and come out as fresh.
            EXPECT_EQ (ZB::Updater::takeInstallOutcome().fresh, c.kind == Kind::failed);
        }
    }
}

TEST_F (UpdaterHandOver, AMissingOrDamagedStateFileTellsNothing)
{
    using Kind = ZB::Updater::InstallOutcome::Kind;
    // No state file has been written yet, so this covers the missing one.
    EXPECT_EQ (ZB::Updater::takeInstallOutcome().kind, Kind::none);
    // Each text falls short in its own way: empty, no JSON, an array instead of an object, no
    // version or digest, and finally a digest of three characters.
    for (const std::string text : { "", "not json", "[\"installed\"]", "{\"state\":\"installed\"}", "{\"state\":\"installed\",\"version\":\"0.7.0\",\"sha256\":\"abc\"}" })
    {
        SCOPED_TRACE (text);
        writeBytes (stateFile(), text);
        EXPECT_EQ (ZB::Updater::takeInstallOutcome().kind, Kind::none);
        EXPECT_EQ (readBytes (stateFile()), text) << "left as it was";
    }
}

TEST_F (UpdaterHandOver, WhatAnInterruptedInstallLeftGoesAtLoadUnlessTheProgramIsAtWork)
{
    const auto vst3 = home.home().getChildFile ("vst3");
    const auto bundle = vst3.getChildFile ("Tovmark.vst3");
    // Builds a bundle with just a module and a helper whose script does nothing.
    const auto makeBundle = [] (const juce::File& at)
    {
        writeBytes (at.getChildFile ("Contents/x86_64-linux/Tovmark.so"), "module");
        writeScript (at.getChildFile ("Contents/x86_64-linux/zb_update_helper"), "pass\n");
    };
    makeBundle (bundle);
    // The helper's place inside the bundle is what leads the updater to this vst3 folder and its
    // leftovers.
    HelperForTest useHelper (bundle.getChildFile ("Contents/x86_64-linux/zb_update_helper"));
    // A null result means that no work was started, so there is no request to wait for.
    EXPECT_EQ (ZB::Updater::tidyInterruptedInstall(), nullptr) << "nothing to tidy";

    // Two leftovers are bundles themselves under a hidden name with a suffix; the third holds the
    // bundle one level deeper. All three have to be recognised.
    const auto leave = [&]
    {
        makeBundle (vst3.getChildFile (".Tovmark.vst3.install-a1b2c3"));
        makeBundle (vst3.getChildFile (".Tovmark.vst3.previous-d4e5f6"));
        makeBundle (vst3.getChildFile (".Tovmark.vst3.install-old/Tovmark.vst3")); // an older program's layout
    };
    // Lists one level, hidden entries included, and sorts the names because a folder is not read
    // in a fixed order.
    const auto names = [&]
    {
        juce::StringArray found;
        for (const auto& entry : juce::RangedDirectoryIterator (vst3, false, "*", juce::File::findFilesAndDirectories))
            found.add (entry.getFile().getFileName());
        found.sort (false);
        return found.joinIntoString (" ");
    };
    // Waits until the request has finished, so the folder can be looked at right after. A failed
    // ASSERT leaves only this lambda; the test itself goes on.
    const auto tidy = [&]
    {
        auto request = ZB::Updater::tidyInterruptedInstall();
        ASSERT_NE (request, nullptr);
        ASSERT_TRUE (pumpUntil ([&]
                                { return !request->isRunning(); },
                                10000));
    };
    leave();
    const auto leftovers = names();

    // A companion program holds the lock: its folders are its own.
    const auto lock = AppPaths::dataDir().getChildFile ("update_pending.json.host-lock");
    writeBytes (lock, "");
    const int holder = ::open (lock.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
    // As long as this descriptor is open, the updater has to take the install for one in progress.
    ASSERT_EQ (::flock (holder, LOCK_EX | LOCK_NB), 0);
    // A request is still returned while the lock is held; it has to end without touching the
    // folders.
    tidy();
    EXPECT_EQ (names(), leftovers);

    ::close (holder);
    // Closing the descriptor released the lock, so the same call must now remove all three
    // leftovers.
    tidy();
    EXPECT_EQ (names(), "Tovmark.vst3");
    // The name alone would also match an emptied folder; the module shows that the installed
    // bundle kept its contents.
    EXPECT_TRUE (bundle.getChildFile ("Contents/x86_64-linux/Tovmark.so").existsAsFile());
}
} // namespace TOV_UNITY_ID
