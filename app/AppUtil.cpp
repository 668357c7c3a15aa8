// The launcher's application object.
#include "app/AppUtil.h"

#include "app/CachePictureDecoder.h"
#include "app/ChromeUtil.h"
#include "app/MainForm.h"
#include "app/MainHttpServiceUtil.h"
#include "app/MainInterComUtil.h"
#include "app/MainLogin.h"
#include "app/MainRoutine.h"
#include "app/SelectForms.h"
#include "app/WebForms.h"
#include "base/containers/StringLists.h"
#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"
#include "base/formats/IniFiles.h"
#include "base/io/FolderClear.h"
#include "base/io/PathUtil.h"
#include "base/text/EncodingUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/UrlUtil.h"
#include "base/text/Utf.h"
#include "base/threads/SyncObjs.h"
#include "base/threads/Timers.h"
#include "base/time/ProcessClock.h"
#include "bridges/BridgeHooks.h"
#include "bridges/DetectorBridge.h"
#include "bridges/PingController.h"
#include "bridges/ReportUtil.h"
#include "bridges/StatUtil.h"
#include "bridges/UrlPolicy.h"
#include "browser/CEFUtil.h"
#include "games/CloudGameClient.h"
#include "games/GameServices.h"
#include "games/GamesController.h"
#include "net/cache/HttpFileCache.h"
#include "net/http/QueryParams.h"
#include "services/Config.h"
#include "services/LaunchParams.h"
#include "services/PlatformSettings.h"
#include "services/PortalClient.h"
#include "services/QuarrowDebugUtil.h"
#include "services/TolvaAuthState.h"
#include "services/TolvaClient.h"
#include "texts/I18N.h"
#include "ui/widgets/dialogs/DialogForm.h"
#include "ui/widgets/dialogs/MessageForms.h"
#include "ui/widgets/skins/SkinLibrary.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

// Builds up, runs and takes down the launcher's long-lived objects. AfterConstruction makes the
// HTTP services, statistics, reporting and login; CreateServices later adds caches, games, the
// InterCom server and the local web service, then sets rsServicesStarted, the state the timer
// ticks wait for before doing their full work. Links and commands pass through OpenUrlNow or
// OpenUrlChecked, and those that carry a launcher command become events in the ThreadEventManager
// queue. Many parts hold plain pointers to each other, so BeforeDestruction unhooks and frees them
// in a fixed order, users before what they use.
bool CloudOnlyMode = false;
// Empty means there is no command. CreateServices posts it together with its source, and
// PassOnHandedOverCommands looks at it again to decide whether a restart already has a command of
// its own.
UnicodeString PendingProtocolCommand;
int32_t PendingProtocolCommandSource = csCommandLine;
bool ClearCacheRequested = false;
// PassOnHandedOverCommands reads this and may fill in its Command, so a restart has to be
// requested here before that method runs.
TRestartState PendingRestart;

