#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace ZB
{
/** The software renderer a window paints its image with, through which a component can
    write opaque or premultiplied pictures straight into that image where a blit would
    otherwise convert and blend them pixel by pixel. The pixels written are the ones the
    renderer's own untransformed blit writes, under the same clip. [message thread] */
class WindowCanvas : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    WindowCanvas (const juce::Image& image, juce::Point<int> origin, const juce::RectangleList<int>& clip);
    ~WindowCanvas() override;

    /** Where a context's drawing lands when it can be written directly: a plain translation
        into the window's own image, an opaque fill colour and a clip of whole rectangles. */
    struct Target
    {
        juce::Image image;
        /** An image pixel is a drawing pixel plus this. */
        juce::Point<int> offset;
        /** In image pixels; valid until the context's state changes. */
        const juce::RectangleList<int>* clip = nullptr;
    };

    /** The target of g's context, or nothing when it is not a window canvas or a blit there
        would scale, fade, go to a transparency layer or a clip of partial pixels. */
    static std::optional<Target> directTarget (juce::Graphics& g);

    /** As g.drawImage (source, area, at sourceAt, same size) with the target's clip, for an
        RGB source: its pixels made opaque. False, with nothing written, for formats it does
        not handle. */
    static bool copyOpaque (const Target&, const juce::Image& source, juce::Rectangle<int> area, juce::Point<int> sourceAt);

    /** As copyOpaque, for a premultiplied ARGB source blended over what is there. */
    static bool blendOver (const Target&, const juce::Image& source, juce::Rectangle<int> area, juce::Point<int> sourceAt);

private:
    std::optional<Target> target() const;

    juce::Image canvasImage;

    JUCE_DECLARE_NON_COPYABLE (WindowCanvas)
};

/** LookAndFeel_V4 unchanged but for the graphics context it gives a window: a WindowCanvas.
    Set on the component that owns a window (the peer asks that one); it draws nothing of its
    own differently. Must outlive the components it is set on. [message thread] */
class WindowCanvasLook : public juce::LookAndFeel_V4
{
public:
    std::unique_ptr<juce::LowLevelGraphicsContext> createGraphicsContext (const juce::Image& imageToRenderOn, juce::Point<int> origin,
                                                                          const juce::RectangleList<int>& initialClip) override;
};

namespace WindowPixels
{
/** Writes h rows of w RGB pixels as opaque ARGB: dest and src point at the first pixel of the
    first row, each row the given stride in bytes further on. With widest false it keeps to the
    instructions every x86-64 has, as on a processor without the wider ones. */
void copyRgbRows (juce::uint8* dest, int destStride, const juce::uint8* src, int srcStride, int w, int h, bool widest = true) noexcept;

/** Blends h rows of w premultiplied ARGB pixels over ARGB ones, as PixelARGB::blend does;
    widest as for copyRgbRows. */
void blendArgbRows (juce::uint8* dest, int destStride, const juce::uint8* src, int srcStride, int w, int h, bool widest = true) noexcept;
} // namespace WindowPixels
} // namespace ZB
