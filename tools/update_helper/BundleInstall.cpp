#include "tools/update_helper/BundleInstall.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ZB::Helper
{
namespace
{
    constexpr const char* kBundleName = "Tovmark.vst3";
    constexpr const char* kWorkPrefix = ".Tovmark.vst3.install-";
    constexpr const char* kPrevious = "previous";
    constexpr const char* kModule = "Contents/x86_64-linux/Tovmark.so";
    constexpr const char* kProgram = "Contents/x86_64-linux/zb_update_helper";

    // Far above a real bundle; an archive that unpacks to more is not ours.
    constexpr long long kMaxExtractedBytes = 4LL << 30;
    constexpr long long kMaxEntries = 200000;

    std::string parentOf (const std::string& path)
    {
        const auto slash = path.rfind ('/');
        if (slash == std::string::npos)
            return ".";
        return slash == 0 ? std::string ("/") : path.substr (0, slash);
    }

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

    bool isRegularFile (const std::string& path, bool executable)
    {
        struct stat info{};
        return ::lstat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode) && (!executable || (info.st_mode & S_IXUSR) != 0);
    }

    /** A bundle worth putting in place: the module and this program are there. */
    bool isCompleteBundle (const std::string& bundle)
    {
        return isRegularFile (bundle + "/" + kModule, false) && isRegularFile (bundle + "/" + kProgram, true);
    }

    int removeEntry (const char* path, const struct stat*, int, struct FTW*)
    {
        ::remove (path);
        return 0;
    }

    /** Removes a folder and everything in it, never following a link. */
    void removeTree (const std::string& path)
    {
        // The extracted copy may hold folders without write permission for their owner.
        ::nftw (path.c_str(), [] (const char* p, const struct stat* s, int type, struct FTW*)
                { if (type == FTW_D) ::chmod (p, (s->st_mode & 07777) | S_IRWXU); return 0; },
                32,
                FTW_PHYS);
        ::nftw (path.c_str(), removeEntry, 32, FTW_DEPTH | FTW_PHYS);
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

    class Extraction
    {
    public:
        explicit Extraction (std::string rootFolder)
            : root (std::move (rootFolder))
        {
        }

        /** Writes every entry below root; the reason when one is refused or fails. */
        std::optional<std::string> run (std::string_view bytes)
        {
            std::unique_ptr<archive, ArchiveCloser> reader (archive_read_new());
            if (!reader)
                return "could not read the update archive";
            archive_read_support_filter_xz (reader.get());
            archive_read_support_filter_gzip (reader.get());
            archive_read_support_format_tar (reader.get());
            if (archive_read_open_memory (reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
                return "the update is not a compressed tar archive";

            long long entries = 0;
            for (;;)
            {
                archive_entry* entry = nullptr;
                const int status = archive_read_next_header (reader.get(), &entry);
                if (status == ARCHIVE_EOF)
                    break;
                if (status != ARCHIVE_OK)
                    return "the update archive is damaged";
                if (++entries > kMaxEntries)
                    return "the update archive holds too many entries";
                if (auto problem = write (reader.get(), entry))
                    return problem;
            }
            if (entries == 0)
                return "the update archive is empty";
            return std::nullopt;
        }

    private:
        /** Why an entry could not be made, from errno: a name already taken (or a link in
            its way) is the archive's doing, as is a name longer than the file system holds;
            anything else is the disk's. */
        static std::string makeFailure (int error, const char* taken, const char* name)
        {
            if (error == EEXIST || error == ELOOP || error == ENOTDIR)
                return std::string (taken) + name;
            if (error == ENAMETOOLONG)
                return std::string ("the update archive holds a name too long: ") + name;
            return "could not write the update: " + std::string (std::strerror (error));
        }

        std::optional<std::string> write (archive* reader, archive_entry* entry)
        {
            const char* name = archive_entry_pathname (entry);
            const auto parts = entryComponents (name);
            if (!parts)
                return std::string ("the update archive holds a path outside its folder: ") + (name != nullptr ? name : "");
            if ((*parts)[0] != kBundleName)
                return "the update archive holds something besides Tovmark.vst3: " + (*parts)[0];
            if (archive_entry_hardlink (entry) != nullptr)
                return std::string ("the update archive holds a hard link: ") + name;

            const auto type = archive_entry_filetype (entry);
            if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
                return std::string ("the update archive holds a device, FIFO or socket: ") + name;

            const char* target = type == AE_IFLNK ? archive_entry_symlink (entry) : nullptr;
            if (type == AE_IFLNK && (parts->size() < 2 || !linkStaysInside (*parts, target)))
                return std::string ("the update archive holds a link leading outside the bundle: ") + name;

            // Open each folder on the way without following links, making missing ones.
            int dir = ::open (root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
            if (dir < 0)
                return "could not open the folder for the update";
            for (std::size_t i = 0; i + 1 < parts->size(); ++i)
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
                ::close (dir);
                if (next < 0)
                    return std::string ("the update archive writes through a link or file: ") + name;
                dir = next;
            }

            const auto& leaf = parts->back();
            std::optional<std::string> problem;
            const auto perm = archive_entry_perm (entry);
            if (type == AE_IFDIR)
            {
                if (::mkdirat (dir, leaf.c_str(), 0755) != 0)
                {
                    struct stat info{};
                    if (errno != EEXIST)
                        problem = makeFailure (errno, "the update archive holds a folder twice or over a file: ", name);
                    else if (::fstatat (dir, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR (info.st_mode))
                        problem = std::string ("the update archive holds a folder twice or over a file: ") + name;
                }
                else
                    ::fchmodat (dir, leaf.c_str(), 0755, 0); // whatever the umask says
            }
            else if (type == AE_IFLNK)
            {
                if (::symlinkat (target, dir, leaf.c_str()) != 0)
                    problem = std::string ("could not write the link ") + name;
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
                    problem = copyData (reader, fd, name);
                    if (::close (fd) != 0 && !problem)
                        problem = "could not write the update: " + std::string (std::strerror (errno));
                }
            }
            ::close (dir);
            return problem;
        }

        std::optional<std::string> copyData (archive* reader, int fd, const char* name)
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
                    return std::string ("the update archive is damaged at ") + name;
                extracted += (long long) size;
                if (extracted > kMaxExtractedBytes)
                    return "the update archive unpacks to too much";
                if (::pwrite (fd, block, size, offset) != ssize_t (size))
                    return "could not write the update: " + std::string (std::strerror (errno));
            }
        }

        std::string root;
        long long extracted = 0;
    };

    std::string makeWorkFolder (const std::string& folder)
    {
        auto name = folder + "/" + kWorkPrefix + "XXXXXX";
        return ::mkdtemp (name.data()) != nullptr ? name : std::string();
    }
} // namespace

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

    const bool valid = EVP_DigestVerify (context.get(),
                                         reinterpret_cast<const unsigned char*> (signature->data()),
                                         signature->size(),
                                         reinterpret_cast<const unsigned char*> (packageBytes.data()),
                                         packageBytes.size())
                       == 1;
    return valid ? SignatureVerdict::valid : SignatureVerdict::mismatch;
}

