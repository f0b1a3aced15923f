/*
 * Lists the preset files of the data folder and lets the user load, replace, delete or newly save
 * them. Mouse points go through paperPoint into the sheet's own units of 630 by 891, paperHitAt
 * turns them into an id from paperRows, and paperClick acts on that id. Replacing and deleting
 * take two steps: a click stores a question in the paperConfirm fields, and paperAnswer reads,
 * clears and carries it out. Row ids are indices into presetFiles, so when refreshPresetFiles
 * replaces that list it also drops the hover and the open question.
 */
#include "TovView.h"

#include "common/AppPaths.h"
#include "audio/Presets.h"
#include "common/UnityId.h"

#include <sys/stat.h>

#include <algorithm>

// The preset paper: which presets of the folder it lists, its hit rectangles, clicks, the name
// input and the answers to its questions. [message thread]

namespace TOV_UNITY_ID
{
namespace
{
// Row rectangles, the page limit and the page jump after a save all count by this. Six rows spaced
// 38 units apart end at y 614, above the answer and page buttons.
constexpr int pageRows = 6;
constexpr int maxNameLength = 48;
constexpr juce::uint32 messageMs = 1800;
// Larger files are left off the list: the scan runs on the message thread.
constexpr juce::int64 maxPresetBytes = Presets::maxFileBytes;

// Hit ids of the rows' marks. The first thousand rows use the plain bands; later rows move to
// bands of their own, so a save-over mark never shares its id with another row's delete mark.
constexpr int farRows = 1000;
constexpr int farSaveOver = -10000000, farDelete = -20000000;

/** The row a save-over mark's id names, -1 for any other id. */
int saveOverIndex (int id)
{
    // Rows 0 to 999: -1003 gives row 3, and -2000 already belongs to the delete marks.
    if (id <= -1000 && id > -2000)
        return -1000 - id;
    // Rows from 1000 on: -10001000 gives row 1000. The lower limit keeps the far delete ids out.
    if (id <= farSaveOver && id > farDelete)
        return farSaveOver - id;
    return -1;
}

// The counterpart of saveOverIndex for delete marks, again with -1 for any other id. The two
// ranges never overlap, so an id yields a row from one of them at most.
int deleteIndex (int id)
{
    if (id <= -2000 && id > -3000)
        return -2000 - id;
    // The far delete band is the lowest one, so it needs no lower limit: -20001000 gives row 1000.
    if (id <= farDelete)
        return farDelete - id;
    return -1;
}

// File names without extension that the list leaves out and paperSaveNew refuses, in any letter
// case. Both uses must agree, or a saved file could be missing from the list.
bool reservedStem (const juce::String& stem)
{
    return stem.equalsIgnoreCase ("last") || stem.equalsIgnoreCase ("standalone-window") || stem.equalsIgnoreCase ("plugin-window");
}

/** Names the system keeps for its devices, as the part before the first full stop. */
bool deviceName (const juce::String& name)
{
    // Only the part before the first full stop counts, so "con.backup" is refused just like "CON".
    const auto head = name.upToFirstOccurrenceOf (".", false, false).toUpperCase();
    if (head == "CON" || head == "PRN" || head == "AUX" || head == "NUL")
        return true;
    // The length test comes first, so head[3] exists when it is read. "COM1" to "COM9" match,
    // "COM0" and "COM10" do not.
    return head.length() == 4 && (head.startsWith ("COM") || head.startsWith ("LPT")) && head[3] >= '1' && head[3] <= '9';
}

// Printable ASCII without the characters that file names cannot hold. Typed and pasted text both
// pass through here by way of insert.
bool allowedChar (juce::juce_wchar c)
{
    return c >= 32 && c <= 126 && juce::String ("\"\\/:*?<>|").indexOfChar (c) < 0;
}

// What one scan learns about a file without opening it. Name, size and time form the change
// signature, and the size also decides whether the file is read at all.
struct PresetEntry
{
    juce::File file;
    juce::int64 size = 0;
    juce::int64 modifiedMs = 0;
};

/** The folder's regular "*.xml" files (extension in any case), symbolic links followed, hidden
    ones included. Times are read to the millisecond: the framework's own reading keeps whole
    seconds here, and a rewrite within one second would go unseen. */
std::vector<PresetEntry> xmlEntries (const juce::File& folder)
{
    std::vector<PresetEntry> entries;
    for (const auto& file : AppPaths::folderEntries (folder))
    {
        if (!file.getFileExtension().equalsIgnoreCase (".xml"))
            continue;
        struct stat info
        {
        };
        // A link whose target is gone fails here and is skipped, as are folders whose names end in
        // ".xml".
        if (::stat (AppPaths::systemPath (file).c_str(), &info) != 0 || !S_ISREG (info.st_mode))
            continue;
        // Widened to 64 bits before the multiplication, so the milliseconds do not overflow. 5 s
        // and 250000000 ns become 5250.
        const auto ms = (juce::int64) info.st_mtim.tv_sec * 1000 + (juce::int64) (info.st_mtim.tv_nsec / 1000000);
        entries.push_back ({ file, (juce::int64) info.st_size, ms });
    }
    return entries;
}

/** Listed exactly when loading would take it. */
bool isPresetDocument (const PresetEntry& entry)
{
    // The size is tested first, so a file that is too large is never parsed.
    return entry.size <= maxPresetBytes && Presets::read (entry.file) != nullptr;
}

bool samePath (const juce::File& a, const juce::File& b)
{
    return a.getFullPathName().equalsIgnoreCase (b.getFullPathName());
}

// The start brings its own trailing space: "Saved " and Pad give Saved "Pad".
juce::String quoted (const juce::String& start, const juce::String& name)
{
    return start + "\"" + AppPaths::readableName (name) + "\".";
}
} // namespace
} // namespace TOV_UNITY_ID

