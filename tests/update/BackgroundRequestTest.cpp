/*
 * Runs small jobs on a request's own thread and checks which published results reach the receiver,
 * on which thread, and what a cancel does to them. Results are delivered on the message thread,
 * which is the test's own, so a test decides when a delivery can happen by pumping or by holding
 * back. The tests of open also ask a local server for its connection count, because a null stream
 * alone would not show whether anything was contacted.
 */
#include "LocalHttpServer.h"
#include "UpdateTestSupport.h"

#include "update/BackgroundRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace TOV_UNITY_ID
{

namespace
{
using Request = ZB::BackgroundRequest<int>;

// Keeps what a receiver was given, without a lock, since deliveries are expected on the message
// thread that also reads it. The receiver holds a pointer to this object, so the tests declare it
// before the request and it is destroyed after.
struct Deliveries
{
    std::vector<int> values;
    bool allOnMessageThread = true;

    Request::Deliver receiver()
    {
        return [this] (int v)
        {
            values.push_back (v);
            // One delivery on a wrong thread leaves this false whatever follows. It stays true
            // when nothing arrives, so the values need their own check.
            allOnMessageThread = allOnMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        };
    }
};
} // namespace

TEST (BackgroundRequest, DeliversOnlyTheNewestUndeliveredResultOnTheMessageThread)
{
    Deliveries got;
    Request request ([] (Request& r)
                     {
                         r.publish (1);
                         r.publish (2);
                         r.publish (3); },
                     got.receiver());
    EXPECT_EQ (request.getThreadName(), "Tov update request");

    request.startThread (juce::Thread::Priority::normal);
    ASSERT_TRUE (request.waitForThreadToExit (5000));
    EXPECT_FALSE (request.isRunning());

    // The test holds the message thread until the job is done, so all three were published
    // before any delivery could run.
    pumpFor (50);
    EXPECT_EQ (got.values, std::vector<int>{ 3 });
    EXPECT_TRUE (got.allOnMessageThread);
}

TEST (BackgroundRequest, LaterResultsFollowDeliveredOnes)
{
    Deliveries got;
    std::atomic<int> delivered{ 0 };
    Request request ([&] (Request& r)
                     {
                         r.publish (1);
                         // Holds back the second result until the first has been delivered;
                         // otherwise 2 could replace 1 and only one value would arrive. The cancel
                         // check lets the loop end even if no delivery comes.
                         while (delivered.load() == 0 && ! r.isCancelled())
                             juce::Thread::sleep (1);
                         r.publish (2); },
                     [&] (int v)
                     {
                         got.values.push_back (v);
                         ++delivered;
                     });
    request.startThread (juce::Thread::Priority::normal);

    EXPECT_TRUE (pumpUntil ([&]
                            { return delivered.load() == 2; },
                            5000));
    EXPECT_EQ (got.values, (std::vector<int>{ 1, 2 }));
}

TEST (BackgroundRequest, ResultPublishedAfterCancelIsNeverDelivered)
{
    Deliveries got;
    std::atomic<bool> started{ false }, publishedLate{ false };
    Request request ([&] (Request& r)
                     {
                         started = true;
                         // The loop ends only once the job sees the cancel, so the 7 is certain to
                         // be published after it.
                         while (! r.isCancelled())
                             juce::Thread::sleep (1);
                         r.publish (7);
                         publishedLate = true; },
                     got.receiver());
    request.startThread (juce::Thread::Priority::normal);
    // Cancelling before the job runs could mean it never publishes, and the test would then prove
    // nothing.
    ASSERT_TRUE (pumpUntil ([&]
                            { return started.load(); },
                            5000));

    request.cancel();
    EXPECT_FALSE (request.isRunning());
    // Read without any further wait: the flag is the job's last step, so cancel must have returned
    // only after the job ended.
    EXPECT_TRUE (publishedLate.load());
    pumpFor (50);
    EXPECT_TRUE (got.values.empty());
}

TEST (BackgroundRequest, CancelDiscardsAResultNotYetDelivered)
{
    Deliveries got;
    Request request ([] (Request& r)
                     { r.publish (7); },
                     got.receiver());
    request.startThread (juce::Thread::Priority::normal);
    ASSERT_TRUE (request.waitForThreadToExit (5000));

    // The 7 is already published but still waiting, as nothing has pumped messages since the
    // start.
    request.cancel();
    pumpFor (50);
    EXPECT_TRUE (got.values.empty());
}

TEST (BackgroundRequest, OpenAfterCancelReturnsNothingAndNeverConnects)
{
    LocalHttpServer server;
    server.setReply ("/version.json", { 200, "{}" });
    const SiteBaseForTest site (server.base());

    // opened starts as true, so a false at the end shows that open ran and returned null, not that
    // the job never got there.
    std::atomic<bool> started{ false }, opened{ true };
    Request request ([&] (Request& r)
                     {
                         started = true;
                         while (! r.isCancelled())
                             juce::Thread::sleep (1);
                         opened = r.open (juce::URL (server.base() + "/version.json"), {}) != nullptr; },
                     {});
    request.startThread (juce::Thread::Priority::normal);
    ASSERT_TRUE (pumpUntil ([&]
                            { return started.load(); },
                            5000));
    request.cancel();

    EXPECT_FALSE (opened.load());
    // The server counts a connection on its own thread, so a stray one gets time to show up before
    // the zero is checked.
    juce::Thread::sleep (50);
    EXPECT_EQ (server.connectionCount(), 0);
}

TEST (BackgroundRequest, OpenReachesAnAllowedServerButRefusesOthers)
{
    LocalHttpServer server;
    server.setReply ("/version.json", { 200, "{}" });

    // Makes a fresh request for each try. The plain bool is enough because it is read after the
    // wait for the thread's end.
    const auto openOnce = [&]
    {
        bool gotStream = false;
        Request request ([&] (Request& r)
                         { gotStream = r.open (juce::URL (server.base() + "/version.json"), {}) != nullptr; },
                         {});
        request.startThread (juce::Thread::Priority::normal);
        EXPECT_TRUE (request.waitForThreadToExit (10000));
        return gotStream;
    };

    // Plain http is refused unless a test has pointed the site at its own server.
    EXPECT_FALSE (openOnce());
    EXPECT_EQ (server.connectionCount(), 0);

    const SiteBaseForTest site (server.base());
    EXPECT_TRUE (openOnce());
    EXPECT_EQ (server.connectionCount(), 1);
}

TEST (BackgroundRequest, ReceiverMayDestroyItsOwnRequest)
{
    std::unique_ptr<Request> request;
    int got = 0;
    request = std::make_unique<Request> ([] (Request& r)
                                         { r.publish (5); },
                                         [&] (int v)
                                         {
                                             // Stored before the reset, which destroys the request
                                             // while its own delivery is still running; nothing in
                                             // the receiver follows it.
                                             got = v;
                                             request.reset();
                                         });
    request->startThread (juce::Thread::Priority::normal);
    ASSERT_TRUE (request->waitForThreadToExit (5000));

    EXPECT_TRUE (pumpUntil ([&]
                            { return request == nullptr; },
                            5000));
    EXPECT_EQ (got, 5);
}
} // namespace TOV_UNITY_ID
