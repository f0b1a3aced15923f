// The room's documents in the art folder (a damaged bundle or resource pack): the input is the
// scene, the sprite index, the post-it places and a close-up's description at once, over small
// plates. The view is built from them and painted, in the room and in the close-up.
#include "tests/fuzz/FuzzSupport.h"

#include "ui/room/TovView.h"

namespace
{
void writePicture (const juce::File& file, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    image.clear (image.getBounds(), juce::Colour (0xff806040));
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

juce::File artFolder()
{
    const auto art = FuzzSupport::scratch().getChildFile ("render").getChildFile ("ui");
    writePicture (art.getChildFile ("room.png"), 190, 105);
    writePicture (art.getChildFile ("room_light.png"), 190, 105);
    writePicture (art.getChildFile ("close/amp.png"), 190, 105);
    writePicture (art.getChildFile ("sprites/strip.png"), 8, 64);
    return art;
}

void paint (TovView& view)
{
    juce::Image image (juce::Image::RGB, view.getWidth(), view.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    view.paintEntireComponent (g, false);
}
} // namespace

// Once, outside the timed runs: the framework scans the system's fonts on the first text drawn.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzSupport::initialiseJuce();
    juce::ignoreUnused (juce::Font (12.0f).getTypefacePtr());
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
    paint (view);

    view.unit = "amp";
    view.zoom = 1.0f;
    view.paintedUnit = "amp";
    paint (view);
    return 0;
}
