#pragma once

// What the libraries loaded on first use (curl, FFmpeg) share: the file names they are opened
// by, which a test may change until the first load takes them, and binding their functions.

#include <dlfcn.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ZB
{
/** The file names a library is opened by, in order. [any thread] */
class LazyLibraryNames
{
public:
    explicit LazyLibraryNames (std::vector<std::string> initial)
        : names (std::move (initial))
    {
    }

    /** The names, for the one load: from now on they stay as they are. */
    std::vector<std::string> takeForLoading()
    {
        const std::lock_guard<std::mutex> sl (lock);
        taken = true;
        return names;
    }

    bool wasTaken() const
    {
        const std::lock_guard<std::mutex> sl (lock);
        return taken;
    }

    std::vector<std::string> current() const
    {
        const std::lock_guard<std::mutex> sl (lock);
        return names;
    }

    /** Other names, unless the load has taken them already. */
    void replaceUnlessTaken (std::vector<std::string> newNames)
    {
        const std::lock_guard<std::mutex> sl (lock);
        if (!taken)
            names = std::move (newNames);
    }

private:
    mutable std::mutex lock;
    bool taken = false;
    std::vector<std::string> names;
};

/** Points fn at the function `name` of the first of the libraries that has it; the first name
    none has is kept in `missing`. True when found. */
template <typename Fn>
bool bindLibraryFunction (void* const* libraries, size_t count, Fn& fn, const char* name, std::string& missing)
{
    for (size_t i = 0; i < count && fn == nullptr; ++i)
        fn = reinterpret_cast<Fn> (::dlsym (libraries[i], name));
    if (fn == nullptr && missing.empty())
        missing = name;
    return fn != nullptr;
}
} // namespace ZB
