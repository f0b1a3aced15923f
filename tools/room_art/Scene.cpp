/*
 * Paints a practice room and an office in room coordinates seen through a camera, and cuts
 * matching strips, patches and key pictures from the same drawing helpers. A full picture starts
 * as per-pixel wall and floor, then the things are painted back to front with their shadows, then
 * the whole is multiplied by the light, glowing parts are added and grain goes on last. Strips and
 * key overlays are drawn alone on transparent layers and lit at the room point where they will
 * sit, so they blend with the full picture. Fonts and textures are built on first use and shared
 * from then on.
 */
#include "tools/room_art/Scene.h"

#include "DialogueFonts.h"

#include <cmath>
#include <functional>
#include <vector>

namespace RoomArt
{
using juce::Colour;
using juce::Path;

// Both typefaces are made from the embedded font data once, at the first call, because loading one
// is far dearer than resizing a Font. Height is in the units of the current transform, so inside a
// shot it means room units and grows with the camera's zoom.
juce::Font labelFont (float height, bool bold)
{
    static const juce::Typeface::Ptr regular = juce::Typeface::createSystemTypefaceFor (DialogueFonts::Hanken400_ttf, (size_t) DialogueFonts::Hanken400_ttfSize);
    static const juce::Typeface::Ptr heavy = juce::Typeface::createSystemTypefaceFor (DialogueFonts::Hanken600_ttf, (size_t) DialogueFonts::Hanken600_ttfSize);
    return juce::Font (bold ? heavy : regular).withHeight (height);
}

namespace
{
    juce::Font logoFont (float height)
    {
        static const juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor (DialogueFonts::BigShoulders800_ttf, (size_t) DialogueFonts::BigShoulders800_ttfSize);
        return juce::Font (face).withHeight (height);
    }

    juce::Font handFont (float height)
    {
        static const juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor (DialogueFonts::Caveat700_ttf, (size_t) DialogueFonts::Caveat700_ttfSize);
        return juce::Font (face).withHeight (height);
    }

    // Noise that repeats every `period` lattice cells, so textures tile without seams.
    float periodicNoise (float x, float y, int period, std::uint32_t seed)
    {
        const auto xf = std::floor (x), yf = std::floor (y);
        // C++ keeps the sign of the dividend in %, so one more period is added before the second
        // %: v = -1 with period 4 gives -1, then 3. The period must be above zero.
        const auto wrap = [period] (int v)
        { return ((v % period) + period) % period; };
        const auto xi = (int) xf, yi = (int) yf;
        auto tx = x - xf, ty = y - yf;
        tx = tx * tx * (3.0f - 2.0f * tx);
        ty = ty * ty * (3.0f - 2.0f * ty);
        const auto a = hash01 (wrap (xi), wrap (yi), seed), b = hash01 (wrap (xi + 1), wrap (yi), seed);
        const auto c = hash01 (wrap (xi), wrap (yi + 1), seed), d = hash01 (wrap (xi + 1), wrap (yi + 1), seed);
        return a + (b - a) * tx + (c - a) * ty + (a - b - c + d) * tx * ty;
    }

    // The image is not cleared because every pixel is set below. fn runs once per texel, 262144
    // times for a side of 512, which is why the results are kept rather than made per shot.
    juce::Image makeTexture (int size, const std::function<Colour (float, float)>& fn)
    {
        juce::Image image (juce::Image::ARGB, size, size, false, juce::SoftwareImageType());
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                data.setPixelColour (x, y, fn ((float) x, (float) y));
        return image;
    }

    struct Textures
    {
        juce::Image tolex, cloth, wood, brushed, board, plaster;
    };

    // The lambda runs once, on the first call, and later calls return the same set. juce::Image is
    // a handle to shared pixels, so passing these around does not copy them, and drawing into one
    // would change it for each later shot.
    const Textures& textures()
    {
        static const Textures t = []
        {
            Textures x;
            x.tolex = makeTexture (256, [] (float px, float py)
                                   {
                // Coarse grain of 5 texels weighs 0.6 and fine grain of 2 texels 0.4, so n stays
                // below 1 and v runs from 22 to under 48, well inside a byte. The fine layer's 128
                // cells of 2 texels span the 256 exactly.
                const auto n = periodicNoise (px / 5.0f, py / 5.0f, 256 / 5 + 1, 11) * 0.6f + periodicNoise (px / 2.0f, py / 2.0f, 128, 12) * 0.4f;
                const auto v = (juce::uint8) (22 + 26 * n);
                return Colour (v, v, (juce::uint8) (v + 2)); });
            x.cloth = makeTexture (128, [] (float px, float py)
                                   {
                // The sines have a period of 4 texels, so at whole texels each is 0, 1, 0 or -1.
                // The weave therefore leaves 0.5 only where both px and py are odd, going to 0.75
                // or 0.25: separate lighter and darker dots.
                const auto weave = 0.5f + 0.25f * std::sin (px * juce::MathConstants<float>::twoPi / 4.0f) * std::sin (py * juce::MathConstants<float>::twoPi / 4.0f);
                const auto fleck = periodicNoise (px / 3.0f, py / 3.0f, 128 / 3 + 1, 21);
                const auto v = 40.0f + 34.0f * weave + 22.0f * fleck;
                return Colour ((juce::uint8) (v * 0.95f), (juce::uint8) (v * 0.86f), (juce::uint8) (v * 0.7f)); });
            x.wood = makeTexture (512, [] (float px, float py)
                                  {
                // Long streaks along the board, gently bending rings, a few darker figure lines.
                const auto bend = periodicNoise (px / 128.0f, py / 64.0f, 4, 31) * 14.0f;
                // A ring comes round every 21 texels across the board and bend shifts it by up to
                // 14. The bend noise has 4 cells across and 8 down in 512 texels, both whole
                // multiples of its period of 4, so it meets itself at the edges.
                const auto rings = 0.5f + 0.5f * std::sin ((py + bend) * juce::MathConstants<float>::twoPi / 21.0f);
                const auto streak = periodicNoise (px / 48.0f, py / 1.3f, 512 / 48 + 1, 32);
                // The sixth power keeps the dark figure to the crests: rings of 0.5 gives about
                // 0.016 and darkens almost nothing, while 1 gives 1 and takes the full 0.16 off v.
                const auto figure = std::pow (rings, 6.0f);
                const auto v = 0.78f + 0.14f * streak - 0.16f * figure + 0.05f * rings;
                return Colour ((juce::uint8) juce::jlimit (0.0f, 255.0f, 150 * v), (juce::uint8) juce::jlimit (0.0f, 255.0f, 100 * v), (juce::uint8) juce::jlimit (0.0f, 255.0f, 60 * v)); });
            x.brushed = makeTexture (256, [] (float px, float py)
                                     {
                // Cells 40 texels long and 0.7 high stretch the noise into fine horizontal
                // scratches. v stays between 168 and 218, so adding 4 for the cool tint fits in a
                // byte.
                const auto streak = periodicNoise (px / 40.0f, py / 0.7f, 256, 41) * 0.7f + periodicNoise (px / 9.0f, py / 1.5f, 171, 42) * 0.3f;
                const auto v = (juce::uint8) (168 + 50 * streak);
                return Colour (v, v, (juce::uint8) (v + 4)); });
            x.board = makeTexture (128, [] (float px, float py)
                                   {
                const auto n = periodicNoise (px / 1.5f, py / 1.5f, 86, 51);
                const auto v = (juce::uint8) (26 + 20 * n);
                return Colour (v, v, v); });
            return x;
        }();
        return t;
    }

    // An image fill tiles, so a small texture covers a shape of any size. roomPerTexel sets its
    // grain: 0.5 makes a 128-texel tile 64 room units wide. origin shifts the tile's corner, which
    // lets a thing carry its pattern from its own corner instead of the room's.
    juce::FillType texture (const juce::Image& image, float roomPerTexel, Pt origin = {})
    {
        return juce::FillType (image, juce::AffineTransform::scale (roomPerTexel).translated (origin.x, origin.y));
    }

    // The drawing context: the picture, its graphics through the camera, the camera and the
    // shot it draws.
    struct Ctx
    {
        // image and g must be the same picture: softShadow writes into the bytes of image while g
        // paints over them, and both land in call order because the software renderer draws at
        // once.
        juce::Image& image;
        juce::Graphics& g;
        Camera camera;
        const Shot& shot;
    };

    // Casts the shadow of a room-space path by handing softShadow a picture-space copy, with
    // offset and radius scaled by the camera: a radius of 7 at zoom 5.2 becomes 36 pixels. It
    // works past g, so a transform added to g does not reach it and a turned shape must be turned
    // by the caller. Call it before filling the shape, or the shape itself goes dark.
    void shadow (Ctx& c, const Path& roomPath, float radius, float opacity, Pt offset = {})
    {
        Path p (roomPath);
        p.applyTransform (juce::AffineTransform::translation (offset.x, offset.y).followedBy (c.camera.toPicture()));
        softShadow (c.image, p, radius * c.camera.zoom, opacity);
    }

    Path rounded (Box b, float r)
    {
        Path p;
        p.addRoundedRectangle (b, r);
        return p;
    }

    // Joins the corners in array order and closes the outline, so a Quad must go round its edge;
    // Layout lists them from the top left clockwise.
    Path quadPath (const Quad& q)
    {
        Path p;
        p.startNewSubPath (q[0]);
        for (int i = 1; i < 4; ++i)
            p.lineTo (q[(size_t) i]);
        p.closeSubPath();
        return p;
    }

    void text (juce::Graphics& g, const juce::String& s, Box area, juce::Font font, Colour colour, juce::Justification just = juce::Justification::centred)
    {
        g.setColour (colour);
        g.setFont (font);
        g.drawText (s, area, just, false);
    }

    /** One line of print squeezed across (never below 0.7) rather than cut when it is long. */
    void fittedText (juce::Graphics& g, const juce::String& s, Box area, juce::Font font, Colour colour, juce::Justification just)
    {
        g.setColour (colour);
        const auto width = font.getStringWidthFloat (s);
        if (width > area.getWidth())
            font.setHorizontalScale (juce::jmax (0.7f, area.getWidth() / width));
        g.setFont (font);
        juce::GlyphArrangement glyphs;
        // Glyphs are placed by their baseline, hence the ascent added to the top of a line centred
        // in the box; the justification then acts across the width.
        glyphs.addJustifiedText (font, s, area.getX(), area.getY() + (area.getHeight() - font.getHeight()) * 0.5f + font.getAscent(), area.getWidth(), just);
        glyphs.draw (g);
    }

    // ---- Knobs, scales, LEDs, switches.

    void drawKnob (juce::Graphics& g, Pt c, float r, float angle, bool brightPointer, bool selector, bool withPointer = true)
    {
        // Skirt, then a knurled cap lit from the top left.
        g.setGradientFill (juce::ColourGradient (Colour (0xff3c3c3e), c.x - r * 0.6f, c.y - r * 0.7f, Colour (0xff0c0c0d), c.x + r * 0.7f, c.y + r * 0.8f, false));
        g.fillEllipse (Box (c.x - r, c.y - r, 2 * r, 2 * r));
        g.setColour (Colour (0xff050505));
        g.drawEllipse (Box (c.x - r, c.y - r, 2 * r, 2 * r), r * 0.04f);
        const auto cap = r * 0.74f;
        for (int i = 0; i < 36; ++i)
        {
            // Thirty-six short strokes, one each 10 degrees, alternate light and dark round the
            // cap's rim. They lie just outside the disc filled next, whose radius is 0.9 of the
            // cap.
            const auto a = juce::MathConstants<float>::twoPi * (float) i / 36.0f;
            g.setColour (i % 2 == 0 ? Colour (0x30ffffff) : Colour (0x40000000));
            g.drawLine ({ c.getPointOnCircumference (cap * 0.93f, a), c.getPointOnCircumference (cap, a) }, r * 0.05f);
        }
        g.setGradientFill (juce::ColourGradient (Colour (0xff505052), c.x - cap * 0.7f, c.y - cap * 0.8f, Colour (0xff161617), c.x + cap * 0.5f, c.y + cap * 0.9f, true));
        g.fillEllipse (Box (c.x - cap * 0.9f, c.y - cap * 0.9f, cap * 1.8f, cap * 1.8f));
        g.setColour (Colour (0x22ffffff));
        g.fillEllipse (Box (c.x - cap * 0.55f, c.y - cap * 0.75f, cap * 0.8f, cap * 0.45f));
        // Everything above is the same at any angle, so leaving the pointer out gives a knob whose
        // picture shows no setting.
        if (!withPointer)
            return;

        // JUCE measures this angle clockwise from straight up, so 0 points at twelve. The
        // selector's pointer starts closer to the middle and is wider, r * 0.2 against r * 0.13.
        const auto rad = juce::degreesToRadians (angle);
        const auto tip = c.getPointOnCircumference (r * 0.95f, rad);
        const auto base = c.getPointOnCircumference (selector ? r * 0.1f : r * 0.22f, rad);
        g.setColour (brightPointer ? Colour (0xfff7f1de) : Colour (0xff1a1a1a));
        g.drawLine ({ base, tip }, selector ? r * 0.2f : r * 0.13f);
    }

