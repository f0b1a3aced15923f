/*
 * Draws and animates a speech card, with every moving part computed from a single clock value
 * rather than stored as state. showLine sets the clock and the text, a timer asks for repaints,
 * and paint works out the lamp, title, body and time bar from the time it reads. Fading out runs
 * on a separate millisecond count: dismiss starts it, paint turns it into opacity, and
 * timerCallback ends it through hideNow. The Guide overlay gives the card its own bounds, lets
 * clicks outside the card pass, and freezes or resumes the clock.
 */
#include "Guide.h"

#include "common/UnityId.h"

#include <DialogueFonts.h>

#include <cmath>

namespace TOV_UNITY_ID
{
namespace
{
    constexpr float referenceWidth = 1520.0f;
    constexpr float referenceHeight = 840.0f;
    constexpr double fadeMs = 280.0;
    constexpr int cardTickMs = 33;

    const juce::Colour cardTop{ 0xF71E1D22 };
    const juce::Colour cardBottom{ 0xF7141317 };
    const juce::Colour outline{ 0xE6B8A46E };
    const juce::Colour innerOutline{ 0x38B8A46E };
    const juce::Colour shadowColour{ 0xB8000000 };
    const juce::Colour lampRing{ 0xFFB8A46E };
    const juce::Colour lampWell{ 0xFF141317 };
    const juce::Colour lampGlow{ 0xFFFF5A28 };
    const juce::Colour textColour{ 0xFFE0D6BC };
    const juce::Colour barGrey{ 0xFF6F7B8A };
    const juce::Colour barGold{ 0xFFFFD08A };

    double clamp01 (double v)
    {
        return juce::jlimit (0.0, 1.0, v);
    }

    // Shift+Escape, for example, does not match, so a key with a modifier stays free for other
    // handlers.
    bool plainKey (const juce::KeyPress& key, int code)
    {
        return key.getKeyCode() == code && !key.getModifiers().isAnyModifierKeyDown();
    }
} // namespace
} // namespace TOV_UNITY_ID

//==============================================================================
DialogueCard::DialogueCard()
    : clockStart (juce::Time::getMillisecondCounterHiRes())
{
}

DialogueCard::~DialogueCard() = default;

// Changes nothing, so it can be asked several times in a frame. With time at 2.0 and clockStart
// 500 ms ago, a running card on screen gets 2.5, a frozen one 2.0.
double DialogueCard::cardTime() const
{
    // Off screen (parked, or never put on the desktop) the clock stands at `time`.
    return time + (clockRunning && isShowing() ? (juce::Time::getMillisecondCounterHiRes() - clockStart) / 1000.0 : 0.0);
}

float DialogueCard::scale() const
{
    using namespace TOV_UNITY_ID;
    // The smaller ratio wins so the card fits both ways: a 760 x 840 component gives min (0.5,
    // 1.0) = 0.5. The floor keeps sizes and blur radii above zero while the component has no size
    // yet.
    return juce::jmax (0.1f, juce::jmin ((float) getWidth() / referenceWidth, (float) getHeight() / referenceHeight));
}

juce::Rectangle<float> DialogueCard::frame (double) const
{
    // Centred across, 20 units below the middle: at 1520 x 840 the card is 376 x 150 at (572,
    // 365). The time argument is ignored, so hit testing and painting agree on the place at any
    // moment.
    const auto m = scale();
    const auto w = 376.0f * m, h = 150.0f * m;
    return { ((float) getWidth() - w) / 2.0f, ((float) getHeight() - h) / 2.0f + 20.0f * m, w, h };
}

juce::Font DialogueCard::font (float height, bool head)
{
    // Made once and kept for the life of the process: the card lays its text out every frame.
    static const juce::Typeface::Ptr headFace = juce::Typeface::createSystemTypefaceFor (DialogueFonts::BigShoulders800_ttf, (size_t) DialogueFonts::BigShoulders800_ttfSize);
    static const juce::Typeface::Ptr bodyFace = juce::Typeface::createSystemTypefaceFor (DialogueFonts::Hanken400_ttf, (size_t) DialogueFonts::Hanken400_ttfSize);
    return juce::Font (head ? headFace : bodyFace).withHeight (height);
}

bool DialogueCard::handleKey (const juce::KeyPress& key)
{
    using namespace TOV_UNITY_ID;
    if (plainKey (key, juce::KeyPress::escapeKey))
    {
        // Calling an empty std::function throws, hence the test. The key counts as used even when
        // no callback is set.
        if (onClose)
            onClose();
        return true;
    }
    if (plainKey (key, juce::KeyPress::F1Key))
    {
        if (onHelp)
            onHelp();
        return true;
    }
    return false;
}

