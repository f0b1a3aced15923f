// The deck's screen: its cache key, the colours at known places of the canvas, and snapshots of
// the face flat, in the room and in the tape close-up (build/snapshots/devices/) to look at.

#include "RoomSceneSupport.h"
#include "RoomViewSupport.h"

#include "practice/Tape.h"
#include "support/UniqueFolder.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

namespace
{
using Pt = juce::Point<float>;

const juce::Colour faceTestGlass{ 0xff090603 }, faceTestLit{ 0xffffaa3c }, faceTestMid{ 0xff96602a },
    faceTestDim{ 0xff503216 }, faceTestPale{ 0xffffe6b4 };

/** A view with a player holding a 100 s song (section 20-60 s, at 35 s) and a recent list of a
    song and a take, with a private HOME and list file. */
struct FaceRig
{
    tov::test::ScopedHome home{ "tov-deck-face" };
    ZB::Tape tape;
    TovView view{ {} };
    juce::uint32 now = 100000;
    ZB::Tape::SongPtr song;

    FaceRig()
    {
        ZB::Tape::recentFileForTests = home.home.getChildFile ("tape.json");
        view.tape = &tape;
        view.tapeClock = [this]
        { return now; };
        auto s = std::make_shared<ZB::Tape::Song>();
        s->audio.setSize (2, 10000);
        s->sampleRate = 100.0;
        s->name = "Blue Train";
        s->file = home.home.getChildFile ("Blue Train.wav");
        for (int i = 0; i < 600; ++i)
            s->peaks.push_back (0.15f + 0.8f * std::abs (std::sin ((float) i * 0.037f) * std::cos ((float) i * 0.11f)));
        song = s;
        setSong (song);
        tape.a = 20.0;
        tape.b = 60.0;
        tape.position = 35.0;
        tape.speed = 0.85f;
        tape.cap = 0.95f;
        tape.ramp = 0.02f;
        tape.loop = true;
        tape.passes = 2;
        tape.meter = 0.6f;

        ZB::Tape::Loop take;
        take.file = home.home.getChildFile ("Recordings/take 1 - guitar.wav").getFullPathName();
        take.name = "take 1 - 0:42";
        take.b = 42.0;
        take.take = true;
        ZB::Tape::insertRecent (take);
        ZB::Tape::Loop entry;
        entry.file = s->file.getFullPathName();
        entry.name = s->name;
        entry.a = 20.0;
        entry.b = 60.0;
        entry.speed = 0.85f;
        entry.ramp = 0.02f;
        entry.cap = 0.95f;
        ZB::Tape::insertRecent (entry);
    }

    ~FaceRig() { ZB::Tape::recentFileForTests = juce::File(); }

    void setSong (ZB::Tape::SongPtr s)
    {
        const juce::SpinLock::ScopedLockType lock (tape.songLock);
        tape.song = s;
    }