    // Draws steps + 1 ticks over the knob's travel, using the same knobAngle as the strips'
    // pointers so that marks and pointer agree. The number test divides by steps / 5, so steps
    // must be at least 5 when numbers is true.
    void drawScale (juce::Graphics& g, Pt c, float r, Colour ink, int steps, bool numbers)
    {
        for (int i = 0; i <= steps; ++i)
        {
            const auto a = juce::degreesToRadians (knobAngle ((float) i / (float) steps));
            g.setColour (ink);
            g.drawLine ({ c.getPointOnCircumference (r * 1.12f, a), c.getPointOnCircumference (r * (i % 5 == 0 ? 1.32f : 1.22f), a) }, r * 0.05f);
            // With 10 steps this is each second tick, labelled 0, 2, 4, 6, 8 and 10, while the
            // longer ticks above fall on 0, 5 and 10.
            if (numbers && i % (steps / 5) == 0)
            {
                const auto p = c.getPointOnCircumference (r * 1.55f, a);
                text (g, juce::String (i * 10 / steps), Box (p.x - r * 0.4f, p.y - r * 0.2f, r * 0.8f, r * 0.4f), labelFont (r * 0.3f, false), ink);
            }
        }
    }

    // Draws the lamp unlit: a ring, a dark gap and a lens in shades of the lit colour, cut to half
    // brightness and less saturation at the highlight and to 0.16 at the rim. The outer ring
    // reaches 1.35 r, so a layout needs that much space.
    void drawLedSocket (juce::Graphics& g, Pt c, float r, Colour lit)
    {
        g.setColour (Colour (0xff8a8a8a));
        g.fillEllipse (Box (c.x - r * 1.35f, c.y - r * 1.35f, r * 2.7f, r * 2.7f));
        g.setColour (Colour (0xff2a2a2a));
        g.fillEllipse (Box (c.x - r * 1.1f, c.y - r * 1.1f, r * 2.2f, r * 2.2f));
        g.setGradientFill (juce::ColourGradient (lit.withMultipliedBrightness (0.5f).withMultipliedSaturation (0.6f), c.x - r * 0.4f, c.y - r * 0.4f, lit.withMultipliedBrightness (0.16f), c.x + r, c.y + r, true));
        g.fillEllipse (Box (c.x - r, c.y - r, 2 * r, 2 * r));
        g.setColour (Colour (0x55ffffff));
        g.fillEllipse (Box (c.x - r * 0.55f, c.y - r * 0.6f, r * 0.45f, r * 0.35f));
    }

    void drawFootswitch (juce::Graphics& g, Box b)
    {
        const auto c = b.getCentre();
        const auto r = b.getWidth() * 0.5f;
        g.setGradientFill (juce::ColourGradient (Colour (0xffe8e8e8), c.x - r, c.y - r, Colour (0xff6a6a6a), c.x + r, c.y + r, false));
        Path hex;
        hex.addPolygon (c, 6, r * 0.95f, 0.3f);
        g.fillPath (hex);
        g.setColour (Colour (0xff3a3a3a));
        g.strokePath (hex, juce::PathStrokeType (r * 0.04f));
        g.setGradientFill (juce::ColourGradient (Colour (0xfff8f8f8), c.x - r * 0.5f, c.y - r * 0.5f, Colour (0xff8c8c8c), c.x + r * 0.5f, c.y + r * 0.6f, true));
        g.fillEllipse (Box (c.x - r * 0.62f, c.y - r * 0.62f, r * 1.24f, r * 1.24f));
        g.setColour (Colour (0x66000000));
        g.drawEllipse (Box (c.x - r * 0.62f, c.y - r * 0.62f, r * 1.24f, r * 1.24f), r * 0.05f);
    }

    void drawFaderTrack (juce::Graphics& g, Pt lo, Pt hi, float w)
    {
        g.setColour (Colour (0xff0b0b0b));
        g.drawLine ({ lo, hi }, w * 0.9f);
        g.setColour (Colour (0x33ffffff));
        g.drawLine ({ lo.translated (w * 0.5f, 0.0f), hi.translated (w * 0.5f, 0.0f) }, w * 0.15f);
    }

    // c is the cap's centre, so the same call serves a resting cap and a strip frame at any
    // travel. The cap reaches 1.5 w sideways and 1.1 w up and down, inside the 1.8 w and 1.4 w
    // margins that faderFrame adds round the track.
    void drawFaderCap (juce::Graphics& g, Pt c, float w)
    {
        const Box cap (c.x - w * 1.5f, c.y - w * 1.1f, w * 3.0f, w * 2.2f);
        g.setColour (Colour (0x66000000));
        g.fillRoundedRectangle (cap.translated (w * 0.25f, w * 0.45f), w * 0.3f);
        g.setGradientFill (juce::ColourGradient (Colour (0xfff0ede6), cap.getX(), cap.getY(), Colour (0xff8d8a84), cap.getX(), cap.getBottom(), false));
        g.fillRoundedRectangle (cap, w * 0.3f);
        g.setColour (Colour (0xff202020));
        g.drawLine ({ Pt (cap.getX() + w * 0.2f, c.y), Pt (cap.getRight() - w * 0.2f, c.y) }, w * 0.25f);
    }

    // ---- The room's things.

    void drawPedal (Ctx& c, int k, Colour ledAmbient)
    {
        auto& g = c.g;
        const auto& design = pedals()[(size_t) k];
        const auto b = pedalBox (k);
        // Designs give positions from the enclosure's top-left corner; this moves them into the
        // room. The gate's first knob at (27, 36) lands at (387, 780).
        const auto local = [&] (float x, float y)
        { return Pt (b.getX() + x, b.getY() + y); };

        shadow (c, rounded (b, 7.0f), 7.0f, 0.75f, { 4.0f, 6.0f });
        // Enclosure: painted cast aluminium with a bevel.
        const Colour body (design.body);
        g.setGradientFill (juce::ColourGradient (body.brighter (0.25f), b.getX(), b.getY(), body.darker (0.35f), b.getRight(), b.getBottom(), false));
        g.fillRoundedRectangle (b, 7.0f);
        g.setColour (Colour (0x40ffffff));
        g.drawRoundedRectangle (b.reduced (1.2f), 6.0f, 1.2f);
        g.setColour (Colour (0x60000000));
        g.drawRoundedRectangle (b, 7.0f, 0.8f);
        // Jacks on the sides.
        for (auto side : { b.getX() - 3.0f, b.getRight() - 1.0f })
        {
            g.setColour (Colour (0xff9a9a9a));
            g.fillRoundedRectangle (Box (side, b.getY() + 30.0f, 4.0f, 12.0f), 1.0f);
        }

        const Colour ink (design.ink);
        // Radii are stored as fractions of 900: 0.005 becomes 4.5 units and the 0.004 of
        // gate_reduction 3.6.
        for (const auto& led : design.leds)
            drawLedSocket (g, local (led.x, led.y), led.radius * 900.0f, Colour (led.colour));
        juce::ignoreUnused (ledAmbient);

        for (const auto& knob : design.knobs)
        {
            const auto centre = local (knob.x, knob.y);
            if (knob.selector)
            {
                // A mark and the name of every position, so the pointer reads as a choice.
                for (size_t i = 0; i < knob.positions.size(); ++i)
                {
                    // The mark's angle goes through selectorStop, so a design with its own stops
                    // is printed at those fractions and the others are spread evenly. With four
                    // positions and no stops these are 0, 1/3, 2/3 and 1 of the travel.
                    const auto a = juce::degreesToRadians (knobAngle (selectorStop (knob, i)));
                    g.setColour (ink);
                    g.drawLine ({ centre.getPointOnCircumference (knob.r * 1.12f, a), centre.getPointOnCircumference (knob.r * 1.45f, a) }, 0.9f);
                    const auto p = centre.getPointOnCircumference (knob.r * 2.05f, a);
                    const auto w = 16.0f;
                    // The side of the knob decides how the name hangs: on the left its box ends 3
                    // units past p and the text is right-aligned, on the right it mirrors that,
                    // near the top it is centred. The threshold of 0.2 is about 11.5 degrees, so
                    // the gate's MUTE at +12 degrees still counts as right.
                    const auto x = std::sin (a) < -0.2f ? p.x - w + 3.0f : std::sin (a) > 0.2f ? p.x - 3.0f : p.x - w * 0.5f;
                    const auto just = std::sin (a) < -0.2f ? juce::Justification::centredRight : std::sin (a) > 0.2f ? juce::Justification::centredLeft : juce::Justification::centred;
                    fittedText (g, knob.positions[i], Box (x, p.y - 2.2f, w, 4.4f), labelFont (4.0f, true), ink, just);
                }
                // The name sits under the knob, clear of every position.
                fittedText (g, knob.label, Box (centre.x - 7.5f, centre.y + knob.r * 1.3f, 15.0f, 5.0f), labelFont (4.6f, true), ink, juce::Justification::centred);
            }
            else
            {
                drawScale (g, centre, knob.r, ink, 10, true);
                fittedText (g, knob.label, Box (centre.x - 23.0f, centre.y + knob.r * 1.45f, 46.0f, 6.4f), labelFont (5.6f, true), ink, juce::Justification::centred);
            }
            // The pointer is left off on each of the six pedals when the shot is a live close-up
            // of any one of them, since the question is put to the shot and not to this pedal.
            drawKnob (g, centre, knob.r, 0.0f, false, knob.selector, !c.shot.turnsPedalKnobs());
        }

        // Wrapping the name in a juce::String compares text; two char pointers would compare
        // addresses. This pedal's knob list is empty, so the loop above drew nothing for it.
        if (juce::String (design.name) == "eq")
        {
            for (int i = 0; i < 7; ++i)
            {
                const auto lo = local (eqFaderX (i), eqFaderLoY), hi = local (eqFaderX (i), eqFaderHiY);
                for (int db = 0; db <= 4; ++db)
                {
                    // Five marks split the 56 units of travel into steps of 14. With +12 printed
                    // at the top and -12 at the bottom, neighbouring marks are 6 apart and the
                    // third is 0.
                    const auto y = hi.y + (lo.y - hi.y) * (float) db / 4.0f;
                    g.setColour (ink.withAlpha (0.7f));
                    g.drawLine (hi.x - 4.5f, y, hi.x - 2.6f, y, 0.35f);
                }
                drawFaderTrack (g, lo, hi, eqFaderW);
                // capsFadersOf decides whether the picture carries a cap at all; when it does, the
                // cap rests at half travel, on the 0 mark.
                if (c.shot.capsFadersOf (design.name))
                    drawFaderCap (g, (lo + hi) * 0.5f, eqFaderW);
                // As large as the knobs' names allow between neighbours 11.7 apart.
                fittedText (g, eqBands()[(size_t) i], Box (lo.x - 5.8f, lo.y + 2.6f, 11.6f, 5.4f), labelFont (4.4f, true), ink, juce::Justification::centred);
            }
            text (g, "+12", Box (b.getX() + 0.5f, local (0, eqFaderHiY).y - 2.5f, 8.5f, 5.0f), labelFont (3.4f, true), ink);
            text (g, "-12", Box (b.getX() + 0.5f, local (0, eqFaderLoY).y - 2.5f, 8.5f, 5.0f), labelFont (3.4f, true), ink);
        }

        text (g, design.label, Box (b.getX() + 4.0f, b.getY() + 96.0f, b.getWidth() - 8.0f, 14.0f), logoFont (11.0f), ink);
        drawFootswitch (g, pedalSwitchLocal().translated (b.getX(), b.getY()));
    }

    // The board has to be painted before the pedals, because its texture would cover them; the
    // pedals' own shadows then fall on it. The thin light line is inset 2 units from the top
    // corners and so lies on the 5-unit frame stroke.
    void drawBoard (Ctx& c)
    {
        auto& g = c.g;
        const auto outline = quadPath (boardOutline());
        shadow (c, outline, 10.0f, 0.7f, { 0.0f, 8.0f });
        g.setFillType (texture (textures().board, 0.5f));
        g.fillPath (outline);
        g.setColour (Colour (0xff6f7276));
        g.strokePath (outline, juce::PathStrokeType (5.0f));
        g.setColour (Colour (0x55ffffff));
        const auto q = boardOutline();
        g.drawLine ({ q[0].translated (2, 2), q[1].translated (-2, 2) }, 1.2f);
    }

