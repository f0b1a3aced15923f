#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <openssl/evp.h>
#include <string>

namespace ZB::Helper
{
/** Incremental SHA-256 (FIPS 180-4), through the system's libcrypto: a package of a gigabyte
    is hashed in well under a second where the processor has SHA instructions. */
class Sha256
{
public:
    Sha256() noexcept;

    void reset() noexcept;
    void update (const void* data, std::size_t size) noexcept;

    /** Ends the message and returns the 32-byte digest (all zero bytes should the library
        fail); the object must be reset before reuse. */
    std::array<std::uint8_t, 32> finish() noexcept;

    /** The finished digest as 64 lower-case hexadecimal digits. */
    std::string finishHex();

private:
    std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> context;
    bool failed = false;
};

/** Lower-case hexadecimal of bytes, two digits each. */
std::string toHex (const std::uint8_t* bytes, std::size_t size);
} // namespace ZB::Helper
