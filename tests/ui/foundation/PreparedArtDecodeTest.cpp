// Decoding of source pictures: the same pictures as the framework's readers from good files,
// nothing (and no crash) from damaged or oversized ones.

#include "tests/support/HostileMedia.h"
#include "tests/ui/foundation/ArtTestSupport.h"
#include "ui/foundation/PreparedArt.h"

#include <png.h>
#include <zlib.h>

#include <sys/resource.h>

#include <fstream>

namespace TOV_UNITY_ID
{

using ArtTest::samePixels;
using ArtTest::TempDir;
using ZB::PreparedArt;
namespace hostile = tov::test::hostile;

namespace
{
// Describes one PNG for writePng to build. colourType takes libpng's PNG_COLOR_TYPE values, and an
// 8-bit palette picture needs a paletteSize above zero, since its pixels are taken modulo that
// number.
struct PngSpec
{
    const char* name;
    int width, height, bitDepth, colourType;
    bool interlaced = false;
    int paletteSize = 0;
    int transparentEntries = 0; // palette alpha entries, or 1 for a colour key on grey/RGB
};

void appendToBlock (png_structp png, png_bytep data, png_size_t n)
{
    static_cast<juce::MemoryOutputStream*> (png_get_io_ptr (png))->write (data, n);
}

// An empty flush has to be given: with a null one libpng falls back to its own, which treats the
// stream pointer as a C FILE.
void noFlush (png_structp) {}

// Header, palette and transparency are set first because png_write_info writes them out ahead of
// the pixels. The pixel bytes come from a fixed formula, so each run gives the same picture.
juce::MemoryBlock writePng (const PngSpec& spec)
{
    juce::MemoryOutputStream out;
    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png_create_info_struct (png);
    png_set_write_fn (png, &out, appendToBlock, noFlush);
    png_set_IHDR (png, info, (png_uint_32) spec.width, (png_uint_32) spec.height, spec.bitDepth, spec.colourType, spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);

    std::vector<png_color> palette;
    // Green falls by one per entry, so the entries all differ even where the other two channels
    // wrap, and a wrong index shows as a wrong colour.
    for (int i = 0; i < spec.paletteSize; ++i)
        palette.push_back ({ (png_byte) (i * 7), (png_byte) (255 - i), (png_byte) (i * 3 + 1) });
    if (!palette.empty())
        png_set_PLTE (png, info, palette.data(), (int) palette.size());

    std::vector<png_byte> alphas;
    png_color_16 key{};
    // The grey key occurs in the generated pixels: byte 7 of the first row is 7 x 37 = 259, which
    // wraps to 3, so GreyKey has at least one pixel that must turn transparent.
    key.gray = 3;
    key.red = 200;
    key.green = 17;
    key.blue = 20;
    if (spec.colourType == PNG_COLOR_TYPE_PALETTE && spec.transparentEntries > 0)
    {
        // Palette4Alpha gets five entries here, with alpha 0, 40, 80, 120 and 160. The other
        // eleven colours of its palette have no entry, which PNG takes as opaque.
        for (int i = 0; i < spec.transparentEntries; ++i)
            alphas.push_back ((png_byte) (i * 40));
        png_set_tRNS (png, info, alphas.data(), (int) alphas.size(), nullptr);
    }
    else if (spec.transparentEntries > 0)
    {
        png_set_tRNS (png, info, nullptr, 0, &key);
    }
    png_write_info (png, info);

    const int channels = spec.colourType == PNG_COLOR_TYPE_RGB ? 3 : spec.colourType == PNG_COLOR_TYPE_RGBA     ? 4
                                                                 : spec.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                                                                : 1;
    // Rows are rounded up to whole bytes: Grey1 has 11 pixels of 1 bit, (11 + 7) / 8 = 2 bytes,
    // and Rgb16 has 9 x 3 x 16 bits, which is 54 bytes.
    const size_t rowBytes = ((size_t) spec.width * (size_t) channels * (size_t) spec.bitDepth + 7) / 8;
    std::vector<png_byte> pixels (rowBytes * (size_t) spec.height);
    // i / rowBytes is the row number; it shifts each row by another 11, which helps to show rows
    // that are swapped or repeated.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (png_byte) (i * 37 + i / rowBytes * 11);
    // Indices must stay inside the palette. At 4 bits no folding is needed, since 16 entries cover
    // each value a half byte can hold.
    if (spec.colourType == PNG_COLOR_TYPE_PALETTE && spec.bitDepth == 8)
        for (auto& p : pixels)
            p = (png_byte) (p % spec.paletteSize);
    std::vector<png_bytep> rows;
    for (int y = 0; y < spec.height; ++y)
        rows.push_back (pixels.data() + rowBytes * (size_t) y);
    // Takes all rows at once and runs the passes of an interlaced picture itself. The pointers
    // lead into pixels, which must not change size once they are taken.
    png_write_image (png, rows.data());
    png_write_end (png, info);
    png_destroy_write_struct (&png, &info);
    return out.getMemoryBlock();
}

// PNG stores its numbers with the highest byte first: 30000 is 0x7530 and becomes 00 00 75 30.
void putBigEndian (juce::MemoryBlock& b, size_t at, juce::uint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + (size_t) i] = (char) (v >> (24 - 8 * i));
}

// A good PNG whose header claims another size, with its checksum made right again.
juce::MemoryBlock pngClaiming (juce::uint32 width, juce::uint32 height)
{
    // The width sits at byte 16, after the signature (8), the chunk length (4) and the chunk type
    // (4), and the height at 20. The checksum covers type and data, 4 + 13 = 17 bytes from byte
    // 12, and is stored right after them at 29. With the old checksum a reader could stop at the
    // mismatch and never get to the claimed size.
    auto bytes = ArtTest::pngBytes (ArtTest::makePicture (juce::Image::RGB, 8, 8));
    putBigEndian (bytes, 16, width);
    putBigEndian (bytes, 20, height);
    const auto crc = crc32 (0, static_cast<const Bytef*> (bytes.getData()) + 12, 17);
    putBigEndian (bytes, 29, (juce::uint32) crc);
    return bytes;
}

juce::MemoryBlock jpegOf (const juce::Image& image)
{
    juce::JPEGImageFormat jpeg;
    return ArtTest::encode (image, jpeg);
}

// A JPEG whose frame header claims another size.
juce::MemoryBlock jpegClaiming (int width, int height)
{
    auto bytes = jpegOf (ArtTest::makePicture (juce::Image::RGB, 16, 16));
    const auto* p = static_cast<const juce::uint8*> (bytes.getData());
    // Walks to the first frame header, baseline (0xc0) or progressive (0xc2). Behind the marker
    // come two bytes of length and one of precision, so the height starts at i + 5 and the width
    // at i + 7, high byte first. The search begins past the two-byte start marker, and the i + 9
    // bound keeps the writes inside the block.
    for (size_t i = 2; i + 9 < bytes.getSize(); ++i)
        if (p[i] == 0xff && (p[i + 1] == 0xc0 || p[i + 1] == 0xc2))
        {
            bytes[i + 5] = (char) (height >> 8);
            bytes[i + 6] = (char) height;
            bytes[i + 7] = (char) (width >> 8);
            bytes[i + 8] = (char) width;
            break;
        }
    return bytes;
}

// The smallest GIF: one white pixel; the descriptor's size may be changed.
juce::MemoryBlock gif (int width = 1, int height = 1)
{
    // Sizes go in with the low byte first: 40000 is 0x9c40 and is written as 0x40, 0x9c. The pixel
    // data stays that of one pixel whatever size is claimed.
    const juce::uint8 bytes[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff, 0xff, 0, 0, 0, ',', 0, 0, 0, 0, (juce::uint8) width, (juce::uint8) (width >> 8), (juce::uint8) height, (juce::uint8) (height >> 8), 0, 2, 2, 0x44, 0x01, 0, ';' };
    return juce::MemoryBlock (bytes, sizeof (bytes));
}

juce::MemoryBlock slice (const juce::MemoryBlock& block, size_t start, size_t size)
{
    return juce::MemoryBlock (static_cast<const char*> (block.getData()) + start, size);
}
} // namespace

