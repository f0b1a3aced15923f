/*
 * Checks the host's picture reader against JUCE's own decoder on sound PNG files, and checks that
 * damaged ones yield an invalid image. The small RGB pictures are put together by hand, with
 * chunk() framing each part and pngWithFilters() choosing the filter byte of each row, because a
 * normal encoder would not write a bad one. Both tests write their bytes to a temporary file,
 * since the reader takes a file.
 */
#include "e2e/E2eSupport.h"
#include "ui/foundation/ArtTestSupport.h"
#include "tools/host/PictureFile.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace TOV_UNITY_ID
{
namespace
{
// Writes one PNG chunk: length, type, body, checksum. The length counts the body alone, but the
// checksum covers type and body, which is why the two are joined first.
void chunk (juce::MemoryOutputStream& out, const char* type, const juce::MemoryBlock& body)
{
    out.writeIntBigEndian ((int) body.getSize());
    juce::MemoryBlock typed (type, 4);
    typed.append (body.getData(), body.getSize());
    out.write (typed.getData(), typed.getSize());
    out.writeIntBigEndian ((int) crc32 (0, static_cast<const Bytef*> (typed.getData()), (uInt) typed.getSize()));
}

/** A 4 x 2 RGB picture whose rows carry the given filter bytes; 0 is "none", above 4 is
    no filter at all, which the library reports as a bad adaptive filter value. */
juce::MemoryBlock pngWithFilters (juce::uint8 first, juce::uint8 second)
{
    juce::MemoryOutputStream out;
    const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    out.write (signature, sizeof (signature));
    const juce::uint8 header[] = { 0, 0, 0, 4, 0, 0, 0, 2, 8, 2, 0, 0, 0 };
    chunk (out, "IHDR", { header, sizeof (header) });
    // A row is 13 bytes: the filter byte, then 4 pixels of 3 bytes.
    juce::uint8 rows[2 * 13] = {};
    rows[0] = first;
    rows[13] = second;
    // Starts at 1 to leave the filter bytes alone. Both rows get 20, 40 and so on up to 240, which
    // still fits a byte.
    for (int i = 1; i < 13; ++i)
        rows[i] = rows[13 + i] = (juce::uint8) (20 * i);
    // compress() reads this as the room available and overwrites it with the size used, so the
    // chunk below must take the updated value.
    uLongf packedSize = compressBound (sizeof (rows));
    juce::HeapBlock<Bytef> packed (packedSize);
    compress (packed.get(), &packedSize, rows, sizeof (rows));
    chunk (out, "IDAT", { packed.get(), (size_t) packedSize });
    chunk (out, "IEND", {});
    return out.getMemoryBlock();
}
} // namespace

TEST (PictureFile, ReadsWhatTheFrameworkReads)
{
    juce::TemporaryFile temp (".png");
    juce::Image translucent (juce::Image::ARGB, 5, 3, true);
    // Alpha climbs from 0 to 252 in steps of 18, so the comparison covers a fully transparent
    // pixel and many partly transparent ones.
    for (int i = 0; i < 15; ++i)
        translucent.setPixelAt (i % 5, i / 5, juce::Colour ((juce::uint8) (i * 17), (juce::uint8) (255 - i * 9), (juce::uint8) (i * 3), (juce::uint8) (i * 18)));
    {
        // The inner scope closes the stream, which writes out its buffer before the file is read.
        juce::FileOutputStream out (temp.getFile());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (translucent, out));
    }
    const juce::File files[] = { temp.getFile(), e2e::bundle().getChildFile ("Contents/Resources/render/ui/room.png") };
    for (const auto& file : files)
    {
        const auto ours = tovhost::readPicture (file);
        ASSERT_TRUE (ours.isValid()) << file.getFullPathName();
        EXPECT_TRUE (ArtTest::samePixels (ours, juce::ImageFileFormat::loadFrom (file))) << file.getFullPathName();
    }

    const auto plain = pngWithFilters (0, 0);
    ASSERT_TRUE (temp.getFile().replaceWithData (plain.getData(), plain.getSize()));
    const auto rgb = tovhost::readPicture (temp.getFile());
    ASSERT_TRUE (rgb.isValid());
    EXPECT_EQ (rgb.getFormat(), juce::Image::RGB);
    // Pixel 1 of a row starts at byte 1 + 3 = 4, so its values are 20 * 4, 20 * 5 and 20 * 6.
    EXPECT_EQ (rgb.getPixelAt (1, 1), juce::Colour ((juce::uint8) 80, (juce::uint8) 100, (juce::uint8) 120));
}

TEST (PictureFile, ADamagedFileGivesNoPictureInsteadOfEndingTheProcess)
{
    const auto good = pngWithFilters (0, 0);
    // The bad filter sits in a picture with correct checksums, so it only shows once rows are
    // decoded. Cutting 20 bytes removes the 12-byte IEND chunk, the IDAT checksum and the last 4
    // bytes of packed data.
    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
    } cases[] = {
        { "a row with no such filter", pngWithFilters (0, 9) },
        { "cut short", { good.getData(), good.getSize() - 20 } },
        { "only the signature", { good.getData(), 8 } },
        { "empty", {} },
        { "not a picture", { "hello, this is text", 19 } },
    };
    juce::TemporaryFile temp (".png");
    for (const auto& c : cases)
    {
        ASSERT_TRUE (temp.getFile().replaceWithData (c.bytes.getData(), c.bytes.getSize())) << c.what;
        EXPECT_FALSE (tovhost::readPicture (temp.getFile()).isValid()) << c.what;
    }
    EXPECT_FALSE (tovhost::readPicture (temp.getFile().getSiblingFile ("no such file.png")).isValid());
}
} // namespace TOV_UNITY_ID
