// The generated art folder (render/ui) checked as its readers will see it: every document
// parses, every place lies inside its picture, pictures have the sizes their boxes promise,
// every unit and every bound control name exists, click areas of one level do not overlap,
// the naming pitfalls are avoided and the pictures keep the contrasts the view's maths uses.
// The readers of the scene documents belong to the room view; until it exists the documents
// are read here with the same value conventions (box, point, quad; numbers only when they
// are numbers and finite).

#include <gtest/gtest.h>

#include "tools/room_art/Layout.h"
#include "ui/foundation/PreparedArt.h"
#include "ui/art/ArtFolders.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

namespace TOV_UNITY_ID
{

#if defined(TOV_TEST_ART_DIR)

namespace
{
using Box = juce::Rectangle<float>;
using Pt = juce::Point<float>;
using Quad = std::array<Pt, 4>;

// Reads the generated art from disk and checks documents, pictures and the RoomArt layout against
// each other. The helpers parse, boxOf, pointOf and quadOf turn JSON into geometry or into
// nothing, so a malformed value becomes a test failure; doc and allPatches build on them and
// record failures as they load. The earlier tests check structure, names, places and sizes, and
// those after meanOf mostly compare pixels. Each test loads what it needs again and changes
// nothing, so the order in which they run does not matter.
constexpr float pictureW = 1900.0f, pictureH = 1050.0f;
// A box may end exactly on the right or bottom edge and still be contained, but a point must lie
// before it: x = 1900 is outside for a point.
const Box pictureSpace (0.0f, 0.0f, pictureW, pictureH);


// Gives nothing both for a missing file and for text that is not JSON; callers that must tell the
// two apart check existsAsFile themselves.
std::optional<juce::var> parse (const juce::File& file)
{
    juce::var v;
    if (!file.existsAsFile() || juce::JSON::parse (file.loadFileAsString(), v).failed())
        return {};
    return v;
}

// A document that cannot be read is recorded as a failure, but the test goes on with a void var.
// Looking up a name in a void var gives another void var, so membersOf and the optional readers
// then simply find nothing.
juce::var doc (const juce::String& relative)
{
    const auto v = parse (artDir().getChildFile (relative));
    EXPECT_TRUE (v.has_value()) << relative;
    return v.value_or (juce::var());
}

// A juce::var would turn the text "12" or a bool into a number without complaint, so the type is
// checked first. The finite check refuses a literal too large for a double, which is read as
// infinity.
bool isNumber (const juce::var& v) { return (v.isInt() || v.isInt64() || v.isDouble()) && std::isfinite ((double) v); }

// The four numbers are two corners, not a corner and a size: [10, 20, 110, 70] becomes x 10, y 20,
// width 100, height 50. Entries after the fourth are ignored. Corners in the wrong order give a
// negative width or height, which the place test refuses.
std::optional<Box> boxOf (const juce::var& v)
{
    const auto* a = v.getArray();
    if (a == nullptr || a->size() < 4)
        return {};
    for (int i = 0; i < 4; ++i)
        if (!isNumber ((*a)[i]))
            return {};
    const auto x0 = (float) (*a)[0], y0 = (float) (*a)[1], x1 = (float) (*a)[2], y1 = (float) (*a)[3];
    return Box (x0, y0, x1 - x0, y1 - y0);
}

// Only the first two entries are read, so a longer list still counts as a point.
std::optional<Pt> pointOf (const juce::var& v)
{
    const auto* a = v.getArray();
    if (a == nullptr || a->size() < 2 || !isNumber ((*a)[0]) || !isNumber ((*a)[1]))
        return {};
    return Pt ((float) (*a)[0], (float) (*a)[1]);
}

// All or nothing: exactly four entries, each a readable point. Their order is kept, since aspectOf
// takes 0 to 1 as the top edge, 2 to 3 as the bottom, and 0 to 3 and 1 to 2 as the sides.
std::optional<Quad> quadOf (const juce::var& v)
{
    const auto* a = v.getArray();
    if (a == nullptr || a->size() != 4)
        return {};
    Quad q;
    for (int i = 0; i < 4; ++i)
    {
        const auto p = pointOf ((*a)[i]);
        if (!p)
            return {};
        q[(size_t) i] = *p;
    }
    return q;
}

// The smallest upright box around the corners; for a slanted quad it is larger than the quad
// itself.
Box boundsOf (const Quad& q)
{
    return Box::findAreaContainingPoints (q.data(), 4);
}

// Width over height of a quad: the mean of its top and bottom edges over the mean of its sides.
float aspectOf (const Quad& q)
{
    const auto w = (q[0].getDistanceFrom (q[1]) + q[3].getDistanceFrom (q[2])) * 0.5f;
    const auto h = (q[0].getDistanceFrom (q[3]) + q[1].getDistanceFrom (q[2])) * 0.5f;
    // A quad of no height gives 0, which no expected aspect comes near, instead of a division by
    // zero.
    return h > 0.0f ? w / h : 0.0f;
}

// Convex, corners in turning order, with a real area.
bool nonDegenerate (const Quad& q)
{
    float sign = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        const auto a = q[(size_t) i], b = q[(size_t) ((i + 1) % 4)], c = q[(size_t) ((i + 2) % 4)];
        // The cross product of two neighbouring edges is positive for a turn one way and negative
        // for the other. A 10 by 10 square gives 100 at each corner. Below 1 the three corners lie
        // almost on a line or coincide, and a change of sign means a dent or crossed edges. Either
        // direction round is accepted, as long as all four corners agree.
        const auto cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        if (std::abs (cross) < 1.0f || (sign != 0.0f && cross * sign < 0.0f))
            return false;
        sign = cross;
    }
    return true;
}

// A picture that cannot be decoded comes back as an invalid image; the broken variant's test
// relies on that.
juce::Image load (const juce::File& file) { return ZB::PreparedArt::decode (file); }

// The pixel size from a PNG's header, without decoding it.
juce::Rectangle<int> pngSize (const juce::File& file)
{
    juce::FileInputStream in (file);
    juce::uint8 head[24] = {};
    // Bytes 1 to 3 of a PNG's signature spell its name. A file that is missing, shorter than 24
    // bytes or of another kind gives an empty rectangle, so it fails a comparison with a real
    // size.
    if (in.failedToOpen() || in.read (head, 24) != 24 || head[1] != 'P' || head[2] != 'N' || head[3] != 'G')
        return {};
    const auto be = [&] (int i)
    { return (int) ((juce::uint32) head[i] << 24 | (juce::uint32) head[i + 1] << 16 | (juce::uint32) head[i + 2] << 8 | head[i + 3]); };
    // PNG stores numbers with the high byte first. After the 8 signature bytes and the 8 bytes of
    // the first chunk's length and type come the width at 16 and the height at 20: bytes 0, 0, 7,
    // 108 give 7 * 256 + 108 = 1900.
    return { be (16), be (20) };
}

// Names come in the order of the document, and some tests compare that order too. Anything that is
// not an object gives an empty list, so a loop over a section that a document lacks runs zero
// times.
juce::StringArray membersOf (const juce::var& object)
{
    juce::StringArray names;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            names.add (p.name.toString());
    return names;
}

// Most tests loop over this list. A new close-up has to be added here, because a picture or
// document directly in close/ whose unit is not listed fails the naming test, and it also needs a
// camera in cameraOf below.
const juce::StringArray closeUnits{ "pedalboard", "gate", "comp", "drive", "eq", "delay", "reverb", "amp", "meter", "metronome", "tape", "paper", "table", "clock", "guitar", "above", "frame0", "frame1", "frame2", "frame3", "frame4", "frame5", "frame6", "frame7", "note_yellow", "note_blue", "note_pink" };
// The order counts: the pedals in scene.json and the switches of the pedalboard are compared with
// this list as a whole.
const juce::StringArray pedalNames{ "gate", "comp", "drive", "eq", "delay", "reverb" };

// owner says where the record was found: "scene.json" for the room, otherwise the unit and the key
// of the section, such as "tape button_art". Tests pick patches by that text, so changing how it
// is built changes which patches they check.
struct Patch
{
    juce::String owner, name;
    juce::File file;
    Box box;
};

// Every patch record of the folder: the room's lamp patches and each close-up's lamps and keys.
std::vector<Patch> allPatches()
{
    std::vector<Patch> out;
    const auto collect = [&] (const juce::String& owner, const juce::var& records, const juce::File& base)
    {
        for (const auto& name : membersOf (records))
        {
            const auto record = records[juce::Identifier (name)];
            const auto b = boxOf (record["box"]);
            // A record with a bad box is reported here and still added with an empty box, so the
            // tests that use the list also see it.
            EXPECT_TRUE (b.has_value()) << owner << " " << name;
            out.push_back ({ owner, name, base.getChildFile (record["file"].toString()), b.value_or (Box()) });
        }
    };
    collect ("scene.json", doc ("scene.json")["lamp_patches"], artDir());
    for (const auto& unit : closeUnits)
    {
        // The paths in a close-up's records are relative to close/, while those of the room are
        // relative to the art folder; hence the different base handed to collect.
        const auto d = doc ("close/" + unit + ".json");
        const auto close = artDir().getChildFile ("close");
        for (const auto* key : { "otherledon", "lamp_patches", "button_art" })
            collect (unit + " " + key, d[key], close);
        if (d.hasProperty ("ledon"))
        {
            // "ledon" is a single record, not a set of named ones. It is wrapped in an object with
            // one member so that collect can read it like the others; the var made from the object
            // owns it.
            auto* o = new juce::DynamicObject();
            o->setProperty ("ledon", d["ledon"]);
            collect (unit + " ledon", juce::var (o), close);
        }
    }
    return out;
}

TEST (ArtSet, EveryDocumentParsesAsAnObject)
{
    int documents = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (artDir(), true, "*.json", juce::File::findFiles))
    {
        SCOPED_TRACE (entry.getFile().getRelativePathFrom (artDir()).toStdString());
        const auto v = parse (entry.getFile());
        ASSERT_TRUE (v.has_value());
        EXPECT_NE (v->getDynamicObject(), nullptr); // the framework counts arrays as objects too
        ++documents;
    }
    // Guards against an empty or half-made folder, where the loop would find nothing wrong. The
    // close-ups alone account for 27 documents.
    EXPECT_GT (documents, 30);
}