    void drawCables (Ctx& c)
    {
        auto& g = c.g;
        for (const auto& points : cables())
        {
            Path p;
            p.startNewSubPath (points.front());
            for (size_t i = 1; i < points.size(); ++i)
                p.lineTo (points[i]);
            Path thick;
            // The line is turned into an outline once, so the shadow and the fill share one shape.
            // softShadow fills its path, and a bare line would be filled as the area between its
            // bend and its ends instead of a cable.
            juce::PathStrokeType (6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (thick, p);
            shadow (c, thick, 4.0f, 0.6f, { 2.0f, 4.0f });
            g.setColour (Colour (0xff121214));
            g.fillPath (thick);
            g.setColour (Colour (0x30ffffff));
            g.strokePath (p, juce::PathStrokeType (1.2f), juce::AffineTransform::translation (-1.0f, -1.5f));
        }
    }

    void drawCab (Ctx& c)
    {
        auto& g = c.g;
        shadow (c, rounded (cabBody, 8.0f), 26.0f, 0.8f, { 10.0f, 8.0f });
        g.setFillType (texture (textures().tolex, 0.45f));
        g.fillRoundedRectangle (cabBody, 8.0f);
        g.setGradientFill (juce::ColourGradient (Colour (0x22ffffff), cabBody.getX(), cabBody.getY(), Colour (0x33000000), cabBody.getRight(), cabBody.getBottom(), false));
        g.fillRoundedRectangle (cabBody, 8.0f);
        // The baffle: grille cloth with piping round it.
        g.setFillType (texture (textures().cloth, 0.35f));
        g.fillRect (cabGrille);
        // A radial fill, clear in the middle and darkest at the corners, because its radius runs
        // from the centre to the top-left corner. The cloth seems to sink towards the piping.
        g.setGradientFill (juce::ColourGradient (Colour (0x00000000), cabGrille.getCentreX(), cabGrille.getCentreY(), Colour (0x66000000), cabGrille.getX(), cabGrille.getY(), true));
        g.fillRect (cabGrille);
        g.setColour (Colour (0xffcfc6b0));
        g.drawRect (cabGrille.expanded (3.0f), 3.0f);
        // Metal corners.
        for (auto corner : { cabBody.getTopLeft(), cabBody.getTopRight(), cabBody.getBottomLeft(), cabBody.getBottomRight() })
        {
            // Each plate is a 32-unit square centred on a corner, cut to the cabinet plus 2 units,
            // which leaves an 18-unit plate lapping slightly over the edge.
            const Box cb (corner.x - 16.0f, corner.y - 16.0f, 32.0f, 32.0f);
            g.setGradientFill (juce::ColourGradient (Colour (0xffd8d8d8), cb.getX(), cb.getY(), Colour (0xff5a5a5a), cb.getRight(), cb.getBottom(), false));
            g.fillRoundedRectangle (cb.getIntersection (cabBody.expanded (2.0f)), 5.0f);
        }
        text (g, "TOVMARK", Box (cabGrille.getRight() - 110.0f, cabGrille.getBottom() - 38.0f, 100.0f, 26.0f), logoFont (22.0f), Colour (0xffe6dcc2));
    }

    void drawAmpHead (Ctx& c)
    {
        auto& g = c.g;
        shadow (c, rounded (ampHead, 8.0f), 14.0f, 0.7f, { 6.0f, 6.0f });
        g.setFillType (texture (textures().tolex, 0.45f));
        g.fillRoundedRectangle (ampHead, 8.0f);
        g.setColour (Colour (0x26ffffff));
        g.drawLine (ampHead.getX() + 8.0f, ampHead.getY() + 2.0f, ampHead.getRight() - 8.0f, ampHead.getY() + 2.0f, 2.0f);
        // Handle on top.
        g.setColour (Colour (0xff151515));
        g.fillRoundedRectangle (Box (ampHead.getCentreX() - 60.0f, ampHead.getY() - 9.0f, 120.0f, 12.0f), 5.0f);
        // Upper front: cloth with the logo.
        const auto front = box (ampHead.getX() + 18.0f, ampHead.getY() + 14.0f, ampHead.getRight() - 18.0f, ampPanel.getY() - 8.0f);
        g.setFillType (texture (textures().cloth, 0.3f));
        g.fillRect (front);
        g.setColour (Colour (0xffcfc6b0));
        g.drawRect (front.expanded (2.0f), 2.0f);
        text (g, "Tovmark", front.withSizeKeepingCentre (260.0f, 50.0f), logoFont (46.0f), Colour (0xffeadfc4));

        // Control panel: brushed gold.
        g.setFillType (texture (textures().brushed, 0.35f));
        g.fillRoundedRectangle (ampPanel, 3.0f);
        // The brushed texture is grey; a gold film at 40 percent over it colours the metal and
        // keeps the scratches.
        g.setColour (Colour (0x66c89a3c));
        g.fillRoundedRectangle (ampPanel, 3.0f);
        g.setColour (Colour (0x80000000));
        g.drawRoundedRectangle (ampPanel, 3.0f, 1.0f);
        const Colour ink (0xff1b140a);
        for (const auto& k : ampKnobs())
        {
            const Pt centre (k.x, ampKnobY);
            drawScale (g, centre, ampKnobR, ink, 10, true);
            drawKnob (g, centre, ampKnobR, 0.0f, false, false);
            text (g, k.label, Box (k.x - 30.0f, ampPanel.getY() + 2.0f, 60.0f, 9.0f), labelFont (7.0f, true), ink);
        }
        // Input jack, power and standby toggles.
        g.setColour (Colour (0xff2a2a2a));
        g.fillEllipse (Box (0, 0, 14.0f, 14.0f).withCentre ({ 690.0f, ampKnobY }));
        g.setColour (Colour (0xffb0b0b0));
        g.drawEllipse (Box (0, 0, 14.0f, 14.0f).withCentre ({ 690.0f, ampKnobY }), 2.0f);
        text (g, "INPUT", Box (660.0f, ampPanel.getY() + 2.0f, 60.0f, 9.0f), labelFont (7.0f, true), ink);
        {
            // Taken from the clickable box, centre (1132, 378), so the drawn toggle and its click
            // area stay together. The plate is 8 by 18 within a box of 16 by 24.
            const auto centre = ampPowerSwitch.getCentre();
            g.setColour (Colour (0xffd0d0d0));
            g.fillRoundedRectangle (Box (0, 0, 8.0f, 18.0f).withCentre (centre), 2.0f);
            g.setColour (Colour (0xff3a3a3a));
            g.fillRoundedRectangle (Box (0, 0, 4.0f, 10.0f).withCentre (centre.translated (0.0f, -5.0f)), 1.5f);
        }
        text (g, "POWER", Box (1088.0f, ampPanel.getY() + 2.0f, 60.0f, 9.0f), labelFont (7.0f, true), ink);
        // The jewel lamp, unlit.
        drawLedSocket (g, ampJewel, ampJewelR, Colour (0xffff3020));
    }

    void drawGuitar (Ctx& c)
    {
        auto& g = c.g;
        // The guitar leans back on its stand; drawn in its own frame, then rotated.
        const auto lean = juce::AffineTransform::rotation (-0.05f, 180.0f, 1000.0f);
        // Takes the path by value and returns the turned copy, so the parts below are laid out
        // upright and turned on use. The lean is about 2.9 degrees to the left round (180, 1000):
        // the top of the head at y 250 moves some 37 units.
        const auto t = [&] (Path p)
        { p.applyTransform (lean); return p; };

        // Stand.
        Path stand;
        stand.startNewSubPath (100.0f, 1040.0f);
        stand.lineTo (180.0f, 880.0f);
        stand.lineTo (260.0f, 1040.0f);
        g.setColour (Colour (0xff1a1a1a));
        g.strokePath (stand, juce::PathStrokeType (7.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));

        Path body;
        body.startNewSubPath (180.0f, 655.0f);
        body.cubicTo (250.0f, 640.0f, 262.0f, 700.0f, 246.0f, 745.0f);
        body.cubicTo (236.0f, 775.0f, 300.0f, 800.0f, 305.0f, 880.0f);
        body.cubicTo (312.0f, 975.0f, 240.0f, 1010.0f, 180.0f, 1010.0f);
        body.cubicTo (120.0f, 1010.0f, 48.0f, 975.0f, 55.0f, 880.0f);
        body.cubicTo (60.0f, 800.0f, 124.0f, 775.0f, 114.0f, 745.0f);
        body.cubicTo (98.0f, 700.0f, 110.0f, 640.0f, 180.0f, 655.0f);
        body.closeSubPath();
        // From here body is the turned outline, so the shadow, fill and stroke must not turn it
        // again.
        body = t (body);
        shadow (c, body, 18.0f, 0.65f, { 16.0f, 6.0f });
        // Sunburst.
        const auto bc = Pt (180.0f, 880.0f).transformedBy (lean);
        // A gradient does not go through t, so its centre is turned by hand; otherwise the burst
        // would sit off the body's middle. It is radial with a radius of 150, from amber through
        // two browns to nearly black.
        juce::ColourGradient burst (Colour (0xffe8a038), bc.x, bc.y, Colour (0xff2a0e04), bc.x + 150.0f, bc.y, true);
        burst.addColour (0.45, Colour (0xffc0601a));
        burst.addColour (0.75, Colour (0xff5a1c08));
        g.setGradientFill (burst);
        g.fillPath (body);
        g.setColour (Colour (0xfff0e6d0));
        g.strokePath (body, juce::PathStrokeType (2.0f));
        // Gloss.
        g.setColour (Colour (0x2effffff));
        g.fillPath (t ([]
                       { Path p; p.addEllipse (90.0f, 800.0f, 60.0f, 150.0f); return p; }()));

        // Neck and headstock.
        Path neck;
        neck.addRoundedRectangle (168.0f, 300.0f, 24.0f, 440.0f, 3.0f);
        g.setFillType (texture (textures().wood, 0.2f));
        g.fillPath (t (neck));
        Path board;
        board.addRectangle (170.5f, 300.0f, 19.0f, 420.0f);
        g.setColour (Colour (0xff2a1a10));
        g.fillPath (t (board));
        for (int f = 0; f < 20; ++f)
        {
            // 0.944 is close to the twelfth root of one half, so each gap is shorter than the last
            // by a constant ratio, as on a real neck: fret 12 falls near y 583, half of the
            // 567-unit scale. The twentieth line lands near y 677, so the limit of 718 matters
            // only if the count or the scale grows.
            const auto y = 300.0f + 420.0f * (1.0f - std::pow (0.944f, (float) f)) * 1.35f;
            if (y > 718.0f)
                break;
            Path fret;
            fret.addRectangle (170.5f, y, 19.0f, 0.9f);
            g.setColour (Colour (0xffcfcfcf));
            g.fillPath (t (fret));
        }
        Path head;
        head.startNewSubPath (166.0f, 302.0f);
        head.lineTo (160.0f, 250.0f);
        head.quadraticTo (180.0f, 238.0f, 200.0f, 250.0f);
        head.lineTo (194.0f, 302.0f);
        head.closeSubPath();
        g.setColour (Colour (0xff1c1410));
        g.fillPath (t (head));
        for (int i = 0; i < 3; ++i)
            for (auto side : { 154.0f, 202.0f })
            {
                Path peg;
                peg.addEllipse (side - 4.0f, 258.0f + 14.0f * (float) i, 8.0f, 6.0f);
                g.setColour (Colour (0xffd8d8d8));
                g.fillPath (t (peg));
            }

        // Pickguard, pickups, bridge, strings.
        Path guard;
        guard.startNewSubPath (205.0f, 770.0f);
        guard.cubicTo (240.0f, 780.0f, 262.0f, 830.0f, 250.0f, 905.0f);
        guard.lineTo (214.0f, 915.0f);
        guard.cubicTo (220.0f, 860.0f, 214.0f, 810.0f, 205.0f, 770.0f);
        guard.closeSubPath();
        g.setColour (Colour (0xffeae2cf));
        g.fillPath (t (guard));
        for (auto y : { 790.0f, 870.0f })
        {
            Path pu;
            pu.addRoundedRectangle (150.0f, y, 60.0f, 24.0f, 4.0f);
            g.setColour (Colour (0xffe4dccb));
            g.fillPath (t (pu));
            for (int s = 0; s < 6; ++s)
            {
                Path pole;
                pole.addEllipse (156.0f + 9.4f * (float) s, y + 9.0f, 4.0f, 4.0f);
                g.setColour (Colour (0xff8a8a8a));
                g.fillPath (t (pole));
            }
        }
        Path bridge;
        bridge.addRoundedRectangle (148.0f, 935.0f, 64.0f, 12.0f, 3.0f);
        g.setColour (Colour (0xffbdbdbd));
        g.fillPath (t (bridge));
        for (int s = 0; s < 6; ++s)
        {
            // Strings run 3.2 apart at the nut and 9 apart at the bridge, so they fan out down the
            // neck. s % 3 starts two strings at each peg row, and the bend at y 300 is where they
            // leave the head.
            const auto x0 = 172.0f + 3.2f * (float) s, x1 = 158.0f + 9.0f * (float) s;
            Path string;
            string.startNewSubPath (x0, 262.0f + 14.0f * (float) (s % 3));
            string.lineTo (x0, 300.0f);
            string.lineTo (x1, 940.0f);
            g.setColour (Colour (0xc0e8e4dc));
            g.strokePath (t (string), juce::PathStrokeType (0.7f));
        }
        for (int i = 0; i < 4; ++i)
        {
            Path knob;
            knob.addEllipse (236.0f + 14.0f * (float) (i % 2), 920.0f + 20.0f * (float) (i / 2), 11.0f, 11.0f);
            g.setColour (Colour (0xffd8c48a));
            g.fillPath (t (knob));
        }
    }

    void drawFrames (Ctx& c)
    {
        auto& g = c.g;
        for (int i = 0; i < 8; ++i)
        {
            const auto b = frameBox (i);
            Path outline;
            outline.addRectangle (b);
            // The shadow is written past g, so its outline is tilted here; the painting below gets
            // the same tilt through the graphics. Both must use frameTilt (i) or the shadow would
            // stick out unevenly.
            outline.applyTransform (frameTilt (i));
            shadow (c, outline, 7.0f, 0.65f, { 4.0f, 6.0f });
            // Restores the transform at the end of each turn of the loop; without it the tilts of
            // earlier frames would add up.
            juce::Graphics::ScopedSaveState save (g);
            g.addTransform (frameTilt (i));
            // Frames 1, 4 and 7 are dark; the other five are wood whose grain starts at the
            // frame's own corner.
            const auto dark = i % 3 == 1;
            if (dark)
                g.setColour (Colour (0xff17130f));
            else
                g.setFillType (texture (textures().wood, 0.12f, b.getTopLeft()));
            g.fillRect (b);
            g.setColour (Colour (0x40ffffff));
            g.drawRect (b.reduced (1.0f), 1.0f);
            g.setColour (Colour (0x60000000));
            g.drawRect (b.reduced (8.0f), 1.0f);
            g.setColour (Colour (0xffece6d8)); // the mat
            g.fillRect (b.reduced (9.0f));
            // The inset of 17 is the one framePicture uses, so the corners it returns fall exactly
            // on this opening. It gets a plain grey gradient; the mat is the 8-unit band left
            // around it.
            const auto pic = b.reduced (17.0f);
            g.setGradientFill (juce::ColourGradient (Colour (0xffb9b4aa), b.getX(), b.getY(), Colour (0xff8a867e), b.getRight(), b.getBottom(), false));
            g.fillRect (pic);
            g.setColour (Colour (0x50000000));
            g.drawRect (pic, 0.8f);
        }
    }

    void drawClock (Ctx& c)
    {
        auto& g = c.g;
        shadow (c, rounded (clockCase, 14.0f), 9.0f, 0.7f, { 5.0f, 7.0f });
        g.setFillType (texture (textures().wood, 0.2f, clockCase.getTopLeft()));
        g.fillRoundedRectangle (clockCase, 14.0f);
        g.setGradientFill (juce::ColourGradient (Colour (0x30ffffff), clockCase.getX(), clockCase.getY(), Colour (0x50000000), clockCase.getX(), clockCase.getBottom(), false));
        g.fillRoundedRectangle (clockCase, 14.0f);
        g.setColour (Colour (0xffb8b4aa));
        // A stroke is centred on its outline, so the rectangle grows by half the bezel: the 2-unit
        // line then starts at the glass edge and ends 2 outside it. The glass is filled afterwards
        // and covers what anti-aliasing leaves inside.
        g.drawRoundedRectangle (clockScreen.expanded (clockBezel * 0.5f), 4.0f + clockBezel * 0.5f, clockBezel);
        g.setColour (Colour (0x40ffffff));
        g.drawRoundedRectangle (clockCase.reduced (2.0f), 12.0f, 1.5f);
        g.setColour (Colour (0xff0d0605));
        g.fillRoundedRectangle (clockScreen, 4.0f);
        // Unlit segments of "88:88" show faintly through the glass.
        g.setColour (Colour (0xff2e100c));
        const auto digitW = 44.0f, digitH = 72.0f, seg = 7.0f;
        for (int d = 0; d < 4; ++d)
        {
            // Digits are 58 apart, with 20 more before the third for the colon: they start at x
            // 1574, 1632, 1710 and 1768, and the last ends at 1812, inside the screen's 1830.
            const auto x = clockScreen.getX() + 24.0f + 58.0f * (float) d + (d >= 2 ? 20.0f : 0.0f);
            const auto y = clockScreen.getY() + 14.0f;
            // Three bars at the top, middle and bottom, shortened by seg at both ends to leave the
            // corners to the uprights; with the four uprights below they make the seven segments.
            const Box horizontal[] = { { x + seg, y, digitW - 2 * seg, seg }, { x + seg, y + (digitH - seg) * 0.5f, digitW - 2 * seg, seg }, { x + seg, y + digitH - seg, digitW - 2 * seg, seg } };
            for (const auto& h : horizontal)
                g.fillRoundedRectangle (h.reduced (1.0f, 0.0f), 2.5f);
            for (auto sx : { x, x + digitW - seg })
                for (auto sy : { y + seg * 0.5f, y + digitH * 0.5f })
                    g.fillRoundedRectangle (Box (sx, sy + 1.0f, seg, digitH * 0.5f - seg - 1.0f), 2.5f);
        }
        for (auto dy : { 30.0f, 62.0f })
            g.fillEllipse (Box (clockScreen.getX() + 24.0f + 116.0f + 3.0f, clockScreen.getY() + dy, 8.0f, 8.0f));
        g.setGradientFill (juce::ColourGradient (Colour (0x2effffff), clockScreen.getX(), clockScreen.getY(), Colour (0x00ffffff), clockScreen.getX(), clockScreen.getCentreY(), false));
        g.fillRoundedRectangle (clockScreen, 4.0f);
        text (g, "TOVMARK  CLOCK", Box (clockCase.getX(), clockCase.getY() + 9.0f, clockCase.getWidth(), 16.0f), labelFont (11.0f, true), Colour (0xffe8dcc4));
        // Four screws hold the lower panel, where the close-up's mode keys sit.
        for (auto x : { clockCase.getX() + 16.0f, clockCase.getRight() - 16.0f })
            for (auto y : { clockScreen.getBottom() + 20.0f, clockCase.getBottom() - 16.0f })
            {
                g.setColour (Colour (0xff8c8478));
                g.fillEllipse (Box (0, 0, 6.0f, 6.0f).withCentre ({ x, y }));
                g.setColour (Colour (0xff3a342c));
                g.drawLine (x - 2.0f, y, x + 2.0f, y, 0.8f);
            }
    }

    void drawLamp (Ctx& c)
    {
        auto& g = c.g;
        g.setColour (Colour (0xff141414));
        g.drawLine (lampBulb.x, 0.0f, lampBulb.x, 80.0f, 3.0f);
        Path shade;
        // The outline runs from the narrow neck at y 78 down to a rim 184 wide at y 140, mirrored
        // about the bulb's x. Moving lampBulb sideways carries the whole lamp, but the heights are
        // fixed numbers and would have to be changed by hand.
        shade.startNewSubPath (lampBulb.x - 24.0f, 78.0f);
        shade.lineTo (lampBulb.x + 24.0f, 78.0f);
        shade.quadraticTo (lampBulb.x + 40.0f, 96.0f, lampBulb.x + 92.0f, 140.0f);
        shade.lineTo (lampBulb.x - 92.0f, 140.0f);
        shade.quadraticTo (lampBulb.x - 40.0f, 96.0f, lampBulb.x - 24.0f, 78.0f);
        shade.closeSubPath();
        g.setGradientFill (juce::ColourGradient (Colour (0xff2f5a46), lampBulb.x - 90.0f, 100.0f, Colour (0xff0d1f17), lampBulb.x + 90.0f, 140.0f, false));
        g.fillPath (shade);
        g.setColour (Colour (0x55ffffff));
        g.drawLine (lampBulb.x - 70.0f, 128.0f, lampBulb.x - 20.0f, 88.0f, 2.0f);
        // The opening as it looks with the lamp off. drawLampLight later lays a brighter ellipse
        // over nearly the same area when the shot is lit.
        g.setColour (Colour (0xffc8c0a8));
        g.fillEllipse (Box (lampBulb.x - 92.0f, 134.0f, 184.0f, 12.0f));
    }

    void drawSign (Ctx& c)
    {
        // An enamel sign on a string from a nail: cream field, red rim, the name in black.
        auto& g = c.g;
        const auto b = signBox;
        // Strings are drawn first, from a nail 4 above the plate to points 4 below its top, so the
        // plate hides their lower ends.
        const Pt nail (b.getCentreX(), b.getY() - 4.0f);
        g.setColour (Colour (0xff2a2420));
        g.drawLine ({ nail, Pt (b.getX() + 12.0f, b.getY() + 4.0f) }, 1.0f);
        g.drawLine ({ nail, Pt (b.getRight() - 12.0f, b.getY() + 4.0f) }, 1.0f);
        g.setColour (Colour (0xff9a948a));
        g.fillEllipse (Box (0, 0, 4.0f, 4.0f).withCentre (nail));
        shadow (c, rounded (b, 5.0f), 5.0f, 0.6f, { 3.0f, 4.0f });
        g.setColour (Colour (0xff8e2418));
        g.fillRoundedRectangle (b, 5.0f);
        g.setGradientFill (juce::ColourGradient (Colour (0xfff4ead2), b.getX(), b.getY(), Colour (0xffd8ccb0), b.getRight(), b.getBottom(), false));
        g.fillRoundedRectangle (b.reduced (3.5f), 3.5f);
        g.setColour (Colour (0xff8e2418));
        g.drawRoundedRectangle (b.reduced (6.0f), 2.5f, 0.9f);
        text (g, "TOVMARK", b.withTrimmedTop (9.0f).withHeight (26.0f), logoFont (25.0f), Colour (0xff1c1612));
        text (g, "PRACTICE ROOM", b.withTrimmedTop (36.0f).withHeight (12.0f), labelFont (7.5f, true), Colour (0xff8e2418));
        g.setGradientFill (juce::ColourGradient (Colour (0x38ffffff), b.getX(), b.getY(), Colour (0x00ffffff), b.getCentreX(), b.getCentreY(), false));
        g.fillRoundedRectangle (b.reduced (3.5f), 3.5f);
    }

    void drawLampLight (Ctx& c)
    {
        // Emitted after the light pass: the inside of the shade and the bulb glow.
        auto& g = c.g;
        // These colours reach the picture unchanged except for grain, since the light has already
        // been applied; painted before it they would be scaled and tinted like paint.
        g.setColour (Colour (0xfffff2c8));
        g.fillEllipse (Box (lampBulb.x - 90.0f, 134.0f, 180.0f, 11.0f));
        g.setColour (Colour (0xffffffff));
        g.fillEllipse (Box (lampBulb.x - 18.0f, 134.0f, 36.0f, 18.0f));
        // The halo fades from 56 percent at the bulb to nothing at 150 units, about where the
        // ellipse ends, so no clear edge shows against the wall.
        juce::ColourGradient glow (Colour (0x90fff0c0), lampBulb.x, 146.0f, Colour (0x00ffd080), lampBulb.x, 146.0f + 150.0f, true);
        g.setGradientFill (glow);
        g.fillEllipse (Box (lampBulb.x - 150.0f, 0.0f, 300.0f, 292.0f));
    }

    void drawShelfAndMeter (Ctx& c)
    {
        auto& g = c.g;
        shadow (c, rounded (shelf, 1.0f), 8.0f, 0.6f, { 0.0f, 9.0f });
        g.setFillType (texture (textures().wood, 0.18f));
        g.fillRect (shelf);
        g.setColour (Colour (0x50000000));
        g.fillRect (shelf.withTrimmedTop (11.0f));
        for (auto x : { shelf.getX() + 40.0f, shelf.getRight() - 40.0f })
        {
            g.setColour (Colour (0xff2a2a2a));
            Path bracket;
            bracket.addTriangle (x - 4.0f, shelf.getBottom(), x + 4.0f, shelf.getBottom(), x - 4.0f, shelf.getBottom() + 40.0f);
            g.fillPath (bracket);
        }

        // The meter: a black rack unit with two rows of LEDs.
        shadow (c, rounded (meterBox, 4.0f), 10.0f, 0.7f, { 6.0f, 4.0f });
        g.setFillType (texture (textures().brushed, 0.3f));
        g.fillRoundedRectangle (meterBox, 4.0f);
        g.setColour (Colour (0xd8141416));
        g.fillRoundedRectangle (meterBox, 4.0f);
        g.setColour (Colour (0x35ffffff));
        g.drawRoundedRectangle (meterBox.reduced (1.0f), 4.0f, 1.0f);
        const Colour ink (0xffd8d2c4);
        text (g, "AUDIO STATION", Box (meterBox.getX() + 10.0f, meterBox.getY() + 6.0f, 140.0f, 12.0f), labelFont (8.0f, true), ink, juce::Justification::centredLeft);
        text (g, "IN", Box (1256.0f, meterInY - 5.0f, 30.0f, 10.0f), labelFont (7.0f, true), ink, juce::Justification::centredLeft);
        text (g, "OUT", Box (1256.0f, meterOutY - 5.0f, 30.0f, 10.0f), labelFont (7.0f, true), ink, juce::Justification::centredLeft);
        // 0.0055 of 900 is 4.95. The sockets are drawn at 0.9 of that, and their outer ring, 1.35
        // times larger, is about 12 across, which still fits the 14-unit pitch.
        const auto r = meterLedRadius * 900.0f;
        for (int row = 0; row < 2; ++row)
            for (int k = 0; k < meterLedsPerRow; ++k)
            {
                const auto p = (float) k / (float) meterLedsPerRow;
                // Of twelve LEDs, 0 to 7 are green, 8 to 10 amber and 11 red: 7/12 is 0.58, 8/12
                // is 0.667 and just over the first limit, 10/12 is 0.83 and just under the second.
                const Colour lit = p < 0.66f ? Colour (0xff30ff50) : p < 0.84f ? Colour (0xffffb020)
                                                                               : Colour (0xffff2a10);
                drawLedSocket (g, meterLed (row, k), r * 0.9f, lit);
            }
        // Six labels serve twelve LEDs: label i is centred under LED 2i + 1, so "-40" belongs to
        // the second LED and "0" to the last, the red one.
        const char* dbs[] = { "-40", "-20", "-10", "-6", "-3", "0" };
        for (int i = 0; i < 6; ++i)
            text (g, dbs[i], Box (meterLedX0 + meterLedPitch * (float) (i * 2 + 1) - 10.0f, meterOutY + 7.0f, 20.0f, 7.0f), labelFont (5.0f, false), ink);
        for (const auto& k : meterKnobs())
        {
            const Pt centre (k.x, meterKnobY);
            drawScale (g, centre, meterKnobR, ink, 10, true);
            drawKnob (g, centre, meterKnobR, 0.0f, false, false);
            text (g, k.label, Box (k.x - 25.0f, meterKnobY - meterKnobR - 16.0f, 50.0f, 8.0f), labelFont (6.0f, true), ink);
        }
        for (const auto& [b, label] : { std::pair<Box, const char*>{ meterAudioButton, "AUDIO" }, { meterResetButton, "RESET" } })
        {
            g.setColour (Colour (0xff2c2c2e));
            g.fillRoundedRectangle (b, 2.0f);
            g.setColour (Colour (0x44ffffff));
            g.drawRoundedRectangle (b, 2.0f, 0.6f);
            text (g, label, b, labelFont (5.5f, true), ink);
        }
    }

    void drawKey (juce::Graphics& g, Box b, const juce::String& label, bool lit, bool pressed, Colour lamp)
    {
        // A pressed key sinks by 6 percent of its height inside a housing that stays at b, so the
        // two states can replace each other without the surround moving. Corner, lamp inset and
        // letter size come from the height, which makes the key scale evenly from a 26-unit deck
        // key to a 14-unit phone key.
        const auto k = pressed ? b.translated (0.0f, b.getHeight() * 0.06f) : b;
        const auto r = b.getHeight() * 0.16f;
        g.setColour (Colour (0xff0a0a0a));
        g.fillRoundedRectangle (b.expanded (b.getHeight() * 0.06f), r);
        g.setGradientFill (juce::ColourGradient (pressed ? Colour (0xff2a2a2c) : Colour (0xff5c5c60), k.getX(), k.getY(), pressed ? Colour (0xff141416) : Colour (0xff2c2c2f), k.getX(), k.getBottom(), false));
        g.fillRoundedRectangle (k, r);
        // The lamp shows through an inset patch, brightest in the middle; the label then turns
        // dark, as light letters would be lost on it.
        if (lit)
        {
            g.setGradientFill (juce::ColourGradient (lamp.withAlpha (0.95f), k.getCentreX(), k.getCentreY(), lamp.withAlpha (0.45f), k.getX(), k.getY(), true));
            g.fillRoundedRectangle (k.reduced (b.getHeight() * 0.12f), r);
        }
        g.setColour (Colour (0x50ffffff));
        g.drawLine (k.getX() + r, k.getY() + 0.8f, k.getRight() - r, k.getY() + 0.8f, b.getHeight() * 0.04f);
        text (g, label, k, labelFont (b.getHeight() * 0.42f, true), lit ? Colour (0xff1a0f00) : Colour (pressed ? 0xff9a948a : 0xffe8e2d4));
    }

    void drawMetronome (Ctx& c)
    {
        auto& g = c.g;
        // The case is drawn 6 units inside metronomeBox at the sides and top but level with its
        // bottom, so it stands on the shelf at y 585.
        const auto b = metronomeBox.reduced (6.0f, 0.0f).withTrimmedTop (6.0f);
        shadow (c, rounded (b, 12.0f), 12.0f, 0.7f, { 7.0f, 2.0f });
        g.setGradientFill (juce::ColourGradient (Colour (0xff8c2a22), b.getX(), b.getY(), Colour (0xff4a120e), b.getRight(), b.getBottom(), false));
        g.fillRoundedRectangle (b, 12.0f);
        g.setColour (Colour (0x40ffffff));
        g.drawRoundedRectangle (b.reduced (1.5f), 11.0f, 1.5f);
        const auto screen = quadPath (metronomeScreen());
        g.setColour (Colour (0xff0f1412));
        g.fillPath (screen);
        g.setColour (Colour (0xff050505));
        g.strokePath (screen, juce::PathStrokeType (3.0f));
        g.setGradientFill (juce::ColourGradient (Colour (0x24ffffff), 1566.0f, 401.0f, Colour (0x00ffffff), 1640.0f, 470.0f, false));
        g.fillPath (screen);
        drawLedSocket (g, metronomeLed, 6.0f, Colour (0xffff2f10));
        text (g, "BEAT", Box (metronomeLed.x - 20.0f, metronomeLed.y + 8.0f, 40.0f, 8.0f), labelFont (6.0f, true), Colour (0xfff0dcc8));
        // The room picture holds both keys at rest; keyPicture draws lit and pressed states with
        // the same drawKey, so the shapes match.
        drawKey (g, metronomeRun, "RUN", false, false, Colour (0xff70ff60));
        drawKey (g, metronomeTap, "TAP", false, false, Colour (0xffffc040));
        for (int i = 0; i < 5; ++i)
        {
            g.setColour (Colour (0xff240806));
            g.fillEllipse (Box (0, 0, 4.0f, 4.0f).withCentre ({ 1616.0f + 7.0f * (float) i, 548.0f }));
        }
        text (g, "TOVMARK  METRO", metronomeNamePlate, labelFont (7.0f, true), Colour (0xfff0dcc8));
    }

    void drawDesk (Ctx& c)
    {
        auto& g = c.g;
        // Legs and the dark space under the desk first.
        for (auto x : { 1196.0f, 1870.0f })
        {
            g.setFillType (texture (textures().wood, 0.25f));
            g.fillRect (Box (x, desk.getBottom(), 22.0f, 1040.0f - desk.getBottom()));
            g.setColour (Colour (0x70000000));
            g.fillRect (Box (x, desk.getBottom(), 22.0f, 1040.0f - desk.getBottom()));
        }
        Path under;
        under.addRectangle (Box (1218.0f, desk.getBottom(), 652.0f, 170.0f));
        // The rectangle is used for its shadow alone: with a radius of 40 it darkens the space
        // below the desk without a hard edge. The desk top painted next covers the part that
        // spills upward.
        shadow (c, under, 40.0f, 0.55f);
        Path top;
        // The back edge starts 35 units further right than the front one, which gives the
        // perspective. On the right the top runs to x 1960, past the room's 1900, so the desk has
        // no visible end there in the full room view.
        top.startNewSubPath (1215.0f, desk.getY());
        top.lineTo (1960.0f, desk.getY());
        top.lineTo (1960.0f, desk.getBottom());
        top.lineTo (desk.getX(), desk.getBottom());
        top.closeSubPath();
        // Offset upwards, this shadow falls on the wall, because the desk's back edge at y 610
        // lies above the floor line at 648.
        shadow (c, top, 12.0f, 0.5f, { 0.0f, -4.0f });
        g.setFillType (texture (textures().wood, 0.35f));
        g.fillPath (top);
        g.setGradientFill (juce::ColourGradient (Colour (0x30000000), 0.0f, desk.getY(), Colour (0x00000000), 0.0f, desk.getBottom(), false));
        g.fillPath (top);
        // The front edge catches the light.
        g.setFillType (texture (textures().wood, 0.3f));
        g.fillRect (Box (desk.getX(), desk.getBottom(), 780.0f, 30.0f));
        g.setColour (Colour (0x60000000));
        g.fillRect (Box (desk.getX(), desk.getBottom() + 6.0f, 780.0f, 24.0f));
        g.setColour (Colour (0x40ffffff));
        g.drawLine (desk.getX(), desk.getBottom() + 1.0f, 1960.0f, desk.getBottom() + 1.0f, 2.0f);
    }

    void drawHub (juce::Graphics& g, Pt centre, float r)
    {
        g.setColour (Colour (0xff2a1a12)); // wound tape
        g.fillEllipse (Box (0, 0, r * 2.4f, r * 2.4f).withCentre (centre));
        g.setColour (Colour (0xfff2efe8));
        g.fillEllipse (Box (0, 0, r * 2.0f, r * 2.0f).withCentre (centre));
        g.setColour (Colour (0xff3a3a3a));
        g.fillEllipse (Box (0, 0, r * 0.8f, r * 0.8f).withCentre (centre));
        for (int i = 0; i < 6; ++i)
        {
            const auto a = juce::MathConstants<float>::twoPi * (float) i / 6.0f;
            // One spoke is red, so a turn of the reel can be seen.
            g.setColour (i == 0 ? Colour (0xffc02818) : Colour (0xfff2efe8));
            g.drawLine ({ centre.getPointOnCircumference (r * 0.25f, a), centre.getPointOnCircumference (r * 0.55f, a) }, r * 0.16f);
        }
        g.setColour (Colour (0x66000000));
        g.drawEllipse (Box (0, 0, r * 2.0f, r * 2.0f).withCentre (centre), r * 0.06f);
    }

    void drawTapeDeck (Ctx& c)
    {
        auto& g = c.g;
        const auto b = tapeBox.reduced (5.0f);
        shadow (c, rounded (b, 6.0f), 12.0f, 0.75f, { 6.0f, 8.0f });
        g.setFillType (texture (textures().brushed, 0.3f));
        g.fillRoundedRectangle (b, 6.0f);
        g.setColour (Colour (0x40000000));
        g.drawRoundedRectangle (b, 6.0f, 1.5f);
        const auto screen = quadPath (tapeScreen());
        g.setColour (Colour (0xff080c0c));
        g.fillPath (screen);
        g.setColour (Colour (0xff303030));
        g.strokePath (screen, juce::PathStrokeType (2.5f));
        g.setGradientFill (juce::ColourGradient (Colour (0x28ffffff), 1240.0f, 652.0f, Colour (0x00ffffff), 1300.0f, 700.0f, false));
        g.fillPath (screen);

        const auto window = quadPath (tapeWindow());
        g.setColour (Colour (0xff1a1816));
        g.fillPath (window);
        // The cassette behind the window: its label and the two hubs.
        g.setColour (Colour (0xffe6dfcc));
        g.fillRect (Box (1246.0f, 731.0f, 148.0f, 12.0f));
        text (g, "SIDE A   -   take 01", Box (1246.0f, 731.0f, 148.0f, 12.0f), handFont (10.0f), Colour (0xff2a3a8a));
        for (auto hub : tapeHubs)
            drawHub (g, hub, tapeHubR);
        g.setGradientFill (juce::ColourGradient (Colour (0x30ffffff), 1240.0f, 727.0f, Colour (0x00ffffff), 1300.0f, 788.0f, false));
        g.fillPath (window);
        g.setColour (Colour (0xff404040));
        g.strokePath (window, juce::PathStrokeType (2.0f));

        // These labels follow the order of tapeButtons(), and tapeButton (i) places five in the
        // first row and four in the second. The two lists must be changed together.
        const char* labels[] = { "PLAY", "STOP", "REC", "REW", "FF", "A", "B", "LOOP", "RTZ" };
        for (int i = 0; i < 9; ++i)
            drawKey (g, tapeButton (i), labels[i], false, false, Colour (0xffffa040));
        drawLedSocket (g, tapeLoopLed, 4.5f, Colour (0xffff7a2c));
        text (g, "LOOP", Box (tapeLoopLed.x - 14.0f, tapeLoopLed.y + 7.0f, 28.0f, 8.0f), labelFont (6.0f, true), Colour (0xff202020));
        for (int i = 0; i <= 4; ++i)
        {
            // Ticks stand every 14 units beside the track, at 0, 1/4, 1/2, 3/4 and 1 of the
            // travel; a cap printed below sits at the middle one.
            const auto y = tapeFaderHi.y + (tapeFaderLo.y - tapeFaderHi.y) * (float) i / 4.0f;
            g.setColour (Colour (0xff303030));
            g.drawLine (tapeFaderLo.x + 5.0f, y, tapeFaderLo.x + 9.0f, y, 0.6f);
        }
        drawFaderTrack (g, tapeFaderLo, tapeFaderHi, tapeFaderW);
        if (c.shot.capsFadersOf ("tape"))
            drawFaderCap (g, (tapeFaderLo + tapeFaderHi) * 0.5f, tapeFaderW);
        text (g, "LEVEL", Box (tapeFaderLo.x - 15.0f, tapeFaderLo.y + 3.0f, 30.0f, 8.0f), labelFont (6.0f, true), Colour (0xff202020));
        text (g, "TOVMARK  TAPE  DECK", Box (1500.0f, 704.0f, 110.0f, 10.0f), labelFont (6.5f, true), Colour (0xff2a2a2a), juce::Justification::centredRight);
    }

    void drawPaper (Ctx& c)
    {
        auto& g = c.g;
        const auto q = paperSheet();
        // The clipboard is derived from the sheet's top-left corner and runs from (1691, 648) to
        // (1853, 860), so it leaves about 10 units at the sides and 2 below the sheet's lowest
        // corner.
        const Box boardBox (q[0].x - 10.0f, q[0].y - 12.0f, 162.0f, 212.0f);
        shadow (c, rounded (boardBox, 5.0f), 10.0f, 0.7f, { 7.0f, 3.0f });
        g.setFillType (texture (textures().wood, 0.2f));
        g.fillRoundedRectangle (boardBox, 5.0f);
        g.setColour (Colour (0x58301808));
        g.fillRoundedRectangle (boardBox, 5.0f);
        const auto sheet = quadPath (q);
        shadow (c, sheet, 2.0f, 0.4f, { 1.5f, 1.5f });
        g.setGradientFill (juce::ColourGradient (Colour (0xfff6f2e8), q[0].x, q[0].y, Colour (0xffdcd6c8), q[2].x, q[2].y, false));
        g.fillPath (sheet);
        for (int i = 0; i < 4; ++i)
        {
            g.setColour (Colour (0x0f000000));
            g.drawLine (q[0].x, q[0].y + 40.0f * (float) i + 20.0f, q[1].x, q[1].y + 40.0f * (float) i + 20.0f, 0.6f);
        }
        // The clip.
        const Box clip (boardBox.getCentreX() - 26.0f, boardBox.getY() - 4.0f, 52.0f, 18.0f);
        g.setGradientFill (juce::ColourGradient (Colour (0xffe0e0e0), clip.getX(), clip.getY(), Colour (0xff6a6a6a), clip.getX(), clip.getBottom(), false));
        g.fillRoundedRectangle (clip, 4.0f);
    }

    void drawMagazines (Ctx& c)
    {
        // Three magazines lying a little askew, each a cover with a title and a picture block.
        auto& g = c.g;
        struct Magazine
        {
            Pt centre;
            float angle;
            juce::uint32 cover, ink;
            const char* title;
        };
        // Painted in this order, each cover overlaps the one before it: centres are 48 apart and
        // covers 104 wide. Together they span x 1452 to 1652 before turning, inside magazinesBox.
        const Magazine stack[] = {
            { { magazinesBox.getX() + 56.0f, magazinesBox.getCentreY() + 2.0f }, -0.05f, 0xff2a4a6a, 0xfff2ecdc, "GUITAR" },
            { { magazinesBox.getX() + 104.0f, magazinesBox.getCentreY() }, 0.04f, 0xffb8402a, 0xfffff4e0, "TONE" },
            { { magazinesBox.getX() + 152.0f, magazinesBox.getCentreY() + 1.0f }, -0.02f, 0xfff0e6c8, 0xff1c1814, "RIG" },
        };
        for (const auto& m : stack)
        {
            // Seen from above and in front: wide and flat.
            const Box cover (m.centre.x - 52.0f, m.centre.y - 22.0f, 104.0f, 44.0f);
            const auto turn = juce::AffineTransform::rotation (m.angle, m.centre.x, m.centre.y);
            Path page;
            page.addRectangle (cover);
            page.applyTransform (turn);
            // page is already turned, and the shadow is cast before the graphics get the turn, so
            // the cover lies on its own shadow.
            shadow (c, page, 4.0f, 0.55f, { 2.0f, 3.0f });
            juce::Graphics::ScopedSaveState save (g);
            g.addTransform (turn);
            g.setColour (Colour (0xffe8e2d4)); // the page edges under the cover
            g.fillRect (cover.translated (1.5f, 2.0f));
            g.setColour (Colour (m.cover));
            g.fillRect (cover);
            const Colour ink (m.ink);
            text (g, m.title, cover.withHeight (15.0f).withTrimmedLeft (5.0f), logoFont (15.0f), ink, juce::Justification::centredLeft);
            g.setColour (ink.withAlpha (0.35f));
            g.fillRect (Box (cover.getX() + 6.0f, cover.getY() + 17.0f, 40.0f, 22.0f));
            for (int line = 0; line < 3; ++line)
                g.fillRect (Box (cover.getX() + 54.0f, cover.getY() + 19.0f + 7.0f * (float) line, 42.0f, 2.5f));
            g.setGradientFill (juce::ColourGradient (Colour (0x30ffffff), cover.getX(), cover.getY(), Colour (0x00ffffff), cover.getX() + 60.0f, cover.getBottom(), false));
            g.fillRect (cover);
        }
    }

    void drawPaperSheetLit (Ctx& c)
    {
        // Emitted after the light pass: white paper keeps most of its brightness away from
        // the lamp's pool, so the writing on it stays readable in the close-up.
        auto& g = c.g;
        const auto q = paperSheet();
        const auto sheet = quadPath (q);
        // The sheet goes on at 72 percent, so 28 percent of the lit paper below still shows and
        // the lamp's falloff remains visible.
        g.setGradientFill (juce::ColourGradient (Colour (0xb8f6f2e8), q[0].x, q[0].y, Colour (0xb8e2dccf), q[2].x, q[2].y, false));
        g.fillPath (sheet);
    }

    // ---- Background: wall, skirting and the floor in perspective, per pixel.

    void paintBackground (juce::Image& image, const Camera& camera, bool office)
    {
        const auto toRoom = camera.toPicture().inverted();
        // Pixels are written through PixelRGB's indices and none is read first, so the picture
        // must be in RGB format and may arrive uncleared.
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        const Colour wallBase = office ? Colour (0xffb8bcb4) : Colour (0xff6f7a5c);
        const auto horizon = vanishingPoint.y;

        // The plaster's mottle is broad: sample it every few pixels and interpolate.
        constexpr int step = 4;
        const int gw = image.getWidth() / step + 2, gh = image.getHeight() / step + 2;
        std::vector<float> mottleGrid ((size_t) (gw * gh));
        for (int gy = 0; gy < gh; ++gy)
            for (int gx = 0; gx < gw; ++gx)
            {
                const auto p = Pt ((float) (gx * step), (float) (gy * step)).transformedBy (toRoom);
                // Broad fbm patches plus a quarter of finer noise, both centred on 0: the sum
                // stays within about 0.625 either way, which the wall's factor of 0.14 turns into
                // a change of less than 9 percent.
                mottleGrid[(size_t) (gy * gw + gx)] = fbm (p.x / 90.0f, p.y / 90.0f, 7, 3) - 0.5f + 0.25f * (valueNoise (p.x / 9.0f, p.y / 9.0f, 8) - 0.5f);
            }

        for (int y = 0; y < image.getHeight(); ++y)
        {
            auto* line = data.getLinePointer (y);
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = Pt ((float) x, (float) y).transformedBy (toRoom);
                float r, gg, b;
                // Three bands by room height: wall above y 632, skirting down to 648, floor below.
                // The camera's inverse has turned the pixel into p, so the borders hold at any
                // zoom.
                if (p.y < floorLine - skirtingHeight)
                {
                    // Painted plaster, mottled, with a faint vertical paper stripe.
                    const auto fx = (float) (x % step) / step, fy = (float) (y % step) / step;
                    const auto* m = &mottleGrid[(size_t) ((y / step) * gw + x / step)];
                    const auto mottle = (m[0] * (1.0f - fx) + m[1] * fx) * (1.0f - fy) + (m[gw] * (1.0f - fx) + m[gw + 1] * fx) * fy;
                    const auto stripe = office ? 0.0f : 0.025f * std::sin (p.x * juce::MathConstants<float>::twoPi / 36.0f);
                    const auto k = 1.0f + 0.14f * mottle + stripe;
                    r = wallBase.getFloatRed() * k;
                    gg = wallBase.getFloatGreen() * k;
                    b = wallBase.getFloatBlue() * k;
                    // Light falls on the wall a little darker towards the ceiling.
                    const auto top = juce::jlimit (0.0f, 1.0f, p.y / 300.0f);
                    r *= 0.82f + 0.18f * top;
                    gg *= 0.82f + 0.18f * top;
                    b *= 0.82f + 0.18f * top;
                }
                else if (p.y < floorLine)
                {
                    const auto edge = p.y < floorLine - skirtingHeight + 2.0f ? 1.12f : 1.0f;
                    const auto n = hash01 ((int) p.x, (int) p.y, 9) * 0.04f;
                    r = (0.84f + n) * edge;
                    gg = (0.81f + n) * edge;
                    b = (0.74f + n) * edge;
                }
                else
                {
                    // Oak boards running away from the viewer, towards the vanishing point.
                    const auto depth = std::max (1.0f, p.y - horizon);
                    // Dividing by the depth below the horizon makes the board lines converge on
                    // the vanishing point. A board is depth / 7.2 wide: about 30 units at the
                    // wall, where depth is 218, and 86 at y 1050, where it is 620.
                    const auto across = (p.x - vanishingPoint.x) / depth * 7.2f;
                    // The distance along a board, which falls towards the viewer: about 41 at the
                    // wall and 14.5 at the room's bottom edge.
                    const auto along = 9000.0f / depth;
                    const auto boardIndex = (int) std::floor (across);
                    // Each board gets its own offset of up to one plank length, so the end joints
                    // do not line up across the floor.
                    const auto joint = hash01 (boardIndex, 0, 77) * 40.0f;
                    const auto plank = (int) std::floor ((along + joint) / 40.0f);
                    // Keyed by board and plank, so one plank keeps a single base tone, from 0.82
                    // to 1.1, over its length.
                    const auto tone = 0.82f + 0.28f * hash01 (boardIndex, plank, 78);
                    const auto grain = fbm (across * 10.0f, along * 0.35f, 79, 2);
                    const auto ring = 0.5f + 0.5f * std::sin ((along * 0.9f + grain * 14.0f));
                    auto k = tone * (0.8f + 0.2f * ring + 0.25f * (grain - 0.5f));
                    const auto fracAcross = across - std::floor (across);
                    const auto gap = 0.03f;
                    // The groove between boards takes 3 percent of a board; the joint test comes
                    // second, so a joint does not darken the groove twice.
                    if (fracAcross < gap)
                        k *= 0.45f;
                    else if (std::abs ((along + joint) / 40.0f - (float) plank) < 0.006f)
                        k *= 0.75f; // butt joints of the planks, tight
                    r = (office ? 0.55f : 0.62f) * k;
                    gg = (office ? 0.44f : 0.41f) * k;
                    b = (office ? 0.34f : 0.24f) * k;
                    // A rug in front of the amplifier.
                    if (!office && across > -4.6f && across < 1.6f && along > 13.0f && along < 24.5f)
                    {
                        // u and v run from 0 to 1 over the rug, which is 6.2 by 11.5 in floor
                        // units. Its far edge at along = 24.5 lies near y 797, and its near edge
                        // would lie at about y 1122, below the room's picture.
                        const auto u = (across + 4.6f) / 6.2f, v = (along - 13.0f) / 11.5f;
                        // Multiplying back by the rug's sides gives the distance to the nearest
                        // edge in floor units, so the bands are equally wide on the four sides in
                        // those units: dark to 0.35, gold to 0.55, then the field.
                        const auto border = std::min (std::min (u, 1.0f - u) * 6.2f, std::min (v, 1.0f - v) * 11.5f);
                        const auto weave = fbm (across * 30.0f, along * 12.0f, 80, 2);
                        auto rr = 0.42f, rg = 0.1f, rb = 0.08f;
                        if (border < 0.35f)
                            rr = 0.12f, rg = 0.1f, rb = 0.16f;
                        else if (border < 0.55f)
                            rr = 0.75f, rg = 0.55f, rb = 0.25f;
                        else
                        {
                            // A product of sines makes a grid of spots that alternate in sign:
                            // above 0.55 they are gold, below -0.6 dark blue, and the rest keeps
                            // the red ground.
                            const auto motif = std::sin (u * 40.0f) * std::sin (v * 26.0f);
                            if (motif > 0.55f)
                                rr = 0.7f, rg = 0.5f, rb = 0.22f;
                            else if (motif < -0.6f)
                                rr = 0.15f, rg = 0.14f, rb = 0.28f;
                        }
                        const auto kk = 0.8f + 0.4f * weave;
                        r = rr * kk;
                        gg = rg * kk;
                        b = rb * kk;
                    }
                    // Contact darkening along the wall.
                    const auto nearWall = juce::jlimit (0.0f, 1.0f, (p.y - floorLine) / 30.0f);
                    // Brightness climbs from 60 percent at the wall to full 30 units in front of
                    // it, so wall and floor meet in a soft dark line.
                    r *= 0.6f + 0.4f * nearWall;
                    gg *= 0.6f + 0.4f * nearWall;
                    b *= 0.6f + 0.4f * nearWall;
                }
                auto* px = line + x * data.pixelStride;
                px[juce::PixelRGB::indexR] = (juce::uint8) juce::jlimit (0, 255, (int) (r * 255.0f));
                px[juce::PixelRGB::indexG] = (juce::uint8) juce::jlimit (0, 255, (int) (gg * 255.0f));
                px[juce::PixelRGB::indexB] = (juce::uint8) juce::jlimit (0, 255, (int) (b * 255.0f));
            }
        }
    }

