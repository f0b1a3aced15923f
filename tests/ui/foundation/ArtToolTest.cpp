/*
 * Tests the tool that prepares pictures ahead of time: it writes a twin file for a picture,
 * mirrors a folder tree with twins added, checks such a tree, and builds a resource pack named by
 * a hash. The tests build small trees in a temporary folder, run the tool on them and then read
 * the output back through the same code that loads twins and finds resources at run time. The tree
 * functions return the number of problems and describe them in a list of messages that the caller
 * clears between runs.
 */
#include "tools/art/ArtTool.h"
#include "tests/ui/foundation/ArtTestSupport.h"
#include "ui/foundation/PreparedArt.h"
#include "ui/foundation/ResourcePaths.h"

namespace TOV_UNITY_ID
{

using ArtTest::samePixels;
using ArtTest::TempDir;
using ZB::PreparedArt;

namespace
{
// Reads the twin with a stamp computed from the picture's present content and compares it with a
// direct decode of the picture. A missing digest gives false, and so does a null image on either
// side, because samePixels rejects those.
bool twinServes (const juce::File& picture)
{
    const auto stamp = PreparedArt::digest (picture, {});
    return stamp.has_value() && samePixels (PreparedArt::read (picture, (juce::int64) *stamp, {}), juce::ImageFileFormat::loadFrom (picture));
}

// Looks for a part of a message, so the tests do not depend on the folder that precedes a file
// name.
bool mentions (const juce::StringArray& messages, const juce::String& text)
{
    for (const auto& m : messages)
        if (m.contains (text))
            return true;
    return false;
}

// JPEG loses detail, so a picture written this way must be compared with its decoded file and not
// with the image it came from.
juce::MemoryBlock jpegBytes (const juce::Image& image)
{
    juce::JPEGImageFormat jpeg;
    return ArtTest::encode (image, jpeg);
}
} // namespace

TEST (ArtTool, PreparesTwinsForEveryPictureOfAFolderTree)
{
    TempDir temp;
    const auto src = temp / "src";
    const auto out = temp / "out";
    ArtTest::writePng (src.getChildFile ("room.png"), ArtTest::makePicture (juce::Image::RGB, 30, 20));
    ArtTest::writePng (src.getChildFile ("sprites/knob.png"), ArtTest::makePicture (juce::Image::ARGB, 12, 12));
    ArtTest::writeBytes (src.getChildFile ("boot.jpg"), jpegBytes (ArtTest::makePicture (juce::Image::RGB, 16, 9)));
    ArtTest::writeText (src.getChildFile ("scene.json"), "{}");
    ArtTest::writeText (src.getChildFile ("broken.png"), "not a picture");
    ArtTest::writeText (src.getChildFile ("old.zbart"), "stale twin, never copied");
    // A symbolic-link loop of folders, a link to itself and a FIFO must not stop the walk.
    ASSERT_TRUE (ArtTest::makeSymlink (src.getChildFile ("sprites/again"), ".."));
    ASSERT_TRUE (ArtTest::makeSymlink (src.getChildFile ("self.png"), "self.png"));
    ASSERT_TRUE (ArtTest::makeFifo (src.getChildFile ("pipe.png")));

    juce::StringArray messages;
    // Only the picture that cannot be decoded counts as a problem. The FIFO is mentioned in a
    // message but does not raise the count.
    EXPECT_EQ (TovArt::prepareTree (src, out, messages), 1) << messages.joinIntoString ("\n").toStdString();
    EXPECT_TRUE (mentions (messages, "broken.png: cannot be decoded"));
    EXPECT_TRUE (mentions (messages, "pipe.png: skipped"));

    for (const auto* name : { "room.png", "sprites/knob.png", "boot.jpg" })
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (PreparedArt::twinOf (out.getChildFile (name)).existsAsFile());
        EXPECT_TRUE (twinServes (out.getChildFile (name)));
    }
    // Files that are not pictures are copied along, but existing twins are left out since new ones
    // are made from the pictures.
    EXPECT_TRUE (out.getChildFile ("scene.json").existsAsFile());
    EXPECT_FALSE (out.getChildFile ("old.zbart").exists());
    EXPECT_FALSE (PreparedArt::twinOf (src.getChildFile ("room.png")).exists()); // source untouched

    // The check passes except for the picture that cannot be decoded; editing a picture
    // or removing a twin is reported.
    messages.clear();
    // The broken picture was copied to the output without a twin, so the check finds it there
    // again.
    EXPECT_EQ (TovArt::checkTree (out, messages), 1);
    EXPECT_TRUE (mentions (messages, "broken.png: no twin"));

    // The new picture has the same size and differs only in its colours, so the mismatch has to be
    // found from the content.
    ArtTest::writePng (out.getChildFile ("room.png"), ArtTest::makePicture (juce::Image::RGB, 30, 20, 5));
    PreparedArt::twinOf (out.getChildFile ("boot.jpg")).deleteFile();
    messages.clear();
    // Three problems: the broken picture from before, the edited one and the one whose twin was
    // removed.
    EXPECT_EQ (TovArt::checkTree (out, messages), 3);
    EXPECT_TRUE (mentions (messages, "room.png: twin ignored"));
    EXPECT_TRUE (mentions (messages, "boot.jpg: no twin"));

