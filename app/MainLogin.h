// TMainLogin: the launcher's login controller, the TLogin of the games
// layer with its windows: the main window (TMainForm) and the login window
// (TLoginForm); Portal answers open through the application's URL policy
// and the download ticket's command waits for an authorized main window.
// Main thread only.
#pragma once

#include "games/Login.h"

class TMainLogin : public TLogin
{
    QS_CLASS(TMainLogin, TLogin)

    using TLogin::TLogin;

    TForm* MainWindow() override;
    // A TLoginForm with skin siLoginFormLinux over the main window, shown
    // locked with OnLoginFormClose.
    TForm* ShowLoginWindow(TForm* mainWindow) override;
    void UpdateLoginWindow() override;
    void ShowRetryCountdown(int32_t seconds) override;
    void SetMainAuthorized(bool authorized) override;
    void ShowUserLine(const UnicodeString& text, const UnicodeString& avatarUrl) override;
    // The main window's UpdateTariffPanel.
    void ShowCloudInfo() override;
    // The main window's InitialState.
    TFormState SavedMainFormState() override;
    // CheckUrlOpenAllowed at level 30 with flags 1, then the posted opening.
    void OpenAnswerUrl(const UnicodeString& url) override;
    // A TAuthorizedDelayedProcessCommandEvent.
    void PostAuthorizedCommand(const UnicodeString& url, int32_t source) override;
};
