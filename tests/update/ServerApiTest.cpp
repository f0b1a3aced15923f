/*
 * Checks how ServerApi sends a JSON post and turns what comes back into a Response. The fixture
 * tests make real requests to a scripted HTTP server whose address the fixture installs as the
 * site base; a test that expects an answer sets the handler first, posts, then looks at the
 * Response and at what the server recorded. The stream tests skip the network and hand
 * readResponse a scripted stream, so declared length, pieces and ending can be varied one at a
 * time. Both kinds rest on one rule: an interrupted request has status 0 and a fixed sentence,
 * different from the one for an unreachable server.
 */
#include "ScriptedHttpServer.h"
#include "UpdaterTestSupport.h"

#include "ui/office/ServerApi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace TOV_UNITY_ID
{

namespace
{
using Reply = ScriptedHttpServer::Reply;
using HttpRequest = ScriptedHttpServer::Request;

juce::var supportBody()
{
    auto* o = new juce::DynamicObject();
    // The var takes a counted reference, so the object is freed with the last var that points to
    // it and the raw pointer needs no delete.
    const juce::var v (o);
    o->setProperty ("email", "guitarist@example.com");
    // Two kinds of non-ASCII text: U+00E9 takes two bytes in UTF-8, while the emoji U+1F3B8 takes
    // four and lies beyond 16 bits, so JSON escapes would need a surrogate pair for it.
    o->setProperty ("subject", juce::String::fromUTF8 ("Caf\xc3\xa9 \xf0\x9f\x8e\xb8 amp"));
    o->setProperty ("message", juce::String::fromUTF8 ("Line one\nLine \"two\"\tand a bell \x07 and \x01 \\ /"));
    o->setProperty ("build", "0.6.5 vst3");
    o->setProperty ("os", "Linux Debian GNU/Linux 12 (bookworm)");
    return v;
}

Reply json (int status, const std::string& body)
{
    return Reply::json (status, body);
}

/** The connection timeout and reply deadline for one scope. */
struct DeadlinesForTest
{
    // The destructor sets both values to 0 instead of saving the earlier ones, so these scopes do
    // not nest: after an inner one ends, the outer one's deadlines are gone. Keep the object alive
    // across every post it should govern.
    DeadlinesForTest (int connectMs, int replyMs) { ServerApi::setDeadlinesForTesting (connectMs, replyMs); }
    ~DeadlinesForTest() { ServerApi::setDeadlinesForTesting (0, 0); }
};

template <typename Fn>
double secondsTaken (Fn&& fn)
{
    // The steady clock cannot jump when the system time is changed. The callable's result is
    // dropped, so callers store their response through a captured reference.
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** The client's own sentence for a cut-short request. */
juce::String interruptedSentence() { return ServerApi::interruptedResponse().message; }

// GoogleTest builds a new fixture for each test, so the server starts without recorded requests
// and counts such as "exactly one request" need no reset.
class ServerApiPost : public ::testing::Test
{
protected:
    // The body and endpoint are fixed, so a test varies only the server's answer, the raw flag and
    // the cancellation. A null cancellation means the request has none.
    ServerApi::Response post (bool raw = false, ServerApi::RequestCancellation* c = nullptr)
    {
        return ServerApi::post ("support", supportBody(), raw, c);
    }

    // Must be declared before site, which reads the server's address while it is being
    // constructed. Destruction runs the other way round, so the base override goes before the
    // server does.
    ScriptedHttpServer server;
    // The two extra slashes are deliberate: the path is still expected to arrive as /api/support,
    // so the client has to drop them.
    SiteBaseForTest site{ juce::String (server.base()) + "//" };
};

/** A stream with a scripted declared length, pieces and ending. */
class ScriptedStream : public juce::InputStream
{
public:
    ScriptedStream (juce::int64 declared, std::vector<std::string> piecesToGive, bool exhaustedAtEnd = true)
        : declaredLength (declared)
        , pieces (std::move (piecesToGive))
        , exhaustedWhenDone (exhaustedAtEnd)
    {
    }

    // A value of -1 is how JUCE streams say that the length is not known, as with a reply that
    // declares none.
    juce::int64 getTotalLength() override { return declaredLength; }
    // With exhaustedWhenDone false the pieces run out but the end is never reported, so a reader
    // sees 0 bytes without a proper finish and must not take the body as complete.
    bool isExhausted() override { return next >= pieces.size() && exhaustedWhenDone; }

    // Each call hands out at most one piece, which lets a test choose where the reads split. Keep
    // pieces no longer than the reader asks for, since the index moves on after one call whatever
    // was copied.
    int read (void* dest, int wanted) override
    {
        ++reads;
        if (next >= pieces.size())
            return 0;
        const auto& piece = pieces[next++];
        const auto n = juce::jmin (wanted, static_cast<int> (piece.size()));
        std::memcpy (dest, piece.data(), static_cast<size_t> (n));
        position += n;
        return n;
    }

    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64) override { return false; }

    // Counts calls, including those that return 0, so a test can prove that a reply was refused
    // before its body was touched.
    int reads = 0;

private:
    juce::int64 declaredLength;
    std::vector<std::string> pieces;
    bool exhaustedWhenDone;
    size_t next = 0;
    juce::int64 position = 0;
};
} // namespace

TEST_F (ServerApiPost, SendsOneLineOfJsonToTheSupportEndpoint)
{
    server.setHandler ([] (const HttpRequest&)
                       { return json (200, R"({"ok": true, "ticket": 42})"); });

    const auto response = post();
    EXPECT_TRUE (response.ok);
    EXPECT_EQ (response.status, 200);
    EXPECT_EQ (static_cast<int> (response.json.getProperty ("ticket", {})), 42);

    const auto requests = server.requests();
    // An assertion that stops the test, because the next line indexes the first element.
    ASSERT_EQ (requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ (r.method, "POST");
    EXPECT_EQ (r.path, "/api/support");
    EXPECT_EQ (r.header ("Content-Type"), "application/json");
    // The header must count bytes, not characters: the accented letter adds two and the emoji
    // four. A count of characters would be too small and cut the end off the body.
    EXPECT_EQ (r.header ("Content-Length"), std::to_string (r.body.size()));

    // The line feed inside the message has to travel as an escape, so no raw line break may appear
    // anywhere in the body.
    EXPECT_EQ (r.body.find_first_of ("\r\n"), std::string::npos) << r.body;
    EXPECT_NE (r.body.find ("\\u0007"), std::string::npos) << r.body;
    EXPECT_NE (r.body.find ("\\u0001"), std::string::npos) << r.body;
    // JSON has no \a escape, so a writer that borrowed C's short form for the bell would produce
    // text a strict parser refuses.
    EXPECT_EQ (r.body.find ("\\a"), std::string::npos) << r.body;
    EXPECT_NE (r.body.find ("Caf\xc3\xa9 \xf0\x9f\x8e\xb8 amp"), std::string::npos) << r.body;
    // Searching backwards from position 0 can only match at the start, so this is a "begins with"
    // test. It also pins the order in which the properties were set and the spacing after colons
    // and commas.
    EXPECT_EQ (r.body.rfind (R"({"email": "guitarist@example.com", "subject": )", 0), 0u) << r.body;

    PrivateHome home;
    // Reads the body back through a strict parser and compares a normal form with sorted keys and
    // escaped non-ASCII text, where the emoji becomes the pair d83c dfb8. This checks the content
    // apart from the layout checked above.
    EXPECT_EQ (strictJson (juce::String::fromUTF8 (r.body.data(), static_cast<int> (r.body.size())), home.home()),
               R"json({"build": "0.6.5 vst3", "email": "guitarist@example.com", "message": "Line one\nLine \"two\"\tand a bell \u0007 and \u0001 \\ /", "os": "Linux Debian GNU/Linux 12 (bookworm)", "subject": "Caf\u00e9 \ud83c\udfb8 amp"})json");
}

TEST_F (ServerApiPost, RepliesTable)
{
    struct Case
    {
        const char* name;
        bool raw;
        Reply reply;
        bool ok;
        int status;
        juce::String error, message;
    };
    // The client's sentence for a malformed answer is learned by provoking it once, so its wording
    // can change without editing the table.
    const juce::String unexpected = [&]
    {
        server.setHandler ([] (const HttpRequest&)
                           { return json (200, "hello"); });
        return post().message;
    }();
    // An empty sentence would make the rows that expect it meaningless, so the test stops here.
    ASSERT_TRUE (unexpected.isNotEmpty());

    // The object itself is level one and the arrays supply the rest: depth 64 gives 63 opening
    // brackets and is accepted, depth 65 gives 64 and is refused.
    const auto okNested = [] (int depth)
    { return R"({"ok":true,"x":)" + std::string (static_cast<size_t> (depth - 1), '[') + std::string (static_cast<size_t> (depth - 1), ']') + "}"; };

    // Without raw, the "ok" member decides and the status does not: {"ok":true} at 500 succeeds,
    // while an object lacking it at 200 fails with "Server error 200". A body that is no
    // acceptable JSON object gives the unexpected-answer sentence at 200 and "Server error N" at
    // the error statuses. With raw, the body is not parsed as JSON and the status decides, so
    // "hello" at 200 succeeds.
    const std::vector<Case> cases = {
        { "ok with ticket", false, json (200, R"({"ok":true,"ticket":7})"), true, 200, "", "" },
        { "ok nested to the limit", false, json (200, okNested (64)), true, 200, "", "" },
        { "ok nested one beyond the limit", false, json (200, okNested (65)), false, 200, "", unexpected },
        { "unclosed brackets at 200", false, json (200, std::string (100000, '[')), false, 200, "", unexpected },
        { "refusal nested beyond the limit", false, json (400, R"({"ok":false,"error":"bad_email","x":)" + std::string (100000, '[')), false, 400, "", "Server error 400" },
        { "ok with a long exponent", false, json (200, R"({"ok":true,"n":1e99999999999})"), false, 200, "", unexpected },
        { "ok whatever the status", false, json (500, R"({"ok":true})"), true, 500, "", "" },
        { "refused without texts", false, json (429, R"({"ok":false})"), false, 429, "", "Server error 429" },
        { "refused with both texts", false, json (400, R"({"ok":false,"error":"bad_email","message":"Check the address."})"), false, 400, "bad_email", "Check the address." },
        { "refused with an error only", false, json (400, R"({"ok":false,"error":"bad_email"})"), false, 400, "bad_email", "bad_email" },
        { "ok missing", false, json (200, R"({"ticket":3})"), false, 200, "", "Server error 200" },
        { "plain text at 200", false, json (200, "hello"), false, 200, "", unexpected },
        { "an array at 200", false, json (200, "[1,2]"), false, 200, "", unexpected },
        { "plain text at 502", false, json (502, "Bad gateway"), false, 502, "", "Server error 502" },
        { "empty body at 503", false, json (503, ""), false, 503, "", "Server error 503" },
        { "raw at 200", true, json (200, "hello"), true, 200, "", "" },
        { "raw at 502", true, json (502, "down"), false, 502, "", "Server error 502" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The handler refers to the current row, so it is replaced at the start of each pass
        // before anything is posted.
        server.setHandler ([&] (const HttpRequest&)
                           { return c.reply; });
        const auto response = post (c.raw);
        EXPECT_EQ (response.ok, c.ok);
        EXPECT_EQ (response.status, c.status);
        EXPECT_EQ (response.error, c.error);
        EXPECT_EQ (response.message, c.message);
        // The body is kept for failures too, even when it could not be parsed.
        EXPECT_EQ (response.body.toString(), juce::String (c.reply.body));
    }
}

TEST_F (ServerApiPost, RedirectIsNotFollowed)
{
    // This server would answer with success, so a followed redirect would show up both as ok and
    // as a connection here.
    ScriptedHttpServer elsewhere ([] (const HttpRequest&)
                                  { return json (200, R"({"ok":true})"); });
    server.setHandler ([&] (const HttpRequest&)
                       {
                           Reply r;
                           // A 307 tells a client to repeat the same method and body at the new
                           // address, so following it would send the user's message to another
                           // server.
                           r.status = 307;
                           r.extraHeaders = "Location: " + elsewhere.base() + "/api/support\r\n";
                           return r; });

    const auto response = post();
    EXPECT_FALSE (response.ok);
    EXPECT_EQ (response.status, 307);
    EXPECT_EQ (response.message, "Server error 307");
    EXPECT_EQ (elsewhere.connectionCount(), 0);
}

TEST_F (ServerApiPost, RepliesOverEightMebibytesAreCutShort)
{
    // Deadlines of two minutes: only cutting the reply short ends a request within one, and a
    // busy machine moving the 8 MiB slowly stays far inside that.
    DeadlinesForTest deadlines (120000, 120000);
    struct Case
    {
        const char* name;
        Reply reply;
    };
    Reply declared;
    declared.body = std::string (16, 'x');
    // One byte over the limit of 8 * 1024 * 1024 = 8388608. Only 16 bytes are sent before the
    // stall, so the client must act on the declared length and not wait for the data.
    declared.declaredLength = 8388609;
    declared.sendBodyBytes = 16; // the connection counts as made once body bytes arrive
    declared.stallAfterSending = true;

    Reply streamed;
    // With no length declared, the client has to count as it reads and stop once the total passes
    // the limit; this body exceeds it by 4096 bytes.
    streamed.body = std::string (8388608 + 4096, ' ');
    streamed.declareLength = false;

    for (const auto& c : { Case{ "declared", declared }, Case{ "streamed without a length", streamed } })
    {
        SCOPED_TRACE (c.name);
        server.setHandler ([&] (const HttpRequest&)
                           { return c.reply; });
        ServerApi::Response response;
        EXPECT_LT (secondsTaken ([&]
                                 { response = post(); }),
                   60.0);
        EXPECT_FALSE (response.ok);
        // Status 0 although the server did send one: a reply that was cut short reports nothing of
        // its partial result.
        EXPECT_EQ (response.status, 0);
        EXPECT_EQ (response.message, interruptedSentence());
    }
}

TEST_F (ServerApiPost, DeadlinesEndSlowServers)
{
    DeadlinesForTest deadlines (500, 500);
    struct Case
    {
        const char* name;
        Reply reply;
        juce::String message;
    };

    Reply silent;
    silent.stallBeforeAnswer = true;

    // The body is 2000 + 11 = 2011 bytes, sent 20 at a time with 50 ms between, so about 101
    // pieces and five seconds. Data keeps arriving well within 500 ms each time, so only a
    // deadline on the whole reply can end it.
    Reply trickle = json (200, std::string (2000, ' ') + R"({"ok":true})");
    trickle.trickleBytes = 20;
    trickle.trickleDelayMs = 50;

    // A default Response has status 0 and no texts, which describe() words as an unreachable
    // server. That is expected when no answer began; a reply that started and was stopped counts
    // as interrupted.
    const juce::String unreachable = ServerApi::Response{}.describe();

    for (const auto& c : { Case{ "no answer", silent, unreachable }, Case{ "answer trickles", trickle, interruptedSentence() } })
    {
        SCOPED_TRACE (c.name);
        server.setHandler ([&] (const HttpRequest&)
                           { return c.reply; });
        ServerApi::Response response;
        EXPECT_LT (secondsTaken ([&]
                                 { response = post(); }),
                   5.0);
        EXPECT_FALSE (response.ok);
        EXPECT_EQ (response.status, 0);
        EXPECT_EQ (response.message, c.message);
    }
}

TEST_F (ServerApiPost, CancelFromAnotherThreadIsPromptAndUnregisters)
{
    Reply silent;
    silent.stallBeforeAnswer = true;
    server.setHandler ([&] (const HttpRequest&)
                       { return silent; });

    ServerApi::RequestCancellation cancellation;
    std::thread canceller ([&]
                           {
                               // Cancelling only after the server has recorded the request makes
                               // sure the client is already waiting for its answer, not still
                               // about to send.
                               while (server.requests().empty())
                                   std::this_thread::sleep_for (std::chrono::milliseconds (5));
                               cancellation.cancel(); });

    ServerApi::Response response;
    EXPECT_LT (secondsTaken ([&]
                             { response = post (false, &cancellation); }),
               5.0);
    canceller.join();

    EXPECT_EQ (response.message, interruptedSentence());
    EXPECT_FALSE (response.ok);
    EXPECT_TRUE (cancellation.cancelled.load());
    // The post registers its abort hook here and must remove it before returning, or a later
    // cancel would call into a request that has ended.
    EXPECT_FALSE (static_cast<bool> (cancellation.onCancel));

    // Cancelled stays cancelled: the next request sends nothing.
    EXPECT_EQ (post (false, &cancellation).message, interruptedSentence());
    EXPECT_EQ (server.requests().size(), 1u);
}

TEST_F (ServerApiPost, StoppedOrBusyCancellationSendsNothing)
{
    server.setHandler ([] (const HttpRequest&)
                       { return json (200, R"({"ok":true})"); });

    {
        SCOPED_TRACE ("cancelled before");
        ServerApi::RequestCancellation c;
        c.cancel();
        EXPECT_EQ (post (false, &c).message, interruptedSentence());
    }
    {
        SCOPED_TRACE ("another request's hook is registered");
        ServerApi::RequestCancellation c;
        bool otherAborted = false;
        // A filled hook means the object already serves a request. The new post has to refuse
        // instead of replacing it, or cancelling could no longer abort the first one.
        c.onCancel = [&]
        { otherAborted = true; };
        EXPECT_EQ (post (false, &c).message, interruptedSentence());
        EXPECT_TRUE (static_cast<bool> (c.onCancel)) << "the other request's hook stays";
        c.cancel();
        EXPECT_TRUE (otherAborted);
    }
    {
        SCOPED_TRACE ("framework thread asked to exit");
        ServerApi::Response response;
        struct Worker : juce::Thread
        {
            explicit Worker (std::function<void()> f)
                : juce::Thread ("api test")
                , job (std::move (f))
            {
            }
            void run() override
            {
                // The flag is raised on the worker's own thread before the job runs, so the post
                // finds its calling thread already asked to exit.
                signalThreadShouldExit();
                job();
            }
            std::function<void()> job;
        } worker ([&]
                  { response = post(); });
        worker.startThread();
        // The response may be read only after the worker has ended, since that thread writes it
        // without a lock.
        ASSERT_TRUE (worker.waitForThreadToExit (5000));
        EXPECT_EQ (response.message, interruptedSentence());
    }
    // Covers all three blocks at once: none of them may even open a connection.
    EXPECT_EQ (server.connectionCount(), 0);
}

TEST_F (ServerApiPost, OnlySecureSitesAreContacted)
{
    // Learns the refusal sentence from a base with its scheme in capitals, pointed at the server's
    // own port. As the bases below must give the same sentence and the connection count must stay
    // 0, the capital form is refused as well.
    const juce::String secureSentence = [&]
    {
        SiteBaseForTest capitals ("HTTPS://127.0.0.1:" + juce::String (server.port()));
        return post().message;
    }();
    EXPECT_TRUE (secureSentence.isNotEmpty());

    for (const auto* base : { "", "http://example.com", "ftp://127.0.0.1", "Https://127.0.0.1" })
    {
        SCOPED_TRACE (base);
        ZB::ProductSite::setBaseForTesting (base);
        const auto response = post();
        EXPECT_FALSE (response.ok);
        EXPECT_EQ (response.status, 0);
        EXPECT_EQ (response.message, secureSentence);
    }
    // The loop sets the base directly, so the server's address is put back by hand.
    ZB::ProductSite::setBaseForTesting (server.base());
    EXPECT_EQ (server.connectionCount(), 0);
}

TEST_F (ServerApiPost, UnverifiedHttpsServerIsUnreachable)
{
    PrivateHome home;
    // The server's files go into the private home, so home is declared first and outlives it.
    SelfSignedHttpsServer https (home.home().getChildFile ("tls"));
    if (!https.isRunning())
        GTEST_SKIP() << "no openssl or python ssl here";

    SiteBaseForTest tls (https.base());
    const auto response = post();
    EXPECT_FALSE (response.ok);
    EXPECT_EQ (response.status, 0);
    EXPECT_EQ (response.message, ServerApi::Response{}.describe());
    // The certificate is self-signed, so the connection must fail before any request is served,
    // and the message text never leaves the client.
    EXPECT_EQ (https.requestsServed(), 0);
}

TEST (ServerApiRead, BodyRulesTable)
{
    struct Case
    {
        const char* name;
        juce::int64 declared;
        std::vector<std::string> pieces;
        // identity says the body was not content-encoded. Only then does the declared length count
        // the same bytes that are read; for a compressed reply it counts the smaller, encoded
        // form, so neither the length match nor the size limit may use it.
        bool exhaustedAtEnd, identity, cancelled, gone;
        bool isInterrupted;
    };
    const std::string ok = R"({"ok":true})";
    // The text {"ok":true} is 11 bytes, so a declared 11 matches, also when it arrives as 5 + 6.
    // With identity, declaring 20 or 5 is a mismatch and interrupts the reply; without it, 20 is
    // accepted.
    const std::vector<Case> cases = {
        { "declared and whole", 11, { ok }, true, true, false, false, false },
        { "in pieces", 11, { R"({"ok")", R"(:true})" }, true, true, false, false, false },
        { "undeclared", -1, { ok }, true, true, false, false, false },
        { "shorter than declared", 20, { ok }, true, true, false, false, true },
        { "longer than declared", 5, { ok }, true, true, false, false, true },
        { "encoded, shorter than declared", 20, { ok }, true, false, false, false, false },
        { "declared over 8 MiB", 8388609, { ok }, true, true, false, false, true },
        { "encoded, declared over 8 MiB", 8388609, { ok }, true, false, false, false, false },
        { "nothing read before the end", -1, { ok }, false, true, false, false, true },
        { "cancelled", 11, { ok }, true, true, true, false, true },
        { "connection gone", 11, { ok }, true, true, false, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedStream stream (c.declared, c.pieces, c.exhaustedAtEnd);
        const auto response = ServerApi::readResponse (
            stream, 200, false, [&]
            { return c.cancelled; },
            [&]
            { return c.gone; },
            c.identity);

        if (c.isInterrupted)
        {
            EXPECT_FALSE (response.ok);
            EXPECT_EQ (response.status, 0);
            EXPECT_EQ (response.message, interruptedSentence());
        }
        else
        {
            EXPECT_TRUE (response.ok);
            EXPECT_EQ (response.status, 200);
            EXPECT_EQ (response.body.toString(), juce::String (ok));
        }

        // A declared length over the limit has to be refused before the first read.
        if (c.declared > 8388608 && c.identity)
        {
            EXPECT_EQ (stream.reads, 0);
        }
    }
}

TEST (ServerApiRead, DescribeFallsBackInOrder)
{
    // Fields are filled from the weakest to the strongest, so each step shows the newer one
    // winning: status over nothing, error over status, message over error.
    ServerApi::Response r;
    const auto unreachable = r.describe();
    EXPECT_TRUE (unreachable.isNotEmpty());

    r.status = 503;
    EXPECT_EQ (r.describe(), "Server error 503");
    r.error = "busy";
    EXPECT_EQ (r.describe(), "busy");
    r.message = "Try later.";
    EXPECT_EQ (r.describe(), "Try later.");

    const auto i = ServerApi::interruptedResponse();
    EXPECT_FALSE (i.ok);
    EXPECT_EQ (i.status, 0);
    EXPECT_TRUE (i.message.isNotEmpty());
    // The two sentences must differ, or a stopped request could not be told from a server that was
    // never reached.
    EXPECT_NE (i.message, unreachable);
}
} // namespace TOV_UNITY_ID
