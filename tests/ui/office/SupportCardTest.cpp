// The support form: what it refuses to send, where its fields and buttons go at any window size,
// and the whole send path against a scripted server on 127.0.0.1, failures included.

#include "update/ScriptedHttpServer.h"
#include "update/UpdaterTestSupport.h"

#include "../foundation/ArtTestSupport.h"
#include "ui/office/ServerApi.h"
#include "ui/office/SupportCard.h"
#include "common/Sys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace TOV_UNITY_ID
{

namespace
{
    using Reply = ScriptedHttpServer::Reply;
    using HttpRequest = ScriptedHttpServer::Request;

    Reply jsonReply (int status, const std::string& body)
    {
        return Reply::json (status, body);
    }

    // The card must put exactly these sentences in its status, as the tests compare whole strings.
    // Changing the wording in the card means changing it here too.
    const juce::String emailRefused ("Your email first - it is where the answer goes.");
    const juce::String subjectRefused ("Give it a subject - a few words.");
    const juce::String messageRefused ("Say a little more about it.");

    struct Texts
    {
        juce::String email, subject, message;
    };

    // The blanks and the newline at the ends are deliberate: the request must carry these texts
    // trimmed, while the editors must still hold them untrimmed afterwards.
    const Texts goodTexts{ "  player@example.com ", " Crackle  ", "It crackles when I turn the drive up.\n" };

    void type (SupportCard& card, const Texts& t)
    {
        card.emailEditor.setText (t.email);
        card.subjectEditor.setText (t.subject);
        card.messageEditor.setText (t.message);
    }

    // Compares with the untrimmed texts, so it fails if a send or a refusal cleans up what the
    // player typed instead of a copy of it.
    void expectTexts (const SupportCard& card, const Texts& t)
    {
        EXPECT_EQ (card.emailEditor.getText(), t.email);
        EXPECT_EQ (card.subjectEditor.getText(), t.subject);
        EXPECT_EQ (card.messageEditor.getText(), t.message);
    }

    /** The fixed OS text for one scope, so the request's "os" value is known exactly. */
    struct OsTextForTest
    {
        OsTextForTest() { ZB::Sys::setOsTextForTesting ("Testix 7.1"); }
        // An empty text ends the override. The last test of the suite relies on this when it
        // expects the system's real release name again after the scope.
        ~OsTextForTest() { ZB::Sys::setOsTextForTesting ({}); }
    };

    // The deadlines are set through a static call and would outlast a test that shortened them, so
    // the destructor sets both back to 0, also when an ASSERT leaves the test early.
    struct DeadlinesForTest
    {
        DeadlinesForTest (int connectMs, int replyMs) { ServerApi::setDeadlinesForTesting (connectMs, replyMs); }
        ~DeadlinesForTest() { ServerApi::setDeadlinesForTesting (0, 0); }
    };

    /** A card at the editor's default size, a server that answers as told, the site pointed at it. */
    class SupportSend : public ::testing::Test
    {
    public:
        SupportSend()
        {
            card.setSize (1064, 588);
            card.onClose = [this]
            { ++closes; };
            // Tests that script no answer of their own get this one, which is why a successful
            // send is expected to give ticket 42 in the refusal table and in the snapshots.
            answer (jsonReply (200, R"({"ok": true, "ticket": 42})"));
        }

        void answer (const Reply& reply)
        {
            // The handler runs after this method has returned, so it keeps its own copy of the
            // reply. A reference to the parameter would dangle.
            server.setHandler ([reply] (const HttpRequest&)
                               { return reply; });
        }

    protected:
        /** Presses Send and waits for the reply to arrive on the message thread. */
        void sendAndWait()
        {
            // submit() sets sending before it returns if the form is accepted. A refused form
            // therefore fails at the first ASSERT at once instead of waiting out the 20 seconds.
            // The ASSERTs leave only this helper, so the calling test carries on with its own
            // checks after a failure here.
            card.submit();
            ASSERT_TRUE (card.sending);
            ASSERT_TRUE (tov::test::pumpUntil ([this]
                                               { return !card.sending; },
                                               20000));
        }

        OsTextForTest os;
        // The order of these members matters: site reads server.base() while it is being
        // constructed, so the server has to come first. Destruction runs backwards, so the card
        // goes before the site setting and the server it talks to.
        ScriptedHttpServer server;
        SiteBaseForTest site{ server.base() };
        SupportCard card;
        int closes = 0;
    };
} // namespace

TEST_F (SupportSend, RefusesUntilAddressSubjectAndMessageAreThere)
{
    struct Case
    {
        const char* name;
        Texts texts;
        juce::String status; // empty: it sends
    };
    // The rows pin both sides of each limit, counted after trimming: five characters with an @ for
    // the address, one for the subject, ten for the message. "  a@bc  " is eight characters as
    // typed but four trimmed, so it is refused; " 1234567890 \n" trims to exactly ten and is sent.
    // The last two rows have several bad fields and fix the order of judging: address, subject,
    // message.
    for (const auto& c : { Case{ "four characters with @", { "a@bc", "Hi", "0123456789" }, emailRefused },
                           Case{ "five characters with @", { "a@bcd", "Hi", "0123456789" }, "" },
                           Case{ "five only with the spaces", { "  a@bc  ", "Hi", "0123456789" }, emailRefused },
                           Case{ "no @", { "player.example.com", "Hi", "0123456789" }, emailRefused },
                           Case{ "empty address", { "", "Hi", "0123456789" }, emailRefused },
                           Case{ "subject of spaces", { "a@bcd", "    ", "0123456789" }, subjectRefused },
                           Case{ "nine characters of message", { "a@bcd", "Hi", " 123456789 \n" }, messageRefused },
                           Case{ "ten characters of message", { "a@bcd", "Hi", " 1234567890 \n" }, "" },
                           Case{ "the address is judged first", { "nobody", "", "short" }, emailRefused },
                           Case{ "then the subject", { "a@bcd", "", "short" }, subjectRefused } })
    {
        SCOPED_TRACE (c.name);
        // The server keeps its requests over the whole table, so each row is judged by how many it
        // adds, not by the total.
        const auto before = server.requests().size();
        // A row that sent leaves ticket 42 behind, which would break the next refusal's check for
        // 0. The stale "old" shows that submit() writes the status both ways: a refusal replaces
        // it and a successful send empties it.
        card.ticket = 0;
        card.status = "old";
        type (card, c.texts);

        if (c.status.isNotEmpty())
        {
            card.submit();
            EXPECT_EQ (card.status, c.status);
            EXPECT_FALSE (card.sending);
            EXPECT_EQ (card.ticket, 0);
        }
        else
        {
            sendAndWait();
            EXPECT_EQ (card.status, "");
            EXPECT_EQ (card.ticket, 42);
        }
        expectTexts (card, c.texts);
        // A refusal is decided in the card alone, so it must add no request; an accepted form adds
        // exactly one.
        EXPECT_EQ (server.requests().size(), before + (c.status.isEmpty() ? 1u : 0u));
    }
}

TEST_F (SupportSend, SendsTheTrimmedTextsWithBuildAndSystem)
{
    type (card, goodTexts);
    sendAndWait();

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].path, "/api/support");
    const auto body = juce::String::fromUTF8 (requests[0].body.data(), (int) requests[0].body.size());
    const auto json = juce::JSON::parse (body);
    EXPECT_EQ (json["email"].toString(), "player@example.com");
    EXPECT_EQ (json["subject"].toString(), "Crackle");
    EXPECT_EQ (json["message"].toString(), "It crackles when I turn the drive up.");
    EXPECT_EQ (json["build"].toString(), "0.6.5 vst3");
    EXPECT_EQ (json["os"].toString(), "Testix 7.1");

    // Keys in the order the server documents them.
    int at = -1;
    // Each key is searched from the start of the body and must lie further on than the one before.
    // A missing key gives -1, which is not greater than the starting -1 or any later position, so
    // it fails too. The quotes keep a plain word inside a value from being taken for a key.
    for (const auto* key : { "\"email\"", "\"subject\"", "\"message\"", "\"build\"", "\"os\"" })
    {
        const auto next = body.indexOf (key);
        EXPECT_GT (next, at) << key;
        at = next;
    }
}

