#pragma once

#include "ui/foundation/Postit.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <vector>

class Metronome;
class Tuner;
namespace ZB
{
class Tape;
class TapeRecorder;
class VisualActivity;
} // namespace ZB

/** The photographed room: its scene, its close-ups and the devices on its table. Every value
    it shows comes from the controls and core objects the main UI binds to it, and every
    request it makes goes through one of its hooks. [message thread]

    This is the room's first cut: it loads the plates, the close-up list, the knob and pedal
    names and paints the plate; the room's own painting and input grow it. */
class TovView : public juce::Component,
                public juce::FileDragAndDropTarget,
                public juce::Timer
{
public:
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
        juce::Rectangle<float> box, switchBox;
        juce::Button* button = nullptr; // the main UI's on/off toggle; null until bound
    };

    /** Builds the view and loads its scene from artFolder, which may be empty. */
    explicit TovView (const juce::File& artFolder);
    ~TovView() override;

    // Collaborators, set by the main UI; the view never deletes them.
    Metronome* metronome = nullptr;
    ZB::Tape* tape = nullptr;
    ZB::TapeRecorder* recorder = nullptr;
    juce::Slider* masterSlider = nullptr;
    juce::Slider* widthSlider = nullptr;
    juce::Slider* inputSlider = nullptr;
    Tuner* tuner = nullptr;

    // Hooks; each is called only when set.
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

    // Scene.
    juce::File artFolder;
    juce::Image roomPlate, offPlate, bootPlate;
    std::map<juce::String, Knob> controls;
    std::vector<Pedal> pedals;
    std::map<juce::String, juce::File> closeFiles;
    std::map<juce::String, juce::Slider*> sliders;

    // View state.
    juce::String unit;
    float zoom = 0.0f;
    juce::String paintedUnit;
    juce::AffineTransform cover;
    float coverScale = 1.0f;
    float layoutStamp = 0.0f;
    bool powerOn = true;
    float lampFade = 1.0f;
    float warm = 0.0f;
    bool roomActive = true;
    bool wasShowing = false;
    bool delayHeld = false;
    ZB::Postit::Note note;
    bool keepNote = false;

    // Levels the main UI's timer writes.
    float inLevel = 0.0f;
    float outLevel = 0.0f;
    float outLevel2 = 0.0f;
    std::array<float, 8> pedalLevels {};
    std::atomic<float> gateReduction { 0.0f };

    // Help strip flags the main UI sets.
    bool monoOn = false;
    bool monoForced = false; // lit because the track is mono, whatever the setting
    bool helpOpen = false;

    // Start-up pre-paint.
    juce::Image startupScratch;
    std::vector<juce::String> startupEntries;
    int startupIndex = 0;
    juce::Rectangle<int> startupSize;

    /** When the deck last read the tape's recent list (ms); 0 reads it again at once. */
    double recentReadMs = 0.0;

    void loadManifest (const juce::File& folder);
    /** Index in pedals of the first pedal named exactly name, -1 when none. */
    int pedalIndexOf (const juce::String& name) const;
    /** Scales the room plate to cover the view, centred and bottom-aligned. */
    void coverFit();

    void setNote (ZB::Postit::Kind kind, const juce::String& title, const juce::String& body,
                  const juce::String& accept, const juce::String& decline, bool keep);
    void clearNote();

    /** Runs the 16 ms tick only while the room can be seen. */
    void refreshVisualActivity();
    /** Paints the next close-up (then the room) off screen; the fraction done, 0..1. */
    float prepareNextStartupView();
    void paintScene (juce::Graphics& g);
    /** Opens the close-up unit name, trying again every 500 ms while tries remain. */
    void debugSelect (const juce::String& name, int tries);
    /** Sends the recorder's finished takes to this view through a safe pointer. */
    void bindRecorder();
    void takeArrived();
    void removeRecentNow();
    void deleteTakeNow();
    void refreshPresetFiles();
    /** Drops a press or drag in progress without its release action (the editor is closing). */
    void abandonInput();

    void paint (juce::Graphics&) override;
    void resized() override;
    void focusLost (FocusChangeType) override;
    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray&, int, int) override;
    void timerCallback() override;

private:
    std::unique_ptr<ZB::VisualActivity> visualActivity;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovView)
};
