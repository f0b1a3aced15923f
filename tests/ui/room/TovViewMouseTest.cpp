// The room's pointer input on the generated art, through a main UI built on a bare core, so a
// press or drag is followed all the way to the engine's settings.

#include "../editor/TovUiTestSupport.h"

#include "RoomViewSupport.h"
#include "support/UniqueFolder.h"
#include "tools/room_art/Layout.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

#if defined(TOV_TEST_ART_DIR)

namespace
{
using Pt = juce::Point<float>;
using Params = Engine::Params;
using tovuitest::Rig;

/** The identity fit, where picture and view pixels agree, and the editor's default size, where
    the room shows at 0.56: a missed mapping shows at one of them. */
const juce::Point<int> mouseViewSizes[] = { { 1900, 1050 }, { 1064, 588 } };

// Builds an event whose press position and press time equal its own position and time, with a
// click count of one. A drag event made here therefore carries no travel of its own, and the view
// has to measure movement from what it remembered at the press.
juce::MouseEvent eventAt (TovView& view, Pt p, juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &view, &view, now, p, now, 1, false);
}

/** A main UI on a bare core with its room at a given size (the editor's default unless asked). */
struct RoomRig
{
    // Order matters: the rig comes first because the three references below it point into what it
    // builds or holds, and they are bound in this sequence. ui has to exist before view can be
    // taken from it.
    Rig rig;
    TovUi& ui = rig.build();
    TovView& view = *ui.view;
    Params& params = rig.core.engine.params;

    explicit RoomRig (juce::Point<int> size = mouseViewSizes[1])
    {
        view.setSize (size.x, size.y);
        // Computes view.cover for the size just set. toView reads that transform, so the fit has
        // to be in place before a point is mapped.
        view.coverFit();
    }

    /** Paints once: the paint settles zoom and lays out the help strip's keys. */
    void paint() { (void) view.createComponentSnapshot (view.getLocalBounds()); }

    /** Shows a close-up as the next paint would. */
    void open (const juce::String& name)
    {
        // Writes the unit and zoom directly, so a test can start in a close-up without a press to
        // get there. An empty name serves to return to the room at zoom 0.
        view.unit = name;
        view.zoom = view.closeFiles.count (name) != 0 ? 1.0f : 0.0f;
    }

    // Picture pixels to view pixels. At 1064 x 588 the scale is 1064 / 1900 = 588 / 1050 = 0.56,
    // so 100 picture pixels become 56 in the view. Points already given in view pixels, such as
    // the strip's keys, must not pass through here.
    Pt toView (Pt picture) const { return picture.transformedBy (view.cover); }

    // These three call the view's handlers directly and take view pixels. The release carries no
    // modifiers, as the button is up by then.
    void press (Pt p, juce::ModifierKeys mods = {}) { view.mouseDown (eventAt (view, p, mods)); }
    void drag (Pt p, juce::ModifierKeys mods = {}) { view.mouseDrag (eventAt (view, p, mods)); }
    void release (Pt p) { view.mouseUp (eventAt (view, p)); }
    void click (Pt p, juce::ModifierKeys mods = {})
    {
        press (p, mods);
        release (p);
    }

    // Gives the knob's centre in view pixels, ready for press. An unknown unit throws from at(),
    // while an unknown key records a failure and returns the origin, so the test runs on but
    // cannot pass.
    Pt knobAt (const juce::String& unitName, const juce::String& key) const
    {
        for (const auto& k : view.closeKnobs.at (unitName))
            if (k.key == key)
                return toView (k.px);
        ADD_FAILURE() << "no knob " << key << " in " << unitName;
        return {};
    }
};

const juce::ModifierKeys left{ juce::ModifierKeys::leftButtonModifier };
const juce::ModifierKeys right{ juce::ModifierKeys::rightButtonModifier };
const juce::ModifierKeys shiftLeft{ juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier };

struct PedalCase
{
    // Serves as the unit's name and also as the key into the view's switches and boardSwitches
    // maps.
    const char* name;
    int index; // in the generator's pedal list
    // An accessor instead of a reference, so that the table can be built without a UI and applied
    // to whichever rig the test holds.
    std::function<juce::ToggleButton&(TovUi&)> toggle;
    std::function<bool (const Params&)> field;
};

// The index ties each name to RoomArt::pedalBox, so the rows have to keep the generator's order.
// The toggle and the engine flag are listed apart so that a test can check that the one follows
// the other.
std::vector<PedalCase> pedalCases()
{
    return {
        { "gate", 0, [] (TovUi& u) -> juce::ToggleButton&
          { return u.gateToggle; },
          [] (const Params& p)
          { return p.gateOn.load(); } },
        { "comp", 1, [] (TovUi& u) -> juce::ToggleButton&
          { return u.compToggle; },
          [] (const Params& p)
          { return p.compOn.load(); } },
        { "drive", 2, [] (TovUi& u) -> juce::ToggleButton&
          { return u.driveToggle; },
          [] (const Params& p)
          { return p.driveOn.load(); } },
        { "eq", 3, [] (TovUi& u) -> juce::ToggleButton&
          { return u.eqToggle; },
          [] (const Params& p)
          { return p.eqOn.load(); } },
        { "delay", 4, [] (TovUi& u) -> juce::ToggleButton&
          { return u.delayToggle; },
          [] (const Params& p)
          { return p.delayOn.load(); } },
        { "reverb", 5, [] (TovUi& u) -> juce::ToggleButton&
          { return u.reverbToggle; },
          [] (const Params& p)
          { return p.reverbOn.load(); } },
    };
}

/** The tests whose presses are placed through the cover fit, run at each of the sizes. */
class TovViewMouseSized : public ::testing::TestWithParam<juce::Point<int>>
{
};

// Names each run after its size, giving 1900x1050 and 1064x588, so a failure report says at which
// scale a mapping went wrong.
INSTANTIATE_TEST_SUITE_P (Sizes, TovViewMouseSized, ::testing::ValuesIn (mouseViewSizes), [] (const ::testing::TestParamInfo<juce::Point<int>>& sized)
                          { return std::to_string (sized.param.x) + "x" + std::to_string (sized.param.y); });

TEST_P (TovViewMouseSized, RoomPressOnAPedalOpensItsCloseUpWhoseSwitchTogglesThePedal)
{
    // One rig serves all six pedals. Each pass starts by returning to the room, so the unit left
    // by the pedal before has no effect on the next press.
    RoomRig r (GetParam());
    for (const auto& c : pedalCases())
    {
        SCOPED_TRACE (c.name);
        r.open ({});
        // The foot switch in the room lies inside the pedal's box: the press opens the pedal.
        const auto footInRoom = RoomArt::pedalSwitchLocal().getCentre() + RoomArt::pedalBox (c.index).getTopLeft();
        // The point is the switch's place within a pedal plus the corner of this pedal's box, both
        // in picture pixels, so the sum is mapped once at the end.
        r.click (r.toView (footInRoom), left);
        ASSERT_EQ (r.view.unit, juce::String (c.name));

        // The press has set the unit; opening it again by hand also brings the zoom to the
        // close-up, without which the next press could still be taken as one in the room.
        r.open (c.name);
        auto& toggle = c.toggle (r.ui);
        const auto before = toggle.getToggleState();
        ASSERT_EQ (r.view.switches.count (c.name), 1u);
        r.click (r.toView (r.view.switches.at (c.name).getCentre()), left);
        // Compared with the state before the press and not with a fixed value, so the test holds
        // whether a pedal starts on or off. The next check then ties the engine's flag to the
        // toggle.
        EXPECT_NE (toggle.getToggleState(), before);
        EXPECT_EQ (c.field (r.params), toggle.getToggleState());
        EXPECT_EQ (r.view.unit, juce::String (c.name)) << "a switch press keeps the close-up";

        // Far from the pedal's controls the press goes back to the room.
        r.click ({ 4.0f, 4.0f }, left);
        EXPECT_TRUE (r.view.unit.isEmpty());
    }
}

