// GIF sources: good pictures made with giflib's encoder decode pixel for pixel; damaged and
// hostile ones give nothing and never reach the framework's own GIF reader.

#include "tests/ui/foundation/ArtTestSupport.h"
#include "ui/foundation/PreparedArt.h"

#include <gif_lib.h>

#include <vector>

namespace TOV_UNITY_ID
{

using ArtTest::TempDir;
using ZB::PreparedArt;

namespace
{
// Each channel wraps modulo 256 through the cast, so palette (2, 99) gives (99, 255, 41) and (136,
// 244, 46). Since 37 is odd, the reds of up to 256 entries all differ, and a wrongly decoded index
// cannot pass as the right colour.
std::vector<GifColorType> palette (int count, int seed)
{
    std::vector<GifColorType> colours;
    for (int i = 0; i < count; ++i)
        colours.push_back ({ (GifByteType) (i * 37 + seed), (GifByteType) (255 - i * 11), (GifByteType) (i * 5 + 3 * seed) });
    return colours;
}

struct GifFrame
{
    int left = 0, top = 0, width = 1, height = 1;
    std::vector<GifColorType> localMap; // empty: the global map serves
    bool interlaced = false;
    int transparent = -1; // a graphics control block naming this index comes first
};

// One description drives both sides of the test: encodeGif writes the file from it and expectedAt
// works out each pixel from it, so no reference pictures are stored.
struct GoodGif
{
    const char* name;
    int screenWidth, screenHeight;
    std::vector<GifColorType> globalMap;
    GifFrame first;
    bool secondFrame = false; // another, differently coloured frame after the first
};

void PrintTo (const GoodGif& g, std::ostream* os) { *os << g.name; }

// The local map wins when there is one, the same choice expectedAt makes when it looks the colour
// up.
int colourCount (const GoodGif& g) { return (int) (g.first.localMap.empty() ? g.globalMap : g.first.localMap).size(); }

// The remainder keeps every index inside the map in use. With 4 colours, (2, 1) gives 14 + 3 + 2 =
// 19, so index 3, and (0, 2) gives 6, so index 2.
GifByteType indexAt (const GoodGif& g, int x, int y)
{
    return (GifByteType) ((x * 7 + y * 3 + x * y) % colourCount (g));
}

// giflib's write callback: UserData is the stream handed to EGifOpen, and giflib takes any count
// other than n as a failed write.
int appendToBlock (GifFileType* gif, const GifByteType* data, int n)
{
    static_cast<juce::MemoryOutputStream*> (gif->UserData)->write (data, (size_t) n);
    return n;
}

struct MapFree
{
    void operator() (ColorMapObject* map) const noexcept { GifFreeMapObject (map); }
};

// An empty list becomes a null map, which tells giflib to write none. The caller owns the result.
std::unique_ptr<ColorMapObject, MapFree> mapOf (const std::vector<GifColorType>& colours)
{
    if (colours.empty())
        return nullptr;
    // GifMakeMapObject copies the colours and refuses a count that is not a power of two, so the
    // palettes used here have 2, 4, 8 and so on up to 256 entries.
    return std::unique_ptr<ColorMapObject, MapFree> (GifMakeMapObject ((int) colours.size(), colours.data()));
}

// Writes one image in the order the format demands: optional graphics control block, descriptor
// with its local map, then the rows. index receives coordinates relative to the frame, not the
// screen. The first giflib error ends it with false.
bool putFrame (GifFileType* gif, const GifFrame& f, const std::function<GifByteType (int, int)>& index)
{
    if (f.transparent >= 0)
    {
        GraphicsControlBlock gcb{ DISPOSAL_UNSPECIFIED, false, 0, f.transparent };
        GifByteType extension[4];
        EGifGCBToExtension (&gcb, extension);
        if (EGifPutExtension (gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_ERROR)
            return false;
    }
    const auto local = mapOf (f.localMap);
    if (EGifPutImageDesc (gif, f.left, f.top, f.width, f.height, f.interlaced, local.get()) == GIF_ERROR)
        return false;

    // The encoder takes rows in the order the file holds them: by pass when interlaced.
    std::vector<int> rows;
    // A height of 19 gives rows 0, 8, 16, then 4, 12, then 2, 6, 10, 14, 18, then the odd ones. A
    // height of 3 has nothing in the second pass and gives 0, 2, 1.
    if (f.interlaced)
    {
        for (auto [first, step] : { std::pair{ 0, 8 }, std::pair{ 4, 8 }, std::pair{ 2, 4 }, std::pair{ 1, 2 } })
            for (int y = first; y < f.height; y += step)
                rows.push_back (y);
    }
    else
    {
        for (int y = 0; y < f.height; ++y)
            rows.push_back (y);
    }

    std::vector<GifPixelType> line ((size_t) f.width);
    for (int y : rows)
    {
        for (int x = 0; x < f.width; ++x)
            line[(size_t) x] = index (x, y);
        if (EGifPutLine (gif, line.data(), f.width) == GIF_ERROR)
            return false;
    }
    return true;
}

// Failures are reported as failed expectations rather than to the caller, so call this only while
// a test is running.
juce::MemoryBlock encodeGif (const GoodGif& g)
{
    juce::MemoryOutputStream out;
    int error = 0;
    auto* gif = EGifOpen (&out, appendToBlock, &error);
    EXPECT_NE (gif, nullptr);
    if (gif == nullptr)
        return {};
    // Graphics control blocks belong to GIF89a, so that version is asked for before the screen
    // descriptor writes the header.
    EGifSetGifVersion (gif, true);

    const auto global = mapOf (g.globalMap);
    bool ok = EGifPutScreenDesc (gif, g.screenWidth, g.screenHeight, 8, 0, global.get()) != GIF_ERROR;
    // Each step runs only while ok holds, so nothing more is written after the first error.
    ok = ok && putFrame (gif, g.first, [&] (int x, int y)
                         { return indexAt (g, x, y); });
    // The second image fills the screen with one-pixel stripes in its own two colours, so a
    // decoder that went on to it would give different pixels.
    if (g.secondFrame)
    {
        GifFrame second;
        second.width = g.screenWidth;
        second.height = g.screenHeight;
        second.localMap = palette (2, 99);
        ok = ok && putFrame (gif, second, [] (int x, int)
                             { return (GifByteType) (x % 2); });
    }
    // The close stands before the && so that it runs even after an earlier failure: it writes the
    // trailer and releases gif.
    ok = EGifCloseFile (gif, &error) != GIF_ERROR && ok;
    EXPECT_TRUE (ok) << "giflib error " << error;
    return out.getMemoryBlock();
}

// Coordinates are relative to the first frame, as in putFrame.
juce::Colour expectedAt (const GoodGif& g, int x, int y)
{
    const auto index = indexAt (g, x, y);
    // A transparent pixel must come out as fully clear black, without its palette colour. With
    // transparent at -1 no index can match, and 200 over a 4-colour map never matches either.
    if (index == g.first.transparent)
        return juce::Colour (0x00000000);
    const auto& c = (g.first.localMap.empty() ? g.globalMap : g.first.localMap)[index];
    return juce::Colour (c.Red, c.Green, c.Blue);
}

// The starting point the helpers below modify: one frame covering the whole screen, with a global
// map only. Only the pointer to name is kept, so it should be a string literal.
GoodGif good (const char* name, int width, int height, int colours)
{
    GoodGif g{ name, width, height, palette (colours, 1), {} };
    g.first.width = width;
    g.first.height = height;
    return g;
}

// Like the helpers after it, this takes and returns a copy, so variations can be nested in one
// expression.
GoodGif transparent (GoodGif g, int index)
{
    g.first.transparent = index;
    return g;
}

GoodGif interlaced (GoodGif g)
{
    g.first.interlaced = true;
    return g;
}

// The global map is swapped for an unrelated pair of colours, so decoding with the wrong map shows
// in the pixels.
GoodGif localMap (GoodGif g, int colours)
{
    g.first.localMap = palette (colours, 50);
    g.globalMap = palette (2, 7);
    return g;
}

// Replaces only the frame's rectangle and carries over the local map, interlacing and transparency
// set before.
GoodGif framed (GoodGif g, int left, int top, int width, int height)
{
    g.first = { left, top, width, height, g.first.localMap, g.first.interlaced, g.first.transparent };
    return g;
}

GoodGif twoFrames (GoodGif g)
{
    g.secondFrame = true;
    return g;
}
} // namespace

class GoodGifs : public ::testing::TestWithParam<GoodGif>
{
};

// Checks the decoder against values computed without any decoder, then checks that the framework's
// reader and load agree with it.
TEST_P (GoodGifs, DecodeEveryPixelOfTheFirstImage)
{
    const auto& g = GetParam();
    TempDir temp;
    const auto file = ArtTest::writeBytes (temp / "picture.gif", encodeGif (g));

    const auto image = PreparedArt::decode (file);
    ASSERT_TRUE (image.isValid());
    // Declaring a transparent index is enough for ARGB, even when no pixel uses it, as in
    // TransparentIndexNeverUsed.
    EXPECT_EQ (image.getFormat(), g.first.transparent >= 0 ? juce::Image::ARGB : juce::Image::RGB);
    // The picture has the size of the frame, not the screen: the 10 x 6 frame at (3, 4) on a 20 x
    // 20 screen gives 10 x 6, with its offset dropped.
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (g.first.width, g.first.height));
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y), expectedAt (g, x, y)) << "pixel " << x << ", " << y;

    // Good files are safe to show the framework's reader, and the two agree on them.
    EXPECT_TRUE (ArtTest::samePixels (image, juce::ImageFileFormat::loadFrom (file)));
    // No twin lies beside this file, so load has only the GIF itself to go by.
    EXPECT_TRUE (ArtTest::samePixels (PreparedArt::load (file), image));
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P (
    Kinds,
    GoodGifs,
    ::testing::Values (good ("Opaque", 13, 7, 16),
                       good ("TwoColours", 5, 3, 2),
                       good ("FullPalette", 40, 9, 256),
                       transparent (good ("Transparent", 9, 6, 4), 2),
                       transparent (good ("TransparentIndexNeverUsed", 9, 6, 4), 200),
                       interlaced (good ("Interlaced", 11, 19, 32)),
                       interlaced (good ("InterlacedShort", 6, 3, 8)),
                       transparent (interlaced (good ("InterlacedTransparent", 10, 17, 8)), 5),
                       localMap (good ("LocalColourMap", 8, 5, 8), 8),
                       transparent (localMap (good ("LocalMapTransparent", 12, 12, 64), 64), 0),
                       framed (good ("FrameInsideTheScreen", 20, 20, 16), 3, 4, 10, 6),
                       twoFrames (good ("FirstOfTwoFrames", 6, 4, 4))),
    [] (const auto& row)
    { return std::string (row.param.name); });

