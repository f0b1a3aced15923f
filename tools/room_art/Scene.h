#pragma once

// Drawing of the practice room and the office through a camera, and of the control strips
// cut from the same drawings. All geometry comes from Layout.h.

#include "tools/room_art/Layout.h"
#include "tools/room_art/Paint.h"

#include <juce_graphics/juce_graphics.h>

namespace RoomArt
{
struct Shot
{
    Camera camera;
    Lighting lighting = Lighting::lamp;
    juce::String noteColour; // a post-it of this colour on the wall; empty for none
    std::uint32_t grainSeed = 1;
    juce::String unit; // the close-up this picture is of; empty for the room
    /** The view draws the controls over this picture where they really are (the lit room and
        the close-ups): the faders of every unit but its own are tracks without their caps, and
        a pedal's close-up shows the pedals' knobs without a pointer, which the view turns over
        them. Its own faders keep their caps: their background sprite covers them. */
    bool live = false;
    bool bareFaders = false; // every fader track without its cap
    /** Whether a fader of the unit owner is drawn with its cap. */
    bool capsFadersOf (const juce::String& owner) const { return !bareFaders && !(live && owner != unit); }
    /** Whether the pedals' knobs are drawn without their pointer. */
    bool turnsPedalKnobs() const;
};

/** The room seen through the camera: 1900 x 1050, RGB. */
juce::Image renderRoom (const Shot& shot);

/** The office seen through the camera: 1900 x 1050, RGB. */
juce::Image renderOffice (const Shot& shot);

/** The product's logo: light on transparent, with a transparent margin around it. */
constexpr int logoWidth = 1400, logoHeight = 500;
juce::Image logoPicture();

/** Knob angle in degrees for a normalised value: -140 at 0, +140 at 1. */
inline float knobAngle (float t) { return t * 280.0f - 140.0f; }

/** count fractions of a knob's travel, evenly from one end to the other. */
std::vector<float> evenTravel (int count);

/** A vertical strip of knob frames, tile x tile each, of the knob at a room point seen through
    the camera, frame k turned to travel[k]: dark body, bright pointer, transparent outside. The
    frame's top-left corner in picture pixels is returned in origin. */
juce::Image knobStrip (const Camera& camera, Pt centre, float radius, bool selector, const std::vector<float>& travel, int& tile, juce::Point<int>& origin);

/** A vertical strip of fader frames (cap at k / (count - 1) from lo to hi) and its frame
    size and origin in picture pixels. */
juce::Image faderStrip (const Camera& camera, Pt lo, Pt hi, float width, int count, int& w, int& h, juce::Point<int>& origin);

/** The shot drawn again with bare fader tracks (no caps), cut to the given room box: the
    background fader sprites draw over the caps of the photograph. Same seed, same grain. */
juce::Image fadersBackground (const Shot& shot, Box room, juce::Point<int>& origin, int& w, int& h);

/** A lit lamp: a bright disc centred in a w x h transparent picture. */
juce::Image lampPatch (int w, int h, juce::Colour colour);

/** A key of a close-up drawn into its box (picture pixels, whole numbers): lit or pressed. */
juce::Image keyPicture (const juce::Image& picture, const Camera& camera, Box roomKey, const juce::String& label, juce::Rectangle<int> pictureBox, bool lit, bool pressed, juce::Colour lamp);

/** The post-it of a colour, as a box-sized ARGB patch (shadow included). */
juce::Image notePatch (Box roomBox, Quad quad, const juce::String& colour);

/** The paper colour of a post-it. */
juce::Colour noteColourOf (const juce::String& colour);

/** The fonts drawn on the hardware. */
juce::Font labelFont (float height, bool bold);
} // namespace RoomArt
