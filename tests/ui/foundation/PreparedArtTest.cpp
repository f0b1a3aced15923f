/*
 * Checks how a source picture and its prepared twin file work together: load takes the twin only
 * when it is well formed and carries the digest of the source's present bytes, and otherwise
 * decodes the source. Most tests use a Fixture, whose twin holds a different picture from its
 * source, so the pixels tell which file was used. Helpers build twins in layers, from row runs to
 * a zstd frame to the assembled file, so a defect can be put into one layer while the others stay
 * valid. The remaining tests cover sources and twins that are not regular files, the image cache,
 * size limits and cancelling.
 */
#include "ui/foundation/PreparedArt.h"
#include "tests/ui/foundation/ArtTestSupport.h"
#include "tools/art/ArtTool.h"
#include "support/HostileFiles.h"

#include <cstring>

namespace TOV_UNITY_ID
{

using ArtTest::samePixels;
using ArtTest::TempDir;
using ArtTest::writeBytes;
using ZB::PreparedArt;

namespace
{
// One row's run: the first column, the number of pixels, and their bytes, 3 or 4 to a pixel by
// format. Nothing ties count to pixels, so rows that lie can be written too.
struct Row
{
    juce::int32 x0, count;
    std::vector<juce::uint8> pixels;
};

// Each row is 8 bytes of x0 and count followed by its pixels, so 7 RGB pixels take 8 + 21 = 29
// bytes. Negative values keep their bit pattern: -1 goes out as 0xffffffff.
juce::MemoryBlock rawRows (const std::vector<Row>& rows)
{
    juce::MemoryBlock out;
    for (const auto& row : rows)
    {
        TovArt::appendU32 (out, (juce::uint32) row.x0);
        TovArt::appendU32 (out, (juce::uint32) row.count);
        // An empty vector may hand out a null pointer, so nothing is appended for it.
        if (!row.pixels.empty())
            out.append (row.pixels.data(), row.pixels.size());
    }
    return out;
}

// The default window of 1 << 21 bytes, 2 MiB, is the largest the reader accepts. A failed
// compression fails the test and yields an empty block, so the caller can go on.
juce::MemoryBlock frame (const juce::MemoryBlock& raw, int windowLog = 21)
{
    auto compressed = TovArt::compress (raw.getData(), raw.getSize(), windowLog);
    EXPECT_TRUE (compressed.has_value());
    return compressed.value_or (juce::MemoryBlock());
}

// A frame written by the streaming API: no content size and no checksum in its header.
juce::MemoryBlock streamedFrame (const juce::MemoryBlock& raw)
{
    auto* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter (context, ZSTD_c_windowLog, 21);
    // The loop below hands zstd the same output again and again and never enlarges it, so the
    // buffer must have room for the entire frame. ZSTD_compressBound gives the worst case for this
    // input.
    juce::MemoryBlock out (ZSTD_compressBound (raw.getSize()) + 64);
    ZSTD_outBuffer output{ out.getData(), out.getSize(), 0 };
    ZSTD_inBuffer input{ raw.getData(), raw.getSize(), 0 };
    while (ZSTD_compressStream2 (context, &output, &input, ZSTD_e_end) != 0)
    {
    }
    ZSTD_freeCCtx (context);
    // Drops the unused rest of the buffer; left in, it would count as extra bytes after the frame.
    out.setSize (output.pos);
    return out;
}

// The stamp is the caller's choice and is not checked against any file, which is how stale twins
// are made.
juce::MemoryBlock twinOf (const juce::Image& image, juce::uint64 stamp)
{
    juce::String error;
    auto bytes = TovArt::twinBytes (image, stamp, error);
    EXPECT_TRUE (bytes.has_value()) << error;
    return bytes.value_or (juce::MemoryBlock());
}

// Overwrites four bytes in place, lowest first: 32769 is 0x8001 and becomes 01 80 00 00. The block
// must already reach past offset + 3.
void putU32 (juce::MemoryBlock& block, size_t offset, juce::uint32 v)
{
    for (int i = 0; i < 4; ++i)
        block[offset + (size_t) i] = (char) (v >> (8 * i));
}

// The low half goes first, which makes all eight bytes little-endian.
void putU64 (juce::MemoryBlock& block, size_t offset, juce::uint64 v)
{
    putU32 (block, offset, (juce::uint32) v);
    putU32 (block, offset + 4, (juce::uint32) (v >> 32));
}

// Copies the bytes without checking the range; start + size must not exceed the block.
juce::MemoryBlock sliceOf (const juce::MemoryBlock& block, size_t start, size_t size)
{
    return juce::MemoryBlock (static_cast<const char*> (block.getData()) + start, size);
}

// An empty cancel function lets the digest run to its end. A file that cannot be read fails the
// test and gives 0.
juce::uint64 stampOf (const juce::File& file)
{
    const auto stamp = PreparedArt::digest (file, {});
    EXPECT_TRUE (stamp.has_value());
    return stamp.value_or (0);
}

// The key is worked out from the file as it is now, including its modification time and size, so
// ask only after the last change to it.
bool inImageCache (const juce::File& file)
{
    return juce::ImageCache::getFromHashCode (PreparedArt::cacheKey (file)).isValid();
}

/** A source PNG of one picture beside a twin that carries its stamp but holds another
    picture, so a load shows which of the two it came from. */
struct Fixture
{
    // The two pictures share format and size and differ only in the value passed last, 0 or 40, so
    // a mix-up shows in the pixels and nowhere else.
    explicit Fixture (juce::Image::PixelFormat format = juce::Image::RGB, int width = 7, int height = 5)
        : decoded (ArtTest::makePicture (format, width, height, 0))
        , twinned (ArtTest::makePicture (format, width, height, 40))
    {
        ArtTest::writePng (source, decoded);
        decoded = juce::ImageFileFormat::loadFrom (source); // what the fallback yields
        // Taken after the PNG is on disk, since the stamp covers the file's bytes and not its
        // pixels.
        stamp = stampOf (source);
    }

