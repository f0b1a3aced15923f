/*
 * Checks how the updater gets a package: fresh, resumed, redirected, refused, cut off, cancelled
 * or already on disk. The fixture makes a package with its digest and names the partial and staged
 * files that belong to it. A test scripts the server's reply, calls run(), which pumps the message
 * loop until the request stops, and then compares the collected reports, the two files and the
 * requests the server saw. The progress text tests pass their own connection with a PacedStream
 * instead. Rows of a table share one fixture, so leftovers of one row must not reach the next.
 */
#include "ScriptedHttpServer.h"
#include "UpdaterTestSupport.h"

#include "common/AppPaths.h"
#include "update/Updater.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace TOV_UNITY_ID
{

namespace
{
using ZB::Updater::Progress;
using Reply = ScriptedHttpServer::Reply;
using HttpRequest = ScriptedHttpServer::Request;

// The tests compare these texts exactly. They must stay above downloadCases, which copies them
// while this file's globals are initialised from top to bottom.
const juce::String paused ("Download paused. Choose try again to continue.");
const juce::String notPassed ("The download did not pass its checks. Choose try again.");
const juce::String resumeUnsafe ("Could not resume safely. Choose try again.");
const juce::String ready ("Ready to install");

/** Runs the message loop until every posted message so far has been handled, so a report
    published before this call has been delivered when it returns. [any thread but the
    message thread, which must be pumping] */
void waitForDeliveries()
{
    // Shared with the posted callback, because the wait below can give up first and the callback
    // would then signal an event that no longer exists.
    auto handled = std::make_shared<juce::WaitableEvent>();
    juce::MessageManager::callAsync ([handled]
                                     { handled->signal(); });
    // Posted messages are handled in order, so this signal comes after the reports posted earlier.
    // The limit of 5 s keeps a message thread that has stopped pumping from hanging the test.
    handled->wait (5000);
}

/** A reply body handed out in fixed blocks, each read only after every report published
    before it has reached the message thread: the test sees every report, none coalesced. */
class PacedStream : public juce::InputStream
{
public:
    // The announced length is kept apart from the real size so that a test can leave it unknown by
    // passing -1.
    PacedStream (std::string bytes, juce::int64 announced)
        : data (std::move (bytes))
        , announcedLength (announced)
    {
    }

    juce::int64 getTotalLength() override { return announcedLength; }

    // Waits as well as read() does, so a report is delivered whichever of the two the reader calls
    // next.
    bool isExhausted() override
    {
        waitForDeliveries();
        return position >= static_cast<juce::int64> (data.size());
    }

    int read (void* dest, int wanted) override
    {
        waitForDeliveries();
        // Gives what is asked for or what is left, whichever is less. With 262144 bytes and the
        // position at 196608, a read of 65536 gets the last 65536 bytes and the next read gets 0.
        const auto n = static_cast<int> (std::min<juce::int64> (wanted, static_cast<juce::int64> (data.size()) - position));
        std::memcpy (dest, data.data() + position, static_cast<size_t> (n));
        position += n;
        return n;
    }

    juce::int64 getPosition() override { return position; }
    // Refuses to seek, so the bytes can be taken only once and from front to back.
    bool setPosition (juce::int64) override { return false; }

private:
    std::string data;
    juce::int64 announcedLength;
    juce::int64 position = 0;
};

// Gives each test its own package, server and folders. The handlers read the members when a
// request comes in, so a test may replace package, but it must then compute sha again.
class UpdaterDownload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        package = makePackage (300000, 7);
        // partial() takes its name from this digest and run() passes it to the updater, so it has
        // to match the package being served.
        sha = sha256Of (package);
        server.setHandler ([this] (const HttpRequest& r)
                           { return serveWhole (r); });
    }

    // The limit is set through a static function and would outlast the test that lowered it. With
    // 0 back in place, other tests can fetch their 300000 bytes.
    void TearDown() override { ZB::Updater::setMaxPackageBytesForTesting (0); }

    juce::String address() const { return juce::String (server.base()) + "/Tovmark-0.7.0.tar.xz"; }
    // The partial file is named after the lower-case digest and not the version, so bytes saved
    // for one package are not resumed for another, and a digest given in upper case finds the same
    // file.
    juce::File partial() const { return ZB::Updater::cacheDirectory().getChildFile (sha.toLowerCase() + ".part"); }
    juce::File staged() const { return ZB::Updater::stagingFile (version, ".tar.xz"); }

    // Ignores any Range header, so a client that asked to resume gets the package from its first
    // byte.
    Reply serveWhole (const HttpRequest&) const
    {
        Reply reply;
        reply.body = package;
        return reply;
    }

    /** Honours "Range: bytes=k-" with a 206 reply, as a well-behaved server does. */
    Reply serveRanges (const HttpRequest& r) const
    {
        // rfind from position 0 is a test for the prefix. A request without a byte range gets the
        // whole package.
        const auto range = r.header ("Range");
        if (range.rfind ("bytes=", 0) != 0)
            return serveWhole (r);

        // stoul stops at the dash, so "bytes=123456-" gives 123456.
        const auto from = std::stoul (range.substr (6));
        Reply reply;
        reply.status = 206;
        // The offset must lie inside the package, since substr throws when it is past the end.
        reply.body = package.substr (from);
        // The last position is inclusive: a resume at 123456 is answered with "bytes
        // 123456-299999/300000".
        reply.extraHeaders = "Content-Range: bytes " + std::to_string (from) + "-" + std::to_string (package.size() - 1) + "/" + std::to_string (package.size()) + "\r\n";
        return reply;
    }

    // Runs one fetch to its end and returns its reports in order of arrival. Without a connect
    // function the updater makes its own connection to the address.
    std::vector<Progress> run (const juce::String& packageAddress, const juce::String& packageDigest, ZB::Updater::Connect connect = {})
    {
        // Declared before the request, so the request is destroyed first and its callback cannot
        // write to a vector that is gone.
        std::vector<Progress> reports;
        auto request = ZB::Updater::fetch (
            packageAddress, packageDigest, version, [&reports] (Progress p)
            { reports.push_back (p); },
            std::move (connect));
        // An ASSERT would not compile in a function that returns a value, so after a timeout the
        // reports received so far are still returned.
        EXPECT_TRUE (pumpUntil ([&]
                                { return !request->isRunning(); },
                                10000));
        // The request can stop running while its last report is still queued, so the loop is
        // pumped a little longer to deliver it.
        pumpFor (30);
        return reports;
    }

    std::vector<Progress> run() { return run (address(), sha); }

    // Stands in for back() where there may be no report, so that a silent fetch fails the
    // comparison instead of reading an empty vector.
    static juce::String last (const std::vector<Progress>& reports)
    {
        return reports.empty() ? juce::String ("(no report)") : reports.back().message;
    }

    // The order of these members matters. The temporary folder is made inside home and the site
    // address comes from the server, so each must follow what it uses; in reverse order, the site
    // address is reset before the server goes.
    PrivateHome home;
    TempDirForTest temp{ home.home().getChildFile ("tmp") };
    ScriptedHttpServer server;
    SiteBaseForTest site{ juce::String (server.base()) };
    juce::String version{ "0.7.0" };
    std::string package;
    juce::String sha;
};

