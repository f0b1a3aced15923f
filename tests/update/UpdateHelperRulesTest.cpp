// The installer program's rules and pieces: digest, JSON, path rules, arguments, state file.
#ifdef TOV_UPDATE_HELPER

#include "update/UpdateHelperTestSupport.h"

#include "support/FullDisk.h"

#include "tools/update_helper/Json.h"
#include "tools/update_helper/LinuxHelperPlatform.h"
#include "tools/update_helper/PackageFile.h"
#include "tools/update_helper/Sha256.h"
#include "tools/update_helper/UpdateHelper.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace TOV_UNITY_ID
{

using namespace HelperTest;
namespace H = ZB::Helper;

namespace
{
const std::string kDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"; // "abc"

/** Kilobytes of this process's mapping at address that are in its resident set; -1 when there
    is no mapping there. */
long residentKb (const void* address)
{
    // smaps prints a header line for each mapping, holding its address range, followed by
    // attribute lines such as "Rss:" that belong to that header. The loop therefore has to
    // remember which mapping it is in.
    std::ifstream smaps ("/proc/self/smaps");
    const auto start = reinterpret_cast<unsigned long> (address);
    bool inside = false;
    std::string line;
    while (std::getline (smaps, line))
    {
        unsigned long from = 0, to = 0;
        // Both addresses must parse for a line to count as a header. An attribute line such as
        // "AnonHugePages:" starts with a valid hex digit, so it can yield one number, but it fails
        // at the missing dash.
        if (std::sscanf (line.c_str(), "%lx-%lx ", &from, &to) == 2)
        {
            // Only a mapping that starts exactly at the address matches. A pointer into the middle
            // of one ends in -1, so callers have to pass the first byte of the mapping.
            inside = from == start;
            continue;
        }
        long kb = 0;
        if (inside && std::sscanf (line.c_str(), "Rss: %ld kB", &kb) == 1)
            return kb;
    }
    return -1;
}

} // namespace

// The lengths are 0, 3, 56 and 1000000 bytes. The 56-byte message forces a second block: with the
// 0x80 byte and the 8-byte length it needs 65 bytes, one more than a 64-byte block holds.
TEST (UpdateHelperSha256, PublishedVectors)
{
    struct Case
    {
        std::string message, hex;
    };
    const Case cases[] = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", kDigest },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { std::string (1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };
    for (const auto& c : cases)
    {
        // The trace shows the length instead of the message, since one message is a million
        // characters long.
        SCOPED_TRACE (c.message.size());
        EXPECT_EQ (sha (c.message), c.hex);
    }
}

TEST (UpdateHelperSha256, PiecesOfAnySizeGiveTheSameDigest)
{
    std::string message;
    // Steps of 7 modulo 256 run through all 256 byte values before repeating, so a block that is
    // skipped, swapped or hashed twice changes the digest.
    for (int i = 0; i < 1000; ++i)
        message += char (i * 7 + 3);
    const auto whole = sha (message);

    // The sizes sit around the 64-byte block and around 56, where the padding spills into another
    // block. Most do not divide 1000, so the buffer is left partly full between updates.
    for (const std::size_t piece : { 1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u, 999u })
    {
        SCOPED_TRACE (piece);
        H::Sha256 s;
        // The last piece is cut to what remains: with pieces of 999 the second update gets 1 byte,
        // with 127 the eighth gets 111.
        for (std::size_t at = 0; at < message.size(); at += piece)
            s.update (message.data() + at, std::min (piece, message.size() - at));
        EXPECT_EQ (s.finishHex(), whole);
    }
}

TEST (UpdateHelperDigest, FilesAreHashedAndUnreadableOnesGiveNothing)
{
    ScratchDir dir;
    ASSERT_TRUE (writeFile (dir / "abc", "abc"));
    EXPECT_EQ (H::digest (dir / "abc"), kDigest);

    // 200000 bytes make three full reads of 65536 and a last one of 3392, so the short final read
    // is covered too. The pattern contains zero bytes, which must not end the data early.
    std::string big (200000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = char (i * 31);
    ASSERT_TRUE (writeFile (dir / "big", big));
    EXPECT_EQ (H::digest (dir / "big"), sha (big)); // several reads of 65536 bytes

    EXPECT_FALSE (H::digest (dir / "missing"));
    EXPECT_FALSE (H::digest (dir.path())); // a folder cannot be read to the end
}

TEST (UpdateHelperPackageFile, EveryReadFromTheFrontLetsThePagesBehindItGo)
{
    // The digest, the signature and the unpacking each read the package from its start.
    ScratchDir dir;
    const auto page = std::size_t (::sysconf (_SC_PAGESIZE));
    // The size follows the system's page size, so the halfway point used below falls on a page
    // boundary. With 4096-byte pages the file has 262144 bytes.
    const auto size = 64 * page;
    ASSERT_TRUE (writeFile (dir / "package", std::string (size, 'x')));
    const H::PackageFile package (dir / "package", 1 << 20);
    ASSERT_EQ (package.problem(), H::PackageFile::Problem::none);
    // residentKb looks a mapping up by its start, so this works only because bytes() begins at the
    // first byte of the mapping.
    const auto* map = package.bytes().data();
    // Each pass reads again what the pass before released, so passed() may drop pages from memory
    // but must leave them readable.
    for (int pass = 0; pass < 3; ++pass)
    {
        SCOPED_TRACE (pass);
        // volatile keeps the compiler from dropping the reads. One byte from each page is enough
        // to bring that page into the resident set.
        volatile char sum = 0;
        for (std::size_t at = 0; at < size; at += page)
            sum = char (sum + map[at]);
        // Without this check the upper bound below could pass for nothing: a mapping that was not
        // found gives -1, which is also less than half the file.
        ASSERT_GT (residentKb (map), 0);
        package.passed (size / 2);
        // With 4096-byte pages the bound is 128 kB. It is an upper bound because only the front
        // half has to be gone; the kernel may drop further pages by itself.
        EXPECT_LE (residentKb (map), long (size / 2 / 1024));
        package.passed (size);
        // Exactly 0 also shows that the mapping still exists, as a removed one would give -1.
        EXPECT_EQ (residentKb (map), 0);
    }
}

TEST (UpdateHelperPackageFile, AWriterIsLetInAtOnceAndTheFileCountsAsChanged)
{
    ScratchDir dir;
    // The test rests on the kernel's read leases, which not every file system grants, so it is
    // skipped where the scratch folder has none.
    if (!leasesGranted (dir.path()))
        GTEST_SKIP() << "no read leases on this file system";
    const auto path = dir / "package";
    ASSERT_TRUE (writeFile (path, std::string (8192, 'x')));
    const H::PackageFile package (path, 1 << 20);
    ASSERT_EQ (package.problem(), H::PackageFile::Problem::none);
    EXPECT_TRUE (package.unchanged());

    // While the package is leased, a writer is told to wait, and the lease is given back at once.
    const int writer = openPastReadLease (path);
    // The answer must turn false from the open alone, before the descriptor is closed. The check
    // holds whether or not the open succeeded.
    EXPECT_FALSE (package.unchanged());
    if (writer >= 0)
        ::close (writer);
}

TEST (UpdateHelperJson, ParsesStrictJsonAndRefusesEverythingElse)
{
    struct Case
    {
        std::string text;
        bool valid;
    };
    // Valid texts may have any value at the top, not only an object. The refused ones each break
    // one rule: trailing comma, text after the value, number form, escape, surrogate pairing,
    // UTF-8 or depth. The depth case shows that 100 nested arrays are refused; it does not pin
    // down the exact limit.
    const Case cases[] = {
        { R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})", true },
        { " \r\n\t{ \"a\" : -0.5e+10 } \r\n", true },
        { R"({"s":"\"\\\/\b\f\n\r\t\u00e9\ud83c\udfb8"})", true },
        { "[]", true },
        { "\"text\"", true },
        { "", false },
        { "{", false },
        { R"({"a":1,})", false },
        { R"({"a":1} x)", false },
        { R"({'a':1})", false },
        { R"({"a":01})", false },
        { R"({"a":1.})", false },
        { R"({"a":+1})", false },
        { R"({"a":"\x"})", false },
        { R"({"a":"\ud83c"})", false },       // lone high surrogate
        { R"({"a":"\udfb8"})", false },       // lone low surrogate
        { "{\"a\":\"line\nbreak\"}", false }, // raw control character
        { "{\"a\":\"\xc3\"}", false },        // cut UTF-8 sequence
        { "{\"a\":\"\xc0\xaf\"}", false },    // overlong form
        { "\xef\xbb\xbf{}", false },          // byte-order mark
        { "{\"a\":tru}", false },
        { std::string (100, '[') + std::string (100, ']'), false }, // too deep
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (H::Json::parse (c.text).has_value(), c.valid);
    }
}

