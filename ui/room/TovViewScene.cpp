// Reading the room's scene from the art folder: the plates, the close-up units and their
// descriptions, the room composition, the post-it places and the room's control sprites.
//
// Every document comes from outside, so every value is checked for its shape: a box is an
// array whose first four elements are numbers [x0, y0, x1, y1], a point one whose first two
// are, a quad exactly four elements (a corner that is not a point stays at (0, 0)). Numbers are
// finite ints or doubles only; booleans and numeric strings are the wrong shape, as is
// anything of the wrong shape: it reads as missing.

#include "TovView.h"
#include "TovViewSupport.h"

#include "common/AppPaths.h"
#include "common/DocumentGuard.h"
#include "common/UnityId.h"
#include "ui/foundation/PreparedArt.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>

namespace TOV_UNITY_ID
{
namespace
{
using Quad = TovView::Quad;

// Larger documents are not ours; they read as unreadable.
constexpr juce::int64 maxSceneBytes = 16 * 1024 * 1024;

// Integers read from documents are held to this range before truncation, so no conversion
// or later sum can overflow.

// No place in a picture is this far out (pictures are at most 32768 pixels a side); larger
// numbers are the wrong shape, so every coordinate stays safe to round to ints and add.
constexpr double numberLimit = 1.0e8;

juce::var readDocument (const juce::File& file)
{
    const auto text = AppPaths::readRegularText (file, maxSceneBytes);
    return text.has_value() ? ZB::DocumentGuard::parseJson (*text) : juce::var();
}

bool isNumber (const juce::var& v)
{
    if (!(v.isInt() || v.isInt64() || v.isDouble()))
        return false;
    const auto d = (double) v;
    return std::isfinite (d) && std::abs (d) <= numberLimit;
}

float toFloat (double d)
{
    return (float) juce::jlimit ((double) -FLT_MAX, (double) FLT_MAX, d);
}

int toInt (double d)
{
    return (int) juce::jlimit (-tovroom::intLimit, tovroom::intLimit, d);
}

float numberOr (const juce::var& v, float fallback)
{
    return isNumber (v) ? toFloat ((double) v) : fallback;
}

int intOr (const juce::var& v, int fallback)
{
    return isNumber (v) ? toInt ((double) v) : fallback;
}

/** Strings as they are, numbers in decimal, anything else empty. */
juce::String textOf (const juce::var& v)
{
    if (v.isString())
        return v.toString();
    if (isNumber (v))
        return v.toString();
    return {};
}

bool has (const juce::var& object, const char* name)
{
    const auto* o = object.getDynamicObject();
    return o != nullptr && o->hasProperty (name);
}

/** The object's properties in the order of the text, the first maxEntries of them; nothing
    for anything but an object. */
template <typename Visit>
void forEachProperty (const juce::var& object, Visit&& visit)
{
    if (auto* o = object.getDynamicObject())
    {
        const auto& properties = o->getProperties();
        for (int i = 0; i < juce::jmin (properties.size(), tovroom::maxEntries); ++i)
            visit (properties.getName (i).toString(), properties.getValueAt (i));
    }
}

/** The array's first maxEntries elements in order; nothing for anything but an array. */
template <typename Visit>
void forEachElement (const juce::var& array, Visit&& visit)
{
    if (const auto* a = array.getArray())
        for (int i = 0; i < juce::jmin (a->size(), tovroom::maxEntries); ++i)
            visit (a->getReference (i));
}

std::optional<juce::Point<float>> pointOf (const juce::var& v)
{
    const auto* a = v.getArray();
    if (a == nullptr || a->size() < 2 || !isNumber ((*a)[0]) || !isNumber ((*a)[1]))
        return {};
    return juce::Point<float> (toFloat ((*a)[0]), toFloat ((*a)[1]));
}

juce::Point<float> pointOr0 (const juce::var& v)
{
    return pointOf (v).value_or (juce::Point<float>());
}

/** [x, y] truncated to ints. */
std::optional<juce::Point<int>> intPointOf (const juce::var& v)
{
    const auto* a = v.getArray();
    if (a == nullptr || a->size() < 2 || !isNumber ((*a)[0]) || !isNumber ((*a)[1]))
        return {};
    return juce::Point<int> (toInt ((*a)[0]), toInt ((*a)[1]));
}

/** [x0, y0, x1, y1] as (x0, y0, x1 - x0, y1 - y0); a reversed box keeps its negative size. */
std::optional<juce::Rectangle<float>> boxIfValid (const juce::var& v)
{
    const auto* a = v.getArray();
    if (a == nullptr || a->size() < 4)
        return {};
    for (int i = 0; i < 4; ++i)
        if (!isNumber ((*a)[i]))
            return {};
    const double x0 = (*a)[0], y0 = (*a)[1], x1 = (*a)[2], y1 = (*a)[3];
    return juce::Rectangle<float> (toFloat (x0), toFloat (y0), toFloat (x1 - x0), toFloat (y1 - y0));
}

juce::Rectangle<float> boxOf (const juce::var& v)
{
    return boxIfValid (v).value_or (juce::Rectangle<float>());
}

bool hasArea (const juce::Rectangle<float>& r)
{
    return r.getWidth() > 0.0f && r.getHeight() > 0.0f;
}

/** Four corners when the value has exactly four elements; four (0, 0) corners and false
    otherwise. */
bool quadOf (const juce::var& v, Quad& quad)
{
    quad = {};
    const auto* a = v.getArray();
    if (a == nullptr || a->size() != 4)
        return false;
    for (int i = 0; i < 4; ++i)
        quad[(size_t) i] = pointOr0 ((*a)[i]);
    return true;
}

Quad quadOr0 (const juce::var& v)
{
    Quad quad;
    quadOf (v, quad);
    return quad;
}

std::vector<juce::Point<float>> validPoints (const juce::var& list)
{
    std::vector<juce::Point<float>> points;
    forEachElement (list, [&] (const juce::var& e)
                    {
        if (const auto p = pointOf (e))
            points.push_back (*p); });
    return points;
}


juce::Image loadPicture (const juce::File& file)
{
    return file.existsAsFile() ? ZB::PreparedArt::load (file) : juce::Image();
}

/** A frame number as a property name: leading white space, an optional sign, then the
    leading digits; 0 when it does not begin with a number. Held to +-2^30. */
int frameNumberOf (const juce::String& name)
{
    auto p = name.getCharPointer();
    while (p.isWhitespace())
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (p.getAndAdvance() == '-');
    double value = 0.0;
    while (p.isDigit())
        value = juce::jmin (tovroom::intLimit, value * 10.0 + (double) (p.getAndAdvance() - '0'));
    return toInt (negative ? -value : value);
}

/** Meter LEDs in reading order: rows within 6 pixels count as one, then left to right. That
    rule is not a strict ordering (rows chain: each within 6 of the next, not of the one after),
    which the standard sorts may not be given; a merge sort of our own stays within its ranges
    whatever the comparison says, keeps equal LEDs in order and stays n log n on any input. */
void sortReadingOrder (std::vector<juce::Point<float>>& points)
{
    const auto precedes = [] (juce::Point<float> a, juce::Point<float> b)
    {
        const auto dy = std::abs (a.y - b.y);
        return dy > 6.0f ? a.y < b.y : a.x < b.x;
    };
    const auto n = points.size();
    std::vector<juce::Point<float>> merged (n);
    for (size_t width = 1; width < n; width *= 2)
    {
        for (size_t left = 0; left < n; left += 2 * width)
        {
            const auto middle = std::min (left + width, n), right = std::min (left + 2 * width, n);
            auto a = left, b = middle, out = left;
            while (a < middle && b < right)
                merged[out++] = precedes (points[b], points[a]) ? points[b++] : points[a++];
            while (a < middle)
                merged[out++] = points[a++];
            while (b < right)
                merged[out++] = points[b++];
        }
        points.swap (merged);
    }
}
} // namespace
} // namespace TOV_UNITY_ID

