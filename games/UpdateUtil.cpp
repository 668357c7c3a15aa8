// Module UpdateUtil: the self-update driver.
#include "games/UpdateUtil.h"

#include "base/debug/AddressLogText.h"
#include "base/debug/BaseDebug.h"
#include "base/io/FileUtil.h"
#include "base/io/FolderSearch.h"
#include "base/system/CommandLine.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "games/FolderUtil.h"
#include "games/UpdateBinding.h"
#include "net/curl/CurlAPI.h"
#include "net/curl/EasyCurl.h"
#include "net/http/HttpService.h"
#include "texts/I18N.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/app/DesktopServices.h"

#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr std::u16string_view kPrefix = u"UpdateUtil:";
// The file the update library keeps in a temporary folder while a swap of
// the program folder's files is under way or could not be undone.
constexpr char16_t kSwapJournalName[] = u"swap.lst";

struct TDriverState
{
    RawByteString Url;
    int32_t Version = 0;
    THttpService* Service = nullptr;
    bool Answered = false;
    int32_t CheckResult = 0;
    bool HasPatches = false;
    bool Finished = false;
    int32_t FinishResult = 0;
    // An update failed because the program folder cannot be written.
    bool WriteRefused = false;
};

TDriverState Driver;

const std::u16string_view PassNames[2] = {u"", u"[full-update] "};

TBaseDebug* Log()
{
    return GlobalLogger.load();
}

bool AppTerminated()
{
    return Application && Application->Terminated();
}

// The pause of one wait turn: at most 10 ms, over as soon as a running
// transfer's connection has something to read, and none when a queued
// request waits to be started.
void PauseForTransfers(THttpService* service)
{
    constexpr int kTurnMs = 10;
    if (!service || service->QueuedCount() > 0 || service->DoneCount() > 0) {
        if (!service)
            std::this_thread::sleep_for(std::chrono::milliseconds(kTurnMs));
        return;
    }
    service->WaitForActivity(kTurnMs);
}

template <class F> void WaitFor(F answered)
{
    WaitForUpdateAnswer(Driver.Service, answered);
}

// A wait that ended with the application: the library still waits for the
// download, which the closed window has stopped. It is told that no data
// came, so that it is idle again and the next request is not busy.
void AbandonRequest()
{
    UpdateLibDownloadCallback(nullptr, 0);
}

// Deletes the entries of the program folder whose names begin with "tmpDir":
// the library's temporary folders. A folder that still holds a swap journal
// holds the only copies of old files whose swap could not be undone yet: it
// stays for the library's next Start.
void RemoveUpdateTempFolders()
{
    const UnicodeString root = GetProgramFolder();
    std::vector<UnicodeString> names;
    ListFolderNames(
        root,
        [](void* data, UnicodeString name, bool) {
            if (name.starts_with(u"tmpDir"))
                static_cast<std::vector<UnicodeString>*>(data)->push_back(std::move(name));
        },
        &names);
    for (const UnicodeString& name : names) {
        const UnicodeString path = root + name;
        if (!UnicodeDirectoryExists(path)) {
            UnicodeDeleteFile(path);
        } else if (UnicodeFileExists(path + u"/" + kSwapJournalName)) {
            LogError(Log(), u"Kept " + path + u": it holds a swap not yet undone", kPrefix);
        } else {
            DeleteFolderTree(path, {});
        }
    }
}

// The pass's address or nothing when it is not "https://".
bool IsSecureUrl(const RawByteString& url)
{
    return url.starts_with("https://");
}

// The update could not be written into the program folder: the user is
// told, with the text of a program folder without write permission.
void TellUpdateNotInstalled()
{
    const UnicodeString title = GetI18NString(iAppTitle);
    ShowMessageBox(FormatI18NString(iAppFolderNotWritableError2, {title, title}), title, mbError,
                   mbButtonsOk);
}

