#pragma once

// Shared by the tests of the main UI's update flow: a main UI on a bare core under a private
// HOME, offers, the state file, and what the two rooms' notes say.

#include "TovUiTestSupport.h"

#include "common/AppPaths.h"
#include "audio/Presets.h"
#include "support/MessagePump.h"
#include "ui/office/OfficeView.h"
#include "update/Updater.h"

#include <gtest/gtest.h>

namespace tovupdatetest
{
const juce::String goodDigest ("0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789ABCDEF");

inline UpdateCheck::Info offerOf (const juce::String& version,
                                  const juce::String& download = "https://dl.example/Tovmark.tar.xz",
                                  const juce::String& sha256 = goodDigest)
{
    UpdateCheck::Info info;
    info.version = version;
    info.download = download;
    info.sha256 = sha256;
    info.notes = "Faster start-up.";
    info.page = "https://example.com/releases/" + version;
    return info;
}

inline juce::File stateFile() { return AppPaths::dataDir().getChildFile ("update_pending.json"); }

/** The "state" member of the state file, or "(none)" when there is no readable file. */
inline juce::String savedState()
{
    if (!stateFile().existsAsFile())
        return "(none)";
    return juce::JSON::parse (stateFile().loadFileAsString()).getProperty ("state", "(unreadable)").toString();
}

inline juce::File popupMarker() { return Presets::folder().getChildFile ("update-popup-shown"); }

/** The texts of a note, for comparing both rooms' notes with one expectation. */
struct NoteTexts
{
    juce::String title, body, action, dismiss, status;

    static NoteTexts of (const ZB::Postit::Note& n) { return { n.title, n.body, n.primary, n.secondary, n.footer }; }

    bool operator== (const NoteTexts& o) const
    {
        return title == o.title && body == o.body && action == o.action && dismiss == o.dismiss && status == o.status;
    }
};

inline std::ostream& operator<< (std::ostream& os, const NoteTexts& n)
{
    return os << "[" << n.title << " | " << n.body << " | " << n.action << " | " << n.dismiss << " | " << n.status << "]";
}

/** Checks that both rooms carry the same yellow note, kept when its second label is clicked,
    and returns its texts. */
inline NoteTexts updateNoteOf (TovUi& ui)
{
    EXPECT_EQ (ui.view->note.kind, ZB::Postit::Kind::yellow);
    EXPECT_TRUE (ui.view->keepNote);
    EXPECT_EQ (ui.office->note.kind, ZB::Postit::Kind::yellow);
    const auto room = NoteTexts::of (ui.view->note);
    EXPECT_EQ (room, NoteTexts::of (ui.office->note)) << "the office's note differs from the room's";
    return room;
}

/** What the core does with a delivered offer: keep it, then hand a copy to the main UI. */
inline void deliver (TovCore& core, const UpdateCheck::Info& info)
{
    core.latestUpdate = info;
    if (core.onUpdateAvailable)
        core.onUpdateAvailable (info);
}

/** A request that runs until it is cancelled, standing in for a download in progress. */
inline std::unique_ptr<ZB::Updater::Request> runningRequest()
{
    auto request = std::make_unique<ZB::Updater::Request> ([] (ZB::Updater::Request& r)
                                                           {
        while (! r.threadShouldExit())
            r.wait (-1); },
                                                           nullptr);
    request->startThread();
    return request;
}

/** Where the companion program is looked for, for one scope. */
struct HelperAt
{
    explicit HelperAt (const juce::File& program) { ZB::Updater::setHelperForTesting (program); }
    ~HelperAt() { ZB::Updater::setHelperForTesting ({}); }
};

/** Makes the state file's path a folder with something in it, so no state can be written. */
inline void blockStateFile()
{
    stateFile().deleteFile();
    stateFile().getChildFile ("inside").create();
}
} // namespace tovupdatetest
