/*
 * Paints the screen in two layers so that playing costs little. A text key gathers the values
 * shown; while it is unchanged the last picture is returned as it stands. The part of the key
 * before the live mark decides whether the face is redrawn by drawTapeBase; the face is then
 * copied and the time, play head and meter go on top. A new value on the face therefore has to
 * enter the key before the mark, and a moving one after it. Cells and row counts come from the
 * same methods the press handling uses, while other positions are numbers repeated there.
 */
#include "TovView.h"

#include "common/UnityId.h"

#include <cmath>
#include <cstring>

// The deck's screen: amber lettering on dark glass, drawn flat on its 1840 x 520 canvas and
// kept until a value it shows changes. [message thread]

namespace TOV_UNITY_ID
{
namespace
{
const juce::Colour faceGlass{ 0xff090603 };
const juce::Colour faceLit{ 0xffffaa3c };
const juce::Colour faceMid{ 0xff96602a };
const juce::Colour faceDim{ 0xff503216 };
const juce::Colour facePale{ 0xffffe6b4 };
const juce::Colour faceWarn{ 0xffff5a28 };
const juce::Colour faceKeyInk{ 0xff120c04 };

// Splits the key into its still and its live part. The split is made at the last occurrence, and
// only numbers follow it, so the same text inside a file name or notice does no harm.
const char* const faceLiveMark = "|live:";

// Each drawing routine calls this once and keeps the result, so all it paints belongs to one song
// even if the tape changes songs meanwhile.
ZB::Tape::SongPtr faceSongOf (ZB::Tape& tape)
{
    const juce::SpinLock::ScopedLockType lock (tape.songLock);
    return tape.song;
}

juce::String facePercent (float v)
{
    // Rounded rather than cut, so a float a hair under 0.95 still reads 95%.
    return juce::String (std::lround (v * 100.0f)) + "%";
}

void faceText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font, juce::Colour colour, juce::Justification justification)
{
    g.setFont (font);
    g.setColour (colour);
    g.drawText (text, area, justification, true);
}

/** SELECT, DONE, ALL and REMOVE: lit keys filled lit, unlit ones dim and outlined mid. */
void faceKey (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text, bool lit)
{
    g.setColour (lit ? faceLit : faceDim.withAlpha ((juce::uint8) 0x59));
    g.fillRoundedRectangle (r, 5.0f);
    g.setColour (lit ? faceLit : faceMid);
    g.drawRoundedRectangle (r, 5.0f, 2.0f);
    faceText (g, text, r, TovView::vfd (27.0f, true), lit ? faceKeyInk : faceMid, juce::Justification::centred);
}
} // namespace
} // namespace TOV_UNITY_ID

// The list is in order of preference and the first installed name wins. An empty result means none
// of them is there.
juce::String TovView::deckFontFamily (const juce::StringArray& installed)
{
    for (const char* name : { "Consolas", "Inconsolata", "DejaVu Sans Mono" })
        if (installed.contains (name))
            return name;
    return {};
}

juce::Font TovView::vfd (float height, bool bold)
{
    // Chosen once: an uninstalled name would fall back glyph by glyph to the default sans.
    static const juce::String family = deckFontFamily (juce::Font::findAllTypefaceNames());
    // With no family found JUCE's default typeface is used, so the layout cannot count on
    // characters of equal width.
    const int style = bold ? juce::Font::bold : juce::Font::plain;
    return family.isNotEmpty() ? juce::Font (family, height, style) : juce::Font (height, style);
}

// Cuts to whole seconds: 59.9 gives 0:59. Minutes run past an hour, so 3725 gives 62:05. Negative
// values give 0:00, and so do infinite ones and NaN, whose conversion to an integer would be
// undefined.
juce::String TovView::mmss (double seconds)
{
    const auto t = std::isfinite (seconds) ? (juce::int64) std::floor (juce::jmax (seconds, 0.0)) : 0;
    return juce::String (t / 60) + ":" + juce::String (t % 60).paddedLeft ('0', 2);
}

