// Element bounds in pixels and in 96-dpi design units, the hit rect and the
// DPI change.
#include "ui/framework/elements/VisualElement.h"

#include "ui/framework/elements/Anchors.h"
#include "ui/framework/elements/ElementHost.h"

#include <algorithm>
#include <cmath>

namespace {

// Swaps the sides within the given width and keeps the size: with width 200, 10..50 becomes
// 150..190. Applying it twice gives the first rect back.
TRect MirrorRect(const TRect& r, int32_t width)
{
    return {width - r.Right, r.Top, width - r.Left, r.Bottom};
}

} // namespace

// ---------------------------------------------------------------- geometry

void TVisualElement::SetBounds(const TRect& rect)
{
    // An unchanged rect ends here, so it causes no anchor update, realign or repaint.
    if (rect == Bounds)
        return;
    Bounds = rect;
    if (!host_) {
        // A detached element keeps the place it was given, too.
        UpdateAnchors();
        return;
    }
    // The flag keeps an element from being listed twice, and it is what MoveBy looks at to pass
    // over children that have been placed already.
    if (host_->InMoveBoundsRel() && !InMovedList) {
        InMovedList = true;
        host_->AddMovedElement(this);
    }
    // During a realign pass the anchors decide the bounds. Deriving the offsets from the bounds at
    // that moment would overwrite what the pass works from.
    if (!host_->InRealign()) {
        // Moved by hand: the anchors follow the new place.
        UpdateAnchors();
        if (IsAnchorSource)
            Realign();
    }
    CheckMainThread();
    host_->SetNeedsFullPaint();
    host_->SetNeedsHoverUpdate();
}

void TVisualElement::SetWidth(int32_t width)
{
    SetBounds({Bounds.Left, Bounds.Top, Bounds.Left + width, Bounds.Bottom});
}

void TVisualElement::SetHeight(int32_t height)
{
    SetBounds({Bounds.Left, Bounds.Top, Bounds.Right, Bounds.Top + height});
}

// Moves the element and keeps its width, whereas SetRight leaves the left edge and so resizes.
// From 10..50, SetLeft(20) gives 20..60 and SetRight(60) gives 10..60. SetTop and SetBottom differ
// in the same way.
void TVisualElement::SetLeft(int32_t x)
{
    SetBounds({x, Bounds.Top, x + GetWidth(), Bounds.Bottom});
}

void TVisualElement::SetTop(int32_t y)
{
    SetBounds({Bounds.Left, y, Bounds.Right, y + GetHeight()});
}

void TVisualElement::SetRight(int32_t x)
{
    SetBounds({Bounds.Left, Bounds.Top, x, Bounds.Bottom});
}

void TVisualElement::SetBottom(int32_t y)
{
    SetBounds({Bounds.Left, Bounds.Top, Bounds.Right, y});
}

void TVisualElement::SetSize(int32_t width, int32_t height)
{
    SetBounds({Bounds.Left, Bounds.Top, Bounds.Left + width, Bounds.Top + height});
}

// Right and Bottom lie one past the last pixel, so an outline drawn on the edges must stop one
// earlier: 10..50 gives 10..49.
TRect TVisualElement::GetOutlineRect() const
{
    return {Bounds.Left, Bounds.Top, Bounds.Right - 1, Bounds.Bottom - 1};
}

void TVisualElement::MirrorBounds()
{
    // Written directly, not through SetBounds: anchors, repaint and hover are left alone, and a
    // second call restores the old bounds.
    if (host_)
        Bounds = MirrorRect(Bounds, host_->GetFormWidth());
}

TRect TVisualElement::GetHitRect()
{
    if (host_ && host_->GetRightToLeft() && IsMirrored())
        return MirrorRect(Bounds, host_->GetFormWidth());
    return Bounds;
}

TRect TVisualElement::GetScreenRect()
{
    const TRect r = GetHitRect();
    // A detached element has no window to convert with and answers its own coordinates.
    if (!host_)
        return r;
    const TPoint topLeft = host_->ClientToScreen({r.Left, r.Top});
    const TPoint bottomRight = host_->ClientToScreen({r.Right, r.Bottom});
    return {topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y};
}

void TVisualElement::MoveBy(int32_t dx, int32_t dy)
{
    if ((dx == 0 && dy == 0) || !host_)
        return;
    // Kept in a local so that Begin and End reach the same host even if host_ changes during the
    // move. Each child's MoveBy opens its own pair inside this one, and the catch closes the pair
    // before passing the exception on.
    TElementHost* host = host_;
    host->BeginMoveBoundsRel();
    try {
        TRect r = Bounds;
        OffsetRect(r, dx, dy);
        SetBounds(r);
        // Children a realign already placed are not moved twice.
        for (size_t i = 0; i < Children.size(); ++i)
            if (!Children[i]->InMovedList)
                Children[i]->MoveBy(dx, dy);
    } catch (...) {
        host->EndMoveBoundsRel();
        throw;
    }
    host->EndMoveBoundsRel();
}

// ---------------------------------------------------------------- design units

namespace {

double Unscale(TElementHost* host, double pixels)
{
    return host ? host->UnscaleValue(pixels) : pixels;
}

int32_t ScaleNearest(TElementHost* host, double value)
{
    // Without a host one design unit is one pixel. nearbyint follows the current rounding mode, by
    // default halves to even: 2.5 gives 2 and 3.5 gives 4.
    return host ? host->ScaleValue(0, value) : static_cast<int32_t>(std::nearbyint(value));
}

} // namespace

