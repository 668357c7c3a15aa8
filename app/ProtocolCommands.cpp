// What the application does with a protocol command: TMainApplication's
// ProcessCommand and FindCommandGame.
#include "app/AppUtil.h"

#include "app/MainForm.h"
#include "app/WebForms.h"
#include "base/debug/BaseDebug.h"
#include "base/text/EncodingUtil.h"
#include "base/time/ProcessClock.h"
#include "bridges/BridgeHooks.h"
#include "bridges/TrustedHosts.h"
#include "bridges/UrlPolicy.h"
#include "games/GameLogin.h"
#include "games/GamesController.h"
#include "games/Login.h"
#include "services/CommandSource.h"
#include "services/LaunchParams.h"
#include "services/TolvaAuthState.h"
#include "services/TolvaClient.h"
#include "texts/I18N.h"
#include "ui/widgets/dialogs/MessageForms.h"

namespace {

constexpr std::u16string_view kTag = u"ProcessProtocolCommand:";
// The statistics event of a "registered" command.
constexpr int32_t kStatGameRegistered = 1070;

// The value of the pair with the key, percent-decoded; a later pair wins, as
// the pairs are read in order. Empty without one.
UnicodeString ParamValue(const TUnicodeStringKeyValues& pairs, std::u16string_view key)
{
    UnicodeString value;
    for (const TUnicodeStringKeyValue& pair : pairs)
        if (pair.Key == key)
            value = UrlDecodeW(pair.Value);
    return value;
}

// Brings the end of the main window's lock chain forward.
void ActivateMainChain(TMainForm* form)
{
    if (TForm* last = TForm::GetLastLockForm(form))
        last->Activate();
}

} // namespace

TGame* TMainApplication::FindCommandGame(const TLaunchParams& params)
{
    TLogin* login = LoginController();
    const TTolvaAuthStateData* state = login ? login->AuthState : nullptr;
    if (!state || state->State != tasAuthorized || !GamesController()) {
        LogError(GlobalLogger.load(), u"Trying to access game in authorized state");
        return nullptr;
    }
    return GamesController()->GetGame(params.GameId);
}

bool TMainApplication::RepostCommand(const UnicodeString& command, int32_t source)
{
    // The minute counts from the command's first run on the monotonic
    // clock: the time it waited before it could run at all (a hand-over
    // while the launcher starts) does not count, nor does a changed local
    // clock. A command that fired from the login's waiting queue starts its
    // time anew: the wait for the login is not limited.
    TDelayedProcessCommandEvent* firing = TDelayedProcessCommandEvent::Firing();
    const bool keepsTime = firing && !dynamic_cast<TAuthorizedDelayedProcessCommandEvent*>(firing) &&
                           firing->Command == command && firing->Number == source && firing->FirstRun != 0;
    const int64_t now = ProcessMonotonicMs();
    const int64_t firstRun = keepsTime ? firing->FirstRun : now;
    if (now - firstRun >= ProtocolCommandMaxAge) {
        LogError(GlobalLogger.load(), u"Dropped " + LaunchLinkLogText(command), kTag);
        return false;
    }
    ThreadEventManager()->Post(New<TDelayedProcessCommandEvent>(command, source, firstRun));
    return true;
}

void TMainApplication::PostForSignIn(const UnicodeString& command, int32_t source)
{
    // A command that fired from the sign-in's waiting queue and waits again
    // keeps its time: the bound is on the whole wait.
    auto* firing =
        dynamic_cast<TAuthorizedDelayedProcessCommandEvent*>(TDelayedProcessCommandEvent::Firing());
    const bool keepsTime = firing && firing->Command == command && firing->Number == source;
    TAuthorizedDelayedProcessCommandEvent::Post(ThreadEventManager(), command, source,
                                                keepsTime ? firing->WaitingSince() : 0);
}

