// The installer program's whole run, in-process, against a scripted platform and fake time.
#ifdef TOV_UPDATE_HELPER

#include "update/UpdateHelperFakePlatform.h"
#include "update/UpdateHelperTestSupport.h"

#include "tools/update_helper/Sha256.h"
#include "tools/update_helper/UpdateHelper.h"

#include <gtest/gtest.h>

#include <sys/file.h>

namespace TOV_UNITY_ID
{

using namespace HelperTest;
namespace H = ZB::Helper;
using App = ZB::Helper::HelperPlatform::Application;
using Mapped = ZB::Helper::HelperPlatform::MappedFiles;

namespace
{
// The process id passed to every Rig run. Scripts that compare ids answer for this one alone, so
// asking about another process finds nothing.
constexpr int kHost = 4242;
// The file whose presence in a scan means the plug-in is still in use. The installer program's own
// file sits in the same folder, so one case below maps that file alone to show that the folder by
// itself does not count.
const std::string kModule = "/home/u/.vst3/Tovmark.vst3/Contents/x86_64-linux/Tovmark.so";

/** A staged package, its state file and a scripted platform, in a folder of their own. */
struct Rig
{
    // Members are initialised in the order they are declared: the paths need dir, and digest needs
    // packageBytes. Moving either one below its users would read an unconstructed object. Being
    // first, dir is also destroyed last.
    ScratchDir dir;
    std::string packageBytes = "update package bytes \x01\x02\x03";
    std::string package = dir / "Tovmark-0_7_0.tar.xz";
    std::string state = dir / "update_pending.json";
    std::string digest = sha (packageBytes);
    FakePlatform platform;
    // With these values, polls fall at 0, 3, 6 and so on, and a machine that is quiet from the
    // start is installed on at 3.0, the second clean poll.
    H::Timing timing; // the release waits: 3 s polls, one day, two clean polls

    Rig()
    {
        // Leaves a run that succeeds unless a test scripts otherwise: the bytes on disk match the
        // digest, and the state file names that digest and waits for the host.
        writeFile (package, packageBytes, 0644);
        writeFile (state, pluginState (digest, "host-wait"));
    }

    // The arguments go in command-line order: package, digest, state file, host process id as
    // text. It works on whatever the test has put on disk and in the platform by then, so scripts
    // must be set first.
    int run() { return H::runHelper ({ package, digest, state, std::to_string (kHost) }, platform, timing, stdout); }

    /** Host found at start with a launch date, alive until the given time. */
    void hostUntil (double quitAt)
    {
        // The lambda keeps a pointer to this Rig, so the Rig must not be copied or moved after
        // this call. The clock is read at each query, which lets the host vanish in the middle of
        // a run.
        platform.application_ = [this, quitAt] (int pid) -> std::optional<App>
        {
            if (pid != kHost || platform.clock >= quitAt)
                return std::nullopt;
            // The launch date stays 1000 on every query, so the program sees one and the same
            // process. A different date would read as another launch that reused the id.
            return App{ false, 1000 };
        };
    }

