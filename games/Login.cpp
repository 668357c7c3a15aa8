// The login controller.
#include "games/Login.h"

#include "games/CloudGameClient.h"
#include "games/GameServices.h"

#include "base/debug/BaseDebug.h"
#include "base/formats/NodeModel.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "base/threads/Timers.h"
#include "browser/CEFCookies.h"
#include "browser/CEFUtil.h"
#include "games/CloudGameClient.h"
#include "games/GameServices.h"
#include "games/GameUiHooks.h"
#include "games/GamesController.h"
#include "games/ShowcaseGame.h"
#include "services/BaseAdUtil.h"
#include "services/CommandSource.h"
#include "services/Config.h"
#include "services/ConfigIniScheme.h"
#include "services/LaunchParams.h"
#include "services/PortalClient.h"
#include "services/TolvaAuthState.h"
#include "services/TolvaConfig.h"
#include "texts/I18N.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/Form.h"

#include <sys/random.h>

#include <array>
#include <optional>

namespace {

// Borrowed pointer: SetLoginController stores it without taking ownership, and BeforeDestruction
// sets it back to null when it still points at the dying controller.
TLogin* g_login = nullptr;

// Indexed by the number of network errors already seen, so each delay up to 600 comes twice before
// the next longer one. With index 4 the wait is 10 seconds.
constexpr std::array<int32_t, 19> kRetryDelays = {3,   3,   5,   5,   10,  10,  30,  30,  60,  60,
                                                  120, 120, 240, 240, 300, 300, 600, 600, 1200};
constexpr int32_t kLastRetryDelay = 1200;
// One tick per second, because RetryDelay is counted in seconds and OnRetryTimer takes one off per
// tick.
constexpr uint32_t kRetryTimerInterval = 1000;
// The prefix of the lines that name the class.
const UnicodeString kClassPrefix = u"TLogin";

// The fixed plans of the debug flags: (flag, name, included, balance,
// expiration).
struct TDebugPlan
{
    int32_t Flag;
    const char16_t* Name;
    int64_t Included, Balance, Expiration;
};
// OnCloudInfo walks this table from top to bottom and overwrites on each match, so the row order
// decides which plan wins when several flags are set.
constexpr TDebugPlan kDebugPlans[] = {
    {kDebugPlanBasic, u"Basic", 1000, 845, 1630000000},
    {kDebugPlanLite, u"Lite", 1000, 745, 1640000000},
    {kDebugPlanUltimate, u"Ultimate", 1000, 145, 1650000000},
};

// Keeps the length and hides the content: a ticket of three characters is logged as "***", and an
// empty one stays empty, which still shows in the log that there was none.
UnicodeString Stars(const UnicodeString& text)
{
    return UnicodeString(text.size(), u'*');
}

} // namespace

void TCloudInfo::Clear()
{
    IsNewUser = false;
    Slug.clear();
    FamilyName.clear();
    PlanName.clear();
    IncludedMinutes = -1;
    MinutesBalance = -1;
}

// A count outside the table, negative ones included, gets the last delay. For example 0 gives 3, 2
// gives 5, 18 gives 1200 from the table and 19 gives 1200 from the fallback.
int32_t LoginRetryDelay(int32_t retryCount)
{
    if (retryCount >= 0 && retryCount < static_cast<int32_t>(kRetryDelays.size()))
        return kRetryDelays[static_cast<size_t>(retryCount)];
    return kLastRetryDelay;
}

TLogin* LoginController()
{
    return g_login;
}

void SetLoginController(TLogin* login)
{
    g_login = login;
}

// ---------------------------------------------------------------------------

TLogin::TLogin(TTolvaClient* client, TSendStatEvent statCallback)
    : TolvaClient(client), StatCallback(statCallback)
{
}

TLogin::~TLogin() = default;