namespace {

// The URL policy of the labels' links: as for a page's popup (level 30,
// flags 1, the source Browser).
constexpr int32_t kLinkTrustLevel = 30;
constexpr int32_t kLinkPolicyFlags = 1;

// Installed by AfterConstruction through SetLinkCheck. Without an application object there is no
// policy to ask, so the link is refused rather than let through.
bool LauncherLinkCheck(const UnicodeString& url)
{
    TMainApplication* application = MainApplication();
    return application &&
           application->CheckUrlOpenAllowed(url, kLinkTrustLevel, kLinkPolicyFlags, ZeroGameId, csBrowser, 0);
}

// The message boxes' spacing, button height and left-aligned row.
constexpr int32_t kMessageButtonSpacing = 25;
constexpr int32_t kMessageButtonHeight = 40;
// Start statistics: Tag = 3 x (a random number 0..999, plus 1).
constexpr int32_t kFirstStartTagFactor = 3;
constexpr int32_t kFirstStartTagRange = 1000;
// Debug flags that scale the monitor DPI.
constexpr int32_t kDebugDpi125 = 125;
constexpr int32_t kDebugDpi150 = 150;
constexpr int32_t kDebugDpi200 = 200;
// The InterCom messages of one fast tick take at most this long (ms).
constexpr int32_t kICProcessTimeLimit = 30;
// Debug flag 6: the caches write no index.
constexpr int32_t kDebugCachesNoSave = 6;

// The unit's start: cloud-only mode and the launcher's message-box style,
// kept as the style to restore.
struct TAppUnitStart
{
    // Runs during static initialisation, through g_unitStart below, so the values are in place
    // before the application object is built. Being dynamic initialisation, it replaces the false
    // that CloudOnlyMode starts with.
    TAppUnitStart()
    {
        CloudOnlyMode = true;
        MessageFormStyle.NoButtonSkin = siMsgButtonGray;
        MessageFormStyle.ExtraButtonSkin = siMsgButtonGray;
        MessageFormStyle.FormSkin = siMessageFormNoCaption;
        MessageFormStyle.ButtonSpacing = kMessageButtonSpacing;
        MessageFormStyle.ButtonHeight = kMessageButtonHeight;
        MessageFormStyle.ButtonAlign = kButtonAlignLeft;
        // Has to stay last: this stores the style as the one to restore, so a field set after it
        // would be missing from the stored copy.
        SaveMessageFormStyle();
    }
};
// Exists for its constructor's side effects; removing it as an unread variable would undo the
// settings made there.
const TAppUnitStart g_unitStart;

// A plain function because the hook takes one. Its address also serves as identity:
// BeforeDestruction clears the hook if it still holds this function.
void ApplicationDebugMode(bool debugMode)
{
    if (Application)
        Application->SetDebugMode(debugMode);
}

// Returns false and leaves state untouched while there is no application, so a caller must test
// the result before reading state.
bool ApplicationState(int32_t& state)
{
    if (!Application)
        return false;
    state = Application->RunState();
    return true;
}

// compare() cuts the range at the end of the text, so a text shorter than the prefix simply
// compares unequal. The match is case-sensitive.
bool StartsWith(const UnicodeString& text, std::u16string_view prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// What "portalhttp://" and "portalhttps://" put before a web address.
constexpr std::u16string_view kPortalPrefix = u"portal";

bool IsPortalUrl(const UnicodeString& url)
{
    return StartsWith(url, u"portalhttp://") || StartsWith(url, u"portalhttps://");
}

// Notes each teardown step by name in test builds, which makes the order in BeforeDestruction
// checkable. In other builds the body is empty, hence maybe_unused. A step that moves must take
// its RecordFree along.
void RecordFree([[maybe_unused]] const char* what)
{
#ifdef QS_TEST_SEAMS
    AppTestRecord().Frees.emplace_back(what);
#endif
}

// The local web service's port (tests choose their own: in the process, or
// in QS_TEST_SERVICE_PORT for a launcher they start).
int32_t DetectorPort()
{
#ifdef QS_TEST_SEAMS
    // Zero counts as a choice too; a negative value means the test has set none, and the
    // environment is looked at next.
    if (AppTestRecord().DetectorPort >= 0)
        return AppTestRecord().DetectorPort;
    if (const char* text = std::getenv("QS_TEST_SERVICE_PORT")) {
        int32_t port = 0;
        const char* end = text + std::strlen(text);
        // The whole text must be a number: "8080x" stops before the end and is refused. For an
        // empty text or one too large for int32_t, port keeps its 0 and fails the range test, so
        // no error code needs checking.
        if (std::from_chars(text, end, port).ptr == end && port > 0 && port < 65536)
            return port;
    }
#endif
    return TDetectorBridge::kServicePort;
}

// The platform's static image server: big images lie under "/res/big/".
UnicodeString BigImageBaseUrl()
{
    return u"https://" + UnicodeString(kStaticImageHostLabel) + u"." + UnicodeString(kPlatformDomain) +
           u"/res/big/";
}

} // namespace

#ifdef QS_TEST_SEAMS
TAppTestRecord& AppTestRecord()
{
    static TAppTestRecord record;
    return record;
}
#endif

// Gives null both when there is no application and when the running one is of another class, so
// callers have to test the result.
TMainApplication* MainApplication()
{
    return dynamic_cast<TMainApplication*>(Application);
}

// ---------------------------------------------------------------------------

namespace {

constexpr std::u16string_view kCommandTag = u"ProcessProtocolCommand:";

void LogDroppedWaitingCommand(const UnicodeString& command, std::u16string_view reason)
{
    LogError(GlobalLogger.load(),
             u"Dropped " + LaunchLinkLogText(command) + u" (" + UnicodeString(reason) + u")", kCommandTag);
}

} // namespace

// A waitingSince of 0 means the wait begins now. Passing an earlier event's value carries its wait
// on, so posting a command again does not give it a fresh time limit.
TAuthorizedDelayedProcessCommandEvent::TAuthorizedDelayedProcessCommandEvent(const UnicodeString& command,
                                                                             int32_t number,
                                                                             int64_t waitingSince)
    : TDelayedProcessCommandEvent(command, number),
      waitingSince_(waitingSince ? waitingSince : ProcessMonotonicMs())
{
}

// Queues a command that waits for the sign-in and keeps the number of waiting ones within
// MaxWaiting by dropping the longest waiting. With a limit of 3 and 3 already waiting, keep is 2,
// so one is marked and the new one makes 3 again.
void TAuthorizedDelayedProcessCommandEvent::Post(TThreadEventManager* manager, const UnicodeString& command,
                                                 int32_t number, int64_t waitingSince)
{
    if (!manager)
        return;
    // The ones waiting, longest waiting first (the queue's order changes as
    // events that cannot fire go to its tail).
    std::vector<std::pair<int64_t, TThreadEvent*>> waiting;
    manager->ForEachEvent([&](TThreadEvent* event, bool&, bool&) {
        // Other kinds of events share this queue, so the cast picks out the ones to count. Those
        // already marked no longer count, or a second Post before the next drain would drop too
        // few of the live ones.
        auto* queued = dynamic_cast<TAuthorizedDelayedProcessCommandEvent*>(event);
        if (queued && !queued->dropped_)
            waiting.emplace_back(queued->WaitingSince(), event);
    });
    // Stable, so that commands which began to wait in the same millisecond stay in the order the
    // queue gave them.
    std::stable_sort(waiting.begin(), waiting.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // One place is left free for the command about to be posted, which is why MaxWaiting must be
    // at least 1: the result is unsigned.
    const size_t keep = static_cast<size_t>(MaxWaiting - 1);
    if (waiting.size() > keep) {
        std::vector<TThreadEvent*> drop;
        for (size_t i = 0; i < waiting.size() - keep; ++i)
            drop.push_back(waiting[i].second);
        // Marked rather than freed here, so that the queue keeps the order
        // of the others; the next drain releases them.
        std::vector<UnicodeString> dropped;
        manager->ForEachEvent([&](TThreadEvent* event, bool&, bool&) {
            if (std::find(drop.begin(), drop.end(), event) == drop.end())
                return;
            // The plain cast is enough here: drop holds just pointers that passed the dynamic_cast
            // in the first walk, and nothing was removed in between.
            auto* queued = static_cast<TAuthorizedDelayedProcessCommandEvent*>(event);
            queued->dropped_ = true;
            dropped.push_back(queued->Command);
        });
        for (const UnicodeString& text : dropped)
            LogDroppedWaitingCommand(text, u"too many waiting for the sign-in");
    }
    manager->Post(New<TAuthorizedDelayedProcessCommandEvent>(command, number, waitingSince));
}

// Measured on the monotonic clock, so setting the local time neither shortens nor lengthens the
// wait. A wait of exactly MaxWaitMs has expired.
bool TAuthorizedDelayedProcessCommandEvent::Expired() const
{
    return ProcessMonotonicMs() - waitingSince_ >= MaxWaitMs;
}

bool TAuthorizedDelayedProcessCommandEvent::CanFire()
{
    // Firing is how a marked event leaves the queue; Fire then returns without running it.
    if (dropped_)
        return true;
    if (!TDelayedProcessCommandEvent::CanFire())
        return false;
    // An expired command may fire even without a sign-in, because Fire is where it gets logged and
    // discarded. Until the base class allows firing, it stays queued, expired or not.
    return Expired() || IsMainFormAuthorizedHook();
}

void TAuthorizedDelayedProcessCommandEvent::Fire(int32_t& action)
{
    if (dropped_)
        return;
    // Asked again because CanFire lets an event through for either reason. The time limit wins: a
    // command past it is discarded even if the user has signed in meanwhile.
    if (Expired()) {
        LogDroppedWaitingCommand(Command, u"waited too long for the sign-in");
        return;
    }
    TDelayedProcessCommandEvent::Fire(action);
}

// ---------------------------------------------------------------------------

TLoginServices::TLoginServices()
{
    // Needs GlobalConfig to be set, as the client takes its settings from it.
    client_ =
        New<TTolvaClient>(GlobalConfig->TolvaConfig(), GlobalConfig->RewriteUrls(), GlobalConfig->AdClient());
}

TLoginServices::~TLoginServices() = default;

// The client keeps ownership, here and in UserInfo; a caller must not hold the pointer longer than
// the login services live.
TTolvaAuthStateData* TLoginServices::AuthState() const
{
    return client_->AuthState.get();
}

TTolvaUserInfo* TLoginServices::UserInfo() const
{
    return client_->UserInfo.get();
}

UnicodeString TLoginServices::Uid() const
{
    return UserInfo() ? UserInfo()->Uid : UnicodeString();
}

// Hands out the user name if it has the shape of an e-mail address: exactly one @ with text on
// both sides. "a@b" passes; "@b", "a@" and "a@b@c" give an empty text, as does having no user
// info.
UnicodeString TLoginServices::Email() const
{
    if (!UserInfo())
        return {};
    const UnicodeString& name = UserInfo()->Username;
    const size_t at = name.find(u'@');
    if (at == UnicodeString::npos || at == 0 || at + 1 >= name.size() ||
        name.find(u'@', at + 1) != UnicodeString::npos)
        return {};
    return name;
}

// ---------------------------------------------------------------------------

TMainApplication::TMainApplication() = default;
TMainApplication::~TMainApplication() = default;

void TMainApplication::AfterConstruction()
{
    TApplication::AfterConstruction();
    ApplicationDebugModeHook = ApplicationDebugMode;
    ApplicationStateHook = ApplicationState;
    if (GlobalConfig)
        SetDialogSettingsIni(GlobalConfig->IniFile());
    SetHttpServiceSingleton(TOwned<THttpServiceSingleton>(New<TMainHttpServiceSingleton>().release()));
    if (TIconImage* icon = GetSkinLibrary()->GetIcon(u"Logo.png"))
        SetIconImage(icon);
    // The ticks may come before CreateServices has run. That is why the tick methods test RunState
    // first.
    SubscribeTimerPools();
    // Statistics get an HTTP service and traffic log of their own. DeliverStatistics can therefore
    // pump that service alone at shutdown, after the other parts are gone.
    httpService_ = New<TMainHttpService>(TConfig::GetConfigDir() + u"HttpTraffic.log");
    statHttpService_ = New<TMainHttpService>(TConfig::GetConfigDir() + u"StatHttpTraffic.log");
    httpService_->SetCacheBuster(true);
    statHttpService_->SetCacheBuster(true);
    // The sender keeps working through the plain pointer it gets here, so BeforeDestruction frees
    // statSender_ before statHttpService_.
    statSender_ =
        New<TQWStatRootSender>(statHttpService_.get(), TConfig::GetConfigDir() + kStatSpoolFileName);
    detectorBridge_ = New<TDetectorBridge>(TSendStatEvent(this, &TMainApplication::SendStatEvent));
    // The report creator needs the sender and the bridge, and both need it back. The circle is
    // closed by creating it last and setting the two back references below; BeforeDestruction
    // opens it again by clearing them first.
    reportCreator_ = New<TReportCreator>(TReportThreadClass::Of<TReportThread>(), statSender_.get(),
                                         detectorBridge_.get());
    statSender_->CheckLogHandler = TBaseQWStatRootSender::TCheckLogEvent(
        static_cast<TBaseReportCreator*>(reportCreator_.get()), &TBaseReportCreator::OnCheckLogQuery);
    detectorBridge_->SetReportCreator(reportCreator_.get());
    loginServices_ = New<TLoginServices>();
    // Has to follow both reportCreator_ and loginServices_, since it binds a handler to the one
    // and takes the client of the other.
    CreateLogin();
    BridgeHooks().LoggedInUserId = TMethodPtr<UnicodeString()>(this, &TMainApplication::LoggedInUserId);
    BridgeHooks().LoggedInUserEmail = TMethodPtr<UnicodeString()>(this, &TMainApplication::LoggedInUserEmail);
    InstallWebFormHooks();
    // The earlier check is kept because BeforeDestruction puts it back instead of leaving none.
    previousLinkCheck_ = SetLinkCheck(&LauncherLinkCheck);
}

// Takes everything down, users before what they use. Most steps test their pointer first, so an
// application that never reached CreateServices can go through here as well. Before moving a step,
// check which plain pointers and hooks still lead to the object it frees.
void TMainApplication::BeforeDestruction()
{
    // First of all, so that no link is judged by an application that is already half taken down.
    SetLinkCheck(previousLinkCheck_);
    if (reportCreator_) {
        if (statSender_)
            statSender_->CheckLogHandler = nullptr;
        if (detectorBridge_)
            detectorBridge_->SetReportCreator(nullptr);
        reportCreator_.reset();
        RecordFree("ReportCreator");
    }
    // The idle callback carries a plain pointer to this object, so it must be gone before the
    // bridge and the application are.
    StopServiceDrain();
    if (detectorBridge_) {
        detectorBridge_.reset();
        RecordFree("DetectorBridge");
    }
    DestroyAllForms();
    RecordFree("forms");
    if (icServer_) {
        icServer_.reset();
        RecordFree("ICServer");
    }
    // The login works with the client that loginServices_ owns, so it goes well before
    // loginServices_ is reset below.
    FreeLogin();
    RecordFree("login");
    RemoveWebFormHooks();
    DisableCEFMainThreadFireEvents();
    RecordFree("browser events");
    UnsubscribeTimerPools();
    RecordFree("timers");
    if (cloudGameClient_) {
        // A running program goes on alone.
        cloudGameClient_.reset();
        RecordFree("CloudGameClient");
    }
    if (caches_) {
        // Its workers stop before the caches their pictures go to.
        pictureDecoder_.reset();
        // The list holds plain pointers although it is the caches' owner (see RegisterCache), so
        // resetting it alone would leak them. The caches also go before httpService_, which they
        // were given as a plain pointer.
        caches_->ClearAndFreeObjects();
        caches_.reset();
        // These pointed at objects the list has just freed.
        avatarsCache_ = gameDescriptionCache_ = gameSearchCache_ = nullptr;
        bigImageCache_ = nullptr;
        RecordFree("caches");
    }
    if (statSender_) {
        // Starts sending what is still queued; DeliverStatistics then gives the network a limited
        // time to take it. Both need the sender and statHttpService_ alive.
        statSender_->Flush(true);
        DeliverStatistics(kLastStatisticsWaitMs);
        statSender_.reset();
        RecordFree("StatSender");
    }
    // The user stays known up to here: the last batch's identity line names
    // whoever was signed in.
    if (BridgeHooks().LoggedInUserId.Data() == this)
        BridgeHooks().LoggedInUserId = nullptr;
    // Comparing the bound object leaves the hook alone if something else has taken it over since.
    if (BridgeHooks().LoggedInUserEmail.Data() == this)
        BridgeHooks().LoggedInUserEmail = nullptr;
    loginServices_.reset();
    RecordFree("login services");
    httpService_.reset();
    RecordFree("HttpService");
    statHttpService_.reset();
    RecordFree("StatHttpService");
    FreeInstanceMutex();
    RecordFree("InstanceMutex");
    FreeHttpServiceSingleton();
    RecordFree("HttpServiceSingleton");
    ClearGameServices();
    if (GamesController()) {
        FreeGamesController();
        RecordFree("GamesController");
    }
    // The ping thread writes to the log, which ends after the application.
    FinalizePingController();
    RecordFree("PingController");
    if (ApplicationDebugModeHook == ApplicationDebugMode)
        ApplicationDebugModeHook = nullptr;
    if (ApplicationStateHook == ApplicationState)
        ApplicationStateHook = nullptr;
    TApplication::BeforeDestruction();
}

// Pumps the statistics service by hand until the sender has finished or the time is up, which
// bounds how long shutdown can be held. Anything unsent at the end is left to the sender.
void TMainApplication::DeliverStatistics(int32_t maxWaitMs)
{
    // Real time: this waits for the network, not for the process clock.
    using TSteady = std::chrono::steady_clock;
    const TSteady::time_point end = TSteady::now() + std::chrono::milliseconds(maxWaitMs);
    while (statSender_ && statSender_->IsSending()) {
        statHttpService_->ProcessRequests();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - TSteady::now()).count();
        // Asked a second time because ProcessRequests may just have completed the send; without
        // this the loop would wait once more for nothing.
        if (!statSender_->IsSending() || left <= 0)
            break;
        // Waits in slices of at most 50 ms and never past the end. With 120 ms left and no
        // activity, the waits are about 50, 50 and 20 ms.
        statHttpService_->WaitForActivity(static_cast<int32_t>(std::min<int64_t>(left, 50)));
    }
}

void TMainApplication::BeforeDestroy()
{
    TApplication::BeforeDestroy();
    ShutdownChrome();
    RecordFree("browser");
}

TSkinLibraryClass TMainApplication::GetSkinLibraryClass()
{
    return TSkinLibraryClass::Of<TMainApplicationSkinLibrary>();
}

// Chooses between three ways: a portal address, a link that carries a launcher command, and
// anything else, which the base class opens. The portal test comes first so that its made-up
// scheme never reaches the other two.
bool TMainApplication::OpenUrlNow(const UnicodeString& url)
{
    if (IsPortalUrl(url)) {
        // The Portal call hands the user's session to the page's host, so
        // only a platform page is opened signed in; any other (or any page
        // while nobody is signed in) is opened by the desktop as the web
        // address it names, never under the made-up scheme.
        const UnicodeString web = url.substr(kPortalPrefix.size());
        if (IsSignedIn() && GlobalConfig && GlobalConfig->IsPlatformUrl(web)) {
            login_->OpenPortalUrl(web);
            return true;
        }
        return TApplication::OpenUrlNow(web);
    }
    if (QueueProtocolUrl(url, csBrowser))
        return true;
    return TApplication::OpenUrlNow(url);
}

void TMainApplication::BeforeTick()
{
    TMainForm* form = MainWindow();
    // A window being destroyed may have lost parts the overlay needs, so it is left out.
    if (form && !form->Destroying)
        form->UpdateOverlay();
}

// The parameter is ignored: whichever text is asked for, the answer is the application's title.
UnicodeString TMainApplication::GetLocalizedText(int32_t)
{
    return GetI18NString(iAppTitle);
}

void TMainApplication::AdjustDPI(int32_t& dpi, int32_t baseDpi, const TRect& workArea)
{
    TApplication::AdjustDPI(dpi, baseDpi, workArea);
    if (!GlobalConfig)
        return;
    // Each flag scales this saved value, not the result of the flag before it, so the last one set
    // wins. From 96 the flags give 120, 144 and 192; with the first two both set the result is
    // 144, not 180.
    const int32_t monitorDpi = dpi;
    if (GlobalConfig->IsDebugFlag(kDebugDpi125))
        dpi = static_cast<int32_t>(std::lround(static_cast<float>(monitorDpi) * 1.25f));
    if (GlobalConfig->IsDebugFlag(kDebugDpi150))
        dpi = static_cast<int32_t>(std::lround(static_cast<float>(monitorDpi) * 1.5f));
    if (GlobalConfig->IsDebugFlag(kDebugDpi200))
        dpi = monitorDpi * 2;
}

UnicodeString TMainApplication::GetAutostartCommand()
{
    // The quotes keep a path with spaces together as one argument.
    return u"\"" + LaunchName() + u"\" -autostart";
}

// The answer is yes in every case, but asking has a side effect: UpdateFile is called on the
// settings file.
bool TMainApplication::CanUseAutostart()
{
    if (GlobalConfig)
        GlobalConfig->IniFile()->UpdateFile();
    return true;
}

// ---------------------------------------------------------------------------

void TMainApplication::CreateServices()
{
    // Runs once the configuration is loaded. The caches come before the services that hand them
    // out, and the run state is set after the parts the ticks work with exist.
    GlobalConfig->ApplyDebugFlags();
    caches_ = New<TUnicodeStringList>();
    // RegisterCache looks names up with Find, which relies on the list being sorted.
    caches_->SetSorted(true);
    CreateCaches();
    CreateGamesController();
    SetGameServices();
    CreateInterComServer();
    // The statistics earlier runs could not send: taken only by the copy that
    // runs (a second copy that hands its command over leaves them), and
    // after whatever this run queued meanwhile.
    statSender_->LoadSpool();
    cloudGameClient_ = New<TCloudGameClient>();
    detectorBridge_->StartServer(DetectorPort());
    // From here on the ticks stop returning early: events are fired, the local service is drained
    // and statistics are flushed.
    SetRunState(rsServicesStarted);
    if (!PendingProtocolCommand.empty())
        TAuthorizedDelayedProcessCommandEvent::Post(ThreadEventManager(), PendingProtocolCommand,
                                                    PendingProtocolCommandSource);
    // The logger may be of another class or absent; the cast covers both, and the scan is then
    // skipped.
    if (auto* debug = dynamic_cast<TQuarrowDebug*>(GlobalLogger.load()))
        debug->ScanDumpFiles();
    // Uses the process clock's Unix time, unlike the waits in this class, which are measured on
    // the monotonic clock.
    SetExceptionPendingSince(ProcessClockUnix());
}

// Creates the four caches. Each follows the same pattern: set it up, keep a plain pointer for
// quick access, then move ownership into caches_. The kept pointers are valid just as long as the
// list's objects, so BeforeDestruction clears them together.
void TMainApplication::CreateCaches()
{
    const UnicodeString root = TConfig::GetCacheDir();
    const bool noSave = GlobalConfig->IsDebugFlag(kDebugCachesNoSave);
    THttpService* service = httpService_.get();

    // The pictures from the network are decoded off the main thread: a
    // panel draws its placeholder until its picture arrives.
    pictureDecoder_ = New<TCachePictureDecoder>();
    TOwned<TStrictImageFileCache> big =
        New<TStrictImageFileCache>(service, root + u"Big.Img", noSave, BigImageBaseUrl(), nullptr);
    // The game pictures are drawn decoded.
    pictureDecoder_->Attach(big.get());
    bigImageCache_ = big.get();
    RegisterCache(u"Big.Img", TOwned<TFileCache>(big.release()));

    // The item factory given here makes the entries TGameDescriptionCacheFileDesc objects, the
    // class OnGameDescriptionCached casts to. With the default items that notifier would ignore
    // them.
    TOwned<THttpFileCache> descriptions =
        New<THttpFileCache>(service, root + u"GameDescription", noSave, &TGameDescriptionCacheFileDesc::Make,
                            0, LongIndexMaxAge, 0, 0);
    descriptions->AddNotifier(TCacheFileDescEvent(this, &TMainApplication::OnGameDescriptionCached));
    gameDescriptionCache_ = descriptions.get();
    RegisterCache(u"GameDescription", TOwned<TFileCache>(descriptions.release()));

    TOwned<THttpFileCache> search =
        New<THttpFileCache>(service, root + u"GameSearch", noSave, nullptr, 0, GameSearchIndexMaxAge, 0, 0);
    gameSearchCache_ = search.get();
    RegisterCache(u"GameSearch", TOwned<TFileCache>(search.release()));

    TOwned<THttpFileCache> avatars =
        New<THttpFileCache>(service, root + u"Avatars", noSave, nullptr, 0, LongIndexMaxAge, 0, 0);
    // The avatar panel decodes its item itself; a picture asked of the
    // cache is decoded off the main thread too.
    pictureDecoder_->Attach(avatars.get());
    avatarsCache_ = avatars.get();
    RegisterCache(u"Avatars", TOwned<TFileCache>(avatars.release()));
}

// Takes over the cache under a name that must be new. A duplicate throws, and the cache is freed
// with the parameter.
void TMainApplication::RegisterCache(const UnicodeString& name, TOwned<TFileCache> cache)
{
    int32_t index = 0;
    if (caches_->Find(name, index))
        throw Exception(name);
    caches_->AddObject(name, cache.get());
    // Released only after the list has it: if AddObject throws, the parameter still owns the cache
    // and frees it.
    cache.release();
}

// Passes a newly cached description on to its game. It quietly does nothing if the games
// controller is gone, the game is unknown or the game is not a TShowcaseGame.
void TMainApplication::OnGameDescriptionCached(TCacheFileDesc* item)
{
    auto* described = dynamic_cast<TGameDescriptionCacheFileDesc*>(item);
    TGamesController* games = GamesController();
    if (!described || !games)
        return;
    if (auto* game = dynamic_cast<TShowcaseGame*>(games->Games()->FindGame(described->GameId)))
        game->LoadDescriptionFromCache(described);
}

// Hands the game code methods bound to this application instead of the objects themselves, so each
// use asks the application anew. ClearGameServices must undo this before the application goes.
void TMainApplication::SetGameServices()
{
    TGameServices& services = GameServices();
    services.ImageCache = TMethodPtr<TStrictImageFileCache*()>(this, &TMainApplication::BigImageCache);
    services.DescriptionCache = TMethodPtr<THttpFileCache*()>(this, &TMainApplication::GameDescriptionCache);
    services.TolvaClient = TMethodPtr<TTolvaClient*()>(this, &TMainApplication::LoginClient);
    services.StatSender = TMethodPtr<TQWStatRootSender*()>(this, &TMainApplication::StatSender);
    services.SendStatEvent = TSendStatEvent(this, &TMainApplication::SendStatEvent);
    services.NavigateMain =
        TMethodPtr<void(const UnicodeString&)>(this, &TMainApplication::NavigateMainWindow);
    services.CloudGameClient = TMethodPtr<TCloudGameClient*()>(this, &TMainApplication::CloudGameClient);
    services.CloudStateChanged = TMethodPtr<void()>(this, &TMainApplication::MarkCloudStateChanged);
    BridgeHooks().DescribeGame =
        TMethodPtr<UnicodeString(const TGameId&)>(this, &TMainApplication::DescribeGame);
    InstallSelectFormHooks();
}

void TMainApplication::ClearGameServices()
{
    TGameServices& services = GameServices();
    // One field stands for the whole set: if it is still bound to this application, all the
    // services are reset together.
    if (services.DescriptionCache.Data() == this)
        services = TGameServices();
    if (BridgeHooks().DescribeGame.Data() == this)
        BridgeHooks().DescribeGame = nullptr;
    RemoveSelectFormHooks();
}

void TMainApplication::CreateLogin()
{
    login_ =
        New<TMainLogin>(loginServices_->Client(), TSendStatEvent(this, &TMainApplication::SendStatEvent));
    SetLoginController(login_.get());
    login_->TolvaClient->OnCheckLogQuery = TTolvaCheckLogQueryEvent(
        static_cast<TBaseReportCreator*>(reportCreator_.get()), &TBaseReportCreator::OnCheckLogQuery);
    // Held as a TLogin pointer so that its type fits the TLogin member function bound below.
    TLogin* login = login_.get();
    BridgeHooks().StartWithAuthCode =
        decltype(BridgeHooks().StartWithAuthCode)(login, &TLogin::StartWithAuthCode);
}

// Undoes CreateLogin. The hook and the global controller are cleared if they still refer to this
// login, and all of it happens before login_ is freed, because afterwards they would lead to a
// dead object.
void TMainApplication::FreeLogin()
{
    if (!login_)
        return;
    if (BridgeHooks().StartWithAuthCode.Data() == login_.get())
        BridgeHooks().StartWithAuthCode = nullptr;
    login_->TolvaClient->OnCheckLogQuery = nullptr;
    if (LoginController() == login_.get())
        SetLoginController(nullptr);
    login_.reset();
}

TTolvaClient* TMainApplication::LoginClient() const
{
    return loginServices_ ? loginServices_->Client() : nullptr;
}

// Gives the class name and the title joined by a dot, or an empty text for a game that is not in
// the list or while there is no controller.
UnicodeString TMainApplication::DescribeGame(const TGameId& id)
{
    TGamesController* games = GamesController();
    TGame* game = games ? games->Games()->FindGame(id) : nullptr;
    return game ? Utf8ToStr(game->ClassName()) + u"." + game->GetTitle() : UnicodeString();
}

void TMainApplication::NavigateMainWindow(const UnicodeString& url)
{
    if (TMainForm* form = MainWindow())
        form->NavigateMain(url);
    else
        LogError(GlobalLogger.load(), u"NavigateMain: no main window");
}

// The application itself is the key under which each callback is registered, so
// UnsubscribeTimerPools needs nothing else to find it. A pool that is missing is passed over.
void TMainApplication::SubscribeTimerPools()
{
    if (TTimerPool* pool = GetTimerPool45())
        pool->Subscribe(this, TTimerPoolCallback(this, &TMainApplication::OnFastTick));
    if (TTimerPool* pool = GetTimerPool500())
        pool->Subscribe(this, TTimerPoolCallback(this, &TMainApplication::OnMediumTick));
    if (TTimerPool* pool = GetTimerPool2000())
        pool->Subscribe(this, TTimerPoolCallback(this, &TMainApplication::OnSlowTick));
}

void TMainApplication::UnsubscribeTimerPools()
{
    for (TTimerPool* pool : {GetTimerPool45(), GetTimerPool500(), GetTimerPool2000()})
        if (pool)
            pool->Unsubscribe(this);
}

// ---------------------------------------------------------------------------

void TMainApplication::SendStatEvent(int32_t eventId, const TGameId& gameId, uint64_t tag, uint64_t tag2,
                                     uint64_t tag3, uint64_t tag4, uint64_t tag5, const UnicodeString& text)
{
    // Thrown before anything is sent or queued, so a refused event leaves no trace with either
    // receiver.
    if (eventId >= kFirstReservedStatEvent && eventId <= kLastReservedStatEvent)
        throw Exception(u"Reserved event " + IntToStr(eventId) + u" for calculated stat monitoring.");
    if (statSender_)
        statSender_->SendEvent(eventId, gameId, tag, tag2, tag3, tag4, tag5, text);
    // The event goes to a second receiver whose tags are 32 bits wide. Higher bits are cut off
    // there: 4294967297 arrives as 1, while the sender above gets the full value.
    if (login_ && login_->PortalClient)
        login_->PortalClient->QueueStatEvent(eventId, gameId, static_cast<uint32_t>(tag),
                                             static_cast<uint32_t>(tag2), static_cast<uint32_t>(tag3),
                                             static_cast<uint32_t>(tag4), static_cast<uint32_t>(tag5), text,
                                             false);
#ifdef QS_TEST_SEAMS
    AppTestRecord().StatEvents.push_back({eventId, gameId, {tag, tag2, tag3, tag4, tag5}, text});
#else
    (void)gameId, (void)tag, (void)tag2, (void)tag3, (void)tag4, (void)tag5, (void)text;
#endif
}

void TMainApplication::SendSimpleStatEvent(int32_t eventId)
{
    SendStatEvent(eventId, ZeroGameId, 0, 0, 0, 0, 0, {});
}

// Fills the event's text with the program's file name and its fifth tag with 0; the other tags are
// the caller's.
void TMainApplication::SendStartStat(int32_t eventId, const TGameId& gameId, uint64_t tag, uint64_t tag2,
                                     uint64_t tag3, uint64_t tag4)
{
    SendStatEvent(eventId, gameId, tag, tag2, tag3, tag4, 0, GetExeFileName());
}

bool TMainApplication::CheckUrlOpenAllowed(const UnicodeString& url, int32_t level, int32_t flags,
                                           const TGameId& gameId, uint64_t tag, uint64_t tag2)
{
    // The leading :: selects the free function. Without it the name would resolve to this method,
    // which takes other arguments.
    return ::CheckUrlOpenAllowed(url, level, flags, gameId, GlobalConfig->Protocols(), detectorBridge_.get(),
                                 TSendStatEvent(this, &TMainApplication::SendStatEvent), tag, tag2);
}

// Judges the URL first and then picks the way to open it; false means the policy refused it and
// nothing was done. The order matters: a portal address or a command must be recognised before the
// URL is treated as an ordinary page.
bool TMainApplication::OpenUrlChecked(const UnicodeString& url, int32_t source)
{
    if (!CheckUrlOpenAllowed(url, kTrustKnown, kUrlAllowUntrusted, ZeroGameId, 0, 0))
        return false;
    // A portal URL is judged by OpenUrlNow, which hands the Portal call the
    // web address it names and never the made-up scheme.
    if (IsPortalUrl(url))
        return OpenUrl(url, true);
    // A command the URL carries runs from the source that asked for it; the
    // posted OpenUrl would make it the browser's.
    if (QueueProtocolUrl(url, source))
        return true;
    // A platform page is opened through the Portal call while the user is signed in; without a
    // sign-in it is opened like any other address.
    if (IsSignedIn() && GlobalConfig->IsPlatformUrl(url)) {
        login_->OpenPortalUrl(url);
        return true;
    }
    return OpenUrl(url, true);
}

// Empties the queue of commands that came from other copies and lets at most one go with the
// restart. Each of the others is logged, so none disappears silently.
void TMainApplication::PassOnHandedOverCommands()
{
    // What arrived and was not dispatched yet is taken (and acknowledged)
    // first; what comes later is never acknowledged, so its sender knows.
    if (icServer_)
        icServer_->ProcessMessages(kICProcessTimeLimit);
    std::vector<UnicodeString> taken;
    ThreadEventManager()->ForEachEvent([&](TThreadEvent* event, bool&, bool& freeEvent) {
        // The cast also matches TAuthorizedDelayedProcessCommandEvent, which derives from this
        // class, so commands still waiting for the sign-in are taken too.
        auto* command = dynamic_cast<TDelayedProcessCommandEvent*>(event);
        if (command && command->Number == csInterprocess) {
            taken.push_back(command->Command);
            // Removes the event from the queue, so this copy no longer runs the command that may
            // go to the new one.
            freeEvent = true;
        }
    });
    if (taken.empty())
        return;
    // Only a link the new copy can run goes with it: never a sign-in link,
    // whose code would sit on its command line, and never a text that is
    // no link (it could read as one of the new copy's own switches).
    const bool ownCommand = !PendingRestart.WithoutOwnParams && CanPassOnToRestart(PendingProtocolCommand);
    // Searches from the back, so the latest command that qualifies is chosen. The restart's own
    // command, if it can be passed on, takes precedence over all of these.
    const auto last = std::find_if(taken.rbegin(), taken.rend(), CanPassOnToRestart);
    if (PendingRestart.Requested && !ownCommand && last != taken.rend()) {
        PendingRestart.Command = *last;
        // A reverse iterator's base() points one element further on, hence the step before
        // converting. In [A, B, C] with last at B, last.base() is C and next(last).base() is B,
        // the one to erase.
        taken.erase(std::next(last).base());
        LogMessage(GlobalLogger,
                   u"Passed on to the restarted copy: " + LaunchLinkLogText(PendingRestart.Command));
    }
    for (const UnicodeString& text : taken)
        LogError(GlobalLogger, u"Not passed on to the restarted copy: " + LaunchLinkLogText(text));
}

// Having a login object is not enough: its state must be tasAuthorized. A sign-in still under way
// counts as not signed in.
bool TMainApplication::IsSignedIn() const
{
    return login_ && login_->AuthState && login_->AuthState->State == tasAuthorized;
}

UnicodeString TMainApplication::LoggedInUserId()
{
    return loginServices_ ? loginServices_->Uid() : UnicodeString();
}

UnicodeString TMainApplication::LoggedInUserEmail()
{
    return loginServices_ ? loginServices_->Email() : UnicodeString();
}

// Returns true if the URL carried a command, which is then queued and must not be opened as a page
// as well. The event posted is the plain kind, without the wait for the sign-in and its time
// limit.
bool TMainApplication::QueueProtocolUrl(const UnicodeString& url, int32_t source)
{
    const UnicodeString command = ProtocolUrlCommand(url);
    if (command.empty())
        return false;
    ThreadEventManager()->Post(New<TDelayedProcessCommandEvent>(command, source));
    return true;
}

UnicodeString ProtocolUrlCommand(const UnicodeString& url)
{
    if (url.empty() || !GlobalConfig)
        return {};
    const TProtocolDescDynArray& schemes = GlobalConfig->Protocols();
    UnicodeString command;
    if (!SplitProtocolLink(schemes, url, command)) {
        TUnicodeUrlData parts;
        ParseUrl(url, parts);
        TUnicodeStringKeyValues pairs;
        ParseQueryParams(parts.Query, pairs);
        for (const TUnicodeStringKeyValue& pair : pairs)
            if (IsKnownProtocol(schemes, pair.Key)) {
                command = UrlDecodeW(pair.Value);
                // The first matching parameter decides, even if its value is empty; later ones are
                // not looked at, and the URL then counts as carrying no command.
                break;
            }
    }
    if (command.empty())
        return {};
    return UnicodeString(kLaunchScheme) + u"://" + command;
}

void TMainApplication::MarkCloudStateChanged()
{
    // A distance is measured from it: the local clock being set must not
    // move it.
    cloudStateChangedAt_ = ProcessMonotonicMs();
}

void TMainApplication::FreeInstanceMutex()
{
    instanceMutex_.reset();
}

// ---------------------------------------------------------------------------

void TMainApplication::OnFastTick(TTimerPool*)
{
    // Before the services have started, just the InterCom messages are handled, so another copy
    // can still hand its command over. While finalizing, not even those are.
    if (RunState() != rsServicesStarted) {
        if (RunState() != rsFinalizing && icServer_)
            icServer_->ProcessMessages(kICProcessTimeLimit);
        return;
    }
    CEFMainThreadFireEvents();
    ProcessThreadEvents();
    if (icServer_)
        icServer_->ProcessMessages(kICProcessTimeLimit);
    // If messages are left over, the rest is worked off in idle time instead of waiting for the
    // next tick.
    FollowServiceDrain(DrainService());
}

// Processes the local service's messages and tells whether some are left. The flag stops a second
// entry: a message that leads back into the main loop could otherwise start a drain inside this
// one.
bool TMainApplication::DrainService()
{
    if (!detectorBridge_ || serviceDraining_)
        return false;
    struct TDraining
    {
        bool& Flag;
        explicit TDraining(bool& flag) : Flag(flag) { Flag = true; }
        // Cleared in a destructor so that an exception from a message does not leave the flag set,
        // which would block all later drains.
        ~TDraining() { Flag = false; }
    } draining(serviceDraining_);
    return detectorBridge_->ProcessServerMessages();
}

void TMainApplication::FollowServiceDrain(bool messagesLeft)
{
    // A source that is already installed goes on by itself; a second one would overwrite its id,
    // and StopServiceDrain could then no longer remove it.
    if (!messagesLeft || serviceDrainSource_ != 0)
        return;
    // At idle priority the leftover messages give way to GLib sources of higher priority.
    serviceDrainSource_ =
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &TMainApplication::ServiceDrainCallback, this, nullptr);
}

