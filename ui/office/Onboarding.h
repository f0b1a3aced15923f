#pragma once

#include <juce_core/juce_core.h>

/** The first-run guide's script, its state and the small files that remember how far it got.
    Everything here runs on the message thread; file failures are ignored (the guide goes on
    in memory and resumes from the old progress next time). */
namespace Onboarding
{
/** A scene of the script; 0 means no guide runs. The numbers are stored in the progress files. */
using Scene = int;

/** The text of one scene and how long it stays (seconds) after its title has been typed. */
struct Speech
{
    juce::String title;
    juce::String body;
    double seconds = 0.0;
};

/** The script: scenes 4 and 8; any other number gives empty texts and 0 seconds. */
Speech speech (Scene scene);

/** Seconds until the title of a line has typed itself: 60 ms for the first character to fade
    in, then 32 ms per character (code points). */
double typingSeconds (const Speech& line);

/** What C's atoi reads: leading white space, an optional sign, then digits; 0 without any.
    Out-of-range numbers are held at the int limits. */
int readInt (const juce::String& text);

/** The guide's state, held by value in the main UI. */
struct Dialogue
{
    Scene scene = 0;
    double time = 0.0; // live seconds spent on the scene
    int revision = 0;  // bumped on every scene change, also to the same scene

    /** Starts scene s from a stopped clock. */
    void setScene (Scene s) noexcept
    {
        scene = s;
        time = 0.0;
        ++revision;
    }

    /** Picks up where the progress files beside the marker say; the caller has checked that
        the marker does not exist. */
    void resume (const juce::File& marker);

    /** Writes the step and scene files for the current scene, unless the scene is 0 or the
        marker exists. */
    void save (const juce::File& marker) const;

    /** The sibling "<marker name>-dialogue-progress" of the marker. */
    static juce::File stateFile (const juce::File& marker);
};

/** Writes the marker: the number already in it when above 1, else 1. A folder of that name
    is left alone. */
void complete (const juce::File& marker);
} // namespace Onboarding
