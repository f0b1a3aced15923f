#pragma once

#include "tools/update_helper/HelperPlatform.h"
#include "tools/update_helper/Json.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZB
{
/** True when path names a module executable of the product (a VST3 or Audio Unit binary
    folder, the application's executable), never when it is the installer program itself. */
bool isLoadedTovModule (std::string_view path) noexcept;
} // namespace ZB

/** The deferred installer: waits until the host has quit and no module of the product is
    loaded, checks the staged package again (digest, then signature) and installs it over the
    bundle the program belongs to. */
namespace ZB::Helper
{
/** Exit codes of the program. */
enum ExitCode : int
{
    exitDone = 0, // installed, nothing to do, or another instance waits for this package
    exitSelfTestFailed = 1,
    exitUsage = 2,
    exitLockFailed = 3,
    exitGaveUp = 4, // deadline reached or digest mismatch
    exitAssessmentRefused = 5,
    exitChanged = 6, // state changed or a module came back after the checks
    exitOpenFailed = 7 // the install failed; the old bundle stays
};

/** The waits; the release program uses the defaults, tests shorten them. */
struct Timing
{
    double pollSeconds = 3.0;         // between polls and between lock attempts
    double deadlineSeconds = 86400.0; // from the moment the lock was taken
    int cleanPollsNeeded = 2;
};

/** The four positional arguments, checked. */
struct Arguments
{
    std::string package;   // absolute, ending ".tar.xz" or ".tar.gz"
    std::string digest;    // 64 lower-case hexadecimal digits
    std::string stateFile; // absolute
    int hostPid = 0;       // 2 or more
};

/** Checks package path, digest, state path and host process id; nothing when any is refused. */
std::optional<Arguments> parseArguments (const std::vector<std::string>& args);

/** True when the last path component has a name before its extension and ends exactly
    ".tar.xz" or ".tar.gz". */
bool hasArchiveExtension (std::string_view path) noexcept;

/** The state file's object, or nothing when the file is missing, unreadable, not JSON or not
    a JSON object. */
std::optional<Json::Value> readState (const std::string& path);

/** True when the state names this digest (compared in lower case) with the state "host-wait". */
bool matches (const std::optional<Json::Value>& state, std::string_view digest);

/** Rewrites the state file with "state" set to value (and "message", when given), only while
    it still matches digest. */
void setState (const std::string& path, std::string_view digest, std::string_view value, std::string_view message = {});

/** SHA-256 of the file as 64 lower-case hexadecimal digits, or nothing when it cannot be read
    to the end. */
std::optional<std::string> digest (const std::string& path);

/** isLoadedTovModule of a C string; false for a null pointer. */
bool tovModule (const char* path) noexcept;

/** True while a blocking application runs, a module of the product is mapped by a process of
    the user, or the system cannot tell. */
bool loadedAnywhere (HelperPlatform& platform);

/** Replaces path with bytes in one step (temporary file beside it, flushed, then renamed, and
    the folder flushed); a reader sees the old or the new file, never a part. On a disk with no
    room for the temporary file, the file's own bytes are overwritten instead (padded with
    spaces to its length), so that a state file still says how the program ended. */
bool writeFileAtomically (const std::string& path, std::string_view bytes);

/** Checks the path rules, the state matching and the digest; prints the result line.
    True on pass. */
bool selfTest (std::FILE* out);

/** The whole program for the arguments after the program name; returns the exit code. */
int runHelper (const std::vector<std::string>& args,
               HelperPlatform& platform,
               const Timing& timing,
               std::FILE* out);
} // namespace ZB::Helper
