/*
 * Draws a skinned rectangle that can hold, clip and scroll child elements. Its inner and scroll
 * bar rectangles are worked out on each call from Bounds and the skin's margins, scaled by the
 * owner form. Attaching a vertical bar through SetScrollBars narrows GetBoundsRect, which in turn
 * limits where the children draw. Scrolling moves the children themselves, and ScrollOffset
 * remembers how far they have been moved. TImagePanel keeps all this but draws just one centred
 * image.
 */
#include "ui/widgets/Panel.h"

#include "ui/framework/Canvas.h"
#include "ui/framework/Form.h"
#include "ui/framework/Images.h"
#include "ui/framework/PixelOps.h"
#include "ui/widgets/SkinGen.h"

namespace {

// Where an unscaled panel image goes.
constexpr int32_t kImageAlignTop = 0;
constexpr int32_t kImageAlignMiddle = 1;
constexpr int32_t kImageAlignBottom = 2;

// Nine-patch drawing blends (mode 0 of the image's nine-patch routine).
constexpr bool kNineBlended = false;

TRect ScaledRect(TForm* form, TSkinRect& value)
{
    // Without a form there is no scale, so margins and sizes count as zero and images as absent,
    // instead of being used unscaled.
    return form ? form->GetScaledRect(value) : TRect{};
}

int32_t ScaledSize(TForm* form, TSkinSize& value)
{
    return form ? form->GetScaledSize(value) : 0;
}

TImage* ScaledImage(TForm* form, TSkinImage& value)
{
    return form ? form->GetScaledImage(value) : nullptr;
}

} // namespace

// ---------------------------------------------------------------- panel

void TPanel::BeforeDestruction()
{
    // The bars belong to whoever made them.
    VScrollBar = nullptr;
    HScrollBar = nullptr;
    TVisualElement::BeforeDestruction();
}

TPanelSkin* TPanel::PanelSkin()
{
    // Null without a skin or with one of another class, so each caller has to test it.
    return dynamic_cast<TPanelSkin*>(Skin);
}

TSkinClass TPanel::GetSkinClass()
{
    return TSkinClass::Of<TPanelSkin>();
}

TIntf<IElementAutomation> TPanel::GetAutomation()
{
    return NewIntf<TPanelAutomation>(this);
}

TRect TPanel::GetInnerRect()
{
    TRect r = Bounds;
    if (TPanelSkin* skin = PanelSkin())
        DeflateRectByMargins(r, ScaledRect(OwnerForm, skin->InnerMargins));
    return r;
}

int32_t TPanel::GetVScrollBarReserve()
{
    TPanelSkin* skin = PanelSkin();
    if (!skin)
        return 0;
    // The left margin is measured from the panel's right edge to the bar's left edge, so it
    // already covers the bar's width. A margin of 14 and a gap of 2 reserve 16 pixels.
    return ScaledRect(OwnerForm, skin->VScrollBarMargins).Left + ScaledSize(OwnerForm, skin->VScrollBarGap);
}

TRect TPanel::GetInnerRectLessVScrollBar()
{
    TRect r = GetInnerRect();
    r.Right -= GetVScrollBarReserve();
    return r;
}

TRect TPanel::GetHScrollBarRect()
{
    TPanelSkin* skin = PanelSkin();
    const TRect m = skin ? ScaledRect(OwnerForm, skin->HScrollBarMargins) : TRect{};
    // The top margin is measured up from the bottom edge. Bounds of 0, 0, 200, 100 with margins 2,
    // 14, 2, 2 (left, top, right, bottom) give 2, 86, 198, 98, a bar 12 pixels high.
    return TRect{Bounds.Left + m.Left, Bounds.Bottom - m.Top, Bounds.Right - m.Right,
                 Bounds.Bottom - m.Bottom};
}