// One row of the table: what is on disk before the fetch, how the server answers, and the report,
// files and request header expected after it.
struct DownloadCase
{
    const char* name;
    long long partialBytes;                                              // -1: no partial file
    // The package is passed in because the table is built before any fixture exists.
    std::function<Reply (const HttpRequest&, const std::string&)> reply; // given the package
    juce::String message;
    long long partialAfter; // -1: gone
    bool staged;
    const char* range; // expected Range header, "" for none
};

// The saved part is 100000 of the 300000 bytes, so a resume has 200000 left to fetch. Several rows
// spell out 100000 and 299999 in their headers and must change together with this value or the
// package size.
const long long half = 100000;

// Both positions are inclusive, so 100000 to 299999 of "300000" describes 200000 bytes. The line
// break at the end is part of the header block the server sends.
std::string contentRange (long long first, long long last, const std::string& total)
{
    return "Content-Range: bytes " + std::to_string (first) + "-" + std::to_string (last) + "/" + total + "\r\n";
}

// The body is the package from byte 100000 whatever the header says, which lets a row pair the
// right bytes with a header that is missing or contradicts them.
Reply partialReply (const std::string& package, const std::string& rangeHeader)
{
    Reply r;
    r.status = 206;
    r.body = package.substr (static_cast<size_t> (half));
    r.extraHeaders = rangeHeader;
    return r;
}

