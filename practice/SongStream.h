#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace ZB::SongStream
{
/** The most edit-list entries an MPEG-4 song may hold, all its tracks together. Songs hold one
    or two; FFmpeg's work and memory grow with each entry times the packets it covers, so a
    list of thousands kept it busy for seconds and took gigabytes. */
constexpr juce::int64 maxEdits = 16;

/** The stream a song's decoder reads, made from the opened file (taken over).

    Every read goes through a buffer: the framework's readers take headers a few bytes at a
    time. A WAV (RIFF or RF64) or AIFF file is shown to its reader holding only the chunks that
    describe and carry the samples ("fmt " and "data"; "FVER", "COMM" and "SSND"), found by
    reading each chunk's header and seeking past its body. Markers, comments, loops and text
    are never read: the framework's readers take them item by item, so a file full of them
    kept the loader busy for minutes.

    An MPEG-4 file (M4A) is shown with its tags ("udta", "meta", "ilst", "keys", "chpl" and
    freeform "----" boxes, wherever FFmpeg's demuxer would look for them) as "free" boxes of
    the same size, and an ASF file (WMA) with its content descriptions, metadata and markers as
    padding objects: FFmpeg takes tags one by one into a list it searches each time, so tens of
    thousands of them took minutes. Only a freeform "iTunSMPB" tag among the first few hundred
    boxes of a tag box is kept, in the place of that box: it tells the decoder how many samples
    of the start to leave out. The sizes and places of everything else stay as they are. Other
    files are passed through as they are.

    Once `cancelled` (may be null) is set, the stream gives no more bytes, so any decoder reading
    it comes to an end. Null when the file is an MPEG-4 file whose edit lists hold more than
    maxEdits entries. [any thread; the stream is used by one thread at a time] */
std::unique_ptr<juce::InputStream> open (std::unique_ptr<juce::InputStream> file, const std::atomic<bool>* cancelled = nullptr);
} // namespace ZB::SongStream
