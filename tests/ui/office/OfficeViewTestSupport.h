#pragma once

#include "support/UniqueFolder.h"
#include "ui/foundation/Persp.h"
#include "ui/office/OfficeView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace OfficeTest
{
using Pt = juce::Point<float>;

inline juce::MouseEvent eventAt (juce::Component& c, Pt p, juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c, now, p, now, 1, false);
}

/** Press and release at one point. */
inline void click (OfficeView& office, Pt p)
{
    office.mouseDown (eventAt (office, p));
    office.mouseUp (eventAt (office, p));
}

/** The whole office painted as on screen (opaque), which also places its back key and chip. */
inline juce::Image paintOffice (OfficeView& office)
{
    juce::Image image (juce::Image::RGB, office.getWidth(), office.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    office.paintEntireComponent (g, false);
    return image;
}

/** Where a point of the flat 720 x 720 note sheet lands on screen in the note close-up: the
    forward projective map through the patch's close quad, which the product never needs. */
inline Pt sheetToView (const OfficeView& office, juce::Point<double> sheet)
{
    const auto* patch = office.notePatch();
    std::array<Pt, 4> q{};
    for (size_t i = 0; i < 4; ++i)
        q[i] = patch->closeQuad[i].transformedBy (office.viewTransform());
    const auto m = ZB::Persp::fromQuad (q);
    const auto u = sheet.x / 720.0, v = sheet.y / 720.0;
    const auto w = m.g * u + m.h * v + 1.0;
    return { (float) ((m.a * u + m.b * v + m.c) / w), (float) ((m.d * u + m.e * v + m.f) / w) };
}

/** A folder of small office art written by the test: solid pictures at the reference size
    and documents given as text. Removed with the object. */
struct ArtFolder
{
    juce::File folder = tov::test::makeUniqueFolder ("tov-office-art");

    ~ArtFolder() { folder.deleteRecursively(); }

    void text (const juce::String& name, const juce::String& content) const
    {
        folder.getChildFile (name).replaceWithText (content);
    }

    void picture (const juce::String& name, int w, int h, juce::Colour colour) const
    {
        juce::Image image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
        image.clear (image.getBounds(), colour);
        juce::PNGImageFormat png;
        const auto file = folder.getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        png.writeImageToStream (image, out);
    }
};

/** Where a test's picture is saved for a person to look at. */
inline juce::File snapshotFile (const juce::String& name)
{
    return juce::File (TOV_TEST_SNAPSHOT_DIR).getChildFile ("office/" + name + ".png");
}

inline void saveSnapshot (const juce::Image& image, const juce::String& name)
{
    const auto file = snapshotFile (name);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

/** The sum of the red, green and blue differences. */
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}
} // namespace OfficeTest