// The board has its own switch rectangles in boardSwitches, since the pedals lie elsewhere in this
// picture than in their single close-ups. Pressing one must leave the board open so that several
// pedals can be switched in a row.
TEST_P (TovViewMouseSized, PedalboardSwitchesToggleTheirPedalsAndPressesOffTheBoardLeave)
{
    RoomRig r (GetParam());
    for (const auto& c : pedalCases())
    {
        SCOPED_TRACE (c.name);
        r.open ("pedalboard");
        ASSERT_EQ (r.view.boardSwitches.count (c.name), 1u);
        auto& toggle = c.toggle (r.ui);
        const auto before = toggle.getToggleState();
        r.click (r.toView (r.view.boardSwitches.at (c.name).getCentre()), left);
        EXPECT_NE (toggle.getToggleState(), before);
        EXPECT_EQ (c.field (r.params), toggle.getToggleState());
        EXPECT_EQ (r.view.unit, "pedalboard");
    }
    // Given in view pixels without toView, so it is the top left corner at both sizes, well away
    // from the board.
    r.click ({ 4.0f, 4.0f }, left);
    EXPECT_TRUE (r.view.unit.isEmpty());
}

// One drag and its expected outcome. The slider starts at its minimum, the pointer moves straight
// up by upPixels, and the value must end at the given fraction of the range.
struct KnobCase
{
    const char* unit;
    const char* key;
    std::function<juce::Slider&(TovUi&)> slider;
    // May be null, as for the meter's width; the engine check is then skipped and the slider alone
    // is tested.
    std::function<double (const Params&)> field;
    // Held at the press and at each drag event, so a law that reads shift at either moment sees
    // the same keys.
    juce::ModifierKeys mods;
    // In view pixels, added after the mapping. The same travel has to give the same value at both
    // sizes, so the drag law must not scale with the fit.
    float upPixels;
    double fraction; // of the range, from the minimum
};

std::vector<KnobCase> knobCases()
{
    const auto threshold = [] (TovUi& u) -> juce::Slider&
    { return u.gateThreshold; };
    const auto thresholdField = [] (const Params& p)
    { return (double) p.gateThreshDb.load(); };
    const auto delayMode = [] (TovUi& u) -> juce::Slider&
    { return u.delayMode; };
    const auto delayModeField = [] (const Params& p)
    { return (double) p.delayMode.load(); };
    const auto width = [] (TovUi& u) -> juce::Slider&
    { return u.width; };
    // The threshold crosses its range in 600 px: 300 px gives 0.5 and 900 px stops at 1. With
    // shift the full range takes 2200 px, so 600 px gives about 0.27. For the delay mode, 23 / 48
    // = 0.48 rounds to position 0, 25 / 48 = 0.52 to 1, 71 / 48 = 1.48 to 1 and 73 / 48 = 1.52 to
    // 2; 150 px is past the 144 px end and stays at 3.
    return {
        { "gate", "gate_THRESHOLD", threshold, thresholdField, left, 600.0f, 1.0 },
        { "gate", "gate_THRESHOLD", threshold, thresholdField, left, 300.0f, 0.5 },
        { "gate", "gate_THRESHOLD", threshold, thresholdField, left, 900.0f, 1.0 },
        { "gate", "gate_THRESHOLD", threshold, thresholdField, shiftLeft, 600.0f, 600.0 / 2200.0 },
        // Four positions over 3 x 48 px whatever the shift key; the slider rounds to the
        // nearest position, so each change falls half way between two.
        { "delay", "delay_MODE", delayMode, delayModeField, left, 23.0f, 0.0 },
        { "delay", "delay_MODE", delayMode, delayModeField, left, 25.0f, 1.0 / 3.0 },
        { "delay", "delay_MODE", delayMode, delayModeField, left, 71.0f, 1.0 / 3.0 },
        { "delay", "delay_MODE", delayMode, delayModeField, shiftLeft, 73.0f, 2.0 / 3.0 },
        { "delay", "delay_MODE", delayMode, delayModeField, left, 150.0f, 1.0 },
        { "meter", "meter_WIDTH", width, nullptr, left, 300.0f, 0.5 },
    };
}

TEST_P (TovViewMouseSized, CloseUpKnobsFollowTheDragLawIntoTheEngine)
{
    for (const auto& c : knobCases())
    {
        SCOPED_TRACE (juce::String (c.key) + " up " + juce::String (c.upPixels) + (c.mods.isShiftDown() ? " shift" : ""));
        // A fresh rig for each case, so neither a value nor a half-finished drag carries over from
        // the row before.
        RoomRig r (GetParam());
        r.open (c.unit);
        auto& slider = c.slider (r.ui);
        // Starting from the minimum makes the fraction in the table the whole movement. The
        // synchronous notification lets the listeners run before the press follows.
        slider.setValue (slider.getMinimum(), juce::sendNotificationSync);

        const auto start = r.knobAt (c.unit, c.key);
        r.press (start, c.mods);
        // In small steps, as a real pointer moves.
        const int steps = 20;
        // Each position is worked out from the start, so no rounding builds up in the test itself.
        // The steps are small on purpose: 150 px in 20 steps is 7.5 px each, far less than the 24
        // px of half a mode position. A drag that went on from the slider's rounded value at each
        // move would never leave the first position.
        for (int i = 1; i <= steps; ++i)
            r.drag (start.translated (0.0f, -c.upPixels * (float) i / (float) steps), c.mods);

        const auto range = slider.getMaximum() - slider.getMinimum();
        // Half an interval allows for the slider's rounding to its nearest step. The small share
        // of the range covers a slider without steps, where the first term would be zero.
        EXPECT_NEAR (slider.getValue(), slider.getMinimum() + c.fraction * range, 0.5 * slider.getInterval() + 1.0e-6 * range);
        if (c.field)
        {
            // Compared with the slider and not with the expected fraction, so a failure here
            // points to the link into the engine and not to the drag law. The looser tolerance
            // leaves room for the engine's own number type.
            EXPECT_NEAR (c.field (r.params), slider.getValue(), 1.0e-3 * range);
        }
        // The values have been read by now, so it does not matter that the button goes up at the
        // start point and not where the drag ended.
        r.release (start);
    }
}