    void writeTwin (const juce::MemoryBlock& bytes) const { writeBytes (PreparedArt::twinOf (source), bytes); }

    // Must be declared before source, whose initialiser uses it. It is also destroyed after the
    // other members.
    TempDir temp;
    juce::File source = temp / "art/room.png";
    juce::Image decoded, twinned;
    juce::uint64 stamp = 0;
};
} // namespace

// The first three values are the published 64-bit FNV-1a results; for an empty file that is the
// offset basis itself.
TEST (PreparedArt, DigestIsFnv1aOfTheWholeFile)
{
    TempDir temp;
    EXPECT_EQ (stampOf (writeBytes (temp / "empty.png", "", 0)), 0xcbf29ce484222325ull);
    EXPECT_EQ (stampOf (writeBytes (temp / "a.png", "a", 1)), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ (stampOf (writeBytes (temp / "foobar.png", "foobar", 6)), 0x85944171f73967e8ull);

    // More than one 64 KiB piece.
    juce::MemoryBlock big (200000);
    // 200000 bytes make three full pieces of 65536 and a rest of 3392, so both the carry from
    // piece to piece and a short last piece are covered.
    for (size_t i = 0; i < big.getSize(); ++i)
        big[i] = (char) (i * 7);
    EXPECT_EQ (stampOf (writeBytes (temp / "big.png", big)), TovArt::fnv1a (big.getData(), big.getSize()));
}

// Only the last extension is replaced, so room.light.jpg keeps its .light, and a name without an
// extension gains one.
TEST (PreparedArt, TwinIsTheSiblingWithItsExtensionReplaced)
{
    EXPECT_EQ (PreparedArt::twinOf (juce::File ("/a/room.png")), juce::File ("/a/room.zbart"));
    EXPECT_EQ (PreparedArt::twinOf (juce::File ("/a/room.light.jpg")), juce::File ("/a/room.light.zbart"));
    EXPECT_EQ (PreparedArt::twinOf (juce::File ("/a/room")), juce::File ("/a/room.zbart"));
}

namespace
{
class TwinRoundTrip : public ::testing::TestWithParam<juce::Image::PixelFormat>
{
};
} // namespace

TEST_P (TwinRoundTrip, LoadTakesTheTwinPixelExact)
{
    Fixture f (GetParam(), 23, 9);
    // If the two pictures were alike, the checks below would pass whichever file was read.
    ASSERT_FALSE (samePixels (f.decoded, f.twinned));
    f.writeTwin (twinOf (f.twinned, f.stamp));

    // read is given the stamp and looks at the twin directly; load below has to work the stamp out
    // from the source.
    const auto fromTwin = PreparedArt::read (f.source, (juce::int64) f.stamp, {});
    EXPECT_EQ (fromTwin.getFormat(), GetParam());
    EXPECT_TRUE (samePixels (fromTwin, f.twinned));

    const auto loaded = PreparedArt::load (f.source);
    EXPECT_TRUE (samePixels (loaded, f.twinned));
    // Served from the image cache afterwards: the very same picture.
    EXPECT_TRUE (PreparedArt::load (f.source) == loaded);
}

INSTANTIATE_TEST_SUITE_P (Formats, TwinRoundTrip, ::testing::Values (juce::Image::RGB, juce::Image::ARGB));

TEST (PreparedArt, FileHoldsRgbAsRedGreenBlueAndArgbAsBlueGreenRedAlpha)
{
    TempDir temp;
    // The source is a single letter and no picture, so any pixels must come from the twin.
    const auto source = writeBytes (temp / "probe.png", "x", 1);
    const auto stamp = stampOf (source);

    // Written by hand, so the reader's colour order is checked independently of the writer.
    const auto rgb = rawRows ({ { 0, 2, { 250, 20, 5, 1, 2, 3 } } });
    writeBytes (PreparedArt::twinOf (source), TovArt::assemble (stamp, 2, 1, PreparedArt::formatRgb, frame (rgb)));
    {
        const auto image = PreparedArt::read (source, (juce::int64) stamp, {});
        ASSERT_TRUE (image.isValid());
        // The first three stored bytes, 250, 20, 5, must come back as red, green and blue in that
        // order.
        EXPECT_EQ (image.getPixelAt (0, 0), juce::Colour (250, 20, 5));
        EXPECT_EQ (image.getPixelAt (1, 0), juce::Colour (1, 2, 3));
        // The writer produces the same bytes from the decoded picture.
        EXPECT_EQ (TovArt::rowRuns (image), rgb);
    }

    // Premultiplied: red 60 at alpha 128 is stored as 60, not unpremultiplied.
    const auto argb = rawRows ({ { 0, 2, { 5, 20, 250, 255, 10, 20, 60, 128 } } });
    // The first pixel is the same colour as in the RGB case, stored as 5, 20, 250, 255. The second
    // is 10, 20, 60, 128.
    writeBytes (PreparedArt::twinOf (source), TovArt::assemble (stamp, 2, 1, PreparedArt::formatArgb, frame (argb)));
    {
        const auto image = PreparedArt::read (source, (juce::int64) stamp, {});
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getPixelAt (0, 0), juce::Colour (250, 20, 5));
        // getPixelAt would undo the premultiplication and turn red 60 at alpha 128 into about 119,
        // so the second pixel is read from the raw bitmap.
        const juce::Image::BitmapData bits (image, juce::Image::BitmapData::readOnly);
        const auto* pixel = reinterpret_cast<const juce::PixelARGB*> (bits.getPixelPointer (1, 0));
        EXPECT_EQ (pixel->getRed(), 60);
        EXPECT_EQ (pixel->getGreen(), 20);
        EXPECT_EQ (pixel->getBlue(), 10);
        EXPECT_EQ (pixel->getAlpha(), 128);
        EXPECT_EQ (TovArt::rowRuns (image), argb);
    }
}

TEST (PreparedArt, PixelsOutsideEachRowRunAreZero)
{
    TempDir temp;
    const auto source = writeBytes (temp / "runs.png", "y", 1);
    const auto stamp = stampOf (source);
    // Row 0 fills columns 1 and 2, and row 3 only column 3. Rows 1 and 2 are empty, one starting
    // at x0 = 4, which equals the width, and the other at 0.
    const auto raw = rawRows ({ { 1, 2, { 9, 9, 9, 9, 9, 9, 9, 9 } }, { 4, 0, {} }, { 0, 0, {} }, { 3, 1, { 1, 1, 1, 255 } } });
    writeBytes (PreparedArt::twinOf (source), TovArt::assemble (stamp, 4, 4, PreparedArt::formatArgb, frame (raw)));

    const auto image = PreparedArt::read (source, (juce::int64) stamp, {});
    ASSERT_TRUE (image.isValid());
    const juce::Image::BitmapData bits (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            SCOPED_TRACE (juce::String (x) + "," + juce::String (y));
            const bool inRun = (y == 0 && (x == 1 || x == 2)) || (y == 3 && x == 3);
            // The whole 32-bit pixel is compared, so leftover colour under a zero alpha would be
            // noticed too.
            EXPECT_EQ (reinterpret_cast<const juce::PixelARGB*> (bits.getPixelPointer (x, y))->getNativeARGB() != 0, inRun);
        }
}

// The twin is never touched here. Whether it serves depends only on whether the source's bytes
// still give its stamp.
TEST (PreparedArt, StaleTwinIsIgnoredUntilTheSourceIsEditedBack)
{
    Fixture f;
    f.writeTwin (twinOf (f.twinned, f.stamp));
    juce::MemoryBlock originalBytes;
    f.source.loadFileAsData (originalBytes);

    const auto edited = ArtTest::makePicture (juce::Image::RGB, 7, 5, 77);
    ArtTest::writePng (f.source, edited);
    // The cache key includes the modification time. A time set by hand gives the edited file a key
    // of its own, even if both writes fall within the clock's resolution.
    f.source.setLastModificationTime (juce::Time (2001, 1, 1, 0, 0));
    EXPECT_TRUE (samePixels (PreparedArt::load (f.source), juce::ImageFileFormat::loadFrom (f.source)));
    EXPECT_FALSE (samePixels (PreparedArt::load (f.source), f.twinned));

    // The original bytes bring back the original stamp, so the twin fits again, although the
    // file's time is now a third one.
    writeBytes (f.source, originalBytes);
    f.source.setLastModificationTime (juce::Time (2002, 1, 1, 0, 0));
    EXPECT_TRUE (samePixels (PreparedArt::load (f.source), f.twinned));
}

// Every defect makes the twin unusable and the load fall back to decoding the source.
namespace
{
// make receives the fixture because the stamp and pictures exist only once the test runs.
struct BadTwin
{
    const char* name;
    std::function<juce::MemoryBlock (const Fixture&)> make;
};

class BadTwins : public ::testing::TestWithParam<BadTwin>
{
};
} // namespace

// read must refuse the twin, and load must then give the source's picture, which differs from the
// one in the twin.
TEST_P (BadTwins, AreRefusedAndTheSourceIsDecoded)
{
    Fixture f;
    f.writeTwin (GetParam().make (f));
    EXPECT_TRUE (PreparedArt::read (f.source, (juce::int64) f.stamp, {}).isNull());
    EXPECT_TRUE (samePixels (PreparedArt::load (f.source), f.decoded));
}

namespace
{
juce::MemoryBlock goodTwin (const Fixture& f)
{
    return twinOf (f.twinned, f.stamp);
}

// Starts from a valid twin and changes one 32-bit header field: 12 is the width, 16 the height and
// 20 the format. The 64-bit payload length at 24 needs putU64.
juce::MemoryBlock withHeader (const Fixture& f, size_t offset, juce::uint32 v)
{
    auto bytes = goodTwin (f);
    putU32 (bytes, offset, v);
    return bytes;
}

// The frame compresses properly and the stamp fits, so a refusal can only come from the rows or
// from sizes that do not match them.
juce::MemoryBlock withRaw (const Fixture& f, const juce::MemoryBlock& raw, int width = 7, int height = 5)
{
    return TovArt::assemble (f.stamp, (juce::uint32) width, (juce::uint32) height, PreparedArt::formatRgb, frame (raw));
}

// The fixture's rows as written by the tool, with one row replaced.
juce::MemoryBlock rowsWith (int row, const Row& replacement)
{
    std::vector<Row> rows;
    // Row y is 7 pixels with every byte y + 1, so row 4 is the colour (5, 5, 5) and a shifted row
    // is easy to see.
    for (int y = 0; y < 5; ++y)
        rows.push_back ({ 0, 7, std::vector<juce::uint8> (21, (juce::uint8) (y + 1)) });
    rows[(size_t) row] = replacement;
    return rawRows (rows);
}

// Replaces row 0 with an identical row, which leaves the plain set of five: 5 * 29 = 145 bytes.
juce::MemoryBlock fiveRows()
{
    return rowsWith (0, { 0, 7, std::vector<juce::uint8> (21, 1) });
}
} // namespace

// A twin is a 32-byte header, the payload and a 4-byte trailer. The true payload length is
// therefore the file size less 36, and LengthOneMore writes the size less 35. PixelsAboveLimit
// asks for 32768 * 1954 = 64028672 pixels although each side alone is allowed. RowRunPastTheEdge
// has a valid start but ends at 5 + 3 = 8 in a picture 7 wide.
INSTANTIATE_TEST_SUITE_P (
    Defects,
    BadTwins,
    ::testing::Values (
        BadTwin{ "Empty", [] (const Fixture&)
                 { return juce::MemoryBlock(); } },
        BadTwin{ "HeaderOnly", [] (const Fixture& f)
                 { return sliceOf (goodTwin (f), 0, 32); } },
        BadTwin{ "ThirtyFiveBytes", [] (const Fixture& f)
                 { return sliceOf (goodTwin (f), 0, 35); } },
        BadTwin{ "OneByteShort", [] (const Fixture& f)
                 { auto b = goodTwin (f); return sliceOf (b, 0, b.getSize() - 1); } },
        BadTwin{ "OneByteLong", [] (const Fixture& f)
                 { auto b = goodTwin (f); b.append ("\0", 1); return b; } },
        BadTwin{ "CutInPayload", [] (const Fixture& f)
                 { auto b = goodTwin (f); return sliceOf (b, 0, b.getSize() / 2); } },
        BadTwin{ "BadMagic", [] (const Fixture& f)
                 { auto b = goodTwin (f); b[0] = 'Z'; return b; } },
        BadTwin{ "BadTrailer", [] (const Fixture& f)
                 { auto b = goodTwin (f); b[b.getSize() - 1] = 'X'; return b; } },
        BadTwin{ "StaleStamp", [] (const Fixture& f)
                 { return twinOf (f.twinned, f.stamp + 1); } },
        BadTwin{ "WidthZero", [] (const Fixture& f)
                 { return withHeader (f, 12, 0); } },
        BadTwin{ "Width32769", [] (const Fixture& f)
                 { return withHeader (f, 12, 32769); } },
        BadTwin{ "HeightZero", [] (const Fixture& f)
                 { return withHeader (f, 16, 0); } },
        BadTwin{ "HeightHuge", [] (const Fixture& f)
                 { return withHeader (f, 16, 0xffffffffu); } },
        BadTwin{ "PixelsAboveLimit", [] (const Fixture& f)
                 { auto b = withHeader (f, 12, 32768); putU32 (b, 16, 1954); return b; } },
        BadTwin{ "FormatZero", [] (const Fixture& f)
                 { return withHeader (f, 20, 0); } },
        BadTwin{ "FormatThree", [] (const Fixture& f)
                 { return withHeader (f, 20, 3); } },
        BadTwin{ "FormatLies", [] (const Fixture& f)
                 { return withHeader (f, 20, PreparedArt::formatArgb); } },
        BadTwin{ "WidthLiesSmaller", [] (const Fixture& f)
                 { return withHeader (f, 12, 6); } },
        BadTwin{ "HeightLiesSmaller", [] (const Fixture& f)
                 { return withHeader (f, 16, 4); } },
        BadTwin{ "HeightLiesLarger", [] (const Fixture& f)
                 { return withHeader (f, 16, 6); } },
        BadTwin{ "LengthZero", [] (const Fixture& f)
                 { auto b = goodTwin (f); putU64 (b, 24, 0); return b; } },
        BadTwin{ "LengthNegative", [] (const Fixture& f)
                 { auto b = goodTwin (f); putU64 (b, 24, 0x8000000000000000ull); return b; } },
        BadTwin{ "LengthMaximum", [] (const Fixture& f)
                 { auto b = goodTwin (f); putU64 (b, 24, 0x7fffffffffffffffull); return b; } },
        BadTwin{ "LengthOneMore", [] (const Fixture& f)
                 { auto b = goodTwin (f); putU64 (b, 24, b.getSize() - 35); return b; } },
        BadTwin{ "RowX0Negative", [] (const Fixture& f)
                 { return withRaw (f, rowsWith (2, { -1, 1, { 1, 2, 3 } })); } },
        BadTwin{ "RowX0WidthCountOne", [] (const Fixture& f)
                 { return withRaw (f, rowsWith (2, { 7, 1, { 1, 2, 3 } })); } },
        BadTwin{ "RowCountNegative", [] (const Fixture& f)
                 { return withRaw (f, rowsWith (2, { 0, -1, {} })); } },
        BadTwin{ "RowRunPastTheEdge", [] (const Fixture& f)
                 { return withRaw (f, rowsWith (4, { 5, 3, std::vector<juce::uint8> (9, 1) })); } },
        BadTwin{ "FrameOneByteShort", [] (const Fixture& f)
                 { auto raw = fiveRows(); return withRaw (f, sliceOf (raw, 0, raw.getSize() - 1)); } },
        BadTwin{ "FrameOneByteExtra", [] (const Fixture& f)
                 { auto raw = fiveRows(); raw.append ("\1", 1); return withRaw (f, raw); } },
        BadTwin{ "FrameEmpty", [] (const Fixture& f)
                 { return withRaw (f, juce::MemoryBlock()); } },
        BadTwin{ "ExtraBytesAfterFrame",
                 [] (const Fixture& f)
                 {
                     auto payload = frame (fiveRows());
                     // The frame itself is complete and correct; the three zeros after it are what
                     // must be refused.
                     payload.append ("\0\0\0", 3);
                     return TovArt::assemble (f.stamp, 7, 5, PreparedArt::formatRgb, payload);
                 } },
        BadTwin{ "TwoFrames",
                 [] (const Fixture& f)
                 {
                     // The last row travels in a second frame: only one frame is read.
                     const auto raw = fiveRows();
                     // The last row takes 8 + 21 = 29 of the 145 bytes, so the first frame ends
                     // after 116, exactly between two rows.
                     const auto split = raw.getSize() - (8 + 21);
                     auto payload = frame (sliceOf (raw, 0, split));
                     payload.append (frame (sliceOf (raw, split, 8 + 21)).getData(), frame (sliceOf (raw, split, 8 + 21)).getSize());
                     return TovArt::assemble (f.stamp, 7, 5, PreparedArt::formatRgb, payload);
                 } },
        BadTwin{ "CorruptedPayload",
                 [] (const Fixture& f)
                 {
                     auto b = goodTwin (f);
                     // Starts 8 bytes into the payload and stops before the last 8 bytes of the
                     // file, leaving header and trailer intact. The damage therefore has to be
                     // found while decompressing or reading the rows.
                     for (size_t i = 40; i < b.getSize() - 8; i += 3)
                         b[i] = (char) (b[i] ^ 0x5a);
                     return b;
                 } },
        BadTwin{ "NotZstdAtAll",
                 [] (const Fixture& f)
                 {
                     // Random bytes inside an otherwise proper file, from a fixed seed so that
                     // each run sees the same ones.
                     juce::MemoryBlock junk (300);
                     juce::Random random (7);
                     for (size_t i = 0; i < junk.getSize(); ++i)
                         junk[i] = (char) random.nextInt (256);
                     return TovArt::assemble (f.stamp, 7, 5, PreparedArt::formatRgb, junk);
                 } },
        BadTwin{ "PngInsteadOfTwin", [] (const Fixture& f)
                 { return ArtTest::pngBytes (f.twinned); } }),
    [] (const auto& row)
    { return std::string (row.param.name); });

TEST (PreparedArt, AcceptedEdgesOfTheFormat)
{
    Fixture f;

    // x0 = width with count 0 is an empty row.
    auto raw = rowsWith (3, { 7, 0, {} });
    f.writeTwin (withRaw (f, raw));
    auto image = PreparedArt::read (f.source, (juce::int64) f.stamp, {});
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getPixelAt (0, 3), juce::Colour (0, 0, 0));
    // The row after the empty one must still be read from the right place.
    EXPECT_EQ (image.getPixelAt (0, 4), juce::Colour (5, 5, 5));