TEST_F (SupportSend, RepliesTable)
{
    struct Case
    {
        const char* name;
        std::function<void (SupportSend&)> setUp;
        int ticket;
        juce::String status;
    };
    // Turns a reply into a setUp step. The reply is held by value in the returned function,
    // because it is used only when the loop reaches that row.
    const auto reply = [] (Reply r)
    { return [r] (SupportSend& t)
      { t.answer (r); }; };
    // Both expected sentences are asked of ServerApi rather than copied, so the table follows its
    // wording. A default Response describes the case where no answer came; the interrupted one, an
    // answer that began but was not completed.
    const auto unreachable = ServerApi::Response{}.describe();
    const auto interrupted = ServerApi::interruptedResponse().message;

    Reply stalls;
    stalls.stallBeforeAnswer = true;
    // The body is 2000 spaces and 22 characters of JSON. At 20 bytes every 50 ms it takes about
    // five seconds, ten times the 500 ms reply deadline, although no single pause comes near it.
    // The row therefore shows that the deadline covers the whole reply. Leading spaces are valid
    // JSON, so the content itself gives no reason to fail.
    Reply trickles = jsonReply (200, std::string (2000, ' ') + R"({"ok":true,"ticket":5})");
    trickles.trickleBytes = 20;
    trickles.trickleDelayMs = 50;
    Reply oversize = jsonReply (200, std::string (16, ' '));
    // One byte more than 8 * 1024 * 1024. The size is only declared; 16 bytes are really sent, so
    // the test does not have to move megabytes.
    oversize.declaredLength = 8388609;
    oversize.sendBodyBytes = 16; // the connection counts as made once body bytes arrive
    oversize.stallAfterSending = true;

    // Ticket 0 means "not sent" in the card, so an accepted request whose ticket is missing, 0 or
    // negative is shown as ticket 1. For refusals the text is the server's message, then its error
    // code, then "Server error" with the status. A reply that brought no bytes counts as
    // unreachable, one that broke off after some bytes as interrupted.
    const std::vector<Case> cases{
        { "ticket", reply (jsonReply (200, R"({"ok":true,"ticket":42})")), 42, "" },
        { "no ticket", reply (jsonReply (200, R"({"ok":true})")), 1, "" },
        { "ticket 0", reply (jsonReply (200, R"({"ok":true,"ticket":0})")), 1, "" },
        { "negative ticket", reply (jsonReply (200, R"({"ok":true,"ticket":-9})")), 1, "" },
        { "the server's own words", reply (jsonReply (400, R"({"ok":false,"error":"bad_email","message":"Check the address."})")), 0, "Check the address." },
        { "the server's error only", reply (jsonReply (400, R"({"ok":false,"error":"bad_email"})")), 0, "bad_email" },
        { "server error", reply (jsonReply (502, "Bad gateway")), 0, "Server error 502" },
        { "refusal without words", reply (jsonReply (429, R"({"ok":false})")), 0, "Server error 429" },
        { "no answer in time", reply (stalls), 0, unreachable },
        { "answer trickles past the deadline", reply (trickles), 0, interrupted },
        { "answer over 8 MiB", reply (oversize), 0, interrupted },
        { "nothing listens", [] (SupportSend&)
          {
              juce::String closed;
              {
                  // Starting a server and letting it go yields an address with a port that was
                  // just free and has no listener any more. The address is copied out before the
                  // inner scope ends the server.
                  ScriptedHttpServer gone;
                  closed = gone.base();
              }
              ZB::ProductSite::setBaseForTesting (closed);
          },
          0,
          unreachable },
    };

    // Holds to the end of the test, so the retries below also have to finish within these
    // deadlines; the scripted server answers them at once.
    DeadlinesForTest deadlines (500, 500);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The "nothing listens" row points the site elsewhere, so it is put back on every turn.
        // This has to come before setUp, or it would undo that row's own address.
        ZB::ProductSite::setBaseForTesting (server.base());
        card.ticket = 0;
        card.status = {};
        type (card, goodTexts);
        c.setUp (*this);

        sendAndWait();
        EXPECT_EQ (card.ticket, c.ticket);
        EXPECT_EQ (card.status, c.status);
        expectTexts (card, goodTexts);
        // Each failed row is followed by a second send with the same card and the texts still in
        // it. Both the address and the answer are replaced first, because the row may have broken
        // either.
        if (c.ticket == 0)
        {
            // A failure leaves the form as it was, ready to send again.
            EXPECT_EQ (card.sendButton.getButtonText(), "Send");
            // The row before ended in the "Done" state with these parts hidden, so this also shows
            // that a send brings them back.
            EXPECT_TRUE (card.emailEditor.isVisible() && card.notNowButton.isVisible());
            ZB::ProductSite::setBaseForTesting (server.base());
            answer (jsonReply (200, R"({"ok":true,"ticket":8})"));
            sendAndWait();
            EXPECT_EQ (card.ticket, 8);
            EXPECT_EQ (card.status, "");
        }
        // By now every row has a ticket, from its first send or from the retry, so the card must
        // show its finished state.
        EXPECT_EQ (card.sendButton.getButtonText(), "Done");
        EXPECT_FALSE (card.emailEditor.isVisible() || card.subjectEditor.isVisible() || card.messageEditor.isVisible());
        EXPECT_FALSE (card.notNowButton.isVisible());
    }
}

