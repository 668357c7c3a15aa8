// The game's UI hooks: one process-wide record of method pointers through
// which the game model and the login controller reach dialogs that are built
// above them (the shard and character selection forms, the game web form,
// the project terms form, the consent form).
// The application fills them with its services, tests with their own; each
// owner clears its slots before it goes away. A call through an empty slot
// logs the Error line "<slot name>: no form installed" and does nothing.
// Main thread only.
#pragma once

#include "base/containers/GameId.h"
#include "base/core/CoreTypes.h"
#include "base/core/Methods.h"
#include "services/PersInfo.h"
#include "services/WebServiceAnswers.h"

#include <cstdint>

class TBaseGame;
class TForm;
struct TAutoAuthData;

struct TGameUiHooks
{
    // The shard selection form for the game (start flag, second flag).
    TMethodPtr<void(TBaseGame* Game, bool Start, bool Second)> OpenShardSelectForm;
    // The character selection form for the game with the login answer.
    TMethodPtr<void(TBaseGame* Game, bool Start, const TAutoAuthData& Answer)> OpenPersSelectForm;
    // The game web form at the URL.
    TMethodPtr<void(TBaseGame* Game, const UnicodeString& Url, const UnicodeString& Caption, bool Delayed,
                    bool Registered, bool Modal)>
        ShowGameWebForm;
    // The project terms form of the game for the client id and action.
    TMethodPtr<void(TForm* Owner, TBaseGame* Game, const UnicodeString& ClientId, int32_t Action)>
        ShowGameTermsForm;
    // The answer of a server-list request of any game (success, game id, list)
    // for the shard selection form, when one is open for that game.
    TMethodPtr<void(bool Success, const TGameId& Game, const TShardInfoDynArray& Shards)> ShardsResult;
    // The answer of a character-list request (result code, game id, title,
    // list) for the character selection form, when one is open for that game.
    TMethodPtr<void(int32_t Code, const TGameId& Game, const UnicodeString& Title,
                    const TPersInfoDynArray& List)>
        PersListResult;
    // The consent form: shown once per authorization while the terms are not
    // accepted, closed when the user is no longer authorized.
    TMethodPtr<void()> ShowGDPRForm;
    TMethodPtr<void()> CloseGDPRForm;
};

// The process's hooks.
TGameUiHooks& GameUiHooks();

// The calls through the slots.
void OpenShardSelectForm(TBaseGame* game, bool start, bool second);
void OpenPersSelectForm(TBaseGame* game, bool start, const TAutoAuthData& answer);
void ShowGameWebForm(TBaseGame* game, const UnicodeString& url, const UnicodeString& caption, bool delayed,
                     bool registered, bool modal);
void ShowGameTermsForm(TForm* owner, TBaseGame* game, const UnicodeString& clientId, int32_t action);
void HandleShardsResult(bool success, const TGameId& game, const TShardInfoDynArray& shards);
void HandlePersListResult(int32_t code, const TGameId& game, const UnicodeString& title,
                          const TPersInfoDynArray& list);
void ShowGDPRForm();
void CloseGDPRForm();
