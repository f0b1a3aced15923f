#pragma once

// A genuinely full file system for a test: a small tmpfs mounted over a folder inside a mount
// namespace of the test's own, then filled to the last byte. The test runs again in a child
// process under `unshare --mount`, so the mount is seen by that child alone and goes with it;
// where no namespace can be made (not root, no unshare) the test is skipped.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <vector>

namespace tov::test
{
/** Where a test that needs its own mount namespace finds itself. */
enum class Isolation
{
    here,       // in the child: go on with the test
    childRan,   // the test ran in a child process; its outcome is reported here
    unavailable // no mount namespace of our own here
};

namespace fulldisk
{
    constexpr const char* parentVariable = "TOV_TEST_FULL_DISK_PARENT_NAMESPACE";

    inline juce::String mountNamespace()
    {
        char link[128] = {};
        const auto n = ::readlink ("/proc/self/ns/mnt", link, sizeof (link) - 1);
        return n > 0 ? juce::String (link, (size_t) n) : juce::String();
    }
} // namespace fulldisk

/** In the child: here. Otherwise runs the current test again in a child process inside a new
    mount namespace and reports the child's failures as this test's; unavailable, with the
    reason, where that cannot be done or the child skipped. */
inline Isolation runInOwnMountNamespace (juce::String& reason)
{
    const auto own = fulldisk::mountNamespace();
    if (const char* parent = std::getenv (fulldisk::parentVariable))
    {
        if (own.isNotEmpty() && own != juce::String (parent))
            return Isolation::here;
        reason = "asked to run isolated, but the mount namespace is the parent's";
        return Isolation::unavailable;
    }

    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto name = juce::String (info->test_suite_name()) + "." + info->name();
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

    ::setenv (fulldisk::parentVariable, own.toRawUTF8(), 1);
    juce::ChildProcess child;
    const bool started = child.start (juce::StringArray { "unshare", "--mount", "--propagation", "private", self.getFullPathName(), "--gtest_filter=" + name, "--gtest_color=no" },
                                      juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    ::unsetenv (fulldisk::parentVariable);
    if (!started)
    {
        reason = "unshare could not be started";
        return Isolation::unavailable;
    }

    const auto output = child.readAllProcessOutput();
    const auto exitCode = child.getExitCode();
    if (!output.contains ("[==========]") || output.contains ("[  SKIPPED ]"))
    {
        reason = "no private mount namespace here:\n" + output.trim().getLastCharacters (600);
        return Isolation::unavailable;
    }
    EXPECT_EQ (exitCode, 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test.")) << output;
    return Isolation::childRan;
}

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
