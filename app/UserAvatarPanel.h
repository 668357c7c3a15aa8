// The user's avatar: TBaseUserAvatarPanel draws an item of a notified file
// cache as a circle (or through the skin's mask image) over the panel's
// skin background, and repaints when the cache reports that item changed.
// The avatar is decoded once per item URL, file time and panel size, on a
// worker thread and straight to the panel's size (DecodeScaledImage, which
// refuses pictures of more than kMaxCachedImagePixels from their header):
// painting never waits for a decode, and only the scaled copy is kept, not
// the file's picture. The circular mask is made once per panel width.
// Without a decoded avatar of the panel's size (while one is decoded, or
// when the file holds none) the skin's NoLoginImage is drawn stretched over
// the panel.
//
// Skin values (TBaseUserAvatarPanelSkin): MaskImage (the mask when
// CircularAvatar is off), NoLoginImage, OutlineColor (a ring of width 1
// along the circle while its alpha is above 0) and CircularAvatar.
//
// Main thread only: painting, the cache's notifications (its 45 ms timer)
// and the decoded avatar's arrival (a thread event).
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "ui/widgets/panels/Panel.h"

#include <cstdint>
#include <memory>

class TAvatarDecodeThread;
class TCacheFileDesc;
class TImage;
class TNotifiedFileCache;
struct TAvatarDecodeJob;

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
    // Whether a decode is under way.
    bool Decoding() const { return decoder_ != nullptr; }
    // Waits up to ms for the decode under way to end (its result arrives
    // with the thread events); true when none is running then.
    bool WaitForDecode(uint32_t ms);

    // The decoded avatar's arrival, on the main thread.
    void AvatarDecoded(TAvatarDecodeJob& job);

private:
    // Starts decoding the item's file for the panel's size.
    void StartDecode(TCacheFileDesc* item);

    // What the scaled avatar shows (or failed to): URL, file time, size.
    UnicodeString lastUrl_;
    int64_t lastFileTime_ = 0;
    TPoint lastSize_{};
    TOwned<TImage> scaledAvatar_;
    TOwned<TImage> mask_;
    TNotifiedFileCache* listenedCache_ = nullptr;
    std::shared_ptr<TAvatarDecodeJob> job_;
    TAvatarDecodeThread* decoder_ = nullptr; // owned
};
