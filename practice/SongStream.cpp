// The stream song decoders read: buffered, for WAV and AIFF files only the chunks that hold the
// samples and their format, and for MPEG-4 and ASF files everything but their tags.

#include "practice/SongStream.h"

#include "common/UnityId.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

namespace ZB
{
namespace TOV_UNITY_ID
{
namespace
{
    constexpr int bufferBytes = 1 << 16;

    /** The file's own stream, which gives no more bytes once the load is cancelled. */
    class Cancellable final : public juce::InputStream
    {
    public:
        Cancellable (std::unique_ptr<juce::InputStream> source_, const std::atomic<bool>& cancelled_)
            : source (std::move (source_))
            , cancelled (cancelled_)
        {
        }

        juce::int64 getTotalLength() override { return source->getTotalLength(); }
        bool isExhausted() override { return cancelled.load() || source->isExhausted(); }
        juce::int64 getPosition() override { return source->getPosition(); }
        bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }
        int read (void* destination, int maxBytesToRead) override { return cancelled.load() ? 0 : source->read (destination, maxBytesToRead); }

    private:
        std::unique_ptr<juce::InputStream> source;
        const std::atomic<bool>& cancelled;
    };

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
            // Passed on as claimed, but short of where the reader's sum of the data's place
            // and length overflows: a claim that large is as absurd either way.
            rf64DataLength = (juce::int64) std::min (little64 (ds64 + 16), (juce::uint64) 1 << 62);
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

    //==============================================================================
    /** The file with some runs of it shown otherwise, each by as many bytes: bytes held here,
        or bytes from another place of the file. Everything else is shown where it is. */
    struct Overlays
    {
        std::vector<Piece> pieces;

        bool empty() const { return pieces.empty(); }

        void hold (juce::int64 at, const void* bytes, size_t count)
        {
            pieces.push_back ({ at, (juce::int64) count, -1, juce::MemoryBlock (bytes, count) });
        }

        void move (juce::int64 at, juce::int64 from, juce::int64 length) { pieces.push_back ({ at, length, from, {} }); }

        std::unique_ptr<juce::InputStream> view (std::unique_ptr<juce::InputStream>& in)
        {
            const auto total = in->getTotalLength();
            std::sort (pieces.begin(), pieces.end(), [] (const Piece& a, const Piece& b)
                       { return a.at < b.at; });
            std::vector<Piece> all;
            juce::int64 shown = 0;
            for (auto& piece : pieces)
            {
                // Boxes found from two places in a hostile file may overlap: the first wins.
                if (piece.at < shown)
                    continue;
                if (piece.at > shown)
                    all.push_back ({ shown, piece.at - shown, shown, {} });
                shown = piece.at + piece.length;
                all.push_back (std::move (piece));
            }
            if (shown < total)
                all.push_back ({ shown, total - shown, shown, {} });
            return std::make_unique<ChunkView> (std::move (in), std::move (all));
        }
    };

    juce::uint64 big64 (const char* p) { return juce::ByteOrder::bigEndianInt64 (p); }

    /** A box of an MPEG-4 file as FFmpeg's demuxer takes it: a size of 1 is followed by a
        64-bit size, 0 runs to the end of the box around it, and a box is cut at that end. */
    struct Box
    {
        juce::int64 at = 0, header = 8, size = 0;
        char type[4] = {};

        juce::int64 end() const { return at + size; }
        juce::int64 body() const { return at + header; }
        bool is (const char* name) const { return std::memcmp (type, name, 4) == 0; }
    };

    bool readBox (juce::InputStream& in, juce::int64 at, juce::int64 end, Box& box)
    {
        char head[16];
        if (at + 8 > end || !readAt (in, at, head, 8))
            return false;
        box.at = at;
        box.header = 8;
        std::memcpy (box.type, head + 4, 4);
        auto size = (juce::int64) big32 (head);
        if (size == 1 && at + 16 <= end)
        {
            if (!readAt (in, at + 8, head + 8, 8))
                return false;
            const auto large = big64 (head + 8);
            box.header = 16;
            size = large > (juce::uint64) std::numeric_limits<juce::int64>::max() ? end - at : (juce::int64) large;
        }
        else if (size == 0)
        {
            size = end - at;
        }
        if (size < box.header)
            return false;
        box.size = std::min (size, end - at);
        return true;
    }

    bool oneOf (const Box& box, std::initializer_list<const char*> names)
    {
        return std::any_of (names.begin(), names.end(), [&box] (const char* name)
                            { return box.is (name); });
    }

