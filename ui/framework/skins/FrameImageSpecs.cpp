/*
 * Writes the value texts for round-rect frame images and works out the nine-patch margins that go
 * with them. Both builders scale the design radii to pixels, choose an image size just large
 * enough for corners, edges and a small stretchable middle, and then join the parts into one text.
 * Afterwards StoreBuiltFrameMargins puts the margins into a skin record as finished pixels.
 */
#include "ui/framework/skins/FrameImageSpecs.h"

#include "base/core/Exceptions.h"
#include "base/text/NumberUtil.h"
#include "ui/framework/skins/SkinValues.h"
#include "ui/gfx/canvas/DesignGeometry.h"

#include <algorithm>

namespace {

// The transparent square every image-based frame starts from.
const char16_t kTransparentImage[] = u"IMAGE:00000000,";

UnicodeString Num(int32_t value)
{
    return IntToStr(value);
}

bool AllRadiiEqual(const TRectD& r)
{
    return r.Left == r.Top && r.Top == r.Right && r.Right == r.Bottom;
}

[[noreturn]] void RaiseInvalidRadii(const TRectD& r)
{
    throw Exception(u"Skin parameter is not valid, " + RectDToText(r));
}

UnicodeString SquareImage(int32_t size)
{
    return kTransparentImage + Num(size) + u"," + Num(size);
}

// "value,fill,edge,width" tail of a left or right round-rect part.
UnicodeString RoundPart(int32_t radius, TBGRAColor fill, TBGRAColor edge, int32_t width)
{
    return Num(radius) + u"," + ColorToHex(fill) + u"," + ColorToHex(edge) + u"," + Num(width);
}

} // namespace

TFrameImageSpec BuildFrameImageSpec(const TFrameScale& scale, TBGRAColor fill, TBGRAColor edge,
                                    const TSkinRect& radii, const TSkinSize& edgeWidth)
{
    TFrameImageSpec spec;
    const TRectD& r = radii.Rect;
    const int32_t w = edgeWidth.Value == 0 ? 0 : scale(edgeWidth.RoundMode, edgeWidth.Value);
    // With four equal radii one shape is enough. Radius 4 and edge 1 in pixels give base 11 and
    // size 13 with margins of 4; zero radii give base 1 and size 3 with margins of 0.
    if (AllRadiiEqual(r)) {
        int32_t radius = 0;
        int32_t base = 1;
        if (!(SameValueD(r.Left, 0) && SameValueD(r.Top, 0) && SameValueD(r.Right, 0) &&
              SameValueD(r.Bottom, 0))) {
            radius = scale(radii.RoundMode, r.Left);
            base = 2 * radius + 3;
        }
        const int32_t size = 2 * w + base;
        spec.Text = u"RRECT:" + Num(size) + u"," + Num(size) + u"," + RoundPart(radius, fill, edge, w);
        spec.Margins = TRect{radius, radius, radius, radius};
        return spec;
    }
    // Tested before the check below, so radii set just at the top or bottom give an empty spec
    // here instead of raising.
    if (r.Left == 0 && r.Right == 0)
        return spec;
    if (r.Top != 0 || r.Bottom != 0)
        RaiseInvalidRadii(r);

    // A negative radius means that side has no rounded part: the other part is then drawn alone
    // over the full width.
    const int32_t lr = scale(radii.RoundMode, r.Left);
    const int32_t rr = scale(radii.RoundMode, r.Right);
    const int32_t m = std::max(lr, rr);
    // For radii 6 and 4 with edge 1, m is 6, the size 17 and the split column 7; the margins
    // become 7, 7, 5, 7.
    const int32_t size = 2 * w + 3 + 2 * m;
    spec.Text = SquareImage(size);
    if (rr < 0)
        spec.Text += u";LEFTRRECT:" + Num(size) + u"," + RoundPart(lr, fill, edge, w);
    else if (lr < 0)
        spec.Text += u";RIGHTRRECT:0," + RoundPart(rr, fill, edge, w);
    else {
        // Both parts split the image at the same column.
        const UnicodeString split = Num(lr + 1);
        spec.Text += u";LEFTRRECT:" + split + u"," + RoundPart(lr, fill, edge, w);
        spec.Text += u";RIGHTRRECT:" + split + u"," + RoundPart(rr, fill, edge, w);
    }
    // The lower limit of 0 matters for a side with a negative radius, which could otherwise give a
    // negative margin.
    spec.Margins = TRect{std::max(0, w + lr), w + m, std::max(0, w + rr), w + m};
    return spec;
}

TFrameImageSpec BuildFrameImageVerticalSpec(const TFrameScale& scale, TBGRAColor topColor,
                                            TBGRAColor bottomColor, const TSkinRect& radii,
                                            const TSkinSize& bandHeight)
{
    TFrameImageSpec spec;
    const TRectD& r = radii.Rect;
    const int32_t h = scale(bandHeight.RoundMode, bandHeight.Value);
    int32_t tr = 0;
    int32_t br = 0;
    if (AllRadiiEqual(r)) {
        tr = br = scale(radii.RoundMode, r.Top);
        spec.Margins = TRect{tr + 1, std::max(h, tr) + 1, tr + 1, tr + 1};
    } else {
        if (r.Left != 0 || r.Right != 0)
            RaiseInvalidRadii(r);
        tr = scale(radii.RoundMode, r.Top);
        br = scale(radii.RoundMode, r.Bottom);
        // Without a common radius the top margin ends at the band itself.
        const int32_t side = std::max(tr, br) + 1;
        spec.Margins = TRect{side, std::max(h, tr), side, br + 1};
    }
    // The top needs the taller of band and radius. A band of 20 with top radius 6 and bottom
    // radius 0 gives size 23 and margins 7, 20, 7, 1.
    const int32_t size = std::max(h, tr) + br + 3;
    spec.Text = SquareImage(size) + u";UPRRECT:" + Num(h) + u"," + Num(tr) + u"," + ColorToHex(topColor) +
                u";BOTTOMRRECT:" + Num(h) + u"," + Num(br) + u"," + ColorToHex(bottomColor);
    return spec;
}

void StoreBuiltFrameMargins(TSkinRect& target, const TRect& margins)
{
    target.Rect = TRectD{static_cast<double>(margins.Left), static_cast<double>(margins.Top),
                         static_cast<double>(margins.Right), static_cast<double>(margins.Bottom)};
    target.RoundMode = 0;
    // The margins are already pixels at the form's DPI; without this flag they would be scaled a
    // second time.
    target.Unscaled = true;
    target.CachedDpi = -1;
    target.CachedRect = TRect{};
}

void CopySkinImageValue(TSkinImage& value)
{
    // An empty value means no image and must stay empty. Each call appends again, so a value
    // should pass through once.
    if (!value.Value.empty())
        value.Value += UnicodeString(u"|") + kWindowsBitsTransformer;
    value.CachedDpi = -1;
    // Dropped, not freed: the library's cache owns the image.
    value.CachedImage = nullptr;
}
