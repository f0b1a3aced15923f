/*
 * Builds and runs the main UI around a core it does not own. The sliders and buttons hold the
 * settings: their callbacks write into the engine's parameters, syncControlsFromParams carries
 * values the other way, and the room view is given pointers to the same controls instead of
 * copies. Results from the core come back through hooks or are polled by a 100 ms timer, which
 * also feeds the meters, judges the cabinet and closes the help map when the screen under it
 * changes. Controls have to be built before bindRoom hands them out, and the destructor takes back
 * what this UI left in the core.
 */
#include "TovUi.h"

#include "audio/Presets.h"
#include "audio/Settings.h"
#include "audio/TovCore.h"
#include "common/UnityId.h"
#include "ui/foundation/BrandArtwork.h"
#include "ui/foundation/PreparedArt.h"
#include "ui/foundation/ResourcePaths.h"
#include "ui/room/TovView.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace TOV_UNITY_ID
{
namespace
{
// The core's hooks carry their owner, so a main UI only ever clears its own: a second main UI
// on the same core may have installed newer ones.
struct StatusHook
{
    TovUi* owner;
    void operator() (const juce::String& text) const { owner->showStatus (text); }
};

const char* environment (const char* name)
{
    return std::getenv (name);
}

/** The Time knob's setter: the short time while the delay mode is exactly Short. */
void setDelayTime (TovUi& ui, float v)
{
    // Set while setDelayMode or syncControlsFromParams changes the knob's range and value
    // together. A change arriving then is not the user's, and storing it could overwrite the time
    // of one mode with a value bounded for another.
    if (ui.delayRangeGuard)
        return;
    auto& p = ui.engine.params;
    if (p.delayMode.load() == 2.0f)
        p.delayShortTimeMs.store (v);
    else
        p.delayTimeMs.store (v);
}

/** The Time knob's range for a delay mode. */
void rangeDelayTime (juce::Slider& delayTime, int mode)
{
    // Modes other than 1, 2 and 3 get the full 20 to 1200 ms. JUCE pulls the current value into
    // the new range, so the callers work around this call: setDelayMode takes the knob's position
    // before it, and syncControlsFromParams sets the value after it.
    const auto [lo, hi] = mode == 2   ? std::pair (12.5, 50.0)
                          : mode == 1 ? std::pair (50.0, 200.0)
                          : mode == 3 ? std::pair (200.0, 800.0)
                                      : std::pair (20.0, 1200.0);
    // setRange keeps the knob's skew and symmetric-skew setting.
    delayTime.setRange (lo, hi, 0.01);
}

/** The delay-mode setter. */
void setDelayMode (TovUi& ui, float v)
{
    auto& p = ui.engine.params;
    auto& delayTime = ui.delayTime;
    // Read before the range changes, since afterwards the same value lies at another place.
    // Without skew, 125 ms in mode 1 is half of 50 to 200; in mode 3 half of 200 to 800 is 500 ms,
    // and that becomes the new time.
    const auto position = delayTime.valueToProportionOfLength (delayTime.getValue());

    p.delayMode.store (v);
    // Only a mode of 2.5 or more may keep a hold, so leaving mode 3 for a lower one also lets the
    // held delay go.
    if (v < 2.5f)
        p.delayHold.store (false);

    // The old flag is saved rather than assumed false, so a call from inside a guarded section
    // does not end that section early.
    const bool guarded = ui.delayRangeGuard;
    ui.delayRangeGuard = true;
    const auto mode = (int) p.delayMode.load();
    rangeDelayTime (delayTime, mode);
    delayTime.setValue (mode == 2 ? p.delayShortTimeMs.load() : p.delayTimeMs.load(), juce::dontSendNotification);
    ui.delayRangeGuard = guarded;

    // The knob keeps its relative position, and the time it now means is written.
    const auto t = (float) delayTime.proportionOfLengthToValue (position);
    // This notification normally reaches setDelayTime, but JUCE sends none when the value is
    // unchanged, and setDelayTime ignores it under an outer guard. The store below covers both
    // cases, choosing the short time for v between 1.5 and 2.5.
    delayTime.setValue (t, juce::sendNotificationSync);
    if (v > 1.5f && v < 2.5f)
        p.delayShortTimeMs.store (t);
    else
        p.delayTimeMs.store (t);
}

constexpr const char* cabinetBody = "The speaker cabinet didn't load, so the tov won't sound as it should.\n"
                                    "Please reinstall Tovmark. If it keeps happening, contact support.";
} // namespace
} // namespace TOV_UNITY_ID