// A 206 is joined to the saved bytes only when its Content-Range names the requested offset and a
// known total. Otherwise the saved part is deleted, so the next try starts from zero; a 416
// deletes it too. A 500 says nothing about the saved bytes, and they stay. A body that breaks off
// leaves its 150000 bytes to resume from. Rows with wrong bytes have the right length, so it takes
// the digest to refuse them, and nothing is kept because resuming would repeat the fault.
const std::vector<DownloadCase> downloadCases = {
    { "fresh 200", -1, [] (auto&, auto& p)
      { Reply r; r.body = p; return r; },
      ready,
      -1,
      true,
      "" },
    { "fresh 200 without a declared length", -1, [] (auto&, auto& p)
      { Reply r; r.body = p; r.declareLength = false; return r; },
      ready,
      -1,
      true,
      "" },
    { "empty partial file is not resumed", 0, [] (auto&, auto& p)
      { Reply r; r.body = p; return r; },
      ready,
      -1,
      true,
      "" },
    { "resume answered 206 from the offset", half, [] (auto&, auto& p)
      { return partialReply (p, contentRange (half, 299999, "300000")); },
      ready,
      -1,
      true,
      "bytes=100000-" },
    { "resume answered 200 restarts from zero", half, [] (auto&, auto& p)
      { Reply r; r.body = p; return r; },
      ready,
      -1,
      true,
      "bytes=100000-" },
    { "resume answered 416", half, [] (auto&, auto&)
      { Reply r; r.status = 416; return r; },
      paused,
      -1,
      false,
      "bytes=100000-" },
    { "206 starting at zero", half, [] (auto&, auto& p)
      { return partialReply (p, contentRange (0, 299999, "300000")); },
      resumeUnsafe,
      -1,
      false,
      "bytes=100000-" },
    { "206 with unknown total", half, [] (auto&, auto& p)
      { return partialReply (p, "Content-Range: bytes 100000-299999/*\r\n"); },
      resumeUnsafe,
      -1,
      false,
      "bytes=100000-" },
    { "206 with capital Bytes", half, [] (auto&, auto& p)
      { return partialReply (p, "Content-Range: Bytes 100000-299999/300000\r\n"); },
      resumeUnsafe,
      -1,
      false,
      "bytes=100000-" },
    { "206 without Content-Range", half, [] (auto&, auto& p)
      { return partialReply (p, ""); },
      resumeUnsafe,
      -1,
      false,
      "bytes=100000-" },
    { "206 without a resume", -1, [] (auto&, auto& p)
      { return partialReply (p, contentRange (half, 299999, "300000")); },
      paused,
      -1,
      false,
      "" },
    { "server error keeps the partial file", half, [] (auto&, auto&)
      { Reply r; r.status = 500; return r; },
      paused,
      half,
      false,
      "bytes=100000-" },
    { "not found", -1, [] (auto&, auto&)
      { Reply r; r.status = 404; return r; },
      paused,
      -1,
      false,
      "" },
    { "cut off after 150000 bytes", -1, [] (auto&, auto& p)
      { Reply r; r.body = p; r.sendBodyBytes = 150000; return r; },
      paused,
      150000,
      false,
      "" },
    { "wrong bytes", -1, [] (auto&, auto& p)
      { Reply r; r.body = p; r.body[1234] ^= 0x5a; return r; },
      notPassed,
      -1,
      false,
      "" },
    { "resumed with wrong bytes", half, [] (auto&, auto& p)
      { auto r = partialReply (p, contentRange (half, 299999, "300000")); r.body[5] ^= 1; return r; },
      notPassed,
      -1,
      false,
      "bytes=100000-" },
};
} // namespace

// Plays each row as one fetch with one request, then checks the final report, both files and the
// request that was sent.
TEST_F (UpdaterDownload, RepliesTable)
{
    for (const auto& c : downloadCases)
    {
        SCOPED_TRACE (c.name);
        // A package staged by an earlier row would be found on disk, and this row would then send
        // no request at all.
        ZB::Updater::cacheDirectory().deleteRecursively();
        if (c.partialBytes >= 0)
            writeBytes (partial(), package.substr (0, static_cast<size_t> (c.partialBytes)));

        // The server's request list grows over the whole test, so the row is judged by the
        // difference.
        const auto before = server.requests().size();
        // The handler refers to the row itself, which is fine because run() finishes within the
        // same turn of the loop.
        server.setHandler ([&] (const HttpRequest& r)
                           { return c.reply (r, package); });

        const auto reports = run();
        EXPECT_EQ (last (reports), c.message);
        // The lines below use back(), so the test stops here when no report came.
        ASSERT_FALSE (reports.empty());
        EXPECT_EQ (reports.back().ready, c.message == ready);
        EXPECT_EQ (reports.back().failed, c.message != ready);
        // A package that is ready ends in phase 2 at 100 percent. A failed fetch goes back to
        // phase 0 at 0 percent, even when part of the file is kept.
        EXPECT_EQ (reports.back().phase, c.message == ready ? 2 : 0);
        EXPECT_EQ (reports.back().percent, c.message == ready ? 100 : 0);

        if (c.partialAfter < 0)
        {
            EXPECT_FALSE (partial().exists());
        }
        else
        {
            EXPECT_EQ (partial().getSize(), c.partialAfter);
        }

        EXPECT_EQ (staged().existsAsFile(), c.staged);
        // For a row that stages nothing, this also requires that the staging path does not hold
        // the package.
        EXPECT_EQ (readBytes (staged()) == package, c.staged);

        const auto requests = server.requests();
        // One fetch makes one request for these replies: a failure is left to the user's next try
        // and not repeated within the fetch.
        ASSERT_EQ (requests.size(), before + 1);
        EXPECT_EQ (requests.back().method, "GET");
        EXPECT_EQ (requests.back().path, "/Tovmark-0.7.0.tar.xz");
        EXPECT_EQ (requests.back().header ("Range"), c.range);
        // Tells a header that was not sent from one sent with no value, which the comparison of
        // texts above could not do.
        EXPECT_EQ (requests.back().hasHeader ("Range"), std::string (c.range).size() > 0);
    }
}

