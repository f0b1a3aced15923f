/*
 * Lets painting code write picture rows straight into the image being rendered, bypassing the
 * general renderer while the drawing state is simple enough. createGraphicsContext supplies a
 * WindowCanvas; a paint routine asks directTarget for a Target and passes it to copyOpaque or
 * blendOver, which cut the area to the clip in writeWithin and hand each rectangle to
 * WindowPixels. An empty Target or a false result means that nothing was written and the caller
 * has to draw the ordinary way. A Target points into the current graphics state, so it must be
 * used before that state changes.
 */
#include "ui/foundation/WindowCanvas.h"

#include "common/UnityId.h"

#include <cstring>

#if defined(__SSE2__) && JUCE_LITTLE_ENDIAN
    #define TOV_WINDOW_SSE2 1
    #include <emmintrin.h>
    #if defined(__GNUC__) || defined(__clang__)
        // The byte shuffle and the wider blend are built for SSSE3 and AVX2 alone and taken
        // where the processor has them.
        #define TOV_WINDOW_SSSE3 1
        #include <immintrin.h>
    #endif
#endif

namespace TOV_UNITY_ID
{
namespace
{
using RectangleRegion = juce::RenderingHelpers::ClipRegions<juce::RenderingHelpers::SoftwareRendererSavedState>::RectangleListRegion;

/** One RGB pixel (blue, green, red in memory) as the opaque ARGB pixel JUCE makes of it. */
inline juce::uint32 opaqueOf (const juce::uint8* p) noexcept
{
    // Bytes 10 20 30 (hex) in memory become 0xff302010.
    return 0xff000000u | ((juce::uint32) p[juce::PixelRGB::indexR] << 16) | ((juce::uint32) p[juce::PixelRGB::indexG] << 8)
           | (juce::uint32) p[juce::PixelRGB::indexB];
}

void copyRgbRow (juce::uint8* dest, const juce::uint8* src, int w) noexcept
{
    int x = 0;
#if TOV_WINDOW_SSE2
    // Four pixels a step from a 16-byte read: pixel i moves from byte 3i to byte 4i. The read
    // reaches 4 bytes past the four pixels, so the last five or fewer go one by one.
    const auto m0 = _mm_setr_epi32 (0x00ffffff, 0, 0, 0);
    const auto m1 = _mm_setr_epi32 (0, 0x00ffffff, 0, 0);
    const auto m2 = _mm_setr_epi32 (0, 0, 0x00ffffff, 0);
    const auto m3 = _mm_setr_epi32 (0, 0, 0, 0x00ffffff);
    const auto alpha = _mm_set1_epi32 ((int) 0xff000000u);
    // The 16 bytes read from 3x end on the first byte of pixel x + 5, hence six pixels must
    // remain. A row of 10 takes steps at 0 and 4 and leaves two; a row of 9 takes one step and
    // leaves five.
    for (; x + 6 <= w; x += 4)
    {
        const auto v = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (src + 3 * x));
        // Shifting the register left by i bytes brings pixel i to its place: pixel 1 goes from
        // bytes 3-5 to bytes 4-6, and its mask drops the neighbours.
        auto out = _mm_or_si128 (_mm_and_si128 (v, m0), _mm_and_si128 (_mm_slli_si128 (v, 1), m1));
        out = _mm_or_si128 (out, _mm_and_si128 (_mm_slli_si128 (v, 2), m2));
        out = _mm_or_si128 (out, _mm_and_si128 (_mm_slli_si128 (v, 3), m3));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest + 4 * x), _mm_or_si128 (out, alpha));
    }
#endif
    for (; x < w; ++x)
    {
        const auto p = opaqueOf (src + 3 * x);
        // Copying through memcpy makes no demand on the alignment of dest.
        std::memcpy (dest + 4 * x, &p, 4);
    }
}

// Declared ahead because the AVX2 version passes its leftover pixels to it.
void blendArgbRow (juce::uint8* dest, const juce::uint8* src, int w) noexcept;

