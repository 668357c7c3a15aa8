/*
 * Shows a balloon with plain or HTML text and an optional icon beside a control, with an arrow
 * pointing at it. ShowForControl stores the content and PlaceNearControl then measures it, picks a
 * side of AnchorRect and sets the window rect. Draw relies on the TextSize, ArrowInsets and
 * ArrowPos left by that placing, so a change of content or side needs a new placing first. HTML
 * text is shown by a child label, plain text is painted by Draw. The balloon also follows the
 * parent form's activation and can close when the pointer leaves the control.
 */
#include "ui/widgets/dialogs/AdviceForm.h"

#include "base/text/TextUtil.h"
#include "ui/framework/app/Monitors.h"
#include "ui/framework/forms/FormStates.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/dialogs/DialogControl.h"
#include "ui/widgets/text/HtmlLabel.h"

#include <algorithm>

namespace {

// The height an HTML label is laid out in before it takes its text's size.
constexpr int32_t kHtmlLayoutHeight = 1000;
constexpr int32_t kNoHeightLimit = 2147483647;
constexpr std::u16string_view kHtmlOpen = u"<html>";
constexpr std::u16string_view kHtmlClose = u"</html>";

// A missing image counts as 0 by 0, so the placing arithmetic needs no null checks.
TPoint SizeOf(const TImage* image)
{
    return image ? TPoint{image->Width(), image->Height()} : TPoint{};
}

// Only the text is lowered, so the prefix must already be lower case.
bool StartsWithNoCase(const UnicodeString& text, std::u16string_view prefix)
{
    return text.size() >= prefix.size() &&
           AsciiLowerCase(std::u16string_view(text).substr(0, prefix.size())) == prefix;
}

// The text with every occurrence of the tag removed, ignoring case.
UnicodeString RemoveNoCase(const UnicodeString& text, std::u16string_view tag)
{
    // Lowering ASCII letters keeps every index.
    const UnicodeString lower = AsciiLowerCase(text);
    UnicodeString result;
    size_t from = 0;
    // The search runs on the lowered copy while the pieces come from the original, so "A</HTML>B"
    // gives "AB" with its case kept. The tag must be lower case and not empty, since from advances
    // by its length.
    for (size_t at = lower.find(tag); at != UnicodeString::npos; at = lower.find(tag, from)) {
        result.append(text, from, at - from);
        from = at + tag.size();
    }
    result.append(text, from, UnicodeString::npos);
    return result;
}

} // namespace

TAdviceFormSkin* TAdviceForm::AdviceSkin()
{
    return dynamic_cast<TAdviceFormSkin*>(Skin);
}

TSkinClass TAdviceForm::GetSkinClass()
{
    return TSkinClass::Of<TAdviceFormSkin>();
}

void TAdviceForm::BeforeDestruction()
{
    // Control is cleared before the call, so code reached from AdviceClosed finds no control here,
    // and the control hears of the closing once.
    if (Control) {
        TDialogControl* control = Control;
        Control = nullptr;
        control->AdviceClosed(this);
    }
    TForm::BeforeDestruction();
}

TImage* TAdviceForm::GetIcon()
{
    TAdviceFormSkin* skin = AdviceSkin();
    return skin ? GetScaledImage(skin->Icon) : nullptr;
}

TBalloonArrowImages TAdviceForm::ArrowImages()
{
    TAdviceFormSkin* skin = AdviceSkin();
    if (!skin)
        return {};
    return TBalloonArrowImages{GetScaledImage(skin->LeftArrowImage), GetScaledImage(skin->TopArrowImage),
                               GetScaledImage(skin->RightArrowImage), GetScaledImage(skin->BottomArrowImage)};
}

// Includes ArrowInsets, so the result is final only after PlaceNearControl has chosen the arrow's
// side.
TPoint TAdviceForm::TextOrigin()
{
    const TRect margins = GetScaledRect(AdviceSkin()->TextMargins);
    TPoint origin{margins.Left + ArrowInsets.Left, margins.Top + ArrowInsets.Top};
    if (TImage* icon = GetIcon())
        origin.X += GetScaledSize(AdviceSkin()->IconSpacing) + icon->Width();
    return origin;
}