TRect TPanel::GetVScrollBarRect()
{
    TPanelSkin* skin = PanelSkin();
    const TRect m = skin ? ScaledRect(OwnerForm, skin->VScrollBarMargins) : TRect{};
    // The left margin counts back from the right edge. The same bounds with margins 14, 2, 2, 2
    // give 186, 2, 198, 98.
    return TRect{Bounds.Right - m.Left, Bounds.Top + m.Top, Bounds.Right - m.Right, Bounds.Bottom - m.Bottom};
}

TRect TPanel::GetBoundsRect()
{
    // Only the vertical bar takes room here; a horizontal one leaves the rectangle as it is.
    if (VScrollBar)
        return GetInnerRectLessVScrollBar();
    return GetInnerRect();
}

TRect TPanel::GetChildrenBoundsRect()
{
    TRect r = TVisualElement::GetChildrenBoundsRect();
    // An empty rectangle is returned before the margins are added, or a panel without visible
    // content would seem to have some.
    if (IsRectEmpty(r))
        return r;
    if (TPanelSkin* skin = PanelSkin())
        InflateRectByMargins(r, ScaledRect(OwnerForm, skin->ContentMargins));
    return r;
}

bool TPanel::ContainsPoint(const TPoint& point)
{
    // A hit-transparent panel contains no point, whatever its bounds.
    return !HitTransparent && TVisualElement::ContainsPoint(point);
}

void TPanel::SetBounds(const TRect& rect)
{
    TVisualElement::SetBounds(rect);
    UpdateScrollBars();
}

void TPanel::VisibleChanged()
{
    TVisualElement::VisibleChanged();
    UpdateScrollBars();
}

void TPanel::ChangeScale(int32_t oldDpi)
{
    TVisualElement::ChangeScale(oldDpi);
    if (OwnerForm) {
        // The offset is in pixels, so it has to follow the DPI. It is stored directly because
        // SetScrollOffset would also move the children.
        ScrollOffset.X = OwnerForm->ScalePixels(ScrollOffset.X, oldDpi, 0);
        ScrollOffset.Y = OwnerForm->ScalePixels(ScrollOffset.Y, oldDpi, 0);
    }
}

void TPanel::Draw()
{
    TImage* buffer = Host() ? Host()->GetBuffer() : nullptr;
    TPanelSkin* skin = PanelSkin();
    if (buffer && skin) {
        const bool inactive = Host() && !Host()->IsActive();
        // An alpha of zero means the colour is not set: an inactive host then falls back to the
        // normal colour, and if that is unset too nothing is filled.
        if (inactive && ColorAlpha(skin->InactiveColor) != 0)
            buffer->GetCanvas()->FillRect(Bounds, skin->InactiveColor);
        else if (ColorAlpha(skin->Color) != 0)
            buffer->GetCanvas()->FillRect(Bounds, skin->Color);

        TImage* image = ScaledImage(OwnerForm, skin->Image);
        // A variant that is missing leaves the image chosen so far in place.
        if (inactive)
            if (TImage* variant = ScaledImage(OwnerForm, skin->InactiveImage))
                image = variant;
        // Disabled wins over inactive.
        if (!GetEnabled())
            if (TImage* variant = ScaledImage(OwnerForm, skin->DisabledImage))
                image = variant;

        // A placed image keeps its own size and sits at the left edge; otherwise it is stretched
        // over the whole panel as a nine-patch.
        if (image && skin->PlaceImage) {
            const int32_t h = image->Height();
            switch (skin->ImageAlign) {
            case kImageAlignTop:
                buffer->DrawImageOp(TPoint{Bounds.Left, Bounds.Top}, image, BlendPixel);
                break;
            case kImageAlignMiddle:
                // A panel 100 high with an image 40 high starts it 30 below the top.
                buffer->DrawImageOp(TPoint{Bounds.Left, Bounds.Top + (GetHeight() - h) / 2}, image,
                                    BlendPixel);
                break;
            case kImageAlignBottom:
                buffer->DrawImageOp(TPoint{Bounds.Left, Bounds.Bottom - h}, image, BlendPixel);
                break;
            // An alignment outside the three known values draws no image.
            default:
                break;
            }
        } else if (image) {
            const TRect m = ScaledRect(OwnerForm, skin->ImageMargins);
            buffer->DrawNineAt(Bounds, TPoint{m.Left, m.Top}, TPoint{m.Right, m.Bottom}, image, kNineBlended);
        }
    }
    // The handler runs after the skin is drawn, and also when there is no buffer or skin, so it
    // must not count on either.
    if (OnDraw)
        OnDraw(this);
}