bool TMainApplication::ProcessCommand(const UnicodeString& command, int32_t source)
{
    LogDebug(GlobalLogger.load(),
             u"Command=" + LaunchLinkLogText(command) + u" Source=" + CommandSourceToStr(source), kTag);
    TLaunchParams params;
    if (!params.Parse(command))
        return false;
    TMainForm* form = MainWindow();
    if (!form) {
        if (RepostCommand(command, source))
            LogMessage(GlobalLogger.load(), u"Mainform is not valid", kTag);
        return false;
    }
    TLogin* login = LoginController();
    const bool authorizing = login && login->AuthState && IsAuthorizingState(login->AuthState->State);

    switch (params.Command) {
    case lcNone:
        return false;
    case lcAuthCode: {
        UnicodeString code;
        UnicodeString state;
        bool remigrate = false;
        for (const TUnicodeStringKeyValue& pair : params.GetParam()) {
            if (pair.Key == u"code")
                code = UrlDecodeW(pair.Value);
            else if (pair.Key == u"state")
                state = UrlDecodeW(pair.Value);
            else if (pair.Key == u"remigrate" && pair.Value == u"1")
                remigrate = true;
        }
        if (login)
            login->StartWithAuthCode(csBrowser, code, state, remigrate, {});
        return true;
    }
    case lcPlay:
    case lcShow:
    case lcShowAndDownload:
    case lcPlayNow:
    case lcPlayNowOrDownload:
        return ProcessGameCommand(command, source, params, authorizing);
    case lcRegistered:
        return ProcessRegisteredCommand(command, source, params);
    case lcDemandBrowserForm: {
        // "caption", "noextraparams", "width", "height", "cwidth" and
        // "cheight" are accepted and change nothing.
        OpenUrlChecked(ParamValue(params.GetParam(), u"url"), source);
        return false;
    }
    case lcOpenExternalBrowser:
    case lcUrlHttps:
    case lcUrlHttp:
        return ProcessUrlCommand(command, source, params);
    }
    return false;
}

bool TMainApplication::WaitsForSignIn(int32_t source) const
{
    return (source == csInterprocess || source == csBrowser) && !IsMainFormAuthorizedHook();
}

bool TMainApplication::ProcessGameCommand(const UnicodeString& command, int32_t source,
                                          const TLaunchParams& params, bool authorizing)
{
    if (authorizing || WaitsForSignIn(source)) {
        PostForSignIn(command, source);
        return true;
    }
    TGame* game = FindCommandGame(params);
    if (!game)
        return false;
    if (game->IsDescriptionPending())
        return RepostCommand(command, source);
    game->SetSiteIdsFromUrl(UrlDecodeParam(params));
    TMainForm* form = MainWindow();
    if (form && form->TryNavigateGame(game)) {
        ActivateMainChain(form);
        if ((params.Command == lcPlay || params.Command == lcPlayNow) && game->IsKindFlag7())
            game->PlayInCloud(1);
    }
    return true;
}

bool TMainApplication::ProcessRegisteredCommand(const UnicodeString& command, int32_t source,
                                                const TLaunchParams& params)
{
    if (WaitsForSignIn(source)) {
        PostForSignIn(command, source);
        return true;
    }
    TGame* game = FindCommandGame(params);
    if (!game)
        return false;
    if (game->IsDescriptionPending())
        return RepostCommand(command, source);
    game->SendStatEvent(kStatGameRegistered, 0, 0, 0, 0, 0, {});
    TLogin* login = LoginController();
    const TTolvaUserInfo* user = login && login->TolvaClient ? login->TolvaClient->UserInfo.get() : nullptr;
    if (!game->CheckRegistrationDone(user ? user->Uid : UnicodeString())) {
        WebForms::CloseGameWebForm();
        ShowOkMessage(GetI18NString(iGameRegistrationServiceInvalidAnswer), {}, nullptr, nullptr, false);
        return false;
    }
    WebForms::CloseGameWebForm();
    LogMessage(GlobalLogger.load(), u"Game registration done " + game->GetTitle());
    TMainForm* form = MainWindow();
    if (form && form->TryNavigateGame(game)) {
        if (TBaseGame::GetPendingLoginAction() == laPlay)
            game->RequestGameLogin(laPlay);
        else
            ActivateMainChain(form);
    }
    return true;
}

bool TMainApplication::ProcessUrlCommand(const UnicodeString& command, int32_t source,
                                         const TLaunchParams& params)
{
    const bool external = params.Command == lcOpenExternalBrowser;
    const bool accepted = external ? source == csBrowser : source == csBrowser || source == csInterprocess;
    if (!accepted) {
        LogError(GlobalLogger.load(), u"Unsupported source for " + LaunchLinkLogText(command), kTag);
        return false;
    }
    if (external) {
        if (!CheckUrlOpenAllowed(params.Text, kTrustKnown, kUrlAllowUntrusted, params.GameId,
                                 static_cast<uint64_t>(source), params.Command))
            return false;
        OpenUrl(params.Text, true);
        return true;
    }
    // The main window shows the page only to its signed-in user: until then
    // (also after a log-out) the command waits as the game commands do.
    if (!IsMainFormAuthorizedHook()) {
        PostForSignIn(command, source);
        return true;
    }
    const UnicodeString url = (params.Command == lcUrlHttps ? u"https://" : u"http://") + params.Text;
    if (!CheckUrlOpenAllowed(url, kTrustPartner, 0, params.GameId, static_cast<uint64_t>(source),
                             params.Command))
        return false;
    // A command the address carries runs from this command's source; the
    // main window's browser would take it as its launcher page's own.
    if (QueueProtocolUrl(url, source))
        return true;
    TMainForm* form = MainWindow();
    form->NavigateMain(url);
    form->Activate();
    return true;
}
