// The metronome's face: its cells for each page, where a press lands, what a press, a drag or
// a typed number does to the metronome, and the slots' blink of the tick. Every change is made
// under the metronome's configLock and handed to the audio thread by Metronome::refresh.

#include "TovView.h"

#include "common/UnityId.h"
#include "practice/Metronome.h"

#include <cmath>

namespace TOV_UNITY_ID
{
namespace
{
using Rect = juce::Rectangle<float>;
using Cell = TovView::MetroCell;

// Cells are laid out in this 1000 by 583 space. metroHit and metroDragTo scale the 0 to 1
// coordinates of the inverse map by it, so a new size needs the positions in metroCells changed
// too.
constexpr float faceWidth = 1000.0f, faceHeight = 583.0f;

/** Half-open: a point on the right or bottom edge belongs to the neighbour. */
bool inside (const Rect& r, juce::Point<float> p)
{
    // A rectangle of no width or height contains no point, so a button squeezed to nothing cannot
    // be pressed.
    return p.x >= r.getX() && p.y >= r.getY() && p.x < r.getRight() && p.y < r.getBottom();
}

// The column is passed by reference and loses the heading's strip from its top, so the order of
// calls is the order down the face. Inert cells are passed over by metroHit.
Cell heading (Rect& column, float rowHeight, const juce::String& text)
{
    Cell c;
    c.area = column.removeFromTop (0.82f * rowHeight);
    c.label = text;
    c.inert = true;
    return c;
}

/** Caption on the left 46 %, then minus, the value box and plus. */
Cell row (Rect& column, float rowHeight, const juce::String& caption, const juce::String& value, int id, bool noEdit)
{
    Cell c;
    c.area = column.removeFromTop (rowHeight);
    c.label = caption;
    c.text = value;
    c.id = id;
    c.noEdit = noEdit;

    // For the 472.88 wide left column, the controls start at 28 + 217.52 = 245.52 and share 255.36
    // units. A fifth of that is 51.07, so each button is held to 28 and the value box gets 199.36.
    const auto x = c.area.getX(), y = c.area.getY(), w = c.area.getWidth(), rh = c.area.getHeight();
    const auto vx = x + 0.46f * w;
    const auto aw = juce::jmax (0.0f, x + w - vx);
    const auto inset = 0.15f * rowHeight;
    const auto bw = juce::jmin (0.2f * aw, 28.0f);
    // rh can be less than rowHeight, since removeFromTop gives only what the column has left. The
    // limit keeps the boxes from a negative height.
    const auto bh = juce::jmax (0.0f, rh - 2.0f * inset);
    const auto minusWidth = juce::jmin (aw, bw);
    // Plus is cut from what minus leaves, so in a very narrow row the two do not overlap and the
    // box between them does not go below zero width.
    const auto plusWidth = juce::jmin (aw - minusWidth, bw);
    c.minus = { vx, y + inset, minusWidth, bh };
    c.plus = { vx + aw - plusWidth, y + inset, plusWidth, bh };
    c.body = { vx + minusWidth, y + inset, aw - minusWidth - plusWidth, bh };
    return c;
}

// The body is the whole area and typing is off, so a press anywhere on it reaches the switch in
// metroClick with the direction at forward.
Cell button (Rect area, const juce::String& text, int id)
{
    Cell c;
    c.area = c.body = area;
    c.text = text;
    c.id = id;
    c.noEdit = true;
    return c;
}

juce::String onOff (bool on)
{
    return on ? "On" : "Off";
}

/** Seconds shown whole, cut towards zero. */
juce::String wholeSeconds (double seconds)
{
    // A NaN or an infinity has no integer to be cast to, so it shows as 0.
    return std::isfinite (seconds) ? juce::String ((juce::int64) std::trunc (seconds)) : juce::String ("0");
}

juce::String feelText (double feel)
{
    // The limits are the ones nextFeel judges by, and must stay so: its 0.38, 0.5 and 0.62 read
    // Shuffle, Normal and Swing. Exactly 0.45 or 0.55 is still Normal.
    return feel < 0.45 ? "Shuffle" : (feel > 0.55 ? "Swing" : "Normal");
}

juce::String soundText (const juce::String& sound)
{
    return sound.substring (0, 1).toUpperCase() + sound.substring (1);
}

/** Halves go to the even neighbour, as the face's percentages and tempi do everywhere. */
juce::String volumeText (float volume)
{
    // With the default rounding mode 0.125 is 12.5 and shows 12%, while 0.375 is 37.5 and shows
    // 38%. The limits keep a huge value within what an int can hold.
    return juce::String ((int) std::nearbyint (juce::jlimit (-1.0e6, 1.0e6, (double) volume * 100.0))) + "%";
}

/** The volume at faceX on the Volume row's track, which runs from the minus button's left edge
    to 52 units short of the plus button's right edge (those show the percentage). */
void setVolumeAt (Metronome& m, const Cell& volumeRow, float faceX)
{
    // The caller holds configLock. In the right column the track runs from 737.04 to 920, so a
    // press at 828.5 gives about 0.5. A press on the caption gives 0 and one over the percentage
    // gives 1. The divisor is at least 1, so a narrow row cannot divide by zero.
    const auto x0 = volumeRow.minus.getX();
    const auto x1 = volumeRow.plus.getRight() - 52.0f;
    const auto t = (faceX - x0) / juce::jmax (x1 - x0, 1.0f);
    m.liveConfig.clickVolume = juce::jlimit (0.0f, 1.0f, t);
    m.refresh();
}

// Forward runs step, ramp, random and round again. An unknown mode becomes step in either
// direction, which is also how modeText shows it.
juce::String nextMode (const juce::String& mode, bool forward)
{
    if (mode == "step")
        return forward ? "ramp" : "random";
    if (mode == "ramp")
        return forward ? "random" : "step";
    if (mode == "random")
        return forward ? "step" : "ramp";
    return "step";
}

// Forward runs beep, wood, click and round again; an unknown name starts over at beep.
juce::String nextSound (const juce::String& sound, bool forward)
{
    if (sound == "beep")
        return forward ? "wood" : "click";
    if (sound == "wood")
        return forward ? "click" : "beep";
    if (sound == "click")
        return forward ? "beep" : "wood";
    return "beep";
}

/** Normal -> Shuffle -> Swing -> Normal forward, the other way backward. */
double nextFeel (double feel, bool forward)
{
    // The present value is sorted by range, not by equality, so a feel of 0.6 counts as Swing.
    // What is written is exactly 0.38, 0.5 or 0.62.
    if (feel > 0.55)
        return forward ? 0.5 : 0.38;
    if (feel < 0.45)
        return forward ? 0.62 : 0.5;
    return forward ? 0.38 : 0.62;
}

/** The rows whose value is a number: typed in, or stepped by metroSetValue. */
bool typable (int id)
{
    // This gates both the start of typing in metroClick and every value in metroSetValue: an id
    // left out here is ignored there even if its switch has a case for it. Subdivision is listed
    // because its buttons step through metroSetValue, although its row refuses typing.
    switch (id)
    {
        case TovView::MetroCellId::start:
        case TovView::MetroCellId::end:
        case TovView::MetroCellId::step:
        case TovView::MetroCellId::hold:
        case TovView::MetroCellId::glide:
        case TovView::MetroCellId::beatsPerMeasure:
        case TovView::MetroCellId::subdivision:
        case TovView::MetroCellId::volume:
        case TovView::MetroCellId::tempo:
            return true;
        default:
            return false;
    }
}
} // namespace
} // namespace TOV_UNITY_ID

