// The update state file as the helper reads and rewrites it.
#include "tools/update_helper/UpdateHelper.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace H = ZB::Helper;

namespace
{
// The static folder is created on the first call and reused by later runs in the process; its
// destructor removes it at normal exit.
const std::string& statePath()
{
    struct Folder
    {
        Folder()
        {
            // mkdtemp writes the final name over the X's, so this must be a writable array.
            char pattern[] = "/tmp/tov_fuzz_state_XXXXXX";
            if (::mkdtemp (pattern) == nullptr)
                std::abort();
            dir = pattern;
            path = dir + "/update_pending.json";
        }
        ~Folder()
        {
            // The error_code overload reports failure without throwing; an exception leaving this
            // destructor would end the process.
            std::error_code ignored;
            std::filesystem::remove_all (dir, ignored);
        }
        std::string dir, path;
    };
    static const Folder folder;
    return folder.path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto& path = statePath();
    auto* file = std::fopen (path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    const auto written = std::fwrite (data, 1, size, file);
    std::fclose (file);
    // After a short write the file holds only part of the input, so the run stops here.
    if (written != size)
        return 0;

    const auto digest = std::string (64, 'a');
    const auto state = H::readState (path);
    (void) H::matches (state, digest);
    // This runs on the file just read, so the second read sees whatever the rewrite left.
    H::setState (path, digest, "installing");
    (void) H::readState (path);
    return 0;
}