juce::String TovView::patchKey (const juce::String& unitName, const juce::String& name)
{
    return name == unitName ? name : unitName + "/" + name;
}

juce::Path TovView::outlineOf (const juce::var& points)
{
    using namespace TOV_UNITY_ID;
    juce::Path path;
    bool started = false;
    forEachElement (points, [&] (const juce::var& e)
                    {
        if (const auto p = pointOf (e))
        {
            if (started)
                path.lineTo (*p);
            else
                path.startNewSubPath (*p);
            started = true;
        } });
    if (started)
        path.closeSubPath();
    return path;
}

std::vector<TovView::Fader> TovView::readFaders (const juce::var& list, const juce::String& prefix)
{
    using namespace TOV_UNITY_ID;
    std::vector<Fader> faders;
    forEachElement (list, [&] (const juce::var& record)
                    {
        Fader f;
        f.name = prefix.isNotEmpty() ? prefix + textOf (record["param"]) : textOf (record["key"]);
        f.lo = pointOr0 (record["lo"]);
        f.hi = pointOr0 (record["hi"]);
        const auto w = numberOr (record["w"], 0.0f);
        f.w = w > 2.0f ? w : 2.0f;
        if (f.lo != f.hi)
            faders.push_back (f); });
    return faders;
}

void TovView::loadManifest (const juce::File& folder)
{
    readManifest (folder);
    dropPlatesOutOfScale();
}

