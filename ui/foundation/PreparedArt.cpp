#include "ui/foundation/PreparedArt.h"

#include "audio/AppPaths.h"

#include <sys/stat.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

#include <jpeglib.h>

#include <gif_lib.h>

namespace ZB
{
namespace
{
    constexpr int pieceBytes = 65536;

    bool stopRequested (const PreparedArt::Cancel& cancel)
    {
        return cancel && cancel();
    }

    // Only regular files are opened: a FIFO or a device named like a picture would block the
    // open or never end, and a symbolic-link loop simply fails here.
    juce::uint32 readU32 (const juce::uint8* p)
    {
        return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
    }

    juce::uint64 readU64 (const juce::uint8* p)
    {
        return (juce::uint64) readU32 (p) | ((juce::uint64) readU32 (p + 4) << 32);
    }

    // The file holds RGB as R, G, B and ARGB as B, G, R, A; the framework's pixel layout is
    // platform-dependent (RGB is B, G, R on Linux), so the run is reordered in place.
    void toMemoryOrder (juce::uint8* p, int count, juce::uint32 format)
    {
        if (format == PreparedArt::formatRgb)
        {
            if constexpr (juce::PixelRGB::indexR == 0 && juce::PixelRGB::indexG == 1 && juce::PixelRGB::indexB == 2)
                return;

            for (int i = 0; i < count; ++i, p += 3)
            {
                const juce::uint8 r = p[0], g = p[1], b = p[2];
                p[juce::PixelRGB::indexR] = r;
                p[juce::PixelRGB::indexG] = g;
                p[juce::PixelRGB::indexB] = b;
            }
            return;
        }

        if constexpr (juce::PixelARGB::indexB == 0 && juce::PixelARGB::indexG == 1 && juce::PixelARGB::indexR == 2 && juce::PixelARGB::indexA == 3)
            return;

        for (int i = 0; i < count; ++i, p += 4)
        {
            const juce::uint8 b = p[0], g = p[1], r = p[2], a = p[3];
            p[juce::PixelARGB::indexB] = b;
            p[juce::PixelARGB::indexG] = g;
            p[juce::PixelARGB::indexR] = r;
            p[juce::PixelARGB::indexA] = a;
        }
    }

    bool decompressExactly (PreparedArt::Unpacker& unpacker, void* destination, size_t n)
    {
        ZSTD_outBuffer output{ destination, n, 0 };
        while (output.pos < output.size)
        {
            // A frame that ended before the rows did; a second frame after it is not read either.
            if (unpacker.frameFinished())
                return false;
            if (!unpacker.step (output))
                return false;
        }
        return true;
    }

