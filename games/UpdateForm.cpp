// Module UpdateUtil: the update window TUpdateForm and its downloads.
#include "base/debug/AddressLogText.h"
#include "base/debug/BaseDebug.h"
#include "base/io/Streams.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "base/threads/SyncObjs.h"
#include "base/time/ProcessClock.h"
#include "games/UpdateBinding.h"
#include "games/UpdateUtil.h"
#include "net/http/HttpBigGet.h"
#include "net/http/HttpService.h"
#include "net/http/TrafficLog.h"
#include "texts/I18N.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/FormGeometry.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/controls/Gauges.h"
#include "ui/widgets/skins/SkinLibrary.h"
#include "ui/widgets/text/Label.h"

// Shows the progress of an update and runs its downloads one after another. StartDownload fetches
// into one shared memory stream, the progress events store byte counts under a lock, and
// TickEffects copies them to the gauge. The done or error event then hands the data, or a failure,
// to the library, which may ask for the next download from inside that call. A replaced download
// is therefore parked in retired_ until the driver's wait loop frees it. TheForm holds the single
// window.
int32_t UpdateFormSkinId = 0;
UnicodeString UpdateFormCaption;

namespace {

constexpr int32_t kDefaultUpdateFormSkin = 217;
constexpr int32_t kTitleSkin = 171;
constexpr int32_t kGaugeSkin = 111;
constexpr int64_t kShowAfterMs = 1500;
constexpr int32_t kBlockSize = 1048576;
constexpr int64_t kPumpIntervalMs = 100;
constexpr double kClientWidth = 500;
constexpr double kClientHeight = 200;

// Does not own the window; BeforeDestruction resets it when the window is freed.
TUpdateForm* TheForm = nullptr;

} // namespace

// A skin id of 0 counts as not set and gives the default skin.
TUpdateForm::TUpdateForm()
    : TDialogForm(static_cast<TSkinId>(UpdateFormSkinId ? UpdateFormSkinId : kDefaultUpdateFormSkin),
                  nullptr),
      lock_(New<TCriticalSection>()), stream_(New<TMemoryStream>())
{
}

void TUpdateForm::BeforeDestruction()
{
    // The downloads go first: they write into stream_ and their events point at this window, so
    // both must still exist while they stop.
    download_.reset();
    retired_.clear();
    TDialogForm::BeforeDestruction();
    if (TheForm == this)
        TheForm = nullptr;
}

void TUpdateForm::Build()
{
    const TRectD cm = DialogSkin()->ClientMargins.Rect;
    // The margins are added so that the client area keeps its full size: with 10 at the left and
    // right the window is 520 wide.
    CenterOnOwner96(nullptr, cmMonitor, kClientWidth + cm.Left + cm.Right,
                    kClientHeight + cm.Top + cm.Bottom);
    TDialogForm::Build();
    SetCaption(UpdateFormCaption.empty() ? GetI18NString(iAppTitle) : UpdateFormCaption);
    const TRectD bounds = GetBoundsRect96();
    title_ = New<TLabel>(this, static_cast<TSkinId>(kTitleSkin)).release();
    title_->SetName(u"ProgressTitle");
    title_->SetBounds96(TRectD{bounds.Left, bounds.Top + 20, bounds.Right, bounds.Top + 60});
    title_->SetText(GetI18NString(iUpdatingApplication));
    gauge_ = New<TAnimatedGauge>(this, static_cast<TSkinId>(kGaugeSkin)).release();
    // Read from the label, so the gauge follows it: a label from 20 to 60 puts the gauge at 68 to
    // 74.
    const double gaugeTop = title_->GetBottom96() + 8;
    gauge_->SetBounds96(TRectD{bounds.Left, gaugeTop, bounds.Right, gaugeTop + 6});
    gauge_->AnchorSides(nullptr, 0.5f, 0.5f, 0.5f, 0.5f);
    gauge_->Animated = true;
    gauge_->SetMin(0);
    gauge_->SetMax(100);
    // 100 of 100 draws a full bar, the same state SetProgress makes for a total of 0.
    gauge_->SetPosition(100);
    createdTick_ = ProcessClockMs();
}

void TUpdateForm::TickEffects()
{
    TDialogForm::TickEffects();
    // An update that ends within 1.5 seconds shows no window. Built at tick 10000, it appears on
    // the first tick from 11500 on; a createdTick_ of 0 counts as due.
    if ((createdTick_ == 0 || ProcessClockMs() - createdTick_ >= kShowAfterMs) && FormState == fsHidden)
        Activate();
    // While the window is hidden the counts only gather in received_ and total_; the gauge catches
    // up once it is visible.
    if ((FormState != fsVisible && FormState != fsExpanded) || !gauge_)
        return;
    TCriticalSectionGuard guard(lock_.get());
    // The maximum first: the gauge holds its position within the range, so
    // a position past the old maximum would be cut to it.
    if (static_cast<double>(total_) != gauge_->Max) {
        gauge_->SetMax(static_cast<double>(total_));
        RequestRepaint(kRepaintElement);
    }
    if (static_cast<double>(received_) != gauge_->Position)
        gauge_->SetPosition(static_cast<double>(received_));
}

