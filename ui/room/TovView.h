#pragma once

#include "practice/Tape.h"
#include "practice/Tuner.h"
#include "practice/TunerAnalysis.h"
#include "ui/foundation/JobThread.h"
#include "ui/foundation/Persp.h"
#include "ui/foundation/Postit.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class Metronome;
namespace ZB
{
class Tape;
class TapeRecorder;
class FittedArtCache;
class VisualActivity;

/** The preset paper's one-line name input: the typed name, its caret and the other end of
    the selection, both in characters. [message thread] */
struct PaperNameInput
{
    juce::String text;
    int caret = 0, anchor = 0;
    /** The clipboard; the system's by default, replaced by tests. */
    std::function<juce::String()> readClipboard = [] { return juce::SystemClipboard::getTextFromClipboard(); };
    std::function<void (const juce::String&)> writeClipboard = [] (const juce::String& t)
    { juce::SystemClipboard::copyTextToClipboard (t); };

    /** Edits the name for a key; false for a key it does not use. */
    bool key (const juce::KeyPress& key);
    /** Replaces the selection with the allowed characters of t, as many as still fit in 48;
        nothing changes when none is left. */
    void insert (const juce::String& t);
    /** Removes the selection; caret and anchor go to its start. */
    void eraseSelection();
    /** Where a word move from the caret ends: direction -1 back to the start of the word,
        +1 forward past the word and the space after it. */
    int wordEdge (int direction) const;
    /** Keeps caret and anchor within the text. */
    void clamp();
};
} // namespace ZB


/** The photographed room: its scene, its close-ups and the devices on its table. Every value
    it shows comes from the controls and core objects the main UI binds to it, and every
    request it makes goes through one of its hooks. [message thread]

    The scene is read once, by the constructor, from the art folder; coordinates of the scene
    are in the pixels of the picture they belong to, and all pictures of the room and its
    close-ups share one pixel space, mapped to the view by `cover`.

    Map of this header: each section below names the files that implement it. Within a
    section the public part is what the main UI, the benchmarks and the tests use; the private
    part holds the section's render caches and bookkeeping. Sections, in order:
      Object model, lifecycle and tick ........ TovView.cpp, TovViewRelease.cpp
      Scene and art loading .................... TovViewScene.cpp
      View state and levels .................... TovView.cpp, TovViewKeys.cpp, TovViewMouse.cpp
      Paint entry and room composition ......... TovViewPaint.cpp, TovViewRoom.cpp
      Drawing primitives and lit warps ......... TovViewPrimitives.cpp, TovViewWarp.cpp
      Close-up painting, sprites and lamps ..... TovViewClose.cpp, TovViewSprites.cpp, TovViewLamps.cpp
      Close-up geometry and control lookups .... TovViewGeometry.cpp
      Help strip ............................... TovViewStrip.cpp
      Post-it notes ............................ TovViewNotes.cpp
      Tuner .................................... TovViewTuner.cpp
      Metronome face ........................... TovViewMetro.cpp, TovViewMetroPaint.cpp
      Tape deck ................................ TovViewTape.cpp, TovViewTapeList.cpp, TovViewTapeFace.cpp,
                                                 TovViewTapeTrash.cpp
      Preset paper ............................. TovViewPaper.cpp, TovViewPaperInk.cpp
      Input: pointer, keyboard, drops, activity  TovViewMouse.cpp, TovViewKeys.cpp
      Picture frames ........................... TovViewFrames.cpp (declared last: see there) */