namespace
{
class GoodPngs : public ::testing::TestWithParam<PngSpec>
{
};
} // namespace

TEST_P (GoodPngs, DecodeLikeTheFramework)
{
    TempDir temp;
    const auto file = ArtTest::writeBytes (temp / "picture.png", writePng (GetParam()));
    const auto ours = PreparedArt::decode (file);
    const auto theirs = juce::ImageFileFormat::loadFrom (file);
    // Checked first, so that two pictures that both failed to load cannot pass as equal.
    ASSERT_TRUE (theirs.isValid());
    EXPECT_EQ (ours.getFormat(), theirs.getFormat());
    EXPECT_TRUE (samePixels (ours, theirs));
}

// The numbers are width, height and bit depth, then the colour type; behind it come interlaced,
// palette size and transparent entries where they matter. The row names become part of the test
// names, for which GoogleTest takes only letters, digits and underscores, and each name once.
INSTANTIATE_TEST_SUITE_P (
    Kinds,
    GoodPngs,
    ::testing::Values (PngSpec{ "Rgb8", 13, 7, 8, PNG_COLOR_TYPE_RGB },
                       PngSpec{ "Rgba8", 13, 7, 8, PNG_COLOR_TYPE_RGBA },
                       PngSpec{ "Rgb16", 9, 5, 16, PNG_COLOR_TYPE_RGB },
                       PngSpec{ "Rgba16", 9, 5, 16, PNG_COLOR_TYPE_RGBA },
                       PngSpec{ "Grey8", 11, 6, 8, PNG_COLOR_TYPE_GRAY },
                       PngSpec{ "Grey1", 11, 6, 1, PNG_COLOR_TYPE_GRAY },
                       PngSpec{ "GreyAlpha8", 11, 6, 8, PNG_COLOR_TYPE_GRAY_ALPHA },
                       PngSpec{ "GreyKey", 11, 6, 8, PNG_COLOR_TYPE_GRAY, false, 0, 1 },
                       PngSpec{ "RgbKey", 11, 6, 8, PNG_COLOR_TYPE_RGB, false, 0, 1 },
                       PngSpec{ "Palette8", 10, 10, 8, PNG_COLOR_TYPE_PALETTE, false, 256 },
                       PngSpec{ "Palette4Alpha", 10, 10, 4, PNG_COLOR_TYPE_PALETTE, false, 16, 5 },
                       PngSpec{ "RgbInterlaced", 17, 11, 8, PNG_COLOR_TYPE_RGB, true },
                       PngSpec{ "RgbaInterlaced", 17, 11, 8, PNG_COLOR_TYPE_RGBA, true }),
    [] (const auto& row)
    { return std::string (row.param.name); });

