// The launcher's self-update (module UpdateUtil): SelfUpdate runs libmendra
// through the binding of UpdateBinding.h against the program folder, and
// the update window TUpdateForm shows what it does.
//
// SelfUpdate answers True when an update was applied and the program must
// restart. Pass 0 asks the library for a version check of the address with
// "{version}" replaced by the current version; only a check that answered
// 0 with patches goes on to Update with the same address. An Update that
// ends with UPD_FAIL ("KespUpdate UPD_FAIL (patching)") sets the binding's
// ExtLogHook to OnUpdExtLog (every later file operation is logged under
// "KespExtLog:") and runs pass 1, a full update with "-1" for "{version}";
// UPD_DOWNLOAD_ERROR ends without pass 1 and without restart. An Update of
// either pass that ends with UPD_FAIL while the binding holds a write fault
// (UpdateWriteFault: the program folder refused a change) logs "The program
// folder cannot be written: " with the fault and ends without pass 1 and
// without restart; the library has undone its swap, and once the update
// window is released a message box (iAppFolderNotWritableError2, titled
// iAppTitle) tells the user, unless the application was terminated.
//
// Once the start record was taken (the library then has undone a swap that
// a killed update cut short) and after every Update wait, every path under
// the program folder that begins with its "tmpDir" is deleted. When the program's file
// is then another file than the one running (ProgramFileReplaced: the undo
// put the old program back under a new one that a kill had left in place),
// SelfUpdate logs "Restarting: the program file was replaced under the
// running program" and answers True without a request. "-skipselfupdate" on the command line, an empty
// address, an address that is not "https://" ("Refused update url "), an
// unbound library or a refused start record give False without a request.
// The separate-folder mode is not built: its flag must be False.
//
// The waits pump the HTTP service and then the windows (every 100 ms of the
// process clock's source, PumpUpdateUi) and sleep 10 ms a turn until the
// library answered or the application is terminated; closing the update
// window terminates it, and the library, told that no data came, is left
// idle. Each download the library asks for is a THttpBigGet
// of 1 MiB blocks into the window's memory stream, whose progress (between
// blocks and while one comes) the gauge shows; a download whose address
// holds ".bpa" switches the text to iUpdatingApplication when done, and a
// failed one logs "Kesp download failed:" and tells the library that no
// data came. Downloads the library asks for must be "https://" too.
//
// Main thread only; the library's callbacks run inside the waits.
#pragma once

#include "base/core/CoreTypes.h"
#include "ui/widgets/dialogs/DialogForm.h"

#include <mendra/mendra_api.h>

#include <cstdint>
#include <functional>
#include <vector>

class THttpService;
class THttpBigGet;
struct THttpReceiveContext;
class TCriticalSection;
class TMemoryStream;
class TLabel;
class TAnimatedGauge;

bool SelfUpdate(THttpService* service, const RawByteString& updateUrl, const UnicodeString& baseFolder,
                int32_t currentVersion, bool separateFolder);

// The stored address with every "{version}" replaced by the current version
// (pass 0) or "-1" (pass 1).
RawByteString BuildVersionedUrl(int32_t pass);
// Logs text + "UPD_OK" (Message), "UPD_DOWNLOAD_ERROR" or "UPD_FAIL"
// (Error) for the results 0, 1 and 2; nothing for others.
void UpdResultName(const UnicodeString& text, int32_t result);
// Whether a command-line parameter is exactly "-skipselfupdate".
bool HasSkipSelfUpdateOption();
// The driver's wait: turns of the service's pass, the window events and a
// pause of at most 10 ms (over as soon as a running transfer has something
// to read) until answered says so or the application is terminated.
void WaitForUpdateAnswer(THttpService* service, const std::function<bool()>& answered);
// Lets the application handle its pending window events when an update
// window exists and 100 ms have passed since the last time.
void PumpUpdateUi();

// The library's result callbacks.
void OnUpdCheckVersion(int32_t result, const SVerInfo* version, int32_t hasPatches);
void OnUpdStatus(int32_t result);
void OnUpdSetVersion(const SVerInfo* version);
uint8_t OnUpdStartDownload(const char* address);
// The ExtLogHook handler: a Message line with the prefix "KespExtLog:".
void OnUpdExtLog(void* context, const UnicodeString& text);

// ---- The update window ----

// Skin of the window (0: 217) and its caption (empty: iAppTitle); the
// launcher's start-up sets them before any update runs.
extern int32_t UpdateFormSkinId;
extern UnicodeString UpdateFormCaption;

// The window showing the progress text and the current download's gauge.
// Built hidden; its tick shows it once 1,500 ms of the process clock have
// passed since it was built. Closing it releases it and terminates the
// application. It owns the current download and the stream it fills.
class TUpdateForm : public TDialogForm
{
    QS_CLASS(TUpdateForm, TDialogForm)

    TUpdateForm();
    void BeforeDestruction() override;

    uint32_t GetWindowFlags() override { return wfTaskbar; }
    void Build() override;
    void TickEffects() override;
    // Stops the downloads at once; the window is freed later.
    void Release() override;
    void HandleCloseRequest() override;

    // Under the lock: a total of 0 stores 100 for both values (a full gauge),
    // otherwise the values that are not negative.
    void SetProgress(int64_t received, int64_t total);
    // Frees the previous download (deferred when it is inside its own event,
    // see FreeRetiredDownload), empties the stream and starts a download of
    // the address through the service.
    void StartDownload(THttpService* service, const UnicodeString& address);
    // Frees a download replaced inside its own event; the waits call it
    // between passes of the service.
    void FreeRetiredDownload();

    TLabel* TitleLabel() const { return title_; }
    TAnimatedGauge* Gauge() const { return gauge_; }
    TMemoryStream* Stream() const { return stream_.get(); }
    THttpBigGet* Download() const { return download_.get(); }
    // True (and the time kept) when 100 ms have passed since the last turn
    // of PumpUpdateUi that let the windows run.
    bool TakePumpTurn(int64_t nowMs);

private:
    void DownloadProgress(int64_t received, int64_t total);
    void DownloadFinished();
    void DownloadFailed(int32_t code, const UnicodeString& message, THttpReceiveContext& result);

    TOwned<TCriticalSection> lock_;
    int64_t received_ = 0;
    int64_t total_ = 0;
    TOwned<THttpBigGet> download_;
    std::vector<TOwned<THttpBigGet>> retired_;
    UnicodeString downloadUrl_;
    TOwned<TMemoryStream> stream_;
    TLabel* title_ = nullptr;
    TAnimatedGauge* gauge_ = nullptr;
    int64_t createdTick_ = 0;
    int64_t lastPumpTime_ = 0;
};

// The one update window, nil when there is none.
TUpdateForm* UpdateForm();
void EnsureUpdateForm();
// Asks the window, if any, to release itself.
void ReleaseUpdateForm();
// The title label's text, when the window exists.
void SetUpdateProgressText(const UnicodeString& text);
// Progress event of the window's download.
void OnUpdDownloadProgress(TUpdateForm* form, int64_t received, int64_t total);