// The portal client, the timer callbacks and the client events all hold a pointer to this object,
// so BeforeDestruction has to undo each of these bindings.
void TLogin::AfterConstruction()
{
    TObject::AfterConstruction();
    CloudInfo.Clear();
    BindClientEvents(true);
    PortalClient = New<TApiGamesPortalClient>(TolvaClient, TolvaClient->Config, TolvaClient->RewriteUrls,
                                              TolvaClient->AdClient,
                                              TPortalStatEvent(this, &TLogin::SendPortalStatEvent));
    // Borrowed from the client. It is set before the pool subscription because OnTimer reads it
    // without a null check.
    AuthState = TolvaClient->AuthState.get();
    if (TTimerPool* pool = GetTimerPool45())
        pool->Subscribe(this, TTimerPoolCallback(this, &TLogin::OnTimer));
    if (GlobalConfig) {
        RefreshToken =
            TConfig::DecodeStoredValue(GlobalConfig->Login()->GetUserMagic(GlobalConfig->GetLoginKeyName()));
        // Only the state is set here. The token itself is presented later, when a timer step
        // notices the change and calls OnAuthStateChanged.
        if (!RefreshToken.empty())
            AuthState->Reset(tasStarting, 0, 0, 0);
    }
    RetryTimer = New<TTimer>(kRetryTimerInterval);
    // Stays off until OnAuthStateChanged meets a network error; that method switches it on or off
    // for each state it handles.
    RetryTimer->SetEnabled(false);
    RetryTimer->SetOnTimer(TTimerEvent(this, &TLogin::OnRetryTimer));
}

// The sources of callbacks go first, while the fields their handlers use are still alive. The base
// class comes last.
void TLogin::BeforeDestruction()
{
    RetryTimer.reset();
    if (TTimerPool* pool = GetTimerPool45())
        pool->Unsubscribe(this);
    PortalClient.reset();
    BindClientEvents(false);
    // Another controller may have been registered meanwhile; its pointer must survive this one's
    // end.
    if (g_login == this)
        g_login = nullptr;
    TObject::BeforeDestruction();
}

void TLogin::BindClientEvents(bool bind)
{
    TTolvaClient* c = TolvaClient;
    if (!bind) {
        // The session token event stands for the whole set: the events are bound together, so if
        // this one belongs to another object, the others are left alone too. Without the check, a
        // late destruction would cut off a newer controller.
        if (c->OnSessionToken.Data() == this) {
            c->OnSessionToken = nullptr;
            c->OnUserInfo = nullptr;
            c->OnPortal = nullptr;
            c->OnCloudGameLogin = nullptr;
            c->OnShards = nullptr;
            c->OnGameLogin = nullptr;
            c->OnPersList = nullptr;
            c->OnDownloadTicket = nullptr;
            c->OnCloudInfo = nullptr;
        }
        return;
    }
    c->OnSessionToken = TTolvaSessionTokenEvent(this, &TLogin::OnSessionToken);
    c->OnUserInfo = TTolvaUserInfoEvent(this, &TLogin::OnUserInfo);
    c->OnPortal = TTolvaPortalEvent(this, &TLogin::OnPortal);
    c->OnCloudGameLogin = TTolvaCloudGameLoginEvent(this, &TLogin::OnCloudGameLogin);
    c->OnShards = TTolvaShardsEvent(this, &TLogin::OnShards);
    c->OnGameLogin = TTolvaGameLoginEvent(this, &TLogin::OnGameLogin);
    c->OnPersList = TTolvaPersListEvent(this, &TLogin::OnPersList);
    c->OnDownloadTicket = TTolvaDownloadTicketEvent(this, &TLogin::OnDownloadTicket);
    c->OnCloudInfo = TTolvaCloudInfoEvent(this, &TLogin::OnCloudInfo);
}

void TLogin::SendPortalStatEvent(int32_t eventId, const TGameId& gameId, uint32_t tag1, uint32_t tag2,
                                 uint32_t tag3, uint32_t tag4, uint32_t tag5, const UnicodeString& text)
{
    if (StatCallback)
        StatCallback(eventId, gameId, tag1, tag2, tag3, tag4, tag5, text);
}

// Events of the login itself belong to no game, so the zero game id is sent, and the tags that are
// not parameters here go out as 0.
void TLogin::SendStat(int32_t eventId, uint64_t tag1, uint64_t tag3, const UnicodeString& text)
{
    if (StatCallback)
        StatCallback(eventId, ZeroGameId, tag1, 0, tag3, 0, 0, text);
}

// ---- the periodic step ----