void TAdviceForm::SetSidePreference(int32_t first, int32_t second, int32_t third, int32_t fourth)
{
    SidePreference = {first, second, third, fourth};
    // A hidden balloon takes up the new order at its next ShowForControl.
    if (Visible)
        PlaceNearControl();
}

void TAdviceForm::ShowForControl(TDialogControl* control, int32_t, const UnicodeString& text,
                                 TBGRAColor color)
{
    Control = control;
    Text = text;
    HtmlText.clear();
    TextColor = color;
    if (!text.empty() && HtmlLabel) {
        THtmlLabel* old = HtmlLabel;
        // The member is cleared first, so nothing that runs during the free can reach the old
        // label through it.
        HtmlLabel = nullptr;
        Free(old);
    }
    if (StartsWithNoCase(text, kHtmlOpen)) {
        HtmlText = text;
        const UnicodeString markup = RemoveNoCase(text.substr(kHtmlOpen.size()), kHtmlClose);
        TAdviceFormSkin* skin = AdviceSkin();
        HtmlLabel = New<THtmlLabel>(this, skin->HtmlLabelSkinId).release();
        HtmlLabel->OnAfterLinkClick = TNotifyEvent(this, &TAdviceForm::AfterLinkClick);
        const TPoint origin = TextOrigin();
        // The origin may still hold the arrow insets of the last placing. That does no harm: only
        // the width limits the text here, and PlaceNearControl moves the label to its final
        // origin.
        HtmlLabel->SetBounds(TRect{origin.X, origin.Y, origin.X + GetScaledSize(skin->MaxWidth),
                                   origin.Y + kHtmlLayoutHeight});
        HtmlLabel->SetMarkup(markup);
        const TPoint size = HtmlLabel->GetTextSize(0);
        HtmlLabel->SetBounds(TRect{origin.X, origin.Y, origin.X + size.X, origin.Y + size.Y});
        // With Text empty, PlaceNearControl measures the label instead and Draw paints no text
        // beneath it.
        Text.clear();
    }
    PlaceNearControl();
    ShowNormal();
}

