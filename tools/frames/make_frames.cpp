// Draws the default pictures of the room's picture frames: eight donut still lifes, each a
// JPEG, plus SOURCES.json, their credit document. Everything is drawn from fixed seeds with
// JUCE's software renderer and no text, so the same build writes the same bytes every time.
//
//   tov_make_frames <output folder>            writes donut0.jpg .. donut7.jpg and SOURCES.json
//   tov_make_frames --check <folder>           exit 1 when the folder's files differ from a fresh drawing

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
// Donut centres and radii in stills() are plain pixels on this canvas, so a new size means placing
// them again; 320, for instance, is the horizontal centre.
constexpr int pictureWidth = 640;
constexpr int pictureHeight = 800;
constexpr float jpegQuality = 0.86f;

using juce::Colour;

enum class Backdrop
{
    plain,
    stripes,
    dots,
    checks
};

struct Donut
{
    float cx, cy, radius; // picture pixels; radius of the outer rim
    // 1 would be a round ring seen from straight above; smaller values flatten it and, in
    // drawDonut, also show more of its side.
    float tilt;           // vertical squash of the ring as seen from above at an angle
    Colour dough, icing;
    bool sprinkles;
    bool drizzle;
};

struct Still
{
    const char* title;
    Colour wallTop, wallBottom, table, pattern;
    Backdrop backdrop;
    float tableTop; // fraction of the height where the table begins
    // Painted in this order, so a later donut covers an earlier one; in the stack of three the
    // bottom one comes first.
    std::vector<Donut> donuts;
    // Starts the one random sequence that all donuts of the picture share.
    juce::int64 seed;
};

// Sprinkles pick by index, so adding, removing or reordering a colour changes the pictures that
// have sprinkles.
const Colour sprinkleColours[] = { Colour (0xffe8423f), Colour (0xfff6c445), Colour (0xff4fb0e8), Colour (0xff7ccf6a), Colour (0xfffafafa), Colour (0xffb77be0) };

// Traces a closed ring whose radius swings by two sine waves, by at most 1.5 times wobble: at
// 0.035 it stays within 5.25% of r. Tilt squashes only the vertical offset, so the ring lies in
// the same plane as the donut's top face.
juce::Path wobblyRing (float cx, float cy, float r, float tilt, float wobble, float phase, int lobes)
{
    juce::Path p;
    constexpr int steps = 180;
    for (int i = 0; i <= steps; ++i)
    {
        const auto a = juce::MathConstants<float>::twoPi * (float) i / (float) steps;
        // Both wave counts are whole numbers, so the radius at a full turn equals the radius at 0
        // and the outline meets without a step.
        const auto rr = r * (1.0f + wobble * std::sin ((float) lobes * a + phase) + 0.5f * wobble * std::sin ((float) (lobes + 3) * a - 2.0f * phase));
        const auto x = cx + rr * std::cos (a);
        const auto y = cy + rr * tilt * std::sin (a);
        if (i == 0)
            p.startNewSubPath (x, y);
        else
            p.lineTo (x, y);
    }
    p.closeSubPath();
    return p;
}