//==============================================================================
namespace
{
/** Hand-built GIF pieces, for what no encoder writes. */
struct Bytes
{
    std::vector<juce::uint8> b;

    // The terminating zero is not written. Every appender returns the same object so that calls
    // can be chained.
    Bytes& text (const char* s)
    {
        while (*s != 0)
            b.push_back ((juce::uint8) *s++);
        return *this;
    }
    // Only the low 8 bits are kept, which screen relies on for its blue values: 3 * 100 = 300 is
    // stored as 44.
    Bytes& u8 (int v)
    {
        b.push_back ((juce::uint8) v);
        return *this;
    }
    // Low byte first, as GIF stores its numbers: 40000 is 0x9c40 and goes out as 0x40, 0x9c.
    Bytes& u16 (int v) { return u8 (v & 0xff).u8 ((v >> 8) & 0xff); }
    Bytes& add (const std::vector<juce::uint8>& more)
    {
        b.insert (b.end(), more.begin(), more.end());
        return *this;
    }
    juce::MemoryBlock block() const { return juce::MemoryBlock (b.data(), b.size()); }
};

/** Header and logical screen; colours > 0 adds a global map of that many (a power of two). */
Bytes screen (int width, int height, int colours)
{
    Bytes g;
    g.text ("GIF89a").u16 (width).u16 (height);
    int bits = 0;
    // Finds the size field, where n stands for 2 << n colours: 2 gives 0, 16 gives 3 and 256 gives
    // 7.
    while ((2 << bits) < colours)
        ++bits;
    // The top bit announces a global map. With colours at 0 the whole byte is 0 and no map
    // follows.
    g.u8 (colours > 0 ? 0x80 | bits : 0).u8 (0).u8 (0);
    for (int i = 0; i < colours; ++i)
        g.u8 (255 - i).u8 (i).u8 (i * 3);
    return g;
}

// Appends to g itself and returns it, so g must be a named variable. The closing 0 means no local
// map and no interlacing; image data has to follow.
Bytes& descriptor (Bytes& g, int left, int top, int width, int height)
{
    return g.text (",").u16 (left).u16 (top).u16 (width).u16 (height).u8 (0);
}

/** LZW data with a minimum code size of 2: a clear code before every given code keeps the
    code width at 3 bits, so any index sequence can be written; an end code follows. */
std::vector<juce::uint8> lzwOf (const std::vector<int>& indexes)
{
    std::vector<int> codes;
    for (int i : indexes)
    {
        // With a minimum code size of 2, code 4 is the clear code and 5 the end code. Indexes 0 to
        // 3 can be written, whatever the size of the colour map.
        codes.push_back (4);
        codes.push_back (i);
    }
    codes.push_back (5);

    std::vector<juce::uint8> packed;
    int bit = 0;
    // Codes are packed from the lowest bit up and may straddle bytes. Indexes 0, 1, 1, 0 become 4
    // 0 4 1 4 1 4 0 5, 27 bits in the four bytes 04 c3 10 05.
    for (int code : codes)
        for (int k = 0; k < 3; ++k, ++bit)
        {
            if (bit % 8 == 0)
                packed.push_back (0);
            if ((code >> k) & 1)
                packed.back() |= (juce::uint8) (1 << (bit % 8));
        }

    std::vector<juce::uint8> data{ 2 };
    // The stream travels in blocks of at most 255 bytes, each behind its own length byte; a length
    // of 0 ends the data.
    for (size_t at = 0; at < packed.size(); at += 255)
    {
        const auto n = std::min<size_t> (255, packed.size() - at);
        data.push_back ((juce::uint8) n);
        data.insert (data.end(), packed.begin() + (long) at, packed.begin() + (long) (at + n));
    }
    data.push_back (0);
    return data;
}

/** A 2 x 2 picture of the given indexes over a 2-colour global map, complete with trailer. */
juce::MemoryBlock twoByTwo (const std::vector<int>& indexes, int colours = 2)
{
    auto g = screen (2, 2, colours);
    return descriptor (g, 0, 0, 2, 2).add (lzwOf (indexes)).text (";").block();
}

// A size beyond the block's end gives the whole block.
juce::MemoryBlock cut (const juce::MemoryBlock& block, size_t size)
{
    return juce::MemoryBlock (block.getData(), std::min (size, block.getSize()));
}

/** A 16 x 16 image whose data is seeded noise behind the given minimum code size. */
juce::MemoryBlock lzwNoise (int seed, int colours, int codeSize)
{
    // The length bytes and the trailer are well formed, so only the codes themselves are at fault.
    // The seed fixes the noise, so a failure can be repeated.
    auto g = screen (16, 16, colours);
    descriptor (g, 0, 0, 16, 16).u8 (codeSize);
    juce::Random random (seed);
    for (int block = 0; block < 4; ++block)
    {
        g.u8 (255);
        for (int i = 0; i < 255; ++i)
            g.u8 (random.nextInt (256));
    }
    return g.u8 (0).text (";").block();
}

// bytes is a function rather than a finished block, so the file is built inside the test, where
// the expectations in encodeGif count.
struct HostileGif
{
    const char* name;
    std::function<juce::MemoryBlock()> bytes;
};

void PrintTo (const HostileGif& g, std::ostream* os) { *os << g.name; }
} // namespace

