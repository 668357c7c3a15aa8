/*
 * Runs a panel with two button parts that is fitted to its captions. The caption setters store
 * state, skins and texts, then call ApplyState, which measures the parts and sizes the panel to
 * them. A resize from outside takes the other way: SetBounds calls LayoutParts, which divides the
 * given width between the parts. layoutLock_ keeps the two ways apart, so sizing the panel during
 * a fit does not start a second layout. Hover and press are shared, as the parts ask the panel and
 * the panel asks the parts. The setters use the parts without a test, so AfterConstruction must
 * have run first.
 */
#include "app/ActionButton.h"

#include "base/time/ProcessClock.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/canvas/Canvas.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/dialogs/AdviceForm.h"
#include "ui/widgets/panels/ImageElements.h"

#include <algorithm>
#include <cmath>

namespace {

// The separator's inset from the part's top and bottom (96-dpi units).
constexpr double kSeparatorInset = 8;
// The price part's share of the width when the button had none (percent).
constexpr int32_t kDefaultPriceShare = 20;
// The margin of the price part's text when the button is resized.
constexpr double kPriceFitMargin = 1;

} // namespace

// ---------------------------------------------------------------- parts

TActionButton* TActionBtn::Owner()
{
    return dynamic_cast<TActionButton*>(Parent);
}

bool TActionBtn::IsMouseOver()
{
    // The part's own test comes first, then the panel's. With the pointer on the left part, the
    // right part gets its yes through the owner, so both look hovered together.
    if (TButton::IsMouseOver())
        return true;
    TActionButton* owner = Owner();
    return owner && owner->IsMouseOver();
}

bool TActionBtn::IsDown()
{
    TActionButton* owner = Owner();
    // Reads the Down fields, not IsDown: in this state IsDown of either part would come back to
    // this method without end.
    if (owner && owner->State() == absPrice && owner->LeftPart() && owner->RightPart())
        return owner->LeftPart()->Down || owner->RightPart()->Down;
    return TButton::IsDown();
}

void TActionBtn::MouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    TButton::MouseDown(point, button, doubleClick);
    // The effect is null before the button has linked it and again once DestroyChildren has cut
    // the link.
    if (button == mbLeft && CirclesEffect)
        CirclesEffect->Start();
}

void TRightMarketSubButton::AfterConstruction()
{
    TActionBtn::AfterConstruction();
    Caption = u" ";
}

bool TRightMarketSubButton::HitTest(const TPoint& point)
{
    // A part without an action button as parent is tested like an ordinary button. Otherwise a
    // miss here lets the press reach the panel, whose MouseDown presses the main part.
    TActionButton* owner = Owner();
    if (owner && owner->State() != absMenu)
        return false;
    return TActionBtn::HitTest(point);
}

void TRightMarketSubButton::Draw()
{
    // The button is painted first so that the separator lies on top of it.
    TActionBtn::Draw();
    TActionButton* owner = Owner();
    TImage* buffer = Host() ? Host()->GetBuffer() : nullptr;
    if (!owner || !buffer || !OwnerForm)
        return;
    if (owner->State() != absMenu && owner->State() != absPrice)
        return;
    TMarketButtonSkin* skin = owner->MarketSkin();
    if (!skin)
        return;
    const TBGRAColor colour = owner->GetEnabled() ? skin->DividerColor : skin->DisabledDividerColor;
    const int32_t inset = OwnerForm->ScaleValue(0, kSeparatorInset);
    // Only the inset is scaled; the line stays one pixel wide. With an inset of 8, a part from 100
    // to 140 across and 10 to 60 down gets a line at 100 to 101, from 18 to 52.
    const TRect line{Bounds.Left, Bounds.Top + inset, Bounds.Left + 1, Bounds.Bottom - inset};
    // A low part leaves no room for the line: at height 16 and inset 8 its top meets its bottom
    // and nothing is drawn.
    if (!IsRectEmpty(line))
        buffer->GetCanvas()->FillRect(line, colour);
}

TRect TRightMarketSubButton::GetAdviceAnchorRect()
{
    // An empty IconRect means there is no drawn icon to point at, so the balloon falls back to the
    // inherited anchor.
    if (IconAnchor && GetIcon() && !IsRectEmpty(IconRect))
        return IconRect;
    return TActionBtn::GetAdviceAnchorRect();
}

// ---------------------------------------------------------------- life cycle