void TLogin::OnTimer(TTimerPool*)
{
    if (!Application || Application->RunState() != TApplication::rsServicesStarted ||
        Application->Terminated())
        return;
    // MirrorLoginCookies sets the flag anew on each call, so a round that fails again is simply
    // repeated on the next step, up to its limit of tries.
    if (CookieMirrorPending)
        MirrorLoginCookies();
    // Inside the browser's loop work the flag is left standing, so the cookie login waits for a
    // later step and does not use up a try.
    if (CookieLoginPending && !IsCEFMessageLoopWorkRunning()) {
        // Another way out of state 0 (a code, the cancel button) ended it.
        if (AuthState->State == tasNone)
            StartWithCookies(CookieLoginRemigrate);
        else
            CookieLoginPending = false;
    }
    TForm* main = MainWindow();
    if (!main)
        return;
    // A closed window is forgotten before the state is looked at, so that a change to a state
    // other than authorized makes a new window instead of using the dead one.
    if (LoginForm && LoginForm->Closed)
        LoginForm = nullptr;
    // The reaction runs only while there is a login window. For a state other than authorized one
    // is made first; if none can be made, OnAuthStateChanged is not called in this step.
    if (AuthState->HasChanged()) {
        if (AuthState->State != tasAuthorized) {
            if (GameUiHooks().CloseGDPRForm)
                ::CloseGDPRForm();
            if (!LoginForm)
                LoginForm = ShowLoginWindow(main);
        }
        // Checked again because ShowLoginWindow may return null.
        if (LoginForm)
            OnAuthStateChanged();
    } else if (AuthState->State == tasAuthorized && !TolvaClient->AnyMethodInCall(false) &&
               !RefreshToken.empty()) {
        // Reached only while no client method is running. This step comes round many times a
        // second, so without that condition an expired token would be requested again before the
        // first answer arrived.
        if (AuthState->IsTokenExpired())
            TolvaClient->RequestRefreshToken(RefreshToken);
        else
            AuthState->CheckReauthPeriod(0);
    }
    // Waits until the login window is gone, since that window is shown locked over the main one.
    if (RestoreMainFormPending && AuthState->State == tasAuthorized && !LoginForm) {
        RestoreMainFormPending = false;
        const TFormState state = SavedMainFormState();
        main->SetFormState(state);
        // A window locked over the main form would otherwise end up behind it once the form is
        // shown again.
        if (state == fsVisible || state == fsExpanded)
            if (TForm* last = TForm::GetLastLockForm(main))
                last->BringWindowToFront();
    }
    // The check waits until the main window can be seen, then runs once per authorization: the
    // flag is cleared before the form is shown and is set again only by OnAuthStateChanged.
    if (TermsCheckPending && AuthState->State == tasAuthorized &&
        (main->FormState == fsVisible || main->FormState == fsExpanded)) {
        TermsCheckPending = false;
        if (!IsTermsAccepted(TolvaClient->UserInfo.get(), false))
            ::ShowGDPRForm();
    }
}

// Leaves RefreshToken alone. The authorized state needs it for later renewals, and the states that
// must lose it call StoreRefreshToken with an empty value as well.
void TLogin::ForgetCredentials()
{
    AuthCode.clear();
    McCookie.clear();
    SdcsCookie.clear();
}

// Changes the state and nothing else. The window, the timer and the stored credentials follow when
// OnTimer sees the change, so callers may use this from inside an event handler.
void TLogin::ResetState(int32_t state)
{
    AuthState->Reset(state, 0, 0, 0);
}

// The state is copied at the start and used throughout, because PresentCredential near the end may
// already move AuthState on. The window, timer and cookies are brought in line with the copied
// state before any new request goes out.
void TLogin::OnAuthStateChanged()
{
    const int32_t state = AuthState->State;
    switch (state) {
    case tasNone:
        RetryCount = 0;
        ShowUserLine(GetI18NString(iYouNotLoggedIn), {});
        ForgetCredentials();
        // An empty token also removes the stored one, so after a cancel or a logout the next start
        // of the program does not log in by itself.
        StoreRefreshToken({});
        CloudInfo.Clear();
        break;
    case tasStarting:
        ShowUserLine(GetI18NString(iAuthInProgress), {});
        break;
    case tasAuthorized: {
        RetryCount = 0;
        const TTolvaUserInfo* user = TolvaClient->UserInfo.get();
        LogMessage(GlobalLogger, u"Authorized Uid=" + user->Uid + u" Login=" + user->Username);
        ForgetCredentials();
        ShowUserLine(user->NickName.empty() ? user->GetDisplayName(false) : user->NickName, user->Avt);
        RequestCloudInfo();
        // The field is cleared before Close, so code that runs during the closing no longer finds
        // the window here. OnLoginFormClose lets this close pass because the state is already
        // authorized.
        if (LoginForm) {
            TForm* form = LoginForm;
            LoginForm = nullptr;
            form->Close(1);
        }
        break;
    }
    case tasWrongCredentials:
        RetryCount = 0;
        ForgetCredentials();
        StoreRefreshToken({});
        break;
    // The credentials are kept so that a retry can present them again. RetryCount is read before
    // it goes up: the first error waits 3 seconds, the third finds a count of 2 and waits 5. The
    // starting state does not reset the count, so failed retries keep lengthening the wait.
    case tasNetworkError:
        RetryDelay = LoginRetryDelay(RetryCount);
        ShowRetryCountdown(RetryDelay);
        ++RetryCount;
        break;
    default:
        break;
    }
    RetryTimer->SetEnabled(state == tasNetworkError);
    UpdateLoginWindow();
    SetMainAuthorized(state == tasAuthorized);
    MirrorLoginCookies();
    // Comes after MirrorLoginCookies, which removes the browser's login cookies in this state. A
    // cookie login is not harmed, as its values are already in McCookie and SdcsCookie.
    if (state == tasStarting) {
        PresentCredential();
        // A request that really started has moved the state on. If it is unchanged, nothing would
        // ever answer, and the login would hang in the starting state.
        if (AuthState->State == tasStarting) {
            LogError(GlobalLogger, u"Unable to start authorizing", kClassPrefix);
            ResetState(tasWrongCredentials);
        }
    } else if (state == tasAuthorized)
        TermsCheckPending = true;
}