// Takes the offset through a whole round: the first fetch leaves 123456 bytes, and the second must
// ask for the rest from there and join both parts into the exact package.
TEST_F (UpdaterDownload, CutOffTransferResumesWhereItStopped)
{
    server.setHandler ([this] (const HttpRequest&)
                       {
                           Reply r;
                           r.body = package;
                           // The reply still declares the full 300000 bytes, so the early end can
                           // be recognised as a cut.
                           r.sendBodyBytes = 123456;
                           return r; });
    EXPECT_EQ (last (run()), paused);
    ASSERT_EQ (partial().getSize(), 123456);
    EXPECT_FALSE (staged().exists());

    server.setHandler ([this] (const HttpRequest& r)
                       { return serveRanges (r); });
    const auto reports = run();
    EXPECT_EQ (last (reports), ready);
    EXPECT_EQ (server.requests().back().header ("Range"), "bytes=123456-");
    EXPECT_TRUE (readBytes (staged()) == package);
    EXPECT_FALSE (partial().exists());
}

// A package that is already on disk and matches the digest is enough: the fetch must end ready
// without opening a connection.
TEST_F (UpdaterDownload, PackageFoundWithoutAnyRequest)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        std::function<bool()> stagedAfter;
    };
    const std::vector<Case> cases = {
        { "complete partial file is staged", [this]
          { writeBytes (partial(), package); },
          [this]
          { return readBytes (staged()) == package && !partial().exists(); } },
        { "staged package", [this]
          { writeBytes (staged(), package); },
          [this]
          { return readBytes (staged()) == package; } },
        { "older download in the temporary folder is used where it is", [this]
          { writeBytes (temp.folder().getChildFile ("Tovmark-0.7.0.tar.xz"), package); },
          [this]
          { return !staged().exists() && temp.folder().getChildFile ("Tovmark-0.7.0.tar.xz").existsAsFile(); } },
        { "digest in upper case", [this]
          {
              writeBytes (staged(), package);
              sha = sha.toUpperCase(); },
          [this]
          { return readBytes (staged()) == package; } },
    };

    // The last case changes the member sha to upper case, so the original is kept and put back
    // before each case.
    const auto lowerSha = sha;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sha = lowerSha;
        // Each case must be satisfied by the one file it arranges, so copies from the case before
        // are removed from both folders.
        ZB::Updater::cacheDirectory().deleteRecursively();
        temp.folder().getChildFile ("Tovmark-0.7.0.tar.xz").deleteFile();
        c.arrange();

        const auto reports = run();
        ASSERT_FALSE (reports.empty());
        EXPECT_EQ (reports.back().message, ready);
        EXPECT_TRUE (reports.back().ready);
        EXPECT_EQ (reports.back().percent, 100);
        EXPECT_EQ (reports.back().phase, 2);
        EXPECT_TRUE (c.stagedAfter());
        // The count covers the whole test so far, so a connection made by any case fails it.
        EXPECT_EQ (server.connectionCount(), 0);
    }
}