// The hand-built pieces themselves make a good picture, so the refusals below are the
// damage's doing.
TEST (PreparedArtGif, HandBuiltPictureDecodes)
{
    TempDir temp;
    const auto file = ArtTest::writeBytes (temp / "small.gif", twoByTwo ({ 0, 1, 1, 0 }));
    const auto image = PreparedArt::decode (file);
    ASSERT_TRUE (image.isValid());
    // screen makes colour i (255 - i, i, 3 * i), so index 0 is (255, 0, 0) and index 1 is (254, 1,
    // 3). The indexes fill the picture row by row.
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colour (255, 0, 0));
    EXPECT_EQ (image.getPixelAt (1, 0), juce::Colour (254, 1, 3));
    EXPECT_EQ (image.getPixelAt (0, 1), juce::Colour (254, 1, 3));
    EXPECT_EQ (image.getPixelAt (1, 1), juce::Colour (255, 0, 0));
}

class HostileGifs : public ::testing::TestWithParam<HostileGif>
{
};

TEST_P (HostileGifs, GiveNothingWithoutCrashing)
{
    TempDir temp;
    // Named like a PNG: the content decides, as it does for the user's frame pictures.
    const auto file = ArtTest::writeBytes (temp / "picture.png", GetParam().bytes());
    EXPECT_TRUE (PreparedArt::decode (file).isNull());
    EXPECT_TRUE (PreparedArt::load (file).isNull());
}