TEST_F (SupportSend, RefusedConnectionsLeaveTheTextsForAnotherTry)
{
    struct Case
    {
        const char* name;
        juce::String base;
    };
    // The HTTPS server gets a folder inside this home, so the home is declared first and is
    // destroyed last.
    PrivateHome home;
    SelfSignedHttpsServer https (home.home().getChildFile ("tls"));
    // Fetches the refusal for an address in capitals straight from ServerApi, without the card.
    // The loop then checks that the card passes on that very sentence.
    const auto secureSentence = [&]
    {
        ZB::ProductSite::setBaseForTesting ("HTTPS://127.0.0.1:" + juce::String (server.port()));
        return ServerApi::post ("support", {}, false, nullptr).message;
    }();

    // The address in capitals carries the port of the plain HTTP server. That server is running,
    // so a connection attempt would be counted there, and the count of 0 at the end shows the
    // refusal comes before any connection.
    std::vector<Case> cases{ { "scheme in capitals", "HTTPS://127.0.0.1:" + juce::String (server.port()) } };
    if (https.isRunning())
        cases.push_back ({ "certificate nobody vouches for", https.base() });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ZB::ProductSite::setBaseForTesting (c.base);
        type (card, goodTexts);
        sendAndWait();
        EXPECT_EQ (card.ticket, 0);
        // startsWith is case-sensitive, so only the base written in capitals takes the first
        // sentence.
        EXPECT_EQ (card.status, c.base.startsWith ("HTTPS") ? secureSentence : ServerApi::Response{}.describe());
        expectTexts (card, goodTexts);
    }
    EXPECT_EQ (server.connectionCount(), 0);
    if (https.isRunning())
    {
        // The failure has to come while the connection is being set up: no request, and so none of
        // the player's text, may get as far as being served.
        EXPECT_EQ (https.requestsServed(), 0);
    }
}

