/*
 * Draws a room picture scaled to cover the component and turns presses on it into actions in three
 * views: the wide room, a telephone and the close-up of a note. The load method reads pictures and
 * JSON documents whose places are in canvas units; viewTransform takes those places to pixels for
 * drawing, and its inverse takes a press on the telephone back to them. The rectangles of the back
 * key and help chip are laid out while painting and tested by the mouse handlers, so neither takes
 * a press before it has been painted. Mouse handlers set hover and press state, and timerCallback
 * eases the glow and fades from it.
 */
#include "OfficeView.h"

#include "common/AppPaths.h"
#include "common/DocumentGuard.h"
#include "ui/foundation/Persp.h"
#include "ui/foundation/PreparedArt.h"
#include "ui/foundation/VisualActivity.h"
#include "update/ProductSite.h"
#include "common/Sys.h"
#include "common/UnityId.h"

#include <climits>
#include <cmath>
#include <optional>

namespace TOV_UNITY_ID
{
namespace
{
    using Quad = std::array<juce::Point<float>, 4>;

    // Side of the flat, square note sheet; the label areas further down are in the same units.
    constexpr float sheetSize = 720.0f;
    const juce::Colour background (0xff14100c);
    const juce::Colour chipFill (0xcc17140f);
    const juce::Colour rimColour (0xff6d5a34);
    const juce::Colour glowColour (0xffb08a48);
    const juce::Colour keyGlow (0xffffc27a);
    const juce::Colour diagnosticColour (0xffe8b878);

    // These words are the member names in office_note.json, part of the picture file names and the
    // keys of notePatches. They must match what Postit::colourWord returns, because notePatch
    // looks patches up by that word.
    const char* const noteColours[] = { "yellow", "blue", "pink" };

    /** A fraction as an alpha byte: rounded, held to 0..255. */
    juce::uint8 alphaByte (double fraction)
    {
        // The limit is applied before the cast, so a fraction slightly above 1 cannot wrap round
        // to a nearly transparent byte. For example, 0.22 gives 56.1 and so 56.
        return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (fraction * 255.0));
    }

    // Tests the stored type, because a juce::var holding a string or a boolean also converts to
    // double and would otherwise pass as a number.
    bool isNumber (const juce::var& v)
    {
        return v.isInt() || v.isInt64() || v.isDouble();
    }

    /** The first `count` elements of v when it is an array holding at least that many
        numbers at the front; nothing otherwise. */
    bool leadingNumbers (const juce::var& v, int count, double* out)
    {
        const auto* array = v.getArray();
        if (array == nullptr || array->size() < count)
            return false;
        for (int i = 0; i < count; ++i)
        {
            // A false return may leave the front of out already written, so callers must not use
            // it then.
            if (!isNumber ((*array)[i]))
                return false;
            out[i] = (double) (*array)[i];
        }
        return true;
    }

    /** [left, top, right, bottom] as floats, the size subtracted in float; zero when the
        value is not such an array. */
    juce::Rectangle<float> rectangleOf (const juce::var& v)
    {
        double n[4];
        if (!leadingNumbers (v, 4, n))
            return {};
        const auto left = (float) n[0], top = (float) n[1], right = (float) n[2], bottom = (float) n[3];
        return { left, top, right - left, bottom - top };
    }

    /** C's truncation toward zero, held to the int range (a document may say anything). */
    int truncated (double value)
    {
        // Limited before the cast, since converting a double outside the int range is undefined in
        // C++. Truncation goes toward zero: -2.7 becomes -2.
        return (int) juce::jlimit ((double) INT_MIN, (double) INT_MAX, std::trunc (value));
    }

    /** to - from, held to the int range. */
    int span (int from, int to)
    {
        // The subtraction is done in 64 bits because two valid ints can lie further apart than an
        // int can hold.
        return (int) juce::jlimit ((juce::int64) INT_MIN, (juce::int64) INT_MAX, (juce::int64) to - (juce::int64) from);
    }

    /** Four corners from an array of exactly four [x, y] pairs; a corner of another form
        stays at (0, 0), and an array of another length leaves all four there. */
    Quad quadOf (const juce::var& v)
    {
        Quad q{};
        const auto* array = v.getArray();
        if (array == nullptr || array->size() != 4)
            return q;
        for (int i = 0; i < 4; ++i)
        {
            double xy[2];
            if (leadingNumbers ((*array)[i], 2, xy))
                q[(size_t) i] = { (float) xy[0], (float) xy[1] };
        }
        return q;
    }