TEST (ArtSet, EveryUnitHasItsPictureAndDocumentInThePictureSpace)
{
    const auto close = artDir().getChildFile ("close");
    for (const auto& unit : closeUnits)
    {
        SCOPED_TRACE (unit.toStdString());
        // Only the header is read, so checking so many large pictures stays quick.
        EXPECT_EQ (pngSize (close.getChildFile (unit + ".png")), juce::Rectangle<int> (1900, 1050));
        EXPECT_TRUE (parse (close.getChildFile (unit + ".json")).has_value());
    }
    EXPECT_EQ (pngSize (close.getChildFile ("above_off.png")), juce::Rectangle<int> (1900, 1050));
    for (const auto* plate : { "room.png", "room_off.png", "room_light.png", "office.png", "office_wide.png", "office_phone.png" })
        EXPECT_EQ (pngSize (artDir().getChildFile (plate)), juce::Rectangle<int> (1900, 1050)) << plate;
    for (const auto& colour : { "yellow", "blue", "pink" })
        EXPECT_EQ (pngSize (artDir().getChildFile (juce::String ("office_note_") + colour + "_close.png")), juce::Rectangle<int> (1900, 1050));

    // Light pictures: a unit's light needs the unit's document to be registered at all.
    for (const auto& entry : juce::RangedDirectoryIterator (close, false, "*_light.png", juce::File::findFiles))
    {
        // Drops the six characters of "_light": "frame0_light" becomes "frame0".
        const auto unit = entry.getFile().getFileNameWithoutExtension().dropLastCharacters (6);
        EXPECT_TRUE (closeUnits.contains (unit)) << unit;
        EXPECT_EQ (pngSize (entry.getFile()), juce::Rectangle<int> (1900, 1050)) << unit;
    }
    EXPECT_TRUE (close.getChildFile ("above_light.png").existsAsFile());
    EXPECT_TRUE (close.getChildFile ("table_light.png").existsAsFile());

    // This one is a JPEG, so pngSize cannot read it and it is decoded. 38 to 21 is the shape of
    // 1900 by 1050, and any size of that shape will do.
    const auto boot = load (artDir().getChildFile ("boot.jpg"));
    ASSERT_TRUE (boot.isValid());
    EXPECT_NEAR ((double) boot.getWidth() / boot.getHeight(), 38.0 / 21.0, 0.01);
}

TEST (ArtSet, EveryBoundControlNameExists)
{
    const auto knobs = membersOf (doc ("sprites/index.json")["knobs"]);
    // Strips are named by unit and parameter. Only the presence of these names is checked; further
    // strips do no harm.
    for (const auto* name : { "gate_MODE", "gate_THRESHOLD", "gate_DECAY", "comp_OUTPUT", "comp_SENSITIVITY", "drive_LEVEL", "drive_GAIN", "delay_ELEVEL", "delay_FBACK", "delay_DTIME", "delay_MODE", "reverb_MIX", "reverb_DECAY", "reverb_TONE", "reverb_MODE", "amp_BASS", "amp_MIDDLE", "amp_TREBLE", "amp_PRESENCE", "meter_MASTER", "meter_WIDTH", "meter_INPUT" })
        EXPECT_TRUE (knobs.contains (name)) << name;

    const auto scene = doc ("scene.json");
    EXPECT_EQ (membersOf (scene["pedals"]), pedalNames);
    juce::StringArray roomFaders, closeFaders;
    // The room lists its faders by parameter alone and the close-up by full name, so the room's
    // get the prefix before both are compared.
    for (const auto& f : *scene["pedals"]["eq"]["faders"].getArray())
        roomFaders.add ("eq_" + f["param"].toString());
    const auto eq = doc ("close/eq.json");
    for (const auto& f : *eq["faders"].getArray())
        closeFaders.add (f["key"].toString());
    // Compared as whole lists: a missing, extra or reordered band fails, in the room as well as in
    // the close-up.
    const juce::StringArray bands{ "eq_100", "eq_200", "eq_400", "eq_800", "eq_1K6", "eq_3K2", "eq_LEVEL" };
    EXPECT_EQ (roomFaders, bands);
    EXPECT_EQ (closeFaders, bands);
    EXPECT_EQ (doc ("close/tape.json")["faders"][0]["key"].toString(), "tape_LEVEL");

    // Close-up knobs carry their unit's Table A names.
    for (const auto& unit : { "gate", "comp", "drive", "delay", "reverb", "amp", "meter" })
    {
        const auto d = doc (juce::String ("close/") + unit + ".json");
        for (const auto& k : *d["knobs"].getArray())
        {
            // The prefix shows that the knob belongs to this unit, and the lookup that the room
            // has a strip of the same name. Knobs of neighbouring units are in "otherknobs"
            // instead.
            EXPECT_TRUE (k["key"].toString().startsWith (juce::String (unit) + "_")) << unit;
            EXPECT_TRUE (knobs.contains (k["key"].toString())) << k["key"].toString();
        }
    }

    // buttons are names with a click area and art the pictures laid over them; a key can have a
    // pressed picture, a lit one or both. Names beyond these are allowed.
    const struct
    {
        const char* unit;
        juce::StringArray buttons;
        juce::StringArray art;
    } keys[] = {
        { "tape", { "play", "stop", "rec", "rew", "ff", "a", "b", "loop", "rtz" }, { "play_on", "loop_on", "play_pressed", "stop_pressed", "rec_pressed", "rew_pressed", "ff_pressed", "a_pressed", "b_pressed", "loop_pressed", "rtz_pressed" } },
        { "metronome", { "run", "tap" }, { "run_on", "run_pressed", "tap_pressed" } },
        { "meter", { "audio", "reset" }, { "audio_pressed", "reset_pressed" } },
    };
    for (const auto& k : keys)
    {
        SCOPED_TRACE (k.unit);
        const auto d = doc (juce::String ("close/") + k.unit + ".json");
        const auto buttons = membersOf (d["buttons"]);
        const auto art = membersOf (d["button_art"]);
        for (const auto& b : k.buttons)
            EXPECT_TRUE (buttons.contains (b)) << b;
        for (const auto& a : k.art)
            EXPECT_TRUE (art.contains (a)) << a;
    }

    const auto pedalboard = doc ("close/pedalboard.json");
    EXPECT_EQ (membersOf (pedalboard["switches"]), pedalNames);
    for (const auto* lamp : { "drive", "comp", "eq", "delay", "reverb", "gate_check", "gate_reduction" })
        EXPECT_TRUE (membersOf (pedalboard["lamp_patches"]).contains (lamp)) << lamp;
    // Nine single lamps, then twelve of each meter row, meter_IN0 to meter_IN11 and meter_OUT0 to
    // meter_OUT11: 33 in all.
    auto aboveLamps = juce::StringArray{ "comp", "eq", "delay", "reverb", "amp", "gate_check", "gate_reduction", "metronome", "tape" };
    for (int j = 0; j < 12; ++j)
        aboveLamps.addArray (juce::StringArray{ "meter_IN" + juce::String (j), "meter_OUT" + juce::String (j) });
    for (const auto& lamp : aboveLamps)
        EXPECT_TRUE (membersOf (doc ("close/above.json")["lamp_patches"]).contains (lamp)) << lamp;

    const auto office = doc ("office.json");
    // The order of the phone's keys is part of the check.
    EXPECT_EQ (membersOf (office["phone"]["keys"]), juce::StringArray ({ "support", "bug", "website", "manual", "whatsnew" }));
}

