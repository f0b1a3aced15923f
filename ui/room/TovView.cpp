#include "TovView.h"
#include "TovViewSupport.h"

#include "common/UnityId.h"
#include "practice/Tape.h"
#include "practice/TapeRecorder.h"
#include "practice/Tuner.h"
#include "ui/foundation/FittedArtCache.h"
#include "ui/foundation/PreparedArt.h"
#include "ui/foundation/VisualActivity.h"

#include <cmath>

namespace TOV_UNITY_ID
{
namespace
{
/** The dust motes' generator: a 48-bit linear congruential sequence, so the beam looks the
    same every time the room is opened. */
struct MoteRandom
{
    juce::uint64 state = 5850957;

    float next()
    {
        state = (state * 25214903917ull + 11ull) & ((1ull << 48) - 1ull);
        // The top 32 bits as a fraction; rounding to float can reach 1, which is kept out.
        return juce::jmin ((float) (juce::uint32) (state >> 16) * 0x1.0p-32f, 0.99999988f);
    }
};

std::vector<TovView::Mote> makeMotes()
{
    constexpr int count = 130;
    std::vector<TovView::Mote> motes;
    motes.reserve (count);
    MoteRandom random;
    for (int i = 0; i < count; ++i)
    {
        const auto a = random.next(), b = random.next(), c = random.next();
        TovView::Mote m;
        m.x = 1900.0f * b;
        m.y = 660.0f * c;
        m.size = a;
        m.speed = 0.6f + 1.9f * a;
        m.phase = 6.2831855f * random.next();
        motes.push_back (m);
    }
    return motes;
}

/** What identifies one state of a file on disk: a rewritten file is a new one. */
} // namespace
} // namespace TOV_UNITY_ID

TovView::CacheClient::CacheClient()
    : cache (&ZB::FittedArtCache::shared())
{
    cache->addClient();
}

TovView::CacheClient::~CacheClient()
{
    // The last view to go empties the shared cache.
    cache->releaseClient();
}

TovView::TovView (const juce::File& folder)
    : fittedCache (cacheClient.cache)
    , clockStart (juce::Time::getMillisecondCounterHiRes())
    , clockLastTick (clockStart)
{
    using namespace TOV_UNITY_ID;
    setName ("TovmarkRoom");
    // Every paint covers the whole view (an opaque plate, or the backdrop), so what lies
    // beneath is never painted for nothing.
    setOpaque (true);
    artFolder = folder;
    loadManifest (artFolder);
    // Read now rather than in the first paint.
    roomLight();
    motes = makeMotes();
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);
    refreshPresetFiles();
    visualActivity = std::make_unique<ZB::VisualActivity> (*this, [this]
                                                           { refreshVisualActivity(); });
    refreshVisualActivity();
}

// Members go in reverse order of declaration: the frame chooser, the import thread, the frames,
// the activity watcher, ..., the hooks; then the cache registration, then the bases.
TovView::~TovView()
{
    // A running import checks between rows whether to stop, so it ends within moments.
    importThread.stop();
}

juce::Image& TovView::roomLight()
{
    if (roomLightPlate.isValid() || !roomLightFile.existsAsFile())
        return roomLightPlate;

    // A file that would not decode is read again only once it has changed: this is asked for
    // every frame of every paint.
    const auto stamp = tovroom::fileStamp (roomLightFile);
    if (stamp == roomLightMiss)
        return roomLightPlate;

    roomLightPlate = ZB::PreparedArt::load (roomLightFile);
    roomLightMiss = roomLightPlate.isValid() ? juce::String() : stamp;
    return roomLightPlate;
}

int TovView::pedalIndexOf (const juce::String& name) const
{
    for (size_t i = 0; i < pedals.size(); ++i)
        if (pedals[i].name == name)
            return (int) i;
    return -1;
}

void TovView::coverFit()
{
    if (!roomPlate.isValid())
        return;
    const auto w = (float) roomPlate.getWidth(), h = (float) roomPlate.getHeight();
    const auto s = juce::jmax ((float) getWidth() / w, (float) getHeight() / h);
    cover = juce::AffineTransform::scale (s).translated (((float) getWidth() - w * s) * 0.5f,
                                                         (float) getHeight() - h * s);
    coverScale = s;
    layoutStamp = 1.0f;
}

