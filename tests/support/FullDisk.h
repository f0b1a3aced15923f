#pragma once

// A genuinely full file system for a test: a small tmpfs mounted over a folder inside a mount
// namespace of the test's own (TOV_RUN_IN_OWN_MOUNT_NAMESPACE), then filled to the last byte.
// The mount is seen by that child alone and goes with it.

#include "support/OwnMountNamespace.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tov::test
{
/** A tmpfs of a few pages mounted over folder (made first when missing) for the object's
    life; call only in the child's own namespace. fill() then takes every free byte. */
class SmallTmpfs
{
public:
    explicit SmallTmpfs (const juce::File& folder_, int kilobytes = 256)
        : folder (folder_)
    {
        folder.createDirectory();
        const auto options = "size=" + juce::String (kilobytes) + "k,mode=0755";
        mounted = ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV, options.toRawUTF8()) == 0;
        if (!mounted)
            reason = "tmpfs could not be mounted: " + juce::String (std::strerror (errno));
    }

    ~SmallTmpfs()
    {
        if (mounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    SmallTmpfs (const SmallTmpfs&) = delete;
    SmallTmpfs& operator= (const SmallTmpfs&) = delete;

    /** Writes a hidden filler file until the file system takes no byte more; true when it is
        full. */
    bool fill() const
    {
        const auto path = folder.getChildFile (".filler").getFullPathName();
        const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const std::vector<char> chunk (4096, 'f');
        bool full = false;
        for (size_t size = chunk.size(); size > 0;)
        {
            const auto n = ::write (fd, chunk.data(), size);
            if (n < 0 && errno == ENOSPC)
            {
                // Down to single bytes, so not even part of a page is left.
                full = size == 1;
                size /= 2;
            }
            else if (n < 0)
            {
                break;
            }
        }
        ::close (fd);
        return full;
    }

    const juce::File folder;
    bool mounted = false;
    juce::String reason;
};
} // namespace tov::test