// Paints only the wall, down to the table line; drawTable fills the rest from the same tableTop
// fraction. At 0.55 the line is at 0.55 * 800 = 440.
void drawBackdrop (juce::Graphics& g, const Still& s)
{
    const auto w = (float) pictureWidth;
    const auto h = (float) pictureHeight;
    const auto tableY = s.tableTop * h;

    g.setGradientFill (juce::ColourGradient (s.wallTop, 0.0f, 0.0f, s.wallBottom, 0.0f, tableY, false));
    g.fillRect (0.0f, 0.0f, w, tableY);

    // Restores the clip when the function returns; without it the table and donuts drawn next
    // would be cut off at the table line.
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (0, 0, pictureWidth, (int) tableY);
    g.setColour (s.pattern);
    switch (s.backdrop)
    {
        case Backdrop::stripes:
            // Bands lean to the right by tableY on their way down, so they must start well left of
            // the picture to fill its lower left corner. Each is 26 wide with a gap of 38.
            for (float x = -h; x < w; x += 64.0f)
            {
                juce::Path band;
                band.addQuadrilateral (x, 0.0f, x + 26.0f, 0.0f, x + 26.0f + tableY, tableY, x + tableY, tableY);
                g.fillPath (band);
            }
            break;
        case Backdrop::dots:
            for (int row = 0; row * 56.0f < tableY + 56.0f; ++row)
                for (int col = -1; col * 56.0f < w + 56.0f; ++col)
                    g.fillEllipse ((float) col * 56.0f + (row % 2 == 0 ? 0.0f : 28.0f), (float) row * 56.0f, 14.0f, 14.0f);
            break;
        case Backdrop::checks:
            // The last row may reach past the table line, as with tableY 456, where row 5 spans
            // 400 to 480; the clip trims it.
            for (int row = 0; row * 80.0f < tableY; ++row)
                for (int col = 0; col * 80.0f < w; ++col)
                    if ((row + col) % 2 == 0)
                        g.fillRect ((float) col * 80.0f, (float) row * 80.0f, 80.0f, 80.0f);
            break;
        case Backdrop::plain:
            break;
    }
}

void drawTable (juce::Graphics& g, const Still& s)
{
    const auto w = (float) pictureWidth;
    const auto h = (float) pictureHeight;
    const auto tableY = s.tableTop * h;
    g.setGradientFill (juce::ColourGradient (s.table.brighter (0.15f), 0.0f, tableY, s.table.darker (0.35f), 0.0f, h, false));
    g.fillRect (0.0f, tableY, w, h - tableY);
    // The table's front edge catches the light.
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.fillRect (0.0f, tableY, w, 3.0f);
}