TEST_F (SupportSend, WithoutASiteSendSaysTheBuildHasNoSupportAddress)
{
    ZB::ProductSite::setBaseForTesting ({}); // the build's own setting
    // The skip returns from the test here, before submit() could send the sample texts to a real
    // site.
    if (ZB::ProductSite::baseAddress().isNotEmpty())
        GTEST_SKIP() << "this build names a site";

    // Empty texts get the same sentence as good ones, so the missing address is judged before the
    // fields are.
    for (const auto& texts : { goodTexts, Texts{ "", "", "" } })
    {
        type (card, texts);
        card.submit();
        EXPECT_EQ (card.status, "This build has no support address to send to.");
        EXPECT_FALSE (card.sending);
        EXPECT_EQ (card.ticket, 0);
        expectTexts (card, texts);
    }
    EXPECT_EQ (server.connectionCount(), 0);
}

TEST_F (SupportSend, PressingSendTwiceSendsOneRequest)
{
    // The handler waits in its own thread while the test goes on pumping messages, so the flags
    // both sides use must be atomic.
    std::atomic<bool> release{ false }, arrived{ false };
    server.setHandler ([&] (const HttpRequest&)
                       {
        arrived = true;
        // The wait gives up after about ten seconds, so a test that fails before setting release
        // does not leave the server stuck in its handler.
        for (int waited = 0; !release && waited < 10000; waited += 5)
            juce::Thread::sleep (5);
        return jsonReply (200, R"({"ok":true,"ticket":3})"); });

    type (card, goodTexts);
    card.submit();
    EXPECT_EQ (card.sendButton.getButtonText(), "Sending...");
    // The server is still holding the first request, so this press meets a card that is certainly
    // sending.
    card.submit();
    card.sendButton.onClick(); // the "Sending..." button does nothing either
    EXPECT_TRUE (card.sending);

    ASSERT_TRUE (tov::test::pumpUntil ([&]
                                       { return arrived.load(); }));
    EXPECT_TRUE (card.sending);
    release = true;
    ASSERT_TRUE (tov::test::pumpUntil ([&]
                                       { return !card.sending; }));
    // Time for a second request, were one on its way, to reach the server.
    tov::test::pumpFor (300);
    EXPECT_EQ (server.requests().size(), 1u);
    EXPECT_EQ (card.ticket, 3);
}

