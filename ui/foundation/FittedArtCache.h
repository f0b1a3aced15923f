#pragma once

#include <juce_graphics/juce_graphics.h>

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>

namespace ZB
{
/** The process-wide registry of pictures fitted to a size (a close-up's photograph placed
    to fill the window, with its sprite over it), shared by every room view of the process.

    A caller describes the picture by a Key. When an equal picture is cached, or is being
    rendered on another thread, the caller gets that one; otherwise it receives a Pending,
    renders the picture outside the lock and hands it to complete(). Each key is rendered
    once however many threads ask at the same time. A picture stays cached only while
    somebody besides the cache holds it, within 32 pictures and 192 MiB, least recently
    used dropped first. */
class FittedArtCache
{
public:
    /** What a fitted picture is made from. Images compare by identity (the same pixel
        data), the transform's six numbers exactly as floats (so NaN never matches). */
    struct Key
    {
        juce::Image source;
        juce::Image overlay;
        juce::AffineTransform transform;
        int overlayX = 0, overlayY = 0, overlayW = 0, overlayH = 0;
        int width = 0, height = 0;
        /** The framework's resampling quality, or -1 to leave the context's default. */
        int quality = -1;

        bool operator== (const Key& other) const noexcept;
    };

    struct Entry
    {
        Key key;
        juce::Image picture;
        juce::uint64 cost = 0; // width x height x 4 bytes, whatever the picture holds
    };

    /** A rendering in flight. Waiters sleep on `wake` until `done`. */
    struct Pending
    {
        Key key;
        juce::uint64 generation = 0;
        juce::Image result;
        bool done = false;
        std::condition_variable wake;
    };

    /** Either a picture (possibly null) or a Pending the caller must render and complete.
        Dropping the Pending without completing it completes it with no picture, so an
        early return or an exception while rendering never leaves a waiter asleep. */
    struct Lookup
    {
        juce::Image picture;
        std::shared_ptr<Pending> pending;
    };

    /** The process-wide cache: 201326592 bytes (192 MiB), 32 pictures. [any thread] */
    static FittedArtCache& shared();

    /** A separate cache with other limits; for tests. Outstanding Pendings must be
        dropped before it is destroyed. */
    FittedArtCache (juce::uint64 budgetBytes, juce::uint64 maxEntryCount);

    /** Registers one client (a room view). [any thread] */
    void addClient();

    /** Unregisters one client. The last one to leave empties the cache, and renderings
        still in flight are then not cached; otherwise unheld pictures are dropped.
        [any thread] */
    void releaseClient();

    /** The cached picture for the key, the result of an equal rendering in flight (waiting
        for it), or a new Pending. A key without a source or with a size not above 0 gives
        a null picture and leaves the cache alone. [any thread] */
    Lookup lookup (const Key& key);

    /** Hands over the picture rendered for a Pending: wakes its waiters and caches it when
        it is not null, a client is registered, no last client left since the lookup and it
        fits the budget. A second completion of the same Pending does nothing. [any thread] */
    void complete (const std::shared_ptr<Pending>& pending, const juce::Image& picture);

    /** Drops every picture that nobody but the cache holds. [any thread] */
    void purgeUnheld();

    /** The names the room view uses for lookup and purgeUnheld. */
    Lookup acquire (const Key& key) { return lookup (key); }
    void trim() { purgeUnheld(); }

    /** The fitted picture for a key: a cleared ARGB image of width x height, the source
        drawn through the transform and, when present with a positive size, the overlay's
        top-left overlayW x overlayH pixels drawn at (overlayX, overlayY) in the source's
        coordinates. Null for a key without a source or a size not above 0. A large picture is
        drawn in bands on up to four threads, the same pixels as in one pass. [any thread] */
    static juce::Image render (const Key& key);

    const juce::uint64 budget;
    const juce::uint64 maxEntries;

private:
    std::mutex mutex;
    std::list<Entry> entries; // most recently used first
    std::list<std::shared_ptr<Pending>> pending;
    juce::uint64 bytes = 0;
    juce::uint64 clients = 0;
    juce::uint64 generation = 0;

    void purgeUnheldLocked();
    void completeRecord (const std::shared_ptr<Pending>& record, const juce::Image& picture) noexcept;

    JUCE_DECLARE_NON_COPYABLE (FittedArtCache)
};
} // namespace ZB
