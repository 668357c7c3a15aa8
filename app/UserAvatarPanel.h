// The user's avatar: TBaseUserAvatarPanel draws an item of a notified file
// cache as a circle (or through the skin's mask image) over the panel's
// skin background, and repaints when the cache reports that item changed.
// The avatar is decoded and scaled once per item URL, file time and panel
// size; the circular mask once per panel width. Without a decodable image
// the skin's NoLoginImage is drawn stretched over the panel.
//
// Skin values (TBaseUserAvatarPanelSkin): MaskImage (the mask when
// CircularAvatar is off), NoLoginImage, OutlineColor (a ring of width 1
// along the circle while its alpha is above 0) and CircularAvatar.
//
// Main thread only: painting and the cache's notifications (its 45 ms
// timer).
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "ui/widgets/panels/Panel.h"

#include <cstdint>

class TCacheFileDesc;
class TImage;
class TNotifiedFileCache;

// The item's decoded image (decoded first when it holds none), nil without
// an item or when it cannot be decoded. Renews the item's last-use time so
// that the image does not expire while it is drawn.
TImage* GetCacheFileImage(TCacheFileDesc* item);

// The base of the circular image panels.
class TAvatarPanelPrim : public TPanel
{
    QS_CLASS(TAvatarPanelPrim, TPanel)
    using TPanel::TPanel;
};

class TBaseUserAvatarPanel : public TAvatarPanelPrim
{
    QS_CLASS(TBaseUserAvatarPanel, TAvatarPanelPrim)
    using TAvatarPanelPrim::TAvatarPanelPrim;

    // Registers the change listener with GetAvatarCache's cache.
    void AfterConstruction() override;
    // Removes the listener.
    void BeforeDestruction() override;

    TSkinClass GetSkinClass() override;
    void Draw() override;

    // The cache that holds the avatar.
    virtual TNotifiedFileCache* GetAvatarCache() = 0;
    // The item to show, or nil.
    virtual TCacheFileDesc* GetAvatarFile() = 0;
    // Called with the scaled avatar and an empty rectangle before a circular
    // mask is built.
    virtual void BeforeBuildMask(TImage* /*avatar*/, const TRect& /*rect*/) {}

    // The cache's notification: the form repaints when the item is ours.
    void OnCacheFileChanged(TCacheFileDesc* item);
    // The mask the avatar is drawn through.
    TImage* GetMask();

    TImage* ScaledAvatar() const { return scaledAvatar_.get(); }
    TImage* Mask() const { return mask_.get(); }
    const UnicodeString& LastUrl() const { return lastUrl_; }
    int64_t LastFileTime() const { return lastFileTime_; }

private:
    void UpdateScaledAvatar(TCacheFileDesc* item);

    UnicodeString lastUrl_;
    int64_t lastFileTime_ = 0;
    TOwned<TImage> scaledAvatar_;
    TOwned<TImage> mask_;
    TNotifiedFileCache* listenedCache_ = nullptr;
};
