#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace ZB
{
/** Runs one drawing over a large picture in horizontal bands, on the calling thread and up to
    three more at once. Each band runs the whole drawing through a clip of its own rows, and
    the framework's software renderer fills a row from the same edges and sampling steps
    whatever else is clipped away, so the picture comes out exactly as from one pass.

    For pictures a window's size, such as a photograph fitted to a large editor: a small
    picture, a single processor or a thread that cannot be started leaves the drawing to one
    pass on the calling thread. The drawing must only read what other bands read too: source
    pictures, fills and paths, no text, no state of its own that it changes. The bands draw
    through pictures of their own over the target's pixels, so the target itself (and whoever
    listens to it) is only touched from the calling thread. Returns when every band is done;
    when a band throws (out of memory), the call throws that once every band is done, as one
    pass would have. [any thread] */
void paintInBands (juce::Image& target, const std::function<void (juce::Graphics&)>& draw);

/** The same in exactly `bands` bands (at least 1, at most the picture's height), each past the
    first on a thread of its own; for tests. [any thread] */
void paintInBands (juce::Image& target, const std::function<void (juce::Graphics&)>& draw, int bands);

/** How many bands paintInBands uses for a picture of that size with that many processors
    free to the process: one below 512 x 512 pixels' worth or with one processor, else one
    per processor, at most four. [any thread] */
int bandsFor (int width, int height, int processors) noexcept;

/** The processors this process may run on (its affinity), at least 1. [any thread] */
int processorsAvailable() noexcept;
} // namespace ZB