    // In place: the folder becomes its own output.
    messages.clear();
    out.getChildFile ("broken.png").deleteFile();
    // With the broken picture gone, this run must replace the outdated twin and recreate the
    // missing one, so that the check below finds nothing.
    EXPECT_EQ (TovArt::prepareTree (out, out, messages), 0) << messages.joinIntoString ("\n").toStdString();
    messages.clear();
    EXPECT_EQ (TovArt::checkTree (out, messages), 0) << messages.joinIntoString ("\n").toStdString();
}

// The two names differ only in their extension and lead to the same twin path, so one twin would
// have to serve two pictures. The pair counts as one problem.
TEST (ArtTool, PicturesSharingATwinAreAProblem)
{
    TempDir temp;
    ArtTest::writePng (temp / "src/room.png", ArtTest::makePicture (juce::Image::RGB, 4, 4));
    ArtTest::writeBytes (temp / "src/room.jpg", jpegBytes (ArtTest::makePicture (juce::Image::RGB, 4, 4)));
    juce::StringArray messages;
    EXPECT_EQ (TovArt::prepareTree (temp / "src", temp / "out", messages), 1);
    EXPECT_TRUE (mentions (messages, "shares its twin"));
}

TEST (ArtTool, LargeTwinsKeepTheWindowWithinTheLimit)
{
    TempDir temp;
    // 1900 x 1050 RGB is about 6 MB of rows: the uncapped default would use a larger window.
    juce::Image picture (juce::Image::RGB, 1900, 1050, true);
    // A fixed seed gives the same picture in every run.
    juce::Random random (11);
    {
        juce::Graphics g (picture);
        g.setGradientFill (juce::ColourGradient (juce::Colours::orange, 0, 0, juce::Colours::navy, 1900, 1050, false));
        g.fillAll();
    }
    // Scattered single pixels break up the smooth gradient, and the mask keeps them opaque.
    for (int i = 0; i < 20000; ++i)
        picture.setPixelAt (random.nextInt (1900), random.nextInt (1050), juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));
    const auto file = ArtTest::writePng (temp / "big.png", picture);

    juce::String error;
    ASSERT_TRUE (TovArt::writeTwin (file, error)) << error;
    juce::MemoryBlock twin;
    ASSERT_TRUE (PreparedArt::twinOf (file).loadFileAsData (twin));
    ZSTD_frameHeader header{};
    // The compressed frame starts after the twin's own header. A result of 0 means the frame
    // header was read completely; other values mean an error or too little data.
    ASSERT_EQ (ZSTD_getFrameHeader (&header, static_cast<const char*> (twin.getData()) + PreparedArt::headerBytes, twin.getSize() - 36), 0u);
    // 1 << 21 is 2 MiB, well below the 5,985,000 bytes of pixel rows (1900 * 1050 * 3), so a
    // window that spans the whole picture fails here.
    EXPECT_LE (header.windowSize, 1ull << 21);
    EXPECT_TRUE (twinServes (file));
}

TEST (ArtTool, PackIsFoundThroughTheBundlesSetDocument)
{
    TempDir temp;
    const auto resources = temp / "resources";
    ArtTest::writeText (resources.getChildFile ("render/ui/scene.json"), "{\"room\": 1}");
    ArtTest::writePng (resources.getChildFile ("render/ui/room.png"), ArtTest::makePicture (juce::Image::RGB, 8, 8));
    ArtTest::writePng (resources.getChildFile ("assets/splash.png"), ArtTest::makePicture (juce::Image::ARGB, 8, 8));
    const auto contents = temp / "Tovmark.vst3/Contents";
    // The folder the search starts from. It lies inside the bundle's contents folder, which is
    // also handed to makePack, and that is how the two sides meet.
    const auto module = contents.getChildFile ("x86_64-linux");
    module.createDirectory();
    const auto packRoot = temp / "packs";

    juce::String id, error;
    ASSERT_TRUE (TovArt::makePack (resources, packRoot, contents, id, error)) << error;
    const auto packResources = packRoot.getChildFile (id + ".bundle/Contents/Resources");
    juce::MemoryBlock manifest;
    ASSERT_TRUE (packResources.getChildFile (ZB::ResourcePaths::manifestName).loadFileAsData (manifest));
    // The id is the SHA-256 of the manifest's exact bytes, so rewriting the manifest in any way,
    // even its spacing, would break the match with the folder name.
    EXPECT_EQ (juce::SHA256 (manifest).toHexString(), id);
    const auto parsed = juce::JSON::parse (manifest.toString());
    // One entry for each of the three files written above.
    EXPECT_EQ (parsed["files"].size(), 3);

    // Both folders must resolve into the pack and not to the resources they were copied from.
    EXPECT_EQ (ZB::ResourcePaths::findFrom (module, "render/ui", packRoot), packResources.getChildFile ("render/ui"));
    EXPECT_EQ (ZB::ResourcePaths::findFrom (module, "assets", packRoot), packResources.getChildFile ("assets"));

    // Made again from changed resources: a new id, and the bundle names the new pack.
    ArtTest::writeText (resources.getChildFile ("render/ui/scene.json"), "{\"room\": 2}");
    juce::String second;
    ASSERT_TRUE (TovArt::makePack (resources, packRoot, contents, second, error)) << error;
    EXPECT_NE (second, id);
    EXPECT_EQ (ZB::ResourcePaths::findFrom (module, "render/ui", packRoot).getChildFile ("scene.json").loadFileAsString(), "{\"room\": 2}");
}
} // namespace TOV_UNITY_ID