    juce::Image readTwin (const juce::File& source, juce::int64 stamp, const PreparedArt::Cancel& cancel)
    {
        const auto twin = PreparedArt::twinOf (source);
        if (!AppPaths::isRegularFile (twin))
            return {};

        auto file = std::make_unique<juce::FileInputStream> (twin);
        if (file->failedToOpen())
            return {};
        juce::BufferedInputStream in (file.release(), pieceBytes, true);

        const auto total = in.getTotalLength();
        if (total < PreparedArt::headerBytes + PreparedArt::trailerBytes)
            return {};

        juce::uint8 header[PreparedArt::headerBytes];
        if (!PreparedArt::readExact (in, header, PreparedArt::headerBytes, cancel))
            return {};

        const auto width = readU32 (header + 12);
        const auto height = readU32 (header + 16);
        const auto format = readU32 (header + 20);
        const auto payloadLength = (juce::int64) readU64 (header + 24);

        if (std::memcmp (header, PreparedArt::magic, 4) != 0)
            return {};
        if (readU64 (header + 4) != (juce::uint64) stamp)
            return {};
        if (width < 1 || width > PreparedArt::maxSide || height < 1 || height > PreparedArt::maxSide)
            return {};
        if ((juce::uint64) width * height > PreparedArt::maxPixels)
            return {};
        if (format != PreparedArt::formatRgb && format != PreparedArt::formatArgb)
            return {};
        // Compared without adding to the length, which may be anything up to 2^63 - 1.
        if (payloadLength <= 0 || total - (PreparedArt::headerBytes + PreparedArt::trailerBytes) != payloadLength)
            return {};

        if (stopRequested (cancel))
            return {};

        const int bytesPerPixel = format == PreparedArt::formatRgb ? 3 : 4;
        juce::Image image (format == PreparedArt::formatRgb ? juce::Image::RGB : juce::Image::ARGB,
                           (int) width,
                           (int) height,
                           true,
                           juce::SoftwareImageType());
        {
            juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
            // The framework does not throw when the pixel memory cannot be had; it leaves it null.
            if (bits.data == nullptr || bits.pixelStride != bytesPerPixel)
                return {};

            PreparedArt::Unpacker unpacker (in, payloadLength, cancel);
            if (!unpacker.isOk())
                return {};

            for (int y = 0; y < (int) height; ++y)
            {
                juce::uint8 record[8];
                if (!decompressExactly (unpacker, record, sizeof (record)))
                    return {};

                const auto x0 = (juce::int32) readU32 (record);
                const auto count = (juce::int32) readU32 (record + 4);
                if ((juce::uint32) x0 > width || count < 0 || count > (juce::int32) width - x0)
                    return {};

                if (count > 0)
                {
                    auto* run = bits.getLinePointer (y) + (size_t) x0 * (size_t) bytesPerPixel;
                    if (!decompressExactly (unpacker, run, (size_t) count * (size_t) bytesPerPixel))
                        return {};
                    toMemoryOrder (run, count, format);
                }
            }

            if (!unpacker.finished())
                return {};
        }

        char trailer[PreparedArt::trailerBytes];
        if (!PreparedArt::readExact (in, trailer, PreparedArt::trailerBytes, cancel))
            return {};
        if (std::memcmp (trailer, PreparedArt::magic, 4) != 0 || in.getPosition() != total)
            return {};

        if (stopRequested (cancel))
            return {};
        return image;
    }

    //==============================================================================
    // Decoding the source. The framework's PNG and JPEG readers, built against the system's
    // libraries, return from their error handlers (or jump into a frame that has already
    // returned), and its GIF reader trusts every size and index in the file, so a damaged
    // picture crashes the process. These readers make the same pictures from good files
    // (same formats, same premultiplied pixels) and give nothing for bad ones. Sizes are held
    // to the twins' limits so a small file cannot demand gigabytes.

    bool withinPictureLimits (juce::uint64 width, juce::uint64 height)
    {
        return width >= 1 && height >= 1 && width <= PreparedArt::maxSide && height <= PreparedArt::maxSide && width * height <= PreparedArt::maxPixels;
    }

    struct PngInput
    {
        const juce::uint8* data;
        size_t size;
        size_t position;
    };

    [[noreturn]] void pngFail (png_structp png, png_const_charp)
    {
        png_longjmp (png, 1);
    }

    void pngWarning (png_structp, png_const_charp) {}

    void pngRead (png_structp png, png_bytep out, png_size_t n)
    {
        auto* input = static_cast<PngInput*> (png_get_io_ptr (png));
        if (n > input->size - input->position)
            png_error (png, "truncated");
        std::memcpy (out, input->data + input->position, n);
        input->position += n;
    }

    // Everything touched between setjmp and a possible longjmp lives here, on the heap, so its
    // values are sure after the jump and it is freed by the destructor either way.
    struct PngState
    {
        png_structp png = nullptr;
        png_infop info = nullptr;
        PngInput input{};
        png_uint_32 width = 0, height = 0;
        bool hasAlpha = false;
        std::unique_ptr<juce::uint8[]> pixels;
        std::unique_ptr<png_bytep[]> rows;

        ~PngState() { png_destroy_read_struct (&png, &info, nullptr); }
    };

