// The tape deck on a screen quad that maps canvas units one to one onto view pixels: presses on
// the strip, the handles and the cells, typed numbers, the hardware keys, the recent list with
// its scrolling and removals, takes on and off the deck, files that vanish, the notice, and the
// user's trash.

#include "RoomViewSupport.h"

#include "practice/Tape.h"
#include "practice/TapeRecorder.h"
#include "common/AppPaths.h"
#include "support/HostileFiles.h"
#include "support/MessagePump.h"
#include "support/UniqueFolder.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

namespace
{
using Pt = juce::Point<float>;
using Loop = ZB::Tape::Loop;

constexpr double deckRate = 100.0; // tiny songs: a 100 s song is 10000 samples

juce::MouseEvent deckEvent (TovView& view, Pt p, juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &view, &view, now, p, now, 1, false);
}

bool deckPump (const std::function<bool()>& done, int ms = 8000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** A short stereo WAV at the deck rate. */
juce::File deckWav (const juce::File& file, double seconds)
{
    // At the lowest rate a song file may have; the loader brings it to the deck's rate.
    constexpr double fileRate = 8000.0;
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::AudioBuffer<float> audio (2, juce::jmax (1, (int) (seconds * fileRate)));
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, 0.3f * std::sin ((float) i * 0.3f * (float) (deckRate / fileRate))), audio.setSample (1, i, 0.2f);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), fileRate, 2, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

/** A view whose tape screen covers canvas (0, 0)-(1840, 520) in view pixels, a player at the deck
    rate, a private HOME and recent list, and a counter the test moves. */
struct DeckRig
{
    /** The trash follows XDG_DATA_HOME when set; the tests want the one under HOME. */
    struct NoDataHome
    {
        std::optional<std::string> saved;
        NoDataHome()
        {
            if (const auto* v = std::getenv ("XDG_DATA_HOME"))
                saved = v;
            ::unsetenv ("XDG_DATA_HOME");
        }
        ~NoDataHome()
        {
            if (saved)
                ::setenv ("XDG_DATA_HOME", saved->c_str(), 1);
        }
    } noDataHome;
    tov::test::ScopedHome home{ "tov-deck" };
    juce::File songs = home.home.getChildFile ("songs");
    ZB::Tape tape;
    TovView view{ {} };
    juce::uint32 now = 500000;
    int chooser = 0;
    std::vector<std::pair<int, juce::String>> removeAsks;

    DeckRig()
    {
        ZB::Tape::recentFileForTests = home.home.getChildFile ("tape.json");
        songs.createDirectory();
        tape.hostRate = deckRate;
        view.closeFiles["tape"] = juce::File();
        view.screenQuads["tape"] = { Pt (0, 0), Pt (1840, 0), Pt (1840, 520), Pt (0, 520) };
        view.unit = "tape";
        view.zoom = 1.0f;
        view.tape = &tape;
        view.tapeClock = [this]
        { return now; };
        view.onChooseSong = [this]
        { ++chooser; };
        view.onRemoveRecent = [this] (int count, juce::String name)
        { removeAsks.push_back ({ count, name }); };
    }

    ~DeckRig() { ZB::Tape::recentFileForTests = juce::File(); }

    ZB::Tape::SongPtr makeSong (const juce::String& name, double seconds, bool peaks = true) const
    {
        auto s = std::make_shared<ZB::Tape::Song>();
        s->audio.setSize (2, (int) (seconds * deckRate));
        s->audio.clear();
        s->sampleRate = deckRate;
        s->name = name;
        s->file = songs.getChildFile (name + ".wav");
        if (peaks)
            for (int i = 0; i < 600; ++i)
                s->peaks.push_back (0.2f + 0.6f * std::abs (std::sin ((float) i * 0.05f)));
        return s;
    }

    ZB::Tape::SongPtr setSong (ZB::Tape::SongPtr s)
    {
        const juce::SpinLock::ScopedLockType lock (tape.songLock);
        tape.song = s;
        return s;
    }

    ZB::Tape::SongPtr current()
    {
        const juce::SpinLock::ScopedLockType lock (tape.songLock);
        return tape.song;
    }

    void press (float cx, float cy, juce::ModifierKeys mods = {}) { view.tapeMouseDown (deckEvent (view, { cx, cy }, mods)); }
    void drag (float cx, float cy) { view.mouseDrag (deckEvent (view, { cx, cy })); }
    void release (float cx, float cy) { view.mouseUp (deckEvent (view, { cx, cy })); }

    /** n song entries named s0 .. s(n-1), newest first, whose files exist. */
    void listSongs (int n)
    {
        std::vector<Loop> list;
        for (int i = 0; i < n; ++i)
        {
            Loop e;
            e.file = deckWav (songs.getChildFile ("s" + juce::String (i) + ".wav"), 1.0).getFullPathName();
            e.name = "s" + juce::String (i);
            list.push_back (e);
        }
        ZB::Tape::writeRecent (list);
        view.tapeRecentStale = true;
    }

    /** Row k's centre, clear of its remove key. */
    static Pt row (int k) { return { 1400.0f, 66.0f + 74.0f * (float) k + 36.0f }; }
    /** Row k's remove key. */
    static Pt removeKey (int k, bool scrolls) { return { 1780.0f - (scrolls ? 22.0f : 0.0f) - 34.0f, 66.0f + 74.0f * (float) k + 36.0f }; }
};