class TovView : public juce::Component,
                public juce::FileDragAndDropTarget,
                public juce::Timer
{
    /** Holds the view's place among the clients of the shared fitted-picture cache. Declared
        first, so it is taken before every other member is built and given back after the
        last one is gone. */
    struct CacheClient
    {
        CacheClient();
        ~CacheClient();
        ZB::FittedArtCache* const cache;
        JUCE_DECLARE_NON_COPYABLE (CacheClient)
    };
    CacheClient cacheClient;

public:
    // ==== Object model, lifecycle and tick: TovView.cpp, TovViewRelease.cpp =====================

    using Quad = std::array<juce::Point<float>, 4>;

    // Device-face palette (ARGB).
    static inline const juce::Colour kPaper{ 0xfff4f2ed };
    static inline const juce::Colour kInk{ 0xff17161a };
    static inline const juce::Colour kInkSoft{ 0xff6d6a72 };
    static inline const juce::Colour kRule{ 0xffc9c5bc };
    static inline const juce::Colour kLive{ 0xff1f7a4d };
    static inline const juce::Colour kWell{ 0xffe6e2d9 };
    static inline const juce::Colour kAccent{ 0xff9a5a1e };

    /** Builds the view and loads its scene from artFolder, which may be empty. */
    explicit TovView (const juce::File& artFolder);
    ~TovView() override;

    // Hooks; each is called only when set. Destroyed last of the members, after everything
    // that could still call one.
    std::function<void()> onChooseSong;
    std::function<void (juce::File)> onLoadSong;
    std::function<void()> onOpenHelpMap;
    std::function<void()> onHideOverlay;
    std::function<void (juce::Point<float>)> onGuideClick;
    std::function<bool (const juce::KeyPress&)> onKey;
    std::function<void()> onHelp;
    std::function<void()> onReset;
    std::function<void()> onAudioSetup;
    std::function<void()> onMono;
    std::function<void()> onOffice;
    std::function<void (juce::File)> onLoadPreset;
    std::function<bool (juce::String)> onSavePreset;
    std::function<void (juce::File)> onDeletePreset;
    std::function<void (bool)> onPower;
    std::function<void (bool)> onDelayHold;
    std::function<void (bool)> onUpdateAnswer;
    std::function<void()> onEqMenu;
    std::function<void (int, juce::String)> onRemoveRecent;
    std::function<void (int)> onDeleteTake;

    // Collaborators; the view never deletes them.
    ZB::FittedArtCache* fittedCache = nullptr; // the process-wide cache; this view is its client
    Metronome* metronome = nullptr;
    ZB::Tape* tape = nullptr;
    ZB::TapeRecorder* recorder = nullptr;
    juce::Slider* masterSlider = nullptr;
    juce::Slider* widthSlider = nullptr;
    juce::Slider* inputSlider = nullptr;
    Tuner* tuner = nullptr;

    /** The 16 ms tick: eases levels and clocks, runs the devices' duties and repaints what
        moved. */
    void timerCallback() override;
    /** Scales the room plate to cover the view, centred and bottom-aligned; nothing without a
        plate. [message thread] */
    void coverFit();
    /** Index in pedals of the first pedal named exactly name, -1 when none. [message thread] */
    int pedalIndexOf (const juce::String& name) const;
    /** The lamp-lit room plate, read on first use; null while it is missing or unreadable.
        A file that failed is not read again until it changes. [message thread] */
    juce::Image& roomLight();
    /** Sends the recorder's finished takes to this view through a safe pointer. */
    void bindRecorder();
    /** Drops a press or drag in progress without its release action (the editor is closing). */
    void abandonInput();
    /** Paints the next close-up (then the room) off screen; the fraction done, 0..1. */
    float prepareNextStartupView();
    /** Lets go of the pictures of every close-up but the open one (photographs, lit
        frames, control strips, composites), so that they leave memory unless another view
        holds them; a close-up reads them again when it next opens. [message thread] */
    void releaseCloseArt();

    // Start-up pre-paint.
    juce::Image startupScratch;
    std::vector<juce::String> startupEntries;
    int startupIndex = 0;
    juce::Rectangle<int> startupSize;

private:
    int repaintParity = 0; // settled views repaint every second tick
    juce::String roomLightMiss; // path, size and date of the lit plate that last failed

public:
    // ==== Scene and art loading: TovViewScene.cpp ===============================================

    /** A fader of a room pedal or of a close-up: its track from lo (the control's minimum) to
        hi (its maximum), and the width of its cap across the track, at least 2. */
    struct Fader
    {
        juce::String name; // the control key it is bound to
        juce::Point<float> lo, hi;
        float w = 2.0f;
    };

    /** A knob of a close-up: centre, radius and the face's half-axes as vectors from the
        centre, ex a quarter turn toward the maximum (3 o'clock), ey toward the pointer at mid
        travel (12 o'clock). */
    struct CloseKnob
    {
        juce::String key;
        juce::Point<float> px;
        float r = 0.0f;
        juce::Point<float> ex, ey;
    };

    /** A control sprite of the room, keyed by its name in controls. */
    struct Knob
    {
        juce::String name, pedal, param;
        juce::Point<float> px;
        juce::Rectangle<float> mask;
        juce::Image strip;
        int tile = 0, count = 0;
        juce::Point<int> origin;
        juce::Slider* slider = nullptr; // the main UI's control; null until bound
    };

    struct Pedal
    {
        juce::String name;
        juce::Rectangle<float> box, switchBox; // switchBox empty when the scene gives none
        juce::Button* button = nullptr;        // the main UI's on/off toggle; null until bound
    };

    /** An LED of a room pedal; an empty key takes the sprites named after its pedal. */
    struct Led
    {
        juce::String pedal, key;
        juce::Point<float> px;
        float radius = 0.0f; // picture pixels
        juce::Image sprite;  // lit-LED strip, when the sprite index has one
        juce::Point<int> origin;
        int tile = 0;
    };

    struct Cable
    {
        std::vector<juce::Point<float>> points;
    };

    /** A dust mote of the lamp's beam, in a 1900 x 660 area; size 0..1, phase in radians. */
    struct Mote
    {
        float x = 0.0f, y = 0.0f, size = 0.0f, speed = 0.0f, phase = 0.0f;
    };

    /** Where the post-it of one colour sits in the room, with its photograph. */
    struct NotePatch
    {
        juce::Rectangle<int> box;
        Quad quad{};
        juce::Image picture;
    };

    /** A lit patch of a close-up whose picture is read when the unit is first painted. */
    struct DeferredPatch
    {
        juce::File file;
        bool feathered = false;
    };

    /** A button of the clock close-up: its rectangle in view pixels and its id. */
    struct Hit
    {
        juce::Rectangle<float> rect;
        int id = 0;
    };

    // Room scene, filled by loadManifest.
    juce::File artFolder;
    juce::Image roomPlate, offPlate, bootPlate;
    juce::File roomLightFile;
    juce::Image roomLightPlate; // read by roomLight()
    juce::Image grilleFront;
    juce::Point<int> grilleOrigin;
    juce::Image jewelSprite;
    juce::Point<int> jewelOrigin;
    int jewelTile = 0;
    bool renderedKnobStrips = false;
    std::map<juce::String, std::pair<juce::Image, juce::Rectangle<float>>> roomPatches;
    std::map<juce::String, std::vector<Fader>> roomFaders; // by pedal
    juce::Rectangle<float> ampBox;
    float meterLedRadius = 1.0f;
    std::vector<juce::Point<float>> meterLeds, meterKnobs;
    juce::Rectangle<float> meterBox, paperBox, metronomeBox;
    juce::Point<float> metroLed;
    juce::Rectangle<float> tapeBox;
    Quad metroQuad{}, tapeQuad{};
    juce::Rectangle<float> clockScreen, clockCase;
    std::vector<std::pair<juce::Rectangle<float>, juce::String>> hotspots; // guitar, above, frame0..7
    std::map<juce::String, Knob> controls;
    std::vector<Led> pedalLeds;
    std::vector<Pedal> pedals; // in scene order
    std::vector<Cable> cables;
    juce::Rectangle<float> grille;
    bool hasJewel = false;
    juce::Point<float> jewelPx;
    juce::Rectangle<float> tableBox;
    std::map<juce::String, NotePatch> noteSpots; // by colour word
    std::vector<Mote> motes;

    // Close-up scene; maps are keyed by unit name unless said otherwise.
    juce::Path roomOutline, boardOutline;
    std::map<juce::String, juce::Rectangle<float>> boardSwitches;  // by pedal name
    std::map<juce::String, DeferredPatch> deferredPatches;         // by patch key
    std::map<juce::String, std::vector<juce::String>> unitPatches; // patch keys of a unit
    std::map<juce::String, juce::File> closeFiles;                 // the units that have a close-up
    std::map<juce::String, std::vector<Fader>> closeFaders;
    std::map<juce::String, std::map<juce::String, juce::Rectangle<float>>> closeOthers;
    std::map<juce::String, std::vector<CloseKnob>> closeKnobs;
    std::map<juce::String, juce::Rectangle<float>> switches;
    std::map<juce::String, std::vector<juce::Point<float>>> closeLeds;
    std::map<juce::String, std::pair<juce::Image, juce::Rectangle<float>>> patches; // by patch key; null until painted
    std::map<juce::String, std::map<juce::String, juce::Rectangle<float>>> buttons;
    std::map<juce::String, std::map<juce::String, std::vector<juce::Point<float>>>> otherLeds;
    // The other units' knobs and faders a close-up shows: drawn where their controls are, not
    // worked from there.
    std::map<juce::String, std::vector<CloseKnob>> otherKnobs;
    std::map<juce::String, std::vector<Fader>> otherFaders;
    std::map<juce::String, std::vector<juce::String>> closeLamps; // names of a unit's baked lamps, in document order
    std::map<juce::String, float> ledRadius;
    std::map<juce::String, juce::Rectangle<float>> bodies;
    std::map<juce::String, Quad> windowQuads, metroScreens, tapeScreens, screenQuads;
    std::map<juce::String, std::vector<std::pair<juce::Point<float>, float>>> hubs; // centre, radius
    std::map<juce::String, juce::Rectangle<float>> screens;
    std::map<juce::String, juce::Rectangle<float>> clockScreens; // the clock's screen seen from another close-up
    std::map<juce::String, std::map<int, Quad>> frameQuads; // frames seen in a close-up, by slot
    std::map<juce::String, juce::File> lightFiles;

    std::map<juce::String, juce::Slider*> sliders; // fader keys to the main UI's controls

    /** One closed sub-path through the points of an array, in order; an empty path when it
        holds no point. [any thread] */
    static juce::Path outlineOf (const juce::var& points);
    /** The faders of a list of fader records: named prefix + "param", or by "key" when the
        prefix is empty; records whose two ends coincide are left out. [any thread] */
    static std::vector<Fader> readFaders (const juce::var& list, const juce::String& prefix);
    /** The key of a close-up's lit patch: name when it equals unit, else unit + "/" + name.
        [any thread] */
    static juce::String patchKey (const juce::String& unit, const juce::String& name);
    /** A file a scene document names, inside base; an empty File when the name is not a plain
        relative path that stays inside base (absolute, "~", ".."), so a document can only make
        the view read its own art. */
    static juce::File artFileIn (const juce::File& base, const juce::var& name);

private:
    /** Reads the scene from the art folder: plates, grille, close-up units and their
        descriptions, the room composition, post-it places and control sprites. Called once,
        by the constructor. Missing or broken files leave the members they would fill at
        their initial values. [message thread] */
    void loadManifest (const juce::File& folder);
    void readManifest (const juce::File& folder);
    /** Treats the room's plates as missing when the places the documents name lie well
        outside the room plate, so the cover fit never stretches them to absurd sizes. */
    void dropPlatesOutOfScale();

public:
    // ==== View state and levels: TovView.cpp, TovViewKeys.cpp, TovViewMouse.cpp ================

    juce::String unit; // the open close-up; empty for the room
    float zoom = 0.0f;
    juce::String paintedUnit;
    juce::String hoverName;
    juce::AffineTransform cover; // picture pixels to view pixels
    float coverScale = 1.0f;
    float layoutStamp = 0.0f;
    bool powerOn = true;
    float lampFade = 1.0f;
    float warm = 0.0f;
    bool roomActive = true;
    // Whether the view is on screen, as last seen. Hiding, removal and a new window tell the
    // view (refreshVisualActivity); minimising does not, so the tick asks the window again
    // every showingPollTicks ticks rather than on each one (a round trip to the X server).
    bool wasShowing = false;
    static constexpr int showingPollTicks = 30;
    int showingPoll = 0;
    // What the poll asks; null asks isShowing(). Tests stand in for a window manager here.
    std::function<bool()> showingNow;
    bool delayHeld = false;
    juce::String pressedKey;
    float pressedFlash = 0.0f;

    // Clock: 0 timer, 1 clock, 2 countdown.
    int clockMode = 0;
    double clockStart = 0.0, clockLastTick = 0.0; // high-resolution ms counter
    juce::int64 countdownMs = 0, countdownLeftMs = 0;
    bool clockBlink = true;

    // Levels the main UI's timer writes.
    float inLevel = 0.0f;
    float outLevel = 0.0f;
    float outLevel2 = 0.0f;
    std::array<float, 8> pedalLevels{};
    std::atomic<float> gateReduction{ 0.0f };
    // Levels and clocks the view's own tick keeps.
    float jewelLevel = 0.0f;
    float cableLevel = 0.0f;
    float cablePhase = 0.0f;
    float coneLevel = 0.0f;
    float moteClock = 0.0f;
    float glowClock = 0.0f;
    float delayBlink = 1.0f;

private:
    float delayPhase = 0.0f; // position in the delay period, 0..1
    float jewelPhase = 0.0f; // the jewel's shimmer

public:
    // ==== Paint entry and room composition: TovViewPaint.cpp, TovViewRoom.cpp ==================

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The picture frames of the room (their lit warps onto the wall). */
    void drawRoomFrames (juce::Graphics& g);

    /** The room's paint caches as they stand, read-only: the plate picture with the view size,
        layout stamp (-1 until first built) and lamp state it was built for, and the wandering
        glow's picture. [message thread] */
    struct PaintCaches
    {
        const juce::Image& plate;
        juce::Point<int> plateSize;
        float plateStamp;
        bool plateLit;
        const juce::Image& glow;
    };
    PaintCaches paintCaches() const noexcept
    {
        return { plateCache, plateCacheSize, plateCacheStamp, plateCacheLit, wanderingGlow.picture };
    }

private:
    juce::Image plateCache;
    juce::Point<int> plateCacheSize;
    float plateCacheStamp = -1.0f; // never equals layoutStamp, so the first paint builds it
    bool plateCacheLit = false;
    // A radial glow filled at full strength once per shape and colour, then blitted at the
    // frame's opacity; the shape is in the picture's own pixels.
    struct GlowPicture
    {
        juce::Image picture;
        juce::Colour colour;
        juce::Point<float> from, to;
        juce::Rectangle<float> oval;
        // The picture at the frame's 8-bit opacity, blitted whole: a blit at an opacity below 1
        // gives a run's first pixel one step more than the rest, so it would depend on the
        // clip.
        juce::Image faded;
        int fadedAlpha = -1;
        // The bands that hold its visible pixels, in a few slabs; blitted whole, the empty
        // pixels in them change nothing.
        std::array<juce::Rectangle<int>, 5> slabs{};
        int numSlabs = 0;
    };
    GlowPicture wanderingGlow;

public:
    // The settled room is painted from a still layer (everything that stays put while the
    // lamp and the controls do) with its moving parts drawn on top, each within its own area;
    // the tick repaints only the areas whose parts changed since they were last painted.
    /** A key of everything the still layer shows. */
    juce::uint64 stillRoomKeyNow();
    /** Forgets the still layer and the pictures kept of the clock and the bottom strip, so
        the next paint composes them afresh. */
    void dropStillRoom()
    {
        stillRoom = {};
        clockPicture = {};
        stripPicture = {};
    }
    // What the tick last asked to repaint, in view pixels.
    juce::RectangleList<int> tickRepainted;

private:
    /** One moving part of the room: the view area it draws in and a key of what it draws
        there; equal keys draw equal pixels. */
    struct LiveSpot
    {
        juce::Rectangle<int> area;
        juce::uint64 key = 0;
        // A glow's area in a few slabs within area, where its pixels show at all (a faint
        // glow leaves the corners of its box, and much of its rim, untouched).
        static constexpr int maxSlabs = 5;
        std::array<juce::Rectangle<int>, maxSlabs> slabs{};
        int numSlabs = 0;
        bool inSlabs = false;
    };
    /** Whether the room is painted from its still layer: the room on show in a window with
        no close-up, warmed up and the lamp settled on or off. */
    bool stillRoomApplies() const;
    /** The moving parts as the next paint would draw them, in a fixed order. */
    void collectLiveSpots (std::vector<LiveSpot>& spots);
    juce::Image stillRoom;
    juce::uint64 stillRoomKey = 0;
    /** The key of the tape deck's and metronome's faces (bringing their pictures up to date). */
    juce::uint64 screensKeyNow();
    /** stillRoomKeyNow with the faces' key given. */
    juce::uint64 stillRoomKeyWith (juce::uint64 screensKey);
    // The faces' key the last settled tick took, for the paints that follow it.
    juce::uint64 tickScreensKey = 0;
    juce::uint32 tickScreensMs = 0;
    bool tickScreensKnown = false;
    static constexpr juce::uint32 screensKeyLifeMs = 40;
    void paintScene (juce::Graphics& g);
    /** The room's layers that stay put while it is settled, back to front; the clock too
        unless withClock is false. */
    void drawStillLayers (juce::Graphics& g, bool withClock);
    /** The room's moving layers, back to front, each within its own area. */
    void drawLiveLayers (juce::Graphics& g);
    /** The settled room: the still layer (composed again when its key changed), the clock and
        the moving layers. */
    void paintSettledRoom (juce::Graphics& g);
    /** The area the settled room's tick repaints: where a moving part changed since it was
        last painted; the whole view when the still layer changed. Takes the parts as painted. */
    juce::RectangleList<int> settledRepaintArea();
    /** Merges areas whose bounding box covers little more than they do. */
    void mergeNearAreas (std::vector<juce::Rectangle<int>>& areas);
    std::vector<juce::int64> mergedContent; // the merge's scratch: the area each box holds
    void tickRepaint (juce::Rectangle<int> area);
    void tickRepaintWhole();

    // The moving parts as the screen has them (once the repaints asked for are done), and the
    // still layer's key it shows; not known after a paint of anything but the settled room.
    std::vector<LiveSpot> shownSpots, spotsNow;
    std::vector<juce::Rectangle<int>> changedAreas, slabScratch; // the tick's scratch, kept for its capacity
    juce::uint64 shownStillKey = 0;
    bool shownKnown = false;

    /** A sprite tile drawn at its place through cover, once per cover, into a picture at
        whole view pixels; blitted at the frame's opacity it draws the same at any clip. */
    struct FittedSprite
    {
        juce::Image picture, source, faded; // faded: picture at fadedAlpha, see GlowPicture
        int fadedAlpha = -1;
        juce::Point<int> at, origin;
        int tile = 0;
        juce::AffineTransform cover;
    };
    const FittedSprite& fitSprite (FittedSprite& slot, const juce::Image& sprite, juce::Point<int> origin, int tile);
    /** Runs draw (view pixels) on a scratch picture of area and blits that: fills clipped by a
        region of many rectangles may differ from unclipped ones at the region's edges, a
        blit at full opacity never does. */
    template <typename Draw>
    void drawIsolated (juce::Graphics& g, juce::Rectangle<int> area, Draw&& draw)
    {
        if (auto* target = beginIsolated (g, area))
        {
            draw (*target);
            endIsolated (g, area);
        }
    }
    /** The context draw runs on for an area of drawIsolated (with its state saved), or null
        when the area shows nothing; endIsolated restores it and blits what was drawn. */
    juce::Graphics* beginIsolated (juce::Graphics& g, juce::Rectangle<int>& area);
    void endIsolated (juce::Graphics& g, juce::Rectangle<int> area);
    juce::Image liveScratch;
    /** What drawIsolated drew in an area, kept while the key of what it shows stays. */
    struct IsolatedPicture
    {
        juce::Image picture;
        juce::Rectangle<int> area;
        juce::uint64 key = 0;
    };
    /** Draws like drawIsolated in the settled room, but runs draw only when area or key
        changed since slot was drawn, and blits the kept picture otherwise. */
    template <typename Draw>
    void drawIsolatedKept (juce::Graphics& g, IsolatedPicture& slot, juce::Rectangle<int> area, juce::uint64 key, Draw&& draw)
    {
        area = area.getIntersection (getLocalBounds());
        if (area.isEmpty())
            return;
        if (!(slot.picture.isValid() && slot.area == area && slot.key == key))
        {
            slot.picture = juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
            slot.area = area;
            slot.key = key;
            juce::Graphics sg (slot.picture);
            sg.setOrigin (-area.getPosition());
            draw (sg);
        }
        if (g.clipRegionIntersects (area))
            blitKept (g, slot);
    }
    void blitKept (juce::Graphics& g, const IsolatedPicture& slot);
    /** A key of the clock's face: its text, separators and blink. */
    juce::uint64 clockKeyNow() const;
    /** A key of everything the bottom strip's keys are drawn from. */
    juce::uint64 stripKeyNow() const;
    /** The clock of the settled room, drawn isolated once per face and blitted from then on. */
    void drawClockCached (juce::Graphics& g);
    IsolatedPicture clockPicture, stripPicture;
    // One context on the scratch for every part of a paint: a context of its own for each
    // of the room's many small parts cost more than drawing them.
    std::unique_ptr<juce::Graphics> liveScratchGraphics;
    bool paintingSettled = false; // a paint of the settled room is running: moving parts drawn isolated
    /** Blits a fitted sprite at opacity a. */
    void blitFitted (juce::Graphics& g, FittedSprite& slot, float a);
    /** picture with every pixel scaled by the 8-bit opacity alpha, as a blit at that opacity
        would draw it. [any thread] */
    static juce::Image fadedCopy (const juce::Image& picture, int alpha);
    FittedSprite jewelFit;
    std::vector<FittedSprite> ledFits;

    /** Where a glow of the room is drawn this frame. */
    struct GlowPlace
    {
        juce::Point<float> from, to;
        juce::Rectangle<float> oval;
        juce::Point<int> at;
        float alpha = 0.0f;
        juce::Colour colour;
        bool shown = false;
        juce::Rectangle<int> area() const;
    };
    GlowPlace cabinetGlowPlace() const;
    GlowPlace wanderingGlowPlace() const;
    /** A mote's oval (picture pixels) and opacity at the scene clock t. */
    void moteShape (const Mote& m, float t, juce::Rectangle<float>& oval, float& alpha) const;
    /** The jewel's opacity, 0 when it is not drawn. */
    float jewelAmount() const;
    /** An LED's opacity, 0 when it is not drawn. */
    float pedalLedAmount (const Led& led) const;
    /** The clock's area in view pixels; empty when it is not drawn. */
    juce::Rectangle<int> clockArea() const;
    /** The view area of a picture-pixel oval, with a margin. */
    juce::Rectangle<int> viewArea (juce::Rectangle<float> pictureArea, int margin) const;

    // Layers of the room composition, back to front; each skips itself below its thresholds.
    // [message thread]
    void drawPlates (juce::Graphics& g);
    // Both plates fitted to the view, opaque, for the lamp's cross-fade (and the lit one for a
    // room without a dark photograph); built per view size and cover, dropped once the lamp settles.
    struct FittedPlate
    {
        juce::Image picture, source;
        juce::Point<int> size;
        juce::AffineTransform cover;
    };
    /** The plate fitted to the view through cover on the backdrop, kept in slot until the view
        size, cover or plate changes. */
    const juce::Image& fittedPlate (const juce::Image& plate, FittedPlate& slot);
    void drawRoomNote (juce::Graphics& g);
    void drawClockFace (juce::Graphics& g);
    /** The clock's time on a screen rectangle in the graphics' coordinates; nothing while an
        expired countdown blinks off. */
    void drawClockTime (juce::Graphics& g, juce::Rectangle<float> screen) const;
    void drawMeterLeds (juce::Graphics& g);
    /** The meter's two rows of LEDs (input, then output) at the current levels. */
    void drawMeterLedRows (juce::Graphics& g, const juce::String& unitName, const std::vector<juce::Point<float>>& points,
                           float radius, float opacity);
    void drawRoomMetronome (juce::Graphics& g);
    void drawRoomTape (juce::Graphics& g);
    void drawRoomFaders (juce::Graphics& g);
    void drawGrille (juce::Graphics& g);
    void drawKnobStrips (juce::Graphics& g);
    void drawPedalLeds (juce::Graphics& g);
    void drawJewel (juce::Graphics& g);
    void drawCabinetGlow (juce::Graphics& g);
    void drawCablePulses (juce::Graphics& g);
    /** The lit stretch of a cable's pulse (picture pixels) with the points it runs between;
        an empty path when the pulse shows nothing on that cable. */
    juce::Path cablePulse (const Cable& cable, int& head, int& tail) const;
    void drawMotes (juce::Graphics& g);
    void drawWanderingGlow (juce::Graphics& g);
    /** An oval filled with a radial gradient from colour at from to transparent black at to,
        drawn at opacity alpha with its picture's top-left at the view pixel at. */
    void drawGlow (juce::Graphics& g, GlowPicture& glow, juce::Colour colour, juce::Point<float> from, juce::Point<float> to,
                   juce::Rectangle<float> oval, juce::Point<int> at, float alpha);
    /** Brings the glow's picture, its faded copy at alpha and the bands of its visible pixels
        up to date; false when it is not drawn (empty, or out of scale with the view). */
    bool fadeGlow (GlowPicture& glow, juce::Colour colour, juce::Point<float> from, juce::Point<float> to,
                   juce::Rectangle<float> oval, float alpha);
    void drawWarmUp (juce::Graphics& g);

    FittedPlate fittedLit, fittedOff;
    // The breathing grille, cloth and front, drawn once per step of its swell (the stretched
    // cloth's integer rectangle in picture pixels); a few steps are kept, the latest first.
    struct GrilleStep
    {
        juce::Rectangle<int> cloth;
        juce::Point<int> at; // view position of picture
        juce::Image picture; // transparent outside the cloth and the front
    };
    std::deque<GrilleStep> grilleSteps;
    juce::AffineTransform grilleStepsCover;
    juce::Image grilleStepsPlate, grilleStepsFront;
    GlowPicture cabinetGlow;
    // Device screens in the room: the warped and reduced copies of the faces.
    juce::Image metroRoomWarp, metroReduced, tapeRoomWarp, tapeReduced;
    juce::String metroRoomWarpKey, metroReducedKey, tapeRoomWarpKey, tapeReducedKey;
    juce::Image tapeWarp;
    juce::String tapeWarpKey;

public:
    // ==== Drawing primitives and lit warps: TovViewPrimitives.cpp, TovViewWarp.cpp ==============
    // Shared by the room and the close-ups (picture pixels through cover unless said otherwise).

    /** A warped picture with the area it covers and the transform it was made for. */
    struct Warped
    {
        juce::Image image;
        juce::Rectangle<int> area;
        juce::AffineTransform transform;
    };

    void bloom (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, float amount);
    void lamp (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, float amount);
    bool drawBakedLamp (juce::Graphics& g, const juce::String& unitName, const juce::String& patchName, float opacity);
    void drawHardwareKey (juce::Graphics& g, const juce::String& unitName, const juce::String& keyName, bool on,
                          float pressed, float opacity);
    bool screenIntersectsClip (juce::Graphics& g, const Quad& quad);
    void drawScreenOn (juce::Graphics& g, const Quad& quad, float opacity, const juce::Image& source,
                       const juce::String& sourceKey, juce::Image& warped, juce::String& warpedKey,
                       juce::Image& reduced, juce::String& reducedKey);
    void drawTime (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, juce::Colour lit,
                   bool colonLit) const;
    juce::String clockText() const;
    /** One key of the help strip: its halo, face and rim in view pixels. Returns 1 when the key
        is pressed past half (its content is drawn that much lower), else 0. [message thread] */
    static float drawKeyFace (juce::Graphics& g, juce::Rectangle<float> r, float lit, float press, juce::Colour rim,
                              juce::Colour glow);
    /** Warps picture onto quad (scene pixels) lit by light (may be null), once into warped
        (scene space), then into out at outArea (view space) whenever view changes; out is
        invalid when nothing can be drawn. [message thread] */
    void warpLitCachedInto (juce::Image& out, juce::Rectangle<int>& outArea, juce::AffineTransform& outTransform,
                            Warped& warped, const juce::Image& picture, const Quad& quad,
                            const juce::AffineTransform& view, const juce::Image& light);

    // ==== Close-up painting, sprites and lamps: TovViewClose.cpp, TovViewSprites.cpp, ===========
    // ==== TovViewLamps.cpp =======================================================================

    /** A film strip of a knob or fader of a close-up (or of the room, unit "room"): frame k
        occupies rows k * h .. k * h + h - 1 and columns 0 .. w - 1; drawn with its top-left
        corner at origin (picture pixels). */
    struct CloseSprite
    {
        juce::Image strip;
        juce::Image pointer; // the pointer cut out of the middle frame; invalid until cut out
        bool pointerTried = false;
        int w = 0, h = 0, count = 0;
        juce::Point<int> origin;
    };

    /** A unit's close-up picture, read on first use; invalid (for good) when it would not load
        or the unit has none. [message thread] */
    const juce::Image& closeImage (const juce::String& unitName);
    /** A unit's light picture, read on first use, as closeImage. [message thread] */
    const juce::Image& closeLight (const juce::String& unitName);
    /** A lit patch with its alpha faded to nothing at the inscribed ellipse (kept inside 0.66
        of it). [any thread] */
    static juce::Image feathered (const juce::Image& patch);

    /** Reads a unit's sprite index ("room": the room's) once per view. [message thread] */
    void ensureCloseSprites (const juce::String& unitName);
    /** The strip frame for a normalised value t at opacity alpha, culled by the clip. */
    void blitCloseSprite (juce::Graphics& g, const CloseSprite& s, float t, float alpha);
    /** The pointer cut out of the strip's middle frame, turned for t in the knob's ellipse;
        false when it cannot be (the strip is then used). [message thread] */
    bool drawStablePedalPointer (juce::Graphics& g, CloseSprite& s, const juce::Image& photo, juce::Point<float> centre,
                                 juce::Point<float> ex, juce::Point<float> ey, float t, float alpha);
    /** A painted fader cap at the slider's place along the track. [message thread] */
    void drawCap (juce::Graphics& g, const Fader& f, const juce::Slider& s, float alpha) const;

    /** A close-up's LED radius (picture pixels), 6 without one. */
    float closeR (const juce::String& unitName) const;
    /** Brightness of a named lamp, 0 for anything but the amplifier and a switched-on pedal. */
    float lampAmount (const juce::String& name) const;
    /** Brightness of a close-up's baked lamp by its name, as the room lights the lamp of that
        name: a pedal's or the amplifier's as lampAmount, "gate_check" as the gate's, the gate's
        reduction, the meter's LEDs by the levels, the metronome's beat and the tape's loop. */
    float closeLampAmount (const juce::String& name) const;
    /** One lamp of the open unit at each point: its lit patch with a glow, else painted. */
    void drawOneLamp (juce::Graphics& g, const juce::String& name, const std::vector<juce::Point<float>>& points, float amount);
    /** What moves in the open close-up (lamps, screens, keys), in view pixels; empty when
        nothing does. [message thread] */
    juce::Rectangle<int> liveCloseRegion() const;

    // The close-up layers of the composition, in painting order.
    void drawCloseUp (juce::Graphics& g);
    void drawCloseLamps (juce::Graphics& g);
    void drawClockClose (juce::Graphics& g);
    void drawMeterClose (juce::Graphics& g);
    void drawMetroClose (juce::Graphics& g);
    void drawTapeClose (juce::Graphics& g);
    void drawPaperClose (juce::Graphics& g);
    void drawNoteClose (juce::Graphics& g);

    /** The close-up render caches as they stand, read-only; empty until first painted.
        [message thread] */
    struct CloseCaches
    {
        using Sprites = std::map<juce::String, std::map<juce::String, CloseSprite>>; // by unit, then name
        const std::map<juce::String, juce::Image>& images;    // the units' pictures, by unit
        const Sprites& knobSprites;
        const Sprites& faderSprites;
        const Sprites& faderBackgrounds;
        const juce::Image& composite;                         // the open close-up as last composed
        const juce::Image& compositeSource;
        const std::map<juce::String, juce::Image>& composites; // kept composites, by unit
        const std::deque<juce::String>& compositeOrder;        // least recently used first
        const std::array<juce::Image, 2>& hubSprites;
    };
    CloseCaches closeCaches() const noexcept
    {
        return { closeImages, knobSprites, faderSprites, faderBackgrounds, closeComposite, compositeSource,
                 composites, compositeOrder, hubSprites };
    }

    /** A lamp of another unit that the open close-up shows (or its own gate reduction lamp),
        in view pixels, with the 8-bit opacity it is drawn at. These lie outside the live
        region: the tick repaints one only when it changes. */
    struct WatchedLamp
    {
        juce::String key, name; // its patch key, and its name among the lamps of the unit
        bool fromPoints = false; // drawn at points ("otherleds"), else a baked lamp
        juce::Rectangle<int> area;
        int alpha = 0;
    };
    /** The open close-up's watched lamps as the next paint would draw them. [message thread] */
    std::vector<WatchedLamp> watchedLamps() const;

private:
    void repaintLiveClose();
    /** The 8-bit opacity a watched lamp is drawn at now. */
    int watchedAlpha (const WatchedLamp& lamp) const;
    /** Takes the watched lamps as the screen will show them; with repaintChanged, repaints
        those that changed since the tick last took them. */
    void takeWatchedLamps (bool repaintChanged);
    std::vector<WatchedLamp> watchedShown; // as the tick last took them, for watchedUnit and watchedCover
    juce::String watchedUnit;
    juce::AffineTransform watchedCover;
    juce::Rectangle<int> watchedBounds;
    std::set<juce::String> watchedLampKeys; // patch keys of the close-ups' watched lamps, made by the scene load

    std::map<juce::String, juce::Image> closeImages;
    std::map<juce::String, std::map<juce::String, CloseSprite>> knobSprites, faderSprites, faderBackgrounds;
    juce::Image closeComposite, compositeSource;
    std::map<juce::String, juce::Image> composites;
    std::deque<juce::String> compositeOrder; // least recently used first
    std::array<juce::Image, 2> hubSprites;
    std::map<juce::String, juce::Image> lightImages;
    std::set<juce::String> spriteUnitsTried;
    // Close-up copies of the device screens (their reduced sources are the room's).
    juce::Image metroCloseWarp, tapeCloseWarp;
    juce::String metroCloseWarpKey, tapeCloseWarpKey;
    std::map<juce::String, juce::String> patchMisses; // patch key -> stamp of the file that would not load
    juce::Point<int> compositeSize;
    juce::AffineTransform compositeCover;

public:
    // ==== Close-up geometry and control lookups: TovViewGeometry.cpp ============================

    /** A unit's screen quad (picture pixels): its screenquad, else its screen's corners, else zeros. */
    Quad closeQuad (const juce::String& unitName) const;
    /** The main UI's slider a control key drives; null when none is bound. */
    juce::Slider* sliderFor (const juce::String& key) const;
    /** Where the slider's value lies in its range, unclamped; 0 for an empty range. */
    static float normalised (const juce::Slider& s);
    /** The meter close-up's keys (picture pixels), or null. */
    const std::map<juce::String, juce::Rectangle<float>>* meterBtns() const;
    /** The clock close-up's eight buttons laid out under its screen (view pixels). */
    std::vector<Hit> clockButtons() const;
    /** Where p lies along the grabbed fader's track (0 at lo, 1 at hi), unclamped. */
    float faderT (juce::Point<float> p) const;
    /** Switches the amplifier; switching off shows the room unless the lamp's close-up is open. */
    void setPower (bool on);
    /** Whether p (view pixels) lies within 12 picture pixels of the close-up's controls. */
    bool nearCloseUnit (const juce::String& unitName, juce::Point<float> p) const;
    /** Whether p (view pixels) lies on the picture of a frame's close-up. */
    bool frameHit (const juce::String& unitName, juce::Point<float> p) const;
    bool hasClose (const juce::String& name) const;

private:
    /** A press on a foot switch: the equaliser's menu (secondary), the delay's hold, or the
        pedal's toggle. */
    void pressPedalSwitch (const juce::String& name, bool secondary);

public:
    // ==== Help strip: TovViewStrip.cpp ==========================================================

    // Flags the main UI sets.
    bool monoOn = false;
    bool monoForced = false; // lit because the track is mono, whatever the setting
    bool helpOpen = false;

    // The key rectangles the last paint laid out (view pixels), and per key its hover level
    // and press flash, which the tick eases.
    enum StripKey
    {
        stripPower = 0,
        stripMono,
        stripOffice,
        stripHelp,
        stripKeyCount
    };
    juce::Rectangle<float> powerKey, monoKey, officeKey, helpKey;
    std::array<float, stripKeyCount> stripLit{}, stripFlash{};
    int stripPressed = -1, stripHovered = -1; // a StripKey, -1 for none

private:
    /** Lays out and draws the help strip at the bottom left (view pixels). [message thread] */
    void drawPower (juce::Graphics& g);

public:
    // ==== Post-it notes: TovViewNotes.cpp =======================================================

    ZB::Postit::Note note;
    bool keepNote = false;

    /** Shows a notice on the post-it; an open note close-up follows it into its colour.
        [message thread] */
    void setNote (ZB::Postit::Kind kind, const juce::String& title, const juce::String& body, const juce::String& accept, const juce::String& decline, bool keep);
    /** Takes the notice away and closes its close-up when open. [message thread] */
    void clearNote();
    /** "note_" + the colour word of the note's kind. [message thread] */
    juce::String noteUnit() const;
    /** Renders noteWide and noteClose again when the note's stamp has changed. [message thread] */
    void refreshNoteFlats();
    /** The note's flat pictures as last rendered (wide for the room, close for its close-up)
        and the stamp they were rendered for, read-only. [message thread] */
    struct NoteFlats
    {
        const juce::Image& wide;
        const juce::Image& close;
        const juce::String& stamp;
    };
    NoteFlats noteFlats() const noexcept { return { noteWide, noteClose, noteStamp }; }

private:
    juce::Image noteWide, noteClose; // the note's flat pictures, rendered for noteStamp
    juce::String noteStamp;
    juce::Image noteRoomCache, noteCloseCache;
    juce::String noteRoomCacheKey, noteCloseCacheKey;

public:
    // ==== Tuner: TovViewTuner.cpp ================================================================
    // The published reading the face draws, the verdict and strobe built from it, and the
    // analysis, which starts afresh each time the close-up opens.

    struct TunerDisplay
    {
        int committed = 0; // verdict shown: 0 none, 1 flat, 2 in tune, 3 sharp
        int candidate = 0;
        double candidateSince = 0.0, lastUpdate = 0.0; // ms
        double easedCents = 0.0;
        int easedNote = -1;
        float strobePhase = 0.0f;
    };
    /** A clickable place of the tuner face (picture pixels); the first is the face itself. */
    struct TunerCell
    {
        juce::Rectangle<float> rect;
        int kind = 0;
        juce::String label;
    };
    Tuner::Reading tunerReading;
    TunerDisplay tunerDisplay;

    /** The tuner's duty of the tick: listen while the close-up is open, analyse, publish. */
    void tunerTick();
    /** Turns the published reading into the verdict and strobe at time nowMs. */
    void tunerDisplayUpdate (double nowMs);
    /** A press on the tuner face (picture pixels); true when the face took it. */
    bool tunerPress (juce::Point<float> P);
    std::vector<TunerCell> tunerCells() const;
    void drawTuner (juce::Graphics& g);
    /** The target line's cents: one decimal, "+" when sharp, and "0.0" for a reading that
        rounds to zero (never "-0.0"). [any thread] */
    static juce::String tunerCentsText (double cents);

private:
    std::unique_ptr<TunerAnalysis> tunerAnalysis;
    bool tunerListening = false;

public:
    // ==== Metronome face: TovViewMetro.cpp, TovViewMetroPaint.cpp ===============================
    // 1000 x 583 face units warped onto the metronome's screen.

    /** One cell of the metronome face (face units). A row has a caption on the left and
        minus, value box (body) and plus on the right; a button's body is its area; headings
        and labels have no body. ids: 0 heading, -1 mute label, 1..16 rows, 14 host sync,
        20 skip, 30..32 slots, 40 save, 41 reset, 50 yes, 51 no, 52 question, 60..62 pages,
        100 + i mute pad of pulse i. */
    struct MetroCell
    {
        juce::Rectangle<float> area, minus, plus, body;
        juce::String label, text;
        int id = 0;
        bool noEdit = false; // the value is stepped or cycled, never typed
        bool inert = false;  // never clicked
    };
    /** Ids of the face's cells (`MetroCell::id`): 0 no cell, -1 the mute pads' caption. The
        slots, pages and mute pads count up from their first id. */
    struct MetroCellId
    {
        static constexpr int start = 1, end = 2, step = 3, hold = 4, glide = 5, order = 6, loop = 7,
                             beatsPerMeasure = 8, subdivision = 9, feel = 11, sound = 12, volume = 13,
                             hostSync = 14, tempo = 15, halfSpeed = 16, skip = 20, firstSlot = 30,
                             save = 40, reset = 41, yes = 50, no = 51, question = 52, firstPage = 60,
                             firstMutePad = 100;
    };
    /** What an armed confirmation does (`metroConfirmKind`). */
    struct MetroConfirm
    {
        static constexpr int load = 0, overwrite = 1, reset = 2;
    };

    int metroTyping = 0; // the MetroCellId whose number is being typed, 0 none
    juce::String metroTypedText;
    int metroPressed = 0; // the value applied last
    float metroFlash = 0.0f;
    bool metroSpaceHeld = false; // Space started or stopped the metronome and is not yet up
    bool metroDragging = false;  // the volume slider follows the pointer until the release
    MetroCell metroDragCell;     // the Volume row as it was when the drag started
    bool metroSaveMode = false;  // a slot press saves into the slot instead of loading it
    int metroConfirmSlot = -1;   // armed question: slot offset 0..2 on the page, 99 reset, -1 none
    int metroConfirmKind = MetroConfirm::load;
    bool metroBlink = false;     // the slots' blink phase in save mode
    int metroBlinkTicks = 0;

    /** The face's cells for the metronome's page and the face state, in drawing order; none
        without a metronome. [message thread] */
    std::vector<MetroCell> metroCells() const;
    /** "3 - triplet" and so on; "" without a metronome. [message thread] */
    juce::String subdivisionText() const;
    /** "Step", "Ramp" or "Random"; "" without a metronome. [message thread] */
    juce::String modeText() const;
    /** The page's background and accent colours. [message thread] */
    juce::Colour paperCol() const;
    juce::Colour accentCol() const;
    /** The state the face shows, as a key: equal keys draw equal faces. [message thread] */
    juce::String metroFaceKey() const;
    /** The key of the face as last rendered (empty before the first). [message thread] */
    const juce::String& metroRenderedKey() const noexcept { return metroScreenKey; }
    const juce::Image& metroImage();
    ZB::Persp metroPersp() const;
    bool metroHit (juce::Point<float> p, MetroCell& cell, juce::Point<float>& point) const;
    void metroClick (const MetroCell& cell, juce::Point<float> point);
    /** Stores one typed metronome value, clamped, and republishes the metronome's settings. */
    void metroSetValue (int id, double value);

private:
    /** Draws the whole face with its top-left corner at the origin. [message thread] */
    void paintMetroFlat (juce::Graphics& g);
    /** Moves the dragged volume slider to p (view pixels). [message thread] */
    void metroDragTo (juce::Point<float> p);
    /** The metronome's share of the 16 ms tick: the slots' blink in save mode. [message thread] */
    void metroTick();

    juce::String metroScreenKey; // the key of the face as last rendered
    juce::Image metroImageCache; // the face as last rendered; metroScreenKey is its key

public:
    // ==== Tape deck: TovViewTape.cpp (controls), TovViewTapeList.cpp (recent songs and takes), ==
    // ==== TovViewTapeFace.cpp (face), TovViewTapeTrash.cpp ======================================
    // Its canvas is 1840 x 520 units. [message thread]

    /** A clickable cell of the deck canvas: 1 SPEED, 2 LOOP, 3 RAMP, 4 UP TO, 5 LEVEL, 10 to 15
        the recent rows. */
    struct TapeCell
    {
        juce::Rectangle<float> area;
        int id = 0;
    };
    /** Ids of the deck canvas's value cells (`TapeCell::id`); the recent rows follow from 10. */
    struct TapeCellId
    {
        static constexpr int speed = 1, loop = 2, ramp = 3, upTo = 4, level = 5, firstRecentRow = 10;
    };

    int tapeTyping = 0; // the TapeCellId whose number is being typed (speed, ramp, upTo, level); 0 none
    juce::String tapeTypedText;
    /** The deck's drag (`tapeDrag`), set by the deck's press. */
    struct TapeDrag
    {
        static constexpr int none = 0;
        static constexpr int newLoop = 1;      // a new loop from tapeAnchorSec
        static constexpr int loopStart = 2;    // moving the loop's start
        static constexpr int loopEnd = 3;      // moving the loop's end
        static constexpr int recentScroll = 4; // the recent list's scroll bar
    };
    int tapeDrag = TapeDrag::none;
    // The deck's last pressed key, its flash and the reels' angle (radians).
    juce::String tapeKey;
    float tapeFlash = 0.0f;
    float reelAngle = 0.0f;
    bool tapeRecentStale = true; // read the list again at the next look
    int tapeRecentTop = 0;
    bool tapeSelecting = false;
    std::set<juce::String> tapeSelection; // full paths
    juce::String tapePendingRemoval;       // one entry's file; empty: the selection
    juce::String tapeLoadingFile;
    ZB::Tape::SongPtr tapeTakeSong, tapeSongBeforeTake;
    juce::String tapeNotice;
    std::set<int> tapeTakesSeen;     // recorder take numbers already put on the list
    juce::String tapeDeleteTakeFile; // the take the view last asked to delete
    /** When the deck last read the tape's recent list (ms); 0 reads it again at once. */
    double recentReadMs = 0.0;
    /** The millisecond counter of the deck's timed rules; tests replace it. */
    std::function<juce::uint32()> tapeClock = [] { return juce::Time::getMillisecondCounter(); };

    std::vector<TapeCell> tapeCells() const;
    /** The recent list as last read; read again when stale or older than 2 s. */
    const std::vector<ZB::Tape::Loop>& recentLoops();
    /** The first entry shown, clamped to the list. */
    int recentScroll();
    /** Rows the list shows: 6, or 4 under the notice panel. */
    int tapeRows() const;
    /** The canvas point of a view point; false when it lies off the deck's screen. */
    bool tapeCanvasAt (juce::Point<float> p, float& cx, float& cy) const;
    bool tapeMouseDown (const juce::MouseEvent& e);
    /** A hardware key of the deck by its close-up name. */
    void tapeButton (const juce::String& name);
    /** A wheel event over the deck; true when the deck's list took it. */
    bool tapeWheel (juce::Point<float> p, float deltaY);
    void takeToDeck (const juce::File& file, bool unused = false);
    bool takeOffDeck();
    void deckFileCheck();
    void recToggle();
    /** The deck's duties of the tick: file check, notice expiry, take bookkeeping. */
    void tapeTick();
    /** Asks (through onDeleteTake) to delete a take entry of the list. */
    void askDeleteTake (const ZB::Tape::Loop& entry);
    void takeArrived();
    void removeRecentNow();
    void deleteTakeNow();
    /** Moves a file into the user's trash (XDG layout under trashHome); false with a
        sentence on failure. [message thread] */
    static bool moveToTrash (const juce::File& file, const juce::File& trashHome, juce::String& failure);
    /** The deck's lettering: "Consolas", else the first installed stand-in. */
    static juce::Font vfd (float height, bool bold);
    /** The deck's font family among the installed names (empty: the default font). */
    static juce::String deckFontFamily (const juce::StringArray& installed);
    static juce::String mmss (double seconds);
    /** Every value the deck face shows, as one string. */
    juce::String tapeImageKeyNow();
    const juce::Image& tapeImage();
    ZB::Persp tapePersp() const;

private:
    /** The scroll position for a canvas y on the scroll bar. */
    int tapeScrollFrom (float cy);
    /** A press on the deck's screen at canvas (cx, cy); always consumed. */
    bool tapePress (float cx, float cy, juce::ModifierKeys mods);
    /** The song time (seconds) under x of the deck's screen, 1840 units wide. */
    double tapeSecAt (float x) const;
    /** Space on the deck; false when it has no song to play. */
    bool tapeSpace();
    void tapeLoadEntry (const ZB::Tape::Loop& entry);
    /** $XDG_DATA_HOME/Trash, else ~/.local/share/Trash. */
    static juce::File userTrash();
    void drawTapeBase (juce::Image& image);

    std::vector<ZB::Tape::Loop> tapeRecentCache; // the list as recentLoops last read it
    juce::uint32 tapeRecentCacheMs = 0;
    double tapeAnchorSec = 0.0;
    ZB::Tape::Loop tapeLoopBeforeTake;
    juce::String tapeNoticeSeen;
    juce::uint32 tapeNoticeSince = 0;
    juce::uint32 tapeFileCheckMs = 0;
    bool tapeFileCheckDue = true; // the next check runs whatever the counter says
    juce::uint32 tapeWheelMs = 0;
    bool tapeWheelUsed = false;
    bool tapeSpaceHeld = false; // Space played or paused the tape and is not yet up
    int tapeDeleteTakeNumber = 0;
    juce::String tapeScreenStamp;
    juce::Image tapeImageCache;
    juce::Image tapeWaveImage; // the strip's bars, kept while the song and section stay
    juce::String tapeWaveKey;
    juce::Image tapeBaseImage; // the face without what moves during play
    juce::String tapeBaseKey;

public:
    // ==== Preset paper: TovViewPaper.cpp (listing, naming, answers), TovViewPaperInk.cpp ========

    // The listed presets, the page, the pointer, the name input and the message line.
    bool paperTyping = false; // the paper's name input has the keyboard
    bool paperCaretOn = true;
    int paperBlink = 0;
    ZB::PaperNameInput paperInput;
    int paperConfirmKind = 0, paperConfirmIndex = -1; // 0 none, 2 save over, 3 delete; the row, -1 none
    juce::String paperConfirmName;
    juce::Array<juce::File> presetFiles;
    juce::String presetSignature;
    juce::uint32 presetScanMs = 0;
    bool paperWasOpen = false;
    int paperPage = 0;
    juce::File paperCurrent, paperLoaded;
    int paperHover = -1; // the hit under the pointer, -1 none
    bool paperHovering = false;
    bool paperSelecting = false;
    float paperScroll = 0.0f;
    juce::String paperMessage;
    juce::uint32 paperMessageUntil = 0;
    juce::File paperConfirmFile; // the file the armed question is about; answered on it alone
    /** Saves the current sound over an existing preset file, returning whether it was
        written; without it a save over goes by name through onSavePreset. */
    std::function<bool (juce::File)> onSavePresetTo;

    /** Rescans the preset folder and replaces the list when it changed. [message thread] */
    void refreshPresetFiles();
    /** The paper's hit rectangles (paper units, in rect) for its state, first hit first. */
    std::vector<Hit> paperRows() const;
    /** Hit ids of row i's "save over" and "delete" marks. */
    static int paperSaveOverId (int i);
    static int paperDeleteId (int i);
    /** The id of the first hit at p (paper units), -1 none. */
    int paperHitAt (juce::Point<float> p) const;
    /** Carries out the armed question on f; answered or not, it is disarmed. */
    void paperAnswer (const juce::File& f);
    /** Width of the first n characters of the typed name in the pen at 27. */
    float paperTextX (int n) const;
    /** A view point in paper units; false when the paper's map is undefined there. */
    bool paperPoint (juce::Point<float> p, juce::Point<float>& out) const;
    /** Writes the message line for 1800 ms. */
    void setPaperMessage (const juce::String& text);
    /** The paper's share of the tick before the devices: the folder rescan. */
    void paperScanTick();
    /** The paper's share of the tick after the transform: caret blink and message expiry. */
    void paperTick();
    void paperClick (juce::Point<float> paperPoint, bool shift);
    /** Saves the sound under the paper's typed name as a new preset. */
    void paperSaveNew();
    /** Everything the ink shows, as the key of its cached picture. */
    juce::String paperInkState() const;
    void drawPaperInk (juce::Graphics& g);
    /** The pen, title, letterhead and label fonts: the first installed family of each list,
        else the default font. Chosen once. */
    static juce::Font penFont (float height);
    static juce::Font handTypeface (float height);
    /** The first of candidates found in installed (exact names), empty when none is. */
    static juce::String firstInstalled (const juce::StringArray& candidates, const juce::StringArray& installed);

private:
    /** The caret index nearest x (paper units) in the name field. */
    int paperCaretAt (float x) const;
    /** Pointer over the open paper: the hover id; returns the cursor to show. */
    juce::MouseCursor paperMouseMove (juce::Point<float> p);
    /** A drag of a press in the name field moves the caret, not the anchor. */
    void paperDrag (juce::Point<float> p);
    /** A double click in the name field selects the word there. */
    void paperDoubleClick (juce::Point<float> p);

    juce::Image paperInk;
    juce::String paperInkKey;
    juce::Image paperWarp;
    juce::Rectangle<int> paperWarpArea;

public:
    // ==== Input: pointer, keyboard, drops, visual activity: TovViewMouse.cpp, TovViewKeys.cpp ===

    // A mouse button held on the view; a press grabs at most one control, which the drag then
    // moves.
    bool mouseHeld = false;
    juce::Slider* dragSlider = nullptr;
    Knob* dragKnob = nullptr;
    const Fader* dragFader = nullptr;
    float dragLastY = 0.0f, dragT = 0.0f;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void focusLost (FocusChangeType) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void visibilityChanged() override;
    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray&, int, int) override;

    /** Runs the 16 ms tick only while the room can be seen. */
    void refreshVisualActivity();
    /** Opens the close-up unit name, trying again every 500 ms while tries remain. */
    void debugSelect (const juce::String& name, int tries);
    /** Runs a call after a delay in ms on the message thread; tests run it themselves. */
    std::function<void (int, std::function<void()>)> callAfterDelay = [] (int ms, std::function<void()> call)
    { juce::Timer::callAfterDelay (ms, std::move (call)); };

