// The version document from the product web site.
#include "tests/fuzz/FuzzSupport.h"

#include "update/UpdateCheck.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto offer = UpdateCheck::parseOffer (FuzzSupport::bytesOf (data, size));
    if (offer.has_value())
        juce::ignoreUnused (UpdateCheck::isNewer (offer->version, "0.6.5"));
    return 0;
}