//==============================================================================
juce::Rectangle<int> DialogueCard::shadowArea (juce::Rectangle<float> r) const
{
    // The margin must hold whatever paint puts outside the card, or old pixels stay behind. The
    // shadow reaches about 35 + 28 = 63 units below the card, where this leaves 92; the lamp's
    // glow reaches about 28 above, where it leaves 68.
    const auto m = scale();
    return juce::Rectangle<float> (r.getX() - 80.0f * m, r.getY() - 80.0f * m + 12.0f * m, r.getWidth() + 160.0f * m, r.getHeight() + 160.0f * m)
        .getSmallestIntegerContainer()
        .getIntersection (getLocalBounds());
}

const DialogueCard::Blur& DialogueCard::blurred (const juce::Path& shape, int radius, juce::Point<int> offset, const juce::String& key)
{
    // A hit ignores the other arguments, so the key has to tell apart every shape, radius and
    // offset passed in. The returned reference survives later insertions, as std::map does not
    // move its entries, but not the clear in resized.
    if (const auto found = blurs.find (key); found != blurs.end())
        return found->second;

    // The area the framework's shadow would cover, drawn once into a picture of its own.
    const auto area = (shape.getBounds().getSmallestIntegerContainer() + offset).expanded (radius + 1);
    Blur blur{ juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true), area.getPosition() };
    {
        juce::Graphics g (blur.image);
        // Moves the area's corner to the picture's origin, so the shape can be drawn in its
        // component coordinates; blur.at later puts the picture back in the same place.
        g.setOrigin (-area.getPosition());
        // White, because drawBlur uses just the alpha and supplies the colour. One picture can
        // then serve a glow whose colour strength changes.
        juce::DropShadow (juce::Colours::white, radius, offset).drawForPath (g, shape);
    }
    return blurs[key] = std::move (blur);
}

void DialogueCard::drawBlur (juce::Graphics& g, const Blur& blur, juce::Colour colour)
{
    g.setColour (colour);
    // The last argument fills the picture's alpha with the current colour instead of drawing its
    // own pixels.
    g.drawImageAt (blur.image, blur.at.x, blur.at.y, true);
}

void DialogueCard::refreshCard()
{
    const auto before = cardRect;
    cardRect = frame (cardTime());
    // Only the card and its shadow: the room under it is not redrawn for the animation.
    repaint (shadowArea (before).getUnion (shadowArea (cardRect)));
}

void DialogueCard::showLine (const Onboarding::Speech& speech, int revision, double guideTime)
{
    using namespace TOV_UNITY_ID;
    // The same line can be sent again and again: an unchanged revision leaves a fade in progress
    // alone, while a new one brings the card back at full strength.
    if (revision != shownRevision)
    {
        shownRevision = revision;
        fadeStart = -1.0;
    }
    line = speech;

    // time and clockStart form a pair and must be set together; changing one alone would make
    // cardTime jump by the milliseconds gone since the last call.
    time = guideTime;
    clockStart = juce::Time::getMillisecondCounterHiRes();
    setVisible (true);

    // A running timer keeps its phase; the guide shows its line ten times a second.
    if (clockRunning && !isTimerRunning())
        startTimer (cardTickMs);
    refreshCard();
}

void DialogueCard::dismiss()
{
    using namespace TOV_UNITY_ID;
    // Without this a repeated call would move fadeStart forward and the card would flash back to
    // full opacity.
    if (isFading())
        return;
    // Taken from the millisecond counter and not from cardTime, so a showLine that resets the card
    // clock does not disturb the fade.
    fadeStart = juce::Time::getMillisecondCounterHiRes();
    // Started whether or not the card clock runs, since timerCallback is what finishes the fade
    // and hides the card.
    startTimer (cardTickMs);
}

void DialogueCard::hideNow()
{
    setVisible (false);
    stopTimer();
    // Makes the next showLine count as a new revision, even for the line that was just hidden.
    shownRevision = -1;
    fadeStart = -1.0;
}

//==============================================================================
bool DialogueCard::hitTest (int x, int y)
{
    // Clicks pass through from the first moment of a fade, though the card can still be seen.
    return !isFading() && frame (cardTime()).contains ((float) x, (float) y);
}

bool DialogueCard::keyPressed (const juce::KeyPress& key)
{
    return handleKey (key);
}

void DialogueCard::resized()
{
    cardRect = frame (cardTime());
    // The keys contain pixel positions and sizes, so pictures for the old size would pile up
    // unused while a window is dragged.
    blurs.clear();
}

