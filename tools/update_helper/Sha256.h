#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ZB::Helper
{
/** Incremental SHA-256 (FIPS 180-4). */
class Sha256
{
public:
    Sha256() noexcept { reset(); }

    void reset() noexcept;
    void update (const void* data, std::size_t size) noexcept;

    /** Ends the message and returns the 32-byte digest; the object must be reset before reuse. */
    std::array<std::uint8_t, 32> finish() noexcept;

    /** The finished digest as 64 lower-case hexadecimal digits. */
    std::string finishHex();

private:
    void compress (const std::uint8_t* block) noexcept;

    std::array<std::uint32_t, 8> h{};
    std::array<std::uint8_t, 64> buffer{};
    std::size_t buffered = 0;
    std::uint64_t totalBytes = 0;
};

/** Lower-case hexadecimal of bytes, two digits each. */
std::string toHex (const std::uint8_t* bytes, std::size_t size);
} // namespace ZB::Helper