TEST_P (TovViewMouseSized, TurningBackPastTheTopMovesAtOnceAndMonoLocksOnlyTheWidth)
{
    RoomRig r (GetParam());
    r.open ("gate");
    auto& slider = r.ui.gateThreshold;
    slider.setValue (slider.getMinimum(), juce::sendNotificationSync);
    const auto start = r.knobAt ("gate", "gate_THRESHOLD");
    r.press (start, left);
    // 900 px is 300 px more than the full range needs, so the pointer is well past the point where
    // the slider reached its maximum.
    r.drag (start.translated (0.0f, -900.0f), left);
    EXPECT_DOUBLE_EQ (slider.getValue(), slider.getMaximum());
    r.drag (start.translated (0.0f, -840.0f), left);
    // Coming back 60 px from the top of the drag lowers the value by 60 / 600 = 0.1 of the range
    // at once. A value worked out from the whole travel since the press would be 840 / 600 = 1.4,
    // which is still clamped to the maximum.
    EXPECT_NEAR (slider.getValue(), slider.getMaximum() - 0.1 * (slider.getMaximum() - slider.getMinimum()), 0.05);
    r.release (start);

    // Set on the view directly, since the test needs the locked state and not the key that leads
    // to it.
    r.view.monoOn = true;
    r.open ("meter");
    // The master gets the same gesture as the width, which shows that the drag itself works in
    // this close-up and that the width stays put because of mono.
    for (auto* s : { &r.ui.width, &r.ui.master })
    {
        const auto key = s == &r.ui.width ? "meter_WIDTH" : "meter_MASTER";
        SCOPED_TRACE (key);
        // From the minimum an upward drag has room to show, so an unchanged width cannot be
        // mistaken for one that had already reached its end.
        s->setValue (s->getMinimum(), juce::sendNotificationSync);
        const auto at = r.knobAt ("meter", key);
        r.press (at, left);
        r.drag (at.translated (0.0f, -300.0f), left);
        r.release (at);
        if (s == &r.ui.width)
            EXPECT_DOUBLE_EQ (s->getValue(), s->getMinimum());
        else
            EXPECT_GT (s->getValue(), s->getMinimum());
    }
}

TEST_P (TovViewMouseSized, AFaderDraggedAlongItsWholeTrackMovesThirtyPercent)
{
    RoomRig r (GetParam());
    r.open ("eq");
    ASSERT_EQ (r.view.closeFaders.count ("eq"), 1u);
    // Held by reference: the press is expected to leave dragFader pointing at the element in the
    // view's own list, and the address of a copy would never match.
    const auto& faders = r.view.closeFaders.at ("eq");
    ASSERT_FALSE (faders.empty());
    // Takes at most the first six faders, and fewer if the list is shorter, so the index stays
    // within the vector.
    for (size_t i = 0; i < juce::jmin<size_t> (faders.size(), 6); ++i)
    {
        const auto& f = faders[i];
        SCOPED_TRACE (f.name);
        auto* slider = r.view.sliderFor (f.name);
        ASSERT_NE (slider, nullptr);
        slider->setValue (slider->getMinimum(), juce::sendNotificationSync);
        // Both ends are mapped to view pixels, so the drag covers the fader's whole drawn track
        // whatever the scale. It begins at the low end, where the slider has just been set.
        const auto lo = r.toView (f.lo), hi = r.toView (f.hi);
        r.press (lo, left);
        ASSERT_EQ (r.view.dragFader, &f);
        for (int k = 1; k <= 10; ++k)
            r.drag (lo + (hi - lo) * ((float) k / 10.0f), left);
        const auto range = slider->getMaximum() - slider->getMinimum();
        // The pointer travels the full track but the value moves by 0.3 of the range: a slider
        // spanning 20 units would rise by 6. One whole interval is allowed for rounding.
        EXPECT_NEAR (slider->getValue(), slider->getMinimum() + 0.3 * range, slider->getInterval() + 1.0e-6);
        r.release (hi);
        EXPECT_EQ (r.view.dragFader, nullptr);
    }
    // After the drags, the first band's slider and the engine's first band have to agree, which
    // shows that the fader's movement went further than the slider.
    EXPECT_NEAR (r.params.eqDb[0].load(), r.ui.eqBands[0].getValue(), 1.0e-4);
}

TEST_P (TovViewMouseSized, DelayInHoldModeHoldsOnlyWhilePressed)
{
    RoomRig r (GetParam());
    r.ui.delayMode.setValue (3.0, juce::sendNotificationSync);
    // Switched off first, so that in the first pass the final check can succeed only if the press
    // itself switched the delay on. In the second pass the delay is already on and must stay so.
    r.ui.delayToggle.setToggleState (false, juce::sendNotificationSync);
    std::vector<bool> holds;
    // The UI's own hook is kept and called from the recorder below. Without that call the recorder
    // would cut the wiring, and params.delayHold would no longer follow the press.
    const auto installed = r.view.onDelayHold;
    r.view.onDelayHold = [&] (bool held)
    {
        holds.push_back (held);
        installed (held);
    };

    for (const juce::String unitName : { "delay", "pedalboard" })
    {
        SCOPED_TRACE (unitName);
        holds.clear();
        r.open (unitName);
        // The same pedal has one switch in its own close-up and another on the board, each in its
        // own map and at its own place, and both have to behave as a hold key.
        const auto sw = unitName == "delay" ? r.view.switches.at ("delay") : r.view.boardSwitches.at ("delay");
        const auto at = r.toView (sw.getCentre());
        r.press (at, left);
        EXPECT_TRUE (r.view.delayHeld);
        EXPECT_TRUE (r.params.delayHold.load());
        r.release (at);
        EXPECT_FALSE (r.view.delayHeld);
        EXPECT_FALSE (r.params.delayHold.load());
        // The exact list also rules out repeats: one call at the press and one at the release, in
        // that order.
        EXPECT_EQ (holds, (std::vector<bool>{ true, false }));
        // The hold never switches the delay off.
        EXPECT_TRUE (r.ui.delayToggle.getToggleState());
    }
}

TEST_P (TovViewMouseSized, RightPressOnTheEqSwitchOpensItsMenuAndALeftPressSwitchesIt)
{
    RoomRig r (GetParam());
    int menus = 0;
    // Replaces the UI's hook, so the request for the menu is counted and no menu is put up during
    // the test.
    r.view.onEqMenu = [&menus]
    { ++menus; };
    r.open ("eq");
    const auto at = r.toView (r.view.switches.at ("eq").getCentre());
    const auto before = r.ui.eqToggle.getToggleState();
    r.click (at, right);
    EXPECT_EQ (menus, 1);
    EXPECT_EQ (r.ui.eqToggle.getToggleState(), before);
    // The same point with the other button: the toggle must change now while the menu count stays
    // at one, so the two buttons are told apart and do not both act.
    r.click (at, left);
    EXPECT_EQ (menus, 1);
    EXPECT_NE (r.ui.eqToggle.getToggleState(), before);
    EXPECT_EQ (r.params.eqOn.load(), r.ui.eqToggle.getToggleState());

    // A right press on another pedal's switch switches it like a left one.
    r.open ("comp");
    const auto comp = r.ui.compToggle.getToggleState();
    r.click (r.toView (r.view.switches.at ("comp").getCentre()), right);
    EXPECT_NE (r.ui.compToggle.getToggleState(), comp);
    EXPECT_EQ (menus, 1);
}

/** Every hook of the strip, counted. */
struct HookCounts
{
    int hide = 0, mono = 0, help = 0, office = 0, audio = 0, guide = 0;
    // Kept as a list and not as a count, since the value passed and the order of the calls matter:
    // true for on, false for off.
    std::vector<bool> power;

