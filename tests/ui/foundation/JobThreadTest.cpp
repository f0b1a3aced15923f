#include "ui/foundation/JobThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace TOV_UNITY_ID
{

TEST (JobThread, RunsJobsInOrder)
{
    ZB::JobThread worker ("test");
    std::vector<int> order;
    std::atomic<int> done{ 0 };
    for (int i = 0; i < 3; ++i)
        worker.addJob ([&, i] (const auto&)
                       {
            order.push_back (i);
            ++done; });
    for (int i = 0; i < 5000 && done < 3; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    ASSERT_EQ (done.load(), 3);
    EXPECT_EQ (order, (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ (worker.getNumJobs(), 0);
}

// A thread pool gives its threads half a second and then kills them; a job that needs longer to
// wind down must be waited for, and the jobs behind it dropped.
TEST (JobThread, StoppingWaitsForASlowJobAndDropsTheRest)
{
    std::atomic<bool> started{ false }, finished{ false }, secondRan{ false };
    {
        ZB::JobThread worker ("test");
        worker.addJob ([&] (const auto& shouldStop)
                       {
            started = true;
            while (! shouldStop())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            std::this_thread::sleep_for (std::chrono::milliseconds (800));
            finished = true; });
        worker.addJob ([&] (const auto&) { secondRan = true; });
        for (int i = 0; i < 5000 && ! started; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        ASSERT_TRUE (started);
        EXPECT_EQ (worker.getNumJobs(), 2);
    }
    EXPECT_TRUE (finished);
    EXPECT_FALSE (secondRan);
}

} // namespace TOV_UNITY_ID