void TUpdateForm::Release()
{
    // A released window is freed later; its downloads stop now, so that no
    // answer reaches the library after the update has ended.
    download_.reset();
    retired_.clear();
    TDialogForm::Release();
}

void TUpdateForm::HandleCloseRequest()
{
    // The downloads stop before the application is told to end. Termination also ends the driver's
    // wait loop, which then tells the library that no data came.
    Release();
    if (Application)
        Application->Terminate();
}

void TUpdateForm::SetProgress(int64_t received, int64_t total)
{
    TCriticalSectionGuard guard(lock_.get());
    // A total of 0 gives no usable range, so the bar is shown full.
    if (total == 0) {
        received_ = 100;
        total_ = 100;
        return;
    }
    // A negative value means "keep the old one": (500, -1) changes only the received count.
    if (received >= 0)
        received_ = received;
    if (total >= 0)
        total_ = total;
}

void TUpdateForm::StartDownload(THttpService* service, const UnicodeString& address)
{
    // The library asks for the next download from inside the previous one's
    // done event: that object is freed once its event has returned.
    if (download_) {
        // The events are cut first, so the old download cannot report into the new one's progress
        // or answer the library twice.
        download_->OnProgress = nullptr;
        download_->OnReceiving = nullptr;
        download_->OnDone = nullptr;
        download_->OnError = nullptr;
        retired_.push_back(std::move(download_));
    }
    // Drops the bytes DownloadFinished handed to the library, so that data is valid only until the
    // next download is asked for.
    stream_->Clear();
    downloadUrl_ = address;
    download_ = New<THttpBigGet>(address, service, stream_.get(), kBlockSize, true);
    // The gauge follows the bytes as they come, also within a block.
    download_->OnProgress = THttpBigGetProgressEvent(this, &TUpdateForm::DownloadProgress);
    download_->OnReceiving = THttpBigGetProgressEvent(this, &TUpdateForm::DownloadProgress);
    download_->OnDone = THttpBigGetDoneEvent(this, &TUpdateForm::DownloadFinished);
    download_->OnError = THttpBigGetErrorEvent(this, &TUpdateForm::DownloadFailed);
    // Started last, with the events in place, so that none is missed.
    download_->Start();
}

bool TUpdateForm::TakePumpTurn(int64_t nowMs)
{
    // A refused turn does not move the time: after a turn at 1000, 1050 is refused and 1100 is
    // granted.
    if (nowMs - lastPumpTime_ < kPumpIntervalMs)
        return false;
    lastPumpTime_ = nowMs;
    return true;
}

void TUpdateForm::FreeRetiredDownload()
{
    // Call this only outside a download's events; the wait loop does so after ProcessRequests has
    // returned.
    retired_.clear();
}

void TUpdateForm::DownloadProgress(int64_t received, int64_t total)
{
    OnUpdDownloadProgress(this, received, total);
}

void TUpdateForm::DownloadFinished()
{
    const UnicodeString url = downloadUrl_;
    LogDebug(GlobalLogger.load(), u"End download: " + AddressLogText(url), u"UpdateUtil:");
    // The title changes before the library gets the data, since that call may work on it for a
    // while before it returns.
    if (url.find(u".bpa") != UnicodeString::npos)
        SetUpdateProgressText(GetI18NString(iUpdatingApplication));
    // Kept last, because the call can come back into StartDownload, which retires this download
    // and clears the stream.
    UpdateLibDownloadCallback(stream_->Memory(), static_cast<int32_t>(stream_->GetSize()));
}

void TUpdateForm::DownloadFailed(int32_t, const UnicodeString& message, THttpReceiveContext& result)
{
    LogError(GlobalLogger.load(),
             u"Kesp download failed:" + message + u" ResponseCode=" + IntToStr(result.Code) +
                 u" CurlResult=" + IntToStr(result.CurlResult) + u" Url=" + AddressLogText(result.Url),
             u"UpdateUtil:");
    // The headers are logged only while a hook is set, and pass through MaskSecretHeaders first.
    if (ExtLogHook.Proc) {
        RawByteString headers;
        for (const RawByteString& line : result.Headers)
            headers += "\r\n" + line;
        ExtLogHook.Proc(ExtLogHook.Context, u"Headers: " + Utf8ToStr(MaskSecretHeaders(headers)));
    }
    // Length -1 reports a failure, while the driver's abandoned wait passes 0. The library is told
    // even so, as it still waits for an answer.
    UpdateLibDownloadCallback(nullptr, -1);
}

TUpdateForm* UpdateForm()
{
    // Null before EnsureUpdateForm and after the window is freed, but not yet null right after
    // Release.
    return TheForm;
}

void EnsureUpdateForm()
{
    if (!TheForm)
        TheForm = New<TUpdateForm>().release();
}

void ReleaseUpdateForm()
{
    // TheForm stays set here, as the window is freed later.
    if (TheForm)
        TheForm->Release();
}

void SetUpdateProgressText(const UnicodeString& text)
{
    // The label exists only once Build has run; before that the text is dropped.
    if (TheForm && TheForm->TitleLabel())
        TheForm->TitleLabel()->SetText(text);
}

void OnUpdDownloadProgress(TUpdateForm* form, int64_t received, int64_t total)
{
    if (form)
        form->SetProgress(received, total);
}