    // Replaces whatever hooks the main UI had set, so a press ends at these counters and no longer
    // reaches the UI's own handlers. The lambdas hold this, so the object has to stay where it is
    // and outlive the presses.
    void install (TovView& view)
    {
        view.onHideOverlay = [this]
        { ++hide; };
        view.onMono = [this]
        { ++mono; };
        view.onOpenHelpMap = [this]
        { ++help; };
        view.onOffice = [this]
        { ++office; };
        view.onAudioSetup = [this]
        { ++audio; };
        view.onGuideClick = [this] (Pt)
        { ++guide; };
        view.onPower = [this] (bool on)
        { power.push_back (on); };
    }
};

TEST_P (TovViewMouseSized, HelpStripKeysCallTheirHooks)
{
    RoomRig r (GetParam());
    HookCounts hooks;
    hooks.install (r.view);
    // The keys' rectangles are empty until a paint has laid them out, so this comes before the
    // first press. The assertions below would stop the test if that changed.
    r.paint();
    ASSERT_FALSE (r.view.helpKey.isEmpty());
    ASSERT_FALSE (r.view.monoKey.isEmpty());

    // The strip's rectangles are already in view pixels, so their centres are pressed without
    // toView.
    r.click (r.view.helpKey.getCentre(), left);
    EXPECT_EQ (hooks.help, 1);
    EXPECT_EQ (hooks.hide, 0) << "the help key does not hide the map first";

    r.click (r.view.monoKey.getCentre(), left);
    EXPECT_EQ (hooks.mono, 1);
    EXPECT_EQ (hooks.hide, 1);

    r.click (r.view.officeKey.getCentre(), left);
    EXPECT_EQ (hooks.office, 1);

    r.press (r.view.powerKey.getCentre(), left);
    // Checked between press and release: the power key acts as soon as it goes down.
    EXPECT_EQ (hooks.power, (std::vector<bool>{ false }));
    EXPECT_FALSE (r.view.powerOn);
    EXPECT_EQ (r.view.stripPressed, (int) TovView::stripPower);
    // The key lights fully at the press. The release then puts stripPressed back to -1, which
    // stands for no key.
    EXPECT_FLOAT_EQ (r.view.stripFlash[TovView::stripPower], 1.0f);
    r.release (r.view.powerKey.getCentre());
    EXPECT_EQ (r.view.stripPressed, -1);
    // The three come from the mono, office and power keys; the help key added none.
    EXPECT_EQ (hooks.hide, 3);
    EXPECT_EQ (hooks.guide, 4) << "the room passes every press on to the guide";
}

TEST_P (TovViewMouseSized, PowerKeyClosesAPedalCloseUpButKeepsTheLamps)
{
    for (const juce::String unitName : { "gate", "above" })
    {
        SCOPED_TRACE (unitName);
        RoomRig r (GetParam());
        HookCounts hooks;
        hooks.install (r.view);
        // Opened before the paint, so that the strip is laid out with the close-up showing, as it
        // would be when a user presses the key there.
        r.open (unitName);
        r.paint();
        ASSERT_FALSE (r.view.powerKey.isEmpty());
        r.click (r.view.powerKey.getCentre(), left);
        EXPECT_EQ (hooks.power, (std::vector<bool>{ false }));
        // The unit called above keeps its close-up when the power goes, while the gate's closes
        // and leaves an empty name.
        EXPECT_EQ (r.view.unit, unitName == "above" ? unitName : juce::String());
    }
}

TEST_P (TovViewMouseSized, TheAmpsPowerSwitchDoesWhatThePowerKeyDoes)
{
    RoomRig r (GetParam());
    HookCounts hooks;
    hooks.install (r.view);
    r.open ("amp");
    ASSERT_EQ (r.view.buttons.count ("amp"), 1u);
    // The switch's place according to the generator, taken through the amp close-up's camera. The
    // view has its own rectangle loaded from the art, and the two are compared before either is
    // relied on.
    const auto power = RoomArt::ampCamera.map (RoomArt::ampPowerSwitch);
    const auto loaded = r.view.buttons.at ("amp").at ("power");
    // Adds the distances between the top left corners and between the bottom right ones. Under
    // 0.05 picture pixels in total means that the generator's centre, pressed below, is the loaded
    // switch's centre too.
    EXPECT_LT (loaded.getTopLeft().getDistanceFrom (power.getTopLeft()) + loaded.getBottomRight().getDistanceFrom (power.getBottomRight()), 0.05f);

    // The jewel beside it is no switch: the close-up stays and the power with it.
    r.click (r.toView (RoomArt::ampCamera.map (RoomArt::ampJewel)), left);
    EXPECT_TRUE (hooks.power.empty());
    EXPECT_EQ (r.view.unit, "amp");

    // Off, as from the strip: the room shows again with its lamps out.
    r.click (r.toView (power.getCentre()), left);
    EXPECT_EQ (hooks.power, (std::vector<bool>{ false }));
    EXPECT_FALSE (r.view.powerOn);
    EXPECT_TRUE (r.view.unit.isEmpty());
}

TEST_P (TovViewMouseSized, WithThePowerOffOnlyTheMeterAnswersInTheRoom)
{
    RoomRig r (GetParam());
    HookCounts hooks;
    hooks.install (r.view);
    r.view.setPower (false);
    // The change is reported once, even though it was made by a call and not by a key.
    ASSERT_EQ (hooks.power, (std::vector<bool>{ false }));

    // Centres in picture pixels. Each of these must do nothing with the power off, so the unit has
    // to stay empty after every press.
    const Pt places[] = { RoomArt::pedalBox (0).getCentre(), RoomArt::ampHead.getCentre(), RoomArt::metronomeBox.getCentre(), RoomArt::tapeBox.getCentre(), RoomArt::paperBox.getCentre(), RoomArt::clockCase.getCentre(), RoomArt::frameBox (2).getCentre(), RoomArt::guitarTarget.getCentre() };
    for (const auto& place : places)
    {
        SCOPED_TRACE (place.toString());
        r.click (r.toView (place), left);
        EXPECT_TRUE (r.view.unit.isEmpty());
    }
    EXPECT_EQ (hooks.audio, 0);
    // With the power off the meter calls the audio setup hook straight from the room and opens no
    // close-up. With the power on, the same press opens the meter's close-up and the hook count
    // stays at 1.
    r.click (r.toView (RoomArt::meterBox.getCentre()), left);
    EXPECT_EQ (hooks.audio, 1);
    EXPECT_TRUE (r.view.unit.isEmpty());

    // With the power on the same places open their units.
    r.view.setPower (true);
    r.click (r.toView (RoomArt::meterBox.getCentre()), left);
    EXPECT_EQ (r.view.unit, "meter");
    EXPECT_EQ (hooks.audio, 1);
}

TEST_P (TovViewMouseSized, RoomPressesOpenTheirUnits)
{
    const std::pair<Pt, const char*> cases[] = {
        { RoomArt::pedalBox (4).getCentre(), "delay" },
        { { 705.0f, RoomArt::pedalTop + RoomArt::pedalHeight + 6.0f }, "pedalboard" }, // the board's front, below the pedals
        { RoomArt::metronomeBox.getCentre(), "metronome" },
        { RoomArt::tapeBox.getCentre(), "tape" },
        { RoomArt::meterBox.getCentre(), "meter" },
        { RoomArt::paperBox.getCentre(), "paper" },
        { RoomArt::clockCase.getCentre(), "clock" },
        { RoomArt::frameBox (3).getCentre(), "frame3" },
        { RoomArt::ampHead.getCentre(), "amp" },
    };
    RoomRig r (GetParam());
    for (const auto& [place, name] : cases)
    {
        SCOPED_TRACE (name);
        // Back to the room for each row. The pedal and the board are not closed by a second press
        // below, so without this their close-up would take the next row's press.
        r.open ({});
        r.click (r.toView (place), left);
        EXPECT_EQ (r.view.unit, juce::String (name));
        // A second press on the same unit in the room closes it again.
        if (juce::String (name) != "pedalboard" && juce::String (name) != "delay")
        {
            // The first press has set the unit. Holding the zoom at 0 keeps the room in view, so
            // the second press is judged as one in the room and not as one inside the close-up.
            r.view.zoom = 0.0f;
            r.click (r.toView (place), left);
            EXPECT_TRUE (r.view.unit.isEmpty());
        }
    }
}

