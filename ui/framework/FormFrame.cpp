// Skinned frame images of a form, the once-per-skin preparation of its skin
// values and the window hit codes they give.
#include "base/core/Exceptions.h"
#include "base/text/Utf.h"
#include "ui/framework/Application.h"
#include "ui/framework/CustomSkinLibrary.h"
#include "ui/framework/Form.h"
#include "ui/framework/FormHitTest.h"
#include "ui/framework/FrameImageSpecs.h"
#include "ui/framework/Images.h"

#include <array>

namespace {

// Scale kind and rounding of built frame images: the built text is already
// in pixels.
constexpr int32_t kBuiltImageScaleKind = kSkinImagePixelSize;
constexpr int32_t kBuiltImageRounding = 0;

// Compares through PointDEquals, corner by corner, because the sides are floating-point values.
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
    // A form without a skin counts as mode 0.
    return Skin ? *GetSkinValues().FrameMode : 0;
}

// Fills the gaps in a new skin's values from related values, then lets the base mark the skin
// applied, and makes the form's buffer on the first call.
void TForm::SkinChanged()
{
    const TFormSkinValues values = GetSkinValues();
    // The values belong to the skin object, which several forms may share, so the preparation runs
    // only until the skin is marked applied.
    if (!Skin->Applied()) {
        if (*values.FrameMode == 2) {
            CopySkinImageValue(*values.InactiveFrameImage);
            CopySkinImageValue(*values.ActiveFrameImage);
        }
        // A transparent inactive caption color means not set; the active one stands in.
        if (*values.InactiveCaptionColor == kColorTransparent)
            *values.InactiveCaptionColor = *values.CaptionColor;
        // All-zero hit map margins mean not set, so the frame's margins are taken with their
        // rounding and scaling settings.
        if (IsZeroRect(values.HitMapMargins->Rect)) {
            values.HitMapMargins->Rect = values.FrameMargins->Rect;
            values.HitMapMargins->RoundMode = values.FrameMargins->RoundMode;
            values.HitMapMargins->Unscaled = values.FrameMargins->Unscaled;
            // Drops the pixel margins cached for the old rect; no real DPI equals -1.
            values.HitMapMargins->CachedDpi = -1;
        }
    }
    // The base call marks the skin applied, so it has to follow the block above, which would
    // otherwise be skipped.
    TVisualElement::SkinChanged();
    // SkinChanged runs again with each later skin, but the buffer and the notice to the
    // application belong to the first one only.
    if (!bufferMade_) {
        bufferMade_ = true;
        Buffer = New<TImage>(0, 0, U(ClassName()), 0);
        if (Application)
            Application->FormSkinChanged(this);
    }
}

// Plain function form of ScaleValue for the skin library; the first argument is the form that
// FinishFrameImage passes along as this.
int32_t TForm::ScaleThunk(void* form, double value, int32_t roundMode)
{
    return static_cast<TForm*>(form)->ScaleValue(roundMode, value);
}

TSkinScaleFunction TForm::ScaleCallback() const
{
    return &TForm::ScaleThunk;
}

// Decides whether a frame image still has to be built. With done true the answer is final, nil
// included; with done false the caller must build the image and store it through FinishFrameImage.
TImage* TForm::CachedFrameImage(TSkinImage& value, TBGRAColor first, TBGRAColor second, bool& done)
{
    done = true;
    if (value.CachedDpi == Dpi)
        return value.CachedImage;
    // The DPI is stamped before the color check, so a look without colors is settled once per DPI
    // as well.
    value.CachedDpi = Dpi;
    if (first == kColorTransparent && second == kColorTransparent)
        return nullptr;
    done = false;
    return nullptr;
}

// Renders the built text, caches the image in the skin value and stores the margins that belong to
// it, so image and margins stay a matching pair.
TImage* TForm::FinishFrameImage(TSkinImage& value, TSkinRect& margins, const UnicodeString& text,
                                const TRect& builtMargins)
{
    TImage* image =
        Library().GetTransformedImage(text, kBuiltImageScaleKind, kBuiltImageRounding, ScaleCallback(), this);
    value.CachedImage = image;
    StoreBuiltFrameMargins(margins, builtMargins);
    return image;
}

