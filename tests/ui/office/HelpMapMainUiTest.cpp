// The help map as the main UI runs it: where it may open, the help chips and presses that
// close it, switching between room and office, the views' help-open marks, the debug start,
// and pictures of the map over the generated room and office.

#include "../editor/TovUiTestSupport.h"
#include "../foundation/ArtTestSupport.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

namespace
{
    using tovuitest::Rig;
    using Pt = juce::Point<float>;

    juce::MouseEvent pressAt (juce::Component& c, Pt p)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::ModifierKeys left{ juce::ModifierKeys::leftButtonModifier };
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, left, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c, now, p, now, 1, false);
    }

    void click (juce::Component& c, Pt p)
    {
        c.mouseDown (pressAt (c, p));
        c.mouseUp (pressAt (c, p));
    }

    /** Paints the main UI once, as the screen would: the views place their help chips. */
    juce::Image snapshotOf (TovUi& ui)
    {
        return ui.createComponentSnapshot (ui.getLocalBounds());
    }

    /** The map is shown exactly when both views draw their help chips open. */
    void expectMapShown (TovUi& ui, bool shown)
    {
        EXPECT_EQ (ui.helpMap.isVisible(), shown);
        EXPECT_EQ (ui.view->helpOpen, shown);
        EXPECT_EQ (ui.office->helpOpen, shown);
    }

    void expectDarkChipFill (juce::Colour c)
    {
        EXPECT_LT (std::abs (c.getRed() - 0x17), 12) << c.toString();
        EXPECT_LT (std::abs (c.getGreen() - 0x17), 12) << c.toString();
        EXPECT_LT (std::abs (c.getBlue() - 0x1a), 12) << c.toString();
    }

    void expectGoldenDot (juce::Colour c)
    {
        EXPECT_GT (c.getRed(), 140) << c.toString();
        EXPECT_GT (c.getRed(), c.getBlue() + 70) << c.toString();
    }

    juce::Colour pixel (const juce::Image& image, Pt p)
    {
        return image.getPixelAt (juce::roundToInt (p.x), juce::roundToInt (p.y));
    }
} // namespace

TEST (HelpMapMainUi, OpensOnlyWhereThePlaceCanShowIt)
{
    struct Case
    {
        const char* name;
        std::function<void (TovUi&)> setUp;
        bool opens;
        int place;
    };
    const std::vector<Case> cases{
        { "room overview, power on", [] (TovUi&) {}, true, 0 },
        { "room with a close-up open", [] (TovUi& ui)
          { ui.view->unit = "amp"; },
          false,
          0 },
        { "room in the dark", [] (TovUi& ui)
          { ui.view->powerOn = false; },
          false,
          0 },
        { "office, wide view", [] (TovUi& ui)
          { ui.showOffice (true); },
          true,
          1 },
        { "office, telephone", [] (TovUi& ui)
          {
              ui.showOffice (true);
              ui.office->view = OfficeView::View::phone;
          },
          false,
          1 },
        { "office, note close-up", [] (TovUi& ui)
          {
              ui.showOffice (true);
              ui.office->view = OfficeView::View::noteCloseUp;
          },
          false,
          1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        auto& ui = rig.build();
        c.setUp (ui);
        // Last opened over the other place: an opening switches the list, a refusal keeps it.
        ui.helpMap.place = 1 - c.place;

        ui.openHelpMap();
        expectMapShown (ui, c.opens);
        EXPECT_EQ (ui.helpMap.place, c.opens ? c.place : 1 - c.place);

        // The help chip does the same as the opening it asks for.
        ui.closeHelpMap();
        (c.place == 1 ? ui.office->onHelpChip : ui.view->onOpenHelpMap)();
        expectMapShown (ui, c.opens);
    }
}

TEST (HelpMapMainUi, TheHelpChipsToggleAndPressesElsewhereClose)
{
    struct Case
    {
        const char* name;
        bool inOffice;
    };
    for (const auto& c : { Case{ "room", false }, Case{ "office", true } })
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        auto& ui = rig.build();
        if (c.inOffice)
            ui.showOffice (true);
        auto& chip = c.inOffice ? ui.office->onHelpChip : ui.view->onOpenHelpMap;
        auto& dismiss = c.inOffice ? ui.office->onHelpDismiss : ui.view->onHideOverlay;

        chip();
        expectMapShown (ui, true);
        chip();
        expectMapShown (ui, false);
        dismiss();
        expectMapShown (ui, false);
        EXPECT_EQ (ui.officeShown, c.inOffice);

        chip();
        dismiss();
        expectMapShown (ui, false);
    }
}

