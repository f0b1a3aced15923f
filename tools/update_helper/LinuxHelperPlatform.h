#pragma once

#include "tools/update_helper/HelperPlatform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZB::Helper
{
/** The path a /proc/<pid>/maps line names, without a " (deleted)" mark; nothing for
    anonymous and pseudo mappings ("[heap]", "[stack]", ...). */
std::optional<std::string> mapsLinePath (std::string_view line);

/** The fields of /proc/<pid>/stat the helper uses. */
struct ProcStat
{
    char state = '?';
    int parentPid = 0;
    std::uint64_t startTime = 0; // clock ticks after boot; fixed for the life of the process
};

/** Parses the text of /proc/<pid>/stat; the command name may hold spaces and parentheses. */
std::optional<ProcStat> parseProcStat (std::string_view text);

/** /proc/<pid>/stat of a process, or nothing when it cannot be read. */
std::optional<ProcStat> readProcStat (int pid);

/** Starts tool (an absolute path) with the arguments, directly, never through a shell, and
    waits for it: in a session of its own, standard input and error on /dev/null, standard
    output read to the end into output when given (else /dev/null), no other descriptor
    inherited. Returns its exit status, 128 + the signal that ended it, or -1 when it could
    not be started. */
int run (const std::string& tool, const std::vector<std::string>& arguments, std::string* output);

/** Closes every descriptor above standard error. The host may start the program with its
    audio devices and sockets open; holding them for a day would stop it from reopening them. */
void closeInheritedDescriptors() noexcept;

/** The operating system as the release program sees it: processes from /proc, the package
    checked against the key of the bundle this program sits in and installed over it. */
class LinuxHelperPlatform : public HelperPlatform
{
public:
    /** bundle: the Tovmark.vst3 folder to check against and install over; empty when the
        program does not sit in one (then every package is refused). */
    explicit LinuxHelperPlatform (std::string bundle = ownBundle());

    std::optional<Application> application (int pid) override;
    bool processExists (int pid) override;
    std::vector<RunningApplication> runningApplications() override;
    MappedFiles userMappedFiles() override;
    void recoverInterruptedInstall() override;
    Verdict checkPlace() override;
    Verdict assessPackage (const Package& package, const std::string& signature) override;
    Verdict unpackPackage (const Package& package, const std::string& offeredVersion) override;
    Verdict swapInPackage() override;
    void discardUnpacked() override;
    double now() override;
    void sleepFor (double seconds) override;

    /** The bundle whose Contents/x86_64-linux holds this program, from /proc/self/exe;
        empty when there is none. */
    static std::string ownBundle();

    /** Ids of the processes whose real user is this program's; nothing when /proc cannot be
        listed. */
    static std::optional<std::vector<int>> userProcessIds();

    /** Every file mapped by these processes, from their maps and executable links. Processes
        that cannot be read (gone, or not dumpable) are skipped; ok only when one was read. */
    static MappedFiles mappedFilesOf (const std::vector<int>& pids);

protected:
    /** Called at the named points of an install; the test build stops or pauses there. */
    virtual void installReached (const char*) {}

    /** False makes the install use two renames instead of one exchange (for tests). */
    bool atomicExchange = true;

private:
    std::string bundle;
    std::string unpacked; // the staging folder unpackPackage made, until it is swapped in
};
} // namespace ZB::Helper
