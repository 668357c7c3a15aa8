// The launcher's application object TMainApplication: besides what
// TApplication does it owns the launcher's services (the two HTTP services,
// the named file caches, the single-instance mutex and the login services),
// drives their periodic work from the shared 45, 500 and 2000 ms timer
// pools, is the one entry for statistics events and opens URLs for the rest
// of the program. Its life: made by the main routine (AfterConstruction:
// HTTP singleton, icon, pool subscriptions, HTTP services, statistics
// sender, detector bridge, report creator, login services, login
// controller),
// CreateServices once the browser runs (debug flags, caches, the games
// controller with the games' services and hooks, the InterCom server unless the lock made it, the
// statistics spool, the cloud-game client, the local web service on port 51200, run state 1: from then on the
// three ticks work, the command line's command), freed at shutdown in a fixed order (BeforeDestruction), the
// browser library last (BeforeDestroy).
//
// Everything here runs on the main thread. Other threads reach it through
// the application's thread-event queue and the browser's main-thread
// queue, both drained on the 45 ms tick.
#pragma once

#include "base/containers/GameId.h"
#include "base/core/CoreTypes.h"
#include "browser/CEFUtil.h"
#include "games/ShowcaseGame.h"
#include "net/cache/FileCache.h"
#include "services/CommandSource.h"
#include "ui/framework/app/Application.h"
#include "ui/widgets/text/LinkCheck.h"

#include <cstdint>
#include <string>
#include <vector>

class TCachePictureDecoder;
class TCloudGameClient;
class TDetectorBridge;
class TFileCache;
class THttpFileCache;
class TMainHttpService;
class TMainICDispatchServer;
class TMainLogin;
class TNamedMutex;
class TQWStatRootSender;
class TReportCreator;
class TStrictImageFileCache;
class TTimerPool;
class TTolvaAuthStateData;
class TTolvaClient;
class TTolvaUserInfo;
class TUnicodeStringList;
struct TLaunchParams;
struct TReasonData;

// The launcher offers cloud play only; set when this unit starts.
extern bool CloudOnlyMode;
// The protocol command found on the command line; handed to a running copy
// or posted once the services run. Empty when there is none.
extern UnicodeString PendingProtocolCommand;
// The source PendingProtocolCommand is posted with: csCommandLine, or
// csInterprocess for the command a restarted copy's predecessor took from
// another copy and passed on (ParseCommandLine).
extern int32_t PendingProtocolCommandSource;
// The command line holds "-clearcache".
extern bool ClearCacheRequested;

// Statistics event ids the launcher may not send itself: the statistics
// server computes them.
inline constexpr int32_t kFirstReservedStatEvent = 2000;
inline constexpr int32_t kLastReservedStatEvent = 2999;
// The start statistics: the first run on this machine, and every later one.
inline constexpr int32_t kStatFirstStart = 1;
inline constexpr int32_t kStatStart = 2;
// The CA bundle's error flags (net/http/CABundle.h, CAInfoFlags).
inline constexpr int32_t kStatCAInfoFlags = 1190;

// A protocol command that waits in the thread-event queue until the main
// window exists and its user is authorized (BridgeHooks().
// IsMainFormAuthorized, false while unset); then it fires as a
// TDelayedProcessCommandEvent does. Since it runs for whoever signs in
// next, the wait is bounded: a command that has waited MaxWaitMs (on the
// process clock's monotonic ms) is dropped when the queue is next drained,
// and at most MaxWaiting wait at once: posting one more through Post drops
// the one that waits longest. Each drop is logged as the Error line
// "ProcessProtocolCommand: Dropped " + the command (LaunchLinkLogText) + "
// (waited too long for the sign-in)" or " (too many waiting for the
// sign-in)". Main thread only.
class TAuthorizedDelayedProcessCommandEvent : public TDelayedProcessCommandEvent
{
    QS_CLASS(TAuthorizedDelayedProcessCommandEvent, TDelayedProcessCommandEvent)

    // The longest wait for the sign-in (ms): about as long as a user takes
    // to sign in after clicking a link.
    static constexpr int64_t MaxWaitMs = 10 * 60 * 1000;
    // The most commands waiting at once: a user clicks a few links before
    // signing in; a peer that sends more gets none of them run.
    static constexpr int32_t MaxWaiting = 4;

