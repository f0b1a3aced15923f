#pragma once

#include "update/ProductSite.h"

#include "support/MessagePump.h"

#include <juce_events/juce_events.h>

#include <functional>

using tov::test::pumpFor;
using tov::test::pumpUntil;

/** Points the product web site at a test server for one scope. */
struct SiteBaseForTest
{
    explicit SiteBaseForTest (const juce::String& base) { ZB::ProductSite::setBaseForTesting (base); }
    ~SiteBaseForTest() { ZB::ProductSite::setBaseForTesting ({}); }
};