// The corners go through cover first, so the map's inverse takes a point of the view straight to 0
// to 1 across the face. It is built on each call and so follows any change of cover. Callers must
// check ok before they use it.
ZB::Persp TovView::metroPersp() const
{
    auto quad = closeQuad ("metronome");
    for (auto& corner : quad)
        corner = corner.transformedBy (cover);
    return ZB::Persp::fromQuad (quad);
}

juce::String TovView::subdivisionText() const
{
    if (metronome == nullptr)
        return {};
    static const char* const names[] = { "quarter", "eighth", "triplet", "sixteenth", "quintuplet", "sextuplet", "septuplet", "32nd" };
    // metroCells calls this with configLock already held. That works because a
    // juce::CriticalSection may be entered again by the thread that owns it; a lock without that
    // property would deadlock here.
    const juce::ScopedLock lock (metronome->configLock);
    // The limits match the eight names, so the index stays in the array whatever the configuration
    // holds. A subdivision of 3 reads "3 - triplet".
    const auto n = juce::jlimit (1, 8, metronome->liveConfig.subdivision);
    return juce::String (n) + " - " + names[n - 1];
}

juce::String TovView::modeText() const
{
    if (metronome == nullptr)
        return {};
    const juce::ScopedLock lock (metronome->configLock);
    const auto& mode = metronome->liveConfig.mode;
    return mode == "ramp" ? "Ramp" : (mode == "random" ? "Random" : "Step");
}

