/*
 * Keeps the tape deck and its list of recent songs and takes in step as entries are opened,
 * recorded, removed or lost from disk. A song replaced by a take is parked in tapeSongBeforeTake
 * with its loop settings, and takeOffDeck() puts it back; tapeTakeSong marks which loaded song is
 * a take. Code that changes the stored list sets tapeRecentStale, and recentLoops() reads the list
 * again on its next call. tapeTick() has to run regularly, since it checks for a vanished file,
 * expires the notice and drops outdated take state.
 */
#include "TovView.h"

#include "common/AppPaths.h"
#include "common/UnityId.h"
#include "practice/TapeRecorder.h"

// The deck's recent list: its cache, loading an entry back, takes on and off the deck,
// removals, files that vanished under the deck, the notice line and the REC key.
// [message thread]

namespace TOV_UNITY_ID
{
namespace
{
// Holds songLock, a spin lock, just long enough to copy the pointer. Callers then compare and read
// their own copy rather than touching tape.song unlocked.
ZB::Tape::SongPtr listSongOf (ZB::Tape& tape)
{
    const juce::SpinLock::ScopedLockType lock (tape.songLock);
    return tape.song;
}

// No song gives an empty path, so callers can compare paths without a null check first.
juce::String listPathOf (const ZB::Tape::SongPtr& song)
{
    return song != nullptr ? song->file.getFullPathName() : juce::String();
}

/** The take number in an entry name such as "take 3 - 0:42"; 0 when it has none. */
int listTakeNumber (const juce::String& name)
{
    // The search ignores case, and getIntValue() stops at the first non-digit, so "3 - 0:42"
    // yields 3.
    const auto rest = name.fromFirstOccurrenceOf ("take ", false, true);
    return rest.isNotEmpty() ? rest.getIntValue() : 0;
}
} // namespace
} // namespace TOV_UNITY_ID

// Returns a reference to the cache, whose contents are replaced by a later call that refreshes it.
// Without a tape the cache is emptied first, so no old entries show.
const std::vector<ZB::Tape::Loop>& TovView::recentLoops()
{
    if (tape == nullptr)
    {
        tapeRecentCache.clear();
        return tapeRecentCache;
    }
    // The signed 32-bit difference keeps the age right when a 32-bit clock wraps round to zero.
    const auto now = tapeClock();
    // The main UI asks for a fresh read after a song load by zeroing recentReadMs.
    if (tapeRecentStale || recentReadMs == 0.0 || (juce::int32) (now - tapeRecentCacheMs) > 2000)
    {
        tapeRecentCache = tape->recent();
        tapeRecentCacheMs = now;
        tapeRecentStale = false;
        // Zero means "read again", so a clock reading of 0 is stored as 1 to avoid a needless
        // second read.
        recentReadMs = juce::jmax (1.0, (double) now);
    }
    return tapeRecentCache;
}

// Limits the scroll position on reading and leaves tapeRecentTop as it is. With 12 entries and 5
// rows the top row can be at most 7; with fewer entries than rows it is 0.
int TovView::recentScroll()
{
    const auto n = (int) recentLoops().size();
    return juce::jlimit (0, juce::jmax (0, n - tapeRows()), tapeRecentTop);
}

