/*
 * Holds the arithmetic that turns a wanted, remembered or host-given window size and a display's
 * area into the size an editor may take. The path runs from a screen point to a display, from its
 * user area to a share in screen pixels, from there into the editor's coordinates as a local
 * maximum, and then through fitted, fittedToHost or openingSize to the final size. No state is
 * kept between calls, so the order is set only by which result feeds the next. Sides are floored
 * and not rounded, so a fit does not outgrow its bounds.
 */
#include "ui/editor/PluginWindow.h"

#include "common/UnityId.h"

#include <cmath>

namespace ZB::PluginWindow
{
namespace TOV_UNITY_ID
{
namespace
{
    bool withinRanges (Size size) noexcept
    {
        return size.width >= smallestValid.width && size.width <= maximumSize.width && size.height >= smallestValid.height && size.height <= maximumSize.height;
    }

    // The range check has to run first, as it does in isValid and isStorable: it guarantees a
    // height of at least 18, so the division is not by zero. 32 x 18 passes the ranges, yet its
    // 1.778 is 0.032 off 38:21 and fails.
    double ratioDifference (Size size) noexcept
    {
        return std::abs ((double) size.width / (double) size.height - aspectRatio);
    }

    int floorAtLeastOne (double value) noexcept
    {
        return std::max (1, (int) std::floor (value));
    }
} // namespace
} // namespace TOV_UNITY_ID

bool isValid (Size size) noexcept
{
    using namespace TOV_UNITY_ID;
    return withinRanges (size) && ratioDifference (size) < ratioTolerance;
}

// A size exactly at the tolerance can be stored, but fitted tests with isValid and would replace
// it with the default size.
bool isStorable (Size size) noexcept
{
    using namespace TOV_UNITY_ID;
    return withinRanges (size) && ratioDifference (size) <= ratioTolerance;
}

Size largestWithin (Size bounds) noexcept
{
    using namespace TOV_UNITY_ID;
    // The tighter side decides: bounds of 1520 x 1000 give min (0.595, 0.5, 1) = 0.5 and so 1520 x
    // 840.
    const auto scale = std::min ((double) bounds.height / maximumSize.height,
                                 std::min ((double) bounds.width / maximumSize.width, 1.0));
    return { floorAtLeastOne (maximumSize.width * scale), floorAtLeastOne (maximumSize.height * scale) };
}

Size displayShare (juce::Rectangle<int> userArea) noexcept
{
    if (userArea.getWidth() <= 0 || userArea.getHeight() <= 0)
        return defaultSize;

    // 80 % leaves room for panels JUCE cannot see on Linux (it reports the whole screen as
    // the user area); the fixed margins keep a title bar and a taskbar clear on small screens.
    const auto availableWidth = std::max (1, std::min ((int) (0.8 * userArea.getWidth()), userArea.getWidth() - 48));
    // The fixed margin wins only below 480 px of height (240 px of width): 400 px gives min (320,
    // 304) = 304. An area 96 px high or less would leave nothing or a negative side, hence the
    // lower bound of 1.
    const auto availableHeight = std::max (1, std::min ((int) (0.8 * userArea.getHeight()), userArea.getHeight() - 96));
    return largestWithin ({ availableWidth, availableHeight });
}

namespace TOV_UNITY_ID
{
namespace
{
    Size fitLocal (juce::Rectangle<float> local) noexcept
    {
        return largestWithin ({ floorAtLeastOne (local.getWidth()), floorAtLeastOne (local.getHeight()) });
    }

