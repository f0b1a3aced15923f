#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace tovhost
{
/** Exit codes of tov_host. */
enum ExitCode
{
    exitOk = 0,
    exitFailed = 1,      // the module or a file could not be loaded, read or written
    exitBadArguments = 2, // unknown command or option, missing or bad value, unknown parameter, bad script
    exitExpectationFailed = 3 // a UI script's expectation did not hold
};

/** The usage text of tov_host. */
juce::String hostUsage();

/** Runs one tov_host command line (arguments without the program name), reporting to out and
    errors to err. [message thread] Returns an ExitCode. */
int runHostCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err);
} // namespace tovhost
