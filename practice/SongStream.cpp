// The stream song decoders read: buffered, and for WAV and AIFF files only the chunks that hold
// the samples and their format.

#include "practice/SongStream.h"

#include "common/UnityId.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ZB
{
namespace TOV_UNITY_ID
{
namespace
{
    constexpr int bufferBytes = 1 << 16;

    /** A run of the shown stream: bytes of the file from `source`, or, with source < 0, the
        bytes held here (a rewritten container header, a pad byte). */
    struct Piece
    {
        juce::int64 at = 0;
        juce::int64 length = 0;
        juce::int64 source = -1;
        juce::MemoryBlock bytes;
    };

    /** The file as a decoder should see it: the pieces one after another. */
    class ChunkView final : public juce::InputStream
    {
    public:
        ChunkView (std::unique_ptr<juce::InputStream> source_, std::vector<Piece> pieces_)
            : source (std::move (source_)), pieces (std::move (pieces_))
        {
            total = pieces.empty() ? 0 : pieces.back().at + pieces.back().length;
        }

        juce::int64 getTotalLength() override { return total; }
        bool isExhausted() override { return position >= total; }
        juce::int64 getPosition() override { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            position = juce::jlimit ((juce::int64) 0, total, newPosition);
            return true;
        }

        int read (void* destination, int maxBytesToRead) override
        {
            auto* out = static_cast<char*> (destination);
            int done = 0;
            while (done < maxBytesToRead && position < total)
            {
                const auto& piece = pieceAt (position);
                const auto offset = position - piece.at;
                const auto count = (int) std::min<juce::int64> (maxBytesToRead - done, piece.length - offset);
                int got = count;
                if (piece.source < 0)
                    std::memcpy (out + done, static_cast<const char*> (piece.bytes.getData()) + offset, (size_t) count);
                else if (!source->setPosition (piece.source + offset) || (got = source->read (out + done, count)) <= 0)
                    break;
                position += got;
                done += got;
                if (got < count)
                    break; // the file was cut short since the walk
            }
            return done;
        }

    private:
        const Piece& pieceAt (juce::int64 at) const
        {
            const auto next = std::upper_bound (pieces.begin(), pieces.end(), at, [] (juce::int64 p, const Piece& piece)
                                                { return p < piece.at; });
            return *(next - 1);
        }

        std::unique_ptr<juce::InputStream> source;
        std::vector<Piece> pieces;
        juce::int64 total = 0;
        juce::int64 position = 0;
    };

    bool readAt (juce::InputStream& in, juce::int64 at, void* destination, int bytes)
    {
        return in.setPosition (at) && in.read (destination, bytes) == bytes;
    }

    juce::uint32 little32 (const char* p) { return juce::ByteOrder::littleEndianInt (p); }
    juce::uint32 big32 (const char* p) { return juce::ByteOrder::bigEndianInt (p); }
    juce::uint64 little64 (const char* p) { return juce::ByteOrder::littleEndianInt64 (p); }

    /** The shown stream being laid out: a container header of `headerBytes`, written last,
        then the chunks kept. */
    struct Layout
    {
        explicit Layout (juce::int64 headerBytes) : end (headerBytes) {}

        std::vector<Piece> pieces;
        juce::int64 end;

        void addSource (juce::int64 from, juce::int64 length)
        {
            pieces.push_back ({ end, length, from, {} });
            end += length;
        }

        void addZero()
        {
            pieces.push_back ({ end, 1, -1, juce::MemoryBlock (1, true) });
            end += 1;
        }

        std::unique_ptr<juce::InputStream> view (std::unique_ptr<juce::InputStream>& in, const juce::MemoryBlock& header)
        {
            jassert ((juce::int64) header.getSize() == (pieces.empty() ? end : pieces.front().at));
            pieces.insert (pieces.begin(), Piece{ 0, (juce::int64) header.getSize(), -1, header });
            return std::make_unique<ChunkView> (std::move (in), std::move (pieces));
        }
    };

    struct Span
    {
        juce::int64 from = -1, length = 0;
        bool found() const { return from >= 0; }
    };

    /** A RIFF WAVE or RF64 file as its "fmt " and "data" chunks, walked as the framework's
        reader walks them (chunks padded to an even length; in RF64 the data's length from
        "ds64"). Null when the file is no such container; the reader refuses those itself. */
    std::unique_ptr<juce::InputStream> wavView (std::unique_ptr<juce::InputStream>& in, const char* head)
    {
        const bool rf64 = std::memcmp (head, "RF64", 4) == 0;
        if ((!rf64 && std::memcmp (head, "RIFF", 4) != 0) || std::memcmp (head + 8, "WAVE", 4) != 0)
            return {};

        const auto fileLength = in->getTotalLength();
        // The walk never looks past the file, so lengths are cut to it (a 64-bit claim would
        // otherwise overflow the positions); the claim itself is passed on to the reader.
        const auto withinFile = [fileLength] (juce::uint64 n)
        { return (juce::int64) std::min (n, (juce::uint64) fileLength); };
        juce::int64 at = 12, end = 0, rf64DataLength = 0, rf64DataInFile = 0;
        if (rf64)
        {
            char ds64[36];
            if (!readAt (*in, 12, ds64, 36) || std::memcmp (ds64, "ds64", 4) != 0 || little32 (ds64 + 4) < 28)
                return {};
            const auto length = (juce::int64) little32 (ds64 + 4);
            end = withinFile (little64 (ds64 + 8)) + 8;
            rf64DataLength = (juce::int64) little64 (ds64 + 16);
            rf64DataInFile = rf64DataLength > 0 ? withinFile ((juce::uint64) rf64DataLength) : 0;
            at = 20 + length + (length & 1);
        }
        else
        {
            end = (juce::int64) little32 (head + 4) + 8;
        }

        Span format, data;
        char chunk[8];
        while (at < end && !(format.found() && data.found()) && readAt (*in, at, chunk, 8))
        {
            const auto length = (juce::int64) little32 (chunk + 4);
            const bool isData = std::memcmp (chunk, "data", 4) == 0;
            const auto body = isData && rf64DataInFile > 0 ? rf64DataInFile : length;
            const auto size = 8 + body + (body & 1);
            if (!format.found() && std::memcmp (chunk, "fmt ", 4) == 0)
            {
                if (at + size > fileLength)
                    break; // cut off by the end of the file
                format = { at, size };
            }
            else if (!data.found() && isData)
            {
                data = { at, std::min (size, fileLength - at) }; // may be cut short: the readers' length checks see it
            }
            at += size;
        }

        // "fmt " first, "data" last, so that a data chunk cut short ends the stream.
        Layout layout (rf64 ? 12 + 36 : 12);
        for (const auto* span : { &format, &data })
            if (span->found())
                layout.addSource (span->from, span->length);

        juce::MemoryOutputStream header;
        header.write (rf64 ? "RF64" : "RIFF", 4);
        header.writeInt (rf64 ? -1 : (int) (juce::uint32) std::min<juce::int64> (layout.end - 8, 0xffffffff));
        header.write ("WAVE", 4);
        if (rf64)
        {
            header.write ("ds64", 4);
            header.writeInt (28);
            header.writeInt64 (layout.end - 8);
            header.writeInt64 (rf64DataLength);
            header.writeInt64 (0); // sample count: the reader takes the length from the data size
            header.writeInt (0);   // no table
        }
        return layout.view (in, header.getMemoryBlock());
    }

    /** An AIFF or AIFF-C file as its "FVER", "COMM" and "SSND" chunks, walked as the
        framework's reader walks them (each chunk starting at the next even position). */
    std::unique_ptr<juce::InputStream> aiffView (std::unique_ptr<juce::InputStream>& in, const char* head)
    {
        if (std::memcmp (head, "FORM", 4) != 0 || (std::memcmp (head + 8, "AIFF", 4) != 0 && std::memcmp (head + 8, "AIFC", 4) != 0))
            return {};

        const auto fileLength = in->getTotalLength();
        const auto end = 8 + (juce::int64) (juce::int32) big32 (head + 4); // read as signed, as the reader does
        Span version, common, sound;
        juce::int64 at = 12;
        char chunk[8];
        while (at < end && !(common.found() && sound.found()) && readAt (*in, at, chunk, 8))
        {
            const auto size = 8 + (juce::int64) big32 (chunk + 4);
            const bool isVersion = !version.found() && std::memcmp (chunk, "FVER", 4) == 0;
            const bool isCommon = !common.found() && std::memcmp (chunk, "COMM", 4) == 0;
            if (isVersion || isCommon)
            {
                if (at + size > fileLength)
                    break; // cut off by the end of the file
                (isVersion ? version : common) = { at, size };
            }
            else if (!sound.found() && std::memcmp (chunk, "SSND", 4) == 0)
            {
                sound = { at, std::min (size, fileLength - at) };
            }
            at += size + ((at + size) & 1);
        }

        // The reader finds each chunk at the even position after the one before.
        Layout layout (12);
        for (const auto* span : { &version, &common, &sound })
        {
            if (!span->found())
                continue;
            layout.addSource (span->from, span->length);
            if ((layout.end & 1) != 0 && span != &sound)
                layout.addZero();
        }

        juce::MemoryOutputStream header;
        header.write ("FORM", 4);
        header.writeIntBigEndian ((int) std::min<juce::int64> (layout.end - 8, 0x7fffffff));
        header.write (head + 8, 4);
        return layout.view (in, header.getMemoryBlock());
    }
} // namespace
} // namespace TOV_UNITY_ID

std::unique_ptr<juce::InputStream> SongStream::open (std::unique_ptr<juce::InputStream> file)
{
    using namespace TOV_UNITY_ID;
    if (file == nullptr)
        return {};

    std::unique_ptr<juce::InputStream> in = std::make_unique<juce::BufferedInputStream> (file.release(), bufferBytes, true);
    char head[12];
    if (readAt (*in, 0, head, 12))
    {
        if (auto view = wavView (in, head))
            return view;
        if (auto view = aiffView (in, head))
            return view;
    }
    in->setPosition (0);
    return in;
}
} // namespace ZB
