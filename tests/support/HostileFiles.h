#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace tov::test
{
/** Things other than a regular file that a name the product reads may hold: reading them
    as a file would wait for ever (a pipe without a writer) or never end (an endless device). */
struct HostileKind
{
    const char* name;
    std::function<bool (const juce::File&)> make;
};

inline std::vector<HostileKind> hostileKinds()
{
    return {
        { "a pipe", [] (const juce::File& f)
          { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; } },
        { "a link to an endless device", [] (const juce::File& f)
          { return juce::File ("/dev/zero").createSymbolicLink (f, true); } },
    };
}

/** Opens the pipe at the path for writing without blocking and closes it at once: a reader
    waiting in open() for a writer goes on and reads the end of the file. Nothing happens when
    nobody waits there or the path holds no pipe. */
inline void releasePipeReaders (const juce::File& pipe)
{
    const auto fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close (fd);
}

/** Releases the pipes when it goes out of scope, so that a reader still waiting on one (a
    fault that came back) ends and the objects destroyed after it can join their threads. */
struct PipeRelease
{
    std::vector<juce::File> pipes;
    ~PipeRelease()
    {
        for (const auto& p : pipes)
            releasePipeReaders (p);
    }
};

/** Runs the call on a thread of its own and tells whether it returned within the time. One
    that did not is freed by releasing the pipes until it returns, so a reader waiting on a
    pipe fails its test instead of hanging it. */
template <typename Call>
bool returnsWithin (std::chrono::milliseconds limit, const std::vector<juce::File>& pipes, Call&& call)
{
    std::promise<void> done;
    auto finished = done.get_future();
    std::thread worker ([&]
                        {
                            call();
                            done.set_value(); });
    const auto inTime = finished.wait_for (limit) == std::future_status::ready;
    while (finished.wait_for (std::chrono::milliseconds (20)) != std::future_status::ready)
        for (const auto& p : pipes)
            releasePipeReaders (p);
    worker.join();
    return inTime;
}
} // namespace tov::test