void TActionButton::AfterConstruction()
{
    TPanel::AfterConstruction();
    TMarketButtonSkin* skin = MarketSkin();
    // A missing skin is allowed for here and in the update methods by using kDefaultSkinId.
    leftPart_ = New<TLeftMarketSubButton>(this, skin ? skin->LeftButtonSkinId : kDefaultSkinId).release();
    leftPart_->SetName(u"MarketButtonLeft");
    rightPart_ = New<TRightMarketSubButton>(this, skin ? skin->RightButtonSkinId : kDefaultSkinId).release();
    rightPart_->SetName(u"MarketButtonRight");
    lightsEffect_ = New<TAnimLightsEffect>(this).release();
    lightsEffect_->LightColor = kLightColor;
    circlesEffect_ = New<TAnimCirclesEffect>(this).release();
    // The effects need the finished parts as targets, so this follows the creation of both. The
    // two parts then share one circles effect.
    const TVisualElementDynArray parts{leftPart_, rightPart_};
    lightsEffect_->SetTargets(parts);
    circlesEffect_->SetTargets(parts);
    leftPart_->CirclesEffect = circlesEffect_;
    rightPart_->CirclesEffect = circlesEffect_;
}

void TActionButton::DestroyChildren()
{
    // The parts and effects go with the children; nothing here reaches them
    // from then on.
    if (leftPart_)
        leftPart_->CirclesEffect = nullptr;
    if (rightPart_)
        rightPart_->CirclesEffect = nullptr;
    // Cleared before the inherited call frees the children. The bounds, hover, enabled and mouse
    // handlers test these pointers, so a call that arrives during the teardown passes the parts
    // by.
    leftPart_ = nullptr;
    rightPart_ = nullptr;
    lightsEffect_ = nullptr;
    circlesEffect_ = nullptr;
    TPanel::DestroyChildren();
}

TSkinClass TActionButton::GetSkinClass()
{
    return TSkinClass::Of<TMarketButtonSkin>();
}

TMarketButtonSkin* TActionButton::MarketSkin()
{
    return dynamic_cast<TMarketButtonSkin*>(Skin);
}

// ---------------------------------------------------------------- caption setters

void TActionButton::SetMainCaption(const UnicodeString& text, TSkinId skinId)
{
    // The right part is not compared, because it is hidden in this state. A stale mark overrides
    // the comparison and forces a new layout.
    if (!captionsStale_ && state_ == absSingle && leftPart_->Caption == text && leftPart_->SkinId == skinId)
        return;
    state_ = absSingle;
    leftPart_->SetSkinId(skinId);
    leftPart_->SetCaption(text);
    // Comes last in each setter, because it measures the parts with the skins and texts just
    // stored.
    ApplyState();
}

void TActionButton::SetSideCaption(const UnicodeString& text, TSkinId leftSkinId, TSkinId rightSkinId)
{
    // The right caption needs no comparison, since this state always empties it.
    if (!captionsStale_ && state_ == absMenu && leftPart_->Caption == text &&
        leftPart_->SkinId == leftSkinId && rightPart_->SkinId == rightSkinId)
        return;
    state_ = absMenu;
    leftPart_->SetSkinId(leftSkinId);
    rightPart_->SetSkinId(rightSkinId);
    leftPart_->SetCaption(text);
    // Removes a price left over from an earlier price state.
    rightPart_->SetCaption(UnicodeString());
    rightPart_->IconAnchor = true;
    ApplyState();
}

void TActionButton::SetCaptions(const UnicodeString& text, const UnicodeString& priceText, TSkinId leftSkinId,
                                TSkinId rightSkinId)
{
    if (!captionsStale_ && state_ == absPrice && leftPart_->Caption == text &&
        leftPart_->SkinId == leftSkinId && rightPart_->Caption == priceText &&
        rightPart_->SkinId == rightSkinId)
        return;
    state_ = absPrice;
    leftPart_->SetSkinId(leftSkinId);
    rightPart_->SetSkinId(rightSkinId);
    leftPart_->SetCaption(text);
    rightPart_->SetCaption(priceText);
    // The balloon of a price part points at the part, not at an icon.
    rightPart_->IconAnchor = false;
    ApplyState();
}

void TActionButton::UpdateCaptions()
{
    TMarketButtonSkin* skin = MarketSkin();
    // The text passed is the one already shown, so a new layout happens only if the state or skin
    // differs or the captions are stale.
    SetMainCaption(leftPart_->Caption, skin ? skin->SimpleButtonSkinId : kDefaultSkinId);
}

void TActionButton::UpdateSideCaptions()
{
    TMarketButtonSkin* skin = MarketSkin();
    SetSideCaption(leftPart_->Caption, skin ? skin->LeftButtonSkinId : kDefaultSkinId,
                   skin ? skin->RightButtonSkinId : kDefaultSkinId);
}

// ---------------------------------------------------------------- layout

