#include "FirstBlockProbe.h"
#include "tools/x11/QuietXErrors.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

// The one entry point of the benchmark binary; each subject lives in its own file.
// JUCE lives for the whole run and ends before the program's static objects do: a
// function-local static initialiser was destroyed after JUCE's own statics and crashed on exit.
int main (int argc, char** argv)
{
    // A window made under Xvfb raises a harmless BadAtom, which Xlib's own handler would
    // answer by ending the process.
    tovx11::ignoreXErrors();
    const juce::ScopedJuceInitialiser_GUI juce;
    // The start-up benchmark runs this binary again for each figure it takes.
    if (argc == 4 && juce::String (argv[1]) == "--first-block")
        return runFirstBlockProbe (juce::String (argv[2]), juce::String (argv[3]));
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
