#pragma once

// Files, processes and state texts for the installer program's tests.

#include "tools/update_helper/Json.h"
#include "tools/update_helper/Sha256.h"
#include "update/InstallFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace HelperTest
{
/** The SHA-256 of some bytes as lower-case hex, as the state file names a package. */
inline std::string sha (const std::string& bytes)
{
    ZB::Helper::Sha256 s;
    s.update (bytes.data(), bytes.size());
    return s.finishHex();
}

using FileInfo = struct stat;

/** A fresh folder removed with its contents at the end of the test. */
class ScratchDir
{
public:
    ScratchDir()
    {
        const char* tmp = std::getenv ("TMPDIR");
        std::string pattern = std::string (tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zbh-test-XXXXXX";
        if (::mkdtemp (pattern.data()) != nullptr)
            folder = pattern;
    }

    ~ScratchDir()
    {
        if (folder.empty())
            return;
        // Read-only copies and folders of any depth inside must go too.
        const int parent = ::open (ZB::InstallFolder::parentOf (folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent >= 0)
        {
            ZB::InstallFolder::removeTree (parent, folder.substr (folder.rfind ('/') + 1).c_str());
            ::close (parent);
        }
    }

    ScratchDir (const ScratchDir&) = delete;
    ScratchDir& operator= (const ScratchDir&) = delete;

    const std::string& path() const { return folder; }
    std::string operator/ (const std::string& name) const { return folder + "/" + name; }

private:
    std::string folder;
};

inline bool writeFile (const std::string& path, const std::string& bytes, mode_t mode = 0600)
{
    ::unlink (path.c_str());
    std::ofstream out (path, std::ios::binary);
    out << bytes;
    out.close();
    return out.good() && ::chmod (path.c_str(), mode) == 0;
}

inline std::optional<std::string> readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool exists (const std::string& path)
{
    FileInfo info{};
    return ::lstat (path.c_str(), &info) == 0;
}

/** The state file as the plug-in writes it: multi-line, CR LF, members in its order. */
inline std::string pluginState (const std::string& sha, const std::string& state, const std::string& version = "0.7.0", const std::string& signature = "c2lnbmF0dXJl")
{
    return "{\r\n  \"released\": 1767225600,\r\n  \"version\": \"" + version + "\",\r\n  \"sha256\": \"" + sha + "\",\r\n  \"download\": \"https://example.invalid/Tovmark-" + version + ".tar.xz\",\r\n  \"page\": \"https://example.invalid/whats-new\",\r\n  \"signature\": \"" + signature + "\",\r\n  \"state\": \"" + state + "\"\r\n}";
}

/** A string member of a state file, or "" when it has none or cannot be read. */
inline std::string memberOf (const std::string& path, const char* name)
{
    const auto text = readFile (path);
    if (!text)
        return "";
    const auto value = ZB::Helper::Json::parse (*text);
    const auto* member = value ? value->find (name) : nullptr;
    return member != nullptr && member->isString() ? member->text : "";
}

/** The "state" member of a state file, or "" when it cannot be read. */
inline std::string stateOf (const std::string& path) { return memberOf (path, "state"); }

/** The "message" member of a state file, or "" when it has none. */
inline std::string messageOf (const std::string& path) { return memberOf (path, "message"); }

/** True where the file system holding folder grants this process a read lease, which the
    installer program takes on its package; some file systems (network ones) never do. */
inline bool leasesGranted (const std::string& folder)
{
    const auto probe = folder + "/.lease-probe";
    if (!writeFile (probe, "x"))
        return false;
    const int fd = ::open (probe.c_str(), O_RDONLY | O_CLOEXEC);
    const bool granted = fd >= 0 && ::fcntl (fd, F_SETLEASE, F_RDLCK) == 0;
    if (fd >= 0)
        ::close (fd);
    ::unlink (probe.c_str());
    return granted;
}

inline std::vector<std::string> filesNamed (const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> found;
    if (DIR* dir = ::opendir (folder.c_str()))
    {
        while (const auto* entry = ::readdir (dir))
            if (std::string (entry->d_name).rfind (prefix, 0) == 0)
                found.push_back (folder + "/" + entry->d_name);
        ::closedir (dir);
    }
    return found;
}

/** Starts a program directly with extra environment variables; -1 on failure. */
inline pid_t spawn (const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {})
{
    std::vector<std::string> argText (argv);
    std::vector<char*> args;
    for (auto& a : argText)
        args.push_back (a.data());
    args.push_back (nullptr);

    // An extra variable replaces one of the same name.
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        const auto name = entry.substr (0, entry.find ('=') + 1);
        bool replaced = false;
        for (const auto& extra : extraEnv)
            replaced = replaced || extra.rfind (name, 0) == 0;
        if (!replaced)
            envText.push_back (entry);
    }
    envText.insert (envText.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> env;
    for (auto& e : envText)
        env.push_back (e.data());
    env.push_back (nullptr);

    pid_t pid = -1;
    return ::posix_spawn (&pid, args[0], nullptr, nullptr, args.data(), env.data()) == 0 ? pid : -1;
}

/** Waits for a child's exit code, at most timeoutSeconds (a bound that only catches hangs);
    the child is killed and nothing returned when it runs longer. A child ended by a signal
    gives 1000 + the signal number. */
inline std::optional<int> waitExit (pid_t pid, double timeoutSeconds = 60.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (timeoutSeconds);
    for (;;)
    {
        int status = 0;
        const auto r = ::waitpid (pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED (status) ? WEXITSTATUS (status) : 1000 + WTERMSIG (status);
        if (r < 0)
            return std::nullopt;
        if (std::chrono::steady_clock::now() > end)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

/** True once condition holds, checked every 10 ms for at most timeoutSeconds. */
template <typename Condition>
bool eventually (Condition condition, double timeoutSeconds = 60.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (timeoutSeconds);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return true;
}

/** True while the child has not exited (it is not reaped). */
inline bool stillRunning (pid_t pid)
{
    siginfo_t info{};
    return ::waitid (P_PID, id_t (pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

/** Opens path to write while another holds a read lease on it: the first try is told to wait
    (the lease starts to break), then the holder must let the writer in long before the
    kernel's 45 s. The descriptor, or -1 when the writer was never let in. */
inline int openPastReadLease (const std::string& path)
{
    const int early = ::open (path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_EQ (early, -1);
    EXPECT_EQ (errno, EWOULDBLOCK);
    if (early >= 0)
        ::close (early);

    int writer = -1;
    EXPECT_TRUE (eventually ([&]
                             { writer = ::open (path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); return writer >= 0; },
                             20.0));
    return writer;
}

/** A stand-in host: a child process that lives until it is killed. */
class HostProcess
{
public:
    HostProcess()
        : pid (spawn ({ "/bin/sleep", "600" }))
    {
    }
    ~HostProcess() { stop(); }

    /** Ends it; reaped unless keepZombie. */
    void stop (bool keepZombie = false)
    {
        if (pid <= 0)
            return;
        ::kill (pid, SIGKILL);
        if (keepZombie)
        {
            zombie = pid;
            // Wait until the kernel shows it as ended, without collecting it.
            siginfo_t info{};
            ::waitid (P_PID, id_t (pid), &info, WEXITED | WNOWAIT);
        }
        else
            ::waitpid (pid, nullptr, 0);
        pid = -1;
    }

    void reapZombie()
    {
        if (zombie > 0)
            ::waitpid (zombie, nullptr, 0);
        zombie = -1;
    }

    pid_t pid = -1;
    pid_t zombie = -1;
};

/** A child process that maps a file, as a host maps a module, and unmaps it on request while
    it lives on. */
class MappingProcess
{
public:
    explicit MappingProcess (const std::string& file)
    {
        int toChild[2], fromChild[2];
        if (::pipe (toChild) != 0 || ::pipe (fromChild) != 0)
            return;

        pid = ::fork();
        if (pid == 0)
        {
            // Only async-signal-safe calls after fork in a threaded process.
            char byte = 0;
            const int fd = ::open (file.c_str(), O_RDONLY);
            void* map = fd >= 0 ? ::mmap (nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
            if (fd >= 0)
                ::close (fd);
            byte = map == MAP_FAILED ? 'f' : 'm';
            (void) !::write (fromChild[1], &byte, 1);
            if (::read (toChild[0], &byte, 1) == 1 && map != MAP_FAILED)
                ::munmap (map, 4096);
            byte = 'u';
            (void) !::write (fromChild[1], &byte, 1);
            for (;;)
                ::pause();
        }

        ::close (toChild[0]);
        ::close (fromChild[1]);
        commandFd = toChild[1];
        replyFd = fromChild[0];
        char reply = 0;
        mapped = ::read (replyFd, &reply, 1) == 1 && reply == 'm';
    }

    ~MappingProcess()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
        if (commandFd >= 0)
            ::close (commandFd);
        if (replyFd >= 0)
            ::close (replyFd);
    }

    bool unmap()
    {
        char byte = 'x';
        return ::write (commandFd, &byte, 1) == 1 && ::read (replyFd, &byte, 1) == 1 && byte == 'u';
    }

    pid_t pid = -1;
    bool mapped = false;

private:
    int commandFd = -1;
    int replyFd = -1;
};

inline std::string repeat (char c, std::size_t n) { return std::string (n, c); }

/** What a host finds scanning folder as hosts do: every folder whose name ends ".vst3" with a
    loadable module (Contents/x86_64-linux/<name>.so), at any depth (down to 32 levels), links
    not followed. Sorted paths. */
inline std::vector<std::string> loadableBundles (const std::string& folder)
{
    std::vector<std::string> found;
    std::vector<std::pair<std::string, int>> pending{ { folder, 0 } };
    while (!pending.empty())
    {
        const auto [path, depth] = pending.back();
        pending.pop_back();
        DIR* dir = ::opendir (path.c_str());
        if (dir == nullptr)
            continue;
        while (const auto* entry = ::readdir (dir))
        {
            const std::string name (entry->d_name);
            const auto child = path + "/" + name;
            FileInfo info{};
            if (name == "." || name == ".." || ::lstat (child.c_str(), &info) != 0 || !S_ISDIR (info.st_mode))
                continue;
            const auto stem = name.size() > 5 && name.compare (name.size() - 5, 5, ".vst3") == 0 ? name.substr (0, name.size() - 5) : std::string();
            FileInfo module{};
            if (!stem.empty() && ::stat ((child + "/Contents/x86_64-linux/" + stem + ".so").c_str(), &module) == 0 && S_ISREG (module.st_mode))
                found.push_back (child);
            if (depth < 32)
                pending.push_back ({ child, depth + 1 });
        }
        ::closedir (dir);
    }
    std::sort (found.begin(), found.end());
    return found;
}

/** Makes a chain of depth folders named "d" below parent/name, with a file at the bottom,
    through descriptors (no path gets longer than a name). False when it could not. */
inline bool makeDeepChain (const std::string& parent, const std::string& name, int depth)
{
    if (::mkdir ((parent + "/" + name).c_str(), 0755) != 0)
        return false;
    int fd = ::open ((parent + "/" + name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < depth && fd >= 0; ++i)
    {
        ::mkdirat (fd, "d", 0755);
        const int next = ::openat (fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close (fd);
        fd = next;
    }
    if (fd < 0)
        return false;
    const int file = ::openat (fd, "bottom", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ::close (fd);
    if (file < 0)
        return false;
    ::close (file);
    return true;
}
} // namespace HelperTest
