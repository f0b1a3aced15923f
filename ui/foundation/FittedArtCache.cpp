/*
 * Keeps fitted pictures in a list ordered by use, with a second list of renderings in flight, both
 * guarded by one mutex. A lookup answers from the first list, waits on the second, or adds a
 * record and hands the caller a handle to it. The caller renders without the lock and calls
 * complete, and completeRecord then stores the result, caches it if allowed and wakes the waiters.
 * Dropping the handle leads to the same function, so a record is finished by either route and only
 * once.
 */
#include "ui/foundation/FittedArtCache.h"

#include "ui/foundation/BandedPaint.h"

namespace ZB
{
bool FittedArtCache::Key::operator== (const Key& other) const noexcept
{
    const auto& a = transform;
    const auto& b = other.transform;
    return source == other.source && overlay == other.overlay && a.mat00 == b.mat00 && a.mat01 == b.mat01 && a.mat02 == b.mat02 && a.mat10 == b.mat10 && a.mat11 == b.mat11 && a.mat12 == b.mat12 && overlayX == other.overlayX && overlayY == other.overlayY && overlayW == other.overlayW && overlayH == other.overlayH && width == other.width && height == other.height && quality == other.quality;
}

FittedArtCache& FittedArtCache::shared()
{
    static FittedArtCache instance (201326592, 32);
    return instance;
}

FittedArtCache::FittedArtCache (juce::uint64 budgetBytes, juce::uint64 maxEntryCount)
    : budget (budgetBytes)
    , maxEntries (maxEntryCount)
{
}

void FittedArtCache::addClient()
{
    const std::scoped_lock lock (mutex);
    ++clients;
}

void FittedArtCache::releaseClient()
{
    const std::scoped_lock lock (mutex);
    // The count is unsigned, so the test for zero keeps an extra release from wrapping it round.
    if (clients > 0 && --clients == 0)
    {
        entries.clear();
        bytes = 0;
        // Records made before this point carry the old number, so their pictures stay out of the
        // cache even if a new client registers before they finish.
        ++generation;
        return;
    }
    purgeUnheldLocked();
}

void FittedArtCache::purgeUnheld()
{
    const std::scoped_lock lock (mutex);
    purgeUnheldLocked();
}

void FittedArtCache::purgeUnheldLocked()
{
    for (auto it = entries.begin(); it != entries.end();)
    {
        // A count of 1 is the entry's own reference, so nobody else is using the picture.
        if (it->picture.getReferenceCount() <= 1)
        {
            bytes -= it->cost;
            it = entries.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

FittedArtCache::Lookup FittedArtCache::lookup (const Key& key)
{
    if (key.source.isNull() || key.width <= 0 || key.height <= 0)
        return {};

    std::shared_ptr<Pending> record;
    {
        std::unique_lock lock (mutex);
        // Purging comes before the search, so a picture everyone has let go of is rendered again
        // even when this call asks for it.
        purgeUnheldLocked();

        for (auto it = entries.begin(); it != entries.end(); ++it)
        {
            if (it->key == key)
            {
                // Splicing relinks the node at the front without copying the entry, which keeps
                // the list in order of use.
                entries.splice (entries.begin(), entries, it);
                return { entries.front().picture, nullptr };
            }
        }

        for (const auto& inFlight : pending)
        {
            if (inFlight->key == key)
            {
                const auto waitedFor = inFlight; // keeps it alive once completed and removed
                // The wait releases the mutex, so the renderer can finish. A thread that still
                // holds the Pending for this key must not look it up again, as it would wait for
                // itself.
                waitedFor->wake.wait (lock, [&]
                                      { return waitedFor->done; });
                return { waitedFor->result, nullptr };
            }
        }

        try
        {
            record = std::make_shared<Pending>();
            record->key = key;
            record->generation = generation;
            pending.push_back (record);
        }
        catch (const std::bad_alloc&)
        {
            // Harmless when push_back itself threw and the record never entered the list.
            if (record != nullptr)
                pending.remove (record);
            return {};
        }
    }

    // The caller's handle points at the same record; when its last copy goes without
    // complete() having run, the record is completed empty so waiters never hang.
    try
    {
        // This handle has its own reference count, and its deleter frees nothing: it keeps the
        // record alive and completes it when the last copy goes.
        std::shared_ptr<Pending> handle (record.get(), [this, record] (Pending*)
                                         { completeRecord (record, {}); });
        return { {}, std::move (handle) };
    }
    catch (const std::bad_alloc&)
    {
        // The deleter has already completed the record empty.
        return {};
    }
}

void FittedArtCache::complete (const std::shared_ptr<Pending>& handle, const juce::Image& picture)
{
    if (handle == nullptr)
        return;

    // Find the owning pointer of the record the handle names, so it outlives the wake-up.
    std::shared_ptr<Pending> record;
    {
        const std::scoped_lock lock (mutex);
        for (const auto& inFlight : pending)
            if (inFlight.get() == handle.get())
                record = inFlight;
    }
    if (record == nullptr)
        return; // already completed

    completeRecord (record, picture);
}

void FittedArtCache::completeRecord (const std::shared_ptr<Pending>& record, const juce::Image& picture) noexcept
{
    {
        const std::scoped_lock lock (mutex);
        // After a normal complete the handle's deleter still arrives here later, and this check
        // turns that into a no-op.
        if (record->done)
            return;

        record->result = picture;
        record->done = true;

        // Widened before multiplying so that large sizes cannot overflow an int. A 1920 x 1080
        // picture costs 8294400 bytes, so 24 of them fill the shared budget before the entry limit
        // is reached.
        const auto cost = (juce::uint64) record->key.width * (juce::uint64) record->key.height * 4u;
        if (picture.isValid() && clients > 0 && record->generation == generation && maxEntries > 0 && cost <= budget)
        {
            try
            {
                entries.push_front ({ record->key, picture, cost });
                bytes += cost;
                // The new entry fits the budget by itself and sits at the front, so the loop ends
                // before dropping it.
                while (entries.size() > maxEntries || bytes > budget)
                {
                    bytes -= entries.back().cost;
                    entries.pop_back();
                }
            }
            catch (const std::bad_alloc&)
            {
                // Out of memory: the picture is handed out but not cached.
            }
        }

        // Removed under the same lock that cached the picture, so no lookup can find a cached key
        // in neither list.
        pending.remove (record);
    }
    record->wake.notify_all();
}

juce::Image FittedArtCache::render (const Key& key)
{
    if (key.source.isNull() || key.width <= 0 || key.height <= 0)
        return {};

    juce::Image picture (juce::Image::ARGB, key.width, key.height, true);
    // A photograph fitted to a large window is millions of samples: shared out in bands.
    paintInBands (picture, [&key] (juce::Graphics& g)
                  {
                      if (key.quality >= 0)
                          g.setImageResamplingQuality ((juce::Graphics::ResamplingQuality) key.quality);
                      g.drawImageTransformed (key.source, key.transform);

                      if (key.overlay.isValid() && key.overlayW > 0 && key.overlayH > 0)
                      {
                          // The overlay's position is in source coordinates, so it goes through
                          // the same transform as the source and stays aligned with it.
                          g.addTransform (key.transform);
                          g.drawImage (key.overlay, key.overlayX, key.overlayY, key.overlayW, key.overlayH, 0, 0, key.overlayW, key.overlayH);
                      } });
    return picture;
}
} // namespace ZB
