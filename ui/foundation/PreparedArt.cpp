#include "ui/foundation/PreparedArt.h"

#include "common/AppPaths.h"
#include "common/UnityId.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

#include <jpeglib.h>

#include <jerror.h>

#include <gif_lib.h>

namespace ZB
{
namespace TOV_UNITY_ID
{
namespace
{
    constexpr int pieceBytes = 65536;

    bool stopRequested (const PreparedArt::Cancel& cancel)
    {
        return cancel && cancel();
    }

    juce::uint64 readU64 (const juce::uint8* p)
    {
        return (juce::uint64) juce::ByteOrder::littleEndianInt (p) | ((juce::uint64) juce::ByteOrder::littleEndianInt (p + 4) << 32);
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
        auto file = AppPaths::openRegularFile (PreparedArt::twinOf (source), PreparedArt::maxTwinBytes);
        if (file == nullptr)
            return {};
        juce::BufferedInputStream in (file.release(), pieceBytes, true);

        const auto total = in.getTotalLength();
        if (total < PreparedArt::headerBytes + PreparedArt::trailerBytes)
            return {};

        juce::uint8 header[PreparedArt::headerBytes];
        if (!PreparedArt::readExact (in, header, PreparedArt::headerBytes, cancel))
            return {};

        const auto width = juce::ByteOrder::littleEndianInt (header + 12);
        const auto height = juce::ByteOrder::littleEndianInt (header + 16);
        const auto format = juce::ByteOrder::littleEndianInt (header + 20);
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

                const auto x0 = (juce::int32) juce::ByteOrder::littleEndianInt (record);
                const auto count = (juce::int32) juce::ByteOrder::littleEndianInt (record + 4);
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
    // to the twins' limits so a small file cannot demand gigabytes, and rows go straight into
    // the picture that is handed out, so a picture is held once while it is decoded.

    bool withinPictureLimits (juce::uint64 width, juce::uint64 height)
    {
        return width >= 1 && height >= 1 && width <= PreparedArt::maxSide && height <= PreparedArt::maxSide && width * height <= PreparedArt::maxPixels;
    }

    /** Where decoded pixels go: the whole picture as it is, or its centred square shrunk by
        a whole factor (the mean of each factor × factor box), so a picture that is only
        shown small is never held at full size. Pixels arrive as R, G, B[, A] runs, possibly
        every n-th pixel of a row (interlaced passes). */
    class Raster
    {
    public:
        /** side 0: the whole picture. Else the centred square, reduced while its side stays
            at least side. */
        Raster (int width_, int height_, bool alpha_, int side)
            : width (width_)
            , height (height_)
            , alpha (alpha_)
        {
            if (side <= 0)
            {
                outWidth = width;
                outHeight = height;
                return;
            }
            const int square = std::min (width, height);
            factor = std::max (1, square / side);
            outWidth = outHeight = square / factor;
            const int used = outWidth * factor;
            left = (width - used) / 2;
            top = (height - used) / 2;
        }

        bool allocate()
        {
            if (factor == 1)
            {
                image = juce::Image (alpha ? juce::Image::ARGB : juce::Image::RGB, outWidth, outHeight, alpha, juce::SoftwareImageType());
                bits = std::make_unique<juce::Image::BitmapData> (image, juce::Image::BitmapData::readWrite);
                return bits->data != nullptr;
            }
            sums.assign ((size_t) outWidth * (size_t) outHeight * 4, 0);
            return true;
        }

        /** count pixels of row y, the first at column x0, then every step-th. */
        void put (int y, int x0, int step, const juce::uint8* src, int count, int bytesPerPixel)
        {
            if (factor == 1)
            {
                if (y < top || y >= top + outHeight)
                    return;
                auto* line = bits->getLinePointer (y - top);
                for (int i = 0; i < count; ++i, src += bytesPerPixel)
                {
                    const int x = x0 + i * step - left;
                    if (x < 0 || x >= outWidth)
                        continue;
                    auto* dest = line + (size_t) x * (size_t) bits->pixelStride;
                    if (alpha)
                    {
                        auto* pixel = reinterpret_cast<juce::PixelARGB*> (dest);
                        pixel->setARGB (bytesPerPixel == 4 ? src[3] : 0xff, src[0], src[1], src[2]);
                        pixel->premultiply();
                    }
                    else
                    {
                        reinterpret_cast<juce::PixelRGB*> (dest)->setARGB (0xff, src[0], src[1], src[2]);
                    }
                }
                return;
            }

            const int row = y - top;
            if (row < 0 || row >= outHeight * factor)
                return;
            auto* sumRow = sums.data() + (size_t) (row / factor) * (size_t) outWidth * 4;
            for (int i = 0; i < count; ++i, src += bytesPerPixel)
            {
                const int x = x0 + i * step - left;
                if (x < 0 || x >= outWidth * factor)
                    continue;
                auto* s = sumRow + (size_t) (x / factor) * 4;
                // Premultiplied before averaging, exactly as the whole picture would hold them.
                juce::PixelARGB pixel;
                pixel.setARGB (alpha && bytesPerPixel == 4 ? src[3] : 0xff, src[0], src[1], src[2]);
                pixel.premultiply();
                s[0] += pixel.getRed();
                s[1] += pixel.getGreen();
                s[2] += pixel.getBlue();
                s[3] += pixel.getAlpha();
            }
        }

        juce::Image finish()
        {
            if (factor == 1)
            {
                bits.reset();
                return image;
            }
            juce::Image out (alpha ? juce::Image::ARGB : juce::Image::RGB, outWidth, outHeight, false, juce::SoftwareImageType());
            const juce::Image::BitmapData outBits (out, juce::Image::BitmapData::writeOnly);
            if (outBits.data == nullptr)
                return {};
            const auto boxes = (juce::uint32) factor * (juce::uint32) factor;
            const auto mean = [boxes] (juce::uint32 v)
            { return (juce::uint8) ((v + boxes / 2) / boxes); };
            for (int y = 0; y < outHeight; ++y)
            {
                const auto* s = sums.data() + (size_t) y * (size_t) outWidth * 4;
                auto* dest = outBits.getLinePointer (y);
                for (int x = 0; x < outWidth; ++x, s += 4, dest += outBits.pixelStride)
                {
                    if (alpha)
                        reinterpret_cast<juce::PixelARGB*> (dest)->setARGB (mean (s[3]), mean (s[0]), mean (s[1]), mean (s[2]));
                    else
                        reinterpret_cast<juce::PixelRGB*> (dest)->setARGB (0xff, mean (s[0]), mean (s[1]), mean (s[2]));
                }
            }
            return out;
        }

    private:
        int width, height;
        bool alpha;
        int factor = 1, left = 0, top = 0, outWidth = 0, outHeight = 0;
        juce::Image image;
        std::unique_ptr<juce::Image::BitmapData> bits;
        std::vector<juce::uint32> sums;
    };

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
        int side = 0;
        const PreparedArt::Cancel* cancel = nullptr;
        std::unique_ptr<Raster> raster;
        std::unique_ptr<juce::uint8[]> row;

        ~PngState() { png_destroy_read_struct (&png, &info, nullptr); }
    };