    juce::Rectangle<float> shareOnScreen (juce::Rectangle<int> userArea) noexcept
    {
        const auto share = displayShare (userArea);
        return juce::Rectangle<int> (userArea.getX(), userArea.getY(), share.width, share.height).toFloat();
    }
} // namespace
} // namespace TOV_UNITY_ID

Size maximumLocal (juce::Rectangle<int> userArea, const juce::AffineTransform& screenToLocal) noexcept
{
    using namespace TOV_UNITY_ID;
    // A share of 1520 x 840 under a host scale of 2 comes out as 760 x 420.
    return fitLocal (shareOnScreen (userArea).transformedBy (screenToLocal));
}

Size maximumLocal (const juce::Component& component, juce::Rectangle<int> userArea)
{
    using namespace TOV_UNITY_ID;
    return fitLocal (component.getLocalArea (nullptr, shareOnScreen (userArea)));
}

Limits limitsFor (Size maximumLocalSize) noexcept
{
    return { { std::min (maximumLocalSize.width, minimumSize.width),
               std::min (maximumLocalSize.height, minimumSize.height) },
             maximumLocalSize };
}

Size fitted (Size current, Size maximumLocalSize) noexcept
{
    using namespace TOV_UNITY_ID;
    const auto size = isValid (current) ? current : defaultSize;
    const auto scale = std::min ((double) std::max (maximumLocalSize.height, 1) / size.height,
                                 std::min ((double) std::max (maximumLocalSize.width, 1) / std::max (size.width, 1), 1.0));
    return { floorAtLeastOne (size.width * scale), floorAtLeastOne (size.height * scale) };
}

Size fittedToHost (Size current, Size maximumLocalSize) noexcept
{
    if (isValid (current) || current.width <= 0 || current.height <= 0)
        return fitted (current, maximumLocalSize);

    const auto inside = largestWithin (current);
    const auto minimum = limitsFor (maximumLocalSize).minimum;
    // 600 x 200 holds only about 361 x 200, narrower than 570, so the minimum takes its place. A
    // minimum lowered until it is itself invalid becomes the default inside fitted and shrinks
    // from there.
    if (inside.width < minimum.width || inside.height < minimum.height)
        return fitted (minimum, maximumLocalSize);
    return fitted (inside, maximumLocalSize);
}

Size openingSize (Size wanted, Size maximumLocalSize) noexcept
{
    const auto size = fitted (wanted, maximumLocalSize);
    const auto minimum = limitsFor (maximumLocalSize).minimum;

    // setBounds bypasses the constrainer, so a remembered 38 x 21 would open as a window no
    // one can grab. Both sides below the minimum marks such a size; one pixel short on one
    // side is only the rounding of a fit to a small display and stays as it is.
    if (size.width < minimum.width && size.height < minimum.height)
        return minimum;
    return size;
}

std::vector<Display> displaysOf (const juce::Displays& displays)
{
    std::vector<Display> result;
    for (const auto& display : displays.displays)
        result.push_back ({ display.totalArea, display.userArea });
    return result;
}

int chooseDisplay (const std::vector<Display>& displays, juce::Point<int> point) noexcept
{
    for (size_t i = 0; i < displays.size(); ++i)
        if (displays[i].totalArea.contains (point))
            return (int) i;

    int best = -1;
    juce::int64 bestDistance = 0;
    for (size_t i = 0; i < displays.size(); ++i)
    {
        const auto& area = displays[i].totalArea;
        const auto dx = (double) (area.getX() + area.getWidth() / 2) - point.x;
        const auto dy = (double) (area.getY() + area.getHeight() / 2) - point.y;
        // Truncation widens the tie: 100.2 and 100.9 both count as 100, and the later display is
        // taken.
        const auto distance = (juce::int64) std::sqrt (dx * dx + dy * dy);

        // <= so that of equally near displays the later one wins.
        if (best < 0 || distance <= bestDistance)
        {
            best = (int) i;
            bestDistance = distance;
        }
    }
    return best;
}

juce::Rectangle<int> userAreaAt (const std::vector<Display>& displays, juce::Point<int> point) noexcept
{
    const auto index = chooseDisplay (displays, point);
    // An empty area is a usable answer: displayShare turns it into the default size.
    return index < 0 ? juce::Rectangle<int>() : displays[(size_t) index].userArea;
}
} // namespace ZB::PluginWindow
