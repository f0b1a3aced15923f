#include "common/AppPaths.h"

#include "common/UnityId.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AppPaths
{
namespace TOV_UNITY_ID
{
namespace
{
    /** A descriptor closed when it goes out of scope. */
    struct Descriptor
    {
        explicit Descriptor (int fd_) noexcept : fd (fd_) {}
        ~Descriptor()
        {
            if (fd >= 0)
                ::close (fd);
        }
        Descriptor (const Descriptor&) = delete;
        Descriptor& operator= (const Descriptor&) = delete;

        int release() noexcept { return std::exchange (fd, -1); }

        int fd;
    };

    /** The open descriptor and its length, when the path is a regular file of at most
        maxBytes. O_NONBLOCK keeps the open of a pipe from waiting for a writer; the type is
        taken from the descriptor, so a name swapped after any earlier check cannot slip by. */
    std::optional<std::pair<int, juce::int64>> openChecked (const juce::File& file, juce::int64 maxBytes)
    {
        const auto path = systemPath (file);
        if (path.empty() || maxBytes < 0)
            return {};

        // Devices are refused before they are opened at all: opening some has effects of its own.
        struct stat info = {};
        if (::stat (path.c_str(), &info) != 0 || !S_ISREG (info.st_mode))
            return {};

        Descriptor fd (::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd.fd < 0)
            return {};

        if (::fstat (fd.fd, &info) != 0 || !S_ISREG (info.st_mode) || info.st_size < 0 || (juce::int64) info.st_size > maxBytes)
            return {};

        // Regular files ignore O_NONBLOCK; cleared all the same so reads behave plainly.
        if (const int flags = ::fcntl (fd.fd, F_GETFL); flags >= 0)
            ::fcntl (fd.fd, F_SETFL, flags & ~O_NONBLOCK);

        return std::make_pair (fd.release(), (juce::int64) info.st_size);
    }

    /** read(2) until count bytes or the end; -1 on an error. */
    juce::int64 readFully (int fd, void* destination, juce::int64 count) noexcept
    {
        juce::int64 used = 0;
        while (used < count)
        {
            const auto n = ::read (fd, static_cast<char*> (destination) + used, (size_t) (count - used));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            used += n;
        }
        return used;
    }

    /** The stream openRegularFile hands out: plain reads on the checked descriptor. */
    class RegularFileStream final : public juce::InputStream
    {
    public:
        RegularFileStream (int fd_, juce::int64 length_) noexcept : fd (fd_), length (length_) {}

        juce::int64 getTotalLength() override { return length; }
        bool isExhausted() override { return position >= length; }
        juce::int64 getPosition() override { return position; }

        int read (void* destination, int maxBytesToRead) override
        {
            const auto wanted = juce::jmin ((juce::int64) juce::jmax (0, maxBytesToRead), length - position);
            if (wanted <= 0)
                return 0;
            const auto got = readFully (fd.fd, destination, wanted);
            if (got <= 0)
            {
                // An error or a file cut short since it was opened ends the stream.
                length = position;
                return 0;
            }
            position += got;
            return (int) got;
        }

        bool setPosition (juce::int64 newPosition) override
        {
            newPosition = juce::jlimit ((juce::int64) 0, length, newPosition);
            if (::lseek (fd.fd, (off_t) newPosition, SEEK_SET) < 0)
                return false;
            position = newPosition;
            return true;
        }

    private:
        Descriptor fd;
        juce::int64 length;
        juce::int64 position = 0;
    };

    /** The length of the valid UTF-8 character at p (of the bytes up to end), 0 when there is
        none: overlong forms, surrogates and code points beyond U+10FFFF are not valid. */
    size_t utf8Length (const unsigned char* p, const unsigned char* end) noexcept
    {
        const auto c = *p;
        if (c < 0x80)
            return 1;
        const auto left = (size_t) (end - p);
        const auto follows = [&] (size_t i, unsigned char low = 0x80, unsigned char high = 0xbf)
        { return i < left && p[i] >= low && p[i] <= high; };
        if (c >= 0xc2 && c <= 0xdf)
            return follows (1) ? 2 : 0;
        if (c >= 0xe0 && c <= 0xef)
        {
            const auto low = c == 0xe0 ? 0xa0 : 0x80, high = c == 0xed ? 0x9f : 0xbf;
            return follows (1, (unsigned char) low, (unsigned char) high) && follows (2) ? 3 : 0;
        }
        if (c >= 0xf0 && c <= 0xf4)
        {
            const auto low = c == 0xf0 ? 0x90 : 0x80, high = c == 0xf4 ? 0x8f : 0xbf;
            return follows (1, (unsigned char) low, (unsigned char) high) && follows (2) && follows (3) ? 4 : 0;
        }
        return 0;
    }

    /** The byte a kept character U+DC80..U+DCFF at p stands for, or -1 for anything else. */
    int keptByteAt (const unsigned char* p, const unsigned char* end) noexcept
    {
        if (end - p < 3 || p[0] != 0xed || (p[1] != 0xb2 && p[1] != 0xb3) || (p[2] & 0xc0) != 0x80)
            return -1;
        return 0x80 | ((p[1] & 1) << 6) | (p[2] & 0x3f);
    }

    /** Whether the bytes name something, links followed. */
    bool namesSomething (const std::string& bytes) noexcept
    {
        struct stat info = {};
        return !bytes.empty() && ::stat (bytes.c_str(), &info) == 0;
    }

    /** The bytes Windows-1252 text came from, as the framework's reader maps them; nothing
        when a character has no such byte. */
    std::optional<std::string> windows1252Bytes (const juce::String& text)
    {
        std::string bytes;
        for (auto p = text.getCharPointer(); !p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if (c < 0x80)
            {
                bytes += (char) c;
                continue;
            }
            int found = -1;
            for (int b = 0x80; b <= 0xff && found < 0; ++b)
                if (juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage ((juce::uint8) b) == c)
                    found = b;
            if (found < 0)
                return {};
            bytes += (char) found;
        }
        return bytes;
    }

    /** write(2) until every byte is written; false on an error (a full disk among them). */
    bool writeFully (int fd, const void* source, size_t count) noexcept
    {
        const auto* p = static_cast<const char*> (source);
        while (count > 0)
        {
            const auto n = ::write (fd, p, count);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            count -= (size_t) n;
        }
        return true;
    }

    /** A new file beside the target, hidden and named after it, created exclusively so that a
        name someone else holds (or a link planted there) is never written through. */
    std::pair<int, std::string> createBeside (const std::string& target)
    {
        const auto slash = target.rfind ('/');
        const auto folder = slash == std::string::npos ? std::string (".") : target.substr (0, slash == 0 ? 1 : slash);
        auto name = slash == std::string::npos ? target : target.substr (slash + 1);
        // Room for the suffix within the longest name a folder holds.
        if (name.size() > 200)
            name.resize (200);

        static std::atomic<juce::uint32> counter { 0 };
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            const auto tag = juce::String::toHexString ((juce::int64) ::getpid()) + "-"
                             + juce::String::toHexString ((juce::int64) counter.fetch_add (1)) + "-"
                             + juce::String::toHexString (juce::Time::getHighResolutionTicks() & 0xffffff);
            auto path = (folder == "/" ? std::string() : folder) + "/." + name + ".tmp-" + tag.toStdString();
            const auto fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd >= 0)
                return { fd, std::move (path) };
            if (errno != EEXIST)
                break;
        }
        return { -1, {} };
    }

    /** Makes a rename in the folder durable; a folder that cannot be opened or synced leaves
        the rename done all the same, so this is not a failure of the write. */
    void syncFolderOf (const std::string& path) noexcept
    {
        const auto slash = path.rfind ('/');
        const auto folder = slash == std::string::npos ? std::string (".") : path.substr (0, slash == 0 ? 1 : slash);
        const Descriptor fd (::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.fd >= 0)
            (void) ::fsync (fd.fd);
    }
} // namespace
} // namespace TOV_UNITY_ID

