// Test tool, never shipped: a FUSE file system holding one file, served from a file on the disk,
// whose reads fail with EIO from a given offset on, as a failing disk's do. The update program's
// tests put a package on it:
//   tov_read_error_fs FILE FAIL_FROM MOUNT_POINT
// It stays in the foreground, read-only, until it is ended (SIGTERM), then unmounts.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
int backing = -1;
off_t failFrom = 0;
std::string servedPath; // "/" + the file's own name

int getAttributes (const char* path, struct stat* info, fuse_file_info*)
{
    std::memset (info, 0, sizeof (*info));
    if (std::strcmp (path, "/") == 0)
    {
        info->st_mode = S_IFDIR | 0755;
        info->st_nlink = 2;
        return 0;
    }
    if (servedPath != path)
        return -ENOENT;
    struct stat source{};
    if (::fstat (backing, &source) != 0)
        return -errno;
    info->st_mode = S_IFREG | 0644;
    info->st_nlink = 1;
    info->st_size = source.st_size;
    info->st_mtim = source.st_mtim;
    info->st_ctim = source.st_ctim;
    info->st_atim = source.st_atim;
    return 0;
}

int readFolder (const char* path, void* entries, fuse_fill_dir_t add, off_t, fuse_file_info*, fuse_readdir_flags)
{
    if (std::strcmp (path, "/") != 0)
        return -ENOENT;
    add (entries, ".", nullptr, 0, fuse_fill_dir_flags (0));
    add (entries, "..", nullptr, 0, fuse_fill_dir_flags (0));
    add (entries, servedPath.c_str() + 1, nullptr, 0, fuse_fill_dir_flags (0));
    return 0;
}

int openFile (const char* path, fuse_file_info* file)
{
    if (servedPath != path)
        return -ENOENT;
    return (file->flags & O_ACCMODE) == O_RDONLY ? 0 : -EROFS;
}

int readFile (const char*, char* into, size_t size, off_t offset, fuse_file_info*)
{
    // Any request reaching past the offset fails whole, as a bad sector fails the read that
    // covers it.
    if (offset + off_t (size) > failFrom)
        return -EIO;
    const auto n = ::pread (backing, into, size, offset);
    return n < 0 ? -errno : int (n);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: %s FILE FAIL_FROM MOUNT_POINT\n", argv[0]);
        return 2;
    }
    backing = ::open (argv[1], O_RDONLY | O_CLOEXEC);
    if (backing < 0)
    {
        std::perror (argv[1]);
        return 1;
    }
    failFrom = off_t (std::strtoll (argv[2], nullptr, 10));
    const char* slash = std::strrchr (argv[1], '/');
    servedPath = std::string ("/") + (slash != nullptr ? slash + 1 : argv[1]);

    fuse_operations operations{};
    operations.getattr = getAttributes;
    operations.readdir = readFolder;
    operations.open = openFile;
    operations.read = readFile;

    // Foreground and single-threaded; ended by a signal, after which fuse_main unmounts.
    char ro[] = "-oro,fsname=tov_read_error_fs";
    char foreground[] = "-f";
    char single[] = "-s";
    char* fuseArgs[] = { argv[0], foreground, single, ro, argv[3], nullptr };
    return fuse_main (5, fuseArgs, &operations, nullptr);
}