TovUi::TovUi (TovCore& c, bool)
    : core (c)
    , engine (c.engine)
    , metronome (c.metronome)
    , inputLevelSource (&c.inputPeak)
    , outputLevelSource (&c.outputPeak)
{
    using namespace TOV_UNITY_ID;
    // Asks for both convolvers of the mode in use, so one loaded side alone does not count as a
    // cabinet. The mode is read on each call because timerCallback repeats the question while
    // assets arrive.
    cabinetInPlace = [&e = c.engine]
    {
        const bool whole = e.wholeChainMode();
        return e.hasIr (e.convolver (whole ? Engine::wholeCabinetA : Engine::cabinetL)) && e.hasIr (e.convolver (whole ? Engine::wholeCabinetB : Engine::cabinetR));
    };

    setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (fireCanvas);
    addAndMakeVisible (inMeter);
    addAndMakeVisible (outMeter);

    // Makes the knobs and switches visible, and bindRoom hides them again under the room, so this
    // has to run first.
    buildControls();

    view = std::make_unique<TovView> (ZB::ResourcePaths::find ("render/ui"));
    office = std::make_unique<OfficeView>();
    handLogoToOffice();

    bindOffice();
    addChildComponent (updateCard);
    addChildComponent (*office);

    bindRoom();

    core.onStatus = StatusHook{ this };
    bindUpdates();

    // The processor hands the core its assets and starts the first version check when it is
    // built, before any editor exists; their results arrive through the hooks above or are
    // picked up here.
    if (core.lastStatus.isNotEmpty())
        statusLabel.setText (core.lastStatus, juce::dontSendNotification);

    showOffice (false);

    if (engine.wholeChainMode())
    {
        stereoToggle.setEnabled (false);
        stereoToggle.setButtonText ("Stereo (reverb)");
    }

    syncControlsFromParams();
    // setSize calls resized at once, which places the view and office made above and also the
    // popup, which becomes a child only further down.
    setSize (1520, 840);
    startTimer (100);

    roomTestPanel.onChange = [this]
    {
        if (view != nullptr)
            view->repaint();
    };
    addChildComponent (roomTestPanel);

    bindGuide();

    bindHelp();

    // The card leaves staying on top to its owner; added last, it lies above every card.
    popup.onChoice = [this] (int id)
    { answerPopup (id); };
    popup.setAlwaysOnTop (true);
    addChildComponent (popup);

    readDebugEnvironment();
}

TovUi::~TovUi()
{
    using namespace TOV_UNITY_ID;
    // The hold and the tuner live in the engine and the core, which this UI does not own. Once it
    // is gone, its controls can no longer release them, so both are switched off here.
    engine.params.delayHold.store (false);
    core.tuner.active.store (false);

    unbindUpdates();

    // target gives null when no hook is set or a different kind of callable sits there, so the
    // owner is compared only on a StatusHook. A hook installed by another main UI stays in place.
    if (auto* hook = core.onStatus.target<StatusHook>(); hook != nullptr && hook->owner == this)
        core.onStatus = nullptr;

    // The look-and-feel is a member and goes with this object, so JUCE has to let go of it first;
    // destroying one that a component still uses trips its checks.
    setLookAndFeel (nullptr);
}

