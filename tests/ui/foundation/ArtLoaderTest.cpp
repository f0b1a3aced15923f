/*
 * Tests a background picture loader: its queue order, its refusal to load a path twice, its
 * shutdown and its timing output. Most of the control comes from a fake load function that logs
 * each call and can hold a worker at a gate, so a test can fill the queue while nothing moves and
 * then let it run. Requests go in from the test thread, workers store results by full path under
 * the loader's mutex, and the tests poll until the expected number has arrived. The fake is
 * declared before the loader because workers use it until the loader is destroyed.
 */
#include "ui/foundation/ArtLoader.h"
#include "tests/ui/foundation/ArtTestSupport.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <regex>

namespace TOV_UNITY_ID
{

using ArtTest::eventually;
using ZB::ArtLoader;
using ZB::PreparedArt;

namespace
{
/** A load function that records what it loads and holds the paths named "gate*" until
    opened (or until the worker is told to stop). */
struct FakeLoads
{
    // Guards the members below, which worker threads and the test thread share.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<juce::String> started;
    std::vector<juce::String> cancelled;
    bool open = false;

    ArtLoader::LoadFunction function()
    {
        // Captures this, so the fake must outlive the loader it is given to.
        return [this] (const juce::File& file, const PreparedArt::Cancel& cancel)
        {
            std::unique_lock l (lock);
            started.push_back (file.getFileName());
            changed.notify_all();
            if (file.getFileName().startsWith ("gate"))
            {
                // Cancellation does not signal the condition variable, so the wait is cut into
                // steps of 1 ms and the cancel function asked again after each. Waiting also gives
                // up the lock, which lets the test read the log and a second worker enter.
                while (!open)
                {
                    if (cancel && cancel())
                    {
                        cancelled.push_back (file.getFileName());
                        return juce::Image();
                    }
                    changed.wait_for (l, std::chrono::milliseconds (1));
                }
            }
            // A null image stands for a picture that could not be loaded.
            if (file.getFileName().startsWith ("fail"))
                return juce::Image();
            return juce::Image (juce::Image::RGB, 1, 1, true);
        };
    }

    // The gate stays open afterwards, so later loads of gate paths pass without waiting.
    void release()
    {
        const std::scoped_lock l (lock);
        open = true;
        changed.notify_all();
    }

    // Returns a copy, since workers may append to the list as soon as the lock is gone.
    std::vector<juce::String> startedSoFar()
    {
        const std::scoped_lock l (lock);
        return started;
    }

