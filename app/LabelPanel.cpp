/*
 * Keeps a caption label inside a skinned panel. Size flows both ways: SetBounds derives the
 * caption's rectangle from the panel's, while FitToCaption derives the panel's width from the
 * caption's and then goes through SetBounds.
 */
#include "app/LabelPanel.h"

#include "ui/framework/forms/Form.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/text/Label.h"

void TLabelPanel::AfterConstruction()
{
    TPanel::AfterConstruction();
    auto* skin = dynamic_cast<TLabelPanelSkin*>(Skin);
    caption_ = New<TLabel>(this, skin ? static_cast<TSkinId>(skin->LabelSkinId) : kDefaultSkinId).release();
    caption_->SetName(Name + u"_Caption");
}

TSkinClass TLabelPanel::GetSkinClass()
{
    return TSkinClass::Of<TLabelPanelSkin>();
}

void TLabelPanel::SetName(const UnicodeString& name)
{
    TPanel::SetName(name);
    // The name can be set before AfterConstruction has made the caption, which then takes its name
    // from the panel.
    if (caption_)
        caption_->SetName(name + u"_Caption");
}

TRect TLabelPanel::LabelMargins()
{
    auto* skin = dynamic_cast<TLabelPanelSkin*>(Skin);
    return skin && OwnerForm ? OwnerForm->GetScaledRect(skin->LabelMargins) : TRect{};
}

void TLabelPanel::SetBounds(const TRect& rect)
{
    TPanel::SetBounds(rect);
    if (!caption_)
        return;
    const TRect m = LabelMargins();
    caption_->SetBounds(
        TRect{Bounds.Left + m.Left, Bounds.Top + m.Top, Bounds.Right - m.Right, Bounds.Bottom - m.Bottom});
}

void TLabelPanel::SetAutoWidth(bool value)
{
    autoWidth_ = value;
    caption_->SetAutoSizeMode(value ? kLabelAutoSizeWidth : kLabelAutoSizeNone);
}

void TLabelPanel::FitToCaption(const UnicodeString& text)
{
    caption_->SetText(text);
    if (!autoWidth_)
        return;
    const TRect m = LabelMargins();
    TRect r = Bounds;
    // A caption 40 wide with margins of 6 on both sides gives a panel 52 wide; SetBounds takes the
    // margins off again and leaves the caption its 40.
    r.Right = r.Left + caption_->GetWidth() + m.Left + m.Right;
    SetBounds(r);
    caption_->ApplyAutoSize();
}