TEST_F (SupportSend, AReplyForADestroyedCardIsDropped)
{
    std::atomic<bool> release{ false }, arrived{ false }, answered{ false };
    server.setHandler ([&] (const HttpRequest&)
                       {
        arrived = true;
        for (int waited = 0; !release && waited < 10000; waited += 5)
            juce::Thread::sleep (5);
        // Set before the reply has left the server, so seeing it does not mean the reply has
        // arrived. That is why the test goes on pumping for a while afterwards.
        answered = true;
        return jsonReply (200, R"({"ok":true,"ticket":3})"); });

    // A card of its own, because the fixture's card lives until the test is over and cannot be
    // destroyed in the middle of a request.
    auto doomed = std::make_unique<SupportCard>();
    doomed->setSize (600, 500);
    type (*doomed, goodTexts);
    doomed->submit();
    ASSERT_TRUE (tov::test::pumpUntil ([&]
                                       { return arrived.load(); }));
    // The place of this line is the point of the test: after arrived, so a request is really under
    // way, and before release, so the reply cannot have been delivered yet.
    doomed.reset();
    release = true;
    ASSERT_TRUE (tov::test::pumpUntil ([&]
                                       { return answered.load(); }));
    // The reply's delivery runs here, against a card that is gone.
    tov::test::pumpFor (300);
    // There is nothing left to compare; the test passes by getting here without the late delivery
    // touching the destroyed card.
    SUCCEED();
}

TEST_F (SupportSend, EscapeClosesInEveryState)
{
    using Mods = juce::ModifierKeys;
    const juce::KeyPress escape (juce::KeyPress::escapeKey);
    struct Case
    {
        const char* name;
        int ticket;
        bool sending;
    };
    for (const auto& c : { Case{ "editing", 0, false }, Case{ "sending", 0, true }, Case{ "sent", 7, false } })
    {
        SCOPED_TRACE (c.name);
        // The states are set by hand, with no request behind them. Plain fields do not refresh the
        // card, so resized() is called to bring labels and visible parts in line.
        card.ticket = c.ticket;
        card.sending = c.sending;
        card.resized();
        closes = 0;
        EXPECT_TRUE (card.keyPressed (escape));
        EXPECT_EQ (closes, 1);
        // Escape counts only without modifiers. Keys the card does not use must return false, so
        // that they can travel on to other components.
        EXPECT_FALSE (card.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, Mods (Mods::shiftModifier), 0)));
        EXPECT_FALSE (card.keyPressed (juce::KeyPress ('x')));
        EXPECT_EQ (closes, 1);
    }
    // The editors hand Escape on to the card instead of keeping it.
    for (auto* editor : std::initializer_list<juce::TextEditor*>{ &card.emailEditor, &card.subjectEditor, &card.messageEditor })
        EXPECT_FALSE (editor->keyPressed (escape));
    card.sending = false;
}

