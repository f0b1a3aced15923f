// The eight picture frames of the room: their pictures in the user's frames folder, the
// built-in defaults, the chooser, the import on the view's pool, clearing, and their lit
// warps onto the wall.
//
// A slot's actions are ordered by its generation counter: each import and each clear takes
// the next number, and an import's result is kept only while its number is still current.
// The import job carries its inputs by value and touches no member; its result comes back
// to the message thread through a safe pointer.

#include "TovView.h"

#include "common/AppPaths.h"
#include "common/UnityId.h"
#include "ui/foundation/PreparedArt.h"

#include <FrameDefaults.h>

#include <sys/stat.h>

namespace TOV_UNITY_ID
{
namespace
{
constexpr int slotCount = 8;
constexpr int maxFrameSide = 700;

bool isSlot (int n) { return n >= 0 && n < slotCount; }

juce::File slotFile (int n, const char* extension)
{
    return TovView::framesDir().getChildFile ("frame" + juce::String (n) + "." + extension);
}

/** A small regular file's text, trimmed; empty otherwise. A FIFO or a huge file named like
    one of ours would otherwise block or swamp the load. */
juce::String readSmallText (const juce::File& file)
{
    return AppPaths::readRegularText (file, 4096).value_or (juce::String()).trim();
}

bool isDefaultsText (const juce::String& text)
{
    return text.length() == slotCount && text.containsOnly ("d-");
}

void dropWarps (TovView::FrameSlot& slot)
{
    slot.roomImage = {};
    slot.closeOut = {};
    slot.roomWarps.clear();
    slot.closeWarps.clear();
    slot.roomArea = {};
    slot.closeOutArea = {};
    slot.roomTransform = {};
    slot.closeOutTransform = {};
}

void setSlotPicture (TovView::FrameSlot& slot, const juce::Image& picture)
{
    slot.picture = picture;
    dropWarps (slot);
}

juce::Image defaultPicture (int n)
{
    int size = 0;
    const auto name = "donut" + juce::String (n) + "_jpg";
    const auto* data = FrameDefaults::getNamedResource (name.toRawUTF8(), size);
    if (data == nullptr || size <= 0)
        return {};
    // The defaults are our own committed pictures, so the framework's decoder may read them.
    return TovView::cropForFrame (juce::ImageFileFormat::loadFrom (data, (size_t) size));
}

/** Decoded by the project's own guarded decoders (PNG, JPEG, GIF by content), which refuse
    damaged files and oversized pictures instead of crashing or exhausting memory. Only the
    centred square is kept, already shrunk near the frame's size, so a large photo is never
    held whole. Null when the predicate said stop. */
juce::Image decodeForFrame (const juce::File& file, const ZB::PreparedArt::Cancel& cancel = {})
{
    try
    {
        return TovView::cropForFrame (ZB::PreparedArt::decodeSquare (file, maxFrameSide, cancel));
    }
    catch (...)
    {
        // Out of memory while cropping: as a picture that does not decode.
        return {};
    }
}

int nextGeneration (int g)
{
    // Wraps instead of overflowing; only equality is ever asked of it.
    return (int) ((juce::uint32) g + 1u);
}
} // namespace
} // namespace TOV_UNITY_ID

juce::File TovView::framesDir()
{
    const auto dir = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Tovmark").getChildFile ("frames");
    (void) dir.createDirectory();
    return dir;
}

juce::File TovView::framePictureFile (int n)
{
    using namespace TOV_UNITY_ID;
    if (!isSlot (n))
        return {};
    for (const auto* extension : { "jpg", "png", "jpeg" })
        if (const auto file = slotFile (n, extension); file.existsAsFile())
            return file;
    return {};
}

juce::Image TovView::cropForFrame (const juce::Image& picture)
{
    using namespace TOV_UNITY_ID;
    if (!picture.isValid())
        return {};
    const int w = picture.getWidth(), h = picture.getHeight();
    const int side = juce::jmin (w, h);
    const auto square = picture.getClippedImage ({ (w - side) / 2, (h - side) / 2, side, side });
    const int s = juce::jmin (side, maxFrameSide);
    return square.rescaled (s, s, juce::Graphics::highResamplingQuality);
}

juce::File TovView::frameChooserFolder()
{
    using namespace TOV_UNITY_ID;
    const auto text = readSmallText (framesDir().getChildFile ("last-folder.txt"));
    if (text.startsWithChar ('/') || text.startsWithChar ('~'))
        // "~name" for no such user stays relative, and is no folder of ours either.
        if (const juce::File folder (text); folder.getFullPathName().startsWithChar ('/') && folder.isDirectory())
            return folder;
    return juce::File::getSpecialLocation (juce::File::userPicturesDirectory);
}

