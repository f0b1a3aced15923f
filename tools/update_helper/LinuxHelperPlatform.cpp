/*
 * Implements the helper's view of a Linux system. Process questions are answered from /proc, where
 * processes can vanish between two reads, so a failed read counts as a missing answer and not as
 * an error. The install methods turn the results of the bundle functions into verdicts for the
 * installed bundle named at construction, and an empty bundle name makes them refuse or do
 * nothing. They share one piece of state, the folder of the unpacked package: unpackPackage sets
 * it, and swapInPackage or discardUnpacked takes it, so unpacking has to come before the swap.
 */
#include "tools/update_helper/LinuxHelperPlatform.h"

#include "tools/update_helper/BundleInstall.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <utility>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; run hands the environment on to the tools it
// starts.
extern char** environ;

namespace ZB::Helper
{
using FileInfo = struct stat;

namespace
{
    constexpr std::string_view kDeleted = " (deleted)";

    // Takes plain decimal digits without sign or spaces, and refuses empty text so that a missing
    // field is not read as 0. On failure value may hold the digits read so far.
    bool parseUnsigned (std::string_view text, std::uint64_t& value) noexcept
    {
        if (text.empty())
            return false;
        value = 0;
        for (const char c : text)
        {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + std::uint64_t (c - '0');
        }
        return true;
    }

    // Also serves as a filter for directory listings: names such as "self" or ".." fail on their
    // first character. Zero is refused, and the upper bound is the largest value that fits an int.
    bool parsePid (std::string_view text, int& pid) noexcept
    {
        std::uint64_t value = 0;
        if (!parseUnsigned (text, value) || value == 0 || value > 0x7fffffff)
            return false;
        pid = int (value);
        return true;
    }

