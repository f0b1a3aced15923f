/*
 * Drives a cache of ready-scaled pictures through its two-step protocol: a lookup gives back a
 * finished picture or a pending handle, and whoever gets the handle must render and complete it
 * while other threads asking for an equal key wait. The fit and needsRendering helpers run that
 * sequence, the first to obtain a picture, the second to learn whether it was missing. A picture
 * is kept just while a client is registered, so tests that expect a hit call addClient first. They
 * also hold the returned image, because a lookup drops pictures that nobody outside the cache
 * holds.
 */
#include "ui/foundation/FittedArtCache.h"
#include "tests/ui/foundation/ArtTestSupport.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <thread>

namespace TOV_UNITY_ID
{

using ZB::FittedArtCache;
using Key = FittedArtCache::Key;

namespace
{
// Each call allocates new pixel data, so two calls with equal arguments give images that compare
// unequal. The tests use this to get distinct keys from identical pixels.
juce::Image solid (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), colour);
    return image;
}

// At the default size a 4 x 3 source scaled by 2 fills the 8 x 6 picture exactly. Fields not set
// here keep the defaults of Key, so two calls with the same source and size give equal keys.
Key keyFor (const juce::Image& source, int width = 8, int height = 6)
{
    Key key;
    key.source = source;
    key.transform = juce::AffineTransform::scale (2.0f);
    key.width = width;
    key.height = height;
    return key;
}

/** Looks the key up and renders it when asked to, counting renderings. */
juce::Image fit (FittedArtCache& cache, const Key& key, std::atomic<int>* renders = nullptr)
{
    auto [picture, pending] = cache.lookup (key);
    // A null handle means there is nothing to render: a hit, a key that cannot be drawn, or a wait
    // on a rendering that was given up. In the last two cases the picture returned here is null as
    // well.
    if (pending == nullptr)
        return picture;
    if (renders != nullptr)
        ++*renders;
    picture = FittedArtCache::render (key);
    // Completing offers the picture to the cache and wakes the waiters. The local copy is returned
    // either way, so the caller gets its picture even when the cache declines to keep it.
    cache.complete (pending, picture);
    return picture;
}

// Tells a miss from a hit, but a miss is also rendered and completed here so that no handle stays
// in flight. The new picture has no holder outside the cache once this returns.
bool needsRendering (FittedArtCache& cache, const Key& key)
{
    auto result = cache.lookup (key);
    const bool pending = result.pending != nullptr;
    if (pending)
        cache.complete (result.pending, FittedArtCache::render (key));
    return pending;
}

/** Runs the call on another thread; false when it has not returned within ten seconds. */
template <typename Fn>
bool returnsPromptly (Fn&& fn)
{
    auto future = std::async (std::launch::async, std::forward<Fn> (fn));
    const bool done = future.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
    // The future of std::async waits for its task when destroyed, so returning after a timeout
    // would hang as well. Ending the process is the way out.
    if (!done)
        std::abort(); // a hang: nothing sensible is left to test
    return done;
}
} // namespace

TEST (FittedArtCache, KeysCompareImagesByIdentityAndNumbersExactly)
{
    // Image equality in JUCE means sharing the same pixel data, not having equal pixels.
    const auto source = solid (4, 4, juce::Colours::red);
    const auto key = keyFor (source);
    EXPECT_TRUE (key == keyFor (source));

    // Equal pixels in another image are another key.
    EXPECT_FALSE (key == keyFor (solid (4, 4, juce::Colours::red)));

    auto nudged = key;
    // The element is 0 in a pure scale, so this moves it to the smallest float above 0. A
    // comparison with any tolerance would miss the change.
    nudged.transform.mat12 = std::nextafter (nudged.transform.mat12, 1.0f);
    EXPECT_FALSE (key == nudged);

    auto withNan = key;
    withNan.transform.mat01 = std::nanf ("");
    // NaN is unequal to itself, so a key holding one does not even match itself. Such a key can
    // therefore never be found again.
    EXPECT_FALSE (withNan == withNan);

    // Pointers to members let one loop change a single field at a time. A further int field that
    // takes part in the comparison needs an entry here to be covered.
    int Key::*const ints[] = { &Key::overlayX, &Key::overlayY, &Key::overlayW, &Key::overlayH, &Key::width, &Key::height, &Key::quality };
    for (auto field : ints)
    {
        auto other = key;
        other.*field += 1;
        EXPECT_FALSE (key == other);
    }
    auto overlaid = key;
    overlaid.overlay = source;
    EXPECT_FALSE (key == overlaid);
}