void TovView::dropPlatesOutOfScale()
{
    if (!roomPlate.isValid())
        return;

    // Everything the room draws is placed in the plate's pixels. A plate much smaller than the
    // places its documents name (a damaged bundle or pack) would stretch them by the cover fit
    // to far beyond the view: such art is treated as missing, before anything is drawn.
    // The smallest and largest coordinates named; unset boxes and points (all zero) are left out.
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    bool any = false;
    const auto includePoint = [&] (juce::Point<float> p)
    {
        if (p.isOrigin() || !std::isfinite (p.x) || !std::isfinite (p.y))
            return;
        x0 = any ? juce::jmin (x0, p.x) : p.x;
        y0 = any ? juce::jmin (y0, p.y) : p.y;
        x1 = any ? juce::jmax (x1, p.x) : p.x;
        y1 = any ? juce::jmax (y1, p.y) : p.y;
        any = true;
    };
    // Boxes without a positive size draw nothing and are left out.
    const auto include = [&] (juce::Rectangle<float> r)
    {
        if (!(r.getWidth() > 0.0f && r.getHeight() > 0.0f))
            return;
        includePoint (r.getTopLeft());
        includePoint (r.getBottomRight());
    };
    const auto includeQuad = [&] (const Quad& q)
    {
        for (const auto& p : q)
            includePoint (p);
    };

    for (const auto& pedal : pedals)
    {
        include (pedal.box);
        include (pedal.switchBox);
    }
    for (const auto& led : pedalLeds)
        includePoint (led.px);
    for (const auto& [name, patch] : roomPatches)
        include (patch.second);
    for (const auto& [box, name] : hotspots)
        include (box);
    for (const auto& [name, knob] : controls)
    {
        includePoint (knob.px);
        include (knob.mask);
    }
    for (const auto& [name, list] : roomFaders)
        for (const auto& fader : list)
        {
            includePoint (fader.lo);
            includePoint (fader.hi);
        }
    for (const auto& [colour, spot] : noteSpots)
        include (spot.box.toFloat());
    for (const auto& cable : cables)
        for (const auto& p : cable.points)
            includePoint (p);
    for (const auto& p : meterLeds)
        includePoint (p);
    for (const auto& p : meterKnobs)
        includePoint (p);
    for (const auto& slot : frames)
        if (slot.hasQuad)
            includeQuad (slot.quad);
    for (const auto& r : { meterBox, metronomeBox, tapeBox, paperBox, tableBox, clockScreen, clockCase, grille })
        include (r);
    includeQuad (tapeQuad);
    includeQuad (metroQuad);
    if (hasJewel)
        includePoint (jewelPx);

    // Lamps, knobs and the amplifier's widened box stand a little out of the picture.
    constexpr float margin = 64.0f;
    if (!any || (x0 >= -margin && y0 >= -margin && x1 <= (float) roomPlate.getWidth() + margin && y1 <= (float) roomPlate.getHeight() + margin))
        return;

    roomPlate = {};
    offPlate = {};
    roomLightFile = juce::File();
    roomLightPlate = {};
    cover = {};
    coverScale = 1.0f;
}