    // Runs inside the setjmp guard: no locals with destructors, since a longjmp skips them.
    bool readPng (PngState& s)
    {
        png_set_read_fn (s.png, &s.input, pngRead);
        png_set_user_limits (s.png, PreparedArt::maxSide, PreparedArt::maxSide);
        png_read_info (s.png, s.info);

        int bitDepth = 0, colourType = 0, interlace = 0;
        png_get_IHDR (s.png, s.info, &s.width, &s.height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
        if (!withinPictureLimits (s.width, s.height))
            return false;

        if (bitDepth == 16)
            png_set_strip_16 (s.png);
        if (colourType == PNG_COLOR_TYPE_PALETTE)
            png_set_expand (s.png);
        if (bitDepth < 8)
            png_set_expand (s.png);
        if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb (s.png);

        png_bytep transAlpha = nullptr;
        png_color_16p transColour = nullptr;
        int numTrans = 0;
        png_get_tRNS (s.png, s.info, &transAlpha, &numTrans, &transColour);
        s.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || numTrans != 0;

        if (png_get_valid (s.png, s.info, PNG_INFO_tRNS))
            png_set_expand (s.png);
        png_set_add_alpha (s.png, 0xff, PNG_FILLER_AFTER);

        const size_t stride = (size_t) s.width * 4;
        s.pixels.reset (new (std::nothrow) juce::uint8[stride * s.height]);
        s.rows.reset (new (std::nothrow) png_bytep[s.height]);
        if (s.pixels == nullptr || s.rows == nullptr)
            return false;
        for (size_t y = 0; y < s.height; ++y)
            s.rows[y] = s.pixels.get() + stride * y;

        png_read_image (s.png, s.rows.get());
        png_read_end (s.png, s.info);
        return true;
    }

    // Whether every chunk up to IEND lies inside the file. The library allocates and clears
    // a chunk's claimed length (up to 2 GiB) before it finds the file too short, so a few
    // hundred bytes could cost a gigabyte; such a file is refused before decoding.
    bool pngChunksFit (const juce::MemoryBlock& bytes)
    {
        const auto* b = static_cast<const juce::uint8*> (bytes.getData());
        const auto size = bytes.getSize();
        for (size_t at = 8; at + 12 <= size;)
        {
            const auto length = (size_t) b[at] << 24 | (size_t) b[at + 1] << 16 | (size_t) b[at + 2] << 8 | b[at + 3];
            if (length > size - at - 12)
                return false;
            if (std::memcmp (b + at + 4, "IEND", 4) == 0)
                return true;
            at += 12 + length;
        }
        return false;
    }

    juce::Image decodePng (const juce::MemoryBlock& bytes)
    {
        if (!pngChunksFit (bytes))
            return {};

        auto state = std::make_unique<PngState>();
        state->png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngWarning);
        if (state->png == nullptr)
            return {};
        state->info = png_create_info_struct (state->png);
        if (state->info == nullptr)
            return {};
        state->input = { static_cast<const juce::uint8*> (bytes.getData()), bytes.getSize(), 0 };

        // setjmp may only stand alone in a condition.
        if (setjmp (png_jmpbuf (state->png)) != 0)
            return {};
        if (!readPng (*state))
            return {};

        const auto width = (int) state->width, height = (int) state->height;
        juce::Image image (state->hasAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, state->hasAlpha, juce::SoftwareImageType());
        const juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
        if (bits.data == nullptr)
            return {};
        for (int y = 0; y < height; ++y)
        {
            const juce::uint8* src = state->rows[(size_t) y];
            auto* dest = bits.getLinePointer (y);
            for (int x = 0; x < width; ++x, src += 4, dest += bits.pixelStride)
            {
                if (state->hasAlpha)
                {
                    auto* pixel = reinterpret_cast<juce::PixelARGB*> (dest);
                    pixel->setARGB (src[3], src[0], src[1], src[2]);
                    pixel->premultiply();
                }
                else
                {
                    reinterpret_cast<juce::PixelRGB*> (dest)->setARGB (0, src[0], src[1], src[2]);
                }
            }
        }
        return image;
    }

    struct JpegError
    {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    };

    [[noreturn]] void jpegFail (j_common_ptr info)
    {
        std::longjmp (reinterpret_cast<JpegError*> (info->err)->jump, 1);
    }

    void jpegQuiet (j_common_ptr) {}
    void jpegQuietLevel (j_common_ptr, int) {}

    struct JpegState
    {
        jpeg_decompress_struct info{};
        JpegError error{};
        bool created = false;
        int width = 0, height = 0;
        std::unique_ptr<juce::uint8[]> pixels;

        ~JpegState()
        {
            if (created)
                jpeg_destroy_decompress (&info);
        }
    };

