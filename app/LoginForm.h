// TLoginForm, the login window: a dialog locked over the main window that
// shows the platform's login page in its browser while nobody is logged in
// (state 0) and a panel for every other state: "Logging in…" with the
// rotating arc (1, 2, 3, 7), the network error with its retry countdown and
// cancel button (6), wrong credentials with a Continue button (5), and for
// a platform that requires a newer client (8) "Login unavailable" with a
// Close button; none in state 4. The login controller makes it when the
// state leaves 4 and closes it when the state reaches 4; its caption's close
// button closes it only in state 8 (in state 0 it reloads the login page).
// Closed outside state 4, the window ends the program.
//
// The login page ends at "/quarrow/login_finished/" on the api host: both
// the before-browse hook and the redirect hook (the browser's IO thread)
// see that address and post a TLoginFinishedEvent; the first one handled
// starts the cookie login (or, with "not_found=1", shows wrong
// credentials).
//
// Main thread only, except OnLoginPageUrl from the redirect hook.
#pragma once

#include "app/ChromeControlForm.h"
#include "app/MainChromeControl.h"
#include "base/core/CoreTypes.h"
#include "texts/I18N.h"
#include "ui/framework/forms/FormThreadEvents.h"

#include <cstdint>

class TButton;
class TCircleWaitingAnimation;
class THtmlLabel;
class TLogin;
class TMainChromeControl;
class TPanel;

// The login window's client size (96-dpi units) and corner radius bits.
inline constexpr double kLoginFormClientWidth = 500;
inline constexpr double kLoginFormClientHeight = 340;

class TLoginForm : public TQuarrowShowcaseChromeControlForm
{
    QS_CLASS(TLoginForm, TQuarrowShowcaseChromeControlForm)

    // The end of the login page, handed to the window on the main thread.
    class TLoginFinishedEvent : public TFormThreadEvent
    {
        QS_CLASS(TLoginFinishedEvent, TFormThreadEvent)

        TLoginFinishedEvent(TForm* form, int64_t formSerial, const UnicodeString& url, bool notFound,
                            bool remigrate)
            : TFormThreadEvent(form, formSerial), Url(url), NotFound(notFound), Remigrate(remigrate)
        {
        }
        // Not while the browser library's loop work runs: the cookie login
        // reads the browser's store, which cannot answer from inside it.
        bool CanFire() override;
        // Only for a TLoginForm.
        void FireForForm() override;

        UnicodeString Url;
        bool NotFound;
        bool Remigrate;
    };

    using TQuarrowShowcaseChromeControlForm::TQuarrowShowcaseChromeControlForm;

    // Clears the controller's reference when it is this window.
    void BeforeDestruction() override;
    void Build() override;
    uint32_t GetRoundedCorners() override;
    TChromeControl* GetChromeControl() override;
    // Always handled: in state 0 the panels are updated (the login page
    // reloads); in state 8 the window closes (the program ends: nothing else
    // can happen there); otherwise nothing.
    bool HandleCloseButton() override;
    // The keyboard's close command (Alt+F4) closes the window, which ends
    // the program unless the user is signed in.
    bool KeyDown(TKeyCommand command) override;

    // The panel of the controller's state, which takes the focus (the
    // browser in state 0, the panel's button where it has one); the browser
    // loads the login page in state 0 and "about:blank" otherwise.
    void UpdateStatePanels();
    // In state 6: the retry button counts down; 0 or less retries.
    void ShowRetryCountdown(int32_t seconds);
    // Posts the finished event for the login page's end; true when the
    // address is that end (the navigation is then cancelled).
    bool OnLoginPageUrl(const UnicodeString& url);
    // Once per shown login page: wrong credentials ("not_found") or the
    // cookie login; the browser goes to "about:blank".
    void HandleLoginFinished(bool notFound, bool remigrate, const UnicodeString& url);

    TPanel* StateNonePanel = nullptr;
    TMainChromeControl* WebControl = nullptr;
    TPanel* StateAuthorizingPanel = nullptr;
    TCircleWaitingAnimation* WaitingAnimation = nullptr;
    THtmlLabel* AuthorizingLabel = nullptr;
    TPanel* StateNetworkErrorPanel = nullptr;
    THtmlLabel* NetworkErrorLabel = nullptr;
    TButton* NetworkErrorRetryButton = nullptr;
    TButton* NetworkErrorCancelButton = nullptr;
    TPanel* WrongCredentialsPanel = nullptr;
    THtmlLabel* WrongCredentialsLabel = nullptr;
    TButton* WrongCredentialsContinue = nullptr;
    TPanel* NewVersionPanel = nullptr;
    THtmlLabel* NewVersionLabel = nullptr;
    TButton* NewVersionCloseButton = nullptr;
    double ClientWidth = kLoginFormClientWidth;
    double ClientHeight = kLoginFormClientHeight;
    UnicodeString LoginPageUrl;
    bool LoginFinishedHandled = false;

private:
    int32_t State() const;
    TPanel* NewStatePanel(const UnicodeString& name);
    void BuildAuthorizingPanel();
    void BuildNetworkErrorPanel();
    // A panel with its label over one button, centred: wrong credentials
    // (5) and a required newer client (8).
    void BuildOneButtonPanel(const UnicodeString& name, TPanel*& panel, THtmlLabel*& label,
                             const UnicodeString& labelName, TI18N text, TButton*& button,
                             const UnicodeString& buttonName, TI18N caption, TNotifyEvent onClick);
    // The label centred over the band 45 to 10 units above the buttons' top.
    void PlaceLabel(THtmlLabel* label, TPanel* panel, double buttonsTop);
    void OnBeforeClose(TMainChromeControl* sender, const TIntf<ICefBrowser>& browser);
    bool OnBeforeBrowse(TMainChromeControl* sender, const TIntf<ICefBrowser>& browser,
                        const TIntf<ICefFrame>& frame, const UnicodeString& url, bool isRedirect);
    void OnResourceRedirect(TMainChromeControl* sender, const TIntf<ICefBrowser>& browser,
                            const TIntf<ICefFrame>& frame, const UnicodeString& requestUrl,
                            UnicodeString& newUrl);
    void OnRetryClick(TObject* sender);
    void OnCancelClick(TObject* sender);
    void OnCloseClick(TObject* sender);
    void LoadStartAddress(const UnicodeString& url);

    // Captured at Build, for the events posted from the IO thread.
    int64_t serial_ = 0;
    UnicodeString apiHost_;
};

// The locale code of the UI language for the login page ("ru_RU", ...).
UnicodeString LoginPageLocale();