// The order is a priority: a refresh token hides a code, and a code hides the cookies. The cookies
// count only as a pair; with one of them missing the login goes back to the logged-out state.
void TLogin::PresentCredential()
{
    if (!RefreshToken.empty())
        TolvaClient->RequestRefreshToken(RefreshToken);
    else if (!AuthCode.empty())
        TolvaClient->RequestAuthCodeToken(AuthCode);
    else if (!McCookie.empty() && !SdcsCookie.empty())
        TolvaClient->RequestAuth(McCookie, SdcsCookie);
    else
        ResetState(tasNone);
}

// Does not start the retry itself. It passes the remaining seconds on, and the login window's
// override of ShowRetryCountdown acts on 0.
void TLogin::OnRetryTimer(TTimer*)
{
    --RetryDelay;
    ShowRetryCountdown(RetryDelay);
}

// RetryCount is kept, so if this attempt fails too, the next automatic wait follows from the
// errors so far.
void TLogin::Retry()
{
    ResetState(tasStarting);
}

void TLogin::Cancel()
{
    ResetState(tasNone);
}

void TLogin::OnLoginFormClose(TForm*, int32_t&)
{
    // This is the close that OnAuthStateChanged makes after a successful login, so the application
    // goes on running.
    if (AuthState->State == tasAuthorized)
        return;
    LogMessage(GlobalLogger, u"Login form close in non authorized state, finishing app");
    if (Application)
        Application->Terminate();
}

// ---- credentials ----

void TLogin::StartWithAuthCode(int32_t source, const UnicodeString& code, const UnicodeString& state,
                               bool remigrate, const UnicodeString& extraText)
{
    // Sent before the checks, so codes that are then refused are counted too. The remigrate flag
    // travels as 1 or 0 in the third tag.
    SendStat(kStatAuthCodeArrived, static_cast<uint64_t>(source), remigrate ? 1 : 0, extraText);
    if (AuthState->State != tasNone) {
        LogError(GlobalLogger, u"Wrong start auth code state", kClassPrefix);
        return;
    }
    // Must come before the comparison: LoginPageState is empty until GetLoginPageState has run,
    // and an empty state would then count as equal.
    if (state.empty()) {
        SendStat(kStatAuthCodeNoState, static_cast<uint64_t>(source), 0, {});
        LogMessage(GlobalLogger, u"Empty login state");
        return;
    }
    if (state != LoginPageState) {
        SendStat(kStatAuthCodeWrongState, static_cast<uint64_t>(source), 0, {});
        // Neither state is logged: the expected one guards the login page
        // against forged codes, and any local process can send the other.
        LogError(GlobalLogger, u"Unequal login state");
        return;
    }
    if (LoginForm)
        LoginForm->BringWindowToFront();
    // The code is stored before the state changes, because the starting state looks for a
    // credential to present.
    AuthCode = code;
    ResetState(tasStarting);
    if (remigrate)
        LogError(GlobalLogger, u"\"Remigrate\" mode unsupported", kClassPrefix);
}

