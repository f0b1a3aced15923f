// Replies of the support server, read as they arrive on the connection.
#include "tests/fuzz/FuzzSupport.h"

#include "ui/office/ServerApi.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The first byte picks the status and the reading mode; the rest is the body.
    if (size < 1)
        return 0;
    const auto mode = data[0];
    const int statuses[] = { 200, 400, 403, 404, 429, 500, 502, 0 };
    juce::MemoryInputStream body (data + 1, size - 1, false);

    const auto response = ServerApi::readResponse (body, statuses[mode & 7], (mode & 8) != 0,
                                                   [] { return false; }, [] { return false; },
                                                   (mode & 16) != 0);
    juce::ignoreUnused (response.ok, response.message.length());
    return 0;
}
