#pragma once

// Small generators of hostile pictures and songs: tiny files whose headers promise far more
// than they hold, or that make a decoder repeat its work. Shared by the tests and the
// benchmarks that measure what such files cost.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <sys/resource.h>
#include <unistd.h>

namespace tov::test::hostile
{
/** Lowers the address-space limit for one scope so large allocations fail. */
struct AddressSpaceLimit
{
    explicit AddressSpaceLimit (rlim_t headroom)
    {
        getrlimit (RLIMIT_AS, &previous);
        long pages = 0;
        std::ifstream ("/proc/self/statm") >> pages;
        auto limited = previous;
        limited.rlim_cur = static_cast<rlim_t> (pages) * static_cast<rlim_t> (sysconf (_SC_PAGESIZE)) + headroom;
        setrlimit (RLIMIT_AS, &limited);
    }
    ~AddressSpaceLimit() { setrlimit (RLIMIT_AS, &previous); }
    rlimit previous{};
};

/** A JPEG of width x height (greyscale, or with `colour` RGB in), coded as `configure` sets
    up after the library's defaults, each row filled by `fill (row, y)`. */
template <typename Configure, typename Fill>
juce::MemoryBlock compressJpeg (int width, int height, bool colour, Configure&& configure, Fill&& fill)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error (&error);
    jpeg_create_compress (&info);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest (&info, &out, &outSize);
    info.image_width = (JDIMENSION) width;
    info.image_height = (JDIMENSION) height;
    info.input_components = colour ? 3 : 1;
    info.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults (&info);
    configure (info);
    jpeg_start_compress (&info, TRUE);
    std::vector<JSAMPLE> row ((size_t) width * (size_t) info.input_components);
    while (info.next_scanline < info.image_height)
    {
        fill (row, info.next_scanline);
        JSAMPROW r = row.data();
        jpeg_write_scanlines (&info, &r, 1);
    }
    jpeg_finish_compress (&info);
    jpeg_destroy_compress (&info);
    juce::MemoryBlock result (out, outSize);
    std::free (out);
    return result;
}

/** A progressive greyscale JPEG of one flat grey, whose last scan is repeated until the file
    has `scans` scans. Each scan costs the decoder a pass over every block while adding only a
    few dozen bytes; about a thousand make a 2048 x 2048 picture of some 33 KB. The last scan
    is the AC coefficients' first pass, or with `refining` their refinement, which visits
    every coefficient of every block. */
inline juce::MemoryBlock progressiveJpeg (int width, int height, int scans, bool refining = false)
{
    const auto whole = compressJpeg (width, height, false, [refining] (jpeg_compress_struct& info)
                                     {
                                         // DC, then every AC coefficient at once; refining, both in two halves of their bits.
                                         static const jpeg_scan_info plain[] = { { 1, { 0 }, 0, 0, 0, 0 }, { 1, { 0 }, 1, 63, 0, 0 } };
                                         static const jpeg_scan_info refined[] = { { 1, { 0 }, 0, 0, 0, 1 }, { 1, { 0 }, 0, 0, 1, 0 }, { 1, { 0 }, 1, 63, 0, 1 }, { 1, { 0 }, 1, 63, 1, 0 } };
                                         info.scan_info = refining ? refined : plain;
                                         info.num_scans = refining ? 4 : 2; },
                                     [] (std::vector<JSAMPLE>& row, JDIMENSION)
                                     { std::fill (row.begin(), row.end(), (JSAMPLE) 128); });
    const auto* first = static_cast<const juce::uint8*> (whole.getData());
    const std::vector<juce::uint8> bytes (first, first + whole.getSize());

    // The last scan with its tables: from the first marker after the data of the scan before
    // it, to EOI.
    std::vector<size_t> starts;
    for (size_t i = 2; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xff && bytes[i + 1] == 0xda)
            starts.push_back (i);
    const size_t before = starts[starts.size() - 2];
    const size_t scanData = before + 2 + ((size_t) bytes[before + 2] << 8 | bytes[before + 3]);
    size_t tail = scanData;
    while (tail + 1 < bytes.size() && !(bytes[tail] == 0xff && bytes[tail + 1] != 0x00 && (bytes[tail + 1] < 0xd0 || bytes[tail + 1] > 0xd7)))
        ++tail;
    const size_t end = bytes.size() - 2; // EOI

    juce::MemoryOutputStream result;
    result.write (bytes.data(), end);
    for (int i = (int) starts.size(); i < scans; ++i)
        result.write (bytes.data() + tail, end - tail);
    result.write (bytes.data() + end, 2);
    return result.getMemoryBlock();
}

