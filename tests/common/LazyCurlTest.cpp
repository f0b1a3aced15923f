/*
 * Runs HTTP requests through juce::URL while curl is loaded at run time, first with the library
 * present and then with a name that cannot be found. A loopback server on a worker thread answers
 * one request and keeps what arrived, so the first test can check both directions of the exchange.
 * The loader's state belongs to the process, so the second test sets its library name before
 * anything else and skips itself when that name did not take.
 */
#include "common/LazyCurl.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <thread>

namespace TOV_UNITY_ID
{

namespace
{
/** One HTTP/1.1 exchange on 127.0.0.1: answers 201 with "got " and the request's body. */
class EchoServer
{
public:
    EchoServer()
    {
        listening = socket.createListener (0, "127.0.0.1");
        if (listening)
            worker = std::thread ([this]
                                  { serve(); });
    }

    // Closing the socket ends a wait for a connection that never came, so the join returns. A
    // std::thread destroyed while still joinable would terminate the whole test program.
    ~EchoServer()
    {
        socket.close();
        if (worker.joinable())
            worker.join();
    }

    int port() const { return listening ? socket.getBoundPort() : -1; }
    juce::String request; // what arrived, head and body

private:
    void serve()
    {
        std::unique_ptr<juce::StreamingSocket> client (socket.waitForNextConnection());
        if (client == nullptr)
            return;

        juce::MemoryBlock received;
        char buffer[4096];
        for (;;)
        {
            // The head or the body can be split over several reads, so the whole text is searched
            // again after each one.
            const auto text = received.toString();
            const auto headEnd = text.indexOf ("\r\n\r\n");
            if (headEnd >= 0)
            {
                const auto lengthAt = text.indexOfIgnoreCase ("Content-Length:");
                // 15 is the length of "Content-Length:", and getIntValue passes over the space and
                // stops at the line's end. A request without the header counts as having no body.
                const auto length = lengthAt >= 0 ? text.substring (lengthAt + 15).getIntValue() : 0;
                // The 4 is the blank line's CR LF CR LF. For "tone=warm" the loop ends once
                // headEnd + 4 + 9 bytes are in.
                if (static_cast<int> (received.getSize()) >= headEnd + 4 + length)
                    break;
            }
            // Five seconds of silence end the worker without a reply, so a stuck client cannot
            // hold up the join for good.
            if (client->waitUntilReady (true, 5000) != 1)
                return;
            const auto got = client->read (buffer, sizeof (buffer), false);
            if (got <= 0)
                return;
            received.append (buffer, static_cast<size_t> (got));
        }

        // Stored before the reply goes out, so a test that has read the reply finds it filled in.
        request = received.toString();
        const auto body = "got " + request.fromFirstOccurrenceOf ("\r\n\r\n", false, false);
        const auto reply = "HTTP/1.1 201 Created\r\nContent-Length: " + juce::String (body.getNumBytesAsUTF8())
                         + "\r\nConnection: close\r\n\r\n" + body;
        client->write (reply.toRawUTF8(), static_cast<int> (reply.getNumBytesAsUTF8()));
    }

    juce::StreamingSocket socket;
    bool listening = false;
    std::thread worker;
};

juce::URL::InputStreamOptions quickOptions (int* status)
{
    return juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
        .withConnectionTimeoutMs (5000)
        .withStatusCode (status);
}
} // namespace

TEST (LazyCurl, RequestsGoThroughTheLibraryLoadedOnFirstUse)
{
    EchoServer server;
    ASSERT_GT (server.port(), 0);

    // A POST passes a number, texts, callbacks and a 64-bit size to curl, and reads back
    // the status and length: every kind of argument the forwarding has to carry.
    int status = 0;
    const auto url = juce::URL ("http://127.0.0.1:" + juce::String (server.port()) + "/echo").withPOSTData ("tone=warm");
    auto stream = url.createInputStream (quickOptions (&status));
    ASSERT_NE (stream, nullptr) << ZB::LazyCurl::loadError();
    EXPECT_EQ (stream->readEntireStreamAsString(), "got tone=warm");
    EXPECT_EQ (status, 201);
    EXPECT_TRUE (ZB::LazyCurl::available());
    EXPECT_EQ (ZB::LazyCurl::loadError(), "");
    stream.reset();
    EXPECT_TRUE (server.request.startsWith ("POST /echo HTTP/1.1")) << server.request;
}

TEST (LazyCurl, WithoutTheLibraryRequestsFailAndSayWhy)
{
    ZB::LazyCurl::setLibraryNamesForTests ({ "libtovmark-no-such-curl.so.4" });
    // Names that read back differently mean the setting came too late, and the failures expected
    // below would not happen.
    if (ZB::LazyCurl::libraryNames() != std::vector<std::string>{ "libtovmark-no-such-curl.so.4" })
        GTEST_SKIP() << "libcurl was loaded earlier in this process";

    EXPECT_FALSE (ZB::LazyCurl::available());
    EXPECT_NE (ZB::LazyCurl::loadError().find ("libtovmark-no-such-curl.so.4"), std::string::npos) << ZB::LazyCurl::loadError();

    // curl's own ways of failing to start, so callers take their usual failure paths.
    EXPECT_EQ (curl_easy_init(), nullptr);
    EXPECT_EQ (curl_multi_init(), nullptr);
    EXPECT_EQ (curl_easy_setopt (nullptr, CURLOPT_URL, "http://127.0.0.1/"), CURLE_FAILED_INIT);
    long code = 0;
    EXPECT_EQ (curl_easy_getinfo (nullptr, CURLINFO_RESPONSE_CODE, &code), CURLE_FAILED_INIT);
    EXPECT_EQ (curl_slist_append (nullptr, "Accept: */*"), nullptr);
    EXPECT_EQ (curl_version_info (CURLVERSION_NOW), nullptr);

    // JUCE's stream then fails cleanly instead of calling through a missing library.
    EchoServer server;
    int status = 0;
    auto stream = juce::URL ("http://127.0.0.1:" + juce::String (server.port()) + "/x").createInputStream (quickOptions (&status));
    EXPECT_EQ (stream, nullptr);
}
} // namespace TOV_UNITY_ID