int32_t TActionButton::FitWidth(TActionBtn* part, double extra)
{
    // The caption is measured at the part's height: the button's.
    part->SetBounds(TRect{part->Bounds.Left, Bounds.Top, part->Bounds.Right, Bounds.Bottom});
    // Only the width is taken. The part keeps its old left and right edges until the caller places
    // it.
    return RectWidth(part->GetFitBounds(false, extra));
}

void TActionButton::ApplyState()
{
    captionsStale_ = false;
    // Held to the end of the method: the SetBounds calls on the panel below would otherwise place
    // the parts again halfway through the fit.
    TLayoutScope lock(layoutLock_);
    rightPart_->SetVisible(state_ == absMenu || state_ == absPrice);
    // Without fitting, the panel keeps its size and the parts share it. The current bounds also
    // serve as the old ones, since the panel did not change.
    if (!fitToCaption_ || state_ == absNone) {
        LayoutParts(Bounds);
        return;
    }
    // Copied because SetBounds rewrites Bounds while these edges are still needed.
    const int32_t left = Bounds.Left;
    const int32_t top = Bounds.Top;
    const int32_t bottom = Bounds.Bottom;
    if (state_ == absSingle) {
        const int32_t width = FitWidth(leftPart_, kMainMargin);
        SetBounds(TRect{left, top, left + width, bottom});
        leftPart_->SetBounds(Bounds);
        return;
    }
    const int32_t mainWidth = FitWidth(leftPart_, kMainMargin);
    leftPart_->SetBounds(TRect{left, top, left + mainWidth, bottom});
    // A price part is as wide as its text with both margins; a menu part is as wide as the button
    // is high. With left 40, a main width of 150 and height 50, the split is at 190, the menu part
    // ends at 240 and the button becomes 200 wide.
    const int32_t sideWidth =
        state_ == absPrice ? FitWidth(rightPart_, kPriceFitMargin + priceMargin_) : RectHeight(Bounds);
    const int32_t split = leftPart_->Bounds.Right;
    rightPart_->SetBounds(TRect{split, top, split + sideWidth, bottom});
    SetBounds(TRect{left, top, rightPart_->Bounds.Right, bottom});
}

void TActionButton::SetBounds(const TRect& rect)
{
    // Taken before the inherited call overwrites it; LayoutPriceState needs the old width to work
    // out the price part's share.
    const TRect old = Bounds;
    TPanel::SetBounds(rect);
    // The parts are null before AfterConstruction has made them and after DestroyChildren. A
    // raised lock means that ApplyState or an outer SetBounds is already placing them.
    if (layoutLock_ > 0 || !leftPart_ || !rightPart_)
        return;
    TLayoutScope lock(layoutLock_);
    LayoutParts(old);
}

void TActionButton::LayoutParts(const TRect& old)
{
    const TRect& b = Bounds;
    const int32_t h = RectHeight(b);
    switch (state_) {
    case absSingle:
        leftPart_->SetBounds(b);
        break;
    case absMenu:
        // The square takes its width from the height, and the main part gets the rest. At 200 by
        // 50 they are 150 and 50 wide; widened to 260 they are 210 and 50.
        leftPart_->SetBounds(TRect{b.Left, b.Top, b.Right - h, b.Bottom});
        rightPart_->SetBounds(TRect{b.Right - h, b.Top, b.Right, b.Bottom});
        break;
    case absPrice:
        LayoutPriceState(old);
        break;
    case absNone:
        break;
    }
}

void TActionButton::LayoutPriceState(const TRect& old)
{
    const TRect& b = Bounds;
    const int32_t newWidth = RectWidth(b);
    int32_t w = rightPart_->GetWidth();
    // If the parts already span the new width, as after a plain move, the price part keeps its
    // exact width and no rounding creeps in.
    if (newWidth != rightPart_->Bounds.Right - leftPart_->Bounds.Left) {
        const int32_t oldWidth = RectWidth(old);
        // The share is a whole percentage. A price part of 50 in an old width of 200 is 25
        // percent, which gives 75 in a new width of 300. An old width of 0 cannot be divided by,
        // so 20 percent applies and gives 60.
        const int32_t share =
            oldWidth > 0 ? static_cast<int32_t>(std::lround(w * 100.0 / oldWidth)) : kDefaultPriceShare;
        w = static_cast<int32_t>(std::lround(newWidth * share / 100.0));
        // The lower limit counts the fixed margin of 1 but not priceMargin_, so a shrinking button
        // may use up that extra room.
        w = std::max(w, FitWidth(rightPart_, kPriceFitMargin));
    }
    leftPart_->SetBounds(TRect{b.Left, b.Top, b.Right - w, b.Bottom});
    rightPart_->SetBounds(TRect{b.Right - w, b.Top, b.Right, b.Bottom});
}