    /** Everything in the folder besides the package, the state file and its lock. */
    std::vector<std::string> leftovers() const
    {
        // The lock file is left out of the list because whether it stays depends on the outcome,
        // so tests check it by itself. The two dot entries are dropped because they are the folder
        // and its parent, not files.
        std::vector<std::string> found;
        for (const auto& path : filesNamed (dir.path(), ""))
            if (path != package && path != state && path != state + ".host-lock" && path != dir / "." && path != dir / "..")
                found.push_back (path);
        return found;
    }
};
} // namespace

TEST (UpdateHelperRun, InstallsTwoPollsAfterTheHostQuit)
{
    // Polls at 0, 3 and 6 find the host. The one at 9 is the first clean poll and the one at 12
    // the second, so the clock stands at 12.0 when the run ends.
    Rig rig;
    rig.hostUntil (9.0);
    std::string signatureSeen;
    rig.platform.assess = [&] (const std::string& bytes, const std::string& signature)
    {
        EXPECT_EQ (bytes, rig.packageBytes);
        signatureSeen = signature;
        return 0;
    };
    rig.platform.install = [&] (const std::string&)
    {
        // Unpacked beside the bundle while a cancel could still stop it.
        EXPECT_EQ (stateOf (rig.state), "host-wait");
        // By the time of unpacking the lock file already carries this package's digest, which is
        // how a second instance can tell that somebody is handling the same package. It can only
        // be looked at here, since a finished install deletes it.
        EXPECT_EQ (readFile (rig.state + ".host-lock"), rig.digest);
        return 0;
    };
    rig.platform.swap = [&]
    {
        EXPECT_EQ (stateOf (rig.state), "installing"); // written before the swap
        return 0;
    };

    EXPECT_EQ (rig.run(), H::exitDone);
    EXPECT_EQ (stateOf (rig.state), "installed");
    EXPECT_DOUBLE_EQ (rig.platform.clock, 12.0); // clean at 9 and 12
    EXPECT_EQ (signatureSeen, "c2lnbmF0dXJl");
    EXPECT_EQ (rig.platform.recoveries, 1);

    ASSERT_EQ (rig.platform.installed.size(), 1u);
    EXPECT_EQ (rig.platform.installed[0], rig.packageBytes);
    // The version handed to the platform has dots, while the package's file name has underscores,
    // so a version cut from the name unchanged would fail here.
    EXPECT_EQ (rig.platform.offeredVersions, std::vector<std::string> { "0.7.0" }) << "the state file's version";
    EXPECT_EQ (rig.platform.swaps, 1);

    // Nothing of the update is left: no copy, and neither the package nor the lock file.
    EXPECT_TRUE (rig.leftovers().empty());
    EXPECT_FALSE (exists (rig.package));
    EXPECT_FALSE (exists (rig.state + ".host-lock"));
}

TEST (UpdateHelperRun, AFailedInstallKeepsThePackageAndTheLockFile)
{
    // The counterpart of the clean-up after success: a failed unpacking deletes neither file, so
    // the package can be used again. The digest left in the lock file is the leftover that the
    // lock test below has to tell from a live instance.
    Rig rig;
    rig.platform.install = [] (const std::string&)
    { return 1; };
    EXPECT_EQ (rig.run(), H::exitOpenFailed);
    EXPECT_TRUE (exists (rig.package));
    EXPECT_EQ (readFile (rig.state + ".host-lock"), rig.digest);
}

TEST (UpdateHelperRun, HostWatchBranches)
{
    // One way for the program to learn that the plug-in is free or still in use. The script
    // changes the Rig before the run, and openedAt is the fake time at which unpacking must start,
    // which is one poll after the first clean one.
    struct Case
    {
        const char* name;
        std::function<void (Rig&)> script;
        double openedAt;
    };
    // Most rows become clean at 6 and therefore open at 9. The mapped module is let go at 12,
    // which gives 15, although its host quit at 3. The installer program's own file never blocks,
    // so that row opens at 3.
    const Case cases[] = {
        { "process id taken over by another launch",
          [] (Rig& r)
          {
              // The id never stops answering; only the launch date changes, from 1000 to 2000 at 6
              // s. A check of the id alone would wait for the stranger until the deadline.
              r.platform.application_ = [&r] (int) -> std::optional<App>
              { return App{ false, r.platform.clock < 6.0 ? 1000u : 2000u }; };
          },
          9.0 },
        { "host ended but not yet collected",
          [] (Rig& r)
          {
              // From 6 s on the process is still listed but marked as ended. That has to count as
              // gone, because an ended child keeps its id until its parent collects it.
              r.platform.application_ = [&r] (int) -> std::optional<App>
              { return App{ r.platform.clock >= 6.0, 1000 }; };
          },
          9.0 },
        { "host without a launch date",
          [] (Rig& r)
          {
              r.platform.application_ = [&r] (int) -> std::optional<App>
              {
                  // With no launch date there is nothing to compare, so the host counts as running
                  // for as long as the id is found, and as gone once it is not.
                  if (r.platform.clock >= 6.0)
                      return std::nullopt;
                  return App{ false, std::nullopt };
              };
          },
          9.0 },
        { "host not found at start: signal-0 probe",
          [] (Rig& r)
          {
              // Found later (a new process with the id) must not matter: only the probe counts.
              r.platform.application_ = [&r] (int) -> std::optional<App>
              {
                  // Missing at the poll at 0 and present from the next one on. The lookup would
                  // then keep the program waiting for good, so opening at 9 proves that the probe,
                  // which turns false at 6, is what decides.
                  if (r.platform.clock < 1.0)
                      return std::nullopt;
                  return App{ false, 5 };
              };
              r.platform.exists = [&r] (int pid)
              { return pid == kHost && r.platform.clock < 6.0; };
          },
          9.0 },
        { "a busy poll resets the clean count",
          [] (Rig& r)
          {
              r.platform.mapped = [&r]
              {
                  // Clean at 0, busy at 3, clean at 6 and 9. If the busy poll did not reset the
                  // count, 0 and 6 would make two and the install would start at 6. The exact
                  // comparison works because the fake clock stands on whole polls.
                  if (r.platform.clock == 3.0)
                      return Mapped{ true, { kModule } };
                  // An unrelated path rather than an empty list: a scan that finds no files at all
                  // is taken as a scan that failed to tell, not as a clean one.
                  return Mapped{ true, { "/usr/bin/host" } };
              };
          },
          9.0 },
        { "module stays mapped after the host quit",
          [] (Rig& r)
          {
              r.hostUntil (3.0);
              r.platform.mapped = [&r]
              { return Mapped{ true, { "/usr/bin/other-host", r.platform.clock < 12.0 ? kModule : "/usr/lib/libm.so.6" } }; };
          },
          15.0 },
        { "only the installer program's own file is mapped",
          [] (Rig& r)
          {
              r.platform.mapped = []
              { return Mapped{ true, { "/home/u/.vst3/Tovmark.vst3/Contents/x86_64-linux/zb_update_helper" } }; };
          },
          3.0 },
        { "Logic Pro running, then gone",
          [] (Rig& r)
          {
              r.platform.applications = [&r]
              {
                  // The unrelated application is listed throughout and must not block. The
                  // upper-case identifier must, so the comparison ignores case. It is gone at the
                  // poll at 6, which gives two clean polls by 9.
                  std::vector<ZB::Helper::HelperPlatform::RunningApplication> apps{ { "com.example.other", false } };
                  if (r.platform.clock < 6.0)
                      apps.push_back ({ "COM.APPLE.LOGIC10", false });
                  apps.push_back ({ "com.apple.garageband10", true }); // terminated: does not count
                  return apps;
              };
          },
          9.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new Rig for each case, so that clock, counters and files start afresh and one script
        // can't leak into the next.
        Rig rig;
        c.script (rig);
        // Stays at -1 if unpacking never starts, a value no expected time can equal.
        double openedAt = -1.0;
        rig.platform.install = [&] (const std::string&)
        {
            openedAt = rig.platform.clock;
            return 0;
        };
        EXPECT_EQ (rig.run(), H::exitDone);
        EXPECT_DOUBLE_EQ (openedAt, c.openedAt);
        EXPECT_EQ (stateOf (rig.state), "installed");
    }
}

TEST (UpdateHelperRun, GivesUpAtTheDeadlineWhenItCannotBeSure)
{
    // Situations in which the program can never tell that the plug-in is free. Being unsure counts
    // as in use: a scan that fails and a scan that succeeds with an empty list both end in giving
    // up, not in an install.
    struct Case
    {
        const char* name;
        std::function<void (Rig&)> script;
    };
    const Case cases[] = {
        { "host keeps running", [] (Rig& r)
          { r.hostUntil (1e9); } },
        { "module scan impossible", [] (Rig& r)
          { r.platform.mapped = []
            { return Mapped{ false, {} }; }; } },
        { "module scan finds nothing at all", [] (Rig& r)
          { r.platform.mapped = []
            { return Mapped{ true, {} }; }; } },
        { "GarageBand keeps running",
          [] (Rig& r)
          {
              r.platform.applications = []
              { return std::vector<ZB::Helper::HelperPlatform::RunningApplication>{ { "com.apple.garageband10", false } }; };
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        c.script (rig);
        EXPECT_EQ (rig.run(), H::exitGaveUp);
        EXPECT_EQ (stateOf (rig.state), "failed") << "tried again when the host next quits";
        EXPECT_EQ (messageOf (rig.state), "Tovmark stayed in use for a whole day");
        EXPECT_TRUE (rig.platform.installed.empty());
        // The last poll may fall up to one interval past the day, so the end is allowed in a
        // window of 3 s. The tiny extra term absorbs rounding in the summed clock.
        EXPECT_GE (rig.platform.clock, 86400.0);
        EXPECT_LT (rig.platform.clock, 86400.0 + 3.0 + 1e-6);
    }
}

TEST (UpdateHelperRun, LeavesWithoutWritingWhenThePlugInChangedTheState)
{
    // What the plug-in may do to the state file while the program waits. In each case the file
    // must stay exactly as the plug-in left it, missing or damaged included, and the run ends
    // quietly with exitDone.
    struct Case
    {
        const char* name;
        std::string replacement; // written by the "plug-in" at the third sleep; "" removes the file
    };
    const auto newer = repeat ('e', 64);
    // The first two rows leave the digest empty because no Rig exists yet; the loop fills it in.
    // They must differ from a waiting state in the state word alone, or the changed digest would
    // be reason enough to leave.
    const Case cases[] = {
        { "cancelled", pluginState ("", "ready") },
        { "scheduled for the next start", pluginState ("", "scheduled") },
        { "a newer package waits", pluginState (newer, "host-wait", "0.8.0") },
        { "file removed", "" },
        { "file damaged", "{\"state\": \"host-wait\", " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        // The host never quits within the day, so the changed state file is the one thing that can
        // end this run early.
        rig.hostUntil (1e9);
        auto replacement = c.replacement;
        // The searched text is 12 characters long, the member name with its quotes, the colon, the
        // space and two quotes, and is replaced whole. The row with the newer digest and the last
        // two rows have no such text and pass through unchanged.
        if (const auto at = replacement.find ("\"sha256\": \"\""); at != std::string::npos)
            replacement.replace (at, 12, "\"sha256\": \"" + rig.digest + "\"");
        rig.platform.onSleep = [&]
        {
            // Acts on the third sleep alone. With sleeps of 3 s the poll after it is at 9.0, so a
            // larger clock at the end would mean that a poll had missed the change.
            if (rig.platform.sleeps != 3)
                return;
            if (replacement.empty())
                ::unlink (rig.state.c_str());
            else
                writeFile (rig.state, replacement);
        };
        EXPECT_EQ (rig.run(), H::exitDone);
        EXPECT_DOUBLE_EQ (rig.platform.clock, 9.0); // noticed at the next poll
        if (replacement.empty())
        {
            EXPECT_FALSE (exists (rig.state));
        }
        else
        {
            EXPECT_EQ (readFile (rig.state), replacement);
        }
        EXPECT_TRUE (rig.platform.installed.empty());
    }
}

TEST (UpdateHelperRun, MissingOrDamagedStateMeansNothingToDo)
{
    // The empty text stands for a state file that does not exist. The other two are valid JSON
    // that is not an object, and an object cut off in the middle. All must end before the first
    // sleep.
    for (const std::string& text : { std::string(), std::string ("[]"), std::string ("{\"sha256\":") })
    {
        SCOPED_TRACE (text);
        Rig rig;
        if (text.empty())
            ::unlink (rig.state.c_str());
        else
            writeFile (rig.state, text);
        EXPECT_EQ (rig.run(), H::exitDone);
        EXPECT_EQ (exists (rig.state), !text.empty()); // never created
        if (!text.empty())
        {
            EXPECT_EQ (readFile (rig.state), text);
        }
        EXPECT_EQ (rig.platform.sleeps, 0);
    }
}

TEST (UpdateHelperRun, EveryPackageCheckSaysWhyAndOnlyTheSignatureIsFinal)
{
    // One reason to turn a package down, with the exit code, the state and the message it must
    // leave. Reasons that may pass end as "failed"; the assessment's refusal ends as "ready", so
    // that the same package is not handed over again by itself.
    struct Case
    {
        const char* name;
        std::function<void (Rig&)> script;
        int exitCode;
        const char* state; // "failed": the machine's, the package is handed over again
        std::string message;
    };
    // The link row points at bytes with the right digest, so it is refused for being a link and
    // not for its content. A FIFO is the row that could hang, since opening one for reading
    // normally waits for a writer. The oversized file is made by truncate, which extends it
    // without writing the data.
    const Case cases[] = {
        { "changed after staging", [] (Rig& r)
          { writeFile (r.package, r.packageBytes + "tampered", 0644); },
          H::exitGaveUp, "failed", "the downloaded update does not match its checksum" },
        { "missing", [] (Rig& r)
          { ::unlink (r.package.c_str()); },
          H::exitGaveUp, "failed", "the downloaded update is missing" },
        { "a symbolic link to the right bytes",
          [] (Rig& r)
          {
              writeFile (r.dir / "elsewhere", r.packageBytes, 0644);
              ::unlink (r.package.c_str());
              ::symlink ((r.dir / "elsewhere").c_str(), r.package.c_str());
          },
          H::exitGaveUp, "failed", "the downloaded update is not a plain file" },
        { "a folder", [] (Rig& r)
          { ::unlink (r.package.c_str()); ::mkdir (r.package.c_str(), 0700); },
          H::exitGaveUp, "failed", "the downloaded update is not a plain file" },
        { "a FIFO (must not hang)", [] (Rig& r)
          { ::unlink (r.package.c_str()); ::mkfifo (r.package.c_str(), 0600); },
          H::exitGaveUp, "failed", "the downloaded update is not a plain file" },
        { "larger than any package (1 GiB and a byte, not read)", [] (Rig& r)
          { ::truncate (r.package.c_str(), (off_t (1) << 30) + 1); },
          H::exitGaveUp, "failed", "the downloaded update is larger than any Tovmark update can be" },
        { "refused by the assessment", [] (Rig& r)
          { r.platform.assess = [] (const std::string&, const std::string&)
            { return 1; }; },
          H::exitAssessmentRefused, "ready", "refused for a test" },
        // Found out before the package is read at all: not its digest, the folder.
        { "a folder this user can make writable again", [] (Rig& r)
          {
              // The package is spoiled on purpose. Were it read first, the message would be the
              // one about the checksum; getting the folder's message proves that the place is
              // judged earlier.
              writeFile (r.package, "not the package", 0644);
              r.platform.place = []
              { return ZB::Helper::HelperPlatform::Verdict{ 1, "it is installed in a folder you can't change: /x", true }; };
          },
          H::exitAssessmentRefused, "failed", "it is installed in a folder you can't change: /x" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        c.script (rig);
        EXPECT_EQ (rig.run(), c.exitCode);
        EXPECT_EQ (stateOf (rig.state), c.state);
        EXPECT_EQ (messageOf (rig.state), c.message);
        // A refused package reaches neither the unpacking nor the swap, whichever check turned it
        // down.
        EXPECT_TRUE (rig.platform.installed.empty());
        EXPECT_EQ (rig.platform.swaps, 0);
    }
}

TEST (UpdateHelperRun, ARefusalOfBytesThatChangedMeanwhileIsTriedAgain)
{
    // Both steps that can refuse after the digest matched are tried, since either may have judged
    // bytes that were altered under it.
    for (const bool bySignature : { true, false })
    {
        SCOPED_TRACE (bySignature ? "the signature check refuses" : "the unpacking refuses");
        Rig rig;
        // Open for writing since before the program opened it, so it holds no lease; written
        // long ago, so a write moves its time whatever the clock's grain.
        const int writer = ::open (rig.package.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE (writer, 0);
        const timespec longAgo[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
        ASSERT_EQ (::futimens (writer, longAgo), 0);

        // Another program writes into the package while it is judged: the verdict is on
        // bytes that are not the package's.
        const auto scribbled = [writer]
        { return ::pwrite (writer, "x", 1, 3) == 1 ? 1 : 2; };
        // The write replaces one byte at offset 3 and keeps the size, so the length can't give the
        // change away. The returned 1 is an ordinary refusal, which without the second look at the
        // file would be recorded as the package's own fault.
        if (bySignature)
            rig.platform.assess = [&] (const std::string&, const std::string&)
            { return scribbled(); };
        else
            rig.platform.install = [&] (const std::string&)
            { return scribbled(); };

        // Not exitAssessmentRefused and not exitOpenFailed: the refusal is set aside because the
        // file changed, and the package stays for another try.
        EXPECT_EQ (rig.run(), H::exitGaveUp);
        EXPECT_EQ (stateOf (rig.state), "failed");
        EXPECT_EQ (messageOf (rig.state), "the downloaded update changed while it was read");
        EXPECT_TRUE (exists (rig.package));
        EXPECT_EQ (rig.platform.swaps, 0);
        ::close (writer);
    }
}

TEST (UpdateHelperRun, RefusalSaysWhyInTheStateFile)
{
    Rig rig;
    rig.platform.assess = [] (const std::string&, const std::string&)
    { return 1; };
    EXPECT_EQ (rig.run(), H::exitAssessmentRefused);
    const auto state = H::readState (rig.state);
    // Stops the test here if the file can't be read, because the lines below go through the
    // result.
    ASSERT_TRUE (state);
    ASSERT_NE (state->find ("message"), nullptr);
    EXPECT_EQ (state->find ("message")->text, "refused for a test");
    EXPECT_EQ (state->find ("state")->text, "ready");
}

TEST (UpdateHelperRun, InstallGetsTheBytesThatWereChecked)
{
    Rig rig;
    // Unlike the test with the scribbling writer, the verdict here is a yes, and it holds for the
    // bytes that were judged. The later change of the file neither stops the install nor reaches
    // it.
    rig.platform.assess = [&] (const std::string& bytes, const std::string&)
    {
        EXPECT_EQ (bytes, rig.packageBytes);
        // Swapped after the digest: the install still gets the bytes that were checked.
        writeFile (rig.package, "something else entirely", 0644);
        return 0;
    };
    EXPECT_EQ (rig.run(), H::exitDone);
    ASSERT_EQ (rig.platform.installed.size(), 1u);
    EXPECT_EQ (rig.platform.installed[0], rig.packageBytes);
}

// The state file is read again after the assessment and once more after the unpacking. A change
// found at these points ends in exitChanged, whereas one found while waiting for the host ends in
// exitDone.
TEST (UpdateHelperRun, LastChecksBeforeInstalling)
{
    {
        SCOPED_TRACE ("the plug-in rewrote the state during the checks");
        Rig rig;
        const auto cancelled = pluginState (rig.digest, "ready");
        // The digest stays the same and only the state word changes, so the program has to compare
        // more than the digest to notice the cancel.
        rig.platform.assess = [&] (const std::string&, const std::string&)
        {
            writeFile (rig.state, cancelled);
            return 0;
        };
        EXPECT_EQ (rig.run(), H::exitChanged);
        EXPECT_EQ (readFile (rig.state), cancelled);
        EXPECT_TRUE (rig.platform.installed.empty());
    }
    {
        SCOPED_TRACE ("the plug-in cancelled during the unpacking");
        Rig rig;
        const auto cancelled = pluginState (rig.digest, "ready");
        rig.platform.install = [&] (const std::string&)
        {
            writeFile (rig.state, cancelled);
            return 0;
        };
        EXPECT_EQ (rig.run(), H::exitChanged);
        EXPECT_EQ (readFile (rig.state), cancelled);
        // Cancelling is possible right up to the swap. By then there are unpacked files beside the
        // bundle, which is why this case expects one discard and the one before it has nothing to
        // discard.
        EXPECT_EQ (rig.platform.swaps, 0);
        EXPECT_EQ (rig.platform.discards, 1) << "what was unpacked goes";
    }
}

TEST (UpdateHelperRun, AModuleLoadedDuringTheUnpackingIsWaitedForBeforeTheSwap)
{
    // What happens when a host loads the module after the first wait was over. The value 1e9 lies
    // far beyond the deadline of 86400 s and so means that the module is never let go.
    struct Case
    {
        const char* name;
        double unloadedAt; // when the late host lets the module go
        bool cancelled;    // the plug-in cancels while the program waits
    };
    const Case cases[] = {
        { "unloaded later", 30.0, false },
        { "cancelled meanwhile", 1e9, true },
        { "still loaded at the deadline", 1e9, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        // The negative start value doubles as "not unpacked yet": the mapped script below reports
        // the module only once this holds a real time, so the first wait passes undisturbed.
        double unpackedAt = -1.0, swappedAt = -1.0;
        rig.platform.install = [&] (const std::string&)
        {
            unpackedAt = rig.platform.clock;
            return 0;
        };
        rig.platform.mapped = [&]
        {
            const bool loaded = unpackedAt >= 0.0 && rig.platform.clock < c.unloadedAt;
            return Mapped{ true, { "/usr/bin/late-host", loaded ? kModule : "/usr/lib/libm.so.6" } };
        };
        rig.platform.onSleep = [&]
        {
            // The first sleep belongs to the wait before unpacking, so the fifth falls well inside
            // the second wait and the cancel meets files that are already unpacked.
            if (c.cancelled && rig.platform.sleeps == 5)
                writeFile (rig.state, pluginState (rig.digest, "ready"));
        };
        rig.platform.swap = [&]
        {
            swappedAt = rig.platform.clock;
            return 0;
        };

        const auto code = rig.run();
        // Unpacked at 3.0, module mapped until 30, clean polls at 30 and 33, swap at 33.0. The
        // second wait asks for two clean polls just as the first does.
        if (c.unloadedAt < 1e9)
        {
            EXPECT_EQ (code, H::exitDone);
            EXPECT_DOUBLE_EQ (unpackedAt, 3.0);
            EXPECT_DOUBLE_EQ (swappedAt, 33.0) << "two clean polls after the module went";
            EXPECT_EQ (stateOf (rig.state), "installed");
        }
        else if (c.cancelled)
        {
            EXPECT_EQ (code, H::exitChanged);
            EXPECT_EQ (rig.platform.swaps, 0);
            EXPECT_EQ (rig.platform.discards, 1);
            EXPECT_EQ (stateOf (rig.state), "ready");
        }
        else
        {
            // The second wait has a deadline too, and ends as the first does, with the same
            // message, except that the unpacked files must also be discarded.
            EXPECT_EQ (code, H::exitGaveUp);
            EXPECT_EQ (rig.platform.swaps, 0);
            EXPECT_EQ (rig.platform.discards, 1);
            EXPECT_EQ (stateOf (rig.state), "failed");
            EXPECT_EQ (messageOf (rig.state), "Tovmark stayed in use for a whole day");
        }
    }
}

TEST (UpdateHelperRun, FailedInstallMarksRecoveryUnlessThePlugInWroteMeanwhile)
{
    {
        Rig rig;
        rig.platform.install = [] (const std::string&)
        { return 1; };
        EXPECT_EQ (rig.run(), H::exitOpenFailed);
        // An unpacking failure that is not marked as worth retrying ends as "recovery", with the
        // platform's reason as the message. The exit code is the same as for failures that are
        // retried, so only the state file tells them apart.
        EXPECT_EQ (stateOf (rig.state), "recovery");
        const auto state = H::readState (rig.state);
        ASSERT_TRUE (state && state->find ("message"));
        EXPECT_EQ (state->find ("message")->text, "install failed for a test");
    }
    {
        Rig rig;
        // Here the file changes before the failure is reported. The plug-in's text wins: the exit
        // code still says that the install failed, but no "recovery" is written over it.
        const auto rewritten = pluginState (rig.digest, "ready");
        rig.platform.install = [&] (const std::string&)
        {
            writeFile (rig.state, rewritten);
            return 1;
        };
        EXPECT_EQ (rig.run(), H::exitOpenFailed);
        EXPECT_EQ (readFile (rig.state), rewritten);
    }
}

TEST (UpdateHelperRun, TheMachinesFailuresKeepThePackageForTheNextTry)
{
    // Failures that are not the package's fault. They must end as "failed", not "recovery", and
    // keep the package for the next try.
    struct Case
    {
        const char* name;
        bool unpackFails; // else the swap fails
        std::string message;
    };
    const Case cases[] = {
        { "unpacking onto a full disk", true, "install failed for a test" },
        { "the swap", false, "swap failed for a test" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        if (c.unpackFails)
        {
            rig.platform.install = [] (const std::string&)
            { return 1; };
            // Without this flag the same failure would end as "recovery", as in the test above. A
            // failing swap ends as "failed" without it.
            rig.platform.installFailureRetries = true;
        }
        else
            rig.platform.swap = []
            { return 1; };
        EXPECT_EQ (rig.run(), H::exitOpenFailed);
        EXPECT_EQ (stateOf (rig.state), "failed");
        EXPECT_EQ (messageOf (rig.state), c.message);
        EXPECT_TRUE (exists (rig.package));
    }
}

TEST (UpdateHelperRun, RewritesKeepEveryMemberOfTheFile)
{
    Rig rig;
    // The text is chosen to show any loss: an unknown nested member, 2.50 with its trailing zero,
    // null, a non-ASCII letter and an order that is not alphabetical. Parsing and printing it anew
    // could turn 2.50 into 2.5; just the value of "state" may differ afterwards.
    writeFile (rig.state, "{\"sha256\":\"" + rig.digest + "\",\"future\":{\"list\":[1,2.50,true,null]},\"released\":1767225600,\"state\":\"host-wait\",\"note\":\"caf\xc3\xa9\"}");
    EXPECT_EQ (rig.run(), H::exitDone);
    EXPECT_EQ (readFile (rig.state),
               "{\"sha256\":\"" + rig.digest + "\",\"future\":{\"list\":[1,2.50,true,null]},\"released\":1767225600,\"state\":\"installed\",\"note\":\"caf\xc3\xa9\"}");
}

TEST (UpdateHelperRun, LockDecidesWhoWaits)
{
    // Who holds the lock, whose digest is in it and which package the state file names. The exit
    // code is exitDone in every row, so what tells the rows apart is whether the program slept and
    // installed.
    struct Case
    {
        const char* name;
        bool holderSameDigest;
        bool stateNamesUs;
        int exitCode;
        bool waited;
        bool plugIn = false; // the plug-in holds it (shared) rather than a program
    };
    // An exclusive holder with our digest does the work already, so the program leaves. With
    // another digest it waits only if the state names our package. A shared holder is the plug-in,
    // so the digest in the file says nothing about a waiting instance and the program waits.
    const Case cases[] = {
        { "an instance for this package already waits", true, true, H::exitDone, false },
        { "an older instance holds it, the state names another package", false, false, H::exitDone, false },
        { "an older instance holds it until the plug-in names this package", false, true, H::exitDone, true },
        // An earlier run for this package left its digest in the file: the plug-in tidying up
        // is not a program waiting for this package.
        { "the plug-in holds it over the digest an earlier run left", true, true, H::exitDone, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        if (!c.stateNamesUs)
            writeFile (rig.state, pluginState (repeat ('f', 64), "host-wait"));

        const auto lockPath = rig.state + ".host-lock";
        int holder = ::open (lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE (holder, 0);
        // The lock belongs to this open file, not to the process, so the program's own open of the
        // same path is blocked even though both run in one process.
        ASSERT_EQ (::flock (holder, (c.plugIn ? LOCK_SH : LOCK_EX) | LOCK_NB), 0);
        const auto holderDigest = c.holderSameDigest ? rig.digest : repeat ('f', 64);
        // The 64 hex digits go to the start of the file, where the program looks for the digest of
        // whoever holds the lock.
        ASSERT_EQ (::pwrite (holder, holderDigest.data(), 64, 0), 64);

        // The older instance leaves after the second try.
        rig.platform.onSleep = [&]
        {
            // Closing the only descriptor gives up the lock, so a try after the second sleep gets
            // it. Setting holder to -1 keeps the clean-up after the run from closing the number
            // twice.
            if (rig.platform.sleeps == 2 && holder >= 0)
            {
                ::close (holder);
                holder = -1;
            }
        };

        EXPECT_EQ (rig.run(), c.exitCode);
        if (holder >= 0)
            ::close (holder);
        EXPECT_EQ (rig.platform.sleeps > 0, c.waited);
        if (c.waited)
        {
            EXPECT_EQ (rig.platform.installed.size(), 1u);
            EXPECT_FALSE (exists (lockPath)) << "deleted once installed";
        }
        else
        {
            EXPECT_EQ (readFile (lockPath), holderDigest); // nothing written
            EXPECT_TRUE (rig.platform.installed.empty());
        }
    }
}

TEST (UpdateHelperRun, LockFileHoldsExactlyTheDigestAndIsRefusedWhenNotAPlainFile)
{
    // As the install starts; the lock file is gone once it is done.
    {
        Rig rig;
        // Longer than the 64 characters of a digest, so writing without cutting the file would
        // leave 136 of them behind the digest and the comparison below would fail.
        writeFile (rig.state + ".host-lock", std::string (200, 'x'));
        std::optional<std::string> whileInstalling;
        rig.platform.install = [&] (const std::string&)
        {
            whileInstalling = readFile (rig.state + ".host-lock");
            return 0;
        };
        EXPECT_EQ (rig.run(), H::exitDone);
        EXPECT_EQ (whileInstalling, rig.digest);
    }
    {
        Rig rig;
        const auto lockPath = rig.state + ".host-lock";
        ::unlink (lockPath.c_str());
        FileInfo info{};
        rig.platform.install = [&] (const std::string&)
        {
            // Looked up during the unpacking because the lock file is deleted before the run
            // returns. The mode must be 0600, readable and writable by the owner alone.
            EXPECT_EQ (::stat (lockPath.c_str(), &info), 0);
            return 0;
        };
        EXPECT_EQ (rig.run(), H::exitDone);
        EXPECT_EQ (info.st_mode & 0777, 0600u);
    }

    struct Case
    {
        const char* name;
        std::function<void (const std::string& lockPath, const std::string& dir)> make;
    };
    // Things other than a plain file at the lock's path. The first link leads to an existing plain
    // file and is refused all the same, so it is the path itself that is judged and not what it
    // leads to.
    const Case cases[] = {
        { "symbolic link", [] (const std::string& l, const std::string& d)
          { ::symlink ((d + "/target").c_str(), l.c_str()); } },
        { "dangling symbolic link", [] (const std::string& l, const std::string&)
          { ::symlink ("/nonexistent/x", l.c_str()); } },
        { "folder", [] (const std::string& l, const std::string&)
          { ::mkdir (l.c_str(), 0700); } },
        { "FIFO", [] (const std::string& l, const std::string&)
          { ::mkfifo (l.c_str(), 0600); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        writeFile (rig.dir / "target", "");
        c.make (rig.state + ".host-lock", rig.dir.path());
        EXPECT_EQ (rig.run(), H::exitLockFailed);
        // The run ends without ever holding the lock, yet it still records the failure with the
        // path, since a state left at "host-wait" would have no program behind it.
        EXPECT_EQ (stateOf (rig.state), "failed") << "nobody is left waiting";
        EXPECT_EQ (messageOf (rig.state), "its lock file is not a plain file: " + rig.state + ".host-lock");
        EXPECT_EQ (readFile (rig.dir / "target"), ""); // never written through the link
    }
}

TEST (UpdateHelperRun, UsageErrorsTouchNothing)
{
    Rig rig;
    const auto before = readFile (rig.state);
    // The last two rows have the right number of arguments and one bad value each: process id 1,
    // and a digest in upper-case hex. The second row shows that --self-test takes no further
    // argument.
    const std::vector<std::vector<std::string>> cases = {
        {},
        { "--self-test", "extra" },
        { "--help" },
        { rig.package, rig.digest, rig.state },
        { rig.package, rig.digest, rig.state, "1" },
        { rig.package, repeat ('A', 64), rig.state, "42" },
    };
    // One Rig serves all rows, because a usage error must be found before any file is touched. The
    // state file and the absent lock file are therefore checked once, after the last row.
    for (const auto& args : cases)
    {
        SCOPED_TRACE (args.size());
        EXPECT_EQ (H::runHelper (args, rig.platform, rig.timing, stdout), H::exitUsage);
    }
    EXPECT_EQ (readFile (rig.state), before);
    EXPECT_FALSE (exists (rig.state + ".host-lock"));
}

} // namespace TOV_UNITY_ID

#endif