TEST (ArtSet, EveryPlaceLiesInsideItsPictureSpace)
{
    // Takes an optional so that an unreadable value is reported under its name. The ASSERT leaves
    // only this lambda, so the places after it are still checked. A box of no width or height
    // fails even when it lies inside.
    const auto inside = [] (const juce::String& what, std::optional<Box> b)
    {
        ASSERT_TRUE (b.has_value()) << what;
        EXPECT_TRUE (b->getWidth() > 0.0f && b->getHeight() > 0.0f) << what;
        EXPECT_TRUE (pictureSpace.contains (*b)) << what << " " << b->toString();
    };
    const auto insidePoint = [] (const juce::String& what, std::optional<Pt> p)
    {
        ASSERT_TRUE (p.has_value()) << what;
        EXPECT_TRUE (pictureSpace.contains (*p)) << what;
    };

    const auto scene = doc ("scene.json");
    for (const auto& name : membersOf (scene["pedals"]))
    {
        const auto p = scene["pedals"][juce::Identifier (name)];
        inside (name, boxOf (p["box"]));
        inside (name + " switch", boxOf (p["switches"][0]["box"]));
        // The foot switch must lie within its own pedal, not just within the picture.
        EXPECT_TRUE (boxOf (p["box"])->contains (*boxOf (p["switches"][0]["box"]))) << name;
        for (const auto& led : *p["leds"].getArray())
            insidePoint (name + " led", pointOf (led["px"]));
    }
    for (const auto* path : { "amp/panel", "meter/box", "metronome/box", "tape/box", "paper/box", "table/box", "clock/screen", "clock/case", "cab/grille" })
    {
        // "amp/panel" stands for the member panel of the object amp.
        const auto parts = juce::StringArray::fromTokens (path, "/", "");
        inside (path, boxOf (scene[juce::Identifier (parts[0])][juce::Identifier (parts[1])]));
    }
    for (const auto& t : *scene["targets"].getArray())
        inside (t["name"].toString(), boxOf (t["box"]));
    for (const auto& c : *scene["cables"].getArray())
        for (const auto& p : *c["points"].getArray())
            insidePoint ("cable", pointOf (p));

    for (const auto& patch : allPatches())
        inside (patch.owner + " " + patch.name, patch.box);

    for (const auto& unit : closeUnits)
    {
        const auto d = doc ("close/" + unit + ".json");
        // Not each close-up has these, so only those present are checked; one that is present but
        // malformed still fails.
        for (const auto* key : { "switch", "screen", "body" })
            if (d.hasProperty (key))
                inside (unit + " " + key, boxOf (d[key]));
        for (const auto* key : { "buttons", "others" })
            for (const auto& name : membersOf (d[key]))
                inside (unit + " " + name, boxOf (d[key][juce::Identifier (name)]));
        // A quad is inside when the upright box around it is. A malformed one is passed on as an
        // empty optional so that inside reports it.
        for (const auto* key : { "screenquad", "window", "metro_screen", "tape_screen" })
            if (d.hasProperty (key))
                inside (unit + " " + key, quadOf (d[key]).has_value() ? std::optional<Box> (boundsOf (*quadOf (d[key]))) : std::nullopt);
        if (auto* knobs = d["knobs"].getArray())
            for (const auto& k : *knobs)
            {
                const auto c = pointOf (k["px"]);
                const auto r = (float) k["r"];
                // The whole knob has to be in the picture, not just its centre, so the square
                // around its circle is checked: centre (100, 80) and r 30 give the box from (70,
                // 50) to (130, 110).
                inside (unit + " " + k["key"].toString(), c ? std::optional<Box> (Box (c->x - r, c->y - r, 2 * r, 2 * r)) : std::nullopt);
            }
        if (auto* leds = d["leds"].getArray())
            for (const auto& p : *leds)
                insidePoint (unit + " led", pointOf (p));
    }

    // Sprites: each frame lies inside the picture it is drawn over; one of another unit's
    // controls, seen at the picture's edge, at least meets it.
    const auto sprites = [&] (const juce::var& index, const juce::String& where)
    {
        for (const auto* section : { "knobs", "faders", "faderBackground" })
            for (const auto& name : membersOf (index[section]))
            {
                const auto e = index[section][juce::Identifier (name)];
                // A square frame gives its side once as "tile"; others give "w" and "h". The
                // origin is the frame's top left corner in the picture it is drawn over.
                const auto w = e.hasProperty ("tile") ? (int) e["tile"] : (int) e["w"];
                const auto h = e.hasProperty ("tile") ? (int) e["tile"] : (int) e["h"];
                const auto o = pointOf (e["origin"]);
                const auto frame = o ? std::optional<Box> (Box (o->x, o->y, (float) w, (float) h)) : std::nullopt;
                // Everything in the room, a fader background and a unit's own controls must lie
                // wholly inside. For a close-up, where is the name of the sprite folder, so "eq"
                // claims the names that start with "eq_".
                if (where == "room" || name == "__background" || name.startsWith (where + "_"))
                    inside (where + " " + name, frame);
                else
                    EXPECT_TRUE (frame.has_value() && pictureSpace.intersects (*frame)) << where << " " << name;
            }
    };
    sprites (doc ("sprites/index.json"), "room");
    for (const auto& entry : juce::RangedDirectoryIterator (artDir().getChildFile ("close/sprites"), true, "index.json", juce::File::findFiles))
        sprites (*parse (entry.getFile()), entry.getFile().getParentDirectory().getFileName());

    const auto office = doc ("office.json");
    const Box res (0.0f, 0.0f, (float) office["res"][0], (float) office["res"][1]);
    // The office document states its own resolution, and the places below are checked against the
    // common picture space, so the two must be the same.
    EXPECT_EQ (res, pictureSpace);
    inside ("phone_box", boxOf (office["wide"]["phone_box"]));
    inside ("phone body", boxOf (office["phone"]["body"]));
    for (const auto& name : membersOf (office["phone"]["keys"]))
    {
        const auto key = office["phone"]["keys"][juce::Identifier (name)];
        inside (name + " row", boxOf (key["row"]));
        // The places are nested: the key within its row, and the row within the body of the phone.
        EXPECT_TRUE (boxOf (key["row"])->contains (*boxOf (key["key"]))) << name;
        EXPECT_TRUE (boxOf (office["phone"]["body"])->contains (*boxOf (key["row"]))) << name;
    }
}

