/*
 * Hands picture paths from request() to a few worker threads and collects what they load. A path
 * moves from `queue` through `inProgress` to `results`, each step under `mutex`, and request()
 * checks these containers so that a picture is not loaded twice. The loading itself runs outside
 * the lock, so readers of `results` do not wait for it.
 */
#include "ui/foundation/ArtLoader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace ZB
{
ArtLoader::Worker::Worker (ArtLoader& owner)
    : juce::Thread ("Tov artwork")
    , loader (&owner)
{
}

void ArtLoader::Worker::run()
{
    while (!threadShouldExit())
        loader->work (*this);
}

//==============================================================================
ArtLoader::ArtLoader()
    : load ([] (const juce::File& file, const PreparedArt::Cancel& cancel)
            { return PreparedArt::load (file, cancel); })
{
    startWorkers (workersForCores (juce::SystemStats::getNumPhysicalCpus()));
}

ArtLoader::ArtLoader (int numWorkersToStart, LoadFunction loadFunction)
    : load (std::move (loadFunction))
{
    startWorkers (std::max (1, numWorkersToStart));
}

ArtLoader::~ArtLoader()
{
    // Every worker is told first, so they all wind down together rather than one by one.
    for (auto& worker : workers)
        worker->signalThreadShouldExit();
    // Ends a worker's wait in work() early, so an idle one need not sit out its 100 ms.
    for (auto& worker : workers)
        worker->notify();
    for (auto& worker : workers)
        worker->stopThread (-1);
}

void ArtLoader::startWorkers (int count)
{
    for (int i = 0; i < count; ++i)
    {
        workers.push_back (std::make_unique<Worker> (*this));
        workers.back()->startThread (juce::Thread::Priority::low);
    }
}

int ArtLoader::workersForCores (int physicalCores) noexcept
{
    // For example, 1 core gives 1 worker, 4 give 2, and 8 give 3 because half of them is over the
    // cap.
    return physicalCores < 2 ? 1 : std::min (physicalCores / 2, 3);
}

void ArtLoader::request (const juce::File& file, bool isUrgent)
{
    const auto path = file.getFullPathName();
    {
        const std::scoped_lock lock (mutex);
        if (results.count (path) != 0 || inProgress.count (path) != 0 || urgent.count (path) != 0)
            return;

        const auto queued = std::find (queue.begin(), queue.end(), path);
        if (queued != queue.end())
        {
            if (!isUrgent)
                return;
            // The path is taken out here and put back at the front below, so it is never queued
            // twice.
            queue.erase (queued);
        }

        if (isUrgent)
        {
            queue.push_front (path);
            urgent.insert (path);
        }
        else
        {
            queue.push_back (path);
        }
    }

    for (auto& worker : workers)
        worker->notify();
}

void ArtLoader::work (Worker& worker)
{
    juce::String path;
    {
        std::unique_lock lock (mutex);
        if (queue.empty())
        {
            // Unlocked before the wait, or request() and readers of `results` would be held up for
            // its length.
            lock.unlock();
            worker.wait (100);
            return;
        }
        path = queue.front();
        queue.pop_front();
        inProgress.insert (path);
        urgent.erase (path);
    }

    if (path.isEmpty())
    {
        worker.wait (100);
        return;
    }

    const juce::File file (path);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const PreparedArt::Cancel cancel = [&worker]
    { return worker.threadShouldExit(); };
    auto picture = load (file, cancel);

    // A load cut short by the shutdown is dropped, not recorded as a finished picture.
    if (worker.threadShouldExit())
        return;

    if (std::getenv ("ZB_ART_TIMING") != nullptr)
    {
        std::printf ("ART %.2f ms %s\n", juce::Time::getMillisecondCounterHiRes() - started, file.getFileName().toRawUTF8());
        std::fflush (stdout);
    }

    {
        // Both changes share one lock, so no request can find the path in neither container and
        // queue it again.
        const std::scoped_lock lock (mutex);
        results.emplace (path, std::move (picture));
        inProgress.erase (path);
    }
    juce::Thread::yield();
}
} // namespace ZB