    // waitingSince: when the command began to wait (monotonic ms); 0: now.
    TAuthorizedDelayedProcessCommandEvent(const UnicodeString& command, int32_t number,
                                          int64_t waitingSince = 0);
    // Posts a new waiting command to the manager after dropping the longest
    // waiting ones beyond MaxWaiting - 1.
    static void Post(TThreadEventManager* manager, const UnicodeString& command, int32_t number,
                     int64_t waitingSince = 0);
    // The inherited answer (the application is alive) and the hook's; true
    // as well once it has waited MaxWaitMs or was dropped, so that Fire
    // releases it.
    bool CanFire() override;
    // Drops the command when it has waited MaxWaitMs or was dropped;
    // otherwise runs it.
    void Fire(int32_t& action) override;
    int64_t WaitingSince() const { return waitingSince_; }

private:
    bool Expired() const;

    int64_t waitingSince_;
    // Dropped by Post (logged there): released by the next drain unrun.
    bool dropped_ = false;
};

// The platform login objects of the process: the XML RPC client with its
// login state and user record. The login controller takes them over when it
// exists.
class TLoginServices : public TObject
{
    QS_CLASS(TLoginServices, TObject)

    // A client on the configuration's platform settings, rewrite rules and
    // ad store (GlobalConfig must exist).
    TLoginServices();
    ~TLoginServices() override;
    TLoginServices(const TLoginServices&) = delete;
    TLoginServices& operator=(const TLoginServices&) = delete;

    TTolvaClient* Client() const { return client_.get(); }
    TTolvaAuthStateData* AuthState() const;
    TTolvaUserInfo* UserInfo() const;
    // The signed-in user's id; empty without one.
    UnicodeString Uid() const;
    // The user's login name when it is an e-mail address; empty otherwise
    // (the platform gives no separate address).
    UnicodeString Email() const;

private:
    TOwned<TTolvaClient> client_;
};

// What the main routine does at its very end: start a new process.
struct TRestartState
{
    bool Requested = false;
    // Parameters added to the new process's.
    UnicodeString Params;
    // Only Params, without this process's own parameters.
    bool WithoutOwnParams = false;
    // The program to start; empty: this program.
    UnicodeString FileName;
    // A protocol command another copy handed over while this one started,
    // passed on whole as the new process's last parameter; empty: none.
    UnicodeString Command;
};
// The process's restart request; reset when the main routine starts, read
// after the application object is gone.
extern TRestartState PendingRestart;

class TMainApplication : public TApplication
{
    QS_CLASS(TMainApplication, TApplication)

    // The cookie synchronisation repeats after this many ms; a sync the
    // browser does not answer is tried on this many ticks in a row before
    // it waits the period.
    static constexpr int64_t CookieSyncPeriod = 30000;
    static constexpr int32_t CookieSyncTries = 3;
    // A pending download ticket is asked for at most this often per run.
    static constexpr int32_t MaxDownloadTicketTries = 3;
    // The index of the "GameDescription" and "Avatars" caches keeps items
    // this many seconds (15 days); the "GameSearch" cache 5 minutes.
    static constexpr int64_t LongIndexMaxAge = 1296000;
    static constexpr int64_t GameSearchIndexMaxAge = 300;
    // The cloud plan is asked again this many ms after a cloud run ended.
    static constexpr int64_t CloudInfoRecheckDelay = 120000;
    // A protocol command posted again (no main window yet, a pending game
    // description) is given up this many ms after its first run (on the
    // monotonic clock).
    static constexpr int64_t ProtocolCommandMaxAge = 60000;

    TMainApplication();
    ~TMainApplication() override;
    TMainApplication(const TMainApplication&) = delete;
    TMainApplication& operator=(const TMainApplication&) = delete;