void TActionButton::ChangeScale(int32_t oldDpi)
{
    TPanel::ChangeScale(oldDpi);
    // Calls ApplyState directly, because the setters would see unchanged texts and return. Before
    // the first setter there is nothing to fit.
    if (leftPart_ && rightPart_ && state_ != absNone)
        ApplyState();
}

void TActionButton::VisibleChanged()
{
    TPanel::VisibleChanged();
    // Only a mark is left here; the setters test it and ApplyState clears it.
    captionsStale_ = true;
}

void TActionButton::SetEnabled(bool value)
{
    TPanel::SetEnabled(value);
    if (leftPart_)
        leftPart_->SetEnabled(value);
    if (rightPart_)
        rightPart_->SetEnabled(value);
}

// ---------------------------------------------------------------- effects

void TActionButton::SetEffectsActive(bool active)
{
    // An active call for a hidden or empty main part counts as a stop. Zeroing the start time lets
    // the next valid call start the lights without waiting.
    if (!active || !leftPart_->IsShowing() || leftPart_->Caption.empty()) {
        lightsEffect_->Stop();
        lightsStartTime_ = 0;
        return;
    }
    const int64_t now = ProcessClockMs();
    // With a start at 10000, calls up to 59999 return here and the one at 60000 goes on. A start
    // time of 0 or a pending restart skips the wait.
    if (!lightsRestartPending_ && lightsStartTime_ != 0 && now - lightsStartTime_ < kLightsRestartMs)
        return;
    lightsRestartPending_ = false;
    lightsStartTime_ = now;
    // The lights do not start over an effect that is still visible. The time above is recorded
    // either way, so a skipped start waits out the full pause.
    if (!lightsEffect_->GetVisible() && !circlesEffect_->GetVisible())
        lightsEffect_->Start();
}

bool TActionButton::IsAnyPartDown()
{
    if (state_ == absPrice)
        return leftPart_->Down || rightPart_->Down;
    return leftPart_->IsDown();
}

// ---------------------------------------------------------------- mouse on the body

bool TActionButton::IsMouseOver()
{
    if (TPanel::IsMouseOver())
        return true;
    // The qualified calls bypass TActionBtn::IsMouseOver, which asks this method in turn; plain
    // virtual calls would never end.
    return (leftPart_ && leftPart_->TButton::IsMouseOver()) ||
           (rightPart_ && rightPart_->TButton::IsMouseOver());
}

void TActionButton::CloseRightAdviceAwayFrom(const TPoint& point, bool keepOverBalloon)
{
    if (!rightPart_ || !rightPart_->IsAdviceShown() || PtInRect(rightPart_->Bounds, point))
        return;
    // HoverChanged passes true, as the pointer may have left the button for the balloon itself.
    // MouseMove passes false, so a move on the button outside the right part closes it.
    if (keepOverBalloon && OwnerForm) {
        TAdviceForm* balloon = rightPart_->Advice;
        // The point goes from the button's form to the screen and then into the balloon's own
        // coordinates before it is tested.
        if (balloon && rightPart_->AdviceContainsPoint(balloon->ScreenToForm(OwnerForm->FormToScreen(point))))
            return;
    }
    rightPart_->HideAdvice();
}

void TActionButton::MouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    TPanel::MouseDown(point, button, doubleClick);
    if (button != mbLeft || !leftPart_)
        return;
    // The capture brings the release here even when the pointer has left the button by then, so
    // the main part does not stay pressed.
    if (OwnerForm)
        OwnerForm->SetMouseCapture(this);
    leftPart_->SetDown(true);
}

void TActionButton::MouseUp(const TPoint& point, TMouseButton button)
{
    if (button == mbLeft) {
        // The capture is freed only if this button still holds it; another element may have taken
        // it since the press.
        if (OwnerForm && OwnerForm->CapturedElement == this)
            OwnerForm->SetMouseCapture(nullptr);
        if (leftPart_)
            leftPart_->SetDown(false);
        if (rightPart_)
            rightPart_->HideAdvice();
    }
    // The click comes last, so its handler finds the capture freed, the main part up and the
    // balloon closed.
    TPanel::MouseUp(point, button);
}

void TActionButton::MouseMove(const TPoint& point, TMouseButton buttons)
{
    TPanel::MouseMove(point, buttons);
    CloseRightAdviceAwayFrom(point, false);
}

void TActionButton::HoverChanged()
{
    TPanel::HoverChanged();
    if (!leftPart_ || !rightPart_)
        return;
    // Both parts are repainted because the hover look of each depends on the whole button.
    leftPart_->Invalidate();
    rightPart_->Invalidate();
    if (OwnerForm)
        CloseRightAdviceAwayFrom(OwnerForm->GetPointerPos(), true);
}