//==============================================================================
void TovUi::buildControls()
{
    using namespace TOV_UNITY_ID;
    using Settings::Id;
    // The setters below capture p by reference. That refers to engine.params itself and not to
    // this local name, so they stay valid after the method returns.
    auto& p = engine.params;

    // Ranges and defaults are the host parameters' own, in host units (the width in percent).
    const auto knob = [this] (juce::Slider& slider, juce::Label& label, const juce::String& caption, const Settings::Setting& setting, std::function<void (float)> setter)
    {
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 58, 15);
        slider.setRange (setting.minimum, setting.maximum, 0.01);
        slider.setValue (setting.defaultValue, juce::dontSendNotification);
        slider.setTextValueSuffix (juce::String (setting.unit).isEmpty() ? juce::String() : " " + juce::String (setting.unit));
        slider.onValueChange = [&slider, setter]
        { setter ((float) slider.getValue()); };
        addAndMakeVisible (slider);
        label.setText (caption, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        addAndMakeVisible (label);
    };

    // Values first, callbacks after: building writes nothing into the engine.
    const auto plain = [this] (juce::Slider& slider, const Settings::Setting& setting, double step, std::function<void (float)> setter)
    {
        slider.setRange (setting.minimum, setting.maximum, step);
        slider.setValue (setting.defaultValue, juce::dontSendNotification);
        slider.onValueChange = [&slider, setter]
        { setter ((float) slider.getValue()); };
        addChildComponent (slider);
    };

    const auto toggle = [this] (juce::ToggleButton& button, const juce::String& caption, bool initial, std::function<void (bool)> setter)
    {
        button.setButtonText (caption);
        button.setToggleState (initial, juce::dontSendNotification);
        button.onClick = [&button, setter]
        { setter (button.getToggleState()); };
        addAndMakeVisible (button);
    };

    // The setter of a control that stores its value as the host parameter would.
    const auto store = [&p] (Id id)
    {
        // The lambda keeps a reference to the setting and not a copy, so Settings::get must return
        // an entry that lives as long as the controls.
        return [&p, &setting = Settings::get (id)] (float v)
        { Settings::setFromHost (setting, p, v); };
    };
    const auto isOn = [] (Id id)
    { return Settings::get (id).defaultValue >= 0.5f; };
    const auto storeSwitch = [&p] (Id id)
    {
        return [&p, &setting = Settings::get (id)] (bool on)
        { Settings::setSwitch (setting, p, on); };
    };

    knob (gateThreshold, gateThresholdLabel, "Threshold", Settings::get (Id::gateThresh), store (Id::gateThresh));
    knob (gateRelease, gateReleaseLabel, "Release", Settings::get (Id::gateRelease), store (Id::gateRelease));
    knob (gateDepth, gateDepthLabel, "Depth", Settings::get (Id::gateDepth), store (Id::gateDepth));

    plain (gateMode, Settings::get (Id::gateMuteMode), 1.0, store (Id::gateMuteMode));
    plain (delayMode, Settings::get (Id::delayMode), 1.0, [this] (float v)
           { setDelayMode (*this, v); });
    plain (reverbMode, Settings::get (Id::reverbMode), 1.0, store (Id::reverbMode));
    plain (reverbTone, Settings::get (Id::reverbTone), 0.01, store (Id::reverbTone));
    // The index ties four lists together: bandIds here, eqBands, the engine's eqDb read by
    // syncControlsFromParams, and bandNames in bindRoom. Reordering one alone would tie a slider
    // to a different band.
    const Id bandIds[] = { Id::eq100, Id::eq200, Id::eq400, Id::eq800, Id::eq1K6, Id::eq3K2 };
    for (size_t band = 0; band < 6; ++band)
        plain (eqBands[band], Settings::get (bandIds[band]), 0.1, store (bandIds[band]));
    plain (eqLevel, Settings::get (Id::eqLevel), 0.1, store (Id::eqLevel));

    knob (compSensitivity, compSensitivityLabel, "Sensitivity", Settings::get (Id::compSens), store (Id::compSens));
    // Replaces the 0.01 step that knob has just set; placed ahead of that call, it would be
    // undone.
    compSensitivity.setRange (Settings::get (Id::compSens).minimum, Settings::get (Id::compSens).maximum, 0.001);
    knob (compOutput, compOutputLabel, "Output", Settings::get (Id::compOut), store (Id::compOut));
    knob (drive, driveLabel, "Drive", Settings::get (Id::drive), store (Id::drive));
    knob (driveLevel, driveLevelLabel, "Level", Settings::get (Id::level), store (Id::level));
    knob (bass, bassLabel, "Bass", Settings::get (Id::bass), store (Id::bass));
    knob (mid, midLabel, "Mid", Settings::get (Id::mid), store (Id::mid));
    knob (treble, trebleLabel, "Treble", Settings::get (Id::treble), store (Id::treble));
    knob (presence, presenceLabel, "Presence", Settings::get (Id::presence), store (Id::presence));

    knob (delayTime, delayTimeLabel, "Time", Settings::get (Id::delayTime), [this] (float v)
          { setDelayTime (*this, v); });
    knob (delayRepeats, delayRepeatsLabel, "Repeats", Settings::get (Id::delayRepeats), store (Id::delayRepeats));
    knob (delayMix, delayMixLabel, "Mix", Settings::get (Id::delayMix), store (Id::delayMix));
    knob (reverbMix, reverbMixLabel, "Mix", Settings::get (Id::reverbMix), store (Id::reverbMix));
    knob (reverbDecay, reverbDecayLabel, "Decay", Settings::get (Id::reverbDecay), store (Id::reverbDecay));
    knob (input, inputLabel, "Input", Settings::get (Id::input), store (Id::input));
    knob (master, masterLabel, "Master", Settings::get (Id::master), store (Id::master));
    knob (width, widthLabel, "Width", Settings::get (Id::width), store (Id::width));

    toggle (gateToggle, "Gate", isOn (Id::gate), storeSwitch (Id::gate));
    toggle (compToggle, "Comp", isOn (Id::comp), storeSwitch (Id::comp));
    toggle (driveToggle, "Drive", isOn (Id::driveEnabled), storeSwitch (Id::driveEnabled));
    toggle (eqToggle, "EQ", isOn (Id::eq), storeSwitch (Id::eq));
    // Does not use storeSwitch as the other pedals do, because turning the delay off must also
    // release a held delay; otherwise the hold would still be set when the pedal comes back on.
    toggle (delayToggle, "Delay", isOn (Id::delay), [&p] (bool on)
            {
        p.delayOn.store (on);
        if (! on)
            p.delayHold.store (false); });
    toggle (reverbToggle, "Reverb", isOn (Id::reverb), storeSwitch (Id::reverb));
    // The correction stays on whatever the button says; only presets and states turn it off.
    toggle (eqFixToggle, "EQ fix", isOn (Id::correctionOn), [&p] (bool)
            {
        p.correctionOn.store (true);
        p.correctionIrOn.store (true); });
    eqFixToggle.setEnabled (false);
    toggle (bypassToggle, "Bypass", isOn (Id::bypass), storeSwitch (Id::bypass));
    // The stereo switch is the UI's own: no host parameter, not saved.
    toggle (stereoToggle, "Stereo", false, [&p] (bool on)
            { p.stereoOff.store (on ? 0 : 1); });

    statusLabel.setJustificationType (juce::Justification::centredLeft);
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xff8d8578));
    addAndMakeVisible (statusLabel);
}

