#pragma once

#include "tests/fuzz/FuzzSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Shared by the fuzz targets that build a view from damaged art and paint it.
namespace FuzzPaint
{
/** A flat picture of the given size as PNG, replacing what was there. */
inline void writePicture (const juce::File& file, int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    image.clear (image.getBounds(), colour);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

/** Paints the component whole into a software image, as a frame would. */
inline void paint (juce::Component& component)
{
    juce::Image image (juce::Image::RGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
}

/** The framework, with the system's fonts scanned once: the first text drawn does that, and it
    must happen outside the timed runs. */
inline void initialiseWithFonts()
{
    FuzzSupport::initialiseJuce();
    juce::ignoreUnused (juce::Font (12.0f).getTypefacePtr());
}
} // namespace FuzzPaint
