// What the room view lets go of when its close-ups are out of sight.

#include "TovView.h"

#include "ui/foundation/FittedArtCache.h"

#include <algorithm>

void TovView::releaseCloseArt()
{
    // The open close-up, and for the lamp its dark twin, keep what they draw.
    const auto shown = [this] (const juce::String& name)
    { return unit.isNotEmpty() && (name == unit || (unit == "above" && name == "above_off")); };
    const auto dropped = [&shown] (const auto& entry)
    { return !shown (entry.first); };

    std::erase_if (closeImages, dropped);
    std::erase_if (lightImages, dropped);

    // The room's own strips live under "room" and stay.
    const auto droppedSprites = [&shown] (const auto& entry)
    { return entry.first != "room" && !shown (entry.first); };
    std::erase_if (knobSprites, droppedSprites);
    std::erase_if (faderSprites, droppedSprites);
    std::erase_if (faderBackgrounds, droppedSprites);
    std::erase_if (spriteUnitsTried, [&shown] (const juce::String& name)
                   { return name != "room" && !shown (name); });

    std::erase_if (composites, dropped);
    compositeOrder.erase (std::remove_if (compositeOrder.begin(), compositeOrder.end(), [&shown] (const juce::String& key)
                                          { return !shown (key); }),
                          compositeOrder.end());
    if (unit.isEmpty())
    {
        closeComposite = {};
        compositeSource = {};
    }

    // The user's pictures keep their room warps; what close-ups made of them goes with the rest.
    for (auto& slot : frames)
    {
        std::erase_if (slot.roomWarps, [&shown] (const auto& entry) { return entry.first != "room" && !shown (entry.first); });
        std::erase_if (slot.closeWarps, dropped);
        if (!(unit.startsWith ("frame") && slot.roomWarps.count (unit) != 0))
            slot.closeOut = {};
    }

    if (fittedCache != nullptr)
        fittedCache->trim();
}
