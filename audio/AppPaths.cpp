#include "audio/AppPaths.h"

namespace AppPaths
{
juce::File dataDir()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Tovmark");
}
} // namespace AppPaths
