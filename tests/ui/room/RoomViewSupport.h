#pragma once

#include "ui/foundation/ArtTestSupport.h"
#include "ui/room/TovView.h"

#include <cmath>
#include <cstring>

namespace RoomTest
{
/** The first differing pixel, or (-1, -1) for equal pictures. */
inline juce::Point<int> firstDifference (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (pa.getLinePointer (y), pb.getLinePointer (y), (size_t) (a.getWidth() * pa.pixelStride)) != 0)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return { x, y };
    return { -1, -1 };
}

/** A desktop window showing the view at (0, 0, 400, 300), with the view's timer stopped:
    the test ticks it by hand. */
struct ShownWindow
{
    juce::Component window;

    explicit ShownWindow (TovView& view)
    {
        window.setBounds (40, 40, 400, 300);
        window.addToDesktop (0);
        window.setVisible (true);
        view.setBounds (0, 0, 400, 300);
        window.addAndMakeVisible (view);
        view.stopTimer();
    }

    ~ShownWindow() { window.removeFromDesktop(); }
};

/** The room at the editor's default size, warmed up with its lamps lit. */
inline void lightTheRoom (TovView& view)
{
    view.setSize (1064, 588);
    view.coverFit();
    view.warm = 1.0f;
    view.lampFade = 1.0f;
    view.powerOn = true;
}

/** The whole view painted with a unit's close-up open, or the room for an empty name. */
inline juce::Image paintWithUnit (TovView& view, const juce::String& unitName)
{
    view.unit = unitName;
    view.zoom = unitName.isEmpty() ? 0.0f : 1.0f;
    view.paintedUnit = unitName;
    juce::Image image (juce::Image::RGB, view.getWidth(), view.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        view.paintEntireComponent (g, false);
    }
    return image;
}

/** Where a point of a device's face (faceWidth x faceHeight units) lands in the view through
    the projective map of its screen: the forward map, which the product never needs. */
inline juce::Point<double> faceToView (const ZB::Persp& m, juce::Point<float> face, double faceWidth, double faceHeight)
{
    const auto u = face.x / faceWidth, v = face.y / faceHeight;
    const auto w = m.g * u + m.h * v + 1.0;
    return { (m.a * u + m.b * v + m.c) / w, (m.d * u + m.e * v + m.f) / w };
}

/** Where a device's picture is saved for a person to look at. */
inline juce::File devicesSnapshot (const juce::String& name)
{
    return juce::File (TOV_TEST_SNAPSHOT_DIR).getChildFile ("devices/" + name + ".png");
}

/** The sum of the red, green and blue differences. */
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

/** The mean colour of the square of (2 radius + 1) pixels a side around a pixel, to look past
    grain and resampling; pixels past the image's edges count as the edge's own. */
inline juce::Colour meanAround (const juce::Image& image, int x, int y, int radius)
{
    int r = 0, g = 0, b = 0, n = 0;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
        {
            const auto c = image.getPixelAt (juce::jlimit (0, image.getWidth() - 1, x + dx), juce::jlimit (0, image.getHeight() - 1, y + dy));
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
            ++n;
        }
    return juce::Colour ((juce::uint8) (r / n), (juce::uint8) (g / n), (juce::uint8) (b / n));
}

/** True when red, green and blue each differ by at most the tolerance. */
inline bool nearColour (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace RoomTest
