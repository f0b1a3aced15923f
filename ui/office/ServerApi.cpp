/*
 * Sends one JSON request to the product site and turns whatever comes back, or fails to, into a
 * Response. post() checks the address, sets up the web stream, registers a hook through which
 * RequestCancellation can abort it, connects, and hands the stream to readResponse(), which
 * collects the bytes and interprets them. Two other threads may abort the stream meanwhile: the
 * one that calls cancel(), and the Watchdog's own when a deadline passes. Callers get an ordinary
 * value for each of these outcomes and tell them apart by ok and message.
 */
#include "ui/office/ServerApi.h"

#include "common/DocumentGuard.h"
#include "common/JsonText.h"
#include "common/UnityId.h"
#include "update/ProductSite.h"
#include "update/Updater.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <optional>
#include <thread>

namespace ServerApi
{
namespace TOV_UNITY_ID
{
namespace
{
    constexpr int defaultDeadlineMs = 12000;
    constexpr juce::int64 maxReplyBytes = 8388608;
    constexpr int readPieceBytes = 8192;

    // Atomic because a test may set them while a worker is posting; 0 means the default applies.
    std::atomic<int> testConnectMs{ 0 };
    std::atomic<int> testReplyMs{ 0 };

    constexpr const char* secureText = "The server must use a secure connection.";
    constexpr const char* unreachableText = "Could not reach the server. Check your connection and try again.";
    constexpr const char* interruptedText = "The server's response was interrupted. Please try again.";
    constexpr const char* unexpectedText = "The server sent an unexpected reply. Please try again later.";

    int connectDeadlineMs()
    {
        const auto forTest = testConnectMs.load();
        return forTest > 0 ? forTest : defaultDeadlineMs;
    }

    int replyDeadlineMs()
    {
        const auto forTest = testReplyMs.load();
        return forTest > 0 ? forTest : defaultDeadlineMs;
    }

    // Only https; plain http reaches nothing but a test's own server on 127.0.0.1.
    bool isSecureSite (const juce::String& site)
    {
        if (site.startsWith ("https://"))
            return true;
        return site.startsWith ("http://127.0.0.1") && ZB::ProductSite::isAllowedAddress (site);
    }

    /** Aborts the request once a deadline passes. The web stream's own timeouts only watch
        for a stalled connection; a slow trickle would keep a read going long past them. */
    class Watchdog
    {
    public:
        explicit Watchdog (std::function<void()> onExpiry)
            : expire (std::move (onExpiry))
            , thread ([this]
                      { watch(); })
        {
        }

        // Sets the flag under the mutex so that watch() cannot miss it between its test and its
        // wait. The join also waits for an expiry call still running, so what that call uses must
        // outlive this object.
        ~Watchdog()
        {
            {
                const std::scoped_lock lock (mutex);
                stopping = true;
            }
            wake.notify_all();
            thread.join();
        }

        // Replaces any earlier deadline and wakes the thread, which would otherwise go on sleeping
        // toward the old one.
        void arm (int milliseconds)
        {
            {
                const std::scoped_lock lock (mutex);
                deadline = Clock::now() + std::chrono::milliseconds (milliseconds);
            }
            wake.notify_all();
        }

    private:
        using Clock = std::chrono::steady_clock;

        // Sleeps without limit while nothing is armed, else until the deadline. The deadline is
        // copied first because arm() may change it while the wait has released the mutex.
        void watch()
        {
            std::unique_lock lock (mutex);
            while (!stopping)
            {
                if (!deadline.has_value())
                {
                    wake.wait (lock);
                    continue;
                }

                const auto until = *deadline;
                wake.wait_until (lock, until);
                // A wake-up proves nothing by itself. Armed at 0 ms for 12000 and again at 3000
                // ms, the thread wakes at 3000, finds the deadline is now 15000 and waits again.
                if (stopping || !deadline.has_value() || Clock::now() < *deadline)
                    continue;

                // Cleared first, so one arm() gives at most one expiry; unlocked so that arm() is
                // not held up while the callback runs.
                deadline.reset();
                lock.unlock();
                expire();
                lock.lock();
            }
        }

