/*
 * Checks the traffic between the UI's controls and the engine's parameters in both directions. The
 * TovUiControls tests move a control with a synchronous notification and read the parameter
 * straight afterwards. The TovUiSync tests write parameters, call syncControlsFromParams and read
 * the controls. The delay time knob needs the closest look: its range follows the delay mode, and
 * it writes either the short time or the normal one, so tests on both sides follow that pair. The
 * hold flag is followed too, as changing the mode or switching the delay off can release it.
 */
#include "TovUiTestSupport.h"

#include <functional>
#include <vector>

namespace TOV_UNITY_ID
{

using namespace tovuitest;

namespace
{
using Params = Engine::Params;

// One slider movement and the parameter it must end in. The control is looked up through a
// function, so the table can be built without a UI and used with the one a test has made.
struct SliderCase
{
    const char* name;
    std::function<juce::Slider&(TovUi&)> control;
    double value;
    // Reads the field as a double, so that float and bool parameters go through the same
    // comparison.
    std::function<double (const Params&)> field;
    // Kept apart from the value, because some sliders convert or clamp: a width of 150 percent is
    // stored as 1.5, and a master of 40 as 12.
    double expected;
};

std::vector<SliderCase> sliderCases()
{
    // The "Time (Long)" row relies on a fresh UI being in the mode with the 20 to 1200 range. In
    // Short, 650 would be clamped to 50 and written to the other time field. Delay mode has no row
    // here, because changing it also moves the time knob; it has tests of its own.
    return {
        { "Threshold", [] (TovUi& u) -> juce::Slider&
          { return u.gateThreshold; },
          -40.0,
          [] (const Params& p)
          { return (double) p.gateThreshDb; },
          -40.0 },
        { "Release", [] (TovUi& u) -> juce::Slider&
          { return u.gateRelease; },
          900.0,
          [] (const Params& p)
          { return (double) p.gateReleaseMs; },
          900.0 },
        { "Depth", [] (TovUi& u) -> juce::Slider&
          { return u.gateDepth; },
          -20.0,
          [] (const Params& p)
          { return (double) p.gateDepthDb; },
          -20.0 },
        { "Sensitivity", [] (TovUi& u) -> juce::Slider&
          { return u.compSensitivity; },
          0.123,
          [] (const Params& p)
          { return (double) p.compSens; },
          0.123 },
        { "Output", [] (TovUi& u) -> juce::Slider&
          { return u.compOutput; },
          -7.0,
          [] (const Params& p)
          { return (double) p.compOutDb; },
          -7.0 },
        { "Drive", [] (TovUi& u) -> juce::Slider&
          { return u.drive; },
          0.25,
          [] (const Params& p)
          { return (double) p.dist; },
          0.25 },
        { "Level", [] (TovUi& u) -> juce::Slider&
          { return u.driveLevel; },
          1.5,
          [] (const Params& p)
          { return (double) p.level; },
          1.5 },
        { "Bass", [] (TovUi& u) -> juce::Slider&
          { return u.bass; },
          3.0,
          [] (const Params& p)
          { return (double) p.bassDb; },
          3.0 },
        { "Mid", [] (TovUi& u) -> juce::Slider&
          { return u.mid; },
          -3.0,
          [] (const Params& p)
          { return (double) p.midDb; },
          -3.0 },
        { "Treble", [] (TovUi& u) -> juce::Slider&
          { return u.treble; },
          6.0,
          [] (const Params& p)
          { return (double) p.trebleDb; },
          6.0 },
        { "Presence", [] (TovUi& u) -> juce::Slider&
          { return u.presence; },
          -6.0,
          [] (const Params& p)
          { return (double) p.presenceDb; },
          -6.0 },
        { "Time (Long)", [] (TovUi& u) -> juce::Slider&
          { return u.delayTime; },
          650.0,
          [] (const Params& p)
          { return (double) p.delayTimeMs; },
          650.0 },
        { "Repeats", [] (TovUi& u) -> juce::Slider&
          { return u.delayRepeats; },
          0.9,
          [] (const Params& p)
          { return (double) p.delayFeedback; },
          0.9 },
        { "delay Mix", [] (TovUi& u) -> juce::Slider&
          { return u.delayMix; },
          0.75,
          [] (const Params& p)
          { return (double) p.delayMix; },
          0.75 },
        { "reverb Mix", [] (TovUi& u) -> juce::Slider&
          { return u.reverbMix; },
          0.45,
          [] (const Params& p)
          { return (double) p.reverbMix; },
          0.45 },
        { "Decay", [] (TovUi& u) -> juce::Slider&
          { return u.reverbDecay; },
          5.5,
          [] (const Params& p)
          { return (double) p.reverbDecay; },
          5.5 },
        { "Input", [] (TovUi& u) -> juce::Slider&
          { return u.input; },
          -12.0,
          [] (const Params& p)
          { return (double) p.inputTrimDb; },
          -12.0 },
        { "Master", [] (TovUi& u) -> juce::Slider&
          { return u.master; },
          6.0,
          [] (const Params& p)
          { return (double) p.outputDb; },
          6.0 },
        { "Width is percent", [] (TovUi& u) -> juce::Slider&
          { return u.width; },
          150.0,
          [] (const Params& p)
          { return (double) p.width; },
          1.5 },
        { "typed value clamped", [] (TovUi& u) -> juce::Slider&
          { return u.master; },
          40.0,
          [] (const Params& p)
          { return (double) p.outputDb; },
          12.0 },
        { "gate mode on", [] (TovUi& u) -> juce::Slider&
          { return u.gateMode; },
          1.0,
          [] (const Params& p)
          { return (double) p.gateMuteMode; },
          1.0 },
        { "reverb mode", [] (TovUi& u) -> juce::Slider&
          { return u.reverbMode; },
          3.0,
          [] (const Params& p)
          { return (double) p.reverbMode; },
          3.0 },
        { "reverb tone", [] (TovUi& u) -> juce::Slider&
          { return u.reverbTone; },
          -0.5,
          [] (const Params& p)
          { return (double) p.reverbTone; },
          -0.5 },
        { "band 0", [] (TovUi& u) -> juce::Slider&
          { return u.eqBands[0]; },
          4.5,
          [] (const Params& p)
          { return (double) p.eqDb[0]; },
          4.5 },
        { "band 3", [] (TovUi& u) -> juce::Slider&
          { return u.eqBands[3]; },
          -2.5,
          [] (const Params& p)
          { return (double) p.eqDb[3]; },
          -2.5 },
        { "band 5", [] (TovUi& u) -> juce::Slider&
          { return u.eqBands[5]; },
          11.0,
          [] (const Params& p)
          { return (double) p.eqDb[5]; },
          11.0 },
        { "EQ level", [] (TovUi& u) -> juce::Slider&
          { return u.eqLevel; },
          -9.0,
          [] (const Params& p)
          { return (double) p.eqLevelDb; },
          -9.0 },
    };
}

// The switch counterpart of SliderCase, with on and off read as 1.0 and 0.0.
struct ToggleCase
{
    const char* name;
    std::function<juce::Button&(TovUi&)> control;
    // JUCE sends no notification when a button is already in the requested state, so a row
    // exercises the setter only if this differs from the state the button starts in.
    bool state;
    std::function<double (const Params&)> field;
    double expected;
};

std::vector<ToggleCase> toggleCases()
{
    // The stereo row is inverted: the field says that stereo is off, so switching the button on
    // stores 0.
    return {
        { "Gate off", [] (TovUi& u) -> juce::Button&
          { return u.gateToggle; },
          false,
          [] (const Params& p)
          { return (double) p.gateOn; },
          0.0 },
        { "Comp on", [] (TovUi& u) -> juce::Button&
          { return u.compToggle; },
          true,
          [] (const Params& p)
          { return (double) p.compOn; },
          1.0 },
        { "Drive on", [] (TovUi& u) -> juce::Button&
          { return u.driveToggle; },
          true,
          [] (const Params& p)
          { return (double) p.driveOn; },
          1.0 },
        { "EQ on", [] (TovUi& u) -> juce::Button&
          { return u.eqToggle; },
          true,
          [] (const Params& p)
          { return (double) p.eqOn; },
          1.0 },
        { "Delay on", [] (TovUi& u) -> juce::Button&
          { return u.delayToggle; },
          true,
          [] (const Params& p)
          { return (double) p.delayOn; },
          1.0 },
        { "Reverb off", [] (TovUi& u) -> juce::Button&
          { return u.reverbToggle; },
          false,
          [] (const Params& p)
          { return (double) p.reverbOn; },
          0.0 },
        { "Bypass on", [] (TovUi& u) -> juce::Button&
          { return u.bypassToggle; },
          true,
          [] (const Params& p)
          { return (double) p.bypass; },
          1.0 },
        { "Stereo on stores 0", [] (TovUi& u) -> juce::Button&
          { return u.stereoToggle; },
          true,
          [] (const Params& p)
          { return (double) p.stereoOff; },
          0.0 },
    };
}
} // namespace

TEST (TovUiControls, EachSliderWritesItsField)
{
    Rig rig;
    auto& ui = rig.build();
    // The rows share one UI and run in order, so a row starts from what earlier rows left behind.
    // The clamped master row, for example, begins at the 6.0 set by the Master row.
    for (const auto& c : sliderCases())
    {
        SCOPED_TRACE (c.name);
        // The synchronous notification runs the setter inside this call, so the field can be read
        // on the next line without a message loop.
        c.control (ui).setValue (c.value, juce::sendNotificationSync);
        // The tolerance covers the step from double to float: 0.123 has no exact form in either,
        // and the two nearest values differ slightly.
        EXPECT_NEAR (c.field (rig.core.engine.params), c.expected, 1e-5);
    }
}

TEST (TovUiControls, EachToggleWritesItsField)
{
    Rig rig;
    auto& ui = rig.build();
    for (const auto& c : toggleCases())
    {
        SCOPED_TRACE (c.name);
        c.control (ui).setToggleState (c.state, juce::sendNotificationSync);
        EXPECT_EQ (c.field (rig.core.engine.params), c.expected);
    }
    // The other half of the inversion: stereo off must store 1. The table has just left the button
    // on, so this is a real change and the setter runs.
    ui.stereoToggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (rig.core.engine.params.stereoOff.load(), 1);
}

TEST (TovUiControls, TheGateModeSelectsMutingFromOneHalf)
{
    Rig rig;
    auto& ui = rig.build();
    // A continuous range lets the setter itself see values between the two steps.
    ui.gateMode.setRange (0.0, 1.0, 0.0);
    // The limit itself belongs to muting: 0.49 gives false and 0.5 gives true. From the second row
    // on, the expected flag is the opposite of the row before, so a setter that did nothing would
    // be caught.
    for (const auto& [value, mute] : { std::pair{ 0.49, false }, { 0.5, true }, { 0.0, false }, { 0.8, true } })
    {
        SCOPED_TRACE (value);
        ui.gateMode.setValue (value, juce::sendNotificationSync);
        EXPECT_EQ (rig.core.engine.params.gateMuteMode.load(), mute);
    }
}

TEST (TovUiControls, KnobsStepInHundredthsAndSensitivityInThousandths)
{
    Rig rig;
    auto& ui = rig.build();
    for (auto* knob : { &ui.gateThreshold, &ui.gateRelease, &ui.gateDepth, &ui.compOutput, &ui.drive, &ui.driveLevel, &ui.bass, &ui.mid, &ui.treble, &ui.presence, &ui.delayTime, &ui.delayRepeats, &ui.delayMix, &ui.reverbMix, &ui.reverbDecay, &ui.input, &ui.master, &ui.width })
    {
        EXPECT_EQ (knob->getInterval(), 0.01);
        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_TRUE (knob->isTextBoxEditable());
        EXPECT_EQ (knob->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ (knob->getTextBoxWidth(), 58);
        EXPECT_EQ (knob->getTextBoxHeight(), 15);
    }
    // The finer step matters for small settings: with hundredths, the 0.123 used in the slider
    // table would snap to 0.12.
    EXPECT_EQ (ui.compSensitivity.getInterval(), 0.001);
    EXPECT_EQ (ui.compSensitivity.getMinimum(), 0.0);
    EXPECT_EQ (ui.compSensitivity.getMaximum(), 1.0);
    EXPECT_EQ (ui.width.getTextValueSuffix(), " %");
    EXPECT_EQ (ui.reverbDecay.getTextValueSuffix(), " s");
    EXPECT_EQ (ui.drive.getTextValueSuffix(), "");
    EXPECT_EQ (ui.delayMode.getInterval(), 1.0);
    EXPECT_EQ (ui.eqBands[2].getInterval(), 0.1);
}

TEST (TovUiControls, EqFixStaysOnAndDisabled)
{
    Rig rig;
    auto& ui = rig.build();
    auto& p = rig.core.engine.params;
    EXPECT_FALSE (ui.eqFixToggle.isEnabled());
    EXPECT_TRUE (ui.eqFixToggle.getToggleState());

    // Cleared directly in the engine, past the UI, so the true values expected below must come
    // from the switch's own handler.
    p.correctionOn = false;
    p.correctionIrOn = false;
    // Switching off is the telling direction: the handler has to write true to both fields even
    // though the button was asked to go off.
    ui.eqFixToggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_TRUE (p.correctionOn.load());
    EXPECT_TRUE (p.correctionIrOn.load());
}

TEST (TovUiControls, DelayOffReleasesTheHoldAndOnKeepsIt)
{
    Rig rig;
    auto& ui = rig.build();
    auto& p = rig.core.engine.params;

    // Set once for both halves. Switching the delay on must leave it alone, so it is still set
    // when the switch goes off and has something to release.
    p.delayHold = true;
    ui.delayToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (p.delayHold.load());

    ui.delayToggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (p.delayOn.load());
    EXPECT_FALSE (p.delayHold.load());
}

TEST (TovUiControls, SwitchingToShortKeepsTheKnobsPlaceAndWritesTheShortTime)
{
    Rig rig;
    auto& ui = rig.build();
    auto& p = rig.core.engine.params;

    ui.delayTime.setValue (315.0, juce::sendNotificationSync); // a quarter of 20 .. 1200
    ASSERT_FLOAT_EQ (p.delayTimeMs.load(), 315.0f);

    // The knob's share of its range is carried over, not its milliseconds. 315 lies (315 - 20) /
    // 1180 = 0.25 of the way up, and a quarter of 12.5 to 50 is 12.5 + 0.25 * 37.5 = 21.875.
    ui.delayMode.setValue (2.0, juce::sendNotificationSync);
    EXPECT_EQ (p.delayMode.load(), 2.0f);
    // Compared exactly: 21.875 is not on the knob's 0.01 grid, so the stored time must be the
    // computed one and not a value the slider has already snapped.
    EXPECT_EQ (p.delayShortTimeMs.load(), 21.875f);
    // The normal time is left as it was, since Short has a field of its own.
    EXPECT_FLOAT_EQ (p.delayTimeMs.load(), 315.0f);
    EXPECT_EQ (ui.delayTime.getMinimum(), 12.5);
    EXPECT_EQ (ui.delayTime.getMaximum(), 50.0);
    EXPECT_EQ (ui.delayTime.getInterval(), 0.01);

    // In Short the knob writes only the short time.
    ui.delayTime.setValue (30.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (p.delayShortTimeMs.load(), 30.0f);
    EXPECT_FLOAT_EQ (p.delayTimeMs.load(), 315.0f);
}

TEST (TovUiControls, EachDelayModeHasItsRangeAndOnlyHoldKeepsTheHold)
{
    // The range the time knob must get in one delay mode, and whether a hold that is already set
    // outlives the switch to that mode.
    struct Case
    {
        double mode;
        double lo, hi;
        bool holdKept;
    };
    // Mode 3 is the one that keeps the hold. Traced for that row: the test starts in mode 1 with
    // the knob at 200, the top of 50 to 200; after the switch the range is 200 to 800, the knob
    // stands at 800, and 800 is written as the time.
    for (const auto& c : { Case{ 1.0, 50.0, 200.0, false }, Case{ 3.0, 200.0, 800.0, true }, Case{ 2.0, 12.5, 50.0, false }, Case{ 0.0, 20.0, 1200.0, false } })
    {
        SCOPED_TRACE (c.mode);
        Rig rig;
        auto& ui = rig.build();
        auto& p = rig.core.engine.params;
        // Start away from the case's mode so the slider really changes.
        ui.delayMode.setValue (c.mode == 1.0 ? 2.0 : 1.0, juce::sendNotificationSync);
        ui.delayTime.setValue (ui.delayTime.getMaximum(), juce::sendNotificationSync);
        // Set after the first mode change, because switching to mode 1 or 2 would have released it
        // again.
        p.delayHold = true;

        ui.delayMode.setValue (c.mode, juce::sendNotificationSync);
        EXPECT_EQ (ui.delayTime.getMinimum(), c.lo);
        EXPECT_EQ (ui.delayTime.getMaximum(), c.hi);
        EXPECT_EQ (p.delayHold.load(), c.holdKept);
        // The knob stays at its end, and that end is written as the new mode's time.
        EXPECT_EQ (ui.delayTime.getValue(), c.hi);
        // Mode 2 stores its time in the short field, the other three modes share the normal one.
        EXPECT_FLOAT_EQ (c.mode == 2.0 ? p.delayShortTimeMs.load() : p.delayTimeMs.load(), (float) c.hi);
    }
}

//==============================================================================
TEST (TovUiSync, ControlsTakeTheEngineValues)
{
    // The parameters are written past the UI, so the controls know nothing of them until the sync
    // below.
    Rig rig;
    auto& ui = rig.build();
    auto& p = rig.core.engine.params;

    p.inputTrimDb = 7.5f;
    p.outputDb = -20.0f;
    p.dist = 0.4f;
    p.level = 0.6f;
    // Shown in percent, so the slider must read 35.
    p.width = 0.35f;
    p.gateThreshDb = -70.0f;
    p.gateReleaseMs = 1200.0f;
    p.gateDepthDb = -30.0f;
    p.gateMuteMode = true;
    // Gives -4.0, -2.5, -1.0, 0.5, 2.0 and 3.5, values on the faders' 0.1 grid, so no snapping
    // blurs the comparison. The first and the last are checked.
    for (size_t band = 0; band < 6; ++band)
        p.eqDb[band] = 1.5f * (float) band - 4.0f;
    p.eqLevelDb = 2.5f;
    p.eqOn = true;
    p.compSens = 0.777f;
    p.compOutDb = -8.0f;
    p.bassDb = 1.0f;
    p.midDb = 2.0f;
    p.trebleDb = 3.0f;
    p.presenceDb = 4.0f;
    // Mode 1 gives the time knob a range of 50 to 200, and the 150 below lies inside it. The sync
    // has to apply the range that goes with the mode, or the minimum and maximum in the table
    // would not match.
    p.delayMode = 1.0f;
    p.delayTimeMs = 150.0f;
    p.delayFeedback = 0.5f;
    p.delayMix = 0.6f;
    p.reverbMix = 0.3f;
    p.reverbDecay = 1.1f;
    p.reverbTone = 0.25f;
    p.reverbMode = 3.0f;
    p.gateOn = false;
    p.compOn = true;
    p.driveOn = false;
    p.delayOn = true;
    p.reverbOn = false;
    ui.syncControlsFromParams();

    // Built after the sync, because the controls are read while the list is filled. Switch states
    // become 1.0 or 0.0, which lets them share the table with the sliders.
    const std::vector<std::tuple<const char*, double, double>> expected{
        { "Input", ui.input.getValue(), 7.5 },
        { "Master", ui.master.getValue(), -20.0 },
        { "Drive", ui.drive.getValue(), 0.4 },
        { "Level", ui.driveLevel.getValue(), 0.6 },
        { "Width", ui.width.getValue(), 35.0 },
        { "Threshold", ui.gateThreshold.getValue(), -70.0 },
        { "Release", ui.gateRelease.getValue(), 1200.0 },
        { "Depth", ui.gateDepth.getValue(), -30.0 },
        { "gate mode", ui.gateMode.getValue(), 1.0 },
        { "band 0", ui.eqBands[0].getValue(), -4.0 },
        { "band 5", ui.eqBands[5].getValue(), 3.5 },
        { "EQ level", ui.eqLevel.getValue(), 2.5 },
        { "EQ", ui.eqToggle.getToggleState(), 1.0 },
        { "Sensitivity", ui.compSensitivity.getValue(), 0.777 },
        { "Output", ui.compOutput.getValue(), -8.0 },
        { "Bass", ui.bass.getValue(), 1.0 },
        { "Mid", ui.mid.getValue(), 2.0 },
        { "Treble", ui.treble.getValue(), 3.0 },
        { "Presence", ui.presence.getValue(), 4.0 },
        { "Time", ui.delayTime.getValue(), 150.0 },
        { "Time min", ui.delayTime.getMinimum(), 50.0 },
        { "Time max", ui.delayTime.getMaximum(), 200.0 },
        { "Repeats", ui.delayRepeats.getValue(), 0.5 },
        { "delay Mix", ui.delayMix.getValue(), 0.6 },
        { "delay mode", ui.delayMode.getValue(), 1.0 },
        { "reverb Mix", ui.reverbMix.getValue(), 0.3 },
        { "Decay", ui.reverbDecay.getValue(), 1.1 },
        { "reverb tone", ui.reverbTone.getValue(), 0.25 },
        { "reverb mode", ui.reverbMode.getValue(), 3.0 },
        { "Gate", ui.gateToggle.getToggleState(), 0.0 },
        { "Comp", ui.compToggle.getToggleState(), 1.0 },
        { "Drive switch", ui.driveToggle.getToggleState(), 0.0 },
        { "Delay", ui.delayToggle.getToggleState(), 1.0 },
        { "Reverb", ui.reverbToggle.getToggleState(), 0.0 },
        { "EQ fix", ui.eqFixToggle.getToggleState(), 1.0 },
    };
    // The parameters are floats, so a value such as 0.777 comes back as a double that is slightly
    // off.
    for (const auto& [name, shown, value] : expected)
        EXPECT_NEAR (shown, value, 1e-5) << name;
}

TEST (TovUiSync, TheTimeKnobShowsTheTimeOfTheDelayMode)
{
    // A stored mode, the knob's range for it, and the time the knob must show.
    struct Case
    {
        float mode;
        double lo, hi, shown;
    };
    Rig rig;
    auto& ui = rig.build();
    auto& p = rig.core.engine.params;
    // Two clearly different times, so the value shown tells which field the knob was read from.
    p.delayTimeMs = 190.0f;
    p.delayShortTimeMs = 40.0f;
    // Two rows are special. In mode 3 the stored 190 lies below the range's 200, so the knob shows
    // 200 while the field keeps 190. Mode 2.7 behaves like 2: the fraction is dropped, as rounding
    // would give mode 3 and its 200 to 800 range.
    for (const auto& c : { Case{ 2.0f, 12.5, 50.0, 40.0 }, Case{ 0.0f, 20.0, 1200.0, 190.0 }, Case{ 1.0f, 50.0, 200.0, 190.0 }, Case{ 3.0f, 200.0, 800.0, 200.0 }, Case{ 2.7f, 12.5, 50.0, 40.0 } })
    {
        SCOPED_TRACE (c.mode);
        // Written straight to the parameter. Moving the mode control instead would rescale the
        // time and overwrite the two fields that must stay as they are.
        p.delayMode = c.mode;
        ui.syncControlsFromParams();
        EXPECT_EQ (ui.delayTime.getMinimum(), c.lo);
        EXPECT_EQ (ui.delayTime.getMaximum(), c.hi);
        EXPECT_NEAR (ui.delayTime.getValue(), c.shown, 1e-9);
        // The re-ranging wrote nothing back.
        EXPECT_FLOAT_EQ (p.delayTimeMs.load(), 190.0f);
        EXPECT_FLOAT_EQ (p.delayShortTimeMs.load(), 40.0f);
        EXPECT_FALSE (ui.delayRangeGuard);
    }
}

TEST (TovUiSync, ASecondSyncSendsNoSwitchNotification)
{
    Rig rig;
    auto& ui = rig.build();
    auto& p = rig.core.engine.params;

    int clicks = 0;
    for (auto* b : { &ui.gateToggle, &ui.compToggle, &ui.driveToggle, &ui.eqToggle, &ui.delayToggle, &ui.reverbToggle, &ui.eqFixToggle, &ui.bypassToggle, &ui.stereoToggle })
    {
        // The old handler is copied into the capture before the new one replaces it, so a click is
        // counted and still writes its parameter.
        b->onClick = [b, &clicks, setter = b->onClick]
        {
            ++clicks;
            setter();
        };
    }

    // Three parameters now disagree with their switches, and the EQ fix switch below makes the
    // fourth. The remaining switches have nothing to correct or are not touched by the sync.
    p.gateOn = !p.gateOn.load();
    p.compOn = !p.compOn.load();
    p.delayOn = !p.delayOn.load();
    // Moved silently, so that the counter sees only the click the sync sends when it turns this
    // switch on again.
    ui.eqFixToggle.setToggleState (false, juce::dontSendNotification);
    ui.syncControlsFromParams();
    EXPECT_EQ (clicks, 4);

    clicks = 0;
    // The first sync has brought switches and parameters into line. Setting a button to the state
    // it already has sends nothing, so no handler may run this time.
    ui.syncControlsFromParams();
    EXPECT_EQ (clicks, 0);
}

TEST (TovUiSync, SyncingDelayOffReleasesTheHold)
{
    Rig rig;
    auto& ui = rig.build();
    auto& p = rig.core.engine.params;
    // Switched on first so that the sync has a change to make; a button that was already off would
    // send no notification, and its handler would not run.
    ui.delayToggle.setToggleState (true, juce::sendNotificationSync);

    // Writing the parameters directly does not release anything, so the delay is off with the hold
    // still set until the sync runs.
    p.delayOn = false;
    p.delayHold = true;
    ui.syncControlsFromParams();
    EXPECT_FALSE (ui.delayToggle.getToggleState());
    // The sync notifies when it changes a switch, so the delay switch's handler runs and releases
    // the hold, just as it does when the switch is moved directly.
    EXPECT_FALSE (p.delayHold.load());
}

TEST (TovUiSync, LeavesBypassStereoAndTheTapeLevelAlone)
{
    Rig rig;
    auto& ui = rig.build();
    auto& p = rig.core.engine.params;
    // Bypass on and stereo on in the engine, while both buttons are off. A sync that covered them
    // would turn them on.
    p.bypass = true;
    p.stereoOff = 0;
    // The EQ fix switch is on already, so the sync changes nothing there and sends no click. Its
    // handler, which writes true whatever the button's state, therefore does not run, and the
    // field can stay false.
    p.correctionOn = false;
    // A value away from the fader's default of 0.8, set without notification, so a sync that reset
    // the fader would show.
    ui.tapeLevel.setValue (0.3, juce::dontSendNotification);
    ui.syncControlsFromParams();

    EXPECT_FALSE (ui.bypassToggle.getToggleState());
    EXPECT_FALSE (ui.stereoToggle.getToggleState());
    EXPECT_DOUBLE_EQ (ui.tapeLevel.getValue(), 0.3);
    EXPECT_TRUE (ui.eqFixToggle.getToggleState());
    // The switch shows on while a state keeps the correction off in the engine.
    EXPECT_FALSE (p.correctionOn.load());
    EXPECT_TRUE (p.bypass.load());
    EXPECT_EQ (p.stereoOff.load(), 0);
}
} // namespace TOV_UNITY_ID
