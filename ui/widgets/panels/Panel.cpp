/*
 * Paints a skinned panel and scrolls its children by moving them. ScrollOffset is how far they
 * have been moved: a bar's change arrives in ScrollBarsChanged and goes on to SetScrollOffset,
 * which shifts the children by the difference and brings the bars into line. UpdateScrollBars
 * works the other way, measuring the children to decide which bars show and what range they cover;
 * it runs when the bounds, the visibility or the bars themselves change. The bars are separate
 * elements that the panel only points to, so they are bound in AttachBar and let go in UnbindBar.
 */
#include "ui/widgets/panels/Panel.h"

#include "ui/framework/forms/Form.h"
#include "ui/framework/skins/ScaledSkinValues.h"
#include "ui/gfx/canvas/Canvas.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/ScrollBar.h"

#include <algorithm>

namespace {

// Where an unscaled panel image goes.
constexpr int32_t kImageAlignTop = 0;
constexpr int32_t kImageAlignMiddle = 1;
constexpr int32_t kImageAlignBottom = 2;

// The bars' small step, and how much of a page a large step leaves visible
// again.
constexpr int32_t kScrollStep = 10;
constexpr int32_t kPageOverlap = 2;

// Nine-patch drawing blends (mode 0 of the image's nine-patch routine).
constexpr bool kNineBlended = false;

} // namespace

// ---------------------------------------------------------------- panel

void TPanel::BeforeDestruction()
{
    // The bars belong to whoever made them and may outlive the panel.
    UnbindBar(VScrollBar);
    UnbindBar(HScrollBar);
    VScrollBar = nullptr;
    HScrollBar = nullptr;
    TVisualElement::BeforeDestruction();
}

// The two handlers are the ones AttachBar installs, so a change there needs the same change here.
// The bar may be nil and is passed on as it is.
void TPanel::UnbindBar(TScrollBar* bar)
{
    TScrollBar::Unbind(OwnerRoot(), bar, TNotifyEvent(this, &TPanel::ScrollBarsChanged),
                       TNotifyEvent(this, &TPanel::ScrollBarsChangeEnd));
}

// Nil for no skin and for a skin of another class, so callers fall back to zero margins or skip
// the skin's part.
TPanelSkin* TPanel::PanelSkin()
{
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
    // The left margin is the distance from the panel's right edge to the bar's left edge, so it
    // already includes the bar's width. With a left margin of 14, a right margin of 2 and a gap of
    // 4, the bar is 12 wide and 18 are reserved.
    return ScaledRect(OwnerForm, skin->VScrollBarMargins).Left + ScaledSize(OwnerForm, skin->VScrollBarGap);
}

TRect TPanel::GetInnerRectLessVScrollBar()
{
    TRect r = GetInnerRect();
    r.Right -= GetVScrollBarReserve();
    return r;
}

// The top margin is measured upwards from the panel's bottom edge: 14 at the top and 2 at the
// bottom give a bar 12 high. Without a skin the height is 0.
TRect TPanel::GetHScrollBarRect()
{
    TPanelSkin* skin = PanelSkin();
    const TRect m = skin ? ScaledRect(OwnerForm, skin->HScrollBarMargins) : TRect{};
    return TRect{Bounds.Left + m.Left, Bounds.Bottom - m.Top, Bounds.Right - m.Right,
                 Bounds.Bottom - m.Bottom};
}

TRect TPanel::GetVScrollBarRect()
{
    TPanelSkin* skin = PanelSkin();
    const TRect m = skin ? ScaledRect(OwnerForm, skin->VScrollBarMargins) : TRect{};
    return TRect{Bounds.Right - m.Left, Bounds.Top + m.Top, Bounds.Right - m.Right, Bounds.Bottom - m.Bottom};
}

// Only a visible vertical bar narrows the area; a horizontal bar takes nothing off here.
TRect TPanel::GetBoundsRect()
{
    if (VScrollBar && VScrollBar->Visible)
        return GetInnerRectLessVScrollBar();
    return GetInnerRect();
}

