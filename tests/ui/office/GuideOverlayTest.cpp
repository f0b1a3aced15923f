#include "ui/editor/TovUiTestSupport.h"
#include "ui/office/Guide.h"

#include <cmath>

namespace TOV_UNITY_ID
{

using namespace tovuitest;

namespace
{
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

/** A guide step in which no time passes. */
void showCurrentLine (TovUi& ui)
{
    ui.lastGuideTick = nowMs() + 1.0e9;
    ui.updateGuide();
}

/** The main UI in a real desktop window (Xvfb under the test script), its own timer stopped
    so the test steps the guide; clicks arrive through the window's peer, as the pointer's do. */
struct OnScreen
{
    TovUi& ui;

    explicit OnScreen (TovUi& u)
        : ui (u)
    {
        ui.stopTimer();
        ui.setTopLeftPosition (30, 30);
        ui.addToDesktop (0);
        ui.setVisible (true);
    }

    ~OnScreen() { ui.removeFromDesktop(); }

    void click (juce::Point<float> p)
    {
        auto* peer = ui.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
        const auto pressure = juce::MouseInputSource::defaultPressure;
        const auto t = juce::Time::currentTimeMillis();
        peer->handleMouseEvent (mouse, p, {}, pressure, 0.0f, t);
        peer->handleMouseEvent (mouse, p, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), pressure, 0.0f, t + 1);
        peer->handleMouseEvent (mouse, p, {}, pressure, 0.0f, t + 2);
        // Far apart in time from the next click, so no double click is made of two.
        peer->handleMouseEvent (mouse, p.translated (0.0f, 1.0f), {}, pressure, 0.0f, t + 5000);
    }
};

juce::File guideSnapshot (const juce::String& name)
{
    return juce::File (TOV_TEST_SNAPSHOT_DIR).getChildFile ("guide/" + name + ".png");
}

void save (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat format;
    EXPECT_TRUE (out.openedOk() && format.writeImageToStream (image, out));
}

int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}
} // namespace

//==============================================================================
TEST (GuideOverlay, ClicksBesideTheCardReachTheRoomAndClicksOnItDoNot)
{
    Rig rig;
    auto& ui = rig.build();
    OnScreen screen (ui);
    showCurrentLine (ui);
    ASSERT_TRUE (ui.guide.card.isShowing());

    int roomClicks = 0;
    const auto reaction = ui.view->onGuideClick;
    ui.view->onGuideClick = [&roomClicks, reaction] (juce::Point<float> p)
    {
        ++roomClicks;
        reaction (p);
    };
    const auto frame = ui.guide.card.frame (ui.guide.card.cardTime());

    screen.click (frame.getCentre());
    EXPECT_EQ (roomClicks, 0) << "the card takes its own clicks";
    EXPECT_TRUE (ui.guide.card.isVisible());
    screen.click (frame.getTopLeft());
    EXPECT_EQ (roomClicks, 0) << "left and top edges belong to the card";

    // Beside the card the click goes to the room, and the first line steps aside for it.
    screen.click ({ frame.getX() - 30.0f, frame.getCentreY() });
    EXPECT_EQ (roomClicks, 1);
    EXPECT_FALSE (ui.guide.card.isVisible());
    EXPECT_EQ (ui.dialogue.scene, 4);

    // While the card fades, every click goes through, on the card too.
    ui.view->unit = {};
    showCurrentLine (ui);
    ASSERT_TRUE (ui.guide.card.isVisible());
    ui.guide.card.dismiss();
    screen.click (frame.getCentre());
    EXPECT_EQ (roomClicks, 2);
}

TEST (GuideOverlay, AnEndedGuideLeavesAnOverlayThatTakesNoClicks)
{
    Rig rig;
    auto& ui = rig.build();
    OnScreen screen (ui);
    showCurrentLine (ui);
    ui.finishGuide();
    ui.guide.card.hideNow();
    EXPECT_TRUE (ui.guide.isVisible());

    int roomClicks = 0;
    ui.view->onGuideClick = [&roomClicks] (juce::Point<float>) { ++roomClicks; };
    screen.click (ui.guide.card.frame (0.0).getCentre());
    EXPECT_EQ (roomClicks, 1);
}

//==============================================================================
TEST (GuideOverlay, ParkingFreezesTheCardClockAndTheGuideStepAddsAQuarterSecondAtMost)
{
    Rig rig;
    auto& ui = rig.build();
    OnScreen screen (ui);
    ui.dialogue.time = 0.5;
    showCurrentLine (ui);
    auto& card = ui.guide.card;
    ASSERT_TRUE (card.isTimerRunning());

    // 300 ms after the last guide step the card has gone on by itself.
    card.clockStart -= 300.0;
    EXPECT_GE (card.cardTime(), 0.8);

    // Frozen at the card time of the moment, however long the call took.
    const auto startMs = nowMs();
    const auto before = card.cardTime();
    ui.guide.setAnimationActive (false);
    const auto spentMs = nowMs() - startMs;
    const auto frozen = card.time;
    EXPECT_GE (frozen, before);
    EXPECT_LE (frozen, before + spentMs / 1000.0 + 1e-9);
    EXPECT_FALSE (card.clockRunning);
    EXPECT_FALSE (card.isTimerRunning());

    // Ten seconds with the editor closed add nothing.
    card.clockStart -= 10000.0;
    EXPECT_EQ (card.cardTime(), frozen);

    ui.guide.setAnimationActive (true);
    EXPECT_EQ (card.time, frozen);
    EXPECT_TRUE (card.clockRunning);
    EXPECT_TRUE (card.isTimerRunning());

    // The main UI's first step after the gap counts a quarter second, and the card follows it.
    ui.lastGuideTick = nowMs() - 10000.0;
    ui.updateGuide();
    EXPECT_EQ (ui.dialogue.time, 0.75);
    EXPECT_EQ (card.time, 0.75);
}