TEST (PreparedArtDecode, JpegAndGifLikeTheFramework)
{
    TempDir temp;
    const auto colour = ArtTest::writeBytes (temp / "colour.jpg", jpegOf (ArtTest::makePicture (juce::Image::RGB, 33, 21)));
    juce::Image grey (juce::Image::SingleChannel, 20, 10, true);
    grey.clear ({ 0, 0, 10, 10 }, juce::Colours::white);
    const auto mono = ArtTest::writeBytes (temp / "grey.jpg", jpegOf (grey));
    const auto small = ArtTest::writeBytes (temp / "dot.gif", gif());

    for (const auto& file : { colour, mono, small })
    {
        SCOPED_TRACE (file.getFileName());
        const auto theirs = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (theirs.isValid());
        EXPECT_TRUE (samePixels (PreparedArt::decode (file), theirs));
    }
}

// Each of these crashed the framework's readers or asked for gigabytes.
namespace
{
struct BadPicture
{
    const char* name;
    std::function<juce::MemoryBlock()> bytes;
};

class BadPictures : public ::testing::TestWithParam<BadPicture>
{
};
} // namespace

TEST_P (BadPictures, GiveNothingWithoutCrashing)
{
    TempDir temp;
    // Each case is written as bad.png, the JPEG, GIF and text ones too, so the file name does not
    // give the decoder the real kind.
    const auto file = ArtTest::writeBytes (temp / "bad.png", GetParam().bytes());
    EXPECT_TRUE (PreparedArt::decode (file).isNull());
    EXPECT_TRUE (PreparedArt::load (file).isNull());
}

