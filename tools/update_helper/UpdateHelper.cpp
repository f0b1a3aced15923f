#include "tools/update_helper/UpdateHelper.h"

#include "tools/update_helper/BundleInstall.h"
#include "tools/update_helper/LinuxHelperPlatform.h"
#include "tools/update_helper/MappedRead.h"
#include "tools/update_helper/PackageFile.h"
#include "tools/update_helper/Sha256.h"
#include "update/InstallLock.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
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

    /** Hashes fd from its current position to the end; nothing when a read fails. */
    std::optional<std::string> hashDescriptor (int fd)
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
        }
    }

    /** Everything left to read from fd; nothing for a failed read or more than cap bytes
        (a file may grow while it is read). */
    std::optional<std::string> readToEnd (const Fd& fd, std::size_t cap)
    {
        std::string bytes;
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

    LockOutcome takeLock (const Arguments& args, HelperPlatform& platform, const Timing& timing, InstallLock::Lock& lock)
    {
        const auto lockPath = InstallLock::pathFor (args.stateFile);

        for (;;)
        {
            lock = InstallLock::Lock (lockPath, true);
            if (!lock.isOpen())
                return LockOutcome::failed;

            if (lock.takeExclusive())
            {
                // The file is deleted once an install is done: a lock on a file that is no
                // longer at the path guards nothing, so it is taken again on the new one.
                if (!lock.isAtPath())
                    continue;
                // Only another program reads it, to leave rather than wait behind this one; a
                // disk too full to take it costs no more than that.
                lock.writeDigest (args.digest);
                return LockOutcome::held;
            }
            if (lock.lastError() != EWOULDBLOCK)
                return LockOutcome::failed;

            // Another program holds it: one for this package already waits, so this one
            // leaves; one for an older package leaves once the plug-in has written the state
            // for this one. The plug-in holds it only for a moment: wait for it.
            if (lock.holder() == InstallLock::Holder::program && lock.writtenDigest() == args.digest)
                return LockOutcome::leave;
            if (!matches (readState (args.stateFile), args.digest))
                return LockOutcome::leave;

            platform.sleepFor (timing.pollSeconds);
        }
    }

    /** How a wait for the host and the modules ended. */
    enum class WatchEnd
    {
        clean,     // enough clean polls in a row
        cancelled, // the state no longer names this package waiting for the host
        deadline
    };

    /** Watches the host process (remembered at the start) and the modules of the product. */
    class HostWatch
    {
    public:
        HostWatch (const Arguments& a, HelperPlatform& p, const Timing& t)
            : args (a)
            , platform (p)
            , timing (t)
            , hostAtStart (p.application (a.hostPid))
            , deadline (p.now() + t.deadlineSeconds)
        {
        }

        /** Waits until the host has quit and no module is loaded, for the polls the timing
            asks in a row; with cleanAtOnce a first poll that finds nothing in use is enough. */
        WatchEnd wait (bool cleanAtOnce)
        {
            int cleanPolls = 0;
            for (bool first = true;; first = false)
            {
                const auto alive = hostAlive();
                const auto matching = matches (readState (args.stateFile), args.digest);

                if (!matching)
                    return WatchEnd::cancelled;
                const bool busy = alive || loadedAnywhere (platform);
                if (!busy && first && cleanAtOnce)
                    return WatchEnd::clean;
                if (platform.now() >= deadline)
                    return WatchEnd::deadline;

                if (busy)
                    cleanPolls = 0;
                else if (++cleanPolls >= timing.cleanPollsNeeded)
                    return WatchEnd::clean;

                platform.sleepFor (timing.pollSeconds);
            }
        }

    private:
        bool hostAlive()
        {
            if (!hostAtStart)
                return platform.processExists (args.hostPid);

            const auto host = platform.application (args.hostPid);
            if (!host || host->terminated)
                return false;

            // Another launch date means the id now belongs to another process.
            return !hostAtStart->launchDate || !host->launchDate || *host->launchDate == *hostAtStart->launchDate;
        }

        const Arguments& args;
        HelperPlatform& platform;
        const Timing& timing;
        const std::optional<HelperPlatform::Application> hostAtStart;
        const double deadline;
    };

    /** SHA-256 of the package's bytes, letting the pages behind go as it reads on; nothing
        when the file could not give them all. */
    std::optional<std::string> digestOf (const PackageFile& package)
    {
        constexpr std::size_t window = std::size_t (8) << 20;
        const auto bytes = package.bytes();
        Sha256 sha;
        for (std::size_t at = 0; at < bytes.size(); at += window)
        {
            const auto piece = bytes.substr (at, window);
            auto hash = [&sha, piece]
            { sha.update (piece.data(), piece.size()); };
            if (!readMapped (bytes, hash))
                return std::nullopt;
            package.passed (at + piece.size());
        }
        return sha.finishHex();
    }

    /** Why the staged package cannot even be read; nothing when it can. */
    std::optional<std::string> packageProblem (const PackageFile& package)
    {
        switch (package.problem())
        {
            case PackageFile::Problem::none:
                return std::nullopt;
            case PackageFile::Problem::missing:
                return "the downloaded update is missing";
            case PackageFile::Problem::notAFile:
                return "the downloaded update is not a plain file";
            case PackageFile::Problem::tooLarge:
                return "the downloaded update is larger than any Tovmark update can be";
            case PackageFile::Problem::unreadable:
                break;
        }
        return std::string (unreadablePackage) + ": " + describeError (package.lastError());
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

namespace
{
    /** True when the state names this digest (compared in lower case) in one of states. */
    bool namesPackage (const std::optional<Json::Value>& state, std::string_view digestText, std::initializer_list<std::string_view> states)
    {
        if (!state)
            return false;
        const auto* sha = state->find ("sha256");
        const auto* value = state->find ("state");
        return sha != nullptr && sha->isString() && lowerAscii (sha->text) == digestText && value != nullptr && value->isString()
               && std::find (states.begin(), states.end(), value->text) != states.end();
    }

    /** Rewrites the state file with "state" set to value (and "message", when given), only
        while it names this digest in one of the states from. */
    void rewriteState (const std::string& path, std::string_view digestText, std::initializer_list<std::string_view> from, std::string_view value, std::string_view message = {})
    {
        auto state = readState (path);
        if (!namesPackage (state, digestText, from))
            return;
        state->set ("state", Json::Value::makeString (std::string (value)));
        if (!message.empty())
            state->set ("message", Json::Value::makeString (std::string (message)));
        writeFileAtomically (path, Json::toCompactString (*state));
    }
} // namespace

bool matches (const std::optional<Json::Value>& state, std::string_view digestText)
{
    return namesPackage (state, digestText, { "host-wait" });
}

void setState (const std::string& path, std::string_view digestText, std::string_view value, std::string_view message)
{
    rewriteState (path, digestText, { "host-wait" }, value, message);
}

std::optional<std::string> digest (const std::string& path)
{
    Fd fd (::open (path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    return hashDescriptor (fd.get());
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

namespace
{
    /** Overwrites the file's bytes where they are: needs no new block of the disk. A shorter
        text is padded with spaces (white space after a JSON value is still the same document)
        so the file keeps its length, and a state file, a few hundred bytes, is one sector
        written in one go: a power cut leaves the old text or the new one. */
    bool overwriteInPlace (const std::string& path, std::string_view bytes)
    {
        Fd fd (::open (path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        FileInfo info{};
        if (!fd.valid() || ::fstat (fd.get(), &info) != 0 || !S_ISREG (info.st_mode))
            return false;
        std::string text (bytes);
        if (text.size() < std::size_t (info.st_size))
            text.append (std::size_t (info.st_size) - text.size(), ' ');
        return writeAllAt (fd.get(), text.data(), text.size(), 0) == 0 && ::fsync (fd.get()) == 0;
    }
} // namespace

bool writeFileAtomically (const std::string& path, std::string_view bytes)
{
    auto temporary = parentFolder (path) + "/." + lastComponent (path) + ".XXXXXX";
    Fd fd (::mkostemp (temporary.data(), O_CLOEXEC));
    const bool created = fd.valid();
    int error = created ? writeAllAt (fd.get(), bytes.data(), bytes.size(), 0) : errno;
    if (error == 0 && ::fsync (fd.get()) != 0)
        error = errno;
    fd.reset();

    if (error == 0 && ::rename (temporary.c_str(), path.c_str()) == 0)
    {
        syncFolder (parentFolder (path));
        return true;
    }
    if (created)
        ::unlink (temporary.c_str());

    // A disk too full for a second copy still holds the file's own block: the state is
    // written there rather than left to say something that is no longer true.
    if (error == ENOSPC || error == EDQUOT)
        return overwriteInPlace (path, bytes);
    return false;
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

    // Every ending after this point leaves the state saying why, while it still names this
    // package: "failed" when the machine stood in the way (the package is kept and handed over
    // again), "ready" or "recovery" with the reason when the package itself is refused.
    const auto failed = [&] (std::string_view from, const std::string& reason, int code)
    {
        rewriteState (a.stateFile, a.digest, { from }, "failed", reason);
        return code;
    };
    const auto refused = [&] (std::string_view value, const std::string& reason, int code)
    {
        setState (a.stateFile, a.digest, value, reason);
        return code;
    };

    InstallLock::Lock lock; // taken below, held until the program ends
    switch (takeLock (a, platform, timing, lock))
    {
        case LockOutcome::failed:
        {
            const auto error = lock.lastError();
            const bool notAFile = error == ELOOP || error == EISDIR || error == EINVAL;
            return failed ("host-wait", notAFile ? "its lock file is not a plain file: " + InstallLock::pathFor (a.stateFile) : "could not take the install lock: " + describeError (error), exitLockFailed);
        }
        case LockOutcome::leave:
            return exitDone;
        case LockOutcome::held:
            break;
    }

    // An install stopped half-way by an earlier instance is mended first; the lock keeps
    // any other instance out meanwhile.
    platform.recoverInterruptedInstall();

    HostWatch watch (a, platform, timing);
    const auto waited = watch.wait (false);
    if (waited == WatchEnd::cancelled || !matches (readState (a.stateFile), a.digest))
        return exitDone; // cancelled, or replaced by a newer schedule
    if (waited == WatchEnd::deadline)
        return failed ("host-wait", "Tovmark stayed in use for a whole day", exitGaveUp);

    // Known before a byte of the package is read.
    if (const auto place = platform.checkPlace(); place.status != 0)
        return place.retry ? failed ("host-wait", place.reason, exitAssessmentRefused) : refused ("ready", place.reason, exitAssessmentRefused);

    // Mapped, never read whole into memory: the digest, the signature and the unpacking read
    // the same file.
    const PackageFile package (a.package, kMaxPackageBytes);
    if (const auto problem = packageProblem (package))
        return failed ("host-wait", *problem, exitGaveUp);
    const auto digestRead = digestOf (package);
    if (!digestRead)
        return failed ("host-wait", unreadablePackage, exitGaveUp);
    if (*digestRead != a.digest)
        return failed ("host-wait", "the downloaded update does not match its checksum", exitGaveUp);

    // A verdict on bytes that changed while they were read is not one on the package: whether
    // the file changed is asked first, and a change is tried again rather than refused.
    const auto changed = [&]
    { return failed ("host-wait", "the downloaded update changed while it was read", exitGaveUp); };

    const HelperPlatform::Package bytes{ package.bytes(), [&package] (std::size_t end)
                                         { package.passed (end); } };
    if (const auto verdict = platform.assessPackage (bytes, stateText (readState (a.stateFile), "signature")); verdict.status != 0)
    {
        if (verdict.retry)
            return failed ("host-wait", verdict.reason, exitAssessmentRefused);
        return package.unchanged() ? refused ("ready", verdict.reason, exitAssessmentRefused) : changed();
    }
    // A writer let in meanwhile ends it here, before the unpacking.
    if (!package.unchanged())
        return changed();

    if (!matches (readState (a.stateFile), a.digest))
        return exitChanged;

    // Unpacked beside the bundle while the state still says "host-wait": a cancel meanwhile
    // finds the bundle as it was.
    const auto offeredVersion = stateText (readState (a.stateFile), "version");
    if (const auto unpacked = platform.unpackPackage (bytes, offeredVersion); unpacked.status != 0)
    {
        if (unpacked.retry)
            return failed ("host-wait", unpacked.reason, exitOpenFailed);
        return package.unchanged() ? refused ("recovery", unpacked.reason, exitOpenFailed) : changed();
    }
    if (!package.unchanged())
    {
        platform.discardUnpacked();
        return changed();
    }

    // A host may have loaded the module while the package was unpacked: never swap under it.
    switch (watch.wait (true))
    {
        case WatchEnd::clean:
            break;
        case WatchEnd::cancelled:
            platform.discardUnpacked();
            return exitChanged;
        case WatchEnd::deadline:
            platform.discardUnpacked();
            return failed ("host-wait", "Tovmark stayed in use for a whole day", exitGaveUp);
    }

    setState (a.stateFile, a.digest, "installing");
    // The plug-in may have cancelled in the moment since the last poll; a state that could not
    // be rewritten (a disk full to the last block) still names this package waiting.
    if (!namesPackage (readState (a.stateFile), a.digest, { "host-wait", "installing" }))
    {
        platform.discardUnpacked();
        return exitChanged;
    }
    const auto installed = platform.swapInPackage();

    // The plug-in reads how it ended at its next load; the state says "installing", or still
    // "host-wait" where the disk could not take even that.
    const auto ended = [&] (std::string_view value, const std::string& reason)
    {
        rewriteState (a.stateFile, a.digest, { "installing", "host-wait" }, value, reason);
    };
    if (installed.status != 0)
    {
        ended ("failed", installed.reason);
        return exitOpenFailed;
    }
    ended ("installed", {});

    // Nothing of this update is needed any more. The lock is held until the program ends; an
    // instance waiting on the deleted file takes the lock again on a new one.
    ::unlink (a.package.c_str());
    lock.removeFile();
    return exitDone;
}
} // namespace ZB::Helper
