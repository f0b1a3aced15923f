// The hooks the main UI installs reach the actions they stand for: each row calls one hook the
// way its caller would and looks for that action's effect.

#include "TovUiTestSupport.h"

#include "audio/Presets.h"

namespace TOV_UNITY_ID
{

namespace
{
using tovuitest::Rig;

// A row keeps the trigger and the check apart, so the loop can run every hook the same way. The
// lambdas capture nothing and get the objects of the current run as arguments, so the table can be
// built before any Rig exists.
struct HookCase
{
    // Points at a string literal, so it stays valid for the whole run. It serves only to label a
    // failure.
    const char* name;
    std::function<void (TovUi&, TovView&)> call;
    // Gets the Rig as well, because some effects land in rig.core rather than in the UI. The
    // "status" row also triggers its hook here, since call is given no Rig.
    std::function<bool (TovUi&, Rig&)> happened;
};

TEST (TovUiWiring, EachRoomAndOfficeHookReachesItsAction)
{
    // Where a starting value could pass by itself, the row moves it first: "reset" sets dist to
    // 0.1, then expects 0.8 in both the engine and the drive control. "tape level" uses
    // sendNotificationSync so that the slider's listeners have run before the check reads the
    // level.
    const std::vector<HookCase> cases {
        { "mono", [] (TovUi&, TovView& v) { v.onMono(); },
          [] (TovUi& ui, Rig&) { return ui.engine.params.mono.load() && ui.view->monoOn; } },
        { "power off", [] (TovUi&, TovView& v) { v.onPower (false); },
          [] (TovUi& ui, Rig&) { return ui.engine.params.powerOff.load(); } },
        { "delay hold", [] (TovUi&, TovView& v) { v.onDelayHold (true); },
          [] (TovUi& ui, Rig&) { return ui.engine.params.delayHold.load() && ui.delayToggle.getToggleState(); } },
        { "reset", [] (TovUi& ui, TovView& v) { ui.engine.params.dist = 0.1f; v.onReset(); },
          [] (TovUi& ui, Rig&) { return ui.engine.params.dist.load() == 0.8f && ui.drive.getValue() == 0.8; } },
        { "save preset", [] (TovUi&, TovView& v) { v.onSavePreset ("wired"); },
          [] (TovUi&, Rig&) { return Presets::folder().getChildFile ("wired.xml").existsAsFile(); } },
        // A name starting with "~" is a file of the folder like any other, never a home path.
        { "save preset named with a tilde", [] (TovUi&, TovView& v) { v.onSavePreset ("~tilde"); },
          [] (TovUi&, Rig&)
          {
              // JUCE's getChildFile takes a leading "~" as an absolute path on macOS and Linux, so
              // the expected path is joined as text. The working directory is checked too, as a
              // bare "~tilde.xml" could resolve there.
              const auto cwd = juce::File::getCurrentWorkingDirectory().getFullPathName();
              return juce::File (Presets::folder().getFullPathName() + "/~tilde.xml").existsAsFile()
                     && ! juce::File (cwd + "/~tilde.xml").exists();
          } },
        { "save over writes the listed file itself",
          [] (TovUi&, TovView& v)
          {
              // The upper-case extension shows whether the save keeps the file it was handed or
              // builds a new name ending in ".xml".
              const auto upper = Presets::folder().getChildFile ("Foo.XML");
              // This placeholder is 10 characters long, so the later test for more than 100 passes
              // only if the save replaced the content.
              upper.replaceWithText ("<Tovmark/>");
              v.onSavePresetTo (upper);
          },
          [] (TovUi&, Rig&)
          {
              return Presets::folder().getChildFile ("Foo.XML").loadFileAsString().length() > 100
                     && ! Presets::folder().getChildFile ("Foo.xml").exists();
          } },
        { "save over refuses a file outside the folder",
          [] (TovUi&, TovView& v) { v.onSavePresetTo (Presets::folder().getParentDirectory().getChildFile ("outside.xml")); },
          [] (TovUi&, Rig&) { return ! Presets::folder().getParentDirectory().getChildFile ("outside.xml").exists(); } },
        { "delete preset named with a tilde",
          [] (TovUi&, TovView& v)
          {
              const juce::File tilde (Presets::folder().getFullPathName() + "/~gone.xml");
              // The file must exist before the delete, or the check for its absence would pass
              // with nothing done.
              tilde.replaceWithText ("<Tovmark/>");
              v.onDeletePreset (tilde);
          },
          [] (TovUi&, Rig&) { return ! juce::File (Presets::folder().getFullPathName() + "/~gone.xml").exists(); } },
        { "delete take asks", [] (TovUi&, TovView& v) { v.onDeleteTake (3); },
          [] (TovUi& ui, Rig&) { return ui.popup.isVisible() && ui.popup.getTitle() == "Delete take 3?"; } },
        { "remove recent asks", [] (TovUi&, TovView& v) { v.onRemoveRecent (2, {}); },
          [] (TovUi& ui, Rig&) { return ui.popup.isVisible() && ui.popup.getTitle() == "Remove 2 from the list?"; } },
        { "audio setup", [] (TovUi&, TovView& v) { v.onAudioSetup(); },
          [] (TovUi& ui, Rig&) { return ui.popup.getTitle() == "Audio settings are in your DAW"; } },
        { "office", [] (TovUi&, TovView& v) { v.onOffice(); },
          [] (TovUi& ui, Rig&) { return ui.officeShown && ui.office->isVisible(); } },
        { "office back", [] (TovUi& ui, TovView&) { ui.showOffice (true); ui.office->onBack(); },
          [] (TovUi& ui, Rig&) { return ! ui.officeShown && ! ui.office->isVisible(); } },
        { "office support", [] (TovUi& ui, TovView&) { ui.office->onSupport(); },
          [] (TovUi& ui, Rig&) { return ui.supportCard.isVisible(); } },
        { "support closes", [] (TovUi& ui, TovView&) { ui.office->onSupport(); ui.supportCard.onClose(); },
          [] (TovUi& ui, Rig&) { return ! ui.supportCard.isVisible(); } },
        { "update card not yet", [] (TovUi& ui, TovView&) { ui.updateCard.setVisible (true); ui.cardInstallPending = true; ui.updateCard.onNotYet(); },
          [] (TovUi& ui, Rig&) { return ! ui.updateCard.isVisible() && ! ui.cardInstallPending; } },
        { "popup answer", [] (TovUi& ui, TovView& v) { v.onAudioSetup(); ui.popup.onChoice (6); },
          [] (TovUi& ui, Rig&) { return ! ui.popup.isVisible(); } },
        { "status", [] (TovUi&, TovView&) {},
          [] (TovUi& ui, Rig& rig) { rig.core.onStatus ("Sounds loaded."); return ui.statusLabel.getText() == "Sounds loaded."; } },
        { "tape level", [] (TovUi& ui, TovView& v) { v.sliders["tape_LEVEL"]->setValue (0.25, juce::sendNotificationSync); },
          [] (TovUi&, Rig& rig) { return std::abs (rig.core.tape.level.load() - 0.25f) < 1.0e-6f; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new Rig for each row keeps flags such as mono or an open popup from carrying over into
        // the next check.
        Rig rig;
        auto& ui = rig.build();
        c.call (ui, *ui.view);
        // EXPECT rather than ASSERT lets the remaining rows run after a failure.
        EXPECT_TRUE (c.happened (ui, rig));
    }
}
} // namespace
} // namespace TOV_UNITY_ID
