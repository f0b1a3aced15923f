#include "tools/update_helper/UpdateHelper.h"

#include "tools/update_helper/LinuxHelperPlatform.h"
#include "tools/update_helper/Sha256.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ZB
{
bool isLoadedTovModule (std::string_view path) noexcept
{
    const auto slash = path.rfind ('/');
    const auto name = slash == std::string_view::npos ? path : path.substr (slash + 1);

    // The installer program sits in the module's own folder and must never wait for itself.
    if (name == "zb_update_helper")
        return false;

    for (const std::string_view marker : { "/Tovmark.vst3/Contents/MacOS/",
                                           "/Tovmark.component/Contents/MacOS/",
                                           "/Tovmark.app/Contents/MacOS/Tovmark",
                                           "/Tovmark.vst3/Contents/x86_64-linux/" })
        if (path.find (marker) != std::string_view::npos)
            return true;

    return false;
}
} // namespace ZB

namespace ZB::Helper
{
using FileInfo = struct stat;

namespace
{
    constexpr std::size_t kReadChunk = 65536;

    // A state file is a few hundred bytes; anything this large is not one.
    constexpr std::size_t kMaxStateBytes = 1 << 20;

    // The download's own limit: a larger file is not a package of ours.
    constexpr off_t kMaxPackageBytes = off_t (1) << 30;

    /** Owns one file descriptor. */
    class Fd
    {
    public:
        Fd() = default;
        explicit Fd (int f) noexcept
            : fd (f)
        {
        }
        ~Fd() { reset(); }
        Fd (const Fd&) = delete;
        Fd& operator= (const Fd&) = delete;
        Fd (Fd&& other) noexcept
            : fd (std::exchange (other.fd, -1))
        {
        }
        Fd& operator= (Fd&& other) noexcept
        {
            if (this != &other)
            {
                reset();
                fd = std::exchange (other.fd, -1);
            }
            return *this;
        }

        int get() const noexcept { return fd; }
        bool valid() const noexcept { return fd >= 0; }

        void reset() noexcept
        {
            if (fd >= 0)
                ::close (fd);
            fd = -1;
        }

    private:
        int fd = -1;
    };

    std::string lowerAscii (std::string s)
    {
        for (auto& c : s)
            if (c >= 'A' && c <= 'Z')
                c = char (c - 'A' + 'a');
        return s;
    }

    std::string parentFolder (const std::string& path)
    {
        const auto slash = path.rfind ('/');
        if (slash == std::string::npos)
            return ".";
        if (slash == 0)
            return "/";
        return path.substr (0, slash);
    }

    std::string lastComponent (const std::string& path)
    {
        const auto slash = path.rfind ('/');
        return slash == std::string::npos ? path : path.substr (slash + 1);
    }

