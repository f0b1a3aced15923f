/*
 * Finds the box around the pixels whose alpha reaches a threshold, in one pass over the whole
 * picture, and returns that box as a clipped view.
 */
#include "ui/foundation/BrandArtwork.h"

namespace ZB::BrandArtwork
{
juce::Image visibleLogo (const juce::Image& picture)
{
    if (!picture.isValid())
        return {};

    const auto format = picture.getFormat();
    if (format != juce::Image::ARGB && format != juce::Image::SingleChannel)
        return picture;

    // A single-channel pixel is all alpha.
    const int alphaOffset = format == juce::Image::SingleChannel ? 0 : (int) juce::PixelARGB::indexA;
    constexpr int minVisibleAlpha = 9;

    const juce::Image::BitmapData data (picture, juce::Image::BitmapData::readOnly);
    // The box starts inside out, so the first visible pixel sets all four edges; right stays at -1
    // only when none is found.
    int left = data.width, top = data.height, right = -1, bottom = -1;

    for (int y = 0; y < data.height; ++y)
    {
        const auto* row = data.getLinePointer (y) + alphaOffset;
        for (int x = 0; x < data.width; ++x)
        {
            if (row[x * data.pixelStride] >= minVisibleAlpha)
            {
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
        }
    }

    if (right < 0)
        return picture;

    // The edges are inclusive, hence the + 1: columns 3 to 10 make a width of 8.
    return picture.getClippedImage ({ left, top, right - left + 1, bottom - top + 1 });
}
} // namespace ZB::BrandArtwork