    // A frame without content size or checksum, as any zstd writer may produce.
    f.writeTwin (TovArt::assemble (f.stamp, 7, 5, PreparedArt::formatRgb, streamedFrame (fiveRows())));
    EXPECT_TRUE (PreparedArt::read (f.source, (juce::int64) f.stamp, {}).isValid());
}

TEST (PreparedArt, LargestPictureAcceptedOneRowMoreRefused)
{
    Fixture f;
    // At 32768 wide, 1953 rows are 63995904 pixels and 1954 are 64028672; the limit lies between
    // them.
    for (const int height : { 1953, 1954 })
    {
        SCOPED_TRACE (height);
        // Empty rows cost 8 bytes each, about 15 KB in all, so the largest picture can be
        // described without storing its pixels.
        const auto raw = rawRows (std::vector<Row> ((size_t) height, Row{ 0, 0, {} }));
        f.writeTwin (TovArt::assemble (f.stamp, 32768, (juce::uint32) height, PreparedArt::formatRgb, frame (raw)));
        const auto image = PreparedArt::read (f.source, (juce::int64) f.stamp, {});
        EXPECT_EQ (image.isValid(), height == 1953);
        if (image.isValid())
        {
            EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (32768, 1953));
        }
    }
}

TEST (PreparedArt, FrameNeedingMoreThanATwoMiBWindowIsRefused)
{
    // Over 2 MiB of rows that do not compress away, so the window really is needed.
    Fixture f (juce::Image::RGB, 1100, 700);
    juce::Random random (3);
    juce::Image noisy (juce::Image::RGB, 1100, 700, true, juce::SoftwareImageType());
    for (int y = 0; y < 700; ++y)
        for (int x = 0; x < 1100; ++x)
            noisy.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));
    const auto raw = TovArt::rowRuns (noisy);
    // Full rows take 8 + 3 * 1100 = 3308 bytes, and 700 of them make 2315600, more than the
    // 2097152 of a 2 MiB window. With less data the frame might ask for a smaller window and the
    // test would prove nothing.
    ASSERT_GT (raw.getSize(), (size_t) 1 << 21);

    // Both frames hold the same rows, so the window size is the only difference between the
    // accepted twin and the refused one.
    for (const int windowLog : { 21, 22 })
    {
        SCOPED_TRACE (windowLog);
        f.writeTwin (TovArt::assemble (f.stamp, 1100, 700, PreparedArt::formatRgb, frame (raw, windowLog)));
        const auto image = PreparedArt::read (f.source, (juce::int64) f.stamp, {});
        EXPECT_EQ (image.isValid(), windowLog == 21);
    }
    // The loop ends with the twin of the 4 MiB window still in place, so load has to fall back to
    // the source.
    EXPECT_TRUE (samePixels (PreparedArt::load (f.source), f.decoded));
}

