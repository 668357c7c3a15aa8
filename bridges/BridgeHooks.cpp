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
