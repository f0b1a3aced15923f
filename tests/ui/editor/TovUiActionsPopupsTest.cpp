/*
 * Checks the cards the editor puts up: their texts and buttons, the ids that Return and Escape
 * deliver, whether they replace a card already showing, and what an answer does. The first two
 * tests run the table from popupCases, one fresh rig per case. The other two feed ids to
 * answerPopup, with openUrl swapped for a recorder so that addresses are collected instead of
 * opened. The site address lives outside the rig, so SiteForTest sets it for one test and puts it
 * back.
 */
#include "TovUiActionsRig.h"

#include "update/ProductSite.h"

namespace TOV_UNITY_ID
{

using actionstest::ActionsRig;

namespace
{
using Icon = PopupCard::Icon;

// A plain copy of what matters in a card's button. Equality and PrintTo let GoogleTest compare
// whole lists and print a readable difference.
struct ExpectedButton
{
    juce::String label;
    int id;
    bool primary;

    bool operator== (const ExpectedButton& o) const { return label == o.label && id == o.id && primary == o.primary; }
};

// Keeps the card's own order, so a list with the right buttons in the wrong order also fails the
// comparison.
std::vector<ExpectedButton> buttonsOf (const PopupCard& card)
{
    std::vector<ExpectedButton> out;
    for (const auto& b : card.getButtons())
        out.push_back ({ b.label, b.id, b.primary });
    return out;
}

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// ExpectedButton. The OK button prints as {OK, 6, primary}.
void PrintTo (const ExpectedButton& b, std::ostream* os)
{
    *os << "{" << b.label << ", " << b.id << (b.primary ? ", primary}" : "}");
}

// The ids are the numbers that answerPopup receives. In all three lists 6 is the harmless way out
// and the one Escape must give, while Return gives the id of the primary button, such as 40 for
// keepOrDelete.
const std::vector<ExpectedButton> okOnly{ { "OK", 6, true } };
const std::vector<ExpectedButton> keepOrDelete{ { "Keep it", 6, false }, { "Delete", 40, true } };
const std::vector<ExpectedButton> cancelOrRemove{ { "Cancel", 6, false }, { "Remove", 43, true } };

const juce::String couldNotOpen ("Tovmark couldn't open that file.\nTry an MP3, WAV, AIFF, FLAC, OGG or M4A file.");

// show performs one action on the editor. returnId and escapeId are what onChoice must receive for
// those keys, and yieldsToAVisibleCard is true where the new card must not push out one already
// up.
struct PopupCase
{
    const char* what;
    std::function<void (TovUi&)> show;
    Icon icon;
    juce::String title, body;
    std::vector<ExpectedButton> buttons;
    int returnId, escapeId;
    bool yieldsToAVisibleCard;
};

// Some rows pin down edge cases. Only a count of 1 names the song and uses the singular title; 0
// takes the plural wording just as 2 does. The take number is printed as given, so -2 gives
// "Delete take -2?". Of the three song errors, the "Could not read" text is swapped for
// couldNotOpen, while the other two reach the card word for word.
std::vector<PopupCase> popupCases()
{
    return {
        { "mono track", [] (TovUi& ui)
          { ui.showMonoTrackPopup(); },
          Icon::notice,
          "This track is mono",
          "For the best sound, put Tovmark on a stereo track.\r\nOn this track the tov plays its mono sound.",
          okOnly,
          6,
          6,
          false },
        { "delete take", [] (TovUi& ui)
          { ui.askDeleteTake (3); },
          Icon::notice,
          "Delete take 3?",
          "It goes to the recycle bin, so you can still get it back.",
          keepOrDelete,
          40,
          6,
          false },
        { "delete negative take", [] (TovUi& ui)
          { ui.askDeleteTake (-2); },
          Icon::notice,
          "Delete take -2?",
          "It goes to the recycle bin, so you can still get it back.",
          keepOrDelete,
          40,
          6,
          false },
        { "remove one", [] (TovUi& ui)
          { ui.askRemoveRecent (1, "Song A"); },
          Icon::notice,
          "Remove from the list?",
          "Song A\r\nThe file stays on your disk.",
          cancelOrRemove,
          43,
          6,
          false },
        { "remove two", [] (TovUi& ui)
          { ui.askRemoveRecent (2, "Song A"); },
          Icon::notice,
          "Remove 2 from the list?",
          "The files stay on your disk.",
          cancelOrRemove,
          43,
          6,
          false },
        { "remove none", [] (TovUi& ui)
          { ui.askRemoveRecent (0, {}); },
          Icon::notice,
          "Remove 0 from the list?",
          "The files stay on your disk.",
          cancelOrRemove,
          43,
          6,
          false },
        { "audio setup", [] (TovUi& ui)
          { ui.showAudioSetup(); },
          Icon::notice,
          "Audio settings are in your DAW",
          "In the plugin, buffer size and sample rate are set in your DAW's audio settings.\nThe tov follows whatever it is given.",
          okOnly,
          6,
          6,
          true },
        { "song unreadable", [] (TovUi& ui)
          { ui.songLoaded ("Could not read x.xyz."); },
          Icon::error,
          "That song didn't load",
          couldNotOpen,
          okOnly,
          6,
          6,
          true },
        { "song too long", [] (TovUi& ui)
          { ui.songLoaded ("That file is empty or longer than an hour."); },
          Icon::error,
          "That song didn't load",
          "That file is empty or longer than an hour.",
          okOnly,
          6,
          6,
          true },
        { "song out of memory", [] (TovUi& ui)
          { ui.songLoaded ("Not enough memory to load that file."); },
          Icon::error,
          "That song didn't load",
          "Not enough memory to load that file.",
          okOnly,
          6,
          6,
          true },
    };
}

/** Restores the build's site address when the test ends. */
struct SiteForTest
{
    explicit SiteForTest (const juce::String& base) { ZB::ProductSite::setBaseForTesting (base); }
    // As a destructor it also runs when an ASSERT ends the test early, so the test address can't
    // reach later tests.
    ~SiteForTest() { ZB::ProductSite::setBaseForTesting ({}); }
};
} // namespace

TEST (TovUiActionsPopups, EachPopupHasItsTextsButtonsAndKeys)
{
    for (const auto& c : popupCases())
    {
        SCOPED_TRACE (c.what);
        ActionsRig rig;
        auto& popup = rig.ui->popup;
        std::vector<int> chosen;
        // Takes the place of any handler set before, so the ids are recorded and not acted on, and
        // both keys can go to the same card one after the other.
        popup.onChoice = [&chosen] (int id)
        { chosen.push_back (id); };

        c.show (*rig.ui);

        ASSERT_TRUE (popup.isVisible());
        EXPECT_EQ (popup.getIcon(), c.icon);
        EXPECT_EQ (popup.getTitle(), c.title);
        EXPECT_EQ (popup.getBody(), c.body);
        EXPECT_EQ (buttonsOf (popup), c.buttons);

        popup.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        popup.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        // For "delete take" this must be { 40, 6 }: Return chose Delete, then Escape chose Keep
        // it.
        EXPECT_EQ (chosen, (std::vector<int>{ c.returnId, c.escapeId }));
    }
}

TEST (TovUiActionsPopups, SomePopupsYieldToAVisibleCardAndTheOthersReplaceIt)
{
    for (const auto& c : popupCases())
    {
        SCOPED_TRACE (c.what);
        ActionsRig rig;
        auto& popup = rig.ui->popup;
        // No case uses this title, so the title alone tells which card won. "mono track" has to
        // replace it, while "audio setup" has to leave it in place.
        popup.show (Icon::done, "Already up", "Something else", { { "Fine", 99, true } });

        c.show (*rig.ui);

        ASSERT_TRUE (popup.isVisible());
        EXPECT_EQ (popup.getTitle(), c.yieldsToAVisibleCard ? juce::String ("Already up") : c.title);
    }
}

TEST (TovUiActionsPopups, AnswersCloseTheCardExceptContactSupport)
{
    struct Case
    {
        int id;
        bool staysOpen;
    };
    // Only 2, contact support, keeps the card open. 99 and -1 belong to no button in popupCases
    // and must still close it, so an unknown id doesn't leave the card stuck.
    const Case cases[] = { { 2, true }, { 6, false }, { 7, false }, { 8, false }, { 40, false }, { 43, false }, { 99, false }, { -1, false } };

    // The base ends in a slash, yet the address expected below has just one before support.php, so
    // joining the two must not double it.
    const SiteForTest site ("https://example.test/");
    for (const bool withView : { true, false })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.id) + (withView ? " with the room" : " without the room"));
            ActionsRig rig;
            std::vector<juce::String> opened;
            // toString (false) leaves out query parameters, so the comparison covers the address
            // alone.
            rig.ui->openUrl = [&opened] (const juce::URL& url)
            { opened.push_back (url.toString (false)); };
            // The answers must have the same effect once view is null, so handling one must not
            // depend on it.
            if (!withView)
                rig.ui->view.reset();

            rig.ui->askDeleteTake (1);
            rig.ui->answerPopup (c.id);

            EXPECT_EQ (rig.ui->popup.isVisible(), c.staysOpen);
            EXPECT_EQ (opened, c.id == 2 ? std::vector<juce::String>{ "https://example.test/support.php" } : std::vector<juce::String>());
        }
    }
}