    // TApplication's start, then the HTTP singleton (and with it the CA
    // bundle), the application icon "Logo.png", the three pool
    // subscriptions, the two HTTP services, the statistics sender, the
    // detector bridge, the support report's creator (on the sender and the
    // bridge; the sender's check-log handler and the bridge's
    // "SendSupportReport" start reports on it), the login services and the
    // login controller over their client (CreateLogin); the web forms' game
    // UI hooks (removed after the login controller); also
    // the configuration's application hooks, the dialogs' settings file and
    // the labels' link policy (CheckUrlOpenAllowed at level 30 with flags 1,
    // source Browser; the previous policy is put back at the end).
    void AfterConstruction() override;
    // Frees the services in their order, then TApplication's shutdown. The
    // statistics get a last forced flush, and their service runs until that
    // batch is answered or kLastStatisticsWaitMs pass (what is still
    // unanswered then goes to the spool). The login services and the
    // signed-in user's hooks go after the statistics sender, so that the
    // last batch still names the user.
    void BeforeDestruction() override;
    // Runs the statistics service until no batch is in flight or maxWaitMs
    // of real time pass.
    void DeliverStatistics(int32_t maxWaitMs);
    static constexpr int32_t kLastStatisticsWaitMs = 2000;

    // ---- overrides of TApplication ----

    // The inherited hook, then the browser library's shutdown.
    void BeforeDestroy() override;
    TSkinLibraryClass GetSkinLibraryClass() override;
    bool UsesScreenResolution() override { return true; }
    // A portal URL ("portalhttp://", "portalhttps://"): the web address
    // after "portal" is opened signed in by the login controller's Portal
    // call when it is a platform page (TConfig::IsPlatformUrl) and the user
    // is signed in (login state 4); otherwise the desktop opens that web
    // address (the Portal call would hand the user's session to any host).
    // A URL that carries a protocol command is queued (QueueProtocolUrl,
    // csBrowser); the rest the desktop opens.
    bool OpenUrlNow(const UnicodeString& url) override;
    // The localized application title, whatever is asked for.
    UnicodeString GetLocalizedText(int32_t textId) override;
    // The main window's overlay follows the modal forms. The overlay is
    // brought up to date in the tick's BeforeTick hook rather than in an
    // override of Tick after the inherited tick: the hook runs inside the
    // same 16 ms step, just before the forms pass, so the overlay that pass
    // paints is already the current one, and ticks that the 16 ms pacing
    // skips update nothing, as the inherited Tick does nothing then either.
    // A main window being destroyed is left alone; one still being built
    // does not exist yet for MainWindow().
    void BeforeTick() override;
    // Debug flags 125, 150 and 200 scale the monitor's DPI by 1.25, 1.5 and
    // 2 (a later flag wins).
    void AdjustDPI(int32_t& dpi, int32_t baseDpi, const TRect& workArea) override;
    // The quoted launch path and " -autostart".
    UnicodeString GetAutostartCommand() override;
    // Writes the pending configuration changes; true.
    bool CanUseAutostart() override;
    UnicodeString GetProductName() override { return u"QuarrowShowcase"; }

    // ---- services ----

    // The second half of start-up, once the browser runs: the debug flags,
    // the caches, the games controller (and the games' services, the
    // NavigateMain hook and BridgeHooks' DescribeGame), the InterCom server (unless made after the lock), the
    // statistics spool that earlier runs left (StatSpool.dat, loaded only here: the start holds the lock, or
    // runs without one that can be used; a copy that ends sooner adds its own queue to it), the
    // cloud-game client (which takes the login client's cloud-login answers while no one else has bound
    // them), the local web service on port 51200 (a port that cannot be had is logged and the launcher runs
    // without it), then run state 1; then PendingProtocolCommand, when there is one, is posted as a
    // TAuthorizedDelayedProcessCommandEvent with the source
    // PendingProtocolCommandSource (csCommandLine unless passed on).
    void CreateServices();
    // Adds the cache under its name and takes it over; a name already
    // registered raises Exception with the name as message (the cache is
    // freed).
    void RegisterCache(const UnicodeString& name, TOwned<TFileCache> cache);