TEST (FittedArtCache, TwoViewsShareOnePictureRenderedOnce)
{
    FittedArtCache cache (1 << 20, 32);
    cache.addClient();
    cache.addClient();
    const auto source = solid (4, 3, juce::Colours::red);
    std::atomic<int> renders{ 0 };

    {
        // The inner scope ends the life of both pictures before the last check, which leaves the
        // cache as their sole holder.
        const auto first = fit (cache, keyFor (source), &renders);
        const auto second = fit (cache, keyFor (source), &renders);
        EXPECT_EQ (renders.load(), 1);
        EXPECT_TRUE (first == second);
    }
    // Once nobody holds it, the next lookup drops it and the picture is rendered again.
    EXPECT_TRUE (needsRendering (cache, keyFor (source)));
}

TEST (FittedArtCache, ConcurrentRequestsForOneKeyRenderOnce)
{
    FittedArtCache cache (1 << 24, 32);
    cache.addClient();
    const auto source = solid (16, 16, juce::Colours::blue);
    const auto key = keyFor (source, 64, 64);
    std::atomic<int> renders{ 0 };
    std::atomic<int> ready{ 0 };
    constexpr int threads = 8;
    // Sized before the threads start, so each thread writes its own element and no lock is needed.
    std::vector<juce::Image> pictures (threads);

    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back ([&, i]
                           {
                               ++ready;
                               // Spinning until all eight threads have arrived makes their lookups
                               // overlap instead of running one after another.
                               while (ready.load() < threads)
                                   std::this_thread::yield();
                               auto [picture, pending] = cache.lookup (key);
                               if (pending != nullptr)
                               {
                                   ++renders;
                                   // Slow enough that the other threads arrive while it runs.
                                   juce::Thread::sleep (200);
                                   picture = FittedArtCache::render (key);
                                   cache.complete (pending, picture);
                               }
                               pictures[(size_t) i] = picture; });
    for (auto& t : pool)
        t.join();

    // One thread received the handle and the other seven waited inside lookup. A thread that came
    // late would still get a hit, because the renderer keeps its copy alive.
    EXPECT_EQ (renders.load(), 1);
    for (const auto& picture : pictures)
    {
        EXPECT_TRUE (picture.isValid());
        EXPECT_TRUE (picture == pictures.front());
    }
}

TEST (FittedArtCache, RenderingThatFailsOrThrowsReleasesWaiters)
{
    for (const bool throws : { false, true })
    {
        SCOPED_TRACE (throws ? "throws" : "returns early");
        FittedArtCache cache (1 << 20, 32);
        cache.addClient();
        const auto source = solid (4, 4, juce::Colours::green);
        const auto key = keyFor (source);

        // Kept behind a unique_ptr so the test can destroy the whole result, handle included, at a
        // chosen moment.
        auto renderer = std::make_unique<FittedArtCache::Lookup> (cache.lookup (key));
        ASSERT_NE (renderer->pending, nullptr);

        std::promise<FittedArtCache::Lookup> waiterResult;
        // This lookup blocks, since the key is already being rendered by the main thread. Had it
        // come after the handle was dropped, it would have received a handle of its own and the
        // checks below would fail.
        std::thread waiter ([&]
                            { waiterResult.set_value (cache.lookup (key)); });
        juce::Thread::sleep (100); // let the waiter reach the pending rendering

        if (throws)
        {
            try
            {
                // Moved into a local so that unwinding from the throw destroys the handle, as it
                // would in a renderer that runs out of memory.
                auto pending = std::move (renderer->pending);
                renderer.reset();
                throw std::bad_alloc();
            }
            catch (const std::bad_alloc&)
            {
            }
        }
        else
        {
            renderer.reset(); // gave up without completing
        }

        auto future = waiterResult.get_future();
        ASSERT_EQ (future.wait_for (std::chrono::seconds (10)), std::future_status::ready);
        const auto woken = future.get();
        waiter.join();
        // A woken waiter gets neither a picture nor the duty to render, so callers of lookup have
        // to cope with both being null.
        EXPECT_TRUE (woken.picture.isNull());
        EXPECT_EQ (woken.pending, nullptr);

        // Nothing was cached and nothing is left in flight: the next caller renders.
        returnsPromptly ([&]
                         { EXPECT_TRUE (needsRendering (cache, key)); });
    }
}