// Pass 0 (version check, then patches) or pass 1 (full update). True: the
// next pass must not run; restart tells whether files were replaced.
bool RunUpdatePass(int32_t pass, bool& restart)
{
    if (!IsUpdateLibraryLoaded())
        return false;
    restart = false;
    const UnicodeString passName(PassNames[pass]);
    if (pass == 0) {
        const RawByteString url = BuildVersionedUrl(0);
        LogMessage(Log(), u"Try check download " + AddressLogText(Utf8ToStr(url)), kPrefix);
        SetUpdateProgressText(GetI18NString(iCheckingUpdates));
        Driver.Answered = false;
        const int32_t accepted = UpdateLibCheckVersion(url);
        if (accepted == MENDRA_REQUEST_ACCEPTED)
            WaitFor([] { return Driver.Answered; });
        if (accepted == MENDRA_REQUEST_ACCEPTED && !Driver.Answered)
            AbandonRequest();
        if (Driver.Answered)
            UpdResultName(passName + u"KespCheckVersion ", Driver.CheckResult);
        if (accepted != MENDRA_REQUEST_ACCEPTED || !Driver.Answered || Driver.CheckResult != 0 ||
            !Driver.HasPatches)
            return true;
    }
    const RawByteString url = BuildVersionedUrl(pass);
    LogMessage(Log(), passName + u"Try update download " + AddressLogText(Utf8ToStr(url)), kPrefix);
    SetUpdateProgressText(GetI18NString(pass == 1 ? iDownloadingFullUpdate : iDownloadingUpdate));
    Driver.Finished = false;
    ClearUpdateWriteFault();
    if (UpdateLibUpdate(url) != MENDRA_REQUEST_ACCEPTED)
        return false;
    WaitFor([] { return Driver.Finished; });
    if (!Driver.Finished)
        AbandonRequest();
    RemoveUpdateTempFolders();
    if (!Driver.Finished)
        return false;
    UpdResultName(passName + u"KespUpdate ", Driver.FinishResult);
    switch (Driver.FinishResult) {
    case UPD_FAIL:
        LogError(Log(), pass == 1 ? u"KespUpdate UPD_FAIL (reloading)" : u"KespUpdate UPD_FAIL (patching)",
                 kPrefix);
        // The library has undone its swap. A folder that refused a change
        // refuses the full update's too: it is not downloaded.
        if (UpdateWriteFault().Error != 0) {
            LogError(Log(), u"The program folder cannot be written: " + UpdateWriteFaultText(), kPrefix);
            Driver.WriteRefused = true;
            return true;
        }
        ExtLogHook = {&OnUpdExtLog, UpdateForm()};
        return false;
    case UPD_DOWNLOAD_ERROR:
        LogError(Log(), u"KespUpdate UPD_DOWNLOAD_ERROR", kPrefix);
        return true;
    case UPD_OK:
        LogMessage(Log(), u"KespUpdate OK", kPrefix);
        restart = true;
        return true;
    default:
        return false;
    }
}

} // namespace

bool SelfUpdate(THttpService* service, const RawByteString& updateUrl, const UnicodeString& baseFolder,
                int32_t currentVersion, bool separateFolder)
{
    (void)baseFolder; // the separate-folder mode's base; that mode is not built
    if (updateUrl.empty()) {
        LogError(Log(), u"Empty update url", kPrefix);
        return false;
    }
    if (HasSkipSelfUpdateOption()) {
        LogDebug(Log(), u"SelfUpdate skipped", kPrefix);
        return false;
    }
    if (separateFolder) {
        LogError(Log(), u"Separate-folder update is not supported", kPrefix);
        return false;
    }
    // Downloaded code is checked only against its own digest: the transport
    // must be authenticated.
    if (!IsSecureUrl(updateUrl)) {
        LogError(Log(), u"Refused update url " + AddressLogText(Utf8ToStr(updateUrl)), kPrefix);
        return false;
    }
    Driver.Url = updateUrl;
    Driver.Version = currentVersion;
    Driver.Service = service;
    Driver.WriteRefused = false;
    bool answer = false;
    if (!StartUpdateLibrary(GetProgramFolder(), OnUpdCheckVersion, OnUpdStatus, OnUpdSetVersion,
                            OnUpdStartDownload)) {
        LogError(Log(), u"KespStart failed", kPrefix);
    } else {
        // An update killed earlier left its temporary folders (the first is
        // always "tmpDir0"); Start has undone its swap if it was cut short.
        if (UnicodeDirectoryExists(GetProgramFolder() + u"tmpDir0"))
            LogMessage(Log(), u"Removing the temporary folders of an interrupted update", kPrefix);
        RemoveUpdateTempFolders();
        if (ProgramFileReplaced()) {
            // The undo put the old program file back under this (new)
            // program, with the old files around it: only a restart runs a
            // program that fits them. The start after that checks again.
            LogMessage(Log(),
                       u"Restarting: the program file was replaced under the running program "
                       u"(an interrupted update was undone)",
                       kPrefix);
            return true;
        }
        EnsureUpdateForm();
        bool restart = false;
        if (RunUpdatePass(0, restart))
            answer = restart;
        else if (!AppTerminated() && RunUpdatePass(1, restart))
            answer = restart;
    }
    ReleaseUpdateForm();
    if (Driver.WriteRefused && !AppTerminated())
        TellUpdateNotInstalled();
    return answer;
}

