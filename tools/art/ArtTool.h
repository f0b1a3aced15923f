#pragma once

// The art tool's work, shared by tov_art and the tests that build twins and packs:
// prepared twins (".zbart") of pictures, the check that every picture's twin would be used,
// and installed resource packs with their manifest and the bundle's resource-set document.

#include "ui/foundation/PreparedArt.h"
#include "ui/foundation/ResourcePaths.h"

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>
#include <juce_graphics/juce_graphics.h>

#include <zstd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

namespace TovArt
{
using ZB::PreparedArt;

inline juce::uint64 fnv1a (const void* data, size_t size, juce::uint64 hash = PreparedArt::fnvOffsetBasis)
{
    const auto* p = static_cast<const juce::uint8*> (data);
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ p[i]) * PreparedArt::fnvPrime;
    return hash;
}

inline void appendU32 (juce::MemoryBlock& out, juce::uint32 v)
{
    const juce::uint8 b[4] = { (juce::uint8) v, (juce::uint8) (v >> 8), (juce::uint8) (v >> 16), (juce::uint8) (v >> 24) };
    out.append (b, 4);
}

inline void appendU64 (juce::MemoryBlock& out, juce::uint64 v)
{
    appendU32 (out, (juce::uint32) v);
    appendU32 (out, (juce::uint32) (v >> 32));
}

/** The file format of a decoded picture: 1 for RGB, 2 for ARGB, 0 for anything else. */
inline juce::uint32 formatOf (const juce::Image& image)
{
    if (image.getFormat() == juce::Image::RGB)
        return PreparedArt::formatRgb;
    if (image.getFormat() == juce::Image::ARGB)
        return PreparedArt::formatArgb;
    return 0;
}

/** The uncompressed payload: per row x0, count and the run between the first and the last
    pixel that is not all zero bytes; RGB written R, G, B and ARGB B, G, R, A (premultiplied),
    whatever the platform's pixel layout. */
inline juce::MemoryBlock rowRuns (const juce::Image& image)
{
    const auto format = formatOf (image);
    jassert (format != 0);
    const int bpp = format == PreparedArt::formatRgb ? 3 : 4;
    const juce::Image::BitmapData bits (image, juce::Image::BitmapData::readOnly);

    juce::MemoryBlock out;
    std::vector<juce::uint8> run;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto isZero = [&] (int x)
        {
            const auto* p = bits.getPixelPointer (x, y);
            for (int i = 0; i < bpp; ++i)
                if (p[i] != 0)
                    return false;
            return true;
        };

        int first = 0, last = image.getWidth() - 1;
        while (first <= last && isZero (first))
            ++first;
        while (last >= first && isZero (last))
            --last;
        const int count = std::max (0, last - first + 1);
        const int x0 = count > 0 ? first : 0;

        appendU32 (out, (juce::uint32) x0);
        appendU32 (out, (juce::uint32) count);
        run.resize ((size_t) count * (size_t) bpp);
        for (int i = 0; i < count; ++i)
        {
            const auto* p = bits.getPixelPointer (x0 + i, y);
            auto* q = run.data() + (size_t) i * (size_t) bpp;
            if (bpp == 3)
            {
                q[0] = p[juce::PixelRGB::indexR];
                q[1] = p[juce::PixelRGB::indexG];
                q[2] = p[juce::PixelRGB::indexB];
            }
            else
            {
                q[0] = p[juce::PixelARGB::indexB];
                q[1] = p[juce::PixelARGB::indexG];
                q[2] = p[juce::PixelARGB::indexR];
                q[3] = p[juce::PixelARGB::indexA];
            }
        }
        if (!run.empty())
            out.append (run.data(), run.size());
    }
    return out;
}

/** One zstd frame of the data. The reader refuses frames that need a window above 2^21
    bytes, so twins keep the default window log of 21; tests pass others to make bad ones. */
inline std::optional<juce::MemoryBlock> compress (const void* data, size_t size, int windowLog = PreparedArt::maxWindowLog, int level = 3)
{
    std::unique_ptr<ZSTD_CCtx, size_t (*) (ZSTD_CCtx*)> context (ZSTD_createCCtx(), ZSTD_freeCCtx);
    if (context == nullptr)
        return {};
    if (ZSTD_isError (ZSTD_CCtx_setParameter (context.get(), ZSTD_c_compressionLevel, level)) || ZSTD_isError (ZSTD_CCtx_setParameter (context.get(), ZSTD_c_windowLog, windowLog)) || ZSTD_isError (ZSTD_CCtx_setParameter (context.get(), ZSTD_c_checksumFlag, 1)))
        return {};

    juce::MemoryBlock out (ZSTD_compressBound (size));
    const auto written = ZSTD_compress2 (context.get(), out.getData(), out.getSize(), data, size);
    if (ZSTD_isError (written))
        return {};
    out.setSize (written);
    return out;
}

