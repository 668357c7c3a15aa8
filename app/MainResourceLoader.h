// The alert bridge of the launcher's own browser elements: the base bridge
// with the launcher's objects behind it (statistics, games, cloud play, the
// main window's game panel), eight commands on the hosting window, the
// account and the game settings, and the URLs under which the platform's
// pages load the injected script.
#pragma once

#include "bridges/BaseResourceLoader.h"

class TChromeControlForm;

class TMainResourceLoader : public TBaseResourceLoader
{
    QS_CLASS(TMainResourceLoader, TBaseResourceLoader)
    using TBaseResourceLoader::TBaseResourceLoader;

    // For each of the two base platform domains "http://" and "https://"
    // + domain + "/js/qw.js"; with [Main] Stage each pair is followed by the
    // same two on the domain's effective domain.
    void GetScriptUrls(TUnicodeStringDynArray& urls) override;
    UnicodeString GetAlertPrefix() override { return u"ClientAlert:"; }
    TSendStatEvent GetStatEventHandler() override;
    bool PlayGameInCloud(const TGameId& gameId, int32_t source) override;
    // The launcher has no cloud-game client in this build: logged and not
    // answered.
    void StartCloudGame(uint64_t cloudGameId, bool needAuthCode, bool betaPackage, int32_t isBeta,
                        const UnicodeString& workMode, const UnicodeString& apiDomain, const TGameId& gameId,
                        TOwned<TStartCloudGameThreadEvent> event) override;
    // The main window's game panel; nil while there is no main window.
    TGameDemoPanel* GetGameControlPanel() override;

    // The owner control's form; nil with an Error line without one.
    TForm* GetParentForm();
    // The parent form when it is a browser dialog form; else nil with an
    // Error line naming the form's class.
    TChromeControlForm* GetOwnerForm();

protected:
    void RegisterCommands() override;

private:
    void OnDomContentLoaded(TJSONObject* args);
    void OnOpenExternalBrowser(TJSONObject* args);
    void OnCloseWindow(TJSONObject* args);
    void OnSetWindowTitle(TJSONObject* args);
    void OnSetWindowSize(TJSONObject* args);
    void OnLogout(TJSONObject* args);
    void OnUpdateCloudInfo(TJSONObject* args);
    void OnGameSettings(TJSONObject* args);
};
