// The web forms.
#include "app/WebForms.h"

#include "app/AppUtil.h"
#include "app/MainChromeControl.h"
#include "app/MainResourceLoader.h"
#include "base/debug/BaseDebug.h"
#include "base/threads/Timers.h"
#include "base/time/ProcessClock.h"
#include "browser/ChromeResourceLoader.h"
#include "games/BaseGamesUtil.h"
#include "games/GameUiHooks.h"
#include "services/Config.h"
#include "services/TolvaAuthState.h"
#include "services/TolvaConfig.h"
#include "services/WebServiceUtil.h"
#include "texts/I18N.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/elements/Anchors.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/SkinGen.h"

// Shows web pages in windows of their own: a game's page, the consent page and a game's terms. The
// functions in WebForms check whether such a form is already there, create one, remember it in a
// file-level pointer and call its Setup, which builds the address and starts loading. The page
// runs in the browser control that TWebForm::Build creates, so Build has to come before Setup.
// Closing carries consequences: the consent form may reset the login, and the terms form lets the
// game's login continue. Games reach all this through the hook slots filled at the end.
TSkinId WebFormSkinId = siSimpleForm;

namespace {

constexpr uint32_t kAllRoundedCorners = rcTopLeft | rcTopRight | rcBottomLeft | rcBottomRight;
// Modal results.
constexpr int32_t kResultOk = 2;
constexpr int32_t kResultCancel = 3;

// These pointers do not own the forms. A form that was closed but not yet freed can still be held
// here, so users also check Closed, and each destructor clears its pointer only while it still
// names that form.
TGameWebForm* g_gameWebForm = nullptr;
TGDPRForm* g_gdprForm = nullptr;
TGameTermsForm* g_gameTermsForm = nullptr;

UnicodeString LanguageCode()
{
    return UnicodeString(I18NLanguageCodes[CurrentI18NLanguage]);
}

// Nil while there is no application object, so callers check the result before using it.
TLoginServices* Login()
{
    TMainApplication* application = MainApplication();
    return application ? application->LoginServices() : nullptr;
}

UnicodeString UserUid()
{
    TLoginServices* login = Login();
    return login ? login->Uid() : UnicodeString();
}

// "https://" + the platform's API host + the path, "in_quarrow=1" and the
// language appended.
UnicodeString PlatformPageUrl(std::u16string_view path)
{
    UnicodeString host;
    if (GlobalConfig && GlobalConfig->TolvaConfig())
        host = GlobalConfig->TolvaConfig()->GetApiHost();
    UnicodeString url = u"https://" + host + UnicodeString(path);
    url = AppendUrlParam(url, u"in_quarrow", u"1");
    return AppendUrlParam(url, u"lang", LanguageCode());
}

// A form without a game reports ZeroGameId, so its statistics can still be sent.
TGameId GameIdOf(TBaseGame* game)
{
    return game ? game->GetGameKey() : ZeroGameId;
}

void SendStat(int32_t eventId, const TGameId& gameId, uint64_t tag, uint64_t tag2, uint64_t tag3)
{
    if (TMainApplication* application = MainApplication())
        application->SendStatEvent(eventId, gameId, tag, tag2, tag3, 0, 0, UnicodeString());
}

// A closed form that still waits to be freed does not count as shown and so does not block a new
// one.
bool IsShown(TForm* form)
{
    return form && !form->Closed && form->GetVisible();
}

} // namespace

// ---------------------------------------------------------------------------
// TWebForm

void TWebForm::Build()
{
    TQuarrowShowcaseChromeControlForm::Build();
    // The form is the control's parent and owns it from here on; chromeControl_ is only a
    // reference to it.
    chromeControl_ = New<TMainChromeControl>(this).release();
    chromeControl_->SetName(u"ChromeControl");
    chromeControl_->SetBounds(GetClientRect());
    chromeControl_->AnchorToParent(kAnchorRight | kAnchorBottom, 1.0f);
    // Popups leave the form only through the URL-opening policy.
    chromeControl_->OpenPopupUrlsChecked = true;
    chromeControl_->SetResourceLoader(rlkPrimary,
                                      AsResourceLoader(NewIntf<TMainResourceLoader>(chromeControl_)));
    chromeControl_->OnBeforeClose = {this, &TWebForm::OnBrowserBeforeClose};
    SetFocusedElement(chromeControl_);
}

