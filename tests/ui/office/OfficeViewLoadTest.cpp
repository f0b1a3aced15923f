// What the office reads from its art folder: the rectangle and quad rules of its two
// documents, what a missing, malformed or misplaced document leaves, and the cover fit of its
// reference canvas over the view.

#include "ui/office/OfficeViewTestSupport.h"

#include "support/HostileFiles.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

namespace
{
using namespace OfficeTest;
using Rect = juce::Rectangle<float>;

// A canvas a tenth of the default 1900 by 1050, with one box, one body and two keys. Several tests
// below load this text and count on exactly two keys and on the size 190 by 105, so a change here
// reaches them all. Rectangles are written left, top, right, bottom: the phone box [10, 20, 60,
// 50] is read as 50 wide and 30 high at (10, 20).
const juce::String twoKeys = R"({"res": [190, 105],
    "wide": {"phone_box": [10, 20, 60, 50]},
    "phone": {"body": [20, 10, 170, 95],
              "keys": {"support": {"row": [100, 20, 150, 30], "key": [140, 22, 148, 28]},
                       "manual": {"row": [100, 40, 150, 50], "key": [140, 42, 148, 48]}}}})";

// One row of the rectangle table. The JSON value is pasted into a document unchecked, so it has to
// be valid JSON itself; otherwise the whole document would fail to parse and an empty rectangle
// would prove nothing about the rule.
struct RectCase
{
    const char* name;
    const char* phoneBox; // the JSON value of "phone_box"
    // Given as x, y, width, height, unlike the edges in the JSON.
    Rect expected;
};