    // Our documents take a few hundred bytes; anything far larger is not an office's.
    constexpr juce::int64 maxOfficeDocumentBytes = 1 << 20;

    // A telephone has a dozen keys; further members of "keys" are not read.
    constexpr int maxKeys = 64;

    // Pictures are at most 32768 pixels a side, and so is the canvas they are authored at.
    constexpr double maxCanvasSide = 32768.0;

    juce::var readDocument (const juce::File& file)
    {
        // Failure has no separate signal here: callers get a var and must check its form before
        // relying on it.
        return ZB::DocumentGuard::parseJson (AppPaths::readRegularText (file, maxOfficeDocumentBytes).value_or (juce::String()));
    }

    // Tells a usable place from the zero rectangle that rectangleOf gives for a missing one.
    // Corners in reversed order give a negative size and are refused too.
    bool positive (const juce::Rectangle<float>& r)
    {
        return r.getWidth() > 0.0f && r.getHeight() > 0.0f;
    }

    Quad transformed (const Quad& q, const juce::AffineTransform& t)
    {
        return { q[0].transformedBy (t), q[1].transformedBy (t), q[2].transformedBy (t), q[3].transformedBy (t) };
    }

    /** Every UTF-8 byte except letters, digits and _ - . ~ ( ) as %XX. */
    juce::String mailEscaped (const juce::String& text)
    {
        juce::String out;
        const char* hex = "0123456789ABCDEF";
        // Works on bytes, not characters, so a letter outside ASCII becomes several escapes: é is
        // C3 A9 in UTF-8 and comes out as %C3%A9. A line feed comes out as %0A.
        for (auto* p = text.toRawUTF8(); *p != 0; ++p)
        {
            // Where char is signed, bytes from 0x80 up would be negative and the shift below would
            // index outside hex.
            const auto c = (unsigned char) *p;
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == '~' || c == '(' || c == ')')
                out << (char) c;
            else
                out << '%' << hex[c >> 4] << hex[c & 15];
        }
        return out;
    }

    /** The site page behind a telephone key (the site itself for "website"), or nothing. */
    std::optional<juce::String> pagePath (const juce::String& key)
    {
        if (key == "website")
            return juce::String();
        if (key == "manual")
            return juce::String ("/manual");
        if (key == "whatsnew")
            return juce::String ("/whats-new");
        // Different from the empty path for "website": no value means the key has no page at all,
        // and dial then does nothing.
        return std::nullopt;
    }

    const char* const noSiteNotice = "This build has no web site address, so no page was opened.";
    const char* const noSupportAddressNotice = "This build has no support address, so no e-mail was started.";

    // The two labels' click areas on the flat close-up sheet: the drawn labels grown by 20.
    bool inFirstLabel (juce::Point<double> s) { return s.x >= 40.0 && s.x < 420.0 && s.y >= 540.0 && s.y < 670.0; }
    // The two areas overlap from x 310 to 420, so the first must be tested first. A point at (350,
    // 600) belongs to the first label when primary has text, and otherwise to the second when
    // secondary has text.
    bool inSecondLabel (juce::Point<double> s) { return s.x >= 310.0 && s.x < 550.0 && s.y >= 540.0 && s.y < 670.0; }
} // namespace
} // namespace TOV_UNITY_ID

OfficeView::OfficeView()
{
    setWantsKeyboardFocus (true);
    // An opaque component must cover its whole area in paint, which the fill with the solid
    // background colour does before anything else is drawn.
    setOpaque (true);
    visualActivity = std::make_unique<ZB::VisualActivity> (*this, [this]
                                                           { ZB::runTimerWhileShowing (*this, *this, 33); });
}

OfficeView::~OfficeView()
{
    stopTimer();
    // Released here, while the other members still exist, because its callback captures this.
    visualActivity.reset();
}