float TovView::prepareNextStartupView()
{
    const auto size = getLocalBounds();
    if (size != startupSize)
    {
        startupSize = size;
        startupIndex = 0;
    }

    if (startupEntries.empty())
    {
        for (const auto& [name, file] : closeFiles)
            if (file.withFileExtension ("json").existsAsFile())
                startupEntries.push_back (name);
        if (closeFiles.count ("above_off") != 0)
            startupEntries.push_back ("above_off");
        startupEntries.push_back ({});
    }

    if (startupIndex >= (int) startupEntries.size())
        return 1.0f;

    const auto entry = startupEntries[(size_t) startupIndex++];
    const auto savedUnit = unit;
    const auto savedZoom = zoom, savedWarm = warm, savedFade = lampFade;

    unit = entry == "above_off" ? juce::String ("above") : entry;
    zoom = unit.isNotEmpty() ? 1.0f : 0.0f;
    warm = 1.0f;
    lampFade = entry == "above_off" ? 0.0f : 1.0f;
    coverFit();

    const int w = juce::jmax (1, getWidth()), h = juce::jmax (1, getHeight());
    if (startupScratch.getWidth() != w || startupScratch.getHeight() != h)
        startupScratch = juce::Image (juce::Image::RGB, w, h, true, juce::SoftwareImageType());
    {
        juce::Graphics g (startupScratch);
        paintScene (g);
    }

    unit = savedUnit;
    zoom = savedZoom;
    warm = savedWarm;
    lampFade = savedFade;
    coverFit();

    // The end of the start-up lets go of every close-up's pictures but the open one's; doing
    // it after each close-up instead keeps one of them at a time rather than a dozen
    // window-sized ones, and the next one's are made in the memory this one's leave.
    if (entry.isNotEmpty())
        releaseCloseArt();

    return (float) startupIndex / (float) juce::jmax<size_t> (1, startupEntries.size());
}

void TovView::bindRecorder()
{
    if (recorder == nullptr)
        return;
    recorder->onTake = [safe = juce::Component::SafePointer<TovView> (this)]
    {
        if (safe != nullptr)
        {
            safe->takeArrived();
            safe->repaint();
        }
    };
}


void TovView::abandonInput()
{
    // Every gesture ends here without its release action, so a reopened room never carries
    // on an old drag.
    mouseHeld = false;
    metroDragging = false;
    paperSelecting = false;
    tapeDrag = TapeDrag::none;
    dragKnob = nullptr;
    dragSlider = nullptr;
    dragFader = nullptr;
    if (stripPressed >= 0)
    {
        stripPressed = -1;
        repaint();
    }
    pressedFlash = 0.0f;
    tapeFlash = 0.0f;
    if (delayHeld)
    {
        delayHeld = false;
        if (onDelayHold)
            onDelayHold (false);
    }
}

