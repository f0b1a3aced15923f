/*
 * Tests the small XML file that holds the plug-in window's size, without opening an editor. Sizes
 * go out through windowText and writeWindowFile and come back through readWindowFile or, for text
 * alone, parseWindowText. Reading gives either a valid size or nothing, whatever stands at the
 * path; writing refuses an invalid size and leaves what is there untouched. Tests that touch the
 * disk set up a TestHome before asking for the path, because windowFile lies under the home
 * folder.
 */
#include <gtest/gtest.h>

#include "audio/TestHome.h"
#include "ui/editor/PluginWindowFile.h"

#include <cstring>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace TOV_UNITY_ID
{

namespace
{
namespace PW = ZB::PluginWindow;
using Pair = std::pair<int, int>;

// An empty result stays empty, so a test can compare "no size" and a size with the same check.
std::optional<Pair> pairOf (const std::optional<PW::Size>& size)
{
    if (!size.has_value())
        return std::nullopt;
    return Pair{ size->width, size->height };
}

// Written by hand and used both ways, as the bytes a write must produce and as a good input for
// reading. It is 85 bytes long, with a blank line after the declaration and CRLF line ends.
const char* const written1064 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                                "<PluginWindow width=\"1064\" height=\"588\"/>\r\n";

juce::String deeplyNested (int depth)
{
    // Well formed and with a valid size at the root, so only the mass of children can be the
    // reason to refuse it. A depth of 2 puts <a><a></a></a> inside the root.
    return "<PluginWindow width=\"1064\" height=\"588\">" + juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth) + "</PluginWindow>";
}

//==============================================================================
struct TextCase
{
    const char* name;
    juce::String text;
    // Empty when the text must be refused.
    std::optional<Pair> expected;
};

// Pins down what counts as a valid text: a complete XML document, a root of the right name in any
// case, exact attribute names, and numbers read as atoi reads them.
TEST (PluginWindowFile, ParsesOnlyValidSizesUnderTheRightRoot)
{
    const std::optional<Pair> none;
    // The ratio wanted is 38:21 = 1.8095. 1520 x 840 meets it exactly, while 1520 x 900 gives
    // 1.689 and 1600 x 840 gives 1.905. 3041 x 1680 is only 0.0006 off, so there it is the largest
    // width that decides.
    const TextCase cases[] = {
        { "the written form", written1064, Pair (1064, 588) },
        { "no declaration", "<PluginWindow width=\"1520\" height=\"840\"/>", Pair (1520, 840) },
        { "root in lower case", "<pluginwindow width=\"1520\" height=\"840\"/>", Pair (1520, 840) },
        { "root in upper case", "<PLUGINWINDOW width=\"1520\" height=\"840\"/>", Pair (1520, 840) },
        { "off the ratio", "<pluginwindow width=\"1520\" height=\"900\"/>", none },
        { "too wide", "<PluginWindow width=\"1600\" height=\"840\"/>", none },
        { "another root", "<Tovmark width=\"1520\" height=\"840\"/>", none },
        { "a root that only starts right", "<PluginWindowX width=\"1520\" height=\"840\"/>", none },
        { "atoi stops at the first non-digit", "<PluginWindow width=\"1520px\" height=\"840.9\"/>", Pair (1520, 840) },
        { "atoi takes a plus sign", "<PluginWindow width=\"+1520\" height=\"+840\"/>", Pair (1520, 840) },
        { "atoi skips leading white space", "<PluginWindow width=\" \t1520\" height=\"&#10;840\"/>", Pair (1520, 840) },
        { "negative", "<PluginWindow width=\"-1520\" height=\"-840\"/>", none },
        { "missing height reads as 0", "<PluginWindow width=\"1520\"/>", none },
        { "attribute names are exact", "<PluginWindow Width=\"1520\" Height=\"840\"/>", none },
        { "no digits", "<PluginWindow width=\"wide\" height=\"tall\"/>", none },
        { "beyond int", "<PluginWindow width=\"99999999999999999999\" height=\"840\"/>", none },
        { "beyond int, both", "<PluginWindow width=\"-99999999999999999999\" height=\"-99999999999999999999\"/>", none },
        { "children are ignored", "<PluginWindow width=\"1520\" height=\"840\"><x/></PluginWindow>", Pair (1520, 840) },
        { "largest", "<PluginWindow width=\"3040\" height=\"1680\"/>", Pair (3040, 1680) },
        { "one past the largest", "<PluginWindow width=\"3041\" height=\"1680\"/>", none },
        { "empty", "", none },
        { "white space", " \r\n\t", none },
        { "not XML", "1064 x 588", none },
        { "declaration only", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", none },
        { "cut inside the attributes", "<PluginWindow width=\"1520\" height=\"840\"", none },
        { "cut inside a value", "<PluginWindow width=\"1520\" height=\"84", none },
        { "cut before the end tag", "<PluginWindow width=\"1520\" height=\"840\">", none },
        { "unclosed child", "<PluginWindow width=\"1520\" height=\"840\"><x></PluginWindow>", none },
        { "nested deeper than the guard allows", deeplyNested (100000), none },
        { "an unknown entity", "<PluginWindow width=\"&w;\" height=\"840\"/>", none },
        { "a document type", "<!DOCTYPE PluginWindow [<!ENTITY w \"1520\">]><PluginWindow width=\"&w;\" height=\"840\"/>", none },
        { "an instruction then text inside", "<PluginWindow width=\"1520\" height=\"840\"><?x?>t</PluginWindow>", Pair (1520, 840) },
        { "a comment inside", "<PluginWindow width=\"1520\" height=\"840\">a<!-- c -->b</PluginWindow>", Pair (1520, 840) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Readable numbers are not enough. "Cut before the end tag" already holds both of them and
        // must still give nothing, because the document is incomplete.
        EXPECT_EQ (pairOf (PW::parseWindowText (c.text)), c.expected);
    }
}

//==============================================================================
TEST (PluginWindowFile, WritesTheFrameworkFormatByteForByte)
{
    struct Case
    {
        PW::Size size;
        const char* bytes;
    };
    // 38 x 21 is the smallest whole-number pair with the exact ratio. The file accepts it although
    // it is below the editor's minimum; raising it is left to the editor when it opens.
    const Case cases[] = {
        { { 1064, 588 }, written1064 },
        { { 3040, 1680 }, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                          "<PluginWindow width=\"3040\" height=\"1680\"/>\r\n" },
        { { 38, 21 }, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                      "<PluginWindow width=\"38\" height=\"21\"/>\r\n" },
    };

    TestHome home;
    const auto file = PW::windowFile();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bytes);
        EXPECT_EQ (PW::windowText (c.size), juce::String (c.bytes));
        ASSERT_TRUE (PW::writeWindowFile (file, c.size));

        // Read as raw bytes, since loading as text would drop a byte-order mark and hide it.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        EXPECT_EQ (bytes.toString(), juce::String (c.bytes));
        EXPECT_EQ (bytes.getSize(), std::strlen (c.bytes)); // no byte-order mark, nothing after

        // Back through the reader, so writer and reader are known to agree on the format.
        EXPECT_EQ (pairOf (PW::readWindowFile (file)), Pair (c.size.width, c.size.height));
    }
}

TEST (PluginWindowFile, LivesInThePresetFolderUnderHome)
{
    TestHome home;
    const auto file = PW::windowFile();
    EXPECT_EQ (file, home.home().getChildFile (".config/Tovmark/plugin-window.xml"));
    // The folder is already there before the first write, which does not create missing folders
    // itself. The file is not: asking for its path must not create it.
    EXPECT_TRUE (file.getParentDirectory().isDirectory());
    EXPECT_FALSE (file.exists());
}

TEST (PluginWindowFile, InvalidSizesAreNeverWritten)
{
    TestHome home;
    const auto file = PW::windowFile();
    // A good file comes first, so each refused write has something it could damage. It must still
    // read as 1520 x 840 afterwards.
    ASSERT_TRUE (PW::writeWindowFile (file, { 1520, 840 }));

    // 1520 x 900 is off the ratio, 0 x 0 has no ratio to compute, 3041 is one past the largest
    // width, and 31 x 17 gives 1.8235, which is 0.014 off.
    for (const PW::Size size : { PW::Size{ 1520, 900 }, PW::Size{ 0, 0 }, PW::Size{ 3041, 1680 }, PW::Size{ 31, 17 } })
    {
        SCOPED_TRACE (testing::Message() << size.width << " x " << size.height);
        EXPECT_FALSE (PW::writeWindowFile (file, size));
        EXPECT_EQ (pairOf (PW::readWindowFile (file)), Pair (1520, 840));
    }

    // The same refusal where no file exists yet: it must not leave an empty one behind.
    const auto other = file.getSiblingFile ("never.xml");
    EXPECT_FALSE (PW::writeWindowFile (other, { 1520, 900 }));
    EXPECT_FALSE (other.exists());
}

TEST (PluginWindowFile, WriteReplacesTheWholeFileAndLeavesNoTemporaryFiles)
{
    TestHome home;
    const auto file = PW::windowFile();
    const auto folder = file.getParentDirectory();
    // 500 times 12 characters make 6000, far more than the new text. If the write only overwrote
    // the start, the old tail would show in the comparison.
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("<!-- old -->", 500)));

    ASSERT_TRUE (PW::writeWindowFile (file, { 1064, 588 }));
    EXPECT_EQ (file.loadFileAsString(), juce::String (written1064));

    // Listed twice, without and with hidden files. A count of 1 in both leaves room for the window
    // file only.
    const auto names = folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*");
    const auto all = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    EXPECT_EQ (names.size(), 1);
    EXPECT_EQ (all.size(), 1) << "a hidden temporary file was left behind";
}