// An address or digest that cannot be right is refused at once, with one permanent report and no
// traffic.
TEST_F (UpdaterDownload, RefusedAddressOrDigestSendsNothing)
{
    const juce::String validate ("Could not validate the update address. Get it from the site.");
    struct Case
    {
        juce::String address, digest;
    };
    const std::vector<Case> cases = {
        { "ftp://127.0.0.1/p.tar.xz", sha },
        { "file:///etc/passwd", sha },
        { "http://example.com/p.tar.xz", sha },
        { "http://127.0.0.1.example.com/p.tar.xz", sha },
        { "https:// space.example/p.tar.xz", sha },
        { "https://dl.example/p\x01.tar.xz", sha },
        { "", sha },
        { address(), sha.dropLastCharacters (1) },
        { address(), sha + "0" },
        { address(), sha.replaceSection (10, 1, "g") },
        { address(), "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.address + " " + c.digest).toStdString());
        const auto reports = run (c.address, c.digest);
        // Being the only report, the refusal comes before the "Checking saved download..." step
        // that a normal fetch begins with.
        ASSERT_EQ (reports.size(), 1u);
        EXPECT_EQ (reports[0].message, validate);
        EXPECT_TRUE (reports[0].failed);
        EXPECT_TRUE (reports[0].permanent) << "trying again cannot help";
        EXPECT_FALSE (reports[0].ready);
        EXPECT_EQ (reports[0].percent, 0);
        EXPECT_EQ (reports[0].phase, 0);
    }
    // The rows with a bad digest use this server's working address, so a request sent in spite of
    // the digest would show up here.
    EXPECT_EQ (server.connectionCount(), 0);
}

// Follows at most five redirects and checks each new address by the rules for the first one, so a
// redirect cannot lead to ftp or to a local file.
TEST_F (UpdaterDownload, RedirectsAreFollowedAFewTimesAndNeverToAnotherKindOfAddress)
{
    // Serves the same package on an address of its own, so the digest still matches after the
    // client has changed servers.
    ScriptedHttpServer elsewhere ([this] (const HttpRequest& r)
                                  { return serveWhole (r); });
    const juce::String validate ("Could not validate the update address. Get it from the site.");
    const juce::String tooOften ("The download address redirects too often. Get it from the site.");

    // "/hops/<n>/..." redirects to "/hops/<n-1>/..." until n is 0; "/to/<address>" sends the
    // client to that address; "/folder/..." climbs two folders; anything else sends no place.
    server.setHandler ([this] (const HttpRequest& r)
                       {
                           const auto path = juce::String (r.path);
                           Reply reply;
                           reply.status = 302;
                           if (path.startsWith ("/hops/"))
                           {
                               // getIntValue reads the leading digits, so "5/Tovmark-0.7.0.tar.xz"
                               // gives 5.
                               const auto n = path.fromFirstOccurrenceOf ("/hops/", false, false).getIntValue();
                               if (n == 0)
                                   return serveWhole (r);
                               reply.extraHeaders = "Location: /hops/" + std::to_string (n - 1) + "/Tovmark-0.7.0.tar.xz\r\n";
                           }
                           else if (path.startsWith ("/to/"))
                               reply.extraHeaders = "Location: " + path.fromFirstOccurrenceOf ("/to/", false, false).toStdString() + "\r\n";
                           else if (path.startsWith ("/folder/"))
                               reply.extraHeaders = "Location: ../../hops/0/Tovmark-0.7.0.tar.xz\r\n";
                           else if (path.startsWith ("/loop/"))
                               reply.extraHeaders = "Location: " + path.toStdString() + "\r\n";
                           else
                               reply.extraHeaders = "Location: \r\n";
                           return reply; });

    struct Case
    {
        const char* name;
        juce::String path;
        juce::String outcome;
        int requests; // to this server
    };
    // Five hops take six requests, from /hops/5 down to /hops/0. With six hops the requests go
    // from /hops/6 to /hops/1, and the sixth redirect is refused, so /hops/0 is not asked for. The
    // loop ends at the same count. From /folder/x/ the relative address climbs to the root and
    // arrives at /hops/0.
    const Case cases[] = {
        { "two hops", "/hops/2/Tovmark-0.7.0.tar.xz", ready, 3 },
        { "five hops, the most followed", "/hops/5/Tovmark-0.7.0.tar.xz", ready, 6 },
        { "six hops", "/hops/6/Tovmark-0.7.0.tar.xz", tooOften, 6 },
        { "a loop", "/loop/Tovmark-0.7.0.tar.xz", tooOften, 6 },
        { "relative to the current folder", "/folder/x/Tovmark-0.7.0.tar.xz", ready, 2 },
        { "to another server of the same kind", "/to/" + juce::String (elsewhere.base()) + "/Tovmark-0.7.0.tar.xz", ready, 1 },
        { "to ftp", "/to/ftp://127.0.0.1/Tovmark-0.7.0.tar.xz", validate, 1 },
        { "to a file", "/to/file:///etc/Tovmark-0.7.0.tar.xz", validate, 1 },
        { "to nowhere", "/blank/Tovmark-0.7.0.tar.xz", validate, 1 },
    };
    int before = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A package staged by the row before would satisfy this one without any request.
        staged().deleteFile();
        const auto reports = run (juce::String (server.base()) + c.path, sha);
        EXPECT_EQ (last (reports), c.outcome);
        EXPECT_EQ (server.connectionCount() - before, c.requests);
        before = server.connectionCount();
        EXPECT_EQ (staged().existsAsFile(), c.outcome == ready);
        if (c.outcome != ready)
        {
            EXPECT_TRUE (reports.back().failed);
            EXPECT_TRUE (reports.back().permanent) << "the server would send it the same way again";
        }
    }
    // Of all the rows, just the one that names this server may reach it.
    EXPECT_EQ (elsewhere.connectionCount(), 1);
}

TEST_F (UpdaterDownload, OversizedPackageIsRefusedBeforeFillingTheDisk)
{
    // Below the 300000 bytes served, so the package counts as too large.
    ZB::Updater::setMaxPackageBytesForTesting (200000);

    struct Case
    {
        const char* name;
        bool declareLength;
    };
    // With a declared length the size is known from the headers. Without one it shows only as the
    // bytes arrive, so the limit has to hold during the copy as well.
    for (const auto& c : { Case{ "declared length", true }, Case{ "close-delimited body", false } })
    {
        SCOPED_TRACE (c.name);
        server.setHandler ([&] (const HttpRequest&)
                           {
                               Reply r;
                               r.body = package;
                               r.declareLength = c.declareLength;
                               return r; });
        const auto reports = run();
        EXPECT_EQ (last (reports), "The download is larger than any Tovmark update can be. Get it from the site.");
        EXPECT_TRUE (reports.back().permanent);
        // Unlike a paused download, this one leaves nothing to resume, as the rest would be just
        // as much too large.
        EXPECT_FALSE (partial().exists());
        EXPECT_FALSE (staged().exists());
    }
}

