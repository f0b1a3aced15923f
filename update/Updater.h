#pragma once

#include "update/BackgroundRequest.h"
#include "update/UpdateCheck.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace ZB
{
/** Download, check and staging of update packages, and the hand-over of a staged package to
    the companion program zb_update_helper.

    Stateless operations. The long ones (download, re-check) run as bodies of a
    BackgroundRequest and report through Progress records on the message thread. Files live
    in the data folder D (AppPaths::dataDir): D/updates/<sha256>.part while downloading,
    D/updates/Tovmark-<version>.tar.xz (or .tar.gz, as the package address ends) once
    checked, and D/update_pending.json, the state file that the companion program reads. */
namespace Updater
{
    /** One report of a download or re-check. */
    struct Progress
    {
        int percent = 0;      // 0 to 100
        juce::String message; // the text shown to the user
        bool failed = false;  // stopped without a ready package
        bool ready = false;   // the package is staged (or found) and its digest matches
        int phase = 0;        // 0 downloading or failed, 1 checking, 2 finished
        bool permanent = false; // failed in a way a retry would meet again: the page helps, not "try again"
    };

    using Request = BackgroundRequest<Progress>;
    using ProgressFn = std::function<void (Progress)>;

    /** The reply of one download request. Movable, not copied. */
    struct DownloadConnection
    {
        DownloadConnection() = default;
        DownloadConnection (DownloadConnection&&) = default;
        DownloadConnection& operator= (DownloadConnection&&) = default;

        std::shared_ptr<juce::InputStream> stream; // the reply body; empty when there is no reply
        int status = 0;                            // HTTP status, 0 when there is no reply
        juce::int64 total = -1;                    // announced body length, -1 when not announced
        juce::StringPairArray headers;             // reply headers; keys compare without case
        std::function<bool()> failed = []
        { return false; }; // the transfer ended in an error
        juce::String refusal; // why the download may not go on (redirected too often, or to an
                              // address that may not be used); empty otherwise

        JUCE_DECLARE_NON_COPYABLE (DownloadConnection)
    };

    /** Opens the package address with the given extra request headers. [request's thread] */
    using Connect = std::function<DownloadConnection (Request&, const juce::URL&, const juce::String& extraHeaders)>;

    /** The outcome of digestFile. */
    struct Digest
    {
        juce::String hex; // 64 lower-case hexadecimal digits; empty unless ok
        bool ok = false;
        bool cancelled = false;
    };

    /** An input stream that stops, and remembers that it stopped, as soon as a cancellation
        predicate answers true; asked before and after every read. [the hashing thread] */
    class CancellableHashInput : public juce::InputStream
    {
    public:
        CancellableHashInput (juce::InputStream& sourceStream, const std::function<bool()>& isCancelledFn)
            : source (sourceStream)
            , isCancelled (isCancelledFn)
        {
        }

        ~CancellableHashInput() override = default;
        juce::int64 getTotalLength() override { return source.getTotalLength(); }
        bool isExhausted() override { return cancelled || source.isExhausted(); }
        int read (void* destBuffer, int maxBytesToRead) override;
        juce::int64 getPosition() override { return source.getPosition(); }
        bool setPosition (juce::int64 newPosition) override { return source.setPosition (newPosition); }

        bool cancelled = false;

    private:
        juce::InputStream& source;
        const std::function<bool()>& isCancelled;
    };

    /** Starts the download of the package at address (checked against sha256, 64 hex digits
        in either case) for version, and returns the running request. Each report goes to
        progress on the message thread; a cancelled request reports nothing more. A package
        already staged, or a complete partial download, is found without any network request.
        With connect empty the request's own open() is used, which follows up to five
        redirects, never from https to anything else. Before anything is fetched, a bundle that
        cannot be replaced (installRefusal) stops it (for good only when the user cannot change
        that), and the packages and partial downloads of every other offer are deleted.
        [message thread] */
    std::unique_ptr<Request> fetch (const juce::String& address,
                                    const juce::String& sha256,
                                    const juce::String& version,
                                    ProgressFn progress,
                                    Connect connect = {});

    /** Starts a re-check of the package available for offer's version against its sha256 and
        returns the running request; reports once ("Ready to install", or a failure).
        [message thread] */
    std::unique_ptr<Request> checkReady (const UpdateCheck::Info& offer, ProgressFn progress);

    /** True when sha256 is 64 hexadecimal digits and availableFile(version, extension) hashes
        to it (case ignored). Runs on the calling thread; isCancelled may stop it early (false).
        [any thread] */
    bool verified (const juce::String& version,
                   const juce::String& extension,
                   const juce::String& sha256,
                   const std::function<bool()>& isCancelled);

    /** SHA-256 of file, or not ok when it cannot be read completely or changes while being
        read, or cancelled as soon as isCancelled answers true. [any thread] */
    Digest digestFile (const juce::File& file, const std::function<bool()>& isCancelled);

    /** The package to hand over for version: the staged file when there is one, else a
        download left by an older release in the temporary folder (only when it is a regular
        file of this user that nobody else may write), else the staged file's path.
        [any thread] */
    juce::File availableFile (const juce::String& version, const juce::String& extension);

    /** D/updates/Tovmark-<version made a legal file name, "." as "_"><extension>; nothing is
        created. [any thread] */
    juce::File stagingFile (const juce::String& version, const juce::String& extension);

    /** ".tar.xz" or ".tar.gz" when the package address's path ends so (case ignored), else
        empty: no other package can be installed here. [any thread] */
    juce::String packageExtension (const juce::String& address);

    /** D/updates; nothing is created. [any thread] */
    juce::File cacheDirectory();

    /** The value of the first header whose name equals name ignoring case, else empty.
        [any thread] */
    juce::String headerValue (const juce::StringPairArray& headers, const juce::String& name);

    /** True when the Content-Range value ("bytes first-last/length") says that the reply
        starts at offset and lies inside the package; writes the announced length to total
        whenever the value is well formed. [any thread] */
    bool validRange (const juce::String& value, juce::int64 offset, juce::int64& total);

    /** Writes the state file (version, digest as received, addresses, signature, state and,
        when given, a message saying why) in one step: a reader sees the old file or the whole
        new one. False when the offer has no version or no 64-digit hexadecimal digest, or the
        file cannot be written. [message thread] */
    bool saveState (const UpdateCheck::Info& offer,
                    const juce::String& state,
                    const juce::File& file,
                    const juce::String& message = {});

    /** How the companion program's last install ended, as the plug-in reads it at load. */
    struct InstallOutcome
    {
        enum class Kind
        {
            none,
            installed,
            refused, // the package itself: never handed over again
            failed   // the machine stood in the way: the package stays and is handed over again
        };
        Kind kind = Kind::none;
        bool fresh = false;      // not told yet: to be told now, once
        UpdateCheck::Info offer; // the offer installed, refused or not installed, from the state file
        juce::String reason;     // why the program refused it or could not install it; may be empty
    };

    /** Reads D/update_pending.json once at load; nothing while a companion program holds its
        lock. "installed" (or "installing" or "host-wait" left by a program that stopped, when
        this is the version it was installing) gives installed, and the file rests as "done"
        with the package, its partial download and the lock file deleted. "recovery", or
        "ready" with the program's reason, gives refused, and the file rests as "refused" with
        the package deleted. "failed" gives failed with the program's reason, and so does
        "installing" or "host-wait" of another version that no program is behind any more (the
        program was stopped): the package is kept and the file says "failed" until the package
        is handed over again. All of these are fresh. A resting "refused" gives refused, not
        fresh: that package is not to be handed over again. [message thread] */
    InstallOutcome takeInstallOutcome();

    /** Starts removing what an interrupted install left beside the bundle (putting the bundle
        back first when it is missing), unless a companion program holds its lock, and returns
        the running request (it reports nothing; cancelling stops it between folders). Nothing
        when there is nothing to tidy. [message thread] */
    std::unique_ptr<Request> tidyInterruptedInstall();

    /** Writes "host-wait" into D/update_pending.json and starts zb_update_helper (found beside
        the plug-in's own module file) with the package, its digest in lower case, the state
        file and this process's id. False when the program is missing, the state cannot be
        written, or the program does not start (the state is then "ready" again), and when
        installRefusal() names a reason (the state is then "ready").
        [message thread] */
    bool scheduleAfterHost (const UpdateCheck::Info& offer);

    /** Why the installed bundle cannot be updated in place: the bundle or the folder holding it
        cannot be changed by this user (in the home: which folder; elsewhere: installed for all
        users). Empty when nothing stands in the way. fixable, when given, tells whether the
        user can change that (a folder in the home, made writable again) rather than not.
        [any thread] */
    juce::String installRefusal (bool* fixable = nullptr);

    /** The largest package accepted, in bytes. [any thread] */
    juce::int64 maxPackageBytes();

    /** Replaces the companion program's location; an empty File restores the real one. For
        tests. [any thread] */
    void setHelperForTesting (const juce::File& program);

    /** Replaces the package size limit; 0 restores the real one. For tests. [any thread] */
    void setMaxPackageBytesForTesting (juce::int64 bytes);
} // namespace Updater
} // namespace ZB
