/*
 * Checks how ResourcePaths picks the folder for a kind such as render/ui or assets, starting from
 * the folder of a plugin module. Each search test builds a Bundle, a throwaway install in its own
 * temporary folder, puts marker files, links, a set document or a pack into it, and compares the
 * folder that find returns. The first tests cover the climb through the parent folders; the table
 * of cases near the end covers the set document, which selects a pack by the SHA-256 of its
 * manifest. A pack is therefore prepared before the document that names it, because the digest of
 * its bytes is the id.
 */
#include "ui/foundation/ResourcePaths.h"
#include "tests/ui/foundation/ArtTestSupport.h"

#include <juce_cryptography/juce_cryptography.h>

namespace TOV_UNITY_ID
{

using ArtTest::TempDir;
using ArtTest::writeText;
using ZB::ResourcePaths;

namespace
{
// Hashes the UTF-8 bytes without a terminating zero, the same bytes installPack hashes for a
// string. A case can so name the id a manifest would get without installing it.
const juce::String sha256Of (const juce::String& text)
{
    return juce::SHA256 (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8())).toHexString();
}

// Returns the text grown to exactly the given number of bytes, which must be no smaller than the
// text already is. A 97-byte set document padded to 4096 becomes 96 bytes of body, 3999 spaces and
// the brace.
juce::String padTo (juce::String text, int bytes)
{
    // Whitespace before the closing brace keeps the JSON valid at any length.
    jassert (text.endsWithChar ('}'));
    const auto body = text.dropLastCharacters (1);
    return body + juce::String::repeatedString (" ", bytes - (int) text.getNumBytesAsUTF8()) + "}";
}

/** A fake install: X/Tovmark.vst3/Contents/x86_64-linux holding the module, a pack root
    beside it. The search starts in the module's folder. */
struct Bundle
{
    // Must stay the first member: the paths below are initialised from it in declaration order.
    TempDir temp;
    juce::File x = temp / "X";
    juce::File contents = x.getChildFile ("Tovmark.vst3/Contents");
    juce::File moduleFolder = contents.getChildFile ("x86_64-linux");
    juce::File packRoot = temp / "packs";

    // Leaves an install with a module but no resources, and a pack root that exists but is empty,
    // so a test finds only what it adds itself.
    Bundle()
    {
        moduleFolder.createDirectory();
        ArtTest::writeText (moduleFolder.getChildFile ("Tovmark.so"), "module");
        packRoot.createDirectory();
    }

    // Passes the temporary pack root explicitly, so that packs installed on the machine running
    // the tests can't affect a result.
    juce::File find (const juce::String& kind) const { return ResourcePaths::findFrom (moduleFolder, kind, packRoot); }

    // Makes a folder valid as render/ui by giving it its marker. Callers pass folders they haven't
    // created and rely on writeText to make them.
    void sceneIn (const juce::File& folder) const { writeText (folder.getChildFile ("scene.json"), "{}"); }

    /** Installs a pack whose manifest has the given text; returns its id (the manifest's
        SHA-256) and fills its render/ui and assets folders. */
    juce::String installPack (const juce::String& manifest) const
    {
        // Goes through the overload for bytes, so that text and raw manifests are hashed and
        // stored the same way.
        return installPack (juce::MemoryBlock (manifest.toRawUTF8(), manifest.getNumBytesAsUTF8()));
    }

    /** The same with the manifest's exact bytes. */
    juce::String installPack (const juce::MemoryBlock& manifest) const
    {
        // The digest covers the very bytes written below, which keeps the bundle's folder name and
        // its manifest in step. A UTF-16 manifest thus has another id than the same text in UTF-8.
        const auto id = juce::SHA256 (manifest).toHexString();
        const auto resources = packRoot.getChildFile (id + ".bundle/Contents/Resources");
        resources.createDirectory();
        resources.getChildFile (ResourcePaths::manifestName).replaceWithData (manifest.getData(), manifest.getSize());
        sceneIn (resources.getChildFile ("render/ui"));
        // The splash image is what makes assets valid; a scene.json would not do for that kind.
        writeText (resources.getChildFile ("assets/splash.png"), "png");
        return id;
    }

