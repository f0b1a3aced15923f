#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace ZB::SongStream
{
/** The stream a song's decoder reads, made from the opened file (taken over).

    Every read goes through a buffer: the framework's readers take headers a few bytes at a
    time. A WAV (RIFF or RF64) or AIFF file is shown to its reader holding only the chunks that
    describe and carry the samples ("fmt " and "data"; "FVER", "COMM" and "SSND"), found by
    reading each chunk's header and seeking past its body. Markers, comments, loops and text
    are never read: the framework's readers take them item by item, so a file full of them
    kept the loader busy for minutes. Other files are passed through as they are.
    [any thread; the stream is used by one thread at a time] */
std::unique_ptr<juce::InputStream> open (std::unique_ptr<juce::InputStream> file);
} // namespace ZB::SongStream
