/*
 * Tests the update check of TovCore against a local HTTP server that stands in for the site.
 * SiteBaseForTest points the check at that server, checkForUpdate starts a request, and the pump
 * helpers wait for the result, which is stored in latestUpdate and handed to onUpdateAvailable
 * when that is set.
 */
#include "update/LocalHttpServer.h"
#include "update/UpdateTestSupport.h"

#include "audio/TovCore.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

namespace
{
    const std::string newer = R"({"linux":{"version":"0.7.0","download":"https://dl.example/p.tar.xz"}})";
}

TEST (TovCoreUpdate, SecondCheckWhileOneRunsStartsNothing)
{
    LocalHttpServer server;
    server.setReply ("/version.json", { 200, newer, "", true });
    SiteBaseForTest site (server.base());

    TovCore core;
    core.checkForUpdate();
    auto* first = core.updateRequest.get();
    ASSERT_NE (first, nullptr);
    core.checkForUpdate();
    // The same request object after a second call means the running check was neither replaced nor
    // doubled.
    EXPECT_EQ (core.updateRequest.get(), first);
}

TEST (TovCoreUpdate, OfferIsKeptWithoutUiAndHandedToALaterOne)
{
    LocalHttpServer server;
    server.setReply ("/version.json", { 200, newer });
    SiteBaseForTest site (server.base());

    TovCore core;
    core.checkForUpdate();
    ASSERT_TRUE (pumpUntil ([&] { return core.latestUpdate.version.isNotEmpty(); }, 5000));
    EXPECT_EQ (core.latestUpdate.version, "0.7.0");
    EXPECT_EQ (core.latestUpdate.download, "https://dl.example/p.tar.xz");

    // A finished check is replaced by the next one, which reaches the UI's slot.
    int offers = 0;
    // The comparison adds 1 for the expected version and 0 for another one.
    core.onUpdateAvailable = [&] (UpdateCheck::Info info) { offers += info.version == "0.7.0"; };
    core.checkForUpdate();
    ASSERT_TRUE (pumpUntil ([&] { return offers == 1; }, 5000));
    EXPECT_EQ (server.requestLines().size(), 2u);
}

TEST (TovCoreUpdate, DestroyingDuringAStalledCheckReturnsAndNeverCallsTheHandler)
{
    LocalHttpServer server;
    server.setReply ("/version.json", { 200, newer, "", true });
    SiteBaseForTest site (server.base());

    bool called = false;
    const auto start = juce::Time::getMillisecondCounter();
    {
        TovCore core;
        core.onUpdateAvailable = [&] (UpdateCheck::Info) { called = true; };
        core.checkForUpdate();
        // Waits for the connection, so the core is destroyed in the middle of a request and not
        // before it began.
        pumpUntil ([&] { return server.connectionCount() > 0; }, 5000);
    }
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 5000u);
    // Gives a late callback time to arrive before the flag is read.
    pumpFor (100);
    EXPECT_FALSE (called);
}

TEST (TovCoreUpdate, NoSiteMeansNoRequest)
{
    TovCore core;
    core.checkForUpdate();
    pumpFor (100);
    EXPECT_TRUE (core.latestUpdate.version.isEmpty());
}
} // namespace TOV_UNITY_ID
