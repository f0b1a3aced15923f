/*
 * Shows the support form as a card over a dimmed window and sends it to the server. Three members
 * drive what is seen: sending, ticket (above 0 once a request has been accepted) and status (the
 * line of error text). submit() checks the fields, posts them from a worker thread and brings the
 * outcome back to the message thread, where these members change; resized() and repaint() must
 * follow, because resized() also sets the button's label and hides the fields. SupportGeometry is
 * worked out afresh by both resized() and paint(), which keeps the painted labels beside their
 * editors.
 */
#include "SupportCard.h"

#include "ui/office/ServerApi.h"
#include "update/ProductSite.h"
#include "common/Sys.h"
#include "common/UnityId.h"

namespace TOV_UNITY_ID
{
namespace
{
const juce::Colour supportAmber (0xffffb452);

/** The card and its inner area for a component of the given size. */
struct SupportGeometry
{
    // What the message box needs to show its hint whole and a line more: the top indent and
    // three lines of its 15-point font.
    static constexpr float messageAtLeast = 60.0f;

    // The outer size cw, ch may be negative in a tiny window, while the inner size iw, ih is held
    // at 0 or more.
    float x, y, cw, ch;
    float left, top, iw, ih, innerBottom, fieldTop;
    float belowMessage; // from the message box's bottom to the inner area's bottom

    // At 315 high the first layout gives a card of 275, with the inner area from 38 to 277 and the
    // message box from 180 to 197: only 17 high. The second gives a card of 299, the inner area
    // from 26 to 289 and the box from 160 to 221: 61, just over the minimum.
    explicit SupportGeometry (float width, float height)
    {
        place (width, height, 40.0f, 62.0f, 80.0f);
        // A short window (the editor's smallest is 315 high) left the message box a single
        // line: the card then takes more of the window and closes up above and below the box.
        if (messageHeight() < messageAtLeast)
            place (width, height, 16.0f, 54.0f, 68.0f);
    }

    void place (float width, float height, float margins, float header, float below)
    {
        // The card's own size may go negative in a tiny window; only what is applied is
        // held at 0, so the inner area stays where the centring puts it.
        cw = juce::jmin (width - 40.0f, 560.0f);
        // The card stops growing at 560 x 440. At that size the inner area is 516 x 404 and the
        // message box 182 high.
        ch = juce::jmin (height - margins, 440.0f);
        x = width / 2.0f - cw / 2.0f;
        y = height / 2.0f - ch / 2.0f;
        left = x + 22.0f;
        top = y + 18.0f;
        iw = juce::jmax (cw - 44.0f, 0.0f);
        ih = juce::jmax (ch - 36.0f, 0.0f);
        innerBottom = top + ih;
        fieldTop = top + juce::jmin (ih, header);
        belowMessage = below;
    }

    // The offset of 80 is two field rows of 40 each, the email and the subject.
    float messageTop() const { return fieldTop + 80.0f; }
    float messageHeight() const { return innerBottom - belowMessage - messageTop(); }

    /** Top of the button row; the status line ends there too. */
    float rowTop() const { return innerBottom - juce::jmin (ih, 58.0f); }
};

// Rounds to whole pixels and turns a negative size into 0, so callers may pass the raw differences
// of a window too small for the layout.
void placeSupportPart (juce::Component& c, float x, float y, float w, float h)
{
    c.setBounds (juce::roundToInt (x), juce::roundToInt (y), juce::jmax (juce::roundToInt (w), 0), juce::jmax (juce::roundToInt (h), 0));
}

juce::String supportTrimmed (const juce::TextEditor& editor)
{
    return editor.getText().trim();
}
} // namespace
} // namespace TOV_UNITY_ID