// Opens a list entry by one of three routes when its file exists: a take goes through
// takeToDeck(), the song parked under the current take is put back, and other songs are recalled.
// An entry without a file leaves the list, and the deck too if it is loaded.
void TovView::tapeLoadEntry (const ZB::Tape::Loop& entry)
{
    using namespace TOV_UNITY_ID;
    if (tape == nullptr)
        return;
    const auto current = listSongOf (*tape);
    // A relative path becomes an empty File, which fails the existence test and so falls through
    // to the branches for missing files.
    const juce::File file (juce::File::isAbsolutePath (entry.file) ? entry.file : juce::String());

    if (AppPaths::existsAsFile (file))
    {
        if (entry.take)
        {
            takeToDeck (file);
            ZB::Tape::moveToTop (file);
            tapeRecentStale = true;
        }
        else if (tapeTakeSong != nullptr && tapeTakeSong == current && tapeSongBeforeTake != nullptr && listPathOf (tapeSongBeforeTake) == entry.file)
        {
            // Putting the parked song back restores its loop settings as well, without loading the
            // file again.
            if (takeOffDeck())
                tape->play();
            ZB::Tape::moveToTop (file);
            tapeRecentStale = true;
        }
        else
        {
            // Recalling the song already on the deck neither stops playback nor marks a file as
            // loading.
            if (current == nullptr || listPathOf (current) != entry.file)
            {
                tape->playing = false;
                tapeLoadingFile = entry.file;
            }
            // The view may be gone when the load ends, hence the SafePointer, and the path is
            // copied because the entry is only a reference. An empty message means success.
            tape->recall (entry, [safe = juce::Component::SafePointer<TovView> (this), path = entry.file] (const juce::String& message)
                          {
                if (safe == nullptr)
                    return;
                safe->tapeLoadingFile = {};
                if (message.isEmpty() && safe->tape != nullptr)
                {
                    safe->tape->play();
                    ZB::Tape::moveToTop (juce::File (path));
                }
                safe->tapeRecentStale = true;
                safe->repaint(); });
        }
    }
    else if (entry.file == listPathOf (current))
    {
        // Setting the due flag gets past the once-a-second limit in deckFileCheck(), which then
        // clears the deck and sets its own notice.
        tapeFileCheckDue = true;
        deckFileCheck();
    }
    else
    {
        if (juce::File::isAbsolutePath (entry.file))
            ZB::Tape::forget (juce::File (entry.file));
        else
            ZB::Tape::forgetListed (entry.file); // a relative path names no file to forget
        tapeRecentStale = true;
        tape->notice = "that file is not there any more - it is off the list";
    }
    repaint();
}

// Loads a take and parks the song it replaces. A call during another load is ignored, and a take
// already on the deck just plays on.
void TovView::takeToDeck (const juce::File& file, bool)
{
    using namespace TOV_UNITY_ID;
    if (tape == nullptr || tape->loading.load())
        return;
    if (!AppPaths::existsAsFile (file))
    {
        ZB::Tape::forget (file);
        tapeRecentStale = true;
        tapeNotice = "that take is not in the folder any more";
        repaint();
        return;
    }
    const auto current = listSongOf (*tape);
    if (current != nullptr && current->file.getFullPathName().equalsIgnoreCase (file.getFullPathName()))
    {
        tape->play();
        repaint();
        return;
    }
    // Only a song that is not the current take is parked. Going from song A to take 2 and then
    // take 3 therefore keeps A as the song to return to.
    if (current != nullptr && current != tapeTakeSong)
    {
        tapeSongBeforeTake = current;
        tapeLoopBeforeTake = {};
        tapeLoopBeforeTake.a = tape->a.load();
        tapeLoopBeforeTake.b = tape->b.load();
        tapeLoopBeforeTake.speed = tape->speed.load();
        tapeLoopBeforeTake.ramp = tape->ramp.load();
        tapeLoopBeforeTake.cap = tape->cap.load();
        tapeLoopBeforeTake.loop = tape->loop.load();
    }
    else if (current == nullptr)
        tapeSongBeforeTake = nullptr;

    tape->playing = false;
    tapeLoadingFile = file.getFullPathName();
    tape->load (file, [safe = juce::Component::SafePointer<TovView> (this)] (const juce::String& message)
                {
        if (safe == nullptr)
            return;
        safe->tapeLoadingFile = {};
        if (message.isEmpty() && safe->tape != nullptr)
        {
            auto* t = safe->tape;
            // The take is marked only once its load has succeeded, because takeOffDeck() compares
            // this pointer with the song on the deck.
            safe->tapeTakeSong = listSongOf (*t);
            // The deck may still carry the practice speed of the song before, so a take starts at
            // normal speed with no ramp.
            t->speed = 1.0f;
            t->ramp = 0.0f;
            t->cap = 1.0f;
            t->play();
        }
        safe->repaint(); });
}

// Returns true when a song is left on the deck. If the current song is not a take, nothing
// changes; if it is, the parked song returns, or the deck is emptied when there is none or it
// cannot be put back.
bool TovView::takeOffDeck()
{
    using namespace TOV_UNITY_ID;
    if (tape == nullptr)
        return false;
    const auto current = listSongOf (*tape);
    if (tapeTakeSong != nullptr && tapeTakeSong == current)
    {
        bool restored = false;
        if (tapeSongBeforeTake != nullptr)
            restored = tape->put (tapeSongBeforeTake, tapeLoopBeforeTake);
        if (!restored)
            tape->put (nullptr, {});
        tapeTakeSong = nullptr;
        tapeSongBeforeTake = nullptr;
        return restored;
    }
    return current != nullptr;
}