uint32_t TWebForm::GetCaptionButtons()
{
    return cbClose;
}

uint32_t TWebForm::GetCaptionButtonStyle()
{
    return cbClose;
}

// Square corners while the form is expanded, all four rounded otherwise.
uint32_t TWebForm::GetRoundedCorners()
{
    return FormState == fsExpanded ? 0 : kAllRoundedCorners;
}

uint32_t TWebForm::GetWindowFlags()
{
    return TQuarrowShowcaseChromeControlForm::GetWindowFlags() | wfEscapeCloses;
}

TChromeControl* TWebForm::GetChromeControl()
{
    return chromeControl_;
}

// Without the control, before Build, nothing happens. The browser is created first, then given its
// address, then told to load.
void TWebForm::LoadPage(const UnicodeString& url)
{
    if (!chromeControl_)
        return;
    chromeControl_->CreateBrowser();
    chromeControl_->SetInitialMainFrameUrl(url);
    chromeControl_->LoadMainFrame();
}

// Needs the control, so the forms call it after TWebForm::Build; earlier it would silently bind
// nothing.
void TWebForm::BindPageHeader()
{
    if (chromeControl_)
        chromeControl_->OnLoadEnd = {this, &TWebForm::OnPageLoaded};
}

// Frame and status are not looked at: each load end the control reports asks for the header again,
// so it follows the user to another page.
void TWebForm::OnPageLoaded(TMainChromeControl*, const TIntf<ICefBrowser>&, const TIntf<ICefFrame>&, int32_t)
{
    RequestPageHeader(this, chromeControl_, true);
}

// The sizes given are those of the page area; CenterOn wants the whole window, so the frame and
// caption are added first.
void TWebForm::CenterOnForm(TForm* parent, int32_t clientWidth, int32_t clientHeight)
{
    CenterOn(FormSizeForClient(clientWidth, clientHeight), parent, cmParent, 0);
}

// The browser can go first, for instance when the page closes its own window, and then takes the
// form along. When the form is already closing, the browser's end is only a result of that, and a
// second Close would replace the modal result.
void TWebForm::OnBrowserBeforeClose(TMainChromeControl*, const TIntf<ICefBrowser>&)
{
    if (!Closed && !Destroying)
        Close(kResultCancel);
}

// ---------------------------------------------------------------------------
// TGameWebForm

TGameWebForm::~TGameWebForm()
{
    // The timer pool would otherwise go on calling a freed form.
    SubscribeShowTimer(false);
    // CloseGameWebForm may already have cleared the pointer and a newer form taken its place; that
    // one must stay registered.
    if (g_gameWebForm == this)
        g_gameWebForm = nullptr;
}

TPoint TGameWebForm::GetDefaultSize()
{
    return TPoint{kGameWebFormClientWidth, kGameWebFormClientHeight};
}

void TGameWebForm::Build()
{
    const TPoint client = GetDefaultSize();
    // The size is set before the base builds, so the browser control is created with the final
    // client area.
    CenterOnForm(ParentForm, client.X, client.Y);
    TWebForm::Build();
    BindPageHeader();
    SetSizeConstraints(FormSizeForClient(kGameWebFormMinClientSize, kGameWebFormMinClientSize), TPoint{});
}

void TGameWebForm::Setup(TBaseGame* game, const UnicodeString& url, const UnicodeString& caption,
                         int32_t mode)
{
    // An empty caption falls back to the register text with the game's title, and an empty address
    // to the game's own register page. With neither a caption nor a game the caption stays
    // untouched.
    game_ = game;
    if (!caption.empty())
        SetCaption(caption);
    else if (game)
        SetCaption(FormatI18NString(iRegisterInGame, {game->GetTitle()}));
    UnicodeString address = url;
    if (address.empty() && game)
        address = game->GetRegisterWebFormUrl();
    // The values are coded: a user id never adds a parameter of its own.
    address = SetUrlParam(address, u"mcid", UrlEncodeForm(UserUid(), false), true);
    address = SetUrlParam(address, u"lang", LanguageCode(), true);
    // Loading starts before the form is shown, so in the delayed mode the page uses the delay to
    // load out of sight.
    LoadPage(address);
    // The delay applies only with a game; without one the form is shown at once even when the
    // delayed mode was asked for.
    if (mode == kWebFormShowDelayed && game) {
        // ProcessClockMs returns a stored time, so it is refreshed first; an old value would
        // shorten the delay.
        UpdateProcessClock();
        showDueAt_ = ProcessClockMs() + kGameWebFormShowDelay;
        // Zero stands for "nothing to show" in OnShowTimer, so a due time that happens to be 0 is
        // moved to 1.
        if (showDueAt_ == 0)
            showDueAt_ = 1;
        SubscribeShowTimer(true);
        return;
    }
    ShowNow();
}

