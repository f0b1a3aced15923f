#include "ui/editor/PluginWindowFile.h"

#include "audio/DocumentGuard.h"
#include "audio/Presets.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZB::PluginWindow
{
namespace
{
    // C's atoi, except that a number beyond int saturates instead of being undefined.
    int atoiValue (const juce::String& text) noexcept
    {
        auto p = text.getCharPointer();
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
            ++p;

        const bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;

        juce::int64 value = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
            value = std::min<juce::int64> (value * 10 + (*p - '0'), (juce::int64) INT_MAX + 1);

        value = negative ? -value : std::min<juce::int64> (value, INT_MAX);
        return (int) value;
    }

    // Opened without blocking and checked on the open descriptor, so a pipe or a device put
    // in the file's place is refused rather than waited on.
    std::optional<juce::MemoryBlock> readSmallRegularFile (const juce::File& file)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return {};

        std::optional<juce::MemoryBlock> result;
        struct stat info
        {
        };
        if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= maxFileBytes)
        {
            juce::MemoryBlock bytes ((size_t) maxFileBytes + 1);
            size_t used = 0;
            for (;;)
            {
                const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + used, bytes.getSize() - used);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                {
                    used = bytes.getSize(); // a read error refuses the file like an oversized one
                    break;
                }
                if (n == 0)
                    break;
                used += (size_t) n;
                if (used == bytes.getSize())
                    break;
            }

            // A file that grew past the limit after fstat is refused too.
            if (used <= (size_t) maxFileBytes)
            {
                bytes.setSize (used);
                result = std::move (bytes);
            }
        }
        ::close (fd);
        return result;
    }
} // namespace

juce::File windowFile()
{
    return Presets::folder().getChildFile ("plugin-window.xml");
}

std::optional<Size> parseWindowText (const juce::String& text)
{
    // The guard also refuses a file cut short inside its tag, so a crash or a full disk
    // while writing never yields half a number.
    const auto root = DocumentGuard::parseXml (text);
    if (root == nullptr || !root->getTagName().equalsIgnoreCase ("PluginWindow"))
        return {};

    const Size size{ atoiValue (root->getStringAttribute ("width")), atoiValue (root->getStringAttribute ("height")) };
    if (!isValid (size))
        return {};
    return size;
}

juce::String windowText (Size size)
{
    juce::XmlElement element ("PluginWindow");
    element.setAttribute ("width", size.width);
    element.setAttribute ("height", size.height);
    return element.toString();
}

std::optional<Size> readWindowFile (const juce::File& file)
{
    if (file == juce::File())
        return {};

    const auto bytes = readSmallRegularFile (file);
    if (!bytes.has_value())
        return {};
    return parseWindowText (juce::String::createStringFromData (bytes->getData(), (int) bytes->getSize()));
}

bool writeWindowFile (const juce::File& file, Size size)
{
    if (file == juce::File() || !isValid (size))
        return false;

    const auto text = windowText (size);
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (!out.openedOk() || !out.write (text.toRawUTF8(), text.getNumBytesAsUTF8()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    // rename(2) swaps the name over in one step; JUCE's replaceWithText deletes the old file
    // first and retries a failed move five times with 100 ms sleeps on the calling thread.
    return std::rename (temporary.getFile().getFullPathName().toRawUTF8(),
                        file.getFullPathName().toRawUTF8()) == 0;
}
} // namespace ZB::PluginWindow
