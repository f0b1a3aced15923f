/*
 * Feeds a message piece by piece to libcrypto, with one failure flag carried from reset through
 * update to finish, so an error midway surfaces only in the digest.
 */
#include "tools/update_helper/Sha256.h"

namespace ZB::Helper
{
Sha256::Sha256() noexcept
    : context (EVP_MD_CTX_new(), &EVP_MD_CTX_free)
{
    reset();
}

void Sha256::reset() noexcept
{
    // A context that could not be allocated sets the flag before libcrypto is handed a null
    // pointer.
    failed = context == nullptr || EVP_DigestInit_ex (context.get(), EVP_sha256(), nullptr) != 1;
}

void Sha256::update (const void* data, std::size_t size) noexcept
{
    if (!failed && size > 0)
        failed = EVP_DigestUpdate (context.get(), data, size) != 1;
}

std::array<std::uint8_t, 32> Sha256::finish() noexcept
{
    std::array<std::uint8_t, 32> out{};
    unsigned int length = 0;
    if (failed || EVP_DigestFinal_ex (context.get(), out.data(), &length) != 1 || length != out.size())
        out.fill (0);
    // The context is spent: until reset, update does nothing and finish gives zeros.
    failed = true;
    return out;
}

std::string Sha256::finishHex()
{
    const auto bytes = finish();
    return toHex (bytes.data(), bytes.size());
}

std::string toHex (const std::uint8_t* bytes, std::size_t size)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve (size * 2);
    for (std::size_t i = 0; i < size; ++i)
    {
        // High half first: 0xba becomes "ba".
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0f];
    }
    return text;
}
} // namespace ZB::Helper