private:
    /** The press handling of an open close-up (P: the press in picture pixels). */
    void pressCloseUp (const juce::MouseEvent& e, juce::Point<float> P);
    /** The press handling of the room (P: the press in picture pixels). */
    void pressRoom (juce::Point<float> P);

    float dragT0 = 0.0f;
    std::unique_ptr<ZB::VisualActivity> visualActivity;

public:
    // ==== Picture frames: TovViewFrames.cpp =====================================================
    // Declared last: the chooser goes first, then the import thread (which waits for a running
    // import that still writes into the slots), then the slots themselves.

    /** One of the eight picture frames: where it hangs, its picture and the warped copies made
        of it, which are all dropped together when the picture changes. */
    struct FrameSlot
    {
        Quad quad{};
        bool hasQuad = false;
        juce::Image picture;
        juce::Image roomImage;
        juce::Image closeOut;
        std::map<juce::String, Warped> roomWarps; // picture-space warps: "room" or a unit name
        juce::Rectangle<int> roomArea;
        juce::Rectangle<int> closeOutArea;
        juce::AffineTransform roomTransform;
        juce::AffineTransform closeOutTransform;
        std::map<juce::String, Warped> closeWarps; // view-space outputs by unit name
    };

    std::array<FrameSlot, 8> frames;
    juce::String frameDefaults;
    std::array<int, 8> frameGeneration{};
    ZB::JobThread importThread{ "Frame import" };
    std::unique_ptr<juce::FileChooser> frameChooser;

    /** Opens a file chooser; tests replace it so no dialog opens. [message thread] */
    std::function<void (juce::FileChooser&, std::function<void (const juce::FileChooser&)>)> launchChooser =
        [] (juce::FileChooser& chooser, std::function<void (const juce::FileChooser&)> done)
    {
        chooser.launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                             std::move (done));
    };

    /** The frames folder in the user's application data, made when missing; a failure to
        make it is ignored. [any thread] */
    static juce::File framesDir();
    /** Slot n's picture file: the first of frame<n>.jpg, .png, .jpeg that is a file; an
        empty reference when there is none or n is not a slot. [any thread] */
    static juce::File framePictureFile (int n);
    /** The centred square of a picture, reduced to at most 700 x 700; empty for an empty
        picture. [any thread] */
    static juce::Image cropForFrame (const juce::Image& picture);
    /** Where the chooser opens: the folder last chosen from when it still exists, else the
        user's pictures folder. [message thread] */
    static juce::File frameChooserFolder();
    /** Opens the chooser for slot n; the choice goes to framePictureChosen. [message thread] */
    void chooseFramePicture (int n);
    /** The chooser's answer for slot n: remembers the folder and starts the import of an
        existing file; a cancelled or unusable answer changes nothing. [message thread] */
    void framePictureChosen (int n, const juce::File& chosen);
    /** Starts importing file into slot n on the import thread; the last action started on a
        slot wins. [message thread] */
    void setFramePicture (int n, const juce::File& file);
    /** An import's result for slot n, started as the given generation: dropped when a later
        action on the slot started since; else written as frame<n>.png and shown. [message thread] */
    void framePictureImported (int n, int generation, const juce::Image& cropped);
    /** Empties slot n for good: its files go and its default is turned off. [message thread] */
    void clearFramePicture (int n);

private:
    /** Reads defaults.txt (rebuilding it when it is not eight of 'd' and '-') and gives
        every slot its picture: the user's, the built-in default, or none. [message thread] */
    void loadFramePictures();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovView)
};
