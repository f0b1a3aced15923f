#pragma once

// The folder the bundle is installed in, as the plug-in and zb_update_helper both see it: the
// names an install gives its own folders there, the tidying up after an install that was
// stopped half-way, and whether this user may replace the bundle at all. Plain POSIX, no
// JUCE, so the companion program compiles the same code.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ZB::InstallFolder
{
inline constexpr const char* bundleName = "Tovmark.vst3";

// An install unpacks into a staging folder and moves the installed bundle out under a folder
// of its own, both beside the bundle. No name ends in ".vst3": a host that scans the folder
// (recursively, for folders ending ".vst3") never finds a second, loadable copy in them.
inline constexpr const char* stagingPrefix = ".Tovmark.vst3.install-";
inline constexpr const char* asidePrefix = ".Tovmark.vst3.previous-";
// A leftover that could not be removed is moved here, out of the way of every later install.
inline constexpr const char* stalePrefix = ".Tovmark.vst3.stale-";

inline constexpr const char* moduleFile = "Contents/x86_64-linux/Tovmark.so";
inline constexpr const char* programFile = "Contents/x86_64-linux/zb_update_helper";
inline constexpr const char* versionFile = "Contents/Resources/version.txt";

/** The folder holding path: "/" for a top-level entry, "." for a bare name. */
inline std::string parentOf (const std::string& path)
{
    const auto slash = path.rfind ('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string ("/") : path.substr (0, slash);
}

/** True when path is a regular file (not a link), executable by its owner when asked. */
inline bool isRegularFile (const std::string& path, bool executable = false)
{
    struct stat info{};
    return ::lstat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode) && (!executable || (info.st_mode & S_IXUSR) != 0);
}

/** A bundle worth keeping or putting in place: the module and the companion program are in it. */
inline bool isCompleteBundle (const std::string& bundle)
{
    return isRegularFile (bundle + "/" + moduleFile) && isRegularFile (bundle + "/" + programFile, true);
}

namespace Detail
{
    using Identity = std::pair<dev_t, ino_t>;

    inline bool identityOf (int fd, Identity& id)
    {
        struct stat info{};
        if (::fstat (fd, &info) != 0)
            return false;
        id = { info.st_dev, info.st_ino };
        return true;
    }

    /** Opens a folder below parent without following a link, making it listable and writable
        for its owner first when it was not: an unpacked bundle may hold folders without
        those permissions. */
    inline int openFolder (int parent, const char* name)
    {
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int fd = ::openat (parent, name, flags);
        if (fd < 0 && errno == EACCES && ::fchmodat (parent, name, S_IRWXU, 0) == 0)
            fd = ::openat (parent, name, flags);
        if (fd < 0)
            return -1;

        struct stat info{};
        if (::fstat (fd, &info) == 0 && (info.st_mode & S_IRWXU) != S_IRWXU)
            ::fchmod (fd, (info.st_mode & 07777) | S_IRWXU);
        return fd;
    }

    /** Removes what it can inside the folder fd; stops at the first subfolder that is still
        full (returned, opened), unless it was worked through before or something is mounted
        on it (never emptied); -1 when none is left to enter. */
    inline int emptyFolder (int fd, dev_t device, const std::set<Identity>& done)
    {
        const int listing = ::dup (fd);
        DIR* dir = listing >= 0 ? ::fdopendir (listing) : nullptr;
        if (dir == nullptr)
        {
            if (listing >= 0)
                ::close (listing);
            return -1;
        }

        int next = -1;
        while (const auto* entry = ::readdir (dir))
        {
            const char* name = entry->d_name;
            if (std::strcmp (name, ".") == 0 || std::strcmp (name, "..") == 0)
                continue;
            if (::unlinkat (fd, name, 0) == 0 || errno == ENOENT)
                continue;
            if (errno != EISDIR && errno != EPERM)
                continue;
            if (::unlinkat (fd, name, AT_REMOVEDIR) == 0 || errno == ENOENT)
                continue;

            // Only a folder that is merely full is entered: a mount point answers EBUSY.
            const bool full = errno == ENOTEMPTY || errno == EEXIST;
            struct stat info{};
            if (!full || ::fstatat (fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR (info.st_mode) || info.st_dev != device || done.count ({ info.st_dev, info.st_ino }) != 0)
                continue;
            next = openFolder (fd, name);
            if (next >= 0)
                break;
        }
        ::closedir (dir);
        return next;
    }
} // namespace Detail

/** Asked between folders; true stops the work where it is. */
using StopCheck = std::function<bool()>;

/** Removes name below the folder parent and, for a folder, everything in it, never following a
    link or into another file system. Iterative, through folder descriptors only: no depth or
    path length stops it, and it holds two descriptors at a time. A folder moved away while it
    works is left alone, and so is the rest once stop answers true. True when nothing of that
    name is left. */
inline bool removeTree (int parent, const char* name, const StopCheck& stop = {})
{
    struct stat info{};
    if (::fstatat (parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR (info.st_mode))
        return ::unlinkat (parent, name, 0) == 0 || errno == ENOENT;

    // Something mounted there is not ours to empty.
    struct statx mount{};
    if (::statx (parent, name, AT_SYMLINK_NOFOLLOW, 0, &mount) == 0 && (mount.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (mount.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0)
        return false;

    int current = Detail::openFolder (parent, name);
    Detail::Identity id;
    if (current < 0 || !Detail::identityOf (current, id))
    {
        if (current >= 0)
            ::close (current);
        return false;
    }

    // The folders from the top down to the current one, by identity, so that climbing back
    // through ".." can be checked; and the folders worked through, each entered only once, so
    // that one which cannot be emptied (or fills up again) never holds the work up.
    std::vector<Detail::Identity> chain{ id };
    std::set<Detail::Identity> done;
    for (;;)
    {
        if (stop && stop())
            break;
        const int full = Detail::emptyFolder (current, chain.front().first, done);
        if (full >= 0)
        {
            ::close (current);
            current = full;
            if (!Detail::identityOf (current, id))
                break;
            chain.push_back (id);
            continue;
        }

        done.insert (chain.back());
        if (chain.size() == 1)
            break;

        // Up again; the emptied folder goes when its parent is listed once more.
        const int up = ::openat (current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close (current);
        current = up;
        chain.pop_back();
        if (current < 0 || !Detail::identityOf (current, id) || id != chain.back())
            break;
    }
    if (current >= 0)
        ::close (current);

    return ::unlinkat (parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

/** The entries beside the bundle whose names start with one of an install's prefixes. */
inline std::vector<std::string> leftoverNames (const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir (folder.c_str()))
    {
        while (const auto* entry = ::readdir (dir))
            for (const auto* prefix : { stagingPrefix, asidePrefix, stalePrefix })
                if (std::strncmp (entry->d_name, prefix, std::strlen (prefix)) == 0)
                {
                    names.emplace_back (entry->d_name);
                    break;
                }
        ::closedir (dir);
    }
    return names;
}

/** Tidies up after an install that was stopped half-way: when the bundle is missing, a
    complete one is put back from what the install left (the old bundle first), then every
    leftover beside it is removed. One that cannot be removed is moved aside under a stale
    name; nothing it holds is ever a reason to stop. */
inline void recoverInterruptedInstall (const std::string& bundle, const StopCheck& stop = {})
{
    const auto folder = parentOf (bundle);
    const auto names = leftoverNames (folder);
    if (names.empty())
        return;

    struct stat info{};
    if (::lstat (bundle.c_str(), &info) != 0 && errno == ENOENT)
    {
        // The old bundle moved aside, then the unpacked one; releases before the staging
        // names kept both one level down ("previous" and "Tovmark.vst3").
        std::vector<std::string> candidates;
        for (const auto& name : names)
            if (name.rfind (asidePrefix, 0) == 0)
                candidates.push_back (folder + "/" + name);
        for (const auto& name : names)
            if (name.rfind (stagingPrefix, 0) == 0)
                candidates.push_back (folder + "/" + name + "/previous");
        for (const auto& name : names)
            if (name.rfind (stagingPrefix, 0) == 0)
            {
                candidates.push_back (folder + "/" + name);
                candidates.push_back (folder + "/" + name + "/" + bundleName);
            }

        for (const auto& candidate : candidates)
            if (isCompleteBundle (candidate) && ::rename (candidate.c_str(), bundle.c_str()) == 0)
                break;
    }

    const int parent = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return;
    for (const auto& name : names)
    {
        if (removeTree (parent, name.c_str(), stop) || name.rfind (stalePrefix, 0) == 0)
            continue;
        if (stop && stop())
            break;

        // Out of the way under a stale name (an empty folder of its own, renamed over).
        auto aside = folder + "/" + stalePrefix + "XXXXXX";
        if (::mkdtemp (aside.data()) == nullptr)
            continue;
        if (::rename ((folder + "/" + name).c_str(), aside.c_str()) != 0)
            ::rmdir (aside.c_str());
    }
    ::close (parent);
}

/** Why this user cannot replace the bundle in place. */
struct Place
{
    enum class Problem
    {
        none,
        folderNotWritable, // a folder in the user's own home that the user may not change
        systemFolder       // installed outside the home, for all users
    };
    Problem problem = Problem::none;
    std::string folder; // the folder that cannot be changed
};

/** Whether the bundle and the folder holding it can both be changed by this user; home is the
    user's home folder. */
inline Place placeOf (const std::string& bundle, const std::string& home)
{
    Place place;
    // The outer one first: it is the one to name when neither can be changed.
    for (const auto& folder : { parentOf (bundle), bundle })
        if (::access (folder.c_str(), W_OK | X_OK) != 0)
        {
            place.folder = folder;
            break;
        }
    if (place.folder.empty())
        return place;

    const bool inHome = !home.empty() && home != "/" && bundle.size() > home.size() && bundle.compare (0, home.size(), home) == 0 && (home.back() == '/' || bundle[home.size()] == '/');
    place.problem = inHome ? Place::Problem::folderNotWritable : Place::Problem::systemFolder;
    return place;
}
} // namespace ZB::InstallFolder