TEST (ArtSet, PatchAndNotePicturesHaveTheirBoxSize)
{
    const auto patches = allPatches();
    // Keeps the loop below from passing on a nearly empty list.
    EXPECT_GT (patches.size(), 100u);
    for (const auto& patch : patches)
    {
        SCOPED_TRACE ((patch.owner + " " + patch.name).toStdString());
        ASSERT_TRUE (patch.file.existsAsFile()) << patch.file.getFullPathName();
        const auto picture = load (patch.file);
        ASSERT_TRUE (picture.isValid());
        EXPECT_TRUE (picture.hasAlphaChannel());
        // The box gives the place and the picture its pixels, so the sizes must match: a box from
        // (10, 20) to (42, 52) needs a picture of 32 by 32.
        EXPECT_EQ (picture.getBounds(), patch.box.toNearestInt().withZeroOrigin());
        // With a fraction in a corner the patch could not be laid on the picture pixel for pixel.
        EXPECT_EQ (patch.box, patch.box.toNearestInt().toFloat()) << "a patch box in whole pixels";
    }

    for (const auto* colour : { "yellow", "blue", "pink" })
    {
        const auto room = boxOf (doc ("note.json")[colour]["box"]);
        ASSERT_TRUE (room.has_value());
        EXPECT_EQ (pngSize (artDir().getChildFile (juce::String ("note_") + colour + ".png")), room->toNearestInt().withZeroOrigin());
        const auto office = boxOf (doc ("office_note.json")[colour]["box"]);
        ASSERT_TRUE (office.has_value());
        EXPECT_EQ (pngSize (artDir().getChildFile (juce::String ("office_note_") + colour + ".png")), office->toNearestInt().withZeroOrigin());
    }

    // Strips: count frames of the indexed size, stacked.
    const auto strips = [] (const juce::var& index, const juce::File& folder)
    {
        for (const auto* section : { "knobs", "faders", "faderBackground" })
            for (const auto& name : membersOf (index[section]))
            {
                const auto e = index[section][juce::Identifier (name)];
                const auto w = e.hasProperty ("tile") ? (int) e["tile"] : (int) e["w"];
                const auto h = e.hasProperty ("tile") ? (int) e["tile"] : (int) e["h"];
                // The frames are stacked downwards: 31 frames of 64 by 64 make a strip of 64 by
                // 1984.
                EXPECT_EQ (pngSize (folder.getChildFile (e["file"].toString())), juce::Rectangle<int> (w, h * (int) e["count"])) << name;
                // An odd count has one frame exactly in the middle: with 31, frame 15 has fifteen
                // on either side. The pixel tests below use count / 2 for mid travel. The
                // background does not move, and gate_MODE is a switch with two positions.
                if (juce::String (section) != "faderBackground" && name != "gate_MODE")
                {
                    EXPECT_EQ ((int) e["count"] % 2, 1) << name << ": the middle frame must be mid travel";
                }
            }
    };
    strips (doc ("sprites/index.json"), artDir().getChildFile ("sprites"));
    for (const auto& entry : juce::RangedDirectoryIterator (artDir().getChildFile ("close/sprites"), true, "index.json", juce::File::findFiles))
        strips (*parse (entry.getFile()), entry.getFile().getParentDirectory());
}

// A canvas is drawn into its quad, so the quad needs the same proportions or what is on the screen
// looks stretched.
TEST (ArtSet, ScreenQuadsHaveTheAspectOfTheirCanvas)
{
    const struct
    {
        const char* document;
        const char* path;
        float aspect;
    } cases[] = {
        { "close/tape.json", "screenquad", 1840.0f / 520.0f },
        { "close/metronome.json", "screenquad", 1000.0f / 583.0f },
        { "close/paper.json", "screenquad", 630.0f / 891.0f },
        { "close/above.json", "tape_screen", 1840.0f / 520.0f },
        { "close/above.json", "metro_screen", 1000.0f / 583.0f },
        { "close/table.json", "tape_screen", 1840.0f / 520.0f },
        { "close/table.json", "metro_screen", 1000.0f / 583.0f },
        { "scene.json", "tape/screen", 1840.0f / 520.0f },
        { "scene.json", "metronome/screen", 1000.0f / 583.0f },
        { "close/note_yellow.json", "screenquad", 1.0f },
        { "close/frame3.json", "screenquad", 1.0f },
        { "office_note.json", "pink/quad", 1.0f },
        { "office_note.json", "pink/close_quad", 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.document) + " " + c.path);
        auto v = doc (c.document);
        // Walks down the path one name at a time, so "tape/screen" ends at the screen of the tape;
        // a name that is not there leaves a void var, which quadOf refuses.
        for (const auto& part : juce::StringArray::fromTokens (c.path, "/", ""))
        {
            const juce::var inner = v[juce::Identifier (part)]; // a copy: v's object goes away below
            v = inner;
        }
        const auto q = quadOf (v);
        ASSERT_TRUE (q.has_value());
        EXPECT_TRUE (nonDegenerate (*q));
        // The tolerance is three per cent of the expected value, about 0.106 for 1840 / 520 =
        // 3.54.
        EXPECT_NEAR (aspectOf (*q), c.aspect, c.aspect * 0.03f);
    }
    for (int i = 0; i < 8; ++i)
    {
        // The members of "frames" are named by number, "0" to "7". Only their shape is checked, as
        // no aspect is fixed here.
        const auto q = quadOf (doc ("close/above.json")["frames"][juce::Identifier (juce::String (i))]);
        ASSERT_TRUE (q.has_value()) << i;
        EXPECT_TRUE (nonDegenerate (*q)) << i;
    }
    const auto hubs = doc ("close/tape.json")["hubs"];
    ASSERT_EQ (hubs.size(), 2);
    const auto window = boundsOf (*quadOf (doc ("close/tape.json")["window"]));
    // A hub is x, y and radius; the square around its circle must lie in the box around the
    // window.
    for (const auto& h : *hubs.getArray())
        EXPECT_TRUE (window.contains (Box ((float) h[0] - (float) h[2], (float) h[1] - (float) h[2], 2 * (float) h[2], 2 * (float) h[2])));
}

// Compares each pair once. Areas that only share an edge do not intersect and pass; the message
// names both areas of a pair that does.
void expectNoOverlap (const std::vector<std::pair<juce::String, Box>>& areas)
{
    for (size_t i = 0; i < areas.size(); ++i)
        for (size_t j = i + 1; j < areas.size(); ++j)
            EXPECT_FALSE (areas[i].second.intersects (areas[j].second)) << areas[i].first << " overlaps " << areas[j].first;
}

TEST (ArtSet, ClickAreasOfOneLevelDoNotOverlap)
{
    // The room: what a click there can open, with the growth the view gives each area.
    const auto scene = doc ("scene.json");
    std::vector<std::pair<juce::String, Box>> room;
    for (const auto& name : membersOf (scene["pedals"]))
        room.push_back ({ name, *boxOf (scene["pedals"][juce::Identifier (name)]["box"]) });
    // The panel and the target "amp_head" are joined into one area for the amplifier. Listed
    // apart, they could overlap and fail although they belong to the same unit.
    auto amp = boxOf (scene["amp"]["panel"])->expanded (14.0f, 40.0f);
    for (const auto& t : *scene["targets"].getArray())
    {
        const auto b = *boxOf (t["box"]);
        if (t["name"].toString() == "amp_head")
            amp = amp.getUnion (b);
        else
            room.push_back ({ t["name"].toString(), b });
    }
    room.push_back ({ "amp", amp });
    for (const auto* unit : { "meter", "metronome", "tape", "paper", "table" })
        room.push_back ({ unit, *boxOf (scene[unit]["box"]) });
    // The growth here and for the amplifier and the note repeats that of the view; when it changes
    // there, the numbers here have to follow.
    room.push_back ({ "clock", boxOf (scene["clock"]["case"])->expanded (10.0f) });
    room.push_back ({ "note", boundsOf (*quadOf (doc ("note.json")["yellow"]["quad"])).expanded (6.0f) });
    expectNoOverlap (room);

    // Each close-up: its keys, switch, knob grab circles, fader grab lines, screen and window.
    for (const auto& unit : closeUnits)
    {
        SCOPED_TRACE (unit.toStdString());
        const auto d = doc ("close/" + unit + ".json");
        // The list starts afresh for each unit, because areas of different close-ups are never on
        // screen together.
        std::vector<std::pair<juce::String, Box>> areas;
        for (const auto& name : membersOf (d["buttons"]))
            areas.push_back ({ name, *boxOf (d["buttons"][juce::Identifier (name)]) });
        for (const auto& name : membersOf (d["others"]))
            areas.push_back ({ "other " + name, *boxOf (d["others"][juce::Identifier (name)]) });
        if (d.hasProperty ("switch"))
            areas.push_back ({ "switch", *boxOf (d["switch"]) });
        for (const auto& name : membersOf (d["switches"]))
            areas.push_back ({ "switch " + name, *boxOf (d["switches"][juce::Identifier (name)]) });
        for (const auto* key : { "screenquad", "window" })
            if (d.hasProperty (key))
                areas.push_back ({ key, boundsOf (*quadOf (d[key])) });
        if (auto* knobs = d["knobs"].getArray())
            for (const auto& k : *knobs)
            {
                const auto c = *pointOf (k["px"]);
                // The grab circle reaches 8 pixels past the knob and is treated as the square
                // around it, which is stricter at the corners: r 30 gives a box 76 wide.
                const auto r = (float) k["r"] + 8.0f;
                areas.push_back ({ k["key"].toString(), Box (c.x - r, c.y - r, 2 * r, 2 * r) });
            }
        if (auto* faders = d["faders"].getArray())
            for (const auto& f : *faders)
            {
                const auto grab = (float) f["w"] * 1.1f + 6.0f;
                // The box between the two ends of an upright track has no width, so it is widened
                // by half the grab width on either side. A cap of width 20 gives 20 * 1.1 + 6 =
                // 28, so 14 each way. The two ends may come in either order.
                areas.push_back ({ f["key"].toString(), Box (*pointOf (f["hi"]), *pointOf (f["lo"])).expanded (grab * 0.5f, 0.0f) });
            }
        expectNoOverlap (areas);
    }

    const auto office = doc ("office.json");
    std::vector<std::pair<juce::String, Box>> keys;
    for (const auto& name : membersOf (office["phone"]["keys"]))
        keys.push_back ({ name, *boxOf (office["phone"]["keys"][juce::Identifier (name)]["row"]) });
    expectNoOverlap (keys);
}