/** Header, payload and trailer of a twin. */
inline juce::MemoryBlock assemble (juce::uint64 stamp, juce::uint32 width, juce::uint32 height, juce::uint32 format, const juce::MemoryBlock& payload)
{
    juce::MemoryBlock out;
    out.append (PreparedArt::magic, 4);
    appendU64 (out, stamp);
    appendU32 (out, width);
    appendU32 (out, height);
    appendU32 (out, format);
    appendU64 (out, (juce::uint64) payload.getSize());
    out.append (payload.getData(), payload.getSize());
    out.append (PreparedArt::magic, 4);
    return out;
}

/** The twin of a decoded picture carrying the given stamp. */
inline std::optional<juce::MemoryBlock> twinBytes (const juce::Image& image, juce::uint64 stamp, juce::String& error)
{
    const auto format = formatOf (image);
    if (format == 0)
    {
        error = "the decoded picture is neither RGB nor ARGB";
        return {};
    }
    if ((juce::uint64) image.getWidth() * (juce::uint64) image.getHeight() > PreparedArt::maxPixels || (juce::uint32) image.getWidth() > PreparedArt::maxSide || (juce::uint32) image.getHeight() > PreparedArt::maxSide)
    {
        error = "the picture is too large for a twin";
        return {};
    }
    const auto raw = rowRuns (image);
    const auto payload = compress (raw.getData(), raw.getSize());
    if (!payload.has_value())
    {
        error = "compression failed";
        return {};
    }
    return assemble (stamp, (juce::uint32) image.getWidth(), (juce::uint32) image.getHeight(), format, *payload);
}

/** Replaces the file through a temporary sibling, so a reader never sees half a file and a
    symbolic link in its place is replaced rather than written through. */
inline bool replaceFile (const juce::File& target, const void* data, size_t size)
{
    if (!target.getParentDirectory().createDirectory())
        return false;
    juce::TemporaryFile temp (target);
    return temp.getFile().replaceWithData (data, size) && temp.overwriteTargetFileWithTemporary();
}

inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getFormat() != b.getFormat() || a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
            return false;
    return true;
}

/** Decodes the picture, writes its twin beside it and reads the twin back as the plug-in
    would; false with a reason when any of that fails. */
inline bool writeTwin (const juce::File& picture, juce::String& error)
{
    const auto stamp = PreparedArt::digest (picture, {});
    if (!stamp.has_value())
    {
        error = "cannot be read";
        return false;
    }
    const auto decoded = PreparedArt::decode (picture);
    if (!decoded.isValid())
    {
        error = "cannot be decoded";
        return false;
    }
    const auto bytes = twinBytes (decoded, *stamp, error);
    if (!bytes.has_value())
        return false;
    if (!replaceFile (PreparedArt::twinOf (picture), bytes->getData(), bytes->getSize()))
    {
        error = "its twin cannot be written";
        return false;
    }
    if (!samePixels (PreparedArt::read (picture, (juce::int64) *stamp, {}), decoded))
    {
        error = "its twin does not read back as the decoded picture";
        return false;
    }
    return true;
}

inline bool isPicture (const juce::File& file)
{
    return file.hasFileExtension ("png;jpg;jpeg;gif");
}

inline bool isRegularFile (const juce::File& file)
{
    struct stat info;
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

/** Every file under the folder, by path relative to it, sorted. Symbolic links to folders
    are not followed, so a link loop cannot make the walk endless. */
inline juce::Array<juce::File> filesUnder (const juce::File& folder)
{
    juce::Array<juce::File> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::no))
        files.add (entry.getFile());
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName() < b.getFullPathName(); });
    return files;
}

/** Mirrors the source folder into the output folder (the same folder is allowed) and
    writes a twin beside every picture there. Returns the number of problems; each is
    described in messages. */
inline int prepareTree (const juce::File& sourceDir, const juce::File& outputDir, juce::StringArray& messages)
{
    if (!sourceDir.isDirectory())
    {
        messages.add (sourceDir.getFullPathName() + ": not a folder");
        return 1;
    }

    int problems = 0;
    std::map<juce::String, juce::String> twinOwners;
    for (const auto& file : filesUnder (sourceDir))
    {
        const auto relative = file.getRelativePathFrom (sourceDir);
        if (file.hasFileExtension ("zbart"))
            continue; // twins are always made afresh
        if (!isRegularFile (file))
        {
            messages.add (relative + ": skipped, not a regular file");
            continue;
        }

        const auto target = outputDir.getChildFile (relative);
        if (target != file)
        {
            juce::MemoryBlock bytes;
            if (!file.loadFileAsData (bytes) || !replaceFile (target, bytes.getData(), bytes.getSize()))
            {
                messages.add (relative + ": cannot be copied");
                ++problems;
                continue;
            }
        }

        if (!isPicture (file))
            continue;

        const auto twin = PreparedArt::twinOf (target).getFullPathName();
        if (const auto owner = twinOwners.find (twin); owner != twinOwners.end())
        {
            messages.add (relative + ": shares its twin with " + owner->second);
            ++problems;
            continue;
        }
        twinOwners[twin] = relative;

        juce::String error;
        if (!writeTwin (target, error))
        {
            messages.add (relative + ": " + error);
            ++problems;
        }
    }
    return problems;
}

