#include "HelpMap.h"

HelpMap::HelpMap()
{
    setWantsKeyboardFocus (true);
}

bool HelpMap::hitTest (int, int)
{
    return false;
}