    // Writes the document into the bundle's own Contents/Resources, not into the pack root. It is
    // the link from an install to one pack.
    void setDocument (const juce::String& text) const
    {
        writeText (contents.getChildFile ("Resources").getChildFile (ResourcePaths::setDocumentName), text);
    }

    // The kind may be any path relative to the pack's Resources folder; cases also pass the
    // manifest's name or a single file. Nothing is created or checked here.
    juce::File packFolder (const juce::String& id, const juce::String& kind) const
    {
        return packRoot.getChildFile (id + ".bundle/Contents/Resources").getChildFile (kind);
    }
};

const juce::String goodManifest = R"({"schema": 1, "files": [{"path": "render/ui/scene.json"}]})";

// The schema is inserted without quotes, so the caller chooses its JSON type: 1.0 gives a number,
// while "1" with its own quotes gives a string.
juce::String setText (const juce::String& id, const juce::String& schema = "1")
{
    return "{\"schema\": " + schema + ", \"resource_set\": \"" + id + "\"}";
}

/** A set document with one more member, extra, written as given. */
juce::String setTextWith (const juce::String& id, const juce::String& extra)
{
    return setText (id).dropLastCharacters (1) + ", \"extra\": " + extra + "}";
}

// Builds balanced empty arrays: a depth of 2 gives [[]]. Placed in a set document by setTextWith,
// the enclosing object adds one level, so 63 arrays make 64 levels, the deepest the cases accept,
// and 64 arrays make 65, which is refused.
juce::String arrays (int depth) { return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth); }

/** ASCII text as UTF-16 with a little-endian byte order mark. */
juce::MemoryBlock utf16 (const juce::String& ascii)
{
    // Each character becomes two bytes, low byte first, because writeShort writes little-endian.
    // An opening brace is stored as 7b 00. One unit per character is enough only because the input
    // is ASCII.
    juce::MemoryOutputStream out;
    out.writeByte (static_cast<char> (0xff));
    out.writeByte (static_cast<char> (0xfe));
    for (auto c : ascii)
        out.writeShort (static_cast<short> (c));
    return out.getMemoryBlock();
}
} // namespace

TEST (ResourcePaths, BundleFolderFoundFromModuleFolder)
{
    // No set document exists here, so the search relies on the bundle alone. It has to go up one
    // level from the module's folder and then into Resources.
    Bundle b;
    b.sceneIn (b.contents.getChildFile ("Resources/render/ui"));
    EXPECT_EQ (b.find ("render/ui"), b.contents.getChildFile ("Resources/render/ui"));
}

TEST (ResourcePaths, NearestValidFolderWinsAndTheSearchClimbs)
{
    Bundle b;
    // Lower levels hold folders named like the kind but without the marker, or with the
    // marker as a folder; the valid one higher up is found.
    b.contents.getChildFile ("Resources/render/ui").createDirectory();
    // Creates a folder called scene.json. A check that only asks whether the marker exists would
    // stop here instead of climbing on.
    b.contents.getChildFile ("render/ui/scene.json").createDirectory();
    // X lies three levels above the module's folder, past Contents and Tovmark.vst3.
    b.sceneIn (b.x.getChildFile ("Resources/render/ui"));
    EXPECT_EQ (b.find ("render/ui"), b.x.getChildFile ("Resources/render/ui"));

    // The module's own folder comes first, and dir/<kind> before dir/Resources/<kind>.
    b.sceneIn (b.contents.getChildFile ("Resources/render/ui"));
    EXPECT_EQ (b.find ("render/ui"), b.contents.getChildFile ("Resources/render/ui"));
    // Valid folders are added nearer and nearer to the module while the farther ones stay, so each
    // new result shows precedence. It also means findFrom can't keep an earlier answer for the
    // same arguments.
    b.sceneIn (b.moduleFolder.getChildFile ("render/ui"));
    EXPECT_EQ (b.find ("render/ui"), b.moduleFolder.getChildFile ("render/ui"));
}

