// The picture frames: the frames folder and its files, the square crop, the pick-up when the
// scene loads, the chooser's answer, imports racing clears and each other, and clearing.
// Every test runs with HOME in a fresh folder, so the frames folder is its own.

#include "RoomSceneSupport.h"
#include "RoomViewSupport.h"

#include "support/FullDisk.h"
#include "support/UniqueFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>

namespace TOV_UNITY_ID
{

namespace
{
// The three colours differ by more than 100 in at least one channel, far beyond the tolerance of
// 12 used below, so a margin left in by a crop or a picture from the wrong source cannot pass for
// the expected one.
const juce::Colour outside (0xffd02020), inside (0xff20b040), other (0xff2040d0);

/** HOME in a fresh folder for the object's lifetime. */
struct FramesHome : tov::test::ScopedHome
{
    FramesHome() : tov::test::ScopedHome ("tov-frames-home") {}
    // Only names the path and creates nothing, so a test can check that the folder was never made,
    // or put a plain file in its place.
    juce::File frames() const { return home.getChildFile (".config/Tovmark/frames"); }
    juce::File file (const juce::String& name) const { return frames().getChildFile (name); }
};

/** A picture of one colour with a centred square of another: the crop must keep exactly the
    square. */
juce::Image marked (int width, int height, juce::Colour square = inside)
{
    juce::Image image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    // The whole picture is filled first and the square painted over it; in the other order the
    // square would be lost. A picture with equal sides has no margin left.
    image.clear (image.getBounds(), outside);
    const int side = juce::jmin (width, height);
    // The halves round down: 300 x 500 puts the square at y = 100, while 701 x 1000 leaves 149
    // rows above it and 150 below.
    image.clear ({ (width - side) / 2, (height - side) / 2, side, side }, square);
    return image;
}

/** One colour all over: JPEG rings at a sharp edge, so JPEG files get no edges. */
juce::Image flat (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    image.clear (image.getBounds(), colour);
    return image;
}

// Encodes in memory and hands the bytes to writeBytes. The format comes from the flag alone, not
// from the file's name, so the caller must keep the two in step. The returned file can be passed
// straight on as an import's source.
juce::File writePicture (const juce::File& file, const juce::Image& image, bool jpeg = false)
{
    // Some callers name folders that do not exist yet, such as Pictures/holiday under the test's
    // home.
    file.getParentDirectory().createDirectory();
    juce::MemoryOutputStream out;
    if (jpeg)
    {
        juce::JPEGImageFormat format;
        format.setQuality (0.95f);
        EXPECT_TRUE (format.writeImageToStream (image, out));
    }
    else
    {
        juce::PNGImageFormat format;
        EXPECT_TRUE (format.writeImageToStream (image, out));
    }
    return ArtTest::writeBytes (file, out.getMemoryBlock());
}

// The default of 12 leaves room for the small colour changes of JPEG coding; callers comparing
// exact pixels use samePixels or getPixelAt instead.
bool nearColour (juce::Colour a, juce::Colour b, int tolerance = 12)
{
    return RoomTest::nearColour (a, b, tolerance);
}

::testing::AssertionResult allOf (const juce::Image& image, juce::Colour colour)
{
    // Must come first: an invalid image has width and height 0, and the corner points below would
    // then be at -1.
    if (!image.isValid())
        return ::testing::AssertionFailure() << "no picture";
    const int w = image.getWidth(), h = image.getHeight();
    // Four corners and the centre stand for the whole picture. A leftover margin column or row
    // would reach at least one corner. In a 1 x 1 picture all five points are (0, 0).
    for (const auto p : { juce::Point<int> (0, 0), { w - 1, 0 }, { 0, h - 1 }, { w - 1, h - 1 }, { w / 2, h / 2 } })
        if (!nearColour (image.getPixelAt (p.x, p.y), colour))
            return ::testing::AssertionFailure() << "at " << p.x << ", " << p.y << ": " << image.getPixelAt (p.x, p.y).toDisplayString (true);
    return ::testing::AssertionSuccess();
}

/** Pumps the message loop until the view's import thread is idle and what it posted has arrived. */
void settle (TovView& view)
{
    // Bounded at 2000 rounds of 5 ms, about ten seconds, so a stuck import ends in a failed
    // expectation and not in a hanging test.
    for (int i = 0; i < 2000 && view.importThread.getNumJobs() > 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    // An idle thread only means the job has ended; a result it posted may still be waiting in the
    // message queue. Without this last pump a test could look at the slot before the new picture
    // arrives.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}

// Lists one level only, folders and hidden files included, so a leftover temporary file shows up
// whatever its name. Sorted because the order of a directory listing is not fixed, which lets
// tests compare whole lists.
std::vector<juce::String> filesIn (const juce::File& folder)
{
    std::vector<juce::String> names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.push_back (f.getFileName());
    std::sort (names.begin(), names.end());
    return names;
}

/** A view whose scene is an empty scene.json: the frame pictures are picked up, nothing else. */
struct FramesRig
{
    // The order of the members matters: HOME is redirected before the scene and the view exist,
    // and since members are destroyed in reverse, the view goes while its home folder is still in
    // place.
    FramesHome home;
    RoomTest::SceneFolder scene;
    std::unique_ptr<TovView> view;

    // A second call acts as a restart: the old view is destroyed before the new one reads the
    // frames folder. References from an earlier call are dangling afterwards. Files the view
    // should find at start must be written before the call.
    TovView& build()
    {
        view.reset();
        view = scene.viewOfScene ("{}");
        return *view;
    }
};

//==============================================================================
TEST (TovViewFrames, CropKeepsTheCentredSquareAtMost700)
{
    struct Case
    {
        const char* what;
        int width, height, side;
    };
    // The expected side is the smallest of width, height and 700. 1200 x 800 has an 800 square
    // that is scaled down to 700; 640 x 640 stays at 640, as nothing is enlarged. 701 x 1000
    // combines margins of unequal size with a reduction by a single pixel.
    const Case cases[] = {
        { "landscape", 1200, 800, 700 },
        { "portrait", 300, 500, 300 },
        { "square", 640, 640, 640 },
        { "small", 5, 3, 3 },
        { "one pixel", 1, 1, 1 },
        { "odd margins", 701, 1000, 700 },
        { "huge", 4000, 3000, 700 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto crop = TovView::cropForFrame (marked (c.width, c.height));
        ASSERT_TRUE (crop.isValid());
        EXPECT_EQ (crop.getWidth(), c.side);
        EXPECT_EQ (crop.getHeight(), c.side);
        // Not one column or row of the margins may come along.
        EXPECT_TRUE (allOf (crop, inside));
    }

    // No picture in gives no picture out, which is also how a failed decode can pass through the
    // crop.
    EXPECT_FALSE (TovView::cropForFrame ({}).isValid());
}

TEST (TovViewFrames, UnscaledCropIsTheMiddleOfThePicturePixelForPixel)
{
    const auto source = ArtTest::makePicture (juce::Image::RGB, 30, 50, 3);
    // The shorter side, 30, is below 700, so no scaling blurs the pixels and they can be compared
    // exactly. The rows above the square number (50 - 30) / 2 = 10, hence y + 10 below.
    const auto crop = TovView::cropForFrame (source);
    ASSERT_EQ (crop.getWidth(), 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ (crop.getPixelAt (x, y), source.getPixelAt (x, y + 10)) << x << ", " << y;
}

TEST (TovViewFrames, PictureFileIsTheFirstOfJpgPngJpegThatIsAFile)
{
    struct Case
    {
        const char* what;
        // Files and folders are listed apart because a folder with a picture's name must be
        // skipped and the search go on to the next extension.
        std::vector<const char*> files, folders;
        int slot;
        const char* expected; // nullptr: no picture file
    };
    // The upper-case row relies on a file system that tells case apart. In the rows for slots 8
    // and -1 a file with the matching name does exist, so only a check of the slot number can give
    // the empty answer.
    const Case cases[] = {
        { "none", {}, {}, 3, nullptr },
        { "the jpeg form", { "frame3.jpeg" }, {}, 3, "frame3.jpeg" },
        { "jpg before png", { "frame3.png", "frame3.jpg" }, {}, 3, "frame3.jpg" },
        { "png before jpeg", { "frame3.jpeg", "frame3.png" }, {}, 3, "frame3.png" },
        { "upper-case names are other files", { "frame3.PNG", "FRAME3.png", "frame3.JPG" }, {}, 3, nullptr },
        { "a folder is no picture", { "frame1.jpeg" }, { "frame1.png", "frame1.jpg" }, 1, "frame1.jpeg" },
        { "another slot's file", { "frame2.png" }, {}, 3, nullptr },
        { "no slot 8", { "frame8.png" }, {}, 8, nullptr },
        { "no slot -1", { "frame-1.png" }, {}, -1, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FramesHome home;
        // The content is a mere "x": the lookup goes by name and by being a file, and does not try
        // to decode anything.
        for (const auto* name : c.files)
            ArtTest::writeText (home.file (name), "x");
        for (const auto* name : c.folders)
            home.file (name).createDirectory();

        const auto found = TovView::framePictureFile (c.slot);
        if (c.expected == nullptr)
            EXPECT_EQ (found, juce::File());
        else
            EXPECT_EQ (found, home.file (c.expected));
    }
}

TEST (TovViewFrames, LoadingReadsOrRebuildsDefaultsAndPicksUpEachSlot)
{
    struct Case
    {
        const char* what;
        // Optional, so that a missing file and an empty one are separate cases.
        std::optional<juce::String> defaults; // content of defaults.txt; none: no file
        bool defaultsIsFolder;
        std::vector<const char*> userPictures, undecodable;
        juce::String expectedDefaults;
        // Left empty where there is no text to compare, as when defaults.txt is a folder; the
        // check is then skipped.
        juce::String expectedOnDisk; // after the load
        juce::String shown;          // per slot: d default, u user picture, - nothing
    };
    // The text counts when, trimmed, it is exactly eight characters of d or -, and the file then
    // stays byte for byte, line end included. Otherwise it is rebuilt: eight d when no slot has a
    // picture file, eight dashes when one has. So frame3.jpg alone gives "--------" and shows
    // "---u----". A picture file wins over its slot's default even when it cannot be decoded: with
    // "dddddddd" and a broken frame1.jpg, slot 1 stays empty.
    const Case cases[] = {
        { "first start", {}, false, {}, {}, "dddddddd", "dddddddd", "dddddddd" },
        { "valid with a line end", "d-d-d-d-\r\n", false, {}, {}, "d-d-d-d-", "d-d-d-d-\r\n", "d-d-d-d-" },
        { "surrounded by blanks", "  --dd--dd \n", false, {}, {}, "--dd--dd", "  --dd--dd \n", "--dd--dd" },
        { "seven characters", "ddddddd", false, {}, {}, "dddddddd", "dddddddd", "dddddddd" },
        { "nine characters", "ddddddddd", false, {}, {}, "dddddddd", "dddddddd", "dddddddd" },
        { "another character", "dddxdddd", false, {}, {}, "dddddddd", "dddddddd", "dddddddd" },
        { "upper case", "DDDDDDDD", false, {}, {}, "dddddddd", "dddddddd", "dddddddd" },
        { "empty", "", false, {}, {}, "dddddddd", "dddddddd", "dddddddd" },
        { "a folder", {}, true, {}, {}, "dddddddd", {}, "dddddddd" },
        { "only slot 3's jpg", {}, false, { "frame3.jpg" }, {}, "--------", "--------", "---u----" },
        { "garbage with a user picture", "\x01\x02 garbage", false, { "frame6.png" }, {}, "--------", "--------", "------u-" },
        { "user picture over a default", "dddddddd", false, { "frame0.jpeg" }, {}, "dddddddd", "dddddddd", "uddddddd" },
        { "an undecodable picture", {}, false, {}, { "frame1.png" }, "--------", "--------", "--------" },
        { "an undecodable picture hides its default", "dddddddd", false, {}, { "frame1.jpg" }, "dddddddd", "dddddddd", "d-dddddd" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FramesRig rig;
        if (c.defaults)
            ArtTest::writeText (rig.home.file ("defaults.txt"), *c.defaults);
        if (c.defaultsIsFolder)
            rig.home.file ("defaults.txt").createDirectory();
        // The encoding follows the extension: names that do not end in png are written as JPEG.
        // The picture is flat, so JPEG leaves its colour close to the original.
        for (const auto* name : c.userPictures)
            writePicture (rig.home.file (name), flat (90, 60, other), !juce::String (name).endsWith ("png"));
        for (const auto* name : c.undecodable)
            ArtTest::writeText (rig.home.file (name), "\x89PNG but not really a picture");

        auto& view = rig.build();

        EXPECT_EQ (view.frameDefaults, c.expectedDefaults);
        if (c.expectedOnDisk.isNotEmpty())
        {
            EXPECT_EQ (rig.home.file ("defaults.txt").loadFileAsString(), c.expectedOnDisk);
        }
        for (int n = 0; n < 8; ++n)
        {
            SCOPED_TRACE (n);
            const auto& picture = view.frames[(size_t) n].picture;
            switch (c.shown[n])
            {
                case '-':
                    EXPECT_FALSE (picture.isValid());
                    break;
                case 'u':
                    // 90 x 60 is cropped to its shorter side, which shows that pictures read at
                    // the start go through the same crop as imports.
                    EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (60, 60));
                    EXPECT_TRUE (allOf (picture, other));
                    break;
                default:
                    // The built-in pictures are 640 x 800 portraits.
                    EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (640, 640));
                    break;
            }
        }
    }
}

TEST (TovViewFrames, AnUnwritableFramesFolderLeavesTheStateInMemory)
{
    FramesRig rig;
    // A file where the folder belongs: nothing can be made, written or read there.
    ArtTest::writeText (rig.home.frames(), "in the way");
    auto& view = rig.build();
    EXPECT_EQ (view.frameDefaults, "dddddddd");
    EXPECT_TRUE (view.frames[0].picture.isValid());

    // The change cannot be saved, yet the slot must empty and the state in memory must follow it.
    view.clearFramePicture (0);
    EXPECT_EQ (view.frameDefaults, "-ddddddd");
    EXPECT_FALSE (view.frames[0].picture.isValid());

    const auto before = view.frames[1].picture;
    // The source lies outside the blocked folder and can be read, so what fails is storing it. The
    // slot then keeps its picture: an import is shown only once its file is in place.
    view.setFramePicture (1, writePicture (rig.home.home.getChildFile ("p.png"), marked (80, 80)));
    settle (view);
    EXPECT_TRUE (ArtTest::samePixels (view.frames[1].picture, before));
    EXPECT_EQ (rig.home.frames().loadFileAsString(), "in the way");
}

TEST (TovViewFrames, PipesNamedLikeOurFilesNeitherHangNorCount)
{
    FramesRig rig;
    // Opening a pipe for reading blocks until something opens it for writing, and here nothing
    // does. A plain read of any of these three names would stop the test for good.
    rig.home.frames().createDirectory();
    ASSERT_TRUE (ArtTest::makeFifo (rig.home.file ("defaults.txt")));
    ASSERT_TRUE (ArtTest::makeFifo (rig.home.file ("last-folder.txt")));
    ASSERT_TRUE (ArtTest::makeFifo (rig.home.file ("frame4.png")));

    auto& view = rig.build();

    // The pipe counts as slot 4's file, so no defaults; it decodes to nothing.
    EXPECT_EQ (view.frameDefaults, "--------");
    EXPECT_FALSE (view.frames[4].picture.isValid());
    EXPECT_EQ (TovView::frameChooserFolder(), juce::File::getSpecialLocation (juce::File::userPicturesDirectory));
}

TEST (TovViewFrames, DefaultPicturesDifferFromSlotToSlot)
{
    FramesRig rig;
    auto& view = rig.build();
    // Slot 0 is held against each of the other seven, so one picture repeated in every slot is
    // caught.
    for (int n = 1; n < 8; ++n)
        EXPECT_FALSE (ArtTest::samePixels (view.frames[0].picture, view.frames[(size_t) n].picture)) << n;
}

TEST (TovViewFrames, WithoutASceneTheFramesFolderIsLeftAlone)
{
    FramesHome home;
    RoomTest::SceneFolder scene;
    // This view is built without a scene, unlike the rig's. Picking up the frames belongs to
    // loading the scene, so construction alone must neither create the folder nor fill a slot.
    const auto view = scene.view();
    EXPECT_FALSE (home.frames().exists());
    EXPECT_FALSE (view->frames[0].picture.isValid());
}

TEST (TovViewFrames, ChooserStartsInTheLastFolderOnlyWhenItIsAnAbsoluteExistingFolder)
{
    // Made once, outside every case's home, and shared by the cases; it is deleted at the end of
    // the test.
    const auto elsewhere = tov::test::makeUniqueFolder ("tov-frames-elsewhere");
    struct Case
    {
        const char* what;
        std::optional<juce::String> text;
        // Takes the home as an argument because each case gets a fresh one, whose path is not
        // known when the table is written.
        std::function<juce::File (const FramesHome&)> expected; // empty: the pictures folder
    };
    // Blanks and line ends around the path are trimmed, but a line break inside it is not: the
    // two-line text is taken as one path, which names no existing folder.
    const Case cases[] = {
        { "missing", {}, {} },
        { "an absolute folder outside home", elsewhere.getFullPathName(), [&] (const FramesHome&)
          { return elsewhere; } },
        { "with blanks and a line end", "  " + elsewhere.getFullPathName() + " \r\n", [&] (const FramesHome&)
          { return elsewhere; } },
        { "under home by tilde", "~/pics", [] (const FramesHome& h)
          { return h.home.getChildFile ("pics"); } },
        { "relative", "pics", {} },
        { "dot relative", "../pics", {} },
        { "a folder that is gone", elsewhere.getFullPathName() + "/gone", {} },
        { "a file", "FILE", {} },
        { "an unknown user's home", "~no-such-user-here/pics", {} },
        { "garbage", "\x01\x02\xff\xfe", {} },
        { "two lines", elsewhere.getFullPathName() + "\n" + elsewhere.getFullPathName(), {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FramesHome home;
        // Gives the tilde case a real folder to resolve to; without it that case would fall back
        // to the pictures folder.
        home.home.getChildFile ("pics").createDirectory();
        const auto aFile = ArtTest::writeText (home.home.getChildFile ("a-file.txt"), "x");
        // The word FILE in a case's text stands for the path of a-file.txt, which exists only from
        // here on.
        if (c.text)
            ArtTest::writeText (home.file ("last-folder.txt"), c.text->replace ("FILE", aFile.getFullPathName()));

        const auto expected = c.expected ? c.expected (home) : juce::File::getSpecialLocation (juce::File::userPicturesDirectory);
        EXPECT_EQ (TovView::frameChooserFolder(), expected);
    }
    elsewhere.deleteRecursively();
}

TEST (TovViewFrames, ChoosingLaunchesOneChooserAndACancelChangesNothing)
{
    FramesRig rig;
    auto& view = rig.build();
    std::vector<juce::FileChooser*> launched;
    // Replaces the real dialog. The answer comes back before chooseFramePicture returns, with a
    // chooser that holds no result, which is what a cancel looks like.
    view.launchChooser = [&] (juce::FileChooser& chooser, std::function<void (const juce::FileChooser&)> done)
    {
        launched.push_back (&chooser);
        done (chooser); // ends at once without a choice
    };

    view.chooseFramePicture (8);
    view.chooseFramePicture (-1);
    EXPECT_TRUE (launched.empty());

    view.chooseFramePicture (4);
    view.chooseFramePicture (4);
    // Each call launches its own chooser, and the view holds on to the latest. Only the second
    // pointer is compared, since the first chooser may already have been replaced.
    ASSERT_EQ (launched.size(), 2u);
    EXPECT_EQ (launched[1], view.frameChooser.get());
    settle (view);

    EXPECT_FALSE (rig.home.file ("last-folder.txt").exists());
    // A cancel does not count as an action on the slot. Had the count moved, an import already
    // running for the slot could be taken for an outdated one.
    EXPECT_EQ (view.frameGeneration[4], 0);
    EXPECT_TRUE (view.frames[4].picture.isValid()); // its default stays
}

// The stub keeps the callback instead of calling it, as a dialog does that is still open when the
// view is destroyed. The late call must notice that the view has gone before touching it.
TEST (TovViewFrames, AnAnswerAfterTheViewIsGoneDoesNothing)
{
    FramesRig rig;
    std::function<void (const juce::FileChooser&)> later;
    rig.build().launchChooser = [&] (juce::FileChooser&, std::function<void (const juce::FileChooser&)> done)
    { later = std::move (done); };
    rig.view->chooseFramePicture (2);
    rig.view.reset();

    // The view's own chooser went with the view, so the callback needs another one to be called
    // with.
    juce::FileChooser stray ("stray", {}, "*", false);
    // Calling an empty std::function throws, so the test stops here if the chooser was never
    // launched.
    ASSERT_TRUE (later);
    later (stray);
    EXPECT_FALSE (rig.home.file ("last-folder.txt").exists());
}

TEST (TovViewFrames, OnlyAnExistingFileIsImportedAndItsFolderRemembered)
{
    struct Case
    {
        const char* what;
        bool folder, missing;
        int slot;
        bool imports;
    };
    const Case cases[] = {
        { "a picture", false, false, 5, true },
        { "a folder", true, false, 5, false },
        { "a missing file", false, true, 5, false },
        { "no such slot", false, false, 9, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FramesRig rig;
        auto& view = rig.build();
        const auto chosenDir = rig.home.home.getChildFile ("Pictures/holiday");
        auto chosen = writePicture (chosenDir.getChildFile ("sea.png"), marked (200, 100));
        if (c.folder)
            chosen = chosenDir;
        if (c.missing)
            chosen = chosenDir.getChildFile ("gone.png");

        view.framePictureChosen (c.slot, chosen);
        settle (view);

        // The slot number plays no part: for slot 9 the file exists, so its folder is remembered
        // although nothing is imported.
        const bool remembered = !c.folder && !c.missing;
        EXPECT_EQ (rig.home.file ("last-folder.txt").existsAsFile(), remembered);
        if (remembered)
        {
            EXPECT_EQ (rig.home.file ("last-folder.txt").loadFileAsString(), chosenDir.getFullPathName());
        }
        EXPECT_EQ (rig.home.file ("frame5.png").existsAsFile(), c.imports);
        if (c.imports)
        {
            EXPECT_TRUE (allOf (view.frames[5].picture, inside));
        }
    }
}

TEST (TovViewFrames, AnImportReplacesTheOlderFormsAndLeavesTheDefaultsAlone)
{
    FramesRig rig;
    // Equal sides leave no margin, so these JPEG files are of one colour and have no sharp edge.
    writePicture (rig.home.file ("frame2.jpg"), marked (50, 50, other), true);
    writePicture (rig.home.file ("frame2.jpeg"), marked (50, 50, other), true);
    ArtTest::writeText (rig.home.file ("defaults.txt"), "dddddddd");
    auto& view = rig.build();
    ASSERT_TRUE (allOf (view.frames[2].picture, other));
    view.frames[2].roomWarps["room"].image = juce::Image (juce::Image::ARGB, 4, 4, true);
    view.frames[2].roomImage = juce::Image (juce::Image::ARGB, 4, 4, true);

    const auto source = writePicture (rig.home.home.getChildFile ("big.png"), marked (1200, 800));
    view.setFramePicture (2, source);
    settle (view);

    EXPECT_FALSE (rig.home.file ("frame2.jpg").exists());
    EXPECT_FALSE (rig.home.file ("frame2.jpeg").exists());
    EXPECT_EQ (TovView::framePictureFile (2), rig.home.file ("frame2.png"));
    // The file and the picture in memory are checked separately, as either could be right without
    // the other. The 800 square of the source is stored already reduced to 700.
    const auto stored = juce::ImageFileFormat::loadFrom (rig.home.file ("frame2.png"));
    EXPECT_EQ (stored.getBounds(), juce::Rectangle<int> (700, 700));
    EXPECT_TRUE (allOf (stored, inside));
    EXPECT_TRUE (allOf (view.frames[2].picture, inside));
    // The old picture's warps went with it.
    EXPECT_TRUE (view.frames[2].roomWarps.empty());
    EXPECT_FALSE (view.frames[2].roomImage.isValid());
    EXPECT_EQ (rig.home.file ("defaults.txt").loadFileAsString(), "dddddddd");
    // Nothing but the pictures and the defaults: no temporary file is left behind.
    EXPECT_EQ (filesIn (rig.home.frames()), (std::vector<juce::String>{ "defaults.txt", "frame2.png" }));
}

// Clearing a default, choosing a picture and its import on a full disk: each file keeps its
// old content byte for byte and nothing is left beside them; the slot keeps its picture.
TEST (TovViewFrames, OnAFullDiskEveryFileKeepsItsOldContent)
{
    TOV_RUN_IN_OWN_MOUNT_NAMESPACE();

    FramesRig rig;
    // Declared after the rig and so destroyed before it, while the folder it is mounted on still
    // exists.
    const tov::test::SmallTmpfs disk (rig.home.frames());
    if (!disk.mounted)
        GTEST_SKIP() << disk.reason;
    // Written after the mount, which would otherwise hide them, and before the disk is filled,
    // while there is still room.
    ArtTest::writeText (rig.home.file ("defaults.txt"), "dddddddd");
    ArtTest::writeText (rig.home.file ("last-folder.txt"), "/old/folder");
    writePicture (rig.home.file ("frame2.png"), marked (50, 50, other));
    const auto source = writePicture (rig.home.home.getChildFile ("Pictures/holiday/sea.png"), marked (200, 100));
    auto& view = rig.build();
    ASSERT_TRUE (allOf (view.frames[2].picture, other));

    ASSERT_TRUE (disk.fill());
    // Listed after filling, so whatever the filling left in the folder is part of the comparison
    // and only files from the actions below count as new.
    const auto before = filesIn (rig.home.frames());
    juce::MemoryBlock picture;
    ASSERT_TRUE (rig.home.file ("frame2.png").loadFileAsData (picture));

    // Clearing slot 0 tries to write defaults.txt; the choice tries last-folder.txt and then
    // frame2.png. That covers all three files set up above.
    view.clearFramePicture (0);
    view.framePictureChosen (2, source);
    settle (view);

    EXPECT_EQ (filesIn (rig.home.frames()), before);
    EXPECT_EQ (rig.home.file ("defaults.txt").loadFileAsString(), "dddddddd");
    EXPECT_EQ (rig.home.file ("last-folder.txt").loadFileAsString(), "/old/folder");
    juce::MemoryBlock after;
    ASSERT_TRUE (rig.home.file ("frame2.png").loadFileAsData (after));
    EXPECT_TRUE (after == picture);
    EXPECT_TRUE (allOf (view.frames[2].picture, other));
}

TEST (TovViewFrames, TheLastActionStartedOnASlotWins)
{
    struct Case
    {
        const char* what;
        std::function<void (TovView&, const juce::File& red, const juce::File& blue)> act;
        // Three meanings: no value for an empty slot, a default-made Colour for the picture the
        // slot had before, and otherwise the colour expected all over.
        std::optional<juce::Colour> shown; // none: empty slot
        bool pngWritten;
    };
    // Each action runs its calls without pumping messages in between, so the first import cannot
    // have delivered its result when the second call comes. An overtaken import must also leave no
    // file, or the next start would show it.
    const Case cases[] = {
        { "an import overtaken by a clear", [] (TovView& v, const juce::File& red, const juce::File&)
          {
              v.setFramePicture (1, red);
              v.clearFramePicture (1);
          },
          {},
          false },
        { "an import overtaken by a second import", [] (TovView& v, const juce::File& red, const juce::File& blue)
          {
              v.setFramePicture (1, red);
              v.setFramePicture (1, blue);
          },
          other,
          true },
        { "a clear then an import", [] (TovView& v, const juce::File& red, const juce::File&)
          {
              v.clearFramePicture (1);
              v.setFramePicture (1, red);
          },
          inside,
          true },
        { "an import into another slot is not overtaken", [] (TovView& v, const juce::File& red, const juce::File&)
          {
              v.setFramePicture (1, red);
              v.clearFramePicture (0);
          },
          inside,
          true },
        { "an undecodable import keeps what the slot had", [] (TovView& v, const juce::File&, const juce::File&)
          { v.setFramePicture (1, v.artFolder.getChildFile ("scene.json")); },
          juce::Colour(),
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FramesRig rig;
        auto& view = rig.build();
        const auto before = view.frames[1].picture;
        // The names do not match the colours: red has a square of the colour inside, blue is all
        // of the colour other. Blue is flat because it is stored as JPEG.
        const auto red = writePicture (rig.home.home.getChildFile ("red.png"), marked (300, 200, inside));
        const auto blue = writePicture (rig.home.home.getChildFile ("blue.jpg"), flat (200, 300, other), true);

        c.act (view, red, blue);
        settle (view);

        const auto& picture = view.frames[1].picture;
        // The empty optional has to be ruled out before it is dereferenced in the next branch.
        if (!c.shown)
            EXPECT_FALSE (picture.isValid());
        else if (*c.shown == juce::Colour())
            EXPECT_TRUE (ArtTest::samePixels (picture, before));
        else
            EXPECT_TRUE (allOf (picture, *c.shown));
        EXPECT_EQ (rig.home.file ("frame1.png").existsAsFile(), c.pngWritten);
    }
}

TEST (TovViewFrames, AFailedWriteKeepsTheOldPictureAndLeavesNoTemporaryFile)
{
    FramesRig rig;
    auto& view = rig.build();
    const auto before = view.frames[3].picture;
    // A folder where the picture would go: the replacement cannot happen.
    ArtTest::writeText (rig.home.file ("frame3.png/inside.txt"), "x");

    // The view was built before the folder appeared, so the slot holds its default picture and
    // there is something to keep.
    view.setFramePicture (3, writePicture (rig.home.home.getChildFile ("p.png"), marked (80, 80)));
    settle (view);

    EXPECT_TRUE (ArtTest::samePixels (view.frames[3].picture, before));
    // The one entry for frame3.png is the folder itself; its content is not listed. A temporary
    // file from the failed write would be a third name.
    EXPECT_EQ (filesIn (rig.home.frames()), (std::vector<juce::String>{ "defaults.txt", "frame3.png" }));
}

TEST (TovViewFrames, ClearingEmptiesTheSlotForGood)
{
    struct Case
    {
        const char* what;
        juce::String defaults;
        int slot;
        juce::String expectedDefaults;
    };
    const Case cases[] = {
        { "a default turns off", "dddddddd", 5, "ddddd-dd" },
        { "an empty slot stays", "ddddd-dd", 5, "ddddd-dd" },
        { "the first slot", "dddddddd", 0, "-ddddddd" },
        { "the last slot", "dddddddd", 7, "ddddddd-" },
        { "no such slot", "dddddddd", 8, "dddddddd" },
        { "a negative slot", "dddddddd", -1, "dddddddd" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FramesRig rig;
        ArtTest::writeText (rig.home.file ("defaults.txt"), c.defaults);
        auto& view = rig.build();
        // A copy, taken before the clear, to tell which counts moved.
        const auto generations = view.frameGeneration;
        // All three forms are written after the view was built, so clearing has to look at the
        // disk and not at what was loaded. Were one left behind, the slot would show it at the
        // next start.
        if (c.slot >= 0 && c.slot < 8)
            for (const auto* ext : { "jpg", "png", "jpeg" })
                writePicture (rig.home.file ("frame" + juce::String (c.slot) + "." + ext), marked (40, 40));

        view.clearFramePicture (c.slot);

        EXPECT_EQ (view.frameDefaults, c.expectedDefaults);
        EXPECT_EQ (rig.home.file ("defaults.txt").loadFileAsString(), c.expectedDefaults);
        if (c.slot >= 0 && c.slot < 8)
        {
            EXPECT_FALSE (view.frames[(size_t) c.slot].picture.isValid());
            EXPECT_EQ (TovView::framePictureFile (c.slot), juce::File());
            // The count goes up by one even when the slot was already empty, so an import still
            // running for it is outdated in that case too.
            EXPECT_EQ (view.frameGeneration[(size_t) c.slot], generations[(size_t) c.slot] + 1);
        }
        else
        {
            EXPECT_EQ (view.frameGeneration, generations);
        }

        // The next start shows the same.
        auto& again = rig.build();
        for (int n = 0; n < 8; ++n)
            EXPECT_EQ (again.frames[(size_t) n].picture.isValid(), c.expectedDefaults[n] == 'd') << n;
    }
}

TEST (TovViewFrames, DestroyingTheViewWaitsForARunningImportAndDropsItsResult)
{
    FramesRig rig;
    auto& view = rig.build();
    const auto before = view.frames[0].picture;
    // Atomic because the import thread writes them while the test's thread reads them.
    std::atomic<bool> started{ false }, finished{ false };
    // Holds the import thread until the view asks its jobs to stop.
    view.importThread.addJob ([&] (const auto& shouldStop)
                              {
        started = true;
        // Ends as soon as the pool asks for a stop; the limit of about ten seconds keeps the test
        // from hanging if that never happens.
        for (int i = 0; i < 10000 && ! shouldStop(); ++i)
            juce::Thread::sleep (1);
        finished = true; });
    view.setFramePicture (0, writePicture (rig.home.home.getChildFile ("p.png"), marked (64, 64)));
    // A job not yet started could be dropped from the queue without running, and finished would
    // stay false. Waiting here makes sure the view is destroyed while the job runs.
    ASSERT_TRUE (ArtTest::eventually ([&]
                                      { return started.load(); }));

    rig.view.reset();

    // Set by the last statement of the job, so it is true here only if the destructor waited for
    // the job to end.
    EXPECT_TRUE (finished);
    // Gives a result posted in spite of the stop the chance to arrive and show itself as a file.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (rig.home.file ("frame0.png").exists());
}

TEST (TovViewFrames, DestroyingTheViewDuringALargeDecodeIsSafe)
{
    FramesRig rig;
    auto& view = rig.build();
    // Large enough for the decode to take a while, and used for two slots so that there is more
    // than one import when the view goes.
    const auto big = writePicture (rig.home.home.getChildFile ("big.png"), ArtTest::makePicture (juce::Image::RGB, 3000, 2000));
    view.setFramePicture (6, big);
    view.setFramePicture (7, big);
    // Whether the decode has begun, is running or is done, its result must go nowhere.
    rig.view.reset();
    // Nothing pumped messages between the imports and the reset, so a result posted by then is
    // delivered only here, when the view no longer exists.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_FALSE (rig.home.file ("frame6.png").exists());
    EXPECT_FALSE (rig.home.file ("frame7.png").exists());
}
} // namespace
} // namespace TOV_UNITY_ID
