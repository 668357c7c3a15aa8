// The login window.
#include "app/LoginForm.h"

#include "app/MainResourceLoader.h"
#include "base/debug/AddressLogText.h"
#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "browser/CEFUtil.h"
#include "games/Login.h"
#include "games/LoginForm.h"
#include "services/BaseAdUtil.h"
#include "services/Config.h"
#include "services/TolvaAuthState.h"
#include "services/TolvaConfig.h"
#include "services/WebServiceUtil.h"
#include "texts/I18N.h"
#include "ui/framework/app/Application.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/panels/Panel.h"
#include "ui/widgets/text/HtmlLabel.h"

#include <algorithm>

namespace {

// Design values (96-dpi units) of the panels.
constexpr double kArcSize = 2 * 42;
// Two of these and the gap between them take 2 * 140 + 12 = 292 units, so the network error panel
// centres them with 104 units on either side when it is 500 wide.
constexpr double kButtonWidth = 140;
constexpr double kButtonHeight = 32;
constexpr double kButtonGap = 12;
// The label's band: from this far above the buttons' top ...
constexpr double kLabelBandTop = 45;
// ... to this far above it.
constexpr double kLabelBandBottom = 10;
constexpr double kAuthorizingLabelHeight = 30;
// Counted from the arc's bottom: with the panel's middle at y = 170 the arc ends at 212 and the
// authorizing label covers 228 to 258.
constexpr double kAuthorizingLabelGap = 16;
constexpr uint32_t kAllCorners = rcTopLeft | rcTopRight | rcBottomLeft | rcBottomRight;
const UnicodeString kBlankUrl = u"about:blank";
// The ground of the skin's frame image under the page (siLoginFormLinux):
// what the login page's element shows before the page has painted.
constexpr TBGRAColor kPageGround = 0xFF282830;

} // namespace

// The language value is used directly as an index, so the code table has to stay in the order of
// the languages.
UnicodeString LoginPageLocale()
{
    return UnicodeString(I18NLocaleCodes[static_cast<size_t>(CurrentI18NLanguage)]);
}

// The loop check comes on top of the base class's own condition; both must hold.
bool TLoginForm::TLoginFinishedEvent::CanFire()
{
    return TFormThreadEvent::CanFire() && !IsCEFMessageLoopWorkRunning();
}

void TLoginForm::TLoginFinishedEvent::FireForForm()
{
    if (auto* form = dynamic_cast<TLoginForm*>(Form))
        form->HandleLoginFinished(NotFound, Remigrate, Url);
}

void TLoginForm::BeforeDestruction()
{
    // The reference is cleared only while it still names this window, so one that already points
    // to another login window stays. This happens before the inherited destruction, so the
    // controller cannot reach a half-destroyed form.
    if (TLogin* login = LoginController(); login && login->LoginForm == this)
        login->LoginForm = nullptr;
    TQuarrowShowcaseChromeControlForm::BeforeDestruction();
}

// Reads the controller afresh on each call and keeps no copy. Without a controller or its auth
// state the answer is tasNone, so the window then behaves as when nobody is logged in.
int32_t TLoginForm::State() const
{
    TLogin* login = LoginController();
    return login && login->AuthState ? login->AuthState->State : tasNone;
}