// Paints from back to front, each layer covering part of the one before, so the order of the
// blocks matters. So does the order of calls on rng: two for the icing and, with sprinkles, five
// for each of 70. Switching sprinkles on or off for one donut therefore also changes the icing of
// the donuts after it.
void drawDonut (juce::Graphics& g, const Donut& d, juce::Random& rng, Colour tableColour)
{
    const auto r = d.radius;
    const auto ry = r * d.tilt;
    // Height of the visible side, larger the flatter the view. For radius 220 and tilt 0.5 it is
    // 92.4 * 0.75 = 69.3 pixels.
    const auto thick = r * 0.42f * (1.0f - d.tilt * 0.5f);
    const auto hole = r * 0.3f;

    // Soft contact shadow, built up from widening translucent ellipses.
    for (int i = 0; i < 12; ++i)
    {
        // The ellipses overlap fully in the middle, where twelve layers add up to about 35% black,
        // and thin out one by one towards the edge.
        const auto grow = (float) i * r * 0.025f;
        g.setColour (juce::Colours::black.withAlpha (0.035f));
        g.fillEllipse (d.cx - r - grow + r * 0.08f, d.cy + thick - ry * 0.75f - grow * d.tilt, 2.0f * (r + grow), 2.0f * (ry + grow * d.tilt) * 0.9f);
    }

    // Side of the ring: the lower ellipse, the band between and the top face.
    const auto side = d.dough.darker (0.45f);
    g.setColour (side);
    g.fillEllipse (d.cx - r, d.cy - ry + thick, 2.0f * r, 2.0f * ry);
    // Joins the widest points of the two ellipses; without it the left and right sides would show
    // notches.
    g.fillRect (d.cx - r, d.cy, 2.0f * r, thick);

    juce::ColourGradient top (d.dough.brighter (0.35f), d.cx - r * 0.4f, d.cy - ry * 0.6f, d.dough.darker (0.15f), d.cx + r, d.cy + ry, true);
    g.setGradientFill (top);
    g.fillEllipse (d.cx - r, d.cy - ry, 2.0f * r, 2.0f * ry);

    // Icing: a wobbly ring that leaves a rim of bare dough.
    juce::Path icing = wobblyRing (d.cx, d.cy, r * 0.86f, d.tilt, 0.035f, rng.nextFloat() * 6.28f, 7);
    // Swings between about 0.37r and 0.44r, so it stays clear of the hole at 0.3r and of the outer
    // icing edge, which never comes below about 0.81r.
    juce::Path innerEdge = wobblyRing (d.cx, d.cy, hole * 1.35f, d.tilt, 0.06f, rng.nextFloat() * 6.28f, 5);
    icing.addPath (innerEdge);
    // Both outlines run in the same direction, so non-zero winding would fill the centre as well;
    // even-odd leaves it open.
    icing.setUsingNonZeroWinding (false);
    g.setGradientFill (juce::ColourGradient (d.icing.brighter (0.3f), d.cx - r * 0.5f, d.cy - ry * 0.8f, d.icing.darker (0.25f), d.cx + r * 0.6f, d.cy + ry, false));
    g.fillPath (icing);

    // Gloss on the icing.
    g.setColour (juce::Colours::white.withAlpha (0.28f));
    g.fillEllipse (d.cx - r * 0.62f, d.cy - ry * 0.72f, r * 0.5f, ry * 0.22f);

    if (d.drizzle)
    {
        // A zigzag from -0.8r to 0.82r that runs straight across the middle. The hole is painted
        // afterwards and hides the part that would hang over it.
        juce::Path line;
        line.startNewSubPath (d.cx - r * 0.8f, d.cy - ry * 0.3f);
        for (int i = 1; i <= 9; ++i)
        {
            const auto x = d.cx - r * 0.8f + (float) i * r * 0.18f;
            const auto y = d.cy + ((i % 2 == 0) ? -ry * 0.55f : ry * 0.55f);
            line.lineTo (x, y);
        }
        g.setColour (d.icing.contrasting (0.6f).withAlpha (0.85f));
        g.strokePath (line, juce::PathStrokeType (r * 0.045f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // The hole: its far inner wall, and the table seen through it.
    const juce::Rectangle<float> holeBox (d.cx - hole, d.cy - hole * d.tilt, 2.0f * hole, 2.0f * hole * d.tilt);
    g.setColour (side.darker (0.3f));
    g.fillEllipse (holeBox);
    {
        // Keeps the clip to the hole inside this block, so that the sprinkles below are not cut by
        // it.
        juce::Graphics::ScopedSaveState save (g);
        juce::Path clip;
        clip.addEllipse (holeBox);
        g.reduceClipRegion (clip);
        g.setColour (tableColour.darker (0.2f));
        // Moved down by most of the thickness, so the upper part of the hole still shows the wall.
        // A flat, thick donut shows no table at all: at radius 200 and tilt 0.42 the shift is
        // about 59.7, but the hole is only 50.4 high.
        g.fillEllipse (holeBox.translated (0.0f, thick * 0.9f));
    }

    if (d.sprinkles)
    {
        for (int i = 0; i < 70; ++i)
        {
            const auto a = rng.nextFloat() * juce::MathConstants<float>::twoPi;
            // Keeps sprinkle centres between 0.48r and 0.78r, which is on the icing whatever its
            // wobble.
            const auto rr = hole * 1.6f + rng.nextFloat() * (r * 0.78f - hole * 1.6f);
            const auto x = d.cx + rr * std::cos (a);
            const auto y = d.cy + rr * d.tilt * std::sin (a);
            const auto len = r * (0.07f + 0.04f * rng.nextFloat());
            juce::Path bit;
            bit.addRoundedRectangle (-len * 0.5f, -r * 0.015f, len, r * 0.03f, r * 0.015f);
            // The bit is built around the origin so that it turns about its own centre. Squashing
            // must come before the move, since y already includes the tilt.
            bit.applyTransform (juce::AffineTransform::rotation (rng.nextFloat() * 3.14159f).scaled (1.0f, d.tilt).translated (x, y));
            g.setColour (sprinkleColours[rng.nextInt (juce::numElementsInArray (sprinkleColours))]);
            g.fillPath (bit);
        }
    }
}

// The position in this list gives the file name, donut0.jpg onwards, in both drawAll and
// sourcesJson, so inserting an entry renames those after it. Values are matched to the fields of
// Still and Donut by position.
std::vector<Still> stills()
{
    using C = Colour;
    return {
        { "Pink donut on blue", C (0xff9cc7e8), C (0xff6f9fcf), C (0xffd9c2a0), C (0x00000000), Backdrop::plain, 0.58f, { { 320.0f, 520.0f, 210.0f, 0.55f, C (0xffd39a52), C (0xfff29bc0), true, false } }, 11 },
        { "Chocolate on yellow stripes", C (0xfff7e08a), C (0xffeec95a), C (0xff8a5a3c), C (0x33ffffff), Backdrop::stripes, 0.55f, { { 320.0f, 500.0f, 220.0f, 0.5f, C (0xffc98c4a), C (0xff5a3220), false, true } }, 23 },
        { "Glazed pair on green", C (0xffa8d8b0), C (0xff74b489), C (0xfff0e6d2), C (0x00000000), Backdrop::plain, 0.5f, { { 210.0f, 470.0f, 150.0f, 0.5f, C (0xffd9a35e), C (0xfff3dcaa), false, false }, { 440.0f, 590.0f, 170.0f, 0.52f, C (0xffd39a52), C (0xffefd49c), false, false } }, 37 },
        { "Blue icing with dots", C (0xfff3efe6), C (0xffe2d8c6), C (0xff6b8fb3), C (0x22b05a5a), Backdrop::dots, 0.6f, { { 320.0f, 560.0f, 200.0f, 0.6f, C (0xffcf9650), C (0xff6cb6f0), true, false } }, 41 },
        { "Stack of three", C (0xff3a3f58), C (0xff23263a), C (0xffb08560), C (0x00000000), Backdrop::plain, 0.62f, { { 320.0f, 650.0f, 200.0f, 0.42f, C (0xffcf9650), C (0xfff4a3c4), true, false }, { 320.0f, 570.0f, 190.0f, 0.42f, C (0xffcf9650), C (0xff5b3423), false, true }, { 320.0f, 490.0f, 180.0f, 0.42f, C (0xffcf9650), C (0xfffaf3e4), true, false } }, 53 },
        { "Lemon on checks", C (0xfff0c0b0), C (0xffe29f8c), C (0xfff2f2ea), C (0x30ffffff), Backdrop::checks, 0.57f, { { 320.0f, 540.0f, 215.0f, 0.58f, C (0xffd6a058), C (0xfff6e36a), false, true } }, 67 },
        { "Mint with sprinkles", C (0xffd9c8ef), C (0xffb49bd9), C (0xff7a5c4a), C (0x26ffffff), Backdrop::stripes, 0.6f, { { 320.0f, 560.0f, 205.0f, 0.62f, C (0xffcc9351), C (0xff9fe3c3), true, false } }, 79 },
        { "Berry pair on orange", C (0xfff6b26b), C (0xffe88a3c), C (0xff4a6b7c), C (0x2effffff), Backdrop::dots, 0.52f, { { 240.0f, 500.0f, 160.0f, 0.55f, C (0xffd19b57), C (0xffb43a6a), true, false }, { 430.0f, 610.0f, 150.0f, 0.5f, C (0xffd19b57), C (0xff6a3aa0), false, true } }, 97 },
    };
}

juce::MemoryBlock drawPicture (const Still& s)
{
    // The software image type keeps drawing away from the platform's native renderer, whose pixels
    // could differ between systems.
    juce::Image image (juce::Image::RGB, pictureWidth, pictureHeight, true, juce::SoftwareImageType());
    {
        // Scoped so that the drawing context is gone before the image is encoded.
        juce::Graphics g (image);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // Seeded afresh for each picture, so editing one still leaves the others' random details
        // alone.
        juce::Random rng (s.seed);
        drawBackdrop (g, s);
        drawTable (g, s);
        for (const auto& d : s.donuts)
            drawDonut (g, d, rng, s.table);

        // A gentle vignette, as a photograph would have.
        juce::ColourGradient vignette (juce::Colours::transparentBlack, pictureWidth * 0.5f, pictureHeight * 0.5f, juce::Colours::black.withAlpha (0.28f), 0.0f, 0.0f, true);
        // The gradient's radius reaches from the centre to a corner, about 512 pixels, so only the
        // corners get the full 28% black.
        g.setGradientFill (vignette);
        g.fillRect (image.getBounds());
    }

    juce::MemoryOutputStream out;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (jpegQuality);
    jpeg.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

juce::String sourcesJson (const std::vector<Still>& all)
{
    // Written by hand rather than through juce::JSON so the layout never changes under us.
    juce::String text = "[\n";
    for (size_t i = 0; i < all.size(); ++i)
    {
        const auto file = "donut" + juce::String ((int) i) + ".jpg";
        // Titles are inserted without escaping, so they must not contain quotes or backslashes.
        text << "  {\n"
             << "    \"file\": \"" << file << "\",\n"
             << "    \"title\": \"" << all[i].title << "\",\n"
             << "    \"creator\": \"Tovmark (drawn by tools/frames)\",\n"
             << "    \"licence\": \"CC0\",\n"
             << "    \"source\": \"tools/frames/make_frames.cpp\",\n"
             << "    \"original\": \"resources/frames/" << file << "\"\n"
             << "  }" << (i + 1 < all.size() ? "," : "") << "\n";
    }
    text << "]\n";
    return text;
}

struct Output
{
    juce::String name;
    juce::MemoryBlock bytes;
};

// Builds the complete set in memory, so that writing and checking work from the same bytes.
std::vector<Output> drawAll()
{
    std::vector<Output> out;
    const auto all = stills();
    for (size_t i = 0; i < all.size(); ++i)
        out.push_back ({ "donut" + juce::String ((int) i) + ".jpg", drawPicture (all[i]) });
    const auto json = sourcesJson (all);
    // The byte count leaves out the terminating null, so the file ends with the last newline.
    out.push_back ({ "SOURCES.json", juce::MemoryBlock (json.toRawUTF8(), json.getNumBytesAsUTF8()) });
    return out;
}
} // namespace

int main (int argc, char** argv)
{
    const bool check = argc == 3 && juce::String (argv[1]) == "--check";
    if (!(argc == 2 || check))
    {
        std::cerr << "usage: tov_make_frames [--check] <folder>\n";
        return 2;
    }

    // A relative folder is resolved against the working directory; an absolute path is used as it
    // is.
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[argc - 1]));
    int differences = 0;

    for (const auto& o : drawAll())
    {
        const auto file = folder.getChildFile (o.name);
        if (check)
        {
            juce::MemoryBlock existing;
            // A missing or unreadable file counts as a difference, and the loop goes on so that
            // each one is listed. Extra files in the folder are not noticed.
            if (!file.loadFileAsData (existing) || existing != o.bytes)
            {
                std::cerr << "differs: " << file.getFullPathName() << "\n";
                ++differences;
            }
            continue;
        }

        // Creating a folder that already exists succeeds, so repeating this for each file is
        // harmless. The first failure ends the run and leaves the files written so far.
        if (!folder.createDirectory() || !file.replaceWithData (o.bytes.getData(), o.bytes.getSize()))
        {
            std::cerr << "could not write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << o.name << " " << o.bytes.getSize() << " bytes\n";
    }
    return differences == 0 ? 0 : 1;
}