    // The statistics entry of the launcher: the statistics sender queues
    // the event, and the login controller's portal client its tracker copy. Ids 2000 to 2999 raise "Reserved
    // event <id> for calculated stat monitoring." and send nothing.
    void SendStatEvent(int32_t eventId, const TGameId& gameId, uint64_t tag, uint64_t tag2, uint64_t tag3,
                       uint64_t tag4, uint64_t tag5, const UnicodeString& text);
    // The zero game, all tags 0, no text.
    void SendSimpleStatEvent(int32_t eventId);
    // Tag5 0 and the running executable's full path as text.
    void SendStartStat(int32_t eventId, const TGameId& gameId, uint64_t tag, uint64_t tag2, uint64_t tag3,
                       uint64_t tag4);
    // The URL-opening policy (bridges/UrlPolicy.h) with the configuration's
    // registered schemes, the detector bridge's trust list and this
    // object's SendStatEvent. By convention tag is the command source and
    // tag2 the command.
    bool CheckUrlOpenAllowed(const UnicodeString& url, int32_t level, int32_t flags, const TGameId& gameId,
                             uint64_t tag, uint64_t tag2);
    // Opens a URL outside the launcher (posted to the main thread) when the
    // policy allows it at level 30 with flags 1 (an untrusted web URL is
    // opened after its event); a platform URL while the user is signed in
    // opens signed in through the login controller's Portal call. A URL
    // that carries a protocol command (QueueProtocolUrl) is queued with the
    // source given: a command inside another keeps the source of the one
    // that carried it. A portal URL goes to OpenUrlNow (posted), which
    // decides on the web address it names.
    bool OpenUrlChecked(const UnicodeString& url, int32_t source = csBrowser);
    // The login controller's state is 4 (authorized).
    bool IsSignedIn() const;
    // A cloud run ended now.
    void MarkCloudStateChanged();

    // ---- protocol commands ----

    // Posts the command a URL carries as a TDelayedProcessCommandEvent with
    // the source: a link of a registered scheme (the configuration's table)
    // carries the text after "://"; any other URL the percent-decoded value
    // of the first query pair whose key is exactly a registered scheme.
    // The command is posted as "orvelplay://" + that text, so a legacy
    // scheme is rewritten. False, nothing posted: an empty URL, no command
    // or an empty one. Any thread (it reads only the protocol table, which
    // does not change while the program runs).
    bool QueueProtocolUrl(const UnicodeString& url, int32_t source);
    // Runs a protocol command from its source (ProtocolCommands.cpp): a
    // text that does not parse answers false. Before the main window exists
    // the command is posted again ("Mainform is not valid"); a game command
    // waits for a login in progress (as a TAuthorizedDelayedProcessCommandEvent),
    // and a game or "registered" command of a second copy or of the browser
    // as well while nobody is signed in (WaitsForSignIn), and each for a
    // pending game description (posted again); "authcode" starts
    // the login with the code; the URL commands open what the URL policy
    // allows, each from its own sources only ("Unsupported source for " and
    // the text otherwise); "urlhttps" and "urlhttp" wait as a
    // TAuthorizedDelayedProcessCommandEvent until the main window is
    // authorized; "demandbrowserform", "urlhttps" and "urlhttp" queue a
    // command their URL carries with their own source instead of opening
    // it. A command posted again is dropped ProtocolCommandMaxAge after its
    // first run ("Dropped " and the text); the time a command waited for
    // the login, or before it first ran, does not count. The wait for the
    // sign-in is bounded in time and number (PostForSignIn,
    // TAuthorizedDelayedProcessCommandEvent). Main thread.
    bool ProcessCommand(const UnicodeString& command, int32_t source) override;
    // The game of the command's id from the games controller while the
    // user is authorized (login state 4); otherwise nil with the Error line
    // "Trying to access game in authorized state".
    TGame* FindCommandGame(const TLaunchParams& params);

    // ---- self-update and restart ----

