// The launcher's login controller with its windows.
#include "app/MainLogin.h"

#include "app/AppUtil.h"
#include "app/LoginForm.h"
#include "app/MainForm.h"
#include "bridges/UrlPolicy.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/SkinGen.h"

TForm* TMainLogin::MainWindow()
{
    // The leading :: picks the free function; without it the call would name this method and
    // recurse without end.
    return ::MainWindow();
}

TForm* TMainLogin::ShowLoginWindow(TForm* mainWindow)
{
    TLoginForm* form = New<TLoginForm>(siLoginFormLinux, mainWindow).release();
    // Set before the form is shown, since UpdateLoginWindow and ShowRetryCountdown reach the
    // window through this field.
    LoginForm = form;
    form->ShowLocked(
        [this](TForm* closing, int32_t& modalResult) { OnLoginFormClose(closing, modalResult); });
    return form;
}

void TMainLogin::UpdateLoginWindow()
{
    // The cast also gives null for a null LoginForm, so without a login window the call does
    // nothing.
    if (auto* form = dynamic_cast<TLoginForm*>(LoginForm))
        form->UpdateStatePanels();
}

void TMainLogin::ShowRetryCountdown(int32_t seconds)
{
    if (auto* form = dynamic_cast<TLoginForm*>(LoginForm))
        form->ShowRetryCountdown(seconds);
}

void TMainLogin::SetMainAuthorized(bool authorized)
{
    if (TMainForm* form = ::MainWindow())
        form->SetAuthorized(authorized);
}

void TMainLogin::ShowUserLine(const UnicodeString& text, const UnicodeString& avatarUrl)
{
    if (TMainForm* form = ::MainWindow())
        form->SetUserName(text, avatarUrl);
}

void TMainLogin::ShowCloudInfo()
{
    if (TMainForm* form = ::MainWindow())
        form->UpdateTariffPanel();
}

TFormState TMainLogin::SavedMainFormState()
{
    TMainForm* form = ::MainWindow();
    // Without a main window there is no state to ask for, and fsVisible stands in.
    return form ? form->InitialState() : fsVisible;
}

void TMainLogin::OpenAnswerUrl(const UnicodeString& url)
{
    TMainApplication* application = MainApplication();
    // The address comes from an answer, so it is opened only after the URL policy has let it
    // through.
    if (application &&
        application->CheckUrlOpenAllowed(url, kTrustKnown, kUrlAllowUntrusted, ZeroGameId, 0, 0))
        application->OpenUrl(url, true);
}

void TMainLogin::PostAuthorizedCommand(const UnicodeString& url, int32_t source)
{
    // Without an application or its event manager the command is dropped, not kept for later.
    if (Application && Application->ThreadEventManager())
        TAuthorizedDelayedProcessCommandEvent::Post(Application->ThreadEventManager(), url, source);
}