// The form may already be modal when the timer comes round, and then it is not shown a second
// time.
void TGameWebForm::ShowNow()
{
    if (!IsModalForm())
        ShowModal(nullptr);
}

void TGameWebForm::OnShowTimer(TTimerPool*)
{
    // Called at each tick of the pool; ticks before the due time do nothing.
    if (showDueAt_ == 0 || ProcessClockMs() < showDueAt_)
        return;
    // The waiting state is cleared before the form is shown, so a later tick cannot show it again.
    showDueAt_ = 0;
    SubscribeShowTimer(false);
    // The cursor is restored even when the form was closed during the delay.
    if (Application)
        Application->SetCursorShape(crDefault);
    if (!Closed)
        ShowNow();
}

void TGameWebForm::SubscribeShowTimer(bool on)
{
    TTimerPool* pool = GetTimerPool45();
    // The flag keeps the form subscribed at most once and makes repeated calls harmless, so the
    // destructor can unsubscribe without knowing whether a delay was running.
    if (!pool || on == showSubscribed_)
        return;
    if (on)
        pool->Subscribe(this, {this, &TGameWebForm::OnShowTimer});
    else
        pool->Unsubscribe(this);
    showSubscribed_ = on;
}

// ---------------------------------------------------------------------------
// TTolvaWebForm

void TTolvaWebForm::Release()
{
    // The members are still read after the base's Release, which relies on the form being freed
    // later and not within that call.
    TWebForm::Release();
    // The closing event is sent once however often Release is called, and not at all while the
    // application is shutting down.
    if (closeStatSent_ || !Application || Application->Terminated())
        return;
    closeStatSent_ = true;
    TLoginServices* login = Login();
    // The state is read at the moment of release; 0 is sent when there is no login or no state.
    const int32_t authState = login && login->AuthState() ? login->AuthState()->State : 0;
    SendStat(GetCloseStatEventId(), GameIdOf(game_), static_cast<uint64_t>(authState), 0,
             static_cast<uint64_t>(ModalResult));
}

// ---------------------------------------------------------------------------
// TGDPRForm

TGDPRForm::~TGDPRForm()
{
    if (g_gdprForm == this)
        g_gdprForm = nullptr;
}

void TGDPRForm::Build()
{
    // The event is sent when the form is built, before its page is loaded or the form is visible.
    if (TMainApplication* application = MainApplication())
        application->SendSimpleStatEvent(kStatGDPRFormShown);
    TTolvaWebForm::Build();
    BindPageHeader();
}

void TGDPRForm::Setup()
{
    CenterOnForm(Application ? Application->MainForm() : nullptr, kTolvaWebFormClientWidth,
                 kTolvaWebFormClientHeight);
    SetCaption(Application ? Application->GetLocalizedText(iAppTitle) : UnicodeString());
    LoadPage(PlatformPageUrl(u"/quarrow/migrate/"));
}

bool TGDPRForm::HandleCloseButton()
{
    // The terms are accepted before Close, because Close resets the login when it finds them not
    // accepted. Only a signed-in user with an id can accept. A close that does not come through
    // here, such as the browser's own, goes to that check without accepting.
    TLoginServices* login = Login();
    if (login && login->UserInfo() && !login->Uid().empty())
        login->UserInfo()->AcceptTermsLocally();
    Close(kResultOk);
    return true;
}