/** How rampJpeg codes its picture. */
struct JpegKind
{
    bool arithmetic = false; // else Huffman
    bool colour = false;     // YCbCr, else greyscale
    bool flat = false;       // one flat grey, else a ramp
    bool progressive = false;
    bool scanPerComponent = false; // sequential, each component in a scan of its own
};

/** A JPEG of a ramp (or one flat grey), coded as `kind` says. */
inline juce::MemoryBlock rampJpeg (int width, int height, JpegKind kind = {})
{
    std::vector<jpeg_scan_info> separate;
    return compressJpeg (width, height, kind.colour, [&kind, &separate] (jpeg_compress_struct& info)
                         {
                             info.arith_code = kind.arithmetic ? TRUE : FALSE;
                             if (kind.progressive)
                                 jpeg_simple_progression (&info);
                             if (kind.scanPerComponent)
                             {
                                 for (int c = 0; c < info.num_components; ++c)
                                     separate.push_back ({ 1, { c }, 0, 63, 0, 0 });
                                 info.scan_info = separate.data();
                                 info.num_scans = (int) separate.size();
                             } },
                         [&kind] (std::vector<JSAMPLE>& row, JDIMENSION y)
                         {
                             for (size_t x = 0; x < row.size(); ++x)
                                 row[x] = kind.flat ? (JSAMPLE) 128 : (JSAMPLE) ((x * 7 + y * 3) & 0xff);
                         });
}

/** Where the first segment with the marker byte starts (at its 0xff), or the size. */
inline size_t jpegMarkerAt (const juce::MemoryBlock& bytes, juce::uint8 marker, size_t from = 2)
{
    const auto* b = static_cast<const juce::uint8*> (bytes.getData());
    for (size_t i = from; i + 1 < bytes.getSize(); ++i)
        if (b[i] == 0xff && b[i + 1] == marker)
            return i;
    return bytes.getSize();
}

/** The first `size` bytes of a JPEG closed with an end-of-image marker, as a file cut short
    and "repaired" looks. */
inline juce::MemoryBlock jpegClosedAt (const juce::MemoryBlock& whole, size_t size)
{
    juce::MemoryBlock result (whole.getData(), std::min (size, whole.getSize()));
    result.append ("\xff\xd9", 2);
    return result;
}

/** A greyscale JPEG whose frame header claims width x height, cut off right after its scan
    header: a handful of bytes that the library completes with grey. Huffman-coded
    (progressive) or arithmetic-coded (sequential); with `closed`, an end-of-image marker
    follows the scan header. */
inline juce::MemoryBlock jpegHeaderOnly (int width, int height, bool arithmetic = false, bool closed = false)
{
    auto whole = arithmetic ? rampJpeg (16, 16, { .arithmetic = true }) : progressiveJpeg (16, 16, 2);
    auto* b = static_cast<juce::uint8*> (whole.getData());
    for (size_t i = 2; i + 9 < whole.getSize(); ++i)
        if (b[i] == 0xff && (b[i + 1] == 0xc0 || b[i + 1] == 0xc1 || b[i + 1] == 0xc2 || b[i + 1] == 0xc9 || b[i + 1] == 0xca))
        {
            b[i + 5] = (juce::uint8) (height >> 8);
            b[i + 6] = (juce::uint8) height;
            b[i + 7] = (juce::uint8) (width >> 8);
            b[i + 8] = (juce::uint8) width;
            break;
        }
    const auto scan = jpegMarkerAt (whole, 0xda);
    if (scan + 3 >= whole.getSize())
        return {};
    const auto headerEnd = scan + 2 + ((size_t) b[scan + 2] << 8 | b[scan + 3]);
    return closed ? jpegClosedAt (whole, headerEnd) : juce::MemoryBlock (b, headerEnd);
}

namespace detail
{
    inline void appendPng (png_structp png, png_bytep data, png_size_t n)
    {
        static_cast<juce::MemoryOutputStream*> (png_get_io_ptr (png))->write (data, n);
    }
    inline void flushPng (png_structp) {}
} // namespace detail

/** An RGBA PNG of one flat colour: width x height x 4 bytes once decoded, squeezed to a
    thousandth of that (8000 x 8000 is some 250 KB). */
