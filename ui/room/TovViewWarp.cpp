// The user's pictures in the frames: warped in perspective onto a frame's quad and lit like the
// photograph around them. The per-pixel warp is done once in scene pixels; a change of the
// view only redraws that result through the new transform.

#include "TovView.h"

#include "common/UnityId.h"
#include "ui/foundation/BandedPaint.h"

#include <cmath>

namespace TOV_UNITY_ID
{
namespace
{
bool isIdentity (const juce::AffineTransform& t)
{
    return std::abs (t.mat00 - 1.0f) <= 1.0e-6f && std::abs (t.mat01) <= 1.0e-6f && std::abs (t.mat10) <= 1.0e-6f
           && std::abs (t.mat11 - 1.0f) <= 1.0e-6f && std::abs (t.mat02) <= 1.0e-3f && std::abs (t.mat12) <= 1.0e-3f;
}

/** The smallest whole-pixel rectangle holding r. */
juce::Rectangle<int> wholePixels (juce::Rectangle<float> r)
{
    const auto x0 = std::floor (r.getX()), y0 = std::floor (r.getY());
    const auto x1 = std::ceil (r.getRight()), y1 = std::ceil (r.getBottom());
    return { (int) x0, (int) y0, (int) (x1 - x0), (int) (y1 - y0) };
}

// A light value of 0.72 (184 of 255) is neutral; brighter light lifts the picture by at most 15 %.
constexpr float lightGain = 1.3888888f;
constexpr float lightCap = 1.15f;

/** The picture-space warp: the picture through the square-to-quad map, lit, opaque. */
void warpLit (TovView::Warped& warped, const juce::Image& picture, const TovView::Quad& quad, const juce::Image& light)
{
    warped.image = {};
    const auto map = ZB::Persp::fromQuad (quad);
    if (!map.ok || !picture.isValid())
        return;

    auto minX = quad[0].x, maxX = quad[0].x, minY = quad[0].y, maxY = quad[0].y;
    for (const auto& p : quad)
    {
        minX = juce::jmin (minX, p.x);
        maxX = juce::jmax (maxX, p.x);
        minY = juce::jmin (minY, p.y);
        maxY = juce::jmax (maxY, p.y);
    }
    if (!std::isfinite (minX) || !std::isfinite (maxX) || !std::isfinite (minY) || !std::isfinite (maxY))
        return;

    const auto bounds = light.isValid() ? juce::Rectangle<float> (0.0f, 0.0f, (float) light.getWidth(), (float) light.getHeight())
                                        : juce::Rectangle<float> (0.0f, 0.0f, 1900.0f, 1050.0f);
    const auto box = juce::Rectangle<float>::leftTopRightBottom (minX, minY, maxX, maxY).getIntersection (bounds);
    if (box.isEmpty())
        return;

    const auto area = wholePixels (box);
    juce::Image image (juce::Image::ARGB, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()), true,
                       juce::SoftwareImageType());

    const juce::Image::BitmapData src (picture, juce::Image::BitmapData::readOnly);
    std::unique_ptr<juce::Image::BitmapData> lit;
    if (light.isValid())
        lit = std::make_unique<juce::Image::BitmapData> (light, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dst (image, juce::Image::BitmapData::writeOnly);

    const auto channel = [] (float c) { return (juce::uint8) juce::jlimit (0, 255, (int) (c * 255.0f)); };

    for (int i = 0; i < dst.height; ++i)
        for (int j = 0; j < dst.width; ++j)
        {
            const juce::Point<float> p ((float) area.getX() + (float) j + 0.5f, (float) area.getY() + (float) i + 0.5f);
            double u = 0.0, v = 0.0;
            if (!map.inv (p, u, v) || u < 0.0 || u >= 1.0 || v < 0.0 || v >= 1.0)
                continue;

            const auto sx = juce::jlimit (0, src.width - 1, (int) (u * src.width));
            const auto sy = juce::jlimit (0, src.height - 1, (int) (v * src.height));
            const auto c = src.getPixelColour (sx, sy);
            auto r = c.getFloatRed(), g = c.getFloatGreen(), b = c.getFloatBlue();

            if (lit != nullptr)
            {
                const auto lx = juce::jlimit (0, lit->width - 1, (int) p.x);
                const auto ly = juce::jlimit (0, lit->height - 1, (int) p.y);
                const auto l = lit->getPixelColour (lx, ly);
                r *= juce::jmin (lightCap, l.getFloatRed() * lightGain);
                g *= juce::jmin (lightCap, l.getFloatGreen() * lightGain);
                b *= juce::jmin (lightCap, l.getFloatBlue() * lightGain);
            }

            // Opaque, so premultiplied and plain bytes are the same.
            auto* out = reinterpret_cast<juce::PixelARGB*> (dst.getPixelPointer (j, i));
            out->setARGB (255, channel (r), channel (g), channel (b));
        }

    warped.image = image;
    warped.area = area;
    warped.transform = {};
}
} // namespace
} // namespace TOV_UNITY_ID

void TovView::warpLitCachedInto (juce::Image& out, juce::Rectangle<int>& outArea, juce::AffineTransform& outTransform,
                                 Warped& warped, const juce::Image& picture, const Quad& quad,
                                 const juce::AffineTransform& view, const juce::Image& light)
{
    using namespace TOV_UNITY_ID;
    if (out.isValid() && outTransform == view)
        return;

    if (!(warped.image.isValid() && isIdentity (warped.transform)))
        warpLit (warped, picture, quad, light);

    if (!warped.image.isValid())
    {
        out = {};
        return;
    }

    // Only the part within the view is kept: whatever the art's scale, the picture is never
    // larger than the view.
    outArea = wholePixels (warped.area.toFloat().transformedBy (view).getIntersection (getLocalBounds().toFloat()));
    if (outArea.isEmpty())
    {
        out = {};
        outTransform = view;
        return;
    }
    if (out.isValid() && out.getWidth() == outArea.getWidth() && out.getHeight() == outArea.getHeight())
        out.clear (out.getBounds());
    else
        out = juce::Image (juce::Image::ARGB, juce::jmax (1, outArea.getWidth()), juce::jmax (1, outArea.getHeight()), true,
                           juce::SoftwareImageType());

    if (out.isValid())
    {
        // A frame's close-up fills most of a large window: shared out in bands.
        const auto placed = juce::AffineTransform::translation ((float) warped.area.getX(), (float) warped.area.getY())
                                .followedBy (view)
                                .translated ((float) -outArea.getX(), (float) -outArea.getY());
        ZB::paintInBands (out, [&warped, &placed] (juce::Graphics& g)
                          { g.drawImageTransformed (warped.image, placed); });
    }
    outTransform = view;
}
