#pragma once

#include <juce_core/juce_core.h>

/** FFTW's wisdom for the convolvers, measured at build time and shipped in the bundle as
    Contents/Resources/fftw-wisdom, so that a new instance plans its transforms without
    measuring them first. Without the file, or when FFTW refuses it, the convolvers measure
    their plans themselves as before. */
namespace FftWisdom
{
/** The wisdom file of the bundle a module sits in (Name.vst3/Contents/<arch>-linux/Name.so
    → Name.vst3/Contents/Resources/fftw-wisdom). [any thread] */
juce::File bundledFile (const juce::File& moduleFile);

/** Reads the file (a regular file of at most maxBytes) and hands it to the convolvers'
    planner; false when it is missing, too large or not wisdom FFTW takes. Never throws or
    reports. [any thread but the audio thread] */
bool importFrom (const juce::File& file);

/** importFrom the module's own bundle, the first time it is called in the process; later
    calls do nothing. [any thread but the audio thread] */
void importBundledOnce();

constexpr juce::int64 maxBytes = 1 << 20;
} // namespace FftWisdom
