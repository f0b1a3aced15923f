#include "TovView.h"

#include "common/UnityId.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// The user's trash as desktops on Linux keep it (the XDG trash layout): the file goes into
// Trash/files under a name no other trashed file has, with Trash/info/<name>.trashinfo saying
// where it came from and when, so the file manager can put it back. JUCE's own moveToTrash
// writes no info file and fails when the folders are missing. [message thread]

namespace TOV_UNITY_ID
{
namespace
{
/** The path with every byte outside the unreserved set and "/" written as %XX. */
juce::String trashPercentEncoded (const juce::String& path)
{
    juce::String out;
    const char* hex = "0123456789ABCDEF";
    for (const char* p = path.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~' || c == '/')
            out << (char) c;
        else
            out << '%' << hex[c >> 4] << hex[c & 15];
    }
    return out;
}

/** Creates the info file exclusively, so two deletions never claim the same name. */
bool trashClaimInfo (const juce::File& info, const juce::String& text)
{
    const int fd = ::open (info.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return false;
    const auto bytes = text.toStdString();
    const bool written = ::write (fd, bytes.data(), bytes.size()) == (ssize_t) bytes.size();
    ::close (fd);
    if (!written)
        info.deleteFile();
    return written;
}
} // namespace
} // namespace TOV_UNITY_ID

juce::File TovView::userTrash()
{
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    if (dataHome.isNotEmpty() && juce::File::isAbsolutePath (dataHome) && !dataHome.startsWithChar ('~'))
        return juce::File (dataHome).getChildFile ("Trash");
    const auto home = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    return juce::File (home.isNotEmpty() ? home : juce::String ("/")).getChildFile (".local/share/Trash");
}

bool TovView::moveToTrash (const juce::File& file, const juce::File& trashHome, juce::String& failure)
{
    using namespace TOV_UNITY_ID;
    const auto files = trashHome.getChildFile ("files"), infos = trashHome.getChildFile ("info");
    if (!file.existsAsFile())
    {
        failure = "the file is not there";
        return false;
    }
    if (!files.createDirectory() || !infos.createDirectory() || !files.isDirectory() || !infos.isDirectory())
    {
        failure = "the recycle bin " + trashHome.getFullPathName() + " cannot be made";
        return false;
    }

    const auto stem = file.getFileNameWithoutExtension(), extension = file.getFileExtension();
    const auto text = "[Trash Info]\nPath=" + trashPercentEncoded (file.getFullPathName()) + "\nDeletionDate=" + juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S") + "\n";

    for (int n = 1; n < 10000; ++n)
    {
        const auto name = n == 1 ? file.getFileName() : stem + " " + juce::String (n) + extension;
        const auto target = files.getChildFile (name);
        const auto info = infos.getChildFile (name + ".trashinfo");
        if (target.exists() || info.exists())
            continue;
        if (!trashClaimInfo (info, text))
        {
            if (info.exists())
                continue; // another deletion took the name meanwhile
            failure = "the recycle bin " + trashHome.getFullPathName() + " is not writable";
            return false;
        }
        if (std::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
            return true;
        const auto error = errno;
        info.deleteFile();
        // Another file system: copy, then remove the original only once the copy is whole.
        if (error == EXDEV && trashClaimInfo (info, text))
        {
            if (file.copyFileTo (target) && target.getSize() == file.getSize() && file.deleteFile())
                return true;
            target.deleteFile();
            info.deleteFile();
        }
        failure = "it could not be moved to the recycle bin (" + juce::String (std::strerror (error)) + ")";
        return false;
    }
    failure = "the recycle bin has no free name";
    return false;
}
