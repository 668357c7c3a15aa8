// The launcher's login controller TLogin: it watches the login state of the
// platform's XML RPC client, decides which credential to present (the stored
// refresh token, an authorization code, or the cookies the embedded login
// page left behind), shows and closes the login window, retries after
// network errors with a growing delay, keeps the long-lived token scrambled
// in main.ini ([Login] TolvaUserMagic, "S" appended in stage mode), mirrors
// the login cookies into the embedded browser and hands the answers of the
// game-related XML RPC methods to the parts that use them.
//
// The XML RPC client and its login state belong to the application's login
// services; the controller borrows them (so every reader of that state sees
// the same one), binds the client's events while it lives and owns the REST
// portal client that sends the tracker events. The windows it drives (the
// main window, the login window) are built above this layer: the
// application's subclass answers the virtual operations of the "UI" block.
//
// One instance per process (LoginController()); main thread only.
#pragma once

#include "base/containers/GameId.h"
#include "base/core/CoreTypes.h"
#include "bridges/DetectorBridge.h"
#include "browser/CEFUtil.h"
#include "services/TolvaClient.h"
#include "ui/framework/forms/FormStates.h"

#include <cstdint>

class TApiGamesPortalClient;
class TForm;
class TNOMNode;
class TTimer;
class TTimerPool;
class TTolvaAuthStateData;

// The user's cloud-play plan; minute counts -1 when none was given.
struct TCloudInfo
{
    bool IsNewUser = false;
    UnicodeString Slug;
    UnicodeString FamilyName;
    UnicodeString PlanName;
    int64_t IncludedMinutes = -1;
    int64_t MinutesBalance = -1;
    int64_t ExpirationDate = 0;

    void Clear();
};

// The seconds before the automatic retry after the network error that
// follows `retryCount` earlier ones: 3, 3, 5, 5, 10, 10, 30, 30, 60, 60, 120,
// 120, 240, 240, 300, 300, 600, 600, then 1200.
int32_t LoginRetryDelay(int32_t retryCount);

// The debug flags that put a fixed plan over the answer (the last set wins).
inline constexpr int32_t kDebugPlanBasic = 21;
inline constexpr int32_t kDebugPlanLite = 22;
inline constexpr int32_t kDebugPlanUltimate = 23;

// Statistics events of the authorization-code login.
inline constexpr int32_t kStatAuthCodeArrived = 1073;
inline constexpr int32_t kStatAuthCodeNoState = 1232;
inline constexpr int32_t kStatAuthCodeWrongState = 1233;

class TLogin : public TObject
{
    QS_CLASS(TLogin, TObject)

    // Over the client of the login services (borrowed; it must outlive the
    // controller) with the application's statistics entry.
    TLogin(TTolvaClient* client, TSendStatEvent statCallback);
    ~TLogin() override;
    TLogin(const TLogin&) = delete;
    TLogin& operator=(const TLogin&) = delete;

    // Clears the plan, binds the client's events, makes the portal client,
    // joins the 45 ms pool, reads the stored refresh token (state 1 when
    // there is one) and makes the retry timer.
    void AfterConstruction() override;
    // Frees the retry timer, leaves the pool, frees the portal client and
    // unbinds the client's events.
    void BeforeDestruction() override;

    // ---- operations ----

    // The 45 ms step: the login window follows the state; in state 4 the
    // token refresh and the re-authorization period; the main window's
    // restore and the terms check.
    void OnTimer(TTimerPool* pool);
    // The reaction to a new login state.
    void OnAuthStateChanged();
    // An authorization code arrived (source 1: protocol command, 0: the
    // local web service, which passes the message's origin as extraText).
    void StartWithAuthCode(int32_t source, const UnicodeString& code, const UnicodeString& state,
                           bool remigrate, const UnicodeString& extraText);
    // The login page finished: log in with the cookies it left. Inside the
    // browser library's loop work, or when the browser does not answer in
    // time, the cookies are read on a later tick instead (while the state
    // stays 0); the third read in a row without an answer fails as missing
    // cookies do.
    void StartWithCookies(bool remigrate);
    // A new login page state (128 random bits as 32 upper-case hexadecimal
    // digits), kept as LoginPageState.
    UnicodeString GetLoginPageState();
    // Asks for the cloud-play plan; whether the call started.
    bool RequestCloudInfo();
    // Opens the address signed in through the Portal method; dropped while
    // one is pending.
    void OpenPortalUrl(const UnicodeString& url);
    // "mc", "ssdc" and "sdcs" into the browser: the session's values in
    // state 4, empty (removed) otherwise. Inside the library's loop work, or
    // when a write gets no answer, the writes are done again on a later tick
    // (after the third round in a row without an answer they are given up,
    // logged as "Login cookies not mirrored: no answer").
    void MirrorLoginCookies();
    // Writes the token scrambled into [Login] (empty deletes the key).
    void StoreRefreshToken(const UnicodeString& token);
    // The retry button's work and the cancel buttons' (states 1 and 0).
    void Retry();
    void Cancel();

    // ---- the client's events ----

