/*
 * Swaps in a process-wide Xlib handler that drops protocol errors unreported.
 */
#include "tools/x11/QuietXErrors.h"

#include <X11/Xlib.h>

namespace tovx11
{
namespace
{
    int ignoreError (Display*, XErrorEvent*)
    {
        // Xlib ignores the returned value; returning at all keeps the process alive.
        return 0;
    }
} // namespace

void ignoreXErrors()
{
    XSetErrorHandler (ignoreError);
}
} // namespace tovx11