    /** The boxes of an MPEG-4 file down to its sample tables, as FFmpeg's demuxer descends
        into them: the tags found on the way are laid over with free space and the edit-list
        entries counted. */
    class Mp4Walk
    {
    public:
        explicit Mp4Walk (juce::InputStream& in_)
            : in (in_)
        {
        }

        void walk (juce::int64 from, juce::int64 end, int depth)
        {
            Box box;
            for (auto at = from; readBox (in, at, end, box); at = box.end())
            {
                const bool tags = oneOf (box, { "udta", "meta", "ilst", "keys", "chpl", "----" });
                const bool entries = depth < maxDepth && box.is ("stsd");
                const bool inner = depth < maxDepth && oneOf (box, { "moov", "trak", "mdia", "minf", "stbl", "edts", "dinf", "mvex", "moof", "traf", "tref", "sinf", "schi", "wave" });
                // Sample entries are looked into at more than one place, and those may meet.
                if (!(tags || entries || inner || box.is ("elst")) || !seen.insert (box.at).second)
                    continue;
                if (tags)
                    hide (box);
                else if (entries)
                    walkEntries (box, depth + 1);
                else if (inner)
                    walk (box.body(), box.end(), depth + 1);
                else
                    countEdits (box);
            }
        }

        Overlays overlays;
        juce::int64 edits = 0;

    private:
        // FFmpeg's demuxer refuses boxes nested deeper.
        static constexpr int maxDepth = 10;
        static constexpr int primingSearchBoxes = 256;

        juce::InputStream& in;
        std::set<juce::int64> seen;

        /** The sample descriptions. FFmpeg's demuxer reads what follows an entry's own fields
            as boxes, up to the entry's stated end even past the table's; those fields end 36
            bytes into a sound entry (52 or 72 for sound versions 1 and 2), 86 into a picture
            entry. Which kind an entry is depends on its track, so every place it may be is
            looked at. An entry shorter than its fields has the next begin where they end. */
        void walkEntries (const Box& stsd, int depth)
        {
            // Version, flags and the count, which the demuxer takes only up to 1024.
            char head[8];
            if (stsd.size < stsd.header + 8 || !readAt (in, stsd.body(), head, 8))
                return;
            const auto count = (juce::int64) big32 (head + 4);
            if (count <= 0 || count > 1024)
                return;
            const auto fileEnd = in.getTotalLength();
            // An entry met again has as many or fewer entries after it than when first met.
            std::set<juce::int64> entries { stsd.body() + 8 }, met;
            for (juce::int64 i = 0; i < count && !entries.empty(); ++i)
            {
                std::set<juce::int64> next;
                for (const auto at : entries)
                {
                    if (!met.insert (at).second)
                        continue;
                    char entry[18];
                    if (at + 8 > fileEnd || !readAt (in, at, entry, 8))
                        continue;
                    const auto size = (juce::int64) big32 (entry);
                    if (size < 8)
                        continue;
                    // An entry of fewer than 16 bytes has its fields read from its ninth on.
                    const juce::int64 shift = size >= 16 ? 0 : -8;
                    const auto version = readAt (in, at + 16 + shift, entry + 16, 2) ? juce::ByteOrder::bigEndianShort (entry + 16) : 0;
                    next.insert (at + size);
                    for (const juce::int64 fields : { 36, version == 1 ? 52 : version == 2 ? 72 : 36, 86 })
                    {
                        if (size - fields > 8)
                            walk (at + fields, std::min (at + size, fileEnd), depth);
                        else if (fields + shift > size)
                            next.insert (at + fields + shift);
                    }
                }
                entries = std::move (next);
            }
        }

        void countEdits (const Box& box)
        {
            // Version, flags and the count; the demuxer reads entries as long as the box
            // holds bytes for them.
            char head[8];
            if (box.size < box.header + 8 || !readAt (in, box.body(), head, 8))
                return;
            const juce::int64 entryBytes = head[0] == 1 ? 20 : 12;
            const auto room = (box.size - box.header - 8 + entryBytes - 1) / entryBytes;
            edits += std::min ((juce::int64) big32 (head + 4), room);
        }

