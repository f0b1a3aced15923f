// tov_art: prepares the artwork the plug-in ships.
//
//   tov_art twins <source dir> <output dir>   copy the folder and write a twin beside every picture
//   tov_art check <art dir>                   list pictures whose twin is missing or would be ignored
//   tov_art pack <resources dir> <pack root> <bundle Contents dir>
//                                             install the resources as a pack and name it in the bundle
//
// Exit status: 0 done, 1 problems found (each printed), 2 wrong arguments.

#include "tools/art/ArtTool.h"

#include <cstdio>

namespace
{
int usage()
{
    std::fputs ("usage: tov_art twins <source dir> <output dir>\n"
                "       tov_art check <art dir>\n"
                "       tov_art pack <resources dir> <pack root> <bundle Contents dir>\n",
                stderr);
    return 2;
}

juce::File argumentFile (const char* text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (text));
}

int finish (const juce::StringArray& messages, int problems)
{
    for (const auto& line : messages)
        std::fprintf (stderr, "%s\n", line.toRawUTF8());
    return problems > 0 ? 1 : 0;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::String mode = argc > 1 ? argv[1] : "";
    juce::StringArray messages;

    if (mode == "twins" && argc == 4)
        return finish (messages, TovArt::prepareTree (argumentFile (argv[2]), argumentFile (argv[3]), messages));

    if (mode == "check" && argc == 3)
        return finish (messages, TovArt::checkTree (argumentFile (argv[2]), messages));

    if (mode == "pack" && argc == 5)
    {
        juce::String id, error;
        if (!TovArt::makePack (argumentFile (argv[2]), argumentFile (argv[3]), argumentFile (argv[4]), id, error))
        {
            std::fprintf (stderr, "%s\n", error.toRawUTF8());
            return 1;
        }
        std::printf ("%s\n", id.toRawUTF8());
        return 0;
    }

    return usage();
}
