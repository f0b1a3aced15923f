#pragma once

#include <string>
#include <vector>

namespace ZB
{
/** libcurl, opened on the first request rather than with the module. JUCE's network code
    calls the curl functions it names; this library defines them and hands each call to the
    system's libcurl, which it loads then. Without one, every call fails as curl does when it
    cannot start (no handle, an error code), so a request fails like one without a network,
    and the reason goes to the standard error once. */
namespace LazyCurl
{
    /** Loads libcurl unless that was tried already; true when it is there. [any thread] */
    bool available();

    /** Why libcurl could not be loaded; empty when it was, or before the first try. */
    std::string loadError();

    /** The library names tried in turn, first to last. */
    std::vector<std::string> libraryNames();

    /** Tries these names instead; takes effect only before the first request. Tests only. */
    void setLibraryNamesForTests (std::vector<std::string> names);
} // namespace LazyCurl
} // namespace ZB
