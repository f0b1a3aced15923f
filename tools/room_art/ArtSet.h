#pragma once

// The art folder as a list of files in memory: pictures drawn from the layout table and the
// documents written from the same table; the test variants derived from it; the contact sheet.

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace RoomArt
{
struct ArtFile
{
    juce::String path; // relative to the art folder, "/"-separated
    juce::MemoryBlock bytes;
    juce::Image thumb;   // pictures only: a small copy for the contact sheet
    bool shared = false; // the same bytes as the shipped set's file of that path
};

using ArtFiles = std::vector<ArtFile>;

/** Every picture of the room, its close-ups and the office. */
ArtFiles makePictures();

/** The documents, for knob strips painted by the view (false) or pre-rendered (true). */
ArtFiles makeDocuments (bool renderedKnobStrips);

enum class Variant
{
    painted,  // the shipped set: every picture and document, painted pointers and caps
    rendered, // the same pictures with documents for pre-rendered strips and baked lamps
    minimal,  // room.png and scene.json only
    broken    // documents and pictures damaged in the ways readers must survive
};

/** The files of a variant, from the full pictures and the documents of both kinds. */
ArtFiles makeVariant (Variant variant, const ArtFiles& pictures);

/** One picture showing every picture of the set small, with its file name under it. */
juce::Image contactSheet (const ArtFiles& files);

/** Writes the files under the folder; false with the failing path in error. Shared files are
    hard-linked to their twin in linkFrom (the shipped folder) when one is given. */
bool writeFiles (const ArtFiles& files, const juce::File& folder, juce::String& error, const juce::File& linkFrom = {});
/** Removes from the folder every picture, document or twin that the set does not hold, so a
    renamed or dropped file cannot linger as a unit. Other files are left alone, and nothing
    is removed from a folder without a scene.json. */
void removeStale (const ArtFiles& files, const juce::File& folder);

/** Writes the prepared twin of every picture in the folder with the art tool's own writer,
    several pictures at a time; false with the first problem in error. */
bool writeTwins (const juce::File& folder, juce::String& error);
} // namespace RoomArt