TEST (HelpMapMainUi, AClickElsewhereInTheRoomClosesTheMapAndStillActs)
{
    Rig rig;
    auto& ui = rig.build();
    ui.setSize (1064, 588);
    (void) snapshotOf (ui);
    auto& view = *ui.view;
    ASSERT_FALSE (view.monoKey.isEmpty());
    ASSERT_FALSE (view.helpKey.isEmpty());

    click (view, view.helpKey.getCentre());
    expectMapShown (ui, true);
    click (view, view.helpKey.getCentre());
    expectMapShown (ui, false);

    click (view, view.helpKey.getCentre());
    const bool monoBefore = rig.core.engine.params.mono.load();
    click (view, view.monoKey.getCentre());
    expectMapShown (ui, false);
    EXPECT_NE (rig.core.engine.params.mono.load(), monoBefore) << "the click also switched mono";
}

TEST (HelpMapMainUi, SwitchingBetweenRoomAndOfficeClosesTheMap)
{
    Rig rig;
    auto& ui = rig.build();

    ui.openHelpMap();
    ui.view->onOffice();
    EXPECT_TRUE (ui.officeShown);
    expectMapShown (ui, false);

    ui.openHelpMap();
    expectMapShown (ui, true);
    ui.office->onBack();
    EXPECT_FALSE (ui.officeShown);
    expectMapShown (ui, false);
}

TEST (HelpMapMainUi, EscapeOnTheMapClosesIt)
{
    Rig rig;
    auto& ui = rig.build();
    ui.openHelpMap();
    EXPECT_TRUE (ui.helpMap.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    expectMapShown (ui, false);
}

TEST (HelpMapMainUi, TheHintPanelFollowsTheVisiblePlacesHelpChip)
{
    Rig rig;
    auto& ui = rig.build();
    (void) snapshotOf (ui);
    ASSERT_FALSE (ui.view->helpKey.isEmpty());
    EXPECT_EQ (ui.helpMap.helpChipArea(), ui.view->helpKey);

    ui.showOffice (true);
    ui.office->helpChip = { 188.0f, 787.0f, 31.0f, 31.0f };
    EXPECT_EQ (ui.helpMap.helpChipArea(), ui.office->helpChip);
}

TEST (HelpMapMainUi, TheDebugVariableOpensTheMapInTheOffice)
{
    Rig rig;
    rig.environment.set ("ZB_HELPMAP", "office");
    auto& ui = rig.build();
    EXPECT_FALSE (ui.helpMap.isVisible());
    EXPECT_TRUE (tov::test::pumpUntil ([&]
                                       { return ui.helpMap.isVisible(); }));
    EXPECT_TRUE (ui.officeShown);
    EXPECT_EQ (ui.helpMap.place, 1);
    expectMapShown (ui, true);
}

TEST (HelpMapMainUi, SnapshotsOverTheRoomAndTheOffice)
{
    struct Case
    {
        const char* name;
        bool inOffice;
        Pt chipPoint, dot;
    };
    // At 950 x 525 the canvas shows at half size: the "Amp" chip's top-left is (581.25, 184.375)
    // and the "Phone" chip's (228.125, 212.5), both 28.75 tall; points 3 px inside the left edge
    // at mid height are clear of text. The dots are the first targets at half size.
    for (const auto& c : { Case{ "room", false, { 584.25f, 198.75f }, { 535.0f, 198.75f } },
                           Case{ "office", true, { 231.125f, 226.875f }, { 301.25f, 310.0f } } })
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        auto& ui = rig.build();
        ui.setSize (950, 525);
        // The room as a user sees it once warmed up, lamps lit.
        ui.view->warm = 1.0f;
        ui.view->lampFade = 1.0f;
        if (c.inOffice)
            ui.showOffice (true);
        (void) snapshotOf (ui);
        ui.openHelpMap();
        ASSERT_TRUE (ui.helpMap.isVisible());

        const auto image = snapshotOf (ui);
        ArtTest::writePng (juce::File (TOV_TEST_SNAPSHOT_DIR).getChildFile ("help").getChildFile (juce::String (c.name) + ".png"), image);
        expectDarkChipFill (pixel (image, c.chipPoint));
        expectGoldenDot (pixel (image, c.dot));

        if (!c.inOffice)
        {
            // The hint panel: 8 px right of the room's help chip, its bottom level with the chip's.
            const auto chip = ui.view->helpKey;
            expectDarkChipFill (pixel (image, { chip.getRight() + 14.0f, chip.getBottom() - 21.0f }));
        }
    }
}
} // namespace TOV_UNITY_ID
