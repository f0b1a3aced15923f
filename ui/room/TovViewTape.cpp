/*
 * Turns presses, the wheel and Space into changes of the tape's state. A press is mapped back
 * through the screen's perspective to canvas units; inside the screen it goes to tapePress,
 * outside it is tried against the window and then the hardware keys. Hardware keys, the LOOP cell
 * and Space all end in tapeButton, so the transport rules are kept in one place. A press on the
 * strip or the scroll bar only records in tapeDrag what is being dragged. Most areas are plain
 * numbers that the screen's drawing repeats, so the two have to change together.
 */
#include "TovView.h"

#include "common/UnityId.h"
#include "practice/TapeRecorder.h"

#include <cmath>

// The tape deck's controls: where a press lands on its screen (canvas units, 1840 x 520), the
// strip and its A-B handles, the speed trainer's cells, the hardware keys and Space.
// [message thread]

namespace TOV_UNITY_ID
{
namespace
{
// The result is copied before the lock is released, so callers work on their own pointer and never
// hold the lock while using the song.
ZB::Tape::SongPtr deckSongOf (ZB::Tape& tape)
{
    const juce::SpinLock::ScopedLockType lock (tape.songLock);
    return tape.song;
}

// Ascending, because minus and plus move one place along it. The count of six is written out again
// where tapePress searches and clamps the index.
constexpr float deckRampSteps[] = { 0.0f, 0.01f, 0.02f, 0.03f, 0.05f, 0.10f };

// The upper bound is excluded, so two areas that share an edge never both claim a point on it.
bool deckIn (float v, float lo, float hi)
{
    return v >= lo && v < hi;
}
} // namespace
} // namespace TOV_UNITY_ID

// Each corner goes through cover, which puts the mapping in the same coordinates as mouse
// positions. It is rebuilt on each call, so it cannot lag behind a change of cover.
ZB::Persp TovView::tapePersp() const
{
    const auto q = closeQuad ("tape");
    std::array<juce::Point<float>, 4> corners;
    for (size_t i = 0; i < 4; ++i)
        corners[i] = q[i].transformedBy (cover);
    return ZB::Persp::fromQuad (corners);
}

// The strip runs from x = 60 to 1200. In a song of 200 s, x = 630 gives 570 / 1140 * 200 = 100 s.
// Points beyond either end clamp to the start or the end, and without a tape or a length the
// result is 0.
double TovView::tapeSecAt (float x) const
{
    const auto length = tape != nullptr ? tape->lengthSec() : 0.0;
    const auto t = (double) (x - 60.0f) / 1140.0 * length;
    return juce::jlimit (0.0, juce::jmax (0.0, length), t);
}

std::vector<TovView::TapeCell> TovView::tapeCells() const
{
    // The order counts: drawTapeBase matches the first five to its labels by index and finds
    // recent row k at index 5 + k.
    std::vector<TapeCell> cells{ { { 60.0f, 306.0f, 220.0f, 148.0f }, TapeCellId::speed },
                                 { { 300.0f, 306.0f, 220.0f, 148.0f }, TapeCellId::loop },
                                 { { 540.0f, 306.0f, 220.0f, 148.0f }, TapeCellId::ramp },
                                 { { 780.0f, 306.0f, 220.0f, 148.0f }, TapeCellId::upTo },
                                 { { 1020.0f, 306.0f, 180.0f, 148.0f }, TapeCellId::level } };
    // Rows are 74 apart and 72 high: row 0 covers 66 to 138, row 5 covers 436 to 508. All six are
    // listed even when fewer are in use, so callers check k against tapeRows().
    for (int k = 0; k < 6; ++k)
        cells.push_back ({ { 1260.0f, 66.0f + 74.0f * (float) k, 520.0f, 72.0f }, TapeCellId::firstRecentRow + k });
    return cells;
}

bool TovView::tapeCanvasAt (juce::Point<float> p, float& cx, float& cy) const
{
    const auto map = tapePersp();
    double u = 0.0, v = 0.0;
    // The range test is needed because the inverse mapping can also give coordinates for points
    // outside the quad. cx and cy are written only on success.
    if (!map.ok || !map.inv (p, u, v) || u < 0.0 || u > 1.0 || v < 0.0 || v > 1.0)
        return false;
    cx = (float) (1840.0 * u);
    cy = (float) (520.0 * v);
    return true;
}