    bool writeAll (int fd, const void* data, std::size_t size) noexcept
    {
        auto* p = static_cast<const char*> (data);
        while (size > 0)
        {
            const auto n = ::write (fd, p, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            size -= std::size_t (n);
        }
        return true;
    }

    /** Hashes fd from its current position to the end, copying every byte to copyTo when it
        is a valid descriptor. Nothing when a read or a write fails. */
    std::optional<std::string> hashDescriptor (int fd, int copyTo)
    {
        Sha256 sha;
        std::vector<char> buffer (kReadChunk);
        for (;;)
        {
            const auto n = ::read (fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                return sha.finishHex();
            sha.update (buffer.data(), std::size_t (n));
            if (copyTo >= 0 && !writeAll (copyTo, buffer.data(), std::size_t (n)))
                return std::nullopt;
        }
    }

    /** Everything left to read from fd; nothing for a failed read or more than cap bytes
        (a file may grow while it is read). */
    std::optional<std::string> readToEnd (const Fd& fd, std::size_t cap, std::size_t expected = 0)
    {
        std::string bytes;
        bytes.reserve (std::min (expected, cap));
        std::vector<char> buffer (kReadChunk);
        for (;;)
        {
            const auto n = ::read (fd.get(), buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                return bytes;
            bytes.append (buffer.data(), std::size_t (n));
            if (bytes.size() > cap)
                return std::nullopt;
        }
    }

    /** The package's bytes, read once through one descriptor: the digest, the signature and
        the install all see the same bytes, whatever happens to the file meanwhile. Nothing
        for a link, a non-regular file, one larger than any package, or a failed read. */
    std::optional<std::string> readPackage (const std::string& package)
    {
        // No symbolic link, and no blocking open of a FIFO put in the package's place.
        Fd fd (::open (package.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        FileInfo info{};
        if (!fd.valid() || ::fstat (fd.get(), &info) != 0 || !S_ISREG (info.st_mode) || info.st_size > kMaxPackageBytes)
            return std::nullopt;

        return readToEnd (fd, std::size_t (kMaxPackageBytes), std::size_t (info.st_size));
    }

    std::string stateText (const std::optional<Json::Value>& state, const char* member)
    {
        const auto* value = state ? state->find (member) : nullptr;
        return value != nullptr && value->isString() ? value->text : std::string();
    }

    enum class LockOutcome
    {
        held,
        leave,
        failed
    };

    LockOutcome takeLock (const Arguments& args, HelperPlatform& platform, const Timing& timing, Fd& lock)
    {
        const auto lockPath = args.stateFile + ".host-lock";

        for (;;)
        {
            // Close-on-exec, so nothing started later inherits the lock.
            lock = Fd (::open (lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
            FileInfo info{};
            if (!lock.valid() || ::fstat (lock.get(), &info) != 0 || !S_ISREG (info.st_mode))
                return LockOutcome::failed;

            if (::flock (lock.get(), LOCK_EX | LOCK_NB) == 0)
            {
                // The file is deleted once an install is done: a lock on a file that is no
                // longer at the path guards nothing, so it is taken again on the new one.
                FileInfo atPath{};
                if (::lstat (lockPath.c_str(), &atPath) != 0 || atPath.st_ino != info.st_ino || atPath.st_dev != info.st_dev)
                    continue;

                if (::ftruncate (lock.get(), 0) != 0)
                    return LockOutcome::failed;
                if (::pwrite (lock.get(), args.digest.data(), args.digest.size(), 0) != ssize_t (args.digest.size()))
                    return LockOutcome::failed;
                return LockOutcome::held;
            }

            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK)
                return LockOutcome::failed;

            std::array<char, 64> holder{};
            const auto n = ::pread (lock.get(), holder.data(), holder.size(), 0);
            if (n == ssize_t (holder.size()) && std::string_view (holder.data(), holder.size()) == args.digest)
                return LockOutcome::leave; // an instance for this package already waits

            // An instance for an older package holds the lock; it leaves once the plug-in has
            // written the state for this one.
            if (!matches (readState (args.stateFile), args.digest))
                return LockOutcome::leave;

            platform.sleepFor (timing.pollSeconds);
        }
    }

    /** Waits for the host to quit and the modules to go; true when it ended with enough
        clean polls, false on cancellation or at the deadline. */
    bool watchHost (const Arguments& args, HelperPlatform& platform, const Timing& timing)
    {
        const auto hostAtStart = platform.application (args.hostPid);
        const auto deadline = platform.now() + timing.deadlineSeconds;

        const auto hostAlive = [&]
        {
            if (!hostAtStart)
                return platform.processExists (args.hostPid);

            const auto host = platform.application (args.hostPid);
            if (!host || host->terminated)
                return false;

            // Another launch date means the id now belongs to another process.
            return !hostAtStart->launchDate || !host->launchDate || *host->launchDate == *hostAtStart->launchDate;
        };

        int cleanPolls = 0;
        for (;;)
        {
            const auto alive = hostAlive();
            const auto matching = matches (readState (args.stateFile), args.digest);

            if (!matching || platform.now() >= deadline)
                return false;

            if (alive || loadedAnywhere (platform))
                cleanPolls = 0;
            else if (++cleanPolls >= timing.cleanPollsNeeded)
                return true;

            platform.sleepFor (timing.pollSeconds);
        }
    }

    std::string randomUuid()
    {
        std::array<unsigned char, 16> bytes{};
        std::size_t got = 0;
        while (got < bytes.size())
        {
            const auto n = ::getrandom (bytes.data() + got, bytes.size() - got, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += std::size_t (n);
        }
        if (got < bytes.size())
        {
            // Without the kernel's randomness the name only has to be unused, not secret.
            const auto seed = std::uint64_t (::getpid()) ^ std::uint64_t (::time (nullptr)) << 20;
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = (unsigned char) (seed >> ((i % 8) * 8)) ^ (unsigned char) (i * 37);
        }

        bytes[6] = (unsigned char) ((bytes[6] & 0x0f) | 0x40);
        bytes[8] = (unsigned char) ((bytes[8] & 0x3f) | 0x80);

        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string text;
        for (std::size_t i = 0; i < bytes.size(); ++i)
        {
            if (i == 4 || i == 6 || i == 8 || i == 10)
                text += '-';
            text += kDigits[bytes[i] >> 4];
            text += kDigits[bytes[i] & 0x0f];
        }
        return text;
    }

    std::string temporaryFolder()
    {
        const char* tmp = std::getenv ("TMPDIR");
        return tmp != nullptr && *tmp != '\0' ? std::string (tmp) : std::string ("/tmp");
    }

    Json::Value stateObject (std::string sha, std::string state)
    {
        Json::Value v;
        v.type = Json::Value::Type::object;
        v.set ("sha256", Json::Value::makeString (std::move (sha)));
        v.set ("state", Json::Value::makeString (std::move (state)));
        return v;
    }
} // namespace

bool hasArchiveExtension (std::string_view path) noexcept
{
    const auto slash = path.rfind ('/');
    const auto name = slash == std::string_view::npos ? path : path.substr (slash + 1);
    for (const std::string_view extension : { ".tar.xz", ".tar.gz" })
        if (name.size() > extension.size() && name.substr (name.size() - extension.size()) == extension)
            return true;
    return false;
}

std::optional<Arguments> parseArguments (const std::vector<std::string>& args)
{
    if (args.size() != 4)
        return std::nullopt;

    Arguments parsed;
    parsed.package = args[0];
    parsed.digest = args[1];
    parsed.stateFile = args[2];
    const auto& pidText = args[3];

    if (parsed.package.empty() || parsed.package[0] != '/' || !hasArchiveExtension (parsed.package))
        return std::nullopt;

    if (parsed.digest.size() != 64 || parsed.digest.find_first_not_of ("0123456789abcdef") != std::string::npos)
        return std::nullopt;

    if (parsed.stateFile.empty() || parsed.stateFile[0] != '/')
        return std::nullopt;

    // Decimal digits only: no sign, no white space, no trailing text, and no value that
    // would wrap when taken as a 32-bit int.
    if (pidText.empty() || pidText.find_first_not_of ("0123456789") != std::string::npos)
        return std::nullopt;
    errno = 0;
    const auto value = std::strtol (pidText.c_str(), nullptr, 10);
    if (errno == ERANGE || value > INT_MAX || value < 2)
        return std::nullopt;
    parsed.hostPid = int (value);

    return parsed;
}

std::optional<Json::Value> readState (const std::string& path)
{
    Fd fd (::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    FileInfo info{};
    if (!fd.valid() || ::fstat (fd.get(), &info) != 0 || !S_ISREG (info.st_mode))
        return std::nullopt;

    const auto text = readToEnd (fd, std::size_t (kMaxStateBytes));
    if (!text)
        return std::nullopt;

    auto value = Json::parse (*text);
    if (!value || !value->isObject())
        return std::nullopt;
    return value;
}

bool matches (const std::optional<Json::Value>& state, std::string_view digestText)
{
    if (!state)
        return false;
    const auto* sha = state->find ("sha256");
    const auto* value = state->find ("state");
    return sha != nullptr && sha->isString() && lowerAscii (sha->text) == digestText && value != nullptr && value->isString() && value->text == "host-wait";
}

void setState (const std::string& path, std::string_view digestText, std::string_view value, std::string_view message)
{
    auto state = readState (path);
    if (!matches (state, digestText))
        return;
    state->set ("state", Json::Value::makeString (std::string (value)));
    if (!message.empty())
        state->set ("message", Json::Value::makeString (std::string (message)));
    writeFileAtomically (path, Json::toCompactString (*state));
}

std::optional<std::string> digest (const std::string& path)
{
    Fd fd (::open (path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    return hashDescriptor (fd.get(), -1);
}

bool tovModule (const char* path) noexcept
{
    return path != nullptr && isLoadedTovModule (path);
}

bool loadedAnywhere (HelperPlatform& platform)
{
    for (const auto& app : platform.runningApplications())
    {
        const auto id = lowerAscii (app.bundleIdentifier);
        if ((id == "com.apple.logic10" || id == "com.apple.garageband10") && !app.terminated)
            return true;
    }

    // When the system cannot tell, a module counts as loaded.
    const auto mapped = platform.userMappedFiles();
    if (!mapped.ok || mapped.paths.empty())
        return true;

    for (const auto& path : mapped.paths)
        if (isLoadedTovModule (path))
            return true;

    return false;
}

bool writeFileAtomically (const std::string& path, std::string_view bytes)
{
    auto temporary = parentFolder (path) + "/." + lastComponent (path) + ".XXXXXX";
    Fd fd (::mkostemp (temporary.data(), O_CLOEXEC));
    if (!fd.valid())
        return false;

    const bool written = writeAll (fd.get(), bytes.data(), bytes.size()) && ::fsync (fd.get()) == 0;
    fd.reset();

    if (!written || ::rename (temporary.c_str(), path.c_str()) != 0)
    {
        ::unlink (temporary.c_str());
        return false;
    }
    return true;
}

bool selfTest (std::FILE* out)
{
    static constexpr const char* kModules[] = {
        "/Library/Audio/Plug-Ins/Components/Tovmark.component/Contents/MacOS/Tovmark",
        "/Library/Audio/Plug-Ins/VST3/Tovmark.vst3/Contents/MacOS/Tovmark",
        "/Applications/Tovmark.app/Contents/MacOS/Tovmark",
        "/home/user/.vst3/Tovmark.vst3/Contents/x86_64-linux/Tovmark.so",
    };
    static constexpr const char* kNotModules[] = {
        "/Library/Audio/Plug-Ins/Components/Tovmark.component/Contents/MacOS/zb_update_helper",
        "/Library/Audio/Plug-Ins/VST3/Tovmark.vst3/Contents/MacOS/zb_update_helper",
        "/Applications/Tovmark.app/Contents/MacOS/zb_update_helper",
        "/tmp/Tovmark.pkg",
        "/tmp/zb_update_helper",
        "/home/user/.vst3/Tovmark.vst3/Contents/x86_64-linux/zb_update_helper",
    };
    // Lines as /proc/<pid>/maps shows them: the module mapped, mapped after being replaced
    // on disk, and the installer program itself.
    static constexpr const char* kModuleMapsLines[] = {
        "7f3a1c000000-7f3a1c200000 r-xp 00000000 103:02 1835012                   /home/user/.vst3/Tovmark.vst3/Contents/x86_64-linux/Tovmark.so",
        "7f3a1c400000-7f3a1c401000 r--p 00200000 103:02 1835012                   /usr/lib/vst3/Tovmark.vst3/Contents/x86_64-linux/Tovmark.so (deleted)",
    };
    static constexpr const char* kOtherMapsLines[] = {
        "55d0c0a00000-55d0c0a20000 r-xp 00000000 103:02 1835013                   /home/user/.vst3/Tovmark.vst3/Contents/x86_64-linux/zb_update_helper",
        "7ffd1a000000-7ffd1a021000 rw-p 00000000 00:00 0                          [stack]",
        "7f3a1d000000-7f3a1d100000 rw-p 00000000 00:00 0 ",
    };

    bool pathsPass = true;
    for (const auto* path : kModules)
        pathsPass = pathsPass && isLoadedTovModule (path);
    for (const auto* path : kNotModules)
        pathsPass = pathsPass && !tovModule (path);
    for (const auto* line : kModuleMapsLines)
    {
        const auto path = mapsLinePath (line);
        pathsPass = pathsPass && path && isLoadedTovModule (*path);
    }
    for (const auto* line : kOtherMapsLines)
    {
        const auto path = mapsLinePath (line);
        pathsPass = pathsPass && !(path && isLoadedTovModule (*path));
    }

    const bool matchingPass = pathsPass && matches (stateObject ("abc", "host-wait"), "abc") && !matches (stateObject ("abc", "ready"), "abc");

    const auto file = temporaryFolder() + "/" + randomUuid();
    bool digestPass = false;
    if (writeFileAtomically (file, "abc"))
    {
        digestPass = digest (file) == std::optional<std::string> ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        ::unlink (file.c_str());
    }

    const bool pass = pathsPass && matchingPass && digestPass;
    std::fprintf (out, "Mac deferred installer self-test %s\n", pass ? "PASS" : "FAIL");
    std::fflush (out);
    return pass;
}

int runHelper (const std::vector<std::string>& args,
               HelperPlatform& platform,
               const Timing& timing,
               std::FILE* out)
{
    if (args.size() == 1 && args[0] == "--self-test")
        return selfTest (out) ? exitDone : exitSelfTestFailed;

    const auto parsed = parseArguments (args);
    if (!parsed)
        return exitUsage;
    const auto& a = *parsed;

    Fd lock; // held until the program ends
    switch (takeLock (a, platform, timing, lock))
    {
        case LockOutcome::failed:
            return exitLockFailed;
        case LockOutcome::leave:
            return exitDone;
        case LockOutcome::held:
            break;
    }

    // An install stopped half-way by an earlier instance is mended first; the lock keeps
    // any other instance out meanwhile.
    platform.recoverInterruptedInstall();

    const bool clean = watchHost (a, platform, timing);

    if (!matches (readState (a.stateFile), a.digest))
        return exitDone; // cancelled, or replaced by a newer schedule

    if (!clean)
    {
        setState (a.stateFile, a.digest, "ready");
        return exitGaveUp;
    }

    const auto package = readPackage (a.package);
    Sha256 sha;
    if (package)
        sha.update (package->data(), package->size());
    if (!package || sha.finishHex() != a.digest)
    {
        setState (a.stateFile, a.digest, "ready");
        return exitGaveUp;
    }

    const auto verdict = platform.assessPackage (*package, stateText (readState (a.stateFile), "signature"));
    if (verdict.status != 0)
    {
        setState (a.stateFile, a.digest, "ready", verdict.reason);
        return exitAssessmentRefused;
    }

    if (!matches (readState (a.stateFile), a.digest))
        return exitChanged;
    if (loadedAnywhere (platform))
    {
        setState (a.stateFile, a.digest, "ready");
        return exitChanged;
    }

    const auto offeredVersion = stateText (readState (a.stateFile), "version");
    setState (a.stateFile, a.digest, "installing");

    const auto installed = platform.installPackage (*package, offeredVersion);

    // The plug-in reads how it ended at its next load.
    if (auto state = readState (a.stateFile))
    {
        if (lowerAscii (stateText (state, "sha256")) == a.digest && stateText (state, "state") == "installing")
        {
            state->set ("state", Json::Value::makeString (installed.status == 0 ? "installed" : "recovery"));
            if (!installed.reason.empty())
                state->set ("message", Json::Value::makeString (installed.reason));
            writeFileAtomically (a.stateFile, Json::toCompactString (*state));
        }
    }
    if (installed.status != 0)
        return exitOpenFailed;

    // Nothing of this update is needed any more. The lock is held until the program ends; an
    // instance waiting on the deleted file takes the lock again on a new one.
    ::unlink (a.package.c_str());
    ::unlink ((a.stateFile + ".host-lock").c_str());
    return exitDone;
}
} // namespace ZB::Helper