#if TOV_WINDOW_SSSE3
// Gives the same pixels as copyRgbRow with one shuffle in place of the shifts and masks. It may
// run only after haveSsse3 has said yes, since the attribute lets the compiler use SSSE3
// instructions anywhere in it.
__attribute__ ((target ("ssse3"))) void copyRgbRowSsse3 (juce::uint8* dest, const juce::uint8* src, int w) noexcept
{
    int x = 0;
    // An index of -1 makes the shuffle write a zero byte, which the OR with alpha then fills with
    // 0xff.
    const auto spread = _mm_setr_epi8 (0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const auto alpha = _mm_set1_epi32 ((int) 0xff000000u);
    for (; x + 6 <= w; x += 4)
    {
        const auto v = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (src + 3 * x));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest + 4 * x), _mm_or_si128 (_mm_shuffle_epi8 (v, spread), alpha));
    }
    for (; x < w; ++x)
    {
        const auto p = opaqueOf (src + 3 * x);
        std::memcpy (dest + 4 * x, &p, 4);
    }
}

bool haveSsse3() noexcept
{
    // The processor is asked once, on the first call; later calls read the stored answer.
    static const bool have = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("ssse3") != 0;
    }();
    return have;
}

bool haveAvx2() noexcept
{
    static const bool have = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();
    return have;
}

/** blendArgbRow eight pixels a step. */
__attribute__ ((target ("avx2"))) void blendArgbRowAvx2 (juce::uint8* dest, const juce::uint8* src, int w) noexcept
{
    int x = 0;
    const auto zero = _mm256_setzero_si256();
    const auto full = _mm256_set1_epi16 (256);
    for (; x + 8 <= w; x += 8)
    {
        const auto s = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (src + 4 * x));
        const auto d = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (dest + 4 * x));
        // Unpacking works in each 128-bit half separately, so sLo holds pixels 0, 1, 4, 5 and sHi
        // holds 2, 3, 6, 7. The pack further down works by halves too and restores the order.
        const auto sLo = _mm256_unpacklo_epi8 (s, zero), sHi = _mm256_unpackhi_epi8 (s, zero);
        // Selector 0xff repeats the fourth word, the alpha, over all four channels of its pixel.
        const auto keepLo = _mm256_sub_epi16 (full, _mm256_shufflehi_epi16 (_mm256_shufflelo_epi16 (sLo, 0xff), 0xff));
        const auto keepHi = _mm256_sub_epi16 (full, _mm256_shufflehi_epi16 (_mm256_shufflelo_epi16 (sHi, 0xff), 0xff));
        const auto dLo = _mm256_srli_epi16 (_mm256_mullo_epi16 (_mm256_unpacklo_epi8 (d, zero), keepLo), 8);
        const auto dHi = _mm256_srli_epi16 (_mm256_mullo_epi16 (_mm256_unpackhi_epi8 (d, zero), keepHi), 8);
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (dest + 4 * x), _mm256_adds_epu8 (s, _mm256_packus_epi16 (dLo, dHi)));
    }
    // A row of 10 leaves two pixels here; at most seven can remain.
    if (x < w)
        blendArgbRow (dest + 4 * x, src + 4 * x, w - x);
}
#endif

void blendArgbRow (juce::uint8* dest, const juce::uint8* src, int w) noexcept
{
    int x = 0;
#if TOV_WINDOW_SSE2
    // The shuffles below take the alpha from the fourth channel of each pixel.
    static_assert (juce::PixelARGB::indexA == 3);
    // Per channel d = min (255, s + ((d * (256 - alpha of s)) >> 8)), PixelARGB::blend's
    // arithmetic in 16-bit lanes: d * 256 still fits.
    const auto zero = _mm_setzero_si128();
    const auto full = _mm_set1_epi16 (256);
    for (; x + 4 <= w; x += 4)
    {
        // With source alpha 128, source channel 64 and destination 200, keep is 128, 200 * 128 >>
        // 8 is 100 and the result is 164. Alpha 0 keeps 256/256 of the destination; alpha 255
        // keeps 1/256, which rounds down to nothing.
        const auto s = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (src + 4 * x));
        const auto d = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (dest + 4 * x));
        const auto sLo = _mm_unpacklo_epi8 (s, zero), sHi = _mm_unpackhi_epi8 (s, zero);
        const auto keepLo = _mm_sub_epi16 (full, _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (sLo, 0xff), 0xff));
        const auto keepHi = _mm_sub_epi16 (full, _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (sHi, 0xff), 0xff));
        const auto dLo = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpacklo_epi8 (d, zero), keepLo), 8);
        const auto dHi = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpackhi_epi8 (d, zero), keepHi), 8);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest + 4 * x), _mm_adds_epu8 (s, _mm_packus_epi16 (dLo, dHi)));
    }
