/*
 * Decodes a PNG held in memory with libpng's simplified API into rows of 8-bit BGR or BGRA, then
 * copies them pixel by pixel into a JUCE image; each failure on the way returns an invalid image.
 */
#include "tools/host/PictureFile.h"

#include <png.h>

#include <memory>

namespace tovhost
{
juce::Image readPicture (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || bytes.getSize() == 0)
        return {};

    // The library's simplified reader keeps its error jumps to itself and reports failure.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (! png_image_begin_read_from_memory (&png, bytes.getData(), bytes.getSize()))
        return {};
    // Frees what the reader allocated on each return from here on.
    const std::unique_ptr<png_image, void (*) (png_imagep)> guard (&png, png_image_free);

    const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // The library converts palettes, grey and 16-bit files to the layout set here. It must be set
    // before the row stride is worked out, which depends on it.
    png.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    // Zero sizes have no pixels, and the upper limit keeps a row within 32768 * 4 = 131072 bytes.
    if (png.width == 0 || png.height == 0 || png.width > 32768 || png.height > 32768)
        return {};
    const auto width = (int) png.width, height = (int) png.height;
    const auto stride = (size_t) PNG_IMAGE_ROW_STRIDE (png);
    juce::HeapBlock<juce::uint8> pixels (stride * (size_t) height);
    if (! png_image_finish_read (&png, nullptr, pixels.get(), (png_int_32) stride, nullptr))
        return {};

    juce::Image image (alpha ? juce::Image::ARGB : juce::Image::RGB, width, height, false);
    const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        const auto* row = pixels.get() + stride * (size_t) y;
        for (int x = 0; x < width; ++x)
        {
            const auto* p = row + (size_t) x * (alpha ? 4u : 3u);
            if (alpha)
            {
                juce::PixelARGB argb;
                // The buffer holds blue, green, red, alpha, while setARGB() takes alpha first.
                argb.setARGB (p[3], p[2], p[1], p[0]);
                argb.premultiply();
                *reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y)) = argb;
            }
            else
            {
                reinterpret_cast<juce::PixelRGB*> (out.getPixelPointer (x, y))->setARGB (255, p[2], p[1], p[0]);
            }
        }
    }
    return image;
}
} // namespace tovhost
