/*
 * Builds the room's art set in memory and puts it on disk: rendered pictures, lamp patches and
 * control strips, plus the JSON documents that say where they go. The picture half and the
 * document half start from the same tables of units, lamps, knobs and faders and work out boxes
 * with the same helpers, so a patch and its recorded box agree only while both halves pass the
 * same arguments. makePictures renders on a few threads, makeVariant joins pictures with
 * documents, and writeFiles stores the result. writeTwins and removeStale then work on the files
 * of such a folder.
 */
#include "tools/room_art/ArtSet.h"

#include "tools/art/ArtTool.h"
#include "tools/room_art/Scene.h"

#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace RoomArt
{
namespace
{
    constexpr int roomStripFrames = 33; // odd: the middle frame is exactly mid travel
    // Also the frame count of the fader strips in the close-ups; closeSpriteIndex writes it as
    // their count, so strip and index change together.
    constexpr int closeStripFrames = 33;
    // A switch's close-up strip puts a frame on each of the gate MODE's stops, and its middle
    // frame is mid travel.
    constexpr int switchStripFrames = gateModeSteps + 1;
    // These words become parts of file names (note_blue.png), of close-up unit names (note_blue)
    // and keys in the note documents, so changing one renames all of them.
    const juce::StringArray noteColours{ "yellow", "blue", "pink" };

    // ---- What both the pictures and the documents need to agree on.

    struct CloseUnit
    {
        // The stem of the unit's file names, and what the code compares to choose extras: a
        // pedal's name brings its knobs and LEDs, "frame3" its picture quad, "tape" its keys.
        juce::String name;
        Camera camera;
        // Empty except for the note units; handed to the Shot so that the note is painted into the
        // picture itself.
        juce::String noteColour;
        Box body; // room pixels; empty for none
    };

    // The order matters beyond looks: makePictures hands out seeds along this list, the first unit
    // getting 201 and the next 202. A unit inserted in the middle therefore changes the seeds, and
    // so the rendering input, of those after it. New units cost least at the end.
    std::vector<CloseUnit> closeUnits()
    {
        std::vector<CloseUnit> units;
        units.push_back ({ "pedalboard", pedalboardCamera, {}, box (340.0f, 825.0f, 1080.0f, 1030.0f) });
        // Pedal units carry the pedal's own name, which is how pedalIndex, knobsOfUnit and
        // firstLedOf find their way back from a unit to its pedal.
        for (int k = 0; k < (int) pedals().size(); ++k)
            units.push_back ({ pedals()[(size_t) k].name, pedalCamera (k), {}, pedalBox (k) });
        units.push_back ({ "amp", ampCamera, {}, ampHead });
        units.push_back ({ "meter", meterCamera, {}, meterBox });
        units.push_back ({ "metronome", metronomeCamera, {}, metronomeBox });
        units.push_back ({ "tape", tapeCamera, {}, tapeBox });
        units.push_back ({ "paper", paperCamera, {}, paperBox });
        units.push_back ({ "table", tableCamera, {}, desk });
        units.push_back ({ "clock", clockCamera, {}, clockCase });
        units.push_back ({ "guitar", guitarCamera, {}, {} });
        units.push_back ({ "above", aboveCamera, {}, {} });
        // The digit at the end is read back by closeDocument to pick the frame's quad, so the name
        // has to go on ending in the index.
        for (int i = 0; i < 8; ++i)
            units.push_back ({ "frame" + juce::String (i), frameCamera (i), {}, frameBox (i) });
        for (const auto& colour : noteColours)
            units.push_back ({ "note_" + colour, noteCamera, colour, noteSpot });
        return units;
    }

    // Units whose light picture lights frames or screens seen in them.
    const juce::StringArray lightUnits{ "above", "table", "frame0", "frame1", "frame2", "frame3", "frame4", "frame5", "frame6", "frame7" };

    // Rounds outwards, so no partly covered pixel is lost: a span from 10.2 to 20.1 becomes 10 to
    // 21.
    juce::Rectangle<int> picturePixels (Box b)
    {
        return b.getSmallestIntegerContainer();
    }

    // A lit patch centred on a lamp: whole pixels, never smaller than 12 x 12.
    juce::Rectangle<int> lampBox (const Camera& camera, Pt room, float roomRadius)
    {
        const auto c = camera.map (room);
        // Leaves room for the glow around the lamp. The metronome's radius of 6 at zoom 1 gives
        // 15.6, so half is 16 and the patch 32 x 32; a radius of 2 gives 5.2 and is raised to 6.
        const auto half = std::max (6, juce::roundToInt (roomRadius * 2.6f * camera.zoom));
        return { juce::roundToInt (c.x) - half, juce::roundToInt (c.y) - half, 2 * half, 2 * half };
    }

    // The box of a key's pictures: the mapped key grown on all sides by 12% of its height, so a
    // key 50 high at zoom 2 gains 12 pixels a side. The key art and the document both use it,
    // which keeps the picture and its place in step.
    juce::Rectangle<int> keyBox (const Camera& camera, Box roomKey)
    {
        return picturePixels (camera.map (roomKey).expanded (camera.zoom * roomKey.getHeight() * 0.12f));
    }

    // True only when the whole rectangle lies within the picture; one that pokes out by a pixel
    // fails.
    bool insidePicture (juce::Rectangle<int> b) { return juce::Rectangle<int> (0, 0, pictureWidth, pictureHeight).contains (b); }

    // One LED of a pedal, with its place already moved from the pedal's own coordinates to the
    // room's.
    struct PedalLed
    {
        // The key names the room's sprite and its entry in the documents, the lamp names the baked
        // patch. They differ for the key "gate" alone, whose patch is called "gate_check".
        juce::String pedal, key, lamp; // lamp: the name of its baked patch
        Pt room;
        float radius; // room pixels
        juce::Colour colour;
    };

    // Lists the LEDs pedal by pedal in the order of the designs. firstLedOf depends on that order:
    // the LED a pedal lists first is the one treated as its own lamp.
    std::vector<PedalLed> pedalLeds()
    {
        std::vector<PedalLed> all;
        for (int k = 0; k < (int) pedals().size(); ++k)
            for (const auto& led : pedals()[(size_t) k].leds)
            {
                const juce::String key (led.key);
                // Design positions count from the pedal's top left corner. The design's radius
                // times 900 gives room pixels, and sceneDocument divides by 900 again when it
                // writes the radius out.
                all.push_back ({ pedals()[(size_t) k].name, key, key == "gate" ? "gate_check" : key, pedalBox (k).getTopLeft() + Pt (led.x, led.y), led.radius * 900.0f, juce::Colour (led.colour) });
            }
        return all;
    }

    PedalLed firstLedOf (const juce::String& pedal)
    {
        for (const auto& led : pedalLeds())
            if (led.pedal == pedal)
                return led;
        // No match gives empty names and a radius of 0, which closeDocument reads as a unit
        // without a lamp of its own.
        return {};
    }

    // A knob or switch of the room in one common form, whether it comes from a pedal, the amp or
    // the meter, so that strips, indexes and documents can treat them alike.
    struct RoomKnob
    {
        // The name is the stem of the strip's file and the key in the documents, so it has to be
        // unique over the whole room. The pedal field holds the owning unit, which may also be
        // "amp" or "meter".
        juce::String name, pedal, param;
        Pt centre;
        // In room pixels; knobsVar multiplies it by the camera's zoom.
        float r;
        bool selector;
        std::vector<float> stops; // a switch's positions in its travel; empty for a knob that turns
    };

    // Gathers the three sources into one list. Pedal knobs are placed from their pedal's corner,
    // while the amp's and the meter's share one height and one radius per device, so only x comes
    // from their tables.
    std::vector<RoomKnob> roomKnobs()
    {
        std::vector<RoomKnob> all;
        for (int k = 0; k < (int) pedals().size(); ++k)
            for (const auto& knob : pedals()[(size_t) k].knobs)
                all.push_back ({ juce::String (pedals()[(size_t) k].name) + "_" + knob.param, pedals()[(size_t) k].name, knob.param, pedalBox (k).getTopLeft() + Pt (knob.x, knob.y), knob.r, knob.selector, knob.stops });
        for (const auto& k : ampKnobs())
            all.push_back ({ juce::String ("amp_") + k.param, "amp", k.param, Pt (k.x, ampKnobY), ampKnobR, false, {} });
        // The meter's table holds the full name, and the parameter is what follows the first
        // underscore: "a_b_c" would give "b_c", and a key without an underscore an empty
        // parameter.
        for (const auto& k : meterKnobs())
            all.push_back ({ k.key, "meter", juce::String (k.key).fromFirstOccurrenceOf ("_", false, false), Pt (k.x, meterKnobY), meterKnobR, false, {} });
        return all;
    }

    // What each frame of a knob's strip shows, as fractions of its travel. The view shows a
    // switch's room strip of two frames as its two positions, and picks the frames of a longer
    // strip at the positions' own fractions, on which the steps of a close-up strip land.
    std::vector<float> roomTravelOf (const RoomKnob& k) { return k.stops.empty() ? evenTravel (roomStripFrames) : k.stops; }
    // A switch gets the same number of even steps however many stops it has, so a close-up can
    // show it between its positions. The indexes take their frame count from the size of this
    // list, the strips their frames from its contents.
    std::vector<float> closeTravelOf (const RoomKnob& k) { return evenTravel (k.stops.empty() ? closeStripFrames : switchStripFrames); }

    // A sliding control: lo and hi are the two ends of the cap's travel in room pixels, and w is
    // its width in the same unit.
    struct RoomFader
    {
        juce::String name, param;
        Pt lo, hi;
        float w;
    };

    std::vector<RoomFader> eqFaders()
    {
        std::vector<RoomFader> all;
        // The eq is taken by its place in the list here and in eqFaderArea, while sceneDocument
        // and the close-ups ask for the name "eq". Moving it from index 3 means changing both
        // functions.
        const auto eq = pedalBox (3);
        for (int i = 0; i < 7; ++i)
            all.push_back ({ juce::String ("eq_") + eqBands()[(size_t) i], eqBands()[(size_t) i], eq.getTopLeft() + Pt (eqFaderX (i), eqFaderLoY), eq.getTopLeft() + Pt (eqFaderX (i), eqFaderHiY), eqFaderW });
        return all;
    }

    // The patch of the eq behind the faders, with 6 pixels to spare at the edges. The high end of
    // the travel lies above the low end, so it supplies the smaller y.
    Box eqFaderArea()
    {
        const auto eq = pedalBox (3);
        return box (eq.getX() + 6.0f, eq.getY() + eqFaderHiY - 6.0f, eq.getRight() - 6.0f, eq.getY() + eqFaderLoY + 6.0f);
    }

    // Takes both sides from the x of the low end, so it covers the fader only as long as that runs
    // straight up.
    Box tapeFaderArea() { return box (tapeFaderLo.x - 8.0f, tapeFaderHi.y - 6.0f, tapeFaderLo.x + 8.0f, tapeFaderLo.y + 6.0f); }

    // Knobs seen in a close-up unit (its own controls only).
    std::vector<RoomKnob> knobsOfUnit (const juce::String& unit)
    {
        std::vector<RoomKnob> out;
        for (const auto& k : roomKnobs())
            if (k.pedal == unit)
                out.push_back (k);
        return out;
    }

    // Colours by the LED's place in its row: green below 0.66, amber below 0.84, red from there.
    // With 20 to a row, LED 13 (0.65) is green, 14 to 16 (0.70 to 0.80) are amber and 17 (0.85)
    // starts the red.
    juce::Colour meterColour (int j)
    {
        const auto p = (float) j / (float) meterLedsPerRow;
        return p < 0.66f ? juce::Colour (0xff30ff50) : p < 0.84f ? juce::Colour (0xffffb020)
                                                                 : juce::Colour (0xffff2a10);
    }

    // Row 0 is the input row, giving meter_IN0 and so on; another row number counts as output. The
    // name serves as file stem and as document key at once.
    juce::String meterLampName (int row, int j) { return (row == 0 ? "meter_IN" : "meter_OUT") + juce::String (j); }

    // Returns -1 for a name that is no pedal, and the close-up code uses exactly that to tell
    // pedal units from the rest.
    int pedalIndex (const juce::String& name)
    {
        for (int k = 0; k < (int) pedals().size(); ++k)
            if (name == pedals()[(size_t) k].name)
                return k;
        return -1;
    }

    // ---- What a close-up sees of the other units. The view draws their knobs, faders and
    // lamps where the controls really are, so a neighbour looks in a close-up as it does in
    // the room.

    const Box wholePicture (0.0f, 0.0f, (float) pictureWidth, (float) pictureHeight);

    /** The unit a fader belongs to: its name up to the first "_" ("eq", "tape"). */
    juce::String ownerOf (const RoomFader& f) { return f.name.upToFirstOccurrenceOf ("_", false, false); }

    // The names have to begin with the owning unit and an underscore, because ownerOf reads the
    // owner from the name and RoomFader has no field for it.
    std::vector<RoomFader> allFaders()
    {
        auto all = eqFaders();
        all.push_back ({ "tape_LEVEL", "LEVEL", tapeFaderLo, tapeFaderHi, tapeFaderW });
        return all;
    }

    /** The knobs of other units whose face the camera sees, at least in part. */
    std::vector<RoomKnob> otherKnobsSeen (const CloseUnit& unit)
    {
        // The test uses the square around the knob's face, mapped through the camera. A unit that
        // owns no knobs, such as a picture frame, gets all the knobs it shows from this list.
        std::vector<RoomKnob> out;
        for (const auto& k : roomKnobs())
            if (k.pedal != unit.name && wholePicture.intersects (unit.camera.map (Box (k.centre.x - k.r, k.centre.y - k.r, 2.0f * k.r, 2.0f * k.r))))
                out.push_back (k);
        return out;
    }

    /** The faders of other units whose track or cap the camera sees. */
    std::vector<RoomFader> otherFadersSeen (const CloseUnit& unit)
    {
        // Tests the box of the whole strip frame, the same box closeSpriteIndex records, so a
        // fader is listed even if only the margin of its frame reaches the picture.
        std::vector<RoomFader> out;
        for (const auto& f : allFaders())
            if (ownerOf (f) != unit.name && wholePicture.intersects (faderFrame (unit.camera, f.lo, f.hi, f.w).toFloat()))
                out.push_back (f);
        return out;
    }

    /** A lamp of the room: its name (as the view's lamps are named), the unit it belongs to,
        where it is, its radius in room pixels and its lit colour. */
    struct RoomLamp
    {
        // The owner is compared with the unit being drawn, to keep a device's own lamp from being
        // listed a second time beside its "ledon" patch.
        juce::String name, owner;
        Pt room;
        float radius;
        juce::Colour colour;
    };

    // One list of the pedals' LEDs, the amp's jewel, the meter's rows and the two single LEDs. The
    // radii 6 and 4.5 and the lamp colours are written out again in the room and close-up code, so
    // a change here has to be carried there as well, or patches and boxes drift apart.
    std::vector<RoomLamp> roomLamps()
    {
        std::vector<RoomLamp> all;
        for (const auto& led : pedalLeds())
            all.push_back ({ led.lamp, led.pedal, led.room, led.radius, led.colour });
        all.push_back ({ "amp", "amp", ampJewel, ampJewelR, juce::Colour (0xffff3020) });
        for (int row = 0; row < 2; ++row)
            for (int j = 0; j < meterLedsPerRow; ++j)
                all.push_back ({ meterLampName (row, j), "meter", meterLed (row, j), meterLedRadius * 900.0f, meterColour (j) });
        all.push_back ({ "metronome", "metronome", metronomeLed, 6.0f, juce::Colour (0xffff2f10) });
        all.push_back ({ "tape", "tape", tapeLoopLed, 4.5f, juce::Colour (0xffff7a2c) });
        return all;
    }

    /** A lamp's lit patch in a picture: lampBox, made smaller about the same centre where it
        would reach past the picture's edge; empty when even the lamp itself would not fit. */
    juce::Rectangle<int> seenLampBox (const Camera& camera, Pt room, float roomRadius)
    {
        const auto b = lampBox (camera, room, roomRadius);
        if (insidePicture (b))
            return b;
        const auto c = b.getCentre();
        // The largest square about the same centre that stays in the picture. A lamp of radius 10
        // at zoom 1 has a half of 26; with its centre 20 pixels from the left edge it shrinks to
        // 20. A centre outside the picture gives a negative half, which the next test drops.
        const auto half = std::min ({ b.getWidth() / 2, c.x, c.y, pictureWidth - c.x, pictureHeight - c.y });
        // The patch has to reach at least one and a half times the lamp's radius. In the example
        // that limit is 15, so 20 is kept, while a centre 12 pixels from the edge yields nothing.
        if ((float) half < 1.5f * roomRadius * camera.zoom)
            return {};
        return { c.x - half, c.y - half, 2 * half, 2 * half };
    }

    /** Every lamp of the room the camera sees, with its patch box. */
    std::vector<std::pair<RoomLamp, juce::Rectangle<int>>> lampsSeen (const Camera& camera)
    {
        // addClosePictures bakes patches from this list and closeDocument records boxes from it,
        // so size and place agree for lamps cut down at an edge too.
        std::vector<std::pair<RoomLamp, juce::Rectangle<int>>> out;
        for (const auto& lamp : roomLamps())
            if (const auto b = seenLampBox (camera, lamp.room, lamp.radius); !b.isEmpty())
                out.push_back ({ lamp, b });
        return out;
    }

    /** Units whose own lamp is their "ledon" patch, drawn by the device's own close-up. */
    bool ownLampIsLedon (const juce::String& unit) { return unit == "amp" || unit == "metronome" || unit == "tape"; }

    // ---- Files.

    juce::Image thumbnailOf (const juce::Image& image)
    {
        // Fits the picture into 220 x 124 without enlarging it: 2200 x 1000 allows 0.1 by width
        // and 0.124 by height, so it becomes 220 x 100. contactSheet's cells are laid out for that
        // limit.
        const auto scale = std::min (1.0f, std::min (220.0f / (float) image.getWidth(), 124.0f / (float) image.getHeight()));
        // A long, thin strip can round down to nothing: 22000 x 40 scales by 0.01 to a height of
        // 0.4. At least one pixel keeps the thumbnail a valid image.
        const auto w = std::max (1, juce::roundToInt ((float) image.getWidth() * scale));
        const auto h = std::max (1, juce::roundToInt ((float) image.getHeight() * scale));
        return image.rescaled (w, h, juce::Graphics::mediumResamplingQuality);
    }

    // Writes one PNG chunk: the data's length, the four letters of the type, the data and a
    // checksum. The length counts the data alone, while the checksum covers type and data.
    void appendChunk (juce::MemoryOutputStream& out, const char* type, const void* data, size_t size)
    {
        out.writeIntBigEndian ((int) size);
        out.write (type, 4);
        out.write (data, size);
        auto crc = crc32 (0, reinterpret_cast<const Bytef*> (type), 4);
        // Carries on from the checksum of the type, which gives the same result as one pass over
        // both pieces laid end to end.
        crc = crc32 (crc, static_cast<const Bytef*> (data), (uInt) size);
        out.writeIntBigEndian ((int) crc);
    }

    // A plain PNG: 8-bit RGB or RGBA (straight alpha), every row with the Sub filter, zlib at
    // its fastest level. The framework's writer tries every filter at the default level,
    // which costs most of the generator's time on grainy pictures.
    juce::MemoryBlock encodePng (const juce::Image& image)
    {
        const auto alpha = image.hasAlphaChannel();
        const auto channels = alpha ? 4 : 3;
        const auto w = image.getWidth(), h = image.getHeight();
        // A row is one filter byte followed by its pixels, so an RGB picture 10 wide takes 31
        // bytes a row.
        std::vector<Bytef> raw ((size_t) ((w * channels + 1) * h));
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        // Holds the row before filtering. Sub subtracts the true value of the pixel to the left,
        // so differences already written to raw could not serve for it.
        std::vector<juce::uint8> row ((size_t) (w * channels));
        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                // Images with alpha are held in memory with colours multiplied by it; reading
                // through Colour undoes that, as PNG stores straight alpha.
                const auto c = data.getPixelColour (x, y);
                auto* p = &row[(size_t) (x * channels)];
                p[0] = c.getRed();
                p[1] = c.getGreen();
                p[2] = c.getBlue();
                if (alpha)
                    p[3] = c.getAlpha();
            }
            auto* out = &raw[(size_t) ((w * channels + 1) * y)];
            out[0] = 1; // Sub
            // The byte one pixel to the left is subtracted, and the first pixel of the row counts
            // its neighbour as 0. The result wraps modulo 256: 10 after 250 is stored as 16, and a
            // reader gets 250 + 16 = 266, which is 10 again.
            for (int i = 0; i < w * channels; ++i)
                out[i + 1] = (Bytef) (row[(size_t) i] - (i >= channels ? row[(size_t) (i - channels)] : 0));
        }

        // Works in both directions: compress2 reads it as the room available and leaves the packed
        // length in it. That is why the IDAT chunk below is written with bound and not with
        // packed.size().
        auto bound = compressBound ((uLong) raw.size());
        std::vector<Bytef> packed (bound);
        compress2 (packed.data(), &bound, raw.data(), (uLong) raw.size(), 1);

        juce::MemoryOutputStream out;
        const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
        out.write (signature, sizeof (signature));
        // Width and height with the high byte first, then 8 bits a channel, colour type 6 for RGBA
        // or 2 for RGB, and zeros for the standard compression, the standard filter set and no
        // interlacing.
        juce::uint8 header[13] = { (juce::uint8) (w >> 24), (juce::uint8) (w >> 16), (juce::uint8) (w >> 8), (juce::uint8) w, (juce::uint8) (h >> 24), (juce::uint8) (h >> 16), (juce::uint8) (h >> 8), (juce::uint8) h, 8, (juce::uint8) (alpha ? 6 : 2), 0, 0, 0 };
        appendChunk (out, "IHDR", header, sizeof (header));
        appendChunk (out, "IDAT", packed.data(), bound);
        // The last chunk has no data but still needs a real pointer: given a null buffer, crc32
        // returns its starting value and would throw away the checksum of the type.
        const juce::uint8 none[1] = { 0 };
        appendChunk (out, "IEND", none, 0);
        return out.getMemoryBlock();
    }

    // Only the encoded bytes and a small thumbnail stay behind, so the full-size image can go as
    // soon as the caller is done with it.
    void addPng (ArtFiles& files, const juce::String& path, const juce::Image& image)
    {
        files.push_back ({ path, encodePng (image), thumbnailOf (image) });
    }

    void addJpeg (ArtFiles& files, const juce::String& path, const juce::Image& image, float quality)
    {
        juce::MemoryOutputStream out;
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (quality);
        jpeg.writeImageToStream (image, out);
        files.push_back ({ path, out.getMemoryBlock(), thumbnailOf (image) });
    }

    // Stores the bytes without a terminating zero. The thumbnail stays invalid, which is how
    // contactSheet knows to pass over documents.
    void addText (ArtFiles& files, const juce::String& path, const juce::String& text)
    {
        files.push_back ({ path, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), {} });
    }

    // Objects one member a line; arrays of numbers, points and quads on one line, as people
    // write boxes and coordinates.
    bool isFlat (const juce::var& v)
    {
        // Arrays nest: a quad such as [[1, 2], [3, 4]] is flat as long as the innermost values are
        // numbers, while one string, bool or object makes the whole array go over several lines.
        // An empty array counts as flat.
        if (auto* a = v.getArray())
        {
            for (const auto& e : *a)
                if (!(e.isInt() || e.isInt64() || e.isDouble() || (e.isArray() && isFlat (e))))
                    return false;
            return true;
        }
        return false;
    }

    // Appends one value to out. The indent is that of the line the value starts on; the caller has
    // already written the padding and the key, so only the inner lines and the closing bracket are
    // padded here.
    void writeJson (const juce::var& v, int indent, juce::String& out)
    {
        const auto pad = juce::String::repeatedString (" ", indent + 2);
        if (auto* o = v.getDynamicObject(); o != nullptr && !v.isArray())
        {
            out << "{\n";
            // Properties keep the order in which they were set, so documents come out in the order
            // of the builders' set calls and stay the same from run to run.
            const auto& props = o->getProperties();
            for (int i = 0; i < props.size(); ++i)
            {
                // The key goes through the JSON writer as a string value, which adds the quotes
                // and escapes special characters.
                out << pad << juce::JSON::toString (juce::var (props.getName (i).toString())) << ": ";
                writeJson (props.getValueAt (i), indent + 2, out);
                out << (i + 1 < props.size() ? ",\n" : "\n");
            }
            out << juce::String::repeatedString (" ", indent) << "}";
        }
        else if (v.isArray() && !isFlat (v))
        {
            out << "[\n";
            const auto* a = v.getArray();
            for (int i = 0; i < a->size(); ++i)
            {
                out << pad;
                writeJson ((*a)[i], indent + 2, out);
                out << (i + 1 < a->size() ? ",\n" : "\n");
            }
            out << juce::String::repeatedString (" ", indent) << "]";
        }
        else
            out << juce::JSON::toString (v, true);
    }

    void addJson (ArtFiles& files, const juce::String& path, const juce::var& value)
    {
        juce::String text;
        // Builds the whole text first; addJson then ends it with a newline.
        writeJson (value, 0, text);
        addText (files, path, text + "\n");
    }

    // Coordinates are written with at most two decimals, whole numbers as integers.
    juce::var num (float v)
    {
        const auto rounded = std::round ((double) v * 100.0) / 100.0;
        // Tested after rounding, so 3.999 becomes the integer 4, while 12.346 stays a decimal as
        // 12.35. The size limit keeps the cast within the range of an int.
        if (rounded == std::floor (rounded) && std::abs (rounded) < 1.0e9)
            return juce::var ((int) rounded);
        return juce::var (rounded);
    }
    juce::var pt (Pt p) { return juce::Array<juce::var>{ num (p.x), num (p.y) }; }
    // Boxes are written as left, top, right, bottom and not as width and height: x 10, y 20, 30
    // wide and 40 high gives [10, 20, 40, 60].
    juce::var boxVar (Box b) { return juce::Array<juce::var>{ num (b.getX()), num (b.getY()), num (b.getRight()), num (b.getBottom()) }; }
    juce::var boxVar (juce::Rectangle<int> b) { return juce::Array<juce::var>{ b.getX(), b.getY(), b.getRight(), b.getBottom() }; }
    juce::var quadVar (const Quad& q) { return juce::Array<juce::var>{ pt (q[0]), pt (q[1]), pt (q[2]), pt (q[3]) }; }

    // Lets the documents be built by chained set calls and passed wherever a var is expected.
    struct Obj
    {
        juce::DynamicObject::Ptr o{ new juce::DynamicObject() };
        Obj& set (const juce::String& key, const juce::var& v)
        {
            o->setProperty (key, v);
            return *this;
        }
        // The var shares this object and copies nothing, so a set made after the conversion still
        // shows in a document that already holds it.
        operator juce::var() const { return juce::var (o.get()); }
    };

    // The file name is relative to the folder of the document that holds the entry, and the box is
    // where the patch is laid in that document's picture.
    juce::var patch (const juce::String& file, juce::Rectangle<int> b) { return Obj().set ("file", file).set ("box", boxVar (b)); }

    // Comes out empty when the box lies wholly outside the picture.
    juce::Rectangle<int> clipToPicture (Box b) { return picturePixels (b).getIntersection ({ 0, 0, pictureWidth, pictureHeight }); }

    // ---- Pictures.

    juce::Image lightMap (const Camera& camera)
    {
        juce::Image image (juce::Image::RGB, pictureWidth, pictureHeight, false, juce::SoftwareImageType());
        // The way back from picture to room: the grey is a property of the place in the room, so
        // each pixel first has to be traced to the point it shows.
        const auto toRoom = camera.toPicture().inverted();
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < pictureHeight; ++y)
            for (int x = 0; x < pictureWidth; ++x)
            {
                const auto v = (juce::uint8) juce::roundToInt (lightMapGrey (Pt ((float) x, (float) y).transformedBy (toRoom)));
                // The three channels get the same value, so their order in memory makes no
                // difference.
                auto* px = data.getPixelPointer (x, y);
                px[0] = px[1] = px[2] = v;
            }
        return image;
    }

    juce::Image crop (const juce::Image& source, juce::Rectangle<int> area)
    {
        // With alpha and cleared, even when the source has none: parts beyond the source stay
        // transparent, and the grille's hole can be cut into the result.
        juce::Image out (juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (out);
        g.drawImageAt (source, -area.getX(), -area.getY());
        return out;
    }

    juce::Image litPatch (const juce::Image& patch, juce::Rectangle<int> area, const Camera& camera, Lighting lighting)
    {
        // Image objects share their pixels when assigned, so without a true copy the light would
        // be painted into the caller's patch.
        auto copy = patch.createCopy();
        // Takes a pixel of the patch to its place in the picture and from there back into the
        // room, where the light is defined. The two steps cannot be swapped.
        applyLight (copy, juce::AffineTransform::translation ((float) area.getX(), (float) area.getY()).followedBy (camera.toPicture().inverted()), lighting);
        return copy;
    }

    // The patch is exactly as large as the box, so the caller has to pass the box the document
    // records for this lamp.
    void addLamp (ArtFiles& files, const juce::String& path, juce::Rectangle<int> b, juce::Colour colour)
    {
        addPng (files, path, lampPatch (b.getWidth(), b.getHeight(), colour));
    }

    // Makes the pictures of the room view: lit, unlit, the light map, the start-up picture, the
    // cabinet front, the notes, the lamps and the control strips. The paths used here are repeated
    // in sceneDocument and roomSpriteIndex.
    void addRoomPictures (ArtFiles& files)
    {
        const Camera room;
        // Kept as a variable because the eq's background at the end is made from the very same
        // shot and seed, so that it matches room.png where it is laid over it.
        const Shot litShot{ room, Lighting::lamp, {}, 101, {}, true };
        const auto lit = renderRoom (litShot);
        const auto off = renderRoom (Shot{ room, Lighting::off, {}, 102 });
        addPng (files, "room.png", lit);
        addPng (files, "room_off.png", off);
        addPng (files, "room_light.png", lightMap (room));

        // The start-up picture: the room softly out of focus, a little darker.
        auto boot = lit.rescaled (1140, 630, juce::Graphics::highResamplingQuality);
        blurColour (boot, 6);
        {
            juce::Graphics g (boot);
            g.setColour (juce::Colours::black.withAlpha (0.35f));
            g.fillAll();
        }
        addJpeg (files, "boot.jpg", boot, 0.88f);

        // What sits in front of the cone: the cabinet with a hole over the cloth.
        auto grille = crop (lit, picturePixels (cabBody));
        {
            // The hole in the crop's own coordinates: a cloth starting at x 1100 in a cabinet
            // starting at 1000 is cut from column 100.
            const auto hole = picturePixels (cabGrille) - picturePixels (cabBody).getPosition();
            // Pixels are set directly because drawing with a transparent colour through Graphics
            // blends, and would leave the cloth as it was.
            const juce::Image::BitmapData data (grille, juce::Image::BitmapData::readWrite);
            for (int y = hole.getY(); y < hole.getBottom(); ++y)
                for (int x = hole.getX(); x < hole.getRight(); ++x)
                    data.setPixelColour (x, y, juce::Colours::transparentBlack);
        }
        addPng (files, "grille_front.png", grille);

        for (const auto& colour : noteColours)
            addPng (files, "note_" + colour + ".png", litPatch (notePatch (noteSpot, noteQuad(), colour), picturePixels (noteSpot), room, Lighting::lamp));

        for (int row = 0; row < 2; ++row)
            for (int j = 0; j < meterLedsPerRow; ++j)
                addLamp (files, "lit/room/" + meterLampName (row, j) + ".png", lampBox (room, meterLed (row, j), meterLedRadius * 900.0f), meterColour (j));
        addLamp (files, "lit/room/metronome.png", lampBox (room, metronomeLed, 6.0f), juce::Colour (0xffff2f10));
        addLamp (files, "lit/room/tape.png", lampBox (room, tapeLoopLed, 4.5f), juce::Colour (0xffff7a2c));

        // Control strips of the room.
        for (const auto& k : roomKnobs())
        {
            // The strip reports its tile size and origin here, but they are dropped:
            // roomSpriteIndex gets them from knobFrame with the same camera, centre and radius.
            // These arguments must stay alike in both places.
            int tile;
            juce::Point<int> origin;
            addPng (files, "sprites/knob_" + k.name + ".png", knobStrip (room, k.centre, k.r, k.selector, roomTravelOf (k), tile, origin));
        }
        for (const auto& led : pedalLeds())
        {
            const auto b = lampBox (room, led.room, led.radius);
            // Named by the key, not by the lamp, since roomSpriteIndex looks the sprite up by key.
            addLamp (files, "sprites/led_" + led.key + ".png", b, led.colour);
        }
        addLamp (files, "sprites/jewel.png", lampBox (room, ampJewel, ampJewelR), juce::Colour (0xffff3020));
        for (const auto& f : eqFaders())
        {
            int w, h;
            juce::Point<int> origin;
            addPng (files, "sprites/fader_" + f.name + ".png", faderStrip (room, f.lo, f.hi, f.w, roomStripFrames, w, h, origin));
        }
        {
            int w, h;
            juce::Point<int> origin;
            addPng (files, "sprites/eq_tracks.png", fadersBackground (litShot, eqFaderArea(), origin, w, h));
        }
    }

    // Makes all the pictures of one close-up under close/. It chooses them by the same tests on
    // the unit's name as closeDocument and closeSpriteIndex, so a new key, lamp or strip has to be
    // added on both sides. It touches no state but files, which lets units run on separate
    // threads.
    void addClosePictures (ArtFiles& files, const CloseUnit& unit, std::uint32_t seed)
    {
        {
            const auto& cam = unit.camera;
            // Used twice: for the picture, and at the end for the background of the faders, which
            // has to match that picture exactly.
            const Shot shot{ cam, Lighting::lamp, unit.noteColour, seed, unit.name, true };
            const auto picture = renderRoom (shot);
            addPng (files, "close/" + unit.name + ".png", picture);
            // The seed is moved by 1000, well clear of those counted up from 201 for the other
            // units.
            if (unit.name == "above")
                addPng (files, "close/above_off.png", renderRoom (Shot{ cam, Lighting::off, {}, seed + 1000 }));
            if (lightUnits.contains (unit.name))
                addPng (files, "close/" + unit.name + "_light.png", lightMap (cam));

            const auto lit = "close/lit/" + unit.name + "/";
            const auto sprites = "close/sprites/" + unit.name + "/";

            // Lamps: its own LED, and every lamp of the room it sees.
            for (const auto& [lamp, b] : lampsSeen (cam))
                if (!(lamp.owner == unit.name && ownLampIsLedon (unit.name)))
                    addLamp (files, lit + lamp.name + ".png", b, lamp.colour);
            if (pedalIndex (unit.name) >= 0)
            {
                // The first LED is baked a second time as "ledon", besides the patch under its own
                // name from the loop above; closeDocument names one or the other according to how
                // the lamp is to be drawn.
                const auto own = firstLedOf (unit.name);
                addLamp (files, lit + "ledon.png", lampBox (cam, own.room, own.radius), own.colour);
            }
            if (unit.name == "amp")
                addLamp (files, lit + "ledon.png", lampBox (cam, ampJewel, ampJewelR), juce::Colour (0xffff3020));
            if (unit.name == "metronome")
                addLamp (files, lit + "ledon.png", lampBox (cam, metronomeLed, 6.0f), juce::Colour (0xffff2f10));
            if (unit.name == "tape")
                addLamp (files, lit + "ledon.png", lampBox (cam, tapeLoopLed, 4.5f), juce::Colour (0xffff7a2c));

            // Keys: lit and pressed pictures.
            const auto keyArt = [&] (const juce::String& name, Box roomKey, const juce::String& label, juce::Colour lamp, bool withOn)
            {
                // The same box as in closeDocument's key function. The key pictures are made from
                // the finished close-up, so this has to follow the render.
                const auto b = keyBox (cam, roomKey);
                if (withOn)
                    addPng (files, lit + name + "_on.png", keyPicture (picture, cam, roomKey, label, b, true, false, lamp));
                addPng (files, lit + name + "_pressed.png", keyPicture (picture, cam, roomKey, label, b, false, true, lamp));
            };
            if (unit.name == "meter")
            {
                keyArt ("audio", meterAudioButton, "AUDIO", {}, false);
                keyArt ("reset", meterResetButton, "RESET", {}, false);
            }
            if (unit.name == "metronome")
            {
                keyArt ("run", metronomeRun, "RUN", juce::Colour (0xff70ff60), true);
                keyArt ("tap", metronomeTap, "TAP", juce::Colour (0xffffc040), false);
            }
            if (unit.name == "tape")
            {
                // Runs parallel to tapeButtons(): label i is printed on button i, so the two lists
                // must keep the same order and length.
                const char* labels[] = { "PLAY", "STOP", "REC", "REW", "FF", "A", "B", "LOOP", "RTZ" };
                for (int i = 0; i < 9; ++i)
                {
                    // Only play and loop have a lit picture. closeDocument repeats this condition,
                    // and a difference would leave it naming a file that was not made.
                    const juce::String name (tapeButtons()[(size_t) i]);
                    keyArt (name, tapeButton (i), labels[i], juce::Colour (0xffffa040), name == "play" || name == "loop");
                }
            }

            // Strips of the knobs and faders it shows: its own, then those of the other units.
            auto knobs = knobsOfUnit (unit.name);
            for (const auto& k : otherKnobsSeen (unit))
                knobs.push_back (k);
            // Own and foreign knobs share one folder, which works because knob names carry their
            // owner.
            for (const auto& k : knobs)
            {
                int tile;
                juce::Point<int> origin;
                addPng (files, sprites + k.name + ".png", knobStrip (cam, k.centre, k.r, k.selector, closeTravelOf (k), tile, origin));
            }
            for (const auto& f : otherFadersSeen (unit))
            {
                int w, h;
                juce::Point<int> origin;
                addPng (files, sprites + f.name + ".png", faderStrip (cam, f.lo, f.hi, f.w, closeStripFrames, w, h, origin));
            }
            if (unit.name == "eq" || unit.name == "tape")
            {
                std::vector<RoomFader> faders = unit.name == "eq" ? eqFaders() : std::vector<RoomFader>{ { "tape_LEVEL", "LEVEL", tapeFaderLo, tapeFaderHi, tapeFaderW } };
                for (const auto& f : faders)
                {
                    int w, h;
                    juce::Point<int> origin;
                    addPng (files, sprites + f.name + ".png", faderStrip (cam, f.lo, f.hi, f.w, closeStripFrames, w, h, origin));
                }
                int w, h;
                juce::Point<int> origin;
                // Made from the unit's own shot. The area is given in room pixels and the shot's
                // camera places it, whereas closeSpriteIndex maps it itself.
                addPng (files, sprites + "tracks.png", fadersBackground (shot, unit.name == "eq" ? eqFaderArea() : tapeFaderArea(), origin, w, h));
            }
        }
    }

    // The office in two views, and the notes twice over: as patches to lay on the wide view, and
    // painted into a close-up of their own.
    void addOfficePictures (ArtFiles& files)
    {
        const Camera wide;
        // Rendered once and stored under two names, so office.png and office_wide.png hold the
        // same picture.
        const auto office = renderOffice (Shot{ wide, Lighting::lamp, {}, 301 });
        addPng (files, "office.png", office);
        addPng (files, "office_wide.png", office);
        addPng (files, "office_phone.png", renderOffice (Shot{ phoneCamera, Lighting::lamp, {}, 302 }));
        // Raised before use, so the three note close-ups get 311, 312 and 313.
        std::uint32_t seed = 310;
        for (const auto& colour : noteColours)
        {
            addPng (files, "office_note_" + colour + ".png", litPatch (notePatch (officeNoteBox, officeNoteQuad(), colour), picturePixels (officeNoteBox), wide, Lighting::office));
            addPng (files, "office_note_" + colour + "_close.png", renderOffice (Shot{ officeNoteCamera, Lighting::lamp, colour, ++seed }));
        }
    }

    // ---- Documents.

    juce::var sceneDocument (bool rendered)
    {
        // The scene's coordinates are room pixels written straight out, so this camera serves only
        // to size the lamp patches.
        const Camera room;
        Obj doc;

        Obj lamps;
        for (int row = 0; row < 2; ++row)
            for (int j = 0; j < meterLedsPerRow; ++j)
                lamps.set (meterLampName (row, j), patch ("lit/room/" + meterLampName (row, j) + ".png", lampBox (room, meterLed (row, j), meterLedRadius * 900.0f)));
        lamps.set ("metronome", patch ("lit/room/metronome.png", lampBox (room, metronomeLed, 6.0f)));
        lamps.set ("tape", patch ("lit/room/tape.png", lampBox (room, tapeLoopLed, 4.5f)));
        doc.set ("lamp_patches", lamps);
        // Copied out for the reader of the document; within this function the flag changes nothing
        // else.
        doc.set ("rendered_knob_strips", rendered);

        Obj pedalsObj;
        for (int k = 0; k < (int) pedals().size(); ++k)
        {
            const auto& design = pedals()[(size_t) k];
            Obj p;
            p.set ("box", boxVar (pedalBox (k)));
            // A list with a single box. The switch is designed relative to the pedal, so it is
            // shifted to the pedal's left edge and the common top.
            p.set ("switches", juce::Array<juce::var>{ Obj().set ("box", boxVar (pedalSwitchLocal().translated (pedalX0 (k), pedalTop))) });
            juce::Array<juce::var> leds;
            // Walks the LEDs of all pedals and keeps those of this one, so that place and radius
            // come from the same list as the sprites. The radius goes back to the design's scale,
            // undoing the factor of 900.
            for (const auto& led : pedalLeds())
                if (led.pedal == design.name)
                    leds.add (Obj().set ("key", led.key).set ("px", pt (led.room)).set ("radius", led.radius / 900.0f));
            p.set ("leds", leds);
            if (juce::String (design.name) == "eq")
            {
                juce::Array<juce::var> faders;
                for (const auto& f : eqFaders())
                    faders.add (Obj().set ("param", f.param).set ("lo", pt (f.lo)).set ("hi", pt (f.hi)).set ("w", num (f.w)));
                p.set ("faders", faders);
            }
            pedalsObj.set (design.name, p);
        }
        doc.set ("pedals", pedalsObj);
        doc.set ("amp", Obj().set ("jewel", Obj().set ("px", pt (ampJewel))).set ("panel", boxVar (ampPanel)));

        juce::Array<juce::var> meterLeds, meterKnobList;
        for (int row = 0; row < 2; ++row)
            for (int j = 0; j < meterLedsPerRow; ++j)
                meterLeds.add (Obj().set ("px", pt (meterLed (row, j))).set ("radius", meterLedRadius));
        for (const auto& k : meterKnobs())
            meterKnobList.add (Obj().set ("px", pt (Pt (k.x, meterKnobY))));
        doc.set ("meter", Obj().set ("box", boxVar (meterBox)).set ("leds", meterLeds).set ("knobs", meterKnobList));
        doc.set ("metronome", Obj().set ("box", boxVar (metronomeBox)).set ("screen", quadVar (metronomeScreen())).set ("led", pt (metronomeLed)));
        doc.set ("tape", Obj().set ("box", boxVar (tapeBox)).set ("screen", quadVar (tapeScreen())));
        doc.set ("paper", Obj().set ("box", boxVar (paperBox)));
        doc.set ("table", Obj().set ("box", boxVar (tableBox)));
        doc.set ("clock", Obj().set ("screen", boxVar (clockScreen)).set ("case", boxVar (clockCase)));

        juce::Array<juce::var> targets;
        targets.add (Obj().set ("name", "guitar").set ("box", boxVar (guitarTarget)));
        targets.add (Obj().set ("name", "above").set ("box", boxVar (lampTarget)));
        targets.add (Obj().set ("name", "amp_head").set ("box", boxVar (ampHeadTarget)));
        // The target's box is the whole frame, while the quad is the area inside it where the
        // picture is shown.
        for (int i = 0; i < 8; ++i)
            targets.add (Obj().set ("name", "wall" + juce::String (i)).set ("kind", "art").set ("box", boxVar (frameBox (i))).set ("quad", quadVar (framePicture (i))));
        doc.set ("targets", targets);
        doc.set ("cab", Obj().set ("grille", boxVar (cabGrille)));

        juce::Array<juce::var> cableList;
        for (const auto& points : cables())
        {
            juce::Array<juce::var> list;
            for (auto p : points)
                list.add (pt (p));
            cableList.add (Obj().set ("points", list));
        }
        doc.set ("cables", cableList);
        return doc;
    }

    // Describes the strips addRoomPictures made. Nothing is read from the pictures: sizes and
    // origins are worked out again from the same geometry.
    juce::var roomSpriteIndex()
    {
        const Camera room;
        Obj knobs;
        for (const auto& k : roomKnobs())
        {
            const auto frame = knobFrame (room, k.centre, k.r);
            // Tiles are square, so the width stands for both sides, here and in the mask box.
            const auto tile = frame.getWidth();
            const auto origin = frame.getPosition();
            knobs.set (k.name, Obj().set ("pedal", k.pedal).set ("param", k.param).set ("tile", tile).set ("count", (int) roomTravelOf (k).size()).set ("origin", juce::Array<juce::var>{ origin.x, origin.y }).set ("px", pt (k.centre)).set ("mask", boxVar (juce::Rectangle<int> (origin.x, origin.y, tile, tile))).set ("file", "knob_" + k.name + ".png"));
        }
        Obj ledson;
        {
            const auto b = lampBox (room, ampJewel, ampJewelR);
            // The jewel's file does not follow the "led_" pattern of the pedals' LEDs, hence its
            // separate entry.
            ledson.set ("amp", Obj().set ("file", "jewel.png").set ("tile", b.getWidth()).set ("origin", juce::Array<juce::var>{ b.getX(), b.getY() }));
        }
        for (const auto& led : pedalLeds())
        {
            const auto b = lampBox (room, led.room, led.radius);
            ledson.set (led.key, Obj().set ("file", "led_" + led.key + ".png").set ("tile", b.getWidth()).set ("origin", juce::Array<juce::var>{ b.getX(), b.getY() }));
        }
        Obj faders;
        for (const auto& f : eqFaders())
        {
            const auto area = faderFrame (room, f.lo, f.hi, f.w);
            faders.set (f.name, Obj().set ("file", "fader_" + f.name + ".png").set ("count", roomStripFrames).set ("w", area.getWidth()).set ("h", area.getHeight()).set ("origin", juce::Array<juce::var>{ area.getX(), area.getY() }));
        }
        // Room pixels are already picture pixels here, so the area is not mapped; closeSpriteIndex
        // sends it through its camera first.
        const auto tracks = eqFaderArea().getSmallestIntegerContainer();
        return Obj()
            .set ("knobs", knobs)
            .set ("ledson", ledson)
            .set ("faders", faders)
            .set ("faderBackground", Obj().set ("__background", Obj().set ("file", "eq_tracks.png").set ("count", 1).set ("w", tracks.getWidth()).set ("h", tracks.getHeight()).set ("origin", juce::Array<juce::var>{ tracks.getX(), tracks.getY() })));
    }

    // The knobs as a close-up sees them. The vectors ex and ey are the face's radius to the right
    // and upwards, and y grows downwards, hence the minus: a radius of 10 at zoom 3 gives r 30, ex
    // [30, 0] and ey [0, -30].
    juce::var knobsVar (const Camera& cam, const std::vector<RoomKnob>& knobs)
    {
        juce::Array<juce::var> list;
        for (const auto& k : knobs)
        {
            const auto r = k.r * cam.zoom;
            list.add (Obj().set ("key", k.name).set ("px", pt (cam.map (k.centre))).set ("r", num (r)).set ("ex", pt ({ r, 0.0f })).set ("ey", pt ({ 0.0f, -r })));
        }
        return list;
    }

    // Ends are mapped through the camera, while the width is a length and only takes the zoom.
    juce::var fadersVar (const Camera& cam, const std::vector<RoomFader>& faders)
    {
        juce::Array<juce::var> list;
        for (const auto& f : faders)
            list.add (Obj().set ("key", f.name).set ("lo", pt (cam.map (f.lo))).set ("hi", pt (cam.map (f.hi))).set ("w", num (f.w * cam.zoom)));
        return list;
    }

    // The index of one close-up's strips, listing the same knobs and faders for which
    // addClosePictures made files. For a unit that shows neither, the objects stay empty and
    // addDocuments writes no file.
    juce::var closeSpriteIndex (const CloseUnit& unit)
    {
        const auto& cam = unit.camera;
        Obj knobs, faders, background;
        auto shown = knobsOfUnit (unit.name);
        for (const auto& k : otherKnobsSeen (unit))
            shown.push_back (k);
        for (const auto& k : shown)
        {
            const auto frame = knobFrame (cam, k.centre, k.r);
            knobs.set (k.name, Obj().set ("file", k.name + ".png").set ("count", (int) closeTravelOf (k).size()).set ("tile", frame.getWidth()).set ("origin", juce::Array<juce::var>{ frame.getX(), frame.getY() }));
        }
        if (unit.name == "eq" || unit.name == "tape")
        {
            std::vector<RoomFader> list = unit.name == "eq" ? eqFaders() : std::vector<RoomFader>{ { "tape_LEVEL", "LEVEL", tapeFaderLo, tapeFaderHi, tapeFaderW } };
            for (const auto& f : list)
            {
                const auto area = faderFrame (cam, f.lo, f.hi, f.w);
                faders.set (f.name, Obj().set ("file", f.name + ".png").set ("count", closeStripFrames).set ("w", area.getWidth()).set ("h", area.getHeight()).set ("origin", juce::Array<juce::var>{ area.getX(), area.getY() }));
            }
            // Mapped first and rounded afterwards; rounding in room pixels would be magnified by
            // the zoom and shift the background against the picture.
            const auto tracks = cam.map (unit.name == "eq" ? eqFaderArea() : tapeFaderArea()).getSmallestIntegerContainer();
            background.set ("__background", Obj().set ("file", "tracks.png").set ("count", 1).set ("w", tracks.getWidth()).set ("h", tracks.getHeight()).set ("origin", juce::Array<juce::var>{ tracks.getX(), tracks.getY() }));
        }
        for (const auto& f : otherFadersSeen (unit))
        {
            const auto area = faderFrame (cam, f.lo, f.hi, f.w);
            faders.set (f.name, Obj().set ("file", f.name + ".png").set ("count", closeStripFrames).set ("w", area.getWidth()).set ("h", area.getHeight()).set ("origin", juce::Array<juce::var>{ area.getX(), area.getY() }));
        }
        return Obj().set ("knobs", knobs).set ("faders", faders).set ("faderBackground", background);
    }

    // Describes one close-up in its own picture's pixels: controls to work, controls of neighbours
    // that are only shown, screens, lamps and keys. Members are left out where they do not apply,
    // so readers must expect them to be missing. The lamp part depends on order: the neighbours'
    // LEDs have to be collected before the baked lamps are chosen.
    juce::var closeDocument (const CloseUnit& unit, bool rendered)
    {
        const auto& cam = unit.camera;
        // Relative to close/, where this document lies: close/amp.json names lit/amp/..., which
        // addClosePictures stored as close/lit/amp/...
        const auto lit = "lit/" + unit.name + "/";
        Obj doc;
        const auto pedal = pedalIndex (unit.name);

        if (unit.name == "pedalboard")
        {
            juce::Array<juce::var> roomOutline, board;
            // Written twice, once in room pixels and once as the camera sees it, point for point
            // in the same order.
            for (auto p : boardOutline())
            {
                roomOutline.add (pt (p));
                board.add (pt (cam.map (p)));
            }
            doc.set ("room_outline", roomOutline).set ("board_outline", board);
            Obj switches;
            for (int k = 0; k < (int) pedals().size(); ++k)
                switches.set (pedals()[(size_t) k].name, boxVar (cam.map (pedalSwitchLocal().translated (pedalX0 (k), pedalTop))));
            doc.set ("switches", switches);
            Obj lamps;
            for (const auto& led : pedalLeds())
                lamps.set (led.lamp, patch (lit + led.lamp + ".png", lampBox (cam, led.room, led.radius)));
            doc.set ("lamp_patches", lamps);
        }

        if (pedal >= 0 || unit.name == "amp" || unit.name == "meter")
            doc.set ("knobs", knobsVar (cam, knobsOfUnit (unit.name)));
        // The other units' controls it shows, drawn where they are but not worked from here.
        if (const auto knobs = otherKnobsSeen (unit); !knobs.empty())
            doc.set ("otherknobs", knobsVar (cam, knobs));
        if (const auto faders = otherFadersSeen (unit); !faders.empty())
            doc.set ("otherfaders", fadersVar (cam, faders));

        if (unit.name == "clock")
            doc.set ("screen", boxVar (cam.map (clockScreen)));
        if (unit.name == "metronome")
            doc.set ("screenquad", quadVar (cam.map (metronomeScreen())));
        if (unit.name == "tape")
            doc.set ("screenquad", quadVar (cam.map (tapeScreen())));
        if (unit.name == "paper")
            doc.set ("screenquad", quadVar (cam.map (paperSheet())));
        if (unit.name.startsWith ("note_"))
            doc.set ("screenquad", quadVar (cam.map (noteQuad())));
        if (unit.name.startsWith ("frame"))
            doc.set ("screenquad", quadVar (cam.map (framePicture (unit.name.getTrailingIntValue()))));

        {
            // Every frame whose picture this close-up sees, its own included, so the user's
            // pictures show in the neighbours too.
            const Box seen (0.0f, 0.0f, (float) pictureWidth, (float) pictureHeight);
            Obj frames;
            bool any = false;
            for (int i = 0; i < 8; ++i)
            {
                // A tilted quad is tested by the upright box around its corners, so a frame just
                // outside a corner may be listed as well; listing one too many is harmless to the
                // geometry, as its true corners are what is written.
                const auto q = cam.map (framePicture (i));
                if (seen.intersects (Box::findAreaContainingPoints (q.data(), 4)))
                {
                    frames.set (juce::String (i), quadVar (q));
                    any = true;
                }
            }
            if (any)
                doc.set ("frames", frames);
        }
        // The clock's screen when another close-up sees it, so its time shows there too.
        if (unit.name != "clock" && Box (0.0f, 0.0f, (float) pictureWidth, (float) pictureHeight).intersects (cam.map (clockScreen)))
            doc.set ("clock_screen", boxVar (cam.map (clockScreen)));
        if (unit.name == "tape")
        {
            doc.set ("window", quadVar (cam.map (tapeWindow())));
            juce::Array<juce::var> hubs;
            for (auto h : tapeHubs)
            {
                const auto c = cam.map (h);
                // A hub is x, y and radius, with the radius scaled by the zoom.
                hubs.add (juce::Array<juce::var>{ num (c.x), num (c.y), num (tapeHubR * cam.zoom) });
            }
            doc.set ("hubs", hubs);
        }
        if (unit.name == "above" || unit.name == "table")
            doc.set ("metro_screen", quadVar (cam.map (metronomeScreen()))).set ("tape_screen", quadVar (cam.map (tapeScreen())));

        if (pedal >= 0)
            doc.set ("switch", boxVar (cam.map (pedalSwitchLocal().translated (pedalX0 (pedal), pedalTop))));

        // The unit's own lamp.
        Pt ledRoom;
        // Zero stands for no lamp of its own, and the members "leds", "ledon" and "ledr" all hang
        // on it.
        float ledRadius = 0.0f;
        if (pedal >= 0)
        {
            const auto own = firstLedOf (unit.name);
            ledRoom = own.room;
            ledRadius = own.radius;
        }
        else if (unit.name == "amp")
            ledRoom = ampJewel, ledRadius = ampJewelR;
        else if (unit.name == "metronome")
            ledRoom = metronomeLed, ledRadius = 6.0f;
        else if (unit.name == "tape")
            ledRoom = tapeLoopLed, ledRadius = 4.5f;
        if (ledRadius > 0.0f)
            doc.set ("leds", juce::Array<juce::var>{ pt (cam.map (ledRoom)) });
        // The meter has two rows in place of one lamp. Its radius is set only after the test
        // above, so "leds" is written here with the full list, and "ledr" still follows at the
        // end.
        if (unit.name == "meter")
        {
            juce::Array<juce::var> leds;
            for (int row = 0; row < 2; ++row)
                for (int j = 0; j < meterLedsPerRow; ++j)
                    leds.add (pt (cam.map (meterLed (row, j))));
            doc.set ("leds", leds);
            ledRadius = meterLedRadius * 900.0f;
        }

        // Neighbouring pedals seen at the sides of a pedal's close-up.
        Obj otherLeds;
        if (pedal >= 0)
        {
            Obj others, otherLedOn;
            for (int k = 0; k < (int) pedals().size(); ++k)
            {
                if (k == pedal)
                    continue;
                // The neighbour's box cut to what the picture shows. A pedal out of sight comes
                // out with a width of 0 and is dropped by the next test along with thin slivers:
                // one reaching from -80 to 15 shows 15 pixels and is passed over.
                const auto seen = clipToPicture (cam.map (pedalBox (k)));
                if (seen.getWidth() < 20)
                    continue;
                const auto name = juce::String (pedals()[(size_t) k].name);
                others.set (name, boxVar (seen));
                const auto led = firstLedOf (name);
                // The same cut-down box with which the patch was baked, so the file named below
                // fits it exactly. A neighbour may be seen while its LED is not; it is then listed
                // in "others" only.
                const auto b = seenLampBox (cam, led.room, led.radius);
                if (!b.isEmpty())
                {
                    // These keys are read again below: a neighbour entered here has its first LED
                    // drawn from the point, so that lamp must not be listed as a baked patch too.
                    otherLeds.set (name, juce::Array<juce::var>{ pt (cam.map (led.room)) });
                    otherLedOn.set (name, patch (lit + led.lamp + ".png", b));
                }
            }
            doc.set ("otherleds", otherLeds);
            doc.set ("otherledon", otherLedOn);
            doc.set ("others", others);
        }

        if (unit.name == "eq" || unit.name == "tape")
            doc.set ("faders", fadersVar (cam, unit.name == "eq" ? eqFaders() : std::vector<RoomFader>{ { "tape_LEVEL", "LEVEL", tapeFaderLo, tapeFaderHi, tapeFaderW } }));

        // The meter is left out because its LEDs have their own patches and no common "ledon"
        // picture was made for it.
        if (ledRadius > 0.0f && unit.name != "meter")
            doc.set ("ledon", patch (lit + "ledon.png", lampBox (cam, ledRoom, ledRadius)));

        // Baked lamps: every lamp it sees that is not drawn from the points above (its own
        // LED and the neighbours' first LEDs, which with rendered strips leave the gate's to
        // its baked pictures) and is not its own "ledon".
        Obj lamps;
        bool anyLamp = false;
        // Tells whether a lamp is already covered by "leds" or "otherleds". Outside the pedals
        // none is. In a pedal's close-up it holds for the first LED of the pedal itself and of the
        // neighbours recorded above; a second LED is left to its baked patch.
        const auto drawnFromPoints = [&] (const RoomLamp& lamp)
        {
            if (pedal < 0 || (rendered && lamp.owner == "gate") || lamp.name != firstLedOf (lamp.owner).lamp)
                return false;
            return lamp.owner == unit.name || otherLeds.o->hasProperty (lamp.owner);
        };
        for (const auto& [lamp, b] : lampsSeen (cam))
        {
            // The device's close-up has this lamp as "ledon", and addClosePictures skipped its
            // named patch by the same test.
            if (lamp.owner == unit.name && ownLampIsLedon (unit.name))
                continue;
            // The meter keeps its own lamps and drops the rest; elsewhere those drawn from points
            // are dropped. The patches of dropped lamps were baked all the same, so the document
            // may name fewer files than exist.
            if (unit.name == "meter" ? lamp.owner != "meter" : drawnFromPoints (lamp))
                continue;
            lamps.set (lamp.name, patch (lit + lamp.name + ".png", b));
            anyLamp = true;
        }
        if (anyLamp)
            doc.set ("lamp_patches", lamps);

        // Keys.
        Obj buttons, art;
        const auto key = [&] (const juce::String& name, Box roomKey, bool withOn)
        {
            // The button's box is the key itself, while its pictures use the larger keyBox, which
            // takes in the margin around it.
            buttons.set (name, boxVar (cam.map (roomKey)));
            const auto b = keyBox (cam, roomKey);
            if (withOn)
                art.set (name + "_on", patch (lit + name + "_on.png", b));
            art.set (name + "_pressed", patch (lit + name + "_pressed.png", b));
        };
        if (unit.name == "meter")
        {
            key ("audio", meterAudioButton, false);
            key ("reset", meterResetButton, false);
        }
        if (unit.name == "metronome")
        {
            key ("run", metronomeRun, true);
            key ("tap", metronomeTap, false);
        }
        if (unit.name == "tape")
            for (int i = 0; i < 9; ++i)
            {
                const juce::String name (tapeButtons()[(size_t) i]);
                key (name, tapeButton (i), name == "play" || name == "loop");
            }
        if (unit.name == "amp")
            buttons.set ("power", boxVar (cam.map (ampPowerSwitch))); // a toggle: no key pictures
        // The amp has a button but no pictures, so it gets an empty "button_art"; units without
        // keys get neither member.
        if (buttons.o->getProperties().size() > 0)
            doc.set ("buttons", buttons).set ("button_art", art);

        // Cut to the picture, since a body may be larger than what the close-up shows of it.
        if (!unit.body.isEmpty())
            doc.set ("body", boxVar (clipToPicture (cam.map (unit.body))));
        if (ledRadius > 0.0f)
            doc.set ("ledr", num (ledRadius * cam.zoom));
        return doc;
    }

    // Writes every document of the set from geometry alone, without looking at pictures, so
    // documents can be made again quickly and for both settings of the flag.
    void addDocuments (ArtFiles& files, bool rendered)
    {
        addJson (files, "scene.json", sceneDocument (rendered));
        Obj notes;
        for (const auto& colour : noteColours)
            notes.set (colour, Obj().set ("box", boxVar (picturePixels (noteSpot))).set ("quad", quadVar (noteQuad())));
        addJson (files, "note.json", notes);
        addJson (files, "grille_front.json", Obj().set ("origin", juce::Array<juce::var>{ picturePixels (cabBody).getX(), picturePixels (cabBody).getY() }));
        addJson (files, "sprites/index.json", roomSpriteIndex());

        for (const auto& unit : closeUnits())
        {
            addJson (files, "close/" + unit.name + ".json", closeDocument (unit, rendered));
            const auto index = closeSpriteIndex (unit);
            const auto* obj = index.getDynamicObject();
            // Both members are set by closeSpriteIndex in every case, if need be as empty objects,
            // so the pointers followed here are not null.
            const auto hasSprites = obj->getProperty ("knobs").getDynamicObject()->getProperties().size() > 0 || obj->getProperty ("faders").getDynamicObject()->getProperties().size() > 0;
            if (hasSprites)
                addJson (files, "close/sprites/" + unit.name + "/index.json", index);
        }

        // The office.
        Obj keys;
        // For each phone key the whole row and the cap are given separately, both through the
        // phone's camera; the wide view only gets the phone's outline.
        for (int i = 0; i < (int) phoneKeys().size(); ++i)
            keys.set (phoneKeys()[(size_t) i].name, Obj().set ("row", boxVar (phoneCamera.map (phoneKeyRow (i)))).set ("key", boxVar (phoneCamera.map (phoneKeyCap (i)))));
        addJson (files, "office.json", Obj().set ("res", juce::Array<juce::var>{ pictureWidth, pictureHeight }).set ("wide", Obj().set ("phone_box", boxVar (phoneBody))).set ("phone", Obj().set ("body", boxVar (phoneCamera.map (phoneBody))).set ("keys", keys)));
        Obj officeNotes;
        for (const auto& colour : noteColours)
            officeNotes.set (colour, Obj().set ("box", boxVar (picturePixels (officeNoteBox))).set ("quad", quadVar (officeNoteQuad())).set ("close_quad", quadVar (officeNoteCamera.map (officeNoteQuad()))));
        addJson (files, "office_note.json", officeNotes);
    }

    // Returns null when the path is not in the set. The pointer leads into the vector and is good
    // only until that vector grows or goes away.
    const ArtFile* find (const ArtFiles& files, const juce::String& path)
    {
        for (const auto& f : files)
            if (f.path == path)
                return &f;
        return nullptr;
    }
} // namespace

