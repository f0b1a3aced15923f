#include "common/AppPaths.h"

#include "common/UnityId.h"

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>
#include <fcntl.h>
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
        const auto path = file.getFullPathName();
        if (path.isEmpty() || maxBytes < 0)
            return {};

        // Devices are refused before they are opened at all: opening some has effects of its own.
        struct stat info = {};
        if (::stat (path.toRawUTF8(), &info) != 0 || !S_ISREG (info.st_mode))
            return {};

        Descriptor fd (::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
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

bool isRegularFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info = {};
    return path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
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
    const auto target = file.getFullPathName().toStdString();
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
} // namespace AppPaths