// The cells are built anew from the live configuration on each call, in face units, so a layout
// kept from an earlier call can be out of date after any press. With no metronome the list is
// empty.
std::vector<TovView::MetroCell> TovView::metroCells() const
{
    using namespace TOV_UNITY_ID;
    std::vector<MetroCell> cells;
    if (metronome == nullptr)
        return cells;

    auto& m = *metronome;
    // Held until the return, so the cells all describe one state of the configuration.
    const juce::ScopedLock lock (m.configLock);
    const auto& c = m.liveConfig;
    const auto page = m.uiIndex(); // 0 standard (and any unknown mode), 1 learn, 2 advanced

    // The 387 units of a column give rows of 48.375 on the first two pages and 38.7 on the
    // advanced one. The learn page's left column already takes 1.05 + 0.82 + 6 = 7.87 of its 8
    // rows; one more row there would be cut to a sliver.
    const auto rows = page == 2 ? 10 : 8;
    const auto H = 387.0f / (float) rows;
    Rect left (28.0f, 112.0f, 472.88f, 387.0f), right (536.88f, 112.0f, 435.12f, 387.0f);

    cells.reserve (40);
    cells.push_back (button ({ 412.0f, 28.0f, 179.76f, 58.0f }, m.hostSync.load() ? "DAW SYNC" : "FREE RUN", MetroCellId::hostSync));

    // Both columns give up this strip to the page buttons, which are placed by fixed coordinates
    // and not taken from a column.
    left.removeFromTop (1.05f * H);
    right.removeFromTop (1.05f * H);
    static const char* const pageNames[] = { "STANDARD", "LEARN", "ADVANCED" };
    // The offset k must keep the order of the modes table in metroClick, which turns the id back
    // into a mode. Each button takes a third of 944 less a gap of 8, about 306.67.
    for (int k = 0; k < 3; ++k)
        cells.push_back (button ({ 28.0f + 4.0f + (float) k * 944.0f / 3.0f, 115.0f, 944.0f / 3.0f - 8.0f, juce::jmax (0.0f, 0.92f * H - 6.0f) },
                                 pageNames[k],
                                 MetroCellId::firstPage + k));

    const auto number = [] (int v)
    { return juce::String (v); };
    // Shared by the learn and advanced pages; only the advanced page gets the glide row. It takes
    // its rows from left, so it has to run before anything else meant to stand below them.
    const auto tempoRows = [&]
    {
        cells.push_back (heading (left, H, "TEMPO LADDER"));
        cells.push_back (row (left, H, "Slowest (BPM)", number (c.start), MetroCellId::start, false));
        cells.push_back (row (left, H, "Fastest (BPM)", number (c.end), MetroCellId::end, false));
        cells.push_back (row (left, H, "Step (BPM)", number (c.step), MetroCellId::step, false));
        cells.push_back (row (left, H, "Hold each (s)", wholeSeconds (c.stepDurationSec), MetroCellId::hold, false));
        if (page == 2)
            cells.push_back (row (left, H, "Glide (s)", wholeSeconds (c.rampSec), MetroCellId::glide, false));
        cells.push_back (row (left, H, "Order", modeText(), MetroCellId::order, true));
        cells.push_back (row (left, H, "Loop", onOff (c.loop), MetroCellId::loop, true));
    };

    if (page == 0)
    {
        cells.push_back (heading (left, H, "TEMPO"));
        cells.push_back (row (left, H, "Tempo", number (c.start), MetroCellId::tempo, false));
        cells.push_back (row (left, H, "Beats/measure", number (c.beatsPerMeasure), MetroCellId::beatsPerMeasure, false));
        cells.push_back (row (left, H, "Subdivision", subdivisionText(), MetroCellId::subdivision, true));
        cells.push_back (heading (right, H, "SOUND"));
        cells.push_back (row (right, H, "Half speed", onOff (c.halfSpeed), MetroCellId::halfSpeed, true));
    }
    else if (page == 1)
    {
        tempoRows();
        cells.push_back (heading (right, H, "BEAT & SOUND"));
        cells.push_back (row (right, H, "Half speed", onOff (c.halfSpeed), MetroCellId::halfSpeed, true));
        cells.push_back (row (right, H, "Beats/measure", number (c.beatsPerMeasure), MetroCellId::beatsPerMeasure, false));
        cells.push_back (row (right, H, "Subdivision", subdivisionText(), MetroCellId::subdivision, true));
    }
    else
    {
        tempoRows();
        cells.push_back (heading (right, H, "BEAT"));
        cells.push_back (row (right, H, "Half speed", onOff (c.halfSpeed), MetroCellId::halfSpeed, true));
        cells.push_back (row (right, H, "Beats/measure", number (c.beatsPerMeasure), MetroCellId::beatsPerMeasure, false));
        cells.push_back (row (right, H, "Subdivision", subdivisionText(), MetroCellId::subdivision, true));

        MetroCell label;
        label.area = right.removeFromTop (0.72f * H);
        label.label = "Mute subdivisions";
        label.id = -1;
        label.inert = true;
        cells.push_back (label);

        const auto strip = right.removeFromTop (0.95f * H);
        // At least one pad, so the division below has a divisor even for a subdivision of 0. Up to
        // twelve pads are 34 wide; from thirteen on, 435.12 / 13 = 33.47 and they shrink to fit
        // the column.
        const auto pads = juce::jmax (c.subdivision, 1);
        const auto slotWidth = juce::jmin (right.getWidth() / (float) pads, 34.0f);
        auto x = right.getX();
        for (int k = 0; k < pads; ++k)
        {
            const auto slot = juce::jmin (right.getRight() - x, slotWidth);
            cells.push_back (button ({ x + 2.0f, strip.getY() + 0.1f * H, juce::jmax (0.0f, slot - 4.0f), juce::jmax (0.0f, strip.getHeight() - 0.2f * H) },
                                     juce::String (k + 1),
                                     MetroCellId::firstMutePad + k));
            x += slot;
        }
        cells.push_back (row (right, H, "Feel", feelText (c.feel), MetroCellId::feel, true));
    }
    // Added after the page branches, so these two rows close the right column on each page.
    cells.push_back (row (right, H, "Sound", soundText (c.sound), MetroCellId::sound, true));
    cells.push_back (row (right, H, "Volume", volumeText (c.clickVolume), MetroCellId::volume, false));

    // Bottom row: the slots and their keys, or the armed question with its answers.
    constexpr float y = 514.0f, h = 48.0f;
    // A negative slot means no question is armed. On the standard page RESET takes 169.92 of 944,
    // leaving 774.08: three presets of 193.52 each and SAVE on the rest, up to 972. The other
    // pages give their first 151.04 to SKIP.
    if (metroConfirmSlot < 0)
    {
        auto x = 28.0f, w = 944.0f, resetWidth = 169.92f;
        if (page != 0)
        {
            cells.push_back (button ({ 33.0f, y, 141.04f, h }, "SKIP", MetroCellId::skip));
            x = 179.04f;
            w = 792.96f;
            resetWidth = 150.6624f;
        }
        const auto r = juce::jmin (w, resetWidth);
        cells.push_back (button ({ x + 5.0f, y, r - 10.0f, h }, "RESET", MetroCellId::reset));
        x += r;
        w -= r;
        const auto quarter = 0.25f * w;
        const auto end = x + w;
        for (int k = 0; k < 3; ++k)
        {
            const auto slot = juce::jmin (end - x, quarter);
            cells.push_back (button ({ x + 5.0f, y, slot - 10.0f, h }, "PRESET " + juce::String (k + 1), MetroCellId::firstSlot + k));
            x += slot;
        }
        cells.push_back (button ({ x + 5.0f, y, end - x - 10.0f, h }, "SAVE", MetroCellId::save));
    }
    else
    {
        // Reset is tested first because it arms slot 99, which is no preset and must not reach the
        // text as a number.
        const auto question = metroConfirmKind == MetroConfirm::reset
                                  ? "Reset " + m.uiMode.toUpperCase() + " to its defaults?"
                                  : (metroConfirmKind == MetroConfirm::load ? "Load preset " : "Overwrite preset ") + juce::String (metroConfirmSlot + 1) + "?";
        cells.push_back (button ({ 33.0f, y, 518.64f, h }, question, MetroCellId::question));
        cells.push_back (button ({ 561.64f, y, 197.68f, h }, "YES", MetroCellId::yes));
        cells.push_back (button ({ 769.32f, y, 197.68f, h }, "NO", MetroCellId::no));
    }
    return cells;
}