void TovView::loadFramePictures()
{
    using namespace TOV_UNITY_ID;
    const auto dir = framesDir();
    const auto defaultsFile = dir.getChildFile ("defaults.txt");
    frameDefaults = readSmallText (defaultsFile);
    if (!isDefaultsText (frameDefaults))
    {
        // A first start shows every default; a folder that already holds the user's
        // pictures shows none.
        bool anyPicture = false;
        for (int n = 0; n < slotCount; ++n)
            anyPicture = anyPicture || framePictureFile (n) != juce::File();
        frameDefaults = juce::String::repeatedString (anyPicture ? "-" : "d", slotCount);
        (void) AppPaths::replaceFileText (defaultsFile, frameDefaults);
    }

    for (int n = 0; n < slotCount; ++n)
    {
        juce::Image picture;
        if (const auto file = framePictureFile (n); file != juce::File())
            picture = decodeForFrame (file);
        else if (frameDefaults[n] == 'd')
            picture = defaultPicture (n);
        setSlotPicture (frames[(size_t) n], picture);
    }
}

void TovView::chooseFramePicture (int n)
{
    using namespace TOV_UNITY_ID;
    // No dialog, and no remembered folder, for a frame that does not exist.
    if (!isSlot (n))
        return;
    // The new chooser is made before the old one goes, so an open dialog is replaced.
    frameChooser = std::make_unique<juce::FileChooser> ("A picture for the frame", frameChooserFolder(), "*.jpg;*.jpeg;*.png", true, false, nullptr);
    launchChooser (*frameChooser, [safe = juce::Component::SafePointer<TovView> (this), n] (const juce::FileChooser& chooser)
                   {
        if (safe != nullptr)
            safe->framePictureChosen (n, chooser.getResult()); });
}

void TovView::framePictureChosen (int n, const juce::File& chosen)
{
    // A cancelled dialog gives the empty file, which does not exist.
    if (!chosen.existsAsFile())
        return;
    (void) AppPaths::replaceFileText (framesDir().getChildFile ("last-folder.txt"), chosen.getParentDirectory().getFullPathName());
    setFramePicture (n, chosen);
}

void TovView::setFramePicture (int n, const juce::File& file)
{
    using namespace TOV_UNITY_ID;
    if (!isSlot (n))
        return;
    const auto generation = frameGeneration[(size_t) n] = nextGeneration (frameGeneration[(size_t) n]);
    // The decoder polls shouldStop, so closing the editor ends an import within a few rows.
    importThread.addJob ([safe = juce::Component::SafePointer<TovView> (this), n, generation, file] (const auto& shouldStop)
                         {
        auto cropped = decodeForFrame (file, shouldStop);
        if (shouldStop())
            return;
        juce::MessageManager::callAsync ([safe, n, generation, cropped]
                                         {
            if (safe != nullptr)
                safe->framePictureImported (n, generation, cropped); }); });
}

void TovView::framePictureImported (int n, int generation, const juce::Image& cropped)
{
    using namespace TOV_UNITY_ID;
    if (!isSlot (n) || frameGeneration[(size_t) n] != generation)
        return;
    if (!cropped.isValid())
    {
        repaint();
        return;
    }

    // At most 700 x 700 pixels: the PNG is made in memory and put in place whole.
    juce::MemoryOutputStream png;
    if (!juce::PNGImageFormat().writeImageToStream (cropped, png) || !AppPaths::replaceFile (slotFile (n, "png"), png.getData(), png.getDataSize()))
        return;

    (void) slotFile (n, "jpg").deleteFile();
    (void) slotFile (n, "jpeg").deleteFile();
    setSlotPicture (frames[(size_t) n], cropped);
    repaint();
}

void TovView::clearFramePicture (int n)
{
    using namespace TOV_UNITY_ID;
    if (!isSlot (n))
        return;
    frameGeneration[(size_t) n] = nextGeneration (frameGeneration[(size_t) n]);
    for (const auto* extension : { "jpg", "png", "jpeg" })
        (void) slotFile (n, extension).deleteFile();

    if (frameDefaults.length() == slotCount && frameDefaults[n] == 'd')
    {
        frameDefaults = frameDefaults.substring (0, n) + "-" + frameDefaults.substring (n + 1);
        (void) AppPaths::replaceFileText (framesDir().getChildFile ("defaults.txt"), frameDefaults);
    }

    setSlotPicture (frames[(size_t) n], {});
    repaint();
}

void TovView::drawRoomFrames (juce::Graphics& g)
{
    if (zoom > 0.999f)
        return;
    for (auto& slot : frames)
    {
        if (!slot.hasQuad || !slot.picture.isValid())
            continue;
        warpLitCachedInto (slot.roomImage, slot.roomArea, slot.roomTransform, slot.roomWarps["room"], slot.picture, slot.quad, cover, roomLight());
        if (!slot.roomImage.isValid())
            continue;
        // Even with the lamp off the pictures keep a trace of the light from the window.
        juce::Graphics::ScopedSaveState save (g);
        g.setOpacity (juce::jlimit (0.0f, 1.0f, 0.12f + 0.88f * lampFade));
        g.drawImageTransformed (slot.roomImage, juce::AffineTransform::translation ((float) slot.roomArea.getX(), (float) slot.roomArea.getY()));
    }
}
