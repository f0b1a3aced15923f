#pragma once

// The lock file beside the update state file, as zb_update_helper and the plug-in both take it.
// Plain POSIX, no JUCE, so the companion program compiles the same code.
//
// A program takes it exclusively for its whole run and writes its package's digest into it:
// another program started for the same package finds it taken and leaves, one started for a
// newer package waits. The plug-in takes it shared, and only while it looks at or tidies the
// folder of the bundle. So a program that finds the lock taken can always tell the two apart:
// when it can still take it shared, no program holds it and the plug-in is at work for a
// moment; the program waits for it rather than reading a digest that an earlier program left.

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ZB::InstallLock
{
/** The lock file of a state file. */
inline std::string pathFor (const std::string& stateFile) { return stateFile + ".host-lock"; }

/** What holds a lock that could not be taken exclusively. */
enum class Holder
{
    program,   // a companion program: it waits for the host or installs
    notProgram // the plug-in, for a moment, or nobody any more
};

/** One opened lock file; the lock goes when the object does. */
class Lock
{
public:
    /** Opens the lock file: created (0600) when create is set, else only one that is there.
        Never through a link, and nothing but a regular file. */
    Lock (std::string lockPath, bool create)
        : path (std::move (lockPath))
    {
        // Close-on-exec, so nothing started later inherits the lock.
        fd = ::open (path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0), 0600);
        if (fd < 0)
        {
            error = errno;
            return;
        }
        struct stat info{};
        if (::fstat (fd, &info) != 0 || !S_ISREG (info.st_mode))
        {
            error = S_ISDIR (info.st_mode) ? EISDIR : EINVAL;
            close();
        }
    }

    /** No file: a place for a lock opened later. */
    Lock() = default;
    ~Lock() { close(); }
    Lock (const Lock&) = delete;
    Lock& operator= (const Lock&) = delete;
    Lock (Lock&& other) noexcept
        : path (std::move (other.path))
        , fd (std::exchange (other.fd, -1))
        , error (other.error)
    {
    }
    Lock& operator= (Lock&& other) noexcept
    {
        if (this != &other)
        {
            close();
            path = std::move (other.path);
            fd = std::exchange (other.fd, -1);
            error = other.error;
        }
        return *this;
    }

    bool isOpen() const noexcept { return fd >= 0; }
    /** Why it could not be opened or locked (an errno value); ENOENT when it is missing. */
    int lastError() const noexcept { return error; }

    /** A program's lock: true when taken. False when someone holds it (lastError() is then
        EWOULDBLOCK) or it cannot be locked at all. */
    bool takeExclusive() noexcept { return take (LOCK_EX); }

    /** The plug-in's lock: true when taken, false while a program holds it. */
    bool takeShared() noexcept { return take (LOCK_SH); }

    /** Who holds the lock that takeExclusive could not take. */
    Holder holder() noexcept
    {
        if (!take (LOCK_SH))
            return Holder::program;
        ::flock (fd, LOCK_UN);
        return Holder::notProgram;
    }

    /** The digest the holding program wrote: the 64 bytes at the start, or empty. */
    std::string writtenDigest() const
    {
        char bytes[64];
        const auto n = isOpen() ? ::pread (fd, bytes, sizeof (bytes), 0) : -1;
        return n == ssize_t (sizeof (bytes)) ? std::string (bytes, sizeof (bytes)) : std::string();
    }

    /** Writes the digest as the file's whole content: over the old bytes first, then cut, so
        a full disk that holds the file's block still takes them. False when it could not. */
    bool writeDigest (std::string_view digest) noexcept
    {
        if (!isOpen())
            return false;
        ssize_t n = -1;
        do
            n = ::pwrite (fd, digest.data(), digest.size(), 0);
        while (n < 0 && errno == EINTR);
        return n == ssize_t (digest.size()) && ::ftruncate (fd, off_t (digest.size())) == 0;
    }

    /** True while the file opened is still the one at its path (not deleted or replaced):
        a lock on a file that is gone guards nothing. */
    bool isAtPath() const noexcept
    {
        struct stat opened{}, atPath{};
        return isOpen() && ::fstat (fd, &opened) == 0 && ::lstat (path.c_str(), &atPath) == 0 && opened.st_ino == atPath.st_ino && opened.st_dev == atPath.st_dev;
    }

    /** Deletes the file (while holding the lock): a program that opened it before takes its
        lock again on a new file. */
    void removeFile() const noexcept
    {
        if (isAtPath())
            ::unlink (path.c_str());
    }

private:
    bool take (int operation) noexcept
    {
        if (!isOpen())
            return false;
        int result = -1;
        do
            result = ::flock (fd, operation | LOCK_NB);
        while (result != 0 && errno == EINTR);
        if (result != 0)
            error = errno;
        return result == 0;
    }

    void close() noexcept
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

    std::string path;
    int fd = -1;
    int error = 0;
};

/** True while a companion program holds the lock of this state file (it waits for the host
    or installs). */
inline bool programAtWork (const std::string& stateFile)
{
    Lock lock (pathFor (stateFile), false);
    return lock.isOpen() && !lock.takeShared();
}
} // namespace ZB::InstallLock