void DialogueCard::timerCallback()
{
    using namespace TOV_UNITY_ID;
    if (!isShowing())
    {
        // Nothing to animate off screen. showLine or Guide::setAnimationActive starts the timer
        // again.
        stopTimer();
        return;
    }
    refreshCard();
    // Ticks come every 33 ms, so hiding may come a little after 280 ms; until then paint clamps
    // the fade at 1 and draws nothing.
    if (isFading() && juce::Time::getMillisecondCounterHiRes() - fadeStart >= fadeMs && isVisible())
        hideNow();
}

void DialogueCard::paint (juce::Graphics& g)
{
    using namespace TOV_UNITY_ID;
    // Read once, so the lamp, title, body and bar of a frame all show the same moment.
    const auto t = cardTime();
    const auto m = scale();
    cardRect = frame (t);
    const auto x = cardRect.getX(), y = cardRect.getY(), w = cardRect.getWidth(), h = cardRect.getHeight();
    const auto cx = x + w / 2.0f;

    const auto d = isFading() ? clamp01 ((juce::Time::getMillisecondCounterHiRes() - fadeStart) / fadeMs) : 0.0;
    // The card appears over 0.28 s: at t = 0.14 a is 0.5, which gives half opacity and a size of
    // 0.98. Halfway through a fade d is 0.5, and a card that had fully appeared has half opacity
    // and a size of 0.95.
    const auto a = clamp01 (t / 0.28);
    const auto opacity = (float) ((1.0 - d) * a);
    if (opacity <= 0.0f)
        return;
    const auto k = (float) (d > 0.0 ? 1.0 - 0.1 * d : 0.96 + 0.04 * a);

    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::scale (k, k, cx, y + h / 2.0f));
    // The overlapping pieces are composed at full strength and faded as one picture; faded singly,
    // the shadow would show through the card. Nothing may return between here and
    // endTransparencyLayer.
    g.beginTransparencyLayer (opacity);

    // The card.
    juce::Path body;
    body.addRoundedRectangle (cardRect, 10.0f * m);
    const auto shadowRadius = juce::jmax (1, (int) (35.0f * m));
    // The rectangle is enough of a key: radius and offset follow from the scale, which its width
    // already carries.
    drawBlur (g, blurred (body, shadowRadius, { 0, (int) (28.0f * m) }, "card " + cardRect.toString()), shadowColour);
    g.setGradientFill (juce::ColourGradient (cardTop, 0.0f, y, cardBottom, 0.0f, y + h, false));
    g.fillPath (body);
    g.setColour (outline);
    g.strokePath (body, juce::PathStrokeType (m));
    g.setColour (innerOutline);
    g.drawRoundedRectangle ({ x + 4.0f * m, y + 4.0f * m, juce::jmax (w - 8.0f * m, 0.0f), juce::jmax (h - 8.0f * m, 0.0f) }, 6.0f * m, m);

    // The lamp on the top edge pulses while the title types.
    const auto typed = Onboarding::typingSeconds (line);
    // Swings between 0 and 1 with a period of 0.36 s, with a peak at t = 0.09. After typing it
    // rests at 0, the smallest and faintest glow.
    const auto pulse = t < typed ? 0.5 + 0.5 * std::sin (t * juce::MathConstants<double>::pi / 0.18) : 0.0;
    const auto lampSize = 11.0f * m;
    const auto lamp = juce::Rectangle<float> (lampSize, lampSize).withCentre ({ cx, y - 0.5f * m });
    juce::Path lampPath;
    lampPath.addEllipse (lamp);
    // Cut to whole pixels, so the pulse needs few blurs: at scale 1 the radius runs from 14 to 22,
    // at most nine cached pictures.
    const auto glowRadius = (int) ((8.0 * pulse + 14.0) * m);
    drawBlur (g, blurred (lampPath, glowRadius, {}, "lamp " + lamp.toString() + " " + juce::String (glowRadius)), lampGlow.withAlpha ((float) (0.55 + 0.3 * pulse)));
    g.setColour (lampRing);
    g.fillEllipse (lamp.expanded (3.0f * m));
    g.setColour (lampWell);
    g.fillEllipse (lamp.expanded (2.0f * m));
    juce::ColourGradient lampFill (juce::Colour (0xFFFFE2B0), lamp.getX() + 0.4f * lampSize, lamp.getY() + 0.35f * lampSize, juce::Colour (0xFF7A1D08), lamp.getRight(), lamp.getBottom(), true);
    lampFill.addColour (0.35, juce::Colour (0xFFFF9A4A));
    lampFill.addColour (0.6, juce::Colour (0xFFFF5A28));
    g.setGradientFill (lampFill);
    g.fillEllipse (lamp);

    // Centres a 61.25-unit text block in the card; the title, body and bar offsets below count
    // from here.
    const auto top = y + (h - 61.25f * m) / 2.0f;

    // The title types itself: one character every 32 ms, each fading in over 60 ms.
    juce::GlyphArrangement title;
    title.addLineOfText (font (26.0f * m, true).withExtraKerningFactor (0.025f), line.title.toUpperCase(), 0.0f, 0.0f);
    const auto box = title.getBoundingBox (0, -1, true);
    // The whole title is laid out at the origin first, as its width is not known earlier, then
    // centred. Letters therefore keep their places while later ones appear.
    title.moveRangeOfGlyphs (0, -1, cx - box.getCentreX(), top + 13.0f * m - box.getCentreY());
    for (int j = 0; j < title.getNumGlyphs(); ++j)
    {
        // Character 10 starts at 0.32 s and is solid at 0.38 s.
        const auto alpha = clamp01 ((t - 0.032 * j) / 0.06);
        // Later characters start later still, so none of them can be visible yet.
        if (alpha <= 0.0)
            break;
        g.setColour (textColour.withAlpha ((float) alpha));
        title.getGlyph (j).draw (g);
    }

    // The body fades in over a quarter second once the title is typed.
    g.setColour (textColour.withAlpha ((float) (0.66 * clamp01 ((t - typed) * 4.0))));
    g.setFont (font (12.5f * m, false));
    g.drawText (line.body, juce::Rectangle<float> (x + 18.0f * m, top + 34.0f * m, w - 36.0f * m, 16.25f * m), juce::Justification::centred, true);

    // The time bar: full while the title types, then shrinking to nothing over the line's seconds.
    const auto left = line.seconds > 0.0 ? clamp01 (1.0 - (t - typed) / line.seconds) : 1.0;
    // With 4 seconds for the line, 2 seconds after typing ends left is 0.5 and the bar 162 of its
    // 324 units. A line with no seconds keeps a full bar and avoids dividing by zero.
    const auto barWidth = (float) left * (w - 52.0f * m);
    if (barWidth > 0.0f)
    {
        const auto bar = juce::Rectangle<float> (cx - barWidth / 2.0f, top + 65.25f * m, barWidth, m);
        juce::ColourGradient barFill (juce::Colours::transparentBlack, bar.getX(), bar.getY(), juce::Colours::transparentBlack, bar.getRight(), bar.getY(), false);
        barFill.addColour (0.14, barGrey.withAlpha (0.7f));
        barFill.addColour (0.5, barGold);
        barFill.addColour (0.86, barGrey.withAlpha (0.7f));
        g.setGradientFill (barFill);
        g.fillRect (bar);

        const auto centre = bar.getCentre();
        // The glow's radius is half the ellipse's width, so it reaches nothing exactly at the left
        // and right tips.
        g.setGradientFill (juce::ColourGradient (barGold.withAlpha (0.3f), centre, juce::Colours::transparentBlack, centre.translated (0.15f * barWidth, 0.0f), true));
        g.fillEllipse (juce::Rectangle<float> (0.3f * barWidth, 5.0f * m).withCentre (centre));
    }

    g.endTransparencyLayer();
}

