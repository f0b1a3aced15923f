#pragma once

// Shared by the editor's tests: a processor with its editor opened and closed as a host
// does, and the start-up run to its end by calling the timers directly.

#include "audio/TestHome.h"
#include "support/MessagePump.h"
#include "audio/ZbProcessor.h"
#include "ui/editor/PluginWindow.h"
#include "ui/editor/PluginWindowFile.h"
#include "ui/editor/StartupView.h"
#include "ui/editor/TovUi.h"
#include "ui/editor/ZbEditor.h"
#include "ui/room/TovView.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace ZB::PluginWindow
{
inline void PrintTo (const Size& size, std::ostream* os)
{
    *os << size.width << "x" << size.height;
}
} // namespace ZB::PluginWindow

namespace editortest
{
/** Closes an editor as a host does: the processor is told first. */
struct EditorCloser
{
    void operator() (ZbEditor* editor) const
    {
        editor->processor.editorBeingDeleted (editor);
        delete editor;
    }
};

using EditorPtr = std::unique_ptr<ZbEditor, EditorCloser>;

/** The processor's editor as a host asks for it. The start-up gets an artwork folder that is
    not there unless one is given, so tests that are not about the artwork do not wait for
    hundreds of pictures. */
inline EditorPtr openEditor (ZbProcessor& processor, const juce::File& artFolder = {})
{
    auto* editor = dynamic_cast<ZbEditor*> (processor.createEditorIfNeeded());
    EXPECT_NE (editor, nullptr);
    if (editor != nullptr)
        editor->findArtFolder = [artFolder]
        { return artFolder; };
    return EditorPtr (editor);
}

/** Runs the editor's and the start-up view's ticks until the start-up view is gone, with a
    short sleep between them so the picture loader and the bar's easing see time pass. False
    when it did not end within the time limit (generous: the art decodes slowly on a busy
    machine, and a start-up that passes ends as soon as it is done). */
inline bool runStartup (ZbEditor& editor, int timeoutMs = 60000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) (timeoutMs * tov::test::waitScale);

    while (editor.startupView != nullptr)
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        editor.startupView->timerCallback();
        editor.timerCallback();
        juce::Thread::sleep (2);
    }

    return true;
}

/** The user area the editor fits itself to while it has no window: the display under the
    mouse. */
inline juce::Rectangle<int> displayUnderMouse()
{
    return ZB::PluginWindow::userAreaAt (ZB::PluginWindow::displaysOf (juce::Desktop::getInstance().getDisplays()),
                                         juce::Desktop::getInstance().getMousePosition());
}

inline ZB::PluginWindow::Size sizeOf (const juce::Component& c)
{
    return { c.getWidth(), c.getHeight() };
}
} // namespace editortest