TEST (FittedArtCache, CompletingTwiceChangesNothing)
{
    FittedArtCache cache (1 << 20, 32);
    cache.addClient();
    const auto source = solid (4, 4, juce::Colours::green);
    auto lookup = cache.lookup (keyFor (source));
    const auto picture = FittedArtCache::render (keyFor (source));
    cache.complete (lookup.pending, picture);
    // The second completion brings a null image, which must not replace the picture stored by the
    // first.
    cache.complete (lookup.pending, juce::Image());
    // Dropping a handle that was completed must not count as giving up, or the stored picture
    // would be lost.
    lookup.pending.reset();
    // A miss would render a new image, which is unequal to the old one, so equality proves a hit.
    EXPECT_TRUE (fit (cache, keyFor (source)) == picture);
}

TEST (FittedArtCache, LeastRecentlyUsedIsEvictedBeyondTheEntryLimitEvenWhenHeld)
{
    // Each picture takes 8 x 6 x 4 = 192 bytes, so 33 of them stay far below the 192 MiB budget
    // and the entry limit alone can evict.
    FittedArtCache cache (201326592, 32);
    cache.addClient();
    // Holding every picture rules out the other reason for a miss, that of an unheld picture being
    // dropped.
    std::vector<juce::Image> sources, held;
    for (int i = 0; i < 33; ++i)
    {
        sources.push_back (solid (2, 2, juce::Colours::red));
        held.push_back (fit (cache, keyFor (sources.back())));
        // After 32 insertions the cache is full. Looking up picture 0 makes it recent, so
        // inserting picture 32 pushes out picture 1 instead.
        if (i == 31)
        {
            EXPECT_TRUE (fit (cache, keyFor (sources[0])) == held[0]); // touch: 1 is now the oldest
        }
    }
    EXPECT_TRUE (fit (cache, keyFor (sources[0])) == held[0]);
    EXPECT_TRUE (fit (cache, keyFor (sources[32])) == held[32]);
    EXPECT_TRUE (needsRendering (cache, keyFor (sources[1])));
    EXPECT_TRUE (held[1].isValid()); // the holder keeps its picture
}

TEST (FittedArtCache, ByteBudgetEvictsAndOversizedPicturesAreNotCached)
{
    // Budget for two 10 x 10 pictures (400 bytes each).
    FittedArtCache cache (800, 32);
    cache.addClient();
    const auto a = solid (2, 2, juce::Colours::red), b = solid (2, 2, juce::Colours::red), c = solid (2, 2, juce::Colours::red);
    const auto pa = fit (cache, keyFor (a, 10, 10));
    const auto pb = fit (cache, keyFor (b, 10, 10));
    // A third picture would bring the total to 1200 bytes, so the oldest, a, goes although pa
    // still holds it.
    const auto pc = fit (cache, keyFor (c, 10, 10));
    EXPECT_TRUE (fit (cache, keyFor (c, 10, 10)) == pc);
    EXPECT_TRUE (fit (cache, keyFor (b, 10, 10)) == pb);
    EXPECT_TRUE (needsRendering (cache, keyFor (a, 10, 10)));

    // 15 x 14 x 4 = 840 bytes: handed out, never cached.
    std::atomic<int> renders{ 0 };
    const auto big = fit (cache, keyFor (a, 15, 14), &renders);
    EXPECT_TRUE (big.isValid());
    // The first big picture is still held, so the second rendering shows it was not stored at all,
    // not that it was dropped for want of a holder.
    fit (cache, keyFor (a, 15, 14), &renders);
    EXPECT_EQ (renders.load(), 2);
}