/** Reports every picture under the folder whose twin is missing or would be ignored.
    Returns the number of such pictures. */
inline int checkTree (const juce::File& folder, juce::StringArray& messages)
{
    if (!folder.isDirectory())
    {
        messages.add (folder.getFullPathName() + ": not a folder");
        return 1;
    }

    int problems = 0;
    for (const auto& file : filesUnder (folder))
    {
        if (!isPicture (file))
            continue;
        const auto relative = file.getRelativePathFrom (folder);
        const auto stamp = PreparedArt::digest (file, {});
        if (!stamp.has_value())
        {
            messages.add (relative + ": cannot be read");
            ++problems;
        }
        else if (!PreparedArt::twinOf (file).exists())
        {
            messages.add (relative + ": no twin");
            ++problems;
        }
        else if (PreparedArt::read (file, (juce::int64) *stamp, {}).isNull())
        {
            messages.add (relative + ": twin ignored (stale or damaged)");
            ++problems;
        }
    }
    return problems;
}

/** The manifest's text for the files of a resources folder: schema 1 and one entry per
    file with its relative path, size and SHA-256. */
inline juce::String manifestText (const juce::File& resourcesDir, const juce::Array<juce::File>& files)
{
    juce::Array<juce::var> entries;
    for (const auto& file : files)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("path", file.getRelativePathFrom (resourcesDir));
        entry->setProperty ("size", file.getSize());
        entry->setProperty ("sha256", juce::SHA256 (file).toHexString());
        entries.add (juce::var (entry));
    }
    auto* root = new juce::DynamicObject();
    root->setProperty ("schema", 1);
    root->setProperty ("files", entries);
    return juce::JSON::toString (juce::var (root));
}

/** Installs the resources folder (holding the kind folders, e.g. render/ui and assets) as
    a pack under packRoot/<id>.bundle/Contents/Resources, id being the SHA-256 of the
    manifest, and writes the resource-set document naming it into
    bundleContents/Resources. */
inline bool makePack (const juce::File& resourcesDir, const juce::File& packRoot, const juce::File& bundleContents, juce::String& id, juce::String& error)
{
    if (!resourcesDir.isDirectory())
    {
        error = resourcesDir.getFullPathName() + ": not a folder";
        return false;
    }

    juce::Array<juce::File> files;
    for (const auto& file : filesUnder (resourcesDir))
    {
        if (!isRegularFile (file))
            continue;
        if (file.getRelativePathFrom (resourcesDir) == ZB::ResourcePaths::manifestName)
        {
            error = "the resources folder already holds a file named like the manifest";
            return false;
        }
        files.add (file);
    }

    const auto manifest = manifestText (resourcesDir, files);
    const juce::MemoryBlock manifestBytes (manifest.toRawUTF8(), manifest.getNumBytesAsUTF8());
    if ((juce::int64) manifestBytes.getSize() > ZB::ResourcePaths::maxManifestBytes)
    {
        error = "the manifest would be larger than 2 MiB";
        return false;
    }
    id = juce::SHA256 (manifestBytes).toHexString();

    if (!packRoot.createDirectory())
    {
        error = packRoot.getFullPathName() + ": cannot be created";
        return false;
    }
    const auto staging = packRoot.getNonexistentChildFile (".staging", "", false);
    const auto stagedResources = staging.getChildFile ("Contents").getChildFile ("Resources");
    const auto cleanUp = [&]
    { staging.deleteRecursively(); };
    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;
        if (!file.loadFileAsData (bytes) || !replaceFile (stagedResources.getChildFile (file.getRelativePathFrom (resourcesDir)), bytes.getData(), bytes.getSize()))
        {
            error = file.getFullPathName() + ": cannot be copied into the pack";
            cleanUp();
            return false;
        }
    }
    if (!replaceFile (stagedResources.getChildFile (ZB::ResourcePaths::manifestName), manifestBytes.getData(), manifestBytes.getSize()))
    {
        error = "the manifest cannot be written";
        cleanUp();
        return false;
    }

    const auto pack = packRoot.getChildFile (id + ".bundle");
    if (pack.exists() && !pack.deleteRecursively())
    {
        error = pack.getFullPathName() + ": the old pack cannot be removed";
        cleanUp();
        return false;
    }
    if (!staging.moveFileTo (pack))
    {
        error = pack.getFullPathName() + ": cannot be created";
        cleanUp();
        return false;
    }

    auto* set = new juce::DynamicObject();
    set->setProperty ("schema", 1);
    set->setProperty ("resource_set", id);
    const auto setText = juce::JSON::toString (juce::var (set));
    const auto setDocument = bundleContents.getChildFile ("Resources").getChildFile (ZB::ResourcePaths::setDocumentName);
    if (!replaceFile (setDocument, setText.toRawUTF8(), setText.getNumBytesAsUTF8()))
    {
        error = setDocument.getFullPathName() + ": cannot be written";
        return false;
    }
    return true;
}
} // namespace TovArt
