// The installer program as a real process: the release build for its command line, self-test
// and lock, and the test build (shortened waits, module scan narrowed to this test's own
// children, a bundle of the test's own) for whole runs on the real /proc that install signed
// archives. Also the Linux platform layer against child processes started here.
#ifdef TOV_UPDATE_HELPER

#include "update/UpdateHelperTestSupport.h"
#include "update/UpdatePackageSupport.h"
#include "update/UpdaterTestSupport.h"

#include "common/AppPaths.h"
#include "support/FullDisk.h"
#include "update/InstallLock.h"

#include "tools/update_helper/LinuxHelperPlatform.h"
#include "tools/update_helper/Sha256.h"
#include "tools/update_helper/UpdateHelper.h"
#include "update/Updater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/file.h>

namespace TOV_UNITY_ID
{

using namespace HelperTest;
namespace H = ZB::Helper;

namespace
{
/** Runs a program to its end and returns its exit status and standard output. */
std::pair<int, std::string> runToEnd (const std::string& program, const std::vector<std::string>& args)
{
    std::string out;
    const int status = H::run (program, args, &out);
    return { status, out };
}

/** An installed bundle with its key, a signed package of the next version, and its state
    file. */
struct ProcessRig
{
    ScratchDir dir;
    PackageTest::SigningKey key;
    std::string vst3 = dir / "vst3";
    std::string bundle;
    std::string packageBytes = PackageTest::makeArchive (PackageTest::bundleEntries ("0.7.0"), true);
    std::string package = dir / "Tovmark-0_7_0.tar.xz";
    std::string state = dir / "update_pending.json";
    std::string lock = state + ".host-lock";
    std::string digest = sha (packageBytes);
    std::string installedBefore;
    std::vector<std::string> extraEnvironment;

    ProcessRig()
    {
        ::mkdir (vst3.c_str(), 0755);
        bundle = PackageTest::installBundleAt (vst3, "0.6.5", key.publicPem());
        installedBefore = PackageTest::treeListing (bundle);
        writeFile (package, packageBytes, 0644);
        writeFile (state, pluginState (digest, "host-wait", "0.7.0", key.sign (packageBytes)));
    }

    std::vector<std::string> testEnvironment (double deadlineSeconds, double pollSeconds) const
    {
        auto environment = extraEnvironment;
        environment.push_back ("ZB_HELPER_TEST_POLL_S=" + std::to_string (pollSeconds));
        environment.push_back ("ZB_HELPER_TEST_DEADLINE_S=" + std::to_string (deadlineSeconds));
        environment.push_back ("ZB_HELPER_TEST_SCAN_ROOT=" + std::to_string (::getpid()));
        environment.push_back ("ZB_HELPER_TEST_BUNDLE=" + bundle);
        return environment;
    }

    /** The state file as the plug-in writes it for this package. */
    std::string stateFor (const std::string& value) const { return pluginState (digest, value, "0.7.0", key.sign (packageBytes)); }

    std::string installedVersion() const { return readFile (bundle + "/Contents/Resources/version.txt").value_or (""); }
    bool untouched() const { return PackageTest::treeListing (bundle) == installedBefore; }
    std::vector<std::string> leftovers() const { return filesNamed (vst3, ".Tovmark.vst3.install-"); }

    std::string stateMessage() const
    {
        const auto value = H::readState (state);
        const auto* message = value ? value->find ("message") : nullptr;
        return message != nullptr ? message->text : "";
    }

    pid_t startTestable (pid_t host, double deadlineSeconds = 600.0, const std::string& digestArg = "", double pollSeconds = 0.05) const
    {
        return spawn ({ TOV_UPDATE_HELPER_TESTABLE, package, digestArg.empty() ? digest : digestArg, state, std::to_string (host) },
                      testEnvironment (deadlineSeconds, pollSeconds));
    }

    /** The test build, for a host that has quit already; its exit status. */
    std::optional<int> runAfterHostQuit() const
    {
        HostProcess host;
        const auto gone = host.pid;
        host.stop();
        return waitExit (startTestable (gone));
    }

    /** The test build, started for a host that then quits, paused once it reaches the step
        named; it goes on once the file goOn is written. helper is 0 when it never got there. */
    struct Paused
    {
        pid_t helper = 0;
        std::string goOn;
    };
    Paused startPausedAt (const std::string& step)
    {
        Paused paused;
        paused.goOn = dir / "go-on";
        extraEnvironment = { "ZB_HELPER_TEST_PAUSE_AT=" + step, "ZB_HELPER_TEST_PAUSE_FILE=" + paused.goOn };
        HostProcess host;
        const auto helper = startTestable (host.pid);
        const auto waiting = lockHolds (digest);
        host.stop();
        if (waiting && eventually ([&]
                                   { return exists (paused.goOn + ".reached"); }))
            paused.helper = helper;
        return paused;
    }

    /** Makes bytes the staged package, named in the state with the offered version and
        signed with signature (by default the rig's key's signature of them). */
    void usePackage (const std::string& bytes, const std::string& offered = "0.7.0", std::optional<std::string> signature = {})
    {
        packageBytes = bytes;
        digest = sha (bytes);
        writeFile (package, bytes, 0644);
        writeFile (state, pluginState (digest, "host-wait", offered, signature.value_or (key.sign (bytes))));
    }

    pid_t startShipped (pid_t host) const
    {
        return spawn ({ TOV_UPDATE_HELPER, package, digest, state, std::to_string (host) });
    }

    bool lockHolds (const std::string& d) const
    {
        return eventually ([&]
                           { return readFile (lock) == d; });
    }