    // Runs inside the setjmp guard, like readPng.
    bool readJpeg (JpegState& s, const juce::MemoryBlock& bytes)
    {
        jpeg_create_decompress (&s.info);
        s.created = true;
        jpeg_mem_src (&s.info, static_cast<const unsigned char*> (bytes.getData()), (unsigned long) bytes.getSize());
        if (jpeg_read_header (&s.info, TRUE) != JPEG_HEADER_OK)
            return false;
        jpeg_calc_output_dimensions (&s.info);
        if (!withinPictureLimits (s.info.output_width, s.info.output_height))
            return false;
        s.width = (int) s.info.output_width;
        s.height = (int) s.info.output_height;
        s.info.out_color_space = JCS_RGB;
        if (!jpeg_start_decompress (&s.info))
            return false;

        const size_t stride = (size_t) s.width * 3;
        s.pixels.reset (new (std::nothrow) juce::uint8[stride * (size_t) s.height]);
        if (s.pixels == nullptr)
            return false;
        while (s.info.output_scanline < s.info.output_height)
        {
            JSAMPROW row = s.pixels.get() + stride * s.info.output_scanline;
            if (jpeg_read_scanlines (&s.info, &row, 1) != 1)
                return false;
        }
        jpeg_finish_decompress (&s.info);
        return true;
    }

    juce::Image decodeJpeg (const juce::MemoryBlock& bytes)
    {
        auto state = std::make_unique<JpegState>();
        state->info.err = jpeg_std_error (&state->error.manager);
        state->error.manager.error_exit = jpegFail;
        state->error.manager.output_message = jpegQuiet;
        state->error.manager.emit_message = jpegQuietLevel;

        if (setjmp (state->error.jump) != 0)
            return {};
        if (!readJpeg (*state, bytes))
            return {};

        juce::Image image (juce::Image::RGB, state->width, state->height, false, juce::SoftwareImageType());
        const juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
        if (bits.data == nullptr)
            return {};
        for (int y = 0; y < state->height; ++y)
        {
            const juce::uint8* src = state->pixels.get() + (size_t) y * (size_t) state->width * 3;
            auto* dest = bits.getLinePointer (y);
            for (int x = 0; x < state->width; ++x, src += 3, dest += bits.pixelStride)
                reinterpret_cast<juce::PixelRGB*> (dest)->setARGB (0xff, src[0], src[1], src[2]);
        }
        return image;
    }

    struct GifInput
    {
        const juce::uint8* data;
        size_t size;
        size_t position;
    };

    int gifRead (GifFileType* gif, GifByteType* out, int n)
    {
        auto* input = static_cast<GifInput*> (gif->UserData);
        const auto count = std::min ((size_t) std::max (n, 0), input->size - input->position);
        std::memcpy (out, input->data + input->position, count);
        input->position += count;
        return (int) count;
    }

    struct GifClose
    {
        void operator() (GifFileType* gif) const noexcept { DGifCloseFile (gif, nullptr); }
    };

