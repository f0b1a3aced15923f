// The main UI on a full disk: the files it rewrites keep their old content, and a save the
// user asked for says that it failed.

#include "TovUiUpdateSupport.h"

#include "support/FullDisk.h"
#include "ui/room/TovView.h"

namespace TOV_UNITY_ID
{

using namespace tovuitest;
using namespace tovupdatetest;

TEST (TovUiFullDisk, MarkersAndPresetsKeepTheirOldContentAndTheFailedSaveIsReported)
{
    TOV_RUN_IN_OWN_MOUNT_NAMESPACE();

    Rig rig;
    const tov::test::SmallTmpfs disk (AppPaths::dataDir());
    if (!disk.mounted)
        GTEST_SKIP() << disk.reason;
    auto& ui = rig.build();
    ASSERT_NE (ui.view, nullptr);
    auto& view = *ui.view;

    ASSERT_TRUE (AppPaths::replaceFileText (popupMarker(), "0.6.9"));
    const auto crunch = Presets::folder().getChildFile ("Crunch.xml");
    rig.core.engine.params.dist = 0.25f;
    ASSERT_TRUE (Presets::save (rig.core.engine.params, rig.core.metronome, crunch));
    const auto crunchText = crunch.loadFileAsString();
    ASSERT_TRUE (disk.fill());

    // The offer is announced all the same; the marker keeps the version it had.
    deliver (rig.core, offerOf ("0.7.0"));
    EXPECT_TRUE (ui.popup.isVisible());
    EXPECT_EQ (ui.popup.getTitle(), "Update available");
    EXPECT_EQ (popupMarker().loadFileAsString(), "0.6.9");
    ui.popup.onChoice (7);

    // A new preset and saving over one: both said to have failed, the old one whole.
    rig.core.engine.params.dist = 0.75f;
    view.refreshPresetFiles();
    view.paperInput.text = "Lead";
    view.paperSaveNew();
    EXPECT_EQ (view.paperMessage, "Could not save. Check the disk has free space.");
    EXPECT_FALSE (Presets::folder().getChildFile ("Lead.xml").exists());

    ASSERT_EQ (view.presetFiles.size(), 1);
    view.paperConfirmKind = 2;
    view.paperConfirmIndex = 0;
    view.paperConfirmName = "Crunch";
    view.paperConfirmFile = crunch;
    view.paperAnswer (crunch);
    EXPECT_EQ (view.paperMessage, "Could not save. Check the disk has free space.");
    EXPECT_EQ (crunch.loadFileAsString(), crunchText);
}
} // namespace TOV_UNITY_ID