TEST (ResourcePaths, AssetsNeedSplashOrIcon)
{
    Bundle b;
    const auto assets = b.contents.getChildFile ("Resources/assets");
    // scene.json marks render/ui only, so assets stays invalid until the icon is added. The icon
    // alone is then enough, without a splash.
    writeText (assets.getChildFile ("scene.json"), "{}");
    EXPECT_EQ (b.find ("assets"), juce::File());
    writeText (assets.getChildFile ("icon_256.png"), "png");
    EXPECT_EQ (b.find ("assets"), assets);
    EXPECT_TRUE (ResourcePaths::valid (assets, "assets"));
    EXPECT_FALSE (ResourcePaths::valid (assets.getChildFile ("missing"), "assets"));
    // The kind is compared exactly: another spelling is judged by splash or icon.
    EXPECT_FALSE (ResourcePaths::valid (b.contents, "render/UI"));
}

TEST (ResourcePaths, NothingFoundIsEmptyNeverTheRoot)
{
    Bundle b;
    EXPECT_EQ (b.find ("render/ui"), juce::File());
    // Starting at the file system root, at a missing folder and at an empty path must all end the
    // climb with an empty File.
    EXPECT_EQ (ResourcePaths::findFrom (juce::File ("/"), "render/ui", b.packRoot), juce::File());
    EXPECT_EQ (ResourcePaths::findFrom (b.temp / "does-not-exist", "render/ui", b.packRoot), juce::File());
    EXPECT_EQ (ResourcePaths::findFrom (juce::File(), "render/ui", b.packRoot), juce::File());

    // Kinds that could name the searched folder itself or a parent find nothing, even
    // where a marker file sits right there.
    b.sceneIn (b.moduleFolder);
    // An absolute kind such as /tmp matters because getChildFile returns an absolute path as it is
    // and drops the folder it was called on. The kind render/../.. goes down one step and up two,
    // ending at the parent.
    for (const auto* kind : { "", "/", ".", "..", "render/../..", "render//ui", "/tmp" })
    {
        SCOPED_TRACE (kind);
        EXPECT_EQ (b.find (kind), juce::File());
    }
}

TEST (ResourcePaths, SymbolicLinkLoopsAreNotValidAndTheSearchGoesOn)
{
    Bundle b;
    const auto ui = b.contents.getChildFile ("Resources/render/ui");
    ui.createDirectory();
    // The marker links to itself and below ui and ui2 link to each other, so neither path ever
    // resolves to a real file or folder. The search has to pass both levels and reach X.
    ASSERT_TRUE (ArtTest::makeSymlink (ui.getChildFile ("scene.json"), "scene.json"));
    const auto lower = b.moduleFolder.getChildFile ("render");
    lower.createDirectory();
    ASSERT_TRUE (ArtTest::makeSymlink (lower.getChildFile ("ui"), "ui2"));
    ASSERT_TRUE (ArtTest::makeSymlink (lower.getChildFile ("ui2"), "ui"));
    b.sceneIn (b.x.getChildFile ("render/ui"));
    EXPECT_EQ (b.find ("render/ui"), b.x.getChildFile ("render/ui"));
}

TEST (ResourcePaths, ScenePointingAtAFifoIsNotValid)
{
    Bundle b;
    const auto ui = b.contents.getChildFile ("Resources/render/ui");
    ui.createDirectory();
    // Opening a FIFO for reading normally blocks until a writer appears, so a check that opened
    // the marker would hang this test rather than fail it.
    ASSERT_TRUE (ArtTest::makeFifo (ui.getChildFile ("scene.json")));
    EXPECT_EQ (b.find ("render/ui"), juce::File());
}

