/*
 * Paints decorative elements straight into the back buffer of the element's host, which every Draw
 * here gets through BufferOf and without which it paints nothing of its own. The shadow and the
 * blur change raw pixels, so they first pass their bounds through DrawableArea for clipping and
 * mirroring; the oval goes through the buffer's canvas and the arc is blended in as an image. The
 * blur and the gauge keep images between paints, and their setters drop these and invalidate, so
 * the next Draw rebuilds them. The menu classes paint nothing here and only answer hits and
 * clicks.
 */
#include "app/Decoration.h"

#include "app/MainForm.h"
#include "ui/framework/elements/ElementHost.h"
#include "ui/framework/forms/FormScaling.h"
#include "ui/gfx/canvas/Canvas.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/SkinGen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// The gauge's arc (design units) and its segments (2 degrees).
constexpr double kGaugeRadius = 44;
constexpr double kGaugeStroke = 7;
constexpr float kGaugeStep = 0.0349065844f;
// Round stroke ends.
constexpr uint8_t kRoundCap = 1;

// The part of the rect that the buffer lets a paint step change, in the
// buffer's memory coordinates (mirrored in a right-to-left pass); false when
// nothing is left.
bool DrawableArea(const TImage* buffer, const TRect& rect, TRect& area)
{
    TRect clipped;
    // The second cut, to the buffer's own bounds, keeps the callers' raw row access inside its
    // memory even where the clip reaches further.
    if (!IntersectRect(clipped, rect, buffer->ClipRect()) || !IntersectRect(area, clipped, buffer->Bounds()))
        return false;
    // The edges swap roles, so Left stays below Right: in a buffer 100 wide, 10..30 becomes
    // 70..90.
    if (buffer->Mirrored())
        area = TRect{buffer->Width() - area.Right, area.Top, buffer->Width() - area.Left, area.Bottom};
    return true;
}

// Copies the area of the buffer into the image (sized to it).
void CopyArea(const TImage* buffer, const TRect& area, TImage* image)
{
    const int32_t w = area.Right - area.Left;
    for (int32_t y = area.Top; y < area.Bottom; ++y)
        std::memcpy(image->RowAddress(y - area.Top), buffer->PixelAddress(area.Left, y),
                    static_cast<size_t>(w) * sizeof(TBGRAColor));
}

void SizeCache(TOwned<TImage>& image, const TRect& area, const char16_t* name)
{
    const int32_t w = area.Right - area.Left;
    const int32_t h = area.Bottom - area.Top;
    // An image already there is resized, not replaced. Its pixels are undefined afterwards, so the
    // caller has to fill all of it, as TBlurBackground::Draw does with CopyArea.
    if (!image)
        image = New<TImage>(w, h, name, kReallocNoClear);
    else
        image->SetSize(w, h, kReallocNoClear);
}

uint32_t GaugeByte(float value)
{
    // Rounds before clamping; the long literals match what lround returns, as std::clamp needs one
    // type for all three arguments.
    return static_cast<uint32_t>(std::clamp(std::lround(value), 0L, 255L));
}

} // namespace

TImage* BufferOf(TVisualElement* element)
{
    return element->Host() ? element->Host()->GetBuffer() : nullptr;
}

TBGRAColor GaugeColour(float t)
{
    return MakeColor(GaugeByte(214 + 32 * t), GaugeByte(150 - 6 * t), GaugeByte(144 - 32 * t), 255);
}

// ---------------------------------------------------------------- shadow

void TDarkShadowPanel::Draw()
{
    TImage* buffer = BufferOf(this);
    TRect area;
    if (!buffer || !DrawableArea(buffer, Bounds, area))
        return;
    for (int32_t y = area.Top; y < area.Bottom; ++y) {
        TBGRAColor* row = buffer->RowAddress(y);
        // Works on what the buffer already holds, so painting twice over the same pixels darkens
        // twice: a byte of 200 becomes 100, then 50.
        for (int32_t x = area.Left; x < area.Right; ++x)
            row[x] = HalveColour(row[x]);
    }
}

// ---------------------------------------------------------------- round panel

