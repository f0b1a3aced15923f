#include "TovView.h"

#include "common/UnityId.h"

namespace TOV_UNITY_ID
{
namespace
{
bool isNoteUnit (const juce::String& name) { return name.startsWith ("note_"); }
} // namespace
} // namespace TOV_UNITY_ID

void TovView::setNote (ZB::Postit::Kind kind, const juce::String& title, const juce::String& body, const juce::String& accept, const juce::String& decline, bool keep)
{
    using namespace TOV_UNITY_ID;
    // The footer and the hover belong to their owners and stay as they are.
    note.kind = kind;
    note.title = title;
    note.body = body;
    note.primary = accept;
    note.secondary = decline;
    keepNote = keep;

    // An open note close-up follows the note into its new colour.
    if (isNoteUnit (unit) && unit != noteUnit())
        unit = noteUnit();
    repaint();
}

void TovView::clearNote()
{
    using namespace TOV_UNITY_ID;
    note.clear();
    keepNote = false;
    if (isNoteUnit (unit))
        unit.clear();
    repaint();
}

juce::String TovView::noteUnit() const
{
    return "note_" + ZB::Postit::colourWord (note.kind);
}

void TovView::refreshNoteFlats()
{
    const auto stamp = note.stamp();
    if (stamp == noteStamp && noteWide.isValid())
        return;
    noteStamp = stamp;
    noteWide = note.flatWide();
    noteClose = note.flatClose();
}
