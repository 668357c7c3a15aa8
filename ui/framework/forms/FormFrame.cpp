// Skinned frame images of a form, the once-per-skin preparation of its skin
// values and the window hit codes they give.
#include "base/core/Exceptions.h"
#include "base/text/Utf.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/Form.h"
#include "ui/framework/forms/FormHitTest.h"
#include "ui/framework/skins/CustomSkinLibrary.h"
#include "ui/framework/skins/FrameImageSpecs.h"
#include "ui/gfx/images/Images.h"

#include <array>

namespace {

// Scale kind and rounding of built frame images: the built text is already
// in pixels.
constexpr int32_t kBuiltImageScaleKind = kSkinImagePixelSize;
constexpr int32_t kBuiltImageRounding = 0;

bool IsZeroRect(const TRectD& r)
{
    return PointDEquals(TPointD{r.Left, r.Top}, 0, 0) && PointDEquals(TPointD{r.Right, r.Bottom}, 0, 0);
}

TCustomSkinLibrary& Library()
{
    if (!SkinLibrary)
        throw Exception("No skin library");
    return *SkinLibrary;
}

} // namespace

int32_t TForm::GetFrameMode()
{
    return Skin ? GetFormSkin().FrameMode : 0;
}

void TForm::SkinChanged()
{
    TFormSkin& values = GetFormSkin();
    // The fallbacks below write into the skin's own values, so they run only while the skin
    // doesn't count as applied. Skin must be set before this method is called.
    if (!Skin->Applied()) {
        if (values.FrameMode == 2) {
            CopySkinImageValue(values.FrameImage);
            CopySkinImageValue(values.ActiveFrameImage);
        }
        // Transparent stands for a colour not given; the inactive caption then looks like the
        // active one.
        if (values.CaptionTextColorInactive == kColorTransparent)
            values.CaptionTextColorInactive = values.CaptionTextColor;
        // An all-zero rectangle counts as not given. The rounding mode and the Unscaled flag are
        // taken over with the margins, so both rectangles convert to the same pixels.
        if (IsZeroRect(values.ResizeCornerSizes.Rect)) {
            values.ResizeCornerSizes.Rect = values.FrameImageMargins.Rect;
            values.ResizeCornerSizes.RoundMode = values.FrameImageMargins.RoundMode;
            values.ResizeCornerSizes.Unscaled = values.FrameImageMargins.Unscaled;
            // No form has a DPI of -1, so the next GetScaledRect computes the rectangle afresh.
            values.ResizeCornerSizes.CachedDpi = -1;
        }
    }
    TVisualElement::SkinChanged();
    // This block runs once per form, not once per skin, so a later skin change keeps the buffer.
    // It starts at 0 by 0, and ApplyDPI is one place that gives it a size.
    if (!bufferMade_) {
        bufferMade_ = true;
        Buffer = New<TImage>(0, 0, U(ClassName()), 0);
        if (Application)
            Application->FormSkinChanged(this);
    }
}

// The skin library knows no forms: it hands back the pointer it was given along with this
// function. The argument order differs from ScaleValue's, so the two are swapped here.
int32_t TForm::ScaleThunk(void* form, double value, int32_t roundMode)
{
    return static_cast<TForm*>(form)->ScaleValue(roundMode, value);
}

TSkinScaleFunction TForm::ScaleCallback() const
{
    return &TForm::ScaleThunk;
}

// With done true the caller returns the result as it is, null included. With done false nothing is
// cached yet, and the caller must build the image and pass it to FinishFrameImage. The DPI is
// stamped in both cases.
TImage* TForm::CachedFrameImage(TSkinImage& value, TBGRAColor first, TBGRAColor second, bool& done)
{
    done = true;
    if (value.CachedDpi == Dpi)
        return value.CachedImage;
    value.CachedDpi = Dpi;
    if (first == kColorTransparent && second == kColorTransparent)
        return nullptr;
    done = false;
    return nullptr;
}

