#include "common/Sys.h"

#include "common/AppPaths.h"
#include "common/UnityId.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

extern char** environ;

namespace ZB::Sys
{
namespace TOV_UNITY_ID
{
namespace
{
    std::mutex childrenLock;
    std::vector<pid_t> children;

    std::mutex openerLock;
    juce::File testOpener;

    std::mutex osTextLock;
    juce::String testOsText;

    // Started programs are not waited for, so a finished one stays a zombie until reaped
    // here; the host's own reaping (if any) makes waitpid fail, which also settles it.
    void reapFinished()
    {
        const std::scoped_lock lock (childrenLock);
        std::erase_if (children, [] (pid_t pid)
                       {
                           int status = 0;
                           return ::waitpid (pid, &status, WNOHANG) != 0; });
    }

    // Spelled out rather than asked of the C library, whose answer depends on the host's
    // locale. Invisible format characters count too: they make an address read as another.
    bool isSpaceOrControl (juce::juce_wchar c)
    {
        return c <= 0x20 || (c >= 0x7f && c <= 0xa0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200f) || (c >= 0x2028 && c <= 0x202f) || (c >= 0x205f && c <= 0x2064) || (c >= 0x2066 && c <= 0x206f) || c == 0x3000 || c == 0xfeff;
    }

    bool hasNoSpaceOrControl (const juce::String& text)
    {
        for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
            if (isSpaceOrControl (*p))
                return false;
        return true;
    }

    bool spawn (const juce::StringArray& argv, bool searchPath)
    {
        if (argv.isEmpty() || argv[0].isEmpty())
            return false;

        reapFinished();

        std::vector<std::string> args;
        args.reserve (static_cast<size_t> (argv.size()));
        for (const auto& a : argv)
            args.push_back (a.toStdString());

        std::vector<char*> pointers;
        for (auto& a : args)
            pointers.push_back (a.data());
        pointers.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        if (posix_spawn_file_actions_init (&actions) != 0)
            return false;
        if (posix_spawnattr_init (&attributes) != 0)
        {
            posix_spawn_file_actions_destroy (&actions);
            return false;
        }

        // The program may run for a day after the host's audio devices, sockets and locks
        // have changed hands: it must hold none of them, and must not die with the host's
        // terminal or inherit its blocked or ignored signals.
        sigset_t noSignals, allSignals;
        sigemptyset (&noSignals);
        sigfillset (&allSignals);

        const bool prepared = posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0) == 0 && posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0) == 0 && posix_spawn_file_actions_adddup2 (&actions, 1, 2) == 0 && posix_spawn_file_actions_addclosefrom_np (&actions, 3) == 0 && posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 && posix_spawnattr_setsigmask (&attributes, &noSignals) == 0 && posix_spawnattr_setsigdefault (&attributes, &allSignals) == 0;

        pid_t pid = -1;
        int result = -1;
        if (prepared)
            result = searchPath ? posix_spawnp (&pid, pointers[0], &actions, &attributes, pointers.data(), environ)
                                : posix_spawn (&pid, pointers[0], &actions, &attributes, pointers.data(), environ);

        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);

        if (result != 0)
            return false;

        const std::scoped_lock lock (childrenLock);
        children.push_back (pid);
        return true;
    }
} // namespace
} // namespace TOV_UNITY_ID

bool spawnDetached (const juce::StringArray& argv)
{
    using namespace TOV_UNITY_ID;
    // Only an absolute path: a bare name would be looked up in the host's PATH.
    if (argv.isEmpty() || !juce::File::isAbsolutePath (argv[0]))
        return false;
    return spawn (argv, false);
}

bool isOpenableAddress (const juce::String& address)
{
    using namespace TOV_UNITY_ID;
    if (!hasNoSpaceOrControl (address))
        return false;

    const juce::String https ("https://"), mailto ("mailto:");
    if (address.startsWithIgnoreCase (https))
    {
        const auto host = address.substring (https.length()).upToFirstOccurrenceOf ("/", false, false);
        return host.isNotEmpty() && !host.startsWithChar ('?') && !host.startsWithChar ('#');
    }

    return address.startsWithIgnoreCase (mailto) && address.length() > mailto.length();
}

bool openExternal (const juce::String& address)
{
    using namespace TOV_UNITY_ID;
    if (!isOpenableAddress (address))
        return false;

    juce::File opener;
    {
        const std::scoped_lock lock (openerLock);
        opener = testOpener;
    }

    if (opener != juce::File())
        return spawn (juce::StringArray (opener.getFullPathName(), address), false);

    return spawn (juce::StringArray ("xdg-open", address), true);
}

void setOpenerForTesting (const juce::File& program)
{
    using namespace TOV_UNITY_ID;
    const std::scoped_lock lock (openerLock);
    testOpener = program;
}

juce::String osText()
{
    using namespace TOV_UNITY_ID;
    {
        const std::scoped_lock lock (osTextLock);
        if (testOsText.isNotEmpty())
            return testOsText;
    }

    // Read once: the text does not change while the plug-in runs, and cards paint it.
    static const juce::String systemText = []
    {
        // A system file, but read like any other: a few hundred bytes, never a pipe or a device.
        juce::StringArray lines;
        lines.addLines (AppPaths::readRegularText (juce::File ("/etc/os-release"), 65536).value_or (juce::String()));
        for (const auto& line : lines)
            if (line.startsWith ("PRETTY_NAME="))
                if (const auto name = line.fromFirstOccurrenceOf ("=", false, false).trim().unquoted().trim(); name.isNotEmpty())
                    return "Linux " + name;

        utsname names{};
        if (::uname (&names) == 0)
            return ("Linux " + juce::String::fromUTF8 (names.release)).trim();
        return juce::String ("Linux");
    }();
    return systemText;
}

void setOsTextForTesting (const juce::String& text)
{
    using namespace TOV_UNITY_ID;
    const std::scoped_lock lock (osTextLock);
    testOsText = text;
}
} // namespace ZB::Sys