// True means the point lies on the face, not that it hit a cell: between cells, or on an inert
// one, cell comes back reset. When it returns false, cell and point are untouched.
bool TovView::metroHit (juce::Point<float> p, MetroCell& cell, juce::Point<float>& point) const
{
    using namespace TOV_UNITY_ID;
    const auto map = metroPersp();
    double u = 0.0, v = 0.0;
    if (!map.ok || !map.inv (p, u, v))
        return false;
    if (u < 0.0 || u > 1.0 || v < 0.0 || v > 1.0)
        return false;

    // The middle of the face, 0.5 and 0.5, becomes (500, 291.5).
    point = { (float) (faceWidth * u), (float) (faceHeight * v) };
    cell = {};
    for (const auto& c : metroCells())
        if (!c.inert && inside (c.area, point))
        {
            cell = c;
            break;
        }
    return true;
}

// The order of the stages matters: an armed question first, then the volume slider, then direction
// or typing, and only then the switch. configLock is held throughout, and metroSetValue enters it
// again.
void TovView::metroClick (const MetroCell& cell, juce::Point<float> point)
{
    using namespace TOV_UNITY_ID;
    if (metronome == nullptr || cell.id == 0)
        return;
    auto& m = *metronome;
    const juce::ScopedLock lock (m.configLock);
    auto& c = m.liveConfig;
    const auto id = cell.id;

    // An armed question takes every click: YES carries it out, anything else cancels it.
    if (metroConfirmSlot >= 0)
    {
        if (id == MetroCellId::yes)
        {
            // metroConfirmSlot counts within the page, so the page's base is added here. For a
            // reset the sum is meaningless and unused. The checks against 8 in the other two
            // branches keep it within the presets.
            const auto slot = m.slotBase() + metroConfirmSlot;
            if (metroConfirmKind == MetroConfirm::load)
            {
                if (slot <= 8 && m.hasSlot (slot))
                {
                    c = m.slots[(size_t) slot];
                    m.refresh();
                }
            }
            else if (metroConfirmKind == MetroConfirm::overwrite)
            {
                if (slot <= 8)
                    m.saveSlot (slot);
            }
            else if (metroConfirmKind == MetroConfirm::reset)
            {
                c = Metronome::defaultsFor (m.uiMode);
                m.refresh();
            }
            metroSaveMode = false;
            m.refresh();
        }
        // Any answer disarms the question, but only YES leaves save mode. After NO to an
        // overwrite, another preset can be chosen at once.
        metroConfirmSlot = -1;
        metroPressed = id;
        metroFlash = 1.0f;
        return;
    }

    // The Volume row is one slider, wherever it is pressed; a number being typed stays.
    if (id == MetroCellId::volume)
    {
        setVolumeAt (m, cell, point.x);
        metroDragging = true;
        // The drag keeps the cell it began on, so metroDragTo measures along the same track
        // without looking for the row again.
        metroDragCell = cell;
        metroPressed = id;
        metroFlash = 1.0f;
        return;
    }

    // Forward stands for a press on the body too, so a button, or the value of a row that refuses
    // typing such as Order, steps onward.
    bool forward = true;
    if (inside (cell.minus, point))
        forward = false;
    else if (inside (cell.plus, point))
        forward = true;
    else if (inside (cell.body, point))
    {
        if (!cell.noEdit && typable (id))
        {
            // Typing starts from an empty text and changes nothing in the configuration yet. It
            // returns before the switch, so the press does not also step the value.
            metroTyping = id;
            metroTypedText = {};
            grabKeyboardFocus();
            repaint();
            return;
        }
    }
    else
    {
        return; // a row's caption
    }

    metroTyping = 0;
    const auto sign = forward ? 1.0 : -1.0;

    switch (id)
    {
        case MetroCellId::start:
            // Steps may overshoot, since metroSetValue clamps: 398 + 5 becomes 400 and 22 - 5
            // becomes 20.
            metroSetValue (id, c.start + 5.0 * sign);
            break;
        case MetroCellId::end:
            metroSetValue (id, c.end + 5.0 * sign);
            break;
        case MetroCellId::step:
            metroSetValue (id, c.step + sign);
            break;
        case MetroCellId::hold:
            metroSetValue (id, c.stepDurationSec + 5.0 * sign);
            break;
        case MetroCellId::glide:
            metroSetValue (id, c.rampSec + sign);
            break;
        case MetroCellId::beatsPerMeasure:
            metroSetValue (id, c.beatsPerMeasure + sign);
            break;
        case MetroCellId::subdivision:
            metroSetValue (id, c.subdivision + sign);
            break;
        case MetroCellId::tempo:
            metroSetValue (id, c.start + sign);
            break;
        case MetroCellId::order:
            // The learn page has no glide: its order is only steps in turn or at random.
            if (m.uiMode == "learn")
                c.mode = c.mode == "random" ? "step" : "random";
            else
                c.mode = nextMode (c.mode, forward);
            break;
        case MetroCellId::loop:
            c.loop = !c.loop;
            break;
        case MetroCellId::halfSpeed:
            c.halfSpeed = !c.halfSpeed;
            break;
        case MetroCellId::feel:
            c.feel = nextFeel (c.feel, forward);
            break;
        case MetroCellId::sound:
            c.sound = nextSound (c.sound, forward);
            break;
        case MetroCellId::hostSync:
        {
            // A failed exchange reloads was, so the next try inverts the current value and a
            // change made meanwhile by another thread is not lost. The weak form may also fail for
            // no reason, which the loop absorbs.
            auto was = m.hostSync.load();
            while (!m.hostSync.compare_exchange_weak (was, !was))
            {
            }
            break;
        }
        case MetroCellId::skip:
        {
            // audioLock is taken inside configLock. Code that needs both must keep this order or
            // two threads can block each other. The spin lock covers the one increment only.
            const juce::SpinLock::ScopedLockType handOver (m.audioLock);
            ++m.skipCount;
            break;
        }
        case MetroCellId::firstSlot:
        case MetroCellId::firstSlot + 1:
        case MetroCellId::firstSlot + 2:
        {
            // k is kept for the question and slot is used at once; storing slot instead would add
            // the base twice on YES. In save mode an empty preset is written without asking.
            // Outside it, an empty preset has nothing to load and no question is armed.
            const auto k = id - MetroCellId::firstSlot;
            const auto slot = m.slotBase() + k;
            if (metroSaveMode)
            {
                if (m.hasSlot (slot))
                {
                    metroConfirmSlot = k;
                    metroConfirmKind = MetroConfirm::overwrite;
                }
                else
                {
                    m.saveSlot (slot);
                    metroSaveMode = false;
                }
            }
            else if (m.hasSlot (slot))
            {
                metroConfirmSlot = k;
                metroConfirmKind = MetroConfirm::load;
            }
            break;
        }
        case MetroCellId::save:
            metroSaveMode = !metroSaveMode;
            metroConfirmSlot = -1;
            break;
        case MetroCellId::reset:
            metroSaveMode = false;
            // Any value from 0 up arms the question; 99 does so without naming a preset, and is
            // too large to pass the slot checks under YES.
            metroConfirmSlot = 99;
            metroConfirmKind = MetroConfirm::reset;
            break;
        case MetroCellId::firstPage:
        case MetroCellId::firstPage + 1:
        case MetroCellId::firstPage + 2:
        {
            static const char* const modes[] = { "standard", "learn", "advanced" };
            // Changing page also drops save mode and typing, which referred to the page just left.
            m.setUiMode (modes[id - MetroCellId::firstPage]);
            metroSaveMode = false;
            metroConfirmSlot = -1;
            metroTyping = 0;
            break;
        }
        default:
            if (id >= MetroCellId::firstMutePad)
            {
                // The index is checked because metroCells shows at least one pad, and one per
                // subdivision, whatever the length of mutes.
                if (const auto i = (size_t) (id - MetroCellId::firstMutePad); i < c.mutes.size())
                    c.mutes[i] = !c.mutes[i];
            }
            else
            {
                metroConfirmSlot = -1;
            }
            break;
    }

    // The cells to publish are picked by number, so where a new id stands in MetroCellId decides
    // whether its change is handed over here.
    if (id < MetroCellId::skip || (id >= MetroCellId::firstSlot && id < MetroCellId::save) || id >= MetroCellId::firstMutePad)
        m.refresh();
    // The standard page's one tempo is start and end at once; the rest of its restrictions
    // travel with the next publication.
    if (id == MetroCellId::tempo)
        m.neutralise();

    metroPressed = id;
    metroFlash = 1.0f;
}