// Returns whether the press was used. The screen comes first, then the window, then the keys, and
// the first that contains the point takes it.
bool TovView::tapeMouseDown (const juce::MouseEvent& e)
{
    using namespace TOV_UNITY_ID;
    if (tape == nullptr)
        return false;
    const auto p = e.position;
    float cx = 0.0f, cy = 0.0f;
    const bool inside = tapeCanvasAt (p, cx, cy);

    // A press off the screen abandons a number being typed and keeps the old value. Presses on the
    // screen leave that decision to tapePress.
    if (tapeTyping != 0 && !inside)
    {
        tapeTyping = 0;
        tapeTypedText = {};
        repaint();
    }
    if (inside)
        return tapePress (cx, cy, e.mods);

    if (const auto w = windowQuads.find ("tape"); w != windowQuads.end())
    {
        // Built as a path because the transformed quad need not be an upright rectangle.
        juce::Path window;
        window.startNewSubPath (w->second[0].transformedBy (cover));
        for (size_t i = 1; i < 4; ++i)
            window.lineTo (w->second[i].transformedBy (cover));
        window.closeSubPath();
        if (window.contains (p, 1.0f))
        {
            if (onChooseSong)
                onChooseSong();
            return true;
        }
    }

    // std::map keeps the names in byte order, the order the keys are tested in.
    if (const auto keys = buttons.find ("tape"); keys != buttons.end())
        for (const auto& [name, rect] : keys->second)
        {
            const juce::Point<float> corners[] = { rect.getTopLeft(), rect.getTopRight(), rect.getBottomRight(), rect.getBottomLeft() };
            // All four corners are taken through cover, since a transform that turns or mirrors
            // would change which corner is least. The key is then tested as the box around them.
            auto lo = corners[0].transformedBy (cover), hi = lo;
            for (const auto& c : corners)
            {
                const auto m = c.transformedBy (cover);
                lo = { juce::jmin (lo.x, m.x), juce::jmin (lo.y, m.y) };
                hi = { juce::jmax (hi.x, m.x), juce::jmax (hi.y, m.y) };
            }
            if (deckIn (p.x, lo.x, hi.x) && deckIn (p.y, lo.y, hi.y))
            {
                tapeKey = name;
                tapeFlash = 1.0f;
                tapeButton (name);
                repaint();
                return true;
            }
        }
    return false;
}