    void relist() { view.tapeRecentStale = true; }
};

bool faceNear (juce::Colour a, juce::Colour b)
{
    return RoomTest::nearColour (a, b, 3);
}

/** The reddest pixel of row y between x0 and x1: the wave's bars are one unit wide and fall
    between pixels, so a lit bar shows above 150 and a dim one between 40 and 90. */
int faceRowRed (const juce::Image& image, int x0, int x1, int y)
{
    int red = 0;
    for (int x = x0; x <= x1; ++x)
        red = juce::jmax (red, (int) image.getPixelAt (x, y).getRed());
    return red;
}

TEST (TovViewTapeFace, KeyIsStableAndFollowsEveryShownValue)
{
    FaceRig r;
    const auto base = r.view.tapeImageKeyNow();
    EXPECT_EQ (r.view.tapeImageKeyNow(), base);

    struct KeyCase
    {
        const char* what;
        std::function<void (FaceRig&)> change;
    };
    const auto editEntry = [] (std::function<void (ZB::Tape::Loop&)> edit)
    {
        return [edit] (FaceRig& f)
        {
            auto list = f.tape.recent();
            edit (list.back());
            ZB::Tape::writeRecent (list);
            f.relist();
        };
    };
    const KeyCase cases[] = {
        { "a quarter second of play", [] (FaceRig& f)
          { f.tape.position = 35.25; } },
        { "A by 0.1 s", [] (FaceRig& f)
          { f.tape.a = 20.1; } },
        { "B by 0.1 s", [] (FaceRig& f)
          { f.tape.b = 60.1; } },
        { "speed by 1 %", [] (FaceRig& f)
          { f.tape.speed = 0.86f; } },
        { "loop", [] (FaceRig& f)
          { f.tape.loop = false; } },
        { "passes", [] (FaceRig& f)
          { f.tape.passes = 3; } },
        { "ramp", [] (FaceRig& f)
          { f.tape.ramp = 0.03f; } },
        { "cap", [] (FaceRig& f)
          { f.tape.cap = 0.96f; } },
        { "level", [] (FaceRig& f)
          { f.tape.level = 0.5f; } },
        { "meter eighth", [] (FaceRig& f)
          { f.tape.meter = 0.75f; } },
        { "playing", [] (FaceRig& f)
          { f.tape.playing = true; } },
        { "player's message", [] (FaceRig& f)
          { f.tape.notice = "Could not read x."; } },
        { "typing", [] (FaceRig& f)
          { f.view.tapeTyping = 1; } },
        { "typed text", [] (FaceRig& f)
          { f.view.tapeTyping = 1; f.view.tapeTypedText = "9"; } },
        { "drag", [] (FaceRig& f)
          { f.view.tapeDrag = 4; } },
        { "notice", [] (FaceRig& f)
          { f.view.tapeNotice = "hello"; } },
        { "select mode", [] (FaceRig& f)
          { f.view.tapeSelecting = true; } },
        { "loading file", [] (FaceRig& f)
          { f.view.tapeLoadingFile = "/x.wav"; } },
        { "another song", [] (FaceRig& f)
          { f.setSong (nullptr); } },
        // Entry fields beyond the file, A and B: the row shows them too.
        { "entry name", editEntry ([] (ZB::Tape::Loop& e)
                                   { e.name = "take 1 - 0:43"; }) },
        { "entry speed", editEntry ([] (ZB::Tape::Loop& e)
                                    { e.speed = 0.7f; }) },
        { "entry ramp", editEntry ([] (ZB::Tape::Loop& e)
                                   { e.ramp = 0.05f; }) },
        { "entry cap", editEntry ([] (ZB::Tape::Loop& e)
                                  { e.cap = 0.8f; }) },
        { "entry take flag", editEntry ([] (ZB::Tape::Loop& e)
                                        { e.take = false; }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FaceRig f;
        ASSERT_EQ (f.view.tapeImageKeyNow(), base.replace (r.home.home.getFullPathName(), f.home.home.getFullPathName()));
        c.change (f);
        EXPECT_NE (f.view.tapeImageKeyNow(), base.replace (r.home.home.getFullPathName(), f.home.home.getFullPathName()));
    }
    ZB::Tape::recentFileForTests = r.home.home.getChildFile ("tape.json");

    // A selected path that left the list is dropped before the key is built.
    r.view.tapeSelection.insert ("/nowhere.wav");
    EXPECT_EQ (r.view.tapeImageKeyNow(), base);
    EXPECT_TRUE (r.view.tapeSelection.empty());
}

TEST (TovViewTapeFace, PictureIsKeptUntilAValueChanges)
{
    FaceRig r;
    const auto first = r.view.tapeImage();
    juce::Image::BitmapData a (first, juce::Image::BitmapData::readOnly);
    const auto again = r.view.tapeImage();
    juce::Image::BitmapData b (again, juce::Image::BitmapData::readOnly);
    EXPECT_EQ (a.data, b.data);
    r.tape.position = 50.0;
    const auto moved = r.view.tapeImage();
    juce::Image::BitmapData c (moved, juce::Image::BitmapData::readOnly);
    EXPECT_NE (a.data, c.data);
}

TEST (TovViewTapeFace, ColoursSitWhereTheLayoutPutsThem)
{
    FaceRig r;
    r.view.tapeNotice = "in a DAW, record on the track";
    const auto face = r.view.tapeImage();
    ASSERT_EQ (face.getWidth(), 1840);
    ASSERT_EQ (face.getHeight(), 520);
    ArtTest::writePng (RoomTest::devicesSnapshot ("tape_face"), face);

    // A at 20 s: x 288; B at 60 s: x 744; the play head at 35 s: x 459.
    struct SpotCase
    {
        const char* what;
        int x, y;
        juce::Colour colour;
    };
    const SpotCase spots[] = {
        { "glass", 5, 5, faceTestGlass },
        { "A tag", 271, 55, faceTestLit },
        { "B tag", 727, 55, faceTestLit },
        { "play head", 459, 100, faceTestPale },
        { "section box outline", 500, 92, faceTestMid },
        { "LOOP cell outline", 300, 380, faceTestMid },
        { "level meter bar 0", 1036, 355, faceTestLit },
        { "level meter bar 6 unlit", 1036 + 90, 355, faceTestDim },
        { "rule under RECENT", 1500, 55, faceTestDim },
        { "current row bar", 1262, 80, faceTestLit },
        { "notice rule", 1500, 365, faceTestMid },
        { "notice panel covers row 4", 1500, 470, faceTestGlass },
    };
    EXPECT_GT (faceRowRed (face, 295, 305, 171), 150) << "wave inside the section";
    EXPECT_LT (faceRowRed (face, 145, 155, 171), 90) << "wave outside the section";
    EXPECT_GT (faceRowRed (face, 145, 155, 171), 40) << "wave outside the section";
    for (const auto& s : spots)
        EXPECT_TRUE (faceNear (face.getPixelAt (s.x, s.y), s.colour))
            << s.what << ": " << face.getPixelAt (s.x, s.y).toDisplayString (true);

    // A song without peaks shows the empty deck's box; with b 0 the section ends at x 1200.
    auto bare = std::make_shared<ZB::Tape::Song> (*r.song);
    bare->peaks.clear();
    r.setSong (bare);
    const auto empty = r.view.tapeImage();
    ArtTest::writePng (RoomTest::devicesSnapshot ("tape_face_no_peaks"), empty);
    EXPECT_TRUE (faceNear (empty.getPixelAt (60, 150), faceTestMid));
    EXPECT_LT (faceRowRed (empty, 295, 305, 171), 20);
    r.setSong (r.song);
    r.tape.b = 0.0;
    const auto toEnd = r.view.tapeImage();
    EXPECT_TRUE (faceNear (toEnd.getPixelAt (1183, 55), faceTestLit)); // the B tag at x 1200
    EXPECT_GT (faceRowRed (toEnd, 1095, 1105, 171), 150);
}

TEST (TovViewTapeFace, EmptyDeckAndSelectModeFaces)
{
    FaceRig r;
    r.setSong (nullptr);
    ZB::Tape::writeRecent ({});
    r.relist();
    const auto empty = r.view.tapeImage();
    ArtTest::writePng (RoomTest::devicesSnapshot ("tape_face_empty"), empty);
    EXPECT_TRUE (faceNear (empty.getPixelAt (60, 150), faceTestMid));

    FaceRig s;
    for (int i = 0; i < 6; ++i)
    {
        ZB::Tape::Loop e;
        e.file = "/music/song " + juce::String (i) + ".wav";
        e.name = "song " + juce::String (i);
        e.b = 30.0 + i;
        ZB::Tape::insertRecent (e);
    }
    s.relist();
    s.view.tapeSelecting = true;
    s.view.tapeSelection.insert ("/music/song 5.wav");
    s.view.tapeTyping = 1;
    s.view.tapeTypedText = "8";
    const auto select = s.view.tapeImage();
    ArtTest::writePng (RoomTest::devicesSnapshot ("tape_face_select"), select);
    // Eight entries: the scroll bar's thumb at the top of its track, lit.
    EXPECT_TRUE (faceNear (select.getPixelAt (1774, 80), faceTestLit));
    // The REMOVE key is lit.
    EXPECT_TRUE (faceNear (select.getPixelAt (1420, 14), faceTestLit));
}

#if defined(TOV_TEST_ART_DIR)
TEST (TovViewTapeFace, RoomAndCloseUpShowTheFace)
{
    FaceRig r;
    TovView view (juce::File (TOV_TEST_ART_DIR));
    view.tape = &r.tape;
    view.tapeClock = [&r]
    { return r.now; };
    RoomTest::lightTheRoom (view);

    const auto room = RoomTest::paintWithUnit (view, {});
    ArtTest::writePng (RoomTest::devicesSnapshot ("tape_room"), room);
    const auto close = RoomTest::paintWithUnit (view, "tape");
    ArtTest::writePng (RoomTest::devicesSnapshot ("tape_close"), close);

    // The A tag of the canvas lands on the close-up's screen quad: lit amber there.
    const auto persp = view.tapePersp();
    ASSERT_TRUE (persp.ok);
    const auto at = [&persp] (float cx, float cy)
    {
        const auto p = RoomTest::faceToView (persp, { cx, cy }, 1840.0, 520.0);
        return juce::Point<int> ((int) std::lround (p.x), (int) std::lround (p.y));
    };
    const auto tag = at (288, 60);
    const auto c = close.getPixelAt (tag.x, tag.y);
    EXPECT_GT (c.getRed(), 120) << c.toDisplayString (true);
    EXPECT_GT (c.getRed(), c.getBlue() + 60) << c.toDisplayString (true);
    // Canvas and view agree on where a press lands.
    float cx = 0, cy = 0;
    ASSERT_TRUE (view.tapeCanvasAt (tag.toFloat(), cx, cy));
    EXPECT_NEAR (cx, 288, 6);
    EXPECT_NEAR (cy, 60, 6);
    view.tape = nullptr;
}

TEST (TovViewTapeFace, CloseUpKeepsTheFacesThinOutlines)
{
    // The LEVEL cell is outlined two units wide and ends at canvas x 1200; the empty deck's load
    // box is outlined five wide around 60..1200 x 96..246. Seen at a sixth of the face's size
    // and more, every part of these edges must still stand out from the glass beside them.
    FaceRig r;
    r.setSong (nullptr);
    TovView view (juce::File (TOV_TEST_ART_DIR));
    view.tape = &r.tape;
    view.tapeClock = [&r]
    { return r.now; };
    for (const auto& [w, h] : { std::pair<int, int> (570, 315), std::pair<int, int> (1064, 588), std::pair<int, int> (3040, 1680) })
    {
        SCOPED_TRACE (juce::String (w) + "x" + juce::String (h));
        RoomTest::lightTheRoom (view);
        view.setSize (w, h);
        view.coverFit();
        const auto close = RoomTest::paintWithUnit (view, "tape");
        ArtTest::writePng (RoomTest::devicesSnapshot ("tape_close_outlines_" + juce::String (w)), close);
        const auto persp = view.tapePersp();
        ASSERT_TRUE (persp.ok);
        // The brightest red within a pixel of a point, across the edge: outlines are amber on
        // black glass.
        const auto edgeRed = [&] (float cx, float cy, bool acrossX)
        {
            const auto p = RoomTest::faceToView (persp, { cx, cy }, 1840.0, 520.0);
            int red = 0;
            for (int d = -1; d <= 1; ++d)
            {
                const auto x = (int) std::lround (p.x) + (acrossX ? d : 0), y = (int) std::lround (p.y) + (acrossX ? 0 : d);
                red = juce::jmax (red, (int) close.getPixelAt (x, y).getRed());
            }
            return red;
        };
        struct Edge
        {
            const char* what;
            bool vertical;
            float at, from, to; // x of a vertical edge and its rows, or y of a horizontal one and its columns
            float outside;      // towards the bare glass beside the edge
        };
        const Edge edges[] = {
            { "LEVEL cell, left", true, 1021, 320, 440, -12 },
            { "LEVEL cell, right", true, 1199, 320, 440, 12 },
            { "load box, left", true, 62.5f, 104, 238, 20 },
            { "load box, right", true, 1197.5f, 104, 238, -20 },
            { "load box, top", false, 98.5f, 80, 1180, 20 },
            { "load box, bottom", false, 243.5f, 80, 1180, -20 },
        };
        for (const auto& e : edges)
        {
            int shown = 0, steps = 0;
            const auto step = e.vertical ? 6.0f : 20.0f;
            for (float t = e.from; t <= e.to; t += step, ++steps)
            {
                const auto on = e.vertical ? edgeRed (e.at, t, true) : edgeRed (t, e.at, false);
                const auto off = e.vertical ? edgeRed (e.at + e.outside, t, true) : edgeRed (t, e.at + e.outside, false);
                shown += on > off + 8 ? 1 : 0;
            }
            EXPECT_GE (shown, steps * 9 / 10) << e.what;
        }
    }
    view.tape = nullptr;
}
#endif
} // namespace
} // namespace TOV_UNITY_ID
