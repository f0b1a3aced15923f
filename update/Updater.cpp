/*
 * Fetches an update package, checks it against a SHA-256 digest, hands it to a separate companion
 * program for installing, and later reads back how that went. fetch runs a Download on a Request
 * thread: it resumes or restarts a partial file named after the digest, hashes it, and renames it
 * to its staging name only when the digest matches. scheduleAfterHost then writes a JSON state
 * file and starts the companion program, which gets that file's path. At a later load
 * takeInstallOutcome reads the same file, reports the result and rewrites the state so that most
 * results are announced once. The state file, the updates folder and the install lock are what the
 * steps share, so their names and order must stay in agreement.
 */
#include "update/Updater.h"

#include "common/AppPaths.h"
#include "common/DocumentGuard.h"
#include "common/JsonText.h"
#include "update/InstallFolder.h"
#include "update/InstallLock.h"
#include "update/ProductSite.h"
#include "common/Sys.h"
#include "common/UnityId.h"

#include <juce_cryptography/juce_cryptography.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace ZB::Updater
{
namespace TOV_UNITY_ID
{
namespace
{
    constexpr const char* readyText = "Ready to install";
    // Covers no reply, an unexpected status, a stream error and a length that does not match.
    // After a broken transfer the partial file stays, which is what lets a retry continue.
    constexpr const char* pausedText = "Download paused. Choose try again to continue.";
    constexpr const char* notPassedText = "The download did not pass its checks. Choose try again.";
    constexpr const char* refusedAddressText = "Could not validate the update address. Get it from the site.";
    constexpr const char* insecureRedirectText = "The download address sends the download on to an address that is not secure. Get it from the site.";
    constexpr const char* redirectLoopText = "The download address redirects too often. Get it from the site.";
    constexpr const char* tooLargeText = "The download is larger than any Tovmark update can be. Get it from the site.";
    constexpr const char* allUsersText = "Tovmark is installed for all users: update it with the system's package manager.";
    constexpr const char* folderNotWritableText = "Tovmark is installed in a folder you can't change: ";
    constexpr const char* stoppedText = "the update program was stopped before it had finished";

    // Release hosts often answer with a redirect to the file's real place.
    constexpr int maxRedirects = 5;

    constexpr int copyBlockBytes = 65536;
    constexpr size_t fileBufferBytes = 16384;
    constexpr juce::int64 reportEveryBytes = 1048576;

    // Far above any real package; a server that sends more is not sending ours, and must
    // not be able to fill the disk before the digest check would notice.
    constexpr juce::int64 packageLimitBytes = juce::int64 (1) << 30;
    // Zero means no override. Atomic because download threads read it through maxPackageBytes
    // while a test may set it from another thread.
    std::atomic<juce::int64> testPackageLimit{ 0 };

    // Guards testHelper, because helperProgram may be called from a different thread than the one
    // that sets it.
    std::mutex helperLock;
    juce::File testHelper;

    // Accepts 64 hexadecimal digits in either case, so comparisons elsewhere ignore case. The
    // digest also becomes the name of the partial file, and this check keeps path separators out
    // of that name.
    bool isDigest (const juce::String& sha256)
    {
        return sha256.length() == 64 && sha256.containsOnly ("0123456789abcdefABCDEF");
    }

    // https only; plain http reaches nothing but a test's own server on 127.0.0.1.
    bool isPackageAddress (const juce::String& address)
    {
        return address.startsWithIgnoreCase ("https://") ? ProductSite::isAllowedAddress (address)
                                                         : address.startsWith ("http://127.0.0.1") && ProductSite::isAllowedAddress (address);
    }

    /** Modification time in milliseconds, or 0 when the file cannot be examined. */
    juce::int64 modifiedMs (const juce::File& file)
    {
        // The result serves only for comparing a file with itself before and after hashing, so
        // sub-millisecond parts are dropped: 5 s and 7,900,000 ns give 5007.
        struct stat info;
        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return 0;
        return juce::int64 (info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    }

    // The temporary folder is shared by every account here: a file there counts only when
    // it is a plain file of this user that nobody else may rewrite between check and use.
    bool isPrivateRegularFile (const juce::File& file)
    {
        // lstat examines a symbolic link itself instead of what it points to, so a link in the
        // package's place fails the S_ISREG test.
        struct stat info;
        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return false;
        return S_ISREG (info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    }

    /** Replaces target with source in one step. */
    bool moveReplacing (const juce::File& source, const juce::File& target)
    {
        // rename replaces an existing target atomically, but only within one file system. The
        // partial and the staged file share the updates folder, which keeps that condition.
        return std::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    }

    // Takes plain decimal digits only: an empty text, a sign, a space or the "*" of an unknown
    // length returns false. After an overflow the value holds the digits read so far, so callers
    // must not use it when false is returned.
    bool parseDigits (const juce::String& text, juce::int64& value)
    {
        if (text.isEmpty() || !text.containsOnly ("0123456789"))
            return false;

        value = 0;
        for (auto c : text)
        {
            const auto digit = static_cast<juce::int64> (c - '0');
            // Tests before multiplying, because signed overflow is undefined. With
            // 922337203685477580 so far, a digit 7 still fits and gives the largest int64, while a
            // digit 8 lowers the bound to 922337203685477579 and is rejected.
            if (value > (std::numeric_limits<juce::int64>::max() - digit) / 10)
                return false;
            value = value * 10 + digit;
        }
        return true;
    }

    juce::File helperProgram()
    {
        {
            const std::scoped_lock lock (helperLock);
            if (testHelper != juce::File())
                return testHelper;
        }
        // Inside the plug-in this is the module's own file in Tovmark.vst3/Contents/x86_64-linux.
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("zb_update_helper");
    }

    bool isRedirect (int status)
    {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    /** The address a Location value leads to from address: absolute, scheme-relative,
        host-relative or relative to the current folder. */
    juce::String redirectTarget (const juce::String& address, const juce::String& location)
    {
        // An empty or absent Location gives an empty address, which mayFollow turns down, so such
        // a redirect ends as a refusal.
        const auto value = location.trim();
        if (value.isEmpty())
            return {};

        const auto schemeEnd = address.indexOf ("://");
        // A colon in a value that does not start with a slash is taken as another scheme. The
        // value is returned whole instead of being joined to the current folder, so mayFollow
        // judges it as it stands.
        if (value.startsWithIgnoreCase ("https://") || value.startsWithIgnoreCase ("http://") || (value.containsChar (':') && !value.startsWithChar ('/')))
            return value;
        // Must come before the test for a single slash, which would match too and treat the host
        // as a folder. The substring keeps the scheme with its colon, such as "https:".
        if (value.startsWith ("//"))
            return address.substring (0, schemeEnd + 1) + value;

        const auto hostStart = schemeEnd + 3;
        auto pathStart = address.indexOfChar (hostStart, '/');
        const auto origin = pathStart < 0 ? address : address.substring (0, pathStart);
        if (value.startsWithChar ('/'))
            return origin + value;

        auto path = pathStart < 0 ? juce::String ("/") : address.substring (pathStart);
        // The query and fragment go first, since a slash inside them would be mistaken for the end
        // of the folder. From path /a/b/c.tar.xz?k=x/y, the value d.tar.xz leads to /a/b/d.tar.xz.
        path = path.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
        return origin + path.upToLastOccurrenceOf ("/", true, false) + value;
    }

    /** A secure address never hands the download on to a plain one. */
    bool mayFollow (const juce::String& from, const juce::String& to)
    {
        if (!isPackageAddress (to))
            return false;
        return !from.startsWithIgnoreCase ("https://") || to.startsWithIgnoreCase ("https://");
    }

    // Follows redirects by hand so that each new address passes mayFollow before it is opened. The
    // extra headers go along on every hop, so a Range request still reaches the final server. A
    // null stream without a refusal means no connection, which may be retried; a filled refusal
    // means that a retry is pointless.
    DownloadConnection openConnection (Request& request, const juce::URL& url, const juce::String& extraHeaders)
    {
        auto address = url.toString (true);
        for (int redirects = 0;; ++redirects)
        {
            DownloadConnection connection;
            auto stream = request.open (juce::URL::createWithoutParsing (address), extraHeaders);
            if (stream == nullptr)
                return connection;

            connection.status = stream->getStatusCode();
            connection.total = stream->getTotalLength();
            connection.headers = stream->getResponseHeaders();

            if (isRedirect (connection.status))
            {
                // The count starts at 0 and is tested before following, so five redirects are
                // followed and a sixth reply that redirects is refused.
                const auto next = redirectTarget (address, headerValue (connection.headers, "Location"));
                // Retrying would only be sent the same way again.
                if (redirects >= maxRedirects)
                {
                    connection.refusal = redirectLoopText;
                    return connection;
                }
                if (!mayFollow (address, next))
                {
                    const bool toPlain = address.startsWithIgnoreCase ("https://") && next.startsWithIgnoreCase ("http://");
                    connection.refusal = toPlain ? insecureRedirectText : refusedAddressText;
                    return connection;
                }
                address = next;
                continue;
            }

            // The lambda copies the shared pointer, so this must precede the move below, which
            // leaves the local one empty. The copy also keeps the stream alive for the error query
            // after the transfer.
            connection.failed = [stream]
            { return stream->isError(); };
            connection.stream = std::move (stream);
            return connection;
        }
    }

    /** The bundle that the companion program belongs to, when it sits in one
        (Tovmark.vst3/Contents/x86_64-linux); else nothing is known. */
    juce::File bundleOf (const juce::File& helper)
    {
        // All three folder names must match. An empty File tells callers that the program runs
        // outside a bundle, for instance from a build folder, and they then skip the checks on the
        // install place.
        const auto binaries = helper.getParentDirectory();
        const auto contents = binaries.getParentDirectory();
        const auto bundle = contents.getParentDirectory();
        if (binaries.getFileName() != "x86_64-linux" || contents.getFileName() != "Contents" || bundle.getFileName() != InstallFolder::bundleName)
            return {};
        return bundle;
    }

    // A state file is a few hundred bytes; anything far larger is not one.
    constexpr juce::int64 stateFileBytes = 65536;

    juce::File stateFileOf (const juce::File& dataFolder) { return dataFolder.getChildFile ("update_pending.json"); }

    std::string lockedStateFile() { return stateFileOf (AppPaths::dataDir()).getFullPathName().toStdString(); }

    /** Deletes the companion program's lock file when no program holds it. */
    void removeLockFileIfFree()
    {
        // The lock is taken before the file is removed, so a file that a working program holds
        // stays in place.
        InstallLock::Lock lock (InstallLock::pathFor (lockedStateFile()), false);
        if (lock.takeShared())
            lock.removeFile();
    }

    /** Deletes the staged packages and partial downloads of every other offer, and the lock
        file when no program holds it. */
    void discardOtherPackages (const juce::File& keepStaged, const juce::String& sha256)
    {
        // Partial names use the lower-case digest wherever they are built. With mixed case the
        // file to keep would not be recognised here and would be deleted.
        const auto keepPartial = sha256.toLowerCase() + ".part";
        for (const auto& entry : juce::RangedDirectoryIterator (cacheDirectory(), false, "*", juce::File::findFiles))
        {
            const auto file = entry.getFile();
            const auto name = file.getFileName();
            const bool staged = name.startsWith ("Tovmark-") && packageExtension (name).isNotEmpty();
            const bool partial = name.endsWith (".part");
            if ((staged && file != keepStaged) || (partial && name != keepPartial))
                file.deleteFile();
        }
        removeLockFileIfFree();
    }

    // One download attempt, living on the stack of the Request's thread. Each way out of run
    // either publishes a final Progress or follows a cancellation, which ends silently.
    class Download
    {
    public:
        Download (Request& r, juce::String a, juce::String s, juce::String v)
            : request (r)
            , address (std::move (a))
            , sha256 (std::move (s))
            , version (std::move (v))
        {
        }

        // Goes from cheap to costly: check the offer, check the install place, look for a finished
        // package, try the saved partial, and only then use the network. fail is for what a retry
        // may cure, refuse for what would happen again.
        void run (const Connect& connect)
        {
            if (!isPackageAddress (address) || !isDigest (sha256) || extension.isEmpty())
                return refuse (refusedAddressText);

            // Found out before a byte is fetched: the bundle could not be replaced anyway.
            bool fixable = false;
            if (const auto refusal = installRefusal (&fixable); refusal.isNotEmpty())
                return fixable ? fail (refusal) : refuse (refusal);

            // This offer supersedes any other: what was fetched for another one goes.
            discardOtherPackages (stagingFile (version, extension), sha256);

            report (0, "Checking saved download...", false, false, 1);

            // This also accepts a package that availableFile finds in the temporary folder; it is
            // reported ready where it lies and not moved.
            const bool alreadyThere = verified (version, extension, sha256, isCancelled);
            if (request.isCancelled())
                return;
            if (alreadyThere)
                return report (100, readyText, false, true, 2);

            if (!cacheDirectory().createDirectory())
                return fail ("Could not create the update folder.");

            // Named by digest instead of version, so bytes saved for one package are never
            // continued with those of another that has the same version number.
            const auto partial = cacheDirectory().getChildFile (sha256.toLowerCase() + ".part");
            juce::int64 offset = 0;
            juce::String extraHeaders;

            // A complete partial can be left behind when an earlier run ended between the last
            // byte and the rename. Hashing it first lets it be staged without a request; otherwise
            // its size becomes the resume offset. An empty file is treated as none.
            if (partial.exists() && partial.getSize() >= 1)
            {
                const auto size = partial.getSize();
                const auto digest = digestFile (partial, isCancelled);
                if (digest.cancelled || request.isCancelled())
                    return;
                if (!digest.ok)
                    return fail ("Could not check the saved download. Choose try again.");
                if (digest.hex.equalsIgnoreCase (sha256))
                    return stage (partial);

                // Byte positions count from 0, so a saved file of 500 bytes holds 0 to 499 and the
                // request starts at 500.
                offset = size;
                extraHeaders = "Range: bytes=" + juce::String (offset) + "-\r\n";
            }

            // Parsing would re-escape a signed query string; the address is used as sent.
            const auto url = juce::URL::createWithoutParsing (address);
            auto connection = connect ? connect (request, url, extraHeaders) : openConnection (request, url, extraHeaders);
            if (request.isCancelled())
                return;
            if (connection.refusal.isNotEmpty())
                return refuse (connection.refusal);
            if (connection.stream == nullptr)
                return fail (pausedText);

            // For a 200 reply this is the announced body length, possibly unknown. For a 206 reply
            // the body is only the rest, so validRange replaces it with the length of the whole
            // file.
            auto total = connection.total;
            if (offset > 0 && connection.status == 206)
            {
                if (!validRange (headerValue (connection.headers, "Content-Range"), offset, total))
                {
                    partial.deleteFile();
                    return fail ("Could not resume safely. Choose try again.");
                }
            }
            else if (connection.status == 416)
            {
                // The server has nothing at this offset, so the saved bytes are no use. Without
                // the deletion each retry would ask for the same range again.
                partial.deleteFile();
                return fail (pausedText);
            }
            else if (connection.status == 200)
            {
                // A 200 reply carries the whole file even when a range was asked for. Writing it
                // after the saved bytes would double the start, so the partial goes and writing
                // begins at 0.
                if (partial.exists() && !partial.deleteFile())
                    return fail ("Could not restart the download.");
                offset = 0;
            }
            else
            {
                return fail (pausedText);
            }

            // Catches an announced size before any byte is written; copy repeats the test on the
            // bytes that arrive, for replies that announce no length or too small a one.
            if (total > maxPackageBytes())
            {
                partial.deleteFile();
                return refuse (tooLargeText);
            }

            // A false result has already been reported with its own message, so nothing more is
            // published here.
            if (!copy (*connection.stream, partial, offset, total))
                return;
            if (request.isCancelled())
                return;

            // written includes the resumed offset, so it is compared with the full length. If 800
            // of 1000 bytes are there, the partial stays and a retry asks from 800. When the
            // length is unknown, the digest alone decides whether the file is complete.
            if (connection.failed() || (total > 0 && total != written))
                return fail (pausedText);

            report (100, "Checking download...", false, false, 1);
            const auto digest = digestFile (partial, isCancelled);
            if (digest.cancelled || request.isCancelled())
                return;
            if (!digest.ok)
                return fail ("Could not check the download. Choose try again.");
            // Wrong content of full length cannot be repaired by resuming, so the file is deleted
            // and a retry starts from nothing.
            if (!digest.hex.equalsIgnoreCase (sha256))
            {
                partial.deleteFile();
                return fail (notPassedText);
            }

            stage (partial);
        }

    private:
        /** Writes the reply into the partial file from offset on; false after a failure
            report. Stops early, returning true, once the request is cancelled. */
        bool copy (juce::InputStream& stream, const juce::File& partial, juce::int64 offset, juce::int64 total)
        {
            // An existing file is opened without being emptied, so the saved bytes survive and
            // writing continues at offset. On a restart run has already deleted the file.
            auto out = std::make_unique<juce::FileOutputStream> (partial, fileBufferBytes);
            if (out->failedToOpen() || !out->setPosition (offset))
            {
                fail ("Could not write the update.");
                return false;
            }

            juce::HeapBlock<char> block (copyBlockBytes);
            written = offset;

            while (!request.isCancelled())
            {
                if (stream.isExhausted())
                    break;

                const auto n = stream.read (block.get(), copyBlockBytes);
                // A read error also ends the loop without a report; run tells it apart from a
                // normal end through connection.failed and the length comparison.
                if (n <= 0)
                    break;

                // Tested before the write, so the file never grows past the limit. The stream is
                // closed first because the file is then deleted.
                if (written + n > maxPackageBytes())
                {
                    out.reset();
                    partial.deleteFile();
                    refuse (tooLargeText);
                    return false;
                }

                if (!out->write (block.get(), static_cast<size_t> (n)))
                {
                    fail ("Not enough space to save the update.");
                    return false;
                }

                written += n;
                reportCopy (total);
            }

            // Reached after a cancellation too, so the bytes received are on disk for a later
            // resume. The status is read before the stream is destroyed, and the file is closed
            // before run opens it for hashing.
            out->flush();
            const bool flushed = out->getStatus().wasOk();
            out.reset();

            if (!flushed)
            {
                fail ("Could not save the update.");
                return false;
            }
            return true;
        }

        // Limits how often progress is published. With a known length a report goes out when the
        // percentage changes or a MiB has arrived since the last one: for 200 MiB one percent is 2
        // MiB, so the MiB rule adds reports in between. Without a known length only the MiB rule
        // applies.
        void reportCopy (juce::int64 total)
        {
            const auto megabytes = juce::String (written / reportEveryBytes);
            const bool manyBytesSince = written - lastReportedBytes > reportEveryBytes - 1;

            if (total > 0)
            {
                // The multiplication comes first, since written / total would be 0 until the end.
                // Below the package limit the product stays far within 64 bits. The cap guards
                // against a server that sends more than it announced.
                const auto percent = static_cast<int> (std::min<juce::int64> (100, written * 100 / total));
                if (percent == lastPercent && !manyBytesSince)
                    return;

                lastPercent = percent;
                lastReportedBytes = written;
                report (percent, "Downloading " + juce::String (percent) + "% - " + megabytes + " MB", false, false, 0);
                return;
            }

            // The first block always counts: the last report starts a whole MiB back.
            if (!manyBytesSince)
                return;

            lastReportedBytes = written;
            report (0, "Downloading " + megabytes + " MB", false, false, 0);
        }

        // Precondition: the caller has just matched the digest of this file. The rename is what
        // turns a partial into a package, so unchecked bytes never get the staging name here.
        void stage (const juce::File& partial)
        {
            if (moveReplacing (partial, stagingFile (version, extension)))
                report (100, readyText, false, true, 2);
            else
                fail ("Could not save the checked update.");
        }

        // Within a download, phase 0 goes with arriving bytes and with failures, 1 with a digest
        // check and 2 with a package that is ready.
        void report (int percent, const juce::String& message, bool failed, bool ready, int phase)
        {
            request.publish (Progress{ percent, message, failed, ready, phase });
        }

        void fail (const juce::String& message) { report (0, message, true, false, 0); }

        /** A failure that would come back on every retry. */
        void refuse (const juce::String& message) { request.publish (Progress{ 0, message, true, false, 0, true }); }

        // Held by reference, so the Request must outlive the download; fetch ensures this by
        // running it inside the Request's own job.
        Request& request;
        const juce::String address, sha256, version;
        // Must stay below address: members are initialised in the order of their declaration, and
        // this one is computed from it.
        const juce::String extension = packageExtension (address);
        // Captures this, so a Download must not be copied or moved: the copied function would
        // still ask the first object.
        const std::function<bool()> isCancelled = [this]
        { return request.isCancelled(); };
        juce::int64 written = 0;
        int lastPercent = -1;
        juce::int64 lastReportedBytes = -reportEveryBytes;
    };
} // namespace
} // namespace TOV_UNITY_ID

int CancellableHashInput::read (void* destBuffer, int maxBytesToRead)
{
    // Asked before and after the read, because a slow read may outlast a cancellation. Returning 0
    // looks like the end of the data and makes the hash finish early, so its result is meaningless
    // unless the cancelled flag is checked first, as digestFile does.
    if (isCancelled())
    {
        cancelled = true;
        return 0;
    }

    const auto n = source.read (destBuffer, maxBytesToRead);

    if (isCancelled())
    {
        cancelled = true;
        return 0;
    }

    // The hash treats the count as unsigned; a negative one would read as a huge block.
    return juce::jmax (0, n);
}

// Returns at once; the work and the progress calls come from the new thread. The job holds its own
// copies of the texts, since the caller's references may be gone by then. The caller owns the
// Request and must keep it while the download runs.
std::unique_ptr<Request> fetch (const juce::String& address,
                                const juce::String& sha256,
                                const juce::String& version,
                                ProgressFn progress,
                                Connect connect)
{
    using namespace TOV_UNITY_ID;
    auto request = std::make_unique<Request> (
        [address, sha256, version, connect = std::move (connect)] (Request& r)
        {
            Download download (r, address, sha256, version);
            download.run (connect);
        },
        std::move (progress));
    request->startThread (juce::Thread::Priority::normal);
    return request;
}

// Hashes on a thread of its own, as a package may be large. Nothing is downloaded: a missing or
// altered package ends in a failure report, and a cancelled check publishes nothing.
std::unique_ptr<Request> checkReady (const UpdateCheck::Info& offer, ProgressFn progress)
{
    using namespace TOV_UNITY_ID;
    auto request = std::make_unique<Request> (
        [version = offer.version, extension = packageExtension (offer.download), sha256 = offer.sha256] (Request& r)
        {
            const bool ok = verified (version, extension, sha256, [&r]
                                      { return r.isCancelled(); });
            if (r.isCancelled())
                return;

            if (ok)
                r.publish (Progress{ 100, readyText, false, true, 2 });
            else
                r.publish (Progress{ 100, "The download needs checking again. Choose try again.", true, false, 2 });
        },
        std::move (progress));
    request->startThread (juce::Thread::Priority::normal);
    return request;
}

// False covers a malformed digest, a missing file, a mismatch and a cancellation alike, so callers
// that care must ask for the cancellation themselves.
bool verified (const juce::String& version,
               const juce::String& extension,
               const juce::String& sha256,
               const std::function<bool()>& isCancelled)
{
    using namespace TOV_UNITY_ID;
    if (!isDigest (sha256) || extension.isEmpty())
        return false;

    const auto digest = digestFile (availableFile (version, extension), isCancelled);
    return digest.ok && digest.hex.equalsIgnoreCase (sha256);
}

// There are three results: ok with a lower-case digest, cancelled, or neither when the file could
// not be read whole and unchanged. An empty isCancelled function means that the hashing cannot be
// stopped.
Digest digestFile (const juce::File& file, const std::function<bool()>& isCancelled)
{
    using namespace TOV_UNITY_ID;
    const std::function<bool()> stop = isCancelled ? isCancelled : []
    { return false; };
    Digest cancelled;
    cancelled.cancelled = true;

    if (stop())
        return cancelled;

    // Never above what a download may bring; a pipe or a device in the package's place is
    // refused rather than read without end.
    const auto opened = AppPaths::openRegularFile (file, maxPackageBytes());
    if (opened == nullptr)
        return {};
    auto& in = *opened;

    // Taken once the file is open and compared again at the end, to notice a writer that was
    // active during the hashing.
    const auto sizeBefore = file.getSize();
    const auto modifiedBefore = modifiedMs (file);

    if (stop())
        return cancelled;

    Digest outcome;
    const auto length = in.getTotalLength();

    if (length >= 0 && in.getPosition() == 0)
    {
        // The hash asks for small blocks; the buffer turns them into reads of up to 64 KiB, or
        // less for a smaller file.
        juce::BufferedInputStream buffered (in, static_cast<int> (juce::jlimit<juce::int64> (32, 65536, length)));
        CancellableHashInput hashInput (buffered, stop);
        const juce::SHA256 sha (hashInput, length);

        if (hashInput.cancelled || stop())
            return cancelled;

        // A read error can end the hash early and still yield a digest. Only when exactly the
        // expected length was consumed does the digest stand for the whole file.
        if (hashInput.getPosition() == length && in.getTotalLength() == length)
        {
            outcome.ok = true;
            outcome.hex = sha.toHexString().toLowerCase();
        }
    }

    // A file that changed while it was read gives no digest at all, never one of a mixture.
    if (file.getSize() != sizeBefore || modifiedMs (file) != modifiedBefore)
        return {};

    return outcome;
}

// Prefers the staged package, then one in the temporary folder under the version's unchanged
// spelling. With neither present it returns the staging path, so the result may not exist and
// opening it is the caller's test.
juce::File availableFile (const juce::String& version, const juce::String& extension)
{
    using namespace TOV_UNITY_ID;
    const auto staged = stagingFile (version, extension);
    if (staged.exists() && !staged.isDirectory())
        return staged;

    // The version goes into this name unchanged, so one with a separator such as ../x could lead
    // out of the temporary folder; such versions skip the lookup.
    const bool nameStaysInFolder = !version.containsAnyOf ("/\\:") && version != "." && version != "..";
    if (nameStaysInFolder)
    {
        const auto older = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Tovmark-" + version + extension);
        if (older.exists() && !older.isDirectory() && isPrivateRegularFile (older))
            return older;
    }

    return staged;
}

// Version 1.2.3 with .tar.gz gives a name ending in 1_2_3.tar.gz. Every lookup and deletion goes
// through this function, so a change here would orphan packages already staged.
juce::File stagingFile (const juce::String& version, const juce::String& extension)
{
    return cacheDirectory().getChildFile ("Tovmark-" + juce::File::createLegalFileName (version).replace (".", "_") + extension);
}

// Returns the lower-case spelling whatever the address uses: pack.TAR.GZ?k=1 gives .tar.gz. The
// query is cut off first, so an ending inside it does not count. An empty result means an
// unsupported package.
juce::String packageExtension (const juce::String& address)
{
    const auto path = address.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    for (const auto* extension : { ".tar.xz", ".tar.gz" })
        if (path.endsWithIgnoreCase (extension) && path.length() > (int) std::strlen (extension))
            return extension;
    return {};
}

juce::File cacheDirectory()
{
    return AppPaths::dataDir().getChildFile ("updates");
}

// Header names are case-insensitive in HTTP, so content-range must be found as well. The first
// match wins, and an absent header gives an empty text.
juce::String headerValue (const juce::StringPairArray& headers, const juce::String& name)
{
    const auto& keys = headers.getAllKeys();
    for (int i = 0; i < keys.size(); ++i)
        if (keys[i].equalsIgnoreCase (name))
            return headers.getAllValues()[i];
    return {};
}

// For offset 500, "bytes 500-999/1000" passes and sets total to 1000. A range starting elsewhere
// fails, as its bytes would leave a gap or an overlap in the partial file. One that ends early,
// such as 500-799/1000, passes; run notices the shortage when it compares total with written.
bool validRange (const juce::String& value, juce::int64 offset, juce::int64& total)
{
    using namespace TOV_UNITY_ID;
    if (!value.startsWith ("bytes "))
        return false;

    const auto rest = value.substring (6);
    const auto first = rest.upToFirstOccurrenceOf ("-", false, false);
    const auto afterDash = rest.fromFirstOccurrenceOf ("-", false, false);
    const auto last = afterDash.upToFirstOccurrenceOf ("/", false, false);
    const auto length = rest.fromFirstOccurrenceOf ("/", false, false);

    juce::int64 firstByte = 0, lastByte = 0, lengthBytes = 0;
    if (!rest.containsChar ('-') || !rest.containsChar ('/'))
        return false;
    if (!parseDigits (first, firstByte) || !parseDigits (last, lastByte) || !parseDigits (length, lengthBytes))
        return false;

    // Written before the range is compared with the offset, so total may have changed even when
    // the result is false.
    total = lengthBytes;
    return firstByte == offset && offset <= lastByte && lastByte < lengthBytes;
}

// Refuses offers that takeInstallOutcome would not accept when reading them back. The message is
// stored only when there is one, since "ready" with a message means a refusal while "ready" alone
// means nothing to tell.
bool saveState (const UpdateCheck::Info& offer, const juce::String& state, const juce::File& file, const juce::String& message)
{
    using namespace TOV_UNITY_ID;
    if (offer.version.isEmpty() || !isDigest (offer.sha256))
        return false;

    // The var takes shared ownership of the object, so it is freed with document and must not be
    // deleted here.
    auto* object = new juce::DynamicObject();
    const juce::var document (object);
    object->setProperty ("released", offer.released);
    object->setProperty ("version", offer.version);
    object->setProperty ("sha256", offer.sha256);
    object->setProperty ("download", offer.download);
    object->setProperty ("page", offer.page);
    // The companion program checks the package against it before installing.
    object->setProperty ("signature", offer.signature);
    object->setProperty ("state", state);
    if (message.isNotEmpty())
        object->setProperty ("message", message);

    if (!file.getParentDirectory().createDirectory())
        return false;

    // JSON strings hold no raw line ends, so every line end in the text is the layout's.
    const auto text = JsonText::write (document, false).replace ("\r\n", "\n").replace ("\n", "\r\n");
    // The size counts the terminating zero, which does not belong in the file; hence the 1
    // subtracted below.
    const auto utf8 = text.toUTF8();

    // Written beside the target and renamed over it, so a reader never sees half a file.
    return AppPaths::replaceFile (file, utf8.getAddress(), utf8.sizeInBytes() - 1);
}

// True means that the companion program was started, not that anything is installed. Each false
// after a state was written leaves "ready" behind, as far as that write succeeds, so a later load
// does not report an install that never began.
bool scheduleAfterHost (const UpdateCheck::Info& offer)
{
    using namespace TOV_UNITY_ID;
    const auto helper = helperProgram();
    if (!helper.exists() || helper.isDirectory())
        return false;

    const auto stateFile = AppPaths::dataDir().getChildFile ("update_pending.json");
    // Nothing to wait for when the bundle cannot be replaced; the caller says why.
    if (installRefusal().isNotEmpty())
    {
        saveState (offer, "ready", stateFile);
        return false;
    }

    // The state must be on disk before the program starts, because it is given this path. A failed
    // write therefore stops the handover.
    if (!saveState (offer, "host-wait", stateFile))
        return false;

    const juce::StringArray arguments{ helper.getFullPathName(),
                                       availableFile (offer.version, packageExtension (offer.download)).getFullPathName(),
                                       offer.sha256.toLowerCase(),
                                       stateFile.getFullPathName(),
                                       juce::String (static_cast<int> (::getpid())) };

    if (Sys::spawnDetached (arguments))
        return true;

    // Without this the file would keep saying "host-wait" with no program behind it, and the next
    // takeInstallOutcome would report an interrupted install.
    saveState (offer, "ready", stateFile);
    return false;
}

// An empty text means no objection, also when the program lies outside a bundle. In that case
// fixable is left untouched, so callers must set it beforehand. It becomes true only for a folder
// that is not writable, which the user may change before a retry.
juce::String installRefusal (bool* fixable)
{
    using namespace TOV_UNITY_ID;
    const auto bundle = bundleOf (helperProgram());
    if (bundle == juce::File())
        return {};

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    const auto place = InstallFolder::placeOf (bundle.getFullPathName().toStdString(), home.toStdString());
    if (fixable != nullptr)
        *fixable = place.problem == InstallFolder::Place::Problem::folderNotWritable;
    switch (place.problem)
    {
        case InstallFolder::Place::Problem::none:
            return {};
        case InstallFolder::Place::Problem::folderNotWritable:
            return folderNotWritableText + juce::String (place.folder) + ".";
        case InstallFolder::Place::Problem::systemFolder:
            break;
    }
    return allUsersText;
}

// Turns the saved state into something to tell the user, and moves the state on. An unreadable
// file, an invalid offer, "done" and a plain "ready" all return early with nothing fresh. Calling
// it has effects: it may rewrite the state file and delete the package, so a second call can
// answer differently.
InstallOutcome takeInstallOutcome()
{
    using namespace TOV_UNITY_ID;
    InstallOutcome outcome;
    const auto file = stateFileOf (AppPaths::dataDir());
    const auto text = AppPaths::readRegularText (file, stateFileBytes);
    if (!text)
        return outcome;
    const auto state = DocumentGuard::parseJson (*text);
    if (!state.isObject())
        return outcome;

    auto& offer = outcome.offer;
    offer.version = state.getProperty ("version", {}).toString();
    offer.sha256 = state.getProperty ("sha256", {}).toString();
    offer.download = state.getProperty ("download", {}).toString();
    offer.page = state.getProperty ("page", {}).toString();
    offer.signature = state.getProperty ("signature", {}).toString();
    offer.released = static_cast<juce::int64> (state.getProperty ("released", 0));
    outcome.reason = state.getProperty ("message", {}).toString();
    if (offer.version.isEmpty() || !isDigest (offer.sha256))
        return outcome;

    const auto value = state.getProperty ("state", {}).toString();
    const auto extension = packageExtension (offer.download);

    if (value == "installing" || value == "host-wait" || value == "failed")
    {
        // A program at work (waiting for its host, or installing) says how it ends itself.
        if (InstallLock::programAtWork (file.getFullPathName().toStdString()))
            return outcome;
        // The running code's own version settles it: with "installing" saved and no program at
        // work, a matching version means the new bundle is in place. Control then goes on to the
        // shared clean-up below.
        if (offer.version == TOV_VERSION_STRING)
        {
            // What is in place tells how far a program that stopped came: all the way.
            outcome.kind = InstallOutcome::Kind::installed;
        }
        else
        {
            outcome.kind = InstallOutcome::Kind::failed;
            if (value != "failed")
            {
                // Stopped (killed, or the machine went down) with nobody behind it any more.
                outcome.reason = stoppedText;
                // Saved with its reason, so the next load finds "failed" and repeats the same
                // text. The package is kept for another attempt.
                saveState (offer, "failed", file, outcome.reason);
            }
            // Told until the package is handed over again, which rewrites the file.
            outcome.fresh = true;
            return outcome;
        }
    }
    else if (value == "installed")
        outcome.kind = InstallOutcome::Kind::installed;
    else if (value == "recovery" || (value == "ready" && outcome.reason.isNotEmpty()))
        outcome.kind = InstallOutcome::Kind::refused; // only the program writes a reason
    else if (value == "refused")
    {
        // Told at an earlier load; remembered so that this package is not offered again.
        outcome.kind = InstallOutcome::Kind::refused;
        return outcome;
    }
    else
        return outcome;

    outcome.fresh = true;
    if (outcome.kind == InstallOutcome::Kind::installed)
    {
        // The state "done" matches no branch above, so the next load stays silent.
        saveState (offer, "done", file);
        outcome.reason = {};
        // Nothing of this update is needed any more.
        stagingFile (offer.version, extension).deleteFile();
        cacheDirectory().getChildFile (offer.sha256.toLowerCase() + ".part").deleteFile();
        removeLockFileIfFree();
    }
    else
    {
        // Next time the "refused" branch returns the same kind and reason without marking them
        // fresh.
        saveState (offer, "refused", file, outcome.reason);
        // Never handed over again: the program would refuse it the same way.
        stagingFile (offer.version, extension).deleteFile();
    }
    return outcome;
}

// Returns null when there is nothing to tidy, so callers must allow for that. Otherwise the caller
// owns a low-priority Request whose job works on copied paths, because it outlives this call.
std::unique_ptr<Request> tidyInterruptedInstall()
{
    using namespace TOV_UNITY_ID;
    const auto bundle = bundleOf (helperProgram());
    if (bundle == juce::File() || InstallFolder::leftoverNames (bundle.getParentDirectory().getFullPathName().toStdString()).empty())
        return {};

    // Off the message thread: what is left may be a whole bundle, or worse.
    auto request = std::make_unique<Request> (
        [bundle = bundle.getFullPathName().toStdString(), stateFile = lockedStateFile()] (Request& r)
        {
            // A program at work holds the lock, and its folders beside the bundle are its own.
            // Held shared meanwhile: a program started now waits for this rather than taking
            // it for another program.
            InstallLock::Lock lock (InstallLock::pathFor (stateFile), true);
            // Only a lock held by another program stops the recovery; if the lock could not be
            // opened at all, the recovery goes ahead.
            if (lock.isOpen() && !lock.takeShared())
                return;
            InstallFolder::recoverInterruptedInstall (bundle, [&r]
                                                      { return r.isCancelled(); });
        },
        nullptr);
    request->startThread (juce::Thread::Priority::low);
    return request;
}

// The single source of the limit for announced sizes, received bytes and files to be hashed, so
// all three agree.
juce::int64 maxPackageBytes()
{
    using namespace TOV_UNITY_ID;
    const auto forTest = testPackageLimit.load();
    return forTest > 0 ? forTest : packageLimitBytes;
}

void setHelperForTesting (const juce::File& program)
{
    using namespace TOV_UNITY_ID;
    const std::scoped_lock lock (helperLock);
    testHelper = program;
}

// Zero or a negative number restores the normal limit.
void setMaxPackageBytesForTesting (juce::int64 bytes)
{
    using namespace TOV_UNITY_ID;
    testPackageLimit.store (std::max<juce::int64> (0, bytes));
}
} // namespace ZB::Updater