SupportCard::SupportCard()
{
    using namespace TOV_UNITY_ID;
    // The card takes clicks on its own area too, so they do not fall through to what lies behind
    // it.
    setInterceptsMouseClicks (true, true);
    setAlwaysOnTop (true);

    const auto hint = juce::Colours::white.withAlpha ((juce::uint8) 0x59);
    const std::pair<juce::TextEditor*, const char*> editors[] = {
        { &emailEditor, "you@example.com - where the answer goes" },
        { &subjectEditor, "A few words" },
        { &messageEditor, "What you did, what happened, what you expected - or just the question." },
    };
    for (const auto& [editor, text] : editors)
    {
        editor->setFont (juce::Font (15.0f));
        style (*editor);
        editor->setTextToShowWhenEmpty (text, hint);
        // Escape goes on to the card, which closes in every state.
        editor->setEscapeAndReturnKeysConsumed (false);
        addAndMakeVisible (*editor);
    }
    // The message box paints its hint itself, in paintOverChildren(), and needs the colour there.
    messageEditor.hintColour = hint;
    messageEditor.setMultiLine (true, true);
    // Return makes a new line in the message; it does not send the form.
    messageEditor.setReturnKeyStartsNewLine (true);

    sendButton.setColour (juce::TextButton::buttonColourId, supportAmber);
    sendButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff1a1208));
    sendButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff1a1208));
    notNowButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff23232c));
    notNowButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    notNowButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    addAndMakeVisible (sendButton);
    addAndMakeVisible (notNowButton);

    sendButton.onClick = [this]
    { submit(); };
    notNowButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
}

// Replaces the base editor's version to show a hint of several lines, so it also has to draw the
// outline that version would have drawn. The hint shows only while the box is empty and unfocused.
void SupportCard::MessageEditor::paintOverChildren (juce::Graphics& g)
{
    const auto hint = getTextToShowWhenEmpty();
    if (hint.isNotEmpty() && !hasKeyboardFocus (false) && getTotalNumChars() == 0)
    {
        const auto font = getFont();
        // Starts at the same indents as typed text, so the hint sits where the first words will
        // appear; 4 pixels stay free on the right.
        const juce::Rectangle<int> area (getLeftIndent(), getTopIndent(), getWidth() - getLeftIndent() - 4, getHeight() - getTopIndent());
        if (!area.isEmpty())
        {
            // Word-wrapped as typed text would be, and cut at the field's bottom.
            juce::GlyphArrangement lines;
            // The y passed here is the baseline of the first line, hence the ascent added to the
            // top.
            lines.addJustifiedText (font, hint, (float) area.getX(), (float) area.getY() + font.getAscent(), (float) area.getWidth(), juce::Justification::left);
            // Restores the clip region at the end of this block, so the outline below is drawn
            // over the full box.
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (area);
            g.setColour (hintColour);
            lines.draw (g);
        }
    }
    getLookAndFeel().drawTextEditorOutline (g, getWidth(), getHeight(), *this);
}

void SupportCard::style (juce::TextEditor& editor)
{
    using namespace TOV_UNITY_ID;
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff1c1c24));
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x24));
    editor.setColour (juce::TextEditor::focusedOutlineColourId, supportAmber);
    editor.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    editor.setColour (juce::CaretComponent::caretColourId, supportAmber);
    if (editor.getLeftIndent() != 10 || editor.getTopIndent() != 6)
        editor.setIndents (10, 6); // lays the text out again and repaints
}

// Used both for the request and for the card's bottom line, so the user sees exactly the build
// text that is sent.
juce::String SupportCard::buildText()
{
    return juce::String (TOV_VERSION_STRING) + " vst3";
}

juce::String SupportCard::osText()
{
    return ZB::Sys::osText();
}