// The inverse of saveOverIndex: row 3 becomes -1003. The plain formula would turn row 1000 into
// -2000, the delete id of row 0, so that row becomes -10001000 instead.
int TovView::paperSaveOverId (int i)
{
    using namespace TOV_UNITY_ID;
    return i < farRows ? -1000 - i : farSaveOver - i;
}

// The inverse of deleteIndex; it must switch bands at the same row. Row 999 becomes -2999 and row
// 1000 becomes -20001000.
int TovView::paperDeleteId (int i)
{
    using namespace TOV_UNITY_ID;
    return i < farRows ? -2000 - i : farDelete - i;
}

//==============================================================================
void ZB::PaperNameInput::clamp()
{
    // Both positions lie between characters, so the text's length itself is valid and means after
    // the last one.
    caret = juce::jlimit (0, text.length(), caret);
    anchor = juce::jlimit (0, text.length(), anchor);
}

// Replaces the selection, or inserts at the caret when nothing is selected. Characters that are
// not allowed are dropped first, so they take up none of the remaining room.
void ZB::PaperNameInput::insert (const juce::String& t)
{
    using namespace TOV_UNITY_ID;
    clamp();
    juce::String kept;
    for (auto c : t)
        if (allowedChar (c))
            kept += juce::String::charToString (c);

    const auto from = juce::jmin (caret, anchor), to = juce::jmax (caret, anchor);
    // The selected part is about to go, so its length counts as free: with 48 characters and 3 of
    // them selected, 3 new ones fit and the rest is cut off.
    const auto room = maxNameLength - (text.length() - (to - from));
    kept = room > 0 ? kept.substring (0, room) : juce::String();
    // Input with nothing usable in it leaves the text and the selection as they were.
    if (kept.isEmpty())
        return;
    text = text.substring (0, from) + kept + text.substring (to);
    caret = anchor = from + kept.length();
}

// Removes the characters between anchor and caret, whichever comes first. With both at the same
// place the text stays unchanged.
void ZB::PaperNameInput::eraseSelection()
{
    clamp();
    const auto from = juce::jmin (caret, anchor), to = juce::jmax (caret, anchor);
    text = text.substring (0, from) + text.substring (to);
    caret = anchor = from;
}

