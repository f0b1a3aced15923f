#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

/**
    Post-it notes: messages of the plug-in written by hand on a post-it in a photographed room.

    The paper (its colour and shading) belongs to the room's pictures; a note only adds the ink.
    It is rendered flat onto square transparent sheets, one with the few words seen from across
    the room and one with the full message for the close-up, and then warped onto the
    photograph's post-it. Views keep the warped picture until the text or the geometry changes.
*/
namespace ZB::Postit
{
/** The paper colour. Code that turns a kind into its colour word gives "pink" for any value
    other than yellow and blue. */
enum class Kind : int
{
    yellow = 0,
    blue = 1,
    pink = 2
};

/** "yellow", "blue", or "pink" for any other value: the word that names the room's post-it
    picture and its close-up ("note_" + word), and part of a note's stamp. [any thread] */
juce::String colourWord (Kind kind);

/** What a note says. A new or cleared note is blue with all texts empty and hover 0.
    A value held by each view. */
struct Note
{
    Kind kind = Kind::blue;
    juce::String title;     // the few words on the note in the room's wide view
    juce::String body;      // the message, in the close-up
    juce::String primary;   // first action word, bottom left of the close-up
    juce::String secondary; // second action word, bottom right of the close-up
    juce::String footer;    // a small line under the message in the close-up
    int hover = 0;          // highlighted action word: 0 none, 1 primary, 2 secondary

    /** Back to the new state: blue, texts empty, hover 0. [any thread] */
    void clear();

    /** Everything that changes what the note shows: title, body, primary, secondary,
        footer, the colour word and hover in decimal, joined by "|". Callers render the
        sheets again only when it changes. [any thread] */
    juce::String stamp() const;

    /** A new transparent 720 x 720 ARGB sheet with the title in handwriting, as seen from
        across the room. [message thread] */
    juce::Image flatWide() const;

    /** A new transparent 720 x 720 ARGB sheet with the body, the footer and the two action
        words, as seen in the close-up; the hovered word is larger, brighter and
        underlined. [message thread] */
    juce::Image flatClose() const;
};

/** The handwriting font: Caveat of weight 500, or 700 when heavy, at height size x 1.22.
    The typefaces are made once per process from the embedded fonts. [message thread] */
juce::Font hand (float size, bool heavy);

/** Draws a flat sheet warped onto the quad (view pixels; corners in the order top-left,
    top-right, bottom-right, bottom-left) at the given opacity.

    The warped picture is kept in cache under cacheKey, which is built from stamp, the
    pixel area the quad covers and the map; it is rendered again only when that key
    changes. A degenerate quad, or one more than 8000 pixels wide or high, draws nothing
    and leaves the cache alone. The caller keeps one cache and key per place it draws.
    [message thread] */
void drawOnQuad (juce::Graphics& g,
                 const juce::Image& flat,
                 const std::array<juce::Point<float>, 4>& quad,
                 juce::Image& cache,
                 juce::String& cacheKey,
                 const juce::String& stamp,
                 float opacity);
} // namespace ZB::Postit