TEST (PreparedArt, TwinsThatAreNotRegularFilesAreIgnoredWithoutBlocking)
{
    for (const auto* kind : { "folder", "fifo", "loop", "dangling" })
    {
        SCOPED_TRACE (kind);
        // A new fixture for every kind gives each its own folder, with nothing left at the twin's
        // name.
        Fixture f;
        const auto twin = PreparedArt::twinOf (f.source);
        const juce::String k (kind);
        bool made = false;
        if (k == "folder")
            made = twin.createDirectory().wasOk();
        else if (k == "fifo")
            made = ArtTest::makeFifo (twin);
        else if (k == "loop")
            made = ArtTest::makeSymlink (twin, twin.getFileName());
        else
            made = ArtTest::makeSymlink (twin, "nowhere.zbart");
        ASSERT_TRUE (made);
        EXPECT_TRUE (samePixels (PreparedArt::load (f.source), f.decoded));
    }
}

TEST (PreparedArt, SourcesThatCannotBeReadGiveNothingEvenWithATwin)
{
    for (const auto* kind : { "missing", "fifo", "loop", "folder" })
    {
        SCOPED_TRACE (kind);
        Fixture f;
        // The twin matches the source that is about to vanish. Without readable source bytes there
        // is no stamp to check it against, so it must not be used.
        f.writeTwin (twinOf (f.twinned, f.stamp));
        f.source.deleteFile();
        const juce::String k (kind);
        // Stays true for the missing source, where deleting the file is all the preparation
        // needed.
        bool made = true;
        if (k == "fifo")
            made = ArtTest::makeFifo (f.source);
        else if (k == "loop")
            made = ArtTest::makeSymlink (f.source, f.source.getFileName());
        else if (k == "folder")
            made = f.source.createDirectory().wasOk();
        ASSERT_TRUE (made);
        EXPECT_TRUE (PreparedArt::load (f.source).isNull());
        // A failed load must not leave an entry behind under the source's key.
        EXPECT_FALSE (inImageCache (f.source));
    }
}