TEST_P (TovViewMouseSized, MeterAndClockKeys)
{
    RoomRig r (GetParam());
    HookCounts hooks;
    hooks.install (r.view);
    r.open ("meter");
    // A pointer that can be null when there are no keys to give, so it is checked before it is
    // used.
    const auto* keys = r.view.meterBtns();
    ASSERT_NE (keys, nullptr);
    ASSERT_EQ (keys->count ("audio"), 1u);
    r.press (r.toView (keys->at ("audio").getCentre()), left);
    EXPECT_EQ (hooks.audio, 1);
    // The key's name says which key was pressed last, and the flash says how strongly it is lit: 1
    // at the press, 0 after the release. The release point is the origin, so letting go need not
    // happen over the key.
    EXPECT_EQ (r.view.pressedKey, "audio");
    EXPECT_FLOAT_EQ (r.view.pressedFlash, 1.0f);
    r.release ({});
    EXPECT_FLOAT_EQ (r.view.pressedFlash, 0.0f);

    r.open ("clock");
    const auto hits = r.view.clockButtons();
    ASSERT_EQ (hits.size(), 8u);
    // Presses the key with the given id. The clock's rectangles come in view pixels, so unlike the
    // meter's key they are used without toView.
    const auto pressId = [&] (int id)
    {
        for (const auto& h : hits)
            if (h.id == id)
                r.click (h.rect.getCentre(), left);
    };
    pressId (10);
    pressId (10);
    // Two presses of the same key add up to 30 minutes, 30 x 60000 = 1,800,000 ms, and leave the
    // clock in mode 2.
    EXPECT_EQ (r.view.countdownMs, (juce::int64) 30 * 60000);
    EXPECT_EQ (r.view.clockMode, 2);
    pressId (1);
    EXPECT_EQ (r.view.clockMode, 1);
    // Pressed while another mode is showing: the countdown is cleared, but the mode set by key 1
    // stays.
    pressId (20);
    EXPECT_EQ (r.view.countdownMs, 0);
    EXPECT_EQ (r.view.clockMode, 1);
    EXPECT_EQ (r.view.unit, "clock");
}

TEST_P (TovViewMouseSized, TunerCellsAnswerThroughTheCoverFit)
{
    RoomRig r (GetParam());
    r.open ("guitar");
    auto& tuner = r.rig.core.tuner;
    // The view works on the core's own tuner and not on a copy, so the checks below can read the
    // results from the core.
    ASSERT_EQ (r.view.tuner, &tuner);
    // Fetches the cells afresh for each press, so a layout that depends on the tuner's state is
    // always the current one, and returns the centre in view pixels. A missing kind fails the test
    // and gives the origin.
    const auto cellOf = [&r] (int kind)
    {
        for (const auto& c : r.view.tunerCells())
            if (c.kind == kind)
                return r.toView (c.rect.getCentre());
        ADD_FAILURE() << "no tuner cell of kind " << kind;
        return Pt();
    };

    const auto mute = tuner.mute.load();
    r.click (cellOf (1), left);
    EXPECT_NE (tuner.mute.load(), mute);
    r.click (cellOf (3), left);
    EXPECT_FLOAT_EQ (tuner.referenceHz, 441.0f);
    // Switched on and then off, in this order, so each check needs its own press to have worked:
    // the second cannot succeed on the state the first one left.
    r.click (cellOf (5), left);
    EXPECT_TRUE (tuner.chromatic);
    r.click (cellOf (4), left);
    EXPECT_FALSE (tuner.chromatic);
    EXPECT_EQ (r.view.unit, "guitar");
}

TEST_P (TovViewMouseSized, TheMetronomesRunAndTapKeysAnswerThroughTheCoverFit)
{
    RoomRig r (GetParam());
    r.open ("metronome");
    auto& metronome = r.rig.core.metronome;
    ASSERT_EQ (r.view.buttons.count ("metronome"), 1u);
    const auto& keys = r.view.buttons.at ("metronome");
    ASSERT_EQ (keys.count ("run"), 1u);
    ASSERT_EQ (keys.count ("tap"), 1u);

    ASSERT_FALSE (metronome.running.load());
    r.press (r.toView (keys.at ("run").getCentre()), left);
    EXPECT_EQ (r.view.pressedKey, "run");
    // Read before the release, so the run key starts the metronome when it goes down.
    EXPECT_TRUE (metronome.running.load());
    r.release (r.toView (keys.at ("run").getCentre()));
    r.click (r.toView (keys.at ("tap").getCentre()), left);
    // Still the tap key after its release: the name of the last key is kept, and the run key
    // pressed earlier has been replaced.
    EXPECT_EQ (r.view.pressedKey, "tap");
    r.click (r.toView (keys.at ("run").getCentre()), left);
    EXPECT_FALSE (metronome.running.load());
    EXPECT_EQ (r.view.unit, "metronome");
}

TEST_P (TovViewMouseSized, APressOnAListedPresetLoadsItThroughThePapersCamera)
{
    // Declared before the rig, so it is in force when the main UI is built and ends only after the
    // UI has been destroyed.
    tov::test::ScopedHome home ("tov-mouse-paper");
    RoomRig r (GetParam());
    ASSERT_TRUE (r.view.onSavePreset);
    ASSERT_TRUE (r.view.onSavePreset ("Clean"));
    ASSERT_TRUE (r.view.onSavePreset ("Lead"));
    r.open ("paper");
    // The list is read again after the two saves, so both files are in it before a row is pressed.
    r.view.refreshPresetFiles();
    ASSERT_EQ (r.view.presetFiles.size(), 2);

    // Paper units reach the view through the close-up's screen quad under the cover fit.
    auto quad = r.view.closeQuad ("paper");
    // The corners are moved into view pixels before the camera is made from them, so what the
    // camera projects is a point to press and needs no further mapping.
    for (auto& corner : quad)
        corner = corner.transformedBy (r.view.cover);
    const auto camera = ZB::Persp::fromQuad (quad);
    ASSERT_TRUE (camera.ok);

    // Row 1 before row 0, so each pass expects a different file from the one loaded before it, and
    // a press that did nothing would be noticed.
    for (int i : { 1, 0 })
    {
        SCOPED_TRACE (i);
        const auto hits = r.view.paperRows();
        // A hit's id is the index into presetFiles. The row is looked up by it, so the test does
        // not depend on the order of the hits.
        const auto row = std::find_if (hits.begin(), hits.end(), [i] (const TovView::Hit& h) { return h.id == i; });
        ASSERT_NE (row, hits.end());
        // The sheet measures 630 x 891 paper units; the row's centre is given in them and comes
        // back in view pixels.
        const auto at = RoomTest::faceToView (camera, row->rect.getCentre(), 630.0, 891.0);
        r.click ({ (float) at.x, (float) at.y }, left);
        EXPECT_EQ (r.view.paperLoaded, r.view.presetFiles[i]);
    }
    EXPECT_EQ (r.view.unit, "paper");
}

