// The installer program's own install: the package signature, and unpacking an archive over an
// installed bundle, with every hostile entry refused before the bundle is touched.
#ifdef TOV_UPDATE_HELPER

#include "update/UpdateHelperTestSupport.h"
#include "update/UpdatePackageSupport.h"

#include "tools/update_helper/BundleInstall.h"
#include "tools/update_helper/PackageFile.h"

#include <gtest/gtest.h>

#include <linux/fs.h>
#include <sys/ioctl.h>

namespace TOV_UNITY_ID
{

using namespace HelperTest;
using namespace PackageTest;
namespace H = ZB::Helper;

namespace
{
/** A folder holding an installed bundle of version 0.6.5 with a key. */
struct InstallRig
{
    // Members are initialised in this order, and the order matters: bundle needs dir's path and
    // key's public half, and before lists a bundle that has to be installed already.
    ScratchDir dir;
    SigningKey key;
    std::string bundle = installBundleAt (dir.path(), "0.6.5", key.publicPem());
    // The baseline for "untouched" checks. A test that alters the installed bundle itself has to
    // take a new listing afterwards, as this one would no longer match.
    std::string before = treeListing (bundle);

    // Gives "" when the file is missing, so a bundle that is gone altogether also reads as version
    // "".
    std::string installedVersion() const { return readFile (bundle + "/Contents/Resources/version.txt").value_or (""); }
    // Finds unpacking folders only. Names with "previous-" or "stale-" do not match this prefix,
    // so the recovery tests look for a shorter one.
    std::vector<std::string> leftovers() const { return filesNamed (dir.path(), ".Tovmark.vst3.install-"); }
};

// The extra entries go behind the given ones, and archive order counts: with (good, { x }) meets x
// after a complete bundle, while with ({ x }, good) meets x first. The "written through its own
// link" case needs the second form, so that the link is there before the files that would pass
// through it.
std::vector<Entry> with (std::vector<Entry> entries, const std::vector<Entry>& extra)
{
    entries.insert (entries.end(), extra.begin(), extra.end());
    return entries;
}

/** "d/" depth times. */
std::string repeatPath (std::size_t depth)
{
    // Each level takes two characters, so 65 levels give 130 and 100000 levels give 200000.
    std::string path;
    path.reserve (depth * 2);
    for (std::size_t i = 0; i < depth; ++i)
        path += "d/";
    return path;
}

/** The entries of bundleEntries("0.7.0") with the version file holding text, or without it
    for "-". */
std::vector<Entry> namingVersion (const std::string& text)
{
    std::vector<Entry> entries;
    // Copied rather than referenced, because the entry's data may be changed before it is stored.
    for (auto e : bundleEntries ("0.7.0"))
    {
        if (e.path == "Tovmark.vst3/Contents/Resources/version.txt")
        {
            // Drops this one entry; the others keep their order. An empty text is something else:
            // it packs a version file with nothing in it.
            if (text == "-")
                continue;
            e.data = text;
        }
        entries.push_back (e);
    }
    return entries;
}
} // namespace

// One key file path is rewritten for each case and the verdict is compared. A missing key, an
// unusable key and a signature that does not fit must stay three different verdicts.
TEST (UpdateHelperSignature, OnlyTheInstalledKeysSignatureOfTheseBytesPasses)
{
    InstallRig rig;
    const auto keyFile = H::updateKeyFile (rig.bundle);
    const std::string bytes = "package bytes";
    const auto good = rig.key.sign (bytes);

    struct Case
    {
        const char* name;
        // "-" and "" are different cases: without a file the verdict is noKey, while an empty file
        // is there but holds no key, which is badKey.
        std::string bytes, signature, keyFileContent; // keyFileContent "-" : no key file
        H::SignatureVerdict verdict;
    };
    // The first row is the control; each later row changes one thing from it, so a wrong verdict
    // points at that thing. '!' is not in the Base64 alphabet, and 84 Base64 characters decode to
    // at most 63 bytes.
    const Case cases[] = {
        { "valid", bytes, good, rig.key.publicPem(), H::SignatureVerdict::valid },
        { "other bytes", bytes + "x", good, rig.key.publicPem(), H::SignatureVerdict::mismatch },
        { "another key's signature", bytes, SigningKey().sign (bytes), rig.key.publicPem(), H::SignatureVerdict::mismatch },
        { "no signature", bytes, "", rig.key.publicPem(), H::SignatureVerdict::mismatch },
        { "not base64", bytes, std::string (88, '!'), rig.key.publicPem(), H::SignatureVerdict::mismatch },
        { "too short", bytes, good.substr (0, 84), rig.key.publicPem(), H::SignatureVerdict::mismatch },
        { "no key file", bytes, good, "-", H::SignatureVerdict::noKey },
        { "key file not a key", bytes, good, "not a key", H::SignatureVerdict::badKey },
        { "empty key file", bytes, good, "", H::SignatureVerdict::badKey },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ::unlink (keyFile.c_str());
        // The unlink above comes first so that "-" really leaves no file: otherwise the key of the
        // rig or of the previous case would still be there.
        if (c.keyFileContent != "-")
            writeWhole (keyFile, c.keyFileContent);
        EXPECT_EQ (H::signatureVerdict (c.bytes, c.signature, keyFile), c.verdict);
    }
}

// Reading a mapped page that lies wholly past the end of its file raises SIGBUS on Linux. Both the
// signature check and the unpacking have to turn that into an ordinary failure that may be
// retried, and must work normally afterwards in the same process.
TEST (UpdateHelperInstall, APackageCutShortUnderItsMappingIsTheMachinesFailure)
{
    InstallRig rig;
    auto entries = bundleEntries ("0.7.0");
    // 2 << 20 is 2 MiB, so that half the package spans many memory pages.
    std::string filler (std::size_t (2) << 20, '\0');
    std::uint32_t x = 1;
    // Noise, because zeros would compress to almost nothing. The cut might then fall inside the
    // last mapped page, where bytes past the end read as zero and no fault is raised. The unsigned
    // product wraps, which is well defined, and the shift keeps the top 8 bits.
    for (auto& b : filler)
        b = char ((x = x * 1664525u + 1013904223u) >> 24);
    // Added last, so the real bundle entries come early in the archive and the cut falls within
    // the filler.
    entries.push_back ({ "Tovmark.vst3/Contents/Resources/filler.bin", 'f', filler, 0644 });
    const auto bytes = makeArchive (entries);
    // Made over the whole package, so the failure below cannot come from a wrong signature.
    const auto signature = rig.key.sign (bytes);
    const auto keyFile = H::updateKeyFile (rig.bundle);
    const auto path = rig.dir / "package.tar.gz";
    ASSERT_TRUE (writeWhole (path, bytes));

    // Another program cuts the file to half its length under the mapping: the second half of
    // the bytes is no longer there to read.
    const int writer = ::open (path.c_str(), O_WRONLY | O_CLOEXEC);
    // The writer is opened before PackageFile: Linux grants no read lease on a file that is open
    // for writing, so no lease can hold up the cut.
    ASSERT_GE (writer, 0);
    const H::PackageFile package (path, 1 << 30);
    // The package must have opened without a problem before it is cut, or the failures below would
    // prove nothing about the mapping.
    ASSERT_EQ (package.problem(), H::PackageFile::Problem::none);
    ASSERT_EQ (::ftruncate (writer, off_t (bytes.size() / 2)), 0);
    ::close (writer);

    // Must be unreadable and not mismatch: a mismatch would blame the package for what the machine
    // did.
    EXPECT_EQ (H::signatureVerdict (package.bytes(), signature, keyFile), H::SignatureVerdict::unreadable);
    const auto unpacked = H::unpackBundle (package.bytes(), rig.bundle, "0.7.0");
    EXPECT_FALSE (unpacked.result.ok);
    // A retry is right here because the package itself may be good. The hostile archives further
    // down expect the opposite.
    EXPECT_TRUE (unpacked.result.retry);
    EXPECT_EQ (unpacked.result.reason, "could not read the downloaded update");
    EXPECT_EQ (treeListing (rig.bundle), rig.before);
    // This prefix takes in any hidden name of the installer's, not just "install-". The bundle
    // does not match, as its name has no leading dot.
    EXPECT_TRUE (filesNamed (rig.dir.path(), ".Tovmark").empty());

    // Nothing was left half-done: the next check of whole bytes goes through as usual.
    EXPECT_EQ (H::signatureVerdict (bytes, signature, keyFile), H::SignatureVerdict::valid);
    // Uses the bytes in memory, not the file that was cut.
    const auto whole = H::unpackBundle (bytes, rig.bundle, "0.7.0");
    EXPECT_TRUE (whole.result.ok);
    // unpackBundle on its own swaps nothing in, so after a success the unpacked copy is still
    // there and the caller has to remove it.
    H::removeTree (whole.staging);
}

TEST (UpdateHelperBundle, TheBundleIsFoundFromTheProgramsPlace)
{
    // The result comes from the shape of the path: the program must sit in Contents/x86_64-linux
    // of a folder named Tovmark.vst3. A build folder, a bundle of another name and a bare file
    // name each give nullopt.
    EXPECT_EQ (H::bundleOfExecutable ("/home/u/.vst3/Tovmark.vst3/Contents/x86_64-linux/zb_update_helper"), "/home/u/.vst3/Tovmark.vst3");
    EXPECT_EQ (H::bundleOfExecutable ("/build/tools/update_helper/zb_update_helper"), std::nullopt);
    EXPECT_EQ (H::bundleOfExecutable ("/x/Other.vst3/Contents/x86_64-linux/zb_update_helper"), std::nullopt);
    EXPECT_EQ (H::bundleOfExecutable ("zb_update_helper"), std::nullopt);
}

// Four rounds: two compressions, each with both ways of putting the new bundle in place.
TEST (UpdateHelperInstall, AGoodArchiveReplacesTheBundleAndLeavesNothingBehind)
{
    for (const bool xz : { true, false })
    {
        for (const bool exchange : { true, false })
        {
            SCOPED_TRACE (std::string (xz ? "xz" : "gzip") + (exchange ? ", exchange" : ", two renames"));
            // A new rig for each round: after one install the bundle is at 0.7.0, and offering
            // 0.7.0 again would be refused as not newer.
            InstallRig rig;
            // Entries in any order, "./" in front, links inside the bundle kept as links.
            const auto entries = with ({ { "./Tovmark.vst3/Contents/Resources/render/art.png", 'f', "png", 0600 } },
                                       with (bundleEntries ("0.7.0"),
                                             { { "Tovmark.vst3/Contents/Resources/same", 'l', "version.txt" },
                                               { "Tovmark.vst3/Contents/Resources/render/up", 'l', "../version.txt" },
                                               { "Tovmark.vst3/Contents/x86_64-linux/setid", 'f', "s", 06777 } }));
            // The nested calls put art.png ahead of the bundle's own entries and the two links and
            // setid behind them, so a file arrives before the rest of the bundle does.
            const auto result = H::installBundle (makeArchive (entries, xz), rig.bundle, "0.7.0", exchange);
            ASSERT_TRUE (result.ok) << result.reason;
            EXPECT_EQ (rig.installedVersion(), "0.7.0");
            // Reads through the link: "../version.txt" seen from Resources/render is
            // Resources/version.txt.
            EXPECT_EQ (readFile (rig.bundle + "/Contents/Resources/render/up"), "0.7.0");
            EXPECT_EQ (readFile (rig.bundle + "/Contents/Resources/render/art.png"), "png");
            EXPECT_TRUE (rig.leftovers().empty());

            FileInfo info{};
            // lstat looks at the link itself; stat would follow it and report a regular file even
            // if the link had been kept.
            ASSERT_EQ (::lstat ((rig.bundle + "/Contents/Resources/same").c_str(), &info), 0);
            EXPECT_TRUE (S_ISLNK (info.st_mode));
            // No set-id bits and nothing writable by others, whatever the archive says.
            ASSERT_EQ (::stat ((rig.bundle + "/Contents/x86_64-linux/setid").c_str(), &info), 0);
            // The mask 07777 keeps the set-id bits in the comparison. 06777 loses 06000 for set-id
            // and 0022 for writing by group and others, which leaves 0755.
            EXPECT_EQ (info.st_mode & 07777, 0755u);
            ASSERT_EQ (::stat ((rig.bundle + "/Contents/x86_64-linux/zb_update_helper").c_str(), &info), 0);
            EXPECT_EQ (info.st_mode & 07777, 0755u);
        }
    }
}

// Each archive goes against a freshly installed 0.6.5. It must fail for the reason given, ask for
// no retry, and leave the bundle and the folder around it as they were.
TEST (UpdateHelperInstall, HostileOrIncompleteArchivesLeaveTheBundleUntouched)
{
    const auto good = bundleEntries ("0.7.0");
    struct Case
    {
        const char* name;
        std::string archive;
        // The start of the expected message, not necessarily all of it.
        std::string reason;
    };
    auto withoutModule = good;
    // Relies on the order of bundleEntries: index 3 is the module and index 4 the program. If that
    // order changes, these two cases drop the wrong file.
    withoutModule.erase (withoutModule.begin() + 3);
    auto withoutProgram = good;
    withoutProgram.erase (withoutProgram.begin() + 4);
    // 300 is above the 255 bytes that Linux file systems commonly allow for one name.
    const std::string longName (300, 'n');

    // Links are judged by where they resolve. From Contents, "../../x" climbs past the bundle,
    // "x86_64-linux/../.." goes down one and up two to the bundle folder, and "." is Contents
    // itself; all three are refused. Long paths are shown up to 160 characters:
    // "Tovmark.vst3/Contents/Resources/" takes 32, so 128 of the 300 n's appear before the dots.
    const Case cases[] = {
        { "climbs out with ..", makeArchive (with (good, { { "Tovmark.vst3/../../evil", 'f', "x" } })), "the update archive holds a path outside its folder: Tovmark.vst3/../../evil" },
        { "absolute path", makeArchive (with (good, { { "/tmp/evil", 'f', "x" } })), "the update archive holds a path outside its folder: /tmp/evil" },
        { "beside the bundle", makeArchive (with (good, { { "evil.sh", 'f', "x" } })), "the update archive holds something besides Tovmark.vst3: evil.sh" },
        { "a second bundle", makeArchive (with (good, { { "Other.vst3/x", 'f', "x" } })), "the update archive holds something besides Tovmark.vst3: Other.vst3" },
        { "link to an absolute place", makeArchive (with (good, { { "Tovmark.vst3/Contents/etc", 'l', "/etc" } })), "the update archive holds a link leading outside the bundle: Tovmark.vst3/Contents/etc" },
        { "link climbing out", makeArchive (with (good, { { "Tovmark.vst3/Contents/up", 'l', "../../x" } })), "the update archive holds a link leading outside the bundle: Tovmark.vst3/Contents/up" },
        { "link climbing in the middle", makeArchive (with (good, { { "Tovmark.vst3/Contents/m", 'l', "x86_64-linux/../.." } })), "the update archive holds a link leading outside the bundle: Tovmark.vst3/Contents/m" },
        { "link to itself as a folder", makeArchive (with (good, { { "Tovmark.vst3/Contents/here", 'l', "." } })), "the update archive holds a link leading outside the bundle: Tovmark.vst3/Contents/here" },
        { "the bundle itself a link", makeArchive ({ { "Tovmark.vst3", 'l', "elsewhere" } }), "the update archive holds a link leading outside the bundle: Tovmark.vst3" },
        { "written through its own link", makeArchive (with ({ { "Tovmark.vst3/", 'd' }, { "Tovmark.vst3/Contents", 'l', "Resources" } }, good)), "the update archive holds a folder twice or over a file: Tovmark.vst3/Contents/" },
        { "hard link", makeArchive (with (good, { { "Tovmark.vst3/Contents/hard", 'h', "Tovmark.vst3/Contents/Resources/version.txt" } })), "the update archive holds a hard link: Tovmark.vst3/Contents/hard" },
        { "device", makeArchive (with (good, { { "Tovmark.vst3/Contents/null", 'c' } })), "the update archive holds a device, FIFO or socket: Tovmark.vst3/Contents/null" },
        { "FIFO", makeArchive (with (good, { { "Tovmark.vst3/Contents/fifo", 'p' } })), "the update archive holds a device, FIFO or socket: Tovmark.vst3/Contents/fifo" },
        { "a file twice", makeArchive (with (good, { { "Tovmark.vst3/Contents/Resources/version.txt", 'f', "again" } })), "the update archive holds a file twice or over a link: Tovmark.vst3/Contents/Resources/version.txt" },
        // Longer than a folder holds: the name is at fault, not a file or a link (and shown cut short).
        { "a file name of 300 characters", makeArchive (with (good, { { "Tovmark.vst3/Contents/Resources/" + longName, 'f', "x" } })), "the update archive holds a name too long: " + ("Tovmark.vst3/Contents/Resources/" + longName).substr (0, 160) + "..." },
        { "a folder name of 300 characters", makeArchive (with (good, { { "Tovmark.vst3/Contents/" + longName + "/x", 'f', "x" } })), "the update archive holds a name too long: " + ("Tovmark.vst3/Contents/" + longName).substr (0, 160) + "..." },
        { "a folder of 300 characters", makeArchive (with (good, { { "Tovmark.vst3/Contents/" + longName + "/", 'd' } })), "the update archive holds a name too long: " + ("Tovmark.vst3/Contents/" + longName).substr (0, 160) + "..." },
        { "without the module", makeArchive (withoutModule), "the update holds no Tovmark.so or no zb_update_helper" },
        { "without the program", makeArchive (withoutProgram), "the update holds no Tovmark.so or no zb_update_helper" },
        { "not an archive", "just some bytes", "the update is not a compressed tar archive" },
        { "empty archive", makeArchive ({}), "the update archive is empty" },
        { "cut short", makeArchive (good, true).substr (0, 200), "the update is not a compressed tar archive" },
        { "Tovmark.vst3 a file", makeArchive ({ { "Tovmark.vst3", 'f', "x" } }), "the update archive's Tovmark.vst3 is not a folder" },
        { "65 folders deep", makeArchive (with (good, { { "Tovmark.vst3/" + repeatPath (65) + "f", 'f', "x" } })), "the update archive holds a path deeper than 64 folders: Tovmark.vst3/d/d/d/" },
        { "100000 folders deep", makeArchive (with (good, { { "Tovmark.vst3/" + repeatPath (100000) + "f", 'f', "x" } })), "the update archive holds a path deeper than 64 folders: Tovmark.vst3/d/d/d/" },
        { "a sparse file declaring 10 GiB", makeArchive (with (good, { { "Tovmark.vst3/Contents/Resources/big", 's', "data" } })), "the update archive holds a sparse file: Tovmark.vst3/Contents/Resources/big" },
        // A host scanning the folder would load any of these as a second plug-in.
        { "a second bundle inside", makeArchive (with (good, { { "Tovmark.vst3/Contents/Resources/Other.vst3/Contents/x86_64-linux/Other.so", 'f', "x" } })), "the update archive holds a second plug-in bundle: Tovmark.vst3/Contents/Resources/Other.vst3/" },
        { "a folder named so, in capitals", makeArchive (with (good, { { "Tovmark.vst3/Contents/SHADOW.VST3/", 'd' } })), "the update archive holds a second plug-in bundle: Tovmark.vst3/Contents/SHADOW.VST3/" },
        { "a file named so", makeArchive (with (good, { { "Tovmark.vst3/Contents/x86_64-linux/Tovmark.vst3", 'f', "x" } })), "the update archive holds a second plug-in bundle: Tovmark.vst3/Contents/x86_64-linux/Tovmark.vst3" },
        { "a link named so", makeArchive (with (good, { { "Tovmark.vst3/Contents/again.vst3", 'l', "x86_64-linux" } })), "the update archive holds a second plug-in bundle: Tovmark.vst3/Contents/again.vst3" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        InstallRig rig;
        const auto result = H::installBundle (c.archive, rig.bundle, "0.7.0");
        EXPECT_FALSE (result.ok);
        EXPECT_FALSE (result.retry) << "the package's fault: never tried again";
        // Compares as many characters as the case gives. A shorter message still fails, since
        // substr then returns all of it.
        EXPECT_EQ (result.reason.substr (0, c.reason.size()), c.reason);
        // The prefix check alone would not notice a message that went on to repeat the whole path
        // of more than 200000 characters.
        EXPECT_LE (result.reason.size(), 300u) << "a hostile name is cut short";
        EXPECT_EQ (treeListing (rig.bundle), rig.before);
        EXPECT_TRUE (rig.leftovers().empty());
        EXPECT_FALSE (exists (rig.dir / "evil"));
        EXPECT_FALSE (exists ("/tmp/evil"));
    }
}

// Three versions have to agree: the package must name the one offered, and that one must be newer
// than the installed one. A version that is missing on any side is a refusal too.
TEST (UpdateHelperInstall, OnlyTheOfferedVersionNewerThanTheInstalledOneGoesIn)
{
    struct Case
    {
        const char* name;
        std::string packaged;  // the package's version file; "-": none
        std::string offered;   // the state file's version
        std::string installed; // the installed bundle's version file; "-": none
        std::string reason;    // empty: installed
    };
    // The fourth row fails on both rules, as 0.6.5 is neither the offered 0.7.1 nor newer than
    // 0.7.0; the expected message shows that the offer is compared first. White space round a
    // version does not count, so "0.7.0\r\n" is 0.7.0 and " \n" is no version at all.
    const Case cases[] = {
        { "the offered version, newer", "0.7.0", "0.7.0", "0.6.5", "" },
        { "newer in the fourth number", "0.6.5.1", "0.6.5.1", "0.6.5", "" },
        { "the file ends with a line end", "0.7.0\r\n", "0.7.0", "0.6.5\n", "" },
        { "an old package offered as a new version", "0.6.5", "0.7.1", "0.7.0", "the update is version 0.6.5, not 0.7.1 as offered" },
        { "the installed version offered again", "0.7.0", "0.7.0", "0.7.0", "the update 0.7.0 is not newer than the installed 0.7.0" },
        { "an older version offered as itself", "0.6.0", "0.6.0", "0.6.5", "the update 0.6.0 is not newer than the installed 0.6.5" },
        { "the package names no version", "-", "0.7.0", "0.6.5", "the update does not name its version" },
        { "the package's version is blank", " \n", "0.7.0", "0.6.5", "the update does not name its version" },
        { "the installed bundle names none", "0.7.0", "0.7.0", "-", "the installed bundle does not name its version" },
        { "nothing offered", "0.7.0", "", "0.6.5", "the schedule names no version" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        InstallRig rig;
        const auto versionFile = rig.bundle + "/Contents/Resources/version.txt";
        ::unlink (versionFile.c_str());
        if (c.installed != "-")
            writeWhole (versionFile, c.installed);
        // Taken again because the version file has just been rewritten, so rig.before no longer
        // describes this bundle.
        const auto before = treeListing (rig.bundle);

        const auto result = H::installBundle (makeArchive (namingVersion (c.packaged)), rig.bundle, c.offered);
        EXPECT_EQ (result.ok, c.reason.empty());
        EXPECT_EQ (result.reason, c.reason);
        EXPECT_TRUE (rig.leftovers().empty());
        if (c.reason.empty())
            EXPECT_EQ (readFile (rig.bundle + "/Contents/x86_64-linux/Tovmark.so"), "module 0.7.0");
        else
            EXPECT_EQ (treeListing (rig.bundle), before);
    }
}

// The callback runs inside installBundle at each named step and scans the folder as a host would,
// so states that last only a moment are checked as well as the final one.
TEST (UpdateHelperInstall, NoHostScanFindsASecondBundleAtAnyPoint)
{
    for (const bool exchange : { true, false })
    {
        SCOPED_TRACE (exchange ? "exchange" : "two renames");
        InstallRig rig;
        std::vector<std::string> seen;
        const auto result = H::installBundle (makeArchive (bundleEntries ("0.7.0")), rig.bundle, "0.7.0", exchange, [&] (const char* step)
                                              {
                                                  const auto found = loadableBundles (rig.dir.path());
                                                  seen.push_back (std::string (step) + ": " + std::to_string (found.size()));
                                                  EXPECT_LE (found.size(), 1u) << step;
                                                  // The installer's working folders must not end in
                                                  // ".vst3". Taking 5 off the length cannot wrap
                                                  // round, since a name found by this prefix has at
                                                  // least 8 characters.
                                                  for (const auto& name : filesNamed (rig.dir.path(), ".Tovmark"))
                                                      EXPECT_NE (name.substr (name.size() - 5), ".vst3") << step; });
        ASSERT_TRUE (result.ok) << result.reason;
        // With two renames there is a moment, "aside", when the old bundle has been moved away and
        // the new one is not in place yet, so 0 are found. The exchange swaps both in one step and
        // has no such moment.
        const std::vector<std::string> expected = exchange ? std::vector<std::string>{ "unpacking: 1", "extracted: 1", "swapped: 1" }
                                                           : std::vector<std::string>{ "unpacking: 1", "extracted: 1", "aside: 0", "swapped: 1" };
        // Comparing the whole list also fixes the order of the steps and that none is missing or
        // reported twice.
        EXPECT_EQ (seen, expected);
        EXPECT_EQ (loadableBundles (rig.dir.path()), std::vector<std::string>{ rig.bundle });
    }
}

//==============================================================================
namespace
{
/** Folders of "d": a path to the bottom is longer than PATH_MAX. */
constexpr int kBeyondPathMax = 2100;

/** Sets or clears the immutable flag, which stops even root from removing a file. */
bool setImmutable (const std::string& path, bool on)
{
    // Reading access is enough for the flag calls. O_NOFOLLOW makes a link fail to open, so its
    // target's flags are never changed.
    const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    int flags = 0;
    // The present flags are read first so that the others are written back as they were. If
    // reading fails, done is false and the && below skips the write, which would otherwise clear
    // them. Setting the flag takes a privilege and a file system that knows it, so false is a
    // normal answer.
    bool done = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close (fd);
    return done;
}
} // namespace

TEST (UpdateHelperRecovery, RemovesAnyTreeAtAnyDepthWithoutFollowingLinks)
{
    ScratchDir dir;
    // The chain made below is 2100 folders of "d/", 4200 characters against Linux's PATH_MAX of
    // 4096. Its bottom cannot be named by one path, so the removal has to work its way down folder
    // by folder.
    const auto tree = dir / "tree";
    const auto outside = dir / "outside";
    ::mkdir (outside.c_str(), 0755);
    // The witness outside the tree: it would be lost if the removal went through either of the two
    // links made below.
    writeWhole (outside + "/keep", "kept");

    // Paths below it are longer than PATH_MAX; deeper only takes longer to make.
    ASSERT_TRUE (makeDeepChain (dir.path(), "tree", kBeyondPathMax));
    ::mkdir ((tree + "/locked").c_str(), 0755);
    writeWhole (tree + "/locked/inside", "x");
    ::chmod ((tree + "/locked").c_str(), 0);
    ::mkdir ((tree + "/read-only").c_str(), 0755);
    // Deleting a file needs write permission on its folder, not on the file. With the folder at
    // 0500 an ordinary user has to change the folder's mode before this can go.
    writeWhole (tree + "/read-only/inside", "x", 0400);
    ::chmod ((tree + "/read-only").c_str(), 0500);
    ::symlink (outside.c_str(), (tree + "/to-outside").c_str());
    ::symlink ((outside + "/keep").c_str(), (tree + "/to-a-file").c_str());
    ::mkfifo ((tree + "/fifo").c_str(), 0600);

    H::removeTree (tree);
    EXPECT_FALSE (exists (tree));
    EXPECT_EQ (readFile (outside + "/keep"), "kept");
}

TEST (UpdateHelperRecovery, EveryLeftoverGoesOrIsMovedAsideAndNothingStopsIt)
{
    InstallRig rig;
    const auto folder = rig.dir.path();
    const auto outside = rig.dir / "outside";
    ::mkdir (outside.c_str(), 0755);
    writeWhole (outside + "/keep", "kept");

    // What older installs and hostile packages may have left.
    ASSERT_TRUE (makeDeepChain (folder, ".Tovmark.vst3.install-deep", 40));
    ::mkdir ((rig.dir / ".Tovmark.vst3.install-old").c_str(), 0700);
    // The copy lies one level down, as .Tovmark.vst3.install-old/Tovmark.vst3, where a host still
    // finds it.
    installBundleAt (rig.dir / ".Tovmark.vst3.install-old", "0.7.0", ""); // a loadable copy inside
    writeWhole (rig.dir / ".Tovmark.vst3.install-file", "x");
    ::symlink (outside.c_str(), (rig.dir / ".Tovmark.vst3.previous-link").c_str());
    ::mkdir ((rig.dir / ".Tovmark.vst3.previous-unreadable").c_str(), 0);
    // Checks the setup: the installed bundle and the copy in the leftover. Without the second one,
    // the count after recovery would show nothing.
    ASSERT_EQ (loadableBundles (folder).size(), 2u);

    // One that cannot be removed at all (immutable, where the file system allows it).
    const auto stuck = rig.dir / ".Tovmark.vst3.install-stuck";
    ::mkdir (stuck.c_str(), 0755);
    writeWhole (stuck + "/fixed", "x");
    // May be false, for instance without root. The folder is then an ordinary leftover and has to
    // disappear like the others.
    const bool immutable = setImmutable (stuck + "/fixed", true);

    H::recoverInterruptedInstall (rig.bundle);

    EXPECT_EQ (treeListing (rig.bundle), rig.before);
    EXPECT_EQ (loadableBundles (folder), std::vector<std::string>{ rig.bundle });
    EXPECT_EQ (readFile (outside + "/keep"), "kept");
    const auto stale = filesNamed (folder, ".Tovmark.vst3.stale-");
    if (immutable)
    {
        // The flag is on the file inside, not on the folder, so the folder can still be renamed.
        // It leaves the "install-" names and becomes the single "stale-" one.
        EXPECT_EQ (rig.leftovers(), std::vector<std::string>{});
        ASSERT_EQ (stale.size(), 1u);
        EXPECT_TRUE (exists (stale[0] + "/fixed"));

        // Tried again at the next recovery, without harm; once it can go, it goes.
        H::recoverInterruptedInstall (rig.bundle);
        // The same name as before: a stale folder that still cannot go is left where it is, not
        // moved aside again under a new name.
        EXPECT_EQ (filesNamed (folder, ".Tovmark.vst3.stale-"), stale);
        // Cleared so that the next recovery can delete the file; the check at the end expects the
        // folder to be gone.
        setImmutable (stale[0] + "/fixed", false);
        H::recoverInterruptedInstall (rig.bundle);
    }
    // This prefix covers "install-", "previous-" and "stale-" together.
    EXPECT_TRUE (filesNamed (folder, ".Tovmark.vst3.").empty());
}

TEST (UpdateHelperRecovery, AMissingBundleIsPutBackFromWhatTheInstallLeft)
{
    struct Case
    {
        const char* name;
        // A place may be nested, as in the older layout, where both copies sit inside one
        // "install-" folder.
        std::vector<std::pair<std::string, std::string>> leftovers; // folder below the vst3 folder, version
        std::string expected;                                       // the bundle put back; "" none
    };
    const Case cases[] = {
        { "the old bundle moved aside and the new one unpacked", { { ".Tovmark.vst3.previous-a", "0.6.5" }, { ".Tovmark.vst3.install-b", "0.7.0" } }, "0.6.5" },
        { "only the unpacked one", { { ".Tovmark.vst3.install-b", "0.7.0" } }, "0.7.0" },
        { "an older release's layout", { { ".Tovmark.vst3.install-c/previous", "0.6.5" }, { ".Tovmark.vst3.install-c/Tovmark.vst3", "0.7.0" } }, "0.6.5" },
        { "nothing complete", { { ".Tovmark.vst3.install-d/Contents", "" } }, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        InstallRig rig;
        // Starts from the state in which the bundle is missing, so that recovery has to choose a
        // replacement.
        H::removeTree (rig.bundle);
        for (const auto& [place, version] : c.leftovers)
        {
            // The parent is created first for the nested places. For the others it is the scratch
            // folder, and the failing mkdir does no harm.
            const auto path = rig.dir / place;
            ::mkdir (ZB::InstallFolder::parentOf (path).c_str(), 0700);
            ::mkdir (path.c_str(), 0700);
            // Without a version the folder stays empty, which makes a leftover that is no complete
            // bundle and must not be put back.
            if (!version.empty())
            {
                // Written as the folder itself: the bundle's entries without their top folder.
                ScratchDir build;
                installBundleAt (build.path(), version, "");
                ::rmdir (path.c_str());
                ::rename ((build / "Tovmark.vst3").c_str(), path.c_str());
            }
        }

        H::recoverInterruptedInstall (rig.bundle);
        // The old bundle wins over the newly unpacked one: with 0.6.5 set aside and 0.7.0
        // unpacked, 0.6.5 comes back. The unpacked copy is used when it is the only complete one.
        EXPECT_EQ (rig.installedVersion(), c.expected);
        // The copy that was not chosen is removed too, as is the incomplete folder.
        EXPECT_TRUE (filesNamed (rig.dir.path(), ".Tovmark.vst3.").empty());
    }
}
} // namespace TOV_UNITY_ID

#endif
