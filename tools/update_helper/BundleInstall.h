#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

/** Installing a signed update archive over the bundle the program belongs to. */
namespace ZB::Helper
{
/** What signatureVerdict found. */
enum class SignatureVerdict
{
    valid,
    noKey,      // the installed bundle has no key file
    badKey,     // the key file is not an Ed25519 public key
    mismatch,   // the signature is missing, malformed or not made by that key
    unreadable, // packageBytes, a mapping, could not all be read
};

/** Why a reading of the package stopped short: the disk could not read its bytes, or another
    program cut the file short meanwhile. The machine's failure: the same package may go in
    later. */
inline constexpr const char* unreadablePackage = "could not read the downloaded update";

/** Checks the base64 Ed25519 signature of packageBytes against the PEM public key in
    keyFile. packageBytes may be a mapping of a file that fails under it (see readMapped). */
SignatureVerdict signatureVerdict (std::string_view packageBytes, const std::string& signatureBase64, const std::string& keyFile);

/** The key file of a bundle: Contents/Resources/update-key.pub. */
std::string updateKeyFile (const std::string& bundle);

/** The bundle (".../Tovmark.vst3") whose Contents/x86_64-linux holds the program at
    executablePath; nothing when it does not sit in one. */
std::optional<std::string> bundleOfExecutable (const std::string& executablePath);

/** How an install step ended. A failure is either the package's (a hostile or wrong archive:
    the same package would fail the same way again) or the machine's (a full disk, an error of
    the disk, a folder that cannot be changed: the same package may go in later), which retry
    tells. */
struct InstallResult
{
    bool ok = false;
    std::string reason; // for the state file when not ok
    bool retry = false; // the machine's failure, not the package's
};

/** A step's failure that the package causes, and one that the machine causes. */
InstallResult refusal (std::string reason);
InstallResult machineFailure (std::string reason);

/** Writes all of block at offset, however many calls it takes; the errno of the failure
    (ENOSPC for a write that takes nothing and says no more). */
int writeAllAt (int fd, const void* block, std::size_t size, off_t offset);

/** Flushes a folder's entries (or, with wholeFileSystem, everything written on its file
    system) to the disk, so that a rename in it survives a power cut; the errno of a failure. */
int syncFolder (const std::string& folder, bool wholeFileSystem = false);

/** What went wrong with a file system call, in words for the state file ("no space left on
    the disk", ...). */
std::string describeError (int error);

/** The outcome of unpackBundle: on success the staging folder that holds the new bundle. */
struct Unpacked
{
    InstallResult result;
    std::string staging;
};

/** Unpacks archiveBytes (a compressed tar holding exactly one top-level Tovmark.vst3/) into a
    new staging folder beside bundle, read front to back as a stream; passed(end) is told when
    the bytes before end are no longer needed. Refused before they are written: absolute
    paths, "..", links leading outside the bundle, hard links, devices, FIFOs, sockets, sparse
    members, paths deeper than 64 folders, a name ending ".vst3" below the top folder (a host
    would load it as a second plug-in), anything outside Tovmark.vst3/ and more than 4 GiB in
    all. Refused as soon as Contents/Resources/version.txt arrives (the release script packs it
    first), and again once all is written: a version other than offeredVersion or not newer
    than the installed bundle's; once all is written, a result without the module or this
    program. Names are taken as the bytes the archive holds, whatever the locale. What was
    written is on the disk before this returns. No name it uses ends in ".vst3", so no host
    scanning the folder finds the staging folder. archiveBytes may be a mapping of a file that
    fails under it: that is the machine's failure, unreadablePackage. On failure nothing of the
    staging folder is left.
    reached("unpacking") is called after the first file, reached("extracted") at the end. */
Unpacked unpackBundle (std::string_view archiveBytes,
                       const std::string& bundle,
                       const std::string& offeredVersion,
                       const std::function<void (const char*)>& reached = {},
                       const std::function<void (std::size_t)>& passed = {});

/** Puts the unpacked staging folder in place of bundle in one step where the file system can
    (there is never a moment without a bundle), else with two renames; the old bundle leaves
    under a name of its own and is removed, and the folder holding the bundle is synced. The
    old bundle is put back when a step fails. reached is called at "aside" (only without an
    atomic exchange) and "swapped", so a test can stop the program there. */
InstallResult swapInBundle (const std::string& staging,
                            const std::string& bundle,
                            bool atomicExchange = true,
                            const std::function<void (const char*)>& reached = {});

/** unpackBundle, then swapInBundle. */
InstallResult installBundle (std::string_view archiveBytes,
                             const std::string& bundle,
                             const std::string& offeredVersion,
                             bool atomicExchange = true,
                             const std::function<void (const char*)>& reached = {});

/** Tidies up after an install that was stopped half-way: when the bundle is missing, puts a
    complete one from a leftover folder back (the old bundle first), then removes every
    leftover folder beside it, or moves it aside when it cannot. */
void recoverInterruptedInstall (const std::string& bundle);

/** Why this user cannot replace the bundle in place (a folder in the home that cannot be
    changed, or a bundle installed for all users); empty when nothing stands in the way.
    fixable, when given, is set when the user can mend it (only the folder in the home). */
std::string placeProblem (const std::string& bundle, bool* fixable = nullptr);

/** Removes path and, for a folder, everything in it, at any depth, never following a link. */
void removeTree (const std::string& path);
} // namespace ZB::Helper