    void OnSessionToken(const UnicodeString& token);
    void OnUserInfo(const UnicodeString& egsRefreshToken, int32_t countryId, TOwned<TTolvaUserInfo>& userInfo,
                    TNOMNode* node);
    void OnPortal(int32_t status, int32_t errorCode, const UnicodeString& url,
                  const UnicodeString& redirectUrl);
    void OnCloudGameLogin(int32_t status, int32_t errorCode, int64_t id, const UnicodeString& answer,
                          TReasonData& reason);
    void OnShards(int32_t status, int32_t errorCode, const TGameId& gameId, TNOMNode* root);
    void OnGameLogin(int32_t status, int32_t errorCode, const TGameId& gameId, TAutoAuthData& answer,
                     int32_t responseCode);
    void OnPersList(int32_t status, int32_t errorCode, const TGameId& gameId, const UnicodeString& text1,
                    const UnicodeString& text2, const TPersInfoDynArray& list);
    void OnDownloadTicket(bool ok, const TDownloadTicketAnswer& answer);
    void OnCloudInfo(bool ok, const UnicodeString& errorText, const UnicodeString& slug,
                     const UnicodeString& familyName, const UnicodeString& planName, int64_t includedMinutes,
                     int64_t minutesBalance, int64_t expirationDate);

    // The login window's close handler: in any state but 4 the application
    // ends.
    void OnLoginFormClose(TForm* form, int32_t& modalResult);
    // The retry timer's second: the countdown goes down by one.
    void OnRetryTimer(TTimer* timer);

    // ---- the windows above this layer (the application's subclass) ----

    // The main window; nil without one.
    virtual TForm* MainWindow();
    // Makes the login window over the main window and shows it locked with
    // OnLoginFormClose as close handler; nil when none can be made.
    virtual TForm* ShowLoginWindow(TForm* mainWindow);
    // The login window shows the panel of the state.
    virtual void UpdateLoginWindow() {}
    // The login window's retry countdown (seconds; 0 retries).
    virtual void ShowRetryCountdown(int32_t seconds);
    // The main window's login state and user line.
    virtual void SetMainAuthorized(bool authorized);
    virtual void ShowUserLine(const UnicodeString& text, const UnicodeString& avatarUrl);
    // The main window's tariff panel shows CloudInfo.
    virtual void ShowCloudInfo() {}
    // The state the main window was in before the login took it away.
    virtual TFormState SavedMainFormState() { return fsVisible; }
    // Opens an address a Portal answer gave, when the URL policy allows it.
    virtual void OpenAnswerUrl(const UnicodeString& url);
    // Queues a protocol command that runs once the user is authorized.
    virtual void PostAuthorizedCommand(const UnicodeString& url, int32_t source);

    // ---- fields ----

    TTolvaClient* TolvaClient;
    TOwned<TApiGamesPortalClient> PortalClient;
    TTolvaAuthStateData* AuthState = nullptr;
    TCloudInfo CloudInfo;
    UnicodeString RefreshToken;
    UnicodeString AuthCode;
    UnicodeString McCookie;
    UnicodeString SdcsCookie;
    UnicodeString PendingPortalUrl;
    UnicodeString LoginPageState;
    TOwned<TTimer> RetryTimer;
    int32_t RetryCount = 0;
    int32_t RetryDelay = 0;
    bool RestoreMainFormPending = false;
    bool TermsCheckPending = false;
    // The browser's cookies still have to follow the state: asked for
    // inside the browser library's loop work, where its store cannot
    // answer, or a write got no answer; done on a later tick.
    bool CookieMirrorPending = false;
    // The cookie login waits for a tick on which the store answers; with
    // the "remigrate" flag of the login page's end.
    bool CookieLoginPending = false;
    bool CookieLoginRemigrate = false;
    // How long one cookie operation waits for the browser's answer (ms).
    uint32_t CookieWaitMs = kCEFPumpingWaitMs;
    // Rounds in a row that the browser left without an answer; at
    // kCookieAnswerTries the work is given up (a browser that never answers
    // must not stop the program for the wait on every tick).
    static constexpr int32_t kCookieAnswerTries = 3;
    int32_t CookieLoginNoAnswers = 0;
    int32_t CookieMirrorNoAnswers = 0;
    // The login window while it exists (released windows are forgotten).
    TForm* LoginForm = nullptr;
    TSendStatEvent StatCallback;

private:
    // The statistics entry with the portal client's narrower tags.
    void SendPortalStatEvent(int32_t eventId, const TGameId& gameId, uint32_t tag1, uint32_t tag2,
                             uint32_t tag3, uint32_t tag4, uint32_t tag5, const UnicodeString& text);
    void SendStat(int32_t eventId, uint64_t tag1, uint64_t tag3, const UnicodeString& text);
    void ForgetCredentials();
    // Presents the first credential there is (state 1).
    void PresentCredential();
    void ResetState(int32_t state);
    void BindClientEvents(bool bind);
    // The token as the key holds it (scrambled; empty stays empty).
    UnicodeString StoredTokenKey();
};

// The process's login controller; nil while there is none.
TLogin* LoginController();
void SetLoginController(TLogin* login);