//==============================================================================
void TovUi::bindRoom()
{
    auto& v = *view;

    // A name the view lacks is skipped without notice, leaving that slider unbound, so these
    // strings have to match the view's control names exactly. Binding stores only a pointer: the
    // slider still belongs to this UI.
    const auto bindKnob = [&v] (const char* name, juce::Slider& slider)
    {
        if (const auto it = v.controls.find (name); it != v.controls.end())
            it->second.slider = &slider;
    };
    const auto bindPedals = [&v] (const char* name, juce::Button& button)
    {
        for (auto& pedal : v.pedals)
            if (pedal.name == name)
                pedal.button = &button;
    };

    bindKnob ("gate_MODE", gateMode);
    bindKnob ("gate_THRESHOLD", gateThreshold);
    bindKnob ("gate_DECAY", gateRelease);
    bindKnob ("comp_OUTPUT", compOutput);
    bindKnob ("comp_SENSITIVITY", compSensitivity);
    bindKnob ("drive_LEVEL", driveLevel);
    bindKnob ("drive_GAIN", drive);
    bindKnob ("delay_ELEVEL", delayMix);
    bindKnob ("delay_FBACK", delayRepeats);
    bindKnob ("delay_DTIME", delayTime);
    bindKnob ("delay_MODE", delayMode);
    bindKnob ("reverb_MIX", reverbMix);
    bindKnob ("reverb_DECAY", reverbDecay);
    bindKnob ("reverb_TONE", reverbTone);
    bindKnob ("reverb_MODE", reverbMode);
    bindKnob ("amp_BASS", bass);
    bindKnob ("amp_MIDDLE", mid);
    bindKnob ("amp_TREBLE", treble);
    bindKnob ("amp_PRESENCE", presence);
    // The amplifier's volume knob is the master volume, as the meter's MASTER knob is.
    bindKnob ("amp_VOLUME", master);

    v.onDelayHold = [this] (bool held)
    { holdDelay (held); };

    // Three routes lead to the one master slider: amp_VOLUME, meter_MASTER and masterSlider. Since
    // they share the object, a value set through one holds for the others without extra syncing.
    v.masterSlider = &master;
    bindKnob ("meter_MASTER", master);
    v.widthSlider = &width;
    bindKnob ("meter_WIDTH", width);
    v.inputSlider = &input;
    bindKnob ("meter_INPUT", input);

    v.onAudioSetup = [this]
    { showAudioSetup(); };
    v.onOffice = [this]
    { showOffice (true); };
    v.onLoadPreset = [this] (juce::File file)
    { loadPreset (file); };
    v.onSavePreset = [this] (juce::String name)
    { return savePreset (name); };
    v.onSavePresetTo = [this] (juce::File file)
    { return savePresetTo (file); };
    v.onDeletePreset = [this] (juce::File file)
    { deletePreset (file); };
    v.onReset = [this]
    { resetSettings(); };

    bindPedals ("gate", gateToggle);
    bindPedals ("comp", compToggle);
    bindPedals ("drive", driveToggle);

    const char* bandNames[] = { "100", "200", "400", "800", "1K6", "3K2" };
    for (size_t band = 0; band < 6; ++band)
        v.sliders[juce::String ("eq_") + bandNames[band]] = &eqBands[band];
    v.sliders["eq_LEVEL"] = &eqLevel;

    v.metronome = &metronome;
    v.tuner = &core.tuner;

    tapeLevel.setRange (0.0, 1.0, 0.01);
    tapeLevel.setValue (0.8, juce::dontSendNotification);
    tapeLevel.onValueChange = [this]
    { tapeLevelChanged(); };
    v.sliders["tape_LEVEL"] = &tapeLevel;

    v.tape = &core.tape;
    v.recorder = &core.recorder;
    v.bindRecorder();

    v.onMono = [this]
    { toggleMono(); };
    v.onDeleteTake = [this] (int take)
    { askDeleteTake (take); };
    v.onRemoveRecent = [this] (int count, juce::String name)
    { askRemoveRecent (count, name); };
    v.onLoadSong = [this] (juce::File file)
    { loadSong (file); };
    v.onChooseSong = [this]
    { chooseSong(); };

    bindPedals ("eq", eqToggle);
    v.onEqMenu = [this]
    { showEqMenu(); };
    bindPedals ("delay", delayToggle);
    bindPedals ("reverb", reverbToggle);
    v.onPower = [this] (bool on)
    { setPower (on); };

    addChildComponent (v);

    // The classic panel hides under the room; its controls go on holding the settings. The
    // "Width" caption is not in this list and stays, covered by the room.
    juce::Component* const panel[] = {
        &fireCanvas, &inMeter, &outMeter, &statusLabel, &input, &drive, &driveLevel, &master, &width, &reverbMix, &reverbDecay, &bass, &mid, &treble, &presence, &compSensitivity, &compOutput, &delayTime, &delayRepeats, &delayMix, &gateThreshold, &gateRelease, &inputLabel, &driveLabel, &driveLevelLabel, &masterLabel, &reverbMixLabel, &reverbDecayLabel, &bassLabel, &midLabel, &trebleLabel, &presenceLabel, &compSensitivityLabel, &compOutputLabel, &delayTimeLabel, &delayRepeatsLabel, &delayMixLabel, &gateThresholdLabel, &gateReleaseLabel, &gateDepth, &gateDepthLabel, &eqToggle, &eqLevel, &bypassToggle, &eqFixToggle, &gateToggle, &reverbToggle, &compToggle, &delayToggle, &driveToggle, &stereoToggle
    };
    for (auto* component : panel)
        component->setVisible (false);

    v.setVisible (true);
}