    // The framework's GIF reader writes past its picture and its tables on damaged files.
    // This gives what it gives for good ones: the first image at the size of its own
    // descriptor, ARGB with the transparent colour cleared when a graphics control block
    // names one, else RGB. A pixel whose index lies outside the colour map, a picture that
    // ends early, or an image that does not lie inside the logical screen gives nothing.
    juce::Image decodeGif (const juce::MemoryBlock& bytes)
    {
        GifInput input{ static_cast<const juce::uint8*> (bytes.getData()), bytes.getSize(), 0 };
        int error = 0;
        std::unique_ptr<GifFileType, GifClose> gif (DGifOpen (&input, gifRead, &error));
        if (gif == nullptr || !withinPictureLimits ((juce::uint64) gif->SWidth, (juce::uint64) gif->SHeight))
            return {};

        int transparent = -1;
        for (;;)
        {
            GifRecordType record = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType (gif.get(), &record) == GIF_ERROR)
                return {};
            if (record == IMAGE_DESC_RECORD_TYPE)
                break;
            if (record != EXTENSION_RECORD_TYPE)
                return {}; // the trailer, before any image

            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension (gif.get(), &code, &block) == GIF_ERROR)
                return {};
            // The first sub-block of a graphics control extension: flags, delay (2), index.
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4 && (block[1] & 1) != 0)
                transparent = block[4];
            while (block != nullptr)
                if (DGifGetExtensionNext (gif.get(), &block) == GIF_ERROR)
                    return {};
        }

        if (DGifGetImageDesc (gif.get()) == GIF_ERROR)
            return {};
        const auto& desc = gif->Image;
        if (desc.Left < 0 || desc.Top < 0 || !withinPictureLimits ((juce::uint64) desc.Width, (juce::uint64) desc.Height))
            return {};
        if ((juce::int64) desc.Left + desc.Width > gif->SWidth || (juce::int64) desc.Top + desc.Height > gif->SHeight)
            return {};
        const auto* colours = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
        if (colours == nullptr || colours->Colors == nullptr)
            return {};

        const auto width = desc.Width, height = desc.Height;
        const bool hasAlpha = transparent >= 0;
        juce::Image image (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, true, juce::SoftwareImageType());
        const juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
        if (bits.data == nullptr)
            return {};

        // Interlaced pictures store every 8th row from 0, every 8th from 4, every 4th from 2,
        // then every 2nd from 1.
        static constexpr int firstRow[] = { 0, 4, 2, 1 };
        static constexpr int rowStep[] = { 8, 8, 4, 2 };
        const int passes = desc.Interlace ? 4 : 1;

        std::vector<GifPixelType> line ((size_t) width);
        for (int pass = 0; pass < passes; ++pass)
        {
            const int from = desc.Interlace ? firstRow[pass] : 0;
            const int step = desc.Interlace ? rowStep[pass] : 1;
            for (int y = from; y < height; y += step)
            {
                if (DGifGetLine (gif.get(), line.data(), width) == GIF_ERROR)
                    return {};

                auto* dest = bits.getLinePointer (y);
                for (int x = 0; x < width; ++x, dest += bits.pixelStride)
                {
                    const int index = line[(size_t) x];
                    if (index == transparent)
                        continue; // already cleared
                    if (index >= colours->ColorCount)
                        return {};
                    const auto& c = colours->Colors[index];
                    if (hasAlpha)
                        reinterpret_cast<juce::PixelARGB*> (dest)->setARGB (0xff, c.Red, c.Green, c.Blue);
                    else
                        reinterpret_cast<juce::PixelRGB*> (dest)->setARGB (0xff, c.Red, c.Green, c.Blue);
                }
            }
        }
        return image;
    }
} // namespace

//==============================================================================
juce::Image PreparedArt::load (const juce::File& source, const Cancel& cancel)
{
    try
    {
        if (stopRequested (cancel))
            return {};

        const auto key = cacheKey (source);
        if (auto cached = juce::ImageCache::getFromHashCode (key); cached.isValid())
            return cached;

        const auto stamp = digest (source, cancel);
        if (!stamp.has_value())
            return {};

        auto image = read (source, (juce::int64) *stamp, cancel);
        if (stopRequested (cancel))
            return {};
        if (!image.isValid())
            image = decode (source);

        if (stopRequested (cancel))
            return {};
        if (image.isValid())
            juce::ImageCache::addImageToCache (image, key);
        return image;
    }
    catch (...)
    {
        // Out of memory for a large picture, or a decoder that throws: no picture.
        return {};
    }
}

