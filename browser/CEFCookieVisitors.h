// The objects that the cookie operations hand to the browser's cookie store:
// two visitors (one decides whether a cookie needs writing, one collects
// cookies) and the set callback. Each holds a share of the operation's
// state and signals its completion event once: a visitor when the library
// lets go of it, the callback when the set completes. The state outlives a
// caller that stopped waiting, so an answer that comes late writes into it
// harmlessly.
#pragma once

#include "browser/CEFCookies.h"
#include "browser/CEFHandlers.h"
#include "browser/CEFUtil.h"

#include <memory>

struct TCookieOperationState
{
    TOwned<TCEFEvent> Done = New<TCEFEvent>();
    // The get visitor's finds.
    TCookieDataDynArray Cookies;
    // The update visitor's verdict: the copy still needs writing.
    bool UpdateNeeded = false;
    // The set callback's outcome.
    bool Success = true;
};
using TCookieOperationStatePtr = std::shared_ptr<TCookieOperationState>;

class TEngineBaseCookieVisitor : public TCefCookieVisitorOwn
{
    QS_CLASS(TEngineBaseCookieVisitor, TCefCookieVisitorOwn)

    TEngineBaseCookieVisitor(const TCookieData& cookie, TCookieOperationStatePtr state,
                             const UnicodeString& url, bool nameMask);
    void BeforeDestruction() override;

protected:
    // The pattern (the copy's name) against a visited name: a file mask
    // without case, or the same text in upper case.
    bool NameMatches(const UnicodeString& name) const;

    TCookieData cookie_;
    TCookieOperationStatePtr state_;
    UnicodeString url_;
    bool nameMask_;
};

// Clears its copy when a cookie of that name and value exists, deletes every
// matching cookie when the copy's value is empty; on release it records
// whether the copy still needs writing.
class TEngineUpdateCookieVisitor : public TEngineBaseCookieVisitor
{
    QS_CLASS(TEngineUpdateCookieVisitor, TEngineBaseCookieVisitor)

    using TEngineBaseCookieVisitor::TEngineBaseCookieVisitor;
    bool Visit(TCefCookieWrap* cookie, int count, int total, bool& deleteCookie) override;
    void BeforeDestruction() override;
};

// Appends every matching cookie to the state's array.
class TEngineGetCookieVisitor : public TEngineBaseCookieVisitor
{
    QS_CLASS(TEngineGetCookieVisitor, TEngineBaseCookieVisitor)

    using TEngineBaseCookieVisitor::TEngineBaseCookieVisitor;
    bool Visit(TCefCookieWrap* cookie, int count, int total, bool& deleteCookie) override;
};

class TEngineSetCookieCallback : public TCefSetCookieCallbackOwn
{
    QS_CLASS(TEngineSetCookieCallback, TCefSetCookieCallbackOwn)

    explicit TEngineSetCookieCallback(TCookieOperationStatePtr state);
    void OnComplete(bool success) override;

private:
    TCookieOperationStatePtr state_;
};
