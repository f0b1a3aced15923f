// The tape deck end to end: a song (WAV, or M4A through FFmpeg) dropped on the editor through XDND
// comes onto the deck, whose screen then shows its waveform, and Space plays it.

#include "e2e/UiDriverSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace TOV_UNITY_ID
{

namespace
{
class UiDriverDeck : public e2e::UiDriverFixture
{
protected:
    /** Every deck script runs at the default size, where the points below were measured. */
    static e2e::UiScriptResult run (const juce::String& script) { return UiDriverFixture::run (script, "1064x588"); }

    /** Waits until the strip's bars are lit: the song is on the deck, however long the load took. */
    static juce::String awaitLoaded() { return "await-colour 110 175 340 40 84581F 16 400 60000"; }

    /** Opens the deck from the room (it sits on the desk at (1420, 715) of the room's picture:
        (795, 400) at 0.56), drops a song on it and waits until the deck shows it loaded, with
        snapshots before the drop (when named) and after. */
    static e2e::UiScriptResult dropOnDeck (const juce::File& file, const juce::String& emptySnapshot, const juce::String& loadedSnapshot)
    {
        juce::StringArray script{ awaitRoom(), "click 795 400", "wait 800" };
        if (emptySnapshot.isNotEmpty())
            script.add ("snapshot " + emptySnapshot);
        script.addArray ({ "drop " + file.getFullPathName() + " 500 300", awaitLoaded(), "snapshot " + loadedSnapshot });
        return run (script.joinIntoString ("\n"));
    }

    /** A stereo song of a few tones at 48 kHz, 4 s unless asked otherwise. */
    juce::File song (int seconds = 4) const
    {
        const auto file = folder.getChildFile ("Deck Song.wav");
        juce::AudioBuffer<float> audio (2, seconds * 48000);
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto t = (float) i / 48000.0f;
            const auto v = 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * t) * (0.3f + 0.7f * std::abs (std::sin (3.0f * t)));
            audio.setSample (0, i, v);
            audio.setSample (1, i, v);
        }
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file;
    }

    /** Where a point of the deck canvas (1840 x 520) shows in the tape close-up at 1064 x 588:
        the close-up's 1900 x 1050 picture is shown at 0.56, and its screen quad is nearly a
        rectangle, so a bilinear blend of the corners is close enough to sample by. */
    static juce::Point<int> onScreen (float cx, float cy)
    {
        const auto quad = e2e::closeUpScreenQuad ("tape");
        if (!quad)
            return {};
        const auto corner = [&quad] (size_t i)
        { return (*quad)[i].toFloat(); };
        const auto u = cx / 1840.0f, v = cy / 520.0f;
        const auto top = corner (0) + (corner (1) - corner (0)) * u, bottom = corner (3) + (corner (2) - corner (3)) * u;
        const auto p = (top + (bottom - top) * v) * 0.56f;
        return p.roundToInt();
    }

    /** The editor pixels of a canvas band, both corners included. */
    static juce::Rectangle<int> onCanvas (float cx0, float cx1, float cy0, float cy1)
    {
        const auto a = onScreen (cx0, cy0), b = onScreen (cx1, cy1);
        return juce::Rectangle<int>::leftTopRightBottom (a.x, a.y, b.x + 1, b.y + 1);
    }

    /** Lit amber pixels of the deck's lettering and bars in a canvas band. */
    static int litAmber (const juce::Image& image, float cx0, float cx1, float cy0, float cy1)
    {
        return countPixels (onCanvas (cx0, cx1, cy0, cy1), [&] (int x, int y)
                            {
                                const auto c = image.getPixelAt (x, y);
                                return c.getRed() > 150 && c.getGreen() > 70 && c.getGreen() < c.getRed() && c.getBlue() < c.getGreen();
                            });
    }

    static int differing (const juce::Image& a, const juce::Image& b, float cx0, float cx1, float cy0, float cy1)
    {
        return countPixels (onCanvas (cx0, cx1, cy0, cy1), [&] (int x, int y) { return a.getPixelAt (x, y) != b.getPixelAt (x, y); });
    }
};

TEST_F (UiDriverDeck, ADroppedSongComesOntoTheDeck)
{
    const auto file = song();
    const auto result = dropOnDeck (file, "deck_empty", "deck_loaded");
    ASSERT_EQ (result.code, tovhost::exitOk) << result.out << result.err;

    const auto empty = snapshot ("deck_empty"), loaded = snapshot ("deck_loaded");
    ASSERT_TRUE (empty.isValid());
    ASSERT_TRUE (loaded.isValid());
    // Without a song the strip is the dim "click here" box; with one, its bars are lit from A
    // at the start to B at the end.
    EXPECT_LT (litAmber (empty, 80, 1180, 110, 230), 40);
    EXPECT_GT (litAmber (loaded, 80, 1180, 110, 230), 400);
    // The title changed from "LOAD A SONG" to the song's name.
    EXPECT_GT (differing (empty, loaded, 60, 520, 10, 58), 50);
}

TEST_F (UiDriverDeck, ADroppedM4aSongComesOntoTheDeck)
{
    // Read through FFmpeg's libraries, which the module opens only for such a song.
    const auto file = folder.getChildFile ("Deck Song.m4a");
    ASSERT_TRUE (juce::File (TOV_TEST_SONGS_DIR).getChildFile ("aac-48000-2.m4a").copyFileTo (file));
    const auto result = dropOnDeck (file, {}, "deck_loaded_m4a");
    ASSERT_EQ (result.code, tovhost::exitOk) << result.out << result.err;
    const auto loaded = snapshot ("deck_loaded_m4a");
    ASSERT_TRUE (loaded.isValid());
    EXPECT_GT (litAmber (loaded, 80, 1180, 110, 230), 400);
}

TEST_F (UiDriverDeck, SpacePlaysTheDroppedSong)
{
    // Long enough that it is still playing at the second snapshot however slowly the driver's
    // commands run on a busy machine: a song that ended would be back at 0:00.
    const auto file = song (60);
    const juce::StringArray script{
        awaitRoom(),
        "click 795 400",
        "wait 800",
        "drop " + file.getFullPathName() + " 500 300",
        awaitLoaded(),
        "snapshot deck_before_play",
        "key space",
        "wait 2000",
        "snapshot deck_playing",
    };
    const auto result = run (script.joinIntoString ("\n"));
    ASSERT_EQ (result.code, tovhost::exitOk) << result.out << result.err;
    const auto before = snapshot ("deck_before_play"), playing = snapshot ("deck_playing");
    ASSERT_TRUE (before.isValid());
    ASSERT_TRUE (playing.isValid());
    // The time text ("0:00  /  0:04" before) and the play head moved on.
    EXPECT_GT (differing (before, playing, 860, 1200, 10, 58), 20);
    EXPECT_GT (differing (before, playing, 60, 1200, 88, 254), 20);
}
} // namespace
} // namespace TOV_UNITY_ID