TEST_F (SupportSend, TheButtonsActByState)
{
    card.notNowButton.onClick();
    EXPECT_EQ (closes, 1);

    card.ticket = 5;
    card.resized();
    // With a ticket set, the same button closes the card instead of sending, hence the second
    // close and the empty request list.
    card.sendButton.onClick();
    EXPECT_EQ (closes, 2) << "Done closes";
    EXPECT_TRUE (server.requests().empty());
}

TEST (SupportCard, LayoutFollowsTheWindow)
{
    using R = juce::Rectangle<int>;
    struct Case
    {
        int w, h;
        R email, subject, message, send, notNow;
    };
    // In the first row the fields and Send share the right edge 790 (394 + 396 and 680 + 110),
    // "Not now" ends 10 px before Send, and the message box ends at 416, 22 px above the buttons.
    // As the window narrows, "Not now" gives way first: at 205 it is 1 px wide while Send keeps
    // its 110, at 203 it is gone, and at 150 Send itself shrinks to 66. Sizes stop at 0 instead of
    // turning negative.
    for (const auto& c : { Case{ 1064, 588, { 394, 154, 396, 30 }, { 394, 194, 396, 30 }, { 394, 234, 396, 182 }, { 680, 438, 110, 36 }, { 560, 438, 110, 36 } },
                           Case{ 700, 500, { 212, 110, 396, 30 }, { 212, 150, 396, 30 }, { 212, 190, 396, 182 }, { 498, 394, 110, 36 }, { 378, 394, 110, 36 } },
                           // Short windows: the card keeps 8 px above and below, the fields start 8 px
                           // higher and the message box ends 10 px above the buttons, not 22.
                           Case{ 570, 315, { 162, 80, 366, 30 }, { 162, 120, 366, 30 }, { 162, 160, 366, 61 }, { 418, 231, 110, 36 }, { 298, 231, 110, 36 } },
                           Case{ 205, 300, { 162, 80, 1, 30 }, { 162, 120, 1, 30 }, { 162, 160, 1, 46 }, { 53, 216, 110, 36 }, { 42, 216, 1, 36 } },
                           Case{ 203, 300, { 162, 80, 0, 30 }, { 162, 120, 0, 30 }, { 162, 160, 0, 46 }, { 51, 216, 110, 36 }, { 42, 216, 0, 36 } },
                           Case{ 150, 300, { 162, 80, 0, 30 }, { 162, 120, 0, 30 }, { 162, 160, 0, 46 }, { 42, 216, 66, 36 }, { 42, 216, 0, 36 } },
                           Case{ 600, 100, { 162, 74, 396, 30 }, { 162, 114, 396, 30 }, { 162, 154, 396, 0 }, { 448, 26, 110, 26 }, { 328, 26, 110, 26 } },
                           Case{ 30, 30, { 162, 26, 0, 30 }, { 162, 66, 0, 30 }, { 162, 106, 0, 0 }, { 42, 26, 0, 0 }, { 42, 26, 0, 0 } } })
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        SupportCard card;
        card.setSize (c.w, c.h);
        EXPECT_EQ (card.emailEditor.getBounds(), c.email);
        EXPECT_EQ (card.subjectEditor.getBounds(), c.subject);
        EXPECT_EQ (card.messageEditor.getBounds(), c.message);
        EXPECT_EQ (card.sendButton.getBounds(), c.send);
        EXPECT_EQ (card.notNowButton.getBounds(), c.notNow);
        // Painting a squeezed card must not fail either.
        (void) card.createComponentSnapshot (card.getLocalBounds().withSize (juce::jmax (c.w, 1), juce::jmax (c.h, 1)));
    }
}

