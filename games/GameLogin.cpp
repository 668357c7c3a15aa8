// TBaseGame: game-login answers, login errors and the cloud-play start.
#include "games/GameLogin.h"

#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "base/time/DateUtil.h"
#include "base/time/ProcessClock.h"
#include "games/GameUiHooks.h"
#include "services/TolvaAuthState.h"
#include "services/WebServiceUtil.h"
#include "ui/framework/app/Application.h"
#include "ui/widgets/dialogs/MessageForms.h"
#include "ui/widgets/text/LinkMarkup.h"
#include "ui/widgets/text/MarkupEscape.h"
#include "ui/widgets/text/UIFormats.h"

int32_t PendingLoginAction = laNone;
int64_t PendingLoginTime = 0;
// Shared by all games, so a restart for one game also starts the hour's wait for the others.
int64_t ReauthRestartTime = 0;

namespace {

constexpr int32_t kStatPlayInCloud = 1068;
constexpr int32_t kStatLoginFailed = 857;
constexpr int32_t kStatLoginRefused = 1071;
constexpr int32_t kStatReauthAgain = 1100;
// A re-authorization restart at most this often (ms).
constexpr int64_t kReauthRestartPeriod = 3600000;
// A "registered" command for the same user is refused this long (ms).
constexpr int64_t kRegistrationRepeatPeriod = 60000;
// The token lifetime that makes the login controller refresh it (s).
constexpr int64_t kExpiredTokenLifetime = 1;

// The error codes with a kind of their own.
struct TErrorKind
{
    int32_t Code;
    // Holds a TLoginAnswerKind value, which ContinueAfterLogin and ShowLoginError take as a plain
    // integer.
    int32_t Kind;
};
// Codes 6 and 407 are absent because their meaning depends on the status and response code, which
// ClassifyLoginAnswer tests first.
constexpr TErrorKind kErrorKinds[] = {
    {447, lakRegistration}, {791, lakUnavailable},     {792, lakShardChoice}, {793, lakBlocked},
    {794, lakTerms},        {795, lakStageRestricted}, {799, lakNoAction},    {802, lakWrongBuyer},
};

// The OK form of a login error, run modally when asked.
void ShowLoginMessage(const UnicodeString& caption, const UnicodeString& text, bool html, bool modal)
{
    TOkForm* form = ShowOkForm(caption, text, UnicodeString(), nullptr, nullptr, false, html);
    if (modal && form)
        form->ExecuteModal();
}

// The ban end as the message shows it: the Russian UI takes the fixed UTC+3
// zone and names it, the others local time.
UnicodeString BanEndText(int64_t unixTime)
{
    if (CurrentI18NLanguage == lRu)
        return DateToStrShortMonth(UnixToFixedZoneTime(unixTime)) + u" МСК";
    return DateToStrShortMonth(UnixToLocal(unixTime));
}

// Drops the queued events of the game.
template <class T> void DropEventsOf(TThreadEventManager* events, TBaseGame* game)
{
    // The type test must come before the static_cast, which checks nothing itself. Comparing the
    // game leaves the events of other games in the queue.
    events->ForEachEvent([game](TThreadEvent* event, bool&, bool& freeEvent) {
        if (event->Is<T>() && static_cast<T*>(event)->Game() == game)
            freeEvent = true;
    });
}

} // namespace

int32_t ClassifyLoginAnswer(int32_t errorCode, int32_t status, int32_t responseCode)
{
    // All three numbers must fit: error 6 with status 200 and response code 200 is lakReauth, but
    // the same error with response code 500 finds no table entry and ends as lakOtherError.
    if (responseCode == 200 && ((status == 200 && errorCode == 6) || (status == 400 && errorCode == 407)))
        return lakReauth;
    for (const TErrorKind& entry : kErrorKinds)
        if (entry.Code == errorCode)
            return entry.Kind;
    return lakOtherError;
}

// The action is process-wide, so it may come from a login that another game started.
int32_t TBaseGame::GetPendingLoginAction()
{
    return PendingLoginAction;
}

// The queued events hold a plain pointer to their game, so this has to run before the game is
// freed. An additional event type that keeps such a pointer needs its own line here.
void TBaseGame::DropQueuedEvents()
{
    if (!Application || !Application->ThreadEventManager())
        return;
    DropEventsOf<TPlayInCloudEvent>(Application->ThreadEventManager(), this);
    DropEventsOf<TStartGameLoginAfterReauth>(Application->ThreadEventManager(), this);
}