TEST (TovViewTape, TimeTextIsMinutesAndTwoDigitSeconds)
{
    const std::pair<double, const char*> cases[] = { { 65.3, "1:05" }, { 3600.0, "60:00" }, { -1.0, "0:00" }, { 0.99, "0:00" }, { 59.999, "0:59" }, { 600.0, "10:00" }, { std::nan (""), "0:00" } };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ (TovView::mmss (seconds), text) << seconds;
}

TEST (TovViewTape, LetteringTakesTheFirstInstalledFamily)
{
    const std::pair<juce::StringArray, const char*> cases[] = {
        { { "DejaVu Sans Mono", "Inconsolata", "Consolas" }, "Consolas" },
        { { "DejaVu Sans Mono", "Inconsolata" }, "Inconsolata" },
        { { "DejaVu Sans", "DejaVu Sans Mono" }, "DejaVu Sans Mono" },
        { { "DejaVu Sans", "consolas" }, "" },
        { {}, "" },
    };
    for (const auto& [installed, family] : cases)
        EXPECT_EQ (TovView::deckFontFamily (installed), family) << installed.joinIntoString (",");
    // On this machine the lettering is never the default sans the deck did not ask for.
    EXPECT_TRUE (TovView::vfd (40.0f, true).getTypefaceName().containsIgnoreCase ("mono") || TovView::vfd (40.0f, true).getTypefaceName() == "Inconsolata" || TovView::vfd (40.0f, true).getTypefaceName() == "Consolas")
        << TovView::vfd (40.0f, true).getTypefaceName();
}