//==============================================================================
void OfficeView::load (const juce::File& folder)
{
    using namespace TOV_UNITY_ID;
    // No art folder: nothing is read, not even from the root of the file system.
    const bool haveFolder = folder != juce::File();
    const auto child = [&] (const juce::String& name)
    { return haveFolder ? folder.getChildFile (name) : juce::File(); };
    const auto picture = [&] (const juce::String& name)
    { return haveFolder ? ZB::PreparedArt::load (child (name)) : juce::Image(); };

    officeImage = picture ("office.png");
    wideImage = picture ("office_wide.png");
    phoneImage = picture ("office_phone.png");

    // Emptied before reading, so a reload from a folder without a usable document keeps no patches
    // from the folder before.
    notePatches.clear();
    const auto notes = haveFolder ? readDocument (child ("office_note.json")) : juce::var();
    if (notes.isObject())
    {
        for (const auto* colour : noteColours)
        {
            const auto entry = notes[colour];
            double box[4];
            // A colour without a four-number box gets no entry, so notePatch returns null for it
            // and such a note is neither drawn nor clickable.
            if (!leadingNumbers (entry["box"], 4, box))
                continue;

            NotePatch patch;
            // Edges are truncated first and subtracted afterwards, so the size agrees with the
            // whole-pixel edges. Left 10.9 and right 30.2 become 10 and 30, a width of 20, where
            // truncating the difference of 19.3 would give 19.
            const int left = truncated (box[0]), top = truncated (box[1]);
            patch.box = { left, top, span (left, truncated (box[2])), span (top, truncated (box[3])) };
            patch.quad = quadOf (entry["quad"]);
            patch.closeQuad = quadOf (entry["close_quad"]);
            patch.image = picture ("office_note_" + juce::String (colour) + ".png");
            patch.closeImage = picture ("office_note_" + juce::String (colour) + "_close.png");
            notePatches[colour] = std::move (patch);
        }
    }

    const auto office = haveFolder ? readDocument (child ("office.json")) : juce::var();
    // Indexing a juce::var that is not an object gives an empty var, so these chains need no
    // checks between steps. A missing place ends as a zero rectangle, which positive refuses
    // before it is used for clicks.
    phoneBox = rectangleOf (office["wide"]["phone_box"]);
    phoneBody = rectangleOf (office["phone"]["body"]);

    keys.clear();
    if (auto* members = office["phone"]["keys"].getDynamicObject())
    {
        const auto& named = members->getProperties();
        for (int i = 0; i < juce::jmin (named.size(), maxKeys); ++i)
        {
            const auto& value = named.getValueAt (i);
            PhoneKey key;
            key.name = named.getName (i).toString();
            // A member that is not an object still becomes a key, but its zero row contains no
            // point, so it can be neither hovered nor pressed.
            if (value.isObject())
            {
                key.row = rectangleOf (value["row"]);
                key.key = rectangleOf (value["key"]);
            }
            keys.push_back (std::move (key));
        }
    }

    double res[2];
    // A canvas a pixel or two across would blow every place in the documents up by the cover
    // fit; one larger than any picture is no canvas either. Both keep the size there was.
    if (leadingNumbers (office["res"], 2, res) && res[0] >= 16.0 && res[1] >= 16.0 && res[0] <= maxCanvasSide
        && res[1] <= maxCanvasSide)
        refSize = { (float) res[0], (float) res[1] };

    // Painted only in the fallback at the end of paint, when the wide picture is not valid.
    diagnostic = AppPaths::isRegularFile (child ("office.json")) ? juce::String() : "office.json missing from " + folder.getFullPathName();
    repaint();
}

// Null when the note's colour has no patch, which callers must check. The pointer leads into
// notePatches, so it must not be kept across a call to load.
const OfficeView::NotePatch* OfficeView::notePatch() const
{
    const auto found = notePatches.find (ZB::Postit::colourWord (note.kind));
    return found != notePatches.end() ? &found->second : nullptr;
}

juce::AffineTransform OfficeView::viewTransform() const
{
    // A canvas without a positive height has no cover fit either; it is drawn unscaled.
    if (refSize.x <= 0.0f || refSize.y <= 0.0f)
        return {};

    const auto w = (float) getWidth(), h = (float) getHeight();
    // The larger ratio wins, so the picture fills both directions and the excess is cropped
    // equally on two sides. A 1600 x 900 canvas in an 800 x 600 view has ratios 0.5 and 0.667; at
    // 0.667 it is about 1067 wide and starts near x -133.
    const auto s = juce::jmax (w / refSize.x, h / refSize.y);
    return juce::AffineTransform::scale (s).translated ((w - refSize.x * s) * 0.5f, (h - refSize.y * s) * 0.5f);
}

// Rebuilds both flat pictures of the note when its stamp has changed. They are made together, so
// the validity of the wide one stands for both. Paint must call this before drawing either of them
// on a quad.
void OfficeView::refreshNoteFlats()
{
    const auto stamp = note.stamp();
    if (stamp == flatStamp && wideFlat.isValid())
        return;
    flatStamp = stamp;
    wideFlat = note.flatWide();
    closeFlat = note.flatClose();
}

