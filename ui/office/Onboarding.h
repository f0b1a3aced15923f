#pragma once

#include <juce_core/juce_core.h>

namespace Onboarding
{
/** The guide's dialogue progress. */
struct Dialogue
{
    /** The sibling "<marker name>-dialogue-progress" of the onboarding marker. */
    static juce::File stateFile (const juce::File& marker)
    {
        return marker.getSiblingFile (marker.getFileName() + "-dialogue-progress");
    }
};
} // namespace Onboarding