// Fetching one offer clears the staged and partial files of others, but must spare its own partial
// file, files of other kinds and a lock that is in use.
TEST_F (UpdaterDownload, FetchingAnOfferDeletesWhatWasFetchedForAnyOther)
{
    const auto folder = ZB::Updater::cacheDirectory();
    const auto older = ZB::Updater::stagingFile ("0.6.9", ".tar.gz");
    // Has the form of a partial file's name, 64 hex digits and ".part", but belongs to another
    // digest.
    const auto olderPartial = folder.getChildFile (juce::String::repeatedString ("a", 64) + ".part");
    const auto unrelated = folder.getChildFile ("notes.txt");
    const auto lock = AppPaths::dataDir().getChildFile ("update_pending.json.host-lock");

    for (const bool programWaits : { false, true })
    {
        SCOPED_TRACE (programWaits ? "a companion program holds the lock" : "no program at work");
        staged().deleteFile();
        // Written again on each pass, because the first pass deletes all of them but the unrelated
        // one.
        for (const auto& file : { older, olderPartial, unrelated, lock })
            writeBytes (file, "x");
        // Half of this offer's own download, to be resumed.
        writeBytes (partial(), package.substr (0, 1000));
        server.setHandler ([this] (const HttpRequest& r)
                           { return serveRanges (r); });

        // Opened after the file was written, so the lock below is taken on the very file that the
        // updater will find under this name.
        const int holder = ::open (lock.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
        ASSERT_GE (holder, 0);
        if (programWaits)
        {
            // An flock lock belongs to the open file and not to the process, so it keeps out the
            // updater's own descriptor here just as one held by another program would.
            ASSERT_EQ (::flock (holder, LOCK_EX | LOCK_NB), 0);
        }

        EXPECT_EQ (last (run()), ready);
        ::close (holder);

        EXPECT_TRUE (readBytes (staged()) == package) << "resumed, not started over";
        EXPECT_FALSE (older.exists());
        EXPECT_FALSE (olderPartial.exists());
        EXPECT_TRUE (unrelated.existsAsFile());
        // The lock file goes only when nobody holds it. If it were removed while held, another
        // program could create a new file of that name and lock it too.
        EXPECT_EQ (lock.existsAsFile(), programWaits);
    }
}

// Puts something of the wrong kind in the way at three points: the folder, the staged file and the
// partial file. Each has its own message.
TEST_F (UpdaterDownload, FileSystemObstaclesGiveTheirMessages)
{
    {
        SCOPED_TRACE ("update folder is a file");
        writeBytes (ZB::Updater::cacheDirectory(), "not a folder");
        EXPECT_EQ (last (run()), "Could not create the update folder.");
        EXPECT_EQ (server.connectionCount(), 0);
        ZB::Updater::cacheDirectory().deleteFile();
    }
    {
        SCOPED_TRACE ("staging path is a folder with something in it");
        // The folder has something in it, so the finished package cannot simply take its place.
        writeBytes (staged().getChildFile ("inside"), "x");
        EXPECT_EQ (last (run()), "Could not save the checked update.");
        // The checked download stays in the partial file, complete, so a later try can stage it
        // without fetching it again.
        EXPECT_TRUE (readBytes (partial()) == package);
        ZB::Updater::cacheDirectory().deleteRecursively();
    }
    {
        SCOPED_TRACE ("partial file is a folder");
        writeBytes (partial().getChildFile ("inside"), "x");
        EXPECT_EQ (last (run()), "Could not check the saved download. Choose try again.");
        // The folder in the way is left alone and not deleted to make room.
        EXPECT_TRUE (partial().isDirectory());
    }
}

// A file size limit plays the part of a full disk: writing stops at 150000 bytes, and the next
// fetch must continue from there.
TEST_F (UpdaterDownload, FullDiskStopsWithAMessageAndTheRetryResumes)
{
    constexpr rlim_t limit = 150000;
    std::vector<Progress> reports;
    {
        FileSizeLimit diskFull (limit);
        auto request = ZB::Updater::fetch (address(), sha, version, [&reports] (Progress p)
                                           { reports.push_back (p); });
        const bool ended = pumpUntil ([&]
                                      { return !request->isRunning(); },
                                      10000);
        // Lifted only after the request has stopped, so the whole transfer ran under the limit,
        // and before the second fetch, which needs to write all 300000 bytes.
        diskFull.release();
        EXPECT_TRUE (ended);
        pumpFor (30);
    }

    EXPECT_EQ (last (reports), "Not enough space to save the update.");
    // The bytes written up to the limit are kept, which is why the retry below asks for
    // "bytes=150000-".
    EXPECT_EQ (partial().getSize(), static_cast<juce::int64> (limit));
    EXPECT_FALSE (staged().exists());

    server.setHandler ([this] (const HttpRequest& r)
                       { return serveRanges (r); });
    EXPECT_EQ (last (run()), ready);
    EXPECT_EQ (server.requests().back().header ("Range"), "bytes=150000-");
    EXPECT_TRUE (readBytes (staged()) == package);
}

// Destroying the request must end a transfer that is waiting for data, without a further report
// and without spoiling the saved part.
TEST_F (UpdaterDownload, CancelDuringAStalledTransferIsPromptAndSilent)
{
    server.setHandler ([this] (const HttpRequest&)
                       {
                           Reply r;
                           r.body = package;
                           r.sendBodyBytes = 100000;
                           // The connection stays open after 100000 bytes, so the client is left
                           // waiting for the rest and sees no end of the transfer.
                           r.stallAfterSending = true;
                           return r; });

    std::vector<Progress> reports;
    auto request = ZB::Updater::fetch (address(), sha, version, [&reports] (Progress p)
                                       { reports.push_back (p); });
    ASSERT_TRUE (pumpUntil ([&]
                            { return !reports.empty() && reports.back().message.startsWith ("Downloading"); },
                            5000));
    // One block of 65536 bytes has been copied: 65536 of 300000 is 21.8 percent, cut to 21. The
    // second block is incomplete, as only 34464 more bytes were sent.
    EXPECT_EQ (reports.back().message, "Downloading 21% - 0 MB");
    EXPECT_EQ (reports.back().percent, 21);

    const auto seen = reports.size();
    const auto start = std::chrono::steady_clock::now();
    // Cancels by destroying the request. The callback writes to a local vector, so no report may
    // arrive after this returns.
    request.reset();
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (5));

    pumpFor (50);
    EXPECT_EQ (reports.size(), seen);
    EXPECT_TRUE (pumpUntil ([&]
                            { return server.clientGaveUp(); },
                            5000));
    EXPECT_GE (partial().getSize(), 65536);
    // Whatever was saved must be an exact beginning of the package, or a later resume would join
    // the wrong bytes.
    EXPECT_TRUE (readBytes (partial()) == package.substr (0, static_cast<size_t> (partial().getSize())));
    EXPECT_FALSE (staged().exists());
}

