// Writing straight into a window's image: the same pixels as the renderer's own blit under the
// same clip, and no direct writing where that blit would do anything else.

#include "ui/foundation/WindowCanvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace TOV_UNITY_ID
{

namespace
{
juce::Image noise (juce::Image::PixelFormat format, int w, int h, int seed)
{
    juce::Image image (format, w, h, false, juce::SoftwareImageType());
    juce::Random random (seed);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            auto* p = pixels.getPixelPointer (x, y);
            if (format == juce::Image::RGB)
            {
                for (int c = 0; c < 3; ++c)
                    p[c] = (juce::uint8) random.nextInt (256);
                continue;
            }
            // Premultiplied, with runs of the extremes a glow's rim and centre have.
            const auto pick = random.nextInt (4);
            const auto a = pick == 0 ? 0 : pick == 1 ? 255 : random.nextInt (256);
            juce::PixelARGB argb ((juce::uint8) a, (juce::uint8) random.nextInt (a + 1), (juce::uint8) random.nextInt (a + 1),
                                  (juce::uint8) random.nextInt (a + 1));
            std::memcpy (p, &argb, 4);
        }
    return image;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (pa.getLinePointer (y), pb.getLinePointer (y), (size_t) (a.getWidth() * pa.pixelStride)) != 0)
            return false;
    return true;
}

struct Blit
{
    const char* what;
    juce::Image::PixelFormat format;
    juce::Rectangle<int> area;   // in drawing pixels
    juce::Point<int> sourceAt;   // the source pixel on area's corner
    juce::Point<int> origin;     // the drawing's origin in the image
};

// Widths around the four-pixel steps, areas reaching past the image and the source, a clip of
// several rectangles cutting through them.
const Blit blits[] = {
    { "opaque, one pixel", juce::Image::RGB, { 5, 7, 1, 1 }, { 0, 0 }, { 0, 0 } },
    { "opaque, five wide", juce::Image::RGB, { 3, 4, 5, 9 }, { 2, 1 }, { 0, 0 } },
    { "opaque, six wide", juce::Image::RGB, { 3, 4, 6, 9 }, { 0, 3 }, { 2, 1 } },
    { "opaque, odd width at an odd place", juce::Image::RGB, { 1, 0, 37, 30 }, { 3, 2 }, { 5, 3 } },
    { "opaque, past every edge", juce::Image::RGB, { -9, -6, 120, 90 }, { 0, 0 }, { -4, 7 } },
    { "opaque, the source's last columns", juce::Image::RGB, { 0, 0, 64, 48 }, { 30, 20 }, { 0, 0 } },
    { "premultiplied, one pixel", juce::Image::ARGB, { 5, 7, 1, 1 }, { 0, 0 }, { 0, 0 } },
    { "premultiplied, three wide", juce::Image::ARGB, { 8, 2, 3, 40 }, { 1, 0 }, { 0, 0 } },
    { "premultiplied, odd width at an odd place", juce::Image::ARGB, { 1, 0, 37, 30 }, { 3, 2 }, { 5, 3 } },
    { "premultiplied, past every edge", juce::Image::ARGB, { -9, -6, 120, 90 }, { 0, 0 }, { -4, 7 } },
    { "premultiplied, the source's last columns", juce::Image::ARGB, { 0, 0, 64, 48 }, { 30, 20 }, { 0, 0 } },
};

/** What the window's image holds after the blit, through the renderer or written directly. */
juce::Image blitted (const Blit& b, bool direct, const juce::RectangleList<int>& clip)
{
    const auto source = noise (b.format, 50, 40, 7);
    auto image = noise (juce::Image::ARGB, 70, 50, 11);
    if (direct)
    {
        ZB::WindowCanvas canvas (image, b.origin, clip);
        juce::Graphics g (canvas);
        const auto target = ZB::WindowCanvas::directTarget (g);
        EXPECT_TRUE (target.has_value());
        if (target)
        {
            const auto wrote = b.format == juce::Image::RGB ? ZB::WindowCanvas::copyOpaque (*target, source, b.area, b.sourceAt)
                                                            : ZB::WindowCanvas::blendOver (*target, source, b.area, b.sourceAt);
            EXPECT_TRUE (wrote);
        }
    }
    else
    {
        juce::LowLevelGraphicsSoftwareRenderer renderer (image, b.origin, clip);
        juce::Graphics g (renderer);
        g.drawImage (source, b.area.getX(), b.area.getY(), b.area.getWidth(), b.area.getHeight(), b.sourceAt.x, b.sourceAt.y,
                     b.area.getWidth(), b.area.getHeight());
    }
    return image;
}
} // namespace

