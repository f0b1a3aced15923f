#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

/** Where the product keeps its files in the user's account, and the one way files that come
    from outside (the user's, a shared folder's, a resource pack's) are opened. */
namespace AppPaths
{
/** The folder "Tovmark" in the user's application-data folder (here ~/.config/Tovmark).
    Neither created nor checked: callers that write into it create it first. [any thread] */
juce::File dataDir();

/** Paths are kept in this form: file names here are bytes, mostly UTF-8, but any byte but
    '/' and NUL may appear. The framework keeps bytes that are not UTF-8 in its text as they
    are, then misreads them: extensions, names and folders come out wrong and its JSON writer
    changes or cuts them. In the kept form valid UTF-8 stays as it is and each byte that is
    not part of valid UTF-8 stands as the character U+DC00 + byte, so every text and path
    function of the framework, its JSON writer and the JSON reader handle the path, and
    systemPath gives the system's bytes back. [any thread] */
juce::String keptPath (const char* bytes, size_t numBytes);

/** A path the framework handed over (a drop, a file chooser's answer, whose text may hold
    the system's bytes as they are) as a file in the kept form. The framework's Linux file
    chooser reads a dialog's answer that is not UTF-8 as Windows-1252 text; such a path is
    taken back to the bytes it came from when only those name something. [any thread] */
juce::File fileFromSystem (const juce::String& path);

/** The bytes the system knows a kept path by. Every call of this namespace that reaches
    the system uses them. [any thread] */
std::string systemPath (const juce::File& file);

/** A kept name for showing: each byte that was not UTF-8 as the Windows-1252 character the
    framework would read it as (U+FFFD for the five bytes that code leaves unused).
    [any thread] */
juce::String readableName (const juce::String& name);

/** As juce::File::existsAsFile for a kept path: something that is not a folder is there,
    links followed. [any thread] */
bool existsAsFile (const juce::File& file);

/** Everything in the folder but "." and "..", as files in it named in the kept form, in no
    particular order; empty when the folder cannot be read. The framework's own listing
    writes past the end of its text on a name that is not UTF-8, so folders the user fills
    are listed here. [any thread] */
std::vector<juce::File> folderEntries (const juce::File& folder);

/** True when the path names a regular file, links followed: directories, devices and pipes
    are refused before anyone opens them. A check only: readers open through the calls below,
    which check the file they actually opened. [any thread] */
bool isRegularFile (const juce::File& file);

/** The whole file, when the path names a regular file (links followed) of at most maxBytes.
    The file is opened without blocking and checked on the open descriptor before a byte is
    read, so a pipe, a device or a folder put in its place is refused at once, never waited
    on or read without end; a file that grows past maxBytes while it is read is refused, never
    cut. Empty when missing, unreadable, of another type or too large. [any thread] */
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxBytes);

/** readRegularFile as text, decoded as juce::File::loadFileAsString decodes (UTF-8, or
    UTF-16 with a byte order mark). [any thread] */
std::optional<juce::String> readRegularText (const juce::File& file, juce::int64 maxBytes);

/** A stream over the file, for readers that read in pieces (pictures, songs, digests), with
    the checks of readRegularFile made on opening; nullptr when refused. The stream ends at the
    length the file had when it was opened, so a file that keeps growing is never read past
    it. [any thread; the stream itself belongs to one thread at a time] */
std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file, juce::int64 maxBytes);

/** The one way the product rewrites a file of its own (lists, markers, presets, state files).
    The bytes go to a new file beside it, which is written whole, flushed to the disk and
    checked, and only then renamed over the file in one step; on any failure (a full disk, a
    folder that cannot be written, a folder where the file should be) the old file stays as it
    was, byte for byte, the new one is removed and the result is false. The folder must exist.
    [any thread] */
bool replaceFile (const juce::File& file, const void* data, size_t numBytes);

/** replaceFile with the text as juce::File::replaceWithText writes it: UTF-8 without a byte
    order mark, every line end written as lineEnd ("\r\n" or "\n"; nullptr keeps them as they
    are). [any thread] */
bool replaceFileText (const juce::File& file, const juce::String& text, const char* lineEnd = "\r\n");

/** An advisory lock on a file of the product's own, held across processes for one
    read-change-write, so two hosts (or a host that runs each plug-in in a process of its own)
    never write over each other's change. The lock is taken on "<name>.lock" beside the file,
    created when missing (the folder must exist). Another holder is waited for, at most wait:
    a holder that hangs must not freeze the caller, which then goes ahead unguarded.
    [any thread] */
class FileLock
{
public:
    explicit FileLock (const juce::File& file, juce::RelativeTime wait = juce::RelativeTime::seconds (2.0));
    ~FileLock();
    FileLock (const FileLock&) = delete;
    FileLock& operator= (const FileLock&) = delete;

    /** True when the lock was taken. */
    bool held() const noexcept { return locked; }

    /** The lock file of a file. */
    static juce::File lockFileOf (const juce::File& file);

private:
    int fd = -1;
    bool locked = false;
};
} // namespace AppPaths