TBGRAColor TRoundPanel::FillColour()
{
    TPanelSkin* skin = PanelSkin();
    if (!skin)
        return 0;
    // A panel without a host counts as active.
    return Host() && !Host()->IsActive() ? skin->InactiveColor : skin->Color;
}

void TRoundPanel::Draw()
{
    TImage* buffer = BufferOf(this);
    const TBGRAColor colour = FillColour();
    if (!buffer || ColorAlpha(colour) == 0)
        return;
    TCanvas* canvas = buffer->GetCanvas();
    canvas->SetAntiAlias(true);
    canvas->SetColor(colour);
    // The oval is shaped from the full bounds, not from a clipped area, which would squash it in a
    // partial repaint.
    const float left = static_cast<float>(buffer->MirrorX(Bounds.Left, GetWidth()));
    canvas->Ellipse(true, left, static_cast<float>(Bounds.Top), left + static_cast<float>(GetWidth()),
                    static_cast<float>(Bounds.Bottom));
}

// ---------------------------------------------------------------- blur

TSkinClass TBlurBackground::GetSkinClass()
{
    return TSkinClass::Of<TSkin>();
}

void TBlurBackground::SetBlurRadius(int32_t radius)
{
    if (radius == blurRadius_)
        return;
    blurRadius_ = radius;
    // SourceUnchanged does not compare the radius. When the bounds fill the buffer, the source
    // area is the same for every radius, so a kept copy would bring back the old blur.
    sourceCopy_.reset();
    blurredCopy_.reset();
    Invalidate();
}

bool TBlurBackground::SourceUnchanged(const TImage* buffer, const TRect& area) const
{
    // The area is compared first because the copy has only the size of sourceArea_; comparing rows
    // of a larger area would read past its pixels.
    if (!sourceCopy_ || area != sourceArea_)
        return false;
    const size_t bytes = static_cast<size_t>(area.Right - area.Left) * sizeof(TBGRAColor);
    for (int32_t y = area.Top; y < area.Bottom; ++y)
        if (std::memcmp(sourceCopy_->RowAddress(y - area.Top), buffer->PixelAddress(area.Left, y), bytes) !=
            0)
            return false;
    return true;
}

bool TBlurBackground::CoveredOpaquely()
{
    if (!cover_ || !cover_->GetVisible())
        return false;
    TPanelSkin* skin = cover_->PanelSkin();
    if (!skin)
        return false;
    // The ground the panel fills itself with (TPanel::Draw).
    const bool inactive = cover_->Host() && !cover_->Host()->IsActive();
    // An inactive colour of alpha 0 falls back to the normal colour, unlike in
    // TRoundPanel::FillColour.
    const TBGRAColor ground =
        inactive && ColorAlpha(skin->InactiveColor) != 0 ? skin->InactiveColor : skin->Color;
    TRect covered;
    IntersectRect(covered, Bounds, cover_->Bounds);
    return ColorAlpha(ground) == 255 && covered == Bounds;
}

void TBlurBackground::Draw()
{
    TImage* buffer = BufferOf(this);
    TRect rect;
    if (!buffer || !DrawableArea(buffer, Bounds, rect) || CoveredOpaquely())
        return;
    // Every pixel the blur reads: the rect widened by the radius, cut to the
    // buffer.
    TRect source = rect;
    // A negative radius reads no further than the bounds. With radius 8, columns 0..100 widen to
    // -8..108 and are cut to 0..108.
    const int32_t reach = std::max(blurRadius_, 0);
    InflateRect(source, reach, reach);
    IntersectRect(source, source, buffer->Bounds());

    // The target must match too, as different targets can share one source: in a buffer 100 wide
    // with radius 20, columns 0..90 and 0..85 both read 0..100. Both copies are made and dropped
    // together, so a matching source means blurredCopy_ exists.
    if (rect == blurredArea_ && SourceUnchanged(buffer, source)) {
        const size_t bytes = static_cast<size_t>(rect.Right - rect.Left) * sizeof(TBGRAColor);
        for (int32_t y = rect.Top; y < rect.Bottom; ++y)
            std::memcpy(buffer->PixelAddress(rect.Left, y), blurredCopy_->RowAddress(y - rect.Top), bytes);
        return;
    }
    SizeCache(sourceCopy_, source, u"BlurSource");
    SizeCache(blurredCopy_, rect, u"BlurResult");
    // Must come before the blur, which overwrites the buffer in place; the next draw compares
    // against the unblurred pixels.
    CopyArea(buffer, source, sourceCopy_.get());
    sourceArea_ = source;
    blur_.Blur(buffer, rect, blurRadius_);
    ++blurCount_;
    CopyArea(buffer, rect, blurredCopy_.get());
    blurredArea_ = rect;
}

