#pragma once

#include "ui/foundation/PreparedArt.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace ZB
{
/** Loads pictures on one to three low-priority worker threads ("Tov artwork").

    Normal requests are served first in, first out; urgent ones go ahead of them, the
    latest urgent request first. Every finished picture, null when it could not be loaded,
    stays in `results` for the loader's life and is never loaded again. Callers read
    `results` under `mutex`: a path present there is finished. Loads go through
    PreparedArt::load, so finished pictures are also in the framework's image cache.

    Set "ZB_ART_TIMING" in the environment to print each load's time to standard output. */
class ArtLoader
{
public:
    /** How a worker loads one picture; the predicate turns true when the worker must stop. */
    using LoadFunction = std::function<juce::Image (const juce::File&, const PreparedArt::Cancel&)>;

    /** One worker thread; it only runs the loader's work passes. */
    class Worker : public juce::Thread
    {
    public:
        explicit Worker (ArtLoader& owner);

        /** Repeats the loader's work pass until told to exit. [worker thread] */
        void run() override;

    private:
        ArtLoader* loader;
    };

    /** Starts workersForCores (physical cores) workers at low priority, loading with
        PreparedArt::load. [message thread] */
    ArtLoader();

    /** Starts the given number of workers (at least one) with another load function; for
        tests. [message thread] */
    ArtLoader (int numWorkers, LoadFunction loadFunction);

    /** Tells every worker to exit, wakes them and waits for each without a time limit; a
        running load returns at its next cancellation check and queued paths are dropped.
        Must not run on a worker. [message thread] */
    ~ArtLoader();

    /** Asks for one picture. Does nothing when it is finished, being loaded or already put
        at the front; an urgent request moves a queued path to the front. Returns at once.
        [message thread] */
    void request (const juce::File& file, bool urgent);

    /** One pass of a worker: load the front path or wait up to 100 ms for a request.
        [worker thread] */
    void work (Worker& worker);

    /** 1 below two physical cores, else half of them rounded down, at most 3. */
    static int workersForCores (int physicalCores) noexcept;

    /** Number of worker threads. [any thread] */
    int numWorkers() const noexcept { return (int) workers.size(); }

    /** Guards the containers. Lock it to read `results`. */
    std::mutex mutex;

private:
    std::deque<juce::String> queue;
    std::set<juce::String> urgent;
    std::set<juce::String> inProgress;

public:
    /** Full path of each finished picture → the picture (null when loading failed). An
        entry is never replaced or removed while the loader lives. Read under `mutex`. */
    std::map<juce::String, juce::Image> results;

private:
    LoadFunction load;
    // Declared last so the workers are joined before anything they use is destroyed.
    std::vector<std::unique_ptr<Worker>> workers;

    void startWorkers (int count);

    JUCE_DECLARE_NON_COPYABLE (ArtLoader)
};
} // namespace ZB
