// The office's two documents in the art folder (a damaged bundle or resource pack): the input
// is the office description and the note places at once, over small pictures. The office is
// loaded from them and painted in each of its views.
#include "tests/fuzz/FuzzSupport.h"

#include "ui/office/OfficeView.h"

namespace
{
void writePicture (const juce::File& file, int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    image.clear (image.getBounds(), juce::Colour (0xff405060));
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

juce::File artFolder()
{
    const auto art = FuzzSupport::scratch().getChildFile ("office");
    art.createDirectory();
    for (const auto* name : { "office.png", "office_wide.png", "office_phone.png", "office_note_yellow_close.png",
                              "office_note_blue_close.png", "office_note_pink_close.png" })
        writePicture (art.getChildFile (name), 190, 105);
    for (const auto* name : { "office_note_yellow.png", "office_note_blue.png", "office_note_pink.png" })
        writePicture (art.getChildFile (name), 16, 16);
    return art;
}

void paint (OfficeView& office)
{
    juce::Image image (juce::Image::RGB, office.getWidth(), office.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    office.paintEntireComponent (g, false);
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
    FuzzSupport::put (art.getChildFile ("office.json"), data, size);
    FuzzSupport::put (art.getChildFile ("office_note.json"), data, size);

    // One office for every run, as the editor keeps one: each load replaces all it read.
    static OfficeView office;
    office.setSize (320, 180);
    office.load (art);
    office.entranceFade = 1.0f;
    for (const auto view : { OfficeView::View::wide, OfficeView::View::phone, OfficeView::View::noteCloseUp })
    {
        office.view = view;
        paint (office);
    }
    return 0;
}
