#include "tools/update_helper/PackageFile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace ZB::Helper
{
namespace
{
    bool sameTime (const timespec& a, const timespec& b) noexcept { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

    /** Someone opens a leased package to write, or cuts it short: the lease is given back at
        once, so they need not wait for the kernel to take it. The signal names the file. */
    void onLeaseBroken (int, siginfo_t* info, void*)
    {
        if (info->si_code != POLL_MSG)
            return;
        const auto savedErrno = errno;
        ::fcntl (info->si_fd, F_SETLEASE, F_UNLCK);
        errno = savedErrno;
    }
} // namespace

PackageFile::PackageFile (const std::string& path, long long maxBytes)
{
    // No symbolic link, and no blocking open of a FIFO put in the package's place.
    fd = ::open (path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
    {
        error = errno;
        why = error == ENOENT ? Problem::missing : error == ELOOP ? Problem::notAFile : Problem::unreadable;
        return;
    }
    if (::fstat (fd, &opened) != 0)
    {
        error = errno;
        why = Problem::unreadable;
        return;
    }
    if (!S_ISREG (opened.st_mode))
    {
        why = Problem::notAFile;
        return;
    }
    if (opened.st_size > maxBytes)
    {
        why = Problem::tooLarge;
        return;
    }

    // Told, rather than killed, when someone opens the file to write while it is leased; with
    // the signal named, it carries the descriptor whose lease is wanted.
    struct sigaction action{};
    action.sa_sigaction = &onLeaseBroken;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset (&action.sa_mask);
    ::sigaction (SIGIO, &action, nullptr);
    leased = ::fcntl (fd, F_SETSIG, SIGIO) == 0 && ::fcntl (fd, F_SETLEASE, F_RDLCK) == 0;

    size = std::size_t (opened.st_size);
    if (size == 0)
        return;
    map = ::mmap (nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED)
    {
        error = errno;
        map = nullptr;
        size = 0;
        why = Problem::unreadable;
        return;
    }
    ::madvise (map, size, MADV_SEQUENTIAL);
}

PackageFile::~PackageFile()
{
    if (map != nullptr)
        ::munmap (map, size);
    if (fd >= 0)
        ::close (fd);
}

void PackageFile::passed (std::size_t end) const noexcept
{
    if (map == nullptr)
        return;
    const auto page = std::size_t (::sysconf (_SC_PAGESIZE));
    // From the front every time: each reader (digest, signature, unpacking) starts there again
    // and maps the pages back in. Pages not in memory cost nothing to drop again.
    const auto whole = std::min (end, size) / page * page;
    if (whole > 0)
        ::madvise (map, whole, MADV_DONTNEED);
}

bool PackageFile::unchanged() const noexcept
{
    if (fd < 0 || why != Problem::none)
        return false;
    // A lease given back, or being broken, reads as none: someone opened the file to write.
    if (leased && ::fcntl (fd, F_GETLEASE) != F_RDLCK)
        return false;
    // Renamed over or deleted meanwhile (a new download put in its place) changes nothing of
    // the bytes mapped here; a write does.
    struct stat now{};
    return ::fstat (fd, &now) == 0 && now.st_size == opened.st_size && sameTime (now.st_mtim, opened.st_mtim);
}
} // namespace ZB::Helper