TEST (TovUiActionsPopups, ContactSupportWithoutASiteSaysSo)
{
    const SiteForTest site ({}); // the build's own setting
    ActionsRig rig;
    std::vector<juce::String> opened;
    rig.ui->openUrl = [&opened] (const juce::URL& url)
    { opened.push_back (url.toString (false)); };
    rig.ui->askDeleteTake (1);

    rig.ui->answerPopup (2);

    const auto base = ZB::ProductSite::baseAddress();
    EXPECT_TRUE (rig.ui->popup.isVisible());
    // The outcome depends on the build. Without an address the open card changes into an
    // explanation, no page is opened and answer 6 closes it; with one, the support page is opened
    // and the card stays up.
    if (base.isEmpty())
    {
        EXPECT_TRUE (opened.empty());
        EXPECT_EQ (rig.ui->popup.getTitle(), "No support address");
        EXPECT_EQ (rig.ui->popup.getBody(), "This build has no support address, so no support page was opened.");
        rig.ui->answerPopup (6);
        EXPECT_FALSE (rig.ui->popup.isVisible());
    }
    else
    {
        // The slash is added here, so baseAddress is expected to come without one at its end.
        EXPECT_EQ (opened, std::vector<juce::String>{ base + "/support.php" });
    }
}
} // namespace TOV_UNITY_ID