// Areas are tested in a fixed order and the first match wins. With a tape present the result is
// true even where nothing lies under the point, so a press on the glass is never handed on.
bool TovView::tapePress (float cx, float cy, juce::ModifierKeys mods)
{
    using namespace TOV_UNITY_ID;
    if (tape == nullptr)
        return false;
    const auto length = tape->lengthSec();

    if (deckIn (cx, 540.0f, 850.0f) && deckIn (cy, 8.0f, 56.0f))
    {
        if (onChooseSong)
            onChooseSong();
        return true;
    }
    if (length <= 0.0 && deckIn (cx, 60.0f, 1200.0f) && deckIn (cy, 96.0f, 246.0f))
    {
        if (onChooseSong)
            onChooseSong();
        return true;
    }
    // Wider than the strip itself, so that a handle standing at either end can be caught over its
    // whole width. Its top 4 units overlap BROWSE AUDIO, which was tested above and wins there.
    if (length > 0.0 && cx >= 30.0f && cx <= 1230.0f && cy >= 52.0f && cy <= 282.0f)
    {
        // b is 0 while no end is set, and the song's end stands in for it.
        const auto b = tape->b.load();
        const auto ax = 60.0 + 1140.0 * tape->a.load() / length;
        const auto bx = 60.0 + 1140.0 * (b > 0.0 ? b : length) / length;
        // The start handle is tested first and wins where both are in reach. With a = 50 s in a
        // song of 200 s it stands at x = 345, so a press at 360 takes it.
        if (std::abs (cx - ax) < 22.0)
            tapeDrag = TapeDrag::loopStart;
        else if (std::abs (cx - bx) < 22.0)
            tapeDrag = TapeDrag::loopEnd;
        else
        {
            // The section does not change yet: only the anchor is stored and the tape moved to it.
            tapeDrag = TapeDrag::newLoop;
            tapeAnchorSec = tapeSecAt (cx);
            tape->seekSec (tapeAnchorSec);
        }
        repaint();
        return true;
    }

    // The recent list's notice panel, scroll bar and header keys.
    const auto& list = recentLoops();
    const auto n = (int) list.size();
    const auto rows = tapeRows();
    const bool scrolls = n > rows;
    const float sb = scrolls ? 22.0f : 0.0f;

    // The panel lies over the fifth and sixth rows and swallows presses meant for it. A press at y
    // = 363, just above it, still reaches the fifth row's cell, where the check against tapeRows()
    // stops it.
    if (tapeNotice.isNotEmpty() && deckIn (cx, 1260.0f, 1780.0f) && deckIn (cy, 364.0f, 516.0f))
        return true;
    // Reaches 10 units to each side of the drawn bar. The list jumps to the pressed place at once,
    // before any drag.
    if (scrolls && deckIn (cx, 1758.0f, 1790.0f) && deckIn (cy, 66.0f, 66.0f + (float) juce::jmax (0, 74 * rows - 4)))
    {
        tapeDrag = TapeDrag::recentScroll;
        tapeRecentTop = tapeScrollFrom (cy);
        repaint();
        return true;
    }
    if (n > 0)
    {
        const float w = tapeSelecting ? 92.0f : 124.0f;
        // The zone is the drawn key plus 4 units on each side: SELECT without a scroll bar is
        // drawn from 1656 to 1780 and pressed from 1652 to 1784.
        const float x0 = 1780.0f - w - sb - 4.0f;
        if (deckIn (cx, x0, x0 + w + 8.0f) && deckIn (cy, 5.0f, 53.0f))
        {
            tapeSelecting = !tapeSelecting;
            // Emptied on entering and on leaving, so no selection exists outside select mode.
            tapeSelection.clear();
            repaint();
            return true;
        }
    }
    if (tapeSelecting && n > 0)
    {
        const float x0 = scrolls ? 1584.0f : 1606.0f;
        if (deckIn (cx, x0, x0 + 78.0f) && deckIn (cy, 5.0f, 53.0f))
        {
            // Read before the set is cleared. With everything selected the key clears the
            // selection, otherwise it selects the whole list.
            const bool all = (int) tapeSelection.size() == n;
            tapeSelection.clear();
            if (!all)
                for (const auto& entry : list)
                    tapeSelection.insert (entry.file);
            repaint();
            return true;
        }
    }
    if (tapeSelecting && !tapeSelection.empty() && deckIn (cx, 1410.0f, scrolls ? 1580.0f : 1602.0f) && deckIn (cy, 9.0f, 49.0f))
    {
        // A row's own cross stores its file here, so it is emptied first lest an earlier one
        // remain when the selection is to be removed.
        tapePendingRemoval = {};
        juce::String name;
        // Only a single selection passes its name; three selected entries pass 3 and an empty
        // name.
        if (tapeSelection.size() == 1)
            for (const auto& entry : list)
                if (entry.file == *tapeSelection.begin())
                {
                    name = entry.name;
                    break;
                }
        // With a callback set nothing is removed here; without one the removal happens at once.
        if (onRemoveRecent)
            onRemoveRecent ((int) tapeSelection.size(), name);
        else
            removeRecentNow();
        repaint();
        return true;
    }

    for (const auto& cell : tapeCells())
    {
        const auto& r = cell.area;
        if (!deckIn (cx, r.getX(), r.getRight()) || !deckIn (cy, r.getY(), r.getBottom()))
            continue;

        if (cell.id >= TapeCellId::firstRecentRow)
        {
            tapeTyping = 0;
            tapeTypedText = {};
            const auto k = cell.id - TapeCellId::firstRecentRow;
            const auto top = recentScroll();
            const auto& entries = recentLoops();
            // Cells exist for rows that are covered or past the end of the list, so both are ruled
            // out before indexing. With top = 3, row 2 stands for entry 5.
            if (k < tapeRows() && top + k < (int) entries.size())
            {
                // A copy, because the calls below may change the list that entries refers to.
                const auto entry = entries[(size_t) (top + k)];
                const auto w = r.getWidth() - ((int) entries.size() > tapeRows() ? 22.0f : 0.0f);
                const auto mid = r.getY() + r.getHeight() / 2.0f;
                // The drawn key plus 8 units on each side. The width leaves out the scroll bar, as
                // the drawing does.
                if (deckIn (cx, r.getX() + w - 62.0f, r.getX() + w - 6.0f) && deckIn (cy, mid - 29.0f, mid + 27.0f))
                {
                    if (tapeSelecting)
                    {
                        // erase() returns 0 when the file was not selected, so the pair acts as a
                        // toggle.
                        if (tapeSelection.erase (entry.file) == 0)
                            tapeSelection.insert (entry.file);
                    }
                    else
                    {
                        tapePendingRemoval = entry.file;
                        if (onRemoveRecent)
                            onRemoveRecent (1, entry.name);
                        else
                            removeRecentNow();
                    }
                }
                else if (!tape->loading.load())
                {
                    tapeLoadEntry (entry);
                }
            }
            repaint();
            return true;
        }

        if (cell.id == TapeCellId::loop)
        {
            // Sent through the hardware key's command, which also ends any typing.
            tapeButton ("loop");
            return true;
        }

        const auto x = r.getX(), y = r.getY(), right = r.getRight(), bottom = r.getBottom();
        int direction = 0;
        if (deckIn (cx, x + 2.0f, x + 54.0f) && deckIn (cy, bottom - 74.0f, bottom - 4.0f))
            direction = -1;
        else if (deckIn (cx, right - 54.0f, right - 2.0f) && deckIn (cy, bottom - 74.0f, bottom - 4.0f))
            direction = 1;
        else if (cy > y + 34.0f)
        {
            // The cell's id marks it as being typed into, and 0 means none. The text starts empty
            // and the value stays as it was.
            tapeTyping = cell.id;
            tapeTypedText = {};
            // JUCE expects a component to be on screen when it asks for the keyboard.
            if (wasShowing)
                grabKeyboardFocus();
            repaint();
            return true;
        }
        else
            direction = -1;

        tapeTyping = 0;
        tapeTypedText = {};
        // Speed, UP TO and LEVEL move by 5 points, or by 1 with Shift. RAMP ignores this and moves
        // along its table.
        const auto step = mods.isShiftDown() ? 0.01f : 0.05f;
        const auto d = (float) direction * step;
        switch (cell.id)
        {
            case TapeCellId::speed:
                // Speed never ends above the cap: at 90% with the cap at 90%, plus takes both to
                // 95%. UP TO keeps the same rule from its side by pulling speed down.
                tape->speed = juce::jlimit (0.5f, 1.0f, tape->speed.load() + d);
                if (tape->speed.load() > tape->cap.load())
                    tape->cap = tape->speed.load();
                break;
            case TapeCellId::ramp:
            {
                int index = 0;
                // The tolerance is under half the smallest gap between steps, so at most one can
                // match. A ramp near none of them counts as "off".
                for (int i = 0; i < 6; ++i)
                    if (std::abs (tape->ramp.load() - deckRampSteps[i]) < 0.004f)
                    {
                        index = i;
                        break;
                    }
                tape->ramp = deckRampSteps[juce::jlimit (0, 5, index + direction)];
                break;
            }
            case TapeCellId::upTo:
                tape->cap = juce::jlimit (0.5f, 1.0f, tape->cap.load() + d);
                if (tape->speed.load() > tape->cap.load())
                    tape->speed = tape->cap.load();
                break;
            case TapeCellId::level:
                tape->level = juce::jlimit (0.0f, 1.0f, tape->level.load() + d);
                break;
            default:
                break;
        }
        repaint();
        return true;
    }
    return true;
}

