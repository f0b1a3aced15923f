#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>
#include <string>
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

/** File names as the system may hold them: any bytes but '/' and NUL, not always UTF-8. */
struct HostileName
{
    const char* what;
    std::string bytes;    // the name as the system has it
    const char* readable; // UTF-8: each stray byte read as Windows-1252, as the framework would
};

inline std::vector<HostileName> hostileNames()
{
    return {
        { "a Latin-1 letter", "Caf\xe9 del Mar", "Caf\xc3\xa9 del Mar" },
        { "a lone continuation byte", "a\x80 b", "a\xe2\x82\xac b" },
        { "an overlong slash", "x\xc0\xafy", "x\xc3\x80\xc2\xafy" },
        { "an encoded surrogate", "s\xed\xb3\xa9", "s\xc3\xad\xc2\xb3\xc2\xa9" },
        { "a character cut off", "cut\xe2\x82", "cut\xc3\xa2\xe2\x80\x9a" },
        { "a byte no UTF-8 has", "\xf5z", "\xc3\xb5z" },
    };
}

/** Moves the file to folder under a name of exactly these bytes; the new path's bytes, or
    nothing when the move failed. */
inline std::optional<std::string> renameToBytes (const juce::File& file, const juce::File& folder, const std::string& name)
{
    const auto target = folder.getFullPathName().toStdString() + "/" + name;
    if (std::rename (file.getFullPathName().toRawUTF8(), target.c_str()) != 0)
        return std::nullopt;
    return target;
}

/** The path's bytes in a text as the framework hands such a path over (a drop, its own
    file browser): unchanged, whether UTF-8 or not. */
inline juce::String asHandedOver (const std::string& bytes)
{
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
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
