// A form's DPI: the scale operations at the form's DPI, the per-DPI caches
// of skin values, changing the DPI at run time, monitor areas and placement.
#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/app/Monitors.h"
#include "ui/framework/forms/Form.h"
#include "ui/framework/forms/FormScaling.h"
#include "ui/framework/skins/CustomSkinLibrary.h"
#include "ui/gfx/images/Images.h"

#include <algorithm>

namespace {

// Clears a flag at the end of a scope, also on exceptions.
class TFlagScope
{
public:
    explicit TFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    // It writes false rather than the earlier value, so two scopes on one flag must not nest.
    // ApplyDPI ensures this by returning when InChangeScale is already set.
    ~TFlagScope() { flag_ = false; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& flag_;
};

} // namespace

int32_t TForm::ScaleValue(int32_t roundMode, double value)
{
    return ScaleValueAt(Dpi, roundMode, value);
}

double TForm::UnscaleValue(double pixels)
{
    return UnscaleValueAt(Dpi, pixels);
}

int32_t TForm::ScalePixels(int32_t pixels, int32_t fromDpi, int32_t mode)
{
    return ScalePixelsAt(Dpi, pixels, fromDpi, mode);
}

float TForm::GetScaleFactor()
{
    return ScaleFactorAt(Dpi);
}

TRect TForm::ScaleRect(const TRectD& rect, int32_t mode, bool unscaled)
{
    return ScaleRectAt(Dpi, rect, mode, unscaled);
}

TRectD TForm::UnscaleRect(const TRect& rect)
{
    return UnscaleRectAt(Dpi, rect);
}

TPointD TForm::UnscalePoint(const TPoint& point)
{
    return UnscalePointAt(Dpi, point);
}

TPoint TForm::ScalePoint(int32_t mode, bool unscaled, double x, double y)
{
    return ScalePointAt(Dpi, mode, unscaled, x, y);
}

TPoint TForm::FormSizeForClient(double width, double height)
{
    // The margins are already in pixels, so only the client size is scaled. A client of 200 by 100
    // that scales to 400 by 200, with margins of 10 on each side, gives 420 by 220.
    const TRect shadow = GetScaledRect(GetFormSkin().ShadowMargins);
    return TPoint{ScaleValue(rmNearestEven, width) + shadow.Left + shadow.Right,
                  ScaleValue(rmNearestEven, height) + shadow.Top + shadow.Bottom};
}

TImage* TForm::GetScaledImage(TSkinImage& value)
{
    if (value.CachedDpi == Dpi)
        return value.CachedImage;
    // The DPI is stored before the lookup, so a null result is cached too: an empty value, or a
    // lookup that throws, yields null at this DPI without another try.
    value.CachedDpi = Dpi;
    value.CachedImage = nullptr;
    if (value.Value.empty())
        return nullptr;
    if (!SkinLibrary)
        throw Exception("No skin library");
    value.CachedImage = SkinLibrary->GetTransformedImage(value.Value, value.ScaleMode, value.RoundMode,
                                                         &TForm::ScaleThunk, this);
    return value.CachedImage;
}

TDrawingFont* TForm::GetScaledFont(TSkinFont& value)
{
    if (value.CachedDpi == Dpi)
        return value.CachedFont;
    // Follows the same order as GetScaledImage: an empty spec or a failed lookup is remembered as
    // null until the DPI changes.
    value.CachedDpi = Dpi;
    value.CachedFont = nullptr;
    if (value.Spec.empty())
        return nullptr;
    if (!SkinLibrary)
        throw Exception("No skin library");
    value.CachedFont = SkinLibrary->GetFont(value.Spec, value.RoundMode, &TForm::ScaleThunk, this);
    return value.CachedFont;
}

TRect TForm::GetScaledRect(TSkinRect& value)
{
    if (value.CachedDpi != Dpi) {
        value.CachedDpi = Dpi;
        value.CachedRect = ScaleRect(value.Rect, value.RoundMode, value.Unscaled);
    }
    return value.CachedRect;
}

int32_t TForm::GetScaledSize(TSkinSize& value)
{
    if (value.CachedDpi != Dpi) {
        value.CachedDpi = Dpi;
        // Unscaled sizes keep their number at every DPI but are still rounded to whole pixels by
        // the value's own mode.
        value.CachedValue = value.Unscaled ? RoundByMode(value.RoundMode, value.Value)
                                           : ScaleValue(value.RoundMode, value.Value);
    }
    return value.CachedValue;
}

void TForm::GetMonitorDPI(int32_t& dpi)
{
    // In these cases the caller's DPI stands as passed; for a debug step this is what keeps the
    // chosen scale.
    if (IsShadow() || InDebugScale || !Application)
        return;
    Application->AdjustDPI(dpi, kDesignDpi, GetOwnMonitorArea(kMonitorWorkAreaKind, 0));
    dpi = std::min(dpi, kMaxFormDpi);
}

void TForm::ApplyDPI(int32_t dpi, bool keepPointer)
{
    // Rescaling can lead back here through the calls below, and a nested change would mix two DPIs
    // in one pass.
    if (InChangeScale) {
        LogDebug(GlobalLogger.load(), u"InChangeScale");
        return;
    }
    if (!Application || Application->ScreenDpi() == 0) {
        LogDebug(GlobalLogger.load(), u"MainScaleDPI = 0");
        return;
    }
    if (dpi > kMaxFormDpi) {
        LogError(GlobalLogger.load(),
                 u"DPI " + IntToStr(dpi) + u" is beyond " + IntToStr(kMaxFormDpi) + u"; " +
                     IntToStr(kMaxFormDpi) + u" used",
                 U(ClassName()));
        dpi = kMaxFormDpi;
    }
    // The requested DPI is only a starting point, since the monitor may adjust it. The check for
    // an unchanged DPI therefore has to come after this call.
    GetMonitorDPI(dpi);
    dpi = std::min(dpi, kMaxFormDpi);
    // A form never goes below the design DPI through here, and an unchanged DPI costs no rescale.
    if (dpi < kDesignDpi || dpi == Dpi)
        return;
    TFlagScope scope(InChangeScale);

    TPoint pointer;
    TPointD anchor;
    if (keepPointer) {
        // A position of 0, 0 is taken as no pointer, and the form then keeps its top left corner.
        // Otherwise the design point under the pointer is noted while Dpi still has its old value.
        pointer = Application->GetPointerPosition(IsShadow());
        if (pointer == TPoint{})
            keepPointer = false;
        else
            anchor = UnscalePoint(ScreenToForm(pointer));
    }
    // The limits are carried over in design units.
    const TPointD maxDesign = UnscalePoint(TPoint{MaxWidth, MaxHeight});
    // Both limits must be read before Dpi is assigned, because UnscalePoint works with the current
    // Dpi.
    const TPointD minDesign = UnscalePoint(TPoint{MinWidth, MinHeight});

    const int32_t old = Dpi;
    // From here on the Scale methods and the per-DPI caches use the new value, which is why it is
    // set before ChangeScale.
    Dpi = dpi;
    ScrollStep = ScaleValue(rmNearestEven, 30);
    ChangeScale(old);
    // The rescaled form may be larger than its back buffer can be.
    const TPoint size = LimitToBuffer(GetSize());
    // Bounds take the limited size first, so that the buffer and the window rectangle below agree
    // with it.
    Bounds.Right = Bounds.Left + size.X;
    Bounds.Bottom = Bounds.Top + size.Y;
    if (Buffer)
        Buffer->SetSize(GetWidth(), GetHeight(), 0);

    const TPoint maximum = ScalePoint(rmNearestEven, false, maxDesign.X, maxDesign.Y);
    const TPoint minimum = ScalePoint(rmNearestEven, false, minDesign.X, minDesign.Y);
    MaxWidth = maximum.X;
    MaxHeight = maximum.Y;
    MinWidth = minimum.X;
    MinHeight = minimum.Y;

    TPoint topLeft{Left, Top};
    if (keepPointer) {
        // The point under the pointer stays under it. With the pointer at 500, 400 and an anchor
        // that scales to 200, 100, the top left corner becomes 300, 300.
        const TPoint scaled = ScalePoint(rmNearestEven, false, anchor.X, anchor.Y);
        topLeft = TPoint{pointer.X - scaled.X, pointer.Y - scaled.Y};
    }
    // The window is moved last, once the bounds, the buffer and the size limits hold their new
    // values.
    SetWindowRect(topLeft, TPoint{topLeft.X + GetWidth(), topLeft.Y + GetHeight()}, true);
}

TPoint TForm::GetPointerPos()
{
    if (!Application)
        return TPoint{};
    return ScreenToForm(Application->GetPointerPosition(IsShadow()));
}

TRect TForm::GetMonitorWorkArea(TPoint screenPoint, int32_t kind, int32_t mode)
{
    // A shadow form has no monitor: its area is the host's size from 0, 0, and it is empty without
    // an Application.
    if (IsShadow()) {
        const TPoint host = Application ? Application->ShadowHostSize : TPoint{};
        return TRect{0, 0, host.X, host.Y};
    }
    return GetMonitorArea(screenPoint, kind, mode);
}

TRect TForm::GetOwnMonitorArea(int32_t kind, int32_t mode)
{
    if (IsShadow())
        return GetMonitorWorkArea(TPoint{}, kind, mode);
    // With a window the monitor is found from the whole rectangle, before that from the
    // rectangle's centre.
    if (Window)
        return GetRectMonitorArea(GetWindowRect(), kind, mode);
    return GetMonitorArea(CenterPoint(GetWindowRect()), kind, mode);
}

TRect TForm::GetPlacementArea(TPoint centre, int32_t kind)
{
    TRect area = GetMonitorWorkArea(centre, kind, 0);
    if (IsRectEmpty(area))
        return TRect{};
    // Growing the area by the shadow lets the visible frame reach the monitor's edge. With shadows
    // of 10, an area from 0 to 1920 becomes -10 to 1930.
    if (Skin) {
        const TRect shadow = GetScaledRect(GetFormSkin().ShadowMargins);
        area = TRect{area.Left - shadow.Left, area.Top - shadow.Top, area.Right + shadow.Right,
                     area.Bottom + shadow.Bottom};
    }
    return area;
}

void FitRectInWorkArea(TPoint& position, TPoint& size, int32_t kind, TForm* form)
{
    if (!form) {
        // This is the overload without a form, which knows no shadow margins.
        FitRectInWorkArea(position, size, kind);
        return;
    }
    const TRect area = form->GetPlacementArea(RectCentre(position, size), kind);
    // An empty area means no usable monitor, and position and size are left as they came.
    if (!IsRectEmpty(area))
        FitRectInArea(position, size, area);
}

void PlaceDefault(TPoint& position, TPoint& size, int32_t kind, TForm* form)
{
    if (!form) {
        PlaceDefault(position, size, kind);
        return;
    }
    const TRect area = form->GetPlacementArea(RectCentre(position, size), kind);
    if (!IsRectEmpty(area))
        PlaceDefaultInArea(position, size, area);
}

void TForm::PlaceDefault()
{
    // Placement works on local copies; the form changes only through SetWindowPlacement.
    TPoint position{Left, Top};
    TPoint size = GetSize();
    ::PlaceDefault(position, size, kMonitorWorkAreaKind, this);
    SetWindowPlacement(&position, &size);
}

void TForm::CenterOn(TPoint size, TForm* parent, int32_t mode, int32_t kind)
{
    // Clamping comes first so that the centring uses the size the form will really get.
    ClampSize(size);
    if (!parent && Application)
        parent = Application->MainForm();
    TRect reference;
    // A hidden or minimized parent has no useful rectangle on screen, so its monitor stands in for
    // it, as in cmMonitor. Without a parent, the monitor at 1, 1 is used.
    if (parent && mode == cmMonitor)
        reference = parent->GetOwnMonitorArea(kind, 0);
    else if (parent)
        reference = (parent->FormState == fsHidden || parent->FormState == fsMinimized)
                        ? parent->GetOwnMonitorArea(kind, 0)
                        : parent->GetWindowRect();
    else
        reference = GetMonitorWorkArea(TPoint{1, 1}, kind, 0);
    const int32_t parentTop = parent ? parent->Top : reference.Top;
    TPoint position = CenterPosition(size, reference, mode, parentTop);
    // Centring on a parent near the screen's edge can push the form outside, so the result is
    // fitted afterwards.
    FitRectInWorkArea(position, size, kind, this);
    SetWindowPlacement(&position, &size);
}

void TForm::CenterOnOwner96(TForm* parent, int32_t mode, double width, double height)
{
    // The size is in design units and is scaled at this form's DPI, not at the parent's.
    CenterOn(ScalePoint(rmNearestEven, false, width, height), parent, mode, 0);
}