// Removes the single path in tapePendingRemoval, or the whole selection when that is empty. The
// paths are copied into gone first, so clearing the selection later does not affect the work.
void TovView::removeRecentNow()
{
    using namespace TOV_UNITY_ID;
    if (tape == nullptr)
        return;
    const bool ofSelection = tapePendingRemoval.isEmpty();
    const std::set<juce::String> gone = ofSelection ? tapeSelection : std::set<juce::String>{ tapePendingRemoval };

    // Must come before the take is taken off: if take 3 and the song parked under it are both
    // going, takeOffDeck() then finds nothing to restore and empties the deck.
    if (tapeSongBeforeTake != nullptr && gone.count (listPathOf (tapeSongBeforeTake)) != 0)
        tapeSongBeforeTake = nullptr;

    // Taking a take off may bring back the song before it, which may be going too.
    for (int pass = 0; pass < 2; ++pass)
    {
        const auto current = listSongOf (*tape);
        if (current == nullptr || gone.count (listPathOf (current)) == 0)
            break;
        if (pass == 1 && tape->loading.load())
            break;
        tape->playing = false;
        if (current == tapeTakeSong)
            takeOffDeck();
        else
            tape->put (nullptr, {});
    }

    for (const auto& path : gone)
        if (juce::File::isAbsolutePath (path))
            ZB::Tape::forget (juce::File (path));

    if (ofSelection)
    {
        tapeSelection.clear();
        tapeSelecting = false;
    }
    tapePendingRemoval = {};
    tapeRecentStale = true;
    repaint();
}

// Looks on disk at most once a second unless tapeFileCheckDue is set. The time is stamped before
// the early returns, so a check skipped during a load waits for the next interval.
void TovView::deckFileCheck()
{
    using namespace TOV_UNITY_ID;
    const auto now = tapeClock();
    if (!tapeFileCheckDue && (juce::int32) (now - tapeFileCheckMs) <= 999)
        return;
    tapeFileCheckDue = false;
    tapeFileCheckMs = now;

    if (tape == nullptr || tape->loading.load())
        return;
    const auto current = listSongOf (*tape);
    if (current == nullptr)
        return;
    const auto file = current->file;
    // A song with no path has no file to lose, so it stays on the deck.
    if (file.getFullPathName().isEmpty() || AppPaths::existsAsFile (file))
        return;

    ZB::Tape::forget (file);
    tapeRecentStale = true;
    if (current == tapeTakeSong)
        takeOffDeck();
    else
        tape->put (nullptr, {});
    tape->notice = "that file was deleted - it is off the list";
    repaint();
}

void TovView::recToggle()
{
    if (recorder == nullptr)
        return;
    // The plug-in starts no takes; REC only ends one that runs.
    if (recorder->active.load())
        recorder->stop();
    else
        tapeNotice = "in a DAW, record on the track";
    repaint();
}

// Lists a finished take once. Calling it repeatedly is harmless, because tapeTakesSeen remembers
// the take numbers already handled.
void TovView::takeArrived()
{
    if (recorder == nullptr || tape == nullptr || recorder->active.load() || recorder->lastTake == nullptr)
        return;
    const auto& take = *recorder->lastTake;
    if (!take.ok || tapeTakesSeen.count (take.number) != 0)
        return;
    tapeTakesSeen.insert (take.number);

    // The mix is listed when the take was recorded with a song and its file exists; otherwise the
    // guitar recording stands for the take.
    const auto file = take.withSong && take.mix.existsAsFile() ? take.mix : take.guitar;
    ZB::Tape::Loop entry;
    entry.file = file.getFullPathName();
    // listTakeNumber() reads the number back from this name when the take is deleted, so the "take
    // N" start has to stay.
    entry.name = "take " + juce::String (take.number) + " - " + mmss (take.seconds);
    // The loop end is set to the full length of the take.
    entry.b = take.seconds;
    entry.take = true;
    entry.at = take.finishedAt;
    ZB::Tape::insertRecent (entry);
    tapeRecentStale = true;
    repaint();
}