TEST_P (TovViewMouseSized, TheNameFieldSelectsByDragAndByWordThroughThePapersCamera)
{
    tov::test::ScopedHome home ("tov-mouse-paper-field");
    RoomRig r (GetParam());
    r.open ("paper");
    r.view.refreshPresetFiles();
    // The words lie at 0 to 4, 5 to 9 and 10 to 13, with single spaces between them; the caret
    // positions expected below count from this text.
    r.view.paperInput.text = "deep blue sea";

    auto quad = r.view.closeQuad ("paper");
    for (auto& corner : quad)
        corner = corner.transformedBy (r.view.cover);
    const auto camera = ZB::Persp::fromQuad (quad);
    ASSERT_TRUE (camera.ok);
    // Paper units of the name field's line, through the close-up's camera into the view.
    const auto field = [&] (float x, float y)
    {
        const auto at = RoomTest::faceToView (camera, { x, y }, 630.0, 891.0);
        return Pt ((float) at.x, (float) at.y);
    };
    // The x of the caret position before character n: the field's left edge at 108 plus the width
    // of the first n characters as the view itself measures it, so no font widths are written into
    // the test.
    const auto xOf = [&] (int n)
    { return 108.0f + r.view.paperTextX (n); };

    r.press (field (xOf (2), 250.0f), left);
    ASSERT_TRUE (r.view.paperSelecting);
    // One unit past the boundary, still much nearer to position 7 than to 8. The anchor stays
    // where the press put it and the caret follows the pointer, which selects from 2 to 7.
    r.drag (field (xOf (7) + 1.0f, 250.0f), left);
    EXPECT_EQ (r.view.paperInput.anchor, 2);
    EXPECT_EQ (r.view.paperInput.caret, 7);
    r.release (field (xOf (7), 250.0f));
    EXPECT_FALSE (r.view.paperSelecting);

    // Position 6 lies inside the second word, so the selection grows to 5 to 9, which is "blue"
    // without the spaces on either side.
    r.view.mouseDoubleClick (eventAt (r.view, field (xOf (6), 250.0f), left));
    EXPECT_EQ (r.view.paperInput.anchor, 5);
    EXPECT_EQ (r.view.paperInput.caret, 9);

    // Below the field a double click leaves the selection as it was.
    r.view.mouseDoubleClick (eventAt (r.view, field (xOf (1), 300.0f), left));
    EXPECT_EQ (r.view.paperInput.anchor, 5);
    EXPECT_EQ (r.view.paperInput.caret, 9);
    EXPECT_EQ (r.view.unit, "paper");
}

TEST_P (TovViewMouseSized, TheWheelOverTheRecentListMovesOneRowPer71Ms)
{
    RoomRig r (GetParam());
    r.open ("tape");
    ASSERT_NE (r.view.tape, nullptr);
    // A clock the test moves by hand. It starts far from zero, so the first turn of the wheel is
    // not held back, and no real waiting is needed.
    juce::uint32 now = 900000;
    r.view.tapeClock = [&now]
    { return now; };
    // Seven entries in a list file of the test's own, read by the deck now.
    struct RecentList
    {
        juce::File folder = tov::test::makeUniqueFolder ("tov-mouse-recent");
        // The list file's path is set before writeRecent runs, so the write goes to the test's own
        // folder. The songs are names only; no sound files are created, as the list needs just
        // their paths.
        explicit RecentList (size_t entries)
        {
            ZB::Tape::recentFileForTests = folder.getChildFile ("tape.json");
            std::vector<ZB::Tape::Loop> list (entries);
            for (size_t i = 0; i < entries; ++i)
                list[i].file = folder.getChildFile ("song " + juce::String ((int) i) + ".wav").getFullPathName();
            ZB::Tape::writeRecent (list);
        }
        // Clears the path before the folder it points into is deleted. Being a destructor, it also
        // runs when an assertion ends the test early.
        ~RecentList()
        {
            ZB::Tape::recentFileForTests = juce::File();
            folder.deleteRecursively();
        }
    } recent (7);
    // Marks the list as out of date, so that the next call reads the file just written and not an
    // earlier list.
    r.view.tapeRecentStale = true;
    ASSERT_EQ (r.view.recentLoops().size(), 7u);
    // Seven entries in six rows leave 7 - 6 = 1 row to scroll, so the position can only be 0 or 1.
    ASSERT_EQ (r.view.tapeRows(), 6);

    // A point of the deck's 1840 x 520 canvas on the close-up's screen, in view pixels.
    const auto q = r.view.closeQuad ("tape");
    // Blends along the top and bottom edges by u and then between them by v, with the corners
    // running clockwise from the top left. For (1500, 200), u is 1500 / 1840 = 0.82 and v is 200 /
    // 520 = 0.38.
    const auto onCanvas = [&] (float cx, float cy)
    {
        const auto u = cx / 1840.0f, v = cy / 520.0f;
        const auto top = q[0] + (q[1] - q[0]) * u, bottom = q[3] + (q[2] - q[3]) * u;
        return r.toView (top + (bottom - top) * v);
    };
    const auto wheel = [&] (Pt at, float deltaY)
    {
        juce::MouseWheelDetails details{};
        details.deltaY = deltaY;
        r.view.mouseWheelMove (eventAt (r.view, at), details);
    };

    wheel (onCanvas (1500.0f, 200.0f), -0.2f);
    EXPECT_EQ (r.view.recentScroll(), 1);
    // After 70 ms the upward turn is ignored. One more millisecond makes 71 since the last move
    // and the row changes, so the ignored turn must not have started the wait again.
    now += 70;
    wheel (onCanvas (1500.0f, 200.0f), 0.2f);
    EXPECT_EQ (r.view.recentScroll(), 1);
    now += 1;
    wheel (onCanvas (1500.0f, 200.0f), 0.2f);
    EXPECT_EQ (r.view.recentScroll(), 0);
    // Left of the list the wheel is not the deck's.
    now += 100;
    wheel (onCanvas (1100.0f, 200.0f), -0.2f);
    EXPECT_EQ (r.view.recentScroll(), 0);
}

TEST_P (TovViewMouseSized, NeighboursSwitchAndNearPressesStay)
{
    RoomRig r (GetParam());
    r.open ("gate");
    const auto& others = r.view.closeOthers.at ("gate");
    ASSERT_EQ (others.count ("comp"), 1u);
    // A press on a neighbouring pedal drawn in this close-up goes straight to that pedal, without
    // a stop in the room.
    r.click (r.toView (others.at ("comp").getCentre()), left);
    EXPECT_EQ (r.view.unit, "comp");

    // Just outside the body but within 12 picture pixels: the close-up stays.
    r.open ("gate");
    const auto body = r.view.bodies.at ("gate");
    r.click (r.toView ({ body.getX() - 6.0f, body.getCentreY() }), left);
    EXPECT_EQ (r.view.unit, "gate");
    // 30 picture pixels is beyond the margin of 12, so this press closes the unit, while the one
    // at 6 did not.
    r.click (r.toView ({ body.getX() - 30.0f, body.getCentreY() }), left);
    EXPECT_TRUE (r.view.unit.isEmpty());
}