// Finds the caret's next word stop without moving it. In "ab cd" going right from 0 gives 3, the
// start of the next word; going left from 5 gives 3 and from 3 gives 0.
int ZB::PaperNameInput::wordEdge (int direction) const
{
    const auto length = text.length();
    auto i = juce::jlimit (0, length, caret);
    const auto space = [this] (int at)
    { return juce::CharacterFunctions::isWhitespace (text[at]); };
    if (direction > 0)
    {
        while (i < length && !space (i))
            ++i;
        while (i < length && space (i))
            ++i;
        return i;
    }
    // Leftwards the spaces are skipped before the word, the reverse of the order above, so both
    // directions stop at the start of a word.
    while (i > 0 && space (i - 1))
        --i;
    while (i > 0 && !space (i - 1))
        --i;
    return i;
}

// Returns true when the key is used up here, even if the text does not change. Tab, Return, Escape
// and unknown shortcuts return false, so the caller can still use them.
bool ZB::PaperNameInput::key (const juce::KeyPress& k)
{
    clamp();
    const auto mods = k.getModifiers();
    const bool command = mods.isCommandDown(), shift = mods.isShiftDown(), option = mods.isAltDown();
#if JUCE_MAC
    const bool byWord = option, toLineEnd = command;
#else
    // Here Ctrl+Left/Right moves by words, as in every other text field; Home and End reach
    // the line's ends.
    const bool byWord = mods.isCtrlDown(), toLineEnd = false;
#endif
    const auto code = k.getKeyCode();
    // Shortcuts compare the upper-case form, so they match whichever case the key code arrives in.
    const auto letter = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code);
    const auto length = text.length();
    const bool selected = caret != anchor;
    const auto from = juce::jmin (caret, anchor), to = juce::jmax (caret, anchor);

    // With Shift held the anchor stays behind and the selection grows or shrinks; without it the
    // anchor follows and the selection closes.
    const auto moveCaret = [&] (int to_)
    {
        caret = juce::jlimit (0, text.length(), to_);
        if (!shift)
            anchor = caret;
    };

    if (command && letter == 'A')
    {
        anchor = 0;
        caret = length;
        return true;
    }
    if (command && (letter == 'C' || letter == 'X'))
    {
        if (selected)
        {
            if (writeClipboard)
                writeClipboard (text.substring (from, to));
            if (letter == 'X')
                eraseSelection();
        }
        // Used up even with nothing selected; the clipboard is then left alone.
        return true;
    }
    if (command && letter == 'V')
    {
        if (readClipboard)
            insert (readClipboard());
        return true;
    }

    const bool left = code == juce::KeyPress::leftKey, right = code == juce::KeyPress::rightKey;
    if (toLineEnd && (left || right))
    {
        moveCaret (left ? 0 : length);
        return true;
    }
    if (left || right)
    {
        // A plain arrow closes a selection at its edge instead of stepping on. With characters 1
        // to 3 selected, left puts the caret at 1 and right at 3.
        if (shift || !selected)
        {
            const auto step = left ? -1 : 1;
            moveCaret (byWord ? wordEdge (step) : caret + step);
        }
        else
        {
            caret = anchor = left ? from : to;
        }
        return true;
    }
    if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey)
    {
        // With nothing selected, the caret alone moves by one character or one word, which makes
        // the part to delete the selection. At the very start Backspace moves nothing, so nothing
        // is erased.
        if (!selected)
        {
            const auto step = code == juce::KeyPress::backspaceKey ? -1 : 1;
            caret = juce::jlimit (0, length, command ? wordEdge (step) : caret + step);
        }
        eraseSelection();
        return true;
    }
    if (code == juce::KeyPress::homeKey || code == juce::KeyPress::endKey)
    {
        moveCaret (code == juce::KeyPress::homeKey ? 0 : length);
        return true;
    }
    // Shortcuts not handled above must not type their letter into the name.
    if (mods.isCtrlDown() || option || command)
        return false;

    const auto c = k.getTextCharacter();
    // The range leaves out control characters such as Return and Delete. A character like "/"
    // passes here and counts as used, but insert drops it.
    if (c >= 32 && c <= 126)
    {
        insert (juce::String::charToString (c));
        return true;
    }
    return false;
}