// Needs a tape, which tapeImage checks before calling. It also changes state, as it prunes the
// selection.
juce::String TovView::tapeImageKeyNow()
{
    using namespace TOV_UNITY_ID;
    // Selected paths that left the list go first, so the key is built from the state drawn.
    const auto& list = recentLoops();
    // The iterator moves on through erase()'s result, because the erased one is no longer valid.
    for (auto it = tapeSelection.begin(); it != tapeSelection.end();)
    {
        const bool listed = std::any_of (list.begin(), list.end(), [&] (const ZB::Tape::Loop& e)
                                         { return e.file == *it; });
        it = listed ? std::next (it) : tapeSelection.erase (it);
    }

    const auto song = faceSongOf (*tape);
    juce::String key;
    key.preallocateBytes (512);
    // Numbers enter rounded, so a smaller change keeps the cached picture: speeds of 0.851 and
    // 0.854 both enter as 85. The section's ends count in tenths of a second.
    key << (song != nullptr ? song->file.getFullPathName() + "|" + song->name + "|" + juce::String ((int) song->peaks.size()) : "-")
        << "|" << juce::String (tape->a.load(), 1)
        << "|" << juce::String (tape->b.load(), 1) << "|" << (int) std::lround (tape->speed.load() * 100.0f)
        << (tape->loop.load() ? "L" : "l") << tape->passes.load() << "|" << (int) std::lround (tape->ramp.load() * 100.0f)
        << "|" << (int) std::lround (tape->cap.load() * 100.0f) << "|" << (int) std::lround (tape->level.load() * 100.0f)
        << (tape->playing.load() ? "P" : "p");
    // While a file loads, the clock in steps of 60 ms joins the key, before the live mark, so the
    // face is redrawn and the moving block in the loading row advances. Without it the block would
    // stand still.
    if (tape->loading.load() || tapeLoadingFile.isNotEmpty())
        key << "|" << (juce::int64) (tapeClock() / 60);
    key << "|" << tapeLoadingFile << "|" << recentScroll() << "|" << tapeDrag << "|" << tape->notice << "|" << tapeTyping
        << "|" << tapeTypedText;
    // All entries count, not just the rows in view, because the title searches the whole list for
    // a take's name.
    for (const auto& e : list)
        key << "|" << e.file << ";" << e.name << ";" << juce::String (e.a, 2) << ";" << juce::String (e.b, 2) << ";"
            << (int) std::lround (e.speed * 100.0f) << ";" << (int) std::lround (e.ramp * 100.0f) << ";"
            << (int) std::lround (e.cap * 100.0f) << (e.take ? "T" : "t") << (e.loop ? "L" : "l");
    key << "|" << tapeNotice << "|" << (tapeSelecting ? "S" : "s") << (int) tapeSelection.size();
    for (const auto& path : tapeSelection)
        key << ";" << path;
    // What moves while a song plays comes last: the face under it is kept (see tapeImage).
    key << faceLiveMark << (juce::int64) std::lround (4.0 * tape->position.load()) << "|"
        << (int) std::lround (tape->meter.load() * 8.0f);
    // Position enters in quarter seconds and the meter in eighths. 10.1 s gives 40 and 10.2 s
    // gives 41, so several frames in a row can share one picture.
    return key;
}

