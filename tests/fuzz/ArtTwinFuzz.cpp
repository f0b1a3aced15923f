// Prepared twins (".zbart"): header, zstd payload and trailer beside a picture.
#include "tests/fuzz/FuzzSupport.h"

#include "ui/foundation/PreparedArt.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const auto picture = FuzzSupport::scratch().getChildFile ("picture.png");
    FuzzSupport::put (ZB::PreparedArt::twinOf (picture), data, size);

    // The stamp is taken from the input, so the reader gets past the stamp check.
    juce::int64 stamp = 0;
    if (size >= 12)
        std::memcpy (&stamp, data + 4, sizeof (stamp));

    const auto image = ZB::PreparedArt::read (picture, stamp, {});
    if (image.isValid())
        juce::ignoreUnused (image.getPixelAt (image.getWidth() - 1, image.getHeight() - 1));
    return 0;
}