void TMainApplication::StopServiceDrain()
{
    if (serviceDrainSource_ != 0)
        g_source_remove(std::exchange(serviceDrainSource_, 0));
}

int TMainApplication::ServiceDrainCallback(void* data)
{
    // As a tick's: an exception is logged, never raised through GLib.
    auto* app = static_cast<TMainApplication*>(data);
    // Stays false if the drain throws, so a failing drain ends the idle source and is not repeated
    // at once; a later tick can start it again.
    bool again = false;
    try {
        again = app->RunState() == rsServicesStarted && app->DrainService();
    } catch (...) {
        LogException(GlobalLogger.load(), std::current_exception(), u"ServiceDrain");
    }
    // Returning G_SOURCE_REMOVE makes GLib destroy the source. The id must be forgotten with it,
    // or FollowServiceDrain would never install a new one.
    if (!again)
        app->serviceDrainSource_ = 0;
    return again ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void TMainApplication::OnMediumTick(TTimerPool*)
{
    if (RunState() != rsServicesStarted)
        return;
    if (cloudGameClient_)
        cloudGameClient_->PollProcess();
    // While a download ticket is set, the start statistics are held back; they go out on the first
    // tick that finds it empty.
    if (!GlobalConfig->DownloadTicket().empty()) {
        TTolvaClient* client = loginServices_ ? loginServices_->Client() : nullptr;
        // One request at a time and at most MaxDownloadTicketTries in all. A try is counted when
        // the request is made, whatever its outcome.
        if (client && downloadTicketTries_ < MaxDownloadTicketTries && !client->IsDownloadTicketInCall()) {
            client->RequestDownloadTicket(GlobalConfig->DownloadTicket());
            ++downloadTicketTries_;
        }
    } else
        SendStartStatOnce();
    // The regular flush passes false; true is used for the last one in BeforeDestruction.
    if (statSender_)
        statSender_->Flush(false);
}

void TMainApplication::SendStartStatOnce()
{
    if (startStatSent_)
        return;
    // Set before anything is sent, so an exception further down does not make the next ticks send
    // the start again.
    startStatSent_ = true;
    TMainSection* main = GlobalConfig->Main();
    if (main->GetFirstStartSent())
        SendStartStat(kStatStart, ZeroGameId, 0, 0, 0, 0);
    else {
        // The tag is a multiple of 3 from 3 to 3000: a remainder of 0 gives 3, 41 gives 126 and
        // 999 gives 3000.
        const uint64_t tag =
            kFirstStartTagFactor * (static_cast<uint64_t>(HttpRandom() % kFirstStartTagRange) + 1);
        SendStartStat(kStatFirstStart, ZeroGameId, tag, 0, 0, 0);
        // Kept in the configuration, so later runs report kStatStart instead.
        main->SetFirstStartSent(true);
    }
    if (CAInfoFlags != 0)
        SendStatEvent(kStatCAInfoFlags, ZeroGameId, CAInfoFlags, 0, 0, 0, 0, {});
    if (statSender_)
        statSender_->SendSystemInfoStat(ZeroGameId);
}

void TMainApplication::OnSlowTick(TTimerPool*)
{
    if (RunState() != rsServicesStarted)
        return;
    if (login_ && login_->PortalClient)
        login_->PortalClient->SendNextStatEvent();
    if (reportCreator_)
        reportCreator_->Tick();
    if (statSender_)
        statSender_->SendExceptionFiles();
    // The refresh check has its turn on ticks where FollowUp reports nothing done.
    if (statSender_ && !statSender_->FollowUp())
        statSender_->CheckCcuRefresh();
    // Both waits are distances: the monotonic clock, which setting the local
    // clock back (the end of summer time) does not hold back.
    const int64_t now = ProcessMonotonicMs();
    // Zero means no change is waiting. The time is cleared once RequestCloudInfo accepts; if it
    // refuses, the next tick tries again. A further change in the meantime moves the time and so
    // restarts the delay.
    if (cloudStateChangedAt_ != 0 && now - cloudStateChangedAt_ >= CloudInfoRecheckDelay && login_ &&
        login_->RequestCloudInfo())
        cloudStateChangedAt_ = 0;
    // A sync the browser could not answer is tried again on the next tick;
    // after the third unanswered tick in a row it waits its period (a
    // browser that never answers must not hold the window on every tick).
    // Inside the browser's loop work no read is tried and none is counted.
    if ((cookieSyncAt_ == 0 || now - cookieSyncAt_ >= CookieSyncPeriod) && !IsCEFMessageLoopWorkRunning()) {
        // A sync that succeeds skips the count, so only unanswered ones add to it: the first two
        // leave cookieSyncAt_ alone and are retried on the next tick, and the third ends the
        // series. Until the first series ends cookieSyncAt_ is 0, which makes the sync due at
        // once.
        if (SyncAdCookies(CookieSyncWaitMs) || ++cookieSyncNoAnswers_ >= CookieSyncTries) {
            cookieSyncAt_ = now;
            cookieSyncNoAnswers_ = 0;
        }
    }
}

// ---------------------------------------------------------------------------

void ClearQWCache()
{
    // Empties the cache folder between two log lines. If ClearFolder throws, the second line is
    // missing, which shows in the log that the clearing broke off.
    const UnicodeString folder = ExcludeTrailingPathDelimiter(TConfig::GetCacheDir());
    LogMessage(GlobalLogger, u"Processing directory: " + folder, u"ClearQWCache");
    ClearFolder(folder, {}, false);
    LogMessage(GlobalLogger, u"Completed.", u"ClearQWCache");
}