TEST (WindowCanvas, WritesTheRenderersPixelsUnderTheSameClip)
{
    juce::RectangleList<int> several;
    several.add ({ 0, 0, 70, 3 });
    several.add ({ 2, 5, 9, 20 });
    several.add ({ 13, 5, 1, 30 });
    several.add ({ 20, 9, 41, 17 });
    several.add ({ 4, 33, 66, 15 });
    const juce::RectangleList<int> whole (juce::Rectangle<int> (0, 0, 70, 50));

    for (const auto& b : blits)
        for (const auto* clip : { &whole, static_cast<const juce::RectangleList<int>*> (&several) })
        {
            SCOPED_TRACE (juce::String (b.what) + (clip == &whole ? ", whole image" : ", several rectangles"));
            const auto expected = blitted (b, false, *clip);
            const auto written = blitted (b, true, *clip);
            EXPECT_TRUE (samePixels (expected, written));
        }
}

TEST (WindowCanvas, WritesRowsAsThePixelBlendDoesOnEitherPath)
{
    // Every alpha over destination values that matter to the rounding, in rows long enough
    // for a few steps of either path and a tail.
    constexpr int n = 19;
    for (const bool widest : { false, true })
        for (int a = 0; a < 256; ++a)
        {
            SCOPED_TRACE (juce::String (widest ? "widest, " : "baseline, ") + juce::String (a));
            juce::PixelARGB src[n], dest[n], expected[n];
            for (int i = 0; i < n; ++i)
            {
                const auto c = (juce::uint8) juce::jmin (a, 37 * i);
                src[i] = juce::PixelARGB ((juce::uint8) a, c, (juce::uint8) (a / 2), (juce::uint8) a);
                dest[i] = juce::PixelARGB ((juce::uint8) (255 - 13 * i), (juce::uint8) (13 * i), 255, 1);
                expected[i] = dest[i];
                expected[i].blend (src[i]);
            }
            ZB::WindowPixels::blendArgbRows (reinterpret_cast<juce::uint8*> (dest), 0, reinterpret_cast<const juce::uint8*> (src), 0, n, 1, widest);
            EXPECT_EQ (std::memcmp (dest, expected, sizeof (dest)), 0);
        }
}

TEST (WindowCanvas, CopiesRowsAsThePixelSetDoesOnEitherPath)
{
    // Every width up to a few steps of either path, two rows apart by an odd stride.
    const auto source = noise (juce::Image::RGB, 41, 2, 3);
    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
    for (const bool widest : { false, true })
        for (int w = 1; w <= 40; ++w)
        {
            SCOPED_TRACE (juce::String (widest ? "widest, " : "baseline, ") + juce::String (w));
            juce::PixelARGB dest[2][41], expected[2][41];
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 41; ++x)
                {
                    dest[y][x] = expected[y][x] = juce::PixelARGB (1, 2, 3, 4);
                    if (x < w)
                        expected[y][x].blend (*reinterpret_cast<const juce::PixelRGB*> (from.getPixelPointer (x, y)));
                }
            ZB::WindowPixels::copyRgbRows (reinterpret_cast<juce::uint8*> (dest), (int) sizeof (dest[0]), from.getLinePointer (0), from.lineStride, w, 2, widest);
            EXPECT_EQ (std::memcmp (dest, expected, sizeof (dest)), 0);
        }
}

