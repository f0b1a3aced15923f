#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
        the reason, written into the state file. retry tells a failure of the machine (a full
        disk, a folder that cannot be changed: the same package may go in later) from a
        refusal of the package itself. */
    struct Verdict
    {
        int status = 0;
        std::string reason;
        bool retry = false;
    };

    /** The staged package as the checks and the install read it, front to back: its bytes,
        and passed(end), told when the bytes before end are no longer needed. The bytes may be
        a mapping of a file that fails under them: they are read through readMapped. */
    struct Package
    {
        std::string_view bytes;
        std::function<void (std::size_t)> passed;
    };

    /** Looks at an interrupted install of the bundle this program belongs to and tidies up,
        before anything else happens. */
    virtual void recoverInterruptedInstall() = 0;

    /** Whether this user can replace the bundle in place; known before the package is read. */
    virtual Verdict checkPlace() = 0;

    /** The package's signature (base64, from the state file) against the installed bundle's
        key. */
    virtual Verdict assessPackage (const Package& package, const std::string& signature) = 0;

    /** Unpacks the package beside the bundle this program belongs to, when the version it
        names is offeredVersion and newer than the installed one; the bundle is untouched. */
    virtual Verdict unpackPackage (const Package& package, const std::string& offeredVersion) = 0;

    /** Puts what unpackPackage unpacked in place of the bundle. */
    virtual Verdict swapInPackage() = 0;

    /** Removes what unpackPackage unpacked, when it is not to be put in place. */
    virtual void discardUnpacked() = 0;

    /** Seconds on a clock that never goes back. */
    virtual double now() = 0;

    virtual void sleepFor (double seconds) = 0;
};
} // namespace ZB::Helper