//==============================================================================
void TovView::refreshPresetFiles()
{
    using namespace TOV_UNITY_ID;
    // Works in two stages to keep frequent scans cheap: names, sizes and times are compared first,
    // and only a change there makes the files be read and checked.
    const auto folder = AppPaths::dataDir();
    const auto entries = xmlEntries (folder);

    juce::StringArray lines;
    for (const auto& e : entries)
        lines.add (e.file.getFileName() + "|" + juce::String (e.size) + "|" + juce::String (e.modifiedMs));
    // The folder may hand out its entries in any order; sorting stops a mere change of order from
    // counting as a change.
    lines.sort (false);
    const auto signature = lines.joinIntoString ("\n") + "\n";

    if (signature != presetSignature)
    {
        presetSignature = signature;

        juce::Array<juce::File> found;
        // Reserved names are sorted out before the file is read.
        for (const auto& e : entries)
            if (!reservedStem (e.file.getFileNameWithoutExtension()) && isPresetDocument (e))
                found.add (e.file);

        // Names that differ only in case would otherwise swap places between scans.
        std::stable_sort (found.begin(), found.end(), [] (const juce::File& a, const juce::File& b)
                          {
                              // Numbers within names compare by value, so "Pad 2" comes before
                              // "Pad 10".
                              const auto order = a.getFileName().compareNatural (b.getFileName(), false);
                              return order != 0 ? order < 0 : a.getFileName().compare (b.getFileName()) < 0; });

        bool same = found.size() == presetFiles.size();
        for (int i = 0; same && i < found.size(); ++i)
            same = samePath (found[i], presetFiles[i]);

        // A preset rewritten under the same name changes the signature but not the list, so the
        // page, the hover and an open question survive.
        if (!same)
        {
            presetFiles = found;
            const bool currentListed = std::any_of (presetFiles.begin(), presetFiles.end(), [this] (const juce::File& f)
                                                    { return samePath (f, paperCurrent); });
            // The marked preset has gone: the first of the list takes its place, or no file when
            // the list is empty.
            if (!currentListed)
                paperCurrent = presetFiles.isEmpty() ? juce::File() : presetFiles.getFirst();
            // Keeps the page within the shorter list: 12 files allow pages 0 and 1, 13 also page
            // 2, and an empty list only page 0.
            paperPage = juce::jlimit (0, juce::jmax (0, (presetFiles.size() - 1) / pageRows), paperPage);
            paperHover = -1;
            paperHovering = false;
            // A question names a row of the old list; it must not be answered on the new one.
            paperConfirmKind = 0;
            paperConfirmIndex = -1;
            paperConfirmName = {};
            paperConfirmFile = juce::File();
            repaint();
        }
    }
    // Set after scans without changes too, since paperScanTick measures its pause from here.
    presetScanMs = juce::Time::getMillisecondCounter();
}

// Builds the areas that react to the mouse right now, in paper units. The order matters:
// paperHitAt takes the first one that contains the point.
std::vector<TovView::Hit> TovView::paperRows() const
{
    using namespace TOV_UNITY_ID;
    using R = juce::Rectangle<float>;
    std::vector<Hit> hits;
    // While a question stands, only its two answers react, so no row, page or name can be changed
    // underneath it.
    if (paperConfirmKind != 0)
    {
        hits.push_back ({ R (108.0f, 691.0f, 190.0f, 36.0f), -17 });
        hits.push_back ({ R (318.0f, 691.0f, 90.0f, 36.0f), -18 });
        return hits;
    }
    for (int s = 0; s < pageRows; ++s)
    {
        const auto i = paperPage * pageRows + s;
        if (i >= presetFiles.size())
            break;
        const auto y = 416.0f + 38.0f * (float) s;
        // Both marks lie inside the row's own rectangle, so they must come before it; otherwise a
        // click on them would load the preset.
        hits.push_back ({ R (424.0f, y - 28.0f, 104.0f, 34.0f), paperSaveOverId (i) });
        hits.push_back ({ R (532.0f, y - 28.0f, 64.0f, 34.0f), paperDeleteId (i) });
        hits.push_back ({ R (96.0f, y - 30.0f, 504.0f, 38.0f), i });
    }
    if (paperPage > 0)
        hits.push_back ({ R (330.0f, 768.0f, 110.0f, 34.0f), -15 });
    // Offered only when a further row exists: on page 0, 6 files give no next page and 7 do.
    // paperClick relies on this for its upper page limit.
    if (paperPage * pageRows + pageRows < presetFiles.size())
        hits.push_back ({ R (460.0f, 768.0f, 136.0f, 34.0f), -16 });
    hits.push_back ({ R (96.0f, 230.0f, 352.0f, 44.0f), -10 });
    hits.push_back ({ R (458.0f, 235.0f, 134.0f, 36.0f), -11 });
    return hits;
}

