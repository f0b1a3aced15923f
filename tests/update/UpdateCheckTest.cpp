/*
 * Checks UpdateCheck, which fetches /version.json from a site on a worker thread and hands an
 * offer to a callback on the message thread when the linux entry names a newer version. Most tests
 * make real requests to a local server: they set the reply, start a check, and pump the message
 * loop, because delivery happens only there. Tables cover answers that give an offer, answers that
 * give none, and transfers that stall. The returned request controls the work: destroying it drops
 * an offer not yet delivered and ends a blocked transfer.
 */
#include "LocalHttpServer.h"
#include "UpdateTestSupport.h"

#include "update/UpdateCheck.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace TOV_UNITY_ID
{

namespace
{
// The version that the offers and refusals in the tables below are measured against; changing it
// changes what counts as newer.
const juce::String runningVersion ("0.6.5");
// 64 hex digits in mixed case, so the comparison also shows that the case is passed on unchanged.
const std::string digest = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789ABCDEF";

// Adds two closing braces, one for the linux entry and one for the root. The truncated-document
// row cuts off exactly these two.
std::string document (const std::string& members) { return R"({"linux":{)" + members + "}}"; }

const std::string newerDocument = document (R"("version":"0.7.0","download":"https://dl.example/p.tar.xz")");

/** A newer-version document padded to exactly totalBytes. */
std::string documentOfSize (size_t totalBytes)
{
    const std::string head = R"({"linux":{"version":"0.7.0"},"pad":")";
    const std::string tail = R"("})";
    // Head and tail take 36 + 2 = 38 bytes, so 65536 needs 65498 bytes of padding. totalBytes must
    // be at least 38, because the subtraction is unsigned and would wrap.
    return head + std::string (totalBytes - head.size() - tail.size(), 'x') + tail;
}

/** A newer-version document with a value nested depth levels below the root object. */
std::string documentNested (int depth)
{
    // The root object counts as level one, so depth 64 produces 63 nested arrays.
    return R"({"linux":{"version":"0.7.0"},"pad":)" + std::string (static_cast<size_t> (depth - 1), '[') + std::string (static_cast<size_t> (depth - 1), ']') + "}";
}

/** A port on 127.0.0.1 that refuses connections: bound, never listening. */
struct RefusingPort
{
    RefusingPort()
    {
        fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed, so the port is 0 and the kernel picks a free one at bind; getsockname then
        // reports which.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        ::bind (fd, reinterpret_cast<sockaddr*> (&addr), sizeof (addr));
        // Both input and output: it must hold the buffer's size before the call.
        socklen_t len = sizeof (addr);
        ::getsockname (fd, reinterpret_cast<sockaddr*> (&addr), &len);
        port = ntohs (addr.sin_port);
    }
    // The socket stays open for the object's whole life, which keeps another process from taking
    // the port and answering on it.
    ~RefusingPort() { ::close (fd); }
    int fd = -1;
    int port = 0;
};

struct Outcome
{
    std::vector<UpdateCheck::Info> offers;
    // Starts true and stays true when nothing arrives, so it means something only next to a check
    // on the number of offers.
    bool allOnMessageThread = true;

    // The callback keeps a pointer to this Outcome, which must therefore stay in place and outlive
    // the request that holds the callback.
    std::function<void (UpdateCheck::Info)> receiver()
    {
        return [this] (UpdateCheck::Info info)
        {
            offers.push_back (info);
            // Combined with the earlier result, so one delivery on the wrong thread is not hidden
            // by later ones on the right thread.
            allOnMessageThread = allOnMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        };
    }
};

class UpdateCheckServer : public ::testing::Test
{
protected:
    UpdateCheckServer()
    {
        // Where a redirect would lead: an offer that must never be taken.
        server.setReply ("/moved.json", { 200, newerDocument });
    }