juce::File dataDir()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Tovmark");
}

juce::String keptPath (const char* bytes, size_t numBytes)
{
    using namespace TOV_UNITY_ID;
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    const auto* end = p + numBytes;
    std::string kept;
    kept.reserve (numBytes);
    while (p < end && *p != 0)
    {
        if (const auto n = utf8Length (p, end); n > 0)
        {
            kept.append (reinterpret_cast<const char*> (p), n);
            p += n;
            continue;
        }
        const auto c = 0xdc00u | *p++;
        kept += (char) (0xe0 | (c >> 12));
        kept += (char) (0x80 | ((c >> 6) & 0x3f));
        kept += (char) (0x80 | (c & 0x3f));
    }
    return juce::String::fromUTF8 (kept.data(), (int) kept.size());
}

juce::File fileFromSystem (const juce::String& path)
{
    using namespace TOV_UNITY_ID;
    // Its bytes as they are: the framework counts a text's bytes by decoding it, which stops
    // short at bytes that are not UTF-8.
    const std::string given (path.toRawUTF8());
    auto kept = keptPath (given.data(), given.size());
    if (kept.getNumBytesAsUTF8() == given.size() && !namesSomething (given))
        if (const auto bytes = windows1252Bytes (path); bytes.has_value() && *bytes != given && namesSomething (*bytes))
            kept = keptPath (bytes->data(), bytes->size());
    return kept.isEmpty() ? juce::File() : juce::File (kept);
}