// 100000 x 1 is a modest number of pixels with one extreme side, while 30000 x 3000 makes 90
// million pixels with neither side as long. Both carry a matching header checksum from
// pngClaiming. JpegHugeSide and GifTooWide are likewise wide but low, at 60000 x 16 and 40000 x 1.
INSTANTIATE_TEST_SUITE_P (
    Damaged,
    BadPictures,
    ::testing::Values (
        BadPicture{ "PngSignatureOnly", []
                    { return juce::MemoryBlock ("\x89PNG\r\n\x1a\n", 8); } },
        BadPicture{ "PngNotReally", []
                    { return juce::MemoryBlock ("\x89PNG but not really", 20); } },
        BadPicture{ "PngHalf", []
                    { auto b = ArtTest::pngBytes (ArtTest::makePicture (juce::Image::RGB, 40, 30)); return slice (b, 0, b.getSize() / 2); } },
        BadPicture{ "PngBadChecksum",
                    []
                    {
                        auto b = ArtTest::pngBytes (ArtTest::makePicture (juce::Image::RGB, 40, 30));
                        // Flips a single bit halfway through. The length stays the same and no
                        // checksum is made right again, unlike in pngClaiming.
                        b[b.getSize() / 2] = (char) (b[b.getSize() / 2] ^ 0x40);
                        return b;
                    } },
        BadPicture{ "PngHugeSide", []
                    { return pngClaiming (100000, 1); } },
        BadPicture{ "PngTooManyPixels", []
                    { return pngClaiming (30000, 3000); } },
        BadPicture{ "PngZeroSize", []
                    { return pngClaiming (0, 8); } },
        BadPicture{ "JpegCorrupted",
                    []
                    {
                        auto b = jpegOf (ArtTest::makePicture (juce::Image::RGB, 64, 48));
                        for (size_t i = 200; i < b.getSize(); i += 7)
                            b[i] = (char) 0xff;
                        return b;
                    } },
        BadPicture{ "JpegHeaderOnly", []
                    { auto b = jpegOf (ArtTest::makePicture (juce::Image::RGB, 64, 48)); return slice (b, 0, 30); } },
        BadPicture{ "JpegHugeSide", []
                    { return jpegClaiming (60000, 16); } },
        BadPicture{ "GifHuge", []
                    { return gif (65535, 65535); } },
        BadPicture{ "GifTooWide", []
                    { return gif (40000, 1); } },
        BadPicture{ "NotAPicture", []
                    { return juce::MemoryBlock ("plain text, long enough to be sniffed", 38); } }),
    [] (const auto& row)
    { return std::string (row.param.name); });

TEST (PreparedArtDecode, TruncatedJpegIsRefused)
{
    TempDir temp;
    auto b = jpegOf (ArtTest::makePicture (juce::Image::RGB, 64, 48));
    // libjpeg completes a cut-off picture with grey; such a picture is not the user's.
    const auto half = ArtTest::writeBytes (temp / "half.jpg", slice (b, 0, b.getSize() / 2));
    // A JPEG ends in a two-byte end marker, so this drops that marker and keeps all the picture
    // data.
    const auto cut = ArtTest::writeBytes (temp / "cut.jpg", slice (b, 0, b.getSize() - 2));
    const auto headerOnly = ArtTest::writeBytes (temp / "header.jpg", hostile::jpegHeaderOnly (8000, 8000));
    const auto progressiveHalf = [&]
    {
        const auto whole = hostile::progressiveJpeg (256, 256, 10);
        return ArtTest::writeBytes (temp / "progressive.jpg", slice (whole, 0, whole.getSize() * 3 / 4));
    }();
    // Cut short and closed with an end marker, as a "repaired" download looks: in the middle
    // of a scan, or between two scans, where the decoder meets no damage at all.
    const auto closedAtScan = [&] (const char* name, const juce::MemoryBlock& whole, int scan)
    {
        size_t at = 0;
        // Each round looks for the next scan header (0xda) from two bytes past the last one found,
        // or it would find the same one again. With scan = 3 the picture is closed at its third
        // scan header.
        for (int i = 0; i < scan; ++i)
            at = hostile::jpegMarkerAt (whole, 0xda, at + 2);
        return ArtTest::writeBytes (temp / name, hostile::jpegClosedAt (whole, at));
    };
    const auto baseline = hostile::rampJpeg (256, 256, { .colour = true });
    const auto baselineClosed = ArtTest::writeBytes (temp / "baseline-closed.jpg", hostile::jpegClosedAt (baseline, baseline.getSize() / 2));
    const auto progressive = hostile::rampJpeg (256, 256, { .colour = true, .progressive = true });
    const auto progressiveClosed = closedAtScan ("progressive-closed.jpg", progressive, 3);
    const auto lastScanMissing = closedAtScan ("last-scan-missing.jpg", progressive, 10);
    const auto componentMissing = closedAtScan ("component-missing.jpg", hostile::rampJpeg (256, 256, { .colour = true, .scanPerComponent = true }), 3);
    // Arithmetic-coded, cut after its scan header: a hundred bytes claiming 8000 x 8000.
    const auto arithmetic = ArtTest::writeBytes (temp / "arithmetic.jpg", hostile::jpegHeaderOnly (8000, 8000, true));
    const auto arithmeticClosed = ArtTest::writeBytes (temp / "arithmetic-closed.jpg", hostile::jpegHeaderOnly (8000, 8000, true, true));

    // Even without just its end marker: a picture that stops early is not trusted to be whole.
    for (const auto& file : { half, cut, headerOnly, progressiveHalf, baselineClosed, progressiveClosed, lastScanMissing, componentMissing, arithmetic, arithmeticClosed })
    {
        SCOPED_TRACE (file.getFileName());
        EXPECT_TRUE (PreparedArt::decode (file).isNull());
        EXPECT_TRUE (PreparedArt::decodeSquare (file, 100).isNull());
    }
}