#endif
    for (; x < w; ++x)
        reinterpret_cast<juce::PixelARGB*> (dest + 4 * x)->blend (*reinterpret_cast<const juce::PixelARGB*> (src + 4 * x));
}

/** Runs write (dest, src, w, h) for each rectangle of the target's clip within area (drawing
    pixels) and the source's bounds, the source's pixel at sourceAt landing on area's corner. */
template <typename Write>
bool writeWithin (const ZB::WindowCanvas::Target& target, const juce::Image& source, juce::Image::PixelFormat format,
                  juce::Rectangle<int> area, juce::Point<int> sourceAt, Write&& write)
{
    // Every refusal comes before the first write, so a caller can fall back without finding half a
    // picture.
    if (!source.isValid() || source.getFormat() != format || target.image.getFormat() != juce::Image::ARGB || target.clip == nullptr)
        return false;
    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
    const auto srcPixel = format == juce::Image::RGB ? 3 : 4;
    // The row routines step by fixed 3 or 4 bytes, so an image with padded pixels cannot be
    // handled.
    if (from.pixelStride != srcPixel)
        return false;

    // Only the part with source pixels under it, in image pixels.
    const auto shown = area.getIntersection (source.getBounds() + (area.getPosition() - sourceAt));
    const auto within = (shown + target.offset).getIntersection (target.image.getBounds());
    // Nothing visible counts as done: returning false would send the caller into a needless
    // ordinary draw.
    if (within.isEmpty())
        return true;
    // Turns an image pixel into a source pixel. With area at (10, 20), sourceAt (5, 0) and offset
    // (3, 4) this is (-8, -24), so the area's corner, image pixel (13, 24), reads source pixel (5,
    // 0).
    const auto toSource = sourceAt - area.getPosition() - target.offset;

    auto image = target.image; // the same pixels: writing wants a non-const handle
    // Maps only the needed part, so pointers into it count from within's corner; reading is
    // included because blending needs the old pixels.
    const juce::Image::BitmapData to (image, within.getX(), within.getY(), within.getWidth(), within.getHeight(),
                                      juce::Image::BitmapData::readWrite);
    if (to.pixelStride != 4)
        return false;
    for (const auto& r : *target.clip)
    {
        const auto part = r.getIntersection (within);
        if (part.isEmpty())
            continue;
        const auto s = part.getPosition() + toSource;
        write (to.getPixelPointer (part.getX() - within.getX(), part.getY() - within.getY()), to.lineStride,
               from.getPixelPointer (s.x, s.y), from.lineStride, part.getWidth(), part.getHeight());
    }
    return true;
}
} // namespace
} // namespace TOV_UNITY_ID