TEST (PluginWindowFile, WriteFailuresLeaveWhatIsThere)
{
    TestHome home;
    const auto file = PW::windowFile();
    const auto folder = file.getParentDirectory();

    // A folder in the file's place is the user's: not deleted, not filled.
    ASSERT_TRUE (file.createDirectory());
    EXPECT_FALSE (PW::writeWindowFile (file, { 1064, 588 }));
    EXPECT_TRUE (file.isDirectory());
    EXPECT_EQ (file.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    // Only the folder that stands in the file's place may be there, so the failed write has
    // cleaned up after itself.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // No folder to write into.
    const auto missing = home.home().getChildFile ("gone/plugin-window.xml");
    EXPECT_FALSE (PW::writeWindowFile (missing, { 1064, 588 }));
    EXPECT_FALSE (missing.getParentDirectory().exists());

    EXPECT_FALSE (PW::writeWindowFile (juce::File(), { 1064, 588 }));
}

//==============================================================================
struct FileCase
{
    const char* name;
    // Puts the case's content at the path it is given, in a home folder made for that case alone.
    std::function<void (const juce::File&)> make;
    std::optional<Pair> expected;
};

// Whatever stands at the path, reading must return, and with a size only if the content is
// complete and valid. The cases cover bad content, the size limit, and things that are not plain
// files.
TEST (PluginWindowFile, BrokenFilesReadAsNothing)
{
    const std::optional<Pair> none;
    // Returns a function that holds its own copy of the text, since it is called long after this
    // line. The null line ending makes JUCE write the line breaks as they are, so the byte counts
    // below are right.
    const auto text = [] (juce::String t)
    { return [t] (const juce::File& f)
      { ASSERT_TRUE (f.replaceWithText (t, false, false, nullptr)); }; };
    // For content that cannot pass through a juce::String unchanged, such as a NUL byte.
    const auto bytes = [] (juce::MemoryBlock b)
    { return [b] (const juce::File& f)
      { ASSERT_TRUE (f.replaceWithData (b.getData(), b.getSize())); }; };

    juce::MemoryBlock withBom;
    withBom.append ("\xef\xbb\xbf", 3);
    withBom.append (written1064, std::strlen (written1064));

    juce::MemoryBlock withNul;
    // The lengths are given by hand because counting up to a NUL would stop too early. The byte
    // falls between two attributes that are fine on their own.
    withNul.append ("<PluginWindow width=\"1064\"", 26);
    withNul.append ("\0", 1);
    withNul.append (" height=\"588\"/>", 15);

    const auto padded = [] (int extraSpaces)
    {
        return juce::String (written1064) + juce::String::repeatedString (" ", extraSpaces);
    };
    // The number of spaces that brings the 85 bytes to exactly maxFileBytes. White space after the
    // root is legal XML, so with room spaces the file reads, and with one more only its length can
    // be the reason to refuse it.
    const auto room = (int) PW::maxFileBytes - (int) std::strlen (written1064);

    // "Cut short" loses 12 characters, so its text ends inside the name of the height attribute.
    // Links are followed: what they lead to decides the result, not the link itself.
    const FileCase cases[] = {
        { "missing", [] (const juce::File&) {}, none },
        { "a good file", text (written1064), Pair (1064, 588) },
        { "UTF-8 byte-order mark", bytes (withBom), Pair (1064, 588) },
        { "empty", text (""), none },
        { "garbage", text ("\x01\x02 not xml at all"), none },
        { "a NUL inside", bytes (withNul), none },
        { "cut short", text (juce::String (written1064).dropLastCharacters (12)), none },
        { "nested a hundred thousand deep", text (deeplyNested (100000)), none },
        { "other root", text ("<Tovmark width=\"1064\" height=\"588\"/>"), none },
        { "off the ratio", text ("<PluginWindow width=\"1064\" height=\"700\"/>"), none },
        { "at the size limit", text (padded (room)), Pair (1064, 588) },
        { "one byte over the size limit", text (padded (room + 1)), none },
        { "huge", text (padded (4 * 1024 * 1024)), none },
        { "a folder", [] (const juce::File& f)
          { ASSERT_TRUE (f.createDirectory()); },
          none },
        { "a link to a good file",
          [] (const juce::File& f)
          {
              const auto target = f.getSiblingFile ("elsewhere.xml");
              ASSERT_TRUE (target.replaceWithText (written1064, false, false, nullptr));
              // Called on the target; the argument is the link to create, here the window file's
              // own path.
              ASSERT_TRUE (target.createSymbolicLink (f, true));
          },
          Pair (1064, 588) },
        { "a dangling link",
          [] (const juce::File& f)
          { ASSERT_TRUE (f.getSiblingFile ("nowhere.xml").createSymbolicLink (f, true)); },
          none },
        { "a link to an endless device",
          [] (const juce::File& f)
          { ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (f, true)); },
          none },
        // Opening a pipe for reading would wait for a writer that never comes.
        { "a pipe",
          [] (const juce::File& f)
          { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); },
          none },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new home for each case, so a folder, link or pipe from one does not stand in the way
        // of the next.
        TestHome home;
        const auto file = PW::windowFile();
        c.make (file);
        EXPECT_EQ (pairOf (PW::readWindowFile (file)), c.expected);
    }

    // A file object without a path must read as nothing too.
    EXPECT_FALSE (PW::readWindowFile (juce::File()).has_value());
}
} // namespace
} // namespace TOV_UNITY_ID