TEST (ArtSet, NamingPitfallsAreAvoided)
{
    // Directly in close/: only unit pictures (lower-case .png), light pictures and documents.
    for (const auto& entry : juce::RangedDirectoryIterator (artDir().getChildFile ("close"), false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        if (file.hasFileExtension ("zbart"))
            continue;
        const auto stem = file.getFileNameWithoutExtension();
        SCOPED_TRACE (file.getFileName().toStdString());
        // Compared as text, so ".PNG" fails; a file system that tells upper from lower case would
        // not find it under the other name.
        EXPECT_TRUE (file.getFileExtension() == ".png" || file.getFileExtension() == ".json");
        EXPECT_FALSE (stem.startsWith ("_") || stem.contains ("_ledon"));
        // A light picture is judged by the unit it belongs to: "table_light" counts as "table".
        // above_off is the only other extra picture allowed.
        const auto unit = stem.endsWith ("_light") ? stem.dropLastCharacters (6) : stem;
        EXPECT_TRUE (closeUnits.contains (unit) || unit == "above_off");
        if (unit.startsWith ("frame"))
        {
            EXPECT_TRUE (unit.length() == 6 && unit.getLastCharacter() >= '0' && unit.getLastCharacter() <= '7');
        }
    }

    // Every file a document names exists with exactly that name, inside the folder.
    for (const auto& patch : allPatches())
    {
        EXPECT_FALSE (patch.file.getFullPathName().contains ("..")) << patch.name;
        // A record must not lead out of the art folder, for instance by a path with steps upwards.
        EXPECT_TRUE (patch.file.isAChildOf (artDir())) << patch.name;
        EXPECT_TRUE (patch.file.getParentDirectory().getChildFile (patch.file.getFileName()).existsAsFile());
        // The patches of close-ups have a folder of their own, away from the unit pictures in
        // close/; those of the room need not be in it.
        if (patch.owner != "scene.json")
        {
            EXPECT_TRUE (patch.file.isAChildOf (artDir().getChildFile ("close/lit"))) << patch.name;
        }
    }

    const auto scene = doc ("scene.json");
    for (const auto& name : membersOf (scene["pedals"]))
        for (const auto& led : *scene["pedals"][juce::Identifier (name)]["leds"].getArray())
            EXPECT_TRUE (led["key"].toString().isNotEmpty()) << name << ": a keyless LED takes every entry named like its pedal";

    std::set<float> frameLefts;
    int frames = 0;
    for (const auto& t : *scene["targets"].getArray())
        if (t["kind"].toString() == "art")
        {
            ++frames;
            // Two frames with the same left edge would collapse into one entry of the set, so its
            // size shows a tie that the count of frames would not.
            frameLefts.insert (boxOf (t["box"])->getX());
            EXPECT_TRUE (quadOf (t["quad"]).has_value());
            EXPECT_TRUE (nonDegenerate (*quadOf (t["quad"])));
        }
    EXPECT_EQ (frames, 8);
    EXPECT_EQ (frameLefts.size(), 8u) << "frames are numbered by their left edge";

    // The lamps come in two rows of equal length, so their number is even, and the close-up must
    // have as many as the room.
    const auto meterLeds = scene["meter"]["leds"].size();
    EXPECT_TRUE (meterLeds >= 4 && meterLeds % 2 == 0) << meterLeds;
    EXPECT_EQ (doc ("close/meter.json")["leds"].size(), meterLeds);
    const auto led = *pointOf (scene["metronome"]["led"]);
    // Refuses a lamp at exactly (0, 0), the place a point has when nothing was set; one coordinate
    // alone may be zero.
    EXPECT_TRUE (led.x > 0.0f || led.y > 0.0f);
    for (const auto& c : *scene["cables"].getArray())
        EXPECT_GE (c["points"].size(), 14);
    EXPECT_EQ (scene["rendered_knob_strips"], juce::var (false));
    EXPECT_FALSE (doc ("close/metronome.json").hasProperty ("metro_screen"));
}

// ---- Pixels.

struct Mean
{
    double r = 0, g = 0, b = 0, a = 0;
    // The weights add up to 1, so a grey of 100 has a luma of 100, on the scale of 0 to 255 of the
    // channels.
    double luma() const { return 0.3 * r + 0.59 * g + 0.11 * b; }
};

// Without an area, the whole picture is averaged. Every second pixel each way is read, a quarter
// of them: an area of 100 by 100 gives 2500 samples. Transparent pixels count as much as opaque
// ones, and the image must be valid, as n would otherwise stay 0 in the division.
Mean meanOf (const juce::Image& image, juce::Rectangle<int> area = {})
{
    if (area.isEmpty())
        area = image.getBounds();
    Mean m;
    double n = 0;
    for (int y = area.getY(); y < area.getBottom(); y += 2)
        for (int x = area.getX(); x < area.getRight(); x += 2)
        {
            const auto c = image.getPixelAt (x, y);
            m.r += c.getRed();
            m.g += c.getGreen();
            m.b += c.getBlue();
            m.a += c.getAlpha();
            ++n;
        }
    m.r /= n, m.g /= n, m.b /= n, m.a /= n;
    return m;
}

TEST (ArtSet, LitAndOffPlatesDifferAsTheCrossFadeNeeds)
{
    const auto lit = load (artDir().getChildFile ("room.png"));
    const auto off = load (artDir().getChildFile ("room_off.png"));
    ASSERT_TRUE (lit.isValid() && off.isValid());
    // The plate has no alpha channel, so nothing behind it can show through.
    EXPECT_EQ (lit.getFormat(), juce::Image::RGB);
    const auto l = meanOf (lit), o = meanOf (off);
    EXPECT_GT (l.luma(), o.luma() * 2.0) << "the lamp-lit room is much brighter";
    // Compares channels within one plate, so this is about the tint and holds whatever the
    // brightness.
    EXPECT_GT (l.r, l.b * 1.2) << "lamp light is warm";
    EXPECT_GT (o.b, o.r * 1.2) << "the room without the lamp is blue";

    // The pool of light under the lamp against a corner of the room.
    const auto pool = meanOf (lit, { 1150, 420, 100, 100 }), corner = meanOf (lit, { 0, 0, 100, 100 });
    EXPECT_GT (pool.luma(), corner.luma() * 2.0);

    const auto aboveLit = load (artDir().getChildFile ("close/above.png"));
    const auto aboveOff = load (artDir().getChildFile ("close/above_off.png"));
    EXPECT_GT (meanOf (aboveLit).luma(), meanOf (aboveOff).luma() * 2.0);
}

TEST (ArtSet, LightMapsAreNeutralGreyWithABrighterPool)
{
    for (const auto* name : { "room_light.png", "close/above_light.png", "close/table_light.png", "close/frame0_light.png" })
    {
        SCOPED_TRACE (name);
        const auto map = load (artDir().getChildFile (name));
        ASSERT_TRUE (map.isValid());
        int lo = 255, hi = 0;
        std::vector<int> values;
        // Every seventh pixel each way, 272 by 150 or 40800 samples of a 1900 by 1050 map, is
        // plenty for the extremes and the median.
        for (int y = 0; y < map.getHeight(); y += 7)
            for (int x = 0; x < map.getWidth(); x += 7)
            {
                const auto c = map.getPixelAt (x, y);
                // With equal channels the map can change brightness but not tint; this also lets
                // the rest of the test read red alone.
                ASSERT_TRUE (c.getRed() == c.getGreen() && c.getGreen() == c.getBlue()) << x << "," << y;
                lo = std::min (lo, (int) c.getRed());
                hi = std::max (hi, (int) c.getRed());
                values.push_back (c.getRed());
            }
        EXPECT_GT (lo, 80) << "no frame is lit to black";
        // A frame's close-up sees one small patch of wall: only the wide views hold the pool.
        if (juce::String (name) != "close/frame0_light.png")
        {
            // nth_element puts only the middle value in its place, which is all a median needs.
            // The median is used because a small bright pool hardly moves it, while it would raise
            // the mean. It may lie from 160 to 208.
            std::nth_element (values.begin(), values.begin() + (long) values.size() / 2, values.end());
            EXPECT_NEAR (values[values.size() / 2], 184, 24) << "neutral overall";
            // Together with the next check this makes sure the map is not flat: the median alone
            // would accept an even grey of 184.
            EXPECT_GT (hi, 212) << "the pool reaches the lighting cap";
            EXPECT_LT (lo, 160) << "and the corners are darker";
        }
    }
}

TEST (ArtSet, KeyArtLitAndPressedAreClearlyDifferent)
{
    for (const auto* unit : { "tape", "metronome" })
    {
        const auto d = doc (juce::String ("close/") + unit + ".json");
        for (const auto& name : membersOf (d["button_art"]))
        {
            // Starts from the lit pictures: "play_on" gives the key "play", whose other picture is
            // "play_pressed". A lit key therefore needs a pressed picture, or loading it fails
            // below.
            if (!name.endsWith ("_on"))
                continue;
            const auto key = name.dropLastCharacters (3);
            SCOPED_TRACE ((juce::String (unit) + " " + key).toStdString());
            const auto close = artDir().getChildFile ("close");
            const auto on = load (close.getChildFile (d["button_art"][juce::Identifier (name)]["file"].toString()));
            const auto pressed = load (close.getChildFile (d["button_art"][juce::Identifier (key + "_pressed")]["file"].toString()));
            ASSERT_TRUE (on.isValid() && pressed.isValid());
            // The margin is 25 of 255 levels, averaged over the whole key.
            EXPECT_GT (meanOf (on).luma(), meanOf (pressed).luma() + 25.0);
        }
    }
}

TEST (ArtSet, LampPatchesAreBrightDiscsCentredInTheirBox)
{
    for (const auto& patch : allPatches())
    {
        // Keys are also patches but fill their box with a picture of a key, so the rules for a
        // round lamp do not apply.
        if (patch.owner.contains ("button_art"))
            continue;
        SCOPED_TRACE ((patch.owner + " " + patch.name).toStdString());
        const auto picture = load (patch.file);
        const auto centre = picture.getPixelAt (picture.getWidth() / 2, picture.getHeight() / 2);
        // Almost opaque and bright in the middle, almost clear in the corner: laid over the
        // picture, the patch shows a round light and not the edges of its box.
        EXPECT_GT (centre.getAlpha(), 230);
        EXPECT_GT (centre.getBrightness(), 0.9f);
        EXPECT_LT (picture.getPixelAt (0, 0).getAlpha(), 10);
    }
}

TEST (ArtSet, GrilleFrontIsOpenExactlyOverTheCloth)
{
    const auto grille = load (artDir().getChildFile ("grille_front.png"));
    ASSERT_TRUE (grille.isValid());
    const auto origin = *pointOf (doc ("grille_front.json")["origin"]);
    // The cloth is given in the room and the grille picture starts at its own origin, so the
    // origin is taken off. With the origin at (1000, 600), a cloth at (1040, 650) begins at (40,
    // 50) in the picture.
    const auto cloth = boxOf (doc ("scene.json")["cab"]["grille"])->translated (-origin.x, -origin.y).toNearestInt();
    // The probes below read the pixels just outside the cloth, so the picture needs at least one
    // pixel of margin around it.
    ASSERT_TRUE (grille.getBounds().contains (cloth.expanded (1)));
    // An average of exactly 0 means that each sampled pixel is fully clear.
    EXPECT_EQ (meanOf (grille, cloth).a, 0.0);
    // The right and bottom of a rectangle are one past its last pixel, so those corners are
    // already outside; the top and left need one pixel taken off.
    for (auto p : { cloth.getTopLeft() - juce::Point<int> (1, 1), cloth.getBottomRight(), cloth.getTopRight().withY (cloth.getY() - 1) })
        EXPECT_EQ (grille.getPixelAt (p.x, p.y).getAlpha(), 255) << p.toString();
}

// The close-up photograph shows no bright pointer at mid travel, so the stable pointer cut
// out of the strip's middle frame finds the pointer: more than seven pixels brighter than
// the photograph in the band above the knob's centre.
TEST (ArtSet, MiddleStripFrameShowsAPointerTheCloseUpDoesNot)
{
    for (const auto* unit : { "gate", "comp", "drive", "delay", "reverb" })
    {
        const auto d = doc (juce::String ("close/") + unit + ".json");
        const auto photo = load (artDir().getChildFile (juce::String ("close/") + unit + ".png"));
        const auto index = doc (juce::String ("close/sprites/") + unit + "/index.json");
        for (const auto& k : *d["knobs"].getArray())
        {
            const auto key = k["key"].toString();
            SCOPED_TRACE (key.toStdString());
            const auto e = index["knobs"][juce::Identifier (key)];
            const auto strip = load (artDir().getChildFile (juce::String ("close/sprites/") + unit + "/" + e["file"].toString()));
            ASSERT_TRUE (strip.isValid());
            const auto tile = (int) e["tile"], count = (int) e["count"];
            const auto origin = *pointOf (e["origin"]);
            const auto c = *pointOf (k["px"]);
            const auto ex = *pointOf (k["ex"]), ey = *pointOf (k["ey"]);
            const auto det = ex.x * ey.y - ex.y * ey.x;
            // ex and ey are the knob's own axes as vectors in the picture. Were they parallel, or
            // one of them zero, the determinant would vanish and u and v below could not be worked
            // out.
            ASSERT_GT (std::abs (det), 1.0e-5f);
            int bright = 0;
            for (int y = 0; y < tile; ++y)
                for (int x = 0; x < tile; ++x)
                {
                    const Pt dd (origin.x + (float) x - c.x, origin.y + (float) y - c.y);
                    // Solves dd = u * ex + v * ey, which gives the pixel's place in the knob's own
                    // measure however the knob is tilted or scaled. With ex (40, 0) and ey (0,
                    // -40) the determinant is -1600, and a pixel 20 above the centre gets u = 0
                    // and v = 0.5.
                    const auto u = (dd.x * ey.y - dd.y * ey.x) / det, v = (dd.y * ex.x - dd.x * ex.y) / det;
                    // Keeps a narrow band along ey, from just past the centre to slightly beyond
                    // the length of the axis.
                    if (std::abs (u) > 0.2f || v < 0.08f || v > 1.04f)
                        continue;
                    // The middle frame starts count / 2 tiles down the strip: with 31 frames, at
                    // row 15 * tile. The photograph is read at the same spot, shifted by the
                    // frame's origin.
                    const auto s = strip.getPixelAt (x, (count / 2) * tile + y);
                    const auto p = photo.getPixelAt ((int) origin.x + x, (int) origin.y + y);
                    // Each pixel counts by its strongest channel, so a coloured pointer is found
                    // as well as a white one. 0.025 is a little over 6 of 255 levels, so a
                    // difference of 7 is the least that counts.
                    const auto diff = (float) std::max ({ s.getRed(), s.getGreen(), s.getBlue() }) / 255.0f - (float) std::max ({ p.getRed(), p.getGreen(), p.getBlue() }) / 255.0f;
                    if (diff > 0.025f && s.getAlpha() != 0)
                        ++bright;
                }
            EXPECT_GT (bright, 7);
            EXPECT_LT (strip.getPixelAt (0, 0).getAlpha(), 10) << "transparent outside the knob";
        }
    }
}

// A pedal's close-up turns a pointer over each pedal knob it shows, its own and its
// neighbours': its photograph shows those knobs bare, with no pointer fixed at 12 o'clock.
TEST (ArtSet, PedalCloseUpsShowTheirKnobsWithoutAPointer)
{
    const auto brightness = [] (const juce::Image& image, Pt p)
    {
        const auto c = image.getPixelAt (juce::roundToInt (p.x), juce::roundToInt (p.y));
        // The strongest channel, from 0 to 1, at the nearest pixel.
        return (float) std::max ({ c.getRed(), c.getGreen(), c.getBlue() }) / 255.0f;
    };
    for (const auto* unit : { "gate", "comp", "drive", "delay", "reverb" })
    {
        const auto d = doc (juce::String ("close/") + unit + ".json");
        const auto photo = load (artDir().getChildFile (juce::String ("close/") + unit + ".png"));
        ASSERT_TRUE (photo.isValid()) << unit;
        int knobs = 0;
        // "knobs" holds the unit's own and "otherknobs" the neighbours' that are also in the
        // picture; a turning pointer is drawn over both, so both must be bare.
        for (const auto* list : { "knobs", "otherknobs" })
            if (auto* records = d[list].getArray())
                for (const auto& k : *records)
                {
                    SCOPED_TRACE ((juce::String (unit) + " " + k["key"].toString()).toStdString());
                    const auto c = *pointOf (k["px"]);
                    const auto r = (float) k["r"];
                    // Straight up from the centre against the darker of its two sides: a dark
                    // pointer there shows as 0.1 or more.
                    float stripe = 0.0f;
                    for (int i = 0; i < 8; ++i)
                    {
                        // Eight points from 0.3 to 0.6 of the radius above the centre, each
                        // compared with the knob's face 0.28 of the radius to its left and right.
                        const auto up = c.translated (0.0f, -r * (0.3f + 0.3f * (float) i / 7.0f));
                        // Positive only where the middle is darker than both sides, so light
                        // falling from one side does not look like a pointer. Sides of 0.5 and 0.6
                        // around a pointer of 0.35 add 0.15; an even face adds 0.
                        stripe += std::min (brightness (photo, up.translated (-0.28f * r, 0.0f)), brightness (photo, up.translated (0.28f * r, 0.0f)))
                                  - brightness (photo, up);
                    }
                    EXPECT_LT (stripe / 8.0f, 0.04f);
                    ++knobs;
                }
        EXPECT_GE (knobs, 4) << unit << ": its own knobs and a neighbour's";
    }
}

// Whatever of another unit a close-up's camera sees is drawn there where its control is, as in
// the room: each knob and fader with a strip of its own, each lamp (whole in the picture) as a
// lamp the view lights. Only the room's knobs, faders and lamps are looked for.
TEST (ArtSet, EveryControlAndLampACloseUpSeesIsDrawnThere)
{
    using namespace RoomArt;
    // Finds the camera a close-up was taken with: pedals by their index in pedals(), frames by the
    // number at the end of the name ("frame3" uses 3), all notes with the same one, and the rest
    // from the table. A unit without a camera gives nothing, which the loop below reports as a
    // failure.
    const auto cameraOf = [] (const juce::String& unit) -> std::optional<Camera>
    {
        for (int k = 0; k < (int) pedals().size(); ++k)
            if (unit == pedals()[(size_t) k].name)
                return pedalCamera (k);
        if (unit.startsWith ("frame"))
            return frameCamera (unit.getTrailingIntValue());
        if (unit.startsWith ("note_"))
            return noteCamera;
        const std::map<juce::String, Camera> others{ { "pedalboard", pedalboardCamera }, { "amp", ampCamera }, { "meter", meterCamera },
                                                     { "metronome", metronomeCamera }, { "tape", tapeCamera }, { "paper", paperCamera },
                                                     { "table", tableCamera }, { "clock", clockCamera }, { "guitar", guitarCamera },
                                                     { "above", aboveCamera } };
        if (const auto c = others.find (unit); c != others.end())
            return c->second;
        return std::nullopt;
    };

    // A knob or lamp in the room's coordinates, with the unit it belongs to. Each camera later
    // maps it into its own picture, so one list serves all the close-ups.
    struct Thing
    {
        juce::String name, unit;
        Pt centre;
        float radius;
    };
    std::vector<Thing> knobs, lamps;
    for (int k = 0; k < (int) pedals().size(); ++k)
    {
        const auto& p = pedals()[(size_t) k];
        // Knobs and LEDs are laid out from the top left corner of their pedal, so that corner is
        // added to get a place in the room.
        for (const auto& knob : p.knobs)
            knobs.push_back ({ juce::String (p.name) + "_" + knob.param, p.name, pedalBox (k).getTopLeft() + Pt (knob.x, knob.y), knob.r });
        for (size_t i = 0; i < p.leds.size(); ++i)
        {
            const auto& led = p.leds[i];
            // The first LED of a pedal is named after it, the gate's first is its check lamp.
            lamps.push_back ({ juce::String (led.key) == "gate" ? "gate_check" : led.key, p.name, pedalBox (k).getTopLeft() + Pt (led.x, led.y), led.radius * 900.0f });
        }
    }
    for (const auto& k : ampKnobs())
        knobs.push_back ({ juce::String ("amp_") + k.param, "amp", { k.x, ampKnobY }, ampKnobR });
    for (const auto& k : meterKnobs())
        knobs.push_back ({ k.key, "meter", { k.x, meterKnobY }, meterKnobR });
    lamps.push_back ({ "amp", "amp", ampJewel, ampJewelR });
    // Row 0 is the input and row 1 the output; the names made here must match those in the
    // documents, such as meter_IN0.
    for (int row = 0; row < 2; ++row)
        for (int j = 0; j < meterLedsPerRow; ++j)
            lamps.push_back ({ (row == 0 ? "meter_IN" : "meter_OUT") + juce::String (j), "meter", meterLed (row, j), meterLedRadius * 900.0f });
    lamps.push_back ({ "metronome", "metronome", metronomeLed, 6.0f });
    lamps.push_back ({ "tape", "tape", tapeLoopLed, 4.5f });
    // A fader: its track with the cap's reach at either end (3 widths across, 2.2 along).
    struct Fader
    {
        juce::String name, unit;
        Box room;
    };
    std::vector<Fader> faders;
    const auto track = [] (Pt lo, Pt hi, float w)
    { return Box (hi, lo).expanded (1.5f * w, 1.1f * w); };
    // The equaliser is taken to be pedal 3 in pedals(); if the order of the pedals changes, this
    // index has to change too.
    for (int i = 0; i < 7; ++i)
        faders.push_back ({ juce::String ("eq_") + eqBands()[(size_t) i], "eq",
                            track (pedalBox (3).getTopLeft() + Pt (eqFaderX (i), eqFaderLoY), pedalBox (3).getTopLeft() + Pt (eqFaderX (i), eqFaderHiY), eqFaderW) });
    faders.push_back ({ "tape_LEVEL", "tape", track (tapeFaderLo, tapeFaderHi, tapeFaderW) });

    // For lists of records that each carry a "key"; membersOf is for objects whose member names
    // are the keys. A missing list gives no keys.
    const auto keysOf = [] (const juce::var& list)
    {
        juce::StringArray keys;
        if (auto* a = list.getArray())
            for (const auto& e : *a)
                keys.add (e["key"].toString());
        return keys;
    };

    for (const auto& unit : closeUnits)
    {
        SCOPED_TRACE (unit.toStdString());
        const auto camera = cameraOf (unit);
        ASSERT_TRUE (camera.has_value());
        const auto d = doc ("close/" + unit + ".json");
        // A close-up may do without a sprite index. It then counts as having no strips, which
        // fails only if a control of another unit is in view.
        const auto index = parse (artDir().getChildFile ("close/sprites/" + unit + "/index.json")).value_or (juce::var());
        // Maps the circle into the close-up and scales its radius by the zoom. shrink leaves out
        // what barely touches the edge: radius 10 at zoom 3 with shrink 2 gives 28, a box 56 wide.
        // The radius never goes below 0.
        const auto seenBy = [&] (const Thing& t, float shrink)
        {
            const auto c = camera->map (t.centre);
            const auto r = juce::jmax (0.0f, t.radius * camera->zoom - shrink);
            return Box (c.x - r, c.y - r, 2.0f * r, 2.0f * r);
        };

        // Both are needed: the record in the document says where the knob is, and the strip in the
        // index is what gets drawn there.
        for (const auto& k : knobs)
            if (k.unit != unit && pictureSpace.intersects (seenBy (k, 2.0f)))
            {
                EXPECT_TRUE (keysOf (d["otherknobs"]).contains (k.name)) << k.name;
                EXPECT_TRUE (membersOf (index["knobs"]).contains (k.name)) << k.name << " has a strip";
            }
        // As for the knobs, with the fader's whole reach mapped into the close-up and two pixels
        // taken off each side.
        for (const auto& f : faders)
            if (f.unit != unit && pictureSpace.intersects (camera->map (f.room).reduced (2.0f)))
            {
                EXPECT_TRUE (keysOf (d["otherfaders"]).contains (f.name)) << f.name;
                EXPECT_TRUE (membersOf (index["faders"]).contains (f.name)) << f.name << " has a strip";
            }
        // A unit's own controls are its own, not another's.
        for (const auto& name : keysOf (d["otherknobs"]))
            EXPECT_FALSE (name.startsWith (unit + "_")) << name;

        // A lamp must be wholly in the picture to be asked for, unlike a knob, for which a part is
        // enough. The unit's own lamps are included here.
        for (const auto& l : lamps)
        {
            if (!pictureSpace.contains (seenBy (l, 0.0f)))
                continue;
            // "otherleds" and "leds" hold a pedal's first LED, named after it (the gate's check lamp).
            const auto first = l.name == l.unit || l.name == "gate_check";
            // Any of three records will do: a lamp patch of that name, an "otherleds" entry under
            // the pedal's name, or the unit's own "ledon". The last two serve only a first LED, so
            // others need a patch.
            const auto drawn = membersOf (d["lamp_patches"]).contains (l.name) || (first && membersOf (d["otherleds"]).contains (l.unit))
                               || (first && l.unit == unit && d.hasProperty ("ledon"));
            EXPECT_TRUE (drawn) << l.name;
        }
    }
}

// The background fader sprite is the photograph with its caps taken away: identical almost
// everywhere, different where the caps were, so it can be laid over the picture unseen.
TEST (ArtSet, FaderBackgroundMatchesThePhotographBesideTheCaps)
{
    for (const auto* unit : { "eq", "tape" })
    {
        SCOPED_TRACE (unit);
        const auto photo = load (artDir().getChildFile (juce::String ("close/") + unit + ".png"));
        const auto e = doc (juce::String ("close/sprites/") + unit + "/index.json")["faderBackground"]["__background"];
        const auto tracks = load (artDir().getChildFile (juce::String ("close/sprites/") + unit + "/" + e["file"].toString()));
        ASSERT_TRUE (photo.isValid() && tracks.isValid());
        const auto origin = *pointOf (e["origin"]);
        int differ = 0, total = 0;
        for (int y = 0; y < tracks.getHeight(); ++y)
            for (int x = 0; x < tracks.getWidth(); ++x, ++total)
            {
                const auto a = tracks.getPixelAt (x, y), b = photo.getPixelAt ((int) origin.x + x, (int) origin.y + y);
                // The three channel differences are added up: 4 in each makes 12 and still counts
                // as the same, which allows for small rounding differences.
                if (std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) > 12)
                    ++differ;
            }
        // Both limits go with the size of the sprite: in one of 400 by 300, more than 1200 and
        // fewer than 20000 pixels must differ. Too few would mean that the caps are still there,
        // too many that the background itself is different.
        EXPECT_GT (differ, total / 100) << "the caps are gone";
        EXPECT_LT (differ, total / 6) << "and nothing else changed";
    }
}

