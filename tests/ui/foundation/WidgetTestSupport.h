#pragma once

// Shared helpers for the widget tests: rendering into images, pixel probes, snapshots,
// synthetic mouse events and a real window on the (Xvfb) desktop.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/MessagePump.h"

namespace widgettest
{

/** Writes the picture to the snapshot folder so a person can look at it. */
inline void saveSnapshot (const juce::Image& image, const juce::String& name)
{
    const juce::File dir (TOV_TEST_SNAPSHOT_DIR);
    dir.createDirectory();
    const auto file = dir.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out));
}

/** Paints the component and its children over an opaque background. */
inline juce::Image render (juce::Component& component, juce::Colour background = juce::Colours::black)
{
    juce::Image image (juce::Image::ARGB, std::max (component.getWidth(), 1), std::max (component.getHeight(), 1), true);
    juce::Graphics g (image);
    g.fillAll (background);
    component.paintEntireComponent (g, true);
    return image;
}

inline bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance && std::abs ((int) a.getAlpha() - (int) b.getAlpha()) <= tolerance;
}

inline ::testing::AssertionResult pixelNear (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 2)
{
    const auto actual = image.getPixelAt (x, y);

    if (near (actual, expected, tolerance))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (true)
                                         << ", expected " << expected.toDisplayString (true);
}

/** What `top` looks like painted over `under`. */
inline juce::Colour over (juce::Colour top, juce::Colour under)
{
    return under.overlaidWith (top);
}

inline float brightness (juce::Colour c)
{
    return ((float) c.getRed() + (float) c.getGreen() + (float) c.getBlue()) / 3.0f;
}

inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, {}, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1, false);
}

inline void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Pumps messages until the condition holds or the time runs out (longer in an
    instrumented build, see waitScale). */
template <typename Condition>
bool pumpUntil (Condition condition, int timeoutMs = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) (timeoutMs * tov::test::waitScale);

    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        pump (5);
    }

    return true;
}

/** A real top-level window on the desktop, so that children can be showing. */
struct DesktopWindow : juce::Component
{
    explicit DesktopWindow (int w = 400, int h = 300)
    {
        setBounds (40, 40, w, h);
        setOpaque (true);
        addToDesktop (0);
        setVisible (true);
    }

    ~DesktopWindow() override { removeFromDesktop(); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

} // namespace widgettest