TEST (FittedArtCache, NothingIsCachedWithoutClientsOrAcrossTheLastClientLeaving)
{
    FittedArtCache cache (1 << 20, 32);
    const auto source = solid (4, 4, juce::Colours::red);
    std::atomic<int> renders{ 0 };
    const auto held = fit (cache, keyFor (source), &renders);
    // The picture is still held at this point; the second rendering comes from having no client.
    fit (cache, keyFor (source), &renders);
    EXPECT_EQ (renders.load(), 2);

    // A rendering in flight while the last client leaves (and a new one arrives) is handed
    // to its caller but not cached.
    cache.addClient();
    auto lookup = cache.lookup (keyFor (source));
    ASSERT_NE (lookup.pending, nullptr);
    cache.releaseClient();
    // The client count is back to one before the rendering completes, so the count at that moment
    // cannot show that the cache was emptied in between. The rendering must still be recognised as
    // belonging to the earlier period.
    cache.addClient();
    const auto late = FittedArtCache::render (keyFor (source));
    cache.complete (lookup.pending, late);
    EXPECT_TRUE (needsRendering (cache, keyFor (source)));

    // The last client leaving empties the cache even of held pictures.
    const auto kept = fit (cache, keyFor (source, 9, 9));
    EXPECT_TRUE (fit (cache, keyFor (source, 9, 9)) == kept);
    cache.releaseClient();
    cache.addClient();
    EXPECT_TRUE (needsRendering (cache, keyFor (source, 9, 9)));
}

TEST (FittedArtCache, ReleasingOneOfSeveralClientsKeepsHeldPictures)
{
    FittedArtCache cache (1 << 20, 32);
    cache.addClient();
    cache.addClient();
    const auto a = solid (4, 4, juce::Colours::red);
    const auto heldA = fit (cache, keyFor (a));
    cache.releaseClient();
    // A purge may drop only what nobody outside holds; heldA keeps its entry in place.
    cache.purgeUnheld();
    EXPECT_TRUE (fit (cache, keyFor (a)) == heldA);
}

TEST (FittedArtCache, KeysWithoutPictureOrSizeGiveNothing)
{
    FittedArtCache cache (1 << 20, 32);
    cache.addClient();
    const auto source = solid (4, 4, juce::Colours::red);
    // Zero width, zero height, negative width and a null source. With no handle given out, the
    // caller has nothing to complete.
    for (const auto& key : { keyFor (source, 0, 5), keyFor (source, 5, 0), keyFor (source, -1, 5), keyFor (juce::Image(), 5, 5) })
    {
        const auto result = cache.lookup (key);
        EXPECT_TRUE (result.picture.isNull());
        EXPECT_EQ (result.pending, nullptr);
        EXPECT_TRUE (FittedArtCache::render (key).isNull());
    }

    // A NaN transform never matches, so such a picture is rendered every time.
    auto nan = keyFor (source);
    nan.transform.mat00 = std::nanf ("");
    std::atomic<int> renders{ 0 };
    // Held on purpose, so that the second rendering can come only from the key not matching.
    const auto held = fit (cache, nan, &renders);
    fit (cache, nan, &renders);
    EXPECT_EQ (renders.load(), 2);
}