//==============================================================================
void TovUi::syncControlsFromParams()
{
    using namespace TOV_UNITY_ID;
    // Carries the engine's values into the controls. Sliders are set silently, so those values are
    // not written back rounded to a slider's step or cut to its range.
    const auto& p = engine.params;
    const auto slider = [] (juce::Slider& s, double value)
    { s.setValue (value, juce::dontSendNotification); };
    // A switch that changes runs its setter, which stores the same value again (and so a
    // Delay turned off releases the hold).
    const auto button = [] (juce::Button& b, bool on)
    { b.setToggleState (on, juce::sendNotificationSync); };

    slider (input, p.inputTrimDb.load());
    slider (master, p.outputDb.load());
    slider (drive, p.dist.load());
    slider (driveLevel, p.level.load());
    // The engine holds the width as a fraction, the knob as a percentage: 0.5 shows as 50.
    slider (width, 100.0 * (double) p.width.load());
    slider (gateThreshold, p.gateThreshDb.load());
    slider (gateRelease, p.gateReleaseMs.load());
    slider (gateDepth, p.gateDepthDb.load());
    slider (gateMode, p.gateMuteMode.load() ? 1.0 : 0.0);
    for (size_t band = 0; band < 6; ++band)
        slider (eqBands[band], p.eqDb[band].load());
    slider (eqLevel, p.eqLevelDb.load());
    button (eqToggle, p.eqOn.load());
    slider (compSensitivity, p.compSens.load());
    slider (compOutput, p.compOutDb.load());
    slider (bass, p.bassDb.load());
    slider (mid, p.midDb.load());
    slider (treble, p.trebleDb.load());
    slider (presence, p.presenceDb.load());

    {
        // The range has to follow the mode before the value is set: 800 ms put into a knob still
        // limited to mode 1's 50 to 200 would be cut to 200. The guard keeps these steps from
        // being stored as a new time.
        const bool guarded = delayRangeGuard;
        delayRangeGuard = true;
        const auto mode = (int) p.delayMode.load();
        rangeDelayTime (delayTime, mode);
        slider (delayTime, mode == 2 ? p.delayShortTimeMs.load() : p.delayTimeMs.load());
        delayRangeGuard = guarded;
    }

    slider (delayRepeats, p.delayFeedback.load());
    slider (delayMix, p.delayMix.load());
    slider (delayMode, p.delayMode.load());
    slider (reverbMix, p.reverbMix.load());
    slider (reverbDecay, p.reverbDecay.load());
    slider (reverbTone, p.reverbTone.load());
    slider (reverbMode, p.reverbMode.load());
    button (gateToggle, p.gateOn.load());
    button (compToggle, p.compOn.load());
    button (driveToggle, p.driveOn.load());
    button (delayToggle, p.delayOn.load());
    button (reverbToggle, p.reverbOn.load());
    // JUCE runs the setter only when the state really changes, so a button already on leaves a
    // correction that a preset turned off untouched.
    button (eqFixToggle, true);

    if (view != nullptr)
        view->repaint();
}

