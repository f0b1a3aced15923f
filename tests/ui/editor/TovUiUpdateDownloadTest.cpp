#include "TovUiUpdateSupport.h"

#include "support/UniqueFolder.h"
#include "update/UpdaterTestSupport.h"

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
constexpr const char* parentNamespaceVariable = "TOV_TEST_PARENT_MOUNT_NAMESPACE";

const juce::String pausedByServer ("Download paused. Choose retry to continue.");
const juce::String notPassed ("The download did not pass its checks. Choose retry.");
const juce::String handedOver ("Downloaded. Quit your DAW when ready.");
const juce::String notHandedOver ("Could not schedule the installer. Choose try again.");

juce::String mountNamespace()
{
    char link[128] = {};
    const auto n = ::readlink ("/proc/self/ns/mnt", link, sizeof (link) - 1);
    return n > 0 ? juce::String (link, (size_t) n) : juce::String();
}

enum class Where
{
    here,         // this process may replace /etc/ssl/certs: run the test
    childRan,     // the test ran in a child process; its outcome is reported here
    cannotIsolate // no mount namespace of our own here
};

/** In the child: here. Otherwise runs the current test in a child process inside a new mount
    namespace and reports the child's failures as this test's. */
Where runWithPrivateCertificates (juce::String& reason)
{
    const auto own = mountNamespace();
    if (const char* parent = std::getenv (parentNamespaceVariable))
    {
        if (own.isNotEmpty() && own != juce::String (parent))
            return Where::here;
        reason = "asked to run isolated, but the mount namespace is the parent's";
        return Where::cannotIsolate;
    }

    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto name = juce::String (info->test_suite_name()) + "." + info->name();
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

    ::setenv (parentNamespaceVariable, own.toRawUTF8(), 1);
    juce::ChildProcess child;
    const bool started = child.start (juce::StringArray{ "unshare", "--mount", "--propagation", "private", self.getFullPathName(), "--gtest_filter=" + name, "--gtest_color=no" },
                                      juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    ::unsetenv (parentNamespaceVariable);
    if (!started)
    {
        reason = "unshare could not be started";
        return Where::cannotIsolate;
    }

    const auto output = child.readAllProcessOutput();
    const auto exitCode = child.getExitCode();
    if (!output.contains ("[==========]") || output.contains ("[  SKIPPED ]"))
    {
        reason = "no private mount namespace here:\n" + output.trim().getLastCharacters (600);
        return Where::cannotIsolate;
    }
    EXPECT_EQ (exitCode, 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test.")) << output;
    return Where::childRan;
}

/** The server's answers: files of its folder by the last part of the path, with ranges;
    "/status/<code>/..." answers that status; "/gate/..." sends half of the file, then waits
    until the file "gate-open" appears before it sends the rest. Every request is logged as
    path, a tab and its Range header; "/plain/..." redirects to a plain http address. */
juce::String serverReplies (const juce::File& www)
{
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
    Rig rig;
    juce::File helperRuns = rig.environment.home.getChildFile ("helper-runs.jsonl");
    juce::File helperProgram = rig.environment.home.getChildFile ("bin/zb_update_helper");
    std::optional<HelperAt> helper;
    TovUi& ui = rig.build();

    explicit Attempt (bool withHelper)
    {
        if (withHelper)
            writeRecordingProgram (helperProgram, helperRuns);
        helper.emplace (helperProgram);
    }

    juce::File partial (const juce::String& sha) const { return ZB::Updater::cacheDirectory().getChildFile (sha.toLowerCase() + ".part"); }

    /** Pumps until the flow's request has given its last report. */
    bool settle() { return tov::test::pumpUntil ([this] { return ! ui.updateBusy; }, 12000); }
};

class TovUiUpdateDownload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::String reason;
        const auto where = runWithPrivateCertificates (reason);
        if (where == Where::cannotIsolate)
            GTEST_SKIP() << reason;
        here = where == Where::here;
        if (!here)
            return;

        folder = tov::test::makeUniqueFolder ("tov-update-e2e");
        www = folder.getChildFile ("www");
        www.createDirectory();
        writeBytes (www.getChildFile ("Tovmark-0.7.0.tar.xz"), package);

        server = std::make_unique<SelfSignedHttpsServer> (folder.getChildFile ("tls"), serverReplies (www));
        if (!server->isRunning())
            GTEST_SKIP() << "no openssl or Python ssl here";

        // Only the test's certificate is trusted from here on, in this process alone.
        const auto ca = folder.getChildFile ("ca");
        ca.createDirectory();
        ASSERT_TRUE (server->certificate().copyFileTo (ca.getChildFile ("ca-certificates.crt")));
        juce::ChildProcess rehash;
        if (rehash.start (juce::StringArray{ "openssl", "rehash", ca.getFullPathName() }))
            rehash.waitForProcessToFinish (10000);
        juce::ChildProcess mount;
        ASSERT_TRUE (mount.start (juce::StringArray{ "mount", "--bind", ca.getFullPathName(), "/etc/ssl/certs" }));
        const auto mountOutput = mount.readAllProcessOutput();
        ASSERT_EQ (mount.getExitCode(), 0u) << mountOutput;
    }

    void TearDown() override
    {
        server.reset();
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    juce::String address (const juce::String& path) const { return server->base() + path; }

    juce::StringArray requestLog() const
    {
        juce::StringArray lines;
        lines.addLines (www.getChildFile ("requests.log").loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    bool here = false;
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
    const auto offer = offerOf ("0.7.0", address ("/gate/Tovmark-0.7.0.tar.xz"), sha);
    deliver (attempt.rig.core, offer);
    ASSERT_TRUE (ui.popup.isVisible());

    std::vector<int> states;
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
    EXPECT_EQ (ui.updateState, 1);
    EXPECT_EQ (updateNoteOf (ui).status, "Starting download...");

    // Half the package has come; the note follows the progress.
    ASSERT_TRUE (watch ([&]
                        { return ui.updateStatus.startsWith ("Downloading ") && ui.view->note.footer == ui.updateStatus; }))
        << ui.updateStatus;
    EXPECT_EQ (ui.updateState, 1);
    EXPECT_EQ (updateNoteOf (ui).title, "Downloading update");
    EXPECT_EQ (updateNoteOf (ui).dismiss, "pause");

    ASSERT_TRUE (www.getChildFile ("gate-open").create());
    ASSERT_TRUE (watch ([&]
                        { return ! ui.updateBusy; }));

    // Downloading, maybe checking (a quick check may be overtaken by its result), then handed over.
    ASSERT_GE (states.size(), 2u);
    EXPECT_EQ (states.front(), 1);
    EXPECT_EQ (states.back(), 4);
    for (size_t i = 0; i + 1 < states.size(); ++i)
        EXPECT_TRUE (states[i] == 1 || states[i] == 2) << "state " << states[i];

    EXPECT_EQ (ui.updateStatus, handedOver);
    EXPECT_EQ (updateNoteOf (ui), (NoteTexts{ "Update scheduled", "Tovmark 0.7.0 is downloaded. Quit your DAW when ready; the update installs when it has quit. Your session stays untouched.", "", "cancel", handedOver }));

    const auto staged = ZB::Updater::stagingFile ("0.7.0", ".tar.xz");
    EXPECT_TRUE (readBytes (staged) == package);
    EXPECT_FALSE (attempt.partial (sha).exists());

    const auto state = juce::JSON::parse (stateFile().loadFileAsString());
    EXPECT_EQ (state.getProperty ("state", {}).toString(), "host-wait");
    EXPECT_EQ (state.getProperty ("version", {}).toString(), "0.7.0");
    EXPECT_EQ (state.getProperty ("sha256", {}).toString(), sha);
    EXPECT_EQ (state.getProperty ("download", {}).toString(), offer.download);

    ASSERT_TRUE (tov::test::pumpUntil ([&]
                                       { return readRecords (attempt.helperRuns).size() == 1; },
                                       5000));
    const auto run = readRecords (attempt.helperRuns)[0];
    const auto recorded = run.getProperty ("argv", {});
    juce::StringArray argv;
    for (const auto& a : *recorded.getArray())
        argv.add (a.toString());
    const juce::StringArray expected{ attempt.helperProgram.getFullPathName(), staged.getFullPathName(), sha.toLowerCase(), stateFile().getFullPathName(), juce::String ((int) ::getpid()) };
    EXPECT_EQ (argv.joinIntoString ("\n"), expected.joinIntoString ("\n"));
    EXPECT_EQ (requestLog(), juce::StringArray ("/gate/Tovmark-0.7.0.tar.xz\t"));
}

TEST_F (TovUiUpdateDownload, EveryFailureEndsPausedWithTheDownloadersWords)
{
    if (!here)
        return;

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
        // Retrying would be sent the same way: the note says the address is refused.
        { "sent on to a plain http address", address ("/plain/Tovmark-0.7.0.tar.xz"), true, true, "Could not validate the update address. Get it from the site.", "(none)", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Attempt attempt (c.helperThere);
        auto& ui = attempt.ui;
        const auto digest = c.rightDigest ? sha : sha256Of (package + "x");
        deliver (attempt.rig.core, offerOf ("0.7.0", c.address, digest));

        ui.view->onUpdateAnswer (true);
        EXPECT_EQ (ui.updateState, 1);
        ASSERT_TRUE (attempt.settle());

        EXPECT_EQ (ui.updateState, 5);
        EXPECT_EQ (ui.updateStatus, c.status);
        EXPECT_EQ (updateNoteOf (ui), (NoteTexts{ "Update paused", c.status, "try again", "later", c.status }));
        EXPECT_EQ (savedState(), c.savedState);
        EXPECT_EQ (ZB::Updater::stagingFile ("0.7.0", ".tar.xz").existsAsFile(), c.staged);
        EXPECT_FALSE (readRecords (attempt.helperRuns).size() > 0);
    }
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
    ASSERT_TRUE (tov::test::pumpUntil ([&]
                                       { return ui.updateStatus.startsWith ("Downloading ") && partial.getSize() >= 65536; },
                                       12000));

    ui.view->onUpdateAnswer (false);
    const juce::String paused ("Paused. Choose try again to continue the download.");
    EXPECT_EQ (ui.updateState, 5);
    EXPECT_FALSE (ui.updateBusy);
    EXPECT_EQ (updateNoteOf (ui), (NoteTexts{ "Update paused", paused, "try again", "later", paused }));
    const auto kept = partial.getSize();
    EXPECT_GE (kept, 65536);
    EXPECT_LT (kept, (juce::int64) package.size());

    ui.view->onUpdateAnswer (true);
    EXPECT_EQ (ui.updateState, 1);
    ASSERT_TRUE (attempt.settle());

    EXPECT_EQ (ui.updateState, 4);
    EXPECT_EQ (ui.updateStatus, handedOver);
    EXPECT_TRUE (readBytes (ZB::Updater::stagingFile ("0.7.0", ".tar.xz")) == package);
    const juce::StringArray requests{ juce::String ("/gate/Tovmark-0.7.0.tar.xz\t"), "/gate/Tovmark-0.7.0.tar.xz\tbytes=" + juce::String (kept) + "-" };
    EXPECT_EQ (requestLog(), requests);
    EXPECT_EQ (savedState(), "host-wait");
}
} // namespace TOV_UNITY_ID