// Each call replaces the expected state, so a code that carries an earlier one is refused by
// StartWithAuthCode.
UnicodeString TLogin::GetLoginPageState()
{
    std::array<uint8_t, 16> bytes{};
    size_t got = 0;
    // getrandom may return fewer bytes than asked for, so the loop goes on at the offset reached.
    // On zero or an error it throws before LoginPageState is touched, and the previous value
    // stays.
    while (got < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n <= 0)
            throw Exception(u"No random bytes for the login page state");
        got += static_cast<size_t>(n);
    }
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    UnicodeString text;
    for (uint8_t byte : bytes) {
        // The high half of the byte comes first: 0xA7 gives "A" and then "7". Two digits per byte
        // turn 16 bytes into 32 characters.
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    LoginPageState = text;
    return text;
}

// Reads both cookies before it removes or uses either. An unanswered read can then be repeated
// from the start with nothing lost.
void TLogin::StartWithCookies(bool remigrate)
{
    // This call takes over the waiting request; the flag is set again below if it has to be put
    // off once more.
    CookieLoginPending = false;
    if (AuthState->State != tasNone) {
        LogError(GlobalLogger, u"Wrong start auth cookies state", kClassPrefix);
        return;
    }
    // The store answers neither inside the library's loop work nor, now and
    // then, in time when the browser is busy: then the next tick reads.
    auto later = [&] {
        CookieLoginPending = true;
        CookieLoginRemigrate = remigrate;
    };
    if (IsCEFMessageLoopWorkRunning()) {
        later();
        return;
    }
    auto noAnswer = [&] {
        // Counts up to kCookieAnswerTries: the first and second unanswered reads are put off, the
        // third sets the state to wrong credentials. The counter is cleared at that point so a
        // later login gets its full number of tries.
        if (++CookieLoginNoAnswers < kCookieAnswerTries) {
            later();
            return;
        }
        CookieLoginNoAnswers = 0;
        LogError(GlobalLogger, u"Unable to retrieve cookies", kClassPrefix);
        ResetState(tasWrongCredentials);
    };
    // The first cookie of the name with a value; nothing when the store did
    // not answer.
    struct TTaken
    {
        // The address is kept with the cookie so that the removal goes to the same scheme the
        // cookie was found under.
        UnicodeString Url;
        TCookieData Cookie;
    };
    // Two levels of optional keep two outcomes apart. An empty outer one means the browser did not
    // answer, which is worth another try; an empty inner one means it answered and had no such
    // cookie with a value, which is final.
    auto find = [&](const UnicodeString& url, const char* name) -> std::optional<std::optional<TTaken>> {
        TCookieData pattern;
        pattern.Name = name;
        const std::optional<TCookieDataDynArray> cookies =
            TryGetCefCookies(url, pattern, false, CookieWaitMs);
        if (!cookies)
            return std::nullopt;
        for (const TCookieData& cookie : *cookies)
            if (!cookie.Value.empty())
                return std::optional<TTaken>(TTaken{url, cookie});
        return std::optional<TTaken>();
    };
    TBaseTolvaConfig* config = TolvaClient->Config;
    const UnicodeString domain = config->GetDomain();
    std::optional<std::optional<TTaken>> mc = find(u"https://" + domain, "mc");
    // The plain http address is asked only when https answered without a cookie. If this second
    // read gets no answer, the whole attempt counts as unanswered.
    if (mc && !*mc)
        mc = find(u"http://" + domain, "mc");
    if (!mc) {
        noAnswer();
        return;
    }
    std::optional<std::optional<TTaken>> sdcs = find(u"https://" + config->GetApiHost(), "sdcs");
    if (!sdcs) {
        noAnswer();
        return;
    }
    CookieLoginNoAnswers = 0;
    // Both read: the found cookies leave the store (one the browser does not
    // answer for goes with the cookie mirror of the next state).
    for (const std::optional<TTaken>* taken : {&*mc, &*sdcs})
        if (*taken) {
            // Writing the same cookie with an empty value is how it is removed. The copy leaves
            // the found value intact for the assignments below.
            TCookieData removal = (*taken)->Cookie;
            removal.Value.clear();
            SetCefCookie((*taken)->Url, removal, false, CookieWaitMs);
        }
    if (*mc && *sdcs) {
        McCookie = Utf8ToStr((*mc)->Cookie.Value);
        SdcsCookie = Utf8ToStr((*sdcs)->Cookie.Value);
        ResetState(tasStarting);
        if (remigrate)
            LogError(GlobalLogger, u"\"Remigrate\" mode unsupported", kClassPrefix);
        return;
    }
    LogError(GlobalLogger, u"Unable to retrieve cookies", kClassPrefix);
    ResetState(tasWrongCredentials);
}

