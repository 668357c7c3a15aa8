// The pure steps of the browser element: frame copy, opaque test, resize
// tolerance, view units and the input conversions.
#include "browser/ChromeControl.h"

#include <cmath>
#include <cstring>

void CopyDirtyRects(uint8_t* target, const uint8_t* source, int32_t width, int32_t height,
                    const std::vector<cef_rect_t>& dirtyRects)
{
    if (width <= 0 || height <= 0)
        return;
    const size_t stride = static_cast<size_t>(width) * 4;
    auto copyRect = [&](cef_rect_t r) {
        // Rectangles are clipped to the frame: a library rectangle outside it
        // must not reach past either buffer.
        int32_t left = std::max(r.x, 0);
        int32_t top = std::max(r.y, 0);
        int32_t right = std::min(r.x + r.width, width);
        int32_t bottom = std::min(r.y + r.height, height);
        if (right <= left || bottom <= top)
            return;
        const size_t offset = static_cast<size_t>(top) * stride + static_cast<size_t>(left) * 4;
        if (left == 0 && right == width) {
            std::memcpy(target + offset, source + offset, stride * static_cast<size_t>(bottom - top));
            return;
        }
        const size_t rowBytes = static_cast<size_t>(right - left) * 4;
        for (int32_t y = top; y < bottom; ++y) {
            const size_t at = static_cast<size_t>(y) * stride + static_cast<size_t>(left) * 4;
            std::memcpy(target + at, source + at, rowBytes);
        }
    };
    if (dirtyRects.empty()) {
        copyRect(cef_rect_t{0, 0, width, height});
        return;
    }
    for (const cef_rect_t& r : dirtyRects)
        copyRect(r);
}

bool IsFrameOpaque(const TBGRAColor* pixels, int32_t width, int32_t height)
{
    if (!pixels || width <= 0 || height <= 0)
        return true;
    const TPoint probes[4] = {
        {(width - 1) / 2, (height - 1) / 2}, {width - 1, height - 1}, {width - 1, 0}, {0, height - 1}};
    for (const TPoint& p : probes)
        if (pixels[static_cast<size_t>(p.Y) * static_cast<size_t>(width) + static_cast<size_t>(p.X)] <= 0xFFFFFFu)
            return false;
    return true;
}

bool FrameMatchesTarget(int32_t targetWidth, int32_t targetHeight, int32_t frameWidth, int32_t frameHeight)
{
    return std::abs(targetWidth - frameWidth) <= 4 && std::abs(targetHeight - frameHeight) <= 4;
}

int32_t PixelsToViewUnits(int32_t pixels, int32_t dpi)
{
    if (dpi <= 0)
        return pixels;
    return static_cast<int32_t>(std::ceil(static_cast<double>(pixels) * 96.0 / dpi));
}

int32_t ViewExtent(double pixels, int32_t dpi)
{
    double units = dpi > 0 ? pixels * 96.0 / dpi : pixels;
    int32_t value = static_cast<int32_t>(std::ceil(units));
    return value < 1 ? 4 : value;
}

int32_t ViewToScreen(int32_t origin, int32_t value, int32_t dpi)
{
    if (dpi <= 0)
        return origin + value;
    return origin + static_cast<int32_t>(std::floor(static_cast<double>(value) * dpi / 96.0));
}

TPoint MouseToView(const TPoint& point, const TRect& target, int32_t formWidth, bool mirrored, int32_t dpi)
{
    const int32_t x = mirrored ? point.X - (formWidth - target.Right) : point.X - target.Left;
    const int32_t y = point.Y - target.Top;
    return TPoint{PixelsToViewUnits(x, dpi), PixelsToViewUnits(y, dpi)};
}

uint32_t MouseEventFlags(TShiftState shift, TMouseButton button)
{
    uint32_t flags = 0;
    if (shift & ssShift)
        flags |= EVENTFLAG_SHIFT_DOWN;
    if (shift & ssCtrl)
        flags |= EVENTFLAG_CONTROL_DOWN;
    if (shift & ssAlt)
        flags |= EVENTFLAG_ALT_DOWN;
    switch (button) {
    case mbLeft:
        flags |= EVENTFLAG_LEFT_MOUSE_BUTTON;
        break;
    case mbMiddle:
        flags |= EVENTFLAG_MIDDLE_MOUSE_BUTTON;
        break;
    case mbRight:
        flags |= EVENTFLAG_RIGHT_MOUSE_BUTTON;
        break;
    default:
        break;
    }
    return flags;
}

bool MapMouseButton(TMouseButton button, cef_mouse_button_type_t& result)
{
    switch (button) {
    case mbLeft:
        result = MBT_LEFT;
        return true;
    case mbRight:
        result = MBT_RIGHT;
        return true;
    case mbMiddle:
        result = MBT_MIDDLE;
        return true;
    default:
        return false;
    }
}

TPoint WheelDeltas(bool horizontal, int32_t delta)
{
    return horizontal ? TPoint{delta * -40, 0} : TPoint{0, delta * -40};
}
