#pragma once

#include <juce_graphics/juce_graphics.h>

#include <zstd.h>

#include <functional>
#include <memory>
#include <optional>

namespace ZB
{
/** Loading of the room's pictures, from the framework's image cache, from a prepared twin
    (".zbart" beside the picture: its decoded pixels, zstd-compressed, stamped with a digest
    of the picture's bytes) or by decoding the picture itself.

    A twin whose stamp does not match the picture's current bytes, or that is damaged in any
    way, is ignored and the picture is decoded instead. Nothing here writes twins; the art
    tool does. No function throws or reports a message. */
class PreparedArt
{
public:
    /** Asked at every checkpoint of a load; true means stop. An empty one never stops. */
    using Cancel = std::function<bool()>;

    /** The picture, or a null image when it cannot be had or the cancel predicate said
        stop. Pictures loaded here are added to the framework's image cache.
        [any thread; the art loader's workers and the message thread] */
    static juce::Image load (const juce::File& source, const Cancel& cancel = {});

    /** The picture from the source's twin, when the twin is intact and carries the given
        stamp; else a null image. [any thread] */
    static juce::Image read (const juce::File& source, juce::int64 stamp, const Cancel& cancel);

    /** The picture decoded from the source file itself (PNG, JPEG or GIF, recognised by
        content), as load falls back to when the twin does not serve; null when the file is
        not a regular file (links followed) of at most maxSourceBytes, is damaged or cut short, is larger than 32768 pixels a side or
        64000000 pixels, is a JPEG of more than maxScans scans, or the predicate said stop.
        [any thread] */
    static juce::Image decode (const juce::File& source, const Cancel& cancel = {});

    /** The centred square of the picture, as decode reads it, shrunk by a whole factor
        (the mean of each box) as far as its side stays at least side pixels; for pictures
        only ever shown small, so a large one is never held whole. [any thread] */
    static juce::Image decodeSquare (const juce::File& source, int side, const Cancel& cancel = {});

    /** Reads exactly n bytes in pieces of at most 64 KiB, asking the predicate before each;
        false if it said stop or the stream ran dry first. [any thread] */
    static bool readExact (juce::InputStream& stream, void* destination, int n, const Cancel& cancel);

    /** The twin of a picture: its sibling with the last extension replaced by ".zbart"
        (appended when the name has none). [any thread] */
    static juce::File twinOf (const juce::File& source);

    /** The picture's key in the framework's image cache: hash of the full path, XOR the
        modification time in ms times 31, XOR the size in bytes. [any thread] */
    static juce::int64 cacheKey (const juce::File& source);

    /** FNV-1a 64-bit digest of the file's complete bytes, the stamp a twin must carry.
        Empty when the file is not a regular file of at most maxSourceBytes, cannot be read
        whole, changed its length while being read, or the predicate said stop. [any thread] */
    static std::optional<juce::uint64> digest (const juce::File& source, const Cancel& cancel);

    // The twin's layout, shared with the art tool that writes it.
    static constexpr char magic[4] = { '4', 'A', 'b', 'Z' };
    static constexpr int headerBytes = 32;
    static constexpr int trailerBytes = 4;
    static constexpr int maxWindowLog = 21;
    static constexpr juce::uint32 maxSide = 32768;
    static constexpr juce::uint64 maxPixels = 64000000;
    /** Largest picture file read: a picture of maxPixels stored without compression fits. */
    static constexpr juce::int64 maxSourceBytes = (juce::int64) 256 << 20;
    /** Largest twin read: maxPixels of four bytes, plus what zstd adds to data it cannot
        compress, header and trailer. */
    static constexpr juce::int64 maxTwinBytes = (juce::int64) (maxPixels * 4 + maxPixels * 4 / 64) + (1 << 20);
    /** Scans a JPEG may have: encoders write about ten; each costs a pass over the picture. */
    static constexpr int maxScans = 64;
    static constexpr juce::uint32 formatRgb = 1;  // juce::Image::RGB
    static constexpr juce::uint32 formatArgb = 2; // juce::Image::ARGB
    static constexpr juce::uint64 fnvOffsetBasis = 0xcbf29ce484222325ull;
    static constexpr juce::uint64 fnvPrime = 0x100000001b3ull;

    /** Streaming zstd reader of one twin's payload, taking at most the payload's length
        from the stream and holding at most a 2 MiB window. Not copyable. [one thread] */
    class Unpacker
    {
    public:
        /** Sets up the decompressor with the window-log limit; isOk() tells whether that
            worked. The stream and the predicate must outlive the unpacker. */
        Unpacker (juce::InputStream& stream, juce::int64 payloadLength, const Cancel& cancel);
        ~Unpacker();

        /** One decompression call into the output record, refilling the input from the
            stream when it is used up. False on cancellation, a read failure, data the
            library refuses, or a payload that ends without finishing the frame. */
        bool step (ZSTD_outBuffer& output);

        /** True when the frame ended exactly at the end of the payload. */
        bool finished();

        /** Whether the last step made the library report the end of the frame. */
        bool frameFinished() const noexcept { return frameDone; }

        /** False from the first failure on. */
        bool isOk() const noexcept { return ok; }

    private:
        struct StreamFree
        {
            void operator() (ZSTD_DStream* s) const noexcept { ZSTD_freeDStream (s); }
        };

        static constexpr int inputBytes = 65536;

        juce::InputStream& source;
        juce::int64 remaining;
        const Cancel& cancel;
        std::unique_ptr<ZSTD_DStream, StreamFree> stream;
        std::unique_ptr<char[]> inputBuffer;
        ZSTD_inBuffer input{ nullptr, 0, 0 };
        bool ok = false;
        bool frameDone = false;

        JUCE_DECLARE_NON_COPYABLE (Unpacker)
    };
};
} // namespace ZB
