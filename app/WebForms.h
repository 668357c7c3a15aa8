// The web forms (unit WebForms): small dialogs over the main window whose
// whole content is one platform page in a TMainChromeControl named
// "ChromeControl" with the launcher's page bridge (TMainResourceLoader).
// Popups and page links leave them only through the URL-opening policy
// (OpenUrlChecked). Each takes its final size and caption from the page's
// header comment (TChromeControlForm::ApplyPageHeader) once the page loaded.
//
// - TGameWebForm: a game's registration page (event 1069 when opened for a
//   registered game, else 556). Caption: the given one, else text 56 with
//   the game's title; URL: the given one, else the game's registration URL,
//   with "mcid" (the user's Uid) and "lang" (the UI language) replaced in
//   place or appended. Mode 2 (delayed) with a game shows it 3000 ms later
//   on the process clock (and resets the cursor), else at once; a modal one
//   blocks in ExecuteModal.
// - TGDPRForm: the account-migration consent page
//   "https://<api host>/quarrow/migrate/?in_quarrow=1&lang=<code>", the main
//   window's lock form (event 1023 when built). Its close button marks the
//   terms accepted locally for a signed-in user and closes with result 2
//   (Ok); the first Close while the terms are not accepted logs the user
//   out (auth state reset to 0). CloseGDPRForm only releases it.
// - TGameTermsForm: a game project's terms page
//   "https://<api host>/quarrow/project_terms/?in_quarrow=1&lang=<code>&
//   client_id=<id>" as its owner's lock form (event 1063 when built). Its
//   close button closes with result 2 and, the first time, continues the
//   game's login with the stored action.
// - The two share TTolvaWebForm: on its first release, unless the
//   application is terminating, event GetCloseStatEventId (1040 consent,
//   1062 terms) with the game id and the tags (auth state, 0, modal result).
//
// Every form is single-instance: one process-wide reference each, set by
// the show operation, cleared by the form's destructor. A form that is
// closed (released) no longer counts as shown. A second request logs
// "GDPR already shown" / "TGameTermsForm already shown" (Error) or brings
// the game web form forward; a lock form is never shown over an owner that
// has one: the Error line is the owner's name + " already has lock form".
// The browser's before-close closes a form with result 3 (Cancel).
//
// The login state comes from the application's login services
// (TMainApplication::LoginServices). Main thread only.
#pragma once

#include "app/ChromeControlForm.h"
#include "base/core/CoreTypes.h"
#include "base/core/Interfaces.h"
#include "ui/framework/SkinKinds.h"

#include <cstdint>

struct ICefBrowser;
struct ICefFrame;
class TBaseGame;
class TMainChromeControl;
class TTimerPool;

// The skin of every web form; start-up sets siSimpleFormLinux for the
// Linux look (siSimpleForm until then).
extern TSkinId WebFormSkinId;

// Statistics events of the web forms.
inline constexpr int32_t kStatGameWebFormRegistered = 1069;
inline constexpr int32_t kStatGameWebForm = 556;
inline constexpr int32_t kStatGDPRFormShown = 1023;
inline constexpr int32_t kStatGDPRFormClosed = 1040;
inline constexpr int32_t kStatGameTermsFormShown = 1063;
inline constexpr int32_t kStatGameTermsFormClosed = 1062;
// The delayed game web form shows this many ms after it was asked for.
inline constexpr int64_t kGameWebFormShowDelay = 3000;
// Client sizes (design units).
inline constexpr int32_t kGameWebFormClientWidth = 324;
inline constexpr int32_t kGameWebFormClientHeight = 331;
inline constexpr int32_t kGameWebFormMinClientSize = 150;
inline constexpr int32_t kTolvaWebFormClientWidth = 500;
inline constexpr int32_t kTolvaWebFormClientHeight = 250;
// Modes of TGameWebForm::Setup.
inline constexpr int32_t kWebFormShowNow = 1;
inline constexpr int32_t kWebFormShowDelayed = 2;

class TWebForm : public TQuarrowShowcaseChromeControlForm
{
    QS_CLASS(TWebForm, TQuarrowShowcaseChromeControlForm)
    using TQuarrowShowcaseChromeControlForm::TQuarrowShowcaseChromeControlForm;

    // The inherited build, then ChromeControl over the client rectangle,
    // anchored to the form's right and bottom, with the launcher's page
    // bridge and the focus; its before-close closes the form (result 3).
    void Build() override;
    uint32_t GetCaptionButtons() override;
    uint32_t GetCaptionButtonStyle() override;
    // 15 (all four corners), none while maximized.
    uint32_t GetRoundedCorners() override;
    // The inherited flags and Escape closing.
    uint32_t GetWindowFlags() override;
    TChromeControl* GetChromeControl() override;