// Puts the room into its settled state: the scratch is emptied and zoom goes straight to its end
// value, 1 with a unit open and 0 without, instead of some position between. Without a view there
// is nothing to settle.
void TovUi::finishStartup()
{
    if (view == nullptr)
        return;
    view->startupScratch = {};
    view->warm = 1.0f;
    view->zoom = view->unit.isNotEmpty() ? 1.0f : 0.0f;
    view->repaint();
}

//==============================================================================
void TovUi::readDebugEnvironment()
{
    using namespace TOV_UNITY_ID;
    // ZB_VIEW is the switch for the whole block; ZB_METRO and ZB_TAPE do nothing without it. The
    // values are copied into strings straight away, because the delayed step runs long after these
    // pointers were read.
    if (const auto* viewName = environment ("ZB_VIEW"))
    {
        const auto* metro = environment ("ZB_METRO");
        const auto* tapePath = environment ("ZB_TAPE");
        const auto mode = juce::String::fromUTF8 (metro != nullptr ? metro : "");
        const auto path = juce::String::fromUTF8 (tapePath != nullptr ? tapePath : "");
        if (path.isNotEmpty())
        {
            // An absolute path stays as it is; anything else is taken from the working folder
            // rather than tripping the framework's check.
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
            // Both callbacks can arrive after the window has closed. SafePointer turns null when
            // the component is deleted, where a captured this would dangle.
            core.tape.load (file, [safe = juce::Component::SafePointer<TovUi> (this)] (const juce::String& message)
                            {
                if (safe != nullptr)
                    safe->practiceLoopLoaded (message); });
        }
        juce::Timer::callAfterDelay (900, [safe = juce::Component::SafePointer<TovUi> (this), name = juce::String::fromUTF8 (viewName), mode]
                                     {
            if (safe != nullptr)
                safe->runDebugStep (name, mode); });
    }
}