namespace
{
    // Runs count jobs on a few threads; each job owns its own output, so the order in which
    // the threads take them changes nothing.
    void runJobs (size_t count, const std::function<void (size_t)>& job)
    {
        // The shared counter is the only thing the threads compete for. Each fetch and increment
        // is one atomic step, so an index goes to one thread and is handed out once.
        std::atomic<size_t> next{ 0 };
        const auto work = [&]
        {
            for (auto i = next++; i < count; i = next++)
                job (i);
        };
        // The library may report 0 when it cannot tell the number of cores; the limits turn that
        // into 1 and cap large machines at 4.
        const auto threads = juce::jlimit (1u, 4u, std::thread::hardware_concurrency());
        std::vector<std::thread> pool;
        // Starts at 1 because the calling thread works too: with 4 threads only 3 are started, and
        // with 1 all jobs run in the caller. A job must not throw, as an exception leaving a pool
        // thread ends the program.
        for (unsigned i = 1; i < threads; ++i)
            pool.emplace_back (work);
        work();
        // Waiting here keeps the counter and the caller's captured references alive until the last
        // job is done.
        for (auto& t : pool)
            t.join();
    }
} // namespace

// Deletes pictures, documents and twins that no longer belong to the set. It compares paths
// relative to the folder, so the set passed in has to be the complete one for it: a partial list
// would take the rest for stale.
void removeStale (const ArtFiles& files, const juce::File& folder)
{
    std::set<juce::String> keep;
    for (const auto& f : files)
    {
        keep.insert (f.path);
        // The twin made from a picture is kept with it. Paths in the set use forward slashes, so
        // the twin's path is brought to the same form before it is compared.
        keep.insert (ZB::PreparedArt::twinOf (folder.getChildFile (f.path)).getRelativePathFrom (folder).replaceCharacter ('\\', '/'));
    }
    // Only ever in a folder that already is an art folder: a wrong argument must not cost
    // anyone their pictures.
    if (!folder.getChildFile ("scene.json").existsAsFile())
        return;
    // Files with other extensions are left alone, and folders stay even when their last file goes.
    for (const auto& file : TovArt::filesUnder (folder))
        if (file.hasFileExtension ("png;jpg;json;zbart;PNG") && keep.count (file.getRelativePathFrom (folder)) == 0)
            file.deleteFile();
}