// Most rows damage one thing. EndsBeforeTheLastBlockEnds drops the trailer, the closing 0 and the
// last of four data bytes, so the length byte promises more than is there.
// IndexOutsideTheColourMap uses index 3 over two colours, which the code size allows but the map
// does not. The size cases carry a single pixel of data, so the dimensions alone make them big.
INSTANTIATE_TEST_SUITE_P (
    Damaged,
    HostileGifs,
    ::testing::Values (
        HostileGif{ "SignatureOnly", []
                    { return Bytes().text ("GIF89a").block(); } },
        HostileGif{ "ScreenOnly", []
                    { return screen (4, 4, 2).block(); } },
        HostileGif{ "TrailerBeforeAnyImage", []
                    { return screen (4, 4, 2).text (";").block(); } },
        HostileGif{ "Truncated", []
                    { auto b = encodeGif (good ("Whole", 30, 20, 64)); return cut (b, b.getSize() / 2); } },
        HostileGif{ "EndsBeforeTheLastBlockEnds", []
                    { auto b = twoByTwo ({ 0, 1, 1, 0 }); return cut (b, b.getSize() - 3); } },
        HostileGif{ "TooFewPixels", []
                    { return twoByTwo ({ 0, 1, 1 }); } },
        HostileGif{ "HugeScreen", []
                    { auto g = screen (65535, 65535, 2); return descriptor (g, 0, 0, 1, 1).add (lzwOf ({ 0 })).text (";").block(); } },
        HostileGif{ "HugeImage", []
                    { auto g = screen (65535, 65535, 2); return descriptor (g, 0, 0, 65535, 65535).add (lzwOf ({ 0 })).text (";").block(); } },
        HostileGif{ "ImageWiderThanTheLimit", []
                    { auto g = screen (40000, 1, 2); return descriptor (g, 0, 0, 40000, 1).add (lzwOf ({ 0 })).text (";").block(); } },
        HostileGif{ "ImageOutsideTheScreen", []
                    { auto g = screen (2, 2, 2); return descriptor (g, 1, 0, 2, 2).add (lzwOf ({ 0, 1, 1, 0 })).text (";").block(); } },
        HostileGif{ "ImageFarOutsideTheScreen", []
                    { auto g = screen (2, 2, 2); return descriptor (g, 65000, 65000, 2, 2).add (lzwOf ({ 0, 1, 1, 0 })).text (";").block(); } },
        HostileGif{ "EmptyImage", []
                    { auto g = screen (2, 2, 2); return descriptor (g, 0, 0, 0, 2).add (lzwOf ({ 0 })).text (";").block(); } },
        HostileGif{ "IndexOutsideTheColourMap", []
                    { return twoByTwo ({ 0, 1, 3, 0 }); } },
        HostileGif{ "NoColourMap", []
                    { return twoByTwo ({ 0, 1, 1, 0 }, 0); } },
        HostileGif{ "CodeSizeTwelve", []
                    { auto g = screen (2, 2, 2); return descriptor (g, 0, 0, 2, 2).u8 (12).u8 (2).u8 (0xff).u8 (0xff).u8 (0).text (";").block(); } },
        HostileGif{ "DataBlockPastTheEnd", []
                    { auto g = screen (2, 2, 2); return descriptor (g, 0, 0, 2, 2).u8 (2).u8 (200).u8 (0x44).u8 (0x01).block(); } },
        HostileGif{ "ExtensionPastTheEnd", []
                    { return screen (2, 2, 2).text ("!").u8 (0xf9).u8 (4).u8 (1).block(); } },
        HostileGif{ "UnknownRecord", []
                    { return screen (2, 2, 2).text ("x").block(); } }),
    [] (const auto& row)
    { return std::string (row.param.name); });

