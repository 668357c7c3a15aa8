/*
 * Keeps the one process-wide hook table and wraps each hook that returns a value, so that callers
 * get an empty text or false while its slot is unset. StartWithAuthCode has no wrapper: its
 * callers test the slot themselves.
 */
#include "bridges/BridgeHooks.h"

TBridgeHooks& BridgeHooks()
{
    static TBridgeHooks hooks;
    return hooks;
}

UnicodeString DescribeGameHook(const TGameId& game)
{
    const auto& hook = BridgeHooks().DescribeGame;
    return hook ? hook(game) : UnicodeString();
}

UnicodeString LoggedInUserIdHook()
{
    const auto& hook = BridgeHooks().LoggedInUserId;
    return hook ? hook() : UnicodeString();
}

UnicodeString LoggedInUserEmailHook()
{
    const auto& hook = BridgeHooks().LoggedInUserEmail;
    return hook ? hook() : UnicodeString();
}

bool IsMainFormAuthorizedHook()
{
    const auto& hook = BridgeHooks().IsMainFormAuthorized;
    return hook ? hook() : false;
}

bool ShowGamesShowcaseHook()
{
    const auto& hook = BridgeHooks().ShowGamesShowcase;
    return hook ? hook() : false;
}