void TLoginForm::Build()
{
    // Placing and sizing the window comes first because NewStatePanel copies the form's current
    // bounds into each panel.
    CenterOn(FormSizeForClient(ClientWidth, ClientHeight), ParentForm, cmParent, 0);
    TQuarrowShowcaseChromeControlForm::Build();
    SetCaption(GetI18NString(iAppTitle) + u" - " + GetI18NString(iLoginCaption));
    // The serial and the api host must be set before CreateBrowser below: the redirect hook can
    // call OnLoginPageUrl on the IO thread, and that reads both.
    serial_ = Serial;
    TBaseTolvaConfig* tolva = GlobalConfig->TolvaConfig();
    apiHost_ = tolva->GetApiHost();
    TLogin* login = LoginController();
    const UnicodeString state = login ? login->GetLoginPageState() : UnicodeString();
    const UnicodeString adId =
        GlobalConfig->AdClient() ? GlobalConfig->AdClient()->GetAdId() : UnicodeString();
    // The rewrite rules get the complete address, with locale, ad id and state already in it. A
    // missing controller or ad client only leaves its part empty. apiHost_ keeps the configured
    // host, and OnLoginPageUrl compares against that.
    LoginPageUrl =
        GlobalConfig->RewriteUrls()->Apply(BuildLoginPageUrl(apiHost_, LoginPageLocale(), adId, state));

    StateNonePanel = NewStatePanel(u"StateNonePanel");
    WebControl = New<TMainChromeControl>(StateNonePanel).release();
    WebControl->SetName(u"WebControl");
    WebControl->SetBounds(StateNonePanel->Bounds);
    WebControl->AnchorSides(StateNonePanel, 1, 1, 1, 1);
    // The element's cover takes its colour from this skin field as long as its alpha is not 0, so
    // the wait for the login page shows the dark ground instead of white.
    if (auto* skin = dynamic_cast<TChromeControlSkin*>(WebControl->Skin))
        skin->BackgroundColor = kPageGround;
    WebControl->SetResourceLoader(rlkPrimary, AsResourceLoader(NewIntf<TMainResourceLoader>(WebControl)));
    // The hooks are set before the browser exists so that none of its events can come too early
    // for them.
    WebControl->OnBeforeClose = {this, &TLoginForm::OnBeforeClose};
    WebControl->OnBeforeBrowse = {this, &TLoginForm::OnBeforeBrowse};
    WebControl->OnResourceRedirect = {this, &TLoginForm::OnResourceRedirect};
    // No login address is given yet; UpdateStatePanels loads it when the state is tasNone.
    WebControl->CreateBrowser();

    BuildAuthorizingPanel();
    BuildNetworkErrorPanel();
    // Continue is wired to OnCancelClick, so it goes through the controller's Cancel like the
    // network error panel's cancel button.
    BuildOneButtonPanel(u"WrongCredentialsPanel", WrongCredentialsPanel, WrongCredentialsLabel,
                        u"WrongCredentialsLabel", iWrongCredentials, WrongCredentialsContinue,
                        u"WrongCredentialsContinue", iContinue, {this, &TLoginForm::OnCancelClick});
    // The platform requires a newer client: nothing to do here but leave.
    BuildOneButtonPanel(u"NewVersionPanel", NewVersionPanel, NewVersionLabel, u"NewVersionLabel",
                        iAuthNetworkError, NewVersionCloseButton, u"NewVersionCloseButton", iClose,
                        {this, &TLoginForm::OnCloseClick});
}

// Makes a panel that fills the form and starts hidden; UpdateStatePanels is what shows it. The
// members hold plain pointers: release() gives up ownership here and nothing in this class deletes
// them.
TPanel* TLoginForm::NewStatePanel(const UnicodeString& name)
{
    TPanel* panel = New<TPanel>(this).release();
    panel->SetName(name);
    panel->SetBounds(GetBoundsRect());
    panel->AnchorSides(nullptr, 1, 1, 1, 1);
    panel->SetVisible(false);
    return panel;
}