// Seeded noise as image data, behind small and full colour maps: a broken code stream, or
// indexes outside a small map, give nothing.
TEST (PreparedArtGif, LzwNoiseGivesNothing)
{
    TempDir temp;
    // The pair of 4 colours with code size 8 lets codes name indexes up to 255 over a map of 4.
    // With 256 colours every index is valid, so only a broken stream can cause the refusal.
    for (int seed = 0; seed < 64; ++seed)
        for (auto [colours, codeSize] : { std::pair{ 2, 2 }, std::pair{ 4, 8 }, std::pair{ 256, 8 } })
        {
            SCOPED_TRACE (juce::String (seed) + " " + juce::String (colours) + " colours");
            const auto file = ArtTest::writeBytes (temp / ("noise" + juce::String (seed) + "-" + juce::String (colours) + ".gif"),
                                                   lzwNoise (seed, colours, codeSize));
            EXPECT_TRUE (PreparedArt::decode (file).isNull());
        }
}

// Damaged copies of a good picture: each gives nothing or a picture within the limits.
TEST (PreparedArtGif, DamagedCopiesNeverCrash)
{
    auto g = transparent (interlaced (good ("Damaged", 24, 20, 16)), 3);
    const auto source = encodeGif (g);
    TempDir temp;
    juce::Random random (7);
    for (int round = 0; round < 300; ++round)
    {
        auto bytes = source;
        // Changes one to four bytes anywhere, header included. A byte may be given the value it
        // already had, so a round can leave a good picture and the test must accept both outcomes.
        for (int flips = 1 + random.nextInt (4); flips > 0; --flips)
            bytes[(size_t) random.nextInt ((int) bytes.getSize())] = (char) random.nextInt (256);

        // The whole file goes into the failure message, so a bad case can be rebuilt from the log.
        SCOPED_TRACE (bytes.toBase64Encoding());
        const auto image = PreparedArt::decode (ArtTest::writeBytes (temp / ("damaged" + juce::String (round) + ".gif"), bytes));
        if (image.isValid())
        {
            EXPECT_LE (image.getWidth(), 65535);
            // Multiplied as 64 bits, because 65535 * 65535 does not fit an int.
            EXPECT_LE ((juce::int64) image.getWidth() * image.getHeight(), (juce::int64) PreparedArt::maxPixels);
        }
    }
}
} // namespace TOV_UNITY_ID