TEST (ResourcePaths, InstalledPackIsUsed)
{
    Bundle b;
    // The bundle's folder is valid too, so the result shows that the pack takes precedence. The
    // same document then serves both kinds.
    b.sceneIn (b.contents.getChildFile ("Resources/render/ui"));
    const auto id = b.installPack (goodManifest);
    b.setDocument (setText (id));
    EXPECT_EQ (b.find ("render/ui"), b.packFolder (id, "render/ui"));
    EXPECT_EQ (b.find ("assets"), b.packFolder (id, "assets"));
}

TEST (ResourcePaths, PackRootIsTheCommonDataFolder)
{
    EXPECT_EQ (ResourcePaths::packRoot(),
               juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory).getChildFile ("Tovmark/ResourcePacks"));
    // JUCE maps the common data folder to /opt on Linux, so this literal ties the test to that
    // platform. Only the path is compared; the folder needn't exist.
    EXPECT_EQ (ResourcePaths::packRoot().getFullPathName(), "/opt/Tovmark/ResourcePacks");
}

// A set document that fails any check ends the search with nothing, although the bundle's
// own Resources/render/ui is valid.
namespace
{
// The outcome a case expects. Keeping bundle apart from nothing matters, since falling back to the
// bundle after a refused document would be an error.
enum class Found
{
    pack,
    bundle,
    nothing
};

struct SetCase
{
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // and underscores, as GoogleTest requires.
    const char* name;
    // Runs on a new Bundle whose Resources/render/ui is already valid. An ASSERT that fails inside
    // it leaves only this function, and the test body goes on.
    std::function<void (Bundle&)> arrange;
    Found found;
};

class ResourceSet : public ::testing::TestWithParam<SetCase>
{
};
} // namespace

TEST_P (ResourceSet, ResolvesOrFindsNothing)
{
    Bundle b;
    b.sceneIn (b.contents.getChildFile ("Resources/render/ui"));
    GetParam().arrange (b);
    const auto found = b.find ("render/ui");
    switch (GetParam().found)
    {
        case Found::pack:
            // Compares only the start of the path, because the test doesn't know the id that
            // arrange produced.
            EXPECT_TRUE (found.getFullPathName().startsWith (b.packRoot.getFullPathName())) << found.getFullPathName();
            EXPECT_TRUE (found.isDirectory());
            break;
        case Found::bundle:
            EXPECT_EQ (found, b.contents.getChildFile ("Resources/render/ui"));
            break;
        case Found::nothing:
            EXPECT_EQ (found, juce::File());
            break;
    }
}

namespace
{
// An empty files array is accepted, so this 26-byte manifest can be padded to probe the size limit
// alone. Reaching 2097152 bytes takes 2097126 spaces.
const juce::String bigManifestHead = R"({"schema": 1, "files": []})";
} // namespace

