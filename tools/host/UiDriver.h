#pragma once

#include "tools/host/HostSession.h"
#include "tools/host/UiScript.h"

#include <optional>
#include <ostream>

namespace tovhost
{
struct UiRunOptions
{
    int width = 0; // 0: the size the editor opens with
    int height = 0;
    juce::File snapshotDir;
    int expectTimeoutMs = 5000;
    // Audio: while the editor is open a thread processes blocks of this size at this rate, in
    // real time, with silence or this tone (Hz) on the inputs. Not used without a session.
    double sampleRate = 48000.0;
    int blockSize = 512;
    std::optional<double> inputToneHz;
};

/** Opens the session's editor in a top-level window on the X display, runs the steps and
    closes it again. Input goes through the X server (the XTEST extension), so the editor, which
    lives in the plug-in's own copy of JUCE behind an embedded window, gets the events exactly as
    from a user; file drops use the XDND protocol, snapshots read the screen.
    [message thread] Returns an ExitCode and fills message on failure. */
int runUiScript (HostSession& session, const std::vector<UiStep>& steps, const UiRunOptions& options, std::ostream& out, juce::String& message);

/** The same on a component of this process, shown in the window in place of an editor;
    set-param and expect-param are refused. Lets the driver itself be tested against
    components whose answers are known. [message thread] */
int runUiScriptOn (juce::Component& content, const std::vector<UiStep>& steps, const UiRunOptions& options, std::ostream& out, juce::String& message);
} // namespace tovhost
