// Test build of the installer program, never shipped. Same logic as the release program,
// with the waits shortened and parts of the Linux platform narrowed for the tests:
//   ZB_HELPER_TEST_POLL_S       seconds between polls
//   ZB_HELPER_TEST_DEADLINE_S   seconds until the wait gives up
//   ZB_HELPER_TEST_SCAN_ROOT    only this process and its descendants count for loaded
//                               modules, so other tests running at the same time do not
//   ZB_HELPER_TEST_BUNDLE       the bundle to install over, in place of the one the program
//                               sits in
//   ZB_HELPER_TEST_STOP_AT      the program kills itself at this point of the install
//                               ("unpacking", "extracted", "aside", "swapped")
//   ZB_HELPER_TEST_PAUSE_AT     the program waits at this point of the install: it creates
//   ZB_HELPER_TEST_PAUSE_FILE   the file named by the second variable + ".reached" and goes on
//                               once that file itself exists
//   ZB_HELPER_TEST_NO_EXCHANGE  set: swap with two renames, as where the file system has no
//                               atomic exchange
#include "tools/update_helper/LinuxHelperPlatform.h"
#include "tools/update_helper/UpdateHelper.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
double numberFromEnvironment (const char* name, double fallback)
{
    const char* text = std::getenv (name);
    if (text == nullptr || *text == '\0')
        return fallback;
    return std::strtod (text, nullptr);
}

std::string textFromEnvironment (const char* name)
{
    const char* text = std::getenv (name);
    return text != nullptr ? text : "";
}

class TestPlatform : public ZB::Helper::LinuxHelperPlatform
{
public:
    TestPlatform (int root, const std::string& chosenBundle)
        : LinuxHelperPlatform (chosenBundle.empty() ? ownBundle() : chosenBundle)
        , scanRoot (root)
        , stopAt (textFromEnvironment ("ZB_HELPER_TEST_STOP_AT"))
        , pauseAt (textFromEnvironment ("ZB_HELPER_TEST_PAUSE_AT"))
        , pauseFile (textFromEnvironment ("ZB_HELPER_TEST_PAUSE_FILE"))
    {
        atomicExchange = textFromEnvironment ("ZB_HELPER_TEST_NO_EXCHANGE").empty();
    }

    MappedFiles userMappedFiles() override
    {
        if (scanRoot <= 0)
            return LinuxHelperPlatform::userMappedFiles();

        const auto pids = userProcessIds();
        if (!pids)
            return {};

        std::map<int, int> parentOf;
        for (const int pid : *pids)
            if (const auto stat = ZB::Helper::readProcStat (pid))
                parentOf[pid] = stat->parentPid;

        std::vector<int> descendants;
        for (const int pid : *pids)
        {
            int p = pid;
            for (int depth = 0; depth < 64 && p > 1 && p != scanRoot; ++depth)
            {
                const auto it = parentOf.find (p);
                p = it == parentOf.end() ? 0 : it->second;
            }
            if (p == scanRoot)
                descendants.push_back (pid);
        }
        return mappedFilesOf (descendants);
    }

protected:
    void installReached (const char* step) override
    {
        if (stopAt == step)
            ::raise (SIGKILL);
        if (pauseAt == step && !pauseFile.empty())
        {
            if (const int fd = ::open ((pauseFile + ".reached").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600); fd >= 0)
                ::close (fd);
            while (::access (pauseFile.c_str(), F_OK) != 0)
                sleepFor (0.01);
        }
    }

private:
    int scanRoot;
    std::string stopAt, pauseAt, pauseFile;
};
} // namespace

int main (int argc, char** argv)
{
    ZB::Helper::closeInheritedDescriptors();

    ZB::Helper::Timing timing;
    timing.pollSeconds = numberFromEnvironment ("ZB_HELPER_TEST_POLL_S", timing.pollSeconds);
    timing.deadlineSeconds = numberFromEnvironment ("ZB_HELPER_TEST_DEADLINE_S", timing.deadlineSeconds);

    TestPlatform platform (int (numberFromEnvironment ("ZB_HELPER_TEST_SCAN_ROOT", 0)), textFromEnvironment ("ZB_HELPER_TEST_BUNDLE"));

    const std::vector<std::string> args (argv + 1, argv + argc);
    return ZB::Helper::runHelper (args, platform, timing, stdout);
}
