#pragma once

// A test that changes mounts (a full disk, the trusted certificates) runs again in a child
// process under `unshare --mount`, so what it mounts is seen by that child alone and goes with
// it; where no namespace can be made (not root, no unshare) the test is skipped.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

namespace tov::test
{
/** Where a test that needs its own mount namespace finds itself. */
enum class Isolation
{
    here,       // in the child: go on with the test
    childRan,   // the test ran in a child process; its outcome is reported here
    unavailable // no mount namespace of our own here
};

namespace ownmount
{
    constexpr const char* parentVariable = "TOV_TEST_PARENT_MOUNT_NAMESPACE";

    inline juce::String mountNamespace()
    {
        char link[128] = {};
        const auto n = ::readlink ("/proc/self/ns/mnt", link, sizeof (link) - 1);
        return n > 0 ? juce::String (link, (size_t) n) : juce::String();
    }
} // namespace ownmount

/** In the child: here. Otherwise runs the current test again in a child process inside a new
    mount namespace and reports the child's failures as this test's; unavailable, with the
    reason, where that cannot be done or the child skipped. */
inline Isolation runInOwnMountNamespace (juce::String& reason)
{
    const auto own = ownmount::mountNamespace();
    if (const char* parent = std::getenv (ownmount::parentVariable))
    {
        if (own.isNotEmpty() && own != juce::String (parent))
            return Isolation::here;
        reason = "asked to run isolated, but the mount namespace is the parent's";
        return Isolation::unavailable;
    }

    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto name = juce::String (info->test_suite_name()) + "." + info->name();
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

    ::setenv (ownmount::parentVariable, own.toRawUTF8(), 1);
    juce::ChildProcess child;
    const bool started = child.start (juce::StringArray { "unshare", "--mount", "--propagation", "private", self.getFullPathName(), "--gtest_filter=" + name, "--gtest_color=no" },
                                      juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    ::unsetenv (ownmount::parentVariable);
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

/** True in the child process that runInOwnMountNamespace started. */
inline bool isolatedChild()
{
    return std::getenv (ownmount::parentVariable) != nullptr;
}
} // namespace tov::test

/** At the top of a test body: runs the test in a mount namespace of its own, skips it where
    none can be made, and ends it here in the parent once the child has run. */
#define TOV_RUN_IN_OWN_MOUNT_NAMESPACE()                                                    \
    do                                                                                      \
    {                                                                                       \
        juce::String isolationReason;                                                       \
        const auto isolation = ::tov::test::runInOwnMountNamespace (isolationReason);       \
        if (isolation == ::tov::test::Isolation::unavailable)                               \
            GTEST_SKIP() << isolationReason;                                                \
        if (isolation == ::tov::test::Isolation::childRan)                                  \
            return;                                                                         \
    } while (false)
