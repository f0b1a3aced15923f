/*
 * Decides which web and mail addresses may be used, and builds page addresses from a base that
 * passes. The base and the support address each come from a build setting unless a test has stored
 * its own. Both are checked at every read, so an unusable setting yields an empty string. The two
 * test strings are the only state kept here, and one mutex guards them across threads.
 */
#include "update/ProductSite.h"

#include "common/UnityId.h"

#include <mutex>

namespace ZB::ProductSite
{
namespace TOV_UNITY_ID
{
namespace
{
    // Guards both strings below. It is not recursive, so no function may hold it while calling
    // isAllowedAddress, which can lock it through currentTestBase.
    std::mutex testBaseLock;
    juce::String testBase;
    juce::String testSupportAddress;

    juce::String withoutTrailingSlashes (juce::String address)
    {
        while (address.endsWithChar ('/'))
            address = address.dropLastCharacters (1);
        return address;
    }

    bool hasNoAsciiSpaceOrControl (const juce::String& address)
    {
        for (auto p = address.getCharPointer(); !p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (c <= 0x20 || c == 0x7f)
                return false;
        }
        return true;
    }

    bool isSecure (const juce::String& address)
    {
        const juce::String scheme ("https://");
        if (!address.startsWithIgnoreCase (scheme) || !hasNoAsciiSpaceOrControl (address))
            return false;

        // The host ends at the first "/" after the scheme, so an address with three slashes in a
        // row has none and is refused.
        const auto host = address.substring (scheme.length()).upToFirstOccurrenceOf ("/", false, false);
        return host.isNotEmpty();
    }

    // Exactly "http://127.0.0.1", optionally ":<port>", optionally followed by a path.
    // Anything else (another host, user info such as "127.0.0.1:80@elsewhere") is refused.
    bool isLoopbackHttp (const juce::String& address)
    {
        const juce::String prefix ("http://127.0.0.1");
        if (!address.startsWith (prefix) || !hasNoAsciiSpaceOrControl (address) || address.containsChar ('@'))
            return false;

        // With ":8080/a" left, port is "8080", five characters are dropped and "/a" passes. A
        // longer host that merely begins with the prefix leaves a digit here and is refused.
        auto rest = address.substring (prefix.length());
        if (rest.startsWithChar (':'))
        {
            const auto port = rest.substring (1).upToFirstOccurrenceOf ("/", false, false);
            if (port.isEmpty() || !port.containsOnly ("0123456789"))
                return false;
            rest = rest.substring (1 + port.length());
        }
        return rest.isEmpty() || rest.startsWithChar ('/');
    }

    bool isPlainMailAddress (const juce::String& address)
    {
        // Without "@" the domain is empty; a second "@" lands in the domain, where containsOnly
        // refuses it. Empty parts need their own test because containsOnly accepts them.
        const auto local = address.upToFirstOccurrenceOf ("@", false, false);
        const auto domain = address.fromFirstOccurrenceOf ("@", false, false);
        const juce::String alphanumeric ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
        return local.isNotEmpty() && domain.isNotEmpty() && local.containsOnly (alphanumeric + "._+-") && domain.containsOnly (alphanumeric + ".-") && !domain.startsWithChar ('.') && !domain.endsWithChar ('.');
    }

    juce::String currentTestBase()
    {
        const std::scoped_lock lock (testBaseLock);
        return testBase;
    }
} // namespace
} // namespace TOV_UNITY_ID

juce::String baseAddress()
{
    using namespace TOV_UNITY_ID;
    auto configured = currentTestBase();
    if (configured.isEmpty())
        configured = juce::String::fromUTF8 (TOV_SITE_BASE_URL);

    // White space goes first, since a space after the last "/" would hide it from the slash
    // removal.
    configured = withoutTrailingSlashes (configured.trim());
    return isAllowedAddress (configured) ? configured : juce::String();
}

juce::String page (const juce::String& path)
{
    const auto site = baseAddress();
    return site.isEmpty() ? juce::String() : site + path;
}

bool isAllowedAddress (const juce::String& address)
{
    using namespace TOV_UNITY_ID;
    if (isSecure (address))
        return true;

    // Plain http only ever reaches a test's own server, and only while a test has said so.
    return isLoopbackHttp (address) && isLoopbackHttp (currentTestBase());
}

void setBaseForTesting (const juce::String& newBase)
{
    using namespace TOV_UNITY_ID;
    const auto trimmed = newBase.trim();
    // Checked in debug builds only; the text is stored either way, and baseAddress judges it when
    // read.
    jassert (trimmed.isEmpty() || isSecure (trimmed) || isLoopbackHttp (trimmed));

    const std::scoped_lock lock (testBaseLock);
    testBase = trimmed;
}
juce::String supportAddress()
{
    using namespace TOV_UNITY_ID;
    juce::String configured;
    {
        const std::scoped_lock lock (testBaseLock);
        configured = testSupportAddress;
    }
    if (configured.isEmpty())
        configured = juce::String::fromUTF8 (TOV_SUPPORT_ADDRESS);

    // A test address that fails the check gives an empty result, not the build setting.
    configured = configured.trim();
    return isPlainMailAddress (configured) ? configured : juce::String();
}

void setSupportAddressForTesting (const juce::String& address)
{
    using namespace TOV_UNITY_ID;
    const std::scoped_lock lock (testBaseLock);
    testSupportAddress = address.trim();
}
} // namespace ZB::ProductSite