// Runs a command by name. Starting play, "rew" and "ff" need a song; without one they match no
// branch and only the repaint follows.
void TovView::tapeButton (const juce::String& name)
{
    using namespace TOV_UNITY_ID;
    if (tape == nullptr)
        return;
    const bool hasSong = deckSongOf (*tape) != nullptr;
    // The first stop halts the tape and sets the latch; a stop while the latch is still set also
    // ends the loop and clears the passes. Pausing with "play" comes through here too, so a pause
    // followed by "stop" counts as two.
    const auto stop = [this]
    {
        tape->playing = false;
        if (tape->stopLatch)
        {
            tape->loop = false;
            tape->passes = 0;
        }
        tape->stopLatch = true;
    };

    if (name == "play")
    {
        if (tape->playing.load())
            stop();
        else if (hasSong)
            tape->play();
    }
    else if (name == "stop")
        stop();
    else if (name == "rec")
        recToggle();
    else if (name == "rew" && hasSong)
        tape->seekSec (tape->position.load() - 5.0);
    else if (name == "ff" && hasSong)
        tape->seekSec (tape->position.load() + 5.0);
    else if (name == "a")
    {
        // A start at or past the end drops the end: with b at 20 s, setting a at 30 s leaves b =
        // 0, which means the song's end.
        tape->a = tape->position.load();
        if (tape->b.load() > 0.0 && tape->a.load() >= tape->b.load())
            tape->b = 0.0;
        tape->passes = 0;
    }
    else if (name == "b")
    {
        // The mirror case: an end at or before the start sends the start back to 0. This runs
        // before remember(), so the section is already in order by then.
        tape->b = tape->position.load();
        if (tape->a.load() >= tape->b.load())
            tape->a = 0.0;
        tape->passes = 0;
        tape->remember();
        tapeRecentStale = true;
    }
    else if (name == "loop")
    {
        tapeTyping = 0;
        tapeTypedText = {};
        const bool wasOn = tape->loop.load();
        tape->loop = !wasOn;
        tape->passes = 0;
        // Only when the loop goes on. A cap of 80% under a speed of 90% is lifted to 90% before
        // remember() runs.
        if (!wasOn && tape->speed.load() > tape->cap.load())
            tape->cap = tape->speed.load();
        if (!wasOn)
        {
            tape->remember();
            tapeRecentStale = true;
        }
    }
    else if (name == "rtz")
        tape->rtz();
    repaint();
}

