/*
 * Checks which addresses may go to the desktop's opener and how a program is started on its own. A
 * recording program stands in for the real opener and writes down its arguments and process
 * details, which the tests read back and compare. It runs apart from the test, so its record can
 * arrive after the call has returned and has to be waited for. The opener and the system text are
 * settings of the whole process, so a test that changes one puts it back.
 */
#include "update/UpdaterTestSupport.h"

#include "common/Sys.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace TOV_UNITY_ID
{

namespace
{
/** The opener for one scope. */
struct OpenerForTest
{
    explicit OpenerForTest (const juce::File& program) { ZB::Sys::setOpenerForTesting (program); }
    // Runs on an early exit from a failed ASSERT too, so a test's opener does not reach the next
    // test.
    ~OpenerForTest() { ZB::Sys::setOpenerForTesting ({}); }
};

// JUCE's plain constructor from const char* is meant for ASCII. Through fromUTF8 the bytes c2 85
// become one character, the one the rule has to refuse.
juce::String text (const char* utf8) { return juce::String::fromUTF8 (utf8); }
} // namespace

TEST (Sys, OpensOnlyHttpsAndMailAddressesWithoutSpaceOrControl)
{
    struct Case
    {
        juce::String address;
        bool openable;
    };
    // The scheme matches in either case and needs something after it: a host for https, any text
    // for mailto. Shell characters and accented letters pass, while spaces and control characters
    // are refused wherever they stand, Unicode ones included.
    const std::vector<Case> cases = {
        { "https://example.com", true },
        { "https://example.com/manual", true },
        { "HTTPS://example.com/whats-new", true },
        { "https://example.com/r?x=1&y=$(id)`id`;\"'", true },
        { "mailto:support@example.com?subject=Tovmark%200.6.5%20-%20support&body=Build%200.6.5%0A", true },
        { "mailto:a", true },
        { text ("https://example.com/caf\xc3\xa9"), true },
        { "http://example.com", false },
        { "file:///etc/passwd", false },
        { "/usr/bin/xterm", false },
        { "xterm", false },
        { "javascript:alert(1)", false },
        { "ftp://example.com", false },
        { "--help", false },
        { "", false },
        { "https://", false },
        { "https:///path", false },
        { "https://?q", false },
        { "mailto:", false },
        { " https://example.com", false },
        { "https://example.com/a b", false },
        { "https://example.com/\tx", false },
        { "https://example.com/\nx", false },
        { "https://example.com/\rx", false },
        { text ("https://example.com/\x7f"), false },
        { text ("https://example.com/\xc2\x85"), false },      // next line
        { text ("https://example.com/\xc2\xa0x"), false },     // no-break space
        { text ("https://example.com/\xe2\x80\xa8x"), false }, // line separator
        { text ("https://example.com/\xe3\x80\x80x"), false }, // ideographic space
        { text ("mailto:a@b.c?body=two\nlines"), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ZB::Sys::isOpenableAddress (c.address), c.openable) << c.address.toStdString();
}

TEST (Sys, OpenExternalPassesTheAddressAsOneArgumentWithoutAShell)
{
    PrivateHome home;
    const auto record = home.home().getChildFile ("opener-runs.jsonl");
    const auto opener = writeRecordingProgram (home.home().getChildFile ("bin/xdg-open"), record);
    const auto marker = home.home().getChildFile ("shell-ran");
    OpenerForTest useOpener (opener);

    // The second address has an accepted scheme and fails on its space alone. The last is the path
    // of a program that exists. Had one of them been started, its run would be counted among the
    // records below.
    const std::vector<juce::String> refused = {
        "http://example.com",
        "https://example.com/$(touch " + marker.getFullPathName() + ")/a b",
        "file://" + marker.getFullPathName(),
        opener.getFullPathName(),
    };
    for (const auto& address : refused)
        EXPECT_FALSE (ZB::Sys::openExternal (address)) << address.toStdString();

    // What a shell would run, handed over as plain text.
    const juce::String tricky = "https://example.com/$(touch%20" + marker.getFullPathName() + ")`touch%20" + marker.getFullPathName() + "`;touch%20" + marker.getFullPathName() + "&x=\"'|";
    const juce::String mail = "mailto:support@example.com?subject=Tovmark%200.6.5%20-%20support";

    // Opened without O_CLOEXEC, so a child inherits this descriptor unless the launch closes it.
    const int leaky = ::open (home.home().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
    ASSERT_TRUE (ZB::Sys::openExternal (tricky));
    ASSERT_TRUE (ZB::Sys::openExternal (mail));
    ::close (leaky);

    ASSERT_TRUE (pumpUntil ([&]
                            { return readRecords (record).size() == 2; },
                            5000));
    // The wait above ends at two records. This pause gives an unwanted third run time to show up.
    pumpFor (100);
    const auto runs = readRecords (record);
    ASSERT_EQ (runs.size(), 2);

    juce::StringArray seen;
    for (const auto& run : runs)
    {
        const auto* argv = run.getProperty ("argv", {}).getArray();
        ASSERT_NE (argv, nullptr);
        ASSERT_EQ (argv->size(), 2);
        EXPECT_EQ ((*argv)[0].toString(), opener.getFullPathName());
        seen.add ((*argv)[1].toString());

        // A process whose session id equals its own id leads a session of its own, so it is not
        // tied to the test's session or terminal.
        EXPECT_EQ (static_cast<int> (run.getProperty ("sid", {})), static_cast<int> (run.getProperty ("pid", {})));
        // Standard input, output and error. The folder opened above would make it four.
        EXPECT_EQ (run.getProperty ("fds", {}).getArray()->size(), 3);
    }
    // The two openers run independently and may record in either order. Sorted, "https" comes
    // before "mailto", as in the expected list.
    seen.sort (false);
    EXPECT_EQ (seen.joinIntoString ("\n"), juce::StringArray (tricky, mail).joinIntoString ("\n"));
    EXPECT_FALSE (marker.exists());
}

TEST (Sys, OpenerThatCannotStartIsReported)
{
    PrivateHome home;
    OpenerForTest useOpener (home.home().getChildFile ("no/such/xdg-open"));
    EXPECT_FALSE (ZB::Sys::openExternal ("https://example.com"));
}

TEST (Sys, SpawnDetachedNeedsAnAbsoluteProgram)
{
    // In turn: no program at all, a bare name that would need a PATH search, a relative path, and
    // an absolute path where nothing exists.
    EXPECT_FALSE (ZB::Sys::spawnDetached ({}));
    EXPECT_FALSE (ZB::Sys::spawnDetached (juce::StringArray ("true")));
    EXPECT_FALSE (ZB::Sys::spawnDetached (juce::StringArray ("bin/true")));
    EXPECT_FALSE (ZB::Sys::spawnDetached (juce::StringArray ("/no/such/program")));
}

TEST (Sys, SpawnDetachedKeepsEmptyArguments)
{
    PrivateHome home;
    const auto record = home.home().getChildFile ("runs.jsonl");
    const auto program = writeRecordingProgram (home.home().getChildFile ("bin/recorder"), record);

    // Empty arguments stand in the middle and at the end, since dropping either would shift or
    // shorten the list. With the program's own path that makes four entries.
    ASSERT_TRUE (ZB::Sys::spawnDetached (juce::StringArray (program.getFullPathName(), "", "two words", "")));
    ASSERT_TRUE (pumpUntil ([&]
                            { return readRecords (record).size() == 1; },
                            5000));

    // The records own the array the pointer reads.
    const auto runs = readRecords (record);
    const auto* argv = runs[0].getProperty ("argv", {}).getArray();
    ASSERT_NE (argv, nullptr);
    ASSERT_EQ (argv->size(), 4);
    EXPECT_EQ ((*argv)[1].toString(), "");
    EXPECT_EQ ((*argv)[2].toString(), "two words");
    EXPECT_EQ ((*argv)[3].toString(), "");
}

TEST (Sys, TheSystemTextNamesLinuxAndTheReleaseUnlessATestSetsOne)
{
    const auto system = ZB::Sys::osText();
    EXPECT_TRUE (system.startsWith ("Linux ")) << system;
    // "Linux " is six characters long, so a longer text has something after it.
    EXPECT_GT (system.length(), 6);

    ZB::Sys::setOsTextForTesting ("Linux 13.4");
    EXPECT_EQ (ZB::Sys::osText(), "Linux 13.4");
    // An empty text ends the override, and the first answer must come back.
    ZB::Sys::setOsTextForTesting ({});
    EXPECT_EQ (ZB::Sys::osText(), system);
}
} // namespace TOV_UNITY_ID
