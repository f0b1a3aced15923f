/*
 * Checks that the room's named knobs, faders and pedals are tied to the sliders and buttons the UI
 * owns, and that moving a bound control reaches the engine. The tables pair a scene name with the
 * control expected behind it, and the tests compare addresses, so a lookalike control would fail.
 * The generated scene is bound while the rig builds the UI; one test swaps in a hand-made view and
 * calls bindRoom itself. Further tests cover a recorder callback that arrives late, the positions
 * printed around the mode knobs, and the logo handed to the office.
 */
#include "TovUiTestSupport.h"

#include "tools/room_art/Layout.h"
#include "ui/foundation/BrandArtwork.h"
#include "ui/foundation/PreparedArt.h"
#include "ui/foundation/ResourcePaths.h"

#include <set>
#include <vector>

namespace TOV_UNITY_ID
{

using namespace tovuitest;

namespace
{
// Scene names and member names do not always match: drive_GAIN is the drive slider and
// delay_ELEVEL the delay mix. The master slider is listed twice, as amp_VOLUME and meter_MASTER,
// so two knobs in the room move one control. The pointers are valid as long as the UI is.
std::vector<std::pair<const char*, juce::Slider*>> knobTable (TovUi& u)
{
    return { { "gate_MODE", &u.gateMode }, { "gate_THRESHOLD", &u.gateThreshold }, { "gate_DECAY", &u.gateRelease }, { "comp_OUTPUT", &u.compOutput }, { "comp_SENSITIVITY", &u.compSensitivity }, { "drive_LEVEL", &u.driveLevel }, { "drive_GAIN", &u.drive }, { "delay_ELEVEL", &u.delayMix }, { "delay_FBACK", &u.delayRepeats }, { "delay_DTIME", &u.delayTime }, { "delay_MODE", &u.delayMode }, { "reverb_MIX", &u.reverbMix }, { "reverb_DECAY", &u.reverbDecay }, { "reverb_TONE", &u.reverbTone }, { "reverb_MODE", &u.reverbMode }, { "amp_BASS", &u.bass }, { "amp_MIDDLE", &u.mid }, { "amp_TREBLE", &u.treble }, { "amp_PRESENCE", &u.presence }, { "amp_VOLUME", &u.master }, { "meter_MASTER", &u.master }, { "meter_WIDTH", &u.width }, { "meter_INPUT", &u.input } };
}

// The six bands follow eqBands in rising order, so eq_1K6 is index 4.
std::vector<std::pair<const char*, juce::Slider*>> faderTable (TovUi& u)
{
    return { { "eq_100", &u.eqBands[0] }, { "eq_200", &u.eqBands[1] }, { "eq_400", &u.eqBands[2] }, { "eq_800", &u.eqBands[3] }, { "eq_1K6", &u.eqBands[4] }, { "eq_3K2", &u.eqBands[5] }, { "eq_LEVEL", &u.eqLevel }, { "tape_LEVEL", &u.tapeLevel } };
}

std::vector<std::pair<const char*, juce::Button*>> pedalTable (TovUi& u)
{
    return { { "gate", &u.gateToggle }, { "comp", &u.compToggle }, { "drive", &u.driveToggle }, { "eq", &u.eqToggle }, { "delay", &u.delayToggle }, { "reverb", &u.reverbToggle } };
}

// Drops the bound sliders and keeps the names, so a bound view can be compared with an unbound
// one.
std::set<juce::String> knobNames (const TovView& view)
{
    std::set<juce::String> names;
    for (const auto& [name, knob] : view.controls)
        names.insert (name);
    return names;
}
} // namespace

TEST (TovUiBinding, TheGeneratedRoomFindsEveryControl)
{
    Rig rig;
    auto& ui = rig.build();
    auto& view = *ui.view;

#ifdef TOV_TEST_ART_DIR
    // The test binary lies below the build folder, so the search finds the generated art.
    EXPECT_EQ (view.artFolder, juce::File (TOV_TEST_ART_DIR));
#endif
    // Stops here when no scene was found; otherwise the lookups below would fail without telling
    // which folder was searched.
    ASSERT_FALSE (view.controls.empty()) << "no scene under " << view.artFolder.getFullPathName();

    for (const auto& [name, slider] : knobTable (ui))
    {
        const auto it = view.controls.find (name);
        ASSERT_NE (it, view.controls.end()) << name;
        EXPECT_EQ (it->second.slider, slider) << name;
    }
    // The gate depth slider exists in the UI but has no knob in the room.
    for (const auto& [name, knob] : view.controls)
        EXPECT_NE (knob.slider, &ui.gateDepth) << name;

    // Only the scene makes knob entries.
    const TovView fresh (view.artFolder);
    // The fresh view reads the same folder but is not bound. Equal name sets show that binding
    // added no knob, which a lookup with operator[] would do by accident.
    EXPECT_EQ (knobNames (view), knobNames (fresh));

    for (const auto& [name, slider] : faderTable (ui))
    {
        // Asserted first, because at() throws on a missing name.
        ASSERT_EQ (view.sliders.count (name), 1u) << name;
        EXPECT_EQ (view.sliders.at (name), slider) << name;
    }

    for (const auto& [name, button] : pedalTable (ui))
    {
        const auto index = view.pedalIndexOf (name);
        ASSERT_GE (index, 0) << name;
        EXPECT_EQ (view.pedals[(size_t) index].button, button) << name;
    }

    EXPECT_EQ (view.masterSlider, &ui.master);
    EXPECT_EQ (view.widthSlider, &ui.width);
    EXPECT_EQ (view.inputSlider, &ui.input);
    EXPECT_EQ (view.metronome, &rig.core.metronome);
    EXPECT_EQ (view.tuner, &rig.core.tuner);
    EXPECT_EQ (view.tape, &rig.core.tape);
    EXPECT_EQ (view.recorder, &rig.core.recorder);
}

TEST (TovUiBinding, NamesMatchExactlyAndEveryPedalOfANameIsBound)
{
    Rig rig;
    auto& ui = rig.build();

    // A hand-made scene: a name in other letter case, an unknown knob and two delay pedals.
    ui.view = std::make_unique<TovView> (juce::File());
    // Taken after the swap, since a reference to the view built by the rig would now dangle.
    auto& view = *ui.view;
    for (const auto* name : { "gate_mode", "Delay_DTIME", "gate_MODE", "lamp_SPARE" })
        view.controls[name].name = name;
    for (const auto* name : { "delay", "Delay", "gate", "delay", "drive " })
        view.pedals.push_back ({ name, {}, {}, nullptr });
    // An entry the UI has no fader for; the binding must leave it in place.
    view.sliders["eq_EXTRA"] = nullptr;

    ui.bindRoom();

    // Still the four names put in above: knobs the scene lacks, such as amp_BASS, are not added by
    // the binding.
    EXPECT_EQ (view.controls.size(), 4u);
    EXPECT_EQ (view.controls["gate_mode"].slider, nullptr);
    EXPECT_EQ (view.controls["Delay_DTIME"].slider, nullptr);
    EXPECT_EQ (view.controls["lamp_SPARE"].slider, nullptr);
    EXPECT_EQ (view.controls["gate_MODE"].slider, &ui.gateMode);

    EXPECT_EQ (view.pedals[0].button, &ui.delayToggle);
    EXPECT_EQ (view.pedals[1].button, nullptr);
    EXPECT_EQ (view.pedals[2].button, &ui.gateToggle);
    EXPECT_EQ (view.pedals[3].button, &ui.delayToggle);
    EXPECT_EQ (view.pedals[4].button, nullptr);

    // Either delay pedal switches the delay.
    view.pedals[3].button->setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (rig.core.engine.params.delayOn.load());
    EXPECT_TRUE (view.pedals[0].button->getToggleState());

    // The eight faders of the table plus eq_EXTRA make nine. Unlike knobs, faders missing from the
    // scene are added by the binding.
    EXPECT_GE (view.sliders.size(), 9u);
    for (const auto& [name, slider] : faderTable (ui))
        EXPECT_EQ (view.sliders[name], slider) << name;

    // The view was created by hand without a parent, so bindRoom is what made it a visible child
    // of the UI.
    EXPECT_TRUE (view.isVisible());
    EXPECT_EQ (view.getParentComponent(), &ui);
}

TEST (TovUiBinding, TheTapeLevelFaderIsConfiguredButNotAChild)
{
    Rig rig;
    auto& ui = rig.build();
    EXPECT_EQ (ui.tapeLevel.getMinimum(), 0.0);
    EXPECT_EQ (ui.tapeLevel.getMaximum(), 1.0);
    EXPECT_EQ (ui.tapeLevel.getInterval(), 0.01);
    EXPECT_DOUBLE_EQ (ui.tapeLevel.getValue(), 0.8);
    // Without a parent the slider is not drawn by the UI itself; the room reaches it through the
    // tape_LEVEL entry.
    EXPECT_EQ (ui.tapeLevel.getParentComponent(), nullptr);
    EXPECT_EQ (ui.view->sliders["tape_LEVEL"], &ui.tapeLevel);
}

TEST (TovUiBinding, ATakeThatFinishesAfterTheRoomIsGoneIsIgnored)
{
    Rig rig;
    auto& ui = rig.build();
    ASSERT_TRUE (rig.core.recorder.onTake);
    // Copied so that it can be called after the room is gone, as a take ending late would do.
    // Coming back without a crash is the whole test.
    const auto takeFinished = rig.core.recorder.onTake;

    ui.view.reset();
    takeFinished();
    SUCCEED();
}

TEST (TovUiBinding, RoomGesturesReachTheEngineThroughTheBoundControls)
{
    Rig rig;
    auto& ui = rig.build();
    auto& view = *ui.view;
    auto& p = rig.core.engine.params;

    // The slider counts in percent and the engine in fractions: 40 becomes 0.4.
    view.controls.at ("meter_WIDTH").slider->setValue (40.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (p.width.load(), 0.4f);
    view.sliders.at ("eq_1K6")->setValue (-6.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (p.eqDb[4].load(), -6.0f);
    view.pedals[(size_t) view.pedalIndexOf ("reverb")].button->setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (p.reverbOn.load());
}
TEST (TovUiBinding, EveryModeKnobPrintsAsManyPositionsAsItsControlHas)
{
    Rig rig;
    auto& ui = rig.build();
    const auto& view = *ui.view;
    int selectors = 0;
    for (const auto& pedal : RoomArt::pedals())
        for (const auto& knob : pedal.knobs)
        {
            if (!knob.selector)
                continue;
            ++selectors;
            // Scene keys are the pedal's name and the knob's parameter joined by an underscore, as
            // in delay_MODE.
            const auto name = juce::String (pedal.name) + "_" + knob.param;
            SCOPED_TRACE (name);
            const auto it = view.controls.find (name);
            ASSERT_NE (it, view.controls.end());
            ASSERT_NE (it->second.slider, nullptr);
            const auto& s = *it->second.slider;
            // A continuous slider has interval 0, which would make the division below meaningless.
            ASSERT_GT (s.getInterval(), 0.0);
            // Both ends count, hence the extra one: a range of 0 to 3 in steps of 1 has 3 / 1 + 1
            // = 4 positions. Rounding keeps a quotient such as 2.9999 from being cut to 2.
            const auto positions = (int) std::lround ((s.getMaximum() - s.getMinimum()) / s.getInterval()) + 1;
            EXPECT_EQ ((int) knob.positions.size(), positions);
        }
    // Without this count the test would also pass if no knob were marked as a selector.
    EXPECT_EQ (selectors, 3); // the gate's, the delay's and the reverb's
}

TEST (TovUiBinding, TheOfficeGetsTheVisiblePartOfTheLogo)
{
    // The build puts the generated logo beside the sound assets, where the search from the
    // test binary finds the "assets" folder.
    const auto splash = ZB::ResourcePaths::find ("assets").getChildFile ("splash.png");
    ASSERT_TRUE (splash.existsAsFile());
    const auto picture = ZB::PreparedArt::load (splash);
    ASSERT_TRUE (picture.isValid());
    EXPECT_TRUE (picture.hasAlphaChannel());
    // A transparent margin the crop takes away, and something left inside it.
    EXPECT_EQ (picture.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (picture.getPixelAt (picture.getWidth() - 1, picture.getHeight() - 1).getAlpha(), 0);
    const auto visible = ZB::BrandArtwork::visibleLogo (picture);
    // Strictly smaller in both directions, so the crop must have removed something from the width
    // and from the height.
    EXPECT_LT (visible.getWidth(), picture.getWidth());
    EXPECT_LT (visible.getHeight(), picture.getHeight());
    EXPECT_GT (visible.getWidth(), visible.getHeight()); // a word mark: wide

    Rig rig;
    auto& ui = rig.build();
    ASSERT_NE (ui.office->logo, nullptr);
    // The aspect is width over height of the cropped picture; taking it from the uncropped one
    // would distort the logo.
    EXPECT_NEAR (ui.office->logoAspect, (float) visible.getWidth() / (float) visible.getHeight(), 1.0e-4f);
    const auto* drawable = dynamic_cast<juce::DrawableImage*> (ui.office->logo.get());
    ASSERT_NE (drawable, nullptr);
    EXPECT_EQ (drawable->getImage().getBounds().getWidth(), visible.getWidth());
    // The overlay colour is drawn through the picture's alpha channel, so the logo appears as a
    // black shape whatever its own colours are.
    EXPECT_EQ (drawable->getOverlayColour(), juce::Colours::black);
}
} // namespace TOV_UNITY_ID
