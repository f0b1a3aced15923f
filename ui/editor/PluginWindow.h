#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The editor window's size rules: the fixed 38:21 proportion, its limits, fitting into a
    display and the choice of that display. Plain values in, plain values out, so the rules
    are the same whether a real display, a host's content scale or a test supplies them. */
namespace ZB::PluginWindow
{
/** A window size in whole pixels. */
struct Size
{
    int width = 0;
    int height = 0;

    bool operator== (const Size&) const = default;
};

/** Width over height. 3040 x 1680, 1064 x 588 and 570 x 315 are exact multiples. */
inline constexpr double aspectRatio = 38.0 / 21.0;

/** The largest allowed difference of width / height from the aspect ratio. */
inline constexpr double ratioTolerance = 0.02;

inline constexpr Size defaultSize{ 1064, 588 };
inline constexpr Size minimumSize{ 570, 315 };
inline constexpr Size maximumSize{ 3040, 1680 };

/** The smallest width and height a stored size may have; smaller numbers are noise. */
inline constexpr Size smallestValid{ 32, 18 };

/** A size the window file may hold and a new editor may open at: 32..3040 x 18..1680 with
    a ratio difference strictly below the tolerance. [any thread] */
bool isValid (Size size) noexcept;

/** The processor's remembered size accepts a ratio difference equal to the tolerance as
    well; otherwise the same ranges as isValid. [any thread] */
bool isStorable (Size size) noexcept;

/** The largest 38:21 size whose sides stay within the given ones, never above maximumSize:
    scale = min (height / 1680, width / 3040, 1), each side floored and at least 1.
    [any thread] */
Size largestWithin (Size bounds) noexcept;

/** The largest 38:21 size for a display's user area in screen pixels, before any conversion
    into the editor's coordinates: 80 % of the area, and at least 48 px narrower and 96 px
    lower than it; 1064 x 588 for an empty area. [any thread] */
Size displayShare (juce::Rectangle<int> userArea) noexcept;

/** The largest editor size for a display's user area, in the editor's own coordinates:
    the display share placed at the area's top-left corner, mapped by screenToLocal (the
    conversion from screen into the editor, e.g. the inverse of a host's content scale), its
    bounding box floored and fitted again with largestWithin. [any thread] */
Size maximumLocal (juce::Rectangle<int> userArea, const juce::AffineTransform& screenToLocal) noexcept;

/** The same for a component: the screen area is converted the way the framework converts a
    screen rectangle into the component, through every parent and component transform.
    [message thread] */
Size maximumLocal (const juce::Component& component, juce::Rectangle<int> userArea);

/** The editor's resize limits on one display. */
struct Limits
{
    Size minimum;
    Size maximum;
};

/** The limits for a display's local maximum: minimum 570 x 315, each side lowered to the
    maximum's when that is smaller, and the maximum itself. [any thread] */
Limits limitsFor (Size maximumLocalSize) noexcept;

/** The size a window of the given size takes on a display whose local maximum is given:
    an invalid size counts as 1064 x 588, then both sides shrink by one scale until they
    fit. Never larger than that starting size, so a later fit cannot enlarge a window that
    an earlier, smaller display shrank. [any thread] */
Size fitted (Size current, Size maximumLocalSize) noexcept;

/** The size a fit gives a window whose size the host has set. A valid size is fitted. Hosts
    that never ask the editor to constrain a drag (Ardour) hand over any size: one off the
    ratio or out of range becomes the largest 38:21 size inside it, no smaller than the
    minimum of limitsFor, and is then fitted. A host area without width or height gives
    1064 x 588, fitted. [any thread] */
Size fittedToHost (Size current, Size maximumLocalSize) noexcept;

/** The size a new editor opens at: fitted, then raised to the minimum of limitsFor when
    both sides are below it, so a tiny remembered size (valid from 38 x 21 on) does not open
    a window too small to grab. [any thread] */
Size openingSize (Size wanted, Size maximumLocalSize) noexcept;

/** One display as the desktop reports it, in screen (logical) pixels: the whole area and
    the part not covered by panels. The display's own scale is already divided out of these
    areas; a host's content scale comes in through the editor's transform instead. */
struct Display
{
    juce::Rectangle<int> totalArea;
    juce::Rectangle<int> userArea;
};

/** The desktop's displays in its list order. [message thread] */
std::vector<Display> displaysOf (const juce::Displays& displays);

/** The index of the display a window at the given screen point belongs to: the first whose
    total area contains it, else the one whose centre is nearest (distance truncated to whole
    pixels, the later display winning a tie); -1 for an empty list. [any thread] */
int chooseDisplay (const std::vector<Display>& displays, juce::Point<int> point) noexcept;

/** The user area of the chosen display; an empty rectangle when there is none. [any thread] */
juce::Rectangle<int> userAreaAt (const std::vector<Display>& displays, juce::Point<int> point) noexcept;
} // namespace ZB::PluginWindow