TEST (GuideOverlay, BeforeItsFirstLineTheOverlayLeavesTheClockAlone)
{
    Rig rig;
    ASSERT_TRUE (rig.environment.productFolder().createDirectory());
    ASSERT_TRUE (rig.environment.productFolder().getChildFile ("onboarded").replaceWithText ("1"));
    auto& ui = rig.build();
    OnScreen screen (ui);
    showCurrentLine (ui);
    ASSERT_FALSE (ui.guide.isVisible());

    ui.guide.setAnimationActive (false);
    EXPECT_TRUE (ui.guide.card.clockRunning);
}

TEST (GuideOverlay, TheCardEndsItsFadeAfter280MillisecondsOnScreen)
{
    Rig rig;
    auto& ui = rig.build();
    OnScreen screen (ui);
    showCurrentLine (ui);
    auto& card = ui.guide.card;
    card.dismiss();

    // Just begun: the card stays.
    card.timerCallback();
    EXPECT_TRUE (card.isVisible());
    EXPECT_TRUE (card.isFading());

    card.fadeStart = nowMs() - 300.0;
    card.timerCallback();
    EXPECT_FALSE (card.isVisible());
    EXPECT_EQ (card.shownRevision, -1);
    EXPECT_FALSE (card.isTimerRunning());
}

TEST (GuideOverlay, OffScreenTheCardStopsItsOwnTimer)
{
    DialogueCard card;
    card.setSize (1520, 840);
    card.showLine (Onboarding::speech (4), 1, 0.0);
    ASSERT_TRUE (card.isTimerRunning());
    card.timerCallback();
    EXPECT_FALSE (card.isTimerRunning());
    EXPECT_TRUE (card.isVisible());
}

TEST (GuideOverlay, TheCardAlwaysSpansTheMainUi)
{
    Rig rig;
    auto& ui = rig.build();
    for (const auto size : { juce::Point<int> (1520, 840), juce::Point<int> (900, 1200), juce::Point<int> (3000, 1000) })
    {
        ui.setSize (size.x, size.y);
        showCurrentLine (ui);
        EXPECT_EQ (ui.guide.getBounds(), ui.getLocalBounds());
        EXPECT_EQ (ui.guide.card.getBounds(), ui.getLocalBounds());
        EXPECT_NEAR (ui.guide.card.cardRect.getCentreX(), size.x / 2.0f, 0.01f);
    }
}

//==============================================================================
TEST (GuideSnapshot, TheFirstLineOverTheRoomAtTwoWindowSizes)
{
    struct Case
    {
        const char* name;
        int w, h;
        double t;
    };
    for (const auto& c : { Case{ "typing_1520x840", 1520, 840, 0.6 }, Case{ "typed_1520x840", 1520, 840, 2.0 },
                           Case{ "typing_960x540", 960, 540, 0.6 }, Case{ "typed_960x540", 960, 540, 2.0 } })
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        auto& ui = rig.build();
        ui.stopTimer();
        ui.finishStartup();
        ui.setSize (c.w, c.h);

        const auto paint = [&ui]
        {
            juce::Image image (juce::Image::RGB, ui.getWidth(), ui.getHeight(), true, juce::SoftwareImageType());
            juce::Graphics g (image);
            ui.paintEntireComponent (g, false);
            return image;
        };
        const auto room = paint();

        ui.dialogue.time = c.t;
        showCurrentLine (ui);
        ASSERT_TRUE (ui.guide.card.isVisible());
        const auto picture = paint();
        save (picture, guideSnapshot (c.name));

        const auto& card = ui.guide.card;
        const auto frame = card.frame (c.t);
        const auto m = card.scale();
        // The card's face, clear of its text.
        const auto face = frame.getRelativePoint (0.08f, 0.2f).toInt();
        EXPECT_LT (colourDistance (picture.getPixelAt (face.x, face.y), juce::Colour (0xff1d1c21)), 18);
        // The title: capitals in the text colour somewhere along the band, once typed this far.
        int brightest = 0;
        const auto bandTop = (int) (frame.getY() + (frame.getHeight() - 61.25f * m) / 2.0f);
        for (int y = bandTop; y < bandTop + (int) (26.0f * m); ++y)
            for (int x = (int) frame.getX(); x < (int) frame.getRight(); ++x)
                brightest = juce::jmax (brightest, (int) picture.getPixelAt (x, y).getRed());
        EXPECT_GT (brightest, 0xb0);
        // Nothing outside the card's shadow area is touched: the room stays as it was.
        const auto shadow = frame.withSizeKeepingCentre (frame.getWidth() + 160.0f * m, frame.getHeight() + 160.0f * m).translated (0.0f, 12.0f * m).getSmallestIntegerContainer();
        for (const auto p : { juce::Point<int> (5, 5), juce::Point<int> (c.w - 5, c.h - 5), juce::Point<int> (shadow.getX() - 3, shadow.getCentreY()),
                              juce::Point<int> (shadow.getCentreX(), shadow.getY() - 3), juce::Point<int> (shadow.getRight() + 3, shadow.getBottom() + 3) })
            EXPECT_EQ (picture.getPixelAt (p.x, p.y), room.getPixelAt (p.x, p.y)) << p.x << ", " << p.y;
        EXPECT_NE (picture.getPixelAt (face.x, face.y), room.getPixelAt (face.x, face.y));
    }
}
} // namespace TOV_UNITY_ID
