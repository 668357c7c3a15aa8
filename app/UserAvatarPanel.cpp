#include "app/UserAvatarPanel.h"

#include "net/cache/FileCache.h"
#include "ui/framework/elements/ElementHost.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/canvas/Canvas.h"
#include "ui/gfx/images/ImageFileDecoder.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/SkinGen.h"

namespace {

// The sampling mode of the scaled avatar and of the stretched NoLoginImage.
constexpr int32_t kAvatarSampling = 3;
constexpr int32_t kNoLoginSampling = 4;
// The ring's fill (transparent white) and width.
constexpr TBGRAColor kRingFill = 0x00FFFFFF;
constexpr float kRingWidth = 1.0f;
// The circular mask's colour.
constexpr TBGRAColor kMaskColour = 0xFFFFFFFF;

} // namespace

TImage* GetCacheFileImage(TCacheFileDesc* item)
{
    if (!item)
        return nullptr;
    if (!item->Image())
        item->LoadImage();
    item->TouchImage();
    return GetImage(item->Image());
}

void TBaseUserAvatarPanel::AfterConstruction()
{
    TAvatarPanelPrim::AfterConstruction();
    listenedCache_ = GetAvatarCache();
    if (listenedCache_)
        listenedCache_->AddNotifier({this, &TBaseUserAvatarPanel::OnCacheFileChanged});
}

void TBaseUserAvatarPanel::BeforeDestruction()
{
    if (listenedCache_)
        listenedCache_->RemoveNotifier({this, &TBaseUserAvatarPanel::OnCacheFileChanged});
    listenedCache_ = nullptr;
    scaledAvatar_.reset();
    mask_.reset();
    TAvatarPanelPrim::BeforeDestruction();
}

TSkinClass TBaseUserAvatarPanel::GetSkinClass()
{
    return TSkinClass::Of<TBaseUserAvatarPanelSkin>();
}

void TBaseUserAvatarPanel::OnCacheFileChanged(TCacheFileDesc* item)
{
    if (item && item == GetAvatarFile())
        Invalidate();
}

void TBaseUserAvatarPanel::Draw()
{
    TAvatarPanelPrim::Draw();
    TImage* buffer = Host() ? Host()->GetBuffer() : nullptr;
    auto* skin = dynamic_cast<TBaseUserAvatarPanelSkin*>(Skin);
    if (!buffer || !skin || !OwnerForm)
        return;
    TCacheFileDesc* item = GetAvatarFile();
    if (item && (item->Url != lastUrl_ || !scaledAvatar_ || item->FileTime != lastFileTime_ ||
                 scaledAvatar_->Width() != GetWidth() || scaledAvatar_->Height() != GetHeight()))
        UpdateScaledAvatar(item);
    if (!scaledAvatar_ || scaledAvatar_->Width() == 0 || scaledAvatar_->Height() == 0) {
        buffer->DrawImageAt(Bounds, OwnerForm->GetScaledImage(skin->NoLoginImage), kNoLoginSampling, false);
        return;
    }
    buffer->DrawNineMasked(TPoint{Bounds.Left, Bounds.Top}, TPoint{GetWidth(), GetHeight()}, TPoint{},
                           TPoint{}, scaledAvatar_.get(), GetMask(), Bounds, TPoint{}, TPoint{}, 0);
}

void TBaseUserAvatarPanel::UpdateScaledAvatar(TCacheFileDesc* item)
{
    scaledAvatar_.reset();
    if (lastFileTime_ != 0 && lastFileTime_ != item->FileTime)
        item->FreeImage();
    TImage* image = GetCacheFileImage(item);
    if (!image || image->Width() == 0 || image->Height() == 0 || GetWidth() <= 0 || GetHeight() <= 0)
        return;
    if (image->Width() == GetWidth() && image->Height() == GetHeight()) {
        scaledAvatar_ = TImage::CreateCopy(image, image->Name);
    } else {
        scaledAvatar_ = New<TImage>(GetWidth(), GetHeight(), image->Name, 0);
        scaledAvatar_->ScaleFrom(image, kAvatarSampling);
    }
    auto* skin = dynamic_cast<TBaseUserAvatarPanelSkin*>(Skin);
    if (skin && skin->CircularAvatar && (skin->OutlineColor >> 24) != 0)
        scaledAvatar_->GetCanvas()->DrawEllipseFillEdge(kRingFill, skin->OutlineColor, 0, 0,
                                                        static_cast<float>(GetWidth()),
                                                        static_cast<float>(GetHeight()), kRingWidth);
    lastUrl_ = item->Url;
    lastFileTime_ = item->FileTime;
}

TImage* TBaseUserAvatarPanel::GetMask()
{
    auto* skin = dynamic_cast<TBaseUserAvatarPanelSkin*>(Skin);
    if (!skin || !OwnerForm)
        return nullptr;
    if (!skin->CircularAvatar)
        return OwnerForm->GetScaledImage(skin->MaskImage);
    BeforeBuildMask(scaledAvatar_.get(), TRect{});
    if (mask_ && mask_->Width() == GetWidth())
        return mask_.get();
    mask_ = New<TImage>(GetWidth(), GetHeight(), UnicodeString(), 0);
    mask_->GetCanvas()->DrawEllipseFillEdge(kMaskColour, kMaskColour, 0, 0, static_cast<float>(GetWidth()),
                                            static_cast<float>(GetHeight()), 0);
    return mask_.get();
}