    // Runs inside the setjmp guard: no locals with destructors, since a longjmp skips them.
    bool readPng (PngState& s)
    {
        png_set_read_fn (s.png, &s.input, pngRead);
        png_set_user_limits (s.png, PreparedArt::maxSide, PreparedArt::maxSide);
        png_read_info (s.png, s.info);

        png_uint_32 width = 0, height = 0;
        int bitDepth = 0, colourType = 0, interlace = 0;
        png_get_IHDR (s.png, s.info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
        if (!withinPictureLimits (width, height))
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
        const bool hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || numTrans != 0;

        if (png_get_valid (s.png, s.info, PNG_INFO_tRNS))
            png_set_expand (s.png);
        png_set_add_alpha (s.png, 0xff, PNG_FILLER_AFTER);
        // Interlaced passes are taken one by one, each row put where its pixels belong, so no
        // full-size buffer is needed to merge them.
        png_read_update_info (s.png, s.info);
        if (png_get_rowbytes (s.png, s.info) != (size_t) width * 4)
            return false;

        s.raster = std::make_unique<Raster> ((int) width, (int) height, hasAlpha, s.side);
        s.row.reset (new (std::nothrow) juce::uint8[(size_t) width * 4]);
        if (s.row == nullptr || !s.raster->allocate())
            return false;

        const int passes = interlace == PNG_INTERLACE_ADAM7 ? 7 : 1;
        for (int pass = 0; pass < passes; ++pass)
        {
            const bool adam7 = passes == 7;
            const auto columns = adam7 ? PNG_PASS_COLS (width, pass) : width;
            const auto rows = adam7 ? PNG_PASS_ROWS (height, pass) : height;
            if (columns == 0 || rows == 0)
                continue; // the library skips empty passes too
            const int firstColumn = adam7 ? PNG_PASS_START_COL (pass) : 0;
            const int columnStep = adam7 ? PNG_PASS_COL_OFFSET (pass) : 1;
            const int firstRow = adam7 ? PNG_PASS_START_ROW (pass) : 0;
            const int rowStep = adam7 ? PNG_PASS_ROW_OFFSET (pass) : 1;
            for (png_uint_32 r = 0; r < rows; ++r)
            {
                if (stopRequested (*s.cancel))
                    return false;
                png_read_row (s.png, s.row.get(), nullptr);
                s.raster->put (firstRow + (int) r * rowStep, firstColumn, columnStep, s.row.get(), (int) columns, 4);
            }
        }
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

    juce::Image decodePng (const juce::MemoryBlock& bytes, int side, const PreparedArt::Cancel& cancel)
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
        state->side = side;
        state->cancel = &cancel;

        // setjmp may only stand alone in a condition.
        if (setjmp (png_jmpbuf (state->png)) != 0)
            return {};
        if (!readPng (*state))
            return {};
        return state->raster->finish();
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

    // Warnings are let through (real files carry harmless ones), except running out of data
    // and a marker in the middle of a scan's data, which is where a file cut short and closed
    // with an end marker stops: the library would go on with made-up grey blocks, so a
    // picture cut short would pass.
    void jpegWarning (j_common_ptr info, int level)
    {
        if (level < 0 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER))
            jpegFail (info);
    }

    struct JpegProgress
    {
        jpeg_progress_mgr manager;
        const PreparedArt::Cancel* cancel;
        // Per component and coefficient, the precision its scans have brought it to: the
        // point transform of the latest scan that held it, -1 before any did.
        int precision[MAX_COMPONENTS][DCTSIZE2];
    };

    // Called by the library many times per scan, at least once while each scan is the
    // current one. Each scan of a progressive picture passes over every block again, so a
    // file repeating scans could cost minutes; a picture with more scans than any encoder
    // writes is refused, and a stopped load ends here.
    void jpegProgress (j_common_ptr common)
    {
        auto* info = reinterpret_cast<j_decompress_ptr> (common);
        auto* progress = reinterpret_cast<JpegProgress*> (common->progress);
        if (info->input_scan_number > PreparedArt::maxScans || stopRequested (*progress->cancel))
            jpegFail (common);

        // A sequential scan carries its components whole; a progressive one the
        // coefficients Ss to Se, to the precision Al.
        const int first = info->progressive_mode ? info->Ss : 0;
        const int last = info->progressive_mode ? std::min (info->Se, DCTSIZE2 - 1) : DCTSIZE2 - 1;
        const int bits = info->progressive_mode ? info->Al : 0;
        for (int i = 0; i < info->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i)
        {
            const auto c = info->cur_comp_info[i]->component_index;
            if (c >= 0 && c < MAX_COMPONENTS)
                for (int k = std::max (first, 0); k <= last; ++k)
                    progress->precision[c][k] = bits;
        }
    }

    // Whether the decoder reached the picture's last scan: every coefficient of every
    // component had its scans, to full precision. A file cut at the end of a scan and closed
    // with an end marker decodes without a warning, with the rest grey or blurred.
    bool jpegScansComplete (const jpeg_decompress_struct& info, const JpegProgress& progress)
    {
        for (int c = 0; c < info.num_components && c < MAX_COMPONENTS; ++c)
            for (int k = 0; k < DCTSIZE2; ++k)
                if (progress.precision[c][k] != 0)
                    return false;
        return true;
    }

    struct JpegState
    {
        jpeg_decompress_struct info{};
        JpegError error{};
        JpegProgress progress{};
        bool created = false;
        int side = 0;
        std::unique_ptr<Raster> raster;
        std::unique_ptr<juce::uint8[]> row;

        ~JpegState()
        {
            if (created)
                jpeg_destroy_decompress (&info);
        }
    };

    // With Huffman coding every block of every component costs at least one bit, so a file
    // too short for its declared size is refused before anything is allocated for it.
    // Arithmetic coding can take less for blocks of one flat colour, but a picture worth
    // showing takes more, and without the check a hundred bytes claiming 8000 x 8000 pixels
    // would decode as that much grey.
    bool jpegLongEnough (const jpeg_decompress_struct& info, size_t bytes)
    {
        juce::uint64 blocks = 0;
        for (int c = 0; c < info.num_components; ++c)
            blocks += (juce::uint64) info.comp_info[c].width_in_blocks * (juce::uint64) info.comp_info[c].height_in_blocks;
        return blocks <= (juce::uint64) bytes * 8;
    }

    // Runs inside the setjmp guard, like readPng.
    bool readJpeg (JpegState& s, const juce::MemoryBlock& bytes)
    {
        jpeg_create_decompress (&s.info);
        s.created = true;
        s.info.progress = &s.progress.manager;
        jpeg_mem_src (&s.info, static_cast<const unsigned char*> (bytes.getData()), (unsigned long) bytes.getSize());
        if (jpeg_read_header (&s.info, TRUE) != JPEG_HEADER_OK)
            return false;
        if (!withinPictureLimits (s.info.image_width, s.info.image_height) || !jpegLongEnough (s.info, bytes.getSize()))
            return false;

        // A picture wanted small is scaled down by the library itself, which is far cheaper.
        s.info.scale_num = 1;
        s.info.scale_denom = 1;
        if (s.side > 0)
        {
            const auto shorter = std::min (s.info.image_width, s.info.image_height);
            for (unsigned int denom : { 8u, 4u, 2u })
                if ((shorter + denom - 1) / denom >= (unsigned int) s.side)
                {
                    s.info.scale_denom = denom;
                    break;
                }
        }
        s.info.out_color_space = JCS_RGB;
        jpeg_calc_output_dimensions (&s.info);
        if (!withinPictureLimits (s.info.output_width, s.info.output_height))
            return false;
        const int width = (int) s.info.output_width;

        s.raster = std::make_unique<Raster> (width, (int) s.info.output_height, false, s.side);
        s.row.reset (new (std::nothrow) juce::uint8[(size_t) width * 3]);
        if (s.row == nullptr || !s.raster->allocate())
            return false;
        if (!jpeg_start_decompress (&s.info))
            return false;
        if (s.info.output_components != 3)
            return false;

        while (s.info.output_scanline < s.info.output_height)
        {
            const int y = (int) s.info.output_scanline;
            JSAMPROW row = s.row.get();
            if (jpeg_read_scanlines (&s.info, &row, 1) != 1)
                return false;
            s.raster->put (y, 0, 1, s.row.get(), width, 3);
        }
        jpeg_finish_decompress (&s.info);
        return jpegScansComplete (s.info, s.progress);
    }

    juce::Image decodeJpeg (const juce::MemoryBlock& bytes, int side, const PreparedArt::Cancel& cancel)
    {
        auto state = std::make_unique<JpegState>();
        state->info.err = jpeg_std_error (&state->error.manager);
        state->error.manager.error_exit = jpegFail;
        state->error.manager.output_message = jpegQuiet;
        state->error.manager.emit_message = jpegWarning;
        state->progress.manager.progress_monitor = jpegProgress;
        state->progress.cancel = &cancel;
        for (auto& component : state->progress.precision)
            std::fill (std::begin (component), std::end (component), -1);
        state->side = side;

        if (setjmp (state->error.jump) != 0)
            return {};
        if (!readJpeg (*state, bytes))
            return {};
        return state->raster->finish();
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
    juce::Image decodeGif (const juce::MemoryBlock& bytes, int side, const PreparedArt::Cancel& cancel)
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
        Raster raster (width, height, transparent >= 0, side);
        if (!raster.allocate())
            return {};

        // Interlaced pictures store every 8th row from 0, every 8th from 4, every 4th from 2,
        // then every 2nd from 1.
        static constexpr int firstRow[] = { 0, 4, 2, 1 };
        static constexpr int rowStep[] = { 8, 8, 4, 2 };
        const int passes = desc.Interlace ? 4 : 1;

        std::vector<GifPixelType> line ((size_t) width);
        std::vector<juce::uint8> rgba ((size_t) width * 4);
        for (int pass = 0; pass < passes; ++pass)
        {
            const int from = desc.Interlace ? firstRow[pass] : 0;
            const int step = desc.Interlace ? rowStep[pass] : 1;
            for (int y = from; y < height; y += step)
            {
                if (stopRequested (cancel))
                    return {};
                if (DGifGetLine (gif.get(), line.data(), width) == GIF_ERROR)
                    return {};

                for (int x = 0; x < width; ++x)
                {
                    const int index = line[(size_t) x];
                    auto* p = rgba.data() + (size_t) x * 4;
                    if (index == transparent)
                    {
                        std::memset (p, 0, 4);
                        continue;
                    }
                    if (index >= colours->ColorCount)
                        return {};
                    const auto& c = colours->Colors[index];
                    p[0] = c.Red;
                    p[1] = c.Green;
                    p[2] = c.Blue;
                    p[3] = 0xff;
                }
                raster.put (y, 0, 1, rgba.data(), width, 4);
            }
        }
        return raster.finish();
    }

    juce::Image decodeFile (const juce::File& source, int side, const PreparedArt::Cancel& cancel)
    {
        try
        {
            const auto read = AppPaths::readRegularFile (source, PreparedArt::maxSourceBytes);
            if (!read.has_value())
                return {};
            const auto& bytes = *read;

            // Recognised by content, as the framework does: PNG, then JPEG, then GIF. No byte of
            // a source reaches the framework's own readers.
            const auto* b = static_cast<const juce::uint8*> (bytes.getData());
            const auto size = bytes.getSize();
            if (size >= 4 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
                return decodePng (bytes, side, cancel);
            if (size >= 24 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff)
                return decodeJpeg (bytes, side, cancel);
            if (size >= 6 && (std::memcmp (b, "GIF87a", 6) == 0 || std::memcmp (b, "GIF89a", 6) == 0))
                return decodeGif (bytes, side, cancel);
            return {};
        }
        catch (...)
        {
            // Out of memory for a large picture, or a decoder that throws: no picture.
            return {};
        }
    }
} // namespace
} // namespace TOV_UNITY_ID

//==============================================================================
juce::Image PreparedArt::load (const juce::File& source, const Cancel& cancel)
{
    using namespace TOV_UNITY_ID;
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
            image = decode (source, cancel);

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

juce::Image PreparedArt::decode (const juce::File& source, const Cancel& cancel)
{
    using namespace TOV_UNITY_ID;
    return decodeFile (source, 0, cancel);
}

juce::Image PreparedArt::decodeSquare (const juce::File& source, int side, const Cancel& cancel)
{
    using namespace TOV_UNITY_ID;
    return decodeFile (source, std::max (1, side), cancel);
}

juce::Image PreparedArt::read (const juce::File& source, juce::int64 stamp, const Cancel& cancel)
{
    using namespace TOV_UNITY_ID;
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
    using namespace TOV_UNITY_ID;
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
    using namespace TOV_UNITY_ID;
    const auto opened = AppPaths::openRegularFile (source, maxSourceBytes);
    if (opened == nullptr)
        return {};
    auto& in = *opened;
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

    // The stream ends at the length the file had when opened; a file that has another
    // length now changed while it was read, and the digest is not of the picture that
    // will be decoded.
    if (source.getSize() != length)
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
    using namespace TOV_UNITY_ID;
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