        std::function<void()> expire;
        std::mutex mutex;
        std::condition_variable wake;
        std::optional<Clock::time_point> deadline;
        bool stopping = false;
        // Declared last: members are built in this order, and the thread uses the others from its
        // first moment.
        std::thread thread;
    };

    Response failure (const juce::String& message)
    {
        Response response;
        response.message = message;
        return response;
    }
} // namespace
} // namespace TOV_UNITY_ID

juce::String Response::describe() const
{
    using namespace TOV_UNITY_ID;
    if (message.isNotEmpty())
        return message;
    if (error.isNotEmpty())
        return error;
    if (status > 0)
        return "Server error " + juce::String (status);
    return unreachableText;
}

void RequestCancellation::cancel()
{
    // The flag goes up before the lock is taken. A request registering at the same time either
    // sees the flag and gives up, or has its hook in place for the call below. The hook runs with
    // the lock held, so it must not call cancel() or end its own registration, which would lock
    // the same mutex again.
    cancelled.store (true);
    const std::scoped_lock hold (lock);
    if (onCancel)
        onCancel();
}

RequestCancellation::Registration::Registration (RequestCancellation& owner, std::function<void()> hook)
    : cancellation (owner)
{
    const std::scoped_lock hold (owner.lock);
    if (owner.cancelled.load() || owner.onCancel)
        return;
    owner.onCancel = std::move (hook);
    registered = true;
}

RequestCancellation::Registration::~Registration()
{
    // A registration that was turned away must not remove the hook of the request that holds the
    // place.
    if (!registered)
        return;

    // Declared outside the locked block so that the hook, and whatever it keeps alive, is
    // destroyed after the lock is released.
    std::function<void()> hook;
    {
        const std::scoped_lock hold (cancellation.lock);
        hook.swap (cancellation.onCancel);
    }
}

Response interruptedResponse()
{
    using namespace TOV_UNITY_ID;
    return failure (interruptedText);
}

Response post (const juce::String& endpoint, const juce::var& json, bool raw, RequestCancellation* cancellation)
{
    using namespace TOV_UNITY_ID;
    // Stands in when the caller passes null, so the code below needs no null case.
    RequestCancellation privateCancellation;
    auto& cancel = cancellation != nullptr ? *cancellation : privateCancellation;

    const std::function<bool()> stopped = [&cancel]
    { return cancel.cancelled.load() || juce::Thread::currentThreadShouldExit(); };

    if (stopped())
        return interruptedResponse();

    // The base comes without trailing "/", and is empty when the build names no usable site.
    const auto site = ZB::ProductSite::baseAddress();
    const auto address = site + "/api/" + endpoint;
    // An empty site fails here as well, before any connection is tried.
    if (!isSecureSite (site) || !ZB::ProductSite::isAllowedAddress (address))
        return failure (secureText);

    const auto url = juce::URL::createWithoutParsing (address).withPOSTData (ZB::JsonText::write (json, true));
    // Shared, because both abort hooks below hold the stream too.
    auto stream = std::make_shared<juce::WebInputStream> (url, true);
    stream->withExtraHeaders ("Content-Type: application/json\r\n")
        .withConnectionTimeout (connectDeadlineMs())
        .withNumRedirectsToFollow (0);

    const RequestCancellation::Registration registration (cancel, [stream]
                                                          { stream->cancel(); });
    if (!registration.isRegistered())
        return interruptedResponse();

    // Registration only notices cancel(); a thread asked to exit shows up here.
    if (stopped())
        return interruptedResponse();

    Watchdog watchdog ([stream]
                       { stream->cancel(); });
    // Covers the whole connection phase; the second arm() further down replaces it with the
    // reply's deadline.
    watchdog.arm (connectDeadlineMs());

    // connect() also answers true after a failed transfer, so the error state decides.
    const bool connected = stream->connect (nullptr) && !stream->isError() && stream->getStatusCode() > 0;
    // Aborting the stream also makes the connection fail, so a stop is told apart from an
    // unreachable server here.
    if (!connected)
        return stopped() ? interruptedResponse() : failure (unreachableText);

    if (stopped())
        return interruptedResponse();

    // Content-Length counts bytes as encoded for transfer. With gzip, for instance, it need not
    // match the bytes read, so the length checks apply to unencoded replies only.
    const auto encoding = ZB::Updater::headerValue (stream->getResponseHeaders(), "Content-Encoding").trim();
    const bool identity = encoding.isEmpty() || encoding.equalsIgnoreCase ("identity");

    watchdog.arm (replyDeadlineMs());
    auto response = readResponse (
        *stream, stream->getStatusCode(), raw, stopped, [&stream]
        { return stream->isError(); },
        identity);

    if (stopped())
        return interruptedResponse();
    return response;
}

Response readResponse (juce::InputStream& stream,
                       int status,
                       bool raw,
                       const std::function<bool()>& isCancelled,
                       const std::function<bool()>& connectionGone,
                       bool identityEncoding)
{
    using namespace TOV_UNITY_ID;
    if (isCancelled())
        return interruptedResponse();

    const auto total = stream.getTotalLength();
    if (identityEncoding && total > maxReplyBytes)
        return interruptedResponse();

    juce::MemoryOutputStream received (256);
    // Tested between reads only, so it cannot end a read that blocks; in post() the watchdog
    // covers that case.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + replyDeadlineMs();
    char piece[readPieceBytes];

    while (!stream.isExhausted())
    {
        const auto count = static_cast<juce::int64> (received.getDataSize());
        if (isCancelled() || juce::Time::getMillisecondCounterHiRes() > deadline || count >= maxReplyBytes)
            return interruptedResponse();

        // Never asks for more than the cap leaves: with 8388600 bytes received, the next read
        // wants 8 rather than 8192.
        const auto wanted = static_cast<int> (std::min<juce::int64> (readPieceBytes, maxReplyBytes - count));
        const auto n = stream.read (piece, wanted);

        // Asked even when bytes arrived, since an aborted stream may still hand over a partial
        // piece.
        if (isCancelled() || connectionGone())
            return interruptedResponse();

        if (n > 0)
        {
            received.write (piece, static_cast<size_t> (n));
            continue;
        }

        // An empty read is fine only if it revealed the end of the stream; otherwise the reply was
        // cut off.
        if (stream.isExhausted())
            break;
        return interruptedResponse();
    }

    if (isCancelled() || connectionGone())
        return interruptedResponse();

    const auto size = static_cast<juce::int64> (received.getDataSize());
    // Catches a reply that ended early: 100 bytes declared and 60 received counts as interrupted.
    // A negative total means the length is unknown.
    if (identityEncoding && total >= 0 && size != total)
        return interruptedResponse();

    Response response;
    response.status = status;
    response.body = received.getMemoryBlock();

    // With any other status a raw request is parsed as well, so that the server's error text is
    // found.
    if (raw && status == 200)
    {
        response.ok = true;
        return response;
    }

    const auto text = response.body.isEmpty() ? juce::String()
                                              : juce::String::fromUTF8 (static_cast<const char*> (response.body.getData()),
                                                                        static_cast<int> (response.body.getSize()));
    response.json = ZB::DocumentGuard::parseJson (text, isCancelled);
    if (isCancelled())
        return interruptedResponse();

    // The framework counts an array as an object too; only a JSON object is a reply.
    if (response.json.getDynamicObject() != nullptr)
    {
        // Success is what the JSON says in "ok", whatever the status; a reply without it is a
        // failure.
        response.ok = static_cast<bool> (response.json.getProperty ("ok", false));
        response.error = response.json.getProperty ("error", {}).toString();
        response.message = response.json.getProperty ("message", {}).toString();
    }
    else if (status == 200)
    {
        response.message = unexpectedText;
    }

    // Gives callers one field to show. A 502 with an HTML page has neither text, so message
    // becomes "Server error 502".
    if (!response.ok && response.message.isEmpty())
        response.message = response.describe();
    return response;
}

void setDeadlinesForTesting (int connectMs, int replyMs)
{
    using namespace TOV_UNITY_ID;
    // Negative values become 0 and so select the default.
    testConnectMs.store (juce::jmax (0, connectMs));
    testReplyMs.store (juce::jmax (0, replyMs));
}
} // namespace ServerApi