bool writeTwins (const juce::File& folder, juce::String& error)
{
    juce::Array<juce::File> pictures;
    for (const auto& file : TovArt::filesUnder (folder))
        if (TovArt::isPicture (file))
            pictures.add (file);
    // One slot for each picture, sized before the threads start, so each job writes to its own
    // string and no lock is needed.
    std::vector<juce::String> errors ((size_t) pictures.size());
    runJobs ((size_t) pictures.size(), [&] (size_t i)
             {
        juce::String problem;
        if (!TovArt::writeTwin (pictures[(int) i], problem))
            errors[i] = pictures[(int) i].getFullPathName() + ": " + problem; });
    // All the twins have been tried by now. The first failure in the order of the pictures is
    // reported, whichever thread met it first.
    for (const auto& e : errors)
        if (e.isNotEmpty())
        {
            error = e;
            return false;
        }
    return true;
}

ArtFiles makePictures()
{
    // Independent jobs, each with its own seeds, gathered in a fixed order: the threads only
    // decide how fast the set is made, never what it holds.
    std::vector<std::function<void (ArtFiles&)>> jobs;
    // The room comes first, then the close-ups in the order of closeUnits, then the office; the
    // results are joined in that same order.
    jobs.push_back ([] (ArtFiles& f)
                    { addRoomPictures (f); });
    std::uint32_t seed = 200;
    // The unit and its seed are captured by value: the list is gone and the counter has moved on
    // by the time the job runs.
    for (const auto& unit : closeUnits())
        jobs.push_back ([unit, s = ++seed] (ArtFiles& f)
                        { addClosePictures (f, unit, s); });
    jobs.push_back ([] (ArtFiles& f)
                    { addOfficePictures (f); });

    // Sized once in advance, because a growing vector would move the elements other threads are
    // filling.
    std::vector<ArtFiles> results (jobs.size());
    runJobs (jobs.size(), [&] (size_t i)
             { jobs[i](results[i]); });

    ArtFiles files;
    for (auto& r : results)
        for (auto& f : r)
            files.push_back (std::move (f));
    return files;
}