TEST (OfficeLoad, RectanglesFollowTheFourNumberRule)
{
    // Width and height come from subtracting edges without swapping them: [100, 50, 90, 40] gives
    // 90 - 100 = -10 and 40 - 50 = -10. Fewer than four numbers, or one element of another type,
    // drops the whole rectangle and not just the bad edge.
    const RectCase cases[] = {
        { "four numbers", "[10, 20, 60, 50]", { 10, 20, 50, 30 } },
        { "fractions kept as floats", "[10.25, 20.5, 60.75, 50]", { 10.25f, 20.5f, 50.5f, 29.5f } },
        { "right of left gives a negative size", "[100, 50, 90, 40]", { 100, 50, -10, -10 } },
        { "elements after the fourth ignored", "[1, 2, 3, 4, 99]", { 1, 2, 2, 2 } },
        { "three elements", "[1, 2, 3]", {} },
        { "not an array", "{\"l\": 1}", {} },
        { "a text among them", "[1, \"2\", 3, 4]", {} },
        { "empty", "[]", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ArtFolder art;
        art.text ("office.json", juce::String (R"({"wide": {"phone_box": )") + c.phoneBox + "}}");
        OfficeView office;
        office.load (art.folder);
        EXPECT_EQ (office.phoneBox, c.expected);
    }
}

TEST (OfficeLoad, KeysComeInDocumentOrderAndOnlyFromAnObject)
{
    struct Case
    {
        const char* name;
        const char* keys;
        std::vector<juce::String> names;
    };
    // An entry is made for each member of the object, even when its value is a bare number; an
    // array gives none, because its elements have no names.
    const Case cases[] = {
        { "object", R"({"whatsnew": {"row": [1, 2, 3, 4], "key": [5, 6, 7, 8]}, "bug": {"row": [0, 0, 1, 1], "key": [0, 0, 1, 1]}})", { "whatsnew", "bug" } },
        { "array", R"([{"row": [1, 2, 3, 4], "key": [5, 6, 7, 8]}])", {} },
        { "value that is no object", R"({"redial": 7})", { "redial" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ArtFolder art;
        art.text ("office.json", juce::String (R"({"phone": {"keys": )") + c.keys + "}}");
        OfficeView office;
        office.load (art.folder);
        std::vector<juce::String> names;
        // Gathering the names first lets one comparison check count and order together.
        for (const auto& k : office.keys)
            names.push_back (k.name);
        EXPECT_EQ (names, c.names);
    }

    // The table looked at names only; this part checks the rectangles. The key [5, 6, 17, 28]
    // becomes 12 by 22, and the entry whose value is 7 keeps two empty rectangles.
    ArtFolder art;
    art.text ("office.json", R"({"phone": {"keys": {"whatsnew": {"row": [1, 2, 3, 4], "key": [5, 6, 17, 28]}, "redial": 7}}})");
    OfficeView office;
    office.load (art.folder);
    ASSERT_EQ (office.keys.size(), 2u);
    EXPECT_EQ (office.keys[0].row, Rect (1, 2, 2, 2));
    EXPECT_EQ (office.keys[0].key, Rect (5, 6, 12, 22));
    EXPECT_EQ (office.keys[1].row, Rect());
    EXPECT_EQ (office.keys[1].key, Rect());
}

TEST (OfficeLoad, NotePatchesTakeTheBoxTruncatedAndTheQuadsByTheirRule)
{
    // Each edge of a box is cut to a whole number before the size is taken. For blue, 10.9 becomes
    // 10 and the width is 110 - 10 = 100; subtracting first would give 99.1 and so 99. For pink,
    // -10.9 becomes -10 and 20.99 becomes 20, hence a width of 30, where rounding down would have
    // started at -11.
    ArtFolder art;
    art.text ("office_note.json", R"({
        "blue": {"box": [10.9, 20.5, 110, 220],
                 "quad": [[1, 2], [3, 4], [5, 6], [7, 8], [9, 10]],
                 "close_quad": [[1, 2], [3, 4], 5, [7, 8, 99]]},
        "pink": {"box": [-10.9, -0.5, 20.99, 30], "quad": [[1, 2], [3, 4], [5, 6], [7, 8]]},
        "yellow": {"box": [1, 2, 3], "quad": [[1, 2], [3, 4], [5, 6], [7, 8]]}})");
    // Only blue gets a picture, and only its main one. Pink has none and still counts as a patch,
    // so it is the box that decides whether a patch exists.
    art.picture ("office_note_blue.png", 8, 8, juce::Colours::blue);

    OfficeView office;
    office.load (art.folder);

    ASSERT_EQ (office.notePatches.size(), 2u) << "a yellow box of three numbers is no box";
    // Kept as a reference into the map because its address is compared with the result of
    // notePatch() further down; a copy would never match.
    const auto& blue = office.notePatches.at ("blue");
    EXPECT_EQ (blue.box, juce::Rectangle<int> (10, 20, 100, 200));
    for (const auto& corner : blue.quad)
        EXPECT_EQ (corner, Pt()) << "five corners leave all four at the origin";
    // With exactly four entries each corner stands alone: the bad third one stays at the origin
    // while its neighbours are read, and the third number of [7, 8, 99] is ignored.
    EXPECT_EQ (blue.closeQuad[0], Pt (1, 2));
    EXPECT_EQ (blue.closeQuad[1], Pt (3, 4));
    EXPECT_EQ (blue.closeQuad[2], Pt()) << "a lone number is no corner";
    EXPECT_EQ (blue.closeQuad[3], Pt (7, 8));
    EXPECT_TRUE (blue.image.isValid());
    EXPECT_FALSE (blue.closeImage.isValid());

    const auto& pink = office.notePatches.at ("pink");
    EXPECT_EQ (pink.box, juce::Rectangle<int> (-10, 0, 30, 30)) << "truncated toward zero";
    EXPECT_EQ (pink.quad[2], Pt (5, 6));

    // The note's colour picks its patch; yellow has none here, so a yellow note has no place.
    office.note.kind = ZB::Postit::Kind::blue;
    EXPECT_EQ (office.notePatch(), &blue);
    office.note.kind = ZB::Postit::Kind::yellow;
    EXPECT_EQ (office.notePatch(), nullptr);
    // A kind made from the bare number 7 gets the pink patch, whereas yellow, a kind whose patch
    // is absent, gets null.
    office.note.kind = (ZB::Postit::Kind) 7;
    EXPECT_EQ (office.notePatch(), &pink);
}

TEST (OfficeLoad, ANoteDocumentThatIsNoObjectGivesNoPatches)
{
    // The array wraps a yellow box that would be accepted in an object, so only the outer array
    // can be what keeps it out.
    for (const juce::String doc : { R"([{"yellow": {"box": [1, 2, 3, 4]}}])", "{\"yellow\": ", "7", "" })
    {
        SCOPED_TRACE (doc);
        ArtFolder art;
        art.text ("office_note.json", doc);
        OfficeView office;
        office.load (art.folder);
        EXPECT_TRUE (office.notePatches.empty());
    }
}

TEST (OfficeLoad, TheReferenceSizeChangesOnlyForAValidRes)
{
    ArtFolder art;
    // One view serves the whole test, since the point is what a later load keeps from an earlier
    // one.
    OfficeView office;

    art.text ("office.json", R"({"res": [1900]})");
    office.load (art.folder);
    EXPECT_EQ (office.refSize, Pt (1900, 1050)) << "one element leaves the default";

    art.text ("office.json", R"({"res": [190.5, 105, 3]})");
    office.load (art.folder);
    EXPECT_EQ (office.refSize, Pt (190.5f, 105));

    // A canvas of a pixel would blow the documents' places up a thousandfold; one larger than
    // any picture is no canvas either.
    for (const juce::String doc : { R"({"res": [1900]})", R"({"res": "1900x1050"})", "{ broken", R"({"res": [true, 2]})",
                                    R"({"res": [1, 1]})", R"({"res": [0.001, 600]})", R"({"res": [100000, 50000]})" })
    {
        SCOPED_TRACE (doc);
        art.text ("office.json", doc);
        office.load (art.folder);
        EXPECT_EQ (office.refSize, Pt (190.5f, 105)) << "the size of the load before stays";
    }
}

TEST (OfficeLoad, AReloadReplacesKeysAndPatches)
{
    ArtFolder art;
    art.text ("office.json", twoKeys);
    art.text ("office_note.json", R"({"yellow": {"box": [1, 2, 3, 4]}, "pink": {"box": [1, 2, 3, 4]}})");
    OfficeView office;
    office.load (art.folder);
    ASSERT_EQ (office.keys.size(), 2u);
    ASSERT_EQ (office.notePatches.size(), 2u);

    // This document has no "wide" part, so the phone box of the first load must go. Its one key is
    // an empty object, which still makes an entry.
    art.text ("office.json", R"({"phone": {"keys": {"bug": {}}}})");
    art.text ("office_note.json", R"({"blue": {"box": [1, 2, 3, 4]}})");
    office.load (art.folder);
    ASSERT_EQ (office.keys.size(), 1u);
    EXPECT_EQ (office.keys[0].name, "bug");
    EXPECT_EQ (office.phoneBox, Rect()) << "a member gone is a member missing";
    // A count of one shows that the patches were replaced; merging would have left three.
    ASSERT_EQ (office.notePatches.size(), 1u);
    EXPECT_EQ (office.notePatches.count ("blue"), 1u);
}

TEST (OfficeLoad, TheDiagnosticNamesTheFolderWhenOfficeJsonIsNoFile)
{
    struct Case
    {
        const char* name;
        std::function<void (const ArtFolder&)> prepare;
        // Whether the diagnostic is expected. It depends on there being a regular file of that
        // name and not on its content, so a malformed document leaves it empty.
        bool missing;
    };
    const Case cases[] = {
        { "present", [] (const ArtFolder& a)
          { a.text ("office.json", twoKeys); },
          false },
        { "present but malformed", [] (const ArtFolder& a)
          { a.text ("office.json", "{\"res\": [19"); },
          false },
        { "absent", [] (const ArtFolder&) {}, true },
        { "a folder of that name", [] (const ArtFolder& a)
          { a.folder.getChildFile ("office.json").createDirectory(); },
          true },
    };
    // Copied to a vector so that the kinds supplied by the test support can join the fixed rows.
    std::vector<Case> all (std::begin (cases), std::end (cases));
    for (const auto& kind : tov::test::hostileKinds())
        all.push_back ({ kind.name, [make = kind.make] (const ArtFolder& a)
                         { ASSERT_TRUE (make (a.folder.getChildFile ("office.json"))); },
                         true });

    for (const auto& c : all)
    {
        SCOPED_TRACE (c.name);
        ArtFolder art;
        c.prepare (art);
        OfficeView office;
        office.load (art.folder);
        EXPECT_EQ (office.diagnostic, c.missing ? "office.json missing from " + art.folder.getFullPathName() : juce::String());
    }
}

// Either document replaced by a pipe or an endless device reads as unreadable at once; the
// other is still read.
TEST (OfficeLoad, APipeOrDeviceAsADocumentReadsAsUnreadable)
{
    for (const auto& kind : tov::test::hostileKinds())
        for (const juce::String hostile : { "office.json", "office_note.json" })
        {
            SCOPED_TRACE (juce::String (kind.name) + " as " + hostile);
            ArtFolder art;
            art.text ("office.json", twoKeys);
            art.text ("office_note.json", R"({"blue": {"box": [1, 2, 3, 4]}})");
            // The good document is removed first so that its path is free for the pipe or device.
            ASSERT_TRUE (art.folder.getChildFile (hostile).deleteFile());
            ASSERT_TRUE (kind.make (art.folder.getChildFile (hostile)));

            OfficeView office;
            office.load (art.folder);
            // Both counts are checked in each round: zero for the replaced document, and the full
            // number for the one left alone.
            EXPECT_EQ (office.keys.size(), hostile == "office.json" ? 0u : 2u);
            EXPECT_EQ (office.notePatches.size(), hostile == "office_note.json" ? 0u : 1u);
        }
}

// A telephone of hundreds of keys (the widest object the document reader accepts): the first
// ones are read, in order, as many as a telephone can have.
TEST (OfficeLoad, OnlyTheFirstKeysOfAHugeListAreRead)
{
    juce::MemoryOutputStream keys;
    keys << R"({"phone": {"keys": {)";
    for (int i = 0; i < 500; ++i)
        keys << (i == 0 ? "" : ",") << "\"k" << i << R"(": {"row": [0, 0, 10, 10]})";
    keys << "}}}";
    ArtFolder art;
    art.text ("office.json", keys.toString());
    OfficeView office;
    office.load (art.folder);
    // The lower bound matters as much as the upper: an empty list would satisfy the limit of 64
    // and skip the loop below. The exact limit is left open between 12 and 64.
    ASSERT_GE (office.keys.size(), 12u);
    EXPECT_LE (office.keys.size(), 64u);
    for (size_t i = 0; i < office.keys.size(); ++i)
        EXPECT_EQ (office.keys[i].name, "k" + juce::String ((int) i));
}

TEST (OfficeLoad, AMalformedOfficeDocumentLeavesNoTelephone)
{
    ArtFolder art;
    art.text ("office.json", twoKeys);
    OfficeView office;
    office.load (art.folder);
    ASSERT_EQ (office.keys.size(), 2u);

    // Cuts the braces that close the key list, the telephone and the document. Both keys are still
    // complete in the text, so a reader that kept what it had parsed before the error would be
    // caught.
    art.text ("office.json", twoKeys.dropLastCharacters (3));
    office.load (art.folder);
    EXPECT_TRUE (office.keys.empty());
    EXPECT_EQ (office.phoneBox, Rect());
    EXPECT_EQ (office.phoneBody, Rect());
    // The size survives from the first load, unlike the keys and rectangles, and the diagnostic
    // stays empty because the file is there.
    EXPECT_EQ (office.refSize, Pt (190, 105));
    EXPECT_TRUE (office.diagnostic.isEmpty());
}

TEST (OfficeLoad, WithoutAnArtFolderNothingIsReadAndTheDiagnosticSaysSo)
{
    OfficeView office;
    office.load (juce::File());
    EXPECT_FALSE (office.officeImage.isValid());
    EXPECT_FALSE (office.wideImage.isValid());
    EXPECT_FALSE (office.phoneImage.isValid());
    EXPECT_TRUE (office.notePatches.empty());
    EXPECT_TRUE (office.keys.empty());
    // A default juce::File has an empty path, so the message ends right after "from ".
    EXPECT_EQ (office.diagnostic, "office.json missing from ");
}

TEST (OfficeLoad, PicturesAreReplacedByEachLoadMissingOnesIncluded)
{
    // No document is written, which shows that the pictures load without one.
    ArtFolder art;
    art.picture ("office.png", 19, 10, juce::Colours::grey);
    art.picture ("office_wide.png", 19, 10, juce::Colours::grey);
    art.picture ("office_phone.png", 19, 10, juce::Colours::grey);
    OfficeView office;
    office.load (art.folder);
    EXPECT_TRUE (office.officeImage.isValid() && office.wideImage.isValid() && office.phoneImage.isValid());

    // The view held a valid telephone picture before this, so the second load has to clear it and
    // not merely skip the absent file.
    art.folder.getChildFile ("office_phone.png").deleteFile();
    office.load (art.folder);
    EXPECT_TRUE (office.officeImage.isValid());
    EXPECT_FALSE (office.phoneImage.isValid());
}

struct TransformCase
{
    const char* name;
    int w, h;
    Pt refSize;
    float scale, tx, ty;
};

TEST (OfficeTransform, TheCanvasCoversTheViewCentredBothWays)
{
    // The larger of the two ratios wins, and the overhang is split evenly. For 1900 by 1200 the
    // ratios are 1 and 1.142857; the canvas becomes 2171.43 wide, 271.43 too many, so it moves
    // left by 135.714. A canvas with a zero side has no usable ratio and gets the identity.
    const TransformCase cases[] = {
        { "taller than the canvas", 1900, 1200, { 1900, 1050 }, 1200.0f / 1050.0f, -135.714f, 0.0f },
        { "the editor's default size", 1064, 588, { 1900, 1050 }, 0.56f, 0.0f, 0.0f },
        { "narrow", 950, 1050, { 1900, 1050 }, 1.0f, -475.0f, 0.0f },
        { "wide", 3800, 1050, { 1900, 1050 }, 2.0f, 0.0f, -525.0f },
        { "a small canvas", 380, 210, { 190, 105 }, 2.0f, 0.0f, 0.0f },
        { "no canvas width", 400, 300, { 0, 1050 }, 1.0f, 0.0f, 0.0f },
        { "no canvas height", 400, 300, { 1900, 0 }, 1.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OfficeView office;
        office.setSize (c.w, c.h);
        // Set directly, with no load, because the transform needs only this and the view's own
        // size.
        office.refSize = c.refSize;
        const auto t = office.viewTransform();
        EXPECT_NEAR (t.mat00, c.scale, 1e-4);
        EXPECT_NEAR (t.mat11, c.scale, 1e-4);
        // Exactly zero, with no tolerance: the canvas is scaled and moved, never turned or
        // slanted.
        EXPECT_EQ (t.mat01, 0.0f);
        EXPECT_EQ (t.mat10, 0.0f);
        EXPECT_NEAR (t.mat02, c.tx, 0.01);
        EXPECT_NEAR (t.mat12, c.ty, 0.01);
    }
}
} // namespace
} // namespace TOV_UNITY_ID