TImage* TForm::FinishFrameImage(TSkinImage& value, TSkinRect& margins, const UnicodeString& text,
                                const TRect& builtMargins)
{
    // The text was built from scaled numbers, so it is loaded by pixel size and not scaled a
    // second time.
    TImage* image =
        Library().GetTransformedImage(text, kBuiltImageScaleKind, kBuiltImageRounding, ScaleCallback(), this);
    // Only the image is stored here, since CachedFrameImage has already set its DPI. The margins
    // come from the same spec and must change together with the image.
    value.CachedImage = image;
    StoreBuiltFrameMargins(margins, builtMargins);
    return image;
}

TImage* TForm::BuildFrameImage(TSkinImage& value, TSkinRect& margins, TBGRAColor fill, TBGRAColor edge,
                               const TSkinRect& radii, const TSkinSize& edgeWidth)
{
    if (value.CachedDpi == Dpi)
        return value.CachedImage;
    // An image named by the skin wins over one built from colours.
    if (!value.Value.empty())
        return GetScaledImage(value);
    bool done = false;
    TImage* cached = CachedFrameImage(value, fill, edge, done);
    if (done)
        return cached;
    // The spec is built through this form's ScaleValue, so its radii and widths come out in pixels
    // at the current DPI.
    const TFrameScale scale = [this](int32_t mode, double v) { return ScaleValue(mode, v); };
    const TFrameImageSpec spec = BuildFrameImageSpec(scale, fill, edge, radii, edgeWidth);
    return FinishFrameImage(value, margins, spec.Text, spec.Margins);
}

TImage* TForm::BuildFrameImageVertical(TSkinImage& value, TSkinRect& margins, TBGRAColor topColor,
                                       TBGRAColor bottomColor, const TSkinRect& radii,
                                       const TSkinSize& bandHeight)
{
    bool done = false;
    TImage* cached = CachedFrameImage(value, topColor, bottomColor, done);
    if (done)
        return cached;
    const TFrameScale scale = [this](int32_t mode, double v) { return ScaleValue(mode, v); };
    const TFrameImageSpec spec = BuildFrameImageVerticalSpec(scale, topColor, bottomColor, radii, bandHeight);
    return FinishFrameImage(value, margins, spec.Text, spec.Margins);
}

TImage* TForm::GetFrameImageFor(TSkinImage& value, TBGRAColor fill, TBGRAColor edge, const TSkinRect& radii)
{
    if (value.CachedDpi == Dpi)
        return value.CachedImage;
    // One visible colour is enough to build an image. With an empty value and both colours
    // transparent, GetScaledImage below caches null.
    if (value.Value.empty() && (fill != kColorTransparent || edge != kColorTransparent)) {
        TFormSkin& values = GetFormSkin();
        // Whichever frame image is being built, its margins go into FrameImageMargins, and the
        // caption height becomes the height of the upper band.
        return BuildFrameImageVertical(value, values.FrameImageMargins, fill, edge, radii,
                                       values.CaptionHeight);
    }
    return GetScaledImage(value);
}