ArtFiles makeDocuments (bool renderedKnobStrips)
{
    ArtFiles files;
    addDocuments (files, renderedKnobStrips);
    return files;
}

// Puts together one kind of set from pictures already made. Painted and rendered hold the same
// pictures and differ in their documents; minimal is one picture with the scene; what remains is
// the set of bad input.
ArtFiles makeVariant (Variant variant, const ArtFiles& pictures)
{
    ArtFiles out;
    if (variant == Variant::painted || variant == Variant::rendered)
    {
        out = pictures;
        // Marks the bytes as the same in several sets, which allows writeFiles to link them. The
        // documents added afterwards are not marked, as they belong to this set alone.
        for (auto& f : out)
            f.shared = true;
        for (auto& f : makeDocuments (variant == Variant::rendered))
            out.push_back (std::move (f));
        return out;
    }

    const auto docs = makeDocuments (false);
    if (variant == Variant::minimal)
    {
        // The result of find is used without a test, so the pictures passed in must include
        // room.png.
        out.push_back (*find (pictures, "room.png"));
        out.back().shared = true;
        out.push_back (*find (docs, "scene.json"));
        return out;
    }

    // Broken: every way a reader can be handed bad input, one folder.
    const auto copy = [&] (const juce::String& path)
    {
        // A picture missing from the input is passed over here, unlike in the minimal set.
        if (const auto* f = find (pictures, path))
        {
            out.push_back (*f);
            out.back().shared = true;
        }
    };
    const auto garbage = [&] (const juce::String& path, const juce::String& text)
    { addText (out, path, text); };
    copy ("room.png");
    copy ("boot.jpg");
    copy ("close/amp.png");
    copy ("close/delay.png");
    copy ("close/above.png");
    copy ("note_yellow.png");
    {
        // A PNG cut short: a valid signature and header, then nothing.
        const auto* room = find (pictures, "room_off.png");
        // The signature takes 8 bytes and the header chunk 25, so the cut at 900 falls in the
        // picture data that follows, whose stated length is then more than there is. Needs
        // room_off.png among the pictures, with at least 900 bytes.
        out.push_back ({ "room_off.png", juce::MemoryBlock (room->bytes.getData(), 900), {} });
    }
    garbage ("room_light.png", "not a picture");
    garbage ("grille_front.png", "\x89PNG but not really");
    garbage ("note_blue.png", "");
    garbage ("close/meter.png", "GIF89a broken");
    garbage ("close/_shadow.png", "excluded by its leading underscore");
    garbage ("close/meter_ledon_1.png", "excluded by its _ledon");
    garbage ("close/AMP.PNG", "not a unit: upper-case extension");

    // Complete JSON with wrong values, so a reader has to judge entry by entry: files that do not
    // exist or climb out of the folder, boxes with three numbers, boxes whose right edge lies left
    // of the left one, strings and bools in place of numbers, a quad with five corners. 1e400 is
    // correct JSON but too large for a double.
    garbage ("scene.json", R"({
  "lamp_patches": {"meter_IN0": {"file": "lit/room/missing.png", "box": [1, 2, 30, 40]},
                   "meter_IN1": {"file": "../../../../etc/hostname", "box": [1, 2, 30, 40]},
                   "tape": {"file": "room.png", "box": [5, 5, 5]}},
  "rendered_knob_strips": "yes",
  "pedals": {
    "gate": {"box": [360, 840, 460, 1e400], "switches": {"box": [1, 2, 3, 4]},
             "leds": [{"px": "12", "radius": true}, {"key": 7, "px": [410, 860]}]},
    "comp": {"box": [480, 840, 580], "faders": [{"param": "X", "lo": [1, 2], "hi": [1, 2], "w": 1.5}]},
    "drive": 12, "eq": null, "delay": [], "reverb": {"box": [960, 840, 1060, 1010]},
    "p6": {"box": [0, 0, 10, 10]}, "p7": {"box": [0, 0, 10, 10]}, "p8": {"box": [0, 0, 10, 10]},
    "p9": {"box": [0, 0, 10, 10]}},
  "amp": {"jewel": {"px": [1e400, 5]}, "panel": "wide"},
  "meter": {"box": [1240, 425, 1500, 585], "leds": [{"px": [10, 100]}, {"px": [0, 104]}, {"px": [5, 50]}], "knobs": {"px": [1, 1]}},
  "metronome": {"box": [1540, 380, 1780, 585], "screen": [[1, 1], [2, 2], [3, 3]], "led": [0, 0]},
  "tape": null,
  "table": null,
  "clock": {"screen": [1, 2], "case": [-5, -5, -100, -100]},
  "targets": [{"name": "guitar", "box": [50, 50, 40, 90]},
              {"name": "framed", "box": [500, 0, 600, 100]},
              {"name": "frame_x", "kind": null, "box": [100, 0, 200, 100]},
              {"name": "cab", "box": [0, 0, 50, 50]},
              {"name": "gate", "box": [0, 0, 50, 50]},
              {"name": "wall0", "kind": "art", "box": [100, 0, 200, 100], "quad": [[1, 1], [2, 1], [2, 2], [1, 2], [0, 0]]},
              {"name": "wall1", "kind": "art", "box": [100, 0, 200, 100]}],
  "cab": {"grille": [1, 2, 3]},
  "cables": [{"points": [[1, 1], [2, 2], [3, 3], [4, 4], [5, 5], [6, 6], [7, 7], [8, 8], [9, 9], [10, 10], [11, 11], [12, 12], [13, 13]]},
             {"points": "none"}]
}
)");
    // Breaks off in the middle of a quad, so the text cannot be parsed at all, unlike the scene
    // above.
    garbage ("note.json", R"({"yellow": {"box": [1240, 210, 1400, 370], "quad": [[1, 2)");
    garbage ("grille_front.json", R"({"": 1, "origin": [1, 2]})");
    // Wrong in shape: "knobs" is a list where roomSpriteIndex writes an object, and the entries
    // have a tile of -4 and a strip of 0 frames.
    garbage ("sprites/index.json", R"({"knobs": [{"gate_MODE": {"file": "knob_gate_MODE.png"}}],
 "ledson": {"amp": {"file": "missing.png", "tile": 40, "origin": [1100, 330]}, "gate": {"file": "../../escape.png", "tile": -4}},
 "faders": {"eq_100": {"file": "missing.png", "count": 0, "w": 10, "h": 64}},
 "faderBackground": "none"})");
    garbage ("close/amp.json", R"({"knobs": [{"key": "amp_BASS", "px": [100, 100], "r": 50}], )");
    // Parses, but holds an object where a list belongs, a fader whose two ends are the same point,
    // so its travel has no length, and a box with three numbers.
    garbage ("close/delay.json", R"({"knobs": {"key": "delay_DTIME"}, "ledr": null, "leds": [[1e400, 5], "x"],
 "faders": [{"key": "f", "lo": [10, 20], "hi": [10, 20], "w": 1.5}],
 "ledon": {"file": "lit/delay/missing.png", "box": [1, 2, 30, 40]},
 "others": {"reverb": [1, 2, 3]}, "body": null})");
    copy ("close/table.png");
    // The keys try out how an index is read from text: a negative number, a letter, a leading
    // space, a plus sign and a number too large for an int. Among the quads, one has all four
    // corners on one point and one folds back on itself.
    garbage ("close/table.json", R"({"frames": {"-1": [[1, 1], [9, 1], [9, 9], [1, 9]], "x": [[1, 1], [9, 1], [9, 9], [1, 9]], " 3": [[1, 1], [9, 1], [9, 9], [1, 9]], "+2": [[1, 1], [9, 1]], "99999999999": []},
 "lamp_patches": {"comp": {"file": "lit/table/comp.png", "box": [1, 2, 30, 40]}, "eq": {"file": "../../../../etc/hostname", "box": [1, 2, 30, 40]}},
 "metro_screen": [[1, 1], [1, 1], [1, 1], [1, 1]], "tape_screen": [[0, 0], [10, 0], [0, 0], [0, 10]]})");
    garbage ("close/above.json", R"({"frames": {"0": [[1, 1], [9, 1], [9, 9], [1, 9]]}, "": "an empty key makes the whole document unreadable"})");
    // Origins with fractions, a negative tile and a count of 0, and a path that climbs to a
    // picture that does exist in the folder.
    garbage ("close/sprites/delay/index.json", R"({"knobs": {"delay_DTIME": {"file": "missing.png", "count": 0, "tile": -5, "origin": [12.9, -3.7]},
 "delay_MODE": {"file": "../../../room.png", "count": 3, "tile": 10}}})");
    // Lacks the last closing brace, so it is unreadable as a whole even though its parts look
    // complete.
    garbage ("office.json", R"({"res": [1900], "wide": {"phone_box": [100, 50, 90, 40]}, "phone": {"keys": [1, 2, 3]})");
    // A list at the top level, where addDocuments writes an object.
    garbage ("office_note.json", R"([{"yellow": {"box": [1, 2, 3, 4]}}])");
    return out;
}