// Whatever sits at a picture's name or its twin's, every entry point returns at once: a pipe
// is never waited on, an endless device never read.
TEST (PreparedArt, EveryEntryPointRefusesWhatIsNotARegularFileAtOnce)
{
    // regular says whether make leaves a normal picture in place, and with it whether each call
    // should succeed. The one regular case shows that the same steps do work for a good file.
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
        bool regular;
    };
    std::vector<Case> cases = {
        { "a good picture", [] (const juce::File&)
          { return true; },
          true },
        { "a folder", [] (const juce::File& f)
          { return f.createDirectory().wasOk(); },
          false },
        { "a link to a pipe", [] (const juce::File& f)
          { return ArtTest::makeFifo (f.getSiblingFile (f.getFileName() + ".pipe")) && ArtTest::makeSymlink (f, f.getFileName() + ".pipe"); },
          false },
    };
    // The shared list of hostile kinds is added at run time, and none of them may be accepted.
    for (const auto& kind : tov::test::hostileKinds())
        cases.push_back ({ kind.name, kind.make, false });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Fixture f;
        const auto twin = PreparedArt::twinOf (f.source);
        // A second picture with its own name keeps the two halves of the test apart, since the
        // first has already put f.source in the image cache.
        const auto picture = f.temp / "art/other.png";
        std::vector<juce::File> pipes;
        // Lists each name that may hold a pipe, and the sibling with .pipe added, which is where
        // the link case above puts its own.
        for (const auto& name : { f.source, twin, picture, PreparedArt::twinOf (picture) })
            pipes.insert (pipes.end(), { name, name.getSiblingFile (name.getFileName() + ".pipe") });
        // Runs one call under a limit of five seconds, so a call that waits on a pipe fails the
        // test instead of hanging it.
        const auto within = [&] (auto&& call)
        { return tov::test::returnsWithin (std::chrono::seconds (5), pipes, call); };

        // In the twin's place: ignored, and the picture decoded.
        ASSERT_TRUE (c.make (twin));
        // Only the regular case writes a twin; in the others the twin's name is taken by the
        // object under test.
        if (c.regular)
            f.writeTwin (twinOf (f.twinned, f.stamp));
        juce::Image fromTwin, loaded;
        EXPECT_TRUE (within ([&]
                             { fromTwin = PreparedArt::read (f.source, (juce::int64) f.stamp, {}); }));
        EXPECT_EQ (fromTwin.isValid(), c.regular);
        EXPECT_TRUE (within ([&]
                             { loaded = PreparedArt::load (f.source); }));
        EXPECT_TRUE (samePixels (loaded, c.regular ? f.twinned : f.decoded));

        // In the picture's place: nothing from any entry point, the twin notwithstanding.
        ArtTest::writePng (picture, f.decoded);
        // The stamp has to be taken while the picture is still an ordinary file, before it is
        // replaced below.
        const auto stamp = stampOf (picture);
        if (!c.regular)
        {
            ASSERT_TRUE (picture.deleteFile());
            ASSERT_TRUE (c.make (picture));
        }
        // The twin carries the stamp of the picture that stood here, so it would be accepted if
        // the source could still be read.
        writeBytes (PreparedArt::twinOf (picture), twinOf (f.twinned, stamp));
        std::optional<juce::uint64> digest;
        juce::Image decoded, square;
        // Clears the picture from the first half, so that it cannot pass for the result of the
        // load below.
        loaded = {};
        EXPECT_TRUE (within ([&]
                             {
                                 digest = PreparedArt::digest (picture, {});
                                 decoded = PreparedArt::decode (picture);
                                 square = PreparedArt::decodeSquare (picture, 2);
                                 loaded = PreparedArt::load (picture); }));
        EXPECT_EQ (digest.has_value(), c.regular);
        EXPECT_EQ (decoded.isValid(), c.regular);
        EXPECT_EQ (square.isValid(), c.regular);
        EXPECT_EQ (loaded.isValid(), c.regular);
    }
}

