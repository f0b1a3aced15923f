#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tovhost
{
/** Reads a PNG file as the framework's reader would (RGB without alpha, premultiplied ARGB with
    it), but a damaged or half-written file gives an invalid image instead of ending the
    process: the framework's own error handler returns into the library, which then jumps into
    a frame that no longer exists. [any thread] */
juce::Image readPicture (const juce::File& file);
} // namespace tovhost
