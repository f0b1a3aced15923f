// The recent list: songs and takes with their loop and speed settings, in "tape.json".

#include "practice/Tape.h"

#include "common/AppPaths.h"
#include "common/DocumentGuard.h"
#include "common/UnityId.h"


#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace ZB
{
juce::File Tape::recentFileForTests;

namespace TOV_UNITY_ID
{
namespace
{
    constexpr size_t maxEntries = 20;
    constexpr int maxTakes = 10;

    // Twenty entries take a few kilobytes; anything far larger is not ours.
    constexpr juce::int64 maxFileBytes = 4 * 1024 * 1024;

    /** A number from the file as a 64-bit integer, without the undefined conversion of a
        double out of range. */
    juce::int64 toInt64 (const juce::var& v)
    {
        if (v.isDouble())
        {
            const auto d = static_cast<double> (v);
            if (std::isnan (d))
                return 0;
            constexpr auto limit = 9.2e18;
            return static_cast<juce::int64> (std::clamp (d, -limit, limit));
        }
        return static_cast<juce::int64> (v);
    }

    juce::var toVar (const Tape::Loop& entry)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("file", entry.file);
        object->setProperty ("name", entry.name);
        object->setProperty ("a", entry.a);
        object->setProperty ("b", entry.b);
        object->setProperty ("speed", static_cast<double> (entry.speed));
        object->setProperty ("ramp", static_cast<double> (entry.ramp));
        object->setProperty ("cap", static_cast<double> (entry.cap));
        object->setProperty ("loop", entry.loop);
        object->setProperty ("at", entry.at);
        if (entry.take)
            object->setProperty ("take", true);
        return juce::var (object);
    }

    /** The matching rule for forgetting and moving: the same text, or the same absolute
        path when letter case is ignored. */
    bool names (const Tape::Loop& entry, const juce::File& file)
    {
        const auto path = file.getFullPathName();
        if (entry.file == path)
            return true;
        return juce::File::isAbsolutePath (entry.file) && juce::File (entry.file).getFullPathName().equalsIgnoreCase (path);
    }

    /** Set when a list that could not be read was put aside; the deck says so once. */
    bool listSetAside = false;

    /** The list file's entries, and whether there is a file that could not be read at all
        (an empty one holds nothing to keep). */
    struct ReadList
    {
        std::vector<Tape::Loop> list;
        bool unreadable = false;
    };

    ReadList readList()
    {
        ReadList read;
        auto& list = read.list;

        // Only a regular file of sensible size is read: a FIFO in its place would block the
        // message thread, and a huge file is not a list this deck wrote.
        const auto file = Tape::recentFile();
        if (!file.exists())
            return read;
        const auto text = AppPaths::readRegularText (file, maxFileBytes);
        if (!text.has_value())
        {
            read.unreadable = true;
            return read;
        }

        // One bad value costs only its own entry, not the list.
        const auto parsed = DocumentGuard::parseJsonKeepingGoodValues (*text);
        const auto* items = parsed.getArray();
        if (items == nullptr)
        {
            read.unreadable = text->containsNonWhitespaceChars();
            return read;
        }

        for (const auto& item : *items)
        {
            if (DocumentGuard::holdsRefusedValue (item))
                continue;
            Tape::Loop entry;
            entry.file = item["file"].toString();
            entry.name = item["name"].toString();
            entry.a = static_cast<double> (item["a"]);
            entry.b = static_cast<double> (item["b"]);
            entry.speed = static_cast<float> (static_cast<double> (item["speed"]));
            entry.ramp = static_cast<float> (static_cast<double> (item["ramp"]));
            entry.cap = static_cast<float> (static_cast<double> (item["cap"]));
            entry.loop = static_cast<bool> (item["loop"]);
            entry.take = static_cast<bool> (item["take"]);
            entry.at = toInt64 (item["at"]);
            if (entry.file.isNotEmpty())
                list.push_back (entry);
        }
        return read;
    }

    /** Renames a list file that could not be read beside it, next to any kept before, so the
        new list written next never destroys what the user had. */
    void setAsideUnreadable()
    {
        const auto file = Tape::recentFile();
        const auto kept = file.getSiblingFile ("tape-unreadable.json").getNonexistentSibling (false);
        if (file.moveFileTo (kept))
            listSetAside = true;
    }

    /** Puts an entry at the top, replacing the same file's entries; keeps maxEntries and
        maxTakes at most. */
    void putOnTop (std::vector<Tape::Loop>& list, Tape::Loop entry)
    {
        for (const auto& old : list)
        {
            if (old.file == entry.file && old.take)
            {
                entry.take = true;
                entry.name = old.name;
            }
        }

        list.erase (std::remove_if (list.begin(), list.end(), [&] (const Tape::Loop& old)
                                    { return old.file == entry.file; }),
                    list.end());
        list.insert (list.begin(), entry);

        std::vector<Tape::Loop> kept;
        int takes = 0;
        for (const auto& item : list)
        {
            if (item.take && ++takes > maxTakes)
                continue;
            kept.push_back (item);
        }
        if (kept.size() > maxEntries)
            kept.resize (maxEntries);
        list = std::move (kept);
    }

    /** Reads the list, lets change edit it and writes it back when change says so, with the
        list file locked against other processes all the while: each read-change-write is
        whole, and without the lock the later of two writers would drop the other's change. */
    template <typename Change>
    void changeRecent (Change&& change)
    {
        const auto file = Tape::recentFile();
        file.getParentDirectory().createDirectory();
        const AppPaths::FileLock lock (file);

        auto read = readList();
        if (!change (read.list))
            return;
        if (read.unreadable)
            setAsideUnreadable();
        Tape::writeRecent (read.list);
    }
} // namespace
} // namespace TOV_UNITY_ID