void TBaseGame::PlayInCloud(int32_t source)
{
    // Sent before the checks, so starts that are refused below are counted too.
    SendStatEvent(kStatPlayInCloud, static_cast<uint64_t>(source), 0, 0, 0, 0, UnicodeString());
    if (!IsCloudPlayable()) {
        LogError(GlobalLogger.load(), u"Cloud game unsupported");
        return;
    }
    if (!IsOnlyInCloudPlayable() && LoginKind() != 0) {
        // The shard form takes the place of the login request here; no login is asked for on this
        // path until a shard choice has been dealt with.
        if (NeedsShardSelection())
            OpenShardSelectForm(this, true, false);
        else
            RequestGameLogin(laPlay);
        return;
    }
    OpenCloudLaunchPage();
}

void TBaseGame::PostPlayInCloud()
{
    if (!Application || !Application->ThreadEventManager())
        return;
    Application->ThreadEventManager()->Post(New<TPlayInCloudEvent>(this));
}

void TBaseGame::TPlayInCloudEvent::Fire(int32_t& /*action*/)
{
    // CanStartPlay is asked when the event fires, not when it is posted, because the game's state
    // may change while the event waits.
    if (game_ && game_->CanStartPlay())
        game_->PlayInCloud(0);
}

void TBaseGame::ProcessLoginAnswer(int32_t status, int32_t errorCode, const TAutoAuthData& answer,
                                   int32_t responseCode)
{
    // An answer counts only while a request is in flight, so a second answer to the same request
    // is ignored.
    if (PendingLoginTime == 0)
        return;
    // Cleared before ContinueAfterLogin, since that step may start another login, and clearing
    // afterwards would wipe the new request's time.
    PendingLoginTime = 0;
    TBaseDebug* log = GlobalLogger.load();
    int32_t kind = lakSuccess;
    if (errorCode == 0) {
        // A success ends the hour's wait, so the next lakReauth answer can restart the login at
        // once.
        ReauthRestartTime = 0;
        LogMessage(log, u"Login Success PersId=" + answer.PersId);
    } else {
        LogError(log, u"Login ErrorCode=" + IntToStr(errorCode) + u" PersId=" + answer.PersId + u" Status=" +
                          IntToStr(status) + u" ResponseCode=" + IntToStr(responseCode));
        kind = ClassifyLoginAnswer(errorCode, status, responseCode);
        // Error 793 is lakBlocked and goes out as 1071, while an error outside the table, such as
        // 500, is lakOtherError and goes out as 857.
        const int32_t event =
            kind == lakOtherError || kind == lakReauth ? kStatLoginFailed : kStatLoginRefused;
        SendStatEvent(event, static_cast<uint64_t>(errorCode), static_cast<uint64_t>(status),
                      static_cast<uint64_t>(responseCode), 0, 0, UnicodeString());
    }
    ContinueAfterLogin(kind, answer);
}

// The kinds without a case, among them lakSuccess, lakRegistration, lakShardChoice and lakTerms,
// return false, which leaves them to the caller. With modal set, a message form is run before this
// returns.
bool TBaseGame::ShowLoginError(int32_t kind, const TAutoAuthData& answer, bool modal)
{
    switch (kind) {
    case lakOtherError:
        ShowLoginMessage(GetI18NString(iGameAuthError), GetI18NString(iAuthServiceUnavailable), false, modal);
        return true;
    case lakUnavailable: {
        UnicodeString text = GetAutoAuthReasonText(answer, false);
        if (text.empty())
            text = GetI18NString(iGameUnavailableDefMsg);
        LogMessage(GlobalLogger.load(), u"Reason=" + text);
        ShowLoginMessage(GetI18NString(iGameUnavailableTitle), text, false, modal);
        return true;
    }
    case lakBlocked:
        ShowBlockedError(answer, modal);
        return true;
    case lakReauth: {
        TTolvaAuthStateData* auth = GetAuthStateData();
        const int64_t now = ProcessClockMs();
        // With a restart at 1,000,000 ms, an answer at 4,599,999 shows the message and one at
        // 4,600,000 restarts again. Zero means no restart since the last success and bypasses the
        // wait.
        if (ReauthRestartTime == 0 || now - ReauthRestartTime >= kReauthRestartPeriod) {
            ReauthRestartTime = now;
            // The event receives the token time in use now, or 0 without login data. Its Fire
            // recognises a new token by comparing against this value, so it must be read before
            // the refresh set off below.
            if (Application && Application->ThreadEventManager())
                Application->ThreadEventManager()->Post(
                    New<TStartGameLoginAfterReauth>(this, auth ? auth->TokenTime : 0));
        } else {
            SendStatEvent(kStatReauthAgain, 0, 0, 0, 0, 0, UnicodeString());
            ShowLoginMessage(GetI18NString(iGameAuthError), GetI18NString(iNeedRefreshAuth), false, modal);
        }
        if (auth) {
            // Done on both paths: the refresh this causes brings the new token that the queued
            // event waits for.
            auth->SetAccessTokenExpirePeriod(kExpiredTokenLifetime);
            auth->ClearPromoFlag();
        }
        return true;
    }
    case lakStageRestricted:
        ShowLoginMessage(GetI18NString(iGameAuthError), u"Stage restricted area", false, modal);
        return true;
    case lakWrongBuyer:
        ShowLoginMessage(GetI18NString(iGameAuthError), u"Wrong buyer", false, modal);
        return true;
    default:
        return false;
    }
}