// Checks each progress text of a download of known size, with a paced connection so that no report
// is lost between two others.
TEST_F (UpdaterDownload, ProgressTextsWithAnnouncedLength)
{
    package = makePackage (4 * 65536, 3);
    sha = sha256Of (package);

    const auto reports = run (address(), sha, [this] (ZB::Updater::Request&, const juce::URL& url, const juce::String& headers)
                              {
                                  EXPECT_EQ (url.toString (true), address());
                                  EXPECT_TRUE (headers.isEmpty());
                                  // Lets the report about the saved download arrive before the
                                  // copy begins. This runs on the request's thread, while the
                                  // test's thread pumps the messages.
                                  waitForDeliveries();
                                  ZB::Updater::DownloadConnection c;
                                  c.stream = std::make_shared<PacedStream> (package, static_cast<juce::int64> (package.size()));
                                  c.status = 200;
                                  c.total = static_cast<juce::int64> (package.size());
                                  return c; });

    ASSERT_GE (reports.size(), 2u);
    EXPECT_EQ (reports.front().message, "Checking saved download...");
    EXPECT_EQ (reports.front().phase, 1);
    EXPECT_EQ (reports.back().message, ready);

    std::vector<std::pair<int, juce::String>> copying;
    // Phase 0 is the copying, so this leaves out the check before it and the final report after
    // it.
    for (const auto& p : reports)
        if (p.phase == 0)
        {
            copying.emplace_back (p.percent, p.message);
            EXPECT_FALSE (p.failed || p.ready);
        }

    // The package is four blocks of 65536 bytes, so each adds 25 percent. Its 262144 bytes are
    // under one megabyte, which is why the text stays at 0 MB.
    const std::vector<std::pair<int, juce::String>> expected = {
        { 25, "Downloading 25% - 0 MB" },
        { 50, "Downloading 50% - 0 MB" },
        { 75, "Downloading 75% - 0 MB" },
        { 100, "Downloading 100% - 0 MB" },
    };
    EXPECT_EQ (copying, expected);
}

TEST_F (UpdaterDownload, ProgressTextsWithoutAnnouncedLength)
{
    package = makePackage (49 * 65536, 5); // 3 MiB and one block
    sha = sha256Of (package);

    const auto reports = run (address(), sha, [this] (ZB::Updater::Request&, const juce::URL&, const juce::String&)
                              {
                                  ZB::Updater::DownloadConnection c;
                                  c.stream = std::make_shared<PacedStream> (package, -1);
                                  c.status = 200;
                                  // A total of -1 means that the length is unknown, so the
                                  // percentage stays at 0 and the text shows the amount alone.
                                  c.total = -1;
                                  return c; });

    std::vector<std::pair<int, juce::String>> copying;
    for (const auto& p : reports)
        if (p.phase == 0)
            copying.emplace_back (p.percent, p.message);

    // A megabyte is 16 blocks, so the number changes at blocks 16, 32 and 48. The 49 blocks give
    // four reports, because a text equal to the last one is not sent again.
    const std::vector<std::pair<int, juce::String>> expected = {
        { 0, "Downloading 0 MB" },
        { 0, "Downloading 1 MB" },
        { 0, "Downloading 2 MB" },
        { 0, "Downloading 3 MB" },
    };
    EXPECT_EQ (copying, expected);
    EXPECT_EQ (last (reports), ready);
}