TRect TPanel::GetChildrenBoundsRect()
{
    TRect r = TVisualElement::GetChildrenBoundsRect();
    // An empty rect goes back without the margins, because UpdateScrollBars takes an empty rect to
    // mean that there is no content.
    if (IsRectEmpty(r))
        return r;
    if (TPanelSkin* skin = PanelSkin())
        InflateRectByMargins(r, ScaledRect(OwnerForm, skin->ContentMargins));
    return r;
}

bool TPanel::ContainsPoint(const TPoint& point)
{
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
    // The offset is in pixels and has to follow the DPI. It is assigned directly, since
    // SetScrollOffset would move the children by the difference.
    if (OwnerForm) {
        ScrollOffset.X = OwnerForm->ScalePixels(ScrollOffset.X, oldDpi, 0);
        ScrollOffset.Y = OwnerForm->ScalePixels(ScrollOffset.Y, oldDpi, 0);
    }
}

// Paints from back to front: colour, image, then OnDraw, which is called even without a buffer or
// a skin. An inactive colour with alpha 0 counts as not set, and the normal colour is used
// instead.
void TPanel::Draw()
{
    TImage* buffer = Host() ? Host()->GetBuffer() : nullptr;
    TPanelSkin* skin = PanelSkin();
    if (buffer && skin) {
        const bool inactive = Host() && !Host()->IsActive();
        if (inactive && ColorAlpha(skin->InactiveColor) != 0)
            buffer->GetCanvas()->FillRect(Bounds, skin->InactiveColor);
        else if (ColorAlpha(skin->Color) != 0)
            buffer->GetCanvas()->FillRect(Bounds, skin->Color);

        // A state without an image of its own keeps the one chosen so far, so a skin needs to
        // supply only the normal image.
        TImage* image = ScaledImage(OwnerForm, skin->Image);
        if (inactive)
            if (TImage* variant = ScaledImage(OwnerForm, skin->InactiveImage))
                image = variant;
        // Disabled wins over inactive.
        if (!GetEnabled())
            if (TImage* variant = ScaledImage(OwnerForm, skin->DisabledImage))
                image = variant;

        // A placed image keeps its size and starts at the left edge; any other is fitted to the
        // whole panel as a nine-patch, with the scaled margins as its fixed borders.
        if (image && skin->PlaceImage) {
            const int32_t h = image->Height();
            switch (skin->ImageAlign) {
            case kImageAlignTop:
                buffer->DrawImageOp(TPoint{Bounds.Left, Bounds.Top}, image, BlendPixel);
                break;
            case kImageAlignMiddle:
                buffer->DrawImageOp(TPoint{Bounds.Left, Bounds.Top + (GetHeight() - h) / 2}, image,
                                    BlendPixel);
                break;
            case kImageAlignBottom:
                buffer->DrawImageOp(TPoint{Bounds.Left, Bounds.Bottom - h}, image, BlendPixel);
                break;
            default:
                break;
            }
        } else if (image) {
            const TRect m = ScaledRect(OwnerForm, skin->ImageMargins);
            buffer->DrawNineAt(Bounds, TPoint{m.Left, m.Top}, TPoint{m.Right, m.Bottom}, image, kNineBlended);
        }
    }
    if (OnDraw)
        OnDraw(this);
}