TEST (PreparedArt, PictureThatFailsToDecodeGivesNothingUnlessItsTwinServes)
{
    TempDir temp;
    // The text begins with the first bytes of a PNG signature but holds no picture.
    const auto source = ArtTest::writeText (temp / "broken.png", "\x89PNG but not really");
    EXPECT_TRUE (PreparedArt::load (source).isNull());
    EXPECT_FALSE (inImageCache (source));

    // Truncated real PNG.
    auto png = ArtTest::pngBytes (ArtTest::makePicture (juce::Image::RGB, 40, 30));
    const auto cut = writeBytes (temp / "cut.png", sliceOf (png, 0, png.getSize() / 2));
    EXPECT_TRUE (PreparedArt::load (cut).isNull());

    const auto picture = ArtTest::makePicture (juce::Image::ARGB, 5, 3);
    // The stamp covers any bytes, decodable or not, so a twin made for the broken file serves in
    // its place.
    writeBytes (PreparedArt::twinOf (source), twinOf (picture, stampOf (source)));
    EXPECT_TRUE (samePixels (PreparedArt::load (source), picture));
}

TEST (PreparedArt, EmptySourceStampIsTheOffsetBasis)
{
    TempDir temp;
    const auto source = writeBytes (temp / "empty.png", "", 0);
    const auto picture = ArtTest::makePicture (juce::Image::RGB, 3, 2);
    // Digesting no bytes leaves the offset basis as it was. It counts as a real stamp, and an
    // empty source can have a twin.
    writeBytes (PreparedArt::twinOf (source), twinOf (picture, PreparedArt::fnvOffsetBasis));
    EXPECT_TRUE (samePixels (PreparedArt::load (source), picture));
}

