/*
 * Drives the update flow through the UI's own hooks and checks what reaches the note, the disk,
 * the server's log and the companion program. TovUiUpdateDownload sets up the server, the trusted
 * certificate and the package, and an Attempt adds one UI with its own HOME and, if wanted, a
 * program that records its calls. TovUiUpdateInstall builds on that fixture with a real bundle and
 * a signed package. The test bodies run in two processes: the member "here" is true only in the
 * isolated one, where the flow takes place, while the other returns at once or, for the
 * installation, checks the result.
 */
#include "TovUiUpdateSupport.h"

#include "support/OwnMountNamespace.h"
#include "support/UniqueFolder.h"
#include "update/UpdaterTestSupport.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace TOV_UNITY_ID
{

using namespace tovuitest;
using namespace tovupdatetest;

// The update flow from the note's first label to the companion program, against an HTTPS
// server on 127.0.0.1 whose certificate the client trusts for real: the test runs again in a
// child process with a mount namespace of its own, where /etc/ssl/certs holds that certificate
// alone. Certificate checking stays on throughout and the machine's own folder is untouched.

namespace
{
// These texts are compared in full with the flow's status and with the note, so a reworded message
// has to be changed here too.
const juce::String pausedByServer ("Download paused. Choose try again to continue.");
const juce::String notPassed ("The download did not pass its checks. Choose try again.");
const juce::String handedOver ("Downloaded. Quit your DAW when ready.");
const juce::String notHandedOver ("Could not schedule the installer. Choose try again.");

bool runTool (const juce::StringArray& argv, juce::String& output)
{
    // The output is read to its end before waiting, since a tool whose pipe fills up would block
    // and never finish. The 20 seconds therefore count only from the moment the output closes.
    // False covers a tool that didn't start, didn't end in time or ended with a status other than
    // 0; output is left as it was only if the start failed.
    juce::ChildProcess tool;
    if (!tool.start (argv, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;
    output = tool.readAllProcessOutput();
    return tool.waitForProcessToFinish (20000) && tool.getExitCode() == 0;
}

/** The server's answers: files of its folder by the last part of the path, with ranges;
    "/status/<code>/..." answers that status; "/gate/..." sends half of the file, then waits
    until the file "gate-open" appears before it sends the rest. Every request is logged as
    path, a tab and its Range header; "/plain/..." redirects to a plain http address and
    "/loop/..." to itself. */
juce::String serverReplies (const juce::File& www)
{
    // The text is Python that answers one request. The order of its branches matters: logging
    // comes first, so redirects and refusals are counted too, and the range branch comes before
    // the gate, so a resumed download gets its rest at once. For a file of 1000 bytes,
    // "bytes=400-" gives status 206, the Content-Range "bytes 400-999/1000" and a length of 600.
    // The gate looks 3000 times with 10 ms between, about 30 seconds, and then sends the rest even
    // if gate-open never came.
    return "import os, time\n"
           "WWW = " +
           www.getFullPathName().quoted ('\'') + "\n"
                                                 "def reply(h):\n"
                                                 "    rng = h.headers.get('Range') or ''\n"
                                                 "    with open(os.path.join(WWW, 'requests.log'), 'a') as log:\n"
                                                 "        log.write(h.path + '\\t' + rng + '\\n')\n"
                                                 "    parts = h.path.strip('/').split('/')\n"
                                                 "    if parts[0] == 'plain':\n"
                                                 "        h.send_response(302)\n"
                                                 "        h.send_header('Location', 'http://127.0.0.1:1/' + parts[-1])\n"
                                                 "        h.send_header('Content-Length', '0')\n"
                                                 "        h.end_headers()\n"
                                                 "        return\n"
                                                 "    if parts[0] == 'loop':\n"
                                                 "        h.send_response(302)\n"
                                                 "        h.send_header('Location', h.path)\n"
                                                 "        h.send_header('Content-Length', '0')\n"
                                                 "        h.end_headers()\n"
                                                 "        return\n"
                                                 "    if parts[0] == 'status':\n"
                                                 "        h.send_response(int(parts[1]))\n"
                                                 "        h.send_header('Content-Length', '0')\n"
                                                 "        h.end_headers()\n"
                                                 "        return\n"
                                                 "    data = open(os.path.join(WWW, parts[-1]), 'rb').read()\n"
                                                 "    if rng.startswith('bytes='):\n"
                                                 "        start = int(rng[6:].rstrip('-'))\n"
                                                 "        h.send_response(206)\n"
                                                 "        h.send_header('Content-Range', 'bytes %d-%d/%d' % (start, len(data) - 1, len(data)))\n"
                                                 "        h.send_header('Content-Length', str(len(data) - start))\n"
                                                 "        h.end_headers()\n"
                                                 "        h.wfile.write(data[start:])\n"
                                                 "        return\n"
                                                 "    h.send_response(200)\n"
                                                 "    h.send_header('Content-Length', str(len(data)))\n"
                                                 "    h.end_headers()\n"
                                                 "    if parts[0] != 'gate':\n"
                                                 "        h.wfile.write(data)\n"
                                                 "        return\n"
                                                 "    half = len(data) // 2\n"
                                                 "    h.wfile.write(data[:half])\n"
                                                 "    for _ in range(3000):\n"
                                                 "        if os.path.exists(os.path.join(WWW, 'gate-open')):\n"
                                                 "            break\n"
                                                 "        time.sleep(0.01)\n"
                                                 "    h.wfile.write(data[half:])\n";
}

/** A main UI under its own HOME with a recording companion program (or none). */
struct Attempt
{
    // The members are built from top to bottom: the rig first, because the paths need its
    // temporary HOME, and the UI before the constructor body puts the helper in place. On the way
    // out the helper goes before the rig.
    Rig rig;
    juce::File helperRuns = rig.environment.home.getChildFile ("helper-runs.jsonl");
    juce::File helperProgram = rig.environment.home.getChildFile ("bin/zb_update_helper");
    std::optional<HelperAt> helper;
    // Bound to the UI of this one build() call; a second call would destroy that object and leave
    // the reference dangling.
    TovUi& ui = rig.build();

    explicit Attempt (bool withHelper)
    {
        if (withHelper)
            writeRecordingProgram (helperProgram, helperRuns);
        // Without a helper the path is still handed on, but no file stands there: that is the case
        // of the missing companion program.
        helper.emplace (helperProgram);
    }

    // The name comes from the digest alone, in lower case, so neither the version nor the address
    // of the offer plays a part in it.
    juce::File partial (const juce::String& sha) const { return ZB::Updater::cacheDirectory().getChildFile (sha.toLowerCase() + ".part"); }

    /** Pumps until the flow's request has given its last report. */
    bool settle() { return tov::test::pumpUntil ([this] { return ! ui.updateBusy; }, 12000); }
};

// Fixture for tests that run in the normal process and again in an isolated child. The server, the
// served package and the trusted certificate exist only in the child; the outer process leaves
// SetUp early with its default members.
class TovUiUpdateDownload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::String reason;
        const auto where = tov::test::runInOwnMountNamespace (reason);
        if (where == tov::test::Isolation::unavailable)
            GTEST_SKIP() << reason;
        // Three outcomes are possible: no namespace can be had, which skips the test with the
        // reason; this is the isolated child, which goes on; or this is the outer process, which
        // has nothing more to prepare.
        here = where == tov::test::Isolation::here;
        if (!here)
            return;

        folder = tov::test::makeUniqueFolder ("tov-update-e2e");
        www = folder.getChildFile ("www");
        www.createDirectory();
        writeBytes (www.getChildFile ("Tovmark-0.7.0.tar.xz"), package);

        // The folder is written into the Python text by name and looked into at each request, so
        // files put there later, such as gate-open, are seen without a restart.
        server = std::make_unique<SelfSignedHttpsServer> (folder.getChildFile ("tls"), serverReplies (www));
        if (!server->isRunning())
            GTEST_SKIP() << "no openssl or Python ssl here";

        // Only the test's certificate is trusted from here on, in this process alone.
        const auto ca = folder.getChildFile ("ca");
        ca.createDirectory();
        // The certificate goes in as the usual bundle file. The rehash below adds links named
        // after the certificate's hash, for clients that search the folder instead.
        ASSERT_TRUE (server->certificate().copyFileTo (ca.getChildFile ("ca-certificates.crt")));
        juce::ChildProcess rehash;
        if (rehash.start (juce::StringArray{ "openssl", "rehash", ca.getFullPathName() }))
            rehash.waitForProcessToFinish (10000);
        // From here on the folder lies over /etc/ssl/certs. A failure has to stop the test, since
        // the server's certificate would not be trusted and the downloads would fail for the wrong
        // reason.
        juce::ChildProcess mount;
        ASSERT_TRUE (mount.start (juce::StringArray{ "mount", "--bind", ca.getFullPathName(), "/etc/ssl/certs" }));
        const auto mountOutput = mount.readAllProcessOutput();
        ASSERT_EQ (mount.getExitCode(), 0u) << mountOutput;
    }

    void TearDown() override
    {
        // The server goes first, as it reads from the folder and writes its log there. gtest calls
        // TearDown after a skip or a failed SetUp too, and in the outer process no folder was
        // made, so the folder is deleted only if it was set.
        server.reset();
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    juce::String address (const juce::String& path) const { return server->base() + path; }

    juce::StringArray requestLog() const
    {
        // One entry per request: the path, a tab and the range. A request without a range keeps
        // the tab at its end, and a log that doesn't exist yet gives an empty list.
        juce::StringArray lines;
        lines.addLines (www.getChildFile ("requests.log").loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    bool here = false;
    // Must stay ahead of sha, which is computed from it: members are initialised in the order they
    // are declared.
    std::string package = makePackage (1 << 20, 11);
    juce::String sha = sha256Of (package);
    juce::File folder, www;
    std::unique_ptr<SelfSignedHttpsServer> server;
};
} // namespace

TEST_F (TovUiUpdateDownload, UpdateNowDownloadsChecksStagesAndHandsOver)
{
    if (!here)
        return;
    Attempt attempt (true);
    auto& ui = attempt.ui;
    // The gate address stops the transfer at half of the package, so the state in the middle can
    // be examined without racing the download.
    const auto offer = offerOf ("0.7.0", address ("/gate/Tovmark-0.7.0.tar.xz"), sha);
    deliver (attempt.rig.core, offer);
    ASSERT_TRUE (ui.popup.isVisible());

    std::vector<int> states;
    // Notes each change of state while it pumps, and looks before it asks whether it is done, so
    // the last state is in the list as well. A state that comes and goes between two looks is
    // missed. Both calls below add to the same list, which may end up as 1, 2, 4 or just 1, 4.
    const auto watch = [&] (const std::function<bool()>& done)
    {
        return tov::test::pumpUntil ([&]
                                     {
            if (states.empty() || states.back() != ui.updateState)
                states.push_back (ui.updateState);
            return done(); },
                                     12000);
    };

    ui.popup.onChoice (8);
    // Checked without pumping first: the state and the note have to change within the call itself.
    EXPECT_EQ (ui.updateState, 1);
    EXPECT_EQ (updateNoteOf (ui).status, "Starting download...");

    // Half the package has come; the note follows the progress.
    ASSERT_TRUE (watch ([&]
                        { return ui.updateStatus.startsWith ("Downloading ") && ui.view->note.footer == ui.updateStatus; }))
        << ui.updateStatus;
    // The download can't have finished yet, as the server holds the second half back until the
    // file below appears.
    EXPECT_EQ (ui.updateState, 1);
    EXPECT_EQ (updateNoteOf (ui).title, "Downloading update");
    EXPECT_EQ (updateNoteOf (ui).dismiss, "pause");

    // Lets the server go on at its next look, about 10 ms later at most. Whatever concerns the
    // half-finished download has to be checked before this line.
    ASSERT_TRUE (www.getChildFile ("gate-open").create());
    ASSERT_TRUE (watch ([&]
                        { return ! ui.updateBusy; }));

    // Downloading, maybe checking (a quick check may be overtaken by its result), then handed over.
    ASSERT_GE (states.size(), 2u);
    EXPECT_EQ (states.front(), 1);
    EXPECT_EQ (states.back(), 4);
    // Leaves out the last entry, which is the 4 checked above.
    for (size_t i = 0; i + 1 < states.size(); ++i)
        EXPECT_TRUE (states[i] == 1 || states[i] == 2) << "state " << states[i];

    EXPECT_EQ (ui.updateStatus, handedOver);
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    EXPECT_EQ (updateNoteOf (ui), (NoteTexts{ "Update scheduled", "Tovmark 0.7.0 is downloaded. Quit your DAW when ready; the update installs when it has quit. Your session stays untouched.", "", "cancel", handedOver }));

    const auto staged = ZB::Updater::stagingFile ("0.7.0", ".tar.xz");
    // Compared with == inside EXPECT_TRUE, so that a mismatch doesn't print the whole package.
    EXPECT_TRUE (readBytes (staged) == package);
    // Once the package is staged, nothing may be left under the partial name.
    EXPECT_FALSE (attempt.partial (sha).exists());

    // The state file names the package it is about, so its version, digest and address are
    // compared with the offer that was delivered.
    const auto state = juce::JSON::parse (stateFile().loadFileAsString());
    EXPECT_EQ (state.getProperty ("state", {}).toString(), "host-wait");
    EXPECT_EQ (state.getProperty ("version", {}).toString(), "0.7.0");
    EXPECT_EQ (state.getProperty ("sha256", {}).toString(), sha);
    EXPECT_EQ (state.getProperty ("download", {}).toString(), offer.download);

    // The companion runs as a process of its own, so its record may come a little after the UI
    // says that it has handed over.
    ASSERT_TRUE (tov::test::pumpUntil ([&]
                                       { return readRecords (attempt.helperRuns).size() == 1; },
                                       5000));
    const auto run = readRecords (attempt.helperRuns)[0];
    const auto recorded = run.getProperty ("argv", {});
    juce::StringArray argv;
    for (const auto& a : *recorded.getArray())
        argv.add (a.toString());
    // The call names the program, the staged package, its digest in lower case, the state file and
    // the id of this process, which is the host to wait for. Joined into one text each, both lists
    // are shown whole on a failure.
    const juce::StringArray expected{ attempt.helperProgram.getFullPathName(), staged.getFullPathName(), sha.toLowerCase(), stateFile().getFullPathName(), juce::String ((int) ::getpid()) };
    EXPECT_EQ (argv.joinIntoString ("\n"), expected.joinIntoString ("\n"));
    // One request in all, with no range after the tab: the package came in a single transfer.
    EXPECT_EQ (requestLog(), juce::StringArray ("/gate/Tovmark-0.7.0.tar.xz\t"));
}

TEST_F (TovUiUpdateDownload, EveryFailureEndsPausedWithTheDownloadersWords)
{
    if (!here)
        return;

    // rightDigest says whether the offer carries the package's true digest, helperThere whether
    // the companion program exists. savedState and staged are what must be found on disk
    // afterwards.
    struct Case
    {
        const char* name;
        juce::String address;
        bool rightDigest, helperThere;
        juce::String status, savedState;
        bool staged;
    };
    const std::vector<Case> cases = {
        { "wrong digest", address ("/Tovmark-0.7.0.tar.xz"), false, true, notPassed, "(none)", false },
        { "not found", address ("/status/404/Tovmark-0.7.0.tar.xz"), true, true, pausedByServer, "(none)", false },
        { "server error", address ("/status/500/Tovmark-0.7.0.tar.xz"), true, true, pausedByServer, "(none)", false },
        // Nothing listens on port 1.
        { "connection refused", "https://127.0.0.1:1/Tovmark-0.7.0.tar.xz", true, true, pausedByServer, "(none)", false },
        { "companion program missing", address ("/Tovmark-0.7.0.tar.xz"), true, false, notHandedOver, "ready", true },
        // Retrying would be sent the same way: the note says why and offers the release page.
        { "sent on to a plain http address", address ("/plain/Tovmark-0.7.0.tar.xz"), true, true, "The download address sends the download on to an address that is not secure. Get it from the site.", "(none)", false },
        { "sent round in a loop", address ("/loop/Tovmark-0.7.0.tar.xz"), true, true, "The download address redirects too often. Get it from the site.", "(none)", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case has a HOME and a UI of its own, as the cases share one version, and all but
        // the first the same digest, and would otherwise meet each other's files.
        Attempt attempt (c.helperThere);
        auto& ui = attempt.ui;
        // The wrong digest is a real one of other content. It is well formed, so the case fails in
        // the comparison and not over the format.
        const auto digest = c.rightDigest ? sha : sha256Of (package + "x");
        deliver (attempt.rig.core, offerOf ("0.7.0", c.address, digest));

        ui.view->onUpdateAnswer (true);
        EXPECT_EQ (ui.updateState, 1);
        ASSERT_TRUE (attempt.settle());

        // The end of the message sorts the cases: the two redirect cases end in state 6 with "get
        // it", the other five in state 5 with "try again".
        const bool retryHelps = !c.status.endsWith ("Get it from the site.");
        EXPECT_EQ (ui.updateState, retryHelps ? 5 : 6);
        EXPECT_EQ (ui.updateStatus, c.status);
        const NoteTexts note{ retryHelps ? "Update paused" : "Update not installed", c.status, retryHelps ? "try again" : "get it", "later", c.status };
        EXPECT_EQ (updateNoteOf (ui), note);
        // Only the case without a companion program gets past the checks: its package is staged
        // and the state "ready" is saved. The others leave neither.
        EXPECT_EQ (savedState(), c.savedState);
        EXPECT_EQ (ZB::Updater::stagingFile ("0.7.0", ".tar.xz").existsAsFile(), c.staged);
        // No record in any case: either the flow stopped before the hand-over or there was no
        // program to call.
        EXPECT_FALSE (readRecords (attempt.helperRuns).size() > 0);
    }
}

TEST_F (TovUiUpdateDownload, AFolderThatCannotBeChangedIsFoundOutBeforeAnyDownload)
{
    if (!here)
        return;

    struct Case
    {
        const char* name;
        bool inHome, bundleItself; // where the bundle is; which folder is read-only
    };
    const Case cases[] = {
        { "the folder holding the bundle, in the home", true, false },
        { "the bundle folder, in the home", true, true },
        { "a folder for all users", false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starts with a path where no program stands. The program is placed inside a bundle below,
        // because the flow's answer depends on where that bundle lies.
        Attempt attempt (false);
        auto& ui = attempt.ui;
        const auto vst3 = c.inHome ? attempt.rig.environment.home.getChildFile (".vst3") : folder.getChildFile ("usr-lib-vst3");
        const auto program = vst3.getChildFile ("Tovmark.vst3/Contents/x86_64-linux/zb_update_helper");
        // Written while the folder can still be changed; after the mounts below nothing could be
        // added to it.
        writeRecordingProgram (program, attempt.helperRuns);
        attempt.helper.reset();
        attempt.helper.emplace (program);

        // Read-only for root too: a mount of its own, in this process's namespace alone.
        const auto locked = c.bundleItself ? vst3.getChildFile ("Tovmark.vst3") : vst3;
        const auto path = locked.getFullPathName();
        juce::String output;
        // A read-only remount needs a mount point, so the folder is first bound onto itself. That
        // way only this folder is locked and not the whole file system it lies on.
        ASSERT_TRUE (runTool ({ "mount", "--bind", path, path }, output)) << output;
        ASSERT_TRUE (runTool ({ "mount", "-o", "remount,bind,ro", path }, output)) << output;

        deliver (attempt.rig.core, offerOf ("0.7.0", address ("/Tovmark-0.7.0.tar.xz"), sha));
        ui.view->onUpdateAnswer (true);
        ASSERT_TRUE (attempt.settle());
        // Undone before the checks, because a read-only mount would keep the folders from being
        // deleted at the end.
        runTool ({ "umount", path }, output);

        // In the home the message names the locked folder: .vst3 itself in the first case,
        // Tovmark.vst3 inside it in the second. The message for all users names none.
        const juce::String said = c.inHome ? "Tovmark is installed in a folder you can't change: " + path + "."
                                           : juce::String ("Tovmark is installed for all users: update it with the system's package manager.");
        // A folder in the home the user can make writable again: "try again" then goes on.
        EXPECT_EQ (ui.updateState, c.inHome ? 5 : 6);
        const auto expected = c.inHome ? NoteTexts{ "Update paused", said, "try again", "later", said } : NoteTexts{ "Update not installed", said, "get it", "later", said };
        EXPECT_EQ (updateNoteOf (ui), expected);
        // Neither a partial file nor a saved state may be there: the flow has to give up before it
        // leaves anything of the download on disk.
        EXPECT_FALSE (attempt.partial (sha).exists());
        EXPECT_EQ (savedState(), "(none)");
    }
    // The server and its log belong to the fixture, so this one check covers the three cases
    // together.
    EXPECT_TRUE (requestLog().isEmpty()) << "nothing was fetched";
}

TEST_F (TovUiUpdateDownload, PauseThenTryAgainGoesOnWhereTheDownloadStopped)
{
    if (!here)
        return;
    Attempt attempt (true);
    auto& ui = attempt.ui;
    deliver (attempt.rig.core, offerOf ("0.7.0", address ("/gate/Tovmark-0.7.0.tar.xz"), sha));

    ui.view->onUpdateAnswer (true);
    const auto partial = attempt.partial (sha);
    // Waits for bytes on disk and not only for the status, so that there is something to resume.
    // Half of the package is the most that can arrive, because this test doesn't open the gate.
    ASSERT_TRUE (tov::test::pumpUntil ([&]
                                       { return ui.updateStatus.startsWith ("Downloading ") && partial.getSize() >= 65536; },
                                       12000));

    // While a download runs, the answer false pauses it. State and note are checked without
    // pumping, so the pause must take effect within the call.
    ui.view->onUpdateAnswer (false);
    const juce::String paused ("Paused. Choose try again to continue the download.");
    EXPECT_EQ (ui.updateState, 5);
    EXPECT_FALSE (ui.updateBusy);
    EXPECT_EQ (updateNoteOf (ui), (NoteTexts{ "Update paused", paused, "try again", "later", paused }));
    // Measured after the pause: this length is where the next request has to begin.
    const auto kept = partial.getSize();
    EXPECT_GE (kept, 65536);
    EXPECT_LT (kept, (juce::int64) package.size());

    ui.view->onUpdateAnswer (true);
    EXPECT_EQ (ui.updateState, 1);
    // Works only with a true resume: a download begun again from 0 would be held at the gate for
    // some 30 seconds, longer than the 12 that settle() allows.
    ASSERT_TRUE (attempt.settle());

    EXPECT_EQ (ui.updateState, 4);
    EXPECT_EQ (ui.updateStatus, handedOver);
    EXPECT_TRUE (readBytes (ZB::Updater::stagingFile ("0.7.0", ".tar.xz")) == package);
    // With 524288 bytes kept, for example, the second entry would end in "bytes=524288-".
    const juce::StringArray requests{ juce::String ("/gate/Tovmark-0.7.0.tar.xz\t"), "/gate/Tovmark-0.7.0.tar.xz\tbytes=" + juce::String (kept) + "-" };
    EXPECT_EQ (requestLog(), requests);
    EXPECT_EQ (savedState(), "host-wait");
}
} // namespace TOV_UNITY_ID

#if defined(TOV_UPDATE_HELPER_TESTABLE) && defined(TOV_HOST)
namespace TOV_UNITY_ID
{
namespace
{
    // Carries the root folder from the outer process to the isolated one through the environment.
    constexpr const char* installRootVariable = "TOV_TEST_UPDATE_INSTALL_ROOT";

    /** A working copy of the built bundle: the module and the companion program's test build
        under its shipped name (the artwork is left out: the module loads without it). */
    bool copyBuiltBundle (const juce::File& target, const juce::String& version)
    {
        const juce::File built (TOV_VST3_BUNDLE);
        const auto binaries = target.getChildFile ("Contents/x86_64-linux");
        const auto resources = target.getChildFile ("Contents/Resources");
        const auto program = binaries.getChildFile ("zb_update_helper");
        // The chain stops at the first step that fails and returns false. The folders have to come
        // before the copies, and the execute permission after the copy it belongs to.
        return binaries.createDirectory() && resources.createDirectory()
               && built.getChildFile ("Contents/x86_64-linux/Tovmark.so").copyFileTo (binaries.getChildFile ("Tovmark.so"))
               && juce::File (TOV_UPDATE_HELPER_TESTABLE).copyFileTo (program) && program.setExecutePermission (true)
               && resources.getChildFile ("version.txt").replaceWithText (version);
    }
} // namespace

/** The whole way of an update: a "next version" bundle packed and signed by the release
    script, offered and served over HTTPS, downloaded and handed over by the main UI, and
    installed by the companion program over a bundle in a temporary ~/.vst3 once the host (the
    isolated test process) has quit. The outer test process prepares the bundles and checks the
    result; the isolated one plays the plug-in. */
class TovUiUpdateInstall : public TovUiUpdateDownload
{
protected:
    void SetUp() override
    {
        outer = !tov::test::isolatedChild();
        if (outer)
        {
            // The outer process prepares everything before it calls the base class's SetUp, since
            // that call starts the isolated run, which needs the finished bundles.
            root = tov::test::makeUniqueFolder ("tov-update-install");
            prepareBundles();
            // An ASSERT inside prepareBundles() only leaves that function, so its failure has to
            // be asked for here before going on.
            if (HasFatalFailure())
                return;
            ::setenv (installRootVariable, root.getFullPathName().toRawUTF8(), 1);
            // The companion program outlives the isolated process; it comes back here.
            ::prctl (PR_SET_CHILD_SUBREAPER, 1);
        }
        else
        {
            root = juce::File (juce::String (std::getenv (installRootVariable)));
        }
        // In the outer process this comes back when the isolated run is over, so the variable can
        // be removed afterwards.
        TovUiUpdateDownload::SetUp();
        if (outer)
            ::unsetenv (installRootVariable);
    }

    void TearDown() override
    {
        // Only the outer process goes on to delete the root: the isolated one quits first, while
        // the installation in that folder is still to come.
        TovUiUpdateDownload::TearDown();
        if (!outer)
            return;
        ::prctl (PR_SET_CHILD_SUBREAPER, 0);
        root.deleteRecursively();
    }

    void prepareBundles()
    {
        juce::String output;
        // The installed bundle says 0.6.5 and the offered one 0.7.0, so the version file alone
        // shows later which of them is in place.
        ASSERT_TRUE (copyBuiltBundle (installed(), "0.6.5"));
        // A new key pair for each run. The public half goes into the installed bundle before that
        // is copied, so both versions carry the same key; the private half stays outside the
        // bundles for the release script.
        const auto key = root.getChildFile ("release.pem");
        ASSERT_TRUE (runTool ({ "openssl", "genpkey", "-algorithm", "ed25519", "-out", key.getFullPathName() }, output)) << output;
        ASSERT_TRUE (runTool ({ "openssl", "pkey", "-in", key.getFullPathName(), "-pubout", "-out", installed().getChildFile ("Contents/Resources/update-key.pub").getFullPathName() }, output)) << output;

        const auto next = root.getChildFile ("next/Tovmark.vst3");
        ASSERT_TRUE (installed().copyDirectoryTo (next));
        ASSERT_TRUE (next.getChildFile ("Contents/Resources/version.txt").replaceWithText ("0.7.0"));
        ASSERT_TRUE (next.getChildFile ("Contents/x86_64-linux/zb_update_helper").setExecutePermission (true));
        // The package carries the version its bundle names; another one is refused.
        EXPECT_FALSE (runTool ({ "/bin/sh", juce::String (TOV_SOURCE_DIR) + "/scripts/pack-release", "--version", "0.7.1", next.getFullPathName(), key.getFullPathName(), root.getChildFile ("wrong").getFullPathName() }, output));
        // The run above must fail, and these lines pin down how: the script stopped over the
        // version and left no output folder behind.
        EXPECT_TRUE (output.contains ("the bundle is version 0.7.0, not 0.7.1")) << output;
        EXPECT_FALSE (root.getChildFile ("wrong").exists());
        // The --gzip option belongs with the .tar.gz name that release() looks for.
        ASSERT_TRUE (runTool ({ "/bin/sh", juce::String (TOV_SOURCE_DIR) + "/scripts/pack-release", "--gzip", "--version", "0.7.0", next.getFullPathName(), key.getFullPathName(), root.getChildFile ("release").getFullPathName() }, output)) << output;
        EXPECT_TRUE (output.contains ("(version 0.7.0)")) << output;
    }

    juce::File installed() const { return root.getChildFile (".vst3/Tovmark.vst3"); }
    // With a suffix this gives the files beside the package: ".sha256" leads to
    // Tovmark-0.7.0.tar.gz.sha256.
    juce::File release (const juce::String& suffix = {}) const { return root.getChildFile ("release/Tovmark-0.7.0.tar.gz" + suffix); }
    // The isolated process uses root/home as its HOME. This spells out the same data folder for
    // the outer process, whose HOME is a different one.
    juce::File dataFolder() const { return root.getChildFile ("home/.config/Tovmark"); }

    static juce::String listing (const juce::File& folder)
    {
        // One line per entry with its relative path and size, sorted because a directory is read
        // in no fixed order. Equal texts mean the same names and sizes.
        juce::StringArray lines;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
            lines.add (entry.getFile().getRelativePathFrom (folder) + " " + juce::String (entry.getFile().getSize()));
        lines.sort (false);
        return lines.joinIntoString ("\n");
    }

    /** The companion program's exit status once it has ended (it is this process's child
        by now), or nothing when none ended within the time. Other orphans of the isolated
        process come back here too and may end first; the companion, which waits for that
        process to quit, is the last one left. */
    static std::optional<int> companionExit()
    {
        // Collects ended children one after the other and remembers the latest status. waitpid()
        // gives 0 while children are still running, which leads to a short sleep, and a negative
        // value once none is left, which ends the wait with the last status. There are at most
        // 1000 rounds, about 20 seconds; after that the result is empty even if some children had
        // ended.
        std::optional<int> last;
        for (int waited = 0; waited < 20000; waited += 20)
        {
            int status = 0;
            const auto pid = ::waitpid (-1, &status, WNOHANG);
            if (pid > 0)
            {
                // A signal is kept apart from an exit status, which is at most 255: signal 9
                // becomes 1009.
                last = WIFEXITED (status) ? WEXITSTATUS (status) : 1000 + WTERMSIG (status);
                continue;
            }
            if (pid < 0)
                return last;
            juce::Thread::sleep (20);
        }
        return std::nullopt;
    }

    bool outer = true;
    juce::File root;
};

TEST_F (TovUiUpdateInstall, TheNextVersionIsDownloadedCheckedAndInstalledOnceTheHostHasQuit)
{
    // This half comes first in the text but runs last, in the outer process.
    if (!here)
    {
        // The plug-in's side has passed and its process has quit: the companion program goes on.
        const auto status = companionExit();
        ASSERT_TRUE (status.has_value()) << "the companion program never ended";
        EXPECT_EQ (*status, 0);

        EXPECT_EQ (installed().getChildFile ("Contents/Resources/version.txt").loadFileAsString(), "0.7.0");
        // Hidden entries are left out here and counted in the next line, so a leftover copy whose
        // name begins with a dot fails only the second check.
        EXPECT_EQ (installed().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
        EXPECT_EQ (installed().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "no temporary copy beside it";
        const auto stateFile = dataFolder().getChildFile ("update_pending.json");
        // Reads the file anew at each call, because the host runs below may change it.
        const auto stateNow = [&]
        { return juce::JSON::parse (stateFile.loadFileAsString()).getProperty ("state", {}).toString(); };
        EXPECT_EQ (stateNow(), "installed") << juce::JSON::parse (stateFile.loadFileAsString()).getProperty ("message", {}).toString();

        // Nothing of the update is left in the data folder: no package, no lock file.
        juce::StringArray copies;
        for (const auto& entry : juce::RangedDirectoryIterator (dataFolder(), true, "*", juce::File::findFilesAndDirectories))
        {
            // Besides the known names, the size limit catches a copy of more than a million bytes
            // under a name not listed here.
            const auto name = entry.getFile().getFileName();
            if (name.contains (".tar.") || name.endsWith (".part") || name.endsWith (".host-lock") || name.startsWith ("zb-install") || entry.getFile().getSize() > 1000000)
                copies.add (entry.getFile().getRelativePathFrom (dataFolder()));
        }
        // Joined into one text, so that a failure lists the leftovers by name.
        EXPECT_EQ (copies.joinIntoString (" "), "");

        // The new version under that user: a host that only scans it leaves the news alone;
        // its editor tells it, once, and puts the file to rest.
        const juce::String ownHome (std::getenv ("HOME"));
        ::setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
        juce::String output, shown;
        const bool scanned = runTool ({ TOV_HOST, "info", installed().getFullPathName() }, output);
        // Read between the two runs: the scan must leave "installed" as it is, and only opening
        // the editor may lead to "done".
        const auto afterScan = stateNow();
        const bool opened = runTool ({ TOV_HOST, "ui", installed().getFullPathName(), "--snapshots", root.getFullPathName(), "--script-text", "settle 8000" }, shown);
        ::setenv ("HOME", ownHome.toRawUTF8(), 1);
        EXPECT_TRUE (scanned) << output;
        EXPECT_TRUE (output.contains ("Loaded Tovmark")) << output;
        EXPECT_EQ (afterScan, "installed");
        EXPECT_TRUE (opened) << shown;
        EXPECT_EQ (stateNow(), "done");
        return;
    }

    // The isolated process: the plug-in under a HOME the outer process can still read later.
    ASSERT_TRUE (release().copyFileTo (www.getChildFile ("Tovmark-0.7.0.tar.gz")));
    // Taken before the flow starts, so that the bundle can be compared with it at the end.
    const auto installedBefore = listing (installed());
    // The debug variables are cleared by hand, as this test has no Rig. A Rig would delete its
    // temporary HOME on the way out, before the outer process could read the files in it.
    for (const auto* name : { "ZB_VIEW", "ZB_CARD", "ZB_GUIDE", "ZB_HELPMAP" })
        ::unsetenv (name);
    ::setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    ::setenv ("ZB_HELPER_TEST_POLL_S", "0.1", 1);
    ::setenv ("ZB_HELPER_TEST_SCAN_ROOT", juce::String ((int) ::getppid()).toRawUTF8(), 1);
    // Names the program inside the installed bundle, so that bundle is the one the update is meant
    // to replace.
    HelperAt helper (installed().getChildFile ("Contents/x86_64-linux/zb_update_helper"));

    TovCore core;
    auto ui = std::make_unique<TovUi> (core, false);
    // Digest and signature come from the files the release script wrote; trim() takes off a line
    // break at the end.
    auto offer = offerOf ("0.7.0", address ("/Tovmark-0.7.0.tar.gz"), release (".sha256").loadFileAsString().trim());
    offer.signature = release (".sig").loadFileAsString().trim();
    deliver (core, offer);
    ui->updateChosen();
    ASSERT_TRUE (tov::test::pumpUntil ([&]
                                       { return ! ui->updateBusy; },
                                       15000));

    EXPECT_EQ (ui->updateState, 4) << ui->updateStatus;
    EXPECT_EQ (ui->updateStatus, handedOver);
    const auto state = juce::JSON::parse (stateFile().loadFileAsString());
    EXPECT_EQ (state.getProperty ("state", {}).toString(), "host-wait");
    EXPECT_EQ (state.getProperty ("signature", {}).toString(), offer.signature);
    // Waiting for this process to quit, the companion program leaves the bundle alone.
    EXPECT_EQ (listing (installed()), installedBefore);
    // The UI goes before the core it is built on. The process can then quit, which is what the
    // companion program is waiting for.
    ui.reset();
}
} // namespace TOV_UNITY_ID
#endif
