#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace ZB::Helper
{
/** The staged package, opened once and mapped rather than copied into memory: the digest, the
    signature and the unpacking read the mapping front to back and let the pages behind them go,
    so what the program holds does not grow with the package.

    A mapping shows the file as it is now, so the file is watched instead: a read lease (where
    the file system grants one) hears of anyone opening it to write or cutting it short, and its
    size and time of the last write are compared at the end. The lease is given back the moment
    it is asked for, so the writer goes on at once rather than after the kernel's wait (45 s);
    from then on unchanged() is false, as it is whenever the bytes may have changed since the
    file was opened, and nothing read from it may be used. A read of the mapping that the file
    cannot give (a disk error, the file cut short) raises SIGBUS: every read goes through
    readMapped. */
class PackageFile
{
public:
    enum class Problem
    {
        none,
        missing,   // no file at the path
        notAFile,  // a link, a folder, a FIFO or a device in its place
        tooLarge,  // larger than any package
        unreadable // cannot be opened or mapped
    };

    /** Opens path (never through a link, never blocking on a FIFO) and maps it when it is a
        regular file of at most maxBytes. */
    PackageFile (const std::string& path, long long maxBytes);
    ~PackageFile();
    PackageFile (const PackageFile&) = delete;
    PackageFile& operator= (const PackageFile&) = delete;

    Problem problem() const noexcept { return why; }
    int lastError() const noexcept { return error; }

    /** The package's bytes; empty unless problem() is none. */
    std::string_view bytes() const noexcept { return { static_cast<const char*> (map), size }; }

    /** Lets the mapped pages before end go (they are read again from the file if needed). */
    void passed (std::size_t end) const noexcept;

    /** True while nobody can have changed the file since it was opened. */
    bool unchanged() const noexcept;

private:
    int fd = -1;
    void* map = nullptr;
    std::size_t size = 0;
    struct stat opened{};
    bool leased = false;
    Problem why = Problem::none;
    int error = 0;
};
} // namespace ZB::Helper
