/*
 * Fits form sizes to their limits, turns those limits into geometry hints and finds a centred
 * top-left. The functions keep no state: the limits built by MakeFormSizeLimits are handed to the
 * others. A limit of 0 means none, so comparisons test for it first. Clamping and hints both
 * finish in LimitFormSize, which keeps their results within kMaxFormSide.
 */
#include "ui/framework/forms/FormGeometry.h"

#include <algorithm>

namespace {

int32_t NormalMaximum(int32_t minimum, int32_t maximum)
{
    // A maximum of 0 has to stay 0: raised to the minimum, it would turn an unlimited side into a
    // fixed one.
    if (maximum != 0 && minimum != 0 && maximum < minimum)
        return minimum;
    return maximum;
}

int32_t ClampSide(int32_t value, int32_t minimum, int32_t maximum)
{
    // The maximum is tested last and would win over a larger minimum; NormalMaximum rules out such
    // a pair.
    if (minimum != 0 && value < minimum)
        value = minimum;
    if (maximum != 0 && value > maximum)
        value = maximum;
    return value;
}

int32_t HintMaximum(int32_t maximum)
{
    return maximum < 1 ? kNoMaximumHint : maximum;
}

} // namespace

TFormSizeLimits MakeFormSizeLimits(TPoint minimum, TPoint maximum)
{
    return TFormSizeLimits{minimum.X, minimum.Y, NormalMaximum(minimum.X, maximum.X),
                           NormalMaximum(minimum.Y, maximum.Y)};
}

bool ClampFormSize(TPoint& size, const TFormSizeLimits& limits)
{
    size.X = ClampSide(size.X, limits.MinWidth, limits.MaxWidth);
    size.Y = ClampSide(size.Y, limits.MinHeight, limits.MaxHeight);
    // Only the final cut is reported: a width of 9000 with a maximum of 800 becomes 800 and
    // answers false, with no maximum it becomes 8192 and answers true.
    return LimitFormSize(size);
}

bool LimitFormSize(TPoint& size)
{
    // Has to be read before the cuts below, after which no side is above the limit.
    const bool beyond = size.X > kMaxFormSide || size.Y > kMaxFormSide;
    size.X = std::min(size.X, kMaxFormSide);
    size.Y = std::min(size.Y, kMaxFormSide);
    return beyond;
}

bool IsResizableLimits(const TFormSizeLimits& limits)
{
    // Without the test for 0, a form with no limits at all would count as fixed.
    const bool fixedWidth = limits.MinWidth != 0 && limits.MinWidth == limits.MaxWidth;
    const bool fixedHeight = limits.MinHeight != 0 && limits.MinHeight == limits.MaxHeight;
    return !(fixedWidth && fixedHeight);
}

TFormGeometryHints MakeFormGeometryHints(const TFormSizeLimits& limits, bool resizable, TPoint currentSize)
{
    if (!resizable) {
        LimitFormSize(currentSize);
        return TFormGeometryHints{currentSize, currentSize, currentSize};
    }
    TPoint minimum{limits.MinWidth, limits.MinHeight};
    TPoint maximum{HintMaximum(limits.MaxWidth), HintMaximum(limits.MaxHeight)};
    LimitFormSize(minimum);
    LimitFormSize(maximum);
    return TFormGeometryHints{minimum, maximum, minimum};
}

TPoint CenterPosition(TPoint size, const TRect& reference, int32_t mode, int32_t parentTop)
{
    // Half the span is added to the near edge. A reference from 100 to 500 has its centre at 300,
    // so a form 201 wide starts at 300 - 100 = 200.
    const int32_t cx = reference.Left + (reference.Right - reference.Left) / 2;
    const int32_t cy = reference.Top + (reference.Bottom - reference.Top) / 2;
    const int32_t top = mode == cmAbove ? parentTop - size.Y : cy - size.Y / 2;
    return TPoint{cx - size.X / 2, top};
}
