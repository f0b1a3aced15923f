#pragma once

// Update packages for the installer program's tests: compressed tar archives with any entries
// (good or hostile), Ed25519 key pairs and signatures, and installed bundles to update.

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace PackageTest
{
/** One archive entry. type: 'f' file, 'd' folder, 'l' symbolic link, 'h' hard link,
    'c' character device, 'p' FIFO, 's' sparse file declaring 10 GiB with data only at 5 GiB. */
struct Entry
{
    std::string path;
    char type = 'f';
    std::string data;   // file content, or the link's target
    int mode = 0644;
};

/** A .tar.xz (or .tar.gz) of the entries, in order. */
inline std::string makeArchive (const std::vector<Entry>& entries, bool xz = false)
{
    std::string out;
    archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted (writer);
    if (xz)
        archive_write_add_filter_xz (writer);
    else
        archive_write_add_filter_gzip (writer);
    archive_write_open (
        writer, &out, nullptr, [] (archive*, void* target, const void* buffer, size_t length) -> la_ssize_t
        {
            static_cast<std::string*> (target)->append (static_cast<const char*> (buffer), length);
            return la_ssize_t (length); },
        nullptr);

    for (const auto& e : entries)
    {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname (entry, e.path.c_str());
        archive_entry_set_perm (entry, mode_t (e.mode));
        switch (e.type)
        {
            case 'd': archive_entry_set_filetype (entry, AE_IFDIR); break;
            case 'l':
                archive_entry_set_filetype (entry, AE_IFLNK);
                archive_entry_set_symlink (entry, e.data.c_str());
                break;
            case 'h':
                archive_entry_set_filetype (entry, AE_IFREG);
                archive_entry_set_hardlink (entry, e.data.c_str());
                break;
            case 'c':
                archive_entry_set_filetype (entry, AE_IFCHR);
                archive_entry_set_rdev (entry, makedev (1, 3));
                break;
            case 'p': archive_entry_set_filetype (entry, AE_IFIFO); break;
            case 's':
                archive_entry_set_filetype (entry, AE_IFREG);
                archive_entry_set_size (entry, la_int64_t (10) << 30);
                archive_entry_sparse_add_entry (entry, la_int64_t (5) << 30, la_int64_t (e.data.size()));
                break;
            default:
                archive_entry_set_filetype (entry, AE_IFREG);
                archive_entry_set_size (entry, la_int64_t (e.data.size()));
                break;
        }
        archive_write_header (writer, entry);
        if (e.type == 'f' || e.type == 's')
            archive_write_data (writer, e.data.data(), e.data.size());
        archive_entry_free (entry);
    }
    archive_write_close (writer);
    archive_write_free (writer);
    return out;
}

/** The entries of a small bundle that counts as complete: the module, the program and a
    version marker. */
inline std::vector<Entry> bundleEntries (const std::string& version)
{
    return {
        { "Tovmark.vst3/", 'd', "", 0755 },
        { "Tovmark.vst3/Contents/", 'd', "", 0755 },
        { "Tovmark.vst3/Contents/x86_64-linux/", 'd', "", 0755 },
        { "Tovmark.vst3/Contents/x86_64-linux/Tovmark.so", 'f', "module " + version, 0755 },
        { "Tovmark.vst3/Contents/x86_64-linux/zb_update_helper", 'f', "program " + version, 0755 },
        { "Tovmark.vst3/Contents/Resources/", 'd', "", 0755 },
        { "Tovmark.vst3/Contents/Resources/version.txt", 'f', version, 0644 },
    };
}

/** An Ed25519 key pair made for one test. */
class SigningKey
{
public:
    SigningKey()
        : key (EVP_PKEY_Q_keygen (nullptr, nullptr, "ED25519"), &EVP_PKEY_free)
    {
    }

    std::string publicPem() const
    {
        std::unique_ptr<BIO, decltype (&BIO_free)> bio (BIO_new (BIO_s_mem()), &BIO_free);
        PEM_write_bio_PUBKEY (bio.get(), key.get());
        char* data = nullptr;
        const auto size = BIO_get_mem_data (bio.get(), &data);
        return std::string (data, size_t (size));
    }

    /** The private half as a PEM file holds it, for the release script. */
    std::string privatePem() const
    {
        std::unique_ptr<BIO, decltype (&BIO_free)> bio (BIO_new (BIO_s_mem()), &BIO_free);
        PEM_write_bio_PrivateKey (bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        char* data = nullptr;
        const auto size = BIO_get_mem_data (bio.get(), &data);
        return std::string (data, size_t (size));
    }

    /** The signature of bytes in base64, as the version document carries it. */
    std::string sign (const std::string& bytes) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> context (EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        EVP_DigestSignInit (context.get(), nullptr, nullptr, nullptr, key.get());
        unsigned char signature[64];
        size_t length = sizeof (signature);
        EVP_DigestSign (context.get(), signature, &length, reinterpret_cast<const unsigned char*> (bytes.data()), bytes.size());
        std::string text (((length + 2) / 3) * 4 + 1, '\0');
        const int n = EVP_EncodeBlock (reinterpret_cast<unsigned char*> (text.data()), signature, int (length));
        text.resize (size_t (n));
        return text;
    }

private:
    std::unique_ptr<EVP_PKEY, decltype (&EVP_PKEY_free)> key;
};

inline bool writeWhole (const std::string& path, const std::string& bytes, int mode = 0644)
{
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    const bool ok = ::write (fd, bytes.data(), bytes.size()) == ssize_t (bytes.size());
    ::close (fd);
    ::chmod (path.c_str(), mode_t (mode));
    return ok;
}

inline std::string readWhole (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/** Writes the bundle of bundleEntries(version) at folder/Tovmark.vst3, with the public key
    when one is given. Returns the bundle's path. */
inline std::string installBundleAt (const std::string& folder, const std::string& version, const std::string& publicPem)
{
    const auto bundle = folder + "/Tovmark.vst3";
    for (const auto& e : bundleEntries (version))
    {
        const auto path = folder + "/" + e.path;
        if (e.type == 'd')
            ::mkdir (path.c_str(), mode_t (e.mode));
        else
            writeWhole (path, e.data, e.mode);
    }
    if (!publicPem.empty())
        writeWhole (bundle + "/Contents/Resources/update-key.pub", publicPem);
    return bundle;
}

/** Every path below folder with its type, mode and content (or link target), one line each,
    sorted: two equal listings mean two equal trees. Links are not followed; below 32 levels
    only "(deeper)" is noted, and large files by their size, so what a hostile package wrote
    is listed as quickly as a real bundle. */
inline std::string treeListing (const std::string& folder)
{
    std::vector<std::string> found;
    std::vector<std::pair<std::string, int>> pending{ { folder, 0 } };
    while (!pending.empty())
    {
        const auto [path, depth] = pending.back();
        pending.pop_back();
        struct stat info{};
        if (::lstat (path.c_str(), &info) != 0)
            continue;
        std::string line = path.substr (folder.size()) + " " + std::to_string (info.st_mode) + " ";
        if (S_ISLNK (info.st_mode))
        {
            char target[4096];
            const auto n = ::readlink (path.c_str(), target, sizeof (target));
            line += "-> " + std::string (target, n > 0 ? size_t (n) : 0);
        }
        else if (S_ISREG (info.st_mode))
            line += info.st_size > (1 << 20) ? "size " + std::to_string (info.st_size) : readWhole (path);
        else if (S_ISDIR (info.st_mode) && depth >= 32)
            line += "(deeper)";
        else if (S_ISDIR (info.st_mode))
        {
            if (DIR* dir = ::opendir (path.c_str()))
            {
                while (const auto* entry = ::readdir (dir))
                    if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                        pending.push_back ({ path + "/" + entry->d_name, depth + 1 });
                ::closedir (dir);
            }
        }
        found.push_back (line);
    }
    std::sort (found.begin(), found.end());
    std::string text;
    for (const auto& line : found)
        text += line + "\n";
    return text;
}
} // namespace PackageTest