TEST (UpdateHelperJson, CompactRewriteKeepsMembersNumbersAndText)
{
    const std::string source = "{\r\n  \"released\": 1767225600,\r\n  \"ratio\": 2.50e3,\r\n  \"name\": \"Tov \\\"amp\\\" \\u00e9\\u0001\\ud83c\\udfb8\",\r\n"
                               "  \"list\": [1, null, true, {\"x\": []}],\r\n  \"released\": 42\r\n}";
    const auto value = H::Json::parse (source);
    ASSERT_TRUE (value);

    // A repeated member keeps its first place and its last value.
    EXPECT_EQ (H::Json::toCompactString (*value),
               "{\"released\":42,\"ratio\":2.50e3,\"name\":\"Tov \\\"amp\\\" \xc3\xa9\\u0001\xf0\x9f\x8e\xb8\",\"list\":[1,null,true,{\"x\":[]}]}");

    // The compact text must parse again and print identically, so repeated rewrites do not drift.
    const auto again = H::Json::parse (H::Json::toCompactString (*value));
    ASSERT_TRUE (again);
    EXPECT_EQ (H::Json::toCompactString (*again), H::Json::toCompactString (*value));
}

TEST (UpdateHelperModulePaths, ModuleRules)
{
    struct Case
    {
        const char* path;
        bool module;
    };
    // The bundle decides, not the file's own name: libextra.so inside Tovmark.vst3 counts,
    // Other.so in another bundle does not. Resources do not count. The name zb_update_helper is
    // exempt only when it matches whole, so zb_update_helper_old in the same folder is a module.
    const Case cases[] = {
        { "/Library/Audio/Plug-Ins/Components/Tovmark.component/Contents/MacOS/Tovmark", true },
        { "/Library/Audio/Plug-Ins/VST3/Tovmark.vst3/Contents/MacOS/Tovmark", true },
        { "/Applications/Tovmark.app/Contents/MacOS/Tovmark", true },
        { "/Applications/Tovmark.app/Contents/MacOS/Tovmark Helper", true },
        { "/home/u/.vst3/Tovmark.vst3/Contents/x86_64-linux/Tovmark.so", true },
        { "/usr/lib/vst3/Tovmark.vst3/Contents/x86_64-linux/libextra.so", true },
        { "/home/u/.vst3/Tovmark.vst3/Contents/x86_64-linux/zb_update_helper", false },
        { "/Library/Audio/Plug-Ins/VST3/Tovmark.vst3/Contents/MacOS/zb_update_helper", false },
        { "/tmp/zb_update_helper", false },
        { "zb_update_helper", false },
        { "/tmp/Tovmark.pkg", false },
        { "/home/u/.vst3/Tovmark.vst3/Contents/Resources/room.png", false },
        { "/home/u/.vst3/Other.vst3/Contents/x86_64-linux/Other.so", false },
        { "/home/u/.vst3/Tovmark.vst3/Contents/x86_64-linux/zb_update_helper_old", true },
        { "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        // Two separate functions answer the same question and are held to one table, so a rule
        // changed in one must be changed in the other.
        EXPECT_EQ (ZB::isLoadedTovModule (c.path), c.module);
        EXPECT_EQ (H::tovModule (c.path), c.module);
    }
    EXPECT_FALSE (H::tovModule (nullptr));
}

TEST (UpdateHelperModulePaths, MapsLinesGiveTheirPath)
{
    struct Case
    {
        std::string line;
        std::optional<std::string> path;
    };
    // A path may contain spaces, so it cannot be taken as the last word of the line. The "
    // (deleted)" mark and a trailing newline are cut off, while names in brackets such as [stack]
    // and mappings without a name give no path.
    const Case cases[] = {
        { "7f3a1c000000-7f3a1c200000 r-xp 00000000 103:02 1835012                   /home/u/.vst3/Tovmark.vst3/Contents/x86_64-linux/Tovmark.so",
          "/home/u/.vst3/Tovmark.vst3/Contents/x86_64-linux/Tovmark.so" },
        { "7f3a1c000000-7f3a1c200000 r--p 00000000 103:02 1835012 /opt/My Plug-Ins/Tovmark.vst3/Contents/x86_64-linux/Tovmark.so (deleted)",
          "/opt/My Plug-Ins/Tovmark.vst3/Contents/x86_64-linux/Tovmark.so" },
        { "55d0c0a00000-55d0c0a20000 r-xp 00000000 08:01 12  /usr/bin/sleep\n", "/usr/bin/sleep" },
        { "7ffd1a000000-7ffd1a021000 rw-p 00000000 00:00 0                          [stack]", std::nullopt },
        { "7f3a1d000000-7f3a1d100000 rw-p 00000000 00:00 0 ", std::nullopt },
        { "7f3a1d000000-7f3a1d100000 rw-p 00000000 00:00 0", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        EXPECT_EQ (H::mapsLinePath (c.line), c.path);
    }
}

TEST (UpdateHelperModulePaths, ProcStatFieldsSurviveOddCommandNames)
{
    // The command name may itself hold spaces and parentheses, so the fields can be counted only
    // after the last closing one. From there Z is field 3, the parent 17 is field 4 and the start
    // time 987654 is field 22.
    const auto stat = H::parseProcStat ("4242 (my (odd) ) host) Z 17 4242 4242 0 -1 4194560 100 0 0 0 5 6 0 0 20 0 1 0 987654 1000 10");
    ASSERT_TRUE (stat);
    EXPECT_EQ (stat->state, 'Z');
    EXPECT_EQ (stat->parentPid, 17);
    EXPECT_EQ (stat->startTime, 987654u);

    // A line that ends before the start time gives nothing at all, not a partly filled result.
    EXPECT_FALSE (H::parseProcStat ("4242 (host) S 1 2 3"));
    EXPECT_FALSE (H::parseProcStat ("garbage"));
}

TEST (UpdateHelperArguments, AcceptanceRules)
{
    // 60 plus 4 characters make the 64 of a SHA-256 in hex, and the tail covers both ends of the
    // digits and the last letter allowed.
    const auto digest = repeat ('a', 60) + "09ef";
    struct Case
    {
        std::vector<std::string> args;
        bool accepted;
    };
    // The order is package, digest, state file, host process id. Both paths must be absolute, and
    // the package needs a name before a lower-case .tar.xz or .tar.gz. The id runs from 2 to
    // 2147483647, digits only, with leading zeros allowed. 4294967298 is 2^32 + 2, so a parser
    // that narrows to 32 bits before its range check would accept it.
    const Case cases[] = {
        { { "/d/Tovmark-0_7_0.tar.xz", digest, "/d/update_pending.json", "4242" }, true },
        { { "/d/a.tar.gz", digest, "/d/s", "2" }, true },
        { { "/d/a.b.tar.xz", digest, "/d/s", "2147483647" }, true },
        { { "/d/a.tar.xz", digest, "/d/s", "0002" }, true },
        { { "/d/a.tar.xz", digest, "/d/s" }, false },
        { { "/d/a.tar.xz", digest, "/d/s", "2", "extra" }, false },
        { { "d/a.tar.xz", digest, "/d/s", "42" }, false },
        { { "/d/a.TAR.XZ", digest, "/d/s", "42" }, false },
        { { "/d/a.pkg", digest, "/d/s", "42" }, false },
        { { "/d/a.tar", digest, "/d/s", "42" }, false },
        { { "/d/a.tar.bz2", digest, "/d/s", "42" }, false },
        { { "/d/a.tar.xzx", digest, "/d/s", "42" }, false },
        { { "/d/.tar.xz", digest, "/d/s", "42" }, false },
        { { "/d/a.tar.xz/", digest, "/d/s", "42" }, false },
        { { "/d/tar.gz", digest, "/d/s", "42" }, false },
        { { "", digest, "/d/s", "42" }, false },
        { { "/d/a.tar.xz", repeat ('a', 63) + "A", "/d/s", "42" }, false },
        { { "/d/a.tar.xz", repeat ('a', 63), "/d/s", "42" }, false },
        { { "/d/a.tar.xz", repeat ('a', 65), "/d/s", "42" }, false },
        { { "/d/a.tar.xz", repeat ('a', 63) + "g", "/d/s", "42" }, false },
        { { "/d/a.tar.xz", digest, "d/s", "42" }, false },
        { { "/d/a.tar.xz", digest, "", "42" }, false },
        { { "/d/a.tar.xz", digest, "/d/s", "1" }, false },
        { { "/d/a.tar.xz", digest, "/d/s", "0" }, false },
        { { "/d/a.tar.xz", digest, "/d/s", "abc" }, false },
        { { "/d/a.tar.xz", digest, "/d/s", "" }, false },
        { { "/d/a.tar.xz", digest, "/d/s", "-5" }, false },
        { { "/d/a.tar.xz", digest, "/d/s", "+5" }, false },
        { { "/d/a.tar.xz", digest, "/d/s", " 5" }, false },
        { { "/d/a.tar.xz", digest, "/d/s", "12abc" }, false },
        { { "/d/a.tar.xz", digest, "/d/s", "2147483648" }, false },
        { { "/d/a.tar.xz", digest, "/d/s", "4294967298" }, false }, // would wrap to 2
        { { "/d/a.tar.xz", digest, "/d/s", "99999999999999999999999" }, false },
    };
    for (const auto& c : cases)
    {
        std::string trace;
        for (const auto& a : c.args)
            trace += "[" + a + "] ";
        SCOPED_TRACE (trace);
        const auto parsed = H::parseArguments (c.args);
        EXPECT_EQ (parsed.has_value(), c.accepted);
        // Both conditions are needed: a case wrongly refused has no value to read, and one wrongly
        // accepted may have fewer than four arguments.
        if (parsed && c.accepted)
        {
            EXPECT_EQ (parsed->package, c.args[0]);
            EXPECT_EQ (parsed->digest, c.args[1]);
            EXPECT_EQ (parsed->stateFile, c.args[2]);
            EXPECT_EQ (parsed->hostPid, std::atoi (c.args[3].c_str()));
        }
    }
}

TEST (UpdateHelperState, MatchingNeedsThisDigestWaitingForTheHost)
{
    const auto lower = repeat ('a', 64);
    struct Case
    {
        std::string text;
        bool matching;
    };
    // The digest is compared without regard to case, the state with it. Both members must be
    // strings in a top-level object, so the right text inside an array does not match.
    const Case cases[] = {
        { pluginState (lower, "host-wait"), true },
        { pluginState (repeat ('A', 64), "host-wait"), true }, // the offer's case as received
        { pluginState (lower, "ready"), false },
        { pluginState (lower, "scheduled"), false },
        { pluginState (lower, "launched"), false },
        { pluginState (lower, "Host-Wait"), false },
        { pluginState (repeat ('b', 64), "host-wait"), false },
        { R"({"sha256":"aaaa","state":"host-wait"})", false },
        { R"({"state":"host-wait"})", false },
        { "{\"sha256\":\"" + lower + "\"}", false },
        { "{\"sha256\":[\"" + lower + "\"],\"state\":\"host-wait\"}", false },
        { "{\"sha256\":\"" + lower + "\",\"state\":1}", false },
        { "[\"" + lower + "\",\"host-wait\"]", false },
        { "not json", false },
    };

    ScratchDir dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        ASSERT_TRUE (writeFile (dir / "update_pending.json", c.text));
        EXPECT_EQ (H::matches (H::readState (dir / "update_pending.json"), lower), c.matching);
    }
    // A file that cannot be read is simply no match, so callers need no separate check for it.
    EXPECT_FALSE (H::matches (H::readState (dir / "missing.json"), lower));
    EXPECT_FALSE (H::matches (std::nullopt, lower));
}

TEST (UpdateHelperState, RewritesOnlyAMatchingFileKeepingItsMembers)
{
    ScratchDir dir;
    const auto path = dir / "update_pending.json";
    const auto digest = repeat ('c', 64);

    // The file holds the digest in upper case and setState gets it in lower case. They match, and
    // the rewritten text keeps the file's own spelling.
    ASSERT_TRUE (writeFile (path, pluginState (repeat ('C', 64), "host-wait")));
    H::setState (path, digest, "launched");

    const auto text = readFile (path);
    ASSERT_TRUE (text);
    EXPECT_EQ (*text, "{\"released\":1767225600,\"version\":\"0.7.0\",\"sha256\":\"" + repeat ('C', 64) + "\",\"download\":\"https://example.invalid/Tovmark-0.7.0.tar.xz\",\"page\":\"https://example.invalid/whats-new\",\"signature\":\"c2lnbmF0dXJl\",\"state\":\"launched\"}");

    // No longer "host-wait": nothing is written.
    H::setState (path, digest, "ready");
    EXPECT_EQ (readFile (path), text);

    // Here the state is the waiting one but the digest belongs to another package, so the digest
    // alone must stop the write.
    ASSERT_TRUE (writeFile (path, pluginState (repeat ('d', 64), "host-wait")));
    const auto other = readFile (path);
    H::setState (path, digest, "ready");
    EXPECT_EQ (readFile (path), other);

    // Never creates the file.
    H::setState (dir / "absent.json", digest, "ready");
    EXPECT_FALSE (exists (dir / "absent.json"));

    // Only the state file itself is left: no temporary files.
    EXPECT_TRUE (filesNamed (dir.path(), ".").size() == 2); // "." and ".."
}

TEST (UpdateHelperState, AtomicWriteReplacesWholeOrNothing)
{
    ScratchDir dir;
    const auto path = dir / "f.json";
    // The old text is longer than the new one, so a plain overwrite without shortening the file
    // would leave a tail behind and show up in the comparison.
    ASSERT_TRUE (writeFile (path, "old contents that are longer"));
    EXPECT_TRUE (H::writeFileAtomically (path, "new"));
    EXPECT_EQ (readFile (path), "new");

    // A folder that does not exist: nothing written, nothing left behind.
    EXPECT_FALSE (H::writeFileAtomically (dir / "nope/f.json", "x"));
    EXPECT_FALSE (exists (dir / "nope"));
}

// The state must say how the program ended even on a disk with no room for a second copy:
// the file's own block takes the new text, whole.
TEST (UpdateHelperState, OnAFullDiskTheStateIsWrittenOverItselfWhole)
{
    // Mounting the small file system below needs a mount namespace of the test's own, which keeps
    // the mount out of the rest of the system.
    TOV_RUN_IN_OWN_MOUNT_NAMESPACE();
    ScratchDir dir;
    const tov::test::SmallTmpfs disk (juce::File (dir / "data"), 64);
    if (!disk.mounted)
        GTEST_SKIP() << disk.reason;
    const auto path = dir / "data/update_pending.json";
    const auto digest = repeat ('a', 64);
    const auto before = pluginState (digest, "host-wait");
    // The state file must be written before the disk is filled: the block it gets here is the only
    // room the later writes have.
    ASSERT_TRUE (writeFile (path, before));
    ASSERT_TRUE (disk.fill());

    // Shorter than the plug-in's text: padded, the same length, the same document.
    const auto failed = "{\"sha256\":\"" + digest + "\",\"state\":\"failed\",\"message\":\"no space left on the disk\"}";
    // The padding expected below is the difference of the two lengths, which would wrap around if
    // the new text were the longer one.
    ASSERT_LT (failed.size(), before.size());
    EXPECT_TRUE (H::writeFileAtomically (path, failed));
    // Spaces after the closing brace are plain JSON whitespace, so the padded file still parses to
    // the same document, as the next two checks confirm.
    EXPECT_EQ (readFile (path), failed + std::string (before.size() - failed.size(), ' '));
    EXPECT_EQ (stateOf (path), "failed");
    EXPECT_EQ (messageOf (path), "no space left on the disk");

    // Longer: the block the file has takes it too.
    const auto longer = failed.substr (0, failed.size() - 1) + ",\"note\":\"" + std::string (before.size(), 'n') + "\"}";
    EXPECT_TRUE (H::writeFileAtomically (path, longer));
    EXPECT_EQ (readFile (path), longer);
    EXPECT_EQ (filesNamed (dir / "data", "").size(), 4u) << "., .., the filler and the state: no temporary file left";
}

TEST (UpdateHelperSelfTest, PassesAndLeavesNothingInTheTemporaryFolder)
{
    ScratchDir dir;
    const char* old = std::getenv ("TMPDIR");
    // The value is copied because setenv may invalidate the pointer from getenv. Afterwards old
    // serves only to tell an unset variable from an empty one.
    const std::string saved = old != nullptr ? old : "";
    ::setenv ("TMPDIR", dir.path().c_str(), 1);

    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream (&text, &size);
    const bool pass = H::selfTest (out);
    // The stream sets text and size when it is flushed or closed, so it has to be closed before
    // they are read. The buffer then belongs to the caller, who frees it after copying.
    std::fclose (out);
    const std::string printed (text, size);
    std::free (text);

    // The environment is put back before the expectations, so later tests in this process see the
    // same TMPDIR as before whatever the outcome here.
    if (old != nullptr)
        ::setenv ("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv ("TMPDIR");

    EXPECT_TRUE (pass);
    EXPECT_EQ (printed, "Mac deferred installer self-test PASS\n");
    EXPECT_EQ (filesNamed (dir.path(), "").size(), 2u); // only "." and ".."
}

} // namespace TOV_UNITY_ID

#endif