//==============================================================================
void TovUi::setNotice (const juce::String& notice)
{
    if (view == nullptr)
        return;

    // Notes compete for one place, and the order of these tests is the priority: a missing
    // cabinet, then an update, then the notice passed in. An empty notice clears the note only
    // when neither of the first two applies.
    if (cabinetMissing)
    {
        view->setNote (ZB::Postit::Kind::pink, "the sound is wrong", "No speaker cabinet loaded - the sound is not correct. The impulse responses did not reach "
                                                                     "the engine. Reinstall the app.",
                       {},
                       "ok",
                       false);
        return;
    }

    if (core.latestUpdate.version.isNotEmpty() || updateOffer.version.isNotEmpty() || updateState != UpdateState::idle)
    {
        stickUpdateNote();
        return;
    }

    if (notice.isEmpty())
    {
        view->clearNote();
        return;
    }

    // The title is the first sentence before the dash, while the body stays the full text: "Export
    // failed. Try again - disk full" gives the title "Export failed".
    const auto head = notice.contains (" - ") ? notice.upToFirstOccurrenceOf (" - ", false, false) : notice;
    const auto title = head.contains (". ") ? head.upToFirstOccurrenceOf (". ", false, false) : head;
    view->setNote (ZB::Postit::Kind::pink, title, notice, {}, "ok", false);
}

//==============================================================================
void TovUi::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0b0a0c));
}

void TovUi::resized()
{
    const auto bounds = getLocalBounds();
    if (view != nullptr)
        view->setBounds (bounds);
    if (office != nullptr)
        office->setBounds (bounds);
    for (auto* c : std::initializer_list<juce::Component*>{ &guide, &helpMap, &supportCard, &updateCard, &popup })
        c->setBounds (bounds);
}