// At the editor's smallest size the message box was one line, 17 px, its hint cut after a few
// words. At every size the editor allows it now shows the whole hint and room for a line more,
// and everything stays inside the card, the fields above the buttons.
TEST (SupportCard, TheMessageBoxShowsItsWholeHintAtEveryEditorSize)
{
    for (const auto& [w, h] : { std::pair (570, 315), std::pair (608, 336), std::pair (646, 357), std::pair (760, 420), std::pair (1064, 588), std::pair (3040, 1680) })
    {
        SCOPED_TRACE (juce::String (w) + "x" + juce::String (h));
        SupportCard card;
        card.setSize (w, h);
        const auto& box = card.messageEditor;
        const auto font = box.getFont();
        juce::GlyphArrangement hint;
        // Lays the hint out afresh, wrapped to the box's width less its left indent and 8 px, to
        // learn how tall the whole text is. The layout starts at 0, so the top indent is added to
        // its bottom edge afterwards.
        hint.addJustifiedText (font, box.getTextToShowWhenEmpty(), 0.0f, 0.0f, (float) (box.getWidth() - box.getLeftIndent() - 8), juce::Justification::topLeft);
        const auto hintBottom = (float) box.getTopIndent() + hint.getBoundingBox (0, -1, true).getBottom();
        EXPECT_GE ((float) box.getHeight(), hintBottom + font.getHeight()) << "the hint and a line more";
        // The tightest case is 570 x 315, where the layout table gives the box 61 px, one more
        // than this asks for.
        EXPECT_GE (box.getHeight(), 60);
        EXPECT_LT (box.getBottom(), card.sendButton.getY());
        EXPECT_GE (card.emailEditor.getY(), 0);
        EXPECT_LE (card.sendButton.getBottom(), h);

        // And it is drawn so: the hint's second line shows in the field (the framework's hint
        // stays on one line and ends in dots).
        const auto image = card.createComponentSnapshot (card.getLocalBounds());
        if (w == 570)
            ArtTest::writePng (juce::File (TOV_TEST_SNAPSHOT_DIR).getChildFile ("cards/support-570.png"), image);
        const auto line = juce::roundToInt (font.getHeight());
        // The band where a second line of text would be, one line height below the first. Only the
        // left half is examined, so a short second line is enough. The snapshot covers the card's
        // full bounds, so the editor's position can be used directly as pixel coordinates.
        const juce::Rectangle<int> second (box.getX() + box.getLeftIndent(), box.getY() + box.getTopIndent() + line, box.getWidth() / 2, line);
        int inked = 0;
        for (int y = second.getY(); y < second.getBottom(); ++y)
            for (int x = second.getX(); x < second.getRight(); ++x)
                inked += image.getPixelAt (x, y).getBrightness() > 0.25f ? 1 : 0;
        EXPECT_GT (inked, 20) << "the hint's second line";
    }
}

TEST (SupportCard, TheSendLabelAndTheVisiblePartsFollowTheState)
{
    struct Case
    {
        const char* name;
        int ticket;
        bool sending;
        const char* label;
        bool editing;
    };
    // The last row sets both fields: a ticket outranks sending, so the card shows "Done" and hides
    // the form even with the sending flag still up.
    for (const auto& c : { Case{ "editing", 0, false, "Send", true }, Case{ "sending", 0, true, "Sending...", true }, Case{ "sent", 12, false, "Done", false }, Case{ "sent wins over sending", 12, true, "Done", false } })
    {
        SCOPED_TRACE (c.name);
        SupportCard card;
        card.setSize (800, 600);
        card.ticket = c.ticket;
        card.sending = c.sending;
        card.resized();
        EXPECT_EQ (card.sendButton.getButtonText(), c.label);
        for (auto* part : std::initializer_list<juce::Component*>{ &card.emailEditor, &card.subjectEditor, &card.messageEditor, &card.notNowButton })
            EXPECT_EQ (part->isVisible(), c.editing);
        EXPECT_TRUE (card.sendButton.isVisible());
    }
}