// The room's knob strips sit on the knobs of the plate: the middle frame's pointer, straight
// up from the knob's centre, is brighter than the plate there.
TEST (ArtSet, RoomKnobStripsSitOnThePlateKnobs)
{
    const auto plate = load (artDir().getChildFile ("room.png"));
    const auto index = doc ("sprites/index.json");
    for (const auto& name : membersOf (index["knobs"]))
    {
        SCOPED_TRACE (name.toStdString());
        const auto e = index["knobs"][juce::Identifier (name)];
        const auto strip = load (artDir().getChildFile ("sprites/" + e["file"].toString()));
        ASSERT_TRUE (strip.isValid());
        const auto tile = (int) e["tile"], count = (int) e["count"];
        const auto origin = *pointOf (e["origin"]);
        const auto centre = *pointOf (e["px"]);
        // An odd count has a middle frame, 15 of 31. An even one has none, so the first frame is
        // used, and the angle below is worked out for whichever frame was taken.
        const auto frame = count % 2 == 1 ? count / 2 : 0;
        // The gate's two-way switch shows its two positions as its two frames.
        const auto travel = name == "gate_MODE" ? RoomArt::gateModeStops()[(size_t) frame] : (float) frame / (float) std::max (1, count - 1);
        // The pointer turns through 280 degrees, centred on straight up: travel 0 is -140, 0.5 is
        // 0 and 1 is 140 degrees. Angles run clockwise from the top, as getPointOnCircumference
        // takes them.
        const auto angle = juce::degreesToRadians (travel * 280.0f - 140.0f);
        int bright = 0;
        // Steps of half a pixel outwards from near the centre, so no pixel on the line is skipped;
        // some are read twice, and bright counts samples, not pixels.
        for (float d = 2.0f; d < (float) tile * 0.4f; d += 0.5f)
        {
            const auto p = centre.getPointOnCircumference (d, angle);
            // p is in the room's picture; the strip needs it less the frame's origin and moved
            // down to the chosen frame.
            const auto s = strip.getPixelAt ((int) (p.x - origin.x), frame * tile + (int) (p.y - origin.y));
            const auto b = plate.getPixelAt ((int) p.x, (int) p.y);
            if (s.getAlpha() > 200 && s.getBrightness() > b.getBrightness() + 0.1f)
                ++bright;
        }
        EXPECT_GT (bright, 4);
    }
}