// The icon, the second image panel and the animation share one square of 84 units around the
// panel's middle. In a 500 by 340 panel at the origin that is 208 to 292 across and 128 to 212
// down, with the label across the full width below it.
void TLoginForm::BuildAuthorizingPanel()
{
    StateAuthorizingPanel = NewStatePanel(u"StateAuthorizingPanel");
    const TRectD c = StateAuthorizingPanel->GetBoundsRect96();
    const double cx = (c.Left + c.Right) / 2;
    const double cy = (c.Top + c.Bottom) / 2;
    const TRectD arc{cx - kArcSize / 2, cy - kArcSize / 2, cx + kArcSize / 2, cy + kArcSize / 2};
    TImagePanel* icon = New<TImagePanel>(StateAuthorizingPanel, siAuthIconPanel).release();
    icon->SetName(u"AuthIconPanel");
    icon->SetBounds96(arc);
    TImagePanel* back = New<TImagePanel>(StateAuthorizingPanel).release();
    back->SetBounds96(arc);
    WaitingAnimation = New<TCircleWaitingAnimation>(StateAuthorizingPanel).release();
    WaitingAnimation->SetName(u"WaitingAnimation");
    WaitingAnimation->SetBounds96(arc);
    AuthorizingLabel = New<THtmlLabel>(StateAuthorizingPanel, siCenteredTextHtml).release();
    AuthorizingLabel->SetName(u"AuthorizingLabel");
    AuthorizingLabel->SetBounds96(TRectD{c.Left, arc.Bottom + kAuthorizingLabelGap, c.Right,
                                         arc.Bottom + kAuthorizingLabelGap + kAuthorizingLabelHeight});
    AuthorizingLabel->SetMarkup(GetI18NString(iAuthInProgress));
}

// Works in two passes: the label first gets the full panel width and is measured, then it shrinks
// to its content and is centred. A content width of 200 in a panel from 0 to 500 gives 150 to 350;
// wider content is held to the panel's width. The markup must be set before the call, or there is
// nothing to measure.
void TLoginForm::PlaceLabel(THtmlLabel* label, TPanel* panel, double buttonsTop)
{
    const TRectD c = panel->GetBoundsRect96();
    label->SetBounds96(TRectD{c.Left, buttonsTop - kLabelBandTop, c.Right, buttonsTop - kLabelBandBottom});
    const double width = std::min(label->GetContentSize().X, c.Right - c.Left);
    const double left = (c.Left + c.Right - width) / 2;
    label->SetBounds96(TRectD{left, buttonsTop - kLabelBandTop, left + width, buttonsTop - kLabelBandBottom});
}

void TLoginForm::BuildNetworkErrorPanel()
{
    StateNetworkErrorPanel = NewStatePanel(u"StateNetworkErrorPanel");
    const TRectD c = StateNetworkErrorPanel->GetBoundsRect96();
    // The buttons start at the panel's middle and hang below it, which leaves the space above for
    // the label.
    const double top = (c.Top + c.Bottom) / 2;
    const double left = (c.Left + c.Right - 2 * kButtonWidth - kButtonGap) / 2;
    NetworkErrorRetryButton = New<TButton>(StateNetworkErrorPanel, siDialogButton1).release();
    NetworkErrorRetryButton->SetName(u"NetworkErrorRetryButton");
    NetworkErrorRetryButton->SetCaption(GetI18NString(iRetry));
    NetworkErrorRetryButton->SetBounds96(TRectD{left, top, left + kButtonWidth, top + kButtonHeight});
    NetworkErrorRetryButton->OnClick = {this, &TLoginForm::OnRetryClick};
    // In a panel 500 wide, retry covers 104 to 244 and cancel 256 to 396.
    const double cancelLeft = left + kButtonWidth + kButtonGap;
    NetworkErrorCancelButton = New<TButton>(StateNetworkErrorPanel, siMsgButtonGray).release();
    NetworkErrorCancelButton->SetName(u"NetworkErrorCancelButton");
    NetworkErrorCancelButton->SetCaption(GetI18NString(iCancel));
    NetworkErrorCancelButton->SetBounds96(
        TRectD{cancelLeft, top, cancelLeft + kButtonWidth, top + kButtonHeight});
    NetworkErrorCancelButton->OnClick = {this, &TLoginForm::OnCancelClick};
    NetworkErrorLabel = New<THtmlLabel>(StateNetworkErrorPanel, siMessageFormSingleLineTextHtml).release();
    NetworkErrorLabel->SetName(u"NetworkErrorLabel");
    NetworkErrorLabel->SetMarkup(GetI18NString(iAuthNetworkError));
    PlaceLabel(NetworkErrorLabel, StateNetworkErrorPanel, top);
}