    /** Runs one check to its end against the given answer and collects what was delivered. */
    Outcome checkAgainst (const LocalHttpServer::Reply& reply)
    {
        server.setReply ("/version.json", reply);
        // Declared before the request, so it is destroyed after it and the callback never outlives
        // its target.
        Outcome outcome;
        auto request = UpdateCheck::check (ZB::ProductSite::baseAddress(), runningVersion, outcome.receiver());
        // Waiting ends the worker but delivers nothing by itself; the offer is queued for the
        // message thread and arrives during the pump below. The same pump gives an unwanted offer
        // the chance to appear.
        EXPECT_TRUE (request->waitForThreadToExit (10000));
        pumpFor (30);
        return outcome;
    }

    LocalHttpServer server;
    // Needs the server above to exist already. It also vouches for the address, since a plain-http
    // base is otherwise not contacted.
    SiteBaseForTest site{ server.base() };
};

//==============================================================================
struct OfferCase
{
    // Also becomes the suffix of the test's name, so GoogleTest needs it to be unique within the
    // table and made of letters and digits only.
    const char* name;
    std::string body;
    // The rows fill this in the order version, download, notes, page, sha256, released, signature;
    // most leave the signature out, which makes it empty.
    UpdateCheck::Info expected;
};

// GoogleTest finds this through the type's namespace and prints the row's name on a failure
// instead of dumping its members.
void PrintTo (const OfferCase& c, std::ostream* os) { *os << c.name; }

class UpdateCheckOffer : public UpdateCheckServer, public ::testing::WithParamInterface<OfferCase>
{
};

TEST_P (UpdateCheckOffer, DeliversTheNewerOfferOnceOnTheMessageThread)
{
    const auto& c = GetParam();
    const auto outcome = checkAgainst ({ 200, c.body });

    // Stops the test unless there is exactly one offer, which front() below depends on.
    ASSERT_EQ (outcome.offers.size(), 1u);
    const auto& got = outcome.offers.front();
    EXPECT_EQ (got.version, c.expected.version);
    EXPECT_EQ (got.download, c.expected.download);
    EXPECT_EQ (got.notes, c.expected.notes);
    EXPECT_EQ (got.page, c.expected.page);
    EXPECT_EQ (got.sha256, c.expected.sha256);
    // A date counts as midnight UTC, so 2024-03-15 becomes 1710460800, with or without spaces
    // around it. A date with a time, a negative number, a fraction or a boolean gives 0 and the
    // offer is still delivered.
    EXPECT_EQ (got.released, c.expected.released);
    EXPECT_EQ (got.signature, c.expected.signature);
    EXPECT_TRUE (outcome.allOnMessageThread);
    // Exactly one request line: the check fetches the document and does not go on to load the
    // download or the page it names.
    EXPECT_EQ (server.requestLines(), std::vector<std::string>{ "GET /version.json HTTP/1.1" });
}

