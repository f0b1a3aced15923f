#pragma once

#include "ui/foundation/ArtTestSupport.h"
#include "ui/room/TovView.h"

#include <memory>

namespace RoomTest
{
/** A hand-written art folder in a fresh temporary folder, and views built from it. */
struct SceneFolder
{
    ArtTest::TempDir temp;
    juce::File art = temp / "render/ui";

    SceneFolder() { art.createDirectory(); }

    juce::File write (const juce::String& relative, const juce::String& text) const
    {
        return ArtTest::writeText (art.getChildFile (relative), text);
    }

    /** A flat opaque PNG of the given size. */
    juce::File picture (const juce::String& relative, int width, int height) const
    {
        return picture (art.getChildFile (relative), width, height);
    }

    static juce::File picture (const juce::File& file, int width, int height)
    {
        juce::Image image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
        image.clear (image.getBounds(), juce::Colour (0xff806040));
        return ArtTest::writeBytes (file, ArtTest::pngBytes (image));
    }

    std::unique_ptr<TovView> view() const { return std::make_unique<TovView> (art); }

    /** A view of a folder holding only this scene.json. */
    std::unique_ptr<TovView> viewOfScene (const juce::String& sceneJson) const
    {
        write ("scene.json", sceneJson);
        return view();
    }
};

inline bool sameQuad (const TovView::Quad& a, const TovView::Quad& b, float tolerance = 1.0e-3f)
{
    for (size_t i = 0; i < 4; ++i)
        if (std::abs (a[i].x - b[i].x) > tolerance || std::abs (a[i].y - b[i].y) > tolerance)
            return false;
    return true;
}

inline TovView::Quad zeroQuad() { return {}; }
} // namespace RoomTest
