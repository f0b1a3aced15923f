// The office end to end: the built bundle in "tov_host ui", clicked through the X server at
// the editor's default size. The room's office key opens the office, the telephone opens, a
// telephone key acts, and the back keys lead to the office and then to the room. Pages would
// go to "xdg-open", found on PATH; a recording stand-in comes first on PATH, so nothing reaches
// a real browser and the test sees what would have been opened.

#include "e2e/UiDriverSupport.h"
#include "e2e/E2eSupport.h"
#include "tools/host/HostCommand.h"
#include "tools/room_art/Layout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace TOV_UNITY_ID
{

namespace
{
using Pt = juce::Point<float>;

constexpr int editorW = 1064, editorH = 588;

/** The office's cover fit at the default size: 0.56 with no offsets, as the room's. */
Pt inOffice (Pt ref)
{
    const auto s = juce::jmax ((float) editorW / (float) RoomArt::pictureWidth, (float) editorH / (float) RoomArt::pictureHeight);
    return ref * s;
}

juce::String command (const char* name, Pt p)
{
    return juce::String (name) + " " + juce::String (juce::roundToInt (p.x)) + " " + juce::String (juce::roundToInt (p.y));
}

// The room's help strip puts the office key right of the power and mono keys; the office's back
// key sits at the bottom left, in view pixels whatever the size.
const Pt officeKeyCentre{ 242.0f + 36.0f, (float) editorH - 36.0f + 15.5f };
const Pt backKeyCentre{ 22.0f + 79.0f, (float) editorH - 53.0f + 15.5f };
// The line a key that opens nothing writes at the top left, above the telephone, and its colour.
const juce::Rectangle<int> noticeLine{ 34, 16, 300, 27 };
const juce::Colour noticeColour (0xffe8b878);

/** PATH with a folder in front for one scope. */
struct PathInFront
{
    std::string saved;
    bool had = false;

    explicit PathInFront (const juce::File& folder)
    {
        if (const auto* old = std::getenv ("PATH"))
        {
            saved = old;
            had = true;
        }
        const auto path = folder.getFullPathName().toStdString() + (had ? ":" + saved : std::string());
        ::setenv ("PATH", path.c_str(), 1);
    }

    ~PathInFront()
    {
        if (had)
            ::setenv ("PATH", saved.c_str(), 1);
        else
            ::unsetenv ("PATH");
    }
};

class UiDriverOffice : public e2e::UiDriverGuideSeenFixture
{
public:
    using UiDriverFixture::snapshot;

    static juce::File art() { return e2e::bundle().getChildFile ("Contents/Resources/render/ui"); }

    using UiDriverFixture::awaitArt;
};

TEST_F (UiDriverOffice, TheOfficeKeyOpensTheOfficeWhoseTelephoneKeyActsAndTheBackKeysLeadHome)
{
    const auto bin = folder.getChildFile ("bin");
    const auto record = folder.getChildFile ("opened.txt");
    ASSERT_TRUE (bin.createDirectory());
    const auto opener = bin.getChildFile ("xdg-open");
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.getFullPathName() + "'\n", false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));
    PathInFront path (bin);

    const juce::String site = juce::String (TOV_TEST_SITE_BASE_URL).trimCharactersAtEnd ("/");
    const int manual = 3;
    ASSERT_STREQ (RoomArt::phoneKeys()[manual].name, "manual");
    const auto manualRow = inOffice (RoomArt::phoneCamera.map (RoomArt::phoneKeyRow (manual)).getCentre());

    juce::StringArray script{
        awaitRoom(),
        command ("click", officeKeyCentre),
        UiDriverOffice::awaitArt ("office_wide.png", 15),
        "snapshot office_wide",
        command ("click", inOffice (RoomArt::phoneBody.getCentre())),
        UiDriverOffice::awaitArt ("office_phone.png", 15),
        "snapshot office_phone",
        command ("click", manualRow),
    };
    // Without a site in this build the key says so above the telephone instead of opening.
    if (site.isEmpty())
        script.add ("await-colour " + juce::String (noticeLine.getX()) + " " + juce::String (noticeLine.getY()) + " " + juce::String (noticeLine.getWidth()) + " " + juce::String (noticeLine.getHeight()) + " e8b878 30 40 60000");
    script.addArray ({
        "snapshot office_manual",
        command ("click", backKeyCentre),
        UiDriverOffice::awaitArt ("office_wide.png", 15),
        "snapshot office_back_from_phone",
        command ("click", backKeyCentre),
        awaitRoom(),
        "snapshot office_back_in_room",
    });

    const auto result = run (script.joinIntoString ("\n"), juce::String (editorW) + "x" + juce::String (editorH));
    ASSERT_EQ (result.code, tovhost::exitOk) << result.err << result.out;

    const auto wide = snapshot ("office_wide"), phone = snapshot ("office_phone"), pressed = snapshot ("office_manual");
    const auto back = snapshot ("office_back_from_phone"), room = snapshot ("office_back_in_room");
    ASSERT_TRUE (wide.isValid() && phone.isValid() && pressed.isValid() && back.isValid() && room.isValid());

    if (site.isEmpty())
    {
        EXPECT_GT (pixelsNear (pressed, noticeLine, noticeColour, 60), 40);
        EXPECT_FALSE (record.exists()) << "nothing may be opened without a site";
    }
    else
    {
        const auto arrived = [&]
        { return record.loadFileAsString().contains ("\n"); };
        for (int i = 0; i < 600 && !arrived(); ++i)
            juce::Thread::sleep (50);
        EXPECT_EQ (record.loadFileAsString(), site + "/manual\n");
    }
    // Back in the office the line is gone with the click that left the telephone.
    EXPECT_EQ (pixelsNear (back, noticeLine, noticeColour, 60), 0);
}
} // namespace
} // namespace TOV_UNITY_ID