void TPanel::BeforeDrawChildren()
{
    TImage* buffer = Host() ? Host()->GetBuffer() : nullptr;
    if (!buffer || !ClipChildren)
        return;
    // The clip is still narrowed on return, so that it holds for the children drawn next.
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

// A click needs the press and the release on this panel, so a drag that began elsewhere and ends
// here does not count. OnDblClick, in contrast, already fires on the second press.
void TPanel::MouseUp(const TPoint& point, TMouseButton button)
{
    TVisualElement::MouseUp(point, button);
    if (button == mbLeft && OnClick && OwnerForm && IsMouseOver() && OwnerForm->MouseDownTarget == this)
        OnClick(this);
}

void TPanel::ScrollBarsChangeEnd(TObject*) {}

void TPanel::ScrollBarsVisibilityChanged()
{
    if (OnScrollBarsVisibilityChanged)
        OnScrollBarsVisibilityChanged(this);
}

void TPanel::MouseWheel(const TPoint& point, bool horizontal, int32_t delta)
{
    // The horizontal bar never takes the panel's wheel events.
    if (VScrollBar)
        VScrollBar->MouseWheel(point, horizontal, delta);
    else
        TVisualElement::MouseWheel(point, horizontal, delta);
}

// Without children there is nothing to scroll, so both ranges shrink to 0..0. Whether the bars
// show is left to the next UpdateScrollBars.
void TPanel::DestroyChildren()
{
    TVisualElement::DestroyChildren();
    for (TScrollBar* bar : {VScrollBar, HScrollBar}) {
        if (!bar)
            continue;
        bar->SetMin(0);
        bar->SetMax(0);
    }
}

void TPanel::ScrollBarsChanged(TObject*)
{
    // Both positions are read whichever bar sent the change; a missing bar counts as 0.
    SetScrollOffset(TPoint{HScrollBar ? HScrollBar->Position : 0, VScrollBar ? VScrollBar->Position : 0});
}

void TPanel::SetScrollOffset(const TPoint& offset)
{
    // Going from 30 to 50 gives dy = 20 and moves the children up by 20. The test for no change
    // also ends the loop of calls between the panel and its bars.
    const int32_t dx = offset.X - ScrollOffset.X;
    const int32_t dy = offset.Y - ScrollOffset.Y;
    if (dx == 0 && dy == 0)
        return;
    // Hidden children move too, so that they are in place when shown.
    for (size_t i = 0; i < Children.size(); ++i)
        Children[i]->MoveBy(-dx, -dy);
    // Stored before the bars are touched: a bar that clamps comes back here
    // through ScrollBarsChanged with the clamped value.
    ScrollOffset = offset;
    if (VScrollBar && VScrollBar->Position != offset.Y)
        VScrollBar->SetPosition(offset.Y);
    // Compared with the requested offset and not with ScrollOffset: a call back from the vertical
    // bar reads this bar's old position and may have put ScrollOffset.X back to it.
    if (HScrollBar && HScrollBar->Position != offset.X)
        HScrollBar->SetPosition(offset.X);
}

void TPanel::UpdateScrollBars()
{
    if (!VScrollBar && !HScrollBar)
        return;
    const int32_t minV = VScrollBar ? VScrollBar->Min : 0;
    const int32_t minH = HScrollBar ? HScrollBar->Min : 0;
    // The content in unscrolled position.
    TRect content = GetChildrenBoundsRect();
    // Undoes the scrolling: with a minimum of 0 and an offset of 30, content whose top now lies at
    // -30 is measured from 0 again.
    OffsetRect(content, ScrollOffset.X - minH, ScrollOffset.Y - minV);
    const TRect inner = GetInnerRect();
    int32_t clientW = RectWidth(inner);
    int32_t clientH = RectHeight(inner);
    const int32_t hbarH = RectHeight(GetHScrollBarRect());
    const int32_t vbarW = RectWidth(GetVScrollBarRect());

    bool showV = false, showH = false;
    if (!Visible) {
        // Both stay hidden.
    } else if (IsRectEmpty(content)) {
        // Content that has gone away must not leave an old offset behind for the children added
        // next.
        SetScrollOffset(TPoint{});
        showV = VScrollBar && AlwaysShowScrollBars;
        showH = HScrollBar && AlwaysShowScrollBars;
    } else if (AlwaysShowScrollBars) {
        showV = VScrollBar != nullptr;
        showH = HScrollBar != nullptr;
    } else {
        const int32_t contentW = RectWidth(content);
        const int32_t contentH = RectHeight(content);
        // Each bar can make the other necessary. In a client area of 200 x 100 with bars 12 thick,
        // content of 250 x 95 needs the horizontal bar, which leaves a height of 88, so the
        // vertical one shows too.
        if (VScrollBar) {
            showV = contentH > clientH;
            if (!showV && HScrollBar) {
                showH = contentW > clientW;
                // The horizontal bar takes height from the client.
                if (showH)
                    showV = contentH > clientH - hbarH;
            }
        }
        // The same in the other direction: content of 195 x 120 needs the vertical bar, which
        // leaves a width of 188, and so the horizontal one as well.
        if (!showH && HScrollBar) {
            showH = contentW > clientW;
            // The vertical bar takes width from the client.
            if (!showH && showV)
                showH = contentW > clientW - vbarW;
        }
    }

    bool visibilityChanged = false;
    if (TScrollBar* bar = VScrollBar) {
        if (bar->Visible != showV) {
            bar->SetVisible(showV);
            visibilityChanged = true;
        }
        TRect r = GetVScrollBarRect();
        // With both bars showing, each gives up the corner where they would overlap, and its page
        // shrinks by the other's thickness.
        if (showH) {
            r.Bottom -= hbarH;
            clientH -= hbarH;
        }
        bar->SetBounds(r);
        bar->SetSmallChange(kScrollStep);
        bar->SetLargeChange(clientH - kPageOverlap);
        bar->SetPageSize(clientH);
        bar->SetMin(content.Top);
        // The last position shows the end of the content at the bottom of the page: content from 0
        // to 500 with a page of 200 gives 300. Content shorter than the page gives an empty range.
        // The page size is read back from the bar, so it has to be set first.
        bar->SetMax(std::max(content.Top, content.Bottom - bar->PageSize));
        // The new range may have changed the bar's position, so the offset is taken from the bar.
        ScrollOffset.Y = bar->Position;
    }
    if (TScrollBar* bar = HScrollBar) {
        if (bar->Visible != showH) {
            bar->SetVisible(showH);
            visibilityChanged = true;
        }
        TRect r = GetHScrollBarRect();
        if (showV) {
            r.Right -= vbarW;
            clientW -= vbarW;
        }
        bar->SetBounds(r);
        bar->SetSmallChange(kScrollStep);
        bar->SetLargeChange(clientW - kPageOverlap);
        bar->SetPageSize(clientW);
        if (bar->Min != content.Left)
            bar->SetMin(content.Left);
        // The horizontal maximum is the content's right edge itself.
        if (bar->Max != content.Right)
            bar->SetMax(content.Right);
        ScrollOffset.X = bar->Position;
    }
    // Reported once and only after both bars are set up, so the handler sees the final layout.
    if (visibilityChanged)
        ScrollBarsVisibilityChanged();
}

// Nil lets go of a bar. The old bars are unbound while the fields still point to them; a bar that
// stays is simply set up again.
void TPanel::SetScrollBars(TScrollBar* hScrollBar, TScrollBar* vScrollBar, bool alwaysShow)
{
    AlwaysShowScrollBars = alwaysShow;
    // Bars that are let go stop calling the panel.
    if (VScrollBar != vScrollBar)
        UnbindBar(VScrollBar);
    if (HScrollBar != hScrollBar)
        UnbindBar(HScrollBar);
    HScrollBar = hScrollBar;
    VScrollBar = vScrollBar;
    if (vScrollBar)
        AttachBar(vScrollBar, u"VerticalScroller", GetHeight());
    if (hScrollBar)
        AttachBar(hScrollBar, u"HorizontalScroller", GetWidth());
    UpdateScrollBars();
}

// The page size is provisional, taken from the panel's full extent; UpdateScrollBars replaces it
// with the inner size right after.
void TPanel::AttachBar(TScrollBar* bar, const UnicodeString& name, int32_t extent)
{
    bar->SetName(name);
    bar->SetSmallChange(kScrollStep);
    bar->SetLargeChange(extent - kPageOverlap);
    bar->SetPageSize(extent);
    // The handlers come last, so the settings above do not call into the panel from a bar that was
    // not bound to it before.
    bar->OnChange = TNotifyEvent(this, &TPanel::ScrollBarsChanged);
    bar->OnChangeEnd = TNotifyEvent(this, &TPanel::ScrollBarsChangeEnd);
}

// ---------------------------------------------------------------- image panel

void TImagePanel::Draw()
{
    // Takes the place of the panel's own painting: no colour, no state images and no nine-patch.
    // An image larger than the panel gets a negative offset and sticks out on both sides: 140 in a
    // width of 100 starts at -20.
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