        /** Shows a tag box as free space, or, when it holds the priming tag, as a "udta" box of
            that tag alone followed by free space. */
        void hide (const Box& box)
        {
            if (box.is ("----"))
            {
                if (!isPriming (box))
                    overlays.hold (box.at + 4, "free", 4);
                return;
            }
            Box priming;
            // Encoders write it among their first few tags; past those the search would read
            // the whole flood.
            int boxesLeft = primingSearchBoxes;
            if (!findPriming (box, priming, 0, boxesLeft))
            {
                overlays.hold (box.at + 4, "free", 4);
                return;
            }
            if (!box.is ("udta"))
                overlays.hold (box.at + 4, "udta", 4);
            overlays.move (box.body(), priming.at, priming.size);
            const auto rest = box.end() - (box.body() + priming.size);
            if (rest >= 8)
            {
                // With a 64-bit size where 32 bits cannot hold it.
                const bool large = rest > 0xffffffff;
                juce::MemoryOutputStream freeBox;
                freeBox.writeIntBigEndian (large ? 1 : (int) (juce::uint32) rest);
                freeBox.write ("free", 4);
                if (large)
                    freeBox.writeInt64BigEndian (rest);
                overlays.hold (box.body() + priming.size, freeBox.getData(), freeBox.getDataSize());
            }
            // Fewer than eight bytes left: the demuxer stops reading the box there.
        }

        /** The last freeform tag named "iTunSMPB" where FFmpeg's demuxer would find it inside
            a tag box, among the first boxesLeft boxes. */
        bool findPriming (const Box& box, Box& found, int depth, int& boxesLeft)
        {
            if (--boxesLeft < 0)
                return false;
            if (box.is ("----"))
            {
                if (!isPriming (box))
                    return false;
                found = box;
                return true;
            }
            if (depth >= maxDepth || !oneOf (box, { "udta", "meta", "ilst" }))
                return false;
            auto from = box.body();
            if (box.is ("meta"))
            {
                // The demuxer looks word by word for the handler box and reads on from there;
                // it comes first, after a word or two.
                for (auto left = box.size - box.header;; from += 4, left -= 4)
                {
                    char word[4];
                    if (left <= 8 || from - box.body() >= 4 * primingSearchBoxes || !readAt (in, from, word, 4))
                        return false;
                    if (std::memcmp (word, "hdlr", 4) == 0)
                        break;
                }
                from -= 4;
            }
            bool any = false;
            Box inner;
            for (auto at = from; boxesLeft > 0 && readBox (in, at, box.end(), inner); at = inner.end())
                any = findPriming (inner, found, depth + 1, boxesLeft) || any;
            return any;
        }

        /** Whether a freeform tag is named "iTunSMPB" (read as the demuxer reads it: up to its
            first zero byte). */
        bool isPriming (const Box& box)
        {
            Box part;
            for (auto at = box.body(); readBox (in, at, box.end(), part); at = part.end())
            {
                if (!part.is ("name"))
                    continue;
                // Size, type and flags, then the name.
                if (part.header != 8 || part.size < 12 || part.size > 12 + 64)
                    return false;
                std::vector<char> text ((size_t) (part.size - 12) + 1, 0);
                return readAt (in, part.at + 12, text.data(), (int) part.size - 12) && std::strcmp (text.data(), "iTunSMPB") == 0;
            }
            return false;
        }
    };

    /** An MPEG-4 file with its tags laid over; null when the file is no such file or has
        nothing to hide, and `refused` when its edit lists are too long. */
    std::unique_ptr<juce::InputStream> mp4View (std::unique_ptr<juce::InputStream>& in, const char* head, bool& refused)
    {
        // Box types are four printable characters; no other song format starts like one.
        for (int i = 4; i < 8; ++i)
            if (head[i] < 0x20 || head[i] > 0x7e)
                return {};
        Mp4Walk walk (*in);
        walk.walk (0, in->getTotalLength(), 0);
        if (walk.edits > SongStream::maxEdits)
        {
            refused = true;
            return {};
        }
        if (walk.overlays.empty())
            return {};
        return walk.overlays.view (in);
    }

