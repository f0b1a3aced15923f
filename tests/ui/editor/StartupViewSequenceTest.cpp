/*
 * Steps an editor's start-up by hand, calling the timer callbacks directly so that each stage can
 * be inspected between ticks. The view's tick counts the pictures its loader has finished; the
 * editor's tick then moves on to the controls, the views and finally the removal of the start-up
 * view. A gate inside the loader's load function decides how many pictures may finish, which lets
 * a test stop half way through the artwork. Loads end on worker threads, so tests wait for the
 * results first and tick the view afterwards. The last test looks at which files are listed for
 * different folder layouts.
 */
#include "support/UniqueFolder.h"
#include "ui/editor/EditorTestSupport.h"
#include "ui/foundation/ArtLoader.h"

#include <condition_variable>
#include <mutex>

#include <unistd.h>

namespace TOV_UNITY_ID
{

namespace
{
using editortest::openEditor;

/** Lets a set number of picture loads through and holds the rest until allowed. */
class LoadGate
{
public:
    // The count is a running total, not an addition: allow (20) followed by allow (1000) lets 1000
    // loads through altogether. The lock is released before the notification so that a woken
    // worker can take it straight away.
    void allow (int count)
    {
        {
            const std::scoped_lock lock (mutex);
            allowed = count;
        }
        changed.notify_all();
    }

    /** False when the worker was told to stop while it waited. [worker thread] */
    bool enter (const ZB::PreparedArt::Cancel& cancel)
    {
        std::unique_lock lock (mutex);
        while (entered >= allowed)
        {
            // A stop request does not signal this condition variable, so the wait below ends every
            // 5 ms to ask again. With a plain wait, a worker held by a closed gate would not
            // notice that it had been told to stop.
            if (cancel && cancel())
                return false;
            changed.wait_for (lock, std::chrono::milliseconds (5));
        }
        // Counted while the lock is still held, so two workers cannot share the last place: with
        // 19 entered and 20 allowed, one passes and the other goes on waiting.
        ++entered;
        return true;
    }

    // The load function keeps a pointer to this gate, so the gate must outlive the loader. A load
    // stopped at the gate gives a null image without touching the file.
    std::unique_ptr<ZB::ArtLoader> makeLoader()
    {
        return std::make_unique<ZB::ArtLoader> (2, [this] (const juce::File& file, const ZB::PreparedArt::Cancel& cancel)
                                                { return enter (cancel) ? ZB::PreparedArt::load (file, cancel) : juce::Image(); });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    int allowed = 0;
};

void writePicture (const juce::File& file, juce::ImageFileFormat& format, juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, 24, 16, false);
    image.clear (image.getBounds(), colour);
    file.getParentDirectory().createDirectory();
    // juce::FileOutputStream opens an existing file at its end, so an old picture left in place
    // would have the new one appended behind it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // A failed ASSERT returns from this helper alone; the calling test carries on.
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (format.writeImageToStream (image, out));
}

// Takes the loader's own lock because its workers may be adding results at the same time. A
// picture that failed to decode has an entry too, so it counts as finished.
int finishedLoads (ZB::ArtLoader& loader)
{
    const std::scoped_lock lock (loader.mutex);
    return (int) loader.results.size();
}

/** Waits until the loader has finished the given number of pictures. */
bool waitForLoads (ZB::ArtLoader& loader, int count, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (finishedLoads (loader) < count)
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

/** A made-up artwork folder of 40 pictures for the start-up to fetch: boot.jpg and 39 PNGs
    (one hidden, some in a sub-folder, one that does not decode), plus what must not be
    fetched: a capital-letter .PNG, a text file and a link back to the folder itself. */
class StartupSequence : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fresh folder for each test, with the artwork two levels down in render/ui.
        root = tov::test::makeUniqueFolder ("tov-startup-art");
        art = root.getChildFile ("render/ui");
        juce::PNGImageFormat png;
        juce::JPEGImageFormat jpeg;

        writePicture (art.getChildFile ("boot.jpg"), jpeg, juce::Colour (0xff405060));
        // At the last index, 29, the channels are 145, 87 and 29, so the multiplication does not
        // carry from one channel into the next or into the alpha.
        for (int i = 0; i < 30; ++i)
            writePicture (art.getChildFile ("plate" + juce::String (i) + ".png"), png, juce::Colour (0xff000000u + (juce::uint32) i * 0x050301u));
        for (int i = 0; i < 7; ++i)
            writePicture (art.getChildFile ("close/unit" + juce::String (i) + ".png"), png, juce::Colours::orange);
        writePicture (art.getChildFile (".hidden.png"), png, juce::Colours::green);
        // Named like a picture but holding text: it is listed and loaded like the others, and its
        // decoding fails. It is the 40th file: 1 boot.jpg, 30 plates, 7 units, the hidden one and
        // this.
        broken = art.getChildFile ("close/broken.png");
        ASSERT_TRUE (broken.replaceWithText ("not a picture"));

        // A valid picture, so its capital-letter ending is the reason it is left out.
        writePicture (art.getChildFile ("SHOUT.PNG"), png, juce::Colours::red);
        ASSERT_TRUE (art.getChildFile ("notes.txt").replaceWithText ("x"));
        // A folder walk that followed this link would meet the same pictures again below
        // close/loop.
        ASSERT_EQ (::symlink (art.getFullPathName().toRawUTF8(), art.getChildFile ("close/loop").getFullPathName().toRawUTF8()), 0);

        editor = openEditor (processor, art);
        // Must be set before the editor's first tick, since that tick creates the loader.
        editor->makeArtLoader = [this]
        { return gate.makeLoader(); };
    }