void TovView::metroSetValue (int id, double value)
{
    using namespace TOV_UNITY_ID;
    // The values that take a number are the ones a typed number enters.
    if (metronome == nullptr || !typable (id))
        return;
    // Not a number has no place between the limits; it is dropped rather than clamped.
    if (std::isnan (value))
        return;

    auto& m = *metronome;
    const juce::ScopedLock lock (m.configLock);
    auto& c = m.liveConfig;
    // Clamping comes before the cast to int, so an infinity or a huge typed number ends at a limit
    // rather than in an undefined conversion. Fractions are then cut: 120.9 gives 120.
    const auto clamped = [value] (double lo, double hi)
    { return std::min (std::max (value, lo), hi); };
    const auto whole = [&] (double lo, double hi)
    { return (int) clamped (lo, hi); };

    switch (id)
    {
        case MetroCellId::start:
            c.start = whole (20.0, 400.0);
            break;
        case MetroCellId::end:
            c.end = whole (20.0, 400.0);
            break;
        case MetroCellId::tempo:
            // Both ends of the ladder move together, which holds the standard page to a single
            // tempo.
            c.start = c.end = whole (20.0, 400.0);
            break;
        case MetroCellId::step:
            c.step = whole (1.0, 60.0);
            break;
        case MetroCellId::hold:
            c.stepDurationSec = clamped (5.0, 600.0);
            break;
        case MetroCellId::glide:
            c.rampSec = clamped (0.0, 120.0);
            break;
        case MetroCellId::beatsPerMeasure:
            c.beatsPerMeasure = whole (1.0, 16.0);
            break;
        case MetroCellId::subdivision:
            c.subdivision = whole (1.0, 8.0);
            // One flag per subdivision, all cleared: after a change from 4 to 3 the old mutes
            // would fall on different parts of the beat.
            c.mutes.assign ((size_t) c.subdivision, false);
            break;
        case MetroCellId::volume:
            // The value is a percentage here, so 75 is stored as 0.75; setVolumeAt works with the
            // fraction itself.
            c.clickVolume = (float) (clamped (0.0, 100.0) / 100.0);
            break;
        default:
            break;
    }
    m.refresh();
}

void TovView::metroDragTo (juce::Point<float> p)
{
    using namespace TOV_UNITY_ID;
    if (metronome == nullptr || !metroDragging)
        return;
    // Unlike metroHit, this sets no bounds on u and ignores v, so a drag goes on beyond the face's
    // edges and setVolumeAt holds the volume at 0 or 1.
    const auto map = metroPersp();
    double u = 0.0, v = 0.0;
    if (!map.ok || !map.inv (p, u, v))
        return;

    const juce::ScopedLock lock (metronome->configLock);
    setVolumeAt (*metronome, metroDragCell, (float) (faceWidth * u));
    repaint();
}

void TovView::metroTick()
{
    if (metroSaveMode)
    {
        ++metroBlinkTicks;
        // The integer division changes phase every ten ticks: counts 10 to 19 are on, 20 to 29
        // off. A repaint is asked for only at a change of phase, not on every tick.
        const bool on = ((metroBlinkTicks / 10) & 1) != 0;
        if (on != metroBlink)
        {
            metroBlink = on;
            repaint();
        }
    }
    else if (metroBlink)
    {
        // Leaving save mode ends the blink in its off phase, so the slots do not stay lit.
        metroBlink = false;
    }
}
