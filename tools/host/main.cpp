#include "tools/host/HostCommand.h"
#include "tools/x11/QuietXErrors.h"

#include <juce_events/juce_events.h>

#include <iostream>

// VST3 modules on Linux are loaded and driven on the message thread, so the host needs one.
int main (int argc, char* argv[])
{
    tovx11::ignoreXErrors();
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return tovhost::runHostCommand (args, std::cout, std::cerr);
}
