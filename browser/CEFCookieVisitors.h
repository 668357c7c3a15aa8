// The objects that the cookie operations hand to the browser's cookie store:
// two visitors (one decides whether a cookie needs writing, one collects
// cookies) and the set callback. Each only borrows the operation's
// completion event and signals it once: a visitor when the library lets go
// of it, the callback when the set completes.
#pragma once

#include "browser/CEFCookies.h"
#include "browser/CEFHandlers.h"

class TCEFEvent;

class TEngineBaseCookieVisitor : public TCefCookieVisitorOwn
{
    QS_CLASS(TEngineBaseCookieVisitor, TCefCookieVisitorOwn)

    TEngineBaseCookieVisitor(const TCookieData& cookie, TCEFEvent* event, const UnicodeString& url,
                             bool nameMask);
    void BeforeDestruction() override;

protected:
    // The pattern (the copy's name) against a visited name: a file mask
    // without case, or the same text in upper case.
    bool NameMatches(const UnicodeString& name) const;

    TCookieData cookie_;
    TCEFEvent* event_;
    UnicodeString url_;
    bool nameMask_;
};

// Clears its copy when a cookie of that name and value exists, deletes every
// matching cookie when the copy's value is empty; on release it tells the
// caller whether the copy still needs writing.
class TEngineUpdateCookieVisitor : public TEngineBaseCookieVisitor
{
    QS_CLASS(TEngineUpdateCookieVisitor, TEngineBaseCookieVisitor)

    TEngineUpdateCookieVisitor(const TCookieData& cookie, TCEFEvent* event, const UnicodeString& url,
                               bool nameMask, bool* updateNeeded);
    bool Visit(TCefCookieWrap* cookie, int count, int total, bool& deleteCookie) override;
    void BeforeDestruction() override;

private:
    bool* updateNeeded_;
};

// Appends every matching cookie to the caller's array.
class TEngineGetCookieVisitor : public TEngineBaseCookieVisitor
{
    QS_CLASS(TEngineGetCookieVisitor, TEngineBaseCookieVisitor)

    TEngineGetCookieVisitor(const TCookieData& cookie, TCEFEvent* event, const UnicodeString& url,
                            bool nameMask, TCookieDataDynArray* result);
    bool Visit(TCefCookieWrap* cookie, int count, int total, bool& deleteCookie) override;

private:
    TCookieDataDynArray* result_;
};

class TEngineSetCookieCallback : public TCefSetCookieCallbackOwn
{
    QS_CLASS(TEngineSetCookieCallback, TCefSetCookieCallbackOwn)

    TEngineSetCookieCallback(TCEFEvent* event, bool* success);
    void OnComplete(bool success) override;

private:
    TCEFEvent* event_;
    bool* success_;
};
