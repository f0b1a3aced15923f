// Pictures of the room and of resource packs (PNG, JPEG, GIF), decoded by our own readers,
// whole and as the shrunk centred square the picture frames take.
#include "tests/fuzz/FuzzSupport.h"

#include "ui/foundation/PreparedArt.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const auto file = FuzzSupport::scratch().getChildFile ("picture.png");
    FuzzSupport::put (file, data, size);
    const auto image = ZB::PreparedArt::decode (file);
    if (image.isValid())
        juce::ignoreUnused (image.getPixelAt (image.getWidth() - 1, image.getHeight() - 1));
    // A side from the input's length, so that shrinking by every factor gets tried.
    const auto square = ZB::PreparedArt::decodeSquare (file, 1 + (int) (size % 29));
    if (square.isValid())
        juce::ignoreUnused (square.getPixelAt (square.getWidth() - 1, square.getHeight() - 1));
    return 0;
}