void TAdviceForm::PlaceNearControl()
{
    TAdviceFormSkin* skin = AdviceSkin();
    ArrowInsets = TRect{};
    TPoint content;
    if (HtmlLabel)
        content = HtmlLabel->GetSize();
    if (!Text.empty()) {
        TDrawingFont* font = GetScaledFont(skin->Font);
        int32_t fitEnd = 0;
        TextSize =
            MeasureAny(font, Text, fitEnd, skin->TextFormat, GetScaledSize(skin->MaxWidth), kNoHeightLimit);
        content = TextSize;
    }
    TImage* icon = GetIcon();
    if (icon) {
        // The icon stands beside the text: text of 120 by 20 with a 32 by 32 icon and a spacing of
        // 8 makes the content 160 by 32.
        content.X += GetScaledSize(skin->IconSpacing) + icon->Width();
        content.Y = std::max(content.Y, icon->Height());
    }
    const TRect margins = GetScaledRect(skin->TextMargins);
    int32_t w = content.X + margins.Left + margins.Right;
    int32_t h = content.Y + margins.Top + margins.Bottom;
    SetFocusedElement(nullptr);

    TRect a = AnchorRect;
    // AnchorRect is in the parent form's coordinates, while the work area and the window rect are
    // in screen coordinates.
    if (ParentForm)
        a = ParentForm->FormRectToScreen(a);
    const TPoint c{(a.Left + a.Right) / 2, (a.Top + a.Bottom) / 2};

    const TBalloonArrowImages arrows = ArrowImages();
    const TPoint left = SizeOf(arrows.Left);
    const TPoint top = SizeOf(arrows.Top);
    const TPoint right = SizeOf(arrows.Right);
    const TPoint bottom = SizeOf(arrows.Bottom);
    TRect work = GetMonitorWorkArea(c, kMonitorWorkAreaKind, 0);
    // Each edge gives up room for the arrow of a balloon placed towards it. Arrows are named after
    // the balloon edge they sit on, so a balloon left of the control needs the right arrow.
    work.Left += right.X;
    work.Top += bottom.Y;
    work.Right -= left.X;
    work.Bottom -= top.Y;

    // The work area's corner is used when no preferred side fits.
    TPoint p{work.Left, work.Top};
    for (const int32_t side : SidePreference) {
        // Each side gives a range of positions, x1..x2 by y1..y2, in which the balloon still
        // overlaps the control's edge by an arrow's size.
        int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        switch (side) {
        case kAdviceLeft:
            x1 = x2 = a.Left - w;
            y1 = a.Top - h + right.Y;
            y2 = a.Bottom - right.Y;
            break;
        case kAdviceAbove:
            x1 = a.Left - w + bottom.X;
            x2 = a.Right - bottom.X;
            y1 = y2 = a.Top - h;
            break;
        case kAdviceRight:
            x1 = x2 = a.Right;
            y1 = a.Top - h + left.Y;
            y2 = a.Bottom - left.Y;
            break;
        case kAdviceBelow:
            x1 = a.Left - w + top.X;
            x2 = a.Right - top.X;
            y1 = y2 = a.Bottom;
            break;
        default:
            // Continues the loop over the sides, so an unknown value is passed over.
            continue;
        }
        // The side is dropped when even the nearest end of its range would leave the work area.
        if (x2 < work.Left || y2 < work.Top || work.Right < x1 + w || work.Bottom < y1 + h)
            continue;
        // The middle of the range centres the balloon on the control: above an anchor at 100..140,
        // with w 200 and an arrow 16 wide, the range is -84..124 and its middle 20, so the balloon
        // spans 20..220. It is then pushed into the work area.
        p.X = std::min(std::max((x1 + x2) / 2, work.Left), work.Right - w);
        p.Y = std::min(std::max((y1 + y2) / 2, work.Top), work.Bottom - h);
        break;
    }

    TFormSkin& values = GetFormSkin();
    const TRect s = GetScaledRect(values.ShadowMargins);
    bool horizontalArrow = false;
    bool arrow = true;
    // The arrow's side is read from where the balloon ended up, not from the preference, so the
    // fallback corner is covered too. A balloon that overlaps the control gets no arrow.
    if (p.Y >= a.Bottom) {
        // The arrow reaches into the shadow margin, so the window grows only by the rest: an arrow
        // 20 high over a shadow of 8 adds 12, and the inset is 11.
        const int32_t d = top.Y - s.Top;
        h += d;
        ArrowInsets.Top = d - 1;
        ArrowPos = c.X - p.X;
    } else if (p.Y + h <= a.Top) {
        const int32_t d = bottom.Y - s.Bottom;
        h += d;
        // Moving the origin back by the growth keeps the bottom edge where it was, at the control.
        // The left side does the same with p.X.
        p.Y -= d;
        ArrowInsets.Bottom = d - 1;
        ArrowPos = c.X - p.X;
    } else if (p.X >= a.Right) {
        const int32_t d = left.X - s.Left;
        w += d;
        ArrowInsets.Left = d - 1;
        ArrowPos = c.Y - p.Y;
        horizontalArrow = true;
    } else if (p.X + w <= a.Left) {
        const int32_t d = right.X - s.Right;
        w += d;
        p.X -= d;
        ArrowInsets.Right = d - 1;
        ArrowPos = c.Y - p.Y;
        horizontalArrow = true;
    } else {
        arrow = false;
    }
    // The tip keeps an arrow's size from the corners. The bounds are
    // applied one after the other, so that a window shorter than two arrows
    // still gets a position.
    if (arrow && horizontalArrow) {
        const int32_t size = std::max(left.Y, right.Y);
        ArrowPos = std::max(std::min(ArrowPos, h - size), size);
    } else if (arrow) {
        const int32_t size = std::max(top.X, bottom.X);
        // With a size of 16 and a width of 200 the tip stays within 16..184; with a width of 24 it
        // ends at 16.
        ArrowPos = std::max(std::min(ArrowPos, w - size), size);
    }

    Invalidate();
    SetWindowRect(p, TPoint{p.X + w, p.Y + h}, true);

    if (HtmlLabel) {
        // Done after the arrow's side is known, because TextOrigin adds its insets.
        TPoint origin = TextOrigin();
        if (icon && icon->Height() > HtmlLabel->GetHeight())
            origin.Y = margins.Top + (h - margins.Top - margins.Bottom) / 2 - HtmlLabel->GetHeight() / 2;
        const TPoint size = HtmlLabel->GetSize();
        HtmlLabel->SetBounds(TRect{origin.X, origin.Y, origin.X + size.X, origin.Y + size.Y});
    }
}