std::string systemPath (const juce::File& file)
{
    using namespace TOV_UNITY_ID;
    const auto path = file.getFullPathName();
    const auto* p = reinterpret_cast<const unsigned char*> (path.toRawUTF8());
    const auto* end = p + std::strlen (path.toRawUTF8());
    std::string bytes;
    bytes.reserve ((size_t) (end - p));
    while (p < end)
    {
        if (const auto b = keptByteAt (p, end); b >= 0)
        {
            bytes += (char) b;
            p += 3;
        }
        else
        {
            bytes += (char) *p++;
        }
    }
    return bytes;
}

juce::String readableName (const juce::String& name)
{
    using namespace TOV_UNITY_ID;
    juce::String readable;
    for (auto p = name.getCharPointer(); !p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        if (c >= 0xdc80 && c <= 0xdcff)
        {
            // The five bytes Windows-1252 leaves unused read as a control character there.
            c = juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage ((juce::uint8) (c & 0xff));
            if (c < 0x20)
                c = 0xfffd;
        }
        readable += juce::String::charToString (c);
    }
    return readable;
}

std::vector<juce::File> folderEntries (const juce::File& folder)
{
    std::vector<juce::File> entries;
    const auto path = systemPath (folder);
    DIR* dir = path.empty() ? nullptr : ::opendir (path.c_str());
    if (dir == nullptr)
        return entries;
    // Joined as text: the framework would read a name starting with "~" as a home folder.
    const auto prefix = folder.getFullPathName() + (folder.getFullPathName().endsWithChar ('/') ? "" : "/");
    while (const auto* entry = ::readdir (dir))
    {
        const auto* name = entry->d_name;
        if (std::strcmp (name, ".") != 0 && std::strcmp (name, "..") != 0)
            entries.emplace_back (prefix + keptPath (name, std::strlen (name)));
    }
    ::closedir (dir);
    return entries;
}

bool existsAsFile (const juce::File& file)
{
    const auto path = systemPath (file);
    struct stat info = {};
    return !path.empty() && ::stat (path.c_str(), &info) == 0 && !S_ISDIR (info.st_mode);
}

