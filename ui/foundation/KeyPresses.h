#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ZB
{
/** Whether the key press is the key with no modifier held: a shortcut with Ctrl, Alt or Shift is
    some other command. [any thread] */
inline bool isPlainKey (const juce::KeyPress& key, int code)
{
    return key.getKeyCode() == code && ! key.getModifiers().isAnyModifierKeyDown();
}
} // namespace ZB
