// The metronome's face as a picture: rendered again only when the key of what it shows
// changes, so a running metronome costs a render about once a second.

#include "TovView.h"

#include "common/UnityId.h"
#include "practice/Metronome.h"

#include <cmath>

namespace TOV_UNITY_ID
{
namespace
{
using Rect = juce::Rectangle<float>;
using Just = juce::Justification;

// Every coordinate in paintMetroFlat is given in this pixel space, for instance the header rule
// from x 30 to 970. The blank and the cached image are both created at this size, so changing it
// means moving the fixed positions too.
constexpr int faceWidthPx = 1000, faceHeightPx = 583;

/** Halves to the even neighbour; anything not finite shows as 0. */
int rounded (double v)
{
    // The clamp comes before the cast because converting a double outside the range of int is
    // undefined. With the default rounding mode 120.5 gives 120 and 121.5 gives 122.
    return std::isfinite (v) ? (int) std::nearbyint (juce::jlimit (-1.0e9, 1.0e9, v)) : 0;
}

/** The tempo the face shows: the host's while the clicks follow it, else the program's. */
int shownTempo (const Metronome& m)
{
    // Rounding here lets the face key ignore changes nobody can see: 119.6 and 120.4 both show and
    // key as 120.
    return rounded (m.hostSynced.load() ? m.hostBpm.load() : m.shownTempo.load());
}

// One character per flag, so that several can stand side by side in the key without a separator
// and still not be confused.
juce::String flag (bool on)
{
    return on ? "1" : "0";
}

// Leaves its colour and font set on the graphics context, so a caller must set its own colour
// again before filling or outlining a shape. The last argument turns off the ellipsis for text
// that is too wide.
void text (juce::Graphics& g, const juce::String& s, Rect area, float height, bool bold, juce::Colour colour, Just just)
{
    g.setColour (colour);
    g.setFont (juce::Font (height, bold ? juce::Font::bold : juce::Font::plain));
    g.drawText (s, area, just, false);
}

// The caption takes the top 38 percent and the value the rest. At a height of 86 that is a caption
// font of about 20.6 in a strip of 32.7, and a value font of about 30.9 in the remaining 53.3.
void readout (juce::Graphics& g, Rect r, const juce::String& caption, const juce::String& value, juce::Colour colour)
{
    const auto h = r.getHeight();
    text (g, caption, r.withHeight (0.38f * h), 0.24f * h, false, TovView::kInkSoft, Just::centred);
    const auto rest = r.withTrimmedTop (0.38f * h);
    text (g, value, rest, 0.58f * rest.getHeight(), true, colour, Just::centred);
}

void triangle (juce::Graphics& g, Rect box, bool pointsLeft)
{
    const auto s = 0.42f * juce::jmin (box.getWidth(), box.getHeight());
    const auto cx = box.getCentreX(), cy = box.getCentreY();
    const auto k = pointsLeft ? 1.0f : -1.0f;
    juce::Path p;
    p.addTriangle (cx + k * 0.55f * s, cy - s, cx - k * 0.65f * s, cy, cx + k * 0.55f * s, cy + s);
    g.fillPath (p);
}
} // namespace
} // namespace TOV_UNITY_ID

// A mode other than "learn" or "advanced" gets the standard paper. The lock is held while the mode
// string is compared, because the reference points into the metronome itself. Painting calls this
// with the lock already held, which works because JUCE's critical section can be entered again by
// the same thread.
juce::Colour TovView::paperCol() const
{
    if (metronome == nullptr)
        return kPaper;
    const juce::ScopedLock lock (metronome->configLock);
    const auto& mode = metronome->uiMode;
    return mode == "learn" ? juce::Colour (0xffeef4ec) : (mode == "advanced" ? juce::Colour (0xffeceff5) : kPaper);
}

juce::Colour TovView::accentCol() const
{
    if (metronome == nullptr)
        return kAccent;
    const juce::ScopedLock lock (metronome->configLock);
    const auto& mode = metronome->uiMode;
    return mode == "learn" ? juce::Colour (0xff2f6b4f) : (mode == "advanced" ? juce::Colour (0xff3a5578) : kAccent);
}

