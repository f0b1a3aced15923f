/*
 * Checks that ZB::BrandArtwork::visibleLogo trims a logo to the smallest rectangle holding its
 * pixels of alpha 9 or more, and that the result is a window onto the same pixels and not a copy.
 * Where there is nothing to trim by (no visible pixel, no alpha channel, a null picture), the
 * picture given must come back.
 */
#include <gtest/gtest.h>

#include "ui/foundation/BrandArtwork.h"

#include <vector>

namespace TOV_UNITY_ID
{

namespace
{
struct Dot
{
    int x, y;
    juce::uint8 alpha;
};

// A picture that is transparent except for the given dots (white at the given alpha).
juce::Image logoWith (juce::Image::PixelFormat format, int w, int h, const std::vector<Dot>& dots)
{
    // A software image, so the pixels stay in ordinary memory whatever image type the platform
    // prefers.
    juce::Image image (format, w, h, true, juce::SoftwareImageType());
    for (const auto& d : dots)
        image.setPixelAt (d.x, d.y, juce::Colours::white.withAlpha (d.alpha));
    return image;
}
} // namespace

TEST (BrandArtwork, VisibleLogoCropsToPixelsOfAlphaNineOrMore)
{
    struct Case
    {
        const char* name;
        juce::Image::PixelFormat format;
        int w, h;
        std::vector<Dot> dots;
        juce::Rectangle<int> expected; // empty: the picture comes back unchanged
    };
    // Edges are inclusive: dots at x 10 and 20 give a width of 20 - 10 + 1 = 11, and y 5 and 30 a
    // height of 26. The dots of alpha 8 outside that rectangle test the other side of the
    // threshold.
    const Case cases[] = {
        { "two dots of alpha 9", juce::Image::ARGB, 100, 50, { { 10, 5, 9 }, { 20, 30, 9 } }, { 10, 5, 11, 26 } },
        { "alpha 8 around them ignored", juce::Image::ARGB, 100, 50, { { 10, 5, 9 }, { 20, 30, 9 }, { 0, 0, 8 }, { 99, 49, 8 }, { 50, 1, 8 } }, { 10, 5, 11, 26 } },
        { "one opaque pixel", juce::Image::ARGB, 40, 30, { { 7, 3, 255 } }, { 7, 3, 1, 1 } },
        { "visible at every border", juce::Image::ARGB, 40, 30, { { 0, 12, 200 }, { 39, 0, 10 }, { 3, 29, 9 } }, { 0, 0, 40, 30 } },
        { "nothing above alpha 8", juce::Image::ARGB, 100, 50, { { 10, 5, 8 }, { 20, 30, 8 }, { 60, 40, 1 } }, {} },
        { "fully transparent", juce::Image::ARGB, 100, 50, {}, {} },
        { "single channel, value 9", juce::Image::SingleChannel, 30, 20, { { 3, 4, 9 }, { 25, 15, 8 } }, { 3, 4, 1, 1 } },
        { "single channel, nothing visible", juce::Image::SingleChannel, 30, 20, { { 3, 4, 8 } }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto logo = logoWith (c.format, c.w, c.h, c.dots);
        const auto cropped = ZB::BrandArtwork::visibleLogo (logo);
        ASSERT_TRUE (cropped.isValid());

        if (c.expected.isEmpty())
        {
            // Equality of juce::Image compares the shared pixel object and not the colours, so a
            // copy that merely looks the same would fail here.
            EXPECT_TRUE (cropped == logo) << "expected the same image back";
            continue;
        }

        EXPECT_EQ (cropped.getBounds(), c.expected.withZeroOrigin());
        EXPECT_EQ (cropped.getFormat(), c.format);
        for (const auto& d : c.dots)
        {
            if (d.alpha >= 9)
            {
                // Positions shift by the rectangle's top left corner: with the origin at (10, 5),
                // the dot at (20, 30) is looked up at (10, 25).
                EXPECT_EQ (cropped.getPixelAt (d.x - c.expected.getX(), d.y - c.expected.getY()).getAlpha(), d.alpha) << d.x << "," << d.y;
            }
        }
    }
}

TEST (BrandArtwork, CroppedLogoSharesThePicturesPixels)
{
    auto logo = logoWith (juce::Image::ARGB, 100, 50, { { 10, 5, 9 }, { 20, 30, 9 } });
    const auto cropped = ZB::BrandArtwork::visibleLogo (logo);
    ASSERT_EQ (cropped.getWidth(), 11);

    // The crop starts at (10, 5), so (15, 10) in the logo is (5, 5) in the crop.
    logo.setPixelAt (15, 10, juce::Colours::red);
    EXPECT_EQ (cropped.getPixelAt (5, 5), juce::Colours::red);
}

TEST (BrandArtwork, PicturesWithoutAlphaAndNullPicturesComeBackUnchanged)
{
    EXPECT_FALSE (ZB::BrandArtwork::visibleLogo (juce::Image()).isValid());

    // An RGB logo as a JPEG decoder delivers it: black margins are not transparent.
    juce::Image drawn (juce::Image::RGB, 64, 32, true);
    // A crop that went by brightness would cut this picture down to 1 x 1.
    drawn.setPixelAt (30, 10, juce::Colours::white);
    juce::MemoryOutputStream jpegBytes;
    ASSERT_TRUE (juce::JPEGImageFormat().writeImageToStream (drawn, jpegBytes));
    const auto jpeg = juce::ImageFileFormat::loadFrom (jpegBytes.getData(), jpegBytes.getDataSize());
    ASSERT_EQ (jpeg.getFormat(), juce::Image::RGB);

    for (const auto& rgb : { drawn, jpeg })
    {
        const auto result = ZB::BrandArtwork::visibleLogo (rgb);
        EXPECT_TRUE (result == rgb);
        EXPECT_EQ (result.getBounds(), rgb.getBounds());
    }
}
} // namespace TOV_UNITY_ID