// Spaces around the notes are kept, while the digest and signature are trimmed. Versions are
// compared by number, so 0.6.10 beats 0.6.5, and the offer keeps the original text, as with
// 1.0-beta. The seconds value 4107542400 lies above 2147483647 and must not be squeezed into a
// signed 32-bit integer. The size and depth rows sit exactly on the limits, 65536 bytes and 64
// levels, and must pass.
INSTANTIATE_TEST_SUITE_P (
    UpdateDocuments,
    UpdateCheckOffer,
    ::testing::Values (
        OfferCase{ "FullEntry",
                   R"({"win":{"version":"9.9.9"},"mac":{"version":"9.9.9"},"linux":{"version":"0.7.0","released":"2024-03-15",)"
                   R"("download":"https://dl.example/Tovmark-0.7.0.tar.xz","notes":"  Warmer amp  ",)"
                   R"("page":"https://tovmark.example/r/0.7.0","signature":" c2lnbmF0dXJl\n","sha256":"  )" +
                       digest + R"(\n","extra":1},"build":"x"})",
                   { "0.7.0", "https://dl.example/Tovmark-0.7.0.tar.xz", "  Warmer amp  ", "https://tovmark.example/r/0.7.0", digest, 1710460800, "c2lnbmF0dXJl" } },
        OfferCase{ "FourthNumberNewer", document (R"("version":"0.6.5.1")"), { "0.6.5.1", "", "", "", "", 0 } },
        OfferCase{ "NumbersNotText", document (R"("version":"0.6.10")"), { "0.6.10", "", "", "", "", 0 } },
        OfferCase{ "SuffixIgnored", document (R"("version":"1.0-beta")"), { "1.0-beta", "", "", "", "", 0 } },
        OfferCase{ "IntegersReadAsText", document (R"("version":1,"notes":7)"), { "1", "", "7", "", "", 0 } },
        OfferCase{ "ReleasedSeconds", document (R"("version":"0.7","released":1700000000)"), { "0.7", "", "", "", "", 1700000000 } },
        OfferCase{ "ReleasedBeyond32Bits", document (R"("version":"0.7","released":4107542400)"), { "0.7", "", "", "", "", 4107542400 } },
        OfferCase{ "ReleasedNegative", document (R"("version":"0.7","released":-5)"), { "0.7", "", "", "", "", 0 } },
        OfferCase{ "ReleasedFraction", document (R"("version":"0.7","released":1.5)"), { "0.7", "", "", "", "", 0 } },
        OfferCase{ "ReleasedBoolean", document (R"("version":"0.7","released":true)"), { "0.7", "", "", "", "", 0 } },
        OfferCase{ "ReleasedPaddedDate", document (R"("version":"0.7","released":" 2024-03-15 ")"), { "0.7", "", "", "", "", 1710460800 } },
        OfferCase{ "ReleasedWithTime", document (R"("version":"0.7","released":"2024-03-15T00:00")"), { "0.7", "", "", "", "", 0 } },
        OfferCase{ "LargestDocument", documentOfSize (65536), { "0.7.0", "", "", "", "", 0 } },
        OfferCase{ "NestedToTheLimit", documentNested (64), { "0.7.0", "", "", "", "", 0 } },
        OfferCase{ "PlainNumbers", document (R"("version":"0.7.0","n":[-1.5e-300,2E+0308,9223372036854775807])"), { "0.7.0", "", "", "", "", 0 } }),
    [] (const auto& row)
    { return std::string (row.param.name); });

//==============================================================================
struct SilentCase
{
    const char* name;
    LocalHttpServer::Reply reply;
};

void PrintTo (const SilentCase& c, std::ostream* os) { *os << c.name; }

class UpdateCheckSilent : public UpdateCheckServer, public ::testing::WithParamInterface<SilentCase>
{
};

TEST_P (UpdateCheckSilent, DeliversNothing)
{
    const auto outcome = checkAgainst (GetParam().reply);

    EXPECT_TRUE (outcome.offers.empty());
    // The request must still have been made, so the silence comes from judging the answer and not
    // from a check that never ran.
    EXPECT_EQ (server.requestLines(), std::vector<std::string>{ "GET /version.json HTTP/1.1" });
}