int TovView::paperHitAt (juce::Point<float> p) const
{
    for (const auto& hit : paperRows())
        if (hit.rect.contains (p))
            return hit.id;
    return -1;
}

// The width of the first n characters in the name's font. Measuring the whole beginning, not
// single characters, gives the caret's place within the text.
float TovView::paperTextX (int n) const
{
    if (n <= 0)
        return 0.0f;
    const auto& text = paperInput.text;
    return penFont (27.0f).getStringWidthFloat (n >= text.length() ? text : text.substring (0, n));
}

// Turns a paper x into a caret position, taking off the text's left edge at 108 and adding back
// the scrolled part. The caret goes to the nearer side of a character: if the first is 10 wide, 4
// gives position 0 and 6 gives position 1.
int TovView::paperCaretAt (float x) const
{
    const auto length = paperInput.text.length();
    const auto local = x - 108.0f + paperScroll;
    for (int j = 0; j < length; ++j)
        if ((paperTextX (j) + paperTextX (j + 1)) * 0.5f > local)
            return j;
    return length;
}

// Maps a point of the view onto the paper by undoing the perspective of its four corners, so u and
// v of 0.5 give (315, 445.5). On false, out is left untouched and must not be used.
bool TovView::paperPoint (juce::Point<float> p, juce::Point<float>& out) const
{
    auto q = closeQuad ("paper");
    for (auto& c : q)
        c = c.transformedBy (cover);
    const auto persp = ZB::Persp::fromQuad (q);
    double u = 0.0, v = 0.0;
    if (!persp.ok || !persp.inv (p, u, v))
        return false;
    out = { (float) (630.0 * u), (float) (891.0 * v) };
    return true;
}

void TovView::setPaperMessage (const juce::String& text)
{
    using namespace TOV_UNITY_ID;
    paperMessage = text;
    // The sum may wrap around: at 4294967000 the end becomes 1504, and the signed difference in
    // paperTick still reads -1800, not yet over.
    paperMessageUntil = juce::Time::getMillisecondCounter() + messageMs;
}

// Expects p in paper units, already converted by paperPoint. With extend the anchor stays, so the
// click selects from there to the new caret.
void TovView::paperClick (juce::Point<float> p, bool extend)
{
    using namespace TOV_UNITY_ID;
    grabKeyboardFocus();
    const auto id = paperHitAt (p);
    // An index outside the list gives an empty file, which the load below then passes over.
    const auto fileAt = [this] (int i)
    { return i >= 0 && i < presetFiles.size() ? presetFiles[i] : juce::File(); };

    if (id >= 0)
    {
        paperCurrent = fileAt (id);
        paperTyping = false;
        if (onLoadPreset && paperCurrent.getFullPathName().isNotEmpty())
        {
            // The file may have vanished since the last scan; the row stays marked, but nothing is
            // loaded.
            if (!AppPaths::existsAsFile (paperCurrent))
                return;
            onLoadPreset (paperCurrent);
            paperLoaded = paperCurrent;
            setPaperMessage (quoted ("Loaded ", paperCurrent.getFileNameWithoutExtension()));
        }
    }
    else if (const auto over = saveOverIndex (id), gone = deleteIndex (id); over >= 0 || gone >= 0)
    {
        // Only asks: kind 2 is saving over, kind 3 deleting. The file and its name are kept beside
        // the index, so paperAnswer can check that it acts on the file the question named.
        const auto i = over >= 0 ? over : gone;
        paperCurrent = fileAt (i);
        paperConfirmKind = over >= 0 ? 2 : 3;
        paperConfirmIndex = i;
        paperConfirmName = paperCurrent.getFileNameWithoutExtension();
        paperConfirmFile = paperCurrent;
        paperTyping = false;
    }
    else if (id == -10)
    {
        paperTyping = true;
        paperCaretOn = true;
        paperInput.caret = juce::jlimit (0, paperInput.text.length(), paperCaretAt (p.x));
        if (!extend)
            paperInput.anchor = paperInput.caret;
        paperSelecting = true;
    }
    else if (id == -11)
    {
        paperSaveNew();
    }
    else if (id == -15 || id == -16)
    {
        // Only the lower end is limited here; the button for the next page exists only while there
        // is one.
        paperPage = juce::jmax (0, paperPage + (id == -15 ? -1 : 1));
        paperTyping = false;
    }
    else if (id == -17)
    {
        paperAnswer (paperConfirmFile);
    }
    else if (id == -18)
    {
        paperConfirmKind = 0;
        paperConfirmIndex = -1;
        paperConfirmName = {};
        paperConfirmFile = juce::File();
    }
    else
    {
        paperTyping = false;
    }
}

