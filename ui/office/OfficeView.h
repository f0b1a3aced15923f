#pragma once

#include "ui/foundation/Postit.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace ZB
{
class VisualActivity;
}

/** The office: the second room, a photographed office with a telephone on the desk and a
    post-it on the wall, shown in one of three views (the whole office, the telephone, the
    note). Its pictures and geometry come from the UI art folder and share one reference
    canvas, fitted over the view by the cover rule.

    It acts on nothing itself: the main UI installs its hooks. Pages and the support e-mail
    go to the system through ZB::Sys::openExternal. [message thread] */
class OfficeView : public juce::Component,
                   public juce::Timer
{
public:
    enum class View
    {
        wide,
        phone,
        noteCloseUp
    };

    /** One telephone key: the row takes clicks and hover, the key cap glows. Reference units. */
    struct PhoneKey
    {
        juce::String name;
        juce::Rectangle<float> row;
        juce::Rectangle<float> key;
    };

    /** Where the note of one colour sits: the wide patch picture at the box's top left, the
        text quads of both views, and the two pictures. Reference units. */
    struct NotePatch
    {
        juce::Rectangle<int> box;
        std::array<juce::Point<float>, 4> quad{};
        std::array<juce::Point<float>, 4> closeQuad{};
        juce::Image image;
        juce::Image closeImage;
    };

    OfficeView();
    ~OfficeView() override;

    //==============================================================================
    // Hooks; an empty hook makes its gesture do nothing (except onSupport, see dial).
    std::function<void()> onBack;
    std::function<void()> onSupport;
    std::function<void (bool)> onUpdateChoice;
    std::function<void (const juce::KeyPress&)> onKey;
    std::function<void()> onHelpChip;
    std::function<void()> onHelpDismiss;

    //==============================================================================
    /** Loads (or reloads) the pictures, "office.json" and "office_note.json" from the folder.
        Whatever is missing or malformed keeps its default; never fails as a whole. */
    void load (const juce::File& folder);

    /** The patch of the note's colour, or nullptr when that colour has none. */
    const NotePatch* notePatch() const;

    /** Reference units to view pixels: cover fit, centred both ways. Computed from the
        current size each time it is asked. */
    juce::AffineTransform viewTransform() const;

    /** Renders the note's flat sheets again when its stamp changed. */
    void refreshNoteFlats();

    /** What the telephone key of that name does: support and bug go to onSupport (or, without
        it, the pre-filled support e-mail); website, manual and whatsnew open the site's pages.
        A key that needs an address this build does not have opens nothing and puts a line
        saying so in notice. Other names do nothing. */
    void dial (const juce::String& name);

    //==============================================================================
    void paint (juce::Graphics&) override;
    /** The back key labelled for the view, the help chip (wide view) and the note on the wall
        (wide view). */
    void drawChrome (juce::Graphics&);
    /** Places backKey and draws it with the label. */
    void drawBackKey (juce::Graphics&, const juce::String& label);
    /** The glows of the hovered and the last pressed telephone keys. */
    void drawPhone (juce::Graphics&);

    /** The back key's body and label colours for a hover glow and a press flash: hover
        lightens the key toward white, the press darkens it. */
    static juce::Colour backKeyBody (float glow, float flash);
    static juce::Colour backKeyLabel (float glow, float flash);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    /** Every key goes to onKey; only F1 without modifiers counts as used, and only with onKey
        installed. */
    bool keyPressed (const juce::KeyPress&) override;
    /** Back to the wide view with nothing highlighted, its note picture drawn afresh. The
        main UI calls it whenever it shows the office. [message thread] */
    void showWideView();

    /** Every 33 ms while the office shows: back key glow and flash, key afterglow, entrance. */
    void timerCallback() override;

    //==============================================================================
    // What load reads.
    juce::Image officeImage, wideImage, phoneImage;
    juce::Point<float> refSize{ 1900.0f, 1050.0f };
    juce::Rectangle<float> phoneBox, phoneBody;
    std::vector<PhoneKey> keys;
    std::map<juce::String, NotePatch> notePatches;
    juce::String diagnostic;

    /** Takes the product's logo (its visible part as a drawable) and its width-to-height
        ratio, then repaints; a null drawable leaves the office without a logo. */
    void setLogo (std::unique_ptr<juce::Drawable> drawable, float aspect);
    std::unique_ptr<juce::Drawable> logo;
    float logoAspect = 0.0f;

    // The note on the wall and its renderings.
    ZB::Postit::Note note;
    juce::Image wideFlat, closeFlat;
    juce::String flatStamp;
    juce::Image wideQuadCache, closeQuadCache;
    juce::String wideQuadKey, closeQuadKey;

    // View state.
    View view = View::wide;
    bool phoneHover = false;
    juce::String hoveredKey;
    juce::String statusKey;
    float statusAlpha = 0.0f;
    juce::Rectangle<float> backKey;
    bool backHover = false;
    bool backPressed = false;
    float backGlow = 0.0f;
    float pressFlash = 0.0f;
    juce::Rectangle<float> helpChip;
    bool helpOpen = false;
    float entranceFade = 0.0f;

    /** A line telling that a pressed key could not open anything because this build has no
        site (or support) address; empty otherwise. Cleared by the next click. */
    juce::String notice;
    /** Where the last paint showed the notice, view pixels; empty when none was shown. */
    juce::Rectangle<float> noticePlate;

private:
    bool noteShown() const;
    /** The first label (1), the second (2) or neither (0) under a view point in the note
        close-up; 0 too when the note or its patch is missing or the point is off the note. */
    int closeUpLabelAt (juce::Point<float> p) const;
    /** The note's point in the flat 720 x 720 sheet, when it lies on the close-up's note. */
    bool closeUpSheetPoint (juce::Point<float> p, juce::Point<double>& sheet) const;
    void drawNotice (juce::Graphics&);

    std::unique_ptr<ZB::VisualActivity> visualActivity;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OfficeView)
};