// Draws the thumbnails of a set in a grid of ten columns, each with its path beneath. A cell has 6
// pixels above the thumbnail, up to 124 for it and 20 for the caption, which makes the 150 of
// cellH.
juce::Image contactSheet (const ArtFiles& files)
{
    constexpr int cellW = 236, cellH = 150, columns = 10;
    std::vector<const ArtFile*> pictures;
    for (const auto& f : files)
        if (f.thumb.isValid())
            pictures.push_back (&f);
    // Rounds up: 21 pictures give (21 + 9) / 10 = 3 rows.
    const auto rows = ((int) pictures.size() + columns - 1) / columns;
    // At least one row, so a set without pictures still gives a valid, empty sheet.
    juce::Image sheet (juce::Image::RGB, columns * cellW, std::max (1, rows) * cellH, true, juce::SoftwareImageType());
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff202022));
    for (size_t i = 0; i < pictures.size(); ++i)
    {
        const auto x = (int) (i % columns) * cellW, y = (int) (i / columns) * cellH;
        const auto& thumb = pictures[i]->thumb;
        // A checkerboard behind, so transparent parts show as such.
        for (int cy = 0; cy < thumb.getHeight(); cy += 8)
            for (int cx = 0; cx < thumb.getWidth(); cx += 8)
            {
                g.setColour (((cx + cy) / 8) % 2 == 0 ? juce::Colour (0xff4a4a4e) : juce::Colour (0xff3a3a3e));
                // The last squares are cut to the thumbnail, whose size need not be a multiple of
                // 8.
                g.fillRect (x + 8 + cx, y + 6 + cy, std::min (8, thumb.getWidth() - cx), std::min (8, thumb.getHeight() - cy));
            }
        g.drawImageAt (thumb, x + 8, y + 6);
        g.setColour (juce::Colour (0xffe0dcd2));
        g.setFont (labelFont (11.0f, false));
        g.drawFittedText (pictures[i]->path, x + 4, y + cellH - 20, cellW - 8, 16, juce::Justification::centredLeft, 1, 0.7f);
    }
    return sheet;
}