// The panel, label and button are handed back through references to the form's members, which
// UpdateStatePanels later shows and focuses. The single button is centred: in a panel 500 wide it
// covers 180 to 320.
void TLoginForm::BuildOneButtonPanel(const UnicodeString& name, TPanel*& panel, THtmlLabel*& label,
                                     const UnicodeString& labelName, TI18N text, TButton*& button,
                                     const UnicodeString& buttonName, TI18N caption, TNotifyEvent onClick)
{
    panel = NewStatePanel(name);
    const TRectD c = panel->GetBoundsRect96();
    const double top = (c.Top + c.Bottom) / 2;
    const double left = (c.Left + c.Right - kButtonWidth) / 2;
    button = New<TButton>(panel, siDialogButton1).release();
    button->SetName(buttonName);
    button->SetCaption(GetI18NString(caption));
    button->SetBounds96(TRectD{left, top, left + kButtonWidth, top + kButtonHeight});
    button->OnClick = onClick;
    label = New<THtmlLabel>(panel, siMessageFormSingleLineTextHtml).release();
    label->SetName(labelName);
    label->SetMarkup(GetI18NString(text));
    PlaceLabel(label, panel, top);
}

// An expanded window gets square corners.
uint32_t TLoginForm::GetRoundedCorners()
{
    return FormState == fsExpanded ? 0 : kAllCorners;
}

TChromeControl* TLoginForm::GetChromeControl()
{
    return WebControl;
}

bool TLoginForm::HandleCloseButton()
{
    const int32_t state = State();
    // UpdateStatePanels does more than refresh here: it loads the login page again and lets its
    // end be handled once more.
    if (state == tasNone)
        UpdateStatePanels();
    else if (state == tasNewVersion)
        Close(1);
    return true;
}

bool TLoginForm::KeyDown(TKeyCommand command)
{
    // Unlike the caption's close button, the keyboard command does not look at the state.
    if (command == kcCloseWindow) {
        Close(1);
        return true;
    }
    return TQuarrowShowcaseChromeControlForm::KeyDown(command);
}

// The address becomes both the wanted and the fallback address of the element, so a later
// reconnect returns to it. That also makes "about:blank" work: LoadMainFrame does not count its
// scheme as loadable, falls back to the initial address, and finds "about:blank" there again.
void TLoginForm::LoadStartAddress(const UnicodeString& url)
{
    WebControl->SetInitialMainFrameUrl(url);
    WebControl->LoadMainFrame();
}

void TLoginForm::UpdateStatePanels()
{
    // The state is read once, so the panels, the browser's address and the focus all follow the
    // same value even if the controller moves on.
    const int32_t state = State();
    const bool none = state == tasNone;
    StateNonePanel->SetVisible(none);
    if (none) {
        // A newly loaded login page may finish once. Without this reset HandleLoginFinished would
        // ignore the end of a second attempt.
        LoginFinishedHandled = false;
        WebControl->SetVisible(true);
        LoadStartAddress(LoginPageUrl);
        SetFocusedElement(WebControl);
    } else {
        // The page is replaced as well as hidden, so the login page does not go on running behind
        // a panel.
        WebControl->SetVisible(false);
        LoadStartAddress(kBlankUrl);
    }
    StateAuthorizingPanel->SetVisible(IsAuthorizingState(state));
    StateNetworkErrorPanel->SetVisible(state == tasNetworkError);
    WrongCredentialsPanel->SetVisible(state == tasWrongCredentials);
    NewVersionPanel->SetVisible(state == tasNewVersion);
    // Focus moves only after the panels have been switched, so its target is on the visible one. A
    // state without a branch here leaves the focus where it was.
    if (IsAuthorizingState(state))
        SetFocusedElement(StateAuthorizingPanel);
    else if (state == tasNetworkError)
        SetFocusedElement(NetworkErrorRetryButton);
    else if (state == tasWrongCredentials)
        SetFocusedElement(WrongCredentialsContinue);
    else if (state == tasNewVersion)
        SetFocusedElement(NewVersionCloseButton);
    Invalidate();
}