// Checks the name, scans for duplicates, saves, then scans again to confirm the result. A refused
// name stays in the input for the user to correct.
void TovView::paperSaveNew()
{
    using namespace TOV_UNITY_ID;
    const auto name = paperInput.text.trim();
    if (name.isEmpty())
    {
        setPaperMessage ("Write a name first.");
        paperTyping = true;
        return;
    }
    // createLegalFileName changes a name it finds unsuitable, so any difference means the name
    // cannot be used as written.
    if (name != juce::File::createLegalFileName (name) || name.endsWithChar ('.'))
    {
        setPaperMessage ("Please use a different file name.");
        return;
    }
    if (deviceName (name) || reservedStem (name))
    {
        setPaperMessage ("That name is reserved. Choose another.");
        return;
    }

    // The regular scan pauses while a name is being typed, so the list may be out of date when
    // duplicates are looked for.
    refreshPresetFiles();
    const auto listedAs = [this] (const juce::String& n)
    {
        for (int i = 0; i < presetFiles.size(); ++i)
            if (presetFiles[i].getFileNameWithoutExtension().equalsIgnoreCase (n))
                return i;
        return -1;
    };
    // Unlisted files of the same name (notes of the user's, a damaged preset) are not
    // overwritten either.
    bool taken = listedAs (name) >= 0;
    if (!taken)
        for (const auto& file : AppPaths::folderEntries (AppPaths::dataDir()))
            taken = taken || file.getFileName().equalsIgnoreCase (name + ".xml");
    if (taken)
    {
        setPaperMessage ("That name already exists. Choose another.");
        paperTyping = true;
        return;
    }
    if (!onSavePreset)
        return;

    onSavePreset (name);
    refreshPresetFiles();
    // Success is judged by the list: the new file must have appeared there, which also means it
    // can be read as a preset.
    const auto i = listedAs (name);
    if (i < 0)
    {
        setPaperMessage ("Could not save. Check the disk has free space.");
        return;
    }
    paperLoaded = paperCurrent = presetFiles[i];
    // Turns to the page that shows the new preset: index 13 is on page 2.
    paperPage = i / pageRows;
    paperTyping = false;
    paperInput.text = {};
    paperInput.caret = paperInput.anchor = 0;
    setPaperMessage (quoted ("Saved ", name));
}

void TovView::paperAnswer (const juce::File& file)
{
    using namespace TOV_UNITY_ID;
    const auto f = file; // may be the question's own file, cleared below
    // Kind and name are copied before the question is cleared, so it is closed on every way out,
    // failures included.
    const auto kind = paperConfirmKind;
    const auto name = paperConfirmName;
    paperConfirmKind = 0;
    paperConfirmIndex = -1;
    paperConfirmName = {};
    paperConfirmFile = juce::File();

    // The question named one file; a file that has gone or now carries another name is not
    // the one the user agreed to.
    if (f.getFullPathName().isEmpty() || !AppPaths::existsAsFile (f) || f.getFileNameWithoutExtension() != name)
    {
        refreshPresetFiles();
        setPaperMessage ("That sound is no longer available.");
        return;
    }

    if (kind == 3 && onDeletePreset)
    {
        onDeletePreset (f);
        // The deleted preset must not stay marked as the loaded one.
        if (samePath (paperLoaded, f))
            paperLoaded = juce::File();
        setPaperMessage (quoted ("Deleted ", name));
    }
    else if (kind == 2 && (onSavePresetTo || onSavePreset))
    {
        // Written to the listed file itself: by name, "Foo.XML" would become a second "Foo.xml".
        const bool saved = onSavePresetTo ? onSavePresetTo (f) : onSavePreset (name);
        if (saved)
        {
            paperLoaded = f;
            setPaperMessage (quoted ("Updated ", name));
        }
        else
        {
            setPaperMessage ("Could not save. Check the disk has free space.");
        }
    }
    // Takes a deleted file off the list at once, which may also move the marked preset and the
    // page.
    refreshPresetFiles();
}

