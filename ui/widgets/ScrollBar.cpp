#include "ui/widgets/ScrollBar.h"

#include "ui/framework/ElementHost.h"
#include "ui/framework/Form.h"
#include "ui/framework/FormScaling.h"
#include "ui/framework/Images.h"
#include "ui/widgets/SkinIds.h"

#include <limits>

namespace {

// The shortest roller at every DPI, in pixels.
constexpr int32_t kMinRollerLength = 9;

// A sum of positions, kept inside the 32-bit range.
int32_t ClampedSum(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

} // namespace

// ---------------------------------------------------------------- TScrollBar

TScrollBar::TScrollBar(TVisualElement* parent, TSkinId skinId) : TVisualElement(parent, skinId) {}

void TScrollBar::AfterConstruction()
{
    TVisualElement::AfterConstruction();
    // The parts come with the button.
}

TScrollbarSkin* TScrollBar::GetScrollbarSkin()
{
    return static_cast<TScrollbarSkin*>(Skin);
}

int32_t TScrollBar::GetThickness()
{
    TScrollbarSkin* skin = GetScrollbarSkin();
    if (OwnerForm)
        return OwnerForm->GetScaledSize(skin->Thickness);
    return RoundByMode(rmNearestEven, skin->Thickness.Value);
}

// ---- Range, position and steps

void TScrollBar::SetPosition(int32_t value)
{
    // The maximum first, then the minimum: an inverted range gives Min.
    if (value > Max)
        value = Max;
    if (value < Min)
        value = Min;
    if (value == Position)
        return;
    Position = value;
    DoChange();
    LayoutParts();
    DoChangeEnd();
}

void TScrollBar::SetMax(int32_t value)
{
    if (value == Max)
        return;
    Max = value;
    if (Position > Max)
        SetPosition(Max);
    else
        LayoutParts();
}

void TScrollBar::SetMin(int32_t value)
{
    if (value == Min)
        return;
    Min = value;
    if (Position < Min)
        Position = Min; // silently: the owner lays out again when it needs to
    else
        LayoutParts();
}

void TScrollBar::SetPageSize(int32_t value)
{
    PageSize = value;
    LayoutParts();
}

void TScrollBar::SetPositionRatio(double ratio)
{
    const double range = static_cast<double>(Max) - static_cast<double>(Min);
    SetPosition(RoundByMode(rmNearestEven, static_cast<double>(Min) + range * ratio));
}

void TScrollBar::SetPositionFromOffset(int32_t start, int32_t pixels)
{
    SetPosition(RoundByMode(rmNearestEven, static_cast<double>(start) + pixels / GetPixelsPerUnit()));
}

void TScrollBar::DoChange()
{
    if (OnChange)
        OnChange(this);
}

void TScrollBar::DoChangeEnd()
{
    if (OnChangeEnd)
        OnChangeEnd(this);
}

// ---- Geometry

int32_t TScrollBar::AxisStart(const TRect& rect)
{
    return IsVertical() ? rect.Top : rect.Left;
}

int32_t TScrollBar::AxisEnd(const TRect& rect)
{
    return IsVertical() ? rect.Bottom : rect.Right;
}

int32_t TScrollBar::GetTrackStart()
{
    // The track overlaps each end button by one pixel.
    return Bounds.Top + GetButtonLength(MinButton) - 1;
}

int32_t TScrollBar::GetTrackEnd()
{
    return Bounds.Bottom - GetButtonLength(MaxButton) + 1;
}

int32_t TScrollBar::GetButtonLength(TButton*)
{
    // The parts come with the button.
    return 0;
}

int32_t TScrollBar::GetRollerLength()
{
    const int64_t total = static_cast<int64_t>(PageSize) + Max - Min;
    if (total < 1)
        return kMinRollerLength;
    const double track = static_cast<double>(GetTrackEnd()) - GetTrackStart();
    const int32_t length = RoundByMode(rmNearestEven, static_cast<double>(PageSize) / total * track);
    return length < kMinRollerLength ? kMinRollerLength : length;
}

double TScrollBar::GetPixelsPerUnit()
{
    const int64_t range = static_cast<int64_t>(Max) - Min;
    if (range < 1)
        return 1.0;
    const int64_t free = static_cast<int64_t>(GetTrackEnd()) - GetTrackStart() - GetRollerLength();
    if (free < 1)
        return 1.0;
    return static_cast<double>(free) / static_cast<double>(range);
}

int32_t TScrollBar::RollerStart()
{
    const int32_t start = GetTrackStart();
    if (static_cast<int64_t>(Max) - Min < 1)
        return start;
    const double offset = (static_cast<double>(Position) - Min) * GetPixelsPerUnit();
    return RoundByMode(rmNearestEven, start + offset);
}

void TScrollBar::LayoutParts()
{
    // The parts come with the button.
}

void TScrollBar::SetPositionFromPoint(const TPoint&)
{
    // The parts come with the button.
}

bool TScrollBar::IsVertical()
{
    return true;
}

// ---- Clicks

void TScrollBar::MinButtonClick(TObject*)
{
    SetPosition(ClampedSum(static_cast<int64_t>(Position) - SmallChange));
}

void TScrollBar::MaxButtonClick(TObject*)
{
    SetPosition(ClampedSum(static_cast<int64_t>(Position) + SmallChange));
}

void TScrollBar::BodyClick(TObject*)
{
    // The parts come with the button.
}

bool TScrollBar::IsRollerDown()
{
    // The parts come with the button.
    return false;
}

// ---- Wheel

void TScrollBar::ForwardWheel(TScrollBar* bar, const TPoint& point, bool horizontal, int32_t delta)
{
    bar->MouseWheel(point, horizontal, delta);
}

void TScrollBar::MouseWheel(const TPoint& point, bool horizontal, int32_t delta)
{
    ScrollByWheel(point, horizontal, delta);
}

void TScrollBar::ScrollByWheel(const TPoint&, bool horizontal, int32_t delta)
{
    if (horizontal)
        return;
    int32_t step = WheelStep;
    if (step <= 0)
        step = OwnerForm ? OwnerForm->ScrollStep : 0;
    const int64_t amount = static_cast<int64_t>(step) * delta;
    if (amount != 0)
        SetPosition(ClampedSum(Position + amount));
}

// ---- Element overrides

void TScrollBar::ChangeScale(int32_t oldDpi)
{
    TVisualElement::ChangeScale(oldDpi);
    if (TElementHost* host = Host()) {
        // Through design units and back, stored directly: no change event.
        auto rescale = [host, oldDpi](int32_t pixels) {
            const double design = oldDpi != 0 ? static_cast<double>(pixels) * kDesignDpi / oldDpi : pixels;
            return host->ScaleValue(rmNearestEven, design);
        };
        Min = rescale(Min);
        Max = rescale(Max);
        Position = rescale(Position);
        WheelStep = rescale(WheelStep);
    }
    LayoutParts();
}

void TScrollBar::SetBounds(const TRect& rect)
{
    TVisualElement::SetBounds(rect);
    LayoutParts();
}

void TScrollBar::MoveBy(int32_t dx, int32_t dy)
{
    // A realign places the bar itself.
    if (Host() && Host()->InRealign())
        return;
    TVisualElement::MoveBy(dx, dy);
}

TSkinClass TScrollBar::GetSkinClass()
{
    return TSkinClass::Of<TScrollbarSkin>();
}

TIntf<IElementAutomation> TScrollBar::GetAutomation()
{
    return NewIntf<TScrollBarAutomation>(this);
}

// ---------------------------------------------------------------- THScrollBar

int32_t THScrollBar::GetTrackStart()
{
    return Bounds.Left + GetButtonLength(MinButton) - 1;
}

int32_t THScrollBar::GetTrackEnd()
{
    return Bounds.Right - GetButtonLength(MaxButton) + 1;
}

int32_t THScrollBar::GetButtonLength(TButton*)
{
    // The parts come with the button.
    return 0;
}

bool THScrollBar::GripFits()
{
    // The parts come with the button.
    return true;
}

void THScrollBar::LayoutParts()
{
    // The parts come with the button.
}

void THScrollBar::SetPositionFromPoint(const TPoint&)
{
    // The parts come with the button.
}

void THScrollBar::ScrollByWheel(const TPoint& point, bool horizontal, int32_t delta)
{
    if (!horizontal && !AcceptVerticalWheel)
        return;
    // The vertical bar's arithmetic, for an event it would take.
    TScrollBar::ScrollByWheel(point, false, delta);
}
