/*
 * Turns a form point into a hit code in one of two ways. With a hit map, MapToHitMap finds the
 * matching image position and HitMapColorCode translates the colour of the pixel there. Without
 * one, EdgeHitCode compares the point with the border widths and lets FindOpaqueEdge settle the
 * corners. Both ways read the form's size, caption height and resizability from THitTestForm, and
 * neither keeps state.
 */
#include "ui/framework/forms/FormHitTest.h"

#include "ui/gfx/images/Images.h"

#include <algorithm>

namespace {

constexpr TBGRAColor kRgbMask = 0x00FFFFFF;

bool InCaption(TPoint point, const THitTestForm& form)
{
    // The top shadow rows do not count: with ShadowTop 8 and CaptionHeight 40 the caption is rows
    // 8 to 39.
    return point.Y < form.CaptionHeight && point.Y >= form.ShadowTop;
}

// Maps one coordinate of the stretched middle; a middle of 0 counts as 1.
int32_t MapAxis(int32_t v, int32_t size, int32_t first, int32_t second, int32_t mapSize)
{
    if (v < first)
        return v;
    // The far margin keeps its distance from the far edge: with size 400, mapSize 100 and second
    // 10, 395 maps to 95.
    if (v > size - second - 1)
        return v + mapSize - size;
    const int32_t middle = std::max(1, size - first - second);
    // With both margins 10, size 400 and mapSize 100, 200 maps to 10 + 80 * 190 / 380 = 50.
    return first + (mapSize - second - first) * (v - first) / middle;
}

} // namespace

bool IsTransparentAt(const TImage* image, int32_t x, int32_t y)
{
    if (image == nullptr || x < 0 || y < 0 || x >= image->Width() || y >= image->Height())
        return true;
    return ColorAlpha(image->GetPixel(x, y)) <= kTransparentAlpha;
}

TPoint MapToHitMap(TPoint point, TPoint formSize, const TRect& margins, TPoint mapSize)
{
    return TPoint{MapAxis(point.X, formSize.X, margins.Left, margins.Right, mapSize.X),
                  MapAxis(point.Y, formSize.Y, margins.Top, margins.Bottom, mapSize.Y)};
}

int32_t HitMapColorCode(TBGRAColor pixel, TPoint point, const THitTestForm& form)
{
    const TBGRAColor rgb = pixel & kRgbMask;
    // Unlike InCaption, this colour ignores ShadowTop, so the shadow rows above the caption are
    // caption too.
    if (rgb == kHitMapCaptionOrClient)
        return point.Y < form.CaptionHeight ? hcCaption : hcClient;
    if (rgb == kHitMapClient)
        return InCaption(point, form) ? hcCaption : hcClient;
    // A fixed form gets no resize codes: its edge colours become caption or client, and the
    // caption test comes before the one for kHitMapNothing.
    if (!form.Resizable) {
        if (InCaption(point, form))
            return hcCaption;
        return rgb == kHitMapNothing ? hcNowhere : hcClient;
    }
    // A point on the middle line counts as top or left.
    const bool left = point.X <= form.Size.X / 2;
    const bool top = point.Y <= form.Size.Y / 2;
    // The colour gives the kind of zone and the half of the form gives the side, so one colour
    // serves all four corners.
    switch (rgb) {
    case kHitMapCorner:
        if (top)
            return left ? hcTopLeft : hcTopRight;
        return left ? hcBottomLeft : hcBottomRight;
    case kHitMapTopBottom:
        return top ? hcTop : hcBottom;
    case kHitMapLeftRight:
        return left ? hcLeft : hcRight;
    default:
        return hcNowhere;
    }
}

int32_t FindOpaqueEdge(const TImage* frame, int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t cornerCode,
                       int32_t border)
{
    if (IsTransparentAt(frame, x, y))
        return hcNowhere;
    // Starts at 1 because (x, y) itself was tested above. A step off the image counts as
    // transparent, so a square opaque corner is found too: from x = 2 with dx = -1, step 3 reaches
    // -1.
    for (int32_t i = 1; i <= border; ++i) {
        if (IsTransparentAt(frame, x + dx * i, y) || IsTransparentAt(frame, x, y + dy * i))
            return cornerCode;
    }
    return hcNowhere;
}

int32_t EdgeHitCode(TPoint point, const THitTestForm& form, int32_t border, int32_t corner,
                    const TImage* frame)
{
    const int32_t width = form.Size.X;
    const int32_t height = form.Size.Y;
    const int32_t x = point.X;
    const int32_t y = point.Y;
    if (x < 0 || y < 0 || x >= width || y >= height)
        return hcNowhere;
    int32_t code = hcClient;
    if (form.Resizable && border >= 1) {
        // A later test overwrites an earlier one.
        if (x < border)
            code = hcLeft;
        if (x >= width - border)
            code = hcRight;
        if (y < border)
            code = hcTop;
        if (y >= height - border)
            code = hcBottom;
        // A corner's answer replaces the side code found above, even when it is hcNowhere.
        if (frame != nullptr) {
            const int32_t fw = frame->Width();
            const int32_t fh = frame->Height();
            if (x < corner && y < corner)
                code = FindOpaqueEdge(frame, x, -1, y, -1, hcTopLeft, border);
            // Far corners are measured from the far edge, so the frame image may differ in size
            // from the form: y 295 of height 300 is row 55 of a 60-pixel image.
            if (x < corner && y >= height - corner)
                code = FindOpaqueEdge(frame, x, -1, fh - (height - y), 1, hcBottomLeft, border);
            if (x >= width - corner && y < corner)
                code = FindOpaqueEdge(frame, fw - (width - x), 1, y, -1, hcTopRight, border);
            if (x >= width - corner && y >= height - corner)
                code =
                    FindOpaqueEdge(frame, fw - (width - x), 1, fh - (height - y), 1, hcBottomRight, border);
        }
    }
    // Only a point still marked client becomes caption, so the top resize border wins over the
    // caption.
    if (code == hcClient && y < form.CaptionHeight)
        code = hcCaption;
    return code;
}
