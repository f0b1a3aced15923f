#pragma once

#include <juce_core/juce_core.h>

namespace ZB
{
/** The product web site: its base address, the pages below it, and which addresses the
    plug-in may contact or open at all; and the support address, the other setting of the
    same kind.

    The base is a build setting. When the build names none, or names one that is not an
    https address, there is no site: no request is made and no page is opened. */
namespace ProductSite
{
    /** The site's base address with trailing "/" removed, or empty when there is no site.
        [any thread] */
    juce::String baseAddress();

    /** baseAddress() followed by path (for example "/manual"), or empty when there is no site.
        [any thread] */
    juce::String page (const juce::String& path);

    /** True when the address may be fetched or opened: an https address with a host and no
        white space or control characters. While a test base is set, plain http to
        127.0.0.1 is accepted as well. [any thread] */
    bool isAllowedAddress (const juce::String& address);

    /** Replaces the build's base address for tests; accepts an https address or
        "http://127.0.0.1:<port>". An empty text restores the build setting. [any thread] */
    void setBaseForTesting (const juce::String& base);

    /** The address support mail goes to, a build setting; empty when the build names none or
        names one that is not a plain address (one "@", letters, digits and "._+-" around it),
        since it is put into a mailto address as it stands. [any thread] */
    juce::String supportAddress();

    /** Replaces the build's support address for tests; an empty text restores it. [any thread] */
    void setSupportAddressForTesting (const juce::String& address);
} // namespace ProductSite
} // namespace ZB
