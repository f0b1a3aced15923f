#include "tools/x11/QuietXErrors.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// One JUCE initialiser for the whole run, so timers and callAsync work in tests.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // Windows made under Xvfb raise harmless X errors that would otherwise end the run.
    tovx11::ignoreXErrors();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