TEST (ArtSetVariants, EachVariantHoldsWhatItsTestsNeed)
{
    const auto painted = parse (variantDir ("painted").getChildFile ("scene.json"));
    ASSERT_TRUE (painted.has_value());
    // The painted and rendered variants differ in this flag, so tests can take either path by
    // choosing a folder.
    EXPECT_EQ ((*painted)["rendered_knob_strips"], juce::var (false));
    for (const auto& unit : closeUnits)
        EXPECT_TRUE (variantDir ("painted").getChildFile ("close/" + unit + ".png").existsAsFile()) << unit;

    const auto rendered = parse (variantDir ("rendered").getChildFile ("scene.json"));
    ASSERT_TRUE (rendered.has_value());
    EXPECT_EQ ((*rendered)["rendered_knob_strips"], juce::var (true));
    const auto gate = parse (variantDir ("rendered").getChildFile ("close/gate.json"));
    ASSERT_TRUE (gate.has_value());
    EXPECT_TRUE (membersOf ((*gate)["lamp_patches"]).contains ("gate_check"));
    EXPECT_TRUE (membersOf ((*gate)["lamp_patches"]).contains ("gate_reduction"));
    EXPECT_EQ (pngSize (variantDir ("rendered").getChildFile ("room.png")), juce::Rectangle<int> (1900, 1050));

    juce::StringArray minimal;
    for (const auto& entry : juce::RangedDirectoryIterator (variantDir ("minimal"), true, "*", juce::File::findFiles))
        minimal.add (entry.getFile().getRelativePathFrom (variantDir ("minimal")));
    // A directory is listed in no fixed order, so the names are sorted before the comparison. An
    // extra file fails as well, because this variant must hold nothing but these two.
    minimal.sort (false);
    EXPECT_EQ (minimal, juce::StringArray ({ "room.png", "scene.json" }));

    const auto broken = variantDir ("broken");
    const auto scene = parse (broken.getChildFile ("scene.json"));
    ASSERT_TRUE (scene.has_value()) << "the broken scene parses; its values are what is wrong";
    // More than the six real pedals, so it holds names that no pedal has.
    EXPECT_GT (membersOf ((*scene)["pedals"]).size(), 8);
    // The number is infinite, so the document parses and yet boxOf refuses this box.
    EXPECT_TRUE (std::isinf ((double) (*scene)["pedals"]["gate"]["box"][3]));
    for (const auto* unreadable : { "note.json", "grille_front.json", "close/amp.json", "close/above.json", "office.json" })
        EXPECT_FALSE (parse (broken.getChildFile (unreadable)).has_value()) << unreadable;
    // Valid JSON of the wrong kind: an array where a reader expects an object.
    EXPECT_TRUE ((*parse (broken.getChildFile ("office_note.json"))).isArray());
    const auto table = parse (broken.getChildFile ("close/table.json"));
    ASSERT_TRUE (table.has_value());
    EXPECT_TRUE (membersOf ((*table)["frames"]).contains ("-1")) << "a negative frame number";
    for (const auto* undecodable : { "room_off.png", "room_light.png", "grille_front.png", "note_blue.png", "close/meter.png" })
    {
        // The file has to be there, or the next check would pass for a missing picture instead of
        // one that cannot be decoded.
        EXPECT_TRUE (broken.getChildFile (undecodable).existsAsFile()) << undecodable;
        EXPECT_FALSE (load (broken.getChildFile (undecodable)).isValid()) << undecodable;
    }
    // The main plate stays readable, so the broken variant still has a room to show.
    EXPECT_TRUE (load (broken.getChildFile ("room.png")).isValid());
}

TEST (ArtSet, TwinsServeEveryPicture)
{
    int pictures = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (artDir(), true, "*.png;*.jpg", juce::File::findFiles))
    {
        const auto twin = ZB::PreparedArt::twinOf (entry.getFile());
        EXPECT_TRUE (twin.existsAsFile()) << entry.getFile().getFullPathName();
        ++pictures;
    }
    // Without a lower limit, a folder with no pictures would pass.
    EXPECT_GT (pictures, 150);
}
} // namespace

#endif
} // namespace TOV_UNITY_ID
