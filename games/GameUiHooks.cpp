/*
 * Forwards requests for dialogs, and answers meant for them, to whichever methods are installed in
 * one shared record. Each free function hands its arguments and its slot's name to CallSlot, which
 * checks the slot at that moment. A slot may therefore be filled or cleared between calls, and
 * callers get no sign that nothing was opened.
 */
#include "games/GameUiHooks.h"

#include "base/debug/BaseDebug.h"

namespace {

// Calls the slot, or logs that it is empty.
template <class Slot, class... Args> void CallSlot(const Slot& slot, const char16_t* name, Args&&... args)
{
    if (slot)
        slot(std::forward<Args>(args)...);
    else
        LogError(GlobalLogger.load(), UnicodeString(name) + u": no form installed");
}

} // namespace

TGameUiHooks& GameUiHooks()
{
    // Built on the first call and kept until the process ends; owners fill and clear the slots
    // through this reference.
    static TGameUiHooks hooks;
    return hooks;
}

void OpenShardSelectForm(TBaseGame* game, bool start, bool second)
{
    CallSlot(GameUiHooks().OpenShardSelectForm, u"OpenShardSelectForm", game, start, second);
}

void OpenPersSelectForm(TBaseGame* game, bool start, const TAutoAuthData& answer)
{
    CallSlot(GameUiHooks().OpenPersSelectForm, u"OpenPersSelectForm", game, start, answer);
}

void ShowGameWebForm(TBaseGame* game, const UnicodeString& url, const UnicodeString& caption, bool delayed,
                     bool registered, bool modal)
{
    CallSlot(GameUiHooks().ShowGameWebForm, u"ShowGameWebForm", game, url, caption, delayed, registered,
             modal);
}

void ShowGameTermsForm(TForm* owner, TBaseGame* game, const UnicodeString& clientId, int32_t action)
{
    CallSlot(GameUiHooks().ShowGameTermsForm, u"ShowGameTermsForm", owner, game, clientId, action);
}

// Answers take the same path as dialog requests: with an empty slot the list is logged as
// undelivered and dropped.
void HandleShardsResult(bool success, const TGameId& game, const TShardInfoDynArray& shards)
{
    CallSlot(GameUiHooks().ShardsResult, u"ShardsResult", success, game, shards);
}

void HandlePersListResult(int32_t code, const TGameId& game, const UnicodeString& title,
                          const TPersInfoDynArray& list)
{
    CallSlot(GameUiHooks().PersListResult, u"PersListResult", code, game, title, list);
}

void ShowGDPRForm()
{
    CallSlot(GameUiHooks().ShowGDPRForm, u"ShowGDPRForm");
}

void CloseGDPRForm()
{
    CallSlot(GameUiHooks().CloseGDPRForm, u"CloseGDPRForm");
}