// All 300000 correct bytes arrive in both cases, yet the fetch must not trust them when the
// connection reports an error or had announced 10 bytes more.
TEST_F (UpdaterDownload, IncompleteTransferIsPaused)
{
    struct Case
    {
        const char* name;
        juce::int64 announced;
        bool failed;
    };
    for (const auto& c : { Case{ "transfer reported an error", 300000, true }, Case{ "fewer bytes than announced", 300010, false } })
    {
        SCOPED_TRACE (c.name);
        // The first case leaves a complete partial file, which the second would otherwise stage
        // without connecting.
        ZB::Updater::cacheDirectory().deleteRecursively();
        const auto reports = run (address(), sha, [&] (ZB::Updater::Request&, const juce::URL&, const juce::String&)
                                  {
                                      ZB::Updater::DownloadConnection conn;
                                      conn.stream = std::make_shared<juce::MemoryInputStream> (package.data(), package.size(), true);
                                      conn.status = 200;
                                      conn.total = c.announced;
                                      // Copies the flag into the function, so it does not depend
                                      // on the loop's variable.
                                      conn.failed = [failed = c.failed] { return failed; };
                                      return conn; });
        EXPECT_EQ (last (reports), paused);
        EXPECT_TRUE (readBytes (partial()) == package);
        EXPECT_FALSE (staged().exists());
    }
}

// A connection that could not be made brings no stream. The fetch pauses, and the 1000 saved bytes
// stay for the next try.
TEST_F (UpdaterDownload, ConnectionWithoutStreamIsPausedAndKeepsThePartialFile)
{
    writeBytes (partial(), package.substr (0, 1000));
    juce::String headersSeen;
    const auto reports = run (address(), sha, [&] (ZB::Updater::Request&, const juce::URL&, const juce::String& headers)
                              {
                                  headersSeen = headers;
                                  return ZB::Updater::DownloadConnection{}; });
    EXPECT_EQ (last (reports), paused);
    EXPECT_EQ (headersSeen, "Range: bytes=1000-\r\n");
    EXPECT_EQ (partial().getSize(), 1000);
}

// The server's certificate is signed by itself, so the connection must fail before any HTTP
// request is sent. The result is an ordinary pause with nothing saved.
TEST_F (UpdaterDownload, UnverifiedHttpsServerIsRefused)
{
    SelfSignedHttpsServer https (home.home().getChildFile ("tls"));
    if (!https.isRunning())
        GTEST_SKIP() << "no openssl or python ssl here";

    const auto reports = run (https.base() + "/Tovmark-0.7.0.tar.xz", sha);
    EXPECT_EQ (last (reports), paused);
    EXPECT_EQ (https.requestsServed(), 0);
    EXPECT_FALSE (partial().exists());
}

// checkReady looks at the staged file alone: it reports once whether the file still matches the
// offer and does not download a missing or altered one.
TEST_F (UpdaterDownload, CheckReadyReportsOnce)
{
    UpdateCheck::Info offer;
    offer.version = version;
    offer.download = address();
    // The offer carries its digest in upper case, so the comparison must not depend on the case of
    // the letters.
    offer.sha256 = sha.toUpperCase();

    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        juce::String message;
        bool ready;
    };
    // The cases run in this order on one staged file: written, deleted, then written again with
    // one byte too many.
    const std::vector<Case> cases = {
        { "staged and matching", [this]
          { writeBytes (staged(), package); },
          ready,
          true },
        { "nothing staged", [this]
          { staged().deleteFile(); },
          "The download needs checking again. Choose try again.",
          false },
        { "staged but altered", [this]
          { writeBytes (staged(), package + "x"); },
          "The download needs checking again. Choose try again.",
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.arrange();
        std::vector<Progress> reports;
        auto request = ZB::Updater::checkReady (offer, [&reports] (Progress p)
                                                { reports.push_back (p); });
        ASSERT_TRUE (pumpUntil ([&]
                                { return !request->isRunning(); },
                                5000));
        pumpFor (30);

        ASSERT_EQ (reports.size(), 1u);
        EXPECT_EQ (reports[0].message, c.message);
        EXPECT_EQ (reports[0].ready, c.ready);
        EXPECT_EQ (reports[0].failed, !c.ready);
        // Phase and percentage are the same for success and failure here, unlike a failed fetch,
        // which goes back to 0. The flags and the message tell the two apart.
        EXPECT_EQ (reports[0].percent, 100);
        EXPECT_EQ (reports[0].phase, 2);
    }
    EXPECT_EQ (server.connectionCount(), 0);
}
} // namespace TOV_UNITY_ID