TEST (PreparedArtDecode, JpegsOfEveryCodingDecodeLikeTheFramework)
{
    TempDir temp;
    struct Case
    {
        const char* name;
        hostile::JpegKind kind;
    };
    const Case cases[] = {
        { "baseline", {} },
        { "colour", { .colour = true } },
        { "progressive", { .colour = true, .progressive = true } },
        { "scan per component", { .colour = true, .scanPerComponent = true } },
        { "arithmetic", { .arithmetic = true, .colour = true } },
        { "arithmetic progressive", { .arithmetic = true, .colour = true, .progressive = true } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = ArtTest::writeBytes (temp / "picture.jpg", hostile::rampJpeg (200, 120, c.kind));
        const auto theirs = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (theirs.isValid());
        EXPECT_TRUE (samePixels (PreparedArt::decode (file), theirs));
        EXPECT_TRUE (PreparedArt::decodeSquare (file, 50).isValid());
    }
}

TEST (PreparedArtDecode, JpegScansAreLimited)
{
    TempDir temp;
    struct Case
    {
        int scans;
        bool decodes;
    };
    // Encoders write about ten scans; each extra one is another pass over every block.
    for (const auto c : { Case{ 2, true }, Case{ 10, true }, Case{ PreparedArt::maxScans, true }, Case{ PreparedArt::maxScans + 1, false }, Case{ 1000, false } })
    {
        SCOPED_TRACE (c.scans);
        const auto file = ArtTest::writeBytes (temp / "scans.jpg", hostile::progressiveJpeg (64, 40, c.scans));
        const auto image = PreparedArt::decode (file);
        // maxScans itself is still accepted and maxScans + 1 is the first count refused. Ten scans
        // must decode, so the limit cannot go below that, and the cancel test decodes a picture
        // with 30.
        EXPECT_EQ (image.isValid(), c.decodes);
        if (c.decodes)
        {
            EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (64, 40));
            EXPECT_NEAR (image.getPixelAt (31, 20).getRed(), 128, 2);
        }
        EXPECT_EQ (PreparedArt::decodeSquare (file, 10).isValid(), c.decodes);
    }
}

namespace
{
// Blocks of one colour each (varying alpha when asked), so that a picture shrunk by a factor
// that divides the block has, at each pixel, exactly the colour of its block.
juce::Image blockPicture (juce::Image::PixelFormat format, int width, int height, int block)
{
    juce::Image picture (format, width, height, true, juce::SoftwareImageType());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // A block's colour follows from its column and row, so neighbouring blocks differ.
            // Alpha goes through 255, 195, 135 and 75 and never reaches 0, where premultiplied
            // pixels would lose their colour.
            const int bx = x / block, by = y / block;
            const auto alpha = format == juce::Image::ARGB ? (juce::uint8) (255 - ((bx + by) % 4) * 60) : (juce::uint8) 255;
            picture.setPixelAt (x, y, juce::Colour ((juce::uint8) (bx * 29), (juce::uint8) (by * 41), (juce::uint8) ((bx + by) * 17), alpha));
        }
    return picture;
}