TEST_P (TovViewMouseSized, HoverFollowsPedalsAndStripKeys)
{
    RoomRig r (GetParam());
    // Needed for the office key used below, whose rectangle is laid out by the paint.
    r.paint();
    r.view.mouseMove (eventAt (r.view, r.toView (RoomArt::pedalBox (2).getCentre())));
    EXPECT_EQ (r.view.hoverName, "drive");
    r.view.mouseMove (eventAt (r.view, r.toView (RoomArt::ampHead.getCentre())));
    EXPECT_EQ (r.view.hoverName, "amp");
    r.view.mouseMove (eventAt (r.view, r.view.officeKey.getCentre()));
    EXPECT_EQ (r.view.stripHovered, (int) TovView::stripOffice);
    // Moving onto the strip has to clear the room's hover name, or the amp would stay marked while
    // a key is marked too.
    EXPECT_TRUE (r.view.hoverName.isEmpty());
    r.view.mouseExit (eventAt (r.view, {}));
    EXPECT_EQ (r.view.stripHovered, -1);
}

// One press on the note. stillOpen is about the close-up and notePresent about the note itself,
// since either can go without the other.
struct NoteCase
{
    const char* what;
    Pt notePixel; // in the note's 720 x 720 close-up; (-1, -1) for a press off the note
    bool keep;
    std::vector<bool> answers;
    bool stillOpen, notePresent;
};