TEST (WindowCanvas, LeavesEveryOtherDrawingToTheRenderer)
{
    const auto image = juce::Image (juce::Image::ARGB, 40, 30, true, juce::SoftwareImageType());
    const juce::RectangleList<int> clip (juce::Rectangle<int> (0, 0, 40, 30));

    struct Case
    {
        const char* what;
        std::function<void (juce::Graphics&)> set;
    };
    const Case cases[] = {
        { "scaled", [] (juce::Graphics& g) { g.addTransform (juce::AffineTransform::scale (2.0f)); } },
        { "faded", [] (juce::Graphics& g) { g.setOpacity (0.5f); } },
        { "clipped to a shape", [] (juce::Graphics& g)
          {
              juce::Path p;
              p.addEllipse (2.0f, 2.0f, 20.0f, 15.0f);
              g.reduceClipRegion (p);
          } },
        { "in a transparency layer", [] (juce::Graphics& g) { g.beginTransparencyLayer (0.5f); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ZB::WindowCanvas canvas (image, { 3, 4 }, clip);
        juce::Graphics g (canvas);
        ASSERT_TRUE (ZB::WindowCanvas::directTarget (g).has_value());
        c.set (g);
        EXPECT_FALSE (ZB::WindowCanvas::directTarget (g).has_value());
    }

    // A plain renderer, as for a snapshot of a component.
    juce::Graphics plain (image);
    EXPECT_FALSE (ZB::WindowCanvas::directTarget (plain).has_value());

    // A source in a format it does not write.
    ZB::WindowCanvas canvas (image, {}, clip);
    juce::Graphics g (canvas);
    const auto target = ZB::WindowCanvas::directTarget (g);
    ASSERT_TRUE (target.has_value());
    const juce::Image alphaOnly (juce::Image::SingleChannel, 4, 4, true, juce::SoftwareImageType());
    EXPECT_FALSE (ZB::WindowCanvas::copyOpaque (*target, alphaOnly, { 0, 0, 4, 4 }, {}));
    EXPECT_FALSE (ZB::WindowCanvas::blendOver (*target, alphaOnly, { 0, 0, 4, 4 }, {}));
}

// A component inside a window's component, under a child of its own that covers part of it:
// what it is handed when the window paints is its own place and the clip the renderer would
// draw in, the child's area left out.
TEST (WindowCanvas, AComponentInAWindowGetsItsPlaceAndClip)
{
    struct Probe : juce::Component
    {
        std::optional<juce::Point<int>> offset;
        juce::RectangleList<int> clip;
        void paint (juce::Graphics& g) override
        {
            if (const auto target = ZB::WindowCanvas::directTarget (g))
            {
                offset = target->offset;
                clip = *target->clip;
            }
        }
    };
    struct Cover : juce::Component
    {
        Cover() { setOpaque (true); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::red); }
    };

    ZB::WindowCanvasLook look;
    juce::Component window;
    window.setLookAndFeel (&look);
    window.setBounds (0, 0, 200, 120);
    Probe probe;
    Cover cover;
    probe.setBounds (30, 20, 100, 60);
    cover.setBounds (10, 10, 20, 20);
    probe.addAndMakeVisible (cover);
    window.addAndMakeVisible (probe);

    // As the window's peer paints a repaint of two rectangles: its image starts at the
    // window's (5, 5), and the rectangles are in the image's pixels.
    juce::RectangleList<int> repaint;
    repaint.add ({ 0, 0, 60, 50 });
    repaint.add ({ 100, 60, 90, 50 });
    juce::Image image (juce::Image::ARGB, 195, 115, true, juce::SoftwareImageType());
    {
        auto context = window.getLookAndFeel().createGraphicsContext (image, { -5, -5 }, repaint);
        ASSERT_NE (dynamic_cast<ZB::WindowCanvas*> (context.get()), nullptr);
        juce::Graphics g (*context);
        window.paintEntireComponent (g, true);
    }
    window.setLookAndFeel (nullptr);

    ASSERT_TRUE (probe.offset.has_value());
    EXPECT_EQ (*probe.offset, juce::Point<int> (25, 15));
    juce::RectangleList<int> expected;
    // In the image's pixels: the probe at (25, 15, 100, 60), its child at (35, 25, 20, 20).
    expected.add ({ 25, 15, 35, 35 });
    expected.add ({ 100, 60, 25, 15 });
    expected.subtract (juce::Rectangle<int> (35, 25, 20, 20));
    auto extra = probe.clip, missing = expected;
    extra.subtract (expected);
    missing.subtract (probe.clip);
    EXPECT_TRUE (extra.isEmpty()) << extra.getBounds().toString();
    EXPECT_TRUE (missing.isEmpty()) << missing.getBounds().toString();
}

} // namespace TOV_UNITY_ID
