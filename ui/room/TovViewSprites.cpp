// The controls of a photograph at their real positions: film strips chosen by value, the
// pedal knobs' pointer cut out of a strip and turned, and fader caps painted from geometry.

#include "TovView.h"
#include "TovViewSupport.h"

#include "common/AppPaths.h"
#include "common/DocumentGuard.h"
#include "common/UnityId.h"
#include "ui/foundation/PreparedArt.h"

#include <cmath>

namespace TOV_UNITY_ID
{
namespace
{
constexpr juce::int64 maxIndexBytes = 16 * 1024 * 1024;

/** A finite int or double within the limit, truncated; anything else is the fallback. */
int intOf (const juce::var& v, int fallback = 0)
{
    if (!(v.isInt() || v.isInt64() || v.isDouble()))
        return fallback;
    const auto d = (double) v;
    if (!std::isfinite (d))
        return fallback;
    return (int) juce::jlimit (-tovroom::intLimit, tovroom::intLimit, d);
}

juce::Point<int> originOf (const juce::var& v)
{
    const auto* a = v.getArray();
    if (a == nullptr || a->size() < 2)
        return {};
    return { intOf ((*a)[0]), intOf ((*a)[1]) };
}


void readSection (const juce::var& section, const juce::File& folder, bool square,
                  std::map<juce::String, TovView::CloseSprite>& into)
{
    auto* object = section.getDynamicObject();
    if (object == nullptr)
        return;
    const auto& properties = object->getProperties();
    for (int i = 0; i < juce::jmin (properties.size(), tovroom::maxEntries); ++i)
    {
        const auto& entry = properties.getValueAt (i);
        if (entry.getDynamicObject() == nullptr)
            continue;
        TovView::CloseSprite s;
        s.count = intOf (entry["count"]);
        s.w = intOf (square ? entry["tile"] : entry["w"]);
        s.h = intOf (square ? entry["tile"] : entry["h"]);
        s.origin = originOf (entry["origin"]);
        if (s.count <= 0 || s.w <= 0 || s.h <= 0)
            continue;
        const auto file = TovView::artFileIn (folder, entry["file"]);
        if (!file.existsAsFile())
            continue;
        s.strip = ZB::PreparedArt::load (file);
        if (s.strip.isValid())
            into[properties.getName (i).toString()] = s;
    }
}

juce::Colour withAlphaOf (juce::uint32 rgb, float a)
{
    return juce::Colour (rgb | 0xff000000u).withAlpha (tovroom::alphaByte (a));
}

/** Round half away from zero. */
int roundHalfAway (double v)
{
    return (int) (v < 0.0 ? std::ceil (v - 0.5) : std::floor (v + 0.5));
}
} // namespace
} // namespace TOV_UNITY_ID

void TovView::ensureCloseSprites (const juce::String& unitName)
{
    using namespace TOV_UNITY_ID;
    if (!spriteUnitsTried.insert (unitName).second)
        return;

    juce::File folder;
    if (unitName == "room")
        folder = artFolder.getChildFile ("sprites");
    else
    {
        const auto file = closeFiles.find (unitName);
        if (file == closeFiles.end())
            return;
        folder = file->second.getParentDirectory().getChildFile ("sprites").getChildFile (unitName);
    }

    const auto index = folder.getChildFile ("index.json");
    const auto text = AppPaths::readRegularText (index, maxIndexBytes);
    if (!text.has_value())
        return;
    const auto doc = ZB::DocumentGuard::parseJson (*text);

    readSection (doc["knobs"], folder, true, knobSprites[unitName]);
    readSection (doc["faders"], folder, false, faderSprites[unitName]);
    readSection (doc["faderBackground"], folder, false, faderBackgrounds[unitName]);
}