//==============================================================================
Guide::Guide()
{
    setAlwaysOnTop (true);
    // Added without being made visible; the card stays hidden until showLine.
    addChildComponent (card);
}

Guide::~Guide() = default;

bool Guide::hitTest (int x, int y)
{
    // The card fills this overlay, so the coordinates need no conversion. False here sends the
    // click to what lies beneath.
    return card.isVisible() && !card.isFading() && card.frame (card.cardTime()).contains ((float) x, (float) y);
}

void Guide::paint (juce::Graphics&) {}

void Guide::resized()
{
    card.setBounds (getLocalBounds());
}

void Guide::setAnimationActive (bool active)
{
    using namespace TOV_UNITY_ID;
    if (!isVisible())
        return;
    // Fold the time run so far into the card, so the closed time adds nothing.
    card.time = card.cardTime();
    // Must follow the line above, which still needs the old clockStart and clockRunning. A card at
    // 2.0 that ran 1.5 s is frozen at 3.5 and resumes from 3.5 however long it was closed.
    card.clockStart = juce::Time::getMillisecondCounterHiRes();
    // While false this also keeps showLine from starting the timer.
    card.clockRunning = active;
    if (active && card.isVisible())
        card.startTimer (cardTickMs);
    else
        card.stopTimer();
}