    // Before the browser starts: with a writable program folder runs the
    // self-update (version 19 when the "Chrome" sub-folder holds a file, else
    // 0; debug flag 8 skips it with "Self update disabled"); an applied
    // update writes main.ini, makes it read-only and asks for a restart with
    // "-skipselfupdate". Otherwise relocates into the install folder
    // (CopySelfToInstallPath) or shows iAppFolderNotWritableError2. True:
    // the start-up must end now (a restart is asked for, or the application
    // was terminated meanwhile).
    bool CheckSelfUpdate();
    // The self-update's address: the configured one + "&version={version}"
    // + "&revision=71539" + "&line=" + the line's name, + "&backdisabled=1"
    // unless [Main] TempBackEnabled was set (it is cleared).
    RawByteString BuildSelfUpdateUrl();
    const TRestartState& Restart() const { return PendingRestart; }
    // A restart of the program file (empty: this program) with this
    // process's parameters and exactly these extra ones.
    void RequestRestart(const UnicodeString& fileName, const UnicodeString& params);
    // A restart with only the extra parameters, appended after one blank to
    // those asked for before (the main window's restart, clear-cache and
    // stage answers, which then terminate the application).
    void SetRestartParams(const UnicodeString& params);

    // ---- single instance (MainInterComUtil.cpp) ----

    // What AcquireInstanceMutex found.
    enum TInstanceLock {
        // This process holds the lock until FreeInstanceMutex.
        ilAcquired,
        // A running copy acknowledged the pending protocol command.
        ilHandedOver,
        // Another process kept the lock through every try; a pending
        // command was not taken, which is logged as an error.
        ilHeldElsewhere,
        // The lock file cannot be used (TNamedMutex::Unusable, logged with
        // its reason) and no running copy acknowledged the hand-over that
        // was offered first: this process runs without the lock.
        ilUnlocked,
    };
    // Takes the per-user lock "QuarrowShowcase": up to 5 tries 200 ms apart;
    // after the first failed one the pending protocol command, or without
    // one kActivateHandOver, is handed over once (HandOverText), and when a
    // running copy acknowledged it the answer is ilHandedOver at once ("Handed
    // over to the running copy: " and the text logged). A lock file that
    // cannot be used is no answer: the text is offered once all the same,
    // and only without an acknowledgement is the answer ilUnlocked (a
    // command sent but not acknowledged is then not run here either).
    TInstanceLock AcquireInstanceMutex();
    void FreeInstanceMutex();
    // The InterCom server of the running copy, made once (right after the
    // lock is taken, or by CreateServices).
    void CreateInterComServer();
    // The start ends before the services run (in a restart from the
    // self-update check or the relocation, the browser failing, an
    // exception; PassOnCommandsOfAnUnstartedRun of the main routine): the
    // commands other copies handed over meanwhile (taken
    // and acknowledged, waiting in the queue) are taken out of it; the last
    // one the new copy can run (CanPassOnToRestart: a link of a registered
    // scheme, no sign-in link, no other text) goes to the new process
    // (PendingRestart.Command) unless the restart carries a command of this
    // process's own command line. Each one left behind is logged as an
    // error ("Not passed on to the restarted copy: " and the text as the
    // log shows links, LaunchLinkLogText), as is each one when no restart
    // follows.
    void PassOnHandedOverCommands();
    // What a second start without a command asks for: the main window
    // comes forward (TForm::Activate of the last form locked over it, the
    // main window itself when none is) when the user is signed in, else the
    // login window.
    void BringForward();

    // ---- the three pool ticks (nothing outside run state 1) ----

    // Browser main-thread events, the application's thread events, then
    // the InterCom messages (at most 30 ms), then the local web service's
    // queue (a share of it: TQuarrowWebSocketServer::ProcessMessages).
    // Before run state 1 only the InterCom messages: a second copy's
    // command is taken (and waits in the queue) while the launcher starts.
    //
    // A service drain that stopped at its share arms a follow-up at GLib's
    // default idle priority, which the main loop runs after the input, the
    // timers and the painting that wait: one more share each time, until a
    // drain finds the queue empty (or run state 1 ends). A flood of the
    // service then holds neither the windows nor a close, and its messages
    // do not wait 45 ms between shares.
    void OnFastTick(TTimerPool* pool);
    // The cloud-game client's poll, then the pending download ticket, else
    // once per run the start statistics and the system information; then
    // the statistics flush.
    void OnMediumTick(TTimerPool* pool);
    // The login controller's next tracker event, the report creator's step,
    // the exception upload, the statistics identity refresh (until event
    // 906), the cloud plan once CloudInfoRecheckDelay ms have passed since
    // MarkCloudStateChanged (the stamp stays while the call cannot start),
    // then the ad cookies from the browser on the first tick and then every
    // 30 s.
    void OnSlowTick(TTimerPool* pool);

