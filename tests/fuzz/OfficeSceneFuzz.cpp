// The office's two documents in the art folder (a damaged bundle or resource pack): the input
// is the office description and the note places at once, over small pictures. The office is
// loaded from them and painted in each of its views.
#include "tests/fuzz/FuzzPaint.h"

#include "ui/office/OfficeView.h"

namespace
{
const juce::Colour plain (0xff405060);

juce::File artFolder()
{
    const auto art = FuzzSupport::scratch().getChildFile ("office");
    art.createDirectory();
    for (const auto* name : { "office.png", "office_wide.png", "office_phone.png", "office_note_yellow_close.png",
                              "office_note_blue_close.png", "office_note_pink_close.png" })
        FuzzPaint::writePicture (art.getChildFile (name), 190, 105, plain);
    for (const auto* name : { "office_note_yellow.png", "office_note_blue.png", "office_note_pink.png" })
        FuzzPaint::writePicture (art.getChildFile (name), 16, 16, plain);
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
        FuzzPaint::paint (office);
    }
    return 0;
}