    TMainChromeControl* ChromeControl() const { return chromeControl_; }

protected:
    // Creates the browser, makes the URL its initial and current one and
    // loads it.
    void LoadPage(const UnicodeString& url);
    // Every load end of the browser asks for the page's header comment,
    // which sizes and names the form.
    void BindPageHeader();
    // Size for the client, centred on the form.
    void CenterOnForm(TForm* parent, int32_t clientWidth, int32_t clientHeight);

private:
    void OnPageLoaded(TMainChromeControl* sender, const TIntf<ICefBrowser>& browser,
                      const TIntf<ICefFrame>& frame, int32_t httpStatus);
    void OnBrowserBeforeClose(TMainChromeControl* sender, const TIntf<ICefBrowser>& browser);

    TMainChromeControl* chromeControl_ = nullptr;
};

class TGameWebForm : public TWebForm
{
    QS_CLASS(TGameWebForm, TWebForm)
    using TWebForm::TWebForm;
    ~TGameWebForm() override;

    // Sized for GetDefaultSize centred on the owner, the inherited build,
    // the page header on load end; at least the size for a 150 x 150
    // client.
    void Build() override;
    // The client size (design units): 324 x 331.
    virtual TPoint GetDefaultSize();
    // See the top of this file.
    void Setup(TBaseGame* game, const UnicodeString& url, const UnicodeString& caption, int32_t mode);

    TBaseGame* Game() const { return game_; }
    // When the delayed form shows (process clock, ms); 0: not pending.
    int64_t ShowDueAt() const { return showDueAt_; }

private:
    void OnShowTimer(TTimerPool* pool);
    void SubscribeShowTimer(bool on);
    void ShowNow();

    TBaseGame* game_ = nullptr;
    int64_t showDueAt_ = 0;
    bool showSubscribed_ = false;
};

class TTolvaWebForm : public TWebForm
{
    QS_CLASS(TTolvaWebForm, TWebForm)
    using TWebForm::TWebForm;

    // The inherited release; the first one sends the close event unless
    // the application is terminating.
    void Release() override;
    virtual int32_t GetCloseStatEventId() = 0;

    TBaseGame* Game() const { return game_; }

protected:
    TBaseGame* game_ = nullptr;

private:
    bool closeStatSent_ = false;
};

class TGDPRForm : public TTolvaWebForm
{
    QS_CLASS(TGDPRForm, TTolvaWebForm)
    using TTolvaWebForm::TTolvaWebForm;
    ~TGDPRForm() override;

    // Event 1023, the inherited build, the page header on load end.
    void Build() override;
    int32_t GetCloseStatEventId() override { return kStatGDPRFormClosed; }
    // 500 x 250 client centred on the main window, caption text 0, the
    // consent URL loaded.
    void Setup();
    bool HandleCloseButton() override;
    void Close(int32_t modalResult) override;
    // Centred on the main window.
    void PlaceForm(TPoint size, bool keepPosition) override;

    bool CloseHandled() const { return closeHandled_; }

private:
    bool closeHandled_ = false;
};

class TGameTermsForm : public TTolvaWebForm
{
    QS_CLASS(TGameTermsForm, TTolvaWebForm)
    using TTolvaWebForm::TTolvaWebForm;
    ~TGameTermsForm() override;

    // Event 1063, the inherited build, the page header on load end.
    void Build() override;
    int32_t GetCloseStatEventId() override { return kStatGameTermsFormClosed; }
    // Stores game and action; 500 x 250 client centred on the owner, no
    // caption, the terms URL loaded; logs "Try show game terms GameId=<id>
    // ClientId=<id>".
    void Setup(TBaseGame* game, const UnicodeString& clientId, int32_t action);
    bool HandleCloseButton() override;

    int32_t Action() const { return action_; }
    bool Continued() const { return continued_; }

private:
    int32_t action_ = 0;
    bool continued_ = false;
};

// The entry points. Their names are those of the game UI hooks'
// (games/GameUiHooks.h) callers, which reach them through the slots the
// application fills (InstallWebFormHooks).
namespace WebForms {

// Brings an existing game web form forward; otherwise the event, a new form
// owned by the main window named "GameWebForm", Setup (mode 2 when
// delayed), and ExecuteModal when modal.
void ShowGameWebForm(TBaseGame* game, const UnicodeString& url, const UnicodeString& caption, bool delayed,
                     bool registered, bool modal);
// Releases the game web form, when there is one, and clears its reference.
void CloseGameWebForm();
void ShowGDPRForm();
// Releases the consent form when it exists and is not already closed.
void CloseGDPRForm();
void ShowGameTermsForm(TForm* owner, TBaseGame* game, const UnicodeString& clientId, int32_t action);
bool IsGameTermsFormShown();

// The single instances (nil without one).
TGameWebForm* GameWebForm();
TGDPRForm* GDPRForm();
TGameTermsForm* GameTermsForm();

} // namespace WebForms

// Fills the game UI hooks' ShowGameWebForm, ShowGameTermsForm, ShowGDPRForm
// and CloseGDPRForm slots with the entry points above; RemoveWebFormHooks
// empties those that still hold them.
void InstallWebFormHooks();
void RemoveWebFormHooks();
