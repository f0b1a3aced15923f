#include "tools/update_helper/BundleInstall.h"

#include "tools/update_helper/MappedRead.h"

#include "update/InstallFolder.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ZB::Helper
{
namespace
{
    namespace Folder = ZB::InstallFolder;

    // Far above a real bundle; an archive that unpacks to more is not ours. Sizes count as the
    // entries declare them, before anything is written.
    constexpr long long kMaxExtractedBytes = 4LL << 30;
    constexpr long long kMaxEntries = 200000;
    // Folders below Tovmark.vst3/; a real bundle uses five or six.
    constexpr std::size_t kMaxDepth = 64;
    // Version texts are a few characters; the file may hold a line end.
    constexpr std::size_t kMaxVersionBytes = 64;

    std::string readSmallFile (const std::string& path, std::size_t limit)
    {
        const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            return {};
        struct stat info{};
        std::string text;
        if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode))
        {
            char buffer[4096];
            for (;;)
            {
                const auto n = ::read (fd, buffer, sizeof (buffer));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0 || text.size() + std::size_t (n) > limit)
                    break;
                text.append (buffer, std::size_t (n));
            }
        }
        ::close (fd);
        return text;
    }

    /** Standard base64 with padding; nothing for anything else. */
    std::optional<std::string> decodeBase64 (const std::string& text)
    {
        if (text.empty() || text.size() % 4 != 0)
            return std::nullopt;
        std::string out (text.size() / 4 * 3, '\0');
        const int n = EVP_DecodeBlock (reinterpret_cast<unsigned char*> (out.data()), reinterpret_cast<const unsigned char*> (text.data()), int (text.size()));
        if (n < 0)
            return std::nullopt;
        std::size_t padding = 0;
        while (padding < 2 && text[text.size() - 1 - padding] == '=')
            ++padding;
        out.resize (std::size_t (n) - padding);
        return out;
    }

    /** Removes a folder (or anything else) by its path, with everything in it. */
    void removePath (const std::string& path)
    {
        const int parent = ::open (Folder::parentOf (path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0)
            return;
        const auto slash = path.rfind ('/');
        Folder::removeTree (parent, path.substr (slash == std::string::npos ? 0 : slash + 1).c_str());
        ::close (parent);
    }

    /** Cuts an archive's path for a message: a hostile one may be a few hundred kilobytes. */
    std::string shown (const char* name)
    {
        std::string text (name != nullptr ? name : "");
        if (text.size() > 160)
            text = text.substr (0, 160) + "...";
        return text;
    }

    /** A version file's text as a version: trimmed, printable, short; nothing otherwise. */
    std::optional<std::string> versionIn (std::string text)
    {
        while (!text.empty() && std::strchr (" \t\r\n", text.back()) != nullptr)
            text.pop_back();
        const auto start = text.find_first_not_of (" \t\r\n");
        text = start == std::string::npos ? std::string() : text.substr (start);
        if (text.empty() || std::any_of (text.begin(), text.end(), [] (char c) { return c < 0x21 || c > 0x7e; }))
            return std::nullopt;
        return text;
    }

    /** The version a bundle names in its version file; nothing when there is no such file. */
    std::optional<std::string> versionOf (const std::string& bundle)
    {
        return versionIn (readSmallFile (bundle + "/" + Folder::versionFile, kMaxVersionBytes));
    }

    /** Dotted numbers as the version check reads them: four numbers, digits only. */
    bool isNewerVersion (const std::string& offered, const std::string& running)
    {
        const auto numbers = [] (const std::string& text)
        {
            std::array<long long, 4> n{};
            std::size_t piece = 0, start = 0;
            while (piece < n.size())
            {
                const auto dot = text.find ('.', start);
                std::string digits;
                for (const char c : text.substr (start, dot == std::string::npos ? std::string::npos : dot - start))
                    if (c >= '0' && c <= '9')
                        digits += c;
                n[piece++] = std::strtoll (digits.substr (0, 18).c_str(), nullptr, 10);
                if (dot == std::string::npos)
                    break;
                start = dot + 1;
            }
            return n;
        };
        return numbers (running) < numbers (offered);
    }

    /** Why a package's version may not replace the installed one; nothing when it may. */
    std::optional<std::string> versionProblem (const std::optional<std::string>& packaged, const std::string& offered, const std::string& installed)
    {
        // The package names its version inside the signed bytes: an old signed package offered
        // as a new version, or offered again over a newer bundle, is refused.
        if (!packaged)
            return "the update does not name its version";
        if (*packaged != offered)
            return "the update is version " + *packaged + ", not " + offered + " as offered";
        if (!isNewerVersion (*packaged, installed))
            return "the update " + *packaged + " is not newer than the installed " + installed;
        return std::nullopt;
    }

    /** True when a name would make a host take the folder for a plug-in of its own. */
    bool namesABundle (std::string_view name)
    {
        constexpr std::string_view suffix = ".vst3";
        if (name.size() < suffix.size())
            return false;
        const auto tail = name.substr (name.size() - suffix.size());
        return std::equal (tail.begin(), tail.end(), suffix.begin(), [] (char a, char b)
                           { return std::tolower (static_cast<unsigned char> (a)) == b; });
    }

    /** The entry's path as components below the archive's root, "." pieces dropped;
        nothing when it is absolute, climbs with "..", or is empty. */
    std::optional<std::vector<std::string>> entryComponents (const char* name)
    {
        if (name == nullptr || *name == '\0' || *name == '/')
            return std::nullopt;
        std::vector<std::string> parts;
        std::string_view rest (name);
        while (!rest.empty())
        {
            const auto slash = rest.find ('/');
            const auto part = rest.substr (0, slash);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr (slash + 1);
            if (part.empty() || part == ".")
                continue;
            if (part == "..")
                return std::nullopt;
            parts.emplace_back (part);
        }
        if (parts.empty())
            return std::nullopt;
        return parts;
    }

    /** A link target stays inside the bundle when it is relative, climbs only at its start
        and no higher than the link's own folder inside the bundle, and names nothing else
        with "." or "..". Links it passes through obey the same rule, so none leads out. */
    bool linkStaysInside (const std::vector<std::string>& linkPath, const char* target)
    {
        if (target == nullptr || *target == '\0' || *target == '/')
            return false;

        // Depth of the link's folder below Tovmark.vst3/.
        auto depth = long (linkPath.size()) - 2;
        bool climbing = true;
        std::string_view rest (target);
        while (!rest.empty())
        {
            const auto slash = rest.find ('/');
            const auto part = rest.substr (0, slash);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr (slash + 1);
            if (part.empty())
                continue;
            if (part == "..")
            {
                if (!climbing || --depth < 0)
                    return false;
                continue;
            }
            if (part == ".")
                return false;
            climbing = false;
        }
        return true;
    }


    struct ArchiveCloser
    {
        void operator() (archive* a) const { archive_read_free (a); }
    };

    /** The archive handed to the reader in slices of the bytes, so that what lies behind can
        be let go while it reads on. Each slice is copied out of the bytes first: a read of a
        mapping that the file cannot give stops the copy, where inside the decompressor it
        could only end the program. */
    struct Source
    {
        static constexpr std::size_t sliceBytes = std::size_t (1) << 20;

        std::string_view bytes;
        const std::function<void (std::size_t)>& passed;
        std::vector<char> slice = std::vector<char> (sliceBytes);
        std::size_t next = 0;
        bool unreadable = false;

        static la_ssize_t read (archive* reader, void* self, const void** buffer)
        {
            auto& source = *static_cast<Source*> (self);
            const auto size = std::min (sliceBytes, source.bytes.size() - source.next);
            if (size == 0)
                return 0;
            auto copy = [&source, size]
            { std::memcpy (source.slice.data(), source.bytes.data() + source.next, size); };
            if (!readMapped (source.bytes, copy))
            {
                source.unreadable = true;
                archive_set_error (reader, EIO, "%s", unreadablePackage);
                return -1;
            }
            *buffer = source.slice.data();
            source.next += size;
            // Copied: the reader never looks at those bytes of the package again.
            if (source.passed)
                source.passed (source.next);
            return la_ssize_t (size);
        }
    };

    class Extraction
    {
    public:
        /** rootFolder stands for the archive's Tovmark.vst3/: what lies below it there is
            written below rootFolder. The version file is checked against offered and installed
            as soon as it comes. reached("unpacking") is called after the first file. */
        Extraction (std::string rootFolder, std::string offeredVersion, std::string installedVersion, const std::function<void (const char*)>& reachedFn)
            : root (std::move (rootFolder))
            , offered (std::move (offeredVersion))
            , installed (std::move (installedVersion))
            , reached (reachedFn)
        {
        }

        /** Writes every entry below root; the failure when one is refused or fails. */
        std::optional<InstallResult> run (std::string_view bytes, const std::function<void (std::size_t)>& passed)
        {
            Source source{ bytes, passed };
            auto problem = readAll (source);
            // Whatever the reader made of it, bytes that could not be read say nothing of the
            // package.
            if (source.unreadable)
                return machineFailure (unreadablePackage);
            return problem;
        }

    private:
        std::optional<InstallResult> readAll (Source& source)
        {
            std::unique_ptr<archive, ArchiveCloser> reader (archive_read_new());
            if (!reader)
                return machineFailure ("could not read the update archive");
            archive_read_support_filter_xz (reader.get());
            archive_read_support_filter_gzip (reader.get());
            archive_read_support_format_tar (reader.get());
            if (archive_read_open (reader.get(), &source, nullptr, &Source::read, nullptr) != ARCHIVE_OK)
                return refusal ("the update is not a compressed tar archive");

            long long entries = 0;
            for (;;)
            {
                archive_entry* entry = nullptr;
                const int status = archive_read_next_header (reader.get(), &entry);
                if (status == ARCHIVE_EOF)
                    break;
                // A warning leaves the entry whole: a name that cannot be shown in this
                // program's locale comes as the bytes the archive holds, and every value used
                // below is checked here anyway.
                if ((status != ARCHIVE_OK && status != ARCHIVE_WARN) || entry == nullptr)
                    return refusal ("the update archive is damaged");
                if (++entries > kMaxEntries)
                    return refusal ("the update archive holds too many entries");
                if (auto problem = write (reader.get(), entry))
                    return problem;
            }
            if (entries == 0)
                return refusal ("the update archive is empty");
            return std::nullopt;
        }

        /** Why an entry could not be made, from errno: a name already taken (or a link in
            its way) is the archive's doing, as is a name longer than the file system holds;
            anything else is the disk's. */
        static InstallResult makeFailure (int error, const char* taken, const char* name)
        {
            if (error == EEXIST || error == ELOOP || error == ENOTDIR)
                return refusal (taken + shown (name));
            if (error == ENAMETOOLONG)
                return refusal ("the update archive holds a name too long: " + shown (name));
            return machineFailure ("could not write the update: " + describeError (error));
        }

        std::optional<InstallResult> write (archive* reader, archive_entry* entry)
        {
            const char* name = archive_entry_pathname (entry);
            const auto parts = entryComponents (name);
            if (!parts)
                return refusal ("the update archive holds a path outside its folder: " + shown (name));
            if ((*parts)[0] != Folder::bundleName)
                return refusal ("the update archive holds something besides Tovmark.vst3: " + shown ((*parts)[0].c_str()));
            // Refused before anything of it is written: nothing the recovery of an interrupted
            // install must remove is ever deeper than this.
            if (parts->size() - 1 > kMaxDepth)
                return refusal ("the update archive holds a path deeper than " + std::to_string (kMaxDepth) + " folders: " + shown (name));
            for (std::size_t i = 1; i < parts->size(); ++i)
                if (namesABundle ((*parts)[i]))
                    return refusal ("the update archive holds a second plug-in bundle: " + shown (name));
            if (archive_entry_hardlink (entry) != nullptr)
                return refusal ("the update archive holds a hard link: " + shown (name));

            const auto type = archive_entry_filetype (entry);
            if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
                return refusal ("the update archive holds a device, FIFO or socket: " + shown (name));

            const char* target = type == AE_IFLNK ? archive_entry_symlink (entry) : nullptr;
            if (type == AE_IFLNK && (parts->size() < 2 || !linkStaysInside (*parts, target)))
                return refusal ("the update archive holds a link leading outside the bundle: " + shown (name));
            if (type == AE_IFREG && parts->size() < 2)
                return refusal ("the update archive's Tovmark.vst3 is not a folder");
            if (type == AE_IFDIR && parts->size() < 2)
                return std::nullopt; // the root itself

            // A sparse member declares more than its data blocks: it could write a file of any
            // size from a few bytes. Sizes count as declared, before anything is written.
            if (type == AE_IFREG && archive_entry_sparse_count (entry) > 0)
                return refusal ("the update archive holds a sparse file: " + shown (name));
            if (type == AE_IFREG)
            {
                const auto declared = archive_entry_size_is_set (entry) ? (long long) archive_entry_size (entry) : 0LL;
                if (declared < 0 || declared > kMaxExtractedBytes - extracted)
                    return refusal ("the update archive unpacks to too much");
                extracted += declared;
            }

            const bool versionFile = type == AE_IFREG && joined (*parts, 1) == Folder::versionFile;

            // Open each folder on the way without following links, making missing ones.
            int dir = ::open (root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
            if (dir < 0)
                return machineFailure ("could not open the folder for the update: " + describeError (errno));
            for (std::size_t i = 1; i + 1 < parts->size(); ++i)
            {
                const auto& part = (*parts)[i];
                if (::mkdirat (dir, part.c_str(), 0755) == 0)
                    ::fchmodat (dir, part.c_str(), 0755, 0);
                else if (errno != EEXIST)
                {
                    const auto error = errno;
                    ::close (dir);
                    return makeFailure (error, "the update archive writes through a link or file: ", name);
                }
                const int next = ::openat (dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
                const auto error = errno;
                ::close (dir);
                if (next < 0)
                    return error == ELOOP || error == ENOTDIR ? refusal ("the update archive writes through a link or file: " + shown (name))
                                                              : machineFailure ("could not write the update: " + describeError (error));
                dir = next;
            }

            const auto& leaf = parts->back();
            std::optional<InstallResult> problem;
            const auto perm = archive_entry_perm (entry);
            if (type == AE_IFDIR)
            {
                if (::mkdirat (dir, leaf.c_str(), 0755) != 0)
                {
                    const auto error = errno;
                    struct stat info{};
                    if (error != EEXIST)
                        problem = makeFailure (error, "the update archive holds a folder twice or over a file: ", name);
                    else if (::fstatat (dir, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR (info.st_mode))
                        problem = refusal ("the update archive holds a folder twice or over a file: " + shown (name));
                }
                else
                    ::fchmodat (dir, leaf.c_str(), 0755, 0); // whatever the umask says
            }
            else if (type == AE_IFLNK)
            {
                if (::symlinkat (target, dir, leaf.c_str()) != 0)
                    problem = makeFailure (errno, "the update archive holds a link twice or over a file: ", name);
            }
            else
            {
                // Read and write for the owner, execute where the archive says; nothing more.
                const mode_t mode = 0644 | ((perm & 0111) != 0 ? 0111 : 0);
                const int fd = ::openat (dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
                if (fd < 0)
                    problem = makeFailure (errno, "the update archive holds a file twice or over a link: ", name);
                else
                {
                    ::fchmod (fd, mode); // whatever the umask says
                    if (versionFile)
                        problem = writeVersion (reader, fd, archive_entry_size (entry));
                    else
                        problem = copyData (reader, fd, name, archive_entry_size (entry));
                    if (::close (fd) != 0 && !problem)
                        problem = machineFailure ("could not write the update: " + describeError (errno));
                    if (!problem && !unpackingNoted && reached)
                    {
                        unpackingNoted = true;
                        reached ("unpacking");
                    }
                }
            }
            ::close (dir);
            return problem;
        }

        static std::string joined (const std::vector<std::string>& parts, std::size_t from)
        {
            std::string path;
            for (std::size_t i = from; i < parts.size(); ++i)
                path += (i > from ? "/" : "") + parts[i];
            return path;
        }

        /** The version is known as soon as its file comes (first, from the release script): a
            wrong one is refused before the rest is unpacked, a right one written. */
        std::optional<InstallResult> writeVersion (archive* reader, int fd, la_int64_t declared) const
        {
            if (declared < 0 || declared > la_int64_t (kMaxVersionBytes))
                return refusal ("the update does not name its version");
            std::string bytes (std::size_t (declared), '\0');
            std::size_t got = 0;
            while (got < bytes.size())
            {
                const auto n = archive_read_data (reader, bytes.data() + got, bytes.size() - got);
                if (n < 0)
                    return refusal ("the update archive is damaged at " + std::string (Folder::versionFile));
                if (n == 0)
                    break;
                got += std::size_t (n);
            }
            bytes.resize (got);
            if (auto problem = versionProblem (versionIn (bytes), offered, installed))
                return refusal (*problem);
            if (const auto error = writeAllAt (fd, bytes.data(), bytes.size(), 0); error != 0)
                return machineFailure ("could not write the update: " + describeError (error));
            return std::nullopt;
        }

        /** Writes the member's data; never past the size it declared. */
        std::optional<InstallResult> copyData (archive* reader, int fd, const char* name, la_int64_t declared)
        {
            for (;;)
            {
                const void* block = nullptr;
                size_t size = 0;
                la_int64_t offset = 0;
                const int status = archive_read_data_block (reader, &block, &size, &offset);
                if (status == ARCHIVE_EOF)
                    return std::nullopt;
                if (status != ARCHIVE_OK)
                    return refusal ("the update archive is damaged at " + shown (name));
                if (offset < 0 || offset > declared || la_int64_t (size) > declared - offset)
                    return refusal ("the update archive unpacks to too much");
                if (const auto error = writeAllAt (fd, block, size, off_t (offset)); error != 0)
                    return machineFailure ("could not write the update: " + describeError (error));
            }
        }

        std::string root;
        std::string offered, installed;
        const std::function<void (const char*)>& reached;
        long long extracted = 0;
        bool unpackingNoted = false;
    };

    /** A new, empty folder beside the bundle under one of the install's own names. */
    std::string makeFolderBeside (const std::string& bundle, const char* prefix, int& error)
    {
        auto name = Folder::parentOf (bundle) + "/" + prefix + "XXXXXX";
        if (::mkdtemp (name.data()) != nullptr)
            return name;
        error = errno;
        return {};
    }
} // namespace

int writeAllAt (int fd, const void* block, std::size_t size, off_t offset)
{
    auto* p = static_cast<const char*> (block);
    while (size > 0)
    {
        const auto n = ::pwrite (fd, p, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // A write that takes nothing at all and says no more: the disk is full.
        if (n == 0)
            return ENOSPC;
        p += n;
        size -= std::size_t (n);
        offset += n;
    }
    return 0;
}

int syncFolder (const std::string& folder, bool wholeFileSystem)
{
    const int fd = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int result = wholeFileSystem ? ::syncfs (fd) : ::fsync (fd);
    const int error = result == 0 ? 0 : errno;
    ::close (fd);
    return error;
}

InstallResult refusal (std::string reason)
{
    return { false, std::move (reason), false };
}

InstallResult machineFailure (std::string reason)
{
    return { false, std::move (reason), true };
}

std::string describeError (int error)
{
    switch (error)
    {
        case ENOSPC:
            return "no space left on the disk";
        case EDQUOT:
            return "the disk quota is used up";
        case EROFS:
            return "the folder is on a read-only file system";
        case EIO:
            return "the disk reported an input/output error";
        case EACCES:
        case EPERM:
            return "permission denied";
        default:
            break;
    }
    std::string text (std::strerror (error));
    if (!text.empty())
        text[0] = char (std::tolower (static_cast<unsigned char> (text[0])));
    return text;
}

SignatureVerdict signatureVerdict (std::string_view packageBytes, const std::string& signatureBase64, const std::string& keyFile)
{
    if (::access (keyFile.c_str(), F_OK) != 0)
        return SignatureVerdict::noKey;

    const auto pem = readSmallFile (keyFile, 16384);
    std::unique_ptr<BIO, decltype (&BIO_free)> bio (BIO_new_mem_buf (pem.data(), int (pem.size())), &BIO_free);
    std::unique_ptr<EVP_PKEY, decltype (&EVP_PKEY_free)> key (bio ? PEM_read_bio_PUBKEY (bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    if (!key || EVP_PKEY_get_id (key.get()) != EVP_PKEY_ED25519)
        return SignatureVerdict::badKey;

    const auto signature = decodeBase64 (signatureBase64);
    if (!signature || signature->size() != 64)
        return SignatureVerdict::mismatch;

    std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> context (EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit (context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return SignatureVerdict::mismatch;

    // The message is hashed with no lock held; stopped at a byte the file cannot give, the check
    // leaves only its own allocations behind.
    int verified = 0;
    auto verify = [&]
    {
        verified = EVP_DigestVerify (context.get(),
                                     reinterpret_cast<const unsigned char*> (signature->data()),
                                     signature->size(),
                                     reinterpret_cast<const unsigned char*> (packageBytes.data()),
                                     packageBytes.size());
    };
    if (!readMapped (packageBytes, verify))
        return SignatureVerdict::unreadable;
    return verified == 1 ? SignatureVerdict::valid : SignatureVerdict::mismatch;
}

std::string updateKeyFile (const std::string& bundle)
{
    return bundle + "/Contents/Resources/update-key.pub";
}

std::optional<std::string> bundleOfExecutable (const std::string& executablePath)
{
    const auto binaries = Folder::parentOf (executablePath);
    const auto contents = Folder::parentOf (binaries);
    const auto bundle = Folder::parentOf (contents);
    const auto endsWith = [] (const std::string& path, const std::string& tail)
    { return path.size() > tail.size() && path.compare (path.size() - tail.size(), tail.size(), tail) == 0; };
    if (!endsWith (binaries, "/x86_64-linux") || !endsWith (contents, "/Contents") || !endsWith (bundle, std::string ("/") + Folder::bundleName))
        return std::nullopt;
    return bundle;
}

std::string placeProblem (const std::string& bundle, bool* fixable)
{
    const char* home = std::getenv ("HOME");
    const auto place = Folder::placeOf (bundle, home != nullptr ? home : "");
    if (fixable != nullptr)
        *fixable = place.problem == Folder::Place::Problem::folderNotWritable;
    switch (place.problem)
    {
        case Folder::Place::Problem::none:
            return {};
        case Folder::Place::Problem::folderNotWritable:
            return "it is installed in a folder you can't change: " + place.folder;
        case Folder::Place::Problem::systemFolder:
            break;
    }
    return "it is installed for all users: update it with the system's package manager";
}

Unpacked unpackBundle (std::string_view archiveBytes,
                       const std::string& bundle,
                       const std::string& offeredVersion,
                       const std::function<void (const char*)>& reached,
                       const std::function<void (std::size_t)>& passed)
{
    if (offeredVersion.empty())
        return { refusal ("the schedule names no version"), {} };
    const auto installed = versionOf (bundle);
    if (!installed)
        return { refusal ("the installed bundle does not name its version"), {} };

    int error = 0;
    const auto staging = makeFolderBeside (bundle, Folder::stagingPrefix, error);
    if (staging.empty())
        return { machineFailure ("could not make a folder beside the installed bundle: " + describeError (error)), {} };

    const auto fail = [&] (InstallResult result)
    {
        removePath (staging);
        return Unpacked{ std::move (result), {} };
    };

    if (auto problem = Extraction (staging, offeredVersion, *installed, reached).run (archiveBytes, passed))
        return fail (std::move (*problem));
    // Made private by mkdtemp; it becomes the bundle.
    ::chmod (staging.c_str(), 0755);
    if (!Folder::isCompleteBundle (staging))
        return fail (refusal ("the update holds no Tovmark.so or no zb_update_helper"));
    // Also where the package did not name its version first.
    if (auto problem = versionProblem (versionOf (staging), offeredVersion, *installed))
        return fail (refusal (*problem));

    // What was written reaches the disk before it may replace the working bundle; a disk that
    // could not take it says so here.
    if (const auto syncError = syncFolder (staging, true); syncError != 0)
        return fail (machineFailure ("could not write the update: " + describeError (syncError)));
    if (reached)
        reached ("extracted");
    return { InstallResult{ true, {}, false }, staging };
}

InstallResult swapInBundle (const std::string& staging,
                            const std::string& bundle,
                            bool atomicExchange,
                            const std::function<void (const char*)>& reached)
{
    const auto note = [&] (const char* step)
    {
        if (reached)
            reached (step);
    };
    const auto fail = [&] (std::string reason)
    {
        removePath (staging);
        return machineFailure (std::move (reason));
    };

    // One step where the file system can: there is never a moment without a bundle, and the
    // old one leaves under the staging name.
    const bool exchanged = atomicExchange && ::renameat2 (AT_FDCWD, staging.c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE) == 0;
    const int exchangeError = exchanged ? 0 : errno;
    std::string old = staging;
    if (!exchanged)
    {
        if (atomicExchange && exchangeError != EINVAL && exchangeError != ENOSYS && exchangeError != EOPNOTSUPP)
            return fail ("could not put the update in place: " + describeError (exchangeError));

        int error = 0;
        old = makeFolderBeside (bundle, Folder::asidePrefix, error);
        if (old.empty())
            return fail ("could not make a folder beside the installed bundle: " + describeError (error));
        if (::rename (bundle.c_str(), old.c_str()) != 0)
        {
            const auto reason = "could not move the installed bundle aside: " + describeError (errno);
            ::rmdir (old.c_str());
            return fail (reason);
        }
        note ("aside");
        if (::rename (staging.c_str(), bundle.c_str()) != 0)
        {
            const auto reason = "could not put the update in place: " + describeError (errno);
            // Should the old one not go back, the next run's recovery puts it back.
            ::rename (old.c_str(), bundle.c_str());
            return fail (reason);
        }
    }
    note ("swapped");

    if (!Folder::isCompleteBundle (bundle))
    {
        // Put the old one back; what stands there now goes.
        if (exchanged)
            ::renameat2 (AT_FDCWD, old.c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE);
        else if (::rename (bundle.c_str(), staging.c_str()) == 0)
            ::rename (old.c_str(), bundle.c_str());
        removePath (exchanged ? old : staging);
        syncFolder (Folder::parentOf (bundle), false);
        return machineFailure ("the installed update is incomplete");
    }

    // The swap itself reaches the disk: after a power cut the folder holds the new bundle.
    syncFolder (Folder::parentOf (bundle), false);
    removePath (old);
    return { true, {}, false };
}

InstallResult installBundle (std::string_view archiveBytes,
                             const std::string& bundle,
                             const std::string& offeredVersion,
                             bool atomicExchange,
                             const std::function<void (const char*)>& reached)
{
    auto unpacked = unpackBundle (archiveBytes, bundle, offeredVersion, reached);
    if (!unpacked.result.ok)
        return unpacked.result;
    return swapInBundle (unpacked.staging, bundle, atomicExchange, reached);
}

void recoverInterruptedInstall (const std::string& bundle)
{
    Folder::recoverInterruptedInstall (bundle);
}

void removeTree (const std::string& path)
{
    removePath (path);
}
} // namespace ZB::Helper