UnicodeString TLogin::StoredTokenKey()
{
    return TConfig::EncodeStoredValue(RefreshToken);
}

// The field is set first because StoredTokenKey encodes the field, not the parameter. Without a
// configuration the token lasts only as long as this object.
void TLogin::StoreRefreshToken(const UnicodeString& token)
{
    RefreshToken = token;
    if (GlobalConfig)
        GlobalConfig->Login()->SetUserMagic(GlobalConfig->GetLoginKeyName(), StoredTokenKey());
}

// Runs on each handled state change and again from OnTimer while a round is unfinished. It writes
// from the current state, so a repeated round sends the present values and not those of the first
// try.
void TLogin::MirrorLoginCookies()
{
    if (!CefLoaded())
        return;
    // A state change inside the library's loop work (a page command, a
    // timer its loop ran): the store answers only once that work has
    // returned, so the cookies follow the state on the next tick.
    CookieMirrorPending = IsCEFMessageLoopWorkRunning();
    if (CookieMirrorPending)
        return;
    const bool authorized = AuthState->State == tasAuthorized;
    // The name is set in both cases, since a removal still has to say which cookie it means.
    // Outside the authorized state the session's values are never copied in.
    auto record = [&](int32_t index, const char* name) {
        TCookieData cookie;
        if (authorized)
            cookie = AuthState->SyncCookies[static_cast<size_t>(index)];
        cookie.Name = name;
        if (!authorized)
            cookie.Value.clear();
        return cookie;
    };
    // A write the browser does not answer stops the round: the next tick
    // writes all again (those already there need no change then).
    auto write = [&](const UnicodeString& url, const TCookieData& cookie) {
        // After the first unanswered write the remaining ones are skipped, so a silent browser
        // costs one wait per round and not one per cookie.
        if (!CookieMirrorPending &&
            SetCefCookie(url, cookie, false, CookieWaitMs) == TCefCookieWrite::NoAnswer)
            CookieMirrorPending = true;
    };
    TBaseTolvaConfig* config = TolvaClient->Config;
    TCookieData ssdc = record(tscSsdc, "ssdc");
    ssdc.HttpOnly = ssdc.Secure = true;
    write(config->GetAuthAcUrl(), ssdc);
    TCookieData sdcs = record(tscSdcs, "sdcs");
    sdcs.HttpOnly = sdcs.Secure = true;
    write(u"https://" + config->GetApiHost(), sdcs);
    const TCookieData mc = record(tscMc, "mc");
    const UnicodeString domain = config->GetDomain();
    // The scheme follows the cookie's own secure flag.
    write((mc.Secure ? u"https://" : u"http://") + domain, mc);
    // A removal goes to both schemes, since StartWithCookies accepts "mc" from either. With the
    // flag unset, http is written first and https second.
    if (mc.Value.empty())
        write((mc.Secure ? u"http://" : u"https://") + domain, mc);
    // A complete round clears the count. The third incomplete one in a row drops the pending flag,
    // and the cookies are then left until the next state change starts a new round.
    if (!CookieMirrorPending)
        CookieMirrorNoAnswers = 0;
    else if (++CookieMirrorNoAnswers >= kCookieAnswerTries) {
        CookieMirrorNoAnswers = 0;
        CookieMirrorPending = false;
        LogError(GlobalLogger, u"Login cookies not mirrored: no answer");
    }
}

bool TLogin::RequestCloudInfo()
{
    if (!GlobalConfig)
        return false;
    TMainSection* main = GlobalConfig->Main();
    return TolvaClient->RequestCloudInfo(main->GetCloudInfoIsBeta(), main->GetCloudInfoApiDomain());
}

void TLogin::OpenPortalUrl(const UnicodeString& url)
{
    if (!PendingPortalUrl.empty())
        return;
    // Set before the request because OnPortal ignores answers while no address is pending. If the
    // call does not start it is cleared again, as otherwise later addresses would be dropped.
    PendingPortalUrl = url;
    if (!TolvaClient->RequestPortal(url, true))
        PendingPortalUrl.clear();
}

// ---- answers ----

