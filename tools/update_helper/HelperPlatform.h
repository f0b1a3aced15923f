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

    /** An answer of the package checks or the install: status 0 when it went through, else
        the reason, written into the state file. */
    struct Verdict
    {
        int status = 0;
        std::string reason;
    };

    /** Looks at an interrupted install of the bundle this program belongs to and tidies up,
        before anything else happens. */
    virtual void recoverInterruptedInstall() = 0;

    /** The assessment of the package's bytes: its signature (base64, from the state file)
        against the installed bundle's key, and whether the bundle can be replaced at all. */
    virtual Verdict assessPackage (const std::string& packageBytes, const std::string& signature) = 0;

    /** Installs the package's bytes over the bundle this program belongs to, when the version
        the package names is offeredVersion and newer than the installed one. */
    virtual Verdict installPackage (const std::string& packageBytes, const std::string& offeredVersion) = 0;

    /** Seconds on a clock that never goes back. */
    virtual double now() = 0;

    virtual void sleepFor (double seconds) = 0;
};
} // namespace ZB::Helper