void TGDPRForm::Close(int32_t modalResult)
{
    TTolvaWebForm::Close(modalResult);
    // The base's Close runs on each call, but the check of the terms only on the first, so a
    // repeated close cannot reset a login made since.
    if (closeHandled_)
        return;
    closeHandled_ = true;
    TLoginServices* login = Login();
    if (!login || !login->UserInfo() || !login->AuthState())
        return;
    // Leaving the consent page without accepting ends the session.
    if (!IsTermsAccepted(login->UserInfo(), true))
        login->AuthState()->Reset(tasNone, 0, 0, 0);
}

// The given size is kept, but the form is centred on the main window again whatever the second
// argument says.
void TGDPRForm::PlaceForm(TPoint size, bool)
{
    CenterOn(size, Application ? Application->MainForm() : nullptr, cmParent, 0);
}

// ---------------------------------------------------------------------------
// TGameTermsForm

TGameTermsForm::~TGameTermsForm()
{
    if (g_gameTermsForm == this)
        g_gameTermsForm = nullptr;
}

void TGameTermsForm::Build()
{
    if (TMainApplication* application = MainApplication())
        application->SendSimpleStatEvent(kStatGameTermsFormShown);
    TTolvaWebForm::Build();
    BindPageHeader();
}

void TGameTermsForm::Setup(TBaseGame* game, const UnicodeString& clientId, int32_t action)
{
    game_ = game;
    // Kept for HandleCloseButton, which passes it to the game when the login goes on.
    action_ = action;
    CenterOnForm(ParentForm, kTolvaWebFormClientWidth, kTolvaWebFormClientHeight);
    SetCaption(UnicodeString());
    // The client id comes from the platform's answer: coded, it stays one
    // value.
    LoadPage(AppendUrlParam(PlatformPageUrl(u"/quarrow/project_terms/"), u"client_id",
                            UrlEncodeForm(clientId, false)));
    LogMessage(GlobalLogger,
               u"Try show game terms GameId=" + GameIdToStr(GameIdOf(game)) + u" ClientId=" + clientId);
}

bool TGameTermsForm::HandleCloseButton()
{
    // The terms form is closed before the game continues, so that whatever the login shows next
    // does not meet it still open. continued_ lets a second press close without requesting the
    // login twice. Other ways of closing do not continue the login from here.
    Close(kResultOk);
    if (!continued_ && game_) {
        continued_ = true;
        game_->RequestGameLogin(action_);
    }
    return true;
}

// ---------------------------------------------------------------------------
// The entry points

