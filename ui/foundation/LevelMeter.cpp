/*
 * Shows a level as a column of segments with a peak marker above a caption. The timer reads the
 * atomic input once per tick and derives two values from it: a bar that jumps up and falls back,
 * and a peak that is held before it sinks. Painting turns both into segment counts through
 * litSegmentsFor and changes no state. The timer runs only through refreshActivity, which the tick
 * also calls when it finds the meter hidden.
 */
#include "ui/foundation/LevelMeter.h"

#include "common/UnityId.h"

#include <cmath>

namespace TOV_UNITY_ID
{
namespace
{
constexpr int meterTickMs = 33;
constexpr int holdTicksOnNewPeak = 25;

juce::Colour segmentColour (int index)
{
    const auto position = (float) index / (float) LevelMeter::numSegments;

    if (position <= 0.78f)
        return juce::Colour (0xffc9a227);

    if (position <= 0.92f)
        return juce::Colour (0xffff9a1f);

    return juce::Colour (0xffff3b1f);
}
} // namespace
} // namespace TOV_UNITY_ID

LevelMeter::LevelMeter (juce::String captionText)
    : caption (std::move (captionText))
{
    setInterceptsMouseClicks (false, false);
    activity = std::make_unique<ZB::VisualActivity> (*this, [this]
                                                     { refreshActivity(); });
    refreshActivity();
}

LevelMeter::~LevelMeter()
{
    activity.reset();
    stopTimer();
}

int LevelMeter::litSegmentsFor (float linearLevel) noexcept
{
    // The inner floor keeps log10 away from zero. The scale spans 60 dB: a level of 0.1 is -20 dB,
    // which gives 40 / 60 and lights two thirds of the segments, while anything below -60 dB turns
    // negative and lights none.
    const auto db = std::max (20.0f * std::log10 (std::max (linearLevel, 0.000001f)), -100.0f) + 60.0f;
    const auto fraction = db / 60.0f;
    return fraction < 0.0f ? 0 : (int) (std::min (fraction, 1.0f) * (float) numSegments);
}

void LevelMeter::refreshActivity()
{
    using namespace TOV_UNITY_ID;
    ZB::runTimerWhileShowing (*this, *this, meterTickMs);
}

void LevelMeter::timerCallback()
{
    using namespace TOV_UNITY_ID;
    if (!isShowing())
    {
        refreshActivity();
        return;
    }

    // Relaxed order is enough because no other data depends on this value; one read gives the bar
    // and the peak the same level.
    const auto in = input.load (std::memory_order_relaxed);

    // Rises at once and falls by a fifth per tick: from 1 to 0.8, then 0.64.
    if (shown < in)
        shown = in;
    else
        shown *= 0.8f;

    // Equality counts too, so a steady level keeps renewing the hold.
    if (in >= peak)
    {
        peak = in;
        hold = holdTicksOnNewPeak;
    }
    else
    {
        const auto before = hold;
        hold = std::max (before - 1, 0); // kept from running down without end on a long-lived meter

        // With a hold of 25, the first 24 quieter ticks leave the peak alone, about 0.8 s, and the
        // 25th starts the decay.
        if (before <= 1)
            peak *= 0.94f;
    }

    repaint();
}

void LevelMeter::paint (juce::Graphics& g)
{
    using namespace TOV_UNITY_ID;
    const auto w = getWidth();
    const auto h = getHeight();
    const auto captionHeight = std::min (h, 14);
    const auto bodyHeight = h - captionHeight;

    {
        // The body's parts stay inside the body, so a meter too short for one is all caption.
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (0, 0, w, bodyHeight);

        g.setColour (juce::Colour (0xff0e0d10));
        g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) bodyHeight, 3.0f);
        g.setColour (juce::Colour (0xff2e2a22));
        g.drawRoundedRectangle (0.5f, 0.5f, (float) std::max (w - 1, 0), (float) std::max (bodyHeight - 1, 0), 3.0f, 1.0f);

        const auto innerWidth = std::max (w - 6, 0);
        const auto innerHeight = std::max (bodyHeight - 6, 0);
        const auto pitch = (float) innerHeight / (float) numSegments;
        const auto lit = litSegmentsFor (shown);

        // Segments are 1.5 pixels shorter than their pitch to leave a gap, so a body too low for
        // that draws none.
        if (innerWidth > 0 && pitch - 1.5f > 0.0f)
        {
            for (int i = 0; i < numSegments; ++i)
            {
                const auto colour = segmentColour (i);
                g.setColour (i < lit ? colour : colour.withAlpha ((juce::uint8) 0x1a));
                // Segment 0 is at the bottom, so y falls as the index grows.
                g.fillRect (juce::Rectangle<float> (3.0f,
                                                    (float) innerHeight + 3.0f - (float) (i + 1) * pitch + 1.0f,
                                                    (float) innerWidth,
                                                    pitch - 1.5f));
            }
        }

        // The function returns a count, used here as an index: a full-scale peak would point past
        // the top segment without the limit, and a silent one rests on the lowest.
        const auto marker = juce::jlimit (0, numSegments - 1, litSegmentsFor (peak));
        g.setColour (juce::Colour (0xffefd07a));
        g.fillRect (juce::Rectangle<float> (3.0f,
                                            (float) innerHeight + 3.0f - (float) (marker + 1) * pitch,
                                            (float) innerWidth,
                                            2.0f));
    }

    g.setColour (juce::Colour (0xff8d8578));
    g.setFont (juce::Font (10.0f, juce::Font::plain));
    g.drawText (caption, juce::Rectangle<int> (0, bodyHeight, w, captionHeight), juce::Justification::centred, true);
}
