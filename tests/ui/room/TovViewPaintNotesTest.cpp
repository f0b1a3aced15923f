// The room's post-it: which close-up each colour opens, how setting and clearing a notice move
// an open note close-up, and when the note's flat pictures are rendered again.

#include "ui/room/TovView.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

namespace
{
using Kind = ZB::Postit::Kind;

// Checks the post-it's logic without any room art: setting a notice picks the close-up of its
// colour, clearing falls back to the blue one, and refreshing renders the flat pictures only when
// the note's stamp has changed. The googletest framework builds a new fixture for each test, but
// the rows inside one test share this view, so a row can inherit the note, unit and hover left by
// the row before.
class RoomNote : public ::testing::Test
{
protected:
    TovView view{ juce::File() };
};

TEST_F (RoomNote, EachColourHasItsCloseUp)
{
    // The values 7 and -1 name no colour of their own; they must still end at a close-up, the pink
    // one.
    const std::pair<int, const char*> cases[] = { { 0, "note_yellow" }, { 1, "note_blue" }, { 2, "note_pink" }, { 7, "note_pink" }, { -1, "note_pink" } };
    for (const auto& [kind, unit] : cases)
    {
        view.setNote ((Kind) kind, "t", "", "", "", false);
        EXPECT_EQ (view.noteUnit(), unit) << kind;
    }
}

struct NoteSetCase
{
    const char* openUnit;
    int kind;
    const char* unitAfter;
};

TEST_F (RoomNote, AnOpenNoteCloseUpFollowsTheNotesColour)
{
    // Only an open note close-up moves. The unit "notes" differs from a note close-up just by its
    // missing underscore, so a match on "note" alone would wrongly move it to "note_yellow".
    const NoteSetCase cases[] = { { "note_pink", 0, "note_yellow" }, { "note_pink", 2, "note_pink" }, { "note_yellow", 7, "note_pink" }, { "note_blue", 1, "note_blue" }, { "amp", 0, "amp" }, { "", 2, "" }, { "notes", 0, "notes" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.openUnit) + " " + juce::String (c.kind));
        view.unit = c.openUnit;
        view.setNote ((Kind) c.kind, "Title", "Body", "yes", "no", true);
        EXPECT_EQ (view.unit, c.unitAfter);
    }
}

TEST_F (RoomNote, SetNoteStoresTheWordsAndKeepsFooterAndHover)
{
    // The footer and hover are not arguments of setNote, so they are set first and must come
    // through the call unchanged.
    view.note.footer = "v2.0";
    view.note.hover = 2;
    view.setNote (Kind::yellow, "Update", "A new version", "update", "later", true);
    EXPECT_EQ ((int) view.note.kind, 0);
    EXPECT_EQ (view.note.title, "Update");
    EXPECT_EQ (view.note.body, "A new version");
    EXPECT_EQ (view.note.primary, "update");
    EXPECT_EQ (view.note.secondary, "later");
    EXPECT_EQ (view.note.footer, "v2.0");
    EXPECT_EQ (view.note.hover, 2);
    EXPECT_TRUE (view.keepNote);

    // A notice without title or body is absent but keeps its other fields.
    view.setNote (Kind::pink, "", "", "", "ok", false);
    EXPECT_EQ (view.note.secondary, "ok");
    EXPECT_FALSE (view.keepNote);
}

TEST_F (RoomNote, ClearingClosesOnlyANoteCloseUp)
{
    const std::pair<const char*, const char*> cases[] = { { "note_blue", "" }, { "note_pink", "" }, { "tape", "tape" }, { "", "" } };
    for (const auto& [open, after] : cases)
    {
        // The note is filled and marked as kept again in each round, because clearNote empties it;
        // otherwise later rows would pass on what the first one left.
        view.setNote (Kind::pink, "t", "b", "", "ok", true);
        view.note.hover = 1;
        view.unit = open;
        view.clearNote();
        EXPECT_EQ (view.unit, after) << open;
        EXPECT_EQ ((int) view.note.kind, 1);
        EXPECT_TRUE (view.note.title.isEmpty() && view.note.body.isEmpty() && view.note.secondary.isEmpty());
        EXPECT_EQ (view.note.hover, 0);
        EXPECT_FALSE (view.keepNote);
        EXPECT_EQ (view.noteUnit(), "note_blue");
    }
}

TEST_F (RoomNote, FlatsAreRenderedOnlyWhenTheStampChanges)
{
    // Compares addresses, not pixels: an unchanged address shows the picture was kept. The pointer
    // is never read through.
    auto pixelsOf = [] (const juce::Image& image)
    { return juce::Image::BitmapData (image, juce::Image::BitmapData::readOnly).data; };

    view.setNote (Kind::yellow, "Hello", "Body", "yes", "no", false);
    view.refreshNoteFlats();
    ASSERT_TRUE (view.noteFlats().wide.isValid());
    ASSERT_TRUE (view.noteFlats().close.isValid());
    EXPECT_EQ (view.noteFlats().wide.getWidth(), 720);
    EXPECT_EQ (view.noteFlats().stamp, view.note.stamp());
    const auto* wide = pixelsOf (view.noteFlats().wide);

    // The same notice again: nothing is rendered.
    view.setNote (Kind::yellow, "Hello", "Body", "yes", "no", false);
    view.refreshNoteFlats();
    EXPECT_EQ (pixelsOf (view.noteFlats().wide), wide);

    // Each part of the stamp renders again: the footer, the hover, the colour.
    const std::function<void()> changes[] = { [this]
                                              { view.note.footer = "detail"; },
                                              [this]
                                              { view.note.hover = 1; },
                                              [this]
                                              { view.setNote (Kind::blue, "Hello", "Body", "yes", "no", false); } };
    // The changes add up, so each picture is compared with the one just before it, and the address
    // is taken anew at the end of each round.
    for (const auto& change : changes)
    {
        change();
        view.refreshNoteFlats();
        EXPECT_NE (pixelsOf (view.noteFlats().wide), wide);
        EXPECT_EQ (view.noteFlats().stamp, view.note.stamp());
        wide = pixelsOf (view.noteFlats().wide);
    }
}
} // namespace
} // namespace TOV_UNITY_ID