TEST (TovViewTape, StripPressPicksAHandleOrSeeks)
{
    struct StripCase
    {
        const char* what;
        double a, b;
        float cx;
        int drag;
        double seekTo; // -1: no seek
    };
    // 100 s song: A at 20 s sits at x 288, B at 60 s at x 744; b 0 puts B at x 1200.
    const StripCase cases[] = {
        { "21 units right of A moves A", 20, 60, 309, 2, -1 },
        { "22 units right of A seeks", 20, 60, 310, 1, (310 - 60) / 1140.0 * 100 },
        { "21 units left of B moves B", 20, 60, 723, 3, -1 },
        { "overlapping handles: A wins", 10, 11, 180, 2, -1 },
        { "no section: near x 1200 moves B", 0, 0, 1190, 3, -1 },
        { "no section: near x 60 moves A", 0, 0, 70, 2, -1 },
        { "left of the strip seeks to 0", 20, 60, 31, 1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DeckRig r;
        r.setSong (r.makeSong ("song", 100));
        r.tape.a = c.a;
        r.tape.b = c.b;
        r.tape.position = 50.0;
        r.press (c.cx, 170);
        EXPECT_EQ (r.view.tapeDrag, c.drag);
        EXPECT_NEAR (r.tape.position.load(), c.seekTo >= 0 ? c.seekTo : 50.0, 1.0e-9);
        r.release (c.cx, 170);
        EXPECT_EQ (r.view.tapeDrag, 0);
    }
}

TEST (TovViewTape, DraggingOnTheStripSetsTheSectionAndALongOneLoops)
{
    struct DragCase
    {
        const char* what;
        float from, to; // seconds of a 100 s song
        double a, b;
        bool loops;
    };
    const DragCase cases[] = {
        { "10 s back to 4 s", 10, 4, 4, 10, true },
        { "0.2 s is too short", 30, 30.2f, 30, 30.2, false },
        { "past the end clamps", 90, 150, 90, 100, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DeckRig r;
        r.setSong (r.makeSong ("song", 100));
        r.tape.speed = 0.9f;
        r.tape.cap = 0.8f;
        r.tape.passes = 4;
        const auto x = [] (double s)
        { return (float) (60.0 + 1140.0 * s / 100.0); };
        r.press (x (c.from), 200);
        r.drag (x (c.to), 200);
        EXPECT_NEAR (r.tape.a.load(), c.a, 0.01);
        EXPECT_NEAR (r.tape.b.load(), c.b, 0.01);
        EXPECT_EQ (r.tape.passes.load(), 0);
        r.release (x (c.to), 200);
        EXPECT_EQ (r.tape.loop.load(), c.loops);
        EXPECT_FLOAT_EQ (r.tape.cap.load(), c.loops ? 0.9f : 0.8f);
        // A loop that plays is remembered with its section.
        const auto list = r.tape.recent();
        EXPECT_EQ (list.size(), c.loops ? 1u : 0u);
        if (!list.empty())
        {
            EXPECT_NEAR (list.front().a, c.a, 0.01);
        }
    }

    // Moving B below A swaps them: the pair is stored sorted.
    DeckRig r;
    r.setSong (r.makeSong ("song", 100));
    r.tape.a = 20.0;
    r.tape.b = 60.0;
    r.press (744, 200);
    EXPECT_EQ (r.view.tapeDrag, 3);
    r.drag (174, 200); // 10 s
    EXPECT_NEAR (r.tape.a.load(), 10.0, 0.01);
    EXPECT_NEAR (r.tape.b.load(), 20.0, 0.01);
    r.release (174, 200);
    EXPECT_FALSE (r.tape.loop.load());
}

TEST (TovViewTape, ValueCellsStepClampAndStartTyping)
{
    struct CellCase
    {
        const char* what;
        float cx, cy;
        bool shift;
        float speed, cap, ramp, level;     // before
        float speed2, cap2, ramp2, level2; // after
        int typing;
    };
    // SPEED (60, 306, 220, 148): minus keys x 62..114, plus 226..278, rows 380..450; the label
    // band ends at y 340. RAMP from x 540, UP TO from 780, LEVEL 1020 (180 wide).
    const CellCase cases[] = {
        { "speed minus", 80, 420, false, 0.8f, 0.9f, 0, 0.5f, 0.75f, 0.9f, 0, 0.5f, 0 },
        { "speed plus with shift", 250, 420, true, 0.8f, 0.9f, 0, 0.5f, 0.81f, 0.9f, 0, 0.5f, 0 },
        { "speed plus raises the cap", 250, 420, false, 0.8f, 0.8f, 0, 0.5f, 0.85f, 0.85f, 0, 0.5f, 0 },
        { "speed stops at 100", 250, 420, false, 1.0f, 1.0f, 0, 0.5f, 1.0f, 1.0f, 0, 0.5f, 0 },
        { "speed stops at 50", 80, 420, false, 0.52f, 1.0f, 0, 0.5f, 0.5f, 1.0f, 0, 0.5f, 0 },
        { "label band steps down", 150, 320, false, 0.8f, 0.9f, 0, 0.5f, 0.75f, 0.9f, 0, 0.5f, 0 },
        { "number area starts typing", 170, 400, false, 0.8f, 0.9f, 0, 0.5f, 0.8f, 0.9f, 0, 0.5f, 1 },
        { "up to minus pulls the speed", 800, 420, false, 0.8f, 0.8f, 0, 0.5f, 0.75f, 0.75f, 0, 0.5f, 0 },
        { "ramp typed 0.04 plus", 740, 420, false, 1, 1, 0.04f, 0.5f, 1, 1, 0.01f, 0.5f, 0 },
        { "ramp typed 0.04 minus", 560, 420, false, 1, 1, 0.04f, 0.5f, 1, 1, 0, 0.5f, 0 },
        { "ramp 0.03 plus skips to 0.05", 740, 420, false, 1, 1, 0.03f, 0.5f, 1, 1, 0.05f, 0.5f, 0 },
        { "ramp top stays", 740, 420, true, 1, 1, 0.1f, 0.5f, 1, 1, 0.1f, 0.5f, 0 },
        { "level minus stops at 0", 1040, 420, false, 1, 1, 0, 0.02f, 1, 1, 0, 0.0f, 0 },
        { "level number area", 1100, 420, false, 1, 1, 0, 0.5f, 1, 1, 0, 0.5f, 5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DeckRig r;
        r.tape.speed = c.speed;
        r.tape.cap = c.cap;
        r.tape.ramp = c.ramp;
        r.tape.level = c.level;
        r.view.tapeTyping = 4; // a step ends any entry
        r.view.tapeTypedText = "7";
        r.press (c.cx, c.cy, c.shift ? juce::ModifierKeys::shiftModifier : 0);
        EXPECT_NEAR (r.tape.speed.load(), c.speed2, 1.0e-5);
        EXPECT_NEAR (r.tape.cap.load(), c.cap2, 1.0e-5);
        EXPECT_NEAR (r.tape.ramp.load(), c.ramp2, 1.0e-5);
        EXPECT_NEAR (r.tape.level.load(), c.level2, 1.0e-5);
        EXPECT_EQ (r.view.tapeTyping, c.typing);
        EXPECT_EQ (r.view.tapeTypedText, "");
    }
}

TEST (TovViewTape, TypedNumbersAreStoredOnReturn)
{
    struct TypeCase
    {
        const char* what;
        int cell;
        const char* keys; // digits; 'R' Return, 'E' Escape, 'B' Backspace
        float speed, cap, ramp, level;
    };
    const TypeCase cases[] = {
        { "150 on speed gives 100", 1, "150R", 1.0f, 1.0f, 0, 0.8f },
        { "5 on up to pulls the speed", 4, "5R", 0.5f, 0.5f, 0, 0.8f },
        { "a fourth digit is ignored", 5, "0429R", 0.9f, 1.0f, 0, 0.42f },
        { "ramp takes a value off the list", 3, "4R", 0.9f, 1.0f, 0.04f, 0.8f },
        { "ramp clamps to 10", 3, "99R", 0.9f, 1.0f, 0.1f, 0.8f },
        { "escape keeps the old one", 1, "60E", 0.9f, 1.0f, 0, 0.8f },
        { "backspace on nothing, then an empty return", 1, "BR", 0.9f, 1.0f, 0, 0.8f },
        { "backspace drops the last digit", 5, "505BR", 0.9f, 1.0f, 0, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DeckRig r;
        r.tape.speed = 0.9f;
        r.tape.level = 0.8f;
        const auto cell = r.view.tapeCells()[(size_t) c.cell - 1].area;
        r.press (cell.getCentreX(), cell.getBottom() - 30); // the number, between the keys
        ASSERT_EQ (r.view.tapeTyping, c.cell);
        for (const char* k = c.keys; *k != 0; ++k)
        {
            const auto key = *k == 'R'   ? juce::KeyPress (juce::KeyPress::returnKey)
                             : *k == 'E' ? juce::KeyPress (juce::KeyPress::escapeKey)
                             : *k == 'B' ? juce::KeyPress (juce::KeyPress::backspaceKey)
                                         : juce::KeyPress ((int) *k, {}, (juce::juce_wchar) *k);
            EXPECT_TRUE (r.view.keyPressed (key));
        }
        EXPECT_EQ (r.view.tapeTyping, 0);
        EXPECT_NEAR (r.tape.speed.load(), c.speed, 1.0e-5);
        EXPECT_NEAR (r.tape.cap.load(), c.cap, 1.0e-5);
        EXPECT_NEAR (r.tape.ramp.load(), c.ramp, 1.0e-5);
        EXPECT_NEAR (r.tape.level.load(), c.level, 1.0e-5);
    }

    // A press off the screen ends the entry.
    DeckRig r;
    r.press (170, 400);
    ASSERT_EQ (r.view.tapeTyping, 1);
    r.press (900, 700);
    EXPECT_EQ (r.view.tapeTyping, 0);
}

TEST (TovViewTape, HardwareKeysDriveThePlayer)
{
    DeckRig r;
    r.setSong (r.makeSong ("song", 100));
    auto& t = r.tape;

    // Stop after a seek only pauses; a second stop leaves the loop.
    t.loop = true;
    t.passes = 3;
    t.playing = true;
    r.view.tapeButton ("rew"); // a seek: 0 - 5 clamps to 0
    EXPECT_DOUBLE_EQ (t.position.load(), 0.0);
    r.view.tapeButton ("stop");
    EXPECT_FALSE (t.playing.load());
    EXPECT_TRUE (t.loop.load());
    r.view.tapeButton ("play");
    EXPECT_TRUE (t.playing.load());
    r.view.tapeButton ("play"); // a pause counts as the second stop
    EXPECT_FALSE (t.loop.load());
    EXPECT_EQ (t.passes.load(), 0);

    // ff clamps just before the end.
    t.position = 98.0;
    r.view.tapeButton ("ff");
    EXPECT_NEAR (t.position.load(), 99.99, 1.0e-9);

    // "b" at or before A moves A to 0; "a" at or after B clears B.
    t.a = 30.0;
    t.b = 0.0;
    t.position = 20.0;
    r.view.tapeButton ("b");
    EXPECT_DOUBLE_EQ (t.a.load(), 0.0);
    EXPECT_DOUBLE_EQ (t.b.load(), 20.0);
    EXPECT_EQ (t.recent().size(), 1u); // "b" remembers
    t.position = 25.0;
    r.view.tapeButton ("a");
    EXPECT_DOUBLE_EQ (t.a.load(), 25.0);
    EXPECT_DOUBLE_EQ (t.b.load(), 0.0);

    // Without a song, play does nothing.
    r.setSong (nullptr);
    r.view.tapeButton ("play");
    EXPECT_FALSE (t.playing.load());
}

TEST (TovViewTape, PressesOffTheScreenFindTheWindowAndTheKeysInNameOrder)
{
    DeckRig r;
    r.setSong (r.makeSong ("song", 100));
    r.view.windowQuads["tape"] = { Pt (100, 600), Pt (300, 600), Pt (300, 700), Pt (100, 700) };
    r.view.buttons["tape"]["stop"] = { 400, 600, 60, 60 };
    r.view.buttons["tape"]["play"] = { 430, 600, 60, 60 }; // overlaps stop; "play" comes first
    r.view.buttons["tape"]["zzz"] = { 600, 600, 60, 60 };

    r.press (200, 650);
    EXPECT_EQ (r.chooser, 1);
    r.press (440, 610);
    EXPECT_EQ (r.view.tapeKey, "play");
    EXPECT_TRUE (r.tape.playing.load());
    r.press (410, 610);
    EXPECT_EQ (r.view.tapeKey, "stop");
    EXPECT_FALSE (r.tape.playing.load());
    r.press (610, 610); // not a deck key: only shows as pressed
    EXPECT_EQ (r.view.tapeKey, "zzz");
    EXPECT_FALSE (r.view.tapeMouseDown (deckEvent (r.view, { 900, 900 })));

    // BROWSE AUDIO, and the empty deck's box once the song is gone.
    r.press (700, 30);
    EXPECT_EQ (r.chooser, 2);
    r.press (600, 150);
    EXPECT_EQ (r.chooser, 2); // the strip of a loaded song
    r.setSong (nullptr);
    r.press (600, 150);
    EXPECT_EQ (r.chooser, 3);
}

TEST (TovViewTape, RecentListRowsScrollAndClamp)
{
    DeckRig r;
    r.listSongs (7);
    EXPECT_EQ (r.view.recentLoops().size(), 7u);
    EXPECT_EQ (r.view.tapeRows(), 6);

    // Wheel: down one entry; another step within 70 ms is swallowed; after 71 ms it moves.
    EXPECT_TRUE (r.view.tapeWheel ({ 1500, 200 }, -0.2f));
    EXPECT_EQ (r.view.recentScroll(), 1);
    r.now += 70;
    EXPECT_TRUE (r.view.tapeWheel ({ 1500, 200 }, 0.2f));
    EXPECT_EQ (r.view.recentScroll(), 1);
    r.now += 1;
    EXPECT_TRUE (r.view.tapeWheel ({ 1500, 200 }, 0.2f));
    EXPECT_EQ (r.view.recentScroll(), 0);
    EXPECT_FALSE (r.view.tapeWheel ({ 1200, 200 }, 0.2f)); // left of the column: the room's

    // A notice leaves four rows and clamps the scroll to n - 4.
    r.view.tapeRecentTop = 9;
    EXPECT_EQ (r.view.recentScroll(), 1);
    r.view.tapeNotice = "hello";
    EXPECT_EQ (r.view.tapeRows(), 4);
    EXPECT_EQ (r.view.recentScroll(), 3);
    r.press (1500, 400); // on the notice panel: nothing
    EXPECT_EQ (r.current(), nullptr);

    // The scroll bar: a press sets the position from y, a drag follows.
    struct BarCase
    {
        float cy;
        int top;
    };
    // Four rows of seven: track 292, thumb max(36, 4 * 292 / 7) = 166.857; top = (cy - 66 - 83.43) / 125.14 * 3,
    // so top 1 starts at cy 170.29.
    const BarCase bars[] = { { 70, 0 }, { 170.0f, 0 }, { 170.6f, 1 }, { 300, 3 }, { 355, 3 } };
    for (const auto& b : bars)
    {
        SCOPED_TRACE (b.cy);
        r.view.tapeRecentTop = 2;
        r.press (1770, b.cy);
        EXPECT_EQ (r.view.tapeDrag, 4);
        EXPECT_EQ (r.view.tapeRecentTop, b.top);
        r.drag (1770, 70);
        EXPECT_EQ (r.view.tapeRecentTop, 0);
        r.release (1770, 70);
        EXPECT_EQ (r.view.tapeDrag, 0);
    }
}

TEST (TovViewTape, SelectAllAndRemoveAskWithCountAndName)
{
    DeckRig r;
    r.listSongs (3);
    const auto list = r.view.recentLoops();

    r.press (1700, 30); // SELECT
    ASSERT_TRUE (r.view.tapeSelecting);
    r.press (1630, 30); // ALL
    EXPECT_EQ (r.view.tapeSelection.size(), 3u);
    r.press (1630, 30); // ALL again: every entry was selected, so none is
    EXPECT_TRUE (r.view.tapeSelection.empty());

    // One selected entry: its name and 1.
    r.press (DeckRig::removeKey (1, false).x, DeckRig::removeKey (1, false).y);
    ASSERT_EQ (r.view.tapeSelection.size(), 1u);
    r.press (1500, 30);
    ASSERT_EQ (r.removeAsks.size(), 1u);
    EXPECT_EQ (r.removeAsks.back(), std::make_pair (1, list[1].name));

    // Three: the count and no name.
    r.press (DeckRig::removeKey (0, false).x, DeckRig::removeKey (0, false).y);
    r.press (DeckRig::removeKey (2, false).x, DeckRig::removeKey (2, false).y);
    r.press (1500, 30);
    ASSERT_EQ (r.removeAsks.size(), 2u);
    EXPECT_EQ (r.removeAsks.back(), std::make_pair (3, juce::String()));

    // The answer removes them all and leaves select mode.
    r.view.removeRecentNow();
    EXPECT_TRUE (r.tape.recent().empty());
    EXPECT_FALSE (r.view.tapeSelecting);
    EXPECT_TRUE (r.view.recentLoops().empty());

    // Outside select mode, a row's remove key asks for that entry alone.
    r.listSongs (2);
    r.press (DeckRig::removeKey (1, false).x, DeckRig::removeKey (1, false).y);
    EXPECT_EQ (r.removeAsks.back(), std::make_pair (1, juce::String ("s1")));
    EXPECT_EQ (r.view.tapePendingRemoval, list[1].file);
}

TEST (TovViewTape, RemovingTheSongOnTheDeckEmptiesIt)
{
    DeckRig r;
    r.listSongs (2);
    const auto list = r.view.recentLoops();
    auto song = std::make_shared<ZB::Tape::Song> (*r.makeSong ("s0", 10));
    song->file = juce::File (list[0].file);
    r.setSong (song);
    r.tape.playing = true;

    r.view.tapePendingRemoval = list[0].file;
    r.view.removeRecentNow();
    EXPECT_EQ (r.current(), nullptr);
    EXPECT_FALSE (r.tape.playing.load());
    ASSERT_EQ (r.tape.recent().size(), 1u);
    EXPECT_EQ (r.tape.recent().front().file, list[1].file);
    EXPECT_TRUE (juce::File (list[0].file).existsAsFile()); // off the list, not off the disk
}

// A song whose name is not UTF-8 goes the whole way: dropped, loaded, put on the list,
// written and read back, and recalled from its row, always by the bytes its name has.
TEST (TovViewTape, SongsNamedInBytesThatAreNotUtf8AreRecalledFromTheList)
{
    for (const auto& name : tov::test::hostileNames())
    {
        SCOPED_TRACE (name.what);
        DeckRig r;
        const auto bytes = tov::test::renameToBytes (deckWav (r.songs.getChildFile ("made.wav"), 1.0), r.songs, name.bytes + ".wav");
        ASSERT_TRUE (bytes.has_value());
        std::optional<juce::String> loaded;
        r.view.onLoadSong = [&] (juce::File f)
        { r.tape.load (f, [&] (const juce::String& message)
                       { loaded = message; }); };

        r.view.filesDropped ({ tov::test::asHandedOver (*bytes) }, 10, 10);
        ASSERT_TRUE (tov::test::pumpUntil ([&]
                                           { return loaded.has_value(); }));
        EXPECT_EQ (*loaded, "");
        ASSERT_NE (r.current(), nullptr);
        EXPECT_EQ (AppPaths::systemPath (r.current()->file), *bytes);
        EXPECT_EQ (r.current()->name, juce::String (juce::CharPointer_UTF8 (name.readable)));
        r.tape.remember();

        // The list holds the path whole, and a later read gives it back.
        const auto list = r.tape.recent();
        ASSERT_EQ (list.size(), 1u);
        EXPECT_EQ (AppPaths::systemPath (juce::File (list[0].file)), *bytes);

        // Off the deck, then back from its row.
        r.tape.put (nullptr, {});
        loaded.reset();
        r.view.tapeRecentStale = true;
        r.press (DeckRig::row (0).x, DeckRig::row (0).y);
        ASSERT_TRUE (tov::test::pumpUntil ([&]
                                           { return r.current() != nullptr && !r.tape.loading.load(); }));
        EXPECT_EQ (AppPaths::systemPath (r.current()->file), *bytes);
        EXPECT_TRUE (r.tape.notice.isEmpty()) << r.tape.notice;
        ASSERT_EQ (r.tape.recent().size(), 1u);
        EXPECT_EQ (r.tape.recent().front().file, list[0].file);
    }
}

TEST (TovViewTape, ATakeComesOnTheDeckAndTheSongBeforeItComesBack)
{
    DeckRig r;
    r.listSongs (1);
    const auto songEntry = r.view.recentLoops().front();
    auto song = std::make_shared<ZB::Tape::Song> (*r.makeSong ("s0", 10));
    song->file = juce::File (songEntry.file);
    r.setSong (song);
    r.tape.a = 2.0;
    r.tape.b = 6.0;
    r.tape.speed = 0.7f;
    r.tape.cap = 0.9f;
    r.tape.ramp = 0.02f;
    r.tape.loop = true;

    const auto takeFile = deckWav (r.home.home.getChildFile ("Recordings/Tovmark 2026-01-01 10-00 take 2 - guitar.wav"), 3.0);
    Loop take;
    take.file = takeFile.getFullPathName();
    take.name = "take 2 - 0:03";
    take.b = 3.0;
    take.take = true;
    ZB::Tape::insertRecent (take);
    r.view.tapeRecentStale = true;
    ASSERT_EQ (r.view.recentLoops().front().file, take.file);

    r.press (DeckRig::row (0).x, DeckRig::row (0).y); // the take's row
    EXPECT_EQ (r.view.tapeLoadingFile, take.file);
    ASSERT_TRUE (deckPump ([&]
                           { return r.view.tapeLoadingFile.isEmpty(); }));
    ASSERT_NE (r.view.tapeTakeSong, nullptr);
    EXPECT_EQ (r.current(), r.view.tapeTakeSong);
    EXPECT_FLOAT_EQ (r.tape.speed.load(), 1.0f);
    EXPECT_FLOAT_EQ (r.tape.ramp.load(), 0.0f);
    EXPECT_TRUE (r.tape.playing.load());
    EXPECT_EQ (r.view.tapeSongBeforeTake, song);

    // The song's row restores it, its section and settings, without loading it again.
    r.view.tapeRecentStale = true;
    const auto& list = r.view.recentLoops();
    const auto songRow = (int) (std::find_if (list.begin(), list.end(), [&] (const Loop& e)
                                              { return e.file == songEntry.file; }) -
                                list.begin());
    r.press (DeckRig::row (songRow).x, DeckRig::row (songRow).y);
    EXPECT_TRUE (r.view.tapeLoadingFile.isEmpty());
    EXPECT_EQ (r.current(), song);
    EXPECT_DOUBLE_EQ (r.tape.a.load(), 2.0);
    EXPECT_DOUBLE_EQ (r.tape.b.load(), 6.0);
    EXPECT_FLOAT_EQ (r.tape.speed.load(), 0.7f);
    EXPECT_FLOAT_EQ (r.tape.ramp.load(), 0.02f);
    EXPECT_TRUE (r.tape.loop.load());
    EXPECT_TRUE (r.tape.playing.load());
    EXPECT_EQ (r.view.tapeTakeSong, nullptr);

    // With the song before the take removed, taking the take off empties the deck.
    r.view.tapeTakeSong = r.setSong (r.makeSong ("another take", 3));
    r.view.tapeSongBeforeTake = song;
    r.view.tapePendingRemoval = songEntry.file;
    r.view.removeRecentNow();
    EXPECT_EQ (r.view.tapeSongBeforeTake, nullptr);
    EXPECT_FALSE (r.view.takeOffDeck());
    EXPECT_EQ (r.current(), nullptr);
}

TEST (TovViewTape, VanishedFilesAreNoticedAndForgotten)
{
    DeckRig r;
    r.listSongs (3);
    const auto list = r.view.recentLoops();

    // A listed file that is gone: forgotten when its row is pressed, with a red hint.
    juce::File (list[2].file).deleteFile();
    r.press (DeckRig::row (2).x, DeckRig::row (2).y);
    EXPECT_EQ (r.tape.notice, "that file is not there any more - it is off the list");
    EXPECT_EQ (r.tape.recent().size(), 2u);

    // The song on the deck deleted: noticed by the check at most a second later.
    auto song = std::make_shared<ZB::Tape::Song> (*r.makeSong ("s0", 10));
    song->file = juce::File (list[0].file);
    r.setSong (song);
    r.view.deckFileCheck(); // the first check runs at once
    r.tape.notice = {};
    juce::File (list[0].file).deleteFile();
    r.now += 999;
    r.view.tapeTick();
    EXPECT_EQ (r.current(), song);
    r.now += 1;
    r.view.tapeTick();
    EXPECT_EQ (r.current(), nullptr);
    EXPECT_EQ (r.tape.notice, "that file was deleted - it is off the list");
    ASSERT_EQ (r.tape.recent().size(), 1u);
    EXPECT_EQ (r.tape.recent().front().file, list[1].file);

    // A folder in the song's place counts as gone too.
    auto other = std::make_shared<ZB::Tape::Song> (*r.makeSong ("s1", 10));
    other->file = juce::File (list[1].file);
    r.setSong (other);
    juce::File (list[1].file).deleteFile();
    juce::File (list[1].file).createDirectory();
    r.now += 2000;
    r.view.tapeTick();
    EXPECT_EQ (r.current(), nullptr);
    EXPECT_TRUE (r.tape.recent().empty());

    // A take whose file is gone: forgotten, with a notice that fades after six seconds.
    r.view.takeToDeck (r.home.home.getChildFile ("gone.wav"));
    EXPECT_EQ (r.view.tapeNotice, "that take is not in the folder any more");
    r.view.tapeTick();
    r.now += 6000;
    r.view.tapeTick();
    EXPECT_EQ (r.view.tapeNotice, "that take is not in the folder any more");
    r.now += 1;
    r.view.tapeTick();
    EXPECT_TRUE (r.view.tapeNotice.isEmpty());
}

TEST (TovViewTape, ATakeRecordedAndStoppedWithRecAppearsOnTheList)
{
    DeckRig r;
    ZB::TapeRecorder recorder;
    r.view.recorder = &recorder;
    r.view.bindRecorder();

    // No take runs: REC tells where to record.
    r.view.recToggle();
    EXPECT_EQ (r.view.tapeNotice, "in a DAW, record on the track");

    ASSERT_EQ (recorder.start (false), "");
    std::vector<float> tone (512), silence (512, 0.0f);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.4f * std::sin ((float) i * 0.05f);
    for (int block = 0; block < 100; ++block) // 1.07 s at 48 kHz
        recorder.capture (tone.data(), tone.data(), silence.data(), silence.data(), tone.data(), 512);
    r.view.recToggle(); // ends the take
    EXPECT_FALSE (recorder.active.load());
    ASSERT_TRUE (deckPump ([&]
                           { return !r.view.recentLoops().empty(); },
                           12000));

    const auto entry = r.view.recentLoops().front();
    EXPECT_TRUE (entry.take);
    EXPECT_TRUE (entry.name.startsWith ("take 1 - "));
    EXPECT_EQ (entry.file, recorder.lastTake->guitar.getFullPathName());
    EXPECT_NEAR (entry.b, recorder.lastTake->seconds, 1.0e-9);

    // The same take reported again is not listed twice.
    r.view.takeArrived();
    EXPECT_EQ (r.tape.recent().size(), 1u);
}

TEST (TovViewTape, DeletingATakeMovesItsFilesToTheTrash)
{
    DeckRig r;
    const auto dir = r.home.home.getChildFile ("Documents/Tovmark/Recordings");
    const auto guitar = deckWav (dir.getChildFile ("Tovmark 2026-01-01 10-00 take 3 - guitar.wav"), 1.0);
    const auto mix = deckWav (dir.getChildFile ("Tovmark 2026-01-01 10-00 take 3 - guitar and song.wav"), 1.0);
    const auto di = deckWav (dir.getChildFile ("Clean DI/Tovmark 2026-01-01 10-00 take 3 - DI.wav"), 1.0);
    Loop take;
    take.file = mix.getFullPathName();
    take.name = "take 3 - 0:01";
    take.take = true;
    ZB::Tape::insertRecent (take);
    // The take is on the deck.
    auto song = std::make_shared<ZB::Tape::Song> (*r.makeSong ("t", 1));
    song->file = mix;
    r.view.tapeTakeSong = r.setSong (song);

    int asked = 0;
    r.view.onDeleteTake = [&] (int n)
    { asked = n; };
    r.view.askDeleteTake (take);
    EXPECT_EQ (asked, 3);
    r.view.deleteTakeNow();

    EXPECT_EQ (r.view.tapeNotice, "take 3 deleted - it is in the recycle bin");
    EXPECT_EQ (r.current(), nullptr);
    EXPECT_TRUE (r.tape.recent().empty());
    const auto trash = r.home.home.getChildFile (".local/share/Trash");
    for (const auto& f : { guitar, mix, di })
    {
        SCOPED_TRACE (f.getFileName());
        EXPECT_FALSE (f.exists());
        EXPECT_TRUE (trash.getChildFile ("files").getChildFile (f.getFileName()).existsAsFile());
        const auto info = trash.getChildFile ("info").getChildFile (f.getFileName() + ".trashinfo").loadFileAsString();
        EXPECT_TRUE (info.startsWith ("[Trash Info]\nPath=/"));
        EXPECT_TRUE (info.contains ("Path=" + f.getFullPathName().replace (" ", "%20") + "\n"));
        EXPECT_TRUE (info.fromFirstOccurrenceOf ("DeletionDate=", false, false).trim().matchesWildcard ("????" "-??" "-??T??:??:??", false));
    }
}

TEST (TovViewTape, TrashKeepsNamesUniqueAndReportsWhatItCannotDo)
{
    tov::test::ScopedHome home{ "tov-trash" };
    const auto trash = home.home.getChildFile ("Trash");
    for (int i = 0; i < 3; ++i)
    {
        const auto file = home.home.getChildFile ("dir" + juce::String (i) + "/a%b take.wav");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText ("x" + juce::String (i)));
        juce::String failure;
        ASSERT_TRUE (TovView::moveToTrash (file, trash, failure)) << failure;
        EXPECT_FALSE (file.exists());
    }
    const char* names[] = { "a%b take.wav", "a%b take 2.wav", "a%b take 3.wav" };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (trash.getChildFile ("files").getChildFile (names[i]).loadFileAsString(), "x" + juce::String (i));
        EXPECT_TRUE (trash.getChildFile ("info").getChildFile (juce::String (names[i]) + ".trashinfo").loadFileAsString().contains ("/dir" + juce::String (i) + "/a%25b%20take.wav\n"));
    }

    struct TrashFailCase
    {
        const char* what;
        std::function<juce::File (const juce::File&)> brokenTrash;
    };
    const TrashFailCase fails[] = {
        { "trash is a file", [] (const juce::File& h)
          { h.getChildFile ("T1").replaceWithText ("no"); return h.getChildFile ("T1"); } },
        { "files is a file", [] (const juce::File& h)
          { h.getChildFile ("T2").createDirectory(); h.getChildFile ("T2/files").replaceWithText ("no"); return h.getChildFile ("T2"); } },
        { "info is a file", [] (const juce::File& h)
          { h.getChildFile ("T3/files").createDirectory(); h.getChildFile ("T3/info").replaceWithText ("no"); return h.getChildFile ("T3"); } },
    };
    for (const auto& c : fails)
    {
        SCOPED_TRACE (c.what);
        const auto file = home.home.getChildFile ("keep.wav");
        ASSERT_TRUE (file.replaceWithText ("mine"));
        juce::String failure;
        EXPECT_FALSE (TovView::moveToTrash (file, c.brokenTrash (home.home), failure));
        EXPECT_TRUE (failure.isNotEmpty());
        EXPECT_EQ (file.loadFileAsString(), "mine");
    }
}

TEST (TovViewTape, ATakeThatCannotGoToTheTrashStaysListedAndTheDeckSaysSo)
{
    DeckRig r;
    // The trash's place is taken by a file, so no trash can be made there.
    ASSERT_TRUE (r.home.home.getChildFile (".local/share").createDirectory());
    ASSERT_TRUE (r.home.home.getChildFile (".local/share/Trash").replaceWithText ("not a folder"));
    const auto file = deckWav (r.home.home.getChildFile ("Recordings/Tovmark 2026-01-01 10-00 take 4 - guitar.wav"), 1.0);
    Loop take;
    take.file = file.getFullPathName();
    take.name = "take 4 - 0:01";
    take.take = true;
    ZB::Tape::insertRecent (take);

    r.view.askDeleteTake (take); // no hook: straight on
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (r.tape.recent().size(), 1u);
    EXPECT_TRUE (r.view.tapeNotice.startsWith ("take 4 not deleted: ")) << r.view.tapeNotice;
}
TEST (TovViewTape, TimedRulesHoldAcrossTheCounterWrapAndAtZero)
{
    // The millisecond counter wraps after about 49.7 days; 0 is a time like any other.
    struct WrapCase
    {
        const char* what;
        juce::uint32 start, later;
        bool due; // more than 999 ms apart
    };
    const WrapCase cases[] = {
        { "before the wrap", 0xfffffc00u, 0xffffffe7u, false },
        { "across the wrap, 1000 ms", 0xfffffe00u, 0x000001e8u, true },
        { "across the wrap, 999 ms", 0xfffffe00u, 0x000001e7u, false },
        { "from 0", 0u, 1000u, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DeckRig r;
        r.listSongs (1);
        const auto entry = r.view.recentLoops().front();
        auto song = std::make_shared<ZB::Tape::Song> (*r.makeSong ("s0", 10));
        song->file = juce::File (entry.file);
        r.setSong (song);
        r.now = c.start;
        r.view.deckFileCheck();
        juce::File (entry.file).deleteFile();
        r.now = c.later;
        r.view.deckFileCheck();
        EXPECT_EQ (r.current() == nullptr, c.due);

        // The notice's six seconds and the list's two count the same way.
        r.view.tapeNotice = "n";
        r.now = c.start;
        r.view.tapeTick();
        r.now = c.start + 6001u;
        r.view.tapeTick();
        EXPECT_TRUE (r.view.tapeNotice.isEmpty());

        r.listSongs (1);
        r.now = c.start;
        (void) r.view.recentLoops();
        ZB::Tape::writeRecent ({});
        r.now = c.start + 2000u;
        EXPECT_EQ (r.view.recentLoops().size(), 1u); // still the cached read
        r.now = c.start + 2001u;
        EXPECT_TRUE (r.view.recentLoops().empty());
    }
}

TEST (TovViewTape, TheTickRunsTheDeckDutiesOnlyWithTheCloseUpOpen)
{
    for (const bool open : { false, true })
    {
        SCOPED_TRACE (open ? "open" : "closed");
        DeckRig r;
        RoomTest::ShownWindow shown (r.view);

        r.listSongs (1);
        const auto entry = r.view.recentLoops().front();
        auto song = std::make_shared<ZB::Tape::Song> (*r.makeSong ("s0", 10));
        song->file = juce::File (entry.file);
        r.setSong (song);
        juce::File (entry.file).deleteFile();
        r.view.unit = open ? "tape" : "";
        r.view.zoom = open ? 1.0f : 0.0f;
        r.view.timerCallback();
        EXPECT_EQ (r.current() == nullptr, open);
        EXPECT_EQ (r.tape.notice.isNotEmpty(), open);
    }
}
} // namespace
} // namespace TOV_UNITY_ID