    // The notifier of the "GameDescription" cache: the known game of the
    // item's game id loads it (no game is created).
    void OnGameDescriptionCached(TCacheFileDesc* item);

    // ---- fields, in the order of their life ----

    TNamedMutex* InstanceMutex() const { return instanceMutex_.get(); }
    TMainICDispatchServer* ICServer() const { return icServer_.get(); }
    TMainHttpService* HttpService() const { return httpService_.get(); }
    TMainHttpService* StatHttpService() const { return statHttpService_.get(); }
    TDetectorBridge* DetectorBridge() const { return detectorBridge_.get(); }
    TQWStatRootSender* StatSender() const { return statSender_.get(); }
    TCloudGameClient* CloudGameClient() const { return cloudGameClient_.get(); }
    TReportCreator* ReportCreator() const { return reportCreator_.get(); }
    int64_t CloudStateChangedAt() const { return cloudStateChangedAt_; }
    int64_t CookieSyncAt() const { return cookieSyncAt_; }
    // How long each cookie read of the sync waits for the browser (ms).
    uint32_t CookieSyncWaitMs = kCEFPumpingWaitMs;
    TUnicodeStringList* Caches() const { return caches_.get(); }
    THttpFileCache* AvatarsCache() const { return avatarsCache_; }
    THttpFileCache* GameDescriptionCache() const { return gameDescriptionCache_; }
    THttpFileCache* GameSearchCache() const { return gameSearchCache_; }
    TStrictImageFileCache* BigImageCache() const { return bigImageCache_; }
    // Decodes the pictures of the "Big.Img" and "Avatars" caches off the
    // main thread; freed with the caches, before them.
    TCachePictureDecoder* PictureDecoder() const { return pictureDecoder_.get(); }
    int32_t DownloadTicketTries() const { return downloadTicketTries_; }
    bool StartStatSent() const { return startStatSent_; }
    // The client and login state the login controller works on.
    TLoginServices* LoginServices() const { return loginServices_.get(); }
    TMainLogin* Login() const { return login_.get(); }

private:
    // The labels' link policy before this application installed its own.
    TLinkCheckProc previousLinkCheck_ = nullptr;
    // The signed-in user's id for the statistics and the address for the
    // support report (BridgeHooks).
    UnicodeString LoggedInUserId();
    UnicodeString LoggedInUserEmail();
    // The games' services (games/GameServices.h) and hooks.
    void SetGameServices();
    void ClearGameServices();
    TTolvaClient* LoginClient() const;
    // The login controller over the login services' client, its statistics
    // entry, the client's check-log query to the report creator and the
    // bridges' StartWithAuthCode; and its release.
    void CreateLogin();
    void FreeLogin();
    // "<class name>.<title>" of a game in the controller's Games; empty for
    // any other id.
    UnicodeString DescribeGame(const TGameId& id);
    // The main window shows the URL; without one the Error line
    // "NavigateMain: no main window".
    void NavigateMainWindow(const UnicodeString& url);
    void CreateCaches();
    void SubscribeTimerPools();
    void UnsubscribeTimerPools();
    // One drain of the local web service; answers whether it left
    // messages. None within another (a nested loop of a handler): the outer
    // one goes on, and its caller arms the follow-up.
    bool DrainService();
    // The local web service's follow-up drain (OnFastTick): armed while a
    // drain leaves messages, removed before the bridge goes.
    void FollowServiceDrain(bool messagesLeft);
    void StopServiceDrain();
    static int ServiceDrainCallback(void* data);
    // Step 3 of the 500 ms tick.
    void SendStartStatOnce();
    // Posts the command again as a TDelayedProcessCommandEvent that keeps
    // the first run of the one that fires now (a command that waited for
    // the login starts anew); one that is too old is dropped with an Error
    // line. False when it was dropped.
    bool RepostCommand(const UnicodeString& command, int32_t source);
    // Posts the command to wait for the sign-in
    // (TAuthorizedDelayedProcessCommandEvent::Post); one that fired from
    // that wait and waits again keeps the time it began to wait.
    void PostForSignIn(const UnicodeString& command, int32_t source);
    // A game command of the source waits for the sign-in: one of a second
    // copy (Interprocess) or of the browser while the main window is not
    // authorized. A second copy's command is acknowledged before anyone
    // can sign in, so it must not be dropped for want of a user.
    bool WaitsForSignIn(int32_t source) const;
    // The branches of ProcessCommand that need more than a line.
    bool ProcessGameCommand(const UnicodeString& command, int32_t source, const TLaunchParams& params,
                            bool authorizing);
    bool ProcessRegisteredCommand(const UnicodeString& command, int32_t source, const TLaunchParams& params);
    bool ProcessUrlCommand(const UnicodeString& command, int32_t source, const TLaunchParams& params);