//==============================================================================
void TovView::paperScanTick()
{
    const bool open = unit == "paper";
    // Scans at once on opening, then about once a second. While the user types or a question
    // stands the regular scan waits, since a new list would drop the question.
    if (open && !paperWasOpen)
        refreshPresetFiles();
    else if (open && !paperTyping && paperConfirmKind == 0 && juce::Time::getMillisecondCounter() - presetScanMs >= 1000u)
        refreshPresetFiles();

    // A question left standing would be answered on a list that may have changed meanwhile.
    if (!open && paperWasOpen && paperConfirmKind != 0)
    {
        paperConfirmKind = 0;
        paperConfirmIndex = -1;
        paperConfirmName = {};
        paperConfirmFile = juce::File();
    }
    // Must come last: the tests above compare with the state of the previous tick to notice
    // opening and closing.
    paperWasOpen = open;
}

void TovView::paperTick()
{
    // The count advances only while typing, and the caret flips on every fifteenth tick.
    if (paperTyping && ++paperBlink % 15 == 0)
    {
        paperCaretOn = !paperCaretOn;
        repaint();
    }
    // Compared as a signed difference, so the counter's wrap does not wipe or keep a message.
    if (paperMessage.isNotEmpty() && (juce::int32) (juce::Time::getMillisecondCounter() - paperMessageUntil) > 0)
    {
        paperMessage = {};
        repaint();
    }
}

// Takes a point of the view. Repaints only when the id under the mouse changes, not on every move.
juce::MouseCursor TovView::paperMouseMove (juce::Point<float> p)
{
    juce::Point<float> q;
    const auto id = paperPoint (p, q) ? paperHitAt (q) : -1;
    if (id != paperHover)
    {
        paperHover = id;
        paperHovering = id != -1;
        repaint();
    }
    if (id == -10)
        return juce::MouseCursor::IBeamCursor;
    return id != -1 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor;
}

// Moves only the caret; the anchor set by the click stays, and the text between them becomes the
// selection. Only x matters, so the mouse may leave the field upwards or downwards.
void TovView::paperDrag (juce::Point<float> p)
{
    juce::Point<float> q;
    if (!paperPoint (p, q))
        return;
    paperInput.caret = juce::jlimit (0, paperInput.text.length(), paperCaretAt (q.x));
    paperCaretOn = true;
    repaint();
}

void TovView::paperDoubleClick (juce::Point<float> p)
{
    juce::Point<float> q;
    // These limits match the rectangle of id -10 in paperRows and must change together with it.
    if (!paperPoint (p, q) || q.x < 96.0f || q.x >= 448.0f || q.y < 230.0f || q.y >= 274.0f)
        return;
    const auto& text = paperInput.text;
    const auto length = text.length();
    auto at = juce::jlimit (0, length, paperCaretAt (q.x));
    // Behind the last character there is none to start from, so the last one is used and its word
    // gets selected.
    if (length > 0 && at == length)
        --at;
    auto& in = paperInput;
    // Both ends grow outwards from here to the nearest spaces. In "one two", position 5 selects 4
    // to 7; on the space at 3 only the anchor moves, which selects "one".
    in.anchor = in.caret = at;
    while (in.anchor > 0 && !juce::CharacterFunctions::isWhitespace (text[in.anchor - 1]))
        --in.anchor;
    while (in.caret < length && !juce::CharacterFunctions::isWhitespace (text[in.caret]))
        ++in.caret;
    paperCaretOn = true;
    repaint();
}