// Drops the hover, press and key glow state of whichever view was open, so nothing stays lit on
// return. It leaves notice and the entrance fade as they are.
void OfficeView::showWideView()
{
    view = View::wide;
    phoneHover = false;
    hoveredKey.clear();
    statusKey.clear();
    statusAlpha = 0.0f;
    backHover = false;
    backPressed = false;
    // The note's warped pictures are rebuilt at the next paint.
    wideQuadKey.clear();
    closeQuadKey.clear();
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

// A title or a body is enough; label texts alone do not make a note. Drawing, clicking and the
// close-up all depend on this.
bool OfficeView::noteShown() const
{
    return note.title.isNotEmpty() || note.body.isNotEmpty();
}

//==============================================================================
void OfficeView::dial (const juce::String& name)
{
    using namespace TOV_UNITY_ID;
    // Both keys lead to the same support path. A set onSupport replaces the e-mail entirely, so
    // the address is not even looked up then.
    if (name == "support" || name == "bug")
    {
        if (onSupport != nullptr)
        {
            onSupport();
            return;
        }

        const auto address = ZB::ProductSite::supportAddress();
        if (address.isEmpty())
        {
            // The text stays until the next mouse press, which clears it before doing anything
            // else.
            notice = noSupportAddressNotice;
            repaint();
            return;
        }

        const juce::String version (TOV_VERSION_STRING);
        const auto subject = "Tovmark " + version + " - support";
        const auto body = "If it is a question, just ask it here.\nIf something went wrong:\n\nWhat I did:\n\nWhat happened:\n\nWhat I expected:\n\n---\nBuild " + version + " on " + ZB::Sys::osText() + "\n";
        // Subject and body are escaped because a raw &, space or line feed would cut or break the
        // query part of the mailto address.
        ZB::Sys::openExternal ("mailto:" + address + "?subject=" + mailEscaped (subject) + "&body=" + mailEscaped (body));
        return;
    }

    const auto path = pagePath (name);
    // Any other key name ends here without a notice. The key has still lit up, because mouseDown
    // starts its glow before calling dial.
    if (!path.has_value())
        return;

    const auto page = ZB::ProductSite::page (*path);
    if (page.isEmpty())
    {
        notice = noSiteNotice;
        repaint();
        return;
    }
    ZB::Sys::openExternal (page);
}

//==============================================================================
bool OfficeView::closeUpSheetPoint (juce::Point<float> p, juce::Point<double>& sheet) const
{
    using namespace TOV_UNITY_ID;
    // Runs the drawing's mapping backwards: the pixel goes through the inverse of the warped quad
    // to fractions u and v, then to sheet units. With u 0.5 and v 0.8 the result is (360, 576). On
    // false, sheet is left untouched.
    const auto* patch = notePatch();
    if (!noteShown() || patch == nullptr)
        return false;

    double u = 0.0, v = 0.0;
    const auto map = ZB::Persp::fromQuad (transformed (patch->closeQuad, viewTransform()));
    if (!map.inv (p, u, v) || u < 0.0 || u > 1.0 || v < 0.0 || v > 1.0)
        return false;
    sheet = { sheetSize * u, sheetSize * v };
    return true;
}

// Returns 0 for no label, 1 for the first and 2 for the second, the values kept in note.hover. The
// tests run in the same order as in mouseDown, so the label that is highlighted is the one a press
// would choose.
int OfficeView::closeUpLabelAt (juce::Point<float> p) const
{
    using namespace TOV_UNITY_ID;
    juce::Point<double> s;
    if (!closeUpSheetPoint (p, s))
        return 0;
    if (note.primary.isNotEmpty() && inFirstLabel (s))
        return 1;
    if (note.secondary.isNotEmpty() && inSecondLabel (s))
        return 2;
    return 0;
}

void OfficeView::mouseDown (const juce::MouseEvent& e)
{
    using namespace TOV_UNITY_ID;
    const auto p = e.position;

    // Cleared before the press is acted on, because the same press may reach dial and set a new
    // notice.
    if (notice.isNotEmpty())
    {
        notice.clear();
        repaint();
    }

    // There is no return here: a press that closes the help still acts on whatever lies under it.
    // The chip itself is left out, as onHelpChip handles it and one press would otherwise trigger
    // both callbacks.
    if (onHelpDismiss != nullptr && !helpChip.contains (p))
        onHelpDismiss();

    if (helpChip.contains (p))
    {
        if (onHelpChip != nullptr)
            onHelpChip();
        return;
    }

    if (view == View::noteCloseUp)
    {
        juce::Point<double> s;
        // A press off the sheet closes the close-up, and so does any press here once the note has
        // no text or patch left.
        if (!closeUpSheetPoint (p, s))
        {
            view = View::wide;
            // The back key only flashes; onBack is not called, so one press goes from the close-up
            // to the wide view and no further.
            if (backKey.contains (p))
            {
                backPressed = true;
                pressFlash = 1.0f;
            }
            repaint();
            return;
        }

        if (note.primary.isNotEmpty() && inFirstLabel (s))
        {
            // The view stays in the close-up after this choice; only the second label returns to
            // the wide view by itself.
            if (onUpdateChoice != nullptr)
                onUpdateChoice (true);
            return;
        }
        if (note.secondary.isNotEmpty() && inSecondLabel (s))
        {
            // Set before the callback runs, so a view that the callback may choose is not
            // overwritten afterwards.
            view = View::wide;
            if (onUpdateChoice != nullptr)
                onUpdateChoice (false);
            // The yellow note is the update flow's; it decides what the note says next.
            if (note.kind != ZB::Postit::Kind::yellow)
                note.clear();
            repaint();
        }
        // A press on the sheet away from both labels is swallowed and the close-up stays open.
        return;
    }

    const auto t = viewTransform();

    if (view == View::wide && noteShown())
    {
        // Without a close-up picture paint could not draw that view, so the note is then not
        // clickable.
        if (const auto* patch = notePatch(); patch != nullptr && patch->closeImage.isValid())
        {
            const auto q = transformed (patch->quad, t);
            // The click area is the upright box round the slanted quad, grown by 6 pixels, so it
            // includes corners outside the drawn paper. It is tested before the back key and the
            // telephone, so the note wins where they overlap.
            const auto area = juce::Rectangle<float>::findAreaContainingPoints (q.data(), 4).expanded (6.0f);
            if (area.contains (p))
            {
                view = View::noteCloseUp;
                phoneHover = false;
                setMouseCursor (juce::MouseCursor::NormalCursor);
                repaint();
                return;
            }
        }
    }

    if (backKey.contains (p))
    {
        backPressed = true;
        pressFlash = 1.0f;
        repaint();
        // From the telephone the key leads one step back to the wide view; elsewhere it calls
        // onBack. The callback comes last, after the press state is set and the repaint requested.
        if (view == View::phone)
        {
            view = View::wide;
            hoveredKey.clear();
        }
        else if (onBack != nullptr)
        {
            onBack();
        }
        return;
    }

    if (view == View::phone)
    {
        // Rows and the telephone's body are stored in canvas units, so the press is taken there
        // instead of transforming every rectangle to pixels.
        const auto ref = p.transformedBy (t.inverted());
        for (const auto& key : keys)
        {
            if (key.row.contains (ref))
            {
                statusKey = key.name;
                // Starts the glow at full strength; timerCallback then fades it and clears
                // statusKey.
                statusAlpha = 1.0f;
                repaint();
                dial (key.name);
                return;
            }
        }
        // Presses within 60 canvas units of the body are ignored, so a near miss does not put the
        // telephone away. Without a usable body in the document, only the back key leads out by
        // mouse.
        if (positive (phoneBody) && !phoneBody.expanded (60.0f).contains (ref))
        {
            view = View::wide;
            hoveredKey.clear();
            repaint();
        }
        return;
    }

    // The picture is required because paint has no telephone view without it.
    if (view == View::wide && positive (phoneBox) && phoneImage.isValid() && phoneBox.transformedBy (t).contains (p))
    {
        view = View::phone;
        phoneHover = false;
        hoveredKey.clear();
        setMouseCursor (juce::MouseCursor::NormalCursor);
        repaint();
    }
}

void OfficeView::mouseMove (const juce::MouseEvent& e)
{
    using namespace TOV_UNITY_ID;
    const auto p = e.position;

    if (const bool over = backKey.contains (p); over != backHover)
    {
        backHover = over;
        repaint();
    }

    if (helpChip.contains (p))
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        return;
    }

    if (view == View::noteCloseUp)
    {
        const auto label = closeUpLabelAt (p);
        if (label != note.hover)
        {
            note.hover = label;
            repaint();
        }
        else
        {
            // Set on a move that leaves the hovered label unchanged, so the pointer shape follows
            // one move after the highlight.
            setMouseCursor (backKey.contains (p) || label != 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
        }
        return;
    }

    // Outside the close-up no label can be under the mouse, so a highlight left from it is removed
    // here. That move does nothing more.
    if (note.hover != 0)
    {
        note.hover = 0;
        repaint();
        return;
    }

    const auto t = viewTransform();

    if (view == View::phone)
    {
        const auto ref = p.transformedBy (t.inverted());
        juce::String over;
        for (const auto& key : keys)
            if (key.row.contains (ref))
                over = key.name;

        if (over != hoveredKey)
        {
            hoveredKey = over;
            repaint();
        }
        else
        {
            setMouseCursor (over.isNotEmpty() || backKey.contains (p) ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
        }
        return;
    }

    if (view == View::wide)
    {
        const bool over = positive (phoneBox) && phoneBox.transformedBy (t).contains (p);
        // Acts only when the mouse crosses the edge of the telephone, which avoids a repaint on
        // every move.
        if (over != phoneHover)
        {
            phoneHover = over;
            setMouseCursor (over ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
            repaint();
        }
    }
}

void OfficeView::mouseUp (const juce::MouseEvent&)
{
    if (backPressed)
    {
        backPressed = false;
        repaint();
    }
}

void OfficeView::mouseExit (const juce::MouseEvent&)
{
    // The press state is dropped as well, so the flash can fade even if no mouseUp arrives here.
    if (backHover || backPressed)
    {
        backHover = false;
        backPressed = false;
        repaint();
    }
}

// Every key is passed to onKey, but only F1 without modifiers is claimed. For the others JUCE goes
// on to offer the key to the parent components.
bool OfficeView::keyPressed (const juce::KeyPress& key)
{
    if (onKey == nullptr)
        return false;
    onKey (key);
    return key.getKeyCode() == juce::KeyPress::F1Key && !key.getModifiers().isAnyModifierKeyDown();
}

void OfficeView::timerCallback()
{
    // A tick that arrives while hidden stops the timer before any fade is touched, so the
    // animations resume where they stood.
    if (!isShowing())
    {
        stopTimer();
        return;
    }

    const auto glowBefore = backGlow, flashBefore = pressFlash;
    const auto target = backHover ? 1.0f : 0.0f;
    // Each tick covers 45% of the remaining way up but only 25% down, so the glow comes faster
    // than it goes. From 0 it rises to 0.45 and then to about 0.70.
    backGlow += (target - backGlow) * (target > backGlow ? 0.45f : 0.25f);
    // The flash is held while the key is down and decays only after release: 1, 0.6, 0.36 and so
    // on.
    if (!backPressed)
        pressFlash *= 0.6f;

    // The threshold ends repainting once the easing has practically settled. The margin of 6
    // covers the halo, which reaches 3 pixels beyond the key.
    if (std::abs (backGlow - glowBefore) > 0.002f || std::abs (pressFlash - flashBefore) > 0.002f)
        repaint (backKey.expanded (6.0f).getSmallestIntegerContainer().getIntersection (getLocalBounds()));

    if (statusAlpha > 0.0f)
    {
        // From 1 the glow lasts 15 ticks: 14 steps of 0.07 leave 0.02, and the next is held at 0.
        statusAlpha = juce::jmax (0.0f, statusAlpha - 0.07f);
        if (statusAlpha <= 0.0f)
            statusKey.clear();
        repaint();
    }

    if (entranceFade < 1.0f)
    {
        entranceFade = juce::jmin (1.0f, entranceFade + 0.065f);
        repaint();
    }
}

//==============================================================================
void OfficeView::paint (juce::Graphics& g)
{
    using namespace TOV_UNITY_ID;
    // Both rectangles are emptied first and set again only by the branch that draws them. A help
    // chip absent from the present view therefore takes no clicks.
    helpChip = {};
    noticePlate = {};
    g.fillAll (background);

    if (!officeImage.isValid())
    {
        // Nothing else is drawn, so the back key must not take clicks either.
        backKey = {};
        g.setColour (juce::Colour (0xb2ffffff));
        g.setFont (juce::Font (16.0f));
        g.drawText ("office.png is missing from the ui folder", getLocalBounds(), juce::Justification::centred, false);
        return;
    }

    const auto t = viewTransform();

    // If the note or its close-up picture is gone, control falls through to the views below
    // instead of leaving an empty screen.
    if (view == View::noteCloseUp && noteShown())
    {
        if (const auto* patch = notePatch(); patch != nullptr && patch->closeImage.isValid())
        {
            g.drawImageTransformed (patch->closeImage, t);
            refreshNoteFlats();
            // The stamp makes the key change with the note, and the ending keeps it distinct from
            // the wide view's key.
            ZB::Postit::drawOnQuad (g, closeFlat, transformed (patch->closeQuad, t), closeQuadCache, closeQuadKey, note.stamp() + "|oc", 1.0f);
            drawBackKey (g, "< Office Room");
            return;
        }
    }

    if (view == View::phone && phoneImage.isValid())
    {
        g.drawImageTransformed (phoneImage, t);
        drawPhone (g);
        drawChrome (g);
        drawNotice (g);
        return;
    }

    if (wideImage.isValid())
    {
        g.drawImageTransformed (wideImage, t);
        drawChrome (g);
        return;
    }

    // The fallback: the office picture alone, with the way back and what went wrong.
    g.drawImageTransformed (officeImage, t);
    drawBackKey (g, "< Guitar Room");
    if (entranceFade < 0.999f)
        g.fillAll (juce::Colours::black.withAlpha (alphaByte (1.0 - entranceFade)));
    if (diagnostic.isNotEmpty())
    {
        g.setColour (diagnosticColour);
        g.setFont (juce::Font (12.0f));
        g.drawText (diagnostic, juce::Rectangle<int> (22, 14, getWidth() - 44, 18), juce::Justification::topLeft, true);
    }
}

void OfficeView::drawChrome (juce::Graphics& g)
{
    using namespace TOV_UNITY_ID;
    // Must come first, since it sets backKey and the help chip is placed from it: the key ends at
    // x 180, so the chip is a square of 31 starting at x 188.
    drawBackKey (g, view == View::phone ? "< Office Room" : "< Guitar Room");

    helpChip = {};
    if (view == View::wide)
    {
        helpChip = { backKey.getRight() + 8.0f, backKey.getY(), backKey.getHeight(), backKey.getHeight() };
        g.setColour (chipFill);
        g.fillRoundedRectangle (helpChip, 6.0f);
        g.setColour (helpOpen ? juce::Colour (0xffd6a14d) : rimColour);
        g.drawRoundedRectangle (helpChip, 6.0f, helpOpen ? 1.8f : 1.2f);

        const auto c = helpChip.getCentre();
        g.setColour (helpOpen ? juce::Colour (0xfff0ddbc) : juce::Colour (0xffd8ccb4));
        if (helpOpen)
        {
            g.drawLine (c.x - 5.0f, c.y - 5.0f, c.x + 5.0f, c.y + 5.0f, 1.8f);
            g.drawLine (c.x - 5.0f, c.y + 5.0f, c.x + 5.0f, c.y - 5.0f, 1.8f);
        }
        else
        {
            g.drawEllipse (juce::Rectangle<float> (16.0f, 16.0f).withCentre (c), 1.6f);
            g.fillEllipse (juce::Rectangle<float> (2.4f, 2.4f).withCentre (c.translated (0.0f, -3.6f)));
            g.fillRoundedRectangle (c.x - 1.0f, c.y - 1.2f, 2.0f, 6.0f, 1.0f);
        }
    }

    if (view == View::wide && noteShown())
    {
        if (const auto* patch = notePatch(); patch != nullptr && patch->image.isValid())
        {
            const auto t = viewTransform();
            // The patch picture is first moved to its box on the canvas and then fitted with it,
            // so it stays aligned with the room at every size.
            g.drawImageTransformed (patch->image, juce::AffineTransform::translation ((float) patch->box.getX(), (float) patch->box.getY()).followedBy (t));
            refreshNoteFlats();
            ZB::Postit::drawOnQuad (g, wideFlat, transformed (patch->quad, t), wideQuadCache, wideQuadKey, note.stamp() + "|ow", 1.0f);
        }
    }
}

// Each channel is 255 less a span: glow shrinks the span and so lightens the key, while flash
// darkens the result. At rest this gives 23, 20, 15, the same as chipFill; full glow gives 83, 80,
// 77, and full flash 15, 13, 10.
juce::Colour OfficeView::backKeyBody (float glow, float flash)
{
    const double k = (double) glow * (1.0 - (double) flash);
    const double m = 1.0 / (1.0 + 0.35 * k);
    const double darken = 1.0 / (1.0 + 0.45 * (double) flash);
    const auto channel = [&] (double span)
    { return (juce::uint8) (int) ((double) (int) (255.0 - span * m) * darken); };
    return juce::Colour (channel (232.0), channel (235.0), channel (240.0), (juce::uint8) 0xcc);
}

// Works like backKeyBody but without the darkening, so a flash only takes the glow's brightening
// away. Green goes from 204 at rest to 215 at full glow.
juce::Colour OfficeView::backKeyLabel (float glow, float flash)
{
    const double k = (double) glow * (1.0 - (double) flash);
    const double n = 1.0 / (1.0 + 0.3 * k);
    const auto channel = [&] (double span)
    { return (juce::uint8) (int) (255.0 - span * n); };
    return juce::Colour (channel (39.0), channel (51.0), channel (75.0));
}

void OfficeView::drawBackKey (juce::Graphics& g, const juce::String& label)
{
    using namespace TOV_UNITY_ID;
    // Measured from the bottom edge, leaving 22 pixels beneath, so it has to be set again at each
    // paint. In a view 600 high the key runs from y 547 to 578.
    backKey = { 22.0f, (float) getHeight() - 53.0f, 158.0f, 31.0f };

    // A full flash cancels the glow, so a pressed key looks dark even with the mouse still over
    // it.
    const double k = (double) backGlow * (1.0 - (double) pressFlash);
    if (k > 0.01)
    {
        g.setColour (glowColour.withAlpha (alphaByte (0.22 * k)));
        g.fillRoundedRectangle (backKey.expanded (3.0f), 8.0f);
    }

    g.setColour (backKeyBody (backGlow, pressFlash));
    g.fillRoundedRectangle (backKey, 6.0f);

    g.setColour (rimColour.interpolatedWith (glowColour, (float) k));
    g.drawRoundedRectangle (backKey, 6.0f, (float) (1.2 + 0.4 * k));

    g.setColour (backKeyLabel (backGlow, pressFlash));
    g.setFont (juce::Font (13.0f));
    // The label sits one pixel lower while the flash is above 0.5: during the press and for one
    // tick after release, until 0.6 falls to 0.36.
    g.drawText (label, backKey.translated (0.0f, pressFlash > 0.5f ? 1.0f : 0.0f), juce::Justification::centred, true);
}

void OfficeView::drawPhone (juce::Graphics& g)
{
    using namespace TOV_UNITY_ID;
    const auto t = viewTransform();
    for (const auto& key : keys)
    {
        // Hover and the fading press add up, so a key just pressed under the mouse reaches 1.55
        // and is held to 1 below.
        auto strength = (key.name == hoveredKey ? 0.55f : 0.0f) + (key.name == statusKey ? statusAlpha : 0.0f);
        if (strength < 0.02f)
            continue;
        strength = juce::jmin (strength, 1.0f);

        // The glow is centred on the key's cap, while hovering and pressing use the wider test
        // rectangle in row.
        const auto cap = key.key.transformedBy (t);
        const auto centre = cap.getCentre();
        // The radius is 1.6 cap widths, so the light spills past the cap. It falls to 35% of its
        // strength at three tenths of the radius and to nothing at the rim.
        const auto r = 1.6f * cap.getWidth();
        juce::ColourGradient glow (keyGlow.withAlpha (alphaByte (strength)), centre, keyGlow.withAlpha ((juce::uint8) 0), centre.translated (r, 0.0f), true);
        glow.addColour (0.3, keyGlow.withAlpha (alphaByte (0.35 * strength)));
        g.setGradientFill (glow);
        g.fillEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r);
    }
}

void OfficeView::drawNotice (juce::Graphics& g)
{
    using namespace TOV_UNITY_ID;
    noticePlate = {};
    // The plate takes its height from the back key, so the key must have been laid out before this
    // call.
    if (notice.isEmpty() || backKey.isEmpty())
        return;

    // At the top, in the back key's plate and the diagnostic line's colour: above the
    // telephone at every size, where beside the back key it ran over the lowest keys.
    const juce::Font font (13.0f);
    const auto room = (float) getWidth() - 44.0f;
    // The 24 pixels are the 12 of padding that the text rectangle gives up on each side. A notice
    // wider than the view less its 22-pixel margins is shortened with an ellipsis.
    const auto width = juce::jmin (room, font.getStringWidthFloat (notice) + 24.0f);
    if (width <= 0.0f)
        return;
    const juce::Rectangle<float> plate (22.0f, 14.0f, width, backKey.getHeight());
    noticePlate = plate;
    g.setColour (chipFill);
    g.fillRoundedRectangle (plate, 6.0f);
    g.setColour (rimColour);
    g.drawRoundedRectangle (plate, 6.0f, 1.2f);
    g.setColour (diagnosticColour);
    g.setFont (font);
    g.drawText (notice, plate.reduced (12.0f, 0.0f), juce::Justification::centredLeft, true);
}

// Takes ownership of the drawable. Passing null removes the logo and sets the aspect to 0,
// whatever value came with it.
void OfficeView::setLogo (std::unique_ptr<juce::Drawable> drawable, float aspect)
{
    logo = std::move (drawable);
    logoAspect = logo != nullptr ? aspect : 0.0f;
    repaint();
}