    /** Whether some process holds the lock file's advisory lock. */
    bool lockTaken() const
    {
        const int fd = ::open (lock.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool taken = ::flock (fd, LOCK_EX | LOCK_NB) != 0;
        ::close (fd);
        return taken;
    }

};

bool descriptorsMention (pid_t pid, const std::string& text)
{
    const auto listing = runToEnd ("/bin/ls", { "-l", "/proc/" + std::to_string (pid) + "/fd/" });
    return listing.second.find (text) != std::string::npos;
}
} // namespace

TEST (UpdateHelperProgram, SelfTestPrintsItsLineFromTheBuildAndFromTheBundle)
{
    for (const char* program : { TOV_UPDATE_HELPER, TOV_UPDATE_HELPER_IN_BUNDLE })
    {
        SCOPED_TRACE (program);
        const auto [status, out] = runToEnd (program, { "--self-test" });
        EXPECT_EQ (status, 0);
        EXPECT_EQ (out, "Mac deferred installer self-test PASS\n");
    }
}

TEST (UpdateHelperProgram, UsageErrorsExitTwoAndPrintNothing)
{
    ProcessRig rig;
    const auto before = readFile (rig.state);
    const std::vector<std::vector<std::string>> cases = {
        {},
        { "--self-test", "x" },
        { rig.package, rig.digest, rig.state },
        { rig.package, rig.digest, rig.state, "42", "x" },
        { rig.package, rig.digest, rig.state, "1" },
        { rig.package, rig.digest, rig.state, "0" },
        { rig.package, rig.digest, rig.state, "abc" },
        { rig.package, repeat ('A', 64), rig.state, "42" },
        { rig.dir / "Tovmark-0.7.0.PKG", rig.digest, rig.state, "42" },
        { "Tovmark-0_7_0.tar.xz", rig.digest, rig.state, "42" },
        { rig.package, rig.digest, "update_pending.json", "42" },
    };
    for (const auto& args : cases)
    {
        std::string trace;
        for (const auto& a : args)
            trace += "[" + a + "] ";
        SCOPED_TRACE (trace);
        const auto [status, out] = runToEnd (TOV_UPDATE_HELPER, args);
        EXPECT_EQ (status, H::exitUsage);
        EXPECT_EQ (out, "");
    }
    EXPECT_EQ (readFile (rig.state), before);
    EXPECT_FALSE (exists (rig.lock));
}

TEST (UpdateHelperProgram, SecondInstanceLeavesAndTheWaitingOneObeysACancel)
{
    ProcessRig rig;
    HostProcess host;
    ASSERT_GT (host.pid, 0);

    const auto first = rig.startShipped (host.pid);
    ASSERT_GT (first, 0);
    ASSERT_TRUE (rig.lockHolds (rig.digest));
    EXPECT_TRUE (rig.lockTaken());

    // Same package: leaves at once while the first one goes on waiting.
    const auto second = rig.startShipped (host.pid);
    EXPECT_EQ (waitExit (second), H::exitDone);
    EXPECT_TRUE (stillRunning (first));
    EXPECT_EQ (readFile (rig.state), rig.stateFor ("host-wait"));

    // The plug-in cancels: the next poll (3 s) ends the wait without a write.
    const auto cancelled = rig.stateFor ("ready");
    writeFile (rig.state, cancelled);
    EXPECT_EQ (waitExit (first), H::exitDone);
    EXPECT_EQ (readFile (rig.state), cancelled);
    EXPECT_FALSE (rig.lockTaken());              // released when the program ended
    EXPECT_EQ (readFile (rig.lock), rig.digest); // and never deleted
}

TEST (UpdateHelperProgram, InstallsOnceTheHostHasQuit)
{
    for (const bool collected : { true, false })
    {
        SCOPED_TRACE (collected ? "host collected" : "host ended, not yet collected");
        ProcessRig rig;
        HostProcess host;

        // A descriptor the helper inherits by accident is closed at once.
        const auto marker = rig.dir / "inherited-marker";
        writeFile (marker, "x");
        const int inherited = ::open (marker.c_str(), O_RDONLY);
        const auto helper = rig.startTestable (host.pid);
        ::close (inherited);
        ASSERT_GT (helper, 0);
        ASSERT_TRUE (rig.lockHolds (rig.digest));

        // Many polls later it still waits for the host.
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        EXPECT_TRUE (stillRunning (helper));
        EXPECT_EQ (stateOf (rig.state), "host-wait");
        EXPECT_TRUE (rig.untouched());
        EXPECT_FALSE (descriptorsMention (helper, marker));

        host.stop (!collected);
        EXPECT_EQ (waitExit (helper), H::exitDone);
        host.reapZombie();
        EXPECT_EQ (stateOf (rig.state), "installed");
        EXPECT_EQ (rig.installedVersion(), "0.7.0");
        // The new bundle exactly as packed: the old one's key file went with it.
        EXPECT_FALSE (exists (rig.bundle + "/Contents/Resources/update-key.pub"));
        EXPECT_TRUE (rig.leftovers().empty());
        EXPECT_EQ (loadableBundles (rig.vst3), std::vector<std::string>{ rig.bundle });
        // The package and the lock file are gone; only the state file stays.
        EXPECT_EQ (filesNamed (rig.dir.path(), "").size(), 5u) << "., .., vst3, state and the marker";
    }
}

TEST (UpdateHelperProgram, WaitsWhileAnotherProcessMapsTheModule)
{
    struct Case
    {
        const char* file;
        bool blocks;
    };
    const Case cases[] = {
        { "Tovmark.so", true },
        { "zb_update_helper", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        ProcessRig rig;
        const auto binaryFolder = rig.dir / "Tovmark.vst3/Contents/x86_64-linux";
        ASSERT_EQ (::system (("mkdir -p '" + binaryFolder + "'").c_str()), 0);
        writeFile (binaryFolder + "/" + c.file, std::string (8192, 'm'), 0755);

        MappingProcess otherHost (binaryFolder + "/" + c.file);
        ASSERT_TRUE (otherHost.mapped);

        HostProcess host;
        const auto helper = rig.startTestable (host.pid);
        ASSERT_GT (helper, 0);
        ASSERT_TRUE (rig.lockHolds (rig.digest));
        host.stop();

        if (c.blocks)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (500));
            EXPECT_TRUE (stillRunning (helper));
            EXPECT_EQ (stateOf (rig.state), "host-wait");

            // Unloaded while that process lives on.
            ASSERT_TRUE (otherHost.unmap());
        }
        EXPECT_EQ (waitExit (helper), H::exitDone);
        EXPECT_EQ (stateOf (rig.state), "installed");
        EXPECT_EQ (rig.installedVersion(), "0.7.0");
    }
}

TEST (UpdateHelperProgram, EveryRefusalLeavesTheOldBundleWorking)
{
    const auto withEntry = [] (PackageTest::Entry extra)
    {
        auto entries = PackageTest::bundleEntries ("0.7.0");
        entries.push_back (extra);
        return PackageTest::makeArchive (entries, true);
    };
    const auto noModule = []
    {
        auto entries = PackageTest::bundleEntries ("0.7.0");
        entries.erase (entries.begin() + 3);
        return PackageTest::makeArchive (entries, true);
    }();
    const auto climbing = withEntry ({ "Tovmark.vst3/../escaped", 'f', "x" });
    const auto outsideLink = withEntry ({ "Tovmark.vst3/Contents/home", 'l', "../../.." });
    std::string deep = "Tovmark.vst3/";
    for (int i = 0; i < 100000; ++i)
        deep += "d/";
    const auto tooDeep = withEntry ({ deep + "f", 'f', "x" });
    const auto tooDeepMessage = "the update archive holds a path deeper than 64 folders: " + deep.substr (0, 160) + "...";
    const auto sparse = withEntry ({ "Tovmark.vst3/Contents/Resources/big", 's', "data" });
    const auto release065 = PackageTest::makeArchive (PackageTest::bundleEntries ("0.6.5"), true);
    const auto secondBundle = withEntry ({ "Tovmark.vst3/Contents/Resources/Extra.vst3/Contents/x86_64-linux/Extra.so", 'f', "x" });

    const auto repack = [] (ProcessRig& r, const std::string& bytes, const std::string& offered = "0.7.0")
    { r.usePackage (bytes, offered); };

    struct Case
    {
        const char* name;
        std::function<void (ProcessRig&)> prepare;
        double deadlineSeconds;
        bool hostStays;
        int exitCode;
        const char* finalState; // "failed": the machine's, tried again; else the package's, final
        const char* message;
        bool packageThere = true;
    };
    const Case cases[] = {
        { "deadline reached while the host runs", [] (ProcessRig&) {}, 0.5, true, H::exitGaveUp, "failed", "Tovmark stayed in use for a whole day" },
        { "wrong digest", [] (ProcessRig& r)
          { writeFile (r.package, r.packageBytes + "x", 0644); },
          600, false, H::exitGaveUp, "failed", "the downloaded update does not match its checksum" },
        { "package missing", [] (ProcessRig& r)
          { ::unlink (r.package.c_str()); },
          600, false, H::exitGaveUp, "failed", "the downloaded update is missing", false },
        { "package over 1 GiB", [] (ProcessRig& r)
          { ::truncate (r.package.c_str(), (off_t (1) << 30) + 1); },
          600, false, H::exitGaveUp, "failed", "the downloaded update is larger than any Tovmark update can be" },
        { "wrong signature", [] (ProcessRig& r)
          { writeFile (r.state, pluginState (r.digest, "host-wait", "0.7.0", PackageTest::SigningKey().sign (r.packageBytes))); },
          600, false, H::exitAssessmentRefused, "ready", "the update's signature does not match the installed bundle's key" },
        { "no key file", [] (ProcessRig& r)
          { ::unlink ((r.bundle + "/Contents/Resources/update-key.pub").c_str()); r.installedBefore = PackageTest::treeListing (r.bundle); },
          600, false, H::exitAssessmentRefused, "ready", "the installed bundle has no update key, so the update cannot be checked" },
        { "archive with ../", [&] (ProcessRig& r)
          { repack (r, climbing); },
          600, false, H::exitOpenFailed, "recovery", "the update archive holds a path outside its folder: Tovmark.vst3/../escaped" },
        { "archive with a link leading outside", [&] (ProcessRig& r)
          { repack (r, outsideLink); },
          600, false, H::exitOpenFailed, "recovery", "the update archive holds a link leading outside the bundle: Tovmark.vst3/Contents/home" },
        { "archive without the module", [&] (ProcessRig& r)
          { repack (r, noModule); },
          600, false, H::exitOpenFailed, "recovery", "the update holds no Tovmark.so or no zb_update_helper" },
        // A signed package of an older release, offered as a newer one or again.
        { "an old release offered as a new version", [&] (ProcessRig& r)
          { repack (r, release065, "0.7.1"); },
          600, false, H::exitOpenFailed, "recovery", "the update is version 0.6.5, not 0.7.1 as offered" },
        { "the installed release offered again", [&] (ProcessRig& r)
          { repack (r, release065, "0.6.5"); },
          600, false, H::exitOpenFailed, "recovery", "the update 0.6.5 is not newer than the installed 0.6.5" },
        { "a path 100000 folders deep", [&] (ProcessRig& r)
          { repack (r, tooDeep); },
          600, false, H::exitOpenFailed, "recovery", tooDeepMessage.c_str() },
        { "a sparse member declaring 10 GiB", [&] (ProcessRig& r)
          { repack (r, sparse); },
          600, false, H::exitOpenFailed, "recovery", "the update archive holds a sparse file: Tovmark.vst3/Contents/Resources/big" },
        { "a second plug-in bundle inside", [&] (ProcessRig& r)
          { repack (r, secondBundle); },
          600, false, H::exitOpenFailed, "recovery", "the update archive holds a second plug-in bundle: Tovmark.vst3/Contents/Resources/Extra.vst3/Contents/x86_64-linux/Extra.so" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessRig rig;
        c.prepare (rig);
        HostProcess host;
        const auto helper = rig.startTestable (host.pid, c.deadlineSeconds);
        ASSERT_GT (helper, 0);
        if (!c.hostStays)
        {
            ASSERT_TRUE (rig.lockHolds (rig.digest));
            host.stop();
        }
        EXPECT_EQ (waitExit (helper), c.exitCode);
        EXPECT_EQ (stateOf (rig.state), c.finalState);
        EXPECT_EQ (rig.stateMessage(), c.message);
        EXPECT_TRUE (rig.untouched());
        EXPECT_EQ (rig.installedVersion(), "0.6.5");
        EXPECT_TRUE (rig.leftovers().empty());
        EXPECT_EQ (loadableBundles (rig.vst3), std::vector<std::string>{ rig.bundle });
        EXPECT_FALSE (exists (rig.dir / "escaped"));
        EXPECT_EQ (exists (rig.package), c.packageThere) << "kept after a refusal";
        EXPECT_FALSE (rig.lockTaken()) << "nobody is left behind";
    }
}

TEST (UpdateHelperProgram, ABundleInAFolderThisUserCannotChangeIsLeftAlone)
{
    struct Case
    {
        const char* name;
        bool bundleItself; // the bundle folder cannot be changed, else the folder holding it
        bool inHome;
        const char* state; // "failed": the user can fix it and the package is tried again
    };
    const Case cases[] = {
        { "the folder holding it, in the home", false, true, "failed" },
        { "the bundle folder, in the home", true, true, "failed" },
        { "a folder outside the home", false, false, "ready" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessRig rig;
        const auto locked = c.bundleItself ? rig.bundle : rig.vst3;
        if (c.inHome)
            rig.extraEnvironment.push_back ("HOME=" + rig.dir.path());
        HostProcess host;
        pid_t helper = -1;
        if (::geteuid() == 0)
        {
            // Root writes wherever permissions say no; a read-only mount stops it as well.
            const auto script = "mount --bind '" + locked + "' '" + locked + "' && mount -o remount,bind,ro '" + locked + "' && exec \"$0\" \"$@\"";
            helper = spawn ({ "/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script, TOV_UPDATE_HELPER_TESTABLE, rig.package, rig.digest, rig.state, std::to_string (host.pid) },
                            rig.testEnvironment (600, 0.05));
        }
        else
        {
            ::chmod (locked.c_str(), 0555);
            helper = rig.startTestable (host.pid);
        }
        // Found out before the package is read: not its digest, the folder is named.
        writeFile (rig.package, "not the package", 0644);
        ASSERT_GT (helper, 0);
        const bool lockTaken = rig.lockHolds (rig.digest);
        host.stop();
        const auto code = waitExit (helper);
        ::chmod (locked.c_str(), 0755);
        if (::geteuid() == 0 && !lockTaken)
            GTEST_SKIP() << "no mount namespace here";
        EXPECT_EQ (code, H::exitAssessmentRefused);
        EXPECT_EQ (stateOf (rig.state), c.state);
        EXPECT_EQ (rig.stateMessage(), c.inHome ? "it is installed in a folder you can't change: " + locked
                                                : std::string ("it is installed for all users: update it with the system's package manager"));
        EXPECT_TRUE (rig.untouched());
    }
}

TEST (UpdateHelperProgram, AnInstallStoppedAtAnyPointLeavesOneBundleAndIsMended)
{
    struct Case
    {
        const char* stopAt;
        bool exchange;
        const char* afterStop; // the bundle right after the stop ("" when none is in place)
        const char* mended;    // the bundle once tidied up
    };
    const Case cases[] = {
        { "unpacking", true, "0.6.5", "0.6.5" },
        { "extracted", true, "0.6.5", "0.6.5" },
        { "swapped", true, "0.7.0", "0.7.0" },
        { "extracted", false, "0.6.5", "0.6.5" },
        { "aside", false, "", "0.6.5" },
        { "swapped", false, "0.7.0", "0.7.0" },
    };
    for (const auto& c : cases)
    {
        // Tidied up by the program's next run, whatever it was started for, and by the
        // plug-in when it is loaded.
        for (const bool byPlugIn : { false, true })
        {
            SCOPED_TRACE (std::string (c.stopAt) + (c.exchange ? " (exchange)" : " (two renames)") + (byPlugIn ? ", mended by the plug-in" : ", mended by the program"));
            ProcessRig rig;
            rig.extraEnvironment.push_back (std::string ("ZB_HELPER_TEST_STOP_AT=") + c.stopAt);
            if (!c.exchange)
                rig.extraEnvironment.push_back ("ZB_HELPER_TEST_NO_EXCHANGE=1");
            HostProcess host;
            const auto helper = rig.startTestable (host.pid);
            ASSERT_TRUE (rig.lockHolds (rig.digest));
            host.stop();
            EXPECT_EQ (waitExit (helper), 1000 + SIGKILL);
            EXPECT_EQ (rig.installedVersion(), c.afterStop);
            EXPECT_FALSE (filesNamed (rig.vst3, ".Tovmark.vst3.").empty());

            // A host scanning the folder now finds the one bundle in place, never a second.
            const auto inPlace = std::string (c.afterStop).empty() ? std::vector<std::string>{} : std::vector<std::string>{ rig.bundle };
            EXPECT_EQ (loadableBundles (rig.vst3), inPlace);

            if (byPlugIn)
            {
                ZB::Updater::setHelperForTesting (juce::File (rig.bundle + "/Contents/x86_64-linux/zb_update_helper"));
                const auto tidy = ZB::Updater::tidyInterruptedInstall();
                ZB::Updater::setHelperForTesting ({});
                ASSERT_NE (tidy, nullptr);
                EXPECT_TRUE (eventually ([&]
                                         { return !tidy->isRunning(); }));

                // The plug-in loaded from the old bundle says that the update did not go in,
                // and keeps the package to hand it over again.
                if (std::string (c.mended) == "0.6.5")
                {
                    PrivateHome home;
                    writeBytes (AppPaths::dataDir().getChildFile ("update_pending.json"), readFile (rig.state).value_or (""));
                    const auto outcome = ZB::Updater::takeInstallOutcome();
                    EXPECT_EQ (outcome.kind, ZB::Updater::InstallOutcome::Kind::failed);
                    EXPECT_TRUE (outcome.fresh);
                    EXPECT_EQ (outcome.reason, "the update program was stopped before it had finished");
                }
            }
            else
            {
                rig.extraEnvironment.clear();
                writeFile (rig.state, rig.stateFor ("ready"));
                HostProcess nextHost;
                EXPECT_EQ (waitExit (rig.startTestable (nextHost.pid)), H::exitDone);
            }
            EXPECT_EQ (rig.installedVersion(), c.mended);
            EXPECT_TRUE (filesNamed (rig.vst3, ".Tovmark.vst3.").empty());
            EXPECT_EQ (loadableBundles (rig.vst3), std::vector<std::string>{ rig.bundle });
            if (std::string (c.mended) == "0.6.5")
            {
                EXPECT_TRUE (rig.untouched());
            }
        }
    }
}

TEST (UpdateHelperProgram, LeftoversNoPathCanNameNeverStopTheNextInstall)
{
    ProcessRig rig;
    // Left by an earlier program: a copy of a bundle one level down, where hosts find it, and
    // a tree whose paths are longer than PATH_MAX.
    ::mkdir ((rig.vst3 + "/.Tovmark.vst3.install-old").c_str(), 0700);
    PackageTest::installBundleAt (rig.vst3 + "/.Tovmark.vst3.install-old", "0.6.5", "");
    ASSERT_TRUE (makeDeepChain (rig.vst3, ".Tovmark.vst3.install-deep", 2100));
    ASSERT_EQ (loadableBundles (rig.vst3).size(), 2u);

    HostProcess host;
    const auto helper = rig.startTestable (host.pid);
    ASSERT_TRUE (rig.lockHolds (rig.digest));
    host.stop();
    EXPECT_EQ (waitExit (helper), H::exitDone);
    EXPECT_EQ (stateOf (rig.state), "installed");
    EXPECT_EQ (rig.installedVersion(), "0.7.0");
    EXPECT_TRUE (filesNamed (rig.vst3, ".Tovmark.vst3.").empty());
    EXPECT_EQ (loadableBundles (rig.vst3), std::vector<std::string>{ rig.bundle });
}

TEST (UpdateHelperProgram, TheTidyingNeverEntersAFolderMountedInALeftover)
{
    if (::geteuid() != 0 || ::system ("/usr/bin/unshare --mount --propagation private true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no mount namespace here";
    ProcessRig rig;
    const auto outside = rig.dir / "outside";
    ::mkdir (outside.c_str(), 0755);
    writeFile (outside + "/keep", "kept");
    // Something mounted inside a leftover, and on a leftover itself.
    const auto leftover = rig.vst3 + "/.Tovmark.vst3.install-mounted";
    ::mkdir (leftover.c_str(), 0755);
    ::mkdir ((leftover + "/inside").c_str(), 0755);
    const auto mountedOn = rig.vst3 + "/.Tovmark.vst3.install-on";
    ::mkdir (mountedOn.c_str(), 0755);
    writeFile (rig.state, rig.stateFor ("ready")); // nothing to install: only the tidying runs

    HostProcess host;
    const auto script = "mount --bind '" + outside + "' '" + leftover + "/inside' && mount --bind '" + outside + "' '" + mountedOn + "' && exec \"$0\" \"$@\"";
    const auto helper = spawn ({ "/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script, TOV_UPDATE_HELPER_TESTABLE, rig.package, rig.digest, rig.state, std::to_string (host.pid) },
                              rig.testEnvironment (600, 0.05));
    ASSERT_GT (helper, 0);
    EXPECT_EQ (waitExit (helper), H::exitDone);
    EXPECT_EQ (readFile (outside + "/keep"), "kept");
    EXPECT_EQ (filesNamed (rig.vst3, ".Tovmark.vst3.stale-").size(), 1u) << "moved aside, not emptied";
    EXPECT_TRUE (rig.untouched());
}

TEST (UpdateHelperProgram, ANewerScheduleTakesOverFromAnOlderWaitingInstance)
{
    ProcessRig rig;
    const auto olderDigest = repeat ('a', 64);
    writeFile (rig.state, pluginState (olderDigest, "host-wait"));
    HostProcess host;

    // The older one polls slowly, so the newer one most likely finds the lock still held.
    const auto older = rig.startTestable (host.pid, 600.0, olderDigest, 2.0);
    ASSERT_GT (older, 0);
    ASSERT_TRUE (rig.lockHolds (olderDigest));

    // The plug-in schedules a newer package: the older instance leaves at its next poll and
    // the newer one takes the lock.
    writeFile (rig.state, rig.stateFor ("host-wait"));
    const auto newer = rig.startTestable (host.pid);
    ASSERT_GT (newer, 0);
    EXPECT_EQ (waitExit (older), H::exitDone);
    ASSERT_TRUE (rig.lockHolds (rig.digest));
    EXPECT_TRUE (stillRunning (newer));

    host.stop();
    EXPECT_EQ (waitExit (newer), H::exitDone);
    EXPECT_EQ (stateOf (rig.state), "installed");
}

TEST (UpdateHelperProgram, AnOlderInstanceKeepsTheLockUntilThePlugInNamesTheNewPackage)
{
    ProcessRig rig;
    const auto olderDigest = repeat ('a', 64);
    writeFile (rig.state, pluginState (olderDigest, "host-wait"));
    HostProcess host;
    const auto older = rig.startTestable (host.pid, 600.0, olderDigest);
    ASSERT_TRUE (rig.lockHolds (olderDigest));

    // Started before the plug-in wrote its state: the state names the older package, so the
    // newer instance has nothing to do.
    const auto early = rig.startTestable (host.pid);
    EXPECT_EQ (waitExit (early), H::exitDone);
    EXPECT_TRUE (stillRunning (older));
    EXPECT_EQ (readFile (rig.lock), olderDigest);

    writeFile (rig.state, rig.stateFor ("host-wait"));
    EXPECT_EQ (waitExit (older), H::exitDone);
    host.stop();
}

namespace
{
/** Runs a program with extra environment variables to its end; its exit status. */
int runWith (const std::vector<std::string>& argv, const std::vector<std::string>& environment)
{
    const auto pid = spawn (argv, environment);
    const auto code = pid > 0 ? waitExit (pid) : std::nullopt;
    return code.value_or (-1);
}

/** A locale of that name made for the test where the system has none (in the folder given as
    LOCPATH); nothing needed for C and C.UTF-8. */
std::vector<std::string> localeEnvironment (const std::string& name, const ScratchDir& dir)
{
    std::vector<std::string> environment{ "LC_ALL=" + name, "LANG=" + name };
    if (name == "en_US.UTF-8")
    {
        const auto folder = dir / "locales";
        ::mkdir (folder.c_str(), 0755);
        if (runWith ({ "/usr/bin/localedef", "-i", "en_US", "-f", "UTF-8", folder + "/en_US.UTF-8" }, {}) <= 1)
            environment.push_back ("LOCPATH=" + folder);
    }
    return environment;
}
} // namespace

TEST (UpdateHelperProgram, FileNamesInAnyLettersInstallInAnyLocale)
{
    // A bundle whose names are not all ASCII: composed and decomposed accents, other scripts,
    // and bytes that are not UTF-8 at all. Each must arrive exactly as it left.
    const std::vector<std::string> names = {
        "Contents/Resources/Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9" "e.txt",
        "Contents/Resources/Cre\xcc\x80" "me.txt",
        "Contents/Resources/\xe9\x9f\xb3/\xe3\x83\x8e\xe3\x83\xbc\xe3\x83\x88.txt",
        "Contents/Resources/raw-\xff\xfe.bin",
    };
    for (const std::string locale : { "C", "C.UTF-8", "en_US.UTF-8" })
    {
        SCOPED_TRACE (locale);
        ProcessRig rig;
        const auto environment = localeEnvironment (locale, rig.dir);
        const auto source = rig.dir / "next";
        ::mkdir (source.c_str(), 0755);
        const auto next = PackageTest::installBundleAt (source, "0.7.0", rig.key.publicPem());
        for (const auto& name : names)
        {
            const auto path = next + "/" + name;
            ::mkdir (ZB::InstallFolder::parentOf (path).c_str(), 0755);
            ASSERT_TRUE (writeFile (path, "contents of " + name, 0644)) << name;
        }
        const auto keyFile = rig.dir / "release.pem";
        writeFile (keyFile, rig.key.privatePem());

        ASSERT_EQ (runWith ({ "/bin/sh", TOV_PACK_RELEASE, next, keyFile, rig.dir / "out" }, environment), 0);
        const auto packed = readFile (rig.dir / "out/Tovmark-0.7.0.tar.xz");
        ASSERT_TRUE (packed);
        rig.usePackage (*packed, "0.7.0", readFile (rig.dir / "out/Tovmark-0.7.0.tar.xz.sig").value_or (""));

        rig.extraEnvironment = environment;
        HostProcess host;
        const auto helper = rig.startTestable (host.pid);
        ASSERT_TRUE (rig.lockHolds (rig.digest));
        host.stop();
        EXPECT_EQ (waitExit (helper), H::exitDone);
        EXPECT_EQ (stateOf (rig.state), "installed") << rig.stateMessage();
        EXPECT_EQ (PackageTest::treeListing (rig.bundle), PackageTest::treeListing (next));
    }
}

TEST (UpdateHelperProgram, TheReleaseScriptPacksTheVersionFirstAndAWrongOneIsRefusedBeforeTheRest)
{
    ProcessRig rig;
    const auto source = rig.dir / "next";
    ::mkdir (source.c_str(), 0755);
    const auto next = PackageTest::installBundleAt (source, "0.6.5", "");
    writeFile (next + "/Contents/Resources/zzz-last.bin", std::string (100000, 'z'));
    const auto keyFile = rig.dir / "release.pem";
    writeFile (keyFile, rig.key.privatePem());
    ASSERT_EQ (runWith ({ "/bin/sh", TOV_PACK_RELEASE, "--gzip", next, keyFile, rig.dir / "out" }, {}), 0);
    const auto packed = readFile (rig.dir / "out/Tovmark-0.6.5.tar.gz").value_or ("");
    const auto listing = runToEnd ("/bin/tar", { "-tzf", rig.dir / "out/Tovmark-0.6.5.tar.gz" }).second;
    EXPECT_EQ (listing.substr (0, listing.find ('\n')), "Tovmark.vst3/Contents/Resources/version.txt");

    // An old signed release offered as a new one: refused before a file of it is written
    // (the program would kill itself after the first).
    rig.usePackage (packed);
    rig.extraEnvironment.push_back ("ZB_HELPER_TEST_STOP_AT=unpacking");
    EXPECT_EQ (rig.runAfterHostQuit(), H::exitOpenFailed);
    EXPECT_EQ (stateOf (rig.state), "recovery");
    EXPECT_EQ (rig.stateMessage(), "the update is version 0.6.5, not 0.7.0 as offered");
    EXPECT_TRUE (rig.untouched());
    EXPECT_TRUE (rig.leftovers().empty());
}

TEST (UpdateHelperProgram, AModuleLoadedDuringTheUnpackingHoldsTheSwapBack)
{
    ProcessRig rig;
    const auto [helper, pause] = rig.startPausedAt ("unpacking");
    ASSERT_GT (helper, 0);

    // A host starts while the package is being unpacked and loads the installed module.
    MappingProcess lateHost (rig.bundle + "/Contents/x86_64-linux/Tovmark.so");
    ASSERT_TRUE (lateHost.mapped);
    writeFile (pause, "");

    // Many polls later the program still waits, the bundle under that host untouched.
    std::this_thread::sleep_for (std::chrono::milliseconds (1000));
    EXPECT_TRUE (stillRunning (helper));
    EXPECT_EQ (stateOf (rig.state), "host-wait");
    EXPECT_TRUE (rig.untouched());
    EXPECT_EQ (loadableBundles (rig.vst3), std::vector<std::string>{ rig.bundle });

    ASSERT_TRUE (lateHost.unmap());
    EXPECT_EQ (waitExit (helper), H::exitDone);
    EXPECT_EQ (stateOf (rig.state), "installed");
    EXPECT_EQ (rig.installedVersion(), "0.7.0");
    EXPECT_TRUE (rig.leftovers().empty());
}

TEST (UpdateHelperProgram, WhileThePlugInHoldsTheLockAProgramWaitsForItRatherThanLeave)
{
    ProcessRig rig;
    // An earlier run for this package left its digest in the lock file; the plug-in tidies up.
    ZB::InstallLock::Lock plugIn (ZB::InstallLock::pathFor (rig.state), true);
    ASSERT_TRUE (plugIn.writeDigest (rig.digest));
    ASSERT_TRUE (plugIn.takeShared());

    // The host has quit already: holding the lock, the program would install at once.
    HostProcess host;
    const auto gone = host.pid;
    host.stop();
    const auto helper = rig.startTestable (gone);
    ASSERT_GT (helper, 0);
    std::this_thread::sleep_for (std::chrono::milliseconds (600));
    EXPECT_TRUE (stillRunning (helper)) << "it waits behind the plug-in";
    EXPECT_EQ (stateOf (rig.state), "host-wait");
    EXPECT_TRUE (rig.untouched());

    // A program at work is seen as such by the plug-in's check.
    EXPECT_FALSE (ZB::InstallLock::programAtWork (rig.state));

    plugIn = ZB::InstallLock::Lock ({}, false);
    EXPECT_EQ (waitExit (helper), H::exitDone);
    EXPECT_EQ (stateOf (rig.state), "installed");
    EXPECT_EQ (rig.installedVersion(), "0.7.0");
}

TEST (UpdateHelperProgram, APluginSeesAWaitingProgramAsAtWork)
{
    ProcessRig rig;
    HostProcess host;
    const auto helper = rig.startTestable (host.pid);
    ASSERT_TRUE (rig.lockHolds (rig.digest));
    EXPECT_TRUE (ZB::InstallLock::programAtWork (rig.state));
    writeFile (rig.state, rig.stateFor ("ready"));
    EXPECT_EQ (waitExit (helper), H::exitDone);
    EXPECT_FALSE (ZB::InstallLock::programAtWork (rig.state));
}

TEST (UpdateHelperProgram, AFullDiskIsSaidSoAndTheSamePackageGoesInOnceThereIsRoom)
{
    TOV_RUN_IN_OWN_MOUNT_NAMESPACE();
    ProcessRig rig;
    // The bundle on a small file system; the package has one file larger than the room left,
    // so the disk takes part of a write before it says no.
    rig.vst3 = rig.dir / "small";
    tov::test::SmallTmpfs disk (juce::File (rig.vst3), 512);
    if (!disk.mounted)
        GTEST_SKIP() << disk.reason;
    rig.bundle = PackageTest::installBundleAt (rig.vst3, "0.6.5", rig.key.publicPem());
    rig.installedBefore = PackageTest::treeListing (rig.bundle);
    auto entries = PackageTest::bundleEntries ("0.7.0");
    entries.push_back ({ "Tovmark.vst3/Contents/Resources/big.bin", 'f', std::string (256 * 1024, 'b'), 0644 });
    rig.usePackage (PackageTest::makeArchive (entries, true));

    ASSERT_TRUE (disk.fill());
    const auto filler = rig.vst3 + "/.filler";
    FileInfo info{};
    ASSERT_EQ (::stat (filler.c_str(), &info), 0);
    ASSERT_EQ (::truncate (filler.c_str(), info.st_size - 5 * 4096), 0);

    EXPECT_EQ (rig.runAfterHostQuit(), H::exitOpenFailed);
    EXPECT_EQ (stateOf (rig.state), "failed");
    EXPECT_EQ (rig.stateMessage(), "could not write the update: no space left on the disk");
    EXPECT_TRUE (rig.untouched());
    EXPECT_TRUE (rig.leftovers().empty());
    EXPECT_TRUE (exists (rig.package)) << "kept for the next try";

    // Room again; the plug-in hands the same package over again.
    ::unlink (filler.c_str());
    writeFile (rig.state, rig.stateFor ("host-wait"));
    EXPECT_EQ (rig.runAfterHostQuit(), H::exitDone);
    EXPECT_EQ (stateOf (rig.state), "installed");
    EXPECT_EQ (rig.installedVersion(), "0.7.0");
}

TEST (UpdateHelperProgram, AFullDataFolderStillTellsHowTheInstallEnded)
{
    TOV_RUN_IN_OWN_MOUNT_NAMESPACE();
    ProcessRig rig;
    // The state file and its lock on a file system full to the last byte.
    const auto data = rig.dir / "data";
    tov::test::SmallTmpfs disk (juce::File (data), 64);
    if (!disk.mounted)
        GTEST_SKIP() << disk.reason;
    rig.state = data + "/update_pending.json";
    rig.lock = rig.state + ".host-lock";
    writeFile (rig.state, rig.stateFor ("host-wait"));
    ASSERT_TRUE (disk.fill());

    EXPECT_EQ (rig.runAfterHostQuit(), H::exitDone);
    EXPECT_EQ (stateOf (rig.state), "installed");
    EXPECT_EQ (rig.installedVersion(), "0.7.0");

    // Written over itself, as the plug-in reads it.
    PrivateHome home;
    writeBytes (AppPaths::dataDir().getChildFile ("update_pending.json"), readFile (rig.state).value_or (""));
    EXPECT_EQ (ZB::Updater::takeInstallOutcome().kind, ZB::Updater::InstallOutcome::Kind::installed);
}

namespace
{
/** Bytes no compressor shrinks, the same on every run. */
std::string noise (std::size_t size)
{
    std::string bytes (size, '\0');
    std::uint32_t x = 0x9e3779b9u;
    for (auto& b : bytes)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = char (x >> 24);
    }
    return bytes;
}

/** A package of the next version about 3 MiB long, its bulk in the last file: the unpacking
    reaches its first file long before the second half of the package. */
std::string largePackage()
{
    auto entries = PackageTest::bundleEntries ("0.7.0");
    entries.push_back ({ "Tovmark.vst3/Contents/Resources/noise.bin", 'f', noise (std::size_t (3) << 20), 0644 });
    return PackageTest::makeArchive (entries, true);
}

/** How a failure of the machine ends: the bundle and its folder as they were, the package
    kept, nobody left behind, and the plug-in hands the package over again. */
void expectTriedAgain (const ProcessRig& rig)
{
    EXPECT_TRUE (rig.untouched());
    EXPECT_EQ (rig.installedVersion(), "0.6.5");
    EXPECT_TRUE (filesNamed (rig.vst3, ".Tovmark").empty()) << "nothing unpacked is left beside the bundle";
    EXPECT_EQ (loadableBundles (rig.vst3), std::vector<std::string>{ rig.bundle });
    EXPECT_TRUE (exists (rig.package));
    EXPECT_FALSE (rig.lockTaken());

    PrivateHome home;
    writeBytes (AppPaths::dataDir().getChildFile ("update_pending.json"), readFile (rig.state).value_or (""));
    const auto outcome = ZB::Updater::takeInstallOutcome();
    EXPECT_EQ (outcome.kind, ZB::Updater::InstallOutcome::Kind::failed) << "kept and handed over again, not refused";
}

#ifdef TOV_READ_ERROR_FS
/** file served by tov_read_error_fs in mountPoint, its reads failing with EIO from failFrom
    on; unmounted at the end. */
class ReadErrorFileSystem
{
public:
    ReadErrorFileSystem (const std::string& file, std::size_t failFrom, const std::string& mountPoint)
        : served (mountPoint + file.substr (file.rfind ('/')))
        , pid (spawn ({ TOV_READ_ERROR_FS, file, std::to_string (failFrom), mountPoint }))
    {
        mounted = pid > 0 && eventually ([this]
                                         { return exists (served) || !stillRunning (pid); },
                                         10.0)
                  && exists (served);
    }

    ~ReadErrorFileSystem()
    {
        if (pid <= 0)
            return;
        ::kill (pid, SIGTERM);
        waitExit (pid, 10.0);
    }

    ReadErrorFileSystem (const ReadErrorFileSystem&) = delete;
    ReadErrorFileSystem& operator= (const ReadErrorFileSystem&) = delete;

    const std::string served;
    const pid_t pid;
    bool mounted = false;
};
#endif
} // namespace

TEST (UpdateHelperProgram, APackageTheDiskCannotReadToTheEndIsTriedAgain)
{
#ifndef TOV_READ_ERROR_FS
    GTEST_SKIP() << "built without libfuse3: no file system to fail the reads";
#else
    TOV_RUN_IN_OWN_MOUNT_NAMESPACE();
    ProcessRig rig;
    rig.usePackage (largePackage());
    const auto disk = rig.dir / "disk";
    const auto mountPoint = rig.dir / "failing";
    ::mkdir (disk.c_str(), 0755);
    ::mkdir (mountPoint.c_str(), 0755);
    const auto backing = disk + "/Tovmark-0_7_0.tar.xz";
    ASSERT_EQ (::rename (rig.package.c_str(), backing.c_str()), 0);

    // Its first half reads, its second half fails as a bad stretch of a disk does.
    const auto half = rig.packageBytes.size() / 2;
    ReadErrorFileSystem failing (backing, half, mountPoint);
    if (!failing.mounted)
        GTEST_SKIP() << "no FUSE mount here";
    rig.package = failing.served;
    {
        const int fd = ::open (rig.package.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE (fd, 0);
        std::string head (4096, '\0');
        EXPECT_EQ (::pread (fd, head.data(), head.size(), 0), ssize_t (head.size()));
        EXPECT_EQ (head, rig.packageBytes.substr (0, head.size()));
        EXPECT_EQ (::pread (fd, head.data(), head.size(), off_t (half)), -1);
        EXPECT_EQ (errno, EIO);
        ::close (fd);
    }

    EXPECT_EQ (rig.runAfterHostQuit(), H::exitGaveUp);
    EXPECT_EQ (stateOf (rig.state), "failed");
    EXPECT_EQ (rig.stateMessage(), "could not read the downloaded update");
    expectTriedAgain (rig);
#endif
}

TEST (UpdateHelperProgram, APackageCutShortOrChangedWhileItIsUnpackedIsTriedAgain)
{
    const auto bytes = largePackage();
    const auto size = off_t (bytes.size());
    // In the second half, which the unpacking has not reached when it pauses.
    const std::string scribble (64 * 1024, '\x5a');
    const auto scribbleAt = size - off_t (512 * 1024);
    const auto scribbleThrough = [&] (int fd)
    { return ::pwrite (fd, scribble.data(), scribble.size(), scribbleAt) == ssize_t (scribble.size()); };

    struct Case
    {
        const char* name;
        bool writerFromTheStart; // open for writing before the program opened it: no lease then
        std::function<bool (const std::string& package, int writer, bool leased)> change;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        { "cut to half its length", false, [&] (const std::string& package, int, bool)
          { return ::truncate (package.c_str(), size / 2) == 0; },
          H::exitOpenFailed, "could not read the downloaded update" },
        { "64 KiB overwritten in place", false, [&] (const std::string& package, int, bool leased)
          {
              // The program holds a read lease: a writer is told to wait, and is let in as
              // soon as the program has given the lease back, long before the kernel's 45 s.
              const int fd = leased ? openPastReadLease (package) : ::open (package.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
              const bool written = fd >= 0 && scribbleThrough (fd);
              if (fd >= 0)
                  ::close (fd);
              return written;
          },
          H::exitGaveUp, "the downloaded update changed while it was read" },
        { "64 KiB overwritten in place by a program that had it open before", true, [&] (const std::string&, int writer, bool)
          { return scribbleThrough (writer); },
          H::exitGaveUp, "the downloaded update changed while it was read" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessRig rig;
        rig.usePackage (bytes);
        int writer = -1;
        if (c.writerFromTheStart)
        {
            writer = ::open (rig.package.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE (writer, 0);
            // Written long ago, so the write below moves its time whatever the clock's grain.
            const timespec longAgo[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
            ASSERT_EQ (::futimens (writer, longAgo), 0);
        }
        const auto [helper, pause] = rig.startPausedAt ("unpacking");
        ASSERT_GT (helper, 0);

        EXPECT_TRUE (c.change (rig.package, writer, leasesGranted (rig.dir.path())));
        if (writer >= 0)
            ::close (writer);
        writeFile (pause, "");

        EXPECT_EQ (waitExit (helper), c.exitCode);
        EXPECT_EQ (stateOf (rig.state), "failed");
        EXPECT_EQ (rig.stateMessage(), c.message);
        expectTriedAgain (rig);
    }
}

TEST (UpdateHelperLinuxPlatform, SeesHostProcessesComeAndGo)
{
    H::LinuxHelperPlatform platform;

    const auto self = platform.application (::getpid());
    ASSERT_TRUE (self);
    EXPECT_FALSE (self->terminated);
    ASSERT_TRUE (self->launchDate);
    EXPECT_EQ (platform.application (::getpid())->launchDate, self->launchDate); // stable

    HostProcess host;
    const auto running = platform.application (host.pid);
    ASSERT_TRUE (running);
    EXPECT_FALSE (running->terminated);
    EXPECT_GE (*running->launchDate, *self->launchDate); // started after this test process
    EXPECT_TRUE (platform.processExists (host.pid));

    const auto pid = host.pid;
    host.stop (true);
    const auto ended = platform.application (pid);
    ASSERT_TRUE (ended);
    EXPECT_TRUE (ended->terminated);

    host.reapZombie();
    EXPECT_FALSE (platform.application (pid));
    EXPECT_FALSE (platform.processExists (pid));
}

TEST (UpdateHelperLinuxPlatform, FindsModulesMappedByTheUsersProcesses)
{
    ScratchDir dir;
    const auto module = dir / "Tovmark.so";
    writeFile (module, std::string (8192, 'm'), 0755);

    const auto pids = H::LinuxHelperPlatform::userProcessIds();
    ASSERT_TRUE (pids);
    EXPECT_NE (std::find (pids->begin(), pids->end(), ::getpid()), pids->end());

    const auto contains = [] (const H::HelperPlatform::MappedFiles& m, const std::string& p)
    { return std::find (m.paths.begin(), m.paths.end(), p) != m.paths.end(); };

    MappingProcess mapper (module);
    ASSERT_TRUE (mapper.mapped);
    const auto whileMapped = H::LinuxHelperPlatform().userMappedFiles();
    EXPECT_TRUE (whileMapped.ok);
    EXPECT_TRUE (contains (whileMapped, module));

    // The executable of a process counts as well.
    EXPECT_TRUE (contains (H::LinuxHelperPlatform::mappedFilesOf ({ mapper.pid }), module));

    ASSERT_TRUE (mapper.unmap());
    EXPECT_FALSE (contains (H::LinuxHelperPlatform().userMappedFiles(), module));

    // Processes that cannot be read are skipped; reading none at all means "cannot tell".
    EXPECT_FALSE (H::LinuxHelperPlatform::mappedFilesOf ({ 0x7ffffff0 }).ok);
}

TEST (UpdateHelperLinuxPlatform, RunsToolsDirectlyNeverThroughAShell)
{
    ScratchDir dir;
    const auto witness = dir / "witness";
    const std::string hostile = "$(touch " + witness + ") `touch " + witness + "` \"; touch " + witness;

    const auto [status, out] = runToEnd ("/bin/echo", { "a", "b c", hostile, "" });
    EXPECT_EQ (status, 0);
    EXPECT_EQ (out, "a b c " + hostile + " \n"); // every argument verbatim, the empty one kept
    EXPECT_FALSE (exists (witness));

    EXPECT_EQ (runToEnd ("/bin/sh", { "-c", "exit 3" }).first, 3);
    EXPECT_EQ (runToEnd ("/bin/sh", { "-c", "kill -TERM $$" }).first, 128 + SIGTERM);
    EXPECT_EQ (runToEnd (dir / "no-such-tool", {}).first, -1);
    EXPECT_EQ (H::run ("/bin/true", {}, nullptr), 0);

    // An opener that leaves an application running (holding what it inherited) is not
    // waited for beyond its own end.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ (H::run ("/bin/sh", { "-c", "sleep 60 & echo $! > '" + dir / "app" + "'" }, nullptr), 0);
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (45));
    if (const auto app = readFile (dir / "app"))
        ::kill (std::atoi (app->c_str()), SIGKILL);

    // Its own session; standard input and error are /dev/null.
    const auto session = runToEnd ("/bin/sh", { "-c", "echo $$; cut -d' ' -f6 /proc/$$/stat; readlink /proc/$$/fd/0 /proc/$$/fd/2" });
    std::istringstream lines (session.second);
    std::string pid, sid, in, err;
    std::getline (lines, pid);
    std::getline (lines, sid);
    std::getline (lines, in);
    std::getline (lines, err);
    EXPECT_EQ (pid, sid);
    EXPECT_EQ (in, "/dev/null");
    EXPECT_EQ (err, "/dev/null");
}

} // namespace TOV_UNITY_ID

#endif
