/*
 * Draws the preset sheet straight from the view's paper fields, in the units of the page.
 * drawPaperInk works downwards: fixed lines and headings, the name field, up to six rows of the
 * current page, then either the pending question or the foot with its page turns. The helpers pick
 * a font family once and set text on a baseline, so the writing keeps its place between the ruled
 * lines. paperInkState condenses the same fields into one string that can be compared to notice a
 * change. Drawing is not read-only: it clamps the name input and moves paperScroll after the
 * caret.
 */
#include "TovView.h"

#include "common/AppPaths.h"
#include "common/UnityId.h"

// The ink on the preset paper: a transparent 630 x 891 page of ruled lines, the title, the
// name field, the list of presets with their marks, and the question of an armed answer.
// [message thread]

namespace TOV_UNITY_ID
{
namespace
{
const juce::Colour redInk (0xff962d23);
const juce::Colour blueInk (0xff263a78);
const juce::Colour darkInk (0xff30271d);
const juce::Colour brownGrey (0xff5c4e3f);
const juce::Colour pale (0xff8c7c6a);

// Colour::withAlpha is overloaded for a byte and for a float, so a plain int literal would be
// ambiguous. This parameter type settles on the byte scale, where 0x33 means 51 of 255.
juce::Colour withAlpha (juce::Colour c, juce::uint8 alpha)
{
    return c.withAlpha (alpha);
}

/** The first family of a list that is installed, asked of the system once per list. */
juce::String familyOf (const juce::StringArray& candidates)
{
    // Each call lists the system's fonts again. The answer is kept by the callers, which store it
    // in a static local.
    return TovView::firstInstalled (candidates, juce::Font::findAllTypefaceNames());
}

juce::Font fontOf (const juce::String& family, float height, int style)
{
    // A family that is not installed would draw with the metrics of an empty face.
    return family.isEmpty() ? juce::Font (height, style) : juce::Font (family, height, style);
}

const juce::String& letterheadFamily()
{
    // Set on the first call and kept until the program ends, so a font installed meanwhile is not
    // noticed. The static also keeps the returned reference valid.
    static const auto family = familyOf ({ "Georgia", "DejaVu Serif" });
    return family;
}

const juce::String& labelFamily()
{
    static const auto family = familyOf ({ "Palatino Linotype", "P052", "TeX Gyre Pagella" });
    return family;
}

/** Single-line text on a baseline: starting at x, ending at x or centred on x. */
void inkText (juce::Graphics& g, const juce::Font& font, const juce::String& text, float x, float baseline, juce::Justification justification = juce::Justification::left)
{
    // The text always runs rightwards from x, so the other alignments move x back first: text 40
    // wide that ends at 592 starts at 552. The colour is whatever the caller last set on g.
    const auto width = font.getStringWidthFloat (text);
    if (justification == juce::Justification::right)
        x -= width;
    else if (justification == juce::Justification::horizontallyCentred)
        x -= width * 0.5f;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, x, baseline);
    glyphs.draw (g);
}

void boxedButton (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& label, bool hot)
{
    g.setColour (withAlpha (redInk, hot ? 0x33 : 0x1c));
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (withAlpha (redInk, 0xd6));
    g.drawRoundedRectangle (r, 6.0f, 1.7f);
    // The second outline lies 4 inside the first on each side, so 134 x 36 gives 126 x 28. The
    // jmax keeps a very small button from producing a negative size.
    const auto inner = juce::Rectangle<float> (r.getX() + 4.0f, r.getY() + 4.0f, juce::jmax (0.0f, r.getWidth() - 8.0f), juce::jmax (0.0f, r.getHeight() - 8.0f));
    g.setColour (withAlpha (redInk, 0x59));
    g.drawRoundedRectangle (inner, 4.0f, 1.0f);

    auto font = fontOf (labelFamily(), 16.0f, juce::Font::bold);
    // Extra spacing is a share of the font height, here about 1.3 units between letters. It is set
    // before setFont because g takes the font as it is at that moment.
    font.setExtraKerningFactor (0.08f);
    g.setColour (redInk);
    g.setFont (font);
    g.drawText (label.toUpperCase(), r.translated (0.0f, 1.0f), juce::Justification::centred, false);
}
} // namespace
} // namespace TOV_UNITY_ID

