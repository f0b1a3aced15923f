#include "HelpMap.h"

HelpMap::HelpMap()
{
    setWantsKeyboardFocus (true);
}