void TLogin::OnSessionToken(const UnicodeString& token)
{
    LogDebug(GlobalLogger, u"Set tolva token");
    // Saves a write to the configuration when the client reports the token already held.
    if (token != RefreshToken)
        StoreRefreshToken(token);
    // After an authorization code the token alone does not finish the login, so it is presented at
    // once as a refresh token.
    if (AuthState->State == tasAuthCodeSent)
        TolvaClient->RequestRefreshToken(token);
}

// Ownership of userInfo passes to the client only on the paths that accept it; on the others it
// stays with the caller.
void TLogin::OnUserInfo(const UnicodeString&, int32_t, TOwned<TTolvaUserInfo>& userInfo, TNOMNode*)
{
    if (!userInfo) {
        LogError(GlobalLogger, u"Unresolve user info");
        ResetState(tasNone);
        return;
    }
    switch (AuthState->State) {
    case tasAuthorized:
        LogMessage(GlobalLogger, u"Already authorize - no need to sdc login");
        RequestCloudInfo();
        TolvaClient->SetUserInfo(std::move(userInfo));
        break;
    case tasRequestSent:
        // The user data is handed over only once the Portal call has started. If it cannot start,
        // the login returns to the logged-out state.
        if (TolvaClient->RequestPortal(TolvaClient->GetSdcUrl(), false))
            TolvaClient->SetUserInfo(std::move(userInfo));
        else {
            LogError(GlobalLogger, u"Unable to continue sdc login");
            ResetState(tasNone);
        }
        break;
    default:
        LogError(GlobalLogger, u"Wrong auth state " + IntToStr(AuthState->State));
        ResetState(tasNone);
        break;
    }
}

void TLogin::OnPortal(int32_t status, int32_t errorCode, const UnicodeString& url,
                      const UnicodeString& redirectUrl)
{
    if (PendingPortalUrl.empty())
        return;
    // Cleared for failed answers too, so that the next OpenPortalUrl is accepted.
    PendingPortalUrl.clear();
    UnicodeString target;
    // The redirect address is used only after full success. On an error, or when the redirect is
    // empty, the plain address is opened instead, and if that is empty as well nothing is opened.
    if (status == 0 && errorCode == 0 && !url.empty())
        target = redirectUrl;
    if (target.empty())
        target = url;
    if (!target.empty())
        OpenAnswerUrl(target);
}

void TLogin::OnCloudGameLogin(int32_t status, int32_t errorCode, int64_t id, const UnicodeString& answer,
                              TReasonData& reason)
{
    if (answer.empty())
        LogError(GlobalLogger, u"Cloud game login Status=" + IntToStr(status) + u" ErrorCode=" +
                                   IntToStr(errorCode) + u" Reason=" + reason.Text);
    // The client reports every outcome, failures included, to the page.
    if (TCloudGameClient* cloud = GameCloudClient())
        cloud->StartClient(static_cast<uint64_t>(id), answer, reason);
}

// The result is passed on in every case. With an error or an unknown game the shard list is empty,
// and the first argument tells an error apart from a list that is merely empty.
void TLogin::OnShards(int32_t, int32_t errorCode, const TGameId& gameId, TNOMNode* root)
{
    TGamesController* games = GamesController();
    TGame* game = games ? games->Games()->FindGame(gameId) : nullptr;
    TShardInfoDynArray shards;
    if (errorCode == 0) {
        if (game) {
            // Saved first and then read back, so the list handed on is the one the game itself now
            // holds.
            game->SaveLastShards(root);
            shards = game->GetLastShards();
        }
    } else
        LogError(GlobalLogger, u"OnShards error: " + IntToStr(errorCode), kClassPrefix);
    ::HandleShardsResult(errorCode == 0, gameId, shards);
}

// An answer for a game that is no longer in the list is dropped.
void TLogin::OnGameLogin(int32_t status, int32_t errorCode, const TGameId& gameId, TAutoAuthData& answer,
                         int32_t responseCode)
{
    TGamesController* games = GamesController();
    if (TGame* game = games ? games->Games()->FindGame(gameId) : nullptr)
        game->ProcessLoginAnswer(status, errorCode, answer, responseCode);
}

void TLogin::OnPersList(int32_t, int32_t errorCode, const TGameId& gameId, const UnicodeString& text1,
                        const UnicodeString& text2, const TPersInfoDynArray& list)
{
    const UnicodeString title = text2.empty() ? text1 : text2;
    TGamesController* games = GamesController();
    // The cast gives null both for a missing game and for one of another kind. Only the storing is
    // skipped then; the result below is still reported.
    if (auto* game = dynamic_cast<TShowcaseGame*>(games ? games->Games()->FindGame(gameId) : nullptr))
        game->SetPersList(list);
    ::HandlePersListResult(errorCode, gameId, title, list);
}