    void TearDown() override
    {
        // Closed before the folder is deleted, as its loader may still be reading from it.
        editor.reset();
        root.deleteRecursively();
    }

    // The order matters. Members are destroyed in reverse, so the editor goes first, while the
    // processor that its closer calls and the gate that its loader uses still exist.
    TestHome home;
    ZbProcessor processor;
    juce::File root, art, broken;
    LoadGate gate;
    editortest::EditorPtr editor;
};

TEST_F (StartupSequence, ArtworkFillsFourFifthsOfTheBarThenTheControlsAndViewsTheRest)
{
    gate.allow (20);
    editor->timerCallback();
    ASSERT_NE (editor->startupView, nullptr);
    auto& view = *editor->startupView;
    ASSERT_NE (view.loader, nullptr);
    EXPECT_TRUE (editor->startupBegun);
    EXPECT_EQ (view.stage, "the artwork");
    ASSERT_EQ (view.files.size(), 40);
    EXPECT_EQ (view.files[0], art.getChildFile ("boot.jpg"));
    EXPECT_EQ (view.splashFile, juce::File());
    EXPECT_TRUE (view.files.contains (art.getChildFile (".hidden.png")));
    EXPECT_TRUE (view.files.contains (broken));
    EXPECT_FALSE (view.files.contains (art.getChildFile ("SHOUT.PNG")));

    // Half of the pictures: two fifths of the bar, and the controls wait.
    ASSERT_TRUE (waitForLoads (*view.loader, 20));
    // 20 of 40 pictures times the artwork's share of 0.8 gives 0.4.
    view.timerCallback();
    EXPECT_EQ (view.loadedCount, 20);
    EXPECT_FLOAT_EQ (view.targetProgress, 0.4f);
    editor->timerCallback();
    EXPECT_EQ (editor->ui, nullptr);

    // All of them, the one that does not decode included.
    gate.allow (1000);
    ASSERT_TRUE (waitForLoads (*view.loader, 40));
    view.timerCallback();
    EXPECT_EQ (view.loadedCount, 40);
    EXPECT_FLOAT_EQ (view.targetProgress, 0.8f);
    EXPECT_TRUE (view.bootImage.isValid());
    {
        // The broken picture has an entry with a null image. Were it not counted, the bar would
        // stop at 39 / 40 x 0.8 = 0.78 and the controls would not be built.
        const std::scoped_lock lock (view.loader->mutex);
        EXPECT_TRUE (view.loader->results.at (broken.getFullPathName()).isNull());
    }

    editor->timerCallback();
    EXPECT_EQ (view.stage, "the controls");
    EXPECT_FLOAT_EQ (view.targetProgress, 0.82f);
    ASSERT_NE (editor->ui, nullptr);
    // The controls already have their final size but no parent, so they can be painted ahead
    // without being seen.
    EXPECT_EQ (editor->ui->getParentComponent(), nullptr);
    EXPECT_EQ (editor->ui->getBounds(), editor->getLocalBounds());

    editor->timerCallback();
    EXPECT_EQ (view.stage, "the views");
    ASSERT_NE (editor->ui->view, nullptr);
    const auto& room = *editor->ui->view;
    const auto entries = (int) room.startupEntries.size();
    ASSERT_GE (entries, 3) << "the room needs a few close-ups for this test";
    EXPECT_EQ (room.startupIndex, 1);
    // The views share the last 0.18 equally. With 6 entries, the first one brings the bar to 0.82
    // + 0.03 = 0.85.
    EXPECT_FLOAT_EQ (view.targetProgress, 0.82f + 0.18f / (float) entries);

    // The rest of the views, one a tick; the bar is not drawn to the end yet.
    for (int tick = 0; tick < entries + 2 && !editor->startupDone; ++tick)
        editor->timerCallback();
    // The loop above has a bound, so a sequence that stalls fails here instead of hanging.
    ASSERT_TRUE (editor->startupDone);
    EXPECT_FLOAT_EQ (view.targetProgress, 1.0f);
    EXPECT_FALSE (room.startupScratch.isValid());
}

TEST_F (StartupSequence, ViewIsRemovedOnlyOnceTheDrawnBarReachesTheEnd)
{
    gate.allow (1000);
    editor->timerCallback();
    auto* view = editor->startupView.get();
    ASSERT_TRUE (waitForLoads (*view->loader, 40));
    view->timerCallback();
    for (int tick = 0; tick < 200 && !editor->startupDone; ++tick)
        editor->timerCallback();
    ASSERT_TRUE (editor->startupDone);

    for (const auto shown : { 0.5f, 0.99f, 0.9949f })
    {
        // Written by hand, with no tick of the view, so the editor decides on exactly this value.
        // The target is already at its end, which alone must not remove the view.
        view->shownProgress = shown;
        editor->timerCallback();
        ASSERT_EQ (editor->startupView.get(), view) << shown;
        EXPECT_EQ (editor->ui->getParentComponent(), nullptr);
    }

    // The lowest value that counts as the end. The tick below destroys the view, so the raw
    // pointer must not be used after it.
    view->shownProgress = 0.995f;
    editor->timerCallback();
    EXPECT_EQ (editor->startupView, nullptr);
    EXPECT_EQ (editor->ui->getParentComponent(), editor.get());
    EXPECT_TRUE (editor->ui->isVisible());
}

TEST_F (StartupSequence, ResizingDuringTheViewsStartsThePrePaintingAgainAtTheNewSize)
{
    gate.allow (1000);
    editor->timerCallback();
    ASSERT_TRUE (waitForLoads (*editor->startupView->loader, 40));
    editor->startupView->timerCallback();
    editor->timerCallback(); // the controls
    editor->timerCallback(); // the first view
    editor->timerCallback();
    editor->timerCallback();
    const auto& room = *editor->ui->view;
    ASSERT_EQ (room.startupIndex, 3);
    // Three views done. With 6 entries that is 0.82 + 3 x 0.03 = 0.91, while the restart at index
    // 1 works out to 0.85; the higher value has to stay.
    const auto target = editor->startupView->targetProgress;

    editor->setSize (1140, 630);
    EXPECT_EQ (editor->ui->getBounds(), juce::Rectangle<int> (1140, 630));
    editor->timerCallback();
    EXPECT_EQ (room.startupIndex, 1);
    EXPECT_EQ (room.startupSize, juce::Rectangle<int> (1140, 630));
    EXPECT_EQ (room.startupScratch.getBounds(), juce::Rectangle<int> (1140, 630));
    // The bar never goes back.
    EXPECT_EQ (editor->startupView->targetProgress, target);
}

//==============================================================================
TEST (StartupArtwork, SplashIsLookedForBesideTheArtworkAndNothingWithoutAnArtworkFolder)
{
    struct Case
    {
        juce::StringArray splashes;
        const char* expected;
    };

    const Case cases[] = {
        { {}, nullptr },
        { { "assets/splash.png" }, "assets/splash.png" },
        { { "app/assets/splash.png" }, "app/assets/splash.png" },
        { { "assets/splash.png", "app/assets/splash.png" }, "assets/splash.png" },
    };

    TestHome home;
    ZbProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.splashes.joinIntoString (", "));
        const auto root = tov::test::makeUniqueFolder ("tov-startup-splash");
        // The splash paths of the cases are relative to Resources, two levels above the artwork
        // folder.
        const auto art = root.getChildFile ("Resources/render/ui");
        juce::PNGImageFormat png;
        writePicture (art.getChildFile ("room.png"), png, juce::Colours::grey);
        for (const auto& splash : c.splashes)
            writePicture (root.getChildFile ("Resources").getChildFile (splash), png, juce::Colours::white);