inline juce::MemoryBlock flatPng (int width, int height)
{
    juce::MemoryOutputStream out;
    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png_create_info_struct (png);
    png_set_write_fn (png, &out, detail::appendPng, detail::flushPng);
    png_set_IHDR (png, info, (png_uint_32) width, (png_uint_32) height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Each pixel minus its left neighbour is zero: long runs for the run-length strategy.
    png_set_filter (png, 0, PNG_FILTER_SUB);
    png_set_compression_level (png, 9);
    png_set_compression_strategy (png, Z_RLE);
    png_write_info (png, info);
    std::vector<png_byte> row ((size_t) width * 4);
    for (size_t i = 0; i < row.size(); i += 4)
    {
        row[i] = 40;
        row[i + 1] = 90;
        row[i + 2] = 160;
        row[i + 3] = 255;
    }
    for (int y = 0; y < height; ++y)
        png_write_row (png, row.data());
    png_write_end (png, info);
    png_destroy_write_struct (&png, &info);
    return out.getMemoryBlock();
}

namespace detail
{
    inline void putLittle (juce::MemoryOutputStream& out, juce::uint32 v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out.writeByte ((char) (v >> (8 * i)));
    }
    inline void putBig (juce::MemoryOutputStream& out, juce::uint32 v, int bytes)
    {
        for (int i = bytes - 1; i >= 0; --i)
            out.writeByte ((char) (v >> (8 * i)));
    }
} // namespace detail

/** A 16-bit PCM WAV header (44 bytes, no samples) whose data chunk claims `frames` frames. */
inline juce::MemoryBlock wavClaiming (juce::uint32 frames, int channels = 2, juce::uint32 rate = 48000)
{
    juce::MemoryOutputStream out;
    const auto dataBytes = frames * (juce::uint32) channels * 2u;
    out.write ("RIFF", 4);
    detail::putLittle (out, 36u + dataBytes, 4);
    out.write ("WAVEfmt ", 8);
    detail::putLittle (out, 16, 4);
    detail::putLittle (out, 1, 2); // PCM
    detail::putLittle (out, (juce::uint32) channels, 2);
    detail::putLittle (out, rate, 4);
    detail::putLittle (out, rate * (juce::uint32) channels * 2u, 4);
    detail::putLittle (out, (juce::uint32) channels * 2u, 2);
    detail::putLittle (out, 16, 2);
    out.write ("data", 4);
    detail::putLittle (out, dataBytes, 4);
    return out.getMemoryBlock();
}

/** A 16-bit AIFF header of `channels` channels claiming `frames` frames, with a few bytes of
    samples: 62 bytes whatever the counts. */
inline juce::MemoryBlock aiffClaiming (int channels, juce::uint32 frames)
{
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    detail::putBig (out, 54, 4);
    out.write ("AIFFCOMM", 8);
    detail::putBig (out, 18, 4);
    detail::putBig (out, (juce::uint32) channels, 2);
    detail::putBig (out, frames, 4);
    detail::putBig (out, 16, 2);
    // 44100 as an 80-bit extended float.
    const juce::uint8 rate[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    out.write (rate, 10);
    out.write ("SSND", 4);
    detail::putBig (out, 8 + 8, 4);
    detail::putBig (out, 0, 4); // offset
    detail::putBig (out, 0, 4); // block size
    detail::putBig (out, 0, 4);
    detail::putBig (out, 0, 4);
    return out.getMemoryBlock();
}

/** A FLAC stream of just its header (42 bytes) claiming `frames` frames of 16-bit stereo at
    `rate` Hz (up to 20 bits). */
inline juce::MemoryBlock flacClaiming (juce::uint64 frames, juce::uint32 rate = 48000)
{
    juce::MemoryOutputStream out;
    out.write ("fLaC", 4);
    detail::putBig (out, 0x80000000u | 34u, 4); // last block, STREAMINFO, 34 bytes
    detail::putBig (out, 4096, 2);
    detail::putBig (out, 4096, 2);
    detail::putBig (out, 0, 3);
    detail::putBig (out, 0, 3);
    // 20 bits rate, 3 bits channels - 1, 5 bits bits - 1, 36 bits frames.
    const juce::uint64 packed = ((juce::uint64) (rate & 0xfffff) << 44) | ((juce::uint64) 1 << 41) | ((juce::uint64) 15 << 36) | (frames & 0xfffffffffull);
    detail::putBig (out, (juce::uint32) (packed >> 32), 4);
    detail::putBig (out, (juce::uint32) packed, 4);
    for (int i = 0; i < 16; ++i)
        out.writeByte (0);
    return out.getMemoryBlock();
}

namespace detail
{
    inline juce::uint32 getBig (const juce::MemoryBlock& b, size_t at)
    {
        const auto* p = static_cast<const juce::uint8*> (b.getData()) + at;
        return (juce::uint32) p[0] << 24 | (juce::uint32) p[1] << 16 | (juce::uint32) p[2] << 8 | p[3];
    }
    inline void setBig (juce::MemoryBlock& b, size_t at, juce::uint64 v, int bytes)
    {
        auto* p = static_cast<juce::uint8*> (b.getData()) + at;
        for (int i = 0; i < bytes; ++i)
            p[i] = (juce::uint8) (v >> (8 * (bytes - 1 - i)));
    }
    inline void setLittle (juce::MemoryBlock& b, size_t at, juce::uint64 v, int bytes)
    {
        auto* p = static_cast<juce::uint8*> (b.getData()) + at;
        for (int i = 0; i < bytes; ++i)
            p[i] = (juce::uint8) (v >> (8 * i));
    }

    /** Where the boxes of a type start in an MPEG-4 file, looking into the boxes that hold
        others and into the sample descriptions' entries. */
    inline std::vector<size_t> mp4Boxes (const juce::MemoryBlock& file, const char* type, size_t from = 0, size_t to = 0)
    {
        std::vector<size_t> found;
        to = to == 0 ? file.getSize() : to;
        const auto* b = static_cast<const char*> (file.getData());
        for (size_t at = from; at + 8 <= to;)
        {
            const auto size = (size_t) getBig (file, at);
            if (size < 8 || at + size > to)
                break;
            const auto* name = b + at + 4;
            if (std::memcmp (name, type, 4) == 0)
                found.push_back (at);
            for (const auto* holder : { "moov", "trak", "mdia", "minf", "stbl", "edts", "dinf" })
                if (std::memcmp (name, holder, 4) == 0)
                    for (auto inner : mp4Boxes (file, type, at + 8, at + size))
                        found.push_back (inner);
            if (std::memcmp (name, "stsd", 4) == 0)
            {
                // Entries after the count; an audio entry's own boxes follow its 28 bytes.
                for (size_t entry = at + 16; entry + 36 <= at + size;)
                {
                    const auto entrySize = (size_t) getBig (file, entry);
                    if (entrySize < 36 || entry + entrySize > at + size)
                        break;
                    if (std::memcmp (b + entry + 4, type, 4) == 0)
                        found.push_back (entry);
                    for (auto inner : mp4Boxes (file, type, entry + 36, entry + entrySize))
                        found.push_back (inner);
                    entry += entrySize;
                }
            }
            at += size;
        }
        return found;
    }

    /** Where an ASF object starts, found by its identifier as the file stores it; 0 when
        missing (the header object is always first). */
    inline size_t asfObject (const juce::MemoryBlock& file, const juce::uint8 (&id)[16])
    {
        const auto* b = static_cast<const juce::uint8*> (file.getData());
        for (size_t at = 16; at + 16 <= file.getSize(); ++at)
            if (std::memcmp (b + at, id, 16) == 0)
                return at;
        return 0;
    }
    inline const juce::uint8 asfFileProperties[16] = { 0xa1, 0xdc, 0xab, 0x8c, 0x47, 0xa9, 0xcf, 0x11, 0x8e, 0xe4, 0x00, 0xc0, 0x0c, 0x20, 0x53, 0x65 };
    inline const juce::uint8 asfStreamProperties[16] = { 0x91, 0x07, 0xdc, 0xb7, 0xb7, 0xa9, 0xcf, 0x11, 0x8e, 0xe6, 0x00, 0xc0, 0x0c, 0x20, 0x53, 0x65 };
} // namespace detail

/** An MPEG-4 song (as encoders write it) whose sample table says each packet lasts `ticks` of
    its track's clock: a few dozen packets of sound that claim hours. Its edit list, which would
    cut the track back to the length first written, is turned into free space. */
inline juce::MemoryBlock mp4PacketsLasting (juce::MemoryBlock song, juce::uint32 ticks)
{
    for (auto edts : detail::mp4Boxes (song, "edts"))
        std::memcpy (static_cast<char*> (song.getData()) + edts + 4, "free", 4);
    for (auto stts : detail::mp4Boxes (song, "stts"))
    {
        const auto entries = detail::getBig (song, stts + 12);
        for (juce::uint32 i = 0; i < entries && stts + 24 + 8 * i <= song.getSize(); ++i)
            detail::setBig (song, stts + 20 + 8 * i, ticks, 4);
    }
    return song;
}

/** An Apple Lossless song in MPEG-4 whose sample description and codec settings both say
    `channels` channels at `rate` Hz. */
inline juce::MemoryBlock alacClaiming (juce::MemoryBlock song, int channels, juce::uint32 rate)
{
    for (auto entry : detail::mp4Boxes (song, "alac"))
    {
        if (detail::getBig (song, entry) == 36)
        {
            // The codec's own settings: 12 bytes of box, then 24 of settings.
            detail::setBig (song, entry + 21, (juce::uint64) channels, 1);
            detail::setBig (song, entry + 32, rate, 4);
        }
        else
        {
            detail::setBig (song, entry + 24, (juce::uint64) channels, 2);
            detail::setBig (song, entry + 32, (juce::uint64) (rate < 65536 ? rate : 0) << 16, 4);
        }
    }
    return song;
}

/** A WMA song whose header states `seconds` of sound. */
inline juce::MemoryBlock asfClaiming (juce::MemoryBlock song, double seconds)
{
    if (const auto at = detail::asfObject (song, detail::asfFileProperties); at != 0)
    {
        const auto prerollMs = juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (song.getData()) + at + 80);
        // In 100 ns units, with the pre-roll, which readers take off.
        detail::setLittle (song, at + 64, (juce::uint64) ((seconds * 1000.0 + (double) prerollMs) * 10000.0), 8);
    }
    return song;
}

/** A WMA song whose header states `channels` channels at `rate` Hz. */
inline juce::MemoryBlock asfWithFormat (juce::MemoryBlock song, int channels, juce::uint32 rate)
{
    if (const auto at = detail::asfObject (song, detail::asfStreamProperties); at != 0)
    {
        // The stream's WAVEFORMATEX follows 78 bytes of the object.
        detail::setLittle (song, at + 78 + 2, (juce::uint64) channels, 2);
        detail::setLittle (song, at + 78 + 4, rate, 4);
    }
    return song;
}

/** A second of 44.1 kHz 16-bit mono AIFF (some 88 KB of samples) carrying `markChunks` MARK
    chunks of 65535 markers each (655 KB a chunk), between its COMM and SSND chunks. */
inline juce::MemoryBlock aiffWithMarkers (int markChunks)
{
    constexpr juce::uint32 frames = 44100;
    constexpr juce::uint32 markers = 65535;
    constexpr juce::uint32 markBytes = 2 + markers * 10; // id, position, a three-letter name
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    detail::putBig (out, 4 + 26 + (juce::uint32) markChunks * (8 + markBytes) + 16 + frames * 2, 4);
    out.write ("AIFFCOMM", 8);
    detail::putBig (out, 18, 4);
    detail::putBig (out, 1, 2);
    detail::putBig (out, frames, 4);
    detail::putBig (out, 16, 2);
    const juce::uint8 rate[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    out.write (rate, 10);
    for (int c = 0; c < markChunks; ++c)
    {
        out.write ("MARK", 4);
        detail::putBig (out, markBytes, 4);
        detail::putBig (out, markers, 2);
        for (juce::uint32 m = 0; m < markers; ++m)
        {
            detail::putBig (out, m + 1, 2);
            detail::putBig (out, m % frames, 4);
            out.writeByte (3);
            out.write ("cue", 3);
        }
    }
    out.write ("SSND", 4);
    detail::putBig (out, 8 + frames * 2, 4);
    detail::putBig (out, 0, 4);
    detail::putBig (out, 0, 4);
    for (juce::uint32 i = 0; i < frames; ++i)
        detail::putBig (out, (juce::uint32) (i % 100) * 100, 2);
    return out.getMemoryBlock();
}

/** A second of 48 kHz 16-bit mono WAV (96 KB of samples) whose LIST chunk, before the
    samples, names `labels` cue labels of 16 bytes each. */
inline juce::MemoryBlock wavWithLabels (juce::uint32 labels)
{
    constexpr juce::uint32 frames = 48000;
    const juce::uint32 listBytes = 4 + labels * 16;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    detail::putLittle (out, 4 + 24 + 8 + listBytes + 8 + frames * 2, 4);
    out.write ("WAVEfmt ", 8);
    detail::putLittle (out, 16, 4);
    detail::putLittle (out, 1, 2);
    detail::putLittle (out, 1, 2);
    detail::putLittle (out, 48000, 4);
    detail::putLittle (out, 96000, 4);
    detail::putLittle (out, 2, 2);
    detail::putLittle (out, 16, 2);
    out.write ("LIST", 4);
    detail::putLittle (out, listBytes, 4);
    out.write ("adtl", 4);
    for (juce::uint32 i = 0; i < labels; ++i)
    {
        out.write ("labl", 4);
        detail::putLittle (out, 8, 4);
        detail::putLittle (out, i + 1, 4);
        out.write ("cue", 4); // with its terminating zero
    }
    out.write ("data", 4);
    detail::putLittle (out, frames * 2, 4);
    for (juce::uint32 i = 0; i < frames; ++i)
        detail::putLittle (out, (i % 100) * 100, 2);
    return out.getMemoryBlock();
}

inline juce::File write (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}
} // namespace tov::test::hostile