// Has to take in everything the painting reads: state that is drawn but missing here would leave
// the old picture on screen after a change. Without a metronome the key is empty.
juce::String TovView::metroFaceKey() const
{
    using namespace TOV_UNITY_ID;
    if (metronome == nullptr)
        return {};
    const auto& m = *metronome;
    const juce::ScopedLock lock (m.configLock);

    juce::String key;
    key.preallocateBytes (512);
    key << shownTempo (m) << "|";
    key << flag (m.hostSync.load()) << flag (m.hostSynced.load()) << m.nextTempo.load() << "|";
    // While stopped the count is keyed as -1 whatever secondsLeft holds, since the face then shows
    // "--".
    key << (m.running.load() ? rounded (m.secondsLeft.load()) : -1) << "|";
    // The pressed cell is keyed apart from its flash. Flash values of 0.10 and 0.03 both give zero
    // eighths with the flag on, and 0.01 turns the flag off, which forces the one render that
    // removes the press.
    key << metroPressed << "|";
    // The flash in eighths, and whether a cell is still drawn pressed at all and the volume
    // dragged: the eighths stop changing while the flash is still above the pressed threshold.
    key << (int) (metroFlash * 8.0f) << flag (metroFlash > 0.02f) << flag (metroDragging) << "|";
    key << flag (metroSaveMode) << flag (metroBlink) << metroConfirmSlot << metroConfirmKind << "|";
    key << metroTyping << metroTypedText << "|";
    for (const auto& cell : metroCells())
        key << cell.text << ",";
    // The same three slot numbers that the painting looks up, so filling or emptying a visible
    // slot changes the key.
    const auto base = m.slotBase();
    for (int k = 0; k < 3; ++k)
        key << flag (m.hasSlot (base + k));
    key << "|" << m.uiMode;
    return key;
}

// The reference is to the cached member, so its content is replaced by the next call that finds a
// different key. Copy the image if it must outlive that.
const juce::Image& TovView::metroImage()
{
    using namespace TOV_UNITY_ID;
    if (metronome == nullptr)
    {
        static const juce::Image blank (juce::Image::ARGB, faceWidthPx, faceHeightPx, true);
        return blank;
    }

    // Held across both the key and the painting so that the configuration cannot change between
    // them. An atomic value may still move in between; the stored key is then the older one, and
    // the next call renders again.
    const juce::ScopedLock lock (metronome->configLock);
    auto key = metroFaceKey();
    if (key == metroScreenKey && metroImageCache.isValid())
        return metroImageCache;

    metroScreenKey = std::move (key);
    // A new picture rather than drawing over the old one: copies made from it stay as they were.
    metroImageCache = juce::Image (juce::Image::ARGB, faceWidthPx, faceHeightPx, true);
    juce::Graphics g (metroImageCache);
    paintMetroFlat (g);
    return metroImageCache;
}

