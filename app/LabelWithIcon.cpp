/*
 * Draws a label with an icon beside its text. The icon is either the skin's own or a strip
 * composed from several skins, built on first use and kept in compositeIcon_. Draw reserves room
 * by narrowing textArea_, which GetTextRect returns, and places the icon according to the text's
 * alignment. MeasureText counts icon and gap, and Draw relies on that sum.
 */
#include "app/LabelWithIcon.h"

#include "ui/framework/elements/ElementHost.h"
#include "ui/framework/forms/Form.h"
#include "ui/framework/forms/FormScaling.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/skins/SkinLibrary.h"

namespace {

// The sampling mode of a composite icon drawn at a set size.
constexpr int32_t kIconSampling = 2;

} // namespace

TSkinClass TLabelWithIcon::GetSkinClass()
{
    return TSkinClass::Of<TLabelWithIconSkin>();
}

void TLabelWithIcon::ChangeScale(int32_t oldDpi)
{
    TLabel::ChangeScale(oldDpi);
    // The strip was composed with scaled spacing and sizes, so it is dropped here and GetIcon
    // builds it again at the new DPI.
    if (IconMode == kLabelIconComposite)
        compositeIcon_.reset();
}

TImage* TLabelWithIcon::IconOfSkin(TSkinId id)
{
    TSkin* skin = GetSkinLibrary() ? GetSkinLibrary()->GetSkin(id) : nullptr;
    if (!OwnerForm || !skin)
        return nullptr;
    if (auto* image = dynamic_cast<TImageSkin*>(skin))
        return OwnerForm->GetScaledImage(image->Image);
    if (auto* label = dynamic_cast<TLabelWithIconSkin*>(skin))
        return OwnerForm->GetScaledImage(label->Icon);
    return nullptr;
}

TImage* TLabelWithIcon::GetIcon()
{
    if (compositeIcon_)
        return compositeIcon_.get();
    if (IconMode != kLabelIconComposite) {
        auto* skin = dynamic_cast<TLabelWithIconSkin*>(Skin);
        return skin && OwnerForm ? OwnerForm->GetScaledImage(skin->Icon) : nullptr;
    }
    return BuildCompositeIcon();
}

TImage* TLabelWithIcon::BuildCompositeIcon()
{
    if (!OwnerForm)
        return nullptr;
    const int32_t spacing = OwnerForm->ScaleValue(rmNearestEven, IconSpacing);
    const int32_t w = OwnerForm->ScaleValue(rmNearestEven, IconWidth);
    const int32_t h = OwnerForm->ScaleValue(rmNearestEven, IconHeight);
    // One size below 1 is enough for the icons to be drawn at their own size.
    const bool natural = IconWidth < 1 || IconHeight < 1;
    std::vector<TImage*> icons;
    int32_t total = 0;
    for (TSkinId id : IconSkinIds) {
        TImage* icon = IconOfSkin(id);
        // Spacing goes between entries, and one without an image still takes its place in the
        // list. Two icons 16 wide with spacing 4 give a total of 36, drawn at x = 0 and x = 20.
        if (!icons.empty())
            total += spacing;
        icons.push_back(icon);
        total += IconWidth < 1 ? (icon ? icon->Width() : 0) : w;
    }
    // With no width or height there is nothing to compose; compositeIcon_ stays empty and the next
    // GetIcon tries again.
    if (total <= 0 || GetHeight() <= 0)
        return nullptr;
    compositeIcon_ = New<TImage>(total, GetHeight(), UnicodeString(), 0);
    int32_t x = 0;
    for (size_t i = 0; i < icons.size(); ++i) {
        TImage* icon = icons[i];
        if (i > 0)
            x += spacing;
        const int32_t iw = natural ? (icon ? icon->Width() : 0) : w;
        const int32_t ih = natural ? (icon ? icon->Height() : 0) : h;
        const int32_t y = (GetHeight() - ih) / 2;
        if (icon && natural)
            compositeIcon_->DrawImage(TPoint{x, y}, icon);
        else if (icon)
            compositeIcon_->DrawImageScaled(icon, icon->Bounds(), TRect{x, y, x + iw, y + ih}, kIconSampling,
                                            false);
        x += IconWidth < 1 ? iw : w;
    }
    return compositeIcon_.get();
}

TPoint TLabelWithIcon::MeasureText(int32_t width)
{
    TPoint size = TLabel::MeasureText(width);
    if (TImage* icon = GetIcon())
        size.X += (OwnerForm ? OwnerForm->ScaleValue(rmNearestEven, IconGap) : 0) + icon->Width();
    return size;
}

TRect TLabelWithIcon::GetTextRect()
{
    // Before the first paint with an icon textArea_ is empty, and the inherited rectangle applies.
    return GetIcon() && RectWidth(textArea_) > 0 ? textArea_ : TLabel::GetTextRect();
}

void TLabelWithIcon::Draw()
{
    TImage* icon = GetIcon();
    TImage* buffer = Host() ? Host()->GetBuffer() : nullptr;
    iconRect_ = TRect{};
    if (!icon || !buffer || !OwnerForm) {
        // Clears the area narrowed by an earlier paint, so that the text gets the full rectangle
        // back.
        textArea_ = TRect{};
        TLabel::Draw();
        return;
    }
    if (GetWidth() <= 0 || GetHeight() <= 0)
        return;
    const int32_t gap = OwnerForm->ScaleValue(rmNearestEven, IconGap);
    const int32_t top = Bounds.Top + (GetHeight() - icon->Height()) / 2;
    const TLabelSkin* skin = LabelSkin();
    const TTextDrawFormat format = skin ? skin->TextFormat : 0;
    textArea_ = Bounds;
    int32_t iconLeft = Bounds.Left;
    if (IconAfterText) {
        textArea_.Right -= gap + icon->Width();
        // The text is drawn first because the icon's place depends on TextRect, read just after.
        TLabel::Draw();
        iconLeft = TextRect.Right + gap;
    } else if (HasTextDrawFlag(format, tdfAlignRight)) {
        // MeasureText already includes icon and gap. With a right edge of 200, text 50, gap 4 and
        // icon 16 the icon starts at 130, and the right-aligned text at 150.
        iconLeft = Bounds.Right - MeasureText(0).X;
        TLabel::Draw();
    } else if (HasTextDrawFlag(format, tdfAlignHCenter)) {
        // Icon and text are centred as one block. In bounds 0 to 200 with the same sizes the block
        // is 70 wide and the icon starts at 65; the text, centred in 20 to 200, starts at 85, just
        // past icon and gap.
        iconLeft = (Bounds.Left + Bounds.Right) / 2 - MeasureText(0).X / 2;
        textArea_.Left += icon->Width() + gap;
        TLabel::Draw();
    } else {
        textArea_.Left += icon->Width() + gap;
        TLabel::Draw();
    }
    iconRect_ = TRect{iconLeft, top, iconLeft + icon->Width(), top + icon->Height()};
    buffer->DrawImage(TPoint{iconLeft, top}, icon);
}
