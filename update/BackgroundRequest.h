#pragma once

#include "update/ProductSite.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace ZB
{
/** Runs one blocking job (a web request, a download, a file digest) on a thread of its own
    and hands the job's results to the message thread.

    Results arrive in order, but only the newest undelivered one survives, so a busy message
    thread sees the latest progress rather than a backlog. Once cancelled, nothing more is
    delivered. Cancelling interrupts a job blocked on the network and waits for its thread.

    The creator starts the thread (startThread with normal priority) right after
    construction; the owner keeps the request in a std::unique_ptr. */
template <typename T>
class BackgroundRequest : public juce::Thread
{
public:
    using Body = std::function<void (BackgroundRequest&)>;
    using Deliver = std::function<void (T)>;

    /** Takes the job and the delivery function; deliver may be empty. Does not start the
        thread. [message thread] */
    BackgroundRequest (Body bodyToRun, Deliver deliverFn)
        : juce::Thread ("Tov update request")
        , body (std::move (bodyToRun))
        , deliver (std::move (deliverFn))
        , updater (*this)
    {
    }

    /** Cancels (and so waits for the job's thread) before anything is torn down.
        [message thread] */
    ~BackgroundRequest() override { cancel(); }

    /** Hands a result to the message thread, replacing one not yet delivered; dropped once
        the request is cancelled. [request's thread] */
    void publish (T value)
    {
        {
            const std::scoped_lock lock (mutex);
            if (cancelled.load())
                return;
            pending = std::move (value);
        }
        updater.triggerAsyncUpdate();
    }

    /** Opens a GET request (15 s connection timeout, extra headers when not empty) that
        cancel() can interrupt. Returns the connected stream, or nullptr when cancelled,
        when the connection or transfer failed, or when the address may not be contacted.
        Redirects are not followed: the site's answers are relied on as sent.
        [request's thread] */
    std::shared_ptr<juce::WebInputStream> open (const juce::URL& url, const juce::String& extraHeaders)
    {
        if (!ProductSite::isAllowedAddress (url.toString (true)))
            return {};

        auto stream = std::make_shared<juce::WebInputStream> (url, false);
        stream->withConnectionTimeout (15000).withNumRedirectsToFollow (0);
        if (extraHeaders.isNotEmpty())
            stream->withExtraHeaders (extraHeaders);

        {
            const std::scoped_lock lock (mutex);
            if (cancelled.load())
                return {};
            openStream = stream;
        }

        // The web stream's connect() also reports true after a failed transfer, so its
        // error state decides.
        if (stream->connect (nullptr) && !stream->isError() && !cancelled.load())
            return stream;
        return {};
    }

    /** Stops the request for good: no further delivery, the open stream is interrupted,
        and the call returns once the job's thread has ended. Must not be called from the
        job's own thread. [message thread] */
    void cancel()
    {
        jassert (juce::Thread::getCurrentThreadId() != getThreadId() || !isThreadRunning());

        cancelled.exchange (true);
        signalThreadShouldExit();
        notify();

        std::shared_ptr<juce::WebInputStream> stream;
        {
            const std::scoped_lock lock (mutex);
            stream = openStream;
        }
        if (stream != nullptr)
            stream->cancel();

        // No time limit: the job's blocking calls are all interruptible, so this ends soon.
        while (isThreadRunning())
            juce::Thread::sleep (2);

        updater.cancelPendingUpdate();

        const std::scoped_lock lock (mutex);
        pending.reset();
    }

    /** True once cancel() has been called. Bodies check it between blocking steps.
        [any thread] */
    bool isCancelled() const noexcept { return cancelled.load(); }

    /** True while the job's thread runs; an owner refuses a second request meanwhile.
        [any thread] */
    bool isRunning() const { return isThreadRunning(); }

private:
    struct Updater : juce::AsyncUpdater
    {
        explicit Updater (BackgroundRequest& r)
            : owner (r)
        {
        }
        void handleAsyncUpdate() override { owner.deliverPending(); }
        BackgroundRequest& owner;
    };

    void run() override
    {
        if (cancelled.load())
            return;
        body (*this);
    }

    void deliverPending()
    {
        std::optional<T> value;
        {
            const std::scoped_lock lock (mutex);
            value.swap (pending);
        }

        if (!value.has_value() || cancelled.load() || !deliver)
            return;

        // A copy, because the receiver may destroy this request while it runs.
        auto receiver = deliver;
        receiver (std::move (*value));
    }

    Body body;
    Deliver deliver;
    std::atomic<bool> cancelled{ false };
    std::mutex mutex;
    std::optional<T> pending;
    std::shared_ptr<juce::WebInputStream> openStream;
    Updater updater;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackgroundRequest)
};
} // namespace ZB
