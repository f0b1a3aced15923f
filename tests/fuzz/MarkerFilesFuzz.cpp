// The small files the editor keeps in the preset folder: the onboarding progress files and
// marker, and the remembered window size. Another version, a sync tool or the user may have
// left anything in them.
#include "tests/fuzz/FuzzSupport.h"

#include "common/AppPaths.h"
#include "ui/editor/PluginWindowFile.h"
#include "ui/office/Onboarding.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const auto folder = []
    {
        const auto f = FuzzSupport::scratch().getChildFile ("Tovmark");
        f.createDirectory();
        return f;
    }();
    const auto marker = folder.getChildFile ("onboarded");

    // Both progress files hold the input; the guide resumes from them and saves its scene back.
    FuzzSupport::put (marker.getSiblingFile ("onboarded-progress"), data, size);
    FuzzSupport::put (Onboarding::Dialogue::stateFile (marker), data, size);
    marker.deleteFile();
    Onboarding::Dialogue dialogue;
    dialogue.resume (marker);
    if (dialogue.scene != 4 && dialogue.scene != 8)
        __builtin_trap();
    dialogue.save (marker);

    // The marker holding the input is rewritten by the end of the guide with a count of at least 1.
    FuzzSupport::put (marker, data, size);
    Onboarding::complete (marker);
    const auto count = AppPaths::readRegularText (marker, 4096);
    if (count.has_value() && Onboarding::readInt (*count) < 1)
        __builtin_trap();

    // The remembered window size: any size it yields is one the editor accepts.
    const auto window = folder.getChildFile ("plugin-window.xml");
    FuzzSupport::put (window, data, size);
    if (const auto read = ZB::PluginWindow::readWindowFile (window); read.has_value() && !ZB::PluginWindow::isValid (*read))
        __builtin_trap();
    return 0;
}
