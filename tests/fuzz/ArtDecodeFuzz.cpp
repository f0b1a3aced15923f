// Pictures of the room and of resource packs (PNG, JPEG, GIF), decoded by our own readers.
#include "tests/fuzz/FuzzSupport.h"

#include "ui/foundation/PreparedArt.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const auto file = FuzzSupport::scratch().getChildFile ("picture.png");
    FuzzSupport::put (file, data, size);
    const auto image = ZB::PreparedArt::decode (file);
    if (image.isValid())
        juce::ignoreUnused (image.getPixelAt (image.getWidth() - 1, image.getHeight() - 1));
    return 0;
}
