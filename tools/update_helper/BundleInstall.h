#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

/** Installing a signed update archive over the bundle the program belongs to. */
namespace ZB::Helper
{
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
    a staging folder beside bundle and swaps it in; the old bundle leaves under a name of its
    own. No name the install uses ends in ".vst3", so at no moment does a host scanning the
    folder find a second loadable bundle. Refused before they are written: absolute paths,
    "..", links leading outside the bundle, hard links, devices, FIFOs, sockets, sparse
    members, paths deeper than 64 folders, anything outside Tovmark.vst3/ and more than 4 GiB
    in all. Refused after unpacking: a result without the module or this program, and one whose
    Contents/Resources/version.txt is not offeredVersion or not newer than the installed
    bundle's. The old bundle is put back when a step fails; every folder of the install is
    removed. reached(step) is called at "unpacking" (after the first file), "extracted",
    "aside" (only without an atomic exchange) and "swapped", so a test can stop the program
    there. */
struct InstallResult
{
    bool ok = false;
    std::string reason; // for the state file when not ok
};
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
    changed, or a bundle installed for all users); empty when nothing stands in the way. */
std::string placeProblem (const std::string& bundle);

/** Removes path and, for a folder, everything in it, at any depth, never following a link. */
void removeTree (const std::string& path);
} // namespace ZB::Helper