TImage* TForm::GetFrameImage()
{
    TFormSkin& v = GetFormSkin();
    struct TLook
    {
        TSkinImage* Image;
        TBGRAColor Fill;
        TBGRAColor Edge;
    };
    // Each look pairs an image with the colours to build it from when the skin names none.
    const TLook activeMax{&v.ActiveMaximizedFrameImage, v.ActiveFrameCaptionColor, v.ActiveFrameBodyColor};
    const TLook inactiveMax{&v.MaximizedFrameImage, v.FrameCaptionColor, v.FrameBodyColor};
    const TLook activeNormal{&v.ActiveFrameImage, v.ActiveFrameCaptionColor, v.ActiveFrameBodyColor};
    const TLook inactiveNormal{&v.FrameImage, v.FrameCaptionColor, v.FrameBodyColor};
    if (FormState == fsExpanded) {
        // Maximized windows have square corners.
        const TSkinRect square;
        // The look for the form's own state is tried first, then its counterpart. An inactive
        // expanded form thus tries MaximizedFrameImage, ActiveMaximizedFrameImage, and then the
        // normal pair below, FrameImage before ActiveFrameImage.
        for (const TLook& look :
             Active ? std::array{activeMax, inactiveMax} : std::array{inactiveMax, activeMax})
            if (TImage* image = GetFrameImageFor(*look.Image, look.Fill, look.Edge, square))
                return image;
    }
    for (const TLook& look :
         Active ? std::array{activeNormal, inactiveNormal} : std::array{inactiveNormal, activeNormal})
        if (TImage* image = GetFrameImageFor(*look.Image, look.Fill, look.Edge, v.CornerRadii))
            return image;
    return nullptr;
}

TImage* TForm::GetBackgroundImage()
{
    if (FormState == fsExpanded)
        return nullptr;
    TFormSkin& v = GetFormSkin();
    // The other state's image serves as fallback, so a skin that gives just one background shows
    // it in both states.
    TSkinImage* first = Active ? &v.ActiveBackgroundImage : &v.BackgroundImage;
    TSkinImage* second = Active ? &v.BackgroundImage : &v.ActiveBackgroundImage;
    if (TImage* image = GetScaledImage(*first))
        return image;
    return GetScaledImage(*second);
}

TPoint TForm::MapToHitMap(const TPoint& point)
{
    TFormSkin& v = GetFormSkin();
    TImage* map = GetScaledImage(v.HitTestImage);
    // Without a map image the size passed is 0 by 0; GetHitCode calls this only when a map exists.
    const TPoint mapSize = map ? TPoint{map->Width(), map->Height()} : TPoint{};
    return ::MapToHitMap(point, GetSize(), GetScaledRect(v.ResizeCornerSizes), mapSize);
}

int32_t TForm::GetHitCode(const TPoint& point)
{
    TFormSkin& v = GetFormSkin();
    // An expanded form counts as not resizable for the hit test, whatever IsResizable says.
    const THitTestForm form{GetSize(), GetScaledSize(v.CaptionHeight), GetScaledRect(v.ShadowMargins).Top,
                            IsResizable() && FormState != fsExpanded};
    if (TImage* map = GetScaledImage(v.HitTestImage)) {
        const TPoint p = MapToHitMap(point);
        // The mapped point is checked against the map before GetPixel reads it.
        if (p.X < 0 || p.Y < 0 || p.X >= map->Width() || p.Y >= map->Height())
            return hcNowhere;
        return HitMapColorCode(map->GetPixel(p.X, p.Y), point, form);
    }
    // Without a map the shadow belongs to no part of the window. In a form 400 wide with side
    // shadows of 10, X from 10 to 389 goes on to the edge test.
    const TRect r = GetScaledRect(v.ShadowMargins);
    if (point.X >= r.Left && point.X < GetWidth() - r.Right && point.Y >= r.Top &&
        point.Y < GetHeight() - r.Bottom)
        return GetEdgeHitCode(point);
    return hcNowhere;
}

int32_t TForm::GetEdgeHitCode(const TPoint& point)
{
    TFormSkin& v = GetFormSkin();
    const THitTestForm form{GetSize(), GetScaledSize(v.CaptionHeight), GetScaledRect(v.ShadowMargins).Top,
                            IsResizable() && FormState != fsExpanded};
    const int32_t border = GetScaledSize(v.ResizeBorderWidth);
    // The frame image may have to be built, so it is fetched only when there is a border to resize
    // by; otherwise null is passed.
    TImage* frame = form.Resizable && border >= 1 ? GetFrameImage() : nullptr;
    return EdgeHitCode(point, form, border, GetScaledSize(v.ResizeCornerLength), frame);
}
