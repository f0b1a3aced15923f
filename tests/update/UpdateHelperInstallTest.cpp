// The installer program's own install: the package signature, and unpacking an archive over an
// installed bundle, with every hostile entry refused before the bundle is touched.
#ifdef TOV_UPDATE_HELPER

#include "update/UpdateHelperTestSupport.h"
#include "update/UpdatePackageSupport.h"

#include "tools/update_helper/BundleInstall.h"

#include <gtest/gtest.h>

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
    ScratchDir dir;
    SigningKey key;
    std::string bundle = installBundleAt (dir.path(), "0.6.5", key.publicPem());
    std::string before = treeListing (bundle);

    std::string installedVersion() const { return readFile (bundle + "/Contents/Resources/version.txt").value_or (""); }
    std::vector<std::string> leftovers() const { return filesNamed (dir.path(), ".Tovmark.vst3.install-"); }
};

std::vector<Entry> with (std::vector<Entry> entries, const std::vector<Entry>& extra)
{
    entries.insert (entries.end(), extra.begin(), extra.end());
    return entries;
}
} // namespace

TEST (UpdateHelperSignature, OnlyTheInstalledKeysSignatureOfTheseBytesPasses)
{
    InstallRig rig;
    const auto keyFile = H::updateKeyFile (rig.bundle);
    const std::string bytes = "package bytes";
    const auto good = rig.key.sign (bytes);

    struct Case
    {
        const char* name;
        std::string bytes, signature, keyFileContent; // keyFileContent "-" : no key file
        H::SignatureVerdict verdict;
    };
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
        if (c.keyFileContent != "-")
            writeWhole (keyFile, c.keyFileContent);
        EXPECT_EQ (H::signatureVerdict (c.bytes, c.signature, keyFile), c.verdict);
    }
}

TEST (UpdateHelperBundle, TheBundleIsFoundFromTheProgramsPlace)
{
    EXPECT_EQ (H::bundleOfExecutable ("/home/u/.vst3/Tovmark.vst3/Contents/x86_64-linux/zb_update_helper"), "/home/u/.vst3/Tovmark.vst3");
    EXPECT_EQ (H::bundleOfExecutable ("/build/tools/update_helper/zb_update_helper"), std::nullopt);
    EXPECT_EQ (H::bundleOfExecutable ("/x/Other.vst3/Contents/x86_64-linux/zb_update_helper"), std::nullopt);
    EXPECT_EQ (H::bundleOfExecutable ("zb_update_helper"), std::nullopt);
}

TEST (UpdateHelperInstall, AGoodArchiveReplacesTheBundleAndLeavesNothingBehind)
{
    for (const bool xz : { true, false })
    {
        for (const bool exchange : { true, false })
        {
            SCOPED_TRACE (std::string (xz ? "xz" : "gzip") + (exchange ? ", exchange" : ", two renames"));
            InstallRig rig;
            // Entries in any order, "./" in front, links inside the bundle kept as links.
            const auto entries = with ({ { "./Tovmark.vst3/Contents/Resources/render/art.png", 'f', "png", 0600 } },
                                       with (bundleEntries ("0.7.0"),
                                             { { "Tovmark.vst3/Contents/Resources/same", 'l', "version.txt" },
                                               { "Tovmark.vst3/Contents/Resources/render/up", 'l', "../version.txt" },
                                               { "Tovmark.vst3/Contents/x86_64-linux/setid", 'f', "s", 06777 } }));
            const auto result = H::installBundle (makeArchive (entries, xz), rig.bundle, exchange);
            ASSERT_TRUE (result.ok) << result.reason;
            EXPECT_EQ (rig.installedVersion(), "0.7.0");
            EXPECT_EQ (readFile (rig.bundle + "/Contents/Resources/render/up"), "0.7.0");
            EXPECT_EQ (readFile (rig.bundle + "/Contents/Resources/render/art.png"), "png");
            EXPECT_TRUE (rig.leftovers().empty());

            FileInfo info{};
            ASSERT_EQ (::lstat ((rig.bundle + "/Contents/Resources/same").c_str(), &info), 0);
            EXPECT_TRUE (S_ISLNK (info.st_mode));
            // No set-id bits and nothing writable by others, whatever the archive says.
            ASSERT_EQ (::stat ((rig.bundle + "/Contents/x86_64-linux/setid").c_str(), &info), 0);
            EXPECT_EQ (info.st_mode & 07777, 0755u);
            ASSERT_EQ (::stat ((rig.bundle + "/Contents/x86_64-linux/zb_update_helper").c_str(), &info), 0);
            EXPECT_EQ (info.st_mode & 07777, 0755u);
        }
    }
}

TEST (UpdateHelperInstall, HostileOrIncompleteArchivesLeaveTheBundleUntouched)
{
    const auto good = bundleEntries ("0.7.0");
    struct Case
    {
        const char* name;
        std::string archive;
        std::string reason;
    };
    auto withoutModule = good;
    withoutModule.erase (withoutModule.begin() + 3);
    auto withoutProgram = good;
    withoutProgram.erase (withoutProgram.begin() + 4);
    const std::string longName (300, 'n');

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
        // Longer than a folder holds: the name is at fault, not a file or a link.
        { "a file name of 300 characters", makeArchive (with (good, { { "Tovmark.vst3/Contents/Resources/" + longName, 'f', "x" } })), "the update archive holds a name too long: Tovmark.vst3/Contents/Resources/" + longName },
        { "a folder name of 300 characters", makeArchive (with (good, { { "Tovmark.vst3/Contents/" + longName + "/x", 'f', "x" } })), "the update archive holds a name too long: Tovmark.vst3/Contents/" + longName + "/x" },
        { "a folder of 300 characters", makeArchive (with (good, { { "Tovmark.vst3/Contents/" + longName + "/", 'd' } })), "the update archive holds a name too long: Tovmark.vst3/Contents/" + longName + "/" },
        { "without the module", makeArchive (withoutModule), "the update holds no Tovmark.so or no zb_update_helper" },
        { "without the program", makeArchive (withoutProgram), "the update holds no Tovmark.so or no zb_update_helper" },
        { "not an archive", "just some bytes", "the update is not a compressed tar archive" },
        { "empty archive", makeArchive ({}), "the update archive is empty" },
        { "cut short", makeArchive (good, true).substr (0, 200), "the update is not a compressed tar archive" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        InstallRig rig;
        const auto result = H::installBundle (c.archive, rig.bundle);
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.reason.substr (0, c.reason.size()), c.reason);
        EXPECT_EQ (treeListing (rig.bundle), rig.before);
        EXPECT_TRUE (rig.leftovers().empty());
        EXPECT_FALSE (exists (rig.dir / "evil"));
        EXPECT_FALSE (exists ("/tmp/evil"));
    }
}
} // namespace TOV_UNITY_ID

#endif
