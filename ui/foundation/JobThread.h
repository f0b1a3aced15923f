#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <mutex>

namespace ZB
{
/** One background thread that runs jobs in the order they were added. Unlike a juce::ThreadPool
    it never kills its thread: stopping asks the running job to stop and waits for it to end, as
    a thread killed by force can die inside a lock or an unwinding handler and take the host
    with it. [message thread] */
class JobThread : private juce::Thread
{
public:
    /** A job; it polls shouldStop and returns soon after it turns true. */
    using Job = std::function<void (const std::function<bool()>& shouldStop)>;

    explicit JobThread (const juce::String& name)
        : juce::Thread (name)
    {
    }

    ~JobThread() override { stop(); }

    /** Queues a job, starting the thread on first use. */
    void addJob (Job job)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            jobs.push_back (std::move (job));
        }
        if (! isThreadRunning())
            startThread();
        notify();
    }

    /** Jobs waiting or running. */
    int getNumJobs() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return (int) jobs.size() + (running ? 1 : 0);
    }

    /** Drops the waiting jobs, asks the running one to stop and waits however long it takes. */
    void stop()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            jobs.clear();
        }
        stopThread (-1);
    }

private:
    void run() override
    {
        const std::function<bool()> shouldStop = [this] { return threadShouldExit(); };
        while (! threadShouldExit())
        {
            Job job;
            {
                const std::lock_guard<std::mutex> guard (lock);
                if (! jobs.empty())
                {
                    job = std::move (jobs.front());
                    jobs.pop_front();
                    running = true;
                }
            }
            if (! job)
            {
                wait (-1);
                continue;
            }
            job (shouldStop);
            const std::lock_guard<std::mutex> guard (lock);
            running = false;
        }
    }

    mutable std::mutex lock;
    std::deque<Job> jobs;
    bool running = false;
};
} // namespace ZB