    bool hasStarted (const juce::String& name)
    {
        const auto s = startedSoFar();
        return std::find (s.begin(), s.end(), name) != s.end();
    }
};

// The fake never opens the file, so the path serves only as a key and its folder need not exist.
juce::File pic (const juce::String& name)
{
    return juce::File ("/nowhere/art").getChildFile (name);
}

// Counts failed loads too, as they leave a null image in the results. It takes the loader's mutex
// itself, so call it before locking that mutex in a test.
size_t finished (ArtLoader& loader)
{
    const std::scoped_lock l (loader.mutex);
    return loader.results.size();
}

// Linux lists the threads of a process as folders under /proc/self/task, each with its name in the
// file comm, followed by a line break that trim removes. A thread that ends during the walk reads
// as an empty name and is not counted.
int threadsNamed (const juce::String& name)
{
    int count = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        if (entry.getFile().getChildFile ("comm").loadFileAsString().trim() == name)
            ++count;
    return count;
}
} // namespace

TEST (ArtLoader, WorkerCountFollowsPhysicalCores)
{
    // Half the cores, rounded down and kept within 1 to 3: 5 cores give 2 workers, 8 would give 4
    // but stop at 3, and a count of 0 still gives one.
    const std::pair<int, int> table[] = { { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 1 }, { 4, 2 }, { 5, 2 }, { 6, 3 }, { 8, 3 }, { 64, 3 } };
    for (const auto& [cores, workers] : table)
    {
        SCOPED_TRACE (cores);
        EXPECT_EQ (ArtLoader::workersForCores (cores), workers);
    }
}

TEST (ArtLoader, DefaultLoaderRunsNamedWorkersAndLoadsRealPictures)
{
    ArtTest::TempDir temp;
    const auto picture = ArtTest::makePicture (juce::Image::RGB, 6, 4);
    const auto file = ArtTest::writePng (temp / "room.png", picture);
    const auto broken = ArtTest::writeText (temp / "broken.png", "not a picture");

    // Counted first so that threads of the same name from elsewhere do not disturb the comparison.
    const int before = threadsNamed ("Tov artwork");
    {
        ArtLoader loader;
        const int expected = ArtLoader::workersForCores (juce::SystemStats::getNumPhysicalCpus());
        EXPECT_EQ (loader.numWorkers(), expected);
        EXPECT_TRUE (eventually ([&]
                                 { return threadsNamed ("Tov artwork") - before == expected; }));

        loader.request (file, false);
        loader.request (broken, true);
        ASSERT_TRUE (eventually ([&]
                                 { return finished (loader) == 2; }));

        // Declared after the loader, so it is released before the loader's destructor runs.
        // Otherwise a worker that needs the mutex to finish could never do so.
        const std::scoped_lock l (loader.mutex);
        EXPECT_TRUE (loader.results.at (broken.getFullPathName()).isNull());
        const auto loaded = loader.results.at (file.getFullPathName());
        EXPECT_TRUE (ArtTest::samePixels (loaded, juce::ImageFileFormat::loadFrom (file)));
        // The caller takes the picture from the image cache the worker filled.
        EXPECT_TRUE (PreparedArt::load (file) == loaded);
    }
    EXPECT_TRUE (eventually ([&]
                             { return threadsNamed ("Tov artwork") == before; }));
}

TEST (ArtLoader, UrgentRequestsGoFirstLatestFirstNormalOnesInOrder)
{
    FakeLoads fake;
    // A single worker, held at the gate, makes the order of the queue visible: nothing below is
    // taken out before the release.
    ArtLoader loader (1, fake.function());
    loader.request (pic ("gate.png"), false);
    ASSERT_TRUE (eventually ([&]
                             { return fake.hasStarted ("gate.png"); }));

    loader.request (pic ("n1.png"), false);
    loader.request (pic ("n2.png"), false);
    loader.request (pic ("a.png"), true);
    loader.request (pic ("n3.png"), false);
    loader.request (pic ("b.png"), true);
    loader.request (pic ("n3.png"), true); // queued: moves to the front
    fake.release();

    ASSERT_TRUE (eventually ([&]
                             { return finished (loader) == 6; }));
    // The three urgent ones run in reverse order of request, then the normal ones as they came. n3
    // was asked for twice but appears once, at its urgent place.
    const std::vector<juce::String> expected{ "gate.png", "n3.png", "b.png", "a.png", "n1.png", "n2.png" };
    EXPECT_EQ (fake.startedSoFar(), expected);
}

TEST (ArtLoader, RepeatedRequestsLoadEachPathOnce)
{
    FakeLoads fake;
    ArtLoader loader (2, fake.function());

    loader.request (pic ("gate1.png"), false); // in progress while the others are asked again
    loader.request (pic ("gate2.png"), false);
    // Both workers are now stuck at a gate, so the next requests are certain to meet paths in
    // progress and paths still queued.
    ASSERT_TRUE (eventually ([&]
                             { return fake.startedSoFar().size() == 2; }));
    loader.request (pic ("fail.png"), false);
    loader.request (pic ("ok.png"), true);
    for (int round = 0; round < 3; ++round)
        for (const auto* name : { "gate1.png", "gate2.png", "fail.png", "ok.png" })
            for (const bool urgent : { false, true })
                loader.request (pic (name), urgent);
    fake.release();
    ASSERT_TRUE (eventually ([&]
                             { return finished (loader) == 4; }));

    // Finished paths, a failed one included, are never loaded again.
    for (const auto* name : { "gate1.png", "fail.png", "ok.png" })
        for (const bool urgent : { false, true })
            loader.request (pic (name), urgent);
    // That nothing more happens cannot be polled for, so a wrong extra load gets some time to show
    // up in the log.
    juce::Thread::sleep (50);

    auto started = fake.startedSoFar();
    // Two workers may start their loads in either order, so only the set of names is compared.
    std::sort (started.begin(), started.end());
    const std::vector<juce::String> expected{ "fail.png", "gate1.png", "gate2.png", "ok.png" };
    EXPECT_EQ (started, expected);

    const std::scoped_lock l (loader.mutex);
    EXPECT_TRUE (loader.results.at (pic ("fail.png").getFullPathName()).isNull());
    EXPECT_TRUE (loader.results.at (pic ("ok.png").getFullPathName()).isValid());
}

TEST (ArtLoader, DestroyingCancelsRunningLoadsAndDropsTheQueue)
{
    FakeLoads fake;
    {
        ArtLoader loader (1, fake.function());
        loader.request (pic ("gate.png"), false);
        ASSERT_TRUE (eventually ([&]
                                 { return fake.hasStarted ("gate.png"); }));
        // Queues both urgent and normal requests, as neither kind may start once the loader is
        // going away.
        for (int i = 0; i < 200; ++i)
            loader.request (pic ("queued" + juce::String (i) + ".png"), i % 2 == 0);
    } // never opened: only cancellation lets the worker go

    const std::vector<juce::String> onlyGate{ "gate.png" };
    EXPECT_EQ (fake.startedSoFar(), onlyGate);
    // Read without the lock, as the loader and its workers are gone by now.
    EXPECT_EQ (fake.cancelled, onlyGate);
}

TEST (ArtLoader, TimingLinesOnlyWhenAsked)
{
    for (const bool timing : { false, true })
    {
        SCOPED_TRACE (timing);
        // Set before the loader is built, and removed explicitly in the other round so that a
        // value inherited from the shell cannot switch the output on.
        if (timing)
            ::setenv ("ZB_ART_TIMING", "", 1);
        else
            ::unsetenv ("ZB_ART_TIMING");

        FakeLoads fake;
        // The inner scope ends before the captured text is read, so the workers have stopped and
        // no line can arrive late.
        testing::internal::CaptureStdout();
        {
            ArtLoader loader (2, fake.function());
            loader.request (pic ("ok.png"), false);
            loader.request (pic ("fail.png"), false);
            EXPECT_TRUE (eventually ([&]
                                     { return finished (loader) == 2; }));
        }
        const auto out = testing::internal::GetCapturedStdout();
        ::unsetenv ("ZB_ART_TIMING");

        if (!timing)
        {
            EXPECT_EQ (out, "");
            continue;
        }
        // Failures are timed too; the name is printed without its folder.
        const std::regex line (R"(ART [0-9]+\.[0-9]{2} ms (ok|fail)\.png\n)");
        std::smatch match;
        auto rest = out;
        int lines = 0;
        // Takes one line at a time off the front, in whichever order the two workers printed them.
        // Demanding a match at position 0 means stray text between lines ends the loop and is
        // reported as the rest.
        while (std::regex_search (rest, match, line) && match.position() == 0)
        {
            ++lines;
            rest = match.suffix();
        }
        EXPECT_EQ (lines, 2) << out;
        EXPECT_EQ (rest, "") << out;
    }
}
} // namespace TOV_UNITY_ID
