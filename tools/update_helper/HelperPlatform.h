#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ZB::Helper
{
/** What the installer program needs of the operating system, so its logic can be driven by a
    fake in tests. The release program only ever uses the Linux implementation. */
class HelperPlatform
{
public:
    virtual ~HelperPlatform() = default;

    /** A running process as the host watch sees it. */
    struct Application
    {
        bool terminated = false;                 // exited, not yet gone (a zombie)
        std::optional<std::uint64_t> launchDate; // stable for one launch; differs after pid reuse
    };

    /** The process with this id, or nothing when there is none or it cannot be examined. */
    virtual std::optional<Application> application (int pid) = 0;

    /** Signal-0 probe: true while a process with this id exists. */
    virtual bool processExists (int pid) = 0;

    /** One running application of the user, for the Logic Pro / GarageBand check. */
    struct RunningApplication
    {
        std::string bundleIdentifier;
        bool terminated = false;
    };
    virtual std::vector<RunningApplication> runningApplications() = 0;

    /** Every file mapped by a process of this user. ok is false when the system could not be
        asked at all, which the caller treats as "a module may be loaded". */
    struct MappedFiles
    {
        bool ok = false;
        std::vector<std::string> paths;
    };
    virtual MappedFiles userMappedFiles() = 0;

    /** The installer assessment of the package that was opened from packagePath as packageFd.
        0 when it may be installed. */
    virtual int assessInstaller (const std::string& packagePath, int packageFd) = 0;

    /** Hands the package to the system, which starts the installer. The opener's exit status,
        or -1 when it could not be started. */
    virtual int openPackage (const std::string& packagePath) = 0;

    /** Seconds on a clock that never goes back. */
    virtual double now() = 0;

    virtual void sleepFor (double seconds) = 0;
};
} // namespace ZB::Helper