// side is what decodeSquare is asked for and expectedSide what it must return. block must be a
// multiple of the shrink factor, and the crop must start at a multiple of it too, or a box would
// straddle two colours: PngPortrait shrinks by 96 / 24 = 4 and starts at row (200 - 96) / 2 = 52,
// which is 13 boxes down.
struct SquareCase
{
    const char* name;
    std::function<juce::MemoryBlock (const juce::Image&)> encode;
    juce::Image::PixelFormat format;
    int width, height, block, side, expectedSide;
    int tolerance; // lossy formats
};

class SquarePictures : public ::testing::TestWithParam<SquareCase>
{
};

// Writes 8-bit RGBA whatever the picture's format; an RGB picture comes out with alpha 255
// throughout. getPixelAt gives colours that are not premultiplied, which is the form PNG stores.
juce::MemoryBlock interlacedPng (const juce::Image& image)
{
    // The framework writes no interlaced PNG; libpng does, from the picture's own pixels.
    juce::MemoryOutputStream out;
    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png_create_info_struct (png);
    png_set_write_fn (png, &out, appendToBlock, noFlush);
    png_set_IHDR (png, info, (png_uint_32) image.getWidth(), (png_uint_32) image.getHeight(), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info (png, info);
    std::vector<png_byte> pixels ((size_t) image.getWidth() * (size_t) image.getHeight() * 4);
    std::vector<png_bytep> rows;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        auto* row = pixels.data() + (size_t) y * (size_t) image.getWidth() * 4;
        rows.push_back (row);
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            row[x * 4] = c.getRed();
            row[x * 4 + 1] = c.getGreen();
            row[x * 4 + 2] = c.getBlue();
            row[x * 4 + 3] = c.getAlpha();
        }
    }
    png_write_image (png, rows.data());
    png_write_end (png, info);
    png_destroy_write_struct (&png, &info);
    return out.getMemoryBlock();
}
} // namespace

