#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace ArtTest
{
/** A fresh folder under the system's temporary folder, removed with its contents. */
struct TempDir
{
    TempDir()
        : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
                   // Never a name used before: the image cache remembers pictures by path.
                   .getChildFile ("tov-art-test-" + juce::Uuid().toString()))
    {
        dir.createDirectory();
    }
    ~TempDir() { dir.deleteRecursively (false); }

    juce::File operator/ (const juce::String& relative) const { return dir.getChildFile (relative); }

    juce::File dir;
};

inline juce::File writeBytes (const juce::File& file, const void* data, size_t size)
{
    file.getParentDirectory().createDirectory();
    // The framework deletes the file when asked to write nothing into it.
    if (size == 0)
        EXPECT_TRUE (file.deleteFile() && file.create().wasOk()) << file.getFullPathName();
    else
        EXPECT_TRUE (file.replaceWithData (data, size)) << file.getFullPathName();
    return file;
}

inline juce::File writeBytes (const juce::File& file, const juce::MemoryBlock& data)
{
    return writeBytes (file, data.getData(), data.getSize());
}

inline juce::File writeText (const juce::File& file, const juce::String& text)
{
    return writeBytes (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

/** A picture whose every pixel differs, with red and blue far apart so a swap shows. */
inline juce::Image makePicture (juce::Image::PixelFormat format, int width, int height, int seed = 0)
{
    juce::Image image (format, width, height, true, juce::SoftwareImageType());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto r = (juce::uint8) (200 + x + seed);
            const auto g = (juce::uint8) (17 * y + 3 * x + seed);
            const auto b = (juce::uint8) (20 + y + 2 * seed);
            const auto a = format == juce::Image::ARGB ? (juce::uint8) (x == 0 ? 0 : 255 - 20 * (y % 4)) : (juce::uint8) 255;
            image.setPixelAt (x, y, juce::Colour (r, g, b, a));
        }
    return image;
}

inline juce::MemoryBlock encode (const juce::Image& image, juce::ImageFileFormat& format)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (format.writeImageToStream (image, out));
    return out.getMemoryBlock();
}

inline juce::MemoryBlock pngBytes (const juce::Image& image)
{
    juce::PNGImageFormat png;
    return encode (image, png);
}

inline juce::File writePng (const juce::File& file, const juce::Image& image)
{
    return writeBytes (file, pngBytes (image));
}

inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.isNull() || b.isNull() || a.getFormat() != b.getFormat() || a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

inline bool makeFifo (const juce::File& file)
{
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

inline bool makeSymlink (const juce::File& link, const juce::String& target)
{
    return ::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}

/** Polls until the condition holds, pumping nothing; false after ten seconds (a hang). */
inline bool eventually (const std::function<bool()>& condition)
{
    for (int i = 0; i < 10000; ++i)
    {
        if (condition())
            return true;
        juce::Thread::sleep (1);
    }
    return condition();
}
} // namespace ArtTest