void TLoginForm::ShowRetryCountdown(int32_t seconds)
{
    // A tick that arrives after the state has changed must neither alter the caption nor start
    // another retry.
    if (State() != tasNetworkError)
        return;
    // With 5 seconds left the caption reads "Retry (5)" in the UI language. At 0 the button is
    // clicked by code, so the automatic retry takes the same way through OnRetryClick as the
    // user's.
    if (seconds > 0)
        NetworkErrorRetryButton->SetCaption(GetI18NString(iRetry) + u" (" + IntToStr(seconds) + u")");
    else
        NetworkErrorRetryButton->Click();
}

// Called on the main thread from OnBeforeBrowse and on the IO thread from OnResourceRedirect, so
// it reads only what Build captured and leaves the work to a posted event. An address that is not
// the login page's end has no effect.
bool TLoginForm::OnLoginPageUrl(const UnicodeString& url)
{
    bool notFound = false;
    bool remigrate = false;
    if (!ParseLoginFinishedUrl(url, apiHost_, notFound, remigrate))
        return false;
    LogDebug(GlobalLogger, u"Finished due url=" + AddressLogText(url), u"TLoginForm");
    // The serial travels with the form pointer because the window may be gone by the time the
    // event is handled. The result is true even when nothing could be posted, so the end page
    // itself is not loaded.
    if (Application && Application->ThreadEventManager())
        Application->ThreadEventManager()->Post(
            New<TLoginFinishedEvent>(this, serial_, url, notFound, remigrate));
    return true;
}

void TLoginForm::HandleLoginFinished(bool notFound, bool remigrate, const UnicodeString&)
{
    // Both hooks may report the same login, so further events are dropped until UpdateStatePanels
    // shows the login page again.
    if (LoginFinishedHandled)
        return;
    LoginFinishedHandled = true;
    if (notFound) {
        LogError(GlobalLogger, u"\"Not found\" mode unsupported");
        if (TLogin* login = LoginController())
            login->AuthState->Reset(tasWrongCredentials, 0, 0, 0);
    } else if (TLogin* login = LoginController())
        login->StartWithCookies(remigrate);
    // Whichever way the login ended, the finished page leaves the browser.
    LoadStartAddress(kBlankUrl);
}

void TLoginForm::OnBeforeClose(TMainChromeControl*, const TIntf<ICefBrowser>&)
{
    // While the window is already closing, the end of its browser is expected. Otherwise the
    // browser went away by itself and takes the window with it, with result 3 instead of the 1
    // used by the buttons and the keyboard.
    if (!Closed && ModalResult == 0)
        Close(3);
}

bool TLoginForm::OnBeforeBrowse(TMainChromeControl*, const TIntf<ICefBrowser>&, const TIntf<ICefFrame>&,
                                const UnicodeString& url, bool)
{
    return OnLoginPageUrl(url);
}

void TLoginForm::OnResourceRedirect(TMainChromeControl*, const TIntf<ICefBrowser>&, const TIntf<ICefFrame>&,
                                    const UnicodeString&, UnicodeString& newUrl)
{
    // This hook has no result with which to cancel, so it swaps the target address instead.
    // TBeforeBrowseThreadEvent recognises kNowhereUrl and stops a navigation to it.
    if (OnLoginPageUrl(newUrl))
        newUrl = UnicodeString(kNowhereUrl);
}

// Also reached without a user, when ShowRetryCountdown runs out and clicks the button.
void TLoginForm::OnRetryClick(TObject*)
{
    if (TLogin* login = LoginController())
        login->Retry();
}

void TLoginForm::OnCloseClick(TObject*)
{
    Close(1);
}

// Shared by the network error panel's cancel button and the wrong credentials panel's Continue.
void TLoginForm::OnCancelClick(TObject*)
{
    if (TLogin* login = LoginController())
        login->Cancel();
}
