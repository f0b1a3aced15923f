#pragma once

#include <string_view>

namespace ZB::Helper
{
/** Runs read (context), which reads bytes of a mapped file within mapped, and returns false
    when the file could not give one of them: the disk failed to read it, or another program
    cut the file short meanwhile. A mapping reports either as SIGBUS at the byte read, which
    would end the program; here it ends the read instead.

    The read is left at that byte, so it must be one that nothing depends on finishing: it
    takes no lock, frees nothing, and no object with a destructor lives in its frames (a hash,
    a copy or a signature check over the bytes; never a decompressor that keeps state). It
    may leave behind what it allocated. [any thread; one read at a time per thread] */
bool readMapped (std::string_view mapped, void (*read) (void*), void* context) noexcept;

/** readMapped with a callable: read() under the same rules. */
template <typename Read>
bool readMapped (std::string_view mapped, Read& read) noexcept
{
    return readMapped (
        mapped, [] (void* r)
        { (*static_cast<Read*> (r))(); },
        &read);
}
} // namespace ZB::Helper
