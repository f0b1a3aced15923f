#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>

/** The small HTTPS client for the product web site's JSON API (base + "/api/" + endpoint).

    One blocking call, post(), that always returns a usable outcome: success, the server's
    own error text, or a sentence made here. Only https is ever contacted (plain http to
    127.0.0.1 only while a test has pointed the site there), redirects are not followed,
    the connection and the reply each have a deadline, and replies are capped at 8 MiB. */
namespace ServerApi
{
/** The outcome of one request. A fresh one is a failure with nothing in it. */
struct Response
{
    bool ok = false;        // the request succeeded
    int status = 0;         // HTTP status of the reply; 0 when no reply was read
    juce::String error;     // the reply's "error" value
    juce::String message;   // the reply's "message" value, or a sentence made here
    juce::var json;         // the parsed reply (void when not parsed)
    juce::MemoryBlock body; // the reply's bytes as received

    /** The text for a failed reply: message, else error, else "Server error " and the
        status, else the server-unreachable sentence. [any thread] */
    juce::String describe() const;
};

/** Lets another thread cancel a request in flight. Owned by the caller; serves one request
    at a time and stays cancelled once cancelled. */
struct RequestCancellation
{
    RequestCancellation() = default;

    /** Sets cancelled, then aborts the request in flight, if any. [any thread] */
    void cancel();

    std::atomic<bool> cancelled{ false };
    std::mutex lock;                // guards onCancel
    std::function<void()> onCancel; // aborts the request in flight; empty when none

    /** The hook of one request, registered for the lifetime of this object unless the
        cancellation was already cancelled or busy with another request. */
    class Registration
    {
    public:
        Registration (RequestCancellation& owner, std::function<void()> hook);
        ~Registration();
        bool isRegistered() const noexcept { return registered; }

    private:
        RequestCancellation& cancellation;
        bool registered = false;
        JUCE_DECLARE_NON_COPYABLE (Registration)
    };

    JUCE_DECLARE_NON_COPYABLE (RequestCancellation)
};

/** Posts json, written on one line, to the site's "/api/" + endpoint and returns the reply.
    Blocks for at most the connection timeout plus the reply deadline (12 s each). With raw
    true a reply of status 200 is returned unparsed. Ends early, interrupted, when
    cancellation is cancelled or the calling framework thread is asked to exit; cancellation
    may be null. [worker thread] */
Response post (const juce::String& endpoint, const juce::var& json, bool raw, RequestCancellation* cancellation);

/** Reads and interprets a reply body of the given status from stream. isCancelled and
    connectionGone are asked between reads; identityEncoding holds the body to its declared
    length. [worker thread] */
Response readResponse (juce::InputStream& stream,
                       int status,
                       bool raw,
                       const std::function<bool()>& isCancelled,
                       const std::function<bool()>& connectionGone,
                       bool identityEncoding);

/** The outcome of a request that was cancelled or cut short. [any thread] */
Response interruptedResponse();

/** Replaces the connection timeout and the reply deadline (milliseconds); 0 restores the
    real 12000 ms. For tests. [any thread] */
void setDeadlinesForTesting (int connectMs, int replyMs);
} // namespace ServerApi