// The order of candidates decides, not the order of the installed list: with { "Georgia", "DejaVu
// Serif" } and only the second installed, the second is returned. Names must match in case. An
// empty result sends fontOf to the default face.
juce::String TovView::firstInstalled (const juce::StringArray& candidates, const juce::StringArray& installed)
{
    for (const auto& name : candidates)
        if (installed.contains (name, false))
            return name;
    return {};
}

juce::Font TovView::penFont (float height)
{
    using namespace TOV_UNITY_ID;
    // The hands of other systems first; on Linux a rounded hand that is packaged.
    static const auto family = familyOf ({ "Ink Free", "Noteworthy", "Segoe Print", "Bradley Hand", "Marker Felt", "Comic Sans MS", "Comic Neue" });
    // Only the family is cached. The font is built anew because callers ask for many heights.
    return fontOf (family, height, juce::Font::plain);
}

juce::Font TovView::handTypeface (float height)
{
    using namespace TOV_UNITY_ID;
    static const auto family = familyOf ({ "Segoe Script", "Snell Roundhand", "Ink Free", "Segoe Print", "Bradley Hand ITC", "Bradley Hand", "Comic Sans MS", "Z003", "Dancing Script" });
    return fontOf (family, height, juce::Font::plain);
}

// Covers the fields drawPaperInk reads, so a field newly used there belongs here too, or a
// comparison of two states would miss its change. paperScroll is left out because drawing derives
// it from the caret and the text.
juce::String TovView::paperInkState() const
{
    juce::StringArray parts;
    parts.add (paperTyping ? "t" : "-");
    parts.add (paperInput.text);
    parts.add (juce::String (paperInput.caret) + "," + juce::String (paperInput.anchor));
    parts.add (paperCaretOn ? "c" : "-");
    parts.add (juce::String (paperHover));
    parts.add (paperMessage);
    parts.add (juce::String (paperPage));
    parts.add (juce::String (paperConfirmKind) + "," + juce::String (paperConfirmIndex) + "," + paperConfirmName);
    parts.add (paperLoaded.getFullPathName());
    for (const auto& f : presetFiles)
        parts.add (f.getFullPathName());
    return parts.joinIntoString ("|");
}