// ---------------------------------------------------------------- gauge

void TCircleGauge::SetBalance(int64_t value)
{
    if (value == balance_)
        return;
    balance_ = value;
    gaugeImage_.reset();
    Invalidate();
}

void TCircleGauge::SetTotal(int64_t value)
{
    if (value == total_)
        return;
    total_ = value;
    gaugeImage_.reset();
    Invalidate();
}

void TCircleGauge::Draw()
{
    TImagePanel::Draw();
    TImage* buffer = BufferOf(this);
    // Total below 1 is refused here because RenderGauge divides by it. A buffer also proves that
    // there is a host, which RenderGauge uses unchecked.
    if (!buffer || balance_ < 1 || total_ < 1 || GetWidth() <= 0 || GetHeight() <= 0)
        return;
    if (!gaugeImage_ || gaugeImage_->Width() != GetWidth() || gaugeImage_->Height() != GetHeight())
        RenderGauge();
    buffer->DrawImageOp(TPoint{Bounds.Left + (GetWidth() - gaugeImage_->Width()) / 2,
                               Bounds.Top + (GetHeight() - gaugeImage_->Height()) / 2},
                        gaugeImage_.get(), BlendPixel);
}

void TCircleGauge::RenderGauge()
{
    gaugeImage_ = New<TImage>(GetWidth(), GetHeight(), u"CircleGauge", 0);
    TCanvas* canvas = gaugeImage_->GetCanvas();
    canvas->SetAntiAlias(true);
    canvas->SetStrokeWidth(static_cast<float>(Host()->ScaleValue(rmNearestEven, kGaugeStroke)));
    canvas->SetStrokeCap(kRoundCap);

    constexpr float kQuarter = std::numbers::pi_v<float> / 2;
    const float fraction = std::min(static_cast<float>(balance_) / static_cast<float>(total_), 1.0f);
    const float start = -kQuarter;
    // The angle starts at the top and grows clockwise, as y points down. Balance 30 of Total 120
    // gives a fraction of 0.25 and an end of 0, the three o'clock point.
    const float end = fraction * 4 * kQuarter - kQuarter;
    const float radius = static_cast<float>(Host()->ScaleValue(rmNearestEven, kGaugeRadius));
    const float cx = static_cast<float>(GetWidth()) / 2;
    const float cy = static_cast<float>(GetHeight()) / 2;

    float angle = start;
    float x = cx + radius * std::cos(angle);
    float y = cy + radius * std::sin(angle);
    while (angle < end) {
        // The last segment is cut to end exactly at the arc's end, which also ends the loop.
        const float next = std::min(angle + kGaugeStep, end);
        const float nx = cx + radius * std::cos(next);
        const float ny = cy + radius * std::sin(next);
        // The position is taken relative to this arc's own end, so a quarter arc runs through the
        // whole colour range as a full one does.
        canvas->SetColor(GaugeColour((next + kQuarter) / (kQuarter + end)));
        canvas->DrawLine(x, y, nx, ny);
        angle = next;
        x = nx;
        y = ny;
    }
    gaugeImage_->FreeNativeCanvas();
}

// ---------------------------------------------------------------- menu

int32_t TMainMenuPanel::GetHitCode(const TPoint&)
{
    return kHitCodeClient;
}

void TMainMenuButton::Click()
{
    // In a form that is not a TMainForm the release is skipped and only the tab button's click
    // runs.
    if (auto* form = dynamic_cast<TMainForm*>(OwnerForm))
        form->ReleaseMenuButtons(this);
    TTabButton::Click();
}