    //==============================================================================
    using Guid = juce::uint8[16];
    const Guid asfHeader = { 0x30, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11, 0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce, 0x6c };
    const Guid asfData = { 0x36, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11, 0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce, 0x6c };
    const Guid asfHeaderExtension = { 0xb5, 0x03, 0xbf, 0x5f, 0x2e, 0xa9, 0xcf, 0x11, 0x8e, 0xe3, 0x00, 0xc0, 0x0c, 0x20, 0x53, 0x65 };
    const Guid asfExtendedStreamProperties = { 0xcb, 0xa5, 0xe6, 0x14, 0x72, 0xc6, 0x32, 0x43, 0x83, 0x99, 0xa9, 0x69, 0x52, 0x06, 0x5b, 0x5a };
    const Guid asfPadding = { 0x74, 0xd4, 0x06, 0x18, 0xdf, 0xca, 0x09, 0x45, 0xa4, 0xba, 0x9a, 0xab, 0xcb, 0x96, 0xaa, 0xe8 };
    // Content description, extended content description, metadata, metadata library, markers.
    const Guid asfTags[] = {
        { 0x33, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11, 0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce, 0x6c },
        { 0x40, 0xa4, 0xd0, 0xd2, 0x07, 0xe3, 0xd2, 0x11, 0x97, 0xf0, 0x00, 0xa0, 0xc9, 0x5e, 0xa8, 0x50 },
        { 0xea, 0xcb, 0xf8, 0xc5, 0xaf, 0x5b, 0x77, 0x48, 0x84, 0x67, 0xaa, 0x8c, 0x44, 0xfa, 0x4c, 0xca },
        { 0x94, 0x1c, 0x23, 0x44, 0x98, 0x94, 0xd1, 0x49, 0xa1, 0x41, 0x1d, 0x13, 0x4e, 0x45, 0x70, 0x54 },
        { 0x01, 0xcd, 0x87, 0xf4, 0x51, 0xa9, 0xcf, 0x11, 0x8e, 0xe6, 0x00, 0xc0, 0x0c, 0x20, 0x53, 0x65 },
    };

    bool sameGuid (const char* bytes, const Guid& guid) { return std::memcmp (bytes, guid, 16) == 0; }

    /** Where FFmpeg's demuxer reads on after an extended stream properties object: after its
        fixed fields, stream names and payload extension systems; -1 when the file ends first. */
    juce::int64 afterExtendedStreamProperties (juce::InputStream& in, juce::int64 at)
    {
        char fixed[64];
        if (!readAt (in, at + 24, fixed, 64))
            return -1;
        auto next = at + 24 + 64;
        for (int i = 0, names = juce::ByteOrder::littleEndianShort (fixed + 60); i < names; ++i)
        {
            char name[4];
            if (!readAt (in, next, name, 4))
                return -1;
            next += 4 + juce::ByteOrder::littleEndianShort (name + 2);
        }
        for (int i = 0, systems = juce::ByteOrder::littleEndianShort (fixed + 62); i < systems; ++i)
        {
            char system[22];
            if (!readAt (in, next, system, 22))
                return -1;
            const auto length = (juce::int32) little32 (system + 18);
            if (length < 0)
                return -1; // the demuxer would step back; the walk stops here
            next += 22 + length;
        }
        return next;
    }

    /** An ASF file with its tag objects laid over with padding, walked as FFmpeg's demuxer
        walks its header (into the header extension, on to the data object); null when the
        file is no such file or has none. */
    std::unique_ptr<juce::InputStream> asfView (std::unique_ptr<juce::InputStream>& in)
    {
        char object[24];
        if (!readAt (*in, 0, object, 16) || !sameGuid (object, asfHeader))
            return {};
        Overlays overlays;
        for (juce::int64 at = 30; readAt (*in, at, object, 24) && !sameGuid (object, asfData);)
        {
            const auto size = little64 (object + 16);
            if (size < 24 || size > (juce::uint64) in->getTotalLength())
                break;
            if (sameGuid (object, asfExtendedStreamProperties))
            {
                // Stream properties may follow inside it: the demuxer reads on from its fields.
                at = afterExtendedStreamProperties (*in, at);
                if (at < 0)
                    break;
                continue;
            }
            if (sameGuid (object, asfHeaderExtension))
            {
                at += 24 + 22; // into the objects it holds
                continue;
            }
            if (std::any_of (std::begin (asfTags), std::end (asfTags), [&object] (const Guid& tag)
                             { return sameGuid (object, tag); }))
                overlays.hold (at, asfPadding, 16);
            at += (juce::int64) size;
        }
        if (overlays.empty())
            return {};
        return overlays.view (in);
    }
} // namespace
} // namespace TOV_UNITY_ID

std::unique_ptr<juce::InputStream> SongStream::open (std::unique_ptr<juce::InputStream> file, const std::atomic<bool>* cancelled)
{
    using namespace TOV_UNITY_ID;
    if (file == nullptr)
        return {};

    if (cancelled != nullptr)
        file = std::make_unique<Cancellable> (std::move (file), *cancelled);
    std::unique_ptr<juce::InputStream> in = std::make_unique<juce::BufferedInputStream> (file.release(), bufferBytes, true);
    char head[12];
    if (readAt (*in, 0, head, 12))
    {
        if (auto view = wavView (in, head))
            return view;
        if (auto view = aiffView (in, head))
            return view;
        if (auto view = asfView (in))
            return view;
        bool refused = false;
        if (auto view = mp4View (in, head, refused))
            return view;
        if (refused)
            return {};
    }
    in->setPosition (0);
    return in;
}
} // namespace ZB