std::string updateKeyFile (const std::string& bundle)
{
    return bundle + "/Contents/Resources/update-key.pub";
}

std::optional<std::string> bundleOfExecutable (const std::string& executablePath)
{
    const auto binaries = parentOf (executablePath);
    const auto contents = parentOf (binaries);
    const auto bundle = parentOf (contents);
    const auto endsWith = [] (const std::string& path, const std::string& tail)
    { return path.size() > tail.size() && path.compare (path.size() - tail.size(), tail.size(), tail) == 0; };
    if (!endsWith (binaries, "/x86_64-linux") || !endsWith (contents, "/Contents") || !endsWith (bundle, std::string ("/") + kBundleName))
        return std::nullopt;
    return bundle;
}

bool bundleFolderWritable (const std::string& bundle)
{
    return ::access (parentOf (bundle).c_str(), W_OK | X_OK) == 0;
}

InstallResult installBundle (std::string_view archiveBytes,
                             const std::string& bundle,
                             bool atomicExchange,
                             const std::function<void (const char*)>& reached)
{
    const auto note = [&] (const char* step)
    {
        if (reached)
            reached (step);
    };

    const auto work = makeWorkFolder (parentOf (bundle));
    if (work.empty())
        return { false, "could not make a folder beside the installed bundle" };

    const auto fresh = work + "/" + kBundleName;
    const auto fail = [&] (std::string reason)
    {
        removeTree (work);
        return InstallResult{ false, std::move (reason) };
    };

    if (auto problem = Extraction (work).run (archiveBytes))
        return fail (*problem);
    if (!isCompleteBundle (fresh))
        return fail ("the update holds no Tovmark.so or no zb_update_helper");

    // What was written reaches the disk before it replaces the working bundle.
    if (const int fd = ::open (work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0)
    {
        ::syncfs (fd);
        ::close (fd);
    }
    note ("extracted");

    // One step where the file system can: there is never a moment without a bundle.
    bool exchanged = atomicExchange && ::renameat2 (AT_FDCWD, fresh.c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE) == 0;
    const auto oldAside = exchanged ? fresh : work + "/" + kPrevious;
    if (!exchanged)
    {
        if (atomicExchange && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return fail ("could not put the update in place: " + std::string (std::strerror (errno)));
        if (::rename (bundle.c_str(), oldAside.c_str()) != 0)
            return fail ("could not move the installed bundle aside: " + std::string (std::strerror (errno)));
        note ("aside");
        if (::rename (fresh.c_str(), bundle.c_str()) != 0)
        {
            const auto reason = "could not put the update in place: " + std::string (std::strerror (errno));
            ::rename (oldAside.c_str(), bundle.c_str());
            return fail (reason);
        }
    }
    note ("swapped");

    if (!isCompleteBundle (bundle))
    {
        // Put the old one back; what stands there now goes with the work folder.
        if (exchanged)
            ::renameat2 (AT_FDCWD, oldAside.c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE);
        else
        {
            ::rename (bundle.c_str(), (work + "/failed").c_str());
            ::rename (oldAside.c_str(), bundle.c_str());
        }
        return fail ("the installed update is incomplete");
    }

    removeTree (work);
    return { true, {} };
}

void recoverInterruptedInstall (const std::string& bundle)
{
    const auto folder = parentOf (bundle);
    std::vector<std::string> leftovers;
    if (DIR* dir = ::opendir (folder.c_str()))
    {
        while (const auto* entry = ::readdir (dir))
            if (std::strncmp (entry->d_name, kWorkPrefix, std::strlen (kWorkPrefix)) == 0)
                leftovers.push_back (folder + "/" + entry->d_name);
        ::closedir (dir);
    }

    struct stat info{};
    if (::lstat (bundle.c_str(), &info) != 0)
    {
        // Stopped between moving the old bundle aside and putting the new one in place.
        for (const char* candidate : { kPrevious, kBundleName })
            for (const auto& leftover : leftovers)
                if (::lstat (bundle.c_str(), &info) != 0 && isCompleteBundle (leftover + "/" + candidate))
                    ::rename ((leftover + "/" + candidate).c_str(), bundle.c_str());
    }

    for (const auto& leftover : leftovers)
        if (::lstat (leftover.c_str(), &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == ::getuid())
            removeTree (leftover);
}
} // namespace ZB::Helper