bool isRegularFile (const juce::File& file)
{
    const auto path = systemPath (file);
    struct stat info = {};
    return !path.empty() && ::stat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode);
}

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxBytes)
{
    using namespace TOV_UNITY_ID;
    const auto opened = openChecked (file, maxBytes);
    if (!opened.has_value())
        return {};
    const Descriptor fd (opened->first);

    // Read to the end rather than to the length fstat gave: a file that grew since is
    // refused once it passes the limit, never cut to a prefix.
    juce::MemoryOutputStream out;
    out.preallocate ((size_t) opened->second + 1);
    char chunk[65536];
    for (;;)
    {
        const auto room = maxBytes + 1 - (juce::int64) out.getDataSize();
        const auto n = readFully (fd.fd, chunk, juce::jmin ((juce::int64) sizeof (chunk), room));
        if (n < 0)
            return {};
        if (n == 0)
            break;
        out.write (chunk, (size_t) n);
        if ((juce::int64) out.getDataSize() > maxBytes)
            return {};
    }
    return out.getMemoryBlock();
}

std::optional<juce::String> readRegularText (const juce::File& file, juce::int64 maxBytes)
{
    const auto bytes = readRegularFile (file, maxBytes);
    if (!bytes.has_value())
        return {};
    return juce::String::createStringFromData (bytes->getData(), (int) bytes->getSize());
}

std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file, juce::int64 maxBytes)
{
    using namespace TOV_UNITY_ID;
    const auto opened = openChecked (file, maxBytes);
    if (!opened.has_value())
        return {};
    return std::make_unique<RegularFileStream> (opened->first, opened->second);
}

bool replaceFile (const juce::File& file, const void* data, size_t numBytes)
{
    using namespace TOV_UNITY_ID;
    const auto target = systemPath (file);
    if (target.empty() || (data == nullptr && numBytes > 0))
        return false;

    auto [descriptor, temporary] = createBeside (target);
    if (descriptor < 0)
        return false;
    Descriptor fd (descriptor);

    // The data must be on the disk before the name points at it: a rename that reaches the
    // disk first would leave an empty file after a power cut. close() can report a failed
    // write of its own on some file systems.
    bool written = writeFully (fd.fd, data, numBytes) && ::fsync (fd.fd) == 0;
    written = ::close (fd.release()) == 0 && written;

    if (!written || ::rename (temporary.c_str(), target.c_str()) != 0)
    {
        ::unlink (temporary.c_str());
        return false;
    }
    syncFolderOf (target);
    return true;
}

bool replaceFileText (const juce::File& file, const juce::String& text, const char* lineEnd)
{
    // The framework's own text writer, into memory: the bytes are those replaceWithText writes.
    juce::MemoryOutputStream bytes;
    if (!bytes.writeText (text, false, false, lineEnd))
        return false;
    return replaceFile (file, bytes.getData(), bytes.getDataSize());
}

FileLock::FileLock (const juce::File& file, juce::RelativeTime wait)
{
    // Never through a link; close-on-exec so nothing started later inherits the lock.
    fd = ::open (systemPath (lockFileOf (file)).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    struct stat info{};
    if (fd < 0 || ::fstat (fd, &info) != 0 || !S_ISREG (info.st_mode))
        return;

    // Polled rather than blocking, so the wait has an end.
    const auto giveUp = juce::Time::getMillisecondCounterHiRes() + wait.inMilliseconds();
    for (;;)
    {
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
        {
            locked = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return;
        if (juce::Time::getMillisecondCounterHiRes() >= giveUp)
            return;
        juce::Thread::sleep (2);
    }
}

FileLock::~FileLock()
{
    // Closing the file lets the lock go.
    if (fd >= 0)
        ::close (fd);
}

juce::File FileLock::lockFileOf (const juce::File& file)
{
    return file.getSiblingFile (file.getFileName() + ".lock");
}
} // namespace AppPaths