TEST (PreparedArt, SameBytesAtTwoPathsShareTheStampNotTheCacheKey)
{
    TempDir temp;
    const auto png = ArtTest::pngBytes (ArtTest::makePicture (juce::Image::RGB, 4, 4));
    const auto a = writeBytes (temp / "a/same.png", png);
    const auto b = writeBytes (temp / "b/same.png", png);
    // With the same time and size on both files, the path is all that can make the keys differ.
    const juce::Time when (2010, 3, 4, 5, 6);
    a.setLastModificationTime (when);
    b.setLastModificationTime (when);
    EXPECT_EQ (stampOf (a), stampOf (b));
    EXPECT_NE (PreparedArt::cacheKey (a), PreparedArt::cacheKey (b));

    // Path hash, milliseconds times 31 and file size are joined by exclusive or. The arithmetic is
    // unsigned so that an overflow wraps in a defined way.
    const auto expected = (juce::int64) ((juce::uint64) a.getFullPathName().hashCode64() ^ ((juce::uint64) when.toMilliseconds() * 31u) ^ (juce::uint64) png.getSize());
    EXPECT_EQ (PreparedArt::cacheKey (a), expected);
}

TEST (PreparedArt, CacheHitDoesNotReadTheFiles)
{
    Fixture f;
    f.writeTwin (twinOf (f.twinned, f.stamp));
    const auto first = PreparedArt::load (f.source);
    ASSERT_TRUE (samePixels (first, f.twinned));
    // The source is unchanged, so its key is too. Had load read the twin again, it would have
    // refused it and decoded the source.
    f.writeTwin (juce::MemoryBlock ("garbage", 7));
    // Comparing two images with == asks whether they share the same pixel data, so a second copy
    // with equal pixels would fail.
    EXPECT_TRUE (PreparedArt::load (f.source) == first);
}