namespace ZB
{
// canvasImage shares its pixels with the image the base class renders to, which lets target()
// recognise that image later.
WindowCanvas::WindowCanvas (const juce::Image& image, juce::Point<int> origin, const juce::RectangleList<int>& clip)
    : juce::LowLevelGraphicsSoftwareRenderer (image, origin, clip), canvasImage (image)
{
}

WindowCanvas::~WindowCanvas() = default;

std::optional<WindowCanvas::Target> WindowCanvas::target() const
{
    using namespace TOV_UNITY_ID;
    const auto& state = *stack;
    // Not a transparency layer: that draws into an image of its own.
    if (!(state.image == canvasImage) || state.transparencyLayerAlpha != 1.0f)
        return std::nullopt;
    // Scaling or rotation would need resampling, and the fill colour's alpha acts as the opacity
    // of drawn images, so either one rules out plain row writes.
    if (!state.transform.isOnlyTranslated || state.fillType.colour.getAlpha() != 255)
        return std::nullopt;
    // Once the clip has been cut to something other than rectangles, it is held as another region
    // type and the cast yields null.
    const auto* rectangles = dynamic_cast<const RectangleRegion*> (state.clip.get());
    if (rectangles == nullptr)
        return std::nullopt;
    return Target{ canvasImage, state.transform.offset, &rectangles->clip };
}

std::optional<WindowCanvas::Target> WindowCanvas::directTarget (juce::Graphics& g)
{
    // A paint can also be going to some other kind of context, where the cast gives null.
    if (const auto* canvas = dynamic_cast<const WindowCanvas*> (&g.getInternalContext()))
        return canvas->target();
    return std::nullopt;
}

// RGB sources only: they carry no alpha, so destination pixels are simply replaced.
bool WindowCanvas::copyOpaque (const Target& target, const juce::Image& source, juce::Rectangle<int> area, juce::Point<int> sourceAt)
{
    using namespace TOV_UNITY_ID;
    return writeWithin (target, source, juce::Image::RGB, area, sourceAt,
                        [] (juce::uint8* d, int ds, const juce::uint8* s, int ss, int w, int h) { WindowPixels::copyRgbRows (d, ds, s, ss, w, h); });
}

// ARGB sources only, with colours already multiplied by alpha, as JUCE stores them.
bool WindowCanvas::blendOver (const Target& target, const juce::Image& source, juce::Rectangle<int> area, juce::Point<int> sourceAt)
{
    using namespace TOV_UNITY_ID;
    return writeWithin (target, source, juce::Image::ARGB, area, sourceAt,
                        [] (juce::uint8* d, int ds, const juce::uint8* s, int ss, int w, int h) { WindowPixels::blendArgbRows (d, ds, s, ss, w, h); });
}

std::unique_ptr<juce::LowLevelGraphicsContext> WindowCanvasLook::createGraphicsContext (const juce::Image& imageToRenderOn, juce::Point<int> origin,
                                                                                        const juce::RectangleList<int>& initialClip)
{
    return std::make_unique<WindowCanvas> (imageToRenderOn, origin, initialClip);
}

namespace WindowPixels
{
void copyRgbRows (juce::uint8* dest, int destStride, const juce::uint8* src, int srcStride, int w, int h, bool widest) noexcept
{
    using namespace TOV_UNITY_ID;
    // Chosen once for the whole block. Passing widest as false keeps the baseline routine whatever
    // the processor offers; the pixels come out the same.
    auto* row = copyRgbRow;
#if TOV_WINDOW_SSSE3
    if (widest && haveSsse3())
        row = copyRgbRowSsse3;
#else
    juce::ignoreUnused (widest);
#endif
    // Strides may exceed the row's own bytes; the padding is left untouched. Multiplying in size_t
    // keeps large offsets from overflowing int.
    for (int y = 0; y < h; ++y)
        row (dest + (size_t) y * (size_t) destStride, src + (size_t) y * (size_t) srcStride, w);
}

void blendArgbRows (juce::uint8* dest, int destStride, const juce::uint8* src, int srcStride, int w, int h, bool widest) noexcept
{
    using namespace TOV_UNITY_ID;
    auto* row = blendArgbRow;
#if TOV_WINDOW_SSSE3
    // The wider blend needs AVX2, a separate test from the SSSE3 one that the copy uses.
    if (widest && haveAvx2())
        row = blendArgbRowAvx2;
#else
    juce::ignoreUnused (widest);
#endif
    for (int y = 0; y < h; ++y)
        row (dest + (size_t) y * (size_t) destStride, src + (size_t) y * (size_t) srcStride, w);
}
} // namespace WindowPixels
} // namespace ZB