TEST_F (SupportSend, Snapshots)
{
    const auto snapshots = juce::File (TOV_TEST_SNAPSHOT_DIR).getChildFile ("cards");
    // The two layers together give an alpha of about 0xf7 (1 - 0.059 * 0.549 = 0.968) and a red of
    // about 0x12, so the limits leave some room for rounding while still failing if a field or
    // button covers the point.
    const auto cardFill = [] (juce::Colour c)
    {
        // 0xf0121218 over the 0x73 black veil over nothing.
        EXPECT_LT (c.getRed(), 0x20) << c.toString();
        EXPECT_LT (c.getBlue(), 0x26) << c.toString();
        EXPECT_GT (c.getAlpha(), 0xf0) << c.toString();
    };
    const auto amber = [] (juce::Colour c)
    {
        EXPECT_NEAR (c.getRed(), 0xff, 12) << c.toString();
        EXPECT_NEAR (c.getGreen(), 0xb4, 20) << c.toString();
        EXPECT_NEAR (c.getBlue(), 0x52, 20) << c.toString();
    };

    // The address has an @ and enough characters, which is all the card asks of it, so the
    // five-character message is what gets refused. That puts a status line on the card without
    // involving the server.
    type (card, { "player@example", "Crackle", "short" });
    card.submit();
    ASSERT_EQ (card.status, messageRefused);
    auto image = card.createComponentSnapshot (card.getLocalBounds());
    ArtTest::writePng (snapshots.getChildFile ("support.png"), image);
    cardFill (image.getPixelAt (260, 300)); // inside the card, left of the labels
    amber (image.getPixelAt (686, 441));    // the Send button's top-left, clear of its label
    // The status line is drawn in red-orange left of the buttons.
    int reddish = 0;
    // These rows begin at the buttons' top edge, and the columns stop at 500, short of "Not now",
    // which starts at 560 at this size.
    for (int y = 438; y < 460; ++y)
        for (int x = 274; x < 500; ++x)
            if (const auto c = image.getPixelAt (x, y); c.getRed() > 0xc0 && c.getGreen() < 0x90 && c.getBlue() < 0x70)
                ++reddish;
    EXPECT_GT (reddish, 20);

    type (card, goodTexts);
    sendAndWait();
    ASSERT_EQ (card.ticket, 42);
    image = card.createComponentSnapshot (card.getLocalBounds());
    ArtTest::writePng (snapshots.getChildFile ("support-sent.png"), image);
    amber (image.getPixelAt (686, 441));
    // Both points lie inside the bounds those parts had while editing: "Not now" at 560, 438 and
    // the subject field at 394, 194. Plain card fill there shows they are really gone from the
    // picture.
    cardFill (image.getPixelAt (565, 441)); // where "Not now" was
    cardFill (image.getPixelAt (400, 215)); // where the subject field was
}
TEST (SupportCard, TheSystemPartIsTheReleaseNameOfTheSystem)
{
    // What /etc/os-release calls this system, quotes removed; the fixed test text wins while set.
    juce::String pretty;
    juce::StringArray lines;
    // A system without this file yields no lines, so pretty stays empty and the test is skipped
    // below.
    juce::File ("/etc/os-release").readLines (lines);
    for (const auto& line : lines)
        if (line.startsWith ("PRETTY_NAME="))
            pretty = line.fromFirstOccurrenceOf ("=", false, false).unquoted();
    if (pretty.isEmpty())
        GTEST_SKIP() << "no release name on this system";

    EXPECT_EQ (SupportCard::osText(), "Linux " + pretty);
    {
        OsTextForTest fixed;
        EXPECT_EQ (SupportCard::osText(), "Testix 7.1");
    }
    // Checked again after the scope, to show that the override leaves nothing behind, such as a
    // remembered test text.
    EXPECT_EQ (SupportCard::osText(), "Linux " + pretty);
}
} // namespace TOV_UNITY_ID