// Stopping at any checkpoint gives nothing and caches nothing; the first load that runs
// to its end is cached.
TEST (PreparedArt, CancelAtEveryCheckpoint)
{
    for (const bool withTwin : { true, false })
    {
        SCOPED_TRACE (withTwin ? "twin" : "decode");
        // Large enough for the work on digest and rows to be split over several checkpoints.
        Fixture f (juce::Image::ARGB, 300, 260);
        if (withTwin)
            f.writeTwin (twinOf (f.twinned, f.stamp));

        int stopAt = 1;
        // Each round lets the load get one checkpoint further. If a full load asks N times, rounds
        // 1 to N are cancelled and round N + 1 runs to the end.
        for (;; ++stopAt)
        {
            SCOPED_TRACE (stopAt);
            int calls = 0;
            // Goes on answering true after the chosen call, so a load that asks again while
            // backing out is still told to stop.
            const PreparedArt::Cancel cancel = [&]
            { return ++calls >= stopAt; };
            const auto image = PreparedArt::load (f.source, cancel);
            // Fewer calls than stopAt means that cancel never returned true, so this load was
            // complete.
            if (calls < stopAt)
            {
                EXPECT_TRUE (samePixels (image, withTwin ? f.twinned : f.decoded));
                EXPECT_TRUE (inImageCache (f.source));
                break;
            }
            EXPECT_TRUE (image.isNull());
            // Matters for the next round as well: a cached picture would let it finish without
            // reaching its checkpoint.
            EXPECT_FALSE (inImageCache (f.source));
        }
        // Start, digest pieces and end, header, rows, trailer, after the twin, after decoding.
        EXPECT_GT (stopAt, withTwin ? 10 : 4);
    }
}
} // namespace TOV_UNITY_ID