double TVisualElement::GetLeft96()
{
    return Unscale(host_, Bounds.Left);
}

double TVisualElement::GetTop96()
{
    return Unscale(host_, Bounds.Top);
}

double TVisualElement::GetRight96()
{
    return Unscale(host_, Bounds.Right);
}

double TVisualElement::GetBottom96()
{
    return Unscale(host_, Bounds.Bottom);
}

double TVisualElement::GetWidth96()
{
    return Unscale(host_, GetWidth());
}

double TVisualElement::GetHeight96()
{
    return Unscale(host_, GetHeight());
}

void TVisualElement::SetLeft96(double value)
{
    // Only the position is converted; the width kept is the one in pixels.
    SetLeft(ScaleNearest(host_, value));
}

void TVisualElement::SetTop96(double value)
{
    SetTop(ScaleNearest(host_, value));
}

void TVisualElement::SetRight96(double value)
{
    SetRight(ScaleNearest(host_, value));
}

void TVisualElement::SetWidth96(double value)
{
    SetWidth(ScaleNearest(host_, value));
}

void TVisualElement::SetHeight96(double value)
{
    SetHeight(ScaleNearest(host_, value));
}

namespace {

TRectD UnscaleRect(TElementHost* host, const TRect& r)
{
    return {Unscale(host, r.Left), Unscale(host, r.Top), Unscale(host, r.Right), Unscale(host, r.Bottom)};
}

} // namespace

TRectD TVisualElement::GetRect96()
{
    return UnscaleRect(host_, Bounds);
}

TRectD TVisualElement::GetBoundsRect96()
{
    return UnscaleRect(host_, GetBoundsRect());
}

TRectD TVisualElement::GetClientRect96()
{
    return UnscaleRect(host_, GetClientRect());
}

void TVisualElement::SetBounds96(const TRectD& rect)
{
    SetBounds(DesignRectToPixels(rect));
}

TRect TVisualElement::DesignRectToPixels(const TRectD& rect)
{
    // Rounding size apart from position keeps equal design sizes equal in pixels, while rounding
    // each edge keeps neighbours with a common edge touching. For a detached element, 0.4..1.6
    // becomes 0..1 here (size 1.2 rounds to 1) but 0..2 by edges.
    if (ScaleMode == kScalePositionAndSize) {
        const int32_t left = ScaleNearest(host_, rect.Left);
        const int32_t top = ScaleNearest(host_, rect.Top);
        return {left, top, left + ScaleNearest(host_, rect.Right - rect.Left),
                top + ScaleNearest(host_, rect.Bottom - rect.Top)};
    }
    return {ScaleNearest(host_, rect.Left), ScaleNearest(host_, rect.Top), ScaleNearest(host_, rect.Right),
            ScaleNearest(host_, rect.Bottom)};
}

void TVisualElement::CenterVerticallyOn(TVisualElement* other)
{
    // With the other at top 100 and height 40 and this one 20 high, the top becomes 100 + 10 =
    // 110. A taller element gets a negative offset and starts above the other.
    SetTop96(other->GetTop96() + (other->GetHeight96() - GetHeight96()) * 0.5);
}

void TVisualElement::ChangeScale(int32_t oldDpi)
{
    // Brings the old pixels back to design units: at 144 dpi, 150 becomes 100. DesignRectToPixels
    // then applies the host's present scale, so the host must already have the new DPI. An oldDpi
    // of 0 takes the pixels as design units.
    const double factor = oldDpi != 0 ? 96.0 / oldDpi : 1.0;
    const TRectD design{Bounds.Left * factor, Bounds.Top * factor, Bounds.Right * factor,
                        Bounds.Bottom * factor};
    // Bypasses SetBounds, which would derive the anchor offsets anew and could start a realign
    // while the children still have their old scale; Rescale adjusts the anchors instead.
    Bounds = DesignRectToPixels(design);
    if (Anchors)
        Anchors->Rescale(oldDpi, host_);
    if (host_)
        host_->SetNeedsFullPaint();
    for (size_t i = Children.size(); i-- > 0;)
        if (i < Children.size())
            Children[i]->ChangeScale(oldDpi);
}

TRect TVisualElement::GetBoundsRect()
{
    return Bounds;
}

TRect TVisualElement::GetClientRect()
{
    return Bounds;
}

// Joins the bounds of the visible direct children: 10..30 and 20..60 give 10..60. Deeper
// descendants are not looked at, and without visible children the rect stays as it was
// initialised.
TRect TVisualElement::GetChildrenBoundsRect()
{
    TRect result;
    for (TVisualElement* child : Children) {
        if (!child->Visible)
            continue;
        // While the result is empty the next child replaces it, so the starting rect does not pull
        // the union towards the origin.
        if (IsRectEmpty(result)) {
            result = child->Bounds;
        } else {
            result = {std::min(result.Left, child->Bounds.Left), std::min(result.Top, child->Bounds.Top),
                      std::max(result.Right, child->Bounds.Right),
                      std::max(result.Bottom, child->Bounds.Bottom)};
        }
    }
    return result;
}
