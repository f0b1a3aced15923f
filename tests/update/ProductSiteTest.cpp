/*
 * Checks which web addresses the product may contact, how page addresses are joined to the site's
 * base, and which support addresses are accepted. Tables of inputs go through static functions,
 * where a refusal shows as false or as an empty string. The test base is set by a local object, so
 * its place within a test decides which checks run with it.
 */
#include "UpdateTestSupport.h"

#include "update/ProductSite.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

TEST (ProductSite, OnlySecureAddressesUnlessATestVouchesForItsLoopbackServer)
{
    struct Row
    {
        const char* address;
        bool allowed;        // in the product
        bool allowedInTests; // while a test base on 127.0.0.1 is set
    };
    const Row rows[] = {
        { "https://tovmark.example", true, true },
        { "HTTPS://tovmark.example/version.json", true, true },
        { "https://", false, false },
        { "https:///version.json", false, false },
        { "https://tov mark.example", false, false },
        { "https://tovmark.example/\n", false, false },
        { "http://tovmark.example", false, false },
        { "http://127.0.0.1", false, true },
        { "http://127.0.0.1:8080/version.json", false, true },
        { "http://127.0.0.1:/version.json", false, false },
        { "http://127.0.0.1.example/", false, false },
        { "http://127.0.0.1:80@elsewhere.example/", false, false },
        { "http://localhost:8080/", false, false },
        { "ftp://127.0.0.1/", false, false },
        { "file:///etc/passwd", false, false },
        { "javascript:alert(1)", false, false },
        { "", false, false },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.address);
        // Must run before the test base is set below, or the loopback rows would be allowed here
        // too.
        EXPECT_EQ (ZB::ProductSite::isAllowedAddress (r.address), r.allowed);
    }

    // Port 9 matches none of the rows, yet the one with port 8080 is then allowed: the exception
    // covers the loopback host, not one port.
    const SiteBaseForTest site ("http://127.0.0.1:9");
    for (const auto& r : rows)
    {
        SCOPED_TRACE (std::string ("with test base: ") + r.address);
        EXPECT_EQ (ZB::ProductSite::isAllowedAddress (r.address), r.allowedInTests);
    }
}

TEST (ProductSite, PagesHangBelowTheBaseWithoutItsTrailingSlashes)
{
    const SiteBaseForTest site ("http://127.0.0.1:9//");
    EXPECT_EQ (ZB::ProductSite::baseAddress(), "http://127.0.0.1:9");
    EXPECT_EQ (ZB::ProductSite::page ("/manual"), "http://127.0.0.1:9/manual");
}

TEST (ProductSite, AnAddressThatMayNotBeContactedMeansNoSite)
{
    const SiteBaseForTest site ("http://tovmark.example");
    EXPECT_EQ (ZB::ProductSite::baseAddress(), "");
    // Without a base the page is empty too, not a bare "/whats-new".
    EXPECT_EQ (ZB::ProductSite::page ("/whats-new"), "");
}

TEST (ProductSite, WithoutTheBuildSettingThereIsNoSite)
{
    if (juce::String (TOV_SITE_BASE_URL).isNotEmpty())
        GTEST_SKIP() << "this build names a site";

    EXPECT_EQ (ZB::ProductSite::baseAddress(), "");
    EXPECT_EQ (ZB::ProductSite::page ("/manual"), "");
}

TEST (ProductSite, TheSupportAddressIsUsedOnlyWhenItIsAPlainAddress)
{
    // It goes into a mailto address as it stands, so nothing may start a query or a header.
    const std::pair<const char*, const char*> cases[] = {
        { "help@tovmark.example", "help@tovmark.example" },
        { "  first.last+tov@mail-1.tovmark.example ", "first.last+tov@mail-1.tovmark.example" },
        { "help@tovmark.example?cc=other@x.example", "" },
        { "help@tovmark.example&body=x", "" },
        { "help%40tovmark.example", "" },
        { "help tovmark@tovmark.example", "" },
        { "help@tovmark@example", "" },
        { "@tovmark.example", "" },
        { "help@", "" },
        { "help@.example", "" },
        { "help@tovmark.example.", "" },
        { "help@tovmark.example\r\nBcc:x@y", "" },
    };
    // Outer spaces are trimmed, as the second row shows. Any other flaw, such as a second @, an
    // empty side or a dot at either end of the domain, gives an empty result, not a repaired
    // address.
    for (const auto& [configured, used] : cases)
    {
        ZB::ProductSite::setSupportAddressForTesting (configured);
        EXPECT_EQ (ZB::ProductSite::supportAddress(), used) << configured;
    }
    // Keeps the last row's address from staying set for the check below and for later tests.
    ZB::ProductSite::setSupportAddressForTesting ({});

    if (juce::String (TOV_SUPPORT_ADDRESS).isEmpty())
    {
        EXPECT_EQ (ZB::ProductSite::supportAddress(), "");
    }
}
} // namespace TOV_UNITY_ID
