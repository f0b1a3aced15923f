#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

/** Installing a signed update archive over the bundle the program belongs to. */
namespace ZB::Helper
{
/** The message for a bundle in a folder this user cannot write. */
inline constexpr const char* kInstalledForAllUsers = "installed for all users: update it with the system's package manager";

/** What signatureVerdict found. */
enum class SignatureVerdict
{
    valid,
    noKey,    // the installed bundle has no key file
    badKey,   // the key file is not an Ed25519 public key
    mismatch, // the signature is missing, malformed or not made by that key
};

/** Checks the base64 Ed25519 signature of packageBytes against the PEM public key in
    keyFile. */
SignatureVerdict signatureVerdict (std::string_view packageBytes, const std::string& signatureBase64, const std::string& keyFile);

/** The key file of a bundle: Contents/Resources/update-key.pub. */
std::string updateKeyFile (const std::string& bundle);

/** The bundle (".../Tovmark.vst3") whose Contents/x86_64-linux holds the program at
    executablePath; nothing when it does not sit in one. */
std::optional<std::string> bundleOfExecutable (const std::string& executablePath);

/** Extracts archiveBytes (a compressed tar holding exactly one top-level Tovmark.vst3/) into
    a new folder beside bundle and swaps it in. Refused: absolute paths, "..", links leading
    outside the bundle, hard links, devices, FIFOs, sockets, anything outside Tovmark.vst3/,
    and a result without the module or this program. The old bundle stays aside until the new
    one is in place and is put back when a step fails; every temporary folder is removed.
    reached(step) is called at "extracted", "aside" (only without an atomic exchange) and
    "swapped", so a test can stop the program there. */
struct InstallResult
{
    bool ok = false;
    std::string reason; // for the state file when not ok
};
InstallResult installBundle (std::string_view archiveBytes,
                             const std::string& bundle,
                             bool atomicExchange = true,
                             const std::function<void (const char*)>& reached = {});

/** Tidies up after an install that was stopped half-way: when the bundle is missing, puts a
    complete one from a leftover folder back (the old bundle first), then removes every
    leftover folder beside it. */
void recoverInterruptedInstall (const std::string& bundle);

/** True when the folder holding bundle can be written by this user. */
bool bundleFolderWritable (const std::string& bundle);
} // namespace ZB::Helper
