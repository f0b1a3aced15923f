#pragma once

namespace tovx11
{
/** Replaces Xlib's default error handlers, which end the process, with ones that ignore the
    error, as a JUCE GUI application does. A console program that opens windows (a harmless
    BadAtom while a window is created under Xvfb without a window manager) needs it.
    Call before the first window is made. [message thread] */
void ignoreXErrors();
} // namespace tovx11