// Draws each cell by the first branch that matches its id, so the order of the tests matters: the
// mute pad test has no upper bound and takes every id from firstMutePad upwards.
void TovView::paintMetroFlat (juce::Graphics& g)
{
    using namespace TOV_UNITY_ID;
    if (metronome == nullptr)
        return;
    const auto& m = *metronome;
    const juce::ScopedLock lock (m.configLock);
    const auto& c = m.liveConfig;
    const auto paper = paperCol(), accent = accentCol();
    // Read once, so that the countdown and the state beside it agree even if the metronome stops
    // during the painting.
    const bool running = m.running.load();

    g.setColour (paper);
    g.fillRect (Rect (0.0f, 0.0f, (float) faceWidthPx, (float) faceHeightPx));

    text (g, juce::String (shownTempo (m)), { 30.0f, 14.0f, 376.0f, 86.0f }, 80.84f, true, kInk, Just::centredLeft);
    text (g, "BPM", { 248.08f, 62.16f, 157.92f, 37.84f }, 18.92f, false, kInkSoft, Just::topLeft);
    readout (g, { 597.76f, 14.0f, 186.12f, 86.0f }, "CHANGE IN", running ? juce::String (rounded (m.secondsLeft.load())) + "s" : juce::String ("--"), kInk);
    const Rect state (783.88f, 14.0f, 186.12f, 86.0f);
    // Sync was asked for and the metronome runs, but the host is not being followed yet, so the
    // prompt replaces the state.
    if (m.hostSync.load() && running && !m.hostSynced.load())
        readout (g, state, "START YOUR DAW", "DAW SYNC", accent);
    else
        readout (g, state, "STATE", running ? "RUNNING" : "STOPPED", running ? kLive : kInkSoft);

    g.setColour (kRule);
    g.fillRect (Rect (30.0f, 108.0f, 940.0f, 1.0f));

    const bool flashing = metroFlash > 0.02f;
    const auto base = m.slotBase();
    for (const auto& cell : metroCells())
    {
        const auto& a = cell.area;
        const auto h = a.getHeight();
        const bool pressed = flashing && cell.id == metroPressed;

        if (cell.inert && cell.id == 0)
        {
            // Must match the size and weight that text uses, because the rule starts 10 pixels
            // after the measured label. A label of 120 in an area of 300 leaves a rule of 170; one
            // that is too wide leaves a rule of zero width.
            const juce::Font font (0.62f * h, juce::Font::bold);
            text (g, cell.label, a, 0.62f * h, true, accent, Just::centredLeft);
            const auto width = font.getStringWidthFloat (cell.label);
            g.setColour (kRule);
            g.fillRect (Rect (a.getX() + width + 10.0f, a.getY() + 0.5f * h, juce::jmax (a.getWidth() - width - 10.0f, 0.0f), 1.0f));
        }
        else if (cell.id == -1)
        {
            text (g, cell.label, a, 0.56f * h, true, kInkSoft, Just::centredLeft);
        }
        else if (cell.id >= MetroCellId::firstMutePad)
        {
            // Id 103 reads mutes[3]. The size check covers pads beyond the end of the list, which
            // are drawn as not muted.
            const auto i = (size_t) (cell.id - 100);
            const bool muted = i < c.mutes.size() && c.mutes[i];
            if (muted)
            {
                g.setColour (kInk.withAlpha ((juce::uint8) 0xdb));
                g.fillRoundedRectangle (a, 4.0f);
            }
            else
            {
                g.setColour (pressed ? accent : kRule);
                g.drawRoundedRectangle (a, 4.0f, pressed ? 1.8f : 1.2f);
            }
            text (g, cell.text, a, 0.52f * h, true, muted ? paper : kInk, Just::centred);
        }
        else if (cell.id == MetroCellId::volume)
        {
            // The dragging flag keeps the slider highlighted after the flash of the press has
            // faded.
            const bool active = pressed || metroDragging;
            text (g, cell.label, a.withWidth (0.45f * a.getWidth()), 0.46f * h, false, kInkSoft, Just::centredLeft);
            // The track stops 52 pixels short of the right edge; the value is written in the last
            // 46 of them, after a gap of 6.
            const auto x0 = cell.minus.getX(), x1 = cell.plus.getRight() - 52.0f;
            const auto th = 0.3f * h, cy = a.getY() + 0.5f * h;
            g.setColour (kWell);
            g.fillRoundedRectangle (Rect (x0, cy - th / 2.0f, x1 - x0, th), th / 2.0f);
            // Clamped so that the fill stays inside the track. A volume of 0.25 on a track of 200
            // fills 50 pixels, and the knob is centred on that end.
            const auto filled = juce::jlimit (0.0f, 1.0f, c.clickVolume) * (x1 - x0);
            g.setColour (active ? accent : kInk.withAlpha ((juce::uint8) 0xbf));
            g.fillRoundedRectangle (Rect (x0, cy - th / 2.0f, filled, th), th / 2.0f);
            const auto knob = Rect (0.95f * th, 0.95f * th).withCentre ({ x0 + filled, cy });
            g.setColour (paper);
            g.fillEllipse (knob);
            g.setColour (active ? accent : kInk);
            g.drawEllipse (knob, active ? 1.8f : 1.3f);
            text (g, cell.text, { x1 + 6.0f, a.getY(), cell.plus.getRight() - x1 - 6.0f, h }, 0.46f * h, true, active ? accent : kInk, Just::centredRight);
        }
        else if ((cell.id >= MetroCellId::start && cell.id <= MetroCellId::subdivision) || cell.id == MetroCellId::feel || cell.id == MetroCellId::sound
                 || cell.id == MetroCellId::tempo || cell.id == MetroCellId::halfSpeed)
        {
            text (g, cell.label, a.withWidth (0.45f * a.getWidth()), 0.46f * h, false, kInkSoft, Just::centredLeft);
            g.setColour (kInk.withAlpha ((juce::uint8) (pressed ? 255 : 140)));
            triangle (g, cell.minus, true);
            triangle (g, cell.plus, false);
            // The cell being typed into shows the raw typed text with an underscore as caret, and
            // an outline in place of the filled well.
            const bool typing = metroTyping == cell.id;
            if (typing)
            {
                g.setColour (accent);
                g.drawRoundedRectangle (cell.body.reduced (0.5f), 4.0f, 1.6f);
            }
            else
            {
                g.setColour (kWell);
                g.fillRoundedRectangle (cell.body, 4.0f);
            }
            text (g, typing ? metroTypedText + "_" : cell.text, cell.body, 0.54f * h, true, kInk, Just::centred);
        }
        else if (cell.id == MetroCellId::question)
        {
            text (g, cell.text, a, 0.44f * h, true, accent, Just::centredLeft);
        }
        else if (cell.id >= MetroCellId::firstPage && cell.id <= MetroCellId::firstPage + 2)
        {
            static const char* const modes[] = { "standard", "learn", "advanced" };
            // Id 61 is compared with "learn". The index stays within the three names only while
            // firstPage is 60.
            const bool selected = m.uiMode == modes[cell.id - 60];
            const auto corner = 0.28f * h;
            if (selected || pressed)
            {
                g.setColour (selected ? accent : accent.withAlpha ((juce::uint8) 46));
                g.fillRoundedRectangle (a, corner);
            }
            g.setColour (selected ? accent : kRule);
            g.drawRoundedRectangle (a, corner, selected ? 1.4f : 1.0f);
            text (g, cell.text, a, 0.42f * h, true, selected ? paper : kInkSoft, Just::centred);
        }
        else
        {
            const bool slot = cell.id >= MetroCellId::firstSlot && cell.id <= MetroCellId::firstSlot + 2;
            // In save mode the save button stays lit while the slots blink with metroBlink. The
            // yes button is lit at all times.
            const bool highlighted = pressed || (cell.id == MetroCellId::save && metroSaveMode) || (slot && metroSaveMode && metroBlink) || cell.id == MetroCellId::yes;
            auto ink = kInk;
            if (highlighted)
            {
                g.setColour (accent.withAlpha ((juce::uint8) (cell.id == MetroCellId::yes ? 0x4c : (pressed ? 0x38 : 0x24))));
                g.fillRoundedRectangle (a, 0.22f * h);
                g.setColour (accent);
                g.drawRoundedRectangle (a, 0.22f * h, 1.8f);
                ink = accent;
            }
            else
            {
                g.setColour (kRule);
                g.drawRoundedRectangle (a, 0.22f * h, 1.0f);
                // With a base of 4, id 32 means slot 6. Empty slots are written in faded ink, and
                // so is any number above 8, for which hasSlot is not asked.
                const auto index = base + cell.id - 30;
                if (slot && !(index <= 8 && m.hasSlot (index)))
                    ink = kInkSoft.withAlpha ((juce::uint8) 0x8c);
            }
            text (g, cell.text, a, 0.4f * h, true, ink, Just::centred);
        }
    }
}