//==============================================================================
void TovUi::timerCallback()
{
    using namespace TOV_UNITY_ID;
    auto& p = engine.params;

    engine.applyRoom();

    // Cabinet: judged once per asset set, and only after the engine has run long enough that
    // a load still in progress is not reported.
    if (const auto generation = engine.assetGeneration.load(); generation != assetGeneration)
    {
        assetGeneration = generation;
        cabinetChecked = false;
        cabinetMissing = false;
    }
    if (!cabinetChecked && engine.modelsReady())
    {
        // Success settles the question at once, absence only after 2001 counted front runs. Until
        // then the flags stay as they are and the next tick asks again.
        if (cabinetInPlace != nullptr && cabinetInPlace())
        {
            cabinetChecked = true;
        }
        else if (engine.frontRunCount.load() >= 2001)
        {
            cabinetChecked = true;
            cabinetMissing = true;
            // cabinetMissing has to be set first: setNotice then ignores its empty text and pins
            // the cabinet note. That note appears even when the popup is held back by another one
            // or was shown before.
            setNotice ({});
            if (!cabinetPopupShown && !popup.isVisible())
            {
                cabinetPopupShown = true;
                popup.show (PopupCard::Icon::error, "The sound isn't right", cabinetBody, { { "Contact support", 2, false }, { "OK", 6, true } });
            }
        }
    }

    updateGuide();

    if (view != nullptr)
    {
        if (core.monoTrack.load())
        {
            // Repainting only on a change matters, as this runs ten times a second and the room
            // fills the whole window.
            if (!view->monoOn || !view->monoForced)
            {
                view->monoOn = true;
                view->monoForced = true;
                view->repaint();
            }
            // The flag sits in the core, so reopening the editor does not repeat the message.
            // While a popup or the office is in the way it stays unset, and a later tick tries
            // again.
            if (!core.monoNoticeShown && !popup.isVisible() && !officeShown)
            {
                core.monoNoticeShown = true;
                showMonoTrackPopup();
            }
        }
        else if (view->monoOn != p.mono.load() || view->monoForced)
        {
            // Also reached when the track stops being mono and the user's own choice is already
            // the same, because monoForced still has to be lifted.
            view->monoOn = p.mono.load();
            view->monoForced = false;
            view->repaint();
        }
    }

    if (helpMap.isVisible())
    {
        // The map belongs to one place, 0 for the room and 1 for the office, and closes once that
        // screen is no longer in front: the office has left its wide view, or the room has a unit
        // open or its power off.
        bool hide = false;
        int room = 0;
        if (officeShown)
        {
            hide = office == nullptr || office->view != OfficeView::View::wide;
            room = 1;
        }
        else
        {
            hide = view == nullptr || view->unit.isNotEmpty() || !view->powerOn;
        }
        if (hide || room != helpMap.place)
            closeHelpMap();
    }

    countUpdateTick();

    const auto inputPeak = inputLevelSource->load();
    // The trim is applied here as a gain of 10^(dB / 20): a peak of 0.25 with +6 dB shows as about
    // 0.5. Under bypass the peak is shown without it.
    const auto inLevel = p.bypass.load() ? inputPeak : inputPeak * std::pow (10.0f, p.inputTrimDb.load() / 20.0f);
    const auto outLevel = outputLevelSource->load();
    inMeter.input.store (inLevel);
    outMeter.input.store (outLevel);

    if (view != nullptr)
    {
        view->inLevel = inLevel;
        view->outLevel = outLevel;
        view->outLevel2 = outLevel;
        view->gateReduction.store (p.powerOff.load() || p.bypass.load()
                                       ? 0.0f
                                       : juce::jlimit (0.0f, 1.0f, engine.gateActivity.load()));

        const std::pair<const char*, const juce::Button*> lamps[] = {
            { "gate", &gateToggle }, { "comp", &compToggle }, { "drive", &driveToggle }, { "eq", &eqToggle }, { "delay", &delayToggle }, { "reverb", &reverbToggle }
        };
        for (const auto& [name, button] : lamps)
        {
            // The index can be negative, and pedalLevels is a list of its own, so both ends are
            // checked before writing.
            const auto index = view->pedalIndexOf (name);
            if (index < 0 || index >= (int) view->pedalLevels.size())
                continue;
            // A switched-on lamp glows at 0.45 in silence and follows the output up: a level of
            // 0.1 gives 0.65, and 0.275 or more gives the full 1.
            view->pedalLevels[(size_t) index] = button->getToggleState()
                                                    ? juce::jlimit (0.0f, 1.0f, 2.0f * outLevel + 0.45f)
                                                    : 0.0f;
        }
    }

    // The floor of 0.000001 spares log10 a zero, and -100 dB is the lowest value kept. The fire
    // maps -42 to 0 dB onto 0 to 1, so -21 dB gives 0.5 and silence 0.
    const auto outDb = juce::jmax (20.0f * std::log10 (juce::jmax (outLevel, 0.000001f)), -100.0f);
    fireCanvas.input = juce::jlimit (0.0f, 1.0f, (outDb + 42.0f) / 42.0f);
}

void TovUi::handLogoToOffice()
{
    // Read with the project's own checked decoder: a damaged file leaves no logo, not a crash.
    const auto folder = ZB::ResourcePaths::find ("assets");
    if (folder == juce::File())
        return;
    const auto logo = ZB::BrandArtwork::visibleLogo (ZB::PreparedArt::load (folder.getChildFile ("splash.png")));
    if (!logo.isValid())
        return;
    auto drawable = std::make_unique<juce::DrawableImage>();
    drawable->setImage (logo);
    drawable->setOpacity (1.0f);
    // An opaque black overlay turns the logo into a silhouette, since JUCE paints the colour
    // through the picture's alpha.
    drawable->setOverlayColour (juce::Colours::black);
    office->setLogo (std::move (drawable), (float) logo.getWidth() / (float) logo.getHeight());
}