// Limits are pinned from both sides: a set document of 4096 bytes and a manifest of 2097152 bytes
// are accepted, one byte more is refused. Ids of 63 and 65 characters fail around the valid 64.
// SetIsFolder is the one row that expects the bundle: a folder in the document's place counts as
// no document, whereas a document that is present but unusable yields nothing.
INSTANTIATE_TEST_SUITE_P (
    Cases,
    ResourceSet,
    ::testing::Values (
        SetCase{ "Valid", [] (Bundle& b)
                 { b.setDocument (setText (b.installPack (goodManifest))); },
                 Found::pack },
        SetCase{ "PackNotInstalled", [] (Bundle& b)
                 { b.setDocument (setText (sha256Of (goodManifest))); },
                 Found::nothing },
        SetCase{ "UpperCaseId", [] (Bundle& b)
                 { b.setDocument (setText (b.installPack (goodManifest).toUpperCase())); },
                 Found::nothing },
        SetCase{ "Id63", [] (Bundle& b)
                 { b.setDocument (setText (b.installPack (goodManifest).dropLastCharacters (1))); },
                 Found::nothing },
        SetCase{ "Id65", [] (Bundle& b)
                 { b.setDocument (setText (b.installPack (goodManifest) + "0")); },
                 Found::nothing },
        SetCase{ "IdNotText", [] (Bundle& b)
                 { b.installPack (goodManifest); b.setDocument (R"({"schema": 1, "resource_set": 12})"); },
                 Found::nothing },
        SetCase{ "SchemaTwo", [] (Bundle& b)
                 { b.setDocument (setText (b.installPack (goodManifest), "2")); },
                 Found::nothing },
        SetCase{ "SchemaText", [] (Bundle& b)
                 { b.setDocument (setText (b.installPack (goodManifest), "\"1\"")); },
                 Found::nothing },
        SetCase{ "SchemaHuge", [] (Bundle& b)
                 { b.setDocument (setText (b.installPack (goodManifest), "1e300")); },
                 Found::nothing },
        SetCase{ "SchemaOnePointZero", [] (Bundle& b)
                 { b.setDocument (setText (b.installPack (goodManifest), "1.0")); },
                 Found::pack },
        SetCase{ "SetNotJson", [] (Bundle& b)
                 { b.installPack (goodManifest); b.setDocument ("schema=1"); },
                 Found::nothing },
        SetCase{ "SetIsArray", [] (Bundle& b)
                 { b.setDocument ("[" + setText (b.installPack (goodManifest)) + "]"); },
                 Found::nothing },
        SetCase{ "Set4096", [] (Bundle& b)
                 { b.setDocument (padTo (setText (b.installPack (goodManifest)), 4096)); },
                 Found::pack },
        SetCase{ "Set4097", [] (Bundle& b)
                 { b.setDocument (padTo (setText (b.installPack (goodManifest)), 4097)); },
                 Found::nothing },
        SetCase{ "SetIsFolder", [] (Bundle& b)
                 { b.contents.getChildFile ("Resources").getChildFile (ResourcePaths::setDocumentName).createDirectory(); },
                 Found::bundle },
        SetCase{ "Manifest2MiB", [] (Bundle& b)
                 { b.setDocument (setText (b.installPack (padTo (bigManifestHead, 2097152)))); },
                 Found::pack },
        SetCase{ "Manifest2MiBPlusOne", [] (Bundle& b)
                 { b.setDocument (setText (b.installPack (padTo (bigManifestHead, 2097153)))); },
                 Found::nothing },
        SetCase{ "ManifestFilesObject", [] (Bundle& b)
                 { b.setDocument (setText (b.installPack (R"({"schema": 1, "files": {}})"))); },
                 Found::nothing },
        SetCase{ "ManifestFilesMissing", [] (Bundle& b)
                 { b.setDocument (setText (b.installPack (R"({"schema": 1})"))); },
                 Found::nothing },
        SetCase{ "ManifestNotJson", [] (Bundle& b)
                 { b.setDocument (setText (b.installPack ("not json at all"))); },
                 Found::nothing },
        SetCase{ "ManifestNestedVeryDeep",
                 [] (Bundle& b)
                 {
                     // Digest matches, so only the nesting guard stands between this and the parser.
                     const auto deep = "{\"schema\": 1, \"files\": " + juce::String::repeatedString ("[", 500000) + juce::String::repeatedString ("]", 500000) + "}";
                     // The manifest has about one million bytes, below the 2 MiB limit, and files
                     // is an array, so neither size nor shape explains the refusal. A parser that
                     // recursed for each bracket could exhaust the stack.
                     b.setDocument (setText (b.installPack (deep)));
                 },
                 Found::nothing },
        SetCase{ "SetNestedToTheLimit", [] (Bundle& b)
                 { b.setDocument (setTextWith (b.installPack (goodManifest), arrays (63))); },
                 Found::pack },
        SetCase{ "SetNestedOneBeyondTheLimit", [] (Bundle& b)
                 { b.setDocument (setTextWith (b.installPack (goodManifest), arrays (64))); },
                 Found::nothing },
        SetCase{ "SetWithLongExponent", [] (Bundle& b)
                 { b.setDocument (setTextWith (b.installPack (goodManifest), "1e99999999999")); },
                 Found::nothing },
        SetCase{ "ManifestWithLongExponent", [] (Bundle& b)
                 { b.setDocument (setText (b.installPack (R"({"schema": 1, "files": [], "n": 1e99999999999})"))); },
                 Found::nothing },
        SetCase{ "ManifestInUtf16", [] (Bundle& b)
                 { b.setDocument (setText (b.installPack (utf16 (goodManifest)))); },
                 Found::pack },
        SetCase{ "ManifestInUtf16HidingItsNesting",
                 [] (Bundle& b)
                 {
                     // Read as raw bytes, the escape before the quote swallows a zero byte and
                     // the brackets look like the inside of a string; decoded, they nest.
                     const auto hiding = R"({"schema": 1, "files": [], "x": ["\"", )" + arrays (100000) + "]}";
                     // In UTF-16 the backslash is 5c 00 and the quote 22 00. A scan of raw bytes
                     // takes 00 as the escaped character, ends the string at the escaped quote and
                     // opens a new one at the real closing quote, so it counts none of the 100000
                     // brackets. At about 400 KB the manifest also stays under the size limit.
                     b.setDocument (setText (b.installPack (utf16 (hiding))));
                 },
                 Found::nothing },
        SetCase{ "ManifestDigestWrong",
                 [] (Bundle& b)
                 {
                     const auto id = b.installPack (goodManifest);
                     // The added space leaves the JSON valid and the folder name unchanged, so
                     // only the digest, computed from the first text, no longer matches.
                     writeText (b.packFolder (id, ResourcePaths::manifestName), goodManifest + " ");
                     b.setDocument (setText (id));
                 },
                 Found::nothing },
        SetCase{ "ManifestIsFolder",
                 [] (Bundle& b)
                 {
                     // The id is computed directly because installPack would put a regular file
                     // where this case needs a folder.
                     const auto id = sha256Of (goodManifest);
                     b.packFolder (id, ResourcePaths::manifestName).createDirectory();
                     // Gives the pack a valid render/ui, so that the unusable manifest is the only
                     // reason to refuse it.
                     b.sceneIn (b.packFolder (id, "render/ui"));
                     b.setDocument (setText (id));
                 },
                 Found::nothing },
        SetCase{ "ManifestIsFifo",
                 [] (Bundle& b)
                 {
                     const auto id = sha256Of (goodManifest);
                     // Also creates the parent Resources folder, which must exist before the FIFO
                     // can be made in it.
                     b.packFolder (id, "render/ui").createDirectory();
                     b.sceneIn (b.packFolder (id, "render/ui"));
                     // As with the scene marker, code that opened this path without checking its
                     // type could block forever.
                     ASSERT_TRUE (ArtTest::makeFifo (b.packFolder (id, ResourcePaths::manifestName)));
                     b.setDocument (setText (id));
                 },
                 Found::nothing },
        SetCase{ "PackWithoutKindFolder",
                 [] (Bundle& b)
                 {
                     const auto id = b.installPack (goodManifest);
                     // Removes only the marker; the render/ui folder, the manifest and its digest
                     // stay intact. A pack that passes its own checks but lacks the wanted kind
                     // still doesn't lead back to the bundle.
                     b.packFolder (id, "render/ui/scene.json").deleteFile();
                     b.setDocument (setText (id));
                 },
                 Found::nothing }),
    [] (const auto& row)
    { return std::string (row.param.name); });
} // namespace TOV_UNITY_ID
