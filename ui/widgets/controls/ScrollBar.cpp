/*
 * Maps a position between Min and Max to a roller on a track and back, for a vertical bar and,
 * with the axes swapped, a horizontal one. Clicks, wheel steps, drags and ratios end in
 * SetPosition, which clamps the value, reports the change, lays out the parts and reports the end.
 * LayoutParts works out the bounds of the buttons, roller and body from the bar's bounds, skin,
 * range and page size. During a drag the roller keeps the grab point and starting position and
 * gives the bar only a pixel offset.
 */
#include "ui/widgets/controls/ScrollBar.h"

#include "ui/framework/elements/ElementHost.h"
#include "ui/framework/forms/Form.h"
#include "ui/framework/forms/FormScaling.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/skins/SkinIds.h"

#include <limits>

namespace {

// The shortest roller at every DPI, in pixels.
constexpr int32_t kMinRollerLength = 9;

// A sum of positions, kept inside the 32-bit range.
int32_t ClampedSum(int64_t value)
{
    // Callers add in 64 bits and cut off here: 2147483600 plus 100 gives 2147483647 instead of
    // wrapping to a negative position.
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Whether the element is in root's tree, found by address alone (an element
// that is gone is never dereferenced).
bool IsInTree(TVisualElement* root, const TVisualElement* element)
{
    return root->ForEachElement(
        [](void* data, TVisualElement* e, void*) { return e == static_cast<const TVisualElement*>(data); },
        const_cast<TVisualElement*>(element), nullptr);
}

// The button's icon resolves at the form's DPI.
bool HasSkinIcon(TForm* form, TButton* button)
{
    return form && form->GetScaledImage(button->ButtonSkin()->Icon) != nullptr;
}

// The button's normal background at the form's DPI.
TImage* SkinBackground(TForm* form, TButton* button)
{
    return form ? form->GetScaledImage(button->ButtonSkin()->Image) : nullptr;
}

} // namespace

// ---------------------------------------------------------------- TScrollBar

TScrollBar::TScrollBar(TVisualElement* parent, TSkinId skinId) : TVisualElement(parent, skinId) {}

void TScrollBar::AfterConstruction()
{
    TVisualElement::AfterConstruction();
    TScrollbarSkin* skin = GetScrollbarSkin();
    // Body first and the roller last: the roller lies over the body for
    // painting and hit tests.
    Body = New<TButton>(this, skin->BodySkinId).release();
    Body->SetName(u"Body");
    Body->OnClick = TNotifyEvent(this, &TScrollBar::BodyClick);
    // With siNull the pointer stays null. GetButtonLength then answers 0 and LayoutParts leaves
    // that end out.
    if (skin->MinButtonSkinId != siNull) {
        MinButton = New<TButton>(this, skin->MinButtonSkinId).release();
        MinButton->SetName(u"Min");
        MinButton->OnClick = TNotifyEvent(this, &TScrollBar::MinButtonClick);
    }
    if (skin->MaxButtonSkinId != siNull) {
        MaxButton = New<TButton>(this, skin->MaxButtonSkinId).release();
        MaxButton->SetName(u"Max");
        MaxButton->OnClick = TNotifyEvent(this, &TScrollBar::MaxButtonClick);
    }
    Roller = New<TRollerElement>(this, skin->RollerSkinId).release();
    Roller->SetName(u"Roller");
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
    // Without an owner form there is no DPI to scale to, so the design value is only rounded.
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
    // Compared after the clamp, so a further step at the end of the range fires no event and lays
    // out nothing.
    if (value == Position)
        return;
    // Stored before OnChange, so a handler reads the new position, while the roller still stands
    // at the old place. OnChangeEnd follows once the parts have moved.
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
    // A position cut off by the new maximum goes through SetPosition, so its change is reported,
    // unlike the silent correction in SetMin.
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
    // Subtracted as doubles, because Max less Min can exceed 32 bits. With a range of 100 to 300 a
    // ratio of 0.25 gives 150.
    const double range = static_cast<double>(Max) - static_cast<double>(Min);
    SetPosition(RoundByMode(rmNearestEven, static_cast<double>(Min) + range * ratio));
}

void TScrollBar::SetPositionFromOffset(int32_t start, int32_t pixels)
{
    // Turns pixels into units: 30 pixels at 0.5 pixels per unit from a start of 10 give 70.
    // GetPixelsPerUnit is always above zero, so the division holds.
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

int32_t TScrollBar::GetTrackStart()
{
    // The track overlaps each end button by one pixel.
    return Bounds.Top + GetButtonLength(MinButton) - 1;
}

int32_t TScrollBar::GetTrackEnd()
{
    return Bounds.Bottom - GetButtonLength(MaxButton) + 1;
}

// The space an end button takes along the bar. The answer is 0 for a missing button and also for
// one whose skin yields neither icon nor background; LayoutParts then does not place it.
int32_t TScrollBar::GetButtonLength(TButton* button)
{
    if (!button)
        return 0;
    // An end button with an icon is square.
    if (HasSkinIcon(OwnerForm, button))
        return GetWidth();
    if (TImage* image = SkinBackground(OwnerForm, button))
        return image->Height();
    return 0;
}

int32_t TScrollBar::GetRollerLength()
{
    // The whole content is the range plus one page, since at Max a full page is still in view.
    // With PageSize 50, a range of 0 to 150 and a track of 168 pixels the roller gets 50 / 200 *
    // 168 = 42 pixels.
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
    // Only the track the roller does not cover is free for movement. A track of 168 with a roller
    // of 42 leaves 126 pixels, which over a range of 150 is 0.84 pixels per unit. With no range or
    // no free track the answer is 1.0, so callers can still divide by it.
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
    // With a track from 16 to 184 and 0.84 pixels per unit, position 75 puts the roller at 79.
    // Position 150 puts it at 142, where its 42 pixels end exactly at the track's end.
    const double offset = (static_cast<double>(Position) - Min) * GetPixelsPerUnit();
    return RoundByMode(rmNearestEven, start + offset);
}

void TScrollBar::LayoutParts()
{
    if (!Body || !Roller)
        return; // still being built
    TRect rect = Bounds;
    const int32_t m = GetButtonLength(MinButton);
    const int32_t n = GetButtonLength(MaxButton);
    if (m > 0)
        MinButton->SetBounds(TRect{rect.Left, rect.Top, rect.Right, rect.Top + m});
    if (n > 0)
        MaxButton->SetBounds(TRect{rect.Left, rect.Bottom - n, rect.Right, rect.Bottom});
    const int32_t s = RollerStart();
    Roller->SetBounds(TRect{rect.Left, s, rect.Right, s + GetRollerLength()});
    // The grip icon shows only on a roller longer than twice the icon.
    Roller->ShowIcon = true;
    // Decided afresh at each layout, so a roller that grows gets its grip back. For an icon 8
    // pixels high, a roller of 16 hides it and one of 17 shows it.
    if (TImage* icon = Roller->GetIcon(); icon && Roller->GetHeight() <= 2 * icon->Height())
        Roller->ShowIcon = false;
    if (m > 0) {
        rect.Top += m;
        MinButton->SetEnabled(Position > Min);
    }
    if (n > 0) {
        rect.Bottom -= n;
        MaxButton->SetEnabled(Position < Max);
    }
    // The body gets what the end buttons leave, one pixel less than the track at each end. With
    // bounds from 0 to 200 and buttons of 17 it runs from 17 to 183.
    Body->SetBounds(rect);
}

void TScrollBar::SetPositionFromPoint(const TPoint& point)
{
    const TRect body = Body->Bounds;
    const double length = static_cast<double>(body.Bottom) - body.Top;
    if (length <= 0)
        return; // a body without length has no proportion
    // The place along the body is the ratio, whatever the roller covers. On a body from 17 to 183,
    // Y 100 is 83 / 166, or 0.5, which in a range of 0 to 150 gives position 75.
    SetPositionRatio((static_cast<double>(point.Y) - body.Top) / length);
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
    // The click carries no point; a repeated click reads the pointer afresh.
    const TPoint pointer = OwnerForm ? OwnerForm->GetPointerPos() : TPoint{};
    // A LargeChange below 1 turns paging off, and the bar goes straight to the clicked proportion.
    if (LargeChange < 1) {
        SetPositionFromPoint(pointer);
        return;
    }
    // One test serves both directions. The roller fills the bar's full breadth, so for a pointer
    // over the bar Y decides on a vertical bar and X on a horizontal one.
    const TRect roller = Roller->Bounds;
    // Over the roller nothing happens, so a held body stops under the pointer.
    if (pointer.X < roller.Left || pointer.Y < roller.Top)
        SetPosition(ClampedSum(static_cast<int64_t>(Position) - LargeChange));
    else if (pointer.X > roller.Right || pointer.Y > roller.Bottom)
        SetPosition(ClampedSum(static_cast<int64_t>(Position) + LargeChange));
}

bool TScrollBar::IsRollerDown()
{
    return Roller && Roller->IsDown();
}

// ---- Wheel

void TScrollBar::ForwardWheel(TScrollBar* bar, const TPoint& point, bool horizontal, int32_t delta)
{
    bar->MouseWheel(point, horizontal, delta);
}

// Lets an owner detach from a bar that may already be gone, which is why the tree is searched
// before the bar is touched. Each handler is cleared only while it is still the one passed in, so
// one set since by somebody else stays.
void TScrollBar::Unbind(TVisualElement* root, TScrollBar* bar, const TNotifyEvent& change,
                        const TNotifyEvent& changeEnd)
{
    if (!root || !bar || !IsInTree(root, bar))
        return;
    if (change && bar->OnChange == change)
        bar->OnChange = nullptr;
    if (changeEnd && bar->OnChangeEnd == changeEnd)
        bar->OnChangeEnd = nullptr;
}

void TScrollBar::MouseWheel(const TPoint& point, bool horizontal, int32_t delta)
{
    ScrollByWheel(point, horizontal, delta);
}

void TScrollBar::ScrollByWheel(const TPoint&, bool horizontal, int32_t delta)
{
    if (horizontal)
        return;
    // The bar's own step comes first and the form's ScrollStep fills in for a step of zero or
    // less. The sign of delta gives the direction: a step of 40 with delta -2 lowers the position
    // by 80.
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
            // An oldDpi of 0 cannot be divided by, so the value is then taken as design units
            // already.
            const double design = oldDpi != 0 ? static_cast<double>(pixels) * kDesignDpi / oldDpi : pixels;
            return host->ScaleValue(rmNearestEven, design);
        };
        Min = rescale(Min);
        Max = rescale(Max);
        Position = rescale(Position);
        WheelStep = rescale(WheelStep);
    }
    // Runs after the new values are stored, because the roller's length and place are worked out
    // from them.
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

// The length runs along the bar, so here it is a width: the bar's height for a square icon button,
// otherwise the width of the background image.
int32_t THScrollBar::GetButtonLength(TButton* button)
{
    if (!button)
        return 0;
    if (HasSkinIcon(OwnerForm, button))
        return GetHeight();
    if (TImage* image = SkinBackground(OwnerForm, button))
        return image->Width();
    return 0;
}

// Compares the roller's width, so the roller must have its new bounds first. ShowIcon is left on
// as a side effect, and LayoutParts then stores the answer over it. A roller without an icon
// counts as fitting.
bool THScrollBar::GripFits()
{
    Roller->ShowIcon = true;
    TImage* icon = Roller->GetIcon();
    return !(icon && Roller->GetWidth() <= 2 * icon->Width());
}

void THScrollBar::LayoutParts()
{
    if (!Body || !Roller)
        return;
    TRect rect = Bounds;
    const int32_t m = GetButtonLength(MinButton);
    const int32_t n = GetButtonLength(MaxButton);
    if (m > 0)
        MinButton->SetBounds(TRect{rect.Left, rect.Top, rect.Left + m, rect.Bottom});
    if (n > 0)
        MaxButton->SetBounds(TRect{rect.Right - n, rect.Top, rect.Right, rect.Bottom});
    const int32_t s = RollerStart();
    Roller->SetBounds(TRect{s, rect.Top, s + GetRollerLength(), rect.Bottom});
    Roller->ShowIcon = GripFits();
    // The horizontal bar leaves its end buttons enabled at the ends.
    if (m > 0)
        rect.Left += m;
    if (n > 0)
        rect.Right -= n;
    Body->SetBounds(rect);
}

void THScrollBar::SetPositionFromPoint(const TPoint& point)
{
    const TRect body = Body->Bounds;
    const double length = static_cast<double>(body.Right) - body.Left;
    if (length <= 0)
        return;
    SetPositionRatio((static_cast<double>(point.X) - body.Left) / length);
}

void THScrollBar::ScrollByWheel(const TPoint& point, bool horizontal, int32_t delta)
{
    // A horizontal wheel event is always taken, a vertical one only with AcceptVerticalWheel. The
    // call below passes False because the base method drops horizontal events.
    if (!horizontal && !AcceptVerticalWheel)
        return;
    // The vertical bar's arithmetic, for an event it would take.
    TScrollBar::ScrollByWheel(point, false, delta);
}

// ---------------------------------------------------------------- TRollerElement

void TRollerElement::MouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    TButton::MouseDown(point, button, doubleClick);
    if (button != mbLeft)
        return;
    // The capture keeps the moves coming to the roller when the pointer leaves it during a drag.
    if (OwnerForm)
        OwnerForm->SetMouseCapture(this);
    SetDown(true);
    // The grab point and the position at that moment stay fixed for the whole drag. Each move is
    // measured from them and not from the move before, so rounding does not add up.
    DragOrigin = point;
    if (TScrollBar* bar = dynamic_cast<TScrollBar*>(Parent))
        DragStartPosition = bar->Position;
    Invalidate();
}

void TRollerElement::MouseMove(const TPoint& point, TMouseButton buttons)
{
    TButton::MouseMove(point, buttons);
    // The down state set in MouseDown is what marks a drag; without it a move only reaches the
    // base handler.
    if (!IsDown())
        return;
    TScrollBar* bar = dynamic_cast<TScrollBar*>(Parent);
    if (!bar)
        return;
    // From the grab point: the roller does not jump under the pointer.
    const int32_t offset = dynamic_cast<THScrollBar*>(bar) ? point.X - DragOrigin.X : point.Y - DragOrigin.Y;
    // At 0.84 pixels per unit, a roller grabbed at Y 79 with position 75 and pulled to Y 100 has
    // moved 21 pixels, or 25 units, and gives position 100. SetPosition clamps a pull beyond the
    // ends.
    bar->SetPositionFromOffset(DragStartPosition, offset);
}

void TRollerElement::MouseUp(const TPoint& point, TMouseButton button)
{
    // Gives back the capture taken in MouseDown before the base handler runs. Releasing another
    // button leaves the capture in place.
    if (button == mbLeft && OwnerForm)
        OwnerForm->SetMouseCapture(nullptr);
    TButton::MouseUp(point, button);
    Invalidate();
}