// The reference is to a member that a later call may draw over or replace. A caller that wants to
// keep a picture has to hold its own juce::Image; the raised reference count then makes the next
// redraw use a fresh one.
const juce::Image& TovView::tapeImage()
{
    using namespace TOV_UNITY_ID;
    if (tape == nullptr)
    {
        // Cleared to transparent, and made only if there is no picture yet.
        if (!tapeImageCache.isValid())
            tapeImageCache = juce::Image (juce::Image::ARGB, 1840, 520, true, juce::SoftwareImageType());
        return tapeImageCache;
    }

    const auto key = tapeImageKeyNow();
    // The validity test matters when the picture was dropped but its stamp kept.
    if (key == tapeScreenStamp && tapeImageCache.isValid())
        return tapeImageCache;
    tapeScreenStamp = key;

    using R = juce::Rectangle<float>;
    const auto song = faceSongOf (*tape);
    const auto length = tape->lengthSec();

    // Everything but the play head, the time and the meter is drawn once into the face under
    // them, and kept while only those move: during play that is most frames.
    const auto base = key.upToLastOccurrenceOf (faceLiveMark, false, false);
    if (base != tapeBaseKey || !tapeBaseImage.isValid())
    {
        tapeBaseKey = base;
        // Created without clearing, since drawTapeBase first fills all of it with opaque glass.
        // The software type keeps the pixels in ordinary memory for the copy further down.
        if (!tapeBaseImage.isValid())
            tapeBaseImage = juce::Image (juce::Image::ARGB, 1840, 520, false, juce::SoftwareImageType());
        drawTapeBase (tapeBaseImage);
    }

    // Drawn in place unless someone still holds the last picture.
    if (!tapeImageCache.isValid() || tapeImageCache.getReferenceCount() > 1)
        tapeImageCache = juce::Image (juce::Image::ARGB, 1840, 520, false, juce::SoftwareImageType());
    {
        // Both images are ARGB and of one size, so their pixels match byte for byte. Rows are
        // copied singly because a line may be padded beyond its 1840 pixels. The enclosing block
        // ends the pixel access before a Graphics is opened on the same image.
        const juce::Image::BitmapData from (tapeBaseImage, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData to (tapeImageCache, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < 520; ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (1840 * from.pixelStride));
    }
    juce::Graphics g (tapeImageCache);
    if (song != nullptr)
        faceText (g, mmss (tape->position.load()) + "  /  " + mmss (length), R (860, 10, 340, 48), vfd (42, false), faceMid, juce::Justification::centredRight);
    if (song != nullptr && !song->peaks.empty() && length > 0.0)
    {
        // The same scale as tapeSecAt, so the head appears where the strip was pressed. At 100 s
        // of 300 s it stands at 60 + 380 = 440, and the bar is centred on that.
        const auto px = (float) (60.0 + 1140.0 * tape->position.load() / length);
        g.setColour (facePale);
        g.fillRect (R (px - 1.5f, 88, 3, 166));
    }
    // Rounded as in the key, so each change in the lamp count brings a redraw. A level of 0.5
    // lights four lamps; from 0.9375 up all eight light and the last turns to the warning colour.
    const auto m = (int) std::lround (8.0f * tape->meter.load());
    for (int bar = 0; bar < 8; ++bar)
    {
        g.setColour (m > bar ? (bar == 7 && m >= 8 ? faceWarn : faceLit) : faceDim);
        g.fillRect (R (1020 + 12 + 15.0f * (float) bar, 306 + 40, 10, 18));
    }
    return tapeImageCache;
}

// Nothing drawn here may depend on the play position or the meter, because the result is kept
// while those move. Later parts cover earlier ones, which is why the notice panel comes last.
void TovView::drawTapeBase (juce::Image& image)
{
    using namespace TOV_UNITY_ID;
    juce::Graphics g (image);
    g.fillAll (faceGlass);

    using R = juce::Rectangle<float>;
    const auto left = juce::Justification::centredLeft, right = juce::Justification::centredRight,
               centred = juce::Justification::centred;
    const auto song = faceSongOf (*tape);
    const auto& list = recentLoops();
    const auto length = tape->lengthSec();
    const bool typing = tapeTyping != 0;

    // 1-3: title, time, BROWSE AUDIO.
    juce::String title;
    // Loading outranks the song, which may still be the previous one.
    if (tape->loading.load())
        title = "LOADING...";
    else if (song == nullptr)
        title = "LOAD A SONG";
    else
    {
        title = song->name.toUpperCase();
        // A recorded take is titled by its name in the list, cut before the first " - ": "Take 3 -
        // slow" becomes "TAKE 3". A name without that separator is used whole.
        for (const auto& e : list)
            if (e.take && e.file == song->file.getFullPathName())
            {
                title = e.name.upToFirstOccurrenceOf (" - ", false, false).toUpperCase();
                break;
            }
    }
    faceText (g, title, R (60, 8, 466, 52), vfd (49, true), faceLit, left);
    g.setColour (faceDim.withAlpha ((juce::uint8) 0xcc));
    g.fillRoundedRectangle (R (540, 8, 310, 48), 6.0f);
    g.setColour (faceLit);
    g.drawRoundedRectangle (R (541, 9, 308, 46), 6.0f, 2.0f);
    faceText (g, "BROWSE AUDIO", R (540, 8, 310, 48), vfd (34, true), facePale, centred);

    // 4-5: the strip, or the empty deck's box.
    if (song != nullptr && !song->peaks.empty() && length > 0.0)
    {
        // Both ends are read once, so bars, handles and captions agree within one drawing.
        const auto a = tape->a.load(), bRaw = tape->b.load();
        const auto b = bRaw > 0.0 ? bRaw : length;
        const auto ax = (float) (60.0 + 1140.0 * a / length), bx = (float) (60.0 + 1140.0 * b / length);
        // The bars change only with the song and the section, not with the play position.
        const auto waveKey = juce::String::toHexString ((juce::pointer_sized_int) song.get()) + "|" + juce::String (ax) + "|" + juce::String (bx);
        // The key holds the song object's address and the x of both handles, so a redraw of the
        // face for other reasons reuses the bars.
        if (waveKey != tapeWaveKey || !tapeWaveImage.isValid())
        {
            tapeWaveKey = waveKey;
            // Opaque on the glass, so it is copied onto the face rather than blended.
            tapeWaveImage = juce::Image (juce::Image::RGB, 1144, 160, false, juce::SoftwareImageType());
            juce::Graphics wave (tapeWaveImage);
            wave.fillAll (faceGlass);
            // Lets the bars be drawn in canvas units: the image's corner stands for (60, 91),
            // where it is placed below. The spare 4 units of width take a last bar that reaches
            // past 1200.
            wave.addTransform (juce::AffineTransform::translation (-60.0f, -91.0f));
            const auto n = (int) song->peaks.size();
            // A bar fills its pitch less a gap of 1, but is never thinner than 1. With 380 peaks
            // the pitch is 3 and the bar 2 wide.
            const auto w = juce::jmax (1140.0f / (float) n - 1.0f, 1.0f);
            for (int i = 0; i < n; ++i)
            {
                const auto x = 60.0f + (float) i * 1140.0f / (float) n;
                // A peak of 1 reaches 75 units each way from the middle line at 171. The minimum
                // of 2 leaves a thin line through silence.
                const auto half = juce::jmax (75.0f * song->peaks[(size_t) i], 2.0f);
                wave.setColour (x >= ax && x <= bx ? faceLit : faceDim);
                wave.fillRect (x, 171.0f - half, w, 2.0f * half);
            }
        }
        g.drawImageAt (tapeWaveImage, 60, 91);
        g.setColour (faceMid);
        g.drawRect (R (ax, 92, bx - ax, 158), 2.0f);
        // Each tab reaches 20 units to either side of its edge; tapePress accepts 22, so the whole
        // tab can be caught.
        for (const auto& [x, letter] : { std::pair<float, const char*> (ax, "A"), std::pair<float, const char*> (bx, "B") })
        {
            g.setColour (faceLit);
            g.fillRect (R (x - 20, 52, 40, 38));
            faceText (g, letter, R (x - 20, 52, 40, 38), vfd (36, true), faceGlass, centred);
        }
        faceText (g, "0:00", R (60, 254, 110, 34), vfd (34, false), faceMid, left);
        faceText (g, mmss (length), R (1090, 254, 110, 34), vfd (34, false), faceMid, right);
        // The caption stands left of the handle if it clears "0:00", which ends at 170, and
        // otherwise to the right. With the handle at 345 it covers 205 to 339. A start at the very
        // beginning gets none, as "0:00" already says it.
        if (a > 0.05)
        {
            if (ax - 140.0f >= 170.0f)
                faceText (g, "A " + mmss (a), R (std::trunc (ax) - 140, 254, 134, 34), vfd (34, false), faceLit, right);
            else
                faceText (g, "A " + mmss (a), R (std::trunc (juce::jmax (176.0f, ax + 6)), 254, 134, 34), vfd (34, false), faceLit, left);
        }
        // The mirror of the start's caption: to the right while it clears the length, which begins
        // at 1090, otherwise to the left. It is left out when the section runs to the song's end.
        if (b < length - 0.05)
        {
            if (bx + 140.0f <= 1090.0f)
                faceText (g, "B " + mmss (b), R (std::trunc (bx) + 6, 254, 134, 34), vfd (34, false), faceLit, left);
            else
                faceText (g, "B " + mmss (b), R (std::trunc (juce::jmin (950.0f, bx - 140)), 254, 134, 34), vfd (34, false), faceLit, right);
        }
    }
    else
    {
        // Outlined in the value cells' colour but wider: in the smallest window the face is
        // seen at a sixth of its size, reduced by sampling about every sixth row and column,
        // and a thinner line falls between the samples.
        g.setColour (faceMid);
        g.drawRect (R (60, 96, 1140, 150), 5.0f);
        faceText (g, "CLICK HERE TO LOAD AUDIO  /  or drop a song", R (60, 96, 1140, 150), vfd (34, false), faceDim, centred);
    }

    // 6: the value cells.
    const char* labels[] = { "SPEED", "LOOP", "RAMP", "UP TO", "LEVEL" };
    // The labels follow the order of the first five cells in tapeCells(), so a change there has to
    // be matched here.
    const auto cells = tapeCells();
    for (int i = 0; i < 5; ++i)
    {
        const auto r = cells[(size_t) i].area;
        const auto id = cells[(size_t) i].id;
        const auto x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
        g.setColour (faceMid);
        g.drawRect (r, 2.0f);
        const auto inset = R (x + 12, y + 6, w - 24, h - 12);
        faceText (g, labels[i], inset, vfd (30, false), faceMid, juce::Justification::topLeft);
        // LOOP is a plain switch with no minus or plus and no typing, so the rest of the body is
        // skipped.
        if (id == TapeCellId::loop)
        {
            if (tape->loop.load())
                faceText (g, "x " + juce::String (tape->passes.load()), inset, vfd (34, false), faceMid, juce::Justification::topRight);
            faceText (g, tape->loop.load() ? "ON" : "OFF", R (x + 12, y + 40, w - 24, h - 46), vfd (66, true), faceLit, centred);
            continue;
        }
        // Drawn 40 wide at 8 units from the cell's edge; tapePress accepts 6 more on either side.
        for (const auto& [kx, sign] : { std::pair<float, const char*> (x + 8, "-"), std::pair<float, const char*> (x + w - 48, "+") })
        {
            const auto k = R (kx, y + h - 66, 40, 58);
            g.setColour (faceDim);
            g.fillRoundedRectangle (k, 6.0f);
            g.setColour (faceMid);
            g.drawRoundedRectangle (k, 6.0f, 2.0f);
            faceText (g, sign, k, vfd (40, true), faceLit, centred);
        }
        // LEVEL's cell is narrower and carries the meter lamps at 346 to 364, so its value is
        // smaller and starts lower, at 406.
        const auto valueArea = id == TapeCellId::level ? R (x + 48, y + h - 48, w - 96, 40) : R (x + 48, y + h - 66, w - 96, 58);
        const auto valueFont = vfd (id == TapeCellId::level ? 40.0f : 50.0f, true);
        // The typed text with a cursor mark takes the place of the stored value, which is not
        // shown meanwhile.
        if (tapeTyping == id)
        {
            g.setColour (faceDim);
            g.fillRect (valueArea.reduced (4, 8));
            faceText (g, tapeTypedText + "_", valueArea, valueFont, facePale, centred);
            continue;
        }
        // A ramp of practically nothing reads "off" rather than "+0%".
        juce::String value;
        if (id == TapeCellId::speed)
            value = facePercent (tape->speed.load());
        else if (id == TapeCellId::ramp)
            value = tape->ramp.load() > 0.001f ? "+" + facePercent (tape->ramp.load()) : juce::String ("off");
        else if (id == TapeCellId::upTo)
            value = facePercent (tape->cap.load());
        else
            value = facePercent (tape->level.load());
        faceText (g, value, valueArea, valueFont, faceLit, centred);
    }

    // 7: the hint line, narrowed rather than cut: the longest hint is wider than its line in
    // every monospaced face.
    const auto hint = [&g] (const juce::String& text, juce::Colour colour)
    {
        g.setFont (vfd (31, false));
        g.setColour (colour);
        g.drawFittedText (text, juce::Rectangle<int> (60, 466, 1140, 30), juce::Justification::centredLeft, 1, 0.7f);
    };
    // While a number is being typed its instructions take the line, and a pending notice waits.
    if (tape->notice.isNotEmpty() && !typing)
        hint (tape->notice, faceWarn);
    else
        hint (typing ? "type the number, then Enter  .  Esc keeps the old one"
                     : (song == nullptr ? "click a number to type it"
                                        : "drag on the strip for A-B  .  click a number to type it  .  Space plays and pauses"),
              faceDim);

    // 8-13: the recent column.
    faceText (g, "RECENT", R (1260, 10, 300, 40), vfd (36, false), faceMid, left);
    const auto n = (int) list.size();
    const auto rows = tapeRows();
    const bool scrolls = n > rows;
    const float sb = scrolls ? 22.0f : 0.0f;
    if (n > 0)
    {
        // DONE and SELECT differ in width, but the right edge stays put, moving left only to make
        // room for the scroll bar.
        const float kw = tapeSelecting ? 92.0f : 124.0f;
        faceKey (g, R (1780 - kw - sb, 9, kw, 40), tapeSelecting ? "DONE" : "SELECT", tapeSelecting);
        // Lit only when everything is selected, the state in which a press on it clears the
        // selection.
        if (tapeSelecting)
            faceKey (g, R (scrolls ? 1588.0f : 1610.0f, 9, 70, 40), "ALL", (int) tapeSelection.size() == n);
        // Needs no test of tapeSelecting, because tapePress empties the selection whenever the
        // mode is switched.
        if (!tapeSelection.empty())
            faceKey (g, R (1410, 9, scrolls ? 170.0f : 192.0f, 40), "REMOVE " + juce::String ((int) tapeSelection.size()), true);
    }
    g.setColour (faceDim);
    g.fillRect (R (1260, 54, 520, 2));

    const auto top = recentScroll();
    // A file being loaded outranks the song on the deck, so the highlight moves as soon as a load
    // is under way.
    const auto currentFile = tapeLoadingFile.isNotEmpty() ? tapeLoadingFile
                                                          : (song != nullptr ? song->file.getFullPathName() : juce::String());
    for (int k = 0; k < rows && top + k < n; ++k)
    {
        const auto& e = list[(size_t) (top + k)];
        const auto cell = cells[(size_t) (5 + k)].area.withTrimmedRight (sb);
        const auto x = cell.getX(), y = cell.getY(), w = cell.getWidth(), h = cell.getHeight();
        // The check for an empty name keeps an entry without a file from being marked when the
        // deck is empty.
        const bool current = currentFile.isNotEmpty() && e.file == currentFile;
        if (current)
        {
            g.setColour (faceDim.withAlpha ((juce::uint8) 0xbf));
            g.fillRect (R (x, y, w, h - 2));
            g.setColour (faceLit);
            g.fillRect (R (x, y, 7, h - 2));
        }
        const auto key = R (x + w - 54, y + h / 2 - 21, 40, 40);
        // The same square shows a cross for removal outside select mode; within it, a tick if the
        // row is selected and an empty box if not.
        if (!tapeSelecting)
        {
            g.setColour (current ? faceLit.withAlpha ((juce::uint8) 0xe6) : faceDim.withAlpha ((juce::uint8) 0xcc));
            g.drawRoundedRectangle (key, 5.0f, 2.0f);
            g.setColour (current ? facePale : faceMid);
            g.drawLine (key.getX() + 11, key.getY() + 11, key.getX() + 29, key.getY() + 29, 3.4f);
            g.drawLine (key.getX() + 29, key.getY() + 11, key.getX() + 11, key.getY() + 29, 3.4f);
        }
        else if (tapeSelection.count (e.file) != 0)
        {
            g.setColour (facePale.withAlpha ((juce::uint8) 0x38));
            g.fillRoundedRectangle (key, 5.0f);
            g.setColour (facePale);
            g.drawRoundedRectangle (key, 5.0f, 2.0f);
            juce::Path tick;
            tick.startNewSubPath (key.getX() + 9, key.getY() + 21);
            tick.lineTo (key.getX() + 17, key.getY() + 30);
            tick.lineTo (key.getX() + 32, key.getY() + 10);
            g.strokePath (tick, juce::PathStrokeType (4.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
        else
        {
            g.setColour ((current ? faceLit : faceDim).withAlpha ((juce::uint8) 0xd9));
            g.drawRoundedRectangle (key, 5.0f, 2.0f);
        }

        // 18 units of margin on the left and 66 for the key on the right. In a row 520 wide the
        // text ends 12 units before the key.
        const auto textW = juce::jmax (0.0f, w - 84);
        faceText (g, e.name.toUpperCase(), R (x + 18, y, textW, juce::jmax (0.0f, h - 34)), vfd (39, current), current ? facePale : faceMid, left);
        const auto second = R (x + 18, y + 38, textW, juce::jmax (0.0f, h - 38));
        if (current && tapeLoadingFile.isNotEmpty())
        {
            faceText (g, "LOADING...", second, vfd (32, false), facePale, left);
            const auto track = R (x + 208, y + h - 22, juce::jmax (0.0f, textW - 200), 8);
            g.setColour (faceDim);
            g.fillRect (track);
            // The block starts wholly left of the track and leaves wholly on the right once every
            // 1100 ms; the clip hides what lies outside. On a track of 236 it is 70.8 wide and,
            // halfway through, stands 82.6 from the left. It shows activity, not how much has been
            // loaded.
            const auto blockW = 0.3f * track.getWidth();
            const auto phase = (float) (tapeClock() % 1100) / 1100.0f;
            g.saveState();
            g.reduceClipRegion (track.toNearestInt());
            g.setColour (facePale);
            g.fillRect (R (track.getX() - blockW + phase * (track.getWidth() + blockW), track.getY(), blockW, 8));
            g.restoreState();
        }
        else
        {
            juce::String line;
            // A take shows only b as its time. For the rest, a = 42, b = 67, speed 0.85, ramp 0.05
            // and cap 1 give "0:42 - 1:07   85% +5% to 100%".
            if (e.take)
                line = "your take   " + mmss (e.b);
            else
            {
                line = mmss (e.a) + " - " + (e.b > 0.0 ? mmss (e.b) : juce::String ("end")) + "   " + facePercent (e.speed);
                if (e.ramp > 0.001f)
                    line << " +" << facePercent (e.ramp) << " to " << facePercent (e.cap);
            }
            faceText (g, line, second, vfd (32, false), current ? faceLit : faceDim, left);
        }
        // The rule lies in the 2 units between one row and the next.
        g.setColour (faceDim);
        g.fillRect (R (x, y + h, w, 1));
    }

    if (scrolls)
    {
        // Track and thumb have to match tapeScrollFrom, or the thumb would slip from under the
        // pointer. With 20 entries and top = 7 the thumb runs from 220 to 352, and its centre,
        // 286, maps back to 7.
        const auto track = (float) (74 * rows - 4);
        const auto thumb = juce::jmax (36.0f, (float) rows * track / (float) n);
        g.setColour (faceDim.withAlpha ((juce::uint8) 0x8c));
        g.fillRoundedRectangle (R (1768, 66, 12, track), 4.0f);
        g.setColour (tapeDrag == TapeDrag::recentScroll ? facePale : faceLit);
        g.fillRoundedRectangle (R (1768, 66 + (float) top * (track - thumb) / (float) juce::jmax (1, n - rows), 12, thumb), 4.0f);
    }
    if (n == 0)
    {
        g.setFont (vfd (34, false));
        g.setColour (faceDim);
        // drawMultiLineText takes the first line's baseline, so the ascent is added to put the top
        // of the text at 70.
        g.drawMultiLineText ("the songs you loop land here with their section,\nand come back with one click", 1260, 70 + (int) vfd (34, false).getAscent(), 520);
    }

    // 14: the notice panel over the lower rows.
    if (tapeNotice.isNotEmpty())
    {
        // Opaque, from the top of the fifth row down. While a notice shows, tapeRows() gives 4, so
        // rows and scroll bar already end above it.
        g.setColour (faceGlass);
        g.fillRect (R (1260, 362, 520, 154));
        g.setColour (faceMid);
        g.fillRect (R (1260, 364, 520, 2));
        g.setFont (vfd (30, false));
        g.setColour (faceLit);
        g.drawFittedText (tapeNotice, juce::Rectangle<int> (1260, 372, 520, 38), left, 1, 0.7f);
    }
}