void TPanel::BeforeDrawChildren()
{
    TImage* buffer = Host() ? Host()->GetBuffer() : nullptr;
    // With ClipChildren off this step sets no clip.
    if (!buffer || !ClipChildren)
        return;
    buffer->SetClipRect(GetBoundsRect());
    TPanelSkin* skin = PanelSkin();
    if (skin && ScaledRect(OwnerForm, skin->InnerMargins) != TRect{})
        buffer->SetClipRect(GetInnerRect());
}

void TPanel::MouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    TVisualElement::MouseDown(point, button, doubleClick);
    if (button == mbLeft && doubleClick && OnDblClick)
        OnDblClick(this);
}

void TPanel::MouseUp(const TPoint& point, TMouseButton button)
{
    TVisualElement::MouseUp(point, button);
    // A click needs both the press and the release on this panel: a press begun on another element
    // or a release outside does not count. OwnerForm is tested before its MouseDownTarget is read.
    if (button == mbLeft && OnClick && OwnerForm && IsMouseOver() && OwnerForm->MouseDownTarget == this)
        OnClick(this);
}

void TPanel::ScrollBarsChangeEnd(TObject*) {}

void TPanel::ScrollBarsVisibilityChanged()
{
    if (OnScrollBarsVisibilityChanged)
        OnScrollBarsVisibilityChanged(this);
}

// The scroll-bar side of the panel comes with the scroll bar itself.
void TPanel::MouseWheel(const TPoint& point, bool horizontal, int32_t delta)
{
    TVisualElement::MouseWheel(point, horizontal, delta);
}

void TPanel::DestroyChildren()
{
    TVisualElement::DestroyChildren();
}

void TPanel::ScrollBarsChanged(TObject*) {}

void TPanel::SetScrollOffset(const TPoint& offset)
{
    // Content moves against the offset: going from Y 10 to 40 gives dy 30 and moves each child up
    // by 30. An unchanged offset returns early. The offset is not limited to any range here, so
    // that is up to the caller.
    const int32_t dx = offset.X - ScrollOffset.X;
    const int32_t dy = offset.Y - ScrollOffset.Y;
    if (dx == 0 && dy == 0)
        return;
    for (size_t i = 0; i < Children.size(); ++i)
        Children[i]->MoveBy(-dx, -dy);
    ScrollOffset = offset;
}

void TPanel::UpdateScrollBars() {}

// Either bar may be null, which detaches it. The panel only refers to the bars, so one that is
// replaced is not destroyed.
void TPanel::SetScrollBars(TScrollBar* hScrollBar, TScrollBar* vScrollBar, bool alwaysShow)
{
    AlwaysShowScrollBars = alwaysShow;
    HScrollBar = hScrollBar;
    VScrollBar = vScrollBar;
    UpdateScrollBars();
}

// ---------------------------------------------------------------- image panel

void TImagePanel::Draw()
{
    // Of the skin only Image is used, at its scaled size; colours, state variants and alignment
    // are ignored. In a panel 200 wide an image 50 wide starts 75 from the left. A larger image
    // gets a negative offset and extends past both sides: 220 wide starts at -10.
    TImage* buffer = Host() ? Host()->GetBuffer() : nullptr;
    TPanelSkin* skin = PanelSkin();
    if (buffer && skin)
        if (TImage* image = ScaledImage(OwnerForm, skin->Image))
            buffer->DrawImageOp(TPoint{Bounds.Left + (GetWidth() - image->Width()) / 2,
                                       Bounds.Top + (GetHeight() - image->Height()) / 2},
                                image, BlendPixel);
    if (OnDraw)
        OnDraw(this);
}
