#pragma once

#include "ui/foundation/FireCanvas.h"
#include "ui/foundation/LevelMeter.h"
#include "ui/foundation/PopupCard.h"
#include "ui/foundation/RoomTestPanel.h"
#include "ui/foundation/TovLookAndFeel.h"
#include "ui/office/Guide.h"
#include "ui/office/HelpMap.h"
#include "ui/office/OfficeView.h"
#include "ui/office/SupportCard.h"
#include "ui/office/UpdateCard.h"
#include "update/UpdateCheck.h"
#include "update/Updater.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class TovCore;
class Engine;
class Metronome;
class TovView;

/** The editor's content: owns the room, the office, the guide, the help map, the cards, the
    popup card and the hidden classic panel whose controls hold every setting and write it to
    the engine. Built once per processor and parked there while no editor is open.
    [message thread] */
class TovUi : public juce::Component,
              public juce::Timer
{
public:
    /** The second argument is not read. */
    TovUi (TovCore& core, bool);
    ~TovUi() override;

    /** Copies the engine settings into the controls: sliders silently, switches with
        synchronous notification. */
    void syncControlsFromParams();
    /** Ends the room view's start-up state. */
    void finishStartup();
    /** Shows a notice on the room's post-it (or the cabinet or update note instead). */
    void setNotice (const juce::String& notice);
    /** Shows the office over the room (loading it the first time) or the room again; the
        office keeps the view it was left in. The second argument is not read. */
    void showOffice (bool show, bool stay = false);
    void showMonoTrackPopup();

    // The guide, help and update flow.
    void updateGuide();
    void openHelp();
    /** Opens the help map over the room or the office, unless that place cannot show it. */
    void openHelpMap();
    /** Hides the help map and clears both views' help-open marks. */
    void closeHelpMap();
    void finishGuide();
    void stickUpdateNote();
    void updateNotes (const juce::String& title, const juce::String& body, const juce::String& action, const juce::String& dismiss);
    void updateChosen();
    void updateDeclined();

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void timerCallback() override;

    //==============================================================================
    // The update flow: the note in both rooms, the once-per-version popup, the user's choices
    // and the download or re-check they start. [message thread]
    // updateChosen: the user accepts (download, re-check and hand over, or open the release
    // page, or only the page when trying again cannot help); ignored while a request runs.
    // updateDeclined: the user declines (pauses a download, cancels a scheduled installation,
    // puts away the news of an install, else nothing). stickUpdateNote: writes the
    // note for updateState and the current offer into both rooms. updateNotes: writes a yellow
    // sticky note with these texts, and updateStatus as its status line, into both rooms.

    /** The version check's delivery: rewrites the note and, once per version, announces the
        offer by popup (never over another popup, never in the office). */
    void offerArrived (UpdateCheck::Info info);
    /** What the download, the re-check before a hand-over, and the update card's re-check
        do with each report of their request. */
    void downloadReport (ZB::Updater::Progress p);
    void handOverReport (ZB::Updater::Progress p);
    void cardReport (ZB::Updater::Progress p);
    /** The body of an offer note. [any thread] */
    static juce::String noteBodyFor (const UpdateCheck::Info& info);
    /** True when the companion program refused this offer's package at an earlier install:
        it is never handed over again. */
    bool wasRefused (const UpdateCheck::Info& info) const;
    /** Shows the program's refusal of the offer's package, with the release page to go to. */
    void showRefusal (const UpdateCheck::Info& info);
    /** Shows why the program could not install the package (the machine stood in the way),
        with "try again", and hands the package over again at once, so that the install is
        tried again when the host quits. */
    void showNotInstalled (const ZB::Updater::InstallOutcome& outcome);
    /** What the re-check before that second hand-over does with its report. */
    void retryReport (ZB::Updater::Progress p);
    /** Makes the state and the note say why a hand-over did not happen. */
    void notScheduled();
    /** Installs the update flow's hooks on the core, both rooms and the update card. */
    void bindUpdates();
    /** Cancels the running request and takes this UI's offer hook off the core. */
    void unbindUpdates();
    /** One tick of the 100 ms timer: the version check runs again after every 864000. */
    void countUpdateTick();

    /** Where this UI's update stands (`updateState`). */
    struct UpdateState
    {
        static constexpr int idle = 0;        // nothing in progress; an offer may be shown
        static constexpr int downloading = 1;
        static constexpr int checking = 2;
        static constexpr int ready = 3;       // downloaded and checked, not yet scheduled
        static constexpr int scheduled = 4;   // installs when the host has quit
        static constexpr int failed = 5;      // paused or failed
        static constexpr int blocked = 6;     // failed so that trying again cannot help: the page can
        static constexpr int installed = 7;   // the last install went in; told once
    };
    int updateState = UpdateState::idle;
    /** A download or re-check of this UI runs; choices are ignored meanwhile. */
    bool updateBusy = false;
    /** This UI's copy of the offer, taken at the first choice and never replaced. */
    UpdateCheck::Info updateOffer;
    /** The last progress or outcome message: the note's status line. */
    juce::String updateStatus;
    std::unique_ptr<ZB::BackgroundRequest<ZB::Updater::Progress>> updateRequest;
    /** Timer ticks since the last daily check. */
    int updateTicks = 0;
    /** The update card's "Install now" waits for its re-check. */
    bool cardInstallPending = false;

    PopupCard popup;
    bool cabinetPopupShown = false;
    RoomTestPanel roomTestPanel; // hidden for the main UI's whole life

    // First-run guide.
    juce::File onboardedFile;      // "onboarded" in the preset folder
    int forcedStep = 0;            // 1 to 4 while "ZB_GUIDE" drives the guide
    int savedRevision = -1;        // the guide revision last handled for saving
    double lastGuideTick = 0.0;    // ms, the previous guide step
    Onboarding::Dialogue dialogue; // scene, clock and revision

    bool delayRangeGuard = false;
    TovLookAndFeel lookAndFeel;
    TovCore& core;
    Engine& engine;
    Metronome& metronome;
    FireCanvas fireCanvas;
    LevelMeter inMeter { "IN" }, outMeter { "OUT" };

    // The classic panel, in building order.
    juce::Slider gateThreshold, gateRelease, gateDepth;
    juce::Label gateThresholdLabel, gateReleaseLabel, gateDepthLabel;
    juce::Slider gateMode, delayMode, reverbMode, reverbTone;
    juce::Slider eqBands[6];
    juce::Slider eqLevel;
    juce::Slider compSensitivity, compOutput, drive, driveLevel, bass, mid, treble, presence;
    juce::Label compSensitivityLabel, compOutputLabel, driveLabel, driveLevelLabel, bassLabel, midLabel,
        trebleLabel, presenceLabel;
    juce::Slider delayTime, delayRepeats, delayMix, reverbMix, reverbDecay, input, master, width;
    juce::Label delayTimeLabel, delayRepeatsLabel, delayMixLabel, reverbMixLabel, reverbDecayLabel,
        inputLabel, masterLabel, widthLabel;
    juce::ToggleButton gateToggle, compToggle, driveToggle, eqToggle, delayToggle, reverbToggle,
        eqFixToggle, bypassToggle, stereoToggle;
    juce::Slider tapeLevel;
    juce::Label statusLabel;

    std::unique_ptr<juce::FileChooser> songChooser;
    std::unique_ptr<TovView> view;
    std::unique_ptr<OfficeView> office;
    Guide guide;
    SupportCard supportCard;
    UpdateCard updateCard;
    bool officeShown = false;
    bool officeLoaded = false;
    HelpMap helpMap;
    int assetGeneration = 0;
    bool cabinetChecked = false;
    bool cabinetMissing = false;
    const std::atomic<float>* inputLevelSource = nullptr;
    const std::atomic<float>* outputLevelSource = nullptr;

    //==============================================================================
    // Seams: tests replace them so nothing opens a browser or a dialog.
    std::function<void (const juce::URL&)> openUrl = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };
    std::function<void (juce::FileChooser&, std::function<void (const juce::FileChooser&)>)> launchChooser =
        [] (juce::FileChooser& chooser, std::function<void (const juce::FileChooser&)> done)
    {
        chooser.launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                             std::move (done));
    };
    /** Whether the engine's speaker cabinet is in place: both convolvers of the active path
        hold a response. Tests replace it, since the engine takes no set of models without one. */
    std::function<bool()> cabinetInPlace;

    // Actions behind the hooks.
    void loadPreset (const juce::File& file);
    bool savePreset (const juce::String& name);
    /** Writes the current sound over a preset file that lies directly in the preset folder. */
    bool savePresetTo (const juce::File& file);
    void deletePreset (const juce::File& file);
    void resetSettings();
    void answerPopup (int id);
    void askDeleteTake (int take);
    void askRemoveRecent (int count, const juce::String& name);
    void chooseSong();
    /** The song dialog's result: an existing regular file goes to the room's onLoadSong. */
    void songChosen (const juce::File& result);
    void loadSong (const juce::File& file);
    void songLoaded (const juce::String& message);
    void showEqMenu();
    void applyEqChoice (int result);
    void setPower (bool on);
    void holdDelay (bool held);
    void toggleMono();
    void showAudioSetup();
    void tapeLevelChanged();
    void showStatus (const juce::String& text);
    void openSupportForm();

    // Debug environment hooks.
    void practiceLoopLoaded (const juce::String& message);
    void runDebugStep (const juce::String& viewName, const juce::String& metroMode);

    // Construction steps.
    void buildControls();
    void bindRoom();
    /** The office's hooks: back to the room, the support form, help and guide keys. */
    void bindOffice();
    /** Gives the office the visible part of the logo "splash.png" of the "assets" resource
        folder; without a readable logo the office has none. */
    void handLogoToOffice();
    /** The help map's and the support form's hooks and the help map's debug start. */
    void bindHelp();
    /** Adds the guide overlay, installs the guide's hooks, resumes the guide from its files
        and applies "ZB_GUIDE". */
    void bindGuide();
    void readDebugEnvironment();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovUi)
};