void WaitForUpdateAnswer(THttpService* service, const std::function<bool()>& answered)
{
    while (!answered() && !AppTerminated()) {
        if (service)
            service->ProcessRequests();
        if (TUpdateForm* form = UpdateForm())
            form->FreeRetiredDownload();
        PumpUpdateUi();
        if (answered() || AppTerminated())
            break;
        PauseForTransfers(service);
    }
}

RawByteString BuildVersionedUrl(int32_t pass)
{
    const std::string version = pass == 0 ? StrToUtf8(IntToStr(Driver.Version)) : std::string("-1");
    return StrReplaceAllRaw(Driver.Url, "{version}", version);
}

void UpdResultName(const UnicodeString& text, int32_t result)
{
    switch (result) {
    case UPD_OK:
        LogMessage(Log(), text + u"UPD_OK", kPrefix);
        break;
    case UPD_DOWNLOAD_ERROR:
        LogError(Log(), text + u"UPD_DOWNLOAD_ERROR", kPrefix);
        break;
    case UPD_FAIL:
        LogError(Log(), text + u"UPD_FAIL", kPrefix);
        break;
    default:
        break;
    }
}

bool HasSkipSelfUpdateOption()
{
    for (int i = 1; i <= AppParamCount(); ++i)
        if (AppParamStr(i) == u"-skipselfupdate")
            return true;
    return false;
}

void PumpUpdateUi()
{
    TUpdateForm* form = UpdateForm();
    if (!form || !Application)
        return;
    if (form->TakePumpTurn(ReadWallClockMs()))
        Application->ProcessPendingMessages(0, 0);
}

void OnUpdCheckVersion(int32_t result, const SVerInfo* version, int32_t hasPatches)
{
    try {
        Driver.Answered = true;
        Driver.CheckResult = result;
        Driver.HasPatches = hasPatches != 0;
        const SVerInfo v = version ? *version : SVerInfo{};
        LogDebug(Log(),
                 u"CheckVersion " + UIntToStr(static_cast<uint32_t>(v.Major)) + u"." +
                     UIntToStr(static_cast<uint32_t>(v.Minor)) + u" HasPatches=" +
                     BoolToStr(hasPatches != 0, true),
                 kPrefix);
    } catch (...) {
        LogException(Log(), std::current_exception(), kPrefix);
    }
}

void OnUpdStatus(int32_t result)
{
    Driver.Finished = true;
    Driver.FinishResult = result;
}

void OnUpdSetVersion(const SVerInfo* version)
{
    try {
        const SVerInfo v = version ? *version : SVerInfo{};
        LogMessage(Log(),
                   u"SetVersion " + UIntToStr(static_cast<uint32_t>(v.Major)) + u"." +
                       UIntToStr(static_cast<uint32_t>(v.Minor)),
                   kPrefix);
    } catch (...) {
        LogException(Log(), std::current_exception(), kPrefix);
    }
}

uint8_t OnUpdStartDownload(const char* address)
{
    try {
        if (AppTerminated())
            return 0;
        const RawByteString url = address ? address : "";
        if (!IsSecureUrl(url)) {
            LogError(Log(), u"Refused update url " + AddressLogText(Utf8ToStr(url)), kPrefix);
            return 0;
        }
        TUpdateForm* form = UpdateForm();
        if (!form || !Driver.Service)
            return 0;
        LogDebug(Log(), u"Start download: " + AddressLogText(Utf8ToStr(url)), kPrefix);
        form->StartDownload(Driver.Service, Utf8ToStr(url));
        return 1;
    } catch (...) {
        LogException(Log(), std::current_exception(), kPrefix);
        return 0;
    }
}

void OnUpdExtLog(void*, const UnicodeString& text)
{
    LogMessage(Log(), text, u"KespExtLog:");
}