TEST_P (TovViewMouseSized, NoteCloseUpAnswersThroughItsWords)
{
    // Accepting leaves both the close-up and the note. Declining closes the close-up and removes
    // the note, unless keep is set. The text does nothing, and a press beside the note closes the
    // close-up but leaves the note on the wall.
    const std::vector<NoteCase> cases{
        { "accept", { 200.0f, 600.0f }, false, { true }, true, true },
        { "both words overlap: accept wins", { 350.0f, 600.0f }, false, { true }, true, true },
        { "decline", { 500.0f, 600.0f }, false, { false }, false, false },
        { "decline keeping the note", { 500.0f, 600.0f }, true, { false }, false, true },
        { "the note's text", { 360.0f, 300.0f }, false, {}, true, true },
        { "beside the note", { -1.0f, -1.0f }, false, {}, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RoomRig r (GetParam());
        r.view.setNote (ZB::Postit::Kind::yellow, "New version", "Version 2 is here.", "Update", "Later", c.keep);
        // A square quad so note pixels lie at a fixed offset in the picture.
        const Pt origin{ 590.0f, 150.0f };
        // Replaces the loaded quad with an upright 720 x 720 square, so a note pixel needs only
        // the origin added. (200, 600) becomes (790, 750) in the picture and, at the scale of
        // 0.56, (442.4, 420) in the view.
        r.view.screenQuads["note_yellow"] = { origin, origin.translated (720.0f, 0.0f), origin.translated (720.0f, 720.0f), origin.translated (0.0f, 720.0f) };
        r.open ("note_yellow");
        // Makes sure that open found a close-up picture for the note and set the zoom. At zoom 0
        // the press would be tested against the room instead.
        ASSERT_GT (r.view.zoom, 0.5f);
        std::vector<bool> answers;
        r.view.onUpdateAnswer = [&answers] (bool yes)
        { answers.push_back (yes); };

        const auto at = c.notePixel.x < 0.0f ? Pt (4.0f, 4.0f) : r.toView (origin + c.notePixel);
        // The hover is checked before the click, since declining may remove the note and its words
        // with it. 1 stands for the accepting word and 2 for the declining one.
        r.view.mouseMove (eventAt (r.view, at));
        if (!c.answers.empty())
        {
            EXPECT_EQ (r.view.note.hover, c.answers.front() ? 1 : 2);
        }
        r.click (at, left);
        EXPECT_EQ (answers, c.answers);
        EXPECT_EQ (r.view.unit.isNotEmpty(), c.stillOpen);
        EXPECT_EQ (r.view.note.title.isNotEmpty(), c.notePresent);
    }
}

TEST_P (TovViewMouseSized, APressOnTheNoteInTheRoomOpensItsCloseUp)
{
    for (const auto kind : { ZB::Postit::Kind::yellow, ZB::Postit::Kind::blue, ZB::Postit::Kind::pink })
    {
        const auto name = "note_" + ZB::Postit::colourWord (kind);
        SCOPED_TRACE (name);
        RoomRig r (GetParam());
        r.view.setNote (kind, "Audio", "Audio is handled by your DAW.", {}, "ok", false);
        r.paint();
        // The midpoint of two opposite corners, which lies inside the note even when it hangs at
        // an angle.
        const auto centre = (RoomArt::noteQuad()[0] + RoomArt::noteQuad()[2]) * 0.5f;
        r.click (r.toView (centre), left);
        EXPECT_EQ (r.view.unit, name);

        // With the power off the note still answers.
        r.open ({});
        // The close-up is left first and the power switched off after that, so the press that
        // follows is one in the dark room. The note is an exception there, just as the meter is.
        r.view.setPower (false);
        r.paint();
        r.click (r.toView (centre), left);
        EXPECT_EQ (r.view.unit, name);
    }
}

TEST_P (TovViewMouseSized, FrameCloseUpPressesChooseOrClearThePicture)
{
    RoomRig r (GetParam());
    int chooserOpened = 0;
    // Stands in for the real file dialog: it counts the request and drops the callback, so no
    // window appears and no picture is ever chosen.
    r.view.launchChooser = [&chooserOpened] (juce::FileChooser&, std::function<void (const juce::FileChooser&)>)
    { ++chooserOpened; };
    r.open ("frame2");
    const auto q = r.view.closeQuad ("frame2");
    const auto centre = r.toView ((q[0] + q[2]) * 0.5f);
    ASSERT_TRUE (r.view.frameHit ("frame2", centre));

    const auto generation = r.view.frameGeneration[2];
    r.click (centre, left);
    EXPECT_EQ (chooserOpened, 1);
    // Asking for a picture must not touch the present one: the generation may change only once a
    // file has been chosen, and here that never happens.
    EXPECT_EQ (r.view.frameGeneration[2], generation);

    r.click (centre, right);
    EXPECT_EQ (chooserOpened, 1);
    // A changed generation shows that the picture was cleared. The chooser count above stays at 1,
    // so the right button did not open the dialog as well.
    EXPECT_NE (r.view.frameGeneration[2], generation);
    EXPECT_EQ (r.view.unit, "frame2");
}

TEST_P (TovViewMouseSized, GeometryLookups)
{
    RoomRig r (GetParam());
    // No screen at all: a zero quad, which no point hits.
    r.view.screenQuads.erase ("gate");
    r.view.screens.erase ("gate");
    EXPECT_FALSE (r.view.frameHit ("gate", r.toView ({ 0.0f, 0.0f })));
    EXPECT_FALSE (r.view.nearCloseUnit ("nothing here", { 100.0f, 100.0f }));
    EXPECT_TRUE (r.view.hasClose ("gate"));
    EXPECT_FALSE (r.view.hasClose ("gate_x"));

    // A body counts on its own, 12 picture pixels around it, whatever the knobs.
    const auto body = r.view.bodies.at ("gate");
    EXPECT_TRUE (r.view.nearCloseUnit ("gate", r.toView ({ body.getRight() + 11.0f, body.getCentreY() })));
    // 14 picture pixels are 7.8 view pixels at the smaller size. A margin of 12 measured in view
    // pixels would wrongly accept this point, so the check shows that the margin is measured in
    // the picture.
    EXPECT_FALSE (r.view.nearCloseUnit ("gate", r.toView ({ body.getRight() + 14.0f, body.getCentreY() })));
    r.view.bodies.erase ("gate");
    // Without it the knobs, switch, LEDs and the rest make the box.
    const auto& knob = r.view.closeKnobs.at ("gate").front();
    // 11 pixels beyond the knob's left edge. The box includes the whole knob and is widened by 12,
    // so the point counts even though the body is gone.
    EXPECT_TRUE (r.view.nearCloseUnit ("gate", r.toView (knob.px.translated (-knob.r - 11.0f, 0.0f))));

    // The grabbed fader's projection: 0 at lo, 1 at hi, unclamped beyond.
    EXPECT_FLOAT_EQ (r.view.faderT ({ 10.0f, 10.0f }), 0.0f);
    const TovView::Fader fader{ "eq_100", { 100.0f, 900.0f }, { 100.0f, 100.0f }, 3.0f };
    r.view.dragFader = &fader;
    // The track runs from y = 900 up to y = 100, 800 pixels long. A step of 40 sideways does not
    // count, so this is 0; y = 500 gives 400 / 800 = 0.5, and y = -700 gives 1600 / 800 = 2.
    EXPECT_NEAR (r.view.faderT (r.toView ({ 140.0f, 900.0f })), 0.0f, 1.0e-5f);
    EXPECT_NEAR (r.view.faderT (r.toView ({ 100.0f, 500.0f })), 0.5f, 1.0e-5f);
    EXPECT_NEAR (r.view.faderT (r.toView ({ 100.0f, -700.0f })), 2.0f, 1.0e-5f);
    // The pointer refers to a local fader, so it is cleared before that fader goes out of scope
    // ahead of the view.
    r.view.dragFader = nullptr;
}

TEST (TovViewMouse, AbandonedGesturesNeitherContinueNorFinish)
{
    // Each gesture is started by a real press, abandoned as the closing editor does, then the
    // pointer carries on as if the button were still down and is released.
    struct Case
    {
        const char* name;
        std::function<Pt (RoomRig&)> start; // presses, returns where the pointer is
        // Returned as text, so sliders, flags and loop points can all be compared in the same way.
        // Where a setting reaches the engine, both values are in the text.
        std::function<juce::String (RoomRig&)> state; // what a continued drag or release would change
    };
    const auto sliderText = [] (juce::Slider& s)
    { return juce::String (s.getValue()); };
    const Case cases[] = {
        { "knob", [] (RoomRig& r)
          {
              r.open ("gate");
              r.ui.gateThreshold.setValue (r.ui.gateThreshold.getMinimum(), juce::sendNotificationSync);
              const auto at = r.knobAt ("gate", "gate_THRESHOLD");
              r.press (at, left);
              EXPECT_NE (r.view.dragKnob, nullptr);
              return at; },
          [sliderText] (RoomRig& r)
          { return sliderText (r.ui.gateThreshold) + " " + juce::String (r.params.gateThreshDb.load()); } },
        { "fader", [] (RoomRig& r)
          {
              r.open ("eq");
              const auto& f = r.view.closeFaders.at ("eq").front();
              const auto at = r.toView (f.lo);
              r.press (at, left);
              EXPECT_EQ (r.view.dragFader, &f);
              return at; },
          [sliderText] (RoomRig& r)
          { return sliderText (r.ui.eqBands[0]) + " " + juce::String (r.params.eqDb[0].load()); } },
        { "strip key", [] (RoomRig& r)
          {
              r.paint();
              const auto at = r.view.powerKey.getCentre();
              r.press (at, left);
              EXPECT_EQ (r.view.stripPressed, (int) TovView::stripPower);
              return at; },
          [] (RoomRig& r)
          { return juce::String ((int) r.view.powerOn); } },
        { "drawn loop", [] (RoomRig& r)
          {
              r.open ("tape");
              auto& tape = *r.view.tape;
              // A loop from 1 to 3 seconds with looping off is one that an ordinary release would
              // start playing, so a release that was still being handled would change the recorded
              // state.
              tape.loop = false;
              tape.a = 1.0;
              tape.b = 3.0;
              r.view.tapeDrag = 1; // as a press on the deck's time line leaves it
              return Pt (300.0f, 200.0f); },
          [] (RoomRig& r)
          { return juce::String ((int) r.view.tape->loop.load()) + " " + juce::String (r.view.tape->a.load()) + " " + juce::String (r.view.tape->b.load()); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RoomRig r;
        const auto at = c.start (r);
        const auto before = c.state (r);

        // Has to clear each kind of gesture, so all the drag fields are checked for every case and
        // not just the one that the case started.
        r.view.abandonInput();
        EXPECT_EQ (r.view.dragKnob, nullptr);
        EXPECT_EQ (r.view.dragSlider, nullptr);
        EXPECT_EQ (r.view.dragFader, nullptr);
        EXPECT_EQ (r.view.stripPressed, -1);
        EXPECT_EQ (r.view.tapeDrag, 0);

        // Moves both ways at once, up to 400 pixels each, so a drag that was still alive would
        // change its value whichever direction it follows. For the knob 400 px would be two thirds
        // of the range.
        for (int i = 1; i <= 10; ++i)
            r.drag (at.translated (40.0f * (float) i, -40.0f * (float) i), left);
        r.release (at.translated (400.0f, -400.0f));
        EXPECT_EQ (c.state (r), before);
        EXPECT_EQ (r.view.stripPressed, -1);
    }
}

TEST (TovViewMouse, ReleasingADrawnLoopPlaysItOnlyWhenLongerThanAQuarterSecond)
{
    struct Case
    {
        int drag;
        double a, b;
        bool loops;
    };
    // Drag kind 1 loops only when b - a is more than 0.25. From 1.0 to 1.25 is exactly that, as
    // both numbers are exact in binary, and must not loop. Kinds 2 and 3 do not start the loop,
    // however long it is.
    const Case cases[] = { { 1, 1.0, 3.0, true }, { 1, 1.0, 1.25, false }, { 1, 1.0, 1.2, false }, { 2, 1.0, 3.0, false }, { 3, 1.0, 3.0, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.drag) + ": " + juce::String (c.a) + " .. " + juce::String (c.b));
        RoomRig r;
        auto& tape = *r.view.tape;
        tape.loop = false;
        tape.a = c.a;
        tape.b = c.b;
        // Speed and cap are given different values, so the check below can tell whether the
        // release copied one into the other: the cap becomes 0.9 when the loop starts and stays at
        // 0.8 when it does not.
        tape.speed = 0.9f;
        tape.cap = 0.8f;
        r.open ("tape");
        // Set directly in place of a press on the time line, so the release is tested with exactly
        // these loop points.
        r.view.tapeDrag = c.drag;
        r.release ({ 300.0f, 200.0f });
        EXPECT_EQ (tape.loop.load(), c.loops);
        EXPECT_FLOAT_EQ (tape.cap.load(), c.loops ? 0.9f : 0.8f);
        // The drag ends in every case, including those where no loop was started.
        EXPECT_EQ (r.view.tapeDrag, 0);
    }
}
} // namespace

#endif
} // namespace TOV_UNITY_ID
