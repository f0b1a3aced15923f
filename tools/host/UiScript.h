#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tovhost
{
/** One line of a UI driver script. Coordinates are in editor pixels. */
struct UiStep
{
    enum class Kind
    {
        wait,        // numbers[0] ms of message loop
        settle,      // message loop until the editor's picture holds still, at most numbers[0] ms
        awaitPicture, // text = picture file; until the editor looks like it within numbers[0], at most numbers[1] ms
        awaitColour, // text = RRGGBB; numbers = x y w h tolerance count ms: until count pixels of the area are that colour
        click,       // x y
        doubleClick, // x y
        drag,        // x1 y1 x2 y2 steps
        wheel,       // x y notches (positive = up)
        key,         // text = key name with modifiers, e.g. ctrl+s
        type,        // text typed as it stands
        drop,        // text = file, numbers = x y
        resize,      // w h
        hostResize,  // w h, given to the plug-in's window without asking it to constrain them
        reopen,      // closes the editor and opens a new one on the same plug-in instance
        openSecond,  // a second instance of the bundle with its editor in a window of its own
        closeSecond, // closes the second editor and deletes its instance, as a host removing it
        expectChange, // numbers[0] ms: until the editor's picture differs from the one at the start
        setParam,    // text = ID, value, normalised
        expectParam, // text = ID, value, numbers[0] = tolerance or -1 for the default, normalised
        snapshot     // text = name
    };

    Kind kind = Kind::wait;
    int line = 0;
    std::vector<int> numbers;
    juce::String text;
    juce::String value;
    bool normalised = false;
    double tolerance = -1.0;
};

/** Parses a script: one command a line, blank lines and lines starting with # ignored.
    Returns false and fills message ("Line 3: ...") on the first bad line. */
bool parseUiScript (const juce::String& script, std::vector<UiStep>& steps, juce::String& message);

/** The script language, for the usage text and the README. */
juce::String uiScriptHelp();
} // namespace tovhost