// Stores a set in a folder by linking, skipping or writing each file. It stops at the first
// failure with that file's path in error, and what was written before stays. For links to work,
// the folder linkFrom has to be written first.
bool writeFiles (const ArtFiles& files, const juce::File& folder, juce::String& error, const juce::File& linkFrom)
{
    for (const auto& f : files)
    {
        const auto target = folder.getChildFile (f.path);
        // With an empty linkFrom even shared files are written out in full.
        if (f.shared && linkFrom != juce::File())
        {
            const auto source = linkFrom.getChildFile (f.path);
            target.getParentDirectory().createDirectory();
            // link refuses to replace an existing name, so the old file has to go first.
            target.deleteFile();
            // A hard link is a second name for the same file, so changing one in place changes the
            // other. If linking fails, for instance across file systems or because the source is
            // not there, the code carries on below and writes the bytes instead.
            if (::link (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
                continue;
        }
        // Unchanged files are left alone, so their dates (and the twins made from them) stay.
        if (target.existsAsFile() && target.getSize() == (juce::int64) f.bytes.getSize())
        {
            // Reached only when the sizes match, so files of another length are replaced without
            // being read.
            juce::MemoryBlock existing;
            if (target.loadFileAsData (existing) && existing == f.bytes)
                continue;
        }
        // The framework deletes a file it is asked to fill with nothing; an empty file is created instead.
        const auto written = target.getParentDirectory().createDirectory() && (f.bytes.isEmpty() ? (target.deleteFile() && target.create().wasOk())
                                                                                                 : target.replaceWithData (f.bytes.getData(), f.bytes.getSize()));
        if (!written)
        {
            error = target.getFullPathName();
            return false;
        }
    }
    return true;
}
} // namespace RoomArt