        {
            // The inner scope closes the editor before its folder is deleted and before the next
            // case, because createEditorIfNeeded returns an editor that is still open instead of
            // making another.
            auto editor = openEditor (processor, art);
            editor->timerCallback();
            const auto& view = *editor->startupView;
            const auto expected = c.expected != nullptr ? root.getChildFile ("Resources").getChildFile (c.expected) : juce::File();
            EXPECT_EQ (view.splashFile, expected);
            // boot.jpg and room.png, plus the splash if one is found. boot.jpg is listed first
            // although no such file was written here.
            ASSERT_EQ (view.files.size(), c.expected != nullptr ? 3 : 2);
            EXPECT_EQ (view.files[0], art.getChildFile ("boot.jpg"));
            if (c.expected != nullptr)
            {
                EXPECT_EQ (view.files[1], expected);
            }
        }
        root.deleteRecursively();
    }

    // No artwork folder at all: nothing is looked up at the file-system root and the
    // sequence goes straight on to the controls.
    auto editor = openEditor (processor, {});
    editor->timerCallback();
    auto& view = *editor->startupView;
    EXPECT_EQ (view.bootFile, juce::File());
    EXPECT_EQ (view.splashFile, juce::File());
    EXPECT_TRUE (view.files.isEmpty());
    // With no files to wait for, the second tick builds the controls without the view having
    // ticked.
    editor->timerCallback();
    EXPECT_NE (editor->ui, nullptr);
}
} // namespace
} // namespace TOV_UNITY_ID