TImage* TForm::BuildFrameImage(TSkinImage& value, TSkinRect& margins, TBGRAColor fill, TBGRAColor edge,
                               const TSkinRect& radii, const TSkinSize& edgeWidth)
{
    if (value.CachedDpi == Dpi)
        return value.CachedImage;
    // An image given by the skin wins over one built from colors.
    if (!value.Value.empty())
        return GetScaledImage(value);
    bool done = false;
    TImage* cached = CachedFrameImage(value, fill, edge, done);
    if (done)
        return cached;
    // The spec builder scales each length through this form, so its text is already in pixels for
    // the current DPI.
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

// Answers the image of one look: the cached one, else one built from the two colors when the skin
// names no image, else the skin's own image scaled.
TImage* TForm::GetFrameImageFor(TSkinImage& value, TBGRAColor fill, TBGRAColor edge, const TSkinRect& radii)
{
    if (value.CachedDpi == Dpi)
        return value.CachedImage;
    // One color is enough to build a frame; with both transparent GetScaledImage handles the empty
    // value.
    if (value.Value.empty() && (fill != kColorTransparent || edge != kColorTransparent)) {
        const TFormSkinValues values = GetSkinValues();
        return BuildFrameImageVertical(value, *values.FrameMargins, fill, edge, radii, *values.CaptionHeight);
    }
    return GetScaledImage(value);
}

// Tries the looks in order of preference and answers the first that gives an image, so a skin may
// define just some of them. An active maximized form tries active maximized, inactive maximized,
// active normal, then inactive normal.
TImage* TForm::GetFrameImage()
{
    const TFormSkinValues v = GetSkinValues();
    struct TLook
    {
        TSkinImage* Image;
        TBGRAColor Fill;
        TBGRAColor Edge;
    };
    const TLook activeMax{v.ActiveMaximizedFrameImage, *v.ActiveFrameTopColor, *v.ActiveFrameBottomColor};
    const TLook inactiveMax{v.InactiveMaximizedFrameImage, *v.InactiveFrameTopColor,
                            *v.InactiveFrameBottomColor};
    const TLook activeNormal{v.ActiveFrameImage, *v.ActiveFrameTopColor, *v.ActiveFrameBottomColor};
    const TLook inactiveNormal{v.InactiveFrameImage, *v.InactiveFrameTopColor, *v.InactiveFrameBottomColor};
    if (FormState == fsExpanded) {
        // Maximized windows have square corners.
        const TSkinRect square;
        for (const TLook& look :
             Active ? std::array{activeMax, inactiveMax} : std::array{inactiveMax, activeMax})
            if (TImage* image = GetFrameImageFor(*look.Image, look.Fill, look.Edge, square))
                return image;
    }
    // Also reached by a maximized form whose maximized looks gave nothing; the skin's corner radii
    // apply here.
    for (const TLook& look :
         Active ? std::array{activeNormal, inactiveNormal} : std::array{inactiveNormal, activeNormal})
        if (TImage* image = GetFrameImageFor(*look.Image, look.Fill, look.Edge, *v.CornerRadii))
            return image;
    return nullptr;
}

TImage* TForm::GetBackgroundImage()
{
    if (FormState == fsExpanded)
        return nullptr;
    const TFormSkinValues v = GetSkinValues();
    // The look of the other activation state is the fallback when the first has no image.
    TSkinImage* first = Active ? v.ActiveBackgroundImage : v.InactiveBackgroundImage;
    TSkinImage* second = Active ? v.InactiveBackgroundImage : v.ActiveBackgroundImage;
    if (TImage* image = GetScaledImage(*first))
        return image;
    return GetScaledImage(*second);
}

TPoint TForm::MapToHitMap(const TPoint& point)
{
    const TFormSkinValues v = GetSkinValues();
    TImage* map = GetScaledImage(*v.HitMapImage);
    // Without a hit map the size is 0 by 0.
    const TPoint mapSize = map ? TPoint{map->Width(), map->Height()} : TPoint{};
    return ::MapToHitMap(point, GetSize(), GetScaledRect(*v.HitMapMargins), mapSize);
}

int32_t TForm::GetHitCode(const TPoint& point)
{
    const TFormSkinValues v = GetSkinValues();
    const THitTestForm form{GetSize(), GetScaledSize(*v.CaptionHeight), GetScaledRect(*v.ShadowMargins).Top,
                            IsResizable() && FormState != fsExpanded};
    // A hit map decides alone: the pixel under the mapped point gives the code, and the shadow
    // margins are not used to reject points.
    if (TImage* map = GetScaledImage(*v.HitMapImage)) {
        const TPoint p = MapToHitMap(point);
        // A point that maps outside the image has no pixel to read.
        if (p.X < 0 || p.Y < 0 || p.X >= map->Width() || p.Y >= map->Height())
            return hcNowhere;
        return HitMapColorCode(map->GetPixel(p.X, p.Y), point, form);
    }
    // Without a map the shadow is not part of the window. With a width of 200 and 8 pixels of
    // shadow on both sides, x from 8 to 191 counts.
    const TRect r = GetScaledRect(*v.ShadowMargins);
    if (point.X >= r.Left && point.X < GetWidth() - r.Right && point.Y >= r.Top &&
        point.Y < GetHeight() - r.Bottom)
        return GetEdgeHitCode(point);
    return hcNowhere;
}

int32_t TForm::GetEdgeHitCode(const TPoint& point)
{
    const TFormSkinValues v = GetSkinValues();
    const THitTestForm form{GetSize(), GetScaledSize(*v.CaptionHeight), GetScaledRect(*v.ShadowMargins).Top,
                            IsResizable() && FormState != fsExpanded};
    const int32_t border = GetScaledSize(*v.ResizeBorderWidth);
    // The frame image is fetched only when resizing is possible and the border is at least one
    // pixel wide; otherwise the hit code is worked out without it.
    TImage* frame = form.Resizable && border >= 1 ? GetFrameImage() : nullptr;
    return EdgeHitCode(point, form, border, GetScaledSize(*v.CornerSize), frame);
}