// Checks the fields from top to bottom and reports only the first problem. Once they pass, the
// request runs on its own thread, because ServerApi::post() blocks until there is a reply or a
// deadline passes.
void SupportCard::submit()
{
    using namespace TOV_UNITY_ID;
    // The button can still be clicked while it reads "Sending...", so a second click ends here
    // instead of posting twice.
    if (sending)
        return;

    const auto email = supportTrimmed (emailEditor);
    const auto subject = supportTrimmed (subjectEditor);
    const auto message = supportTrimmed (messageEditor);

    // Leaves the fields as typed. Nothing in the layout depends on status, so a repaint is enough.
    const auto refuse = [this] (const char* text)
    {
        status = text;
        repaint();
    };
    // Without a site the form has nowhere to go; say so rather than blame the connection.
    if (ZB::ProductSite::baseAddress().isEmpty())
        return refuse ("This build has no support address to send to.");
    if (!email.containsChar ('@') || email.length() <= 4)
        return refuse ("Your email first - it is where the answer goes.");
    if (subject.isEmpty())
        return refuse ("Give it a subject - a few words.");
    // Needs 10 characters after trimming: "it crashes" just passes.
    if (message.length() <= 9)
        return refuse ("Say a little more about it.");

    sending = true;
    // Removes the error of an earlier attempt, which would otherwise stay on show during this one.
    status = {};
    resized();
    repaint();

    // The var takes shared ownership of the object, so there is no delete. The properties are
    // filled in before the thread starts; the worker only reads them.
    auto* fields = new juce::DynamicObject();
    const juce::var body (fields);
    fields->setProperty ("email", email);
    fields->setProperty ("subject", subject);
    fields->setProperty ("message", message);
    fields->setProperty ("build", buildText());
    fields->setProperty ("os", osText());

    // The worker carries the SafePointer along but never looks into it; that happens on the
    // message thread, where components live. With no cancellation passed, closing the card does
    // not stop the request.
    const auto started = juce::Thread::launch ([body, safe = juce::Component::SafePointer<SupportCard> (this)]
                                               {
        auto response = ServerApi::post ("support", body, false, nullptr);
        juce::MessageManager::callAsync ([safe, response = std::move (response)]
                                         {
            // The card may have been deleted while the request ran; the reply is then dropped.
            auto* card = safe.getComponent();
            if (card == nullptr)
                return;
            card->sending = false;
            // The ticket is raised to at least 1 because a value above 0 is what marks the form as
            // sent, even if the reply carries no number.
            if (response.ok)
                card->ticket = juce::jmax ((int) response.json.getProperty ("ticket", 0), 1);
            else
                card->status = response.message.isNotEmpty() ? response.message
                                                             : juce::String ("Could not reach the server. Try again in a minute.");
            card->resized();
            card->repaint(); }); });

    // No worker, no reply: the card must not stay in its sending state for good.
    if (!started)
    {
        sending = false;
        status = "Could not reach the server. Try again in a minute.";
        resized();
        repaint();
    }
}

// Escape reaches the card from the text fields because they do not consume it. With a modifier
// held it is left to others; without one it counts as used even when onClose is empty.
bool SupportCard::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey || key.getModifiers().isAnyModifierKeyDown())
        return false;
    if (onClose)
        onClose();
    return true;
}

// Does more than place the children: it brings the fields, the button's label and its action in
// line with sending and ticket. A change of either needs a call here even though the size is the
// same.
void SupportCard::resized()
{
    using namespace TOV_UNITY_ID;
    const SupportGeometry g ((float) getWidth(), (float) getHeight());
    const bool sent = ticket > 0;

    // Hidden, not cleared: paint() still reads the email field to say where the answer goes.
    for (auto* editor : std::initializer_list<juce::TextEditor*>{ &emailEditor, &subjectEditor, &messageEditor })
        editor->setVisible (!sent);
    // The 120 on the left is the label column; paint() draws labels 112 wide there, leaving a gap
    // of 8.
    placeSupportPart (emailEditor, g.left + 120.0f, g.fieldTop, g.iw - 120.0f, 30.0f);
    placeSupportPart (subjectEditor, g.left + 120.0f, g.fieldTop + 40.0f, g.iw - 120.0f, 30.0f);
    placeSupportPart (messageEditor, g.left + 120.0f, g.messageTop(), g.iw - 120.0f, g.messageHeight());

    const auto sw = juce::jmin (g.iw, 110.0f);
    // In a full row of 58 the buttons are 36 high, and the 22 left below hold the build line.
    const auto rowHeight = juce::jmax (juce::jmin (g.ih, 58.0f) - 22.0f, 0.0f);
    placeSupportPart (sendButton, g.left + g.iw - sw, g.rowTop(), sw, rowHeight);

    const juce::String label = sent ? "Done" : sending ? "Sending..."
                                                       : "Send";
    if (sendButton.getButtonText() != label)
    {
        sendButton.setButtonText (label);
        sendButton.repaint();
    }
    if (sent)
        sendButton.onClick = [this]
        {
            if (onClose)
                onClose();
        };
    else
        sendButton.onClick = [this]
        { submit(); };

    // Send takes its width first, then the gap, and "Not now" gets what remains up to 110. With an
    // inner width of 516 it runs from 286 to 396 and Send starts at 406; with 150 it shrinks to
    // 30.
    const auto rest = g.iw - sw;
    const auto gap = juce::jmin (rest, 10.0f);
    const auto nw = juce::jmin (rest - gap, 110.0f);
    placeSupportPart (notNowButton, g.left + rest - gap - nw, g.rowTop(), nw, rowHeight);
    notNowButton.setVisible (!sent);
}