    TOwned<TNamedMutex> instanceMutex_;
    TOwned<TMainICDispatchServer> icServer_;
    TOwned<TMainHttpService> httpService_;
    TOwned<TMainHttpService> statHttpService_;
    TOwned<TDetectorBridge> detectorBridge_;
    // The GLib source of the follow-up drain; 0 while none is armed. Whether
    // a drain runs.
    uint32_t serviceDrainSource_ = 0;
    bool serviceDraining_ = false;
    TOwned<TQWStatRootSender> statSender_;
    TOwned<TCloudGameClient> cloudGameClient_;
    TOwned<TReportCreator> reportCreator_;
    int64_t cloudStateChangedAt_ = 0;
    int64_t cookieSyncAt_ = 0;
    int32_t cookieSyncNoAnswers_ = 0;
    TOwned<TUnicodeStringList> caches_;
    THttpFileCache* avatarsCache_ = nullptr;
    THttpFileCache* gameDescriptionCache_ = nullptr;
    THttpFileCache* gameSearchCache_ = nullptr;
    TStrictImageFileCache* bigImageCache_ = nullptr;
    TOwned<TCachePictureDecoder> pictureDecoder_;
    int32_t downloadTicketTries_ = 0;
    bool startStatSent_ = false;
    TOwned<TLoginServices> loginServices_;
    TOwned<TMainLogin> login_;
};

// Copies the running program's folder into the standard install folder and
// asks for a restart from there; at once when that folder already holds
// the program, "libmendra.so" and "libcanvora.so". Files directly in the
// program folder are copied only without an extension or with ".so", ".SO"
// or ".preinstall"; files of sub-folders are copied with their relative
// paths. An existing destination is kept (a ".preinstall" file is always
// written); copies are made 0755 (".preinstall" excepted). The first file
// that cannot be read or written stops it with an Error line. Symbolic
// links are not followed into folders. True: a restart is prepared.
bool CopySelfToInstallPath(TMainApplication* application);
// Whether the program folder can be written (CanWriteToExeFolder; in the
// test build the record's ExeFolderWritable overrides it when 0 or 1).
bool ProgramFolderWritable();

// The application object while it exists, else nil.
TMainApplication* MainApplication();

// The command a URL carries, as QueueProtocolUrl posts it ("orvelplay://"
// and the command); empty when it carries none. Any thread.
UnicodeString ProtocolUrlCommand(const UnicodeString& url);

// Deletes the launcher's cache folder with all its content ("-clearcache"),
// never through a symbolic link; logs the folder and "Completed.".
void ClearQWCache();

#ifdef QS_TEST_SEAMS
// What the test build records: the statistics events SendStatEvent hands
// on, and the services in the order the shutdown frees them.
struct TRecordedStatEvent
{
    int32_t EventId = 0;
    TGameId GameId;
    uint64_t Tags[5] = {};
    UnicodeString Text;
};
struct TAppTestRecord
{
    std::vector<TRecordedStatEvent> StatEvents;
    std::vector<std::string> Frees;
    // -1: ask the file system.
    int ExeFolderWritable = -1;
    // The local web service's port; -1: the launcher's (51200).
    int DetectorPort = -1;
};
TAppTestRecord& AppTestRecord();
#endif
