/*
 * Builds the path of the user's data folder and uses stat to tell regular files from everything
 * else.
 */
#include "audio/AppPaths.h"

#include <sys/stat.h>

namespace AppPaths
{
juce::File dataDir()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Tovmark");
}

bool isRegularFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info = {};
    return path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}
} // namespace AppPaths