std::vector<Tape::Loop> Tape::recent()
{
    using namespace TOV_UNITY_ID;
    auto list = readList().list;
    if (std::exchange (listSetAside, false))
        notice = "Could not read " + recentFile().getFileName() + ".";
    return list;
}

juce::File Tape::recentFile()
{
    if (recentFileForTests != juce::File())
        return recentFileForTests;
    return AppPaths::dataDir().getChildFile ("tape.json");
}

bool Tape::writeRecent (const std::vector<Loop>& list)
{
    using namespace TOV_UNITY_ID;
    juce::Array<juce::var> items;
    for (const auto& entry : list)
        items.add (toVar (entry));

    const auto file = recentFile();
    file.getParentDirectory().createDirectory();

    // A crash or a full disk mid-write never leaves half a list, nor an empty one.
    return AppPaths::replaceFileText (file, juce::JSON::toString (juce::var (items), false, 15), "\r\n");
}

void Tape::insertRecent (Loop entry)
{
    using namespace TOV_UNITY_ID;
    changeRecent ([&] (std::vector<Loop>& list)
                  { putOnTop (list, std::move (entry)); return true; });
}

void Tape::forget (const juce::File& file)
{
    using namespace TOV_UNITY_ID;
    changeRecent ([&] (std::vector<Loop>& list)
                  {
        list.erase (std::remove_if (list.begin(), list.end(), [&] (const Loop& entry)
                                    { return names (entry, file); }),
                    list.end());
        return true; });
}

void Tape::forgetListed (const juce::String& path)
{
    using namespace TOV_UNITY_ID;
    changeRecent ([&] (std::vector<Loop>& list)
                  {
        list.erase (std::remove_if (list.begin(), list.end(), [&] (const Loop& entry)
                                    { return entry.file == path; }),
                    list.end());
        return true; });
}

bool Tape::moveToTop (const juce::File& file)
{
    using namespace TOV_UNITY_ID;
    auto moved = false;
    changeRecent ([&] (std::vector<Loop>& list)
                  {
        const auto found = std::find_if (list.begin(), list.end(), [&] (const Loop& entry)
                                         { return names (entry, file); });
        if (found == list.end())
            return false;

        auto entry = *found;
        entry.at = juce::Time::currentTimeMillis();
        putOnTop (list, std::move (entry));
        return moved = true; });
    return moved;
}

bool Tape::isAudioFile (const juce::File& file)
{
    static const juce::StringArray extensions{ ".wav", ".mp3", ".flac", ".ogg", ".aif", ".aiff", ".wma", ".m4a" };
    return extensions.contains (file.getFileExtension().toLowerCase());
}
} // namespace ZB