TEST_P (SquarePictures, KeepTheCentredSquareShrunkByAWholeFactor)
{
    const auto c = GetParam();
    TempDir temp;
    const auto picture = blockPicture (c.format, c.width, c.height, c.block);
    const auto file = ArtTest::writeBytes (temp / "picture.bin", c.encode (picture));
    // The reference is the decoder's own whole picture, not the drawn one, so the loss from JPEG
    // encoding is in both and the tolerance only has to cover the scaling.
    const auto whole = PreparedArt::decode (file);
    ASSERT_TRUE (whole.isValid());

    const auto square = PreparedArt::decodeSquare (file, c.side);
    ASSERT_TRUE (square.isValid());
    ASSERT_EQ (square.getWidth(), c.expectedSide);
    ASSERT_EQ (square.getHeight(), c.expectedSide);
    EXPECT_EQ (square.getFormat(), whole.getFormat());

    // Each pixel is the mean of its box of the whole picture's centred square, whose blocks
    // are single colours: the colour of the box's block.
    const int shorter = std::min (c.width, c.height);
    // Works the factor back from the expected side, then centres the part that is used.
    // PngRgbaQuartered: 160 / 40 = 4, used 160, left (256 - 160) / 2 = 48, top 0. PngKeptWhenSmall
    // asks for 700, gets 160 back and has factor 1, because a picture is not enlarged.
    const int factor = shorter / c.expectedSide;
    const int used = c.expectedSide * factor;
    const int left = (c.width - used) / 2, top = (c.height - used) / 2;
    for (int y = 0; y < c.expectedSide; y += 3)
        for (int x = 0; x < c.expectedSide; x += 3)
        {
            const auto got = square.getPixelAt (x, y);
            const auto want = whole.getPixelAt (left + x * factor + factor / 2, top + y * factor + factor / 2);
            ASSERT_NEAR (got.getAlpha(), want.getAlpha(), c.tolerance) << x << "," << y;
            // Colours get one step more than alpha because ARGB pixels are kept premultiplied, and
            // dividing by the alpha again can round.
            ASSERT_NEAR (got.getRed(), want.getRed(), c.tolerance + 1) << x << "," << y;
            ASSERT_NEAR (got.getGreen(), want.getGreen(), c.tolerance + 1) << x << "," << y;
            ASSERT_NEAR (got.getBlue(), want.getBlue(), c.tolerance + 1) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P (
    Formats,
    SquarePictures,
    ::testing::Values (
        // Landscape: the middle 160 x 160 of 256 x 160, halved, quartered, or kept.
        SquareCase{ "PngRgbHalved", ArtTest::pngBytes, juce::Image::RGB, 256, 160, 8, 80, 80, 0 },
        SquareCase{ "PngRgbaQuartered", ArtTest::pngBytes, juce::Image::ARGB, 256, 160, 8, 40, 40, 0 },
        SquareCase{ "PngKeptWhenSmall", ArtTest::pngBytes, juce::Image::RGB, 256, 160, 8, 700, 160, 0 },
        SquareCase{ "PngPortrait", ArtTest::pngBytes, juce::Image::ARGB, 96, 200, 8, 24, 24, 0 },
        SquareCase{ "PngInterlaced", interlacedPng, juce::Image::ARGB, 200, 136, 8, 34, 34, 0 },
        // JPEG shrinks by the library's own scaling; blocks span whole chroma blocks.
        SquareCase{ "JpegEighth", jpegOf, juce::Image::RGB, 480, 320, 16, 40, 40, 6 },
        SquareCase{ "JpegQuarter", jpegOf, juce::Image::RGB, 320, 480, 16, 80, 80, 6 }),
    [] (const auto& row)
    { return std::string (row.param.name); });

TEST (PreparedArtDecode, StopsWhenTheCancelSaysSo)
{
    TempDir temp;
    const auto picture = ArtTest::makePicture (juce::Image::RGB, 300, 200);
    const juce::File files[] = {
        ArtTest::writeBytes (temp / "p.png", ArtTest::pngBytes (picture)),
        ArtTest::writeBytes (temp / "i.png", interlacedPng (picture)),
        ArtTest::writeBytes (temp / "j.jpg", jpegOf (picture)),
        ArtTest::writeBytes (temp / "s.jpg", hostile::progressiveJpeg (300, 200, 30)),
    };
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        // Asked more than once along the way, and nothing more is asked or given after a stop.
        int asked = 0;
        // The callback answers false to go on. This run counts the questions a full decode asks,
        // which the loop below uses as its range.
        ASSERT_TRUE (PreparedArt::decode (file, [&]
                                          { ++asked; return false; })
                         .isValid());
        ASSERT_GT (asked, 2);

        // Stops at the first, a middle and the very last question; even at the last one the result
        // must be empty. This relies on a file asking the same number of questions each time.
        for (const int stopAt : { 1, asked / 2, asked })
        {
            int calls = 0;
            const auto image = PreparedArt::decode (file, [&]
                                                    { return ++calls >= stopAt; });
            EXPECT_TRUE (image.isNull()) << stopAt;
            EXPECT_EQ (calls, stopAt);
        }
    }
}

TEST (PreparedArtDecode, LargePictureShownSmallIsNeverHeldWhole)
{
    TempDir temp;
    // 8000 x 8000 RGBA: 256 MB at full size, a quarter of a megabyte on disk.
    const auto file = ArtTest::writeBytes (temp / "flat.png", hostile::flatPng (8000, 8000));
    juce::Image square;
    {
        // 160 x 1024 x 1024 is about 168 million bytes, while the whole picture needs 8000 x 8000
        // x 4 = 256 million, so decoding it in full first would not fit. The limit lives only
        // inside the braces, and square is declared outside them to be checked afterwards.
        hostile::AddressSpaceLimit limit (160u * 1024u * 1024u);
        square = PreparedArt::decodeSquare (file, 700);
    }
    ASSERT_TRUE (square.isValid());
    // 8000 / 700 rounds down to a factor of 11, and 8000 / 11 gives 727, using 7997 pixels of each
    // side. Rounding the factor down is why the result is no smaller than the 700 asked for.
    EXPECT_EQ (square.getWidth(), 727); // 8000 / 11
    EXPECT_EQ (square.getPixelAt (300, 300), juce::Colour (40, 90, 160));
}
} // namespace TOV_UNITY_ID
