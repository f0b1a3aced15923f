#include "TovUiTestSupport.h"

#include "audio/ZbProcessor.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace TOV_UNITY_ID
{

using namespace tovuitest;

namespace
{
    // Every hidden control that stands for a host parameter, by the parameter's id.
    std::vector<std::pair<const char*, juce::Slider*>> slidersOf (TovUi& u)
    {
        return { { "input", &u.input }, { "gate_thresh", &u.gateThreshold }, { "gate_release", &u.gateRelease }, { "gate_depth", &u.gateDepth }, { "comp_sens", &u.compSensitivity }, { "comp_out", &u.compOutput }, { "drive", &u.drive }, { "level", &u.driveLevel }, { "eq_100", &u.eqBands[0] }, { "eq_200", &u.eqBands[1] }, { "eq_400", &u.eqBands[2] }, { "eq_800", &u.eqBands[3] }, { "eq_1K6", &u.eqBands[4] }, { "eq_3K2", &u.eqBands[5] }, { "eq_level", &u.eqLevel }, { "bass", &u.bass }, { "mid", &u.mid }, { "treble", &u.treble }, { "presence", &u.presence }, { "delay_time", &u.delayTime }, { "delay_repeats", &u.delayRepeats }, { "delay_mix", &u.delayMix }, { "reverb_mix", &u.reverbMix }, { "reverb_decay", &u.reverbDecay }, { "master", &u.master }, { "width", &u.width }, { "gate_mute_mode", &u.gateMode }, { "reverb_mode", &u.reverbMode }, { "reverb_tone", &u.reverbTone }, { "delay_mode", &u.delayMode } };
    }

    std::vector<std::pair<const char*, juce::Button*>> switchesOf (TovUi& u)
    {
        return { { "bypass", &u.bypassToggle }, { "gate", &u.gateToggle }, { "comp", &u.compToggle }, { "eq", &u.eqToggle }, { "delay", &u.delayToggle }, { "reverb", &u.reverbToggle }, { "drive_enabled", &u.driveToggle } };
    }

    juce::RangedAudioParameter& hostParameter (ZbProcessor& processor, const juce::String& id)
    {
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
                return *ranged;
        throw std::runtime_error ("no parameter " + id.toStdString());
    }

    float defaultOf (const juce::RangedAudioParameter& p)
    {
        return p.convertFrom0to1 (p.getDefaultValue());
    }

    /** Each control against its host parameter: the same range, and the parameter's default as
        its value. */
    void expectControlsAtHostDefaults (ZbProcessor& processor, TovUi& ui)
    {
        for (const auto& [id, control] : slidersOf (ui))
        {
            SCOPED_TRACE (id);
            const auto& prm = hostParameter (processor, id);
            const auto& range = prm.getNormalisableRange();
            const auto& slider = *control;
            EXPECT_EQ (slider.getMinimum(), (double) range.start);
            EXPECT_EQ (slider.getMaximum(), (double) range.end);
            // A knob snaps to its step: the reverb mix's 0.171 shows as 0.17 (the engine keeps 0.171).
            EXPECT_NEAR (slider.getValue(), defaultOf (prm), std::max ((range.end - range.start) * 1e-6, slider.getInterval() / 2 + 1e-9));
        }
        for (const auto& [id, control] : switchesOf (ui))
        {
            SCOPED_TRACE (id);
            EXPECT_EQ (control->getToggleState(), defaultOf (hostParameter (processor, id)) >= 0.5f);
        }
    }
} // namespace

TEST (TovUiSettings, EveryHiddenControlHasItsHostParametersRangeAndDefault)
{
    TestEnvironment environment;
    ZbProcessor processor;
    TovUi ui (processor.core, false);
    expectControlsAtHostDefaults (processor, ui);
}

TEST (TovUiSettings, ResetBringsControlsAndHostParametersBackToTheirDefaults)
{
    TestEnvironment environment;
    ZbProcessor processor;
    TovUi ui (processor.core, false);

    // Every host parameter away from its default: to the start of its range from the upper
    // half, else three quarters along; a switch flips.
    for (auto* p : processor.getParameters())
    {
        auto* prm = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (prm, nullptr);
        const auto normal = prm->getDefaultValue() >= 0.5f ? 0.0f : (prm->isBoolean() ? 1.0f : 0.75f);
        prm->setValueNotifyingHost (normal);
    }
    processor.pullParameters();
    ui.syncControlsFromParams();

    ui.resetSettings();
    processor.timerCallback(); // the reset reaches the host

    // The reset leaves power, bypass and the metronome's sync alone.
    const juce::StringArray kept{ "power", "bypass", "metro_sync" };
    for (auto* p : processor.getParameters())
    {
        auto& prm = *dynamic_cast<juce::RangedAudioParameter*> (p);
        SCOPED_TRACE (prm.getParameterID());
        const auto& range = prm.getNormalisableRange();
        const auto value = prm.convertFrom0to1 (prm.getValue());
        if (kept.contains (prm.getParameterID()))
            EXPECT_NE (value, defaultOf (prm));
        else
            EXPECT_NEAR (value, defaultOf (prm), (range.end - range.start) * 1e-5);
    }

    // The controls follow; the bypass switch is never synced from the engine and keeps its own.
    expectControlsAtHostDefaults (processor, ui);
}

} // namespace TOV_UNITY_ID