void TovView::readManifest (const juce::File& folder)
{
    using namespace TOV_UNITY_ID;
    if (folder == juce::File())
        return;
    const auto parent = folder.getParentDirectory();

    // Plates; the fallbacks are the development tree's renders beside the art folder.
    const auto orFallback = [&] (const char* name, const char* fallback)
    {
        const auto file = folder.getChildFile (name);
        return file.existsAsFile() ? file : parent.getChildFile ("out").getChildFile (fallback);
    };
    roomPlate = loadPicture (orFallback ("room.png", "scene_v19.png"));
    bootPlate = loadPicture (folder.getChildFile ("boot.jpg"));
    roomLightFile = orFallback ("room_light.png", "scene_v19_white.png");
    roomLightPlate = {};
    offPlate = loadPicture (orFallback ("room_off.png", "scene_v19_off.png"));

    const auto grilleFile = folder.getChildFile ("grille_front.png");
    const auto grilleDoc = folder.getChildFile ("grille_front.json");
    if (grilleFile.existsAsFile() && grilleDoc.existsAsFile())
    {
        grilleFront = loadPicture (grilleFile);
        if (const auto origin = intPointOf (readDocument (grilleDoc)["origin"]))
            grilleOrigin = *origin;
    }

    // Close-up units: every picture directly in close/, except shadows ("_...") and lit LED
    // pictures ("..._ledon...").
    const auto closeFolder = folder.getChildFile ("close");
    for (const auto& file : closeFolder.findChildFiles (juce::File::findFiles, false, "*.png"))
    {
        const auto name = file.getFileNameWithoutExtension();
        // The framework matches the pattern ignoring case here; file names are not, and the
        // art's other names (its description, its light) are looked up exactly.
        if (!file.getFileName().endsWith (".png") || name.startsWith ("_") || name.contains ("_ledon"))
            continue;
        closeFiles[name] = file;
        const auto description = closeFolder.getChildFile (name + ".json");
        if (!description.existsAsFile())
            continue;

        const auto doc = readDocument (description);
        const auto registerPatch = [&] (const juce::var& record, const juce::String& key, bool feathered)
        {
            const auto box = boxIfValid (record["box"]);
            const auto patchFile = TovView::artFileIn (closeFolder, record["file"]);
            if (record.getDynamicObject() == nullptr || !box || !patchFile.existsAsFile())
                return;
            deferredPatches[key] = { patchFile, feathered };
            unitPatches[name].push_back (key);
            patches[key] = { juce::Image(), *box };
        };

        if (name == "pedalboard")
        {
            roomOutline = outlineOf (doc["room_outline"]);
            boardOutline = outlineOf (doc["board_outline"]);
            forEachProperty (doc["switches"], [&] (const juce::String& pedal, const juce::var& v)
                             { boardSwitches[pedal] = boxOf (v); });
        }

        const auto readKnobs = [&] (const juce::var& list, std::vector<CloseKnob>& knobs)
        {
            forEachElement (list, [&] (const juce::var& record)
                            {
                CloseKnob k;
                k.key = textOf (record["key"]);
                k.px = pointOr0 (record["px"]);
                k.r = numberOr (record["r"], 0.0f);
                k.ex = pointOf (record["ex"]).value_or (juce::Point<float> (k.r, 0.0f));
                k.ey = pointOf (record["ey"]).value_or (juce::Point<float> (0.0f, -k.r));
                knobs.push_back (k); });
        };
        readKnobs (doc["knobs"], closeKnobs[name]);
        std::vector<CloseKnob> othersKnobs;
        readKnobs (doc["otherknobs"], othersKnobs);
        if (!othersKnobs.empty())
            otherKnobs[name] = std::move (othersKnobs);

        if (const auto screen = boxIfValid (doc["screen"]))
            screens[name] = *screen;
        if (const auto clock = boxIfValid (doc["clock_screen"]))
            clockScreens[name] = *clock;

        Quad quad;
        if (quadOf (doc["screenquad"], quad))
            screenQuads[name] = quad;

        forEachProperty (doc["frames"], [&] (const juce::String& number, const juce::var& v)
                         {
            Quad frame;
            const auto slot = frameNumberOf (number);
            // Only the eight slots that exist.
            if (quadOf (v, frame) && slot >= 0 && slot < (int) frames.size())
                frameQuads[name][slot] = frame; });

        if (quadOf (doc["window"], quad))
            windowQuads[name] = quad;

        std::vector<std::pair<juce::Point<float>, float>> hubList;
        forEachElement (doc["hubs"], [&] (const juce::var& triple)
                        {
            const auto* a = triple.getArray();
            if (a != nullptr && a->size() >= 3 && isNumber ((*a)[0]) && isNumber ((*a)[1]) && isNumber ((*a)[2]))
                hubList.push_back ({ { toFloat ((*a)[0]), toFloat ((*a)[1]) }, toFloat ((*a)[2]) }); });
        if (!hubList.empty())
            hubs[name] = hubList;

        if (quadOf (doc["metro_screen"], quad))
            metroScreens[name] = quad;
        if (quadOf (doc["tape_screen"], quad))
            tapeScreens[name] = quad;

        if (const auto s = boxIfValid (doc["switch"]))
            switches[name] = *s;

        const auto leds = validPoints (doc["leds"]);
        if (!leds.empty())
            closeLeds[name] = leds;

        forEachProperty (doc["otherleds"], [&] (const juce::String& other, const juce::var& v)
                         {
            const auto points = validPoints (v);
            if (! points.empty())
                otherLeds[name][other] = points; });
        // The other units' lamps (and the gate's reducing lamp) are repainted when they change,
        // not with the close-up's live region; the lamp's view, the board's and the meter's
        // lamps are their own.
        const bool watchesLamps = name != "above" && name != "pedalboard" && name != "meter";

        closeFaders[name] = readFaders (doc["faders"], {});
        if (auto others = readFaders (doc["otherfaders"], {}); !others.empty())
            otherFaders[name] = std::move (others);

        registerPatch (doc["ledon"], patchKey (name, name), true);
        forEachProperty (doc["otherledon"], [&] (const juce::String& n, const juce::var& v)
                         { registerPatch (v, patchKey (name, n), true); });
        forEachProperty (doc["lamp_patches"], [&] (const juce::String& n, const juce::var& v)
                         {
            closeLamps[name].push_back (n);
            registerPatch (v, patchKey (name, n), true); });
        if (watchesLamps)
        {
            if (const auto others = otherLeds.find (name); others != otherLeds.end())
                for (const auto& [other, points] : others->second)
                    watchedLampKeys.insert (patchKey (name, other));
            if (const auto names = closeLamps.find (name); names != closeLamps.end())
                for (const auto& n : names->second)
                    watchedLampKeys.insert (patchKey (name, n));
        }
        forEachProperty (doc["button_art"], [&] (const juce::String& n, const juce::var& v)
                         { registerPatch (v, patchKey (name, "button_" + n), false); });

        // Present but null is an empty body, and an LED radius of 0.
        if (has (doc, "body"))
            bodies[name] = boxOf (doc["body"]);

        forEachProperty (doc["others"], [&] (const juce::String& other, const juce::var& v)
                         {
            if (const auto b = boxIfValid (v))
                closeOthers[name][other] = *b; });

        if (has (doc, "ledr") && (doc["ledr"].isVoid() || isNumber (doc["ledr"])))
            ledRadius[name] = juce::jmax (numberOr (doc["ledr"], 0.0f), 0.5f);

        forEachProperty (doc["buttons"], [&] (const juce::String& button, const juce::var& v)
                         {
            if (const auto b = boxIfValid (v))
                buttons[name][button] = *b; });

        const auto light = closeFolder.getChildFile (name + "_light.png");
        if (light.existsAsFile())
            lightFiles[name] = light;
    }

    coverFit();

    const auto sceneFile = folder.getChildFile ("scene.json");
    if (!sceneFile.existsAsFile())
        return;
    const auto scene = readDocument (sceneFile);

    forEachProperty (scene["lamp_patches"], [&] (const juce::String& name, const juce::var& record)
                     {
        const auto file = TovView::artFileIn (folder, record["file"]);
        const auto box = boxOf (record["box"]);
        if (file.existsAsFile() && hasArea (box))
            roomPatches[name] = { loadPicture (file), box }; });

    if (scene["rendered_knob_strips"].isBool())
        renderedKnobStrips = (bool) scene["rendered_knob_strips"];

    const auto& pedalSet = scene["pedals"];
    forEachProperty (pedalSet, [&] (const juce::String& name, const juce::var& record)
                     {
        Pedal pedal;
        pedal.name = name;
        pedal.box = boxOf (record["box"]);
        if (const auto* list = record["switches"].getArray(); list != nullptr && ! list->isEmpty())
            pedal.switchBox = boxOf (list->getReference (0)["box"]);
        forEachElement (record["leds"], [&] (const juce::var& entry)
        {
            if (pedalLeds.size() >= (size_t) tovroom::maxEntries)
                return;
            Led led;
            led.pedal = name;
            led.key = textOf (entry["key"]);
            led.px = pointOr0 (entry["px"]);
            led.radius = toFloat ((double) numberOr (entry["radius"], 0.0f) * 900.0);
            pedalLeds.push_back (led);
        });
        pedals.push_back (pedal); });

    const auto& amp = scene["amp"];
    if (const auto jewel = pointOf (amp["jewel"]["px"]))
    {
        jewelPx = *jewel;
        hasJewel = true;
    }
    {
        // The panel widened by 14 on each side and 40 above and below: the amplifier's knobs
        // and lamp stand out of its face.
        const auto panel = boxOf (amp["panel"]);
        ampBox = { panel.getX() - 14.0f, panel.getY() - 40.0f, juce::jmax (0.0f, panel.getWidth() + 28.0f), juce::jmax (0.0f, panel.getHeight() + 80.0f) };
    }

    forEachProperty (pedalSet, [&] (const juce::String& name, const juce::var& record)
                     {
        auto list = readFaders (record["faders"], name + "_");
        if (! list.empty())
            roomFaders[name] = std::move (list); });

    const auto& meter = scene["meter"];
    const auto& metronomeDoc = scene["metronome"];
    meterBox = boxOf (meter["box"]);
    metronomeBox = boxOf (metronomeDoc["box"]);

    noteSpots.clear();
    {
        const auto notes = readDocument (folder.getChildFile ("note.json"));
        for (const auto* colour : { "yellow", "blue", "pink" })
        {
            const auto& record = notes[colour];
            const auto* b = record["box"].getArray();
            if (b == nullptr || b->size() < 4 || !isNumber ((*b)[0]) || !isNumber ((*b)[1]) || !isNumber ((*b)[2]) || !isNumber ((*b)[3]))
                continue;
            const auto x0 = toInt ((*b)[0]), y0 = toInt ((*b)[1]), x1 = toInt ((*b)[2]), y1 = toInt ((*b)[3]);
            NotePatch spot;
            spot.box = { x0, y0, toInt ((double) x1 - x0), toInt ((double) y1 - y0) };
            spot.quad = quadOr0 (record["quad"]);
            spot.picture = loadPicture (folder.getChildFile (juce::String ("note_") + colour + ".png"));
            noteSpots[colour] = spot;
        }
    }

    if (has (scene, "tape"))
    {
        tapeBox = boxOf (scene["tape"]["box"]);
        tapeQuad = quadOr0 (scene["tape"]["screen"]);
    }

    metroQuad = quadOr0 (metronomeDoc["screen"]);
    if (const auto led = pointOf (metronomeDoc["led"]))
        metroLed = *led;

    paperBox = boxOf (scene["paper"]["box"]);
    if (has (scene, "table"))
        tableBox = boxOf (scene["table"]["box"]);
    clockScreen = boxOf (scene["clock"]["screen"]);
    clockCase = boxOf (scene["clock"]["case"]);

    // Targets: hot spots, the amplifier's head and the picture frames.
    struct FrameTarget
    {
        float x0;
        juce::Rectangle<float> box;
        bool hasQuad;
        Quad quad;
    };
    std::vector<FrameTarget> frameTargets;
    std::optional<juce::Rectangle<float>> ampHead;
    forEachElement (scene["targets"], [&] (const juce::var& target)
                    {
        const auto name = textOf (target["name"]);
        const auto box = boxOf (target["box"]);
        if (! hasArea (box))
            return;
        if (name == "guitar" || name == "above")
        {
            hotspots.push_back ({ box, name });
            return;
        }
        if (name == "amp_head")
        {
            ampHead = box;
            return;
        }
        const auto& kind = target["kind"];
        const auto isFrame = has (target, "kind") ? (kind.isString() && kind.toString() == "art")
                                                  : (name != "cab" && pedalIndexOf (name) < 0);
        if (! isFrame)
            return;
        FrameTarget frame { box.getX(), box, false, {} };
        frame.hasQuad = quadOf (target["quad"], frame.quad);
        frameTargets.push_back (frame); });

    // One sort numbers the frames from left to right for both their places and their hot
    // spots, so a slot and its hot spot always come from the same target.
    std::stable_sort (frameTargets.begin(), frameTargets.end(), [] (const FrameTarget& a, const FrameTarget& b)
                      { return a.x0 < b.x0; });
    const auto frameCount = juce::jmin (frameTargets.size(), frames.size());
    for (size_t i = 0; i < frameCount; ++i)
    {
        frames[i].quad = frameTargets[i].quad;
        frames[i].hasQuad = frameTargets[i].hasQuad;
    }
    loadFramePictures();

    if (ampHead && hasArea (*ampHead))
        ampBox = hasArea (ampBox) ? ampBox.getUnion (*ampHead) : *ampHead;

    for (size_t i = 0; i < frameCount; ++i)
        hotspots.push_back ({ frameTargets[i].box, "frame" + juce::String ((int) i) });

    forEachElement (meter["leds"], [&] (const juce::var& led)
                    {
        if (const auto p = pointOf (led["px"]))
            meterLeds.push_back (*p);
        meterLedRadius = juce::jmax (meterLedRadius, toFloat ((double) numberOr (led["radius"], 0.0f) * 900.0)); });
    if (!renderedKnobStrips && !meterLeds.empty())
        sortReadingOrder (meterLeds);

    forEachElement (meter["knobs"], [&] (const juce::var& knob)
                    {
        if (const auto p = pointOf (knob["px"]))
            meterKnobs.push_back (*p); });
    std::stable_sort (meterKnobs.begin(), meterKnobs.end(), [] (juce::Point<float> a, juce::Point<float> b)
                      { return a.x < b.x; });

    grille = boxOf (scene["cab"]["grille"]);

    forEachElement (scene["cables"], [&] (const juce::var& cable)
                    { cables.push_back ({ validPoints (cable["points"]) }); });

    // The room's control sprites.
    const auto spriteFolder = folder.getChildFile ("sprites");
    const auto indexFile = spriteFolder.getChildFile ("index.json");
    if (!indexFile.existsAsFile())
        return;
    const auto index = readDocument (indexFile);

    forEachProperty (index["knobs"], [&] (const juce::String& name, const juce::var& entry)
                     {
        Knob knob;
        knob.name = name;
        knob.pedal = textOf (entry["pedal"]);
        knob.param = textOf (entry["param"]);
        knob.px = pointOr0 (entry["px"]);
        knob.mask = boxOf (entry["mask"]);
        knob.strip = loadPicture (TovView::artFileIn (spriteFolder, entry["file"]));
        knob.tile = intOr (entry["tile"], 0);
        knob.count = intOr (entry["count"], 0);
        knob.origin = intPointOf (entry["origin"]).value_or (juce::Point<int>());
        controls[name] = knob; });

    forEachProperty (index["ledson"], [&] (const juce::String& name, const juce::var& entry)
                     {
        const auto file = TovView::artFileIn (spriteFolder, entry["file"]);
        const auto fileExists = file.existsAsFile();
        const auto tile = intOr (entry["tile"], 0);
        const auto origin = intPointOf (entry["origin"]);
        juce::Image picture;
        bool loaded = false;
        const auto sprite = [&]
        {
            if (! loaded)
                picture = loadPicture (file);
            loaded = true;
            return picture;
        };

        if (name == "amp" && fileExists)
        {
            jewelSprite = sprite();
            jewelTile = tile;
            if (origin)
                jewelOrigin = *origin;
        }

        // A keyless LED takes every entry named after its pedal, the last one winning.
        for (auto& led : pedalLeds)
        {
            if (! (led.key.isEmpty() ? name.startsWith (led.pedal) : name == led.key))
                continue;
            led.tile = tile;
            if (origin)
                led.origin = *origin;
            if (fileExists)
                led.sprite = sprite();
        } });
}

juce::File TovView::artFileIn (const juce::File& base, const juce::var& name)
{
    if (!name.isString())
        return {};
    const auto text = name.toString();
    if (text.isEmpty() || text.startsWithChar ('/') || text.startsWithChar ('~') || text.startsWithChar ('\\'))
        return {};
    for (const auto& part : juce::StringArray::fromTokens (text, "/\\", {}))
        if (part == "..")
            return {};
    const auto file = base.getChildFile (text);
    return file.isAChildOf (base) ? file : juce::File();
}