namespace WebForms {

TGameWebForm* GameWebForm()
{
    return g_gameWebForm;
}

TGDPRForm* GDPRForm()
{
    return g_gdprForm;
}

TGameTermsForm* GameTermsForm()
{
    return g_gameTermsForm;
}

void ShowGameWebForm(TBaseGame* game, const UnicodeString& url, const UnicodeString& caption, bool delayed,
                     bool registered, bool modal)
{
    // A form the user closed waits for the forms pass; it is not shown again.
    if (g_gameWebForm && !g_gameWebForm->Closed) {
        // The open form only comes to the front: the new address, caption and mode are dropped,
        // and no statistics event is sent.
        g_gameWebForm->Activate();
        return;
    }
    SendStat(registered ? kStatGameWebFormRegistered : kStatGameWebForm, GameIdOf(game), 0, 0, 0);
    TGameWebForm* form =
        New<TGameWebForm>(WebFormSkinId, Application ? Application->MainForm() : nullptr).release();
    // Remembered before Setup, which may already show the form, so a call arriving meanwhile finds
    // this form instead of making another.
    g_gameWebForm = form;
    form->SetName(u"GameWebForm");
    form->Setup(game, url, caption, delayed ? kWebFormShowDelayed : kWebFormShowNow);
    // Comes last, and the form is not touched afterwards, since it may be closed and gone when the
    // call returns.
    if (modal)
        form->ExecuteModal();
}

void CloseGameWebForm()
{
    // The pointer is emptied before the release, so the next ShowGameWebForm makes a new form even
    // while the old one waits to be freed.
    TForm* form = g_gameWebForm;
    g_gameWebForm = nullptr;
    TForm::ReleaseAndNil(form);
}

void ShowGDPRForm()
{
    if (IsShown(g_gdprForm)) {
        LogError(GlobalLogger.load(), u"GDPR already shown");
        return;
    }
    TForm* owner = Application ? Application->MainForm() : nullptr;
    if (!owner) {
        LogError(GlobalLogger.load(), u"ShowGDPRForm: no main window");
        return;
    }
    // The form locks its owner, and an owner takes one lock form at a time; a second request is
    // logged and dropped.
    if (owner->HasLockForm()) {
        LogError(GlobalLogger.load(), owner->Name + u" already has lock form");
        return;
    }
    TGDPRForm* form = New<TGDPRForm>(WebFormSkinId, owner).release();
    g_gdprForm = form;
    form->Setup();
    form->ShowLocked(nullptr);
    form->Activate();
}

void CloseGDPRForm()
{
    // Releases the form without HandleCloseButton, so this path does not accept the terms for the
    // user.
    if (g_gdprForm && !g_gdprForm->Closed)
        g_gdprForm->Release();
}

// Unlike the consent form this one locks the window the caller names, not always the main window.
// The same refusals apply, each with its Error line.
void ShowGameTermsForm(TForm* owner, TBaseGame* game, const UnicodeString& clientId, int32_t action)
{
    if (IsShown(g_gameTermsForm)) {
        LogError(GlobalLogger.load(), u"TGameTermsForm already shown");
        return;
    }
    if (!owner) {
        LogError(GlobalLogger.load(), u"ShowGameTermsForm: no owner form");
        return;
    }
    if (owner->HasLockForm()) {
        LogError(GlobalLogger.load(), owner->Name + u" already has lock form");
        return;
    }
    TGameTermsForm* form = New<TGameTermsForm>(WebFormSkinId, owner).release();
    g_gameTermsForm = form;
    form->Setup(game, clientId, action);
    form->ShowLocked(nullptr);
}

bool IsGameTermsFormShown()
{
    return IsShown(g_gameTermsForm);
}

} // namespace WebForms

// ---------------------------------------------------------------------------
// The game UI hooks

namespace {

// The object behind the slots.
class TWebFormHooks
{
public:
    void ShowGameWebForm(TBaseGame* game, const UnicodeString& url, const UnicodeString& caption,
                         bool delayed, bool registered, bool modal)
    {
        WebForms::ShowGameWebForm(game, url, caption, delayed, registered, modal);
    }
    void ShowGameTermsForm(TForm* owner, TBaseGame* game, const UnicodeString& clientId, int32_t action)
    {
        WebForms::ShowGameTermsForm(owner, game, clientId, action);
    }
    void ShowGDPRForm() { WebForms::ShowGDPRForm(); }
    void CloseGDPRForm() { WebForms::CloseGDPRForm(); }
};

// One object for the whole run: its address is bound into the slots, and RemoveWebFormHooks later
// recognises its own entries by it.
TWebFormHooks& WebFormHooks()
{
    static TWebFormHooks hooks;
    return hooks;
}

} // namespace

void InstallWebFormHooks()
{
    // Whatever the four slots held before is replaced.
    TWebFormHooks* hooks = &WebFormHooks();
    TGameUiHooks& slots = GameUiHooks();
    slots.ShowGameWebForm = {hooks, &TWebFormHooks::ShowGameWebForm};
    slots.ShowGameTermsForm = {hooks, &TWebFormHooks::ShowGameTermsForm};
    slots.ShowGDPRForm = {hooks, &TWebFormHooks::ShowGDPRForm};
    slots.CloseGDPRForm = {hooks, &TWebFormHooks::CloseGDPRForm};
}

void RemoveWebFormHooks()
{
    void* hooks = &WebFormHooks();
    TGameUiHooks& slots = GameUiHooks();
    // A slot is emptied only while it still points to this object, so a handler that someone else
    // put there later stays in place.
    if (slots.ShowGameWebForm.Data() == hooks)
        slots.ShowGameWebForm = nullptr;
    if (slots.ShowGameTermsForm.Data() == hooks)
        slots.ShowGameTermsForm = nullptr;
    if (slots.ShowGDPRForm.Data() == hooks)
        slots.ShowGDPRForm = nullptr;
    if (slots.CloseGDPRForm.Data() == hooks)
        slots.CloseGDPRForm = nullptr;
}
