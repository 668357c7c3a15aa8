#include "app/UserAvatarPanel.h"

#include "base/io/Streams.h"
#include "base/threads/ThreadEvents.h"
#include "base/threads/Threads.h"
#include "net/cache/FileCache.h"
#include "ui/framework/app/Application.h"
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

// A decode is bounded by the pixels it may take; freeing the panel waits
// this long for one under way before the thread is cancelled.
constexpr uint32_t kDecodeDestroyTimeout = 30000;

} // namespace

// One avatar decode: what it was asked for and, once the thread event
// arrives, its picture. Panel is the main thread's: cleared when the panel
// goes first.
struct TAvatarDecodeJob
{
    TBaseUserAvatarPanel* Panel = nullptr;
    UnicodeString Url;
    int64_t FileTime = 0;
    TPoint Size{};
    TOwned<TMemoryStream> Data;
    TOwned<TImage> Picture; // written by the thread before it posts
};

namespace {

// Hands a finished decode to its panel, when the panel is still there.
class TAvatarDecodedEvent : public TThreadEvent
{
    QS_CLASS(TAvatarDecodedEvent, TThreadEvent)

public:
    explicit TAvatarDecodedEvent(std::shared_ptr<TAvatarDecodeJob> job) : job_(std::move(job)) {}

    void Fire(int32_t&) override
    {
        if (TBaseUserAvatarPanel* panel = job_->Panel) {
            panel->AvatarDecoded(*job_);
            // Drawn now, or decoded again when the item or the size changed
            // meanwhile.
            panel->Invalidate();
        }
    }

private:
    std::shared_ptr<TAvatarDecodeJob> job_;
};

} // namespace

// Decodes one job's bytes at the job's size, then posts its event.
class TAvatarDecodeThread : public TThreadEx
{
    QS_CLASS(TAvatarDecodeThread, TThreadEx)

public:
    explicit TAvatarDecodeThread(std::shared_ptr<TAvatarDecodeJob> job)
        : TThreadEx(false, kDecodeDestroyTimeout), job_(std::move(job))
    {
    }

protected:
    void Execute() override
    {
        TAvatarDecodeJob& job = *job_;
        job.Picture = DecodeScaledImage(static_cast<const uint8_t*>(job.Data->Memory()),
                                        static_cast<size_t>(job.Data->GetSize()), job.Size.X, job.Size.Y,
                                        kAvatarSampling);
        job.Data.reset();
        if (Application && Application->ThreadEventManager())
            Application->ThreadEventManager()->Post(New<TAvatarDecodedEvent>(job_));
    }

private:
    std::shared_ptr<TAvatarDecodeJob> job_;
};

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
    if (job_)
        job_->Panel = nullptr;
    Free(std::exchange(decoder_, nullptr));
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
    const TPoint size{GetWidth(), GetHeight()};
    if (item && !decoder_ && (item->Url != lastUrl_ || item->FileTime != lastFileTime_ || size != lastSize_))
        StartDecode(item);
    if (!scaledAvatar_ || scaledAvatar_->Width() != size.X || scaledAvatar_->Height() != size.Y) {
        buffer->DrawImageAt(Bounds, OwnerForm->GetScaledImage(skin->NoLoginImage), kNoLoginSampling, false);
        return;
    }
    buffer->DrawNineMasked(TPoint{Bounds.Left, Bounds.Top}, size, TPoint{}, TPoint{}, scaledAvatar_.get(),
                           GetMask(), Bounds, TPoint{}, TPoint{}, 0);
}

void TBaseUserAvatarPanel::StartDecode(TCacheFileDesc* item)
{
    auto job = std::make_shared<TAvatarDecodeJob>();
    job->Panel = this;
    job->Url = item->Url;
    job->FileTime = item->FileTime;
    job->Size = TPoint{GetWidth(), GetHeight()};
    job->Data = New<TMemoryStream>();
    if (job->Size.X <= 0 || job->Size.Y <= 0 || !item->LoadToStream(job->Data.get())) {
        // Nothing to decode: the avatar is missing until the item changes.
        AvatarDecoded(*job);
        return;
    }
    job_ = job;
    decoder_ = New<TAvatarDecodeThread>(std::move(job)).release();
}

bool TBaseUserAvatarPanel::WaitForDecode(uint32_t ms)
{
    return !decoder_ || decoder_->WaitForDone(ms);
}

void TBaseUserAvatarPanel::AvatarDecoded(TAvatarDecodeJob& job)
{
    if (job_.get() == &job) {
        job_.reset();
        Free(std::exchange(decoder_, nullptr));
    }
    scaledAvatar_ = std::move(job.Picture);
    lastUrl_ = job.Url;
    lastFileTime_ = job.FileTime;
    lastSize_ = job.Size;
    auto* skin = dynamic_cast<TBaseUserAvatarPanelSkin*>(Skin);
    if (scaledAvatar_ && skin && skin->CircularAvatar && (skin->OutlineColor >> 24) != 0)
        scaledAvatar_->GetCanvas()->DrawEllipseFillEdge(kRingFill, skin->OutlineColor, 0, 0,
                                                        static_cast<float>(job.Size.X),
                                                        static_cast<float>(job.Size.Y), kRingWidth);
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