void SupportCard::paint (juce::Graphics& gr)
{
    using namespace TOV_UNITY_ID;
    gr.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x73));

    const SupportGeometry g ((float) getWidth(), (float) getHeight());
    // Holds the size at 0 where the geometry may have gone negative.
    const juce::Rectangle<float> card (g.x, g.y, juce::jmax (g.cw, 0.0f), juce::jmax (g.ch, 0.0f));
    gr.setColour (juce::Colour (0xf0121218));
    gr.fillRoundedRectangle (card, 14.0f);
    gr.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x29));
    gr.drawRoundedRectangle (card, 14.0f, 1.0f);

    // Consumed from the top by the headings: 16 + 4 + 30 = 50, which stays clear of the first
    // field at 62, or at 54 in the tight layout. Taller headings would run into the fields there.
    auto inner = juce::Rectangle<float> (g.left, g.top, g.iw, g.ih);
    gr.setColour (supportAmber);
    gr.setFont (juce::Font (12.0f, juce::Font::bold));
    gr.drawText ("SUPPORT", inner.removeFromTop (16.0f), juce::Justification::topLeft, true);
    inner.removeFromTop (4.0f);
    gr.setColour (juce::Colours::white);
    gr.setFont (juce::Font (22.0f, juce::Font::bold));
    gr.drawText (ticket > 0 ? "Sent - ticket #" + juce::String (ticket) : juce::String ("Tell us what happened"),
                 inner.removeFromTop (30.0f),
                 juce::Justification::topLeft,
                 true);

    gr.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xd1));
    gr.setFont (juce::Font (14.0f));
    if (ticket > 0)
    {
        inner.removeFromTop (6.0f);
        const auto text = "The answer comes to " + supportTrimmed (emailEditor) + ". The build details went with it, so there is nothing else to send.";
        gr.drawFittedText (text, inner.removeFromTop (44.0f).toNearestInt(), juce::Justification::topLeft, 3, 1.0f);
    }
    else
    {
        // Placed by the same 40-pixel steps as the editors in resized(); a change to the row
        // spacing has to be made in both.
        const char* labels[] = { "Your email", "Subject", "What happened" };
        for (int i = 0; i < 3; ++i)
            gr.drawText (labels[i], juce::Rectangle<float> (g.left, g.fieldTop + 40.0f * (float) i, 112.0f, 22.0f), juce::Justification::centredLeft, true);
    }

    if (status.isNotEmpty())
    {
        const auto row = juce::jmin (g.ih, 58.0f);
        gr.setColour (juce::Colour (0xffff5a28));
        gr.setFont (juce::Font (13.0f));
        gr.drawFittedText (status, juce::Rectangle<float> (g.left, g.innerBottom - row, g.iw, juce::jmax (row - 36.0f, 0.0f)).toNearestInt(), juce::Justification::centredLeft, 2);
    }

    gr.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
    gr.setFont (juce::Font (12.0f));
    // Names the same two values that submit() adds to the request, in the lowest 14 pixels of the
    // inner area.
    gr.drawText ("Goes with it: build " + buildText() + " on " + osText(),
                 juce::Rectangle<float> (g.left, g.innerBottom - juce::jmin (g.ih, 14.0f), g.iw, juce::jmin (g.ih, 14.0f)),
                 juce::Justification::centredLeft,
                 true);
}
