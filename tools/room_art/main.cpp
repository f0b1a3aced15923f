// tov_make_room_art: draws the art folder of the room and the office from one layout table.
//
//   tov_make_room_art <art folder>                    the shipped set
//     [--variants <folder>]                            also the test variants under it: painted/
//                                                      (the shipped set), rendered/, minimal/, broken/
//     [--contact-sheet <file.png>]                     every picture small, with its name
//     [--twins]                                        a prepared twin beside every picture of the set
//     [--assets <folder>]                              the logo, splash.png, into that folder
//
// Same input, same bytes: fixed seeds and no clock. Exit status 0 done, 1 a file could not
// be written, 2 wrong arguments.

#include "tools/room_art/ArtSet.h"
#include "tools/room_art/Scene.h"

#include <cstdio>

int main (int argc, char** argv)
{
    juce::File out, variants, sheet, assets;
    bool twins = false;
    const auto arg = [] (const char* text)
    { return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (text)); };
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        if (a == "--variants" && i + 1 < argc)
            variants = arg (argv[++i]);
        else if (a == "--contact-sheet" && i + 1 < argc)
            sheet = arg (argv[++i]);
        else if (a == "--assets" && i + 1 < argc)
            assets = arg (argv[++i]);
        else if (a == "--twins")
            twins = true;
        else if (!a.startsWith ("--") && out == juce::File())
            out = arg (argv[i]);
        else
            out = juce::File(), i = argc;
    }
    if (out == juce::File())
    {
        std::fputs ("usage: tov_make_room_art <art folder> [--variants <folder>] [--contact-sheet <file.png>] [--twins] [--assets <folder>]\n", stderr);
        return 2;
    }

    using namespace RoomArt;
    const auto pictures = makePictures();
    juce::String error;
    const auto write = [&] (const ArtFiles& files, const juce::File& folder)
    {
        if (writeFiles (files, folder, error))
            return true;
        std::fprintf (stderr, "could not write %s\n", error.toRawUTF8());
        return false;
    };

    const auto shipped = makeVariant (Variant::painted, pictures);
    removeStale (shipped, out);
    if (!write (shipped, out))
        return 1;

    if (twins && !writeTwins (out, error))
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        return 1;
    }

    if (variants != juce::File())
    {
        // Their pictures are hard links into the shipped folder: same bytes, no second copy.
        const std::pair<Variant, const char*> all[] = { { Variant::painted, "painted" }, { Variant::rendered, "rendered" }, { Variant::minimal, "minimal" }, { Variant::broken, "broken" } };
        for (const auto& [variant, name] : all)
        {
            const auto files = makeVariant (variant, pictures);
            removeStale (files, variants.getChildFile (name));
            if (!writeFiles (files, variants.getChildFile (name), error, out))
            {
                std::fprintf (stderr, "could not write %s\n", error.toRawUTF8());
                return 1;
            }
        }
    }

    if (assets != juce::File())
    {
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (logoPicture(), png);
        const auto splash = assets.getChildFile ("splash.png");
        if (!assets.createDirectory() || !splash.replaceWithData (png.getData(), png.getDataSize()))
        {
            std::fprintf (stderr, "could not write %s\n", splash.getFullPathName().toRawUTF8());
            return 1;
        }
    }

    if (sheet != juce::File())
    {
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (contactSheet (shipped), png);
        if (!sheet.getParentDirectory().createDirectory() || !sheet.replaceWithData (png.getData(), png.getDataSize()))
        {
            std::fprintf (stderr, "could not write %s\n", sheet.getFullPathName().toRawUTF8());
            return 1;
        }
    }
    return 0;
}