void TovView::blitCloseSprite (juce::Graphics& g, const CloseSprite& s, float t, float alpha)
{
    using namespace TOV_UNITY_ID;
    if (!s.strip.isValid() || s.count <= 0)
        return;
    const auto where = juce::Rectangle<float> ((float) s.origin.x, (float) s.origin.y, (float) s.w, (float) s.h).transformedBy (cover);
    const auto cull = where.getSmallestIntegerContainer().expanded (2);
    if (!g.clipRegionIntersects (cull))
        return;

    const auto frame = juce::jlimit (0, s.count - 1, roundHalfAway ((double) t * (double) (s.count - 1)));
    g.saveState();
    g.addTransform (cover);
    g.setOpacity (juce::jlimit (0.0f, 1.0f, alpha));
    // Strip rows in 64 bits: a long strip of tall frames must not wrap.
    const auto sourceY = (juce::int64) frame * (juce::int64) s.h;
    if (sourceY <= std::numeric_limits<int>::max())
        g.drawImage (s.strip, s.origin.x, s.origin.y, s.w, s.h, 0, (int) sourceY, s.w, s.h);
    g.restoreState();
}

bool TovView::drawStablePedalPointer (juce::Graphics& g, CloseSprite& s, const juce::Image& photo, juce::Point<float> c,
                                      juce::Point<float> ex, juce::Point<float> ey, float t, float alpha)
{
    const auto det = (double) ex.x * ey.y - (double) ex.y * ey.x;
    if (std::abs (det) < 0.00001)
        return false;

    if (!s.pointerTried)
    {
        s.pointerTried = true;
        if (s.strip.isValid() && photo.isValid() && s.w > 0 && s.h > 0)
        {
            // Pixels beyond the strip are never set, so the cut-out is no larger than the strip:
            // an index cannot make it allocate more than its picture holds.
            const auto cutW = juce::jmin (s.w, s.strip.getWidth()), cutH = juce::jmin (s.h, s.strip.getHeight());
            juce::Image cut (juce::Image::ARGB, cutW, cutH, true);
            const auto m = (juce::int64) (s.count / 2);
            const juce::Image::BitmapData strip (s.strip, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData picture (photo, juce::Image::BitmapData::readOnly);
            juce::Image::BitmapData out (cut, juce::Image::BitmapData::writeOnly);
            const auto brightest = [] (juce::Colour k)
            { return (float) juce::jmax (k.getRed(), k.getGreen(), k.getBlue()) / 255.0f; };
            int set = 0;
            for (int y = 0; y < cutH; ++y)
                for (int x = 0; x < cutW; ++x)
                {
                    const auto dx = (double) s.origin.x + x - c.x, dy = (double) s.origin.y + y - c.y;
                    const auto u = (dx * ey.y - dy * ey.x) / det;
                    const auto v = (dy * ex.x - dx * ex.y) / det;
                    if (std::abs (u) > 0.2 || v < 0.08 || v > 1.04)
                        continue;
                    // Pixels whose strip or photo place lies outside its picture stay clear.
                    const auto sy = m * s.h + y;
                    const auto px = (juce::int64) s.origin.x + x, py = (juce::int64) s.origin.y + y;
                    if (x >= strip.width || sy < 0 || sy >= strip.height || px < 0 || py < 0 || px >= picture.width || py >= picture.height)
                        continue;
                    const auto S = strip.getPixelColour (x, (int) sy);
                    const auto P = picture.getPixelColour ((int) px, (int) py);
                    const auto diff = brightest (S) - brightest (P);
                    if (diff > 0.025f && S.getAlpha() != 0)
                    {
                        const auto a = juce::jmin (255, juce::roundToInt ((float) S.getAlpha() * juce::jmin (1.0f, 5.0f * diff)));
                        out.setPixelColour (x, y, S.withAlpha ((juce::uint8) a));
                        ++set;
                    }
                }
            if (set > 7)
                s.pointer = cut;
        }
    }

    if (!s.pointer.isValid())
        return false;

    // q - c = u ex + v ey goes to c + (u cos + v sin) ex + (-u sin + v cos) ey: in the knob's
    // own axes a turn by theta. As a picture transform: into (u, v), turn, back out.
    const auto theta = juce::degreesToRadians ((double) t * 280.0 - 140.0);
    const auto cs = std::cos (theta), sn = std::sin (theta);
    // (u, v) of a picture point: inverse of the axes matrix [ex ey].
    const auto iu0 = ey.y / det, iu1 = -ey.x / det, iv0 = -ex.y / det, iv1 = ex.x / det;
    // Turned (u', v') = (u cs + v sn, -u sn + v cs); picture = c + u' ex + v' ey.
    const auto a00 = cs * iu0 + sn * iv0, a01 = cs * iu1 + sn * iv1;   // u' per (dx, dy)
    const auto a10 = -sn * iu0 + cs * iv0, a11 = -sn * iu1 + cs * iv1; // v' per (dx, dy)
    const auto m00 = ex.x * a00 + ey.x * a10, m01 = ex.x * a01 + ey.x * a11;
    const auto m10 = ex.y * a00 + ey.y * a10, m11 = ex.y * a01 + ey.y * a11;
    // The pointer's pixel (x, y) is picture point origin + (x, y); d = that - c.
    const auto ox = (double) s.origin.x - c.x, oy = (double) s.origin.y - c.y;
    const juce::AffineTransform turn ((float) m00, (float) m01, (float) (m00 * ox + m01 * oy + c.x),
                                      (float) m10, (float) m11, (float) (m10 * ox + m11 * oy + c.y));

    g.saveState();
    g.setOpacity (juce::jlimit (0.0f, 1.0f, alpha));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageTransformed (s.pointer, turn.followedBy (cover));
    g.restoreState();
    return true;
}

void TovView::drawCap (juce::Graphics& g, const Fader& f, const juce::Slider& s, float alpha) const
{
    using namespace TOV_UNITY_ID;
    const auto d = f.hi - f.lo;
    const auto len = std::hypot (d.x, d.y);
    if (len < 0.001f || g.getClipBounds().isEmpty())
        return;

    const auto t = normalised (s);
    const auto u = d / len;
    const juce::Point<float> n (u.y, -u.x);
    const auto C = (f.lo + d * t).transformedBy (cover);
    const auto W = f.w * coverScale;
    const auto H = juce::jmax (3.0f, 0.78f * W);

    juce::Path cap;
    cap.startNewSubPath (C + n * (0.95f * W) - u * (0.5f * H));
    cap.lineTo (C - n * (0.95f * W) - u * (0.5f * H));
    cap.lineTo (C - n * (0.95f * W) + u * (0.5f * H));
    cap.lineTo (C + n * (0.95f * W) + u * (0.5f * H));
    cap.closeSubPath();

    g.setColour (withAlphaOf (0x000000, 0.55f * alpha));
    g.fillPath (cap, juce::AffineTransform::translation (0.3f * H * u.x + 1.0f, 0.3f * H * u.y + 1.6f));

    juce::ColourGradient body (juce::Colour (0xff4a4744), C + n * (0.95f * W), juce::Colour (0xff17161a), C - n * (0.95f * W), false);
    body.addColour (0.42, juce::Colour (0xff2b2926));
    g.setGradientFill (body);
    g.fillPath (cap);

    g.setColour (withAlphaOf (0x000000, 0.75f * alpha));
    g.drawLine ({ C + n * (0.817f * W), C - n * (0.817f * W) }, juce::jmax (1.0f, 0.16f * H));

    g.setColour (withAlphaOf (0xb9b2a6, 0.85f * alpha));
    const auto back = u * (0.36f * H);
    g.drawLine ({ C + n * (0.874f * W) - back, C - n * (0.874f * W) - back }, juce::jmax (1.0f, 0.13f * H));

    g.setColour (withAlphaOf (0x000000, 0.65f * alpha));
    g.strokePath (cap, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