juce::Image PreparedArt::decode (const juce::File& source)
{
    try
    {
        if (!AppPaths::isRegularFile (source))
            return {};
        juce::MemoryBlock bytes;
        if (!source.loadFileAsData (bytes))
            return {};

        // Recognised by content, as the framework does: PNG, then JPEG, then GIF. No byte of a
        // source reaches the framework's own readers.
        const auto* b = static_cast<const juce::uint8*> (bytes.getData());
        const auto size = bytes.getSize();
        if (size >= 4 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
            return decodePng (bytes);
        if (size >= 24 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff)
            return decodeJpeg (bytes);
        if (size >= 6 && (std::memcmp (b, "GIF87a", 6) == 0 || std::memcmp (b, "GIF89a", 6) == 0))
            return decodeGif (bytes);
        return {};
    }
    catch (...)
    {
        return {};
    }
}

juce::Image PreparedArt::read (const juce::File& source, juce::int64 stamp, const Cancel& cancel)
{
    try
    {
        return readTwin (source, stamp, cancel);
    }
    catch (...)
    {
        return {};
    }
}

bool PreparedArt::readExact (juce::InputStream& stream, void* destination, int n, const Cancel& cancel)
{
    auto* out = static_cast<char*> (destination);
    for (int done = 0; done < n;)
    {
        if (stopRequested (cancel))
            return false;
        const auto got = stream.read (out + done, juce::jmin (n - done, pieceBytes));
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

juce::File PreparedArt::twinOf (const juce::File& source)
{
    return source.withFileExtension (".zbart");
}

juce::int64 PreparedArt::cacheKey (const juce::File& source)
{
    // Unsigned arithmetic: the product may wrap, which is fine for a hash.
    const auto path = (juce::uint64) source.getFullPathName().hashCode64();
    const auto modified = (juce::uint64) source.getLastModificationTime().toMilliseconds();
    const auto size = (juce::uint64) source.getSize();
    return (juce::int64) (path ^ (modified * 31u) ^ size);
}

std::optional<juce::uint64> PreparedArt::digest (const juce::File& source, const Cancel& cancel)
{
    if (!AppPaths::isRegularFile (source))
        return {};

    juce::FileInputStream in (source);
    if (in.failedToOpen())
        return {};
    const auto length = in.getTotalLength();
    if (length < 0 || in.getPosition() != 0)
        return {};

    juce::HeapBlock<juce::uint8> buffer ((size_t) pieceBytes);
    auto hash = fnvOffsetBasis;
    for (auto left = length; left > 0;)
    {
        if (stopRequested (cancel))
            return {};
        const auto got = in.read (buffer.get(), (int) std::min<juce::int64> (left, pieceBytes));
        if (got <= 0)
            return {};
        for (int i = 0; i < got; ++i)
            hash = (hash ^ buffer[i]) * fnvPrime;
        left -= got;
    }

    if (stopRequested (cancel))
        return {};

    // A byte past the length seen at the start means the file grew: the digest is not of
    // the picture that will be decoded.
    juce::uint8 extra = 0;
    if (in.read (&extra, 1) > 0)
        return {};
    return hash;
}

//==============================================================================
PreparedArt::Unpacker::Unpacker (juce::InputStream& stream_, juce::int64 payloadLength, const Cancel& cancel_)
    : source (stream_)
    , remaining (payloadLength)
    , cancel (cancel_)
{
    stream.reset (ZSTD_createDStream());
    if (stream == nullptr)
        return;
    if (ZSTD_isError (ZSTD_initDStream (stream.get())))
        return;
    // Bounds the decompressor's memory: a frame asking for a larger window is refused.
    if (ZSTD_isError (ZSTD_DCtx_setParameter (stream.get(), ZSTD_d_windowLogMax, maxWindowLog)))
        return;
    inputBuffer.reset (new (std::nothrow) char[inputBytes]);
    ok = inputBuffer != nullptr;
}

PreparedArt::Unpacker::~Unpacker() = default;

bool PreparedArt::Unpacker::step (ZSTD_outBuffer& output)
{
    if (!ok)
        return false;
    if (stopRequested (cancel))
    {
        ok = false;
        return false;
    }

    bool payloadUsedUp = false;
    if (input.pos >= input.size)
    {
        if (remaining > 0)
        {
            const auto got = source.read (inputBuffer.get(), (int) std::min<juce::int64> (remaining, inputBytes));
            if (got <= 0)
            {
                ok = false;
                return false;
            }
            remaining -= got;
            input = { inputBuffer.get(), (size_t) got, 0 };
        }
        else
        {
            payloadUsedUp = true;
        }
    }

    const auto producedBefore = output.pos;
    const auto result = ZSTD_decompressStream (stream.get(), &output, &input);
    if (ZSTD_isError (result))
    {
        ok = false;
        return false;
    }
    frameDone = result == 0;

    // With the whole payload taken the library can still hand out data it holds; a call
    // that then yields nothing means the frame was cut short.
    if (payloadUsedUp && !frameDone && output.pos == producedBefore)
    {
        ok = false;
        return false;
    }
    return true;
}

bool PreparedArt::Unpacker::finished()
{
    while (ok)
    {
        if (frameDone)
            return input.pos >= input.size && remaining == 0;

        juce::uint8 probe = 0;
        ZSTD_outBuffer output{ &probe, 1, 0 };
        if (!step (output))
            return false;
        if (output.pos > 0)
        {
            ok = false;
            return false;
        }
    }
    return false;
}
} // namespace ZB