TEST (FittedArtCache, RenderPlacesSourceAndOverlayThroughTheTransform)
{
    const auto source = solid (10, 10, juce::Colours::red);
    auto overlay = solid (6, 6, juce::Colours::blue);
    overlay.clear ({ 0, 0, 2, 2 }, juce::Colours::lime); // only the top-left 2 x 2 is drawn

    Key key;
    key.source = source;
    key.overlay = overlay;
    // The 10 x 10 source covers 5 to 25 on both axes of the picture.
    key.transform = juce::AffineTransform::scale (2.0f).translated (5.0f, 5.0f);
    key.overlayX = 3;
    key.overlayY = 4;
    key.overlayW = 2;
    key.overlayH = 2;
    key.width = 40;
    key.height = 30;
    key.quality = (int) juce::Graphics::lowResamplingQuality;

    const auto picture = FittedArtCache::render (key);
    ASSERT_EQ (picture.getFormat(), juce::Image::ARGB);
    ASSERT_EQ (picture.getBounds(), juce::Rectangle<int> (40, 30));
    EXPECT_EQ (picture.getPixelAt (2, 2).getAlpha(), 0); // left of the source
    EXPECT_EQ (picture.getPixelAt (24, 24), juce::Colours::red);
    EXPECT_EQ (picture.getPixelAt (26, 10).getAlpha(), 0); // right of the source (5 + 20)
    // Overlay at (3, 4) 2 x 2 in source pixels: (11, 13) to (15, 17) on the picture.
    EXPECT_EQ (picture.getPixelAt (12, 14), juce::Colours::lime);
    // The last overlay pixel. Were the whole 6 x 6 overlay squeezed into the 2 x 2 place, blue
    // would show here instead of lime.
    EXPECT_EQ (picture.getPixelAt (14, 16), juce::Colours::lime);
    EXPECT_EQ (picture.getPixelAt (16, 18), juce::Colours::red);

    key.overlayW = 0;
    EXPECT_EQ (FittedArtCache::render (key).getPixelAt (12, 14), juce::Colours::red);
}

TEST (FittedArtCache, LargePictureIsTheSameAsDrawnInOnePass)
{
    // Drawn in bands on several threads at this size; the pixels must be those of one pass.
    juce::Image source (juce::Image::RGB, 380, 210, false);
    // Noise makes a shifted or blended band edge visible at nearly any pixel, and the fixed seed
    // repeats the same picture on every run.
    juce::Random random (3);
    for (int y = 0; y < source.getHeight(); ++y)
        for (int x = 0; x < source.getWidth(); ++x)
            source.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));
    // Half transparent, so an overlay painted twice where two bands meet would give a different
    // colour.
    auto overlay = solid (60, 30, juce::Colours::blue.withAlpha (0.5f));

    Key key;
    key.source = source;
    key.overlay = overlay;
    key.overlayX = 101;
    key.overlayY = 57;
    key.overlayW = 60;
    key.overlayH = 30;
    // The fractional offset puts source pixels off the picture's pixel grid, so bands have to
    // agree on sub-pixel positions too.
    key.transform = juce::AffineTransform::scale (8.0f).translated (-0.5f, -0.25f);
    key.width = 3040;
    key.height = 1680;

    juce::Image onePass (juce::Image::ARGB, key.width, key.height, true);
    {
        juce::Graphics g (onePass);
        g.drawImageTransformed (source, key.transform);
        g.addTransform (key.transform);
        g.drawImage (overlay, 101, 57, 60, 30, 0, 0, 60, 30);
    }

    const auto picture = FittedArtCache::render (key);
    ASSERT_EQ (picture.getBounds(), onePass.getBounds());
    const juce::Image::BitmapData a (picture, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (onePass, juce::Image::BitmapData::readOnly);
    int differing = 0;
    // Rows are compared one by one over their used bytes, because a line in memory may be longer
    // than width times pixel stride. The result counts differing rows, not pixels.
    for (int y = 0; y < key.height; ++y)
        differing += std::memcmp (a.getLinePointer (y), b.getLinePointer (y), (size_t) (key.width * a.pixelStride)) != 0 ? 1 : 0;
    EXPECT_EQ (differing, 0);
}

TEST (FittedArtCache, SharedInstanceHasTheProductLimits)
{
    auto& cache = FittedArtCache::shared();
    EXPECT_EQ (&cache, &FittedArtCache::shared());
    EXPECT_EQ (cache.budget, 201326592u);
    EXPECT_EQ (cache.maxEntries, 32u);
}
} // namespace TOV_UNITY_ID