void TLogin::OnDownloadTicket(bool ok, const TDownloadTicketAnswer& answer)
{
    UnicodeString name;
    TGameId gameId;
    UnicodeString ticket;
    // Fills the three variables from the installer's file name. The game id found here also
    // decides which game the queued command shows.
    ParseInstallerName(answer.FileName, name, gameId, ticket);
    const UnicodeString stored = GlobalConfig ? GlobalConfig->DownloadTicket() : UnicodeString();
    // The installer's name may carry the ticket too.
    UnicodeString fileName = answer.FileName;
    if (!ticket.empty())
        fileName = StrReplaceAll(fileName, ticket, Stars(ticket));
    // Logged for failures too, with the stored ticket and any ticket in the file name masked.
    LogMessage(GlobalLogger, u"DownloadTicket=" + Stars(stored) + u" -> FileName=" + fileName + u" AmcLang=" +
                                 answer.AmcLang + u" Name=" + name + u" GameId=" + GameIdToStr(gameId));
    if (!ok)
        return;
    // Only a successful answer uses up the stored ticket; after a failure it stays in the
    // configuration.
    if (GlobalConfig)
        GlobalConfig->SetDownloadTicket({});
    if (TBaseAdClient* ad = TolvaClient->AdClient)
        ad->ApplyAttribution(answer.FirstLink, answer.FirstLinkExt, answer.AdId, answer.FBC, answer.FBP,
                             answer.GA, answer.Cookiesync);
    // Queued and not run directly, since the answer can arrive before the user has logged in.
    PostAuthorizedCommand(BuildLaunchUrl(lcShow, gameId), csDownloadTicket);
    if (Application && Application->ThreadEventManager()) {
        const UnicodeString domain = TolvaClient->Config->GetDomain();
        Application->ThreadEventManager()->Post(New<TAdCookieThreadEvent>(
            nullptr, u"https://" + domain, u"." + domain, answer.VID, answer.VornLvid, answer.VornLvidTS));
    }
}

// The old plan is cleared first, so a failed call leaves no outdated values on display.
void TLogin::OnCloudInfo(bool ok, const UnicodeString& errorText, const UnicodeString& slug,
                         const UnicodeString& familyName, const UnicodeString& planName,
                         int64_t includedMinutes, int64_t minutesBalance, int64_t expirationDate)
{
    CloudInfo.Clear();
    if (ok) {
        // This text comes with a successful call and means an account without a plan. The minute
        // counts then keep the -1 set by Clear.
        if (errorText == u"User not found")
            CloudInfo.IsNewUser = true;
        else {
            CloudInfo.Slug = slug;
            CloudInfo.FamilyName = familyName;
            CloudInfo.PlanName = planName;
            CloudInfo.IncludedMinutes = includedMinutes;
            CloudInfo.MinutesBalance = minutesBalance;
            CloudInfo.ExpirationDate = expirationDate;
        }
    }
    if (GlobalConfig)
        for (const TDebugPlan& plan : kDebugPlans)
            if (GlobalConfig->IsDebugFlag(plan.Flag)) {
                CloudInfo.PlanName = plan.Name;
                CloudInfo.IncludedMinutes = plan.Included;
                CloudInfo.MinutesBalance = plan.Balance;
                CloudInfo.ExpirationDate = plan.Expiration;
            }
    ShowCloudInfo();
}

// ---- the windows (defaults without the application's subclass) ----

TForm* TLogin::MainWindow()
{
    return Application ? Application->MainForm() : nullptr;
}

// With this default OnTimer has no window to work with and never reaches OnAuthStateChanged, so a
// subclass must override it for the login to proceed.
TForm* TLogin::ShowLoginWindow(TForm*)
{
    return nullptr;
}

// Without an override the countdown has no effect, and a network error is not retried
// automatically.
void TLogin::ShowRetryCountdown(int32_t) {}

void TLogin::SetMainAuthorized(bool) {}

void TLogin::ShowUserLine(const UnicodeString&, const UnicodeString&) {}

void TLogin::OpenAnswerUrl(const UnicodeString&) {}

void TLogin::PostAuthorizedCommand(const UnicodeString&, int32_t) {}