void TBaseGame::ShowBlockedError(const TAutoAuthData& answer, bool modal)
{
    UnicodeString caption = GetReasonText(answer.ReasonCaption);
    if (caption.empty())
        caption = FormatI18NString(iGameBannedTitle, {GetTitle()});
    const UnicodeString supportText = GetReasonText(answer.SupportUrl);
    // The joined text of all reasons has to equal "url", so "url" beside a second non-empty reason
    // leads to the ordinary message.
    if (GetAutoAuthReasonText(answer, false) == u"url" && !supportText.empty()) {
        const UnicodeString uid = pindleMigration_ ? answer.GameAccount : answer.PersId;
        OpenWebForm(AppendUrlParam(supportText, u"uid", uid), caption, false, true, modal);
        return;
    }
    UnicodeString text;
    for (const TReasonData& reason : answer.Reasons) {
        const UnicodeString reasonText = GetReasonText(reason);
        // Skipping empty reasons keeps stray line breaks out: "A", "" and "B" become "A<br/>B".
        if (reasonText.empty())
            continue;
        // Each reason is escaped on its own before joining, because escaping the joined text would
        // turn the line breaks into visible characters.
        text += (text.empty() ? u"" : u"<br/>") + EscapeMarkupText(reasonText);
    }
    if (text.empty())
        text = EscapeMarkupText(GetI18NString(iGameUserBannedDefMsg));
    // Only the translated sentence with the date is escaped; the strong tags around it must stay
    // markup.
    if (answer.Timestamp != 0)
        text += u"<br/><strong>" +
                EscapeMarkupText(FormatI18NString(iBannedUntil, {BanEndText(answer.Timestamp)})) +
                u"</strong>";
    UnicodeString link = supportText.empty() ? GetSupportUrl() : supportText;
    // An address of "!" means no link at all, unlike an empty one, which falls back to
    // GetSupportUrl.
    if (supportText == u"!")
        link.clear();
    if (!link.empty())
        text += u"<br/>" + FormatI18NWithLink(iGameBannedSupport, link, UnicodeString());
    ShowLoginMessage(caption, text, true, modal);
}

// Looks at the login state afresh on each drain. If the event was made with token time 100, an
// authorized state still at 100 keeps it waiting, and one at 160 sends the login.
void TBaseGame::TStartGameLoginAfterReauth::Fire(int32_t& action)
{
    if (!game_)
        return;
    TTolvaAuthStateData* auth = game_->GetAuthStateData();
    // Missing login data is treated as logged out, so the event ends instead of waiting on.
    const int32_t state = auth ? auth->State : tasNone;
    // Logged out (state 0) counts as well: the next sign-in, maybe of
    // another user, must not repeat this login.
    if (state == tasNone || state == tasWrongCredentials || state == tasNetworkError ||
        state == tasNewVersion || PendingLoginAction == laNone)
        return;
    if (state == tasAuthorized && auth->TokenTime != tokenTime_) {
        // Uses the action pending now, which may differ from the one at the time of posting.
        game_->RequestGameLogin(PendingLoginAction);
        return;
    }
    // Setting action to 1 keeps the event queued; the returns above leave it untouched and so
    // finish the event.
    action = 1;
}

// Only the last accepted user is remembered, so the sequence A, B, A is accepted three times even
// within a minute.
bool TBaseGame::CheckRegistrationDone(const UnicodeString& userUid)
{
    const int64_t now = ProcessClockMs();
    const int64_t elapsed = now - lastSuccessRegistrationTick_;
    // A tick of 0 means nothing was accepted yet. After an acceptance at 5,000 ms, a repeat at
    // 64,999 is refused and one at 65,000 passes.
    if (userUid != lastSuccessRegistrationUid_ || lastSuccessRegistrationTick_ == 0 ||
        elapsed >= kRegistrationRepeatPeriod) {
        lastSuccessRegistrationUid_ = userUid;
        lastSuccessRegistrationTick_ = now;
        return true;
    }
    // A refusal leaves the stored time alone, so repeated commands do not prolong the wait.
    LogError(GlobalLogger.load(), u"OnSuccessRegistration failed. aCurrentUserUid=" + userUid +
                                      u" FLastSuccessRegistrationUid=" + lastSuccessRegistrationUid_ +
                                      u" LastSuccessRegistrationTick diff=" + IntToStr(elapsed));
    return false;
}
