#pragma once

#include <juce_core/juce_core.h>

// The generated art folder and its variants, as the build hands them to the tests.
#if defined(TOV_TEST_ART_DIR)
inline juce::File artDir()
{
    return juce::File (TOV_TEST_ART_DIR);
}
#endif

#if defined(TOV_TEST_ART_VARIANTS_DIR)
inline juce::File variantDir (const char* name)
{
    return juce::File (TOV_TEST_ART_VARIANTS_DIR).getChildFile (name);
}
#endif
