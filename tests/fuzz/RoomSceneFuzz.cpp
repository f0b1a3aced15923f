// The room's documents in the art folder (a damaged bundle or resource pack): the input is the
// scene, the sprite index, the post-it places and a close-up's description at once, over small
// plates. The view is built from them and painted, in the room and in the close-up.
#include "tests/fuzz/FuzzPaint.h"

#include "ui/room/TovView.h"

namespace
{
const juce::Colour plain (0xff806040);

juce::File artFolder()
{
    const auto art = FuzzSupport::scratch().getChildFile ("render").getChildFile ("ui");
    FuzzPaint::writePicture (art.getChildFile ("room.png"), 190, 105, plain);
    FuzzPaint::writePicture (art.getChildFile ("room_light.png"), 190, 105, plain);
    FuzzPaint::writePicture (art.getChildFile ("close/amp.png"), 190, 105, plain);
    FuzzPaint::writePicture (art.getChildFile ("sprites/strip.png"), 8, 64, plain);
    return art;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzPaint::initialiseWithFonts();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const auto art = artFolder();
    for (const auto* name : { "scene.json", "sprites/index.json", "note.json", "close/amp.json" })
        FuzzSupport::put (art.getChildFile (name), data, size);

    TovView view (art);
    view.stopTimer();
    view.setSize (320, 180);
    view.coverFit();
    view.warm = 1.0f;
    view.lampFade = 1.0f;
    view.powerOn = true;
    FuzzPaint::paint (view);

    view.unit = "amp";
    view.zoom = 1.0f;
    view.paintedUnit = "amp";
    FuzzPaint::paint (view);
    return 0;
}