bool TovView::tapeSpace()
{
    using namespace TOV_UNITY_ID;
    // Without a song the key is reported as unused, so the caller may pass it on.
    if (tape == nullptr || deckSongOf (*tape) == nullptr)
        return false;
    // Auto-repeat of a held Space must not play and pause the tape again and again.
    if (!tapeSpaceHeld)
    {
        tapeSpaceHeld = true;
        tapeButton ("play");
        tapeKey = "play";
        tapeFlash = 1.0f;
        repaint();
    }
    // Repeats are also reported as used, though only the first press acts while tapeSpaceHeld
    // stays set.
    return true;
}

int TovView::tapeRows() const
{
    return tapeNotice.isEmpty() ? 6 : 4;
}

// Inverts the thumb's placing in drawTapeBase, with the thumb centred on cy. For 20 entries in 6
// rows the track is 440 and the thumb 132, so cy = 286 gives 154 / 308 * 14 = 7 as the top entry.
int TovView::tapeScrollFrom (float cy)
{
    const auto n = (int) recentLoops().size();
    const auto rows = tapeRows();
    if (n <= rows)
        return 0;
    const auto track = (float) (74 * rows - 4);
    const auto thumb = juce::jmax (36.0f, (float) rows * track / (float) n);
    const auto t = (cy - 66.0f - thumb / 2.0f) / juce::jmax (1.0f, track - thumb) * (float) (n - rows);
    return juce::jlimit (0, n - rows, (int) std::nearbyint (t));
}

// True over the recent column even if nothing moves, so the wheel is used up there rather than
// passed on.
bool TovView::tapeWheel (juce::Point<float> p, float deltaY)
{
    if (unit != "tape" || zoom <= 0.5f || tape == nullptr)
        return false;
    float cx = 0.0f, cy = 0.0f;
    if (!tapeCanvasAt (p, cx, cy) || cx < 1240.0f)
        return false;

    const auto n = (int) recentLoops().size();
    const auto rows = tapeRows();
    const auto now = tapeClock();
    // Signed difference: right across the counter's wrap.
    const bool rested = !tapeWheelUsed || (juce::int32) (now - tapeWheelMs) >= 71;
    // One row per accepted event, whatever the size of deltaY, and none within 71 ms of the last.
    // Events every 10 ms over 90 ms move the list twice, at 0 and 80.
    if (n > rows && std::abs (deltaY) > 0.01f && rested)
    {
        tapeRecentTop = juce::jlimit (0, n - rows, recentScroll() + (deltaY > 0.0f ? -1 : 1));
        tapeWheelMs = now;
        tapeWheelUsed = true;
        repaint();
    }
    return true;
}