    void drawNote (Ctx& c, const Quad& q, const juce::String& colour)
    {
        auto& g = c.g;
        const auto p = quadPath (q);
        shadow (c, p, 4.0f, 0.55f, { 3.0f, 5.0f });
        const auto base = noteColourOf (colour);
        g.setGradientFill (juce::ColourGradient (base.brighter (0.12f), q[0].x, q[0].y, base.darker (0.12f), q[2].x, q[2].y, false));
        g.fillPath (p);
        // The sticky top stays flat; the bottom curls away from the wall a little.
        g.setGradientFill (juce::ColourGradient (Colour (0x00000000), q[3].x, q[3].y - 30.0f, Colour (0x26000000), q[3].x, q[3].y, false));
        // The gradient is clear down to 30 units above the bottom-left corner, so this second fill
        // darkens the foot of the note alone, by up to 15 percent.
        g.fillPath (p);
    }

    // The order is fixed: paint, light, glow, grain. Glow painted before the light would be dimmed
    // by it, and grain added before it would be scaled with the brightness. Each Graphics lives in
    // its own block so that it is finished before applyLight or addGrain goes at the bytes. The
    // caller's picture must hold its background already.
    void renderShot (juce::Image& image, const Shot& shot, const std::function<void (Ctx&)>& draw, const std::function<void (Ctx&)>& emissive)
    {
        {
            juce::Graphics g (image);
            g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
            g.addTransform (shot.camera.toPicture());
            Ctx c{ image, g, shot.camera, shot };
            draw (c);
        }
        applyLight (image, shot.camera.toPicture().inverted(), shot.lighting);
        // With the lamp off nothing glows, so the emissive step is skipped; it is skipped as well
        // when no function was given.
        if (shot.lighting != Lighting::off && emissive)
        {
            juce::Graphics g (image);
            g.addTransform (shot.camera.toPicture());
            Ctx c{ image, g, shot.camera, shot };
            emissive (c);
        }
        addGrain (image, shot.grainSeed, 5.0f);
    }
} // namespace

// A live shot answers true only if its unit is one of the pedals. drawPedal then leaves the
// pointers out, so the answer concerns the whole picture and not a single knob.
bool Shot::turnsPedalKnobs() const
{
    if (!live)
        return false;
    for (const auto& design : pedals())
        if (unit == design.name)
            return true;
    return false;
}

// Pink is the fallback: a name other than yellow or blue, an empty one included, ends there.
// Whether a note is drawn at all is decided by renderRoom and renderOffice, which test for an
// empty name first.
juce::Colour noteColourOf (const juce::String& colour)
{
    if (colour == "yellow")
        return Colour (0xfff7e36a);
    if (colour == "blue")
        return Colour (0xff8fd0f2);
    return Colour (0xfff59ac4);
}

// The picture starts uncleared because paintBackground writes each pixel. The calls inside run
// from back to front and later ones cover earlier ones: the wall things, the shelf and desk with
// what stands on them, the cabinet before its head, then guitar, cables and board, with the pedals
// last. Shadows darken what is already painted, so this order also decides what they fall on.
juce::Image renderRoom (const Shot& shot)
{
    juce::Image image (juce::Image::RGB, pictureWidth, pictureHeight, false, juce::SoftwareImageType());
    paintBackground (image, shot.camera, false);
    renderShot (
        image, shot, [&] (Ctx& c)
        {
            drawFrames (c);
            drawClock (c);
            drawSign (c);
            drawLamp (c);
            if (shot.noteColour.isNotEmpty())
                drawNote (c, noteQuad(), shot.noteColour);
            drawShelfAndMeter (c);
            drawMetronome (c);
            drawDesk (c);
            drawTapeDeck (c);
            drawPaper (c);
            drawMagazines (c);
            drawCab (c);
            drawAmpHead (c);
            drawGuitar (c);
            drawCables (c);
            drawBoard (c);
            for (int k = 0; k < (int) pedals().size(); ++k)
                drawPedal (c, k, {}); },
        [] (Ctx& c)
        {
            drawPaperSheetLit (c);
            drawLampLight (c); });
    return image;
}

// Works like renderRoom on the office's own canvas, but always in office light: the shot's own
// lighting, and fields not copied into the new Shot, such as live, have no effect here.
juce::Image renderOffice (const Shot& shot)
{
    juce::Image image (juce::Image::RGB, pictureWidth, pictureHeight, false, juce::SoftwareImageType());
    paintBackground (image, shot.camera, true);
    renderShot (
        image, Shot{ shot.camera, Lighting::office, shot.noteColour, shot.grainSeed }, [&] (Ctx& c)
        {
            auto& g = c.g;
            // Window with blinds, a bookcase, the desk with the telephone and a desk lamp.
            const auto window = box (140.0f, 120.0f, 620.0f, 520.0f);
            g.setGradientFill (juce::ColourGradient (Colour (0xff1a2a48), 0.0f, window.getY(), Colour (0xff40507a), 0.0f, window.getBottom(), false));
            g.fillRect (window);
            for (int i = 0; i < 22; ++i)
            {
                g.setColour (Colour (0xffd8d2c4));
                // Slats of 9 at a pitch of 18 leave equal gaps through which the blue gradient
                // shows; the last ends at y 507, above the window's bottom at 520.
                g.fillRect (Box (window.getX(), window.getY() + 18.0f * (float) i, window.getWidth(), 9.0f));
            }
            g.setColour (Colour (0xfff0ece2));
            g.drawRect (window.expanded (8.0f), 10.0f);
            const auto shelves = box (1500.0f, 90.0f, 1820.0f, 640.0f);
            shadow (c, rounded (shelves, 2.0f), 14.0f, 0.6f, { 8.0f, 4.0f });
            g.setFillType (texture (textures().wood, 0.3f));
            g.fillRect (shelves);
            for (int s = 0; s < 4; ++s)
            {
                const auto y0 = shelves.getY() + 20.0f + 135.0f * (float) s;
                g.setColour (Colour (0xff24180e));
                g.fillRect (Box (shelves.getX() + 14.0f, y0, shelves.getWidth() - 28.0f, 110.0f));
                // A fixed seed per shelf gives the same books on each run and different ones on
                // each shelf.
                juce::Random rng (100 + s);
                // x advances by the width just drawn plus a gap of 2, so the loop header has no
                // step of its own. Books stand on y0 + 110 and are 70 to 106 tall, under the 110
                // of the compartment.
                for (float x = shelves.getX() + 18.0f; x < shelves.getRight() - 30.0f;)
                {
                    const auto w = 12.0f + 14.0f * rng.nextFloat();
                    const auto h = 70.0f + 36.0f * rng.nextFloat();
                    g.setColour (Colour::fromHSV (rng.nextFloat(), 0.45f, 0.35f + 0.3f * rng.nextFloat(), 1.0f));
                    g.fillRect (Box (x, y0 + 110.0f - h, w, h));
                    x += w + 2.0f;
                }
            }
            // Desk.
            Path top;
            top.addQuadrilateral (360.0f, 640.0f, 1640.0f, 640.0f, 1720.0f, 760.0f, 280.0f, 760.0f);
            shadow (c, top, 16.0f, 0.6f, { 0.0f, 10.0f });
            g.setFillType (texture (textures().wood, 0.4f));
            g.fillPath (top);
            g.setColour (Colour (0xff3a2414));
            g.fillRect (Box (280.0f, 760.0f, 1440.0f, 34.0f));
            for (auto x : { 300.0f, 1670.0f })
            {
                g.setColour (Colour (0xff2a1a0e));
                g.fillRect (Box (x, 794.0f, 30.0f, 230.0f));
            }
            // Desk lamp.
            g.setColour (Colour (0xff202020));
            g.fillEllipse (Box (370.0f, 690.0f, 100.0f, 22.0f));
            g.drawLine (420.0f, 700.0f, 470.0f, 480.0f, 6.0f);
            g.drawLine (470.0f, 480.0f, 420.0f, 380.0f, 6.0f);
            Path shade;
            shade.addQuadrilateral (360.0f, 330.0f, 470.0f, 360.0f, 450.0f, 400.0f, 380.0f, 380.0f);
            g.setColour (Colour (0xff1e4a36));
            g.fillPath (shade);
            // A stack of papers and a mug of coffee.
            for (int sheet = 0; sheet < 4; ++sheet)
            {
                const auto lift = 3.0f * (float) sheet;
                Path paper;
                paper.addQuadrilateral (1248.0f + 2.0f * (float) sheet, 668.0f - lift, 1402.0f + (float) sheet, 664.0f - lift, 1418.0f - (float) sheet, 722.0f - lift, 1236.0f + 2.0f * (float) sheet, 728.0f - lift);
                // Only the lowest sheet casts a shadow; the others lie 3 units above one another
                // and would darken the paper under them.
                if (sheet == 0)
                    shadow (c, paper, 5.0f, 0.6f, { 3.0f, 4.0f });
                g.setColour (sheet == 3 ? Colour (0xfff4f0e6) : Colour (0xffd8d2c4));
                g.fillPath (paper);
                g.setColour (Colour (0x40000000));
                g.strokePath (paper, juce::PathStrokeType (0.8f));
            }
            for (int line = 0; line < 6; ++line)
            {
                const auto y = 664.0f + 8.0f * (float) line;
                g.setColour (Colour (0x702a2a3a));
                // The first line is shorter and thicker, like a heading; the others end at 1388,
                // 1379 or 1370 by line % 3, which gives a ragged right edge.
                g.drawLine (1262.0f, y, line == 0 ? 1330.0f : 1388.0f - 9.0f * (float) (line % 3), y - 0.6f, line == 0 ? 2.2f : 1.2f);
            }
            {
                const Box mug (1482.0f, 628.0f, 44.0f, 56.0f);
                Path cup;
                cup.addRoundedRectangle (mug.getX(), mug.getY() + 5.0f, mug.getWidth(), mug.getHeight() - 5.0f, 8.0f);
                shadow (c, cup, 6.0f, 0.6f, { 5.0f, 4.0f });
                g.setColour (Colour (0xff7a2a20));
                g.drawEllipse (Box (mug.getRight() - 8.0f, mug.getY() + 16.0f, 20.0f, 24.0f), 5.0f);
                g.setGradientFill (juce::ColourGradient (Colour (0xffc05040), mug.getX(), 0.0f, Colour (0xff5a1a12), mug.getRight(), 0.0f, false));
                g.fillPath (cup);
                g.setColour (Colour (0xffd06a58));
                g.fillEllipse (Box (mug.getX(), mug.getY(), mug.getWidth(), 11.0f));
                g.setColour (Colour (0xff2a140a)); // the coffee
                g.fillEllipse (Box (mug.getX() + 3.0f, mug.getY() + 2.0f, mug.getWidth() - 6.0f, 7.5f));
                g.setColour (Colour (0x40ffffff));
                g.fillRoundedRectangle (Box (mug.getX() + 6.0f, mug.getY() + 14.0f, 5.0f, 34.0f), 2.5f);
            }

            // The telephone.
            const auto body = phoneBody;
            shadow (c, rounded (body, 20.0f), 12.0f, 0.7f, { 6.0f, 10.0f });
            g.setGradientFill (juce::ColourGradient (Colour (0xff46423e), body.getX(), body.getY(), Colour (0xff1c1a18), body.getX(), body.getBottom(), false));
            g.fillRoundedRectangle (body, 20.0f);
            g.setColour (Colour (0x40ffffff));
            g.drawRoundedRectangle (body.reduced (2.0f), 18.0f, 2.0f);
            // Handset on the left.
            const auto handset = box (body.getX() + 14.0f, 612.0f, body.getX() + 86.0f, 748.0f);
            g.setGradientFill (juce::ColourGradient (Colour (0xff56524c), handset.getX(), handset.getY(), Colour (0xff181614), handset.getRight(), handset.getBottom(), false));
            g.fillRoundedRectangle (handset, 26.0f);
            g.setColour (Colour (0x30ffffff));
            g.drawRoundedRectangle (handset.reduced (3.0f), 24.0f, 1.5f);
            // Display and keypad.
            g.setColour (Colour (0xff90a488));
            const Box display (body.getX() + 102.0f, 620.0f, 92.0f, 22.0f);
            g.fillRoundedRectangle (display, 3.0f);
            text (g, "TOVMARK", display, labelFont (10.0f, true), Colour (0xff2a3424));
            const char* digits[] = { "1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#" };
            for (int i = 0; i < 12; ++i)
            {
                // Three columns 30 apart and four rows 25 apart are filled in reading order, so
                // digits must keep the order of a telephone keypad.
                const Box keyBox (body.getX() + 106.0f + 30.0f * (float) (i % 3), 650.0f + 25.0f * (float) (i / 3), 24.0f, 19.0f);
                drawKey (g, keyBox, digits[i], false, false, Colour (0xffffc27a));
            }
            // Speed-dial keys with their paper labels.
            for (int i = 0; i < (int) phoneKeys().size(); ++i)
            {
                const auto row = phoneKeyRow (i);
                g.setColour (Colour (0xfff2eee2));
                // The paper label takes the row up to 3 units before its key: x 726 to 803, with
                // the key from 806 to 822.
                g.fillRect (row.withRight (phoneKeyCap (i).getX() - 3.0f));
                g.setColour (Colour (0x30000000));
                g.drawRect (row.withRight (phoneKeyCap (i).getX() - 3.0f), 0.5f);
                text (g, phoneKeys()[(size_t) i].label, row.withRight (phoneKeyCap (i).getX() - 5.0f).withTrimmedLeft (3.0f), handFont (13.0f), Colour (0xff1a2a6a), juce::Justification::centredLeft);
                drawKey (g, phoneKeyCap (i), "", false, false, Colour (0xffffc27a));
            }
            if (shot.noteColour.isNotEmpty())
                drawNote (c, officeNoteQuad(), shot.noteColour); },
        [] (Ctx& c)
        {
            auto& g = c.g;
            juce::ColourGradient glow (Colour (0x70fff0c0), officeLamp.x + 30.0f, officeLamp.y + 40.0f, Colour (0x00ffd080), officeLamp.x + 30.0f, officeLamp.y + 300.0f, true);
            g.setGradientFill (glow);
            g.fillEllipse (Box (officeLamp.x - 240.0f, officeLamp.y - 200.0f, 540.0f, 540.0f));
        });
    return image;
}

juce::Image logoPicture()
{
    // The word mark with a knob for its emblem, on a transparent margin that the plug-in trims.
    juce::Image image (juce::Image::ARGB, logoWidth, logoHeight, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    const Pt knob (210.0f, 240.0f);
    const auto r = 120.0f;
    g.setColour (Colour (0xffffad52));
    g.drawEllipse (Box (knob.x - r, knob.y - r, 2 * r, 2 * r), 14.0f);
    for (int i = 0; i <= 10; ++i)
    {
        const auto a = juce::degreesToRadians (knobAngle ((float) i / 10.0f));
        g.drawLine ({ knob.getPointOnCircumference (r + 22.0f, a), knob.getPointOnCircumference (r + (i % 5 == 0 ? 48.0f : 36.0f), a) }, i % 5 == 0 ? 9.0f : 6.0f);
    }
    // The pointer stands at the end of the travel and goes through the same knobAngle as the
    // ticks, so it lines up with the last of the eleven.
    const auto a = juce::degreesToRadians (knobAngle (1.0f));
    g.setColour (Colour (0xfff2e6c8));
    g.drawLine ({ knob.getPointOnCircumference (r * 0.15f, a), knob.getPointOnCircumference (r * 0.8f, a) }, 20.0f);
    g.fillEllipse (Box (knob.x - 18.0f, knob.y - 18.0f, 36.0f, 36.0f));
    text (g, "TOVMARK", Box (400.0f, 110.0f, 860.0f, 230.0f), logoFont (250.0f), Colour (0xfff2e6c8), juce::Justification::centredLeft);
    text (g, "GUITAR AMPLIFIER", Box (410.0f, 330.0f, 840.0f, 60.0f), labelFont (52.0f, true), Colour (0xffffad52), juce::Justification::centredLeft);
    return image;
}

// Spreads count fractions from 0 to 1 with both ends included: 5 gives 0, 0.25, 0.5, 0.75 and 1. A
// single entry would divide by zero, so it stands at 0.5, the middle; a count of 0 gives an empty
// list.
std::vector<float> evenTravel (int count)
{
    std::vector<float> travel;
    for (int k = 0; k < count; ++k)
        travel.push_back (count < 2 ? 0.5f : (float) k / (float) (count - 1));
    return travel;
}

// Renders one square frame per entry of travel and stacks them downwards, so frame k starts at y =
// k * tile. tile and origin tell the caller the frame's size and where it lies in the close-up.
// The travel list need not be even: a selector can pass its printed stops and get one frame for
// each.
juce::Image knobStrip (const Camera& camera, Pt centre, float radius, bool selector, const std::vector<float>& travel, int& tile, juce::Point<int>& origin)
{
    const auto count = (int) travel.size();
    const auto frameArea = knobFrame (camera, centre, radius);
    tile = frameArea.getWidth();
    origin = frameArea.getPosition();
    juce::Image strip (juce::Image::ARGB, tile, tile * count, true, juce::SoftwareImageType());
    for (int k = 0; k < count; ++k)
    {
        // Each frame is drawn and lit on its own image because light depends on position: in the
        // strip, frame k would be lit as if it lay k * tile pixels lower in the close-up.
        juce::Image frame (juce::Image::ARGB, tile, tile, true, juce::SoftwareImageType());
        {
            juce::Graphics g (frame);
            g.addTransform (juce::AffineTransform::translation (-(float) origin.x, -(float) origin.y));
            // JUCE applies the transform added last first, so a room point goes through the camera
            // into the close-up and is then moved by -origin into the frame. Swapping the two
            // lines would scale the offset by the zoom.
            g.addTransform (camera.toPicture());
            drawKnob (g, centre, radius, knobAngle (travel[(size_t) k]), true, selector);
        }
        // The way back: frame pixel plus origin gives the close-up pixel, and the camera's inverse
        // gives the room point. Strips are lit for the lamp in each case, as no shot is passed in.
        applyLight (frame, juce::AffineTransform::translation ((float) origin.x, (float) origin.y).followedBy (camera.toPicture().inverted()), Lighting::lamp);
        juce::Graphics sg (strip);
        sg.drawImageAt (frame, 0, k * tile);
    }
    return strip;
}

// Like knobStrip, but only the cap is drawn, from lo in frame 0 to hi in the last; the track
// belongs to the background. The frames share one box that spans the whole track, so one can
// replace another in place. count must be at least 2, as t divides by count - 1.
juce::Image faderStrip (const Camera& camera, Pt lo, Pt hi, float width, int count, int& w, int& h, juce::Point<int>& origin)
{
    const auto area = faderFrame (camera, lo, hi, width);
    origin = area.getPosition();
    w = area.getWidth();
    h = area.getHeight();
    juce::Image strip (juce::Image::ARGB, w, h * count, true, juce::SoftwareImageType());
    for (int k = 0; k < count; ++k)
    {
        juce::Image frame (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        {
            juce::Graphics g (frame);
            g.addTransform (juce::AffineTransform::translation (-(float) origin.x, -(float) origin.y));
            g.addTransform (camera.toPicture());
            const auto t = (float) k / (float) (count - 1);
            drawFaderCap (g, lo + (hi - lo) * t, width);
        }
        applyLight (frame, juce::AffineTransform::translation ((float) origin.x, (float) origin.y).followedBy (camera.toPicture().inverted()), Lighting::lamp);
        juce::Graphics sg (strip);
        sg.drawImageAt (frame, 0, k * h);
    }
    return strip;
}

namespace
{
    // Draws something through the camera into a transparent layer over the picture box,
    // lights it as the room is lit there, and lays it over a crop of the picture.
    juce::Image litOverlay (const juce::Image& picture, const Camera& camera, juce::Rectangle<int> area, const std::function<void (juce::Graphics&)>& draw)
    {
        // The layer starts transparent and is lit before it meets the picture: the crop has its
        // light already, and lighting the composite would apply it twice.
        juce::Image layer (juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
        {
            juce::Graphics g (layer);
            g.addTransform (juce::AffineTransform::translation (-(float) area.getX(), -(float) area.getY()));
            g.addTransform (camera.toPicture());
            draw (g);
        }
        applyLight (layer, juce::AffineTransform::translation ((float) area.getX(), (float) area.getY()).followedBy (camera.toPicture().inverted()), Lighting::lamp);
        juce::Image out (juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (out);
        g.drawImageAt (picture, -area.getX(), -area.getY());
        g.drawImageAt (layer, 0, 0);
        return out;
    }
} // namespace

// Renders the whole room again with bareFaders set and cuts out the box given in room units. The
// result carries the light and grain of a normal shot with the same seed, so it fits over the
// close-up's picture. The flag is set on a copy; the caller's shot stays as it was.
juce::Image fadersBackground (const Shot& shot, Box room, juce::Point<int>& origin, int& w, int& h)
{
    // Rounded outwards to whole pixels, so the crop covers the mapped box completely; origin is
    // its corner in the close-up.
    const auto area = shot.camera.map (room).getSmallestIntegerContainer();
    origin = area.getPosition();
    w = area.getWidth();
    h = area.getHeight();
    auto bare = shot;
    bare.bareFaders = true;
    const auto picture = renderRoom (bare);
    juce::Image out (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (out);
    g.drawImageAt (picture, -area.getX(), -area.getY());
    return out;
}

// A round glow on a transparent ground: white at the centre, then the colour in falling strength
// to nothing at the rim. The end stop keeps the hue and drops only the alpha, so the fade does not
// pass through grey. No room light is applied, as the lamp is its own source.
juce::Image lampPatch (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    const auto cx = (float) w * 0.5f, cy = (float) h * 0.5f;
    const auto r = (float) std::min (w, h) * 0.5f;
    juce::ColourGradient glow (juce::Colours::white, cx, cy, colour.withAlpha (0.0f), cx + r, cy, true);
    glow.addColour (0.18, colour.brighter (0.6f));
    glow.addColour (0.45, colour.withAlpha (0.85f));
    glow.addColour (0.75, colour.withAlpha (0.3f));
    g.setGradientFill (glow);
    g.fillEllipse (0.0f, 0.0f, (float) w, (float) h);
    return image;
}

// roomKey is in room units and pictureBox in picture pixels, and both must describe the same
// place: the key is drawn through the camera and pictureBox only cuts. The box needs some margin,
// since drawKey's housing reaches 6 percent of the key's height past roomKey.
juce::Image keyPicture (const juce::Image& picture, const Camera& camera, Box roomKey, const juce::String& label, juce::Rectangle<int> pictureBox, bool lit, bool pressed, juce::Colour lamp)
{
    return litOverlay (picture, camera, pictureBox, [&] (juce::Graphics& g)
                       { drawKey (g, roomKey, label, lit, pressed, lamp); });
}

// Drawn at room scale without a camera: one pixel per room unit, the box rounded out to whole
// pixels. The shadow is a plain offset copy, not a blur, and neither light nor grain is added, so
// the colours are those of noteColourOf with a gradient.
juce::Image notePatch (Box roomBox, Quad quad, const juce::String& colour)
{
    const auto area = roomBox.getSmallestIntegerContainer();
    juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::translation (-(float) area.getX(), -(float) area.getY()));
    const auto p = quadPath (quad);
    g.setColour (juce::Colour (0x40000000));
    g.fillPath (p, juce::AffineTransform::translation (2.0f, 3.0f));
    const auto base = noteColourOf (colour);
    g.setGradientFill (juce::ColourGradient (base.brighter (0.1f), quad[0].x, quad[0].y, base.darker (0.15f), quad[2].x, quad[2].y, false));
    g.fillPath (p);
    // As in drawNote, the darkening is confined to the lowest 30 units, here by up to 13 percent.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x00000000), quad[3].x, quad[3].y - 30.0f, juce::Colour (0x22000000), quad[3].x, quad[3].y, false));
    g.fillPath (p);
    return image;
}
} // namespace RoomArt