// Stores the target first, since deleteTakeNow() takes no arguments. With onDeleteTake set,
// deletion waits for a later call to deleteTakeNow(); without it, the take is deleted at once.
void TovView::askDeleteTake (const ZB::Tape::Loop& entry)
{
    using namespace TOV_UNITY_ID;
    if (!entry.take)
        return;
    tapeDeleteTakeFile = entry.file;
    tapeDeleteTakeNumber = listTakeNumber (entry.name);
    if (onDeleteTake)
        onDeleteTake (tapeDeleteTakeNumber);
    else
        deleteTakeNow();
}

void TovView::deleteTakeNow()
{
    using namespace TOV_UNITY_ID;
    if (tape == nullptr || tapeDeleteTakeFile.isEmpty() || !juce::File::isAbsolutePath (tapeDeleteTakeFile))
        return;
    const juce::File file (tapeDeleteTakeFile);
    const auto number = juce::String (tapeDeleteTakeNumber);
    // Clearing the stored path makes a second call do nothing until another take is chosen.
    tapeDeleteTakeFile = {};

    // The take's other files lie beside it: its guitar or mix twin, and its clean DI.
    juce::Array<juce::File> files{ file };
    // For "take 3 - guitar.wav" the base is "take 3", which leads to "take 3 - guitar and
    // song.wav" beside it and "Clean DI/take 3 - DI.wav". A name with neither ending deletes only
    // the file itself.
    const auto fileName = file.getFileName();
    for (const auto* ending : { " - guitar and song.wav", " - guitar.wav" })
        if (fileName.endsWith (ending))
        {
            const auto base = fileName.dropLastCharacters ((int) strlen (ending));
            const auto dir = file.getParentDirectory();
            for (const auto& twin : { dir.getChildFile (base + " - guitar.wav"),
                                      dir.getChildFile (base + " - guitar and song.wav"),
                                      dir.getChildFile ("Clean DI").getChildFile (base + " - DI.wav") })
                if (twin != file && twin.existsAsFile())
                    files.add (twin);
            break;
        }

    // Off the deck first, so the player lets go of it.
    const auto current = listSongOf (*tape);
    if (current != nullptr && current->file == file)
    {
        tape->playing = false;
        if (current == tapeTakeSong)
            takeOffDeck();
        else
            tape->put (nullptr, {});
    }

    const auto trash = userTrash();
    juce::String failure;
    // Starts true when the main file is already gone, so its entry still leaves the list. Moving
    // only a twin does not count.
    bool movedMain = !file.existsAsFile();
    for (const auto& f : files)
    {
        juce::String why;
        if (!f.existsAsFile())
            continue;
        if (moveToTrash (f, trash, why))
            movedMain = movedMain || f == file;
        else if (failure.isEmpty())
            failure = why;
    }

    if (movedMain)
    {
        ZB::Tape::forget (file);
        tapeRecentStale = true;
    }
    if (failure.isEmpty())
        tapeNotice = "take " + number + " deleted - it is in the recycle bin";
    else
        tapeNotice = "take " + number + " not deleted: " + failure;
    repaint();
}

// Periodic upkeep of the deck, which does nothing without a tape.
void TovView::tapeTick()
{
    using namespace TOV_UNITY_ID;
    if (tape == nullptr)
        return;
    deckFileCheck();

    const auto now = tapeClock();
    // A changed text restarts the six seconds; setting the same text while it shows does not. Once
    // it is cleared, the next tick records the empty text, so the same message can later run its
    // full time again.
    if (tapeNotice != tapeNoticeSeen)
    {
        tapeNoticeSeen = tapeNotice;
        tapeNoticeSince = now;
    }
    else if (tapeNotice.isNotEmpty() && (juce::int32) (now - tapeNoticeSince) > 6000)
    {
        tapeNotice = {};
        repaintLiveClose();
    }

    // When something else has replaced the take, the parked song no longer applies and is let go.
    // This waits while a load is running.
    if (tapeTakeSong != nullptr && !tape->loading.load() && listSongOf (*tape) != tapeTakeSong)
    {
        tapeTakeSong = nullptr;
        tapeSongBeforeTake = nullptr;
    }
}