    /** The whole text of a /proc file. Plain reads, not streams: a process that ends while
        its files are read makes the read fail (ESRCH), which must be a missing answer rather
        than an exception. */
    std::optional<std::string> readProcFile (const std::string& path)
    {
        const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;

        std::string text;
        char buffer[16384];
        // Reads until read returns 0, as files in /proc do not report a usable size. An error
        // midway drops the text gathered so far, so callers do not see a cut-off file.
        for (;;)
        {
            const auto n = ::read (fd, buffer, sizeof (buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
            {
                ::close (fd);
                return std::nullopt;
            }
            if (n == 0)
                break;
            text.append (buffer, std::size_t (n));
        }
        ::close (fd);
        return text;
    }

    /** The real user id on the "Uid:" line of /proc/<pid>/status. */
    std::optional<uid_t> realUserOf (int pid)
    {
        const auto status = readProcFile ("/proc/" + std::to_string (pid) + "/status");
        if (!status)
            return std::nullopt;

        const auto at = status->find ("\nUid:");
        if (at == std::string::npos)
            return std::nullopt;
        // The line holds several ids, the real one first, so the first run of digits behind the
        // label is the one wanted.
        const auto start = status->find_first_of ("0123456789", at);
        const auto end = status->find_first_not_of ("0123456789", start);
        std::uint64_t value = 0;
        if (start == std::string::npos || !parseUnsigned (std::string_view (*status).substr (start, end - start), value))
            return std::nullopt;
        return uid_t (value);
    }

    // The kernel appends this mark to the path of a file that was unlinked while in use. Removing
    // it gives the path the file had, so a process still using a replaced file is found under the
    // familiar name.
    std::string withoutDeletedMark (std::string path)
    {
        if (path.size() > kDeleted.size() && path.compare (path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
            path.resize (path.size() - kDeleted.size());
        return path;
    }
} // namespace

// Gives the path for mappings of files and nothing for the others: anonymous memory has no sixth
// field, and names like [heap] do not start with a slash. The path is taken up to the end of the
// line, so spaces in it survive.
std::optional<std::string> mapsLinePath (std::string_view line)
{
    // address perms offset device inode, then the path after the padding.
    std::size_t pos = 0;
    // Each round skips the padding and then one field, leaving pos on the space behind it. A line
    // that ends within these five fields has no path.
    for (int field = 0; field < 5; ++field)
    {
        pos = line.find_first_not_of (' ', pos);
        if (pos == std::string_view::npos)
            return std::nullopt;
        pos = line.find (' ', pos);
        if (pos == std::string_view::npos)
            return std::nullopt;
    }
    pos = line.find_first_not_of (' ', pos);
    if (pos == std::string_view::npos || line[pos] != '/')
        return std::nullopt;

    auto path = std::string (line.substr (pos));
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
        path.pop_back();
    return withoutDeletedMark (std::move (path));
}

// The second field is the command name in parentheses, which may itself contain spaces and
// parentheses. Splitting therefore starts behind the last closing one: "42 (a) b) S 1 ..." gives
// state S and parent 1.
std::optional<ProcStat> parseProcStat (std::string_view text)
{
    const auto close = text.rfind (')');
    if (close == std::string_view::npos)
        return std::nullopt;

    // The views point into text, which outlives them here. Index 0 is the third field of the file,
    // so index 19 is field 3 + 19 = 22.
    std::vector<std::string_view> fields;
    std::size_t pos = close + 1;
    while (fields.size() < 20)
    {
        pos = text.find_first_not_of (" \n", pos);
        if (pos == std::string_view::npos)
            break;
        auto end = text.find_first_of (" \n", pos);
        if (end == std::string_view::npos)
            end = text.size();
        fields.push_back (text.substr (pos, end - pos));
        pos = end;
    }

    // Fields from the third on: state, parent, ..., start time is the twenty-second.
    if (fields.size() < 20 || fields[0].size() != 1)
        return std::nullopt;

    ProcStat stat;
    stat.state = fields[0][0];
    std::uint64_t parent = 0;
    if (!parseUnsigned (fields[1], parent) || !parseUnsigned (fields[19], stat.startTime))
        return std::nullopt;
    stat.parentPid = int (parent);
    return stat;
}

std::optional<ProcStat> readProcStat (int pid)
{
    const auto text = readProcFile ("/proc/" + std::to_string (pid) + "/stat");
    if (!text)
        return std::nullopt;
    return parseProcStat (*text);
}

// Runs a tool to its end and returns its exit code, 128 plus the signal number when a signal ended
// it (137 for SIGKILL), or -1 when it could not be started or waited for. The tool is given as a
// path, as PATH is not searched. Its output is appended to the given string without clearing it;
// its error output is dropped.
int run (const std::string& tool, const std::vector<std::string>& arguments, std::string* output)
{
    // Output goes through a pipe only when it is wanted: an opener's long-lived grandchild
    // (the application it starts) would otherwise hold the pipe open and keep us waiting.
    int pipeFds[2] = { -1, -1 };
    if (output != nullptr && ::pipe2 (pipeFds, O_CLOEXEC) != 0)
        return -1;

    std::vector<std::string> argvText;
    // The first argument is the name without its folder. With no slash, rfind gives npos, and
    // adding 1 wraps to 0, which keeps the whole name.
    argvText.push_back (tool.substr (tool.rfind ('/') + 1));
    argvText.insert (argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers refer into argvText, so it must not change from here until the spawn.
    for (auto& a : argvText)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init (&actions);
    posix_spawnattr_init (&attributes);

    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output != nullptr)
        posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], 1);
    else
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    // File actions run in the order they were added. This one has to follow the dup2 above, or the
    // pipe would be closed before it became the child's standard output.
    posix_spawn_file_actions_addclosefrom_np (&actions, 3);

    // Its own session, every signal at its default and none blocked, whatever the host left.
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = -1;
    const int spawned = ::posix_spawn (&child, tool.c_str(), &actions, &attributes, argv.data(), environ);

    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    // The parent must let go of the writing end before it reads: while it holds one itself, the
    // read below would not see the end of the output.
    if (pipeFds[1] >= 0)
        ::close (pipeFds[1]);

    if (spawned != 0)
    {
        if (pipeFds[0] >= 0)
            ::close (pipeFds[0]);
        return -1;
    }

    // The pipe is emptied before the wait. The other way round, a tool that fills the pipe would
    // block on writing while this process waits for it to exit.
    if (pipeFds[0] >= 0)
    {
        char buffer[4096];
        for (;;)
        {
            const auto n = ::read (pipeFds[0], buffer, sizeof (buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            output->append (buffer, std::size_t (n));
        }
        ::close (pipeFds[0]);
    }

    int status = 0;
    while (::waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;

    if (WIFEXITED (status))
        return WEXITSTATUS (status);
    if (WIFSIGNALED (status))
        return 128 + WTERMSIG (status);
    return -1;
}

// Leaves descriptors 0 to 2 open and closes the rest in one system call where the kernel has it.
void closeInheritedDescriptors() noexcept
{
    if (::syscall (SYS_close_range, 3u, ~0u, 0u) == 0)
        return;

    // Kernels before 5.9: close what /proc lists.
    if (DIR* dir = ::opendir ("/proc/self/fd"))
    {
        const int own = ::dirfd (dir);
        std::vector<int> open;
        while (const auto* entry = ::readdir (dir))
        {
            int fd = 0;
            if (parsePid (entry->d_name, fd) && fd > 2 && fd != own)
                open.push_back (fd);
        }
        ::closedir (dir);
        // Closing happens after the listing is finished, so the directory does not change while it
        // is being read, and its own descriptor is left to closedir.
        for (const int fd : open)
            ::close (fd);
    }
}

std::optional<HelperPlatform::Application> LinuxHelperPlatform::application (int pid)
{
    const auto stat = readProcStat (pid);
    if (!stat)
        return std::nullopt;

    Application app;
    // A zombie still has its entry in /proc and would otherwise pass for a running process.
    app.terminated = stat->state == 'Z' || stat->state == 'X' || stat->state == 'x';
    // Counted by the kernel in clock ticks since boot, so it serves for comparing launches and not
    // as a calendar date.
    app.launchDate = stat->startTime;
    return app;
}

bool LinuxHelperPlatform::processExists (int pid)
{
    return ::kill (pid, 0) == 0;
}

std::vector<HelperPlatform::RunningApplication> LinuxHelperPlatform::runningApplications()
{
    // Linux processes carry no bundle identifiers, so the Logic Pro / GarageBand check never
    // matches here; the host and module checks do the work.
    return {};
}

HelperPlatform::MappedFiles LinuxHelperPlatform::userMappedFiles()
{
    // Without a process list the default result goes back, whose ok is false; an empty file list
    // with ok set would mean something else.
    const auto pids = userProcessIds();
    if (!pids)
        return {};
    return mappedFilesOf (*pids);
}

// Returns nothing when /proc cannot be opened, as opposed to an empty list. This program's own
// process is not left out.
std::optional<std::vector<int>> LinuxHelperPlatform::userProcessIds()
{
    DIR* dir = ::opendir ("/proc");
    if (dir == nullptr)
        return std::nullopt;

    const auto me = ::getuid();
    std::vector<int> pids;
    while (const auto* entry = ::readdir (dir))
    {
        int pid = 0;
        // realUserOf gives nothing for a process that ended since it was listed, and an empty
        // optional does not equal an id, so such a process is skipped.
        if (parsePid (entry->d_name, pid) && realUserOf (pid) == me)
            pids.push_back (pid);
    }
    ::closedir (dir);
    return pids;
}

// Collects in a set because the same library shows up in several lines of one process and again in
// other processes; the result is sorted and free of duplicates. An empty maps file does not count
// as an answer.
HelperPlatform::MappedFiles LinuxHelperPlatform::mappedFilesOf (const std::vector<int>& pids)
{
    std::set<std::string> paths;
    bool readAny = false;

    for (const int pid : pids)
    {
        const auto base = "/proc/" + std::to_string (pid);

        // Shared libraries are mappings, not the executable, so both sources are read.
        if (const auto maps = readProcFile (base + "/maps"); maps && !maps->empty())
        {
            readAny = true;
            std::size_t start = 0;
            while (start < maps->size())
            {
                auto end = maps->find ('\n', start);
                if (end == std::string::npos)
                    end = maps->size();
                if (auto path = mapsLinePath (std::string_view (*maps).substr (start, end - start)))
                    paths.insert (std::move (*path));
                start = end + 1;
            }
        }

        char target[4096];
        // readlink does not end the text with a zero byte, so the string below is built from the
        // returned length.
        const auto n = ::readlink ((base + "/exe").c_str(), target, sizeof (target) - 1);
        if (n > 0)
        {
            readAny = true;
            paths.insert (withoutDeletedMark (std::string (target, std::size_t (n))));
        }
    }

    MappedFiles result;
    // One process that could be read is enough. With an empty pid list, or when nothing could be
    // read, ok stays false.
    result.ok = readAny;
    result.paths.assign (paths.begin(), paths.end());
    return result;
}

LinuxHelperPlatform::LinuxHelperPlatform (std::string bundleFolder)
    : bundle (std::move (bundleFolder))
{
}

// Follows the link to the running executable, whose file may have been replaced since the start,
// hence the mark is removed. An empty result means the link could not be read or the program does
// not sit in a bundle.
std::string LinuxHelperPlatform::ownBundle()
{
    char target[4096];
    const auto n = ::readlink ("/proc/self/exe", target, sizeof (target) - 1);
    if (n <= 0)
        return {};
    return bundleOfExecutable (withoutDeletedMark (std::string (target, std::size_t (n)))).value_or ("");
}

void LinuxHelperPlatform::recoverInterruptedInstall()
{
    // The qualified name is needed: inside this class the plain name would find this method
    // itself.
    if (!bundle.empty())
        ZB::Helper::recoverInterruptedInstall (bundle);
}

HelperPlatform::Verdict LinuxHelperPlatform::checkPlace()
{
    if (bundle.empty())
        return { 1, "the update program does not sit in an installed bundle" };
    // A folder the user can make writable again: the same package may go in then. A bundle
    // installed for all users never takes it.
    bool fixable = false;
    // An empty problem text means the place is usable. Otherwise fixable becomes the verdict's
    // retry flag.
    if (const auto problem = placeProblem (bundle, &fixable); !problem.empty())
        return { 1, problem, fixable };
    return {};
}

HelperPlatform::Verdict LinuxHelperPlatform::assessPackage (const Package& package, const std::string& signature)
{
    if (bundle.empty())
        return { 1, "the update program does not sit in an installed bundle" };

    const auto verdict = signatureVerdict (package.bytes, signature, updateKeyFile (bundle));
    // Reported whatever the verdict is, since the check above is done with the bytes. The test is
    // needed because calling an empty std::function throws.
    if (package.passed)
        package.passed (package.bytes.size());
    // Of these refusals just the unreadable package asks for a retry: it concerns reading the
    // bytes, while the others concern the key or the signature.
    switch (verdict)
    {
        case SignatureVerdict::valid:
            return {};
        case SignatureVerdict::noKey:
            return { 1, "the installed bundle has no update key, so the update cannot be checked" };
        case SignatureVerdict::badKey:
            return { 1, "the installed bundle's update key cannot be read" };
        case SignatureVerdict::unreadable:
            return { 1, unreadablePackage, true };
        case SignatureVerdict::mismatch:
            break;
    }
    return { 1, "the update's signature does not match the installed bundle's key" };
}

HelperPlatform::Verdict LinuxHelperPlatform::unpackPackage (const Package& package, const std::string& offeredVersion)
{
    // Removes the result of an earlier call first; overwriting the stored name below would
    // otherwise leave that folder behind with nothing pointing to it.
    discardUnpacked();
    if (bundle.empty())
        return { 1, "the update program does not sit in an installed bundle" };
    auto result = unpackBundle (package.bytes, bundle, offeredVersion, [this] (const char* step)
                                { installReached (step); },
                                package.passed);
    if (!result.result.ok)
        return { 1, result.result.reason, result.result.retry };
    // Set on success alone, so after a failed unpacking swapInPackage finds nothing to put in
    // place.
    unpacked = std::move (result.staging);
    return {};
}

HelperPlatform::Verdict LinuxHelperPlatform::swapInPackage()
{
    if (unpacked.empty())
        return { 1, "nothing was unpacked to put in place", true };
    // The exchange clears the stored name before the swap starts. Whether the swap succeeds or
    // fails, a later discardUnpacked does not touch that folder, and a second swap needs a new
    // unpacking.
    const auto result = swapInBundle (std::exchange (unpacked, std::string()), bundle, atomicExchange, [this] (const char* step)
                                      { installReached (step); });
    return { result.ok ? 0 : 1, result.reason, result.retry };
}

// The name is cleared as it is handed over, so repeated calls do nothing.
void LinuxHelperPlatform::discardUnpacked()
{
    if (!unpacked.empty())
        removeTree (std::exchange (unpacked, std::string()));
}

double LinuxHelperPlatform::now()
{
    // Boot time keeps counting through suspend and ignores changes of the wall clock.
    timespec t{};
    ::clock_gettime (CLOCK_BOOTTIME, &t);
    // Five seconds and 250000000 nanoseconds give 5.25.
    return double (t.tv_sec) + double (t.tv_nsec) * 1e-9;
}

void LinuxHelperPlatform::sleepFor (double seconds)
{
    // Written as a negated comparison so that NaN returns here too, along with zero and negative
    // values.
    if (!(seconds > 0.0))
        return;
    timespec request{};
    request.tv_sec = time_t (seconds);
    // The whole seconds were cut off above and the rest becomes nanoseconds: 1.25 gives 1 second
    // and 250000000.
    request.tv_nsec = long ((seconds - double (request.tv_sec)) * 1e9);
    timespec remaining{};
    // A signal ends nanosleep early and leaves the unslept time in remaining; going on with that
    // keeps the total as asked instead of starting over.
    while (::nanosleep (&request, &remaining) != 0 && errno == EINTR)
        request = remaining;
}
} // namespace ZB::Helper