void TAdviceForm::Draw()
{
    if (ArrowInsets == TRect{} || !Buffer)
        return;
    TFormSkin& values = GetFormSkin();
    TImage* frame = Active ? GetScaledImage(values.ActiveFrameImage) : nullptr;
    // Also the fallback when the skin has no active frame image.
    if (!frame)
        frame = GetScaledImage(values.FrameImage);
    DrawBalloonFrame(*Buffer, frame, GetScaledRect(values.FrameImageMargins), ArrowInsets, ArrowPos,
                     ArrowImages());

    TAdviceFormSkin* skin = AdviceSkin();
    const TRect margins = GetScaledRect(skin->TextMargins);
    TPoint origin{margins.Left + ArrowInsets.Left, margins.Top + ArrowInsets.Top};
    if (TImage* icon = GetIcon()) {
        TRect body = Bounds;
        DeflateRectByMargins(body, ArrowInsets);
        TPoint at = origin;
        // A lower icon is centred in the body without the arrow strip; a taller one starts at the
        // text origin.
        if (icon->Height() < RectHeight(body))
            at.Y = (body.Top + body.Bottom) / 2 - icon->Height() / 2;
        Buffer->DrawImageOp(at, icon, BlendPixel);
        origin.X += GetScaledSize(skin->IconSpacing) + icon->Width();
    }
    if (!Text.empty()) {
        if (TDrawingFont* font = GetScaledFont(skin->Font))
            font->DrawText(Buffer.get(),
                           TRect{origin.X, origin.Y, origin.X + TextSize.X, origin.Y + TextSize.Y}, TextColor,
                           Text, skin->TextFormat);
    }
}

void TAdviceForm::HideUnlessOverControl(const TPoint& point)
{
    TAdviceFormSkin* skin = AdviceSkin();
    // Acts only if the skin asks for it.
    if (Control && skin && skin->HideOnMouseLeave && !Control->ContainsPoint(point))
        Control->HideAdvice();
}

bool TAdviceForm::PopupMouseMove(const TPoint& point, TMouseButton buttons)
{
    TForm::PopupMouseMove(point, buttons);
    HideUnlessOverControl(point);
    // The base result is dropped: the move is reported as not handled.
    return false;
}

void TAdviceForm::AfterLinkClick(TObject*)
{
    // A click leaves the pointer on the label, so the balloon closes unless that spot also lies
    // over the control.
    if (Control && Control->OwnerForm)
        HideUnlessOverControl(Control->OwnerForm->GetPointerPos());
}

void TAdviceForm::FollowOwner()
{
    if (!ParentForm)
        return;
    // Shown only while the parent is active and not minimized. Otherwise it is hidden, or takes a
    // state derived from the parent's when OwnerIsShadow holds.
    if (ParentForm->Active && ParentForm->FormState != fsMinimized)
        ShowNormal();
    else
        SetFormState(OwnerIsShadow() ? InitialChildFormState(ParentForm->FormState) : fsHidden);
}

void TAdviceForm::ParentActiveChanged()
{
    TForm::ParentActiveChanged();
    FollowOwner();
}

void TAdviceForm::ParentStateChanged()
{
    TForm::ParentStateChanged();
    // A state change can only bring the balloon back; hiding is left to FollowOwner.
    if (ParentForm && ParentForm->Active && ParentForm->FormState != fsMinimized)
        ShowNormal();
}