void TovView::timerCallback()
{
    if (++showingPoll >= showingPollTicks)
    {
        showingPoll = 0;
        wasShowing = showingNow ? showingNow() : isShowing();
    }
    // A window closed under the view does not tell it either; asking for it costs nothing.
    if (!wasShowing || getPeer() == nullptr)
    {
        if (tuner != nullptr)
            tuner->active.store (false);
        return;
    }
    if (!roomActive)
        return;
    tickRepainted.clear();

    paperScanTick();

    // Tape deck: the reels turn while it plays; the key flash fades once the button is up.
    if (tape != nullptr && unit == "tape" && zoom > 0.02f)
    {
        if (tape->playing.load() || tapeFlash > 0.0f || tape->loading.load())
            if (const auto live = liveCloseRegion(); !live.isEmpty())
                tickRepaint (live);
        tapeTick();
        if (tape->playing.load())
            reelAngle += 0.11f * tape->speed.load();
        if (!mouseHeld && tapeFlash > 0.0f)
            tapeFlash = juce::jmax (tapeFlash - 0.06f, 0.0f);
    }

    // Help strip: hover eases in quickly and out slowly; a press flash dies away.
    bool stripMoved = false;
    for (int i = 0; i < stripKeyCount; ++i)
    {
        const float target = i == stripHovered ? 1.0f : 0.0f;
        const float before = stripLit[(size_t) i], flashBefore = stripFlash[(size_t) i];
        stripLit[(size_t) i] += (target - before) * (target > before ? 0.35f : 0.18f);
        if (i != stripPressed)
            stripFlash[(size_t) i] *= 0.72f;
        stripMoved = stripMoved || std::abs (stripLit[(size_t) i] - before) > 0.002f
                     || std::abs (stripFlash[(size_t) i] - flashBefore) > 0.002f;
    }
    if (stripMoved)
    {
        const auto top = juce::jmax (getHeight() - 70, 0);
        if (const juce::Rectangle<int> strip (0, top, juce::jmin (getWidth(), 580), getHeight() - top); !strip.isEmpty())
            tickRepaint (strip);
    }

    // Tuner: listens while the guitar's close-up is open, by the zoom the previous tick left.
    tunerTick();

    // Jewel, meter lamps, press flash and the cable's pulse.
    const float glow = jewelLevel < outLevel ? outLevel : jewelLevel + (outLevel - jewelLevel) * 0.06f;
    jewelLevel = juce::jlimit (0.0f, 1.0f, glow * 0.55f + 0.45f);
    cableLevel += (juce::jmin (4.0f * inLevel, 1.0f) - cableLevel) * 0.15f;
    coneLevel += (juce::jmin (3.0f * outLevel, 1.0f) - coneLevel) * 0.35f;
    if (!mouseHeld && pressedFlash > 0.0f)
        pressedFlash = juce::jmax (pressedFlash - 0.055f, 0.0f);
    cablePhase += 0.01f;
    if (cablePhase > 1.0f)
        cablePhase -= 1.0f;

    const float rate = warm < 1.0f ? 0.09f : 0.055f;
    lampFade += ((powerOn ? 1.0f : 0.0f) - lampFade) * rate;
    zoom = unit.isNotEmpty() && closeFiles.count (unit) != 0 ? 1.0f : 0.0f;
    metroFlash *= 0.86f;
    metroTick();

    const auto now = juce::Time::getMillisecondCounterHiRes();
    clockBlink = std::fmod (now, 1000.0) < 500.0;
    if (clockMode == 2 && countdownLeftMs > 0)
        countdownLeftMs -= (juce::int64) juce::jmax (now - clockLastTick, 0.0);
    clockLastTick = now;

    coverFit();
    paperTick();
    warm = juce::jmin (1.0f, warm + 1.0f / 48.0f);
    moteClock += 1.0f / 60.0f;
    glowClock += 1.0f / 60.0f;

    // The delay lamp blinks once per delay period.
    delayBlink = 1.0f;
    if (const auto knob = controls.find ("delay_DTIME"); knob != controls.end() && knob->second.slider != nullptr)
    {
        delayPhase += 16.666666f / juce::jmax ((float) knob->second.slider->getValue(), 20.0f);
        delayPhase -= std::floor (delayPhase);
        delayBlink = delayPhase < 0.5f ? 1.0f : 0.3f;
    }

    jewelPhase += 0.013f;
    jewelLevel *= 1.0f + 0.02f * std::sin (2.3f * jewelPhase);

    // Repaint: everything while anything fades or the unit changed; once settled, every second
    // tick the room where it changed and an open close-up only where it moves.
    const bool settled = zoom > 0.999f && warm >= 1.0f && std::abs (lampFade - (powerOn ? 1.0f : 0.0f)) < 0.001f;
    if (unit != paintedUnit || warm < 1.0f || std::abs (lampFade - (powerOn ? 1.0f : 0.0f)) >= 0.001f)
    {
        tickRepaintWhole();
        takeWatchedLamps (false);
        return;
    }
    if ((repaintParity++ & 1) == 0)
        return;
    if (!settled && stillRoomApplies())
    {
        for (const auto& area : settledRepaintArea())
            tickRepaint (area);
    }
    else if (!settled || unit == "above")
    {
        tickRepaintWhole();
        takeWatchedLamps (false);
    }
    else
    {
        if (unit != "paper")
        {
            tickRepainted.add (liveCloseRegion().getIntersection (getLocalBounds()));
            repaintLiveClose();
        }
        // The other units' lamps it shows, where they changed.
        takeWatchedLamps (true);
    }
}
