#pragma once

#include "update/BackgroundRequest.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>

/** The daily question to the product web site: is there a newer version than this one? */
namespace UpdateCheck
{
/** One update offer. A delivered offer always has a version. */
struct Info
{
    juce::String version;     // as sent, for example "0.7.0"
    juce::String download;    // address of the update package (a .tar.xz or .tar.gz archive)
    juce::String notes;       // one-line summary of the release; may be empty
    juce::String page;        // web page of the release; may be empty
    juce::String sha256;      // expected digest of the package, surrounding white space removed
    juce::int64 released = 0; // seconds since 1970-01-01 00:00 UTC; 0 when not given
    juce::String signature;   // Ed25519 signature of the package bytes, base64, trimmed
};

/** Fetches base + "/version.json" on a started request (thread "Tov update request",
    normal priority) and, when the document offers a version newer than runningVersion,
    hands one Info to resultFn on the message thread. Every failure delivers nothing,
    including a base that is empty or not an allowed address, which makes no request at all.
    Trailing "/" of base are ignored. [message thread] */
std::unique_ptr<ZB::BackgroundRequest<Info>> check (const juce::String& base,
                                                    const juce::String& runningVersion,
                                                    std::function<void (Info)> resultFn);

/** True when offered is a newer version than running. Each is read as four numbers split at
    ".", keeping only the digits of each piece (missing or empty pieces are 0, pieces after
    the fourth are ignored); the first position where they differ decides. [any thread] */
bool isNewer (const juce::String& offered, const juce::String& running);

/** The offer a version document holds, as the check reads it: nothing when the document is
    not a JSON object with a "linux" object; the version is not compared. [any thread] */
std::optional<Info> parseOffer (const juce::MemoryBlock& document);
} // namespace UpdateCheck