void TovView::drawPaperInk (juce::Graphics& g)
{
    using namespace TOV_UNITY_ID;
    // Must come before caret and anchor are used for measuring and for the selection below.
    paperInput.clamp();

    // Ruled lines, the margin and the punched holes.
    g.setColour (juce::Colour (0x787896be));
    // The spacing of 38 is also the row pitch of the list. The first row has its baseline at 416,
    // 8 above the rule at 424, and the sixth at 606, 8 above the rule at 614. Changing one spacing
    // alone makes the names drift off the lines.
    for (int k = 0; k < 18; ++k)
        g.drawLine (0.0f, 196.0f + 38.0f * (float) k, 630.0f, 196.0f + 38.0f * (float) k, 0.9f);
    g.setColour (juce::Colour (0x99c85a5a));
    g.drawLine (92.0f, 0.0f, 92.0f, 891.0f, 1.0f);
    g.setColour (juce::Colour (0x453c2d23));
    for (const auto top : { 109.0f, 434.0f, 759.0f })
        g.fillEllipse (22.0f, top, 22.0f, 22.0f);

    g.setColour (redInk);
    inkText (g, handTypeface (74.0f), "Setlist", 108.0f, 112.0f);
    g.setColour (brownGrey);
    inkText (g, fontOf (letterheadFamily(), 12.0f, juce::Font::bold), "TOVMARK", 592.0f, 104.0f, juce::Justification::right);
    g.setColour (redInk);
    inkText (g, penFont (28.0f), "Save the tone you're playing now", 108.0f, 226.0f);

    // The name field.
    if (paperTyping || paperHover == -10)
    {
        g.setColour (juce::Colour (0x0d263a78));
        g.fillRect (96.0f, 230.0f, 352.0f, 44.0f);
    }
    g.setColour (juce::Colour (paperTyping ? 0xcc30271du : 0x9430271du));
    g.drawLine (108.0f, 268.0f, 440.0f, 268.0f, paperTyping ? 1.6f : 1.3f);
    {
        // Ends the clip with this block. The Save button starts at 458, beyond the clip's right
        // edge at 436, and would vanish if the clip stayed in force.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (108, 235, 328, 34);

        const auto& text = paperInput.text;
        // Caret and selection are placed by paperTextX, while the name is drawn with penFont
        // (27.0f). Both must measure alike, or the caret leaves its letter.
        const auto caretX = paperTextX (paperInput.caret);
        if (!paperTyping)
        {
            paperScroll = 0.0f;
        }
        else
        {
            // The smallest scroll that keeps the caret in a window 324 wide. From scroll 0, a
            // caret at 400 gives 76 and is drawn at 433, inside the clip that ends at 436.
            if (caretX < paperScroll)
                paperScroll = caretX;
            else if (caretX > paperScroll + 324.0f)
                paperScroll = caretX - 324.0f;
            // Takes back scroll that shortened text no longer needs: at 76, text now 350 wide
            // allows only 26. Text that fits goes back to 0.
            paperScroll = juce::jlimit (0.0f, juce::jmax (0.0f, paperTextX (text.length()) - 324.0f), paperScroll);
        }

        // The anchor may lie on either side of the caret, so the ends are sorted. Equal ends mean
        // no selection, and only then is the caret drawn.
        const auto from = juce::jmin (paperInput.caret, paperInput.anchor), to = juce::jmax (paperInput.caret, paperInput.anchor);
        if (paperTyping && from != to)
        {
            g.setColour (juce::Colour (0x2e263a78));
            g.fillRect (108.0f + paperTextX (from) - paperScroll, 235.0f, paperTextX (to) - paperTextX (from), 34.0f);
        }
        if (text.isNotEmpty())
        {
            g.setColour (blueInk);
            inkText (g, penFont (27.0f), text, (float) (int) (108.0f - paperScroll), 264.0f);
        }
        else
        {
            g.setColour (pale);
            inkText (g, penFont (26.0f), "name it...", 108.0f, 264.0f);
        }
        if (paperTyping && paperCaretOn && from == to)
        {
            g.setColour (blueInk);
            g.fillRect (108.0f + caretX - paperScroll + 1.0f, 240.0f, 1.5f, 26.0f);
        }
    }

    boxedButton (g, { 458.0f, 235.0f, 134.0f, 36.0f }, "Save", paperHover == -11);

    g.setColour (withAlpha (redInk, 0xd9));
    inkText (g, penFont (22.0f), paperMessage, 108.0f, 302.0f);

    const auto heading = penFont (28.0f);
    g.setColour (redInk);
    inkText (g, heading, "My tones", 108.0f, 378.0f);
    g.setColour (withAlpha (redInk, 0xcc));
    g.drawLine (108.0f, 383.0f, 108.0f + heading.getStringWidthFloat ("My tones"), 383.0f, 1.2f);

    if (presetFiles.isEmpty())
    {
        g.setColour (blueInk);
        inkText (g, penFont (29.0f), "No tones yet.", 108.0f, 416.0f);
        g.setColour (pale);
        inkText (g, penFont (22.0f), "Name the tone you're playing and press SAVE.", 108.0f, 454.0f);
        return;
    }

    const auto nameFont = penFont (29.0f), markFont = penFont (23.0f);
    for (int s = 0; s < 6; ++s)
    {
        // Page 2, slot 3 is preset 15, written as "16.". A last page that is not full ends the
        // loop early. Only the upper bound is tested, so paperPage must not be negative.
        const auto i = paperPage * 6 + s;
        if (i >= presetFiles.size())
            break;
        const auto y = 416.0f + 38.0f * (float) s;
        // While a question is open, no row reacts to the pointer; only the row it concerns stays
        // shaded.
        const bool armed = paperConfirmKind != 0;
        const bool overHovered = !armed && paperHover == paperSaveOverId (i);
        const bool deleteHovered = !armed && paperHover == paperDeleteId (i);
        const bool hovered = !armed && (paperHover == i || overHovered || deleteHovered);
        if (hovered || (armed && paperConfirmIndex == i))
        {
            g.setColour (juce::Colour (0x123c2d1e));
            g.fillRect (96.0f, y - 30.0f, 504.0f, 38.0f);
        }

        g.setColour (brownGrey);
        inkText (g, penFont (25.0f), juce::String (i + 1) + ".", 80.0f, y, juce::Justification::right);

        auto shown = AppPaths::readableName (presetFiles[i].getFileNameWithoutExtension());
        // A hovered row needs room for its two actions, whose underlines start at 430. A name
        // starting at 109 and cut to 310 ends by 419.
        const auto limit = hovered ? 310.0f : 470.0f;
        bool cut = false;
        auto width = nameFont.getStringWidthFloat (shown);
        // The first test measures the bare name, so one that just fits keeps its end. After a cut
        // the dots are measured too, and width finally matches the text as drawn, which the
        // ellipse below relies on. At least one character stays.
        while (width > limit && shown.length() >= 2)
        {
            shown = shown.dropLastCharacters (1);
            cut = true;
            width = nameFont.getStringWidthFloat (shown + "...");
        }
        if (cut)
            shown += "...";
        g.setColour (blueInk);
        inkText (g, nameFont, shown, 107.0f + (float) (s % 3), y);

        // An empty path means no preset is loaded. Paths are compared without regard to case.
        if (paperLoaded.getFullPathName().isNotEmpty() && paperLoaded.getFullPathName().equalsIgnoreCase (presetFiles[i].getFullPathName()))
        {
            g.setColour (withAlpha (redInk, 0xd1));
            g.drawEllipse (96.0f, y - 30.0f, width + 26.0f, 38.0f, 1.8f);
            // A name 200 wide has its ellipse end at 322 and the mark start at 334. From a width
            // of 330 up the mark is dropped, as it is on a hovered row, where the actions take its
            // place.
            if (!hovered && width + 150.0f < 480.0f)
            {
                g.setColour (redInk);
                inkText (g, markFont, "<- playing", width + 134.0f, y);
            }
        }

        if (hovered)
        {
            g.setColour (overHovered ? blueInk : brownGrey);
            inkText (g, markFont, "save over", 524.0f, y, juce::Justification::right);
            g.setColour (pale);
            inkText (g, markFont, "|", 530.0f, y, juce::Justification::right);
            g.setColour (deleteHovered ? redInk : withAlpha (redInk, 0xbf));
            inkText (g, markFont, "delete", 592.0f, y, juce::Justification::right);
            if (deleteHovered)
            {
                g.setColour (withAlpha (redInk, 0xb2));
                g.drawLine (538.0f, y + 4.0f, 592.0f, y + 4.0f, 1.1f);
            }
            else if (overHovered)
            {
                g.setColour (juce::Colour (0xb2263a78));
                g.drawLine (430.0f, y + 4.0f, 524.0f, y + 4.0f, 1.1f);
            }
        }
    }

    if (paperConfirmKind != 0)
    {
        // Kind 3 asks about deleting; every other kind except 0 asks about saving over. The button
        // below makes the same choice and has to stay in step with this wording.
        const auto shownName = AppPaths::readableName (paperConfirmName);
        const auto question = paperConfirmKind == 3 ? "Delete \"" + shownName + "\"?"
                                                    : "Save over \"" + shownName + "\" with the tone you're playing now?";
        g.setColour (darkInk);
        inkText (g, markFont, question, 108.0f, 682.0f);
        boxedButton (g, { 108.0f, 691.0f, 190.0f, 36.0f }, paperConfirmKind == 3 ? "Delete" : "Save over", paperHover == -17);
        g.setColour (paperHover == -18 ? blueInk : brownGrey);
        inkText (g, penFont (24.0f), "cancel", 363.0f, 716.0f, juce::Justification::horizontallyCentred);
        return;
    }

    g.setColour (pale);
    inkText (g, markFont, "click a tone to play it", 108.0f, 796.0f);
    const auto turnFont = penFont (25.0f);
    if (paperPage > 0)
    {
        g.setColour (paperHover == -15 ? blueInk : darkInk);
        inkText (g, turnFont, "<- back", 436.0f, 796.0f, juce::Justification::right);
    }
    // Shown only if a preset lies beyond this page. With 12 presets, page 0 tests 6 < 12 and
    // offers a turn, while page 1 tests 12 < 12 and does not, so no empty page follows a full one.
    if (paperPage * 6 + 6 < presetFiles.size())
    {
        g.setColour (paperHover == -16 ? blueInk : darkInk);
        inkText (g, turnFont, "next page ->", 592.0f, 796.0f, juce::Justification::right);
    }
}