// The counterpart of the table above: 65537 bytes and 65 levels are one past the limits. An
// over-long exponent or an integer beyond 64 bits rejects the whole document, even though its
// version is newer, whereas an odd "released" value above only became 0. The 404, 500 and 302 rows
// carry a valid newer document, so the status alone has to stop them.
INSTANTIATE_TEST_SUITE_P (
    UpdateAnswers,
    UpdateCheckSilent,
    ::testing::Values (
        SilentCase{ "SameVersion", { 200, document (R"("version":"0.6.5")") } },
        SilentCase{ "SameVersionFourNumbers", { 200, document (R"("version":"0.6.5.0")") } },
        SilentCase{ "OlderVersion", { 200, document (R"("version":"0.6.4")") } },
        SilentCase{ "LetterBeforeNumber", { 200, document (R"("version":"v0.6.5")") } },
        SilentCase{ "EmptyVersion", { 200, document (R"("version":"","download":"https://dl.example/p.tar.xz")") } },
        SilentCase{ "NoVersion", { 200, document (R"("notes":"hello")") } },
        SilentCase{ "NotJson", { 200, "<html>maintenance</html>" } },
        SilentCase{ "TruncatedJson", { 200, newerDocument.substr (0, newerDocument.size() - 2) } },
        SilentCase{ "EmptyBody", { 200, "" } },
        SilentCase{ "RootIsArray", { 200, "[" + newerDocument + "]" } },
        SilentCase{ "EntryNotObject", { 200, R"({"linux":"0.7.0"})" } },
        SilentCase{ "OtherPlatformOnly", { 200, R"({"win":{"version":"0.7.0"}})" } },
        SilentCase{ "MacPackageOnly", { 200, R"({"mac":{"version":"0.7.0","download":"https://dl.example/p.tar.xz"}})" } },
        SilentCase{ "OversizedDocument", { 200, documentOfSize (65537) } },
        SilentCase{ "NestedOneBeyondTheLimit", { 200, documentNested (65) } },
        SilentCase{ "UnclosedBracketsUpToTheCap", { 200, std::string (65535, '[') } },
        SilentCase{ "LongExponent", { 200, document (R"("version":"0.7.0","n":1e99999999999)") } },
        SilentCase{ "IntegerBeyond64Bits", { 200, document (R"("version":"0.7.0","released":99999999999999999999)") } },
        SilentCase{ "NotFound", { 404, newerDocument } },
        SilentCase{ "NotModified", { 304, "" } },
        SilentCase{ "ServerError", { 500, newerDocument } },
        SilentCase{ "RedirectNotFollowed", { 302, newerDocument, "Location: /moved.json\r\n" } }),
    [] (const auto& row)
    { return std::string (row.param.name); });

//==============================================================================
TEST_F (UpdateCheckServer, StartsANamedRequestAndIgnoresTrailingSlashes)
{
    server.setReply ("/version.json", { 200, newerDocument });
    Outcome outcome;
    auto request = UpdateCheck::check (juce::String (server.base()) + "//", runningVersion, outcome.receiver());

    EXPECT_EQ (request->getThreadName(), "Tov update request");
    // Pumps while the worker is still running, without waiting for the thread first, much as an
    // application's own message loop would.
    EXPECT_TRUE (pumpUntil ([&]
                            { return !outcome.offers.empty(); },
                            10000));
    // The base ended in two slashes, yet the path must have just one.
    EXPECT_EQ (server.requestLines(), std::vector<std::string>{ "GET /version.json HTTP/1.1" });
}

TEST_F (UpdateCheckServer, DestroyingTheRequestBeforeDeliveryDropsTheOffer)
{
    server.setReply ("/version.json", { 200, newerDocument });
    Outcome outcome;
    auto request = UpdateCheck::check (server.base(), runningVersion, outcome.receiver());
    // Once the worker has ended, its fetch is over and only the delivery is left. Destroying the
    // request earlier would exercise the abort of a running transfer instead.
    ASSERT_TRUE (request->waitForThreadToExit (10000));

    request.reset();
    // Gives a queued delivery the chance to run; it has to notice that its request is gone and do
    // nothing.
    pumpFor (50);
    EXPECT_TRUE (outcome.offers.empty());
}

TEST (UpdateCheck, RefusedConnectionDeliversNothing)
{
    const RefusingPort refusing;
    const auto base = "http://127.0.0.1:" + juce::String (refusing.port);
    // Vouches for this plain-http base. Without it the check would give up before connecting and
    // the refused connection would not be tested.
    const SiteBaseForTest site (base);

    Outcome outcome;
    auto request = UpdateCheck::check (base, runningVersion, outcome.receiver());
    EXPECT_TRUE (request->waitForThreadToExit (10000));
    pumpFor (30);
    EXPECT_TRUE (outcome.offers.empty());
}

TEST (UpdateCheck, NoSiteMakesNoRequest)
{
    LocalHttpServer server;
    // A newer version is on offer, so contacting the server by mistake would show up as an offer
    // too.
    server.setReply ("/version.json", { 200, newerDocument });

    // An empty base, and a plain-http base nobody vouched for: neither may be contacted.
    for (const juce::String& base : { juce::String(), juce::String (server.base()) })
    {
        SCOPED_TRACE (base);
        Outcome outcome;
        auto request = UpdateCheck::check (base, runningVersion, outcome.receiver());
        // A request object comes back even when there is nothing to contact, so callers can treat
        // it like any other.
        EXPECT_TRUE (request->waitForThreadToExit (5000));
        pumpFor (30);
        EXPECT_TRUE (outcome.offers.empty());
    }
    // Counts connections and not requests, so even opening a socket and sending nothing would
    // fail.
    EXPECT_EQ (server.connectionCount(), 0);
}

//==============================================================================
struct StallCase
{
    const char* name;
    LocalHttpServer::Reply reply;
};

void PrintTo (const StallCase& c, std::ostream* os) { *os << c.name; }

class UpdateCheckStall : public UpdateCheckServer, public ::testing::WithParamInterface<StallCase>
{
};

TEST_P (UpdateCheckStall, DestroyingTheRequestReturnsPromptlyAndDeliversNothing)
{
    server.setReply ("/version.json", GetParam().reply);
    Outcome outcome;
    auto request = UpdateCheck::check (server.base(), runningVersion, outcome.receiver());

    // Destroying the request before the client has connected would prove nothing about a stalled
    // transfer.
    ASSERT_TRUE (pumpUntil ([&]
                            { return server.connectionCount() == 1; },
                            5000));
    juce::Thread::sleep (200); // let the worker settle into its blocking call
    // Confirms that the worker really is stuck; had it already finished, the timing below would
    // pass for the wrong reason.
    ASSERT_TRUE (request->isRunning());

    const auto started = juce::Time::getMillisecondCounterHiRes();
    // Has to break the worker out of its blocking call and let the thread end, so the time
    // measured covers the whole shutdown.
    request.reset();
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;

    // Generous: only a hang on the stalled transfer should fail this.
    EXPECT_LT (tookMs, 5000.0);
    pumpFor (30);
    EXPECT_TRUE (outcome.offers.empty());
    // The server must see the client go away, which shows that the connection was closed and not
    // left open behind the destroyed request.
    EXPECT_TRUE (pumpUntil ([&]
                            { return server.clientGaveUp(); },
                            5000));
}

// Both bodies begin with a complete newer document, so the missing offer cannot be put down to the
// content.
INSTANTIATE_TEST_SUITE_P (
    UpdateStalls,
    UpdateCheckStall,
    ::testing::Values (
        StallCase{ "NoAnswer", { 200, newerDocument, {}, true } },
        StallCase{ "PartOfTheBody", { 200, newerDocument + std::string (8000, ' '), {}, false, 10 } }),
    [] (const auto& row)
    { return std::string (row.param.name); });

//==============================================================================
TEST (UpdateCheck, IsNewerComparesFourNumbers)
{
    struct Row
    {
        // The offered version is the first argument and the running one the second; the first two
        // rows swap the same pair to show that the order matters.
        const char* offered;
        const char* running;
        bool newer;
    };
    const Row rows[] = {
        { "0.6.10", "0.6.5", true },
        { "0.6.5", "0.6.10", false },
        { "0.6.5", "0.6.5", false },
        { "0.6.5.0", "0.6.5", false },
        { "0.6.5.1", "0.6.5", true },
        { "0.6.5.0.9", "0.6.5", false }, // a fifth number is ignored
        { "0.7", "0.6.5", true },
        { "1.0-beta", "0.6.5", true },
        { "v0.6.5", "0.6.5", false },
        { "x1.0", "0.6.5", true }, // letters dropped, digits kept
        { " 0.7.0 ", "0.6.5", true },
        { "0..7", "0.6.5", false }, // empty piece counts: 0.0.7
        { "1..", "0.9", true },
        { "", "0.6.5", false },
        { ".", "0.0.0.0", false },
        { "99999999999999999999.0", "0.6.5", true }, // huge numbers saturate, never wrap
        { "0.6.5", "", true },
    };
    for (const auto& r : rows)
    {
        // Names both versions, since a failed comparison would otherwise print only true and
        // false.
        SCOPED_TRACE (std::string (r.offered) + " vs " + r.running);
        EXPECT_EQ (UpdateCheck::isNewer (r.offered, r.running), r.newer);
    }
}
} // namespace
} // namespace TOV_UNITY_ID
