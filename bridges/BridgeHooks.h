// The hooks through which the bridges and the statistics sender reach
// classes of the layers above them (the games controller, the login
// controller, the main window). Every hook is empty until its owner sets it
// and clears it again before it goes away; an empty hook answers the
// default given below. Main thread only.
#pragma once

#include "base/containers/GameId.h"
#include "base/core/CoreTypes.h"
#include "base/core/Methods.h"

struct TBridgeHooks
{
    // A known game as "<class name>.<title>"; empty when the game is unknown.
    // Never creates a game.
    TMethodPtr<UnicodeString(const TGameId& Game)> DescribeGame;
    // Starts a login with an authorization code: the command source
    // (TCommandSource), code, state, remigrate and extra data (the web
    // origin that sent the code; empty for a protocol command).
    TMethodPtr<void(int32_t Source, const UnicodeString& Code, const UnicodeString& State, bool Remigrate,
                    const UnicodeString& ExtraData)>
        StartWithAuthCode;
    // The main window exists and the user is authorized (default false).
    TMethodPtr<bool()> IsMainFormAuthorized;
    // Brings the main window forward on the games showcase; false without a
    // main window (default false).
    TMethodPtr<bool()> ShowGamesShowcase;
    // The signed-in user's id; empty without one (default empty).
    TMethodPtr<UnicodeString()> LoggedInUserId;
    // The signed-in user's e-mail address; empty without one (default
    // empty).
    TMethodPtr<UnicodeString()> LoggedInUserEmail;
};

// The process's hooks.
TBridgeHooks& BridgeHooks();

// The hooks' answers with their defaults.
UnicodeString DescribeGameHook(const TGameId& game);
UnicodeString LoggedInUserIdHook();
UnicodeString LoggedInUserEmailHook();
bool IsMainFormAuthorizedHook();
bool ShowGamesShowcaseHook();
